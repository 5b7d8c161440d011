// One connection request: what the link, the login dialog and the proxy choice decided, handed
// to the Tunnel, which copies it whole. The password and token are secrets: never log or show
// this record.
#pragma once

#include "Tovra/IPAddress.h"

#include <cstdint>
#include <string>

struct ConnectionParams {
    std::string productName;
    std::string host; // the server: host[:port], IPv6 in brackets, the port only when not 443
    std::string username;
    std::string password;
    std::string token;
    std::uint16_t remotePort = 0;
    std::uint16_t localPort = 0;
    Tovra::Net::IPAddress localAddress; // the IPv4 wildcard until the login dialog chose one
    std::string protocol;
    std::string clientPath;
    std::string clientLogin;
    std::string clientOptions;
    std::string proxyHost; // empty: no proxy (or the system's, with systemProxy)
    std::uint16_t proxyPort = 0;
    // The user chose the system's proxy settings: the tunnel asks the system for the route to its
    // server (Tovra::Net::ProxyResolver) when it starts.
    bool systemProxy = false;
    // The proxy sign-in of the settings: an empty name signs in as the user running the program.
    // The password is a secret like the server's.
    std::string proxyUsername;
    std::string proxyPassword;
};
