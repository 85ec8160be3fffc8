// Commands and menus: the classes "command", "menu" and "jmenubar", the
// lookup tables, item ids, appending entries, and the state of a command's
// entries (enabled, checked, text). Main thread only.
//
// Invariant: a menu's entries and its platform menu hold the same entries in
// the same order, and each entry's index is its 1-based position. Tables hold
// references; freeing a command or a menu takes it out of every table.
#include "jpatcherlib/commands/jmenu.h"
#include "core/object/class_methods.h"
#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "jpatcherlib/commands/jm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_obex.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using qor::as_method;
using namespace qor::menus;

namespace {

constexpr size_t k_textmax = 512;   // texts of menus and entries hold at most 511 bytes

t_class* s_command_class = nullptr;
t_class* s_menu_class = nullptr;
t_class* s_menubar_class = nullptr;

// The tables are keyed by symbol pointer, not by text: gensym gives the same pointer for the same
// name, so comparing pointers is enough. Making a command fills the name table; the two id tables
// are filled when an entry is appended, since ids belong to entries.
std::unordered_map<t_symbol*, t_jcommand*> s_sym2cmd;
std::unordered_map<t_atom_long, t_jcommand*> s_id2cmd;
std::unordered_map<t_symbol*, t_jmenu*> s_sym2menu;
std::unordered_map<t_atom_long, t_jmenuitem*> s_id2item;
constexpr t_atom_long k_first_command_id = 4352;   // ids above it are each one entry's own
// Raised before use, so the first generated id is 4353. The fixed edit ids, 4099 to 4105, lie
// below the start value and cannot collide with generated ones.
t_atom_long s_command_id = k_first_command_id;
long s_platform_id = 256;
// One static record stands for the separators added by jmenu_addseparator in all menus. Its menu
// and index fields hold just what the last append wrote, so code must not rely on them, and the
// record must never be freed.
t_jmenuitem s_separator = {JMENUITEM_SEPARATOR, nullptr, nullptr, nullptr, 0, 1, {}, 0, 0, 0, 0};

// A text cut to the 511 bytes entries hold, never past a character's end.
void copyText(char* out, const char* text)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n >= k_textmax) {
        n = k_textmax - 1;
        // text[n] is the first byte left out. While it is a UTF-8 continuation byte the cut would
        // split a character, so it moves back. A three-byte character at 510 to 512 gives n = 511,
        // then 510, where the lead byte stops the loop and the whole character is dropped.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    if (n)
        std::memcpy(out, text, n);
    out[n] = 0;
}

// Turns null into the empty symbol, so later code can compare with syms().empty and read s_name
// without testing for null.
t_symbol* orEmpty(t_symbol* s)
{
    return s ? s : syms().empty;
}

// Matches the whole message text, case included, and answers 0 for other commands, which
// jmenu_id_new takes as a cue to generate an id.
t_atom_long edit_command_id(t_symbol* message)
{
    struct Edit { const char* name; t_atom_long id; };
    static const Edit k_edit[] = {{"paste", 4101}, {"cut", 4099}, {"copy", 4100},
                                  {"selectall", 4102}, {"undo", 4104}, {"redo", 4105}};
    for (const Edit& e : k_edit)
        if (std::strcmp(message->s_name, e.name) == 0)
            return e.id;
    return 0;
}

// An ordinary command gets a new id for each entry it makes, while an edit command such as "copy"
// gets 4100 each time, so its entries in different menus share one id.
t_atom_long jmenu_id_new(t_jcommand* command)
{
    if (command && command->message)
        if (t_atom_long id = edit_command_id(command->message))
            return id;
    return ++s_command_id;
}

// Keeps each menu at most once in the command's list, even when the command has several entries
// there. Otherwise the loops over command->menus would visit that menu's entries twice.
void addMenuToCommand(t_jcommand* command, t_jmenu* menu)
{
    if (command && std::find(command->menus->begin(), command->menus->end(), menu) == command->menus->end())
        command->menus->push_back(menu);
}

// --- attribute check marks -------------------------------------------------------------

enum CheckKind { checkName, checkNumber, checkIndex };

// Whether an entry matches an attribute value for one kind of check mark.
bool entryMatches(t_jmenuitem* e, long position, CheckKind kind, const t_atom* v)
{
    char text[256];
    jmenuitem_gettext(e, text, sizeof text);
    switch (kind) {
    // A value that is not a symbol, such as the initial 0, matches no entry here, and neither does
    // the empty symbol.
    case checkName:
        return atom_gettype(v) == A_SYM && atom_getsym(v) != syms().empty && std::strcmp(text, atom_getsym(v)->s_name) == 0;
    case checkNumber: {
        char* end = nullptr;
        // Only the leading number counts, so "44100 Hz" matches 44100. When no digits are read,
        // end stays at text and the entry does not match, which keeps plain words from matching 0.
        const long n = std::strtol(text, &end, 10);
        return end != text && n == atom_getlong(v);
    }
    case checkIndex:
        // The position is zero-based and counts all entries of the menu, separators and other
        // commands' entries included: value 2 means the third entry. This differs from the 1-based
        // index used for the platform menu.
        return position == atom_getlong(v);
    }
    return false;
}

