// Creates the connection object for each accepted connection.
//
// createConnection is called on a pool thread, possibly by several at once, and must be
// thread-safe. It returns a new object that the caller owns and deletes after it ran;
// returning null is a fault reported to the ErrorHandler (the connection is then closed).
#pragma once

#include "Tovra/TCPServerConnection.h"

#include <memory>

namespace Tovra::Net {

class TCPServerConnectionFactory {
public:
    using Ptr = std::shared_ptr<TCPServerConnectionFactory>;

    TCPServerConnectionFactory() = default;
    virtual ~TCPServerConnectionFactory() = default;
    TCPServerConnectionFactory(const TCPServerConnectionFactory&) = delete;
    TCPServerConnectionFactory& operator=(const TCPServerConnectionFactory&) = delete;

    virtual TCPServerConnection* createConnection(const StreamSocket& socket) = 0;
};

// The factory for a connection class S that is constructible from the accepted socket.
template <class S>
class TCPServerConnectionFactoryImpl : public TCPServerConnectionFactory {
public:
    TCPServerConnection* createConnection(const StreamSocket& socket) override { return new S(socket); }
};

} // namespace Tovra::Net
