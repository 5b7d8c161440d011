// One log message: source (logger name), text, priority, time and where it came from.
#pragma once

#include "Tovra/Timestamp.h"

#include <map>
#include <memory>
#include <string>

namespace Tovra {

class Message {
public:
    enum Priority {
        PRIO_FATAL = 1,
        PRIO_CRITICAL,
        PRIO_ERROR,
        PRIO_WARNING,
        PRIO_NOTICE,
        PRIO_INFORMATION,
        PRIO_DEBUG,
        PRIO_TRACE
    };

    Message(); // empty source and text, PRIO_FATAL
    // Takes the time, the caller's library thread id and name, and the process id now.
    Message(const std::string& source, const std::string& text, Priority prio);
    Message(const std::string& source, const std::string& text, Priority prio, const char* file, int line);
    // A copy with another text (the formatting and async channels pass such copies on).
    Message(const Message& other, const std::string& text);
    Message(const Message& other);
    Message& operator=(const Message& other);

    void setSource(const std::string& src) { _source = src; }
    const std::string& getSource() const { return _source; }
    void setText(const std::string& text) { _text = text; }
    const std::string& getText() const { return _text; }
    void setPriority(Priority prio) { _prio = prio; }
    Priority getPriority() const { return _prio; }
    void setTime(const Timestamp& t) { _time = t; }
    const Timestamp& getTime() const { return _time; }
    void setThread(const std::string& name) { _thread = name; }
    const std::string& getThread() const { return _thread; }
    void setTid(long tid) { _tid = tid; }
    long getTid() const { return _tid; }
    void setPid(long pid) { _pid = pid; }
    long getPid() const { return _pid; }
    void setSourceFile(const char* file) { _file = file; }
    const char* getSourceFile() const { return _file; }
    void setSourceLine(int line) { _line = line; }
    int getSourceLine() const { return _line; }

    bool has(const std::string& param) const;
    // Empty when the parameter is absent.
    std::string get(const std::string& param) const;
    void set(const std::string& param, const std::string& value);

private:
    void init();

    std::string _source;
    std::string _text;
    Priority _prio = PRIO_FATAL;
    Timestamp _time;
    long _tid = 0;
    std::string _thread;
    long _pid = 0;
    const char* _file = nullptr;
    int _line = 0;
    std::unique_ptr<std::map<std::string, std::string>> _pMap;
};

} // namespace Tovra
