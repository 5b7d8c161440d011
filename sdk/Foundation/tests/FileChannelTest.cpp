/*
 * Tests for FileChannel, a log channel that writes messages to a file and rotates, archives,
 * compresses and purges it according to string properties. The fixture gives each test a fresh
 * channel on app.log in the log directory. The base fixture and its header supply path and file
 * helpers, a message builder and an injected clock (setNow and gFakeNow, in microseconds) that
 * time-based rotation reads. Tests set properties, log messages, then compare the set of files and
 * their contents. Compression runs on the channel's compressor apart from logging, so tests wait
 * for it to go idle before reading .gz files.
 */
#include "LogDirFixture.h"
#include "ScopedEnvironment.h"

#include "Tovra/ArchiveCompressor.h"
#include "Tovra/Exception.h"
#include "Tovra/FileChannel.h"
#include "Tovra/LogFile.h"
#include "Tovra/Thread.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Tovra;
using namespace TovraTest;

namespace {

// Constructing the channel does not open the file; the first log or an explicit open does, so
// properties set in a test apply before the file is touched.
class FileChannelTest : public LogDirTest {
protected:
    void SetUp() override
    {
        LogDirTest::SetUp();
        _channel = new FileChannel(path("app.log"));
    }
    void TearDown() override
    {
        // The channel is released before the base class's TearDown runs.
        _channel = nullptr;
        LogDirTest::TearDown();
    }
    void set(const std::string& name, const std::string& value) { _channel->setProperty(name, value); }
    void log(const std::string& text) { _channel->log(msg(text)); }
    // Returns false when the channel has no compressor, or when the compressor is not idle within
    // the 10000 given to waitIdle.
    bool waitCompressed() { return _channel->compressor() && _channel->compressor()->waitIdle(10000); }

    FileChannel::Ptr _channel;
};

} // namespace

TEST_F(FileChannelTest, PropertyDefaultsAndFlags)
{
    const std::pair<const char*, const char*> defaults[] = {
        {"path", ""}, {"times", "utc"}, {"rotation", ""}, {"archive", ""}, {"compress", "false"},
        {"purgeAge", ""}, {"purgeCount", ""}, {"flush", "true"}, {"rotateOnOpen", "false"}};
    FileChannel::Ptr fresh = new FileChannel;
    // A fresh channel reports these defaults; path is empty because it was built without one.
    for (const auto& [name, value] : defaults) EXPECT_EQ(fresh->getProperty(name), value) << name;

    set("compress", "TRUE");
    set("flush", "yes");
    set("rotateOnOpen", "True");
    EXPECT_EQ(_channel->getProperty("compress"), "true");
    // Boolean properties take "true" in any case and report it back in lower case; any other text,
    // even "yes", reads as false.
    EXPECT_EQ(_channel->getProperty("flush"), "false");
    EXPECT_EQ(_channel->getProperty("rotateOnOpen"), "true");
    // An unknown property name throws on both set and get.
    EXPECT_THROW(set("colour", "red"), PropertyNotSupportedException);
    EXPECT_THROW(_channel->getProperty("colour"), PropertyNotSupportedException);
}

