/*
 * Keeps options in the order they were added, with unique full names, and resolves a command-line
 * name to one of them by short-name prefix or by abbreviated long name.
 */
#include "Tovra/Util/OptionSet.h"

#include "Tovra/Util/OptionException.h"

namespace Tovra::Util {

void OptionSet::addOption(const Option& option)
{
    tovra_assert(!option.fullName().empty());
    for (const Option& existing : _options)
        if (existing.fullName() == option.fullName()) throw DuplicateOptionException(option.fullName());
    _options.push_back(option);
}

bool OptionSet::hasOption(const std::string& name, bool matchShortNames) const
{
    try {
        findOption(name, matchShortNames);
        return true;
    } catch (const OptionException&) {
        return false;
    }
}

const Option& OptionSet::findOption(const std::string& name, bool matchShortNames) const
{
    const Option* pFound = nullptr;
    for (const Option& option : _options) {
        const bool matches = matchShortNames ? option.matchesShort(name) : option.matchesPartial(name);
        if (!matches) continue;
        // Short-name matches are never exact, so any second short match is ambiguous.
        const bool exact = !matchShortNames && option.matchesFull(name);
        if (!pFound) {
            pFound = &option;
            if (exact) break;
        } else if (exact) {
            // An exact name must stay selectable even when it abbreviates a longer one before it.
            pFound = &option;
            break;
        } else {
            // Example: with "verbose" and "version", "ver" is ambiguous; with "verbose" and
            // "verb", "verb" picks "verb" in either order.
            throw AmbiguousOptionException(name);
        }
    }
    if (!pFound) throw UnknownOptionException(name);
    return *pFound;
}

} // namespace Tovra::Util
