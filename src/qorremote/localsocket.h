// Local (Unix-domain) stream sockets for the remote-object connections: a
// listener bound to a socket path and a client connect with a time-out, beside
// the toolkit's TCP socket, with the same blocking read and write on a
// descriptor. A socket object is used by one thread at a time, except that
// shutdownNow may be called from any thread to wake a blocked accept or read.
//
// Rules of a listener's path: at most 103 bytes; its folder (up to the last
// '/') is made with mode 0755 when missing and must then be a directory owned
// by the effective user with permission bits exactly 0755 (else EINVAL); a
// socket left at the path is removed first; the socket file gets mode 0600
// before listen (the process's umask is never changed).
#pragma once

#include <memory>
#include <string>
#include <sys/socket.h>

namespace qor::remote {

// The longest socket path, in bytes.
constexpr size_t kMaxSocketPath = 103;
// The backlog of a listener: connects not yet accepted that the system keeps
// before it refuses more (it caps this at its own limit, net.core.somaxconn).
// As the TCP listener's, so a burst of clients up to those a listener admits
// is never refused while it is still accepting.
constexpr int kListenBacklog = SOMAXCONN;

// Checks (and makes) the folder of a socket path as the rules above say: 0, or
// an errno value (EINVAL for a folder refused, ENAMETOOLONG for a long path).
int checkSocketFolder(const std::string& path, bool create);

class LocalSocket
{
public:
    LocalSocket() = default;
    explicit LocalSocket(int fd) : fd(fd), connected(fd >= 0) {}
    ~LocalSocket();
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    // Binds and listens (backlog kListenBacklog) on the path; false with errno set.
    bool createListener(const std::string& path);
    // Connects to the path, waiting at most timeoutMs for completion; the host
    // name must resolve (it is always "localhost"). The socket stays
    // non-blocking (fdReadSome and fdWriteAll wait). False with errno set.
    bool connect(const std::string& host, const std::string& path, int timeoutMs);
    // The next client (blocks), or null when the wait failed or was woken.
    std::unique_ptr<LocalSocket> waitForNextConnection();
    // Wakes a thread blocked in accept or read on this socket; does not close it.
    void shutdownNow();
    void close();

    int handle() const { return fd; }
    bool isConnected() const { return connected; }
    bool isListener() const { return listener; }

private:
    int fd = -1;
    bool connected = false;
    bool listener = false;
    std::string boundPath;
};

// Reads up to n bytes from a descriptor, waiting for data at most timeoutMs
// (negative: no limit): the count read, 0 when the peer has closed, -1 on an
// error or when the time ran out. What has arrived is taken without a wait.
int fdReadSome(int fd, void* buf, int n, int timeoutMs);
// Waits at most timeoutMs (negative: no limit) until the descriptor is
// readable (data, its end or an error): false when the time ran out.
bool fdWaitReadable(int fd, int timeoutMs);
// Writes all n bytes (without SIGPIPE): n, or -1.
int fdWriteAll(int fd, const void* buf, int n);

}  // namespace qor::remote
