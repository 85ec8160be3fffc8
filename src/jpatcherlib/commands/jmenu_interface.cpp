// The interface definition file: a JSON document whose key "interface"
// holds "commands", "menus", "menubar" and "toolbars", read once at start-up
// into commands, menus, the application's menu bar and toolbar definitions.
// A platform key falls back to its "_mac" form; a list key tries its
// "_runtime" forms first. Main thread.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/object/prelude.h"
#include "core/object/debug_check.h"
#include "jpatcherlib/commands/jmenu.h"
#include "qor/qor_translation.h"
#include "qor/qor_atom.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_string.h"
#include "qor/qor_symbol.h"

using namespace qor::menus;

namespace {

t_dictionary* s_interface = nullptr;
t_jmenubar* s_menubar = nullptr;
// What interface definitions made, in the order made: freed at quit.
std::vector<t_object*> s_made;

constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(t_uint8(s[0])) << 24) | (t_fourcc(t_uint8(s[1])) << 16) | (t_fourcc(t_uint8(s[2])) << 8) |
           t_fourcc(t_uint8(s[3]));
}

// Symbols the reader compares against, made once.
struct ReaderSyms {
    t_symbol *string, *dictionary, *attributes, *menubar, *interface;
};
const ReaderSyms& rsyms()
{
    static const ReaderSyms s{gensym("string"), gensym("dictionary"), gensym("attributes"), gensym("menubar"),
                              gensym("interface")};
    return s;
}

// A symbol value; a string object gives its text.
t_symbol* atomSymbol(const t_atom* a)
{
    if (atom_gettype(a) == A_SYM)
        return atom_getsym(a);
    if (atom_gettype(a) == A_OBJ) {
        auto* o = static_cast<t_object*>(atom_getobj(a));
        if (o && object_classname(o) == rsyms().string)
            if (const char* text = string_getptr(reinterpret_cast<t_string*>(o)))
                return gensym(text);
    }
    return nullptr;
}

// The symbols of a key and its variant forms, made once per key text (the
// reader asks for the same few keys hundreds of times; the texts are the
// literals below, so their addresses identify them).
struct KeyForms {
    t_symbol *plain, *mac, *runtime, *runtime_mac;
};

const KeyForms& forms(const char* key)
{
    static std::unordered_map<const char*, KeyForms> cache;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    char buf[256];
    KeyForms f;
    f.plain = gensym(key);
    std::snprintf(buf, sizeof buf, "%s_mac", key);
    f.mac = gensym(buf);
    std::snprintf(buf, sizeof buf, "%s_runtime", key);
    f.runtime = gensym(buf);
    std::snprintf(buf, sizeof buf, "%s_runtime_mac", key);
    f.runtime_mac = gensym(buf);
    return cache.emplace(key, f).first->second;
}

// The keys one definition dictionary holds, gathered in one pass: a
// definition names a handful of the many keys the reader knows, so asking
// this short list first spares the dictionary a lookup for every absent key
// and variant form. Dictionaries with more keys than fit are asked directly.
class Fields {
public:
    explicit Fields(t_dictionary* dict) : d(dict)
    {
        if (d)
            dictionary_funall(d, qor::fn_cast<method>(collect), this);
    }
    t_dictionary* dict() const { return d; }
    bool has(t_symbol* key) const
    {
        if (overflow)
            return dictionary_hasentry(d, key) != 0;
        return entry(key) != nullptr;
    }
    // The value of a key, read from its entry without a second lookup (a
    // string stays a string object; the caller takes its text).
    bool value(t_symbol* key, t_atom* out) const
    {
        if (overflow)
            return dictionary_getatom(d, key, out) == QOR_ERR_NONE;
        t_dictionary_entry* e = entry(key);
        if (!e)
            return false;
        dictionary_entry_getvalue(e, out);
        return true;
    }

private:
    t_dictionary_entry* entry(t_symbol* key) const
    {
        for (int i = 0; i < count; ++i)
            if (keys[i] == key)
                return entries[i];
        return nullptr;
    }
    static void collect(t_dictionary_entry* e, Fields* f)
    {
        if (f->count < k_max) {
            f->keys[f->count] = dictionary_entry_getkey(e);
            f->entries[f->count++] = e;
        } else {
            f->overflow = true;
        }
    }
    static constexpr int k_max = 32;
    t_dictionary* d;
    t_symbol* keys[k_max];
    t_dictionary_entry* entries[k_max];
    int count = 0;
    bool overflow = false;
};

// The key itself, else its "_mac" form.
t_symbol* platformKey(const Fields& f, const char* key)
{
    const KeyForms& k = forms(key);
    if (f.has(k.plain))
        return k.plain;
    return f.has(k.mac) ? k.mac : nullptr;
}

t_symbol* getSym(const Fields& f, const char* key, bool platform, t_symbol* def)
{
    t_symbol* k = platform ? platformKey(f, key) : forms(key).plain;
    t_atom a;
    if (!k || !f.value(k, &a))
        return def;
    t_symbol* s = atomSymbol(&a);
    return s ? s : def;
}

