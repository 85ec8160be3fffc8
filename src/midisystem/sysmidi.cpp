// The MIDI system: the "sysmidi" object bound to "#SM", its drivers and
// ports, the input ring and the input dispatcher the scheduler's poll runs.
//
// Threads: drivers append to the ring from any thread under s_ringlock; the
// poll (timer or main thread) takes one record at a time, copied out under the
// same lock. Everything else (driver loading, the lists, the messages,
// preferences) runs on the main thread.
//
// Ring invariants: a record starts below the wrap size and may run into the
// 300-byte slack behind it; a record ending at or past the wrap size sends the
// write position to 0. The write position never catches up with the read
// position (equal positions mean empty): a packet that does not fit is dropped
// whole and counted. A deleted port's unread records are cleared (their port
// made null, so the reader skips them) and the port block is freed only when no
// packet of it is being dispatched.
//
// Output may run on the timer thread while the main thread deletes the port:
// every port is in a set of live ports, and output (holding that set shared)
// goes only to a port still in it; a deleted port leaves the set (exclusively)
// before it is freed, and its memory is kept for the next 1,024 deletions so
// that no port made meanwhile has its address. Drivers hold their own lock from finding a port to
// queueing its packet, and forget the port under that lock before deleting it.
#include "midisystem/sysmidi.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <strings.h>
#include <unordered_set>
#include <vector>

#include "core/app/main.h"
#include "core/files/loader_patcher.h"
#include "core/object/globals.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "core/sched/sched_internal.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"
#include "qor/qor_patcherwalk.h"
#include "qor/qor_preferences.h"

using qor::builtin::as_method;

