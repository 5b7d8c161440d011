// The servers of tests/tls-peer.py, as the file named by TOVRA_TLS_PEERS describes them (ctest's
// fixture TlsPeers starts them and sets the variable; by hand: tls-peer.py run DIR -- CMD).
// A missing file fails the test that asks: a TLS suite that skips without its peer would pass
// without having tested anything.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace Tovra::Net::Testing {

class TlsPeers {
public:
    // Loaded once; throws std::runtime_error (a failure of the calling test) when the file is
    // missing or lacks a key.
    static const TlsPeers& get()
    {
        static const TlsPeers peers = load();
        return peers;
    }

    // The port of a mode: good, expired, wronghost, ipaddr, wildcard, selfsigned, untrusted,
    // clientcert, tls10, tls11, ws, wshead.
    std::uint16_t port(const std::string& mode) const { return static_cast<std::uint16_t>(std::stoi(value(mode))); }
    // A file of the peer (ca, other_ca) as this program must open it.
    std::string path(const std::string& key) const { return nativePath(value(key)); }

    // The peer runs on the build machine; under Wine its root directory is drive Z:.
    static std::string nativePath(const std::string& hostPath)
    {
#ifdef _WIN32
        std::string path = "Z:" + hostPath;
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
#else
        return hostPath;
#endif
    }

private:
    static TlsPeers load()
    {
        const char* file = std::getenv("TOVRA_TLS_PEERS");
        if (!file || !*file)
            throw std::runtime_error("TOVRA_TLS_PEERS is not set: run these tests through ctest (fixture TlsPeers) "
                                     "or as 'tls-peer.py run DIR -- NetSSLTests'");
        std::ifstream in(nativePath(file));
        if (!in)
            throw std::runtime_error(std::string("Cannot read the TLS peers file ") + file +
                                     ": is the peer running (ctest fixture TlsPeers, or 'tls-peer.py start DIR')?");
        TlsPeers peers;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto eq = line.find('=');
            if (eq != std::string::npos) peers._values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return peers;
    }

    const std::string& value(const std::string& key) const
    {
        const auto it = _values.find(key);
        if (it == _values.end()) throw std::runtime_error("The TLS peers file has no entry \"" + key + "\"");
        return it->second;
    }

    std::map<std::string, std::string> _values;
};

} // namespace Tovra::Net::Testing
