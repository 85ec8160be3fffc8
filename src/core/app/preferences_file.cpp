// The preferences file and simple preferences.
//
// "qorpreferences.qorpref" holds {"preferences": {name: value, ...}}: every
// attribute of the qor object with "save" 1. Reading it back sets each
// attribute through its setter; a key nobody declared yet becomes a saved
// attribute of the qor class, so it survives until its owner declares it.
// Obsolete keys are dropped. Files are always replaced whole (temporary file,
// flush, rename), so a run that dies while writing leaves the previous file.
//
// Simple preferences ("qorsimplepreferences.json") are a free-form dictionary
// written when a key is added and again at shutdown whenever its text changed,
// so changed values are never lost. Main thread.
#include "core/object/prelude.h"
#include "core/app/preferences.h"
#include "core/app/translation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/object/attr_internal.h"
#include "core/files/path_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_json.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_registry.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

using qor::as_method;

// k_prefs_file is the name that preferences_preload and preferences_startup read and
// preferences_savenow writes; the simple preferences keep a file of their own, read and written
// through s_simple alone.
constexpr const char* k_prefs_file = "qorpreferences.qorpref";
constexpr const char* k_simple_file = "qorsimplepreferences.json";
// preferences_restore passes over these keys. None of them is turned into a saved attribute there,
// so an old file cannot carry them into the next save.
constexpr const char* k_obsolete[] = {"fallback_fontname", "objectpalette_bgcolor", "setmixerasyncmode",
                                      "politeautocompletion"};

// The file as preferences_startup read it. s_whole owns the memory and s_sub points inside it at
// the "preferences" part, so both are set and cleared together. Later attribute changes are not
// copied into them.
t_dictionary* s_whole = nullptr;
t_dictionary* s_sub = nullptr;
// The dictionaries stay their callers' property; a null value counts the same as having no
// prototype.
std::unordered_map<t_class*, t_dictionary*> s_prototypes;

// Listens to the simple preferences' table and puts the writing off to a queue element.
struct t_simpleprefs_watcher {
    t_object ob;
    t_qelem* qelem;
};
t_class* s_watcher_class = nullptr;
t_simpleprefs_watcher* s_watcher = nullptr;
// Owned here and made once by simpleprefs_init; null before that.
t_dictionary* s_simple = nullptr;
// Kept without the newline that the file gets at its end, so that it can be compared directly with
// what json_text returns.
std::string s_simple_written;   // the text last read or written

// The qor object is found through its symbol. The result is null until m_obj_init has bound it,
// and callers must allow for that.
t_object* qor_receiver()
{
    auto* x = static_cast<t_object*>(QOR_CSYM(qor)->s_thing);
    return qor::is_object(x) ? x : nullptr;
}

bool is_obsolete(t_symbol* key)
{
    for (const char* k : k_obsolete)
        if (std::strcmp(key->s_name, k) == 0)
            return true;
    return false;
}

// dictionary_getdictionary hands back a plain object pointer, so its class is checked here before
// anything casts it to t_dictionary.
bool is_dictionary(t_object* o)
{
    return qor::is_object(o) && object_classname(o) == QOR_CSYM(dictionary);
}

// Types must match as well as values: a long 1 and a float 1.0 count as different. Floats compare
// exactly, and symbols by pointer, since equal names share one symbol.
bool same_atoms(long ac, const t_atom* a, long bc, const t_atom* b)
{
    if (ac != bc)
        return false;
    for (long i = 0; i < ac; ++i) {
        if (a[i].a_type != b[i].a_type)
            return false;
        switch (a[i].a_type) {
        case A_LONG: if (a[i].a_w.w_long != b[i].a_w.w_long) return false; break;
        case A_FLOAT: if (a[i].a_w.w_float != b[i].a_w.w_float) return false; break;
        case A_SYM: if (a[i].a_w.w_sym != b[i].a_w.w_sym) return false; break;
        default: if (a[i].a_w.w_obj != b[i].a_w.w_obj) return false; break;
        }
    }
    return true;
}

