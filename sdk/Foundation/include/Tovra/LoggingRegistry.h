// The process-wide directory of named channels and formatters, filled by the logging
// configuration and consulted whenever a property names a channel or formatter.
// Thread-safe: one mutex guards both maps.
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Formatter.h"
#include "Tovra/Mutex.h"

#include <map>
#include <string>

namespace Tovra {

class LoggingRegistry {
public:
    LoggingRegistry() = default;
    LoggingRegistry(const LoggingRegistry&) = delete;
    LoggingRegistry& operator=(const LoggingRegistry&) = delete;

    // Throw NotFoundException "logging channel" / "logging formatter" with the name.
    Channel::Ptr channelForName(const std::string& name) const;
    Formatter::Ptr formatterForName(const std::string& name) const;

    // Insert or replace.
    void registerChannel(const std::string& name, Channel::Ptr pChannel);
    void registerFormatter(const std::string& name, Formatter::Ptr pFormatter);
    // Removing a name that is not registered does nothing.
    void unregisterChannel(const std::string& name);
    void unregisterFormatter(const std::string& name);
    void clear();

    static LoggingRegistry& defaultRegistry();

private:
    mutable FastMutex _mutex;
    std::map<std::string, Channel::Ptr> _channels;
    std::map<std::string, Formatter::Ptr> _formatters;
};

} // namespace Tovra
