// Commands of a patcher view: menu items, key shortcuts and toolbar buttons
// address the window's view by command name. "updatecommand" asks whether a
// command is enabled now, the command's name (or "command", or any selector
// the view does not know) runs it. The owner is asked first, the view's own
// commands second: cut, copy, copycompressed, paste, clr and dup, which act
// on the box that has the keyboard focus. Also popping up menus for the
// view, the menu of its parent patchers, and the find bar messages, which do
// nothing in a locked view beyond what they must answer, and a box's quick
// reference popup. Main thread only.
#include <cstring>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/jbox_objectlist_menu.h"
#include "jpatcherlib/view/jbox_quickref_menu.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

using qor::as_method;

namespace {

using view = t_patcherview;

// The box component with the keyboard focus (or the nearest box component
// holding it), when it belongs to this view's surface.
t_object* focusedBox (view* x)
{
    auto* c = juce::Component::getCurrentlyFocusedComponent();
    BoxComponent* box = nullptr;
    for (; c != nullptr && box == nullptr; c = c->getParentComponent())
        box = dynamic_cast<BoxComponent*> (c);
    if (box == nullptr || x->component == nullptr || ! x->component->isParentOf (box))
        return nullptr;
    return box->getObject();
}

long boxHas (view* x, const char* method)
{
    t_object* b = focusedBox (x);
    return b != nullptr && zgetfn (b, gensym (method)) != nullptr ? 1 : 0;
}

void sendBox (view* x, const char* method)
{
    if (t_object* b = focusedBox (x))
        if (zgetfn (b, gensym (method)))
            object_method (b, gensym (method), x);
}

// Calls into the owner with the view as its "activeview" for the call.
struct ActiveView
{
    ActiveView (view* x) : owner (x->owner) { object_attr_setobj (owner, gensym ("activeview"), &x->pv_ob); }
    ~ActiveView() { object_attr_setobj (owner, gensym ("activeview"), nullptr); }
    t_object* owner;
};

// The view's own commands and their enablers (no box text is edited in place
// here, so the text editor's cases never arise).
t_errorcode cmd_cut (view* x, t_symbol*, long, t_atom*, t_atom*)       { sendBox (x, "bcut"); return QOR_ERR_NONE; }
t_errorcode cmd_copy (view* x, t_symbol*, long, t_atom*, t_atom*)      { sendBox (x, "bcopy"); return QOR_ERR_NONE; }
t_errorcode cmd_paste (view* x, t_symbol*, long, t_atom*, t_atom*)     { sendBox (x, "bpaste"); return QOR_ERR_NONE; }
t_errorcode cmd_clear (view* x, t_symbol*, long, t_atom*, t_atom*)     { sendBox (x, "bclear"); return QOR_ERR_NONE; }
t_errorcode cmd_nothing (view*, t_symbol*, long, t_atom*, t_atom*)     { return QOR_ERR_NONE; }
long en_cut (view* x, t_symbol*)     { return boxHas (x, "bcut"); }
long en_copy (view* x, t_symbol*)    { return boxHas (x, "bcopy"); }
long en_paste (view* x, t_symbol*)   { return boxHas (x, "bpaste"); }
long en_clear (view* x, t_symbol*)   { return boxHas (x, "bclear"); }
long en_never (view*, t_symbol*)     { return 0; }

t_errorcode patcherview_command (view* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    if (rv != nullptr)
        atom_setlong (rv, 0);
    if (x->owner != nullptr && zgetfn (x->owner, s) != nullptr)
    {
        t_atom answer;
        atom_setlong (&answer, 0);
        t_errorcode err;
        {
            ActiveView scope (x);
            err = object_method_typed (x->owner, s, ac, av, &answer);
        }
        if (err == QOR_ERR_NONE && atom_gettype (&answer) == A_LONG && atom_getlong (&answer) != 0)
        {
            if (rv != nullptr)
                *rv = answer;
            return QOR_ERR_NONE;
        }
    }
    return object_handlecommand (x, s, ac, av, rv);
}

// "anything" and "command" are typed, so a patch can send them: they run the
// command named by the selector, and the typed call answers its long.
static void* patcherview_command_typed (view* x, t_symbol* s, long ac, t_atom* av)
{
    t_atom rv;
    atom_setlong (&rv, 0);
    patcherview_command (x, s, ac, av, &rv);
    return reinterpret_cast<void*> (static_cast<t_ptr_int> (atom_getlong (&rv)));
}

t_atom_long patcherview_updatecommand (view* x, t_symbol* s, t_atom_long* handled)
{
    if (x->owner != nullptr && zgetfn (x->owner, gensym ("updatecommand")) != nullptr)
    {
        t_atom_long ownerHandled = 0;
        t_atom_long answer;
        {
            ActiveView scope (x);
            answer = reinterpret_cast<t_atom_long> (object_method (x->owner, gensym ("updatecommand"), s, &ownerHandled));
        }
        if (ownerHandled != 0)
        {
            if (handled != nullptr)
                *handled = 1;
            return answer;
        }
    }
    return object_commandenabled (x, s);
}

void patcherview_popupmenu (view* x, t_jmenu* menu, long px, long py)
{
    if (x->wind != nullptr && menu != nullptr)
        jmenu_popup (menu, x->wind, px, py, nullptr);
}

// The quick reference popup of a box's inlet (flags: bit 0 the box's own
// lists too, bit 1 get-only attributes too); answers the feeder box built.
t_object* patcherview_quickref (view* x, t_jbox* box, long inletnum, long flags)
{
    return box != nullptr ? jbox_quickref_show (box, &x->pv_ob, flags, inletnum) : nullptr;
}

// The class popup over a box being typed into; answers the class chosen.
t_symbol* patcherview_objectlist (view* x, t_jbox* box)
{
    return box != nullptr ? jbox_objectlist_show (box, &x->pv_ob, nullptr) : nullptr;
}

// The parent patchers, outermost first; each entry's user data is its
// distance from the direct parent.
void patcherview_listparents (view* x, t_jmenu* menu, t_jcommand* command)
{
    if (menu == nullptr || command == nullptr || x->patcher == nullptr)
        return;
    std::vector<t_object*> chain;
    for (t_object* p = jpatcher_get_parentpatcher (reinterpret_cast<t_object*> (x->patcher)); p != nullptr;
         p = jpatcher_get_parentpatcher (p))
        chain.push_back (p);
    if (chain.empty())
        return;
    for (size_t i = chain.size(); i-- > 0;)
    {
        t_symbol* name = jpatcher_get_name (chain[i]);
        if (name == nullptr || name->s_name[0] == 0)
            name = jpatcher_get_title (chain[i]);
        std::string text = name != nullptr ? name->s_name : "";
        if (text.size() >= 2 && text.front() == '[')
            text = text.substr (1, text.size() - 2);
        t_jmenuitem* entry = nullptr;
        jmenu_addenum2 (menu, command, text.c_str(), &entry);
        if (entry != nullptr)
            entry->userdata = t_int64 (i);
    }
    jmenu_addseparator (menu);
}

void patcherview_toolbarclick (view* x, t_jtoolbaritem* item)
{
    if (item != nullptr && (item->name == gensym ("patchernavmenu") || item->name == gensym ("genpatchernavmenu")))
        jmenu_command_invalidate (gensym ("openparents"), item->menu, &x->pv_ob);
}

// Find: a locked view does not search its own boxes, so its result list is
// always empty and the walking messages do nothing.
void find_nothing (view*) {}
void find_nothing_xy (view*, long, long) {}
long find_enableselectall (view*)
{
    return 1;
}
void find_getfindtext (view*, char**) {}   // no find bar here: the out pointer is left alone

}  // namespace

