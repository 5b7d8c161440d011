/*
 * Tests the logging channels, the name registry and the class factory. Most tests push Messages
 * through a channel into a RecordingChannel, then compare the texts or whole messages that
 * arrived. The RegistryTest fixture removes the names rec1 to rec3 and fmt from the default
 * registry after each test, so registrations never leak between tests. Console tests capture
 * std::clog or standard output. On systems other than Windows, onTerminal points standard output
 * at a pseudo-terminal so the colour channel sees a terminal and writes colour sequences.
 */
#include "RecordingChannel.h"

#include "Tovra/AsyncChannel.h"
#include "Tovra/ConsoleChannel.h"
#include "Tovra/EventChannel.h"
#include "Tovra/EventLogChannel.h"
#include "Tovra/FileChannel.h"
#include "Tovra/FormattingChannel.h"
#include "Tovra/LoggingFactory.h"
#include "Tovra/LoggingRegistry.h"
#include "Tovra/NullChannel.h"
#include "Tovra/PatternFormatter.h"
#include "Tovra/SimpleFileChannel.h"
#include "Tovra/SplitterChannel.h"
#include "Tovra/WindowsColorConsoleChannel.h"
#include "Tovra/WindowsConsoleChannel.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <thread>
#include <typeinfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

using namespace Tovra;
using TovraTest::RecordingChannel;

namespace {

// Information priority is the default, and the fixed source "Source" is what the forwarding checks
// expect to see again.
Message message(const std::string& text, Message::Priority prio = Message::PRIO_INFORMATION)
{
    return Message("Source", text, prio);
}

// Registers objects under test names and removes them again.
class RegistryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Removes both a channel and a formatter under every name, because unregistering an absent
        // name does nothing. Each test can therefore register any subset.
        for (const char* name : {"rec1", "rec2", "rec3", "fmt"}) {
            registry.unregisterChannel(name);
            registry.unregisterFormatter(name);
        }
    }
    // The default registry is used because the "channel", "channels" and "formatter" properties
    // under test look names up there.
    LoggingRegistry& registry = LoggingRegistry::defaultRegistry();
};

#ifndef _WIN32
// Runs fn with standard output on a pseudo-terminal in raw mode and returns the first
// `expected` bytes that reach the terminal (fewer when they do not arrive within five seconds).
std::string onTerminal(std::size_t expected, const std::function<void()>& fn)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the process's controlling terminal. On
    // failure the returned text simply fails the comparison.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pseudo-terminal";
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    // Raw mode stops the terminal from turning "\n" into "\r\n" or otherwise changing the bytes,
    // so they can be compared exactly.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);

    // Flushes first so that stdio output buffered before the switch goes to the old destination,
    // not to the terminal.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    fn();
    // Flushes again before restoring descriptor 1, so everything fn buffered reaches the terminal.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);

    std::string out;
    pollfd pfd{master, POLLIN, 0};
    char buf[256];
    // Reads until the expected number of bytes is in, stopping early when five seconds pass with
    // nothing to read.
    while (out.size() < expected && ::poll(&pfd, 1, 5000) == 1) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
    }
    ::close(slave);
    ::close(master);
    return out;
}
#endif

} // namespace

using FormattingChannelTest = RegistryTest;

// The formatter's output replaces only the text. "[%p] %t" with an error message "hello" gives
// "[Error] hello", while priority, source, time and the "key" parameter arrive unchanged.
TEST_F(FormattingChannelTest, FormatsACopyAndPassesItOn)
{
    RecordingChannel::Ptr pTarget = new RecordingChannel;
    FormattingChannel::Ptr pChannel = new FormattingChannel(new PatternFormatter("[%p] %t"), pTarget);
    Message msg = message("hello", Message::PRIO_ERROR);
    msg.set("key", "value");
    pChannel->log(msg);

    const auto received = pTarget->messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].getText(), "[Error] hello");
    EXPECT_EQ(received[0].getPriority(), Message::PRIO_ERROR);
    EXPECT_EQ(received[0].getSource(), "Source");
    // Equal times show the copy keeps the original timestamp instead of taking a new one.
    EXPECT_EQ(received[0].getTime(), msg.getTime());
    EXPECT_EQ(received[0].get("key"), "value");
}

TEST_F(FormattingChannelTest, WithoutFormatterOrChannel)
{
    RecordingChannel::Ptr pTarget = new RecordingChannel;
    FormattingChannel::Ptr pChannel = new FormattingChannel;
    pChannel->log(message("lost")); // no channel: nothing happens
    pChannel->setChannel(pTarget);
    pChannel->log(message("as is"));
    EXPECT_EQ(pTarget->texts(), std::vector<std::string>{"as is"});
}

