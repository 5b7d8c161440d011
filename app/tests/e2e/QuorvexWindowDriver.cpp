// QuorvexWindowDriver.exe: one step of the end-to-end run on the program's real windows, run
// under Wine by quorvex-flow.py. Each step waits at most the seconds it is given; what it reads
// goes to standard output; a failure ends it with exit code 1 and one line on standard error
// that names the window and what was expected. A secret comes from an environment variable and is
// never printed.
#include "WindowDriver.h"

#include "Tovra/UnicodeConverter.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <cwchar>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace QuorvexTest;
using std::chrono::milliseconds;

namespace {

// The usage text goes to standard error with exit code 2, both when the command is unknown and
// when a UsageError is thrown. The arguments of each line are in the order the command's lambda
// reads them from a[0] onward.
const wchar_t usage[] =
    L"usage: QuorvexWindowDriver COMMAND ARGUMENTS\n"
    L"  list                                   the visible dialogs and their captions\n"
    L"  wait-dialog CAPTION SECONDS\n"
    L"  gone CAPTION SECONDS                   waits until no dialog shows this caption\n"
    L"  text CAPTION ID                        prints the control's text\n"
    L"  wait-text CAPTION ID TEXT SECONDS\n"
    L"  set CAPTION ID TEXT\n"
    L"  set-env CAPTION ID VARIABLE            the text from an environment variable, not shown\n"
    L"  click CAPTION ID\n"
    L"  close CAPTION                          the close box\n"
    L"  message-box CAPTION SECONDS            prints the buttons, the icon and the text\n"
    L"  answer CAPTION yes|no|ok|cancel SECONDS\n"
    L"  watch CAPTION ID SECONDS TEXT...       prints each text the control shows until it has\n"
    L"                                         shown the texts given, in this order\n"
    L"  screenshot CAPTION FILE.png\n"
    L"  time-dialog CAPTION SECONDS PROGRAM [ARGUMENT]\n"
    L"                                         starts the program, prints the milliseconds until\n"
    L"                                         its dialog shows, then cancels it and waits for its end\n";

// This marks a bad command line (exit 2, usage shown) as apart from a failure while driving
// windows (exit 1). It derives from std::runtime_error, so wmain must catch it before
// std::exception.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Tovra::UnicodeConverter::fromWide;

// Message box texts end their lines in CR LF; the caller reads LF alone.
void print(const std::wstring& text)
{
    // The text is narrowed by fromWide first, then each CR directly followed by LF is dropped:
    // "a\r\nb" becomes "a\nb". A lone CR stays.
    std::string out = fromWide(text);
    std::string cleaned;
    for (size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) cleaned += out[i];
    std::fwrite(cleaned.data(), 1, cleaned.size(), stdout);
    // Every call ends with exactly one LF, so a single-line text is one line of output.
    std::fputc('\n', stdout);
}

int number(const std::wstring& text)
{
    wchar_t* end = nullptr;
    // The text is parsed in base 10; end points at the first character that is not part of the
    // number.
    const long value = std::wcstol(text.c_str(), &end, 10);
    // An empty text, or one with anything after the digits, is a usage error: for "12x", end stops
    // at 'x'.
    if (text.empty() || *end) throw UsageError("not a number: " + fromWide(text));
    return int(value);
}

// Only whole seconds are accepted: "3" gives 3000 ms, while "1.5" is refused by number.
milliseconds seconds(const std::wstring& text) { return milliseconds(number(text) * 1000); }

// These are the button words of the answer command; buttonName also searches this map in reverse.
const std::map<std::wstring, int> buttonIds = {
    {L"ok", IDOK}, {L"cancel", IDCANCEL}, {L"yes", IDYES}, {L"no", IDNO}};

std::wstring buttonName(int id)
{
    // This is a linear search over the values. An id not in the map is printed as its decimal
    // number instead of a name.
    for (const auto& [name, value] : buttonIds)
        if (value == id) return name;
    return std::to_wstring(id);
}

// A dialog that is already up: steps after a wait need no wait of their own.
HWND dialog(const std::wstring& caption) { return waitForDialog(caption, milliseconds(2000)); }

// EnumWindows visits the top-level windows. The caption of each visible one whose class is the
// standard dialog class "#32770" is printed, in enumeration order.
void list()
{
    ::EnumWindows(
        [](HWND window, LPARAM) -> BOOL {
            // The fixed buffers cut a class name at 63 characters and a caption at 255.
            wchar_t kind[64] = {};
            wchar_t caption[256] = {};
            ::GetClassNameW(window, kind, 64);
            ::InternalGetWindowText(window, caption, 256);
            if (::IsWindowVisible(window) && std::wstring(kind) == L"#32770") print(caption);
            // Returning TRUE keeps the enumeration going over all windows.
            return TRUE;
        },
        0);
}

// Exactly three outputs come out in a fixed order: buttons, icon, then the text. The text may span
// several lines, so it comes last and the caller can read it to the end.
void showMessageBox(const MessageBoxSeen& box)
{
    std::wstring buttons;
    // The names are separated by single spaces: ids IDYES then IDNO give "buttons: yes no".
    for (int id : box.buttons) buttons += (buttons.empty() ? L"" : L" ") + buttonName(id);
    print(L"buttons: " + buttons);
    print(std::wstring(L"icon: ") + (box.hasIcon ? L"yes" : L"no"));
    print(L"text: " + box.text);
}

std::wstring environmentValue(const std::wstring& name)
{
    // A call with no buffer returns the size needed, terminator included; 0 is taken as "not set".
    const DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    // The message names only the variable, never its value.
    if (size == 0) throw std::runtime_error("the environment variable " + fromWide(name) + " is not set");
    std::wstring value(size, L'\0');
    // The second call returns the length without the terminator, so the resize drops the trailing
    // null.
    value.resize(::GetEnvironmentVariableW(name.c_str(), value.data(), size));
    return value;
}

// Owns the handles of a started process.
struct Started {
    // The info is zero-initialized, so if CreateProcessW fails the handles stay null and the
    // destructor closes nothing.
    PROCESS_INFORMATION info{};
    // Both handles are closed on every way out of timeDialog, including the throws after the
    // process has started.
    ~Started()
    {
        if (info.hThread) ::CloseHandle(info.hThread);
        if (info.hProcess) ::CloseHandle(info.hProcess);
    }
};

// Quoting keeps a path with spaces together as one argument on the command line.
std::wstring quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

// The time a program takes from its start to its first dialog on screen, for the figures.
void timeDialog(const std::wstring& caption, milliseconds timeout, const std::wstring& program,
                const std::wstring& argument)
{
    // CreateProcessW needs a writable command line, so this is a non-const string passed through
    // data(). For example, program C:\a b\p.exe with argument x gives "C:\a b\p.exe" "x".
    std::wstring commandLine = quoted(program) + (argument.empty() ? L"" : L" " + quoted(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    Started process;
    // The clock starts before CreateProcessW, so the figure includes the time taken to create the
    // process.
    const auto begin = std::chrono::steady_clock::now();
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process.info))
        throw std::runtime_error("cannot start " + fromWide(program) + " (error " + std::to_string(::GetLastError()) + ")");
    HWND shown = nullptr;
    try {
        // The new process's id is passed with the caption.
        shown = waitForDialog(caption, timeout, process.info.dwProcessId);
    } catch (...) {
        ::TerminateProcess(process.info.hProcess, 1);
        // If the dialog does not show, the started program is ended first so it does not outlive
        // the step. The error is then rethrown, giving exit 1.
        throw;
    }
    const auto elapsed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - begin);
    print(std::to_wstring(elapsed.count()));
    // The dialog is cancelled through its Cancel control when it has one; otherwise it gets the
    // close box.
    if (::GetDlgItem(shown, IDCANCEL)) click(shown, IDCANCEL);
    else closeWindow(shown);
    // The same timeout bounds the wait for the program's end; the DWORD cast turns it into Windows
    // milliseconds.
    if (::WaitForSingleObject(process.info.hProcess, DWORD(timeout.count())) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.info.hProcess, 1);
        throw std::runtime_error(fromWide(program) + " did not end after its dialog was cancelled");
    }
}

