// Pager: file open, page reads with pread, and the LRU page cache.
#include "jet/storage/pager.h"

#include "jet/errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jet {

namespace {

// Opens one database file, refuses anything but a regular file, and serves its pages from memory
// or with positioned reads. read() looks in the cache first; on a miss it checks the number
// against pageCount(), fetches the bytes with readBytes() and stores them through cachePut(). The
// cache is a map from page number to image plus a list in order of use; a map entry holds its
// place in the list, so the two must change together. The file size is a remembered value that
// bounds reads until it is taken again.
std::string systemMessage(int err) { return std::strerror(err); }

// What a file that is no regular file is, for the message refusing it.
std::string notAFileMessage(const std::string& path, mode_t mode)
{
    if (S_ISDIR(mode))
        return path + ": is a directory, not a database file";
    if (S_ISFIFO(mode))
        return path + ": is a FIFO (named pipe), not a database file";
    if (S_ISSOCK(mode))
        return path + ": is a socket, not a database file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return path + ": is a device, not a database file";
    return path + ": not a regular file";
}

// The constructor passes only EACCES, EROFS or EPERM, so whatever is not EROFS is reported as a
// matter of permissions.
std::string readOnlyReasonOf(int err)
{
    if (err == EROFS)
        return "it lies on a read-only file system";
    return "the file's permissions do not allow writing (" + systemMessage(err) + ")";
}

} // namespace

Pager::Pager(std::string path, bool readOnly, size_t cachePages, uint32_t pageSize)
    : m_path(std::move(path)), m_readOnly(readOnly), m_pageSize(pageSize),
      m_cacheLimit(cachePages < 1 ? 1 : cachePages)
{
    if (!readOnly) {
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        // The descriptor stays -1 here, which sends control on to the read-only open below.
        if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            m_readOnly = true;
            m_fellBack = true;
            m_readOnlyReason = readOnlyReasonOf(errno);
        } else if (m_fd < 0 && errno == EISDIR) {
            // A directory fails with EISDIR only when opened for writing; opened read-only it
            // succeeds and is refused by the S_ISREG test instead.
            throw IoError(notAFileMessage(m_path, S_IFDIR));
        } else if (m_fd < 0) {
            throw IoError(m_path + ": cannot open: " + systemMessage(errno));
        }
    } else {
        m_readOnlyReason = "it was opened read-only";
    }
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0)
            throw IoError(m_path + ": cannot open: " + systemMessage(errno));
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        // close() may overwrite errno, so it is saved first. The descriptor is closed by hand
        // because the destructor does not run when a constructor throws.
        const int err = errno;
        ::close(m_fd);
        throw IoError(m_path + ": cannot stat: " + systemMessage(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(m_fd);
        throw IoError(notAFileMessage(m_path, st.st_mode));
    }
    // Opened non-blocking so a FIFO or device cannot hang the open; a regular
    // file reads the same either way, but the flag is cleared all the same.
    const int fl = ::fcntl(m_fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(m_fd, F_SETFL, fl & ~O_NONBLOCK);
    m_fileSize = static_cast<uint64_t>(st.st_size);
}

Pager::~Pager()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Pager::setPageSize(uint32_t size)
{
    // Cached images were cut at the old page size, so the same number would now mean other bytes.
    m_pageSize = size;
    dropAllCached();
}

void Pager::refreshFileSize()
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw IoError(m_path + ": cannot stat: " + systemMessage(errno));
    m_fileSize = static_cast<uint64_t>(st.st_size);
}

uint32_t Pager::pageCount() const
{
    // A partial page at the end is not counted: 10000 bytes at a page size of 4096 give 2 pages.
    const uint64_t n = m_fileSize / m_pageSize;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

std::vector<uint8_t> Pager::readBytes(uint64_t offset, size_t length) const
{
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped; a signal
    // before any data just repeats the call. A length of 0 returns an empty vector without
    // reading.
    std::vector<uint8_t> out(length);
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(m_fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw IoError(m_path + ": read failed at offset " + std::to_string(offset + done) + ": "
                          + systemMessage(errno));
        }
        // Zero bytes means end of file; without this throw the loop would never finish.
        if (got == 0)
            throw IoError(m_path + ": file ends at offset " + std::to_string(offset + done) + ", "
                          + std::to_string(length - done) + " bytes short");
        done += static_cast<size_t>(got);
    }
    return out;
}

PageRef Pager::read(uint32_t pageNo) const
{
    // A cached page is returned without a look at the file size, so whoever changes the file must
    // drop its pages here.
    auto it = m_cache.find(pageNo);
    if (it != m_cache.end()) {
        // splice moves the node without invalidating iterators, so the stored lruPos stays good.
        m_lru.splice(m_lru.begin(), m_lru, it->second.lruPos);
        return it->second.page;
    }
    if (pageNo >= pageCount())
        throw CorruptError(m_path + ": page " + std::to_string(pageNo) + " lies beyond the end of the file ("
                           + std::to_string(pageCount()) + " pages)");
    // The offset is computed in 64 bits: page 1048576 at 4096 bytes begins at 4294967296, which
    // would wrap to 0 in 32 bits.
    auto page = std::make_shared<PageImage>(readBytes(uint64_t(pageNo) * m_pageSize, m_pageSize));
    PageRef ref = std::move(page);
    cachePut(pageNo, ref);
    return ref;
}

void Pager::cachePut(uint32_t pageNo, PageRef page) const
{
    auto it = m_cache.find(pageNo);
    if (it != m_cache.end()) {
        it->second.page = std::move(page);
        m_lru.splice(m_lru.begin(), m_lru, it->second.lruPos);
        return;
    }
    // Room is made before the insert, so the bound holds throughout. The map entry goes first
    // because its key is read from the list's last node. A caller still holding the evicted image
    // keeps it alive.
    while (m_cache.size() >= m_cacheLimit && !m_lru.empty()) {
        m_cache.erase(m_lru.back());
        m_lru.pop_back();
    }
    // The list node must exist before the map entry that stores its iterator.
    m_lru.push_front(pageNo);
    m_cache.emplace(pageNo, CacheEntry{std::move(page), m_lru.begin()});
}

void Pager::dropCached(uint32_t pageNo)
{
    auto it = m_cache.find(pageNo);
    if (it == m_cache.end())
        return;
    // The list position is known only through the map entry, so it is used before that entry is
    // erased.
    m_lru.erase(it->second.lruPos);
    m_cache.erase(it);
}

void Pager::dropAllCached()
{
    m_cache.clear();
    m_lru.clear();
}

} // namespace jet
