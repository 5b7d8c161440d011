/*
 * Tests Base64 encoding and decoding. The RFC 4648 vectors must round-trip exactly, and all 256
 * byte values must survive without any line breaks. Malformed input must always be refused with a
 * DataException whose message is "Invalid Base64 data".
 */
#include "Tovra/Base64.h"
#include "Tovra/Exception.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tovra;

TEST(Base64Test, RoundTripsTheRfc4648Vectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {":", "Og=="}, {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    // Each vector is checked in both directions, and the encoded form is streamed out so a failure
    // names the vector.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64::encode(plain), encoded) << encoded;
        EXPECT_EQ(Base64::decode(encoded), plain) << encoded;
    }
}

TEST(Base64Test, EveryByteValueSurvivesAndNoLineBreaksAreInserted)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    const std::string encoded = Base64::encode(all.data(), all.size());
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Base64::decode(encoded), all);
}

TEST(Base64Test, DecodeRefusesMalformedText)
{
    // The inputs break the format in different ways: a length that is not a multiple of four,
    // padding before or inside data, too much padding, newline or space characters, and a
    // character outside the alphabet.
    for (const char* bad : {"Zg=", "Zm9vY", "Zg==Zg==", "Z===", "=Zg=", "Zm9v\n", "Zm-v", "Zm9v Zg==", "Zg=a", "===="}) {
        try {
            Base64::decode(bad);
            ADD_FAILURE() << bad;
        } catch (const DataException& exc) {
            EXPECT_EQ(exc.message(), "Invalid Base64 data") << bad;
        }
    }
}
