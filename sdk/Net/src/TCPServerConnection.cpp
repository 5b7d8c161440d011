/*
 * Runs the connection's run() and passes any exception to the error handler, so none leaves
 * start().
 */
#include "Tovra/TCPServerConnection.h"

#include "Tovra/ErrorHandler.h"

namespace Tovra::Net {

TCPServerConnection::TCPServerConnection(const StreamSocket& socket) : _socket(socket) {}

TCPServerConnection::~TCPServerConnection() = default;

void TCPServerConnection::start() noexcept
{
    try {
        run();
    } catch (...) {
        ErrorHandler::handleCurrent();
    }
}

} // namespace Tovra::Net
