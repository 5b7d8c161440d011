/*
 * Runs real Dialog subclasses against a fresh ScriptedBackend that SetUp installs and TearDown
 * removes. Each test registers a script for a template id and then calls doModal, which runs that
 * script once the window is up. Assertions inside a script check the window as the back end holds
 * it. Assertions after doModal check what TestDialog's handlers recorded: edit changes, message
 * box answers, timer ids, cancels and About calls. Script files go through loadScript into the
 * same dialog scripts and answer queue, and their printed lines are captured in a string stream.
 * The last test checks parseMnemonic alone, without a back end.
 */
#include "ScopedEnvironment.h"
#include "Tovra/Exception.h"
#include "Tovra/UI/Dialog.h"
#include "Tovra/UI/ScriptedBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace Tovra::UI;

namespace {

constexpr int IDD_TEST = 9001;
constexpr int IDD_INNER = 9002;
// These ids only need to be distinct within IDD_TEST. Script-file text names them by number, so
// "set 10" types into IDC_NAME and "click 13" presses IDC_APPLY.
constexpr int IDC_NAME = 10, IDC_CODE = 11, IDC_ENABLE = 12, IDC_APPLY = 13, IDC_LABEL = 14, IDC_CHOICE = 15,
              IDC_SECRET = 16, IDC_INNER = 17;

// SetUp calls this before every test, so both templates are registered whichever test runs first.
void registerTestTemplates()
{
    DialogTemplate t;
    t.id = IDD_TEST;
    t.caption = "Test";
    t.flags = DialogFlag::CloseBox;
    // The name, code and secret edits each carry one filter (UpperCase, DigitsOnly, Password).
    // Apply starts Disabled, so a test has to tick Enable before clicking it. OK is the
    // DefaultButton that enter() reaches. The static with id -1 gives the window a control without
    // an id.
    t.controls = {
        {IDC_NAME, ControlKind::Edit, "", 0, 0, 10, 10, ControlFlag::TabStop | ControlFlag::UpperCase, {}},
        {IDC_CODE, ControlKind::Edit, "", 0, 0, 10, 10, ControlFlag::TabStop | ControlFlag::DigitsOnly, {}},
        {IDC_SECRET, ControlKind::Edit, "", 0, 0, 10, 10, ControlFlag::TabStop | ControlFlag::Password, {}},
        {IDC_ENABLE, ControlKind::CheckBox, "Enable", 0, 0, 10, 10, ControlFlag::TabStop, {}},
        {IDC_APPLY, ControlKind::Button, "Apply", 0, 0, 10, 10, ControlFlag::TabStop | ControlFlag::Disabled, {}},
        {IDC_CHOICE, ControlKind::ComboBox, "", 0, 0, 10, 10, ControlFlag::TabStop, {"zero", "one", "two"}},
        {IDC_INNER, ControlKind::Button, "Inner", 0, 0, 10, 10, ControlFlag::TabStop, {}},
        {OK_BUTTON, ControlKind::Button, "OK", 0, 0, 10, 10, ControlFlag::TabStop | ControlFlag::DefaultButton, {}},
        {IDC_LABEL, ControlKind::Static, "label", 0, 0, 10, 10, 0, {}},
        {-1, ControlKind::Static, "unnamed", 0, 0, 10, 10, 0, {}},
    };
    registerDialogTemplate(t);
    DialogTemplate inner;
    inner.id = IDD_INNER;
    inner.caption = "Inner";
    // The inner dialog holds only a default OK button, so enter() ends it with Result::OK.
    inner.controls = {{OK_BUTTON, ControlKind::Button, "OK", 0, 0, 10, 10, ControlFlag::TabStop | ControlFlag::DefaultButton, {}}};
    registerDialogTemplate(inner);
}

// TestDialog's Inner button opens this to run one modal loop inside another.
class InnerDialog : public Dialog {
public:
    InnerDialog() : Dialog(IDD_INNER) {}
};

// Records what reaches it; its handlers do what the program's dialogs do: read and set controls,
// show message boxes, open another dialog.
class TestDialog : public Dialog {
public:
    // The handlers are registered before doModal and run inside the back end's dispatch of each
    // scripted action. A script can therefore read their effects right after the call that
    // triggered them.
    TestDialog() : Dialog(IDD_TEST)
    {
        // Records the text on every change notice, including the one from OnInitDialog's own
        // setItemText.
        onChange(IDC_NAME, [this] { changes.push_back(itemText(IDC_NAME)); });
        // Reads the check state from inside the click handler, which shows that the toggle happens
        // before the notice is sent.
        onClicked(IDC_ENABLE, [this] {
            checkedInHandler = isChecked(IDC_ENABLE);
            enableItem(IDC_APPLY, checkedInHandler);
        });
        onClicked(IDC_APPLY, [this] {
            // A Yes answer leads to a second, OK-only box, so answers grows by {Yes, OK} on Yes
            // and by {No} on No.
            answers.push_back(messageBox("Apply?", "Question", MessageIcon::Question, MessageButtons::YesNo));
            if (answers.back() == Result::Yes) answers.push_back(messageBox("Applied", "Done", MessageIcon::Information));
        });
        // Selecting index 2 makes the label read "choice 2".
        onSelChange(IDC_CHOICE, [this] { setItemText(IDC_LABEL, "choice " + std::to_string(comboSelection(IDC_CHOICE))); });
        onClicked(IDC_INNER, [this] { innerResult = InnerDialog().doModal(); });
    }

