// White-space skipping shared by the readers of request and response lines. Each run is
// bounded: a peer must not keep a reader busy with blanks or empty lines for ever.
#pragma once

#include "Tovra/String.h"

#include <streambuf>
#include <string>

namespace Tovra::Net {

// The longest run of white space skipped before a start line or between its tokens.
constexpr int MAX_START_LINE_SPACE = 1024;

// Skips spaces and tabs, at most MAX_START_LINE_SPACE; a longer run is left in ch, where the
// token expected next finds it and fails as malformed.
inline void skipBlanks(std::streambuf& buf, int& ch)
{
    for (int n = 0; (ch == ' ' || ch == '\t') && n < MAX_START_LINE_SPACE; ++n) ch = buf.sbumpc();
}

// Skips the white space (empty lines included) before a start line; MessageException with
// "Too much white space before the " and what when the run is longer than
// MAX_START_LINE_SPACE.
void skipLeadingSpace(std::streambuf& buf, int& ch, const char* what);

} // namespace Tovra::Net
