// Test channels for the logging tests: one that records what it receives, and one that can be
// made to block inside log() until the test releases it.
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Event.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace TovraTest {

class RecordingChannel : public Tovra::Channel {
public:
    using Ptr = Tovra::AutoPtr<RecordingChannel>;

    void log(const Tovra::Message& msg) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _messages.push_back(msg);
        _cond.notify_all();
    }
    void open() override { ++opened; }
    void close() override { ++closed; }
    // Accepts every property so that forwarding can be observed.
    void setProperty(const std::string& name, const std::string& value) override { properties[name] = value; }

    std::vector<Tovra::Message> messages() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _messages;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const auto& m : messages()) result.push_back(m.getText());
        return result;
    }
    // Waits up to the limit until at least n messages arrived.
    bool waitFor(std::size_t n, long milliseconds = 5000)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cond.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return _messages.size() >= n; });
    }

    int opened = 0;
    int closed = 0;
    std::map<std::string, std::string> properties;

protected:
    ~RecordingChannel() override = default;

private:
    mutable std::mutex _mutex;
    std::condition_variable _cond;
    std::vector<Tovra::Message> _messages;
};

// Records like RecordingChannel, but the first message blocks in log() until unblock().
class GateChannel : public RecordingChannel {
public:
    using Ptr = Tovra::AutoPtr<GateChannel>;

    void log(const Tovra::Message& msg) override
    {
        if (!_passed) {
            _passed = true;
            entered.set();
            _gate.wait(10000);
        }
        RecordingChannel::log(msg);
    }
    void unblock() { _gate.set(); }

    Tovra::Event entered;

protected:
    ~GateChannel() override = default;

private:
    bool _passed = false; // touched by the delivering thread only
    Tovra::Event _gate;
};

} // namespace TovraTest
