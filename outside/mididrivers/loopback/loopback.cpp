// The "loopback" MIDI driver (see loopback.h). Always available; it makes N
// pairs of ports "Loopback 1" ... "Loopback N" (N = 2, or the environment
// variable QOR_LOOPBACK_PORTS), and dynamic pairs on request
// ("createinport"/"createoutport"): an output port feeds the input port of
// the same pair, assembling raw bytes into whole messages first. With the
// environment variable QOR_LOOPBACK_TRACE set it posts each "portenable" it
// is told, so a test of the running program sees what reached the driver.
//
// Threads: the output function runs on the timer thread or the main thread,
// under the driver's lock; everything else on the main thread. The input port
// a packet goes to is found and the packet queued under that lock, and a
// deleted input port is forgotten under it first, so nothing is queued for a
// port after it is gone.
#include "loopback.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Assembles a byte stream into whole messages, as a device's input would.
struct Assembler {
    t_uint8 status = 0;
    int expected = 0;
    t_uint8 msg[3] = {};
    int have = 0;   // data bytes of the message being assembled
    bool insysex = false;
    std::vector<t_uint8> sysex;
};

struct t_loopback {
    t_mididriver d;
    long npairs;
    long nextnum;
    std::mutex* lock;
    std::map<t_atom_long, std::vector<t_uint8>>* transcripts;
    std::map<t_atom_long, Assembler>* assemblers;
    std::map<std::string, t_atom_long>* dynamic;   // pair numbers of dynamic ports by name
    std::map<t_atom_long, t_sysmidiport*>* inports;  // input ports by pair number (under the lock)
    long enablecalls;
    t_sysmidiport* lastenable;
    long lastprevious;
    bool trace;   // QOR_LOOPBACK_TRACE set: each "portenable" is posted
};

t_class* s_class = nullptr;
constexpr size_t k_transcript = 65536;   // bytes kept per output port

// Under the driver's lock: the packet to the input port of the same pair.
void deliver(t_sysmidiport* out, const t_uint8* bytes, long n)
{
    auto* x = reinterpret_cast<t_loopback*>(out->driver);
    auto it = x->inports->find(out->data1);
    if (it != x->inports->end() && it->second->enabled)
        sysmidi_enqbigpacket(it->second, const_cast<t_uint8*>(bytes), n, 1, 0);
}

