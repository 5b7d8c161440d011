// One tunnel session on a thread of its own: the TLS and proxy set-up, the local port forwarder,
// the client program, and the status for the status window (TunnelStatus.h).
//
// The user-interface thread constructs it, calls start(), later stop() (at most once) and then
// destroys it; run() is the thread's body. Status reaches the status window only through the
// default notification queue: Ready(port), then Connected and Disconnected around the client's
// life, or Error(text) when set-up or the client fails, and Error(reason) once per distinct reason
// a tunnel connection could not be opened. Settings read from the application configuration:
// porthaul.connectTimeout (30 s), porthaul.remoteTimeout (300 s), porthaul.localTimeout (7200 s),
// tls.acceptUnknownCertificate (false), tls.extendedCertificateVerification (false), tls.caFile,
// http.proxy.username and http.proxy.password (only with a proxy).
#pragma once

#include "ConnectionParams.h"

#include "Tovra/Event.h"
#include "Tovra/Logger.h"
#include "Tovra/Runnable.h"
#include "Tovra/Thread.h"
#include "Tovra/Util/AbstractConfiguration.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>

class Tunnel : public Tovra::Runnable {
public:
    Tunnel(const ConnectionParams& params, Tovra::Util::AbstractConfiguration& config);
    // Stops a tunnel still running, ignoring what stop throws.
    ~Tunnel() override;

    void start();
    // Ends the client program when it still runs, signals the stop and joins the thread.
    // Throws what ending the client or joining throws.
    void stop();

    void run() override;

private:
    void serve();
    void runClient(std::uint16_t port);
    void reportFailure(const std::string& reason);

    Tovra::Thread _thread;
    Tovra::Event _stopEvent;
    ConnectionParams _params;
    Tovra::Util::AbstractConfiguration* _pConfig;
    std::atomic<long> _clientPid{0};
    std::atomic<bool> _stopping{false};
    Tovra::Logger& _logger;
    std::mutex _reportedMutex;
    std::set<std::string> _reported;
};
