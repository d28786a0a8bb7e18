// Helpers of the reader tests: corpus paths, temporary copies of corpus
// files (optionally changed), and reading a whole database.
#pragma once

#include "support/files.h"
#include "support/shared_paths.h"

#include "jet/database.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace readertest {

inline std::filesystem::path jet4(const std::string& name) { return zelktest::corpusDir() / "jet4" / name; }

using zelktest::fileBytes;

// A file in a fresh temporary directory, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& name = "test.mdb")
    {
        m_dir = std::filesystem::temp_directory_path()
            / ("zelk-reader-" + std::to_string(::getpid()) + "-" + std::to_string(s_counter++));
        std::filesystem::create_directories(m_dir);
        m_path = m_dir / name;
        std::ofstream out(m_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path() const { return m_path.string(); }

private:
    static inline int s_counter = 0;
    std::filesystem::path m_dir;
    std::filesystem::path m_path;
};

inline jet::OpenOptions readOnly(const std::string& password = {})
{
    jet::OpenOptions o;
    o.readOnly = true;
    o.password = password;
    return o;
}

// Opens the file and reads every definition and row of every user table.
// Returns the number of rows read.
inline size_t readEverything(const std::string& path, const jet::OpenOptions& options = readOnly())
{
    auto db = jet::Database::open(path, options);
    size_t rows = 0;
    for (const auto& name : db->tableNames()) {
        (void)db->table(name);
        db->scan(name, [&](jet::RowId, const jet::Row&) {
            ++rows;
            return true;
        });
    }
    return rows;
}

} // namespace readertest
