// Parses command-line arguments one at a time against an OptionSet.
//
// Windows style (unixStyle false): "/name", "/name:value", "/name=value"; names may be
// abbreviated. Unix style: "--name[=value]", "-s[value]", and "--" alone ends option parsing
// (every later argument is left as a plain argument). An option whose required argument is not
// attached takes the next argument as its value.
//
// One parser serves one pass over one command line; it is not thread-safe.
#pragma once

#include "Tovra/Util/OptionSet.h"

#include <set>
#include <string>

namespace Tovra::Util {

class OptionParser {
public:
    // The set must outlive the parser.
    explicit OptionParser(const OptionSet& options);

    void setUnixStyle(bool flag) { _unixStyle = flag; }
    bool isUnixStyle() const { return _unixStyle; }

    // Returns true when the argument was consumed: as an option (name = its full name, value =
    // its argument or empty), as the value of a pending option, as a pending option itself
    // (name empty), or as Unix-style "--" (name empty). Returns false when the argument is not
    // an option; it then belongs to the program. Throws the OptionException subclasses:
    // EmptyOptionException for a prefix without a name, Unknown/Ambiguous from the lookup,
    // IncompatibleOptionsException(fullName) for a second option of one group (checked before
    // repetition, so a grouped option given twice reports this too),
    // DuplicateOptionException(fullName) for a repeated non-repeatable option, and the
    // argument errors of Option::process.
    bool process(const std::string& argument, std::string& name, std::string& value);

    // Call once after the last argument: MissingOptionException(fullName) for the first required
    // option not given; MissingArgumentException when an option still waits for its argument.
    void checkRequired() const;

private:
    bool processOption(const std::string& text, bool isShort, std::string& name, std::string& value);
    bool processUnix(const std::string& argument, std::string& name, std::string& value);

    const OptionSet& _options;
    bool _unixStyle = true;
    std::set<std::string> _groups;
    std::set<std::string> _specified;
    std::string _pending;
    bool _ignoreRest = false;
};

} // namespace Tovra::Util
