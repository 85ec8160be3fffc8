// The icon palette box: its record, messages and entry records. The view
// classes are in iconpalette_view.cpp. Main thread only. A box keeps the last
// filter result as category records; each view's component rebuilds its tree
// from them, and the disclosure memory carries open states across rebuilds,
// views and boxes.
#include "jpatcherlib/browser/iconpalette.h"
#include "core/object/class_methods.h"
#include "core/object/cpp_members.h"
#include "jpatcherlib/browser/iconpalette_internal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/browser/objdata.h"
#include "jpatcherlib/view/containedcomponent.h"
#include "qor/qor.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_linklist.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// Turns filter results into category records, and those into the tree a patcher view shows.
// iconpalette_performfilter replaces the box's records and then asks the current component to
// rebuild from them. The messages that scroll, disclose or count go through x->component, which
// iconpalette_newpatcherview sets and iconpalette_freepatcherview clears, so without a view they
// do nothing or answer 0. iconpalette_initclass has to run before a box or an entry record is
// made, because both are allocated from the class pointers it sets.
t_class* s_iconpalette_class = nullptr;
t_class* s_infoclass = nullptr;

// Folds a null dictionary, a missing key and an empty symbol into one null answer, so that
// info_new can pick its defaults with a plain test. Symbols are interned, hence the pointer
// comparison.
t_symbol* entrySym(t_dictionary* d, const char* key)
{
    t_symbol* s = nullptr;
    if (d && dictionary_getsym(d, gensym(key), &s) == QOR_ERR_NONE && s && s != gensym(""))
        return s;
    return nullptr;
}

// ---- entry records ---------------------------------------------------------------------------

t_symbol* info_getname(t_iconpalette_objectinfo* x) { return x->name; }

// Leaves no symbol field of the record null, whatever the entry lacks; iconFor in the view reads
// their s_name without a check. The result is null only when the allocation fails.
t_iconpalette_objectinfo* info_new(t_dictionary* entry)
{
    auto* x = static_cast<t_iconpalette_objectinfo*>(object_alloc(s_infoclass));
    if (!x)
        return nullptr;
    t_symbol* name = entrySym(entry, "name");
    x->name = name ? name : gensym("");
    x->dragrole = gensym("object");
    t_symbol* digest = entrySym(entry, "digest");
    x->digest = digest ? digest : gensym("");
    // Borrowed from the catalogue: freeCategories frees the record but leaves the dictionary
    // alone.
    x->entry = entry;
    t_symbol* pic = entrySym(entry, "pic");
    x->pic = pic ? pic : gensym("newobj.svg");
    t_symbol* action = entrySym(entry, "palette_action");
    t_symbol* caption = entrySym(entry, "palette_caption");
    // The caption falls back to the action and then to the name. An entry named "button" with
    // neither palette key shows and makes "button"; with only a palette_action of "toggle" both
    // fields become "toggle"; with only a palette_caption the action stays "button".
    x->caption = caption ? caption : action ? action : x->name;
    x->action = action ? action : x->name;
    return x;
}

// Frees the entry records by hand, since the vectors hold bare pointers and would drop them
// without freeing. Null is accepted.
void freeCategories(std::vector<t_iconpalette_category>* cats)
{
    if (!cats)
        return;
    for (auto& c : *cats)
        for (t_iconpalette_objectinfo* info : c.entries)
            object_free(info);
    delete cats;
}

// The filter result's categories, "Basic" first and then byte order, as records.
std::vector<t_iconpalette_category>* categoriesFrom(t_hashtab* table, const std::vector<t_iconpalette_category>* previous)
{
    auto* out = new std::vector<t_iconpalette_category>;
    long n = 0;
    t_symbol** keys = nullptr;
    // No table, a failed key query and an empty table all end in an empty vector rather than null,
    // so the old content still gets replaced.
    if (!table || hashtab_getkeys(table, &n, &keys) != QOR_ERR_NONE || n <= 0) {
        sysmem_freeptr(keys);
        return out;
    }
    // Copied so that the key array can be released at once and the names sorted in place.
    std::vector<t_symbol*> names(keys, keys + n);
    sysmem_freeptr(keys);
    // std::sort needs a comparison that is false for an element against itself; the a != b test
    // guarantees that without relying on objdata_categoryname_sort.
    std::sort(names.begin(), names.end(), [](t_symbol* a, t_symbol* b) { return a != b && objdata_categoryname_sort(a, b); });
    for (t_symbol* name : names) {
        t_object* found = nullptr;
        hashtab_lookup(table, name, &found);
        auto* record = reinterpret_cast<t_objcategory*>(found);
        t_iconpalette_category c;
        c.name = name;
        // Reads the previous records, so the caller may free them only after this function has
        // returned.
        if (previous)
            for (const auto& p : *previous)
                if (p.name == name) {
                    c.open[0] = p.open[0];
                    c.open[1] = p.open[1];
                }
        // A key without a record still yields a category, just with no entries.
        const t_atom_long count = record ? linklist_getsize(record->c_objects) : 0;
        for (t_atom_long i = 0; i < count; ++i)
            if (auto* info = info_new(static_cast<t_dictionary*>(linklist_getindex(record->c_objects, i))))
                c.entries.push_back(info);
        out->push_back(std::move(c));
    }
    return out;
}