t_atom_long getLong(const Fields& f, const char* key, bool platform)
{
    t_symbol* k = platform ? platformKey(f, key) : forms(key).plain;
    t_atom_long v = 0;
    if (!k || !f.has(k) || dictionary_getlong(f.dict(), k, &v) != QOR_ERR_NONE)
        v = 0;
    return v;
}

// The atoms of a list key: key_runtime, key_runtime_mac, key, key_mac.
bool listAtoms(const Fields& f, const char* key, long* ac, t_atom** av)
{
    const KeyForms& k = forms(key);
    for (t_symbol* s : {k.runtime, k.runtime_mac, k.plain, k.mac})
        if (f.has(s))
            return dictionary_getatoms(f.dict(), s, ac, av) == QOR_ERR_NONE;
    return false;
}

// Symbols of an array, strings turned into symbols and other atoms kept.
std::vector<t_atom> symbolAtoms(long ac, const t_atom* av)
{
    std::vector<t_atom> out(size_t(ac > 0 ? ac : 0));
    for (long i = 0; i < ac; ++i) {
        out[size_t(i)] = av[i];
        if (t_symbol* s = atomSymbol(av + i))
            atom_setsym(&out[size_t(i)], s);
    }
    return out;
}

long navKey(const Fields& f)
{
    t_symbol* s = getSym(f, "navkey", false, nullptr);
    return s && s->s_name[0] ? static_cast<unsigned char>(s->s_name[0]) : 0;
}

std::vector<t_dictionary*> objectsOf(t_dictionary* d, const char* key, bool list)
{
    long ac = 0;
    t_atom* av = nullptr;
    std::vector<t_dictionary*> out;
    if (list ? !listAtoms(Fields(d), key, &ac, &av) : dictionary_getatoms(d, gensym(key), &ac, &av) != QOR_ERR_NONE)
        return out;
    out.reserve(size_t(ac > 0 ? ac : 0));
    for (long i = 0; i < ac; ++i)
        if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i) &&
            object_classname(static_cast<t_object*>(atom_getobj(av + i))) == rsyms().dictionary)
            out.push_back(reinterpret_cast<t_dictionary*>(atom_getobj(av + i)));
    return out;
}

}  // namespace

QOR_BEGIN_C

t_jcommand* jcommand_fromdictionary(t_dictionary* dict)
{
    QOR_ASSERT_MAIN_THREAD();
    const Fields d(dict);
    t_symbol* message = getSym(d, "message", false, nullptr);
    t_symbol* enummsg = getSym(d, "enummsg", false, nullptr);
    t_symbol* enumtarget = getSym(d, "enumtarget", false, nullptr);
    if (!message || message == syms().empty || (enummsg && enummsg != syms().empty && !enumtarget)) {
        object_error(nullptr, "interface: a command needs a \"message\" (and an \"enumtarget\" with \"enummsg\")");
        return nullptr;
    }
    std::vector<t_object*> attrs;
    long ac = 0;
    t_atom* av = nullptr;
    if (d.has(rsyms().attributes) && dictionary_getatoms(dict, rsyms().attributes, &ac, &av) == QOR_ERR_NONE)
        for (long i = 0; i < ac; ++i)
            if (atom_gettype(av + i) == A_OBJ)
                attrs.push_back(static_cast<t_object*>(atom_getobj(av + i)));
    t_symbol* shortcut = getSym(d, "shortcut", true, syms().empty);
    // labels show in the interface's language
    return jcommand_new(message, symbol_tr(getSym(d, "label", true, syms().empty)),
                        getSym(d, "target", false, syms().qor), enumtarget, enummsg,
                        getSym(d, "invmsg", false, syms().empty), symbol_tr(getSym(d, "invlabel", true, syms().empty)),
                        shortcut->s_name, getLong(d, "flags", true),
                        navKey(d), getSym(d, "icon", false, nullptr), getSym(d, "downicon", false, nullptr),
                        getSym(d, "caption", false, nullptr), getSym(d, "downcaption", false, nullptr),
                        getSym(d, "cluename", false, syms().empty), long(attrs.size()), attrs.data());
}

t_jmenu* jmenu_fromdictionary(t_dictionary* dict)
{
    QOR_ASSERT_MAIN_THREAD();
    const Fields d(dict);
    long ac = 0;
    t_atom* av = nullptr;
    std::vector<t_atom> entries;
    if (listAtoms(d, "commands", &ac, &av))
        entries = symbolAtoms(ac, av);
    return jmenu_new(getSym(d, "id", false, syms().empty), symbol_tr(getSym(d, "label", true, syms().empty)),
                     getSym(d, "enabler", false, syms().empty), getSym(d, "icon", false, nullptr),
                     getSym(d, "downicon", false, nullptr), getSym(d, "caption", false, nullptr),
                     getSym(d, "downcaption", false, nullptr), getSym(d, "defaultcommand", false, nullptr), navKey(d),
                     long(entries.size()), entries.data());
}

