/*
 * Writes and parses HTTP status lines and maps status codes to standard reason phrases. Writing
 * checks the reason phrase and fields, then emits the version, code and reason, the fields and a
 * closing blank line. Reading parses the version, a three-digit code and the reason, each under
 * its own length limit. It then reads the header fields and only after that stores the parsed
 * values.
 */
#include "Tovra/HTTPResponse.h"

#include "StartLineReading.h"
#include "WireText.h"
#include "Tovra/NetException.h"
#include "Tovra/String.h"

#include <istream>
#include <map>
#include <ostream>

namespace Tovra::Net {

namespace {

constexpr int eof = std::char_traits<char>::eof();

// Built once on first use as a function-local static and shared by every lookup.
const std::map<int, std::string>& reasonTable()
{
    static const std::map<int, std::string> table = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    return table;
}

// Status codes are exactly three digits here; anything else is refused rather than read as
// some number.
bool parseStatus(const std::string& text, int& status)
{
    // Exactly three decimal digits are required; "200" gives 200, while "20" or "2x0" are refused.
    if (text.size() != 3) return false;
    status = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        status = status * 10 + (c - '0');
    }
    return true;
}

} // namespace

HTTPResponse::HTTPResponse(int status) : _status(status), _reason(getReasonForStatus(status))
{
}

HTTPResponse::HTTPResponse(int status, const std::string& reason) : _status(status), _reason(reason)
{
}

HTTPResponse::HTTPResponse(const std::string& version, int status, const std::string& reason)
    : HTTPMessage(version), _status(status), _reason(reason)
{
}

void HTTPResponse::setStatusAndReason(int status)
{
    _status = status;
    _reason = getReasonForStatus(status);
}

const std::string& HTTPResponse::getReasonForStatus(int status)
{
    static const std::string unknown = "???";
    auto it = reasonTable().find(status);
    // The table's strings and the static fallback both outlive the call, so returning a reference
    // is sound.
    return it == reasonTable().end() ? unknown : it->second;
}

void HTTPResponse::write(std::ostream& ostr) const
{
    // Only the reason phrase is checked here; the version and status are written as they stand.
    if (!isFieldValue(_reason)) throw InvalidArgumentException("Control character in the HTTP reason phrase");
    checkFields();
    ostr << getVersion() << " " << _status << " " << _reason << "\r\n";
    HTTPMessage::write(ostr);
    ostr << "\r\n";
}

void HTTPResponse::read(std::istream& istr)
{
    // A stream already in a bad state is refused before any byte is taken.
    if (istr.bad()) throw NetException("Error reading HTTP response header");
    std::streambuf& buf = *istr.rdbuf();
    int ch = buf.sbumpc();
    if (ch == eof) throw NoMessageException();
    skipLeadingSpace(buf, ch, "HTTP response line");
    if (ch == eof) throw MessageException("No HTTP response header");

    std::string version;
    // The loop stops at the length limit without consuming more. The check below then fails unless
    // the next character is white space, so an over-long version or the end of input is refused.
    while (ch != eof && !isSpace(ch) && version.size() < std::size_t(MAX_VERSION_LENGTH)) {
        version += char(ch);
        ch = buf.sbumpc();
    }
    if (!isSpace(ch)) throw MessageException("Invalid HTTP version string");
    // Any further blanks before the status code are skipped.
    skipBlanks(buf, ch);

    std::string statusText;
    while (ch != eof && !isSpace(ch) && statusText.size() < std::size_t(MAX_STATUS_LENGTH)) {
        statusText += char(ch);
        ch = buf.sbumpc();
    }
    int status = 0;
    // A code longer than MAX_STATUS_LENGTH stops the loop on a non-space character and fails here;
    // one of the right length but not three digits fails in parseStatus.
    if (!isSpace(ch) || !parseStatus(statusText, status)) throw MessageException("Invalid HTTP status code");
    skipBlanks(buf, ch);

    std::string reason;
    // The reason may be empty and may hold inner spaces; it runs up to the line end.
    while (ch != eof && ch != '\r' && ch != '\n' && reason.size() < std::size_t(MAX_REASON_LENGTH)) {
        reason += char(ch);
        ch = buf.sbumpc();
    }
    // The end of input passes this check but is caught just below as an unterminated line.
    if (ch != eof && ch != '\r' && ch != '\n') throw MessageException("HTTP reason string too long");
    // A bare LF is accepted in place of CRLF.
    if (ch == '\r') ch = buf.sbumpc();
    if (ch != '\n') throw MessageException("Unterminated HTTP response line");

    // The fields are read before anything is stored, so a failure leaves the response's previous
    // version, status and reason unchanged.
    MessageHeader::read(istr);
    setVersion(version);
    _status = status;
    _reason = reason;
}

} // namespace Tovra::Net