// Sets or clears the mark in the platform menus only; the command's own state field stays as it
// was. Entries of other commands in the same menus are left alone.
void moveCheck(t_jcommand* c, CheckKind kind, const t_atom* v, long checked)
{
    for (t_jmenu* m : *c->menus)
        for (size_t i = 0; i < m->entries->size(); ++i) {
            t_jmenuitem* e = (*m->entries)[i];
            if (e->command == c && entryMatches(e, long(i), kind, v))
                jm_checkitem(m->platform, e->index, checked);
        }
}

struct CheckAttr {
    t_symbol* name;
    CheckKind kind;
    // False when the dictionary gave a type other than name, number or index. Such an attribute
    // just stores its value and moves no marks.
    bool marks;
    t_atom value;
};
std::unordered_map<t_jcommand*, std::vector<CheckAttr>> s_checkattrs;

// All these attributes share one getter and one setter, so the attribute's name tells which record
// is meant. The pointer returned goes into the command's vector and stays good only until that
// vector changes, which happens while the command is made or freed.
CheckAttr* findCheckAttr(t_jcommand* c, t_object* attr)
{
    auto* name = static_cast<t_symbol*>(object_method(attr, gensym("getname")));
    auto it = s_checkattrs.find(c);
    if (it == s_checkattrs.end())
        return nullptr;
    for (CheckAttr& a : it->second)
        if (a.name == name)
            return &a;
    return nullptr;
}

t_errorcode checkAttrGet(t_jcommand* c, t_object* attr, long* ac, t_atom** av)
{
    CheckAttr* a = findCheckAttr(c, attr);
    if (!a || !ac || !av)
        return QOR_ERR_GENERIC;
    // Uses the caller's array when it has room for at least one atom; otherwise a new atom is
    // allocated and handed back through av.
    if (!*av || *ac < 1)
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
    *ac = 1;
    **av = a->value;
    return QOR_ERR_NONE;
}

// Setting the attribute moves the check mark from the entry of the old value
// to the entry of the new one, in every menu of the command.
t_errorcode checkAttrSet(t_jcommand* c, t_object* attr, long ac, t_atom* av)
{
    CheckAttr* a = findCheckAttr(c, attr);
    if (!a || ac < 1 || !av)
        return QOR_ERR_GENERIC;
    // The old mark must be cleared before the value is overwritten, as the old value is the only
    // record of which entry carries it. Setting the same value again clears the mark and puts it
    // back.
    if (a->marks)
        moveCheck(c, a->kind, &a->value, 0);
    a->value = av[0];
    if (a->marks)
        moveCheck(c, a->kind, &a->value, 1);
    return QOR_ERR_NONE;
}

// Turns each dictionary into an attribute on this one command object. Dictionaries that lack a
// name or a type are skipped, and the rest still count.
void addCheckAttributes(t_jcommand* c, long n, t_object** dicts)
{
    for (long i = 0; i < n; ++i) {
        auto* d = reinterpret_cast<t_dictionary*>(dicts[i]);
        t_symbol *name = nullptr, *type = nullptr;
        if (!d || dictionary_getsym(d, gensym("name"), &name) != QOR_ERR_NONE ||
            dictionary_getsym(d, gensym("type"), &type) != QOR_ERR_NONE || !name)
            continue;
        CheckAttr a{name, type == syms().number ? checkNumber : type == syms().index ? checkIndex : checkName,
                    type == syms().name || type == syms().number || type == syms().index, {}};
        // The starting value is the integer 0, so for the index kind the first change clears the
        // entry at position 0, and for the number kind an entry whose text starts with 0.
        atom_setlong(&a.value, 0);
        t_object* attr = attribute_new(name->s_name, gensym("atom"), 0x303, as_method(checkAttrGet),
                                       as_method(checkAttrSet));
        if (!attr)
            continue;
        s_checkattrs[c].push_back(a);
        // The record is added first and taken back if the object refuses the attribute, so the
        // list names only attributes that the command has.
        if (object_addattr(c, attr) != QOR_ERR_NONE)
            s_checkattrs[c].pop_back();
    }
}

// --- freeing ---------------------------------------------------------------------------

