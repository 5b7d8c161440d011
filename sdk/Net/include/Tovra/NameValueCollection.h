// An ordered list of (name, value) pairs whose names compare case-insensitively (ASCII).
// Pairs with equal names stay next to each other: add() puts a new pair after the last one
// of its name, or at the end when the name is new.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Net {

class NameValueCollection {
public:
    using Pair = std::pair<std::string, std::string>;
    using Container = std::vector<Pair>;
    using ConstIterator = Container::const_iterator;

    NameValueCollection() = default;
    virtual ~NameValueCollection() = default;
    NameValueCollection(const NameValueCollection&) = default;
    NameValueCollection& operator=(const NameValueCollection&) = default;
    NameValueCollection(NameValueCollection&&) = default;
    NameValueCollection& operator=(NameValueCollection&&) = default;

    // Replaces the value of the first pair with this name, or appends a new pair.
    void set(const std::string& name, const std::string& value);
    // Adds a pair after the last pair of the same name (at the end for a new name).
    void add(const std::string& name, const std::string& value);
    // The value of the first pair with this name; NotFoundException with the name otherwise.
    const std::string& get(const std::string& name) const;
    const std::string& get(const std::string& name, const std::string& defaultValue) const;
    bool has(const std::string& name) const;
    // The first pair with this name, or end().
    ConstIterator find(const std::string& name) const;
    // Removes every pair with this name.
    void erase(const std::string& name);
    void clear() { _map.clear(); }

    bool empty() const { return _map.empty(); }
    std::size_t size() const { return _map.size(); }
    ConstIterator begin() const { return _map.begin(); }
    ConstIterator end() const { return _map.end(); }

private:
    Container _map;
};

} // namespace Tovra::Net
