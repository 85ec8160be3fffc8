// The dict box: a reference to a named dictionary shared by every box of the
// same name, with messages that store, read, remove and list values by key
// path, copy other named dictionaries in, read and write files, and move rows
// to and from a coll. dictwrap offers the same operations to scripts as
// methods that return their result. Main or scheduler thread; the instance
// list and the dictionaries are not locked.
#include "core/object/class_methods.h"
#include "core/object/count16.h"
#include "internals/dict.h"
#include "core/object/prelude.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/values/dictobj_internal.h"
#include "core/values/obdictionary_internal.h"
#include "core/values/string_atom.h"
#include "core/object/plugin_call.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_dictobj.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Both classes, dict and dictwrap, use this layout, but the constructor makes outlets and the
// proxy for dict alone, so send code shared with dictwrap has to cope with null outlets. The
// object holds one reference to its dictionary and gives it up in dictobj_setname or dictobj_free.
struct t_dictobj {
    t_object ob;
    void* out_dict;    // outlet 0, typed "dictionary"
    void* out_value;   // outlet 1: "get", "getsize"
    void* out_keys;    // outlet 2: "getkeys", "contains"
    void* out_names;   // outlet 3: "getnames"
    void* proxy;       // inlet 1
    long inletnum;
    // This is the key in the object registry and also what ties boxes together: dictobj_modify
    // finds siblings by comparing this symbol pointer, so it must change together with dictionary.
    t_symbol* name;
    t_dictionary* dictionary;
    t_object* editor;
    // When nonzero, the contents are saved with the box through dictobj_appendtodictionary, and
    // each change marks the patcher as unsaved.
    char embed;
};

t_class* s_dict_class = nullptr;
t_class* s_dictwrap_class = nullptr;
// Holds dict boxes and dictwrap objects alike without owning them. Objects join at the end of
// dictobj_new and leave at the start of dictobj_free.
t_linklist* s_instances = nullptr;

// An index the key parser never writes: any index it writes, negative ones
// included, is then checked against the array's bounds.
constexpr long kNoIndex = LONG_MIN;

constexpr t_fourcc kJSON = 0x4A534F4E;   // 'JSON'
constexpr t_fourcc kYAML = 0x59414D4C;   // 'YAML'

using qor::as_method;

t_symbol* sym_dictionary()
{
    return QOR_CSYM(dictionary);
}

bool is_dictionary(void* o)
{
    return o && object_classname_compare(o, QOR_CSYM(dictionary));
}

void* dictobj_new(t_symbol* classname, long argc, t_atom* argv);
void dictobj_free(t_dictobj* x);

// ---- change notice --------------------------------------------------------

void dictobj_modify(t_dictobj* x, t_dictionary* changed)
{
    if (!x)
        return;
    // A null changed means the box's own top-level dictionary. When a nested dictionary changed,
    // it is notified first and the top-level one after it, so listeners on either level hear of
    // the edit.
    t_dictionary* target = changed ? changed : x->dictionary;
    if (target)
        object_notify(target, QOR_CSYM(modified), nullptr);
    if (changed && changed != x->dictionary && x->dictionary)
        object_notify(x->dictionary, QOR_CSYM(modified), nullptr);
    if (!s_instances)
        return;
    // The instances are walked after the dictionaries have been notified. Each one with the same
    // name gets the notice, x itself included once it is in the list. The size is read once, so an
    // index that no longer yields an object is skipped by the null test.
    const t_atom_long n = linklist_getsize(s_instances);
    for (t_atom_long i = 0; i < n; ++i) {
        auto* other = static_cast<t_dictobj*>(linklist_getindex(s_instances, static_cast<long>(i)));
        if (!other || other->name != x->name)
            continue;
        object_notify(other, QOR_CSYM(modified), nullptr);
        // An embedding box keeps the data inside its patcher, so a change to the data is a change
        // to the patcher too. Boxes without embed leave the patcher's state alone.
        if (other->embed) {
            t_object* patcher = nullptr;
            if (object_obex_lookup(other, QOR_CSYM(hash_P), &patcher) == QOR_ERR_NONE && patcher)
                object_attr_setlong(patcher, QOR_CSYM(dirty), 1);
        }
    }
}

// ---- sending ----------------------------------------------------------------

void send_dictionary(t_dictobj* x)
{
    // What goes out is the word dictionary and the name, not the contents; the receiver looks the
    // dictionary up under that name. A dictwrap has no outlet, so the call does nothing there.
    if (!x->out_dict || !x->name)
        return;
    t_atom a;
    atom_setsym(&a, x->name);
    outlet_anything(x->out_dict, sym_dictionary(), 1, &a);
}

// First atom a symbol: it is the selector; otherwise "list" with all atoms.
void send_list(void* outlet, long argc, t_atom* argv)
{
    if (!outlet)
        return;
    // The send uses its own copy, so whatever a receiver does to the atoms does not reach the
    // caller's array.
    std::vector<t_atom> copy(argv, argv + (argc > 0 ? argc : 0));
    // The outlet call takes a 16-bit count, hence the clamp. With the atoms alpha beta gamma the
    // selector is alpha and two atoms follow; an empty array goes out as a list with no atoms.
    const short ac = qor::clamp_count16(static_cast<long>(copy.size()));
    if (ac > 0 && atom_gettype(&copy[0]) == A_SYM)
        outlet_anything(outlet, atom_getsym(&copy[0]), ac - 1, copy.data() + 1);
    else
        outlet_anything(outlet, QOR_CSYM(list), ac, copy.data());
}

// ---- naming -----------------------------------------------------------------

t_errorcode dictobj_setname(t_dictobj* x, void* attr, long argc, t_atom* argv)
{
    (void)attr;
    // A missing, non-symbol or empty name is replaced by a fresh unique one, so the object ends up
    // with a private dictionary instead of sharing one under the empty symbol.
    t_symbol* name = (argc > 0 && argv && atom_gettype(argv) == A_SYM) ? atom_getsym(argv) : QOR_CSYM(empty);
    if (!name || name == QOR_CSYM(empty))
        name = symbol_unique();
    // Setting the current name again changes nothing. The test on dictionary matters during
    // construction, when no dictionary has been attached yet.
    if (name == x->name && x->dictionary)
        return QOR_ERR_NONE;
    // An existing dictionary of that name is joined and a reference taken, which balances the
    // object_free done later on a rename or when the box goes away.
    t_dictionary* d = dictobj_findregistered_retain(name);
    if (!d) {
        t_dictionary* made = dictionary_new();
        if (!made)
            return QOR_ERR_GENERIC;
        // The registry's return value is kept rather than made, because registration may answer
        // with a different object from the one passed in.
        d = static_cast<t_dictionary*>(object_register(sym_dictionary(), name, made));
        if (!d)
            return QOR_ERR_GENERIC;
    }
    // Both fields move to the new dictionary before the old reference is dropped, so code that
    // runs during the free already finds a matching name and dictionary. The failures above return
    // before this point and leave the object on its old pair.
    t_dictionary* old = x->dictionary;
    x->dictionary = d;
    x->name = name;
    if (old)
        object_free(old);
    return QOR_ERR_NONE;
}

