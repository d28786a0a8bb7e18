// The Jet lock file beside a database: its users read from the slots whose
// lock is held, and the fence over every slot held for a change (the layout
// and the protocol: access_users.h).
#include "jet/storage/access_users.h"

#include "jet/errors.h"
#include "jet/storage/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace jet {

namespace {

std::string systemError(const std::string& what, const std::string& path)
{
    return what + " '" + path + "': " + std::strerror(errno);
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct flock slotRange(short type, uint64_t first, uint64_t count)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(first);
    range.l_len = static_cast<off_t>(count);
    return range;
}

//! A 32-byte name of an entry: up to its NUL, the padding cut, bytes past
//! ASCII taken as Latin-1 (the usual Western ANSI code page).
std::string entryName(const uint8_t* field)
{
    size_t length = 0;
    while (length < 32 && field[length] != 0)
        ++length;
    while (length > 0 && field[length - 1] == ' ')
        --length;
    std::string name;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = field[i];
        if (c < 0x20 || c == 0x7F) {
            name += '?';
        } else if (c < 0x80) {
            name += char(c);
        } else {
            name += char(0xC0 | (c >> 6));
            name += char(0x80 | (c & 0x3F));
        }
    }
    return name;
}

std::string describe(const std::vector<AccessUser>& users)
{
    std::string text;
    for (size_t i = 0; i < users.size(); ++i) {
        if (i > 0)
            text += i + 1 == users.size() ? " and " : ", ";
        const AccessUser& u = users[i];
        text += u.computer.empty() ? "a computer not named yet (slot " + std::to_string(u.slot) + ")" : u.computer;
        if (!u.user.empty())
            text += " (" + u.user + ")";
    }
    return text;
}

//! True while path names the file open at fd. On a local file system
//! (localFileSystem: FileHandle::linkCountShowsRemoval()) a file removed or
//! replaced has no name left, which one fstat tells.
bool stillAtPath(int fd, const std::string& path, bool localFileSystem)
{
    struct stat byHandle {}, byPath {};
    if (::fstat(fd, &byHandle) != 0)
        return false;
    if (localFileSystem)
        return byHandle.st_nlink > 0;
    return ::stat(path.c_str(), &byPath) == 0 && byHandle.st_dev == byPath.st_dev &&
           byHandle.st_ino == byPath.st_ino;
}

} // namespace

bool changesJetReservedBytes(const uint8_t* original, const uint8_t* image, uint32_t pageSize)
{
    if (pageSize <= kJetReservedBegin)
        return false;
    const uint32_t end = std::min(pageSize, kJetReservedEnd);
    return std::memcmp(original + kJetReservedBegin, image + kJetReservedBegin, end - kJetReservedBegin) != 0;
}

std::string accessLockFileOf(const std::string& databasePath)
{
    const size_t slash = databasePath.rfind('/');
    const size_t dot = databasePath.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? databasePath.substr(0, dot) : databasePath) + ".ldb";
}

std::vector<AccessUser> accessUsersIn(int fd)
{
    std::vector<AccessUser> users;
    for (int slot = 1; slot <= kAccessSlots; ++slot) {
        struct flock probe = slotRange(F_WRLCK, kAccessSlotLockBase + slot, 1);
        if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
            continue;
        AccessUser user;
        user.slot = slot;
        uint8_t entry[kAccessEntrySize];
        if (::pread(fd, entry, sizeof entry, off_t(slot - 1) * off_t(kAccessEntrySize)) == off_t(sizeof entry)) {
            user.computer = entryName(entry);
            user.user = entryName(entry + 32);
        }
        users.push_back(std::move(user));
    }
    return users;
}

bool isShareWithoutLocks(std::string_view mountInfo, unsigned major, unsigned minor)
{
    // A line: id parent major:minor root mountpoint options [optional...] - type source super-options
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::istringstream lines{std::string(mountInfo)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, mountPoint, options, field;
        if (!(fields >> id >> parent >> dev >> root >> mountPoint >> options) || dev != device)
            continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source, superOptions;
        fields >> type >> source >> superOptions;
        if (type != "cifs" && type != "smb3")
            continue;
        for (const std::string* list : {&options, &superOptions}) {
            std::istringstream items(*list);
            std::string item;
            while (std::getline(items, item, ','))
                if (item == "nobrl")
                    return true;
        }
    }
    return false;
}

AccessFence::AccessFence(const std::string& databasePath)
    : m_databasePath(databasePath), m_lockPath(accessLockFileOf(databasePath))
{
}

AccessFence::~AccessFence()
{
    leave();
    if (m_fd >= 0)
        ::close(m_fd);
}