namespace {

// Set once by sysmidi_makeinstance. The exported calls test it first and answer a default, such as
// null or 16 channels, while there is no system yet.
t_sysmidi* s_sm = nullptr;
t_class* s_sysmidi_class = nullptr;
std::mutex s_ringlock;
// Starts at 1, so sysmidi_uniqueid does not begin with 0, the value sysmidi_parseport answers when
// there is no system or no symbol.
std::atomic<t_atom_long> s_nextid{1};
short s_driverpath = 0;
// Counted on whatever thread a driver calls from and read without s_ringlock, hence atomic. It is
// a running total and is not reset after a report.
std::atomic<t_atom_long> s_dropped{0};
t_atom_long s_dropped_reported = 0;
// Far enough in the past that the first overflow is reported at once instead of waiting out the
// one-second gap in dropped_report.
double s_dropped_reporttime = -1e300;
// Packets taken and not yet fully dispatched (under s_ringlock).
long s_dispatching = 0;
std::vector<t_sysmidiport*> s_retired;   // deleted ports waiting for their dispatch to end (under s_ringlock)
// Freed port blocks are kept a while before their memory goes back (under
// s_ringlock): a port pointer another thread read just before the port was
// deleted then names no port made since, and output refuses it.
// (made once and never destroyed, so the blocks it keeps stay reachable at exit)
std::deque<t_sysmidiport*>& quarantine()
{
    static auto* q = new std::deque<t_sysmidiport*>;
    return *q;
}
constexpr size_t k_quarantine = 1024;

// Call with s_ringlock held, as retire and sysmidi_rcvpacket do. The queue is first in, first out:
// with 1,024 blocks held, adding one more gives the oldest back to the allocator.
void port_free(t_sysmidiport* p)
{
    std::deque<t_sysmidiport*>& q = quarantine();
    q.push_back(p);
    while (q.size() > k_quarantine) {
        sysmem_freeptr(q.front());
        q.pop_front();
    }
}
// Not locked, so sysmidi_addclient and sysmidi_removeclient must stay on the main thread. The list
// does not own its objects; each must remove itself before it is freed, or tell_deleted would call
// into freed memory.
std::vector<t_object*> s_clients;        // objects holding a port (main thread)
// Ports that may be written to: shared while output runs, exclusive to change.
std::shared_mutex s_liveports_lock;
// Made on first use and kept for the life of the process. Callers hold s_liveports_lock: shared to
// look a port up, exclusively to insert or erase.
std::unordered_set<t_sysmidiport*>& liveports()
{
    static auto* s = new std::unordered_set<t_sysmidiport*>;
    return *s;
}
// Null until sysmidi_setwindowhooks is called. The struct is not copied, so it must outlive its
// use here, and both the pointer and the single hook are tested before each call.
const t_sysmidi_windowhooks* s_window = nullptr;

// Flag in byte 8 of a record: when set, the record has no time field and its data starts at byte
// 17 instead of byte 25.
constexpr t_uint8 kNoStamp = 0x80;
// Bytes 0 to 7 hold the port pointer, byte 8 the flags and bytes 9 to 16 the data length.
// ring_write, retire and sysmidi_rcvpacket each spell out this layout, so a change must be made in
// all three.
constexpr long kHeader = 17;        // port, flags, length
// The header and an 8-byte double at bytes 17 to 24. A stamped three-byte message thus takes 28
// bytes in the ring, an unstamped one 20.
constexpr long kStamped = 25;       // with the time

t_symbol* sym_innum()
{
    static t_symbol* s = gensym("innum");
    return s;
}

t_linklist* portlist(long isinput)
{
    return s_sm ? (isinput ? s_sm->s_inports : s_sm->s_outports) : nullptr;
}

// Walks the list in order and answers the first port that matches, so among ports with the same
// name, abbreviation or offset the earliest one wins. Null when nothing matches or there is no
// system.
template <typename F>
t_sysmidiport* findport(long isinput, F match)
{
    t_linklist* l = portlist(isinput);
    if (!l)
        return nullptr;
    const t_atom_long n = linklist_getsize(l);
    for (t_atom_long i = 0; i < n; ++i) {
        auto* p = static_cast<t_sysmidiport*>(linklist_getindex(l, i));
        if (p && match(p))
            return p;
    }
    return nullptr;
}

// Each port counts for 16 channels whatever its offset: three input ports give 48. Call it after
// every change to either port list, since sysmidi_inchans and sysmidi_outchans answer these stored
// numbers.
void update_channels()
{
    if (!s_sm)
        return;
    s_sm->s_inchans = static_cast<short>(linklist_getsize(s_sm->s_inports) * 16);
    s_sm->s_outchans = static_cast<short>(linklist_getsize(s_sm->s_outports) * 16);
}

// Never answers null, so callers can read s_name directly even for a port without a driver or a
// driver without a name.
t_symbol* drivername(t_object* driver)
{
    auto* d = reinterpret_cast<t_mididriver*>(driver);
    return d && d->d_name ? d->d_name : gensym("");
}

// --- the ring ---------------------------------------------------------------------

// Room for a record of `size` bytes at write position w, reading at r: the
// record must not reach unread bytes and the write position must not land on
// the read position. Answers the position after the record, or -1.
t_atom_long ring_fits(t_atom_long w, t_atom_long r, t_atom_long wrap, long size)
{
    // Example with a wrap size of 1000 and a record of 28 bytes: from w = 100 and r = 50 the
    // answer is 128. From w = 990 the end is 1018, so the record runs into the slack and the
    // answer is 0, provided r is above 0.
    const t_atom_long end = w + size;
    if (w >= r) {
        if (end < wrap)
            return end;
        return r > 0 ? 0 : -1;   // wrapping onto an unread start at 0 would read as empty
    }
    // Here the writer has wrapped and is behind the reader. The test is strict because ending
    // exactly at r would make the positions equal, and a full ring would then read as empty.
    return end < r ? end : -1;
}

// Fields are copied with memcpy because records follow each other without padding, so the pointer,
// length and time may lie at unaligned addresses. The caller holds s_ringlock and has checked the
// room with ring_fits.
void ring_write(t_atom_long at, t_sysmidiport* port, const t_uint8* bytes, long n, bool stamped, double time)
{
    t_uint8* p = s_sm->s_ring + at;
    std::memcpy(p, &port, 8);
    p[8] = stamped ? 0 : kNoStamp;
    const t_atom_long len = n;
    std::memcpy(p + 9, &len, 8);
    p += kHeader;
    if (stamped) {
        std::memcpy(p, &time, 8);
        p += 8;
    }
    std::memcpy(p, bytes, static_cast<size_t>(n));
}

// Appends the packet as one record or, for system exclusive, several; false
// (and counted) when the ring has no room for all of it.
bool ring_append(t_sysmidiport* port, const t_uint8* bytes, t_atom_long length, bool stamped, double time, long head)
{
    std::lock_guard<std::mutex> lock(s_ringlock);
    // The read position cannot move while the lock is held, so one copy of it serves both passes
    // below.
    const t_atom_long wrap = s_sm->s_wrapsize, r = s_sm->s_readpos;
    t_atom_long w = s_sm->s_writepos;
    // A dry run over the pieces that writes nothing. Only when all of them fit does the second
    // pass start, so the reader never meets the front of a message whose tail was dropped. A
    // message refused here counts as one drop, however many pieces it has.
    for (t_atom_long done = 0; done < length;) {
        const long n = static_cast<long>(length - done < SYSMIDI_MAXPACKET ? length - done : SYSMIDI_MAXPACKET);
        w = ring_fits(w, r, wrap, head + n);
        if (w < 0) {
            s_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        done += n;
    }
    // The second pass repeats the same steps from the same start, so ring_fits gives the same
    // positions and cannot fail now. Both loops must cut the message in the same way.
    w = s_sm->s_writepos;
    for (t_atom_long done = 0; done < length;) {
        const long n = static_cast<long>(length - done < SYSMIDI_MAXPACKET ? length - done : SYSMIDI_MAXPACKET);
        // Each piece gets its own header and the same time. A message of twice SYSMIDI_MAXPACKET
        // plus 5 bytes becomes three records, the last with 5 data bytes.
        ring_write(w, port, bytes + done, n, stamped, time);
        w = ring_fits(w, r, wrap, head + n);
        done += n;
    }
    // Published once, after the last piece is in place. The reader takes the same lock, so it sees
    // either none of the message or all of it.
    s_sm->s_writepos = w;
    return true;
}

// Reports the total so far rather than the increase, and at most once in 1000 ms. Drops that fall
// inside that gap are not lost: the totals still differ, so a later poll reports them.
void dropped_report(double now)
{
    const t_atom_long d = s_dropped.load(std::memory_order_relaxed);
    if (d == s_dropped_reported || now - s_dropped_reporttime < 1000.0)
        return;
    s_dropped_reported = d;
    s_dropped_reporttime = now;
    qor_error("sysmidi: MIDI input overflow: %lld packets dropped", static_cast<long long>(d));
}

// --- ports ------------------------------------------------------------------------

bool is_client(t_object* x)
{
    for (t_object* c : s_clients)
        if (c == x)
            return true;
    return false;
}

// Carries the message name and the dying port through the patcher walk, which passes its callbacks
// a single data pointer.
struct DeleteVisit {
    t_symbol* sel;
    t_sysmidiport* port;
};

// Clients are passed over here because tell_deleted calls them afterwards from its own list.
// Objects that do not answer the message are skipped, and the answer 0 lets the walk go on.
QOR_CALLS_PLUGIN long visit_object(void* data, t_object* obj)
{
    auto* v = static_cast<DeleteVisit*>(data);
    if (obj && !is_client(obj))
        if (method m = zgetfn(obj, v->sel))
            m(obj, v->port);
    return 0;
}

long visit_patcher(t_object* patcher, void* data)
{
    static t_symbol* const s_iterate = gensym("iterate");
    if (patcher && zgetfn(patcher, s_iterate)) {
        t_object* where = nullptr;
        // into subpatchers, objects only (a second visit of an object is harmless:
        // its port is no longer the deleted one)
        object_method(patcher, s_iterate, qor::fn_cast<void*>(visit_object), data, reinterpret_cast<void*>(3L), &where);
    }
    return 0;
}

// Runs while the port is out of its list but its memory is still valid, so a handler may compare
// against the pointer or read the port. Handlers must let go of it before they return, since
// retire follows.
QOR_CALLS_PLUGIN void tell_deleted(t_sysmidiport* port, long isinput)
{
    DeleteVisit v{gensym(isinput ? "inportdeleted" : "outportdeleted"), port};
    patcher_eachdo(qor::fn_cast<method>(visit_patcher), &v);
    // objects that hold a port, in or out of a patcher (a copy: a client may leave)
    std::vector<t_object*> clients = s_clients;
    // A handler may free other clients. Those have left s_clients by then, so asking is_client
    // again just before each call keeps the copy from leading to a freed object.
    for (t_object* c : clients)
        if (is_client(c))
            if (method m = zgetfn(c, v.sel))
                m(c, port);
}

// Clears the port's unread records and frees it, or keeps it until the packet
// being dispatched is done.
void retire(t_sysmidiport* port)
{
    {
        // waits for output to it on other threads; none goes to it after this
        std::unique_lock<std::shared_mutex> live(s_liveports_lock);
        // Done before the ring is cleaned, and the exclusive lock is released before s_ringlock is
        // taken, so the two locks are not held together here.
        liveports().erase(port);
    }
    std::lock_guard<std::mutex> lock(s_ringlock);
    t_atom_long r = s_sm->s_readpos;
    const t_atom_long w = s_sm->s_writepos, wrap = s_sm->s_wrapsize;
    // Steps through the unread records as the reader would: header size by the stamp flag, then
    // the data length, then back to 0 at or past the wrap size. If this differed from ring_fits or
    // sysmidi_rcvpacket, the walk would land inside a record and take data for a length.
    while (r != w) {
        t_uint8* p = s_sm->s_ring + r;
        t_sysmidiport* q = nullptr;
        std::memcpy(&q, p, 8);
        t_atom_long n = 0;
        std::memcpy(&n, p + 9, 8);
        if (q == port) {
            // Only the pointer is cleared. The record keeps its length, so the reader can still
            // step over it, and take_packet does not dispatch a record whose port is null.
            q = nullptr;
            std::memcpy(p, &q, 8);
        }
        r += (p[8] & kNoStamp ? kHeader : kStamped) + n;
        if (r >= wrap)
            r = 0;
    }
    // A dispatch in progress uses its port outside s_ringlock, and the port being deleted may be
    // that one. It then waits in s_retired until sysmidi_rcvpacket finds no dispatch running.
    if (s_dispatching > 0)
        s_retired.push_back(port);
    else
        port_free(port);
}

// --- drivers ----------------------------------------------------------------------

t_object* driver_named(t_symbol* name)
{
    if (!s_sm || !name)
        return nullptr;
    const t_atom_long n = linklist_getsize(s_sm->s_drivers);
    for (t_atom_long i = 0; i < n; ++i) {
        auto* d = static_cast<t_object*>(linklist_getindex(s_sm->s_drivers, i));
        if (d && strcasecmp(drivername(d)->s_name, name->s_name) == 0)
            return d;
    }
    return nullptr;
}

// Creates a driver from a plug-in file; answers whether it was added.
QOR_CALLS_PLUGIN bool try_driver(const char* filename, short path, t_fourcc type)
{
    // extload is given both the file name and the class name, which is the file name without its
    // suffix. The copy is needed because the suffix is stripped in place and filename is const.
    char classname[MAX_FILENAME_CHARS];
    std::snprintf(classname, sizeof classname, "%s", filename);
    t_fourcc types[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(types, TYPELIST_EXTERNALS, &ntypes);
    fileformat_stripsuffix(classname, types, ntypes);
    t_symbol* di = gensym("#SM_DI");
    // The binding of this symbol and the loader path are changed only for the length of the load
    // and then put back, so a nested or later load does not see them.
    void* saved = di->s_thing;
    loader_setpath(type, path);
    di->s_thing = s_sm;
    // the plug-in file is loaded (once) and makes the object of its class
    auto* driver = static_cast<t_object*>(extload(filename, path, gensym(classname), 0, nullptr));
    di->s_thing = saved;
    loader_setpath(0, 0);
    if (!driver)
        return false;
    static t_symbol* const s_info = gensym("mididriverinfo");
    method info = zgetfn(driver, s_info);
    if (!info) {
        object_free(driver);
        return false;
    }
    // The driver must have decided d_available by the time this returns, as it is read straight
    // after. A driver that is not available is freed without having been set up or listed.
    info(driver);
    if (!reinterpret_cast<t_mididriver*>(driver)->d_available) {
        object_free(driver);
        return false;
    }
    sysmidi_adddriver(driver);
    return true;
}

// Answers how many drivers were added, 0 also when the folder cannot be opened. sysmidi_init uses
// that count to decide whether to look elsewhere.
long try_folder(short path)
{
    long added = 0;
    t_folderiter* it = path_openfolder(path);
    if (!it)
        return 0;
    t_fourcc types[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(types, TYPELIST_EXTERNALS, &ntypes);
    // Names are collected first and the folder is closed before anything is loaded, so plug-in
    // code does not run in the middle of the folder walk.
    std::vector<std::pair<std::string, t_fourcc>> files;
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS];
    while (path_foldernextfile(it, &type, name, 0)) {
        // a bundle may be listed as a folder: its suffix says its kind
        t_fourcc bytype = 0;
        if (fileformat_type(name, &bytype) && bytype)
            for (short i = 0; i < ntypes; ++i)
                if (bytype == types[i])
                    type = bytype;
        for (short i = 0; i < ntypes; ++i)
            if (type == types[i]) {
                files.emplace_back(name, type);
                break;
            }
    }
    path_closefolder(it);
    for (auto& f : files)
        if (try_driver(f.first.c_str(), path, f.second))
            ++added;
    return added;
}

// --- messages ---------------------------------------------------------------------

long is_indir(t_symbol* s)
{
    return s == sym_innum() ? 1 : 0;
}

// Gives ports in list order the letters a to z and channel blocks of 16. The third port gets
// abbreviation 3, which is c, and offset 32; the 27th and later ports get 0, no letter. Earlier
// settings are overwritten in both directions.
void sm_autosetup(t_sysmidi*)
{
    for (long dir = 0; dir < 2; ++dir) {
        t_linklist* l = portlist(dir);
        const t_atom_long n = linklist_getsize(l);
        for (t_atom_long k = 0; k < n; ++k) {
            auto* p = static_cast<t_sysmidiport*>(linklist_getindex(l, k));
            p->abbrev = static_cast<short>(k + 1 <= 26 ? k + 1 : 0);
            p->offset = static_cast<short>(16 * k);
        }
    }
    if (s_window && s_window->invalidate)
        s_window->invalidate();
}

void sm_revert(t_sysmidi*)
{
    post("sysmidi: revert");
}

QOR_CALLS_PLUGIN void sm_systemsetup(t_sysmidi* x)
{
    static t_symbol* const s_dialog = gensym("setupdialog");
    const t_atom_long n = linklist_getsize(x->s_drivers);
    for (t_atom_long i = 0; i < n; ++i) {
        auto* d = static_cast<t_object*>(linklist_getindex(x->s_drivers, i));
        if (method m = zgetfn(d, s_dialog))
            m(d);
    }
}

void sm_pclose(t_sysmidi*) {}

void sm_defer_setup(t_sysmidi*, t_symbol*, short, t_atom*)
{
    sysmidi_setup();
}

// Goes through the low-priority queue, so the window opens after the current message is finished
// rather than inside it.
void sm_open(t_sysmidi* x)
{
    defer_low(x, qor::fn_cast<method>(sm_defer_setup), nullptr, 0, nullptr);
}

bool have_driver()
{
    return s_sm && linklist_getsize(s_sm->s_drivers) > 0;
}

// Port offsets are stored in a short. Clamping keeps a large number at the near end of the range
// instead of letting it change sign: 40000 becomes 32767.
short clamp_short(t_atom_long v)
{
    return static_cast<short>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// 0 means no letter and 1 to 26 mean a to z, so -5 becomes 0 and 30 becomes 26.
short clamp_abbrev(t_atom_long v)
{
    return static_cast<short>(v < 0 ? 0 : v > 26 ? 26 : v);
}

// The index counts from 0 in the list of the given direction, whereas the port listing posts
// positions from 1. An index outside the list changes nothing and posts nothing.
void sm_abbrev(t_sysmidi*, t_symbol* dir, t_atom_long index, t_atom_long abbrev)
{
    if (!have_driver())
        return;
    if (t_sysmidiport* p = sysmidi_indextoport(static_cast<long>(index), is_indir(dir)))
        p->abbrev = clamp_abbrev(abbrev);
}

void sm_offset(t_sysmidi*, t_symbol* dir, t_atom_long index, t_atom_long offset)
{
    if (!have_driver())
        return;
    if (t_sysmidiport* p = sysmidi_indextoport(static_cast<long>(index), is_indir(dir)))
        p->offset = clamp_short(offset);
}

void sm_portabbrev(t_sysmidi*, t_symbol* dir, t_symbol* name, t_atom_long abbrev)
{
    if (!have_driver())
        return;
    if (t_sysmidiport* p = sysmidi_nametoport(name, is_indir(dir)))
        p->abbrev = clamp_abbrev(abbrev);
}

void sm_portoffset(t_sysmidi*, t_symbol* dir, t_symbol* name, t_atom_long offset)
{
    if (!have_driver())
        return;
    if (t_sysmidiport* p = sysmidi_nametoport(name, is_indir(dir)))
        p->offset = clamp_short(offset);
}

// The last argument is optional and defaults to 0, which selects the input port of that name.
// sysmidi_savedriverprefs writes 0 for inputs and 1 for outputs to match.
void sm_portenable(t_sysmidi*, t_symbol* name, t_atom_long enable, t_atom_long output)
{
    if (!have_driver())
        return;
    if (t_sysmidiport* p = sysmidi_nametoport(name, output ? 0 : 1))
        sysmidi_portenable(p, enable != 0);
}

void sm_enable(t_sysmidi*, t_atom_long index, t_atom_long enable)
{
    if (!have_driver())
        return;
    if (t_sysmidiport* p = sysmidi_indextoport(static_cast<long>(index), 1))
        sysmidi_portenable(p, enable != 0);
}

void sm_outenable(t_sysmidi*, t_atom_long index, t_atom_long enable)
{
    if (!have_driver())
        return;
    if (t_sysmidiport* p = sysmidi_indextoport(static_cast<long>(index), 0))
        sysmidi_portenable(p, enable != 0);
}

// Accepts the message and changes nothing. The ports of all loaded drivers are in use together, so
// there is no selected driver to store.
void sm_driverselect(t_sysmidi*, t_symbol*) {}

// "createinport"/"createoutport" (and "createport" read back from a
// preferences file, quiet when the driver cannot make ports).
QOR_CALLS_PLUGIN void create_port(t_symbol* s, long isinput, long ac, t_atom* av, bool quiet)
{
    if (ac < 1 || !av) {
        qor_error("sysmidi: %s: missing arguments", s->s_name);
        return;
    }
    if (atom_gettype(av) != A_SYM) {
        qor_error("sysmidi: %s: bad arguments", s->s_name);
        return;
    }
    t_symbol* name = atom_getsym(av);
    // Names are unique within one direction only: an input and an output may share a name. When
    // preferences are read back, a port the driver has already made is expected, so quiet
    // suppresses the error.
    if (sysmidi_nametoport(name, isinput)) {
        if (!quiet)
            qor_error("sysmidi: %s: port %s already exists", s->s_name, name->s_name);
        return;
    }
    t_symbol* dname = ac >= 2 && atom_gettype(av + 1) == A_SYM ? atom_getsym(av + 1) : gensym(SYSMIDI_DEFAULT_DRIVER);
    t_object* d = driver_named(dname);
    if (!d) {
        if (!quiet)
            qor_error("sysmidi: %s: no driver %s", s->s_name, dname->s_name);
        return;
    }
    t_symbol* sel = gensym(isinput ? "createinport" : "createoutport");
    if (method m = zgetfn(d, sel)) {
        // The driver gets the whole argument list, port name first, and makes the port itself
        // through sysmidi_createport. Nothing is returned, so success is not checked here.
        m(d, sel, static_cast<short>(ac), av);
        update_channels();
    } else if (!quiet) {
        qor_error("sysmidi: %s: %s does not support dynamic port creation", s->s_name, drivername(d)->s_name);
    }
}

void sm_createinport(t_sysmidi*, t_symbol* s, long ac, t_atom* av)
{
    create_port(s, 1, ac, av, false);
}

void sm_createoutport(t_sysmidi*, t_symbol* s, long ac, t_atom* av)
{
    create_port(s, 0, ac, av, false);
}

// "createport" direction name [driver]: the line the preferences file holds
// for a dynamic port; remakes it through its driver when it is missing.
void sm_createport(t_sysmidi*, t_symbol* s, long ac, t_atom* av)
{
    if (ac < 2 || atom_gettype(av) != A_SYM) {
        qor_error("sysmidi: %s: bad arguments", s->s_name);
        return;
    }
    const long isinput = is_indir(atom_getsym(av));
    t_symbol* sel = gensym(isinput ? "createinport" : "createoutport");
    t_atom args[2];
    // The direction is dropped and the name moves to the front, which is the argument order
    // create_port expects. Its type is checked there.
    args[0] = av[1];
    long n = 1;
    t_symbol* md = gensym("#MD");
    if (ac >= 3 && atom_gettype(av + 2) == A_SYM) {
        args[1] = av[2];
        n = 2;
    } else if (md->s_thing) {
        // while a driver's preferences are read, the port belongs to it
        atom_setsym(args + 1, drivername(static_cast<t_object*>(md->s_thing)));
        n = 2;
    }
    (void)sel;
    // With neither a third argument nor a driver bound to #MD, only the name is passed and
    // create_port falls back to the default driver.
    create_port(sel, isinput, n, args, true);
}

QOR_CALLS_PLUGIN void delete_port(t_symbol* s, long isinput, long ac, t_atom* av)
{
    if (ac < 1 || !av) {
        qor_error("sysmidi: %s: missing arguments", s->s_name);
        return;
    }
    if (atom_gettype(av) != A_SYM) {
        qor_error("sysmidi: %s: bad arguments", s->s_name);
        return;
    }
    t_symbol* name = atom_getsym(av);
    t_sysmidiport* p = sysmidi_nametoport(name, isinput);
    if (!p) {
        qor_error("sysmidi: %s: no port %s", s->s_name, name->s_name);
        return;
    }
    t_symbol* sel = gensym(isinput ? "deleteinport" : "deleteoutport");
    // Deleting is up to the driver: a port without one, or whose driver has no such method, is
    // refused and stays.
    method m = p->driver ? zgetfn(p->driver, sel) : nullptr;
    if (!m) {
        qor_error("sysmidi: %s: driver doesn't delete ports", s->s_name);
        return;
    }
    // The driver answers through this pointer. It starts at 0, so a driver that leaves it alone
    // has refused, and the port is then neither marked nor removed.
    short result = 0;
    m(p->driver, p, isinput, &result);
    if (result) {
        // The removal itself is left to sysmidi_deletemarked, which takes every marked port of
        // this direction, so a port that a driver marked earlier goes at the same time.
        p->deletemark = 1;
        sysmidi_deletemarked(isinput);
    } else {
        qor_error("sysmidi: %s: port %s cannot be deleted", s->s_name, name->s_name);
    }
}

void sm_deleteinport(t_sysmidi*, t_symbol* s, long ac, t_atom* av)
{
    delete_port(s, 1, ac, av);
}

void sm_deleteoutport(t_sysmidi*, t_symbol* s, long ac, t_atom* av)
{
    delete_port(s, 0, ac, av);
}

// Passes the rest of the message to each loaded driver that has a method of that name; drivers
// without it are skipped silently. "driver foo 1 2" reaches them as foo with the arguments 1 and
// 2.
void sm_driver(t_sysmidi* x, t_symbol*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return;
    if (atom_gettype(av) != A_SYM) {
        qor_error("sysmidi_driver: bad message");
        return;
    }
    // Opens the ports before the message is sent on, so a driver's handler finds them open. Only
    // the first call does any work.
    sysmidi_openports();
    t_symbol* sel = atom_getsym(av);
    const t_atom_long n = linklist_getsize(x->s_drivers);
    for (t_atom_long i = 0; i < n; ++i) {
        auto* d = static_cast<t_object*>(linklist_getindex(x->s_drivers, i));
        if (zgetfn(d, sel))
            defer(d, qor::fn_cast<method>(typedmess), sel, static_cast<short>(ac - 1), av + 1);
    }
}

// The answer goes to whatever object is bound to the receiver symbol, as "infolist" with name,
// driver, id, abbreviation, offset, enabled and dynamic, in that order. An unknown port is
// reported as an error even when nothing is bound to receive an answer.
void port_info(t_symbol* s, long isinput, t_symbol* name, t_symbol* receiver)
{
    t_sysmidiport* p = sysmidi_nametoport(name, isinput);
    if (!p) {
        qor_error("sysmidi: %s: no port %s", s->s_name, name ? name->s_name : "");
        return;
    }
    if (!receiver || !receiver->s_thing)
        return;
    t_atom a[7];
    atom_setsym(a, p->name);
    atom_setsym(a + 1, drivername(p->driver));
    atom_setlong(a + 2, p->id);
    atom_setlong(a + 3, p->abbrev);
    atom_setlong(a + 4, p->offset);
    atom_setlong(a + 5, p->enabled);
    atom_setlong(a + 6, p->dynamic);
    typedmess(static_cast<t_object*>(receiver->s_thing), gensym("infolist"), 7, a);
}

void sm_inportinfo(t_sysmidi*, t_symbol* name, t_symbol* receiver)
{
    port_info(gensym("inportinfo"), 1, name, receiver);
}

void sm_outportinfo(t_sysmidi*, t_symbol* name, t_symbol* receiver)
{
    port_info(gensym("outportinfo"), 0, name, receiver);
}

t_linklist* sm_getinports(t_sysmidi* x)
{
    return x->s_inports;
}

t_linklist* sm_getoutports(t_sysmidi* x)
{
    return x->s_outports;
}

void sm_adddriver(t_sysmidi*, t_symbol*, t_object* driver)
{
    sysmidi_adddriver(driver);
}

void sm_listinfo(t_sysmidi*)
{
    sysmidi_listinfo();
}

void sm_setup(t_sysmidi*)
{
    sysmidi_setup();
}

// The A_CANT methods take or return C pointers, so they can be called only from code and not by a
// typed message. The typed ones can also be sent to #SM, which is how the lines of a preferences
// file take effect.
void define_class()
{
    if (s_sysmidi_class)
        return;
    t_class* c = class_new("sysmidi", nullptr, nullptr, sizeof(t_sysmidi), nullptr, 0);
    class_addmethod(c, as_method(sm_autosetup), "autosetup", 0);
    class_addmethod(c, as_method(sm_revert), "revert", 0);
    class_addmethod(c, as_method(sm_systemsetup), "systemsetup", 0);
    class_addmethod(c, as_method(sm_pclose), "pclose", A_CANT, 0);
    class_addmethod(c, as_method(sm_open), "open", 0);
    class_addmethod(c, as_method(sm_abbrev), "abbrev", A_SYM, A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(sm_offset), "offset", A_SYM, A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(sm_portabbrev), "portabbrev", A_SYM, A_SYM, A_LONG, 0);
    class_addmethod(c, as_method(sm_portoffset), "portoffset", A_SYM, A_SYM, A_LONG, 0);
    class_addmethod(c, as_method(sm_portenable), "portenable", A_SYM, A_LONG, A_DEFLONG, 0);
    class_addmethod(c, as_method(sm_enable), "enable", A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(sm_outenable), "outenable", A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(sm_driverselect), "driverselect", A_DEFSYM, 0);
    class_addmethod(c, as_method(sm_createinport), "createinport", A_GIMME, 0);
    class_addmethod(c, as_method(sm_createoutport), "createoutport", A_GIMME, 0);
    class_addmethod(c, as_method(sm_deleteinport), "deleteinport", A_GIMME, 0);
    class_addmethod(c, as_method(sm_deleteoutport), "deleteoutport", A_GIMME, 0);
    class_addmethod(c, as_method(sm_driver), "driver", A_GIMME, 0);
    class_addmethod(c, as_method(sm_inportinfo), "inportinfo", A_SYM, A_SYM, 0);
    class_addmethod(c, as_method(sm_outportinfo), "outportinfo", A_SYM, A_SYM, 0);
    class_addmethod(c, as_method(sm_getinports), "getinports", A_CANT, 0);
    class_addmethod(c, as_method(sm_getoutports), "getoutports", A_CANT, 0);
    class_addmethod(c, as_method(sm_adddriver), "adddriver", A_CANT, 0);
    // read back from preferences files: remakes a dynamic port
    class_addmethod(c, as_method(sm_createport), "createport", A_GIMME, 0);
    // the qor object's "midilist" and "midisetup"
    class_addmethod(c, as_method(sm_listinfo), "listinfo", A_CANT, 0);
    class_addmethod(c, as_method(sm_setup), "setup", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_sysmidi_class = c;
}

// --- the input dispatcher -----------------------------------------------------------

// One packet of an input port: realtime bytes alone, then the whole packet to
// the raw receivers, the running status, the channel-message receivers and,
// inside a system-exclusive message, the sysex receivers.
void midipacket(void* portp, t_uint8* bytes, long length, t_scheduler* s, double time)
{
    auto* port = static_cast<t_sysmidiport*>(portp);
    if (!port || !bytes || length <= 0)
        return;
    // Receivers get the port as well as the data, so these fields must describe the same bytes as
    // the local pointer and length. They are moved along with them in the loop below.
    port->bytes = bytes;
    port->length = length;
    qor::sched::evnum_bump();
    qor::sched::store_time((s ? s : scheduler_getglobal(0))->s_time, time);
    // real-time bytes go alone; at the head of a longer packet (one that broke
    // into a part of a long system-exclusive message) the rest goes on after
    while (bytes[0] >= 248) {
        midiin_sendinput(1, s, port, port, bytes, 1);
        if (length == 1)
            return;
        ++bytes;
        --length;
        port->bytes = bytes;
        port->length = length;
    }
    midiin_sendinput(2, s, port, port, bytes, length);
    const t_uint8* data = bytes;
    // Without a status byte the packet uses the kind and channel stored by an earlier one, which
    // is how running status works. Example: 92 on a port with offset 16 gives kind 1 and channel
    // 18, counted from 0.
    if (bytes[0] & 0x80) {
        port->kind = (bytes[0] >> 4) & 7;
        port->channel = (bytes[0] & 15) + port->offset;
        // For F0 and F7 data stays on the first byte; for other status bytes it moves past it, so
        // the channel-message receivers get data bytes only.
        if (bytes[0] == 240)
            port->insysex = 1;
        else if (bytes[0] != 247)
            ++data;
    }
    // The first byte of a continued system-exclusive message is plain data and would look like
    // running status, so the channel-message receivers get nothing until the message has ended.
    if (!port->insysex)
        stdin_sendinput(s, port, port, const_cast<t_uint8*>(data));
    // The flag spans packets: a long message cut into several records keeps going to these
    // receivers until a record holding F7 has been sent, and that record still counts as part of
    // the message.
    if (port->insysex) {
        midiin_sendinput(3, s, port, port, port->bytes, static_cast<long>(port->length));
        if (std::memchr(port->bytes, 247, static_cast<size_t>(port->length)))
            port->insysex = 0;
    }
}

// The scheduler's poll: the next packet of the ring, if any.
long take_packet(double now)
{
    void* port = nullptr;
    t_uint8* bytes = nullptr;
    double stamp = 0;
    long length = 0;
    // Reported from here and not from ring_append, which may run on a driver's own thread and
    // holds s_ringlock.
    if (s_dropped.load(std::memory_order_relaxed) != s_dropped_reported)
        dropped_report(now);
    if (sysmidi_rcvpacket(&port, &bytes, &stamp, &length) != 0)
        return 0;
    // A stamp more than a second behind is replaced, so late input is not played at a time long
    // past. With now at 5000, a stamp of 3900 becomes 5000 while 4200 is kept.
    if (stamp < now - 1000.0)
        stamp = now;
    if (port)
        midipacket(port, bytes, length, nullptr, stamp);
    // Must follow every successful sysmidi_rcvpacket, also for a null port, because the count was
    // raised there. If one were left out, retired ports would never be freed.
    sysmidi_dispatchdone();
    return 1;
}

void start()
{
    sysabout_post("Initializing MIDI");
    sysmidi_init();
}

// Enters the dispatcher directly with a given scheduler and time, bypassing the ring, so neither
// the drop count nor the stamp correction of take_packet applies.
void packet_from_kernel(void* port, t_uint8* bytes, long length, t_scheduler* s, double time)
{
    midipacket(port, bytes, length, s, time);
}

// Asked by every poll and by the main tick before it sleeps: only a ring with
// unread records keeps them polling (an idle program sleeps; a driver's
// packet wakes the tick).
long input_pending()
{
    return sysmidi_pending();
}

// The order of the entries is that of the fields in t_sched_pollsource: start, stop, pending, take
// and direct packet.
const t_sched_pollsource s_source = {start, sysmidi_stop, input_pending, take_packet, packet_from_kernel};

// One buffer per thread. The bytes sysmidi_rcvpacket answers are valid only until the next call on
// the same thread.
thread_local t_uint8 t_packet[SYSMIDI_MAXPACKET + 16];

}  // namespace

QOR_BEGIN_C

// --- start-up and shutdown ----------------------------------------------------------

t_sysmidi* sysmidi_makeinstance(void)
{
    // Later calls answer the same object, so callers need not know who made it first.
    if (s_sm)
        return s_sm;
    define_class();
    auto* x = static_cast<t_sysmidi*>(object_alloc(s_sysmidi_class));
    if (!x)
        return nullptr;
    x->s_inchans = 16;
    x->s_outchans = 16;
    x->s_drivers = linklist_new();
    x->s_inports = linklist_new();
    x->s_outports = linklist_new();
    // The flags tell the lists what they hold: drivers are objects the list refers to without
    // owning them, while ports are plain memory blocks and not objects.
    linklist_flags(x->s_drivers, OBJ_FLAG_REF);
    linklist_flags(x->s_inports, OBJ_FLAG_DATA);
    linklist_flags(x->s_outports, OBJ_FLAG_DATA);
    x->s_ringsize = SYSMIDI_RINGSIZE;
    x->s_wrapsize = SYSMIDI_RINGSIZE;
    x->s_readpos = 0;
    x->s_writepos = 0;
    // The slack lets a record that starts just below the wrap size be stored in one piece, so
    // neither writer nor reader has to split one.
    x->s_ring = reinterpret_cast<t_uint8*>(sysmem_newptrclear(SYSMIDI_RINGSIZE + SYSMIDI_RINGSLACK));
    x->s_opened = 0;
    gensym("#SM")->s_thing = x;
    s_sm = x;
    midi_buses_init();
    return x;
}

// Loads drivers only when it makes the instance itself. If sysmidi_makeinstance has already run,
// it returns before the driver search.
void sysmidi_init(void)
{
    if (s_sm)
        return;
    if (!sysmidi_makeinstance())
        return;
    long added = 0;
    short path = 0;
    if (path_sysnameinpath("mididrivers", &path) == 0 && path) {
        added = try_folder(path);
        if (added)
            s_driverpath = path;
    }
    // Reached when the folder is missing or holds no usable driver. The default driver is then
    // looked up by name in the search path, and the whole folder it lies in is tried, so its
    // neighbours are loaded too.
    if (!added) {
        char name[MAX_PATH_CHARS];
        std::snprintf(name, sizeof name, "%s", SYSMIDI_DEFAULT_DRIVER);
        t_fourcc types[TYPELIST_MAX];
        short ntypes = 0;
        typelist_make(types, TYPELIST_EXTERNALS, &ntypes);
        short where = 0;
        t_fourcc type = 0;
        if (locatefile_extended(name, &where, &type, types, ntypes) == 0) {
            added = try_folder(where);
            if (added)
                s_driverpath = where;
        }
    }
    if (!added) {
        qor_error("No midi driver folder or default driver");
        return;
    }
    update_channels();
}

QOR_CALLS_PLUGIN void sysmidi_stop(void)
{
    if (!s_sm)
        return;
    const t_atom_long n = linklist_getsize(s_sm->s_drivers);
    // All preferences are written before the first driver is told to stop, so the files show the
    // ports as they were in use, whatever stopping does to them.
    for (t_atom_long i = 0; i < n; ++i)
        sysmidi_savedriverprefs(static_cast<t_object*>(linklist_getindex(s_sm->s_drivers, i)));
    static t_symbol* const s_stopsym = gensym("stop");
    for (t_atom_long i = 0; i < n; ++i) {
        auto* d = static_cast<t_object*>(linklist_getindex(s_sm->s_drivers, i));
        if (method m = zgetfn(d, s_stopsym))
            m(d);
    }
}

long sysmidi_usingdriver(void)
{
    return have_driver() ? 1 : 0;
}

long sysmidi_hasdriver(void)
{
    return have_driver() ? 1 : 0;
}

t_sysmidi* sysmidi_getinstance(void)
{
    return s_sm;
}

QOR_CALLS_PLUGIN void sysmidi_adddriver(t_object* driver)
{
    if (!s_sm || !driver)
        return;
    // The driver is set up before it joins the list, and joins the list before its preferences are
    // read: a "createport" line finds its driver by name in that list, so the port could not be
    // remade otherwise.
    getfn(driver, gensym("setup"))(driver, s_sm);
    linklist_append(s_sm->s_drivers, driver);
    update_channels();
    sysmidi_restoreprefs(driver);
}

// --- the exported driver calls -------------------------------------------------------

t_sysmidiport* sysmidi_createport(t_atom_long id, t_atom_long drivernum, t_symbol* name, t_object* driver,
                                  long isinput, long flags)
{
    if (!s_sm)
        return nullptr;
    // Cleared memory, so a new port starts without a letter, at offset 0, unmarked and outside any
    // system-exclusive message.
    auto* p = reinterpret_cast<t_sysmidiport*>(sysmem_newptrclear(sizeof(t_sysmidiport)));
    if (!p)
        return nullptr;
    p->name = name ? name : gensym("");
    p->driver = driver;
    p->drivernum = drivernum;
    p->id = id;
    p->enabled = (flags & SYSMIDI_PORT_ENABLED) ? 1 : 0;
    p->dynamic = (flags & SYSMIDI_PORT_DYNAMIC) ? 1 : 0;
    p->saved = (flags & SYSMIDI_PORT_SAVED) ? 1 : 0;
    {
        std::unique_lock<std::shared_mutex> live(s_liveports_lock);
        // Entered here before it joins its list, so a port that can be found in the list is
        // already one that output accepts.
        liveports().insert(p);
    }
    linklist_append(isinput ? s_sm->s_inports : s_sm->s_outports, p);
    update_channels();
    return p;
}

t_atom_long sysmidi_uniqueid(void)
{
    return s_nextid.fetch_add(1);
}

// May be called from any thread. The bytes are copied before it returns, so the driver can reuse
// its buffer at once. Without a time stamp the packet gets the time at which it is taken from the
// ring.
void sysmidi_enqbigpacket(t_sysmidiport* port, t_uint8* bytes, t_atom_long length, long notimestamp, double time)
{
    if (!s_sm || !port || !bytes || length <= 0)
        return;
    const bool stamped = notimestamp == 0;
    const long head = stamped ? kStamped : kHeader;
    // a long system-exclusive packet (or a continuation of one) goes as several
    // records; any other packet must fit one record
    if (length > SYSMIDI_MAXPACKET && bytes[0] != 0xF0 && (bytes[0] & 0x80) && bytes[0] != 0xF7) {
        s_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!ring_append(port, bytes, length, stamped, time, head))
        return;
    // the main tick (or the timer thread in overdrive) may be asleep with
    // nothing to do: it polls again now
    sched_wakeforinput();
}

t_sysmidiport* sysmidi_data1toport(t_atom_long data1, long isinput)
{
    return findport(isinput, [&](t_sysmidiport* p) { return p->data1 == data1; });
}

t_sysmidiport* sysmidi_idtoport(t_atom_long id, long isinput)
{
    return findport(isinput, [&](t_sysmidiport* p) { return p->id == id; });
}

t_symbol* sysmidi_indextoname(long index, long isinput)
{
    t_sysmidiport* p = sysmidi_indextoport(index, isinput);
    return p ? p->name : nullptr;
}

// Answers 1 without a system, in step with the 16 channels sysmidi_inchans answers then. With a
// system and no ports it is 0.
long sysmidi_numinports(void)
{
    return s_sm ? static_cast<long>(linklist_getsize(s_sm->s_inports)) : 1;
}

long sysmidi_numoutports(void)
{
    return s_sm ? static_cast<long>(linklist_getsize(s_sm->s_outports)) : 1;
}

void sysmidi_iterate(method fn, void* arg, long isinput)
{
    t_linklist* l = portlist(isinput);
    if (!l || !fn)
        return;
    // Works on a copy of the list, so a callback that adds or removes ports does not shift the
    // positions of those still to come.
    std::vector<void*> ports(static_cast<size_t>(linklist_getsize(l)));
    for (size_t i = 0; i < ports.size(); ++i)
        ports[i] = linklist_getindex(l, static_cast<t_atom_long>(i));
    for (void* p : ports)
        fn(p, arg);
}

void sysmidi_deletemarked(long isinput)
{
    t_linklist* l = portlist(isinput);
    if (!l)
        return;
    // Searches from the start each time, because the handlers called below may change the list or
    // mark further ports.
    for (;;) {
        t_sysmidiport* p = findport(isinput, [](t_sysmidiport* q) { return q->deletemark != 0; });
        if (!p)
            break;
        // The order matters: out of the list first, so that an object looking for a replacement
        // cannot find this port again; then the objects are told while the block is still valid;
        // only then is it retired.
        linklist_chuckobject(l, p);
        update_channels();
        tell_deleted(p, isinput);
        retire(p);
    }
}

// --- ring take ----------------------------------------------------------------------

long sysmidi_rcvpacket(void** port, t_uint8** bytes, double* time, long* length)
{
    if (!s_sm)
        return -1;
    std::lock_guard<std::mutex> lock(s_ringlock);
    // The previous packet is finished when the count is 0, so no dispatch can still be using these
    // blocks.
    if (s_dispatching == 0 && !s_retired.empty()) {
        for (t_sysmidiport* p : s_retired)
            port_free(p);
        s_retired.clear();
    }
    t_atom_long r = s_sm->s_readpos;
    const t_atom_long w = s_sm->s_writepos, wrap = s_sm->s_wrapsize;
    // A writer behind the reader has wrapped, so the wrap size is added. With a wrap size of 1000,
    // r = 900 and w = 50 give 150 bytes unread.
    t_atom_long unread = w - r;
    if (w < r)
        unread += wrap;
    if (unread <= 0)
        return -1;
    const t_uint8* p = s_sm->s_ring + r;
    t_sysmidiport* q = nullptr;
    std::memcpy(&q, p, 8);
    const t_uint8 flags = p[8];
    t_atom_long n = 0;
    std::memcpy(&n, p + 9, 8);
    p += kHeader;
    double t = 0;
    if (flags & kNoStamp) {
        // The packet carries no time of its own, so it is given the current one.
        clock_getftime(&t);
    } else {
        std::memcpy(&t, p, 8);
        p += 8;
    }
    // The length is held to the size of t_packet before the copy, as the buffer is fixed.
    if (n < 0)
        n = 0;
    if (n > SYSMIDI_MAXPACKET)
        n = SYSMIDI_MAXPACKET;
    std::memcpy(t_packet, p, static_cast<size_t>(n));
    // p stands at the data here, past a header of either size, so adding the length gives the
    // start of the next record. Wrapping at or past the wrap size mirrors ring_fits.
    r = (p - s_sm->s_ring) + n;
    s_sm->s_readpos = r >= wrap ? 0 : r;
    if (g_qor_debug)
        post("got data %ld bytes port %ld", static_cast<long>(n), static_cast<long>(reinterpret_cast<t_ptr_int>(q)));
    // Raised under the same lock that took the record, so retire cannot run between the two and
    // free the port. The caller must pair it with sysmidi_dispatchdone.
    ++s_dispatching;
    *port = q;
    *bytes = t_packet;
    *time = t;
    *length = static_cast<long>(n);
    return 0;
}

long sysmidi_pending(void)
{
    if (!s_sm)
        return 0;
    std::lock_guard<std::mutex> lock(s_ringlock);
    return s_sm->s_readpos != s_sm->s_writepos ? 1 : 0;
}

void sysmidi_dispatchdone(void)
{
    std::lock_guard<std::mutex> lock(s_ringlock);
    if (s_dispatching > 0)
        --s_dispatching;
}

long sysmidi_poll(double now)
{
    return take_packet(now);
}

t_atom_long sysmidi_droppedcount(void)
{
    return s_dropped.load();
}

// Counts deleted ports still waiting for a dispatch to end, not the blocks already in the
// quarantine.
long sysmidi_retiredcount(void)
{
    std::lock_guard<std::mutex> lock(s_ringlock);
    return static_cast<long>(s_retired.size());
}

// --- output and ports ----------------------------------------------------------------

void sysmidi_sendbytes(t_sysmidiport* port, long count, long b1, long b2, long b3)
{
    if (!s_sm || !port)
        return;
    // the port stays while its driver writes to it; a deleted one gets nothing
    std::shared_lock<std::shared_mutex> live(s_liveports_lock);
    // The set is searched by address before the port is read, so a pointer to a deleted port is
    // refused without touching its memory.
    if (!liveports().count(port) || !port->driver)
        return;
    auto* d = reinterpret_cast<t_mididriver*>(port->driver);
    // Called with the shared lock held. A driver must not create or delete a port from inside its
    // output function, since both take this lock exclusively and would wait for themselves.
    if (d->d_output)
        d->d_output(port->driver, port, count, b1, b2, b3);
}

QOR_CALLS_PLUGIN void sysmidi_openports(void)
{
    if (!s_sm || s_sm->s_opened)
        return;
    // Set before the drivers are called, so a driver that gets back here while opening its ports
    // does not start a second round.
    s_sm->s_opened = 1;
    static t_symbol* const s_openports = gensym("openports");
    const t_atom_long n = linklist_getsize(s_sm->s_drivers);
    for (t_atom_long i = 0; i < n; ++i) {
        auto* d = static_cast<t_object*>(linklist_getindex(s_sm->s_drivers, i));
        if (method m = zgetfn(d, s_openports))
            m(d);
    }
}

long sysmidi_inchans(void)
{
    return s_sm ? s_sm->s_inchans : 16;
}

long sysmidi_outchans(void)
{
    return s_sm ? s_sm->s_outchans : 16;
}

t_sysmidiport* sysmidi_indextoport(long index, long isinput)
{
    t_linklist* l = portlist(isinput);
    if (!l || index < 0 || index >= linklist_getsize(l))
        return nullptr;
    return static_cast<t_sysmidiport*>(linklist_getindex(l, index));
}

t_sysmidiport* sysmidi_nametoport(t_symbol* name, long isinput)
{
    return findport(isinput, [&](t_sysmidiport* p) { return p->name == name; });
}

t_sysmidiport* sysmidi_abbrevtoport(long abbrev, long isinput)
{
    return findport(isinput, [&](t_sysmidiport* p) { return p->abbrev == abbrev; });
}

t_sysmidiport* sysmidi_offsettoport(long offset, long isinput)
{
    return findport(isinput, [&](t_sysmidiport* p) { return p->offset == offset; });
}

// Answers 0 for an unknown id, which looks the same as a port whose offset is 0. Use
// sysmidi_idtoport where the difference matters.
long sysmidi_idtooffset(t_atom_long id, long isinput)
{
    t_sysmidiport* p = sysmidi_idtoport(id, isinput);
    return p ? p->offset : 0;
}

long sysmidi_porttoindex(t_sysmidiport* port, long isinput)
{
    t_linklist* l = portlist(isinput);
    if (!l)
        return 0;
    return static_cast<long>(linklist_objptr2index(l, port));
}

t_atom_long sysmidi_parseport(t_symbol* s, long isinput, long* abbrev, long* found)
{
    if (abbrev)
        *abbrev = 0;
    if (found)
        *found = 0;
    if (!s_sm || !s)
        return 0;
    // A full name is tried before a letter, so a port actually named "b" is found by that name
    // even if another port has abbreviation 2.
    if (t_sysmidiport* p = sysmidi_nametoport(s, isinput)) {
        if (abbrev)
            *abbrev = p->abbrev;
        if (found)
            *found = 1;
        return p->id;
    }
    if (s->s_name[0] && !s->s_name[1]) {
        // The letter a is character 97, so a gives 1 and c gives 3, the numbers kept in a port's
        // abbreviation.
        const long letter = static_cast<unsigned char>(s->s_name[0]) - 96;
        if (t_sysmidiport* p = sysmidi_abbrevtoport(letter, isinput)) {
            if (abbrev)
                *abbrev = letter;
            if (found)
                *found = 1;
            return p->id;
        }
    }
    // An unknown symbol falls back to the first port and leaves found at 0, so a caller can tell
    // the fallback from a match. Without any port the answer is -1.
    t_sysmidiport* first = sysmidi_indextoport(0, isinput);
    return first ? first->id : -1;
}

void sysmidi_listportitems(long flags, t_sysmidiport* current, long isinput, long* count, t_symbol*** items)
{
    // Cleared first, so each early return leaves the caller with an empty list. On success the
    // array comes from sysmem_newptr and is handed to the caller.
    if (count)
        *count = 0;
    if (items)
        *items = nullptr;
    t_linklist* l = portlist(isinput);
    const long n = l ? static_cast<long>(linklist_getsize(l)) : 0;
    if (n <= 0 || !count || !items)
        return;
    const bool all = (flags & 1) == 0;
    // With the "All Devices" entry the list has three extra items, otherwise one leading
    // separator. Two ports give 5 items, or 3 without that entry.
    const long total = n + (all ? 3 : 1);
    auto** a = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_symbol*) * total)));
    if (!a)
        return;
    long k = 0;
    a[k++] = gensym("-");
    if (all) {
        t_symbol* all = gensym_tr("All Devices by Channel");
        // A leading "!" marks the entry in use. No current port means all devices, so this entry
        // carries the mark then.
        a[k++] = current ? all : gensym((std::string("!") + all->s_name).c_str());
        a[k++] = gensym("-");
    }
    for (long i = 0; i < n; ++i) {
        auto* p = static_cast<t_sysmidiport*>(linklist_getindex(l, i));
        if (p == current)
            a[k++] = gensym((std::string("!") + p->name->s_name).c_str());
        else
            a[k++] = p->name;
    }
    *count = total;
    *items = a;
}

