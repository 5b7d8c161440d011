// Linux only (GTK back end): the arrangement rules of GtkLayout.h.
#include "GtkLayout.h"

#include <algorithm>
#include <climits>

namespace Tovra::UI::GtkLayout {

namespace {

// Starts closer than this (dialog units) are one column: templates align fields by eye, and
// "54" beside "57" is the same column to a reader.
constexpr int COLUMN_TOLERANCE = 4;
// A field or text ending this close to the rightmost edge of its container runs to that edge.
constexpr int STRETCH_REACH = 24;

// A drop-down list's template height includes its open list; closed, it is as high as an edit box.
constexpr int CLOSED_COMBO_HEIGHT = 14;

struct Rect {
    int left, top, right, bottom;
};

int heightOf(const ControlTemplate& c)
{
    return c.kind == ControlKind::ComboBox ? std::min(c.cy, CLOSED_COMBO_HEIGHT) : c.cy;
}

Rect rectOf(const ControlTemplate& c)
{
    return {c.x, c.y, c.x + c.cx, c.y + heightOf(c)};
}

long area(const ControlTemplate& c)
{
    return static_cast<long>(c.cx) * heightOf(c);
}

// The innermost group box holding the control's centre; a group box sits only in a larger one.
long parentOf(const DialogTemplate& t, std::size_t index)
{
    const ControlTemplate& c = t.controls[index];
    const Rect r = rectOf(c);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    long best = -1;
    long bestArea = LONG_MAX;
    for (std::size_t j = 0; j < t.controls.size(); ++j) {
        const ControlTemplate& g = t.controls[j];
        if (j == index || g.kind != ControlKind::GroupBox) continue;
        const Rect gr = rectOf(g);
        if (cx < gr.left || cx >= gr.right || cy < gr.top || cy >= gr.bottom) continue;
        if (c.kind == ControlKind::GroupBox && area(g) <= area(c)) continue;
        if (area(g) < bestArea) {
            best = static_cast<long>(j);
            bestArea = area(g);
        }
    }
    return best;
}

// Controls whose vertical extents overlap share a row; rows run top to bottom, each left to right.
std::vector<std::vector<std::size_t>> rowsOf(const DialogTemplate& t, std::vector<std::size_t> items)
{
    const auto& cs = t.controls;
    std::sort(items.begin(), items.end(), [&](std::size_t a, std::size_t b) {
        return cs[a].y != cs[b].y ? cs[a].y < cs[b].y : cs[a].x < cs[b].x;
    });
    std::vector<std::vector<std::size_t>> rows;
    int bottom = INT_MIN;
    for (std::size_t i : items) {
        if (rows.empty() || cs[i].y >= bottom) {
            rows.emplace_back();
            bottom = cs[i].y + heightOf(cs[i]);
        } else {
            bottom = std::max(bottom, cs[i].y + heightOf(cs[i]));
        }
        rows.back().push_back(i);
    }
    for (auto& row : rows)
        std::stable_sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) { return cs[a].x < cs[b].x; });
    return rows;
}

bool stretches(ControlKind kind)
{
    return kind == ControlKind::Edit || kind == ControlKind::Static || kind == ControlKind::GroupBox;
}

Box boxOf(const DialogTemplate& t, const std::vector<std::vector<std::size_t>>& rows)
{
    const auto& cs = t.controls;
    std::vector<int> starts;
    int maxRight = INT_MIN;
    for (const auto& row : rows) {
        for (std::size_t i : row) {
            starts.push_back(cs[i].x);
            maxRight = std::max(maxRight, cs[i].x + cs[i].cx);
        }
    }
    std::sort(starts.begin(), starts.end());
    std::vector<int> columns;
    for (int x : starts)
        if (columns.empty() || x - columns.back() > COLUMN_TOLERANCE) columns.push_back(x);
    // The last column starting at or before the position.
    auto columnAt = [&](int x) {
        int k = 0;
        for (int j = 0; j < static_cast<int>(columns.size()); ++j)
            if (columns[j] <= x) k = j;
        return k;
    };

    Box box;
    box.rows = static_cast<int>(rows.size());
    box.columns = static_cast<int>(columns.size());
    for (int r = 0; r < box.rows; ++r) {
        const auto& row = rows[r];
        int top = INT_MAX, bottom = INT_MIN;
        for (std::size_t i : row) {
            top = std::min(top, cs[i].y);
            bottom = std::max(bottom, cs[i].y + heightOf(cs[i]));
        }
        for (std::size_t k = 0; k < row.size(); ++k) {
            const ControlTemplate& c = cs[row[k]];
            Cell cell;
            cell.control = row[k];
            cell.row = r;
            cell.column = columnAt(c.x);
            const int limit = k + 1 < row.size() ? columnAt(cs[row[k + 1]].x) - 1 : box.columns - 1;
            const int right = c.x + c.cx;
            cell.stretch = stretches(c.kind) && right >= maxRight - STRETCH_REACH;
            int end = cell.stretch ? box.columns - 1 : columnAt(right - COLUMN_TOLERANCE - 1);
            end = std::max(cell.column, std::min(end, limit));
            cell.span = end - cell.column + 1;
            cell.top = row.size() > 1 && heightOf(c) * 2 <= bottom - top;
            box.cells.push_back(cell);
        }
    }
    return box;
}

} // namespace

Plan arrange(const DialogTemplate& t)
{
    std::map<long, std::vector<std::size_t>> children; // by parent, -1 for the dialog
    for (std::size_t i = 0; i < t.controls.size(); ++i) children[parentOf(t, i)].push_back(i);

    Plan plan;
    auto dialogRows = rowsOf(t, children[-1]);
    // A last row of push buttons only is the button row, aligned as the template aligns it.
    if (!dialogRows.empty()) {
        const auto& last = dialogRows.back();
        bool buttons = std::all_of(last.begin(), last.end(),
                                   [&](std::size_t i) { return t.controls[i].kind == ControlKind::Button; });
        if (buttons) {
            for (std::size_t i : last) {
                const ControlTemplate& c = t.controls[i];
                (c.x + c.cx / 2 < t.cx / 2 ? plan.leftButtons : plan.rightButtons).push_back(i);
            }
            dialogRows.pop_back();
        }
    }
    plan.dialog = boxOf(t, dialogRows);
    for (std::size_t i = 0; i < t.controls.size(); ++i)
        if (t.controls[i].kind == ControlKind::GroupBox)
            plan.groups[i] = boxOf(t, rowsOf(t, children[static_cast<long>(i)]));
    return plan;
}

} // namespace Tovra::UI::GtkLayout
