// Enumerated entries: a command with an enumeration message fills its menus
// at run time through its enumeration target; clearing and rebuilding them;
// folder menus (the files of a folder, subfolders as submenus) with the
// records that turn a chosen entry back into its file; menus filled from a
// callback; folder watchers that rebuild a command's menus. Main thread.
//
// Folder menus never recurse into themselves: a subfolder whose submenu is
// already being filled further up, or a folder already visited (same device
// and inode, as through a symbolic link), is skipped.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/plugin_call.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/commands/jm.h"
#include "jpatcherlib/commands/jmenu.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using qor::as_method;
using namespace qor::menus;

namespace {

// Rebuilds the run-time entries of a command. A rebuild goes through jmenu_command_invalidate,
// which first clears what the command put into its menus and then has jmenu_enumerate ask the
// enumeration target for new entries. Folder and callback fillers append entries and, when given a
// table, store one record under the id of an entry; the getfile functions later read the same
// table to turn an id or name back into a file. Folder watchers feed changes into the same
// rebuild. The class pointers here must be set by jmenu_initclasses_more before any record or
// watcher is allocated.
t_class* s_jenum_class = nullptr;
t_class* s_watcher_class = nullptr;

// The object header has to stay the first field, because object_alloc's result is cast straight to
// this type and the header's address is handed to the file watcher as its client.
struct t_jmenu_pathwatcher {
    t_object header;
    t_jcommand* command;
    t_int16 path;
    t_int64 value;
    void* watcher;
};

void watcher_filechanged(t_jmenu_pathwatcher* x)
{
    // Passing no menu rebuilds the menus on the command's list, and passing no owner leaves the
    // current owner binding alone.
    if (x->command)
        jmenu_command_invalidate(x->command->message, nullptr, nullptr);
}

// Nothing to release: a record holds a symbol and plain numbers, and owns no memory of its own.
void jenum_free(t_jenum*) {}

// Removes the command's entries from a menu; a command entry carrying a
// submenu loses the submenu only; kept entries stay unless keepKept is false.
void clearFrom(t_jmenu* m, t_jcommand* c, bool keepKept, int depth);

// Empties the submenu with keepKept false, so even kept entries inside it go, then detaches it
// from both the entry and the platform menu. The entry itself stays; the caller decides whether to
// remove it.
void removeSubmenu(t_jmenuitem* e, int depth)
{
    t_jmenu* sub = e->submenu;
    if (sub && qor::is_object(sub)) {
        clearFrom(sub, e->command, false, depth + 1);
        jmenu_reindexitems(sub);
        jmenu_forgetid(sub);
    } else if (sub) {
        cpost("bad submenu\n");
    }
    e->submenu = nullptr;
    if (e->menu)
        jm_assignsubmenu(e->menu->platform, e->index, nullptr);
}

void clearFrom(t_jmenu* m, t_jcommand* c, bool keepKept, int depth)
{
    // The depth limit ends the descent through nested submenus even if menus were to refer to each
    // other in a ring.
    if (!m || depth > 32)
        return;
    // Walks a copy, since jmenuitem_remove takes entries out of the live list during the loop.
    const std::vector<t_jmenuitem*> entries = *m->entries;
    for (t_jmenuitem* e : entries) {
        if (e->command != c)
            continue;
        if (e->kind == JMENUITEM_COMMAND && e->submenu) {
            removeSubmenu(e, depth);
            // The entry survives only when all three hold: the caller wants kept entries, the
            // entry is marked kept, and the command enumerates into a submenu. It then holds its
            // place in the menu, and jmenu_enumerate hangs the new submenu on it.
            if (!(keepKept && (e->flags & JMENUITEM_KEPT) && (c->flags & JCOMMAND_ENUMSUBMENU)))
                jmenuitem_remove(m, e);
        } else if (e->kind == JMENUITEM_COMMAND) {
            if (keepKept && (e->flags & JMENUITEM_KEPT) && (c->flags & JCOMMAND_ENUMSUBMENU))
                continue;
            jmenuitem_remove(m, e);
        } else if (e->kind == JMENUITEM_SUBMENU) {
            t_jmenu* sub = e->submenu;
            if (sub && qor::is_object(sub)) {
                // The nested menu is emptied while its entry still exists; sub was read
                // beforehand, so nothing after the removal has to go through e.
                clearFrom(sub, c, keepKept, depth + 1);
                jmenu_reindexitems(sub);
            }
            jmenuitem_remove(m, e);
            // a subfolder's menu belongs to the entry that carried it
            if (sub && (sub->flags & JMENU_FOLDER))
                jmenu_freefoldermenu(sub, c);
        }
    }
    jmenu_reindexitems(m);
}

// One pass of a folder enumeration: the submenus being filled and the
// folders already visited.
struct FolderPass {
    t_jcommand* command;
    long flags;
    t_jmenu_filterfn filter;
    t_fourcc types[TYPELIST_MAX];
    // Zero means no type list was given, which also changes how folders are treated: they are then
    // listed like files instead of being opened as submenus.
    short ntypes = 0;
    t_hashtab* table;
    // The menus from the starting menu down to the one being filled now, pushed and popped around
    // each descent.
    std::vector<t_jmenu*> chain;
    std::set<std::pair<dev_t, ino_t>> visited;
};

// Uses stat, which follows symbolic links, so a link and the folder it points to give the same
// pair. Returns false, leaving id alone, when the path can't be converted or read.
bool folderIdentity(short path, std::pair<dev_t, ino_t>& id)
{
    char sys[MAX_PATH_CHARS];
    struct stat st;
    if (path_toabsolutesystempath(path, "", sys) != 0 || ::stat(sys, &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

void enumerateFolder(FolderPass& p, t_jmenu* m, short path);

void addSubfolder(FolderPass& p, t_jmenu* m, short path, const char* name)
{
    char id[300];
    // The id is made from the folder's name, not its path: "Drums" gives enumeratepath_Drums
    // wherever it lies. Two sibling branches may each hold a "Drums", because the first one's menu
    // has left the chain by the time the second is reached.
    std::snprintf(id, sizeof id, "enumeratepath_%s", name);
    t_jmenu* sub = jmenu_lookup(gensym(id));
    if (sub && std::find(p.chain.begin(), p.chain.end(), sub) != p.chain.end())
        return;   // a subfolder named like one being filled: never a menu inside itself
    short subpath = 0;
    if (path_getpath(path, name, &subpath) != 0)
        return;
    std::pair<dev_t, ino_t> identity;
    // A folder whose identity can't be read is not recorded as visited and is still entered.
    if (folderIdentity(subpath, identity) && !p.visited.insert(identity).second)
        return;   // a folder reached again, as through a link back up
    // Each subfolder entry owns a menu of its own (freed with the entry), even
    // where another folder menu has a subfolder of the same name.
    sub = jmenu_new(gensym(id), gensym(name), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    sub->flags |= JMENU_ENUMERATION | JMENU_FOLDER;
    p.chain.push_back(sub);
    enumerateFolder(p, sub, subpath);
    p.chain.pop_back();
    jmenu_addsubmenu(m, sub, p.command);
}

QOR_CALLS_PLUGIN void enumerateFolder(FolderPass& p, t_jmenu* m, short path)
{
    t_folderiter* it = path_openfolder(path);
    if (!it)
        return;
    t_fourcc type = 0;
    char name[MAX_PATH_CHARS];
    // The listing is read in full and the iterator closed before any entry is handled, so
    // descending into subfolders never leaves a chain of open folders behind.
    std::vector<std::pair<t_fourcc, std::string>> found;
    while (path_foldernextfile(it, &type, name, 0))
        found.emplace_back(type, name);
    path_closefolder(it);
    // Packs four characters with the first in the highest byte, giving 0x666F6C64, the type
    // compared against each item to recognise a folder.
    const t_fourcc fold = ('f' << 24) | ('o' << 16) | ('l' << 8) | 'd';
    for (auto& [t, n] : found) {
        if (n.empty() || n[0] == '.')
            continue;
        // With a type list, folders bypass both the type check and the filter: flag 1 turns them
        // into submenus, otherwise they are dropped.
        if (p.ntypes > 0) {
            if (t == fold) {
                if (p.flags & 1)
                    addSubfolder(p, m, path, n.c_str());
                continue;
            }
            if (std::find(p.types, p.types + p.ntypes, t) == p.types + p.ntypes)
                continue;
        }
        // A nonzero answer from the filter leaves the item out.
        if (p.filter && p.filter(t, n.c_str(), path))
            continue;
        char text[MAX_PATH_CHARS + 4];
        std::snprintf(text, sizeof text, "%s", n.c_str());
        // Only the shown text changes; the record below keeps the full file name. With flags 6 and
        // a matching type list, "kick.wav" would show as "kick...". The four extra bytes in text
        // leave room for the dots after the longest name.
        if ((p.flags & 2) && p.ntypes > 0)
            fileformat_stripsuffix(text, p.types, p.ntypes);
        if (p.flags & 4)
            std::strncat(text, "...", sizeof text - std::strlen(text) - 1);
        const t_atom_long id = jmenu_addenum(m, p.command, text);
        // The entry's id, cast to a symbol pointer, serves as the table key;
        // jmenu_enumerate_getfile must use the same cast to find the record.
        if (p.table && id)
            hashtab_store(p.table, reinterpret_cast<t_symbol*>(id), &jenum_new(t, n.c_str(), path, 0)->header);
    }
}

}  // namespace

QOR_BEGIN_C

void jmenu_initrun(void);
void jtoolbar_initclasses(void);

void jmenu_initclasses_more(void)
{
    QOR_ASSERT_MAIN_THREAD();
    jmenu_initrun();
    jtoolbar_initclasses();
    s_jenum_class = class_new("jenum", nullptr, as_method(jenum_free), sizeof(t_jenum), nullptr, A_CANT, 0);
    class_register(gensym("nobox"), s_jenum_class);
    s_watcher_class = class_new("jmenu_pathwatcher", nullptr, nullptr, sizeof(t_jmenu_pathwatcher), nullptr, A_CANT, 0);
    qor::add_messages(s_watcher_class, {
        {"filechanged", as_method(watcher_filechanged), {A_CANT}},
    });
    class_register(gensym("nobox"), s_watcher_class);
}

// A null name is stored as the empty symbol, so readers can use the name's text without a check.
t_jenum* jenum_new(t_fourcc type, const char* name, short path, t_atom_long userdata)
{
    QOR_ASSERT_MAIN_THREAD();
    jmenu_init();
    auto* x = static_cast<t_jenum*>(object_alloc(s_jenum_class));
    x->name = gensym(name ? name : "");
    x->path = path;
    x->type = type;
    x->userdata = userdata;
    return x;
}

void jmenu_enumerate(t_jmenu* menu, t_jcommand* c)
{
    QOR_ASSERT_MAIN_THREAD();
    // Menus marked as enumerations are skipped here, so a rebuild that walks the command's whole
    // list does not fill generated menus a second time.
    if (!menu || !c || (menu->flags & JMENU_ENUMERATION))
        return;
    t_jmenu* dest = menu;
    if (c->flags & JCOMMAND_ENUMSUBMENU) {
        char id[256];
        // A command with message "recent" gets the submenu id "recent_submenu". A menu already
        // known by that id is emptied and reused.
        std::snprintf(id, sizeof id, "%s_submenu", c->message->s_name);
        dest = jmenu_lookup(gensym(id));
        if (dest)
            jmenu_clearitems(dest);
        else
            dest = jmenu_new(gensym(id), c->label, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, c->navkey, 0,
                             nullptr);
    }
    // A menu made to hold the entries is never enumerated on its own; the
    // menu given keeps its flags, so a rebuild can fill it again.
    if (dest != menu)
        dest->flags |= JMENU_ENUMERATION;
    t_object* target = c->enumtarget ? boundObject(c->enumtarget) : nullptr;
    if (target && zgetfn(target, c->enummsg)) {
        object_method(target, c->enummsg, dest, c);
    } else {
        t_jmenuitem* e = nullptr;
        // Without a target that answers the message, a single placeholder entry keeps the menu
        // from being empty.
        jmenu_addenum2(dest, c, "standin", &e);
        if (e)
            e->flags |= JMENUITEM_KEPT;
    }
    if (c->flags & JCOMMAND_ENUMSUBMENU) {
        t_jmenuitem* found = nullptr;
        for (t_jmenuitem* e : *menu->entries)
            if (e->command == c && e->kind == JMENUITEM_COMMAND)
                found = e;
        if (!found) {
            found = jmenu_addsubmenu(menu, dest, c);
            // Changing the kind makes clearFrom treat this as a command entry it may keep; left as
            // a submenu entry, it would be removed at each clearing and lose its position.
            found->kind = JMENUITEM_COMMAND;
            found->flags |= JMENUITEM_KEPT;
        } else {
            if (found->submenu && found->submenu != dest)
                removeSubmenu(found, 0);
            found->submenu = dest;
            jm_assignsubmenu(menu->platform, found->index, dest->platform);
        }
    }
}

void jmenu_clearenums(t_jmenu* menu, t_jcommand* c)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!c)
        return;
    if (menu) {
        clearFrom(menu, c, true, 0);
        return;
    }
    // Works from a copy because the command's list shrinks inside the loop.
    const std::vector<t_jmenu*> menus = *c->menus;
    for (t_jmenu* m : menus) {
        // a subfolder's menu freed with its entry above has left the list
        if (std::find(c->menus->begin(), c->menus->end(), m) == c->menus->end())
            continue;
        clearFrom(m, c, true, 0);
        if (m->flags & JMENU_FOLDER) {
            auto& v = *c->menus;
            v.erase(std::remove(v.begin(), v.end(), m), v.end());
        }
    }
}

// Empties the menu whichever command the entries belong to, kept ones included. The loop ends
// because each removal shortens the list. Folder submenus are freed along with their entries,
// other submenus are only parted from them.
void jmenu_clearitems(t_jmenu* m)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m)
        return;
    while (!m->entries->empty()) {
        t_jmenuitem* e = m->entries->back();
        if (e->kind == JMENUITEM_COMMAND && e->submenu)
            removeSubmenu(e, 0);
        t_jmenu* folder = e->kind == JMENUITEM_SUBMENU && e->submenu && (e->submenu->flags & JMENU_FOLDER)
                              ? e->submenu
                              : nullptr;
        t_jcommand* c = e->command;
        jmenuitem_remove(m, e);
        if (folder)
            jmenu_freefoldermenu(folder, c);
    }
}

