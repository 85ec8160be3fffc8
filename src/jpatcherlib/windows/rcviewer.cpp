// jpatcherlib/windows/rcviewer.cpp: see the header. Row n (from 1; the row
// id is the number) is the n-th entry of the collective that is a conflict,
// found anew on every question, so a row never holds an entry. The choice of
// a row only marks the entry (its merge action); the merge itself is done by
// whoever asked for it. The viewer frees itself (later, outside the notice)
// when its window or its patcher goes.
#include "jpatcherlib/windows/rcviewer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/loader_patcher.h"
#include "core/files/xpcoll.h"
#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/window_patcher.h"
#include "qor/qor.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_systime.h"

using qor::as_method;

namespace {

constexpr t_fourcc kBundle = 0x694c6158;   // 'iLaX'

struct t_resolveconflicts {
    t_object ob;
    void* obex;
    t_object* window;     // the window's patcher (owned)
    t_object* viewer;     // the "rcviewer" box in it
    t_jpatcher* patcher;  // attached; null once it is gone
    t_xpcoll* collective; // the patcher's when the viewer was made
    long rowcount;
};

struct t_rcpreferences {
    t_object ob;
    double rect[4];
};

struct t_rcviewer {
    t_jbox b;
    t_object* dv;
    double brgba[4], frgba[4], frgba2[4];
    double rowheight;
    t_resolveconflicts* owner;
};

t_class* s_rc_class = nullptr;
t_class* s_prefs_class = nullptr;
t_class* s_box_class = nullptr;

t_symbol* sym(const char* s)
{
    return gensym(s);
}

t_object* dataview_of(t_resolveconflicts* x)
{
    return x && x->viewer ? reinterpret_cast<t_rcviewer*>(x->viewer)->dv : nullptr;
}

long row_of(void* rowid)
{
    return static_cast<long>(reinterpret_cast<t_ptr_int>(rowid));
}

void* rowid_of(long row)
{
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(row));
}

// The n-th conflict (from 0) of the collective, or null.
t_xpcentry* resolveconflicts_getnthconflict(t_resolveconflicts* x, long n)
{
    if (!x || !x->collective || n < 0)
        return nullptr;
    for (t_atom_long i = 0, count = xpcoll_entrycount(x->collective); i < count; ++i) {
        t_xpcentry* e = xpcoll_entryat(x->collective, i);
        if (e && xpcentry_isconflict(e) && n-- == 0)
            return e;
    }
    return nullptr;
}

t_xpcentry* entry_at(t_resolveconflicts* x, void* rowid)
{
    return resolveconflicts_getnthconflict(x, row_of(rowid) - 1);
}

long conflict_count(t_resolveconflicts* x)
{
    if (!x || !x->collective)
        return 0;
    xpcoll_updatenumconflicts(x->collective);
    return static_cast<long>(xpcoll_numconflicts(x->collective));
}

std::string info_of(t_xpcentry* e, bool disk)
{
    char text[256];
    resolveconflicts_infostr(e->e_type, static_cast<t_uint64>(disk ? e->e_diskmoddate : e->e_moddate),
                             disk ? e->e_disksize : e->e_size, text, sizeof text);
    return text;
}

// --- cells ------------------------------------------------------------------------------

void rcviewer_getcelltext(t_rcviewer* v, t_symbol* col, void* rowid, char* text, long size)
{
    t_xpcentry* e = entry_at(v->owner, rowid);
    if (!e || !text || size <= 0)
        return;
    std::string s;
    if (col == sym("name"))
        s = e->e_name ? e->e_name->s_name : "";
    else if (col == sym("device"))
        s = info_of(e, false);
    else if (col == sym("disk"))
        s = info_of(e, true);
    else if (col == sym("action"))
        s = e->e_mergeaction == XPCMERGE_USECOLLECTIVE ? "\u2190 Use Device Version"
            : e->e_mergeaction == XPCMERGE_USEDISK     ? "Use Disk Version \u2192"
                                                       : "Choose...";
    else
        return;
    std::snprintf(text, static_cast<size_t>(size), "%s", s.c_str());
}

void rcviewer_action_rowcomponent(t_rcviewer*, t_symbol*, void*, long* type, long* options)
{
    if (type)
        *type = 5;   // a menu
    if (options)
        *options = 5;
}

