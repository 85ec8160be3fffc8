// A new empty top-level patcher for the user: named with the next untitled
// window name (the windows library lends that name at start-up), shown, and
// its first view given the drawer when the preference asks for it.
// Main thread.
#include "jpatcherlib/patcher/jpatcher_newdefault.h"

#include <atomic>
#include <cstdio>

#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor_attr.h"
#include "qor/qor_object.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"

namespace {

std::atomic<t_jpatcher_untitledfn> s_untitled {nullptr};

t_symbol* next_untitled()
{
    if (t_jpatcher_untitledfn fn = s_untitled.load())
        if (t_symbol* s = fn())
            return s;
    // no windows library: a name of our own, counted the same way (Untitled1, Untitled2...)
    static long count = 0;
    char name[64];
    std::snprintf(name, sizeof name, "Untitled%ld", ++count);
    return gensym(name);
}

}  // namespace

QOR_BEGIN_C

void jpatcher_setuntitledhook(t_jpatcher_untitledfn fn)
{
    s_untitled.store(fn);
}

t_symbol* jpatcher_nextuntitled(void)
{
    return next_untitled();
}

t_jpatcher* jpatcher_newdefault(void)
{
    auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    if (!p)
        return nullptr;
    t_atom name;
    atom_setsym(&name, next_untitled());
    object_method_typed(p, gensym("name"), 1, &name, nullptr);
    object_attr_setchar(p, gensym("locked"), 0);
    object_method(p, gensym("vis"));
    if (preferences_getchar("newpatchershowsdrawer"))
        if (t_object* view = jpatcher_get_firstview(&p->p_ob))
            object_method(view, gensym("patcherdrawer"));
    return p;
}

QOR_END_C
