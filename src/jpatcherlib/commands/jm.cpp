// Platform menus: plain records of texts, flags, command ids and submenus
// that every menu of the command layer mirrors itself into, and the menu bar
// state they are inserted into (menus in order, the application menu, the
// command ids of the bar and the key press of each command id). The toolkit
// menus are made from these records on demand (QorMenuModel). Main thread.
//
// The bar's menus live in a growable list: there is no fixed number of menus.
#include "jpatcherlib/commands/jm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/object/debug_check.h"
#include "qor/qor_symbol.h"

namespace qor::menus {

namespace {

// Every bar made (a patch may build its own and put the earlier one back),
// the current one, and the change count over all of them.
std::vector<MenuBarState*>& allBars()
{
    static auto* bars = new std::vector<MenuBarState*>();   // lives until the program ends
    return *bars;
}
MenuBarState* s_current = nullptr;
long s_changes = 0;

}  // namespace

MenuBarState& barState()
{
    if (s_current == nullptr) {
        s_current = new MenuBarState();
        s_current->keys.reserve(512);   // the application's bar defines hundreds of key presses
        allBars().push_back(s_current);
        s_current->generation = ++s_changes;
    }
    return *s_current;
}

void barChanged(MenuBarState& st)
{
    st.generation = ++s_changes;
}

}  // namespace qor::menus

using qor::menus::barState;
using qor::menus::MenuBarState;

namespace {

t_jm* newRecord(t_symbol* text)
{
    auto* m = new t_jm();
    m->text = text ? text : gensym("");
    return m;
}

void collectIds(const t_jm* m, std::vector<t_atom_long>& ids, int depth)
{
    if (depth > 64)   // submenus that lead back to their own menu end here
        return;
    for (const t_jm* e : m->entries) {
        if (e->cmdid)
            ids.push_back(e->cmdid);
        else if (e->submenu)
            collectIds(e->submenu, ids, depth + 1);
    }
}

}  // namespace

QOR_BEGIN_C

t_jm* jm_new(long, t_symbol* title)
{
    QOR_ASSERT_MAIN_THREAD();
    barState().made = true;
    return newRecord(title);
}

void jm_delete(t_jm* m)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m)
        return;
    // A freed menu leaves every bar, not only the current one.
    for (MenuBarState* st : qor::menus::allBars()) {
        const size_t before = st->menus.size();
        st->menus.erase(std::remove(st->menus.begin(), st->menus.end(), m), st->menus.end());
        if (st->appmenu == m)
            st->appmenu = nullptr;
        if (st->menus.size() != before)
            qor::menus::barChanged(*st);
    }
    for (t_jm* e : m->entries)
        delete e;
    delete m;
}

t_jm* jm_entry(t_jm* m, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m || index < 1 || index > long(m->entries.size()))
        return nullptr;
    return m->entries[size_t(index - 1)];
}

void jm_appenditem(t_jm* m, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m)
        m->entries.push_back(newRecord(gensym(text ? text : "")));
}

void jm_insertitem(t_jm* m, const char* text, long position)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m)
        return;
    const size_t at = position < 0 ? 0 : std::min(size_t(position), m->entries.size());
    m->entries.insert(m->entries.begin() + long(at), newRecord(gensym(text ? text : "")));
}

void jm_appendseparator(t_jm* m)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m)
        return;
    t_jm* e = newRecord(nullptr);
    e->separator = 1;
    m->entries.push_back(e);
}

void jm_deleteitem(t_jm* m, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    if (t_jm* e = jm_entry(m, index)) {
        m->entries.erase(m->entries.begin() + (index - 1));
        delete e;
    }
}

void jm_deleteallitems(t_jm* m)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m)
        return;
    for (t_jm* e : m->entries)
        delete e;
    m->entries.clear();
}

long jm_itemcount(t_jm* m)
{
    QOR_ASSERT_MAIN_THREAD();
    return m ? long(m->entries.size()) : 0;
}

void jm_settext(t_jm* m, long index, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (t_jm* e = jm_entry(m, index))
        e->text = gensym(text ? text : "");
}

void jm_gettext(t_jm* m, long index, char* out)
{
    QOR_ASSERT_MAIN_THREAD();
    if (t_jm* e = jm_entry(m, index))
        std::snprintf(out, 256, "%s", e->text->s_name);
}

