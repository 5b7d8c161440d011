// Which hosts are reached without the proxy: the one reading of a bypass list, whether it came
// from the Windows Internet settings ("ProxyOverride"), from no_proxy (through
// bypassListFromNoProxy), from a proxy auto-configuration answer or from a configuration file.
//
// A list holds entries separated by ";", "," or white space, compared without regard to case:
//   *                   every host
//   <local>             a name without a dot that is not an address ("intranet")
//   <-loopback>         ignored: loopback addresses are never bypassed implicitly here
//   .name               the name itself and every name below it
//   name with * in it   the whole host matched against the pattern, "*" standing for any text
//                       ("*.corp.example", "10.*")
//   name                exactly that name
//   address             an IPv4 or IPv6 address, compared as an address ("::1" = "[0::1]")
//   address/bits        every address of the range (10.0.0.0/8, fd00::/8); names never match
//   entry:port          any of the above (bracket an IPv6 address: "[::1]:8080") for that
//                       port only
// A trailing dot of the host is ignored. Nothing is looked up: a name never matches an address
// entry, as the platform tools do it.
//
// Plain values; thread-safe as such.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Net {

// Whether host (a name, an address, or an IPv6 address in brackets) at port is bypassed by the
// list. Malformed entries are passed over.
bool bypassesProxy(const std::string& list, const std::string& host, std::uint16_t port);

// no_proxy to a bypass list: there every name entry stands for the domain and every name below
// it ("example.com" and ".example.com" alike), so names get the leading dot; "*", addresses and
// ranges stay as they are.
std::string bypassListFromNoProxy(const std::string& noProxy);

} // namespace Tovra::Net
