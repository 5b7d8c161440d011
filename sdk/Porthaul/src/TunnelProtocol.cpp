#include "Tovra/Porthaul/TunnelProtocol.h"

namespace Tovra::Porthaul::Tunnel {

std::string loggableURI(const URI& uri)
{
    if (uri.getUserInfo().empty()) return uri.toString();
    // Built from the parts rather than cut out of the text: the user information may appear
    // there in another encoding than getUserInfo() gives.
    const std::string& host = uri.getHost();
    std::string text = uri.getScheme() + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
    text += ":" + std::to_string(uri.getPort()) + uri.getPathAndQuery();
    return text;
}

} // namespace Tovra::Porthaul::Tunnel