    // The "init" text counts as a change. Two timers start here, with ids 1 and 2. The tests
    // expect one tick to fire each live timer once, so after two ticks ticks is {1, 2, 1, 2},
    // whatever the periods.
    bool OnInitDialog() override
    {
        setItemText(IDC_NAME, "init");
        setTimer(1, 500);
        setTimer(2, 100);
        return true;
    }
    // Trace over two ticks: the third call (timer 1 of the second tick) sets the label to "three".
    // The fourth call (timer 2, size 4) kills timer 2, so only timer 1 is left afterwards.
    void OnTimer(unsigned id) override
    {
        ticks.push_back(id);
        if (id == 2 && ticks.size() >= 4) killTimer(2);
        if (ticks.size() == 3) setItemText(IDC_LABEL, "three");
    }
    // Escape and the Close command both arrive here. The base call ends the dialog with
    // Result::Cancel.
    void OnCancel() override
    {
        ++cancels;
        Dialog::OnCancel();
    }
    void OnAbout() override { ++abouts; }

    std::vector<std::string> changes;
    std::vector<Result> answers;
    std::vector<unsigned> ticks;
    bool checkedInHandler = false;
    int cancels = 0;
    int abouts = 0;
    // Stays None until the Inner button has run InnerDialog once.
    Result innerResult = Result::None;
};

class ScriptedBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestTemplates();
        auto b = std::make_unique<ScriptedBackend>();
        // Non-owning pointer: setBackend owns the back end, and the pointer stays valid until
        // TearDown installs nullptr.
        scripted = b.get();
        setBackend(std::move(b));
    }
    void TearDown() override { setBackend(nullptr); }

    ScriptedBackend* scripted = nullptr;
};

// The filters apply only to typed text. "abc-1" becomes "ABC-1" and "+1,2a3" keeps its digits as
// "123", while the program's own "init" is stored unchanged.
TEST_F(ScriptedBackendTest, EditChangesSendEnChangeAndFiltersApplyToTypingOnly)
{
    TestDialog dlg;
    scripted->onDialog(IDD_TEST, [](ScriptedDialog& d) {
        d.type(IDC_NAME, "abc-1");
        d.type(IDC_CODE, "+1,2a3");
        EXPECT_EQ(d.text(IDC_NAME), "ABC-1");
        EXPECT_EQ(d.text(IDC_CODE), "123");
        d.click(OK_BUTTON);
    });
    EXPECT_EQ(dlg.doModal(), Result::OK);
    // The program's own set in OnInitDialog notifies too, as a real edit control does.
    EXPECT_EQ(dlg.changes, (std::vector<std::string>{"init", "ABC-1"}));
    EXPECT_FALSE(dlg.isRunning());
}

