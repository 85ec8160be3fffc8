// The "alsamidi" MIDI driver (see alsamidi.h): one ALSA sequencer client
// "Qor" with an application input port and output port. Every readable port
// of the other clients becomes an input port, every writable one an output
// port, named "client:port" by their names; driver data (client << 8) | port.
//
// Threads: an input thread polls the sequencer (and an eventfd that stops it),
// decodes events into MIDI bytes and appends them to the MIDI system's ring;
// ports coming and going (the system's announce port) are handed to the main
// thread, which alone changes the port lists. Output runs on the timer or the
// main thread under the driver's lock, one byte encoder per output port; the
// MIDI system keeps an output port alive while output to it runs. The input
// thread holds the driver's lock from finding a port until its packet is
// queued, and a port is forgotten under that lock before it is deleted.
// Without a sequencer (no /dev/snd/seq) the driver says so once, with ALSA's
// error text, and stays unloaded.
#include "alsamidi.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct t_alsamidi {
    t_mididriver d;
    snd_seq_t* seq;
    int client;
    int appin;    // our port that receives from the inputs
    int appout;   // our port that sends to the outputs
    int stopfd;
    std::thread* thread;
    std::mutex* lock;
    std::map<t_atom_long, t_sysmidiport*>* inports;   // by driver data, for the input thread
    std::map<t_atom_long, snd_midi_event_t*>* encoders;
    snd_midi_event_t* decoder;
};

t_class* s_class = nullptr;
std::atomic<long> s_unavailable_posts{0};

// ALSA's own messages would go to the terminal; the driver says what matters
// on the console instead.
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

t_atom_long key_of(int client, int port)
{
    return (static_cast<t_atom_long>(client) << 8) | port;
}

std::string port_name(snd_seq_t* seq, const snd_seq_port_info_t* pinfo)
{
    snd_seq_client_info_t* cinfo;
    snd_seq_client_info_alloca(&cinfo);
    std::string client = "?";
    if (snd_seq_get_any_client_info(seq, snd_seq_port_info_get_client(pinfo), cinfo) == 0)
        client = snd_seq_client_info_get_name(cinfo);
    return client + ":" + snd_seq_port_info_get_name(pinfo);
}

// Makes the MIDI system's ports for one sequencer port (main thread).
void add_port(t_alsamidi* x, const snd_seq_port_info_t* pinfo)
{
    const int client = snd_seq_port_info_get_client(pinfo);
    const int port = snd_seq_port_info_get_port(pinfo);
    if (client == x->client || client == SND_SEQ_CLIENT_SYSTEM)
        return;
    const unsigned caps = snd_seq_port_info_get_capability(pinfo);
    if (caps & SND_SEQ_PORT_CAP_NO_EXPORT)
        return;
    const t_atom_long key = key_of(client, port);
    t_symbol* name = gensym(port_name(x->seq, pinfo).c_str());
    if ((caps & (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)) ==
            (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ) &&
        !sysmidi_data1toport(key, 1)) {
        t_sysmidiport* p = sysmidi_createport(sysmidi_uniqueid(), key, name, &x->d.d_ob, 1,
                                              SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED);
        if (p) {
            p->data1 = key;
            std::lock_guard<std::mutex> g(*x->lock);
            (*x->inports)[key] = p;
        }
    }
    if ((caps & (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE)) ==
            (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE) &&
        !sysmidi_data1toport(key, 0)) {
        t_sysmidiport* p = sysmidi_createport(sysmidi_uniqueid(), key, name, &x->d.d_ob, 0,
                                              SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED);
        if (p)
            p->data1 = key;
    }
}

void remove_port(t_alsamidi* x, t_atom_long key)
{
    for (long in = 1; in >= 0; --in) {
        if (t_sysmidiport* p = sysmidi_data1toport(key, in)) {
            if (in) {
                std::lock_guard<std::mutex> g(*x->lock);
                x->inports->erase(key);
            } else {
                std::lock_guard<std::mutex> g(*x->lock);
                auto it = x->encoders->find(key);
                if (it != x->encoders->end()) {
                    snd_midi_event_free(it->second);
                    x->encoders->erase(it);
                }
            }
            p->deletemark = 1;
            sysmidi_deletemarked(in);
        }
    }
}

