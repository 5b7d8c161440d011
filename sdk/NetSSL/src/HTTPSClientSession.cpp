#include "Tovra/HTTPSClientSession.h"

#include "Tovra/NetException.h"
#include "Tovra/SSLManager.h"
#include "Tovra/SecureStreamSocket.h"

namespace Tovra::Net {

namespace {

// The TLS engine may have to read or write the network inside a call that poll said was
// ready (a record arrives in pieces); on a blocking socket that call would wait beyond the
// session's deadline and out of cancel's reach. The session's calls therefore run non-blocking
// and wait through the session's own sliced waits; the socket is blocking again afterwards, as
// whoever takes it over expects.
class NonBlockingScope {
public:
    explicit NonBlockingScope(SocketImpl& socket) : _socket(socket) { _socket.setBlocking(false); }
    ~NonBlockingScope()
    {
        try {
            if (_socket.initialized()) _socket.setBlocking(true);
        } catch (const Exception&) {
            // A socket that broke meanwhile is closed by the session's error path.
        }
    }
    NonBlockingScope(const NonBlockingScope&) = delete;
    NonBlockingScope& operator=(const NonBlockingScope&) = delete;

private:
    SocketImpl& _socket;
};

} // namespace

HTTPSClientSession::HTTPSClientSession(const std::string& host, std::uint16_t port)
    : HTTPSClientSession(host, port, SSLManager::instance().defaultClientContext())
{
}

HTTPSClientSession::HTTPSClientSession(const std::string& host, std::uint16_t port, Context::Ptr pContext)
    : HTTPClientSession(host, port), _pContext(std::move(pContext))
{
    SecureStreamSocket socket(_pContext);
    socket.setPeerHostName(host);
    attachSocket(socket);
}

std::unique_ptr<HTTPClientSession> HTTPSClientSession::createSecureProxySession(const std::string& host,
                                                                                 std::uint16_t port)
{
    auto pSession = std::make_unique<HTTPSClientSession>(host, port);
    // The proxy is the peer: the process-wide proxy the constructor copied must not apply to it.
    pSession->setProxyConfig(ProxyConfig());
    return pSession;
}

std::unique_ptr<HTTPClientSession> HTTPSClientSession::createProxySession()
{
    if (!getProxyConfig().secure) return HTTPClientSession::createProxySession();
    auto pSession = std::make_unique<HTTPSClientSession>(getProxyHost(), getProxyPort(), _pContext);
    pSession->setProxyConfig(ProxyConfig());
    return pSession;
}

SecureStreamSocketImpl* HTTPSClientSession::secureImpl()
{
    return dynamic_cast<SecureStreamSocketImpl*>(socket().impl());
}

void HTTPSClientSession::abort()
{
    if (SecureStreamSocketImpl* pImpl = secureImpl()) pImpl->abort();
    HTTPClientSession::abort();
}

void HTTPSClientSession::connect(const SocketAddress& address)
{
    // Every connection gets an engine of its own: nothing of an earlier one may carry over.
    if (usingProxy()) {
        attachSocket(SecureStreamSocket::attach(proxyConnect(), getHost(), _pContext, true));
    } else {
        SecureStreamSocket socket(_pContext);
        socket.setPeerHostName(getHost());
        socket.setLazyHandshake(true);
        attachSocket(socket);
        HTTPSession::connect(address);
    }
    handshake();
}

void HTTPSClientSession::handshake()
{
    SecureStreamSocketImpl& impl = *secureImpl();
    try {
        NonBlockingScope nonBlocking(impl);
        for (;;) {
            checkCancelled();
            const int r = impl.completeHandshake();
            if (r > 0) return;
            awaitReady(-r, getReceiveTimeout());
        }
    } catch (const Exception&) {
        checkCancelled();
        throw;
    }
}

int HTTPSClientSession::read(char* buffer, std::streamsize length)
{
    try {
        return HTTPClientSession::read(buffer, length);
    } catch (const SSLConnectionUnexpectedlyClosedException&) {
        return 0;
    }
}

int HTTPSClientSession::sendAll(const char* buffer, std::streamsize length)
{
    SecureStreamSocketImpl* pImpl = secureImpl();
    if (!pImpl) return HTTPClientSession::sendAll(buffer, length);
    try {
        NonBlockingScope nonBlocking(*pImpl);
        std::streamsize sent = 0;
        while (sent < length) {
            checkCancelled();
            const int n = pImpl->sendBytes(buffer + sent, int(length - sent));
            if (n > 0) {
                sent += n;
            } else if (n == 0) {
                throw ConnectionResetException("The TLS connection is closed");
            } else {
                awaitReady(pImpl->waitMode(), getSendTimeout());
            }
        }
        return int(length);
    } catch (const Exception&) {
        checkCancelled();
        throw;
    }
}

int HTTPSClientSession::receive(char* buffer, int length)
{
    SecureStreamSocketImpl* pImpl = secureImpl();
    if (!pImpl) return HTTPClientSession::receive(buffer, length);
    try {
        NonBlockingScope nonBlocking(*pImpl);
        for (;;) {
            checkCancelled();
            const int n = pImpl->receiveBytes(buffer, length);
            if (n >= 0) return n;
            awaitReady(pImpl->waitMode(), getReceiveTimeout());
        }
    } catch (const Exception& exc) {
        receiveFailed(exc);
    }
}

} // namespace Tovra::Net
