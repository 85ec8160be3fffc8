// Legacy text patchers. Older patch files and clipboard text are message text:
// "qor v2;" then messages such as "#N vpatcher 10 59 610 459;",
// "#P newex 50 50 50 196617 metro 100;", "#P connect 0 0 1 0;" and
// "#P pop;". Evaluating the text sends each message to the object bound to its
// first symbol: "#N" is the legacy creator (this file), whose "vpatcher" makes
// a patcher that binds itself to "#P" until its "pop"; the patcher answers the
// box messages by making boxes (jpatcher_newinstance) and the other "#P"
// messages below. Connect indices count from the newest box (0).
//
// Main thread. "#N", "#P", "#PO", "#BP" and "g_inout_binlet" are process-wide
// bindings; the reader saves and restores those it changes.
#include "jpatcherlib/patcher/legacypatcher.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/files/loader_patcher.h"
#include "internals/builtins.h"
#include "internals/newobj.h"
#include "jpatcherlib/patcher/inletoutletbox.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_classfactory.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatcher_vismessages.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor.h"
#include "qor/qor_patcherwalk.h"
#include "core/object/objectlayer.h"

namespace {

struct t_qnew {
    t_object ob;
};

t_class* s_qnew_class = nullptr;
t_qnew* s_qnew = nullptr;
t_jpatcher* s_first_vpatcher = nullptr;   // outermost patcher of the text being read
// A patcher made during the read besides the first, with its id: its box line
// may be missing or refused, and then nothing holds it once the read ends; or
// a box may have taken it, or freed it with itself, and then it is not the
// reader's to free.
struct MadePatcher {
    t_jpatcher* p;
    t_symbol* id;
};
std::vector<MadePatcher>* s_extra_vpatchers = nullptr;   // further outermost ones: text makes one patcher
std::vector<MadePatcher>* s_inner_vpatchers = nullptr;
bool s_reading = false;
// The object the last "#N" line of the read made: the next "newobj" box takes
// it. The object layer forgets the newest object when it is freed and a box
// forgets it once taken, so while it is still the newest it lives untaken.
t_object* s_created = nullptr;

void settle_created()
{
    t_object* o = s_created;
    s_created = nullptr;
    if (!o || g_qor_newest != o)
        return;   // taken, freed, or no longer the one a box would take
    // a patcher (an abstraction) that an embedded box took is that box's
    if (jpatcher_is_patcher(o) && reinterpret_cast<t_jpatcher*>(o)->p_box)
        return;
    g_qor_newest = nullptr;
    object_free(o);
}

void* note_created(void* made)
{
    if (s_reading)
        s_created = static_cast<t_object*>(made);
    return made;
}

// The set-font block: name at 0, number at 8, size at 16.
struct SetFont {
    t_symbol* name;
    short number;
    double size;
};

SetFont* setfont(t_jpatcher* p)
{
    return p && p->p_setfont ? static_cast<SetFont*>(p->p_setfont) : nullptr;
}

struct FontName {
    long number;
    const char* name;
};
constexpr FontName kFonts[] = {{0, "Lucida Grande"}, {1, "Geneva"},  {3, "Geneva"},     {4, "Monaco"},
                               {16, "Palatino"},     {20, "Times"},   {21, "Helvetica"}, {22, "Courier"}};

t_object* make_named(t_symbol* name_space, const char* cls, long argc, t_atom* argv)
{
    settle_created();
    auto* o = static_cast<t_object*>(object_new_typed(name_space, gensym(cls), argc, argv));
    g_qor_newest = o;
    return static_cast<t_object*>(note_created(o));
}

// --- the legacy creator ("#N") -----------------------------------------------------------

void* qnew_anything(t_qnew*, t_symbol* s, long argc, t_atom* argv)
{
    if (!s)
        return nullptr;
    settle_created();
    void* made = nullptr;
    if (class_findbyname_casefree(ps_box, s))
        made = object_new_typed(ps_box, s, argc, argv);
    else
        made = newload(s, static_cast<short>(argc > 32767 ? 32767 : argc), argv);
    g_qor_newest = made;
    return note_created(made);
}

// "vpatcher left top right bottom": a patcher still under construction (its
// text ends it with "pop"), or the one waiting under "#PO".
void* qnew_vpatcher(t_qnew*, t_symbol*, long argc, t_atom* argv)
{
    t_atom_long v[4] = {0, 0, 0, 0};
    for (long i = 0; i < 4 && i < argc; ++i)
        v[i] = atom_getlong(argv + i);
    settle_created();
    // read before the patcher is made: a new patcher names itself "#P"
    const bool outermost = !ps_poundP->s_thing;
    t_object* made = vpatcher_new(v[0], v[1], v[2], v[3]);
    if (!jpatcher_is_patcher(made))
        return nullptr;
    auto* p = reinterpret_cast<t_jpatcher*>(made);
    ps_poundP->s_thing = made;   // a patcher waiting under "#PO" is filled as well
    p->p_importing = 1;
    p->p_oldformat = 1;
    if (s_reading && !s_first_vpatcher)
        s_first_vpatcher = p;
    else if (s_reading && outermost && s_extra_vpatchers && p != s_first_vpatcher)
        s_extra_vpatchers->push_back({p, p->p_patcherid});
    else if (s_reading && !outermost && s_inner_vpatchers)
        s_inner_vpatchers->push_back({p, p->p_patcherid});
    g_qor_newest = made;
    return made;
}

void* qnew_named(const char* cls, long argc, t_atom* argv)
{
    return make_named(ps_box, cls, argc, argv);
}

// "vpreset": the collector whose slots ("#X append") the preset box made next takes over.
void* qnew_vpreset(t_qnew*, t_symbol*, long argc, t_atom* argv) { return make_named(ps_nobox, "vpreset", argc, argv); }
void* qnew_picture(t_qnew*, t_symbol*, long argc, t_atom* argv) { return make_named(ps_nobox, "picture", argc, argv); }
void* qnew_comlet(t_qnew*, t_symbol* s, long argc, t_atom* argv)
{
    settle_created();
    return note_created(comlet_new(s, argc, argv));
}
void* qnew_float(t_qnew*, t_symbol*, long argc, t_atom* argv) { return qnew_named("float", argc, argv); }
void* qnew_unpack(t_qnew*, t_symbol*, long argc, t_atom* argv) { return qnew_named("unpack", argc, argv); }
void* qnew_swap(t_qnew*, t_symbol*, long argc, t_atom* argv) { return qnew_named("swap", argc, argv); }
void* qnew_fswap(t_qnew*, t_symbol*, long argc, t_atom* argv) { return qnew_named("fswap", argc, argv); }
void* qnew_select(t_qnew*, t_symbol*, long argc, t_atom* argv) { return qnew_named("select", argc, argv); }
// "seq" is defined on its first use.
void* qnew_seq(t_qnew*, t_symbol*, long argc, t_atom* argv)
{
    midiseq_initclass();
    return qnew_named("seq", argc, argv);
}
void* qnew_setclock(t_qnew*, t_symbol*, long argc, t_atom* argv) { return qnew_named("setclock", argc, argv); }
void* qnew_stripnote(t_qnew*, t_symbol*, long, t_atom*) { return qnew_named("stripnote", 0, nullptr); }
void* qnew_opened(t_qnew*, t_symbol*, long argc, t_atom* argv)
{
    opened_initclass();
    return qnew_named("opened", argc > 2 ? 2 : argc, argv);
}
// "vtable": an object of class "table", loaded by name when it is not there yet.
void* qnew_vtable(t_qnew* x, t_symbol*, long argc, t_atom* argv)
{
    return qnew_anything(x, gensym("table"), argc, argv);
}

// --- legacy messages of the patcher ------------------------------------------------------

bool cord_alive(t_jpatcher* p, t_object* cord)
{
    return p && cord && p->p_lines && linklist_objptr2index(p->p_lines, cord) >= 0;
}

bool box_alive(t_jpatcher* p, t_object* box)
{
    return p && box && p->p_boxes && linklist_objptr2index(p->p_boxes, box) >= 0;
}

// Frees a patcher the read made and no box took, when it is still alive; one
// a box took ends its construction even when its text never did.
void free_unheld(const MadePatcher& m)
{
    if (jpatcher_frompatcherid(m.id) != m.p)
        return;
    if (m.p->p_box) {
        if (m.p->p_importing)
            jpatcher_pop(m.p, 0);
        return;
    }
    if (g_qor_newest == m.p)
        g_qor_newest = nullptr;
    object_free(m.p);
}

}  // namespace

