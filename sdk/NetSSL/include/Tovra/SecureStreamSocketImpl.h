// The implementation of a TLS stream socket: a TCP connection (a StreamSocketImpl it owns a
// reference to) with a TLS engine on top. It carries the TCP connection's handle, so it can be
// polled and given options like any socket, and forwards the blocking flag and the timeouts to
// the TCP connection, which does the actual sending and receiving.
//
// Blocking and non-blocking: on a blocking socket every operation runs to its end (within the
// socket's timeouts). On a non-blocking socket completeHandshake, sendBytes and receiveBytes never
// wait: they return a negative count when the engine must first read or write the network, and
// waitMode() tells which; a send refused this way must be offered again with the same bytes.
// poll(SELECT_READ) and inputBuffered() count what the engine already holds, which never makes
// the handle readable.
//
// The handshake runs at connect (or when a connected socket is taken over) unless lazy
// handshake is set, in which case it runs before the first send or receive. A client checks the
// server's certificate after every handshake: the verification mode none checks nothing;
// otherwise no certificate or no peer host name is SSLException ("No Server certificate",
// "Server name not set"); a host name that the certificate does not name, a chain that fails
// the platform's policy, an anchor the context does not trust and a revoked certificate are each
// offered to SSLManager::ClientVerificationError, and throw unless a subscriber ignores them
// (InvalidCertificateException "Host name verification failed", SSLException "Failed to verify
// certificate chain", CertificateValidationException "Failed to verify certificate chain: CA not
// trusted", SSLException "Failed to verify revoked certificate chain").
//
// The connection underneath may itself be a SecureStreamSocketImpl (TLS in TLS: a server's TLS
// inside the TLS to a proxy): the handle, the blocking flag and the timeouts are then the inner
// TCP connection's, poll and inputBuffered count what either engine holds, and abort reaches the
// TCP connection without a close notification of either.
//
// Threads: one thread at a time, like any socket implementation (the WebSocket's I/O lock
// serialises its callers).
#pragma once

#include "Tovra/Context.h"
#include "Tovra/StreamSocketImpl.h"
#include "Tovra/X509Certificate.h"

#include <memory>
#include <string>

namespace Tovra::Net {

class SecureSocketImpl;

class SecureStreamSocketImpl : public StreamSocketImpl {
public:
    // Unconnected; client or server by the context's usage.
    explicit SecureStreamSocketImpl(Context::Ptr pContext);
    // Takes over a connected TCP socket (adds a reference to it); no handshake yet.
    SecureStreamSocketImpl(StreamSocketImpl* pStreamSocketImpl, Context::Ptr pContext);

    // TCP connect (with the time limit when given), then the handshake unless lazy. An empty
    // peer host name becomes the text of the address's host.
    void connect(const SocketAddress& address) override;
    void connect(const SocketAddress& address, const Timespan& timeout) override;
    // Starts the TCP connect only; the handshake follows through completeHandshake (or lazily).
    void connectNB(const SocketAddress& address) override;

    // Runs the handshake (and, for a client, the certificate checks) to its end, or continues
    // it. Returns 1 when done, or on a non-blocking socket -SELECT_READ or -SELECT_WRITE when it
    // waits for the network. Does nothing more once done. SSLException with the engine's text
    // when it fails, "Handshake failed: No client credentials configured" when the server asks
    // for a client certificate and none is configured; the checks' exceptions as above.
    int completeHandshake();
    bool handshakeComplete() const;
    // Whether the completed handshake resumed a session of an earlier connection (a client
    // offers one to the same server, by the checked host name, when its context kept one; the
    // certificate checks run on a resumed session too). False before the handshake completes and
    // where the engine does not tell.
    bool sessionReused() const;
    // After a negative count: SELECT_READ or SELECT_WRITE, what the engine waits for.
    int waitMode() const;

