// The porthaul program as a user runs it: child processes, their one "listening on" line,
// bytes through a real tunnel, the exit status after SIGTERM, and the one-line errors.
#include "CliChildProcess.h"
#include "RelayTestSupport.h"
#include "Tovra/Base64.h"
#include "Tovra/Process.h"
#include "Tovra/ServerSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace PorthaulTool::Testing;
using Tovra::Net::StreamSocket;
using Tovra::Net::Testing::LoopbackServer;

namespace {

// The children get their secrets only through these variables, never in their arguments, so the
// tests can search all of their output for the secret values.
const std::string PASSWORD_VARIABLE = "PORTHAUL_TEST_SECRET";
const std::string TOKEN_VARIABLE = "PORTHAUL_TEST_TOKEN";
const std::string LISTENING = "listening on ";

// ChildProcess takes args[0] as the program, so the built executable's path always comes first.
std::vector<std::string> command(std::initializer_list<std::string> args)
{
    std::vector<std::string> all{PORTHAUL_EXE};
    all.insert(all.end(), args);
    return all;
}

// The port of a "listening on 127.0.0.1:PORT" line, 0 when the line is something else.
std::uint16_t listeningPort(const std::string& line)
{
    // A line shorter than the prefix simply compares unequal, so "" or an error line gives 0,
    // which the callers' ASSERT_NE catches.
    if (line.compare(0, LISTENING.size(), LISTENING) != 0) return 0;
    return std::uint16_t(std::stoi(line.substr(line.rfind(':') + 1)));
}

// Sends everything, then reads until as many bytes have come back as were sent, or until the peer
// closes. A short result shows lost or cut data in the EXPECT_EQ diff.
std::string roundTrip(std::uint16_t port, const std::string& data)
{
    StreamSocket socket(Tovra::Net::SocketAddress("127.0.0.1", port));
    socket.setReceiveTimeout(Tovra::Timespan(10, 0));
    // sendBytes may take only part of the buffer, so each pass moves on by the count it reports.
    for (std::size_t sent = 0; sent < data.size();)
        sent += std::size_t(socket.sendBytes(data.data() + sent, int(data.size() - sent)));
    std::string back;
    char buffer[8192];
    while (back.size() < data.size()) {
        const int n = socket.receiveBytes(buffer, sizeof buffer);
        if (n <= 0) break;
        back.append(buffer, std::size_t(n));
    }
    return back;
}

// Stops the child the way a user or a service manager does, and checks that it went quietly.
void expectCleanStop(ChildProcess& child)
{
#ifdef _WIN32
    // The suite runs without a console under Wine, so no console event reaches the child: it is
    // ended hard, and its exit on Ctrl+C is only checked by hand on Windows.
    child.terminate();
    // Its status is not checked, because a killed child's exit code says nothing about a clean
    // stop.
    child.wait();
#else
    child.requestStop();
    const int status = child.wait();
    // A nonzero status includes -1, which wait returns when the child is still running at its 10 s
    // deadline.
    if (status != 0) {
        const std::string errors = child.errors();
        // Only the last 3000 characters are shown, because trace logging makes standard error
        // long: with 5000 characters, substr starts at 2000.
        ADD_FAILURE() << "exit status " << status << " after SIGTERM; end of standard error:\n"
                      << errors.substr(errors.size() > 3000 ? errors.size() - 3000 : 0);
    }
#endif
}

} // namespace