// Loggers run while another thread keeps replacing channel and formatter. Each replaced
// formatter and channel is referenced only by the FormattingChannel, so a log() still using
// one that was swapped out would use freed memory; every message must arrive, formatted whole.
TEST_F(FormattingChannelTest, ChannelAndFormatterCanBeReplacedWhileLogging)
{
    // Two loggers with 2000 messages each means exactly 4000 texts must arrive, however the swaps
    // interleave.
    constexpr int LOGGERS = 2, MESSAGES = 2000, SWAPS = 1000;
    RecordingChannel::Ptr pTarget = new RecordingChannel;
    FormattingChannel::Ptr pChannel = new FormattingChannel(new PatternFormatter("a:%t"), pTarget);
    std::vector<std::thread> threads;
    for (int i = 0; i < LOGGERS; ++i)
        threads.emplace_back([&] {
            for (int m = 0; m < MESSAGES; ++m) pChannel->log(message("m"));
        });
    threads.emplace_back([&] {
        for (int s = 0; s < SWAPS; ++s) {
            pChannel->setFormatter(new PatternFormatter(s % 2 ? "a:%t" : "b:%t"));
            // Each new inner channel has no formatter and forwards to the same target, so the text
            // leaves it exactly as the outer formatter made it.
            pChannel->setChannel(new FormattingChannel(Formatter::Ptr(), pTarget));
        }
    });
    for (auto& t : threads) t.join();

    const auto texts = pTarget->texts();
    EXPECT_EQ(texts.size(), std::size_t(LOGGERS * MESSAGES));
    // Either prefix is fine, but each text must be one formatter's complete output.
    for (const auto& text : texts) ASSERT_TRUE(text == "a:m" || text == "b:m") << text;
}

TEST_F(FormattingChannelTest, PropertiesNameRegisteredObjectsOrReachTheWrappedChannel)
{
    RecordingChannel::Ptr pTarget = new RecordingChannel;
    registry.registerChannel("rec1", pTarget);
    registry.registerFormatter("fmt", new PatternFormatter("%t!"));
    FormattingChannel::Ptr pChannel = new FormattingChannel;
    // A property meant for the wrapped channel is ignored while there is none, and it is not kept
    // for later: only "rotation" reaches the target.
    pChannel->setProperty("path", "ignored without a channel");
    pChannel->setProperty("channel", "rec1");
    pChannel->setProperty("formatter", "fmt");
    pChannel->setProperty("rotation", "1024K");
    EXPECT_EQ(pTarget->properties, (std::map<std::string, std::string>{{"rotation", "1024K"}}));

    // open() and close() are passed on to the wrapped channel once each.
    pChannel->open();
    pChannel->close();
    EXPECT_EQ(pTarget->opened, 1);
    EXPECT_EQ(pTarget->closed, 1);
    pChannel->log(message("hi"));
    // The registered formatter "%t!" appends an exclamation mark.
    EXPECT_EQ(pTarget->texts(), std::vector<std::string>{"hi!"});

    // Unknown names throw NotFoundException, for channels and for formatters alike.
    EXPECT_THROW(pChannel->setProperty("channel", "rec9"), NotFoundException);
    EXPECT_THROW(pChannel->setProperty("formatter", "fmt9"), NotFoundException);
}

using SplitterChannelTest = RegistryTest;

TEST_F(SplitterChannelTest, ChannelListFromPropertyInOrder)
{
    RecordingChannel::Ptr p1 = new RecordingChannel, p2 = new RecordingChannel, p3 = new RecordingChannel;
    registry.registerChannel("rec1", p1);
    registry.registerChannel("rec2", p2);
    registry.registerChannel("rec3", p3);
    SplitterChannel::Ptr pSplitter = new SplitterChannel;
    // Entries split on ';' and ',' with spaces trimmed and empty entries skipped, so " rec1 ;
    // rec2,, " adds rec1 and rec2. "channel3" adds rec3, giving three channels.
    pSplitter->setProperty("channels", " rec1 ; rec2,, ");
    pSplitter->setProperty("channel3", "rec3");
    EXPECT_EQ(pSplitter->count(), 3);

    pSplitter->log(message("x"));
    for (auto& p : {p1, p2, p3}) EXPECT_EQ(p->texts(), std::vector<std::string>{"x"});

    // After removal p2 stays at its single "x", while p3 also gets "y".
    pSplitter->removeChannel(p2);
    pSplitter->log(message("y"));
    EXPECT_EQ(p2->texts().size(), 1u);
    EXPECT_EQ(p3->texts().size(), 2u);
}

