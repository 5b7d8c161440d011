// A TLS stream socket: a StreamSocket whose implementation is a SecureStreamSocketImpl (see
// there for the handshake, the certificate checks and the non-blocking behaviour).
#pragma once

#include "Tovra/Context.h"
#include "Tovra/SecureStreamSocketImpl.h"
#include "Tovra/StreamSocket.h"

namespace Tovra::Net {

class SecureStreamSocket : public StreamSocket {
public:
    // Unconnected, with SSLManager's default client context (its exception when none is
    // installed), or with pContext.
    SecureStreamSocket();
    explicit SecureStreamSocket(Context::Ptr pContext);
    // Shares the socket's implementation when it is a SecureStreamSocketImpl; otherwise
    // InvalidArgumentException "Cannot assign incompatible socket".
    SecureStreamSocket(const Socket& socket);
    SecureStreamSocket& operator=(const Socket& socket);

    // Takes over the connected TCP socket (the TLS socket uses its handle), sets the peer host
    // name and runs the client handshake at once (the checks included), unless lazy is true.
    static SecureStreamSocket attach(const StreamSocket& streamSocket, const std::string& peerHostName,
                                     Context::Ptr pContext, bool lazy = false);
    static SecureStreamSocket attach(const StreamSocket& streamSocket, const std::string& peerHostName);
    // Server side: takes over an accepted TCP socket; the handshake runs through
    // completeHandshake (or lazily).
    static SecureStreamSocket attachServer(const StreamSocket& streamSocket, Context::Ptr pContext);

    void setPeerHostName(const std::string& hostName) { impl()->setPeerHostName(hostName); }
    const std::string& peerHostName() const { return impl()->getPeerHostName(); }
    int completeHandshake() { return impl()->completeHandshake(); }
    X509Certificate peerCertificate() const { return impl()->peerCertificate(); }
    bool sessionReused() const { return impl()->sessionReused(); }
    bool havePeerCertificate() const { return impl()->havePeerCertificate(); }
    void setLazyHandshake(bool flag) { impl()->setLazyHandshake(flag); }
    bool getLazyHandshake() const { return impl()->getLazyHandshake(); }
    void abort() { impl()->abort(); }
    Context::Ptr context() const { return impl()->context(); }

    SecureStreamSocketImpl* impl() const { return static_cast<SecureStreamSocketImpl*>(_pImpl.get()); }

private:
    explicit SecureStreamSocket(SecureStreamSocketImpl* pImpl);
};

} // namespace Tovra::Net
