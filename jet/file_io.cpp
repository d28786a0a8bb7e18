// File handle, writer lock and fault-injection point (see file_io.h).
#include "jet/file_io.h"

#include "jet/errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jet {

namespace {

// Wraps POSIX file calls in move-only owners of a descriptor; opens, reads and writes that fail
// for good become exceptions naming the operation and the path. The error text comes from errno,
// so it has to be built before another system call can change that value. Each FileHandle::writeAt
// on a writable handle passes through one process-wide fault state, which counts the write and may
// end the process before the full write is done. The writer lock uses no FileHandle: it opens the
// database path itself and polls until its deadline.
std::string osError(const std::string& what, const std::string& path)
{
    return what + " '" + path + "': " + std::strerror(errno);
}

struct FaultState {
    bool initialised = false;
    uint64_t stopAt = 0;
    bool torn = false;
    uint64_t writes = 0;
};

FaultState& faultState()
{
    // The environment is read once, at the first call, so changing the variables later has no
    // effect. Without ZELK_FAULT_WRITE_AT, stopAt stays 0 and no write stops the process.
    static FaultState state;
    if (!state.initialised) {
        state.initialised = true;
        if (const char* k = std::getenv("ZELK_FAULT_WRITE_AT"))
            state.stopAt = std::strtoull(k, nullptr, 10);
        if (const char* t = std::getenv("ZELK_FAULT_TORN"))
            state.torn = std::strcmp(t, "1") == 0;
    }
    return state;
}

void writeFully(int fd, uint64_t offset, const uint8_t* data, size_t n, const std::string& path)
{
    // pwrite may take fewer bytes than asked, so pointer, offset and remaining count move
    // together: if 1000 of 4096 bytes at offset 8192 are done, the next call writes 3096 at 9192.
    while (n > 0) {
        ssize_t done = ::pwrite(fd, data, n, static_cast<off_t>(offset));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            throw IoError(osError("cannot write", path));
        }
        data += done;
        offset += static_cast<uint64_t>(done);
        n -= static_cast<size_t>(done);
    }
}

} // namespace

void setFaultPoint(uint64_t k, bool torn)
{
    // Fetching the state loads the environment first, so the values set here override it and are
    // not overwritten by the first write.
    FaultState& state = faultState();
    state.stopAt = k;
    state.torn = torn;
    state.writes = 0;
}

uint64_t countedWrites() { return faultState().writes; }

FileHandle::FileHandle(const std::string& path, Access access)
    : m_path(path)
{
    int flags = O_CLOEXEC;
    switch (access) {
    case Access::ReadOnly: flags |= O_RDONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
    case Access::CreateReadWrite: flags |= O_RDWR | O_CREAT; break;
    }
    // The mode counts only when O_CREAT makes a new file, and the umask narrows it. Existing
    // content stays, as O_TRUNC is not passed.
    m_fd = ::open(path.c_str(), flags, 0644);
    if (m_fd < 0) {
        if (errno == EACCES || errno == EROFS) {
            if (access != Access::ReadOnly)
                throw ReadOnlyError(osError("cannot open for writing", path));
        }
        throw IoError(osError("cannot open", path));
    }
    m_writable = access != Access::ReadOnly;
}

FileHandle::~FileHandle() { close(); }

FileHandle::FileHandle(FileHandle&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(other.m_fd), m_writable(other.m_writable)
{
    // The source must give up the descriptor, or its destructor would close the one now owned
    // here.
    other.m_fd = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        m_fd = other.m_fd;
        m_writable = other.m_writable;
        other.m_fd = -1;
    }
    return *this;
}

void FileHandle::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // With -1 stored, a second close(), such as the destructor's, does nothing.
    m_fd = -1;
}

uint64_t FileHandle::size() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw IoError(osError("cannot read the size of", m_path));
    return static_cast<uint64_t>(st.st_size);
}

size_t FileHandle::readAt(uint64_t offset, void* buffer, size_t n) const
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (total < n) {
        ssize_t got = ::pread(m_fd, out + total, n - total, static_cast<off_t>(offset + total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw IoError(osError("cannot read", m_path));
        }
        // Zero means end of file: asking for 100 bytes at offset 4050 of a 4096-byte file returns
        // 46.
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    return total;
}

void FileHandle::writeAt(uint64_t offset, const void* buffer, size_t n)
{
    if (!m_writable)
        throw ReadOnlyError("cannot write '" + m_path + "': opened read-only");
    const auto* data = static_cast<const uint8_t*>(buffer);
    FaultState& fault = faultState();
    // Counted before the comparison, so stopAt 1 stops at the very first write.
    ++fault.writes;
    if (fault.stopAt != 0 && fault.writes == fault.stopAt) {
        // A torn write of 4096 bytes leaves the first 2048 in the file; a single byte cannot be
        // halved, so nothing is written. _exit then skips destructors and exit handlers, much as a
        // crash would.
        if (fault.torn && n > 1)
            writeFully(m_fd, offset, data, n / 2, m_path);
        ::_exit(kFaultExitCode);
    }
    writeFully(m_fd, offset, data, n, m_path);
}

void FileHandle::sync()
{
    if (::fsync(m_fd) != 0)
        throw IoError(osError("cannot sync", m_path));
}

void FileHandle::truncate(uint64_t size)
{
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        throw IoError(osError("cannot truncate", m_path));
}

void syncDirectoryOf(const std::string& path)
{
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // A bare file name has no parent part, so its directory is the current one.
    if (dir.empty())
        dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw IoError(osError("cannot open the directory", dir.string()));
    int rc = ::fsync(fd);
    // close() may change errno, so the fsync result is kept aside and put back before the message
    // is built.
    int savedErrno = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; that loses nothing we could keep.
    if (rc != 0 && savedErrno != EINVAL && savedErrno != EROFS) {
        errno = savedErrno;
        throw IoError(osError("cannot sync the directory", dir.string()));
    }
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool sameFile(const FileHandle& handle, const std::string& path)
{
    struct stat byHandle {}, byPath {};
    if (!handle.isOpen() || ::fstat(handle.descriptor(), &byHandle) != 0 || ::stat(path.c_str(), &byPath) != 0)
        return false;
    // An inode number is unique only within its device, so both must match.
    return byHandle.st_dev == byPath.st_dev && byHandle.st_ino == byPath.st_ino;
}

void removeFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw IoError(osError("cannot remove", path));
}

WriteLock::WriteLock(const std::string& databasePath, std::chrono::milliseconds wait)
{
    int fd = ::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw IoError(osError("cannot open for locking", databasePath));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // LOCK_NB makes flock return at once, which leaves the waiting to this loop and its
        // deadline. The lock is tried before the clock is checked, so a wait of 0 still gets one
        // attempt.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // Built before close(), which could replace the errno it reports.
            std::string message = osError("cannot lock", databasePath);
            ::close(fd);
            throw IoError(message);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            throw InUseError("database is in use by another process: '" + databasePath + "'");
        }
        std::this_thread::sleep_for(pause);
        // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms, so a short wait ends quickly and a
        // long one polls rarely.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    // Stored only once the lock is held. A constructor that throws runs no destructor, which is
    // why the failure paths above close fd themselves.
    m_fd = fd;
}

WriteLock::~WriteLock() { release(); }

WriteLock::WriteLock(WriteLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

WriteLock& WriteLock::operator=(WriteLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void WriteLock::release()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    m_fd = -1;
}

} // namespace jet
