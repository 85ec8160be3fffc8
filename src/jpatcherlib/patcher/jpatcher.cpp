// Patchers: the class "jpatcher" (construction in its three forms, teardown
// in its fixed order, nesting, ids), its views list, and change notification:
// every change of a box, a cord or the patcher reaches each view as
// "boxnotify", "linenotify" or "patchernotify", handed over with defer (at
// once on the main thread, queued otherwise); the redraw queue; bulk updates.
//
// Main thread, except the notice functions and the outlets-disabled byte,
// which any thread may call. A "free" notice raised off the main thread
// captures everything it needs from the box before it is queued, because the
// box is gone by the time the main thread runs it.
#include "jpatcherlib/patcher/jpatcher_uniquelist.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/legacypatcher.h"
#include "jpatcherlib/patcher/jassist.h"
#include "jpatcherlib/patcher/jpatcher_tinge.h"
#include "core/object/prelude.h"

#include "core/app/defaults_internal.h"
#include "qor/qor_defaults.h"
#include "internals/loadbang.h"
#include "core/object/internal_linkage.h"
#include "core/object/objectlayer.h"
#include "internals/newobj.h"

#include <charconv>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jpatcherlib/patcher/boxids.h"
#include "jpatcherlib/patcher/dependencies.h"
#include "jpatcherlib/patcher/jpatcher_classfactory.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_errors.h"
#include "jpatcherlib/patcher/patchertabimpl.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "jpatcherlib/patcher/jpatcher_services.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_geometry.h"
#include "jpatcherlib/patcher/jpatcher_dirty.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "jpatcherlib/patcher/inletoutletbox.h"
#include "jpatcherlib/patcher/paste.h"
#include "jpatcherlib/patcher/boxsets.h"
#include "core/object/class_methods.h"
#include "core/values/hashtab_internal.h"
#include "core/values/linklist_nolock.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "core/values/warm_span.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/jpatcher_script.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "qor/qor_parameter.h"
#include "qor/qor_collective.h"
#include "qor/qor.h"
#include "qor/qor_jpatcher.h"
#include "core/sched/sched_internal.h"

// The boxes moved during a bulk update, each once.
struct jpatcher_bulkmarks {
    std::unordered_set<void*> boxes;
};

// Each box's cords, so that a box freed or moved touches only its own. Made
// from the cord list when first asked for, then kept in step as cords are
// linked, unlinked and re-pointed; main thread. A cord's key is its place in
// the cord list (linking puts a cord first, so it takes a key below all
// others); a box's cords are handed out sorted by key, so in list order.
// Cord changes made off the main thread only mark the index stale: it is
// made again from the list when next asked for.
//
// A box's cords are kept in the box's entry while they are few (most boxes
// have one to four), so filing and unfiling a cord, and handing a box's cords
// out, allocate nothing for them.
class jpatcher_boxcords_list {
public:
    t_jpatchline** begin() { return data(); }
    t_jpatchline** end() { return data() + m_count; }
    t_jpatchline* const* begin() const { return data(); }
    t_jpatchline* const* end() const { return data() + m_count; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    void push_back(t_jpatchline* l)
    {
        if (m_count < kInline) {
            m_inline[m_count++] = l;
            return;
        }
        if (m_count == kInline)
            m_more.assign(m_inline, m_inline + kInline);
        m_more.push_back(l);
        ++m_count;
    }

    // Takes out the first l; false when l is not listed.
    bool erase_one(t_jpatchline* l)
    {
        t_jpatchline** first = begin();
        t_jpatchline** last = end();
        t_jpatchline** at = std::find(first, last, l);
        if (at == last)
            return false;
        if (m_count > kInline) {
            m_more.erase(m_more.begin() + (at - first));
            if (--m_count == kInline) {
                std::copy(m_more.begin(), m_more.end(), m_inline);
                m_more.clear();
            }
            return true;
        }
        std::copy(at + 1, last, at);
        --m_count;
        return true;
    }

private:
    static constexpr size_t kInline = 4;
    t_jpatchline** data() { return m_count > kInline ? m_more.data() : m_inline; }
    t_jpatchline* const* data() const { return m_count > kInline ? m_more.data() : m_inline; }

    t_jpatchline* m_inline[kInline] = {};
    std::vector<t_jpatchline*> m_more;   // all of them, once there are more than kInline
    size_t m_count = 0;
};

// The index's tables: open addressing on a pointer key (never null), so a
// cord or box filed takes no allocation of its own. Finds hand out the slot
// (null when missing); a slot stays where it is until the table grows or a
// slot of the same table is taken out.
template <typename K, typename V>
class jpatcher_ptrtable {
public:
    struct Slot {
        K* first = nullptr;
        V second{};
    };
    using iterator = Slot*;

    iterator end() const { return nullptr; }

    iterator find(const K* key)
    {
        if (!key || m_slots.empty())
            return nullptr;
        for (size_t i = home(key);; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (s.first == key)
                return &s;
            if (!s.first)
                return nullptr;
        }
    }
    size_t count(const K* key) { return find(key) ? 1 : 0; }

    // The slot of key, made with a fresh value when missing; and whether it was made.
    std::pair<iterator, bool> try_emplace(K* key)
    {
        if ((m_used + 1) * 2 > m_slots.size())
            rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        size_t i = home(key);
        for (; m_slots[i].first; i = (i + 1) & m_mask)
            if (m_slots[i].first == key)
                return {&m_slots[i], false};
        m_slots[i].first = key;
        ++m_used;
        return {&m_slots[i], true};
    }
    V& operator[](K* key) { return try_emplace(key).first->second; }

    // Takes a found slot out, moving back the slots after it that would no longer be found.
    void erase(iterator s)
    {
        size_t i = static_cast<size_t>(s - m_slots.data());
        size_t j = i;
        for (;;) {
            j = (j + 1) & m_mask;
            Slot& next = m_slots[j];
            if (!next.first)
                break;
            const size_t h = home(next.first);
            // next may fill the hole at i unless its home lies cyclically in (i, j]
            const bool stays = i <= j ? (h > i && h <= j) : (h > i || h <= j);
            if (stays)
                continue;
            m_slots[i] = std::move(next);
            i = j;
        }
        m_slots[i] = Slot{};
        --m_used;
    }

    void clear()
    {
        for (Slot& s : m_slots)
            s = Slot{};
        m_used = 0;
    }

    // Room for n keys without growing.
    void reserve(size_t n)
    {
        size_t want = 16;
        while (want < n * 2 + 2)
            want *= 2;
        if (want > m_slots.size())
            rehash(want);
    }

private:
    size_t home(const K* key) const
    {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) >> 3) * 0x9E3779B97F4A7C15ull >> 32) & m_mask;
    }

    void rehash(size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        m_mask = capacity - 1;
        m_used = 0;
        for (Slot& s : old)
            if (s.first)
                *try_emplace(s.first).first = std::move(s);
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_used = 0;
};

struct jpatcher_cordindex {
    struct Entry {
        long long key;
        t_jbox* ends[2];   // the boxes it is filed under (as they were when filed)
    };
    jpatcher_ptrtable<t_jpatchline, Entry> cords;
    jpatcher_ptrtable<t_jbox, jpatcher_boxcords_list> bybox;
    long long front = 0;             // the key the next linked cord goes below
    std::atomic<bool> stale{false};  // changed off the main thread or reordered: made again
};

namespace {

t_class* s_jpatcher_class = nullptr;
std::atomic<t_atom_long> s_next_patcherid{1};
t_hashtab* s_patcherid_to_patcher = nullptr;
double s_jpatcher_defaultgrid[2] = {15.0, 15.0};
std::atomic<t_atom_long> s_jpatcher_instances{0};

t_symbol* sym_getparent()
{
    static t_symbol* s = gensym("getparent");
    return s;
}

t_symbol* sym_outletsdisabled()
{
    static t_symbol* s = gensym("outletsdisabled");
    return s;
}

t_symbol* sym_obtrusiveowners()
{
    static t_symbol* s = gensym("obtrusiveowners");
    return s;
}

t_linklist* reflist()
{
    t_linklist* l = linklist_new();
    if (l)
        linklist_flags(l, OBJ_FLAG_REF);
    return l;
}

t_jrgba rgba(double r, double g, double b, double a)
{
    return t_jrgba{r, g, b, a};
}

// True when the patcher has no view. Read without the list's lock: notices
// are only skipped on the main thread, where views come and go.
bool no_views(const t_jpatcher* p)
{
    return !p->p_views || std::atomic_ref<t_atom_long>(p->p_views->l_count).load(std::memory_order_relaxed) <= 0;
}

void send_views(t_jpatcher* p, t_symbol* selector, long argc, t_atom* argv)
{
    // the views as they stand now (a view may go while it is told); a patcher
    // has a view or two, so they are copied to the stack, not the heap: each
    // box and cord shown sends several notices
    constexpr t_atom_long kFew = 4;
    const t_atom_long n = p->p_views ? linklist_getsize(p->p_views) : 0;
    if (n <= 0)
        return;
    if (n > kFew) {
        for (void* v : jpatcher_list_items(p->p_views))
            object_method_typed(v, selector, argc, argv, nullptr);
        return;
    }
    void* views[kFew];
    const t_atom_long got = linklist_makearray(p->p_views, views, n);
    for (t_atom_long i = 0; i < got; ++i)
        object_method_typed(views[i], selector, argc, argv, nullptr);
}

// Bits of the construction state beyond "under construction" (bit 0).
constexpr char kTlpLoading = 0x10;   // built during a top-level load
constexpr char kTlpKnown = 0x20;     // kTlpLoading has been worked out

// Deferred halves of a box getting or losing its scripting name (the name is
// the selector): the pvars of the patcher follow it.
void boxname_deferred(t_jpatcher* p, t_symbol* name, long, t_atom*)
{
    jpatcher_connectpvars(p, name);
    jpatcher_boxnotify_varname_set(p, name);
}

void disconnectpvars_deferred(t_jpatcher* p, t_symbol* name, long, t_atom*)
{
    jpatcher_disconnectpvars(p, name);
}

}  // namespace

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Defaults

