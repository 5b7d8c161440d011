// The launched OpenSSH client files the device's host key under one name for the server and the
// device port, whatever local port the tunnel got: real ssh against a loopback sshd of the test.
// sshd listens on two ports with one host key (two tunnels to the same device, each with its
// own local port) and a second sshd with another key stands for a device that changed its key.
// Linux only: the Windows side has no sshd to start.
#ifndef _WIN32
#include "ClientLauncher.h"

#include "Tovra/Process.h"
#include "Tovra/ServerSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Tovra::Process;
using Tovra::ProcessHandle;

namespace {

constexpr long RUN_LIMIT_MS = 30000;

// Distinct ports that nothing listens on; the probes stay open until all are chosen.
std::vector<std::uint16_t> freePorts(int count)
{
    std::vector<Tovra::Net::ServerSocket> probes;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        probes.emplace_back(Tovra::Net::SocketAddress("127.0.0.1", 0));
        ports.push_back(probes.back().address().port());
    }
    return ports;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program to its end within the limit; its exit code, or -1 when it had to be ended.
int runToEnd(const std::string& program, const Process::Args& args, const fs::path& errorFile)
{
    Process::Options options;
    options.standardInput = Process::Stream::Null;
    options.standardOutput = Process::Stream::Null;
    options.standardError = Process::Stream::File;
    options.errorPath = errorFile.string();
    const ProcessHandle child = Process::launch(program, args, options);
    int code = -1;
    if (child.tryWait(RUN_LIMIT_MS, code)) return code;
    Process::kill(child);
    child.wait();
    return -1;
}

// An sshd in the foreground, its log read on a thread so that the start can be awaited with a
// deadline; ended and reaped when the object goes.
class Sshd {
public:
    Sshd(const fs::path& dir, const std::string& name, const fs::path& hostKey, std::vector<std::uint16_t> ports)
    {
        const fs::path config = dir / (name + "_config");
        std::ofstream out(config);
        out << "ListenAddress 127.0.0.1\n";
        for (auto port : ports) out << "Port " << port << "\n";
        out << "HostKey " << hostKey.string() << "\nAuthorizedKeysFile " << (dir / "authorized_keys").string()
            << "\nPidFile " << (dir / (name + ".pid")).string()
            << "\nStrictModes no\nUsePAM no\nPermitRootLogin " << (::geteuid() == 0 ? "yes" : "no")
            << "\nPubkeyAuthentication yes\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n";
        out.close();
        Process::Options options;
        options.standardInput = Process::Stream::Null;
        options.standardOutput = Process::Stream::Pipe;
        options.standardError = Process::Stream::Pipe;
        _process = std::make_unique<ProcessHandle>(
            Process::launch("/usr/sbin/sshd", {"-D", "-e", "-f", config.string()}, options));
        _pipe = options.outputPipe;
        _reader = std::thread([this] { readLog(); });
    }
    ~Sshd()
    {
        Process::kill(*_process);
        _process->wait();
        _reader.join();
        Process::closePipe(_pipe);
    }

    // True when sshd said it listens on every port within the limit.
    bool started(std::size_t ports)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(20), [&] { return _listening >= ports || _ended; }) &&
               !_ended;
    }
    std::string log()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _log;
    }

private:
    void readLog()
    {
        char buffer[1024];
        for (long n; (n = Process::readPipe(_pipe, buffer, sizeof buffer)) > 0;) {
            std::lock_guard<std::mutex> lock(_mutex);
            _log.append(buffer, std::size_t(n));
            _listening = 0;
            for (auto at = _log.find("Server listening on"); at != std::string::npos;
                 at = _log.find("Server listening on", at + 1))
                ++_listening;
            _changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(_mutex);
        _ended = true;
        _changed.notify_all();
    }

    std::unique_ptr<ProcessHandle> _process;
    long long _pipe = -1;
    std::thread _reader;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _log;
    std::size_t _listening = 0;
    bool _ended = false;
};

class DeviceHostKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _dir = fs::temp_directory_path() / ("quorvex-hostkey-" + std::to_string(::getpid()));
        fs::remove_all(_dir);
        fs::create_directories(_dir);
        for (const char* key : {"host_key", "other_host_key", "user_key"}) {
            ASSERT_EQ(runToEnd("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", (_dir / key).string()},
                               _dir / "keygen.err"),
                      0)
                << readFile(_dir / "keygen.err");
        }
        fs::copy_file(_dir / "user_key.pub", _dir / "authorized_keys");
        // sshd started by root wants its privilege separation directory.
        if (::geteuid() == 0) fs::create_directories("/run/sshd");
    }
    void TearDown() override
    {
        if (!_dir.empty()) fs::remove_all(_dir);
    }

    // One ssh session as the launcher builds it, pointed at the local port; the rest are the
    // options a user would type. Returns ssh's exit code.
    int session(std::uint16_t localPort, const char* strictness)
    {
        const auto command = Quorvex::buildClientCommand(
            "ssh", "ssh", Tovra::Net::IPAddress("127.0.0.1"), localPort, ::getpwuid(::geteuid())->pw_name,
            "-F /dev/null -o BatchMode=yes -o ConnectTimeout=10 -o IdentitiesOnly=yes -i " +
                (_dir / "user_key").string() + " -o GlobalKnownHostsFile=/dev/null -o UserKnownHostsFile=" +
                (_dir / "known_hosts").string() + " -o StrictHostKeyChecking=" + strictness + " true",
            "Quorvan Helper", Quorvex::deviceHostKeyName("relay.example.com", 22));
        Process::Args args = command.args;
        for (auto& word : Process::splitShellWords(command.options)) args.push_back(word);
        return runToEnd(command.program, args, _dir / "ssh.err");
    }

    fs::path _dir;
};

} // namespace

TEST_F(DeviceHostKeyTest, TheKeyIsLearnedOnceForTheDeviceAndAChangedKeyIsRefused)
{
    const auto ports = freePorts(3);
    const std::uint16_t first = ports[0], second = ports[1], changed = ports[2];
    Sshd device(_dir, "device", _dir / "host_key", {first, second});
    ASSERT_TRUE(device.started(2)) << device.log();
    Sshd impostor(_dir, "impostor", _dir / "other_host_key", {changed});
    ASSERT_TRUE(impostor.started(1)) << impostor.log();

    ASSERT_EQ(session(first, "accept-new"), 0) << readFile(_dir / "ssh.err") << device.log();
    const std::string knownHosts = readFile(_dir / "known_hosts");
    EXPECT_NE(knownHosts.find("relay.example.com/22 "), std::string::npos) << knownHosts;
    EXPECT_EQ(knownHosts.find("127.0.0.1"), std::string::npos) << knownHosts;

    // Another tunnel, another local port: nothing to ask, the key is known.
    EXPECT_EQ(session(second, "yes"), 0) << readFile(_dir / "ssh.err");

    // The same device name with another key: refused even where new keys are accepted.
    EXPECT_EQ(session(changed, "accept-new"), 255);
    EXPECT_NE(readFile(_dir / "ssh.err").find("Host key verification failed"), std::string::npos)
        << readFile(_dir / "ssh.err");
}

#endif
