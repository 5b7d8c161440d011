#include "ClientLauncher.h"

#include "Tovra/Exception.h"
#include "Tovra/String.h"
#include "Tovra/URI.h"

#include <cctype>

namespace Quorvex {

ChildClient::ChildClient(Tovra::ProcessHandle child) : _child(std::move(child)) {}
void ChildClient::waitStarted() {}
int ChildClient::wait() { return _child.wait(); }
bool ChildClient::tryWait(long timeoutMs, int& exitCode) { return _child.tryWait(timeoutMs, exitCode); }
void ChildClient::kill() { Tovra::Process::kill(_child); }

std::string clientFileName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string clientProgramName(const std::string& path)
{
    std::string name = clientFileName(path);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string clientBaseName(const std::string& path)
{
    std::string name = clientProgramName(path);
    for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

namespace {

std::string upper(std::string text)
{
    for (auto& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool isHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// What may reach a client as part of the key name: nothing that its option parser or its key
// file reads specially (white space, quotes, backslash, "#", "%", ",", "*", "?", "!", "@", "=").
bool isPlainHost(const std::string& host)
{
    if (host.empty() || host.front() == '-') return false;
    const bool ipv6 = host.find(':') != std::string::npos;
    for (unsigned char c : host) {
        const bool ok = ipv6 ? isHex(c) || c == ':' || c == '.' : Tovra::isAlnumASCII(c) || c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string sftpUrl(const Tovra::Net::IPAddress& address, std::uint16_t port, const std::string& login)
{
    std::string url = "sftp://";
    if (!login.empty()) url += encodeSftpLogin(login) + "@";
    const std::string host = address.toString();
    url += address.family() == Tovra::Net::IPAddress::IPv6 ? "[" + host + "]" : host;
    return url + ":" + std::to_string(port);
}

} // namespace

std::string encodeSftpLogin(const std::string& login)
{
    // Every character outside the URL's unreserved ones: the URI encoder takes care of spaces,
    // controls, bytes above ASCII and the illegal ones, these are the rest.
    std::string out;
    Tovra::URI::encode(login, "!#$&'()*+,/:;=?@[]", out);
    return out;
}

std::string deviceHostKeyName(const std::string& serverAuthority, std::uint16_t devicePort)
{
    // Parsing drops user information and port and gives the host in lower case, IPv6 without
    // brackets; the check below does not rely on the link's own validation.
    const std::string host = Tovra::URI("https", serverAuthority, "/").getHost();
    if (!isPlainHost(host)) throw Tovra::InvalidArgumentException("Server host not usable as a host key name", host);
    return Tovra::bracketIPv6(host) + "/" + std::to_string(devicePort);
}

ClientCommand buildClientCommand(const std::string& protocol, const std::string& clientPath,
                                 const Tovra::Net::IPAddress& address, std::uint16_t port,
                                 const std::string& login, const std::string& options,
                                 const std::string& productName, const std::string& hostKeyName)
{
    ClientCommand command;
    command.program = clientPath;
    command.options = options;
    const std::string base = clientBaseName(clientPath);
    const bool openSsh = base == "ssh" || base == "sftp";
    const bool putty = base == "putty";
    auto& args = command.args;
    // Options before the destination: after it, ssh reads words as the remote command.
    auto addKeyName = [&] {
        if (hostKeyName.empty()) return;
        if (openSsh) args.insert(args.end(), {"-o", "HostKeyAlias=" + hostKeyName});
        if (putty) args.insert(args.end(), {"-loghost", hostKeyName});
    };
    if (protocol == "ssh") {
        args = {putty ? "-P" : "-p", std::to_string(port)};
        if (!login.empty()) args.insert(args.end(), {"-l", login});
        addKeyName();
        args.push_back(address.toString());
    } else if (protocol == "sftp") {
        if (base == "filezilla") args.push_back("--logontype=interactive");
        addKeyName();
        args.push_back(sftpUrl(address, port, login));
    } else if (protocol == "rdp") {
        args.push_back(rdpTarget(address, port));
    } else if (protocol == "vnc") {
        args.push_back(vncTarget(address, port));
    }
    // Whether a console is needed depends on the program, not on the protocol it serves.
    command.console = openSsh;
    command.consoleTitle = productName + " - " + upper(protocol) + " Session [" + clientFileName(clientPath) + "]";
    return command;
}

} // namespace Quorvex
