// Table definitions: every table definition Access (or Jackcess) wrote in the
// corpus and the fixtures parses and serialises back to the same bytes, page
// by page; damaged definitions and broken page chains are refused with
// CorruptError.
#include "jet/errors.h"
#include "jet/format/table_def.h"

#include "support/files.h"
#include "support/process.h"
#include "support/shared_paths.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace jet;

namespace {

// The chain from `first` in a file's bytes.
TdefChain chainOf(const std::vector<uint8_t>& file, uint32_t first, const std::string& path)
{
    const TdefPageSource source = [&](uint32_t page) {
        return std::span<const uint8_t>(file.data() + size_t(page) * tdef::kPageSize, tdef::kPageSize);
    };
    return readTdefChain(first, file.size() / tdef::kPageSize, source, path, "definition");
}

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) { return le::get32(b.data() + at); }

// Table definition pages of the local tables, from MSysObjects as mdbtools reads it.
std::vector<uint32_t> tablePages(const std::filesystem::path& file)
{
    const auto exported = zelktest::runProcess("mdb-export", {"-H", "-Q", "-d", "\x1f", file.string(), "MSysObjects"});
    std::vector<uint32_t> pages;
    std::istringstream lines(exported.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream cut(line);
        while (std::getline(cut, field, '\x1f'))
            fields.push_back(field);
        if (fields.size() > 3 && fields[3] == "1")
            pages.push_back(static_cast<uint32_t>(std::stoll(fields[0]) & 0xFFFFFF));
    }
    return pages;
}

