// Local stream sockets on POSIX AF_UNIX (see localsocket.h).
#include "qorremote/localsocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qor::remote {

namespace {

// Fails with ENAMETOOLONG both for an empty path and for one over the limit: 103 bytes pass, 104
// do not.
bool fill_address(const std::string& path, sockaddr_un& addr)
{
    if (path.empty() || path.size() > kMaxSocketPath || path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    // The copy below brings no terminator, so the NUL behind the path comes from this zeroing.
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Only whether the name resolves matters: the addresses found are dropped, and an empty name or
// "localhost" passes without a lookup.
bool host_resolves(const std::string& host)
{
    if (host.empty() || host == "localhost")
        return true;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, nullptr, &found) != 0)
        return false;
    ::freeaddrinfo(found);
    return true;
}

}  // namespace

// Makes the last folder only: for "/a/b/s" with "/a" missing, mkdir fails and its ENOENT is
// returned. lstat does not follow links, so a symbolic link in the folder's place ends as EINVAL.
int checkSocketFolder(const std::string& path, bool create)
{
    if (path.size() > kMaxSocketPath)
        return ENAMETOOLONG;
    // A bare name such as "s" or a path directly under the root such as "/s" names no folder to
    // make or check.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return 0;
    const std::string dir = path.substr(0, slash);
    struct stat st = {};
    if (::lstat(dir.c_str(), &st) != 0) {
        if (!create)
            return errno;
        // EEXIST means that someone made the folder since the lstat above; the second lstat then
        // judges what is there.
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
        // mkdir is subject to the umask: give the folder exactly 0755
        if (::lstat(dir.c_str(), &st) != 0)
            return errno;
        // With a umask of 077 mkdir leaves 0700, which would be refused below. A folder that
        // existed at the first lstat never gets here, so its mode is not changed.
        if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0755)
            ::chmod(dir.c_str(), 0755), ::lstat(dir.c_str(), &st);
    }
    // The mask 07777 takes in the set-id and sticky bits, so 01755 is refused too.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0755)
        return EINVAL;
    return 0;
}

LocalSocket::~LocalSocket()
{
    close();
}

// The fields are set only after the last step has succeeded, so a failure leaves the object
// closed.
bool LocalSocket::createListener(const std::string& path)
{
    close();
    sockaddr_un addr;
    if (!fill_address(path, addr))
        return false;
    if (const int e = checkSocketFolder(path, true)) {
        errno = e;
        return false;
    }
    struct stat st = {};
    // bind fails when anything exists at the path, even a socket nobody listens on, so that file
    // has to go first.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {   // never remove anything but a stale socket
            errno = EEXIST;
            return false;
        }
        ::unlink(path.c_str());
    }
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // bind creates the file with a mode shaped by the umask. Clients are refused until listen, so
    // none gets in before chmod has narrowed it.
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0
        || ::listen(s, kListenBacklog) != 0) {
        // The clean-up calls can overwrite errno, which the caller reads.
        const int e = errno;
        ::close(s);
        ::unlink(path.c_str());
        errno = e;
        return false;
    }
    fd = s;
    listener = true;
    connected = true;
    boundPath = path;
    return true;
}

bool LocalSocket::connect(const std::string& host, const std::string& path, int timeoutMs)
{
    close();
    sockaddr_un addr;
    if (!host_resolves(host)) {
        errno = EHOSTUNREACH;
        return false;
    }
    if (!fill_address(path, addr))
        return false;
    // Non-blocking from the start, so that a connect that cannot finish at once returns here
    // instead of blocking.
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return false;
    int r = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (r != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
        pollfd p = {s, POLLOUT, 0};
        r = ::poll(&p, 1, timeoutMs) == 1 ? 0 : -1;
        int err = 0;
        socklen_t len = sizeof err;
        if (r == 0 && (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)) {
            errno = err ? err : ECONNREFUSED;
            r = -1;
        }
        if (r != 0 && errno == 0)
            errno = ETIMEDOUT;
    }
    if (r != 0) {
        const int e = errno;
        ::close(s);
        errno = e;
        return false;
    }
    // left non-blocking: the reads and writes below wait with poll
    fd = s;
    connected = true;
    return true;
}

std::unique_ptr<LocalSocket> LocalSocket::waitForNextConnection()
{
    if (!listener || fd < 0)
        return nullptr;
    // The accepted socket does not inherit the listener's flags on Linux: it is blocking, unlike
    // the one connect makes.
    const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
        return nullptr;
    // The new object owns the descriptor and closes it in its destructor.
    return std::make_unique<LocalSocket>(c);
}

// The descriptor stays open, so its number cannot be reused while another thread is still inside a
// call on it. A blocked read then sees the end of the stream.
void LocalSocket::shutdownNow()
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void LocalSocket::close()
{
    if (fd >= 0) {
        if (listener)   // wakes a thread waiting in accept
            ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    // Client and accepted sockets have no bound path, so closing one leaves the listener's file in
    // place.
    if (listener && !boundPath.empty()) {
        struct stat st = {};
        if (::lstat(boundPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            ::unlink(boundPath.c_str());
    }
    // With the fields reset a second close does nothing, and the object can listen or connect
    // again.
    fd = -1;
    connected = false;
    listener = false;
    boundPath.clear();
}

int fdReadSome(int fd, void* buf, int n, int timeoutMs)
{
    // A count of zero gives -1, because 0 is kept for a peer that has closed.
    if (fd < 0 || n <= 0)
        return -1;
    // what has arrived is taken at once; the wait comes only when nothing has
    for (;;) {
        // MSG_DONTWAIT makes blocking and non-blocking sockets behave alike here. After a
        // successful poll the loop comes back to this call, which tells data, end and error apart.
        const ssize_t got = ::recv(fd, buf, static_cast<size_t>(n), MSG_DONTWAIT);
        if (got >= 0)
            return static_cast<int>(got);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        pollfd p = {fd, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return -1;
    }
}

bool fdWaitReadable(int fd, int timeoutMs)
{
    if (fd < 0)
        return false;
    pollfd p = {fd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// On -1 part of the bytes may already have gone out, and the caller cannot tell how many.
int fdWriteAll(int fd, const void* buf, int n)
{
    if (fd < 0 || n < 0)
        return -1;
    const char* p = static_cast<const char*>(buf);
    int left = n;
    while (left > 0) {
        const ssize_t w = ::send(fd, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd q = {fd, POLLOUT, 0};
                // The ten seconds limit one wait for room, not the whole write: each wait starts
                // afresh.
                if (::poll(&q, 1, 10000) <= 0)
                    return -1;
                continue;
            }
            return -1;
        }
        // send may take less than asked: of 100000 bytes it might take 60000, and the next round
        // sends the other 40000.
        p += w;
        left -= static_cast<int>(w);
    }
    return n;
}

}  // namespace qor::remote
