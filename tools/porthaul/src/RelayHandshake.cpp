/*
 * Serves one relay connection once its request head has been read. It parses the head and checks
 * the method, upgrade headers, subprotocol, credentials and port, then connects to the device on
 * the loopback address within what remains of the deadline. On success it sends the 101 answer and
 * hands the WebSocket and device socket to a RelayTunnel. Every refusal goes through refuse(),
 * which answers, shuts the send side and drains the client. run() brackets serve() with the
 * context's handshake gate, and configured faults change the answer or what follows it.
 */
#include "RelayHandshake.h"

#include "RelayTls.h"
#include "RelayTunnel.h"
#include "RelayWire.h"
#include "Tovra/Base64.h"
#include "Tovra/NetException.h"
#include "Tovra/Porthaul/TunnelProtocol.h"
#include "Tovra/NumberParser.h"
#include "Tovra/String.h"

#include <algorithm>
#include <sstream>

namespace PorthaulTool {

using Tovra::Net::HTTPRequest;
using Tovra::Net::HTTPResponse;
using Tovra::Net::StreamSocket;
using Tovra::Net::WebSocket;
using Clock = std::chrono::steady_clock;

namespace {

const std::string PROTOCOL = Tovra::Porthaul::Tunnel::PROTOCOL;
const std::string END_OF_HEAD = "\r\n\r\n";
// Waits are cut into steps this long so that a stopping relay is noticed quickly.
constexpr Tovra::Timespan WAIT_STEP(100 * Tovra::Timespan::MILLISECONDS);

// Compares each comma-separated item with PROTOCOL exactly, so letter case matters.
bool listsProtocol(const std::string& value)
{
    for (const std::string& item : Tovra::split(value, ",", true))
        if (item == PROTOCOL) return true;
    return false;
}

// "Scheme credentials" split at the first space; the scheme in lower case.
std::pair<std::string, std::string> splitAuthorization(const std::string& value)
{
    // With no space the whole value is the scheme and the credentials are empty; "Bearer abc"
    // gives {"bearer", "abc"}.
    const std::size_t space = value.find(' ');
    if (space == std::string::npos) return {Tovra::toLowerASCII(value), std::string()};
    return {Tovra::toLowerASCII(value.substr(0, space)), Tovra::trim(value.substr(space + 1))};
}

// Uppercases ASCII letters only; used by the SUBPROTOCOL_CASE fault.
std::string toUpper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// Serializes the response into a string, so that upgrade() can append a frame to it and send both
// with one sendAll.
std::string wireText(const HTTPResponse& response)
{
    std::ostringstream out;
    response.write(out);
    return out.str();
}

} // namespace

RelayHandshake::RelayHandshake(RequestHead&& head, RelayContext::Ptr pContext)
    : _pContext(std::move(pContext)), _socket(head.socket), _head(std::move(head.head)), _headTooLong(head.tooLong),
      _deadline(head.deadline), _pending(0)
{
    // Bytes the client sent after the head were already read off the socket; upgrade() gives them
    // to the WebSocket so they are not lost.
    _pending.append(head.pending.data(), head.pending.size());
}

void RelayHandshake::run()
{
    // When the gate refuses entry, the connection is not served; leave() is only reached after a
    // successful enter().
    if (!_pContext->handshakes.enter()) return;
    try {
        serve();
    } catch (const Tovra::Exception& exc) {
        // Protocol-level failures are logged at information level; other standard exceptions at
        // error level.
        _pContext->logger.information("Handshake failed: ", exc.displayText());
    } catch (const std::exception& exc) {
        _pContext->logger.error("Handshake failed: ", exc.what());
    }
    _pContext->handshakes.leave();
}

void RelayHandshake::serve()
{
    // An overlong head is answered 400 without being parsed.
    if (_headTooLong) {
        refuse(HTTPResponse::HTTP_BAD_REQUEST);
        return;
    }
    HTTPRequest request;
    try {
        std::istringstream in(_head);
        request.read(in);
    } catch (const Tovra::Exception&) {
        refuse(HTTPResponse::HTTP_BAD_REQUEST);
        return;
    }
    std::uint16_t port = 0;
    // check() returns 0 to go on; any other value is the status to refuse with.
    if (const int status = check(request, port)) {
        refuse(status);
        return;
    }
    const RelayOptions& options = _pContext->options;
    // The STATUS fault applies only after every check passed, so bad credentials or ports still
    // get their own status.
    if (options.fault == RelayFault::STATUS) {
        refuse(options.faultStatus);
        return;
    }
    StreamSocket device;
    try {
        // Only the loopback address is dialled; a failed or timed-out connect becomes 502.
        device.connect(Tovra::Net::SocketAddress("127.0.0.1", port), remainingTime());
    } catch (const Tovra::Exception& exc) {
        _pContext->logger.information("Device port ", port, ": ", exc.displayText());
        refuse(HTTPResponse::HTTP_BAD_GATEWAY);
        return;
    }
    upgrade(request, device, port);
}

Tovra::Timespan RelayHandshake::remainingTime() const
{
    // For example, a deadline 5 ms in the past gives left = -5000 µs, which is raised to 1000 µs.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(_deadline - Clock::now()).count();
    // Out of time already: the connect still gets a moment, so that the answer is the usual
    // 502 of a device that could not be reached in time.
    return Tovra::Timespan(std::max<Tovra::Timespan::TimeDiff>(left, 1000));
}

bool RelayHandshake::waitReadable(StreamSocket& socket, Clock::time_point deadline)
{
    // Each step polls up to 100 ms and the deadline is checked only after an empty poll, so a wait
    // can overrun by one step.
    while (!_pContext->handshakes.closing()) {
        if (socket.poll(WAIT_STEP, Tovra::Net::Socket::SELECT_READ)) return true;
        if (Clock::now() >= deadline) return false;
    }
    return false;
}

int RelayHandshake::check(const HTTPRequest& request, std::uint16_t& port)
{
    const std::string& method = request.getMethod();
    // Only POST and GET are accepted as upgrade requests.
    if (method != HTTPRequest::HTTP_POST && method != HTTPRequest::HTTP_GET) return HTTPResponse::HTTP_BAD_REQUEST;
    if (!Tovra::equalsIgnoreCase(request.get(HTTPRequest::UPGRADE, ""), "websocket") ||
        !request.has("Sec-WebSocket-Key") || !listsProtocol(request.get(Tovra::Porthaul::Tunnel::PROTOCOL_HEADER, "")))
        return HTTPResponse::HTTP_BAD_REQUEST;
    if (!authorized(request)) {
        _pContext->updateStats([](RelayStats& s) { ++s.unauthorized; });
        return HTTPResponse::HTTP_UNAUTHORIZED;
    }
    unsigned value = 0;
    const std::string portText = request.get(Tovra::Porthaul::Tunnel::REMOTE_PORT_HEADER, "");
    // An empty, non-numeric, zero or too large port is 400; "70000" fails the 65535 bound.
    if (portText.empty() || !Tovra::NumberParser::tryParseUnsigned(portText, value, '\0') || value == 0 || value > 65535)
        return HTTPResponse::HTTP_BAD_REQUEST;
    port = std::uint16_t(value);
    // A valid port outside allowedPorts is counted as forbidden and answered 403.
    if (!_pContext->options.allowedPorts.count(port)) {
        _pContext->updateStats([](RelayStats& s) { ++s.forbidden; });
        return HTTPResponse::HTTP_FORBIDDEN;
    }
    return 0;
}

bool RelayHandshake::authorized(const HTTPRequest& request) const
{
    const RelayOptions& options = _pContext->options;
    // With noAuth set, every request passes.
    if (options.noAuth) return true;
    const auto [scheme, credentials] = splitAuthorization(request.get(HTTPRequest::AUTHORIZATION, ""));
    // An empty user disables Basic and an empty token disables Bearer, so an unconfigured scheme
    // is never accepted. Undecodable base64 fails.
    if (scheme == "basic" && !options.user.empty()) {
        std::string decoded;
        try {
            decoded = Tovra::Base64::decode(credentials);
        } catch (const Tovra::Exception&) {
            return false;
        }
        // The decoded text must equal "user:password" exactly.
        return Wire::equalsConstantTime(options.user + ":" + options.password, decoded);
    }
    if (scheme == "bearer" && !options.token.empty()) return Wire::equalsConstantTime(options.token, credentials);
    return false;
}

void RelayHandshake::refuse(int status)
{
    HTTPResponse response(HTTPResponse::HTTP_1_1, status, HTTPResponse::getReasonForStatus(status));
    // A 401 advertises each configured scheme, so both challenges may be sent.
    if (status == HTTPResponse::HTTP_UNAUTHORIZED) {
        if (!_pContext->options.user.empty()) response.add("WWW-Authenticate", "Basic realm=\"porthaul\"");
        if (!_pContext->options.token.empty()) response.add("WWW-Authenticate", "Bearer realm=\"porthaul\"");
    }
    response.setContentLength(0);
    response.set(HTTPResponse::CONNECTION, HTTPResponse::CONNECTION_CLOSE);
    // Sending, then shutting the send side, then draining: the client sees the answer and end of
    // stream before the socket closes.
    Wire::sendAll(socket(), wireText(response));
    socket().shutdownSend();
    drainClient();
}

void RelayHandshake::drainClient()
{
    // Closing with unread bytes would reset the connection, and a reset can overtake the answer
    // still on its way: read what the client still sends until it closes, briefly.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    char sink[2048];
    try {
        // Ends on time-out, relay stop, or a zero-byte read meaning the client closed.
        while (waitReadable(socket(), deadline) && socket().receiveBytes(sink, sizeof sink) > 0) {
        }
    } catch (const Tovra::Exception&) {
        // The client reset the connection itself: nothing is left to protect.
    }
}

std::string RelayHandshake::upgradeAnswer(const HTTPRequest& request) const
{
    HTTPResponse response(HTTPResponse::HTTP_1_1, HTTPResponse::HTTP_SWITCHING_PROTOCOLS, "Switching Protocols");
    response.set(HTTPResponse::UPGRADE, "websocket");
    response.set(HTTPResponse::CONNECTION, "Upgrade");
    // The accept value is derived from the client's key, which check() required to be present.
    response.set("Sec-WebSocket-Accept", WebSocket::acceptValue(request.get("Sec-WebSocket-Key")));
    // NO_SUBPROTOCOL omits the header, SUBPROTOCOL_CASE sends it uppercased, and every other
    // setting echoes PROTOCOL.
    switch (_pContext->options.fault) {
    case RelayFault::NO_SUBPROTOCOL:
        break;
    case RelayFault::SUBPROTOCOL_CASE:
        response.set(Tovra::Porthaul::Tunnel::PROTOCOL_HEADER, toUpper(PROTOCOL));
        break;
    default:
        response.set(Tovra::Porthaul::Tunnel::PROTOCOL_HEADER, PROTOCOL);
    }
    return wireText(response);
}

std::string RelayHandshake::firstDeviceFrame(StreamSocket& device)
{
    // Returns empty if the device sends nothing within two seconds or closes; the 101 then goes
    // out alone.
    if (!waitReadable(device, Clock::now() + std::chrono::seconds(2))) return std::string();
    char data[RelayTunnel::FRAME_PAYLOAD_SIZE];
    const int n = device.receiveBytes(data, sizeof data);
    if (n <= 0) return std::string();
    // One binary frame whose header comes from frameHeader, holding at most FRAME_PAYLOAD_SIZE
    // bytes.
    return WebSocket::frameHeader(WebSocket::FRAME_BINARY, std::size_t(n)) + std::string(data, std::size_t(n));
}

void RelayHandshake::upgrade(const HTTPRequest& request, StreamSocket& device, std::uint16_t port)
{
    std::string answer = upgradeAnswer(request);
    // With DATA_WITH_101, device data arrives in the same write as the 101 answer.
    if (_pContext->options.fault == RelayFault::DATA_WITH_101) answer += firstDeviceFrame(device);
    Wire::sendAll(socket(), answer);
    // The upgrade is counted once the 101 is sent, with the port recorded as text.
    _pContext->updateStats([port](RelayStats& s) {
        ++s.upgraded;
        s.remotePorts.push_back(std::to_string(port));
    });
    // _pending seeds the WebSocket with the bytes that arrived with the head.
    WebSocket webSocket = WebSocket::serverSide(socket(), _pending);
    // A worker blocked on a half-sent frame or on a client that reads nothing gives up after
    // this, instead of being lost to the tunnel for good.
    const Tovra::Timespan stuck(30 * Tovra::Timespan::SECONDS);
    webSocket.setReceiveTimeout(stuck);
    webSocket.setSendTimeout(stuck);
    device.setSendTimeout(stuck);
    // Small writes of an interactive session go out at once, as on the client side.
    device.setNoDelay(true);
    // False means the fault has already handed both sockets to park(), so no tunnel starts.
    if (!applyFault(webSocket, device)) return;
    std::make_shared<RelayTunnel>(_pContext, webSocket, device)->start();
}

bool RelayHandshake::applyFault(WebSocket& webSocket, StreamSocket& device)
{
    switch (_pContext->options.fault) {
    case RelayFault::BIG_FRAME: {
        // A 4096-byte binary frame of 'B' before relaying starts.
        const std::string payload(4096, 'B');
        webSocket.sendFrame(payload.data(), int(payload.size()), WebSocket::FRAME_BINARY);
        return true;
    }
    case RelayFault::PING:
        webSocket.sendFrame("relay", 5, WebSocket::FRAME_PING);
        return true;
    case RelayFault::EMPTY_FRAME:
        webSocket.sendFrame(nullptr, 0, WebSocket::FRAME_BINARY);
        return true;
    // A close frame is sent at once, and both sockets go to park() instead of a tunnel.
    case RelayFault::CLOSE_FIRST:
        webSocket.shutdown(WebSocket::WS_NORMAL_CLOSE);
        _pContext->park(webSocket, device);
        return false;
    case RelayFault::STALL_MID_FRAME:
        // Only the connection that wins claimStall() stalls; later ones relay normally.
        if (!_pContext->claimStall()) return true;
        // The header announces FRAME_PAYLOAD_SIZE bytes but only half follow, leaving the client
        // inside a frame.
        Wire::sendAll(socket(), WebSocket::frameHeader(WebSocket::FRAME_BINARY, RelayTunnel::FRAME_PAYLOAD_SIZE) +
                                    std::string(RelayTunnel::FRAME_PAYLOAD_SIZE / 2, 'S'));
        _pContext->park(webSocket, device);
        return false;
    case RelayFault::TLS_STALL:
        // Like the stall inside a frame, only the first tunnel stalls: the others show whether
        // the client lets one stuck connection hold up the rest.
        if (!_pContext->claimStall()) return true;
        // Sends only part of a TLS record, then parks both sockets.
        Tls::sendPartialRecord(socket());
        _pContext->park(webSocket, device);
        return false;
    default:
        return true;
    }
}

} // namespace PorthaulTool
