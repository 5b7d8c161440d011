// Both ends of the whole-tunnel benchmark (bench/tunnel-bench) on plain POSIX sockets, so that
// the figures of the three paths (direct, porthaul, ssh -L) differ only by the path.
//
//   TunnelProbe serve                                   the device service; prints "listening on ADDRESS:PORT"
//   TunnelProbe upload   ADDRESS:PORT BYTES             one connection sends BYTES to the sink
//   TunnelProbe download ADDRESS:PORT BYTES             one connection receives BYTES from the source
//   TunnelProbe latency  ADDRESS:PORT COUNT WARMUP      1-byte echo round trips on one connection
//   TunnelProbe connrate ADDRESS:PORT COUNT SECONDS     open, echo one byte, close; until COUNT or SECONDS
//   TunnelProbe parallel ADDRESS:PORT CONNECTIONS BYTES
//                                                       BYTES echoed on each of CONNECTIONS at once, once all are open
//   TunnelProbe idle     ADDRESS:PORT CONNECTIONS SECONDS [PID...]
//                                                       CPU of each PID while CONNECTIONS stay open and idle
//   TunnelProbe stall    ADDRESS:PORT STALLED COUNT WARMUP
//                                                       latency's round trips while STALLED endless downloads
//                                                       are not read
//
// A client prints its result as one JSON object on stdout. Any failure, including a connection on
// which nothing moved for STALL_SECONDS, ends the program with a message on stderr and status 1,
// so a broken path cannot hang the benchmark.
//
// The device service reads the first byte of each connection: 'e' echoes everything (that byte
// too) until the client closes; 'u' and 'd' are followed by an 8-byte big-endian count, after
// which the service reads that many bytes and answers one byte ('u'), or sends that many ('d').
// 'f' is followed by an 8-byte tag and sends until the client closes; while such a send has moved
// nothing for STALLED_AFTER_MS, the connection counts as stalled under its tag. 'w' is followed by
// a tag and an 8-byte count, and answers (8 bytes) the number of stalled connections of that tag
// once it reaches the count, or after STALL_WAIT_SECONDS. All numbers are big-endian.
#include "ProbeAddress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int STALL_SECONDS = 30;
constexpr std::size_t CHUNK = 128 * 1024;
// A flood that moved nothing for this long has filled every buffer on its path: the reader
// really holds it up, it is not just between two reads.
constexpr int STALLED_AFTER_MS = 200;
// Below the client's STALL_SECONDS, so that a path that never fills reads as "not stalled"
// rather than as a silent connection.
constexpr int STALL_WAIT_SECONDS = 20;
// What a stalling reader asks for before connecting: its window closes after a few KiB.
constexpr int STALLED_RECEIVE_BUFFER = 4096;

[[noreturn]] void fail(const std::string& message)
{
    std::cerr << "TunnelProbe: " << message << std::endl;
    std::exit(1);
}

[[noreturn]] void failErrno(const std::string& what)
{
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        fail(what + ": nothing moved for " + std::to_string(STALL_SECONDS) + " s");
    fail(what + ": " + std::strerror(errno));
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1): _fd(fd) {}
    Descriptor(Descriptor&& other) noexcept: _fd(other._fd) { other._fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(_fd, other._fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (_fd >= 0) ::close(_fd);
    }
    int fd() const { return _fd; }

private:
    int _fd;
};

sockaddr_in parseAddress(const std::string& text)
{
    sockaddr_in address;
    if (!parseProbeAddress(text, address)) fail("not an IPv4 ADDRESS:PORT: " + text);
    return address;
}

std::uint64_t parseCount(const char* text)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || value < 0) fail(std::string("not a count: ") + text);
    return static_cast<std::uint64_t>(value);
}

void setOption(int fd, int level, int name, const void* value, socklen_t size)
{
    if (::setsockopt(fd, level, name, value, size) != 0) failErrno("setsockopt");
}

