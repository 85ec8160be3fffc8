// The system log and the debug output on Linux.
//
// Any thread. Each record is one syslog(3) call, one write call on standard
// error when that copy is on (a line end is added there when the text lacks
// one, so records never run together), and one O_APPEND write to the capture file named by
// QOR_SYSLOG_CAPTURE (the text exactly as given). The hook list is guarded by
// its own mutex; hooks run under it, so they must not write to the log.
#include "system/syslog.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/object/internal_linkage.h"

namespace {

struct HookEntry {
    t_syslog_hook fn;
    void* ctx;
};

constexpr int kMaxHooks = 32;
std::mutex g_hooks_mutex;
HookEntry g_hooks[kMaxHooks];
std::atomic<int> g_hook_count{0};

// -1 until decided: by syslog_setstderr, else by QOR_LOG_STDERR at first use.
std::atomic<int> g_to_stderr{-1};

bool to_stderr()
{
    int v = g_to_stderr.load(std::memory_order_relaxed);
    if (v < 0) {
        const char* env = std::getenv("QOR_LOG_STDERR");
        int wanted = (env && *env && std::strcmp(env, "0") != 0) ? 1 : 0;
        g_to_stderr.compare_exchange_strong(v, wanted, std::memory_order_relaxed);
        v = g_to_stderr.load(std::memory_order_relaxed);
    }
    return v == 1;
}

void call_hooks(t_syslog_kind kind, const char* text)
{
    if (g_hook_count.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    int n = g_hook_count.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        g_hooks[i].fn(g_hooks[i].ctx, kind, text);
}

// Writes all of the buffers, retrying after short writes and interruptions.
void write_fully(int fd, iovec* iov, int count)
{
    while (count > 0) {
        ssize_t n = ::writev(fd, iov, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        while (count > 0 && static_cast<size_t>(n) >= iov->iov_len) {
            n -= static_cast<ssize_t>(iov->iov_len);
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + n;
            iov->iov_len -= static_cast<size_t>(n);
        }
    }
}

void write_stderr_line(const char* text, size_t len)
{
    static char newline[] = "\n";
    iovec iov[2] = {{const_cast<char*>(text), len}, {newline, 1}};
    bool ends_with_newline = len > 0 && text[len - 1] == '\n';
    write_fully(STDERR_FILENO, iov, ends_with_newline ? 1 : 2);
}

void append_capture(const char* text, size_t len)
{
    const char* path = std::getenv("QOR_SYSLOG_CAPTURE");
    if (!path || !*path)
        return;
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    iovec iov = {const_cast<char*>(text), len};
    write_fully(fd, &iov, 1);
    ::close(fd);
}

}  // namespace

QOR_INTERNAL void cocoa_utils_outputdebugstring(const char* text)
{
    if (!text)
        text = "";
    size_t len = std::strlen(text);
    if (to_stderr())
        write_stderr_line(text, len);
    ::syslog(LOG_NOTICE, "%s", text);
    append_capture(text, len);
    call_hooks(SYSLOG_RECORD, text);
}

QOR_INTERNAL void sysdebug_output(const char* text)
{
    if (!text)
        text = "";
    write_stderr_line(text, std::strlen(text));
    call_hooks(SYSLOG_DEBUG, text);
}

QOR_INTERNAL void syslog_setstderr(long on)
{
    g_to_stderr.store(on ? 1 : 0, std::memory_order_relaxed);
}

QOR_INTERNAL long syslog_getstderr(void)
{
    return to_stderr() ? 1 : 0;
}

QOR_INTERNAL void syslog_addhook(t_syslog_hook fn, void* ctx)
{
    if (!fn)
        return;
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    int n = g_hook_count.load(std::memory_order_relaxed);
    if (n >= kMaxHooks)
        return;
    g_hooks[n] = {fn, ctx};
    g_hook_count.store(n + 1, std::memory_order_release);
}

QOR_INTERNAL void syslog_removehook(t_syslog_hook fn, void* ctx)
{
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    int n = g_hook_count.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        if (g_hooks[i].fn == fn && g_hooks[i].ctx == ctx) {
            for (int j = i; j + 1 < n; ++j)
                g_hooks[j] = g_hooks[j + 1];
            g_hook_count.store(n - 1, std::memory_order_release);
            return;
        }
    }
}
