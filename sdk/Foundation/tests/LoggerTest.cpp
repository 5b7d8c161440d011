/*
 * Checks how named loggers are found, created and set up. A new logger copies channel and level
 * from its nearest existing ancestor by dotted name, and static setters reach a logger and every
 * descendant. A root level of none silences all priorities. Loggers live in one process-wide
 * registry, so each test uses its own name prefix and TearDown puts the root back. The file also
 * covers level parsing, calls that skip formatting when suppressed, and the time, thread and
 * process a Message takes from the thread that builds it.
 */
#include "RecordingChannel.h"

#include "Tovra/Logger.h"
#include "Tovra/LoggingRegistry.h"
#include "Tovra/Process.h"
#include "Tovra/Thread.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Tovra;
using TovraTest::RecordingChannel;

namespace {

// Every test uses loggers below its own prefix; tests that touch the root put it back.
class LoggerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The empty name addresses the root, so this resets root channel and level for later
        // tests; tests that expect a fresh logger to have no channel and information level depend
        // on these defaults.
        Logger::setChannel("", nullptr);
        Logger::setLevel("", Message::PRIO_INFORMATION);
    }
};

// Counts how often it is written, to see whether a suppressed call formats anything.
struct Counted {
    // A pointer rather than a counter, so the copies the logger makes still count into the
    // caller's variable.
    int* writes;
};
std::ostream& operator<<(std::ostream& out, const Counted& c)
{
    ++*c.writes;
    return out << "counted";
}

constexpr Timestamp::TimeVal FIXED_NOW = 1709647629123456;
// A constant clock lets both threads' messages be compared for an exact time.
Timestamp::TimeVal fixedNow() { return FIXED_NOW; }

} // namespace

TEST_F(LoggerTest, ParseLevelAcceptsNamesInAnyCaseAndNumbers)
{
    struct Case { const char* text; int level; };
    // Levels run 0 to 8 from none to trace, names match in any case, and digits may have leading
    // spaces and a plus sign.
    const Case cases[] = {{"none", 0}, {"fatal", 1}, {"Critical", 2}, {"ERROR", 3}, {"warning", 4},
                          {"notice", 5}, {"Information", 6}, {"debug", 7}, {"TrAcE", 8},
                          {"7", 7}, {"1", 1}, {" +8", 8}};
    for (const auto& c : cases) EXPECT_EQ(Logger::parseLevel(c.text), c.level) << c.text;
}

TEST_F(LoggerTest, ParseLevelRejectsOutOfRangeNumbersAndOtherWords)
{
    // These are read as numbers and then rejected by range, so only 1 to 8 pass as digits even
    // though the name none gives 0; "1,000" counts as the number 1000 and fails on range.
    for (const char* text : {"0", "9", "-1", "1,000"}) {
        try {
            Logger::parseLevel(text);
            ADD_FAILURE() << text;
        } catch (const InvalidArgumentException& exc) {
            EXPECT_EQ(exc.message(), std::string("Log level out of range : ") + text);
        }
    }
    for (const char* text : {"verbose", "", "info", "3x"}) {
        try {
            Logger::parseLevel(text);
            ADD_FAILURE() << text;
        } catch (const InvalidArgumentException& exc) {
            // Empty text gets the bare message with no colon, and a shortened name such as info is
            // not accepted.
            EXPECT_EQ(exc.message(), std::string("Not a valid log level") + (*text ? std::string(": ") + text : ""));
        }
    }
}

TEST_F(LoggerTest, NewLoggerCopiesNearestExistingAncestor)
{
    RecordingChannel::Ptr pA = new RecordingChannel;
    Logger& a = Logger::get("Inherit.A");
    a.setChannel(pA);
    a.setLevel(Message::PRIO_ERROR);

    Logger& abc = Logger::get("Inherit.A.B.C");
    EXPECT_EQ(abc.getChannel().get(), pA.get());
    EXPECT_EQ(abc.getLevel(), Message::PRIO_ERROR);
    // The copy is taken when the deep logger is made, from Inherit.A, without creating Inherit.A.B
    // on the way.
    EXPECT_EQ(Logger::has("Inherit.A.B"), nullptr); // skipped levels are not created

    // A sibling whose name merely starts with the same letters is no descendant.
    Logger& ab = Logger::get("Inherit.AB");
    // No logger named Inherit exists, so this one copies the root, which TearDown leaves with no
    // channel and information level.
    EXPECT_EQ(ab.getChannel().get(), nullptr);
    EXPECT_EQ(ab.getLevel(), Message::PRIO_INFORMATION);
}

