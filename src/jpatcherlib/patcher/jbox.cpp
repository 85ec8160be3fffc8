// Boxes: the box record every box class starts its instances with, the
// attributes and messages jbox_initclass gives a box class, construction
// from a box dictionary (jbox_new), completion (jbox_ready), teardown
// (jbox_free), geometry (one routine changes a rectangle), drawing parameters,
// hit testing, and redraw requests.
//
// Main thread, except jbox_redraw and jbox_redrawcontents, which only record
// the request and wake the patcher's redraw queue. Setters answer -1 for a
// missing value or a wrong count and then change nothing.
#include "core/object/attr_decl.h"
#include "core/object/attr_internal.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jbox_patcheraside.h"
#include "jpatcherlib/patcher/jbox_contextmenu.h"
#include "core/files/nametab_internal.h"
#include "core/values/obdictionary_internal.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "jpatcherlib/patcher/boxsave.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jbox_quickref.h"
#include "jpatcherlib/patcher/jbox_zorder.h"
#include "jpatcherlib/patcher/jbox_drag.h"
#include "jpatcherlib/patcher/jbox_messages.h"
#include "core/object/class_methods.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "core/sched/sched_internal.h"
#include "core/object/objectlayer.h"
#include "core/object/plugin_call.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_path.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// The spare byte after b_fontface (padding before b_annotation): the store's
// state while the box has none made (see obex_keep_in_record).
constexpr t_ptr_int kStoreStateAt = offsetof(t_jbox, b_fontface) + 1;
static_assert(kStoreStateAt < t_ptr_int(offsetof(t_jbox, b_annotation)));

t_symbol* sym_jboxmarker()
{
    static t_symbol* s = gensym("__jbox_class__");
    return s;
}

inline t_jbox* jb(void* x)
{
    return static_cast<t_jbox*>(x);
}

using getfn = t_errorcode (*)(t_jbox*, t_object*, long*, t_atom**);
using setfn = t_errorcode (*)(t_jbox*, t_object*, long, t_atom*);

constexpr long kWriteOnly = 0x101;
constexpr unsigned char kFreeAnnounced = JBOX_READYSTATE_FREEANNOUNCED;
constexpr long kReadOnly = 0x302;
constexpr long kHidden = 0x300;

// Box attributes are read from the box dictionary by jbox_new alone; a box
// class that hands the same dictionary to attr_dictionary_process skips them.
t_object* add_attr(t_class* c, const char* name, t_symbol* type, long flags, getfn get, setfn set, long offset)
{
    return qor::add_attr(c, name, type, flags | ATTR_REFUSED_IN_DICTIONARY, get, set, offset);
}

t_object* add_array_attr(t_class* c, const char* name, t_symbol* type, long size, long flags, getfn get, setfn set,
                         long offset)
{
    return qor::add_array_attr(c, name, type, size, flags | ATTR_REFUSED_IN_DICTIONARY, get, set, offset);
}

bool room(long* ac, t_atom** av, long n)
{
    char alloc = 0;
    return atom_alloc_array(n, ac, av, &alloc) == QOR_ERR_NONE && *av;
}

bool is_number(const t_atom* a)
{
    return a && (atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT);
}

t_symbol* s_float64()
{
    static t_symbol* s = QOR_CSYM(float64);
    return s;
}
t_symbol* s_char()
{
    static t_symbol* s = QOR_CSYM(char);
    return s;
}
t_symbol* s_long()
{
    static t_symbol* s = QOR_CSYM(long);
    return s;
}
t_symbol* s_sym()
{
    static t_symbol* s = QOR_CSYM(symbol);
    return s;
}
t_symbol* s_obj()
{
    static t_symbol* s = QOR_CSYM(object);
    return s;
}

// --- attribute routines ---------------------------------------------------------

t_errorcode set_rect_any(t_jbox* b, t_symbol* which, long ac, t_atom* av)
{
    if (!b || ac <= 0 || !av)
        return QOR_ERR_GENERIC;
    return jbox_setrect_fromatoms(b, which, ac, av);
}

t_errorcode set_patching_rect(t_jbox* b, t_object*, long ac, t_atom* av)
{
    return set_rect_any(b, ps_patching_rect, ac, av);
}

t_errorcode set_presentation_rect(t_jbox* b, t_object*, long ac, t_atom* av)
{
    return set_rect_any(b, ps_presentation_rect, ac, av);
}

t_errorcode set_rect(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac <= 0 || !av)
        return QOR_ERR_GENERIC;
    jbox_setrect_fromatoms(b, ps_presentation_rect, ac, av);
    object_attr_touch(b, ps_presentation_rect);
    jbox_setrect_fromatoms(b, ps_patching_rect, ac, av);
    object_attr_touch(b, ps_patching_rect);
    return QOR_ERR_NONE;
}

t_errorcode set_position_of(t_jbox* b, t_symbol* which, long ac, t_atom* av)
{
    if (!b || ac <= 0 || !av)
        return QOR_ERR_GENERIC;
    return jbox_setrect_fromatoms(b, which, std::min(ac, 2L), av);
}

t_errorcode set_patching_position(t_jbox* b, t_object*, long ac, t_atom* av)
{
    return set_position_of(b, ps_patching_rect, ac, av);
}

t_errorcode set_presentation_position(t_jbox* b, t_object*, long ac, t_atom* av)
{
    return set_position_of(b, ps_presentation_rect, ac, av);
}

t_errorcode set_position(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac <= 0 || !av)
        return QOR_ERR_GENERIC;
    set_position_of(b, ps_presentation_rect, ac, av);
    return set_position_of(b, ps_patching_rect, ac, av);
}

t_errorcode set_size_of(t_jbox* b, t_symbol* which, long ac, t_atom* av)
{
    if (!b || ac != 2 || !av || !is_number(av) || !is_number(av + 1))
        return QOR_ERR_GENERIC;
    t_rect r{};
    jbox_getrect(b, which, &r);
    return jbox_setrect(b, which, r.x, r.y, atom_getfloat(av), atom_getfloat(av + 1));
}

t_errorcode set_patching_size(t_jbox* b, t_object*, long ac, t_atom* av)
{
    return set_size_of(b, ps_patching_rect, ac, av);
}

t_errorcode set_presentation_size(t_jbox* b, t_object*, long ac, t_atom* av)
{
    return set_size_of(b, ps_presentation_rect, ac, av);
}

t_errorcode set_size(t_jbox* b, t_object*, long ac, t_atom* av)
{
    const t_errorcode err = set_size_of(b, ps_presentation_rect, ac, av);
    if (err != QOR_ERR_NONE)
        return err;
    return set_size_of(b, ps_patching_rect, ac, av);
}

t_errorcode get_pair(t_jbox* b, const double* values, long* ac, t_atom** av)
{
    if (!b || !room(ac, av, 2))
        return QOR_ERR_GENERIC;
    atom_setfloat(*av, values[0]);
    atom_setfloat(*av + 1, values[1]);
    *ac = 2;
    return QOR_ERR_NONE;
}

t_errorcode get_patching_size(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_pair(b, &b->b_patching_rect.width, ac, av);
}

t_errorcode get_presentation_size(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_pair(b, &b->b_presentation_rect.width, ac, av);
}

t_errorcode get_patching_position(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_pair(b, &b->b_patching_rect.x, ac, av);
}

t_errorcode get_presentation_position(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_pair(b, &b->b_presentation_rect.x, ac, av);
}

t_errorcode get_sym(t_symbol* s, long* ac, t_atom** av)
{
    if (!room(ac, av, 1))
        return QOR_ERR_GENERIC;
    atom_setsym(*av, s ? s : ps_empty);
    *ac = 1;
    return QOR_ERR_NONE;
}

t_errorcode get_obj(t_object* o, long* ac, t_atom** av)
{
    if (!room(ac, av, 1))
        return QOR_ERR_GENERIC;
    atom_setobj(*av, o);
    *ac = 1;
    return QOR_ERR_NONE;
}

t_errorcode get_long(t_atom_long v, long* ac, t_atom** av)
{
    if (!room(ac, av, 1))
        return QOR_ERR_GENERIC;
    atom_setlong(*av, v);
    *ac = 1;
    return QOR_ERR_NONE;
}

// The setter of every computed read-only attribute: their offset is 0, so the
// default offset setter would write over the box's object header.
t_errorcode refuse_set(t_jbox*, t_object*, long, t_atom*)
{
    return QOR_ERR_GENERIC;
}

t_errorcode get_qorclass(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_sym(jbox_getclassname(b), ac, av);
}

t_errorcode get_description(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_sym(jbox_getdescription(b), ac, av);
}

t_errorcode get_object(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_obj(jbox_getobject(b), ac, av);
}

// The text field, made now when the box was promised one (see boxtext.h).
t_errorcode get_textfield(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    jbox_ensuretextfield(b);
    return get_obj(b->b_textfield, ac, av);
}

t_errorcode get_qorfilename(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    t_class* c = object_class(jbox_getobject(b));
    return get_sym(c ? c->c_filename : nullptr, ac, av);
}

t_errorcode get_nextobject(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_obj(jbox_get_nextobject(&b->b_ob), ac, av);
}

t_errorcode get_prevobject(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_obj(jbox_get_prevobject(&b->b_ob), ac, av);
}

t_errorcode get_numinlets(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_long(jbox_numinlets(b), ac, av);
}

t_errorcode get_numoutlets(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_long(jbox_numoutlets(b), ac, av);
}

t_errorcode get_outlettype(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    const long n = jbox_numoutlets(b);
    if (n == 0) {
        *ac = 0;
        return QOR_ERR_NONE;
    }
    if (!room(ac, av, n))
        return QOR_ERR_GENERIC;
    for (long i = 0; i < n; ++i) {
        auto* o = static_cast<t_outlet*>(jbox_getoutlet(b, i));
        atom_setsym(*av + i, o && o->o_type ? o->o_type : ps_empty);
    }
    *ac = n;
    return QOR_ERR_NONE;
}

t_errorcode set_hidden(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac < 1 || !av)
        return QOR_ERR_GENERIC;
    jbox_sethidden(b, atom_getlong(av) != 0);
    return QOR_ERR_NONE;
}

