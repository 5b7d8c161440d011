/*
 * Checks Application end to end: init refuses an empty argument list and a second live instance,
 * publishes the arguments into the configuration and hands unparsed arguments to main; option
 * declarations produce callbacks, bindings and the listed parse errors; run turns each kind of
 * failure into an exit code and a log line while subsystems initialise and uninitialise in order;
 * and configuration files are searched upward from a directory. TestApp records what main and the
 * callbacks see, RecordingSubsystem appends to the shared gEvents, and ConfigFileTest builds a
 * private directory tree. Because only one Application may exist at a time, each test and each
 * loop case owns exactly one TestApp, released before the next is built.
 */
#include "Tovra/ConsoleChannel.h"
#include "Tovra/FilePath.h"
#include "Tovra/Logger.h"
#include "Tovra/Process.h"
#include "Tovra/Util/Application.h"
#include "Tovra/Util/MapConfiguration.h"
#include "Tovra/Util/OptionException.h"
#include "Tovra/Util/Validator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tovra;
using namespace Tovra::Util;

namespace {

// Keeps every message it receives as "<priority>:<text>".
class CaptureChannel : public Channel {
public:
    // Each entry holds the numeric priority and the text, in the order they were logged.
    std::vector<std::string> lines;
    void log(const Message& msg) override { lines.push_back(std::to_string(msg.getPriority()) + ":" + msg.getText()); }
};

// Shared by all RecordingSubsystem instances so the order across subsystems is visible; each case
// clears it.
std::vector<std::string> gEvents;

class RecordingSubsystem : public Subsystem {
public:
    explicit RecordingSubsystem(const char* name) : _name(name) {}
    const char* name() const override { return _name; }

protected:
    void initialize(Application&) override { gEvents.push_back(std::string("init ") + _name); }
    void uninitialize() override { gEvents.push_back(std::string("uninit ") + _name); }

private:
    const char* _name;
};

// An application with the program's three grouped actions and a few test options. What main
// sees, which callbacks ran and how run behaves can be steered per test.
class TestApp : public Application {
public:
    // Selects where, if anywhere, the application fails: before the base initialize runs, or in
    // main with an Exception, a std::exception or a non-exception value.
    enum Failure { NONE, THROW_IN_INITIALIZE, THROW_EXCEPTION, THROW_STD, THROW_OTHER };

    Failure failure = NONE;
    int mainResult = 0;
    std::vector<std::string> callbacks;
    ArgVec mainArgs;
    // Separate configuration that the user option binds into, so the test can tell it apart from
    // the application's own configuration.
    AutoPtr<MapConfiguration> pPortTarget{new MapConfiguration};

    using Application::findConfigFile;
    using Application::loadConfigFiles;

    void action(const std::string& name, const std::string& value) { callbacks.push_back(name + "=" + value); }
    void stop(const std::string& name, const std::string&)
    {
        callbacks.push_back(name);
        // Arguments after this option reach main unparsed, and the check for required options is
        // skipped.
        stopOptionParsing();
    }

protected:
    void declareOptions(OptionSet& options) override
    {
        Application::declareOptions(options);
        // The shared group lets only one of these appear: both "install configure" and "install
        // install" fail as incompatible.
        for (const char* name : {"install", "uninstall", "configure"})
            options.addOption(Option(name).group("action").callback(OptionCallback<TestApp>(this, &TestApp::action)));
        // With no target given, the binding writes into the application configuration; 0 fails the
        // range check.
        options.addOption(Option("port").argument("n").binding("tunnel.port").validator(new IntValidator(1, 65535)));
        options.addOption(Option("user").argument("name").binding("user.name", pPortTarget.get()));
        options.addOption(Option("stop").callback(OptionCallback<TestApp>(this, &TestApp::stop)));
        // The fourth argument makes mode required, which is why almost every test passes a mode
        // option.
        options.addOption(Option("mode", "", "", true).argument("m"));
    }

    void initialize(Application& self) override
    {
        // Throwing before Application::initialize means no subsystem is initialised, so the run
        // test expects no events and a distinct exit code.
        if (failure == THROW_IN_INITIALIZE) throw NotFoundException("no defaults");
        Application::initialize(self);
    }

