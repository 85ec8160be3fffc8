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

#include <gtest/gtest.h>

#include "core/app/main.h"
#include "qorremote/localsocket.h"
#include "qorremote/qorserver_internal.h"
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

// The main loop of a test: watches the server's listener when the server
// has no listening thread (qorserver_setwatcher) and runs its rounds.
inline void watchServer(int, long) {}

// Waits at most 1 ms for the watched listener, runs a round and serves the queue.
inline void pumpServer()
{
    const int fd = static_cast<int>(qorserver_pollhandle());
    if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        return;
    }
    pollfd p = {fd, POLLIN, 0};
    ::poll(&p, 1, 1);
    qorserver_pollrequests(1);   // also serves what readRequests left queued
}

// Reads the requests that have come without serving them (a listener run by
// the main loop); a listener with a thread of its own does so by itself.
inline void readRequests()
{
    if (qorserver_pollhandle() >= 0)
        qorserver_pollrequests(0);
}

// Runs main-thread ticks (and the server's rounds) until pred holds; false
// when it never did within the bound.
inline bool pumpUntil(const std::function<bool()>& pred, int rounds = 20000)
{
    for (int i = 0; i < rounds; ++i) {
        qor_tick();
        if (pred())
            return true;
        pumpServer();
    }
    return pred();
}

// How the server's listener runs: on a thread of its own, or on the main
// thread's loop (rounds run by pumpUntil). Set before the server starts.
enum class ListenerMode { thread, mainLoop };

inline void useListenerMode(ListenerMode m)
{
    qorserver_setwatcher(m == ListenerMode::mainLoop ? watchServer : nullptr);
}

inline std::string listenerModeName(const ::testing::TestParamInfo<ListenerMode>& info)
{
    return info.param == ListenerMode::mainLoop ? "MainLoop" : "Thread";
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