void rcviewer_getcellvalue(t_rcviewer* v, t_symbol* col, void* rowid, long* argc, t_atom* argv)
{
    t_xpcentry* e = entry_at(v->owner, rowid);
    if (!argc)
        return;
    if (!e || !argv || col != sym("action")) {
        *argc = 0;
        return;
    }
    atom_setlong(argv, e->e_mergeaction == XPCMERGE_USECOLLECTIVE ? 1 : e->e_mergeaction == XPCMERGE_USEDISK ? 2 : 0);
    *argc = 1;
}

void rcviewer_getcellmenu(t_rcviewer* v, t_symbol* col, void* rowid, long* argc, t_atom* argv, char** enabled,
                          long* current)
{
    if (enabled)
        *enabled = nullptr;   // every item enabled
    if (current)
        *current = -1;
    if (!argc)
        return;
    const long capacity = *argc;
    *argc = 0;
    t_xpcentry* e = entry_at(v->owner, rowid);
    if (!e || !argv || col != sym("action") || capacity < 3)
        return;
    const auto mine = static_cast<t_uint64>(e->e_moddate), disk = static_cast<t_uint64>(e->e_diskmoddate);
    char device[128], ondisk[128];
    std::snprintf(device, sizeof device, "\u2190 Use (%s) Device Version", mine > disk ? "Newer" : "Older");
    std::snprintf(ondisk, sizeof ondisk, "Use (%s) Disk Version \u2192", disk > mine ? "Newer" : "Older");
    atom_setsym(argv, sym("No Action"));
    atom_setsym(argv + 1, gensym(device));
    atom_setsym(argv + 2, gensym(ondisk));
    *argc = 3;
    if (current) {
        t_atom value;
        long n = 1;
        rcviewer_getcellvalue(v, col, rowid, &n, &value);
        *current = n == 1 ? static_cast<long>(atom_getlong(&value)) : 0;
    }
}

void rcviewer_action_setvalue(t_rcviewer* v, t_symbol*, void* rowid, long ac, t_atom* av)
{
    t_xpcentry* e = entry_at(v->owner, rowid);
    if (!e || ac < 1 || !av)
        return;
    const long index = static_cast<long>(atom_getlong(av));
    xpcentry_setmergeaction(e, index == 1 ? XPCMERGE_USECOLLECTIVE : index == 2 ? XPCMERGE_USEDISK : XPCMERGE_NONE);
    if (v->dv)
        jdataview_redrawrow(v->dv, rowid);
}

bool unchosen(t_xpcentry* e)
{
    return e && e->e_mergeaction != XPCMERGE_USECOLLECTIVE && e->e_mergeaction != XPCMERGE_USEDISK;
}

void rcviewer_getcelltextcolor(t_rcviewer* v, t_symbol*, void* rowid, t_jrgba* color)
{
    if (color && unchosen(entry_at(v->owner, rowid)))
        *color = {1, 0, 0, 1};
}

void rcviewer_getcelltextstyle(t_rcviewer* v, t_symbol*, void* rowid, long* style, long*)
{
    if (style && unchosen(entry_at(v->owner, rowid)))
        *style = 1;
}

// A double click on a version opens that version of the patcher: the
// collective's from its volume, the disk's from its folder (then a recent
// file); the name does nothing.
void rcviewer_doubleclick(t_rcviewer* v, t_symbol* col, void* rowid)
{
    t_xpcentry* e = entry_at(v->owner, rowid);
    if (!e || !e->e_name || !v->owner->collective)
        return;
    const bool disk = col == sym("disk");
    if (!disk && col != sym("device"))
        return;
    const short path = disk ? static_cast<short>(e->e_diskpath) : v->owner->collective->x_vol;
    if (auto* p = static_cast<t_object*>(fileload_unique(e->e_name->s_name, path, e->e_type, 1))) {
        object_method(p, sym("vis"));
        if (disk)
            recent_add(e->e_name->s_name, path, e->e_type, 0);
    }
}

// --- the box -------------------------------------------------------------------------------

void rcviewer_newpatcherview(t_rcviewer* v, t_object* pv)
{
    if (v->dv)
        jdataview_patchervis(v->dv, pv, &v->b.b_ob);
}

void rcviewer_freepatcherview(t_rcviewer* v, t_object* pv)
{
    if (v->dv)
        jdataview_patcherinvis(v->dv, pv);
}