void jmenu_command_invalidate(t_symbol* name, t_jmenu* menu, t_object* owner)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcommand* c = jcommand_lookup(name);
    if (!c || c->enummsg == syms().empty)
        return;
    void* oldowner = syms().owner->s_thing;
    // A command whose target is the owner symbol is rebuilt with the given owner bound to it for
    // the duration, and the earlier binding is put back at the end.
    const bool bindowner = owner && c->enumtarget == syms().owner;
    if (bindowner)
        syms().owner->s_thing = owner;
    jmenu_clearenums(menu, c);
    if (menu) {
        jmenu_enumerate(menu, c);
    } else {
        // Copied after the clearing, so folder menus dropped there are not visited.
        const std::vector<t_jmenu*> menus = *c->menus;
        for (t_jmenu* m : menus)
            jmenu_enumerate(m, c);
    }
    if (bindowner)
        syms().owner->s_thing = oldowner;
}

// Flag 1 opens subfolders, 2 strips suffixes, 4 adds dots and 8 appends without clearing first; 1
// and 2 act only with a type mask. Returns -1 for a missing menu or command, otherwise 0, even if
// the folder can't be opened.
long jmenu_enumerate_path(t_jmenu* menu, t_jcommand* c, short path, long flags, t_jmenu_filterfn filter, long typemask,
                          t_hashtab* table)
{
    if (!menu || !c)
        return -1;
    FolderPass p{c, flags, filter, {}, 0, table, {menu}, {}};
    if (typemask)
        typelist_make(p.types, typemask, &p.ntypes);
    if (!(flags & 8))
        jmenu_clearenums(menu, c);
    std::pair<dev_t, ino_t> identity;
    // The starting folder counts as visited, so a link leading back to it is not followed.
    if (folderIdentity(path, identity))
        p.visited.insert(identity);
    enumerateFolder(p, menu, path);
    return 0;
}

