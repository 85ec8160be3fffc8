// The "obc" box and the "obc_objectinfo" record: rebuilding the sections from
// a filtered copy of the category data, answering the Explorer's messages,
// and one list component per patcher view. Main thread only.
//
// Rows point at catalogue entries; the entries made for query results belong
// to the filter result, so the box keeps that result until the rows built
// from it are gone.
#include "jpatcherlib/browser/obc.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/browser/ObjectsByCategoryComponent.h"
#include "jpatcherlib/browser/obc_internal.h"
#include "jpatcherlib/browser/objdata.h"
#include "jpatcherlib/view/containedcomponent.h"
#include "qor/qor.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_linklist.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// Keeps the state of an "obc" box and turns filter results into the sections its list shows. A
// filter message asks the category data for a table, builds sections and row records from it,
// frees the earlier rows and then the earlier table, and has the list component refresh. The box
// reaches the component through a safe pointer, so messages that need a list do nothing, or answer
// 0, once it is deleted. obc_initclass registers both classes and must run before either is
// allocated; objectinfo_new calls it itself.
t_class* s_obc_class = nullptr;
t_class* s_obc_infoclass = nullptr;


ObjectsByCategoryComponent* componentOf (t_obc* x)
{
    // Either the holder or the component inside it can be null: the safe pointer clears itself
    // when the component is deleted. Callers therefore ask again each time instead of keeping the
    // answer.
    return x->component != nullptr ? x->component->getComponent() : nullptr;
}

// "getname" answers the name as its result, as the drag layer asks every
// dragged item; "getmsgname" answers it through a symbol pointer.
t_symbol* getname (t_objectinfo* i) { return i->i_name; }

void getmsgname (t_objectinfo* i, t_symbol** out)
{
    if (out != nullptr)
        *out = i->i_name;
}

// The class of the rows has no free method, so freeing a row leaves the entry behind i_dict alone.
void freeSections (std::vector<t_obcsection*>& v)
{
    for (t_obcsection* s : v)
    {
        for (t_objectinfo* i : s->items)
            object_free (i);
        delete s;
    }
    v.clear();
}

// A section for each category of the result, "Basic" first, then byte
// order; open states carried over from a previous section of the same name.
void buildSections (t_obc* x, t_hashtab* table, const std::vector<t_obcsection*>& previous)
{
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys (table, &n, &keys);
    std::vector<t_symbol*> names (keys, keys + n);
    sysmem_freeptr (keys);
    // std::sort needs a strict order, so equal symbols answer false first; otherwise "Basic" would
    // count as less than itself. Example: "Video", "Basic" and "audio" become "Basic", "Video",
    // "audio", since 'V' (86) is below 'a' (97).
    std::sort (names.begin(), names.end(), [] (t_symbol* a, t_symbol* b) {
        if (a == b)
            return false;
        if (a == gensym ("Basic") || b == gensym ("Basic"))
            return a == gensym ("Basic");
        return std::strcmp (a->s_name, b->s_name) < 0;
    });
    for (t_symbol* name : names)
    {
        t_object* rec = nullptr;
        if (hashtab_lookup (table, name, &rec) != QOR_ERR_NONE || rec == nullptr)
            continue;
        auto* c = reinterpret_cast<t_objcategory*> (rec);
        auto* s = new t_obcsection;
        s->name = c->c_name ? c->c_name : name;
        // Equal names share one symbol, so comparing pointers is enough. A category without a
        // previous section keeps the defaults, open and showing all.
        for (t_obcsection* p : previous)
            if (p->name == s->name)
            {
                s->open = p->open;
                s->showsall = p->showsall;
                break;
            }
        for (t_atom_long k = 0; k < linklist_getsize (c->c_objects); ++k)
        {
            // The row borrows this entry without copying it, which ties the row's life to the
            // table. A missing digest becomes null and the row is still made.
            auto* e = static_cast<t_dictionary*> (linklist_getindex (c->c_objects, k));
            t_symbol* ename = nullptr;
            t_symbol* digest = nullptr;
            dictionary_getsym (e, gensym ("name"), &ename);
            if (dictionary_getsym (e, gensym ("digest"), &digest) != QOR_ERR_NONE)
                digest = nullptr;
            if (t_objectinfo* i = objectinfo_new (ename ? ename : gensym (""), gensym ("object"), digest, e))
                s->items.push_back (i);
        }
        x->sections->push_back (s);
    }
}

