// The class popup of a box (see the header): the categories of the object
// finder as submenus, the hovered class's digest in the clue window, the
// chosen class name handed to the view's text editing.
#include "jpatcherlib/view/jbox_objectlist_menu.h"

#include <algorithm>

#include "core/files/finder.h"
#include "core/object/prelude.h"
#include "jpatcherlib/commands/commands_hooks.h"
#include "jpatcherlib/patcher/refpage.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Offers the object finder's classes as a popup, one submenu for each category that lists a class,
// and turns the chosen item id back into a class symbol. The record is built first, then
// registered for hover reports while the menu is up, then asked for the choice and freed. Item ids
// are the only link between menu and record, so the numbering used while building and the division
// in jbox_objectlist_classforid have to stay exact inverses. Hover reports reach the record as an
// untyped pointer, which is why it must outlive its registration.
void trackHover (void* data, const char* text, long id, long, long, long, void*)
{
    jbox_objectlist_itemtrack (static_cast<t_objectlistmenu*> (data), text, id);
}

}  // namespace

void jbox_objectlist_buildmenu (t_objectlistmenu& r, t_jbox* b)
{
    // Frees the menu of an earlier build first, because the reset overwrites the record's pointer
    // to it.
    jbox_objectlist_freemenu (r);
    r = t_objectlistmenu {};
    r.box = b;
    long ncat = 0;
    t_symbol** cats = nullptr;
    finder_getcategories (&ncat, &cats);
    for (long i = 0; i < ncat; ++i)
    {
        long ncls = 0;
        t_symbol** cls = nullptr;
        finder_getclasses (cats[i], &ncls, &cls);
        r.categories.push_back (cats[i]);
        r.classes.emplace_back (cls, cls + ncls);
        // Every category has to be seen before an id is given out, since the longest one sets the
        // stride for all. 250 classes give 251, so that category's last id stays below the next
        // one's first.
        r.stride = std::max (r.stride, ncls + 1);
        if (cls != nullptr)
            sysmem_freeptr (cls);
    }
    if (cats != nullptr)
        sysmem_freeptr (cats);

    bool any = false;
    for (const auto& c : r.classes)
        any = any || ! c.empty();
    if (! any)
        return;
    r.menu = jpopupmenu_create();
    for (size_t i = 0; i < r.categories.size(); ++i)
    {
        // A skipped category still uses up its index, so ids keep pointing straight into the
        // record's vectors.
        if (r.classes[i].empty())
            continue;
        t_jpopupmenu* sub = jpopupmenu_create();
        for (size_t j = 0; j < r.classes[i].size(); ++j)
            jpopupmenu_additem (sub, int (long (i) * r.stride + long (j) + 1), r.classes[i][j]->s_name, nullptr, 0, 0,
                                nullptr);
        jpopupmenu_addsubmenu (r.menu, r.categories[i]->s_name, sub, 0);
        jpopupmenu_destroy (sub);   // the menu keeps its own copy
    }
}

void jbox_objectlist_freemenu (t_objectlistmenu& r)
{
    jpopupmenu_destroy (r.menu);
    r.menu = nullptr;
}

t_symbol* jbox_objectlist_classforid (const t_objectlistmenu& r, long itemid)
{
    if (itemid <= 0 || r.stride <= 0)
        return nullptr;
    // With a stride of 200, id 403 gives category 402 / 200 = 2 and class 402 % 200 = 2, both
    // counted from 0.
    const long category = (itemid - 1) / r.stride, index = (itemid - 1) % r.stride;
    // An id can fall in the unused gap between a category's last class and the stride.
    if (category >= long (r.classes.size()) || index >= long (r.classes[size_t (category)].size()))
        return nullptr;
    return r.classes[size_t (category)][size_t (index)];
}

t_symbol* jbox_objectlist_choose (t_objectlistmenu& r, t_object* view, long itemid)
{
    t_symbol* name = jbox_objectlist_classforid (r, itemid);
    if (name == nullptr || r.box == nullptr || view == nullptr)
        return nullptr;
    object_method (view, gensym ("insertboxtext"), r.box, const_cast<char*> (name->s_name));
    return name;
}

void jbox_objectlist_sethovertarget (t_objectlistmenu* r)
{
    jpopupmenu_setitemcallback (r != nullptr ? trackHover : nullptr, r);
}

QOR_BEGIN_C

void jbox_objectlist_itemtrack (t_objectlistmenu* r, const char*, long hovered)
{
    t_symbol* name = r != nullptr ? jbox_objectlist_classforid (*r, hovered) : nullptr;
    t_dictionary* info = name != nullptr ? object_refpage_get_class_info_fromclassname_ex (gensym ("box"), name) : nullptr;
    t_symbol* digest = nullptr;
    if (info != nullptr && dictionary_getsym (info, gensym ("digest"), &digest) == QOR_ERR_NONE && digest != nullptr
        && digest->s_name[0] != 0)
    {
        commandshook_cluewritetext (0, name->s_name, digest->s_name);
        return;
    }
    commandshook_clueclear();
}

t_symbol* jbox_objectlist_show (t_jbox* b, t_object* view, void*)
{
    t_objectlistmenu r;
    jbox_objectlist_buildmenu (r, b);
    if (r.menu == nullptr)
        return nullptr;
    // 60 to the left of the box on the screen, else where the mouse is
    juce::Point<int> at = juce::Desktop::getMousePosition();
    if (PatcherComponent* surface = view != nullptr && b != nullptr ? patcherview_get_component (view) : nullptr)
        if (BoxComponent* bc = surface->boxComponentFromBox (&b->b_ob))
            at = bc->getScreenPosition().translated (-60, 0);
    jbox_objectlist_sethovertarget (&r);
    const long chosen = jpopupmenu_popup (r.menu, t_pt { double (at.x), double (at.y) }, 0);
    // The callback holds a raw pointer to the record on this stack frame, so it is withdrawn
    // before the function returns.
    jbox_objectlist_sethovertarget (nullptr);
    commandshook_clueclear();
    t_symbol* name = jbox_objectlist_choose (r, view, chosen);
    jbox_objectlist_freemenu (r);
    return name;
}

QOR_END_C
