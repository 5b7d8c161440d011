// The program's dialogs as real windows on the Win32 back end, run modally on the test's thread
// while a second thread acts on them as a user would (WindowDriver.h), with per-user settings that
// start empty (SettingsFixture.h). Windows under Wine with an X display (Xvfb in the test run).
#pragma once

// The dialog layer's headers come before <windows.h> (see Backend.h).
#include "Resources.h"
#include "SettingsFixture.h"
#include "Tovra/UI/Backend.h"
#include "Tovra/UI/Dialog.h"
#include "Tovra/UI/DialogTemplate.h"
#include "Tovra/UnicodeConverter.h"
#include "Tovra/Util/RegistryKey.h"

#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace QuorvexTest {

using namespace std::chrono_literals;

// How long a window may take to appear or to follow an action; generous, since a loaded machine
// runs Wine slowly, and reached only when something is wrong.
constexpr milliseconds WINDOW_TIMEOUT = 15s;

inline std::wstring wide(const std::string& text) { return Tovra::UnicodeConverter::toWide(text); }

// The control with the keyboard focus in the dialog's thread; null when none.
inline HWND focusedControl(HWND dialog)
{
    GUITHREADINFO info{sizeof(info)};
    return ::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info) ? info.hwndFocus : nullptr;
}

class WindowTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        if (IsSkipped()) return;
        Tovra::UI::setBackend(Tovra::UI::createDesktopBackend());
        Quorvex::registerResources();
    }

    void TearDown() override
    {
        Tovra::UI::setBackend(nullptr);
        SettingsFixture::TearDown();
    }

    // Runs the dialog modally on this thread; drive acts on its window (found by the caption)
    // from a second thread and must end it. A failure of the driver, or a dialog still open 15 s
    // after the driver returned, fails the test and ends the modal loops with WM_QUIT, so that a
    // broken dialog cannot hang the run. Returns doModal's result.
    Tovra::UI::Result runDriven(Tovra::UI::Dialog& dialog, const std::wstring& caption, const std::function<void(HWND)>& drive)
    {
        const DWORD uiThread = ::GetCurrentThreadId();
        HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::string failure;
        std::thread driver([&] {
            try {
                drive(waitForDialog(caption, WINDOW_TIMEOUT, ::GetCurrentProcessId()));
                if (::WaitForSingleObject(ended, static_cast<DWORD>(WINDOW_TIMEOUT.count())) != WAIT_OBJECT_0)
                    failure = "the dialog was still open after its driver finished";
            } catch (const std::exception& e) {
                failure = e.what();
            }
            while (::WaitForSingleObject(ended, 200) != WAIT_OBJECT_0) ::PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
        });
        const Tovra::UI::Result result = dialog.doModal();
        ::SetEvent(ended);
        driver.join();
        ::CloseHandle(ended);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        if (!failure.empty()) ADD_FAILURE() << failure;
        return result;
    }

    // The screenshot of a window, as <screenshot directory>/<name>.png. The test run names the
    // directory in QUORVEX_SCREENSHOT_DIR (the build tree); without it no picture is taken.
    static void screenshotAs(HWND window, const std::string& name)
    {
        const char* dir = std::getenv("QUORVEX_SCREENSHOT_DIR");
        if (!dir || !*dir) return;
        std::filesystem::create_directories(std::filesystem::u8path(dir));
        screenshot(window, std::string(dir) + "/" + name + ".png");
    }
};

} // namespace QuorvexTest
