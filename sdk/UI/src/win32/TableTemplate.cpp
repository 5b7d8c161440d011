// Windows only: the registered tables turned into what the Win32 dialog manager and the icon
// functions read (TableTemplate.h).
#include "TableTemplate.h"

#include "IcoFile.h"

#include "Tovra/UnicodeConverter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Tovra::UI {

namespace {

// The predefined window classes as a template names them, by ordinal.
constexpr WORD BUTTON_CLASS = 0x0080, EDIT_CLASS = 0x0081, STATIC_CLASS = 0x0082, COMBOBOX_CLASS = 0x0085;
// What the resource compiler writes for "FONT 8, "MS Shell Dlg", 0, 0, 0x1", as every template
// of the program has it.
constexpr WORD DEFAULT_FONT_SIZE = 8;
constexpr wchar_t DEFAULT_FONT[] = L"MS Shell Dlg";
constexpr BYTE DEFAULT_CHARSET_BYTE = DEFAULT_CHARSET;

class TemplateWriter {
public:
    void word(WORD value) { _words.push_back(value); }
    void dword(DWORD value)
    {
        word(LOWORD(value));
        word(HIWORD(value));
    }
    void coordinate(int value) { word(static_cast<WORD>(static_cast<std::int16_t>(value))); }
    void text(const std::string& utf8)
    {
        for (wchar_t c : UnicodeConverter::toWide(utf8)) word(static_cast<WORD>(c));
        word(0);
    }
    void ordinal(WORD value)
    {
        word(0xFFFF);
        word(value);
    }
    // Every item of a DLGTEMPLATEEX starts on a DWORD boundary of the template.
    void alignToDword()
    {
        if (_words.size() % 2) word(0);
    }
    std::vector<WORD> take() { return std::move(_words); }

private:
    std::vector<WORD> _words;
};

DWORD dialogStyle(unsigned flags)
{
    DWORD style = DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME | WS_POPUP | WS_CAPTION;
    if (flags & DialogFlag::CloseBox) style |= WS_SYSMENU;
    if (flags & DialogFlag::MinimizeBox) style |= WS_MINIMIZEBOX;
    return style;
}

// The styles the .rc statement of the control's kind gives it (LTEXT, EDITTEXT, PUSHBUTTON,
// DEFPUSHBUTTON, AUTOCHECKBOX, GROUPBOX, COMBOBOX, ICON) with the flags' styles added. Tab stops
// and groups come from the flags alone: the tables' generator records the statements' defaults
// there.
DWORD controlStyle(const ControlTemplate& c)
{
    using namespace ControlFlag;
    const unsigned f = c.flags;
    DWORD style = WS_CHILD;
    if (!(f & Hidden)) style |= WS_VISIBLE;
    if (f & Disabled) style |= WS_DISABLED;
    if (f & TabStop) style |= WS_TABSTOP;
    if (f & GroupStart) style |= WS_GROUP;
    switch (c.kind) {
    case ControlKind::Static:
        style |= SS_LEFT;
        if (f & NoPrefix) style |= SS_NOPREFIX;
        if (f & EndEllipsis) style |= SS_ENDELLIPSIS;
        break;
    case ControlKind::Edit:
        style |= ES_LEFT | WS_BORDER;
        if (f & AutoScroll) style |= ES_AUTOHSCROLL;
        if (f & ReadOnly) style |= ES_READONLY;
        if (f & Password) style |= ES_PASSWORD;
        if (f & DigitsOnly) style |= ES_NUMBER;
        if (f & UpperCase) style |= ES_UPPERCASE;
        break;
    case ControlKind::Button: style |= (f & DefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON; break;
    case ControlKind::CheckBox: style |= BS_AUTOCHECKBOX; break;
    case ControlKind::GroupBox: style |= BS_GROUPBOX; break;
    case ControlKind::ComboBox: style |= CBS_DROPDOWNLIST | WS_VSCROLL; break;
    case ControlKind::Icon: style |= SS_ICON; break;
    }
    return style;
}

WORD classOf(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Edit: return EDIT_CLASS;
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::GroupBox: return BUTTON_CLASS;
    case ControlKind::ComboBox: return COMBOBOX_CLASS;
    case ControlKind::Static:
    case ControlKind::Icon: break;
    }
    return STATIC_CLASS;
}

bool hasIconResource(HMODULE module, const std::string& decimalId, WORD& id)
{
    try {
        int value = std::stoi(decimalId);
        if (value <= 0 || value > 0xFFFF) return false;
        id = static_cast<WORD>(value);
    } catch (const std::exception&) {
        return false;
    }
    return ::FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON)) != nullptr;
}

