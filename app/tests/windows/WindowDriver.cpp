// Win32: finding and driving dialogs of this or another process, and their screenshots as PNG.
#include "WindowDriver.h"

#include "Tovra/UnicodeConverter.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

namespace QuorvexTest {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a Wine process busy starting a thread or painting; a window that stays silent
// longer is hung, and the test says so instead of hanging with it.
constexpr UINT sendTimeoutMs = 5000;
// No event tells another process that a window appeared, changed its text or went: the waits
// look again at this interval until their deadline.
constexpr milliseconds pollInterval(20);

// Message box parts as both Windows and Wine build them: the text is a static with this id.
constexpr int messageBoxTextId = 0xFFFF;

using Tovra::UnicodeConverter::fromWide;

[[noreturn]] void fail(const std::wstring& what) { throw std::runtime_error(fromWide(what)); }

std::wstring describe(HWND window)
{
    wchar_t caption[256] = {};
    ::InternalGetWindowText(window, caption, 256);
    return L"window \"" + std::wstring(caption) + L"\"";
}

std::wstring describe(HWND dialog, int id) { return describe(dialog) + L", control " + std::to_wstring(id); }

LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const std::wstring& what)
{
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK, sendTimeoutMs, &result))
        fail(what + L" did not answer message " + std::to_wstring(message) + L" within " +
             std::to_wstring(sendTimeoutMs) + L" ms");
    return LRESULT(result);
}

void post(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const std::wstring& what)
{
    if (!::PostMessageW(window, message, wParam, lParam))
        fail(what + L": cannot post message " + std::to_wstring(message) + L" (error " +
             std::to_wstring(::GetLastError()) + L")");
}

bool isDialogWindow(HWND window) { return className(window) == L"#32770"; }

// The caption without a message to the window: a hung window must not hang the search.
std::wstring captionOf(HWND window)
{
    std::wstring text(512, L'\0');
    text.resize(size_t(::InternalGetWindowText(window, text.data(), int(text.size()))));
    return text;
}

template <class Predicate> HWND findTopLevel(Predicate matches)
{
    struct Search {
        Predicate* matches;
        HWND found;
    } search{&matches, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            if (!(*s->matches)(window)) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool belongsTo(HWND window, DWORD processId)
{
    if (processId == 0) return true;
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    return owner == processId;
}

template <class Poll> auto pollUntil(milliseconds timeout, Poll poll) -> decltype(poll())
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (auto result = poll()) return result;
        if (Clock::now() >= deadline) return decltype(poll())();
        std::this_thread::sleep_for(pollInterval);
    }
}

bool isMessageBox(HWND window)
{
    HWND text = ::GetDlgItem(window, messageBoxTextId);
    return text && className(text) == L"Static";
}

} // namespace

std::wstring className(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

void waitUntil(const std::function<bool()>& condition, const std::string& what, milliseconds timeout)
{
    if (!pollUntil(timeout, [&] { return condition(); }))
        throw std::runtime_error("timed out after " + std::to_string(timeout.count()) + " ms waiting until " + what);
}

HWND findDialog(const std::wstring& caption, DWORD processId)
{
    return findTopLevel([&](HWND window) {
        return ::IsWindowVisible(window) && belongsTo(window, processId) && isDialogWindow(window) &&
               captionOf(window) == caption;
    });
}

HWND waitForDialog(const std::wstring& caption, milliseconds timeout, DWORD processId)
{
    if (HWND found = pollUntil(timeout, [&] { return findDialog(caption, processId); })) return found;
    fail(L"no dialog \"" + caption + L"\" appeared within " + std::to_wstring(timeout.count()) + L" ms");
}

void waitUntilGone(HWND window, milliseconds timeout)
{
    const std::wstring name = describe(window);
    const bool gone = pollUntil(timeout, [&] { return !::IsWindow(window) || !::IsWindowVisible(window); });
    if (!gone) fail(name + L" is still shown after " + std::to_wstring(timeout.count()) + L" ms");
}

HWND item(HWND dialog, int id)
{
    HWND control = ::GetDlgItem(dialog, id);
    if (!control) fail(describe(dialog) + L" has no control " + std::to_wstring(id));
    return control;
}

std::wstring windowText(HWND window)
{
    // The text may change between asking its length and reading it (a status line going from
    // "connected" to "disconnected"): a read that fills the whole buffer may have been cut, so it
    // is read again with room to spare until it fits.
    const std::wstring what = describe(window);
    std::size_t room = std::size_t(send(window, WM_GETTEXTLENGTH, 0, 0, what)) + 64;
    for (;;) {
        std::wstring text(room, L'\0');
        const auto copied = std::size_t(send(window, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()), what));
        if (copied + 1 < room) {
            text.resize(copied);
            return text;
        }
        room *= 2;
    }
}

std::wstring itemText(HWND dialog, int id) { return windowText(item(dialog, id)); }

