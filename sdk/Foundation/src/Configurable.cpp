#include "Tovra/Channel.h"
#include "Tovra/Configurable.h"
#include "Tovra/Exception.h"
#include "Tovra/Formatter.h"

namespace Tovra {

void Configurable::setProperty(const std::string& name, const std::string&)
{
    throw PropertyNotSupportedException(name);
}

std::string Configurable::getProperty(const std::string& name) const { throw PropertyNotSupportedException(name); }

void Channel::setProperty(const std::string& name, const std::string& value) { Configurable::setProperty(name, value); }
std::string Channel::getProperty(const std::string& name) const { return Configurable::getProperty(name); }

void Formatter::setProperty(const std::string& name, const std::string& value) { Configurable::setProperty(name, value); }
std::string Formatter::getProperty(const std::string& name) const { return Configurable::getProperty(name); }

} // namespace Tovra