QOR_CALLS_PLUGIN long jmenu_enumerate_data(t_jmenu* menu, t_jcommand* c, void*, t_jmenu_enumfn fn, void* data, t_hashtab* table)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!menu || !c || !fn)
        return -1;
    jmenu_clearenums(menu, c);
    char text[512];
    for (long i = 0;; ++i) {
        // Record and text are reset each round, so a callback that leaves them unset doesn't
        // repeat the previous entry's values. It may write up to 512 bytes, and returning zero
        // ends the list.
        void* record = nullptr;
        text[0] = 0;
        if (!fn(i, data, text, &record))
            break;
        text[sizeof text - 1] = 0;
        const t_atom_long id = jmenu_addenum(menu, c, text);
        if (table && record && id)
            hashtab_store(table, reinterpret_cast<t_symbol*>(id), static_cast<t_object*>(record));
    }
    return 0;
}

// The table must hold t_jenum records, as the folder enumeration stores them. Each output may be
// null, a given name buffer needs MAX_FILENAME_CHARS bytes, and on an error no output is written.
t_errorcode jmenu_enumerate_getfile(t_hashtab* table, t_atom_long id, t_fourcc* type, char* name, short* path,
                                    t_atom_long* userdata)
{
    t_object* found = nullptr;
    if (!table)
        return QOR_ERR_INVALID_PTR;
    const t_errorcode err = hashtab_lookup(table, reinterpret_cast<t_symbol*>(id), &found);
    if (err != QOR_ERR_NONE)
        return err;
    if (!found)
        return QOR_ERR_GENERIC;
    auto* e = reinterpret_cast<t_jenum*>(found);
    if (type)
        *type = e->type;
    if (name)
        std::snprintf(name, MAX_FILENAME_CHARS, "%s", e->name->s_name);
    if (path)
        *path = e->path;
    if (userdata)
        *userdata = e->userdata;
    return QOR_ERR_NONE;
}

