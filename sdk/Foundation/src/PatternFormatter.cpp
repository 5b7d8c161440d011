/*
 * Turns a layout pattern into a list of actions once, then replays that list for each log message
 * to build its text. parsePattern splits the pattern into Actions, each holding the literal text
 * before a specifier plus the specifier's key, width or property name. format appends each
 * action's literal text and then lets DateTimeFormatter try the key before falling back to the
 * message fields. Eight priority names come from a comma- or semicolon-separated property and are
 * stored at indexes 1 to 8. Times are UTC unless "times" is "local" or a %L specifier switches the
 * rest of a message to local time.
 */
#include "Tovra/PatternFormatter.h"

#include "Tovra/DateTime.h"
#include "Tovra/Environment.h"
#include "Tovra/Exception.h"
#include "Tovra/NumberParser.h"
#include "Tovra/String.h"

namespace Tovra {

namespace {

const char* const DEFAULT_PRIORITY_NAMES = "Fatal,Critical,Error,Warning,Notice,Information,Debug,Trace";

// Both separators occur in paths of the other platform's logs, so either counts.
const char* fileNamePart(const char* path)
{
    // The result points into the same string, just after the last '/' or '\\'. It is the whole
    // string when there is no separator and empty when the path ends in one.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

void appendFitted(std::string& out, const std::string& source, int width)
{
    const std::size_t len = source.size();
    // A positive width pads short text with spaces on the right, so "abc" at width 5 becomes "abc
    // ".
    if (width > 0 && std::size_t(width) > len) {
        out.append(source).append(std::size_t(width) - len, ' ');
    } else if (width > 0) {
        // Text that is long enough keeps only its last width characters, so "database" at width 4
        // becomes "base". A width of zero or less appends the text unchanged.
        out.append(source, len - std::size_t(width), std::string::npos);
    } else {
        out.append(source);
    }
}

} // namespace

PatternFormatter::PatternFormatter() : PatternFormatter(std::string()) {}

PatternFormatter::PatternFormatter(const std::string& pattern)
    : _pattern(pattern), _priorityNames(DEFAULT_PRIORITY_NAMES)
{
    parsePriorityNames();
    parsePattern();
}

void PatternFormatter::setProperty(const std::string& name, const std::string& value)
{
    if (name == "pattern") {
        _pattern = value;
        parsePattern();
    } else if (name == "times") {
        // Any value other than "local" selects UTC, and getProperty reports it as "UTC".
        _localTime = value == "local";
    } else if (name == "priorityNames") {
        // parsePriorityNames throws before touching _names when the count is wrong, so restoring
        // the old text keeps the property and the table consistent.
        const std::string previous = _priorityNames;
        _priorityNames = value;
        try {
            parsePriorityNames();
        } catch (...) {
            _priorityNames = previous;
            throw;
        }
    } else {
        Formatter::setProperty(name, value);
    }
}

std::string PatternFormatter::getProperty(const std::string& name) const
{
    if (name == "pattern") return _pattern;
    if (name == "times") return _localTime ? "local" : "UTC";
    if (name == "priorityNames") return _priorityNames;
    return Formatter::getProperty(name);
}

void PatternFormatter::parsePriorityNames()
{
    const std::vector<std::string> names = split(_priorityNames, ",;", false);
    if (names.size() != 8)
        throw SyntaxException("priorityNames property must specify a comma-separated list of 8 property names");
    // Index 0 of _names is left unused so that a priority value from 1 to 8 indexes it directly.
    for (int i = 0; i < 8; ++i) _names[i + 1] = names[std::size_t(i)];
}

void PatternFormatter::parsePattern()
{
    _actions.clear();
    Action pending;
    const std::string& p = _pattern;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '%') {
            pending.prepend.push_back(p[i]);
            continue;
        }
        if (++i == p.size()) break; // a lone "%" at the end writes nothing
        // "%[name]" becomes key 'x', which later appends the message's named value. An
        // unterminated bracket takes the rest of the pattern as the name.
        if (p[i] == '[') {
            const std::size_t close = p.find(']', i + 1);
            pending.key = 'x';
            pending.property = p.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
            i = close == std::string::npos ? p.size() : close;
        } else {
            pending.key = p[i];
            // A bracket directly after a key gives a width, as in "%v[10]". Text that does not
            // parse as an integer leaves width 0, meaning no fitting.
            if (i + 1 < p.size() && p[i + 1] == '[') {
                const std::size_t close = p.find(']', i + 2);
                const std::string width = p.substr(i + 2, close == std::string::npos ? std::string::npos : close - i - 2);
                if (!NumberParser::tryParse(width, pending.length)) pending.length = 0;
                i = close == std::string::npos ? p.size() : close;
            }
        }
        _actions.push_back(std::move(pending));
        pending = Action();
    }
    // Literal text after the last specifier becomes an action of its own, so it is still written.
    if (!pending.prepend.empty()) _actions.push_back(std::move(pending));
}

const std::string& PatternFormatter::priorityName(int prio) const
{
    tovra_assert(1 <= prio && prio <= 8);
    return _names[prio];
}

void PatternFormatter::format(const Message& msg, std::string& text)
{
    const Timestamp& time = msg.getTime();
    DateTime dt(time);
    bool local = false;
    int tzd = DateTimeFormatter::UTC_TZD;
    // Switches to local time at most once per message. Because it is called in place for %L, only
    // the actions after %L see local time.
    auto makeLocal = [&] {
        if (local) return;
        local = true;
        tzd = Timezone::tzd(time);
        dt.makeLocal(tzd);
    };
    if (_localTime) makeLocal();

    for (const Action& action : _actions) {
        text.append(action.prepend);
        // Date and time keys are handled here and skip the switch whenever formatSpecifier reports
        // that it wrote them.
        if (DateTimeFormatter::formatSpecifier(text, action.key, dt, tzd)) continue;
        switch (action.key) {
        case 's': text.append(msg.getSource()); break;
        case 't': text.append(msg.getText()); break;
        case 'l': text.append(std::to_string(int(msg.getPriority()))); break;
        case 'p': text.append(priorityName(msg.getPriority())); break;
        case 'q': {
            const std::string& name = priorityName(msg.getPriority());
            if (!name.empty()) text.push_back(name[0]);
            break;
        }
        case 'P': text.append(std::to_string(msg.getPid())); break;
        case 'T': text.append(msg.getThread()); break;
        case 'I': text.append(std::to_string(msg.getTid())); break;
        case 'N': text.append(Environment::nodeName()); break;
        case 'U': if (msg.getSourceFile()) text.append(msg.getSourceFile()); break;
        case 'O': if (msg.getSourceFile()) text.append(fileNamePart(msg.getSourceFile())); break;
        case 'u': text.append(std::to_string(msg.getSourceLine())); break;
        // Whole seconds since the epoch, with the microseconds dropped by integer division.
        case 'E': text.append(std::to_string(time.epochMicroseconds() / 1000000)); break;
        case 'v': appendFitted(text, msg.getSource(), action.length); break;
        case 'x': text.append(msg.get(action.property)); break;
        case 'L': makeLocal(); break;
        default: break;
        }
    }
}

} // namespace Tovra