t_errorcode set_opaque(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac < 1 || !av)
        return QOR_ERR_GENERIC;
    jbox_setopaque(b, atom_getlong(av) != 0);
    return QOR_ERR_NONE;
}

t_errorcode set_useimagebuffer(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac < 1 || !av)
        return QOR_ERR_GENERIC;
    jbox_setuseimagebuffer(b, atom_getlong(av) != 0);
    return QOR_ERR_NONE;
}

t_errorcode set_editactive(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac < 1 || !av)
        return QOR_ERR_GENERIC;
    const char v = atom_getlong(av) != 0;
    if (v != (b->b_editactive != 0)) {
        b->b_editactive = v;
        jbox_redraw(b);
    }
    return QOR_ERR_NONE;
}

t_errorcode set_presentation(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac < 1 || !av)
        return QOR_ERR_GENERIC;
    jbox_setpresentation(b, atom_getlong(av) != 0);
    return QOR_ERR_NONE;
}

char* copy_text(const char* text)
{
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(sysmem_newptr(static_cast<t_ptr_int>(n + 1)));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

t_errorcode get_hint(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_sym(b->b_hint ? gensym(b->b_hint) : ps_empty, ac, av);
}

t_errorcode set_hint(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac < 1 || !av || atom_gettype(av) != A_SYM)
        return QOR_ERR_GENERIC;
    char* copy = copy_text(atom_getsym(av)->s_name);
    if (!copy)
        return QOR_ERR_OUT_OF_MEM;
    sysmem_freeptr(b->b_hint);
    b->b_hint = copy;
    return QOR_ERR_NONE;
}

t_errorcode get_annotation(t_jbox* b, t_object*, long* ac, t_atom** av)
{
    return get_sym(b->b_annotation ? gensym(b->b_annotation) : ps_empty, ac, av);
}

t_errorcode set_annotation(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac < 1 || !av || atom_gettype(av) != A_SYM)
        return QOR_ERR_GENERIC;
    char* copy = copy_text(atom_getsym(av)->s_name);
    if (!copy)
        return QOR_ERR_OUT_OF_MEM;
    sysmem_freeptr(b->b_annotation);
    b->b_annotation = copy;
    if (b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_annotation);
    return QOR_ERR_NONE;
}

t_errorcode set_varname(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac < 1 || !av || atom_gettype(av) != A_SYM)
        return QOR_ERR_GENERIC;
    return jbox_setname(b, atom_getsym(av));
}

t_errorcode set_background(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac < 1 || !av)
        return QOR_ERR_GENERIC;
    jbox_setbackground(b, atom_getlong(av) != 0);
    jbox_redraw(b);
    return QOR_ERR_NONE;
}

t_errorcode set_ignoreclick(t_jbox* b, t_object*, long ac, t_atom* av)
{
    if (!b || ac < 1 || !av)
        return QOR_ERR_GENERIC;
    jbox_setignoreclick(b, atom_getlong(av) != 0);
    return QOR_ERR_NONE;
}

// --- messages every box answers ---------------------------------------------------

t_object* held_object(t_jbox* b)
{
    return b->b_object && b->b_object != &b->b_ob ? b->b_object : nullptr;
}

// "message" (typed, so a patch or a script can send it): the first atom names
// the message for the held object (or the box); answers the call's result
// code, -1 when the first atom is not a symbol.
t_errorcode jbox_message(t_jbox* b, t_symbol*, long argc, t_atom* argv)
{
    if (!b || argc < 1 || !argv || atom_gettype(argv) != A_SYM)
        return QOR_ERR_GENERIC;
    t_atom rv;
    return object_method_typed(jbox_getobject(b), atom_getsym(argv), argc - 1, argv + 1, &rv);
}

// "subpatcher": the held object's subpatcher at the index given first.
QOR_CALLS_PLUGIN t_errorcode jbox_subpatcher(t_jbox* b, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    if (rv)
        atom_setobj(rv, nullptr);
    t_object* o = b ? held_object(b) : nullptr;
    if (!o || !rv)
        return QOR_ERR_NONE;
    const long index = argc > 0 && argv ? static_cast<long>(atom_getlong(argv)) : 0;
    t_messlist* m = class_mess(object_class(o), ps_subpatcher);
    if (!m || !m->m_fun)
        return QOR_ERR_NONE;
    if (m->m_type[0] == A_GIMMEBACK) {
        t_atom av;
        atom_setlong(&av, index);
        using fn = t_errorcode (*)(void*, t_symbol*, long, t_atom*, t_atom*);
        return fn_cast<fn>(m->m_fun)(o, ps_subpatcher, 1, &av, rv);
    }
    using fn = void* (*)(void*, t_ptr_int, void*);
    atom_setobj(rv, fn_cast<fn>(m->m_fun)(o, index, nullptr));
    return QOR_ERR_NONE;
}

// "understands": non-zero when the held object (or the box) has a method for the symbol.
t_errorcode jbox_understands(t_jbox* b, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    const bool yes = b && argc > 0 && argv && atom_gettype(argv) == A_SYM &&
                     zgetfn(jbox_getobject(b), atom_getsym(argv)) != nullptr;
    if (rv)
        atom_setlong(rv, yes ? 1 : 0);
    return QOR_ERR_NONE;
}

void jbox_dump(t_jbox* b)
{
    if (!b)
        return;
    t_symbol* cls = jbox_getclassname(b);
    post("jbox: varname=[%s] qorclass=[%s] background=[%d]", b->b_name ? b->b_name->s_name : "",
         cls ? cls->s_name : "", static_cast<int>(b->b_background));
}

void jbox_bpupdate(t_jbox* b, void* data)
{
    t_object* o = b ? held_object(b) : nullptr;
    if (!o)
        return;
    if (method f = zgetfn(o, QOR_CSYM(pupdate)))
        f(o, data);
}

// --- geometry helpers -------------------------------------------------------------

t_rect* rect_field(t_jbox* b, t_symbol* which)
{
    if (which == ps_patching_rect)
        return &b->b_patching_rect;
    if (which == ps_presentation_rect)
        return &b->b_presentation_rect;
    return nullptr;
}

