// jpatcherlib/windows/listviewer.cpp: see the header.
#include "jpatcherlib/windows/listviewer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/window_patcher.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jgraphics.h"

namespace qor::listviewer {

namespace {

// Builds and tears down list windows in which a viewer object, kept in a patcher's store under a
// key, owns a window patcher holding one Box. show finds or makes the viewer, make_window builds
// its window and links the box back to it, and new_box gives the box its data view. Rows are plain
// numbers: sync_rows makes them and row_of reads them back. Teardown goes through release, or
// through window_gone and patcher_gone when the news comes from the other side.
t_symbol* sym(const char* s)
{
    return gensym(s);
}

void box_newpatcherview(Box* v, t_object* pv)
{
    if (v->dv)
        jdataview_patchervis(v->dv, pv, &v->b.b_ob);
}

void box_freepatcherview(Box* v, t_object* pv)
{
    if (v->dv)
        jdataview_patcherinvis(v->dv, pv);
}

long box_containersizechange(Box* v, double* width, double* height, long, long, double newwidth, double newheight)
{
    return box_fillwindow(&v->b, width, height, newwidth, newheight);
}

void box_free(Box* v)
{
    // The data view goes first, since its client is this box. Clearing dv before jbox_free means a
    // view message arriving during that call finds null and is skipped.
    if (v->dv)
        object_free(v->dv);
    v->dv = nullptr;
    jbox_free(&v->b);
}

}  // namespace

// Reads the font, row height and frgba2 from the box, so new_box calls it only after
// attr_dictionary_process has filled them in.
void setup_dataview(Box* v)
{
    t_object* dv = v->dv;
    jdataview_setclient(dv, &v->b.b_ob);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setautosizerightcolumn(dv, 1);
    jdataview_setfontname(dv, v->b.b_fontname ? v->b.b_fontname : sym("Arial"));
    jdataview_setfontsize(dv, v->b.b_fontsize > 0 ? v->b.b_fontsize : 14);
    // The cast drops the fraction, so a rowheight of 22.5 gives 22; zero or less falls back to 14.
    jdataview_setheight(dv, static_cast<long>(v->rowheight > 0 ? v->rowheight : 14));
    t_jrgba select = {v->frgba2[0], v->frgba2[1], v->frgba2[2], v->frgba2[3]};
    jdataview_setselectcolor(dv, &select);
    jdataview_setdragenabled(dv, 0);
    jdataview_setcanselectmultiple(dv, 1);
}

t_jcolumn* add_column(t_object* dv, const char* name, const char* label, long width, long min, long max)
{
    t_jcolumn* col = jdataview_addcolumn(dv, sym(name), nullptr, 1);
    if (!col)
        return nullptr;
    jcolumn_setlabel(col, sym(label));
    jcolumn_setwidth(col, width);
    jcolumn_setminwidth(col, min);
    jcolumn_setmaxwidth(col, max);
    jcolumn_sethideable(col, 1);
    return col;
}

// The order matters: the box is set up, its attributes are read, the data view is made from them,
// the columns are added, and jbox_ready comes last, when the box is complete.
Box* new_box(t_class* c, long argc, t_atom* argv, void (*columns)(Box*))
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d)
        return nullptr;
    auto* v = static_cast<Box*>(object_alloc(c));
    if (!v)
        return nullptr;
    // Cleared before jbox_new because its failure path calls object_free, which runs box_free, and
    // that reads dv.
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
    // A missing data view does not fail the box: it is still returned, without a list, which is
    // why other code here tests dv.
    if (v->dv) {
        setup_dataview(v);
        if (columns)
            columns(v);
    }
    jbox_ready(&v->b);
    return v;
}

