// The controller's edits of a patcher's declared dependencies by position:
// removing the declaration at an index and setting the declaration at an
// index anew. Each is one undoable transaction whose inverse puts the old
// declaration back at the same index (not at the end of the list), so undo
// and redo leave the declarations in their order. A rename that would
// declare the same file twice is refused. Main thread only.
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"

#include "jpatcherlib/patcher/dependencies.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor.h"

namespace {

// Declares (name, type) at index (clamped to the end): appended, then moved.
t_errorcode insert_declaration(t_jpatcher* p, long index, t_symbol* name, t_fourcc type)
{
    if (jpatcher_adddependency(p, name, type) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    const long last = jpatcher_getnumdependencies(p) - 1;
    if (index >= 0 && index < last) {
        void* record = linklist_getindex(p->p_dependencies, last);
        linklist_chuckindex(p->p_dependencies, last);
        linklist_insertindex(p->p_dependencies, record, index);
        jpatcher_updatedependencies(p);
    }
    return QOR_ERR_NONE;
}

// True when a declaration other than the one at index has this name and type.
bool declared_elsewhere(t_jpatcher* p, long index, t_symbol* name, t_fourcc type)
{
    const long n = jpatcher_getnumdependencies(p);
    for (long i = 0; i < n; ++i) {
        t_symbol* other = nullptr;
        t_fourcc othertype = 0;
        if (i != index && jpatcher_getdependencyat(p, i, &other, &othertype) == QOR_ERR_NONE && other == name &&
            othertype == type)
            return true;
    }
    return false;
}

// Records one inverse command (index, name, type) as its own transaction.
t_errorcode record_inverse(t_jpatchercontroller* c, const char* key, const char* name, const char* message,
                           long index, t_symbol* depname, t_fourcc type)
{
    jpatchercontroller_begintransaction_localized(c, gensym(key));
    t_atom av[3];
    atom_setlong(av, index);
    atom_setsym(av + 1, depname);
    atom_setlong(av + 2, static_cast<t_atom_long>(type));
    jpatchercontroller_record(jpatchercontroller_toptransaction(c), name, gensym(message), 3, av);
    return jpatchercontroller_endtransaction(c);
}

// "insertdependencyat" index name type: the inverse of a removal.
t_atom_long m_insertdependencyat(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (!c || argc < 3 || !argv || atom_gettype(argv + 1) != A_SYM)
        return QOR_ERR_GENERIC;
    const long index = static_cast<long>(atom_getlong(argv));
    t_symbol* name = atom_getsym(argv + 1);
    const auto type = static_cast<t_fourcc>(atom_getlong(argv + 2));
    if (insert_declaration(c->c_patcher, index, name, type) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    const long at = jpatcher_getdependencyindex(c->c_patcher, name, type);
    return record_inverse(c, "adddependency", "Add Dependency", "removedependencyat", at, name, type);
}

t_atom_long m_removedependencyat(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return QOR_ERR_GENERIC;
    return jpatchercontroller_removedependencyat(c, static_cast<long>(atom_getlong(argv)));
}

// "setdependencyat" index name type.
t_atom_long m_setdependencyat(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 3 || !argv || atom_gettype(argv + 1) != A_SYM)
        return QOR_ERR_GENERIC;
    return jpatchercontroller_setdependencyat(c, static_cast<long>(atom_getlong(argv)), atom_getsym(argv + 1),
                                              atom_getlong(argv + 2));
}

}  // namespace

QOR_BEGIN_C

t_errorcode jpatchercontroller_removedependencyat(t_jpatchercontroller* c, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!c || !c->c_patcher)
        return QOR_ERR_GENERIC;
    t_symbol* name = nullptr;
    t_fourcc type = 0;
    if (jpatcher_getdependencyat(c->c_patcher, index, &name, &type) != QOR_ERR_NONE || !name)
        return QOR_ERR_GENERIC;
    if (jpatcher_removedependencyat(c->c_patcher, index) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    return record_inverse(c, "removedependency", "Remove Dependency", "insertdependencyat", index, name, type);
}

t_errorcode jpatchercontroller_setdependencyat(t_jpatchercontroller* c, long index, t_symbol* name, t_atom_long type)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!c || !c->c_patcher || !name || name == gensym(""))
        return QOR_ERR_GENERIC;
    t_symbol* oldname = nullptr;
    t_fourcc oldtype = 0;
    if (jpatcher_getdependencyat(c->c_patcher, index, &oldname, &oldtype) != QOR_ERR_NONE || !oldname)
        return QOR_ERR_GENERIC;
    const auto newtype = static_cast<t_fourcc>(type);
    if (oldname == name && oldtype == newtype)
        return QOR_ERR_NONE;   // nothing changes: no undo step
    if (declared_elsewhere(c->c_patcher, index, name, newtype))
        return QOR_ERR_GENERIC;
    if (jpatcher_setdependencyat(c->c_patcher, index, name, newtype) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    jpatcher_updatedependencies(c->c_patcher);
    return record_inverse(c, "setdependency", "Set Dependency", "setdependencyat", index, oldname, oldtype);
}

void jpatchercontroller_dependencies_addmethods(t_class* cls)
{
    qor::add_messages(cls, {
        {"removedependencyat", qor::as_method(m_removedependencyat), {A_GIMME}},
        {"setdependencyat", qor::as_method(m_setdependencyat), {A_GIMME}},
        {"insertdependencyat", qor::as_method(m_insertdependencyat), {A_GIMME}},
    });
}

QOR_END_C