// Hot-plug, on the main thread: "portstart"/"portexit" client port.
void alsamidi_hotplug(t_alsamidi* x, t_symbol* s, short ac, t_atom* av)
{
    if (ac < 2 || !x->seq)
        return;
    const int client = static_cast<int>(atom_getlong(av));
    const int port = static_cast<int>(atom_getlong(av + 1));
    if (s == gensym("portexit")) {
        remove_port(x, key_of(client, port));
        return;
    }
    snd_seq_port_info_t* pinfo;
    snd_seq_port_info_alloca(&pinfo);
    if (snd_seq_get_any_port_info(x->seq, client, port, pinfo) == 0) {
        add_port(x, pinfo);
        if (t_sysmidiport* p = sysmidi_data1toport(key_of(client, port), 1))
            if (p->enabled)
                snd_seq_connect_from(x->seq, x->appin, client, port);
    }
}

void input_thread(t_alsamidi* x)
{
    const int n = snd_seq_poll_descriptors_count(x->seq, POLLIN);
    std::vector<pollfd> fds(static_cast<size_t>(n) + 1);
    snd_seq_poll_descriptors(x->seq, fds.data(), static_cast<unsigned>(n), POLLIN);
    fds[static_cast<size_t>(n)].fd = x->stopfd;
    fds[static_cast<size_t>(n)].events = POLLIN;
    unsigned char buf[512];
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[static_cast<size_t>(n)].revents & POLLIN)
            return;
        snd_seq_event_t* ev = nullptr;
        while (snd_seq_event_input(x->seq, &ev) >= 0 && ev) {
            if (ev->type == SND_SEQ_EVENT_PORT_START || ev->type == SND_SEQ_EVENT_PORT_EXIT) {
                t_atom a[2];
                atom_setlong(a, ev->data.addr.client);
                atom_setlong(a + 1, ev->data.addr.port);
                defer(x, reinterpret_cast<method>(alsamidi_hotplug),
                      gensym(ev->type == SND_SEQ_EVENT_PORT_START ? "portstart" : "portexit"), 2, a);
                continue;
            }
            snd_midi_event_reset_decode(x->decoder);
            const long len = snd_midi_event_decode(x->decoder, buf, sizeof buf, ev);
            if (len <= 0)
                continue;
            // the lock holds the port from finding it until its packet is queued:
            // a port is forgotten under it before it is deleted (and its queued
            // packets cleared), so none of a deleted port is queued after
            std::lock_guard<std::mutex> g(*x->lock);
            // from a device port we listen to, or into one of our virtual input ports
            auto it = x->inports->find(key_of(ev->source.client, ev->source.port));
            if (it == x->inports->end() && ev->dest.client == x->client)
                it = x->inports->find(key_of(ev->dest.client, ev->dest.port));
            if (it == x->inports->end() || !it->second->enabled)
                continue;
            sysmidi_enqbigpacket(it->second, buf, len, 1, 0);
        }
    }
}

void alsamidi_output(t_object* driver, t_sysmidiport* port, long count, long b1, long b2, long b3)
{
    auto* x = reinterpret_cast<t_alsamidi*>(driver);
    if (!x->seq || !port || !port->enabled || count < 1 || count > 3)
        return;
    const unsigned char bytes[3] = {static_cast<unsigned char>(b1), static_cast<unsigned char>(b2),
                                    static_cast<unsigned char>(b3)};
    std::lock_guard<std::mutex> g(*x->lock);
    snd_midi_event_t*& enc = (*x->encoders)[port->data1];
    if (!enc && snd_midi_event_new(65536, &enc) < 0)
        return;
    for (long i = 0; i < count; ++i) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        if (snd_midi_event_encode_byte(enc, bytes[i], &ev) == 1) {
            snd_seq_ev_set_source(&ev, x->appout);
            if (port->dynamic)
                snd_seq_ev_set_subs(&ev);   // our own virtual port: to its subscribers
            else
                snd_seq_ev_set_dest(&ev, static_cast<int>(port->data1 >> 8), static_cast<int>(port->data1 & 255));
            snd_seq_ev_set_direct(&ev);
            snd_seq_event_output_direct(x->seq, &ev);
        }
    }
}

