// One object per thread, made on the thread's first use and destroyed when the thread ends.
//
// Use it instead of a thread_local variable whose type has a destructor (a buffer, a vector). The
// Windows build's compiler emulates thread_local storage and, when a thread ends, frees that
// storage before it runs the destructors of the objects in it: each destructor then reads a
// freed block, frees whatever pointer it finds there (by then perhaps another thread's live
// memory) and writes into it. Under Wine this corrupted the heap now and then when the
// dispatcher's workers ended. Here each thread's object lives on the heap and only its address is
// kept per thread (a fiber-local slot on Windows, a thread-specific key on POSIX), so the object
// is destroyed whole. Plain thread_local variables of trivially destructible types are fine.
//
// Meant for objects of static storage duration (a function-local static, a namespace-scope
// variable): the per-thread slot is never given back, so a thread that ends during or after the
// process's exit still finds it. The object of a thread still running at exit is not destroyed.
//
// Threads: each thread sees only its own object; construction of the ThreadLocal itself follows
// the rules for statics. The constructor throws SystemException when the system has no slot left.
#pragma once

#include <utility>

namespace Tovra {

// The per-thread slot under ThreadLocal: a pointer per thread, and a function that destroys a
// thread's non-null pointer when that thread ends.
class ThreadSlot {
public:
    using Destroy = void (*)(void* value);

    explicit ThreadSlot(Destroy destroy);
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;

    // The calling thread's pointer; nullptr until it set one.
    void* get() const;
    // Sets the calling thread's pointer, which the slot then destroys when the thread ends.
    // Throws SystemException when the system cannot store it.
    void set(void* value);

private:
    // The platform's slot index, or its key.
    unsigned long _index;
    Destroy _destroy;
};

template <class T>
class ThreadLocal {
public:
    ThreadLocal() : _slot([](void* value) { delete static_cast<T*>(value); }) {}

    // The calling thread's object, default-constructed on its first use.
    T& operator*()
    {
        if (void* value = _slot.get()) return *static_cast<T*>(value);
        auto* pObject = new T();
        try {
            _slot.set(pObject);
        } catch (...) {
            delete pObject;
            throw;
        }
        return *pObject;
    }
    T* operator->() { return &**this; }

private:
    ThreadSlot _slot;
};

} // namespace Tovra
