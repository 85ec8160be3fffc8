// Watchpoints and their history rings: see wiretap.h.
#include "jpatcherlib/patcher/wiretap.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/object/attr_decl.h"
#include "core/object/debug_check.h"
#include "core/object/msgstack.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor.h"

namespace {

using qor::add_attr;
using qor::as_method;

// Keeps each watchpoint tied to one outlet-to-inlet connection and records the messages that pass
// through it. wiretap_new gives the watchpoint an id and a history ring, attaches it as a monitor,
// then registers and lists it; from then on wiretap_monitor stores each traced message and copies
// its atoms into the ring. The id table, the sorted list and the view hooks are shared by the
// whole module, and wiretap_free gives back the id and the list place. The ring functions below
// work on a t_history alone and know nothing of watchpoints.
t_class* s_wiretap_class = nullptr;
t_class* s_history_class = nullptr;
unsigned char s_ids[WIRETAP_MAXID];   // slot id - 1 is non-zero while the id is taken
t_linklist* s_list = nullptr;
t_wiretap_viewhooks s_hooks {};

bool valid_id(long id)
{
    return id >= 1 && id <= WIRETAP_MAXID;
}

// The wanted id when it is in range and free, else the lowest free one, else 0.
long take_id(long wanted)
{
    // A cord that asks for 5 gets 5 while it is free; if 5 is taken, or the request is 0, the scan
    // below picks the lowest free id.
    if (valid_id(wanted) && !s_ids[wanted - 1]) {
        s_ids[wanted - 1] = 1;
        return wanted;
    }
    for (long i = 0; i < WIRETAP_MAXID; ++i)
        if (!s_ids[i]) {
            s_ids[i] = 1;
            return i + 1;
        }
    return 0;
}

void release_id(long id)
{
    // An id of 0 has no slot in the table, so the range check also keeps the index from becoming
    // -1.
    if (valid_id(id))
        s_ids[id - 1] = 0;
}

void insert_sorted(t_wiretap* wt)
{
    // Stops at the first larger id: adding 2 to a list of 1 and 3 gives index 1. Watchpoints
    // without an id hold 0 and so come first, in the order they were made.
    long index = 0;
    for (void* o = linklist_getindex(s_list, 0); o; o = linklist_getindex(s_list, index)) {
        if (static_cast<t_wiretap*>(o)->id > wt->id)
            break;
        ++index;
    }
    linklist_insertindex(s_list, wt, index);
}

void redraw_cord(t_wiretap* wt)
{
    if (wt->cord)
        jpatchline_notifychanged(wt->cord);
}

void monitor_on(t_wiretap* wt)
{
    // A connection needs both ends; a watchpoint made without one of them is still listed but
    // monitors nothing.
    if (wt->outlet && wt->inlet)
        outlet_addmonitor(wt->outlet, &wt->ob, wt->inlet, gensym("monitor"), wt->flags);
}

// --- the last message ------------------------------------------------------------------

t_errorcode get_lastmessage(t_wiretap* wt, t_object*, long* ac, t_atom** av)
{
    if (!ac || !av)
        return QOR_ERR_GENERIC;
    if (wt->lastcount <= 0) {
        *ac = 0;
        return QOR_ERR_NONE;
    }
    // The caller's buffer is used only when it holds enough atoms; otherwise *av is replaced with
    // a new block, which then belongs to the caller.
    if (!*av || *ac < wt->lastcount) {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_atom) * wt->lastcount)));
        if (!*av) {
            *ac = 0;
            return QOR_ERR_GENERIC;
        }
    }
    std::memcpy(*av, wt->lastmessage, sizeof(t_atom) * static_cast<size_t>(wt->lastcount));
    *ac = wt->lastcount;
    return QOR_ERR_NONE;
}

// Setting only notifies the clients; the value is the record's already.
t_errorcode set_lastmessage(t_wiretap*, t_object*, long, t_atom*)
{
    return QOR_ERR_NONE;
}

bool is_number(const t_atom* a)
{
    return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT;
}

