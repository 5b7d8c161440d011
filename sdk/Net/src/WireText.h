// What may stand in the text of an HTTP message that we write. Names, values and the parts of the
// request line often come from outside (a link, a server, a setting); a CR or LF among them would
// end a line early and let that text add header fields or requests of its own choosing.
#pragma once

#include <string>

namespace Tovra::Net {

// A token of RFC 7230: one or more of the letters, digits and !#$%&'*+-.^_`|~ (header field
// names, methods).
bool isToken(const std::string& text);

// No control character (CR, LF, NUL, DEL, ...) other than the horizontal tab: a field value.
bool isFieldValue(const std::string& text);

// Not empty, and neither a control character nor a space: the request target and the version.
bool isStartLineWord(const std::string& text);

// The text for an error message: control characters, DEL and bytes above 127 as \xNN, at most
// the first 64 bytes. For text that holds no secret (a field name, a method) only.
std::string printable(const std::string& text);

} // namespace Tovra::Net
