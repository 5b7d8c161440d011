// Checks of an option's argument, run by Application::onOption before the value is bound or
// passed to the callback.
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/RefCountedObject.h"

#include <string>

namespace Tovra::Util {

class Option;

// Reference counted: an Option holds its validator through an AutoPtr, and copies of the
// Option share it. Implementations must be stateless or thread-compatible.
class Validator : public RefCountedObject {
public:
    using Ptr = AutoPtr<Validator>;

    // Throws an OptionException subclass (normally InvalidOptionArgumentException) to refuse the value.
    virtual void validate(const Option& option, const std::string& value) = 0;

protected:
    Validator() = default;
    ~Validator() override = default;
};

// Accepts a decimal integer (NumberParser syntax) within [min, max], both inclusive. Refusal:
// InvalidOptionArgumentException "argument for <fullName> must be an integer" or
// "argument for <fullName> must be in range <min> to <max>".
class IntValidator : public Validator {
public:
    IntValidator(int min, int max);

    void validate(const Option& option, const std::string& value) override;

private:
    int _min;
    int _max;
};

} // namespace Tovra::Util