TEST_F(LoggerTest, StaticOperationsReachLoggerAndDescendantsOnly)
{
    Logger& a = Logger::get("Static.A");
    Logger& deep = Logger::get("Static.A.X.Y");
    Logger& other = Logger::get("Static.AB");
    RecordingChannel::Ptr pChannel = new RecordingChannel;
    // The channel must be registered under a name so that setProperty can look it up by that name.
    LoggingRegistry::defaultRegistry().registerChannel("loggerTest", pChannel);

    Logger::setLevel("Static.A", Message::PRIO_TRACE);
    Logger::setProperty("Static.A", "channel", "loggerTest");
    for (Logger* l : {&a, &deep}) {
        EXPECT_EQ(l->getLevel(), Message::PRIO_TRACE);
        EXPECT_EQ(l->getChannel().get(), pChannel.get());
    }
    EXPECT_EQ(other.getLevel(), Message::PRIO_INFORMATION);
    EXPECT_EQ(other.getChannel().get(), nullptr);

    Logger::setProperty("Static.A", "level", "warning");
    EXPECT_EQ(deep.getLevel(), Message::PRIO_WARNING);
    // Each kind of bad input has its own exception: unknown property name, unregistered channel,
    // unparsable level.
    EXPECT_THROW(Logger::setProperty("Static.A", "colour", "red"), PropertyNotSupportedException);
    EXPECT_THROW(Logger::setProperty("Static.A", "channel", "noSuchChannel"), NotFoundException);
    EXPECT_THROW(Logger::setProperty("Static.A", "level", "loud"), InvalidArgumentException);
    LoggingRegistry::defaultRegistry().unregisterChannel("loggerTest");
}

TEST_F(LoggerTest, RootSettingsReachLoggersCreatedEarlier)
{
    Logger& early = Logger::get("Early.Component");
    RecordingChannel::Ptr pChannel = new RecordingChannel;
    // Every logger descends from the root, so this reaches loggers that already exist, not only
    // ones made later.
    Logger::setChannel("", pChannel);
    Logger::setLevel("", Message::PRIO_DEBUG);
    EXPECT_EQ(early.getChannel().get(), pChannel.get());
    EXPECT_EQ(early.getLevel(), Message::PRIO_DEBUG);
    EXPECT_EQ(Logger::root().getLevel(), Message::PRIO_DEBUG);
}

TEST_F(LoggerTest, RootLevelNoneSilencesEveryPriority)
{
    RecordingChannel::Ptr pChannel = new RecordingChannel;
    Logger& logger = Logger::get("Silent.Component");
    Logger::setChannel("", pChannel);
    // Level none is 0, and a message passes only when its priority is at most the level, so even
    // fatal (1) is dropped, including explicit Messages and logged exceptions.
    Logger::setProperty("", "level", "none");

    logger.fatal("f");
    logger.trace("t");
    logger.log(Message("Silent.Component", "direct", Message::PRIO_FATAL));
    logger.log(RuntimeException("boom"));
    EXPECT_TRUE(pChannel->messages().empty());
    EXPECT_FALSE(logger.fatal());
}

TEST_F(LoggerTest, ConvenienceCallsCarryNameAndPriority)
{
    RecordingChannel::Ptr pChannel = new RecordingChannel;
    Logger& logger = Logger::get("Convenience");
    logger.setChannel(pChannel);
    logger.setLevel("trace");

    logger.fatal("1");
    logger.critical("2");
    logger.error("3");
    logger.warning("4");
    logger.notice("5");
    logger.information("6");
    logger.debug("7");
    logger.trace("8");
    // An exception is logged at error priority with its display text.
    logger.log(NotFoundException("logging channel", "x"));
    // Arguments are streamed one after another with no separators, giving "port 8080/1.5".
    logger.information("port ", 8080, '/', 1.5);

    const auto messages = pChannel->messages();
    ASSERT_EQ(messages.size(), 10u);
    // Priorities 1 to 8 follow the call order fatal to trace, so message prio - 1 holds priority
    // prio.
    for (int prio = 1; prio <= 8; ++prio) {
        EXPECT_EQ(messages[prio - 1].getPriority(), prio);
        EXPECT_EQ(messages[prio - 1].getText(), std::to_string(prio));
        EXPECT_EQ(messages[prio - 1].getSource(), "Convenience");
    }
    EXPECT_EQ(messages[8].getPriority(), Message::PRIO_ERROR);
    EXPECT_EQ(messages[8].getText(), "Not found: logging channel: x");
    EXPECT_EQ(messages[9].getText(), "port 8080/1.5");
}

