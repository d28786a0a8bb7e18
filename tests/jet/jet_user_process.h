// A stand-in for an Access user of a database, in a child process, doing
// what Jet documents: open (or create) the lock file beside the database,
// lock one byte at 0x10000000 + slot with a plain fcntl lock (as Samba does
// for a Windows client), write the slot's entry (computer name, user name,
// 32 bytes each, NUL-ended, padded with spaces) and hold the lock until told
// to leave. Whether the slot could be claimed is known once the child has
// tried (claimed()).
#pragma once

#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelktest {

//! One 64-byte lock-file entry as Jet writes it.
inline std::string jetEntry(const std::string& computer, const std::string& user)
{
    std::string entry(64, ' ');
    std::memcpy(entry.data(), computer.data(), std::min<size_t>(computer.size(), 31));
    entry[std::min<size_t>(computer.size(), 31)] = '\0';
    std::memcpy(entry.data() + 32, user.data(), std::min<size_t>(user.size(), 31));
    entry[32 + std::min<size_t>(user.size(), 31)] = '\0';
    return entry;
}

class JetUserProcess {
public:
    //! An empty computer name writes no entry (a user between its lock and its entry).
    JetUserProcess(const std::string& lockFile, int slot, const std::string& computer, const std::string& user)
    {
        int toParent[2];
        if (::pipe(toParent) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(toParent[0]);
            char result = '0';
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            struct flock slotLock {};
            slotLock.l_type = F_WRLCK;
            slotLock.l_whence = SEEK_SET;
            slotLock.l_start = 0x10000000 + slot;
            slotLock.l_len = 1;
            if (fd >= 0 && ::fcntl(fd, F_SETLK, &slotLock) == 0) {
                result = '1';
                const std::string entry = jetEntry(computer, user);
                if (!computer.empty() && ::pwrite(fd, entry.data(), entry.size(), off_t(slot - 1) * 64) != 64)
                    result = 'w';
            }
            (void)!::write(toParent[1], &result, 1);
            for (;;)
                ::pause(); // until leave()
        }
        ::close(toParent[1]);
        char result = '0';
        if (m_pid > 0 && ::read(toParent[0], &result, 1) == 1)
            m_claimed = result == '1';
        ::close(toParent[0]);
    }
    ~JetUserProcess() { leave(); }
    JetUserProcess(const JetUserProcess&) = delete;
    JetUserProcess& operator=(const JetUserProcess&) = delete;

    bool claimed() const { return m_claimed; }

    //! Closes the database: the child ends and its lock goes with it (Jet's
    //! removal of the lock file by its last user is left to each test).
    void leave()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_claimed = false;
};

//! Whether a Jet user could claim the slot now (it leaves at once).
inline bool jetUserCanClaim(const std::string& lockFile, int slot = 1)
{
    return JetUserProcess(lockFile, slot, "PROBE", "probe").claimed();
}

} // namespace zelktest
