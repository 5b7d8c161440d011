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
