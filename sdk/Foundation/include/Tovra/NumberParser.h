// The one parser for numbers written in configuration values, options and properties.
//
// Decimal syntax: leading white space, at most one "+" (the signed forms also accept "-"),
// then digits, where the group separator (",") may stand between digits. Nothing may follow.
// Hexadecimal: an optional "0x"/"0X" prefix, then hexadecimal digits. Overflow is an error.
// The try forms report failure; the others throw SyntaxException with the messages
// "Not a valid integer", "Not a valid unsigned integer", "Not a valid hexadecimal integer",
// "Not a valid floating-point number", with the text as argument.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::NumberParser {

constexpr char GROUP_SEPARATOR = ',';

bool tryParse(const std::string& s, int& value, char sep = GROUP_SEPARATOR);
bool tryParseUnsigned(const std::string& s, unsigned& value, char sep = GROUP_SEPARATOR);
bool tryParse64(const std::string& s, std::int64_t& value, char sep = GROUP_SEPARATOR);
bool tryParseUnsigned64(const std::string& s, std::uint64_t& value, char sep = GROUP_SEPARATOR);
bool tryParseHex(const std::string& s, unsigned& value);
bool tryParseHex64(const std::string& s, std::uint64_t& value);
bool tryParseFloat(const std::string& s, double& value);

int parse(const std::string& s, char sep = GROUP_SEPARATOR);
unsigned parseUnsigned(const std::string& s, char sep = GROUP_SEPARATOR);
std::int64_t parse64(const std::string& s, char sep = GROUP_SEPARATOR);
std::uint64_t parseUnsigned64(const std::string& s, char sep = GROUP_SEPARATOR);
unsigned parseHex(const std::string& s);
std::uint64_t parseHex64(const std::string& s);
double parseFloat(const std::string& s);

// True when the text starts with "0x" or "0X".
bool hasHexPrefix(const std::string& s);

} // namespace Tovra::NumberParser
