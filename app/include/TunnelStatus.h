// How the tunnel thread tells the status window what happens, without touching a window: it
// enqueues these notifications into the default NotificationQueue, and the status window takes
// one per timer tick on the user-interface thread and lets it call the matching handler.
#pragma once

#include "Tovra/Notification.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>

class TunnelStatusHandler {
public:
    virtual void ready(std::uint16_t port) = 0;
    virtual void connected() = 0;
    // The client program ended; exitCode 0 is a normal end. program: the client's file name
    // without extension ("ssh").
    virtual void disconnected(const std::string& program, int exitCode) = 0;
    virtual void error(const std::string& message) = 0;
    // How the tunnel reaches its server: "none", a proxy, the system's route, or why the
    // system's proxy auto-configuration could not be used and what serves instead. It stands
    // beside the state, which later notifications change.
    virtual void proxy(const std::string& route) = 0;
    virtual ~TunnelStatusHandler() = default;
};

class TunnelStatusNotification : public Tovra::Notification {
public:
    virtual void dispatch(TunnelStatusHandler& handler) = 0;
};

class ReadyNotification : public TunnelStatusNotification {
public:
    explicit ReadyNotification(std::uint16_t port) : _port(port) {}
    std::uint16_t port() const { return _port; }
    void dispatch(TunnelStatusHandler& handler) override { handler.ready(_port); }

private:
    std::uint16_t _port;
};

class ConnectedNotification : public TunnelStatusNotification {
public:
    void dispatch(TunnelStatusHandler& handler) override { handler.connected(); }
};

class DisconnectedNotification : public TunnelStatusNotification {
public:
    DisconnectedNotification() = default;
    DisconnectedNotification(std::string program, int exitCode) : _program(std::move(program)), _exitCode(exitCode) {}
    void dispatch(TunnelStatusHandler& handler) override { handler.disconnected(_program, _exitCode); }

private:
    std::string _program;
    int _exitCode = 0;
};

class ErrorNotification : public TunnelStatusNotification {
public:
    explicit ErrorNotification(std::string message) : _message(std::move(message)) {}
    const std::string& message() const { return _message; }
    void dispatch(TunnelStatusHandler& handler) override { handler.error(_message); }

private:
    std::string _message;
};

class ProxyNotification : public TunnelStatusNotification {
public:
    explicit ProxyNotification(std::string route) : _route(std::move(route)) {}
    const std::string& route() const { return _route; }
    void dispatch(TunnelStatusHandler& handler) override { handler.proxy(_route); }

private:
    std::string _route;
};

// Takes at most one notification from the default queue without waiting and dispatches it when
// it is a tunnel status; any other kind is dropped. True when one was taken.
bool dispatchNextTunnelStatus(TunnelStatusHandler& handler);

// Posts the tunnel's status as it changes, from any thread, in the order the changes happened.
// A tunnel connection that fails shows its reason; the next one that opens shows "connected"
// again, since the client may well work over other connections. Repeats are held back, so that
// a client retrying in a loop does not fill the queue: each reason once (at most
// MAX_SHOWN_REASONS of them) until a connection opens or the client starts or ends, and an opened
// connection only when a failure is on show.
class TunnelStatusReporter {
public:
    static constexpr std::size_t MAX_SHOWN_REASONS = 16;

    void clientStarted();
    void clientEnded(const std::string& program, int exitCode);
    void connectionFailed(const std::string& reason);
    void connectionOpened();

private:
    // Called with the lock held; the failures on show are forgotten.
    void show(TunnelStatusNotification* notification);

    std::mutex _mutex;
    std::set<std::string> _shownReasons;
};
