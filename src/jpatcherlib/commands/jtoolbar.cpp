// Toolbar definitions: the classes "toolbar" and "toolbaritem", stored by id,
// each item bound to a command or a menu by name; an item's state and
// enabling for a target, and running a click. Main thread.
#include <unordered_map>

#include "core/object/prelude.h"
#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "jpatcherlib/commands/jmenu.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_symbol.h"

using qor::as_method;
using namespace qor::menus;

namespace {

t_class* s_toolbar_class = nullptr;
t_class* s_item_class = nullptr;
// Holds the latest toolbar made for each id, without owning it.
std::unordered_map<t_symbol*, t_jtoolbar*> s_sym2toolbar;

// The items belong to the toolbar and are freed before the list that holds them. The id is removed
// only if it still leads to this toolbar, since a newer one with the same id may have taken its
// place.
void jtoolbar_free(t_jtoolbar* x)
{
    for (t_jtoolbaritem* i : *x->items)
        object_free(i);
    qor::members_free(x->items);
    auto it = s_sym2toolbar.find(x->id);
    if (it != s_sym2toolbar.end() && it->second == x)
        s_sym2toolbar.erase(it);
}

}  // namespace

QOR_BEGIN_C

void jtoolbar_initclasses(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_toolbar_class)
        return;
    s_toolbar_class = class_new("toolbar", nullptr, as_method(jtoolbar_free), sizeof(t_jtoolbar), nullptr, A_CANT, 0);
    class_register(gensym("nobox"), s_toolbar_class);
    s_item_class = class_new("toolbaritem", nullptr, nullptr, sizeof(t_jtoolbaritem), nullptr, A_CANT, 0);
    class_register(gensym("nobox"), s_item_class);
}

// A command of that name comes first. Otherwise the name is tried as a menu, whose default command
// then supplies the item's state and enabling. If neither is found both stay null and the item
// does nothing.
t_jtoolbaritem* jtoolbaritem_new(t_symbol* name)
{
    QOR_ASSERT_MAIN_THREAD();
    jmenu_init();
    auto* x = static_cast<t_jtoolbaritem*>(object_alloc(s_item_class));
    x->name = name;
    x->command = jcommand_lookup(name);
    x->menu = nullptr;
    if (!x->command) {
        x->menu = jmenu_lookup(name);
        if (x->menu && x->menu->defaultcommand)
            x->command = jcommand_lookup(x->menu->defaultcommand);
    }
    return x;
}

void jtoolbar_appendcommand(t_jtoolbar* t, t_symbol* name)
{
    QOR_ASSERT_MAIN_THREAD();
    if (t && name)
        t->items->push_back(jtoolbaritem_new(name));
}

// A null id becomes the empty symbol, and atoms that are not symbols are skipped. An id already in
// use now leads to the new toolbar; the older one is not freed.
t_jtoolbar* jtoolbar_new(t_symbol* id, long count, t_atom* atoms)
{
    QOR_ASSERT_MAIN_THREAD();
    jmenu_init();
    auto* t = static_cast<t_jtoolbar*>(object_alloc(s_toolbar_class));
    t->id = id ? id : syms().empty;
    qor::members_new(t->items);
    t->flags = 0;
    s_sym2toolbar[t->id] = t;
    for (long i = 0; i < count; ++i)
        if (atom_gettype(atoms + i) == A_SYM)
            jtoolbar_appendcommand(t, atom_getsym(atoms + i));
    return t;
}

t_jtoolbar* jtoolbar_lookup(t_symbol* id)
{
    QOR_ASSERT_MAIN_THREAD();
    auto it = s_sym2toolbar.find(id);
    return it == s_sym2toolbar.end() ? nullptr : it->second;
}

// Returns 0 in all cases and writes only what it knows, so callers must set both results
// beforehand. Without an answer from the receiver, enabled keeps its value.
long jtoolbaritem_getstatus(t_jtoolbaritem* item, t_object* target, t_atom_long* state, long* enabled)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!item || !item->command)
        return 0;
    if (enabled) {
        const long answer = jcommand_getenable(item->command, target);
        if (answer != -1)
            *enabled = answer != 0;
    }
    if (state)
        *state = item->command->state;
    return 0;
}

void jtoolbaritem_processclick(t_jtoolbaritem* item, t_object* window, long allowpopup, long x, long y)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!item)
        return;
    // The item's own name is offered as the default entry of its menu. When popups are not
    // allowed, a click on a menu item runs the menu's default command instead, if it has one.
    if (item->menu && allowpopup)
        jmenu_popup(item->menu, window, x, y, item->name);
    else if (item->command)
        jmenu_command_process(item->command, item->command->itemid, window);
}

QOR_END_C