long rcviewer_containersizechange(t_rcviewer* v, double* width, double* height, long, long, double newwidth,
                                  double newheight)
{
    return qor::box_fillwindow(&v->b, width, height, newwidth, newheight);
}

void rcviewer_makedataview(t_rcviewer* v)
{
    t_object* dv = v->dv;
    jdataview_setclient(dv, &v->b.b_ob);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setautosizerightcolumn(dv, 1);
    jdataview_setfontname(dv, v->b.b_fontname ? v->b.b_fontname : sym("Arial"));
    jdataview_setfontsize(dv, v->b.b_fontsize > 0 ? v->b.b_fontsize : 14);
    jdataview_setheight(dv, static_cast<long>(v->rowheight > 0 ? v->rowheight : 14));
    t_jrgba select = {v->frgba2[0], v->frgba2[1], v->frgba2[2], v->frgba2[3]};
    jdataview_setselectcolor(dv, &select);
    jdataview_setdragenabled(dv, 0);
    jdataview_setcanselectmultiple(dv, 1);
    struct Column {
        const char *name, *label;
        long width, min, max;
        bool action;
    };
    static const Column columns[] = {
        {"name", "Name", 200, 35, 450, false},
        {"device", "Device Version", 160, 35, 250, false},
        {"action", "Action", 140, 35, 250, true},
        {"disk", "Disk Version", 160, 35, 250, false},
    };
    for (const Column& k : columns) {
        t_jcolumn* col = jdataview_addcolumn(dv, sym(k.name), nullptr, 1);
        if (!col)
            continue;
        jcolumn_setlabel(col, sym(k.label));
        jcolumn_setwidth(col, k.width);
        jcolumn_setminwidth(col, k.min);
        jcolumn_setmaxwidth(col, k.max);
        jcolumn_sethideable(col, 1);
        if (k.action) {
            jcolumn_setrowcomponentmsg(col, sym("action_rowcomponent"));
            jcolumn_setvaluemsg(col, sym("action_setvalue"), nullptr, nullptr);
            jcolumn_setcelltextcolormsg(col, sym("getcelltextcolor"));
            jcolumn_setcelltextstylemsg(col, sym("getcelltextstyle"));
        }
    }
}

void* rcviewer_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d)
        return nullptr;
    auto* v = static_cast<t_rcviewer*>(object_alloc(s_box_class));
    if (!v)
        return nullptr;
    v->dv = nullptr;
    v->owner = nullptr;
    t_atom da;
    atom_setobj(&da, d);
    if (jbox_new(&v->b, 71, 1, &da) != QOR_ERR_NONE) {
        object_free(v);
        return nullptr;
    }
    v->b.b_object = &v->b.b_ob;
    attr_dictionary_process(v, d);
    v->dv = static_cast<t_object*>(jdataview_new());
    if (v->dv)
        rcviewer_makedataview(v);
    jbox_ready(&v->b);
    return v;
}

void rcviewer_free(t_rcviewer* v)
{
    if (v->dv)
        object_free(v->dv);
    v->dv = nullptr;
    jbox_free(&v->b);
}

void define_rcviewer()
{
    t_class* c = class_new("rcviewer", as_method(rcviewer_new), as_method(rcviewer_free), sizeof(t_rcviewer), nullptr,
                           A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0x42000);
    qor::add_messages(c, {
        {"notify", as_method(jbox_notify), {A_CANT}},
        {"newpatcherview", as_method(rcviewer_newpatcherview), {A_CANT}},
        {"freepatcherview", as_method(rcviewer_freepatcherview), {A_CANT}},
        {"containersizechange", as_method(rcviewer_containersizechange), {A_CANT}},
        {"getcelltext", as_method(rcviewer_getcelltext), {A_CANT}},
        {"getcellmenu", as_method(rcviewer_getcellmenu), {A_CANT}},
        {"getcellvalue", as_method(rcviewer_getcellvalue), {A_CANT}},
        {"getcelltextcolor", as_method(rcviewer_getcelltextcolor), {A_CANT}},
        {"getcelltextstyle", as_method(rcviewer_getcelltextstyle), {A_CANT}},
        {"action_setvalue", as_method(rcviewer_action_setvalue), {A_CANT}},
        {"action_rowcomponent", as_method(rcviewer_action_rowcomponent), {A_CANT}},
        {"doubleclick", as_method(rcviewer_doubleclick), {A_CANT}},
    });
    const struct {
        const char *name, *def;
        long offset;
    } colours[] = {
        {"brgba", "1. 1. 1. 1.", static_cast<long>(offsetof(t_rcviewer, brgba))},
        {"frgba", "0.96 0.96 0.96 1.", static_cast<long>(offsetof(t_rcviewer, frgba))},
        {"frgba2", "0.65 0.67 0.75 1.", static_cast<long>(offsetof(t_rcviewer, frgba2))},
    };
    for (const auto& k : colours) {
        class_addattr(c, attr_offset_array_new(k.name, sym("float64"), 4, 0, nullptr,
                                               as_method(jgraphics_attr_setrgba), 0, k.offset));
        class_attr_addattr_parse(c, k.name, "default", sym("float64"), 0, k.def);
        class_attr_addattr_parse(c, k.name, "paint", sym("long"), 0, "1");
    }
    class_addattr(c, attr_offset_new("rowheight", sym("float64"), 0, nullptr, nullptr, offsetof(t_rcviewer, rowheight)));
    class_attr_addattr_parse(c, "rowheight", "default", sym("float64"), 0, "14");
    class_addattr(c, attr_offset_new("dv", sym("object"), 0, nullptr, nullptr, offsetof(t_rcviewer, dv)));
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
    class_register(sym("box"), c);
    s_box_class = c;
}

