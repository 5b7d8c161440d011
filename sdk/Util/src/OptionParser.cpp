/*
 * Turns command-line arguments, one per call, into an option name and value. Across calls it
 * remembers the options and groups already seen, an option still waiting for its argument, and
 * whether "--" has ended option parsing. After the last argument, checkRequired reports missing
 * required options and an option left without its argument.
 */
#include "Tovra/Util/OptionParser.h"

#include "Tovra/Util/OptionException.h"

namespace Tovra::Util {

OptionParser::OptionParser(const OptionSet& options) : _options(options) {}

bool OptionParser::process(const std::string& argument, std::string& name, std::string& value)
{
    name.clear();
    value.clear();
    // After "--" every argument is returned as a non-option.
    if (_ignoreRest) return false;
    // The previous option needed an argument and had none attached, so this whole argument becomes
    // its value even if it starts with a dash.
    if (!_pending.empty()) {
        const Option& option = _options.findOption(_pending, false);
        const std::string text = _pending + "=" + argument;
        _pending.clear();
        option.process(text, value);
        name = option.fullName();
        return true;
    }
    if (_unixStyle) return processUnix(argument, name, value);
    if (argument.empty() || argument[0] != '/') return false;
    return processOption(argument.substr(1), false, name, value);
}

bool OptionParser::processUnix(const std::string& argument, std::string& name, std::string& value)
{
    if (argument.size() < 2 || argument[0] != '-') return false;
    if (argument == "--") {
        _ignoreRest = true;
        // Returns true with an empty name: the argument is consumed but there is no option to
        // report.
        return true;
    }
    if (argument[1] == '-') return processOption(argument.substr(2), false, name, value);
    return processOption(argument.substr(1), true, name, value);
}

bool OptionParser::processOption(const std::string& text, bool isShort, std::string& name, std::string& value)
{
    if (text.empty()) throw EmptyOptionException();
    const Option& option = _options.findOption(text, isShort);
    if (!option.group().empty() && !_groups.insert(option.group()).second)
        throw IncompatibleOptionsException(option.fullName());
    if (!_specified.insert(option.fullName()).second && !option.repeatable())
        throw DuplicateOptionException(option.fullName());
    const bool attached = isShort ? text.size() > option.shortName().size()
                                  : text.find_first_of(":=") != std::string::npos;
    if (option.argumentRequired() && !attached) {
        // Returns true with an empty name; the value arrives with the next argument.
        _pending = option.fullName();
        return true;
    }
    option.process(text, value);
    name = option.fullName();
    return true;
}

void OptionParser::checkRequired() const
{
    for (const Option& option : _options)
        if (option.required() && _specified.count(option.fullName()) == 0)
            throw MissingOptionException(option.fullName());
    if (!_pending.empty()) {
        std::string value;
        // Processing the bare name throws MissingArgumentException, since the pending option
        // requires an argument.
        _options.findOption(_pending, false).process(_pending, value);
    }
}

} // namespace Tovra::Util
