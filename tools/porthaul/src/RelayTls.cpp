#include "RelayTls.h"

#include "RelayWire.h"
#include "Tovra/Exception.h"
#include "Tovra/SecureStreamSocket.h"
#include "Tovra/ServerSocket.h"

namespace PorthaulTool::Tls {

using Tovra::Net::Context;

namespace {

#ifndef _WIN32
// The engine loads the certificate and the key when it first serves a handshake, and offers no
// other way to do it. One step of a server handshake over a loopback connection whose client says
// nothing does exactly that: the step loads both files, then waits for a ClientHello that never
// comes.
void loadNow(const Context::Ptr& pContext)
{
    Tovra::Net::ServerSocket listener(Tovra::Net::SocketAddress("127.0.0.1", 0), 1);
    Tovra::Net::StreamSocket client(listener.address());
    Tovra::Net::SecureStreamSocket server = Tovra::Net::SecureStreamSocket::attachServer(listener.acceptConnection(), pContext);
    server.setBlocking(false);
    server.completeHandshake();
    server.abort();
}
#endif

} // namespace

Context::Ptr serverContext(const RelayOptions& options)
{
    const bool wantsTls = !options.tlsCertificateFile.empty() || !options.tlsPrivateKeyFile.empty();
    if (!wantsTls) {
        if (options.fault == RelayFault::TLS_STALL)
            throw Tovra::InvalidArgumentException("The TLS stall fault needs a certificate and a key");
        return nullptr;
    }
    if (options.tlsCertificateFile.empty() || options.tlsPrivateKeyFile.empty())
        throw Tovra::InvalidArgumentException("wss needs both a certificate file and a private key file");
#ifdef _WIN32
    throw Tovra::NotImplementedException("The relay serves wss on Linux only");
#else
    Context::Ptr pContext(
        new Context(Context::TLS_SERVER_USE, options.tlsCertificateFile, Context::VERIFY_NONE, Context::OPT_LOAD_CERT_FROM_FILE));
    pContext->setPrivateKeyFile(options.tlsPrivateKeyFile);
    loadNow(pContext);
    return pContext;
#endif
}

void sendPartialRecord(Tovra::Net::StreamSocket& socket)
{
    auto* pTls = dynamic_cast<Tovra::Net::SecureStreamSocketImpl*>(socket.impl());
    if (!pTls) throw Tovra::InvalidArgumentException("Not a TLS connection");
    // Application data, TLS 1.2 on the wire (as TLS 1.3 records say too), 256 bytes announced and
    // 16 of them sent.
    static const char RECORD_START[] = "\x17\x03\x03\x01\x00" "0123456789abcdef";
    Tovra::Net::StreamSocket tcp(static_cast<Tovra::Net::SocketImpl*>(pTls->streamSocketImpl()));
    Wire::sendAll(tcp, std::string_view(RECORD_START, sizeof RECORD_START - 1));
}

} // namespace PorthaulTool::Tls
