#include "ClientLauncher.h"

#include <gtest/gtest.h>

using Quorvex::buildClientCommand;
using Tovra::Net::IPAddress;
using Args = std::vector<std::string>;

namespace {

Quorvex::ClientCommand command(const std::string& protocol, const std::string& path, const char* address,
                               const std::string& login = "", const std::string& options = "")
{
    return buildClientCommand(protocol, path, IPAddress(address), 2222, login, options, "Quorvan Helper");
}

} // namespace

TEST(ClientCommandTest, ArgumentsPerProtocolAndClient)
{
    const struct {
        const char* protocol;
        const char* path;
        const char* address;
        const char* login;
        Args args;
        bool console;
    } cases[] = {
        {"ssh", "C:\\Windows\\System32\\OpenSSH\\ssh.exe", "127.0.0.1", "", {"-p", "2222", "127.0.0.1"}, true},
        {"ssh", "/usr/bin/ssh", "127.0.0.1", "bob", {"-p", "2222", "-l", "bob", "127.0.0.1"}, true},
        {"ssh", "C:\\Program Files\\PuTTY\\PUTTY.EXE", "::1", "bob", {"-P", "2222", "-l", "bob", "::1"}, false},
        {"ssh", "/usr/bin/sftp", "127.0.0.1", "", {"-p", "2222", "127.0.0.1"}, true},
        {"sftp", "/usr/bin/sftp", "::1", "", {"sftp://[::1]:2222"}, true},
        {"sftp", "C:\\FileZilla\\filezilla.exe", "127.0.0.1", "a@b", {"--logontype=interactive", "sftp://a%40b@127.0.0.1:2222"}, false},
    };
    for (const auto& c : cases) {
        const auto cmd = command(c.protocol, c.path, c.address, c.login);
        EXPECT_EQ(cmd.args, c.args) << c.protocol << " " << c.path;
        EXPECT_EQ(cmd.console, c.console) << c.path;
    }
}

TEST(ClientCommandTest, ConsoleTitleNamesProductProtocolAndFile)
{
    EXPECT_EQ(command("ssh", "C:\\OpenSSH\\ssh.exe", "127.0.0.1").consoleTitle, "Quorvan Helper - SSH Session [ssh.exe]");
}

TEST(ClientCommandTest, OptionsStayApartFromTheArguments)
{
    const auto cmd = command("ssh", "/usr/bin/ssh", "127.0.0.1", "", "-A -v");
    EXPECT_EQ(cmd.args, (Args{"-p", "2222", "127.0.0.1"}));
    EXPECT_EQ(cmd.options, "-A -v");
}

TEST(ClientCommandTest, SftpLoginEncoding)
{
    EXPECT_EQ(Quorvex::encodeSftpLogin("az-._~09"), "az-._~09");
    EXPECT_EQ(Quorvex::encodeSftpLogin("a@b"), "a%40b");
    EXPECT_EQ(Quorvex::encodeSftpLogin("%<>{}|\\\"^`!*'()$,[]"),
              "%25%3C%3E%7B%7D%7C%5C%22%5E%60%21%2A%27%28%29%24%2C%5B%5D");
    EXPECT_EQ(Quorvex::encodeSftpLogin("a b\n\xC3\xA9#:;"), "a%20b%0A%C3%A9#:;");
}

TEST(ClientCommandTest, BaseNameIgnoresCaseAndExtension)
{
    EXPECT_EQ(Quorvex::clientBaseName("C:\\Program Files\\PuTTY\\PUTTY.EXE"), "putty");
    EXPECT_EQ(Quorvex::clientBaseName("/usr/bin/ssh"), "ssh");
}