TEST_F(SplitterChannelTest, BadPropertyNamesAndUnknownChannels)
{
    registry.registerChannel("rec1", new RecordingChannel);
    SplitterChannel::Ptr pSplitter = new SplitterChannel;
    // Property names are case-sensitive: "chan" and "Channel" are refused, while "channel",
    // "channels" and "channel3" are accepted.
    EXPECT_THROW(pSplitter->setProperty("chan", "rec1"), PropertyNotSupportedException);
    EXPECT_THROW(pSplitter->setProperty("Channel", "rec1"), PropertyNotSupportedException);
    try {
        // rec1 is added before the lookup of "nothere" fails. Nothing is rolled back, so the count
        // is 1 afterwards.
        pSplitter->setProperty("channel", "rec1, nothere");
        FAIL();
    } catch (const NotFoundException& exc) {
        EXPECT_EQ(exc.message(), "logging channel: nothere");
    }
    EXPECT_EQ(pSplitter->count(), 1); // names before the unknown one are kept
}

using LoggingRegistryTest = RegistryTest;

TEST_F(LoggingRegistryTest, RegisterReplaceLookUpAndRemove)
{
    RecordingChannel::Ptr p1 = new RecordingChannel, p2 = new RecordingChannel;
    registry.registerChannel("rec1", p1);
    // Registering a name again replaces the earlier channel, not adds another.
    registry.registerChannel("rec1", p2);
    EXPECT_EQ(registry.channelForName("rec1").get(), p2.get());
    registry.unregisterChannel("rec1");
    registry.unregisterChannel("rec1"); // absent: nothing happens

    try {
        registry.channelForName("rec1");
        FAIL();
    } catch (const NotFoundException& exc) {
        EXPECT_EQ(exc.message(), "logging channel: rec1");
    }
    try {
        registry.formatterForName("fmt");
        FAIL();
    } catch (const NotFoundException& exc) {
        EXPECT_EQ(exc.message(), "logging formatter: fmt");
    }

    // A separate registry starts empty, and clear() removes both its channels and its formatters.
    LoggingRegistry own;
    own.registerChannel("a", p1);
    own.registerFormatter("b", new PatternFormatter);
    own.clear();
    EXPECT_THROW(own.channelForName("a"), NotFoundException);
    EXPECT_THROW(own.formatterForName("b"), NotFoundException);
}

TEST(LoggingFactoryTest, DefaultFactoryCreatesEveryClass)
{
    LoggingFactory& factory = LoggingFactory::defaultFactory();
    struct Case { const char* className; const std::type_info& type; };
    // "ConsoleChannel" and "ColorConsoleChannel" create the Windows console classes. Every other
    // name creates the class of the same name.
    const Case cases[] = {
        {"AsyncChannel", typeid(AsyncChannel)},
        {"ConsoleChannel", typeid(WindowsConsoleChannel)},
        {"ColorConsoleChannel", typeid(WindowsColorConsoleChannel)},
        {"FileChannel", typeid(FileChannel)},
        {"SimpleFileChannel", typeid(SimpleFileChannel)},
        {"FormattingChannel", typeid(FormattingChannel)},
        {"SplitterChannel", typeid(SplitterChannel)},
        {"NullChannel", typeid(NullChannel)},
        {"EventChannel", typeid(EventChannel)},
        {"EventLogChannel", typeid(EventLogChannel)},
    };
    for (const auto& c : cases) {
        Channel::Ptr pChannel = factory.createChannel(c.className);
        ASSERT_TRUE(pChannel) << c.className;
        EXPECT_EQ(typeid(*pChannel), c.type) << c.className;
    }
    Formatter::Ptr pFormatter = factory.createFormatter("PatternFormatter");
    EXPECT_NE(dynamic_cast<PatternFormatter*>(pFormatter.get()), nullptr);
    // Each createChannel() call returns a new instance.
    EXPECT_NE(factory.createChannel("NullChannel").get(), factory.createChannel("NullChannel").get());
}