// --- commands ---------------------------------------------------------------------------

t_errorcode acted(t_atom* rv)
{
    if (rv)
        atom_setlong(rv, 1);
    return QOR_ERR_NONE;
}

t_xpcentry* selected_entry(t_resolveconflicts* x)
{
    t_object* dv = dataview_of(x);
    if (!dv || jdataview_selectedrowcount(dv) <= 0)
        return nullptr;
    void** rows = jdataview_getselectedrows(dv);
    t_xpcentry* e = rows && rows[0] ? entry_at(x, rows[0]) : nullptr;
    if (rows)
        sysmem_freeptr(rows);
    return e;
}

t_errorcode cmd_reveal(t_resolveconflicts* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_xpcentry* e = selected_entry(x);
    if (!e || !e->e_name)
        return acted(rv);
    if (auto* ws = static_cast<t_object*>(object_new_typed(sym("nobox"), sym("workspace"), 0, nullptr))) {
        object_method(ws, sym("revealinfinder"), reinterpret_cast<void*>(static_cast<t_ptr_int>(e->e_diskpath)),
                      e->e_name);
        object_free(ws);
    }
    return acted(rv);
}

t_errorcode cmd_list(t_resolveconflicts* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    long n = 0;
    while (t_xpcentry* e = resolveconflicts_getnthconflict(x, n)) {
        ++n;
        post("conflict %ld: %s: device (%s), disk (%s)", n, e->e_name ? e->e_name->s_name : "",
             info_of(e, false).c_str(), info_of(e, true).c_str());
    }
    return acted(rv);
}

t_errorcode cmd_refresh(t_resolveconflicts* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    resolveconflicts_update(&x->ob);
    return acted(rv);
}

long en_always(t_resolveconflicts*, t_symbol*)
{
    return 1;
}

long en_rowselected(t_resolveconflicts* x, t_symbol*)
{
    return selected_entry(x) != nullptr;
}

long resolveconflicts_updatecommand(t_resolveconflicts* x, t_symbol* command, long* flag)
{
    if (flag)
        *flag = 1;
    return object_commandenabled(x, command);
}

// --- the viewer -----------------------------------------------------------------------------

t_rcpreferences* prefs_of(t_jpatcher* p)
{
    t_object* o = nullptr;
    if (p && object_obex_lookup(p, sym("resolveconflicts_editor_prefs"), &o) == QOR_ERR_NONE && o &&
        object_classname(o) == sym("rcpreferences"))
        return reinterpret_cast<t_rcpreferences*>(o);
    return nullptr;
}

void store_prefs(t_resolveconflicts* x)
{
    if (!x->patcher)
        return;
    t_rcpreferences* prefs = prefs_of(x->patcher);
    if (!prefs) {
        prefs = static_cast<t_rcpreferences*>(object_alloc(s_prefs_class));
        if (!prefs)
            return;
        object_obex_store(x->patcher, sym("resolveconflicts_editor_prefs"), &prefs->ob);
    }
    double r[4] = {200, 100, 660, 380};
    if (t_object* view = x->window ? jpatcher_get_firstview(x->window) : nullptr)
        object_attr_getdouble_array(view, sym("rect"), 4, r);
    std::memcpy(prefs->rect, r, sizeof r);
}

