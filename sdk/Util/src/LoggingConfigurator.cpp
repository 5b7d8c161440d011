/*
 * Builds logging objects from the configuration under "logging": formatters first, then channels,
 * then loggers, so each stage can refer by name to what the earlier ones registered in the default
 * registry. Channels and formatters can also be defined inline inside a channel or logger entry.
 * Every key other than the structural ones ("class", "pattern", "formatter", "name" and an inline
 * "channel") is passed on as a property.
 */
#include "Tovra/Util/LoggingConfigurator.h"

#include "Tovra/FormattingChannel.h"
#include "Tovra/Logger.h"
#include "Tovra/LoggingFactory.h"
#include "Tovra/LoggingRegistry.h"
#include "Tovra/PatternFormatter.h"

#include <map>

namespace Tovra::Util {

void LoggingConfigurator::configure(AbstractConfiguration::Ptr pConfig)
{
    tovra_assert(pConfig);
    configureFormatters(pConfig->createView("logging.formatters"));
    configureChannels(pConfig->createView("logging.channels"));
    configureLoggers(pConfig->createView("logging.loggers"));
}

void LoggingConfigurator::configureFormatters(AbstractConfiguration::Ptr pConfig)
{
    for (const std::string& name : pConfig->keys())
        LoggingRegistry::defaultRegistry().registerFormatter(name, createFormatter(pConfig->createView(name)));
}

void LoggingConfigurator::configureChannels(AbstractConfiguration::Ptr pConfig)
{
    // All channels are registered before any is configured, so the second pass finds every name.
    const AbstractConfiguration::Keys names = pConfig->keys();
    for (const std::string& name : names)
        LoggingRegistry::defaultRegistry().registerChannel(name, createChannel(pConfig->createView(name)));
    for (const std::string& name : names)
        configureChannel(LoggingRegistry::defaultRegistry().channelForName(name), pConfig->createView(name));
}

void LoggingConfigurator::configureLoggers(AbstractConfiguration::Ptr pConfig)
{
    // Ordered by logger name so that "A" is configured before "A.B" copies from it.
    std::map<std::string, AbstractConfiguration::Ptr> loggers;
    for (const std::string& key : pConfig->keys()) {
        AbstractConfiguration::Ptr pView = pConfig->createView(key);
        // An entry without "name" configures the logger with the empty name; two entries naming
        // the same logger keep only the later one in key order.
        loggers[pView->getString("name", "")] = pView;
    }
    for (const auto& [name, pView] : loggers) configureLogger(name, pView);
}

void LoggingConfigurator::configureLogger(const std::string& name, AbstractConfiguration::Ptr pConfig)
{
    // Creates the logger before any property is set on it by name.
    Logger::get(name);
    for (const std::string& key : pConfig->keys()) {
        // A "channel" key with a "class" below it is an inline channel definition; otherwise its
        // value is passed on like any other property.
        if (key == "channel" && pConfig->has("channel.class")) {
            AbstractConfiguration::Ptr pChannelConfig = pConfig->createView("channel");
            Channel::Ptr pChannel = createChannel(pChannelConfig);
            configureChannel(pChannel, pChannelConfig);
            Logger::setChannel(name, pChannel);
        } else if (key != "name") {
            Logger::setProperty(name, key, pConfig->getString(key));
        }
    }
}

Formatter::Ptr LoggingConfigurator::createFormatter(AbstractConfiguration::Ptr pConfig)
{
    Formatter::Ptr pFormatter = LoggingFactory::defaultFactory().createFormatter(pConfig->getString("class"));
    for (const std::string& key : pConfig->keys())
        if (key != "class") pFormatter->setProperty(key, pConfig->getString(key));
    return pFormatter;
}

Channel::Ptr LoggingConfigurator::createChannel(AbstractConfiguration::Ptr pConfig)
{
    Channel::Ptr pChannel = LoggingFactory::defaultFactory().createChannel(pConfig->getString("class"));
    Channel::Ptr pResult = pChannel;
    for (const std::string& key : pConfig->keys()) {
        if (key == "pattern") {
            Formatter::Ptr pFormatter(new PatternFormatter(pConfig->getString(key)));
            // Each wrapper wraps the bare channel, so when both "pattern" and "formatter" are
            // present, the one later in key order decides the result.
            pResult = new FormattingChannel(pFormatter, pChannel);
        } else if (key == "formatter") {
            Formatter::Ptr pFormatter = pConfig->has("formatter.class")
                                            ? createFormatter(pConfig->createView(key))
                                            : LoggingRegistry::defaultRegistry().formatterForName(pConfig->getString(key));
            pResult = new FormattingChannel(pFormatter, pChannel);
        }
    }
    return pResult;
}

void LoggingConfigurator::configureChannel(Channel::Ptr pChannel, AbstractConfiguration::Ptr pConfig)
{
    for (const std::string& key : pConfig->keys())
        if (key != "class" && key != "pattern" && key != "formatter") pChannel->setProperty(key, pConfig->getString(key));
}

} // namespace Tovra::Util
