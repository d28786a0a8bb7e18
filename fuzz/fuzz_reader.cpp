// libFuzzer target on the file reader: the input bytes are a database file.
// Opens them, reads the catalog, every table definition and every row of
// every table (system tables too). Any jet::Error is a fine outcome; a crash,
// a sanitizer report, a hang or unbounded memory is a bug.
//
// The bytes go to an in-memory file (memfd), opened through /proc/self/fd.
#include "jet/database.h"
#include "jet/db/database_impl.h"
#include "jet/errors.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int memoryFile()
{
    static const int fd = ::memfd_create("fuzz_reader.mdb", MFD_CLOEXEC);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memoryFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        jet::OpenOptions options;
        options.readOnly = true;
        options.cachePages = 8;
        auto db = jet::Database::open(path, options);
        for (const auto& entry : jet::implOf(*db).catalog.entries) {
            if (!entry.isTable())
                continue;
            try {
                db->scan(entry.name, [&](jet::RowId id, const jet::Row& row) {
                    if (db->readRow(entry.name, id).size() != row.size())
                        __builtin_trap();
                    return true;
                });
            } catch (const jet::Error&) {
            }
        }
    } catch (const jet::Error&) {
    }
    return 0;
}
