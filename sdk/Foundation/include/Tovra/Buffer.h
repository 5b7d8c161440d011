// A contiguous buffer of T with a capacity and a used size. It either owns its storage or
// wraps memory that belongs to the caller; only an owning buffer can grow.
#pragma once

#include "Tovra/Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace Tovra {

template <class T>
class Buffer {
public:
    explicit Buffer(std::size_t capacity = 0)
        : _capacity(capacity), _size(capacity), _ptr(capacity ? new T[capacity] : nullptr), _owner(true) {}
    // Wraps the caller's memory; the caller keeps it alive for the buffer's lifetime.
    Buffer(T* memory, std::size_t length) : _capacity(length), _size(length), _ptr(memory), _owner(false) {}
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { if (_owner) delete[] _ptr; }

    // Changes the used size; growing beyond the capacity reallocates (keeping the contents
    // when preserve is set) and throws InvalidAccessException for a non-owning buffer. The
    // capacity grows by at least half each time, so a buffer grown step by step (a frame
    // received piece by piece) is copied a logarithmic number of times, not once per step.
    void resize(std::size_t newSize, bool preserve = true)
    {
        if (newSize > _capacity) setCapacity(std::max(newSize, _capacity + _capacity / 2), preserve);
        _size = newSize;
    }
    void setCapacity(std::size_t newCapacity, bool preserve = true)
    {
        if (!_owner) throw InvalidAccessException("Cannot resize buffer which does not own its storage.");
        if (newCapacity == _capacity) return;
        T* p = newCapacity ? new T[newCapacity] : nullptr;
        if (preserve && _ptr) std::copy(_ptr, _ptr + std::min(_size, newCapacity), p);
        delete[] _ptr;
        _ptr = p;
        _capacity = newCapacity;
        if (_size > newCapacity) _size = newCapacity;
    }
    // Appends count elements, growing an owning buffer as needed.
    void append(const T* data, std::size_t count)
    {
        std::size_t old = _size;
        resize(_size + count);
        std::copy(data, data + count, _ptr + old);
    }

    std::size_t capacity() const { return _capacity; }
    std::size_t size() const { return _size; }
    std::size_t sizeBytes() const { return _size * sizeof(T); }
    bool empty() const { return _size == 0; }
    bool ownsMemory() const { return _owner; }
    T* begin() { return _ptr; }
    const T* begin() const { return _ptr; }
    T* end() { return _ptr + _size; }
    const T* end() const { return _ptr + _size; }
    T& operator[](std::size_t i) { return _ptr[i]; }
    const T& operator[](std::size_t i) const { return _ptr[i]; }

private:
    std::size_t _capacity;
    std::size_t _size;
    T* _ptr;
    bool _owner;
};

} // namespace Tovra
