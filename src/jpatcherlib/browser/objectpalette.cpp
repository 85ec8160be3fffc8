// The object palette: entries read once from the palette files, sorted into
// categories, laid out as picture boxes in the palette patcher; clicks, keys
// and the tab box pick a category or make a box in the target view.
// Main thread only. One palette for the program; "All" owns the entries read
// from files, every other category refers to them. Recent lives only while
// the program runs.
#include "jpatcherlib/browser/objectpalette.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/boxsets.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/jclue.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_linklist.h"
#include "qor/qor_path.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systime.h"

using qor::as_method;

namespace {

// Both classes are registered once by initClasses and stay set after a shutdown, so a later
// startup reuses them.
t_class* s_paletteclass = nullptr;
t_class* s_objectpalette_categoryclass = nullptr;
// Set by the first startup and cleared by shutdown; while it is set, startup hands back this
// palette instead of building another.
t_objectpalette* s_palette = nullptr;

t_object* objOf(t_atom* a) { return static_cast<t_object*>(atom_getobj(a)); }

constexpr t_rect k_defaultRect = {78, 289, 554, 256};
// Special keys have negative codes, which keeps them clear of the 1 to 255 range that
// objectpalette_keyaction tests for printable characters.
constexpr long k_keyEscape = -3, k_keyReturn = -4, k_keyTab = -5, k_keyUp = -9, k_keyDown = -10, k_keyLeft = -11,
               k_keyRight = -12;

// ---- categories and entries --------------------------------------------------------------------

t_palettecategory* category_new(t_symbol* name, long kind, bool ownsEntries)
{
    // Needs the category class, so initClasses must have run first. Null is returned when the
    // allocation fails, and appendEntries then leaves the entry out of that category.
    auto* c = static_cast<t_palettecategory*>(object_alloc(s_objectpalette_categoryclass));
    if (!c)
        return nullptr;
    c->c_name = name;
    c->c_kind = kind;
    c->c_entries = linklist_new();
    // One entry can sit in several categories at once, so just one list may free it. An owning
    // list frees its entries with itself; a referring list lets go of them untouched.
    linklist_flags(c->c_entries, ownsEntries ? OBJ_FLAG_OBJ : OBJ_FLAG_REF);
    return c;
}

// Runs as the class's free method when the category object is freed. Whether the entries go too
// depends on the flag category_new gave the list.
void category_free(t_palettecategory* c) { object_free(c->c_entries); }

// Symbols are unique, so names are compared by pointer. Gives null for an unknown name, which
// appendEntries takes as the cue to create the category and switchCategory as the cue to do
// nothing.
t_palettecategory* findCategory(t_objectpalette* x, t_symbol* name)
{
    if (name == gensym("All"))
        return x->p_all;
    for (t_atom_long i = 0; i < linklist_getsize(x->p_categories); ++i) {
        auto* c = static_cast<t_palettecategory*>(linklist_getindex(x->p_categories, i));
        if (c->c_name == name)
            return c;
    }
    return nullptr;
}

// A missing dictionary, a failed lookup and an empty symbol all come back as null, so callers have
// one case to test.
t_symbol* palette_entrySym(t_dictionary* d, const char* key)
{
    t_symbol* s = nullptr;
    if (d && dictionary_getsym(d, gensym(key), &s) == QOR_ERR_NONE && s && s != gensym(""))
        return s;
    return nullptr;
}

// Ranks "first" as 0, "last" as 2 and anything else as 1, including an entry with no palette_order
// at all.
int orderRank(t_dictionary* e)
{
    t_symbol* o = palette_entrySym(e, "palette_order");
    return o == gensym("first") ? 0 : o == gensym("last") ? 2 : 1;
}

// A value that is neither an integer nor a float counts as no number. On false, out is left as it
// was.
bool numericalOrder(t_dictionary* e, double* out)
{
    t_atom a;
    if (!dictionary_hasentry(e, gensym("palette_numerical_order")) ||
        dictionary_getatom(e, gensym("palette_numerical_order"), &a) != QOR_ERR_NONE ||
        (atom_gettype(&a) != A_LONG && atom_gettype(&a) != A_FLOAT))
        return false;
    *out = atom_getfloat(&a);
    return true;
}

// True when a new entry a goes before the existing entry b.
bool goesBefore(t_dictionary* a, t_dictionary* b)
{
    // Three keys in turn: the rank, then the number, then the action name. A later key is
    // consulted only when the earlier ones do not decide, so a "last" entry numbered 1 still
    // follows an unranked entry numbered 50.
    const int ra = orderRank(a), rb = orderRank(b);
    if (ra != rb)
        return ra < rb;
    double na = 0, nb = 0;
    const bool hasA = numericalOrder(a, &na), hasB = numericalOrder(b, &nb);
    // A numbered entry goes before one without a number. With equal numbers the new entry also
    // goes first, so entries sharing a number end up in the reverse of the order they were read.
    if (hasA)
        return !hasB || nb >= na;
    if (hasB)
        return false;
    t_symbol* aa = palette_entrySym(a, "palette_action");
    t_symbol* ab = palette_entrySym(b, "palette_action");
    // Byte order, so capitals sort before small letters. Equal names give false, which puts the
    // new entry after the one already there.
    return std::strcmp(aa ? aa->s_name : "", ab ? ab->s_name : "") < 0;
}

// Puts e in front of the first entry it precedes, or at the end. This relies on the list being in
// order already: with entries numbered 1 and 3, a new 2 passes the first, stops at the second and
// goes in at index 1.
void insertSorted(t_palettecategory* c, t_dictionary* e)
{
    const t_atom_long n = linklist_getsize(c->c_entries);
    for (t_atom_long i = 0; i < n; ++i)
        if (goesBefore(e, static_cast<t_dictionary*>(linklist_getindex(c->c_entries, i)))) {
            linklist_insertindex(c->c_entries, e, i);
            return;
        }
    linklist_append(c->c_entries, e);
}

// Files each entry under every category it names, creating categories on first mention, then hands
// it to "All". New categories are appended, so the order in which names are first met is also the
// order of the tabs.
void appendEntries(t_objectpalette* x, long count, t_atom* dicts)
{
    x->p_total += count;
    for (long i = 0; i < count; ++i) {
        auto* e = static_cast<t_dictionary*>(atom_getobj(dicts + i));
        if (!e)
            continue;
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(e, gensym("palette_category"), &ac, &av) == QOR_ERR_NONE)
            for (long k = 0; k < ac; ++k) {
                t_symbol* name = atom_gettype(av + k) == A_SYM ? atom_getsym(av + k) : nullptr;
                // A category name may arrive as a string object instead of a symbol; its text is
                // turned into a symbol so that findCategory can compare pointers.
                if (!name && atom_gettype(av + k) == A_OBJ && atom_getobj(av + k) &&
                    object_classname(atom_getobj(av + k)) == gensym("string"))
                    name = gensym(static_cast<const char*>(object_method(atom_getobj(av + k), gensym("getptr"))));
                // "All" is skipped because each entry is added to it once below. A second place in
                // that owning list would have the entry freed twice.
                if (!name || name == gensym("") || name == gensym("All"))
                    continue;
                t_palettecategory* c = findCategory(x, name);
                if (!c && (c = category_new(name, 0, false)) != nullptr)
                    linklist_append(x->p_categories, c);
                // An entry that names the same category twice is still listed there once.
                if (c && linklist_objptr2index(c->c_entries, e) < 0)
                    insertSorted(c, e);
            }
        // From here "All" owns the entry, including one that names no category.
        insertSorted(x->p_all, e);
    }
}