TEST_F(ScriptedBackendTest, CheckBoxToggleIsVisibleToItsHandlerAndUnknownIdsAreSkipped)
{
    TestDialog dlg;
    // dlg is captured by reference so the script can read handler state as soon as each click
    // returns.
    scripted->onDialog(IDD_TEST, [&](ScriptedDialog& d) {
        EXPECT_FALSE(d.enabled(IDC_APPLY));
        d.click(IDC_ENABLE);
        EXPECT_TRUE(dlg.checkedInHandler);
        EXPECT_TRUE(d.enabled(IDC_APPLY));
        d.click(IDC_ENABLE);
        EXPECT_FALSE(dlg.checkedInHandler);
        EXPECT_FALSE(d.checked(IDC_ENABLE));

        // The program's calls on ids the window lacks do nothing and read as empty.
        Dialog& base = d.dialog();
        backend().setControlText(base, 4242, "x");
        backend().enableControl(base, 4242, true);
        EXPECT_EQ(backend().controlText(base, 4242), "");
        EXPECT_FALSE(backend().isControlEnabled(base, 4242));
        EXPECT_EQ(backend().comboSelection(base, 4242), -1);
        EXPECT_EQ(backend().controlText(base, -1), "");
        EXPECT_FALSE(d.exists(4242));
        // Escape goes through OnCancel, which is why cancels reads 1 afterwards.
        d.escape();
    });
    EXPECT_EQ(dlg.doModal(), Result::Cancel);
    EXPECT_EQ(dlg.cancels, 1);
    // The calls on unknown ids raised nothing inside handlers, so no handler error was recorded.
    EXPECT_TRUE(scripted->handlerErrors().empty());
}

TEST_F(ScriptedBackendTest, ComboSelectionAndWindowCommands)
{
    TestDialog dlg;
    scripted->onDialog(IDD_TEST, [&](ScriptedDialog& d) {
        EXPECT_EQ(d.items(IDC_CHOICE), (std::vector<std::string>{"zero", "one", "two"}));
        EXPECT_EQ(d.selection(IDC_CHOICE), -1);
        d.select(IDC_CHOICE, 2);
        EXPECT_EQ(d.text(IDC_LABEL), "choice 2");
        // Only indexes 0 to 2 exist in a three-item combo, so 3 is rejected.
        EXPECT_THROW(d.select(IDC_CHOICE, 3), Tovra::InvalidArgumentException);
        // About needs the entry offered first; Close reaches OnCancel.
        EXPECT_THROW(d.command(WindowCommand::About), Tovra::IllegalStateException);
        // aboutEntry keeps the '&' marker exactly as it was offered.
        EXPECT_TRUE(backend().offerAbout(d.dialog(), "&About"));
        EXPECT_EQ(d.aboutEntry(), "&About");
        d.command(WindowCommand::About);
        EXPECT_EQ(dlg.abouts, 1);
        EXPECT_EQ(dlg.cancels, 0);
        d.command(WindowCommand::Close);
        EXPECT_EQ(dlg.cancels, 1);
    });
    EXPECT_EQ(dlg.doModal(), Result::Cancel);
}

// enter() does nothing while the default button is disabled. Once the dialog has ended, any
// further action is refused with IllegalStateException.
TEST_F(ScriptedBackendTest, EnterGoesToTheDefaultButtonOnlyWhileItIsEnabled)
{
    TestDialog dlg;
    scripted->onDialog(IDD_TEST, [&](ScriptedDialog& d) {
        backend().enableControl(d.dialog(), OK_BUTTON, false);
        d.enter();
        EXPECT_FALSE(d.ended());
        backend().enableControl(d.dialog(), OK_BUTTON, true);
        d.enter();
        EXPECT_TRUE(d.ended());
        EXPECT_THROW(d.click(OK_BUTTON), Tovra::IllegalStateException);
    });
    EXPECT_EQ(dlg.doModal(), Result::OK);
}