TEST(CliTest, RelayAndForwardCarryBytesWithSecretsFromTheEnvironmentOnly)
{
    // Both secrets contain this test's process id, so they cannot turn up in the output by chance.
    const std::string password = "pw-" + std::to_string(Tovra::Process::id()) + "-only-in-env";
    const std::string token = "tok-" + std::to_string(Tovra::Process::id()) + "-only-in-env";
    const struct {
        const char* what;
        std::vector<std::string> credentials;
    } cases[] = {
        {"Basic", {"--user", "demo", "--password-env", PASSWORD_VARIABLE}},
        {"bearer", {"--token-env", TOKEN_VARIABLE}},
    };
    // Each child gets both variables, so the Basic case also shows that the unused token is never
    // printed, and the bearer case shows the same for the password.
    const std::vector<std::string> environment = {PASSWORD_VARIABLE + "=" + password, TOKEN_VARIABLE + "=" + token};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer device(echo);
        // The relay lets through only the echo device's port. Trace is the most talkative log
        // level, where a printed secret would be most likely.
        std::vector<std::string> relayArgs = command({"relay", "--allow-ports", std::to_string(device.port()),
                                                      "--log-level", "trace"});
        relayArgs.insert(relayArgs.end(), c.credentials.begin(), c.credentials.end());
        ChildProcess relay(relayArgs, environment);
        // readLine gives "" after 10 s without a line. listeningPort turns that into 0, and the
        // assertion then shows the child's errors.
        const std::uint16_t relayPort = listeningPort(relay.readLine());
        ASSERT_NE(relayPort, 0) << relay.errors();

        std::vector<std::string> forwardArgs =
            command({"forward", "--url", "http://127.0.0.1:" + std::to_string(relayPort) + "/tunnel", "--remote-port",
                     std::to_string(device.port()), "--log-level", "trace"});
        forwardArgs.insert(forwardArgs.end(), c.credentials.begin(), c.credentials.end());
        ChildProcess forward(forwardArgs, environment);
        const std::uint16_t localPort = listeningPort(forward.readLine());
        ASSERT_NE(localPort, 0) << forward.errors();

        // The pattern i*7+3 is taken modulo 256. Because 7 is odd, every 256 consecutive bytes
        // cover every byte value, including zero: i=0 gives 3 and i=1 gives 10. The 200000 bytes
        // fill many buffers, so any loss or reordering shows.
        std::string data(200000, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + 3);
        EXPECT_EQ(roundTrip(localPort, data), data);

        expectCleanStop(forward);
        expectCleanStop(relay);
        // Both children have stopped here, so output() can wait for the end of each pipe before
        // returning.
        for (ChildProcess* child : {&relay, &forward}) {
            const std::string everything = child->output() + child->errors();
            // The only newline must be the last character: the listening line and nothing else.
            EXPECT_EQ(child->output().find('\n'), child->output().size() - 1) << "one line on standard output";
            // The Base64 of "demo:password" is what a Basic Authorization header carries, so a
            // logged header is caught as well.
            for (const std::string& secret : {password, token, Tovra::Base64::encode("demo:" + password)})
                EXPECT_EQ(everything.find(secret), std::string::npos) << "a secret was printed";
        }
        device.stop();
    }
}

TEST(CliTest, PortInUseIsOneLineAndStatus1)
{
    // Port 0 lets the system choose a free port. The socket stays bound for the whole loop, so
    // both children find the address taken.
    Tovra::Net::ServerSocket busy(Tovra::Net::SocketAddress("127.0.0.1", 0));
    const std::string address = busy.address().toString();
    // Apart from the busy address, each command is complete, so that address is what is left to
    // fail on.
    for (const auto& args : {command({"relay", "--no-auth", "--allow-ports", "22", "--listen", address}),
                             command({"forward", "--url", "http://127.0.0.1:1/", "--remote-port", "22", "--local",
                                      address})}) {
        SCOPED_TRACE(args[1]);
        ChildProcess child(args);
        EXPECT_EQ(child.wait(), 1);
        // The listening line must not appear on standard output when the bind fails.
        EXPECT_EQ(child.output(), "");
        // The whole of standard error is compared: exactly one line that ends with the system's
        // own message.
        EXPECT_EQ(child.errors(), "porthaul: cannot listen on " + address + ": Address already in use\n");
    }
}

