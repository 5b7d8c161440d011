/*
 * Provides the typed get, set and remove layer over the raw string storage that subclasses supply
 * through getRaw, setRaw, enumerate and removeRaw. Each typed getter locks the mutex, fetches the
 * raw text, expands ${name} references and then parses it, so a key holding "${port}" reads as
 * whatever "port" holds. Setters format the value as text and pass it to setRawWithEvent, which
 * fires the changing and changed events around a locked setRaw. Reference expansion nests at most
 * MAX_EXPANSION_DEPTH levels, tracked in _depth. The static *Of helpers run another
 * configuration's raw operations under that configuration's own mutex.
 */
#include "Tovra/Util/AbstractConfiguration.h"

#include "Tovra/Exception.h"
#include "Tovra/NumberParser.h"
#include "Tovra/String.h"
#include "Tovra/Util/ConfigurationView.h"

#include <charconv>
#include <system_error>

namespace Tovra::Util {

namespace {

constexpr int MAX_EXPANSION_DEPTH = 10;

// Counts one level of reference expansion for as long as it runs, also when it fails.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : _depth(depth)
    {
        // The constructor throws before it finishes, so the destructor will not run; the increment
        // is undone here. With a = "${b}" and b = "${a}", getString("a") reaches depth 11 and
        // throws, and unwinding brings _depth back to 0.
        if (++_depth > MAX_EXPANSION_DEPTH) {
            --_depth;
            throw CircularReferenceException("Too many property references encountered");
        }
    }
    ~DepthGuard() { --_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& _depth;
};

// Text with a hex prefix goes through the unsigned hex parser and is then cast; anything else is a
// signed decimal parse. Both parsers throw on bad text, so a present but malformed value is never
// replaced by the caller's default.
int parseInt(const std::string& s)
{
    if (NumberParser::hasHexPrefix(s)) return static_cast<int>(NumberParser::parseHex(s));
    return NumberParser::parse(s);
}

unsigned parseUInt(const std::string& s)
{
    if (NumberParser::hasHexPrefix(s)) return NumberParser::parseHex(s);
    return NumberParser::parseUnsigned(s);
}

std::int64_t parseInt64(const std::string& s)
{
    if (NumberParser::hasHexPrefix(s)) return static_cast<std::int64_t>(NumberParser::parseHex64(s));
    return NumberParser::parse64(s);
}

std::uint64_t parseUInt64(const std::string& s)
{
    if (NumberParser::hasHexPrefix(s)) return NumberParser::parseHex64(s);
    return NumberParser::parseUnsigned64(s);
}

// Any integer comes first ("0" is false, "2" and "-1" are true). After that the words are matched
// case-insensitively ("Yes" is true, "OFF" is false). Any other text throws SyntaxException.
bool parseBool(const std::string& s)
{
    std::int64_t n = 0;
    if (NumberParser::tryParse64(s, n)) return n != 0;
    if (equalsIgnoreCase(s, "true") || equalsIgnoreCase(s, "yes") || equalsIgnoreCase(s, "on")) return true;
    if (equalsIgnoreCase(s, "false") || equalsIgnoreCase(s, "no") || equalsIgnoreCase(s, "off")) return false;
    throw SyntaxException("Cannot convert to boolean", s);
}

std::string formatDouble(double value)
{
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, result.ptr);
}

} // namespace

AbstractConfiguration::AbstractConfiguration() = default;
AbstractConfiguration::~AbstractConfiguration() = default;

// Tests raw presence only. A key whose value has unresolved references still counts as present.
bool AbstractConfiguration::has(const std::string& key) const
{
    ScopedLock<Mutex> lock(_mutex);
    std::string value;
    return getRaw(key, value);
}

// Takes no lock, so callers must already hold the mutex. Every public getter does. On a missing
// key, value is left untouched.
bool AbstractConfiguration::getExpanded(const std::string& key, std::string& value) const
{
    std::string raw;
    if (!getRaw(key, raw)) return false;
    value = expandValue(raw);
    return true;
}

std::string AbstractConfiguration::getExpanded(const std::string& key) const
{
    std::string value;
    if (!getExpanded(key, value)) throw NotFoundException(key);
    return value;
}

std::string AbstractConfiguration::getString(const std::string& key) const
{
    ScopedLock<Mutex> lock(_mutex);
    return getExpanded(key);
}

// The default is returned as given, without reference expansion.
std::string AbstractConfiguration::getString(const std::string& key, const std::string& defaultValue) const
{
    ScopedLock<Mutex> lock(_mutex);
    std::string value;
    return getExpanded(key, value) ? value : defaultValue;
}

