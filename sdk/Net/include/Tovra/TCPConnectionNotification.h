// Carries one accepted connection through the dispatcher's queue.
#pragma once

#include "Tovra/Notification.h"
#include "Tovra/StreamSocket.h"

namespace Tovra::Net {

class TCPConnectionNotification : public Notification {
public:
    using Ptr = AutoPtr<TCPConnectionNotification>;

    explicit TCPConnectionNotification(const StreamSocket& socket) : _socket(socket) {}

    const StreamSocket& socket() const { return _socket; }
    // Closes the connection for every holder of the socket, such as when it is discarded.
    void close() { _socket.close(); }

protected:
    ~TCPConnectionNotification() override = default;

private:
    StreamSocket _socket;
};

} // namespace Tovra::Net