TEST(LoggingFactoryTest, Errors)
{
    LoggingFactory& factory = LoggingFactory::defaultFactory();
    try {
        factory.createChannel("Nope");
        FAIL();
    } catch (const NotFoundException& exc) {
        // The exception message is the class name asked for.
        EXPECT_EQ(exc.message(), "Nope");
    }
    EXPECT_THROW(factory.createFormatter("NullChannel"), NotFoundException);
    try {
        // Registering a class name that already exists throws ExistsException rather than
        // replacing the class.
        factory.registerChannelClass<NullChannel>("NullChannel");
        FAIL();
    } catch (const ExistsException& exc) {
        EXPECT_EQ(exc.message(), "NullChannel");
    }
    EXPECT_THROW(factory.registerFormatterClass<PatternFormatter>("PatternFormatter"), ExistsException);

    LoggingFactory own;
    try {
        // An empty instantiator violates an assertion whose message is "pAbstractFactory".
        own.registerChannelClass("Empty", LoggingFactory::ChannelInstantiator());
        FAIL();
    } catch (const AssertionViolationException& exc) {
        EXPECT_EQ(exc.message(), "pAbstractFactory");
    }
    EXPECT_THROW(own.registerFormatterClass("Empty", LoggingFactory::FormatterInstantiator()),
                 AssertionViolationException);
    own.registerChannelClass<RecordingChannel>("Recording");
    EXPECT_NE(dynamic_cast<RecordingChannel*>(own.createChannel("Recording").get()), nullptr);
    EXPECT_THROW(own.createChannel("NullChannel"), NotFoundException); // a new factory starts empty
}

TEST(ConsoleChannelTest, WritesLinesToStandardLogStream)
{
    std::ostringstream captured;
    // std::clog is redirected into a string stream and restored before the check, so a failing
    // expectation does not leave it redirected.
    std::streambuf* previous = std::clog.rdbuf(captured.rdbuf());
    ConsoleChannel::Ptr pChannel = new ConsoleChannel;
    pChannel->log(message("one"));
    pChannel->log(message("two"));
    std::clog.rdbuf(previous);
    EXPECT_EQ(captured.str(), "one\ntwo\n");
}