void forgetId(t_atom_long id, t_jmenuitem* entry, t_jcommand* command)
{
    // Id 0 means that the entry never got one.
    if (!id)
        return;
    auto e = s_id2item.find(id);
    // With a shared id the table holds the entry appended last. Removing an earlier entry must not
    // drop the later one's mapping, hence the comparison with the entry itself.
    if (e != s_id2item.end() && e->second == entry) {
        s_id2item.erase(e);
        // An id made for this one entry goes with it from the bars' command
        // ids and key presses (the edit commands' fixed ids are shared).
        if (id > k_first_command_id)
            jm_forgetcommandid(id);
    }
    // The command keeps its id mapping while another entry still shows it
    // under the same id (the edit commands share theirs across menus).
    auto c = s_id2cmd.find(id);
    // This test has to follow the erase above: the command mapping may go only when no entry is
    // left in the table under the id.
    if (c != s_id2cmd.end() && c->second == command && s_id2item.find(id) == s_id2item.end())
        s_id2cmd.erase(c);
}

void jcommand_free(t_jcommand* c)
{
    // A copy, because jmenu_clearcommands takes the menu out of c->menus while this loop runs.
    const std::vector<t_jmenu*> menus = *c->menus;
    for (t_jmenu* m : menus)
        if (qor::is_object(m))
            jmenu_clearcommands(m, c);
    auto s = s_sym2cmd.find(c->message);
    // A newer command may have taken the same name, and its mapping must survive the freeing of
    // this one.
    if (s != s_sym2cmd.end() && s->second == c)
        s_sym2cmd.erase(s);
    // Entries' ids left with their entries; what is left is a fixed id.
    auto id = s_id2cmd.find(c->itemid);
    if (id != s_id2cmd.end() && id->second == c)
        s_id2cmd.erase(id);
    qor::members_free(c->menus);
    s_checkattrs.erase(c);
}

void jmenu_free(t_jmenu* m)
{
    // Entries of a freed menu leave the id tables; commands forget the menu;
    // the menus of its subfolder entries go with it.
    while (!m->entries->empty()) {
        // Taking entries from the back means that removal finds its entry at once and no later
        // positions shift.
        t_jmenuitem* e = m->entries->back();
        t_jmenu* folder = e->kind == JMENUITEM_SUBMENU && e->submenu && (e->submenu->flags & JMENU_FOLDER)
                              ? e->submenu
                              : nullptr;
        // The command and the folder menu are read before the removal, since jmenuitem_remove
        // frees the entry. The folder is freed after it, so no entry points to a menu that is
        // already gone.
        t_jcommand* c = e->command;
        jmenuitem_remove(m, e);
        if (folder)
            jmenu_freefoldermenu(folder, c);
    }
    // A menu has no list of the commands that refer to it, so the sweep goes through the commands
    // in the name table.
    for (auto& [sym, c] : s_sym2cmd) {
        (void)sym;
        auto& v = *c->menus;
        v.erase(std::remove(v.begin(), v.end(), m), v.end());
    }
    auto s = s_sym2menu.find(m->id);
    if (s != s_sym2menu.end() && s->second == m)
        s_sym2menu.erase(s);
    qor::members_free(m->entries);
    // The platform menu goes last because removing the entries above still deletes from it.
    jm_delete(m->platform);
    m->platform = nullptr;
}

// Frees only the bar's list; the menus in it are referenced, not owned, and live on.
void jmenubar_free(t_jmenubar* b)
{
    qor::members_free(b->menus);
}

void jmenu_update_m(t_jmenu* m, t_object* target)
{
    jmenu_update(m, target);
}

// Shortcut grammar helpers.
bool contains(const char* text, const char* word)
{
    return std::strstr(text, word) != nullptr;
}

}  // namespace

namespace qor::menus {

const Syms& syms()
{
    static const Syms s = {gensym(""),         gensym("-"),        gensym("qor"),          gensym("window"),
                           gensym("owner"),    gensym("updatecommand"), gensym("getassoc"), gensym("optionsdirty"),
                           gensym("update"),   gensym("standin"),  gensym("name"),         gensym("number"),
                           gensym("index")};
    return s;
}

// Answers null for a null symbol, an unbound one, or one whose binding is not a live object, so
// callers need a single test.
t_object* boundObject(t_symbol* s)
{
    if (!s || !s->s_thing || !qor::is_object(s->s_thing))
        return nullptr;
    return static_cast<t_object*>(s->s_thing);
}

}  // namespace qor::menus

QOR_BEGIN_C

void jm_initclass(void);
void jmenu_initclasses_more(void);