// The message as the Value column shows it: numbers and lists as they are,
// bang as one symbol, anything else led by its selector.
void store_last(t_wiretap* wt, t_symbol* s, long ac, const t_atom* av)
{
    // Holds the single atom of the bang, int and float cases, so it must live until the copy at
    // the end, where src may point to it.
    t_atom one;
    long n = 0;
    const t_atom* src = nullptr;
    bool selectorfirst = false;
    if (s == gensym("bang")) {
        atom_setsym(&one, s);
        n = 1;
        src = &one;
    } else if (s == gensym("int") && ac > 0 && av) {
        // Only the first argument of an int or float is kept, converted to the selector's type.
        atom_setlong(&one, atom_getlong(av));
        n = 1;
        src = &one;
    } else if (s == gensym("float") && ac > 0 && av) {
        atom_setfloat(&one, atom_getfloat(av));
        n = 1;
        src = &one;
    } else if ((s == gensym("list") || s == gensym("") || !s) && ac > 0 && av && is_number(av)) {
        n = ac;
        src = av;
    } else {
        // One slot more for the selector: "set 5 6" is stored as three atoms. A list that starts
        // with a symbol also ends up here and keeps "list" in front.
        n = (ac > 0 && av ? ac : 0) + 1;
        selectorfirst = true;
    }
    // The block is reused as long as the atom count stays the same, which spares an allocation for
    // a steady stream of equal-sized messages.
    if (n != wt->lastcount || !wt->lastmessage) {
        sysmem_freeptr(wt->lastmessage);
        wt->lastmessage = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_atom) * n)));
        // Count and pointer change together, so after a failed allocation the readers see an empty
        // message and not a stale length.
        wt->lastcount = wt->lastmessage ? n : 0;
        if (!wt->lastmessage)
            return;
    }
    if (selectorfirst) {
        atom_setsym(wt->lastmessage, s ? s : gensym(""));
        if (n > 1)
            std::memcpy(wt->lastmessage + 1, av, sizeof(t_atom) * static_cast<size_t>(n - 1));
    } else {
        std::memcpy(wt->lastmessage, src, sizeof(t_atom) * static_cast<size_t>(n));
    }
}

void wiretap_monitor(t_wiretap* wt, t_symbol* s, long ac, t_atom* av)
{
    // With tracing off nothing is stored, counted or announced.
    if (!trace_isenabled())
        return;
    store_last(wt, s, ac, av);
    ++wt->msgcount;
    // The ring takes atoms, not messages: a message of three atoms fills three places and no
    // boundary between messages is kept. It reads the stored form, so store_last has to run first.
    if (wt->historyon && wt->history)
        for (long i = 0; i < wt->lastcount; ++i)
            history_appendatom(wt->history, wt->lastmessage + i);
    object_attr_setvalueof(wt, gensym("lastmessage"), wt->lastcount, wt->lastmessage);
}

t_errorcode set_flags_attr(t_wiretap* wt, t_object*, long ac, t_atom* av)
{
    // Goes through wiretap_setflags rather than writing the field, so that the monitor and the
    // cord's look follow the new value.
    if (ac > 0 && av)
        wiretap_setflags(wt, static_cast<t_int32>(atom_getlong(av)));
    return QOR_ERR_NONE;
}

long m_getid(t_wiretap* wt)
{
    return wt->id;
}

void wiretap_free(t_wiretap* wt)
{
    release_id(wt->id);
    wt->id = 0;
    sysmem_freeptr(wt->lastmessage);
    wt->lastmessage = nullptr;
    wt->lastcount = 0;
    if (s_list) {
        // The list only refers to its watchpoints, so the entry has to be taken out here or it
        // would point to freed memory. When the last one leaves, message tracing is switched off
        // as well.
        linklist_chuckobject(s_list, wt);
        if (linklist_getsize(s_list) == 0)
            trace_enable(0);
    }
    if (wt->history)
        object_free(wt->history);
    wt->history = nullptr;
}

// "remove": the cord's watchpoint goes (the cord frees it).
void m_remove(t_wiretap* wt)
{
    if (wt->cord) {
        t_atom av[2];
        atom_setlong(av, 0);
        atom_setlong(av + 1, 0);
        object_attr_setvalueof(wt->cord, gensym("wiretap_info"), 2, av);
    }
}

