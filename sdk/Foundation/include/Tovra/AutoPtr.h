// Smart pointer over intrusively counted objects (RefCountedObject and its subclasses).
#pragma once

#include "Tovra/Exception.h"

#include <utility>

namespace Tovra {

template <class C>
class AutoPtr {
public:
    AutoPtr() noexcept = default;
    // Takes over the reference the caller holds (no duplicate).
    AutoPtr(C* ptr) noexcept : _ptr(ptr) {}
    // shared = true adds a reference instead of taking one over.
    AutoPtr(C* ptr, bool shared) : _ptr(ptr) { if (shared && _ptr) _ptr->duplicate(); }
    AutoPtr(const AutoPtr& other) : _ptr(other._ptr) { if (_ptr) _ptr->duplicate(); }
    AutoPtr(AutoPtr&& other) noexcept : _ptr(std::exchange(other._ptr, nullptr)) {}
    template <class O>
    AutoPtr(const AutoPtr<O>& other) : _ptr(const_cast<O*>(other.get())) { if (_ptr) _ptr->duplicate(); }
    ~AutoPtr() { if (_ptr) _ptr->release(); }

    AutoPtr& operator=(AutoPtr other) noexcept { std::swap(_ptr, other._ptr); return *this; }
    AutoPtr& operator=(C* ptr) { AutoPtr tmp(ptr); std::swap(_ptr, tmp._ptr); return *this; }

    void reset() { AutoPtr().swap(*this); }
    void reset(C* ptr, bool shared = false) { AutoPtr(ptr, shared).swap(*this); }
    void swap(AutoPtr& other) noexcept { std::swap(_ptr, other._ptr); }

    // Hands the reference to the caller.
    C* duplicate() const { if (_ptr) _ptr->duplicate(); return _ptr; }

    template <class O>
    AutoPtr<O> cast() const
    {
        O* p = dynamic_cast<O*>(_ptr);
        return AutoPtr<O>(p, true);
    }

    C* get() const noexcept { return _ptr; }
    C* operator->() const { if (!_ptr) throw NullPointerException(); return _ptr; }
    C& operator*() const { if (!_ptr) throw NullPointerException(); return *_ptr; }
    explicit operator bool() const noexcept { return _ptr != nullptr; }
    bool isNull() const noexcept { return _ptr == nullptr; }
    bool operator==(const AutoPtr& other) const noexcept { return _ptr == other._ptr; }
    bool operator==(const C* ptr) const noexcept { return _ptr == ptr; }

private:
    C* _ptr = nullptr;
};

} // namespace Tovra
