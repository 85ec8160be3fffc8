// The console's rows ("postrow") and their viewer ("qorviewer"): the viewer
// owns the list of rows, hands new rows to its data view in batches of up to
// 128 (the view scrolls once per batch), and answers the data view's cell
// queries: texts, the order number, row colours by kind, tooltips and clues.
// Main thread only. Text that continues a row always continues the row made
// last (the drain's pending row); "clr" may free that row before the text
// arrives: the viewer then makes the text a row of its own.
#include "jpatcherlib/console/qorviewer_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/blockcache.h"
#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "qor/qor.h"

namespace {

using qor::as_method;

t_class* s_row_class = nullptr;
t_class* s_viewer_class = nullptr;
long s_rows_made = 0;   // every row ever made

char* copy_text(const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    char* c = static_cast<char*>(std::malloc(n + 1));
    if (!c)
        return nullptr;
    if (n)
        std::memcpy(c, text, n);
    c[n] = 0;
    return c;
}

// A row holding the text (owned by it from now on; freed when no row is made).
t_postrow* postrow_new(t_object* x, t_symbol* name, char* text, long kind)
{
    // from the thread's block cache: a drain makes thousands of rows at once
    auto* r = reinterpret_cast<t_postrow*>(qor::blockcache::object_take(s_row_class));
    if (!r) {
        std::free(text);
        return nullptr;
    }
    r->object = x;
    static t_symbol* const s_empty = gensym("");
    r->name = name ? name : s_empty;
    r->text = text;
    r->kind = kind;
    r->order = s_rows_made++;
    return r;
}

void free_rows(std::vector<t_postrow*>& rows)
{
    // taken out first: a row's free function looks at the viewer
    std::vector<t_postrow*> gone;
    gone.swap(rows);
    for (t_postrow* r : gone)
        qor::blockcache::object_give(r);
}

void postrow_free(t_postrow* r)
{
    if (t_qorviewer* v = qorviewer_get(nullptr); v && v->newest == r)
        v->newest = nullptr;
    std::free(r->text);
    r->text = nullptr;
}

// --- the data view's questions ------------------------------------------------

t_postrow* row_of(void* rowid)
{
    return static_cast<t_postrow*>(rowid);
}

void viewer_getcelltext(t_qorviewer*, t_symbol* col, void* rowid, char* text, long size)
{
    t_postrow* r = row_of(rowid);
    if (!r || !text || size <= 0)
        return;
    const char* s = nullptr;
    if (col == gensym("object"))
        s = r->name ? r->name->s_name : "";
    else if (col == gensym("message"))
        s = r->text ? r->text : "";
    if (!s)
        return;   // "order": the data view shows its value
    std::strncpy(text, s, static_cast<size_t>(size - 1));
    text[size - 1] = 0;
}

void viewer_getcellvalue(t_qorviewer*, t_symbol* col, void* rowid, long* argc, t_atom* argv)
{
    t_postrow* r = row_of(rowid);
    if (!r || !argc || !argv)
        return;
    if (col == gensym("order")) {
        atom_setlong(argv, r->order);
        *argc = 1;
    } else {
        *argc = 0;
    }
}

void viewer_getcelltooltip(t_qorviewer* v, t_symbol* col, void* rowid, t_rect* cell, char* text, long size)
{
    t_postrow* r = row_of(rowid);
    if (!text || size <= 0)
        return;
    text[0] = 0;
    if (!r || col != gensym("message") || !r->text || !cell)
        return;
    if (qorviewer_measure(v, r->text) > cell->width - 4) {
        std::strncpy(text, r->text, static_cast<size_t>(size - 1));
        text[size - 1] = 0;
    }
}

void viewer_getcellmenu(t_qorviewer*, t_symbol*, void*, long* argc, t_atom**, char**, long*)
{
    if (argc)
        *argc = 0;   // no cell menus
}

void* viewer_getrowobject(t_qorviewer*, void* rowid)
{
    return rowid;
}

void viewer_getrowcolor(t_qorviewer* v, void* rowid, long odd, t_jrgba* c)
{
    t_postrow* r = row_of(rowid);
    if (!r || !c)
        return;
    qorviewer_rowcolor(v, r->kind, odd, c);
}

void viewer_selected(t_qorviewer*, t_symbol*, void*) {}

void viewer_doubleclick(t_qorviewer*, t_symbol*, void* rowid)
{
    qorviewer_showrow(row_of(rowid));
}

// Clues, in the data view's terms: a headline and a text the data view reads
// at once (never freed by it), and a flag set when they are the category and
// key of a clue to look up rather than the clue's own title and text.
void viewer_columnclue(t_qorviewer*, t_jcolumn* col, long, char** headline, char** text, char* lookup)
{
    t_symbol* name = col ? jcolumn_getname(col) : nullptr;
    if (headline)
        *headline = const_cast<char*>("qorwindow");
    if (text)
        *text = name ? const_cast<char*>(name->s_name) : nullptr;
    if (lookup)
        *lookup = 1;
}

void viewer_cellclue(t_qorviewer*, t_symbol* col, void* rowid, char** headline, char** text, char* lookup,
                     char* usertext)
{
    if (usertext)
        *usertext = 0;
    if (lookup)
        *lookup = 0;
    if (!headline || !text)
        return;
    *headline = nullptr;
    *text = nullptr;
    if (col == gensym("order")) {
        *headline = const_cast<char*>("qorwindow");
        *text = const_cast<char*>("ordercell");
        if (lookup)
            *lookup = 1;
        return;
    }
    t_postrow* r = row_of(rowid);
    if (!r)
        return;
    if (col == gensym("object")) {
        *headline = const_cast<char*>("Name of Object Posting Message");
        *text = const_cast<char*>(qor::is_object(r->object) && r->name ? static_cast<const char*>(r->name->s_name) : "");
    } else if (col == gensym("message")) {
        *headline = const_cast<char*>("Message");
        *text = r->text ? r->text : const_cast<char*>("");
    }
}

void* viewer_new(t_symbol*, long, t_atom*)
{
    auto* v = static_cast<t_qorviewer*>(object_alloc(s_viewer_class));
    if (!v)
        return nullptr;
    v->brgba = {1, 1, 1, 1};
    v->frgba = {0.96, 0.96, 0.96, 1};
    v->frgba2 = {0.65, 0.67, 0.75, 1};
    v->frgba3 = {1, 0.75, 0.74, 1};
    v->frgba4 = {1, 0.87, 0.70, 1};
    v->frgba5 = {0.76, 0.87, 1, 1};
    v->rowheight = 14;
    v->stripe = 0.07;
    qor::members_new(v->rows, v->batch);
    v->batch->reserve(kQorviewerBatch);
    v->newest = nullptr;
    v->dv = static_cast<t_object*>(jdataview_new());
    qorviewer_setupdataview(v);
    return v;
}

void viewer_free(t_qorviewer* v)
{
    if (v->dv)
        object_free(v->dv);
    v->dv = nullptr;
    qor::members_free(v->batch);
    v->newest = nullptr;
    if (v->rows) {
        free_rows(*v->rows);
        qor::members_free(v->rows);
    }
    v->rows = nullptr;
}

void add_color_attr(t_class* c, const char* name, long offset)
{
    if (t_object* a = attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr,
                                            as_method(jgraphics_attr_setrgba), 0, offset))
        class_addattr(c, a);
}

}  // namespace

