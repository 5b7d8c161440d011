#include "ClientLauncher.h"

#include "Tovra/String.h"

#include <cctype>
#include <cstdio>

namespace Quorvex {

std::string clientFileName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string clientBaseName(const std::string& path)
{
    std::string name = clientFileName(path);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

namespace {

std::string upper(std::string text)
{
    for (auto& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool keptInLogin(unsigned char c)
{
    static const std::string escaped = "@%<>{}|\\\"^`!*'()$,[]";
    return c > 0x20 && c < 0x7F && escaped.find(char(c)) == std::string::npos;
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
    std::string out;
    for (unsigned char c : login) {
        if (keptInLogin(c)) {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", unsigned(c));
            out += hex;
        }
    }
    return out;
}

ClientCommand buildClientCommand(const std::string& protocol, const std::string& clientPath,
                                 const Tovra::Net::IPAddress& address, std::uint16_t port,
                                 const std::string& login, const std::string& options,
                                 const std::string& productName)
{
    ClientCommand command;
    command.program = clientPath;
    command.options = options;
    const std::string base = clientBaseName(clientPath);
    auto& args = command.args;
    if (protocol == "ssh") {
        args = {base == "putty" ? "-P" : "-p", std::to_string(port)};
        if (!login.empty()) args.insert(args.end(), {"-l", login});
        args.push_back(address.toString());
    } else if (protocol == "sftp") {
        if (base == "filezilla") args.push_back("--logontype=interactive");
        args.push_back(sftpUrl(address, port, login));
    } else if (protocol == "rdp") {
        args.push_back(rdpTarget(address, port));
    } else if (protocol == "vnc") {
        args.push_back(vncTarget(address, port));
    }
    // Whether a console is needed depends on the program, not on the protocol it serves.
    command.console = base == "ssh" || base == "sftp";
    command.consoleTitle = productName + " - " + upper(protocol) + " Session [" + clientFileName(clientPath) + "]";
    return command;
}

} // namespace Quorvex
