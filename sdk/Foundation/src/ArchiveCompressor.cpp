/*
 * Compresses finished archive files into gzip copies on one background thread, then deletes each
 * plain file. compress() queues a path under _mutex and signals _cond. run() on the worker pops
 * one path at a time, marks _busy and calls compressFile() with the lock released.
 * copyCompressed() streams the source in BLOCK_SIZE chunks through GzipWriter into path + ".gz".
 * idle() and waitIdle() report an empty queue with no file in progress, and the destructor sets
 * _stop, then joins once the queue drains.
 */
#include "Tovra/ArchiveCompressor.h"

#include "Tovra/Exception.h"
#include "Tovra/FilePath.h"

#include <chrono>
#include <fstream>
#include <system_error>
#include <zlib.h>

namespace Tovra {

namespace {

constexpr std::size_t BLOCK_SIZE = 8192;
// Window bits of 15 give deflate its largest window; adding 16 makes it write a gzip header and
// trailer instead of a zlib one, so the output is a valid .gz file.
constexpr int GZIP_WINDOW_BITS = 15 + 16; // 16 selects the gzip container

// A deflate stream in gzip format that writes to a file; throws WriteFileException.
class GzipWriter {
public:
    GzipWriter(const std::filesystem::path& path, const std::string& name, bool& created)
        : _out(path, std::ios::binary), _name(name)
    {
        // created is still false here, so the caller will not delete a file of the same name that
        // this call never made.
        if (!_out) throw CreateFileException(_name);
        created = true;
        if (deflateInit2(&_z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GZIP_WINDOW_BITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw WriteFileException(_name);
        _init = true;
    }
    ~GzipWriter()
    {
        // deflateEnd frees zlib's internal state and runs only after deflateInit2 has succeeded.
        if (_init) deflateEnd(&_z);
    }
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    void write(const char* data, std::size_t size, bool finish)
    {
        _z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        _z.avail_in = uInt(size);
        int rc = Z_OK;
        // Each pass hands deflate an empty buffer; the loop repeats while the buffer comes back
        // full, since more output may be pending, and on the finishing call until Z_STREAM_END,
        // which means the gzip trailer is written.
        do {
            _z.next_out = reinterpret_cast<Bytef*>(_buf);
            _z.avail_out = sizeof _buf;
            rc = deflate(&_z, finish ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) throw WriteFileException(_name);
            _out.write(_buf, std::streamsize(sizeof _buf - _z.avail_out));
            if (!_out) throw WriteFileException(_name);
        } while (_z.avail_out == 0 || (finish && rc != Z_STREAM_END));
    }
    void close()
    {
        _out.close();
        if (!_out) throw WriteFileException(_name);
    }

private:
    std::ofstream _out;
    std::string _name;
    z_stream _z{};
    bool _init = false;
    char _buf[BLOCK_SIZE];
};

// Sets created once gzPath exists, so a failure deletes only a file of ours.
void copyCompressed(const std::string& path, const std::string& gzPath, bool& created)
{
    std::ifstream in(FilePath::fromUTF8(path), std::ios::binary);
    if (!in) throw OpenFileException(path);
    GzipWriter out(FilePath::fromUTF8(gzPath), gzPath, created);
    char buf[BLOCK_SIZE];
    for (;;) {
        in.read(buf, sizeof buf);
        if (in.bad()) throw ReadFileException(path);
        // The short read at file end sets eof, so the last chunk is passed with finish. An exactly
        // 8192-byte file fills the first read without eof; the second read gets 0 bytes and eof,
        // so write(buf, 0, true) only flushes the trailer.
        const bool last = in.eof();
        out.write(buf, std::size_t(in.gcount()), last);
        if (last) break;
    }
    out.close();
}

} // namespace

ArchiveCompressor::ArchiveCompressor()
{
    _thread.start([this] { run(); });
}

ArchiveCompressor::~ArchiveCompressor()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
    }
    _cond.notify_all();
    _thread.join();
}

void ArchiveCompressor::compress(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queue.push_back(path);
    }
    _cond.notify_all();
}

bool ArchiveCompressor::waitIdle(long milliseconds)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _cond.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return _queue.empty() && !_busy; });
}

bool ArchiveCompressor::idle()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _queue.empty() && !_busy;
}

bool ArchiveCompressor::compressFile(const std::string& path)
{
    const std::string gzPath = path + ".gz";
    std::error_code ec;
    bool created = false;
    try {
        copyCompressed(path, gzPath, created);
    } catch (const Exception&) {
        // The source file is left in place and the result is false.
        if (created) std::filesystem::remove(FilePath::fromUTF8(gzPath), ec);
        return false;
    }
    // The source is deleted only after close() succeeded; the return value tells whether that
    // removal worked.
    return std::filesystem::remove(FilePath::fromUTF8(path), ec);
}

void ArchiveCompressor::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _cond.wait(lock, [this] { return _stop || !_queue.empty(); });
        // Requests still queued at destruction are finished, so no archive is left half done.
        if (_queue.empty()) return;
        const std::string path = _queue.front();
        _queue.pop_front();
        _busy = true;
        // Compression runs unlocked so compress() and idle() do not wait for it; _busy keeps
        // idle() false while the queue is empty but a file is still being written.
        lock.unlock();
        try {
            compressFile(path);
        } catch (...) {
            // Compression failures are not reported; the plain archive stays.
        }
        lock.lock();
        _busy = false;
        // Wakes waitIdle() callers whose condition may now hold.
        _cond.notify_all();
    }
}

} // namespace Tovra
