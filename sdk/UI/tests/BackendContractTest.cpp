// The contract of Backend.h, held against every back end of the platform (ContractDrivers.h): the
// same dialogs, the same user actions, the same answers.
#include "BackendDriver.h"
#include "ContractDrivers.h"

#include "Tovra/Exception.h"
#include "Tovra/UI/Dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

using namespace Tovra::UI;
using namespace Tovra::UI::Testing;

namespace {

// IDD_NESTED is registered as a copy of the plain form, so the two differ only in id and caption;
// driver scripts are chosen by template id, which lets a test script the inner dialog apart from
// the outer one.
constexpr int IDD_CONTRACT = 9101, IDD_PLAIN = 9102, IDD_NESTED = 9103;
constexpr int IDR_TEST_ICON = 9190;
// IDC_UNKNOWN is in no template, so calls with it test how the dialog treats ids its window lacks.
constexpr int IDC_NAME = 10, IDC_CODE = 11, IDC_SECRET = 12, IDC_FIXED = 13, IDC_ENABLE = 14, IDC_APPLY = 15,
              IDC_CHOICE = 16, IDC_HIDDEN = 17, IDC_STATUS = 18, IDC_ASK = 19, IDC_BROWSE = 20, IDC_INNER = 21,
              IDC_THROW = 22, IDC_UNKNOWN = 999;

// The trailing defaults let most controls omit items and labelFor; labelFor 0 means the control
// labels nothing.
ControlTemplate control(int id, ControlKind kind, std::string text, int x, int y, int cx, int cy, unsigned flags,
                        std::vector<std::string> items = {}, int labelFor = 0)
{
    return {id, kind, std::move(text), x, y, cx, cy, flags, std::move(items), labelFor};
}

// A form of every kind of control, laid out as the program's templates are.
void registerTemplates()
{
    using namespace ControlFlag;
    // The form every contract test but the nesting and About-without-menu cases runs on; its
    // controls cover each ControlKind and each edit flag the tests check.
    DialogTemplate t;
    t.id = IDD_CONTRACT;
    t.caption = "Contract";
    t.cx = 260;
    t.cy = 200;
    // The close box matters beyond closing: the About test expects offerAbout to succeed here and
    // fail on the plain form, which has no flags.
    t.flags = DialogFlag::CloseBox;
    // The labels come last with id -1 and name the control they label through labelFor, so each
    // label's position in the list does not tie it to its edit box.
    t.controls = {
        control(IDC_NAME, ControlKind::Edit, "", 60, 7, 190, 14, TabStop | UpperCase),
        control(IDC_CODE, ControlKind::Edit, "", 60, 25, 60, 14, TabStop | DigitsOnly),
        control(IDC_SECRET, ControlKind::Edit, "", 60, 43, 190, 14, TabStop | Password),
        control(IDC_FIXED, ControlKind::Edit, "fixed", 60, 61, 190, 14, TabStop | ReadOnly),
        control(IDC_ENABLE, ControlKind::CheckBox, "&Enable", 7, 80, 100, 10, TabStop),
        control(IDC_APPLY, ControlKind::Button, "Apply", 200, 78, 50, 14, TabStop | Disabled),
        control(IDC_CHOICE, ControlKind::ComboBox, "", 60, 97, 100, 50, TabStop, {"zero", "one", "two"}),
        control(IDC_HIDDEN, ControlKind::Static, "hidden", 7, 116, 100, 8, Hidden),
        control(IDC_STATUS, ControlKind::Static, "status", 110, 116, 140, 8, NoPrefix),
        control(IDC_ASK, ControlKind::Button, "Ask", 7, 130, 50, 14, TabStop),
        control(IDC_BROWSE, ControlKind::Button, "Browse...", 62, 130, 50, 14, TabStop),
        control(IDC_INNER, ControlKind::Button, "Inner", 117, 130, 50, 14, TabStop),
        control(IDC_THROW, ControlKind::Button, "Throw", 172, 130, 50, 14, TabStop),
        control(OK_BUTTON, ControlKind::Button, "OK", 145, 179, 50, 14, TabStop | DefaultButton),
        control(CANCEL_BUTTON, ControlKind::Button, "Cancel", 200, 179, 50, 14, TabStop),
        control(-1, ControlKind::Static, "&Name:", 7, 8, 50, 8, 0, {}, IDC_NAME),
        control(-1, ControlKind::Static, "Code:", 7, 26, 50, 8, 0, {}, IDC_CODE),
        control(-1, ControlKind::Static, "Password:", 7, 44, 50, 8, 0, {}, IDC_SECRET),
        control(-1, ControlKind::Static, "Fixed:", 7, 62, 50, 8, 0, {}, IDC_FIXED),
        control(-1, ControlKind::Static, "Choice:", 7, 98, 50, 8, 0, {}, IDC_CHOICE),
    };
    // The fixture's constructor calls registerTemplates, so this runs again before every test and
    // for every driver.
    registerDialogTemplate(t);

    DialogTemplate plain;
    plain.id = IDD_PLAIN;
    plain.caption = "Plain";
    plain.cx = 120;
    plain.cy = 40;
    plain.controls = {control(OK_BUTTON, ControlKind::Button, "OK", 10, 20, 50, 14, TabStop | DefaultButton),
                      control(CANCEL_BUTTON, ControlKind::Button, "Cancel", 65, 20, 50, 14, TabStop)};
    registerDialogTemplate(plain);
    // Copied after plain is registered, so nested keeps plain's OK and Cancel buttons and layout.
    DialogTemplate nested = plain;
    nested.id = IDD_NESTED;
    nested.caption = "Nested";
    registerDialogTemplate(nested);
}

// An .ico file of one 16x16 image, all one colour.
std::string testIcon()
{
    // Appends v in little-endian order, lowest byte first, using exactly `bytes` bytes; le(s,
    // 0x1234, 2) appends 0x34 then 0x12, and any higher bytes of v are dropped.
    auto le = [](std::string& s, unsigned v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    std::string ico;
    // Three 2-byte fields, six bytes in all.
    le(ico, 0, 2), le(ico, 1, 2), le(ico, 1, 2);
    // Equals the bytes appended after the directory: 40 written by the next two statements
    // (4+4+4+2+2 plus six 4-byte zeros), 16*16*4 = 1024 for the pixels and 16*4 = 64 trailing
    // zeros, 1128 in total.
    const unsigned imageSize = 40 + 16 * 16 * 4 + 16 * 4;
    ico += std::string("\x10\x10\0\0", 4);
    // The 22 is where the image starts: the 6 bytes before plus this 16-byte entry (4 literal
    // bytes, then 2+2+4+4).
    le(ico, 1, 2), le(ico, 32, 2), le(ico, imageSize, 4), le(ico, 22, 4);
    le(ico, 40, 4), le(ico, 16, 4), le(ico, 32, 4), le(ico, 1, 2), le(ico, 32, 2);
    for (int i = 0; i < 6; ++i) le(ico, 0, 4);
    for (int i = 0; i < 16 * 16; ++i) le(ico, 0xff2060c0, 4);
    ico += std::string(16 * 4, '\0');
    return ico;
}

// Every handler writes into public fields instead of asserting, so a test reads what happened only
// after doModal returns.
class ContractDialog : public Dialog {
public:
    explicit ContractDialog(int templateId = IDD_CONTRACT) : Dialog(templateId)
    {
        // Each report carries the box's text as read when the notification arrives, which is how
        // the tests see what the box then held.
        for (int id : {IDC_NAME, IDC_CODE, IDC_SECRET})
            onChange(id, [this, id] { events.push_back("change " + std::to_string(id) + " " + itemText(id)); });
        onClicked(IDC_ENABLE, [this] { events.push_back(std::string("click enable ") + (isChecked(IDC_ENABLE) ? "on" : "off")); });
        onSelChange(IDC_CHOICE, [this] { events.push_back("select " + std::to_string(comboSelection(IDC_CHOICE))); });
        // The second box appears only after a Yes, so answers ends with one entry or two.
        onClicked(IDC_ASK, [this] {
            answers.push_back(messageBox("Apply the settings?", "Question", MessageIcon::Question,
                                         MessageButtons::YesNoDefaultNo));
            if (answers.back() == Result::Yes) answers.push_back(messageBox("Applied.", "Done", MessageIcon::Information));
        });
        onClicked(IDC_BROWSE, [this] { chosen.push_back(openFileDialog({"Choose a program", FileFilter::Programs, "", true})); });
        onClicked(IDC_INNER, [this] { innerResult = Dialog(IDD_NESTED).doModal(); });
        // A test clicks this and then expects the dialog to keep running and handle further
        // clicks.
        onClicked(IDC_THROW, [] { throw Tovra::RuntimeException("a handler's failure"); });
    }

    bool OnInitDialog() override
    {
        // With no init set the back end chooses the focus; tests that call setFocus return false
        // from init.
        if (init) return init();
        return true;
    }
    void OnTimer(unsigned id) override
    {
        ++ticks[id];
        // Timer 2 is killed on its third tick, so ticks[2] must stay at 3 however long timer 1
        // keeps firing.
        if (id == 2 && ticks[2] == 3) killTimer(2);
    }
    void OnOK() override
    {
        events.push_back("OnOK");
        // The event is recorded first, then the base call ends the dialog; the tests expect OnOK
        // or OnCancel as the last event.
        Dialog::OnOK();
    }
    void OnCancel() override
    {
        events.push_back("OnCancel");
        Dialog::OnCancel();
    }
    // Records only and does not end the dialog, so the About test still needs Escape to finish.
    void OnAbout() override { events.push_back("OnAbout"); }

    // Dialog's own calls, for the tests' OnInitDialog.
    using Dialog::comboSelection;
    using Dialog::enableItem;
    using Dialog::endDialog;
    using Dialog::isChecked;
    using Dialog::isItemEnabled;
    using Dialog::isItemVisible;
    using Dialog::itemText;
    using Dialog::offerAbout;
    using Dialog::setChecked;
    using Dialog::setComboSelection;
    using Dialog::setFocus;
    using Dialog::setIcon;
    using Dialog::setItemText;
    using Dialog::setTimer;
    using Dialog::setWindowText;
    using Dialog::showItem;
    using Dialog::windowText;

    // Empty unless a test sets it; then OnInitDialog returns true.
    std::function<bool()> init;
    std::vector<std::string> events;
    std::vector<Result> answers;
    std::vector<std::optional<std::string>> chosen;
    // Read with operator[], so a timer that never fired counts as 0 instead of being missing.
    std::map<unsigned, int> ticks;
    Result innerResult = Result::None;
};

// A typed fixture: every test runs once for each driver type in ContractDrivers, each with a new
// driver and freshly registered templates.
template <class Driver>
class BackendContract : public ::testing::Test {
protected:
    BackendContract() { registerTemplates(); }
    Driver driver;
};

TYPED_TEST_SUITE(BackendContract, ContractDrivers);

TYPED_TEST(BackendContract, ControlsStartAsTheTemplateSaysAndKeepWhatCodeSets)
{
    ContractDialog dlg;
    std::vector<std::string> seen;
    dlg.init = [&] {
        auto yes = [](bool b) { return std::string(b ? "yes" : "no"); };
        // Taken inside OnInitDialog before anything is changed, so these are exactly what the
        // template set: Hidden, Disabled, no combo selection (-1) and the caption.
        seen = {dlg.itemText(IDC_STATUS), dlg.itemText(IDC_FIXED), yes(dlg.isItemVisible(IDC_HIDDEN)),
                yes(dlg.isItemEnabled(IDC_APPLY)), std::to_string(dlg.comboSelection(IDC_CHOICE)), dlg.windowText()};
        dlg.setWindowText("Renamed");
        // The ampersand and underscore must come back unaltered; the status label has NoPrefix.
        dlg.setItemText(IDC_STATUS, "A & B_c");
        dlg.enableItem(IDC_APPLY, true);
        dlg.showItem(IDC_HIDDEN, true);
        dlg.showItem(IDC_STATUS, false);
        dlg.setChecked(IDC_ENABLE, true);
        dlg.setComboSelection(IDC_CHOICE, 1);
        // Ids the window lacks: skipped, and read as nothing.
        dlg.setItemText(IDC_UNKNOWN, "x");
        dlg.setChecked(IDC_UNKNOWN, true);
        dlg.setComboSelection(IDC_UNKNOWN, 0);
        dlg.enableItem(IDC_UNKNOWN, true);
        return true;
    };
    std::vector<std::string> after;
    this->driver.onDialog(IDD_CONTRACT, [&] {
        after = {dlg.windowText(), dlg.itemText(IDC_STATUS), dlg.isItemEnabled(IDC_APPLY) ? "enabled" : "disabled",
                 dlg.isItemVisible(IDC_HIDDEN) ? "shown" : "hidden", dlg.isItemVisible(IDC_STATUS) ? "shown" : "hidden",
                 dlg.isChecked(IDC_ENABLE) ? "checked" : "unchecked", std::to_string(dlg.comboSelection(IDC_CHOICE)),
                 dlg.itemText(IDC_CHOICE), dlg.itemText(IDC_UNKNOWN), dlg.isItemEnabled(IDC_UNKNOWN) ? "?" : "-",
                 dlg.isChecked(IDC_UNKNOWN) ? "?" : "-", std::to_string(dlg.comboSelection(IDC_UNKNOWN))};
        // The combo has three items, indices 0 to 2; the expected -1 shows that an out-of-range
        // index clears the selection instead of keeping 1.
        dlg.setComboSelection(IDC_CHOICE, 3); // outside the list
        after.push_back(std::to_string(dlg.comboSelection(IDC_CHOICE)));
        this->driver.escape();
    });
    // Escape goes through OnCancel, which ends the dialog with Cancel.
    EXPECT_EQ(dlg.doModal(), Result::Cancel);
    EXPECT_EQ(seen, (std::vector<std::string>{"status", "fixed", "no", "no", "-1", "Contract"}));
    // A combo box's itemText is its selected item's text, "one" for index 1; the unknown id reads
    // as "", false and -1.
    EXPECT_EQ(after, (std::vector<std::string>{"Renamed", "A & B_c", "enabled", "shown", "hidden", "checked", "1", "one",
                                               "", "-", "-", "-1", "-1"}));
    // Only the edit boxes' texts set by code were reported; nothing else.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"OnCancel"}));
    EXPECT_FALSE(dlg.isRunning());
}

TYPED_TEST(BackendContract, UserActionsNotifyAndOfCodesChangesOnlyEditTextsDo)
{
    ContractDialog dlg;
    dlg.init = [&] {
        // Set twice to the same text: both calls must report, so a change event does not depend on
        // the text differing.
        dlg.setItemText(IDC_NAME, "same");
        dlg.setItemText(IDC_NAME, "same");
        dlg.setChecked(IDC_ENABLE, true);
        dlg.setComboSelection(IDC_CHOICE, 2);
        return true;
    };
    std::vector<std::string> texts;
    this->driver.onDialog(IDD_CONTRACT, [&] {
        dlg.events.push_back("--- user");
        // UpperCase turns "ab-1" into "AB-1", DigitsOnly keeps only "123" of "+1,2a3", and the
        // password box keeps its text as typed.
        this->driver.type(IDC_NAME, "ab-1");
        this->driver.type(IDC_CODE, "+1,2a3");
        this->driver.type(IDC_SECRET, "s3cret");
        // init checked the box, so this click turns it off.
        this->driver.click(IDC_ENABLE);
        this->driver.select(IDC_CHOICE, 0);
        texts = {dlg.itemText(IDC_NAME), dlg.itemText(IDC_CODE), dlg.itemText(IDC_SECRET)};
        this->driver.escape();
    });
    dlg.doModal();
    EXPECT_EQ(texts, (std::vector<std::string>{"AB-1", "123", "s3cret"}));
    // Typing may report each keystroke; what counts is that it does, and what the box then holds.
    auto user = std::find(dlg.events.begin(), dlg.events.end(), "--- user");
    ASSERT_NE(user, dlg.events.end()) << "the script never ran";
    // Everything before the marker came from init's calls: two reports for IDC_NAME and none for
    // setChecked or setComboSelection.
    const std::vector<std::string> byCode(dlg.events.begin(), user);
    EXPECT_EQ(byCode, (std::vector<std::string>{"change 10 same", "change 10 same"}));
    std::vector<std::string> lastOfEach;
    // Keeps an event only where the next one differs in its first 9 characters, so each run of
    // keystroke reports collapses to its last; "change 10 A" and "change 10 AB" share "change 10",
    // while "change 10 AB-1" and "change 11 1" do not.
    for (auto it = user + 1; it != dlg.events.end(); ++it)
        if (it + 1 == dlg.events.end() || it->substr(0, 9) != (it + 1)->substr(0, 9)) lastOfEach.push_back(*it);
    EXPECT_EQ(lastOfEach, (std::vector<std::string>{"change 10 AB-1", "change 11 123", "change 12 s3cret",
                                                    "click enable off", "select 0", "OnCancel"}));
}

struct KeyCase {
    const char* name;
    // Called through the typed driver below, so every contract driver must derive from
    // BackendDriver.
    void (BackendDriver::*action)();
    bool disableDefault;
    Result result;
    std::vector<std::string> events;
};

TYPED_TEST(BackendContract, EnterEscapeAndTheCloseBoxEndTheDialogAsItsHandlersSay)
{
    const std::vector<KeyCase> cases = {
        {"enter", &BackendDriver::enter, false, Result::OK, {"OnOK"}},
        {"escape", &BackendDriver::escape, false, Result::Cancel, {"OnCancel"}},
        {"close box", &BackendDriver::close, false, Result::Cancel, {"OnCancel"}},
        // A disabled default button swallows Enter; the script's end then cancels the dialog.
        {"enter, default disabled", &BackendDriver::enter, true, Result::Cancel, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContractDialog dlg;
        dlg.init = [&] {
            if (c.disableDefault) dlg.enableItem(OK_BUTTON, false);
            return true;
        };
        this->driver.onDialog(IDD_CONTRACT, [&] {
            // Typing first puts the focus in an edit box, so each key is tested from there rather
            // than from a button.
            this->driver.type(IDC_NAME, "x"); // Enter pressed in an edit box goes to the default button
            // Cleared so the typing's change reports are left out and only what the key caused is
            // compared.
            dlg.events.clear();
            (this->driver.*c.action)();
        });
        EXPECT_EQ(dlg.doModal(), c.result);
        EXPECT_EQ(dlg.events, c.events);
    }
}

TYPED_TEST(BackendContract, TimersFireUntilKilled)
{
    ContractDialog dlg;
    dlg.init = [&] {
        // Both timers tick every 10 ms, so timer 1 reaching 6 ticks gives timer 2 time to pass 3
        // had it not been killed.
        dlg.setTimer(1, 10);
        dlg.setTimer(2, 10);
        return true;
    };
    bool reached = false;
    this->driver.onDialog(IDD_CONTRACT, [&] {
        // runTimersUntil answers whether the condition came true; the dialog still needs Escape
        // afterwards.
        reached = this->driver.runTimersUntil([&] { return dlg.ticks[1] >= 6; });
        this->driver.escape();
    });
    dlg.doModal();
    EXPECT_TRUE(reached);
    EXPECT_EQ(dlg.ticks[2], 3);
}

TYPED_TEST(BackendContract, MessageBoxesFromAHandlerNestAndReturnTheAnswer)
{
    struct Case {
        std::vector<std::optional<Result>> answers;
        std::vector<Result> expected;
    };
    const std::vector<Case> cases = {
        {{Result::Yes, Result::OK}, {Result::Yes, Result::OK}},
        {{Result::No}, {Result::No}},
        {{std::nullopt}, {Result::No}}, // closed without an answer
        {{Result::Yes, std::nullopt}, {Result::Yes, Result::OK}},
    };
    std::size_t shown = 0;
    for (const auto& c : cases) {
        ContractDialog dlg;
        // Answers are queued per box in order; nullopt closes the box unanswered, which yields the
        // question's default No and the information box's OK.
        for (const auto& a : c.answers) this->driver.answerMessageBox(a);
        this->driver.onDialog(IDD_CONTRACT, [&] {
            this->driver.click(IDC_ASK);
            // Not Enter: the button just clicked has the focus, and Enter would click it again.
            this->driver.escape();
        });
        EXPECT_EQ(dlg.doModal(), Result::Cancel);
        EXPECT_EQ(dlg.answers, c.expected);
        shown += c.expected.size();
    }
    // The driver is shared by every case of the loop, so the list holds all boxes shown, 2+1+1+2 =
    // 6, in order; only the first two are checked in full.
    const auto boxes = this->driver.messageBoxes();
    ASSERT_EQ(boxes.size(), shown);
    EXPECT_EQ(boxes[0], (MessageBoxSeen{"Apply the settings?", "Question", MessageIcon::Question,
                                        MessageButtons::YesNoDefaultNo}));
    EXPECT_EQ(boxes[1], (MessageBoxSeen{"Applied.", "Done", MessageIcon::Information, MessageButtons::OK}));
}

TYPED_TEST(BackendContract, TheFileDialogAnswersThePathOrNothing)
{
    namespace fs = std::filesystem;
    // A random suffix keeps runs that share a temporary directory apart.
    const fs::path dir = fs::temp_directory_path() / ("ui-contract-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    const std::string program = (dir / "client").string();
    std::ofstream(program) << "#!/bin/sh\n";
    // Makes the file executable by its owner.
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    ContractDialog dlg;
    // Queued in order: the first Browse click gets the path, the second is cancelled.
    this->driver.answerFileDialog(program);
    this->driver.answerFileDialog(std::nullopt);
    this->driver.onDialog(IDD_CONTRACT, [&] {
        this->driver.click(IDC_BROWSE);
        this->driver.click(IDC_BROWSE);
        this->driver.escape();
    });
    dlg.doModal();
    // Removed before the checks, so the directory goes away whatever they find.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(dlg.chosen, (std::vector<std::optional<std::string>>{program, std::nullopt}));
}

TYPED_TEST(BackendContract, TheAboutEntryReachesOnAboutWhereTheWindowHasAMenu)
{
    // Registers the .ico bytes under the id that setIcon is given below.
    registerIcon(IDR_TEST_ICON, testIcon());
    ContractDialog dlg;
    bool offered = false;
    dlg.init = [&] {
        offered = dlg.offerAbout("&About Contract...");
        dlg.setIcon(IDR_TEST_ICON);
        return true;
    };
    int icon = 0;
    this->driver.onDialog(IDD_CONTRACT, [&] {
        // Read before About and Escape, while the window still shows the icon set in init.
        icon = this->driver.icon();
        this->driver.about();
        this->driver.escape();
    });
    dlg.doModal();
    EXPECT_TRUE(offered);
    EXPECT_EQ(icon, IDR_TEST_ICON);
    // OnAbout runs without ending the dialog; OnCancel comes from the Escape after it.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"OnAbout", "OnCancel"}));

    // Without a close box there is no window menu to put it in.
    ContractDialog plain(IDD_PLAIN);
    // offered is reused from the first dialog, so this init must overwrite it for the check below
    // to mean anything.
    plain.init = [&] {
        offered = plain.offerAbout("&About Contract...");
        return true;
    };
    this->driver.onDialog(IDD_PLAIN, [&] { this->driver.escape(); });
    EXPECT_EQ(plain.doModal(), Result::Cancel);
    EXPECT_FALSE(offered);
}

TYPED_TEST(BackendContract, DialogsNestAndHandlersFailuresStayInside)
{
    ContractDialog dlg;
    this->driver.onDialog(IDD_CONTRACT, [&] {
        // The handler's exception must not end doModal; the next click still runs.
        this->driver.click(IDC_THROW);
        this->driver.click(IDC_INNER);
        // Read after the inner doModal has returned, which happens inside the click.
        dlg.events.push_back("inner " + std::to_string(static_cast<int>(dlg.innerResult)));
        this->driver.escape();
    });
    // Scripts are matched by template id, so this one runs for the inner dialog while the outer
    // script is blocked in its click.
    this->driver.onDialog(IDD_NESTED, [&] { this->driver.enter(); });
    EXPECT_EQ(dlg.doModal(), Result::Cancel);
    // No event comes from the thrown exception, only the inner result and the final cancel.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"inner " + std::to_string(static_cast<int>(Result::OK)), "OnCancel"}));
}

TYPED_TEST(BackendContract, TheFocusGoesWhereOnInitDialogPutsIt)
{
    struct Case {
        int focusTo; // 0: OnInitDialog leaves the choice to the back end
        int expected;
    };
    // With no focus set, it lands on IDC_NAME, the form's first TabStop control.
    for (const Case c : {Case{0, IDC_NAME}, Case{IDC_CHOICE, IDC_CHOICE}, Case{IDC_SECRET, IDC_SECRET}}) {
        ContractDialog dlg;
        dlg.init = [&] {
            if (!c.focusTo) return true;
            dlg.setFocus(c.focusTo);
            // False tells the back end to keep the focus that setFocus placed.
            return false;
        };
        int focus = -1;
        // The script never ends the dialog; its end cancels it, as with the disabled default
        // button case.
        this->driver.onDialog(IDD_CONTRACT, [&] { focus = this->driver.focus(); });
        dlg.doModal();
        EXPECT_EQ(focus, c.expected);
    }
}

TYPED_TEST(BackendContract, ADialogEndedInOnInitDialogReturnsItsResultAtOnce)
{
    ContractDialog dlg;
    dlg.init = [&] {
        // Ended before the window is shown: doModal returns Yes at once, and OnOK and OnCancel
        // never run, so events stays empty.
        dlg.endDialog(Result::Yes);
        return true;
    };
    // No script: the window never comes up for one to act on.
    EXPECT_EQ(dlg.doModal(), Result::Yes);
    EXPECT_FALSE(dlg.isRunning());
    EXPECT_TRUE(dlg.events.empty());
}

TYPED_TEST(BackendContract, AnUnknownTemplateIsNotFound)
{
    // 4242 is never registered, so doModal finds no template, throws, and leaves the dialog not
    // running.
    Dialog dlg(4242);
    EXPECT_THROW(dlg.doModal(), Tovra::NotFoundException);
    EXPECT_FALSE(dlg.isRunning());
}

} // namespace
