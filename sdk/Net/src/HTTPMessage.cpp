/*
 * Gives requests and responses typed access to the standard header fields: content length,
 * transfer encoding, content type, connection and keep-alive. Each value lives only as a field of
 * the underlying header map. An absent field reads back as a default.
 */
#include "Tovra/HTTPMessage.h"

#include "Tovra/NumberParser.h"
#include "Tovra/String.h"

namespace Tovra::Net {

const std::string HTTPMessage::HTTP_1_0 = "HTTP/1.0";
const std::string HTTPMessage::HTTP_1_1 = "HTTP/1.1";
const std::string HTTPMessage::IDENTITY_TRANSFER_ENCODING = "identity";
const std::string HTTPMessage::CHUNKED_TRANSFER_ENCODING = "chunked";
const std::string HTTPMessage::CONTENT_LENGTH = "Content-Length";
const std::string HTTPMessage::CONTENT_TYPE = "Content-Type";
const std::string HTTPMessage::TRANSFER_ENCODING = "Transfer-Encoding";
const std::string HTTPMessage::CONNECTION = "Connection";
const std::string HTTPMessage::PROXY_CONNECTION = "Proxy-Connection";
const std::string HTTPMessage::CONNECTION_KEEP_ALIVE = "Keep-Alive";
const std::string HTTPMessage::CONNECTION_CLOSE = "Close";
const std::string HTTPMessage::UPGRADE = "Upgrade";

void HTTPMessage::setContentLength(std::int64_t length)
{
    // The unknown-length sentinel removes the field instead of being written out as a number.
    if (length == UNKNOWN_CONTENT_LENGTH)
        erase(CONTENT_LENGTH);
    else
        set(CONTENT_LENGTH, std::to_string(length));
}

std::int64_t HTTPMessage::getContentLength64() const
{
    auto it = find(CONTENT_LENGTH);
    if (it == end()) return UNKNOWN_CONTENT_LENGTH;
    // Once the field exists its text is parsed as given; the sentinel is returned only when it is
    // absent.
    return NumberParser::parse64(it->second);
}

void HTTPMessage::setTransferEncoding(const std::string& encoding)
{
    // Identity is what an absent field means, so it is stored by erasing the field; the match
    // ignores case.
    if (equalsIgnoreCase(encoding, IDENTITY_TRANSFER_ENCODING))
        erase(TRANSFER_ENCODING);
    else
        set(TRANSFER_ENCODING, encoding);
}

const std::string& HTTPMessage::getTransferEncoding() const
{
    return get(TRANSFER_ENCODING, IDENTITY_TRANSFER_ENCODING);
}

void HTTPMessage::setChunkedTransferEncoding(bool flag)
{
    if (flag)
        set(TRANSFER_ENCODING, CHUNKED_TRANSFER_ENCODING);
    else
        erase(TRANSFER_ENCODING);
}

bool HTTPMessage::getChunkedTransferEncoding() const
{
    return equalsIgnoreCase(getTransferEncoding(), CHUNKED_TRANSFER_ENCODING);
}

const std::string& HTTPMessage::getContentType() const
{
    // Returned when the field is absent; being static, the returned reference stays valid after
    // the call.
    static const std::string unknown = "application/octet-stream";
    return get(CONTENT_TYPE, unknown);
}

void HTTPMessage::setKeepAlive(bool keepAlive)
{
    set(CONNECTION, keepAlive ? CONNECTION_KEEP_ALIVE : CONNECTION_CLOSE);
}

bool HTTPMessage::getKeepAlive() const
{
    auto it = find(CONNECTION);
    // An explicit Connection field decides: any value other than Close, in any case, means
    // keep-alive. Without the field, only HTTP/1.1 keeps the connection alive.
    if (it != end()) return !equalsIgnoreCase(it->second, CONNECTION_CLOSE);
    return getVersion() == HTTP_1_1;
}

} // namespace Tovra::Net
