// A compiled regular expression over PCRE2 (8-bit, UTF-8 subjects).
//
// The expression is compiled once in the constructor and not changed afterwards, so one object
// may be matched from several threads at the same time.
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
    // at its first character). Throws DataException when PCRE2 cannot decide (a subject that
    // is not UTF-8 under RE_UTF8, an exhausted match limit); the code is PCRE2's error number.
    bool match(const std::string& subject) const;
    // True when the expression matches the whole subject. Throws as match.
    bool matchWhole(const std::string& subject) const;
    // One-shot form of match; throws as the constructor and match.
    static bool match(const std::string& subject, const std::string& pattern, int options = 0);

private:
    bool run(const std::string& subject, unsigned matchFlags) const;

    void* _code; // pcre2_code_8
};

} // namespace Tovra
