// Write benchmark: appends ROWS rows, one atomic post each, to the ZELK table
// of a copy of a fixture (two indexes: the long primary key and the text
// column regione), and measures in the same run the floor of one 4 KiB
// pwrite per post to a plain file. Prints times, the ratio and peak memory.
//   bench_write_bench SOURCE.mdb WORKDIR [ROWS]
#include "jet/database.h"
#include "jet/errors.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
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

        const double floor = floorSeconds(work / "floor.bin", rows);
        const long floorPeak = peakKilobytes();

        std::mt19937 random(42);
        auto db = jet::Database::open(file.string());
        const auto start = Clock::now();
        for (int i = 0; i < rows; ++i) {
            // Keys in random order, so the text index grows everywhere, not just at its end.
            const std::string region = "Region " + std::to_string(random() % 1000000) + " Łódź";
            db->insertRow("ZELK", {{1, region},
                                   {2, std::string("Italia")},
                                   {3, "I" + std::to_string(i)},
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

        std::printf("rows                     %d\n", rows);
        std::printf("jet insertRow            %.3f s  (%.1f us a post)\n", ours, ours * 1e6 / rows);
        std::printf("floor: 4 KiB pwrite      %.3f s  (%.1f us a post)\n", floor, floor * 1e6 / rows);
        std::printf("ratio to the floor       %.1f x\n", floor > 0 ? ours / floor : 0.0);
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
