// User history of typed texts. Each list is a linklist of "historyentry"
// objects that owns them, index 0 the most recent; a text is in a list at most
// once (adding it again moves it to the front). The file holds one key per
// list whose value is an array of {"kind", ["othertext",] "date", "text"};
// values of other shapes in a hand-edited file are skipped. Main thread.
#include "core/app/userhistory.h"
#include "core/object/prelude.h"

#include <cstring>
#include <vector>

#include "core/app/preferences.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systime.h"

namespace {

// Keeps named lists in one hash table, from list name to linklist. Adding, looking up and
// restoring go through userhistory_init, which makes the entry class and the table, then merges in
// the file's lists once; saving turns the whole table back into a dictionary and writes it over
// the file. List positions carry the recency: additions go to the front, restored entries to the
// back, and saving writes from index 0 on, so the order survives a round trip.
constexpr const char* k_file = "userhistory.qorpref";

// The object header stays first, since object_alloc returns the entry by its header. text is never
// null, because both paths that create entries check it beforehand, and the text search reads it
// unchecked. Nor are kind and othertext null: historyentry_new puts the empty symbol in their
// place.
struct t_historyentry {
    t_object ob;
    t_symbol* text;
    t_symbol* kind;
    t_symbol* othertext;
    long date;
};

t_hashtab* s_userhistory_classtab = nullptr;
t_class* s_historyentry_class = nullptr;
bool s_userhistory_restored = false;

void historyentry_initclass()
{
    if (s_historyentry_class)
        return;
    s_historyentry_class = class_new("historyentry", nullptr, nullptr, sizeof(t_historyentry), nullptr, 0, 0);
    class_register(QOR_CSYM(nobox), s_historyentry_class);
}

t_historyentry* historyentry_new(t_symbol* text, t_symbol* kind, t_symbol* othertext, long date)
{
    auto* x = static_cast<t_historyentry*>(object_alloc(s_historyentry_class));
    if (!x)
        return nullptr;
    x->text = text;
    x->kind = kind ? kind : QOR_CSYM(empty);
    x->othertext = othertext ? othertext : QOR_CSYM(empty);
    x->date = date;
    return x;
}

// An empty othertext is left out of the dictionary. Reading it back, symbol_entry gives null and
// historyentry_new turns that into the empty symbol again, so nothing is lost.
t_dictionary* historyentry_appendtodictionary(t_historyentry* e)
{
    t_dictionary* d = dictionary_new();
    if (!d)
        return nullptr;
    dictionary_appendsym(d, QOR_CSYM(kind), e->kind);
    if (e->othertext && *e->othertext->s_name)
        dictionary_appendsym(d, gensym("othertext"), e->othertext);
    dictionary_appendlong(d, gensym("date"), e->date);
    dictionary_appendsym(d, QOR_CSYM(text), e->text);
    return d;
}

// Finds the list or creates it, so the table must exist already. The table holds the address of
// the list's l_ob header, and the cast back to t_linklist relies on that header being at the start
// of the struct.
t_linklist* userhistory_new(t_symbol* name)
{
    t_object* found = nullptr;
    if (hashtab_lookup(s_userhistory_classtab, name, &found) == QOR_ERR_NONE && found)
        return reinterpret_cast<t_linklist*>(found);
    t_linklist* l = linklist_new();
    if (l)
        hashtab_store(s_userhistory_classtab, name, &l->l_ob);
    return l;
}

// Replaces the old entry instead of moving it, so kind, othertext and date are those of the latest
// use. With A, B, C in the list, adding C finds index 2, deletes it and inserts a new entry at 0,
// giving C, A, B.
void userhistory_movetofront(t_linklist* l, t_symbol* text, t_symbol* kind, t_symbol* othertext)
{
    const long at = userhistory_searchforentry(l, text);
    if (at >= 0)
        linklist_deleteindex(l, at);
    if (t_historyentry* e = historyentry_new(text, kind, othertext, static_cast<long>(systime_seconds())))
        linklist_insertindex(l, e, 0);
}

t_symbol* symbol_entry(t_dictionary* d, const char* key)
{
    t_symbol* s = nullptr;
    if (dictionary_getsym(d, gensym(key), &s) == QOR_ERR_NONE && s)
        return s;
    return nullptr;
}

// Merges into the lists already in memory: entries are appended, and a text already present keeps
// its place and its details. Restoring B, C into a list A, B gives A, B, C.
void restore_from(t_dictionary* d)
{
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    for (long i = 0; i < n; ++i) {
        t_atom value;
        if (dictionary_getatom(d, keys[i], &value) != QOR_ERR_NONE || !atomisatomarray(&value))
            continue;
        auto* items = static_cast<t_atomarray*>(atom_getobj(&value));
        long ac = 0;
        t_atom* av = nullptr;
        if (atomarray_getatoms(items, &ac, &av) != QOR_ERR_NONE || ac <= 0)
            continue;
        t_linklist* l = nullptr;
        for (long j = 0; j < ac; ++j) {
            if (!atomisdictionary(&av[j]))
                continue;
            auto* ed = static_cast<t_dictionary*>(atom_getobj(&av[j]));
            t_symbol* text = symbol_entry(ed, "text");
            if (!text)
                continue;
            // The list is created only once a usable entry turns up, so a key whose array has no
            // dictionary with a text leaves no empty list behind.
            if (!l && !(l = userhistory_new(keys[i])))
                break;
            if (userhistory_searchforentry(l, text) >= 0)
                continue;   // a text is kept once, at its most recent place
            t_atom_long date = 0;
            dictionary_getlong(ed, gensym("date"), &date);
            t_symbol* kind = symbol_entry(ed, "kind");
            t_symbol* other = symbol_entry(ed, "othertext");
            if (t_historyentry* e = historyentry_new(text, kind, other, static_cast<long>(date)))
                linklist_append(l, e);
        }
    }
    if (keys)
        dictionary_freekeys(d, n, keys);
}

void userhistory_restore()
{
    t_dictionary* d = nullptr;
    if (preferences_readdictionary(k_file, &d) != QOR_ERR_NONE || !d)
        return;
    restore_from(d);
    object_free(d);
}

}  // namespace

