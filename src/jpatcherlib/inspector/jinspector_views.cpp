/*
 * Decides which attribute rows an inspector shows, groups them into category sections, orders
 * them, and remembers recently changed attributes and chosen tabs. Choosing a view picks one
 * filter, clears the data view, tests each row with that filter and the search text, then rebuilds
 * a section for each category that still has rows. The table sorts through a comparison that reads
 * a sort record stored beforehand by the "sortdata" message. Recent lists, class tabs and icons
 * are file-wide statics shared by all inspectors without a lock, so calls must stay on the main
 * thread. The recent lists are loaded and saved through a preferences callback.
 */
#include "jpatcherlib/inspector/jinspector_views.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/app/preferences.h"
#include "core/object/attr_internal.h"
#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/commands/jpopupmenu.h"
#include "jpatcherlib/inspector/attreditor.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/jinspector_cells.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_fifo.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_path.h"
#include "qor/qor_preferences.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systime.h"

// One record per category of an inspector's rows, in byte order of the names.
struct t_inspcategories {
    // section belongs to the data view and holds good just for the view built last; it is null
    // when the category has no shown row there. marked is scratch state of jinspector_selectview,
    // and menuitem is the id given in the last category menu.
    struct Record {
        t_jsection* section = nullptr;
        char marked = 0;
        t_int32 menuitem = 0;
    };
    // Indexing with [] creates a missing record, which the code below relies on; use find where a
    // lookup must not add a category.
    std::map<std::string, Record> records;
};

namespace {

// Borrowed, not copied. While it is null, rows sort forwards and ties are settled by label.
const t_jdataview_sortrec* s_sortrec = nullptr;   // from the last "sortdata"

// Recent lists: the box list and one list per class.
t_fifo* s_boxrecent = nullptr;
// Filled lazily by class_list. The map holds the lists for attributes that are not box attributes;
// box attributes of all classes share the one list above.
std::map<t_symbol*, t_fifo*>* s_classrecent = nullptr;
// Remembered tabs per class; SVG icons per category name.
std::map<t_symbol*, t_symbol*>* s_classtabs = nullptr;
// Holds null for categories whose icon could not be made, so test the value as well as the
// presence of the key.
std::map<t_symbol*, t_jsurface*>* s_icons = nullptr;
// Null until jinspector_symobj_initclass has run; until then no tab can be stored on a single
// object.
t_class* s_symobj = nullptr;

const char* const k_recentfile = "inspector_recent.qorpref";

// Null for a null list as well as an empty one, so callers need a single test.
t_object* views_first_of(t_objectlist* l)
{
    return l && l->count > 0 ? l->objects[0] : nullptr;
}

t_object* jiviews_row_first(t_attreditor* r)
{
    return r ? views_first_of(r->objects) : nullptr;
}

// The label of the row's first object, or the bare attribute name when there is no object or no
// label. The result is not null for a named row, so the sort and the text filter can use its
// s_name directly; r itself must not be null.
t_symbol* label_of(t_attreditor* r)
{
    t_object* o = jiviews_row_first(r);
    t_symbol* l = o ? object_attr_getlabel(o, r->name) : nullptr;
    return l ? l : r->name;
}

// Tries the exact bytes first and copies both strings to upper case only when that fails. An empty
// needle matches everything, because strstr finds it at once.
bool contains_nocase(const char* hay, const char* needle)
{
    if (std::strstr(hay, needle))
        return true;
    std::string h(hay), n(needle);
    // toupper is undefined for negative values other than EOF, so bytes above 127 must pass
    // through unsigned char.
    for (char& c : h)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : n)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h.find(n) != std::string::npos;
}

// An attribute kept out of view while the object's parameter mode is off.
bool hidden_parameter(t_jinspector* x, t_attreditor* r)
{
    // The switch itself stays visible; otherwise nobody could turn parameter mode on from the
    // inspector.
    static t_symbol* const enable = gensym("parameter_enable");
    if (r->name == enable)
        return false;
    // The inspector's first object decides for all rows. An object without the switch attribute
    // hides nothing.
    t_object* first = views_first_of(x->objects);
    if (!first || !object_attr_get(first, enable) || object_attr_getlong(first, enable) != 0)
        return false;
    return attreditor_category(r) == gensym("Parameter");
}

