// Stands in for a client program in the end-to-end run under Wine: called as the launcher calls
// an ssh client ("-p PORT [-l LOGIN] ADDRESS" and then the user's options as typed), it connects
// to the tunnel's local port, sends a line, and prints the word given with --expect-echo when the
// same line comes back. Exit code 0 on success, 1 otherwise; every wait is bounded.
#include "Tovra/Exception.h"
#include "Tovra/SocketAddress.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/Timespan.h"

#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    std::string port, address, word = "ok";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-p" && i + 1 < argc) port = argv[++i];
        else if (arg == "-l" && i + 1 < argc) ++i;
        else if (arg == "--expect-echo" && i + 1 < argc) word = argv[++i];
        else if (address.empty()) address = arg;
    }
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
            return 1;
        }
        std::cout << word << std::endl;
        return 0;
    } catch (Tovra::Exception& exc) {
        std::cout << "client failed: " << exc.displayText() << std::endl;
        return 1;
    }
}
