// An HTTP client session over TLS. Without a proxy (or for a host the proxy excludes) it
// connects the TLS socket to the host; with one it opens a CONNECT tunnel through the proxy and
// runs the handshake inside it, so requests keep their relative URIs and the proxy sees only the
// encrypted stream. The server's certificate is checked after every handshake (see
// SecureStreamSocketImpl) with the peer host name set to the session's host.
//
// A TLS proxy (ProxyConfig::secure) is spoken to over TLS with the session's context, its
// certificate checked for the proxy's host as a server's is (the same checks and handler), before
// the CONNECT request or any credential is sent; the server's TLS then runs inside the proxy's.
//
// The handshake and every read and write of the session run on the non-blocking socket and wait
// through the session's own waits, so the connection timeout, a Deadline and cancel() bound
// them exactly as on a plain session; the socket is blocking again whenever the session hands it
// out (detachSocket) or returns.
#pragma once

#include "Tovra/Context.h"
#include "Tovra/HTTPClientSession.h"
#include "Tovra/SecureStreamSocketImpl.h"

namespace Tovra::Net {

class HTTPSClientSession : public HTTPClientSession {
public:
    static constexpr std::uint16_t HTTPS_PORT = 443;

    // With SSLManager's default client context (its SSLException when none is installed), or
    // with pContext.
    HTTPSClientSession(const std::string& host, std::uint16_t port = HTTPS_PORT);
    HTTPSClientSession(const std::string& host, std::uint16_t port, Context::Ptr pContext);

    bool secure() const override { return true; }
    // Closes the TCP connection without the TLS close notification.
    void abort() override;
    Context::Ptr context() const { return _pContext; }

    // A session to a TLS proxy for a plain session (see
    // HTTPClientSession::setSecureProxySessionFactory): to host and port, without a proxy, with
    // SSLManager's default client context. SSLManager installs it.
    static std::unique_ptr<HTTPClientSession> createSecureProxySession(const std::string& host, std::uint16_t port);

protected:
    void connect(const SocketAddress& address) override;
    // For a TLS proxy a TLS session with this session's context.
    std::unique_ptr<HTTPClientSession> createProxySession() override;
    // Requests through the tunnel keep their relative URI.
    std::string proxyRequestPrefix() const override { return std::string(); }
    // A connection that ends without the close notification is the end of input here.
    int read(char* buffer, std::streamsize length) override;
    int sendAll(const char* buffer, std::streamsize length) override;
    int receive(char* buffer, int length) override;

private:
    // Runs the handshake on the session's socket, waiting through the session's waits.
    void handshake();
    // The session's TLS socket; null once it was handed out.
    SecureStreamSocketImpl* secureImpl();

    Context::Ptr _pContext;
};

} // namespace Tovra::Net