QOR_BEGIN_C

void* jpatcher_legacybox_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv)
{
    return jpatcher_newinstance(p, s, argc, argv);
}

void jpatcher_fasten_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv)
{
    if (jpatcher_connect(p, s, argc < 4 ? argc : 4, argv) != QOR_ERR_NONE || argc <= 4)
        return;
    if (!cord_alive(p, p->p_lastcord))
        return;
    const long pairs = (argc - 4) / 2;
    std::vector<t_atom> pts(static_cast<size_t>(pairs * 2));
    for (long i = 0; i < pairs * 2; ++i)
        atom_setfloat(&pts[static_cast<size_t>(i)], static_cast<double>(atom_getlong(argv + 4 + i)));
    if (pairs > 0)
        object_attr_setvalueof(p->p_lastcord, ps_midpoints, pairs * 2, pts.data());
}

void jpatcher_hidden_m(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM)
        return;
    const t_atom_long saved = p->p_hidenext;
    p->p_hidenext = 1;
    t_atom rv;
    atom_setobj(&rv, nullptr);
    object_method_typed(p, atom_getsym(argv), argc - 1, argv + 1, &rv);
    p->p_hidenext = saved;
}

void jpatcher_lcolor_m(t_jpatcher* p, t_atom_long n)
{
    if (!cord_alive(p, p->p_lastcord))
        return;
    t_jrgba c{};
    if (n == 1)
        c = t_jrgba{0.6667, 0.6667, 0.6667, 1};
    else if (n >= 2)
        set_jrgba_from_boxcolor_index(static_cast<long>(n), &c);
    else
        jpatcher_getdefaultcolor(p, &c);
    jpatchline_set_color(p->p_lastcord, &c);
}