void AccessFence::refuseUnsafeShare(const FileHandle& database)
{
    if (!m_shareWithoutLocks) {
        struct stat st {};
        bool withoutLocks = false;
        if (::fstat(database.descriptor(), &st) == 0) {
            std::ifstream in("/proc/self/mountinfo");
            std::stringstream text;
            text << in.rdbuf();
            withoutLocks = isShareWithoutLocks(text.str(), ::major(st.st_dev), ::minor(st.st_dev));
        }
        m_shareWithoutLocks = withoutLocks;
    }
    if (!*m_shareWithoutLocks)
        return;
    const char* allow = std::getenv(kAllowUnsafeShareVariable);
    if (allow && std::strcmp(allow, "1") == 0)
        return;
    throw UnsupportedError("'" + m_databasePath +
                           "' lies on a network share mounted with nobrl: the locks of Access users "
                           "elsewhere cannot be seen from here, nor ours by them, so a write could "
                           "corrupt the file while one has it open. Mount the share without nobrl, "
                           "or set " + kAllowUnsafeShareVariable + "=1 to write all the same");
}

bool AccessFence::openLockFile()
{
    m_ours = false;
    m_writable = true;
    m_owner = processToken();
    for (;;) {
        m_fd = ::open(m_lockPath.c_str(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            // There, but not ours to write: a shared lock fences it as well.
            m_writable = false;
            m_fd = ::open(m_lockPath.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (m_fd >= 0) {
            struct stat st {};
            m_ours = m_writable && ::fstat(m_fd, &st) == 0 && st.st_size == 0;
            return true;
        }
        if (errno != ENOENT)
            throw IoError(systemError("cannot open the Access lock file", m_lockPath));
        m_writable = true;
        m_fd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_ours = true;
            return true;
        }
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            return false; // a directory no Jet user could have made it in either
        if (errno != EEXIST)
            throw IoError(systemError("cannot create the Access lock file", m_lockPath));
        // Made by someone else a moment ago: open theirs.
    }
}

bool AccessFence::tryFence()
{
    struct flock fence = slotRange(m_writable ? F_WRLCK : F_RDLCK, kAccessSlotLockBase + 1, kAccessSlots);
    if (::fcntl(m_fd, F_OFD_SETLK, &fence) == 0)
        return true;
    if (errno != EAGAIN && errno != EACCES)
        throw IoError(systemError("cannot lock the Access lock file", m_lockPath));
    return false;
}

void AccessFence::enter(const FileHandle& database)
{
    if (m_fenced)
        return;
    refuseUnsafeShare(database);
    // The lock file lies beside the database, on the same file system.
    const bool local = database.linkCountShowsRemoval();
    if (m_fd >= 0 && m_owner != processToken()) {
        // Forked: the parent's open file is not ours to lock or remove.
        ::close(m_fd);
        m_fd = -1;
    }
    // The lock file may be removed (a last Jet user leaving) or replaced
    // between our open and our lock: then we locked a file nobody else will
    // open, and try again with the one at the path.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (m_fd < 0 && !openLockFile())
            return;
        if (!tryFence()) {
            if (!stillAtPath(m_fd, m_lockPath, local)) {
                close();
                continue;
            }
            const std::vector<AccessUser> users = accessUsersIn(m_fd);
            const std::string name = fileNameOf(m_databasePath);
            throw InUseError(users.empty()
                                 ? name + " is open in Access (its lock file " + fileNameOf(m_lockPath) +
                                       " is locked); close it there and try again"
                                 : name + " is open in Access on " + describe(users) +
                                       "; close it there and try again");
        }
        m_fenced = true;
        if (stillAtPath(m_fd, m_lockPath, local))
            return;
        leave();
        ::close(m_fd);
        m_fd = -1;
    }
    throw InUseError("the Access lock file '" + m_lockPath + "' keeps being replaced; try again");
}

void AccessFence::leave() noexcept
{
    if (!m_fenced)
        return;
    struct flock open = slotRange(F_UNLCK, kAccessSlotLockBase + 1, kAccessSlots);
    ::fcntl(m_fd, F_OFD_SETLK, &open);
    m_fenced = false;
}

bool AccessFence::ownsLockFile() const { return m_fd >= 0 && m_ours && m_owner == processToken(); }

void AccessFence::close() noexcept
{
    if (m_fd < 0)
        return;
    leave();
    try {
        // Under the fence no Jet user holds a slot, so a lock file of our
        // making has no user to keep it for.
        m_fenced = ownsLockFile() && tryFence();
        if (m_fenced && stillAtPath(m_fd, m_lockPath, false))
            ::unlink(m_lockPath.c_str());
    } catch (const Error&) {
        // Left in place: Jet takes an unlocked lock file as it finds it.
    }
    // Let go before the close: a forked child may share the open file.
    leave();
    ::close(m_fd);
    m_fd = -1;
    m_ours = false;
    m_fenced = false;
}

} // namespace jet
