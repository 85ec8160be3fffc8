// The object category data: loading the catalogue, its categories and
// badges, adding objects to categories at run time, and the filtered copies
// the browsers list.
#include "jpatcherlib/browser/objdata.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/files/pathcache.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/values/obdictionary_internal.h"
#include "qor/qor.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_linklist.h"
#include "qor/qor_path.h"
#include "qor/qor_string.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// Reads the object catalogue into one dictionary and keeps sorted category records over it.
// objdata_load works in a fixed order: the main file, the package files, then the categories, with
// flags written back into each entry. s_objects owns the entries and s_categories owns the
// records, while s_categorytable only finds records by name. Filtering leaves these records alone
// and builds a separate table for the caller from the entries' own category arrays, adding records
// for query results on request. Catalogue records and entries handed out are borrowed and become
// invalid at the next load.
t_dictionary* s_objects = nullptr;     // object name -> entry
t_linklist* s_categories = nullptr;    // sorted by name, without regard to case
t_hashtab* s_categorytable = nullptr;  // name -> record (references into s_categories)
t_hashtab* s_badges = nullptr;         // name -> badge symbol (plain data)
t_class* s_categoryclass = nullptr;


// Bits that are combined in an entry's "flags" value, so each must stay a separate power of two. A
// palette entry in the category "Audio Effects" gets 1 + 8 = 9. The query bit is also what a
// caller of objdata_performfilter sets to have the queries run.
enum : long {
    k_palette = 1,
    k_query = 2,
    k_audio = 8,
    k_video = 16,
};

// Clearing the list frees the dictionaries only for a record that owns them. The list of any other
// record is flagged OBJ_FLAG_REF, so freeing it leaves the catalogue entries alive.
void objcategory_free (t_objcategory* x)
{
    if (x->c_objects == nullptr)
        return;
    if (x->c_ownsentries)
        linklist_clear (x->c_objects);   // the entries made for query results
    object_free (x->c_objects);
}

t_objcategory* objcategory_new (t_symbol* name, bool ownsEntries)
{
    // The class is registered on first use, so no separate set-up call is needed before the first
    // record.
    if (s_categoryclass == nullptr)
    {
        s_categoryclass = class_new ("objcategory", nullptr, as_method (objcategory_free), sizeof (t_objcategory), nullptr, 0);
        class_register (gensym ("nobox"), s_categoryclass);
    }
    auto* x = static_cast<t_objcategory*> (object_alloc (s_categoryclass));
    if (x == nullptr)
        return nullptr;
    x->c_name = name;
    x->c_objects = linklist_new();
    x->c_ownsentries = ownsEntries ? 1 : 0;
    // This flag has to agree with c_ownsentries: 0 lets the list free its items, OBJ_FLAG_REF
    // makes it hold references. A catalogue entry sits in several lists at once and must not be
    // freed by any of them.
    linklist_flags (x->c_objects, ownsEntries ? 0 : OBJ_FLAG_REF);
    return x;
}

// Never answers null, so the sort functions can read s_name without a test.
t_symbol* entryName (void* entry)
{
    t_symbol* s = nullptr;
    dictionary_getsym (static_cast<t_dictionary*> (entry), gensym ("name"), &s);
    return s != nullptr ? s : gensym ("");
}


// A category's name from an item of a category array: strings only.
t_symbol* categoryName (const t_atom* a)
{
    // The text of a string object is turned into a symbol, so both forms of a name give the same
    // pointer and work as the same table key. Numbers and other objects answer null, which callers
    // skip.
    if (atom_gettype (a) == A_SYM)
        return atom_getsym (a);
    if (atom_gettype (a) == A_OBJ && atom_getobj (a) != nullptr
        && object_classname (atom_getobj (a)) == gensym ("string"))
        return gensym (string_getptr (static_cast<t_string*> (atom_getobj (a))));
    return nullptr;
}

