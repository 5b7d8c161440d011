// A handle onto a shared SocketImpl. Copies share the implementation (and so the OS handle);
// sockets compare and order by implementation identity, so a Socket can key a map.
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/SocketImpl.h"

#include <functional>

namespace Tovra::Net {

class Socket {
public:
    // The poll modes are the implementation's, under the name callers of Socket know.
    using SelectMode = SocketImpl::SelectMode;
    using enum SocketImpl::SelectMode;

    // A new StreamSocketImpl without a handle.
    Socket();
    // Shares pImpl (adds a reference); NullPointerException-free: asserts "_pImpl".
    explicit Socket(SocketImpl* pImpl);
    Socket(const Socket& other) = default;
    Socket& operator=(const Socket& other) = default;
    virtual ~Socket();

    bool operator==(const Socket& other) const { return _pImpl.get() == other._pImpl.get(); }
    bool operator!=(const Socket& other) const { return !(*this == other); }
    bool operator<(const Socket& other) const { return std::less<SocketImpl*>()(_pImpl.get(), other._pImpl.get()); }

    void close() { _pImpl->close(); }
    int available() { return _pImpl->available(); }
    bool poll(const Timespan& timeout, int mode) const { return _pImpl->poll(timeout, mode); }
    void setBlocking(bool flag) { _pImpl->setBlocking(flag); }
    bool getBlocking() const { return _pImpl->getBlocking(); }
    SocketAddress address() const { return _pImpl->address(); }
    SocketAddress peerAddress() const { return _pImpl->peerAddress(); }
    void setSendBufferSize(int size) { _pImpl->setSendBufferSize(size); }
    int getSendBufferSize() const { return _pImpl->getSendBufferSize(); }
    void setReceiveBufferSize(int size) { _pImpl->setReceiveBufferSize(size); }
    int getReceiveBufferSize() const { return _pImpl->getReceiveBufferSize(); }
    void setSendTimeout(const Timespan& timeout) { _pImpl->setSendTimeout(timeout); }
    Timespan getSendTimeout() const { return _pImpl->getSendTimeout(); }
    void setReceiveTimeout(const Timespan& timeout) { _pImpl->setReceiveTimeout(timeout); }
    Timespan getReceiveTimeout() const { return _pImpl->getReceiveTimeout(); }
    void setNoDelay(bool flag) { _pImpl->setNoDelay(flag); }
    bool getNoDelay() const { return _pImpl->getNoDelay(); }
    void setLinger(bool on, int seconds) { _pImpl->setLinger(on, seconds); }
    void getLinger(bool& on, int& seconds) const { _pImpl->getLinger(on, seconds); }
    bool secure() const { return _pImpl->secure(); }
    SocketHandle sockfd() const { return _pImpl->sockfd(); }

    SocketImpl* impl() const { return _pImpl.get(); }

protected:
    // pImpl when it is an Impl (or derived from one), for the derived sockets' constructors
    // and assignments; otherwise InvalidArgumentException "Cannot assign incompatible socket".
    template <class Impl>
    static SocketImpl* requireImpl(SocketImpl* pImpl)
    {
        if (!dynamic_cast<Impl*>(pImpl)) throwIncompatible();
        return pImpl;
    }
    [[noreturn]] static void throwIncompatible();

    AutoPtr<SocketImpl> _pImpl;
};

} // namespace Tovra::Net
