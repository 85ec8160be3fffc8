// Patcher dictionaries. Writing appends the patcher's keys in one fixed order,
// then one {"box": ...} entry per box and one {"patchline": ...} entry per
// cord; reading sets the patcher's attributes in their order and then makes
// the boxes and the cords. Both box and cord lists hold the newest entry
// first, so both are written from their tail: reading a written document in
// file order rebuilds the same lists, and writing it again gives the same text.
//
// Main thread.
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/files/classproperty.h"
#include "core/object/objectlayer.h"
#include "core/values/string_atom.h"
#include "core/values/warm_span.h"
#include "jpatcherlib/patcher/boxids.h"
#include "jpatcherlib/patcher/boxsave.h"
#include "jpatcherlib/patcher/boxsets.h"
#include "jpatcherlib/patcher/dependencies.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_strings.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "parameter/param_class.h"
#include "parameter/param_hub_host.h"
#include "jpatcherlib/patcher/project_device.h"
#include "qor/qor_attr.h"
#include "qor/qor_create.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

namespace {

t_jpatcher* s_jpatcher_saving = nullptr;   // outermost patcher of the write in progress

bool rect_xy_zero(const t_rect& r)
{
    return r.x == 0 && r.y == 0;
}

bool rect_wh_zero(const t_rect& r)
{
    return r.width == 0 && r.height == 0;
}

bool same_color(const t_jrgba& a, const t_jrgba& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

bool is_number(const t_atom* a)
{
    return atom_gettype(const_cast<t_atom*>(a)) == A_LONG || atom_gettype(const_cast<t_atom*>(a)) == A_FLOAT;
}

bool has_text(t_symbol* s)
{
    return s && s != ps_empty && s->s_name[0];
}

void append_rect(t_dictionary* d, t_symbol* key, t_rect r)
{
    dictionary_appendtrect(d, key, r);
}

void append_color(t_dictionary* d, t_symbol* key, t_jrgba c)
{
    dictionary_appendjrgba(d, key, &c);
}

std::vector<void*> items(t_linklist* l)
{
    std::vector<void*> v;
    if (!l)
        return v;
    const t_atom_long n = linklist_getsize(l);
    if (n <= 0)
        return v;
    v.resize(static_cast<size_t>(n));
    const t_atom_long got = linklist_makearray(l, v.data(), n);
    v.resize(static_cast<size_t>(got < 0 ? 0 : got));
    return v;
}

// The root view that the write describes, and whether it is shown.
t_object* root_view(t_jpatcher* p, bool* visible)
{
    *visible = false;
    t_object* view = p->p_savingview;
    p->p_savingview = nullptr;
    if (!view) {
        static t_symbol* const s_root = gensym("rootpatcherview");
        for (void* v : items(p->p_views)) {
            auto* o = static_cast<t_object*>(v);
            // the view answers through an out-parameter
            t_object* root = nullptr;
            if (zgetfn(o, s_root))
                object_method(o, s_root, &root);
            if (root == o) {
                view = o;
                break;
            }
        }
    }
    if (view)
        *visible = object_attr_getlong(view, ps_visible) != 0;
    return view;
}

// The box's own entry: its class's writer, else the one every box class has.
t_dictionary* box_entry(t_jbox* b)
{
    t_dictionary* bd = dictionary_new();
    if (!bd)
        return nullptr;
    static t_symbol* const s_append = QOR_CSYM(appendtodictionary);
    if (zgetfn(&b->b_ob, s_append))
        object_method(&b->b_ob, s_append, bd);
    else
        jbox_appendtodictionary(b, bd);
    t_dictionary* entry = dictionary_new();
    if (!entry) {
        object_free(bd);
        return nullptr;
    }
    dictionary_appenddictionary(entry, ps_box, reinterpret_cast<t_object*>(bd));
    return entry;
}

t_dictionary* line_entry(t_jpatchline* l)
{
    t_dictionary* ld = dictionary_new();
    if (!ld)
        return nullptr;
    jpatchline_appendtodictionary(l, ld);
    t_dictionary* entry = dictionary_new();
    if (!entry) {
        object_free(ld);
        return nullptr;
    }
    static t_symbol* const s_patchline = QOR_CSYM(patchline);
    dictionary_appenddictionary(entry, s_patchline, reinterpret_cast<t_object*>(ld));
    return entry;
}

// One entry into a fixed-size array of atoms; the overflow text when full.
bool append_entry(long* used, long size, t_atom* av, t_dictionary* entry)
{
    if (!entry)
        return false;
    if (*used >= size) {
        qor_error("jpatcher_appendobjtoatomarray: overflow");
        object_free(entry);
        return false;
    }
    atom_setobj(av + (*used)++, entry);
    return true;
}

void append_array(t_dictionary* d, t_symbol* key, long n, t_atom* av)
{
    // the array owns its entry dictionaries
    t_atomarray* a = atomarray_new_owning(n, av);
    if (a) {
        dictionary_appendatomarray(d, key, reinterpret_cast<t_object*>(a));
        return;
    }
    for (long i = 0; i < n; ++i)
        if (atom_gettype(av + i) == A_OBJ)
            object_free(atom_getobj(av + i));
}

// Boxes from the head of the list (the back, the oldest) to its tail; only
// the marked ones when asked. Reading them in that order, each new box coming
// in front, restores the list.
void write_boxes(t_jpatcher* p, t_dictionary* d, bool marked)
{
    std::vector<void*> boxes = items(p->p_boxes);
    std::vector<t_atom> av(boxes.size() + 1);
    long used = 0;
    for (auto it = boxes.begin(); it != boxes.end(); ++it) {
        auto* b = static_cast<t_jbox*>(*it);
        if (marked && !jpatcher_box_checktemp(p, b))
            continue;
        append_entry(&used, static_cast<long>(boxes.size()), av.data(), box_entry(b));
    }
    append_array(d, ps_boxes, used, av.data());
}

void write_lines(t_jpatcher* p, t_dictionary* d, const std::vector<void*>* only)
{
    std::vector<void*> lines = items(p->p_lines);
    std::vector<t_atom> av(lines.size() + 1);
    long used = 0;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (only && std::find(only->begin(), only->end(), *it) == only->end())
            continue;
        append_entry(&used, static_cast<long>(lines.size()), av.data(), line_entry(static_cast<t_jpatchline*>(*it)));
    }
    append_array(d, ps_lines, used, av.data());
}

void read_rect(t_dictionary* d, const char* key, t_rect* out)
{
    t_rect r;
    if (dictionary_gettrect(d, gensym(key), &r) == QOR_ERR_NONE)
        *out = r;
}

void read_color(t_dictionary* d, const char* key, t_jrgba* out)
{
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, gensym(key), &ac, &av) == QOR_ERR_NONE && ac == 4 && av) {
        for (long i = 0; i < 4; ++i)
            if (!is_number(av + i))
                return;
        *out = t_jrgba{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    }
}