void writeControl(TemplateWriter& out, const ControlTemplate& c, HMODULE module)
{
    out.alignToDword();
    out.dword(0); // help id
    out.dword(0); // extended style
    out.dword(controlStyle(c));
    out.coordinate(c.x);
    out.coordinate(c.y);
    out.coordinate(c.cx);
    out.coordinate(c.cy);
    out.dword(static_cast<DWORD>(c.id));
    out.ordinal(classOf(c.kind));
    WORD icon = 0;
    if (c.kind != ControlKind::Icon) out.text(c.text);
    else if (hasIconResource(module, c.text, icon)) out.ordinal(icon);
    else out.text("");
    out.word(0); // no creation data
}

} // namespace

// The dialog manager gives a label's mnemonic to the control after it in the template, as screen
// readers take the label before a field for its name; the tables say which field a label names
// wherever it stands. Each such label goes right before its field, which leaves the tab order
// as it was (labels are no tab stops).
std::vector<const ControlTemplate*> tableControlOrder(const DialogTemplate& table)
{
    // Only a label that names another kind of control moves, so every control is written once.
    auto names = [&](const ControlTemplate& label) {
        const ControlTemplate* field = label.labelFor != 0 ? table.control(label.labelFor) : nullptr;
        return label.kind == ControlKind::Static && field && field->kind != ControlKind::Static;
    };
    std::vector<const ControlTemplate*> order;
    for (const auto& c : table.controls) {
        if (names(c)) continue;
        for (const auto& label : table.controls)
            if (names(label) && table.control(label.labelFor) == &c) order.push_back(&label);
        order.push_back(&c);
    }
    return order;
}

std::vector<WORD> buildDialogTemplate(const DialogTemplate& table, HMODULE module)
{
    const auto controls = tableControlOrder(table);
    TemplateWriter out;
    out.word(1);      // version
    out.word(0xFFFF); // the extended form
    out.dword(0);     // help id
    out.dword((table.flags & DialogFlag::ShowInTaskbar) ? WS_EX_APPWINDOW : 0);
    out.dword(dialogStyle(table.flags));
    out.word(static_cast<WORD>(controls.size()));
    out.coordinate(table.x);
    out.coordinate(table.y);
    out.coordinate(table.cx);
    out.coordinate(table.cy);
    out.word(0); // no menu
    out.word(0); // the dialog class
    out.text(table.caption);
    out.word(table.fontSize > 0 ? static_cast<WORD>(table.fontSize) : DEFAULT_FONT_SIZE);
    out.word(FW_DONTCARE);
    out.word(MAKEWORD(FALSE, DEFAULT_CHARSET_BYTE)); // not italic, the default character set
    if (table.fontName.empty()) {
        for (const wchar_t* c = DEFAULT_FONT; *c; ++c) out.word(static_cast<WORD>(*c));
        out.word(0);
    } else {
        out.text(table.fontName);
    }
    for (const ControlTemplate* c : controls) writeControl(out, *c, module);
    return out.take();
}

namespace {

#pragma pack(push, 2)
// An icon group as a resource stores it: the .ico directory with resource ids in place of the
// images' file offsets, which is what LookupIconIdFromDirectoryEx reads.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(GroupIconEntry) == 14);

} // namespace

HICON iconFromIcoFile(const std::string& data, int cx, int cy)
{
    const std::vector<IcoImage> images = icoImages(data);
    if (images.empty()) return nullptr;
    // The group the system picks from: the file's header with the count of the images kept, and
    // each entry with a resource id (its place, from 1) where the file has its offset.
    std::vector<BYTE> group(data.begin(), data.begin() + 4);
    group.push_back(static_cast<BYTE>(images.size()));
    group.push_back(static_cast<BYTE>(images.size() >> 8));
    for (std::size_t i = 0; i < images.size(); ++i) {
        GroupIconEntry entry;
        std::memcpy(&entry, images[i].entry.data(), 12);
        entry.id = static_cast<WORD>(i + 1);
        const auto* bytes = reinterpret_cast<const BYTE*>(&entry);
        group.insert(group.end(), bytes, bytes + sizeof(entry));
    }
    const int id = ::LookupIconIdFromDirectoryEx(group.data(), TRUE, cx, cy, LR_DEFAULTCOLOR);
    if (id <= 0 || static_cast<std::size_t>(id) > images.size()) return nullptr;
    const IcoImage& image = images[static_cast<std::size_t>(id) - 1];
    // A copy: the system reads the image's headers in place and wants them aligned.
    std::vector<BYTE> bits(data.begin() + static_cast<std::ptrdiff_t>(image.offset),
                           data.begin() + static_cast<std::ptrdiff_t>(image.offset + image.size));
    return ::CreateIconFromResourceEx(bits.data(), static_cast<DWORD>(bits.size()), TRUE, 0x00030000, cx, cy,
                                      LR_DEFAULTCOLOR);
}

} // namespace Tovra::UI