TEST_F(FileChannelTest, MalformedValuesThrowAndKeepTheOldSetting)
{
    set("rotation", "2K");
    set("purgeAge", "3 days");
    struct Case {
        const char* name;
        const char* value;
        std::function<bool(const Exception&)> isExpected;
        const char* message;
    };
    auto invalid = [](const Exception& e) { return dynamic_cast<const InvalidArgumentException*>(&e) != nullptr; };
    auto syntax = [](const Exception& e) { return dynamic_cast<const SyntaxException*>(&e) != nullptr; };
    // A lower-case k suffix is rejected, unlike K. Weekday names go through DateTimeParser, so its
    // SyntaxException passes through unchanged. Zero for purgeCount gets the purge-age message.
    const Case cases[] = {
        {"rotation", "0", invalid, "size must be greater than zero"},
        {"rotation", "0 K", invalid, "size must be greater than zero"},
        {"rotation", "0 hours", invalid, "time span must be greater than zero"},
        {"rotation", "10 X", invalid, "rotation: 10 X"},
        {"rotation", "10 k", invalid, "rotation: 10 k"},
        {"rotation", "Sat, 12", invalid, "Invalid rotation time specified."},
        {"rotation", "1:2:3:4", invalid, "Invalid rotation time specified."},
        {"rotation", "25:00", invalid, "Invalid rotation time specified."},
        {"rotation", "Sa, 12:00", syntax, "Weekday name must be at least three characters long: Sa"},
        {"rotation", "Xyz, 12:00", syntax, "Not a valid weekday name: Xyz"},
        {"archive", "daily", invalid, "archive: daily"},
        {"purgeAge", "3", invalid, "purgeAge: 3"},
        {"purgeAge", "3 fortnights", invalid, "purgeAge: 3 fortnights"},
        {"purgeAge", "0 days", invalid, "Zero is not valid purge age."},
        {"purgeCount", "0", invalid, "Zero is not valid purge age."},
    };
    // Each bad value must raise the listed type with the exact message, and the loop goes on after
    // a failure so that every case is checked.
    for (const Case& c : cases) {
        try {
            set(c.name, c.value);
            ADD_FAILURE() << c.name << "=" << c.value << " was accepted";
        } catch (const Exception& e) {
            EXPECT_TRUE(c.isExpected(e)) << c.value << ": " << e.displayText();
            EXPECT_EQ(e.message(), c.message) << c.value;
        }
    }
    // The rejected values left the earlier valid settings as they were.
    EXPECT_EQ(_channel->getProperty("rotation"), "2K");
    EXPECT_EQ(_channel->getProperty("purgeAge"), "3 days");
}

TEST_F(FileChannelTest, UnknownTimesFailsOnlyWhereTheClockMatters)
{
    set("times", "martian"); // nothing depends on the clock yet
    try {
        set("rotation", "12:00");
        FAIL();
    } catch (const PropertyNotSupportedException& e) {
        EXPECT_EQ(e.message(), "times");
    }
    try {
        set("archive", "timestamp");
        FAIL();
    } catch (const PropertyNotSupportedException& e) {
        EXPECT_EQ(e.message(), "times: martian");
    }
    set("times", "utc");
    set("rotation", "12:00");
    // Once a time-of-day rotation exists, an unknown times value fails at once and "utc" stays.
    EXPECT_THROW(set("times", "martian"), PropertyNotSupportedException);
    EXPECT_EQ(_channel->getProperty("times"), "utc");
}

TEST_F(FileChannelTest, RotatesOnFirstMessageAfterReachingTheSize)
{
    set("rotation", "1024K");
    set("flush", "false");
    const std::string line(1024 - EOL.size(), 'x'); // 1024 bytes with the line ending
    for (int i = 0; i < 1024; ++i) log(line);
    // 1024 lines of 1024 bytes reach exactly 1048576, the 1024K limit, and nothing has rotated
    // yet.
    EXPECT_EQ(_channel->size(), 1048576u);
    EXPECT_FALSE(exists("app.log.0"));

    // This message finds the size reached, so the full file moves to app.log.0 and the message
    // starts the new file.
    log("first of the new file");
    EXPECT_EQ(fs::file_size(fsPath("app.log.0")), 1048576u);
    EXPECT_EQ(read("app.log"), lines({"first of the new file"}));
}

TEST_F(FileChannelTest, NumberedArchivesArePurgedByCount)
{
    set("rotation", "1");
    set("archive", "number");
    set("purgeCount", "5");
    // Distinct modification times make "oldest" unambiguous. Windows lets nobody else change
    // the times of the open file, so the channel closes it for that.
    const Timestamp base = at(2024, 3, 1, 8, 0);
    for (int i = 0; i < 8; ++i) {
        log("m" + std::to_string(i));
        _channel->close();
        setModified("app.log", base + i * Timespan::MINUTES);
    }
    // Eight messages make seven rotations. With purgeCount 5, only the newest five archives
    // remain, m6 down to m2 as .0 to .4, and m0 and m1 are purged.
    EXPECT_EQ(files(), (std::set<std::string>{"app.log", "app.log.0", "app.log.1", "app.log.2", "app.log.3", "app.log.4"}));
    EXPECT_EQ(read("app.log"), lines({"m7"}));
    EXPECT_EQ(read("app.log.0"), lines({"m6"}));
    EXPECT_EQ(read("app.log.4"), lines({"m2"}));
}

