// The one interface through which every part of the program reads its settings.
//
// Keys are dot-separated paths ("logging.channels.file.path"); values are UTF-8 strings that the
// typed getters convert after expanding "${name}" and "${name:-default}" references against this
// same configuration. Implementations provide four primitives (getRaw, setRaw, enumerate,
// removeRaw); everything else is built here.
//
// Thread safety: every public operation holds the configuration's recursive mutex for its
// duration, so one object may be shared between threads. The change and removal events are
// fired outside that mutex, before and after the locked primitive; a delegate may therefore call
// back into the configuration. Exceptions thrown by a delegate reach the caller of the setter and
// stop the operation (a throwing propertyChanging handler vetoes the change).
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/BasicEvent.h"
#include "Tovra/Mutex.h"
#include "Tovra/RefCountedObject.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Util {

class AbstractConfiguration : public RefCountedObject {
public:
    using Keys = std::vector<std::string>;
    using Ptr = AutoPtr<AbstractConfiguration>;
    using ConstPtr = AutoPtr<const AbstractConfiguration>;

    // The argument of propertyChanging/propertyChanged; refers to the setter's arguments and is
    // valid only during the notification.
    class KeyValue {
    public:
        KeyValue(const std::string& key, const std::string& value) : _key(key), _value(value) {}
        const std::string& key() const { return _key; }
        const std::string& value() const { return _value; }

    private:
        const std::string& _key;
        const std::string& _value;
    };

    BasicEvent<KeyValue> propertyChanging;
    BasicEvent<KeyValue> propertyChanged;
    BasicEvent<const std::string> propertyRemoving;
    BasicEvent<const std::string> propertyRemoved;

    AbstractConfiguration(const AbstractConfiguration&) = delete;
    AbstractConfiguration& operator=(const AbstractConfiguration&) = delete;

    // True when the key has a value (unexpanded, unconverted).
    bool has(const std::string& key) const;

    // Getters without default throw NotFoundException with the key when it is absent. Getters
    // with default return the default (unexpanded) only when the key is absent; a value that does
    // not convert always throws SyntaxException with the value as argument. Expansion deeper than
    // ten references throws CircularReferenceException.
    std::string getString(const std::string& key) const;
    std::string getString(const std::string& key, const std::string& defaultValue) const;
    // "0x"/"0X" selects hexadecimal (the bit pattern is kept: 0xFFFFFFFF is -1 for getInt);
    // otherwise decimal with leading white space, one sign and "," between digits.
    int getInt(const std::string& key) const;
    int getInt(const std::string& key, int defaultValue) const;
    unsigned getUInt(const std::string& key) const;
    unsigned getUInt(const std::string& key, unsigned defaultValue) const;
    std::int64_t getInt64(const std::string& key) const;
    std::int64_t getInt64(const std::string& key, std::int64_t defaultValue) const;
    std::uint64_t getUInt64(const std::string& key) const;
    std::uint64_t getUInt64(const std::string& key, std::uint64_t defaultValue) const;
    double getDouble(const std::string& key) const;
    double getDouble(const std::string& key, double defaultValue) const;
    // A decimal integer gives value != 0; otherwise true/yes/on and false/no/off in any case.
    bool getBool(const std::string& key) const;
    bool getBool(const std::string& key, bool defaultValue) const;

    // Setters store decimal text ("true"/"false" for bool, shortest round-trip text for double)
    // and fire propertyChanging before and propertyChanged after the store when events are
    // enabled. The store's own exceptions (read-only store, no writeable layer) propagate after
    // propertyChanging has fired; propertyChanged is then not fired.
    virtual void setString(const std::string& key, const std::string& value);
    virtual void setInt(const std::string& key, int value);
    virtual void setUInt(const std::string& key, unsigned value);
    virtual void setInt16(const std::string& key, std::int16_t value);
    virtual void setUInt16(const std::string& key, std::uint16_t value);
    virtual void setInt32(const std::string& key, std::int32_t value);
    virtual void setUInt32(const std::string& key, std::uint32_t value);
    virtual void setInt64(const std::string& key, std::int64_t value);
    virtual void setUInt64(const std::string& key, std::uint64_t value);
    virtual void setDouble(const std::string& key, double value);
    virtual void setBool(const std::string& key, bool value);

    // The names directly below the key (for the empty key: the first segments), each once.
    Keys keys(const std::string& key = std::string()) const;

    // Removes the key (and, where the store has them, the keys below it), firing
    // propertyRemoving and propertyRemoved when events are enabled. Stores that cannot remove
    // throw NotImplementedException.
    void remove(const std::string& key);

    // A view that prefixes every key with prefix + "."; it keeps this configuration alive.
    Ptr createView(const std::string& prefix);
    ConstPtr createView(const std::string& prefix) const;

    // Replaces the ${...} references in any text.
    std::string expand(const std::string& text) const;

    void enableEvents(bool enable = true);
    bool eventsEnabled() const;

protected:
    AbstractConfiguration();
    ~AbstractConfiguration() override;

    // The primitives. They are called with this configuration's mutex held and never fire events.
    virtual bool getRaw(const std::string& key, std::string& value) const = 0;
    virtual void setRaw(const std::string& key, const std::string& value) = 0;
    virtual void enumerate(const std::string& key, Keys& range) const = 0;
    // Throws NotImplementedException("removeRaw()").
    virtual void removeRaw(const std::string& key);

    // The primitives of another configuration, called under that configuration's own mutex
    // (for configurations built over others: layers, views).
    static bool getRawOf(const AbstractConfiguration& config, const std::string& key, std::string& value);
    static void setRawOf(AbstractConfiguration& config, const std::string& key, const std::string& value);
    static void enumerateOf(const AbstractConfiguration& config, const std::string& key, Keys& range);

    Mutex& mutex() const { return _mutex; }

private:
    std::string expandValue(const std::string& text) const;
    std::string expandReferences(const std::string& text) const;
    // The expanded value, or false when the key is absent.
    bool getExpanded(const std::string& key, std::string& value) const;
    std::string getExpanded(const std::string& key) const;
    void setRawWithEvent(const std::string& key, const std::string& value);

    mutable Mutex _mutex;
    mutable int _depth = 0;
    std::atomic<bool> _eventsEnabled{true};
};

} // namespace Tovra::Util