void jpatcher_background_m(t_jpatcher* p)
{
    if (auto* b = static_cast<t_object*>(linklist_getindex(p->p_boxes, 0)))
        jbox_set_background(b, 1);
}

void jpatcher_noclick_m(t_jpatcher* p)
{
    if (box_alive(p, p->p_newestbox))
        jbox_set_ignoreclick(p->p_newestbox, 1);
}

void jpatcher_objectname_m(t_jpatcher* p, t_symbol* name)
{
    auto* b = static_cast<t_object*>(static_cast<void*>(gensym("g_qor_newest_box")->s_thing));
    if (name && box_alive(p, b))
        jbox_set_varname(b, name);
}

void jpatcher_setbglock_m(t_jpatcher* p, t_atom_long v)
{
    p->p_bglocked = v ? 1 : 0;
    object_notify(p, gensym("bglocked"), nullptr);
}

void jpatcher_origin_m(t_jpatcher*, t_symbol*, long, t_atom*) {}

// "offset" and "border" go to the box that holds the patcher when it has them.
void jpatcher_windowforward_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv)
{
    if (!p->p_box || !object_attr_get(p->p_box, s))
        return;
    object_attr_setvalueof(p->p_box, s, argc, argv);
}

void jpatcher_window(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM)
        return;
    t_symbol* what = atom_getsym(argv);
    if (what == gensym("linecount")) {
        if (argc >= 2 && atom_gettype(argv + 1) == A_LONG)
            p->p_linecount = atom_getlong(argv + 1);
    } else if (what == gensym("setfont")) {
        SetFont* f = setfont(p);
        if (!f || argc < 2 || atom_gettype(argv + 1) != A_SYM)
            return;
        t_symbol* name = atom_getsym(argv + 1);
        if (name == gensym("Sans Serif")) {
            const long n = fontinfo_getnumber(p->p_default_fontname);
            f->name = p->p_default_fontname;
            f->number = static_cast<short>(n >= 0 ? n : -100);
        } else {
            f->name = name;
            const long n = fontinfo_getnumber(name);
            f->number = static_cast<short>(n >= 0 ? n : -100);
        }
        if (argc >= 3 && (atom_gettype(argv + 2) == A_LONG || atom_gettype(argv + 2) == A_FLOAT))
            f->size = atom_getfloat(argv + 2);
    } else {
        jpatcher_window_forward(p, argc, argv);   // to the first view, or kept until there is one
    }
}

QOR_END_C

namespace {

// Text of the legacy atoms, with the escapes of the message text resolved.
std::string atoms_text(long argc, t_atom* argv)
{
    char* text = nullptr;
    long size = 0;
    std::string out;
    if (argc > 0 && atom_gettext(argc, argv, &size, &text, 0) == QOR_ERR_NONE && text)
        out = text;
    if (text)
        sysmem_freeptr(text);
    return out;
}

// Legacy size codes are point sizes; out of range they are the usual 12.
double legacy_fontsize(long code)
{
    return fontinfo_getsize(code >= 4 && code <= 127 ? static_cast<double>(code) : 12.0);
}

}  // namespace