// The category array of an entry: its palette dictionary's when it has one.
// The atoms stay the dictionary's.
bool categoriesOf (t_dictionary* entry, long flags, long* ac, t_atom** av)
{
    // The palette bit decides where to look, and there is no way back: a palette dictionary
    // without a category array answers false even if the entry has an array of its own. An empty
    // array also counts as none.
    t_dictionary* from = entry;
    t_object* palette = nullptr;
    if ((flags & k_palette) != 0 && dictionary_getdictionary (entry, gensym ("palette"), &palette) == QOR_ERR_NONE && palette)
        from = reinterpret_cast<t_dictionary*> (palette);
    return dictionary_getatoms (from, gensym ("category"), ac, av) == QOR_ERR_NONE && *ac > 0 && *av != nullptr;
}

t_objcategory* findOrMakeCategory (t_symbol* name)
{
    t_object* found = nullptr;
    if (hashtab_lookup (s_categorytable, name, &found) == QOR_ERR_NONE && found != nullptr)
        return reinterpret_cast<t_objcategory*> (found);
    t_objcategory* c = objcategory_new (name, false);
    if (c == nullptr)
        return nullptr;
    // The list takes ownership of the record and the table only refers to it. Both are filled here
    // together, so a category found in one is also in the other.
    linklist_insert_sorted (s_categories, c, objdata_checkinsert_objcategory);
    hashtab_storeflags (s_categorytable, name, &c->c_ob, OBJ_FLAG_REF);
    return c;
}

// Adds the entry to each named category, making categories as needed, and collects the audio and
// video bits in flags on the way. The caller stores flags afterwards, so the bits must be complete
// when this returns.
void addObjectToCategories (t_dictionary* entry, t_symbol* objectName, long ac, t_atom* av, long& flags)
{
    for (long i = 0; i < ac; ++i)
    {
        t_symbol* name = categoryName (av + i);
        if (name == nullptr || name->s_name[0] == 0)
        {
            cpost ("%s has an empty category\n", objectName->s_name);
            continue;
        }
        // These are case-sensitive substring tests, so "Audio Effects" sets the bit as well. They
        // run before the "Unlisted" test, so a name holding both words still sets the bit although
        // the entry is not added there.
        if (std::strstr (name->s_name, "Kux") != nullptr || std::strstr (name->s_name, "Audio") != nullptr)
            flags |= k_audio;
        if (std::strstr (name->s_name, "Zobrin") != nullptr)
            flags |= k_video;
        // Example: with "Basic", "Unlisted", "Math" the entry joins "Basic" only, and categories
        // joined earlier are kept.
        if (std::strstr (name->s_name, "Unlisted") != nullptr)
            return;   // this and every later category of the entry are left out
        if (t_objcategory* c = findOrMakeCategory (name))
            linklist_insert_sorted (c->c_objects, entry, objdata_checkinsert_objectname);
    }
}