TEST_F(FileChannelTest, PurgeAgeNoneSwitchesPurgingOff)
{
    set("rotation", "1");
    set("purgeCount", "1");
    set("purgeAge", "none");
    // "none" is stored as given and overrides purgeCount 1, which would otherwise keep a single
    // archive.
    EXPECT_EQ(_channel->getProperty("purgeAge"), "none");
    for (int i = 0; i < 4; ++i) log("m" + std::to_string(i));
    EXPECT_EQ(files().size(), 4u); // live file and three archives
}

TEST_F(FileChannelTest, CompressedArchivesMoveWithoutRecompressing)
{
    set("rotation", "1");
    set("archive", "number");
    set("compress", "true");
    log("m0");
    log("m1");
    // The first rotation compresses app.log.0 in the background, so the .gz file is read only
    // after the wait succeeds.
    ASSERT_TRUE(waitCompressed());
    EXPECT_EQ(files(), (std::set<std::string>{"app.log", "app.log.0.gz"}));
    EXPECT_EQ(gunzip("app.log.0.gz"), lines({"m0"}));
    const std::string packed = read("app.log.0.gz");

    log("m2");
    ASSERT_TRUE(waitCompressed());
    EXPECT_EQ(files(), (std::set<std::string>{"app.log", "app.log.0.gz", "app.log.1.gz"}));
    // The next rotation renames app.log.0.gz to app.log.1.gz byte for byte; only the new archive
    // is compressed.
    EXPECT_EQ(read("app.log.1.gz"), packed);
    EXPECT_EQ(gunzip("app.log.0.gz"), lines({"m1"}));
    EXPECT_EQ(read("app.log"), lines({"m2"}));
}

TEST_F(FileChannelTest, IntervalRotationWritesHeaderLines)
{
    setNow(at(2024, 3, 9, 10, 0, 0));
    set("rotation", "2 hours");
    log("a");
    gFakeNow += 2 * Timespan::HOURS - 1;
    // One microsecond short of two hours, so no rotation yet.
    log("b");
    EXPECT_FALSE(exists("app.log.0"));
    gFakeNow += 1;
    // Exactly two hours after creation the file rotates, and each file opens with a header line
    // giving its creation time.
    log("c");
    EXPECT_EQ(read("app.log.0"), lines({"# Log file created/rotated Saturday, 9 Mar 24 10:00:00 GMT", "a", "b"}));
    EXPECT_EQ(read("app.log"), lines({"# Log file created/rotated Saturday, 9 Mar 24 12:00:00 GMT", "c"}));
}

TEST_F(FileChannelTest, IntervalCountsFromHeaderOrCreationDateOfExistingFile)
{
    // The header says 10:00, so the two-hour interval ends at 12:00 even though the channel starts
    // at 11:59:59.
    create("app.log", lines({"# Log file created/rotated Saturday, 9 Mar 24 10:00:00 GMT", "old"}));
    setNow(at(2024, 3, 9, 11, 59, 59));
    set("rotation", "2 hours");
    log("before");
    EXPECT_FALSE(exists("app.log.0"));
    gFakeNow = at(2024, 3, 9, 12, 0, 0).epochMicroseconds();
    log("after");
    EXPECT_EQ(read("app.log.0"), lines({"# Log file created/rotated Saturday, 9 Mar 24 10:00:00 GMT", "old", "before"}));

    // A file without a header line counts from its creation date.
    create("other.log", lines({"no header"}));
    // The creation date is read through LogFile so the test counts from the same date the channel
    // will use.
    const Timestamp created = LogFile(path("other.log")).creationDate();
    FileChannel::Ptr other = new FileChannel(path("other.log"));
    other->setProperty("rotation", "2 hours");
    setNow(created + 2 * Timespan::HOURS - Timespan::SECONDS);
    other->log(msg("before"));
    EXPECT_FALSE(exists("other.log.0"));
    setNow(created + 2 * Timespan::HOURS);
    other->log(msg("after"));
    EXPECT_EQ(read("other.log.0"), lines({"no header", "before"}));
}

