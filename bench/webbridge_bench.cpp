// bench/webbridge_bench.cpp: one event from the page host to the box.
// - Bridge: the host end of the socket writes a "title" line; the bridge's I/O
//   thread reads and queues it, the main queue runs it and the title callback
//   fires (the whole hop a page event takes).
// - Reference: the same line written to a plain socket pair, read back on the
//   other end by a spinning recv, and split into fields: the one socket hop
//   that no bridge can avoid. The bridge adds its I/O thread's wake-up and
//   the main queue; the goal is well under a millisecond per event.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/web/jqorweb.h"
#include "jpatcherlib/web/webhost_protocol.h"

namespace {

const std::string k_line = webhost::encode_line({"title", "A page title of ordinary length", "file:///docs/page.html"});

void BM_BridgeEvent(benchmark::State& state)
{
    int hostEnd = -1;
    QorWeb::setConnectorForTests([&hostEnd](int& fd) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return false;
        fd = sv[0];
        hostEnd = sv[1];
        return true;
    });
    long titles = 0;
    QorWeb* web = NewQorWebInstance(&titles);
    SetTitleCallback(web, [](void* c, const char*) { ++*static_cast<long*>(c); });
    for (auto _ : state) {
        const long before = titles;
        if (::send(hostEnd, k_line.data(), k_line.size(), MSG_NOSIGNAL) != (ssize_t)k_line.size())
            state.SkipWithError("send");
        while (titles == before) {
            while (web->pendingEvents() == 0) {
            }
            sched_dequeue();
        }
    }
    FreeQorWebInstance(web);
    QorWeb::setConnectorForTests(nullptr);
    ::close(hostEnd);
}
BENCHMARK(BM_BridgeEvent)->UseRealTime();

void BM_SocketReference(benchmark::State& state)
{
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    webhost::LineReader reader;
    std::vector<std::string> fields;
    std::string line;
    char buf[4096];
    for (auto _ : state) {
        if (::send(sv[1], k_line.data(), k_line.size(), MSG_NOSIGNAL) != (ssize_t)k_line.size())
            state.SkipWithError("send");
        bool got = false;
        while (!got) {
            // spinning, as the bridge's main side does while it waits
            const ssize_t r = ::recv(sv[0], buf, sizeof buf, MSG_DONTWAIT);
            if (r <= 0)
                continue;
            reader.feed(buf, (size_t)r);
            while (reader.next(line))
                got = webhost::decode_line(line, fields);
        }
        benchmark::DoNotOptimize(fields);
    }
    ::close(sv[0]);
    ::close(sv[1]);
}
BENCHMARK(BM_SocketReference)->UseRealTime();

}  // namespace