t_class* define_box(const char* name, method newfn, std::initializer_list<MessageRow> messages)
{
    t_class* c = class_new(name, newfn, as_method(box_free), sizeof(Box), nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0x42000);
    add_messages(c, {
        {"notify", as_method(jbox_notify), {A_CANT}},
        {"newpatcherview", as_method(box_newpatcherview), {A_CANT}},
        {"freepatcherview", as_method(box_freepatcherview), {A_CANT}},
        {"containersizechange", as_method(box_containersizechange), {A_CANT}},
    });
    add_messages(c, messages);
    // Each row gives an attribute name, its default as text and its place in Box. The loop
    // declares size 4 and float64 for all of them, so only a field of four doubles can be added
    // here.
    const struct {
        const char *name, *def;
        long offset;
    } colours[] = {
        {"brgba", "1. 1. 1. 1.", static_cast<long>(offsetof(Box, brgba))},
        {"frgba", "0.96 0.96 0.96 1.", static_cast<long>(offsetof(Box, frgba))},
        {"frgba2", "0.65 0.67 0.75 1.", static_cast<long>(offsetof(Box, frgba2))},
    };
    for (const auto& k : colours) {
        class_addattr(c, attr_offset_array_new(k.name, sym("float64"), 4, 0, nullptr,
                                               as_method(jgraphics_attr_setrgba), 0, k.offset));
        class_attr_addattr_parse(c, k.name, "default", sym("float64"), 0, k.def);
        class_attr_addattr_parse(c, k.name, "paint", sym("long"), 0, "1");
    }
    class_addattr(c, attr_offset_new("rowheight", sym("float64"), 0, nullptr, nullptr, offsetof(Box, rowheight)));
    // The same 14 that setup_dataview falls back to; keep the two equal.
    class_attr_addattr_parse(c, "rowheight", "default", sym("float64"), 0, "14");
    class_addattr(c, attr_offset_new("dv", sym("object"), 0, nullptr, nullptr, offsetof(Box, dv)));
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
    class_register(sym("box"), c);
    return c;
}

t_object* make_window(t_object* viewer, t_object* patcher, const char* suffix, const char* toolbarid,
                      const char* boxclass, const double rect[4], t_object** box)
{
    *box = nullptr;
    // The box result is already null here, so the caller reads a defined value on the early return
    // below too.
    t_symbol* name = jpatcher_get_name(patcher);
    // The joining space is put in here, so the title gets quoted unless it already begins with a
    // quote: patcher "main" with suffix "List" becomes "main List" in quotes. Without them the
    // text after @title would be read as two values.
    std::string title = std::string(name ? name->s_name : "") + " " + suffix;
    if (title.find(' ') != std::string::npos && title.front() != '"')
        title = "\"" + title + "\"";
    t_dictionary* d = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f "
                                         "@presentation 0 @toolbarid %s",
                                         rect[0], rect[1], rect[2], rect[3], title.c_str(), 1.0, 1.0, 1.0, 1.0,
                                         toolbarid);
    t_object* p = new_window_patcher(d);
    if (!p)
        return nullptr;
    // Attaching fails when the window is not registered yet. It is then registered under a unique
    // name and attached again, so that the viewer hears its notices.
    if (object_attach_byptr(viewer, p) != QOR_ERR_NONE) {
        object_register(sym("nobox"), symbol_unique(), p);
        object_attach_byptr(viewer, p);
    }
    t_symbol* font = preferences_getsym("system_fontname");
    char quoted[512];
    // Quoted for the same reason as the title: a font name may hold spaces.
    std::snprintf(quoted, sizeof quoted, "\"%s\"", font && font->s_name[0] ? font->s_name : "Arial");
    *box = newobject_sprintf(p,
                             "@qorclass %s @patching_rect %.6f %.6f %.6f %.6f @fontname %s \t\t"
                             "@fontsize 14. @rowheight 22.",
                             boxclass, 0.0, 0.0, rect[2], rect[3], quoted);
    // The window is returned even when the box failed, so a caller has to test both results.
    if (!*box) {
        object_error(viewer, "could not make %s", boxclass);
    } else {
        // The cast holds only for a boxclass made by define_box, whose instances are laid out as
        // Box.
        reinterpret_cast<Box*>(*box)->owner = viewer;
        object_attach_byptr_register(viewer, *box, sym("nobox"));
    }
    return p;
}

t_object* show(t_object* patcher, const char* key, const char* classname, t_object* (*window_of)(t_object*))
{
    t_object* x = nullptr;
    // An entry can be found and still be null, so both the result and the pointer are tested
    // before the viewer is reused.
    if (object_obex_lookup(patcher, sym(key), &x) != QOR_ERR_NONE || !x) {
        t_atom a;
        atom_setobj(&a, patcher);
        x = static_cast<t_object*>(object_new_typed(sym("nobox"), sym(classname), 1, &a));
        if (!x)
            return nullptr;
        // the patcher's store frees nothing: the viewer goes with its window
        object_obex_storeflags(patcher, sym(key), x, OBJ_FLAG_REF);
    }
    if (t_object* window = window_of(x)) {
        object_method(window, sym("vis"));
        if (!jpatcher_get_firstview(window)) {
            // no window class (no display): a view of its own, headless
            t_atom a;
            atom_setobj(&a, window);
            object_new_typed(sym("nobox"), sym("patcherview"), 1, &a);
        }
        // Asked again because the view may have come from "vis" or from the fallback above. The
        // owner is set on each show, so a new view of an old viewer gets it too.
        if (t_object* view = jpatcher_get_firstview(window))
            object_attr_setobj(view, sym("owner"), x);
    }
    return x;
}

