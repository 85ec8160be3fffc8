// The project view's demonstration model (class "pv_fakedata" in "nobox"):
// made for a "projectview" box that has no model, it answers every question
// the view asks with four fixed categories of made-up entries, posts what the
// user clicks, and follows every change with "refresh" to its box. Main
// thread only.
#include "jpatcherlib/browser/pv_fakedata.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/object/prelude.h"
#include "qor/qor.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// Keeps a small in-memory table of categories and entries and exposes it through named messages. A
// category's address goes out through getcategoryreference and comes back as an opaque pointer in
// later messages, where cat_of and entry_at look it up in the table before anything is read. Edits
// touch the entry vectors inside a category, not the outer vector, so those addresses hold until
// the model is freed. An edit ends with changed(), which makes the box ask again; indexes it held
// before may then mean other entries.
struct Entry {
    std::string name;
    std::string kind;
    bool local;
    bool isexplicit;
};

// The two texts are string literals and are not freed; the entries are the part that edits change.
struct Category {
    const char* header;
    const char* role;   // the drag role of its entries
    std::vector<Entry> entries;
};

struct t_pv_fakedata {
    t_object ob;
    t_object* box;                 // told to "refresh" after every change
    // A pointer, because the struct comes from object_alloc and no C++ constructor runs for it
    // here; fd_new makes the vector and fd_free deletes it.
    std::vector<Category>* cats;   // owned
    // Stays valid for the receiver until the next menu is built or the model is freed, so the
    // receiver must not free it.
    t_symbol** menu;               // the last menu handed out (sysmem), owned
};

t_class* s_fakedata_class = nullptr;

// Gives each model its own copy of the table. The drag role belongs to the category and not to the
// entry: "cover.png" has kind "imagefile" but drags as "audiofile".
std::vector<Category> fixed_categories()
{
    return {
        {"PATCHERS", "patcher",
         {{"main.qorpat", "patcher", true, true},
          {"synth.qorpat", "patcher", true, true},
          {"mixer.qorpat", "patcher", false, false}}},
        {"MEDIA", "audiofile",
         {{"drums.wav", "audiofile", true, true},
          {"bass.aiff", "audiofile", true, true},
          {"cover.png", "imagefile", false, true},
          {"intro.mov", "moviefile", true, false}}},
        {"CODE", "javascript",
         {{"sequencer.js", "javascript", true, true},
          {"helpers.js", "javascript", true, true},
          {"ui.js", "javascript", false, true},
          {"scales.js", "javascript", true, false},
          {"filter.genexpr", "genexpr", true, true}}},
        {"SETTINGS", "nothing-can-be-dragged-here",
         {{"settings.json", "dictionary", true, true},
          {"presets.json", "dictionary", true, true},
          {"colours.txt", "textfile", false, true}}},
    };
}

// A category reference is the category's address inside the model.
Category* cat_of(t_pv_fakedata* x, void* ref)
{
    // Compares addresses and does not read through ref, so a null or foreign pointer simply finds
    // no match.
    for (Category& c : *x->cats)
        if (&c == ref)
            return &c;
    return nullptr;
}

Entry* entry_at(t_pv_fakedata* x, void* ref, t_ptr_int index)
{
    // The negative test must come before the cast, which would turn -1 into a huge index. MEDIA
    // starts with four entries: index 3 gives "intro.mov", index 4 gives null.
    Category* c = cat_of(x, ref);
    return c && index >= 0 && static_cast<size_t>(index) < c->entries.size() ? &c->entries[static_cast<size_t>(index)]
                                                                             : nullptr;
}

void changed(t_pv_fakedata* x)
{
    if (x->box)
        object_method(x->box, gensym("refresh"));
}

t_ptr_int fd_getnumcategories(t_pv_fakedata* x)
{
    return static_cast<t_ptr_int>(x->cats->size());
}

// The address stays good because the outer vector is not resized after fd_new; adding categories
// at run time would break references already handed out.
void* fd_getcategoryreference(t_pv_fakedata* x, t_ptr_int index)
{
    return index >= 0 && static_cast<size_t>(index) < x->cats->size() ? &(*x->cats)[static_cast<size_t>(index)]
                                                                      : nullptr;
}

t_ptr_int fd_getnumitemsforcategory(t_pv_fakedata* x, void* ref)
{
    Category* c = cat_of(x, ref);
    return c ? static_cast<t_ptr_int>(c->entries.size()) : 0;
}

void* fd_getcategoryheadername(t_pv_fakedata* x, void* ref, const char** out)
{
    if (out) {
        Category* c = cat_of(x, ref);
        *out = c ? c->header : nullptr;
    }
    return nullptr;
}

