#include "Tovra/ProxyResolver.h"

#include "ProxyResolverPlatform.h"

#include "Tovra/Exception.h"
#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/Logger.h"
#include "Tovra/NetException.h"
#include "Tovra/String.h"

#include <optional>

namespace Tovra::Net {

namespace {

std::optional<std::uint16_t> portOf(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long port = std::stoul(text);
    if (port < 1 || port > 65535) return std::nullopt;
    return std::uint16_t(port);
}

// "host", "host:port", "[v6]:port" to an entry of scheme; nullopt when it is no such thing.
std::optional<ProxyRouteEntry> proxyAt(const std::string& scheme, const std::string& authority)
{
    ProxyRouteEntry entry{scheme, authority, std::uint16_t(scheme == "https" ? 443 : 80)};
    std::size_t colon = authority.rfind(':');
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        entry.host = authority.substr(1, close - 1);
        colon = close + 1 < authority.size() && authority[close + 1] == ':' ? close + 1 : std::string::npos;
        if (close + 1 < authority.size() && colon == std::string::npos) return std::nullopt;
    } else if (colon != std::string::npos) {
        if (authority.find(':') != colon) return std::nullopt; // an IPv6 address needs its brackets here
        entry.host = authority.substr(0, colon);
    }
    if (colon != std::string::npos) {
        const auto port = portOf(authority.substr(colon + 1));
        if (!port) return std::nullopt;
        entry.port = *port;
    }
    if (entry.host.empty() || entry.host.find_first_of("/@ \t") != std::string::npos) return std::nullopt;
    return entry;
}

// scheme://[user@]authority[/path] or a bare authority (scheme http). User information is
// dropped before anything else sees the text.
std::optional<ProxyRouteEntry> proxyFromURL(std::string text, std::vector<std::string>* skipped)
{
    std::string scheme = "http";
    if (const auto end = text.find("://"); end != std::string::npos) {
        scheme = toLowerASCII(text.substr(0, end));
        text.erase(0, end + 3);
    }
    if (const auto slash = text.find('/'); slash != std::string::npos) text.erase(slash);
    if (const auto at = text.rfind('@'); at != std::string::npos) text.erase(0, at + 1);
    if (scheme == "direct") return ProxyRouteEntry{};
    std::optional<ProxyRouteEntry> entry;
    if (scheme == "http" || scheme == "https") entry = proxyAt(scheme, text);
    if (!entry && skipped) skipped->push_back(scheme + "://" + text);
    return entry;
}

// One entry of a script's answer: "PROXY h:p", "HTTPS h:p", "DIRECT", "SOCKS5 h:p".
std::optional<ProxyRouteEntry> proxyFromScriptAnswer(const std::string& keyword, const std::string& rest,
                                                     std::vector<std::string>* skipped)
{
    const std::string kind = toLowerASCII(keyword);
    if (kind == "direct") return ProxyRouteEntry{};
    std::optional<ProxyRouteEntry> entry;
    if (kind == "proxy" || kind == "http") entry = proxyAt("http", rest);
    if (kind == "https") entry = proxyAt("https", rest);
    if (!entry && skipped) skipped->push_back(keyword + " " + rest.substr(rest.rfind('@') + 1));
    return entry;
}

bool isScriptKeyword(const std::string& word)
{
    for (const char* keyword : {"PROXY", "HTTP", "HTTPS", "DIRECT", "SOCKS", "SOCKS4", "SOCKS5"})
        if (equalsIgnoreCase(word, keyword)) return true;
    return false;
}

// Of "http=a:8080;https=b:8443" the https values, else the http ones.
std::vector<std::string> perProtocolValues(const std::vector<std::string>& pieces, std::vector<std::string>* skipped)
{
    std::vector<std::string> https, http;
    for (const std::string& piece : pieces) {
        const auto eq = piece.find('=');
        const std::string protocol = toLowerASCII(trim(piece.substr(0, eq)));
        const std::string value = eq == std::string::npos ? piece : trim(piece.substr(eq + 1));
        if (protocol == "https") https.push_back(value);
        else if (protocol == "http") http.push_back(value);
        else if (skipped) skipped->push_back(protocol + "=" + value.substr(value.rfind('@') + 1));
    }
    return !https.empty() ? https : http;
}

bool isPerProtocol(const std::string& piece)
{
    const auto eq = piece.find('=');
    return eq != std::string::npos && piece.find("://") > eq;
}

} // namespace