// A null filter, or a filter run that yields no table, empties the list: the old sections are
// still freed and x->table becomes null.
void obc_performfilter (t_obc* x, t_objdata_filter filter, void* data, long flags, long count, t_object** queries)
{
    QOR_ASSERT_MAIN_THREAD();
    ObjectsByCategoryComponent* c = componentOf (x);
    // The states are saved while the component's earlier sections still exist. While firstFilter
    // is set there has been no filtered list in this component, so nothing is saved.
    if (c != nullptr && ! c->firstFilter)
        c->saveCategoryOpennessStates();
    t_hashtab* table = filter != nullptr ? objdata_performfilter (filter, data, flags, count, queries) : nullptr;
    std::vector<t_obcsection*> previous;
    // The swap gives buildSections an empty vector to fill and keeps the earlier sections alive,
    // as it reads their open states.
    previous.swap (*x->sections);
    if (table != nullptr)
        buildSections (x, table, previous);
    // Old and new results exist side by side up to here. The old rows go first and their table
    // second, because freeing the table can free entries the rows point at.
    freeSections (previous);
    if (x->table != nullptr)
        objdata_freefilterresult (x->table);
    x->table = table;
    if (c != nullptr)
    {
        // The refresh waits until sections and table both belong to the new result; the open
        // states are restored onto the refreshed list.
        c->refresh();
        c->firstFilter = false;
        c->restoreCategoryOpennessStates();
    }
}

long obc_countmsg (t_obc* x) { return obc_count (x); }

// Answers the names in display order in a new array that the caller has to release. The count is
// written last, so having no sections and a failed allocation both leave 0 and null. Three
// sections take 24 bytes where a pointer is 8.
void obc_getcategories (t_obc* x, long* count, t_symbol*** names)
{
    if (count == nullptr || names == nullptr)
        return;
    *count = 0;
    *names = nullptr;
    const size_t n = x->sections->size();
    if (n == 0)
        return;
    *names = reinterpret_cast<t_symbol**> (sysmem_newptr (static_cast<long> (n * sizeof (t_symbol*))));
    if (*names == nullptr)
        return;
    for (size_t i = 0; i < n; ++i)
        (*names)[i] = (*x->sections)[i]->name;
    *count = static_cast<long> (n);
}

// The match is by symbol, so it is exact, case included. Callers take null as nothing to do.
t_obcsection* sectionNamed (t_obc* x, t_symbol* name)
{
    for (t_obcsection* s : *x->sections)
        if (s->name == name)
            return s;
    return nullptr;
}

void obc_disclosecategory (t_obc* x, t_symbol* name)
{
    ObjectsByCategoryComponent* c = componentOf (x);
    if (c == nullptr || name == nullptr)
        return;
    // The name that stands for all categories is tested before the lookup, so it never reaches
    // sectionNamed.
    if (name == gensym (""))
        c->discloseAllCategories();
    else if (t_obcsection* s = sectionNamed (x, name))
        c->discloseCategory (s);
}

void obc_scrolltocategory (t_obc* x, t_symbol* name)
{
    ObjectsByCategoryComponent* c = componentOf (x);
    if (c != nullptr && name != nullptr)
        if (t_obcsection* s = sectionNamed (x, name))
            c->getList().scrollToSectionHeader (s);
}

void obc_getname (t_obc* x, t_symbol** out)
{
    if (out != nullptr)
        *out = x->selectedname;
}

void obc_newpatcherview (t_obc* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (view == nullptr)
        return;
    // If the handover answers null, x->component keeps pointing at the list it had. Otherwise the
    // new list replaces it as the one the messages act on.
    auto* c = patcherview_handover (view, &x->b.b_ob, new ObjectsByCategoryComponent (x));
    if (c == nullptr)
        return;
    *x->component = c;
}

void obc_freepatcherview (t_obc* x, t_object*)
{
    QOR_ASSERT_MAIN_THREAD();
    // Saving comes before the pointer is cleared, because afterwards componentOf answers null and
    // the states could not be reached.
    if (ObjectsByCategoryComponent* c = componentOf (x))
        c->saveCategoryOpennessStates();
    *x->component = nullptr;   // the view deletes it
}

// Serves both visibility messages: the list follows the creation and freeing of a view, not its
// being shown or hidden.
void obc_nothing (t_obc*, t_object*) {}

t_errorcode obc_notify (t_obc* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    return jbox_notify (&x->b, s, msg, sender, data);
}

