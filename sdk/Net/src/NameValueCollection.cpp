/*
 * Keeps an ordered list of name/value pairs with case-insensitive name lookup, searched linearly.
 * Repeated names are allowed. add keeps pairs of the same name next to each other, set changes the
 * first match, find and get return the first match, and erase removes every match.
 */
#include "Tovra/NameValueCollection.h"

#include "Tovra/Exception.h"
#include "Tovra/String.h"

#include <algorithm>

namespace Tovra::Net {

namespace {

auto sameName(const std::string& name)
{
    // The lambda holds name by reference, so it must not outlive the string passed in.
    return [&name](const NameValueCollection::Pair& p) { return equalsIgnoreCase(p.first, name); };
}

} // namespace

void NameValueCollection::set(const std::string& name, const std::string& value)
{
    // Only the first matching pair changes; any further pairs of that name keep their values.
    auto it = std::find_if(_map.begin(), _map.end(), sameName(name));
    if (it != _map.end())
        it->second = value;
    else
        _map.emplace_back(name, value);
}

void NameValueCollection::add(const std::string& name, const std::string& value)
{
    // last.base() points just past the last match. Example: [A, B] followed by add("a", ...) gives
    // [A, a, B]; with no match, the pair goes at the end.
    auto last = std::find_if(_map.rbegin(), _map.rend(), sameName(name));
    // Inserting after the last pair of the name keeps equal names together.
    _map.emplace(last == _map.rend() ? _map.end() : last.base(), name, value);
}

const std::string& NameValueCollection::get(const std::string& name) const
{
    auto it = find(name);
    // Throws NotFoundException naming the missing field.
    if (it == _map.end()) throw NotFoundException(name);
    return it->second;
}

const std::string& NameValueCollection::get(const std::string& name, const std::string& defaultValue) const
{
    auto it = find(name);
    return it == _map.end() ? defaultValue : it->second;
}

bool NameValueCollection::has(const std::string& name) const
{
    return find(name) != _map.end();
}

NameValueCollection::ConstIterator NameValueCollection::find(const std::string& name) const
{
    return std::find_if(_map.begin(), _map.end(), sameName(name));
}

void NameValueCollection::erase(const std::string& name)
{
    std::erase_if(_map, sameName(name));
}

} // namespace Tovra::Net
