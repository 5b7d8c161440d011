// QuorvexEmptyDialog.exe: a GUI program that does nothing but show one small modal dialog, the
// yardstick for the program's start-up figure (the time Wine itself needs to start a Win32 GUI
// program and put a dialog on screen). Its template is built in memory, so the program has no
// resources to load either.
#include <windows.h>

#include <string>
#include <vector>

namespace {

// DLGTEMPLATE and DLGITEMTEMPLATE are followed by variable-length WORD arrays and must start on
// DWORD boundaries: the template is assembled word by word.
class TemplateWriter {
public:
    void word(WORD value) { _words.push_back(value); }
    void dword(DWORD value)
    {
        word(LOWORD(value));
        word(HIWORD(value));
    }
    void text(const wchar_t* value)
    {
        for (; *value; ++value) word(WORD(*value));
        word(0);
    }
    void align()
    {
        if (_words.size() % 2) word(0);
    }
    const DLGTEMPLATE* data() const { return reinterpret_cast<const DLGTEMPLATE*>(_words.data()); }

private:
    std::vector<WORD> _words;
};

TemplateWriter emptyDialog()
{
    TemplateWriter t;
    t.dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE);
    t.dword(0);             // extended style
    t.word(1);              // one control
    t.word(0), t.word(0);   // position
    t.word(160), t.word(60);
    t.word(0), t.word(0);   // no menu, the standard dialog class
    t.text(L"Quorvex Empty Dialog");
    t.word(8), t.text(L"MS Shell Dlg");
    t.align();
    t.dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
    t.dword(0);
    t.word(55), t.word(36), t.word(50), t.word(14);
    t.word(IDCANCEL);
    t.word(0xFFFF), t.word(0x0080); // the button class
    t.text(L"Close");
    t.word(0); // no creation data
    return t;
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK)) {
        ::EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    const TemplateWriter dialog = emptyDialog();
    return int(::DialogBoxIndirectParamW(instance, dialog.data(), nullptr, dialogProc, 0));
}