    int main(const ArgVec& args) override
    {
        mainArgs = args;
        switch (failure) {
        case THROW_EXCEPTION: throw IllegalStateException("main failed");
        case THROW_STD: throw std::runtime_error("std failure");
        case THROW_OTHER: throw 42;
        default: return mainResult;
        }
    }
};

// The option text of the platform: "/name" on Windows, "--name" elsewhere.
std::string opt(const Application& app, const std::string& text)
{
    // Example: opt(app, "mode:x") yields "--mode:x" with Unix-style options and "/mode:x"
    // otherwise.
    return (app.unixStyleOptions() ? "--" : "/") + text;
}

std::string sep(const Application& app) { return app.unixStyleOptions() ? "/" : "\\"; }

} // namespace

TEST(ApplicationTest, EmptyArgumentListIsRefused)
{
    AutoPtr<TestApp> app(new TestApp);
    try {
        // Constructing the app succeeds; the precondition is checked in init.
        app->init(Application::ArgVec{});
        FAIL() << "empty list accepted";
    } catch (const AssertionViolationException& exc) {
        EXPECT_EQ(exc.message(), "!args.empty()");
    }
}

// Until the logging subsystem runs, the startup logger writes where the root does: to the console.
TEST(ApplicationTest, StartupLoggerSharesTheRootsConsoleChannel)
{
    AutoPtr<TestApp> app(new TestApp);
    EXPECT_EQ(app->logger().name(), "ApplicationStartup");
    ASSERT_TRUE(app->logger().getChannel().cast<ConsoleChannel>());
    EXPECT_EQ(app->logger().getChannel().get(), Logger::root().getChannel().get());
}

TEST(ApplicationTest, OnlyOneInstancePerProcess)
{
    AutoPtr<TestApp> first(new TestApp);
    EXPECT_EQ(&Application::instance(), first.get());
    try {
        // The constructor itself throws, so first stays the registered instance.
        AutoPtr<TestApp> second(new TestApp);
        FAIL() << "second instance accepted";
    } catch (const AssertionViolationException& exc) {
        EXPECT_EQ(exc.message(), "_pInstance == 0");
    }
    EXPECT_EQ(&Application::instance(), first.get());
    first.reset();
    // After the only instance is released, instance() throws, and a new TestApp can register
    // again.
    EXPECT_THROW(Application::instance(), NullPointerException);
    AutoPtr<TestApp> third(new TestApp);
    EXPECT_EQ(&Application::instance(), third.get());
}

TEST(ApplicationTest, InitPublishesArgumentsAndLeavesPlainArgumentsForMain)
{
    AutoPtr<TestApp> app(new TestApp);
    const std::string link = "quorvan+wss://host.example/?app=ssh&port=22";
    // "inst" is an abbreviation that resolves to install; the link is a plain argument; the mode
    // option is consumed.
    const Application::ArgVec args{"Quorvex.exe", opt(*app, "inst"), link, opt(*app, "mode:x")};
    app->init(args);

    const LayeredConfiguration& cfg = app->config();
    // The count includes option arguments: all four entries are published.
    EXPECT_EQ(cfg.getInt("application.argc"), 4);
    EXPECT_EQ(cfg.getString("application.argv[0]"), "Quorvex.exe");
    EXPECT_EQ(cfg.getString("application.argv[2]"), link);
    EXPECT_EQ(cfg.getString("application.argv[3]"), args[3]);
    EXPECT_EQ(app->commandName(), "Quorvex.exe");
    EXPECT_EQ(app->argv(), args);
    EXPECT_EQ(app->callbacks, std::vector<std::string>{"install="});

    EXPECT_EQ(app->run(), 0);
    // Only the link survives option parsing.
    EXPECT_EQ(app->mainArgs, Application::ArgVec{link});
}

