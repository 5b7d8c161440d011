// What the back-end contract suite (BackendContractTest.cpp) needs of a back end under test: to
// make it, and to act on its windows as a user would.
//
// A driver installs its back end (setBackend) when constructed and removes it when destroyed. A
// test registers a script for the next opening of a dialog and then runs the dialog; the script
// runs once the window is up, on the user-interface thread, and acts on the innermost running
// dialog. A dialog that no script ends is ended with Result::Cancel when its script returns, so
// no test waits for a user. Answers for message boxes and file dialogs are queued before the
// action that opens them. Every wait has a deadline; a driver fails the test rather than hang.
//
// Each platform lists its drivers in ContractDrivers.h (tests/<platform>/).
#pragma once

#include "Tovra/UI/Backend.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Tovra::UI::Testing {

// A message box as the user saw it.
struct MessageBoxSeen {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::OK;

    bool operator==(const MessageBoxSeen&) const = default;
};

inline void PrintTo(const MessageBoxSeen& box, std::ostream* out)
{
    *out << "\"" << box.text << "\" \"" << box.caption << "\" icon " << static_cast<int>(box.icon) << " buttons "
         << static_cast<int>(box.buttons);
}

class BackendDriver {
public:
    using Script = std::function<void()>;

    virtual ~BackendDriver() = default;

    virtual void onDialog(int templateId, Script script) = 0;

    // User actions on the innermost running dialog. Typing replaces what the edit box held.
    virtual void type(int id, const std::string& text) = 0;
    virtual void click(int id) = 0;
    virtual void select(int id, int index) = 0;
    virtual void enter() = 0;
    virtual void escape() = 0;
    // The close box.
    virtual void close() = 0;
    // The window's About entry.
    virtual void about() = 0;
    // Lets the timers of the running dialogs fire until done() holds; false at the deadline.
    virtual bool runTimersUntil(const std::function<bool()>& done) = 0;

    // The next message box is answered with the answer; nothing means the user closes it
    // (queue it last: the scripted back end has no other way to say so).
    virtual void answerMessageBox(std::optional<Result> answer) = 0;
    // The next file dialog is answered with the path, or cancelled.
    virtual void answerFileDialog(std::optional<std::string> path) = 0;
    virtual std::vector<MessageBoxSeen> messageBoxes() const = 0;

    // What the innermost window shows beyond the Backend getters.
    // The control with the keyboard focus, -1 for none.
    virtual int focus() const = 0;
    // The icon resource the window shows, 0 for none.
    virtual int icon() const = 0;
};

} // namespace Tovra::UI::Testing
