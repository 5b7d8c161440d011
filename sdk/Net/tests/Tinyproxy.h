// A real proxy for tests: Debian's tinyproxy, started on a free loopback port with Basic
// authentication ("user" / "password") and CONNECT allowed to one port (see LinuxPeer.h for
// where it runs; START_TINYPROXY skips where it cannot).
#pragma once

#include "LinuxPeer.h"

#include <fstream>
#include <string>

namespace Tovra::Net::Testing {

const char* const TINYPROXY = "/usr/bin/tinyproxy";

class Tinyproxy {
public:
    static bool supported() { return LinuxPeer::supported(); }

    explicit Tinyproxy(std::uint16_t connectPort) : _peer("tinyproxy", std::to_string(connectPort))
    {
        const auto& dir = _peer.dir();
        const std::string pidFile = LinuxPeer::nativePath(dir / "tinyproxy.pid");
        // Binary: tinyproxy reads a carriage return as part of the line.
        std::ofstream conf(dir / "tinyproxy.conf", std::ios::binary);
        conf << "Port " << _peer.port() << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\n"
             << "LogFile \"" << LinuxPeer::nativePath(dir / "tinyproxy.log") << "\"\nLogLevel Info\n"
             << "PidFile \"" << pidFile << "\"\n"
             << "Allow 127.0.0.1\nBasicAuth user password\nConnectPort " << connectPort << "\n";
        conf.close();
        _peer.start(TINYPROXY, {"-d", "-c", LinuxPeer::nativePath(dir / "tinyproxy.conf")}, (dir / "tinyproxy.pid").string());
    }

    std::uint16_t port() const { return _peer.port(); }
    bool running() const { return _peer.running(); }
    std::string log() const { return _peer.file("tinyproxy.log"); }

private:
    LinuxPeer _peer;
};

} // namespace Tovra::Net::Testing

// The dependency script installs tinyproxy, so a proxy that does not start is a failure;
// only a Windows without Wine has none to start.
#define START_TINYPROXY(proxy, target)                                                         \
    if (!::Tovra::Net::Testing::Tinyproxy::supported())                                       \
        GTEST_SKIP() << "no tinyproxy outside Linux and Wine";                                \
    ::Tovra::Net::Testing::Tinyproxy proxy(target);                                           \
    ASSERT_TRUE(proxy.running()) << "tinyproxy did not start: " << proxy.log()