TEST_F(FileChannelTest, IntervalAndPurgeAgeUnits)
{
    // Each rotation is checked one microsecond before and exactly at its span. daily is one day
    // and weekly seven, and a month counts as 30 days.
    constexpr Timespan::TimeDiff S = Timespan::SECONDS, D = Timespan::DAYS;
    const std::pair<const char*, Timespan::TimeDiff> rotations[] = {
        {"90 seconds", 90 * S}, {"3minutes", 3 * Timespan::MINUTES}, {"2 hours", 2 * Timespan::HOURS},
        {"2 days", 2 * D},      {"daily", D},                        {"1 weeks", 7 * D},
        {"weekly", 7 * D},      {"2 months", 60 * D},                {"monthly", 30 * D},
    };
    for (const auto& [text, span] : rotations) {
        SCOPED_TRACE(text);
        setNow(at(2024, 3, 9, 10, 0));
        FileChannel::Ptr channel = new FileChannel(path("i.log"));
        channel->setProperty("rotation", text);
        channel->log(msg("a"));
        gFakeNow += span - 1;
        channel->log(msg("b"));
        EXPECT_FALSE(exists("i.log.0"));
        gFakeNow += 1;
        channel->log(msg("c"));
        EXPECT_TRUE(exists("i.log.0"));
        channel = nullptr;
        // The channel is dropped and its files removed so that the next case starts with a new
        // file.
        for (const auto& name : files()) fs::remove(fsPath(name));
    }

    // An archive exactly the age old goes, one a second younger stays; the fresh archive
    // (dated by the real clock, after the injected "now") stays too.
    const std::pair<const char*, Timespan::TimeDiff> ages[] = {
        {"90 seconds", 90 * S}, {" 3 minutes", 3 * Timespan::MINUTES}, {"2 hours", 2 * Timespan::HOURS},
        {"2 days", 2 * D},      {"2 weeks", 14 * D},                    {"2 months", 60 * D},
    };
    const Timestamp now = at(2024, 3, 9, 12, 0);
    // Leading spaces, or no space before the unit, are accepted, as " 3 minutes" here and
    // "3minutes" above show.
    for (const auto& [text, age] : ages) {
        SCOPED_TRACE(text);
        setNow(now);
        create("p.log.7", "old");
        setModified("p.log.7", now - age);
        create("p.log.8", "young");
        setModified("p.log.8", now - age + S);
        FileChannel::Ptr channel = new FileChannel(path("p.log"));
        channel->setProperty("rotation", "1");
        channel->setProperty("purgeAge", text);
        channel->log(msg("a"));
        channel->log(msg("b"));
        // Purging ran at the rotation. p.log.7, exactly at the age, was removed, while p.log.8 and
        // the new p.log.0 remain.
        EXPECT_EQ(files(), (std::set<std::string>{"p.log", "p.log.0", "p.log.8"}));
        channel = nullptr;
        for (const auto& name : files()) fs::remove(fsPath(name));
    }
}