TEST_F(LoggerTest, SuppressedCallFormatsNothing)
{
    RecordingChannel::Ptr pChannel = new RecordingChannel;
    Logger& logger = Logger::get("Suppressed");
    logger.setChannel(pChannel);
    logger.setLevel(Message::PRIO_WARNING);

    int writes = 0;
    logger.debug("value ", Counted{&writes});
    logger.information("value ", Counted{&writes});
    // Below the level the arguments are never streamed, so operator<< on Counted never runs.
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(pChannel->messages().empty());
    EXPECT_TRUE(logger.is(Message::PRIO_WARNING));
    // A level test is true at the level itself; notice is 5, above warning at 4, so it is off.
    EXPECT_FALSE(logger.notice());

    logger.warning("value ", Counted{&writes});
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(pChannel->texts(), std::vector<std::string>{"value counted"});
}

TEST_F(LoggerTest, GetReturnsTheSameLoggerAndHasCreatesNothing)
{
    EXPECT_EQ(Logger::has("Lookup.Never"), nullptr);
    Logger& first = Logger::get("Lookup.Once");
    EXPECT_EQ(&Logger::get("Lookup.Once"), &first);
    EXPECT_EQ(Logger::has("Lookup.Once"), &first);
    EXPECT_EQ(first.name(), "Lookup.Once");
    EXPECT_EQ(Logger::root().name(), "");
}

TEST(MessageTest, TakesTimeThreadAndProcessOfItsMaker)
{
    Timestamp::setClock(&fixedNow);
    Message onMain("Src", "text", Message::PRIO_DEBUG, "File.cpp", 12);
    Message onWorker;
    Thread worker("logWorker");
    worker.start([&] { onWorker = Message("Src", "text", Message::PRIO_DEBUG); });
    worker.join();
    // Reset only after join, so both messages were made under the fixed clock.
    Timestamp::setClock(nullptr);

    // The test's main thread was not started by the library.
    EXPECT_EQ(onMain.getTid(), 0);
    EXPECT_EQ(onMain.getThread(), "");
    EXPECT_EQ(onMain.getPid(), Process::id());
    EXPECT_EQ(onMain.getTime().epochMicroseconds(), FIXED_NOW);
    EXPECT_STREQ(onMain.getSourceFile(), "File.cpp");
    EXPECT_EQ(onMain.getSourceLine(), 12);
    EXPECT_EQ(onWorker.getTid(), worker.id());
    EXPECT_NE(onWorker.getTid(), 0);
    EXPECT_EQ(onWorker.getThread(), "logWorker");
    EXPECT_EQ(onWorker.getTime().epochMicroseconds(), FIXED_NOW);

    // Parameters are made on first use and travel with copies, which are independent.
    EXPECT_FALSE(onMain.has("user"));
    // A parameter that was never set reads as empty text, and has stays false.
    EXPECT_EQ(onMain.get("user"), "");
    onMain.set("user", "bob");
    // This copy takes the new text but keeps source line and parameters; setting a parameter on it
    // leaves the original unchanged.
    Message copy(onMain, "other text");
    copy.set("user", "eve");
    EXPECT_EQ(onMain.get("user"), "bob");
    EXPECT_EQ(copy.get("user"), "eve");
    EXPECT_EQ(copy.getText(), "other text");
    EXPECT_EQ(copy.getSourceLine(), 12);
    onWorker = copy;
    EXPECT_EQ(onWorker.get("user"), "eve");
    // Assignment copies the thread fields too, so the worker's id is replaced by the 0 of the
    // main-thread message.
    EXPECT_EQ(onWorker.getTid(), 0);
}