// ---- reading ----------------------------------------------------------------------------------

void readPaletteFiles(t_objectpalette* x, short folder)
{
    // Folder 0 means that no such folder was found; the palette then starts with no entries.
    if (!folder)
        return;
    t_symbol* required[] = {gensym("palette_action"), gensym("pic"), nullptr};
    t_symbol* optional[] = {gensym("palette_category"), gensym("palette_caption"), gensym("palette_order"),
                            gensym("palette_numerical_order"), nullptr};
    t_folderiter* it = path_openfolder(folder);
    if (!it)
        return;
    char name[MAX_PATH_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile(it, &type, name, 0)) {
        const size_t len = std::strlen(name);
        // The length test comes first because name + len - 5 would point before the buffer for a
        // shorter name. The suffix comparison is case-sensitive.
        if (len < 5 || std::strcmp(name + len - 5, ".json") != 0)
            continue;
        t_dictionary* d = nullptr;
        if (dictionary_read(name, folder, &d) != QOR_ERR_NONE || !d)
            continue;
        long count = 0;
        t_atom* dicts = nullptr;
        if (jpatcher_dictionary_query(d, nullptr, required, optional, &count, &dicts) == QOR_ERR_NONE)
            appendEntries(x, count, dicts);
        // The array goes, but the entries its atoms point to stay: appendEntries has put them in
        // "All".
        sysmem_freeptr(dicts);
        object_free(d);
    }
    path_closefolder(it);
}

// The value next to the first box carrying the marker; false when unreadable.
bool modelValue(t_dictionary* model, t_symbol* marker, t_symbol* key, long want, t_atom* out)
{
    // Walks patcher, boxes, then each item's box dictionary until one has both a qorclass and the
    // marker key. That box decides the result: if its key is missing or holds fewer than the
    // wanted number of values, the search does not go on to another box.
    t_object* pd = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    if (!model || dictionary_getdictionary(model, gensym("patcher"), &pd) != QOR_ERR_NONE || !pd ||
        dictionary_getatoms(reinterpret_cast<t_dictionary*>(pd), gensym("boxes"), &ac, &av) != QOR_ERR_NONE)
        return false;
    for (long i = 0; i < ac; ++i) {
        t_object* outer = objOf(av + i);
        t_object* bo = nullptr;
        if (!outer || object_classname(outer) != gensym("dictionary") ||
            dictionary_getdictionary(reinterpret_cast<t_dictionary*>(outer), gensym("box"), &bo) != QOR_ERR_NONE || !bo)
            continue;
        auto* box = reinterpret_cast<t_dictionary*>(bo);
        if (!dictionary_hasentry(box, gensym("qorclass")) || !dictionary_hasentry(box, marker))
            continue;
        long n = 0;
        t_atom* v = nullptr;
        if (dictionary_getatoms(box, key, &n, &v) != QOR_ERR_NONE || n < want)
            return false;
        for (long k = 0; k < want; ++k) {
            // Lists must be numeric throughout. A single value is passed on whatever its type, so
            // readModel checks the type itself. After a false return out may be partly filled and
            // must not be used.
            if (want > 1 && atom_gettype(v + k) != A_LONG && atom_gettype(v + k) != A_FLOAT)
                return false;
            out[k] = v[k];
        }
        return true;
    }
    return false;
}

void modelRect(t_dictionary* m, const char* marker, const char* key, t_rect* r, t_rect dflt)
{
    t_atom a[4];
    *r = dflt;
    // The default is already in place, so a missing model, a missing box or a malformed list
    // leaves a usable rectangle.
    if (modelValue(m, gensym(marker), gensym(key), 4, a)) {
        const t_rect got = {atom_getfloat(a), atom_getfloat(a + 1), atom_getfloat(a + 2), atom_getfloat(a + 3)};
        if (std::isfinite(got.x) && std::isfinite(got.y) && std::isfinite(got.width) && std::isfinite(got.height))
            *r = got;   // an infinite number in a model gives the default
    }
}