TEST(CliTest, UsageProblemsAreOneLineAndStatus1)
{
    // Each expected text is compared as a prefix of standard error. Messages with a variable tail,
    // such as those for --connect-timeout and --log-level, are therefore given only up to their
    // fixed start.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {command({"relay", "--no-auth"}), "porthaul: no device port allowed"},
        {command({"relay", "--allow-ports", "22"}), "porthaul: no credentials"},
        {command({"relay", "--allow-ports", "22", "--user", "demo"}), "porthaul: no password for demo"},
        {command({"relay", "--allow-ports", "22", "--token-env", "PORTHAUL_TEST_UNSET"}),
         "porthaul: --token-env: environment variable PORTHAUL_TEST_UNSET is not set"},
        {command({"relay", "--no-auth", "--allow-ports", "22,0"}), "porthaul: --allow-ports: \"0\" is not a valid port"},
        {command({"relay", "--no-auth", "--allow-ports", "22", "--fault", "bogus"}), "porthaul: --fault: unknown fault"},
        {command({"relay", "--no-auth", "--allow-ports"}), "porthaul: --allow-ports needs a value"},
        {command({"relay", "--no-auth", "--allow-ports", "22", "--tls-cert", "cert.pem"}),
         "porthaul: --tls-cert and --tls-key go together"},
        {command({"relay", "--no-auth", "--allow-ports", "22", "--tls-key", "key.pem"}),
         "porthaul: --tls-cert and --tls-key go together"},
        {command({"relay", "--no-auth", "--allow-ports", "22", "--fault", "tls-stall"}),
         "porthaul: --fault tls-stall needs --tls-cert and --tls-key"},
        {command({"forward", "--remote-port", "22"}), "porthaul: missing --url"},
        {command({"forward", "--url", "http://h/", "--remote-port", "22", "--password", "x"}),
         "porthaul: unknown option --password"},
        {command({"forward", "--url", "http://h/", "--remote-port", "22", "--connect-timeout", "-1"}),
         "porthaul: --connect-timeout"},
        {command({"forward", "--url", "http://h/", "--remote-port", "22", "--log-level", "loud"}),
         "porthaul: --log-level"},
        {command({"forward", "--url", "http://h/", "--remote-port", "22", "--proxy", "socks5://p:1080"}),
         "porthaul: --proxy: expected auto, http://HOST:PORT, https://HOST:PORT or HOST:PORT"},
        {command({"forward", "--url", "http://h/", "--remote-port", "22", "--proxy", "a:1;b:2"}),
         "porthaul: --proxy: expected auto, http://HOST:PORT, https://HOST:PORT or HOST:PORT"},
        {command({"forward", "--url", "http://h/", "--remote-port", "22", "--proxy", "http://u:s3cret@p:3128"}),
         "porthaul: --proxy: give the user with --proxy-user"},
        {command({"forward", "--url", "http://h/", "--remote-port", "22", "--proxy", "p:1", "--proxy-auth", "digest"}),
         "porthaul: --proxy-auth: \"digest\" is none of negotiate, ntlm, basic and auto"},
        {command({"forward", "--url", "http://h/", "--remote-port", "22", "--proxy-auth", "ntlm"}),
         "porthaul: --proxy-auth needs --proxy"},
        {command({"tunnel"}), "porthaul: unknown command"},
        {command({}), "usage: porthaul"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ChildProcess child(c.args);
        EXPECT_EQ(child.wait(), 1);
        const std::string errors = child.errors();
        EXPECT_EQ(errors.compare(0, c.error.size(), c.error), 0) << errors;
        // The no-arguments case is left out of the one-line check, because its usage text is only
        // matched at its start.
        if (c.args.size() > 1) {
            EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "exactly one line: " << errors;
        }
    }
    // --help on its own must exit with 0. Its text is looked for on standard error, unlike the
    // subcommand help in the next test.
    ChildProcess help(command({"--help"}));
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(help.errors().find("porthaul relay"), std::string::npos);
}


