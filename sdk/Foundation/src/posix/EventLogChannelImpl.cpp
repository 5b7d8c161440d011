// POSIX: the system log through the C library's syslog calls.
#include "Tovra/EventLogChannel.h"

#include <climits>
#include <syslog.h>
#include <unistd.h>

namespace Tovra {

namespace {

int syslogPriority(int prio)
{
    switch (prio) {
    case Message::PRIO_FATAL:
    case Message::PRIO_CRITICAL: return LOG_CRIT;
    case Message::PRIO_ERROR: return LOG_ERR;
    case Message::PRIO_WARNING: return LOG_WARNING;
    case Message::PRIO_NOTICE: return LOG_NOTICE;
    case Message::PRIO_INFORMATION: return LOG_INFO;
    case Message::PRIO_DEBUG:
    case Message::PRIO_TRACE: return LOG_DEBUG;
    default: return LOG_ERR;
    }
}

// Any non-null value marks the channel open; syslog itself has no handle.
int openMarker;

} // namespace

void EventLogChannel::openImpl()
{
    // openlog keeps the pointer, so the name it gets must live until closelog.
    _openedName = _name;
    ::openlog(_openedName.c_str(), LOG_PID, LOG_USER);
    _h = &openMarker;
}

void EventLogChannel::closeImpl()
{
    ::closelog();
    _h = nullptr;
}

void EventLogChannel::logImpl(const Message& msg) { ::syslog(syslogPriority(msg.getPriority()), "%s", msg.getText().c_str()); }

std::string EventLogChannel::defaultSourceName()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "unknown";
    const std::string full(path, std::size_t(n));
    return full.substr(full.find_last_of('/') + 1);
}

} // namespace Tovra
