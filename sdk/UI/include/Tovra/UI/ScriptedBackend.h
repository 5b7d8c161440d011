// The scripted back end: dialogs without a screen, for tests and for running the program before
// a desktop back end exists.
//
// runModal builds the dialog's controls from its registered table (DialogTemplate.h), calls
// OnInitDialog and then runs the script registered for that template with onDialog, on the
// same (user-interface) thread, in place of a message loop. The script acts as a user would:
// it types (each change notifies TextChanged), clicks, selects, presses Enter or Escape, closes
// the window or chooses its About entry, and ticks the dialog's timers. A dialog that no script
// ends is ended with Result::Cancel when its script returns (or at once when it has none), so nothing ever waits for a
// user who is not there. Scripts for one template run in the order they were registered, one
// per opening.
//
// Message boxes take their answers from a queue (OK boxes answer OK, Yes/No boxes No when it is
// empty) and every box shown is recorded; so are the file-open requests (answered from
// their own queue, cancelled when it is empty) and the URLs opened.
//
// Exceptions: a handler's exception is caught at the dialog boundary, logged ("UI" logger) and
// recorded in handlerErrors(). A script's own failure (acting on a disabled control, a wait that
// reached its deadline, an unknown control) propagates out of runModal as an Exception after the
// dialog's window is gone.
//
// Script files. loadScriptFile reads a line format; QUORVEX_UI_SCRIPT names such a file for the
// program. Empty lines and lines starting with "#" are ignored; words are separated by blanks
// and the last argument of a line is the rest of it (spaces included). "answer" lines before the
// first "dialog" line answer the message boxes shown before any dialog opens (a question about
// the link), in order:
//
//   dialog <templateId>        the following lines are the script of the next opening of it
//   set <id> <text>            types the text into an edit box (replacing what it held)
//   setenv <id> <VARIABLE>     types the value of the environment variable (keeps secrets out
//                              of files; an unset variable is an error) and removes it from
//                              the environment, so no program started later inherits it
//   click <id>                 clicks a button; a check box toggles first
//   select <id> <index>        selects a combo box item (SelectionChanged)
//   answer ok|yes|no           the answer for the next message box
//   file <path> | file-cancel  the answer for the next file-open dialog
//   tick [<count>]             fires the dialog's timers once (or count times)
//   wait <seconds> <id> <text> ticks the timers until the control shows the text; an error
//                              after the deadline (real time)
//   enter | escape | close     Enter, Escape, closing the window
//   about                      the window's About entry (an error where none is offered)
//   print <id>                 prints the control's text (masked for password boxes)
//
// With an output stream set (setOutput, and always for a script file run by the program), every
// change of a static text and every message box is printed there as it happens.
//
// Threads: one user-interface thread; none of this is shared.
#pragma once

#include "Tovra/UI/Backend.h"
#include "Tovra/UI/DialogTemplate.h"

#include <chrono>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tovra::UI {

class ScriptedBackend;
struct ScriptedWindow;

// The script's view of one running dialog. Actions throw IllegalStateException when the
// control is disabled, hidden, read-only (typing) or of the wrong kind, or when the dialog has
// already ended; NotFoundException when the id does not exist. Reads work after the end too.
class ScriptedDialog {
public:
    ScriptedDialog(ScriptedBackend& backend, ScriptedWindow& window) : _backend(backend), _window(window) {}

    Dialog& dialog() const;
    int templateId() const;
    bool ended() const;
    Result result() const;

    void type(int id, const std::string& text);
    void click(int id);
    void select(int id, int index);
    void enter();
    void escape();
    // A command of the window: Close as the close box; About as the window's About entry, which
    // must have been offered (IllegalStateException otherwise).
    void command(WindowCommand command);
    // Fires every running timer of the dialog once, in id order.
    void tick();
    // Ticks until the control's text equals the text; throws TimeoutException at the deadline.
    void tickUntil(int id, const std::string& text, std::chrono::milliseconds deadline);