TEST(ApplicationTest, ApplicationPropertiesDescribeTheExecutable)
{
    AutoPtr<TestApp> app(new TestApp);
    app->init(Application::ArgVec{"cmd", opt(*app, "mode=a")});
    const LayeredConfiguration& cfg = app->config();
    const std::string s = sep(*app);
    const std::string base = cfg.getString("application.baseName");
    const std::string dir = cfg.getString("application.dir");
    EXPECT_EQ(base, "UtilTests");
    // The test executable is named UtilTests, with ".exe" appended only where options are not
    // Unix-style.
    EXPECT_EQ(cfg.getString("application.name"), app->unixStyleOptions() ? "UtilTests" : "UtilTests.exe");
    EXPECT_EQ(cfg.getString("application.path"), dir + cfg.getString("application.name"));
    EXPECT_EQ(dir.substr(dir.size() - 1), s);
    EXPECT_TRUE(std::filesystem::exists(FilePath::fromUTF8(cfg.getString("application.path"))));
    // Each per-application directory is a system directory plus the base name plus the platform
    // separator.
    EXPECT_EQ(cfg.getString("application.configDir"), cfg.getString("system.configHomeDir") + base + s);
    EXPECT_EQ(cfg.getString("application.cacheDir"), cfg.getString("system.tempHomeDir") + base + s);
    EXPECT_EQ(cfg.getString("application.tempDir"), cfg.getString("system.tempHomeDir") + base + s);
    EXPECT_EQ(cfg.getString("application.dataDir"), cfg.getString("system.dataHomeDir") + base + s);
}

TEST(ApplicationTest, WideArgumentsAreConvertedToUtf8)
{
    AutoPtr<TestApp> app(new TestApp);
    std::wstring command = L"q.exe", mode = app->unixStyleOptions() ? L"--mode=x" : L"/mode=x";
    std::wstring word = L"caf\u00e9 \u20ac";
    wchar_t* argv[] = {command.data(), mode.data(), word.data()};
    // A command, the required mode option, and a word with non-ASCII characters.
    app->init(3, argv);
    // é becomes the two bytes C3 A9 and € the three bytes E2 82 AC in UTF-8.
    EXPECT_EQ(app->config().getString("application.argv[2]"), "caf\xc3\xa9 \xe2\x82\xac");
}

TEST(ApplicationTest, OptionErrorsLeaveInit)
{
    struct Case {
        std::vector<std::string> options;
        std::string displayText;
    };
    // "install:x" gives an argument to an option that takes none; "install" alone lacks the
    // required mode; port=0 falls below the range.
    const Case cases[] = {
        {{"install", "configure"}, "Incompatible options: configure"},
        {{"install", "install"}, "Incompatible options: install"},
        {{"bogus"}, "Unknown option specified: bogus"},
        {{"install:x"}, "Unexpected option argument: install:x"},
        {{"install"}, "Required option not specified: mode"},
        {{"mode=a", "port=0"}, "Invalid argument specified: argument for port must be in range 1 to 65535"},
    };
    for (const Case& c : cases) {
        // A fresh app per case; the previous one is released at the end of its iteration.
        AutoPtr<TestApp> app(new TestApp);
        Application::ArgVec args{"cmd"};
        for (const std::string& o : c.options) args.push_back(opt(*app, o));
        try {
            app->init(args);
            ADD_FAILURE() << "accepted " << c.options.front();
        } catch (const OptionException& exc) {
            EXPECT_EQ(exc.displayText(), c.displayText);
        }
    }
}

TEST(ApplicationTest, BindingsStoreIntoTheirTarget)
{
    AutoPtr<TestApp> app(new TestApp);
    app->init(Application::ArgVec{"cmd", opt(*app, "port=8022"), opt(*app, "user=ann"), opt(*app, "mode=m")});
    // The port lands in the application configuration; the user name lands only in pPortTarget.
    EXPECT_EQ(app->config().getInt("tunnel.port"), 8022);
    EXPECT_EQ(app->pPortTarget->getString("user.name"), "ann");
    EXPECT_FALSE(app->config().has("user.name"));
    EXPECT_EQ(app->options().findOption("user").bindingTarget(), app->pPortTarget.get());
    // A null binding target means the option writes into the application configuration.
    EXPECT_EQ(app->options().findOption("port").bindingTarget(), nullptr);
}

