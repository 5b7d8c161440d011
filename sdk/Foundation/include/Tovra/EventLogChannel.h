// Writes messages to the system log: the Windows event log, or syslog on other systems.
//
// Properties: "name" (the event source; default: the executable's base name), "host" or
// "loghost" (the server; default: the local computer; Windows only), "logfile" (default
// "Application"; Windows only). Changes take effect at the next open().
//
// Windows: open() creates the source's key under HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Services\EventLog\<logfile>\<name>"; only when it was newly created
// and "TovraMsg.dll" can be loaded does it register that library as the message file. Then it
// registers the event source (SystemException "cannot register event source" on failure).
// log() reports the text as an error (priorities 1-3), warning (4-5) or information (6-8)
// event, category = priority, event id 4096.
// Other systems: open() calls openlog with the name; log() sends the text to syslog with the
// matching syslog priority (fatal and critical: LOG_CRIT, error: LOG_ERR, warning: LOG_WARNING,
// notice: LOG_NOTICE, information: LOG_INFO, debug and trace: LOG_DEBUG).
//
// The first log() opens the channel. Thread-safe: the channel's mutex guards open, close and log.
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Mutex.h"

#include <string>

namespace Tovra {

class EventLogChannel : public Channel {
public:
    using Ptr = AutoPtr<EventLogChannel>;

    EventLogChannel();
    explicit EventLogChannel(const std::string& name);
    EventLogChannel(const std::string& name, const std::string& host);

    void open() override;
    void close() override;
    void log(const Message& msg) override;

    void setProperty(const std::string& name, const std::string& value) override;
    std::string getProperty(const std::string& name) const override;

protected:
    ~EventLogChannel() override;

private:
    // Platform parts; called with the mutex held.
    void openImpl();
    void closeImpl();
    void logImpl(const Message& msg);
    static std::string defaultSourceName();

    mutable FastMutex _mutex;
    std::string _name;
    std::string _host;
    std::string _logFile = "Application";
    std::string _openedName; // the name the open source was registered with
    void* _h = nullptr;      // the event source handle (Windows); non-null while open elsewhere
};

} // namespace Tovra