// Safe to call repeatedly: the menu class pointer serves as the "already done" mark. The functions
// that make commands, menus and bars call it first, so no separate start-up step is needed before
// them.
void jmenu_init(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_menu_class)
        return;
    syms();
    for (const char* s : {"getptr", "helpmenu", "<apple>", "preferences"})
        gensym(s);
    s_command_class = class_new("command", nullptr, as_method(jcommand_free), sizeof(t_jcommand), nullptr, A_CANT, 0);
    // Commands need the obex slot because their check mark attributes are added to single objects
    // rather than to the class. Menus and bars have no such field.
    class_obexoffset_set(s_command_class, offsetof(t_jcommand, obex));
    class_register(gensym("nobox"), s_command_class);
    s_menu_class = class_new("menu", nullptr, as_method(jmenu_free), sizeof(t_jmenu), nullptr, A_CANT, 0);
    qor::add_messages(s_menu_class, {
        {"update", as_method(jmenu_update_m), {A_CANT}},
    });
    class_register(gensym("nobox"), s_menu_class);
    s_menubar_class = class_new("jmenubar", nullptr, as_method(jmenubar_free), sizeof(t_jmenubar), nullptr, A_CANT, 0);
    class_register(gensym("nobox"), s_menubar_class);
    jmenu_initclasses_more();
    // undo steps are named by the labels of the commands that make them
    static const t_jpatchercontroller_labelhooks hooks {
        [](t_symbol* name) -> t_symbol* {
            t_jcommand* c = jcommand_lookup(name);
            return c ? (c->label ? c->label : gensym("")) : nullptr;
        },
        [](t_symbol* id) -> t_symbol* {
            t_jmenu* m = jmenu_lookup(id);
            return m ? (m->label ? m->label : gensym("")) : nullptr;
        }};
    jpatchercontroller_setlabelhooks(&hooks);
}

t_jcommand* jcommand_lookup(t_symbol* name)
{
    // Uses find rather than the index operator, which would insert a null command for each unknown
    // name.
    QOR_ASSERT_MAIN_THREAD();
    auto it = s_sym2cmd.find(name);
    return it == s_sym2cmd.end() ? nullptr : it->second;
}

t_jcommand* jcommand_fromid(t_atom_long id)
{
    QOR_ASSERT_MAIN_THREAD();
    auto it = s_id2cmd.find(id);
    return it == s_id2cmd.end() ? nullptr : it->second;
}

t_jmenu* jmenu_lookup(t_symbol* id)
{
    QOR_ASSERT_MAIN_THREAD();
    auto it = s_sym2menu.find(id);
    return it == s_sym2menu.end() ? nullptr : it->second;
}

t_jmenuitem* jmenuitem_fromid(t_atom_long id)
{
    QOR_ASSERT_MAIN_THREAD();
    auto it = s_id2item.find(id);
    return it == s_id2item.end() ? nullptr : it->second;
}

// Entries copy the shortcut when jmenu_add makes them, so a later change here reaches only entries
// added afterwards. Words are searched for anywhere in the text: "ctrl-shift-K" gives modifiers 4
// + 1 = 5, kind 1 and key 'K'.
void jcommand_setshortcut(t_jcommand* c, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!c)
        return;
    t_jshortcut& s = c->shortcut;
    if (!text || !*text) {
        // Kind 0 means no shortcut; jmenu_appenditem then registers none, whatever the other
        // fields hold.
        s.kind = 0;
        return;
    }
    short mods = 0;
    if (contains(text, "shift"))
        mods |= 1;
    if (contains(text, "alt") || contains(text, "opt"))
        mods |= 2;
    if (contains(text, "ctrl"))
        mods |= 4;
    s.modifiers = mods;
    s.glyph = 0;
    // A capital F with something after it is read as a function key: "shift-alt-F12" gives
    // modifiers 3 and fkey 12. A lone final F, as in "ctrl-F", falls through to the ordinary key.
    // Numbers outside 1 to 99 give no shortcut.
    if (const char* f = std::strchr(text, 'F'); f && f[1]) {
        const long n = std::strtol(f + 1, nullptr, 10);
        if (n > 0 && n < 100) {
            s.kind = 2;
            s.key = 16;
            s.fkey = static_cast<t_int16>(n);
        } else {
            s.kind = 0;
        }
        return;
    }
    s.kind = 1;
    s.fkey = 0;
    if (contains(text, "del")) {
        s.key = 9;
        s.glyph = 23;
    } else {
        // The key is the last byte of the text, in the case in which it was written.
        s.key = static_cast<unsigned char>(text[std::strlen(text) - 1]);
    }
}

