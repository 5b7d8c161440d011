// Windows only: the contract suite's driver of the Win32 back end, acting on real windows on the
// user-interface thread, where the contract's scripts run.
//
// Scripts and answers wait in queues. A thread timer, which every modal loop of the thread
// dispatches (our dialogs', the message boxes', the file dialog's), looks at the thread's windows
// and acts: it runs the script of a dialog whose window is up, answers a message box or file
// dialog that has appeared, and after its deadline fails the test and ends every loop, so that a
// test never hangs.
//
// User actions take the paths a user's input takes: characters and keys go through the dialog
// manager (IsDialogMessageW) to the focused control, buttons are clicked (BM_CLICK), the window
// menu's commands arrive as WM_SYSCOMMAND. What they post is handled before an action returns.
// An action a user could not take (typing into a disabled, hidden or read-only box, clicking a
// disabled or hidden button, the window menu of a window without one) throws
// IllegalStateException; a control the window lacks, NotFoundException.
#pragma once

#include "BackendDriver.h"

#include <windows.h>

#include <chrono>
#include <deque>
#include <map>

namespace Tovra::UI::Testing {

class Win32Driver : public BackendDriver {
public:
    // One driver at a time: the thread timer finds it in a static.
    Win32Driver();
    ~Win32Driver() override;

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

private:
    static void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD);
    void poll();
    void runScript(HWND window);
    void answerBox(HWND box);
    void answerFiles(HWND chooser);
    void closeAsUser(HWND box);
    void giveUp();

    HWND current() const;
    // The control of the current dialog that a user can reach; throws as the actions say.
    HWND reachable(int id) const;
    void pressKey(HWND dialog, UINT virtualKey);
    // Handles the messages waiting in the thread's queue, as the modal loop would, until there
    // are none or stop() holds. The driver's own timer is not re-entered from here.
    void pump(const std::function<bool()>& stop);
    bool handled(HWND window) const;

    std::map<int, std::deque<Script>> _scripts;
    std::deque<std::optional<Result>> _answers;
    std::deque<std::optional<std::string>> _files;
    std::vector<MessageBoxSeen> _seen;
    std::vector<HWND> _handled; // windows already acted on (scripts run, boxes answered)
    std::vector<HWND> _running; // the dialogs whose scripts run, innermost last
    HWND _answeringFiles = nullptr;
    UINT_PTR _timer = 0;
    std::chrono::steady_clock::time_point _deadline;
    bool _gaveUp = false;
};

} // namespace Tovra::UI::Testing
