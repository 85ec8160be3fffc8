// The interface start-up step: finds the "interfaces" support folder and
// hands it to the menu layer, which reads the interface definition there;
// and the key commands of locked patchers (see below).
// The menu layer sits above the application core and registers its loader
// at start-up; without one (a process with no window layer) nothing is read.
#include "core/app/appsteps.h"
#include "core/app/qorobject.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_path.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

namespace {

t_interface_loader s_loader = nullptr;

}  // namespace

QOR_BEGIN_C

void interface_setloader(t_interface_loader fn)
{
    s_loader = fn;
}

void interface_init(void)
{
    if (t_class* c = qor_class())
        interface_addkeycommands(c);
    short path = 0;
    if (path_sysnameinpath("interfaces", &path) != 0 || path == 0) {
        cpost("no interfaces folder, you are in serious trouble!\n");
        path = 0;
    }
    if (s_loader)
        s_loader(path);
}

QOR_END_C

// --- key commands ------------------------------------------------------------------------
//
// What a single typed key does in a locked patcher of a class: "definecommand"
// (key, class, kind, arguments) stores an entry of n + 3 atoms (n, 0, kind,
// the n arguments) under class and key; "lookupcommand" (class, key) answers
// it. Instruction texts are kept per entry. Main thread; entries live until
// exit.

namespace {

std::unordered_map<t_symbol*, std::unordered_map<t_symbol*, t_atom*>>* s_cmdtab = nullptr;
std::unordered_map<t_atom*, t_symbol*>* s_instructions = nullptr;

t_atom* lookup(t_symbol* cls, t_symbol* key)
{
    if (!s_cmdtab)
        return nullptr;
    auto c = s_cmdtab->find(cls);
    if (c == s_cmdtab->end())
        return nullptr;
    auto k = c->second.find(key);
    return k == c->second.end() ? nullptr : k->second;
}

t_symbol* symArg(const t_atom* a)
{
    return atom_gettype(a) == A_SYM ? atom_getsym(a) : nullptr;
}

void qor_definecommand(t_object*, t_symbol*, long ac, t_atom* av)
{
    if (ac < 3 || !symArg(av) || !symArg(av + 1))
        return;
    const long n = ac - 3;
    auto* entry = reinterpret_cast<t_atom*>(sysmem_newptrclear(sizeof(t_atom) * (n + 3)));
    atom_setlong(entry, n);
    atom_setlong(entry + 1, 0);
    entry[2] = av[2];
    for (long i = 0; i < n; ++i)
        entry[3 + i] = av[3 + i];
    if (!s_cmdtab)
        s_cmdtab = new std::unordered_map<t_symbol*, std::unordered_map<t_symbol*, t_atom*>>();
    t_atom*& slot = (*s_cmdtab)[symArg(av + 1)][symArg(av)];
    if (slot) {
        if (s_instructions)
            s_instructions->erase(slot);
        sysmem_freeptr(slot);
    }
    slot = entry;
}

t_errorcode qor_lookupcommand(t_object*, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    if (!rv)
        return QOR_ERR_NONE;
    atom_setsym(rv, gensym(""));
    if (ac >= 2)
        if (t_atom* e = lookup(symArg(av), symArg(av + 1)))
            atom_setobj(rv, e);
    return QOR_ERR_NONE;
}

void qor_definecommandinstructions(t_object*, t_symbol*, long ac, t_atom* av)
{
    if (ac < 3 || !symArg(av + 2))
        return;
    t_atom* e = lookup(symArg(av), symArg(av + 1));
    if (!e)
        return;
    if (!s_instructions)
        s_instructions = new std::unordered_map<t_atom*, t_symbol*>();
    (*s_instructions)[e] = symArg(av + 2);
}

t_errorcode qor_lookupcommandinstructions(t_object*, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    if (!rv)
        return QOR_ERR_NONE;
    atom_setsym(rv, gensym(""));
    if (ac >= 2 && s_instructions)
        if (t_atom* e = lookup(symArg(av), symArg(av + 1))) {
            auto it = s_instructions->find(e);
            if (it != s_instructions->end())
                atom_setsym(rv, it->second);
        }
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

long interface_keycommand_enabled(t_atom* entry, t_symbol* name_space)
{
    if (!entry)
        return 0;
    t_symbol* kind = symArg(entry + 2);
    if (kind == gensym("keycommandmenu") || name_space == gensym("box"))
        return 1;
    if (kind == gensym("insertobj") && atom_getlong(entry) >= 1 && symArg(entry + 3))
        return class_findbyname(name_space, symArg(entry + 3)) ? 1 : 0;
    return 0;
}

void interface_getkeycommands(t_symbol* name_space, t_symbol* cls, long* count, t_symbol*** keys, t_symbol*** texts)
{
    *count = 0;
    if (!s_cmdtab)
        return;
    auto c = s_cmdtab->find(cls);
    if (c == s_cmdtab->end() || c->second.empty())
        return;
    std::vector<t_symbol*> sorted;
    for (auto& [k, e] : c->second) {
        (void)e;
        sorted.push_back(k);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](t_symbol* a, t_symbol* b) { return strcasecmp(a->s_name, b->s_name) < 0; });
    *keys = reinterpret_cast<t_symbol**>(sysmem_newptr(long(sizeof(t_symbol*) * sorted.size())));
    *texts = reinterpret_cast<t_symbol**>(sysmem_newptr(long(sizeof(t_symbol*) * sorted.size())));
    for (t_symbol* k : sorted) {
        t_atom* e = c->second[k];
        if (!interface_keycommand_enabled(e, name_space))
            continue;
        t_symbol* text = gensym("");
        if (s_instructions) {
            auto it = s_instructions->find(e);
            if (it != s_instructions->end())
                text = it->second;
        }
        (*keys)[*count] = k;
        (*texts)[*count] = text;
        ++*count;
    }
}

// Puts the key-command messages on the qor object's class (the class table
// registers them as plain forwards until the interface starts). The messages
// keep the "undocumented" mark the class table gave them.
void interface_addkeycommands(t_class* c)
{
    using qor::as_method;
    struct Command {
        method fn;
        const char* name;
        short type;
    };
    const Command commands[] = {
        {as_method(qor_definecommand), "definecommand", A_GIMME},
        {as_method(qor_definecommandinstructions), "definecommandinstructions", A_GIMME},
        {as_method(qor_lookupcommand), "lookupcommand", A_GIMMEBACK},
        {as_method(qor_lookupcommandinstructions), "lookupcommandinstructions", A_GIMMEBACK},
    };
    t_symbol* const undocumented = gensym("undocumented");
    for (const Command& command : commands) {
        t_object* before = class_getmethod_object(c, gensym(command.name));
        const bool marked = before && object_attr_getlong(before, undocumented) != 0;
        class_addmethod(c, command.fn, command.name, command.type, 0);
        t_object* after = class_getmethod_object(c, gensym(command.name));
        if (marked && after && object_attr_getlong(after, undocumented) == 0) {
            object_deleteattr(after, undocumented);
            object_addattr_parse(after, "undocumented", QOR_CSYM(long), 0, "1");
        }
    }
}

QOR_END_C