void modelColour(t_dictionary* m, const char* marker, const char* key, t_jrgba* c, t_jrgba dflt)
{
    t_atom a[4];
    *c = dflt;
    if (modelValue(m, gensym(marker), gensym(key), 4, a))
        *c = {atom_getfloat(a), atom_getfloat(a + 1), atom_getfloat(a + 2), atom_getfloat(a + 3)};
}

// Fills in the palette's size, font, spacing and colours. Without a model file m stays null, which
// modelValue accepts, so every setting falls back to its default.
void readModel(t_objectpalette* x, short folder, const t_rect* wanted)
{
    t_dictionary* m = nullptr;
    if (folder)
        dictionary_read("palette-model.json", folder, &m);
    t_rect size;
    modelRect(m, "palette_size", "patching_rect", &size, k_defaultRect);
    // The caller's rectangle wins as soon as its width or height is non-zero; a null or zero-sized
    // one gives way to the model's size.
    x->p_rect = wanted && (wanted->width != 0 || wanted->height != 0) ? *wanted : size;
    t_atom a;
    x->p_labelfontname = modelValue(m, gensym("palette_label_font"), gensym("fontname"), 1, &a) && atom_gettype(&a) == A_SYM
                             ? atom_getsym(&a)
                             : gensym("Arial");
    x->p_labelfontsize = modelValue(m, gensym("palette_label_fontsize"), gensym("fontsize"), 1, &a) &&
                                 (atom_gettype(&a) == A_FLOAT || atom_gettype(&a) == A_LONG) &&
                                 atom_getfloat(&a) > 0 && atom_getfloat(&a) <= 1000   // no label is bigger
                             ? atom_getfloat(&a)
                             : 12;
    modelRect(m, "palette_icon_dimensions", "patching_rect", &x->p_icondim, {0, 0, 48, 48});
    modelRect(m, "palette_icon_spacing", "patching_rect", &x->p_iconspacing, {12, 40, 60, 80});
    modelRect(m, "palette_icon_labelmargin", "patching_rect", &x->p_labelmargin, {0, 0, 0, 4});
    modelColour(m, "palette_label_color", "color", &x->p_labelcolor, {1, 1, 1, 1});
    modelColour(m, "palette_label_textcolor", "textcolor", &x->p_labeltextcolor, {1, 1, 1, 1});
    modelColour(m, "palette_color", "color", &x->p_palettecolor, {0, 0, 0, 0.6});
    if (m)
        object_free(m);
}

// ---- the palette patcher ------------------------------------------------------------------------

void layout(t_objectpalette* x, long n)
{
    // gridPlace reads the numbers stored here, so this must run again whenever the rectangle or
    // the number of pictures changes, before any box is placed.
    const t_palettegrid g = objectpalette_calcspacing(x->p_rect.width, x->p_rect.height, x->p_iconspacing.x,
                                                      x->p_iconspacing.y, n);
    x->p_columns = g.columns;
    x->p_cellwidth = g.cellwidth;
    x->p_rowpitch = g.rowpitch;
    x->p_iconsize = g.iconsize;
}

t_rect gridPlace(t_objectpalette* x, long i)
{
    // An empty category in a narrow palette can give 0 columns; the floor of 1 keeps the remainder
    // and the division below from dividing by zero. With 8 columns, 64-wide cells, a row pitch of
    // 64 and spacing 12, 40, index 10 is column 2 of row 1, placed at x = 140, y = 104.
    const long cols = std::max(1L, x->p_columns);
    return {static_cast<double>(i % cols) * x->p_cellwidth + x->p_iconspacing.x,
            static_cast<double>(i / cols) * x->p_rowpitch + x->p_iconspacing.y, x->p_iconsize, x->p_iconsize};
}

// Copies the entry's identity onto its picture. Clicks, captions and the type-ahead search read
// these attributes from the box and not from the entry, and switchCategory knows the pictures by
// palette_action.
void addBoxAttrs(t_objectpalette* x, t_object* box, t_dictionary* e)
{
    constexpr long k_flags = 0x300;
    t_atom a;
    atom_setsym(&a, palette_entrySym(e, "palette_action"));
    object_addattr(box, attribute_new_atoms("palette_action", gensym("symbol"), k_flags, 1, &a));
    if (t_symbol* caption = palette_entrySym(e, "palette_caption")) {
        atom_setsym(&a, caption);
        object_addattr(box, attribute_new_atoms("palette_caption", gensym("symbol"), k_flags, 1, &a));
    }
    t_atom_long proto = 0;
    if (dictionary_getlong(e, gensym("isproto"), &proto) == QOR_ERR_NONE && proto) {
        atom_setlong(&a, 1);
        object_addattr(box, attribute_new_atoms("isproto", gensym("long"), k_flags, 1, &a));
    }
    (void) x;
}

// Describes the picture as a dictionary nested under "box" and asks the palette patcher to create
// it. Returns null when no box comes back.
t_object* newPicture(t_objectpalette* x, t_dictionary* e, t_rect r)
{
    t_symbol* pic = palette_entrySym(e, "pic");
    t_dictionary* d = pic ? dictionary_sprintf("@qorclass fpic @patching_rect %.6f %.6f %.6f %.6f @pic %s @autofit 1",
                                               r.x, r.y, r.width, r.height, pic->s_name)
                          : dictionary_sprintf("@qorclass fpic @patching_rect %.6f %.6f %.6f %.6f @autofit 1", r.x, r.y,
                                               r.width, r.height);
    if (!d)
        return nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    // An entry without a picture file can carry the image itself; its atoms are passed on as the
    // box's data.
    if (!pic && dictionary_getatoms(e, gensym("previewimagedata"), &ac, &av) == QOR_ERR_NONE)
        dictionary_appendatoms(d, gensym("data"), ac, av);
    t_dictionary* outer = dictionary_new();
    dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<t_object*>(d));
    t_atom arg, rv;
    atom_setobj(&arg, outer);
    // Preset to a null object, so a call that leaves rv alone reads as a failure below.
    atom_setobj(&rv, nullptr);
    object_method_typed(x->p_patcher, gensym("newobject"), 1, &arg, &rv);
    object_free(outer);
    return atom_gettype(&rv) == A_OBJ ? objOf(&rv) : nullptr;
}