static long port_dialog(long flags, t_sysmidiport** port, long isinput)
{
    t_linklist* l = portlist(isinput);
    const long n = l ? static_cast<long>(linklist_getsize(l)) : 0;
    if (n <= 0 || !port || !s_window || !s_window->popup)
        return 0;
    const bool all = (flags & 1) == 0;
    std::vector<t_symbol*> items;
    if (all) {
        items.push_back(gensym_tr("All Devices by Channel"));
        items.push_back(gensym("-"));
    }
    for (long i = 0; i < n; ++i)
        items.push_back(static_cast<t_sysmidiport*>(linklist_getindex(l, i))->name);
    // -1 stands for no port. The popup gets this plain list position as well as the item number,
    // which is two higher when the "All Devices" entry and its separator come first.
    const long index = *port ? sysmidi_porttoindex(*port, isinput) : -1;
    const long checked = index >= 0 ? index + (all ? 2 : 0) : 0;
    const long chosen = s_window->popup(items.data(), static_cast<long>(items.size()), checked, flags, index);
    if (chosen < 0 || chosen >= static_cast<long>(items.size()))
        return 0;
    if (all && chosen == 0) {
        *port = nullptr;
        return 1;
    }
    // Undoes the shift: with the entry present, item 3 is the port at index 1. Item 1 is the
    // separator, gives -1 and counts as no choice, so the caller's port stays as it was.
    const long k = chosen - (all ? 2 : 0);
    if (k < 0)
        return 0;
    *port = sysmidi_indextoport(k, isinput);
    return 1;
}

