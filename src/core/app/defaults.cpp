// Per-class defaults and skins.
//
// The defaults object (class "defaults", bound to "defs") carries one
// attribute per overridable default, named "<class>_<attribute>", whose own
// attributes hold its "value", "label", "style", "classname", "attrname",
// "enumvals", "category" and "category_first". Changing a default notifies
// everything attached to the defaults object with "defaultvaluechanged" (the
// patchers then update the boxes that still hold the old value) and marks the
// global instance dirty; only a dirty instance is written at shutdown, and
// then only the defaults that differ from their built-in values. Skins are
// files of the same shape in the "default-settings" folder.
//
// Also here: a small older store of per-patcher values by key.
//
// Main thread (start-up, class registration, messages); the instance is made
// once under a lock.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <cstdint>
#include <vector>

#include "core/app/appsteps.h"
#include "core/object/attr_internal.h"
#include "core/app/defaults_internal.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/files/pathcache.h"
#include "core/app/preferences.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_defaults.h"
#include "qor/qor_obex.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_registry.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"


namespace {

using qor::as_method;

// Looked for in the preferences folder: defaults_startup reads it and defaults_shutdown writes it.
constexpr const char* k_file = "defaults.qordefaults";

t_class* s_defaults_class = nullptr;
// Set when defaults_getinstance makes a store. global_instance falls back on it when "defs" is
// bound to nothing or to an object of another class.
t_object* s_instance = nullptr;
// Held only while making the store; finding one that is already bound needs no lock.
std::mutex s_instance_lock;
// define_named fills it, and the first value recorded for a name stays. m_defaultdefaults reads it
// to put the values back.
t_dictionary* s_prototype = nullptr;   // built-in values by default name
// Set by default_set when the receiver is the global store, and cleared at the end of
// defaults_startup and in defaults_shutdown.
bool s_dirty = false;
t_dictionary* s_read_whole = nullptr;
// Filled together with s_read_whole. It is cleared with it at shutdown but not freed by itself.
t_dictionary* s_read_sub = nullptr;
// Kept after the first successful lookup, so that a second start-up call does not read the
// definition files again.
t_linklist* s_definition_folders = nullptr;
short s_skin_folder = 0;
bool s_skin_folder_looked = false;

// Joins the two names with an underscore, so "button" and "color" give "button_color". A null
// class name or key gives null, which callers have to check.
t_symbol* key_symbol(t_symbol* classname, t_symbol* key)
{
    if (!classname || !key)
        return nullptr;
    // Every box made asks for each key of its class's prototype: the joined
    // names are kept per thread (symbols live as long as the program), in
    // fixed slots for the pairs asked for last and, behind them, a table that
    // never evicts: two pairs a box asks for can share a slot, and would
    // otherwise be joined and looked up again for every box.
    struct Slot {
        t_symbol* classname;
        t_symbol* key;
        t_symbol* joined;
    };
    struct PairHash {
        size_t operator()(const std::pair<t_symbol*, t_symbol*>& k) const noexcept
        {
            const auto a = reinterpret_cast<uintptr_t>(k.first), b = reinterpret_cast<uintptr_t>(k.second);
            // The multiplication makes the order of the pair matter; a plain xor of the two
            // addresses would give (a, b) and (b, a) the same hash.
            return std::hash<uintptr_t>{}(a * 0x9E3779B97F4A7C15ull ^ (b >> 4));
        }
    };
    constexpr size_t kSlots = 256;
    thread_local Slot t_slots[kSlots] = {};
    thread_local std::unordered_map<std::pair<t_symbol*, t_symbol*>, t_symbol*, PairHash> t_joined;
    const auto h = (reinterpret_cast<t_ptr_uint>(classname) >> 4) * 31u + (reinterpret_cast<t_ptr_uint>(key) >> 4);
    // The remainder by 256 keeps just the low 8 bits, so higher bits are folded in first. An
    // unused slot holds a null classname and cannot match, since both arguments are non-null here.
    Slot& slot = t_slots[(h ^ (h >> 9)) % kSlots];
    if (slot.classname == classname && slot.key == key)
        return slot.joined;
    const std::pair<t_symbol*, t_symbol*> k{classname, key};
    t_symbol* joined = nullptr;
    if (auto it = t_joined.find(k); it != t_joined.end()) {
        joined = it->second;
    } else {
        char text[1024];
        snprintf_zero(text, sizeof text, "%s_%s", classname->s_name, key->s_name);
        joined = gensym(text);
        try {
            t_joined.emplace(k, joined);
        } catch (...) {
            // not kept: joined again when asked for next
        }
    }
    // The pair that held this slot is pushed out, but it is still found in t_joined if it could be
    // kept there.
    slot = Slot{classname, key, joined};
    return joined;
}

// Equal values: numbers by value (a long and a float of one value are equal), others by identity.
bool atoms_equal(long ac, const t_atom* a, long bc, const t_atom* b)
{
    if (ac != bc)
        return false;
    for (long i = 0; i < ac; ++i) {
        const bool na = a[i].a_type == A_LONG || a[i].a_type == A_FLOAT;
        const bool nb = b[i].a_type == A_LONG || b[i].a_type == A_FLOAT;
        // Numbers meet as floats, so long 1 equals float 1.0. A number against a symbol goes to
        // the other branch and differs by type.
        if (na && nb) {
            if (atom_getfloat(const_cast<t_atom*>(&a[i])) != atom_getfloat(const_cast<t_atom*>(&b[i])))
                return false;
        } else if (a[i].a_type != b[i].a_type || a[i].a_w.w_obj != b[i].a_w.w_obj) {
            return false;
        }
    }
    // Two empty lists also arrive here and count as equal.
    return true;
}

// The patcher's own defaults are grouped under "Patcher" and not under their class name.
// define_named compares with the same string to set "category_first", so the two have to change
// together.
t_symbol* category_name(t_symbol* classname)
{
    return classname == QOR_CSYM(jpatcher) ? gensym("Patcher") : classname;
}

void set_attrattr(t_object* attr, const char* key, t_symbol* type, long ac, t_atom* av)
{
    // An attribute of that name is given the new value; adding is kept for the first time, so a
    // key is not added twice.
    if (object_attr_get(attr, gensym(key)))
        object_attr_setvalueof(attr, gensym(key), ac, av);
    else
        object_addattr_atoms(attr, key, type, 0, ac, av);
}

void set_attrattr_sym(t_object* attr, const char* key, t_symbol* value)
{
    t_atom a;
    // A null value is stored as the empty symbol, so the atom does not carry a null symbol
    // pointer.
    atom_setsym(&a, value ? value : QOR_CSYM(empty));
    set_attrattr(attr, key, QOR_CSYM(symbol), 1, &a);
}

// The value atoms of a default attribute (allocated; the caller frees them).
bool value_of(t_object* attr, long* ac, t_atom** av)
{
    *ac = 0;
    *av = nullptr;
    if (!object_attr_get(attr, QOR_CSYM(value)))
        return false;
    // A getter may fail after allocating. Whatever it left is freed here, so a caller that gets
    // false has nothing to release.
    if (object_attr_getvalueof(attr, QOR_CSYM(value), ac, av) != QOR_ERR_NONE) {
        if (*av)
            sysmem_freeptr(*av);
        *ac = 0;
        *av = nullptr;
        return false;
    }
    return true;
}

// The default a class attribute carries: its "defaultname" value.
void class_default_of(t_object* attr, long* ac, t_atom** av)
{
    *ac = 0;
    *av = nullptr;
    // ps_defaultname is null until defaults_initclass has run. An empty list counts as no default,
    // and both cases end with a count of 0 and a null pointer.
    if (ps_defaultname && object_attr_getvalueof(attr, ps_defaultname, ac, av) == QOR_ERR_NONE && *ac > 0)
        return;
    if (*av)
        sysmem_freeptr(*av);
    *ac = 0;
    *av = nullptr;
}

// Getter of each default made by define_named: reading "<class>_<attribute>" from a store gives
// the atoms of that default's inner "value" attribute.
t_errorcode default_get(t_object*, t_object* attr, long* ac, t_atom** av)
{
    long n = 0;
    t_atom* v = nullptr;
    if (!value_of(attr, &n, &v))
        return QOR_ERR_GENERIC;
    t_errorcode err = QOR_ERR_NONE;
    // On entry the count tells how many atoms the caller's array can take. With room for 4 and a
    // value of 4 atoms they are copied and the temporary array is freed; with a null array the
    // temporary one is handed over and becomes the caller's to free.
    if (*ac >= n && *av) {
        if (n)
            std::memcpy(*av, v, sizeof(t_atom) * static_cast<size_t>(n));
        *ac = n;
        sysmem_freeptr(v);
    } else {
        *ac = n;
        *av = v;
    }
    return err;
}

// The global store: the one "defs" names (a store bound there in its place
// counts as the global one), else the one made first.
t_object* global_instance()
{
    // The acquire load pairs with the release store in defaults_getinstance, so a pointer seen
    // here leads to a finished object.
    auto* bound = static_cast<t_object*>(std::atomic_ref<void*>(gensym("defs")->s_thing).load(std::memory_order_acquire));
    if (qor::is_object(bound) && object_classname(bound) == QOR_CSYM(defaults))
        return bound;
    return s_instance;
}

// Setter of each default made by define_named. It tells the listeners first and stores the value
// afterwards, so during the notice the store still answers with the old value.
t_errorcode default_set(t_object* x, t_object* attr, long ac, t_atom* av)
{
    long oldc = 0;
    t_atom* oldv = nullptr;
    if (!value_of(attr, &oldc, &oldv))
        return QOR_ERR_NONE;   // a default without any value ignores the set
    // The record lives on the stack and its old atoms are freed below, so a listener must use them
    // during the notice and not keep the pointers.
    t_defaultchange change = {x,
                              oldc,
                              oldv,
                              object_attr_getsym(attr, QOR_CSYM(attrname)),
                              object_attr_getsym(attr, QOR_CSYM(classname)),
                              ac,
                              av,
                              qor::attr::name_of(attr)};
    object_notify(x, QOR_CSYM(defaultvaluechanged), &change);
    // This writes the inner "value" attribute directly. Setting the default by its own name would
    // come back into this function.
    object_attr_setvalueof(attr, QOR_CSYM(value), ac, av);
    if (oldv)
        sysmem_freeptr(oldv);
    // Changes to a defaults object other than the global one do not cause the preferences file to
    // be written.
    if (x == global_instance())
        s_dirty = true;
    return QOR_ERR_NONE;
}

// A default attribute made from its parts; added to no object yet.
t_object* define_named(t_symbol* classname, t_symbol* attrname, const char* label, t_symbol* style,
                       t_symbol* category, long enumc, t_atom* enumv, long ac, t_atom* av)
{
    // The result belongs to the caller until it is added to an object; add_to does that and frees
    // it on failure.
    t_symbol* name = key_symbol(classname, attrname);
    if (!name)
        return nullptr;
    t_object* attr = attribute_new(name->s_name, QOR_CSYM(atom), 0, as_method(default_get), as_method(default_set));
    if (!attr)
        return nullptr;
    t_atom zero;
    atom_setlong(&zero, 0);
    // A default without a value would ignore every later set, because default_set returns early
    // for it. A single long 0 stands in, so that it can be changed.
    if (ac <= 0 || !av) {
        ac = 1;
        av = &zero;
    }
    object_addattr_atoms(attr, "value", QOR_CSYM(atom), 0, ac, av);
    set_attrattr_sym(attr, "label", gensym(label ? label : ""));
    set_attrattr_sym(attr, "style", style ? style : QOR_CSYM(empty));
    set_attrattr_sym(attr, "classname", classname);
    set_attrattr_sym(attr, "attrname", attrname);
    if (enumc > 0 && enumv)
        set_attrattr(attr, "enumvals", QOR_CSYM(atom), enumc, enumv);
    // A missing or empty category falls back to the one derived from the class.
    t_symbol* cat = category && *category->s_name ? category : category_name(classname);
    set_attrattr_sym(attr, "category", cat);
    if (cat == gensym("Patcher")) {
        t_atom one;
        atom_setlong(&one, 1);
        set_attrattr(attr, "category_first", QOR_CSYM(long), 1, &one);
    }
    // The first definition of a name fixes its built-in value; a later one leaves the record
    // alone.
    if (s_prototype && !dictionary_hasentry(s_prototype, name)) {
        bool plain = true;
        // One object among the atoms keeps the whole value out of the prototype. m_defaultdefaults
        // then leaves that default as it is.
        for (long i = 0; i < ac; ++i)
            plain = plain && av[i].a_type != A_OBJ;
        if (plain)
            dictionary_appendatoms(s_prototype, name, ac, av);
    }
    return attr;
}

void add_to(t_object* d, t_object* attr)
{
    // Takes over the attribute: it goes into the object or is freed. A null one, as define_named
    // returns on failure, is ignored.
    if (attr && object_addattr(d, attr) != QOR_ERR_NONE)
        object_free(attr);
}

// Reads each JSON file of the folder, expecting a "definitions" array of dictionaries with "class"
// and "attr" and optionally "style", "label", "default" and "enumvals". A file or entry of another
// shape is skipped and reading goes on with the next.
void read_definitions(short folder)
{
    t_folderiter* it = path_openfolder(folder);
    if (!it)
        return;
    char name[MAX_FILENAME_CHARS];
    t_fourcc type = 0;
    // The characters are packed with the first in the highest byte, which gives 0x4A534F4E.
    constexpr t_fourcc k_json = ('J' << 24) | ('S' << 16) | ('O' << 8) | 'N';
    while (path_foldernextfile(it, &type, name, 0)) {
        if (type != k_json)
            continue;
        t_dictionary* d = nullptr;
        if (preferences_fromjsonfile(name, folder, &d) != QOR_ERR_NONE || !d)
            continue;
        t_atom defs;
        if (dictionary_getatom(d, gensym("definitions"), &defs) == QOR_ERR_NONE && atomisatomarray(&defs)) {
            long ac = 0;
            t_atom* av = nullptr;
            atomarray_getatoms(static_cast<t_atomarray*>(atom_getobj(&defs)), &ac, &av);
            for (long i = 0; i < ac; ++i) {
                if (!atomisdictionary(&av[i]))
                    continue;
                auto* e = static_cast<t_dictionary*>(atom_getobj(&av[i]));
                t_symbol *cls = nullptr, *at = nullptr, *style = nullptr, *label = nullptr;
                if (dictionary_getsym(e, QOR_CSYM(class), &cls) != QOR_ERR_NONE || !cls ||
                    dictionary_getsym(e, gensym("attr"), &at) != QOR_ERR_NONE || !at)
                    continue;
                dictionary_getsym(e, QOR_CSYM(style), &style);
                dictionary_getsym(e, QOR_CSYM(label), &label);
                t_atom def;
                // 0 is set beforehand, so an entry without "default" keeps it; an object given as
                // the default is turned back into 0 below.
                atom_setlong(&def, 0);
                dictionary_getatom(e, QOR_CSYM(default), &def);
                if (def.a_type == A_OBJ)
                    atom_setlong(&def, 0);
                long enumc = 0;
                t_atom* enumv = nullptr;
                dictionary_getatoms(e, QOR_CSYM(enumvals), &enumc, &enumv);
                t_object* inst = defaults_getinstance();
                t_symbol* name2 = key_symbol(cls, at);
                // The first file to define a name wins. Later duplicates are dropped, also when
                // another package supplies them.
                if (inst && !object_attr_get(inst, name2))
                    add_to(inst, define_named(cls, at, label ? label->s_name : "", style, nullptr, enumc, enumv, 1,
                                              &def));
            }
        }
        object_free(d);
    }
    path_closefolder(it);
}

short skin_folder()
{
    if (!s_skin_folder_looked) {
        // Set before the lookup, so a failure is remembered too: the folder id stays 0, and a
        // folder created later is not noticed during this run.
        s_skin_folder_looked = true;
        short path = 0;
        if (path_sysnameinpath("default-settings", &path) == 0)
            s_skin_folder = path;
    }
    return s_skin_folder;
}

t_errorcode m_loadskin(t_object* x, t_symbol*, long ac, t_atom* av, t_atom*)
{
    short folder = skin_folder();
    // Without the folder, or with anything but a symbol as first argument, the message does
    // nothing and still reports no error.
    if (!folder || ac < 1 || !av || atom_gettype(av) != A_SYM)
        return QOR_ERR_NONE;
    std::string file = std::string(atom_getsym(av)->s_name) + ".qordefaults";
    t_dictionary *whole = nullptr, *sub = nullptr;
    // The dictionary read is needed only for the restore, so it is freed at once, unlike the one
    // that defaults_startup keeps until quit. The inner one is not freed by itself.
    if (preferences_restore(x, file.c_str(), QOR_CSYM(defaults), folder, &whole, &sub) == 0 && whole)
        object_free(whole);
    return QOR_ERR_NONE;
}

// Saves every default of the receiver as a skin. The name comes as the
// argument (the dialog that asks for it belongs to the interface).
t_errorcode m_saveskin(t_object* x, t_symbol*, long ac, t_atom* av, t_atom*)
{
    short folder = skin_folder();
    // Unlike in m_loadskin an empty name is refused, since it would write a file whose name is the
    // extension alone.
    if (!folder || ac < 1 || !av || atom_gettype(av) != A_SYM || !*atom_getsym(av)->s_name)
        return QOR_ERR_NONE;
    std::string file = std::string(atom_getsym(av)->s_name) + ".qordefaults";
    preferences_savefile(x, QOR_CSYM(defaults), file.c_str(), folder, 1);
    return QOR_ERR_NONE;
}

// Puts the recorded built-in value back into each default of the receiver. A default without a
// record keeps its present value.
t_errorcode m_defaultdefaults(t_object* x, t_symbol*, long, t_atom*, t_atom*)
{
    long n = 0;
    t_symbol** names = nullptr;
    if (object_attr_getnames(x, &n, &names) != QOR_ERR_NONE || !names)
        return QOR_ERR_NONE;
    for (long i = 0; i < n; ++i) {
        long pc = 0;
        t_atom* pv = nullptr;
        // The atoms are not freed here, as opposed to the name array below, which is this
        // function's to release.
        if (s_prototype && dictionary_getatoms(s_prototype, names[i], &pc, &pv) == QOR_ERR_NONE && pc > 0)
            object_attr_setvalueof(x, names[i], pc, pv);
    }
    sysmem_freeptr(names);
    return QOR_ERR_NONE;
}

void* m_notify(t_object*, t_symbol*, t_symbol*, void*, void*)
{
    return nullptr;
}

long m_command_enable(t_object*, t_symbol*)
{
    return 1;
}

// The older per-patcher value store: key -> patcher -> atoms.
std::unordered_map<t_symbol*, std::unordered_map<void*, std::vector<t_atom>>>* s_patcher_values = nullptr;
// An address used as a key for values that apply to every patcher. It is not an object and must
// not be dereferenced, so the walk in patcher_getdefault stops at it.
void* const k_global_patcher = reinterpret_cast<void*>(-1);

}  // namespace