// rowcount must be the number of rows the view holds now. From 2 to 4, rows 3 and 4 are added;
// from 5 to 3, rows 5 and 4 are deleted, last first, so the ids stay 1..count without gaps.
void sync_rows(t_object* dv, long rowcount, long count)
{
    if (!dv)
        return;
    // The number itself is the id, cast to a pointer and never followed. Counting from 1 keeps
    // null from being a row id.
    auto rowid = [](long r) { return reinterpret_cast<void*>(static_cast<t_ptr_int>(r)); };
    for (long r = rowcount + 1; r <= count; ++r)
        jdataview_addrow(dv, rowid(r));
    for (long r = rowcount; r > count; --r)
        jdataview_deleterow(dv, rowid(r));
    for (long r = 1; r <= count; ++r)
        jdataview_redrawrow(dv, rowid(r));
    jdataview_resort(dv);
}

t_object* stored_prefs(t_object* patcher, const char* key, const char* classname)
{
    t_object* o = nullptr;
    // The class is checked as well as the key, so an object of another kind under the same key is
    // not taken for the record. Symbols are unique, so comparing pointers compares names.
    if (patcher && object_obex_lookup(patcher, sym(key), &o) == QOR_ERR_NONE && o &&
        object_classname(o) == sym(classname))
        return o;
    return nullptr;
}

t_object* prefs_for_window(t_object* patcher, const char* key, const char* classname, t_class* c, t_object* window,
                           double rect[4])
{
    t_object* prefs = stored_prefs(patcher, key, classname);
    if (!prefs) {
        prefs = static_cast<t_object*>(object_alloc(c));
        if (!prefs)
            return nullptr;
        // Stored without OBJ_FLAG_REF, unlike the viewer in show, so the record belongs to the
        // patcher.
        object_obex_store(patcher, sym(key), prefs);
    }
    if (t_object* view = window ? jpatcher_get_firstview(window) : nullptr)
        object_attr_getdouble_array(view, sym("rect"), 4, rect);
    return prefs;
}

long updatecommand(t_object* viewer, t_symbol* command, long* flag)
{
    if (flag)
        *flag = 1;
    return object_commandenabled(viewer, command);
}

// The key goes first, so show can no longer find this viewer. The viewer is detached from the
// window before the window is freed, so it is no longer a client when the notice of that freeing
// goes out.
void release(t_object* viewer, t_object* patcher, t_object* box, t_object* window, const char* key)
{
    if (patcher) {
        object_obex_chuck(patcher, sym(key));
        object_detach_byptr(viewer, patcher);
    }
    if (box)
        object_detach_byptr(viewer, box);
    if (window) {
        object_detach_byptr(viewer, window);
        object_free(window);
    }
}

namespace {

// Queued to run after the current call has returned, so the viewer stays valid while a notice is
// still being delivered. Each call queues one free, so a viewer may come through here only once.
void free_later(t_object* viewer)
{
    defer_low(viewer, fn_cast<method>(object_free), nullptr, 0, nullptr);
}

}  // namespace

void window_gone(t_object* viewer, t_object* window, t_object* patcher, const char* key)
{
    object_detach_byptr(viewer, window);
    // With the key gone, the next show makes a new viewer instead of finding this one in the time
    // before its deferred free.
    if (patcher)
        object_obex_chuck(patcher, sym(key));
    free_later(viewer);
}

// Leaves the key alone, unlike window_gone, because the store holding it goes with the patcher.
void patcher_gone(t_object* viewer, t_object* patcher)
{
    object_detach_byptr(viewer, patcher);
    free_later(viewer);
}

t_errorcode acted(t_atom* rv)
{
    if (rv)
        atom_setlong(rv, 1);
    return QOR_ERR_NONE;
}

// Undoes the cast made in sync_rows: the id for row 3 gives 3.
long row_of(void* rowid)
{
    return static_cast<long>(reinterpret_cast<t_ptr_int>(rowid));
}

void reveal(t_ptr_int path, t_symbol* name)
{
    // The workspace object lives only for this one message; when it cannot be made, nothing
    // happens.
    if (auto* ws = static_cast<t_object*>(object_new_typed(sym("nobox"), sym("workspace"), 0, nullptr))) {
        object_method(ws, sym("revealinfinder"), reinterpret_cast<void*>(path), name);
        object_free(ws);
    }
}

}  // namespace qor::listviewer