// ---- messages ---------------------------------------------------------------

void dictobj_bang(t_dictobj* x)
{
    send_dictionary(x);
}

void dictobj_clone(t_dictobj* x, t_symbol* s)
{
    if (!x->dictionary || !s)
        return;
    if (s == x->name) {
        object_warn(&x->ob, "cannot clone dictionary '%s' to itself.", s->s_name);
        return;
    }
    // The source is looked up without taking a reference, since it is needed just for the copy
    // below. An unknown name gives no dictionary, and the message then ends without a change
    // notice.
    auto* src = static_cast<t_dictionary*>(object_findregistered(sym_dictionary(), s));
    if (!is_dictionary(src))
        return;
    // The copy goes into the existing dictionary object rather than replacing it, so the other
    // boxes that share this pointer see the new contents.
    dictionary_clone_to_existing(src, x->dictionary);
    dictobj_modify(x, nullptr);
}

void dictobj_dict(t_dictobj* x, t_symbol* s)
{
    // The inlet decides about output: 0 stores and sends, 1 stores silently.
    const long inlet = proxy_getinlet(&x->ob);
    if (!x->dictionary || !s)
        return;
    // Neither the box's own name nor an unknown one ends the message, unlike in dictobj_clone.
    // Nothing is copied, but the send and the change notice below still take place, so a box that
    // receives its own name on the left still passes it on.
    if (s == x->name) {
        object_warn(&x->ob, "cannot clone dictionary '%s' to itself.", s->s_name);
    } else if (auto* src = static_cast<t_dictionary*>(object_findregistered(sym_dictionary(), s));
               is_dictionary(src)) {
        dictionary_clone_to_existing(src, x->dictionary);
    }
    if (inlet == 0)
        send_dictionary(x);
    dictobj_modify(x, nullptr);
}

void dictobj_clear(t_dictobj* x)
{
    if (!x->dictionary)
        return;
    dictionary_clear(x->dictionary);
    dictobj_modify(x, nullptr);
}

void dictobj_getsize(t_dictobj* x, t_symbol* s)
{
    if (!x->dictionary || !s)
        return;
    t_atom key;
    atom_setsym(&key, s);
    t_dictionary* target = nullptr;
    t_symbol* k = nullptr;
    long index = kNoIndex;
    long count = 0;
    // The parser turns the path into the dictionary that holds the last key and that key itself.
    // If the path does not resolve, count stays 0 and the reply is still sent.
    if (dictobj_key_parse(&x->ob, x->dictionary, &key, 0, &target, &k, &index) == QOR_ERR_NONE) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(target, k, &ac, &av) == QOR_ERR_NONE)
            count = ac;
    }
    if (x->out_value) {
        // The requested path is the selector of the reply: for a key foo with three values the
        // outlet sends foo 3.
        t_atom a;
        atom_setlong(&a, count);
        outlet_anything(x->out_value, s, 1, &a);
    }
}

void dictobj_get(t_dictobj* x, t_symbol* s)
{
    if (!x->dictionary || !s)
        return;
    char errstr[2048] = {};
    long ac = 0;
    t_atom* av = nullptr;
    // On failure the lookup may leave a message in errstr, which is posted first. Setting ac to 0
    // then makes sure that nothing half filled is sent, and the branch below posts its own error
    // naming the key.
    if (dictionary_get_ex(x->dictionary, s, &ac, &av, errstr) != QOR_ERR_NONE) {
        if (errstr[0])
            object_error(&x->ob, "%s", errstr);
        ac = 0;
    }
    // av points into the dictionary's storage.
    if (ac > 0 && av) {
        dictobj_outlet_anything(x->out_value, s, ac, av);
    } else {
        object_error(&x->ob, "index out of range for key %s", s->s_name);
    }
}

