// The "menubar" box: a patch lists menus and items in a small script of
// messages ("about", "file", "edit", "menutitle", "item", "end"); sending 1
// puts a bar of those menus in place of the application's bar, 0 brings the
// earlier bar back. Choosing one of the patch's items sends the item's value
// out of the outlet of its menu.
//
// Menu commands address one process-wide receiver bound to "menubar"; it
// hands each choice to the installed box. One box is installed at a time:
// installing another first takes the earlier one down, so the bar from
// before any installation is the one that always comes back.
// Main thread only.
#include "jpatcherlib/commands/menubar.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/commands/commands_hooks.h"
#include "jpatcherlib/commands/jmenu.h"
#include "qor/qor.h"

namespace {

using qor::as_method;

// The lower bound guarantees that records 0 to 3 exist, so menubar_chosen and writeScript index
// them without a size check. menubar_new clamps the requested count into this range.
constexpr long kMinMenus = 4;
constexpr long kMaxMenus = 64;

struct Item {
    long menu = 0;              // record index, from 0
    t_atom_long value = 0;      // what its outlet sends
    std::string text;
    char shortcut = 0;          // 0: none
    bool enabled = true;
    bool appended = false;      // added by "append"
};

// A record's index is one less than the menu number that "menutitle", "item" and "append" take:
// menu 5 is record 4. The items outlive an installation; the built menu and its commands are made
// by install and released by freeBuilt.
struct MenuRecord {
    std::vector<Item> items;
    t_symbol* title = nullptr;
    bool defined = false;
    void* outlet = nullptr;
    t_jmenu* built = nullptr;                  // while installed
    std::vector<t_jcommand*> commands;         // while installed
};

// The containers are held by pointer because object_alloc hands out raw memory and runs no C++
// constructor; menubar_new creates them and menubar_free releases them.
struct t_menubar {
    t_object header;
    t_symbol* about;
    t_atom_long openvalue, newvalue, saveasvalue;
    long closeflag;
    long count;
    long flags;
    long installed;
    // Raised by "about" and lowered by "end". Between the two, "file", "edit", "menutitle" and
    // "item" are accepted; outside they are refused with an error. "append" works at any time.
    long reading;
    std::vector<MenuRecord>* menus;                        // count records
    // The value is a pair of positions, not a pointer to the Item, because a push_back during
    // "append" may move the items in memory while the positions stay right.
    std::unordered_map<t_atom_long, std::pair<long, size_t>>* table;   // entry id -> record, item; while installed
    std::vector<t_jcommand*>* owncommands;                 // the bar's own items, while installed
    t_jmenu* appmenu;                                      // while installed
    void* bar;                                             // the bar built at installation
};

struct t_mbreceiver {
    t_object header;
};

t_class* s_menubar_class = nullptr;
t_class* s_receiver_class = nullptr;
t_mbreceiver* s_receiver = nullptr;
// Set at the end of install and cleared in uninstall. The receiver drops every message while it is
// null.
t_menubar* s_active = nullptr;   // the installed box
void* s_savedbar = nullptr;      // the bar from before the installation

// Atoms as one text, separated by spaces.
std::string atomsText(long ac, t_atom* av)
{
    std::string out;
    for (long i = 0; i < ac; ++i) {
        // The space is written before the atom is looked at, so an atom of another type still
        // leaves its separator behind.
        if (i)
            out += ' ';
        char buf[64];
        switch (atom_gettype(av + i)) {
        case A_LONG:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(atom_getlong(av + i)));
            out += buf;
            break;
        case A_FLOAT:
            // This format keeps six significant digits and drops trailing zeros: 2.50 becomes
            // "2.5" and a float 3.0 becomes "3".
            std::snprintf(buf, sizeof buf, "%g", atom_getfloat(av + i));
            out += buf;
            break;
        case A_SYM:
            out += atom_getsym(av + i)->s_name;
            break;
        default:
            break;
        }
    }
    return out;
}

// The test is on the atom's type, not its value, so a float 5.0 is refused where a menu number or
// item value is expected.
bool isInt(const t_atom* a)
{
    return atom_gettype(a) == A_LONG;
}