t_jcommand* jcommand_new(t_symbol* message, t_symbol* label, t_symbol* target, t_symbol* enumtarget,
                         t_symbol* enummsg, t_symbol* invmsg, t_symbol* invlabel, const char* shortcut, t_int64 flags,
                         long navkey, t_symbol* icon, t_symbol* downicon, t_symbol* caption, t_symbol* downcaption,
                         t_symbol* cluename, long nattrs, t_object** attrs)
{
    jmenu_init();
    if (!message)
        return nullptr;
    auto* c = static_cast<t_jcommand*>(object_alloc(s_command_class));
    if (!c)
        return nullptr;
    c->message = message;
    c->label = orEmpty(label);
    // A missing or empty target falls back to the qor symbol, so the field is never empty.
    c->target = target && target != syms().empty ? target : syms().qor;
    c->invmsg = orEmpty(invmsg);
    c->invlabel = orEmpty(invlabel);
    c->enummsg = orEmpty(enummsg);
    c->enumtarget = enumtarget;
    c->icon = icon;
    c->downicon = downicon;
    c->downcaption = downcaption;
    c->caption = caption;
    c->extra = nullptr;
    c->cluename = orEmpty(cluename);
    c->flags = flags;
    c->shortcut = {};
    jcommand_setshortcut(c, shortcut);
    c->state = (flags & JCOMMAND_INITIALSTATE) ? 1 : 0;
    c->navkey = navkey;
    c->itemid = 0;
    // The list must exist before any entry is added, as addMenuToCommand searches it without a
    // null test.
    qor::members_new(c->menus);
    if (nattrs > 0 && attrs)
        addCheckAttributes(c, nattrs, attrs);
    auto it = s_sym2cmd.find(message);
    if (it != s_sym2cmd.end())
        cpost("jcommand_new: duplicate command for %s\n", message->s_name);
    // With a duplicate name the newer command takes over the lookup. The older one is not freed
    // and keeps its entries, but can no longer be found by name.
    s_sym2cmd[message] = c;
    return c;
}

t_jmenu* jmenu_new(t_symbol* id, t_symbol* label, t_symbol* enabler, t_symbol* icon, t_symbol* downicon,
                   t_symbol* caption, t_symbol* downcaption, t_symbol* defaultcommand, long navkey, long count,
                   t_atom* symbols)
{
    jmenu_init();
    auto* m = static_cast<t_jmenu*>(object_alloc(s_menu_class));
    if (!m)
        return nullptr;
    m->id = orEmpty(id);
    m->label = orEmpty(label);
    m->enabler = orEmpty(enabler);
    m->icon = icon;
    m->downicon = downicon;
    m->caption = caption;
    m->downcaption = downcaption;
    // Left null when none is given, so that jmenu_add can fill in the first plain command added to
    // the menu.
    m->defaultcommand = defaultcommand && defaultcommand != syms().empty ? defaultcommand : nullptr;
    m->navkey = navkey;
    qor::members_new(m->entries);
    m->flags = 0;
    // A later menu with the same id replaces the earlier one in the table; menus made without an
    // id all share the empty symbol as their key.
    s_sym2menu[m->id] = m;
    char title[k_textmax];
    copyText(title, m->label->s_name);
    m->platform = jm_new(s_platform_id++, gensym(title));
    // Link back from the platform menu to its record, set before any entries are added.
    m->platform->owner = m;
    if (count > 0 && symbols) {
        m->entries->reserve(size_t(count));
        m->platform->entries.reserve(size_t(count));
        jmenu_addsymarray(m, count, symbols);
    }
    return m;
}

// Each symbol is tried as the dash, then as a command, then as a menu, so a name used for both
// gives the command. Atoms of other types are skipped, and an unknown name is reported while the
// rest are still added.
void jmenu_addsymarray(t_jmenu* m, long count, t_atom* atoms)
{
    QOR_ASSERT_MAIN_THREAD();
    for (long i = 0; i < count; ++i) {
        if (atom_gettype(atoms + i) != A_SYM)
            continue;
        t_symbol* s = atom_getsym(atoms + i);
        if (s == syms().dash)
            jmenu_addseparator(m);
        else if (t_jcommand* c = jcommand_lookup(s))
            jmenu_add(m, c);
        else if (t_jmenu* sub = jmenu_lookup(s))
            jmenu_addsubmenu(m, sub, sub->enabler != syms().empty ? jcommand_lookup(sub->enabler) : nullptr);
        else
            object_error(nullptr, "jmenu: %s: reference to undefined command or submenu", s->s_name);
    }
}

// A null result is not always a failure: a command with an enummsg has jmenu_enumerate fill the
// menu with its entries instead, and there is no single entry to return.
t_jmenuitem* jmenu_add(t_jmenu* m, t_jcommand* c)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m || !c)
        return nullptr;
    addMenuToCommand(c, m);
    if (c->enummsg != syms().empty) {
        jmenu_enumerate(m, c);
        return nullptr;
    }
    auto* e = reinterpret_cast<t_jmenuitem*>(sysmem_newptrclear(sizeof(t_jmenuitem)));
    e->kind = JMENUITEM_COMMAND;
    e->command = c;
    e->enabled = 1;
    e->itemid = jmenu_id_new(c);
    e->shortcut = c->shortcut;
    if (!m->defaultcommand)
        m->defaultcommand = c->message;
    return jmenu_appenditem(m, e, c->label->s_name);
}

