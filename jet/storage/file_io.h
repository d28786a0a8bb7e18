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
//    releases it when the process dies. The descriptor is kept from one lock
//    to the next (unlock(), acquire()), except across a fork: a child locks
//    through a descriptor of its own, so its death frees what it held.
//  - Fault injection: when the environment variable ZELK_FAULT_WRITE_AT holds
//    k > 0, the process stops with _exit(kFaultExitCode) instead of
//    performing its k-th counted write (journal and database writes both
//    count, also a copy into a writable FileView). With ZELK_FAULT_TORN=1
//    the k-th write is first done halfway, as a torn write. Tests can also
//    set the point with setFaultPoint().
//  - FileHandle::sync() is an fdatasync, syncDirectoryOf() an fsync of the
//    directory. With ZELK_UNSAFE_NO_SYNC=1 in the environment (read once)
//    both do nothing: for tests and benchmarks only, since a loss of power
//    may then lose or tear a committed change. setSyncsSkipped() sets the
//    same switch for tests; setIoEventLog() lets a test see each counted
//    write and each sync, in order, with the file it went to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {

//! Tells this process from the one it was forked from, without a system call
//! each time: forks are counted in the child (a forked child's token differs
//! from its parent's, and its copy of a lock or handle keeps the parent's).
//! Where the fork handler cannot be installed, the process id does it.
uint64_t processToken();

inline constexpr int kFaultExitCode = 86;

//! Which file a handle or path names (device and inode).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

//! What fstat tells of an open file.
struct FileStatus {
    FileIdentity identity;
    uint64_t size = 0;
    uint64_t links = 0; // directory entries that name the file; 0 once it is removed
};

class FileHandle {
public:
    enum class Access { ReadOnly, ReadWrite, CreateReadWrite };

    FileHandle() = default;
    //! Opens the file; CreateReadWrite creates it (empty) when absent.
    FileHandle(const std::string& path, Access access);
    //! Opens the file, or gives a closed handle when there is none at the
    //! path (another process may remove it between a look and the open).
    static FileHandle openIfPresent(const std::string& path, Access access);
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
    //! The file the handle names; IoError when the system cannot tell.
    FileIdentity identity() const;
    //! Identity, size and link count in one fstat; IoError when it fails.
    FileStatus status() const;
    //! True when the file lies on a local file system (ext2/3/4, tmpfs) on
    //! which removing its last name drops status().links to 0 at once. Not so
    //! on NFS, say: there a removed file still open is renamed instead and
    //! keeps its count.
    bool linkCountShowsRemoval() const;
    //! True when the file lies on ext2/3/4 or tmpfs, asked of the system once
    //! per open file (the file system behind a descriptor never changes).
    bool onLocalFileSystem() const;
    //! Reads up to n bytes at offset; returns how many were read (fewer only at the end).
    size_t readAt(uint64_t offset, void* buffer, size_t n) const;
    //! Writes all n bytes at offset (a counted write for fault injection).
    void writeAt(uint64_t offset, const void* buffer, size_t n);
    void sync();
    void truncate(uint64_t size);
    void close();

private:
    void open(const std::string& path, Access access, bool absentIsClosed);

    std::string m_path;
    int m_fd = -1;
    bool m_writable = false;
    mutable std::optional<bool> m_localFileSystem; // onLocalFileSystem(), once asked
};

// A shared mapping of an open file: the bytes the file holds now, without a
// read call. Writes to the file through any descriptor, also other
// processes', show through it at once (one page cache), and what is written
// through a writable mapping is in the file at once for every reader (it
// reaches the disk with the file's other writes, or at sync()).
// Touching the mapping past the file's end is a fault of the process, so
// callers read and write only below a size they took (size()) while no
// writer that keeps to the writer lock can shrink the file (they hold that
// lock). A process that ignores the lock and cuts the file short makes such
// an access fault all the same (SIGBUS): then the process stops, and its
// change, journalled first, is rolled back at the next open. A write the
// file system cannot place (an overwrite that needs new space on a full
// disk) would fault the same way where a write call fails with a clear
// error, so a writable mapping is made only on file systems that overwrite
// in place (ext2/3/4, tmpfs) and of a file with no hole below the size it
// covers; everywhere else cover() refuses one and the caller writes with
// calls.
class FileView {
public:
    enum class Access { ReadOnly, ReadWrite };

    explicit FileView(Access access = Access::ReadOnly);
    ~FileView();
    FileView(FileView&& other) noexcept;
    FileView& operator=(FileView&& other) noexcept;
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    //! Makes the file's first `size` bytes reachable through data(), mapping
    //! again (with room to grow) when the mapping is shorter. Returns false,
    //! leaving no mapping, when the system refuses one (or a writable one of
    //! a handle opened read-only, or of bytes a write might need new space
    //! for, as above): the caller reads or writes with calls.
    bool cover(const FileHandle& file, uint64_t size);
    //! The file's bytes from offset 0, or null without a mapping.
    const uint8_t* data() const { return m_data; }
    //! Copies n bytes into the file at offset through a writable mapping, a
    //! counted write for fault injection as FileHandle::writeAt is. The bytes
    //! must lie below the size given to cover() and the file's end.
    void writeAt(uint64_t offset, const void* buffer, size_t n);
    void reset();

private:
    std::string m_path; // the mapped file's, for the test log of writes
    uint8_t* m_data = nullptr;
    uint64_t m_length = 0;
    bool m_writable = false;
};

//! Syncs the directory that holds path, so a created or removed file survives a crash.
void syncDirectoryOf(const std::string& path);
bool fileExists(const std::string& path);
//! The file at path, or false when there is none (or it cannot be seen).
bool identityOf(const std::string& path, FileIdentity& identity);
//! The same, with the file's size.
bool identityOf(const std::string& path, FileIdentity& identity, uint64_t& size);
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
    //! The descriptor only, the lock not taken: acquire() takes it.
    static WriteLock unlockedOn(const std::string& databasePath);
    ~WriteLock();
    WriteLock(WriteLock&& other) noexcept;
    WriteLock& operator=(WriteLock&& other) noexcept;
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool held() const { return m_fd >= 0 && m_locked; }
    //! Gives the lock up and closes its descriptor.
    void release();
    //! Gives the lock up but keeps the descriptor, so that acquire() can take
    //! it again without opening the file.
    void unlock();
    //! Takes the lock again after unlock() (as the constructor waits).
    void acquire(std::chrono::milliseconds wait = kDefaultWait);

private:
    int m_fd = -1;
    bool m_locked = false;
    uint64_t m_owner = 0; // the process that opened m_fd (file_io.cpp: processToken())
    std::string m_path;
};

// Test hook: stop at the k-th counted write from now on (0 switches it off).
void setFaultPoint(uint64_t k, bool torn = false);
//! Counted writes since the process started (or since the last setFaultPoint).
uint64_t countedWrites();

//! True when ZELK_UNSAFE_NO_SYNC=1 (or setSyncsSkipped(true)): no sync is made.
bool syncsSkipped();
// Test hook: overrides ZELK_UNSAFE_NO_SYNC.
void setSyncsSkipped(bool skipped);

//! One counted write, or one sync, as a test sees them (setIoEventLog).
struct IoEvent {
    enum class Kind { Write, Sync, DirectorySync };
    Kind kind;
    std::string path; // the file written or synced; of a directory sync, the directory
    bool operator==(const IoEvent&) const = default;
};
// Test hook: appends every counted write and every sync made (skipped ones
// not) to *log from now on; null switches it off.
void setIoEventLog(std::vector<IoEvent>* log);

} // namespace jet