TEST(ConsoleChannelTest, PlatformChannelsWriteTextLinesToStandardOutput)
{
    // GoogleTest reads its capture file in text mode, so a Windows "\r\n" arrives as "\n".
    const std::string eol = "\n";
    testing::internal::CaptureStdout();
    {
        WindowsConsoleChannel::Ptr pPlain = new WindowsConsoleChannel;
        WindowsColorConsoleChannel::Ptr pColor = new WindowsColorConsoleChannel;
        pPlain->log(message("plain"));
        // Standard output is redirected to a capture here, so even the error-priority line arrives
        // without colour sequences.
        pColor->log(message("no colours when redirected", Message::PRIO_ERROR));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain" + eol + "no colours when redirected" + eol);
}

TEST(ConsoleChannelTest, ColorProperties)
{
    WindowsColorConsoleChannel::Ptr pChannel = new WindowsColorConsoleChannel;
    // The defaults checked: colours on, lightRed for errors, yellow for warnings, the console
    // default for information, gray for trace and debug.
    EXPECT_EQ(pChannel->getProperty("enableColors"), "true");
    EXPECT_EQ(pChannel->getProperty("errorColor"), "lightRed");
    EXPECT_EQ(pChannel->getProperty("warningColor"), "yellow");
    EXPECT_EQ(pChannel->getProperty("informationColor"), "default");
    EXPECT_EQ(pChannel->getProperty("traceColor"), "gray");

    // Colour names are matched regardless of case and read back in their canonical form.
    pChannel->setProperty("fatalColor", "LIGHTmagenta");
    EXPECT_EQ(pChannel->getProperty("fatalColor"), "lightMagenta");
    pChannel->setProperty("enableColors", "yes"); // only "true" switches colours on
    EXPECT_EQ(pChannel->getProperty("enableColors"), "false");
    try {
        pChannel->setProperty("debugColor", "pink");
        FAIL();
    } catch (const InvalidArgumentException& exc) {
        EXPECT_EQ(exc.message(), "Invalid color value: pink");
    }
    // A rejected value leaves the previous colour, gray, in place.
    EXPECT_EQ(pChannel->getProperty("debugColor"), "gray");
    EXPECT_THROW(pChannel->setProperty("color", "red"), PropertyNotSupportedException);
}

#ifndef _WIN32
TEST(ConsoleChannelTest, TerminalGetsAnsiColoursOfThePriority)
{
    // Each coloured line is its colour's code, the text, the reset "\033[0m" and "\n". Defaults
    // give lightRed 91, default 39, yellow 93 and gray 37, and the set properties give brown 33,
    // lightCyan 96 and black 30. The plain channel and the channel with colours switched off write
    // no sequences.
    const std::string expected = "\033[91merror\033[0m\n"
                                 "\033[39minformation\033[0m\n"
                                 "\033[93mwarning\033[0m\n"
                                 "\033[37mdebug\033[0m\n"
                                 "\033[33mnotice\033[0m\n"
                                 "\033[96mcritical\033[0m\n"
                                 "\033[30mfatal\033[0m\n"
                                 "plain\n"
                                 "uncoloured\n";
    // Passing the exact length lets onTerminal stop reading as soon as all the bytes are in.
    const std::string out = onTerminal(expected.size(), [] {
        WindowsColorConsoleChannel::Ptr pColor = new WindowsColorConsoleChannel;
        pColor->log(message("error", Message::PRIO_ERROR));
        pColor->log(message("information", Message::PRIO_INFORMATION));
        pColor->log(message("warning", Message::PRIO_WARNING));
        pColor->log(message("debug", Message::PRIO_DEBUG));
        pColor->setProperty("noticeColor", "brown");
        pColor->log(message("notice", Message::PRIO_NOTICE));
        pColor->setProperty("criticalColor", "lightCyan");
        pColor->log(message("critical", Message::PRIO_CRITICAL));
        pColor->setProperty("fatalColor", "black");
        pColor->log(message("fatal", Message::PRIO_FATAL));
        WindowsConsoleChannel::Ptr pPlain = new WindowsConsoleChannel;
        pPlain->log(message("plain", Message::PRIO_ERROR));
        pColor->setProperty("enableColors", "false");
        pColor->log(message("uncoloured", Message::PRIO_ERROR));
    });
    EXPECT_EQ(out, expected);
}
#endif

TEST(EventChannelTest, FiresMessageLogged)
{
    EventChannel::Ptr pChannel = new EventChannel;
    std::vector<std::string> seen;
    const void* sender = nullptr;
    // Handlers receive the sender and the message; the sender must be the channel itself.
    pChannel->messageLogged += [&](const void* s, const Message& msg) {
        sender = s;
        seen.push_back(msg.getText());
    };
    pChannel->log(message("event"));
    EXPECT_EQ(seen, std::vector<std::string>{"event"});
    EXPECT_EQ(sender, pChannel.get());
}

TEST(EventLogChannelTest, PropertiesAndDefaults)
{
    EventLogChannel::Ptr pChannel = new EventLogChannel;
    // Defaults: the name shown, an empty host and the "Application" log file. "loghost" sets the
    // same value that "host" reads back.
    EXPECT_EQ(pChannel->getProperty("name"), "FoundationTests");
    EXPECT_EQ(pChannel->getProperty("host"), "");
    EXPECT_EQ(pChannel->getProperty("logfile"), "Application");
    pChannel->setProperty("loghost", "server");
    EXPECT_EQ(pChannel->getProperty("host"), "server");
    pChannel->setProperty("name", "Quorvex");
    pChannel->setProperty("logfile", "System");
    EXPECT_EQ(pChannel->getProperty("name"), "Quorvex");
    EXPECT_EQ(pChannel->getProperty("logfile"), "System");
    EXPECT_THROW(pChannel->setProperty("facility", "user"), PropertyNotSupportedException);
}

#ifdef _WIN32
TEST(EventLogChannelTest, FirstLogRegistersTheSourceAndReports)
{
    // Creating an event source needs the right to add a subkey under this key, so the test is
    // skipped without it. Any key left from an earlier run is deleted first, so the source starts
    // unregistered.
    const wchar_t* const parent = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
    const wchar_t* const key = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\TovraEventLogTest";
    HKEY hKey;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent, 0, KEY_CREATE_SUB_KEY, &hKey) != ERROR_SUCCESS)
        GTEST_SKIP() << "no right to register an event source";
    ::RegCloseKey(hKey);
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);

    EventLogChannel::Ptr pChannel = new EventLogChannel("TovraEventLogTest");
    // Logs one message at each priority, from fatal through trace.
    for (int prio = Message::PRIO_FATAL; prio <= Message::PRIO_TRACE; ++prio)
        pChannel->log(message("event", Message::Priority(prio)));
    pChannel->close();
    pChannel->open(); // a closed channel opens again
    pChannel->close();

    // The first log() must have created the source's key.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &hKey), ERROR_SUCCESS);
    // TovraMsg.dll is not on the library search path here, so no message file is named.
    EXPECT_NE(::RegQueryValueExW(hKey, L"EventMessageFile", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // TypesSupported is absent too, so neither value was written. Deleting the key afterwards
    // leaves the registry as it was found.
    EXPECT_NE(::RegQueryValueExW(hKey, L"TypesSupported", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    ::RegCloseKey(hKey);
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
}
#endif
