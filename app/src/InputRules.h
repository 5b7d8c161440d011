// The checks the dialogs apply to what the user typed.
#pragma once

#include "Tovra/IPAddress.h"

#include <cstdint>
#include <string>

namespace Quorvex {

// A port number from 1 to 65535 in the tree's one number syntax (leading white space, one "+",
// "," between digit groups).
bool parsePortNumber(const std::string& text, std::uint16_t& port);
// An IPv4 or IPv6 address. Blank text is refused, although the address parser reads it as the
// wildcard: a user who asked for a specific address must not get every interface instead.
bool parseAddress(const std::string& text, Tovra::Net::IPAddress& address);

} // namespace Quorvex

namespace Quorvex {

// The text cut in the middle to at most maxChars characters (UTF-8 sequences kept whole), with
// "..." standing for what was left out: the end of a server's name is what tells servers apart,
// so it must never be the part that is hidden.
std::string shortenMiddle(const std::string& text, std::size_t maxChars);

} // namespace Quorvex
