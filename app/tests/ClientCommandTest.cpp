/*
 * Checks how the launcher turns a protocol, a client path, a loopback address and a local port
 * into a client's argument list, its console flag and its window title. It also checks the helpers
 * the launcher relies on: the percent-encoding of an SFTP login, the host-key name built from a
 * server authority, and the base name of a client path. Most tests go through one local helper
 * that fixes the port at 2222 and the product name. The expected argument lists therefore differ
 * only by protocol, client path, address and login.
 */
#include "ClientLauncher.h"

#include <gtest/gtest.h>

using Quorvex::buildClientCommand;
using Tovra::Net::IPAddress;
using Args = std::vector<std::string>;

namespace {

// The default host-key name is what deviceHostKeyName gives for the server host with device port
// 22 (see the host-key test below). An empty name leaves the key option out.
Quorvex::ClientCommand command(const std::string& protocol, const std::string& path, const char* address,
                               const std::string& login = "", const std::string& options = "",
                               const std::string& hostKeyName = "relay.example.com/22")
{
    // Every expected argument list below carries this fixed port 2222.
    return buildClientCommand(protocol, path, IPAddress(address), 2222, login, options, "Quorvan Helper",
                              hostKeyName);
}

} // namespace

TEST(ClientCommandTest, ArgumentsPerProtocolAndClient)
{
    // Each row gives the inputs, the exact arguments expected and whether the client needs a
    // console. The base name of the path picks the argument style: "-P" and "-loghost" for the
    // PUTTY.EXE path, and "-p" with "-o HostKeyAlias=" for ssh and sftp binaries. The unrecognised
    // dbclient name gets no key option at all. The sftp protocol puts everything into one URL,
    // with IPv6 in brackets and the login percent-encoded, so "a@b" becomes "a%40b".
    const struct {
        const char* protocol;
        const char* path;
        const char* address;
        const char* login;
        Args args;
        bool console;
    } cases[] = {
        {"ssh", "C:\\Windows\\System32\\OpenSSH\\ssh.exe", "127.0.0.1", "",
         {"-p", "2222", "-o", "HostKeyAlias=relay.example.com/22", "127.0.0.1"}, true},
        {"ssh", "/usr/bin/ssh", "127.0.0.1", "bob",
         {"-p", "2222", "-l", "bob", "-o", "HostKeyAlias=relay.example.com/22", "127.0.0.1"}, true},
        {"ssh", "C:\\Program Files\\PuTTY\\PUTTY.EXE", "::1", "bob",
         {"-P", "2222", "-l", "bob", "-loghost", "relay.example.com/22", "::1"}, false},
        {"ssh", "/usr/bin/sftp", "127.0.0.1", "", {"-p", "2222", "-o", "HostKeyAlias=relay.example.com/22", "127.0.0.1"},
         true},
        {"ssh", "/opt/other/dbclient", "127.0.0.1", "", {"-p", "2222", "127.0.0.1"}, false},
        {"sftp", "/usr/bin/sftp", "::1", "", {"-o", "HostKeyAlias=relay.example.com/22", "sftp://[::1]:2222"}, true},
        {"sftp", "C:\\FileZilla\\filezilla.exe", "127.0.0.1", "a@b", {"--logontype=interactive", "sftp://a%40b@127.0.0.1:2222"}, false},
        {"rdp", "C:\\Windows\\System32\\mstsc.exe", "127.0.0.1", "", {Quorvex::rdpTarget(IPAddress("127.0.0.1"), 2222)},
         false},
    };
    for (const auto& c : cases) {
        const auto cmd = command(c.protocol, c.path, c.address, c.login);
        // Protocol and path are streamed so that a failing row names itself.
        EXPECT_EQ(cmd.args, c.args) << c.protocol << " " << c.path;
        EXPECT_EQ(cmd.console, c.console) << c.path;
    }
}

TEST(ClientCommandTest, ConsoleTitleNamesProductProtocolAndFile)
{
    // The protocol is upper-cased in the title and only the file name of the client path appears,
    // in brackets.
    EXPECT_EQ(command("ssh", "C:\\OpenSSH\\ssh.exe", "127.0.0.1").consoleTitle, "Quorvan Helper - SSH Session [ssh.exe]");
}

