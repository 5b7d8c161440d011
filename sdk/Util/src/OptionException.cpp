/*
 * Defines the option exceptions, all derived from OptionException, itself a DataException, so one
 * handler for OptionException catches every parsing failure, as OptionSet::hasOption does. Each
 * line gives a class, its base and its default message.
 */
#include "Tovra/Util/OptionException.h"

namespace Tovra::Util {

TOVRA_IMPLEMENT_EXCEPTION(OptionException, DataException, "Option exception")
TOVRA_IMPLEMENT_EXCEPTION(UnknownOptionException, OptionException, "Unknown option specified")
TOVRA_IMPLEMENT_EXCEPTION(AmbiguousOptionException, OptionException, "Ambiguous option specified")
TOVRA_IMPLEMENT_EXCEPTION(MissingOptionException, OptionException, "Required option not specified")
TOVRA_IMPLEMENT_EXCEPTION(MissingArgumentException, OptionException, "Missing option argument")
TOVRA_IMPLEMENT_EXCEPTION(InvalidOptionArgumentException, OptionException, "Invalid argument specified")
TOVRA_IMPLEMENT_EXCEPTION(UnexpectedArgumentException, OptionException, "Unexpected option argument")
TOVRA_IMPLEMENT_EXCEPTION(IncompatibleOptionsException, OptionException, "Incompatible options")
TOVRA_IMPLEMENT_EXCEPTION(DuplicateOptionException, OptionException, "Option must not be given more than once")
TOVRA_IMPLEMENT_EXCEPTION(EmptyOptionException, OptionException, "Empty option specified")

} // namespace Tovra::Util