TEST(ApplicationTest, StopOptionParsingLeavesTheRestAndSkipsRequiredCheck)
{
    AutoPtr<TestApp> app(new TestApp);
    // "a" comes before the stop option but is still plain and goes to main; after stop, the
    // install option is not parsed, so no install callback runs.
    app->init(Application::ArgVec{"cmd", "a", opt(*app, "stop"), opt(*app, "install"), "b"});
    EXPECT_EQ(app->callbacks, std::vector<std::string>{"stop"});
    app->run();
    EXPECT_EQ(app->mainArgs, (Application::ArgVec{"a", opt(*app, "install"), "b"}));
}

TEST(ApplicationTest, UnixStyleDoubleDashEndsOptions)
{
    AutoPtr<TestApp> app(new TestApp);
    app->setUnixStyleOptions(true);
    // "--" ends option parsing, and "/install" is a plain argument under Unix-style options.
    app->init(Application::ArgVec{"cmd", "--mode=a", "--", "--install", "/install"});
    app->run();
    EXPECT_TRUE(app->callbacks.empty());
    EXPECT_EQ(app->mainArgs, (Application::ArgVec{"--install", "/install"}));
}

TEST(ApplicationTest, RunTurnsFailuresIntoExitCodesAndLogsThem)
{
    struct Case {
        TestApp::Failure failure;
        int exitCode;
        std::string logged;
        std::vector<std::string> events;
    };
    // Subsystems initialise in the order they were added and uninitialise in reverse.
    const std::vector<std::string> full{"init A", "init B", "uninit B", "uninit A"};
    // A non-exception value is logged at priority 1 as a system exception, the other failures at
    // priority 3 with their display text; a failing initialize gets its own exit code and no
    // subsystem events.
    const Case cases[] = {
        {TestApp::NONE, 5, "", full},
        {TestApp::THROW_IN_INITIALIZE, 78, "3:Not found: no defaults", {}},
        {TestApp::THROW_EXCEPTION, 70, "3:Illegal state: main failed", full},
        {TestApp::THROW_STD, 70, "3:std failure", full},
        {TestApp::THROW_OTHER, 70, "1:system exception", full},
    };
    AutoPtr<CaptureChannel> pCapture(new CaptureChannel);
    Logger& logger = Logger::get("ApplicationTest.run");
    logger.setChannel(pCapture);
    logger.setLevel(Message::PRIO_INFORMATION);
    for (const Case& c : cases) {
        pCapture->lines.clear();
        gEvents.clear();
        AutoPtr<TestApp> app(new TestApp);
        app->addSubsystem(new RecordingSubsystem("A"));
        app->addSubsystem(new RecordingSubsystem("B"));
        app->init(Application::ArgVec{"cmd", opt(*app, "mode=a")});
        // Set after init, so run uses the capturing logger and not the startup logger.
        app->config().setString("application.logger", "ApplicationTest.run");
        app->setLogger(logger);
        app->failure = c.failure;
        app->mainResult = 5;
        EXPECT_EQ(app->run(), c.exitCode) << c.logged;
        EXPECT_EQ(pCapture->lines, c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
        EXPECT_EQ(gEvents, c.events) << c.logged;
        // run uninitialises the application in every case, including after a failure.
        EXPECT_FALSE(app->initialized());
    }
}

namespace {

// A fresh directory tree root/a/b/c per test, unique per process so parallel runs don't meet.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        // Process id plus a per-process counter keeps tree names distinct across tests and
        // parallel runs.
        _root = std::filesystem::temp_directory_path() /
                ("ApplicationTest-" + std::to_string(Process::id()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(_root / "a" / "b" / "c");
        app.reset(new TestApp);
        // init runs here because mode is required and the tests need application.baseName.
        app->init(Application::ArgVec{"cmd", opt(*app, "mode=a")});
        base = app->config().getString("application.baseName");
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(_root, ec);
    }
    // The directory in the platform's form, ending in its separator.
    std::string dir(const std::string& rel) const
    {
        const std::filesystem::path p = rel.empty() ? _root : _root / FilePath::fromUTF8(rel);
        // Normalised and ending in the separator, the string has the same form as
        // application.configDir, so the two compare equal.
        return FilePath::toUTF8(p.lexically_normal()) + sep(*app);
    }
    void write(const std::string& rel, const std::string& text) const
    {
        // Binary mode writes the text without newline translation.
        std::ofstream(_root / FilePath::fromUTF8(rel), std::ios::binary) << text;
    }

    AutoPtr<TestApp> app;
    std::string base;

private:
    std::filesystem::path _root;
};

} // namespace

TEST_F(ConfigFileTest, FilesAreFoundInTheNearestDirectoryAbove)
{
    write("a/" + base + ".properties", "test.source = properties\ntest.shared = properties\n");
    write(base + ".ini", "[test]\nini = yes\nshared = ini\n");
    write("a/b/c/other.properties", "test.other = 1\n");

    // Searching upward from a/b/c finds the properties file in a and the INI file at the root;
    // other.properties does not match the base name and is ignored.
    EXPECT_EQ(app->loadConfigFiles(Application::PRIO_DEFAULT, dir("a/b/c")), 2);
    const LayeredConfiguration& cfg = app->config();
    EXPECT_EQ(cfg.getString("test.source"), "properties");
    EXPECT_EQ(cfg.getString("test.ini"), "yes");
    // At equal priority the layer added later (the INI file) is consulted first.
    EXPECT_EQ(cfg.getString("test.shared"), "ini");
    EXPECT_FALSE(cfg.has("test.other"));
    // application.configDir becomes the tree's root, the directory where the INI file was found.
    EXPECT_EQ(cfg.getString("application.configDir"), dir(""));
}

TEST_F(ConfigFileTest, NothingFoundChangesNothing)
{
    const std::string configDir = app->config().getString("application.configDir");
    // With no matching file, the count is 0 and application.configDir keeps its earlier value.
    EXPECT_EQ(app->loadConfigFiles(Application::PRIO_DEFAULT, dir("a/b")), 0);
    EXPECT_EQ(app->config().getString("application.configDir"), configDir);

    std::string path;
    EXPECT_FALSE(app->findConfigFile("missing.properties", dir("a/b"), path));
    write("a/b/x.properties", "");
    // The name is looked up in the given directory, and path receives the full path.
    EXPECT_TRUE(app->findConfigFile("x.properties", dir("a/b"), path));
    EXPECT_EQ(path, dir("a/b") + "x.properties");
    // An absolute name is taken as it is, whether it exists or not.
    const std::string absolute = dir("a") + "elsewhere.properties";
    EXPECT_TRUE(app->findConfigFile(absolute, dir("a/b"), path));
    EXPECT_EQ(path, absolute);
}

#ifndef _WIN32
TEST_F(ConfigFileTest, PlacesOthersMayWriteAreNotSearched)
{
    // A directory others may write to holds files anyone could have planted: the search ends
    // there, and what lies above it is not searched either.
    write("a/b/c/" + base + ".properties", "test.planted = yes\n");
    write(base + ".properties", "test.above = yes\n");
    // World-writable directory: the search stops here and loads nothing, not even the file above.
    std::filesystem::permissions(std::filesystem::path(dir("a/b/c")), std::filesystem::perms(0777));
    EXPECT_EQ(app->loadConfigFiles(Application::PRIO_DEFAULT, dir("a/b/c")), 0);
    EXPECT_FALSE(app->config().has("test.planted"));
    EXPECT_FALSE(app->config().has("test.above"));

    // A file others may change is not taken either; the search goes on above it.
    std::filesystem::permissions(std::filesystem::path(dir("a/b/c")), std::filesystem::perms(0755));
    // The directory is restored, but the file is writable by others, so it is passed over and only
    // the root's file counts.
    std::filesystem::permissions(std::filesystem::path(dir("a/b/c") + base + ".properties"), std::filesystem::perms(0666));
    EXPECT_EQ(app->loadConfigFiles(Application::PRIO_DEFAULT, dir("a/b/c")), 1);
    EXPECT_FALSE(app->config().has("test.planted"));
    EXPECT_EQ(app->config().getString("test.above"), "yes");
}
#endif