// --- history -----------------------------------------------------------------------------

void history_free(t_history* h)
{
    sysmem_freeptr(h->atoms);
    h->atoms = nullptr;
}

long slot_of(const t_history* h, long index)
{
    // One subtraction is enough, since start and index are both below size: with size 4 and start
    // 3, index 2 gives 5 and wraps to slot 1.
    long s = h->start + index;
    if (s >= h->size)
        s -= h->size;
    return s;
}

}  // namespace

QOR_BEGIN_C

void wiretap_initclass(void)
{
    // wiretap_new and history_new both call this on demand; a second run would replace the list
    // and wipe the id table while watchpoints still use them.
    if (s_wiretap_class)
        return;
    t_class* h = class_new("history", nullptr, as_method(history_free), sizeof(t_history), nullptr, 0, 0);
    class_register(gensym("nobox"), h);
    s_history_class = h;

    t_class* c = class_new("wiretap", nullptr, as_method(wiretap_free), sizeof(t_wiretap), nullptr, 0, 0);
    add_attr(c, "lastmessage", "atom", 512, get_lastmessage, set_lastmessage);
    // Clients can read the id but not set it, which keeps it in step with the id table and the
    // list order.
    add_attr(c, "id", "long", 512 | ATTR_SET_OPAQUE_USER | ATTR_SET_OPAQUE, nullptr, nullptr, offsetof(t_wiretap, id));
    add_attr(c, "flags", "int32", 512, nullptr, set_flags_attr, offsetof(t_wiretap, flags));
    qor::add_messages(c, {
        {"monitor", as_method(wiretap_monitor), {A_CANT}},
        {"remove", as_method(m_remove), {}},
        {"getid", as_method(m_getid), {A_CANT}},
    });
    class_register(gensym("nobox"), c);
    s_wiretap_class = c;

    for (const char* s : {"bang", "int", "float", "lastmessage", "value", "classname", "free", "patchername", "count",
                          "history", "action", "number", "flags"})
        gensym(s);
    s_list = linklist_new();
    // Makes the list hold plain references, so removing an entry or clearing the list frees no
    // watchpoint.
    linklist_flags(s_list, OBJ_FLAG_REF);
    std::memset(s_ids, 0, sizeof s_ids);
    // Publishes the redraw function through a symbol, so code that knows the name can call it
    // without linking to this module.
    gensym("#wiretap_redraw")->s_thing = reinterpret_cast<t_object*>(as_method(wiretap_redraw));
}

t_wiretap* wiretap_new(t_outlet* outlet, t_object* sender, t_object* receiver, void* inlet, t_jpatcher* patcher,
                       t_jpatchline* cord, long wantedid, t_int32 flags)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!s_wiretap_class)
        wiretap_initclass();
    auto* wt = static_cast<t_wiretap*>(object_alloc(s_wiretap_class));
    if (!wt)
        return nullptr;
    // Made before an id is taken or a monitor attached, so a failure here has neither of them to
    // undo.
    wt->history = history_new(HISTORY_DEFAULTSIZE);
    if (!wt->history) {
        object_free(wt);
        return nullptr;
    }
    wt->id = take_id(wantedid);
    wt->senderclass = sender ? object_classname(sender) : gensym("");
    wt->patcher = patcher;
    wt->sender = sender;
    wt->receiver = receiver;
    wt->cord = cord;
    wt->outlet = outlet;
    wt->inlet = inlet;
    wt->lastmessage = nullptr;
    wt->lastcount = 0;
    wt->msgcount = 0;
    wt->historyon = 1;
    wt->flags = flags;
    // Messages may arrive from here on, so the connection, the flags and the message fields are
    // filled in before it.
    monitor_on(wt);
    wt->regname = symbol_unique();
    object_register(gensym("nobox"), wt->regname, wt);
    // Needs the id, which decides the place in the list. The hook comes last so that the view gets
    // a watchpoint that is complete, registered and listed.
    insert_sorted(wt);
    if (s_hooks.added)
        s_hooks.added(wt);
    return wt;
}