// Stores argv[1..] under key path argv[0]; create makes missing intermediate
// dictionaries. Returns the dictionary changed, or null when nothing was.
t_dictionary* set_values(t_dictobj* x, long argc, t_atom* argv, long create)
{
    if (!x->dictionary || argc < 1 || !argv)
        return nullptr;
    t_dictionary* target = nullptr;
    t_symbol* key = nullptr;
    long index = kNoIndex;
    // On success target is the dictionary that directly holds the key, which may be nested below
    // x->dictionary. The callers pass it on to dictobj_modify so that both levels are notified.
    if (dictobj_key_parse(&x->ob, x->dictionary, argv, create, &target, &key, &index) != QOR_ERR_NONE)
        return nullptr;
    const bool indexed = index != kNoIndex;
    // One array member takes exactly one value, so argc must be 2, the path and the value. With an
    // index and two values argc is 3: the error is posted and null is returned, so no change
    // notice follows.
    if (indexed && argc != 2) {
        char buf[2048] = {};
        long len = sizeof buf;
        char* text = buf;
        atom_gettext(1, argv, &len, &text, 0);
        object_error(&x->ob, "wrong number of values for setting array member %s", buf);
        return nullptr;
    }
    // A path without values stores the empty symbol, so the key exists afterwards.
    if (argc == 1) {
        dictionary_appendsym(target, key, QOR_CSYM(empty));
    } else if (argc == 2 && !indexed) {
        // A single value is stored as a plain entry of its own type, not as an array of one.
        // dictobj_append relies on telling the two apart.
        t_atom* v = &argv[1];
        switch (atom_gettype(v)) {
        case A_LONG: dictionary_appendlong(target, key, atom_getlong(v)); break;
        case A_FLOAT: dictionary_appendfloat(target, key, atom_getfloat(v)); break;
        case A_SYM: dictionary_appendsym(target, key, atom_getsym(v)); break;
        case A_OBJ: {
            void* o = atom_getobj(v);
            t_object* stored = nullptr;
            // A wrapper or dictionary is stored as a clone, so later edits to the source do not
            // show up here and the two can be freed independently. Another kind of object is
            // stored by its pointer, without a copy.
            if (o && object_classname_compare(o, gensym("dictwrap"))) {
                auto* w = static_cast<t_dictobj*>(o);
                stored = w->dictionary ? reinterpret_cast<t_object*>(dictionary_clone(w->dictionary)) : nullptr;
            } else if (is_dictionary(o)) {
                stored = reinterpret_cast<t_object*>(dictionary_clone(static_cast<t_dictionary*>(o)));
            } else {
                stored = static_cast<t_object*>(o);
            }
            if (stored)
                dictionary_appendobject(target, key, stored);
            break;
        }
        default: object_error(&x->ob, "can't set key with this data type"); break;
        }
    } else if (indexed) {
        long ac = 0;
        t_atom* av = nullptr;
        // av points into the dictionary's own storage, so the write below changes the entry in
        // place. With ac 3 the valid indexes are 0 to 2, and 3 posts the error.
        if (dictionary_getatoms(target, key, &ac, &av) == QOR_ERR_NONE && ac > 0 && av) {
            // Out of range (negative included) changes nothing, but the change
            // notice still follows, as after any other value error.
            if (index < 0 || index >= ac)
                object_error(&x->ob, "index out of range for key %s", key->s_name);
            else   // readers on other threads read the old value or the new one, whole
                qor::valuekit::atom_store(&av[index], &argv[1]);
        }
    } else {
        // Here argc is at least 3, because one atom, one value and the indexed case were handled
        // above, so argv[2] can be read. The values dictionary foo store a clone of the registered
        // dictionary foo. If none has that name, the words are stored as ordinary atoms.
        t_dictionary* named = nullptr;
        if (atom_gettype(&argv[1]) == A_SYM && atom_getsym(&argv[1]) == sym_dictionary() &&
            atom_gettype(&argv[2]) == A_SYM)
            named = dictobj_findregistered_clone(atom_getsym(&argv[2]));
        if (named)
            dictionary_appendobject(target, key, reinterpret_cast<t_object*>(named));
        else
            dictionary_appendatoms(target, key, argc - 1, argv + 1);
    }
    return target;
}

void dictobj_set(t_dictobj* x, t_symbol* s, long argc, t_atom* argv)
{
    // One handler serves two messages and tells them apart by the selector: replace creates
    // missing dictionaries along the path, set does not. Callers must therefore pass the real
    // selector through.
    const long create = (s == QOR_CSYM(replace)) ? 1 : 0;
    if (t_dictionary* changed = set_values(x, argc, argv, create))
        dictobj_modify(x, changed);
}

void dictobj_append(t_dictobj* x, t_symbol* s, long argc, t_atom* argv)
{
    (void)s;
    // The key must be a symbol, and it is first looked up as a direct key of the top-level
    // dictionary. It is read as a path further down, in set_values, when no such entry is found.
    if (!x->dictionary || argc < 1 || !argv || atom_gettype(argv) != A_SYM)
        return;
    t_symbol* key = atom_getsym(argv);
    // an array grows in place, the same array object, beside readers on other threads
    if (qor::dictionaries::append_atoms(x->dictionary, key, argc - 1, argv + 1) == QOR_ERR_NONE) {
        dictobj_modify(x, nullptr);
        return;
    }
    long ac = 0;
    t_atom* av = nullptr;
    // No usable entry is there yet, so append acts like set. The 0 means that missing dictionaries
    // along a path are not created.
    if (dictionary_getatoms(x->dictionary, key, &ac, &av) != QOR_ERR_NONE || ac < 1 || !av) {
        if (t_dictionary* changed = set_values(x, argc, argv, 0))
            dictobj_modify(x, changed);
        return;
    }
    // A single value: it moves into a new array followed by the others.
    std::vector<t_atom> all;
    // If the key holds 5 and the message appends 6 and 7, the new array is 5 6 7.
    all.push_back(av[0]);
    all.insert(all.end(), argv + 1, argv + argc);
    t_atomarray* made = atomarray_new(static_cast<long>(all.size()), all.data());
    // The array is made before the old entry is taken out, so a failed allocation leaves the old
    // value in place.
    if (!made)
        return;
    // Chucking takes the entry out without freeing its value. That matters when the value is an
    // object, because its pointer has already been copied into the new array and must stay valid.
    dictionary_chuckentry(x->dictionary, key);
    dictionary_appendatomarray(x->dictionary, key, reinterpret_cast<t_object*>(made));
    dictobj_modify(x, nullptr);
}

void dictobj_remove(t_dictobj* x, t_symbol* s)
{
    if (!x->dictionary || !s)
        return;
    t_atom a;
    atom_setsym(&a, s);
    t_dictionary* target = nullptr;
    t_symbol* key = nullptr;
    long index = kNoIndex;
    // A path that does not resolve and a key that is not there end with the same error, and in
    // both cases no change notice goes out.
    if (dictobj_key_parse(&x->ob, x->dictionary, &a, 0, &target, &key, &index) != QOR_ERR_NONE ||
        dictionary_deleteentry(target, key) != QOR_ERR_NONE) {
        object_error(&x->ob, "failed to remove key named '%s'", s->s_name);
        return;
    }
    // Passing target rather than null lets listeners on a nested dictionary hear of the removal as
    // well as those on the top level.
    dictobj_modify(x, target);
}

long contains(t_dictobj* x, t_symbol* s)
{
    if (!x->dictionary || !s)
        return 0;
    t_atom a;
    atom_setsym(&a, s);
    t_dictionary* target = nullptr;
    t_symbol* key = nullptr;
    long index = kNoIndex;
    // A missing key is a normal answer here, so the parser's error posts are switched off. The
    // setting belongs to the parser and not to this box, so it must be put back right after the
    // one call, before anything can return.
    dictobj_key_parse_setsilent(1);
    const t_errorcode err = dictobj_key_parse(&x->ob, x->dictionary, &a, 0, &target, &key, &index);
    dictobj_key_parse_setsilent(0);
    // The parse result is tested first because target and key are set just when it succeeded.
    return (err == QOR_ERR_NONE && dictionary_hasentry(target, key)) ? 1 : 0;
}

void dictobj_contains(t_dictobj* x, t_symbol* s)
{
    const long yes = contains(x, s);
    if (x->out_keys)
        outlet_int(x->out_keys, yes);
}

