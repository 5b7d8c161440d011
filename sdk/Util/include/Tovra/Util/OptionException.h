// Errors of command-line option definitions and parsing. Each message is the option text or
// full name concerned.
#pragma once

#include "Tovra/Exception.h"

namespace Tovra::Util {

TOVRA_DECLARE_EXCEPTION(OptionException, DataException)
TOVRA_DECLARE_EXCEPTION(UnknownOptionException, OptionException)
TOVRA_DECLARE_EXCEPTION(AmbiguousOptionException, OptionException)
TOVRA_DECLARE_EXCEPTION(MissingOptionException, OptionException)
TOVRA_DECLARE_EXCEPTION(MissingArgumentException, OptionException)
// Refused by a Validator; named apart from Tovra::InvalidArgumentException so that code in this
// namespace never throws one when it means the other.
TOVRA_DECLARE_EXCEPTION(InvalidOptionArgumentException, OptionException)
TOVRA_DECLARE_EXCEPTION(UnexpectedArgumentException, OptionException)
TOVRA_DECLARE_EXCEPTION(IncompatibleOptionsException, OptionException)
TOVRA_DECLARE_EXCEPTION(DuplicateOptionException, OptionException)
TOVRA_DECLARE_EXCEPTION(EmptyOptionException, OptionException)

} // namespace Tovra::Util
