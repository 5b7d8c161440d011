#include "Tovra/HTTPBufferAllocator.h"

#include "Tovra/Mutex.h"

#include <vector>

namespace Tovra::Net {

namespace {

// Enough for the sessions and streams of many concurrent connections; more are freed.
constexpr std::size_t MAX_POOLED = 128;

struct Pool {
    FastMutex mutex;
    std::vector<char*> buffers;
};

// Never destroyed: sessions with static storage may return their buffers after the end of
// main, in any order relative to the pool.
Pool& pool()
{
    static Pool* instance = new Pool;
    return *instance;
}

} // namespace

char* HTTPBufferAllocator::allocate()
{
    Pool& p = pool();
    {
        ScopedLock<FastMutex> lock(p.mutex);
        if (!p.buffers.empty()) {
            char* buffer = p.buffers.back();
            p.buffers.pop_back();
            return buffer;
        }
    }
    return new char[BUFFER_SIZE];
}

void HTTPBufferAllocator::deallocate(char* buffer)
{
    if (!buffer) return;
    Pool& p = pool();
    {
        ScopedLock<FastMutex> lock(p.mutex);
        if (p.buffers.size() < MAX_POOLED) {
            p.buffers.push_back(buffer);
            return;
        }
    }
    delete[] buffer;
}

} // namespace Tovra::Net
