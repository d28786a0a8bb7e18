// A hot journal is rolled back only into the file it was written for, and
// only whole: one beside another file (another database, the same one
// restored from a backup) or one that fails a checksum (header, first or
// last record, cut short) fails the open with an error naming both files,
// the database byte for byte as it was and the journal kept. One of the
// earlier format that validates is rolled back as before.
#include "jet/base/crc32c.h"
#include "jet/errors.h"
#include "jet/storage/file_io.h"
#include "jet/storage/journal.h"
#include "jet/storage/page_writer.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t kPage = 4096;
constexpr size_t kHeaderSize = 44; // of a ZELKJRN3 journal
constexpr size_t kRecordOverhead = 16;

using Bytes = std::vector<uint8_t>;
using zelktest::fileBytes;

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Eight pages, page n filled with n + 1 (page 0 with `firstByte`).
Bytes database(uint8_t firstByte = 1)
{
    Bytes bytes(8 * kPage);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i / kPage + 1);
    std::fill_n(bytes.begin(), kPage, firstByte);
    return bytes;
}

struct HotJournal {
    Bytes original;    // the database before the change
    Bytes halfWritten; // the database as the killed change left it
    Bytes journal;
};

// A change of pages 1, 3 (two parts) and 6, and a page appended, killed
// after it wrote page 1: the database half written, its journal hot.
HotJournal killedChange(const std::string& db)
{
    HotJournal hot;
    hot.original = database();
    writeFile(db, hot.original);
    const pid_t child = ::fork();
    if (child == 0) {
        jet::PageWriter w(db, kPage);
        jet::setFaultPoint(4); // the journal's body, its magic, page 1, then page 3
        w.begin();
        std::memset(w.modify(1), 0xA1, kPage);
        std::memset(w.modify(3) + 10, 0xA3, 20);
        std::memset(w.modify(3) + 3000, 0xB3, 30);
        std::memset(w.modify(6) + 500, 0xA6, 100);
        std::memset(w.modify(w.appendPage()), 0xEE, kPage);
        w.commit();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == jet::kFaultExitCode);
    hot.halfWritten = fileBytes(db);
    hot.journal = fileBytes(jet::Journal::pathFor(db));
    return hot;
}

// The same journal as an earlier version wrote it (ZELKJRN2): a header of
// 32 bytes without the identity, the same records.
Bytes earlierFormat(const Bytes& journal)
{
    Bytes earlier(journal.begin(), journal.begin() + 28);
    earlier[7] = '2';
    const uint32_t crc = jet::crc32c(earlier.data(), earlier.size());
    for (int i = 0; i < 4; ++i)
        earlier.push_back(uint8_t(crc >> (8 * i)));
    earlier.insert(earlier.end(), journal.begin() + kHeaderSize, journal.end());
    return earlier;
}

// Where the last record's bytes begin: records follow the header, each of
// a 12-byte head, its bytes and a checksum.
size_t lastRecordBytes(const Bytes& journal)
{
    const uint32_t count = journal[12] | journal[13] << 8;
    size_t at = kHeaderSize;
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t length = journal[at + 8] | journal[at + 9] << 8;
        at += kRecordOverhead + length;
    }
    return at + 12;
}

enum class Outcome { RolledBack, Mismatch, Damaged };

struct Case {
    const char* name;
    // What is beside the journal, given the database as the change left it
    // and as it was before.
    std::function<Bytes(const HotJournal&)> databaseFile;
    std::function<Bytes(const HotJournal&)> journalFile;
    Outcome outcome;
};

Bytes flipped(Bytes bytes, size_t at)
{
    bytes.at(at) ^= 0x40;
    return bytes;
}