void initCategories()
{
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered (s_objects, &n, &keys) != QOR_ERR_NONE || keys == nullptr)
        return;
    for (long k = 0; k < n; ++k)
    {
        t_object* o = nullptr;
        if (dictionary_getdictionary (s_objects, keys[k], &o) != QOR_ERR_NONE || o == nullptr)
            continue;
        auto* entry = reinterpret_cast<t_dictionary*> (o);
        // The name has to be in the entry before it is added to a category, because the sorted
        // insertion compares entries by this value.
        dictionary_appendsym (entry, gensym ("name"), keys[k]);
        long flags = 0;
        t_object* palette = nullptr;
        // The palette's action, caption and picture are copied up into the entry, so readers need
        // not open the palette dictionary. An entry whose palette has no caption gets the object's
        // name as its caption.
        if (dictionary_getdictionary (entry, gensym ("palette"), &palette) == QOR_ERR_NONE && palette != nullptr)
        {
            flags |= k_palette;
            auto* pd = reinterpret_cast<t_dictionary*> (palette);
            t_symbol* action = nullptr;
            if (dictionary_getsym (pd, gensym ("action"), &action) == QOR_ERR_NONE && action != nullptr)
                dictionary_appendsym (entry, gensym ("palette_action"), action);
            t_symbol* caption = nullptr;
            if (dictionary_getsym (pd, gensym ("caption"), &caption) != QOR_ERR_NONE || caption == nullptr)
                caption = keys[k];
            dictionary_appendsym (entry, gensym ("palette_caption"), caption);
            t_symbol* pic = nullptr;
            if (dictionary_getsym (pd, gensym ("pic"), &pic) == QOR_ERR_NONE && pic != nullptr)
                dictionary_appendsym (entry, gensym ("pic"), pic);
        }
        long ac = 0;
        t_atom* av = nullptr;
        if (categoriesOf (entry, flags, &ac, &av))
            addObjectToCategories (entry, keys[k], ac, av, flags);
        // Stored last, once addObjectToCategories has added its bits. objdata_performfilter reads
        // the value back, and its palette bit tells categoriesOf which array to use.
        dictionary_appendlong (entry, gensym ("flags"), flags);
    }
    dictionary_freekeys (s_objects, n, keys);
}

// Entries of a package's file join the list unless the list has them already.
void mergeFolder (short folder)
{
    t_folderiter* it = path_openfolder (folder);
    if (it == nullptr)
        return;
    char name[MAX_FILENAME_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile (it, &type, name, 0))
    {
        // A substring test, so a package file may have more text around this name and still be
        // read.
        if (std::strstr (name, "obj-qlookup.json") == nullptr)
            continue;
        t_dictionary* d = nullptr;
        if (dictionary_read (name, folder, &d) != QOR_ERR_NONE || d == nullptr)
            continue;   // an unreadable package file is skipped
        // The first file to name an object wins: the main file, then the packages in the order of
        // their list.
        dictionary_copyunique (s_objects, d);
        object_free (d);
    }
    path_closefolder (it);
}

// Goes from the holders of references to the owners: the lookup table before the records, and the
// records before the entries their lists refer to. The pointers are then set to null, which the
// functions below take as nothing loaded.
void unload()
{
    if (s_categorytable != nullptr)
        object_free (s_categorytable);
    if (s_categories != nullptr)
        object_free (s_categories);
    if (s_badges != nullptr)
        object_free (s_badges);
    if (s_objects != nullptr)
        object_free (s_objects);
    s_categorytable = nullptr;
    s_categories = nullptr;
    s_badges = nullptr;
    s_objects = nullptr;
}

} // namespace

QOR_BEGIN_C

t_errorcode objdata_load(const char* file, short path, t_linklist* packageFolders)
{
    QOR_ASSERT_MAIN_THREAD();
    // Earlier data is dropped before the file is read, so a failed load leaves nothing loaded.
    // Badges go as well and have to be set again after each load.
    unload();
    t_dictionary* d = nullptr;
    if (dictionary_read (file, path, &d) != QOR_ERR_NONE || d == nullptr)
    {
        cpost ("no obj-qlookup.json in your interfaces folder\n");
        return QOR_ERR_GENERIC;
    }
    s_objects = d;
    // Packages are merged before initCategories runs, so that their objects get names, flags and
    // categories like those of the main file.
    if (packageFolders != nullptr)
    {
        const t_atom_long n = linklist_getsize (packageFolders);
        // The list's items are folder numbers stored in place of pointers, hence the cast by way
        // of an integer of pointer size.
        for (t_atom_long i = 0; i < n; ++i)
            mergeFolder ((short) (t_ptr_int) linklist_getindex (packageFolders, i));
    }
    gensym ("palette");
    gensym ("Basic");
    s_categories = linklist_new();   // owns the category records
    s_categorytable = hashtab_new (0);
    initCategories();
    // s_thing holds a plain function address here, not an object, so a reader must cast it back
    // before the call and must not send it messages. Both functions answer 0 or null with nothing
    // loaded, so the bindings stay usable if a later load fails.
    gensym ("objdata_ismemberofcategory")->s_thing = reinterpret_cast<t_object*> (objdata_ismemberofcategory);
    gensym ("objdata_getcategorybadge")->s_thing = reinterpret_cast<t_object*> (objdata_getcategorybadge);
    return QOR_ERR_NONE;
}