TEST_F(FileChannelTest, TimeOfDayRotation)
{
    struct Step {
        Timestamp now;
        bool rotates;
    };
    struct Case {
        const char* rotation;
        Timestamp start;
        std::vector<Step> steps;
    };
    // 9 March 2024 is a Saturday.
    const Case cases[] = {
        {"12:00", at(2024, 3, 9, 11, 59, 30),
         {{at(2024, 3, 9, 11, 59, 59), false}, {at(2024, 3, 9, 12, 0, 0), true}, {at(2024, 3, 9, 12, 30), false},
          {at(2024, 3, 10, 11, 59), false}, {at(2024, 3, 10, 12, 0, 5), true}}},
        {"Sat, 23:30", at(2024, 3, 9, 23, 29),
         {{at(2024, 3, 9, 23, 30), true}, {at(2024, 3, 15, 23, 30), false}, {at(2024, 3, 16, 23, 29, 59), false},
          {at(2024, 3, 16, 23, 30), true}}},
        {" 15 :", at(2024, 3, 9, 10, 15, 1),
         {{at(2024, 3, 9, 11, 14, 59), false}, {at(2024, 3, 9, 11, 15), true}, {at(2024, 3, 9, 12, 15), true}}},
    };
    // Each case logs once at its start, then steps the clock. "12:00" rotates daily at noon, even
    // when the log comes a few seconds late, and "Sat, 23:30" rotates weekly. " 15 :" leaves out
    // the hour and so rotates at minute 15 of every hour.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        setNow(c.start);
        FileChannel::Ptr channel = new FileChannel(path("day.log"));
        channel->setProperty("rotation", c.rotation);
        channel->log(msg("start"));
        int archives = 0;
        for (const Step& step : c.steps) {
            gFakeNow = step.now.epochMicroseconds();
            channel->log(msg("step"));
            archives += step.rotates;
            // After n rotations the archives are numbered 0 to n-1; with none, the name ends in -1
            // and must not exist.
            EXPECT_EQ(exists("day.log." + std::to_string(archives - 1)), archives > 0);
            EXPECT_FALSE(exists("day.log." + std::to_string(archives)));
        }
        channel = nullptr;
        for (const auto& name : files()) fs::remove(fsPath(name));
    }
}

#ifndef _WIN32
TEST_F(FileChannelTest, TimesLocalRebuildsTimeOfDayRotation)
{
    bool rotated = false;
    {
        // Local time two hours ahead of UTC: local noon is 10:00 UTC.
        TovraTest::ScopedEnvironment env("TZ", "XXX-2");
        tzset();
        setNow(at(2024, 3, 9, 9, 59));
        set("rotation", "12:00");
        set("times", "local");
        log("a");
        gFakeNow = at(2024, 3, 9, 10, 0).epochMicroseconds();
        log("b");
        rotated = exists("app.log.0");
    }
    // Once the scope has restored TZ, tzset makes the C runtime reread it.
    tzset();
    EXPECT_TRUE(rotated);
    EXPECT_EQ(_channel->getProperty("times"), "local");
}
#endif

TEST_F(FileChannelTest, TimestampArchivesShiftOnNameClash)
{
    setNow(at(2024, 3, 9, 10, 20, 30, 123));
    set("rotation", "1");
    set("archive", "timestamp");
    log("m0");
    log("m1");
    log("m2");
    // m0 and m1 were archived at the same injected time. When m1's archive needed the name, m0's
    // archive was shifted to a .0 suffix.
    EXPECT_EQ(files(), (std::set<std::string>{"app.log", "app.log.20240309102030123", "app.log.20240309102030123.0"}));
    EXPECT_EQ(read("app.log.20240309102030123"), lines({"m1"}));
    EXPECT_EQ(read("app.log.20240309102030123.0"), lines({"m0"}));
}

TEST_F(FileChannelTest, RotateOnOpenArchivesNonEmptyFile)
{
    create("app.log", lines({"previous run"}));
    set("rotateOnOpen", "true");
    // rotateOnOpen archives the existing non-empty file on open, so this run's log starts empty.
    _channel->open();
    log("this run");
    EXPECT_EQ(read("app.log.0"), lines({"previous run"}));
    EXPECT_EQ(read("app.log"), lines({"this run"}));
}

TEST_F(FileChannelTest, FailedArchiveKeepsLogging)
{
    set("rotation", "1");
    log("m0");
#ifdef _WIN32
    // An open handle without delete sharing makes the rename fail.
    std::ifstream holder(fsPath("app.log"), std::ios::binary);
    ASSERT_TRUE(holder.is_open());
#else
    // The live file vanished, so there is nothing to rename.
    fs::remove(fsPath("app.log"));
#endif
    log("m1");
    // The failed rotation leaves no archive, but the message is still written: appended on
    // Windows, in a newly created file elsewhere.
    EXPECT_FALSE(exists("app.log.0"));
#ifdef _WIN32
    EXPECT_EQ(read("app.log"), lines({"m0", "m1"}));
#else
    EXPECT_EQ(read("app.log"), lines({"m1"}));
#endif
}

