// HTTPS through a real proxy that asks for NTLM (Squid): the three legs of the sign-in travel on
// the CONNECT exchange, and nothing of them reaches the server inside the tunnel.
#include "HTTPTestSupport.h"
#include "Squid.h"
#include "TlsClientTest.h"
#include "WebSocketTestPeer.h"

#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/HTTPSClientSession.h"
#include "Tovra/WebSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tovra;
using namespace Tovra::Net;
using namespace Tovra::Net::Testing;

namespace {

class HTTPSProxySignInTest : public TlsClientTest {};

TEST_F(HTTPSProxySignInTest, AnNtlmSignInStaysWithTheProxy)
{
    install(Handler::Reject);
    const std::uint16_t serverPort = peers().port("wshead");
    Squid::Schemes schemes;
    schemes.ntlm = true;
    START_SQUID(proxy, schemes);
    HTTPSClientSession session("127.0.0.1", serverPort);
    session.setProxyConfig(proxyConfigAt(proxy.port(), "WORKGROUP\\user", "password"));
    session.setTimeout(IO_TIMEOUT);
    HTTPRequest request(HTTPRequest::HTTP_POST, "/tunnel", HTTPMessage::HTTP_1_1);
    HTTPResponse response;
    WebSocket ws(session, request, response);
    ASSERT_EQ(response.getStatus(), HTTPResponse::HTTP_SWITCHING_PROTOCOLS);
    // The "wshead" peer sends back the head it received.
    std::vector<char> buffer(8192);
    int flags = 0;
    const int n = ws.receiveFrame(buffer.data(), int(buffer.size()), flags);
    const std::string head(buffer.data(), std::size_t(n > 0 ? n : 0));
    EXPECT_EQ(fieldNames(head),
              (std::vector<std::string>{"Connection", "Host", "Sec-WebSocket-Key", "Sec-WebSocket-Version", "Upgrade"}))
        << head;
    ws.close();
}

} // namespace
