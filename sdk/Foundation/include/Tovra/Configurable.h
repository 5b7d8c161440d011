// Named string properties of channels and formatters. The base implementations throw
// PropertyNotSupportedException with the property name.
#pragma once

#include <string>

namespace Tovra {

class Configurable {
public:
    virtual ~Configurable() = default;
    virtual void setProperty(const std::string& name, const std::string& value);
    virtual std::string getProperty(const std::string& name) const;
};

} // namespace Tovra
