// Table definition images: every table definition Access (or Jackcess) wrote
// in the corpus and the fixtures parses and serialises back to the same
// bytes, page by page; damaged definitions are refused with CorruptError.
#include "jet/errors.h"
#include "jet/format/table_def_writer.h"

#include "support/files.h"
#include "support/process.h"
#include "support/shared_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

using namespace jet;

namespace {

// Copies one page out of the file. A page that would run past the end comes back empty, and the
// chain walk below takes that as its stop sign.
std::vector<uint8_t> pageOf(const std::vector<uint8_t>& file, uint32_t page)
{
    const size_t at = size_t(page) * tdef::kPageSize;
    if (at + tdef::kPageSize > file.size())
        return {};
    return std::vector<uint8_t>(file.begin() + long(at), file.begin() + long(at + tdef::kPageSize));
}

// Reads four bytes, lowest first, so 09 00 00 00 gives 9. Each byte is widened before its shift,
// as a byte of 0x80 or more shifted by 24 would not fit a signed int. The caller must make sure
// that four bytes are there.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// Table definition pages of the local tables, from MSysObjects as mdbtools reads it.
std::vector<uint32_t> tablePages(const std::filesystem::path& file)
{
    // -H leaves out the heading row and -Q the quotes, so a line can be split on the 0x1F
    // delimiter alone.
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
        // Fewer than four fields means no type to look at. The page is the low 24 bits of the id,
        // which may be negative: -2147483646 is 0x80000002 and gives page 2.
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
    // Directory order is unspecified; sorting keeps the order of the checks the same from run to
    // run.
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
            std::vector<std::vector<uint8_t>> chain;
            std::vector<uint32_t> numbers;
            // The step reads the link of the page just added, so the body has to break on an empty
            // page before the step runs. The limit of 64 pages ends a chain that loops.
            for (uint32_t p = first; p != 0 && chain.size() < 64; p = u32At(chain.back(), tdef::kNextPageOffset)) {
                chain.push_back(pageOf(file, p));
                numbers.push_back(p);
                if (chain.back().empty() || chain.back()[0] != tdef::kPageType)
                    break;
            }
            if (chain.back().empty() || chain.back()[0] != tdef::kPageType)
                continue;   // a password-protected or encrypted file: pages are not plain
            const std::string where = path.filename().string() + " page " + std::to_string(first);
            SCOPED_TRACE(where);
            const auto bytes = concatenateTdefPages(chain);
            const auto image = TableDefImage::parse(bytes, where);
            const auto again = image.serialise();
            // The definition's own length lies at byte 8. The joined pages can hold more than
            // that, so the comparisons stop at the declared length.
            const uint32_t declared = u32At(bytes, 8);
            ASSERT_EQ(again.size(), declared);
            // The page header (free space, chain) is set when the bytes are cut into pages.
            EXPECT_TRUE(std::equal(again.begin() + tdef::kPageHeaderSize, again.end(),
                                   bytes.begin() + tdef::kPageHeaderSize));
            // Page by page: the headers (free space, chain) as Access wrote them.
            const auto images = tdefPageImages(again, numbers);
            ASSERT_EQ(images.size(), chain.size());
            size_t left = declared;
            for (size_t i = 0; i < images.size(); ++i) {
                // The first page takes up to 4096 bytes of the definition, each later one its own
                // 8-byte header and up to 4088. With 5000 declared, page one compares 4096 bytes
                // and page two 8 + 904 = 912. What follows on the last page is not compared.
                const size_t used = i == 0 ? std::min(left, tdef::kPageSize)
                                           : tdef::kPageHeaderSize + std::min(left, tdef::kPageSize - tdef::kPageHeaderSize);
                EXPECT_TRUE(std::equal(images[i].begin(), images[i].begin() + long(used), chain[i].begin()))
                    << "page " << numbers[i];
                // A later page's header is not part of the declared length, so it is not taken off
                // what is left.
                left -= used - (i == 0 ? 0 : tdef::kPageHeaderSize);
            }
            ++definitions;
        }
    }
    // Skipped files count for nothing, so without this a run that compared no definition would
    // pass.
    EXPECT_GT(definitions, 100u);
}

TEST(TableDefImage, NamesAndPageSplit)
{
    EXPECT_EQ(decodeTdefName(encodeTdefName("Łódź ctry")), "Łódź ctry");
    EXPECT_EQ(decodeTdefName({0xFF, 0xFE, 'a', 0xE4}), "aä");

    struct Case { size_t length; size_t pages; };
    // Both sides of each page boundary: 4096 + 4088 = 8184 bytes just fill two pages, and one byte
    // more needs a third.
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
    // The numbers have gaps, so a link made by adding one to the page number would fail below.
    const std::vector<uint32_t> pages = {7, 9, 12};
    ASSERT_EQ(tdefPagesNeeded(bytes.size()), pages.size());
    const auto images = tdefPageImages(bytes, pages);
    EXPECT_EQ(u32At(images[0], tdef::kNextPageOffset), 9u);
    EXPECT_EQ(u32At(images[1], tdef::kNextPageOffset), 12u);
    EXPECT_EQ(u32At(images[2], tdef::kNextPageOffset), 0u);
    EXPECT_EQ(images[1][0], tdef::kPageType);
    const auto joined = concatenateTdefPages(images);
    const auto back = TableDefImage::parse(joined, "test");
    ASSERT_EQ(back.columns.size(), 120u);
    EXPECT_EQ(decodeTdefName(back.columns[119].nameBytes), "a_rather_long_column_name_119");
    // Two page numbers for a definition of three pages are the caller's mistake, hence UsageError
    // and not CorruptError.
    EXPECT_THROW(tdefPageImages(bytes, {7, 9}), UsageError);
}

TEST(TableDefImage, DamagedDefinitionsAreRefused)
{
    TableDefImage t;
    TdefColumn c;
    c.nameBytes = encodeTdefName("x");
    t.columns.push_back(c);
    // Each case below damages its own copy of this image, which must parse first, so a throw comes
    // from that one change.
    const auto good = t.serialise();
    ASSERT_NO_THROW(TableDefImage::parse(good, "test"));

    auto truncated = good;
    // Ends before the column count at byte 45 and short of the length declared at byte 8.
    truncated.resize(40);
    EXPECT_THROW(TableDefImage::parse(truncated, "test"), CorruptError);

    auto longLength = good;
    longLength[8] = 0xFF;
    longLength[9] = 0xFF;
    EXPECT_THROW(TableDefImage::parse(longLength, "test"), CorruptError);

    auto manyColumns = good;
    manyColumns[45] = 0x00;
    manyColumns[46] = 0x01;   // 256 columns in a definition that holds one
    EXPECT_THROW(TableDefImage::parse(manyColumns, "test"), CorruptError);

    auto longName = good;
    // With one column, its name follows the header and a single column block. The name's length
    // comes first, and 0xF0 claims at least 240 bytes where the name is just "x".
    const size_t nameAt = tdef::kHeaderSize + tdef::kColumnBlockSize;
    longName[nameAt] = 0xF0;
    EXPECT_THROW(TableDefImage::parse(longName, "test"), CorruptError);
}