// The optional command is tied to the submenu, not to the menu that holds the entry. Submenu
// entries keep item id 0 and enter neither id table.
t_jmenuitem* jmenu_addsubmenu(t_jmenu* m, t_jmenu* sub, t_jcommand* c)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m || !sub)
        return nullptr;
    auto* e = reinterpret_cast<t_jmenuitem*>(sysmem_newptrclear(sizeof(t_jmenuitem)));
    e->kind = JMENUITEM_SUBMENU;
    e->submenu = sub;
    e->command = c;
    e->enabled = 1;
    if (c)
        addMenuToCommand(c, sub);
    return jmenu_appenditem(m, e, sub->label->s_name);
}

void jmenu_addseparator(t_jmenu* m)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m)
        jmenu_appenditem(m, &s_separator, nullptr);
}

// Adds one entry of an enumerated command under its own text, without a shortcut. It does not add
// the menu to the command's list; on the usual path jmenu_add did that before enumerating. Answers
// the entry's id, or 0 without a menu or command.
t_atom_long jmenu_addenum3(t_jmenu* m, t_jcommand* c, const char* text, t_jmenuitem** entry, long enabled)
{
    QOR_ASSERT_MAIN_THREAD();
    if (entry)
        *entry = nullptr;
    if (!m || !c)
        return 0;
    auto* e = reinterpret_cast<t_jmenuitem*>(sysmem_newptrclear(sizeof(t_jmenuitem)));
    e->kind = JMENUITEM_COMMAND;
    e->command = c;
    e->itemid = jmenu_id_new(c);
    e->enabled = enabled ? 1 : 0;
    jmenu_appenditem(m, e, text ? text : "");
    if (entry)
        *entry = e;
    return e->itemid;
}

t_atom_long jmenu_addenum2(t_jmenu* m, t_jcommand* c, const char* text, t_jmenuitem** entry)
{
    QOR_ASSERT_MAIN_THREAD();
    return jmenu_addenum3(m, c, text, entry, 1);
}

t_atom_long jmenu_addenum(t_jmenu* m, t_jcommand* c, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    return jmenu_addenum3(m, c, text, nullptr, 1);
}

t_jmenuitem* jmenu_appenditem(t_jmenu* m, t_jmenuitem* e, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m || !e)
        return nullptr;
    // From here both lists must grow by exactly one, or the index taken from the platform count
    // would no longer match the entry's place.
    m->entries->push_back(e);
    e->menu = m;
    if (e->kind == JMENUITEM_SEPARATOR) {
        jm_appendseparator(m->platform);
        e->index = static_cast<t_int16>(jm_itemcount(m->platform));
        return e;
    }
    char buf[k_textmax];
    copyText(buf, text);
    // A text of "-" shows as a separator, but the record keeps its kind, so a command entry still
    // gets its id and table rows.
    if (std::strcmp(buf, "-") == 0)
        jm_appendseparator(m->platform);
    else
        jm_appenditem(m->platform, buf);
    const long index = jm_itemcount(m->platform);
    e->index = static_cast<t_int16>(index);
    if (e->kind == JMENUITEM_SUBMENU && e->submenu) {
        jm_assignsubmenu(m->platform, index, e->submenu->platform);
    } else if (e->kind == JMENUITEM_COMMAND && e->command) {
        t_jcommand* c = e->command;
        jm_setcmdid(m->platform, index, e->itemid);
        if (e->shortcut.kind != 0)
            jm_setshortcut(nullptr, e->itemid, e->shortcut.kind, e->shortcut.key, e->shortcut.modifiers,
                           e->shortcut.fkey);
        // New entries take on the command's present state, so one added after
        // jmenu_command_setstate still shows the right mark.
        if (c->state != 0)
            jm_checkitem(m->platform, index, 1);
        if (c->flags & JCOMMAND_HEADER)
            jm_setheader(m->platform, index, 1);
        // For a shared edit id this overwrites the earlier rows, so the lookups answer the newest
        // entry. The command's itemid likewise becomes that of its latest entry.
        s_id2cmd[e->itemid] = c;
        s_id2item[e->itemid] = e;
        c->itemid = e->itemid;
    }
    if (!e->enabled)
        jm_setitem(m->platform, index, 0);
    return e;
}