void jm_gettitle(t_jm* m, char* out)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m)
        std::snprintf(out, 256, "%s", m->text->s_name);
}

void jm_setitem(t_jm* m, long index, long enabled)
{
    QOR_ASSERT_MAIN_THREAD();
    if (t_jm* e = jm_entry(m, index))
        e->enabled = enabled ? 1 : 0;
}

void jm_checkitem(t_jm* m, long index, long checked)
{
    QOR_ASSERT_MAIN_THREAD();
    if (t_jm* e = jm_entry(m, index))
        e->checked = checked ? 1 : 0;
}

long jm_getcheck(t_jm* m, long index, long* checked)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jm* e = jm_entry(m, index);
    const long c = e ? e->checked : 0;
    if (checked)
        *checked = c;
    return c;
}

void jm_setheader(t_jm* m, long index, long flag)
{
    QOR_ASSERT_MAIN_THREAD();
    if (t_jm* e = jm_entry(m, index))
        e->header = flag ? 1 : 0;
}

void jm_setcmdid(t_jm* m, long index, t_atom_long id)
{
    QOR_ASSERT_MAIN_THREAD();
    if (t_jm* e = jm_entry(m, index))
        e->cmdid = id;
}

t_atom_long jm_getid(t_jm* m)
{
    QOR_ASSERT_MAIN_THREAD();
    return m ? m->cmdid : 0;
}

void jm_assignsubmenu(t_jm* m, long index, t_jm* sub)
{
    QOR_ASSERT_MAIN_THREAD();
    if (t_jm* e = jm_entry(m, index))
        e->submenu = sub;
}

void jm_setreference(t_jm* m, t_jmenu* owner)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m)
        m->owner = owner;
}

t_jmenu* jm_getreference(t_jm* m)
{
    QOR_ASSERT_MAIN_THREAD();
    return m ? m->owner : nullptr;
}

void jm_setshortcut(void*, t_atom_long id, long kind, long key, long modifiers, long fkey)
{
    QOR_ASSERT_MAIN_THREAD();
    auto& st = barState();
    if (st.keys.count(id))   // the first definition stays
        return;
    st.keys[id] = {kind, key, modifiers, fkey};
    qor::menus::barChanged(st);
}

void jm_insertmenu(t_jm* m, long position)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m || position == -1)
        return;
    auto& st = barState();
    if (std::strcmp(m->text->s_name, "<apple>") == 0)
        st.appmenu = m;
    else if (std::find(st.menus.begin(), st.menus.end(), m) == st.menus.end())
        st.menus.push_back(m);
    std::vector<t_atom_long> ids;
    collectIds(m, ids, 0);
    for (t_atom_long id : ids)
        if (std::find(st.commandids.begin(), st.commandids.end(), id) == st.commandids.end())
            st.commandids.push_back(id);
    qor::menus::barChanged(st);
}

void jm_forgetcommandid(t_atom_long id)
{
    QOR_ASSERT_MAIN_THREAD();
    for (MenuBarState* st : qor::menus::allBars()) {
        const size_t keys = st->keys.erase(id);
        auto& ids = st->commandids;
        const size_t before = ids.size();
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        if (keys || ids.size() != before)
            qor::menus::barChanged(*st);
    }
}

void* jm_getbar(void)
{
    QOR_ASSERT_MAIN_THREAD();
    return &barState();
}

void jm_setbar(void* bar)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* st = static_cast<MenuBarState*>(bar);
    auto& bars = qor::menus::allBars();
    if (st && std::find(bars.begin(), bars.end(), st) == bars.end())
        return;   // not a bar of ours (or one destroyed)
    qor::menus::s_current = st;
    if (st)
        qor::menus::barChanged(*st);
    jm_setbar_ui();
}

void jm_destroybar(void* bar)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* st = static_cast<MenuBarState*>(bar);
    auto& bars = qor::menus::allBars();
    auto it = std::find(bars.begin(), bars.end(), st);
    if (it == bars.end())
        return;
    bars.erase(it);
    const bool current = qor::menus::s_current == st;
    if (current)
        qor::menus::s_current = nullptr;
    delete st;
    if (current)
        jm_setbar_ui();
}

long jm_menucount(void)
{
    QOR_ASSERT_MAIN_THREAD();
    return long(barState().menus.size());
}

QOR_END_C
