/*
 * Encodes bytes as standard Base64 with '=' padding and decodes it back. Decoding rejects text
 * that is not whole four-character groups of the alphabet with padding only at the end. A
 * 256-entry table built at compile time maps each character to its 6-bit value, INVALID or PAD.
 */
#include "Tovra/Base64.h"

#include "Tovra/Exception.h"

#include <array>
#include <cstdint>

namespace Tovra {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr signed char INVALID = -1;
constexpr signed char PAD = -2;

constexpr std::array<signed char, 256> makeDecodeTable()
{
    std::array<signed char, 256> table{};
    for (auto& v : table) v = INVALID;
    for (int i = 0; i < 64; ++i) table[(unsigned char)ALPHABET[i]] = (signed char)i;
    table['='] = PAD;
    return table;
}

constexpr std::array<signed char, 256> DECODE = makeDecodeTable();

[[noreturn]] void invalid() { throw DataException("Invalid Base64 data"); }

} // namespace

std::string Base64::encode(std::string_view data) { return encode(data.data(), data.size()); }

std::string Base64::encode(const void* data, std::size_t length)
{
    const auto* in = static_cast<const unsigned char*>(data);
    std::string out;
    // Every three input bytes, rounded up, give four characters: 5 bytes reserve 8.
    out.reserve((length + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t v = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        out += ALPHABET[v >> 18 & 63];
        out += ALPHABET[v >> 12 & 63];
        out += ALPHABET[v >> 6 & 63];
        out += ALPHABET[v & 63];
    }
    const std::size_t rest = length - i;
    if (rest > 0) {
        // The one or two leftover bytes fill the top of a 24-bit group. One byte gives two
        // characters and "==", two bytes give three characters and "=". For example, "M" (0x4D)
        // becomes "TQ==".
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        if (rest == 2) v |= std::uint32_t(in[i + 1]) << 8;
        out += ALPHABET[v >> 18 & 63];
        out += ALPHABET[v >> 12 & 63];
        out += rest == 2 ? ALPHABET[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64::decode(std::string_view text)
{
    if (text.size() % 4 != 0) invalid();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        for (int k = 0; k < 4; ++k) v[k] = DECODE[(unsigned char)text[i + k]];
        // Padding may only fill the last one or two places of the final group.
        const int pads = (v[3] == PAD) + (v[2] == PAD);
        // The first two places must be real characters, a pad in the third requires one in the
        // fourth, and only the final group may be padded.
        if (v[0] < 0 || v[1] < 0 || (v[2] == PAD && v[3] != PAD) || (pads > 0 && !last)) invalid();
        // The third and fourth places must be alphabet characters or pads.
        if ((v[2] < 0 && v[2] != PAD) || (v[3] < 0 && v[3] != PAD)) invalid();
        // Padded places add zero bits, and only 3 - pads bytes are appended: "TQ==" yields the
        // single byte "M".
        const std::uint32_t bits = std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12 |
                                   std::uint32_t(pads < 2 ? v[2] : 0) << 6 | std::uint32_t(pads < 1 ? v[3] : 0);
        out += char(bits >> 16 & 0xFF);
        if (pads < 2) out += char(bits >> 8 & 0xFF);
        if (pads < 1) out += char(bits & 0xFF);
    }
    return out;
}

} // namespace Tovra
