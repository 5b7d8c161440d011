// The work done for one accepted connection. A TCPServerConnectionFactory creates one object
// per connection; the dispatcher calls start() on a pool thread and deletes the object when it
// returns, which closes the socket unless run() handed a copy of it on.
//
// Subclasses implement run(); it runs concurrently with other connections' run(), so whatever
// they share must be thread-safe.
#pragma once

#include "Tovra/Runnable.h"
#include "Tovra/StreamSocket.h"

namespace Tovra::Net {

class TCPServerConnection : public Runnable {
public:
    explicit TCPServerConnection(const StreamSocket& socket);
    ~TCPServerConnection() override;
    TCPServerConnection(const TCPServerConnection&) = delete;
    TCPServerConnection& operator=(const TCPServerConnection&) = delete;

    // Calls run(); anything it throws goes to the process-wide ErrorHandler. Never throws.
    void start() noexcept;

protected:
    StreamSocket& socket() { return _socket; }

private:
    StreamSocket _socket;
};

} // namespace Tovra::Net
