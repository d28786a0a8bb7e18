// CRC-32C (crc32c.h): the standard checksum, the same in pieces as at once,
// and the same with and without the processor's instruction.
#include "jet/base/crc32c.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TEST(Crc32cTest, ChecksumIsTheStandardCrc32c)
{
    const std::string text = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(jet::crc32c(p, text.size()), 0xE3069283u);
    EXPECT_EQ(jet::crc32cPortable(p, text.size()), 0xE3069283u);
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 31 + 7);
    // In pieces of any length, continued, the same as at once, in hardware and software.
    const uint32_t whole = jet::crc32c(bytes.data(), bytes.size());
    EXPECT_EQ(jet::crc32cPortable(bytes.data(), bytes.size()), whole);
    for (size_t cut : {1u, 7u, 8u, 9u, 500u, 999u}) {
        EXPECT_EQ(jet::crc32c(bytes.data() + cut, bytes.size() - cut, jet::crc32c(bytes.data(), cut)), whole) << cut;
        EXPECT_EQ(jet::crc32cPortable(bytes.data() + cut, bytes.size() - cut, jet::crc32cPortable(bytes.data(), cut)),
                  whole)
            << cut;
    }
    // Long runs are taken in several streams at once and joined: every
    // length around the streams' sizes, from any start, continuing any value.
    std::vector<uint8_t> many(5000);
    std::mt19937 random(7);
    for (uint8_t& b : many)
        b = uint8_t(random());
    for (size_t start : {0u, 3u})
        for (size_t n = 0; n + start <= many.size(); n += (n < 1200 ? 1 : 97))
            ASSERT_EQ(jet::crc32c(many.data() + start, n, 0x1234567u), jet::crc32cPortable(many.data() + start, n, 0x1234567u))
                << "bytes " << start << " to " << start + n;
}
} // namespace
