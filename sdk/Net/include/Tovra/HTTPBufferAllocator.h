// The shared pool of 4096-byte buffers behind every HTTP session and body stream, so that
// a busy process reuses its buffers instead of allocating two per request. Thread-safe.
#pragma once

#include <cstddef>

namespace Tovra::Net {

class HTTPBufferAllocator {
public:
    static constexpr std::size_t BUFFER_SIZE = 4096;

    // A buffer of BUFFER_SIZE bytes, from the pool when it has one.
    static char* allocate();
    // Returns a buffer from allocate() to the pool (or frees it when the pool is full).
    static void deallocate(char* buffer);
};

} // namespace Tovra::Net