// A snapshot of the rows in symbol order. The rows stay owned by the inspector's table; just the
// key array is freed here. The sort gives passes that stop early, such as the one in
// jinspector_analyzeattributes, a stable choice of rows.
std::vector<t_attreditor*> rows_by_name(t_jinspector* x)
{
    std::vector<t_attreditor*> out;
    long n = 0;
    t_symbol** keys = nullptr;
    if (!x->rows || hashtab_getkeys(x->rows, &n, &keys) != QOR_ERR_NONE)
        return out;
    symbolarray_sort(n, keys);
    for (long i = 0; i < n; ++i) {
        t_object* r = nullptr;
        if (hashtab_lookup(x->rows, keys[i], &r) == QOR_ERR_NONE && r)
            out.push_back(reinterpret_cast<t_attreditor*>(r));
    }
    sysmem_freeptr(keys);
    return out;
}

// Creates the category store on first use, so it may be called before jinspector_collectcategories
// and again after jinspector_freecategories.
t_inspcategories& cats(t_jinspector* x)
{
    if (!x->categories)
        qor::members_new(x->categories);
    return *x->categories;
}

// A controller may supply its own filter for this tab. zgetfn is asked first so that the message
// goes only to a controller that has the method; a null answer falls back to the built-in filter.
t_jinspector_filter common_filter_of(t_jinspector* x)
{
    t_object* c = x->controller;
    if (c && zgetfn(c, gensym("getcommontabfiltermethod")))
        if (void* f = object_method(c, gensym("getcommontabfiltermethod")))
            return qor::fn_cast<t_jinspector_filter>(f);
    return jinspector_common_filter;
}

t_jinspector_filter filter_of(t_jinspector* x, long index)
{
    switch (index) {
    case JINSPECTOR_VIEW_BASIC: return jinspector_basic_filter;
    case JINSPECTOR_VIEW_COMMON: return common_filter_of(x);
    case JINSPECTOR_VIEW_RECENT: return jinspector_recent_filter;
    case JINSPECTOR_VIEW_ALL: return jinspector_all_filter;
    default: return jinspector_category_filter;
    }
}

// With make false a lookup leaves the map untouched and returns null for an unknown class. With
// make true, null means that the list could not be created, and no entry is stored for it.
t_fifo* class_list(t_symbol* cls, bool make)
{
    if (!s_classrecent)
        s_classrecent = new std::map<t_symbol*, t_fifo*>;
    auto it = s_classrecent->find(cls);
    if (it != s_classrecent->end())
        return it->second;
    if (!make)
        return nullptr;
    t_fifo* f = fifo_new(JINSPECTOR_RECENT_CLASS);
    if (f)
        (*s_classrecent)[cls] = f;
    return f;
}

// Moves a name to the front of a list.
void push_front(t_fifo* f, t_symbol* name)
{
    if (!f || !name)
        return;
    // The old entry goes before the new one is added, so a name appears once at most. With A, B, C
    // newest first, pushing C deletes index 2 and then adds it, giving C, A, B. The loop must stop
    // after the deletion because n still holds the old count.
    for (long i = 0, n = fifo_getitemcount(f); i < n; ++i)
        if (fifo_getindex_newestfirst(f, i) == name) {
            fifo_deleteindex(f, i);
            break;
        }
    fifo_add(f, name);
}

// Wraps a symbol as an object so that it can be kept in another object's obex, which stores
// objects. The header must stay the first field, as pointers are cast between the two types.
struct t_symobj {
    t_object ob;
    t_symbol* sym;
};

void* symobj_new(t_symbol* s)
{
    auto* x = static_cast<t_symobj*>(object_alloc(s_symobj));
    if (x)
        x->sym = s;
    return x;
}

// Has the message signature that defer_low calls; the category arrives as the single atom.
void show_category_deferred(t_jinspector* x, t_symbol*, short ac, t_atom* av)
{
    if (ac > 0)
        jinspector_showcategory(x, atom_getsym(av));
}

}  // namespace

QOR_BEGIN_C