std::vector<t_atom> key_atoms(t_dictobj* x, long sorted)
{
    std::vector<t_atom> out;
    long n = 0;
    t_symbol** keys = nullptr;
    if (!x->dictionary || dictionary_getkeys_ordered(x->dictionary, &n, &keys) != QOR_ERR_NONE)
        return out;
    // A nonzero argument sorts the fetched key array; the dictionary keeps its own order. With 0
    // the keys come out in the dictionary's order.
    if (sorted && n > 1)
        symbolarray_sort(n, keys);
    for (long i = 0; i < n; ++i) {
        t_atom a;
        atom_setsym(&a, keys[i]);
        out.push_back(a);
    }
    // The array came from the dictionary and goes back through its matching call. The symbols in
    // out stay valid, since symbols are not freed with the array.
    if (keys)
        dictionary_freekeys(x->dictionary, n, keys);
    return out;
}

bool generated_name(const char* s)
{
    // Matches the letter u and exactly nine digits: u123456789 passes, while u12 fails on its
    // length and u12345678x on its last character. A name typed by a user in that form counts as
    // generated too.
    if (std::strlen(s) != 10 || s[0] != 'u')
        return false;
    for (int i = 1; i < 10; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

std::vector<t_atom> name_atoms(long all)
{
    std::vector<t_atom> out;
    long n = 0;
    t_symbol** names = nullptr;
    if (object_register_getnames(sym_dictionary(), &n, &names) != QOR_ERR_NONE)
        return out;
    if (n > 1)
        symbolarray_sort(n, names);
    for (long i = 0; i < n; ++i) {
        // Generated names are left out unless all is nonzero, so a plain getnames lists the names
        // that people chose.
        if (!all && generated_name(names[i]->s_name))
            continue;
        t_atom a;
        atom_setsym(&a, names[i]);
        out.push_back(a);
    }
    // This frees the array of pointers alone; the name symbols live on in the symbol table.
    if (names)
        sysmem_freeptr(names);
    return out;
}

void dictobj_keys(t_dictobj* x, long sorted)
{
    std::vector<t_atom> keys = key_atoms(x, sorted);
    // An empty dictionary sends nothing, whereas dictobj_names sends an empty list when there are
    // no names to show.
    if (!keys.empty())
        send_list(x->out_keys, static_cast<long>(keys.size()), keys.data());
}

void dictobj_names(t_dictobj* x, long all)
{
    std::vector<t_atom> names = name_atoms(all);
    send_list(x->out_names, static_cast<long>(names.size()), names.data());
}

// ---- files ------------------------------------------------------------------

t_errorcode dictobj_doimport(t_dictobj* x, t_symbol* s, short, t_atom*)
{
    if (!s || s == QOR_CSYM(empty) || !x->dictionary)
        return QOR_ERR_GENERIC;   // no open dialog in this runtime: as a cancel
    char name[2048];
    std::snprintf(name, sizeof name, "%s", s->s_name);
    t_fourcc type = 0;
    // With type 0 the suffix picks the type, and a name without a known suffix gets .json: notes
    // is looked for as notes.json.
    dictobj_enforce_filesuffix(name, sizeof name, &type);
    short path = 0;
    t_fourcc outtype = 0;
    // A nonzero result means not found. The call may rewrite name, so the read below has to use
    // name together with path, not the symbol that came in.
    if (locatefile_extended(name, &path, &outtype, nullptr, -1)) {
        object_error(&x->ob, "file not found: %s", name);
        return QOR_ERR_GENERIC;
    }
    t_dictionary* read = nullptr;
    // The suffix decides as well as the located kind: no file kind maps to
    // YAML, so a file this object exported as YAML must still read back.
    const t_errorcode err =
        (outtype == kYAML || type == kYAML) ? dictionary_read_yaml(name, path, &read) : dictionary_read(name, path, &read);
    // The file is read into a dictionary of its own and copied over after success. A failed read
    // thus leaves the contents as they were, and boxes sharing x->dictionary keep a valid pointer.
    if (err == QOR_ERR_NONE && read) {
        dictionary_clone_to_existing(read, x->dictionary);
        object_free(read);
        dictobj_modify(x, nullptr);
        return 0;
    }
    // A read that reports an error may still have made a dictionary, which is released here.
    if (read)
        object_free(read);
    object_error(&x->ob, "cannot read dictionary: %ld", static_cast<long>(err));
    return QOR_ERR_GENERIC;
}

t_errorcode dictobj_doexport(t_dictobj* x, t_symbol* s, short, t_atom*)
{
    if (!s || s == QOR_CSYM(empty) || !x->dictionary)
        return QOR_ERR_GENERIC;   // no save dialog in this runtime: as a cancel
    char name[2048];
    std::snprintf(name, sizeof name, "%s", s->s_name);
    t_fourcc type = 0;
    // type starts at 0, so the suffix of the name chooses the format: patch.yml is written as
    // YAML, patch as patch.json.
    dictobj_enforce_filesuffix(name, sizeof name, &type);
    return type == kYAML ? dictionary_write_yaml(x->dictionary, name, 0) : dictionary_write(x->dictionary, name, 0);
}

void dictobj_import(t_dictobj* x, t_symbol* s)
{
    // File work is queued for the main thread, so the message returns before the file is read. A
    // get sent straight after still sees the old contents, and errors are posted later.
    defer_medium(x, as_method(dictobj_doimport), s, 0, nullptr);
}

void dictobj_export(t_dictobj* x, t_symbol* s)
{
    // Queued like the import: the file holds the contents at the time the queue runs, not those at
    // the time of the message.
    defer_medium(x, as_method(dictobj_doexport), s, 0, nullptr);
}

// ---- coll transfers -----------------------------------------------------------

// A bound object of the class "coll" whose name is s; the row layout below is
// read only after the class is known.
t_object* coll_reference(t_dictobj* x, t_symbol* s)
{
    if (!s)
        return nullptr;
    void* bound = s->s_thing;
    if (!bound) {
        object_error(&x->ob, "%s is not an object reference", s->s_name);
        return nullptr;
    }
    // The class test must stay on the left: the 72-byte offset is coll's name field and means
    // nothing in another object. These offsets mirror coll's layout, so a change to its fields
    // must be carried over here and to dictobj_dopullcoll.
    if (!object_classname_compare(bound, QOR_CSYM(coll)) ||
        *reinterpret_cast<t_symbol**>(static_cast<char*>(bound) + 72) != s) {
        object_error(&x->ob, "%s is not a valid coll reference", s->s_name);
        return nullptr;
    }
    return static_cast<t_object*>(bound);
}

void dictobj_dopullcoll(t_dictobj* x, t_symbol* s, short, t_atom*)
{
    t_object* coll = coll_reference(x, s);
    if (!coll || !x->dictionary)
        return;
    auto* rows = *reinterpret_cast<t_linklist**>(reinterpret_cast<char*>(coll) + 32);
    const t_atom_long n = rows ? linklist_getsize(rows) : 0;
    for (t_atom_long i = 0; i < n; ++i) {
        auto* row = static_cast<char*>(linklist_getindex(rows, static_cast<long>(i)));
        if (!row)
            continue;
        // The row is read by byte offset: the atom count at 0, flags at 8, the number key at 16,
        // the symbol key at 24 and the atoms from 32 on.
        const t_atom_long count = *reinterpret_cast<t_atom_long*>(row);
        const auto kind = *reinterpret_cast<t_int16*>(row + 8);
        t_symbol* key = nullptr;
        // Bit 2 marks a symbol key and bit 1 a number key, and the symbol wins when both are set.
        // A number becomes text, so row 12 is stored under the key 12 as a symbol. A row with
        // neither bit is skipped.
        if (kind & 2) {
            key = *reinterpret_cast<t_symbol**>(row + 24);
        } else if (kind & 1) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*reinterpret_cast<t_atom_long*>(row + 16)));
            key = gensym(buf);
        }
        if (!key)
            continue;
        // The old entry goes first, so the row replaces it. Keys that have no row in the coll are
        // left alone; the pull merges and does not clear.
        dictionary_deleteentry(x->dictionary, key);
        dictionary_appendatoms(x->dictionary, key, static_cast<long>(count), reinterpret_cast<t_atom*>(row + 32));
    }
    // One notice covers the whole pull, so listeners are not called once for each row.
    dictobj_modify(x, nullptr);
}

