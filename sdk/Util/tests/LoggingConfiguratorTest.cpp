/*
 * Tests the configurator that turns "logging.formatters", "logging.channels" and "logging.loggers"
 * entries into objects in the default logging registry and logger hierarchy. A test channel class
 * is registered once with the default factory and records each message text and one property.
 * Helpers build a map configuration, run a fresh configurator on it and find a recorded channel
 * again by name, looking through a formatting wrapper. All tests share the process-wide registry
 * and loggers, so each uses its own channel and logger names. The last test checks that an
 * application's logging subsystem applies the configuration before main.
 */
#include "Tovra/FormattingChannel.h"
#include "Tovra/Logger.h"
#include "Tovra/LoggingFactory.h"
#include "Tovra/LoggingRegistry.h"
#include "Tovra/Util/Application.h"
#include "Tovra/Util/LoggingConfigurator.h"
#include "Tovra/Util/MapConfiguration.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Tovra;
using namespace Tovra::Util;

namespace {

// Keeps the texts it receives; "tag" is its one property.
class CaptureChannel : public Channel {
public:
    // Holds the text of every message written through this channel, in arrival order.
    std::vector<std::string> lines;
    std::string tag;

    void log(const Message& msg) override { lines.push_back(msg.getText()); }
    // Accepts only "tag". Any other name goes to the base class, which the error test expects to
    // throw PropertyNotSupportedException.
    void setProperty(const std::string& name, const std::string& value) override
    {
        if (name == "tag") tag = value;
        else Channel::setProperty(name, value);
    }
};

using Entries = std::vector<std::pair<std::string, std::string>>;

// Makes the class "CaptureChannel" known to the default factory (once per process).
void registerCaptureClass()
{
    // The function-local static is initialised by the lambda on the first call only, so repeated
    // calls from later tests do not register the class again.
    static const bool registered = [] {
        LoggingFactory::defaultFactory().registerChannelClass<CaptureChannel>("CaptureChannel");
        return true;
    }();
    (void)registered;
}

AbstractConfiguration::Ptr makeConfig(const Entries& entries)
{
    registerCaptureClass();
    // Each entry is stored as given. "${...}" references stay in the values until they are read.
    AutoPtr<MapConfiguration> pConfig(new MapConfiguration);
    for (const auto& [key, value] : entries) pConfig->setString(key, value);
    return pConfig;
}

// The capture channel registered under the name, looking through a formatting channel.
CaptureChannel& captured(const std::string& name)
{
    Channel::Ptr pChannel = LoggingRegistry::defaultRegistry().channelForName(name);
    // A channel given a pattern or a formatter is registered as a FormattingChannel around the
    // capture channel, so the wrapper is removed first.
    if (auto pFormatting = pChannel.cast<FormattingChannel>()) pChannel = pFormatting->getChannel();
    CaptureChannel* pCapture = dynamic_cast<CaptureChannel*>(pChannel.get());
    // A channel of any other class ends the test with NotFoundException instead of a bad
    // reference.
    if (!pCapture) throw NotFoundException("capture channel", name);
    return *pCapture;
}

void configure(const Entries& entries)
{
    // The configurator is a local, but the objects it builds stay in the default registry and
    // remain reachable through captured().
    LoggingConfigurator configurator;
    configurator.configure(makeConfig(entries));
}

} // namespace