t_errorcode objdata_init(void)
{
    short folder = 0;
    if (path_sysnameinpath ("interfaces", &folder) != 0 || folder == 0)
        return QOR_ERR_GENERIC;
    t_fileinfo info {};
    // Checking for the file first means that a missing one returns an error without entering
    // objdata_load, which would drop the data already loaded.
    if (path_fileinfo ("obj-qlookup.json", folder, &info) != 0)
        return QOR_ERR_GENERIC;
    t_linklist* packages = packages_createsubpathlist ("interfaces", 0);
    const t_errorcode err = objdata_load ("obj-qlookup.json", folder, packages);
    if (packages != nullptr)
        object_free (packages);
    return err;
}

t_errorcode objdata_getcategories(t_linklist** out)
{
    // The caller gets the live list, not a copy, and must not free it.
    if (s_categories == nullptr || out == nullptr)
        return QOR_ERR_GENERIC;
    *out = s_categories;
    return QOR_ERR_NONE;
}

t_errorcode objdata_lookupcategory(t_symbol* name, t_objcategory** out)
{
    if (s_categorytable == nullptr || out == nullptr)
        return QOR_ERR_GENERIC;
    t_object* o = nullptr;
    const t_errorcode err = hashtab_lookup (s_categorytable, name, &o);
    // On failure the output is left as it was, so callers start with a null pointer and test it
    // afterwards.
    if (err == QOR_ERR_NONE)
        *out = reinterpret_cast<t_objcategory*> (o);
    return err;
}

void objdata_getobjectbynameincategory(t_symbol* category, t_symbol* objectName, t_dictionary** out)
{
    t_objcategory* c = nullptr;
    if (out == nullptr || objdata_lookupcategory (category, &c) != QOR_ERR_NONE || c == nullptr)
        return;
    void* found = nullptr;
    // Walks the category's list from the start, so the cost grows with its size. The output is
    // written only when the object is found.
    linklist_findfirst (c->c_objects, &found, objdata_findbyname, objectName);
    if (found != nullptr)
        *out = static_cast<t_dictionary*> (found);
}

long objdata_ismemberofcategory(t_symbol* objectName, t_symbol* category)
{
    t_dictionary* d = nullptr;
    objdata_getobjectbynameincategory (category, objectName, &d);
    return d != nullptr ? 1 : 0;
}

void objdata_setcategorybadge(t_symbol* category, t_symbol* badge)
{
    if (category == nullptr)
        return;
    if (s_badges == nullptr)
        s_badges = hashtab_new (0);
    // The old badge is taken out first, so a category has one at a time. OBJ_FLAG_DATA marks the
    // value as plain data, since a symbol must not be freed as an object with the table.
    hashtab_chuckkey (s_badges, category);
    hashtab_storeflags (s_badges, category, reinterpret_cast<t_object*> (badge), OBJ_FLAG_DATA);
}