void waitForText(HWND dialog, int id, const std::wstring& text, milliseconds timeout)
{
    HWND control = item(dialog, id);
    std::wstring last;
    const bool seen = pollUntil(timeout, [&] {
        last = windowText(control);
        return last == text;
    });
    if (!seen)
        fail(describe(dialog, id) + L" shows \"" + last + L"\", not \"" + text + L"\", after " +
             std::to_wstring(timeout.count()) + L" ms");
}

void setText(HWND dialog, int id, const std::wstring& text)
{
    if (!send(item(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), describe(dialog, id)))
        fail(describe(dialog, id) + L" refused its new text");
}

void typeChars(HWND dialog, int id, const std::wstring& chars)
{
    // Sent, not posted: each character is handled before the next and before this returns.
    HWND control = item(dialog, id);
    for (wchar_t c : chars) send(control, WM_CHAR, WPARAM(c), 1, describe(dialog, id));
}

void click(HWND dialog, int id) { post(item(dialog, id), BM_CLICK, 0, 0, describe(dialog, id)); }

void selectItem(HWND dialog, int id, int index)
{
    HWND combo = item(dialog, id);
    const std::wstring what = describe(dialog, id);
    if (send(combo, CB_SETCURSEL, WPARAM(index), 0, what) != index)
        fail(what + L" has no item " + std::to_wstring(index));
    send(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo), what);
}

void pressKey(HWND dialog, UINT virtualKey)
{
    // The dialog manager sees keys only as they come out of the modal loop's queue, so they are
    // posted to whichever control of that thread has the focus.
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    HWND target = dialog;
    if (::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus &&
        (info.hwndFocus == dialog || ::IsChild(dialog, info.hwndFocus)))
        target = info.hwndFocus;
    const UINT scan = ::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    post(target, WM_KEYDOWN, virtualKey, LPARAM(1 | (scan << 16)), describe(dialog));
    // The key-down alone may end the dialog (Escape, Enter) before the key-up is posted: a key-up
    // for a window that has gone is of no interest to anyone.
    if (!::PostMessageW(target, WM_KEYUP, virtualKey, LPARAM(1 | (scan << 16) | (3u << 30)))) {
        const DWORD error = ::GetLastError();
        if (::IsWindow(target))
            fail(L"the focused control: cannot post message " + std::to_wstring(WM_KEYUP) + L" (error " +
                 std::to_wstring(error) + L")");
    }
}

void closeWindow(HWND dialog) { post(dialog, WM_SYSCOMMAND, SC_CLOSE, 0, describe(dialog)); }

bool isEnabled(HWND dialog, int id) { return ::IsWindowEnabled(item(dialog, id)) != FALSE; }

