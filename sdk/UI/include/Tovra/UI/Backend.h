// The window system under the dialogs: what a dialog framework offers a modal dialog.
//
// One back end serves the process (setBackend before the first dialog runs). The Win32 back end
// creates real windows from the resource templates; the GTK back end builds real windows from
// the same templates as tables; the scripted back end builds the controls from the tables and
// lets tests (or a script file) type, click, tick timers and answer message boxes. Every back
// end keeps the contract stated here; one suite of tests holds each of them to it.
//
// Threads: every call comes from the user-interface thread, the one that runs the modal loop.
// Texts are UTF-8 here; a back end converts at its own boundary.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace Tovra::UI {

class Dialog;

// How a dialog ended, and the answer of a message box. None: a dialog ended by nothing (a back
// end never returns it from a modal run).
enum class Result { None, OK, Cancel, Yes, No };

// The ids that templates give the standard buttons: clicking OK_BUTTON reaches OnOK and
// CANCEL_BUTTON (also Escape and closing the window) OnCancel.
inline constexpr int OK_BUTTON = 1;
inline constexpr int CANCEL_BUTTON = 2;

// What a control tells its dialog. Which changes notify is part of the contract, the same on
// every back end: the user's clicks, typing and selections notify; of the changes made by code,
// only an edit box's new text does (TextChanged, even when the text stays the same), while a
// check box ticked or a combo box item selected by code notify nothing.
enum class Notification { Clicked, SelectionChanged, TextChanged };

// What the window itself asks of the dialog: closing it (the close box, Alt+F4, the window
// menu's Close) reaches OnCancel; About, where the back end offers the entry, reaches OnAbout.
enum class WindowCommand { Close, About };

enum class MessageIcon { None, Error, Warning, Question, Information };
// YesNoDefaultNo: Yes and No with No as the default button, for questions where Enter pressed
// without reading must not agree.
enum class MessageButtons { OK, YesNo, YesNoDefaultNo };

// Which files the file-open dialog lists. Programs: what the platform runs as a program
// (Windows: "*.exe", with "All files" to switch to; Linux: files the user may execute).
enum class FileFilter { All, Programs };

// The file-open dialog's request; the answer is the chosen full path, or nothing when cancelled.
struct FileOpenRequest {
    std::string title;
    FileFilter filter = FileFilter::All;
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
    virtual Result runModal(Dialog& dialog) = 0;
    // Ends the modal loop of a running dialog with the result (takes effect when the current
    // handler returns).
    virtual void endDialog(Dialog& dialog, Result result) = 0;

    // Control operations. An id that the dialog's window lacks is skipped by the setters and
    // reads as empty / false / -1 in the getters.
    virtual std::string windowText(const Dialog& dialog) const = 0;
    virtual void setWindowText(Dialog& dialog, const std::string& text) = 0;
    virtual std::string controlText(const Dialog& dialog, int id) const = 0;
    // Setting an edit box's text notifies TextChanged (see Notification); a label's does not.
    virtual void setControlText(Dialog& dialog, int id, const std::string& text) = 0;
    virtual bool isControlEnabled(const Dialog& dialog, int id) const = 0;
    virtual void enableControl(Dialog& dialog, int id, bool enable) = 0;
    virtual bool isControlVisible(const Dialog& dialog, int id) const = 0;
    virtual void showControl(Dialog& dialog, int id, bool show) = 0;
    virtual bool isChecked(const Dialog& dialog, int id) const = 0;
    // Notifies nothing.
    virtual void setChecked(Dialog& dialog, int id, bool checked) = 0;
    // -1 when nothing is selected.
    virtual int comboSelection(const Dialog& dialog, int id) const = 0;
    // An index outside the list clears the selection. Notifies nothing.
    virtual void setComboSelection(Dialog& dialog, int id, int index) = 0;
    // Moves the keyboard focus to the control, as the dialog manager does (an edit box's text is
    // selected). From OnInitDialog, which then returns false so that the focus stays there.
    virtual void setFocus(Dialog& dialog, int id) = 0;

    // A window timer: OnTimer(id) every period until killed or the window is destroyed.
    virtual void setTimer(Dialog& dialog, unsigned id, unsigned periodMs) = 0;
    virtual void killTimer(Dialog& dialog, unsigned id) = 0;

    // Offers the window's About entry, with the text ("&" marks the mnemonic), where the window
    // can show one: Win32 at the end of the window menu, GTK in a menu of the title bar. Its
    // choice reaches OnAbout. False where the window has none (a template without a close box
    // has no window menu).
    virtual bool offerAbout(Dialog& dialog, const std::string& text) = 0;
    // The window's icon (and its task bar entry's), from an icon resource.
    virtual void setIcon(Dialog& dialog, int iconResourceId) = 0;

    // A modal message box; owner may be null. Returns the answer (OK, Yes, No).
    virtual Result messageBox(Dialog* owner, const std::string& text, const std::string& caption,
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

// The platform's desktop back end, which shows real windows. On Windows the templates, icons and
// strings are those of the executable's resources; elsewhere they are the registered tables
// (DialogTemplate.h). Throws SystemException when the desktop cannot be reached (no display).
std::unique_ptr<Backend> createDesktopBackend();

// For a process without a desktop: message boxes are written to out as "caption: text" lines and
// answered with their safe default (OK, or No to a question); a dialog throws SystemException
// with the reason (why there are no windows).
std::unique_ptr<Backend> createConsoleBackend(std::ostream& out, const std::string& reason);

} // namespace Tovra::UI