// Makes the pictures for a category but does not remove those already in the patcher, so
// switchCategory deletes the old ones first. At startup there are none. An unknown name changes
// nothing.
void buildCategory(t_objectpalette* x, t_symbol* name)
{
    t_palettecategory* c = findCategory(x, name);
    if (!c)
        return;
    const long n = static_cast<long>(linklist_getsize(c->c_entries));
    layout(x, n);
    if (x->p_shownboxes)
        object_free(x->p_shownboxes);
    x->p_shownboxes = linklist_new();
    // The patcher owns the boxes; this list refers to them in display order for arrow keys, search
    // and resizing.
    linklist_flags(x->p_shownboxes, OBJ_FLAG_REF);
    for (long i = 0; i < n; ++i) {   // a box that cannot be made leaves a gap
        auto* e = static_cast<t_dictionary*>(linklist_getindex(c->c_entries, i));
        // The place comes from the entry's index, not from the number of boxes made so far.
        t_object* box = newPicture(x, e, gridPlace(x, i));
        if (!box)
            continue;
        addBoxAttrs(x, box, e);
        linklist_append(x->p_shownboxes, box);
    }
    x->p_current = name;
}

void switchCategory(t_objectpalette* x, t_symbol* name)
{
    // Tested before anything is deleted, so an unknown name leaves the current pictures in place.
    if (!findCategory(x, name))
        return;
    for (t_object* b = jpatcher_get_firstobject(x->p_patcher); b;) {
        // Fetched before the deletion, since b cannot be asked for its neighbour afterwards.
        t_object* next = jbox_get_nextobject(b);
        // Goes by what a box carries, so the tab box, which has no palette_action and is no
        // comment, survives the switch.
        if (object_attr_get(b, gensym("palette_action")) || jbox_getclassname(reinterpret_cast<t_jbox*>(b)) == gensym("comment"))
            jpatcher_deleteobj(reinterpret_cast<t_jpatcher*>(x->p_patcher), reinterpret_cast<t_jbox*>(b));
        b = next;
    }
    // The list still refers to the boxes just deleted, so it is dropped before anything can read
    // it.
    if (x->p_shownboxes)
        object_free(x->p_shownboxes);
    x->p_shownboxes = nullptr;
    buildCategory(x, name);
}

std::string tabList(t_objectpalette* x)
{
    std::string tabs;   // no fixed buffer: every category's name is listed whole
    for (t_atom_long i = 0; i < linklist_getsize(x->p_categories); ++i) {
        auto* c = static_cast<t_palettecategory*>(linklist_getindex(x->p_categories, i));
        // Lists the categories of kind 0 in list order. objectpalette_notify counts by the same
        // rule to turn a tab index back into a category, so the two must change together.
        if (c->c_kind == 0)
            tabs += std::string(c->c_name->s_name) + " ";
    }
    return tabs;
}

void makeTabBox(t_objectpalette* x)
{
    const std::string tabs = tabList(x);
    // The tab box sits 12 from either side: a palette 554 wide gives it 530.
    // objectpalette_resizeaction repeats these figures and must stay in step with them.
    x->p_tabbox = newobject_sprintf(
        x->p_patcher,
        "@qorclass tab @patching_rect %.6f %.6f %.6f %.6f @fontsize 11.6 @fontname Arial @fontface bold @tabs %s @mode 1"
        "\t\t@round 18 @textcolor 1. 1. 1. 1. @tabcolor .28 .28 .28 .49 @htextcolor 1. .71 .26 1. @htabcolor .28 .28 .28 "
        ".86\t\t@clicktextcolor 1. 1. 1. 1. @clicktabcolor .28 .28 .28 .6 @hovertextcolor .78 .78 .78 1. @hovertabcolor "
        ".28 .28 .28 .4  @spacing_x 8",
        12.0, 8.0, x->p_rect.width - 24, 22.0, tabs.c_str());
    if (!x->p_tabbox)
        return;
    // Selects the first tab, "All", which startup has just built. Attaching comes after this, so
    // the selection does not come back through objectpalette_notify.
    object_method(jbox_get_object(x->p_tabbox), gensym("int"), reinterpret_cast<void*>(0));
    object_attach_byptr(x, x->p_tabbox);
}

// ---- actions -----------------------------------------------------------------------------------

t_symbol* boxSym(t_object* box, const char* attr)
{
    // Checks that the attribute exists before reading it, because most callers pass whatever box
    // is under the pointer. A null box, a missing attribute and an empty value all give null.
    if (!box || !object_attr_get(box, gensym(attr)))
        return nullptr;
    t_symbol* s = object_attr_getsym(box, gensym(attr));
    return s && s != gensym("") ? s : nullptr;
}

void addRecent(t_objectpalette* x, t_symbol* action)
{
    t_linklist* r = x->p_recent->c_entries;
    // A repeated click on the same object finds its entry already in front and leaves the list
    // alone.
    if (linklist_getsize(r) > 0 && palette_entrySym(static_cast<t_dictionary*>(linklist_getindex(r, 0)), "palette_action") == action)
        return;
    t_dictionary* found = nullptr;
    // Recent stores the entry itself, not the name, so the action is looked up in "All", and the
    // first match is taken. An action with no entry is not recorded.
    for (t_atom_long i = 0; i < linklist_getsize(x->p_all->c_entries) && !found; ++i) {
        auto* e = static_cast<t_dictionary*>(linklist_getindex(x->p_all->c_entries, i));
        if (palette_entrySym(e, "palette_action") == action)
            found = e;
    }
    if (!found)
        return;
    // Chucking takes the entry out without freeing it, as "All" still owns it. Putting it back at
    // index 0 keeps each entry listed once: a, b, c followed by a click on c becomes c, a, b.
    // Pictures on show are not rebuilt here.
    linklist_chuckobject(r, found);
    linklist_insertindex(r, found, 0);
}

