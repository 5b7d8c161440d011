/*
 * Tests SimpleFileChannel on the LogDirTest fixture: switching between a primary file and its .0
 * secondary once a size limit is reached, choosing the file modified last at open, and which
 * rotation values are accepted or rejected.
 */
#include "LogDirFixture.h"

#include "Tovra/Exception.h"
#include "Tovra/SimpleFileChannel.h"

using namespace Tovra;
using namespace TovraTest;

namespace {
class SimpleFileChannelTest : public LogDirTest {};
} // namespace

TEST_F(SimpleFileChannelTest, SwitchesBetweenTwoFilesAtTheSize)
{
    SimpleFileChannel::Ptr channel = new SimpleFileChannel;
    channel->setProperty("path", path("s.log"));
    EXPECT_EQ(channel->getProperty("secondaryPath"), path("s.log") + ".0");
    channel->setProperty("rotation", "15");
    const std::string line = "12345678"; // two lines pass the limit, one does not
    for (int i = 0; i < 5; ++i) channel->log(msg(line + std::to_string(i)));
    EXPECT_EQ(read("s.log"), lines({line + "4"}));
    EXPECT_EQ(read("s.log.0"), lines({line + "2", line + "3"}));
    EXPECT_EQ(channel->currentPath(), path("s.log"));
}

TEST_F(SimpleFileChannelTest, OpensTheFileWrittenLast)
{
    create("s.log", "old" + EOL);
    create("s.log.0", "new" + EOL);
    // The secondary is the newer file, so the channel appends there.
    setModified("s.log", at(2024, 1, 1, 0, 0));
    setModified("s.log.0", at(2024, 1, 2, 0, 0));
    SimpleFileChannel::Ptr channel = new SimpleFileChannel(path("s.log"));
    channel->log(msg("more"));
    EXPECT_EQ(read("s.log.0"), lines({"new", "more"}));

    // Equal times favour the primary.
    channel->close();
    setModified("s.log.0", at(2024, 1, 1, 0, 0));
    SimpleFileChannel::Ptr again = new SimpleFileChannel(path("s.log"));
    again->open();
    EXPECT_EQ(again->currentPath(), path("s.log"));
}

TEST_F(SimpleFileChannelTest, RotationValues)
{
    SimpleFileChannel::Ptr channel = new SimpleFileChannel(path("s.log"));
    for (const char* ok : {"never", " 2 K", "3M", "100"}) {
        channel->setProperty("rotation", ok);
        EXPECT_EQ(channel->getProperty("rotation"), ok);
    }
    for (const char* bad : {"10 X", "K", "0"}) EXPECT_THROW(channel->setProperty("rotation", bad), InvalidArgumentException) << bad;
    // Rejected values leave the last accepted value, 100, in place. The times property is not
    // supported by this channel.
    EXPECT_EQ(channel->getProperty("rotation"), "100");
    EXPECT_THROW(channel->setProperty("times", "utc"), PropertyNotSupportedException);
}
