/*
 * Describes one command-line option through chainable setters and decides whether argument text
 * names it. Text arrives without its leading dashes or slash. The long form is a case-insensitive
 * prefix of the full name, optionally followed by ':' or '=' and a value; the short form is the
 * short name with any value attached directly. process splits matching text into the option's
 * value and enforces whether an argument is required, optional or forbidden.
 */
#include "Tovra/Util/Option.h"

#include "Tovra/Util/AbstractConfiguration.h"
#include "Tovra/Util/OptionException.h"

namespace Tovra::Util {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Length of the name part: up to the first ':' or '='.
std::size_t namePartLength(const std::string& text)
{
    const std::size_t pos = text.find_first_of(":=");
    return pos == std::string::npos ? text.size() : pos;
}

// The first k characters of text are the first k characters of name, ignoring ASCII case.
bool abbreviates(const std::string& text, std::size_t k, const std::string& name)
{
    if (k > name.size()) return false;
    for (std::size_t i = 0; i < k; ++i)
        if (lowerAscii(text[i]) != lowerAscii(name[i])) return false;
    return true;
}

} // namespace

Option::Option() = default;

Option::Option(const std::string& fullName, const std::string& shortName, const std::string& description,
               bool required)
    : _shortName(shortName), _fullName(fullName), _description(description), _required(required)
{
}

// The callback is cloned rather than copied, so each Option holds its own callback object.
Option::Option(const Option& other)
    : _shortName(other._shortName),
      _fullName(other._fullName),
      _description(other._description),
      _required(other._required),
      _repeatable(other._repeatable),
      _argumentName(other._argumentName),
      _argumentRequired(other._argumentRequired),
      _group(other._group),
      _binding(other._binding),
      _pValidator(other._pValidator),
      _pCallback(other._pCallback ? other._pCallback->clone() : nullptr),
      _pBindingTarget(other._pBindingTarget)
{
}

// Copy and swap: if copying other throws, this object stays unchanged.
Option& Option::operator=(const Option& other)
{
    if (this != &other) {
        Option copy(other);
        _shortName.swap(copy._shortName);
        _fullName.swap(copy._fullName);
        _description.swap(copy._description);
        _required = copy._required;
        _repeatable = copy._repeatable;
        _argumentName.swap(copy._argumentName);
        _argumentRequired = copy._argumentRequired;
        _group.swap(copy._group);
        _binding.swap(copy._binding);
        _pValidator.swap(copy._pValidator);
        _pCallback.swap(copy._pCallback);
        _pBindingTarget.swap(copy._pBindingTarget);
    }
    return *this;
}

Option::~Option() = default;

Option& Option::shortName(const std::string& name) { _shortName = name; return *this; }
Option& Option::fullName(const std::string& name) { _fullName = name; return *this; }
Option& Option::description(const std::string& text) { _description = text; return *this; }
Option& Option::required(bool flag) { _required = flag; return *this; }
Option& Option::repeatable(bool flag) { _repeatable = flag; return *this; }

Option& Option::argument(const std::string& name, bool required)
{
    _argumentName = name;
    _argumentRequired = required;
    return *this;
}

Option& Option::noArgument()
{
    _argumentName.clear();
    _argumentRequired = false;
    return *this;
}

Option& Option::group(const std::string& group) { _group = group; return *this; }

Option& Option::binding(const std::string& key) { return binding(key, nullptr); }

Option& Option::binding(const std::string& key, AbstractConfiguration* pTarget)
{
    _binding = key;
    _pBindingTarget.reset(pTarget, true);
    return *this;
}

Option& Option::validator(Validator::Ptr pValidator)
{
    _pValidator = pValidator;
    return *this;
}

Option& Option::callback(const AbstractOptionCallback& cb)
{
    _pCallback.reset(cb.clone());
    return *this;
}

bool Option::matchesShort(const std::string& text) const
{
    // A prefix test: short name "v" matches "v" and also "v3", where "3" is the attached value.
    return !text.empty() && !_shortName.empty() && text.compare(0, _shortName.size(), _shortName) == 0;
}

bool Option::matchesPartial(const std::string& text) const
{
    // Example: "verb=2" matches full name "verbose", because "verb" is a case-insensitive prefix
    // of it.
    return !text.empty() && abbreviates(text, namePartLength(text), _fullName);
}

bool Option::matchesFull(const std::string& text) const
{
    const std::size_t k = namePartLength(text);
    // True only when the name part has the full name's length, so "VERBOSE:1" matches "verbose"
    // but "verb" does not.
    return k == _fullName.size() && abbreviates(text, k, _fullName);
}

void Option::process(const std::string& text, std::string& value) const
{
    const std::size_t k = namePartLength(text);
    // Text whose name part is not a prefix of the full name is handled as the short form.
    if (!abbreviates(text, k, _fullName)) {
        processShort(text, value);
        return;
    }
    const bool separated = k < text.size();
    value.clear();
    if (takesArgument()) {
        // With an optional argument and no separator the value stays empty.
        if (_argumentRequired && !separated)
            throw MissingArgumentException(_fullName + " requires " + _argumentName);
        // Example: "level=3" gives value "3"; "level=" gives an empty value, which even a required
        // argument accepts.
        if (separated) value = text.substr(k + 1);
    } else if (separated) {
        throw UnexpectedArgumentException(text);
    }
}

void Option::processShort(const std::string& text, std::string& value) const
{
    if (_shortName.empty() || text.compare(0, _shortName.size(), _shortName) != 0)
        throw UnknownOptionException(text);
    const std::string attached = text.substr(_shortName.size());
    value.clear();
    if (takesArgument()) {
        if (_argumentRequired && attached.empty())
            throw MissingArgumentException(_shortName + " requires " + _argumentName);
        value = attached;
    } else if (!attached.empty()) {
        throw UnexpectedArgumentException(text);
    }
}

} // namespace Tovra::Util