// Makes a box of the class in the target view's patcher, through its controller when it has one.
void construct(t_object* view, t_symbol* action)
{
    // Without a target view, a patcher in it or an action, nothing is made. clickBox does not
    // learn of this and reports the click as handled all the same.
    t_jpatcher* p = view ? patcherview_get_patcher(view) : nullptr;
    if (!p || !action)
        return;
    t_dictionary* outer = dictionary_new();
    dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<t_object*>(dictionary_sprintf(
                                                       "@qorclass %s @patching_position 0. 0. @orderfront 1", action->s_name)));
    t_object* controller = object_attr_getobj(p, gensym("controller"));
    t_atom av[2], rv;
    // The controller's message takes a leading 0 before the dictionary; the patcher's own message
    // takes the dictionary alone, hence av + 1 below.
    atom_setlong(av, 0);
    atom_setobj(av + 1, outer);
    atom_setobj(&rv, nullptr);
    if (controller)
        object_method_typed(controller, gensym("newobjects"), 2, av, &rv);
    else
        object_method_typed(p, gensym("newobject"), 1, av + 1, &rv);
    object_free(outer);
}

// Returns -1 for the tab box, 1 after a click on a picture and 0 for anything else, a change of
// category included. objectpalette_keyaction passes the same result on for the Return key.
t_atom_long clickBox(t_objectpalette* x, t_object* target, t_object* box)
{
    if (box && box == x->p_tabbox)
        return -1;
    if (t_symbol* action = boxSym(box, "palette_action")) {
        addRecent(x, action);
        construct(target, action);
        jclue_clear();
        return 1;
    }
    t_symbol* tab = boxSym(box, "palette_tab_action");
    // Picking the category already on show is ignored, which saves deleting and rebuilding its
    // pictures.
    if (tab && tab != x->p_current && findCategory(x, tab)) {
        switchCategory(x, tab);
        x->p_showingprotos = 0;
    }
    return 0;
}

// Besides returning the text, this writes the clue for a box that has an action. The caption is
// preferred, then the action name; a box with neither, or no box, gives null.
t_symbol* captionOf(t_objectpalette* x, t_object* box)
{
    t_symbol* caption = boxSym(box, "palette_caption");
    t_symbol* action = boxSym(box, "palette_action");
    if (action) {
        char text[512];
        std::snprintf(text, sizeof text, "%s. Click to create an instance of the %s object", "No description available",
                      action->s_name);
        jclue_writetext(0, (caption ? caption : action)->s_name, text);
    }
    (void) x;
    return caption ? caption : action;
}

long shownIndex(t_objectpalette* x, t_object* box)
{
    // Gives -1 when there is no box or no list, and arrowMove treats any negative index as nothing
    // tracked yet.
    return box && x->p_shownboxes ? static_cast<long>(linklist_objptr2index(x->p_shownboxes, box)) : -1;
}

t_object* shownAt(t_objectpalette* x, long i)
{
    const long n = x->p_shownboxes ? static_cast<long>(linklist_getsize(x->p_shownboxes)) : 0;
    // An index out of range gives null. stringSearch uses that to end its loop, and arrowMove to
    // notice a step off the grid.
    return i >= 0 && i < n ? static_cast<t_object*>(linklist_getindex(x->p_shownboxes, i)) : nullptr;
}

t_object* arrowMove(t_objectpalette* x, t_object* tracked, long key)
{
    const long n = x->p_shownboxes ? static_cast<long>(linklist_getsize(x->p_shownboxes)) : 0;
    if (n == 0)
        return tracked;
    const long at = shownIndex(x, tracked);
    // With nothing tracked, Right and Down enter at the first picture, Left and Up at the last.
    if (at < 0)
        return shownAt(x, key == k_keyRight || key == k_keyDown ? 0 : n - 1);
    // Up and Down move by a whole row. With 8 columns, Down from index 3 goes to 11, while Right
    // from 7 runs on to 8 at the start of the next row. A step past either end leaves the tracked
    // box as it is.
    const long step = key == k_keyRight ? 1 : key == k_keyLeft ? -1 : key == k_keyDown ? x->p_columns : -x->p_columns;
    t_object* next = shownAt(x, at + step);
    return next ? next : tracked;
}

}  // namespace

// ---- closest match --------------------------------------------------------------------------

// Whether caption n beats the best caption b for the search text s.
static bool beats(const char* b, const char* n, const char* s)
{
    // Compares both captions letter by letter, ignoring their case; s must already be lower case.
    // The decision falls at the first letter where the two captions differ, and if s runs out
    // before that the current best stays.
    for (size_t i = 0;; ++i) {
        if (!s[i])
            return false;
        if (!b[i])
            return n[i] != 0;
        if (!n[i])
            return false;
        const unsigned char cb = static_cast<unsigned char>(std::tolower(b[i])),
                            cn = static_cast<unsigned char>(std::tolower(n[i])), cs = static_cast<unsigned char>(s[i]);
        if (cb == cn)
            continue;
        // At the deciding letter an exact match wins. For "bu", with "bang" as the best and
        // "button" as the new caption, the first letters agree and the second gives a against u,
        // so "button" takes over.
        if (cb == cs)
            return false;
        if (cn == cs)
            return true;
        if (cn > cs)
            return cb > cs;
        if (cb > cs)
            return false;
        // Both letters sort before the typed one, so the nearer wins: for m, k at distance 2 beats
        // c at distance 10.
        return cs - cn < cs - cb;
    }
}

