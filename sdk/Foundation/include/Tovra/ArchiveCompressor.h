// Compresses archived log files with gzip on a worker thread of its own, one after another in
// the order asked. Reference counted; the thread starts with the first request and ends when
// the last reference goes (after finishing the requests still queued).
//
// Compressing f writes f.gz and deletes f; when reading or writing fails, the partial f.gz is
// deleted and f kept. Failures are not reported.
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/RefCountedObject.h"
#include "Tovra/Thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace Tovra {

class ArchiveCompressor : public RefCountedObject {
public:
    using Ptr = AutoPtr<ArchiveCompressor>;

    ArchiveCompressor();

    // Queues the file (UTF-8 path) for compression; any thread.
    void compress(const std::string& path);
    // Waits until every queued request has been processed; answers false when that took
    // longer than the limit.
    bool waitIdle(long milliseconds);
    // Whether no request is queued or being processed; never waits.
    bool idle();

    // Compresses one file now on the calling thread; answers whether path.gz was written and
    // path deleted.
    static bool compressFile(const std::string& path);

protected:
    ~ArchiveCompressor() override;

private:
    void run();

    std::mutex _mutex;
    std::condition_variable _cond;
    std::deque<std::string> _queue;
    bool _busy = false;
    bool _stop = false;
    Thread _thread{"ArchiveCompressor"};
};

} // namespace Tovra
