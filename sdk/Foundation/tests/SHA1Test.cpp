/*
 * Checks SHA1::digest against known digests, including a million-byte input, and the base64 form
 * used for a WebSocket accept value. hex writes each byte as two lowercase digits, high nibble
 * first.
 */
#include "Tovra/Base64.h"
#include "Tovra/SHA1.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tovra;

namespace {

std::string hex(const SHA1::Digest& d)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

TEST(SHA1Test, KnownDigests)
{
    EXPECT_EQ(hex(SHA1::digest("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(SHA1::digest("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A million bytes crosses many blocks of the platform's implementation.
    const std::string million(1000000, 'a');
    EXPECT_EQ(hex(SHA1::digest(million)), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(SHA1Test, WebSocketAcceptValue)
{
    // The accept value hashes the client key followed by a fixed GUID, then base64-encodes the
    // 20-byte digest.
    const SHA1::Digest d = SHA1::digest(std::string("dGhlIHNhbXBsZSBub25jZQ==") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    EXPECT_EQ(Base64::encode(d.data(), d.size()), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}