QOR_BEGIN_C

void userhistory_init(void)
{
    if (!s_userhistory_classtab) {
        historyentry_initclass();
        s_userhistory_classtab = hashtab_new(0);
    }
    if (!s_userhistory_restored) {
        // Set before the read, so the file is tried once per run even when it is absent or
        // unreadable. A second read would append texts to lists that have changed since.
        s_userhistory_restored = true;
        userhistory_restore();
    }
}

void userhistory_add(t_symbol* listname, t_symbol* text, t_symbol* kind, t_symbol* othertext)
{
    userhistory_init();
    if (!listname || !text || !s_userhistory_classtab)
        return;
    if (t_linklist* l = userhistory_new(listname))
        userhistory_movetofront(l, text, kind, othertext);
}

void userhistory_restoredictionary(t_dictionary* d)
{
    // Loading the file first puts its entries ahead of those of d, which are appended behind them.
    userhistory_init();
    if (d && s_userhistory_classtab)
        restore_from(d);
}

t_linklist* userhistory_list(t_symbol* listname)
{
    userhistory_init();
    t_object* found = nullptr;
    if (!s_userhistory_classtab || !listname ||
        hashtab_lookup(s_userhistory_classtab, listname, &found) != QOR_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_linklist*>(found);
}

long userhistory_searchforentry(t_linklist* l, t_symbol* text)
{
    const t_atom_long n = l ? linklist_getsize(l) : 0;
    for (t_atom_long i = 0; i < n; ++i) {
        auto* e = static_cast<t_historyentry*>(linklist_getindex(l, i));
        // Compares symbol pointers, not characters: gensym gives equal strings the same symbol.
        // This is what keeps a text unique in its list.
        if (e && e->text == text)
            return static_cast<long>(i);
    }
    return -1;
}

// Collects matches first, then copies them into two arrays of equal length, where texts[i] and
// kinds[i] belong to the same entry. The caller owns both arrays and releases them with
// sysmem_freeptr; the symbols in them are not copies. A null text searches for the empty string,
// which every entry contains. The result is also 0 when either output pointer is null or memory
// runs out.
long userhistory_searchtext(t_linklist* l, t_symbol* text, t_symbol*** texts, t_symbol*** kinds)
{
    if (texts)
        *texts = nullptr;
    if (kinds)
        *kinds = nullptr;
    const char* wanted = text ? text->s_name : "";
    std::vector<t_symbol*> t, k;
    const t_atom_long n = l ? linklist_getsize(l) : 0;
    for (t_atom_long i = 0; i < n; ++i) {
        auto* e = static_cast<t_historyentry*>(linklist_getindex(l, i));
        if (e && std::strstr(e->text->s_name, wanted)) {
            t.push_back(e->text);
            k.push_back(e->kind);
        }
    }
    if (t.empty() || !texts || !kinds)
        return 0;
    const auto bytes = static_cast<t_ptr_int>(sizeof(t_symbol*) * t.size());
    auto** ta = reinterpret_cast<t_symbol**>(sysmem_newptr(bytes));
    auto** ka = reinterpret_cast<t_symbol**>(sysmem_newptr(bytes));
    if (!ta || !ka) {
        sysmem_freeptr(ta);
        sysmem_freeptr(ka);
        return 0;
    }
    std::memcpy(ta, t.data(), static_cast<size_t>(bytes));
    std::memcpy(ka, k.data(), static_cast<size_t>(bytes));
    *texts = ta;
    *kinds = ka;
    return static_cast<long>(t.size());
}

// Writes nothing at all when the list does not exist, so callers set count and both array pointers
// to zero before the call.
void userhistory_search(t_symbol* listname, t_symbol* text, long* count, t_symbol*** texts, t_symbol*** kinds)
{
    t_linklist* l = userhistory_list(listname);
    if (!l || !count)
        return;
    *count = userhistory_searchtext(l, text, texts, kinds);
}

void userhistory_save(void)
{
    // No table means the history was never used in this run; returning here leaves the existing
    // file as it is.
    if (!s_userhistory_classtab)
        return;
    long n = 0;
    t_symbol** keys = nullptr;
    if (hashtab_getkeys(s_userhistory_classtab, &n, &keys) != QOR_ERR_NONE || n <= 0) {
        if (keys)
            sysmem_freeptr(keys);
        return;
    }
    t_dictionary* d = dictionary_new();
    for (long i = 0; d && i < n; ++i) {
        t_object* found = nullptr;
        if (hashtab_lookup(s_userhistory_classtab, keys[i], &found) != QOR_ERR_NONE || !found)
            continue;
        auto* l = reinterpret_cast<t_linklist*>(found);
        t_atomarray* items = atomarray_new(0, nullptr);
        if (!items)
            continue;
        // Makes the array own the entry dictionaries appended below. The array in turn is handed
        // to d, so the one object_free at the end releases the whole tree.
        atomarray_flags(items, ATOMARRAY_FLAG_FREECHILDREN);
        const t_atom_long count = linklist_getsize(l);
        for (t_atom_long j = 0; j < count; ++j)
            if (t_dictionary* ed = historyentry_appendtodictionary(static_cast<t_historyentry*>(linklist_getindex(l, j)))) {
                t_atom a;
                atom_setobj(&a, ed);
                atomarray_appendatom(items, &a);
            }
        dictionary_appendatomarray(d, keys[i], &items->ob);
    }
    sysmem_freeptr(keys);
    if (d) {
        t_errorcode err = preferences_writedictionary(d, k_file);
        if (err)
            qor_error("error %d writing %s", static_cast<int>(err), k_file);
        object_free(d);
    }
}

QOR_END_C