#ifndef _WIN32
// A compression that takes its time must neither stall logging (the channel's lock is held
// meanwhile) nor be renumbered under: the rotation due meanwhile is put off, then made. A FIFO
// queued first keeps the compressor busy, since opening it waits until the test opens the
// other end.
TEST_F(FileChannelTest, RotationWaitsForNoCompressionAndLosesNoArchive)
{
    set("rotation", "1");
    set("archive", "number");
    set("compress", "true");
    log("m0");
    log("m1");
    ASSERT_TRUE(waitCompressed());
    const fs::path fifoDir = fsPath("fifo");
    fs::create_directory(fifoDir);
    const std::string fifo = FilePath::toUTF8(fifoDir / "block");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO is queued to the compressor directly, behind no rotation, so the compressor stays
    // busy until a writer appears.
    _channel->compressor()->compress(fifo);

    Event logged;
    Thread logger;
    logger.start([&] {
        log("m2");
        logged.set();
    });
    // The result is checked only after the FIFO is unblocked and the thread is joined, so a
    // failure never leaves the logger thread hung.
    const bool returned = logged.tryWait(5000);
    // Opening the writing end lets the compressor's read (and so a stuck logger) go on.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
    logger.join();
    ASSERT_TRUE(returned) << "log() waited for the compression";
    ASSERT_TRUE(waitCompressed());
    // The rotation due for m2 was put off, so m1 and m2 share the live file.
    EXPECT_EQ(read("app.log"), lines({"m1", "m2"}));

    log("m3");
    ASSERT_TRUE(waitCompressed());
    // The put-off rotation happens with m3: m1 and m2 become app.log.0.gz and the earlier archive
    // shifts to app.log.1.gz.
    EXPECT_EQ(files(), (std::set<std::string>{"app.log", "app.log.0.gz", "app.log.1.gz", "fifo"}));
    EXPECT_EQ(gunzip("app.log.1.gz"), lines({"m0"}));
    EXPECT_EQ(gunzip("app.log.0.gz"), lines({"m1", "m2"}));
    EXPECT_EQ(read("app.log"), lines({"m3"}));
}
#endif

TEST_F(FileChannelTest, OpenFailureNamesThePath)
{
    // A file where the log's directory should be: missing directories would be created.
    create("not-a-dir", "x");
    // The OpenFileException message must be exactly this path.
    const std::string bad = path("not-a-dir/app.log");
    FileChannel::Ptr channel = new FileChannel(bad);
    try {
        channel->log(msg("x"));
        FAIL();
    } catch (const OpenFileException& e) {
        EXPECT_EQ(e.message(), bad);
    }
}

TEST_F(FileChannelTest, ConcurrentLinesStayWholeAcrossRotations)
{
    set("rotation", "2K");
    set("flush", "false");
    // Four threads of 300 lines each, under a 2K size rotation, make many rotations while writes
    // are in flight.
    constexpr int THREADS = 4, PER_THREAD = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < PER_THREAD; ++i) log("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    // Per-message flushing is off, so the channel is closed before the files are read.
    _channel->close();
    std::multiset<std::string> seen;
    for (const auto& name : files()) {
        std::string content = read(name);
        // Splits each file on EOL; a trailing fragment without one is not counted, so every line
        // has to be whole.
        for (std::size_t pos = 0, eol; (eol = content.find(EOL, pos)) != std::string::npos; pos = eol + EOL.size())
            seen.insert(content.substr(pos, eol - pos));
    }
    // Every line appears exactly once across the live file and its archives: none split, lost or
    // duplicated by a rotation.
    ASSERT_EQ(seen.size(), std::size_t(THREADS * PER_THREAD));
    for (int t = 0; t < THREADS; ++t)
        for (int i = 0; i < PER_THREAD; ++i)
            EXPECT_EQ(seen.count("thread " + std::to_string(t) + " line " + std::to_string(i)), 1u);
}
