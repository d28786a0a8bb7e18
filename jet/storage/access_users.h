// Sharing a database file with Access: who has it open, and the fence that
// keeps Access out while we change it.
//
// The lock file. Access opens a database in shared mode through Jet, which
// keeps a lock file beside it: the same base name with the extension .ldb
// (zelk.ldb beside zelk.mdb). It is an array of at most 255 entries of 64
// bytes; an entry holds the computer's name (32 bytes, upper case, in the
// machine's ANSI code page) then the user's name (32 bytes), each ended by a
// NUL and padded with spaces. A Jet user claims slot n (1 to 255) by a
// one-byte lock at 0x10000000 + n in the lock file, writes its entry at
// (n - 1) * 64 and holds the lock for its whole session. Entries are not
// cleared on close: an entry counts only while its slot's lock is held. Jet's
// other locks lie past the end of the lock file too; nothing inside the
// database file is locked. The last user to leave deletes the lock file. On
// Linux, Samba turns its Windows clients' locks into fcntl locks (posix
// locking, the default), and a CIFS mount sends ours to the server as
// Windows locks, unless it is mounted with nobrl.
//
// The fence. Before a change of the database, AccessFence::enter() opens the
// lock file (creating it when absent) and takes one open-file-description
// lock (F_OFD_SETLK, so closing another descriptor of ours cannot drop it)
// over the whole slot range, 0x10000001 to 0x100000FF:
//  - When any slot is locked, a Jet user has the file open: the change is
//    refused with an InUseError naming each user whose slot is locked.
//  - Otherwise the lock is held until leave(), so no Jet user can claim a
//    slot while we write; the kernel drops it if the process dies.
//  - The lock file stays open between changes (creating and removing it at
//    each post would cost more than the post). Each enter() checks, under the
//    lock, that it is still the file at its path (a last Jet user leaving
//    removes it) and opens the one there when it is not.
//  - A lock file we created (or found empty and unlocked: one a killed
//    writer of ours left, as Jet's always hold an entry) is ours: close(),
//    when no change of ours runs, removes it under the fence, so no Jet user
//    holds a slot then; a Jet user that arrived meanwhile keeps it. Any other
//    is left as it was, entries included. We write no entry and lock nothing
//    in the database file.
//  - A lock file we cannot open for writing (it belongs to someone else) is
//    fenced with a shared lock, which keeps Jet's exclusive slot locks out
//    just as well.
//  - A directory where the lock file is absent and cannot be created (read
//    only to us): Jet could not have created one there either, so no Jet
//    user has the file open in shared mode; the change goes on unfenced
//    (as far as the fence goes: the journal beside the database needs a
//    writable directory as well).
//  - On a CIFS mount with nobrl our locks never reach the server, so Jet
//    users elsewhere cannot see them nor we theirs: writes are refused
//    (UnsupportedError) unless ZELK_ALLOW_UNSAFE_SHARE=1 is set.
//  - A forked child fences through a descriptor of its own, so its death
//    frees what it held.
// Bytes 0xE00 to 0xFFF of page 0 are Jet's own: a change that alters them
// is refused before anything is written (changesJetReservedBytes()).
// Readers take no lock in the lock file. Our own writers take the writer
// lock (file_io.h) before the fence, so one of ours never mistakes another's
// fence for a Jet user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

class FileHandle;

//! One Jet user of a database: the slot it holds and the names of its entry.
struct AccessUser {
    int slot = 0;
    std::string computer;
    std::string user;
};

inline constexpr uint64_t kAccessSlotLockBase = 0x10000000; // slot n is locked at base + n
inline constexpr int kAccessSlots = 255;
inline constexpr size_t kAccessEntrySize = 64;              // computer name 32, user name 32
inline constexpr const char* kAllowUnsafeShareVariable = "ZELK_ALLOW_UNSAFE_SHARE";

inline constexpr uint32_t kJetReservedBegin = 0xE00; // of page 0, up to kJetReservedEnd
inline constexpr uint32_t kJetReservedEnd = 0x1000;

//! True when image, page 0 as a change leaves it, differs from original
//! (as the file holds it) in the bytes Jet keeps for itself.
bool changesJetReservedBytes(const uint8_t* original, const uint8_t* image, uint32_t pageSize);

//! The lock file Jet keeps beside a database: its extension replaced by .ldb
//! (added when the name has none).
std::string accessLockFileOf(const std::string& databasePath);

//! The users whose slot lock is held in the lock file open at descriptor fd,
//! by other open files than fd's, in slot order.
std::vector<AccessUser> accessUsersIn(int fd);

//! True when the mount described by /proc/self/mountinfo text that holds
//! device major:minor is a CIFS/SMB mount with nobrl (locks kept local).
bool isShareWithoutLocks(std::string_view mountInfo, unsigned major, unsigned minor);

class AccessFence {
public:
    explicit AccessFence(const std::string& databasePath);
    ~AccessFence();
    AccessFence(const AccessFence&) = delete;
    AccessFence& operator=(const AccessFence&) = delete;

    //! Before a change of the database open at `database`: takes the fence,
    //! or refuses the change (see above). Nothing is held when it throws.
    void enter(const FileHandle& database);
    //! After the change: lets the fence go, the lock file kept open.
    void leave() noexcept;
    //! Outside a change, with our writer lock held: removes a lock file of
    //! ours that no Jet user holds, and closes it.
    void close() noexcept;
    bool held() const { return m_fenced; }
    //! True when close() has a lock file of ours to remove.
    bool ownsLockFile() const;

private:
    //! Opens (or creates) the lock file into m_fd; false when it is absent
    //! and cannot be made.
    bool openLockFile();
    void refuseUnsafeShare(const FileHandle& database);
    bool tryFence();

    std::string m_databasePath;
    std::string m_lockPath;
    int m_fd = -1;
    uint64_t m_owner = 0;     // the process that opened m_fd (processToken())
    bool m_ours = false;      // created by us (see above): close() removes it
    bool m_writable = false;  // m_fd open for writing: the fence is exclusive
    bool m_fenced = false;
    std::optional<bool> m_shareWithoutLocks; // asked of the system once
};

} // namespace jet