    std::string caption() const;
    std::string text(int id) const;
    bool enabled(int id) const;
    bool visible(int id) const;
    bool checked(int id) const;
    int selection(int id) const;
    std::vector<std::string> items(int id) const;
    bool exists(int id) const;
    // A password box, whose text a script never prints.
    bool password(int id) const;
    std::vector<unsigned> timers() const;
    // The About entry's text as offered ("&" marks included); empty when none was offered.
    std::string aboutEntry() const;
    // The icon resource set with setIcon, 0 when none.
    int icon() const;
    // The control with the keyboard focus: the one given to setFocus, else the first enabled,
    // visible control that Tab visits (the dialog manager's choice); -1 when there is none.
    int focus() const;

private:
    ScriptedBackend& _backend;
    ScriptedWindow& _window;
};

struct MessageBoxRecord {
    const Dialog* owner = nullptr;
    int ownerTemplateId = 0; // 0 without owner
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::OK;
    Result answer = Result::None;
};

class ScriptedBackend : public Backend {
public:
    using Script = std::function<void(ScriptedDialog&)>;

    ScriptedBackend();
    ~ScriptedBackend() override;

    void onDialog(int templateId, Script script);
    void answerMessageBox(Result answer);
    void answerFileDialog(std::optional<std::string> path);
    const std::vector<MessageBoxRecord>& messageBoxes() const { return _messageBoxes; }
    const std::vector<FileOpenRequest>& fileDialogs() const { return _fileDialogs; }
    const std::vector<std::string>& openedUrls() const { return _openedUrls; }
    // Display texts of exceptions that handlers let escape.
    const std::vector<std::string>& handlerErrors() const { return _handlerErrors; }
    // Where static-text changes and message boxes are printed; null (the default) prints nothing.
    void setOutput(std::ostream* out) { _out = out; }
    std::ostream* output() const { return _out; }

    // Reads a script file (format above) and registers its dialog scripts. Throws
    // OpenFileException when the file cannot be read, SyntaxException naming the line when a
    // line is not understood.
    void loadScriptFile(const std::string& path);
    void loadScript(std::istream& in, const std::string& sourceName);

    Result runModal(Dialog& dialog) override;
    void endDialog(Dialog& dialog, Result result) override;
    std::string windowText(const Dialog& dialog) const override;
    void setWindowText(Dialog& dialog, const std::string& text) override;
    std::string controlText(const Dialog& dialog, int id) const override;
    void setControlText(Dialog& dialog, int id, const std::string& text) override;
    bool isControlEnabled(const Dialog& dialog, int id) const override;
    void enableControl(Dialog& dialog, int id, bool enable) override;
    bool isControlVisible(const Dialog& dialog, int id) const override;
    void showControl(Dialog& dialog, int id, bool show) override;
    bool isChecked(const Dialog& dialog, int id) const override;
    void setChecked(Dialog& dialog, int id, bool checked) override;
    int comboSelection(const Dialog& dialog, int id) const override;
    void setComboSelection(Dialog& dialog, int id, int index) override;
    void setFocus(Dialog& dialog, int id) override;
    void setTimer(Dialog& dialog, unsigned id, unsigned periodMs) override;
    void killTimer(Dialog& dialog, unsigned id) override;
    bool offerAbout(Dialog& dialog, const std::string& text) override;
    void setIcon(Dialog& dialog, int iconResourceId) override;
    Result messageBox(Dialog* owner, const std::string& text, const std::string& caption, MessageIcon icon,
                   MessageButtons buttons) override;
    std::optional<std::string> openFileDialog(Dialog* owner, const FileOpenRequest& request) override;
    bool openUrl(const std::string& url) override;
    std::string loadString(int id) const override;

private:
    friend class ScriptedDialog;

    ScriptedWindow* find(const Dialog& dialog) const;
    // Runs a dialog call and keeps its exception from reaching the back end (see above).
    void guarded(const std::function<void()>& call);
    void printStatic(const ScriptedWindow& window, int id, const std::string& text);

    std::vector<std::unique_ptr<ScriptedWindow>> _windows; // the running dialogs, innermost last
    std::map<int, std::deque<Script>> _scripts;
    std::deque<Result> _messageBoxAnswers;
    std::deque<std::optional<std::string>> _fileAnswers;
    std::vector<MessageBoxRecord> _messageBoxes;
    std::vector<FileOpenRequest> _fileDialogs;
    std::vector<std::string> _openedUrls;
    std::vector<std::string> _handlerErrors;
    std::ostream* _out = nullptr;
};

} // namespace Tovra::UI