// Whether the object's current value of an attribute equals its class prototype's.
bool equals_prototype(t_object* x, t_symbol* name)
{
    // Without a prototype, or without an entry for this name, the answer is false, so the
    // attribute is written rather than lost.
    t_dictionary* proto = preferences_getprototype(object_class(x));
    if (!proto || !dictionary_hasentry(proto, name))
        return false;
    long pc = 0, vc = 0;
    t_atom *pv = nullptr, *vv = nullptr;
    bool same = dictionary_getatoms(proto, name, &pc, &pv) == QOR_ERR_NONE &&
                object_attr_getvalueof(x, name, &vc, &vv) == QOR_ERR_NONE && pv && vv && same_atoms(pc, pv, vc, vv);
    // vv was allocated by object_attr_getvalueof and is freed here; pv still belongs to the
    // prototype dictionary and must not be.
    if (vv)
        sysmem_freeptr(vv);
    return same;
}

// The table's names by their text, the same in every run.
std::vector<t_symbol*> names_by_text(t_hashtab* table)
{
    std::vector<t_symbol*> out;
    long n = 0;
    t_symbol** names = nullptr;
    if (!table || hashtab_getkeys(table, &n, &names) != QOR_ERR_NONE || !names)
        return out;
    // The names are copied so that the key array can be freed before sorting; the symbols
    // themselves are not owned by it.
    out.assign(names, names + n);
    sysmem_freeptr(names);
    symbolarray_sort(static_cast<t_ptr_int>(out.size()), out.data());
    return out;
}

// Appends the saved attributes of the table, named in the given order.
void append_table(t_object* x, t_hashtab* table, const std::vector<t_symbol*>& names, t_dictionary* inner, long flags,
                  std::vector<t_symbol*>& seen)
{
    if (!table)
        return;
    for (t_symbol* name : names) {
        t_object* attr = nullptr;
        if (hashtab_lookup(table, name, &attr) != QOR_ERR_NONE || !attr)
            continue;
        // Flag 1 takes in attributes without "save"; flag 2 leaves out values equal to the
        // prototype's. With flags 0 just the saved ones pass, whatever their value; with 3 every
        // attribute that differs from the prototype does.
        if (!(flags & 1) && object_attr_getlong(attr, QOR_CSYM(save)) == 0)
            continue;
        if ((flags & 2) && equals_prototype(x, name))
            continue;
        // The class's table is appended before the object's own, so for a name in both the second
        // turn is skipped. Just names really written are in seen: a class attribute left out by
        // the flags does not block the object's own of that name.
        bool dup = false;
        for (t_symbol* s : seen)
            dup = dup || s == name;
        if (dup)
            continue;
        seen.push_back(name);
        dictionary_appendattribute(inner, name, name, x);
    }
}

// JSON text of a dictionary; empty on failure.
std::string json_text(t_dictionary* d)
{
    t_jsonwriter* w = jsonwriter_new();
    if (!w)
        return {};
    // The text is copied out before the writer is freed, because the handle is not detached from
    // it here.
    std::string out;
    t_handle h = nullptr;
    if (jsonwriter_writedictionary(w, d) == QOR_ERR_NONE && jsonwriter_getoutput(w, &h) == QOR_ERR_NONE && h && *h)
        out = *h;
    object_free(w);
    return out;
}

// Returns 0 when the folder is known; callers treat any other value as having no folder and leave
// the files alone.
short prefs_folder(short* folder)
{
    return preferences_path(nullptr, 1, folder);
}

// Tells a file that exists but could not be read, which is reported, from one that is simply
// absent, as in a first run, which is not.
bool file_present(short path, const char* name)
{
    char sys[MAX_PATH_CHARS];
    struct stat st;
    return path_sysname(path, name, sys, sizeof sys) && ::stat(sys, &st) == 0;
}

// Start-up runs before the console shows anything: the line goes to the
// console and to the system log.
void report_unreadable(const char* file, const char* consequence)
{
    qor_error("preferences: %s could not be read; %s", file, consequence);
    cpost("preferences: %s could not be read; %s\n", file, consequence);
}

void watcher_write(t_simpleprefs_watcher*)
{
    // Runs from the queue element, after the message that added the key has returned; several keys
    // added in a row can share one write.
    simpleprefs_save();
}

