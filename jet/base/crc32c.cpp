// CRC-32C in software and with the processor's instruction (see
// crc32c.h). The software form runs eight bytes at a time through eight
// tables; the hardware form (SSE 4.2 on x86-64, chosen at run time) runs
// three streams at once and joins them.
#include "jet/base/crc32c.h"
#include "jet/base/coding.h"

#include <array>
#include <cstring>

namespace jet {

namespace {

constexpr uint32_t kCrc32cPolynomial = 0x82F63B78; // reflected Castagnoli polynomial

// CRC-32C in software, eight bytes at a time through eight tables.
uint32_t crc32cSoftware(const uint8_t* data, size_t n, uint32_t crc)
{
    static const auto tables = [] {
        std::array<std::array<uint32_t, 256>, 8> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? kCrc32cPolynomial ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    while (n >= 8) {
        const uint32_t lo = crc ^ le::get32(data);
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^
              tables[4][lo >> 24] ^ tables[3][data[4]] ^ tables[2][data[5]] ^ tables[1][data[6]] ^
              tables[0][data[7]];
        data += 8;
        n -= 8;
    }
    for (size_t i = 0; i < n; ++i)
        crc = tables[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The hardware version runs three streams of kCrcLane bytes at once (the
// instruction's result comes a few cycles late; one stream waits on it) and
// joins them: the register after a stream B that followed a register r is
// what r becomes after as many zero bytes, XOR the register of B alone. The
// register after kCrcLane zero bytes is a linear function of r, applied a
// byte of r at a time through four tables.
constexpr size_t kCrcLane = 128;

uint32_t afterLaneOfZeros(uint32_t crc)
{
    static const auto tables = [] {
        const std::array<uint8_t, kCrcLane> zeros{};
        std::array<uint32_t, 32> ofBit{};
        for (size_t bit = 0; bit < 32; ++bit)
            ofBit[bit] = crc32cSoftware(zeros.data(), zeros.size(), uint32_t(1) << bit);
        std::array<std::array<uint32_t, 256>, 4> t{};
        for (size_t k = 0; k < 4; ++k)
            for (uint32_t b = 0; b < 256; ++b)
                for (size_t bit = 0; bit < 8; ++bit)
                    if (b >> bit & 1)
                        t[k][b] ^= ofBit[8 * k + bit];
        return t;
    }();
    return tables[0][crc & 0xFF] ^ tables[1][(crc >> 8) & 0xFF] ^ tables[2][(crc >> 16) & 0xFF] ^
           tables[3][crc >> 24];
}

// The same function with the processor's CRC-32C instruction (SSE 4.2).
__attribute__((target("sse4.2"))) uint32_t crc32cHardware(const uint8_t* data, size_t n, uint32_t crc)
{
    auto word = [](const uint8_t* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    uint64_t c = crc;
    while (n >= 3 * kCrcLane) {
        uint64_t second = 0, third = 0;
        for (size_t i = 0; i < kCrcLane; i += 8) {
            c = __builtin_ia32_crc32di(c, word(data + i));
            second = __builtin_ia32_crc32di(second, word(data + kCrcLane + i));
            third = __builtin_ia32_crc32di(third, word(data + 2 * kCrcLane + i));
        }
        const uint32_t firstTwo = afterLaneOfZeros(static_cast<uint32_t>(c)) ^ static_cast<uint32_t>(second);
        c = afterLaneOfZeros(firstTwo) ^ static_cast<uint32_t>(third);
        data += 3 * kCrcLane;
        n -= 3 * kCrcLane;
    }
    while (n >= 8) {
        c = __builtin_ia32_crc32di(c, word(data));
        data += 8;
        n -= 8;
    }
    uint32_t c32 = static_cast<uint32_t>(c);
    for (size_t i = 0; i < n; ++i)
        c32 = __builtin_ia32_crc32qi(c32, data[i]);
    return c32;
}
#endif

} // namespace

uint32_t crc32c(const uint8_t* data, size_t n, uint32_t crc)
{
    crc = ~crc;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool hardware = __builtin_cpu_supports("sse4.2");
    if (hardware)
        return ~crc32cHardware(data, n, crc);
#endif
    return ~crc32cSoftware(data, n, crc);
}

uint32_t crc32cPortable(const uint8_t* data, size_t n, uint32_t crc)
{
    return ~crc32cSoftware(data, n, ~crc);
}

} // namespace jet