t_symbol* jinspector_allsym(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // The bytes after the space are a down-pointing triangle in UTF-8. The symbol is both the
    // tab's text and the key that tabs and categories are compared with, by pointer, so each user
    // must fetch it here.
    return gensym("All \xe2\x96\xbc");
}

// x may be null; it matters just for the common tab, whose controller can give a name of its own.
// The category view has no fixed name and yields the empty symbol.
t_symbol* jinspector_viewname(t_jinspector* x, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    switch (index) {
    case JINSPECTOR_VIEW_BASIC: return gensym("Basic");
    case JINSPECTOR_VIEW_COMMON: {
        t_object* c = x ? x->controller : nullptr;
        if (c && zgetfn(c, gensym("getcommontabname")))
            if (auto* s = static_cast<t_symbol*>(object_method(c, gensym("getcommontabname"))))
                return s;
        return gensym("Layout");
    }
    case JINSPECTOR_VIEW_RECENT: return gensym("Recent");
    case JINSPECTOR_VIEW_ALL: return jinspector_allsym();
    default: return gensym("");
    }
}

long jinspector_basic_filter(t_jinspector*, t_attreditor* row)
{
    QOR_ASSERT_MAIN_THREAD();
    return row && row->basic;
}

long jinspector_common_filter(t_jinspector*, t_attreditor* row)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!row || !row->boxattr)
        return 0;
    // These four box attributes are left out of the tab although they pass the test above.
    for (const char* n : {"ignoreclick", "varname", "hint", "annotation"})
        if (row->name == gensym(n))
            return 0;
    return 1;
}

// Goes by the editor type of the attribute on the row's first object, not by the row's category,
// so colour attributes from any category pass.
long jinspector_color_filter(t_jinspector*, t_attreditor* row)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* o = jiviews_row_first(row);
    return o && object_attr_geteditortype(o, row->name) == gensym("rgba");
}

long jinspector_recent_filter(t_jinspector*, t_attreditor* row)
{
    QOR_ASSERT_MAIN_THREAD();
    // Kept out even when the box list contains it.
    if (!row || row->name == gensym("patching_rect"))
        return 0;
    t_object* o = jiviews_row_first(row);
    // The class name is needed just for attributes that are not box attributes; a row without
    // objects passes null and can then match only the box list.
    return jinspector_isrecent(o ? object_classname(o) : nullptr, row->name, row->boxattr);
}

long jinspector_all_filter(t_jinspector* x, t_attreditor* row)
{
    QOR_ASSERT_MAIN_THREAD();
    return row && !hidden_parameter(x, row);
}

// Besides rows of the chosen category, this passes all rows (bar hidden parameters) when the
// category is the "All" symbol or the class name of the inspected objects. "Color" is handled
// apart, by editor type.
long jinspector_category_filter(t_jinspector* x, t_attreditor* row)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!row || hidden_parameter(x, row))
        return 0;
    t_symbol* cur = x->category ? x->category : gensym("");
    if (cur == gensym("Color"))
        return jinspector_color_filter(x, row);
    return attreditor_category(row) == cur || cur == jinspector_allsym() || objectlist_classname(x->objects) == cur;
}

// Matches the attribute name or the label, so a search works whichever of the two the user knows.
// No filter, or an empty one, passes each row.
long jinspector_textfilter(t_jinspector* x, t_attreditor* row)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x->filter || x->filter == gensym(""))
        return 1;
    const char* f = x->filter->s_name;
    return contains_nocase(row->name->s_name, f) || contains_nocase(label_of(row)->s_name, f);
}

t_symbol* jinspector_categorytitle(t_symbol* category)
{
    QOR_ASSERT_MAIN_THREAD();
    const char* s = category ? category->s_name : "";
    if (!std::strstr(s, ".svg"))
        return category ? category : gensym("");
    size_t n = std::strlen(s);
    // Drops the last four characters: "tape.svg" has 8, so the first 4 remain and give "tape".
    return gensym(std::string(s, n >= 4 ? n - 4 : 0).c_str());
}