template <typename T>
void read_int(t_dictionary* d, const char* key, T* out)
{
    t_atom a;
    if (dictionary_getatom(d, gensym(key), &a) == QOR_ERR_NONE && is_number(&a))
        *out = static_cast<T>(atom_getlong(&a));
}

void read_float(t_dictionary* d, const char* key, double* out)
{
    t_atom a;
    if (dictionary_getatom(d, gensym(key), &a) == QOR_ERR_NONE && is_number(&a))
        *out = atom_getfloat(&a);
}

void read_sym(t_dictionary* d, const char* key, t_symbol** out)
{
    t_atom a;
    if (dictionary_getatom(d, gensym(key), &a) == QOR_ERR_NONE && atom_gettype(&a) == A_SYM)
        *out = atom_getsym(&a);
}

}  // namespace

QOR_BEGIN_C

t_errorcode jpatcher_appendappversiontodictionary(t_dictionary* d)
{
    t_dictionary* v = dictionary_new();
    if (!d || !v) {
        if (v)
            object_free(v);
        return QOR_ERR_GENERIC;
    }
    const long version = (CLASSPROPERTY_APP_MAJOR << 8) | (CLASSPROPERTY_APP_MINOR << 4) | CLASSPROPERTY_APP_BUGFIX;
    dictionary_appendlong(v, gensym("major"), (version >> 8) & 15);
    dictionary_appendlong(v, gensym("minor"), (version >> 4) & 15);
    dictionary_appendlong(v, gensym("revision"), version & 15);
    dictionary_appendsym(v, gensym("architecture"), gensym("x64"));
    dictionary_appenddictionary(d, gensym("appversion"), reinterpret_cast<t_object*>(v));
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_appendtodictionary(t_jpatcher* p, t_dictionary* d)
{
    if (!d || !p)
        return QOR_ERR_GENERIC;
    const bool outermost = s_jpatcher_saving == nullptr;
    if (outermost)
        s_jpatcher_saving = p;
    bool visible = false;
    t_object* view = root_view(p, &visible);
    t_dictionary* pd = dictionary_new();
    if (!pd) {
        if (outermost)
            s_jpatcher_saving = nullptr;
        return QOR_ERR_GENERIC;
    }
    dictionary_appendlong(pd, ps_fileversion, 1);
    jpatcher_appendappversiontodictionary(pd);
    const t_rect& o = p->p_openrect;
    if (rect_xy_zero(o) || rect_wh_zero(o)) {
        t_rect r = p->p_defrect;
        if (view)
            object_attr_get_rect(view, ps_rect, &r);
        append_rect(pd, ps_rect, r);
    }
    if (!rect_xy_zero(o) || !rect_wh_zero(o))
        append_rect(pd, gensym("openrect"), o);
    if (p->p_imprint || !same_color(p->p_bgcolor, t_jrgba{1, 1, 1, 1}))
        append_color(pd, ps_bgcolor, p->p_bgcolor);
    dictionary_appendlong(pd, gensym("bglocked"), p->p_bglocked);
    dictionary_appendlong(pd, gensym("openinpresentation"), p->p_openinpresentation);
    dictionary_appendfloat(pd, ps_default_fontsize, p->p_default_fontsize);
    dictionary_appendlong(pd, ps_default_fontface, p->p_default_fontface);
    dictionary_appendsym(pd, ps_default_fontname, p->p_default_fontname ? p->p_default_fontname : ps_empty);
    dictionary_appendlong(pd, gensym("gridonopen"), p->p_gridonopen);
    t_atom grid[2];
    atom_setfloat(grid, p->p_gridsize[0]);
    atom_setfloat(grid + 1, p->p_gridsize[1]);
    dictionary_appendatoms(pd, ps_gridsize, 2, grid);
    dictionary_appendlong(pd, gensym("gridsnaponopen"), p->p_gridsnaponopen);
    dictionary_appendlong(pd, gensym("statusbarvisible"), p->p_statusbarvisible);
    dictionary_appendlong(pd, gensym("toolbarvisible"), p->p_toolbarvisible);
    dictionary_appendlong(pd, gensym("boxanimatetime"), p->p_boxanimatetime);
    dictionary_appendlong(pd, ps_imprint, p->p_imprint);
    dictionary_appendlong(pd, gensym("enablehscroll"), p->p_enablehscroll);
    dictionary_appendlong(pd, gensym("enablevscroll"), p->p_enablevscroll);
    dictionary_appendfloat(pd, gensym("devicewidth"), p->p_devicewidth);
    dictionary_appendsym(pd, ps_description, p->p_description ? p->p_description : ps_empty);
    dictionary_appendsym(pd, gensym("digest"), p->p_digest ? p->p_digest : ps_empty);
    dictionary_appendsym(pd, gensym("tags"), p->p_tags ? p->p_tags : ps_empty);
    if (!p->p_showrootpatcherontab)
        dictionary_appendlong(pd, gensym("showrootpatcherontab"), 0);
    if (object_attr_getlong(p, gensym("showontab")))
        dictionary_appendlong(pd, gensym("showontab"), 1);
    jpatcher_savedependencies(p, pd);
    if (has_text(p->p_globalpatchername))
        dictionary_appendsym(pd, gensym("globalpatchername"), p->p_globalpatchername);
    if (has_text(p->p_defaultfocusbox))
        dictionary_appendsym(pd, gensym("defaultfocusbox"), p->p_defaultfocusbox);
    if (has_text(p->p_title))
        dictionary_appendsym(pd, ps_title, p->p_title);
    if (visible && p->p_box && object_classname(p->p_box) != gensym("bpatcher") && s_jpatcher_saving != p)
        dictionary_appendlong(pd, ps_visible, 1);
    if (!p->p_savingdefault) {
        write_boxes(p, pd, false);
        write_lines(p, pd, nullptr);
        // the parameters' saved names, from the hub of a patcher that has one
        if (t_object* hub = parameter_get_hub_for_patcher(&p->p_ob, 0))
            object_method(hub, gensym("appendtodictionary"), pd);
        if (!jpatcher_getparentpatcher(p))
            jpatcher_doappenddependencycachetodictionary(p, pd, 1);
    }
    // a device writes the project embedded in it
    if (t_dictionary* project = project_embeddeddictionary(&p->p_ob))
        dictionary_appenddictionary(pd, gensym("project"), reinterpret_cast<t_object*>(project));
    dictionary_appenddictionary(d, ps_patcher, reinterpret_cast<t_object*>(pd));
    if (outermost)
        s_jpatcher_saving = nullptr;
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_appendboxestodictionary(t_jpatcher* p, t_dictionary* d, long count, t_jbox** boxes)
{
    if (!p || !d)
        return QOR_ERR_GENERIC;
    // a mark bit of its own, so that a caller's marks survive
    jpatcher_box_pushtemp(p);
    jpatcher_box_cleartemp(p);
    for (long i = 0; boxes && i < count; ++i)
        if (boxes[i] && boxes[i]->b_patcher == p)
            jpatcher_box_settemp(p, boxes[i], 1);
    write_boxes(p, d, true);
    jpatcher_box_poptemp(p);
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_appendlinestodictionary(t_jpatcher* p, t_dictionary* d, long count, t_jpatchline** lines)
{
    if (!p || !d)
        return QOR_ERR_GENERIC;
    std::vector<void*> only;
    for (long i = 0; lines && i < count; ++i)
        if (lines[i])
            only.push_back(lines[i]);
    write_lines(p, d, &only);
    return QOR_ERR_NONE;
}

long jpatcher_string_cmpfn(const char* a, const char* b)
{
    if (!a || !b)
        return 1;
    const size_t la = std::strlen(a), lb = std::strlen(b);
    const size_t n = la < lb ? la : lb;
    for (size_t i = 0; i < n; ++i) {
        const signed char ca = static_cast<signed char>(a[i]), cb = static_cast<signed char>(b[i]);
        if (ca != cb)
            return ca < cb ? 1 : 0;
    }
    return la <= lb ? 1 : 0;
}

// Boxes and cords are made from their entries one after another, each read
// for the first time when its turn comes. A document just read lays each
// entry's records out between its own address and the next entry's (see
// warm_span.h), so that span is asked for one entry ahead: its misses overlap
// with the making of the entry before it instead of stalling the reads one by
// one. Hints only: nothing is read or changed.
static void warm_entry_ahead(const t_atom* av, long ac, long i)
{
    if (i + 1 >= ac || atom_gettype(av + i) != A_OBJ || atom_gettype(av + i + 1) != A_OBJ)
        return;
    qor::containers::warm_span(av[i].a_w.w_obj, av[i + 1].a_w.w_obj);
}

t_errorcode jpatcher_restorelines(t_jpatcher* p, long argc, t_atom* argv)
{
    if (!p || argc <= 0 || !argv)
        return QOR_ERR_GENERIC;
    static t_symbol* const s_patchline = QOR_CSYM(patchline);
    outlet_reserveconnections(argc);   // room for the cords' connections at once
    for (long i = 0; i < argc; ++i) {
        warm_entry_ahead(argv, argc, i + 1);
        if (atom_gettype(argv + i) != A_OBJ)
            continue;
        t_object* entry = jp_obj(argv + i);
        if (!entry || object_classname(entry) != QOR_CSYM(dictionary))
            continue;
        t_object* linedict = nullptr;
        if (dictionary_getdictionary(reinterpret_cast<t_dictionary*>(entry), s_patchline, &linedict) !=
                QOR_ERR_NONE ||
            !linedict)
            continue;
        t_atom args[2];
        atom_setobj(args, &p->p_ob);
        atom_setobj(args + 1, linedict);
        object_new_typed(ps_nobox, ps_jpatchline, 2, args);
    }
    return QOR_ERR_NONE;
}

// The parameters' saved names reach the hub of the top-level patcher before
// any box is made, with the receiving patcher's arguments put in.
static void restore_parameter_names(t_jpatcher* p, t_dictionary* d)
{
    t_object* saved = nullptr;
    if (dictionary_getdictionary(d, gensym("parameters"), &saved) != QOR_ERR_NONE || !saved ||
        object_classname(saved) != QOR_CSYM(dictionary))
        return;
    t_dictionary* names = dictionary_clone(reinterpret_cast<t_dictionary*>(saved));
    if (!names)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_get(&p->p_ob, gensym("arguments")) &&
        object_attr_getvalueof(&p->p_ob, gensym("arguments"), &ac, &av) == QOR_ERR_NONE && ac > 0) {
        long n = 0;
        t_symbol** keys = nullptr;
        if (dictionary_getkeys(names, &n, &keys) == QOR_ERR_NONE && keys) {
            for (long i = 0; i < n; ++i) {
                long oc = 0;
                t_atom* ov = nullptr;
                dictionary_replaceargs(names, keys[i], ac, av, '#', 1, &oc, &ov);
                if (ov)
                    sysmem_freeptr(ov);
            }
            dictionary_freekeys(names, n, keys);
        }
    }
    if (av)
        sysmem_freeptr(av);
    t_object* top = jpatcher_get_toppatcher(&p->p_ob);
    if (t_object* hub = parameter_get_hub_for_patcher(top ? top : &p->p_ob, 1))
        object_method(hub, gensym("restorefromdictionary"), names);
    object_free(names);
}

t_errorcode jpatcher_pastefromdictionary(t_jpatcher* p, t_dictionary* d)
{
    if (!p || !d)
        return QOR_ERR_GENERIC;
    t_object* inner = nullptr;
    if (dictionary_getdictionary(d, ps_patcher, &inner) == QOR_ERR_NONE && inner)
        d = reinterpret_cast<t_dictionary*>(inner);
    // a patcher whose file lies in a collective pastes inside its own event context
    t_eventcontext* context = p->p_vol > 0 ? eventcontext_begin(10, 0, nullptr, &p->p_ob) : nullptr;
    t_symbol* pd = gensym("#PD");
    void* saved = pd->s_thing;
    pd->s_thing = reinterpret_cast<t_object*>(d);
    // ids that clash are renamed for this paste only: the cords read in the
    // same paste follow the renaming, a later paste starts afresh
    const bool own_renames = !p->p_renametable;
    if (own_renames)
        p->p_renametable = dictionary_new();
    restore_parameter_names(p, d);
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, ps_boxes, &ac, &av) == QOR_ERR_NONE && av) {
        // the objects of the boxes keep their links to patcher and box in a
        // table: room for all of them at once, so it does not double past them
        obex_links_reserve(ac);
        if (p->p_idtable)
            p->p_idtable->reserve(static_cast<size_t>(ac));   // and for their ids
        for (long i = 0; i < ac; ++i) {
            warm_entry_ahead(av, ac, i + 1);
            if (atom_gettype(av + i) != A_OBJ || !jp_obj(av + i) ||
                object_classname(jp_obj(av + i)) != QOR_CSYM(dictionary))
                continue;
            // each entry goes through "newobject": a class that cannot be made
            // leaves a placeholder that keeps the entry
            t_atom entry = av[i], rv;
            atom_setobj(&rv, nullptr);
            jpatcher_newobject(p, ps_newobject, 1, &entry, &rv);
        }
    }
    ac = 0;
    av = nullptr;
    if (dictionary_getatoms(d, ps_lines, &ac, &av) == QOR_ERR_NONE && av && ac > 0)
        jpatcher_restorelines(p, ac, av);
    if (own_renames)
        jpatcher_freerenames(p);
    pd->s_thing = static_cast<t_object*>(saved);
    if (context)
        eventcontext_end();
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_fromdictionary(t_jpatcher* p, t_dictionary* d)
{
    if (!p || !d)
        return QOR_ERR_GENERIC;
    t_dictionary* outer = d;
    t_object* inner = nullptr;
    if (dictionary_getdictionary(d, ps_patcher, &inner) == QOR_ERR_NONE && inner)
        d = reinterpret_cast<t_dictionary*>(inner);

    t_object* boxobj = nullptr;
    if (dictionary_getobject(d, gensym("###box###"), &boxobj) == QOR_ERR_NONE && boxobj)
        object_obex_store(p, gensym("###box###"), boxobj);
    long argc = 0;
    t_atom* argv = nullptr;
    if (dictionary_getatoms(d, gensym("arguments"), &argc, &argv) == QOR_ERR_NONE && argc > 0 && argv)
        object_addattr_atoms(p, "arguments", gensym("atom"), ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER, argc, argv);

    t_atom_long version = 0;
    read_int(d, "fileversion", &version);
    p->p_fileversion = version;
    t_symbol* ns = nullptr;
    read_sym(d, "classnamespace", &ns);
    if (ns)
        p->p_classnamespace = ns == ps_empty ? ps_box : ns;

    // attributes with a setter of their own go through it (clamps, unique
    // global names); the others are read into their fields
    auto read_attr = [&](const char* key) {
        if (dictionary_hasentry(d, gensym(key)) && object_attr_get(&p->p_ob, gensym(key)))
            dictionary_getattribute(d, gensym(key), gensym(key), &p->p_ob);
    };
    read_rect(d, "rect", &p->p_defrect);
    read_rect(d, "defrect", &p->p_defrect);
    read_rect(d, "openrect", &p->p_openrect);
    read_color(d, "bgcolor", &p->p_bgcolor);
    read_sym(d, "default_fontname", &p->p_default_fontname);
    read_int(d, "default_fontface", &p->p_default_fontface);
    read_float(d, "default_fontsize", &p->p_default_fontsize);
    read_attr("bglocked");
    read_attr("boxanimatetime");
    read_attr("openinpresentation");
    read_attr("globalpatchername");
    read_sym(d, "toolbarid", &p->p_toolbarid);
    read_int(d, "gridonopen", &p->p_gridonopen);
    read_int(d, "gridsnaponopen", &p->p_gridsnaponopen);
    read_attr("statusbarvisible");
    read_attr("toolbarvisible");
    read_attr("enablehscroll");
    read_attr("enablevscroll");
    read_sym(d, "defaultfocusbox", &p->p_defaultfocusbox);
    read_int(d, "imprint", &p->p_imprint);
    read_float(d, "devicewidth", &p->p_devicewidth);
    read_int(d, "showrootpatcherontab", &p->p_showrootpatcherontab);
    t_atom_long showontab = 0;
    if (dictionary_getlong(d, gensym("showontab"), &showontab) == QOR_ERR_NONE && showontab)
        object_attr_setlong(p, gensym("showontab"), 1);
    read_sym(d, "description", &p->p_description);
    read_sym(d, "digest", &p->p_digest);
    read_sym(d, "tags", &p->p_tags);
    if (version <= 0 && dictionary_hasentry(d, ps_default_fontsize)) {
        // an old point size: the size in pixels of the same text height
        const double s = p->p_default_fontsize;
        const double ratio = 1.0;   // no font metrics without the drawing layer: the ratio of 1 keeps s * 4/3
        p->p_default_fontsize = s * 1.333333333333 / ratio;
    }
    jpatcher_restoredependencies(p, d);
    long gn = 0;
    t_atom* gv = nullptr;
    if (dictionary_getatoms(d, ps_gridsize, &gn, &gv) == QOR_ERR_NONE && gn == 2 && gv && is_number(gv) &&
        is_number(gv + 1)) {
        p->p_gridsize[0] = atom_getfloat(gv);
        p->p_gridsize[1] = atom_getfloat(gv + 1);
    }
    read_sym(d, "name", &p->p_name);
    read_sym(d, "title", &p->p_title);
    const t_rect& o = p->p_openrect;
    if (o.x != 0 && o.y != 0) {
        p->p_defrect.x = o.x;
        p->p_defrect.y = o.y;
    }
    if (o.width != 0 && o.height != 0) {
        p->p_defrect.width = o.width;
        p->p_defrect.height = o.height;
    }
    t_symbol* filename = nullptr;
    read_sym(d, "filename", &filename);
    t_atom_long vol = 0;
    const bool hasvol = dictionary_hasentry(d, gensym("vol"));
    read_int(d, "vol", &vol);
    if (hasvol)
        p->p_vol = static_cast<short>(vol);
    if (filename && has_text(filename)) {
        // a patcher loaded from a file is named after it, less its suffix,
        // unless the document names it; its file is watched from now on
        t_symbol* named = p->p_name && has_text(p->p_name) ? p->p_name : nullptr;
        jpatcher_filename(p, filename->s_name, p->p_vol);
        if (named)
            p->p_name = named;
    }

    jpatcher_pastefromdictionary(p, d);
    p->p_fileversion = 1;
    // a device of the host sequencer carries its project in its dictionary
    if (!jpatcher_getparentpatcher(p) && param_host_is_live9()) {
        t_object* project = nullptr;
        if ((dictionary_getdictionary(outer, gensym("project"), &project) == QOR_ERR_NONE ||
             dictionary_getdictionary(d, gensym("project"), &project) == QOR_ERR_NONE) &&
            project)
            project_newfrompatcherdictionary(&p->p_ob, reinterpret_cast<t_dictionary*>(project));
    }
    return QOR_ERR_NONE;
}


void jpatcher_appendtodictionary_m(t_jpatcher* p, t_dictionary* d)
{
    jpatcher_appendtodictionary(p, d);
}

// "newpatchline": one cord from one {"patchline": ...} atom, the cord (or null) in the result.
t_errorcode jpatcher_newpatchline_m(t_jpatcher* p, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    if (rv)
        atom_setobj(rv, nullptr);
    if (!p || argc < 1 || !argv)
        return QOR_ERR_GENERIC;
    const t_atom_long before = p->p_lines ? linklist_getsize(p->p_lines) : 0;
    jpatcher_restorelines(p, 1, argv);
    if (rv && p->p_lines && linklist_getsize(p->p_lines) > before)
        atom_setobj(rv, linklist_getindex(p->p_lines, 0));
    return QOR_ERR_NONE;
}


QOR_END_C
