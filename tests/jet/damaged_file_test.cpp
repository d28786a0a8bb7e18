// Damaged copies of real files: truncated, and with bytes changed in the
// header, a table definition, a data page, an index page and a long-value
// page (fixed seed). Reading them must end in a jet::Error or succeed; never
// a crash, a hang or another exception. Also run in the sanitizer build.
#include "reader_support.h"

#include "jet/errors.h"
#include "jet/format/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace readertest;

namespace {

constexpr size_t kPage = jet::format::kJet4PageSize;

// Reads everything; returns "" when that worked or the jet::Error message.
std::string tryRead(const std::vector<uint8_t>& bytes)
{
    TempFile file(bytes);
    try {
        readEverything(file.path());
        return {};
    } catch (const jet::Error& e) {
        return e.what();
    }
}

enum class PageKind { Header, TableDef, Data, Index, LongValue };

bool isKind(const std::vector<uint8_t>& f, size_t page, PageKind kind)
{
    const uint8_t* p = f.data() + page * kPage;
    const bool lval = p[0] == jet::format::kPageData && std::memcmp(p + 4, "LVAL", 4) == 0;
    switch (kind) {
    case PageKind::Header: return page == 0;
    case PageKind::TableDef: return p[0] == jet::format::kPageTableDef;
    case PageKind::Data: return p[0] == jet::format::kPageData && !lval;
    case PageKind::Index: return p[0] == jet::format::kPageIndexNode || p[0] == jet::format::kPageIndexLeaf;
    case PageKind::LongValue: return lval;
    }
    return false;
}

const char* const kFiles[] = {"jackcess-testV2000.mdb", "jackcess-overflowTestV2000.mdb",
                              "jackcess-delColTestV2003.mdb", "jackcess-testUnicodeCompV2003.mdb",
                              "citynews-news.mdb", "jackcess-fixedNumericTestV2000.mdb"};

} // namespace

TEST(DamagedFiles, TruncatedCopiesFailCleanly)
{
    ZELK_REQUIRE_SHARED();
    for (const char* name : kFiles) {
        const auto original = fileBytes(jet4(name));
        const size_t sizes[] = {0, 1, 0x14, 0x100, kPage - 1, kPage, kPage + 1, 2 * kPage, 3 * kPage + 100,
                                original.size() / 3, original.size() / 2, original.size() - kPage, original.size() - 1};
        for (size_t size : sizes) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(size));
            const std::vector<uint8_t> cut(original.begin(), original.begin() + std::min(size, original.size()));
            const std::string msg = tryRead(cut);
            if (size < 3 * kPage) {
                EXPECT_FALSE(msg.empty()) << "a file this short cannot be read";
            }
            if (!msg.empty()) {
                EXPECT_NE(msg.find("test.mdb"), std::string::npos) << "the message names the file: " << msg;
            }
        }
    }
}

TEST(DamagedFiles, ChangedBytesFailCleanly)
{
    ZELK_REQUIRE_SHARED();
    std::mt19937 random(20261222);
    const PageKind kinds[] = {PageKind::Header, PageKind::TableDef, PageKind::Data, PageKind::Index,
                              PageKind::LongValue};
    int failures = 0, trials = 0;
    for (const char* name : kFiles) {
        const auto original = fileBytes(jet4(name));
        const size_t pages = original.size() / kPage;
        for (PageKind kind : kinds) {
            std::vector<size_t> candidates;
            for (size_t p = 0; p < pages; ++p) {
                if (isKind(original, p, kind))
                    candidates.push_back(p);
            }
            if (candidates.empty())
                continue;
            for (int trial = 0; trial < 25; ++trial) {
                auto bytes = original;
                const size_t page = candidates[random() % candidates.size()];
                const int changes = 1 + static_cast<int>(random() % 8);
                for (int c = 0; c < changes; ++c) {
                    // The header page: mostly the fields the reader uses.
                    const size_t at = kind == PageKind::Header ? random() % 0x80 : random() % kPage;
                    bytes[page * kPage + at] ^= static_cast<uint8_t>(1 + random() % 255);
                }
                SCOPED_TRACE(std::string(name) + " page " + std::to_string(page));
                const std::string msg = tryRead(bytes);
                ++trials;
                failures += !msg.empty();
            }
        }
    }
    // Most changes are caught; some land in bytes nothing reads.
    EXPECT_GT(trials, 0);
    RecordProperty("failed_reads", failures);
}
