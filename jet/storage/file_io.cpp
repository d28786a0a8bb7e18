// File handle, writer lock and fault-injection point (see file_io.h).
#include "jet/storage/file_io.h"

#include "jet/errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace jet {

namespace {

std::string osError(const std::string& what, const std::string& path)
{
    return what + " '" + path + "': " + std::strerror(errno);
}

// Forks counted in the child, for processToken().
std::atomic<uint64_t> g_forks{0};

struct FaultState {
    bool initialised = false;
    uint64_t stopAt = 0;
    bool torn = false;
    bool skipSyncs = false; // ZELK_UNSAFE_NO_SYNC=1
    uint64_t writes = 0;
    std::vector<IoEvent>* log = nullptr; // setIoEventLog()
};

FaultState& faultState()
{
    static FaultState state;
    if (!state.initialised) {
        state.initialised = true;
        if (const char* k = std::getenv("ZELK_FAULT_WRITE_AT"))
            state.stopAt = std::strtoull(k, nullptr, 10);
        if (const char* t = std::getenv("ZELK_FAULT_TORN"))
            state.torn = std::strcmp(t, "1") == 0;
        if (const char* n = std::getenv("ZELK_UNSAFE_NO_SYNC"))
            state.skipSyncs = std::strcmp(n, "1") == 0;
    }
    return state;
}

void writeFully(int fd, uint64_t offset, const uint8_t* data, size_t n, const std::string& path)
{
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

void logEvent(IoEvent::Kind kind, const std::string& path)
{
    if (std::vector<IoEvent>* log = faultState().log)
        log->push_back({kind, path});
}

// Counts one write to the file at path; true when it is the one the fault
// point stops at.
bool countWrite(const std::string& path)
{
    FaultState& fault = faultState();
    ++fault.writes;
    if (fault.log)
        fault.log->push_back({IoEvent::Kind::Write, path});
    return fault.stopAt != 0 && fault.writes == fault.stopAt;
}

// Stops the process at the fault point, first doing half of an n-byte write
// through `writeHalf` when the fault is a torn write.
template <typename WriteHalf>
[[noreturn]] void stopAtFault(WriteHalf writeHalf, size_t n)
{
    if (faultState().torn && n > 1)
        writeHalf(n / 2);
    ::_exit(kFaultExitCode);
}

// File systems on which bytes already placed in a file are overwritten where
// they lie: a write to them never needs new space. Copy-on-write file
// systems (btrfs, zfs, xfs with shared extents after a reflink copy) and
// network or user-space file systems are left out on purpose. On these two,
// also, removing a file's last name drops its link count to zero at once,
// as every open descriptor of it sees.
constexpr long kExt2To4Magic = 0xEF53;
constexpr long kTmpfsMagic = 0x01021994;

bool isLocalFileSystem(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    return static_cast<long>(fs.f_type) == kExt2To4Magic || static_cast<long>(fs.f_type) == kTmpfsMagic;
}

} // namespace

uint64_t processToken()
{
    static const bool counted = ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); }) == 0;
    return counted ? g_forks.load() : static_cast<uint64_t>(::getpid());
}

void setFaultPoint(uint64_t k, bool torn)
{
    FaultState& state = faultState();
    state.stopAt = k;
    state.torn = torn;
    state.writes = 0;
}

uint64_t countedWrites() { return faultState().writes; }

bool syncsSkipped() { return faultState().skipSyncs; }

void setSyncsSkipped(bool skipped) { faultState().skipSyncs = skipped; }

void setIoEventLog(std::vector<IoEvent>* log) { faultState().log = log; }

FileHandle::FileHandle(const std::string& path, Access access)
{
    open(path, access, false);
}

FileHandle FileHandle::openIfPresent(const std::string& path, Access access)
{
    FileHandle handle;
    handle.open(path, access, true);
    return handle;
}