TEST(LoggingConfiguratorTest, ChannelsAreBuiltWithFormattersAndProperties)
{
    // Tests four kinds of output. One channel has no formatting, one has a "pattern" property, one
    // names a formatter defined under "logging.formatters", and one defines its formatter inline
    // under its own "formatter" key.
    configure({
        {"app.tag", "expanded"},
        {"logging.formatters.brackets.class", "PatternFormatter"},
        {"logging.formatters.brackets.pattern", "[%p] %t"},
        {"logging.channels.plain.class", "CaptureChannel"},
        {"logging.channels.plain.tag", "${app.tag}"},
        {"logging.channels.patterned.class", "CaptureChannel"},
        {"logging.channels.patterned.pattern", "%s: %t"},
        {"logging.channels.patterned.tag", "through the wrapper"},
        {"logging.channels.named.class", "CaptureChannel"},
        {"logging.channels.named.formatter", "brackets"},
        {"logging.channels.inline.class", "CaptureChannel"},
        {"logging.channels.inline.formatter.class", "PatternFormatter"},
        {"logging.channels.inline.formatter.pattern", "<%t>"},
        {"logging.loggers.a.name", "LCT.Plain"},
        {"logging.loggers.a.channel", "plain"},
        {"logging.loggers.b.name", "LCT.Patterned"},
        {"logging.loggers.b.channel", "patterned"},
        {"logging.loggers.c.name", "LCT.Named"},
        {"logging.loggers.c.channel", "named"},
        {"logging.loggers.d.name", "LCT.Inline"},
        {"logging.loggers.d.channel", "inline"},
    });
    // Each logger writes one error message, so the expected texts below differ only by the
    // formatting of their channel.
    for (const char* name : {"LCT.Plain", "LCT.Patterned", "LCT.Named", "LCT.Inline"}) Logger::get(name).error("hi");

    EXPECT_EQ(captured("plain").lines, std::vector<std::string>{"hi"});
    // The "${app.tag}" reference has been resolved to the value of "app.tag" by the time the
    // channel receives the property.
    EXPECT_EQ(captured("plain").tag, "expanded");
    // A channel with neither a pattern nor a formatter is registered unwrapped.
    EXPECT_FALSE(LoggingRegistry::defaultRegistry().channelForName("plain").cast<FormattingChannel>());
    // "%s" renders the logger name and "%t" the text, giving "LCT.Patterned: hi". The tag still
    // reaches the inner channel through the wrapper.
    EXPECT_EQ(captured("patterned").lines, std::vector<std::string>{"LCT.Patterned: hi"});
    EXPECT_EQ(captured("patterned").tag, "through the wrapper");
    // The named formatter's "[%p] %t" turns the error message "hi" into "[Error] hi".
    EXPECT_EQ(captured("named").lines, std::vector<std::string>{"[Error] hi"});
    EXPECT_EQ(captured("inline").lines, std::vector<std::string>{"<hi>"});
    EXPECT_TRUE(LoggingRegistry::defaultRegistry().formatterForName("brackets"));
}

TEST(LoggingConfiguratorTest, ChannelMayNameAChannelDefinedAfterIt)
{
    // The splitter refers to "zfirst" and "zsecond", which come after "split" in key order, so
    // references between channels have to be resolved only after every channel exists.
    configure({
        {"logging.channels.split.class", "SplitterChannel"},
        {"logging.channels.split.channels", "zfirst, zsecond"},
        {"logging.channels.zfirst.class", "CaptureChannel"},
        {"logging.channels.zsecond.class", "CaptureChannel"},
        {"logging.loggers.s.name", "LCS"},
        {"logging.loggers.s.channel", "split"},
    });
    Logger::get("LCS").error("both");
    EXPECT_EQ(captured("zfirst").lines, std::vector<std::string>{"both"});
    EXPECT_EQ(captured("zsecond").lines, std::vector<std::string>{"both"});
}

TEST(LoggingConfiguratorTest, LoggersInheritInNameOrder)
{
    // This logger exists before configuring and must still pick up the inherited level. "LCHX"
    // begins with "LCH" but is not a descendant, so it keeps TRACE.
    Logger& before = Logger::get("LCH.Before.X");
    Logger& unrelated = Logger::get("LCHX");
    unrelated.setLevel(Message::PRIO_TRACE);
    // Key order (a, z) is the reverse of name order, so configuring by key would let "LCH"
    // overwrite the level of "LCH.Sub".
    configure({
        {"logging.channels.hier.class", "CaptureChannel"},
        {"logging.loggers.a.name", "LCH.Sub"},
        {"logging.loggers.a.level", "debug"},
        {"logging.loggers.z.name", "LCH"},
        {"logging.loggers.z.channel", "hier"},
        {"logging.loggers.z.level", "warning"},
        {"logging.loggers.own.name", "LCH.Own"},
        {"logging.loggers.own.channel.class", "CaptureChannel"},
        {"logging.loggers.own.channel.pattern", "%t!"},
        {"logging.loggers.own.channel.tag", "own"},
    });
    // Created after configuring, so it takes its level from "LCH", its nearest configured
    // ancestor.
    Logger& later = Logger::get("LCH.A.B.C");

    EXPECT_EQ(before.getLevel(), Message::PRIO_WARNING);
    EXPECT_EQ(Logger::get("LCH.Sub").getLevel(), Message::PRIO_DEBUG);
    EXPECT_EQ(later.getLevel(), Message::PRIO_WARNING);
    EXPECT_EQ(unrelated.getLevel(), Message::PRIO_TRACE);

    // "suppressed" is a notice, below warning, so it is dropped. "sub" reaches "hier" because
    // "LCH.Sub" inherits the channel of "LCH" but keeps its own debug level.
    before.warning("before");
    later.warning("later");
    later.notice("suppressed");
    Logger::get("LCH.Sub").debug("sub");
    EXPECT_EQ(captured("hier").lines, (std::vector<std::string>{"before", "later", "sub"}));

    // A channel defined inline under the logger's "channel" key with a pattern is wrapped in a
    // FormattingChannel, so "%t!" turns "mine" into "mine!".
    Channel::Ptr pOwn = Logger::get("LCH.Own").getChannel();
    Logger::get("LCH.Own").error("mine");
    auto pFormatting = pOwn.cast<FormattingChannel>();
    ASSERT_TRUE(pFormatting);
    auto* pCapture = dynamic_cast<CaptureChannel*>(pFormatting->getChannel().get());
    ASSERT_NE(pCapture, nullptr);
    EXPECT_EQ(pCapture->lines, std::vector<std::string>{"mine!"});
    EXPECT_EQ(pCapture->tag, "own");
}

