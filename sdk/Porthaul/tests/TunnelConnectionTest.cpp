#include "Tovra/Porthaul/SocketForwarder.h"

#include "SocketPair.h"
#include "Tovra/Buffer.h"

#include <gtest/gtest.h>

using namespace Tovra;
using namespace Tovra::Porthaul;
using Tovra::Net::Testing::SocketPair;

TEST(TunnelConnectionTest, AConnectionThatEndsBetweenItsTwoRegistrationsLeavesNothingRegistered)
{
    auto dispatcher = std::make_shared<SocketDispatcher>(2, Timespan(5000), 10);
    SocketPair local;
    SocketPair remote;
    Net::WebSocket webSocket = Net::WebSocket::serverSide(remote.server, Buffer<char>(0));
    auto connection = std::make_shared<TunnelConnection>(dispatcher, local.server, webSocket);
    dispatcher->addSocket(local.server, new StreamSocketToWebSocketForwarder(connection), Timespan(0));
    // The local socket fails before the WebSocket is registered: the connection ends with only
    // one of its sockets in the dispatcher.
    connection->localFailed("local socket error");
    EXPECT_EQ(connection->endReason(), "local socket error");
    EXPECT_EQ(dispatcher->socketCount(), 0);

    dispatcher->addSocket(webSocket, new WebSocketToStreamSocketForwarder(connection), Timespan(0));
    connection->registered();
    // Left registered, the WebSocket would only ever be pinged, and never taken out.
    EXPECT_EQ(dispatcher->socketCount(), 0);
    dispatcher->stop();
}
