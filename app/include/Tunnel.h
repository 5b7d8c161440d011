// One tunnel session on a thread of its own: the TLS and proxy set-up, the local port forwarder,
// the client program, and the status for the status window (TunnelStatus.h).
//
// The user-interface thread constructs it, calls start(), later stop() (at most once) and then
// destroys it; run() is the thread's body. Status reaches the status window only through the
// default notification queue: Ready(port), then Connected and Disconnected (with the client's
// name and exit code) around the client's life, or Error(text) when set-up or the client fails;
// besides, Error(reason) when a tunnel connection could not be opened and Connected when the next
// one opens (TunnelStatusReporter). With a proxy, Proxy(route) comes first: the custom proxy, or
// with the system's settings the route that the system decides for the server (asked once per
// run, within the connect timeout and at most ProxyResolver::DEFAULT_TIMEOUT), or why its
// auto-configuration failed and what serves instead; the failure goes to the log as well. The ssh clients file the device's host key under the server's
// host and the device port (deviceHostKeyName). Settings read from the application configuration:
// porthaul.connectTimeout (30 s), porthaul.remoteTimeout (300 s), porthaul.localTimeout (7200 s),
// tls.acceptUnknownCertificate (false), tls.extendedCertificateVerification (false), tls.caFile,
// http.proxy.username and http.proxy.password (only with a proxy and no proxy user in the
// settings; their use is logged as a warning, since such a file keeps the password in the clear),
// client.terminalStartTimeout (30 s: how long a terminal window may take to start a console
// client on Linux before Error says it did not). Connected comes once the client runs.
#pragma once

#include "ClientLauncher.h"
#include "ConnectionParams.h"
#include "TunnelStatus.h"

#include "Tovra/Event.h"
#include "Tovra/Logger.h"
#include "Tovra/ProxyResolver.h"
#include "Tovra/Runnable.h"
#include "Tovra/Thread.h"
#include "Tovra/Util/AbstractConfiguration.h"

#include <memory>
#include <mutex>
#include <string>

class Tunnel : public Tovra::Runnable {
public:
    Tunnel(const ConnectionParams& params, Tovra::Util::AbstractConfiguration& config);
    // Stops a tunnel still running, ignoring what stop throws.
    ~Tunnel() override;

    void start();
    // Ends the client program when it still runs (one that has ended is not an error), signals
    // the stop and joins the thread. Throws what ending the client or joining throws.
    void stop();

    void run() override;

private:
    void serve();
    void runClient(std::uint16_t port);
    void reportFailure(const std::string& reason);
    Tovra::Net::ProxyRoute systemRoute(const Tovra::URI& serverURI, const Tovra::Timespan& timeout);

    Tovra::Thread _thread;
    Tovra::Event _stopEvent;
    ConnectionParams _params;
    Tovra::Util::AbstractConfiguration* _pConfig;
    // The client, kept after it ended so that stop ends it through its own handle and never
    // through an id that the system may have given to another process. Guarded with _stopping
    // by _clientMutex.
    std::mutex _clientMutex;
    std::shared_ptr<Quorvex::ClientProcess> _client;
    bool _stopping = false;
    Tovra::Logger& _logger;
    TunnelStatusReporter _status;
};
