#include "TunnelLink.h"

#include "Tovra/NumberParser.h"
#include "Tovra/URI.h"

namespace Quorvex {

const char* const linkScheme = "quorvan+wss";

std::uint16_t parseLinkPort(const std::string& text)
{
    // The shared number rule accepts a "-" for signed numbers only, so an unsigned parse already
    // refuses "-22".
    unsigned value = 0;
    if (!Tovra::NumberParser::tryParseUnsigned(text, value)) return 0;
    return (value >= 1 && value <= 65535) ? std::uint16_t(value) : 0;
}

namespace {

std::string rebuildAuthority(const Tovra::URI& uri)
{
    std::string authority;
    if (!uri.getUserInfo().empty()) authority = uri.getUserInfo() + "@";
    const std::string& host = uri.getHost();
    authority += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (uri.getSpecifiedPort() != 0) authority += ":" + std::to_string(uri.getSpecifiedPort());
    return authority;
}

} // namespace

std::optional<TunnelLink> parseTunnelLink(const std::string& text)
{
    const Tovra::URI uri(text);
    if (uri.getScheme() != linkScheme) return std::nullopt;
    TunnelLink link;
    link.host = rebuildAuthority(uri);
    for (const auto& [name, value] : uri.getQueryParameters(true)) {
        if (name == "app") link.app = value;
        else if (name == "port") link.port = parseLinkPort(value);
        else if (name == "lport") link.lport = parseLinkPort(value);
        else if (name == "user") link.user = value;
        else if (name == "jwt") link.jwt = value;
    }
    return link;
}

} // namespace Quorvex
