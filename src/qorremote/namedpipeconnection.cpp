// The class "namedpipeconnection": the same messages as "tcpconnection" on the
// toolkit's NamedPipe. A listener makes a new pipe under its name, waits for a
// client's first byte (kept as the peeked byte and delivered by the first
// "read"), hands the connection to its handler on a detached thread, and makes
// the next pipe. Only made when some code asks for the class by name.
//
// Threads: the owner's thread uses the connection; the listening thread parks
// the pipe that waits for a client in `waiting` under `lock`, so "stoplistening"
// can cancel that wait.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <juce_core/juce_core.h>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qorremote/qorremote_internal.h"
#include "qorremote/tcpconnection.h"

using namespace qor;

namespace {

// A pipe name is one channel (two FIFOs): the listener makes the next pipe
// only when the client before has been handled, or a new pipe would take the
// bytes of the connection still open. Shared with the handler thread.
struct PipeTurn {
    std::mutex lock;
    std::condition_variable done;
    bool busy = false;
};

struct PipeState {
    std::unique_ptr<juce::NamedPipe> pipe;
    std::mutex lock;   // guards `waiting`
    juce::NamedPipe* waiting = nullptr;   // a listener's pipe that waits for a client's first byte
    std::thread listenThread;
    std::atomic<bool> stop{false};
    t_object* handler = nullptr;
    t_symbol* pipeName = nullptr;
    char peekByte = 0;
    char hasPeek = 0;
    std::shared_ptr<PipeTurn> turn = std::make_shared<PipeTurn>();
};

struct t_namedpipeconnection {
    t_object ob;
    PipeState* st;
};

t_class* s_namedpipe_class = nullptr;

t_namedpipeconnection* make_pipeconnection(std::unique_ptr<juce::NamedPipe> pipe)
{
    namedpipeconnection_initclass();
    auto* x = static_cast<t_namedpipeconnection*>(object_alloc(s_namedpipe_class));
    if (!x)
        return nullptr;
    x->st = new PipeState();
    x->st->pipe = std::move(pipe);
    return x;
}

void* namedpipeconnection_new(void)
{
    return make_pipeconnection(nullptr);
}

long namedpipeconnection_stoplistening(t_namedpipeconnection* x);

void namedpipeconnection_free(t_namedpipeconnection* x)
{
    if (!x->st)
        return;
    namedpipeconnection_stoplistening(x);
    if (x->st->pipe)
        x->st->pipe->close();
    delete x->st;
    x->st = nullptr;
}

bool is_open(t_namedpipeconnection* x)
{
    return x->st && x->st->pipe && x->st->pipe->isOpen();
}

long namedpipeconnection_connect(t_namedpipeconnection* x, t_symbol* name)
{
    if (!x->st || !name || !name->s_name[0])
        return -1;
    auto p = std::make_unique<juce::NamedPipe>();
    if (!p->openExisting(name->s_name))
        return -1;
    x->st->pipe = std::move(p);
    x->st->hasPeek = 0;
    return 0;
}

long namedpipeconnection_disconnect(t_namedpipeconnection* x)
{
    if (!x->st || !x->st->pipe)
        return -1;
    x->st->pipe->close();
    return 0;
}

long namedpipeconnection_isconnected(t_namedpipeconnection* x)
{
    return is_open(x) ? 1 : 0;
}

long namedpipeconnection_write(t_namedpipeconnection* x, const char* bytes, long count)
{
    if (!is_open(x) || count < 0 || (count && !bytes) || count > INT32_MAX)
        return -1;
    if (count == 0)
        return 0;
    const int n = x->st->pipe->write(bytes, static_cast<int>(count), -1);
    return n == count ? n : -1;
}

// The peeked byte first, then the rest from the pipe until all have arrived:
// the count, or -1 when the pipe fails before all have (0 for an empty request).
long namedpipeconnection_read(t_namedpipeconnection* x, char* buf, long count)
{
    if (!buf || count <= 0 || !x->st || !x->st->pipe)
        return 0;
    long done = 0;
    if (x->st->hasPeek) {
        buf[0] = x->st->peekByte;
        x->st->hasPeek = 0;
        done = 1;
    }
    if (done < count) {
        const int n = x->st->pipe->read(buf + done, static_cast<int>(count - done), -1);
        if (n != count - done)
            return -1;
        done = count;
    }
    return done;
}

long namedpipeconnection_readline(t_namedpipeconnection* x, char** line, long* length)
{
    if (!is_open(x) || !line || !length)
        return -1;
    *line = nullptr;
    *length = 0;
    long cap = 256;
    char* out = sysmem_newptr(cap);
    if (!out)
        return -1;
    long n = 0;
    long result = -1;
    for (;;) {
        char c = 0;
        if (namedpipeconnection_read(x, &c, 1) != 1)
            break;
        if (c == '\r')
            continue;
        if (c == '\n') {
            result = 0;
            break;
        }
        if (n + 1 >= cap) {
            if (cap * 2 > qor::remote::kMaxLineBytes + 1)
                break;
            char* grown = sysmem_resizeptr(out, cap * 2);
            if (!grown) {
                sysmem_freeptr(out);
                out = nullptr;
                break;
            }
            out = grown;
            cap *= 2;
        }
        out[n++] = c;
    }
    if (out)
        out[n] = 0;
    *line = out;
    *length = n;
    return result;
}

long namedpipeconnection_waitforclientdisconnect(t_namedpipeconnection* x)
{
    x->st->hasPeek = 0;
    char c = 0;
    while (is_open(x) && x->st->pipe->read(&c, 1, 100) > 0) {
    }
    return 0;
}

void free_later(t_namedpipeconnection* c, t_symbol*, short, t_atom*)
{
    object_free(c);
}

void pipe_listen_loop(t_namedpipeconnection* x)
{
    PipeState* st = x->st;
    while (!st->stop.load()) {
        {
            std::unique_lock<std::mutex> g(st->turn->lock);
            st->turn->done.wait(g, [st] { return !st->turn->busy || st->stop.load(); });
            if (st->stop.load())
                break;
        }
        auto p = std::make_unique<juce::NamedPipe>();
        if (!p->createNewPipe(st->pipeName->s_name)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        t_namedpipeconnection* c = make_pipeconnection(std::move(p));
        if (!c)
            break;
        c->st->handler = st->handler;
        juce::NamedPipe* waiting = c->st->pipe.get();
        {
            // park the pipe that waits for a client, so that stoplistening can cancel its read
            std::lock_guard<std::mutex> g(st->lock);
            if (st->stop.load()) {
                object_free(c);
                break;
            }
            st->waiting = waiting;
        }
        char first = 0;
        const int n = waiting->read(&first, 1, -1);
        {
            std::lock_guard<std::mutex> g(st->lock);
            st->waiting = nullptr;
        }
        if (n == 1) {
            c->st->peekByte = first;
            c->st->hasPeek = 1;
            t_object* handler = st->handler;
            std::shared_ptr<PipeTurn> turn = st->turn;
            {
                std::lock_guard<std::mutex> g(turn->lock);
                turn->busy = true;
            }
            try {
                std::thread([handler, c, turn] {
                    object_method(handler, gensym("handleconnection"), c);
                    std::lock_guard<std::mutex> g(turn->lock);
                    turn->busy = false;
                    turn->done.notify_all();
                }).detach();
            } catch (...) {
                std::lock_guard<std::mutex> g(turn->lock);
                turn->busy = false;
                object_free(c);
            }
        } else if (st->stop.load()) {
            defer_low(c, as_method(free_later), nullptr, 0, nullptr);
        } else {
            object_free(c);
        }
    }
}

long namedpipeconnection_startlistening(t_namedpipeconnection* x, t_symbol*, short ac, t_atom* av)
{
    if (!x->st || ac < 2 || !av || atom_gettype(av) != A_SYM)
        return -1;
    namedpipeconnection_stoplistening(x);
    x->st->stop.store(false);
    x->st->handler = static_cast<t_object*>(atom_getobj(av + 1));
    x->st->pipeName = atom_getsym(av);
    try {
        x->st->listenThread = std::thread(pipe_listen_loop, x);
    } catch (...) {
        return -1;
    }
    return 0;
}

long namedpipeconnection_stoplistening(t_namedpipeconnection* x)
{
    if (!x->st || !x->st->listenThread.joinable())
        return 0;
    x->st->stop.store(true);
    {
        std::lock_guard<std::mutex> g(x->st->lock);
        if (x->st->waiting)
            x->st->waiting->close();   // cancels the pending read
    }
    {
        std::lock_guard<std::mutex> g(x->st->turn->lock);
        x->st->turn->done.notify_all();
    }
    x->st->listenThread.join();
    {
        // the handler of the last client returns before the listener goes
        std::unique_lock<std::mutex> g(x->st->turn->lock);
        x->st->turn->done.wait_for(g, std::chrono::seconds(10), [x] { return !x->st->turn->busy; });
    }
    return 0;
}

}  // namespace

QOR_BEGIN_C

void namedpipeconnection_initclass(void)
{
    if (s_namedpipe_class)
        return;
    t_class* c = class_new("namedpipeconnection", as_method(namedpipeconnection_new),
                           as_method(namedpipeconnection_free), sizeof(t_namedpipeconnection), nullptr, 0);
    add_private_methods(c, {
        {"connect", as_method(namedpipeconnection_connect)},
        {"disconnect", as_method(namedpipeconnection_disconnect)},
        {"startlistening", as_method(namedpipeconnection_startlistening)},
        {"stoplistening", as_method(namedpipeconnection_stoplistening)},
        {"isconnected", as_method(namedpipeconnection_isconnected)},
        {"write", as_method(namedpipeconnection_write)},
        {"read", as_method(namedpipeconnection_read)},
        {"readline", as_method(namedpipeconnection_readline)},
        {"waitforclientdisconnect", as_method(namedpipeconnection_waitforclientdisconnect)},
    });
    class_register(QOR_CSYM(nobox), c);
    s_namedpipe_class = c;
}

QOR_END_C

t_object* namedpipeconnection_newwithnamedpipe(juce::NamedPipe* pipe)
{
    return reinterpret_cast<t_object*>(make_pipeconnection(std::unique_ptr<juce::NamedPipe>(pipe)));
}
