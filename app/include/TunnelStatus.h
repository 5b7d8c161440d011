// How the tunnel thread tells the status window what happens, without touching a window: it
// enqueues these notifications into the default NotificationQueue, and the status window takes
// one per timer tick on the user-interface thread and lets it call the matching handler.
#pragma once

#include "Tovra/Notification.h"

#include <cstdint>
#include <string>
#include <utility>

class TunnelStatusHandler {
public:
    virtual void ready(std::uint16_t port) = 0;
    virtual void connected() = 0;
    virtual void disconnected() = 0;
    virtual void error(const std::string& message) = 0;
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
    void dispatch(TunnelStatusHandler& handler) override { handler.disconnected(); }
};

class ErrorNotification : public TunnelStatusNotification {
public:
    explicit ErrorNotification(std::string message) : _message(std::move(message)) {}
    const std::string& message() const { return _message; }
    void dispatch(TunnelStatusHandler& handler) override { handler.error(_message); }

private:
    std::string _message;
};

// Takes at most one notification from the default queue without waiting and dispatches it when
// it is a tunnel status; any other kind is dropped. True when one was taken.
bool dispatchNextTunnelStatus(TunnelStatusHandler& handler);