QOR_BEGIN_C

t_errorcode defaults_initclass(void)
{
    // Set before the early return and before the class is made, because class_default_of needs it
    // to find any class default.
    ps_defaultname = QOR_CSYM(defaultname);
    if (s_defaults_class)
        return QOR_ERR_NONE;
    // No constructor is given; defaults_getinstance allocates the instance from the class
    // directly.
    t_class* c = class_new("defaults", nullptr, nullptr, sizeof(t_object), nullptr, A_CANT, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    qor::add_messages(c, {
        {"loadskin", as_method(m_loadskin), {A_GIMMEBACK}},
        {"saveskin", as_method(m_saveskin), {A_GIMMEBACK}},
        {"defaultdefaults", as_method(m_defaultdefaults), {A_GIMMEBACK}},
        {"notify", as_method(m_notify), {A_CANT}},
        {"command_enable", as_method(m_command_enable), {A_CANT}},
    });
    class_register(QOR_CSYM(nobox), c);
    s_defaults_class = c;
    // Made here, before any store exists, so that each default defined for a store finds it ready.
    // define_named goes on filling it after it has been handed to the preferences code.
    s_prototype = dictionary_new();
    preferences_setprototype(c, s_prototype);
    return QOR_ERR_NONE;
}

namespace {

// The store bound to "defs", or null when none is.
t_object* bound_defaults(t_symbol* defs)
{
    auto* bound = static_cast<t_object*>(std::atomic_ref<void*>(defs->s_thing).load(std::memory_order_acquire));
    return qor::is_object(bound) && object_classname(bound) == QOR_CSYM(defaults) ? bound : nullptr;
}

}  // namespace

t_object* defaults_getinstance(void)
{
    static t_symbol* const defs = gensym("defs");   // asked for by every box made
    // the store once made is read without the lock; only making one takes it
    if (t_object* bound = bound_defaults(defs))
        return bound;
    std::lock_guard<std::mutex> hold(s_instance_lock);
    // Another thread may have made the store between the check above and taking the lock. Without
    // this second look there could be two.
    if (t_object* bound = bound_defaults(defs))
        return bound;
    // Makes the class on demand, so a class may register its defaults before defaults_startup has
    // run.
    if (!s_defaults_class && defaults_initclass() != QOR_ERR_NONE)
        return nullptr;
    auto* x = static_cast<t_object*>(object_alloc(s_defaults_class));
    if (x) {
        object_register(QOR_CSYM(nobox), symbol_unique(), x);
        s_instance = x;
        // Published last: a thread reading "defs" without the lock must not meet a store that is
        // not yet registered.
        std::atomic_ref<void*>(defs->s_thing).store(x, std::memory_order_release);
    }
    // Null when the allocation failed. Nothing has been bound then, so the next call tries again.
    return x;
}

t_object* defaults_define(t_class* c, t_symbol* attrname, const char* label, t_symbol* style, t_symbol* category,
                          long enumc, t_atom* enumv, t_atom* def)
{
    if (!c)
        return nullptr;
    // A null def becomes a count of 0, for which define_named substitutes a long 0.
    return define_named(c->c_sym, attrname, label, style, category, enumc, enumv, def ? 1 : 0, def);
}

// Enters one attribute of a class into the global store. An existing entry is completed and takes
// the class's own default; otherwise a new entry is made.
void defaults_register(t_class* c, t_object* attr)
{
    if (!c || !attr)
        return;
    t_object* d = defaults_getinstance();
    t_symbol* attrname = qor::attr::name_of(attr);
    t_symbol* name = key_symbol(c->c_sym, attrname);
    if (!d || !name)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    class_default_of(attr, &ac, &av);
    t_object* entry = object_attr_get(d, name);
    if (entry) {
        // the default existed (a definition file, or an earlier registration)
        t_symbol* label = object_attr_getsym(entry, QOR_CSYM(label));
        t_symbol* own = object_attr_getsym(attr, QOR_CSYM(label));
        // A label already there is kept. Otherwise the class name is added to tell equal labels
        // apart: "Color" of the class "button" becomes "Color (button)".
        if ((!label || !*label->s_name) && own && *own->s_name) {
            char text[1024];
            snprintf_zero(text, sizeof text, "%s (%s)", own->s_name, c->c_sym->s_name);
            set_attrattr_sym(entry, "label", gensym(text));
        }
        if (t_symbol* style = object_attr_getsym(attr, QOR_CSYM(style)); style && *style->s_name)
            set_attrattr_sym(entry, "style", style);
        set_attrattr_sym(entry, "category", category_name(c->c_sym));
        long cc = 0;
        t_atom* cv = nullptr;
        value_of(entry, &cc, &cv);
        // The class's default replaces a differing value from a definition file. Writing the inner
        // "value" bypasses default_set, so no notice goes out and the store does not become dirty.
        if (ac > 0 && av && (!cv || !atoms_equal(cc, cv, ac, av)))
            object_attr_setvalueof(entry, QOR_CSYM(value), ac, av);
        if (cv)
            sysmem_freeptr(cv);
    } else if (!object_attr_getlong(attr, gensym("nodefaultname"))) {
        t_symbol* label = object_attr_getsym(attr, QOR_CSYM(label));
        t_symbol* style = object_attr_getsym(attr, QOR_CSYM(style));
        long enumc = 0;
        t_atom* enumv = nullptr;
        object_attr_getvalueof(attr, QOR_CSYM(enumvals), &enumc, &enumv);
        add_to(d, define_named(c->c_sym, attrname, label ? label->s_name : "", style, nullptr, enumc, enumv, ac,
                               av));
        if (enumv)
            sysmem_freeptr(enumv);
    }
    if (av)
        sysmem_freeptr(av);
}

t_symbol* defaults_entryname(t_symbol* classname, t_symbol* key)
{
    // The same replacement as in defaults_getatom. The two must agree, or the name given here
    // would not be the one read there.
    if (classname == QOR_CSYM(newex))
        classname = QOR_CSYM(newobj);
    return key_symbol(classname, key);
}

// Gives the first atom of a default, so one of several atoms is not returned whole. On failure the
// output is left untouched.
t_errorcode defaults_getatom(t_object* d, t_symbol* classname, t_symbol* key, t_atom* out)
{
    if (!d || !classname || !key || !out)
        return QOR_ERR_GENERIC;
    if (classname == QOR_CSYM(newex))
        classname = QOR_CSYM(newobj);
    t_symbol* name = key_symbol(classname, key);
    // Every box made asks for each key of its class's prototype, and most have
    // no default here: a miss is remembered (per thread) with what the lookup
    // saw, and answered again while that still holds.
    struct Miss {
        t_object* store;
        t_symbol* name;
        qor::attr::MissStamp stamp;
    };
    constexpr size_t kMisses = 64;
    thread_local Miss t_misses[kMisses] = {};
    const auto h = (reinterpret_cast<t_ptr_uint>(name) >> 4) ^ (reinterpret_cast<t_ptr_uint>(d) >> 6);
    // The higher bits are folded in before the remainder by 64 keeps the low 6. Names that share a
    // slot replace each other, which costs a new lookup and does not change the answer.
    Miss& miss = t_misses[(h ^ (h >> 7)) % kMisses];
    // An unused slot has a null store and cannot match. The stamp has to be checked as well, since
    // a default may have been added after the miss was noted.
    if (miss.store == d && miss.name == name && qor::attr::miss_holds(d, name, miss.stamp))
        return QOR_ERR_GENERIC;
    qor::attr::MissStamp stamp;
    t_object* entry = name ? qor::attr::get_noting_miss(d, name, &stamp) : nullptr;
    if (!entry) {
        // A stamp with a negative count is not kept, so that miss is looked up again next time.
        if (name && stamp.additions >= 0)
            miss = Miss{d, name, stamp};
        return QOR_ERR_GENERIC;
    }
    long ac = 0;
    t_atom* av = nullptr;
    const bool found = value_of(entry, &ac, &av) && ac > 0 && av;
    if (found)
        *out = av[0];
    if (av)
        sysmem_freeptr(av);
    return found ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_errorcode defaults_attr_getvalueof(t_object* x, t_symbol* attrname, long* ac, t_atom** av, char* allocated)
{
    // Cleared before the arguments are checked, so the caller can test it after any failure.
    if (allocated)
        *allocated = 0;
    if (!x || !ac || !av)
        return QOR_ERR_GENERIC;
    *ac = 0;
    *av = nullptr;
    t_symbol* name = key_symbol(object_classname(x), attrname);
    // Looks up an object stored under a key and gives null for a null owner. That lets the
    // patcher's lookup be nested without a check in between.
    auto extension = [](t_object* o, const char* key) {
        t_object* found = nullptr;
        if (o && object_obex_lookup(o, gensym(key), &found) != QOR_ERR_NONE)
            found = nullptr;
        return found;
    };
    t_object* holders[3] = {extension(x, "defaults"), extension(extension(x, "#P"), "defaults"),
                            defaults_getinstance()};
    // The nearest holder with a value wins. An entry that has no value does not end the search.
    for (t_object* h : holders) {
        t_object* entry = h ? object_attr_get(h, name) : nullptr;
        if (entry && value_of(entry, ac, av)) {
            // value_of delivered an allocated array, so the caller must free it.
            if (allocated)
                *allocated = 1;
            return QOR_ERR_NONE;
        }
    }
    return QOR_ERR_GENERIC;
}

// Gives 1 when the attribute holds the default that applies to it. A missing default or an
// unreadable attribute gives 0, the same as a different value.
long defaults_comparevalue(t_object* x, t_symbol* attrname)
{
    long dc = 0, vc = 0;
    t_atom *dv = nullptr, *vv = nullptr;
    char allocated = 0;
    bool same = defaults_attr_getvalueof(x, attrname, &dc, &dv, &allocated) == QOR_ERR_NONE &&
                object_attr_getvalueof(x, attrname, &vc, &vv) == QOR_ERR_NONE && dv && vv &&
                atoms_equal(dc, dv, vc, vv);
    if (dv && allocated)
        sysmem_freeptr(dv);
    if (vv)
        sysmem_freeptr(vv);
    return same ? 1 : 0;
}

long defaults_comparecolor(t_object* x, t_symbol* attrname, const t_jrgba* color)
{
    long dc = 0;
    t_atom* dv = nullptr;
    char allocated = 0;
    // The default must have exactly 4 atoms, in the order red, green, blue, alpha. The comparison
    // has no tolerance, so a component that was rounded on the way counts as different.
    bool same = color && defaults_attr_getvalueof(x, attrname, &dc, &dv, &allocated) == QOR_ERR_NONE && dc == 4 &&
                atom_getfloat(dv) == color->red && atom_getfloat(dv + 1) == color->green &&
                atom_getfloat(dv + 2) == color->blue && atom_getfloat(dv + 3) == color->alpha;
    if (dv && allocated)
        sysmem_freeptr(dv);
    return same ? 1 : 0;
}

void defaults_setdefaultvalue(t_object* box, const t_defaultchange* change)
{
    if (!box || !change || !change->attrname)
        return;
    long vc = 0;
    t_atom* vv = nullptr;
    if (object_attr_getvalueof(box, change->attrname, &vc, &vv) != QOR_ERR_NONE) {
        if (vv)
            sysmem_freeptr(vv);
        return;
    }
    // With an old default of 12 and a new one of 14, a box at 12 moves to 14 and a box at 10
    // stays. A box set to 12 by hand cannot be told apart and moves too.
    const bool same = vv && atoms_equal(vc, vv, change->oldcount, change->oldatoms);
    if (vv)
        sysmem_freeptr(vv);
    if (same)
        object_attr_setvalueof(box, change->attrname, change->newcount, change->newatoms);
}

long defaults_isdirty(void)
{
    return s_dirty ? 1 : 0;
}

QOR_END_C

// Start-up: the definition files of every package, then the saved defaults.
void defaults_startup(void)
{
    defaults_initclass();
    // The store comes first, then the definitions, then the saved file, so that saved values are
    // laid over the defaults already defined.
    t_object* d = defaults_getinstance();
    if (!d)
        return;
    if (!s_definition_folders) {
        s_definition_folders = packages_createsubpathlist("default-definitions", 0);
        if (s_definition_folders) {
            const t_atom_long n = linklist_getsize(s_definition_folders);
            for (t_atom_long i = 0; i < n; ++i)
                read_definitions(static_cast<short>(
                    reinterpret_cast<t_ptr_int>(linklist_getindex(s_definition_folders, i))));
        }
    }
    short folder = 0;
    if (preferences_path(nullptr, 1, &folder) != 0)
        return;
    if (preferences_restore(d, k_file, QOR_CSYM(defaults), folder, &s_read_whole, &s_read_sub) != 0) {
        // A missing file is normal, as on a first run, so only one that exists but fails to load
        // is reported.
        if (path_exists(folder, k_file))
            cpost("preferences: %s could not be read; the built-in defaults are used\n", k_file);
    }
    // Restoring sets defaults of the global store, which can mark it dirty; left so, the file
    // would be written again at quit without a change.
    s_dirty = false;   // what the file set is not a change
}

// Quit: the defaults that differ from their built-in values, when any changed.
void defaults_shutdown(void)
{
    short folder = 0;
    t_object* global = global_instance();
    // The dirty flag is tested before the folder is asked for, so a run without changes leaves the
    // file alone.
    if (global && s_dirty && preferences_path(nullptr, 1, &folder) == 0)
        preferences_savefile(global, QOR_CSYM(defaults), k_file, folder, 3);
    s_dirty = false;
    if (s_read_whole)
        object_free(s_read_whole);
    s_read_whole = s_read_sub = nullptr;
}

QOR_BEGIN_C

t_errorcode patcher_setdefault(t_object* patcher, t_symbol* key, long ac, t_atom* av)
{
    if (!key || ac < 0 || (ac > 0 && !av))
        return QOR_ERR_GENERIC;
    if (!s_patcher_values)
        s_patcher_values = new std::unordered_map<t_symbol*, std::unordered_map<void*, std::vector<t_atom>>>;
    (*s_patcher_values)[key][patcher] = std::vector<t_atom>(av, av + ac);
    return QOR_ERR_NONE;
}

t_errorcode patcher_getdefault(t_object* patcher, t_symbol* key, long* ac, t_atom* av)
{
    if (!ac)
        return QOR_ERR_GENERIC;
    // The count goes in as the room in the caller's array and comes out as the number of atoms.
    // The failures before a value is found leave it unchanged.
    const long capacity = *ac;
    if (!s_patcher_values || !key)
        return QOR_ERR_GENERIC;
    auto table = s_patcher_values->find(key);
    if (table == s_patcher_values->end())
        return QOR_ERR_GENERIC;
    const std::vector<t_atom>* found = nullptr;
    // Walks from the patcher up through its parents, so the nearest value wins. A null patcher
    // skips the walk and goes straight to the value for all patchers.
    for (t_object* p = patcher; p && p != k_global_patcher && !found;) {
        auto it = table->second.find(p);
        if (it != table->second.end())
            found = &it->second;
        else
            p = object_attr_getobj(p, QOR_CSYM(parentpatcher));
    }
    if (!found) {
        auto it = table->second.find(k_global_patcher);
        if (it == table->second.end())
            return QOR_ERR_GENERIC;
        found = &it->second;
    }
    const long n = static_cast<long>(found->size());
    // With 4 atoms stored and room for 2, the call fails and sets the count to 4. Passing a null
    // array asks for the size in the same way.
    if (n > capacity || (n > 0 && !av)) {
        *ac = n;   // too little room: nothing copied, the count tells how much is needed
        return QOR_ERR_GENERIC;
    }
    if (n)
        std::memcpy(av, found->data(), sizeof(t_atom) * static_cast<size_t>(n));
    *ac = n;
    return QOR_ERR_NONE;
}

// Removes only the value set for this very patcher. A later patcher_getdefault can still find one
// from a parent or the one for all patchers.
t_errorcode patcher_removedefault(t_object* patcher, t_symbol* key)
{
    if (!s_patcher_values || !key)
        return QOR_ERR_GENERIC;
    auto table = s_patcher_values->find(key);
    // The erase gives the number removed, so removing a value that was not set is an error.
    if (table == s_patcher_values->end() || !table->second.erase(patcher))
        return QOR_ERR_GENERIC;
    return QOR_ERR_NONE;
}

QOR_END_C
