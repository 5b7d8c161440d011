// The TLS engine of one connection, declared once; src/win32 (Schannel through the SSPI function
// table) and src/posix (OpenSSL) implement it. SecureStreamSocketImpl is its only user and
// documents the behaviour; this is the contract between the two.
//
// The engine does all network I/O through the StreamSocketImpl it is given, in that socket's
// blocking mode: on a blocking socket every call runs to its end; on a non-blocking one it never
// waits and reports a negative count, with waitMode() telling what it waits for (a send refused
// this way is offered again with the same bytes).
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/Context.h"
#include "Tovra/StreamSocketImpl.h"
#include "Tovra/X509Certificate.h"

#include <memory>
#include <optional>
#include <string>

namespace Tovra::Net {

class SecureSocketImpl {
public:
    // The mode (client or server) follows the context's usage. pSocket may still be unconnected.
    SecureSocketImpl(AutoPtr<StreamSocketImpl> pSocket, Context::Ptr pContext);
    ~SecureSocketImpl();
    SecureSocketImpl(const SecureSocketImpl&) = delete;
    SecureSocketImpl& operator=(const SecureSocketImpl&) = delete;

    StreamSocketImpl& socket() const { return *_pSocket; }
    const Context::Ptr& context() const { return _pContext; }
    void setPeerHostName(const std::string& hostName) { _peerHostName = hostName; }
    const std::string& getPeerHostName() const { return _peerHostName; }

    // Runs or continues the handshake over the connected socket, then (client) the certificate
    // checks of PeerVerification.h. 1 when done (also when it was done before); on a
    // non-blocking socket -SELECT_READ or -SELECT_WRITE while waiting. Exceptions: see
    // SecureStreamSocketImpl::completeHandshake.
    int handshake();
    bool handshakeDone() const;
    // Whether the completed handshake resumed an earlier session (false before it completes, and
    // where the engine cannot tell).
    bool sessionReused() const;
    // As SecureStreamSocketImpl::sendBytes and receiveBytes; the handshake is done.
    int sendBytes(const void* buffer, int length);
    // As sendBytes, for the bytes of the buffers in order (a send queue's runs), non-blocking:
    // a retry must offer the same bytes first, as with sendBytes.
    int sendPieces(const SocketBufVec& buffers);
    int receiveBytes(void* buffer, int length);
    int available() const;
    bool inputBuffered() const;
    int waitMode() const;
    // Close notification (when the handshake was done; never waits for room), then closes the
    // socket. Later calls return 0. Never throws.
    void close() noexcept;
    // Closes the socket without the close notification. Never throws.
    void abort() noexcept;
    std::optional<X509Certificate> peerCertificate() const;

    // The engine's own state, defined by each platform (public so that its C callbacks can
    // reach it).
    struct State;

private:

    AutoPtr<StreamSocketImpl> _pSocket;
    Context::Ptr _pContext;
    std::string _peerHostName;
    std::unique_ptr<State> _pState;
};

} // namespace Tovra::Net