t_jmenubar* jmenubar_fromdictionary(t_dictionary* dict, t_symbol* id, const char* listkey)
{
    QOR_ASSERT_MAIN_THREAD();
    const Fields d(dict);
    t_jmenubar* bar = jmenubar_new(id ? id : getSym(d, "id", false, syms().empty));
    long ac = 0;
    t_atom* av = nullptr;
    if (!listAtoms(d, listkey, &ac, &av))
        return bar;
    const long position = listkey[0] == '_' ? -1 : 0;
    for (const t_atom& a : symbolAtoms(ac, av))
        if (atom_gettype(&a) == A_SYM)
            if (t_jmenu* m = jmenu_lookup(atom_getsym(&a)))
                jmenubar_addmenu(bar, m, position);
    return bar;
}

t_jtoolbar* jtoolbar_fromdictionary(t_dictionary* dict)
{
    QOR_ASSERT_MAIN_THREAD();
    const Fields d(dict);
    long ac = 0;
    t_atom* av = nullptr;
    if (!listAtoms(d, "commands", &ac, &av) || ac == 0)
        return nullptr;
    std::vector<t_atom> items = symbolAtoms(ac, av);
    t_jtoolbar* t = jtoolbar_new(getSym(d, "id", false, syms().empty), long(items.size()), items.data());
    if (d.has(forms("flags").plain))
        t->flags = getLong(d, "flags", false);
    return t;
}

long jmenu_interface_fromdictionary(t_dictionary* d)
{
    QOR_ASSERT_MAIN_THREAD();
    jmenu_init();
    const auto keep = [](void* made) {
        if (made)
            s_made.push_back(static_cast<t_object*>(made));
    };
    for (t_dictionary* c : objectsOf(d, "commands", true))
        keep(jcommand_fromdictionary(c));
    for (t_dictionary* m : objectsOf(d, "menus", true))
        keep(jmenu_fromdictionary(m));
    t_object* bar = nullptr;
    if (dictionary_getdictionary(d, rsyms().menubar, &bar) == QOR_ERR_NONE && bar) {
        s_menubar = jmenubar_fromdictionary(reinterpret_cast<t_dictionary*>(bar), nullptr, "menus_runtime");
        keep(s_menubar);
    }
    for (t_dictionary* t : objectsOf(d, "toolbars", true))
        keep(jtoolbar_fromdictionary(t));
    return 0;
}

void jmenu_interface_free(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // Toolbars and bars first (they only point at commands and menus), then
    // the commands (each takes its entries out of the menus still there),
    // then the menus.
    const t_symbol* kinds[] = {gensym("toolbar"), gensym("jmenubar"), gensym("command"), gensym("menu")};
    for (const t_symbol* kind : kinds)
        for (size_t i = s_made.size(); i-- > 0;)
            if (s_made[i] && qor::is_object(s_made[i]) && object_classname(s_made[i]) == kind) {
                object_free(s_made[i]);
                s_made[i] = nullptr;
            }
    s_made.clear();
    s_menubar = nullptr;
    if (s_interface)
        object_free(s_interface);
    s_interface = nullptr;
}

long jmenu_interface_fromjsonfile(const char* name, short path)
{
    QOR_ASSERT_MAIN_THREAD();
    t_dictionary* file = nullptr;
    const t_errorcode err = dictionary_read(name, path, &file);
    if (!file)
        return err ? long(err) : -1;
    t_object* iface = nullptr;
    const t_errorcode lookup = dictionary_getdictionary(file, rsyms().interface, &iface);
    long result = long(lookup);
    if (lookup == QOR_ERR_NONE && iface) {
        dictionary_chuckentry(file, rsyms().interface);
        object_free(file);
        // The definition replaced goes before the new one is built (nothing
        // built refers to it), so the build reuses its memory.
        if (s_interface)
            object_free(s_interface);
        s_interface = reinterpret_cast<t_dictionary*>(iface);
        jmenu_interface_fromdictionary(s_interface);
        return 0;
    }
    if (result == 0)
        result = -1;
    object_free(file);
    return result;
}

long jmenu_interface_fromfile(const char* name, short path)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!name)
        return -1;
    char copy[512];
    std::snprintf(copy, sizeof copy, "%s", name);
    t_fileinfo info{};
    if (path_extendedfileinfo(copy, path, &info, nullptr, 0, 1) != 0)   // a text file is known by its contents
        return -1;
    if (info.type != fourcc("JSON") && info.type != fourcc("TEXT"))
        return 0;
    return jmenu_interface_fromjsonfile(copy, path);
}

t_dictionary* jmenu_interface_getdictionary(void)
{
    QOR_ASSERT_MAIN_THREAD();
    return s_interface;
}

t_jmenubar* jmenubar_current(void)
{
    QOR_ASSERT_MAIN_THREAD();
    return s_menubar;
}

QOR_END_C
