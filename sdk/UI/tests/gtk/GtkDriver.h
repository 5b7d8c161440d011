// Linux only: the contract suite's driver of the GTK back end, on the test's private display.
//
// Scripts and answers wait in queues; a main loop source that may run inside every nested loop
// (modal dialogs, message boxes) looks at the open windows and acts: it runs the script of a
// dialog whose window is up, answers a message box or file dialog that has appeared, and after
// its deadline fails the test and closes everything, so that a test never hangs.
#pragma once

#include "BackendDriver.h"

#include <gtk/gtk.h>

#include <chrono>
#include <deque>
#include <map>

namespace Tovra::UI::Testing {

class GtkDriver : public BackendDriver {
public:
    GtkDriver();
    ~GtkDriver() override;

    void onDialog(int templateId, Script script) override;
    void type(int id, const std::string& text) override;
    void click(int id) override;
    void select(int id, int index) override;
    void enter() override;
    void escape() override;
    void close() override;
    void about() override;
    bool runTimersUntil(const std::function<bool()>& done) override;
    void answerMessageBox(std::optional<Result> answer) override;
    void answerFileDialog(std::optional<std::string> path) override;
    std::vector<MessageBoxSeen> messageBoxes() const override { return _seen; }
    int focus() const override;
    int icon() const override;

    // Shows each message box to the function before the driver answers it (a screenshot, a
    // look at its buttons).
    void lookAtMessageBoxes(std::function<void(GtkMessageDialog*)> look) { _look = std::move(look); }
    // The same for each file dialog, once it has appeared and before it is answered.
    void lookAtFileDialogs(std::function<void(GtkFileChooserDialog*)> look) { _lookAtFiles = std::move(look); }

private:
    static gboolean onPoll(gpointer self);
    void poll();
    void answer(GtkMessageDialog* box);
    void answer(GtkFileChooser* chooser);
    void runScript();
    void giveUp();

    std::map<int, std::deque<Script>> _scripts;
    std::deque<std::optional<Result>> _answers;
    std::deque<std::optional<std::string>> _files;
    std::vector<MessageBoxSeen> _seen;
    std::function<void(GtkMessageDialog*)> _look;
    std::function<void(GtkFileChooserDialog*)> _lookAtFiles;
    GSource* _source = nullptr;
    std::chrono::steady_clock::time_point _deadline;
    bool _gaveUp = false;
};

} // namespace Tovra::UI::Testing
