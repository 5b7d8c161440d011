// POSIX: the client's sessions to resume, per server.
#include "ClientSessionCache.h"

#include <ctime>

namespace Tovra::Net {

namespace {

// A ticket past its lifetime is refused by the server anyway: offering it would only cost the
// ClientHello its size.
bool expired(const SSL_SESSION* session, std::time_t now)
{
    return std::time_t(SSL_SESSION_get_time(session)) + std::time_t(SSL_SESSION_get_timeout(session)) <= now;
}

} // namespace

UniqueSslSession ClientSessionCache::take(const std::string& server)
{
    const std::time_t now = std::time(nullptr);
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = _servers.begin(); it != _servers.end(); ++it) {
        if (it->name != server) continue;
        auto& sessions = it->sessions;
        UniqueSslSession found;
        while (!found && !sessions.empty()) {
            UniqueSslSession newest = std::move(sessions.back());
            sessions.pop_back();
            if (!expired(newest.get(), now)) found = std::move(newest);
        }
        if (sessions.empty())
            _servers.erase(it);
        else
            _servers.splice(_servers.begin(), _servers, it);
        return found;
    }
    return nullptr;
}

void ClientSessionCache::put(const std::string& server, UniqueSslSession session)
{
    if (!session || !SSL_SESSION_is_resumable(session.get())) return;
    // The sessions dropped here are freed after the lock is released.
    std::list<UniqueSslSession> dropped;
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _servers.begin();
    while (it != _servers.end() && it->name != server) ++it;
    if (it == _servers.end()) {
        if (_servers.size() >= SERVERS) {
            dropped.swap(_servers.back().sessions);
            _servers.pop_back();
        }
        _servers.push_front(Server{server, {}});
        it = _servers.begin();
    } else {
        _servers.splice(_servers.begin(), _servers, it);
    }
    it->sessions.push_back(std::move(session));
    while (it->sessions.size() > SESSIONS_PER_SERVER) {
        dropped.push_back(std::move(it->sessions.front()));
        it->sessions.pop_front();
    }
}

} // namespace Tovra::Net