int AbstractConfiguration::getInt(const std::string& key) const
{
    ScopedLock<Mutex> lock(_mutex);
    return parseInt(getExpanded(key));
}

int AbstractConfiguration::getInt(const std::string& key, int defaultValue) const
{
    ScopedLock<Mutex> lock(_mutex);
    std::string value;
    return getExpanded(key, value) ? parseInt(value) : defaultValue;
}

unsigned AbstractConfiguration::getUInt(const std::string& key) const
{
    ScopedLock<Mutex> lock(_mutex);
    return parseUInt(getExpanded(key));
}

unsigned AbstractConfiguration::getUInt(const std::string& key, unsigned defaultValue) const
{
    ScopedLock<Mutex> lock(_mutex);
    std::string value;
    return getExpanded(key, value) ? parseUInt(value) : defaultValue;
}

std::int64_t AbstractConfiguration::getInt64(const std::string& key) const
{
    ScopedLock<Mutex> lock(_mutex);
    return parseInt64(getExpanded(key));
}

std::int64_t AbstractConfiguration::getInt64(const std::string& key, std::int64_t defaultValue) const
{
    ScopedLock<Mutex> lock(_mutex);
    std::string value;
    return getExpanded(key, value) ? parseInt64(value) : defaultValue;
}

std::uint64_t AbstractConfiguration::getUInt64(const std::string& key) const
{
    ScopedLock<Mutex> lock(_mutex);
    return parseUInt64(getExpanded(key));
}

std::uint64_t AbstractConfiguration::getUInt64(const std::string& key, std::uint64_t defaultValue) const
{
    ScopedLock<Mutex> lock(_mutex);
    std::string value;
    return getExpanded(key, value) ? parseUInt64(value) : defaultValue;
}

double AbstractConfiguration::getDouble(const std::string& key) const
{
    ScopedLock<Mutex> lock(_mutex);
    return NumberParser::parseFloat(getExpanded(key));
}

double AbstractConfiguration::getDouble(const std::string& key, double defaultValue) const
{
    ScopedLock<Mutex> lock(_mutex);
    std::string value;
    return getExpanded(key, value) ? NumberParser::parseFloat(value) : defaultValue;
}

bool AbstractConfiguration::getBool(const std::string& key) const
{
    ScopedLock<Mutex> lock(_mutex);
    return parseBool(getExpanded(key));
}

bool AbstractConfiguration::getBool(const std::string& key, bool defaultValue) const
{
    ScopedLock<Mutex> lock(_mutex);
    std::string value;
    return getExpanded(key, value) ? parseBool(value) : defaultValue;
}

// Integers are stored as decimal text, and setBool writes "true" or "false", so the matching
// getters read back the same value.
void AbstractConfiguration::setString(const std::string& key, const std::string& value) { setRawWithEvent(key, value); }
void AbstractConfiguration::setInt(const std::string& key, int value) { setRawWithEvent(key, std::to_string(value)); }
void AbstractConfiguration::setUInt(const std::string& key, unsigned value) { setRawWithEvent(key, std::to_string(value)); }
void AbstractConfiguration::setInt16(const std::string& key, std::int16_t value) { setRawWithEvent(key, std::to_string(value)); }
void AbstractConfiguration::setUInt16(const std::string& key, std::uint16_t value) { setRawWithEvent(key, std::to_string(value)); }
void AbstractConfiguration::setInt32(const std::string& key, std::int32_t value) { setRawWithEvent(key, std::to_string(value)); }
void AbstractConfiguration::setUInt32(const std::string& key, std::uint32_t value) { setRawWithEvent(key, std::to_string(value)); }
void AbstractConfiguration::setInt64(const std::string& key, std::int64_t value) { setRawWithEvent(key, std::to_string(value)); }
void AbstractConfiguration::setUInt64(const std::string& key, std::uint64_t value) { setRawWithEvent(key, std::to_string(value)); }
void AbstractConfiguration::setDouble(const std::string& key, double value) { setRawWithEvent(key, formatDouble(value)); }
void AbstractConfiguration::setBool(const std::string& key, bool value) { setRawWithEvent(key, value ? "true" : "false"); }