// A script mistake leaves doModal as the mistake's own exception type, and the dialog is left no
// longer running.
TEST_F(ScriptedBackendTest, ScriptMistakesLeaveTheDialogAsTheirOwnException)
{
    struct Case {
        const char* what;
        std::function<void(ScriptedDialog&)> act;
    };
    const Case cases[] = {
        {"disabled button", [](ScriptedDialog& d) { d.click(IDC_APPLY); }},
        {"static is not typed in", [](ScriptedDialog& d) { d.type(IDC_LABEL, "x"); }},
        {"edit is not clicked", [](ScriptedDialog& d) { d.click(IDC_NAME); }},
    };
    for (const auto& c : cases) {
        TestDialog dlg;
        // Each loop pass registers one script, which the doModal right after it uses.
        scripted->onDialog(IDD_TEST, c.act);
        EXPECT_THROW(dlg.doModal(), Tovra::IllegalStateException) << c.what;
        EXPECT_FALSE(dlg.isRunning()) << c.what;
    }
    TestDialog dlg;
    // Unlike program calls on unknown ids, which are skipped, a script that clicks an unknown id
    // fails with NotFoundException.
    scripted->onDialog(IDD_TEST, [](ScriptedDialog& d) { d.click(4242); });
    EXPECT_THROW(dlg.doModal(), Tovra::NotFoundException);
}

TEST_F(ScriptedBackendTest, TimersFireUntilKilledAndWaitsEndAtTheirDeadline)
{
    TestDialog dlg;
    scripted->onDialog(IDD_TEST, [&](ScriptedDialog& d) {
        EXPECT_EQ(d.timers(), (std::vector<unsigned>{1, 2}));
        d.tick();
        d.tick();
        EXPECT_EQ(dlg.ticks, (std::vector<unsigned>{1, 2, 1, 2}));
        EXPECT_EQ(d.timers(), (std::vector<unsigned>{1}));
        // The label already reads "three", so this returns without ticking.
        d.tickUntil(IDC_LABEL, "three", std::chrono::seconds(5)); // already there
        auto start = std::chrono::steady_clock::now();
        // A text that never appears ends in TimeoutException at the 100 ms deadline. The 5 s bound
        // checks that the wait stops near that deadline.
        EXPECT_THROW(d.tickUntil(IDC_LABEL, "never", std::chrono::milliseconds(100)), Tovra::TimeoutException);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        d.escape();
    });
    dlg.doModal();
}

TEST_F(ScriptedBackendTest, WaitTicksUntilTheTextAppears)
{
    TestDialog dlg;
    scripted->onDialog(IDD_TEST, [&](ScriptedDialog& d) {
        // The label turns to "three" partway through the second tick, but the text is only checked
        // once a tick has finished.
        d.tickUntil(IDC_LABEL, "three", std::chrono::seconds(5));
        EXPECT_EQ(dlg.ticks.size(), 4u); // the third call came from the second tick's first timer
        d.escape();
    });
    dlg.doModal();
}

