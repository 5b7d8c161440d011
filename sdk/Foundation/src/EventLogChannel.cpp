/*
 * Keeps the source name, host and log file settings for an event log and opens the log lazily:
 * log() opens it on first use, and close() or destruction closes it. Every method holds _mutex, so
 * setting changes, opening, writing and closing never overlap, and openImpl(), closeImpl() and
 * logImpl() always run with the lock held.
 */
#include "Tovra/EventLogChannel.h"

namespace Tovra {

EventLogChannel::EventLogChannel() : _name(defaultSourceName()) {}

EventLogChannel::EventLogChannel(const std::string& name) : _name(name) {}

EventLogChannel::EventLogChannel(const std::string& name, const std::string& host) : _name(name), _host(host) {}

EventLogChannel::~EventLogChannel()
{
    ScopedLock<FastMutex> lock(_mutex);
    if (_h) closeImpl();
}

void EventLogChannel::open()
{
    ScopedLock<FastMutex> lock(_mutex);
    if (!_h) openImpl();
}

void EventLogChannel::close()
{
    ScopedLock<FastMutex> lock(_mutex);
    if (_h) closeImpl();
}

void EventLogChannel::log(const Message& msg)
{
    ScopedLock<FastMutex> lock(_mutex);
    // The log is opened on demand, so log() works without an earlier open().
    if (!_h) openImpl();
    logImpl(msg);
}

void EventLogChannel::setProperty(const std::string& name, const std::string& value)
{
    ScopedLock<FastMutex> lock(_mutex);
    // "host" and "loghost" set the same value.
    if (name == "name") _name = value;
    else if (name == "host" || name == "loghost") _host = value;
    else if (name == "logfile") _logFile = value;
    else Channel::setProperty(name, value);
}

std::string EventLogChannel::getProperty(const std::string& name) const
{
    ScopedLock<FastMutex> lock(_mutex);
    if (name == "name") return _name;
    if (name == "host" || name == "loghost") return _host;
    if (name == "logfile") return _logFile;
    return Channel::getProperty(name);
}

} // namespace Tovra