static t_object* stringSearch(t_objectpalette* x)
{
    t_object* best = nullptr;
    std::string bestText;
    const char* s = x->p_search;
    // Goes through the pictures on show, not the whole catalogue, keeping the best so far. Boxes
    // with neither caption nor action are passed over.
    for (long i = 0; t_object* box = shownAt(x, i); ++i) {
        t_symbol* caption = boxSym(box, "palette_caption");
        if (!caption)
            caption = boxSym(box, "palette_action");
        if (!caption)
            continue;
        if (!best || beats(bestText.c_str(), caption->s_name, s)) {
            best = box;
            bestText = caption->s_name;
        }
    }
    // The best of a poor lot is no match: its first letter must be the first one typed. Later
    // letters need not match, so a mistyped ending still finds the nearest caption.
    if (!best || bestText.empty() || std::tolower(static_cast<unsigned char>(bestText[0])) != s[0])
        return nullptr;
    return best;
}

// The result in rv is an object when the tracked box should move, and otherwise a number: 0 for
// nothing done, 1 for Escape, or the result of clickBox for Return.
static void objectpalette_keyaction(t_objectpalette* x, t_object* target, t_object*, t_object* tracked, long key,
                                    long shift, t_atom* rv)
{
    atom_setlong(rv, 0);
    const bool printable = key >= 1 && key <= 255 && std::isprint(static_cast<int>(key));
    // Any other key ends the search in progress, so the next letter starts a new one.
    if (!printable) {
        x->p_newsearch = 1;
        x->p_lastkeytime = 0;
    }
    if (key == k_keyRight || key == k_keyLeft || key == k_keyDown || key == k_keyUp) {
        atom_setobj(rv, arrowMove(x, tracked, key));
    } else if (key == k_keyTab) {
        // Only the tab box is told; the pictures follow when it reports its new activetab to
        // objectpalette_notify.
        if (x->p_tabbox)
            object_method(jbox_get_object(x->p_tabbox), gensym(shift ? "prev" : "next"));
    } else if (key == k_keyReturn) {
        if (boxSym(tracked, "palette_action"))
            atom_setlong(rv, clickBox(x, target, tracked));
    } else if (key == k_keyEscape) {
        atom_setlong(rv, 1);
    } else if (printable) {
        const long now = static_cast<long>(systime_ms());
        // Letters at most a second apart build up one search text; a longer pause starts afresh. A
        // last time of 0 means that no search is under way.
        if (x->p_lastkeytime == 0 || now - x->p_lastkeytime > 1000)
            x->p_newsearch = 1;
        x->p_lastkeytime = now;
        // Starting over at 127 letters bounds the writes below: the last letter goes to index 126
        // and its terminating zero to 127.
        if (x->p_newsearch || x->p_searchlen >= 127) {
            x->p_searchlen = 0;
            x->p_newsearch = 0;
        }
        x->p_search[x->p_searchlen++] = static_cast<char>(std::tolower(static_cast<int>(key)));
        x->p_search[x->p_searchlen] = 0;
        if (t_object* found = stringSearch(x))
            atom_setobj(rv, found);
    }
}

// ---- messages --------------------------------------------------------------------------------

static t_errorcode objectpalette_clickaction(t_objectpalette* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    // The arguments are positional: the target view at 0 and the box at 2. A short list leaves
    // them null, which clickBox accepts.
    t_object* target = argc > 0 ? objOf(argv) : nullptr;
    t_object* box = argc > 2 ? objOf(argv + 2) : nullptr;
    atom_setlong(rv, clickBox(x, target, box));
    return QOR_ERR_NONE;
}

static t_errorcode objectpalette_trackaction(t_objectpalette* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    t_object* box = argc > 2 ? objOf(argv + 2) : nullptr;
    // The tab box is answered with a marker symbol in place of a caption, and gets its own clue.
    if (box && box == x->p_tabbox) {
        jclue_writemessage("objectpalette", "tab");
        atom_setsym(rv, gensym("__track__"));
        return QOR_ERR_NONE;
    }
    t_symbol* c = captionOf(x, box);
    atom_setsym(rv, c ? c : gensym(""));
    return QOR_ERR_NONE;
}

static t_errorcode objectpalette_caption(t_objectpalette* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    t_symbol* c = captionOf(x, argc > 2 ? objOf(argv + 2) : nullptr);
    atom_setsym(rv, c ? c : gensym(""));
    return QOR_ERR_NONE;
}

static t_errorcode objectpalette_keymessage(t_objectpalette* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    // Unpacks the target, the tracked box, the key and the shift state from positions 0, 2, 3 and
    // 4; a missing argument counts as null or 0.
    objectpalette_keyaction(x, argc > 0 ? objOf(argv) : nullptr, nullptr, argc > 2 ? objOf(argv + 2) : nullptr,
                            argc > 3 ? static_cast<long>(atom_getlong(argv + 3)) : 0,
                            argc > 4 ? static_cast<long>(atom_getlong(argv + 4)) : 0, rv);
    return QOR_ERR_NONE;
}

static t_errorcode objectpalette_zero(t_objectpalette*, t_symbol*, long, t_atom*, t_atom* rv)
{
    atom_setlong(rv, 0);   // no prototype categories in this palette
    return QOR_ERR_NONE;
}