t_symbol* objdata_getcategorybadge(t_symbol* category)
{
    t_object* badge = nullptr;
    if (s_badges == nullptr || hashtab_lookup (s_badges, category, &badge) != QOR_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_symbol*> (badge);
}

t_symbol* objdata_classcategorybadge(t_symbol* objectName)
{
    if (s_badges == nullptr)
        return nullptr;
    long n = 0;
    t_symbol** keys = nullptr;
    if (hashtab_getkeys (s_badges, &n, &keys) != QOR_ERR_NONE || keys == nullptr)
        return nullptr;
    t_symbol* badge = nullptr;
    // Stops at the first badge found, so an object in several badged categories gets the one whose
    // key comes first in this array. A category stored with a null badge does not end the search.
    for (long i = 0; i < n && badge == nullptr; ++i)
        if (objdata_ismemberofcategory (objectName, keys[i]))
            badge = objdata_getcategorybadge (keys[i]);
    sysmem_freeptr (keys);
    return badge;
}

void objdata_addobjecttocategory(t_symbol* objectName, t_symbol* category)
{
    if (s_objects == nullptr || objectName == nullptr || category == nullptr)
        return;
    t_object* o = nullptr;
    t_objcategory* c = nullptr;
    // Both the object and the category must be known already; otherwise the call does nothing.
    if (dictionary_getdictionary (s_objects, objectName, &o) != QOR_ERR_NONE || o == nullptr
        || objdata_lookupcategory (category, &c) != QOR_ERR_NONE || c == nullptr)
        return;   // no new category is made here
    auto* entry = reinterpret_cast<t_dictionary*> (o);
    // A negative index means that the entry is not in the list yet, which keeps a repeated call
    // from listing it twice in this record.
    if (linklist_objptr2index (c->c_objects, entry) < 0)
        linklist_insert_sorted (c->c_objects, entry, objdata_checkinsert_objectname);
    // The palette's category array grows through its dictionary, never in
    // place: the qor object's message may come on the scheduler's thread while
    // a browser filters the catalogue on the main thread, and a reader keeps
    // the atoms it had until it is done.
    t_object* palette = nullptr;
    // Filtered copies are built from these arrays and not from the category records, so the new
    // name has to be added here for the browsers to show it.
    if (dictionary_getdictionary (entry, gensym ("palette"), &palette) == QOR_ERR_NONE && palette != nullptr)
    {
        t_atom a;
        atom_setsym (&a, category);
        qor::dictionaries::append_atoms (reinterpret_cast<t_dictionary*> (palette), gensym ("category"), 1, &a);
    }
}

t_hashtab* objdata_performfilter(t_objdata_filter filter, void* data, long flags, long queryCount, t_object** queries)
{
    if (s_objects == nullptr || filter == nullptr)
        return nullptr;
    t_hashtab* result = hashtab_new (0);
    // Finds or makes a record in the result. hashtab_store is used without the reference flag, so
    // the result owns its records, while their lists only refer to catalogue entries.
    auto recordFor = [result] (t_symbol* name) -> t_objcategory* {
        t_object* o = nullptr;
        if (hashtab_lookup (result, name, &o) == QOR_ERR_NONE && o != nullptr)
            return reinterpret_cast<t_objcategory*> (o);
        t_objcategory* c = objcategory_new (name, false);
        if (c != nullptr)
            hashtab_store (result, name, &c->c_ob);
        return c;
    };
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered (s_objects, &n, &keys) == QOR_ERR_NONE && keys != nullptr)
    {
        for (long k = 0; k < n; ++k)
        {
            t_object* o = nullptr;
            if (dictionary_getdictionary (s_objects, keys[k], &o) != QOR_ERR_NONE || o == nullptr)
                continue;
            auto* entry = reinterpret_cast<t_dictionary*> (o);
            t_symbol* digest = nullptr;
            dictionary_getsym (entry, gensym ("digest"), &digest);
            t_atom_long eflags = 0;
            dictionary_getlong (entry, gensym ("flags"), &eflags);
            // The filter is asked once per entry, before its categories are read. An accepted
            // entry is then listed under each of its usable categories, a rejected one under none.
            if (! filter (data, entryName (entry), digest, (long) eflags, gensym ("object")))
                continue;
            long ac = 0;
            t_atom* av = nullptr;
            if (categoriesOf (entry, (long) eflags, &ac, &av))
                for (long i = 0; i < ac; ++i)
                {
                    t_symbol* name = categoryName (av + i);
                    // here "Unlisted" is passed over and later categories still count
                    if (name == nullptr || name->s_name[0] == 0 || name == gensym ("Unlisted"))
                        continue;
                    // Example: "Basic", "Unlisted", "Math" lists the entry under both "Basic" and
                    // "Math" here, unlike in the loaded category records.
                    if (t_objcategory* c = recordFor (name))
                        linklist_insert_sorted (c->c_objects, entry, objdata_checkinsert_objectname);
                }
        }
        dictionary_freekeys (s_objects, n, keys);
    }
    // Queries need the bit as well as the array: flags of 3 (3 & 2 = 2) run them, flags of 1
    // return the catalogue part alone.
    if ((flags & k_query) == 0 || queryCount <= 0 || queries == nullptr)
        return result;
    for (long q = 0; q < queryCount; ++q)
    {
        if (queries[q] == nullptr)
            continue;
        long count = 0;
        t_symbol** names = nullptr;
        t_symbol** roles = nullptr;
        object_method (queries[q], gensym ("execute"), &count, &names, &roles);
        t_symbol* label = nullptr;
        object_method (queries[q], gensym ("getlabel"), &label);
        // A query without a label gets no record, but its two arrays are still released below. The
        // record is made as an owner, because its entries exist nowhere else.
        t_objcategory* c = label != nullptr ? objcategory_new (label, true) : nullptr;
        bool kept = false;
        for (long i = 0; c != nullptr && i < count && names != nullptr; ++i)
        {
            t_symbol* role = roles != nullptr ? roles[i] : gensym ("");
            // Query results have no digest, so the filter gets null there and must accept it.
            if (! filter (data, names[i], nullptr, k_query, role))
                continue;
            kept = true;   // the record joins the result once a result is accepted
            // A small entry of the same shape as a catalogue entry, so the sort functions and the
            // browsers can read its name in the same way.
            t_dictionary* e = dictionary_new();
            dictionary_appendsym (e, gensym ("name"), names[i]);
            dictionary_appendlong (e, gensym ("flags"), k_query);
            dictionary_appendsym (e, gensym ("rolename"), role);
            linklist_insert_sorted (c->c_objects, e, objdata_checkinsert_objectname);
        }
        sysmem_freeptr (names);
        sysmem_freeptr (roles);
        if (c == nullptr)
            continue;
        if (kept)
        {
            hashtab_chuckkey (result, label);
            hashtab_store (result, label, &c->c_ob);
        }
        else
            object_free (c);
    }
    return result;
}