void* alsamidi_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_alsamidi*>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->d.d_name = gensym("alsamidi");
    x->d.d_available = 0;
    x->d.d_output = alsamidi_output;
    x->seq = nullptr;
    x->stopfd = -1;
    x->thread = nullptr;
    x->lock = new std::mutex;
    x->inports = new std::map<t_atom_long, t_sysmidiport*>;
    x->encoders = new std::map<t_atom_long, snd_midi_event_t*>;
    x->decoder = nullptr;
    return x;
}

void alsamidi_stop(t_alsamidi* x)
{
    if (x->thread) {
        const uint64_t one = 1;
        if (write(x->stopfd, &one, sizeof one) < 0) {
        }
        x->thread->join();
        delete x->thread;
        x->thread = nullptr;
    }
    if (x->seq)
        snd_seq_close(x->seq);
    x->seq = nullptr;
}

void alsamidi_free(t_alsamidi* x)
{
    alsamidi_stop(x);
    if (x->stopfd >= 0)
        close(x->stopfd);
    for (auto& e : *x->encoders)
        snd_midi_event_free(e.second);
    if (x->decoder)
        snd_midi_event_free(x->decoder);
    delete x->encoders;
    delete x->inports;
    delete x->lock;
}

void alsamidi_info(t_alsamidi* x)
{
    const int err = snd_seq_open(&x->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (err < 0) {
        x->seq = nullptr;
        if (s_unavailable_posts.fetch_add(1) == 0)
            object_error(&x->d.d_ob, "no MIDI sequencer, ALSA MIDI is unavailable: %s", snd_strerror(err));
        return;
    }
    x->d.d_available = 1;
}

void alsamidi_setup(t_alsamidi* x, t_object*)
{
    if (!x->seq)
        return;
    snd_seq_set_client_name(x->seq, "Qor");
    x->client = snd_seq_client_id(x->seq);
    x->appin = snd_seq_create_simple_port(x->seq, "Qor in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE |
                                                              SND_SEQ_PORT_CAP_NO_EXPORT,
                                          SND_SEQ_PORT_TYPE_APPLICATION);
    x->appout = snd_seq_create_simple_port(x->seq, "Qor out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT,
                                           SND_SEQ_PORT_TYPE_APPLICATION);
    snd_midi_event_new(65536, &x->decoder);
    snd_midi_event_no_status(x->decoder, 1);
    snd_seq_client_info_t* cinfo;
    snd_seq_port_info_t* pinfo;
    snd_seq_client_info_alloca(&cinfo);
    snd_seq_port_info_alloca(&pinfo);
    snd_seq_client_info_set_client(cinfo, -1);
    while (snd_seq_query_next_client(x->seq, cinfo) >= 0) {
        snd_seq_port_info_set_client(pinfo, snd_seq_client_info_get_client(cinfo));
        snd_seq_port_info_set_port(pinfo, -1);
        while (snd_seq_query_next_port(x->seq, pinfo) >= 0)
            add_port(x, pinfo);
    }
    snd_seq_connect_from(x->seq, x->appin, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
}

void connect_input(t_alsamidi* x, t_sysmidiport* p, bool on)
{
    if (!x->seq || !p || p->dynamic)
        return;
    const int client = static_cast<int>(p->data1 >> 8), port = static_cast<int>(p->data1 & 255);
    if (on)
        snd_seq_connect_from(x->seq, x->appin, client, port);
    else
        snd_seq_disconnect_from(x->seq, x->appin, client, port);
}

void alsamidi_openports(t_alsamidi* x)
{
    if (!x->seq || x->thread)
        return;
    std::vector<t_sysmidiport*> ports;
    {
        std::lock_guard<std::mutex> g(*x->lock);
        for (auto& e : *x->inports)
            ports.push_back(e.second);
    }
    for (t_sysmidiport* p : ports)
        if (p->enabled)
            connect_input(x, p, true);
    x->stopfd = eventfd(0, EFD_CLOEXEC);
    if (x->stopfd >= 0)
        x->thread = new std::thread(input_thread, x);
}

void alsamidi_setupdialog(t_alsamidi*) {}

void alsamidi_portenable(t_alsamidi* x, t_sysmidiport* port, long previous)
{
    if (!port || (previous != 0) == (port->enabled != 0))
        return;
    std::lock_guard<std::mutex> g(*x->lock);
    const bool input = x->inports->count(port->data1) && (*x->inports)[port->data1] == port;
    if (input)
        connect_input(x, port, port->enabled != 0);
}

void alsamidi_saveprefs(t_alsamidi*, t_symbol*, void*) {}

void create(t_alsamidi* x, long isinput, long ac, t_atom* av)
{
    if (!x->seq || ac < 1 || atom_gettype(av) != A_SYM)
        return;
    t_symbol* name = atom_getsym(av);
    const unsigned caps = isinput ? (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE)
                                  : (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    const int port = snd_seq_create_simple_port(x->seq, name->s_name, caps,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        object_error(&x->d.d_ob, "can't make port %s: %s", name->s_name, snd_strerror(port));
        return;
    }
    const t_atom_long key = key_of(x->client, port);
    t_sysmidiport* p = sysmidi_createport(sysmidi_uniqueid(), key, name, &x->d.d_ob, isinput,
                                          SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_DYNAMIC | SYSMIDI_PORT_SAVED);
    if (!p)
        return;
    p->data1 = key;
    if (isinput) {
        std::lock_guard<std::mutex> g(*x->lock);
        (*x->inports)[key] = p;
    }
}

void alsamidi_createinport(t_alsamidi* x, t_symbol*, long ac, t_atom* av)
{
    create(x, 1, ac, av);
}

void alsamidi_createoutport(t_alsamidi* x, t_symbol*, long ac, t_atom* av)
{
    create(x, 0, ac, av);
}

void alsamidi_deleteport(t_alsamidi* x, t_sysmidiport* port, long isinput, short* result)
{
    *result = 0;
    if (!x->seq || !port || !port->dynamic)
        return;
    if (snd_seq_delete_simple_port(x->seq, static_cast<int>(port->data1 & 255)) < 0)
        return;
    std::lock_guard<std::mutex> g(*x->lock);
    if (isinput)
        x->inports->erase(port->data1);
    *result = 1;
}

}  // namespace

extern "C" {

t_class* alsamidi_classinit(void)
{
    if (s_class)
        return s_class;
    snd_lib_error_set_handler(alsa_quiet);
    t_class* c = class_new("alsamidi", reinterpret_cast<method>(alsamidi_new), reinterpret_cast<method>(alsamidi_free),
                           sizeof(t_alsamidi), nullptr, A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(alsamidi_info), "mididriverinfo", 0);
    class_addmethod(c, reinterpret_cast<method>(alsamidi_setup), "setup", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(alsamidi_openports), "openports", 0);
    class_addmethod(c, reinterpret_cast<method>(alsamidi_setupdialog), "setupdialog", 0);
    class_addmethod(c, reinterpret_cast<method>(alsamidi_portenable), "portenable", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(alsamidi_saveprefs), "saveprefs", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(alsamidi_createinport), "createinport", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(alsamidi_createoutport), "createoutport", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(alsamidi_deleteport), "deleteinport", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(alsamidi_deleteport), "deleteoutport", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(alsamidi_stop), "stop", 0);
    class_register(gensym("box"), c);
    s_class = c;
    return c;
}

long alsamidi_unavailable_posts(void)
{
    return s_unavailable_posts.load();
}

#ifndef ALSAMIDI_STATIC
void ext_main(void*)
{
    alsamidi_classinit();
}
#endif

}  // extern "C"
