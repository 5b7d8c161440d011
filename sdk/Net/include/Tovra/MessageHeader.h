// The header fields of an Internet message (RFC 5322 / RFC 7230 field syntax), read from and
// written to a stream.
#pragma once

#include "Tovra/NameValueCollection.h"

#include <iosfwd>
#include <string>

namespace Tovra::Net {

class MessageHeader : public NameValueCollection {
public:
    static constexpr int DFL_FIELD_LIMIT = 100;
    static constexpr int MAX_NAME_LENGTH = 256;
    static constexpr int MAX_VALUE_LENGTH = 8192;

    MessageHeader() = default;

    // Writes every field as name, ": ", value, CRLF (no terminating empty line), after
    // checkFields: a refused header writes nothing at all.
    virtual void write(std::ostream& ostr) const;

    // Refuses a header that would not be read back as the same fields: InvalidArgumentException
    // "Invalid HTTP header field name" with the name (control characters and bytes above 127
    // shown as \xNN) when a name is empty or not a token (letters, digits and
    // !#$%&'*+-.^_`|~), and "Control character in the value of the HTTP header field " with the
    // name when a value holds a control character other than the horizontal tab (CR and LF
    // among them). A value is never part of the message: it may be a credential.
    void checkFields() const;

    // Reads fields up to and including the empty line that ends the header, and adds them.
    // Reads the stream buffer directly, one character at a time, so it consumes nothing
    // beyond the header and exceptions of the underlying buffer pass through unchanged.
    // Lines without ":" are skipped, but count against the field limit like fields; a line
    // starting with a space or tab continues the previous value; trailing white space is
    // trimmed and RFC 2047 encoded words are decoded to UTF-8. Throws MessageException with
    // "Too many header fields" (more fields than the limit), "Field name too long/no colon
    // found" (a name over 256 characters, or the input ends inside a name), "Field value too
    // long/no CRLF found" (a value over 8192 characters, or a run of over 8192 blanks before
    // it or of over 8192 CRs in its line) or "Folded field value too long/no CRLF found".
    virtual void read(std::istream& istr);

    // At most this many fields are read; zero or less means no limit. Default 100.
    int getFieldLimit() const { return _fieldLimit; }
    void setFieldLimit(int limit) { _fieldLimit = limit; }

    // Decodes the RFC 2047 encoded words in text ("=?charset?B?...?=" and "=?charset?Q?...?=")
    // to UTF-8; white space between two adjacent encoded words is dropped. Charsets UTF-8,
    // US-ASCII and ISO-8859-1 (with their usual aliases) are decoded; a word in another
    // charset, or one that is not well-formed, is left as it is.
    static std::string decodeWords(const std::string& text);

private:
    int _fieldLimit = DFL_FIELD_LIMIT;
};

} // namespace Tovra::Net
