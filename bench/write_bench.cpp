// Write benchmark: appends ROWS rows, one atomic post each, to the ZELK table
// of a copy of a fixture (two indexes: the long primary key and the text
// column regione), and measures in the same run two references on plain
// files: the floor of one 4 KiB pwrite per post (the better of a run before
// the posts and one after them, so a quiet moment of the machine is not
// held against the floor), and the bare steps of our commit protocol for
// one post with no work between them. Those posts are not durable (the
// default for now): they measure the engine, not the disk. Then a few
// durable posts (OpenOptions::durable: four syncs each) on another copy,
// against their own floor: one 4 KiB pwrite and fdatasync to a journal
// file, then the same to a database file, as a commit must at least do.
// Prints times, the ratios and peak memory.
//   bench_write_bench SOURCE.mdb WORKDIR [ROWS]
#include "jet/database.h"
#include "jet/errors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A field of /proc/self/status in KiB ("RssAnon", "RssFile"), -1 where there is none.
long statusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// Durable posts measured (fewer when ROWS is smaller): each costs syncs.
constexpr int kDurablePosts = 500;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// One 4 KiB pwrite per post, to a plain file: what any post costs at least.
double floorSeconds(const fs::path& file, int posts)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + file.string());
    std::vector<char> page(4096, 'x');
    const auto start = Clock::now();
    for (int i = 0; i < posts; ++i) {
        page[0] = char(i);
        if (::pwrite(fd, page.data(), page.size(), off_t(i) * 4096) != off_t(page.size()))
            throw std::runtime_error("pwrite failed");
    }
    const double s = seconds(start);
    ::close(fd);
    fs::remove(file);
    return s;
}

