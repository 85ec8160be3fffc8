// Fuzz target for what the web box's bridge reads from its host process: any
// bytes are split into lines (a line past the limit dropped whole), decoded,
// and run as the host's events on a bridge whose callbacks record them; a
// callback chosen by the first byte frees the bridge, as a box freed by its
// own output does, and nothing of the bridge may be touched after it. Fields
// that decode encode back to the same line, and the program's URLs decode
// without reading past their text.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <algorithm>
#include <thread>
#include <vector>

#include "jpatcherlib/web/jqorweb.h"
#include "jpatcherlib/web/webhost_protocol.h"
#include "fuzz_input.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace {

struct Box {
    QorWeb* bridge = nullptr;
    int freeIn = -1;   // the callback that frees the bridge: 0 title .. 5 window
    long calls = 0;
    void called(int which)
    {
        ++calls;
        if (which == freeIn && bridge) {
            QorWeb* b = bridge;
            bridge = nullptr;
            FreeQorWebInstance(b);
        } else if (bridge && (calls & 7) == 0) {
            bridge->load("about:blank");   // a box answering with a command
        }
    }
};

void onTitle(void* c, const char* t) { (void) t; static_cast<Box*>(c)->called(0); }
void onHistory(void* c, const char* t) { (void) t; static_cast<Box*>(c)->called(1); }
void onError(void* c, const char* t) { (void) t; static_cast<Box*>(c)->called(2); }
void onResource(void* c, int, int, int) { static_cast<Box*>(c)->called(3); }
void onQorUrl(void* c, long kind, const char* t)
{
    if ((kind != 0 && kind != 1) || !t)
        __builtin_trap();
    static_cast<Box*>(c)->called(4);
}

void protocol(const std::string& bytes, size_t limit)
{
    webhost::LineReader reader(limit);
    // fed in uneven pieces, as a socket delivers them
    for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 % 17 + 1)
        reader.feed(bytes.data() + at, std::min(step, bytes.size() - at));
    std::string line;
    std::vector<std::string> fields;
    while (reader.next(line)) {
        if (line.size() > limit || line.find('\n') != std::string::npos)
            __builtin_trap();   // a line past the limit or holding a line feed
        if (!webhost::decode_line(line, fields))
            continue;
        const std::string again = webhost::encode_line(fields);
        std::vector<std::string> back;
        if (again.empty() || again.back() != '\n' || !webhost::decode_line(again.substr(0, again.size() - 1), back) ||
            back != fields)
            __builtin_trap();   // fields that do not survive their own encoding
        for (const std::string& f : fields) {
            long kind = -1;
            std::string text;
            if (webhost::program_url(f, &kind, &text) && kind != 0 && kind != 1)
                __builtin_trap();
            (void) webhost::percent_encode(f);
        }
    }
}

void bridge(int freeIn)
{
    Box box;
    box.freeIn = freeIn;
    box.bridge = NewQorWebInstance(&box);
    QorWeb* b = box.bridge;
    SetTitleCallback(b, onTitle);
    SetHistoryCallback(b, onHistory);
    SetErrorCallback(b, onError);
    SetResourceCallback(b, onResource);
    SetQorUrlCallback(b, onQorUrl);
    b->onWindowReady = [&box](unsigned long) { box.called(5); };
    b->searchForward("a", true);
    // Run every event until the host's end of file has been seen (bounded).
    for (int round = 0; round < 200000 && box.bridge; ++round) {
        if (box.bridge->pendingEvents() > 0)
            box.bridge->deliver();
        else if (!box.bridge->hostRunning())
            break;
        else
            std::this_thread::yield();
    }
    if (box.bridge)
        FreeQorWebInstance(box.bridge);
}

// What the host says to the next bridge started.
std::string s_hostSays;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    static const bool booted = [] {
        qortest::bootKernel();
        // Every bridge talks to this program through a socket pair: the host's
        // whole output is written on the other end at once (a socket pair holds
        // far more than the largest input), then that end is closed.
        QorWeb::setConnectorForTests([](int& fd) {
            int sv[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
                return false;
            fd = sv[0];
            size_t at = 0;
            while (at < s_hostSays.size()) {
                const ssize_t w = ::send(sv[1], s_hostSays.data() + at, s_hostSays.size() - at, MSG_NOSIGNAL);
                if (w <= 0)
                    break;
                at += size_t(w);
            }
            ::close(sv[1]);
            return true;
        });
        return true;
    }();
    (void) booted;
    if (size < 1 || size > 65536)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    protocol(bytes, 1 + data[0] % 64);
    protocol(bytes, 4u << 20);

    s_hostSays = bytes;
    bridge(data[0] & 7);
    return 0;
}