bool pt_in_rounded_rect(double x, double y, double w, double h, double radius)
{
    if (x < 0 || y < 0 || x > w || y > h)
        return false;
    const double r = std::min(radius, std::min(w, h) * 0.5);
    if (r <= 0)
        return true;
    const double cx = x < r ? r : (x > w - r ? w - r : x);
    const double cy = y < r ? r : (y > h - r ? h - r : y);
    const double dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

// The text geometry a loaded box had ("fixwidth", "linecount",
// "presentation_linecount"), kept as "boxtextinfo" until its first paint
// applies it (jbox_firstpaint).
t_symbol* sym_boxtextinfo()
{
    static t_symbol* s = gensym("boxtextinfo");
    return s;
}

// The keys a box dictionary holds, read once: the saved attributes are some
// twenty keys a box may or may not have, and each lookup of its own takes the
// dictionary's lock.
class DictKeys {
public:
    // in the dictionary's own order: only membership is asked, no sorting
    // needed; a box's keys fit the room listed here
    explicit DictKeys(t_dictionary* d) : m_keys(d)
    {
        const long n = m_keys.size();
        // a box asks about twenty keys, most of them missing: a word with a bit
        // per slot answers most misses in one test; a small table answers the
        // rest in a probe or two, and a box of a few keys is read through
        m_table = n > kMostListed && n <= kMostTabled;
        if (m_table)
            std::memset(m_slots, 0, sizeof m_slots);
        for (long i = 0; i < n; ++i) {
            if (!m_keys[i])
                continue;
            size_t at = slot_of(m_keys[i]);
            m_seen |= t_uint64(1) << at;
            if (!m_table)
                continue;
            while (m_slots[at] && m_slots[at] != m_keys[i])
                at = (at + 1) & (kSlots - 1);
            m_slots[at] = m_keys[i];
        }
        // a listing the table cannot hold: the word says nothing
        if (n > kMostTabled)
            m_seen = ~t_uint64(0);
    }
    DictKeys(const DictKeys&) = delete;
    DictKeys& operator=(const DictKeys&) = delete;

    bool has(t_symbol* key) const
    {
        if (!key)
            return false;
        const size_t home = slot_of(key);
        if (!(m_seen >> home & 1))
            return false;
        if (m_table) {
            for (size_t at = home;; at = (at + 1) & (kSlots - 1)) {
                if (m_slots[at] == key)
                    return true;
                if (!m_slots[at])
                    return false;
            }
        }
        for (long i = 0; i < m_keys.size(); ++i)
            if (m_keys[i] == key)
                return true;
        return false;
    }

private:
    static constexpr size_t kSlots = 64;
    static constexpr long kMostListed = 4;    // up to this many keys are read through, without the table
    static constexpr long kMostTabled = 40;   // keeps the table at most five eighths full

    static size_t slot_of(t_symbol* key)
    {
        return static_cast<size_t>((reinterpret_cast<t_ptr_uint>(key) * 0x9E3779B97F4A7C15ull) >> 58);
    }

    const qor::dictionaries::OrderedKeys<kMostTabled> m_keys;
    bool m_table = false;
    t_uint64 m_seen = 0;   // bit s set: some key's home slot is s
    t_symbol* m_slots[kSlots];
};

// Object, comment and message boxes: their height follows their lines of text.
bool is_text_box(t_jbox* b)
{
    t_symbol* cname = object_classname(b);
    return cname == QOR_CSYM(newobj) || cname == QOR_CSYM(comment) || cname == QOR_CSYM(message);
}

// "boxtextinfo": fixwidth, linecount, presentation_linecount, hidden from
// the inspector.
t_object* make_boxtextinfo(void*, t_symbol* name, long ac, t_atom* av)
{
    t_object* a = attribute_new_atoms(name->s_name, s_long(), 0, ac, av);
    if (!a)
        return nullptr;
    t_atom one;
    atom_setlong(&one, 1);
    if (object_addattr_atoms(a, "invisible", s_long(), 0, 1, &one) != QOR_ERR_NONE) {
        object_free(a);
        return nullptr;
    }
    return a;
}

void keep_textgeometry(t_jbox* b, t_dictionary* d, const DictKeys& keys)
{
    static t_symbol* const s_fixwidth = gensym("fixwidth");
    static t_symbol* const s_linecount = QOR_CSYM(linecount);
    static t_symbol* const s_presentation_linecount = QOR_CSYM(presentation_linecount);
    t_atom_long v[3] = {0, 1, 1};
    if (keys.has(s_fixwidth))
        dictionary_getdeflong(d, s_fixwidth, &v[0], 0);
    if (keys.has(s_linecount))
        dictionary_getdeflong(d, s_linecount, &v[1], 1);
    if (keys.has(s_presentation_linecount))
        dictionary_getdeflong(d, s_presentation_linecount, &v[2], 1);
    // line counts matter to text boxes only (jbox_firstpaint): any other box
    // with no fixed width has nothing to keep, and makes no attribute
    if (!v[0] && !is_text_box(b))
        return;
    t_atom av[3];
    for (int i = 0; i < 3; ++i)
        atom_setlong(av + i, v[i]);
    // Most boxes are painted long after loading, or never (a patcher loaded
    // without a window): the attribute is made when first asked for.
    if (object_addattr_deferred(&b->b_ob, sym_boxtextinfo(), make_boxtextinfo, 3, av) == QOR_ERR_NONE)
        return;
    if (t_object* a = make_boxtextinfo(b, sym_boxtextinfo(), 3, av))
        if (object_addattr(b, a) != QOR_ERR_NONE)
            object_free(a);
}

using qor::MessageRow;

// The messages every box class has, each once. A class's own method of one of
// these names wins, whether the class adds it before or after jbox_initclass.
const MessageRow k_box_messages[] = {
    {"message", as_method(jbox_message), {A_GIMME}},
    {"subpatcher", as_method(jbox_subpatcher), {A_GIMMEBACK}},
    {"understands", as_method(jbox_understands), {A_GIMMEBACK}},
    {"boxdump", as_method(jbox_dump), {A_CANT}},
    {"bpupdate", as_method(jbox_bpupdate), {A_CANT}},
    {"notify", as_method(jbox_notify), {A_CANT}},
    {"iosetup", as_method(jbox_iosetup), {A_CANT}},
    {"dynlet_begin", as_method(jbox_dynlet_begin), {A_CANT}},
    {"dynlet_end", as_method(jbox_dynlet_end), {A_CANT}},
    {"dynlet_update", as_method(jbox_dynlet_update), {A_CANT}},
    {"bringtofront", as_method(jbox_bringtofront), {A_CANT}},
    {"sendtoback", as_method(jbox_sendtoback), {A_CANT}},
    {"bringforward", as_method(jbox_bringforward), {A_CANT}},
    {"sendbackward", as_method(jbox_sendbackward), {A_CANT}},
    {"acceptsdrag", as_method(jbox_acceptsdrag), {A_CANT}},
    {"boxcontextmenu", as_method(jbox_boxcontextmenu_m), {A_CANT}},
    {"dragenter", as_method(jbox_dragenter_m), {A_CANT}},
    {"dragmove", as_method(jbox_dragmove_m), {A_CANT}},
    {"dragexit", as_method(jbox_dragexit_m), {A_CANT}},
    {"dragdrop", as_method(jbox_dragdrop), {A_CANT}},
    {"drag_applycolor", as_method(jbox_drag_applycolor), {A_CANT}},
    {"drag_jbox_message", as_method(jbox_drag_jbox_message), {A_CANT}},
    {"drag_jbox_connect", as_method(jbox_drag_jbox_connect), {A_CANT}},
    {"drag_connectmessage", as_method(jbox_drag_connectmessage), {A_CANT}},
    {"drag_applyprototype", as_method(jbox_drag_applyprototype), {A_CANT}},
    {"drag_attr_connectmessage", as_method(jbox_drag_attr_connectmessage), {A_CANT}},
    {"quickref_attributes", as_method(jbox_quickref_attributes_m), {A_CANT}},
    {"quickref_messages", as_method(jbox_quickref_messages_m), {A_CANT}},
    {"quickref_action", as_method(jbox_quickref_action_m), {A_CANT}},
    {"appendtodictionary", as_method(jbox_appendtodictionary), {A_CANT}},
};

// The messages of boxes with a text field (BOXFLAG_TEXTFIELD).
const MessageRow k_textbox_messages[] = {
    {"reline", as_method(jbox_reline_m), {A_CANT}},
    {"settext", as_method(jbox_settext_m), {A_CANT}},
    {"bfont", as_method(jbox_bfont_m), {A_CANT}},
    {"fontchanged", as_method(jbox_fontchanged_m), {A_CANT}},
    {"measuretext", as_method(jbox_measuretext_m), {A_CANT}},
    {"fontfixwidth", as_method(jbox_fontfixwidth_m), {A_CANT}},
};

void add_rows(t_class* c, const MessageRow* rows, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const MessageRow& r = rows[i];
        if (!class_mess(c, gensym(r.name)))
            qor::add_messages(c, {r});
    }
}

}  // namespace

const MessageRow* jbox_message_table(long* count)
{
    if (count)
        *count = static_cast<long>(std::size(k_box_messages));
    return k_box_messages;
}

const MessageRow* jbox_textmessage_table(long* count)
{
    if (count)
        *count = static_cast<long>(std::size(k_textbox_messages));
    return k_textbox_messages;
}

namespace {

void add_box_messages(t_class* c, long flags)
{
    add_rows(c, k_box_messages, std::size(k_box_messages));
    if (flags & BOXFLAG_TEXTFIELD)
        add_rows(c, k_textbox_messages, std::size(k_textbox_messages));
    // with the fix-width flag: text boxes fit their text, the others take their default size
    if ((flags & BOXFLAG_FIXWIDTH) && !class_mess(c, gensym("bfixwidth")))
        qor::add_messages(c, {
            {"bfixwidth", (flags & BOXFLAG_TEXTFIELD) ? as_method(jbox_bfixwidth) : as_method(jbox_set_to_defaultsize),
             {A_GIMME}},
        });
}

// --- construction steps ------------------------------------------------------------------

// The box flags copied into the record's fields; "invert" fields are set when
// the flag is absent.
struct FlagCopy {
    long flag;
    char t_jbox::*field;
    bool invert;
};

constexpr FlagCopy k_flag_copies[] = {
    {BOXFLAG_DRAWFIRSTIN, &t_jbox::b_drawfirstin, false},
    {BOXFLAG_NOFRAME, &t_jbox::b_outline, true},
    {BOXFLAG_DRAWINLAST, &t_jbox::b_drawinlast, false},
    {BOXFLAG_NOGROW, &t_jbox::b_nogrow, false},
    {BOXFLAG_GROWY, &t_jbox::b_growy, false},
    {BOXFLAG_GROWBOTH, &t_jbox::b_growboth, false},
    {BOXFLAG_IGNORECLICK, &t_jbox::b_ignoreclick, false},
    {BOXFLAG_CANHILITE, &t_jbox::b_canhilite, false},
    {BOXFLAG_BACKGROUND, &t_jbox::b_background, false},
    {BOXFLAG_MOUSEDRAGDELTA, &t_jbox::b_mousedragdelta, false},
    {BOXFLAG_DRAWIOLOCKED, &t_jbox::b_drawiolocked, false},
    {BOXFLAG_FILLBOX, &t_jbox::b_fillbox, false},
    {BOXFLAG_INSPECTBOX, &t_jbox::b_inspectbox, false},
};
static_assert(sizeof(k_flag_copies) / sizeof(k_flag_copies[0]) == 13);

// The patcher handed beside a box dictionary (jbox_patcher_aside_set), and the
// classes that may be given it (few: a short list beats a lookup).
t_jbox_patcher_aside s_patcher_aside{};
constexpr int kAsideClasses = 4;
const t_class* s_aside_classes[kAsideClasses] = {};

// The patcher and the box dictionary, from the constructor's arguments: a
// dictionary-made class gets the dictionary (the patcher under "#P", or handed
// beside it), others
// the patcher and then the dictionary (or the class's prototype).
struct BoxArgs {
    t_object* patcher = nullptr;
    t_dictionary* d = nullptr;
};

BoxArgs decode_args(t_class* c, long argc, t_atom* argv)
{
    BoxArgs r;
    const bool first_obj = argc >= 1 && argv && atom_gettype(argv) == A_OBJ;
    if (c && (c->c_flags & CLASS_FLAG_NEWDICTIONARY)) {
        if (first_obj)
            r.d = reinterpret_cast<t_dictionary*>(jp_obj(argv));
        if (r.d && r.d == s_patcher_aside.d)
            r.patcher = s_patcher_aside.patcher;
        else if (r.d)
            dictionary_getobject(r.d, ps_poundP, &r.patcher);
    } else if (first_obj) {
        r.patcher = jp_obj(argv);
        if (argc >= 2 && atom_gettype(argv + 1) == A_OBJ)
            r.d = reinterpret_cast<t_dictionary*>(jp_obj(argv + 1));
        else if (c)
            r.d = dictionary_prototypefromclass(c);
    }
    return r;
}

[[gnu::cold, gnu::noinline]] t_errorcode refuse_without_patcher(t_jbox* b)
{
    object_error(&b->b_ob, "no patcher in box dictionary constructor");
    return QOR_ERR_GENERIC;
}

void set_record_defaults(t_jbox* b)
{
    b->b_name = ps_empty;
    b->b_id = ps_empty;
    b->b_prototypename = ps_empty;
    b->b_color = t_jrgba{1, 1, 1, 1};
    b->b_useimagebuffer = 1;
    b->b_outline = 1;
    b->b_readystate = JBOX_READYSTATE_FIRSTPAINT;
}

void copy_flags(t_jbox* b, t_class* c, long flags)
{
    for (const FlagCopy& f : k_flag_copies)
        b->*f.field = static_cast<char>(((flags & f.flag) != 0) != f.invert);
    // a class that takes the keyboard focus can be highlighted too
    if (!b->b_canhilite && c && class_attr_get(c, ps_nextfocus))
        b->b_canhilite = 1;
}

void take_patcher_font(t_jbox* b, const t_jpatcher* p)
{
    b->b_fontname = p->p_default_fontname;
    b->b_fontsize = p->p_default_fontsize;
    b->b_fontface = static_cast<char>(p->p_default_fontface);
}

// The patcher's arguments (an abstraction's), read once for the box's text and
// its other saved keys; none when the patcher has no "arguments".
class PatcherArgs {
public:
    // read: false for a box made without a dictionary, which reads no arguments
    PatcherArgs(t_jpatcher* p, bool read)
    {
        static t_symbol* const s_arguments = QOR_CSYM(arguments);
        if (read && object_attr_get(&p->p_ob, s_arguments) &&
            object_attr_getvalueof(&p->p_ob, s_arguments, &m_ac, &m_av) != QOR_ERR_NONE)
            m_ac = 0;
        if (!m_av)
            m_ac = 0;
    }
    ~PatcherArgs() { sysmem_freeptr(m_av); }
    PatcherArgs(const PatcherArgs&) = delete;
    PatcherArgs& operator=(const PatcherArgs&) = delete;

