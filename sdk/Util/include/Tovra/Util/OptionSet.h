// The options an application accepts, in the order they were added.
#pragma once

#include "Tovra/Util/Option.h"

#include <string>
#include <vector>

namespace Tovra::Util {

class OptionSet {
public:
    using Iterator = std::vector<Option>::const_iterator;

    // Copies the option to the end. An empty full name fails the assertion
    // "!option.fullName().empty()"; a full name already present (byte-wise) throws
    // DuplicateOptionException with that name.
    void addOption(const Option& option);

    // True when the name selects exactly one option (see findOption).
    bool hasOption(const std::string& name, bool matchShortNames = false) const;

    // Finds the option that the text selects: by short name when matchShortNames is set, else by
    // abbreviation of the full name, where an exact full-name match wins over abbreviations.
    // Throws AmbiguousOptionException(name) when two options match and the second is not an
    // exact match, UnknownOptionException(name) when none matches. The reference stays valid
    // until the next addOption.
    const Option& findOption(const std::string& name, bool matchShortNames = false) const;

    Iterator begin() const { return _options.begin(); }
    Iterator end() const { return _options.end(); }
    std::size_t size() const { return _options.size(); }

private:
    std::vector<Option> _options;
};

} // namespace Tovra::Util