t_qorviewer* qorviewer_get(t_object* viewer)
{
    if (viewer)
        return reinterpret_cast<t_qorviewer*>(viewer);
    return reinterpret_cast<t_qorviewer*>(jqorwindow_getviewer());
}

void qorviewer_initclasses(void)
{
    if (s_row_class)
        return;
    s_row_class = class_new("postrow", nullptr, as_method(postrow_free), sizeof(t_postrow), nullptr, 0, 0);
    class_register(gensym("nobox"), s_row_class);
    // rows nothing holds (no store) go straight back to the block cache
    qor::blockcache::register_class(s_row_class, reinterpret_cast<void (*)(void*)>(postrow_free));

    t_class* c = class_new("qorviewer", as_method(viewer_new), as_method(viewer_free), sizeof(t_qorviewer),
                           nullptr, A_GIMME, 0);
    if (t_object* a = attr_offset_new("dv", gensym("object"), 514, nullptr, nullptr, offsetof(t_qorviewer, dv)))
        class_addattr(c, a);
    add_color_attr(c, "brgba", offsetof(t_qorviewer, brgba));
    add_color_attr(c, "frgba", offsetof(t_qorviewer, frgba));
    add_color_attr(c, "frgba2", offsetof(t_qorviewer, frgba2));
    add_color_attr(c, "frgba3", offsetof(t_qorviewer, frgba3));
    add_color_attr(c, "frgba4", offsetof(t_qorviewer, frgba4));
    add_color_attr(c, "frgba5", offsetof(t_qorviewer, frgba5));
    if (t_object* a = attr_offset_new("rowheight", gensym("float64"), 0, nullptr, nullptr,
                                      offsetof(t_qorviewer, rowheight)))
        class_addattr(c, a);
    qor::add_messages(c, {
        {"getcelltext", as_method(viewer_getcelltext), {A_CANT}},
        {"getcellvalue", as_method(viewer_getcellvalue), {A_CANT}},
        {"getcelltooltip", as_method(viewer_getcelltooltip), {A_CANT}},
        {"getcellmenu", as_method(viewer_getcellmenu), {A_CANT}},
        {"getrowobject", as_method(viewer_getrowobject), {A_CANT}},
        {"getrowcolor", as_method(viewer_getrowcolor), {A_CANT}},
        {"selected", as_method(viewer_selected), {A_CANT}},
        {"doubleclick", as_method(viewer_doubleclick), {A_CANT}},
        {"columnclue", as_method(viewer_columnclue), {A_CANT}},
        {"cellclue", as_method(viewer_cellclue), {A_CANT}},
    });
    class_register(gensym("nobox"), c);
    s_viewer_class = c;
}