// Gives a command an id without an entry. Nothing happens when the name is unknown or the id
// already belongs to a command, so an existing mapping is never taken over.
void jmenu_command_setid(t_symbol* name, t_atom_long id)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcommand* c = jcommand_lookup(name);
    if (!c || jcommand_fromid(id))
        return;
    c->itemid = id;
    s_id2cmd[id] = c;
}

// --- state of entries ------------------------------------------------------------------

long jcommand_enable(t_jcommand* c, long enabled)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!c)
        return -1;
    for (t_jmenu* m : *c->menus)
        for (t_jmenuitem* e : *m->entries)
            if (e->command == c && e->kind != JMENUITEM_SEPARATOR)
                jmenuitem_enable(e, enabled);
    return 0;
}

long jmenu_command_enable(t_symbol* name, long enabled)
{
    QOR_ASSERT_MAIN_THREAD();
    return jcommand_enable(jcommand_lookup(name), enabled);
}

// Walks the id table, so it reaches entries of commands for the target, but not submenu entries,
// which have no id.
long jmenu_command_enableall_fortarget(t_symbol* target, long enabled)
{
    QOR_ASSERT_MAIN_THREAD();
    for (auto& [id, e] : s_id2item) {
        (void)id;
        if (e->command && e->command->target == target)
            jmenuitem_enable(e, enabled);
    }
    return 0;
}

void jmenuitem_enable(t_jmenuitem* e, long enabled)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!e || e->kind == JMENUITEM_SEPARATOR)
        return;
    // The flag is kept in the record as well, so an entry not yet in a menu can be disabled and
    // jmenu_appenditem applies it later.
    e->enabled = enabled ? 1 : 0;
    if (e->menu)
        jm_setitem(e->menu->platform, e->index, e->enabled);
}

void jmenuitem_getcheck(t_jmenuitem* e, long* checked)
{
    QOR_ASSERT_MAIN_THREAD();
    *checked = 0;
    if (e && e->menu)
        jm_getcheck(e->menu->platform, e->index, checked);
}

// Changes only what the menu shows; the command's label stays, which lets jmenu_command_invert go
// back to it. Null text gives an empty entry.
void jmenuitem_settext(t_jmenuitem* e, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!e || !e->menu || e->kind == JMENUITEM_SEPARATOR)
        return;
    char buf[k_textmax];
    copyText(buf, text);
    jm_settext(e->menu->platform, e->index, buf);
    e->textchanged = 1;
}

void jmenuitem_gettext(t_jmenuitem* e, char* out, size_t size)
{
    QOR_ASSERT_MAIN_THREAD();
    out[0] = 0;
    if (!e || !e->menu || size == 0)
        return;
    t_jm* p = jm_entry(e->menu->platform, e->index);
    if (p && p->text)
        std::snprintf(out, size, "%s", p->text->s_name);
}

// Index is 1-based and out-of-range values are ignored. Separators count as positions, but
// jmenuitem_enable leaves them as they are.
void jmenu_enableitem(t_jmenu* m, long index, long enabled)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m && index >= 1 && index <= long(m->entries->size()))
        jmenuitem_enable((*m->entries)[index - 1], enabled);
}

void jmenu_checkitem(t_jmenu* m, long index, long checked)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m && index >= 1 && index <= long(m->entries->size()))
        jm_checkitem(m->platform, index, checked);
}

long jmenu_command_setstate(t_symbol* name, t_atom_long state)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcommand* c = jcommand_lookup(name);
    if (!c)
        return -1;
    // Stored as given, while the marks only show zero or non-zero: a state of 3 is read back as 3
    // and shows as checked.
    c->state = state;
    for (t_jmenu* m : *c->menus)
        for (t_jmenuitem* e : *m->entries)
            if (e->command == c && e->kind == JMENUITEM_COMMAND && s_id2item.count(e->itemid))
                jm_checkitem(m->platform, e->index, state != 0);
    return 0;
}

long jmenu_command_getstate(t_symbol* name, t_atom_long* state)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcommand* c = jcommand_lookup(name);
    if (!c)
        return -1;
    if (state)
        *state = c->state;
    return 0;
}

long jmenu_command_settext(t_symbol* name, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcommand* c = jcommand_lookup(name);
    if (!c)
        return -1;
    for (t_jmenu* m : *c->menus)
        for (t_jmenuitem* e : *m->entries)
            if (e->command == c && e->kind == JMENUITEM_COMMAND)
                jmenuitem_settext(e, text);
    return 0;
}

long jmenu_command_invert(t_symbol* name, long inverted)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcommand* c = jcommand_lookup(name);
    if (!c)
        return -1;
    // Both labels went through orEmpty when the command was made, so s_name can be read directly.
    // The choice itself is not remembered.
    return jmenu_command_settext(name, (inverted ? c->invlabel : c->label)->s_name);
}