    // Sends length plaintext bytes, in records of at most the engine's record size; returns the
    // count taken (all of it on a blocking socket), 0 for a length below 1 or after close, or a
    // negative count on a non-blocking socket when nothing could be taken.
    // SSLException "Failed to encrypt message" / "Failed to send encrypted message".
    int sendBytes(const void* buffer, int length, int flags = 0) override;
    // The buffers' bytes in order, as one sendBytes of their concatenation.
    int sendBytes(const SocketBufVec& buffers, int flags = 0) override;
    // Decrypted bytes, at most length. 0 at the peer's close notification, at the end of the
    // TCP stream, and after close; a negative count on a non-blocking socket when no whole
    // record is there. A record that fails to decrypt, or a protocol error, is SSLException with
    // the engine's text: an altered or cut record must never pass for a clean end.
    int receiveBytes(void* buffer, int length, int flags = 0) override;
    // Decrypted bytes held and not yet handed out.
    int available() override;
    // Decrypted bytes, or a whole record not yet decrypted, held by the engine.
    bool inputBuffered() override;
    bool poll(const Timespan& timeout, int mode) override;

    // Sends the close notification when the handshake was completed (without waiting for room
    // on a non-blocking socket), then closes the TCP connection.
    void close() override;
    // Closes the TCP connection without the close notification.
    void abort();
    // A TLS connection has no half-close: these do nothing.
    void shutdownReceive() override;
    void shutdownSend() override;
    void shutdown() override;

    void setBlocking(bool flag) override;
    bool getBlocking() const override;
    void setSendTimeout(const Timespan& timeout) override;
    Timespan getSendTimeout() override;
    void setReceiveTimeout(const Timespan& timeout) override;
    Timespan getReceiveTimeout() override;
    bool secure() const override { return true; }

    void setPeerHostName(const std::string& hostName);
    const std::string& getPeerHostName() const;
    void setLazyHandshake(bool flag) { _lazyHandshake = flag; }
    bool getLazyHandshake() const { return _lazyHandshake; }
    // The peer's certificate after the handshake; NoCertificateException "No certificate" when
    // the peer sent none.
    X509Certificate peerCertificate() const;
    bool havePeerCertificate() const;
    Context::Ptr context() const;
    // The TCP connection underneath.
    StreamSocketImpl* streamSocketImpl() const;

    // Refused with InvalidAccessException: "Cannot acceptConnection() on a
    // SecureStreamSocketImpl", "Cannot bind() a SecureStreamSocketImpl", "Cannot listen() on a
    // SecureStreamSocketImpl", "Cannot receiveFrom() on a SecureStreamSocketImpl", "Cannot
    // sendTo() on a SecureStreamSocketImpl", "Cannot sendUrgent() on a SecureStreamSocketImpl".
    StreamSocketImpl* acceptConnection(SocketAddress& clientAddr) override;
    void bind(const SocketAddress& address, bool reuseAddress, bool reusePort) override;
    void bind(const SocketAddress& address, bool reuseAddress = false) override;
    void bind6(const SocketAddress& address, bool reuseAddress, bool reusePort, bool ipV6Only) override;
    void bind6(const SocketAddress& address, bool reuseAddress = false, bool ipV6Only = false) override;
    void listen(int backlog = 64) override;
    int sendTo(const void* buffer, int length, const SocketAddress& address, int flags = 0) override;
    int sendTo(const SocketBufVec& buffers, const SocketAddress& address, int flags = 0) override;
    int receiveFrom(void* buffer, int length, SocketAddress& address, int flags = 0) override;
    int receiveFrom(SocketBufVec& buffers, SocketAddress& address, int flags = 0) override;
    void sendUrgent(unsigned char data) override;
    int receiveBytes(SocketBufVec& buffers, int flags = 0) override;
    using StreamSocketImpl::receiveBytes;

protected:
    ~SecureStreamSocketImpl() override;

private:
    // Runs the deferred handshake before the first transfer; false while a non-blocking one
    // still waits (then the transfer returns a negative count).
    bool handshakeBeforeTransfer();
    // Takes the TCP connection's handle as its own, without owning it.
    void adoptHandle();
    // Without a peer host name, the address's host is the name to check.
    void nameUnnamedPeer(const SocketAddress& address);

    std::unique_ptr<SecureSocketImpl> _pEngine;
    bool _lazyHandshake = false;
};

} // namespace Tovra::Net
