#include "RelayHandshakeReader.h"

#include "Tovra/Exception.h"
#include "Tovra/SecureStreamSocket.h"
#include "Tovra/ServerSocket.h"

#include <algorithm>

namespace PorthaulTool {

using Tovra::Net::Socket;
using Tovra::Net::StreamSocket;

namespace {

const std::string END_OF_HEAD = "\r\n\r\n";
// The longest poll wait when no deadline is nearer: a stop always wakes the thread, so this
// only bounds how long a lost wake-up could go unnoticed.
constexpr auto LONGEST_WAIT = std::chrono::seconds(1);

// For the log: where a connection came from, or a placeholder once it is gone.
std::string peerOf(const StreamSocket& socket)
{
    try {
        return socket.peerAddress().toString();
    } catch (const Tovra::Exception&) {
        return "a client that has gone";
    }
}

// Closing never throws; the name says the connection ends without an answer.
void closeQuietly(StreamSocket& socket)
{
    socket.close();
}

} // namespace

HandshakeReader::HandshakeReader(std::size_t maxHeadSize, std::size_t maxSockets, Handler onHead,
                                 Tovra::Net::Context::Ptr pTlsContext, TlsHandler onTls)
    : _maxHeadSize(maxHeadSize), _maxSockets(std::max<std::size_t>(maxSockets, 1)), _onHead(std::move(onHead)),
      _pTlsContext(std::move(pTlsContext)), _onTls(std::move(onTls)), _logger(Tovra::Logger::get("PorthaulTool.Relay"))
{
    Tovra::Net::ServerSocket listener(Tovra::Net::SocketAddress("127.0.0.1", 0), 1);
    _wakeSender.connect(listener.address());
    _wakeSender.setNoDelay(true);
    _wakeReceiver = listener.acceptConnection();
    _wakeReceiver.setBlocking(false);
    _pollSet.add(_wakeReceiver, Socket::SELECT_READ);
    _thread.start([this] { run(); });
}

HandshakeReader::~HandshakeReader()
{
    stop();
}

void HandshakeReader::add(const StreamSocket& socket, Clock::time_point deadline)
{
    bool refused = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_stopping) {
            refused = true;
        } else {
            // One byte per batch: the thread takes every socket added so far when it wakes.
            wake = _added.empty();
            _added.push_back(Entry{socket, deadline, std::string()});
        }
    }
    if (refused) {
        StreamSocket closing(socket);
        closeQuietly(closing);
    } else if (wake) {
        wakeUp();
    }
}

void HandshakeReader::stop()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_stopping) return;
        _stopping = true;
    }
    wakeUp();
    _thread.join();
}

std::size_t HandshakeReader::size() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _watched + _added.size();
}

void HandshakeReader::run()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_stopping) break;
        }
        try {
            pass();
        } catch (const Tovra::Exception& exc) {
            _logger.error("Reading request heads: ", exc.displayText());
        } catch (const std::exception& exc) {
            _logger.error("Reading request heads: ", exc.what());
        }
    }
    std::vector<Entry> added;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        added.swap(_added);
        _watched = 0;
    }
    for (Entry& entry : added) closeQuietly(entry.socket);
    for (Entry& entry : _entries) closeQuietly(entry.socket);
    _entries.clear();
    _index.clear();
    _pollSet.clear();
}

void HandshakeReader::pass()
{
    takeAdded();
    const auto result = _pollSet.poll(pollTimeout(Clock::now()));
    for (const auto& [socket, mode] : result) {
        if (socket == _wakeReceiver) {
            drainWakeUp();
            continue;
        }
        const auto it = _index.find(socket);
        if (it != _index.end()) advance(it->second);
    }
    expire(Clock::now());
    std::lock_guard<std::mutex> lock(_mutex);
    _watched = _entries.size();
}

void HandshakeReader::takeAdded()
{
    std::vector<Entry> added;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        added.swap(_added);
    }
    for (Entry& entry : added) watch(std::move(entry));
}

void HandshakeReader::watch(Entry entry)
{
    if (_entries.size() >= _maxSockets) {
        _logger.warning("Too many request heads being read; closing the oldest connection");
        drop(_entries.begin());
    }
    try {
        entry.socket.setBlocking(false);
    } catch (const Tovra::Exception&) {
        // Reset before it was ever read: nothing to watch.
        closeQuietly(entry.socket);
        return;
    }
    if (_pTlsContext) {
        // The TLS socket shares the handle, so the poll set watches the same connection; the
        // client speaks first.
        entry.socket = Tovra::Net::SecureStreamSocket::attachServer(entry.socket, _pTlsContext);
        entry.handshaking = true;
    }
    _pollSet.add(entry.socket, Socket::SELECT_READ);
    // Almost always the last place: every handshake of a relay has the same time limit.
    auto place = _entries.end();
    while (place != _entries.begin() && std::prev(place)->deadline > entry.deadline) --place;
    const auto it = _entries.insert(place, std::move(entry));
    _index.emplace(it->socket, it);
}