// ---- messages ------------------------------------------------------------------------------

void iconpalette_performfilter(t_iconpalette* x, t_objdata_filter filter, void* data, long flags, long queryCount,
                               t_object** queries)
{
    QOR_ASSERT_MAIN_THREAD();
    // A null filter gives a null table, which empties the palette.
    t_hashtab* table = filter ? objdata_performfilter(filter, data, flags, queryCount, queries) : nullptr;
    std::vector<t_iconpalette_category>* previous = x->categories;
    // The new records are built while the old ones are alive, because categoriesFrom looks up
    // names in them. The old ones can go before the rebuild: the tree's icons hold string copies
    // and do not point into the records.
    x->categories = categoriesFrom(table, previous);
    freeCategories(previous);
    if (table)
        objdata_freefilterresult(table);
    if (x->component) {
        // A component that has only been built by its constructor is not saved, so its default
        // open states do not land in the shared memory. Later filters save first, because rebuild
        // deletes the headers that hold the states.
        if (!x->component->isFresh())
            x->component->saveDisclosure();
        x->component->rebuild();
    }
}

// Hands out a newly allocated array that the box does not keep, so freeing it falls to the caller.
// With no categories, or when the allocation fails, the caller sees count 0 and a null array: both
// are cleared first and the count is written last.
void iconpalette_getcategories(t_iconpalette* x, long* count, t_symbol*** names)
{
    if (!count || !names)
        return;
    *count = 0;
    *names = nullptr;
    const long n = x->categories ? static_cast<long>(x->categories->size()) : 0;
    if (n == 0)
        return;
    *names = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>(n) * sizeof(t_symbol*)));
    if (!*names)
        return;
    for (long i = 0; i < n; ++i)
        (*names)[i] = (*x->categories)[static_cast<size_t>(i)].name;
    *count = n;
}

void iconpalette_scrolltocategory(t_iconpalette* x, t_symbol* name)
{
    if (!x->component || !name)
        return;
    // A rebuild leaves the layout for a later message-loop turn, so the header's position would be
    // stale without this. The position is asked relative to the content, which is what
    // setViewPosition expects.
    x->component->flushLayout();
    if (auto* h = x->component->header(juce::String::fromUTF8(name->s_name)))
        x->component->getTree().getViewport()->setViewPosition(0, h->getItemPosition(false).getY());
}

// The empty symbol opens all categories. Another name opens that category and closes the rest: of
// "Basic", "Audio" and "Video", the name "Audio" leaves just "Audio" open. A name that matches
// none closes them all. The changes reach the shared memory through
// ContainerItem::itemOpennessChanged.
void iconpalette_disclosecategory(t_iconpalette* x, t_symbol* name)
{
    if (!x->component || !name)
        return;
    auto* root = x->component->getRoot();
    const bool all = name == gensym("");
    const juce::String wanted = juce::String::fromUTF8(name->s_name);
    iconpalette::ContainerItem* chosen = nullptr;
    for (int i = 0; i < root->getNumSubItems(); ++i) {
        auto* h = static_cast<iconpalette::ContainerItem*>(root->getSubItem(i));
        const bool open = all || h->getName() == wanted;
        h->setOpen(open);
        if (open && !all)
            chosen = h;
    }
    // Opening and closing moves the headers, so the layout must be current before scrolling to the
    // chosen one.
    x->component->flushLayout();
    if (chosen)
        x->component->getTree().scrollToKeepItemVisible(chosen);
}

// Counts the icons under open headers only: with 5 icons in an open category and 7 in a closed one
// the answer is 5. This is why a header sends "countchanged" when it opens or closes.
t_atom_long iconpalette_count(t_iconpalette* x)
{
    if (!x->component)
        return 0;
    auto* root = x->component->getRoot();
    t_atom_long n = 0;
    for (int i = 0; i < root->getNumSubItems(); ++i) {
        auto* h = static_cast<iconpalette::ContainerItem*>(root->getSubItem(i));
        if (h->isOpen())
            if (auto* p = h->palette())
                n += p->numIcons();
    }
    return n;
}

// Answers the selected action, as every drag source's "getname" does (a drag
// asks it with no arguments, so there is no out-pointer to write).
t_symbol* iconpalette_getname(t_iconpalette* x) { return x->selectedname; }