using Arguments = std::vector<std::wstring>;

// A status control's texts as they change. Every state the program shows lasts at least one of its
// 500 ms ticks; looking every 20 ms sees each one.
void watch(const std::wstring& caption, int id, milliseconds timeout, const Arguments& wanted)
{
    // A single deadline covers both the wait for the dialog and all of the watching.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    HWND shown = waitForDialog(caption, timeout);
    std::wstring last;
    bool first = true;
    // This is the index of the next wanted text. A text that does not match it is printed but does
    // not advance. For wanted A,C and shown A,B,C, next goes 0→1 at A, stays at B, and reaches 2
    // at C, which ends the loop.
    size_t next = 0;
    while (next < wanted.size()) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("control " + std::to_string(id) + " of \"" + fromWide(caption) + "\" did not show \"" +
                                     fromWide(wanted[next]) + "\" in time");
        // The check runs before each read, so a dialog that closes fails with its own message
        // rather than through itemText.
        if (!::IsWindow(shown)) throw std::runtime_error("\"" + fromWide(caption) + "\" closed while being watched");
        const std::wstring text = itemText(shown, id);
        // Only changes are printed, plus the first text. So two equal wanted texts in a row need a
        // different text shown between them.
        if (first || text != last) {
            print(text);
            // Each text is flushed as it appears, so the caller can follow it before the step
            // ends.
            std::fflush(stdout);
            if (text == wanted[next]) ++next;
            last = text;
            first = false;
        }
        ::Sleep(20);
    }
}

