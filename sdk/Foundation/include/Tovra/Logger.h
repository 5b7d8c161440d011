// Named loggers arranged in a dotted hierarchy ("Porthaul.SocketDispatcher" below "Porthaul").
//
// Every logger lives in one process-wide map, guarded by one global mutex, until process exit;
// get() hands out references that stay valid for the whole run. A new logger copies the channel
// and level of its nearest existing ancestor; the root logger has the empty name, no channel
// and level 6 (information) when it is first created.
//
// A logger passes a message on when its level is at least the message's priority and it has a
// channel. The convenience calls (information(text) and friends) test the level inline before
// anything else, so a suppressed call builds no Message and no text; the variadic forms join
// their pieces with operator<< only after that test. Any thread may log; log() takes no lock
// around the channel, which does its own locking.
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Exception.h"
#include "Tovra/Message.h"
#include "Tovra/Mutex.h"

#include <atomic>
#include <sstream>
#include <string>

namespace Tovra {

class Logger : public Channel {
public:
    using Ptr = AutoPtr<Logger>;

    const std::string& name() const { return _name; }

    // Act on this logger only.
    void setChannel(Channel::Ptr pChannel);
    Channel::Ptr getChannel() const;
    void setLevel(int level);
    // Throws InvalidArgumentException as parseLevel does.
    void setLevel(const std::string& level);
    int getLevel() const { return _level.load(std::memory_order_relaxed); }

    // "channel": the LoggingRegistry's channel of that name (NotFoundException when none);
    // "level": parseLevel(value); anything else: PropertyNotSupportedException.
    void setProperty(const std::string& name, const std::string& value) override;

    void log(const Message& msg) override;
    // Logs the exception's display text with priority error.
    void log(const Exception& exc);

    bool is(int level) const { return getLevel() >= level; }
    bool fatal() const { return is(Message::PRIO_FATAL); }
    bool critical() const { return is(Message::PRIO_CRITICAL); }
    bool error() const { return is(Message::PRIO_ERROR); }
    bool warning() const { return is(Message::PRIO_WARNING); }
    bool notice() const { return is(Message::PRIO_NOTICE); }
    bool information() const { return is(Message::PRIO_INFORMATION); }
    bool debug() const { return is(Message::PRIO_DEBUG); }
    bool trace() const { return is(Message::PRIO_TRACE); }

    void fatal(const std::string& text) { if (fatal()) emit(Message::PRIO_FATAL, text); }
    void critical(const std::string& text) { if (critical()) emit(Message::PRIO_CRITICAL, text); }
    void error(const std::string& text) { if (error()) emit(Message::PRIO_ERROR, text); }
    void warning(const std::string& text) { if (warning()) emit(Message::PRIO_WARNING, text); }
    void notice(const std::string& text) { if (notice()) emit(Message::PRIO_NOTICE, text); }
    void information(const std::string& text) { if (information()) emit(Message::PRIO_INFORMATION, text); }
    void debug(const std::string& text) { if (debug()) emit(Message::PRIO_DEBUG, text); }
    void trace(const std::string& text) { if (trace()) emit(Message::PRIO_TRACE, text); }

    // Literal texts: the std::string is made only after the level check, so a suppressed call
    // with a long literal allocates nothing.
    void fatal(const char* text) { if (fatal()) emit(Message::PRIO_FATAL, text); }
    void critical(const char* text) { if (critical()) emit(Message::PRIO_CRITICAL, text); }
    void error(const char* text) { if (error()) emit(Message::PRIO_ERROR, text); }
    void warning(const char* text) { if (warning()) emit(Message::PRIO_WARNING, text); }
    void notice(const char* text) { if (notice()) emit(Message::PRIO_NOTICE, text); }
    void information(const char* text) { if (information()) emit(Message::PRIO_INFORMATION, text); }
    void debug(const char* text) { if (debug()) emit(Message::PRIO_DEBUG, text); }
    void trace(const char* text) { if (trace()) emit(Message::PRIO_TRACE, text); }

    // Two or more pieces, written one after the other with operator<< when the level allows.
    template <class A, class B, class... R> void fatal(const A& a, const B& b, const R&... r) { if (fatal()) emit(Message::PRIO_FATAL, join(a, b, r...)); }
    template <class A, class B, class... R> void critical(const A& a, const B& b, const R&... r) { if (critical()) emit(Message::PRIO_CRITICAL, join(a, b, r...)); }
    template <class A, class B, class... R> void error(const A& a, const B& b, const R&... r) { if (error()) emit(Message::PRIO_ERROR, join(a, b, r...)); }
    template <class A, class B, class... R> void warning(const A& a, const B& b, const R&... r) { if (warning()) emit(Message::PRIO_WARNING, join(a, b, r...)); }
    template <class A, class B, class... R> void notice(const A& a, const B& b, const R&... r) { if (notice()) emit(Message::PRIO_NOTICE, join(a, b, r...)); }
    template <class A, class B, class... R> void information(const A& a, const B& b, const R&... r) { if (information()) emit(Message::PRIO_INFORMATION, join(a, b, r...)); }
    template <class A, class B, class... R> void debug(const A& a, const B& b, const R&... r) { if (debug()) emit(Message::PRIO_DEBUG, join(a, b, r...)); }
    template <class A, class B, class... R> void trace(const A& a, const B& b, const R&... r) { if (trace()) emit(Message::PRIO_TRACE, join(a, b, r...)); }

    // The logger of that name, created (with the ancestor's channel and level) when missing.
    static Logger& get(const std::string& name);
    static Logger& root() { return get(std::string()); }
    // The logger of that name, or nullptr when it does not exist yet (nothing is created).
    static Logger* has(const std::string& name);

    // Act on the named logger and every existing descendant ("A" reaches "A" and "A.B", not
    // "AB"); the empty name reaches all loggers. Loggers created later copy from their ancestor.
    static void setChannel(const std::string& name, Channel::Ptr pChannel);
    static void setLevel(const std::string& name, int level);
    static void setProperty(const std::string& loggerName, const std::string& propertyName,
                            const std::string& value);

    // A level name of the table ("none", "fatal" ... "trace", any case) or a decimal number
    // from 1 to 8. Throws InvalidArgumentException "Not a valid log level" or
    // "Log level out of range " with the text.
    static int parseLevel(const std::string& level);

protected:
    Logger(const std::string& name, Channel::Ptr pChannel, int level);
    ~Logger() override = default;

private:
    void emit(Message::Priority prio, const std::string& text);

    template <class... P>
    static std::string join(const P&... pieces)
    {
        std::ostringstream out;
        (out << ... << pieces);
        return out.str();
    }

    const std::string _name;
    mutable FastMutex _channelMutex; // guards the pointer only, never held while logging
    Channel::Ptr _pChannel;
    std::atomic<int> _level;
};

} // namespace Tovra