t_jsurface* jinspector_categoryicon(t_symbol* category)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!category || !std::strstr(category->s_name, ".svg"))
        return nullptr;
    if (!s_icons)
        s_icons = new std::map<t_symbol*, t_jsurface*>;
    // A hit returns a shared surface that stays in the cache, so callers must not destroy it.
    auto it = s_icons->find(category);
    if (it != s_icons->end())
        return it->second;
    t_jsurface* surface = nullptr;
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", category->s_name);
    short path = 0;
    t_fourcc type = 0;
    // The length test rejects a name that snprintf had to cut, which could otherwise find a
    // different file.
    if (std::strlen(category->s_name) < sizeof name && locatefile_extended(name, &path, &type, nullptr, 0) == 0) {
        if (t_jsvg* svg = jsvg_create_from_file(name, path)) {
            double w = 0, h = 0;
            jsvg_get_size(svg, &w, &h);
            // The limits keep an empty or huge drawing from becoming a bitmap: 4096 by 4096 is
            // accepted, 0.5 by 20 is not. A refused size leaves the surface null, and that is
            // cached too.
            if (w >= 1 && h >= 1 && w <= 4096 && h <= 4096) {
                surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, static_cast<int>(w),
                                                         static_cast<int>(h));
                if (surface) {
                    t_jgraphics* g = jgraphics_create(surface);
                    jsvg_render(svg, g);
                    jgraphics_destroy(g);
                }
            }
            jsvg_destroy(svg);
        }
    }
    (*s_icons)[category] = surface;   // also a miss: the file is looked for once
    return surface;
}

// Indexing alone creates the records. Existing ones keep their section, and categories that no
// longer have rows are not removed.
void jinspector_collectcategories(t_jinspector* x)
{
    QOR_ASSERT_MAIN_THREAD();
    t_inspcategories& c = cats(x);
    for (t_attreditor* r : rows_by_name(x))
        c.records[attreditor_category(r)->s_name];
}

void jinspector_freecategories(t_jinspector* x)
{
    QOR_ASSERT_MAIN_THREAD();
    qor::members_free(x->categories);
}

// Hands out a new array in the byte order of the names, which the caller frees. No categories, or
// a failed allocation, gives a count of 0 and a null array.
void jinspector_getcategories(t_jinspector* x, long* count, t_symbol*** names)
{
    QOR_ASSERT_MAIN_THREAD();
    *count = 0;
    *names = nullptr;
    if (!x->categories || x->categories->records.empty())
        return;
    auto n = static_cast<long>(x->categories->records.size());
    *names = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_symbol*) * n)));
    if (!*names)
        return;
    for (const auto& [name, rec] : x->categories->records)
        (*names)[(*count)++] = gensym(name.c_str());
}

// Null also for a known category that has no section in the present view.
t_jsection* jinspector_categorysection(t_jinspector* x, t_symbol* category)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x->categories || !category)
        return nullptr;
    auto it = x->categories->records.find(category->s_name);
    return it == x->categories->records.end() ? nullptr : it->second.section;
}

// Rebuilds the data view from nothing. An index outside the range is clamped to the nearest view.
// For the category view, x->category must be set first, since the filter reads it.
void jinspector_selectview(t_jinspector* x, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x || !x->dv)
        return;
    if (index < 0)
        index = 0;
    if (index > JINSPECTOR_VIEW_CATEGORY)
        index = JINSPECTOR_VIEW_CATEGORY;
    x->view = index;
    t_jinspector_filter pass = filter_of(x, index);
    // Cleared before the records are reset: their section pointers refer to the old view's
    // sections and must not be used after this.
    jdataview_clear(x->dv);
    t_inspcategories& c = cats(x);
    for (auto& [name, rec] : c.records) {
        rec.marked = 0;
        rec.section = nullptr;
    }
    std::vector<t_attreditor*> rows = rows_by_name(x);
    // First pass: settle which rows show and mark their categories. Sections are made afterwards,
    // so a category whose rows are all filtered out gets no empty heading.
    for (t_attreditor* r : rows) {
        r->shown = pass(x, r) && jinspector_textfilter(x, r) ? 1 : 0;
        if (r->shown)
            c.records[attreditor_category(r)->s_name].marked = 1;
    }
    for (auto& [name, rec] : c.records) {
        if (!rec.marked)
            continue;
        t_symbol* cat = gensym(name.c_str());
        // The copy gives jdataview_newsection a writable character buffer; the symbol's own text
        // must not be handed out for writing.
        std::string title = jinspector_categorytitle(cat)->s_name;
        rec.section = jdataview_newsection(x->dv, title.data(), nullptr, jinspector_categoryicon(cat), 1, 1);
    }
    // Last pass: each shown row had its category marked above, so its record has been through the
    // section loop by now.
    for (t_attreditor* r : rows)
        if (r->shown)
            jdataview_addrowtosection(x->dv, c.records[attreditor_category(r)->s_name].section, r);
    jdataview_resort(x->dv);
    jdataview_scrolltotop(x->dv);
    // The category view is left out because it has no name of its own; jinspector_selectcategory
    // saves the category's name instead.
    if (index < JINSPECTOR_VIEW_CATEGORY)
        objectlist_savetabpreference(x->objects, jinspector_viewname(x, index));
}

