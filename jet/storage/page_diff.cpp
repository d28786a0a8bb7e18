// Finding the parts of a page a change alters (see page_diff.h). Pages are
// compared a block of 16 bytes at a time; with AVX2 (chosen at run time on
// x86-64) 512 bytes are mapped at once, a bit per 8-byte word, and the
// bytes after the last whole 64-byte chunk are left to the block compare.
#include "jet/storage/page_diff.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace jet {

namespace {

// Ranges of bytes found in blocks of this size; two ranges closer than
// kJoinGap become one (a record's own bytes cost more than the gap).
constexpr size_t kDiffBlock = 16;
constexpr size_t kJoinGap = 32;
constexpr size_t kDiffStretch = 256;

// Collects runs of differing bytes as ranges, in order, joining a run to the
// one before when no more than kJoinGap equal bytes lie between them.
class RangeJoiner {
public:
    explicit RangeJoiner(std::vector<ByteRange>& out) : m_out(out) {}
    void add(size_t begin, size_t end)
    {
        if (m_open && begin - m_end <= kJoinGap) {
            m_end = end;
            return;
        }
        finish();
        m_begin = begin;
        m_end = end;
        m_open = true;
    }
    void finish()
    {
        if (m_open)
            m_out.push_back({static_cast<uint32_t>(m_begin), static_cast<uint32_t>(m_end)});
        m_open = false;
    }

private:
    std::vector<ByteRange>& m_out;
    bool m_open = false;
    size_t m_begin = 0;
    size_t m_end = 0;
};

// The differing blocks of bytes [from, n), found block by block.
void addDifferingBlocks(const uint8_t* before, const uint8_t* after, size_t from, size_t n, RangeJoiner& ranges)
{
    static_assert(kDiffBlock == 2 * sizeof(uint64_t));
    auto blockDiffers = [&](size_t at) {
        if (n - at < kDiffBlock)
            return std::memcmp(before + at, after + at, n - at) != 0;
        // Two word loads each side: far cheaper than a call for 16 bytes.
        uint64_t a[2], b[2];
        std::memcpy(a, before + at, kDiffBlock);
        std::memcpy(b, after + at, kDiffBlock);
        return ((a[0] ^ b[0]) | (a[1] ^ b[1])) != 0;
    };
    // Both of the two blocks at `at` differ (the whole 32 bytes exist).
    auto pairDiffers = [&](size_t at) {
        uint64_t a[4], b[4];
        std::memcpy(a, before + at, 2 * kDiffBlock);
        std::memcpy(b, after + at, 2 * kDiffBlock);
        return ((a[0] ^ b[0]) | (a[1] ^ b[1])) != 0 && ((a[2] ^ b[2]) | (a[3] ^ b[3])) != 0;
    };
    size_t at = from;
    while (at < n) {
        // Between ranges, long equal stretches go by in one library compare;
        // in a stretch that is not equal, the first differing block is
        // looked for block by block (no compare of it again).
        if (n - at >= kDiffStretch) {
            if (std::memcmp(before + at, after + at, kDiffStretch) == 0) {
                at += kDiffStretch;
                continue;
            }
            while (!blockDiffers(at))
                at += kDiffBlock;
        } else if (!blockDiffers(at)) {
            at += kDiffBlock;
            continue;
        }
        const size_t begin = at;
        size_t end = std::min(n, at + kDiffBlock);
        at += kDiffBlock;
        // Where every block differs (an entry moved in shifts the rest of
        // its page), two blocks a step.
        while (at + 2 * kDiffBlock <= n && pairDiffers(at)) {
            at += 2 * kDiffBlock;
            end = at;
        }
        for (; at < n; at += kDiffBlock) {
            if (blockDiffers(at))
                end = std::min(n, at + kDiffBlock);
            else if (at - end >= kJoinGap)
                break;
        }
        ranges.add(begin, end);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
constexpr size_t kDiffChunk = 64;                   // bytes compared in one step
constexpr size_t kDiffWordsPerMap = 64;             // 8-byte words of one 64-bit map
constexpr uint64_t kFirstWordOfEachBlock = 0x5555555555555555u;
constexpr size_t kDiffGroup = 4;                    // chunks tested for any difference at once

// A map of the 8-byte words of a 64-byte chunk that differ, from the
// differences of its two halves.
__attribute__((target("avx2"))) inline uint64_t differingWords(__m256i low, __m256i high)
{
    const __m256i zero = _mm256_setzero_si256();
    const unsigned equal = unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(low, zero)))) |
                           unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(high, zero)))) << 4;
    return uint64_t(~equal & 0xFFu);
}