// The events run outside the mutex so that a delegate on another thread, or one that reads this
// configuration, cannot deadlock against the setter.
void AbstractConfiguration::setRawWithEvent(const std::string& key, const std::string& value)
{
    // If setRaw throws, propertyChanged is not fired, because the exception leaves before it.
    KeyValue kv(key, value);
    if (_eventsEnabled) propertyChanging.notify(this, kv);
    {
        ScopedLock<Mutex> lock(_mutex);
        setRaw(key, value);
    }
    if (_eventsEnabled) propertyChanged.notify(this, kv);
}

// The result holds only what enumerate adds to an empty list.
AbstractConfiguration::Keys AbstractConfiguration::keys(const std::string& key) const
{
    ScopedLock<Mutex> lock(_mutex);
    Keys range;
    enumerate(key, range);
    return range;
}

// On a configuration that does not override removeRaw, propertyRemoving still fires and then
// NotImplementedException propagates, so propertyRemoved never follows.
void AbstractConfiguration::remove(const std::string& key)
{
    if (_eventsEnabled) propertyRemoving.notify(this, key);
    {
        ScopedLock<Mutex> lock(_mutex);
        removeRaw(key);
    }
    if (_eventsEnabled) propertyRemoved.notify(this, key);
}

void AbstractConfiguration::removeRaw(const std::string&) { throw NotImplementedException("removeRaw()"); }

// The view is handed this configuration as its target, so reads and writes through the view go to
// this object.
AbstractConfiguration::Ptr AbstractConfiguration::createView(const std::string& prefix)
{
    return Ptr(new ConfigurationView(prefix, Ptr(this, true)));
}

AbstractConfiguration::ConstPtr AbstractConfiguration::createView(const std::string& prefix) const
{
    // The view needs a mutable target for its setters; handing it out as const keeps them unreachable.
    auto* self = const_cast<AbstractConfiguration*>(this);
    return ConstPtr(new ConfigurationView(prefix, Ptr(self, true)));
}

// Resolves references in arbitrary text against this configuration. The text counts as the first
// expansion level.
std::string AbstractConfiguration::expand(const std::string& text) const
{
    ScopedLock<Mutex> lock(_mutex);
    return expandValue(text);
}

void AbstractConfiguration::enableEvents(bool enable) { _eventsEnabled = enable; }
bool AbstractConfiguration::eventsEnabled() const { return _eventsEnabled; }

std::string AbstractConfiguration::expandValue(const std::string& text) const
{
    DepthGuard guard(_depth);
    return expandReferences(text);
}

// Scans once from left to right. A "$" not followed by "{" is copied as it is. The reference runs
// to the next "}", or to the end of the text if there is none. It splits at its first ":-".
// Example: "${dir:-/tmp}/x" with dir absent gives "/tmp/x", and with dir = "${root}" and root =
// "/srv" it gives "/srv/x". A found value is expanded again one level deeper; default text is not.
// An unknown name without a default stays literally as "${name}". Braces do not nest: "${a${b}}"
// looks up "a${b" and then keeps the final "}".
std::string AbstractConfiguration::expandReferences(const std::string& text) const
{
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '$' || i + 1 >= text.size() || text[i + 1] != '{') {
            result += text[i++];
            continue;
        }
        const std::size_t start = i + 2;
        std::size_t end = text.find('}', start);
        if (end == std::string::npos) end = text.size();
        const std::string ref = text.substr(start, end - start);
        const std::size_t dflt = ref.find(":-");
        const std::string name = dflt == std::string::npos ? ref : ref.substr(0, dflt);
        std::string value;
        // Looks up through getRaw of this object, relying on the mutex that the public caller
        // already holds.
        if (getRaw(name, value)) result += expandValue(value);
        else if (dflt != std::string::npos) result += ref.substr(dflt + 2);
        else result += "${" + name + "}";
        // When no "}" was found, end is text.size(), so i goes past the end and the loop stops.
        i = end + 1;
    }
    return result;
}

// These statics let a derived class reach another configuration's protected raw operations, taking
// that object's mutex rather than its own.
bool AbstractConfiguration::getRawOf(const AbstractConfiguration& config, const std::string& key, std::string& value)
{
    ScopedLock<Mutex> lock(config._mutex);
    return config.getRaw(key, value);
}

void AbstractConfiguration::setRawOf(AbstractConfiguration& config, const std::string& key, const std::string& value)
{
    ScopedLock<Mutex> lock(config._mutex);
    config.setRaw(key, value);
}

void AbstractConfiguration::enumerateOf(const AbstractConfiguration& config, const std::string& key, Keys& range)
{
    ScopedLock<Mutex> lock(config._mutex);
    config.enumerate(key, range);
}

} // namespace Tovra::Util