void jpatcher_initdefaults(t_jpatcher* p)
{
    p->p_loadbangserial = 0;
    p->p_nextloadbang = nullptr;
    p->p_defrect = t_rect{0, 0, 640, 480};
    p->p_title = ps_empty;
    p->p_name = ps_empty;
    p->p_filename = ps_empty;
    p->p_vol = 0;
    p->p_nextboxid = 1;
    p->p_bgcolor = rgba(1, 1, 1, 1);
    p->p_hidenext = 0;
    p->p_linecount = 0;
    p->p_offset[0] = p->p_offset[1] = 0;
    p->p_freeing = 0;
    p->p_teardownitem = nullptr;
    p->p_removing = nullptr;
    p->p_movetinges = nullptr;
    p->p_locked = 1;
    p->p_noedit = 0;
    p->p_abstraction = 0;
    p->p_cansave = 1;
    p->p_bglocked = 0;
    p->p_compiled = 0;
    p->p_freed = 0;
    p->p_gridsize[0] = s_jpatcher_defaultgrid[0];
    p->p_gridsize[1] = s_jpatcher_defaultgrid[1];
    p->p_scalefactor = 1.0;
    p->p_fontscale = 1.0;
    p->p_inlettargetwidth = 9.0;
    p->p_inletscaleratio = 0.85;
    p->p_iocornerradius = 3.0;
    p->p_locked_iocolor = rgba(0.5725, 0.5725, 0.5725, 1);
    p->p_unlocked_iocolor = rgba(0.5725, 0.5725, 0.5725, 1);
    const double box[7] = {3.0, 0, 3.0, 0, 0, 1.0, 0};
    std::memcpy(p->p_boxdefaults, box, sizeof(box));
    p->p_boxbordercolor = rgba(0.5725, 0.5725, 0.5725, 1);
    p->p_boxfillcolor = rgba(1, 1, 1, 0);
    p->p_boxanimatetime = 200;
    p->p_presentation = 0;
    p->p_freebangdone = 0;
    p->p_enablehscroll = 1;
    p->p_enablevscroll = 1;
    p->p_openinpresentation = 0;
    p->p_toolbarvisible = 1;
    p->p_toolbarid = ps_empty;
    p->p_default_fontname = gensym("Arial");
    p->p_default_fontsize = 12.0;
    p->p_default_fontface = 0;
    p->p_globalpatchername = ps_empty;
    p->p_defaultfocusbox = ps_empty;
    p->p_editing_bgcolor = rgba(0.8, 0.8, 0.8, 1);
    p->p_default_plcolor = rgba(0.2, 0.2, 0.2, 1);
    p->p_save_frozen_text = 1;
    p->p_inletinset = 5.0;
    p->p_default_sigplcolor = rgba(0.6, 0.7, 0.2, 1);
    p->p_default_matrixplcolor = rgba(0.4, 0.4, 0.4, 1);
    p->p_realfilepath = ps_empty;
    p->p_edit_framecolor = rgba(0.5, 0.5, 0.5, 1);
    p->p_openrect = t_rect{0, 0, 0, 0};
    p->p_fileversion = 1;
    p->p_tempmark = 0;
    p->p_zoomfactor = 1.0;
    p->p_classnamespace = ps_box;
    p->p_showrootpatcherontab = 1;
    p->p_statusbarvisible = 2;
    p->p_cordstyle = 1;
    p->p_cordcontrast = 0.3;
    p->p_cordcurvature = 0.3;
    p->p_cordwidth = 3.0;
    p->p_cordinnerwidth = 0.5;
    p->p_savetoolbarid = ps_empty;
    p->p_readonlytoolbarid = gensym("readonlypatcher");
    p->p_description = ps_empty;
    p->p_digest = ps_empty;
    p->p_tags = ps_empty;
    char text[64];
    snprintf(text, sizeof(text), "pat-%lld", static_cast<long long>(s_next_patcherid.fetch_add(1)));
    p->p_patcherid = gensym(text);
    if (s_patcherid_to_patcher)
        hashtab_storeflags(s_patcherid_to_patcher, p->p_patcherid, &p->p_ob, OBJ_FLAG_REF);
}

// ---------------------------------------------------------------------------
// Construction and teardown

void jpatcher_pop(t_jpatcher* p, long vis)
{
    (void)vis;
    // legacy text's pop: a creator line's object no box took goes (a patcher
    // made whole, not from legacy text, leaves it alone)
    if (p->p_importing)
        jpatcher_legacy_settlecreated();
    ps_poundP->s_thing = p->p_creationpatcher;
    ps_poundB->s_thing = p->p_creationbox;
    p->p_importing = 0;
    if (p->p_setfont)
        *reinterpret_cast<short*>(static_cast<char*>(p->p_setfont) + 8) = -1;
    // the patcher waits for its loadbang until the outermost load ends
    loadbang_queueobject(&p->p_ob);
    g_qor_newest = p;
}

// A prototype table waiting in "##nextobexprototype##" (set by the loader
// before a load from memory) is taken by the next patcher made: its entries
// join the patcher's extension store, not owned by it.
static void jpatcher_takeobexprototype(t_jpatcher* p)
{
    t_symbol* waiting = gensym("##nextobexprototype##");
    auto* table = reinterpret_cast<t_hashtab*>(waiting->s_thing);
    if (!table)
        return;
    waiting->s_thing = nullptr;
    long count = 0;
    t_symbol** keys = nullptr;
    if (hashtab_getkeys(table, &count, &keys) != 0 || !keys)
        return;
    for (long i = 0; i < count; ++i) {
        t_object* value = nullptr;
        if (hashtab_lookup(table, keys[i], &value) == 0)
            object_obex_storeflags(p, keys[i], value, OBJ_FLAG_REF);
    }
    sysmem_freeptr(keys);
}

static void* jpatcher_new(t_symbol*, long argc, t_atom* argv)
{
    auto* p = static_cast<t_jpatcher*>(object_alloc(s_jpatcher_class));
    if (!p)
        return nullptr;
    if (!object_register(ps_nobox, symbol_unique(), p)) {
        object_free(p);
        return nullptr;
    }
    p->p_creationpatcher = static_cast<t_object*>(ps_poundP->s_thing);
    p->p_creationbox = static_cast<t_object*>(ps_poundB->s_thing);
    p->p_setfont = sysmem_newptrclear(32);
    if (p->p_setfont) {
        *reinterpret_cast<t_symbol**>(p->p_setfont) = ps_empty;
        *reinterpret_cast<short*>(static_cast<char*>(p->p_setfont) + 8) = -1;
    }
    ps_poundP->s_thing = p;
    jpatcher_takeobexprototype(p);
    t_dictionary* dict = nullptr;
    if (argc >= 1 && argv && atom_gettype(argv) == A_OBJ && jp_obj(argv) &&
        object_classname(jp_obj(argv)) == QOR_CSYM(dictionary))
        dict = reinterpret_cast<t_dictionary*>(jp_obj(argv));
    p->p_constructionstate = 1;
    // a top-level patcher is built inside a loading event: what is made while
    // it is built can tell (jpatcher_is_tlp_loading)
    const bool toplevel = !p->p_creationpatcher;
    if (toplevel)
        eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, EVENTCONTEXT_VARIANT_CONSTRUCTION, nullptr, &p->p_ob);

    p->p_boxes = reflist();
    p->p_lines = reflist();
    p->p_views = reflist();
    p->p_pvars = reflist();
    p->p_nametable = hashtab_new(0);
    if (p->p_nametable)
        hashtab_flags(p->p_nametable, OBJ_FLAG_REF);
    p->p_idtable = new (std::nothrow) qor::jpatcher::BoxIds;
    p->p_redrawqueue = sysqelem_new(p, as_method(jpatcher_redrawqfn));
    p->p_controller = jpatchercontroller_make(p);
    jpatcher_initdefaults(p);
    // a change of a default reaches the patcher ("defaultvaluechanged"), which
    // brings its boxes that still hold the old value along
    if (t_object* defs = defaults_getinstance())
        object_attach_byptr(p, defs);

    long visible = 0;
    if (dict) {
        jpatcher_fromdictionary(p, dict);
        t_atom_long v = 0;
        dictionary_getdeflong(dict, ps_visible, &v, 0);
        visible = static_cast<long>(v);
        p->p_oldformat = 0;
    } else if (argc >= 4 && argv) {
        p->p_defrect = t_rect{atom_getfloat(argv), atom_getfloat(argv + 1), atom_getfloat(argv + 2),
                              atom_getfloat(argv + 3)};
        visible = argc >= 6 ? static_cast<long>(atom_getlong(argv + 5)) : 0;
        p->p_importing = 1;
        p->p_oldformat = 1;
    }
    (void)visible;   // windows are opened by the window layer when it exists
    p->p_locked = 1;

    const bool fromnumbers = !dict && argc >= 4 && argv;
    if (!fromnumbers)
        jpatcher_pop(p, 0);
    if (toplevel)
        eventcontext_end();
    p->p_constructionstate = 0;
    s_jpatcher_instances.fetch_add(1, std::memory_order_relaxed);
    return p;
}

QOR_INTERNAL void jpatcher_releaseglobalname(t_jpatcher* p);

namespace {

// Freeing a whole patcher reads records spread over the heap (boxes, their
// objects, inlets, outlets and stores; cords and the boxes at their ends), and
// each one read cold is a full memory round trip. So the items a few places
// ahead of the one being freed are asked for early, a level at a time (the
// item's record, then what it points to, then what those point to), so that
// the misses overlap. Hints only: the items read are the list's own at that
// moment, so all of them are alive.
constexpr t_atom_long kWarmAhead = 8;

inline void warm(const void* p)
{
    if (p)
        __builtin_prefetch(p);
}

using qor::containers::warm_record;

// Level 1: the item itself.
void warm_box_record(void* item)
{
    warm_record(item, sizeof(t_jbox));
}

void warm_line_record(void* item)
{
    warm_record(item, sizeof(t_jpatchline));
}

// Level 2: what the item points to (its record is cached by now).
void warm_box_parts(void* item)
{
    auto* b = static_cast<t_jbox*>(item);
    if (!b)
        return;
    warm(b->obex);
    if (b->b_object != &b->b_ob)
        warm_record(b->b_object, sizeof(t_object));
    warm(b->b_textfield);
    warm(b->b_text);
}

void warm_line_parts(void* item)
{
    auto* l = static_cast<t_jpatchline*>(item);
    if (!l)
        return;
    warm_record(l->box1, sizeof(t_jbox));
    warm_record(l->box2, sizeof(t_jbox));
    warm(l->outlet);
    warm(l->inlet);
}

// Level 3: one step further.
void warm_box_deep(void* item)
{
    auto* b = static_cast<t_jbox*>(item);
    if (!b)
        return;
    t_object* o = b->b_object;
    if (o && o != &b->b_ob && qor::is_object(o) && o->o_messlist && !qor::header_class(o)->c_shortheader) {
        warm(o->o_inlet);
        warm(o->o_outlet);
    }
}

void warm_line_deep(void* item)
{
    auto* l = static_cast<t_jpatchline*>(item);
    if (!l || !l->connected || l->orphaned)
        return;
    if (l->box1)
        warm(l->box1->b_object);
    if (l->box2)
        warm(l->box2->b_object);
}

struct Warmers {
    void (*record)(void*);
    void (*parts)(void*);
    void (*deep)(void*);
};

constexpr Warmers k_warm_boxes{warm_box_record, warm_box_parts, warm_box_deep};
constexpr Warmers k_warm_lines{warm_line_record, warm_line_parts, warm_line_deep};

// Frees every item of one of the patcher's lists, first to last, each taken
// out before it is freed (p_teardownitem names it meanwhile), then the list.
// The first items are read afresh each time (a free may take others along),
// and those further on warmed as above.
// Takes the list's first node out and copies up to max items from the front
// (the one taken first) into ahead, in one hold of the list's lock; the number
// copied, 0 for an empty list.
t_atom_long take_front(t_linklist* list, void** ahead, t_atom_long max)
{
    using namespace qor::containers;
    t_llelem* first;
    t_atom_long flags;
    t_atom_long n = 0;
    {
        ListLock lock(list);
        first = list->l_head;
        if (!first)
            return 0;
        for (t_llelem* e = first; e && n < max; e = e->next)
            ahead[n++] = e->thing;
        unlink_nolock(list, first);
        flags = list->l_flags;
    }
    free_chain(flags, first, false);
    return n;
}

// A box whose free frees this patcher (its own free is running further out)
// is not freed again here: it only forgets the patcher, which is going.
void free_listed(t_jpatcher* p, t_linklist*& list, const Warmers& w, bool boxes)
{
    if (!list)
        return;
    void* ahead[kWarmAhead];
    for (;;) {
        const t_atom_long n = take_front(list, ahead, kWarmAhead);
        if (n <= 0)
            break;
        if (n == kWarmAhead)
            w.record(ahead[kWarmAhead - 1]);
        if (n > kWarmAhead / 2)
            w.parts(ahead[kWarmAhead / 2]);
        if (n > 2)
            w.deep(ahead[2]);
        void* item = ahead[0];
        p->p_teardownitem = item;
        if (item && object_isbeingfreed(item)) {
            if (boxes)
                jbox_forgetpatcher(static_cast<t_jbox*>(item));
        } else if (item) {
            object_free(item);
        }
    }
    p->p_teardownitem = nullptr;
    object_free(list);
    list = nullptr;
}

}  // namespace

