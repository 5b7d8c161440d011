// The floor under the wss connection rate of bench/tunnel-bench: the same loop as TunnelProbe's
// connrate (open, echo one byte, close), but straight over TLS between an OpenSSL client and an
// OpenSSL server, with no tunnel, no HTTP and no threads in between. Both ends resume TLS 1.3
// sessions the way the tunnel does (each ticket used once, with a fresh key exchange), so the
// figure is what this machine's OpenSSL allows a tunnel at best.
//
//   TlsProbe serve    CERT KEY                            an echo server on 127.0.0.1; prints "listening on ADDRESS:PORT"
//   TlsProbe connrate ADDRESS:PORT CAFILE COUNT SECONDS   until COUNT connections or SECONDS; prints one JSON object
//
// Any failure, or a peer silent for STALL_SECONDS, ends the program with a message on stderr and
// status 1.
#include "ProbeAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int STALL_SECONDS = 30;

[[noreturn]] void fail(const std::string& message)
{
    char detail[256] = "";
    if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, detail, sizeof detail);
    std::cerr << "TlsProbe: " << message << (detail[0] ? std::string(": ") + detail : std::string()) << std::endl;
    std::exit(1);
}

sockaddr_in parseAddress(const std::string& text)
{
    sockaddr_in address;
    if (!parseProbeAddress(text, address)) fail("not an IPv4 ADDRESS:PORT: " + text);
    return address;
}

// As TunnelProbe's sockets: no Nagle delay on the 1-byte echo, and a silent peer is an error.
void tuneSocket(int fd)
{
    const int on = 1;
    const timeval limit{STALL_SECONDS, 0};
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
        fail(std::string("setsockopt: ") + std::strerror(errno));
}

int serve(const char* certificate, const char* key)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, certificate) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key, SSL_FILETYPE_PEM) != 1)
        fail("cannot load the certificate and key");
    // Stateless tickets and no session cache, as the relay: the server keeps nothing per client.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        fail(std::string("cannot listen: ") + std::strerror(errno));
    std::cout << "listening on 127.0.0.1:" << ntohs(address.sin_port) << std::endl;
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        tuneSocket(fd);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        char byte;
        // A client that fails only ends its own connection: the server goes on.
        if (SSL_accept(ssl) == 1 && SSL_read(ssl, &byte, 1) == 1 && SSL_write(ssl, &byte, 1) == 1) {
            // The client closes first; waiting for that keeps the TIME_WAIT on its side, as with a tunnel.
            SSL_read(ssl, &byte, 1);
        }
        SSL_free(ssl);
        ::close(fd);
        ERR_clear_error();
    }
}

// The newest ticket the server issued, used once.
SSL_SESSION* gTicket = nullptr;

int keepTicket(SSL*, SSL_SESSION* session)
{
    if (gTicket) SSL_SESSION_free(gTicket);
    gTicket = session;
    return 1; // the session is ours now
}

int connectionRate(const sockaddr_in& address, const char* caFile, std::uint64_t count, double seconds)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context || SSL_CTX_load_verify_locations(context, caFile, nullptr) != 1) fail("cannot load " + std::string(caFile));
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, keepTicket);
    std::uint64_t done = 0;
    std::uint64_t resumed = 0;
    auto once = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) fail(std::string("socket: ") + std::strerror(errno));
        tuneSocket(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            fail(std::string("connect: ") + std::strerror(errno));
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        SSL_set1_host(ssl, "127.0.0.1");
        if (gTicket) {
            SSL_set_session(ssl, gTicket);
            SSL_SESSION_free(std::exchange(gTicket, nullptr));
        }
        char byte = 'e';
        if (SSL_connect(ssl) != 1) fail("handshake");
        if (SSL_write(ssl, &byte, 1) != 1 || SSL_read(ssl, &byte, 1) != 1) fail("echo");
        if (SSL_session_reused(ssl)) ++resumed;
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(fd);
    };
    for (int i = 0; i < 20; ++i) once();
    resumed = 0;
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    while (done < count && elapsed() < seconds) {
        once();
        ++done;
    }
    const double took = elapsed();
    std::printf("{\"connections\": %llu, \"seconds\": %.6f, \"per_second\": %.3f, \"resumed\": %llu}\n",
                static_cast<unsigned long long>(done), took, double(done) / took, static_cast<unsigned long long>(resumed));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 4) return serve(argv[2], argv[3]);
    if (mode == "connrate" && argc == 6)
        return connectionRate(parseAddress(argv[2]), argv[3], std::strtoull(argv[4], nullptr, 10), std::strtod(argv[5], nullptr));
    std::cerr << "usage: TlsProbe serve CERT KEY | TlsProbe connrate ADDRESS:PORT CAFILE COUNT SECONDS" << std::endl;
    return 2;
}