// The item text notation: a leading "(" disables the item; a trailing "/"
// and one printable character (in a text of more than 2 characters) is its
// shortcut. Both marks leave the stored text.
Item parseItem(long menu, t_atom_long value, std::string text)
{
    Item it;
    it.menu = menu;
    it.value = value;
    // Taken off before the shortcut test, which then sees the shorter text. "(Save/S" becomes
    // "Save/S" and disabled, then text "Save" with shortcut 'S'. One parenthesis goes: "((A" is
    // stored as "(A".
    if (!text.empty() && text[0] == '(') {
        it.enabled = false;
        text.erase(0, 1);
    }
    const size_t n = text.size();
    // With more than two characters required, at least one is left as the item's text: "/S" stays
    // whole as text, "A/S" gives "A" with shortcut 'S'. The cast matters because isprint is
    // undefined for negative char values.
    if (n > 2 && text[n - 2] == '/' && std::isprint(static_cast<unsigned char>(text[n - 1]))) {
        it.shortcut = text[n - 1];
        text.resize(n - 2);
    }
    it.text = text;
    return it;
}

// Puts the records and file values back to their starting state but leaves outlets and built menus
// alone. A caller with an installed bar must uninstall first, since the table's positions point
// into the items cleared here. Records from 4 on stay undefined until a "menutitle" names them.
void setupRecords(t_menubar* x)
{
    static const char* titles[] = {"Application", "File", "Edit", "Window"};
    auto& menus = *x->menus;
    for (long k = 0; k < x->count; ++k) {
        MenuRecord& r = menus[size_t(k)];
        r.items.clear();
        r.defined = k < 4;
        r.title = k < 4 ? gensym(titles[k]) : nullptr;
    }
    x->about = gensym("About Qor");
    x->openvalue = x->newvalue = x->saveasvalue = 0;
    x->closeflag = 1;
}

// A command and an entry for one item in a built menu; the entry's id leads
// back to the item.
void addEntry(t_menubar* x, long record, size_t index)
{
    // The record's menu must already be built. The index is the item's place in the record, which
    // can differ from its place in the menu, as File and Edit begin with other entries.
    MenuRecord& r = (*x->menus)[size_t(record)];
    const Item& item = r.items[index];
    char shortcut[8] = "";
    // The command gets the lower-case letter, while the item keeps the letter as typed so that
    // itemText writes the script back unchanged: 'S' is given here as "s".
    if (item.shortcut)
        std::snprintf(shortcut, sizeof shortcut, "%c",
                      static_cast<char>(std::tolower(static_cast<unsigned char>(item.shortcut))));
    // Each item gets a fresh symbol, so two items with the same text stay separate commands. Such
    // a symbol is not among the names mbreceiver_anything lists, which is how a choice ends up as
    // "itemchosen" with the entry's id.
    t_jcommand* c = jcommand_new(symbol_unique(), gensym(item.text.c_str()), gensym("menubar"), nullptr, nullptr,
                                 nullptr, nullptr, shortcut, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                 nullptr);
    if (!c)
        return;
    t_jmenuitem* e = jmenu_add(r.built, c);
    // Stored before the entry is checked, so freeBuilt releases the command even when the menu
    // gave no entry for it.
    r.commands.push_back(c);
    if (!e)
        return;
    if (!item.enabled)
        jmenuitem_enable(e, 0);
    (*x->table)[e->itemid] = {record, index};
}

// Releases what install and addEntry made and leaves the items, so the same menus can be built
// again. Commands that install found with jcommand_lookup are in neither list and must stay out of
// them: they belong to the application.
void freeBuilt(t_menubar* x)
{
    for (MenuRecord& r : *x->menus) {
        for (t_jcommand* c : r.commands)
            object_free(c);
        r.commands.clear();
        if (r.built)
            object_free(r.built);
        r.built = nullptr;
    }
    for (t_jcommand* c : *x->owncommands)
        object_free(c);
    x->owncommands->clear();
    if (x->appmenu)
        object_free(x->appmenu);
    x->appmenu = nullptr;
    x->table->clear();
}

// Does nothing for a box that is not installed, so menubar_free and applyScript call it without
// asking first.
void uninstall(t_menubar* x)
{
    if (!x->installed)
        return;
    // From here on menubar_chosen ignores choices, before the table and menus they would need are
    // gone.
    x->installed = 0;
    if (s_active == x)
        s_active = nullptr;
    void* own = x->bar;
    x->bar = nullptr;
    // The earlier bar goes back before the box's own bar is destroyed, so the bar being destroyed
    // is no longer the one set. The menus that bar was made from are freed last.
    if (s_savedbar) {
        sysmenu_setbar(s_savedbar);
        s_savedbar = nullptr;
    }
    if (own)
        sysmenu_destroybar(own);
    freeBuilt(x);
}