// Accepts a fixed tab name or any category name. The fixed names are taken first, so a category
// called "Basic" or "Recent" cannot be reached this way.
void jinspector_selectcategory(t_jinspector* x, t_symbol* name)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x || !name)
        return;
    if (name == gensym("Basic"))
        jinspector_selectview(x, JINSPECTOR_VIEW_BASIC);
    else if (name == gensym("Common"))
        jinspector_selectview(x, JINSPECTOR_VIEW_COMMON);
    else if (name == gensym("Recent"))
        jinspector_selectview(x, JINSPECTOR_VIEW_RECENT);
    else if (name == jinspector_allsym())
        jinspector_selectview(x, JINSPECTOR_VIEW_ALL);
    else {
        // Must come before the view is chosen, because jinspector_category_filter reads it while
        // the rows are tested.
        x->category = name;
        jinspector_selectview(x, JINSPECTOR_VIEW_CATEGORY);
        if (x->dv)
            jdataview_resort(x->dv);
        objectlist_savetabpreference(x->objects, name);
    }
}

// Negative when a comes first, positive when b does, 0 for a tie. The "order" value of the
// attribute decides before any name: 3, 10, 0, -1, -5 is sorted already. For 3 and 10 the ranks
// match and the smaller wins; for -1 and -5 the ranks match and the larger wins. A row without
// objects counts as order 0.
long attreditor_sort(t_attreditor* a, t_attreditor* b, const t_jdataview_sortrec* rec)
{
    QOR_ASSERT_MAIN_THREAD();
    auto order = [](t_attreditor* r) -> t_atom_long {
        t_object* o = jiviews_row_first(r);
        return o ? object_attr_attr_getlong(o, r->name, gensym("order")) : 0;
    };
    const t_atom_long oa = order(a), ob = order(b);
    long cmp = 0;
    if (oa != ob) {
        // positive first (smaller first), then none, then negative (nearer zero first)
        auto rank = [](t_atom_long o) { return o > 0 ? 0 : o == 0 ? 1 : 2; };
        if (rank(oa) != rank(ob))
            cmp = rank(oa) < rank(ob) ? -1 : 1;
        else if (oa > 0)
            cmp = oa < ob ? -1 : 1;
        else
            cmp = oa > ob ? -1 : 1;
    } else {
        // Names settle ties only when sorting by the attribute name column; any other column, or
        // no record, uses labels. strcmp goes by bytes, so capitals come before small letters.
        const bool byname = rec && rec->p_col && jcolumn_getname(rec->p_col) == gensym("attrname");
        cmp = byname ? std::strcmp(a->name->s_name, b->name->s_name)
                     : std::strcmp(label_of(a)->s_name, label_of(b)->s_name);
    }
    return cmp;
}

// The table sorts with a strict "comes before": equal rows keep their order
// (a comparison that also answered for equal rows would break the sort).
long jinspector_name_sort(void* a, void* b)
{
    QOR_ASSERT_MAIN_THREAD();
    long cmp = attreditor_sort(static_cast<t_attreditor*>(a), static_cast<t_attreditor*>(b), s_sortrec);
    const bool forwards = !s_sortrec || s_sortrec->p_fwd != 0;
    // Backwards tests for greater rather than negating the forward answer, so equal rows give 0
    // both ways. Backwards also turns the order groups round: negative values come first.
    return forwards ? cmp < 0 : cmp > 0;
}