QOR_BEGIN_C

void jpatcher_getboxfont(t_jpatcher* p, long fontnum, double* size, t_symbol** name)
{
    SetFont* f = setfont(p);
    if (!f || f->number == -1) {
        if (name)
            *name = fontinfo_getname(static_cast<short>(fontnum));
        return;
    }
    if (size && f->size > 0)
        *size = legacy_fontsize(static_cast<long>(f->size));
    if (name) {
        if (f->number == -100 || f->number == 0) {
            t_symbol* own = fontinfo_getname(static_cast<short>(fontnum));
            *name = own && own->s_name[0] ? own : f->name;
        } else {
            *name = f->name;
        }
    }
}

t_errorcode jnewobj_stdargs(t_dictionary* d, t_symbol* s, long argc, t_atom* argv)
{
    if (!d || argc < 3 || !argv)
        return QOR_ERR_GENERIC;
    if (s == ps_newobj)
        dictionary_appendlong(d, gensym("donewobj"), 1);
    t_atom r[4];
    for (int i = 0; i < 3; ++i)
        atom_setfloat(r + i, static_cast<double>(static_cast<float>(atom_getfloat(argv + i))));
    atom_setfloat(r + 3, 0);
    dictionary_appendatoms(d, ps_patching_rect, 4, r);
    t_object* po = nullptr;
    dictionary_getobject(d, ps_poundP, &po);
    auto* p = jpatcher_is_patcher(po) ? reinterpret_cast<t_jpatcher*>(po) : nullptr;
    if (argc >= 4) {
        const t_atom_long code = atom_getlong(argv + 3);
        double size = legacy_fontsize(static_cast<long>(code & 0xffff));
        t_symbol* name = nullptr;
        jpatcher_getboxfont(p, static_cast<long>((code >> 16) & 0xffff), &size, &name);
        dictionary_appendsym(d, ps_fontname, name ? name : gensym("Arial"));
        dictionary_appendfloat(d, ps_fontsize, size);
    }
    dictionary_appendlong(d, gensym("linecount"), p ? p->p_linecount : 0);
    if (argc > 4) {
        const std::string text = atoms_text(argc - 4, argv + 4);
        if (!text.empty())
            dictionary_appendstring(d, ps_text, text.c_str());
    }
    return QOR_ERR_NONE;
}

t_object* jpatcher_newinstance(t_jpatcher* p, t_symbol* kind, long argc, t_atom* argv)
{
    if (!p || !kind)
        return nullptr;
    if (!argv)
        argc = 0;
    bool twobyte = false;
    if (kind == gensym("user")) {
        if (argc < 1 || atom_gettype(argv) != A_SYM)
            return nullptr;
        kind = atom_getsym(argv);
        ++argv;
        --argc;
        if (kind == gensym("com")) {
            kind = gensym("comment");
            twobyte = true;
        }
    } else if (kind == gensym("preset") && gensym("_preset")->s_thing) {
        return nullptr;
    }
    if (kind == gensym("vpicture"))
        kind = gensym("fpic");

    void* saved_p = ps_poundP->s_thing;
    ps_poundP->s_thing = p;
    const short saved_path = path_getdefault();
    if (p->p_vol)
        path_setdefault(p->p_vol, 0);
    else if (!p->p_creationpatcher)
        path_setdefault(path_getapppath(), 0);

    std::vector<t_atom> args(static_cast<size_t>(argc + 2));
    long n = 0;
    atom_setobj(&args[static_cast<size_t>(n++)], p);
    if (twobyte)
        atom_setsym(&args[static_cast<size_t>(n++)], gensym("twobytecomment"));
    for (long i = 0; i < argc; ++i)
        args[static_cast<size_t>(n++)] = argv[i];

    t_symbol* ns = p->p_classnamespace && p->p_classnamespace != ps_empty ? p->p_classnamespace : ps_box;
    t_class* c = class_findbyname_casefree(ns, kind);
    t_object* made = nullptr;
    t_dictionary* d = nullptr;
    if (c && (c->c_flags & CLASS_FLAG_NEWDICTIONARY)) {
        d = dictionary_new();
        if (d) {
            dictionary_appendobject_flags(d, ps_poundP, &p->p_ob, OBJ_FLAG_REF);
            atom_setobj(&args[0], d);
            if (kind == ps_newobj || kind == gensym("newex")) {
                jnewobj_stdargs(d, kind, argc, argv);
                made = static_cast<t_object*>(object_new_typed_flags(ns, c->c_sym, 1, args.data(), 1));
            } else {
                made = static_cast<t_object*>(object_new_typed_flags(ns, c->c_sym, n, args.data(), 1));
            }
        }
    } else if (c) {
        made = static_cast<t_object*>(object_new_typed_flags(ns, c->c_sym, n, args.data(), 1));
    }
    if (!made) {
        t_dictionary* bogus = dictionary_new();
        if (bogus) {
            t_atom r[4];
            atom_setfloat(r, argc > 0 ? atom_getfloat(argv) : 0);
            atom_setfloat(r + 1, argc > 1 ? atom_getfloat(argv + 1) : 0);
            atom_setfloat(r + 2, 100);
            atom_setfloat(r + 3, 20);
            dictionary_appendatoms(bogus, ps_patching_rect, 4, r);
            made = reinterpret_cast<t_object*>(jpatcher_makejuibogus(p, kind, bogus));
            object_free(bogus);
        }
    } else if (jbox_isbox(made)) {
        jpatcher_offsetobject(p, reinterpret_cast<t_jbox*>(made));
    }
    if (d)
        object_free(d);
    if (made && jbox_isbox(made)) {
        p->p_newestbox = made;
        jpatcher_appendnewobject(p, made);
        if (p->p_hidenext)
            jbox_set_hidden(made, 1);
    }
    path_setdefault(saved_path, 0);
    // a patcher made by nested text leaves "#P" to its own pop
    if (ps_poundP->s_thing == p)
        ps_poundP->s_thing = saved_p;
    return made;
}