void dictobj_dopushcoll(t_dictobj* x, t_symbol* s, short, t_atom*)
{
    if (!coll_reference(x, s) || !x->dictionary)
        return;
    t_atom args[2];
    // The lookup above merely proves that a coll of this name exists. The rows are then stored
    // through a second coll object created here with the same name.
    atom_setsym(&args[0], s);
    atom_setlong(&args[1], 1);
    auto* coll = static_cast<t_object*>(object_new_typed(QOR_CSYM(box), QOR_CSYM(coll), 2, args));
    if (!coll)
        return;
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(x->dictionary, &n, &keys) == QOR_ERR_NONE) {
        for (long i = 0; i < n; ++i) {
            long ac = 0;
            t_atom* av = nullptr;
            // A key without values gives no row.
            if (dictionary_getatoms(x->dictionary, keys[i], &ac, &av) != QOR_ERR_NONE || ac < 1 || !av)
                continue;
            // Each entry becomes one store message: the key first, then its values. A key pos
            // holding 1 2 is sent as store pos 1 2.
            std::vector<t_atom> msg(1);
            atom_setsym(&msg[0], keys[i]);
            for (long k = 0; k < ac; ++k) {
                // A nested dictionary cannot be written as text, so it is replaced by the word
                // dictionary and its name, the same pair of words that set_values understands. If
                // it has no name, the atom goes out as it is.
                if (atomisdictionary(&av[k])) {
                    t_symbol* name = dictobj_namefromptr(static_cast<t_dictionary*>(atom_getobj(&av[k])));
                    if (name && name != QOR_CSYM(empty)) {
                        t_atom a[2];
                        atom_setsym(&a[0], sym_dictionary());
                        atom_setsym(&a[1], name);
                        msg.push_back(a[0]);
                        msg.push_back(a[1]);
                        continue;
                    }
                }
                msg.push_back(av[k]);
            }
            typedmess(coll, QOR_CSYM(store), static_cast<short>(msg.size()), msg.data());
        }
        if (keys)
            dictionary_freekeys(x->dictionary, n, keys);
    }
    // Releases just the helper object made above; the coll that was found by name is not touched.
    object_free(coll);
}

void dictobj_pullcoll(t_dictobj* x, t_symbol* s)
{
    // The rows are read on the main thread, not on the scheduler that may have delivered the
    // message.
    defer(x, as_method(dictobj_dopullcoll), s, 0, nullptr);
}

void dictobj_pushcoll(t_dictobj* x, t_symbol* s)
{
    // Deferred because the push creates and frees an object, which belongs on the main thread.
    defer(x, as_method(dictobj_dopushcoll), s, 0, nullptr);
}

// ---- private ------------------------------------------------------------------

void dictobj_dblclick(t_dictobj* x)
{
    (void)x;   // the text editor class is not part of this runtime
}

t_symbol* dictobj_getsyntax(t_dictobj*)
{
    return gensym(".js");
}

void dictobj_assist(t_dictobj*, void*, long m, long a, char* s)
{
    static const char* inlets[] = {"dictionary input clones and sends, bang sends",
                                   "dictionary input clones but does not send"};
    static const char* outlets[] = {"dictionary", "value for an invidual key in response to the 'get' message",
                                    "list of keys in response to 'getkeys' message",
                                    "list of dictionaries in response to 'getnames' message"};
    if (!s)
        return;
    // m is 1 for inlets and 2 for outlets, and a counts from the left. The outlet texts must stay
    // in the order of the outlet numbers in t_dictobj. Out of range, s is left as it was.
    if (m == 1 && a >= 0 && a < 2)
        std::snprintf(s, 512, "%s", inlets[a]);
    else if (m == 2 && a >= 0 && a < 4)
        std::snprintf(s, 512, "%s", outlets[a]);
}

