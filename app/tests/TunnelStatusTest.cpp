// What the tunnel posts as its connections fail and open and its client starts and ends: the
// status window must show a failure, then "connected" again once a connection opens, without
// a client retrying in a loop filling the queue.
#include "TunnelStatus.h"

#include "Tovra/AutoPtr.h"
#include "Tovra/NotificationQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Shown : TunnelStatusHandler {
    std::vector<std::string> texts;
    void ready(std::uint16_t) override { texts.push_back("ready"); }
    void connected() override { texts.push_back("connected"); }
    void disconnected(const std::string& program, int exitCode) override
    {
        texts.push_back("disconnected " + program + " " + std::to_string(exitCode));
    }
    void error(const std::string& message) override { texts.push_back("error: " + message); }
    void proxy(const std::string& route) override { texts.push_back("proxy: " + route); }
};

std::vector<std::string> takeAll()
{
    Shown shown;
    while (dispatchNextTunnelStatus(shown)) {
    }
    return shown.texts;
}

class TunnelStatusTest : public ::testing::Test {
protected:
    void SetUp() override { Tovra::NotificationQueue::defaultQueue().clear(); }
    void TearDown() override { Tovra::NotificationQueue::defaultQueue().clear(); }
    TunnelStatusReporter reporter;
};

} // namespace

TEST_F(TunnelStatusTest, AFailureGivesWayToTheNextConnectionThatOpens)
{
    reporter.clientStarted();
    reporter.connectionOpened(); // nothing on show to take back
    reporter.connectionFailed("refused");
    reporter.connectionFailed("refused");
    reporter.connectionFailed("401");
    reporter.connectionOpened();
    reporter.connectionOpened();
    reporter.connectionFailed("refused"); // shown again: the earlier one was taken back
    reporter.clientEnded("ssh", 255);
    reporter.connectionOpened();
    reporter.connectionFailed("refused");
    EXPECT_EQ(takeAll(), (std::vector<std::string>{"connected", "error: refused", "error: 401", "connected",
                                                   "error: refused", "disconnected ssh 255", "error: refused"}));
}

TEST_F(TunnelStatusTest, DistinctReasonsAreBoundedUntilAConnectionOpens)
{
    for (int i = 0; i < 100; ++i) reporter.connectionFailed("reason " + std::to_string(i));
    EXPECT_EQ(takeAll().size(), TunnelStatusReporter::MAX_SHOWN_REASONS);
    reporter.connectionOpened();
    reporter.connectionFailed("reason 0");
    EXPECT_EQ(takeAll(), (std::vector<std::string>{"connected", "error: reason 0"}));
}
