// What HTTP requests and responses share: the protocol version and the header fields with
// their typed accessors (length, transfer encoding, keep-alive).
#pragma once

#include "Tovra/MessageHeader.h"

#include <cstdint>
#include <string>

namespace Tovra::Net {

class HTTPMessage : public MessageHeader {
public:
    static const std::string HTTP_1_0;
    static const std::string HTTP_1_1;
    static const std::string IDENTITY_TRANSFER_ENCODING;
    static const std::string CHUNKED_TRANSFER_ENCODING;
    static constexpr std::int64_t UNKNOWN_CONTENT_LENGTH = -1;
    static const std::string CONTENT_LENGTH;
    static const std::string CONTENT_TYPE;
    static const std::string TRANSFER_ENCODING;
    static const std::string CONNECTION;
    static const std::string PROXY_CONNECTION;
    static const std::string CONNECTION_KEEP_ALIVE;
    static const std::string CONNECTION_CLOSE;
    static const std::string UPGRADE;

    HTTPMessage() = default;
    explicit HTTPMessage(const std::string& version) : _version(version) {}

    void setVersion(const std::string& version) { _version = version; }
    const std::string& getVersion() const { return _version; }

    // -1 erases "Content-Length"; any other value sets it in decimal.
    void setContentLength(std::int64_t length);
    void setContentLength64(std::int64_t length) { setContentLength(length); }
    // -1 when there is no "Content-Length"; otherwise its value (decimal, "," allowed between
    // digits). A value that is not a number throws SyntaxException.
    std::int64_t getContentLength64() const;
    std::int64_t getContentLength() const { return getContentLength64(); }
    bool hasContentLength() const { return has(CONTENT_LENGTH); }

    // Sets "Transfer-Encoding"; "identity" erases it.
    void setTransferEncoding(const std::string& encoding);
    // "Transfer-Encoding", "identity" when absent.
    const std::string& getTransferEncoding() const;
    // true sets "Transfer-Encoding: chunked", false erases the field.
    void setChunkedTransferEncoding(bool flag);
    bool getChunkedTransferEncoding() const;

    void setContentType(const std::string& mediaType) { set(CONTENT_TYPE, mediaType); }
    const std::string& getContentType() const;

    // Sets "Connection" to "Keep-Alive" or "Close".
    void setKeepAlive(bool keepAlive);
    // With "Connection": true unless it is "Close" (any case). Without: true exactly for
    // HTTP/1.1.
    bool getKeepAlive() const;

private:
    std::string _version = HTTP_1_0;
};

} // namespace Tovra::Net