// The map of the 8-byte words of kDiffGroup chunks that differ (bit i: word
// i), 0 when they are all equal. Written out so that the eight differences
// stay in registers: an equal group, the common case, costs its loads and
// one test.
__attribute__((target("avx2"))) inline uint64_t differingWordsOfGroup(const uint8_t* before, const uint8_t* after)
{
    static_assert(kDiffGroup * kDiffChunk == 8 * sizeof(__m256i));
    const auto* a = reinterpret_cast<const __m256i*>(before);
    const auto* b = reinterpret_cast<const __m256i*>(after);
    const __m256i x0 = _mm256_xor_si256(_mm256_loadu_si256(a + 0), _mm256_loadu_si256(b + 0));
    const __m256i x1 = _mm256_xor_si256(_mm256_loadu_si256(a + 1), _mm256_loadu_si256(b + 1));
    const __m256i x2 = _mm256_xor_si256(_mm256_loadu_si256(a + 2), _mm256_loadu_si256(b + 2));
    const __m256i x3 = _mm256_xor_si256(_mm256_loadu_si256(a + 3), _mm256_loadu_si256(b + 3));
    const __m256i x4 = _mm256_xor_si256(_mm256_loadu_si256(a + 4), _mm256_loadu_si256(b + 4));
    const __m256i x5 = _mm256_xor_si256(_mm256_loadu_si256(a + 5), _mm256_loadu_si256(b + 5));
    const __m256i x6 = _mm256_xor_si256(_mm256_loadu_si256(a + 6), _mm256_loadu_si256(b + 6));
    const __m256i x7 = _mm256_xor_si256(_mm256_loadu_si256(a + 7), _mm256_loadu_si256(b + 7));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(x0, x1), _mm256_or_si256(x2, x3)),
                                        _mm256_or_si256(_mm256_or_si256(x4, x5), _mm256_or_si256(x6, x7)));
    if (_mm256_testz_si256(any, any))
        return 0;
    return differingWords(x0, x1) | differingWords(x2, x3) << 8 | differingWords(x4, x5) << 16 |
           differingWords(x6, x7) << 24;
}

// The differing blocks of the whole 64-byte chunks of the images, with AVX2:
// a map of the 8-byte words that differ, 512 bytes at a time, widened to
// whole blocks (a block differs where either of its two words does), its
// runs of set bits handed on as runs of bytes. Returns the bytes looked at.
__attribute__((target("avx2"))) size_t addDifferingChunks(const uint8_t* before, const uint8_t* after, size_t n,
                                                          RangeJoiner& ranges)
{
    static_assert(kDiffBlock == 2 * sizeof(uint64_t) && kDiffChunk == 8 * sizeof(uint64_t));
    const size_t chunks = n / kDiffChunk;
    for (size_t first = 0; first < chunks; first += kDiffWordsPerMap / 8) {
        const size_t count = std::min(kDiffWordsPerMap / 8, chunks - first);
        uint64_t words = 0; // bit i: word i differs
        size_t c = 0;
        for (; c + kDiffGroup <= count; c += kDiffGroup)
            words |= differingWordsOfGroup(before + (first + c) * kDiffChunk, after + (first + c) * kDiffChunk)
                     << (8 * c);
        for (; c < count; ++c) {
            const auto* a = reinterpret_cast<const __m256i*>(before + (first + c) * kDiffChunk);
            const auto* b = reinterpret_cast<const __m256i*>(after + (first + c) * kDiffChunk);
            words |= differingWords(_mm256_xor_si256(_mm256_loadu_si256(a), _mm256_loadu_si256(b)),
                                    _mm256_xor_si256(_mm256_loadu_si256(a + 1), _mm256_loadu_si256(b + 1)))
                     << (8 * c);
        }
        if (words == 0)
            continue;
        uint64_t blocks = (words | words >> 1) & kFirstWordOfEachBlock;
        // Runs no more than two equal blocks apart become one here (as the
        // joiner would make them), so fewer runs are handed on: block k,
        // at bit 2k, is filled where k-1 and k+1, k-1 and k+2, or k-2 and
        // k+1 differ.
        static_assert(kJoinGap == 2 * kDiffBlock);
        blocks |= (blocks << 2 & blocks >> 2) | (blocks << 2 & blocks >> 4) | (blocks << 4 & blocks >> 2);
        blocks |= blocks << 1;
        const size_t base = first * kDiffChunk;
        while (blocks != 0) {
            const unsigned start = static_cast<unsigned>(__builtin_ctzll(blocks));
            const uint64_t rest = ~(blocks >> start);
            const unsigned length = rest == 0 ? 64 - start : static_cast<unsigned>(__builtin_ctzll(rest));
            ranges.add(base + 8 * start, base + 8 * (start + length));
            blocks = start + length >= 64 ? 0 : blocks & (~uint64_t(0) << (start + length));
        }
    }
    return chunks * kDiffChunk;
}
#endif

} // namespace

void differingRanges(const uint8_t* before, const uint8_t* after, size_t n, std::vector<ByteRange>& out)
{
    RangeJoiner ranges(out);
    size_t done = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        done = addDifferingChunks(before, after, n, ranges);
#endif
    addDifferingBlocks(before, after, done, n, ranges);
    ranges.finish();
}

void differingRangesPortable(const uint8_t* before, const uint8_t* after, size_t n, std::vector<ByteRange>& out)
{
    RangeJoiner ranges(out);
    addDifferingBlocks(before, after, 0, n, ranges);
    ranges.finish();
}

} // namespace jet