TEST(CliTest, EachSubcommandsHelpListsItsOptionsOnStandardOutput)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> options;
    } cases[] = {
        {command({"forward", "--help"}),
         {"url", "remote-port", "local", "user", "password-env", "token-env", "proxy", "proxy-user",
          "proxy-password-env", "proxy-auth", "connect-timeout", "remote-timeout", "local-timeout", "log-level", "help"}},
        {command({"relay", "--help"}),
         {"listen", "allow-ports", "user", "password-env", "token-env", "no-auth", "fault", "tls-cert", "tls-key",
          "log-level", "help"}},
        // Asking for help wins over options that are incomplete or wrong.
        {command({"relay", "--no-auth", "-h"}), {"allow-ports"}},
        {command({"forward", "--remote-port", "x", "--help"}), {"url"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        ChildProcess child(c.args);
        EXPECT_EQ(child.wait(), 0);
        const std::string output = child.output();
        // 16 is the length of "usage: porthaul ", so the compare covers exactly that and the
        // subcommand name: for relay, 21 characters.
        EXPECT_EQ(output.compare(0, 16 + c.args[1].size(), "usage: porthaul " + c.args[1]), 0) << output;
        for (const std::string& option : c.options) {
            // One line per option, starting with its name.
            std::size_t lines = 0;
            // The trailing space in "\n  --NAME " keeps "proxy" from also matching the
            // "--proxy-user" line. Requiring exactly one match catches both a missing line and a
            // repeated one.
            for (std::size_t at = output.find("\n  --" + option + " "); at != std::string::npos;
                 at = output.find("\n  --" + option + " ", at + 1))
                ++lines;
            EXPECT_EQ(lines, 1u) << option << " in:\n" << output;
        }
        // Help writes nothing to standard error, even in the cases with wrong or incomplete
        // options.
        EXPECT_EQ(child.errors(), "");
    }
}

TEST(CliTest, ABurstOfConnectionsThroughForwardIsServedWhole)
{
    // Far more connections at once than handshake threads: they wait in the forwarder's queue
    // instead of being refused.
    constexpr int burst = 300;
    LoopbackServer device(echo, burst);
    ChildProcess relay(command({"relay", "--no-auth", "--allow-ports", std::to_string(device.port())}));
    const std::uint16_t relayPort = listeningPort(relay.readLine());
    ASSERT_NE(relayPort, 0) << relay.errors();
    ChildProcess forward(command({"forward", "--url", "http://127.0.0.1:" + std::to_string(relayPort) + "/",
                                  "--remote-port", std::to_string(device.port())}));
    const std::uint16_t localPort = listeningPort(forward.readLine());
    ASSERT_NE(localPort, 0) << forward.errors();
    // All connections are opened, and each sends its byte, before any reply is read, so all 300
    // are in flight together.
    std::vector<StreamSocket> sockets;
    for (int i = 0; i < burst; ++i) {
        sockets.emplace_back(Tovra::Net::SocketAddress("127.0.0.1", localPort));
        // A receive that runs past 30 s throws, and the loop below counts that socket as lost.
        sockets.back().setReceiveTimeout(Tovra::Timespan(30, 0));
        sockets.back().sendBytes("b", 1);
    }
    int echoed = 0;
    for (auto& socket : sockets) {
        char byte = 0;
        try {
            if (socket.receiveBytes(&byte, 1) == 1 && byte == 'b') ++echoed;
        } catch (const Tovra::Exception&) {
            // Counted as lost.
        }
    }
    EXPECT_EQ(echoed, burst);
    // The sockets are closed before the children are stopped.
    sockets.clear();
    expectCleanStop(forward);
    expectCleanStop(relay);
    device.stop(std::chrono::milliseconds(0));
}

#ifndef _WIN32
TEST(CliTest, ForwardStopsAtOnceWhileHandshakesHang)
{
    // Servers that never answer, or answer one byte a second: the handshakes in flight are cut
    // when the forwarder stops, instead of waiting for their 30 s time-out.
    for (const bool drip : {false, true}) {
        SCOPED_TRACE(drip ? "dripping server" : "silent server");
        // The server handlers check done, and return once it is set, so the server can stop.
        std::atomic<bool> done{false};
        std::atomic<int> accepted{0};
        LoopbackServer server(
            [&](StreamSocket& s) {
                ++accepted;
                const std::string answer = "HTTP/1.1 101 Switching Protocols\r\n";
                // The silent server sends nothing, and the dripping one sends one byte per pass.
                // Each pass waits up to 1 s, so a handler can spend about 34 s here before the 40
                // s hold below.
                for (std::size_t i = 0; !done && i < answer.size(); ++i) {
                    if (drip) s.sendBytes(answer.data() + i, 1);
                    Tovra::Net::Testing::waitUntil([&] { return done.load(); }, std::chrono::seconds(1));
                }
                // This holds the connection open past the forwarder's 30 s time-out, unless done
                // is set first.
                Tovra::Net::Testing::waitUntil([&] { return done.load(); }, std::chrono::seconds(40));
            },
            3);
        ChildProcess forward(command({"forward", "--url", "http://127.0.0.1:" + std::to_string(server.port()) + "/",
                                      "--remote-port", "22", "--connect-timeout", "30"}));
        const std::uint16_t localPort = listeningPort(forward.readLine());
        ASSERT_NE(localPort, 0) << forward.errors();
        std::vector<StreamSocket> waiting;
        for (int i = 0; i < 3; ++i) waiting.emplace_back(Tovra::Net::SocketAddress("127.0.0.1", localPort));
        // Stop is requested only after the server has accepted all three handshakes, so all three
        // are in flight.
        ASSERT_TRUE(Tovra::Net::Testing::waitUntil([&] { return accepted.load() == 3; }));
        const auto start = std::chrono::steady_clock::now();
        forward.requestStop();
        // The 60 s deadline lies beyond the 30 s time-out, so a forwarder that waits still returns
        // 0, and the elapsed-time check below is what fails.
        EXPECT_EQ(forward.wait(std::chrono::seconds(60)), 0);
        // A handshake waited for would have held the exit for its 30 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // done is set only after the checks. The handlers then return within about a second, so
        // the server can stop.
        done = true;
        server.stop(std::chrono::milliseconds(0));
    }
}
#endif