void objdata_freefilterresult(t_hashtab* result)
{
    // Everything that points at entries made for query results must be gone before this call.
    // Catalogue entries outlive it.
    if (result != nullptr)
        object_free (result);   // frees the records it holds, and the records their own entries only
}

long objdata_checkinsert_objectname(void* a, void* b)
{
    // Strictly less, so equal names answer 0. Case is ignored: "append" comes before "Button",
    // although 'B' is the lower byte.
    return strcasecmp(entryName(a)->s_name, entryName(b)->s_name) < 0;
}

long objdata_checkinsert_objcategory(void* a, void* b)
{
    return strcasecmp(static_cast<t_objcategory*>(a)->c_name->s_name, static_cast<t_objcategory*>(b)->c_name->s_name) < 0;
}

long objdata_findbyname(void* entry, void* name)
{
    return entryName(entry) == static_cast<t_symbol*>(name);
}

// Puts "Basic" first and the rest in byte order, so "Zeta" comes before "alpha". Equal names
// answer 1, which makes this unfit for std::sort, where a strict order is required.
long objdata_categoryname_sort(void* a, void* b)
{
    auto* x = static_cast<t_symbol*> (a);
    auto* y = static_cast<t_symbol*> (b);
    static t_symbol* const basic = gensym ("Basic");
    if (x == basic)
        return 1;
    if (y == basic)
        return 0;
    return std::strcmp (x->s_name, y->s_name) <= 0;
}

QOR_END_C