// Keeps the pointer alone. The record must outlive the sorting that follows, as
// jinspector_name_sort reads it at each comparison.
void jinspector_sortdata(t_jinspector*, t_symbol*, t_jdataview_sortrec* rec)
{
    QOR_ASSERT_MAIN_THREAD();
    s_sortrec = rec;
}

// Fills up a sparse Basic tab. Three or more basic rows are left as they are; otherwise rows are
// promoted in name order, so the result does not depend on the table's key order. Run it before
// the Basic view is selected, since that filter reads the flags set here.
void jinspector_analyzeattributes(t_jinspector* x)
{
    QOR_ASSERT_MAIN_THREAD();
    std::vector<t_attreditor*> rows = rows_by_name(x);
    long nonbox = 0, basic = 0;
    for (t_attreditor* r : rows) {
        nonbox += r->boxattr ? 0 : 1;
        basic += r->basic ? 1 : 0;
    }
    if (basic > 2)
        return;
    // Two rows already basic leave 3 to hand out, none leaves 5. Box attributes are passed over
    // without using any of it.
    long budget = 5 - basic;
    for (t_attreditor* r : rows) {
        if (budget <= 0)
            break;
        if (r->boxattr)
            continue;
        r->basic = 1;
        --budget;
    }
    // An object with at most two attributes of its own would still have a thin tab, so some
    // general box attributes join in.
    if (nonbox > 2)
        return;
    for (t_attreditor* r : rows)
        if (r->boxattr)
            for (const char* n : {"hidden", "varname", "annotation", "color"})
                if (r->name == gensym(n))
                    r->basic = 1;
}

// Opens one section and closes the others without changing the view. A null or unknown category
// closes them all. Categories that the present view filtered out have no section and are skipped.
void jinspector_showcategory(t_jinspector* x, t_symbol* category)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x || !x->dv || !x->categories)
        return;
    t_jsection* target = nullptr;
    for (auto& [name, rec] : x->categories->records) {
        if (!rec.section)
            continue;
        const bool it = category && name == category->s_name;
        jdataview_section_setopen(x->dv, rec.section, it ? 1 : 0);
        if (it)
            target = rec.section;
    }
    // Scrolls after the loop, when each section has its final open state; closing a section above
    // the target later would shift it.
    if (target)
        jdataview_scrolltosection(x->dv, target);
}

// Opens the category menu from the "All" tab. A null tab forgets the last menu, so the next press
// opens one at once.
void jinspector_tabdrag(t_jinspector* x, t_object* tabbox, t_symbol* tab, double offset)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x)
        return;
    if (!tab) {
        x->lastallclick = 0;
        return;
    }
    if (tab != jinspector_allsym() || !x->categories)
        return;
    const long now = static_cast<long>(systime_ms());
    // A press within 1000 ms of the last menu closing is ignored, so the click that dismissed the
    // menu does not bring it straight back; at 1001 ms it opens again.
    if (x->lastallclick && now - x->lastallclick < 1001)
        return;
    t_jpopupmenu* m = jpopupmenu_create();
    if (!m)
        return;
    jpopupmenu_setstandardstyle(m, 1, 0, 0);
    std::vector<t_symbol*> byitem;
    // Ids start at 1, which leaves 0 and below to mean that nothing was chosen.
    t_int32 item = 1;
    for (auto& [name, rec] : x->categories->records) {
        t_symbol* cat = gensym(name.c_str());
        rec.menuitem = item;
        byitem.push_back(cat);
        jpopupmenu_additem(m, item++, jinspector_categorytitle(cat)->s_name, nullptr, 0, 0, jinspector_categoryicon(cat));
    }
    t_rect r{0, 0, 0, 0};
    if (tabbox) {
        jbox_get_patching_rect(tabbox, &r);
        t_object* patcher = jbox_get_patcher(tabbox);
        t_object* view = patcher ? jpatcher_get_firstview(patcher) : nullptr;
        if (PatcherComponent* pc = view ? patcherview_get_component(view) : nullptr) {
            const juce::Point<int> p = pc->localPointToGlobal(juce::Point<int>(static_cast<int>(r.x), static_cast<int>(r.y)));
            r.x = p.x;
            r.y = p.y;
        }
        // Moves the left edge in and keeps the right edge: x 100, width 300 and offset 120 become
        // x 220, width 180, both ending at 400.
        r.x += offset;
        r.width -= offset;
    }
    const long chosen = jpopupmenu_popup_belowrect(m, r, 0);
    jpopupmenu_destroy(m);
    if (chosen >= 1 && chosen <= static_cast<long>(byitem.size())) {
        t_atom a;
        // Ids count from 1 and the vector from 0, so id 3 is byitem[2].
        atom_setsym(&a, byitem[static_cast<size_t>(chosen - 1)]);
        // Deferred, so the sections change after this function has returned rather than in the
        // middle of it.
        defer_low(x, qor::as_method(show_category_deferred), nullptr, 1, &a);
    }
    // Taken after the menu has closed, not when it opened, so time spent choosing does not use up
    // the pause. 0 means no menu yet, hence the step to 1 if the clock reads 0.
    x->lastallclick = static_cast<long>(systime_ms());
    if (!x->lastallclick)
        x->lastallclick = 1;
}