// --- removing entries ------------------------------------------------------------------

void jmenu_reindexitems(t_jmenu* m)
{
    QOR_ASSERT_MAIN_THREAD();
    for (size_t i = 0; i < m->entries->size(); ++i)
        if ((*m->entries)[i] != &s_separator)
            (*m->entries)[i]->index = static_cast<t_int16>(i + 1);
}

void jmenuitem_remove(t_jmenu* m, t_jmenuitem* e)
{
    QOR_ASSERT_MAIN_THREAD();
    // Without a given menu the entry's own is used, which is not dependable for the shared
    // separator; callers removing one must pass the menu.
    if (!m)
        m = e->menu;
    if (m) {
        auto& v = *m->entries;
        // The shared separator has no index of its own: the last one goes.
        for (size_t i = v.size(); i-- > 0;)
            if (v[i] == e) {
                v.erase(v.begin() + long(i));
                jm_deleteitem(m->platform, long(i) + 1);
                break;
            }
        // Entries behind the removed one move up by one, and their stored indexes must follow
        // before anything addresses the platform menu by them.
        jmenu_reindexitems(m);
    }
    if (e == &s_separator)
        return;
    // Must come before the free, as it compares the entry with the table and reads its command.
    if (e->kind == JMENUITEM_COMMAND)
        forgetId(e->itemid, e, e->command);
    sysmem_freeptr(e);
}

void jmenu_clearcommands(t_jmenu* m, t_jcommand* c)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!m || !c)
        return;
    // Entries are collected first because jmenuitem_remove erases from m->entries, which would
    // break a loop running over it.
    std::vector<t_jmenuitem*> gone;
    for (t_jmenuitem* e : *m->entries)
        if (e->command == c && e->kind == JMENUITEM_COMMAND)
            gone.push_back(e);
    for (t_jmenuitem* e : gone)
        jmenuitem_remove(m, e);
    if (c->menus) {
        auto& v = *c->menus;
        v.erase(std::remove(v.begin(), v.end(), m), v.end());
    }
}

t_jmenubar* jmenubar_new(t_symbol* id)
{
    QOR_ASSERT_MAIN_THREAD();
    jmenu_init();
    auto* b = static_cast<t_jmenubar*>(object_alloc(s_menubar_class));
    b->id = orEmpty(id);
    qor::members_new(b->menus);
    return b;
}

// Hides the menu from lookup by id while it stays alive. The comparison leaves another menu under
// the same id in place, and jmenu_restore undoes the step.
void jmenu_forgetid(t_jmenu* m)
{
    QOR_ASSERT_MAIN_THREAD();
    auto s = s_sym2menu.find(m->id);
    if (s != s_sym2menu.end() && s->second == m)
        s_sym2menu.erase(s);
}

void jmenu_freefoldermenu(t_jmenu* m, t_jcommand* c)
{
    QOR_ASSERT_MAIN_THREAD();
    // Order matters here: the live-object test comes before the flags are read.
    if (!m || !qor::is_object(m) || !(m->flags & JMENU_FOLDER))
        return;
    if (c && c->menus) {
        auto& v = *c->menus;
        // The sweep in jmenu_free covers commands in the name table; the entry's command may be
        // out of it, so its list is cleaned here.
        v.erase(std::remove(v.begin(), v.end(), m), v.end());
    }
    object_free(m);
}

void jmenu_restore(t_jmenu* m)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m && qor::is_object(m))
        s_sym2menu[m->id] = m;
}

// Overwrites whatever holds the name now. A replaced command can be restored before or after the
// temporary one is freed, since jcommand_free drops the name only if it still leads to the command
// being freed.
void jcommand_restore(t_jcommand* c)
{
    QOR_ASSERT_MAIN_THREAD();
    if (c && qor::is_object(c))
        s_sym2cmd[c->message] = c;
}

t_jcommand* jcommand_new_quiet(t_symbol* message, t_symbol* label, t_symbol* target, t_symbol* enumtarget,
                               t_symbol* enummsg)
{
    // Clearing the name first avoids the duplicate report. The earlier command is not freed, so a
    // caller that wants it back must look it up beforehand and pass it to jcommand_restore.
    s_sym2cmd.erase(message);
    return jcommand_new(message, label, target, enumtarget, enummsg, nullptr, nullptr, "", 0, 0, nullptr, nullptr,
                        nullptr, nullptr, nullptr, 0, nullptr);
}

void jmenubar_addmenu(t_jmenubar* b, t_jmenu* m, long position)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!b || !m)
        return;
    // The bar's list keeps the order of adding; the position applies only to the platform menu
    // bar.
    b->menus->push_back(m);
    jm_insertmenu(m->platform, position);
}

QOR_END_C
