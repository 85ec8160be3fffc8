// Helpers of the remote-object tests: a private folder for local sockets, the
// main thread pumped until a condition holds (bounded), raw clients that
// write bytes and read a reply line.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "core/app/main.h"
#include "qorremote/localsocket.h"
#include "qorremote/tcpconnection.h"

namespace qortest {

// Local sockets of the test go to <tmp>/qrt.<pid>.<n>/s.<euid>/.
class SocketFolder {
public:
    SocketFolder()
    {
        static int n = 0;
        root = "/tmp/qrt." + std::to_string(::getpid()) + "." + std::to_string(n++);
        std::filesystem::create_directories(root);
        prefix = root + "/s.";
        tcpconnection_setsocketprefix(prefix.c_str());
    }
    ~SocketFolder()
    {
        tcpconnection_setsocketprefix(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string folder() const { return prefix + std::to_string(::geteuid()); }
    std::string path(const std::string& name) const { return folder() + "/" + name; }
    std::string root;
    std::string prefix;
};

// Runs main-thread ticks until pred holds; false when it never did within the bound.
inline bool pumpUntil(const std::function<bool()>& pred, int rounds = 20000)
{
    for (int i = 0; i < rounds; ++i) {
        qor_tick();
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return pred();
}

inline int rawLocal(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline int rawTcp(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool rawWrite(int fd, const std::string& bytes)
{
    return qor::remote::fdWriteAll(fd, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

// Everything up to and including the first LF (or until the peer closes; at
// most 10 s without data).
inline std::string rawReadLine(int fd)
{
    std::string out;
    char c;
    while (qor::remote::fdReadSome(fd, &c, 1, 10000) == 1) {
        out += c;
        if (c == '\n')
            break;
    }
    return out;
}

}  // namespace qortest