// Remembers the tab in two places: for the class when all objects share one, and on the object
// itself when exactly one is inspected. A mixed selection records nothing.
void objectlist_savetabpreference(t_objectlist* x, t_symbol* tab)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x || x->count < 1 || !tab)
        return;
    if (objectlist_sameclass(x)) {
        if (!s_classtabs)
            s_classtabs = new std::map<t_symbol*, t_symbol*>;
        (*s_classtabs)[object_classname(x->objects[0])] = tab;
    }
    if (x->count == 1 && x->objects[0] && s_symobj)
        if (auto* s = static_cast<t_object*>(symobj_new(tab)))
            object_obex_store(x->objects[0], gensym("inspector_tab"), s);
}

t_symbol* jinspector_classtab(t_symbol* classname)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!s_classtabs || !classname)
        return nullptr;
    auto it = s_classtabs->find(classname);
    return it == s_classtabs->end() ? nullptr : it->second;
}

// The class is checked before the cast, since the obex slot could hold some other kind of object,
// whose memory would then be read as a symbol.
t_symbol* jinspector_objecttab(t_object* o)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* s = nullptr;
    if (!o || object_obex_lookup(o, gensym("inspector_tab"), &s) != QOR_ERR_NONE || !s)
        return nullptr;
    return object_classname(s) == gensym("symobj") ? reinterpret_cast<t_symobj*>(s)->sym : nullptr;
}

// Safe to repeat: later calls return at once, so the class is registered a single time.
void jinspector_symobj_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_symobj)
        return;
    t_class* c = class_new("symobj", qor::as_method(symobj_new), nullptr, sizeof(t_symobj), nullptr, A_DEFSYM, 0);
    class_register(gensym("nobox"), c);
    s_symobj = c;
}

// Creates whichever store is missing and may be called repeatedly. class_list makes the class map
// by itself but not the box list, so code that adds names must come through here first.
void jinspector_recent_init(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!s_boxrecent)
        s_boxrecent = fifo_new(JINSPECTOR_RECENT_BOX);
    if (!s_classrecent)
        s_classrecent = new std::map<t_symbol*, t_fifo*>;
}

// Attributes that are not inspectable are not recorded. Box attributes go to the shared list
// whatever the object's class.
void jinspector_addrecent(t_object* o, t_symbol* attrname, long boxattr)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!o || !attrname || !object_attr_inspectable(o, attrname))
        return;
    jinspector_recent_init();
    push_front(boxattr ? s_boxrecent : class_list(object_classname(o), true), attrname);
}

// Looks up without creating, so testing rows does not leave empty lists behind for classes that
// were merely inspected.
long jinspector_isrecent(t_symbol* classname, t_symbol* attrname, long boxattr)
{
    QOR_ASSERT_MAIN_THREAD();
    t_fifo* f = boxattr ? s_boxrecent : classname ? class_list(classname, false) : nullptr;
    return f && fifo_contains(f, attrname) ? 1 : 0;
}