static t_errorcode objectpalette_resizeaction(t_objectpalette* x, t_symbol*, long argc, t_atom* argv, t_atom*)
{
    if (argc != 2 || !argv)
        return QOR_ERR_NONE;
    // Only the size changes. The existing boxes are moved and resized in place, so the category
    // and any tracked box survive a resize.
    x->p_rect.width = atom_getfloat(argv);
    x->p_rect.height = atom_getfloat(argv + 1);
    const long n = x->p_shownboxes ? static_cast<long>(linklist_getsize(x->p_shownboxes)) : 0;
    layout(x, n);
    for (long i = 0; i < n; ++i) {
        t_rect r = gridPlace(x, i);
        jbox_set_patching_rect(shownAt(x, i), &r);
    }
    if (x->p_tabbox) {
        t_rect r = {12, 8, x->p_rect.width - 24, 22};
        jbox_set_patching_rect(x->p_tabbox, &r);
    }
    return QOR_ERR_NONE;
}

static void objectpalette_holderoptions(t_objectpalette*, long* out)
{
    if (out)
        *out = 3;
}

static void objectpalette_invisaction(t_objectpalette* x)
{
    // Goes back to the category shown before Recent was opened, unless another has been picked
    // since. The remembered name is cleared in either case, so it cannot take effect at a later
    // hiding.
    if (x->p_beforerecent && x->p_current == gensym("Recent"))
        switchCategory(x, x->p_beforerecent);
    x->p_beforerecent = nullptr;
}

static void objectpalette_showrecent(t_objectpalette* x)
{
    // Leaving early matters: going on would remember Recent as the category to return to.
    if (x->p_current == gensym("Recent"))
        return;
    x->p_beforerecent = x->p_current;
    // Tab 1 is Recent because startup appends "All" and then Recent before any file is read. Going
    // through the tab box keeps its highlighted tab in step with the pictures.
    if (x->p_tabbox)
        object_method(jbox_get_object(x->p_tabbox), gensym("set"), reinterpret_cast<void*>(1));
    else
        switchCategory(x, gensym("Recent"));
}

static void objectpalette_getrect(t_objectpalette* x, t_rect* r)
{
    if (r)
        *r = x->p_rect;
}

static void objectpalette_getcategories(t_objectpalette* x, t_linklist** out)
{
    // The palette keeps ownership; the caller may read the list but must not free it.
    if (out)
        *out = x->p_categories;
}

static t_errorcode objectpalette_notify(t_objectpalette* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    // Lets through just attribute changes of the tab box, and the next test narrows them to
    // activetab.
    if (!x->p_tabbox || sender != x->p_tabbox || msg != gensym("attr_modified") || !data)
        return QOR_ERR_NONE;
    if (static_cast<t_symbol*>(object_method(data, gensym("getname"))) != gensym("activetab"))
        return QOR_ERR_NONE;
    const t_atom_long index = object_attr_getlong(x->p_tabbox, gensym("activetab"));
    long shown = -1;   // the index counts the tabs: the listed categories only
    for (t_atom_long i = 0; i < linklist_getsize(x->p_categories); ++i) {
        auto* c = static_cast<t_palettecategory*>(linklist_getindex(x->p_categories, i));
        // With All, Recent and Basic listed, index 2 gives Basic. The test against the current
        // category stops a rebuild when the tab reports what is already on show.
        if (c->c_kind == 0 && ++shown == index && c->c_name != x->p_current) {
            switchCategory(x, c->c_name);
            x->p_showingprotos = 0;
            break;
        }
    }
    return QOR_ERR_NONE;
}

static void objectpalette_free(t_objectpalette* x)
{
    // Done before the patcher goes, because freeing the patcher takes the tab box with it and a
    // half-freed palette should not be notified.
    if (x->p_tabbox)
        object_detach_byptr(x, x->p_tabbox);
    if (x->p_shownboxes)
        object_free(x->p_shownboxes);
    if (x->p_patcher)
        object_free(x->p_patcher);
    // Cleared only if the symbol still points to this palette, so another object's binding is left
    // alone.
    if (gensym("__objectpalette__")->s_thing == &x->p_ob)
        gensym("__objectpalette__")->s_thing = nullptr;
    object_free(x->p_categories);   // the other categories only refer to the entries "All" frees
}

static void initClasses()
{
    if (s_paletteclass)
        return;
    t_class* c = class_new("palettecategory", nullptr, as_method(category_free), sizeof(t_palettecategory), nullptr, 0);
    class_register(gensym("nobox"), c);
    s_objectpalette_categoryclass = c;
    c = class_new("objectpalette", nullptr, as_method(objectpalette_free), sizeof(t_objectpalette), nullptr, 0);
    struct Msg {
        const char* name;
        method fn;
    };
    // These handlers take a symbol, an argument list and a result atom. Those in the second table
    // take plain C arguments and are called directly. A handler's signature must fit its table,
    // since as_method hides the difference from the compiler.
    for (const Msg& m : {Msg{"clickaction", as_method(objectpalette_clickaction)},
                         Msg{"doubleclickaction", as_method(objectpalette_clickaction)},
                         Msg{"trackaction", as_method(objectpalette_trackaction)},
                         Msg{"caption", as_method(objectpalette_caption)},
                         Msg{"keyaction", as_method(objectpalette_keymessage)},
                         Msg{"specialcount", as_method(objectpalette_zero)},
                         Msg{"specialclick", as_method(objectpalette_zero)},
                         Msg{"resizeaction", as_method(objectpalette_resizeaction)}})
        class_addmethod(c, m.fn, m.name, A_GIMMEBACK, 0);
    for (const Msg& m : {Msg{"holderoptions", as_method(objectpalette_holderoptions)},
                         Msg{"invisaction", as_method(objectpalette_invisaction)},
                         Msg{"getrect", as_method(objectpalette_getrect)},
                         Msg{"getcategories", as_method(objectpalette_getcategories)},
                         Msg{"showrecent", as_method(objectpalette_showrecent)},
                         Msg{"notify", as_method(objectpalette_notify)}})
        class_addmethod(c, m.fn, m.name, A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_paletteclass = c;
}

static t_object* newPalettePatcher(t_objectpalette* x)
{
    const t_rect& r = x->p_rect;
    const t_jrgba& c = x->p_palettecolor;
    // the patcher takes its settings as a dictionary (a list of atoms would be
    // read as the four numbers of an old-format rectangle)
    t_dictionary* d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title object-palette @enablehscroll 0 @enablevscroll 0 @bgcolor %.6f %.6f "
        "%.6f %.6f @presentation 0 @boxfadetime 0 @toolbarid \"\"",
        r.x, r.y, r.width, r.height, c.red, c.green, c.blue, c.alpha);
    if (!d)
        return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    object_free(d);
    return p;
}

