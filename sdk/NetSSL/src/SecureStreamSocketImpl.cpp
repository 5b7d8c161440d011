/*
 * Presents a TLS connection as a socket implementation: each call forwards to a SecureSocketImpl
 * engine that owns the underlying TCP socket, while this object carries that socket's handle so
 * that select and poll see it. The handshake runs at connect unless it is lazy, and otherwise
 * before the first send or receive; blocking mode and timeouts live on the socket underneath.
 * Binding, listening, accepting, datagram and urgent calls throw InvalidAccessException.
 */
#include "Tovra/SecureStreamSocketImpl.h"

#include "SecureSocketImpl.h"
#include "Tovra/Exception.h"
#include "Tovra/NetException.h"

#include <vector>

namespace Tovra::Net {

namespace {

[[noreturn]] void refuse(const char* what)
{
    // E.g. refuse("Cannot bind()") throws "Cannot bind() a SecureStreamSocketImpl".
    throw InvalidAccessException(std::string(what) + " a SecureStreamSocketImpl");
}

} // namespace

// The engine gets a fresh, unconnected TCP socket; there is no handle to adopt until connect.
SecureStreamSocketImpl::SecureStreamSocketImpl(Context::Ptr pContext)
    : _pEngine(std::make_unique<SecureSocketImpl>(AutoPtr<StreamSocketImpl>(new StreamSocketImpl), std::move(pContext)))
{
}

SecureStreamSocketImpl::SecureStreamSocketImpl(StreamSocketImpl* pStreamSocketImpl, Context::Ptr pContext)
    : _pEngine(std::make_unique<SecureSocketImpl>(AutoPtr<StreamSocketImpl>(pStreamSocketImpl, true), std::move(pContext)))
{
    // The attached socket is already connected, so its handle is taken at once.
    adoptHandle();
}

SecureStreamSocketImpl::~SecureStreamSocketImpl()
{
    // The handle belongs to the TCP connection, which closes it with its last reference.
    reset();
}

void SecureStreamSocketImpl::adoptHandle()
{
    // Gives this impl the inner socket's descriptor, so polling either one sees the same
    // connection.
    reset(_pEngine->socket().sockfd());
}

void SecureStreamSocketImpl::connect(const SocketAddress& address)
{
    nameUnnamedPeer(address);
    _pEngine->socket().connect(address);
    adoptHandle();
    // Eager handshake: on a blocking socket it runs to its end, certificate checks included.
    if (!_lazyHandshake) completeHandshake();
}

void SecureStreamSocketImpl::connect(const SocketAddress& address, const Timespan& timeout)
{
    nameUnnamedPeer(address);
    _pEngine->socket().connect(address, timeout);
    adoptHandle();
    if (!_lazyHandshake) completeHandshake();
}

void SecureStreamSocketImpl::connectNB(const SocketAddress& address)
{
    nameUnnamedPeer(address);
    _pEngine->socket().connectNB(address);
    // A non-blocking connect never handshakes; the caller finishes with completeHandshake or the
    // first transfer.
    adoptHandle();
}

void SecureStreamSocketImpl::nameUnnamedPeer(const SocketAddress& address)
{
    if (_pEngine->getPeerHostName().empty()) _pEngine->setPeerHostName(address.host().toString());
}

int SecureStreamSocketImpl::completeHandshake()
{
    return _pEngine->handshake();
}

bool SecureStreamSocketImpl::handshakeComplete() const
{
    return _pEngine->handshakeDone();
}

bool SecureStreamSocketImpl::sessionReused() const
{
    return _pEngine->sessionReused();
}

int SecureStreamSocketImpl::waitMode() const
{
    return _pEngine->waitMode();
}

bool SecureStreamSocketImpl::handshakeBeforeTransfer()
{
    if (_pEngine->handshakeDone()) return true;
    // False only while a non-blocking handshake waits for the network; callers then return -1, and
    // waitMode says what it waits for.
    return _pEngine->handshake() > 0;
}

int SecureStreamSocketImpl::sendBytes(const void* buffer, int length, int)
{
    // A socket with no handle reads and writes as end of stream: 0.
    if (!initialized()) return 0;
    if (!handshakeBeforeTransfer()) return -1;
    // Non-blocking: one engine call, so the count may be short or negative.
    if (!getBlocking()) return _pEngine->sendBytes(buffer, length);
    // The engine takes at most one batch of records per call; a blocking send, like a TCP one, returns
    // once everything went (callers such as the WebSocket's frame writer rely on it).
    const char* data = static_cast<const char*>(buffer);
    int sent = 0;
    while (sent < length) {
        const int n = _pEngine->sendBytes(data + sent, length - sent);
        // A count of 0 or less stops the loop; what went so far is returned.
        if (n <= 0) break;
        sent += n;
    }
    return sent;
}

int SecureStreamSocketImpl::receiveBytes(void* buffer, int length, int)
{
    if (!initialized()) return 0;
    if (!handshakeBeforeTransfer()) return -1;
    return _pEngine->receiveBytes(buffer, length);
}

int SecureStreamSocketImpl::available()
{
    return _pEngine->available();
}

bool SecureStreamSocketImpl::inputBuffered()
{
    // Under TLS in TLS (a server's TLS inside a TLS proxy's) the connection underneath is TLS
    // too: what its engine holds never makes the handle readable either.
    return _pEngine->inputBuffered() || _pEngine->socket().inputBuffered();
}

bool SecureStreamSocketImpl::poll(const Timespan& timeout, int mode)
{
    // Bytes the engine already decrypted never make the handle readable, so a read poll reports
    // them without waiting.
    if ((mode & SELECT_READ) && _pEngine->inputBuffered()) return true;
    return _pEngine->socket().poll(timeout, mode);
}

void SecureStreamSocketImpl::close()
{
    _pEngine->close();
    // The engine closed the socket underneath; reset only drops this copy of its handle.
    reset();
}

void SecureStreamSocketImpl::abort()
{
    // The engine closes the connection underneath, which for a TLS one would say goodbye.
    if (auto* pOuter = dynamic_cast<SecureStreamSocketImpl*>(&_pEngine->socket())) pOuter->abort();
    // Then the engine closes its own socket without a close notification.
    _pEngine->abort();
    reset();
}

void SecureStreamSocketImpl::shutdownReceive()
{
}

void SecureStreamSocketImpl::shutdownSend()
{
}

void SecureStreamSocketImpl::shutdown()
{
}

void SecureStreamSocketImpl::setBlocking(bool flag)
{
    // Blocking mode is the inner socket's, which is what the engine consults to decide whether to
    // wait.
    _pEngine->socket().setBlocking(flag);
}

bool SecureStreamSocketImpl::getBlocking() const
{
    return _pEngine->socket().getBlocking();
}

void SecureStreamSocketImpl::setSendTimeout(const Timespan& timeout)
{
    _pEngine->socket().setSendTimeout(timeout);
}

Timespan SecureStreamSocketImpl::getSendTimeout()
{
    return _pEngine->socket().getSendTimeout();
}

void SecureStreamSocketImpl::setReceiveTimeout(const Timespan& timeout)
{
    _pEngine->socket().setReceiveTimeout(timeout);
}

Timespan SecureStreamSocketImpl::getReceiveTimeout()
{
    return _pEngine->socket().getReceiveTimeout();
}

void SecureStreamSocketImpl::setPeerHostName(const std::string& hostName)
{
    _pEngine->setPeerHostName(hostName);
}

const std::string& SecureStreamSocketImpl::getPeerHostName() const
{
    return _pEngine->getPeerHostName();
}

X509Certificate SecureStreamSocketImpl::peerCertificate() const
{
    std::optional<X509Certificate> certificate = _pEngine->peerCertificate();
    // havePeerCertificate asks the same question without throwing.
    if (!certificate) throw NoCertificateException("No certificate");
    return *certificate;
}

bool SecureStreamSocketImpl::havePeerCertificate() const
{
    return _pEngine->peerCertificate().has_value();
}

Context::Ptr SecureStreamSocketImpl::context() const
{
    return _pEngine->context();
}

StreamSocketImpl* SecureStreamSocketImpl::streamSocketImpl() const
{
    return &_pEngine->socket();
}

StreamSocketImpl* SecureStreamSocketImpl::acceptConnection(SocketAddress&)
{
    throw InvalidAccessException("Cannot acceptConnection() on a SecureStreamSocketImpl");
}

void SecureStreamSocketImpl::bind(const SocketAddress&, bool, bool) { refuse("Cannot bind()"); }
void SecureStreamSocketImpl::bind(const SocketAddress&, bool) { refuse("Cannot bind()"); }
void SecureStreamSocketImpl::bind6(const SocketAddress&, bool, bool, bool) { refuse("Cannot bind()"); }
void SecureStreamSocketImpl::bind6(const SocketAddress&, bool, bool) { refuse("Cannot bind()"); }

void SecureStreamSocketImpl::listen(int)
{
    throw InvalidAccessException("Cannot listen() on a SecureStreamSocketImpl");
}

int SecureStreamSocketImpl::sendTo(const void*, int, const SocketAddress&, int)
{
    throw InvalidAccessException("Cannot sendTo() on a SecureStreamSocketImpl");
}

int SecureStreamSocketImpl::sendTo(const SocketBufVec&, const SocketAddress&, int)
{
    throw InvalidAccessException("Cannot sendTo() on a SecureStreamSocketImpl");
}

int SecureStreamSocketImpl::receiveFrom(void*, int, SocketAddress&, int)
{
    throw InvalidAccessException("Cannot receiveFrom() on a SecureStreamSocketImpl");
}

int SecureStreamSocketImpl::receiveFrom(SocketBufVec&, SocketAddress&, int)
{
    throw InvalidAccessException("Cannot receiveFrom() on a SecureStreamSocketImpl");
}

void SecureStreamSocketImpl::sendUrgent(unsigned char)
{
    throw InvalidAccessException("Cannot sendUrgent() on a SecureStreamSocketImpl");
}

int SecureStreamSocketImpl::sendBytes(const SocketBufVec& buffers, int flags)
{
    if (!initialized()) return 0;
    // Non-blocking: the buffers go to the engine as pieces, so a retry after -1 must offer the
    // same bytes first.
    if (!getBlocking()) {
        if (!handshakeBeforeTransfer()) return -1;
        return _pEngine->sendPieces(buffers);
    }
    // A blocking send goes out whole; the engine encrypts from one run of bytes.
    std::vector<char> joined;
    // Blocking: the buffers are copied into one run and sent through the looping single-buffer
    // send.
    for (const SocketBuf& buffer : buffers) {
        const char* data = static_cast<const char*>(buffer.data);
        joined.insert(joined.end(), data, data + buffer.size);
    }
    return sendBytes(joined.data(), int(joined.size()), flags);
}

int SecureStreamSocketImpl::receiveBytes(SocketBufVec&, int)
{
    // Scatter receive is refused; callers must use the single-buffer receiveBytes.
    throw InvalidAccessException("Cannot receiveBytes() into a buffer list on a SecureStreamSocketImpl");
}

} // namespace Tovra::Net