// A null class name asks for the box list. The newest name comes first, and the caller frees the
// array.
void jinspector_recentnames(t_symbol* classname, long* count, t_symbol*** names)
{
    QOR_ASSERT_MAIN_THREAD();
    *count = 0;
    *names = nullptr;
    t_fifo* f = classname ? class_list(classname, false) : s_boxrecent;
    void** items = nullptr;
    if (f && fifo_getall_newestfirst(f, count, &items) == QOR_ERR_NONE)
        *names = reinterpret_cast<t_symbol**>(items);
}

t_errorcode jinspector_recent_write(short path)
{
    QOR_ASSERT_MAIN_THREAD();
    t_dictionary* d = dictionary_new();
    // Stores one list under its key, newest first. Empty lists get no key. The item array is freed
    // on both ways out; the symbols in it are not owned.
    auto put = [d](t_symbol* key, t_fifo* f) {
        long n = 0;
        void** items = nullptr;
        if (!f || fifo_getall_newestfirst(f, &n, &items) != QOR_ERR_NONE || n < 1) {
            sysmem_freeptr(items);
            return;
        }
        std::vector<t_atom> at(static_cast<size_t>(n));
        for (long i = 0; i < n; ++i)
            atom_setsym(&at[static_cast<size_t>(i)], static_cast<t_symbol*>(items[i]));
        sysmem_freeptr(items);
        dictionary_appendatoms(d, key, n, at.data());
    };
    if (s_classrecent)
        for (auto& [cls, f] : *s_classrecent)
            if (cls != gensym("jboxattr"))   // that key holds the box list
                put(cls, f);
    put(gensym("jboxattr"), s_boxrecent);
    const t_errorcode err = dictionary_write(d, k_recentfile, path);
    object_free(d);
    return err;
}

void jinspector_recent_read(short path)
{
    QOR_ASSERT_MAIN_THREAD();
    t_dictionary* d = nullptr;
    if (dictionary_read(k_recentfile, path, &d) != QOR_ERR_NONE || !d)
        return;
    jinspector_recent_init();
    long nk = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &nk, &keys);
    for (long k = 0; k < nk; ++k) {
        long ac = 0;
        t_atom* av = nullptr;   // points into the dictionary
        if (dictionary_getatoms(d, keys[k], &ac, &av) != QOR_ERR_NONE || !av)
            continue;
        const bool box = keys[k] == gensym("jboxattr");
        // jinspector_recent_init above has to run before this, as s_boxrecent is used directly
        // here.
        t_fifo* f = box ? s_boxrecent : class_list(keys[k], true);
        if (!f)
            continue;
        // A class list is replaced by what the file holds, not merged with it.
        if (!box)
            fifo_clear(f);
        // oldest first, so that the newest ends at the front
        for (long i = ac - 1; i >= 0; --i)
            if (atom_gettype(av + i) == A_SYM && atom_getsym(av + i) != gensym(""))
                push_front(f, atom_getsym(av + i));
    }
    // The atoms read above belong to the dictionary, so it is released after the loop is done with
    // them; the symbols pushed into the lists outlive it.
    dictionary_freekeys(d, nk, keys);
    object_free(d);
}

// The box list is emptied but kept, so its pointer stays good. Class lists are freed, and the map
// must be emptied with them, or class_list would go on returning freed lists. Tabs remembered per
// class go as well; those stored on single objects stay.
void jinspector_recent_clear(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_boxrecent)
        fifo_clear(s_boxrecent);
    if (s_classrecent) {
        for (auto& [cls, f] : *s_classrecent)
            object_free(f);
        s_classrecent->clear();
    }
    if (s_classtabs)
        s_classtabs->clear();
}

// Reason 1 loads and 2 saves; other reasons do nothing, and a failed write is not reported.
void jinspector_recent_prefsclient(long reason, short path)
{
    QOR_ASSERT_MAIN_THREAD();
    if (reason == 1)
        jinspector_recent_read(path);
    else if (reason == 2)
        jinspector_recent_write(path);
}

QOR_END_C
