/*
 * Keeps one process-wide pool of CHUNK_SIZE buffers for ByteQueue, guarded by a single mutex.
 * takeChunk() reuses a pooled buffer or allocates a new one. giveChunk() keeps up to SPARE_CHUNKS
 * returned buffers and frees the rest.
 */
#include "Tovra/ByteQueue.h"

#include <mutex>
#include <vector>

namespace Tovra {

namespace {

struct ChunkStore {
    std::mutex mutex;
    std::vector<char*> chunks;
};

ChunkStore& store()
{
    // Never destroyed: queues of threads that outlive static destruction may still give back.
    static ChunkStore* const pStore = [] {
        auto* p = new ChunkStore;
        // Reserving up front means push_back under the lock never reallocates, since it only runs
        // while the size is below SPARE_CHUNKS.
        p->chunks.reserve(ByteQueue::SPARE_CHUNKS);
        return p;
    }();
    return *pStore;
}

} // namespace

char* ByteQueue::takeChunk()
{
    ChunkStore& s = store();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.chunks.empty()) {
            char* data = s.chunks.back();
            s.chunks.pop_back();
            return data;
        }
    }
    // Allocation happens outside the lock; the buffer's contents are uninitialized.
    return new char[CHUNK_SIZE];
}

void ByteQueue::giveChunk(char* data) noexcept
{
    if (!data) return;
    ChunkStore& s = store();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.chunks.size() < SPARE_CHUNKS) {
            s.chunks.push_back(data);
            return;
        }
    }
    delete[] data;
}

std::size_t ByteQueue::spareChunks()
{
    ChunkStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.chunks.size();
}

} // namespace Tovra
