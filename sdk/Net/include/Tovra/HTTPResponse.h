// An HTTP response: version, status and reason phrase, then the header fields.
#pragma once

#include "Tovra/HTTPMessage.h"

#include <iosfwd>
#include <string>

namespace Tovra::Net {

class HTTPResponse : public HTTPMessage {
public:
    enum HTTPStatus {
        HTTP_CONTINUE = 100,
        HTTP_SWITCHING_PROTOCOLS = 101,
        HTTP_OK = 200,
        HTTP_CREATED = 201,
        HTTP_ACCEPTED = 202,
        HTTP_NO_CONTENT = 204,
        HTTP_MOVED_PERMANENTLY = 301,
        HTTP_FOUND = 302,
        HTTP_NOT_MODIFIED = 304,
        HTTP_BAD_REQUEST = 400,
        HTTP_UNAUTHORIZED = 401,
        HTTP_FORBIDDEN = 403,
        HTTP_NOT_FOUND = 404,
        HTTP_PROXY_AUTHENTICATION_REQUIRED = 407,
        HTTP_INTERNAL_SERVER_ERROR = 500,
        HTTP_BAD_GATEWAY = 502,
        HTTP_SERVICE_UNAVAILABLE = 503,
        HTTP_GATEWAY_TIMEOUT = 504,
    };
    static constexpr int MAX_VERSION_LENGTH = 8;
    static constexpr int MAX_STATUS_LENGTH = 3;
    static constexpr int MAX_REASON_LENGTH = 512;

    // HTTP/1.0 200 OK
    HTTPResponse() = default;
    // The reason comes from the table of standard phrases.
    explicit HTTPResponse(int status);
    HTTPResponse(int status, const std::string& reason);
    HTTPResponse(const std::string& version, int status, const std::string& reason);

    // Sets the status and the standard reason phrase for it.
    void setStatusAndReason(int status);
    void setStatus(int status) { _status = status; }
    int getStatus() const { return _status; }
    void setReason(const std::string& reason) { _reason = reason; }
    const std::string& getReason() const { return _reason; }

    // Writes the status line and the header, ending with the empty line; writes nothing when
    // it throws InvalidArgumentException: "Control character in the HTTP reason phrase" (other
    // than the horizontal tab), or those of checkFields.
    void write(std::ostream& ostr) const override;
    // Reads the status line and the header from the stream buffer, consuming nothing beyond
    // the empty line. Throws NetException "Error reading HTTP response header" for a stream
    // that is already bad, NoMessageException when the input ends before the first byte,
    // MessageException "No HTTP response header", "Invalid HTTP version string" (over 8
    // characters), "Invalid HTTP status code" (over 3 characters, or not a number), "HTTP
    // reason string too long" (over 512 characters), "Unterminated HTTP response line", or
    // those of MessageHeader::read. Exceptions of the stream buffer pass through unchanged.
    void read(std::istream& istr) override;

    // The standard phrase for a status ("OK", "Not Found", ...); "???" for an unknown one.
    static const std::string& getReasonForStatus(int status);

private:
    int _status = HTTP_OK;
    std::string _reason = "OK";
};

} // namespace Tovra::Net
