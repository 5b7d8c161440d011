// Linux only: the program's dialogs as real GTK windows on the test process's private display,
// driven as a user would (GtkDriver: scripts that run once a window is up, message boxes and file
// dialogs answered from queues), with per-user settings that start empty (SettingsFixture.h).
//
// The checks read the widgets themselves rather than the dialog layer's getters, so that what
// the user sees is what is tested.
#pragma once

#include "GtkDriver.h"
#include "Resources.h"
#include "SettingsFixture.h"
#include "TestDisplay.h"
#include "gtk/GtkTesting.h"

#include "Tovra/UI/Dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace QuorvexTest {

using namespace std::chrono_literals;
namespace GtkTesting = Tovra::UI::GtkTesting;

// How long a window may take to follow an action that goes through the display.
constexpr std::chrono::milliseconds DISPLAY_TIMEOUT = 5s;

// A message box as the user met it: what the driver read, the window it belongs to and the
// picture it shows.
struct BoxMet {
    Tovra::UI::Testing::MessageBoxSeen seen;
    std::string owner;   // the caption of the window it stays over, empty for none
    std::string picture; // the icon name of its picture, empty for none
    // What Enter answers, read without reading the box: the focused button's answer, else the
    // default button's.
    Tovra::UI::Result enterAnswers = Tovra::UI::Result::None;
};

class GtkWindowTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        Quorvex::registerResources();
        driver.lookAtMessageBoxes([this](GtkMessageDialog* box) { look(box); });
    }

    // Runs the dialog; the script acts on its window once it is up. A dialog the script leaves
    // open is cancelled when it returns (GtkDriver).
    Tovra::UI::Result run(Tovra::UI::Dialog& dialog, std::function<void()> script)
    {
        driver.onDialog(dialog.templateId(), std::move(script));
        return dialog.doModal();
    }

    // The next message box gets the answer (nothing: the user closes it); with a name, it is
    // photographed first.
    void answerBox(std::optional<Tovra::UI::Result> answer, const std::string& screenshot = std::string())
    {
        _boxScreenshots.push_back(screenshot);
        driver.answerMessageBox(answer);
    }
    std::vector<BoxMet> boxesMet() const
    {
        std::vector<BoxMet> met = _boxes;
        const auto seen = driver.messageBoxes();
        for (std::size_t i = 0; i < met.size() && i < seen.size(); ++i) met[i].seen = seen[i];
        return met;
    }

    // The innermost running window and what its controls show.
    static Tovra::UI::GtkDialogWindow& window() { return *GtkTesting::innermost(); }
    static GtkWidget* widget(int id) { return GtkTesting::control(id); }
    static std::string caption() { return gtk_window_get_title(GTK_WINDOW(window().window)); }
    static std::string shown(int id);
    static bool enabled(int id) { return gtk_widget_is_sensitive(widget(id)); }
    static bool visible(int id) { return gtk_widget_get_visible(widget(id)); }
    static bool checked(int id) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(id))); }
    static int selection(int id) { return gtk_combo_box_get_active(GTK_COMBO_BOX(widget(id))); }
    static bool ended() { return window().ended; }
    // Whether the label shows its whole text: not cut short with "...", and given the height its
    // lines need.
    static bool wholeTextShown(int id);
    // The control's command as it arrives from a click, whether or not the button is enabled (an
    // automation tool may send it).
    static void sendCommand(int id);

    // What the display shows of the innermost window, as <screenshot directory>/<name>.png.
    static void screenshot(const std::string& name);

    Tovra::UI::Testing::GtkDriver driver;

private:
    void look(GtkMessageDialog* box);

    std::vector<std::string> _boxScreenshots;
    std::vector<BoxMet> _boxes;
};

} // namespace QuorvexTest