struct Command {
    // wmain checks this count before calling run. That is why the lambdas index a[0] up to
    // a[minArguments-1] without bounds checks; extra arguments are ignored unless a lambda reads
    // them.
    size_t minArguments;
    std::function<void(const Arguments&)> run;
};

const std::map<std::wstring, Command>& commands()
{
    // The table is built once, on the first call; wmain calls commands() twice.
    static const std::map<std::wstring, Command> table = {
        {L"list", {0, [](const Arguments&) { list(); }}},
        {L"wait-dialog", {2, [](const Arguments& a) { waitForDialog(a[0], seconds(a[1])); }}},
        {L"gone",
         {2, [](const Arguments& a) {
              // If no dialog shows the caption now, the step does not wait at all and goes
              // straight to the final check.
              if (HWND shown = findDialog(a[0])) waitUntilGone(shown, seconds(a[1]));
              // A second window of the same caption (a message box) may have been behind it.
              if (findDialog(a[0])) throw std::runtime_error("a dialog \"" + fromWide(a[0]) + "\" is still shown");
          }}},
        {L"text", {2, [](const Arguments& a) { print(itemText(dialog(a[0]), number(a[1]))); }}},
        {L"wait-text", {4, [](const Arguments& a) { waitForText(dialog(a[0]), number(a[1]), a[2], seconds(a[3])); }}},
        {L"set", {3, [](const Arguments& a) { setText(dialog(a[0]), number(a[1]), a[2]); }}},
        {L"set-env", {3, [](const Arguments& a) { setText(dialog(a[0]), number(a[1]), environmentValue(a[2])); }}},
        {L"click", {2, [](const Arguments& a) { click(dialog(a[0]), number(a[1])); }}},
        {L"close", {1, [](const Arguments& a) { closeWindow(dialog(a[0])); }}},
        {L"message-box", {2, [](const Arguments& a) { showMessageBox(waitForMessageBox(a[0], seconds(a[1]))); }}},
        {L"answer",
         {3, [](const Arguments& a) {
              // The button word is checked before any waiting, so a misspelled word fails at once
              // as a usage error.
              const auto button = buttonIds.find(a[1]);
              if (button == buttonIds.end()) throw UsageError("no such button: " + fromWide(a[1]));
              // One timeout serves both the wait for the box and the answer.
              const milliseconds timeout = seconds(a[2]);
              const MessageBoxSeen box = waitForMessageBox(a[0], timeout);
              answer(box, button->second, timeout);
          }}},
        {L"watch",
         {4, [](const Arguments& a) { watch(a[0], number(a[1]), seconds(a[2]), Arguments(a.begin() + 3, a.end())); }}},
        {L"screenshot", {2, [](const Arguments& a) { screenshot(dialog(a[0]), fromWide(a[1])); }}},
        {L"time-dialog",
         {3, [](const Arguments& a) { timeDialog(a[0], seconds(a[1]), a[2], a.size() > 3 ? a[3] : L""); }}},
    };
    return table;
}

} // namespace

// The exit codes are 0 on success, 2 for a bad command line and 1 for a failed step.
int wmain(int argc, wchar_t* argv[])
{
    // An unknown or missing command writes nothing to standard output.
    if (argc < 2 || !commands().count(argv[1])) {
        std::fputws(usage, stderr);
        return 2;
    }
    // Lines end in LF alone, as the caller on Linux reads them.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    // at() cannot throw here, because count() has just found the command.
    const Command& command = commands().at(argv[1]);
    const Arguments arguments(argv + 2, argv + argc);
    try {
        // This is thrown inside the try so that it reaches the UsageError handler, which names the
        // command and shows the usage.
        if (arguments.size() < command.minArguments) throw UsageError("too few arguments");
        command.run(arguments);
        std::fflush(stdout);
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\n", fromWide(argv[1]).c_str(), e.what());
        std::fputws(usage, stderr);
        return 2;
    } catch (const std::exception& e) {
        // Standard output is flushed before the error line, so text already printed (as by watch)
        // reaches the caller first.
        std::fflush(stdout);
        std::fprintf(stderr, "%s failed: %s\n", fromWide(argv[1]).c_str(), e.what());
        return 1;
    }
}