    long count() const { return m_ac; }
    t_atom* atoms() const { return m_av; }

private:
    long m_ac = 0;
    t_atom* m_av = nullptr;
};

// The box text: "text", else the "text" of the "textfield" sub-dictionary;
// "#1"-style placeholders take the patcher's arguments (an abstraction's), and
// the text as read is kept in "frozen_text".
[[gnu::noinline]] void read_text(t_jbox* b, t_dictionary* d, const DictKeys& keys, const PatcherArgs& args)
{
    t_dictionary* source = d;
    if (!keys.has(ps_text)) {
        t_object* tf = nullptr;
        if (keys.has(ps_textfield) && dictionary_getdictionary(d, ps_textfield, &tf) == QOR_ERR_NONE && tf)
            source = reinterpret_cast<t_dictionary*>(tf);
    }
    const char* text = nullptr;
    t_symbol* textsym = nullptr;
    if (dictionary_getstring(source, ps_text, &text) != QOR_ERR_NONE || !text) {
        if (dictionary_getsym(source, ps_text, &textsym) == QOR_ERR_NONE && textsym)
            text = textsym->s_name;
    }
    if (!text || !*text)
        return;
    t_symbol* qorclass = nullptr;
    dictionary_getsym(d, ps_qorclass, &qorclass);
    b->b_newobjtext = qorclass == QOR_CSYM(newobj);
    atombuf_text_flags(&b->b_text, text, static_cast<t_ptr_int>(std::strlen(text)), b->b_newobjtext ? 3 : 0);
    if (b->b_text && args.count() > 0)
        jbox_freezetext(b, text, args.count(), args.atoms());
}

// How a box sets its saved values while it is made, worked out once per box.
// An object box under construction sets them through the box's own setters,
// the ones the attributes call: nothing is attached to the box yet and it does
// not notify itself before it is ready, so the attribute layer's lookup and
// notice would reach nobody (direct). In a patcher without views it also
// leaves out a saved flag that already holds the record's value: setting it
// would only tell the patcher's views, of which there are none (quiet).
// A quiet way in a patcher that no box holds is also unseen: no view shows
// the box, here or further out, so a redraw request only marks it.
struct SavedWay {
    bool direct = false;
    bool quiet = false;
    bool unseen = false;
};

SavedWay saved_way(t_jbox* b)
{
    static t_symbol* const s_newobj = QOR_CSYM(newobj);
    SavedWay way;
    if ((b->b_readystate & JBOX_READYSTATE_READY) || object_classname(b) != s_newobj)
        return way;
    way.direct = true;
    const t_jpatcher* p = b->b_patcher;
    way.quiet = p && !(p->p_views && linklist_getsize(p->p_views) > 0);
    way.unseen = way.quiet && !p->p_box;
    return way;
}

// Whether setting a saved flag can be left out: the way is quiet and the
// dictionary holds the value the record already has.
bool jbox_saved_flag_held(const SavedWay& way, t_dictionary* d, t_symbol* key, char current)
{
    if (!way.quiet)
        return false;
    long ac = 0;
    t_atom* av = nullptr;
    if (qor::dictionaries::getatoms_read(d, key, 1, &ac, &av) != QOR_ERR_NONE || ac != 1 || !av ||
        atom_gettype(av) != A_LONG)
        return false;
    return (atom_getlong(av) != 0) == (current != 0);
}

// Sets a saved font attribute the direct way, the value read as the attribute
// layer reads it. False when the attribute layer must do it.
bool jbox_set_saved_directly(const SavedWay& way, t_jbox* b, t_dictionary* d, t_symbol* key)
{
    if (!way.direct)
        return false;
    using t_setter = t_errorcode (*)(t_jbox*, t_object*, long, t_atom*);
    const t_setter set = key == ps_fontname ? jbox_attr_setfontname
                         : key == ps_fontface ? jbox_attr_setfontface
                         : key == ps_fontsize ? jbox_attr_setfontsize
                                              : nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    if (!set || qor::dictionaries::getatoms_read(d, key, 1, &ac, &av) != QOR_ERR_NONE)
        return false;
    // the font size attribute clips its value before its setter sees it; a
    // single number ends the same either way (the setter's floor is higher)
    if (key == ps_fontsize && (ac != 1 || !av || (atom_gettype(av) != A_LONG && atom_gettype(av) != A_FLOAT)))
        return false;
    set(b, nullptr, ac, av);
    return true;
}

// Sets the saved rectangle of a box being made through its attribute's setter
// alone: the direct way, else when the attribute is its class's own,
// unfiltered, and its notice would reach nobody. What the attribute layer
// would do, without its lookups and its notice. False when the attribute layer
// must do it.
bool jbox_set_saved_rect(const SavedWay& way, t_jbox* b, t_dictionary* d)
{
    t_object* attr = nullptr;
    if (!way.direct) {
        attr = object_attr_unheard(b, ps_patching_rect);
        if (!attr || qor::attr::setter_of(attr) != qor::as_method(set_patching_rect))
            return false;
    }
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms_ext(d, ps_patching_rect, 1, &ac, &av) != QOR_ERR_NONE)
        return false;
    set_patching_rect(b, attr, ac, av);
    return true;
}

// Whether setting a saved font key can be left out: the way is quiet, on the
// main thread (where the box's font notice would be dropped for a patcher
// without views), the box is not painted yet (its rectangles are not checked
// again), no width is fitted to the font (the text field that fitting
// measures is made later, so before it there is nothing to fit), and the
// value, read and converted as its setter converts it, is the record's own.
// The setter would then only assign the same values and mark the box for
// redrawing; the caller marks it.
bool jbox_saved_font_held(const SavedWay& way, t_jbox* b, t_dictionary* d, t_symbol* key)
{
    if (!way.quiet || !way.direct || (g_qor_fixwidth_onfontchange && b->b_textfield) || !systhread_ismainthread() ||
        !(b->b_readystate & JBOX_READYSTATE_FIRSTPAINT))
        return false;
    if (key != ps_fontname && key != ps_fontface && key != ps_fontsize)
        return false;
    long ac = 0;
    t_atom* av = nullptr;
    if (qor::dictionaries::getatoms_read(d, key, 1, &ac, &av) != QOR_ERR_NONE || ac < 1 || !av)
        return false;
    if (key == ps_fontname)
        return atom_gettype(av) == A_SYM && atom_getsym(av) == b->b_fontname;
    if (key == ps_fontface) {
        long face = 0;
        if (atom_gettype(av) == A_SYM) {
            t_symbol* s = atom_getsym(av);
            face = s == QOR_CSYM(bold) ? 1 : s == QOR_CSYM(italic) ? 2 : s == gensym("bold_italic") ? 3 : 0;
        } else if (is_number(av)) {
            face = static_cast<long>(atom_getlong(av));
        } else {
            return false;
        }
        return static_cast<char>(face) == b->b_fontface;
    }
    // the font size: one number, floored at 4, a size from the oldest format in points
    if (ac != 1 || !is_number(av))
        return false;
    double size = atom_getfloat(av);
    if (size < 4)
        size = 4;
    if (b->b_patcher && b->b_patcher->p_fileversion == 0)
        size = size * 1.333333333333;
    return size == b->b_fontsize;
}

// A box saved without "patching_rect": its "rect" when it has one (kept in
// the dictionary as "patching_rect"), else its class's default size at the
// record's place. True when the dictionary holds "patching_rect" now.
[[gnu::noinline]] bool apply_saved_rect_missing(t_jbox* b, t_class* c, t_dictionary* d, const DictKeys& keys)
{
    if (keys.has(ps_rect)) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(d, ps_rect, &ac, &av) == QOR_ERR_NONE && ac > 0 &&
            dictionary_appendatoms(d, ps_patching_rect, ac, av) == QOR_ERR_NONE)
            return true;
    }
    t_dictionary* proto = c ? dictionary_prototypefromclass(c) : nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    if (proto && proto != d && dictionary_getatoms(proto, ps_patching_rect, &ac, &av) == QOR_ERR_NONE &&
        ac >= 4 && av && atom_getfloat(av + 2) > 0 && atom_getfloat(av + 3) > 0)
        jbox_setrect(b, ps_patching_rect, b->b_patching_rect.x, b->b_patching_rect.y, atom_getfloat(av + 2),
                     atom_getfloat(av + 3));
    return false;
}

// The saved keys after the rectangle, each present in the dictionary: set
// apart from the rectangle's path, which every box takes.
[[gnu::noinline]] void apply_saved_key(const SavedWay& way, t_jbox* b, t_dictionary* d, t_symbol* key)
{
    if (key == ps_patching_position) {
        dictionary_getattribute(d, key, key, &b->b_ob);
        return;
    }
    if (key == ps_presentation) {
        if (!jbox_saved_flag_held(way, d, key, b->b_presentation))
            dictionary_getattribute(d, key, key, &b->b_ob);
        return;
    }
    if (key == ps_presentation_rect) {
        long ac = 0;
        t_atom* av = nullptr;
        if (qor::dictionaries::getatoms_read(d, key, 1, &ac, &av) == QOR_ERR_NONE && ac >= 4 &&
            atom_getfloat(av + 2) > 0 && atom_getfloat(av + 3) > 0)
            dictionary_getattribute(d, key, key, &b->b_ob);
        return;
    }
    if ((key == ps_hidden && jbox_saved_flag_held(way, d, key, b->b_hidden)) ||
        (key == ps_background && jbox_saved_flag_held(way, d, key, b->b_background)) ||
        (key == ps_ignoreclick && jbox_saved_flag_held(way, d, key, b->b_ignoreclick)))
        return;
    if (jbox_saved_font_held(way, b, d, key)) {
        // what the setter's redraw request leaves: the mark, and no view to wake
        if (way.unseen)
            b->b_redrawmode = static_cast<char>(b->b_redrawmode | 2);
        else
            jbox_redraw(b);
        return;
    }
    if (jbox_set_saved_directly(way, b, d, key))
        return;
    if (object_attr_get(b, key))
        dictionary_getattribute(d, key, key, &b->b_ob);
}

