// Plain file access for the engine's write path: a file handle with
// positioned reads and writes, sync, truncate and size; the advisory lock
// that serialises writers in different processes; and the fault-injection
// point the crash tests use.
//
// Invariants:
//  - Every failure of the operating system is an IoError naming the file and
//    the operation (a read-only file refused for writing is a ReadOnlyError).
//  - A short read is reported to the caller (readAt returns the byte count);
//    a short write is retried until complete or failed.
//  - WriteLock is an flock() on its own descriptor of the database file, so
//    closing other descriptors of the same file never drops it; the kernel
//    releases it when the process dies.
//  - Fault injection: when the environment variable ZELK_FAULT_WRITE_AT holds
//    k > 0, the process stops with _exit(kFaultExitCode) instead of
//    performing its k-th counted write (journal and database writes both
//    count). With ZELK_FAULT_TORN=1 the k-th write is first done halfway,
//    as a torn write. Tests can also set the point with setFaultPoint().
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace jet {

inline constexpr int kFaultExitCode = 86;

class FileHandle {
public:
    enum class Access { ReadOnly, ReadWrite, CreateReadWrite };

    FileHandle() = default;
    //! Opens the file; CreateReadWrite creates it (empty) when absent.
    FileHandle(const std::string& path, Access access);
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool writable() const { return m_writable; }
    const std::string& path() const { return m_path; }
    int descriptor() const { return m_fd; }

    uint64_t size() const;
    //! Reads up to n bytes at offset; returns how many were read (fewer only at the end).
    size_t readAt(uint64_t offset, void* buffer, size_t n) const;
    //! Writes all n bytes at offset (a counted write for fault injection).
    void writeAt(uint64_t offset, const void* buffer, size_t n);
    void sync();
    void truncate(uint64_t size);
    void close();

private:
    std::string m_path;
    int m_fd = -1;
    bool m_writable = false;
};

//! Syncs the directory that holds path, so a created or removed file survives a crash.
void syncDirectoryOf(const std::string& path);
bool fileExists(const std::string& path);
//! True when the open handle and the path name the same file (the path was
//! not removed or replaced since the handle was opened).
bool sameFile(const FileHandle& handle, const std::string& path);
//! Removes a file; a file already gone is no error.
void removeFile(const std::string& path);

// Exclusive advisory lock of one database file for writing, held while the
// object lives (or until release()).
class WriteLock {
public:
    static constexpr std::chrono::milliseconds kDefaultWait{5000};

    WriteLock() = default;
    //! Waits up to `wait` for the lock; InUseError "database is in use by
    //! another process" when it stays taken.
    WriteLock(const std::string& databasePath, std::chrono::milliseconds wait = kDefaultWait);
    ~WriteLock();
    WriteLock(WriteLock&& other) noexcept;
    WriteLock& operator=(WriteLock&& other) noexcept;
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool held() const { return m_fd >= 0; }
    void release();

private:
    int m_fd = -1;
};

// Test hook: stop at the k-th counted write from now on (0 switches it off).
void setFaultPoint(uint64_t k, bool torn = false);
//! Counted writes since the process started (or since the last setFaultPoint).
uint64_t countedWrites();

} // namespace jet