TEST(ClientCommandTest, OptionsStayApartFromTheArguments)
{
    // Without a host key name (as for a tunnel of another kind) no key option either.
    const auto cmd = command("ssh", "/usr/bin/ssh", "127.0.0.1", "", "-A -v", "");
    // The options string never reaches args; even "-A -v" stays one unsplit string for the caller
    // to split.
    EXPECT_EQ(cmd.args, (Args{"-p", "2222", "127.0.0.1"}));
    EXPECT_EQ(cmd.options, "-A -v");
}

// Letters, digits and "-._~" pass unchanged. Every other byte, including "%" itself, space,
// control bytes and each byte of a multi-byte sequence, becomes "%" plus two upper-case hex
// digits.
TEST(ClientCommandTest, SftpLoginEncodingKeepsOnlyUnreservedCharacters)
{
    const struct {
        const char* login;
        const char* encoded;
    } cases[] = {
        {"AZaz-._~09", "AZaz-._~09"},
        {"a@b", "a%40b"},
        // Each would end the URL's user part or turn it into user:password.
        {"a/b?c#d:e", "a%2Fb%3Fc%23d%3Ae"},
        {"%<>{}|\\\"^`!*'()$,[]", "%25%3C%3E%7B%7D%7C%5C%22%5E%60%21%2A%27%28%29%24%2C%5B%5D"},
        {";=&+", "%3B%3D%26%2B"},
        {"a b\n\xC3\xA9\x7F", "a%20b%0A%C3%A9%7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(Quorvex::encodeSftpLogin(c.login), c.encoded) << c.login;
}

TEST(ClientCommandTest, HostKeyNameIsTheServerHostAndTheDevicePort)
{
    const struct {
        const char* authority;
        const char* name;
    } cases[] = {
        {"relay.example.com", "relay.example.com/22"},
        {"Relay.Example.COM:8443", "relay.example.com/22"},
        {"user:secret@relay.example.com", "relay.example.com/22"},
        {"192.0.2.7", "192.0.2.7/22"},
        {"[2001:DB8::1]:443", "[2001:db8::1]/22"},
        {"my_host-1", "my_host-1/22"},
    };
    // The host is lower-cased, and any port and user part are dropped; IPv6 keeps its brackets.
    // Then "/" and the given device port are appended: "Relay.Example.COM:8443" becomes
    // "relay.example.com/22", the 22 coming from the argument and not from 8443.
    for (const auto& c : cases) EXPECT_EQ(Quorvex::deviceHostKeyName(c.authority, 22), c.name) << c.authority;
}

TEST(ClientCommandTest, HostKeyNameRefusesWhatAClientReadsSpecially)
{
    // A host that reached this far is normally a clean name; these must still never become an
    // option, a second argument, a key-file pattern or a comment.
    for (const char* authority : {"relay example", "relay\"x", "relay'x", "relay\\x", "relay#x", "relay,x", "relay*",
                                  "relay?x", "!relay", "relay%x", "relay=x", "-oProxyCommand", "relay\tx", "r\xC3\xA9lay",
                                  "[fe80::1%25eth0]", "", "relay;x", "relay|x", "relay$x", "relay`x"}) {
        // Any exception is enough. The rows cover whitespace, quotes, backslash, pattern
        // characters, a leading "!" or "-", "%" (also in an IPv6 zone), non-ASCII bytes, the empty
        // authority and shell metacharacters.
        EXPECT_ANY_THROW(Quorvex::deviceHostKeyName(authority, 22)) << authority;
    }
}

TEST(ClientCommandTest, BaseNameIgnoresCaseAndExtension)
{
    // The directory is stripped at either separator, then the extension, and the rest is
    // lower-cased.
    EXPECT_EQ(Quorvex::clientBaseName("C:\\Program Files\\PuTTY\\PUTTY.EXE"), "putty");
    EXPECT_EQ(Quorvex::clientBaseName("/usr/bin/ssh"), "ssh");
}