// The attributes a saved box sets: its rectangles (a box given only a position
// takes its class's default size), appearance, names and text geometry. The
// id it asks for, if any.
t_symbol* apply_saved(t_jbox* b, t_class* c, t_dictionary* d, const DictKeys& keys)
{
    const SavedWay way = saved_way(b);
    const bool has_patching_rect = keys.has(ps_patching_rect) || apply_saved_rect_missing(b, c, d, keys);
    if (has_patching_rect && !jbox_set_saved_rect(way, b, d))
        dictionary_getattribute(d, ps_patching_rect, ps_patching_rect, &b->b_ob);
    for (t_symbol* key : {ps_patching_position, ps_presentation, ps_presentation_rect, ps_presentation_position,
                          ps_hint, ps_hidden, ps_fontname, ps_fontface, ps_fontsize, ps_color, ps_varname,
                          ps_background, ps_ignoreclick, ps_annotation, ps_hinttrack})
        if (keys.has(key))
            apply_saved_key(way, b, d, key);
    t_symbol* wanted_id = nullptr;
    if (keys.has(ps_id))
        dictionary_getsym(d, ps_id, &wanted_id);
    t_symbol* proto = nullptr;
    if (keys.has(ps_prototypename) && dictionary_getsym(d, ps_prototypename, &proto) == QOR_ERR_NONE && proto)
        b->b_prototypename = proto;
    // the focus order, for a class that offers it
    static t_symbol* const s_prevfocus = gensym("prevfocus");
    for (t_symbol* key : {ps_nextfocus, s_prevfocus})
        if (keys.has(key) && object_attr_get(b, key))
            dictionary_getattribute(d, key, key, &b->b_ob);
    keep_textgeometry(b, d, keys);
    return wanted_id;
}

// The id asked for when no box of the patcher has it, else a new one (the
// patcher notes the change, so cords naming the old id still find the box).
void assign_id(t_jbox* b, t_jpatcher* p, t_symbol* wanted_id)
{
    const bool wanted = wanted_id && wanted_id != ps_empty;
    if (wanted && !jpatcher_getboxfromid(p, wanted_id)) {
        b->b_id = wanted_id;
        return;
    }
    b->b_id = jpatcher_newobjid(p);
    if (wanted)
        jpatcher_appendnamechange(p, wanted_id, b->b_id);
}

// The place a box asks for: before the box named by "orderbefore" (the place
// of a box this one replaces), else at the back with "orderfront", else in
// front. Out of line: loaded boxes ask for none.
[[gnu::noinline]] void place_as_asked(t_jbox* b, t_jpatcher* p, t_dictionary* d, const DictKeys& keys,
                                      t_symbol* s_orderbefore, t_symbol* s_orderfront)
{
    jpatcher_linkbox(p, b);
    t_atom_long front = 0;
    t_symbol* before = nullptr;
    t_jbox* other = nullptr;
    if (keys.has(s_orderbefore) && dictionary_getsym(d, s_orderbefore, &before) == QOR_ERR_NONE && before)
        other = jpatcher_getboxfromid(p, before);
    if (other && other != b && p->p_boxes) {
        linklist_movebeforeobjptr(p->p_boxes, b, other);
    } else if (keys.has(s_orderfront) && dictionary_getlong(d, s_orderfront, &front) == QOR_ERR_NONE && front &&
               p->p_boxes) {
        linklist_chuckobject(p->p_boxes, b);
        linklist_append(p->p_boxes, b);
    } else {
        jpatcher_placenewbox(p, b);
    }
}

// The box joins the patcher: in front, or where its dictionary asks.
void place_in_order(t_jbox* b, t_jpatcher* p, t_dictionary* d, const DictKeys& keys)
{
    static t_symbol* const s_orderbefore = QOR_CSYM(orderbefore);
    static t_symbol* const s_orderfront = QOR_CSYM(orderfront);
    if (!keys.has(s_orderbefore) && !keys.has(s_orderfront)) [[likely]]
        jpatcher_linknewbox_front(p, b);
    else
        place_as_asked(b, p, d, keys, s_orderbefore, s_orderfront);
}

// Interface boxes are registered in the "box" namespace under a name of their
// own; object, message and comment boxes are not.
void register_box(t_jbox* b, t_class* c)
{
    t_symbol* cname = object_classname(b);
    static t_symbol* const s_newobj = QOR_CSYM(newobj);
    static t_symbol* const s_message = QOR_CSYM(message);
    static t_symbol* const s_comment = QOR_CSYM(comment);
    if (cname == s_newobj || cname == s_message || cname == s_comment)
        return;
    object_register(ps_box, symbol_unique(), b);
    if (c && (c->c_flags & CLASS_FLAG_NEWDICTIONARY))
        object_attach_byptr_register(b, b, ps_box);
}

}  // namespace

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// The class

long jbox_isbox(void* x)
{
    if (!qor::is_object(x))
        return 0;
    t_class* c = object_class(x);
    if (!c)
        return 0;
    // set with the marker below (a subclass does not inherit the bit)
    if (c->c_flags & qor::k_class_flag_box_marked)
        return 1;
    return class_extra_lookup(c, sym_jboxmarker()) ? 1 : 0;
}

void jbox_initclass(t_class* c, long flags)
{
    if (!c)
        return;
    jpatcher_syms_init();
    class_set_ui(c);
    if (class_extra_storeflags(c, sym_jboxmarker(), reinterpret_cast<void*>(1), OBJ_FLAG_DATA) == QOR_ERR_NONE)
        c->c_flags |= qor::k_class_flag_box_marked;
    class_obexoffset_set(c, offsetof(t_jbox, obex));
    // a box's store is made when something needs it; until then a spare byte of
    // the record keeps what building the box stores, and b_patcher answers "#P"
    obex_keep_in_record(c, kStoreStateAt, offsetof(t_jbox, b_patcher));

    t_object* a;
    add_array_attr(c, "rect", s_float64(), 4, kWriteOnly, nullptr, set_rect, offsetof(t_jbox, b_patching_rect));
    a = add_array_attr(c, "presentation_rect", s_float64(), 4, 0, nullptr, set_presentation_rect,
                       offsetof(t_jbox, b_presentation_rect));
    if (a)
        class_attr_addattr_parse(c, "presentation_rect", "default", s_float64(), 0, "0. 0. 0. 0.");
    add_array_attr(c, "patching_rect", s_float64(), 4, 0, nullptr, set_patching_rect,
                   offsetof(t_jbox, b_patching_rect));
    add_array_attr(c, "position", s_float64(), 2, kWriteOnly, nullptr, set_position, offsetof(t_jbox, b_patching_rect));
    add_array_attr(c, "presentation_position", s_float64(), 2, 0, get_presentation_position, set_presentation_position,
                   offsetof(t_jbox, b_presentation_rect));
    add_array_attr(c, "patching_position", s_float64(), 2, 0, get_patching_position, set_patching_position,
                   offsetof(t_jbox, b_patching_rect));
    add_array_attr(c, "size", s_float64(), 2, kWriteOnly, nullptr, set_size, offsetof(t_jbox, b_patching_rect));
    add_array_attr(c, "presentation_size", s_float64(), 2, 0, get_presentation_size, set_presentation_size,
                   offsetof(t_jbox, b_presentation_rect));
    add_array_attr(c, "patching_size", s_float64(), 2, 0, get_patching_size, set_patching_size,
                   offsetof(t_jbox, b_patching_rect));
    class_attr_addattr_parse(c, "patching_size", "min", s_float64(), 0, "10. 10.");
    add_attr(c, "qorclass", s_sym(), kReadOnly, get_qorclass, refuse_set, 0);
    add_attr(c, "object", s_obj(), kReadOnly, get_object, refuse_set, 0);
    add_attr(c, "description", s_sym(), kReadOnly, get_description, refuse_set, 0);
    class_attr_addattr_parse(c, "description", "invisible", s_long(), 0, "1");
    add_attr(c, "patcher", s_obj(), kReadOnly, nullptr, refuse_set, offsetof(t_jbox, b_patcher));
    add_attr(c, "hidden", s_char(), 0, nullptr, set_hidden, offsetof(t_jbox, b_hidden));
    if (flags & (BOXFLAG_TEXTFIELD | BOXFLAG_FONTATTRS)) {
        add_attr(c, "fontname", s_sym(), 0, nullptr, jbox_attr_setfontname, offsetof(t_jbox, b_fontname));
        add_attr(c, "fontface", s_char(), 0, nullptr, jbox_attr_setfontface, offsetof(t_jbox, b_fontface));
        t_object* fs =
            add_attr(c, "fontsize", s_float64(), 0, nullptr, jbox_attr_setfontsize, offsetof(t_jbox, b_fontsize));
        if (fs)
            attr_addfilterset_clip(fs, 1, 0, 4, 0);
    }
    if (flags & BOXFLAG_JUSTIFICATION)
        add_attr(c, "textjustification", s_char(), 0, nullptr, jbox_attr_settextjustification,
                 offsetof(t_jbox, b_textjustification));
    add_attr(c, "hint", s_sym(), 0, get_hint, set_hint, 0);
    add_attr(c, "hinttrack", s_char(), kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_hinttrack));
    if (flags & BOXFLAG_COLOR)
        add_array_attr(c, "color", s_float64(), 4, 0, nullptr, jbox_attr_setcolor, offsetof(t_jbox, b_color));
    add_attr(c, "nextobject", s_obj(), kReadOnly, get_nextobject, refuse_set, 0);
    add_attr(c, "prevobject", s_obj(), kReadOnly, get_prevobject, refuse_set, 0);
    add_attr(c, "varname", s_sym(), 0, nullptr, set_varname, offsetof(t_jbox, b_name));
    add_attr(c, "id", s_sym(), kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_id));
    add_attr(c, "canhilite", s_char(), kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_canhilite));
    add_attr(c, "background", s_char(), 0, nullptr, set_background, offsetof(t_jbox, b_background));
    add_attr(c, "ignoreclick", s_char(), (flags & BOXFLAG_IGNORECLICK) ? kReadOnly : 0, nullptr, set_ignoreclick,
             offsetof(t_jbox, b_ignoreclick));
    add_attr(c, "qorfilename", s_sym(), kReadOnly, get_qorfilename, refuse_set, 0);
    add_attr(c, "drawfirstin", s_char(), kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_drawfirstin));
    add_attr(c, "growy", s_char(), kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_growy));
    add_attr(c, "growboth", s_char(), kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_growboth));
    add_attr(c, "nogrow", s_char(), kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_nogrow));
    add_attr(c, "drawinlast", s_char(), kReadOnly, nullptr, nullptr, offsetof(t_jbox, b_drawinlast));
    add_attr(c, "mousedragdelta", s_char(), kHidden, nullptr, nullptr, offsetof(t_jbox, b_mousedragdelta));
    add_attr(c, "textfield", s_obj(), kReadOnly, get_textfield, refuse_set, 0);
    add_attr(c, "opaque", s_char(), kHidden, nullptr, set_opaque, offsetof(t_jbox, b_opaque));
    add_attr(c, "editactive", s_char(), kHidden, nullptr, set_editactive, offsetof(t_jbox, b_editactive));
    add_attr(c, "useimagebuffer", s_char(), kHidden, nullptr, set_useimagebuffer, offsetof(t_jbox, b_useimagebuffer));
    add_attr(c, "paintoverchildren", s_char(), kHidden, nullptr, nullptr, offsetof(t_jbox, b_paintoverchildren));
    add_attr(c, "prototypename", s_sym(), kHidden, nullptr, nullptr, offsetof(t_jbox, b_prototypename));
    add_attr(c, "presentation", s_char(), 0, nullptr, set_presentation, offsetof(t_jbox, b_presentation));
    add_attr(c, "annotation", s_sym(), 0, get_annotation, set_annotation, 0);
    add_attr(c, "numinlets", s_long(), kReadOnly, get_numinlets, refuse_set, 0);
    add_attr(c, "numoutlets", s_long(), kReadOnly, get_numoutlets, refuse_set, 0);
    add_attr(c, "outlettype", s_sym(), kReadOnly, get_outlettype, refuse_set, 0);

    add_box_messages(c, flags);
    jbox_initclass_saving(c, flags);
    // the box class's own attributes, told apart from its object's in the quick reference
    long n = 0;
    t_symbol** names = nullptr;
    if (c->c_attributes && hashtab_getkeys(c->c_attributes, &n, &names) == QOR_ERR_NONE && names) {
        for (long i = 0; i < n; ++i)
            if (names[i])
                class_attr_addattr_parse(c, names[i]->s_name, "jboxattr", gensym("long"), 0, "1");
        sysmem_freeptr(names);
    }
}

