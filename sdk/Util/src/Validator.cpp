/*
 * Checks that an option argument is an integer in an inclusive range, throwing
 * InvalidOptionArgumentException that names the option otherwise.
 */
#include "Tovra/Util/Validator.h"

#include "Tovra/NumberParser.h"
#include "Tovra/Util/Option.h"
#include "Tovra/Util/OptionException.h"

namespace Tovra::Util {

IntValidator::IntValidator(int min, int max) : _min(min), _max(max) {}

void IntValidator::validate(const Option& option, const std::string& value)
{
    int n = 0;
    // Text that does not parse, such as "12x", is rejected before the range test.
    if (!NumberParser::tryParse(value, n))
        throw InvalidOptionArgumentException("argument for " + option.fullName() + " must be an integer");
    // Both bounds are inclusive: with 1 and 10, both "1" and "10" pass and "11" fails.
    if (n < _min || n > _max)
        throw InvalidOptionArgumentException("argument for " + option.fullName() + " must be in range " +
                                       std::to_string(_min) + " to " + std::to_string(_max));
}

} // namespace Tovra::Util
