// Win32: starting Winsock 2.2 for the process and cleaning it up at exit.
#include "Tovra/NetException.h"
#include "Tovra/SocketDefs.h"

#include <winsock2.h>

namespace Tovra::Net {

namespace {

class WinsockLibrary {
public:
    WinsockLibrary()
    {
        WSADATA data;
        int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
        if (rc != 0) throw NetException("Failed to initialize network subsystem", rc);
    }
    ~WinsockLibrary() { ::WSACleanup(); }
    WinsockLibrary(const WinsockLibrary&) = delete;
    WinsockLibrary& operator=(const WinsockLibrary&) = delete;
};

// Started during static initialisation, before other code runs. An exception here would end
// the process before main, so a failure is left for the first socket or resolver call to
// report, which tries again.
[[maybe_unused]] const bool startedEarly = [] {
    try {
        initializeNetwork();
        return true;
    } catch (...) {
        return false;
    }
}();

} // namespace

void initializeNetwork()
{
    // A throwing constructor leaves the static uninitialised, so the next call tries again.
    static WinsockLibrary library;
}

} // namespace Tovra::Net