static void jpatcher_teardown(t_jpatcher* p)
{
    loadbang_deleteobject(&p->p_ob);
    jpatcher_releaseglobalname(p);
    jpatcher_freefilewatcher(p);
    jpatcher_setdspchain(p, nullptr);
    jpatcher_freemixerrequest(p);
    jpatcher_freebang(p);
    p->p_freed = 1;
    if (t_object* defs = defaults_getinstance())
        object_detach_byptr(p, defs);
    jpatcher_setproject(p, nullptr);
    if (p->p_collective) {
        // the collective it came from is released (freed when nothing else keeps it)
        t_object* coll = p->p_collective;
        p->p_collective = nullptr;
        xpcoll_dereference(reinterpret_cast<t_xpcoll*>(coll));
    }
    if (p->p_assoc) {
        if (method f = zgetfn(p->p_assoc, ps_pclose))
            f(p->p_assoc, p);
    }
    // first out of its parent's tabs: the window drops the tab's view while the patcher is whole
    jpatcher_freetabs(p);
    jpatcher_patchernotify(p, ps_free);

    t_linklist* views = p->p_views;
    p->p_views = nullptr;
    if (views)
        object_free(views);

    p->p_freeing = 1;
    jpatcher_freetinges(p->p_movetinges);   // the views went with their tinges
    p->p_movetinges = nullptr;
    // the cords and boxes all go: nothing asks which cords a box has any more
    delete p->p_cordindex;
    p->p_cordindex = nullptr;
    // The id table goes as a whole, before the boxes: each box would otherwise
    // look itself up and take itself out of it one by one. While the boxes are
    // freed no id finds a box (none of them is whole any more).
    qor::jpatcher::BoxIds* ids = p->p_idtable;
    p->p_idtable = nullptr;
    delete ids;
    // The cords, then the boxes: the first one left goes next, taken out of
    // its list before it is freed. A free may take others of the same patcher
    // along (a box freeing a box it holds, a cord's or box's notice freeing a
    // box): those take themselves out of the lists (see jpatcher_unlinkbox and
    // jpatcher_unlinkline), so each is freed once.
    free_listed(p, p->p_lines, k_warm_lines, false);
    free_listed(p, p->p_boxes, k_warm_boxes, true);
    if (p->p_nametable) {
        object_free(p->p_nametable);
        p->p_nametable = nullptr;
    }
    if (p->p_pvars) {
        object_free(p->p_pvars);
        p->p_pvars = nullptr;
    }
    p->p_freeing = 0;

    if (p->p_controller)
        object_free(p->p_controller);
    p->p_controller = nullptr;
    if (p->p_boxlisteners)
        object_free(p->p_boxlisteners);
    p->p_boxlisteners = nullptr;
    if (p->p_redrawqueue)
        object_free(p->p_redrawqueue);
    p->p_redrawqueue = nullptr;

    if (ps_poundP->s_thing == p)
        ps_poundP->s_thing = nullptr;
    sysmem_freeptr(p->p_setfont);
    p->p_setfont = nullptr;

    if (s_patcherid_to_patcher && p->p_patcherid)
        hashtab_chuckkey(s_patcherid_to_patcher, p->p_patcherid);

    if (p->p_pendingviewmessages)
        object_free(p->p_pendingviewmessages);
    p->p_pendingviewmessages = nullptr;
    jpatcher_dismiss_obtrusive_errors(&p->p_ob);
    jpatcher_freerenames(p);
    if (p->p_newobjlog)
        object_free(p->p_newobjlog);
    p->p_newobjlog = nullptr;
    delete p->p_bulkmarks;
    p->p_bulkmarks = nullptr;
    jpatcher_cleardependencies(p);
    jpatcher_cleardependencylist(p);
    s_jpatcher_instances.fetch_sub(1, std::memory_order_relaxed);
}

// The patcher keeps two references on itself while it is torn down: a box
// whose free frees the patcher again only drops one of them, and the patcher
// is torn down and freed once. Both go when the teardown is over.
static void jpatcher_free(t_jpatcher* p)
{
    const bool held = object_retain(p) == QOR_ERR_NONE && object_retain(p) == QOR_ERR_NONE;
    jpatcher_teardown(p);
    if (held)
        while (!object_release_canfree(p)) {
        }
}

QOR_CALLS_PLUGIN void jpatcher_freebang(t_jpatcher* p)
{
    if (!p || p->p_freebangdone)
        return;
    p->p_freebangdone = 1;
    const std::vector<void*> boxes = jpatcher_list_items(p->p_boxes);
    const size_t n = boxes.size();
    // inner patchers first; the boxes a few places on are asked for early
    // (each is read cold otherwise), their objects once the box is in.
    // A class found without the method is not asked again for the boxes after
    // (most are of a few classes), until a method runs.
    t_class* none_in = nullptr;
    for (size_t i = 0; i < n; ++i) {
        void* b = boxes[i];
        if (i + kWarmAhead < n)
            warm(boxes[i + kWarmAhead]);
        if (i + kWarmAhead / 2 < n && boxes[i + kWarmAhead / 2])
            warm(jbox_getobject(static_cast<t_jbox*>(boxes[i + kWarmAhead / 2])));
        t_object* o = jbox_getobject(static_cast<t_jbox*>(b));
        t_class* c = o ? object_class(o) : nullptr;
        if (c && c == none_in)
            continue;
        t_messlist* m = o ? class_mess(c, ps_subpatcher) : nullptr;
        if (!m || !m->m_fun) {
            none_in = c;
            continue;
        }
        none_in = nullptr;
        for (long i = 0; i < 1024; ++i) {
            t_object* sub = nullptr;
            if (m->m_type[0] == A_GIMMEBACK) {
                t_atom av;
                t_atom rv;
                atom_setlong(&av, i);
                atom_setobj(&rv, nullptr);
                using gimmeback_fn = t_errorcode (*)(void*, t_symbol*, long, t_atom*, t_atom*);
                fn_cast<gimmeback_fn>(m->m_fun)(o, ps_subpatcher, 1, &av, &rv);
                sub = atom_gettype(&rv) == A_OBJ ? jp_obj(&rv) : nullptr;
            } else {
                using word_fn = void* (*)(void*, t_ptr_int, void*);
                sub = static_cast<t_object*>(fn_cast<word_fn>(m->m_fun)(o, i, nullptr));
            }
            if (!sub)
                break;
            if (jpatcher_is_patcher(sub))
                jpatcher_freebang(reinterpret_cast<t_jpatcher*>(sub));
        }
    }
    // the lookup answers from the object's message list alone (as above)
    const t_messlist* no_freebang_in = nullptr;
    for (void* b : boxes) {
        t_object* o = jbox_getobject(static_cast<t_jbox*>(b));
        if (!o || (no_freebang_in && qor::is_object(o) && o->o_messlist == no_freebang_in))
            continue;
        if (zgetfn(o, ps_freebang)) {
            no_freebang_in = nullptr;
            object_method(o, ps_freebang);
        } else if (qor::is_object(o)) {
            no_freebang_in = o->o_messlist;
        }
    }
}

// ---------------------------------------------------------------------------
// Queries

t_class* jpatcher_class(void)
{
    return s_jpatcher_class;
}

long jpatcher_is_patcher(void* x)
{
    return x && s_jpatcher_class && object_class(x) == s_jpatcher_class ? 1 : 0;
}

t_jpatcher* jpatcher_getparentpatcher(t_jpatcher* p)
{
    if (!p)
        return nullptr;
    if (p->p_box)
        return reinterpret_cast<t_jbox*>(p->p_box)->b_patcher;
    if (p->p_assoc) {
        t_object* parent = nullptr;
        if (method f = zgetfn(p->p_assoc, ps_parentpatcher))
            f(p->p_assoc, &parent);
        return jpatcher_is_patcher(parent) ? reinterpret_cast<t_jpatcher*>(parent) : nullptr;
    }
    return jpatcher_is_patcher(p->p_creationpatcher) ? reinterpret_cast<t_jpatcher*>(p->p_creationpatcher) : nullptr;
}

t_jpatcher* jpatcher_gettoppatcher(t_jpatcher* p)
{
    t_jpatcher* top = p;
    for (int depth = 0; top && depth < 4096; ++depth) {
        t_jpatcher* parent = jpatcher_getparentpatcher(top);
        if (!parent || parent == top)
            break;
        top = parent;
    }
    return top;
}

t_symbol* jpatcher_getparentclass(t_jpatcher* p)
{
    t_jpatcher* parent = jpatcher_getparentpatcher(p);
    return parent ? object_classname(parent) : nullptr;
}

long jpatcher_getcount(t_jpatcher* p)
{
    return p && p->p_boxes ? static_cast<long>(linklist_getsize(p->p_boxes)) : 0;
}

long jpatcher_getbgcount(t_jpatcher* p)
{
    long n = 0;
    if (p)
        for (void* b : jpatcher_list_items(p->p_boxes))
            n += static_cast<t_jbox*>(b)->b_background ? 1 : 0;
    return n;
}

long jpatcher_getfgcount(t_jpatcher* p)
{
    return jpatcher_getcount(p) - jpatcher_getbgcount(p);
}