const Case kCases[] = {
    {"its own file", [](const HotJournal& h) { return h.halfWritten; },
     [](const HotJournal& h) { return h.journal; }, Outcome::RolledBack},
    {"its own file, of the earlier format", [](const HotJournal& h) { return h.halfWritten; },
     [](const HotJournal& h) { return earlierFormat(h.journal); }, Outcome::RolledBack},
    {"another database", [](const HotJournal&) { return database(0x42); },
     [](const HotJournal& h) { return h.journal; }, Outcome::Mismatch},
    {"the same database restored from a backup before a change of page 3",
     [](const HotJournal& h) {
         // Page 0 the same; page 3 as it was before a later change: other
         // free space in its header, another row beside the bytes this
         // change alters.
         Bytes backup = h.original;
         backup[3 * kPage + 2] ^= 0x10;
         std::fill_n(backup.begin() + 3 * kPage + 2990, 8, uint8_t(0x99));
         return backup;
     },
     [](const HotJournal& h) { return h.journal; }, Outcome::Mismatch},
    {"the same database restored from a backup before a change of page 6 alone",
     [](const HotJournal& h) {
         Bytes backup = h.halfWritten;
         std::copy_n(h.original.begin() + kPage, kPage, backup.begin() + kPage);
         std::fill_n(backup.begin() + 6 * kPage + 480, 8, uint8_t(0x99));
         return backup;
     },
     [](const HotJournal& h) { return h.journal; }, Outcome::Mismatch},
    {"the same database restored from a shorter backup",
     [](const HotJournal& h) { return Bytes(h.original.begin(), h.original.begin() + 4 * kPage); },
     [](const HotJournal& h) { return h.journal; }, Outcome::Mismatch},
    {"a damaged header byte", [](const HotJournal& h) { return h.halfWritten; },
     [](const HotJournal& h) { return flipped(h.journal, 17); }, Outcome::Damaged},
    {"a damaged byte in the first record", [](const HotJournal& h) { return h.halfWritten; },
     [](const HotJournal& h) { return flipped(h.journal, kHeaderSize + 12 + 100); }, Outcome::Damaged},
    {"a damaged byte in the last record", [](const HotJournal& h) { return h.halfWritten; },
     [](const HotJournal& h) { return flipped(h.journal, lastRecordBytes(h.journal) + 5); }, Outcome::Damaged},
    {"a journal cut short", [](const HotJournal& h) { return h.halfWritten; },
     [](const HotJournal& h) { return Bytes(h.journal.begin(), h.journal.end() - 10); }, Outcome::Damaged},
    {"a damaged record, of the earlier format", [](const HotJournal& h) { return h.halfWritten; },
     [](const HotJournal& h) { return flipped(earlierFormat(h.journal), 32 + 12 + 100); }, Outcome::Damaged},
};

TEST(JournalIdentity, HotJournalIsRolledBackOnlyWholeAndIntoItsOwnFile)
{
    const zelktest::TempDir dir;
    const std::string db = (dir.path() / "zelk.mdb").string();
    const std::string journalPath = jet::Journal::pathFor(db);
    const HotJournal hot = killedChange(db);
    ASSERT_NE(hot.halfWritten, hot.original) << "page 1 was written before the kill";
    ASSERT_GT(hot.journal.size(), kHeaderSize);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes databaseBefore = c.databaseFile(hot);
        const Bytes journalBefore = c.journalFile(hot);
        writeFile(db, databaseBefore);
        writeFile(journalPath, journalBefore);
        if (c.outcome == Outcome::RolledBack) {
            EXPECT_TRUE(jet::PageWriter::recover(db, kPage));
            EXPECT_EQ(fileBytes(db), hot.original);
            EXPECT_FALSE(jet::Journal(db, kPage).isHot());
            continue;
        }
        try {
            jet::PageWriter writer(db, kPage);
            ADD_FAILURE() << "the open took the journal";
        } catch (const jet::CorruptError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("'" + journalPath + "'"), std::string::npos) << message;
            EXPECT_NE(message.find("'" + db + "'"), std::string::npos) << message;
            EXPECT_NE(message.find("othing was changed"), std::string::npos) << message;
            if (c.outcome == Outcome::Mismatch)
                EXPECT_NE(message.find("another file"), std::string::npos) << message;
            else
                EXPECT_NE(message.find("cannot be rolled back"), std::string::npos) << message;
        }
        EXPECT_EQ(fileBytes(db), databaseBefore) << "the database is untouched";
        EXPECT_EQ(fileBytes(journalPath), journalBefore) << "the journal is kept";
        EXPECT_TRUE(jet::Journal(db, kPage).isHot());
    }
}

} // namespace