void* fd_getitemincategory(t_pv_fakedata* x, void* ref, t_ptr_int index, const char** name, const char** kind,
                           long* flags)
{
    Entry* e = entry_at(x, ref, index);
    // Hands out the symbol's text and not the string's own buffer, which would dangle once the
    // entry is erased.
    if (name)
        *name = e ? gensym(e->name.c_str())->s_name : nullptr;
    if (kind)
        *kind = e ? gensym(e->kind.c_str())->s_name : nullptr;
    // Bit 1 marks the first entry, 2 an explicit one, 4 a local one. "main.qorpat" at index 0
    // gives 1 + 2 + 4 = 7, "cover.png" at index 2 gives 2, and "mixer.qorpat" gives 0.
    if (flags)
        *flags = e ? (index == 0 ? 1 : 0) | (e->isexplicit ? 2 : 0) | (e->local ? 4 : 0) : 0;
    return nullptr;
}

void* fd_getitempathname(t_pv_fakedata* x, void* ref, t_ptr_int index, const char** out)
{
    if (out) {
        // The path is made up from the name alone, "bass.aiff" giving "~/Demo/bass.aiff"; nothing
        // checks that such a file exists.
        Entry* e = entry_at(x, ref, index);
        *out = e ? gensym(("~/Demo/" + e->name).c_str())->s_name : nullptr;
    }
    return nullptr;
}

void* fd_ignore(t_pv_fakedata*)
{
    return nullptr;
}

void* fd_clicked(t_pv_fakedata* x, void* ref, t_ptr_int index)
{
    if (Entry* e = entry_at(x, ref, index))
        post("click on %s item index %ld", e->name.c_str(), static_cast<long>(index));
    return nullptr;
}

void* fd_doubleclicked(t_pv_fakedata* x, void* ref, t_ptr_int index)
{
    if (Entry* e = entry_at(x, ref, index))
        post("double-click on %s item index %ld", e->name.c_str(), static_cast<long>(index));
    return nullptr;
}

// "Open", a separator, "Remove From Project" and the revision entry.
void* fd_getcontextualmenu(t_pv_fakedata* x, void* ref, t_ptr_int index, long* count, t_symbol*** items)
{
    // Both outputs are cleared before any check, so each early return below leaves an empty menu
    // and not stale values.
    if (count)
        *count = 0;
    if (items)
        *items = nullptr;
    Entry* e = entry_at(x, ref, index);
    if (!e || !count || !items)
        return nullptr;
    // The array handed out last time dies here; only one menu per model is alive at a time.
    if (x->menu)
        sysmem_freeptr(x->menu);
    // A failed allocation also overwrites the freed pointer with null, so fd_free does not free
    // the old array twice.
    x->menu = reinterpret_cast<t_symbol**>(sysmem_newptr(4 * sizeof(t_symbol*)));
    if (!x->menu)
        return nullptr;
    x->menu[0] = gensym("Open");
    x->menu[1] = gensym("-");
    x->menu[2] = gensym("Remove From Project");
    // Names the state the entry would change to: a local entry offers the global revision, and the
    // other way round.
    x->menu[3] = gensym(e->local ? "Use Global Revision" : "Create Local Revision");
    *count = 4;
    *items = x->menu;
    return nullptr;
}

// The chosen number is a position in the array built by fd_getcontextualmenu, so the cases must
// follow its order. Position 1 is the separator and falls to the default, as does a number outside
// the menu.
void* fd_contextualmenuresult(t_pv_fakedata* x, void* ref, t_ptr_int index, t_ptr_int chosen)
{
    Category* c = cat_of(x, ref);
    Entry* e = entry_at(x, ref, index);
    // A found entry implies a found category, because entry_at goes through cat_of too; so c needs
    // no test of its own.
    if (!e)
        return nullptr;
    switch (chosen) {
    case 0:
        post("opening the item %s", e->name.c_str());
        break;
    case 2:
        // After the erase e no longer points to the removed entry, so nothing may read it from
        // here on.
        c->entries.erase(c->entries.begin() + index);
        changed(x);
        break;
    case 3:
        e->local = !e->local;
        changed(x);
        break;
    default:
        break;
    }
    return nullptr;
}

void* fd_getheadercontextualmenu(t_pv_fakedata*, void*, long* count, t_symbol*** items)
{
    if (count)
        *count = 0;
    if (items)
        *items = nullptr;
    return nullptr;
}

void* fd_deleteitem(t_pv_fakedata* x, void* ref, t_ptr_int index)
{
    Category* c = cat_of(x, ref);
    // Checks category and index together, which makes both the use of c and the iterator below
    // valid.
    if (!entry_at(x, ref, index))
        return nullptr;
    c->entries.erase(c->entries.begin() + index);
    changed(x);
    return nullptr;
}

t_ptr_int fd_getdragdescription(t_pv_fakedata* x, void* ref, t_ptr_int index, t_symbol** name, t_symbol** role)
{
    Category* c = cat_of(x, ref);
    Entry* e = entry_at(x, ref, index);
    // Returning 0 leaves name and role untouched, so a caller may read them only after a 1.
    if (!c || !e)
        return 0;
    if (name)
        *name = gensym(e->name.c_str());
    if (role)
        *role = gensym(c->role);
    return 1;
}