std::string withoutUserInfo(const std::string& url)
{
    const auto authority = url.find("://");
    if (authority == std::string::npos) return url;
    const auto end = url.find_first_of("/?#", authority + 3);
    const auto at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < authority) return url;
    return url.substr(0, authority + 3) + url.substr(at + 1);
}

std::string ProxyRouteEntry::toString() const
{
    return isDirect() ? std::string("DIRECT") : scheme + "://" + bracketIPv6(host) + ":" + std::to_string(port);
}

std::string describeRoute(const ProxyRoute& route)
{
    std::string text;
    for (const auto& entry : route) text += (text.empty() ? "" : ", ") + entry.toString();
    return text;
}

ProxyRoute parseProxyList(const std::string& list, std::vector<std::string>* skipped)
{
    std::vector<std::string> pieces = split(list, ";", true);
    bool perProtocol = false;
    for (const auto& piece : pieces) perProtocol = perProtocol || isPerProtocol(piece);
    if (perProtocol) pieces = perProtocolValues(pieces, skipped);
    ProxyRoute route;
    for (const std::string& piece : pieces) {
        const std::vector<std::string> words = split(piece, " \t\r\n", true);
        if (words.empty()) continue;
        if (isScriptKeyword(words[0])) {
            if (auto entry = proxyFromScriptAnswer(words[0], words.size() > 1 ? words[1] : "", skipped)) route.push_back(*entry);
            continue;
        }
        for (const std::string& word : words)
            if (auto entry = proxyFromURL(word, skipped)) route.push_back(*entry);
    }
    return route;
}

namespace {

std::string fetch(const std::string& url, const Timespan& timeout)
{
    const URI uri(url);
    if (!equalsIgnoreCase(uri.getScheme(), "http") || uri.getHost().empty())
        throw NotImplementedException("only http:// scripts can be fetched");
    // Straight to the server: the script decides about proxies, it is never fetched through one.
    HTTPClientSession session(uri.getHost(), uri.getPort(), ProxyConfig());
    session.setTimeout(timeout);
    HTTPSession::Deadline deadline(session, timeout, "no answer within " + std::to_string(timeout.totalSeconds()) + " s");
    HTTPRequest request(HTTPRequest::HTTP_GET, uri.getPathAndQuery().empty() ? "/" : uri.getPathAndQuery(),
                        HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    HTTPResponse response;
    std::istream& body = session.receiveResponse(response);
    if (response.getStatus() != HTTPResponse::HTTP_OK)
        throw HTTPException("the server answered " + std::to_string(int(response.getStatus())) + " " + response.getReason());
    std::string script;
    char buffer[4096];
    while (body.read(buffer, sizeof buffer) || body.gcount() > 0) {
        script.append(buffer, std::size_t(body.gcount()));
        if (script.size() > ProxyResolver::MAX_SCRIPT_SIZE)
            throw DataException("the script is larger than " + std::to_string(ProxyResolver::MAX_SCRIPT_SIZE / 1024) +
                                " KiB");
    }
    return script;
}

} // namespace

std::string ProxyResolver::fetchScript(const std::string& url, const Timespan& timeout)
{
    try {
        return fetch(url, timeout);
    } catch (const Exception& exc) {
        // The reason alone ("Connection refused", "the server answered 404 Not Found") reads
        // best after the URL.
        throw IOException(exc.message().empty() ? exc.displayText() : exc.message());
    }
}

ProxyDecision ProxyResolver::resolve(const URI& target, const Timespan& timeout)
{
    ProxyDecision decision;
    try {
        decision = resolveOnPlatform(target, timeout);
    } catch (const Exception& exc) {
        decision = ProxyDecision{{}, "system proxy lookup failed: " + exc.displayText(), "none"};
    } catch (const std::exception& exc) {
        decision = ProxyDecision{{}, std::string("system proxy lookup failed: ") + exc.what(), "none"};
    }
    if (decision.route.empty()) decision.route.push_back(ProxyRouteEntry{});
    Logger& logger = Logger::get("Net.ProxyResolver");
    logger.debug("Proxy route for " + target.getScheme() + "://" + bracketIPv6(target.getHost()) + ":" +
                 std::to_string(target.getPort()) + ": " +
                 describeRoute(decision.route) + " (" + decision.source + ")");
    return decision;
}

} // namespace Tovra::Net