long sysmidi_inputdialog(t_symbol*, long flags, t_sysmidiport** port)
{
    return port_dialog(flags, port, 1);
}

long sysmidi_outputdialog(t_symbol*, long flags, t_sysmidiport** port)
{
    return port_dialog(flags, port, 0);
}

void sysmidi_listinfo(void)
{
    for (long dir = 1; dir >= 0; --dir) {
        post(dir ? "input ports" : "output ports");
        t_linklist* l = portlist(dir);
        const long n = l ? static_cast<long>(linklist_getsize(l)) : 0;
        for (long i = 0; i < n; ++i) {
            auto* p = static_cast<t_sysmidiport*>(linklist_getindex(l, i));
            // Shows position from 1, name, driver, letter or "-", driver number, id and offset.
            // Adding 96 turns abbreviation 1 into a.
            post(" %ld -- %s (%s) %c %ld %ld %ld", i + 1, p->name->s_name, drivername(p->driver)->s_name,
                 p->abbrev > 0 ? static_cast<char>(p->abbrev + 96) : '-', static_cast<long>(p->drivernum),
                 static_cast<long>(p->id), static_cast<long>(p->offset));
        }
    }
}

void sysmidi_setup(void)
{
    if (s_window && s_window->show)
        s_window->show();
}

void sysmidi_setwindowhooks(const t_sysmidi_windowhooks* hooks)
{
    s_window = hooks;
}

