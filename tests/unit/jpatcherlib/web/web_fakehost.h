// A fake web host for the bridge and box tests: every bridge started while
// it is installed gets one end of a socket pair; the test speaks the host's
// side of the protocol on the other end. Waits are bounded polls.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/web/jqorweb.h"
#include "jpatcherlib/web/webhost_protocol.h"

namespace webtest {

struct FakeHosts {
    std::vector<int> ends;   // the host ends, in the order the bridges started
    std::vector<webhost::LineReader> readers;
    bool refuse = false;

    FakeHosts()
    {
        QorWeb::setConnectorForTests([this](int& fd) {
            if (refuse)
                return false;
            int sv[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
                return false;
            fd = sv[0];
            ends.push_back(sv[1]);
            readers.emplace_back();
            return true;
        });
    }
    ~FakeHosts()
    {
        QorWeb::setConnectorForTests(nullptr);
        for (int fd : ends)
            if (fd >= 0)
                ::close(fd);
    }
    void send(size_t host, const std::vector<std::string>& fields)
    {
        const std::string line = webhost::encode_line(fields);
        ASSERT_EQ(::send(ends.at(host), line.data(), line.size(), MSG_NOSIGNAL), (ssize_t)line.size());
    }
    void crash(size_t host)
    {
        ::close(ends.at(host));
        ends.at(host) = -1;
    }
    // The next command the bridge sent to a host, or "" when none came within the bound.
    std::string next(size_t host)
    {
        std::string line;
        for (int i = 0; i < 500; ++i) {
            if (readers.at(host).next(line))
                return line;
            pollfd p{ends.at(host), POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buf[65536];
                const ssize_t r = ::recv(ends.at(host), buf, sizeof buf, 0);
                if (r <= 0)
                    return "";
                readers.at(host).feed(buf, (size_t)r);
            }
        }
        return "";
    }
};

// Runs the main queue until the bridge has delivered n events, polling with a bound.
inline bool deliver(QorWeb* web, size_t n)
{
    for (int i = 0; i < 1000; ++i) {
        if (web->pendingEvents() >= n)
            break;
        ::usleep(2000);
    }
    const bool got = web->pendingEvents() >= n;
    // the reader thread queues its delivery just after filing the events: run
    // the main queue until it has taken them all
    for (int i = 0; i < 1000; ++i) {
        sched_dequeue();
        if (web->pendingEvents() == 0)
            break;
        ::usleep(2000);
    }
    return got;
}

// The same for a bridge the test cannot reach: polls the main queue until the check holds.
template <typename F>
bool until(F done)
{
    for (int i = 0; i < 1000; ++i) {
        sched_dequeue();
        if (done())
            return true;
        ::usleep(2000);
    }
    return false;
}

inline std::string line(std::initializer_list<std::string> f)
{
    std::string s = webhost::encode_line(std::vector<std::string>(f));
    s.pop_back();
    return s;
}

}  // namespace webtest
