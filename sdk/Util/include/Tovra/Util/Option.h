// One command-line option definition: names, argument, group, binding, validator, callback.
//
// Option is a plain value: OptionSet stores copies. Copying clones the callback and shares the
// validator and the binding target. Every setter returns the option itself, so a definition
// reads as one chained expression:
//
//     Option("install", "i", "install the program").group("action").callback(cb)
//
// Matching (k = position of the first ':' or '=' in the text, or its length):
//   matchesPartial: the text is not empty and its first k characters are a prefix of the full
//                   name, ASCII letters compared case-insensitively ("inst" selects "install").
//   matchesFull:    additionally k equals the full name's length.
//   matchesShort:   the short name is not empty and the text begins with it (case-sensitive).
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/Util/OptionCallback.h"
#include "Tovra/Util/Validator.h"

#include <memory>
#include <string>

namespace Tovra::Util {

class AbstractConfiguration;

class Option {
public:
    Option();
    // fullName must not be empty by the time the option is added to an OptionSet.
    explicit Option(const std::string& fullName, const std::string& shortName = std::string(),
                    const std::string& description = std::string(), bool required = false);
    Option(const Option& other);
    Option& operator=(const Option& other);
    ~Option();

    Option& shortName(const std::string& name);
    Option& fullName(const std::string& name);
    Option& description(const std::string& text);
    Option& required(bool flag);
    Option& repeatable(bool flag);
    // The option takes an argument; with required false it may be attached with ':' or '='.
    Option& argument(const std::string& name, bool required = true);
    Option& noArgument();
    Option& group(const std::string& group);
    // The value is stored under this configuration key by Application::onOption: into
    // pTarget when given (shared reference), else into the application's configuration.
    Option& binding(const std::string& key);
    Option& binding(const std::string& key, AbstractConfiguration* pTarget);
    Option& validator(Validator::Ptr pValidator);
    // Stores a clone of the callback.
    Option& callback(const AbstractOptionCallback& cb);

    const std::string& shortName() const { return _shortName; }
    const std::string& fullName() const { return _fullName; }
    const std::string& description() const { return _description; }
    bool required() const { return _required; }
    bool repeatable() const { return _repeatable; }
    bool takesArgument() const { return !_argumentName.empty(); }
    bool argumentRequired() const { return _argumentRequired; }
    const std::string& argumentName() const { return _argumentName; }
    const std::string& group() const { return _group; }
    const std::string& binding() const { return _binding; }
    // Null when none; owned by the option.
    AbstractOptionCallback* callback() const { return _pCallback.get(); }
    // Null when none.
    Validator* validator() const { return _pValidator.get(); }
    // Null when the value is bound into the application's configuration.
    AbstractConfiguration* bindingTarget() const { return _pBindingTarget.get(); }

    bool matchesShort(const std::string& text) const;
    bool matchesPartial(const std::string& text) const;
    bool matchesFull(const std::string& text) const;

    // Splits option text (after the prefix) into the option's argument value.
    // Long form (the name part abbreviates the full name): MissingArgumentException
    // "<fullName> requires <argumentName>" when a required argument has no ':'/'=';
    // UnexpectedArgumentException(text) when an option without argument has one.
    // Short form: UnknownOptionException(text) when the text does not begin with the short name;
    // MissingArgumentException "<shortName> requires <argumentName>" when a required argument is
    // not attached; UnexpectedArgumentException(text) for attached text without an argument.
    void process(const std::string& text, std::string& value) const;

private:
    void processShort(const std::string& text, std::string& value) const;

    std::string _shortName;
    std::string _fullName;
    std::string _description;
    bool _required = false;
    bool _repeatable = false;
    std::string _argumentName;
    bool _argumentRequired = false;
    std::string _group;
    std::string _binding;
    Validator::Ptr _pValidator;
    std::unique_ptr<AbstractOptionCallback> _pCallback;
    AutoPtr<AbstractConfiguration> _pBindingTarget; // complete type needed only in Option.cpp
};

} // namespace Tovra::Util
