/*
 * Keeps one Logger per name in a process-wide map and forms a hierarchy from dotted names, with
 * the empty name as root. A logger created by get() copies the channel and level of its nearest
 * existing ancestor at that moment. Later changes reach it only through the static setters, which
 * walk the logger and every descendant under the map's lock. log() drops messages whose priority
 * number exceeds the level.
 */
#include "Tovra/Logger.h"

#include "Tovra/LoggingRegistry.h"
#include "Tovra/NumberParser.h"
#include "Tovra/String.h"

#include <map>

namespace Tovra {

namespace {

constexpr int ROOT_LEVEL = Message::PRIO_INFORMATION;

// The map is built on first use so that loggers may be fetched from other static initialisers.
struct LoggerMap {
    FastMutex mutex;
    std::map<std::string, Logger::Ptr> loggers;
};

LoggerMap& loggerMap()
{
    static LoggerMap* map = new LoggerMap; // never destroyed: loggers outlive static destructors
    return *map;
}

bool isSelfOrDescendant(const std::string& loggerName, const std::string& name)
{
    // The empty name matches every logger; "a.b" counts as a descendant of "a", but "ab" does not,
    // because of the dot check.
    if (name.empty() || loggerName == name) return true;
    return loggerName.size() > name.size() && loggerName.compare(0, name.size(), name) == 0 &&
           loggerName[name.size()] == '.';
}

template <class Fn>
void forEachDescendant(const std::string& name, Fn fn)
{
    LoggerMap& map = loggerMap();
    ScopedLock<FastMutex> lock(map.mutex);
    for (auto& [loggerName, pLogger] : map.loggers)
        if (isSelfOrDescendant(loggerName, name)) fn(*pLogger);
}

} // namespace

Logger::Logger(const std::string& name, Channel::Ptr pChannel, int level)
    : _name(name), _pChannel(std::move(pChannel)), _level(level)
{
}

void Logger::setChannel(Channel::Ptr pChannel)
{
    // Swap under the lock, release the old channel outside it: a channel's destructor may log.
    ScopedLock<FastMutex> lock(_channelMutex);
    _pChannel.swap(pChannel);
}

Channel::Ptr Logger::getChannel() const
{
    ScopedLock<FastMutex> lock(_channelMutex);
    return _pChannel;
}

// The level is atomic, so log() reads it without taking a lock.
void Logger::setLevel(int level) { _level.store(level, std::memory_order_relaxed); }

void Logger::setLevel(const std::string& level) { setLevel(parseLevel(level)); }

void Logger::setProperty(const std::string& name, const std::string& value)
{
    if (name == "channel") setChannel(LoggingRegistry::defaultRegistry().channelForName(value));
    else if (name == "level") setLevel(value);
    else Channel::setProperty(name, value);
}

void Logger::log(const Message& msg)
{
    // A message passes when its priority number is at most the level: at level 6, a message of
    // priority 7 is dropped.
    if (getLevel() < msg.getPriority()) return;
    // The copy keeps the channel alive should another thread replace it meanwhile.
    if (Channel::Ptr pChannel = getChannel()) pChannel->log(msg);
}

// Logged at error priority, with the exception's name and message.
void Logger::log(const Exception& exc) { error(exc.displayText()); }

void Logger::emit(Message::Priority prio, const std::string& text) { log(Message(_name, text, prio)); }

// A lookup for "a.b.c" tries "a.b", then "a", then the root "", stopping at the first one found. A
// missing root is created first, with the information level and no channel.
Logger& Logger::get(const std::string& name)
{
    LoggerMap& map = loggerMap();
    ScopedLock<FastMutex> lock(map.mutex);
    if (auto it = map.loggers.find(name); it != map.loggers.end()) return *it->second;

    Logger::Ptr pAncestor;
    for (std::string prefix = name; !prefix.empty() && !pAncestor;) {
        const std::size_t dot = prefix.rfind('.');
        prefix = dot == std::string::npos ? std::string() : prefix.substr(0, dot);
        if (auto it = map.loggers.find(prefix); it != map.loggers.end()) pAncestor = it->second;
    }
    // get("") itself skips this step and creates the root in the last step.
    if (!pAncestor && !name.empty()) {
        pAncestor = new Logger(std::string(), nullptr, ROOT_LEVEL);
        map.loggers.emplace(std::string(), pAncestor);
    }
    Logger::Ptr pLogger = pAncestor ? new Logger(name, pAncestor->getChannel(), pAncestor->getLevel())
                                    : new Logger(name, nullptr, ROOT_LEVEL);
    map.loggers.emplace(name, pLogger);
    return *pLogger;
}

Logger* Logger::has(const std::string& name)
{
    LoggerMap& map = loggerMap();
    ScopedLock<FastMutex> lock(map.mutex);
    auto it = map.loggers.find(name);
    return it == map.loggers.end() ? nullptr : it->second.get();
}

// Passing an empty name reaches every logger in the map.
void Logger::setChannel(const std::string& name, Channel::Ptr pChannel)
{
    forEachDescendant(name, [&](Logger& logger) { logger.setChannel(pChannel); });
}

void Logger::setLevel(const std::string& name, int level)
{
    forEachDescendant(name, [&](Logger& logger) { logger.setLevel(level); });
}

void Logger::setProperty(const std::string& loggerName, const std::string& propertyName, const std::string& value)
{
    forEachDescendant(loggerName, [&](Logger& logger) { logger.setProperty(propertyName, value); });
}

// A name matches case-insensitively and gives its position in the list, so "none" is 0 and "Debug"
// is 7. Otherwise the text must parse as an integer between PRIO_FATAL and PRIO_TRACE.
int Logger::parseLevel(const std::string& level)
{
    static const char* const NAMES[] = {"none", "fatal", "critical", "error", "warning",
                                        "notice", "information", "debug", "trace"};
    for (int i = 0; i <= Message::PRIO_TRACE; ++i)
        if (equalsIgnoreCase(level, NAMES[i])) return i;
    int number = 0;
    if (!NumberParser::tryParse(level, number)) throw InvalidArgumentException("Not a valid log level", level);
    if (number < Message::PRIO_FATAL || number > Message::PRIO_TRACE)
        throw InvalidArgumentException("Log level out of range ", level);
    return number;
}

} // namespace Tovra