void* watcher_notify(t_simpleprefs_watcher* x, t_symbol*, t_symbol* msg, void*, void*)
{
    // New keys alone start a write. A new value under an old key sends nothing to the queue and is
    // picked up by the text comparison of the next simpleprefs_save, at shutdown at the latest.
    if (msg == QOR_CSYM(hashtab_entry_new) && x->qelem)
        qelem_set(x->qelem);
    return nullptr;
}

void* watcher_new()
{
    // The class must exist already, so simpleprefs_init creates it before calling this.
    auto* x = static_cast<t_simpleprefs_watcher*>(object_alloc(s_watcher_class));
    if (x)
        x->qelem = qelem_new(x, as_method(watcher_write));
    return x;
}

}  // namespace

QOR_BEGIN_C

void preferences_setprototype(t_class* c, t_dictionary* values)
{
    if (c)
        s_prototypes[c] = values;
}

t_dictionary* preferences_getprototype(t_class* c)
{
    // find rather than the index operator, which would add an empty entry for every class asked
    // about.
    auto it = s_prototypes.find(c);
    return it == s_prototypes.end() ? nullptr : it->second;
}

t_errorcode preferences_savetohandle(t_object* x, t_symbol* key, t_handle* h, long flags)
{
    // Cleared before the checks, so that the caller may test and free the handle after any
    // failure.
    if (h)
        *h = nullptr;
    if (!x || !key || !h)
        return QOR_ERR_GENERIC;
    t_dictionary* outer = dictionary_new();
    t_dictionary* inner = dictionary_new();
    if (!outer || !inner) {
        if (outer)
            object_free(outer);
        if (inner)
            object_free(inner);
        return QOR_ERR_OUT_OF_MEM;
    }
    // From here outer owns inner: inner goes on being filled through its own pointer, and freeing
    // outer at the end frees both.
    dictionary_appenddictionary(outer, key, &inner->d_obj);
    std::vector<t_symbol*> seen;
    // the class's attributes in the order it declared them, then the
    // object's own by name, so that the file is the same in every run
    if (t_class* c = object_class(x))
        append_table(x, c->c_attributes, qor::attr::class_names_in_order(c), inner, flags, seen);
    t_hashtab* own = qor::attr::own_table(x);
    append_table(x, own, names_by_text(own), inner, flags, seen);
    t_jsonwriter* w = jsonwriter_new();
    // A missing writer becomes an error code, so the steps below need to test err alone.
    t_errorcode err = w ? jsonwriter_writedictionary(w, outer) : static_cast<t_errorcode>(QOR_ERR_OUT_OF_MEM);
    if (!err) {
        jsonwriter_getoutput(w, h);
        // Detached so that the text outlives the writer; the caller then frees the handle, as
        // preferences_savefile does.
        jsonwriter_detachoutput(w, 1);
    }
    if (w)
        object_free(w);
    object_free(outer);
    return *h ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

short preferences_savefile(t_object* x, t_symbol* key, const char* filename, short path, long flags)
{
    // The handle is freed on both paths below, whether or not the file was written.
    t_handle h = nullptr;
    short err = static_cast<short>(preferences_savetohandle(x, key, &h, flags));
    if (!err) {
        // The file ends in exactly the newline the text already has, or in one added here.
        std::string text(*h);
        if (text.empty() || text.back() != '\n')
            text += '\n';
        err = prefs_writefile(path, filename, text.data(), text.size());
    }
    if (h)
        sysmem_freehandle(h);
    if (err)
        qor_error("error %d writing %s", static_cast<int>(err), filename ? filename : "");
    return err;
}

t_errorcode preferences_restore(t_object* x, const char* filename, t_symbol* key, short path, t_dictionary** whole,
                                t_dictionary** sub)
{
    // Both results are null after any failure, which lets preferences_startup pass its globals
    // directly.
    if (whole)
        *whole = nullptr;
    if (sub)
        *sub = nullptr;
    t_dictionary* d = nullptr;
    if (!x || !key || preferences_fromjsonfile(filename, path, &d) != QOR_ERR_NONE || !d)
        return QOR_ERR_GENERIC;
    t_object* inner = nullptr;
    // A file without a dictionary under the key is treated like an unreadable one; nothing has
    // been set on x by then.
    if (dictionary_getdictionary(d, key, &inner) != QOR_ERR_NONE || !is_dictionary(inner)) {
        object_free(d);
        return QOR_ERR_GENERIC;
    }
    auto* s = reinterpret_cast<t_dictionary*>(inner);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(s, &n, &keys);
    // Decides where unknown keys go: into the class for the qor object, into the object's own
    // table for any other.
    const bool is_qor = x == qor_receiver();
    for (long i = 0; i < n; ++i) {
        t_symbol* k = keys[i];
        if (!k || !*k->s_name || is_obsolete(k))
            continue;
        // No attribute has this name yet, so one without type or accessors is made to hold the
        // value.
        if (!object_attr_get(x, k)) {
            t_object* attr = attribute_new(k->s_name, nullptr, 0, nullptr, nullptr);
            if (!attr)
                continue;
            t_errorcode added = is_qor ? class_addattr(object_class(x), attr) : object_addattr(x, attr);
            if (added != QOR_ERR_NONE) {
                // An attribute that could not be added still belongs to this function.
                object_free(attr);
                continue;
            }
            // "save" 1 is what makes append_table write the key again under flags 0; without it
            // the value would vanish at the next save.
            t_atom one;
            atom_setlong(&one, 1);
            object_addattr_atoms(attr, "save", QOR_CSYM(long), 0, 1, &one);
        }
        // Runs for known and newly made attributes alike, and only after the attribute exists.
        dictionary_getattribute(s, k, k, x);
    }
    if (keys)
        dictionary_freekeys(s, n, keys);
    // The caller takes over the dictionary only by passing both pointers, and then frees whole
    // alone, since sub lies inside it. With either one missing it is freed here.
    if (whole && sub) {
        *whole = d;
        *sub = s;
    } else {
        object_free(d);
    }
    return 0;
}

t_errorcode preferences_fromjsonfile(const char* filename, short path, t_dictionary** d)
{
    if (!d)
        return QOR_ERR_GENERIC;
    *d = nullptr;
    if (!filename || !*filename)
        return QOR_ERR_GENERIC;
    t_errorcode err = dictionary_read(filename, path, d);
    // A dictionary left by a failed read is freed, so on an error the caller never has anything to
    // free.
    if (err && *d) {
        object_free(*d);
        *d = nullptr;
    }
    if (err)
        return err;
    // A read that reports success but yields no dictionary counts as a failure.
    return *d ? static_cast<t_errorcode>(QOR_ERR_NONE) : static_cast<t_errorcode>(QOR_ERR_GENERIC);
}

t_errorcode preferences_readdictionary(const char* filename, t_dictionary** d)
{
    if (d)
        *d = nullptr;
    short folder = 0;
    short err = prefs_folder(&folder);
    if (err)
        return err;
    // A null d is refused in there, after the folder was looked up.
    return preferences_fromjsonfile(filename, folder, d);
}

t_errorcode preferences_writedictionary(t_dictionary* d, const char* filename)
{
    short folder = 0;
    short err = prefs_folder(&folder);
    if (err)
        return err;
    if (!d)
        return QOR_ERR_GENERIC;
    std::string text = json_text(d);
    // Empty text means the conversion failed; stopping here keeps the present file instead of
    // replacing it with nothing.
    if (text.empty())
        return QOR_ERR_GENERIC;
    text += '\n';
    return prefs_writefile(folder, filename, text.data(), text.size());
}

t_errorcode preferences_getatomforkey(t_symbol* key, t_atom* value)
{
    // Answers from the file as read at start-up, so it fails before preferences_startup, after
    // preferences_shutdown, and when the file could not be read.
    if (!s_sub || !key || !value)
        return QOR_ERR_GENERIC;
    return dictionary_getatom(s_sub, key, value);
}

void preferences_preload(void)
{
    // Comes before the early returns, so it happens even without a folder or a file.
    translation_initpreferences();
    short folder = 0;
    if (prefs_folder(&folder))
        return;
    t_dictionary* d = nullptr;
    if (preferences_fromjsonfile(k_prefs_file, folder, &d) != QOR_ERR_NONE || !d)
        return;
    t_object* inner = nullptr;
    t_object* q = qor_receiver();
    // One key alone is applied ahead of the full read. The dictionary is then dropped, and
    // preferences_startup reads the file again for the rest.
    if (q && dictionary_getdictionary(d, QOR_CSYM(preferences), &inner) == QOR_ERR_NONE && is_dictionary(inner) &&
        dictionary_hasentry(reinterpret_cast<t_dictionary*>(inner), gensym("setresolvealias")))
        dictionary_getattribute(reinterpret_cast<t_dictionary*>(inner), gensym("setresolvealias"),
                                gensym("setresolvealias"), q);
    object_free(d);
}

void preferences_startup(void)
{
    short folder = 0;
    if (prefs_folder(&folder))
        return;
    t_object* q = qor_receiver();
    if (!q)
        return;
    // Done before reading, and before this function's clients can cause new writes.
    prefs_removestale(folder);
    // On a second call the former dictionary is released first, because preferences_restore
    // overwrites both pointers.
    if (s_whole) {
        object_free(s_whole);
        s_whole = s_sub = nullptr;
    }
    if (preferences_restore(q, k_prefs_file, QOR_CSYM(preferences), folder, &s_whole, &s_sub) != 0) {
        // Only a file that is there but unusable is reported; a first run takes the defaults in
        // silence.
        if (file_present(folder, k_prefs_file))
            report_unreadable(k_prefs_file, "the default preferences are used");
        preferences_defaults();
    }
    // Clients hear reason 1 whether the values came from the file or from the defaults.
    preferences_callclients(1, folder);
}

void preferences_savenow(void)
{
    short folder = 0;
    if (prefs_folder(&folder))
        return;
    // Flags 0: saved attributes only, including those that still have their default value.
    if (t_object* q = qor_receiver())
        preferences_savefile(q, QOR_CSYM(preferences), k_prefs_file, folder, 0);
    preferences_callclients(2, folder);
}

void preferences_shutdown(void)
{
    // The save comes first, then the start-up copy is released; s_sub needs no freeing of its own.
    preferences_savenow();
    if (s_whole)
        object_free(s_whole);
    s_whole = s_sub = nullptr;
    simpleprefs_shutdown();
}

void simpleprefs_init(void)
{
    // The class is made once, while the dictionary has its own test below.
    if (!s_watcher_class) {
        s_watcher_class = class_new("simpleprefs_watcher", as_method(watcher_new), nullptr, sizeof(t_simpleprefs_watcher),
                                    nullptr, 0, 0);
        class_addmethod(s_watcher_class, as_method(watcher_notify), "notify", A_CANT, 0);
        class_register(QOR_CSYM(nobox), s_watcher_class);
    }
    if (s_simple)
        return;
    short folder = 0;
    if (prefs_folder(&folder) == 0 && preferences_fromjsonfile(k_simple_file, folder, &s_simple) == QOR_ERR_NONE &&
        s_simple) {
        // Recorded from the dictionary rather than from the file's bytes, so a file that merely
        // has other spacing is not written again.
        s_simple_written = json_text(s_simple);
    } else {
        if (prefs_folder(&folder) == 0 && file_present(folder, k_simple_file))
            report_unreadable(k_simple_file, "the simple preferences start empty");
        // s_simple_written stays empty in this case, so the next save that gets any text writes a
        // file.
        s_simple = dictionary_new();
    }
    s_watcher = static_cast<t_simpleprefs_watcher*>(watcher_new());
    // Attached to the hash table inside the dictionary, which is where the notices about new keys
    // come from. This follows the reading, so loading the file queues no write.
    if (s_watcher && s_simple)
        object_attach_byptr_register(s_watcher, s_simple->d_hashtab, QOR_CSYM(nobox));
}

t_dictionary* simpleprefs_dictionary(void)
{
    return s_simple;
}

void simpleprefs_save(void)
{
    if (!s_simple)
        return;
    std::string text = json_text(s_simple);
    // An empty text is a failed conversion and must not replace the file; an equal one needs no
    // write.
    if (text.empty() || text == s_simple_written)
        return;
    short folder = 0;
    if (prefs_folder(&folder))
        return;
    std::string file = text + "\n";
    short err = prefs_writefile(folder, k_simple_file, file.data(), file.size());
    // The record moves on only after a successful write, so a failed one is tried again by the
    // next call.
    if (err)
        qor_error("error %d writing %s", static_cast<int>(err), k_simple_file);
    else
        s_simple_written = text;
}

void simpleprefs_shutdown(void)
{
    simpleprefs_save();
}

QOR_END_C
