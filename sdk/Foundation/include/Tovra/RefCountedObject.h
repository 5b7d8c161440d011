// Intrusive reference counting: the object carries its own atomic count and deletes itself
// when the last AutoPtr lets go. Objects start with a count of one, owned by the creator
// (an AutoPtr constructed from a raw pointer takes over that reference).
#pragma once

#include <atomic>

namespace Tovra {

class RefCountedObject {
public:
    RefCountedObject() : _counter(1) {}
    RefCountedObject(const RefCountedObject&) = delete;
    RefCountedObject& operator=(const RefCountedObject&) = delete;

    void duplicate() const { _counter.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept
    {
        if (_counter.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
    }
    int referenceCount() const { return _counter.load(std::memory_order_relaxed); }

protected:
    virtual ~RefCountedObject() = default;

private:
    // Out of line on purpose: an inlined "delete this" through a base at a non-zero offset
    // (Channel, Formatter) makes GCC 12 warn about a path that never runs (-Wfree-nonheap-object).
    void destroy() const noexcept;

    mutable std::atomic<int> _counter;
};

} // namespace Tovra