t_object* resolveconflicts_makepatcher(t_resolveconflicts* x, const double rect[4])
{
    t_symbol* name = jpatcher_get_name(&x->patcher->p_ob);
    std::string title = std::string(name ? name->s_name : "") + " Conflicts";
    if (title.find(' ') != std::string::npos && title.front() != '"')
        title = "\"" + title + "\"";
    t_dictionary* d = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f "
                                         "@presentation 0 @toolbarid resolveconflictswindow",
                                         rect[0], rect[1], rect[2], rect[3], title.c_str(), 1.0, 1.0, 1.0, 1.0);
    t_object* p = qor::new_window_patcher(d);
    if (!p)
        return nullptr;
    if (object_attach_byptr(x, p) != QOR_ERR_NONE) {
        object_register(sym("nobox"), symbol_unique(), p);
        object_attach_byptr(x, p);
    }
    t_symbol* font = preferences_getsym("system_fontname");
    char quoted[512];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", font && font->s_name[0] ? font->s_name : "Arial");
    x->viewer = newobject_sprintf(p,
                                  "@qorclass rcviewer @patching_rect %.6f %.6f %.6f %.6f @fontname %s \t\t"
                                  "@fontsize 14. @rowheight 22.",
                                  0.0, 0.0, rect[2], rect[3], quoted);
    if (!x->viewer) {
        object_error(&x->ob, "could not make rcviewer");
    } else {
        reinterpret_cast<t_rcviewer*>(x->viewer)->owner = x;
        object_attach_byptr_register(x, x->viewer, sym("nobox"));
    }
    return p;
}

void* resolveconflicts_new(t_symbol*, long argc, t_atom* argv)
{
    auto* p = argc > 0 && argv ? static_cast<t_jpatcher*>(atom_getobj(argv)) : nullptr;
    if (!p)
        return nullptr;
    auto* x = static_cast<t_resolveconflicts*>(object_alloc(s_rc_class));
    if (!x)
        return nullptr;
    x->window = nullptr;
    x->viewer = nullptr;
    x->patcher = p;
    x->collective = reinterpret_cast<t_xpcoll*>(p->p_collective);
    if (x->collective)
        xpcoll_reference(x->collective);   // the entries stay while the rows name them
    x->rowcount = 0;
    double rect[4] = {200, 100, 660, 380};
    if (t_rcpreferences* prefs = prefs_of(p))
        std::memcpy(rect, prefs->rect, sizeof rect);
    x->window = resolveconflicts_makepatcher(x, rect);
    object_attach_byptr(x, p);
    return x;
}

void resolveconflicts_free(t_resolveconflicts* x)
{
    if (x->patcher) {
        object_obex_chuck(x->patcher, sym("resolveconflicts_editor"));
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
    }
    if (x->viewer)
        object_detach_byptr(x, x->viewer);
    x->viewer = nullptr;
    if (t_object* w = x->window) {
        x->window = nullptr;
        object_detach_byptr(x, w);
        object_free(w);
    }
    if (x->collective)
        xpcoll_dereference(x->collective);
    x->collective = nullptr;
}

void free_later(t_resolveconflicts* x)
{
    defer_low(x, qor::fn_cast<method>(object_free), nullptr, 0, nullptr);
}

t_errorcode resolveconflicts_notify(t_resolveconflicts* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg != sym("free") || !sender)
        return QOR_ERR_NONE;
    if (sender == x->window) {
        store_prefs(x);
        object_detach_byptr(x, x->window);
        x->window = nullptr;
        x->viewer = nullptr;
        if (x->patcher)
            object_obex_chuck(x->patcher, sym("resolveconflicts_editor"));
        free_later(x);
    } else if (x->patcher && sender == &x->patcher->p_ob) {
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
        free_later(x);
    } else if (sender == x->viewer) {
        x->viewer = nullptr;
    }
    return QOR_ERR_NONE;
}

