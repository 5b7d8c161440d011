// The buffered std::streambuf under every HTTP body stream: one 4096-byte buffer from the
// shared pool, filled by readFromDevice or emptied by writeToDevice of the subclass.
//
// Exceptions of the device (socket failures, malformed bodies) pass through underflow,
// overflow and sync unchanged; the HTTP streams put badbit into their exception mask, so the
// stream operation rethrows them to the caller instead of only setting a state bit. After a
// failed write the bytes that were buffered are dropped.
#pragma once

#include <ios>
#include <streambuf>
#include <utility>

namespace Tovra::Net {

class HTTPBasicStreamBuf : public std::streambuf {
public:
    // mode is std::ios::in or std::ios::out.
    explicit HTTPBasicStreamBuf(std::ios::openmode mode);
    ~HTTPBasicStreamBuf() override;
    HTTPBasicStreamBuf(const HTTPBasicStreamBuf&) = delete;
    HTTPBasicStreamBuf& operator=(const HTTPBasicStreamBuf&) = delete;

    // Ends an output stream: sends what is buffered (a chunked stream adds its last chunk).
    // Throws what the device throws. Does nothing for input; safe to call twice.
    virtual void close();

protected:
    // Fills buffer with at most length bytes; 0 at the end of the body.
    virtual int readFromDevice(char* buffer, std::streamsize length);
    // Writes length bytes; returns the count taken.
    virtual int writeToDevice(const char* buffer, std::streamsize length);

    int_type underflow() override;
    int_type overflow(int_type c) override;
    int sync() override;

    // Hands the buffered output to writeToDevice; -1 when it took less.
    int flushBuffer();
    bool writing() const { return (_mode & std::ios::out) != 0; }

private:
    static constexpr std::streamsize PUTBACK = 4;
    char* _pBuffer;
    std::ios::openmode _mode;
};

// Binds a stream to a stream buffer it owns, with badbit in the exception mask.
template <class Stream, class Buf>
class HTTPOwningStream : public Stream {
public:
    template <class... Args>
    explicit HTTPOwningStream(Args&&... args) : Stream(nullptr), _buf(std::forward<Args>(args)...)
    {
        Stream::rdbuf(&_buf);
        this->exceptions(std::ios::badbit);
    }
    // See HTTPBasicStreamBuf::close.
    void close() { _buf.close(); }

private:
    Buf _buf;
};

} // namespace Tovra::Net