// A database file and its journal, both made empty, for the references on
// plain files; closed and removed when it goes.
struct ReferenceFiles {
    ReferenceFiles(const fs::path& dir, const std::string& name)
        : dbPath(dir / name), journalPath(dir / (name + "-journal"))
    {
        db = ::open(dbPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        journal = ::open(journalPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (db < 0 || journal < 0)
            throw std::runtime_error("cannot create " + dbPath.string());
    }
    ~ReferenceFiles()
    {
        ::close(journal);
        ::close(db);
        std::error_code ignored;
        fs::remove(dbPath, ignored);
        fs::remove(journalPath, ignored);
    }
    ReferenceFiles(const ReferenceFiles&) = delete;
    ReferenceFiles& operator=(const ReferenceFiles&) = delete;

    fs::path dbPath;
    fs::path journalPath;
    int db = -1;
    int journal = -1;
};

// Two 4 KiB pwrite, each followed by its fdatasync, per post: the journal's
// then the database's, the least a post that survives a loss of power costs.
double durableFloorSeconds(const fs::path& dir, int posts)
{
    const ReferenceFiles files(dir, "durable-floor.bin");
    const int db = files.db;
    const int journal = files.journal;
    std::vector<char> page(4096, 'z');
    bool failed = false;
    const auto start = Clock::now();
    for (int i = 0; i < posts; ++i) {
        page[0] = char(i);
        failed |= ::pwrite(journal, page.data(), page.size(), 0) != off_t(page.size());
        failed |= ::fdatasync(journal) != 0;
        failed |= ::pwrite(db, page.data(), page.size(), off_t(i % 64) * 4096) != off_t(page.size());
        failed |= ::fdatasync(db) != 0;
    }
    const double s = seconds(start);
    if (failed)
        throw std::runtime_error("a system call of the durable floor failed");
    return s;
}

// Durable posts (the default) to a copy of the source, one insertRow each.
double durableSeconds(const fs::path& source, const fs::path& dir, int posts)
{
    const fs::path file = dir / "write-bench-durable.mdb";
    fs::copy_file(source, file, fs::copy_options::overwrite_existing);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    jet::OpenOptions options;
    options.durable = true;
    auto db = jet::Database::open(file.string(), options);
    const auto start = Clock::now();
    for (int i = 0; i < posts; ++i)
        db->insertRow("ZELK", {{1, std::string("Durable ") + std::to_string(i)},
                               {2, std::string("Italia")},
                               {3, "D" + std::to_string(i)},
                               {5, jet::DateTime{36000.0 + i / 100.0}},
                               {6, int64_t(1990 + i % 30)}});
    const double s = seconds(start);
    db.reset();
    fs::remove(file);
    return s;
}

// What the commit protocol of a post costs with no work between its steps,
// on a plain database-sized file and its journal, as strace and a count of
// the bytes written show a post of this benchmark: the writer lock taken,
// the open journal's status looked at (fstat: is it still linked), the
// database's size taken (lseek to its end),
// the journal (the original bytes of the altered parts) copied into its
// writable mapping, the altered stretches of the table definition, the
// row's data page and the two index leaves copied into the database's
// writable mapping, the journal's commit mark, the lock given back; and on
// every 15th post a new page appended with pwrite, as the file grows.
double protocolSeconds(const fs::path& dir, int posts)
{
    constexpr size_t kPage = 4096;
    constexpr off_t kPages = 512;
    constexpr size_t kJournal = 2000;
    constexpr size_t kCommitMark = 8;
    constexpr int kPostsPerNewPage = 15;
    struct PageWrite {
        off_t page;    // the first of the pages it goes to, in turn
        off_t begin;   // within the page
        size_t length;
    };
    const PageWrite writes[] = {{0, 16, 24}, {40, 160, 200}, {200, 190, 3900}, {300, 190, 3900}};
    const ReferenceFiles files(dir, "protocol.bin");
    const int db = files.db;
    const int journal = files.journal;
    const int lock = ::open(files.dbPath.c_str(), O_RDONLY);
    if (lock < 0)
        throw std::runtime_error("cannot open " + files.dbPath.string());
    std::vector<char> bytes(kPage, 'y');
    for (off_t p = 0; p < kPages; ++p)
        if (::pwrite(db, bytes.data(), kPage, p * off_t(kPage)) != off_t(kPage))
            throw std::runtime_error("pwrite failed");
    if (::pwrite(journal, bytes.data(), kPage, 0) != off_t(kPage))
        throw std::runtime_error("pwrite failed");
    void* dbMap = ::mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE, MAP_SHARED, db, 0);
    void* journalMap = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, journal, 0);
    if (dbMap == MAP_FAILED || journalMap == MAP_FAILED)
        throw std::runtime_error("mmap failed");
    auto* dbBytes = static_cast<char*>(dbMap);
    auto* journalBytes = static_cast<char*>(journalMap);
    bool failed = false;
    const auto start = Clock::now();
    for (int i = 0; i < posts; ++i) {
        bytes[0] = char(i);
        struct stat st {};
        failed |= ::flock(lock, LOCK_EX | LOCK_NB) != 0;
        failed |= ::fstat(journal, &st) != 0;
        failed |= ::lseek(db, 0, SEEK_END) < 0;
        std::memcpy(journalBytes, bytes.data(), kJournal);
        for (const PageWrite& w : writes) {
            const off_t at = (w.page + i % 64) * off_t(kPage) + w.begin;
            std::memcpy(dbBytes + at, bytes.data(), w.length);
        }
        if (i % kPostsPerNewPage == 0) {
            const off_t at = (kPages + i / kPostsPerNewPage) * off_t(kPage);
            failed |= ::pwrite(db, bytes.data(), kPage, at) != off_t(kPage);
        }
        std::memset(journalBytes, 0, kCommitMark);
        failed |= ::flock(lock, LOCK_UN) != 0;
    }
    const double s = seconds(start);
    ::munmap(dbMap, kPages * kPage);
    ::munmap(journalMap, kPage);
    ::close(lock);
    if (failed)
        throw std::runtime_error("a system call of the protocol reference failed");
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " SOURCE.mdb WORKDIR [ROWS]\n";
        return 2;
    }
    const fs::path source = argv[1];
    const fs::path work = argv[2];
    const int rows = argc > 3 ? std::stoi(argv[3]) : 100000;
    try {
        fs::create_directories(work);
        const fs::path file = work / "write-bench.mdb";
        fs::copy_file(source, file, fs::copy_options::overwrite_existing);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

        const double floorBefore = floorSeconds(work / "floor.bin", rows);
        const double protocol = protocolSeconds(work, rows);
        const long floorPeak = peakKilobytes();

        std::mt19937 random(42);
        auto db = jet::Database::open(file.string());
        const auto start = Clock::now();
        for (int i = 0; i < rows; ++i) {
            // Keys in random order, so the text index grows everywhere, not just at its end.
            std::string region = "Region ";
            region += std::to_string(random() % 1000000);
            region += " Łódź";
            std::string sign = "I";
            sign += std::to_string(i);
            db->insertRow("ZELK", {{1, region},
                                   {2, std::string("Italia")},
                                   {3, sign},
                                   {5, jet::DateTime{36000.0 + i / 100.0}},
                                   {6, int64_t(1990 + i % 30)}});
        }
        db->sync();
        const double ours = seconds(start);
        const long peak = peakKilobytes();
        // Resident now, split: the process's own memory, and pages of files it
        // maps (the database among them), which are the system's file cache.
        const long anonymous = statusKilobytes("RssAnon");
        const long fileBacked = statusKilobytes("RssFile");
        db.reset();
        const double floor = std::min(floorBefore, floorSeconds(work / "floor.bin", rows));
        // Durable posts and their floor, alternated twice, the better of each.
        const int durablePosts = std::min(rows, kDurablePosts);
        double durable = durableSeconds(source, work, durablePosts);
        double durableFloor = durableFloorSeconds(work, durablePosts);
        durable = std::min(durable, durableSeconds(source, work, durablePosts));
        durableFloor = std::min(durableFloor, durableFloorSeconds(work, durablePosts));

        std::printf("rows                     %d\n", rows);
        std::printf("jet insertRow            %.3f s  (%.1f us a post)\n", ours, ours * 1e6 / rows);
        std::printf("floor: 4 KiB pwrite      %.3f s  (%.1f us a post)\n", floor, floor * 1e6 / rows);
        std::printf("protocol: bare steps     %.3f s  (%.1f us a post, %.1f x the floor)\n", protocol,
                    protocol * 1e6 / rows, floor > 0 ? protocol / floor : 0.0);
        std::printf("ratio to the floor       %.1f x\n", floor > 0 ? ours / floor : 0.0);
        std::printf("ratio to the protocol    %.1f x\n", protocol > 0 ? ours / protocol : 0.0);
        std::printf("durable insertRow        %.3f s  (%.1f us a post, %d posts%s)\n", durable,
                    durable * 1e6 / durablePosts, durablePosts,
                    std::getenv("ZELK_UNSAFE_NO_SYNC") ? "; ZELK_UNSAFE_NO_SYNC is set: no syncs" : "");
        std::printf("floor: 2 x pwrite+sync   %.3f s  (%.1f us a post)\n", durableFloor,
                    durableFloor * 1e6 / durablePosts);
        std::printf("durable ratio            %.2f x  (goal at most 1.5 x)\n",
                    durableFloor > 0 ? durable / durableFloor : 0.0);
        std::printf("peak memory              %ld KiB (%ld KiB before the posts)\n", peak, floorPeak);
        std::printf("resident at the end      %ld KiB own, %ld KiB of mapped files\n", anonymous, fileBacked);
        std::printf("file                     %s (%.1f MiB)\n", file.c_str(),
                    double(fs::file_size(file)) / (1024 * 1024));
    } catch (const std::exception& e) {
        std::cerr << "bench_write_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
