/*
 * Carries one log record: source, text, priority, time, thread and process identity, optional
 * source file and line, and a parameter map created only when a parameter is first set. Copies
 * duplicate the map, so copies never share parameters.
 */
#include "Tovra/Message.h"

#include "Tovra/Process.h"
#include "Tovra/Thread.h"

namespace Tovra {

Message::Message() { init(); }

Message::Message(const std::string& source, const std::string& text, Priority prio)
    : _source(source), _text(text), _prio(prio)
{
    init();
}

Message::Message(const std::string& source, const std::string& text, Priority prio, const char* file, int line)
    : _source(source), _text(text), _prio(prio), _file(file), _line(line)
{
    init();
}

Message::Message(const Message& other, const std::string& text) : Message(other) { _text = text; }

Message::Message(const Message& other)
    : _source(other._source), _text(other._text), _prio(other._prio), _time(other._time), _tid(other._tid),
      _thread(other._thread), _pid(other._pid), _file(other._file), _line(other._line),
      _pMap(other._pMap ? std::make_unique<std::map<std::string, std::string>>(*other._pMap) : nullptr)
{
}

Message& Message::operator=(const Message& other)
{
    if (this != &other) {
        // Building the copy first means a copy that throws leaves this message unchanged.
        Message copy(other);
        std::swap(_source, copy._source);
        std::swap(_text, copy._text);
        _prio = copy._prio;
        _time = copy._time;
        _tid = copy._tid;
        std::swap(_thread, copy._thread);
        _pid = copy._pid;
        _file = copy._file;
        _line = copy._line;
        std::swap(_pMap, copy._pMap);
    }
    return *this;
}

void Message::init()
{
    // The process id is fetched once and reused for every message; the thread id and name are
    // filled only when Thread::current() returns a thread.
    static const long pid = Process::id();
    _pid = pid;
    if (Thread* thread = Thread::current()) {
        _tid = thread->id();
        _thread = thread->name();
    }
}

bool Message::has(const std::string& param) const { return _pMap && _pMap->count(param) != 0; }

std::string Message::get(const std::string& param) const
{
    if (!_pMap) return {};
    auto it = _pMap->find(param);
    // A missing parameter and an empty value both give an empty string; has() tells them apart.
    return it == _pMap->end() ? std::string() : it->second;
}

void Message::set(const std::string& param, const std::string& value)
{
    if (!_pMap) _pMap = std::make_unique<std::map<std::string, std::string>>();
    (*_pMap)[param] = value;
}

} // namespace Tovra