t_ptr_int fd_candropfiles(t_pv_fakedata* x, void* ref, t_ptr_int, t_ptr_int count, t_atom*)
{
    // A null reference stands for the root, which takes drops as well; a non-null one must be a
    // known category. The dropped items themselves are not looked at.
    return count > 0 && (!ref || cat_of(x, ref)) ? 1 : 0;
}

// Each dropped path becomes an entry of the category dropped on (the first
// one on the root), named by its last part.
t_ptr_int fd_dropfiles(t_pv_fakedata* x, void* ref, t_ptr_int, t_ptr_int count, t_atom* argv)
{
    // Only a null reference falls back to the first category. An unknown non-null one is refused,
    // so a stale reference cannot put files into the wrong place.
    Category* c = ref ? cat_of(x, ref) : (x->cats->empty() ? nullptr : &x->cats->front());
    if (!c || count <= 0 || !argv)
        return 0;
    long added = 0;
    for (t_ptr_int i = 0; i < count; ++i) {
        t_symbol* s = atom_getsym(argv + i);
        if (!s || !s->s_name[0])
            continue;
        std::string path = s->s_name;
        // Trailing slashes go first, or a folder would get an empty name: "/samples/kit/" becomes
        // "/samples/kit" and then "kit".
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const size_t slash = path.rfind('/');
        c->entries.push_back({slash == std::string::npos ? path : path.substr(slash + 1), "file", true, true});
        ++added;
    }
    // One refresh covers the whole drop, and a drop whose paths were all skipped sends none and
    // answers 0.
    if (added)
        changed(x);
    return added ? 1 : 0;
}

t_ptr_int fd_acceptsdrag(t_pv_fakedata*, void*, t_ptr_int, t_object* drag)
{
    return drag ? 1 : 0;
}

t_ptr_int fd_dragdrop(t_pv_fakedata*, void*, t_ptr_int, t_object*)
{
    return 0;   // the fixed entries are not rearranged
}

void* fd_new(t_object* box)
{
    auto* x = static_cast<t_pv_fakedata*>(object_alloc(s_fakedata_class));
    if (!x)
        return nullptr;
    // All three fields are set here because fd_free and changed() read them without knowing how
    // far construction got.
    x->box = box;
    x->cats = new std::vector<Category>(fixed_categories());
    x->menu = nullptr;
    return x;
}

void fd_free(t_pv_fakedata* x)
{
    delete x->cats;
    x->cats = nullptr;
    if (x->menu)
        sysmem_freeptr(x->menu);
    x->menu = nullptr;
}

// Brings handlers with different argument lists to the one type the table below can hold. The
// compiler no longer checks the arguments after that, so a handler must match what the view sends
// for its message.
template <typename F> method fn(F f)
{
    return qor::fn_cast<method>(f);
}

}  // namespace

QOR_BEGIN_C

void pv_fakedata_initclass(void)
{
    // Makes repeated calls harmless, which pv_fakedata_new relies on as it calls this each time.
    if (s_fakedata_class)
        return;
    t_class* c = class_new("pv_fakedata", as_method(fd_new), as_method(fd_free), sizeof(t_pv_fakedata), nullptr,
                           A_CANT, 0);
    struct Row {
        const char* name;
        method m;
    } rows[] = {
        {"getnumcategories", fn(fd_getnumcategories)},
        {"getcategoryreference", fn(fd_getcategoryreference)},
        {"getnumitemsforcategory", fn(fd_getnumitemsforcategory)},
        {"getcategoryheadername", fn(fd_getcategoryheadername)},
        {"getitemincategory", fn(fd_getitemincategory)},
        {"getitempathname", fn(fd_getitempathname)},
        {"categoryitemselected", fn(fd_ignore)},
        {"headeritemselected", fn(fd_ignore)},
        {"categoryitemclicked", fn(fd_clicked)},
        {"categoryitemdoubleclicked", fn(fd_doubleclicked)},
        {"headeritemclicked", fn(fd_ignore)},
        {"getcontextualmenu", fn(fd_getcontextualmenu)},
        {"contextualmenuresult", fn(fd_contextualmenuresult)},
        {"getheadercontextualmenu", fn(fd_getheadercontextualmenu)},
        {"headercontextualmenuresult", fn(fd_ignore)},
        {"deleteitem", fn(fd_deleteitem)},
        {"regenerate_cacheselection", fn(fd_ignore)},
        {"regenerate_restoreselection", fn(fd_ignore)},
        {"getdragdescription", fn(fd_getdragdescription)},
        {"candropfiles", fn(fd_candropfiles)},
        {"dropfiles", fn(fd_dropfiles)},
        {"acceptsdrag", fn(fd_acceptsdrag)},
        {"dragdrop", fn(fd_dragdrop)},
    };
    for (const Row& r : rows)
        class_addmethod(c, r.m, r.name, A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_fakedata_class = c;
}

t_object* pv_fakedata_new(t_object* box)
{
    // Has to come first: fd_new allocates from s_fakedata_class, which is null until the class is
    // registered.
    pv_fakedata_initclass();
    return static_cast<t_object*>(fd_new(box));
}

QOR_END_C