TEST(LoggingConfiguratorTest, RootLevelNoneSilencesEveryLogger)
{
    Logger& existing = Logger::get("LCR.Existing");
    existing.setLevel(Message::PRIO_TRACE);
    configure({
        {"logging.channels.rootcap.class", "CaptureChannel"},
        {"logging.loggers.root.channel", "rootcap"},
        {"logging.loggers.root.level", "none"},
    });
    // The root, a logger that had its own TRACE level, and a logger created afterwards all end at
    // level 0 on the root's channel, so even a fatal message writes nothing.
    for (Logger* pLogger : {&Logger::root(), &existing, &Logger::get("LCR.New.Child")}) {
        EXPECT_EQ(pLogger->getLevel(), 0) << pLogger->name();
        EXPECT_EQ(pLogger->getChannel().get(), &captured("rootcap")) << pLogger->name();
        pLogger->fatal("not written");
    }
    EXPECT_TRUE(captured("rootcap").lines.empty());
    // Sets a level again through the empty (root) name so that later tests in the same process are
    // not left silenced.
    Logger::setLevel("", Message::PRIO_INFORMATION);
}

TEST(LoggingConfiguratorTest, ErrorsPropagate)
{
    try {
        // A null configuration fails the configurator's assertion, whose message names the
        // parameter "pConfig".
        LoggingConfigurator().configure(nullptr);
        FAIL() << "null configuration accepted";
    } catch (const AssertionViolationException& exc) {
        EXPECT_EQ(exc.message(), "pConfig");
    }
    // Each of these fails: an unknown channel class, a property the channel refuses, a logger
    // naming a channel that was never defined, and a level that cannot be parsed.
    EXPECT_THROW(configure({{"logging.channels.x.class", "NoSuchChannel"}}), NotFoundException);
    EXPECT_THROW(configure({{"logging.channels.x.class", "CaptureChannel"}, {"logging.channels.x.colour", "red"}}),
                 PropertyNotSupportedException);
    EXPECT_THROW(configure({{"logging.loggers.l.name", "LCE"}, {"logging.loggers.l.channel", "unregistered"}}),
                 NotFoundException);
    EXPECT_THROW(configure({{"logging.loggers.l.name", "LCE"}, {"logging.loggers.l.level", "loud"}}),
                 Tovra::InvalidArgumentException);
}

namespace {

// main records the name of the logger it was given and writes one information message through it.
class LoggingApp : public Application {
public:
    std::string loggerName;

protected:
    int main(const ArgVec&) override
    {
        loggerName = logger().name();
        logger().information("from main");
        return EXIT_OK;
    }
};

} // namespace

TEST(LoggingConfiguratorTest, LoggingSubsystemConfiguresBeforeMain)
{
    registerCaptureClass();
    AutoPtr<LoggingApp> app(new LoggingApp);
    // After init, the logging subsystem is first in the subsystem list and the application still
    // logs as "ApplicationStartup".
    app->init(Application::ArgVec{"cmd"});
    EXPECT_EQ(std::string(app->subsystems().front()->name()), "Logging Subsystem");
    EXPECT_EQ(app->logger().name(), "ApplicationStartup");
    LayeredConfiguration& cfg = app->config();
    // These keys are set after init but before run and still take effect, so the logging
    // configuration and "application.logger" are applied during run, before main.
    cfg.setString("logging.channels.appcap.class", "CaptureChannel");
    cfg.setString("logging.loggers.app.name", "LCA.Main");
    cfg.setString("logging.loggers.app.channel", "appcap");
    cfg.setString("logging.loggers.app.level", "information");
    cfg.setString("application.logger", "LCA.Main");
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(app->loggerName, "LCA.Main");
    EXPECT_EQ(captured("appcap").lines, std::vector<std::string>{"from main"});

    // Without the key the application logs as "Application".
    app.reset(); // one application at a time
    // This second application has no "application.logger", so main gets "Application". That
    // logger's channel is set by hand before init so its output can be checked.
    app.reset(new LoggingApp);
    AutoPtr<CaptureChannel> pDefault(new CaptureChannel);
    Logger::get("Application").setChannel(pDefault);
    app->init(Application::ArgVec{"cmd"});
    app->run();
    EXPECT_EQ(app->loggerName, "Application");
    EXPECT_EQ(pDefault->lines, std::vector<std::string>{"from main"});
}