QOR_BEGIN_C

void patcherview_addcommand (t_class* c, method cmd, method enabler, const char* name)
{
    class_addcommand (c, cmd, enabler, as_method (patcherview_command), name);
}

// Adds the view's commands and menu messages to its class.
void patcherview_addcommands (t_class* c)
{
    patcherview_addcommand (c, as_method (cmd_cut), as_method (en_cut), "cut");
    patcherview_addcommand (c, as_method (cmd_copy), as_method (en_copy), "copy");
    patcherview_addcommand (c, as_method (cmd_copy), as_method (en_never), "copycompressed");
    patcherview_addcommand (c, as_method (cmd_paste), as_method (en_paste), "paste");
    patcherview_addcommand (c, as_method (cmd_clear), as_method (en_clear), "clr");
    patcherview_addcommand (c, as_method (cmd_nothing), as_method (en_never), "dup");
    qor::add_messages (c, {
        { "anything", as_method (patcherview_command_typed), { A_GIMME } },
        { "command", as_method (patcherview_command_typed), { A_GIMME } },
        { "updatecommand", as_method (patcherview_updatecommand), { A_CANT } },
        { "popupmenu", as_method (patcherview_popupmenu), { A_CANT } },
        { "listparents", as_method (patcherview_listparents), { A_CANT } },
        { "quickref", as_method (patcherview_quickref), { A_CANT } },
        { "objectlist", as_method (patcherview_objectlist), { A_CANT } },
        { "toolbarclick", as_method (patcherview_toolbarclick), { A_CANT } },
        { "updatefind", as_method (find_nothing), { A_CANT } },
        { "findtextchanged", as_method (find_nothing), { A_CANT } },
        { "findreturnkeypressed", as_method (find_nothing), { A_CANT } },
        { "findnextclicked", as_method (find_nothing), { A_CANT } },
        { "findprevclicked", as_method (find_nothing), { A_CANT } },
        { "findselectallclicked", as_method (find_nothing), { A_CANT } },
        { "findresults1clicked", as_method (find_nothing_xy), { A_CANT } },
        { "findresults2clicked", as_method (find_nothing_xy), { A_CANT } },
        { "find_enableselectall", as_method (find_enableselectall), { A_CANT } },
        { "getfindtext", as_method (find_getfindtext), { A_CANT } },
    });
}

QOR_END_C
