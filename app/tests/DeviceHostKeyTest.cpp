// The launched ssh clients file the device's host key under one name for the server and the
// device port, whatever local port the tunnel got: real OpenSSH ssh and PuTTY's plink against a
// loopback sshd of the test. sshd listens on two ports with one host key (two tunnels to the
// same device, each with its own local port) and a second sshd with another key stands for a
// device that changed its key. Linux only: the Windows side has no sshd to start.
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
using Ports = std::vector<std::uint16_t>;
using Tovra::Process;
using Tovra::ProcessHandle;

namespace {

constexpr long RUN_LIMIT_MS = 30000;

// Distinct ports that nothing listens on; the probes stay open until all are chosen.
Ports freePorts(int count)
{
    std::vector<Tovra::Net::ServerSocket> probes;
    Ports ports;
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
int runToEnd(const std::string& program, const Process::Args& args, const fs::path& errorFile,
             const std::vector<std::string>& environment = {})
{
    Process::Options options;
    options.extraEnvironment = environment;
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
    Sshd(const fs::path& dir, const std::string& name, const fs::path& hostKey, const Ports& ports)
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
        const auto ports = freePorts(3);
        _first = ports[0], _second = ports[1], _changed = ports[2];
        _device = std::make_unique<Sshd>(_dir, "device", _dir / "host_key", Ports{_first, _second});
        ASSERT_TRUE(_device->started(2)) << _device->log();
        _impostor = std::make_unique<Sshd>(_dir, "impostor", _dir / "other_host_key", Ports{_changed});
        ASSERT_TRUE(_impostor->started(1)) << _impostor->log();
    }
    void TearDown() override
    {
        _impostor.reset();
        _device.reset();
        if (!_dir.empty()) fs::remove_all(_dir);
    }

    // The launcher's arguments for the client at path, pointed at the local port.
    Quorvex::ClientCommand command(const std::string& path, std::uint16_t localPort, const std::string& options)
    {
        return Quorvex::buildClientCommand("ssh", path, Tovra::Net::IPAddress("127.0.0.1"), localPort,
                                           ::getpwuid(::geteuid())->pw_name, options, "Quorvan Helper",
                                           Quorvex::deviceHostKeyName("relay.example.com", 22));
    }

    // One ssh session as the launcher builds it, pointed at the local port; the rest are the
    // options a user would type. Returns ssh's exit code.
    int session(std::uint16_t localPort, const char* strictness)
    {
        const auto ssh = command("ssh", localPort,
                                 "-F /dev/null -o BatchMode=yes -o ConnectTimeout=10 -o IdentitiesOnly=yes -i " +
                                     (_dir / "user_key").string() +
                                     " -o GlobalKnownHostsFile=/dev/null -o UserKnownHostsFile=" +
                                     (_dir / "known_hosts").string() + " -o StrictHostKeyChecking=" + strictness +
                                     " true");
        Process::Args args = ssh.args;
        for (auto& word : Process::splitShellWords(ssh.options)) args.push_back(word);
        return runToEnd(ssh.program, args, _dir / "ssh.err");
    }

    // One PuTTY session (plink under the name "putty", so that it gets PuTTY's arguments), with
    // its key cache in the test's directory. plink reads the words after the host as the remote
    // command, so the test's own options go first. Without batch mode the question about a new
    // key is answered yes.
    int puttySession(std::uint16_t localPort, bool batch)
    {
        const auto putty = command((_dir / "putty").string(), localPort, "");
        Process::Args args = {"-c", batch ? "exec \"$@\" true" : "echo y | \"$@\" true", "sh", putty.program,
                              "-i", (_dir / "user.ppk").string()};
        if (batch) args.push_back("-batch");
        args.insert(args.end(), putty.args.begin(), putty.args.end());
        return runToEnd("/bin/sh", args, _dir / "putty.err", puttyEnvironment());
    }

    // Both variables, or PuTTY's programs write their random seed into the user's home.
    std::vector<std::string> puttyEnvironment() const
    {
        const fs::path config = _dir / "putty-config";
        return {"PUTTYDIR=" + config.string(), "PUTTYRANDOMSEED=" + (config / "randomseed").string()};
    }

    fs::path _dir;
    std::uint16_t _first = 0, _second = 0, _changed = 0;
    // The device on two ports (two tunnels, two local ports), and another key on a third.
    std::unique_ptr<Sshd> _device, _impostor;
};

} // namespace

TEST_F(DeviceHostKeyTest, OpenSshLearnsTheKeyOnceForTheDeviceAndRefusesAChangedOne)
{
    ASSERT_EQ(session(_first, "accept-new"), 0) << readFile(_dir / "ssh.err") << _device->log();
    const std::string knownHosts = readFile(_dir / "known_hosts");
    EXPECT_NE(knownHosts.find("relay.example.com/22 "), std::string::npos) << knownHosts;
    EXPECT_EQ(knownHosts.find("127.0.0.1"), std::string::npos) << knownHosts;

    // Another tunnel, another local port: nothing to ask, the key is known.
    EXPECT_EQ(session(_second, "yes"), 0) << readFile(_dir / "ssh.err");

    // The same device name with another key: refused even where new keys are accepted.
    EXPECT_EQ(session(_changed, "accept-new"), 255);
    EXPECT_NE(readFile(_dir / "ssh.err").find("Host key verification failed"), std::string::npos)
        << readFile(_dir / "ssh.err");
}

TEST_F(DeviceHostKeyTest, PuttyLearnsTheKeyOnceForTheDeviceAndRefusesAChangedOne)
{
    ASSERT_TRUE(fs::exists("/usr/bin/plink")) << "plink (putty-tools) is missing: run scripts/install-deps";
    fs::create_directories(_dir / "putty-config");
    ASSERT_EQ(runToEnd("puttygen", {(_dir / "user_key").string(), "-O", "private", "-o", (_dir / "user.ppk").string()},
                       _dir / "puttygen.err", puttyEnvironment()),
              0)
        << readFile(_dir / "puttygen.err");
    fs::create_symlink("/usr/bin/plink", _dir / "putty");

    ASSERT_EQ(puttySession(_first, false), 0) << readFile(_dir / "putty.err") << _device->log();
    const std::string cache = readFile(_dir / "putty-config" / "sshhostkeys");
    // Filed under the whole name: a "host:port" form would have been read as the server itself.
    EXPECT_NE(cache.find("@22:relay.example.com/22 "), std::string::npos) << cache;
    EXPECT_EQ(cache.find("127.0.0.1"), std::string::npos) << cache;

    EXPECT_EQ(puttySession(_second, true), 0) << readFile(_dir / "putty.err");

    EXPECT_NE(puttySession(_changed, true), 0);
    EXPECT_NE(readFile(_dir / "putty.err").find("POTENTIAL SECURITY BREACH"), std::string::npos)
        << readFile(_dir / "putty.err");
    EXPECT_EQ(readFile(_dir / "putty-config" / "sshhostkeys"), cache);
}

#endif
