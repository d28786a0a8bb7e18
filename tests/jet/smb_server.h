// A real SMB server for a test: Samba's smbd serving one folder of a
// temporary directory on 127.0.0.1 at a free high port, with its own
// configuration, lock, state, cache, pid and private directories under that
// directory, and one user (root, as the tests run) made with smbpasswd. It
// runs in the foreground as a child of the test and is stopped (and waited
// for) by the destructor, so an assertion that fails midway leaves no
// server behind. ChildProcess runs a program with a pipe to its stdin and
// one from its stdout, for talking to it line by line.
#pragma once

#include "support/files.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelktest {

class ChildProcess {
public:
    //! Runs program with arguments; its stderr goes to errorLog (or is
    //! dropped when empty), and its stdout too when stdoutToLog is set. With
    //! ownGroup it leads a process group of its own, and stop() ends the
    //! whole group (smbd's workers with it; smbd itself signals its group
    //! when it stops, which must not be the test's).
    ChildProcess(const std::vector<std::string>& argv, const std::string& errorLog = {}, bool stdoutToLog = false,
                 bool ownGroup = false)
        : m_ownGroup(ownGroup)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        std::vector<char*> pointers;
        std::vector<std::string> strings = argv;
        for (std::string& s : strings)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            if (ownGroup)
                ::setpgid(0, 0);
            const int log = ::open(errorLog.empty() ? "/dev/null" : errorLog.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(stdoutToLog ? log : out[1], STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            ::execv(pointers[0], pointers.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (m_pid < 0)
            closeAll();
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return m_pid > 0; }

    void write(const std::string& text)
    {
        if (m_in >= 0)
            (void)!::write(m_in, text.data(), text.size());
    }
    void closeInput()
    {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
    }

    //! The next line of its stdout (without the newline); nullopt when it
    //! closed its stdout or none came within the timeout.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const size_t end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (m_out < 0 || left.count() <= 0)
                return std::nullopt;
            pollfd fd{m_out, POLLIN, 0};
            if (::poll(&fd, 1, int(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, size_t(n));
        }
    }

    //! Waits for it to end by itself (its input closed first); the exit code,
    //! -1 when it had to be killed or died of a signal.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        closeInput();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                closeAll();
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10000);
        }
        stop();
        return -1;
    }

    //! Ends it (SIGTERM, then SIGKILL to it or its group after a second)
    //! and waits for it.
    void stop()
    {
        if (m_pid > 0) {
            const pid_t target = m_ownGroup ? -m_pid : m_pid;
            ::kill(m_pid, SIGTERM); // a group leader passes it on and waits for its own
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(m_pid, &status, WNOHANG) != m_pid; ++i) {
                ::usleep(10000);
                if (i == 99) {
                    ::kill(target, SIGKILL);
                    ::waitpid(m_pid, &status, 0);
                }
            }
            if (m_ownGroup)
                ::kill(target, SIGKILL); // workers that outlived their parent
        }
        m_pid = -1;
        closeAll();
    }

private:
    void closeAll()
    {
        closeInput();
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }

    bool m_ownGroup = false;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

//! A port on 127.0.0.1 nobody listens on now (the kernel's pick).
inline int freeLocalPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        ::close(s);
    return port;
}

inline bool acceptsConnections(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool connected = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0)
        ::close(s);
    return connected;
}

class SmbServer {
public:
    static constexpr const char* kSmbd = "/usr/sbin/smbd";
    static constexpr const char* kSmbPasswd = "/usr/bin/smbpasswd";
    static constexpr const char* kShare = "share";
    static constexpr const char* kUser = "root";
    static constexpr const char* kPassword = "zelk-test";

    static bool installed() { return ::access(kSmbd, X_OK) == 0 && ::access(kSmbPasswd, X_OK) == 0; }

    //! Starts the server; on failure, started() is false and why() says why.
    SmbServer()
    {
        namespace fs = std::filesystem;
        const fs::path root = m_dir.path();
        for (const char* d : {"share", "lock", "state", "cache", "pid", "private", "ncalrpc"})
            fs::create_directories(root / d);
        m_port = freeLocalPort();
        const std::string conf = (root / "smb.conf").string();
        std::ofstream(conf) << "[global]\n"
                            << "  smb ports = " << m_port << "\n"
                            << "  bind interfaces only = yes\n"
                            << "  interfaces = 127.0.0.1\n"
                            << "  disable netbios = yes\n"
                            << "  server role = standalone server\n"
                            << "  lock directory = " << (root / "lock").string() << "\n"
                            << "  state directory = " << (root / "state").string() << "\n"
                            << "  cache directory = " << (root / "cache").string() << "\n"
                            << "  pid directory = " << (root / "pid").string() << "\n"
                            << "  private dir = " << (root / "private").string() << "\n"
                            << "  ncalrpc dir = " << (root / "ncalrpc").string() << "\n"
                            << "  passdb backend = tdbsam:" << (root / "private" / "passdb.tdb").string() << "\n"
                            << "  log file = " << logPath() << "\n"
                            << "  load printers = no\n"
                            << "  printing = bsd\n"
                            << "  printcap name = /dev/null\n"
                            << "  disable spoolss = yes\n"
                            << "  posix locking = yes\n"
                            << "  kernel oplocks = no\n"
                            << "  server min protocol = SMB2\n"
                            << "[" << kShare << "]\n"
                            << "  path = " << sharePath() << "\n"
                            << "  read only = no\n";
        {
            ChildProcess passwd({kSmbPasswd, "-c", conf, "-a", "-s", kUser}, logPath());
            passwd.write(std::string(kPassword) + "\n" + kPassword + "\n");
            if (passwd.wait() != 0) {
                m_why = "smbpasswd failed:\n" + log();
                return;
            }
        }
        m_smbd.emplace(std::vector<std::string>{kSmbd, "--foreground", "--no-process-group", "--debug-stdout",
                                                "--configfile=" + conf},
                       logPath(), true, true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (acceptsConnections(m_port))
                return;
            ::usleep(50000);
        }
        m_smbd.reset();
        m_why = "smbd did not come up within 5 s on port " + std::to_string(m_port) + "; its log:\n" + log();
    }
    ~SmbServer() { m_smbd.reset(); }
    SmbServer(const SmbServer&) = delete;
    SmbServer& operator=(const SmbServer&) = delete;

    bool started() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }
    int port() const { return m_port; }
    //! The served folder, on the local file system.
    std::string sharePath() const { return (m_dir.path() / kShare).string(); }
    std::string logPath() const { return (m_dir.path() / "smbd.log").string(); }
    std::string log() const
    {
        std::ifstream in(logPath());
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    TempDir m_dir; // destroyed last: the server is stopped before its files go
    int m_port = 0;
    std::optional<ChildProcess> m_smbd;
    std::string m_why;
};

} // namespace zelktest