// Nagle's algorithm would turn every 1-byte round trip into a delayed-ACK wait; the timeouts
// turn a stuck path into an error instead of a hang.
void tuneSocket(int fd)
{
    const int one = 1;
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const timeval stall{STALL_SECONDS, 0};
    setOption(fd, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall);
    setOption(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
}

// receiveBuffer, when set, must be given before connecting: the window scale is agreed then.
Descriptor connectTo(const sockaddr_in& address, int receiveBuffer = 0)
{
    Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) failErrno("socket");
    tuneSocket(socket.fd());
    if (receiveBuffer > 0) setOption(socket.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        failErrno("connect");
    return socket;
}

void sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno("send");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void receiveAll(int fd, char* data, std::size_t size)
{
    const std::size_t wanted = size;
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno("receive");
        if (n == 0)
            fail("connection closed by the path after " + std::to_string(wanted - size) + " of " +
                 std::to_string(wanted) + " bytes");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Receives and drops exactly `size` bytes.
void receiveDiscarding(int fd, std::uint64_t size)
{
    std::vector<char> buffer(CHUNK);
    while (size > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        receiveAll(fd, buffer.data(), n);
        size -= n;
    }
}

void sendPattern(int fd, std::uint64_t size)
{
    const std::vector<char> buffer(CHUNK, 'x');
    while (size > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        sendAll(fd, buffer.data(), n);
        size -= n;
    }
}

std::string bigEndian(std::uint64_t value)
{
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xff);
    return bytes;
}

std::string header(char command, std::uint64_t size)
{
    return std::string(1, command) + bigEndian(size);
}

std::uint64_t decodeSize(const unsigned char* bytes)
{
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size = (size << 8) | bytes[i];
    return size;
}

void echoByte(int fd)
{
    char c = 'e';
    sendAll(fd, &c, 1);
    receiveAll(fd, &c, 1);
}

// The floods of the device that currently move nothing, counted per tag, so that a client can
// wait until all of its own readers hold their floods up (a tag keeps the floods of an earlier
// client, should a path never have closed them, out of the count).
class StallBoard {
public:
    void add(std::uint64_t tag, int delta)
    {
        const std::lock_guard lock(_mutex);
        if ((_stalled[tag] += delta) == 0) _stalled.erase(tag);
        _changed.notify_all();
    }

    std::uint64_t waitFor(std::uint64_t tag, std::uint64_t count)
    {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, std::chrono::seconds(STALL_WAIT_SECONDS), [&] { return stalled(tag) >= count; });
        return stalled(tag);
    }

private:
    std::uint64_t stalled(std::uint64_t tag) const
    {
        const auto found = _stalled.find(tag);
        return found == _stalled.end() ? 0 : static_cast<std::uint64_t>(found->second);
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::map<std::uint64_t, int> _stalled;
};

StallBoard stallBoard;

// One flood's entry on the board, taken back when the flood ends however it ends.
class StallMark {
public:
    explicit StallMark(std::uint64_t tag): _tag(tag) {}
    StallMark(const StallMark&) = delete;
    StallMark& operator=(const StallMark&) = delete;
    ~StallMark() { set(false); }

    void set(bool stalled)
    {
        if (stalled != _stalled) stallBoard.add(_tag, stalled ? 1 : -1);
        _stalled = stalled;
    }

private:
    std::uint64_t _tag;
    bool _stalled = false;
};

// The device ends a connection quietly on any error: the client sees the failure and names it.
class DeviceConnection {
public:
    explicit DeviceConnection(int fd): _socket(fd) {}

    void run()
    {
        char command = 0;
        if (::recv(_socket.fd(), &command, 1, 0) != 1) return;
        if (command == 'e') echo(command);
        else if (command == 'u' || command == 'd') transfer(command);
        else if (command == 'f') flood();
        else if (command == 'w') reportStalls();
    }

private:
    bool receiveSome(char* data, std::size_t size, std::size_t& got)
    {
        const ssize_t n = ::recv(_socket.fd(), data, size, 0);
        got = n > 0 ? static_cast<std::size_t>(n) : 0;
        return n > 0;
    }

    bool sendAllQuietly(const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(_socket.fd(), data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    void echo(char first)
    {
        std::vector<char> buffer(CHUNK);
        std::size_t got = 0;
        if (!sendAllQuietly(&first, 1)) return;
        while (receiveSome(buffer.data(), buffer.size(), got) && sendAllQuietly(buffer.data(), got)) {
        }
    }

    bool receiveExactly(char* data, std::size_t size)
    {
        std::size_t got = 0;
        for (; size > 0; data += got, size -= got)
            if (!receiveSome(data, size, got)) return false;
        return true;
    }

    void transfer(char command)
    {
        unsigned char sizeBytes[8];
        if (!receiveExactly(reinterpret_cast<char*>(sizeBytes), sizeof sizeBytes)) return;
        std::uint64_t size = decodeSize(sizeBytes);
        std::vector<char> buffer(CHUNK, 'x');
        while (size > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
            const bool moved = command == 'u' ? receiveExactly(buffer.data(), n) : sendAllQuietly(buffer.data(), n);
            if (!moved) return;
            size -= n;
        }
        if (command == 'u') sendAllQuietly("k", 1);
    }

    bool receiveNumber(std::uint64_t& value)
    {
        unsigned char bytes[8];
        if (!receiveExactly(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
        value = decodeSize(bytes);
        return true;
    }

    // The send timeout turns "the path takes nothing" into a return from send, which is what marks
    // the flood stalled; the flood ends when the client's close reaches the device as an error.
    void flood()
    {
        std::uint64_t tag = 0;
        if (!receiveNumber(tag)) return;
        const timeval patience{0, STALLED_AFTER_MS * 1000};
        if (::setsockopt(_socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience) != 0) return;
        StallMark mark(tag);
        const std::vector<char> buffer(CHUNK, 'x');
        for (;;) {
            const ssize_t n = ::send(_socket.fd(), buffer.data(), buffer.size(), MSG_NOSIGNAL);
            if (n > 0) mark.set(false);
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) mark.set(true);
            else if (n < 0 && errno == EINTR) continue;
            else return;
        }
    }

    void reportStalls()
    {
        std::uint64_t tag = 0;
        std::uint64_t count = 0;
        if (!receiveNumber(tag) || !receiveNumber(count)) return;
        const std::string answer = bigEndian(stallBoard.waitFor(tag, count));
        sendAllQuietly(answer.data(), answer.size());
    }

    Descriptor _socket;
};

Descriptor listenOnLoopback()
{
    Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.fd() < 0) failErrno("socket");
    sockaddr_in address = parseAddress("127.0.0.1:0");
    if (::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) failErrno("bind");
    if (::listen(listener.fd(), 1024) != 0) failErrno("listen");
    socklen_t size = sizeof address;
    if (::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0) failErrno("getsockname");
    std::cout << "listening on 127.0.0.1:" << ntohs(address.sin_port) << std::endl;
    return listener;
}

// One thread per connection keeps the service simple; the benchmark opens a few thousand
// connections at once at most (the idle tunnels).
int serve()
{
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    std::signal(SIGINT, [](int) { std::_Exit(0); });
    const Descriptor listener = listenOnLoopback();
    for (;;) {
        const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            failErrno("accept");
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread([fd] { DeviceConnection(fd).run(); }).detach();
    }
}

void printResult(const std::string& fields)
{
    std::cout << "{" << fields << "}" << std::endl;
}

std::string field(const char* name, double value, bool last = false)
{
    std::ostringstream out;
    out.precision(10);
    out << '"' << name << "\": " << value << (last ? "" : ", ");
    return out.str();
}

// The clock runs from the request to the last byte (download) or the sink's answer (upload),
// so the figure includes draining every buffer along the path.
int bulk(char command, const sockaddr_in& address, std::uint64_t bytes)
{
    const Descriptor socket = connectTo(address);
    const auto start = Clock::now();
    const std::string request = header(command, bytes);
    sendAll(socket.fd(), request.data(), request.size());
    if (command == 'u') {
        sendPattern(socket.fd(), bytes);
        char answer = 0;
        receiveAll(socket.fd(), &answer, 1);
    } else {
        receiveDiscarding(socket.fd(), bytes);
    }
    const double seconds = secondsSince(start);
    printResult(field("bytes", double(bytes)) + field("seconds", seconds) + field("mbps", bytes / seconds / 1e6, true));
    return 0;
}

double percentile(const std::vector<double>& sorted, double p)
{
    const auto index = static_cast<std::size_t>(p * double(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// The round trips on a fresh connection, as the result's fields from "count" on.
std::string timeEchoes(const sockaddr_in& address, std::uint64_t count, std::uint64_t warmup)
{
    if (count == 0) fail("latency needs at least one round trip");
    const Descriptor socket = connectTo(address);
    for (std::uint64_t i = 0; i < warmup + 1; ++i) echoByte(socket.fd());
    std::vector<double> micros;
    micros.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto start = Clock::now();
        echoByte(socket.fd());
        micros.push_back(secondsSince(start) * 1e6);
    }
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros) sum += m;
    return field("count", double(count)) + field("p50_us", percentile(micros, 0.5)) +
           field("p99_us", percentile(micros, 0.99)) + field("mean_us", sum / double(count)) +
           field("max_us", micros.back(), true);
}

int latency(const sockaddr_in& address, std::uint64_t count, std::uint64_t warmup)
{
    printResult(timeEchoes(address, count, warmup));
    return 0;
}

// The readers never read, so their floods fill every buffer between the device and them; the
// echoes start only once the device reports all floods held up, which is the state where a path
// that lets a stuck peer occupy a worker would show it.
int stall(const sockaddr_in& address, std::uint64_t stalled, std::uint64_t count, std::uint64_t warmup)
{
    const std::uint64_t tag = (std::uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
    std::vector<Descriptor> readers;
    for (std::uint64_t i = 0; i < stalled; ++i) {
        readers.push_back(connectTo(address, STALLED_RECEIVE_BUFFER));
        const std::string request = header('f', tag);
        sendAll(readers.back().fd(), request.data(), request.size());
    }
    const auto start = Clock::now();
    const Descriptor board = connectTo(address);
    const std::string question = header('w', tag) + bigEndian(stalled);
    sendAll(board.fd(), question.data(), question.size());
    unsigned char answer[8];
    receiveAll(board.fd(), reinterpret_cast<char*>(answer), sizeof answer);
    const std::uint64_t reached = decodeSize(answer);
    if (reached < stalled)
        fail("only " + std::to_string(reached) + " of " + std::to_string(stalled) +
             " unread downloads stalled within " + std::to_string(STALL_WAIT_SECONDS) + " s");
    const double settle = secondsSince(start);
    printResult(field("stalled", double(reached)) + field("settle_seconds", settle) +
                timeEchoes(address, count, warmup));
    return 0;
}

int connectionRate(const sockaddr_in& address, std::uint64_t count, double seconds)
{
    for (int i = 0; i < 20; ++i) echoByte(connectTo(address).fd());
    const auto start = Clock::now();
    std::uint64_t done = 0;
    while (done < count && secondsSince(start) < seconds) {
        echoByte(connectTo(address).fd());
        ++done;
    }
    const double elapsed = secondsSince(start);
    printResult(field("connections", double(done)) + field("seconds", elapsed) +
                field("per_second", double(done) / elapsed, true));
    return 0;
}

// One echo connection of the parallel run, driven without blocking by a poll loop.
struct EchoStream {
    Descriptor socket;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
};

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) failErrno("fcntl");
}

// Moves what the socket takes now.
void pumpOut(EchoStream& stream, const std::vector<char>& pattern, std::uint64_t total)
{
    const std::size_t offset = static_cast<std::size_t>(stream.sent % pattern.size());
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pattern.size() - offset, total - stream.sent));
    const ssize_t written = ::send(stream.socket.fd(), pattern.data() + offset, n, MSG_NOSIGNAL);
    if (written < 0 && errno != EAGAIN && errno != EINTR) failErrno("send");
    if (written > 0) stream.sent += static_cast<std::uint64_t>(written);
}

void pumpIn(EchoStream& stream, std::vector<char>& scratch, std::uint64_t total)
{
    const ssize_t n = ::recv(stream.socket.fd(), scratch.data(), scratch.size(), 0);
    if (n < 0 && errno != EAGAIN && errno != EINTR) failErrno("receive");
    if (n == 0)
        fail("parallel connection closed by the path after " + std::to_string(stream.received) + " of " +
             std::to_string(total) + " bytes");
    if (n > 0) stream.received += static_cast<std::uint64_t>(n);
}

void runEchoStreams(std::vector<EchoStream>& streams, std::uint64_t total)
{
    const std::vector<char> pattern(CHUNK, 'x');
    std::vector<char> scratch(CHUNK);
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        for (auto& s : streams)
            if (s.received < total)
                polled.push_back({s.socket.fd(), short(POLLIN | (s.sent < total ? POLLOUT : 0)), 0});
        if (polled.empty()) return;
        const int ready = ::poll(polled.data(), polled.size(), STALL_SECONDS * 1000);
        if (ready == 0) fail("parallel: nothing moved for " + std::to_string(STALL_SECONDS) + " s");
        if (ready < 0 && errno != EINTR) failErrno("poll");
        std::size_t k = 0;
        for (auto& s : streams) {
            if (s.received >= total) continue;
            const short events = polled[k++].revents;
            if (events & POLLOUT) pumpOut(s, pattern, total);
            if (events & (POLLIN | POLLHUP | POLLERR)) pumpIn(s, scratch, total);
        }
    }
}

