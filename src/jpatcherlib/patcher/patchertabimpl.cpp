// jpatcherlib/patcher/patchertabimpl.cpp: tab lists of patchers (see the
// header). A tab references its patcher and the list's patcher without
// ownership; the patcher owns its own tab object (p_tab) and its list
// (p_tabs, references only). A tab watches its patcher's box so that moving
// the box resorts the list. Main thread only.
#include "jpatcherlib/patcher/patchertabimpl.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "qor/qor.h"
#include "qor/qor_jpatcher.h"

namespace {

// The owner field doubles as the sign of membership: it is set when the tab enters a patcher's
// p_tabs and null while it is on no list. Code that puts tabs in or takes them out must change
// both together.
struct t_patchertabimpl {
    t_object ob;
    // Whether the tab wants to be on a list. It can be set while there is no list to join yet.
    char showontab;
    t_jpatcher* owner;     // the patcher whose list holds the tab, or null
    t_jpatcher* patcher;   // the patcher the tab stands for
    t_object* box;         // the box it watches, or null
};

t_class* s_patchertabimpl_class = nullptr;

t_patchertabimpl* tabOf(t_object* o) { return reinterpret_cast<t_patchertabimpl*>(o); }

t_errorcode tab_gettabname(t_patchertabimpl* x, t_object*, long* ac, t_atom** av)
{
    t_symbol* title = jpatcher_get_windowtitle(x->patcher, nullptr);
    const char* t = title && title->s_name[0] ? title->s_name : "unnamed";
    std::string name = t;
    // A tab on its own patcher's list is that list's root tab: "main" shows as "main (root)". An
    // empty title becomes "unnamed" first.
    if (x->owner && x->owner == x->patcher)
        name += " (root)";
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setsym(*av, gensym(name.c_str()));
    return QOR_ERR_NONE;
}

t_errorcode tab_notify(t_patchertabimpl* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (!x->box || sender != x->box)
        return QOR_ERR_NONE;
    // The box is going away, so the pointer is dropped here and tab_free will not try to detach
    // from it later.
    if (msg == gensym("free")) {
        x->box = nullptr;
        return QOR_ERR_NONE;
    }
    if (msg == gensym("attr_modified") && data && x->owner) {
        auto* name = static_cast<t_symbol*>(object_method(data, gensym("getname")));
        // Other attribute changes cannot affect the order. jpatcher_resorttabs sends its notice
        // when the order really changed, so dragging a box without passing another one stays
        // quiet.
        if (name == gensym("patching_rect"))
            jpatcher_resorttabs(x->owner);
    }
    return QOR_ERR_NONE;
}

void tab_free(t_patchertabimpl* x)
{
    // Leaving the list comes first, since the list refers to tabs without owning them and would
    // keep a pointer to the freed one.
    patchertabimpl_removetab(&x->ob);
    if (x->box)
        object_detach_byptr(x, x->box);
    x->box = nullptr;
}

void initclass()
{
    if (s_patchertabimpl_class)
        return;
    t_class* c = class_new("patchertabimpl", nullptr, qor::as_method(tab_free), sizeof(t_patchertabimpl), nullptr, 0);
    qor::add_messages(c, {
        {"notify", qor::as_method(tab_notify), {A_CANT}},
    });
    class_addattr(c, attr_offset_new("tabname", gensym("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                     qor::as_method(tab_gettabname), nullptr, 0));
    class_addattr(c, attr_offset_new("tabpatcher", gensym("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr,
                                     nullptr, offsetof(t_patchertabimpl, patcher)));
    class_register(gensym("nobox"), c);
    s_patchertabimpl_class = c;
}

// Tabs whose patcher has no box first, then by the box's x, then its y.
bool before(void* a, void* b)
{
    t_jbox* ba = reinterpret_cast<t_jbox*>(tabOf(static_cast<t_object*>(a))->patcher->p_box);
    t_jbox* bb = reinterpret_cast<t_jbox*>(tabOf(static_cast<t_object*>(b))->patcher->p_box);
    // Two tabs without boxes compare as equal, which std::stable_sort requires for a consistent
    // order, and they keep their relative places. Boxes at (10, 50), (10, 20) and (5, 90) sort as
    // (5, 90), (10, 20), (10, 50).
    if (!ba || !bb)
        return !ba && bb;
    const t_rect& ra = ba->b_patching_rect;
    const t_rect& rb = bb->b_patching_rect;
    return ra.x != rb.x ? ra.x < rb.x : ra.y < rb.y;
}

void notifyTabs(t_jpatcher* p) { jpatcher_patchernotify(p, gensym("tabschanged")); }

// Puts the list in order; true when the order changed.
bool sortList(t_jpatcher* p)
{
    std::vector<void*> items = jpatcher_list_items(p->p_tabs);
    std::vector<void*> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), before);
    if (sorted == items)
        return false;
    // The list was made with OBJ_FLAG_REF, so clearing it drops the pointers without freeing the
    // tabs, which are then put back in sorted order.
    linklist_clear(p->p_tabs);
    for (void* t : sorted)
        linklist_append(p->p_tabs, t);
    return true;
}

// The holder's own root tab, in the list while "showrootpatcherontab" is on.
void updateRootTab(t_jpatcher* p)
{
    if (!p->p_tabs)
        return;
    t_object* root = jpatcher_gettab(p, 1, p->p_showrootpatcherontab ? 1 : 0);
    auto* r = tabOf(root);
    if (r->owner && r->owner != p)
        patchertabimpl_removetab(root);   // a patcher holding tabs is not itself on one
    r->showontab = p->p_showrootpatcherontab ? 1 : 0;
    // Taken out before it may be appended again, so repeated calls do not list the root tab twice.
    linklist_chuckobject(p->p_tabs, root);
    r->owner = nullptr;
    if (r->showontab) {
        r->owner = p;
        linklist_append(p->p_tabs, root);
        sortList(p);
    }
}

t_errorcode set_showontab(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    const char on = ac > 0 && av && atom_getlong(av) != 0 ? 1 : 0;
    t_object* tab = jpatcher_gettab(p, 1, on);
    tabOf(tab)->showontab = on;
    // With a box, both on and off go through patchertabimpl_addtab, which removes the tab first
    // and adds it back when the flag is on. Without one, turning it on merely records the flag,
    // and jpatcher_tabs_imbed uses it once the patcher has a box.
    if (p->p_box)
        patchertabimpl_addtab(tab, reinterpret_cast<t_jbox*>(p->p_box)->b_patcher);
    else if (!on)
        patchertabimpl_removetab(tab);
    return QOR_ERR_NONE;
}

t_errorcode get_showontab(t_jpatcher* p, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    // A tab listed as the root of its own patcher does not count: it is there because of
    // "showrootpatcherontab" and has its showontab flag set by updateRootTab.
    atom_setlong(*av, p->p_tab && tabOf(p->p_tab)->showontab && tabOf(p->p_tab)->owner != p ? 1 : 0);
    return QOR_ERR_NONE;
}

t_errorcode set_showrootpatcherontab(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_GENERIC;
    p->p_showrootpatcherontab = atom_getlong(av) != 0 ? 1 : 0;
    // Without a list the setting is just stored; jpatcher_addtab applies it when the first tab
    // creates the list.
    if (p->p_tabs) {
        updateRootTab(p);
        notifyTabs(p);
    }
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

t_object* jpatcher_gettab(t_jpatcher* p, char make, char showontab)
{
    if (!p)
        return nullptr;
    // The showontab argument matters when the tab is made here; an existing tab keeps its flag,
    // and callers that want to change it set it themselves.
    if (!p->p_tab && make) {
        initclass();
        auto* x = static_cast<t_patchertabimpl*>(object_alloc(s_patchertabimpl_class));
        if (!x)
            return nullptr;
        x->patcher = p;
        x->showontab = showontab;
        p->p_tab = &x->ob;
    }
    return p->p_tab;
}

void patchertabimpl_removetab(t_object* tab)
{
    if (auto* x = tab ? tabOf(tab) : nullptr; x && x->owner)
        jpatcher_removetab(x->owner, tab);
}

void patchertabimpl_addtab(t_object* tab, t_jpatcher* p)
{
    if (!tab || !p)
        return;
    auto* x = tabOf(tab);
    // A tab belongs to one list at a time, so it leaves the old one before the flag is looked at.
    // That also makes this the way to take a tab off when showontab is 0.
    patchertabimpl_removetab(tab);
    if (!x->showontab)
        return;
    // The tab attaches to its box once, on first being added, and keeps watching it when it moves
    // between lists.
    if (!x->box && x->patcher->p_box) {
        x->box = x->patcher->p_box;
        object_attach_byptr_register(x, x->box, gensym("box"));
    }
    jpatcher_addtab(p, tab);
}

void jpatcher_addtab(t_jpatcher* p, t_object* tab)
{
    if (!p || !tab)
        return;
    if (!p->p_tabs) {
        p->p_tabs = linklist_new();
        if (!p->p_tabs)
            return;
        linklist_flags(p->p_tabs, OBJ_FLAG_REF);
        // The root tab goes in as soon as the list exists, before the tab that caused it to be
        // made.
        updateRootTab(p);
    }
    if (linklist_objptr2index(p->p_tabs, tab) < 0) {
        tabOf(tab)->owner = p;
        linklist_append(p->p_tabs, tab);
        sortList(p);
    }
    notifyTabs(p);
}

void jpatcher_removetab(t_jpatcher* p, t_object* tab)
{
    if (!p || !p->p_tabs || !tab)
        return;
    linklist_chuckobject(p->p_tabs, tab);
    tabOf(tab)->owner = nullptr;
    const long left = static_cast<long>(linklist_getsize(p->p_tabs));
    t_object* root = p->p_tab && tabOf(p->p_tab)->patcher == p ? p->p_tab : nullptr;
    // A list holding nothing but the root tab has no purpose and is dissolved. With root and A
    // listed, removing A leaves one entry, the root, so both the list and the root tab are freed.
    if (left == 0 || (left == 1 && root && linklist_getindex(p->p_tabs, 0) == root)) {
        t_linklist* list = p->p_tabs;
        p->p_tabs = nullptr;
        if (root) {
            // The owner and p_tab are cleared before the free because tab_free calls back into
            // patchertabimpl_removetab; with no owner that call ends at once.
            tabOf(root)->owner = nullptr;
            p->p_tab = nullptr;
            object_free(root);
        }
        object_free(list);
    }
    notifyTabs(p);
}

void jpatcher_resorttabs(t_jpatcher* p)
{
    if (p && p->p_tabs && sortList(p))
        notifyTabs(p);
}

void patchertabimpl_updatename(t_object* tab)
{
    if (auto* x = tab ? tabOf(tab) : nullptr; x && x->owner)
        notifyTabs(x->owner);
}

void jpatcher_freetabs(t_jpatcher* p)
{
    if (p->p_tab) {
        t_object* own = p->p_tab;
        // Cleared before the removal, so that jpatcher_removetab finds no root tab and does not
        // free the object that is freed two lines below.
        p->p_tab = nullptr;
        patchertabimpl_removetab(own);
        object_free(own);
    }
    if (p->p_tabs) {
        // The tabs left belong to their own patchers and live on. Clearing their owner keeps them
        // from reaching back to this patcher when they are removed or renamed later.
        for (void* t : jpatcher_list_items(p->p_tabs))
            tabOf(static_cast<t_object*>(t))->owner = nullptr;
        object_free(p->p_tabs);
        p->p_tabs = nullptr;
    }
}

void jpatcher_tabs_addattrs(t_class* c)
{
    class_addattr(c, attr_offset_new("showontab", gensym("long"), 0, qor::as_method(get_showontab),
                                     qor::as_method(set_showontab), 0));
    class_addattr(c, attr_offset_new("showrootpatcherontab", gensym("char"), 0, nullptr,
                                     qor::as_method(set_showrootpatcherontab),
                                     offsetof(t_jpatcher, p_showrootpatcherontab)));
}

void jpatcher_tabs_imbed(t_jpatcher* p)
{
    // Does nothing for a patcher that has no tab object yet. The box test comes before the cast,
    // since p_box is treated as a t_jbox to find the patcher around it.
    if (p && p->p_tab && p->p_box && jbox_isbox(p->p_box))
        patchertabimpl_addtab(p->p_tab, reinterpret_cast<t_jbox*>(p->p_box)->b_patcher);
}

QOR_END_C
