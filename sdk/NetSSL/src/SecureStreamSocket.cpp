/*
 * Builds StreamSocket handles around SecureStreamSocketImpl: a new one over a fresh TCP socket, or
 * one attached to an already connected StreamSocket's implementation, for a client or a server.
 */
#include "Tovra/SecureStreamSocket.h"

#include "Tovra/SSLManager.h"

namespace Tovra::Net {

SecureStreamSocket::SecureStreamSocket() : SecureStreamSocket(SSLManager::instance().defaultClientContext())
{
}

SecureStreamSocket::SecureStreamSocket(Context::Ptr pContext)
    : StreamSocket(static_cast<SocketImpl*>(new SecureStreamSocketImpl(std::move(pContext))))
{
    // The constructor above added a reference of its own to the new implementation.
    _pImpl->release();
}

SecureStreamSocket::SecureStreamSocket(SecureStreamSocketImpl* pImpl) : StreamSocket(static_cast<SocketImpl*>(pImpl))
{
    // Drops the reference StreamSocket's constructor added, as above; attach and attachServer pass
    // a freshly made impl.
    _pImpl->release();
}

SecureStreamSocket::SecureStreamSocket(const Socket& socket)
    : StreamSocket(requireImpl<SecureStreamSocketImpl>(socket.impl()))
{
}

SecureStreamSocket& SecureStreamSocket::operator=(const Socket& socket)
{
    _pImpl = AutoPtr<SocketImpl>(requireImpl<SecureStreamSocketImpl>(socket.impl()), true);
    return *this;
}

// With lazy set, the handshake waits for the first send or receive, or for an explicit
// completeHandshake.
SecureStreamSocket SecureStreamSocket::attach(const StreamSocket& streamSocket, const std::string& peerHostName,
                                              Context::Ptr pContext, bool lazy)
{
    auto* pStreamImpl = static_cast<StreamSocketImpl*>(streamSocket.impl());
    SecureStreamSocket socket(new SecureStreamSocketImpl(pStreamImpl, std::move(pContext)));
    socket.setPeerHostName(peerHostName);
    socket.setLazyHandshake(lazy);
    // Otherwise the handshake, including a client's certificate checks, runs now and its
    // exceptions leave attach.
    if (!lazy) socket.completeHandshake();
    return socket;
}

SecureStreamSocket SecureStreamSocket::attach(const StreamSocket& streamSocket, const std::string& peerHostName)
{
    return attach(streamSocket, peerHostName, SSLManager::instance().defaultClientContext());
}

// No handshake here: the server side's runs on the first send or receive.
SecureStreamSocket SecureStreamSocket::attachServer(const StreamSocket& streamSocket, Context::Ptr pContext)
{
    auto* pStreamImpl = static_cast<StreamSocketImpl*>(streamSocket.impl());
    return SecureStreamSocket(new SecureStreamSocketImpl(pStreamImpl, std::move(pContext)));
}

} // namespace Tovra::Net