t_errorcode dictobj_getvalueof(t_dictobj* x, long* ac, t_atom** av)
{
    char alloc = 0;
    // atom_alloc makes room when the caller brought none and otherwise uses the caller's memory.
    if (!ac || !av || atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    // The atom carries the box's own dictionary pointer, not a copy and without an extra
    // reference, so it is good for as long as the box keeps that dictionary.
    atom_setobj(*av, x->dictionary);
    *ac = 1;
    return QOR_ERR_NONE;
}

t_errorcode dictobj_setvalueof(t_dictobj* x, long ac, t_atom* av)
{
    if (ac > 0 && av && atomisdictionary(av) && x->dictionary) {
        auto* src = static_cast<t_dictionary*>(atom_getobj(av));
        // Copying a dictionary onto itself is avoided; the output below follows either way.
        if (src != x->dictionary)
            dictionary_clone_to_existing(src, x->dictionary);
        send_dictionary(x);
    }
    return QOR_ERR_NONE;
}

void dictobj_appendtodictionary(t_dictobj* x, t_dictionary* boxd)
{
    if (!x->embed || !boxd || !x->dictionary)
        return;
    // The saved data must be a separate copy, because boxd takes it over and frees it. The clone
    // is made before the old data entry is deleted, so a failed clone keeps what was there.
    // dictobj_new reads it back under the same key.
    if (t_dictionary* copy = dictionary_clone(x->dictionary)) {
        dictionary_deleteentry(boxd, QOR_CSYM(data));
        dictionary_appenddictionary(boxd, QOR_CSYM(data), reinterpret_cast<t_object*>(copy));
    }
}

// ---- dictwrap methods ---------------------------------------------------------

t_errorcode wrap_get(t_dictobj* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    if (!x->dictionary || argc < 1 || !argv)
        return QOR_ERR_GENERIC;
    t_dictionary* target = nullptr;
    t_symbol* key = nullptr;
    long index = kNoIndex;
    if (dictobj_key_parse(&x->ob, x->dictionary, argv, 0, &target, &key, &index) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(target, key, &ac, &av) != QOR_ERR_NONE || ac < 1 || !av)
        return QOR_ERR_GENERIC;
    // An index narrows the result to one atom by moving av. With ac 4 and index 2 it ends as the
    // third atom and a count of 1; an index of 4 or below 0 is an error.
    if (index != kNoIndex) {
        if (index < 0 || index >= ac)
            return QOR_ERR_GENERIC;
        av += index;
        ac = 1;
    }
    // A caller that wants no result still learns from the return code that the key exists.
    if (!rv)
        return 0;
    // The result takes one of three forms: a nested dictionary comes back as a new dictwrap, a
    // single value as a plain atom and several values as a new atomarray.
    if (ac == 1 && atomisdictionary(av)) {
        auto* w = static_cast<t_dictobj*>(dictobj_new(gensym("dictwrap"), 0, nullptr));
        if (!w)
            return QOR_ERR_GENERIC;
        // The new wrapper has a dictionary of its own under a unique name, and the contents are
        // copied in, so edits made through the result do not reach x.
        dictionary_clone_to_existing(static_cast<t_dictionary*>(atom_getobj(av)), w->dictionary);
        atom_setobj(rv, w);
    } else if (ac == 1) {
        *rv = *av;
        // Applied to the copy in rv, so the atom inside the dictionary is not altered.
        dictobj_atom_safety(rv);
    } else {
        atom_setobj(rv, atomarray_new(ac, av));
    }
    return 0;
}

t_errorcode wrap_set(t_dictobj* x, t_symbol* s, long argc, t_atom* argv, t_atom*)
{
    if (!x->dictionary)
        return QOR_ERR_GENERIC;
    // s is handed on because dictobj_set uses it to tell set from replace. The return value 0
    // means that the message ran; a rejected value shows up as a posted error.
    dictobj_set(x, s, argc, argv);
    return 0;
}

t_errorcode wrap_append(t_dictobj* x, t_symbol* s, long argc, t_atom* argv, t_atom*)
{
    if (!x->dictionary)
        return QOR_ERR_GENERIC;
    dictobj_append(x, s, argc, argv);
    return 0;
}

t_symbol* first_sym(long argc, t_atom* argv)
{
    // Bad or missing arguments give the empty symbol instead of null. The import and export code
    // takes that symbol as a cancel.
    return (argc > 0 && argv && atom_gettype(argv) == A_SYM) ? atom_getsym(argv) : QOR_CSYM(empty);
}

// A dictwrap method that runs a dict message taking one symbol argument.
template <void (*Action)(t_dictobj*, t_symbol*)>
t_errorcode wrap_symbol_action(t_dictobj* x, t_symbol*, long argc, t_atom* argv, t_atom*)
{
    if (!x->dictionary)
        return QOR_ERR_GENERIC;
    // Success here means that the action was started. For the deferred ones, such as import and
    // the coll transfers, the work may still lie ahead when the script gets its result.
    Action(x, first_sym(argc, argv));
    return 0;
}

t_errorcode wrap_clear(t_dictobj* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (!x->dictionary)
        return QOR_ERR_GENERIC;
    dictobj_clear(x);
    return 0;
}

t_errorcode wrap_contains(t_dictobj* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    if (!x->dictionary)
        return QOR_ERR_GENERIC;
    if (rv)
        atom_setlong(rv, contains(x, first_sym(argc, argv)));
    return 0;
}

long first_long(long argc, t_atom* argv)
{
    // The default 0 has a meaning for both callers: keys in the dictionary's order, and names
    // without the generated ones.
    return (argc > 0 && argv) ? static_cast<long>(atom_getlong(argv)) : 0;
}

t_errorcode wrap_symbols(std::vector<t_atom> syms, t_atom* rv)
{
    // With nothing to return, rv is left untouched and the call still succeeds.
    if (!syms.empty() && rv)
        atom_setobj(rv, atomarray_new(static_cast<long>(syms.size()), syms.data()));
    return 0;
}

t_errorcode wrap_getkeys(t_dictobj* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    if (!x->dictionary)
        return QOR_ERR_GENERIC;
    return wrap_symbols(key_atoms(x, first_long(argc, argv)), rv);
}

t_errorcode wrap_getnames(t_dictobj* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    if (!x->dictionary)
        return QOR_ERR_GENERIC;
    return wrap_symbols(name_atoms(first_long(argc, argv)), rv);
}

// ---- life -----------------------------------------------------------------------

void* dictobj_new(t_symbol* classname, long argc, t_atom* argv)
{
    // Both classes share this constructor, and the class name decides which one is made. wrap_get
    // calls it directly with the same symbol.
    const bool wrap = classname == gensym("dictwrap");
    t_class* c = wrap ? s_dictwrap_class : s_dict_class;
    if (!c)
        return nullptr;
    if (argc < 0 || (argc > 0 && !argv))
        argc = 0;
    // Counts the arguments before the first attribute: for foo @embed 1 argc is 3 and positional
    // is 1. The name and file are taken from that part alone.
    const long positional = argc > 0 ? attr_args_offset(static_cast<t_int32>(argc), argv) : 0;
    t_symbol* name = symbol_unique();
    auto* x = static_cast<t_dictobj*>(object_alloc(c));
    if (!x)
        return nullptr;
    if (!wrap) {
        // Each new outlet is placed to the left of the earlier ones, so they are made from right
        // to left and out_dict ends up as outlet 0. Another order would swap the outlets in
        // existing patchers.
        x->out_names = outlet_new(x, nullptr);
        x->out_keys = outlet_new(x, nullptr);
        x->out_value = outlet_new(x, nullptr);
        x->out_dict = outlet_new(x, "dictionary");
        x->proxy = proxy_new(x, 1, &x->inletnum);
    }
    t_symbol* file = nullptr;
    if (positional > 0 && atom_gettype(&argv[0]) == A_SYM && atom_getsym(&argv[0]) != QOR_CSYM(empty))
        name = atom_getsym(&argv[0]);
    if (positional > 1 && atom_gettype(&argv[1]) == A_SYM)
        file = atom_getsym(&argv[1]);
    // Attributes come before the name is applied. A name attribute runs dictobj_setname and
    // attaches a dictionary, in which case the block below is skipped and the attribute wins over
    // the typed name.
    if (argc > positional)
        attr_args_process(x, static_cast<short>(argc), argv);
    if (!x->dictionary) {
        t_atom a;
        atom_setsym(&a, name);
        dictobj_setname(x, nullptr, 1, &a);
    }
    // No usable object without a dictionary. The free routine copes with a half-built object,
    // since it tests each field and x is not in the instance list yet.
    if (!x->dictionary) {
        object_free(x);
        return nullptr;
    }
    // While a patcher is being loaded, this symbol is bound to the box's saved dictionary; the
    // class test covers the times when it is bound to nothing or to something else. The data entry
    // is what dictobj_appendtodictionary wrote.
    if (auto* boxd = static_cast<t_dictionary*>(QOR_CSYM(hash_D)->s_thing); is_dictionary(boxd)) {
        t_object* data = nullptr;
        if (dictionary_getdictionary(boxd, QOR_CSYM(data), &data) == QOR_ERR_NONE && is_dictionary(data))
            dictionary_clone_to_existing(reinterpret_cast<t_dictionary*>(data), x->dictionary);
    }
    // Runs after the constructor has returned. If a file is named as well as embedded data, the
    // file is read last and its contents are copied in over it.
    if (file)
        defer_medium(x, as_method(dictobj_doimport), file, 0, nullptr);
    // Joining the list comes last, so dictobj_modify does not reach an object that is still being
    // built.
    if (s_instances)
        linklist_append(s_instances, x);
    return x;
}

void dictobj_free(t_dictobj* x)
{
    // Leaving the list first means that a change notice sent during the rest of the teardown can
    // no longer reach this object.
    if (s_instances)
        linklist_chuckobject(s_instances, x);
    if (x->editor) {
        object_free(x->editor);
        x->editor = nullptr;
    }
    if (x->proxy) {
        object_free(x->proxy);
        x->proxy = nullptr;
    }
    if (x->dictionary) {
        // The field is cleared before the release, so code called from the free finds no
        // dictionary here. This drops one reference; other boxes with the same name hold their
        // own.
        t_dictionary* d = x->dictionary;
        x->dictionary = nullptr;
        object_free(d);
    }
}

// Category and label texts are read when the inspector shows them; the class
// is defined during the object layer's start-up, before any interface
// translation is active, so they are stored as given.
void add_name_attr(t_class* c)
{
    // The setter makes every change of the attribute go through dictobj_setname, so the dictionary
    // follows the name. Writing the field directly would leave the two out of step. With no
    // getter, reading takes the field at its offset.
    t_object* a = attr_offset_new("name", QOR_CSYM(symbol), 0, nullptr, as_method(dictobj_setname),
                                  static_cast<long>(offsetof(t_dictobj, name)));
    if (!a)
        return;
    class_addattr(c, a);
    class_attr_addattr_format(c, "name", "category", QOR_CSYM(symbol), 0, "s", gensym("Dictionary"));
    class_attr_addattr_format(c, "name", "label", QOR_CSYM(symbol), 0, "s", gensym("Name"));
    class_attr_addattr_parse(c, "name", "basic", QOR_CSYM(long), 0, "1");
}

void add_embed_attr(t_class* c)
{
    // No accessors are needed, as the flag is a plain char that is read and written at its offset.
    t_object* a = attr_offset_new("embed", QOR_CSYM(char), 0, nullptr, nullptr,
                                  static_cast<long>(offsetof(t_dictobj, embed)));
    if (!a)
        return;
    class_addattr(c, a);
    class_attr_addattr_format(c, "embed", "category", QOR_CSYM(symbol), 0, "s", gensym("Storage"));
    class_attr_addattr_format(c, "embed", "label", QOR_CSYM(symbol), 0, "s", gensym("Embed"));
    class_attr_addattr_format(c, "embed", "style", QOR_CSYM(symbol), 0, "s", QOR_CSYM(onoff));
    class_attr_addattr_parse(c, "embed", "basic", QOR_CSYM(long), 0, "1");
    // The flag itself is saved with the box, so a reloaded box goes on embedding its data.
    class_attr_addattr_parse(c, "embed", "save", QOR_CSYM(long), 0, "1");
}

t_errorcode dictwrap_initclass(void)
{
    // Uses the same struct size, constructor and destructor as dict, which is why the dict message
    // functions can be called on a wrapper.
    t_class* c = class_new("dictwrap", as_method(dictobj_new), as_method(dictobj_free),
                           static_cast<long>(sizeof(t_dictobj)), nullptr, A_GIMME, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    add_name_attr(c);
    struct { const char* name; method fn; } methods[] = {
        {"clear", as_method(wrap_clear)},     {"remove", as_method(wrap_symbol_action<dictobj_remove>)},
        {"clone", as_method(wrap_symbol_action<dictobj_clone>)},     {"get", as_method(wrap_get)},
        {"set", as_method(wrap_set)},         {"replace", as_method(wrap_set)},
        {"append", as_method(wrap_append)},   {"getkeys", as_method(wrap_getkeys)},
        {"contains", as_method(wrap_contains)}, {"getnames", as_method(wrap_getnames)},
        {"import_json", as_method(wrap_symbol_action<dictobj_import>)}, {"export_json", as_method(wrap_symbol_action<dictobj_export>)},
        {"pull_from_coll", as_method(wrap_symbol_action<dictobj_pullcoll>)}, {"push_to_coll", as_method(wrap_symbol_action<dictobj_pushcoll>)},
    };
    // With this argument type each method gets a result atom as its last parameter, so the
    // functions in the table must have the wrap_ signature; plain dict handlers go through
    // wrap_symbol_action.
    for (auto& m : methods)
        class_addmethod(c, m.fn, m.name, A_GIMMEBACK, 0);
    c->c_flags |= CLASS_FLAG_POLYGLOT;
    class_register(QOR_CSYM(nobox), c);
    s_dictwrap_class = c;
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

void dictobj_enforce_filesuffix(char* name, long size, t_fourcc* type)
{
    if (!name || size <= 0 || !type)
        return;
    // Just the last dot counts, and the comparison is case-sensitive: v1.2 has the suffix .2 and
    // becomes v1.2.json, and A.JSON becomes A.JSON.json.
    const char* dot = std::strrchr(name, '.');
    const std::string suffix = dot ? dot : "";
    auto append = [&](const char* s) {
        const size_t len = std::strlen(name);
        // The added 1 is for the terminating zero. For abc and .json 9 bytes are needed, so with a
        // size of 8 the name is left as it is, without a suffix and without an error.
        if (len + std::strlen(s) + 1 <= static_cast<size_t>(size))
            std::strcat(name, s);
    };
    // A type given by the caller is kept and the name is made to fit it: a.txt becomes a.txt.json.
    // With type 0 the name decides and the type is handed back.
    if (*type == kJSON) {
        if (suffix != ".json")
            append(".json");
    } else if (*type == kYAML) {
        if (suffix != ".yaml" && suffix != ".yml")
            append(".yaml");
    } else if (*type == 0) {
        if (suffix == ".json") {
            *type = kJSON;
        } else if (suffix == ".yaml" || suffix == ".yml") {
            *type = kYAML;
        } else {
            append(".json");
            *type = kJSON;
        }
    }
}

namespace {
bool s_yaml_tried = false;
t_object* s_yaml = nullptr;
method s_yaml_read = nullptr;
method s_yaml_write = nullptr;

void dictionary_yaml_init()
{
    if (s_yaml_tried)
        return;
    // Set before the attempt, so a missing yaml object is looked for once and later calls fail
    // fast. The object is kept for reuse once it has been made.
    s_yaml_tried = true;
    s_yaml = static_cast<t_object*>(object_new_typed(QOR_CSYM(nobox), gensym("yaml"), 0, nullptr));
    if (!s_yaml)
        return;
    s_yaml_read = zgetfn(s_yaml, gensym("dictionary_yamlread"));
    s_yaml_write = zgetfn(s_yaml, gensym("dictionary_yamlwrite"));
}
}  // namespace

QOR_CALLS_PLUGIN t_errorcode dictionary_read_yaml(const char* filename, short path, t_dictionary** d)
{
    dictionary_yaml_init();
    // The two functions are looked up separately, so reading can work even if writing is not
    // offered.
    if (!s_yaml || !s_yaml_read)
        return QOR_ERR_GENERIC;
    using fn = t_errorcode (*)(t_object*, const char*, short, t_dictionary**);
    // The cast must match the plugin function exactly, and the two differ: reading takes the file
    // name, path and result, while writing takes the dictionary before the file name.
    return qor::fn_cast<fn>(s_yaml_read)(s_yaml, filename, path, d);
}

QOR_CALLS_PLUGIN t_errorcode dictionary_write_yaml(t_dictionary* d, const char* filename, short path)
{
    dictionary_yaml_init();
    if (!s_yaml || !s_yaml_write)
        return QOR_ERR_GENERIC;
    using fn = t_errorcode (*)(t_object*, t_dictionary*, const char*, short);
    return qor::fn_cast<fn>(s_yaml_write)(s_yaml, d, filename, path);
}

t_errorcode dictobj_initclass(void)
{
    // A second call is harmless: the class is registered once and the instance list is not
    // replaced.
    if (s_dict_class)
        return QOR_ERR_NONE;
    t_class* c = class_new("dict", as_method(dictobj_new), as_method(dictobj_free), static_cast<long>(sizeof(t_dictobj)),
                           nullptr, A_GIMME, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    // Some messages share a handler, and of those set and replace are told apart by their
    // selector. Omitted optional arguments arrive as 0 or the empty symbol, so getkeys alone gives
    // unsorted keys and read alone counts as a cancel.
    qor::add_messages(c, {
        {"bang", as_method(dictobj_bang), {}},
        {"dictionary", as_method(dictobj_dict), {A_SYM}},
        {"clear", as_method(dictobj_clear), {}},
        {"clone", as_method(dictobj_clone), {A_SYM}},
        {"getsize", as_method(dictobj_getsize), {A_SYM}},
        {"get", as_method(dictobj_get), {A_SYM}},
        {"set", as_method(dictobj_set), {A_GIMME}},
        {"replace", as_method(dictobj_set), {A_GIMME}},
        {"append", as_method(dictobj_append), {A_GIMME}},
        {"remove", as_method(dictobj_remove), {A_SYM}},
        {"contains", as_method(dictobj_contains), {A_SYM}},
        {"getkeys", as_method(dictobj_keys), {A_DEFLONG}},
        {"getnames", as_method(dictobj_names), {A_DEFLONG}},
        {"read", as_method(dictobj_import), {A_DEFSYM}},
        {"import", as_method(dictobj_import), {A_DEFSYM}},
        {"write", as_method(dictobj_export), {A_DEFSYM}},
        {"export", as_method(dictobj_export), {A_DEFSYM}},
        {"pull_from_coll", as_method(dictobj_pullcoll), {A_SYM}},
        {"push_to_coll", as_method(dictobj_pushcoll), {A_SYM}},
        {"edit", as_method(dictobj_dblclick), {}},
        {"appendtodictionary", as_method(dictobj_appendtodictionary), {A_CANT}},
        {"dblclick", as_method(dictobj_dblclick), {A_CANT}},
        {"getsyntax", as_method(dictobj_getsyntax), {A_CANT}},
        {"assist", as_method(dictobj_assist), {A_CANT}},
        {"getvalueof", as_method(dictobj_getvalueof), {A_CANT}},
        {"setvalueof", as_method(dictobj_setvalueof), {A_CANT}},
    });
    add_name_attr(c);
    add_embed_attr(c);
    class_register(QOR_CSYM(box), c);
    s_dict_class = c;
    gensym("<dictionary-object>");
    gensym("<atomarray-object>");
    gensym("<string-object>");
    gensym("<other-object>");
    gensym("dictwrap");
    s_instances = linklist_new();
    // The flag marks the entries as references, so the list does not free the boxes it holds.
    if (s_instances)
        linklist_flags(s_instances, OBJ_FLAG_REF);
    return dictwrap_initclass();
}

QOR_END_C