t_jpatcher* jpatcher_frompatcherid(t_symbol* id)
{
    t_object* p = nullptr;
    if (!id || !s_patcherid_to_patcher || hashtab_lookup(s_patcherid_to_patcher, id, &p) != QOR_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_jpatcher*>(p);
}

t_symbol* jpatcher_getpatcherid(t_jpatcher* p)
{
    return p ? p->p_patcherid : nullptr;
}

t_jpatcher* jpatcher_subpatcher(t_jpatcher* p, long index)
{
    return index == 0 ? p : nullptr;
}

short jpatcher_getvol(t_jpatcher* p)
{
    return p ? p->p_vol : 0;
}

void jpatcher_getname(t_jpatcher* p, t_symbol** name)
{
    if (name)
        *name = p && p->p_name ? p->p_name : ps_empty;
}

t_symbol* jpatcher_getfilename(t_jpatcher* p)
{
    if (!p)
        return ps_empty;
    if (p->p_filename && p->p_filename != ps_empty)
        return p->p_filename;
    return p->p_title ? p->p_title : ps_empty;
}

t_symbol* jpatcher_getmaxclass(t_jpatcher* p)
{
    return p ? object_classname(p) : nullptr;
}

long jpatcher_getnoedit(t_jpatcher* p)
{
    return p && (p->p_noedit || (p->p_abstraction && !p->p_allowmod)) ? 1 : 0;
}

long jpatcher_hasvisibleview(t_jpatcher* p)
{
    for (int depth = 0; p && depth < 4096; ++depth) {
        for (void* v : jpatcher_list_items(p->p_views))
            if (object_attr_getchar(v, ps_visible))
                return 1;
        // climb out of embedded boxes only
        if (!p->p_box || object_classname(p->p_box) != QOR_CSYM(bpatcher))
            break;
        p = reinterpret_cast<t_jbox*>(p->p_box)->b_patcher;
    }
    return 0;
}

t_jbox* jpatcher_getjboxfromobj(t_jpatcher* p, t_object* o)
{
    if (!p || !o)
        return nullptr;
    if (jbox_isbox(o) && reinterpret_cast<t_jbox*>(o)->b_patcher == p)
        return reinterpret_cast<t_jbox*>(o);
    for (void* b : jpatcher_list_items(p->p_boxes))
        if (static_cast<t_jbox*>(b)->b_object == o)
            return static_cast<t_jbox*>(b);
    return nullptr;
}

t_jbox* jpatcher_getboxfromid(t_jpatcher* p, t_symbol* id)
{
    if (!p || !id || !p->p_idtable)
        return nullptr;
    return reinterpret_cast<t_jbox*>(p->p_idtable->lookup(id));
}

t_jbox* jpatcher_getnamedbox(t_jpatcher* p, t_symbol* name)
{
    t_object* b = nullptr;
    if (!p || !name || name == ps_empty || !p->p_nametable || hashtab_lookup(p->p_nametable, name, &b) != QOR_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_jbox*>(b);
}

t_symbol* jpatcher_getnamechange(t_jpatcher* p, t_symbol* id)
{
    t_symbol* to = nullptr;
    // most loads rename nothing: an empty log is not searched for each cord end
    if (p && id && p->p_renametable && dictionary_getentrycount(p->p_renametable) > 0 &&
        dictionary_getsym(p->p_renametable, id, &to) == QOR_ERR_NONE && to)
        return to;
    return id;
}

// The rename log of a paste or load: box ids in one table (cords follow
// them), scripting names in another, so that a name spelled like an id never
// redirects a cord.
void jpatcher_freerenames(t_jpatcher* p)
{
    if (!p)
        return;
    if (p->p_renametable)
        object_free(p->p_renametable);
    p->p_renametable = nullptr;
    if (p->p_namerenametable)
        object_free(p->p_namerenametable);
    p->p_namerenametable = nullptr;
}

void jpatcher_appendboxnamechange(t_jpatcher* p, t_symbol* from, t_symbol* to)
{
    if (!p || !from || !to || !p->p_renametable)
        return;   // names are noted only while the log is kept
    if (!p->p_namerenametable)
        p->p_namerenametable = dictionary_new();
    if (p->p_namerenametable) {
        dictionary_deleteentry(p->p_namerenametable, from);
        dictionary_appendsym(p->p_namerenametable, from, to);
    }
}

t_symbol* jpatcher_getboxnamechange(t_jpatcher* p, t_symbol* name)
{
    t_symbol* to = nullptr;
    if (p && name && p->p_namerenametable && dictionary_getsym(p->p_namerenametable, name, &to) == QOR_ERR_NONE && to)
        return to;
    return name;
}

void jpatcher_appendnamechange(t_jpatcher* p, t_symbol* from, t_symbol* to)
{
    if (!p || !from || !to)
        return;
    if (!p->p_renametable)
        p->p_renametable = dictionary_new();
    if (p->p_renametable) {
        dictionary_deleteentry(p->p_renametable, from);
        dictionary_appendsym(p->p_renametable, from, to);
    }
}

// "obj-N" by N, each symbol looked up once per process (symbols live as long
// as the process): every new box asks for one. Chunks are made on first use
// and kept; ids past the cached range are looked up each time.
constexpr t_atom_long k_jpatcher_idcache_chunk = 1024;
constexpr t_atom_long k_jpatcher_idcache_chunks = 1024;
static std::atomic<std::atomic<t_symbol*>*> s_jpatcher_idcache[k_jpatcher_idcache_chunks];

static t_symbol* jpatcher_objid_symbol(t_atom_long n)
{
    std::atomic<t_symbol*>* slot = nullptr;
    if (n >= 0 && n < k_jpatcher_idcache_chunk * k_jpatcher_idcache_chunks) {
        std::atomic<std::atomic<t_symbol*>*>& chunk = s_jpatcher_idcache[n / k_jpatcher_idcache_chunk];
        std::atomic<t_symbol*>* c = chunk.load(std::memory_order_acquire);
        if (!c) {
            auto* fresh = new (std::nothrow) std::atomic<t_symbol*>[k_jpatcher_idcache_chunk]();
            if (fresh) {
                if (chunk.compare_exchange_strong(c, fresh, std::memory_order_acq_rel))
                    c = fresh;
                else
                    delete[] fresh;
            }
        }
        if (c) {
            slot = &c[n % k_jpatcher_idcache_chunk];
            if (t_symbol* s = slot->load(std::memory_order_acquire))
                return s;
        }
    }
    char text[64] = {'o', 'b', 'j', '-'};
    const auto r = std::to_chars(text + 4, text + sizeof(text) - 1, static_cast<long long>(n));
    *r.ptr = 0;
    t_symbol* s = gensym(text);
    if (slot)
        slot->store(s, std::memory_order_release);
    return s;
}

t_symbol* jpatcher_newobjid(t_jpatcher* p)
{
    if (!p)
        return ps_empty;
    for (;;) {
        const t_atom_long n = p->p_nextboxid++;
        t_symbol* id = jpatcher_objid_symbol(n);
        // no id above the ceiling was ever linked, so none needs looking up
        if (n > p->p_idceiling || !jpatcher_getboxfromid(p, id)) {
            p->p_lastnewid = id;
            p->p_lastnewidnum = n;
            return id;
        }
    }
}

// The N of an id written as a new id would be ("obj-N", N without leading
// zeros), else 0: other ids can never equal a new one.
static t_atom_long newobjid_number(t_symbol* id)
{
    const char* s = id->s_name;
    if (std::strncmp(s, "obj-", 4) != 0)
        return 0;
    const char* digits = s + 4;
    const size_t len = std::strlen(digits);
    if (len == 0 || (digits[0] == '0' && len > 1))
        return 0;
    t_atom_long n = 0;
    const auto r = std::from_chars(digits, digits + len, n);
    if (r.ptr != digits + len)
        return 0;
    if (r.ec == std::errc::result_out_of_range)
        return std::numeric_limits<t_atom_long>::max();
    return n;
}

namespace {

// A linked box's id, in the patcher's id table.
void note_box_id(t_jpatcher* p, t_jbox* b)
{
    if (p->p_idtable && b->b_id && b->b_id != ps_empty) {
        p->p_idtable->store(b->b_id, &b->b_ob);
        // a box given the id just handed out: its N is known without reading the text
        const t_atom_long n = b->b_id == p->p_lastnewid ? p->p_lastnewidnum : newobjid_number(b->b_id);
        if (n > p->p_idceiling)
            p->p_idceiling = n;
    }
}

}  // namespace

void jpatcher_linkbox(t_jpatcher* p, t_jbox* b)
{
    if (!p || !b || !p->p_boxes)
        return;
    linklist_insertindex(p->p_boxes, b, 0);
    note_box_id(p, b);
}

void jpatcher_linknewbox_front(t_jpatcher* p, t_jbox* b)
{
    if (!p || !b || !p->p_boxes)
        return;
    if (b->b_background) [[unlikely]] {
        jpatcher_linkbox(p, b);
        jpatcher_placenewbox(p, b);
        return;
    }
    linklist_append(p->p_boxes, b);
    note_box_id(p, b);
}

namespace {

// Moves b from the front of the list to its end in one hold of the lock (a
// box just linked is at the front); false when b is not the first item.
bool move_front_to_end(t_linklist* list, void* b)
{
    using namespace qor::containers;
    ListLock lock(list);
    t_llelem* e = list->l_head;
    if (!e || e->thing != b)
        return false;
    if (e != list->l_tail) {
        unlink_nolock(list, e);
        append_nolock(list, e);
    }
    return true;
}

}  // namespace

void jpatcher_placenewbox(t_jpatcher* p, t_jbox* b)
{
    if (!p || !b || !p->p_boxes)
        return;
    if (!b->b_background && move_front_to_end(p->p_boxes, b))
        return;
    linklist_chuckobject(p->p_boxes, b);
    if (b->b_background) {
        const long bg = jpatcher_getbgcount(p);
        if (bg < linklist_getsize(p->p_boxes))
            linklist_insertindex(p->p_boxes, b, bg);
        else
            linklist_append(p->p_boxes, b);
    } else {
        linklist_append(p->p_boxes, b);
    }
}

void jpatcher_unlinkbox(t_jpatcher* p, t_jbox* b)
{
    if (!p || !b)
        return;
    // the patcher's free takes the box it frees out first; any other box it
    // frees meanwhile (taken along by that one) is still listed
    if (p->p_boxes && (!p->p_freeing || p->p_teardownitem != b))
        linklist_chuckobject(p->p_boxes, b);
    if (p->p_idtable && b->b_id && b->b_id != ps_empty)
        p->p_idtable->chuck_if(b->b_id, &b->b_ob);   // only while the id is this box's
    if (p->p_bulkmarks)
        p->p_bulkmarks->boxes.erase(b);
    for (jpatcher_removing* r = p->p_removing; r; r = r->outer)
        r->boxes.erase(b);
}

namespace {

// Files a cord under its boxes (a cord from a box to itself once).
void index_file(jpatcher_cordindex* ix, t_jpatchline* l, long long key)
{
    auto [it, added] = ix->cords.try_emplace(l);
    if (!added)
        return;   // listed twice: its first place counts
    jpatcher_cordindex::Entry& e = it->second;
    e.key = key;
    e.ends[0] = l->box1;
    e.ends[1] = l->box2 != l->box1 ? l->box2 : nullptr;
    for (t_jbox* b : e.ends)
        if (b)
            ix->bybox[b].push_back(l);
}

void index_unfile(jpatcher_cordindex* ix, t_jpatchline* l)
{
    auto it = ix->cords.find(l);
    if (it == ix->cords.end())
        return;
    for (t_jbox* b : it->second.ends) {
        if (!b)
            continue;
        auto bit = ix->bybox.find(b);
        if (bit == ix->bybox.end())
            continue;
        jpatcher_boxcords_list& v = bit->second;
        v.erase_one(l);
        if (v.empty())
            ix->bybox.erase(bit);
    }
    ix->cords.erase(it);
}

// The index, made or made again from the cord list when needed; null while
// the patcher has no cord list. Main thread.
jpatcher_cordindex* cordindex(t_jpatcher* p)
{
    if (!p->p_lines || p->p_freeing)
        return nullptr;
    jpatcher_cordindex* ix = p->p_cordindex;
    if (ix && !ix->stale.load(std::memory_order_acquire))
        return ix;
    if (!ix) {
        ix = new (std::nothrow) jpatcher_cordindex;
        if (!ix)
            return nullptr;
        p->p_cordindex = ix;
    }
    // cleared before the list is read: a change made meanwhile marks it again
    ix->stale.store(false, std::memory_order_release);
    ix->cords.clear();
    ix->bybox.clear();
    ix->front = 0;
    const std::vector<void*> lines = jpatcher_list_items(p->p_lines);
    // room for all of them at once (a box per cord end, mostly shared)
    ix->cords.reserve(lines.size());
    ix->bybox.reserve(lines.size());
    long long key = 0;
    for (void* l : lines)
        index_file(ix, static_cast<t_jpatchline*>(l), key++);
    return ix;
}

// The cords filed under a box, in the order of the cord list.
jpatcher_boxcords_list cords_of(jpatcher_cordindex* ix, t_jbox* b)
{
    jpatcher_boxcords_list mine;
    auto it = ix->bybox.find(b);
    if (it == ix->bybox.end())
        return mine;
    mine = it->second;
    if (mine.size() > 1)
        std::sort(mine.begin(), mine.end(), [ix](t_jpatchline* a, t_jpatchline* c) {
            return ix->cords.find(a)->second.key < ix->cords.find(c)->second.key;
        });
    return mine;
}

// The index when it may be changed here and now: null when there is none;
// off the main thread it is only marked to be made again.
jpatcher_cordindex* index_to_change(t_jpatcher* p)
{
    jpatcher_cordindex* ix = p->p_cordindex;
    if (!ix || ix->stale.load(std::memory_order_acquire))
        return nullptr;
    if (!systhread_ismainthread()) {
        ix->stale.store(true, std::memory_order_release);
        return nullptr;
    }
    return ix;
}

}  // namespace

void jpatcher_linkline(t_jpatcher* p, t_jpatchline* l)
{
    if (p && l && p->p_lines) {
        linklist_insertindex(p->p_lines, l, 0);
        if (jpatcher_cordindex* ix = index_to_change(p)) {
            if (ix->cords.count(l))
                ix->stale.store(true, std::memory_order_release);   // linked twice: read the list again
            else
                index_file(ix, l, --ix->front);
        }
    }
}

void jpatcher_unlinkline(t_jpatcher* p, t_jpatchline* l)
{
    if (p && l && p->p_lines && !(p->p_freeing && p->p_teardownitem == l)) {
        linklist_chuckobject(p->p_lines, l);
        if (jpatcher_cordindex* ix = index_to_change(p))
            index_unfile(ix, l);
    }
}

void jpatcher_cordends_changed(t_jpatcher* p, t_jpatchline* l)
{
    if (!p || !l)
        return;
    jpatcher_cordindex* ix = index_to_change(p);
    if (!ix)
        return;
    auto it = ix->cords.find(l);
    if (it == ix->cords.end())
        return;
    const long long key = it->second.key;
    index_unfile(ix, l);
    index_file(ix, l, key);
}

void jpatcher_linesreordered(t_jpatcher* p)
{
    if (p && p->p_cordindex)
        p->p_cordindex->stale.store(true, std::memory_order_release);
}

long jpatcher_boxcords(t_jpatcher* p, t_jbox* b, t_jpatchline** out, long max)
{
    if (!p || !b)
        return 0;
    jpatcher_cordindex* ix = cordindex(p);
    if (!ix)
        return 0;
    const jpatcher_boxcords_list mine = cords_of(ix, b);
    const long n = static_cast<long>(mine.size());
    for (long i = 0; i < n && i < max && out; ++i)
        out[i] = mine.begin()[i];
    return n;
}

void jpatcher_getoffset(t_jpatcher* p, double* x, double* y)
{
    if (x)
        *x = p ? p->p_offset[0] : 0;
    if (y)
        *y = p ? p->p_offset[1] : 0;
}

void jpatcher_setoffset(t_jpatcher* p, double x, double y)
{
    if (p) {
        p->p_offset[0] = x;
        p->p_offset[1] = y;
    }
}

void jpatcher_getdefaultcolor(t_jpatcher* p, t_jrgba* c)
{
    if (c)
        *c = p ? p->p_default_plcolor : rgba(0.2, 0.2, 0.2, 1);
}

long jpatcher_atomrealloc(long n, long* count, t_atom** atoms)
{
    if (!count || !atoms)
        return -1;
    if (n <= 0)
        return 0;
    if (!*atoms) {
        *atoms = reinterpret_cast<t_atom*>(sysmem_newptrclear(static_cast<t_ptr_int>(n * sizeof(t_atom))));
    } else if (*count != n) {
        auto* grown = reinterpret_cast<t_atom*>(sysmem_resizeptr(*atoms, static_cast<t_ptr_int>(n * sizeof(t_atom))));
        if (!grown) {
            *count = 0;
            return -1;
        }
        *atoms = grown;
    }
    if (!*atoms) {
        *count = 0;
        return -1;
    }
    *count = n;
    return 0;
}

void jpatcher_setdefaultgridsize(double x, double y)
{
    if (x > 1)
        s_jpatcher_defaultgrid[0] = x;
    if (y > 1)
        s_jpatcher_defaultgrid[1] = y;
}

void jpatcher_getdefaultgridsize(double* x, double* y)
{
    if (x)
        *x = s_jpatcher_defaultgrid[0];
    if (y)
        *y = s_jpatcher_defaultgrid[1];
}

// ---------------------------------------------------------------------------
// Views

t_errorcode jpatcher_addview(t_jpatcher* p, t_object* view)
{
    if (!p || !view || !p->p_views)
        return QOR_ERR_INVALID_PTR;
    linklist_append_unique(p->p_views, view);
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_removeview(t_jpatcher* p, t_object* view)
{
    if (!p || !view || !p->p_views)
        return QOR_ERR_INVALID_PTR;
    linklist_chuckobject(p->p_views, view);
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Notices

namespace {

void boxnotify(t_jpatcher* p, t_object* box, t_symbol* notice, bool isbox)
{
    // Notices the patcher only passes on to its views, sent on the main thread
    // (where they would be handled now) to a patcher without views, reach
    // nobody: a box being loaded sends several.
    if (notice != ps_free && notice != ps_varname_unset && notice != ps_varname_set && notice != ps_patching_rect &&
        systhread_ismainthread() && no_views(p))
        return;
    t_atom av[3];
    atom_setsym(av, notice);
    atom_setobj(av + 1, box);
    short ac = 2;
    if ((notice == ps_free || notice == ps_varname_unset) && isbox) {
        // the name is read now: a queued notice runs after the box is gone
        t_symbol* name = reinterpret_cast<t_jbox*>(box)->b_name;
        if (notice == ps_free && p->p_freeing && !p->p_lines && !p->p_newobjlog && (!name || name == ps_empty) &&
            systhread_ismainthread())
            return;   // the whole patcher goes: no view, no cord and no name to tell (handled now, it would do nothing)
        atom_setsym(av + 2, name ? name : ps_empty);
        ac = 3;
        if (notice == ps_free && !systhread_ismainthread()) {
            for (void* l : jpatcher_list_items(p->p_lines)) {
                auto* cord = static_cast<t_jpatchline*>(l);
                if (cord->box1 == reinterpret_cast<t_jbox*>(box) || cord->box2 == reinterpret_cast<t_jbox*>(box))
                    jpatchline_orphan(cord, reinterpret_cast<t_jbox*>(box));
            }
        }
    }
    defer(p, as_method(jpatcher_doboxnotify), ps_boxnotify, ac, av);
}

}  // namespace

void jpatcher_boxnotify(t_jpatcher* p, t_object* box, t_symbol* notice)
{
    if (!p || !notice)
        return;
    const bool named = notice == ps_free || notice == ps_varname_unset;
    boxnotify(p, box, notice, named && jbox_isbox(box));
}

void jpatcher_boxfreenotify(t_jpatcher* p, t_jbox* b)
{
    if (p && b)
        boxnotify(p, &b->b_ob, ps_free, true);
}

void jpatcher_linenotify(t_jpatcher* p, t_object* cord, t_symbol* notice)
{
    if (!p || !notice)
        return;
    // cord notices only go on to the views: on the main thread (where they
    // would be handled now) a patcher without views has nobody to tell; each
    // cord made or freed sends several
    if (systhread_ismainthread() && no_views(p))
        return;
    t_atom av[2];
    atom_setsym(av, notice);
    atom_setobj(av + 1, cord);
    defer(p, as_method(jpatcher_dolinenotify), ps_linenotify, 2, av);
}

void jpatcher_patchernotify(t_jpatcher* p, t_symbol* notice)
{
    if (!p || !notice)
        return;
    static t_symbol* const titlesym = gensym("title");
    if (notice == titlesym && p->p_tab)
        patchertabimpl_updatename(p->p_tab);
    t_atom av[2];
    atom_setsym(av, notice);
    atom_setobj(av + 1, &p->p_ob);
    defer(p, as_method(jpatcher_dopatchernotify), ps_patchernotify, 2, av);
}

void jpatcher_dolinenotify(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    if (!p || argc < 2 || !argv)
        return;
    send_views(p, ps_linenotify, 2, argv);
}

void jpatcher_dopatchernotify(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    if (!p || argc < 2 || !argv)
        return;
    send_views(p, ps_patchernotify, 2, argv);
}

long jpatcher_is_tlp_loading(t_jpatcher* p)
{
    if (!p || !(p->p_constructionstate & 1))
        return 0;
    if (!(p->p_constructionstate & kTlpKnown)) {
        for (t_eventcontext* ec = eventcontext_get(); ec; ec = ec->ec_previous)
            if (ec->ec_class == EVENTCONTEXT_CLASS_LOADING) {
                p->p_constructionstate |= kTlpLoading;
                break;
            }
        p->p_constructionstate |= kTlpKnown;
    }
    return (p->p_constructionstate & kTlpLoading) ? 1 : 0;
}

void jpatcher_doboxnotify(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    if (!p || argc < 2 || !argv)
        return;
    t_symbol* notice = atom_getsym(argv);
    t_object* box = jp_obj(argv + 1);
    if (notice == ps_free && p->p_newobjlog)
        linklist_chuckobject(p->p_newobjlog, box);
    if (notice == ps_varname_unset || notice == ps_free) {
        t_symbol* name = argc >= 3 ? atom_getsym(argv + 2) : nullptr;
        if (name && name != ps_empty && p->p_nametable) {
            t_object* held = nullptr;
            if (hashtab_lookup(p->p_nametable, name, &held) == QOR_ERR_NONE && held == box)
                hashtab_chuckkey(p->p_nametable, name);
            object_notify(p, ps_varname_unset, name);
            if (!p->p_freeing)
                defer_low(p, as_method(disconnectpvars_deferred), name, 0, nullptr);
        }
    }
    if (notice == ps_varname_set && jbox_isbox(box)) {
        t_symbol* name = reinterpret_cast<t_jbox*>(box)->b_name;
        if (name && name != ps_empty && p->p_nametable) {
            hashtab_storeflags(p->p_nametable, name, box, OBJ_FLAG_REF);
            // pvars waiting for the name connect once the box is complete; during a
            // top-level load they connect at their loadbang instead
            if (!jpatcher_is_tlp_loading(p))
                defer_low(p, as_method(boxname_deferred), name, 0, nullptr);
        }
    }
    send_views(p, ps_boxnotify, 2, argv);
    if (!p->p_lines)
        return;
    if (notice == ps_free) {
        // with no orphaned cord waiting anywhere, only the box's own cords go
        // (in the order of the cord list, as the walk below frees them)
        if (!jpatchline_orphans_pending() && systhread_ismainthread()) {
            if (jpatcher_cordindex* ix = cordindex(p)) {
                for (t_jpatchline* cord : cords_of(ix, reinterpret_cast<t_jbox*>(box))) {
                    // one freed before may have taken it along
                    if (p->p_cordindex == ix && ix->cords.count(cord) &&
                        (cord->orphaned || reinterpret_cast<t_object*>(cord->box1) == box ||
                         reinterpret_cast<t_object*>(cord->box2) == box))
                        object_free(cord);
                }
                return;
            }
        }
        for (void* l : jpatcher_list_items(p->p_lines)) {
            auto* cord = static_cast<t_jpatchline*>(l);
            if (cord->orphaned || reinterpret_cast<t_object*>(cord->box1) == box ||
                reinterpret_cast<t_object*>(cord->box2) == box)
                object_free(cord);
        }
    } else if (notice == ps_patching_rect && jbox_isbox(box)) {
        if (p->p_bulkupdate) {
            // a set: a box moved many times is marked once, at constant cost
            if (!p->p_bulkmarks)
                p->p_bulkmarks = new jpatcher_bulkmarks;
            p->p_bulkmarks->boxes.insert(box);
        } else {
            jpatcher_updateconnectedlines(p, reinterpret_cast<t_jbox*>(box));
        }
    }
}

namespace {

// Whether a cord runs from or to the box (read with the list locked).
long cord_touches_box(void* cord, void* box)
{
    auto* c = static_cast<t_jpatchline*>(cord);
    return c && (c->box1 == box || c->box2 == box) ? 1 : 0;
}

}  // namespace

void jpatcher_updateconnectedlines(t_jpatcher* p, t_jbox* b)
{
    if (!p || !b || !p->p_lines)
        return;
    // only the box's own cords are visited (a walk of the whole list per moved
    // box made laying out many boxes grow with their square)
    if (systhread_ismainthread()) {
        if (jpatcher_cordindex* ix = cordindex(p)) {
            for (t_jpatchline* cord : cords_of(ix, b))
                if (p->p_cordindex == ix && ix->cords.count(cord) && (cord->box1 == b || cord->box2 == b))
                    jpatchline_updateifconnected(cord, b, 0);
            return;
        }
    }
    t_linklist* mine = nullptr;
    linklist_findall(p->p_lines, &mine, reinterpret_cast<t_cmpfn>(cord_touches_box), b);
    if (!mine)
        return;
    for (void* l : jpatcher_list_items(mine))
        jpatchline_updateifconnected(static_cast<t_jpatchline*>(l), b, 0);
    linklist_chuck(mine);
}

void jpatcher_updatelines(t_jpatcher* p)
{
    if (!p)
        return;
    for (void* l : jpatcher_list_items(p->p_lines))
        jpatchline_notifychanged(static_cast<t_jpatchline*>(l));
}

void jpatcher_beginbulkupdate(t_jpatcher* p)
{
    if (!p)
        return;
    p->p_tempmark = p->p_tempmark ? p->p_tempmark * 2 : 1;
    if (p->p_bulkmarks)
        p->p_bulkmarks->boxes.clear();
    p->p_bulkupdate = 1;
}

void jpatcher_finishbulkupdate(t_jpatcher* p)
{
    if (!p)
        return;
    if (p->p_bulkmarks && !p->p_bulkmarks->boxes.empty()) {
        // a cord's ends are looked up in the set of moved boxes: one pass over
        // the cords, whatever the number of moved boxes
        const std::unordered_set<void*>& marked = p->p_bulkmarks->boxes;
        for (void* l : jpatcher_list_items(p->p_lines)) {
            auto* cord = static_cast<t_jpatchline*>(l);
            const bool src = cord->box1 && marked.count(cord->box1) > 0;
            const bool dst = cord->box2 && marked.count(cord->box2) > 0;
            if (src || dst)
                jpatchline_updateifconnected(cord, dst ? cord->box2 : nullptr, 1);
        }
        p->p_bulkmarks->boxes.clear();
    }
    p->p_tempmark /= 2;
    p->p_bulkupdate = 0;
}

void jpatcher_redrawpendingnow(t_jpatcher* p)
{
    jpatcher_redrawpendingnow_drawn(p, nullptr, nullptr);
}

void jpatcher_redrawpendingnow_drawn(t_jpatcher* p, long (*drawn)(void* ctx, t_object* box), void* ctx)
{
    if (!p)
        return;
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        auto* b = static_cast<t_jbox*>(item);
        const char mode = b->b_redrawmode;
        if (!mode)
            continue;
        b->b_redrawmode = 0;
        if (drawn && !drawn(ctx, &b->b_ob))
            continue;
        jpatcher_boxnotify(p, &b->b_ob, (mode & 1) ? ps_redrawcontents : ps_redraw);
    }
}

void jpatcher_redrawqfn(t_jpatcher* p)
{
    jpatcher_redrawpendingnow(p);
}

static void jpatcher_doredraw(t_jpatcher* p, t_symbol*, long, t_atom*)
{
    jpatcher_patchernotify(p, ps_redraw);
}

void jpatcher_redraw(t_jpatcher* p)
{
    if (p)
        defer(p, as_method(jpatcher_doredraw), nullptr, 0, nullptr);
}

void jpatcher_notifybegintransaction(t_jpatcher* p, t_object* view)
{
    if (view) {
        object_notify(view, ps_begintransaction, nullptr);
        return;
    }
    if (p)
        for (void* v : jpatcher_list_items(p->p_views))
            object_notify(v, ps_begintransaction, nullptr);
}

void jpatcher_notifyendtransaction(t_jpatcher* p, t_object* view)
{
    if (view) {
        object_notify(view, ps_endtransaction, nullptr);
        return;
    }
    if (p)
        for (void* v : jpatcher_list_items(p->p_views))
            object_notify(v, ps_endtransaction, nullptr);
}

void jpatcher_addboxlistener(t_jpatcher* p, t_object* listener)
{
    if (!p || !listener)
        return;
    if (!p->p_boxlisteners)
        p->p_boxlisteners = reflist();
    if (p->p_boxlisteners)
        linklist_append(p->p_boxlisteners, listener);
}

void jpatcher_removeboxlistener(t_jpatcher* p, t_object* listener)
{
    if (!p || !listener || !p->p_boxlisteners)
        return;
    linklist_chuckobject(p->p_boxlisteners, listener);
    if (linklist_getsize(p->p_boxlisteners) == 0) {
        object_free(p->p_boxlisteners);
        p->p_boxlisteners = nullptr;
    }
}

// A patcher held by an object box is its own subpatcher 0.
static void* jpatcher_subpatcher_m(t_jpatcher* p, t_ptr_int index, void*)
{
    return jpatcher_subpatcher(p, static_cast<long>(index));
}

// Both answer 0, whatever the patcher's state: the patcher's parent is its
// "parentpatcher" attribute.
static void jpatcher_getlocked(t_jpatcher*, t_atom_long* result)
{
    if (result)
        *result = 0;
}

static void jpatcher_getparent(t_jpatcher*, t_object** result)
{
    if (result)
        *result = nullptr;
}

// The box's (or the patcher's) attribute follows a changed default when it
// has a default name and the object is of the default's class.
static void follow_default(t_object* o, const t_defaultchange* change)
{
    if (!o || object_classname(o) != change->classname || !change->attrname)
        return;
    if (!object_attr_attr_get(o, change->attrname, gensym("defaultname")))
        return;
    defaults_setdefaultvalue(o, change);
}

QOR_BEGIN_C

// One box follows a changed default (data: the defaults store's change record).
void jpatcher_box_updatedefaultvalue(void* data, t_object* box)
{
    if (data && box)
        follow_default(box, static_cast<const t_defaultchange*>(data));
}

// The patcher tells its clients a box took the scripting name.
void jpatcher_boxnotify_varname_set(t_jpatcher* p, t_symbol* name)
{
    if (p)
        object_notify(p, ps_varname_set, name);
}

// "snaptogrid_notify": the views hear the patcher notice "snaptogrid".
void jpatcher_snaptogrid_notify(t_jpatcher* p)
{
    if (p)
        jpatcher_patchernotify(p, gensym("snaptogrid"));
}

QOR_END_C

static void jpatcher_defaultvaluechanged(t_jpatcher* p, t_object* sender, const t_defaultchange* change)
{
    if (!change || !change->classname)
        return;
    // the patcher's own defaults win over another defaults object's change
    t_object* own = nullptr;
    object_obex_lookup(p, gensym("defaults"), &own);
    if (own && own != sender && change->name && object_attr_get(own, change->name))
        return;
    follow_default(&p->p_ob, change);
    // the boxes of this patcher only: each subpatcher is told on its own
    for (void* item : jpatcher_list_items(p->p_boxes))
        jpatcher_box_updatedefaultvalue(const_cast<t_defaultchange*>(change), &static_cast<t_jbox*>(item)->b_ob);
}

static t_errorcode jpatcher_notify(t_jpatcher* p, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (sender != p) {
        if (msg == QOR_CSYM(defaultvaluechanged))
            jpatcher_defaultvaluechanged(p, static_cast<t_object*>(sender), static_cast<t_defaultchange*>(data));
        else if (msg == ps_free && sender && sender == p->p_project)
            p->p_project = nullptr;   // the project is going: nothing to detach from
        else if (msg != QOR_CSYM(inspectorchange))
            jpatcher_viewtinge_notify(p, static_cast<t_object*>(sender), msg, data);
        return QOR_ERR_NONE;
    }
    if (msg == ps_attr_modified && data) {
        t_object* paint = object_attr_attr_get(p, static_cast<t_symbol*>(object_method(data, ps_getname)), ps_paint);
        if (paint)
            jpatcher_redraw(p);
    }
    return QOR_ERR_NONE;
}

QOR_END_C

// ---------------------------------------------------------------------------
// What the kernel asks of patchers (also of stand-ins that are not jpatchers)

QOR_API void jpatcher_error_obtrusive(t_object* patcher, t_object* x, const char* text, const char* linktext,
                                      const char* hyperlink, t_symbol* identifier)
{
    jpatcher_add_obtrusiveerror(patcher, x, text, nullptr, 0, linktext, hyperlink, identifier);
}

QOR_API t_object* jpatcher_get_toppatcher(t_object* p)
{
    if (jpatcher_is_patcher(p))
        return &jpatcher_gettoppatcher(reinterpret_cast<t_jpatcher*>(p))->p_ob;
    t_object* top = p;
    for (int depth = 0; top && depth < 1024; ++depth) {
        t_object* parent = nullptr;
        object_method(top, sym_getparent(), &parent);
        if (!parent || parent == top)
            break;
        top = parent;
    }
    return top;
}

QOR_API void jpatcher_error_obtrusive_owner(t_object* patcher, t_object* x, const char* text, const char* linktext,
                                            const char* hyperlink, t_symbol* identifier, t_object* owner)
{
    jpatcher_add_obtrusiveerror(patcher, x, text, owner, 0, linktext, hyperlink, identifier);
}

// Owners of errors that had no window to show them in: they are told when
// the patcher goes, so what they hold back (disabled outlets) comes back.
QOR_INTERNAL void jpatcher_remember_obtrusiveowner(t_object* patcher, t_object* owner)
{
    if (!patcher || !owner)
        return;
    t_object* list = nullptr;
    object_obex_lookup(patcher, sym_obtrusiveowners(), &list);
    if (!list) {
        t_linklist* made = linklist_new();
        if (!made)
            return;
        linklist_flags(made, OBJ_FLAG_REF);
        object_obex_store(patcher, sym_obtrusiveowners(), &made->l_ob);
        list = &made->l_ob;
    }
    linklist_append(reinterpret_cast<t_linklist*>(list), owner);
}

QOR_INTERNAL void jpatcher_forget_obtrusiveowner(t_object* patcher, t_object* owner)
{
    t_object* list = nullptr;
    if (patcher && owner && object_obex_lookup(patcher, sym_obtrusiveowners(), &list) == QOR_ERR_NONE && list)
        linklist_chuckobject(reinterpret_cast<t_linklist*>(list), owner);
}

QOR_INTERNAL char jpatcher_get_outletsdisabled(t_object* p)
{
    if (jpatcher_is_patcher(p))
        return reinterpret_cast<t_jpatcher*>(p)->p_outletsdisabled;
    t_atom_long v = 0;
    object_obex_lookuplong(p, sym_outletsdisabled(), &v);
    return static_cast<char>(v);
}

QOR_INTERNAL void jpatcher_set_outletsdisabled(t_object* p, char value)
{
    if (jpatcher_is_patcher(p)) {
        reinterpret_cast<t_jpatcher*>(p)->p_outletsdisabled = value;
        return;
    }
    object_obex_storelong(p, sym_outletsdisabled(), value);
}

QOR_INTERNAL void jpatcher_dismiss_obtrusive_errors(t_object* p)
{
    if (jpatcher_is_patcher(p)) {
        // the shown errors: each owner is told, no view is notified
        auto* jp = reinterpret_cast<t_jpatcher*>(p);
        static t_symbol* dismissedsym = gensym("errordismissed");
        while (jp->p_obtrusiveerrors && linklist_getsize(jp->p_obtrusiveerrors) > 0) {
            auto* d = static_cast<t_dictionary*>(linklist_getindex(jp->p_obtrusiveerrors, 0));
            linklist_chuckindex(jp->p_obtrusiveerrors, 0);
            t_object* owner = nullptr;
            t_atom_long param = 0;
            dictionary_getobject(d, gensym("owner"), &owner);
            dictionary_getlong(d, gensym("param"), &param);
            object_free(d);
            if (owner)
                object_method(owner, dismissedsym, reinterpret_cast<void*>(static_cast<t_ptr_int>(param)));
        }
        if (jp->p_obtrusiveerrors)
            object_free(jp->p_obtrusiveerrors);
        jp->p_obtrusiveerrors = nullptr;
    }
    t_object* list = nullptr;
    object_obex_lookup(p, sym_obtrusiveowners(), &list);
    if (!list)
        return;
    object_obex_chuck(p, sym_obtrusiveowners());
    auto* owners = reinterpret_cast<t_linklist*>(list);
    static t_symbol* dismissed = gensym("errordismissed");
    while (linklist_getsize(owners) > 0) {
        void* owner = linklist_getindex(owners, 0);
        linklist_chuckindex(owners, 0);
        object_method(owner, dismissed, p);
    }
    object_free(owners);
}

// ---------------------------------------------------------------------------
// The class

QOR_INTERNAL void jpatcher_attrs_init(t_class* c);
QOR_INTERNAL void jpatcher_attrs_more(t_class* c);

namespace {

using qor::MessageRow;

// Every message of the patcher class, each once: the methods live in the
// files of their subjects (jpatcher_messages.h); this is the only place that
// registers them.
const MessageRow k_patcher_messages[] = {
    // construction and state
    {"pop", as_method(jpatcher_pop), {A_DEFLONG}},
    {"notify", as_method(jpatcher_notify), {A_CANT}},
    {"subpatcher", as_method(jpatcher_subpatcher_m), {A_CANT}},
    {"setclassnamespace", as_method(jpatcher_setclassnamespace), {A_SYM}},
    {"getlocked", as_method(jpatcher_getlocked), {A_CANT}},
    {"getparent", as_method(jpatcher_getparent), {A_CANT}},
    // stacking, moving and sizing boxes
    {"bringtofront", as_method(jpatcher_depth_m), {A_GIMME}},
    {"sendtoback", as_method(jpatcher_depth_m), {A_GIMME}},
    {"bringforward", as_method(jpatcher_depth_m), {A_GIMME}},
    {"sendbackward", as_method(jpatcher_depth_m), {A_GIMME}},
    {"includebg", as_method(jpatcher_layer_m), {A_GIMME}},
    {"excludebg", as_method(jpatcher_layer_m), {A_GIMME}},
    {"moveboxes", as_method(jpatcher_moveorsize_m), {A_GIMME}},
    {"sizeboxes", as_method(jpatcher_moveorsize_m), {A_GIMME}},
    {"scale", as_method(jpatcher_scale), {A_FLOAT}},
    {"boxspan", as_method(jpatcher_boxspan), {A_CANT}},
    // editing
    {"newobject", as_method(jpatcher_newobject), {A_GIMMEBACK}},
    {"connect", as_method(jpatcher_connect_m), {A_GIMME}},
    {"disconnect", as_method(jpatcher_disconnect_m), {A_GIMME}},
    {"remove", as_method(jpatcher_remove_m), {A_GIMME}},
    {"deleteobj", as_method(jpatcher_deleteobj), {A_CANT}},
    {"linefromobjects", as_method(jpatcher_linefromobjects), {A_CANT}},
    {"freelinesconnectedto", as_method(jpatcher_freelinesconnectedto), {A_CANT}},
    // finding boxes
    {"getvnewobj", as_method(jpatcher_getvnewobj), {A_CANT}},
    {"getvnewobjparent", as_method(jpatcher_getvnewobjparent), {A_CANT}},
    {"iterate", as_method(jpatcher_iterate), {A_CANT}},
    {"traverse", as_method(jpatcher_traverse), {A_CANT}},
    {"traverseunique", as_method(jpatcher_traverseunique), {A_CANT}},
    {"traverseclear", as_method(jpatcher_traverseclear), {A_CANT}},
    {"find", as_method(jpatcher_find), {A_CANT}},
    {"getnamedbox", as_method(jpatcher_getnamedbox), {A_CANT}},   // pvar and others find boxes by name
    {"getboxnames", as_method(jpatcher_getboxnames), {A_CANT}},
    // files
    {"appendtodictionary", as_method(jpatcher_appendtodictionary_m), {A_CANT}},
    {"embedproject", as_method(jpatcher_embedproject), {A_CANT}},   // written into the patcher's file
    {"showproject", as_method(jpatcher_showproject), {}},
    {"newpatchline", as_method(jpatcher_newpatchline_m), {A_GIMMEBACK}},
    {"filename", as_method(jpatcher_filename_m), {A_CANT}},
    {"filechanged", as_method(jpatcher_filechanged_m), {A_CANT}},
    {"pupdate", as_method(jpatcher_pupdate_m), {A_CANT}},
    {"helpname", as_method(jpatcher_helpname_m), {A_CANT}},
    {"assist", as_method(jpatcher_assist), {A_CANT}},
    {"extension", as_method(jpatcher_extension_m), {A_CANT}},
    {"write", as_method(jpatcher_nowrite_m), {}},
    {"writeas", as_method(jpatcher_nowrite_m), {}},
    {"dependency", as_method(jpatcher_dependency), {A_GIMME}},
    {"getdependencylist", as_method(jpatcher_getdependencylist), {A_CANT}},
    {"updatedependencies", as_method(jpatcher_updatedependencies), {A_CANT}},
    // services to the boxes
    {"setdspchain", as_method(jpatcher_setdspchain_m), {A_CANT}},
    {"getdspchain", as_method(jpatcher_getdspchain_m), {A_CANT}},
    {"signal_getcpuusage", as_method(jpatcher_signal_getcpuusage_m), {A_CANT}},
    {"gethub", as_method(jpatcher_gethub_m), {A_CANT}},
    {"getoverriddenprototype", as_method(jpatcher_getoverriddenprototype_m), {A_CANT}},
    {"makemixerpatcherowner", as_method(jpatcher_makemixerpatcherowner_m), {A_CANT}},
    {"dumpboxes", as_method(jpatcher_dumpboxes_m), {}},
    {"listfiles", as_method(jpatcher_listfiles), {}},
    {"notifypreview", as_method(jpatcher_notifypreview_m), {A_CANT}},
    // loadbang and pvars
    {"loadbang", as_method(jpatcher_loadbang), {}},
    {"closebang", as_method(jpatcher_closebang), {}},
    {"getnextloadbang", as_method(jpatcher_getnextloadbang_m), {A_CANT}},
    {"setnextloadbang", as_method(jpatcher_setnextloadbang_m), {A_CANT}},
    {"addpvar", as_method(jpatcher_addpvar), {A_CANT}},
    {"deletepvar", as_method(jpatcher_deletepvar), {A_CANT}},
    {"clean", as_method(jpatcher_clean_m), {}},
    {"dirty", as_method(jpatcher_dirty), {}},
    {"path", as_method(jpatcher_path_m), {}},
    // sets of boxes
    {"baglines", as_method(jpatcher_baglines_m), {A_CANT}},
    {"findconnected", as_method(jpatcher_findconnected_m), {A_CANT}},
    {"getneighbors", as_method(jpatcher_getneighbors_m), {A_CANT}},
    // errors
    {"forbidclose", as_method(jpatcher_forbidclose), {A_CANT}},
    {"error", as_method(jpatcher_error_m), {A_GIMME}},
    {"errorwithlink", as_method(jpatcher_errorwithlink_m), {A_GIMME}},
    // pasting and holding
    {"replace", as_method(jpatcher_replace), {A_GIMME}},
    {"imbed", as_method(jpatcher_imbed_m), {A_CANT}},
    // drops
    {"acceptsdrag", as_method(jpatcher_acceptsdrag), {A_CANT}},
    {"dragenter", as_method(jpatcher_dragenter), {A_CANT}},
    {"dragmove", as_method(jpatcher_dragmove), {A_CANT}},
    {"dragexit", as_method(jpatcher_dragexit), {A_CANT}},
    {"dragdrop", as_method(jpatcher_dragdrop), {A_CANT}},
    {"drag_patcher_poly", as_method(jpatcher_drag_patcher_poly), {A_CANT}},
    {"drag_patcher_pfft", as_method(jpatcher_drag_patcher_pfft), {A_CANT}},
    {"drag_audioplugin_vst", as_method(jpatcher_drag_audioplugin_vst), {A_CANT}},
    {"drag_javascript_js", as_method(jpatcher_drag_javascript_js), {A_CANT}},
    {"drag_text_text", as_method(jpatcher_drag_text_text), {A_CANT}},
    {"drag_folder_folder", as_method(jpatcher_drag_folder_folder), {A_CANT}},
    {"drag_movie_qtmovie", as_method(jpatcher_drag_movie_qtmovie), {A_CANT}},
    {"drag_shader_slab", as_method(jpatcher_drag_shader_slab), {A_CANT}},
    {"drag_shader_shader", as_method(jpatcher_drag_shader_shader), {A_CANT}},
    {"drag_fyxdsp", as_method(jpatcher_drag_fyxdsp), {A_CANT}},
    {"drag_fyxzob", as_method(jpatcher_drag_fyxzob), {A_CANT}},
    {"drag_patcher_bpatcher", as_method(jpatcher_drag_patcher_bpatcher), {A_CANT}},
    {"drag_clipping_bpatcher", as_method(jpatcher_drag_clipping_bpatcher), {A_CANT}},
    {"drag_image_fpic", as_method(jpatcher_drag_image_fpic), {A_CANT}},
    {"drag_image_embedded", as_method(jpatcher_drag_image_embedded), {A_CANT}},
    {"drag_movie_imovie", as_method(jpatcher_drag_movie_imovie), {A_CANT}},
    {"drag_javascript_jsui", as_method(jpatcher_drag_javascript_jsui), {A_CANT}},
    {"drag_webpage_jweb", as_method(jpatcher_drag_webpage_jweb), {A_CANT}},
    {"drag_folder_umenu", as_method(jpatcher_drag_folder_umenu), {A_CANT}},
    {"drag_patcher_abstraction", as_method(jpatcher_drag_patcher_abstraction), {A_CANT}},
    {"drag_patcher_subpatcher", as_method(jpatcher_drag_patcher_subpatcher), {A_CANT}},
    {"drag_patcher_insert", as_method(jpatcher_drag_patcher_insert), {A_CANT}},
    {"drag_clipping_patcher", as_method(jpatcher_drag_patcher_insert), {A_CANT}},
    {"drag_patcher_open", as_method(jpatcher_drag_patcher_open), {A_CANT}},
    {"drag_clipping_open", as_method(jpatcher_drag_patcher_open), {A_CANT}},
    {"drag_object_new", as_method(jpatcher_drag_object_new), {A_CANT}},
    {"drag_message", as_method(jpatcher_drag_message), {A_CANT}},
    {"drag_prototype", as_method(jpatcher_drag_prototype), {A_CANT}},
    {"drag_file_message", as_method(jpatcher_drag_file_message), {A_CANT}},
    {"drag_color_bg", as_method(jpatcher_drag_color_bg), {A_CANT}},
    {"drag_color_editingbg", as_method(jpatcher_drag_color_editingbg), {A_CANT}},
    {"drag_module", as_method(jpatcher_drag_module), {A_CANT}},
    {"drag_patchermodule", as_method(jpatcher_drag_patchermodule), {A_CANT}},
    // names, classes, editing rights and colours
    {"noedit", as_method(jpatcher_noedit_m), {A_CANT}},
    {"allowedit", as_method(jpatcher_allowedit_m), {A_CANT}},
    {"setclass", as_method(jpatcher_setclass_m), {A_CANT}},
    {"frontcoll", as_method(jpatcher_frontcoll_m), {A_CANT}},
    {"setcoll", as_method(jpatcher_setcoll), {A_CANT}},
    {"clearclass", as_method(jpatcher_clearclass_m), {A_CANT}},
    {"patcher", as_method(jpatcher_name_m), {A_GIMME}},
    {"p", as_method(jpatcher_name_m), {A_GIMME}},
    {"getname", as_method(jpatcher_getname_m), {A_CANT}},
    {"setname", as_method(jpatcher_setname_m), {A_CANT}},
    {"getassoc", as_method(jpatcher_getassoc_m), {A_CANT}},
    {"setassoc", as_method(jpatcher_setassoc_m), {A_CANT}},
    {"getlinecount", as_method(jpatcher_getlinecount_m), {A_CANT}},
    {"brgb", as_method(jpatcher_brgb_m), {A_GIMME}},
    {"brgba", as_method(jpatcher_brgba_m), {A_GIMME}},
    {"scalefonts", as_method(jpatcher_scalefonts_m), {A_FLOAT}},
    {"setrock", as_method(jpatcher_setrock_m), {A_CANT}},
    // views and windows
    {"vis", as_method(jpatcher_vis_m), {A_CANT}},
    // a double click on the box holding the patcher opens its window
    {"dblclick", as_method(jpatcher_vis_m), {A_CANT}},
    {"mousedoubleclick", as_method(jpatcher_vis_m), {A_CANT}},
    {"front", as_method(jpatcher_front_m), {}},
    {"frontnocheck", as_method(jpatcher_frontnocheck_m), {}},
    {"select", as_method(jpatcher_select), {}},
    {"snaptogrid_notify", as_method(jpatcher_snaptogrid_notify), {A_CANT}},
    {"topmost", as_method(jpatcher_topmost), {A_LONG}},
    {"fullscreen", as_method(jpatcher_fullscreen), {A_LONG}},
    {"savewindow", as_method(jpatcher_savewindow), {A_CANT}},
    {"wclose", as_method(jpatcher_wclose_m), {}},
    {"dispose", as_method(jpatcher_dispose_m), {}},
    {"makeview", as_method(jpatcher_makeview_m), {A_CANT}},
    {"getnthview", as_method(jpatcher_getnthview_m), {A_CANT}},
    {"ownervis", as_method(jpatcher_ownervis_m), {A_CANT}},
    {"view", as_method(jpatcher_view_m), {A_GIMME}},
    {"openoriginal", as_method(jpatcher_openoriginal_m), {A_CANT}},
    {"openparent", as_method(jpatcher_openparent_m), {A_CANT}},
    {"opentoppatcher", as_method(jpatcher_opentoppatcher_m), {A_CANT}},
    {"selectbox", as_method(jpatcher_selectbox_m), {A_GIMME}},
    {"grabfocus", as_method(jpatcher_grabfocus_m), {A_GIMME}},
    {"script", as_method(jpatcher_script), {A_GIMME}},
    // the older text format: its box kinds (k_legacy_boxes) and the rest
    {"fasten", as_method(jpatcher_fasten_m), {A_GIMME}},
    {"hidden", as_method(jpatcher_hidden_m), {A_GIMME}},
    {"lcolor", as_method(jpatcher_lcolor_m), {A_LONG}},
    {"background", as_method(jpatcher_background_m), {}},
    {"noclick", as_method(jpatcher_noclick_m), {}},
    {"objectname", as_method(jpatcher_objectname_m), {A_SYM}},
    {"setbglock", as_method(jpatcher_setbglock_m), {A_LONG}},
    {"origin", as_method(jpatcher_origin_m), {A_GIMME}},
    {"offset", as_method(jpatcher_windowforward_m), {A_GIMME}},
    {"border", as_method(jpatcher_windowforward_m), {A_GIMME}},
    {"window", as_method(jpatcher_window), {A_GIMME}},
    // the box kinds of the older text format, each making its box
    {"button", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"toggle", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"slider", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"message", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"newobj", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"newex", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"comment", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"number", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"flonum", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"inlet", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"outlet", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"user", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"bpatcher", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"vpicture", as_method(jpatcher_legacybox_m), {A_GIMME}},
    {"preset", as_method(jpatcher_legacybox_m), {A_GIMME}},
};

}  // namespace

const MessageRow* jpatcher_message_table(long* count)
{
    if (count)
        *count = static_cast<long>(std::size(k_patcher_messages));
    return k_patcher_messages;
}

QOR_INTERNAL void jpatcher_initclass(void)
{
    if (s_jpatcher_class)
        return;
    s_patcherid_to_patcher = hashtab_new(197);
    if (s_patcherid_to_patcher)
        hashtab_flags(s_patcherid_to_patcher, OBJ_FLAG_REF);
    t_class* c = class_new("jpatcher", as_method(jpatcher_new), as_method(jpatcher_free),
                           sizeof(t_jpatcher), nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(t_jpatcher, p_obex));
    jpatcher_noinlet_setup(c);
    qor::add_messages(c, k_patcher_messages, std::size(k_patcher_messages));
    jpatcher_attrs_init(c);
    jpatcher_attrs_more(c);
    jpatcher_views_addattrs(c);
    jpatcher_fileid_initclasses();
    jpatcher_loadbang_init();
    class_register(ps_nobox, c);
    // patchers' colours follow the parameter colour scheme
    const struct {
        const char *attr, *colour;
    } followed[] = {{"bgcolor", "surface_bg"},
                    {"editing_bgcolor", "surface_bg"},
                    {"default_plcolor", "control_fg"},
                    {"locked_iocolor", "contrast_frame"},
                    {"unlocked_iocolor", "contrast_frame"}};
    for (const auto& f : followed)
        class_parameter_register_default_color(c, gensym(f.attr), gensym(f.colour));
    s_jpatcher_class = c;
}

bool qor::jpatcher::patcherid_restart()
{
    // every live patcher holds its id in the table from construction to teardown
    if (!s_patcherid_to_patcher || hashtab_getsize(s_patcherid_to_patcher) != 0)
        return false;
    s_next_patcherid.store(1);
    return true;
}