int length_of(t_uint8 status)
{
    if (status < 0xF0)
        return ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 2 : 3;
    static const int syslen[16] = {0, 2, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    return syslen[status & 15];
}

void feed(t_sysmidiport* out, Assembler& a, t_uint8 b)
{
    if (b >= 0xF8) {
        deliver(out, &b, 1);
        return;
    }
    if (b == 0xF0) {
        a.insysex = true;
        a.sysex.assign(1, b);
        return;
    }
    if (a.insysex) {
        if (b < 0x80 || b == 0xF7) {
            a.sysex.push_back(b);
            if (b == 0xF7) {
                deliver(out, a.sysex.data(), static_cast<long>(a.sysex.size()));
                a.sysex.clear();
                a.insysex = false;
            } else if (a.sysex.size() >= 256) {
                // a long message goes on in parts; the next ones carry data bytes only
                deliver(out, a.sysex.data(), static_cast<long>(a.sysex.size()));
                a.sysex.clear();
            }
            return;
        }
        // another status ends the message as it stands
        if (!a.sysex.empty())
            deliver(out, a.sysex.data(), static_cast<long>(a.sysex.size()));
        a.sysex.clear();
        a.insysex = false;
    }
    if (b & 0x80) {
        a.status = b;
        a.expected = length_of(b);
        a.have = 0;
        if (a.expected <= 1) {
            deliver(out, &b, 1);
            a.status = 0;
        }
        return;
    }
    if (!a.status)
        return;
    a.msg[0] = a.status;
    a.msg[1 + a.have++] = b;
    if (1 + a.have >= a.expected) {
        deliver(out, a.msg, a.expected);
        a.have = 0;
        if (a.status >= 0xF0)
            a.status = 0;   // running status holds for channel messages only
    }
}

void loopback_output(t_object* driver, t_sysmidiport* port, long count, long b1, long b2, long b3)
{
    auto* x = reinterpret_cast<t_loopback*>(driver);
    if (!port || !port->enabled || count < 1 || count > 3)
        return;
    const t_uint8 bytes[3] = {static_cast<t_uint8>(b1), static_cast<t_uint8>(b2), static_cast<t_uint8>(b3)};
    std::lock_guard<std::mutex> g(*x->lock);
    auto& t = (*x->transcripts)[port->data1];
    if (t.size() >= k_transcript) {
        // the last bytes are kept: a driver used for long does not grow without end
        t.erase(t.begin(), t.begin() + static_cast<long>(k_transcript / 2));
    }
    t.insert(t.end(), bytes, bytes + count);
    Assembler& a = (*x->assemblers)[port->data1];
    for (long i = 0; i < count; ++i)
        feed(port, a, bytes[i]);
}

void* loopback_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_loopback*>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->d.d_name = gensym("loopback");
    x->d.d_available = 0;
    x->d.d_output = loopback_output;
    const char* env = std::getenv("QOR_LOOPBACK_PORTS");
    x->npairs = env ? std::strtol(env, nullptr, 10) : 2;
    if (x->npairs < 0 || x->npairs > 64)
        x->npairs = 2;
    x->nextnum = 1000;
    const char* trace = std::getenv("QOR_LOOPBACK_TRACE");
    x->trace = trace && *trace && std::strcmp(trace, "0") != 0;
    x->lock = new std::mutex;
    x->transcripts = new std::map<t_atom_long, std::vector<t_uint8>>;
    x->assemblers = new std::map<t_atom_long, Assembler>;
    x->dynamic = new std::map<std::string, t_atom_long>;
    x->inports = new std::map<t_atom_long, t_sysmidiport*>;
    return x;
}

void loopback_free(t_loopback* x)
{
    delete x->lock;
    delete x->transcripts;
    delete x->assemblers;
    delete x->dynamic;
    delete x->inports;
}

void loopback_info(t_loopback* x)
{
    x->d.d_available = 1;
}

void loopback_setup(t_loopback* x, t_object*)
{
    for (long k = 1; k <= x->npairs; ++k) {
        std::string name = "Loopback " + std::to_string(k);
        t_symbol* s = gensym(name.c_str());
        for (long in = 1; in >= 0; --in) {
            t_sysmidiport* p = sysmidi_createport(sysmidi_uniqueid(), k, s, &x->d.d_ob, in,
                                                  SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED);
            if (p) {
                p->data1 = k;
                if (in) {
                    std::lock_guard<std::mutex> g(*x->lock);
                    (*x->inports)[k] = p;
                }
            }
        }
    }
}

void loopback_openports(t_loopback*) {}

void loopback_setupdialog(t_loopback*) {}

void loopback_portenable(t_loopback* x, t_sysmidiport* port, long previous)
{
    ++x->enablecalls;
    x->lastenable = port;
    x->lastprevious = previous;
    if (x->trace && port)
        object_post(&x->d.d_ob, "portenable %s %s %ld (was %ld)", sysmidi_data1toport(port->data1, 1) == port ? "input" : "output",
                    port->name ? port->name->s_name : "", static_cast<long>(port->enabled), previous);
}

void loopback_saveprefs(t_loopback* x, t_symbol* md, void* b)
{
    textpreferences_addraw(b, "ssl", md, gensym("pairs"), static_cast<int>(x->npairs));
}

// "#MD pairs n" read back: the count of pairs the next run makes when the
// environment does not say.
void loopback_pairs(t_loopback*, t_atom_long) {}

