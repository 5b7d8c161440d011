// Stands in for a client program in the end-to-end run under Wine and the tunnel tests: called as
// the launcher calls an ssh client ("-p PORT [-l LOGIN] ADDRESS" and then the user's options), it
// connects to the tunnel's local port (--tries N times), sends a line, and prints the word given
// with --expect-echo when the same line comes back; --hold-ms N keeps it running that long before
// it exits (so that a test can end it). Exit code 0 when every echo came back, 1 otherwise;
// every wait is bounded.
#include "Tovra/Exception.h"
#include "Tovra/SocketAddress.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/Timespan.h"

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace {
bool echoOnce(const std::string& address, const std::string& port, const std::string& word);
}

int main(int argc, char* argv[])
{
    std::string port, address, word = "ok";
    int tries = 1;
    long holdMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-p" && i + 1 < argc) port = argv[++i];
        else if (arg == "-l" && i + 1 < argc) ++i;
        else if (arg == "--expect-echo" && i + 1 < argc) word = argv[++i];
        else if (arg == "--tries" && i + 1 < argc) tries = std::stoi(argv[++i]);
        else if (arg == "--hold-ms" && i + 1 < argc) holdMs = std::stol(argv[++i]);
        else if (address.empty()) address = arg;
    }
    int failures = 0;
    for (int attempt = 0; attempt < tries; ++attempt) failures += echoOnce(address, port, word) ? 0 : 1;
    // A client the user is still working in: the test ends it, or it leaves by itself.
    if (holdMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    return failures == 0 ? 0 : 1;
}

namespace {

bool echoOnce(const std::string& address, const std::string& port, const std::string& word)
{
    try {
        Tovra::Net::StreamSocket socket;
        socket.connect(Tovra::Net::SocketAddress(address, std::uint16_t(std::stoi(port))), Tovra::Timespan(10, 0));
        socket.setReceiveTimeout(Tovra::Timespan(10, 0));
        const std::string line = "hello through the tunnel\n";
        socket.sendBytes(line.data(), int(line.size()));
        std::string echoed;
        char buffer[256];
        while (echoed.size() < line.size()) {
            const int n = socket.receiveBytes(buffer, sizeof buffer);
            if (n <= 0) break;
            echoed.append(buffer, std::size_t(n));
        }
        if (echoed != line) {
            std::cout << "echo mismatch: " << echoed << std::endl;
            return false;
        }
        std::cout << word << std::endl;
        return true;
    } catch (Tovra::Exception& exc) {
        std::cout << "client failed: " << exc.displayText() << std::endl;
        return false;
    }
}

} // namespace