// The new state is stored before the driver is called, so the driver reads it from the port and
// gets the old one as its argument. It is told even when nothing changed and can compare the two.
QOR_CALLS_PLUGIN void sysmidi_portenable(t_sysmidiport* port, long enable)
{
    if (!port)
        return;
    const long previous = port->enabled;
    port->enabled = enable ? 1 : 0;
    if (port->driver)
        getfn(port->driver, gensym("portenable"))(port->driver, port, previous);
}

void sysmidi_addclient(t_object* x)
{
    // An object is entered once only, so the single erase in sysmidi_removeclient takes it out
    // completely.
    if (x && !is_client(x))
        s_clients.push_back(x);
}

void sysmidi_removeclient(t_object* x)
{
    for (size_t i = 0; i < s_clients.size(); ++i)
        if (s_clients[i] == x) {
            s_clients.erase(s_clients.begin() + static_cast<long>(i));
            return;
        }
}

// --- preferences -------------------------------------------------------------------

QOR_CALLS_PLUGIN void sysmidi_savedriverprefs(t_object* driver)
{
    if (!s_sm || !driver)
        return;
    short folder = 0;
    if (preferences_path(nullptr, 1, &folder) != 0)
        return;
    void* b = textpreferences_open();
    if (!b)
        return;
    t_symbol* sm = gensym("#SM");
    textpreferences_addraw(b, "ssss", gensym("qor"), gensym("midi"), gensym("driverselect"), gensym(""));
    for (long dir = 1; dir >= 0; --dir) {
        t_symbol* dirsym = gensym(dir ? "innum" : "outnum");
        t_linklist* l = portlist(dir);
        const long n = static_cast<long>(linklist_getsize(l));
        for (long i = 0; i < n; ++i) {
            auto* p = static_cast<t_sysmidiport*>(linklist_getindex(l, i));
            // One file per driver: ports of other drivers are skipped, as are those made without
            // SYSMIDI_PORT_SAVED.
            if (p->driver != driver || !p->saved)
                continue;
            // Comes before the other lines of the port because the file is carried out in order,
            // and they would find no port to act on. The driver is not named; reading back takes
            // it from #MD.
            if (p->dynamic)
                textpreferences_addraw(b, "ssss", sm, gensym("createport"), dirsym, p->name);
            textpreferences_addraw(b, "ssssl", sm, gensym("portabbrev"), dirsym, p->name, static_cast<int>(p->abbrev));
            textpreferences_addraw(b, "ssssl", sm, gensym("portoffset"), dirsym, p->name, static_cast<int>(p->offset));
            textpreferences_addraw(b, "sssll", sm, gensym("portenable"), p->name, static_cast<int>(p->enabled),
                                dir ? 0 : 1);
        }
    }
    // The driver adds its own lines to the same buffer, addressed to #MD, which
    // sysmidi_restoreprefs binds to it while the file is read.
    getfn(driver, gensym("saveprefs"))(driver, gensym("#MD"), b);
    char name[MAX_FILENAME_CHARS];
    std::snprintf(name, sizeof name, "midi@%s.txt", drivername(driver)->s_name);
    textpreferences_close(b, name, folder);
}

void sysmidi_restoreprefs(t_object* driver)
{
    if (!driver)
        return;
    t_symbol* md = gensym("#MD");
    // The old binding is put back afterwards, so reading one driver's file inside another's leaves
    // the outer one bound correctly.
    void* saved = md->s_thing;
    md->s_thing = driver;
    char name[MAX_FILENAME_CHARS];
    std::snprintf(name, sizeof name, "midi@%s.txt", drivername(driver)->s_name);
    // Only the default driver falls back to the shared file, and only when its own could not be
    // read. Other drivers then keep the settings their setup gave them.
    if (textpreferences_read(name, 0, 0) != 0 && std::strcmp(drivername(driver)->s_name, SYSMIDI_DEFAULT_DRIVER) == 0)
        textpreferences_read("qormidiprefs.txt", 0, 0);
    md->s_thing = saved;
    update_channels();
}

// Only hands over the table of callbacks; the drivers are loaded when the scheduler calls its
// start entry.
void sysmidi_connect(void)
{
    sched_setpollsource(&s_source);
}

QOR_END_C