// ---------------------------------------------------------------------------
// Construction, completion, teardown

// Steps: the arguments; the record's defaults and the class's flags; the text
// (frozen with the patcher's arguments); the saved attributes; the id; the
// instance attributes and the text field; the place in the patcher's order;
// the registration.
t_errorcode jbox_new(t_jbox* b, long flags, long argc, t_atom* argv)
{
    if (!b)
        return QOR_ERR_INVALID_PTR;
    jpatcher_api_init();
    std::memset(reinterpret_cast<char*>(b) + offsetof(t_jbox, b_patcher), 0,
                sizeof(t_jbox) - offsetof(t_jbox, b_patcher));
    t_class* c = object_class(b);
    const BoxArgs args = decode_args(c, argc, argv);
    set_record_defaults(b);
    if (!jpatcher_is_patcher(args.patcher)) [[unlikely]]
        return refuse_without_patcher(b);
    auto* p = reinterpret_cast<t_jpatcher*>(args.patcher);
    t_dictionary* d = args.d;
    // the saved keys, read once: the steps below ask only about keys that
    // nothing in them adds, and leave out the lookups of keys a box lacks;
    // the reads of the dictionary while the box is made go to one listing of it
    const qor::dictionaries::ReadScope reads(d);
    const DictKeys keys(d);
    static t_symbol* const s_instance_attributes = QOR_CSYM(instance_attributes);
    static t_symbol* const s_frozen_box_attributes = QOR_CSYM(frozen_box_attributes);
    static t_symbol* const s_saved_attribute_attributes = gensym("saved_attribute_attributes");
    object_obex_storeflags(b, ps_poundB, &b->b_ob, OBJ_FLAG_REF);
    b->b_patcher = p;
    // a store made while the object was allocated (a parameter class keeps the
    // box's saved settings there) does not see the record's patcher field;
    // a box without one keeps answering from its record (no store is made)
    if (obex_peek_state(b, nullptr, nullptr) == OBEX_PEEK_MADE)
        object_obex_storeflags(b, ps_poundP, &p->p_ob, OBJ_FLAG_REF);
    b->b_hidden = p->p_hidenext != 0;
    copy_flags(b, c, flags);
    take_patcher_font(b, p);
    const PatcherArgs patcher_args(p, d != nullptr);
    if (flags & BOXFLAG_TEXT) {
        // the text read from the dictionary, else an empty one
        if (d)
            read_text(b, d, keys, patcher_args);
        if (!b->b_text)
            b->b_text = atombuf_new(0, nullptr);
    }
    jbox_replaceboxargs_with(b, d, patcher_args.count(), patcher_args.atoms());
    t_symbol* wanted_id = d ? apply_saved(b, c, d, keys) : nullptr;
    assign_id(b, p, wanted_id);
    if (keys.has(s_instance_attributes))
        jbox_getinstanceattributes(b, d);
    if (keys.has(s_frozen_box_attributes))
        jbox_markfrozenattributes(b, d);
    if (keys.has(s_saved_attribute_attributes))
        jbox_cacheattrattributes(b, d);
    jbox_maketextfield(b, flags, d);
    place_in_order(b, p, d, keys);
    register_box(b, c);
    return QOR_ERR_NONE;
}

void jbox_ready(t_jbox* b)
{
    if (!b || !b->b_patcher)
        return;
    jbox_process_frozen_pendingattrs(b);
    jbox_getattrattributes(b);
    jbox_io(b);
    object_obex_autostimulate_set(b, 1);
    textfield_setready(b->b_textfield, 1);
    jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_newobject);
    static t_symbol* const s_newest_box = QOR_CSYM(g_qor_newest_box);
    s_newest_box->s_thing = b;
    b->b_readystate |= JBOX_READYSTATE_READY;
}

void jbox_free(t_jbox* b)
{
    if (!b)
        return;
    if (b->b_patcher) {
        if (!(b->b_readystate & kFreeAnnounced)) {
            b->b_readystate |= kFreeAnnounced;
            jpatcher_boxfreenotify(b->b_patcher, b);
        }
        jpatcher_unlinkbox(b->b_patcher, b);
    }
    static t_symbol* const s_newest_box = QOR_CSYM(g_qor_newest_box);
    if (s_newest_box->s_thing == b)
        s_newest_box->s_thing = nullptr;
    // the header lists mirror another object's: they are not the box's to free
    if (b->b_object != &b->b_ob) {
        b->b_ob.o_inlet = nullptr;
        b->b_ob.o_outlet = nullptr;
    }
    jbox_freefrozentext(b);
    jbox_forgettextfield(b);
    if (b->b_textfield) {
        object_free(b->b_textfield);
        b->b_textfield = nullptr;
    }
    if (b->b_text) {
        atombuf_free(b->b_text);
        b->b_text = nullptr;
    }
    sysmem_freeptr(b->b_annotation);
    b->b_annotation = nullptr;
    sysmem_freeptr(b->b_hint);
    b->b_hint = nullptr;
    b->b_patcher = nullptr;
}

void jbox_patcher_aside_allow(t_class* c)
{
    for (const t_class*& slot : s_aside_classes)
        if (slot == c || !slot) {
            slot = c;
            return;
        }
}

long jbox_patcher_aside_allowed(const t_class* c)
{
    for (const t_class* slot : s_aside_classes)
        if (slot == c)
            return c != nullptr;
    return 0;
}

t_jbox_patcher_aside jbox_patcher_aside_set(t_dictionary* d, t_object* patcher)
{
    const t_jbox_patcher_aside saved = s_patcher_aside;
    s_patcher_aside = t_jbox_patcher_aside{d, patcher};
    return saved;
}

void jbox_patcher_aside_restore(t_jbox_patcher_aside saved)
{
    s_patcher_aside = saved;
}

void jbox_forgetpatcher(t_jbox* b)
{
    if (!b)
        return;
    b->b_patcher = nullptr;
}

t_errorcode jbox_notify(t_jbox* b, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (!b || sender != b)
        return QOR_ERR_NONE;
    if (msg == ps_attr_modified && data) {
        auto* name = static_cast<t_symbol*>(object_method(data, ps_getname));
        if (name) {
            long ac = 0;
            t_atom* av = nullptr;
            if (object_attr_attr_getvalueof(b, name, ps_paint, &ac, &av) == QOR_ERR_NONE && ac > 0 &&
                atom_getlong(av) != 0)
                jbox_redraw(b);
            if (av)
                sysmem_freeptr(av);
        }
    } else if (msg == ps_free && b->b_patcher && !(b->b_readystate & kFreeAnnounced)) {
        b->b_readystate |= kFreeAnnounced;   // announced once, whichever comes first
        jpatcher_boxfreenotify(b->b_patcher, b);
    }
    return QOR_ERR_NONE;
}

t_object* jbox_getobject(t_jbox* b)
{
    if (!b)
        return nullptr;
    return b->b_object ? b->b_object : &b->b_ob;
}

t_symbol* jbox_getclassname(t_jbox* b)
{
    t_object* o = jbox_getobject(b);
    return o ? object_classname(o) : nullptr;
}

char jbox_get_bogus(t_jbox* b)
{
    return b ? b->b_bogus : 0;
}

// ---------------------------------------------------------------------------
// Geometry

void jbox_getrect(t_jbox* b, t_symbol* which, t_rect* r)
{
    if (!b || !r)
        return;
    if (t_rect* field = rect_field(b, which))
        *r = *field;
}

