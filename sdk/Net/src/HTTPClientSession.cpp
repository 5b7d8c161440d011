#include "Tovra/HTTPClientSession.h"

#include "Tovra/Base64.h"
#include "Tovra/HTTPChunkedStream.h"
#include "Tovra/HTTPFixedLengthStream.h"
#include "Tovra/HTTPHeaderStream.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/HTTPStream.h"
#include "Tovra/Mutex.h"
#include "Tovra/NetException.h"
#include "Tovra/ProxyBypass.h"
#include "Tovra/String.h"

#include "ProxyAuthenticator.h"

#include <sstream>

namespace Tovra::Net {

namespace {

struct GlobalProxy {
    FastMutex mutex;
    ProxyConfig config;
    HTTPClientSession::SecureProxySessionFactory secureFactory = nullptr;
};

GlobalProxy& globalProxy()
{
    static GlobalProxy instance;
    return instance;
}

const char* const CONNECT_TIMED_OUT = "Timed out connecting to the HTTP server";
const char* const HEADER_TIMED_OUT = "Timed out reading the HTTP response header";

// A request to the proxy itself (absolute form) is answered, not tunnelled: a 407 there would
// need the request, body and all, sent again. Such requests carry Basic credentials up front
// when there are any and the configuration allows Basic; the tunnel's CONNECT signs in properly.
void addProxyCredentials(HTTPRequest& request, const ProxyConfig& config)
{
    switch (config.authMethod) {
    case PROXY_AUTH_HTTP_BASIC:
    case PROXY_AUTH_AUTO:
        // Without credentials there is nothing to tell the proxy; "Basic Og==" would only
        // announce that we have none.
        if (config.username.empty() && config.password.empty()) break;
        request.setProxyCredentials("Basic", Base64::encode(config.username + ":" + config.password));
        break;
    case PROXY_AUTH_HTTP_DIGEST:
        throw NotImplementedException("HTTP Digest proxy authentication");
    default:
        break;
    }
}

// The body of a 407 is read and dropped so that the next leg can use the same connection; one
// that is larger than any error page closes the connection instead.
constexpr std::streamsize MAX_DISCARDED_BODY = 256 * 1024;

bool discardBody(std::istream& body)
{
    body.ignore(MAX_DISCARDED_BODY);
    return body.eof();
}

bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

std::int64_t headerLength(const HTTPRequest& request)
{
    std::ostringstream ostr;
    request.write(ostr);
    return std::int64_t(ostr.str().size());
}

} // namespace

HTTPClientSession::HTTPClientSession() : _proxyConfig(globalProxyConfig())
{
}

HTTPClientSession::HTTPClientSession(const StreamSocket& socket)
    : HTTPSession(socket), _proxyConfig(globalProxyConfig())
{
}

HTTPClientSession::HTTPClientSession(const SocketAddress& address)
    : _host(address.host().toString()), _port(address.port()), _proxyConfig(globalProxyConfig())
{
}

HTTPClientSession::HTTPClientSession(const std::string& host, std::uint16_t port)
    : _host(host), _port(port), _proxyConfig(globalProxyConfig())
{
}

HTTPClientSession::HTTPClientSession(const std::string& host, std::uint16_t port, const ProxyConfig& proxyConfig)
    : _host(host), _port(port), _proxyConfig(proxyConfig)
{
}

HTTPClientSession::~HTTPClientSession()
{
    // The streams refer to the session: they go first.
    dropStreams();
}

void HTTPClientSession::checkNotConnected(const char* message) const
{
    if (connected()) throw IllegalStateException(message);
}

void HTTPClientSession::setHost(const std::string& host)
{
    checkNotConnected("Cannot set the host for an already connected session");
    _host = host;
}

void HTTPClientSession::setPort(std::uint16_t port)
{
    checkNotConnected("Cannot set the port number for an already connected session");
    _port = port;
}

void HTTPClientSession::setProxy(const std::string& host, std::uint16_t port)
{
    checkNotConnected("Cannot configure the proxy for an already connected session");
    _proxyConfig.host = host;
    _proxyConfig.port = port;
}

void HTTPClientSession::setProxyHost(const std::string& host)
{
    checkNotConnected("Cannot configure the proxy for an already connected session");
    _proxyConfig.host = host;
}

void HTTPClientSession::setProxyPort(std::uint16_t port)
{
    checkNotConnected("Cannot configure the proxy for an already connected session");
    _proxyConfig.port = port;
}

void HTTPClientSession::setProxyCredentials(const std::string& username, const std::string& password)
{
    checkNotConnected("Cannot configure the proxy for an already connected session");
    _proxyConfig.username = username;
    _proxyConfig.password = password;
}

void HTTPClientSession::setProxyConfig(const ProxyConfig& config)
{
    checkNotConnected("Cannot configure the proxy for an already connected session");
    _proxyConfig = config;
}

void HTTPClientSession::setProxyTunnel(bool tunnel)
{
    checkNotConnected("Cannot configure the proxy for an already connected session");
    _proxyTunnel = tunnel;
}

void HTTPClientSession::setGlobalProxyConfig(const ProxyConfig& config)
{
    GlobalProxy& g = globalProxy();
    ScopedLock<FastMutex> lock(g.mutex);
    g.config = config;
}

ProxyConfig HTTPClientSession::globalProxyConfig()
{
    GlobalProxy& g = globalProxy();
    ScopedLock<FastMutex> lock(g.mutex);
    return g.config;
}

void HTTPClientSession::setSecureProxySessionFactory(SecureProxySessionFactory factory)
{
    GlobalProxy& g = globalProxy();
    ScopedLock<FastMutex> lock(g.mutex);
    g.secureFactory = factory;
}

std::ostream& HTTPClientSession::sendRequest(HTTPRequest& request)
{
    dropStreams();
    bool keepAlive = getKeepAlive();
    if (((connected() && !keepAlive) || mustReconnect() || peerClosed()) && !_host.empty()) {
        close();
        _mustReconnect = false;
    }
    try {
        // The request head may stay in the stream's buffer until the body or the response is
        // wanted: a cancelled session must fail here already.
        checkCancelled();
        if (!connected()) {
            Deadline deadline(*this, getConnectionTimeout(), CONNECT_TIMED_OUT);
            reconnect();
        }
        if (!keepAlive) request.setKeepAlive(false);
        if (!request.has(HTTPRequest::HOST) && !_host.empty()) request.setHost(_host, _port);
        if (usingProxy() && !tunnelling()) {
            const std::string& uri = request.getURI();
            if (!startsWith(uri, "http://") && !startsWith(uri, "https://")) request.setURI(proxyRequestPrefix() + uri);
            if (keepAlive) request.set(HTTPMessage::PROXY_CONNECTION, HTTPMessage::CONNECTION_KEEP_ALIVE);
            proxyAuthenticate(request);
        } else if (usingProxy()) {
            // The peer is the host at the far end of a tunnel: what is meant for the proxy,
            // whoever put it in the request, stays out. (A direct peer may be a proxy itself, as
            // for proxyConnect's own CONNECT request.)
            request.erase(HTTPRequest::PROXY_AUTHORIZATION);
            request.erase(HTTPMessage::PROXY_CONNECTION);
        }
        _reconnect = keepAlive;
        sendRequestImpl(request);
    } catch (const Exception&) {
        dropStreams();
        close();
        throw;
    }
    return *_pRequestStream;
}

void HTTPClientSession::sendRequestImpl(const HTTPRequest& request)
{
    dropStreams();
    clearException();
    _responseReceived = false;
    _continueResponses = 0;
    const std::string& method = request.getMethod();
    _expectResponseBody = method != HTTPRequest::HTTP_HEAD;
    bool mayHaveBody = method == HTTPRequest::HTTP_PUT || method == HTTPRequest::HTTP_POST ||
                       method == HTTPRequest::HTTP_PATCH;
    if (request.getChunkedTransferEncoding()) {
        HTTPHeaderOutputStream hos(*this);
        request.write(hos);
        hos.close();
        _pRequestStream = std::make_unique<HTTPChunkedOutputStream>(*this);
    } else if (request.hasContentLength()) {
        auto stream = std::make_unique<HTTPFixedLengthOutputStream>(*this, headerLength(request) + request.getContentLength64());
        request.write(*stream);
        _pRequestStream = std::move(stream);
    } else if (!mayHaveBody || request.has(HTTPMessage::UPGRADE)) {
        auto stream = std::make_unique<HTTPFixedLengthOutputStream>(*this, headerLength(request));
        request.write(*stream);
        _pRequestStream = std::move(stream);
    } else {
        auto stream = std::make_unique<HTTPOutputStream>(*this);
        request.write(*stream);
        _pRequestStream = std::move(stream);
    }
    _lastRequest.update();
}

std::istream& HTTPClientSession::receiveResponse(HTTPResponse& response)
{
    _pResponseStream.reset();
    Deadline deadline(*this, getReceiveTimeout(), HEADER_TIMED_OUT);
    closeRequestStream();
    if (networkException()) networkException()->rethrow();
    if (!_responseReceived) {
        do {
            response.clear();
            readResponseHeader(response);
            countContinue(response);
        } while (response.getStatus() == HTTPResponse::HTTP_CONTINUE);
    }
    _mustReconnect = getKeepAlive() && !response.getKeepAlive();

    int status = response.getStatus();
    if (!_expectResponseBody || status < 200 || status == HTTPResponse::HTTP_NO_CONTENT ||
        status == HTTPResponse::HTTP_NOT_MODIFIED) {
        _pResponseStream = std::make_unique<HTTPFixedLengthInputStream>(*this, 0);
    } else if (response.getChunkedTransferEncoding()) {
        _pResponseStream = std::make_unique<HTTPChunkedInputStream>(*this);
    } else if (response.hasContentLength()) {
        _pResponseStream = std::make_unique<HTTPFixedLengthInputStream>(*this, contentLength(response));
    } else {
        _pResponseStream = std::make_unique<HTTPInputStream>(*this);
    }
    return *_pResponseStream;
}

std::int64_t HTTPClientSession::contentLength(const HTTPResponse& response)
{
    // Without a usable length the body's end is unknown, and so is where the next response
    // would start: the connection cannot be used further.
    std::int64_t length = -1;
    try {
        length = response.getContentLength64();
    } catch (const Exception&) {
    }
    if (length < 0) {
        close();
        throw MessageException("Invalid Content-Length", response.get(HTTPMessage::CONTENT_LENGTH));
    }
    return length;
}

bool HTTPClientSession::peekResponse(HTTPResponse& response)
{
    tovra_assert(!_responseReceived);
    if (_pRequestStream) _pRequestStream->flush();
    if (networkException()) networkException()->rethrow();
    Deadline deadline(*this, getReceiveTimeout(), HEADER_TIMED_OUT);
    response.clear();
    readResponseHeader(response);
    countContinue(response);
    _responseReceived = response.getStatus() != HTTPResponse::HTTP_CONTINUE;
    return !_responseReceived;
}

void HTTPClientSession::countContinue(const HTTPResponse& response)
{
    // The deadline bounds the time an answer takes; a fast server could still send interim
    // answers without end, so their number is bounded too.
    if (response.getStatus() != HTTPResponse::HTTP_CONTINUE) return;
    if (++_continueResponses <= MAX_CONTINUE_RESPONSES) return;
    close();
    throw MessageException("Too many 100 Continue responses");
}

void HTTPClientSession::readResponseHeader(HTTPResponse& response)
{
    HTTPHeaderInputStream his(*this);
    try {
        response.read(his);
    } catch (const Exception&) {
        close();
        if (networkException()) networkException()->rethrow();
        throw;
    }
}

void HTTPClientSession::closeRequestStream()
{
    if (!_pRequestStream) return;
    try {
        if (auto* buf = dynamic_cast<HTTPBasicStreamBuf*>(_pRequestStream->rdbuf())) buf->close();
    } catch (const Exception&) {
        _pRequestStream.reset();
        close();
        throw;
    }
    _pRequestStream.reset();
}

void HTTPClientSession::dropStreams()
{
    _pRequestStream.reset();
    _pResponseStream.reset();
}

void HTTPClientSession::reset()
{
    dropStreams();
    close();
}

bool HTTPClientSession::mustReconnect() const
{
    if (_mustReconnect) return true;
    return _lastRequest.isElapsed(_keepAliveTimeout.totalMicroseconds());
}

bool HTTPClientSession::peerClosed()
{
    // A kept-alive connection that the server closed in the meantime is readable with
    // nothing to read. Sending the next request on it would only end in a failed read, so
    // it is replaced first. A TLS socket is left alone: its readability may be a record of
    // the TLS layer's own.
    if (!connected() || buffered() > 0 || socket().secure()) return false;
    try {
        return socket().poll(Timespan(0), Socket::SELECT_READ) && socket().available() == 0;
    } catch (const Exception&) {
        return true;
    }
}

int HTTPClientSession::write(const char* buffer, std::streamsize length)
{
    try {
        int rc = sendAll(buffer, length);
        _reconnect = false;
        return rc;
    } catch (const IOException&) {
        if (!_reconnect) throw;
        close();
        reconnect();
        int rc = sendAll(buffer, length);
        clearException();
        _reconnect = false;
        return rc;
    }
}

int HTTPClientSession::sendAll(const char* buffer, std::streamsize length)
{
    return HTTPSession::write(buffer, length);
}

void HTTPClientSession::reconnect()
{
    // A TLS session opens its tunnel in its own connect, which the proxy's address reaches.
    if (!usingProxy())
        connect(SocketAddress(_host, _port));
    else if (tunnelling() && !secure())
        attachSocket(proxyConnect());
    else if (_proxyConfig.secure && !secure())
        attachSocket(connectSecureProxy());
    else
        connect(SocketAddress(_proxyConfig.host, _proxyConfig.port));
}

class HTTPClientSession::ProxyLink {
public:
    ProxyLink(HTTPClientSession& outer, HTTPSession& inner) : _outer(outer) { _outer.setInnerSession(&inner); }
    ~ProxyLink() { _outer.setInnerSession(nullptr); }
    ProxyLink(const ProxyLink&) = delete;
    ProxyLink& operator=(const ProxyLink&) = delete;

private:
    HTTPClientSession& _outer;
};

std::unique_ptr<HTTPClientSession> HTTPClientSession::createProxySession()
{
    std::unique_ptr<HTTPClientSession> pSession;
    if (_proxyConfig.secure) {
        SecureProxySessionFactory factory;
        {
            GlobalProxy& g = globalProxy();
            ScopedLock<FastMutex> lock(g.mutex);
            factory = g.secureFactory;
        }
        // Speaking plain HTTP to a proxy that expects TLS would hand it the credentials in the
        // clear, if it answered at all.
        if (!factory) throw NotImplementedException("A TLS proxy needs the TLS module", _proxyConfig.host);
        pSession = factory(_proxyConfig.host, _proxyConfig.port);
    } else {
        pSession = std::make_unique<HTTPClientSession>(_proxyConfig.host, _proxyConfig.port, ProxyConfig());
    }
    return pSession;
}

std::unique_ptr<HTTPClientSession> HTTPClientSession::newProxySession()
{
    std::unique_ptr<HTTPClientSession> pSession = createProxySession();
    pSession->setTimeout(getConnectionTimeout(), getSendTimeout(), getReceiveTimeout());
    pSession->inheritDeadline(*this);
    return pSession;
}

StreamSocket HTTPClientSession::connectSecureProxy()
{
    std::unique_ptr<HTTPClientSession> pProxySession = newProxySession();
    ProxyLink link(*this, *pProxySession);
    pProxySession->reconnect();
    return pProxySession->detachSocket();
}

std::string HTTPClientSession::proxyRequestPrefix() const
{
    return "http://" + bracketIPv6(_host) + ":" + std::to_string(_port);
}

void HTTPClientSession::proxyAuthenticate(HTTPRequest& request)
{
    addProxyCredentials(request, _proxyConfig);
}

bool HTTPClientSession::bypassProxy() const
{
    return bypassesProxy(_proxyConfig.nonProxyHosts, _host, _port);
}

StreamSocket HTTPClientSession::proxyConnect()
{
    Deadline deadline(*this, getConnectionTimeout(), CONNECT_TIMED_OUT);
    std::unique_ptr<HTTPClientSession> pProxySession = newProxySession();
    HTTPClientSession& proxySession = *pProxySession;
    // While the temporary session runs, a cancel of this one must reach it.
    ProxyLink link(*this, proxySession);
    // Negotiate and NTLM sign in over several round trips that must share one connection.
    proxySession.setKeepAlive(true);
    ProxyAuthenticator authenticator(_proxyConfig, _proxyConfig.host);
    std::string credentials = authenticator.initial();
    for (int round = 1;; ++round) {
        HTTPRequest request(HTTPRequest::HTTP_CONNECT, bracketIPv6(_host) + ":" + std::to_string(_port),
                            HTTPMessage::HTTP_1_1);
        request.set(HTTPMessage::PROXY_CONNECTION, HTTPMessage::CONNECTION_KEEP_ALIVE);
        request.set(HTTPRequest::HOST, bracketIPv6(_host));
        if (!credentials.empty()) request.set(HTTPRequest::PROXY_AUTHORIZATION, credentials);
        wipe(credentials);
        proxySession.sendRequest(request);
        HTTPResponse response;
        std::istream& body = proxySession.receiveResponse(response);
        const int status = response.getStatus();
        if (status == HTTPResponse::HTTP_OK) return proxySession.detachSocket();
        if (status == HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED && round < MAX_SIGN_IN_ROUNDS)
            credentials = authenticator.respond(response);
        // The next leg goes on this connection once the error page is out of the way; a scheme
        // that starts after another failed goes on a new one.
        if (!credentials.empty() && (authenticator.restarted() || !discardBody(body))) proxySession.reset();
        if (credentials.empty()) {
            std::string reason = response.getReason();
            if (!authenticator.failures().empty()) reason += " (" + authenticator.failures() + ")";
            throw HTTPException("Cannot establish proxy connection", reason, status);
        }
    }
}

} // namespace Tovra::Net
