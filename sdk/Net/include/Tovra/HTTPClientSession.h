// An HTTP/1.1 client connection: one request and one response at a time, keep-alive with
// reconnection, and the route through an HTTP proxy (absolute-form requests for plain HTTP,
// a CONNECT tunnel with tunnelling on and for derived TLS sessions), plain or over TLS to the
// proxy (ProxyConfig::secure).
//
// A session belongs to one thread at a time. The stream returned by sendRequest is valid
// until receiveResponse; the one returned by receiveResponse until the next sendRequest.
// Both put badbit into their exception mask: a failure of the connection or a malformed
// body is thrown from the stream operation.
#pragma once

#include "Tovra/HTTPSession.h"
#include "Tovra/ProxyConfig.h"
#include "Tovra/Timestamp.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace Tovra::Net {

class HTTPRequest;
class HTTPResponse;

class HTTPClientSession : public HTTPSession {
public:
    static constexpr Timespan::TimeDiff DEFAULT_KEEP_ALIVE_TIMEOUT = 8 * Timespan::SECONDS;
    // At most this many "100 Continue" responses are skipped before the final one.
    static constexpr int MAX_CONTINUE_RESPONSES = 8;
    // A proxy tunnel is given up after this many CONNECT requests (the sign-in's round trips).
    static constexpr int MAX_SIGN_IN_ROUNDS = 8;

    // Every constructor copies the process-wide default proxy configuration.
    HTTPClientSession();
    // Over a connected socket; without a host the session never reconnects by itself.
    explicit HTTPClientSession(const StreamSocket& socket);
    // The host and port of address, the host as numeric text.
    explicit HTTPClientSession(const SocketAddress& address);
    HTTPClientSession(const std::string& host, std::uint16_t port = 80);
    // Uses proxyConfig instead of the process-wide default.
    HTTPClientSession(const std::string& host, std::uint16_t port, const ProxyConfig& proxyConfig);
    ~HTTPClientSession() override;

    // These setters throw IllegalStateException while the session is connected: "Cannot set
    // the host for an already connected session", "Cannot set the port number for an
    // already connected session", "Cannot configure the proxy for an already connected
    // session".
    void setHost(const std::string& host);
    const std::string& getHost() const { return _host; }
    void setPort(std::uint16_t port);
    std::uint16_t getPort() const { return _port; }
    void setProxy(const std::string& host, std::uint16_t port = 80);
    void setProxyHost(const std::string& host);
    void setProxyPort(std::uint16_t port);
    void setProxyCredentials(const std::string& username, const std::string& password);
    void setProxyConfig(const ProxyConfig& config);
    const ProxyConfig& getProxyConfig() const { return _proxyConfig; }
    const std::string& getProxyHost() const { return _proxyConfig.host; }
    std::uint16_t getProxyPort() const { return _proxyConfig.port; }

    // The process-wide default that later sessions copy. Set it before sessions are created
    // on other threads.
    static void setGlobalProxyConfig(const ProxyConfig& config);
    static ProxyConfig globalProxyConfig();

    // Makes the session that speaks to a TLS proxy (ProxyConfig::secure) for a session of this
    // module, which has no TLS of its own: to host and port, without a proxy, checking the
    // proxy's certificate for host. The TLS module installs it once it is in use (SSLManager);
    // until then such a session fails before sending anything with NotImplementedException
    // "A TLS proxy needs the TLS module". Set before sessions run on other threads.
    using SecureProxySessionFactory = std::unique_ptr<HTTPClientSession> (*)(const std::string& host,
                                                                            std::uint16_t port);
    static void setSecureProxySessionFactory(SecureProxySessionFactory factory);

    // Tunnelling (off by default): when the requests go through the proxy, every connection,
    // the first and each reconnection, is a new CONNECT tunnel to the host (proxyConnect), and
    // requests travel in it as to the host itself: origin form, without "Proxy-Connection" and
    // without the proxy credentials, which only the proxy may see. The WebSocket handshake of a
    // plain session switches it on. A TLS session ignores it: it tunnels whenever it uses the
    // proxy. Refused while connected, like the proxy settings: a request of the other form must
    // never go out on the connection of this one.
    void setProxyTunnel(bool tunnel);
    bool getProxyTunnel() const { return _proxyTunnel; }

    // A kept-alive connection idle for this long is replaced at the next request. Default 8 s.
    void setKeepAliveTimeout(const Timespan& timeout) { _keepAliveTimeout = timeout; }
    Timespan getKeepAliveTimeout() const { return _keepAliveTimeout; }

    // Sends the request header (connecting or reconnecting first as needed) and returns the
    // stream for the body: chunked with chunked transfer encoding, limited to the
    // "Content-Length" with one, nothing at all for a method other than PUT, POST and PATCH
    // or for a request with "Upgrade", else unbounded. Without keep-alive the request gets
    // "Connection: Close"; without "Host" it gets the session's host and port. Through a
    // proxy without tunnelling the URI gets proxyRequestPrefix() and the proxy credentials
    // are added; through a tunnel (the host is the peer) the request goes without
    // "Proxy-Authorization" and "Proxy-Connection", also when the caller set them. A request
    // that cannot be written as it is (see HTTPRequest::write) throws InvalidArgumentException
    // and nothing of it is sent. Opening the connection (connect, and a proxy tunnel) keeps
    // within the connection timeout as a whole: TimeoutException "Timed out connecting to the HTTP
    // server". Any failure closes the connection and is rethrown.
    virtual std::ostream& sendRequest(HTTPRequest& request);
    // Completes the request and reads the response header, skipping "100 Continue"
    // responses. Returns the stream for the body: chunked, limited to "Content-Length", or
    // until the peer closes; empty for HEAD, 1xx, 204 and 304. The whole header, interim
    // responses included, must arrive within the receive timeout: TimeoutException "Timed out
    // reading the HTTP response header". More than MAX_CONTINUE_RESPONSES interim responses
    // (counted with peekResponse's) throw MessageException "Too many 100 Continue responses".
    // A failure while reading closes the connection and rethrows the network exception when
    // there is one. A "Content-Length" that is negative or not a number closes the connection
    // and throws MessageException "Invalid Content-Length" with the value.
    virtual std::istream& receiveResponse(HTTPResponse& response);
    // Reads a response while the request body is still being sent; true when it was
    // "100 Continue" (go on sending), false when it was the final response, which
    // receiveResponse then returns without reading again. May be called once per request
    // (assertion "!_responseReceived").
    virtual bool peekResponse(HTTPResponse& response);
    // Closes the connection; the next request opens a new one.
    void reset();