std::vector<std::filesystem::path> definitionFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(zelktest::corpusDir() / "jet4")) {
        if (e.path().extension() == ".mdb")
            files.push_back(e.path());
    }
    for (const char* pair : {"basic", "updated"}) {
        files.push_back(zelktest::fixturesDir() / pair / "zelk.mdb");
        files.push_back(zelktest::fixturesDir() / pair / "newzelk.mdb");
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(TableDefImage, EveryDefinitionOnFileRoundTrips)
{
    ZELK_REQUIRE_SHARED();
    size_t definitions = 0;
    for (const auto& path : definitionFiles()) {
        const auto file = zelktest::fileBytes(path);
        for (uint32_t first : tablePages(path)) {
            const std::string where = path.filename().string() + " page " + std::to_string(first);
            SCOPED_TRACE(where);
            if ((size_t(first) + 1) * tdef::kPageSize > file.size() || file[size_t(first) * tdef::kPageSize] != tdef::kPageType)
                continue;   // a password-protected or encrypted file: pages are not plain
            const TdefChain chain = chainOf(file, first, where);
            const std::vector<uint32_t>& numbers = chain.pages;
            const auto& bytes = chain.bytes;
            const auto image = TableDefImage::parse(bytes, ByteOrigin{&where});
            const auto again = image.serialise();
            const uint32_t declared = u32At(bytes, 8);
            ASSERT_EQ(again.size(), declared);
            EXPECT_EQ(image.usedEnd(bytes.size()), declared);   // the map list's end mark ends it
            // The page header (free space, chain) is set when the bytes are cut into pages.
            EXPECT_TRUE(std::equal(again.begin() + tdef::kPageHeaderSize, again.end(),
                                   bytes.begin() + tdef::kPageHeaderSize));
            // Page by page: the headers (free space, chain) as Access wrote them.
            const auto images = tdefPageImages(again, numbers);
            ASSERT_EQ(images.size(), numbers.size());
            size_t left = declared;
            for (size_t i = 0; i < images.size(); ++i) {
                const size_t used = i == 0 ? std::min(left, tdef::kPageSize)
                                           : tdef::kPageHeaderSize + std::min(left, tdef::kPageSize - tdef::kPageHeaderSize);
                EXPECT_TRUE(std::equal(images[i].begin(), images[i].begin() + long(used),
                                       chain.pageImages.begin() + long(i * tdef::kPageSize)))
                    << "page " << numbers[i];
                left -= used - (i == 0 ? 0 : tdef::kPageHeaderSize);
            }
            ++definitions;
        }
    }
    EXPECT_GT(definitions, 100u);
}

TEST(TableDefImage, NamesAndPageSplit)
{
    EXPECT_EQ(decodeTdefName(encodeTdefName("Łódź ctry")), "Łódź ctry");
    EXPECT_EQ(decodeTdefName({0xFF, 0xFE, 'a', 0xE4}), "aä");

    struct Case { size_t length; size_t pages; };
    const Case cases[] = {{63, 1}, {4096, 1}, {4097, 2}, {4096 + 4088, 2}, {4096 + 4089, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(tdefPagesNeeded(c.length), c.pages) << c.length;

    TableDefImage t;
    for (int i = 0; i < 120; ++i) {
        TdefColumn c;
        c.type = 0x0A;
        c.number = static_cast<uint16_t>(i);
        c.nameBytes = encodeTdefName("a_rather_long_column_name_" + std::to_string(i));
        t.columns.push_back(c);
    }
    const auto bytes = t.serialise();
    const std::vector<uint32_t> pages = {7, 9, 12};
    ASSERT_EQ(tdefPagesNeeded(bytes.size()), pages.size());
    const auto images = tdefPageImages(bytes, pages);
    EXPECT_EQ(u32At(images[0], tdef::kNextPageOffset), 9u);
    EXPECT_EQ(u32At(images[1], tdef::kNextPageOffset), 12u);
    EXPECT_EQ(u32At(images[2], tdef::kNextPageOffset), 0u);
    EXPECT_EQ(images[1][0], tdef::kPageType);
    // Read back through the chain, the pages scattered in a file of 13.
    std::vector<uint8_t> file(13 * tdef::kPageSize, 0);
    for (size_t i = 0; i < pages.size(); ++i)
        std::copy(images[i].begin(), images[i].end(), file.begin() + long(pages[i] * tdef::kPageSize));
    const TdefChain chain = chainOf(file, 7, "test");
    EXPECT_EQ(chain.pages, pages);
    const std::string where = "test";
    const auto back = TableDefImage::parse(chain.bytes, ByteOrigin{&where});
    ASSERT_EQ(back.columns.size(), 120u);
    EXPECT_EQ(decodeTdefName(back.columns[119].nameBytes), "a_rather_long_column_name_119");
    EXPECT_THROW(tdefPageImages(bytes, {7, 9}), UsageError);
}

TEST(TableDefImage, DamagedDefinitionsAreRefused)
{
    const std::string where = "test";
    const ByteOrigin origin{&where};
    TableDefImage t;
    TdefColumn c;
    c.nameBytes = encodeTdefName("x");
    t.columns.push_back(c);
    const auto good = t.serialise();
    ASSERT_NO_THROW(TableDefImage::parse(good, origin));

    auto truncated = good;
    truncated.resize(40);
    EXPECT_THROW(TableDefImage::parse(truncated, origin), CorruptError);

    auto longLength = good;
    longLength[8] = 0xFF;
    longLength[9] = 0xFF;
    EXPECT_THROW(TableDefImage::parse(longLength, origin), CorruptError);

    auto manyColumns = good;
    manyColumns[45] = 0x00;
    manyColumns[46] = 0x01;   // 256 columns in a definition that holds one
    EXPECT_THROW(TableDefImage::parse(manyColumns, origin), CorruptError);

    auto longName = good;
    const size_t nameAt = tdef::kHeaderSize + tdef::kColumnBlockSize;
    longName[nameAt] = 0xF0;
    EXPECT_THROW(TableDefImage::parse(longName, origin), CorruptError);
}

TEST(TableDefImage, LongValueMapListAndUsedEnd)
{
    TableDefImage t;
    t.columnUsageMaps = {{3, 0x0501, 0x0502}, {4, 0x0601, 0x0602}, {3, 0x0701, 0x0702}};
    const auto bytes = t.serialise();
    const std::string where = "test";
    const auto back = TableDefImage::parse(bytes, ByteOrigin{&where});
    ASSERT_EQ(back.columnUsageMaps.size(), 3u);
    EXPECT_TRUE(back.terminated);
    EXPECT_EQ(back.usedEnd(tdef::kPageSize), bytes.size());
    // Of two entries for a column the later counts; a column without one has none.
    EXPECT_EQ(longValueOwnedMap(back.columnUsageMaps, 3), 0x0701u);
    EXPECT_EQ(longValueOwnedMap(back.columnUsageMaps, 4), 0x0601u);
    EXPECT_EQ(longValueOwnedMap(back.columnUsageMaps, 5), 0u);

    // Without the end mark the whole of the pages counts as used.
    TableDefImage open = back;
    open.terminated = false;
    const auto unterminated = open.serialise();
    const auto again = TableDefImage::parse(unterminated, ByteOrigin{&where});
    EXPECT_FALSE(again.terminated);
    EXPECT_EQ(again.usedEnd(tdef::kPageSize), tdef::kPageSize);

    // A damaged end mark leaves an entry cut short by the declared length:
    // not a map, kept as found, so the definition still serialises to its bytes.
    auto cut = bytes;
    cut[cut.size() - 1] = 0xFE;
    const auto damaged = TableDefImage::parse(cut, ByteOrigin{&where});
    EXPECT_FALSE(damaged.terminated);
    EXPECT_EQ(damaged.columnUsageMaps.size(), 3u);
    EXPECT_EQ(damaged.serialise(), cut);
    EXPECT_EQ(damaged.usedEnd(tdef::kPageSize), tdef::kPageSize);
}

TEST(TableDefChain, BrokenChainsAreRefused)
{
    // Pages 1 and 2 hold definition pages; page 3 is a data page.
    std::vector<uint8_t> file(4 * tdef::kPageSize, 0);
    auto link = [&](uint32_t page, uint8_t type, uint32_t next) {
        file[page * tdef::kPageSize] = type;
        le::put32(file.data() + page * tdef::kPageSize + tdef::kNextPageOffset, next);
    };
    struct Case {
        const char* name;
        uint32_t next1, next2;
        const char* message;   // empty: the chain reads
    };
    const Case cases[] = {
        {"two pages", 2, 0, ""},
        {"loop", 2, 1, "loops back"},
        {"to itself", 1, 0, "loops back"},
        {"beyond the file", 2, 9, "beyond the end of the file"},
        {"to a data page", 3, 0, "found page type 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link(1, tdef::kPageType, c.next1);
        link(2, tdef::kPageType, c.next2);
        link(3, 0x01, 0);
        if (!*c.message) {
            const TdefChain chain = chainOf(file, 1, "f.mdb");
            EXPECT_EQ(chain.pages, (std::vector<uint32_t>{1, 2}));
            EXPECT_EQ(chain.pageImages.size(), 2 * tdef::kPageSize);
            EXPECT_EQ(chain.bytes.size(), 2 * tdef::kPageSize - tdef::kPageHeaderSize);
            continue;
        }
        try {
            chainOf(file, 1, "f.mdb");
            ADD_FAILURE() << "no error";
        } catch (const CorruptError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            EXPECT_NE(what.find("f.mdb"), std::string::npos) << what;
        }
    }

    // A chain longer than any definition is cut off.
    std::vector<uint8_t> longFile((tdef::kMaxPages + 2) * tdef::kPageSize, 0);
    for (uint32_t p = 1; p <= tdef::kMaxPages + 1; ++p) {
        longFile[p * tdef::kPageSize] = tdef::kPageType;
        le::put32(longFile.data() + p * tdef::kPageSize + tdef::kNextPageOffset, p <= tdef::kMaxPages ? p + 1 : 0);
    }
    EXPECT_THROW(chainOf(longFile, 1, "f.mdb"), CorruptError);
}