t_class* qnew_getclass(void)
{
    return nullptr;
}

t_object* c_qnew(void)
{
    if (s_qnew)
        return &s_qnew->ob;
    if (!s_qnew_class) {
        t_class* c = class_new("#N", nullptr, nullptr, sizeof(t_qnew), nullptr, 0);
        qor::add_messages(c, {
            {"anything", as_method(qnew_anything), {A_GIMME}},
            {"vpatcher", as_method(qnew_vpatcher), {A_GIMME}},
            {"vpreset", as_method(qnew_vpreset), {A_GIMME}},
            {"picture", as_method(qnew_picture), {A_GIMME}},
            {"comlet", as_method(qnew_comlet), {A_GIMME}},
            {"f", as_method(qnew_float), {A_GIMME}},
            {"float", as_method(qnew_float), {A_GIMME}},
            {"unpack", as_method(qnew_unpack), {A_GIMME}},
            {"swap", as_method(qnew_swap), {A_GIMME}},
            {"fswap", as_method(qnew_fswap), {A_GIMME}},
            {"select", as_method(qnew_select), {A_GIMME}},
            {"sel", as_method(qnew_select), {A_GIMME}},
            {"vtable", as_method(qnew_vtable), {A_GIMME}},
            {"seq", as_method(qnew_seq), {A_GIMME}},
            {"stripnote", as_method(qnew_stripnote), {A_GIMME}},
            {"setclock", as_method(qnew_setclock), {A_GIMME}},
            {"opened", as_method(qnew_opened), {A_GIMME}},
        });
        class_register(ps_nobox, c);
        s_qnew_class = c;
    }
    s_qnew = static_cast<t_qnew*>(object_alloc(s_qnew_class));
    if (!s_qnew)
        return nullptr;
    QOR_CSYM(hash_N)->s_thing = &s_qnew->ob;
    return &s_qnew->ob;
}