void iconpalette_dragobjectcreated(t_iconpalette* x, t_object* made) { object_notify(x, gensym("dragobjectcreated"), made); }

// Reached from PaletteItem::itemClicked; passes the action on as a notification of the same name.
void iconpalette_iconaltclicked(t_iconpalette* x, t_symbol* action) { object_notify(x, gensym("iconaltclicked"), action); }

// Tells the view its items changed size and redraws the box.
void refresh(t_iconpalette* x)
{
    // Item heights follow from the cell size, so the tree has to lay out again and not just
    // repaint.
    if (x->component)
        x->component->getRoot()->treeHasChanged();
    jbox_redraw(&x->b);
}

// Takes width and height, each only when positive: "size 80 0" sets the width to 80 and keeps the
// height. The size setters below rely on this check.
void iconpalette_size(t_iconpalette* x, t_symbol*, long argc, t_atom* argv)
{
    if (argc > 0 && argv && atom_getlong(argv) > 0)
        x->xsize = static_cast<t_int32>(atom_getlong(argv));
    if (argc > 1 && argv && atom_getlong(argv + 1) > 0)
        x->ysize = static_cast<t_int32>(atom_getlong(argv + 1));
    refresh(x);
}

// Writes into the table shared by all palettes, in the order of t_iconpalette_param. Arguments
// past the seventh are ignored, and a symbol leaves its slot as it was, so "0.5 x 0.2" changes the
// first and third values.
void iconpalette_params(t_iconpalette* x, t_symbol*, long argc, t_atom* argv)
{
    float* p = iconpalette_params_table();
    for (long i = 0; i < std::min<long>(argc, k_iconpalette_paramcount); ++i)
        if (argv && (atom_gettype(argv + i) == A_FLOAT || atom_gettype(argv + i) == A_LONG))
            p[i] = static_cast<float>(atom_getfloat(argv + i));
    refresh(x);
}

// Goes through iconpalette_size with the current height, so a width of 0 or less is ignored and
// still answers no error. Only a missing value is an error.
t_errorcode xsize_set(t_iconpalette* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_GENERIC;
    t_atom a[2];
    atom_setlong(a, atom_getlong(av));
    atom_setlong(a + 1, x->ysize);
    iconpalette_size(x, nullptr, 2, a);
    return QOR_ERR_NONE;
}

t_errorcode ysize_set(t_iconpalette* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_GENERIC;
    t_atom a[2];
    atom_setlong(a, x->xsize);
    atom_setlong(a + 1, atom_getlong(av));
    iconpalette_size(x, nullptr, 2, a);
    return QOR_ERR_NONE;
}

void iconpalette_newpatcherview(t_iconpalette* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!view)
        return;
    // The view takes the new component over; when the handover yields null the box keeps the
    // component it had.
    auto* c = patcherview_handover(view, &x->b.b_ob, new iconpalette::ContainedComponent(&x->b.b_ob));
    if (c == nullptr)
        return;
    x->component = c;   // the newest view's component is the one the box's messages reach
    x->root = c->getRoot();
}

void iconpalette_freepatcherview(t_iconpalette* x, t_object*)
{
    QOR_ASSERT_MAIN_THREAD();
    // The open states live in the tree's headers, so they are copied to the shared memory while
    // the component can still be reached.
    if (x->component)
        x->component->saveDisclosure();
    x->component = nullptr;   // the view owns and deletes it
    x->root = nullptr;
}

void iconpalette_nothing(t_iconpalette*, t_object*) {}

t_errorcode iconpalette_notify(t_iconpalette* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    return jbox_notify(&x->b, s, msg, sender, data);
}

void* iconpalette_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d)
        return nullptr;
    auto* x = static_cast<t_iconpalette*>(object_alloc(s_iconpalette_class));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOFRAME | BOXFLAG_GROWBOTH, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;   // the box is its own first inlet
    x->root = nullptr;
    x->component = nullptr;
    x->fontname = nullptr;
    x->scrollpos = 0;
    x->xsize = 68;
    x->ysize = 54;
    x->selectedname = gensym("");
    x->dragrole = gensym("object");
    qor::members_new(x->categories);
    // Comes after the fields have their values: the size setters read the other dimension, and
    // refresh tests x->component.
    attr_dictionary_process(x, d);
    jbox_ready(&x->b);
    return x;
}

// Leaves the component alone, as it belongs to the view.
void iconpalette_free(t_iconpalette* x)
{
    jbox_free(&x->b);
    freeCategories(x->categories);
    x->categories = nullptr;
}

struct Msg {
    const char* name;
    method fn;
};

// A_CANT messages take raw C arguments without type checks, so a sender must match the function's
// parameters exactly.
constexpr long k_private = A_CANT;

}  // namespace

