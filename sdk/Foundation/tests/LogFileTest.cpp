#include "LogDirFixture.h"

#include "Tovra/ArchiveCompressor.h"
#include "Tovra/Exception.h"
#include "Tovra/LogFile.h"
#include "Tovra/PurgeStrategy.h"
#include "Tovra/RotateStrategy.h"

using namespace Tovra;
using namespace TovraTest;

namespace {
class LogFileTest : public LogDirTest {};
} // namespace

TEST_F(LogFileTest, WritesLinesWithThePlatformEnding)
{
    create("a.log", "kept" + EOL);
    LogFile file(path("a.log"));
    EXPECT_EQ(file.size(), 4u + EOL.size()); // before opening: the file's size
    file.write("one\ntwo", true);
    file.write("three", false);
#ifdef _WIN32
    EXPECT_EQ(read("a.log"), "kept\r\none\r\ntwo\r\nthree\r\n");
#else
    EXPECT_EQ(read("a.log"), "kept\none\ntwo\nthree\n");
#endif
    EXPECT_EQ(file.size(), read("a.log").size());
}

TEST_F(LogFileTest, CreationDateRules)
{
    setNow(at(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(LogFile(path("missing.log")).creationDate(), at(2024, 1, 2, 3, 4, 5));

    create("empty.log", "");
    setModified("empty.log", at(2020, 5, 6, 7, 8, 9));
    EXPECT_EQ(LogFile(path("empty.log")).creationDate(), at(2020, 5, 6, 7, 8, 9));

    // A non-empty file dates from its creation (or, where the file system keeps no birth
    // time, its modification), both of which are "now" on the real clock here.
    create("full.log", "x");
    setModified("full.log", at(2020, 5, 6, 7, 8, 9));
    const Timestamp created = LogFile(path("full.log")).creationDate();
    EXPECT_TRUE(created == at(2020, 5, 6, 7, 8, 9) ||
                std::llabs(created.epochMicroseconds() - Timestamp::systemNow()) < 60 * Timespan::SECONDS)
        << created.epochMicroseconds();
}

TEST_F(LogFileTest, WriteIntoMissingDirectoryCreatesIt)
{
    // The log's usual home (the user's state directory) often does not exist yet.
    LogFile file(path("no/such.log"));
    EXPECT_EQ(file.size(), 0u);
    file.write("x");
    EXPECT_EQ(read("no/such.log"), "x" + EOL);

    create("plain", "a file");
    LogFile blocked(path("plain/such.log"));
    EXPECT_THROW(blocked.write("x"), OpenFileException);
}

#ifndef _WIN32
TEST_F(LogFileTest, OnlyTheOwnerReadsTheLogAndLinksAreNotFollowed)
{
    LogFile file(path("state/quorvan/a.log"));
    file.write("secret enough", true);
    EXPECT_EQ(fs::status(fsPath("state/quorvan/a.log")).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(fs::status(fsPath("state")).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(fs::status(fsPath("state/quorvan")).permissions() & fs::perms::all, fs::perms(0700));

    // A log left readable by an older version is narrowed when opened.
    create("old.log", "before\n");
    fs::permissions(fsPath("old.log"), fs::perms(0644));
    LogFile old(path("old.log"));
    old.write("after", true);
    EXPECT_EQ(fs::status(fsPath("old.log")).permissions() & fs::perms::all, fs::perms(0600));

    // Someone who can write to the log's directory plants a link to a file of the user's.
    create("victim", "untouched");
    fs::create_symlink(fsPath("victim"), fsPath("link.log"));
    LogFile linked(path("link.log"));
    EXPECT_THROW(linked.write("planted", true), OpenFileException);
    EXPECT_EQ(read("victim"), "untouched");
    EXPECT_EQ(fs::status(fsPath("victim")).permissions() & fs::perms::all, fs::perms(0644));
}
#endif

TEST_F(LogFileTest, RotateAtTimeFindsNextMatchingMinute)
{
    struct Case {
        const char* text;
        Timestamp now;
        Timestamp next;
    };
    const Case cases[] = {
        {"30", at(2024, 3, 9, 10, 30, 0), at(2024, 3, 9, 11, 30)},
        {"30", at(2024, 3, 9, 10, 29, 59), at(2024, 3, 9, 10, 30)},
        {"0:0", at(2024, 12, 31, 23, 59, 1), at(2025, 1, 1, 0, 0)},
        {"monday, 06:15", at(2024, 3, 9, 10, 0), at(2024, 3, 11, 6, 15)},
        {"Sat,23:30", at(2024, 3, 9, 23, 30, 0), at(2024, 3, 16, 23, 30)},
    };
    for (const Case& c : cases) {
        setNow(c.now);
        EXPECT_EQ(RotateAtTimeStrategy(c.text, false).nextRotation(), c.next) << c.text;
    }
    EXPECT_THROW(RotateAtTimeStrategy("", false), InvalidArgumentException);
}

TEST_F(LogFileTest, PurgeByAgeDeletesOnlyOldArchives)
{
    setNow(at(2024, 3, 9, 12, 0));
    const std::pair<const char*, Timestamp> entries[] = {
        {"app.log", at(2024, 1, 1, 0, 0)},     // the live file: never purged
        {"app.log.0", at(2024, 3, 6, 12, 0)},  // three days old
        {"app.log.1.gz", at(2024, 3, 7, 12, 0)}, // exactly two days old
        {"app.log.2", at(2024, 3, 8, 12, 0)},  // one day old
        {"app.logx.0", at(2024, 1, 1, 0, 0)},  // another file's archive
    };
    for (const auto& [name, time] : entries) {
        create(name, "x");
        setModified(name, time);
    }
    PurgeByAgeStrategy(Timespan(2 * Timespan::DAYS)).purge(path("app.log"));
    EXPECT_EQ(files(), (std::set<std::string>{"app.log", "app.log.2", "app.logx.0"}));
}

TEST_F(LogFileTest, CompressorWritesGzipAndDeletesTheOriginal)
{
    std::string content;
    for (int i = 0; i < 5000; ++i) content += "line " + std::to_string(i) + "\n"; // several blocks
    create("big.log", content);
    ArchiveCompressor::Ptr compressor = new ArchiveCompressor;
    compressor->compress(path("big.log"));
    compressor->compress(path("missing.log"));
    ASSERT_TRUE(compressor->waitIdle(10000));
    EXPECT_EQ(files(), std::set<std::string>{"big.log.gz"});
    EXPECT_EQ(gunzip("big.log.gz"), content);
}

TEST_F(LogFileTest, FailedCompressionKeepsThePlainFile)
{
    // A directory in the way of the ".gz" makes compression fail; it is not ours to delete.
    create("a.log", "content");
    fs::create_directories(fsPath("a.log.gz") / "keep");
    EXPECT_FALSE(ArchiveCompressor::compressFile(path("a.log")));
    EXPECT_EQ(read("a.log"), "content");
    EXPECT_TRUE(fs::is_directory(fsPath("a.log.gz") / "keep"));
}
