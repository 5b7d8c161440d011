// The window system under the dialogs: what a dialog framework offers a modal dialog.
//
// One back end serves the process (setBackend before the first dialog runs). The Win32 back end
// creates real windows from the resource templates; the scripted back end builds the controls
// from the same templates as a table and lets tests (or a script file) type, click, tick timers
// and answer message boxes.
//
// Threads: every call comes from the user-interface thread, the one that runs the modal loop.
// Texts are UTF-8 here; a back end converts at its own boundary.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace Tovra::UI {

class Dialog;

// Dialog results and message-box answers, and the notification codes of WM_COMMAND, with the
// values a Win32 program sees. They share their names with macros of <windows.h>; where that
// header came first, its macros stand for them (with the same values).
#ifdef IDOK
enum Result : int {};
#else
enum Result : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
#endif
#ifdef BN_CLICKED
enum Notification : int {};
#else
enum Notification : int { BN_CLICKED = 0, CBN_SELCHANGE = 1, EN_CHANGE = 0x0300 };
#endif

enum class MessageIcon { None, Error, Warning, Question, Information };
// YesNoDefaultNo: Yes and No with No as the default button, for questions where Enter pressed
// without reading must not agree.
enum class MessageButtons { OK, YesNo, YesNoDefaultNo };

// The file-open dialog's request; the answer is the chosen full path, or nothing when cancelled.
struct FileOpenRequest {
    std::string title;
    std::string defaultExtension;
    std::string initialName;
    bool fileMustExist = true;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Creates the dialog's window from its template, calls OnInitDialog, runs the modal loop
    // until endDialog, destroys the window and returns the result. Throws NotFoundException
    // when the template does not exist. Modal dialogs nest (a message box or an about box from
    // inside a handler).
    virtual int runModal(Dialog& dialog) = 0;
    // Ends the modal loop of a running dialog with the result (takes effect when the current
    // handler returns).
    virtual void endDialog(Dialog& dialog, int result) = 0;

    // Control operations. An id that the dialog's window lacks is skipped by the setters and
    // reads as empty / false / -1 in the getters.
    virtual std::string windowText(const Dialog& dialog) const = 0;
    virtual void setWindowText(Dialog& dialog, const std::string& text) = 0;
    virtual std::string controlText(const Dialog& dialog, int id) const = 0;
    // Setting an edit control's text sends EN_CHANGE, as a real edit control does.
    virtual void setControlText(Dialog& dialog, int id, const std::string& text) = 0;
    virtual bool isControlEnabled(const Dialog& dialog, int id) const = 0;
    virtual void enableControl(Dialog& dialog, int id, bool enable) = 0;
    virtual bool isControlVisible(const Dialog& dialog, int id) const = 0;
    virtual void showControl(Dialog& dialog, int id, bool show) = 0;
    virtual bool isChecked(const Dialog& dialog, int id) const = 0;
    virtual void setChecked(Dialog& dialog, int id, bool checked) = 0;
    // -1 when nothing is selected.
    virtual int comboSelection(const Dialog& dialog, int id) const = 0;
    virtual void setComboSelection(Dialog& dialog, int id, int index) = 0;
    // Moves the keyboard focus to the control, as the dialog manager does (an edit box's text is
    // selected). From OnInitDialog, which then returns false so that the focus stays there.
    virtual void setFocus(Dialog& dialog, int id) = 0;

    // A window timer: OnTimer(id) every period until killed or the window is destroyed.
    virtual void setTimer(Dialog& dialog, unsigned id, unsigned periodMs) = 0;
    virtual void killTimer(Dialog& dialog, unsigned id) = 0;

    // The window's system menu: whether it has one (the template's style), and appending a
    // separator plus an item whose selection reaches OnSysCommand(commandId).
    virtual bool hasSystemMenu(const Dialog& dialog) const = 0;
    virtual void appendSystemMenuItem(Dialog& dialog, unsigned commandId, const std::string& text) = 0;
    // The window's big and small icon, from an icon resource.
    virtual void setIcon(Dialog& dialog, int iconResourceId) = 0;

    // A modal message box; owner may be null. Returns the answer (IDOK, IDYES, IDNO).
    virtual int messageBox(Dialog* owner, const std::string& text, const std::string& caption,
                           MessageIcon icon, MessageButtons buttons) = 0;
    virtual std::optional<std::string> openFileDialog(Dialog* owner, const FileOpenRequest& request) = 0;
    // Asks the shell to open a document or URL ("open" verb). False when the shell refused.
    virtual bool openUrl(const std::string& url) = 0;
    // A string resource; empty when it does not exist.
    virtual std::string loadString(int id) const = 0;
};

// The process's back end. backend() throws IllegalStateException when none was set.
Backend& backend();
void setBackend(std::unique_ptr<Backend> backend);

// The platform's desktop back end, which shows real windows; null where the platform has none
// yet. On Windows the templates, icons and strings are those of the executable's resources.
std::unique_ptr<Backend> createDesktopBackend();

} // namespace Tovra::UI
