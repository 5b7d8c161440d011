/*
 * Wraps PCRE2's 8-bit API. The pattern is compiled once in the constructor, and each match call
 * creates its own match data. Option flags map to PCRE2 compile flags. Errors other than "no
 * match" throw instead of returning false.
 */
#include "Tovra/RegularExpression.h"

#include "Tovra/Exception.h"

// Selects the byte-oriented PCRE2 functions and must be defined before pcre2.h is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <new>

namespace Tovra {

namespace {

pcre2_code* code(void* p) { return static_cast<pcre2_code*>(p); }

std::string errorText(int error)
{
    PCRE2_UCHAR buffer[256];
    // A negative return means PCRE2 has no message for this code, so the number itself is
    // reported.
    if (pcre2_get_error_message(error, buffer, sizeof buffer) < 0) return "error " + std::to_string(error);
    return reinterpret_cast<const char*>(buffer);
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};

} // namespace

RegularExpression::RegularExpression(const std::string& pattern, int options) : _code(nullptr)
{
    std::uint32_t flags = 0;
    if (options & RE_CASELESS) flags |= PCRE2_CASELESS;
    if (options & RE_ANCHORED) flags |= PCRE2_ANCHORED;
    if (options & RE_UTF8) flags |= PCRE2_UTF;
    int error = 0;
    PCRE2_SIZE offset = 0;
    _code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
    // The offset is the position in the pattern where compilation stopped.
    if (!_code) throw SyntaxException(errorText(error) + " (at offset " + std::to_string(offset) + ")", pattern);
}

RegularExpression::~RegularExpression() { pcre2_code_free(code(_code)); }

bool RegularExpression::match(const std::string& subject) const { return run(subject, 0); }

bool RegularExpression::matchWhole(const std::string& subject) const
{
    // Anchoring both ends makes the match span the whole subject: "ab" finds a match in "abc" but
    // does not match it whole.
    return run(subject, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

bool RegularExpression::match(const std::string& subject, const std::string& pattern, int options)
{
    // Compiles the pattern anew on every call.
    return RegularExpression(pattern, options).match(subject);
}

bool RegularExpression::run(const std::string& subject, unsigned matchFlags) const
{
    // Match data per call keeps one compiled expression usable from several threads at once.
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code(_code), nullptr));
    if (!data) throw std::bad_alloc();
    const int rc = pcre2_match(code(_code), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                               matchFlags, data.get(), nullptr);
    // Any non-negative return code is a match.
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    // Invalid UTF-8 in the subject or an exhausted match limit: the answer is unknown, not "no".
    throw DataException("Cannot match regular expression", errorText(rc), rc);
}

} // namespace Tovra