void* obc_new (t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg (argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* x = static_cast<t_obc*> (object_alloc (s_obc_class));
    if (x == nullptr)
        return nullptr;
    // The record is allocated by size, so no C++ constructor runs for its fields; the safe pointer
    // and the vector are made here instead. They and the null table must be in place before
    // jbox_new, since on failure object_free runs obc_free, which reads them.
    qor::members_new(x->component, x->sections);
    x->table = nullptr;
    x->selectedname = gensym ("");
    x->fontname = gensym ("");
    x->dragrole = gensym ("object");
    x->scrollpos = 0;
    if (jbox_new (&x->b, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOFRAME | BOXFLAG_GROWBOTH, argc, argv) != QOR_ERR_NONE)
    {
        object_free (x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // Defaults were set earlier, so a value in the dictionary replaces them. jbox_ready follows
    // once the attributes are in.
    attr_dictionary_process (x, d);
    jbox_ready (&x->b);
    return x;
}

void obc_free (t_obc* x)
{
    jbox_free (&x->b);
    if (x->sections != nullptr)
    {
        // Rows are freed before the table here too, as in obc_performfilter.
        freeSections (*x->sections);
        qor::members_free(x->sections);
    }
    if (x->table != nullptr)
        objdata_freefilterresult (x->table);
    x->table = nullptr;
    // This frees the safe pointer, not the list component, which belongs to its view.
    qor::members_free(x->component);
}

void* objectinfo_ctor() { return object_alloc (s_obc_infoclass); }

} // namespace

long obc_count (t_obc* x)
{
    ObjectsByCategoryComponent* c = componentOf (x);
    if (c == nullptr)
        return 0;
    long headers = 0;
    // Empty sections are taken to have no header row. Example: 12 rows, with three filled sections
    // and one empty one, give 12 - 3 = 9 items.
    for (t_obcsection* s : *x->sections)
        headers += s->items.empty() ? 0 : 1;
    return c->getList().getNumRows() - headers;
}

QOR_BEGIN_C

long obc_searchtext (const char* text, const char* search, long isDigest)
{
    if (text == nullptr || search == nullptr)
        return 0;
    const size_t n = std::strlen (search);
    // This comes before the digest test, so an empty search matches a digest as well.
    if (n == 0)
        return 1;
    if (n == 1)
    {
        if (isDigest)
            return 0;
        // The casts matter because tolower is undefined for negative char values. Example: "K"
        // against "ab.key" fails here and also below, where case counts, while "k" matches below.
        // Only the first dot is looked at, so "c" does not match "a.b.c".
        if (std::tolower (static_cast<unsigned char> (text[0])) == std::tolower (static_cast<unsigned char> (search[0])))
            return 1;
        const char* dot = std::strchr (text, '.');
        return dot != nullptr && dot[1] == search[0] ? 1 : 0;
    }
    // The comparison stops at the end of text, so "cd" against "abc" fails at the last 'c' instead
    // of reading on.
    for (const char* t = text; *t; ++t)
        if (strncasecmp (t, search, n) == 0)
            return 1;
    return 0;
}

t_objectinfo* objectinfo_new (t_symbol* name, t_symbol* kind, t_symbol* digest, t_dictionary* entry)
{
    // Rows can be made before any box exists, so the class is registered here if needed.
    obc_initclass();
    auto* i = static_cast<t_objectinfo*> (objectinfo_ctor());
    if (i == nullptr)
        return nullptr;
    i->i_name = name;
    i->i_namespace = nullptr;
    i->i_kind = kind;
    i->i_digest = digest;
    i->i_marked = 0;
    i->i_dict = entry;
    return i;
}

void obc_initclass (void)
{
    // s_obc_class is set last and stands for both classes, so a repeated call returns with both
    // registered.
    if (s_obc_class != nullptr)
        return;
    t_class* i = class_new ("obc_objectinfo", nullptr, nullptr, sizeof (t_objectinfo), nullptr, 0);
    class_addmethod (i, as_method (getname), "getname", A_CANT, 0);
    class_addmethod (i, as_method (getmsgname), "getmsgname", A_CANT, 0);
    class_addattr (i, attr_offset_new ("dragrole", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_objectinfo, i_kind)));
    class_register (gensym ("nobox"), i);
    s_obc_infoclass = i;

    t_class* c = class_new ("obc", as_method (obc_new), as_method (obc_free), sizeof (t_obc), nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, 0);
    class_addmethod (c, as_method (obc_notify), "notify", A_CANT, 0);
    class_addmethod (c, as_method (obc_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod (c, as_method (obc_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod (c, as_method (obc_nothing), "patcherview_vis", A_CANT, 0);
    class_addmethod (c, as_method (obc_nothing), "patcherview_invis", A_CANT, 0);
    class_addmethod (c, as_method (obc_getname), "getname", A_CANT, 0);
    class_addmethod (c, as_method (obc_performfilter), "performfilter", A_CANT, 0);
    class_addmethod (c, as_method (obc_countmsg), "count", A_CANT, 0);
    class_addmethod (c, as_method (obc_getcategories), "getcategories", A_CANT, 0);
    class_addmethod (c, as_method (obc_disclosecategory), "disclosecategory", A_CANT, 0);
    class_addmethod (c, as_method (obc_scrolltocategory), "scrolltocategory", A_CANT, 0);
    // Attributes reach the record by byte offset, so the declared type must match the field:
    // "symbol" for a t_symbol*, "float64" for a double.
    class_addattr (c, attr_offset_new ("selectedname", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_obc, selectedname)));
    class_addattr (c, attr_offset_new ("fontname", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_obc, fontname)));
    class_addattr (c, attr_offset_new ("dragrole", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_obc, dragrole)));
    class_addattr (c, attr_offset_new ("scrollpos", gensym ("float64"), 0, nullptr, nullptr, offsetof (t_obc, scrollpos)));
    class_attr_addattr_parse (c, "patching_rect", "default", gensym ("float64"), 0, "0. 0. 100. 100.");
    class_register (gensym ("box"), c);
    s_obc_class = c;
}

QOR_END_C

ObjectsByCategoryComponent* obc_getcomponent (t_object* box)
{
    // The class name test must come before the cast, as any other box has a different record
    // behind the same header.
    return box != nullptr && object_classname (box) == gensym ("obc") ? componentOf (reinterpret_cast<t_obc*> (box)) : nullptr;
}