void HandshakeReader::advance(Entries::iterator it)
{
    // Done with the handshake, the engine may already hold the request that came with the
    // client's last handshake flight, which poll would never report: read at once.
    if (!it->handshaking || handshake(it)) readSome(it);
}

bool HandshakeReader::handshake(Entries::iterator it)
{
    int rc;
    Tovra::Net::SecureStreamSocket tls(it->socket);
    try {
        rc = tls.completeHandshake();
    } catch (const Tovra::Exception& exc) {
        _logger.debug("TLS handshake with ", peerOf(it->socket), " failed: ", exc.displayText());
        drop(it);
        return false;
    }
    if (rc < 0) {
        _pollSet.update(it->socket, -rc);
        return false;
    }
    it->handshaking = false;
    if (_onTls) _onTls(tls.sessionReused());
    _pollSet.update(it->socket, Socket::SELECT_READ);
    return true;
}

void HandshakeReader::readSome(Entries::iterator it)
{
    char chunk[2048];
    for (;;) {
        int n;
        try {
            n = it->socket.receiveBytes(chunk, sizeof chunk);
        } catch (const Tovra::Exception&) {
            drop(it);
            return;
        }
        if (n < 0) return;   // nothing more for now
        if (n == 0) {
            drop(it);
            return;
        }
        std::string& head = it->head;
        // The end may straddle two reads: look from a little before the new bytes.
        const std::size_t from = head.size() >= 3 ? head.size() - 3 : 0;
        head.append(chunk, std::size_t(n));
        const std::size_t end = head.find(END_OF_HEAD, from);
        if (end != std::string::npos) {
            handOn(it, end + END_OF_HEAD.size(), false);
            return;
        }
        if (head.size() > _maxHeadSize) {
            handOn(it, head.size(), true);
            return;
        }
    }
}

void HandshakeReader::handOn(Entries::iterator it, std::size_t headEnd, bool tooLong)
{
    RequestHead request;
    request.socket = it->socket;
    request.pending = it->head.substr(headEnd);
    request.head = std::move(it->head);
    request.head.resize(headEnd);
    request.deadline = it->deadline;
    request.tooLong = tooLong;
    _pollSet.remove(it->socket);
    _index.erase(it->socket);
    _entries.erase(it);
    try {
        // The rest of the handshake writes and waits with blocking calls and their time limits.
        request.socket.setBlocking(true);
    } catch (const Tovra::Exception&) {
        closeQuietly(request.socket);
        return;
    }
    _onHead(std::move(request));
}

void HandshakeReader::drop(Entries::iterator it)
{
    _pollSet.remove(it->socket);
    closeQuietly(it->socket);
    _index.erase(it->socket);
    _entries.erase(it);
}

void HandshakeReader::expire(Clock::time_point now)
{
    while (!_entries.empty() && _entries.front().deadline <= now) {
        if (_entries.front().handshaking)
            _logger.debug("TLS handshake with ", peerOf(_entries.front().socket), " out of time");
        drop(_entries.begin());
    }
}

Tovra::Timespan HandshakeReader::pollTimeout(Clock::time_point now) const
{
    auto wait = std::chrono::duration_cast<std::chrono::microseconds>(LONGEST_WAIT);
    if (!_entries.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(_entries.front().deadline - now);
        wait = std::min(wait, left);
    }
    // Rounded up to the poll's millisecond, so that a deadline a few microseconds away is not
    // polled for zero time again and again.
    const auto micros = std::max<std::chrono::microseconds::rep>(wait.count(), 0);
    return Tovra::Timespan(((micros + 999) / 1000) * 1000);
}

void HandshakeReader::wakeUp()
{
    try {
        const char byte = 1;
        _wakeSender.sendBytes(&byte, 1);
    } catch (const Tovra::Exception& exc) {
        _logger.error("Cannot wake up the request head reader: ", exc.displayText());
    }
}

void HandshakeReader::drainWakeUp()
{
    char bytes[64];
    try {
        while (_wakeReceiver.receiveBytes(bytes, int(sizeof bytes)) > 0) {
        }
    } catch (const Tovra::Exception& exc) {
        _logger.error("Cannot read the request head reader's wake-up: ", exc.displayText());
    }
}

} // namespace PorthaulTool