void FileHandle::open(const std::string& path, Access access, bool absentIsClosed)
{
    m_path = path;
    int flags = O_CLOEXEC;
    switch (access) {
    case Access::ReadOnly: flags |= O_RDONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
    case Access::CreateReadWrite: flags |= O_RDWR | O_CREAT; break;
    }
    m_fd = ::open(path.c_str(), flags, 0644);
    if (m_fd < 0) {
        if (absentIsClosed && errno == ENOENT)
            return;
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
    : m_path(std::move(other.m_path)), m_fd(other.m_fd), m_writable(other.m_writable),
      m_localFileSystem(other.m_localFileSystem)
{
    other.m_fd = -1;
    other.m_localFileSystem.reset();
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        m_fd = other.m_fd;
        m_writable = other.m_writable;
        m_localFileSystem = other.m_localFileSystem;
        other.m_fd = -1;
        other.m_localFileSystem.reset();
    }
    return *this;
}

void FileHandle::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_localFileSystem.reset();
}

uint64_t FileHandle::size() const
{
    // The end's offset is the size, and taking it costs the system less than
    // an fstat (no status copied out). Reads and writes of a FileHandle are
    // positioned, so moving the descriptor's offset changes nothing for them.
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0)
        throw IoError(osError("cannot read the size of", m_path));
    return static_cast<uint64_t>(end);
}

FileIdentity FileHandle::identity() const { return status().identity; }

FileStatus FileHandle::status() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw IoError(osError("cannot stat", m_path));
    return {{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
            static_cast<uint64_t>(st.st_size),
            static_cast<uint64_t>(st.st_nlink)};
}

bool FileHandle::linkCountShowsRemoval() const { return onLocalFileSystem(); }

bool FileHandle::onLocalFileSystem() const
{
    if (!isOpen())
        return false;
    if (!m_localFileSystem)
        m_localFileSystem = isLocalFileSystem(m_fd);
    return *m_localFileSystem;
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
    if (countWrite(m_path))
        stopAtFault([&](size_t half) { writeFully(m_fd, offset, data, half, m_path); }, n);
    writeFully(m_fd, offset, data, n, m_path);
}

void FileHandle::sync()
{
    if (syncsSkipped())
        return;
    logEvent(IoEvent::Kind::Sync, m_path);
    // The data and what is needed to read it back (the size), not the times.
    if (::fdatasync(m_fd) != 0)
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
    if (dir.empty())
        dir = ".";
    if (syncsSkipped())
        return;
    logEvent(IoEvent::Kind::DirectorySync, dir.string());
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw IoError(osError("cannot open the directory", dir.string()));
    int rc = ::fsync(fd);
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

bool identityOf(const std::string& path, FileIdentity& identity)
{
    uint64_t size = 0;
    return identityOf(path, identity, size);
}

bool identityOf(const std::string& path, FileIdentity& identity, uint64_t& size)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool sameFile(const FileHandle& handle, const std::string& path)
{
    struct stat byHandle {}, byPath {};
    if (!handle.isOpen() || ::fstat(handle.descriptor(), &byHandle) != 0 || ::stat(path.c_str(), &byPath) != 0)
        return false;
    return byHandle.st_dev == byPath.st_dev && byHandle.st_ino == byPath.st_ino;
}

void removeFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw IoError(osError("cannot remove", path));
}

WriteLock::WriteLock(const std::string& databasePath, std::chrono::milliseconds wait)
    : m_owner(processToken()), m_path(databasePath)
{
    m_fd = ::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw IoError(osError("cannot open for locking", databasePath));
    try {
        acquire(wait);
    } catch (...) {
        release();
        throw;
    }
}

WriteLock WriteLock::unlockedOn(const std::string& databasePath)
{
    WriteLock lock;
    lock.m_path = databasePath;
    lock.m_owner = processToken();
    lock.m_fd = ::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (lock.m_fd < 0)
        throw IoError(osError("cannot open for locking", databasePath));
    return lock;
}