static short supportSubfolder(const char* name)
{
    short sub = 0;
    const short support = path_getsupportpath();
    // Gives 0 when either folder cannot be found, which the readers take as nothing to read.
    return support && path_getpath(support, name, &sub) == 0 ? sub : 0;
}

QOR_BEGIN_C

void objectpalette_definepreferences(void) {}

t_palettegrid objectpalette_calcspacing(double w, double h, double sx, double sy, long n)
{
    // Sizes from a model file are brought within any screen's reach first: an
    // infinite or enormous rectangle would give a column count no integer holds.
    constexpr double k_side = 100000;
    const auto within = [](double v, double lo, double hi, double dflt) {
        // NaN and infinity become the default; finite values are clamped to the range.
        return std::isfinite(v) ? std::clamp(v, lo, hi) : dflt;
    };
    w = within(w, 0, k_side, 0);
    h = within(h, 0, k_side, 0);
    sx = within(sx, -k_side, k_side, 0);
    sy = within(sy, -k_side, k_side, 0);
    n = std::max(0L, n);
    // A is the height left under the top spacing with 20 kept free at the bottom, B the width left
    // beside the side spacing. The floor of 10 keeps both positive in a tiny palette.
    const double A = std::max(10.0, h - sy - 20), B = std::max(10.0, w - sx);
    long r = 1;
    double c = 0;
    long k = 0;
    // Looks for large cells that fit n pictures, shrinking them by 1 at a time and adding a row,
    // with the size worked out afresh, once another row fits. For 554 by 256, spacing 12, 40 and n
    // = 20, A is 196 and B is 542. Cells of 64 give 8 columns; one row holds 8, two hold 16 and
    // three hold 24, so the result is three rows of 8.
    for (bool restart = true; restart;) {
        restart = false;
        c = std::min(64.0, A / static_cast<double>(r));
        k = static_cast<long>(std::floor(B / c));
        while (r * k < n && !restart) {
            c -= 1;
            if (A / static_cast<double>(r + 1) >= c) {
                ++r;
                restart = true;
                break;
            }
            while (c > 1 && static_cast<double>(r) * (B / c) < static_cast<double>(n)) {
                c -= 1;
                if (A / static_cast<double>(r + 1) >= c) {
                    ++r;
                    restart = true;
                    break;
                }
            }
            k = static_cast<long>(std::floor(B / c));
            if (c <= 1)
                break;   // nothing smaller to try: the grid overflows the rectangle
        }
    }
    t_palettegrid g;
    // Two rows were allowed for, but one holds everything, so the pictures are spread over a
    // single row. With A = 10, B = 200 and n = 35, cells of 5 give 40 columns; the result is 35
    // columns about 5.7 wide. A second row is tried only when pictures did not fit, so n is not 0
    // here.
    if (r == 2 && k > n) {
        g.columns = n;
        g.cellwidth = std::min(A, B / static_cast<double>(n));
    } else {
        g.columns = k;
        g.cellwidth = c;
    }
    g.rowpitch = c;
    // The side spacing doubles as the gap between pictures: a cell of 64 with spacing 12 leaves a
    // picture of 52.
    g.iconsize = g.cellwidth - sx;
    return g;
}

t_object* objectpalette_startup_from(t_object** palette, t_rect* rect, short palettes, short models)
{
    QOR_ASSERT_MAIN_THREAD();
    // A second call returns the existing palette and patcher; its rectangle and folders are
    // ignored.
    if (s_palette) {
        if (palette)
            *palette = &s_palette->p_ob;
        return s_palette->p_patcher;
    }
    initClasses();
    auto* x = static_cast<t_objectpalette*>(object_alloc(s_paletteclass));
    if (!x)
        return nullptr;
    x->p_categories = linklist_new();   // owns every category; "All" first, and it owns the entries
    // "All" and Recent must exist before the files are read, because appendEntries puts each entry
    // in p_all.
    x->p_all = category_new(gensym("All"), 0, true);
    x->p_recent = category_new(gensym("Recent"), 0, false);
    linklist_append(x->p_categories, x->p_all);
    linklist_append(x->p_categories, x->p_recent);
    x->p_current = gensym("All");
    x->p_newsearch = 1;
    gensym("__objectpalette__")->s_thing = &x->p_ob;
    s_palette = x;
    readPaletteFiles(x, palettes);
    // Read before the patcher is made, which takes its rectangle and background colour from here.
    readModel(x, models, rect);
    x->p_patcher = newPalettePatcher(x);
    // The tab box comes after the files, when every category is known. If the patcher could not be
    // made, the palette object still exists and is handed out, while the function returns null.
    if (x->p_patcher) {
        buildCategory(x, gensym("All"));
        makeTabBox(x);
    }
    if (palette)
        *palette = &x->p_ob;
    return x->p_patcher;
}

t_object* objectpalette_startup(t_object** palette, t_rect* rect)
{
    return objectpalette_startup_from(palette, rect, supportSubfolder("object-palettes"), supportSubfolder("models"));
}

void objectpalette_shutdown(void)
{
    if (!s_palette)
        return;
    t_objectpalette* x = s_palette;
    // Cleared before the free, so nothing that runs during it can reach the dying palette through
    // this pointer, and a later startup builds a new one.
    s_palette = nullptr;
    object_free(x);
}

QOR_END_C