void create(t_loopback* x, long isinput, long ac, t_atom* av)
{
    if (ac < 1 || atom_gettype(av) != A_SYM)
        return;
    t_symbol* name = atom_getsym(av);
    t_atom_long num = 0;
    {
        std::lock_guard<std::mutex> g(*x->lock);
        auto it = x->dynamic->find(name->s_name);
        if (it == x->dynamic->end()) {
            num = ++x->nextnum;
            (*x->dynamic)[name->s_name] = num;
        } else {
            num = it->second;
        }
    }
    // not under the lock: output holds the MIDI system's ports while it takes it
    t_sysmidiport* p = sysmidi_createport(sysmidi_uniqueid(), num, name, &x->d.d_ob, isinput,
                                          SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_DYNAMIC | SYSMIDI_PORT_SAVED);
    if (p) {
        p->data1 = num;
        if (isinput) {
            std::lock_guard<std::mutex> g(*x->lock);
            (*x->inports)[num] = p;
        }
    }
}

void loopback_createinport(t_loopback* x, t_symbol*, long ac, t_atom* av)
{
    create(x, 1, ac, av);
}

void loopback_createoutport(t_loopback* x, t_symbol*, long ac, t_atom* av)
{
    create(x, 0, ac, av);
}

void loopback_deleteport(t_loopback* x, t_sysmidiport* port, long isinput, short* result)
{
    *result = port && port->dynamic ? 1 : 0;
    if (*result && isinput) {
        // forgotten before the MIDI system deletes it: output queues nothing more for it
        std::lock_guard<std::mutex> g(*x->lock);
        auto it = x->inports->find(port->data1);
        if (it != x->inports->end() && it->second == port)
            x->inports->erase(it);
    }
}

void loopback_dump(t_loopback* x)
{
    std::lock_guard<std::mutex> g(*x->lock);
    for (auto& t : *x->transcripts) {
        std::string line;
        for (t_uint8 b : t.second)
            line += std::to_string(b) + " ";
        object_post(&x->d.d_ob, "port %lld: %s", static_cast<long long>(t.first), line.c_str());
    }
}

void loopback_stop(t_loopback*) {}

}  // namespace

extern "C" {

t_class* loopback_classinit(void)
{
    if (s_class)
        return s_class;
    t_class* c = class_new("loopback", reinterpret_cast<method>(loopback_new), reinterpret_cast<method>(loopback_free),
                           sizeof(t_loopback), nullptr, A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_info), "mididriverinfo", 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_setup), "setup", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_openports), "openports", 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_setupdialog), "setupdialog", 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_portenable), "portenable", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_saveprefs), "saveprefs", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_pairs), "pairs", A_LONG, 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_createinport), "createinport", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_createoutport), "createoutport", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_deleteport), "deleteinport", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_deleteport), "deleteoutport", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_dump), "dump", 0);
    class_addmethod(c, reinterpret_cast<method>(loopback_stop), "stop", 0);
    class_register(gensym("box"), c);
    s_class = c;
    return c;
}

long loopback_transcript(t_object* driver, t_atom_long data1, unsigned char* out, long max)
{
    auto* x = reinterpret_cast<t_loopback*>(driver);
    std::lock_guard<std::mutex> g(*x->lock);
    auto it = x->transcripts->find(data1);
    if (it == x->transcripts->end())
        return 0;
    const long n = static_cast<long>(it->second.size());
    for (long i = 0; i < n && i < max; ++i)
        out[i] = it->second[static_cast<size_t>(i)];
    return n;
}

void loopback_cleartranscripts(t_object* driver)
{
    auto* x = reinterpret_cast<t_loopback*>(driver);
    std::lock_guard<std::mutex> g(*x->lock);
    x->transcripts->clear();
    x->assemblers->clear();
}

long loopback_enablecalls(t_object* driver, t_sysmidiport** lastport, long* lastprevious)
{
    auto* x = reinterpret_cast<t_loopback*>(driver);
    if (lastport)
        *lastport = x->lastenable;
    if (lastprevious)
        *lastprevious = x->lastprevious;
    return x->enablecalls;
}

#ifndef LOOPBACK_STATIC
void ext_main(void*)
{
    loopback_classinit();
}
#endif

}  // extern "C"
