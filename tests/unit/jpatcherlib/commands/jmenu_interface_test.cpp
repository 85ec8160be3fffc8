// The interface definition read into commands, menus, the menu bar and
// toolbars: platform and list keys, shortcuts, item ids, unresolved names,
// file kinds; then menu updates, running entries for targets, and the popup
// of strings through a stand-in for the toolkit popup.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/commands/jm.h"
#include "jpatcherlib/commands/jmenu.h"
#include "method_cast.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_class.h"
#include "qor/qor_path.h"
#include "qor/qor_symbol.h"

namespace {

namespace fs = std::filesystem;

// A receiver of commands: answers "updatecommand" from a table and records
// every message it gets.
struct Receiver {
    // The header must stay the first member: object_alloc hands back the object's start, which is
    // cast to Receiver, and &r->header is what gets bound to a symbol as a plain object.
    t_object header;
};
std::vector<std::string>& received()
{
    // One log serves all receivers, so its lines show the order of messages across them; SetUp
    // empties it before each test.
    static std::vector<std::string> r;
    return r;
}
long& enableAnswer()
{
    // -1 means "no opinion": a menu update then leaves the entry's enabled state as it was. SetUp
    // puts it back, so an answer chosen in one test does not reach the next.
    static long a = -1;
    return a;
}

// Flattens a message into one line, the selector and then each atom as text after a space, so that
// tests can compare whole strings: t_toggle with the integer 1 becomes "t_toggle 1".
void receiver_anything(Receiver*, t_symbol* s, long ac, t_atom* av)
{
    std::string line = s->s_name;
    for (long i = 0; i < ac; ++i) {
        char buf[256];
        long len = 0;
        char* text = nullptr;
        // With a null text and a zero length the call allocates the string itself, so both are
        // reset for each atom and the result is released below once it has been copied into buf.
        atom_gettext(1, av + i, &len, &text, 0);
        std::snprintf(buf, sizeof buf, " %s", text ? text : "?");
        if (text)
            sysmem_freeptr(text);
        line += buf;
    }
    received().push_back(line);
}

t_atom_long receiver_updatecommand(Receiver*, t_symbol*, t_atom_long*)
{
    // The answer is the same whatever command is asked about, so a menu update in these tests
    // moves all entries targeting this receiver together.
    return enableAnswer();
}

Receiver* makeReceiver(const char* bindname)
{
    // The class is made and registered on the first call and kept for the whole process; later
    // calls only allocate another object of it.
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("menutestreceiver", nullptr, nullptr, sizeof(Receiver), nullptr, A_CANT, 0);
        class_addmethod(c, as_method(receiver_anything), "anything", A_GIMME, 0);
        class_addmethod(c, as_method(receiver_updatecommand), "updatecommand", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    auto* r = static_cast<Receiver*>(object_alloc(c));
    // Binding through s_thing is what lets a command with "target" : "t_recv" find its object.
    // With a null name nothing is bound, so an extra receiver can be made without taking over an
    // existing name.
    if (bindname)
        gensym(bindname)->s_thing = &r->header;
    return r;
}

// The order and the gaps matter here. t_filemenu names t_later before that menu is declared and
// loses the entry, while t_editmenu comes after it and gets its submenu. t_noenumtarget has an
// enummsg but no enumtarget. t_filemenu's two command lists differ, so that the test can tell
// which one was used.
const char* k_interface = R"({ "interface" : {
  "commands" : [
    { "message" : "t_open", "label" : "Open...", "label_mac" : "Open Mac", "shortcut" : "o", "target" : "t_recv" },
    { "message" : "t_maconly", "label_mac" : "Mac Label", "target" : "t_recv" },
    { "message" : "t_redo", "label" : "Redo", "shortcut" : "shift z", "target" : "t_recv" },
    { "message" : "copy", "label" : "Copy", "shortcut" : "c", "target" : "owner" },
    { "message" : "t_toggle", "label" : "Toggle", "flags" : 1, "target" : "t_recv" },
    { "message" : "t_quiet", "label" : "Quiet", "flags" : 3, "target" : "t_recv" },
    { "message" : "t_inv", "label" : "Show", "invlabel" : "Hide", "invmsg" : "t_hide", "target" : "t_recv" },
    { "message" : "t_fkey", "label" : "Fkey", "shortcut" : "shift F12", "target" : "t_recv" },
    { "message" : "t_recent", "label" : "Recent", "target" : "t_recv", "enumtarget" : "t_recv", "enummsg" : "t_nolist" },
    { "message" : "t_noenumtarget", "enummsg" : "t_nolist" }
  ],
  "menus" : [
    { "id" : "t_filemenu", "label" : "File", "commands" : [ "t_open", "-", "t_redo", "t_later", "copy" ],
      "commands_runtime" : [ "t_open", "-", "t_redo", "t_later", "copy", "t_toggle", "t_quiet", "t_inv", "t_fkey" ] },
    { "id" : "t_later", "label" : "Later", "commands" : [ "t_maconly" ] },
    { "id" : "t_editmenu", "label" : "Edit", "commands" : [ "copy", "t_later", "t_recent" ] }
  ],
  "menubar" : { "id" : "t_bar", "menus_runtime" : [ "t_filemenu", "t_nosuchmenu", "t_editmenu" ] },
  "toolbars" : [ { "id" : "t_toolbar", "commands" : [ "t_open", "-", "t_editmenu" ], "flags" : 1 },
                 { "id" : "t_emptytoolbar", "commands" : [] } ]
} })";