void define_resolveconflicts()
{
    t_class* c = class_new("resolveconflicts", as_method(resolveconflicts_new), as_method(resolveconflicts_free),
                           sizeof(t_resolveconflicts), nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(t_resolveconflicts, obex));
    qor::add_messages(c, {
        {"notify", as_method(resolveconflicts_notify), {A_CANT}},
        {"updatecommand", as_method(resolveconflicts_updatecommand), {A_CANT}},
    });
    class_addcommand(c, as_method(cmd_reveal), as_method(en_rowselected), nullptr, "revealinfinder");
    class_addcommand(c, as_method(cmd_list), as_method(en_always), nullptr, "listconflicts");
    class_addcommand(c, as_method(cmd_refresh), as_method(en_always), nullptr, "refreshconflicts");
    class_register(sym("nobox"), c);
    s_rc_class = c;
}

// The patcher's "resolveconflicts".
void patcher_resolveconflicts(t_object* p)
{
    resolveconflicts_show(p);
}

}  // namespace

QOR_BEGIN_C

void resolveconflicts_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_rc_class)
        return;
    define_rcviewer();
    s_prefs_class = class_new("rcpreferences", nullptr, nullptr, sizeof(t_rcpreferences), nullptr, 0);
    class_register(sym("nobox"), s_prefs_class);
    define_resolveconflicts();
}

void resolveconflicts_infostr(t_fourcc type, t_uint64 date, t_uint64 size, char* out, long outsize)
{
    if (!out || outsize <= 0)
        return;
    t_datetime d {};
    systime_secondstodate(date, &d);
    char when[128] = {0};
    sysdateformat_formatdatetime(&d, 16, 0, when, sizeof when);
    if (type == kBundle) {
        std::snprintf(out, static_cast<size_t>(outsize), "%s", when);
        return;
    }
    const auto n = static_cast<long long>(size);
    if (size > 1048575)
        std::snprintf(out, static_cast<size_t>(outsize), "%s - %lld MB", when, n / 1048576);
    else if (size >= 1024)
        std::snprintf(out, static_cast<size_t>(outsize), "%s - %lld KB", when, n / 1024);
    else
        std::snprintf(out, static_cast<size_t>(outsize), "%s - %lld bytes", when, n);
}

t_object* resolveconflicts_show(t_object* patcher)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!patcher)
        return nullptr;
    resolveconflicts_initclass();
    t_object* x = nullptr;
    if (object_obex_lookup(patcher, sym("resolveconflicts_editor"), &x) != QOR_ERR_NONE || !x) {
        t_atom a;
        atom_setobj(&a, patcher);
        x = static_cast<t_object*>(object_new_typed(sym("nobox"), sym("resolveconflicts"), 1, &a));
        if (!x)
            return nullptr;
        object_obex_storeflags(patcher, sym("resolveconflicts_editor"), x, OBJ_FLAG_REF);
    }
    auto* r = reinterpret_cast<t_resolveconflicts*>(x);
    if (r->window) {
        object_method(r->window, sym("vis"));
        if (!jpatcher_get_firstview(r->window)) {
            // no window class (no display): a view of its own, headless
            t_atom a;
            atom_setobj(&a, r->window);
            object_new_typed(sym("nobox"), sym("patcherview"), 1, &a);
        }
        if (t_object* view = jpatcher_get_firstview(r->window))
            object_attr_setobj(view, sym("owner"), x);
    }
    resolveconflicts_update(x);
    return x;
}

void resolveconflicts_update(t_object* o)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* x = reinterpret_cast<t_resolveconflicts*>(o);
    if (!x)
        return;
    const long count = conflict_count(x);
    if (t_object* dv = dataview_of(x)) {
        for (long r = x->rowcount + 1; r <= count; ++r)
            jdataview_addrow(dv, rowid_of(r));
        for (long r = x->rowcount; r > count; --r)
            jdataview_deleterow(dv, rowid_of(r));
        for (long r = 1; r <= count; ++r)
            jdataview_redrawrow(dv, rowid_of(r));
        jdataview_resort(dv);
    }
    x->rowcount = count;
}

t_object* resolveconflicts_getwindow(t_object* x)
{
    return x ? reinterpret_cast<t_resolveconflicts*>(x)->window : nullptr;
}

t_object* resolveconflicts_getdataview(t_object* x)
{
    return dataview_of(reinterpret_cast<t_resolveconflicts*>(x));
}

void resolveconflicts_addpatchermessage(void)
{
    t_class* c = class_findbyname(sym("nobox"), sym("jpatcher"));
    if (c && !class_mess(c, sym("resolveconflicts")))
        class_addmethod(c, as_method(patcher_resolveconflicts), "resolveconflicts", 0);
}

QOR_END_C