QOR_CALLS_PLUGIN t_errorcode jbox_setrect(t_jbox* b, t_symbol* which, double x, double y, double width, double height)
{
    if (!b)
        return QOR_ERR_GENERIC;
    t_rect* field = rect_field(b, which);
    if (!field)
        return QOR_ERR_NONE;
    t_rect r{x, y, width, height};
    jbox_checksize(b, which, &r);
    if (r.x == field->x && r.y == field->y && r.width == field->width && r.height == field->height)
        return QOR_ERR_NONE;
    *field = r;
    if (which == ps_patching_rect) {
        jbox_io(b);
        // inlet and outlet boxes put their port at its new place
        static t_symbol* const s_portmoved = gensym("portmoved");
        if (method moved = zgetfn(&b->b_ob, s_portmoved))
            moved(b);
    }
    // a box under construction is not known to anyone yet
    if (b->b_patcher && (b->b_readystate & JBOX_READYSTATE_READY))
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, which);
    return QOR_ERR_NONE;
}

t_errorcode jbox_setrect_fromatoms(t_jbox* b, t_symbol* which, long argc, t_atom* argv)
{
    if (!b || argc <= 0 || !argv)
        return QOR_ERR_GENERIC;
    t_rect* field = rect_field(b, which);
    if (!field)
        return QOR_ERR_NONE;
    for (long i = 0; i < argc && i < 4; ++i)
        if (!is_number(argv + i))
            return QOR_ERR_GENERIC;
    double v[4] = {field->x, field->y, field->width, field->height};
    for (long i = 0; i < argc && i < 4; ++i)
        v[i] = atom_getfloat(argv + i);
    return jbox_setrect(b, which, v[0], v[1], v[2], v[3]);
}

QOR_CALLS_PLUGIN void jbox_checksize(t_jbox* b, t_symbol* which, t_rect* r)
{
    if (!b || !r || (b->b_readystate & JBOX_READYSTATE_FIRSTPAINT))
        return;
    if (which == ps_presentation_rect && r->width == 0 && r->height == 0 && !b->b_presentation)
        return;
    if (method oksize = zgetfn(b, ps_oksize)) {
        if (!fn_cast<t_atom_long (*)(t_jbox*, t_rect*, t_symbol*)>(oksize)(b, r, which))
            return;
    }
    // the size attribute is looked up once for both of its limits
    t_object* const size = object_attr_get(b, ps_patching_size);
    if (!size)
        return;
    auto limit = [&](t_symbol* attrattr, bool lower) {
        // read into the caller's two atoms, as getters fill a given array:
        // no block made and freed for each rectangle checked
        t_atom two[2];
        long ac = 2;
        t_atom* av = two;
        if (object_attr_getvalueof(size, attrattr, &ac, &av) == QOR_ERR_NONE && ac >= 2 && av) {
            const double w = atom_getfloat(av), h = atom_getfloat(av + 1);
            if (lower) {
                r->width = std::max(r->width, w);
                r->height = std::max(r->height, h);
            } else {
                r->width = std::min(r->width, w);
                r->height = std::min(r->height, h);
            }
        }
        if (av && av != two)
            sysmem_freeptr(av);
    };
    limit(ps_min, true);
    limit(ps_max, false);
}

void jbox_validaterects(t_jbox* b)
{
    if (!b || (b->b_readystate & JBOX_READYSTATE_FIRSTPAINT))
        return;
    const t_rect pr = b->b_patching_rect;
    jbox_setrect(b, ps_patching_rect, pr.x, pr.y, pr.width, pr.height);
    if (b->b_presentation) {
        const t_rect qr = b->b_presentation_rect;
        jbox_setrect(b, ps_presentation_rect, qr.x, qr.y, qr.width, qr.height);
    }
}

long jbox_firstpaint(t_jbox* b)
{
    if (!b || !(b->b_readystate & JBOX_READYSTATE_FIRSTPAINT))
        return 0;
    b->b_readystate &= static_cast<unsigned char>(~JBOX_READYSTATE_FIRSTPAINT);
    t_atom_long info[3] = {0, 0, 0};   // fixwidth, linecount, presentation_linecount
    long kept_ac = 0;
    t_atom kept[ATTR_DEFERRED_MAX_ATOMS];
    if (object_attr_takedeferred(b, sym_boxtextinfo(), &kept_ac, kept) == QOR_ERR_NONE) {
        // still kept for later: read and forgotten without making the attribute
        for (long i = 0; i < kept_ac && i < 3; ++i)
            info[i] = atom_getlong(kept + i);
    } else if (object_attr_get(b, sym_boxtextinfo())) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(b, sym_boxtextinfo(), &ac, &av) == QOR_ERR_NONE && av)
            for (long i = 0; i < ac && i < 3; ++i)
                info[i] = atom_getlong(av + i);
        if (av)
            sysmem_freeptr(av);
        object_deleteattr(b, sym_boxtextinfo());
    }
    if (info[0]) {
        static t_symbol* const s_fixwidth = gensym("fixwidth");
        jbox_bfixwidth(b, s_fixwidth, 0, nullptr);
    }
    if (is_text_box(b)) {
        if (!b->b_growboth && info[1] > 0)
            jbox_reline(b, ps_patching_rect, static_cast<long>(info[1]));
        if (b->b_presentation && info[2] > 0)
            jbox_reline(b, ps_presentation_rect, static_cast<long>(info[2]));
    }
    jbox_validaterects(b);
    return 1;
}

void jbox_setpresentation(t_jbox* b, long on)
{
    if (!b)
        return;
    const char v = on ? 1 : 0;
    if (v == b->b_presentation)
        return;
    b->b_presentation = v;
    if (v) {
        const t_rect r = b->b_patching_rect;
        jbox_setrect(b, ps_presentation_rect, r.x, r.y, r.width, r.height);
    } else {
        b->b_presentation_rect = t_rect{0, 0, 0, 0};
    }
    if (b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_presentation);
}

long jbox_intersectspt(t_jbox* b, t_symbol* which, t_pt pt)
{
    t_rect* r = b ? rect_field(b, which) : nullptr;
    if (!r)
        return 0;
    return (pt.x >= r->x && pt.y >= r->y && pt.x < r->x + r->width && pt.y < r->y + r->height) ? -1 : 0;
}

long jbox_intersectsrect(t_jbox* b, t_symbol* which, t_rect o)
{
    t_rect* r = b ? rect_field(b, which) : nullptr;
    if (!r)
        return 0;
    return (o.x < r->x + r->width && r->x < o.x + o.width && o.y < r->y + r->height && r->y < o.y + o.height) ? 1 : 0;
}

long jbox_hiddenforview(t_jbox* b, t_object* view)
{
    if (!b || !view)
        return 0;
    if (b->b_hidden && object_attr_getchar(view, ps_locked))
        return -1;
    if (object_attr_getchar(view, ps_presentation) && !b->b_presentation)
        return -1;
    return 0;
}

QOR_CALLS_PLUGIN t_errorcode jbox_getdrawparams(t_jbox* b, t_object* view, t_jboxdrawparams* params)
{
    if (!b || !params)
        return QOR_ERR_GENERIC;
    t_jpatcher* p = b->b_patcher;
    if (p) {
        params->d_inletheight = static_cast<float>(p->p_boxdefaults[0]);
        params->d_inletoffset = static_cast<float>(p->p_boxdefaults[1]);
        params->d_outletheight = static_cast<float>(p->p_boxdefaults[2]);
        params->d_outletoffset = static_cast<float>(p->p_boxdefaults[3]);
        params->d_cornerradius = static_cast<float>(p->p_boxdefaults[4]);
        params->d_borderthickness = b->b_outline ? static_cast<float>(p->p_boxdefaults[5]) : 0.0f;
        params->d_bordercolor = p->p_boxbordercolor;
        params->d_boxfillcolor = p->p_boxfillcolor;
    } else {
        *params = t_jboxdrawparams{3, 0, 3, 0, 0, b->b_outline ? 1.0f : 0.0f, {0.5725, 0.5725, 0.5725, 1}, {1, 1, 1, 0}};
    }
    if (method f = zgetfn(b, ps_getdrawparams))
        return static_cast<t_errorcode>(
            fn_cast<t_ptr_int (*)(t_jbox*, t_object*, t_jboxdrawparams*)>(f)(b, view, params));
    return QOR_ERR_NONE;
}

QOR_CALLS_PLUGIN void jbox_hittest(t_jbox* b, t_object* view, long* result, long* index, double x, double y)
{
    if (result)
        *result = JBOX_HITTEST_NONE;
    if (!b)
        return;
    long locked = view ? object_attr_getchar(view, ps_locked) : 0;
    const long presentation = view ? object_attr_getchar(view, ps_presentation) : 0;
    if (view && object_attr_getchar(view, ps_unlockedinteraction))
        locked = 1;
    const t_rect r = presentation ? b->b_presentation_rect : b->b_patching_rect;
    x -= r.x;
    y -= r.y;
    t_jboxdrawparams dp{};
    jbox_getdrawparams(b, view, &dp);
    if (!locked && !presentation) {
        if (y <= dp.d_inletheight + dp.d_inletoffset) {
            const long n = jbox_numinlets(b);
            for (long i = 0; i < n; ++i) {
                t_rect io{};
                double corner = 0;
                if (jbox_ioplacement(b, view, i, &io, &corner, 0) != QOR_ERR_NONE)
                    continue;
                if (pt_in_rounded_rect(x - io.x, y - io.y, io.width, io.height, corner)) {
                    if (result)
                        *result = JBOX_HITTEST_INLET;
                    if (index)
                        *index = i;
                    return;
                }
            }
        } else if (y >= r.height - dp.d_outletheight - dp.d_outletoffset) {
            const long n = jbox_numoutlets(b);
            for (long i = 0; i < n; ++i) {
                t_rect io{};
                double corner = 0;
                if (jbox_ioplacement(b, view, i, &io, &corner, 1) != QOR_ERR_NONE)
                    continue;
                if (pt_in_rounded_rect(x - io.x, y - io.y, io.width, io.height + 2, corner)) {
                    if (result)
                        *result = JBOX_HITTEST_OUTLET;
                    if (index)
                        *index = i;
                    return;
                }
            }
        }
    }
    if (y < 0 || y > r.height || x < 0 || x > r.width)
        return;
    if (locked) {
        if (method f = zgetfn(b, ps_hittest)) {
            const t_atom_long hit =
                fn_cast<t_atom_long (*)(t_jbox*, t_object*, double, double)>(f)(b, view, x, y);
            if (result)
                *result = hit ? JBOX_HITTEST_BODY : JBOX_HITTEST_NONE;
            return;
        }
    }
    if (pt_in_rounded_rect(x, y, r.width, r.height, dp.d_cornerradius) && result)
        *result = JBOX_HITTEST_BODY;
}

