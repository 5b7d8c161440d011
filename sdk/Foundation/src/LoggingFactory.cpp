/*
 * Maps class names to creation functions for channels and formatters, so configuration text can
 * name a class and get a new instance. Each name registers once. createChannel and createFormatter
 * copy the function under the mutex and call it after releasing the lock, so a creation function
 * may itself use the factory. The default factory is built once, with the standard classes already
 * registered.
 */
#include "Tovra/LoggingFactory.h"

#include "Tovra/AsyncChannel.h"
#include "Tovra/EventChannel.h"
#include "Tovra/EventLogChannel.h"
#include "Tovra/FileChannel.h"
#include "Tovra/FormattingChannel.h"
#include "Tovra/NullChannel.h"
#include "Tovra/PatternFormatter.h"
#include "Tovra/SimpleFileChannel.h"
#include "Tovra/SplitterChannel.h"
#include "Tovra/WindowsColorConsoleChannel.h"
#include "Tovra/WindowsConsoleChannel.h"

namespace Tovra {

void LoggingFactory::registerChannelClass(const std::string& className, ChannelInstantiator pAbstractFactory)
{
    tovra_assert(pAbstractFactory);
    ScopedLock<FastMutex> lock(_mutex);
    // A name that is already present throws ExistsException and keeps the first registration.
    if (!_channels.emplace(className, std::move(pAbstractFactory)).second) throw ExistsException(className);
}

void LoggingFactory::registerFormatterClass(const std::string& className, FormatterInstantiator pAbstractFactory)
{
    tovra_assert(pAbstractFactory);
    ScopedLock<FastMutex> lock(_mutex);
    if (!_formatters.emplace(className, std::move(pAbstractFactory)).second) throw ExistsException(className);
}

Channel::Ptr LoggingFactory::createChannel(const std::string& className) const
{
    ChannelInstantiator create;
    {
        ScopedLock<FastMutex> lock(_mutex);
        auto it = _channels.find(className);
        // Unknown names throw NotFoundException carrying the name.
        if (it == _channels.end()) throw NotFoundException(className);
        create = it->second;
    }
    return create();
}

Formatter::Ptr LoggingFactory::createFormatter(const std::string& className) const
{
    FormatterInstantiator create;
    {
        ScopedLock<FastMutex> lock(_mutex);
        auto it = _formatters.find(className);
        if (it == _formatters.end()) throw NotFoundException(className);
        create = it->second;
    }
    return create();
}

// Calling this twice on one factory throws ExistsException at the first name, since every name is
// already taken.
void LoggingFactory::registerBuiltins()
{
    registerChannelClass<AsyncChannel>("AsyncChannel");
    // "ConsoleChannel" and "ColorConsoleChannel" are the names configurations use for the Windows
    // console classes.
    registerChannelClass<WindowsConsoleChannel>("ConsoleChannel");
    registerChannelClass<WindowsColorConsoleChannel>("ColorConsoleChannel");
    registerChannelClass<FileChannel>("FileChannel");
    registerChannelClass<SimpleFileChannel>("SimpleFileChannel");
    registerChannelClass<FormattingChannel>("FormattingChannel");
    registerChannelClass<SplitterChannel>("SplitterChannel");
    registerChannelClass<NullChannel>("NullChannel");
    registerChannelClass<EventChannel>("EventChannel");
    registerChannelClass<EventLogChannel>("EventLogChannel");
    registerFormatterClass<PatternFormatter>("PatternFormatter");
}

LoggingFactory& LoggingFactory::defaultFactory()
{
    // The lambda runs once, on first use, with the thread safety of static local initialisation.
    static LoggingFactory* factory = [] {
        auto* f = new LoggingFactory; // never destroyed, like the registry it feeds
        f->registerBuiltins();
        return f;
    }();
    return *factory;
}

} // namespace Tovra