t_object* jpatcher_fromlegacytext(const char* name, const char* text, long length, short argc, t_atom* argv)
{
    const char* what = name && *name ? name : "patcher";
    if (!text || length <= 0) {
        object_error(nullptr, "%s: not a legacy patcher", what);
        return nullptr;
    }
    // the header "qor v2;" first
    long i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    static const char kHeader[] = "qor v2";
    if (length - i < static_cast<long>(sizeof(kHeader) - 1) || std::memcmp(text + i, kHeader, sizeof(kHeader) - 1)) {
        object_error(nullptr, "%s: not a legacy patcher", what);
        return nullptr;
    }
    i += sizeof(kHeader) - 1;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i >= length || text[i] != ';') {
        object_error(nullptr, "%s: not a legacy patcher", what);
        return nullptr;
    }
    ++i;
    t_binbuf* bb = binbuf_new();
    t_handle h = sysmem_newhandle(length - i);
    if (!bb || !h) {
        if (bb)
            object_free(bb);
        if (h)
            sysmem_freehandle(h);
        return nullptr;
    }
    if (length - i > 0)
        std::memcpy(*h, text + i, static_cast<size_t>(length - i));
    const short err = binbuf_text(bb, h, length - i);
    sysmem_freehandle(h);
    if (err) {
        object_free(bb);
        object_error(nullptr, "%s: not a legacy patcher", what);
        return nullptr;
    }
    c_qnew();
    t_symbol* const s_po = gensym("#PO");
    t_symbol* const s_bp = gensym("#BP");
    void* saved_p = ps_poundP->s_thing;
    void* saved_b = ps_poundB->s_thing;
    void* saved_po = s_po->s_thing;
    void* saved_bp = s_bp->s_thing;
    t_jpatcher* saved_first = s_first_vpatcher;
    std::vector<MadePatcher>* saved_extra = s_extra_vpatchers;
    std::vector<MadePatcher> extra;
    s_extra_vpatchers = &extra;
    std::vector<MadePatcher>* saved_inner = s_inner_vpatchers;
    std::vector<MadePatcher> inner;
    s_inner_vpatchers = &inner;
    const bool saved_reading = s_reading;
    t_object* const saved_created = s_created;
    s_created = nullptr;
    s_first_vpatcher = nullptr;
    s_reading = true;
    ps_poundP->s_thing = nullptr;
    t_atom args[10];
    if (argc <= 0 || !argv) {
        crosshatch(args);
        argc = 10;
        argv = args;
    }
    binbuf_eval(bb, argc, argv, nullptr);
    object_free(bb);
    settle_created();
    t_jpatcher* made = s_first_vpatcher;
    // text that never ended its patcher still ends its construction
    if (made && made->p_importing) {
        made->p_creationpatcher = static_cast<t_object*>(saved_p);
        jpatcher_pop(made, 0);
    }
    s_first_vpatcher = saved_first;
    s_extra_vpatchers = saved_extra;
    s_inner_vpatchers = saved_inner;
    // a subpatcher that no box took would live on with nothing to reach or
    // free it: it goes, the newest first; so do further outermost patchers
    // (the text makes one). One still alive keeps its id (one freed with its
    // box or patcher during the read has left the id table); one a box holds
    // is the box's.
    for (auto it = inner.rbegin(); it != inner.rend(); ++it)
        free_unheld(*it);
    s_reading = saved_reading;
    s_created = saved_created;
    if (!extra.empty()) {
        object_warn(nullptr, "%s: legacy patcher makes more than one patcher; only the first is kept", what);
        for (const MadePatcher& e : extra)
            free_unheld(e);
    }
    ps_poundP->s_thing = static_cast<t_object*>(saved_p);
    ps_poundB->s_thing = static_cast<t_object*>(saved_b);
    s_po->s_thing = static_cast<t_object*>(saved_po);
    s_bp->s_thing = static_cast<t_object*>(saved_bp);
    if (!made) {
        object_error(nullptr, "%s: legacy patcher makes no patcher", what);
        return nullptr;
    }
    // the read's objects are no one's to adopt once it ends
    g_qor_newest = nullptr;
    return &made->p_ob;
}

t_object* jpatcher_loadlegacytext(const char* filename, short path, short argc, t_atom* argv)
{
    t_handle h = nullptr;
    t_ptr_int size = 0;
    if (!filename || readtohandle(filename, path, &h, &size) != 0 || !h) {
        object_error(nullptr, "%s: can't read file", filename ? filename : "");
        return nullptr;
    }
    t_object* made = jpatcher_fromlegacytext(filename, *h, static_cast<long>(size), argc, argv);
    sysmem_freehandle(h);
    return made;
}

QOR_END_C

namespace {

// The loader's reader of message-text patcher files.
void* legacy_loader_hook(const char* filename, short path, short argc, t_atom* argv)
{
    return jpatcher_loadlegacytext(filename, path, argc, argv);
}

}  // namespace

QOR_BEGIN_C

void jpatcher_legacy_settlecreated(void)
{
    settle_created();
}

void jpatcher_legacy_init(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    c_qnew();
    gensym("##legacytextload##")->s_thing = reinterpret_cast<t_object*>(reinterpret_cast<void*>(legacy_loader_hook));
}

QOR_END_C