// ---------------------------------------------------------------------------
// Redraw and flags that the views read

void jbox_redraw_imp(t_jbox* b, long mode)
{
    if (!b)
        return;
    b->b_redrawmode = static_cast<char>(b->b_redrawmode | mode);
    t_jpatcher* p = b->b_patcher;
    if (p && p->p_redrawqueue && jpatcher_hasvisibleview(p))
        sysqelem_set(p->p_redrawqueue);
}

void jbox_redraw(t_jbox* b)
{
    jbox_redraw_imp(b, 2);
}

void jbox_redrawcontents(t_jbox* b)
{
    jbox_redraw_imp(b, 1);
}

void jbox_redrawpeers(t_jbox* b)
{
    if (!b || !b->b_patcher || b->b_patcher->p_freed)
        return;
    t_class* c = object_class(b);
    for (t_object* o = jpatcher_get_firstobject(&b->b_patcher->p_ob); o; o = jbox_get_nextobject(o))
        if (o != &b->b_ob && object_class(o) == c)
            jbox_redraw(jb(o));
}

void jbox_boxnotifyredrawifspooled(t_jbox* b)
{
    if (!b || !b->b_redrawmode || !b->b_patcher)
        return;
    const char mode = b->b_redrawmode;
    b->b_redrawmode = 0;
    jpatcher_boxnotify(b->b_patcher, &b->b_ob, (mode & 1) ? ps_redrawcontents : ps_redraw);
}

void jbox_sethidden(t_jbox* b, long value)
{
    if (!b)
        return;
    b->b_hidden = value != 0;
    if (b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_hidden);
}

void jbox_setopaque(t_jbox* b, long value)
{
    if (!b)
        return;
    b->b_opaque = value != 0;
    if (b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_opaque);
}

void jbox_setuseimagebuffer(t_jbox* b, long value)
{
    if (!b)
        return;
    b->b_useimagebuffer = value != 0;
    if (b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_useimagebuffer);
}

void jbox_hide_caption(t_jbox* b)
{
    if (b && b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_hidecaption);
}

void jbox_show_caption(t_jbox* b)
{
    if (b && b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_showcaption);
}

// ---------------------------------------------------------------------------
// What the kernel asks of boxes

t_object* jbox_get_object(t_object* box)
{
    return jbox_isbox(box) ? jbox_getobject(jb(box)) : nullptr;
}

t_object* jbox_get_patcher(t_object* box)
{
    return jbox_isbox(box) && jb(box)->b_patcher ? &jb(box)->b_patcher->p_ob : nullptr;
}

QOR_END_C

namespace {

t_errorcode set_focus_name(t_jbox* b, t_symbol* key, long ac, t_atom* av)
{
    if (!b)
        return QOR_ERR_GENERIC;
    object_obex_chuck(b, key);
    t_symbol* name = ac > 0 && av && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    if (name && name != ps_empty)
        object_obex_storeflags(b, key, reinterpret_cast<t_object*>(name), OBJ_FLAG_DATA);
    return QOR_ERR_NONE;
}

t_errorcode get_focus_name(t_jbox* b, t_symbol* key, long* ac, t_atom** av)
{
    if (!b || !ac || !av)
        return QOR_ERR_GENERIC;
    t_object* kept = nullptr;
    t_symbol* name = object_obex_lookup(b, key, &kept) == QOR_ERR_NONE && kept ? reinterpret_cast<t_symbol*>(kept) : ps_empty;
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setsym(*av, name);
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

t_errorcode jbox_attrsetnextfocus(t_jbox* b, void*, long ac, t_atom* av)
{
    return set_focus_name(b, ps_nextfocus, ac, av);
}

t_errorcode jbox_attrsetprevfocus(t_jbox* b, void*, long ac, t_atom* av)
{
    return set_focus_name(b, gensym("prevfocus"), ac, av);
}

t_errorcode jbox_attrgetnextfocus(t_jbox* b, void*, long* ac, t_atom** av)
{
    return get_focus_name(b, ps_nextfocus, ac, av);
}

t_errorcode jbox_attrgetprevfocus(t_jbox* b, void*, long* ac, t_atom** av)
{
    return get_focus_name(b, gensym("prevfocus"), ac, av);
}

t_errorcode jbox_setname(t_jbox* b, t_symbol* name)
{
    if (!b || !name)
        return QOR_ERR_GENERIC;
    if (name == b->b_name)
        return QOR_ERR_NONE;
    t_jpatcher* p = b->b_patcher;
    if (p && name != ps_empty) {
        t_jbox* holder = jpatcher_getnamedbox(p, name);
        if (holder && holder != b) {
            // names are unique in a patcher: "foo" taken gives "foo[1]", "foo[1]"
            // taken gives "foo[2]" (a bracketed ending is replaced, not added to)
            std::string base = name->s_name;
            const size_t open = base.rfind('[');
            if (!base.empty() && base.back() == ']' && open != std::string::npos)
                base.resize(open);
            for (long k = 1;; ++k) {
                char suffix[32];
                std::snprintf(suffix, sizeof suffix, "[%ld]", k);
                t_symbol* candidate = gensym((base + suffix).c_str());
                t_jbox* other = jpatcher_getnamedbox(p, candidate);
                if (other == b)
                    return QOR_ERR_NONE;   // it has that name already
                if (!other) {
                    // noted while a paste or load keeps a table of renamings
                    jpatcher_appendboxnamechange(p, name, candidate);
                    name = candidate;
                    break;
                }
            }
        }
    }
    if (p && b->b_name && b->b_name != ps_empty)
        jpatcher_boxnotify(p, &b->b_ob, ps_varname_unset);
    b->b_name = name;
    if (p && name != ps_empty)
        jpatcher_boxnotify(p, &b->b_ob, ps_varname_set);
    return QOR_ERR_NONE;
}

QOR_CALLS_PLUGIN t_symbol* jbox_getdescription(t_jbox* b)
{
    if (!b)
        return ps_empty;
    t_object* o = b->b_object ? b->b_object : &b->b_ob;
    t_symbol* name = object_classname(o);
    if (!name)
        return ps_empty;
    static t_symbol* const s_helpname = gensym("helpname");
    // what the object answers to "helpname" (a 256-byte buffer), when not empty
    auto helpname = [o]() -> t_symbol* {
        method m = zgetfn(o, s_helpname);
        if (!m)
            return nullptr;
        char buf[256] = {0};
        qor::fn_cast<void (*)(t_object*, char*)>(m)(o, buf);
        buf[255] = 0;
        return buf[0] ? gensym(buf) : nullptr;
    };
    // a class whose file defines several object names: the name this box used
    t_class* c = object_class(o);
    if (c && c->c_filename && nametab_objectcount(c->c_filename->s_name) > 1) {
        t_atom first;
        if (zgetfn(o, s_helpname)) {
            if (t_symbol* h = helpname())
                name = h;
        } else if (b->b_text && atombuf_firstatom(b->b_text, &first) == 0 && atom_gettype(&first) == A_SYM) {
            name = atom_getsym(&first);
        }
    }
    if (name == gensym("jpatcher")) {
        t_symbol* file = jpatcher_get_filename(o);
        if (!file || file == ps_empty)
            file = jpatcher_get_name(o);
        std::string text = object_classname(&b->b_ob) == gensym("bpatcher") ? "bpatcher - " : "patcher - ";
        text += file ? file->s_name : "";
        return gensym(text.c_str());
    }
    if (name == gensym("jbogus")) {
        if (t_symbol* h = helpname())
            return h;
    }
    return name;
}

QOR_CALLS_PLUGIN t_symbol* jbox_uniqueboxname(t_jbox* b)
{
    if (!b || !b->b_patcher)
        return nullptr;
    t_object* o = b->b_object ? b->b_object : &b->b_ob;
    return jpatcher_uniqueboxname(b->b_patcher, object_classname(o));
}

QOR_CALLS_PLUGIN void jbox_get_helpname_for_namespace(t_jbox* b, t_symbol* name_space, char* buffer, long size)
{
    if (!buffer || size <= 0)
        return;
    buffer[0] = '\0';
    if (!b)
        return;
    auto put = [buffer, size](const char* text, size_t length) {
        const size_t n = std::min(length, static_cast<size_t>(size - 1));
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    };
    t_object* o = b->b_object ? b->b_object : &b->b_ob;
    if (name_space == gensym("box")) {
        if (jpatcher_is_patcher(o) && zgetfn(o, gensym("helpname"))) {
            // the patcher writes into a buffer of its own size: copy what fits
            char help[MAX_PATH_CHARS] = {0};
            object_method(o, gensym("helpname"), help);
            help[MAX_PATH_CHARS - 1] = '\0';
            put(help, std::strlen(help));
            return;
        }
        t_symbol* d = jbox_getdescription(b);
        put(d ? d->s_name : "", d ? std::strlen(d->s_name) : 0);
        return;
    }
    if (b->b_textfield) {
        const char* text = static_cast<const char*>(object_method(b->b_textfield, gensym("getptr")));
        if (!text)
            text = "";
        while (*text == ' ')
            ++text;
        const char* end = text;
        while (*end && *end != ' ')
            ++end;
        put(text, static_cast<size_t>(end - text));
        return;
    }
    // a box whose text field is not made yet: the first word of its text
    t_atom first;
    if (b->b_text && atombuf_firstatom(b->b_text, &first) == 0 && atom_gettype(&first) == A_SYM) {
        t_symbol* word = atom_getsym(&first);
        put(word->s_name, std::strlen(word->s_name));
        return;
    }
    t_symbol* c = object_classname(o);
    put(c ? c->s_name : "", c ? std::strlen(c->s_name) : 0);
}

QOR_END_C
