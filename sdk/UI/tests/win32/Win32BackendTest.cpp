// Windows only: what the Win32 back end makes of the registered tables beyond the contract suite:
// where a label's mnemonic leads, and which image of a registered .ico it takes.
#include "Win32Driver.h"

#include "Tovra/UI/Dialog.h"
#include "Tovra/UI/DialogTemplate.h"
#include "win32/TableTemplate.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace Tovra::UI;
using namespace Tovra::UI::Testing;

namespace {

constexpr int IDD_LABELS = 9201, IDC_FIRST = 10, IDC_SECOND = 11;

// Labels after their fields, as a hand-written table may have them; the dialog manager looks for
// a field's label right before it.
void registerLabels()
{
    using namespace ControlFlag;
    DialogTemplate t;
    t.id = IDD_LABELS;
    t.caption = "Labels";
    t.cx = 200;
    t.cy = 60;
    t.controls = {
        {IDC_FIRST, ControlKind::Edit, "", 60, 7, 100, 14, TabStop},
        {IDC_SECOND, ControlKind::Edit, "", 60, 25, 100, 14, TabStop},
        {OK_BUTTON, ControlKind::Button, "OK", 140, 42, 50, 14, TabStop | DefaultButton},
        {-1, ControlKind::Static, "&First:", 7, 8, 50, 8, 0, {}, IDC_FIRST},
        {-1, ControlKind::Static, "&Second:", 7, 26, 50, 8, 0, {}, IDC_SECOND},
    };
    registerDialogTemplate(t);
}

TEST(Win32TableTemplate, ALabelsMnemonicLeadsToItsFieldAndTheTabOrderStaysTheTables)
{
    registerLabels();
    Win32Driver driver;
    Dialog dlg(IDD_LABELS);
    std::vector<int> tabOrder;
    int afterMnemonic = -1;
    driver.onDialog(IDD_LABELS, [&] {
        HWND window = ::GetAncestor(::GetFocus(), GA_ROOT);
        HWND first = ::GetNextDlgTabItem(window, nullptr, FALSE);
        for (HWND c = first; c && tabOrder.size() < 5; c = ::GetNextDlgTabItem(window, c, FALSE)) {
            tabOrder.push_back(::GetDlgCtrlID(c));
            if (::GetNextDlgTabItem(window, c, FALSE) == first) break;
        }
        MSG alt{};
        alt.hwnd = ::GetFocus();
        alt.message = WM_SYSCHAR;
        alt.wParam = 's';
        alt.lParam = 1 | (1 << 29);
        ::IsDialogMessageW(window, &alt);
        afterMnemonic = driver.focus();
    });
    dlg.doModal();
    EXPECT_EQ(tabOrder, (std::vector<int>{IDC_FIRST, IDC_SECOND, OK_BUTTON}));
    EXPECT_EQ(afterMnemonic, IDC_SECOND);
}

// An .ico of square 32-bit images of the sizes given, in that order.
std::string icoFile(const std::vector<int>& sizes)
{
    auto le = [](std::string& s, unsigned v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    std::string head, images;
    le(head, 0, 2), le(head, 1, 2), le(head, static_cast<unsigned>(sizes.size()), 2);
    unsigned offset = 6 + 16 * static_cast<unsigned>(sizes.size());
    for (int n : sizes) {
        std::string image;
        le(image, 40, 4), le(image, n, 4), le(image, 2 * n, 4), le(image, 1, 2), le(image, 32, 2);
        for (int i = 0; i < 6; ++i) le(image, 0, 4);
        for (int i = 0; i < n * n; ++i) le(image, 0xff000000u | static_cast<unsigned>(n), 4);
        image += std::string(static_cast<std::size_t>(n * ((n + 31) / 32) * 4), '\0');
        head += static_cast<char>(n), head += static_cast<char>(n), head += std::string(2, '\0');
        le(head, 1, 2), le(head, 32, 2), le(head, static_cast<unsigned>(image.size()), 4), le(head, offset, 4);
        offset += static_cast<unsigned>(image.size());
        images += image;
    }
    return head + images;
}

// Which image the icon was made from: each image of icoFile is filled with its size as colour,
// which scaling to the size asked for keeps. 0 for no icon. Destroys the icon.
int imageOf(HICON icon)
{
    ICONINFO info{};
    if (!icon || !::GetIconInfo(icon, &info)) return 0;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = 1;
    format.bmiHeader.biHeight = 1;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    DWORD pixel = 0;
    HDC screen = ::GetDC(nullptr);
    // The bottom row's first pixel: bottom-up rows, one line read.
    if (info.hbmColor) ::GetDIBits(screen, info.hbmColor, 0, 1, &pixel, &format, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
    return static_cast<int>(pixel & 0xff);
}

TEST(Win32TableTemplate, AnIconIsTheImageOfTheSizeAskedForAndDamagedFilesGiveNone)
{
    const std::string both = icoFile({16, 32});
    EXPECT_EQ(imageOf(iconFromIcoFile(both, 16, 16)), 16);
    EXPECT_EQ(imageOf(iconFromIcoFile(both, 32, 32)), 32);
    EXPECT_EQ(imageOf(iconFromIcoFile(icoFile({32, 16}), 16, 16)), 16);

    struct Case {
        const char* name;
        std::string data;
    };
    std::string cursor = both, noImages = both.substr(0, 4) + std::string(2, '\0'), beyond = both, huge = both;
    cursor[2] = 2;
    beyond[6 + 12] = '\x7f'; // the first image's offset far past the end
    huge[6 + 8] = huge[6 + 9] = huge[6 + 10] = huge[6 + 11] = '\xff'; // its size wraps the offset around
    const Case damaged[] = {{"empty", ""},
                            {"a cursor", cursor},
                            {"no images", noImages},
                            {"directory cut short", both.substr(0, 6 + 20)},
                            {"image cut short", both.substr(0, both.size() - 100)}};
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        HICON icon = iconFromIcoFile(c.data, 32, 32);
        // A file cut inside its last image still offers the images before it.
        EXPECT_EQ(imageOf(icon), std::string(c.name) == "image cut short" ? 16 : 0);
    }
    // One bad entry leaves the other image usable.
    EXPECT_EQ(imageOf(iconFromIcoFile(beyond, 32, 32)), 32);
    EXPECT_EQ(imageOf(iconFromIcoFile(huge, 16, 16)), 32);
}

} // namespace
