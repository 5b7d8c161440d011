// A compiled regular expression over PCRE2 (8-bit, UTF-8 subjects).
#pragma once

#include <string>

namespace Tovra {

class RegularExpression {
public:
    enum Options {
        RE_CASELESS = 0x01, // case-insensitive
        RE_ANCHORED = 0x02, // a match must start at the first character of the subject
        RE_UTF8 = 0x04,     // pattern and subject are UTF-8 (checked)
    };

    // Throws SyntaxException with PCRE2's message and the offset for a bad pattern.
    explicit RegularExpression(const std::string& pattern, int options = 0);
    ~RegularExpression();
    RegularExpression(const RegularExpression&) = delete;
    RegularExpression& operator=(const RegularExpression&) = delete;

    // True when the expression matches a part of subject (with RE_ANCHORED: a part that starts
    // at its first character).
    bool match(const std::string& subject) const;
    // True when the expression matches the whole subject.
    bool matchWhole(const std::string& subject) const;
    // One-shot form of match.
    static bool match(const std::string& subject, const std::string& pattern, int options = 0);

private:
    void* _code; // pcre2_code_8
    int _options;
};

} // namespace Tovra
