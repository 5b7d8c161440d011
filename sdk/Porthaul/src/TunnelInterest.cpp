/*
 * Works out what a tunnel side asks the dispatcher for: Write while bytes wait to go out, and Read
 * only when the caller allows reading.
 */
#include "Tovra/Porthaul/TunnelInterest.h"

namespace Tovra::Porthaul {

Interest webSocketInterest(const Net::WebSocket& webSocket, bool mayRead)
{
    const Interest writing = webSocket.queuedBytes() > 0 ? Interest::Write : Interest::None;
    if (!mayRead) return writing;
    // Data already buffered would not make the socket readable again, so this returns Pending
    // alone, dropping any Write.
    if (webSocket.frameBuffered() || webSocket.inputBuffered()) return Interest::Pending;
    return writing | Interest::Read;
}

Interest streamInterest(const OutputBuffer& output, bool mayRead)
{
    const Interest writing = output.pending() > 0 ? Interest::Write : Interest::None;
    return mayRead ? writing | Interest::Read : writing;
}

} // namespace Tovra::Porthaul