void install(t_menubar* x)
{
    // This must come before sysmenu_getbar below. Otherwise the bar saved would be the other
    // box's, and the application's bar would be lost when this box is taken down.
    if (s_active && s_active != x)
        uninstall(s_active);
    if (x->installed)
        uninstall(x);
    s_savedbar = sysmenu_getbar();
    sysmenu_clearbar();

    // the bar's own items: their messages reach the receiver by name
    auto own = [x](t_jmenu* m, const char* message, t_symbol* label) {
        // The first argument must be one of the names listed in mbreceiver_anything; a name
        // missing there would be taken for a patch item and looked up in the table.
        t_jcommand* c = jcommand_new(gensym(message), label, gensym("menubar"), nullptr, nullptr, nullptr, nullptr, "", 0,
                                     0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        if (!c)
            return;
        x->owncommands->push_back(c);
        jmenu_add(m, c);
    };
    // the application's commands of a menu, where its definition has them
    auto app = [](t_jmenu* m, const char* message) {
        // The command is looked up, not made, so it is not added to owncommands, which freeBuilt
        // empties by freeing. A name without a command adds no entry.
        if (t_jcommand* c = jcommand_lookup(gensym(message)))
            jmenu_add(m, c);
    };
    auto newMenu = [](t_symbol* title) {
        return jmenu_new(symbol_unique(), title, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                         nullptr);
    };

    // the application menu: the about item sends 1 from the first outlet
    x->appmenu = newMenu(gensym("Qor"));
    if (x->appmenu) {
        own(x->appmenu, "customabout", x->about);
        jm_insertmenu(x->appmenu->platform, 0);
    }
    auto& menus = *x->menus;
    // Record 0 is skipped because the application menu was built above.
    for (long k = 1; k < x->count; ++k) {
        MenuRecord& r = menus[size_t(k)];
        // Record 3 is the Window menu, which comes from the application below. An untitled menu
        // leaves no gap: with a count of 6 and a title for menu 6 alone, that menu comes directly
        // after Edit.
        if (k == 3 || !r.defined || !r.title)
            continue;
        r.built = newMenu(r.title);
        if (!r.built)
            continue;
        if (k == 1) {   // File: new, open, close, save, save as, then the patch's items
            own(r.built, "customnew", gensym("New"));
            own(r.built, "customopen", gensym("Open..."));
            if (x->closeflag)
                app(r.built, "close");
            own(r.built, "customsave", gensym("Save"));
            own(r.built, "customsaveas", gensym("Save As..."));
            if (!r.items.empty())
                jmenu_addseparator(r.built);
        } else if (k == 2) {   // Edit: the application's editing commands, then the patch's items
            // The size is kept to learn whether any editing command was found. The separator goes
            // in when there are entries on both sides of it, so a menu with patch items alone does
            // not begin with a line.
            const size_t before = r.built->entries->size();
            for (const char* m : {"undo", "redo", "cut", "copy", "paste", "clr", "selectall"})
                app(r.built, m);
            if (r.built->entries->size() != before && !r.items.empty())
                jmenu_addseparator(r.built);
        }
        for (size_t i = 0; i < r.items.size(); ++i)
            addEntry(x, k, i);
        jm_insertmenu(r.built->platform, 0);
    }
    // the application's Window and Help menus follow
    for (const char* id : {"windowmenu", "helpmenu"})
        if (t_jmenu* m = jmenu_lookup(gensym(id)))
            jm_insertmenu(m->platform, 0);
    // Read again after the inserts, this is the bar that uninstall later destroys; the one in
    // s_savedbar is set back instead.
    x->bar = sysmenu_getbar();
    sysmenu_setbar(x->bar);   // the windows show it
    x->installed = 1;
    s_active = x;
}

// Has the argument list that defer calls with, so both paths in menubar_int end here. A repeated 1
// does not rebuild the bar: a menu titled while the bar is up appears after a 0 and another 1.
void menubar_int_now(t_menubar* x, t_symbol*, long ac, t_atom* av)
{
    const t_atom_long n = ac ? atom_getlong(av) : 0;
    if (n && !x->installed)
        install(x);
    else if (!n && x->installed)
        uninstall(x);
}

void menubar_int(t_menubar* x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    // On the main thread the change is complete when the message returns. From another thread it
    // is put off, as installation works on state shared by the whole process.
    if (systhread_ismainthread())
        menubar_int_now(x, nullptr, 1, &a);
    else
        defer(x, as_method(menubar_int_now), nullptr, 1, &a);
}

void menubar_about(t_menubar* x, t_symbol* s, long ac, t_atom* av)
{
    // Set before the arguments are checked, so a script with an empty "about" still gets its
    // remaining messages accepted and keeps the default text.
    x->reading = 1;
    if (ac < 1) {
        object_error(&x->header, "%s: bad or missing arguments", s->s_name);
        return;
    }
    x->about = gensym(atomsText(ac, av).c_str());
}

bool needReading(t_menubar* x, t_symbol* s)
{
    if (!x->reading)
        object_error(&x->header, "%s: not reading a script", s->s_name);
    return x->reading != 0;
}

void addToRecord(t_menubar* x, long record, t_symbol* s, long ac, t_atom* av)
{
    if (!needReading(x, s))
        return;
    // The least that will do is an integer value and one atom of text. "file 7 Save Copy/K" stores
    // value 7, text "Save Copy" and shortcut 'K' in record 1. A bar already up does not show the
    // item until it is installed again.
    if (ac < 2 || !isInt(av)) {
        object_error(&x->header, "%s: bad or missing arguments", s->s_name);
        return;
    }
    (*x->menus)[size_t(record)].items.push_back(parseItem(record, atom_getlong(av), atomsText(ac - 1, av + 1)));
}

void menubar_file(t_menubar* x, t_symbol* s, long ac, t_atom* av)
{
    addToRecord(x, 1, s, ac, av);
}

void menubar_edit(t_menubar* x, t_symbol* s, long ac, t_atom* av)
{
    addToRecord(x, 2, s, ac, av);
}

void menubar_menutitle(t_menubar* x, t_symbol* s, long ac, t_atom* av)
{
    if (!needReading(x, s))
        return;
    if (ac < 2 || !isInt(av)) {
        object_error(&x->header, "%s: bad or missing arguments", s->s_name);
        return;
    }
    const t_atom_long n = atom_getlong(av);
    // Menus 1 to 4 have fixed titles. With a count of 6 the numbers 5 and 6 pass, reaching records
    // 4 and 5.
    if (n < 5) {
        object_error(&x->header, "menutitle: index must be >= 5 (was %lld)", static_cast<long long>(n));
        return;
    }
    if (n > x->count) {
        object_error(&x->header, "menutitle: index must be <= %ld (was %lld)", x->count, static_cast<long long>(n));
        return;
    }
    // A second title for the same menu replaces the first and keeps the items already added.
    MenuRecord& r = (*x->menus)[size_t(n - 1)];
    r.title = gensym(atomsText(ac - 1, av + 1).c_str());
    r.defined = true;
}

// Menu N of an "item" or "append" message: the record, or null after an error.
MenuRecord* patchMenu(t_menubar* x, const char* what, t_atom_long n, const char* undefined)
{
    if (n < 5 || n > x->count) {
        object_error(&x->header, "%s: %lld illegal as item number", what, static_cast<long long>(n));
        return nullptr;
    }
    MenuRecord& r = (*x->menus)[size_t(n - 1)];
    if (!r.defined) {
        // The caller's text is used as the format and must hold exactly one %lld for the menu
        // number.
        object_error(&x->header, undefined, static_cast<long long>(n));
        return nullptr;
    }
    // The pointer stays good after later messages because the vector of records is sized once, in
    // menubar_new.
    return &r;
}

void menubar_item(t_menubar* x, t_symbol* s, long ac, t_atom* av)
{
    if (!needReading(x, s))
        return;
    if (ac < 3 || !isInt(av) || !isInt(av + 1)) {
        object_error(&x->header, "%s: bad or missing arguments", s->s_name);
        return;
    }
    const t_atom_long n = atom_getlong(av);
    MenuRecord* r = patchMenu(x, "item", n, "item: menu %lld not initialized with menutitle message");
    if (r)
        r->items.push_back(parseItem(long(n - 1), atom_getlong(av + 1), atomsText(ac - 2, av + 2)));
}

void menubar_append(t_menubar* x, t_symbol* s, long ac, t_atom* av)
{
    if (ac < 3 || !isInt(av) || !isInt(av + 1)) {
        object_error(&x->header, "%s: bad or missing arguments", s->s_name);
        return;
    }
    const t_atom_long n = atom_getlong(av);
    MenuRecord* r = patchMenu(x, "append", n, "append: menu %lld not initialized");
    if (!r)
        return;
    Item item = parseItem(long(n - 1), atom_getlong(av + 1), atomsText(ac - 2, av + 2));
    item.appended = true;
    r->items.push_back(item);
    // A menu can be defined and yet not built, when its title came after the installation; its new
    // item then waits in the record for the next one.
    if (x->installed && r->built) {
        addEntry(x, long(n - 1), r->items.size() - 1);
        jm_insertmenu(r->built->platform, 0);   // the bar learns the new entry's id
    }
}

void menubar_end(t_menubar* x)
{
    // The binding is released if it is still this box's; another box made since may have taken it,
    // and its script must go on reaching it.
    if (gensym("#X")->s_thing == &x->header)
        gensym("#X")->s_thing = nullptr;
    x->reading = 0;
}

void menubar_open(t_menubar* x, t_atom_long n)
{
    x->openvalue = n;
}

void menubar_newitem(t_menubar* x, t_atom_long n)
{
    x->newvalue = n;
}

// One number serves two items: after "saveas 10", Save As sends 10 and Save sends 9. With 0, both
// act on the target window's patcher instead.
void menubar_saveas(t_menubar* x, t_atom_long n)
{
    x->saveasvalue = n;
}

void menubar_closeitem(t_menubar* x)
{
    x->closeflag = 1;
}

// "checkitem", "markitem" (a check mark), "enableitem": menu (1 File, 2 Edit, 5 to count), item index
// from 1, value. The record keeps the state so an installation shows it.
void menubar_itemstate(t_menubar* x, t_symbol* s, long ac, t_atom* av)
{
    if (ac < 3) {
        object_error(&x->header, "%s: bad or missing arguments", s->s_name);
        return;
    }
    const t_atom_long menu = atom_getlong(av), index = atom_getlong(av + 1), value = atom_getlong(av + 2);
    if (menu != 1 && menu != 2 && (menu < 5 || menu > x->count))
        return;
    MenuRecord& r = (*x->menus)[size_t(menu - 1)];
    if (index < 1 || index > t_atom_long(r.items.size())) {
        object_error(&x->header, "%s: menu %lld has no item %lld", s->s_name, static_cast<long long>(menu),
                     static_cast<long long>(index));
        return;
    }
    if (s == gensym("enableitem"))
        r.items[size_t(index - 1)].enabled = value != 0;
    // Without a built menu there is no entry to change. An enabled state set above is applied by
    // addEntry at the next installation.
    if (!r.built)
        return;
    if (s == gensym("enableitem"))
        jmenu_enableitem(r.built, long(index - 1), long(value != 0));
    else
        jmenu_checkitem(r.built, long(index - 1), long(value != 0));
}

// The patcher of the window the running menu command targets, or null.
t_object* targetPatcher()
{
    t_object* w = jmenu_gettargetwind();
    if (!w || !zgetfn(w, gensym("getassoc")))
        return nullptr;
    return static_cast<t_object*>(object_method(w, gensym("getassoc")));
}

// Sends the message if the object exists and has a method for it, so a Save with no target window
// simply does nothing.
void ask(t_object* o, const char* message)
{
    if (o && zgetfn(o, gensym(message)))
        object_method(o, gensym(message));
}

// A menu choice handed on by the receiver.
void menubar_chosen(t_menubar* x, t_symbol* s, t_atom_long id)
{
    if (!x->installed)
        return;
    auto& menus = *x->menus;
    if (s == gensym("itemchosen")) {
        // An id the table does not hold is ignored.
        auto it = x->table->find(id);
        if (it == x->table->end())
            return;
        const auto [record, index] = it->second;
        MenuRecord& r = menus[size_t(record)];
        // The value is read before the call and nothing of the box is used after it, since the
        // patch may answer the output by sending 0 here, which clears the table.
        if (r.defined && r.outlet && index < r.items.size())
            outlet_int(r.outlet, r.items[index].value);
    } else if (s == gensym("customabout")) {
        outlet_int(menus[0].outlet, 1);
    } else if (s == gensym("customnew")) {
        if (x->newvalue)
            outlet_int(menus[1].outlet, x->newvalue);
        else
            ask(qor::menus::boundObject(gensym("qor")), "newjpatcher");
    } else if (s == gensym("customopen")) {
        if (x->openvalue)
            outlet_int(menus[1].outlet, x->openvalue);
        else
            ask(qor::menus::boundObject(gensym("qor")), "jopen");
    } else if (s == gensym("customsaveas")) {
        if (x->saveasvalue)
            outlet_int(menus[1].outlet, x->saveasvalue);
        else
            ask(targetPatcher(), "windsaveas");
    } else if (s == gensym("customsave")) {
        if (x->saveasvalue)
            outlet_int(menus[1].outlet, x->saveasvalue - 1);
        else
            ask(targetPatcher(), "windsave");
    } else if (s == gensym("windowmenuindex")) {
        outlet_int(menus[3].outlet, id);
    } else if (s == gensym("backtoqor")) {
        // Has the effect of sending 0 to the box.
        uninstall(x);
    }
}

void menubar_assist(t_menubar* x, void*, long m, long a, char* s)
{
    if (m == 1) {   // inlet
        std::snprintf(s, 512, "1 Enables Menus, 0 Disables Menus");
        return;
    }
    // An outlet number out of range leaves the caller's buffer as it was.
    if (a < 0 || a >= x->count)
        return;
    t_symbol* title = (*x->menus)[size_t(a)].title;
    if (title && *title->s_name)
        std::snprintf(s, 512, "%s Menu Item Index Chosen", title->s_name);
    else
        std::snprintf(s, 512, "Menu %ld Item Index Chosen", a + 1);
}

// The script of the box's menus, one message each, appended to a message
// buffer: the box keeps it as its saved messages and runs it when made again.
void writeMessage(void* b, std::vector<t_atom> av)
{
    // The semicolon atom ends the message; without it the next one would run on as further
    // arguments.
    t_atom semi;
    semi.a_type = A_SEMI;
    semi.a_w.w_long = 0;
    av.push_back(semi);
    binbuf_insq(b, long(av.size()), av.data(), 1, 0);
}

t_atom symAtom(t_symbol* s)
{
    t_atom a;
    atom_setsym(&a, s);
    return a;
}

t_atom longAtom(t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    return a;
}

// The reverse of parseItem: a disabled "Save" with shortcut 'S' becomes "(Save/S". The text is one
// symbol even when it contains spaces, so its spacing survives the round trip.
t_atom itemText(const Item& item)
{
    std::string t = item.enabled ? item.text : "(" + item.text;
    if (item.shortcut) {
        t += '/';
        t += item.shortcut;
    }
    return symAtom(gensym(t.c_str()));
}

// The order follows what the handlers demand: "about" first because it opens the reading, each
// "menutitle" before its items because "item" refuses an undefined menu, "end" last. A fifth menu
// "Tools" with item "Run" of value 3 gives "menutitle 5 Tools" and "item 5 3 Run".
void writeScript(t_menubar* x, void* b, bool header)
{
    t_atom X = symAtom(gensym("#X"));
    if (header)
        writeMessage(b, {symAtom(gensym("#N")), symAtom(gensym("menubar")), longAtom(x->count), longAtom(x->flags)});
    writeMessage(b, {X, symAtom(gensym("about")), symAtom(x->about)});
    // Zero is the starting value from setupRecords, so leaving it out loses nothing.
    if (x->openvalue)
        writeMessage(b, {X, symAtom(gensym("open")), longAtom(x->openvalue)});
    if (x->newvalue)
        writeMessage(b, {X, symAtom(gensym("newitem")), longAtom(x->newvalue)});
    if (x->saveasvalue)
        writeMessage(b, {X, symAtom(gensym("saveas")), longAtom(x->saveasvalue)});
    if (x->closeflag)
        writeMessage(b, {X, symAtom(gensym("closeitem"))});
    auto& menus = *x->menus;
    for (const Item& item : menus[1].items)
        writeMessage(b, {X, symAtom(gensym("file")), longAtom(item.value), itemText(item)});
    for (const Item& item : menus[2].items)
        writeMessage(b, {X, symAtom(gensym("edit")), longAtom(item.value), itemText(item)});
    for (long k = 4; k < x->count; ++k) {
        const MenuRecord& r = menus[size_t(k)];
        if (!r.defined)
            continue;
        writeMessage(b, {X, symAtom(gensym("menutitle")), longAtom(k + 1), symAtom(r.title ? r.title : gensym(""))});
        for (const Item& item : r.items)
            writeMessage(b, {X, symAtom(gensym("item")), longAtom(k + 1), longAtom(item.value), itemText(item)});
    }
    writeMessage(b, {X, symAtom(gensym("end"))});
}

void menubar_save(t_menubar* x, void* b)
{
    if (b)
        writeScript(x, b, true);
}

// The script as text, without its first line: what the editor shows.
std::string scriptText(t_menubar* x)
{
    void* b = binbuf_new();
    writeScript(x, b, false);
    t_handle h = sysmem_newhandle(0);
    t_ptr_int size = 0;
    std::string out;
    // If the conversion fails the result is an empty string.
    if (h && binbuf_totext(b, h, &size) == 0 && size > 0)
        out.assign(*h, size_t(size));
    if (h)
        sysmem_freehandle(h);
    freeobject(static_cast<t_object*>(b));
    // The reported size may count closing zero bytes, which are not part of the text.
    while (!out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

// Replaces the box's menus by those of a script text: the old menus go, the
// box starts again as made (its count and flags stay) and the script's
// messages reach it; an installed bar is put up again with the new menus.
long applyScript(t_menubar* x, const char* text)
{
    // A null text counts as an empty one.
    const size_t n = text ? std::strlen(text) : 0;
    void* b = binbuf_new();
    t_handle h = sysmem_newhandle(t_ptr_int(n));
    if (!b || !h) {
        if (h)
            sysmem_freehandle(h);
        if (b)
            freeobject(static_cast<t_object*>(b));
        return -1;
    }
    if (n)
        std::memcpy(*h, text, n);
    // Parsing comes before the old menus are touched, so a text that cannot be read leaves the box
    // and an installed bar as they were.
    if (binbuf_text(b, h, t_ptr_int(n)) != 0) {
        object_error(&x->header, "menubar script: the text cannot be read");
        sysmem_freehandle(h);
        freeobject(static_cast<t_object*>(b));
        return -1;
    }
    // Remembered now because uninstall clears the flag.
    const bool was = x->installed != 0;
    uninstall(x);
    setupRecords(x);
    x->reading = 0;
    t_symbol* X = gensym("#X");
    t_object* before = static_cast<t_object*>(X->s_thing);
    // The script's messages are addressed to "#X", so the box takes the name for the evaluation
    // and gives it back afterwards. If the box itself held it before, the name is left empty, as
    // "end" would leave it.
    X->s_thing = &x->header;
    binbuf_eval(b, 0, nullptr, nullptr);
    X->s_thing = before == &x->header ? nullptr : before;
    // Closes the reading even when the script has no "end".
    x->reading = 0;
    sysmem_freehandle(h);
    freeobject(static_cast<t_object*>(b));
    if (was)
        install(x);
    return 0;
}

void menubar_dblclick(t_menubar* x)
{
    t_object* box = nullptr;
    object_obex_lookup(x, gensym("#B"), &box);
    const std::string text = scriptText(x);
    char* edited = nullptr;
    // The text is applied when the window answers 0 and hands one back. The buffer is freed below
    // in either case.
    if (commandshook_boxeditorwindow(box, nullptr, "menubar script", text.c_str(), 0, &edited) == 0 && edited)
        applyScript(x, edited);
    if (edited)
        sysmem_freeptr(edited);
}

void* menubar_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_menubar*>(object_alloc(s_menubar_class));
    if (!x)
        return nullptr;
    long count = ac > 0 ? long(atom_getlong(av)) : kMinMenus;
    // No argument gives 4 menus, 2 is raised to 4 and 100 is lowered to 64.
    count = count < kMinMenus ? kMinMenus : count > kMaxMenus ? kMaxMenus : count;
    x->count = count;
    x->flags = ac > 1 ? long(atom_getlong(av + 1)) : 0;
    qor::members_new(x->menus, x->owncommands, x->table);
    x->menus->resize(size_t(count));
    setupRecords(x);
    // outlets from the last menu to the first, so menu 1's is leftmost
    for (long k = count - 1; k >= 0; --k)
        (*x->menus)[size_t(k)].outlet = intout(x);
    // The messages that follow in a saved patch are addressed to "#X" and reach this box until its
    // "end" arrives.
    gensym("#X")->s_thing = &x->header;
    return x;
}

void menubar_free(t_menubar* x)
{
    // Must come before the containers are freed, since it walks the records and clears the table.
    uninstall(x);
    if (gensym("#X")->s_thing == &x->header)
        gensym("#X")->s_thing = nullptr;
    qor::members_free(x->table, x->owncommands, x->menus);
}

// The receiver: a menu command's message carries the chosen entry's id.
void mbreceiver_anything(t_mbreceiver*, t_symbol* s, long ac, t_atom* av)
{
    if (ac < 1 || !s_active)
        return;
    static const char* named[] = {"customabout", "customnew",  "customopen", "customclose",
                                  "customsaveas", "customsave", "backtoqor",  "windowmenuindex"};
    for (const char* n : named)
        if (s == gensym(n)) {
            menubar_chosen(s_active, s, atom_getlong(av));
            return;
        }
    // A name not in the list is the unique symbol of a patch item, so the id alone tells which one
    // was chosen.
    menubar_chosen(s_active, gensym("itemchosen"), atom_getlong(av));
}

}  // namespace

QOR_BEGIN_C

void menubar_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // A second call returns here, so the classes and the receiver are made once.
    if (s_menubar_class)
        return;
    t_class* c = class_new("menubar", as_method(menubar_new), as_method(menubar_free), sizeof(t_menubar), nullptr,
                           A_GIMME, 0);
    qor::add_messages(c, {
        {"int", as_method(menubar_int), {A_LONG}},
        {"about", as_method(menubar_about), {A_GIMME}},
        {"apple", as_method(menubar_about), {A_GIMME}},
        {"file", as_method(menubar_file), {A_GIMME}},
        {"edit", as_method(menubar_edit), {A_GIMME}},
        {"menutitle", as_method(menubar_menutitle), {A_GIMME}},
        {"item", as_method(menubar_item), {A_GIMME}},
        {"append", as_method(menubar_append), {A_GIMME}},
        {"end", as_method(menubar_end), {}},
        {"open", as_method(menubar_open), {A_LONG}},
        {"newitem", as_method(menubar_newitem), {A_LONG}},
        {"saveas", as_method(menubar_saveas), {A_LONG}},
        {"closeitem", as_method(menubar_closeitem), {}},
        {"checkitem", as_method(menubar_itemstate), {A_GIMME}},
        {"markitem", as_method(menubar_itemstate), {A_GIMME}},
        {"enableitem", as_method(menubar_itemstate), {A_GIMME}},
        {"assist", as_method(menubar_assist), {A_CANT}},
        {"save", as_method(menubar_save), {A_CANT}},
        {"dblclick", as_method(menubar_dblclick), {A_CANT}},
    });
    class_register(gensym("box"), c);
    s_menubar_class = c;

    t_class* r = class_new("mbreceiver", nullptr, nullptr, sizeof(t_mbreceiver), nullptr, 0);
    qor::add_messages(r, {
        {"anything", as_method(mbreceiver_anything), {A_GIMME}},
    });
    class_register(gensym("nobox"), r);
    s_receiver_class = r;
    s_receiver = static_cast<t_mbreceiver*>(object_alloc(r));
    // The commands built by install and addEntry name "menubar" as their target, and this binding
    // leads them to the receiver.
    gensym("menubar")->s_thing = &s_receiver->header;
}

long menubar_setscript(t_object* x, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    // The class is compared before the cast, because applyScript reads the object as a t_menubar.
    if (!x || object_class(x) != s_menubar_class)
        return -1;
    return applyScript(reinterpret_cast<t_menubar*>(x), text);
}

const char* menubar_getscript(t_object* x)
{
    QOR_ASSERT_MAIN_THREAD();
    // One buffer serves all boxes: asking for a second box's script replaces the text returned for
    // the first.
    static std::string held;
    if (!x || object_class(x) != s_menubar_class)
        return nullptr;
    held = scriptText(reinterpret_cast<t_menubar*>(x));
    return held.c_str();
}

QOR_END_C
