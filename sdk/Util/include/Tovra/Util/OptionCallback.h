// Callbacks that an Option invokes when the application processes it.
//
// An Option owns its callback and clones it when the Option is copied, so a callback must be
// cheap to copy and must not own the object it calls.
#pragma once

#include "Tovra/Exception.h"

#include <string>

namespace Tovra::Util {

class AbstractOptionCallback {
public:
    // Called by Application::onOption with the option's full name and its argument (empty when
    // the option takes none). Exceptions propagate out of Application::init.
    virtual void invoke(const std::string& name, const std::string& value) const = 0;
    // A new copy; the caller owns it.
    virtual AbstractOptionCallback* clone() const = 0;
    virtual ~AbstractOptionCallback() = default;

protected:
    AbstractOptionCallback() = default;
    AbstractOptionCallback(const AbstractOptionCallback&) = default;
    AbstractOptionCallback& operator=(const AbstractOptionCallback&) = default;
};

// Calls a member function (name, value) of an object that the caller keeps alive for as long as
// the option may be processed. A null object fails the assertion "pObject".
template <class C>
class OptionCallback : public AbstractOptionCallback {
public:
    using Callback = void (C::*)(const std::string& name, const std::string& value);

    OptionCallback(C* pObject, Callback method) : _pObject(pObject), _method(method)
    {
        tovra_assert(pObject);
    }

    void invoke(const std::string& name, const std::string& value) const override
    {
        (_pObject->*_method)(name, value);
    }

    AbstractOptionCallback* clone() const override { return new OptionCallback(*this); }

private:
    C* _pObject;
    Callback _method;
};

} // namespace Tovra::Util
