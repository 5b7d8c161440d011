// POSIX: the TLS sessions a client context keeps to resume, per server.
//
// A server is named by the host name the connection checked the certificate against and the
// port: a session is only ever offered to the name it was checked for. A TLS 1.3 ticket is meant
// for one use (RFC 8446, C.4: a second use lets connections be linked), so take() removes what it
// hands out; every connection brings new ones back. Bounded: a few sessions per server, and the
// servers used longest ago make room for new ones.
//
// Threads: any; one lock, held only to move a pointer.
#pragma once

#include "OpenSSLHandles.h"

#include <cstddef>
#include <list>
#include <mutex>
#include <string>

namespace Tovra::Net {

class ClientSessionCache {
public:
    static constexpr std::size_t SESSIONS_PER_SERVER = 4;
    static constexpr std::size_t SERVERS = 64;

    // The newest session of server that can still be resumed, taken out of the cache (the expired
    // ones are dropped on the way); null when none is left.
    UniqueSslSession take(const std::string& server);
    // Keeps a resumable session for server, dropping its oldest beyond SESSIONS_PER_SERVER and
    // the server used longest ago beyond SERVERS. A session that cannot be resumed is freed.
    void put(const std::string& server, UniqueSslSession session);

private:
    struct Server {
        std::string name;
        // Oldest first.
        std::list<UniqueSslSession> sessions;
    };

    std::mutex _mutex;
    // The server used last first.
    std::list<Server> _servers;
};

} // namespace Tovra::Net
