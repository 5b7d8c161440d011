/*
 * Checks matchHostName against a table of hosts and certificate names. The rules it pins down:
 * only ASCII letters fold case, and a wildcard works only as the entire leftmost label and covers
 * exactly one non-empty label. A wildcard never stands for an A-label, one trailing dot is
 * ignored, IP hosts in any textual form match only raw iPAddress bytes, and the common name counts
 * only when no DNS name exists. The helpers fill one field of CertificateNames, and a single test
 * walks every row, reporting each failure under its own label.
 */
#include "HostNameMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tovra::Net::CertificateNames;
using Tovra::Net::matchHostName;

namespace {

// Raw iPAddress entries, written out so that the test does not share the code's parser.
const std::string V4_LOOPBACK("\x7f\x00\x00\x01", 4);
// Same length as V4_LOOPBACK but other bytes, so a match has to come from comparing content, not
// size.
const std::string V4_OTHER("\x0a\x00\x00\x01", 4);
// Sixteen bytes that "::1", "0:0:0:0:0:0:0:1" and "[::1]" must all parse to for their rows to
// match.
const std::string V6_LOOPBACK(std::string(15, '\0') + '\x01');
const std::string V6_MAPPED_LOOPBACK(std::string(10, '\0') + "\xff\xff\x7f\x00\x00\x01");
// Sixteen bytes: two given bytes, 12 zeros and the last two. "FE80::ABCD" and "fe80:0000::abcd"
// parse to it, while "fe80:0000::00ab:cd" ends in groups 00ab and 00cd and so does not.
const std::string V6_FE80_ABCD(std::string("\xfe\x80", 2) + std::string(12, '\0') + "\xab\xcd");

// Each helper fills one field in the aggregate order the table uses (common name, DNS names, IP
// entries) and leaves the rest empty, so a row tests one source of names alone.
CertificateNames dns(std::vector<std::string> names) { return {"", std::move(names), {}}; }
CertificateNames cn(std::string name) { return {std::move(name), {}, {}}; }
CertificateNames ips(std::vector<std::string> entries) { return {"", {}, std::move(entries)}; }

// One row: a label printed on failure, the host as a client would pass it, what the certificate
// carries, and the expected verdict.
struct Case {
    const char* why;
    std::string host;
    CertificateNames names;
    bool matches;
};

// Rows are grouped by rule. The last rows spell out all three fields to show how one source
// affects another, e.g. a common name ignored beside a DNS name but still used beside IP entries
// alone.
const std::vector<Case> CASES = {
    // Plain names and case.
    {"exact name", "localhost", dns({"localhost"}), true},
    {"host in upper and mixed case", "LocalHost", dns({"localhost"}), true},
    {"certificate name in mixed case", "www.example.com", dns({"WWW.Example.COM"}), true},
    {"a parent name is another name", "example.com", dns({"www.example.com"}), false},
    {"a name that ends in the certificate's name", "badexample.com", dns({"example.com"}), false},
    {"any of several names", "b.example", dns({"a.example", "b.example", "c.example"}), true},
    {"no name at all", "localhost", CertificateNames{}, false},
    {"only ASCII letters fold: U+00C4 against U+00E4", "\xc3\x84.example", dns({"\xc3\xa4.example"}), false},

    // The wildcard as the whole leftmost label.
    {"wildcard covers one label", "www.example.com", dns({"*.example.com"}), true},
    {"wildcard with an upper-case host", "WWW.EXAMPLE.COM", dns({"*.example.com"}), true},
    {"wildcard never covers two labels", "a.b.example.com", dns({"*.example.com"}), false},
    {"wildcard never covers no label", "example.com", dns({"*.example.com"}), false},
    {"wildcard never covers an empty label", ".example.com", dns({"*.example.com"}), false},
    {"wildcard over a single-label suffix", "example.com", dns({"*.com"}), false},
    {"wildcard over a single label with a trailing dot", "example.com", dns({"*.com."}), false},
    {"a lone star", "localhost", dns({"*"}), false},
    {"a star and a dot", "localhost", dns({"*."}), false},
    {"a star in the middle", "www.a.example.com", dns({"www.*.example.com"}), false},
    {"a star in the last label", "www.example.com", dns({"www.example.*"}), false},
    {"two wildcard labels", "a.b.example.com", dns({"*.*.example.com"}), false},
    {"a doubled star", "www.example.com", dns({"**.example.com"}), false},

    // Partial-label wildcards and "?".
    {"star after a prefix", "foo.example.com", dns({"f*.example.com"}), false},
    {"star before a suffix", "foo.example.com", dns({"*oo.example.com"}), false},
    {"star inside a label", "foo.example.com", dns({"f*o.example.com"}), false},
    {"question mark is no wildcard", "www.example.com", dns({"ww?.example.com"}), false},
    {"question mark alone is no wildcard", "w.example.com", dns({"?.example.com"}), false},
    {"a host never acts as a pattern", "*.example.com", dns({"*.example.com"}), false},

    // IDNA A-labels: a wildcard never stands for one; exact names and other labels still match.
    {"wildcard over an A-label", "xn--bcher-kva.example.com", dns({"*.example.com"}), false},
    {"wildcard over an upper-case A-label", "XN--bcher-kva.example.com", dns({"*.example.com"}), false},
    {"an A-label named exactly", "xn--bcher-kva.example.com", dns({"xn--bcher-kva.example.com"}), true},
    {"wildcard under an A-label", "www.xn--bcher-kva.example", dns({"*.xn--bcher-kva.example"}), true},
    {"a label that only starts like one", "xn-a.example.com", dns({"*.example.com"}), true},

    // Trailing dots and empty labels.
    {"trailing dot on the host", "www.example.com.", dns({"www.example.com"}), true},
    {"trailing dot on the name", "www.example.com", dns({"www.example.com."}), true},
    {"trailing dot on both", "www.example.com.", dns({"www.example.com."}), true},
    {"trailing dot against a wildcard", "www.example.com.", dns({"*.example.com"}), true},
    {"two trailing dots", "www.example.com..", dns({"www.example.com"}), false},
    {"empty inner label", "a..b.example", dns({"a..b.example"}), false},
    {"leading dot", ".example.com", dns({".example.com"}), false},
    {"empty host", "", dns({""}), false},

    // IPv4 hosts match iPAddress entries only.
    {"IPv4 against its entry", "127.0.0.1", ips({V4_LOOPBACK}), true},
    {"IPv4 against another entry", "127.0.0.1", ips({V4_OTHER}), false},
    {"IPv4 against the same text as a DNS name", "127.0.0.1", dns({"127.0.0.1"}), false},
    {"IPv4 against the same text as the common name", "127.0.0.1", cn("127.0.0.1"), false},
    {"IPv4 against the IPv6 loopback", "127.0.0.1", ips({V6_LOOPBACK}), false},
    {"IPv4 against its IPv4-mapped IPv6 form", "127.0.0.1", ips({V6_MAPPED_LOOPBACK}), false},
    {"IPv4 among several entries", "127.0.0.1", {"", {"localhost"}, {V6_LOOPBACK, V4_LOOPBACK}}, true},
    {"IPv4 short form", "127.1", ips({V4_LOOPBACK}), false},
    {"IPv4 short form as a DNS name", "127.1", dns({"127.1"}), false},
    {"DNS host against an IP entry", "localhost", ips({V4_LOOPBACK}), false},

    // IPv6 hosts in every textual form, against raw entries only.
    {"IPv6 compressed", "::1", ips({V6_LOOPBACK}), true},
    {"IPv6 written out", "0:0:0:0:0:0:0:1", ips({V6_LOOPBACK}), true},
    {"IPv6 in brackets", "[::1]", ips({V6_LOOPBACK}), true},
    {"IPv6 in upper-case hex", "FE80::ABCD", ips({V6_FE80_ABCD}), true},
    {"a different IPv6 address", "fe80:0000::00ab:cd", ips({V6_FE80_ABCD}), false},
    {"IPv6 with leading zeros, same address", "fe80:0000::abcd", ips({V6_FE80_ABCD}), true},
    {"IPv6 against the same text as a DNS name", "::1", dns({"::1"}), false},
    {"IPv6 in brackets against the same text as the common name", "[::1]", cn("[::1]"), false},
    {"IPv6 loopback against the IPv4 loopback", "::1", ips({V4_LOOPBACK}), false},
    {"brackets around a DNS name", "[localhost]", dns({"localhost"}), false},

    // The common name: a fallback only while there is no DNS name.
    {"common name without DNS names", "localhost", cn("localhost"), true},
    {"common name in another case", "LOCALHOST", cn("localhost"), true},
    {"common name as a wildcard", "www.example.com", cn("*.example.com"), true},
    {"common name follows the wildcard rules", "example.com", cn("*.com"), false},
    {"common name ignored beside DNS names", "localhost", {"localhost", {"other.invalid"}, {}}, false},
    {"common name consulted beside IP entries only", "localhost", {"localhost", {}, {V4_LOOPBACK}}, true},
};

// EXPECT_EQ is non-fatal, so a failing row is reported and the loop still checks every later row.
TEST(HostNameMatchTest, MatchesOnlyWhatTheCertificateNames)
{
    for (const auto& c : CASES) {
        // The host is quoted so that an empty host or trailing dots stay visible in the failure
        // message.
        EXPECT_EQ(matchHostName(c.host, c.names), c.matches) << c.why << ": host \"" << c.host << "\"";
    }
}

} // namespace