void wiretap_remove(t_wiretap* wt)
{
    // The monitor is looked up by the stored outlet and inlet, so this has to run before those
    // fields change.
    if (wt && wt->outlet && wt->inlet)
        outlet_removemonitor(wt->outlet, wt->inlet, gensym("monitor"), wt->flags);
}

void wiretap_rebind(t_wiretap* wt, t_outlet* outlet, void* inlet, t_object* sender, t_object* receiver)
{
    if (!wt)
        return;
    // Only the connection is replaced; id, flags, message count and history carry over.
    wt->outlet = outlet;
    wt->inlet = inlet;
    wt->sender = sender;
    wt->receiver = receiver;
    wt->senderclass = sender ? object_classname(sender) : gensym("");
    monitor_on(wt);
}

void wiretap_setflags(t_wiretap* wt, t_int32 flags)
{
    if (!wt)
        return;
    wt->flags = flags;
    monitor_on(wt);   // the connection then holds the new flags and this watchpoint once
    redraw_cord(wt);
}

long wiretap_count(void)
{
    return s_list ? linklist_getsize(s_list) : 0;
}

void wiretap_redraw(void)
{
    if (!s_list)
        return;
    for (long i = 0;; ++i) {
        auto* wt = static_cast<t_wiretap*>(linklist_getindex(s_list, i));
        if (!wt)
            break;
        redraw_cord(wt);
    }
    if (s_hooks.redrawrows)
        s_hooks.redrawrows();
}

long wiretap_get_id(t_object* wt)
{
    return wt ? object_attr_getlong(wt, gensym("id")) : 0;
}

long wiretap_get_flags(t_object* wt)
{
    return wt ? object_attr_getlong(wt, gensym("flags")) : 0;
}

t_errorcode wiretap_set_flags(t_object* wt, long flags)
{
    if (!wt)
        return QOR_ERR_GENERIC;
    return object_attr_setlong(wt, gensym("flags"), flags);
}

t_linklist* wiretap_list(void)
{
    return s_list;
}

long wiretap_islive(t_wiretap* wt)
{
    // Looks the pointer up in the list instead of reading through it, so a deferred action can ask
    // about a watchpoint that has since been freed.
    return wt && s_list && linklist_objptr2index(s_list, wt) >= 0 ? 1 : 0;
}

t_wiretap* wiretap_findbyname(t_symbol* name)
{
    if (!name)
        return nullptr;
    // The name could belong to another kind of object in "nobox"; the list check below accepts
    // watchpoints only.
    auto* wt = static_cast<t_wiretap*>(object_findregistered(gensym("nobox"), name));
    return wiretap_islive(wt) ? wt : nullptr;
}

t_wiretap* wiretap_findbyid(long id)
{
    if (!s_list || !valid_id(id))
        return nullptr;
    for (long i = 0;; ++i) {
        auto* wt = static_cast<t_wiretap*>(linklist_getindex(s_list, i));
        // The end of the list gives a null wt, which is returned as "not found". Watchpoints with
        // id 0 can't be found this way, since valid_id has already refused 0.
        if (!wt || wt->id == id)
            return wt;
    }
}

void wiretap_setviewhooks(const t_wiretap_viewhooks* hooks)
{
    // The struct is copied, so the caller's need not outlive the call; null clears both hooks.
    s_hooks = hooks ? *hooks : t_wiretap_viewhooks {};
}

void wiretap_resetcount(t_wiretap* wt)
{
    if (wt)
        wt->msgcount = 0;
}

void wiretap_sethistoryon(t_wiretap* wt, long on)
{
    if (wt)
        wt->historyon = on ? 1 : 0;
}

// --- history -----------------------------------------------------------------------------

t_history* history_new(long size)
{
    if (!s_history_class)
        wiretap_initclass();
    auto* h = static_cast<t_history*>(object_alloc(s_history_class));
    if (!h)
        return nullptr;
    h->size = size > 0 ? size : static_cast<long>(HISTORY_DEFAULTSIZE);
    h->start = 0;
    h->count = 0;
    h->atoms = reinterpret_cast<t_atom*>(sysmem_newptrclear(static_cast<t_ptr_int>(sizeof(t_atom) * h->size)));
    if (!h->atoms) {
        object_free(h);
        return nullptr;
    }
    return h;
}