    virtual bool secure() const { return false; }
    // Whether the next request must open a new connection: the server asked to close, or the
    // keep-alive timeout has passed since the last request.
    virtual bool mustReconnect() const;

    // True when the bypass list nonProxyHosts names the host and port (ProxyBypass.h).
    bool bypassProxy() const;
    // Opens a CONNECT tunnel to host:port through the proxy, on a temporary session with the
    // same timeouts (see createProxySession: for a TLS proxy the exchange runs inside the
    // proxy's TLS, whose certificate is checked before anything is sent), and returns its
    // connected socket (for a TLS proxy a TLS socket, blocking, in which the tunnel runs). The whole exchange, connect and sign-in
    // included, keeps within the connection timeout (or the deadline already in force, when
    // earlier): TimeoutException "Timed out connecting to the HTTP server". A status other than
    // 200 throws HTTPException "Cannot establish proxy connection" with the proxy's reason phrase
    // (code: the status); a proxy that closes or answers garbage gives the errors of
    // receiveResponse. The sign-in follows the configuration's method (see ProxyAuthenticator):
    // each "407 Proxy Authentication Required" is answered on the same kept-alive connection
    // with the next leg of the chosen scheme (a scheme tried after another failed starts on a new
    // connection), at most MAX_SIGN_IN_ROUNDS requests in all; when
    // no scheme is left the 407 is thrown as above, its reason followed by what failed with
    // each scheme in parentheses. Digest throws NotImplementedException before anything is sent.
    // A cancel of this session reaches the temporary one.
    StreamSocket proxyConnect();

protected:
    // "http://host:port" (IPv6 host in brackets), put before relative URIs sent to a proxy.
    virtual std::string proxyRequestPrefix() const;
    // Adds Basic credentials of the session's proxy configuration, for the Basic and automatic
    // methods, to requests sent to the proxy itself (plain sessions without tunnelling): such a
    // request is not sent again after a 407. Requests that travel in a tunnel are for the host
    // and never get here: the tunnel's CONNECT exchange signs in.
    virtual void proxyAuthenticate(HTTPRequest& request);
    // Sends as HTTPSession::write; when a send on a reused connection fails with
    // IOException, reconnects once and sends again.
    int write(const char* buffer, std::streamsize length) override;
    // One attempt at sending everything (HTTPSession::write); write's retry calls it again.
    virtual int sendAll(const char* buffer, std::streamsize length);
    // Connects to the host, or when the proxy is used for the host, to the proxy (for a TLS
    // proxy through createProxySession, the TLS socket then carrying the requests), or with
    // tunnelling through a new tunnel to the host. A plain session's TLS socket to its proxy is
    // blocking: a wait inside a TLS record is bounded by the send and receive timeouts, and a
    // cancel takes effect at the next wait rather than within one.
    void reconnect();
    // A new session that speaks to the proxy itself: to its host and port, without a proxy.
    // Plain, or for a TLS proxy the one of the installed SecureProxySessionFactory; a TLS session
    // overrides it to use its own TLS context for the proxy too. The caller gives it this
    // session's timeouts and running deadline.
    virtual std::unique_ptr<HTTPClientSession> createProxySession();
    // Whether requests to the host go through the proxy.
    bool usingProxy() const { return !_proxyConfig.host.empty() && !bypassProxy(); }
    // Whether requests reach the host through a tunnel of their own: always for a TLS session,
    // for a plain one with tunnelling on (see setProxyTunnel). Such requests never carry
    // "Proxy-Authorization" or "Proxy-Connection".
    bool tunnelling() const { return _proxyTunnel || secure(); }

private:
    void sendRequestImpl(const HTTPRequest& request);
    void readResponseHeader(HTTPResponse& response);
    void countContinue(const HTTPResponse& response);
    std::int64_t contentLength(const HTTPResponse& response);
    void closeRequestStream();
    void dropStreams();
    bool peerClosed();
    void checkNotConnected(const char* message) const;
    // Connects a proxy session to the proxy, for requests sent to a TLS proxy itself, and hands
    // its socket over.
    StreamSocket connectSecureProxy();
    // createProxySession's session with this session's timeouts and running deadline.
    std::unique_ptr<HTTPClientSession> newProxySession();
    // While it lives, a cancel of the session reaches the proxy session.
    class ProxyLink;

    std::string _host;
    std::uint16_t _port = 80;
    ProxyConfig _proxyConfig;
    bool _proxyTunnel = false;
    Timespan _keepAliveTimeout{DEFAULT_KEEP_ALIVE_TIMEOUT};
    Timestamp _lastRequest;
    bool _reconnect = false;
    bool _mustReconnect = false;
    bool _expectResponseBody = false;
    bool _responseReceived = false;
    int _continueResponses = 0;
    std::unique_ptr<std::ostream> _pRequestStream;
    std::unique_ptr<std::istream> _pResponseStream;
};

} // namespace Tovra::Net