// The answer queue holds a single Yes. The first Apply takes it and then gets OK for the follow-up
// box. The second Apply finds the queue empty and gets No, which gives answers {Yes, OK, No}.
TEST_F(ScriptedBackendTest, NestedMessageBoxesAndDialogsAreAnsweredAndRecorded)
{
    TestDialog dlg;
    scripted->answerMessageBox(Result::Yes);
    // Scripts are kept per template id, so registering the inner one first does not affect the
    // outer one.
    scripted->onDialog(IDD_INNER, [](ScriptedDialog& d) { d.enter(); });
    scripted->onDialog(IDD_TEST, [&](ScriptedDialog& d) {
        d.click(IDC_ENABLE);
        d.click(IDC_APPLY); // Yes, then the second box
        d.click(IDC_APPLY); // the queue is empty: a Yes/No box answers No
        d.click(IDC_INNER);
        EXPECT_EQ(dlg.innerResult, Result::OK);
        d.click(IDC_INNER); // no script left: cancelled at once
        EXPECT_EQ(dlg.innerResult, Result::Cancel);
        d.enter();
    });
    EXPECT_EQ(dlg.doModal(), Result::OK);
    EXPECT_EQ(dlg.answers, (std::vector<Result>{Result::Yes, Result::OK, Result::No}));
    const auto& boxes = scripted->messageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    // Each recorded box keeps the Dialog that showed it and that dialog's template id.
    EXPECT_EQ(boxes[0].owner, &dlg);
    EXPECT_EQ(boxes[0].ownerTemplateId, IDD_TEST);
    EXPECT_EQ(boxes[0].text, "Apply?");
    EXPECT_EQ(boxes[0].caption, "Question");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Question);
    EXPECT_EQ(boxes[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(boxes[1].caption, "Done");
    EXPECT_EQ(boxes[1].buttons, MessageButtons::OK);
}

// The DataException stops at the handler: the dialog keeps running, enter() ends it with OK, and
// the error is stored as its display text.
TEST_F(ScriptedBackendTest, HandlerExceptionsStopAtTheDialogBoundary)
{
    class Throwing : public Dialog {
    public:
        Throwing() : Dialog(IDD_TEST)
        {
            onClicked(IDC_INNER, [] { throw Tovra::DataException("bad"); });
        }
    } dlg;
    scripted->onDialog(IDD_TEST, [](ScriptedDialog& d) {
        d.click(IDC_INNER);
        d.enter();
    });
    EXPECT_EQ(dlg.doModal(), Result::OK);
    EXPECT_EQ(scripted->handlerErrors(), (std::vector<std::string>{"Data error: bad"}));
}

TEST_F(ScriptedBackendTest, UnknownTemplateAndMissingBackend)
{
    class Missing : public Dialog {
    public:
        Missing() : Dialog(4711) {}
    } dlg;
    // Template 4711 was never registered, so doModal fails with NotFoundException.
    EXPECT_THROW(dlg.doModal(), Tovra::NotFoundException);
    // With no back end installed, doModal fails with IllegalStateException instead. TearDown's
    // setBackend(nullptr) then runs a second time.
    setBackend(nullptr);
    EXPECT_THROW(dlg.doModal(), Tovra::IllegalStateException);
}

TEST_F(ScriptedBackendTest, ScriptFileDrivesDialogsAndPrintsWhatHappens)
{
    std::ostringstream out;
    scripted->setOutput(&out);
    // Sets the variable for this scope only. The test then checks that its value never shows up in
    // the printed output.
    TovraTest::ScopedEnvironment secret("SCRIPTED_BACKEND_TEST_SECRET", "s3cr3t value");
    // The lines end in CRLF, and a comment and a blank line are mixed in. In the first script,
    // "set" types the rest of its line, "setenv" types the variable's value into the password
    // edit, and "answer yes" is queued before the click that opens the box. "wait 5 14 three"
    // ticks until the label reads three. The second script only closes its dialog.
    std::istringstream script(
        "# a comment\r\n"
        "dialog 9001\r\n"
        "set 10 two words\r\n"
        "setenv 16 SCRIPTED_BACKEND_TEST_SECRET\r\n"
        "print 16\r\n"
        "click 12\r\n"
        "answer yes\r\n"
        "click 13\r\n"
        "select 15 1\r\n"
        "wait 5 14 three\r\n"
        "tick 2\r\n"
        "print 10\r\n"
        "enter\r\n"
        "\r\n"
        "dialog 9001\r\n"
        "close\r\n");
    scripted->loadScript(script, "test.script");

    TestDialog first;
    EXPECT_EQ(first.doModal(), Result::OK);
    EXPECT_EQ(first.changes.back(), "TWO WORDS");
    EXPECT_EQ(first.answers, (std::vector<Result>{Result::Yes, Result::OK}));
    EXPECT_EQ(first.ticks.size(), 6u); // two ticks of both timers, then two of the one left
    TestDialog second;
    EXPECT_EQ(second.doModal(), Result::Cancel);
    EXPECT_EQ(second.cancels, 1);

    const std::string printed = out.str();
    EXPECT_NE(printed.find("message box \"Question\" (question): Apply? -> Yes"), std::string::npos) << printed;
    // Label changes are printed as the window caption in brackets, then the control id and the
    // text.
    EXPECT_NE(printed.find("[Test] 14: choice 1"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[Test] 14: three"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[Test] 10 = TWO WORDS"), std::string::npos) << printed;
    // "print" of a Password edit shows asterisks, not the value.
    EXPECT_NE(printed.find("[Test] 16 = ********"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("s3cr3t"), std::string::npos) << printed;
    // Read once and gone: a client program started later must not inherit the secret.
    EXPECT_EQ(std::getenv("SCRIPTED_BACKEND_TEST_SECRET"), nullptr);
}

// Answers listed before the first "dialog" line go to boxes shown without an owner before any
// dialog has run. The dialog script still runs for the dialog that opens afterwards.
TEST_F(ScriptedBackendTest, AnswersBeforeTheFirstDialogAnswerBoxesShownBeforeIt)
{
    std::istringstream script("answer yes\nanswer no\ndialog 9001\nenter\n");
    scripted->loadScript(script, "t.script");
    EXPECT_EQ(scripted->messageBox(nullptr, "Sign in?", "Q", MessageIcon::Question, MessageButtons::YesNoDefaultNo),
              Result::Yes);
    EXPECT_EQ(scripted->messageBox(nullptr, "Really?", "Q", MessageIcon::Question, MessageButtons::YesNo), Result::No);
    // Unanswered, a question whose default is No gets No.
    EXPECT_EQ(scripted->messageBox(nullptr, "Again?", "Q", MessageIcon::Question, MessageButtons::YesNoDefaultNo),
              Result::No);
    TestDialog dlg;
    EXPECT_EQ(dlg.doModal(), Result::OK);
}

TEST_F(ScriptedBackendTest, ScriptFileErrorsNameTheLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"set 10 x\n", "t.script:1"},
        {"dialog 9001\nbogus 1\n", "t.script:2"},
        {"dialog 9001\nclick ten\n", "t.script:2"},
        {"dialog 9001\nanswer maybe\n", "t.script:2"},
        {"dialog 9001\nenter now\n", "t.script:2"},
    };
    for (const auto& [text, where] : cases) {
        std::istringstream in(text);
        try {
            scripted->loadScript(in, "t.script");
            // Reached only when loadScript accepts a bad script.
            ADD_FAILURE() << text;
        } catch (const Tovra::SyntaxException& e) {
            EXPECT_NE(e.message().find(where), std::string::npos) << e.message();
        }
    }
    EXPECT_THROW(scripted->loadScriptFile("no-such-dir/none.script"), Tovra::OpenFileException);

    // An unset variable passes parsing and fails only when the script runs, as NotFoundException
    // from doModal.
    std::istringstream unset("dialog 9001\nsetenv 10 SCRIPTED_BACKEND_TEST_UNSET\n");
    scripted->loadScript(unset, "t.script");
    TestDialog dlg;
    EXPECT_THROW(dlg.doModal(), Tovra::NotFoundException);
}

} // namespace

// A single '&' marks the next character, and index is that character's position in the stripped
// text. "Save &as" gives 5, "&&" stands for a literal '&', so "&&&Both" gives "&Both" with index
// 1. Only the first mark counts ("f" at 9), and a trailing '&' is dropped with index -1.
TEST(MnemonicTextTest, OneRuleForEveryBackEnd)
{
    struct Case {
        const char* marked;
        const char* text;
        int index;
    };
    const Case cases[] = {
        {"&About Quorvan Helper...", "About Quorvan Helper...", 0},
        {"Save &as", "Save as", 5},
        {"Fish && Chips", "Fish & Chips", -1},
        {"&&&Both", "&Both", 1},
        {"Only the &first &mark", "Only the first mark", 9},
        {"Trailing &", "Trailing ", -1},
        {"", "", -1},
    };
    for (const Case& c : cases) {
        const MnemonicText parsed = parseMnemonic(c.marked);
        EXPECT_EQ(parsed.text, c.text) << c.marked;
        EXPECT_EQ(parsed.index, c.index) << c.marked;
    }
}