void history_appendatom(t_history* h, const t_atom* a)
{
    if (!h || !a || !h->atoms)
        return;
    // While the ring is filling, start stays 0 and atoms go in one after another.
    if (h->count < h->size) {
        h->atoms[slot_of(h, h->count)] = *a;
        ++h->count;
        return;
    }
    // Once full, the slot at start holds the oldest atom, so it is overwritten and start moves on.
    // With size 4, after atoms 1 to 6 the slots hold 5 6 3 4 and start is 2, which reads back as 3
    // 4 5 6.
    h->atoms[h->start] = *a;
    if (++h->start >= h->size)
        h->start = 0;
}

t_errorcode history_getatom(t_history* h, long index, t_atom* a)
{
    if (!h || !a || index < 0 || index >= h->count)
        return QOR_ERR_GENERIC;
    *a = h->atoms[slot_of(h, index)];
    return QOR_ERR_NONE;
}

void history_clear(t_history* h)
{
    // The storage and the old atoms stay; with a count of 0, history_getatom refuses every index.
    if (h)
        h->count = h->start = 0;
}

void history_textrecent(t_history* h, long n, long size, char* text)
{
    if (!text || size <= 0)
        return;
    text[0] = 0;
    if (!h || h->count < 2)
        return;
    if (n == 0)
        n = 3;
    // The newest atom is left out, hence count - 1. With 5 atoms and n = 0, k is 3 and the loop
    // reads indexes 3, 2 and 1. A negative n ends in the return below.
    const long k = std::min({n, 16L, h->count - 1});
    if (k <= 0)
        return;
    t_atom av[16];
    for (long i = 0; i < k; ++i)
        history_getatom(h, h->count - 2 - i, av + i);
    long len = 0;
    char* out = nullptr;
    if (atom_gettext(k, av, &len, &out, 1) == QOR_ERR_NONE && out) {
        std::strncpy(text, out, static_cast<size_t>(size - 1));
        text[size - 1] = 0;
    }
    sysmem_freeptr(out);
}

t_errorcode history_totext_count(t_history* h, long n, long flags, long* size, char** text)
{
    if (!h || !size || !text)
        return QOR_ERR_GENERIC;
    n = std::clamp(n, 0L, h->count);
    // the two stretches of a wrapped ring, each as text, joined by one space
    const long first = std::min(n, h->size - h->start);
    char* a = nullptr;
    char* b = nullptr;
    long la = 0, lb = 0;
    // With size 4, start 1 and n = 4, the first stretch is slots 1 to 3 and the second is slot 0.
    // A ring that has not wrapped needs only the first.
    if (first > 0)
        atom_gettext(first, h->atoms + h->start, &la, &a, flags);
    if (n - first > 0)
        atom_gettext(n - first, h->atoms, &lb, &b, flags);
    const size_t na = a ? std::strlen(a) : 0, nb = b ? std::strlen(b) : 0;
    // Both texts, the joining space if both are non-empty, and the terminator: lengths 3 and 4
    // need 9 bytes.
    const size_t need = na + nb + (na && nb ? 1 : 0) + 1;
    if (*size == 0 || !*text) {
        *text = reinterpret_cast<char*>(sysmem_newptr(static_cast<t_ptr_int>(need)));
        if (!*text) {
            sysmem_freeptr(a);
            sysmem_freeptr(b);
            return QOR_ERR_GENERIC;
        }
        *size = static_cast<long>(need);
    }
    std::string joined = std::string(a ? a : "") + (na && nb ? " " : "") + (b ? b : "");
    // A buffer passed in by the caller may be smaller than the text, which is then cut to *size -
    // 1 characters and terminated.
    std::strncpy(*text, joined.c_str(), static_cast<size_t>(*size - 1));
    (*text)[*size - 1] = 0;
    sysmem_freeptr(a);
    sysmem_freeptr(b);
    return QOR_ERR_NONE;
}

QOR_END_C