class Interface : public ::testing::Test {
protected:
    // The definition is loaded once for the whole suite, so the tests share its commands and
    // menus. A test that changes a shared command's state, text or extra data has to put it back,
    // or leave it where no other test depends on it.
    static void SetUpTestSuite()
    {
        jmenu_init();
        recv = makeReceiver("t_recv");
        dir = fs::temp_directory_path() / ("qor_menus_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "t_interface.json") << k_interface;
        // The length is given because the literal holds null bytes, which would otherwise end the
        // string early: 8 bytes of PNG signature, 4 of chunk length and 4 of IHDR make 16.
        std::ofstream(dir / "t_picture.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        // The capture has to exist before the load and be read before it goes out of scope; the
        // messages are copied to errors so that a later test can search them.
        qortest::ConsoleCapture capture;
        ASSERT_EQ(path_frompathname(dir.string().c_str(), &folder, nullptr), 0);
        loadResult = jmenu_interface_fromfile("t_interface.json", folder);
        errors = capture.texts();
    }
    static void TearDownTestSuite()
    {
        jmenu_interface_free();
        EXPECT_EQ(jmenu_lookup(gensym("t_filemenu")), nullptr) << "the interface's menus are freed";
        EXPECT_EQ(jcommand_lookup(gensym("t_open")), nullptr) << "and its commands";
        fs::remove_all(dir);
    }
    void SetUp() override
    {
        received().clear();
        enableAnswer() = -1;
    }
    // Keeps the menu's own order, unlike a sorted list, because the tests check positions. A
    // separator is written as "-" whatever text it would give.
    static std::vector<std::string> texts(t_jmenu* m)
    {
        std::vector<std::string> out;
        for (t_jmenuitem* e : *m->entries) {
            char buf[512];
            jmenuitem_gettext(e, buf, sizeof buf);
            out.push_back(e->kind == JMENUITEM_SEPARATOR ? "-" : buf);
        }
        return out;
    }
    static inline Receiver* recv = nullptr;
    static inline fs::path dir;
    static inline short folder = 0;
    // Starts at a value that is neither of the two results the tests expect from a load, 0 and -1,
    // so a setup that stopped before loading is not taken for either.
    static inline long loadResult = -2;
    static inline std::vector<std::string> errors;
};

TEST_F(Interface, BuildsCommandsMenusAndTheMenuBar)
{
    EXPECT_EQ(loadResult, 0);
    t_jmenu* file = jmenu_lookup(gensym("t_filemenu"));
    ASSERT_NE(file, nullptr);
    // the runtime list wins; the submenu declared later is refused by name
    EXPECT_EQ(texts(file), (std::vector<std::string>{"Open...", "-", "Redo", "Copy", "Toggle", "Quiet", "Show", "Fkey"}));
    // An entry's index is its position counted from 1, separators included: "Redo" sits at
    // entries[2] and has index 3. Separators are skipped because one shared separator entry cannot
    // hold a position for each menu.
    for (size_t i = 0; i < file->entries->size(); ++i)
        if ((*file->entries)[i]->kind != JMENUITEM_SEPARATOR) {
            EXPECT_EQ((*file->entries)[i]->index, long(i + 1)) << i;
        }
    bool reported = false;
    for (const std::string& e : errors)
        reported |= e.find("jmenu: t_later: reference to undefined command or submenu") != std::string::npos;
    EXPECT_TRUE(reported);
    // t_maconly has only a "label_mac", which becomes its label; t_open has both keys and shows
    // the plain "label" above.
    EXPECT_EQ(jcommand_lookup(gensym("t_maconly"))->label, gensym("Mac Label"));
    EXPECT_EQ(jcommand_lookup(gensym("t_noenumtarget")), nullptr);   // refused, not made half
    // The definition names no default command for this menu; the first one in its list takes that
    // place.
    EXPECT_EQ(file->defaultcommand, gensym("t_open"));
    // the edit menu holds a submenu entry and the enumerated stand-in
    t_jmenu* edit = jmenu_lookup(gensym("t_editmenu"));
    ASSERT_EQ(edit->entries->size(), 3u);
    EXPECT_EQ((*edit->entries)[1]->kind, JMENUITEM_SUBMENU);
    // t_recent is an enumerated command whose list has not been filled, so a single placeholder
    // entry holds its position in the menu.
    EXPECT_EQ(texts(edit)[2], "standin");
    // the bar has the two menus that exist, in order
    t_jmenubar* bar = jmenubar_current();
    ASSERT_NE(bar, nullptr);
    // The unknown t_nosuchmenu is dropped without leaving a gap, so t_editmenu moves up from third
    // in the list to position 1.
    ASSERT_EQ(bar->menus->size(), 2u);
    EXPECT_EQ((*bar->menus)[0], file);
    EXPECT_EQ((*bar->menus)[1], edit);
    // toolbars: the empty one is not made
    t_jtoolbar* t = jtoolbar_lookup(gensym("t_toolbar"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags, 1);
    ASSERT_EQ(t->items->size(), 3u);
    EXPECT_EQ((*t->items)[2]->menu, edit);
    // A toolbar item made from a menu also carries a command, here "copy", the first one in
    // t_editmenu.
    EXPECT_EQ((*t->items)[2]->command, jcommand_lookup(gensym("copy")));
    EXPECT_EQ(jtoolbar_lookup(gensym("t_emptytoolbar")), nullptr);
}

TEST_F(Interface, FileKindsAndMissingFiles)
{
    // An existing file of another kind counts as success with nothing to do, whereas a file that
    // cannot be found gives -1.
    EXPECT_EQ(jmenu_interface_fromfile("t_picture.png", folder), 0);   // not a text kind: nothing read
    EXPECT_EQ(jmenu_interface_fromfile("t_nosuchfile.json", folder), -1);
}

TEST_F(Interface, ShortcutsAndItemIds)
{
    // In these cases kind 0 is no shortcut, 1 a character key and 2 a function key. fkey holds the
    // function key's number, 12 for "shift F12", and stays 0 for the others.
    struct Case { const char* command; long kind, key, modifiers, fkey; };
    for (Case c : {Case{"t_open", 1, 'o', 0, 0}, Case{"t_redo", 1, 'z', 1, 0}, Case{"t_fkey", 2, 16, 1, 12},
                   Case{"t_toggle", 0, 0, 0, 0}}) {
        t_jcommand* cmd = jcommand_lookup(gensym(c.command));
        ASSERT_NE(cmd, nullptr) << c.command;
        EXPECT_EQ(cmd->shortcut.kind, c.kind) << c.command;
        if (c.kind) {
            EXPECT_EQ(cmd->shortcut.key, c.key) << c.command;
            EXPECT_EQ(cmd->shortcut.modifiers, c.modifiers) << c.command;
            EXPECT_EQ(cmd->shortcut.fkey, c.fkey) << c.command;
            // the key press belongs to the File menu's item (a command's own id follows
            // the item it was added to last, which another test may have freed)
            auto& keys = qor::menus::barState().keys;
            const t_jmenuitem* item = nullptr;
            for (t_jmenuitem* e : *jmenu_lookup(gensym("t_filemenu"))->entries)
                if (e->command == cmd)
                    item = e;
            ASSERT_NE(item, nullptr) << c.command;
            ASSERT_TRUE(keys.count(item->itemid)) << c.command;
        }
    }
    // the edit command takes the toolkit's id in every menu; others count up
    for (t_jmenu* m : {jmenu_lookup(gensym("t_filemenu")), jmenu_lookup(gensym("t_editmenu"))})
        for (t_jmenuitem* e : *m->entries)
            if (e->command == jcommand_lookup(gensym("copy"))) {
                EXPECT_EQ(e->itemid, 4100);
            }
    // Ids that are counted up lie above 4352, so they cannot meet the fixed 4100 of "copy".
    EXPECT_GT(jcommand_lookup(gensym("t_open"))->itemid, 4352);

    // the grammar's corner cases, on a command of its own
    t_jcommand* c = jcommand_new(gensym("t_grammar"), gensym("G"), nullptr, nullptr, nullptr, nullptr, nullptr, "",
                                 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // A key of -1 marks text that gives no shortcut; only its kind is then checked.
    struct Text { const char* text; long kind, key, modifiers, glyph; };
    // Modifiers add up as bits, shift 1, alt 2 and ctrl 4, so "alt ctrl p" gives 6. The words are
    // case-sensitive: "Shift z" yields a bare z. An F with no number after it is the letter, while
    // "F0" names no function key and yields nothing.
    for (Text t : {Text{"", 0, -1, -1, -1}, Text{"F0", 0, -1, -1, -1}, Text{"shift F", 1, 'F', 1, 0},
                   Text{"ctrl del", 1, 9, 4, 23}, Text{"Shift z", 1, 'z', 0, 0}, Text{"alt ctrl p", 1, 'p', 6, 0},
                   Text{".", 1, '.', 0, 0}}) {
        jcommand_setshortcut(c, t.text);
        EXPECT_EQ(c->shortcut.kind, t.kind) << t.text;
        if (t.key >= 0) {
            EXPECT_EQ(c->shortcut.key, t.key) << t.text;
            EXPECT_EQ(c->shortcut.modifiers, t.modifiers) << t.text;
            EXPECT_EQ(c->shortcut.glyph, t.glyph) << t.text;
        }
    }
    object_free(c);
    EXPECT_EQ(jcommand_lookup(gensym("t_grammar")), nullptr);   // a freed command leaves the tables
}

TEST_F(Interface, EnablingFollowsTheTargetsAnswer)
{
    t_jmenu* file = jmenu_lookup(gensym("t_filemenu"));
    t_jmenuitem* open = (*file->entries)[0];
    struct Case { long answer; long expected; };
    // Starts from enabled, so that the first case, an answer of 0, has to change something to
    // pass.
    jmenuitem_enable(open, 1);
    // The order of the cases carries the test: each -1 must keep what the case before it left,
    // first 0 and then 1. The 5 shows that a positive answer is stored as 1.
    for (Case c : {Case{0, 0}, Case{-1, 0}, Case{5, 1}, Case{-1, 1}}) {
        enableAnswer() = c.answer;
        jmenu_update(file, nullptr);
        EXPECT_EQ(open->enabled, c.expected) << c.answer;
        // The platform menu keeps its own copy of the enabled state, found by the entry's 1-based
        // index, and both copies must agree after an update.
        EXPECT_EQ(jm_entry(file->platform, open->index)->enabled, c.expected) << c.answer;
    }
    // a text set on a command holds until the next update of its menu
    jmenu_command_settext(gensym("t_open"), "Opening");
    char buf[512];
    jmenuitem_gettext(open, buf, sizeof buf);
    EXPECT_STREQ(buf, "Opening");
    jmenu_update(file, nullptr);
    jmenuitem_gettext(open, buf, sizeof buf);
    EXPECT_STREQ(buf, "Open...");
    // check marks and unknown names
    EXPECT_EQ(jmenu_command_setstate(gensym("t_toggle"), 1), 0);
    // Position 4 counts the separator but not the refused t_later: Open..., -, Redo, Copy, Toggle.
    t_jmenuitem* toggle = (*file->entries)[4];
    long checked = 0;
    jmenuitem_getcheck(toggle, &checked);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(jmenu_command_setstate(gensym("t_nosuchcommand"), 1), -1);
    EXPECT_EQ(jmenu_command_enable(gensym("t_nosuchcommand"), 1), -1);
    // Takes the check mark off again, since the command is shared with the other tests.
    jmenu_command_setstate(gensym("t_toggle"), 0);
}

TEST_F(Interface, RunningEntriesSendsTheirMessages)
{
    t_jmenu* file = jmenu_lookup(gensym("t_filemenu"));
    auto id = [&](size_t i) { return (*file->entries)[i]->itemid; };
    // state and invert are applied to the entry's command before it is run. A toggle sends the
    // state it is going to, so an unchecked one sends 1; the others send the id of their menu
    // item. Inverting t_inv swaps its message for the "invmsg", t_hide.
    struct Case { const char* name; size_t entry; long state; bool invert; std::vector<std::string> expected; };
    const Case cases[] = {
        {"plain", 0, 0, false, {"t_open " + std::to_string(id(0))}},
        {"toggle unchecked", 4, 0, false, {"t_toggle 1"}},
        {"toggle checked", 4, 1, false, {"t_toggle 0"}},
        {"toggle without optionsdirty", 5, 1, false, {"t_quiet 0"}},
        {"inverted text", 6, 0, true, {"t_hide " + std::to_string(id(6))}},
        {"text back", 6, 0, false, {"t_inv " + std::to_string(id(6))}},
    };
    for (const Case& c : cases) {
        received().clear();
        // Set in every case, also for entries that are no toggles, so that no case depends on what
        // an earlier one left.
        jmenu_command_setstate((*file->entries)[c.entry]->command->message, c.state);
        jmenu_command_invert((*file->entries)[c.entry]->command->message, c.invert);
        EXPECT_EQ(jmenu_process(id(c.entry), nullptr), 0) << c.name;
        EXPECT_EQ(received(), c.expected) << c.name;
    }
    EXPECT_EQ(jmenu_process(99999, nullptr), -1);
    // an "owner" command with no window has no receiver
    EXPECT_EQ(jmenu_process(4100, nullptr), -1);
}

// A window and the object it stands for, whose commands are its class's
// commands: they answer through a return value, as a console or a view does.
struct Owner {
    t_object header;
    long copies;
};
t_errorcode owner_copy(Owner* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    ++x->copies;
    // The return atom is optional: a caller that wants no answer passes null.
    if (rv)
        atom_setlong(rv, 1);
    return QOR_ERR_NONE;
}
long owner_enabled(Owner*, t_symbol*)
{
    return 1;
}
struct Window {
    t_object header;
    t_object* assoc;
};
// Gives the way from a window to the object it stands for; running an "owner" command with this
// window ends at that object's class command.
void* window_getassoc(Window* w)
{
    return w->assoc;
}

TEST_F(Interface, AnOwnersClassCommandRunsFromItsWindowsEntry)
{
    // The classes are kept in statics so that running the test again in the same process does not
    // register them a second time.
    static t_class* ownerClass = nullptr;
    static t_class* windowClass = nullptr;
    if (!ownerClass) {
        ownerClass = class_new("menutestowner", nullptr, nullptr, sizeof(Owner), nullptr, A_CANT, 0);
        // The command's function and the one that says whether it is enabled are registered
        // together under one name, "copy", which is also the message of the interface's command.
        class_addcommand(ownerClass, as_method(owner_copy), as_method(owner_enabled),
                         nullptr, "copy");
        class_register(gensym("nobox"), ownerClass);
        windowClass = class_new("menutestwindow", nullptr, nullptr, sizeof(Window), nullptr, A_CANT, 0);
        class_addmethod(windowClass, reinterpret_cast<method>(window_getassoc), "getassoc", A_CANT, 0);
        class_register(gensym("nobox"), windowClass);
    }
    auto* owner = static_cast<Owner*>(object_alloc(ownerClass));
    auto* window = static_cast<Window*>(object_alloc(windowClass));
    // object_alloc runs no C++ constructor, so the fields are set by hand before anything reads
    // them.
    owner->copies = 0;
    window->assoc = &owner->header;
    t_jmenu* edit = jmenu_lookup(gensym("t_editmenu"));
    ASSERT_NE(edit, nullptr);
    t_jmenuitem* copy = (*edit->entries)[0];
    ASSERT_EQ(copy->command->message, gensym("copy"));
    // The same id 4100 gives -1 when no window is passed; the window is what supplies the receiver
    // here.
    EXPECT_EQ(jmenu_process(copy->itemid, &window->header), 0);
    EXPECT_EQ(owner->copies, 1) << "the Edit menu's Copy reaches the window's owner";
    object_free(window);
    object_free(owner);
}

TEST_F(Interface, EnumeratedEntriesSendTheirTextIdAndData)
{
    t_jcommand* c = jcommand_lookup(gensym("t_recent"));
    t_jmenu* m = jmenu_new(gensym("t_enummenu"), gensym("E"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                           0, nullptr);
    t_jmenuitem* e = nullptr;
    // The returned id is needed to run the entry, and also later, to check that it no longer finds
    // anything.
    const t_atom_long id = jmenu_addenum2(m, c, "Untitled", &e);
    jmenu_process(id, nullptr);
    // The extra symbol lands between the id and the closing 0 of the message. It belongs to the
    // shared command and not to the entry, hence the reset after the second run.
    c->extra = gensym("more");
    jmenu_process(id, nullptr);
    c->extra = nullptr;
    EXPECT_EQ(received(), (std::vector<std::string>{"t_recent Untitled " + std::to_string(id) + " 0",
                                                    "t_recent Untitled " + std::to_string(id) + " more 0"}));
    // clearing the command's entries renumbers what is left and forgets the ids
    jmenu_addseparator(m);
    jmenu_add(m, jcommand_lookup(gensym("t_open")));
    // Only the entries enumerated for this command go. The menu held Untitled, a separator and
    // Open... at 1, 2 and 3; afterwards Open... is at index 2.
    jmenu_clearenums(m, c);
    ASSERT_EQ(m->entries->size(), 2u);
    EXPECT_EQ((*m->entries)[1]->index, 2);
    EXPECT_EQ(jmenuitem_fromid(id), nullptr);
    // a freed menu's entries leave the id table
    const t_atom_long openid = (*m->entries)[1]->itemid;
    // Being put in the bar is what matters here: t_open has a shortcut, so its id is then among
    // the bar's key presses and its removal can be observed.
    jm_insertmenu(m->platform, 0);
    EXPECT_EQ(qor::menus::barState().keys.count(openid), 1u);
    object_free(m);
    EXPECT_EQ(jmenuitem_fromid(openid), nullptr);
    // and its ids leave the bar's commands and key presses
    EXPECT_EQ(qor::menus::barState().keys.count(openid), 0u);
    const auto& ids = qor::menus::barState().commandids;
    EXPECT_EQ(std::count(ids.begin(), ids.end(), openid), 0);
    EXPECT_EQ(jmenu_lookup(gensym("t_enummenu")), nullptr);
}

TEST_F(Interface, ClearingAMenuTakesItsOwnSeparators)
{
    // one separator entry serves every menu: clearing one menu must not look
    // for it in the menu it was appended to last
    auto make = [](const char* id) {
        return jmenu_new(gensym(id), gensym(id), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    };
    t_jmenu* first = make("t_sepfirst");
    t_jmenu* second = make("t_sepsecond");
    jmenu_addseparator(first);
    jmenu_add(first, jcommand_lookup(gensym("t_open")));
    // Two separators go to the second menu after the first has had its own, so the shared entry
    // was last appended to a menu other than the one cleared next.
    jmenu_addseparator(second);
    jmenu_addseparator(second);
    jmenu_clearitems(first);
    EXPECT_TRUE(first->entries->empty());
    // The entry list and the platform menu are counted separately, since removing an item from one
    // does not prove it left the other.
    EXPECT_EQ(jm_itemcount(first->platform), 0);
    EXPECT_EQ(second->entries->size(), 2u);
    EXPECT_EQ(jm_itemcount(second->platform), 2);
    object_free(second);
    object_free(first);
}

// The stand-in popup chooses the entry whose text is in chosenText.
std::string& chosenText()
{
    static std::string t;
    return t;
}
// Answers the command id of the first entry with the wanted text. 0 stands for no choice and
// covers both a disabled entry and a text that is not in the menu.
t_atom_long choose(t_jm* menu)
{
    for (t_jm* e : menu->entries)
        if (!e->separator && chosenText() == e->text->s_name)
            return e->enabled ? e->cmdid : 0;
    return 0;
}

struct Viewish {
    t_object header;
    t_object* wind;
};
void* viewish_getwind(Viewish* x)
{
    return x->wind;
}

TEST_F(Interface, PopupOfStringsAnswersThePositionAndLeavesNothingBehind)
{
    static t_class* vc = nullptr;
    if (!vc) {
        vc = class_new("menutestview", nullptr, nullptr, sizeof(Viewish), nullptr, A_CANT, 0);
        class_addmethod(vc, reinterpret_cast<method>(viewish_getwind), "getwind", A_CANT, 0);
        class_register(gensym("nobox"), vc);
    }
    auto* view = static_cast<Viewish*>(object_alloc(vc));
    // An unnamed receiver serves as the window, so the t_recv binding the other tests rely on
    // stays in place.
    view->wind = &makeReceiver(nullptr)->header;
    // A lone "-" makes a separator and a leading "(" a disabled entry whose text is the rest, "b".
    // The answer is a position in this array counted from 0 with separators included, so "c" gives
    // 3 and "a" gives 0; no choice has to be -1.
    t_symbol* items[] = {gensym("a"), gensym("-"), gensym("(b"), gensym("c")};
    jmenu_setpopupresponder(choose);
    struct Case { const char* choice; long expected; };
    for (Case c : {Case{"c", 3}, Case{"a", 0}, Case{"b", -1}, Case{"", -1}}) {
        chosenText() = c.choice;
        EXPECT_EQ(jmenu_proxy_popup(4, items, &view->header, 0, 0), c.expected) << c.choice;
    }
    jmenu_setpopupresponder(nullptr);
    // The popup works through a temporary command, a menu and a bound name; all three must be gone
    // afterwards.
    EXPECT_EQ(jcommand_lookup(gensym("invoke")), nullptr);
    EXPECT_EQ(jmenu_lookup(gensym("proxypop")), nullptr);
    EXPECT_EQ(gensym("__jmenu_proxy__")->s_thing, nullptr);
    Viewish nowindow{};
    object_free(view->wind);
    // Cleared after the free so that getwind answers null instead of a pointer to a freed object;
    // a view without a window gets -1.
    view->wind = nullptr;
    EXPECT_EQ(jmenu_proxy_popup(4, items, &view->header, 0, 0), -1);
    (void)nowindow;
    object_free(view);
}

}  // namespace