long jmenu_enumerate_getfilebyname(t_hashtab* table, t_symbol* sname, t_fourcc* type, char* name, short* path,
                                   t_atom_long* userdata)
{
    if (!table)
        return -1;
    long count = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(table, &count, &keys);
    long result = -1;
    // Searches the records one by one and stops at the first success. Names are compared as
    // symbols, so when two subfolders hold a file of the same name, the key listed first wins.
    for (long i = 0; i < count && result != 0; ++i) {
        t_object* found = nullptr;
        if (hashtab_lookup(table, keys[i], &found) == QOR_ERR_NONE && found &&
            reinterpret_cast<t_jenum*>(found)->name == sname)
            result = jmenu_enumerate_getfile(table, reinterpret_cast<t_atom_long>(keys[i]), type, name, path, userdata);
    }
    if (keys)
        sysmem_freeptr(keys);
    return result;
}

// Changes in the folder come back as the "filechanged" message to this object, which rebuilds the
// command's menus; with a null command the message does nothing.
void jcommand_watchpath(t_jcommand* c, short path, t_atom_long value)
{
    QOR_ASSERT_MAIN_THREAD();
    jmenu_init();
    auto* x = static_cast<t_jmenu_pathwatcher*>(object_alloc(s_watcher_class));
    x->command = c;
    x->path = path;
    x->value = value;
    x->watcher = filewatcher_new(&x->header, path, "");
    if (x->watcher)
        filewatcher_start(x->watcher);
}

QOR_END_C