void qorviewer_rowcolor(t_qorviewer* v, long kind, long odd, t_jrgba* c)
{
    const t_jrgba* base = &v->brgba;
    bool darken = false;
    switch (kind) {
    case 1: base = &v->frgba3; darken = odd != 0; break;
    case 2: base = &v->frgba4; darken = odd != 0; break;
    case 3: base = &v->frgba5; darken = odd != 0; break;
    default: base = odd ? &v->frgba : &v->brgba; break;
    }
    *c = *base;
    if (darken) {
        const double divisor = 1 + v->stripe;
        c->red /= divisor;
        c->green /= divisor;
        c->blue /= divisor;
    }
}

QOR_BEGIN_C

t_symbol* postrow_refname(t_object* x)
{
    return console_postername(x);
}

t_postrow* qorviewer_addrow(t_object* viewer, t_object* x, t_symbol* name, const char* text, long kind)
{
    char* copy = copy_text(text);
    if (!copy)
        return nullptr;
    return qorviewer_takerow(viewer, x, name, copy, kind);
}

t_postrow* qorviewer_takerow(t_object* viewer, t_object* x, t_symbol* name, char* text, long kind)
{
    QOR_ASSERT_MAIN_THREAD();
    static t_symbol* const s_jpatcher = gensym("jpatcher");
    static t_symbol* const s_patcher = gensym("patcher");
    if (name == s_jpatcher)
        name = s_patcher;
    t_postrow* r = postrow_new(x, name, text, kind);
    if (!r)
        return nullptr;
    t_qorviewer* v = qorviewer_get(viewer);
    if (!v)
        return r;   // no viewer: nothing shows it (the caller owns it)
    // its position in the rows (main thread only: no lock)
    r->order = static_cast<long>(v->rows->size());
    v->rows->push_back(r);
    v->newest = r;
    v->batch->push_back(r);
    if (v->batch->size() >= kQorviewerBatch)
        qorviewer_flushrows(&v->ob, 0);
    return r;
}

void qorviewer_flushrows(t_object* viewer, long force)
{
    t_qorviewer* v = qorviewer_get(viewer);
    if (!v || v->batch->empty() || (!force && v->batch->size() < kQorviewerBatch))
        return;
    jdataview_addrows(v->dv, static_cast<long>(v->batch->size()), reinterpret_cast<void**>(v->batch->data()));
    jdataview_showrow(v->dv, v->batch->back());
    v->batch->clear();
}

void qorviewer_appendtorow(t_object* viewer, t_postrow* row, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    t_qorviewer* v = qorviewer_get(viewer);
    if (!v || !row || !text)
        return;
    // any row still in the list takes the text (looked up by address, from
    // the newest back: the row appended to is nearly always a recent one); a
    // row cleared meanwhile is gone, and the text stands alone
    const auto& rows = *v->rows;
    if (row != v->newest && std::find(rows.rbegin(), rows.rend(), row) == rows.rend()) {
        qorviewer_addrow(&v->ob, nullptr, gensym(""), text, 0);
        return;
    }
    qorviewer_flushrows(&v->ob, 1);
    if (postrow_append(row, text))
        postrow_invalidate(row);
}

long postrow_append(t_postrow* row, const char* text)
{
    if (!row || !text)
        return 0;
    const size_t old = row->text ? std::strlen(row->text) : 0, add = std::strlen(text);
    char* joined = static_cast<char*>(std::malloc(old + 1 + add + 1));
    if (!joined)
        return 0;   // out of memory: the row keeps its text
    if (old)
        std::memcpy(joined, row->text, old);
    joined[old] = ' ';
    std::memcpy(joined + old + 1, text, add + 1);
    std::free(row->text);
    row->text = joined;
    return 1;
}

void postrow_invalidate(t_postrow* row)
{
    QOR_ASSERT_MAIN_THREAD();
    t_qorviewer* v = qorviewer_get(nullptr);
    if (row && v && v->dv)
        jdataview_redrawrow(v->dv, row);
}

void qorviewer_deleterows(t_object* viewer, long count, void** rows)
{
    t_qorviewer* v = qorviewer_get(viewer);
    if (!v || count <= 0 || !rows)
        return;
    qorviewer_flushrows(&v->ob, 1);
    jdataview_deleterows(v->dv, count, rows);
    // the rows named that are in the list leave it in one pass and are freed
    std::unordered_set<void*> named(rows, rows + count);
    named.erase(nullptr);
    std::vector<t_postrow*> gone;
    std::erase_if(*v->rows, [&](t_postrow* r) {
        if (!named.count(r))
            return false;
        gone.push_back(r);
        return true;
    });
    for (t_postrow* r : gone)
        qor::blockcache::object_give(r);
}

void qorviewer_clearall(t_object* viewer)
{
    t_qorviewer* v = qorviewer_get(viewer);
    if (!v)
        return;
    v->batch->clear();
    jdataview_clear(v->dv);
    v->newest = nullptr;
    free_rows(*v->rows);
}

QOR_END_C