// Every connection has echoed its command byte before the clock starts: the figure is the
// throughput of established tunnels, not of a burst of connection set-ups (connrate measures those).
int parallel(const sockaddr_in& address, std::uint64_t connections, std::uint64_t bytes)
{
    std::vector<EchoStream> streams(connections);
    for (auto& s : streams) {
        s.socket = connectTo(address);
        echoByte(s.socket.fd());
        setNonBlocking(s.socket.fd());
    }
    const auto start = Clock::now();
    runEchoStreams(streams, bytes);
    const double seconds = secondsSince(start);
    const double total = double(connections) * double(bytes);
    printResult(field("connections", double(connections)) + field("bytes_each", double(bytes)) +
                field("seconds", seconds) + field("mbps", total / seconds / 1e6, true));
    return 0;
}

// utime + stime of a process, in clock ticks.
long long cpuTicks(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) fail("cannot read /proc/" + pid + "/stat");
    std::istringstream fields(stat.substr(paren + 2));
    std::string skip;
    // After the command name: state is field 3, utime 14 and stime 15.
    for (int i = 3; i < 14; ++i) fields >> skip;
    long long utime = 0;
    long long stime = 0;
    fields >> utime >> stime;
    if (!fields) fail("cannot parse /proc/" + pid + "/stat");
    return utime + stime;
}

