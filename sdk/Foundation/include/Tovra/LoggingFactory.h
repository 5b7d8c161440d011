// Creates channels and formatters by class name, for the logging configuration.
//
// The default factory knows "AsyncChannel", "ConsoleChannel" (WindowsConsoleChannel),
// "ColorConsoleChannel" (WindowsColorConsoleChannel), "FileChannel", "SimpleFileChannel",
// "FormattingChannel", "SplitterChannel", "NullChannel", "EventChannel", "EventLogChannel" and
// the formatter "PatternFormatter". Thread-safe: one mutex guards both class maps.
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Formatter.h"
#include "Tovra/Mutex.h"

#include <functional>
#include <map>
#include <string>

namespace Tovra {

class LoggingFactory {
public:
    using ChannelInstantiator = std::function<Channel::Ptr()>;
    using FormatterInstantiator = std::function<Formatter::Ptr()>;

    // An empty factory; defaultFactory() is the one with the class list above.
    LoggingFactory() = default;
    LoggingFactory(const LoggingFactory&) = delete;
    LoggingFactory& operator=(const LoggingFactory&) = delete;

    // Throw ExistsException with the class name when it is registered already, and
    // AssertionViolationException "pAbstractFactory" for an empty instantiator.
    void registerChannelClass(const std::string& className, ChannelInstantiator pAbstractFactory);
    void registerFormatterClass(const std::string& className, FormatterInstantiator pAbstractFactory);

    template <class C>
    void registerChannelClass(const std::string& className)
    {
        registerChannelClass(className, [] { return Channel::Ptr(new C); });
    }
    template <class F>
    void registerFormatterClass(const std::string& className)
    {
        registerFormatterClass(className, [] { return Formatter::Ptr(new F); });
    }

    // A new object; NotFoundException with the class name when it is not registered.
    Channel::Ptr createChannel(const std::string& className) const;
    Formatter::Ptr createFormatter(const std::string& className) const;

    static LoggingFactory& defaultFactory();

private:
    void registerBuiltins();

    mutable FastMutex _mutex;
    std::map<std::string, ChannelInstantiator> _channels;
    std::map<std::string, FormatterInstantiator> _formatters;
};

} // namespace Tovra
