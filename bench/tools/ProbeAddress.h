// The ADDRESS:PORT argument of the bench probes (TunnelProbe, TlsProbe): IPv4 only, as the
// bench listens on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// False when text is not IPv4ADDRESS:PORT.
inline bool parseProbeAddress(const std::string& text, sockaddr_in& address)
{
    const auto colon = text.rfind(':');
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    char* end = nullptr;
    const long port = colon == std::string::npos ? -1 : std::strtol(text.c_str() + colon + 1, &end, 10);
    if (port < 0 || port > 65535 || end == text.c_str() + colon + 1 || *end != '\0' ||
        inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) != 1)
        return false;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return true;
}