void WriteLock::acquire(std::chrono::milliseconds wait)
{
    if (m_fd < 0)
        throw UsageError("the writer lock of '" + m_path + "' has no descriptor");
    if (m_locked)
        return;
    // A lock belongs to the open file, which a forked process shares with its
    // parent: the lock of a child that dies holding it would outlive the
    // child in the parent's descriptor. A child locks through its own.
    if (m_owner != processToken()) {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw IoError(osError("cannot open for locking", m_path));
        ::close(m_fd);
        m_fd = fd;
        m_owner = processToken();
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw IoError(osError("cannot lock", m_path));
        if (std::chrono::steady_clock::now() >= deadline)
            throw InUseError("database is in use by another process: '" + m_path + "'");
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    m_locked = true;
}

WriteLock::~WriteLock() { release(); }

WriteLock::WriteLock(WriteLock&& other) noexcept
    : m_fd(other.m_fd), m_locked(other.m_locked), m_owner(other.m_owner), m_path(std::move(other.m_path))
{
    other.m_fd = -1;
    other.m_locked = false;
}

WriteLock& WriteLock::operator=(WriteLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        m_locked = other.m_locked;
        m_owner = other.m_owner;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
        other.m_locked = false;
    }
    return *this;
}

void WriteLock::unlock()
{
    if (m_fd >= 0 && m_locked)
        ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

void WriteLock::release()
{
    unlock();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

FileView::~FileView() { reset(); }

FileView::FileView(FileView&& other) noexcept
    : m_path(std::move(other.m_path)), m_data(other.m_data), m_length(other.m_length), m_writable(other.m_writable)
{
    other.m_data = nullptr;
    other.m_length = 0;
}

FileView& FileView::operator=(FileView&& other) noexcept
{
    if (this != &other) {
        reset();
        m_path = std::move(other.m_path);
        m_data = other.m_data;
        m_length = other.m_length;
        m_writable = other.m_writable;
        other.m_data = nullptr;
        other.m_length = 0;
    }
    return *this;
}

FileView::FileView(Access access) : m_writable(access == Access::ReadWrite) {}

namespace {

// Whether a write through a writable mapping of the file's first `size`
// bytes can never fail for want of space (it would stop the process with
// SIGBUS, where a write call reports ENOSPC): a file system that overwrites
// in place, and no hole below `size` (a hole takes new space when written).
bool overwritesInPlace(const FileHandle& file, uint64_t size)
{
    if (!file.onLocalFileSystem())
        return false;
    // Reads and writes of a FileHandle are positioned, so moving the
    // descriptor's offset here changes nothing for them.
    const off_t firstHole = ::lseek(file.descriptor(), 0, SEEK_HOLE);
    return firstHole >= 0 && static_cast<uint64_t>(firstHole) >= size;
}

} // namespace

bool FileView::cover(const FileHandle& file, uint64_t size)
{
    if (m_data && size <= m_length)
        return true;
    reset();
    if (size == 0)
        return false;
    // Room to grow, so that appending pages seldom needs a new mapping; the
    // part past the file's end is address space only, never touched.
    constexpr uint64_t kLeastLength = uint64_t(16) << 20;
    const uint64_t length = std::max(kLeastLength, size + size / 2);
    if (length > uint64_t(SIZE_MAX))
        return false;
    if (m_writable && (!file.writable() || !overwritesInPlace(file, size)))
        return false;
    const int protection = m_writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* at = ::mmap(nullptr, static_cast<size_t>(length), protection, MAP_SHARED, file.descriptor(), 0);
    if (at == MAP_FAILED)
        return false;
    m_data = static_cast<uint8_t*>(at);
    m_length = length;
    m_path = file.path();
    return true;
}

void FileView::writeAt(uint64_t offset, const void* buffer, size_t n)
{
    if (!m_writable || !m_data || offset > m_length || n > m_length - offset)
        throw UsageError("a write through a file mapping that does not reach bytes " + std::to_string(offset) +
                         " to " + std::to_string(offset + n));
    const auto* data = static_cast<const uint8_t*>(buffer);
    if (countWrite(m_path))
        stopAtFault([&](size_t half) { std::memcpy(m_data + offset, data, half); }, n);
    std::memcpy(m_data + offset, data, n);
}

void FileView::reset()
{
    if (m_data)
        ::munmap(m_data, static_cast<size_t>(m_length));
    m_data = nullptr;
    m_length = 0;
}

} // namespace jet