// The wait is the measured interval itself, not a synchronisation.
int idle(const sockaddr_in& address, std::uint64_t connections, double seconds, const std::vector<std::string>& pids)
{
    std::vector<Descriptor> open;
    for (std::uint64_t i = 0; i < connections; ++i) {
        open.push_back(connectTo(address));
        echoByte(open.back().fd());
    }
    std::vector<long long> before;
    for (const auto& pid : pids) before.push_back(cpuTicks(pid));
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = secondsSince(start);
    std::string fields = field("connections", double(connections)) + field("seconds", elapsed);
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const double busy = double(cpuTicks(pids[i]) - before[i]) / double(::sysconf(_SC_CLK_TCK));
        fields += "\"cpu_percent_" + pids[i] + "\": " + std::to_string(busy / elapsed * 100) + ", ";
    }
    for (const auto& socket : open) echoByte(socket.fd());
    printResult(fields + field("still_open", double(open.size()), true));
    return 0;
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int usage()
{
    std::cerr << "usage: TunnelProbe serve | upload|download ADDRESS:PORT BYTES | latency ADDRESS:PORT COUNT WARMUP |\n"
                 "       connrate ADDRESS:PORT COUNT SECONDS | parallel ADDRESS:PORT CONNECTIONS BYTES |\n"
                 "       idle ADDRESS:PORT CONNECTIONS SECONDS [PID...] | stall ADDRESS:PORT STALLED COUNT WARMUP\n";
    return 2;
}

int runClient(const std::string& command, const sockaddr_in& address, int argc, char** argv)
{
    if ((command == "upload" || command == "download") && argc == 4)
        return bulk(command[0], address, parseCount(argv[3]));
    if (command == "latency" && argc == 5) return latency(address, parseCount(argv[3]), parseCount(argv[4]));
    if (command == "connrate" && argc == 5) return connectionRate(address, parseCount(argv[3]), std::atof(argv[4]));
    if (command == "parallel" && argc == 5) return parallel(address, parseCount(argv[3]), parseCount(argv[4]));
    if (command == "stall" && argc == 6)
        return stall(address, parseCount(argv[3]), parseCount(argv[4]), parseCount(argv[5]));
    if (command == "idle" && argc >= 5)
        return idle(address, parseCount(argv[3]), std::atof(argv[4]), std::vector<std::string>(argv + 5, argv + argc));
    return usage();
}

} // namespace

int main(int argc, char** argv)
{
    raiseDescriptorLimit();
    if (argc == 2 && std::string(argv[1]) == "serve") return serve();
    if (argc < 4) return usage();
    return runClient(argv[1], parseAddress(argv[2]), argc, argv);
}