bool isVisible(HWND dialog, int id) { return (::GetWindowLongW(item(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }

bool isChecked(HWND dialog, int id)
{
    return send(item(dialog, id), BM_GETCHECK, 0, 0, describe(dialog, id)) == BST_CHECKED;
}

int comboSelection(HWND dialog, int id)
{
    return int(send(item(dialog, id), CB_GETCURSEL, 0, 0, describe(dialog, id)));
}

std::vector<std::wstring> comboItems(HWND dialog, int id)
{
    HWND combo = item(dialog, id);
    const std::wstring what = describe(dialog, id);
    std::vector<std::wstring> items;
    const auto count = send(combo, CB_GETCOUNT, 0, 0, what);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring text(size_t(send(combo, CB_GETLBTEXTLEN, WPARAM(i), 0, what)) + 1, L'\0');
        text.resize(size_t(send(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()), what)));
        items.push_back(text);
    }
    return items;
}

std::vector<HWND> children(HWND dialog)
{
    std::vector<HWND> found;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        found.push_back(child);
    return found;
}

std::vector<int> tabOrder(HWND dialog)
{
    std::vector<int> ids;
    HWND first = ::GetNextDlgTabItem(dialog, nullptr, FALSE);
    // A dialog cannot have more tab stops than children; the bound ends a cycle that skips first.
    const size_t bound = children(dialog).size();
    for (HWND control = first; control && ids.size() <= bound;) {
        ids.push_back(::GetDlgCtrlID(control));
        control = ::GetNextDlgTabItem(dialog, control, FALSE);
        if (control == first) break;
    }
    return ids;
}

RECT itemRect(HWND dialog, int id)
{
    RECT rect{};
    ::GetWindowRect(item(dialog, id), &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

RECT dialogUnitsToPixels(HWND dialog, int x, int y, int cx, int cy)
{
    RECT rect{x, y, x + cx, y + cy};
    if (!::MapDialogRect(dialog, &rect)) fail(describe(dialog) + L": MapDialogRect failed");
    return rect;
}

SIZE clientSize(HWND dialog)
{
    RECT rect{};
    ::GetClientRect(dialog, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

namespace {

MessageBoxSeen readMessageBox(HWND box)
{
    MessageBoxSeen seen;
    seen.window = box;
    seen.caption = captionOf(box);
    seen.text = windowText(item(box, messageBoxTextId));
    for (HWND child : children(box)) {
        if (!::IsWindowVisible(child)) continue;
        const std::wstring kind = className(child);
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        if (kind == L"Button") seen.buttons.push_back(::GetDlgCtrlID(child));
        // Wine keeps the icon control of a box without an icon, hidden or empty.
        if (kind == L"Static" && (style & SS_TYPEMASK) == SS_ICON &&
            send(child, STM_GETICON, 0, 0, describe(box)) != 0)
            seen.hasIcon = true;
    }
    return seen;
}

} // namespace

MessageBoxSeen waitForMessageBox(const std::wstring& caption, milliseconds timeout, DWORD processId)
{
    HWND box = pollUntil(timeout, [&] {
        return findTopLevel([&](HWND window) {
            return ::IsWindowVisible(window) && belongsTo(window, processId) && isDialogWindow(window) &&
                   captionOf(window) == caption && isMessageBox(window);
        });
    });
    if (!box)
        fail(L"no message box \"" + caption + L"\" appeared within " + std::to_wstring(timeout.count()) + L" ms");
    return readMessageBox(box);
}

void answer(const MessageBoxSeen& box, int buttonId, milliseconds timeout)
{
    click(box.window, buttonId);
    waitUntilGone(box.window, timeout);
}

namespace {

// Releases a GDI object or DC it owns.
struct WindowDC {
    HWND window;
    HDC dc;
    ~WindowDC() { if (dc) ::ReleaseDC(window, dc); }
};
struct MemoryDC {
    HDC dc;
    ~MemoryDC() { if (dc) ::DeleteDC(dc); }
};
struct GdiObject {
    HGDIOBJ object;
    ~GdiObject() { if (object) ::DeleteObject(object); }
};

void putBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xFF));
}

void putChunk(std::string& out, const char* type, const std::string& data)
{
    putBigEndian(out, uint32_t(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    putBigEndian(out, uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// rows: top-down RGB, width * 3 bytes each.
std::string encodePng(const std::vector<uint8_t>& rgb, int width, int height)
{
    std::string raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0'); // no filter
        raw.append(reinterpret_cast<const char*>(rgb.data()) + size_t(y) * width * 3, size_t(width) * 3);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                    uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("screenshot: compressing the image failed");
    packed.resize(packedSize);

    std::string header;
    putBigEndian(header, uint32_t(width));
    putBigEndian(header, uint32_t(height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter set, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", std::string());
    return png;
}

// Asks the window to repaint and waits, bounded, until it and its controls have: a window that
// just appeared may not have painted yet. A window that never settles is captured as it is.
void settlePainting(HWND window)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    pollUntil(milliseconds(2000), [&] {
        if (::GetUpdateRect(window, nullptr, FALSE)) return false;
        for (HWND child : children(window))
            if (::GetUpdateRect(child, nullptr, FALSE)) return false;
        return true;
    });
}

} // namespace

void screenshot(HWND window, const std::string& pngPath)
{
    send(window, WM_NULL, 0, 0, describe(window)); // fails on a hung window before GDI waits on it
    settlePainting(window);
    RECT frame{};
    if (!::GetWindowRect(window, &frame)) fail(describe(window) + L": no window rectangle");
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0) fail(describe(window) + L" has no area to capture");

    WindowDC source{window, ::GetWindowDC(window)};
    MemoryDC memory{::CreateCompatibleDC(source.dc)};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    GdiObject bitmap{::CreateDIBSection(source.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0)};
    if (!source.dc || !memory.dc || !bitmap.object || !bits) fail(describe(window) + L": cannot set up the capture");
    HGDIOBJ previous = ::SelectObject(memory.dc, bitmap.object);
    const BOOL copied = ::BitBlt(memory.dc, 0, 0, width, height, source.dc, 0, 0, SRCCOPY);
    ::GdiFlush();
    ::SelectObject(memory.dc, previous);
    if (!copied) fail(describe(window) + L": BitBlt failed");

    // The DIB holds blue, green, red and an unused byte per pixel.
    const auto* pixels = static_cast<const uint8_t*>(bits);
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        rgb[i * 3] = pixels[i * 4 + 2];
        rgb[i * 3 + 1] = pixels[i * 4 + 1];
        rgb[i * 3 + 2] = pixels[i * 4];
    }
    const std::string png = encodePng(rgb, width, height);

    std::unique_ptr<FILE, int (*)(FILE*)> file(::_wfopen(Tovra::UnicodeConverter::toWide(pngPath).c_str(), L"wb"),
                                               &::fclose);
    if (!file || std::fwrite(png.data(), 1, png.size(), file.get()) != png.size())
        throw std::runtime_error("screenshot: cannot write " + pngPath);
}

} // namespace QuorvexTest