// Fractions in the order of t_iconpalette_param, scaled by the cell when drawing. In a 68 by 54
// cell the icon size 0.61 asks for 41.48 of the width, and the font size 0.235 gives a caption
// 12.69 high.
float* iconpalette_params_table()
{
    static float params[k_iconpalette_paramcount] = {0.61f, 0.235f, 0.175f, 0.11f, 0.04f, 0.06f, 0.09f};
    return params;
}

// Keyed by the name alone, so equally named categories in two palettes share one state.
std::map<std::string, bool>& iconpalette_disclosure()
{
    static auto* memory = new std::map<std::string, bool>;   // lives until exit, shared by every palette
    return *memory;
}

// Answers null until iconpalette_initclass has registered the class, and for boxes of other
// classes; the view code relies on that to fall back to its defaults.
t_iconpalette* iconpalette_cast(t_object* box)
{
    return box && s_iconpalette_class && object_classname(box) == gensym("iconpalette") ? reinterpret_cast<t_iconpalette*>(box)
                                                                         : nullptr;
}

iconpalette::ContainedComponent* iconpalette_getcomponent(t_object* box)
{
    t_iconpalette* x = iconpalette_cast(box);
    return x ? x->component : nullptr;
}

QOR_BEGIN_C

void iconpalette_initclass(void)
{
    // The pointer is set at the very end, so a second call returns here with both classes
    // registered.
    if (s_iconpalette_class)
        return;
    t_class* info = class_new("iconpalette_objectinfo", nullptr, nullptr, sizeof(t_iconpalette_objectinfo), nullptr, 0);
    class_addmethod(info, as_method(info_getname), "getname", A_CANT, 0);
    class_addattr(info, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr,
                                        offsetof(t_iconpalette_objectinfo, dragrole)));
    class_register(gensym("nobox"), info);
    s_infoclass = info;

    t_class* c = class_new("iconpalette", as_method(iconpalette_new), as_method(iconpalette_free), sizeof(t_iconpalette),
                           nullptr, A_GIMME, 0);
    // Makes the constructor receive a dictionary; iconpalette_new gives up without one.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    // Has to precede the "patching_rect" default below, an attribute that comes from the box
    // class.
    jbox_initclass(c, 0);
    for (const Msg& m : {Msg{"performfilter", as_method(iconpalette_performfilter)},
                         Msg{"getcategories", as_method(iconpalette_getcategories)},
                         Msg{"scrolltocategory", as_method(iconpalette_scrolltocategory)},
                         Msg{"disclosecategory", as_method(iconpalette_disclosecategory)},
                         Msg{"count", as_method(iconpalette_count)}, Msg{"getname", as_method(iconpalette_getname)},
                         Msg{"dragobjectcreated", as_method(iconpalette_dragobjectcreated)},
                         Msg{"iconaltclicked", as_method(iconpalette_iconaltclicked)},
                         Msg{"notify", as_method(iconpalette_notify)},
                         Msg{"newpatcherview", as_method(iconpalette_newpatcherview)},
                         Msg{"freepatcherview", as_method(iconpalette_freepatcherview)},
                         Msg{"patcherview_vis", as_method(iconpalette_nothing)},
                         Msg{"patcherview_invis", as_method(iconpalette_nothing)}})
        class_addmethod(c, m.fn, m.name, k_private, 0);
    qor::add_messages(c, {
        {"params", as_method(iconpalette_params), {A_GIMME}},
        {"size", as_method(iconpalette_size), {A_GIMME}},
    });
    class_addattr(c, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_iconpalette, dragrole)));
    // The two sizes have setters because a change must lay the tree out again; the other
    // attributes just store their value. Setting "selectedname" from outside therefore does not
    // move the highlight.
    class_addattr(c, attr_offset_new("xsize", gensym("int32"), 0, nullptr, as_method(xsize_set), offsetof(t_iconpalette, xsize)));
    class_addattr(c, attr_offset_new("ysize", gensym("int32"), 0, nullptr, as_method(ysize_set), offsetof(t_iconpalette, ysize)));
    class_addattr(c, attr_offset_new("fontname", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_iconpalette, fontname)));
    class_addattr(c, attr_offset_new("selectedname", gensym("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_iconpalette, selectedname)));
    class_addattr(c, attr_offset_new("scrollpos", gensym("float64"), 0, nullptr, nullptr, offsetof(t_iconpalette, scrollpos)));
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100. 100.");
    class_attr_addattr_parse(c, "dragrole", "default", gensym("symbol"), 0, "object");
    // The same 68 and 54 stand in iconpalette_new and as fallbacks in PaletteItem::cellWidth and
    // cellHeight; change them together.
    class_attr_addattr_parse(c, "xsize", "default", gensym("int32"), 0, "68");
    class_attr_addattr_parse(c, "ysize", "default", gensym("int32"), 0, "54");
    class_register(gensym("box"), c);
    s_iconpalette_class = c;
}

QOR_END_C
