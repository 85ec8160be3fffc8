// Inspector cells: the texts of the three columns (hidden names, labels,
// frozen values in braces, cut to the buffer), the component chosen from an
// attribute's style, menus with their enabled items and selection, the name
// colours; changes reaching boxes as one undoable step (editactive raised
// only while the change runs) or objects directly with the listener told;
// the row tools (revert, default, frozen value); and instance attributes
// added, renamed and removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/attr_internal.h"
#include "jpatcherlib/inspector/attreditor.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/jinspector_cells.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"
#include "qor/qor_hashtab.h"

using namespace ptest;

namespace {

// The object the tests inspect. Its attributes are registered by field offset, so a test can write
// a field directly, as in a->size = 13, and then see what the inspector reads through the
// attribute of that name; secret stands behind "_secret".
struct CellsThing {
    t_object ob;
    t_atom_long size;
    double gain;
    t_atom_long onoff;
    t_symbol* mode;
    t_atom_long modeindex;
    double fontsize;
    t_symbol* font;
    t_symbol* path;
    t_atom_long secret;
    t_atom_long readonly;
    t_object* target;
};

// Records the notices it hears. The vector is held by pointer, made in listener_new and deleted in
// listener_free, because object_alloc hands out plain memory and runs no C++ constructor for a
// member.
struct Listener {
    t_object ob;
    std::vector<std::string>* heard;
};

t_class* s_cells_thing = nullptr;
t_class* s_listener = nullptr;

// Applies no defaults, so size starts at 0 and not at the 42 stored in the class prototype; the
// tests rely on telling the two apart.
void* cells_thing_new(t_symbol*, long, t_atom*)
{
    return object_alloc(s_cells_thing);
}

// Writes the text for an attribute whose value is an object. The buffer is allocated here and not
// kept, so it passes to the caller, and the size reported counts the terminator.
t_errorcode thing_getattrtext(CellsThing*, t_symbol* name, long, t_atom*, long* size, char** text)
{
    std::string s = std::string("object in ") + name->s_name;
    *text = sysmem_newptr(static_cast<long>(s.size() + 1));
    std::strcpy(*text, s.c_str());
    *size = static_cast<long>(s.size() + 1);
    return QOR_ERR_NONE;
}

void* listener_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<Listener*>(object_alloc(s_listener));
    x->heard = new std::vector<std::string>;
    return x;
}

void listener_free(Listener* x)
{
    delete x->heard;
}

t_errorcode listener_notify(Listener* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    // Only this message is known to carry a symbol in data, the name of the changed attribute; the
    // cast must not be reached for other notices.
    if (msg == gensym("inspectorchange"))
        x->heard->push_back(std::string(msg->s_name) + " " + static_cast<t_symbol*>(data)->s_name);
    return QOR_ERR_NONE;
}

void style(t_class* c, const char* attr, const char* st)
{
    class_attr_addattr_parse(c, attr, "style", gensym("symbol"), 0, st);
}

void cells_setup_things()
{
    // SetUp runs before each test, but the classes are to be registered only once per process.
    if (s_cells_thing)
        return;
    t_class* c = class_new("inspt_cellthing", as_method(cells_thing_new), nullptr, sizeof(CellsThing), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(CellsThing, size)));
    class_addattr(c, attr_offset_new("gain", gensym("float64"), 0, nullptr, nullptr, offsetof(CellsThing, gain)));
    class_addattr(c, attr_offset_new("onoff", gensym("long"), 0, nullptr, nullptr, offsetof(CellsThing, onoff)));
    class_addattr(c, attr_offset_new("mode", gensym("symbol"), 0, nullptr, nullptr, offsetof(CellsThing, mode)));
    class_addattr(c, attr_offset_new("modeindex", gensym("long"), 0, nullptr, nullptr, offsetof(CellsThing, modeindex)));
    class_addattr(c, attr_offset_new("fontsize", gensym("float64"), 0, nullptr, nullptr, offsetof(CellsThing, fontsize)));
    class_addattr(c, attr_offset_new("font", gensym("symbol"), 0, nullptr, nullptr, offsetof(CellsThing, font)));
    class_addattr(c, attr_offset_new("path", gensym("symbol"), 0, nullptr, nullptr, offsetof(CellsThing, path)));
    // The leading underscore is what the attrname column answers with "(hidden)".
    class_addattr(c, attr_offset_new("_secret", gensym("long"), 0, nullptr, nullptr, offsetof(CellsThing, secret)));
    // Closed to setting by the user, which gives the row component type 0 in
    // ComponentsFollowTheStyle.
    class_addattr(c, attr_offset_new("readonly", gensym("long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(CellsThing, readonly)));
    class_addattr(c, attr_offset_new("target", gensym("object"), 0, nullptr, nullptr, offsetof(CellsThing, target)));
    style(c, "onoff", "onoff");
    style(c, "mode", "enum");
    style(c, "modeindex", "enumindex");
    // The same style as mode but on a float attribute: the two get different components, type 2
    // here against type 5 for the symbol.
    style(c, "fontsize", "enum");
    style(c, "font", "font");
    style(c, "path", "filefolder");
    class_attr_addattr_parse(c, "size", "label", gensym("symbol"), 0, "Size");
    class_attr_addattr_parse(c, "mode", "enumvals", gensym("atom"), 0, "soft medium hard");
    class_attr_addattr_parse(c, "fontsize", "enumvals", gensym("atom"), 0, "8 10 12");
    class_attr_addattr_parse(c, "modeindex", "enumvals", gensym("atom"), 0, "a b c d");
    class_attr_addattr_parse(c, "font", "nofontpanel", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "font", "clearitem", gensym("long"), 0, "1");
    class_addmethod(c, as_method(thing_getattrtext), "getattrtext", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_cells_thing = c;
    // Gives size the default that jinspector_tool_default restores. The prototype is unlocked just
    // for this write and locked again after it. No other attribute gets a default here, which the
    // tools test uses with gain.
    t_dictionary* proto = dictionary_prototypefromclass(c);
    dictionary_readonly(proto, 0);
    dictionary_appendlong(proto, gensym("size"), 42);
    dictionary_readonly(proto, 1);

    c = class_new("inspt_listener", as_method(listener_new), as_method(listener_free), sizeof(Listener), nullptr,
                  A_GIMME, 0);
    class_addmethod(c, as_method(listener_notify), "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_listener = c;
}

// Calls the cell functions directly on a bare, zeroed t_jinspector, with no window or data view
// behind it. A field that a cell function depends on must therefore be filled in SetUp or by the
// test itself.
class Cells : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        cells_setup_things();
        // Rows are filed here by attribute name; the rename test looks them up again under the new
        // name.
        insp.rows = hashtab_new(0);
        // The number used for the next added attribute, so the first one is named untitled_attr_1.
        insp.untitled = 1;
        insp.clueclass = gensym("inspector");
        insp.brgba = {1, 1, 1, 1};
        // Differs from brgba so that the cell colour test can tell which of the two was returned.
        insp.frgba = {0.95, 0.95, 0.95, 1};
    }
    void TearDown() override
    {
        object_free(insp.rows);
        // Frees in the order of making, so the inspected objects go before the list that was made
        // from them.
        for (void* o : made)
            object_free(o);
    }
    // Hands the object to TearDown for freeing and returns the same pointer, so that a creating
    // call can be wrapped in place.
    template <typename T>
    T* keep(T* o)
    {
        made.push_back(o);
        return o;
    }
    CellsThing* thing() { return keep(static_cast<CellsThing*>(object_new_typed(gensym("nobox"), gensym("inspt_cellthing"), 0, nullptr))); }
    t_objectlist* list(std::vector<void*> v)
    {
        return keep(objectlist_new(static_cast<long>(v.size()), reinterpret_cast<t_object**>(v.data())));
    }
    void inspect(std::vector<void*> v) { insp.objects = list(v); }
    // A row remembers the values its attribute has when it is made, and revert goes back to them.
    // Set the object's fields before calling this if the test reverts.
    t_attreditor* row(const char* name) { return attreditor_new(&insp, insp.objects, gensym(name), 1, 0); }
    std::string text(const char* col, t_attreditor* r, long size = 256)
    {
        // Filled with X, not zeros, so that a text written without its own terminator shows up as
        // trailing X characters instead of passing by luck.
        std::vector<char> buf(static_cast<size_t>(size) + 1, 'X');
        jinspector_getcelltext(&insp, gensym(col), r, buf.data(), size);
        return buf.data();
    }
    t_jinspector insp{};
    std::vector<void*> made;
};

TEST_F(Cells, ColumnTexts)
{
    CellsThing* a = thing();
    a->size = 12;
    inspect({a});
    t_attreditor* size = row("size");
    EXPECT_EQ(text("name", size), "Size");
    EXPECT_EQ(text("attrname", size), "size");
    EXPECT_EQ(text("value", size), "12");
    EXPECT_EQ(text("other", size), "");
    EXPECT_EQ(text("attrname", row("_secret")), "(hidden)");
    EXPECT_EQ(text("name", row("gain")), "gain") << "no label: the name";
    // A size of 3 leaves room for two characters and the terminator.
    EXPECT_EQ(text("name", size, 3), "Si") << "cut to the buffer less one";

    // A frozen attribute shows its frozen value in braces, in blue-grey.
    ASSERT_EQ(object_attr_freeze(a, gensym("size"), 1), QOR_ERR_NONE);
    // Changed behind the freeze, so that the frozen 12 and the current 13 can be told apart: the
    // name column shows the first, the value column the second.
    a->size = 13;
    EXPECT_EQ(text("name", size), "Size {12}");
    EXPECT_EQ(text("value", size), "13");
    long len = 0;
    jinspector_getcelltextlength(&insp, gensym("name"), size, &len);
    // "Size {12}" has nine characters: four, a space, and four for the braces and digits. The
    // terminator is not counted.
    EXPECT_EQ(len, 9);
    t_jrgba col{0, 0, 0, 0};
    ASSERT_EQ(jinspector_name_textcolor(&insp, size, &col), 1);
    EXPECT_NEAR(col.red, 57. / 255., 1e-9);
    EXPECT_NEAR(col.blue, 157. / 255., 1e-9);

    // A value that is an object is written by the object's own method.
    a->target = &a->ob;
    EXPECT_EQ(text("value", row("target")), "object in target");

    // Goes in as the room in the array and comes back as the number of atoms written, so it has to
    // be set again before the next call.
    long count = 16;
    t_atom atoms[16];
    jinspector_getcellvalue(&insp, gensym("value"), size, &count, atoms);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(atom_getlong(atoms), 13);
    count = 16;
    jinspector_getcellvalue(&insp, gensym("name"), size, &count, atoms);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(atom_getsym(atoms), gensym("Size"));

    // The flag picks the colour: 1 gives frgba, with red 0.95, and 0 gives brgba, with red 1.
    jinspector_getcellcolor(&insp, gensym("name"), size, 1, &col);
    EXPECT_EQ(col.red, 0.95);
    jinspector_getcellcolor(&insp, gensym("name"), size, 0, &col);
    EXPECT_EQ(col.red, 1.);
}

TEST_F(Cells, ComponentsFollowTheStyle)
{
    CellsThing* a = thing();
    inspect({a});
    // One expected component per attribute. Style and value type both matter: enum and enumindex
    // share type 5 but differ by one in the options, 8 against 9, while the float fontsize with
    // style enum stays at type 2.
    struct Case {
        const char* attr;
        long type;
        long options;
    } cases[] = {
        {"size", 2, 512},  {"gain", 2, 256},   {"onoff", 1, 0},      {"mode", 5, 8},
        {"modeindex", 5, 9}, {"fontsize", 2, 2048}, {"font", 5, 10 + 16 + 32}, {"path", 2, 25},
        {"readonly", 0, 0},
    };
    t_attreditor* path = nullptr;
    for (const Case& c : cases) {
        // Starts at -1 because 0 is a valid answer, the one expected for readonly; an unset type
        // would otherwise go unnoticed.
        long type = -1, options = 0;
        t_attreditor* r = row(c.attr);
        jinspector_value_rowcomponent(&insp, r, &type, &options);
        EXPECT_EQ(type, c.type) << c.attr;
        EXPECT_EQ(options, c.options) << c.attr;
        // Keeps the row that went through jinspector_value_rowcomponent, since its filestyle is
        // checked after the loop.
        if (std::string(c.attr) == "path")
            path = r;
    }
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filestyle, gensym("filefolder"));
    long n = 0;
    t_fourcc* types = nullptr;
    char flag = 0;
    jinspector_getcellfiletypes(&insp, gensym("value"), row("path"), &n, &types, &flag);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(types[0], 0x666f6c64u);   // 'fold'
    EXPECT_EQ(flag, 1);
    // The type array is allocated by the call and belongs to the caller.
    sysmem_freeptr(types);

    // Disabled: the option added, the name grey.
    object_attr_setdisabled(a, gensym("onoff"), 1);
    t_attreditor* onoff = row("onoff");
    long type = -1, options = 0;
    jinspector_value_rowcomponent(&insp, onoff, &type, &options);
    EXPECT_EQ(type, 1);
    // The plain onoff row has options 0, so what remains is the disabled option alone.
    EXPECT_EQ(options, 4096);
    t_jrgba col{};
    ASSERT_EQ(jinspector_name_textcolor(&insp, onoff, &col), 1);
    EXPECT_EQ(col.red, 0.6);
    // An answer of 0 means the name has no special colour, as for an attribute neither disabled
    // nor frozen.
    EXPECT_EQ(jinspector_name_textcolor(&insp, row("size"), &col), 0);

    EXPECT_EQ(object_attr_geteditortype(&a->ob, gensym("fontsize")), gensym("fontsize"));
    EXPECT_EQ(object_attr_geteditortype(&a->ob, gensym("gain")), gensym("flonum"));
    EXPECT_EQ(object_attr_geteditortype(&a->ob, gensym("size")), gensym("number"));
    EXPECT_EQ(object_attr_numeric(&a->ob, gensym("gain")), 2);
    EXPECT_EQ(object_attr_numeric(&a->ob, gensym("mode")), 0);
}

TEST_F(Cells, MenusGiveItemsEnabledFlagsAndSelection)
{
    CellsThing* a = thing();
    a->mode = gensym("medium");
    a->fontsize = 12;
    // An enumindex attribute holds the position itself, so 3 selects the fourth item, d; mode and
    // fontsize are instead matched by value against the items.
    a->modeindex = 3;
    inspect({a});
    t_atom items[8];
    long count = 8;
    char* enabled = nullptr;
    // Neither a valid position nor the -1 for no match, so the check fails if the call leaves it
    // alone.
    long selected = 99;
    jinspector_getcellmenu(&insp, gensym("value"), row("mode"), &count, items, &enabled, &selected);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(atom_getsym(items + 2), gensym("hard"));
    EXPECT_EQ(enabled, nullptr);
    EXPECT_EQ(selected, 1);

    count = 2;   // a smaller array is never overrun
    jinspector_getcellmenu(&insp, gensym("value"), row("mode"), &count, items, &enabled, &selected);
    EXPECT_EQ(count, 2);

    count = 8;
    jinspector_getcellmenu(&insp, gensym("value"), row("fontsize"), &count, items, &enabled, &selected);
    // 12 is the third of 8 10 12, counted from 0.
    EXPECT_EQ(selected, 2);
    count = 8;
    jinspector_getcellmenu(&insp, gensym("value"), row("modeindex"), &count, items, &enabled, &selected);
    EXPECT_EQ(selected, 3);

    // Two flags for three items. They are set on this object and not on its class, so other tests
    // still see mode without flags.
    object_attr_addattr_parse(a, "mode", "enumenabled", gensym("long"), 0, "1 0");
    count = 8;
    jinspector_getcellmenu(&insp, gensym("value"), row("mode"), &count, items, &enabled, &selected);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled[0], 1);
    EXPECT_EQ(enabled[1], 0);
    EXPECT_EQ(enabled[2], 1) << "an item past the end of the list stays enabled";
    sysmem_freeptr(enabled);

    a->mode = gensym("unknown");
    count = 8;
    // The flags are still set on the object, so this also checks that a caller may decline them by
    // passing null; there is then nothing to free.
    jinspector_getcellmenu(&insp, gensym("value"), row("mode"), &count, items, nullptr, &selected);
    EXPECT_EQ(selected, -1);
    count = 8;
    jinspector_getcellmenu(&insp, gensym("name"), row("mode"), &count, items, nullptr, &selected);
    // Only the value column has a menu here; the name column answers with no items.
    EXPECT_EQ(count, 0);
}

TEST_F(Cells, BoxTargetChangesUndoInOneStep)
{
    t_jpatcher* p = keep(newPatcher());
    t_jbox* b1 = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_jbox* b2 = newBox(p, "ptest_ui", {10, 60, 40, 20});
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    // Sends the changes through the patcher, where they can be undone, and not straight to the
    // objects.
    insp.boxtarget = 1;
    inspect({b1, b2});
    t_attreditor* r = row("patching_rect");
    jinspector_value_beginchange(&insp, r);
    EXPECT_EQ(insp.editing, 1);
    EXPECT_EQ(b1->b_editactive, 1);
    // Moves x from 11 to 30 inside a single begin and end, as a dragged value would. Undo must
    // then go back to 10, not to 29.
    for (int i = 1; i <= 20; ++i) {
        t_atom rect[4];
        atom_setfloat(rect, 10 + i);
        atom_setfloat(rect + 1, 10);
        atom_setfloat(rect + 2, 40);
        atom_setfloat(rect + 3, 20);
        jinspector_value_setvalue(&insp, r, 4, rect);
    }
    jinspector_value_endchange(&insp, r);
    EXPECT_EQ(insp.editing, 0);
    EXPECT_EQ(b1->b_editactive, 0);
    EXPECT_EQ(b2->b_editactive, 0);
    EXPECT_EQ(b1->b_patching_rect.x, 30);
    EXPECT_EQ(b2->b_patching_rect.x, 30);
    ASSERT_EQ(jpatchercontroller_canundo(c), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(b1->b_patching_rect.x, 10);
    EXPECT_EQ(b2->b_patching_rect.x, 10);
    EXPECT_EQ(jpatchercontroller_canundo(c), 0) << "one step";

    // An end without a begin does nothing.
    jinspector_value_endchange(&insp, r);
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);
}

TEST_F(Cells, DirectChangesToldToTheListenerAndRowTools)
{
    CellsThing* a = thing();
    // Set before the row is made, as this is the value revert returns to.
    a->size = 5;
    // Changes are announced through the listener to the objects attached to it.
    CellsThing* announcer = thing();
    auto* l = keep(static_cast<Listener*>(object_new_typed(gensym("nobox"), gensym("inspt_listener"), 0, nullptr)));
    // The listener hangs on announcer, not on the changed object, so what it hears can only have
    // come by way of insp.listener.
    object_attach_byptr_register(l, announcer, gensym("nobox"));
    insp.listener = &announcer->ob;
    inspect({a});
    t_attreditor* r = row("size");
    // Each value has its own begin and end, so three notices are expected.
    for (long v : {6, 7, 8}) {
        t_atom at;
        atom_setlong(&at, v);
        jinspector_value_beginchange(&insp, r);
        jinspector_value_setvalue(&insp, r, 1, &at);
        jinspector_value_endchange(&insp, r);
    }
    EXPECT_EQ(a->size, 8);
    EXPECT_EQ(*l->heard, (std::vector<std::string>{"inspectorchange size", "inspectorchange size",
                                                   "inspectorchange size"}));
    jinspector_tool_revert(&insp, r);
    EXPECT_EQ(a->size, 5) << "the value the row was made with";
    jinspector_tool_default(&insp, r);
    EXPECT_EQ(a->size, 42);

    ASSERT_EQ(object_attr_freeze(a, gensym("size"), 1), QOR_ERR_NONE);
    // Frozen at 42, then moved away, so that the tool has something to restore.
    a->size = 1;
    jinspector_tool_settofrozenvalue(&insp, r);
    EXPECT_EQ(a->size, 42);
    jinspector_tool_freeze(&insp, r, 0);
    EXPECT_EQ(objectlist_attr_anyfrozen(insp.objects, gensym("size")), 0);

    // Tools whose precondition fails change nothing.
    a->size = 3;
    jinspector_tool_settofrozenvalue(&insp, r);
    t_attreditor* gain = row("gain");
    jinspector_tool_default(&insp, gain);
    EXPECT_EQ(a->size, 3);
    // A tool that declines must not leave a change open.
    EXPECT_EQ(insp.editing, 0);
}

TEST_F(Cells, InstanceAttributesAddedRenamedRemoved)
{
    CellsThing* a = thing();
    CellsThing* b = thing();
    inspect({a, b});
    t_attreditor* first = jinspector_tool_addinstance(&insp);
    t_attreditor* second = jinspector_tool_addinstance(&insp);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name, gensym("untitled_attr_1"));
    EXPECT_EQ(second->name, gensym("untitled_attr_2"));
    for (CellsThing* t : {a, b})
        EXPECT_TRUE(object_attr_get(t, gensym("untitled_attr_1")));
    long type = 0, options = 0;
    jinspector_name_rowcomponent(&insp, first, &type, &options);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(options, 1);
    jinspector_name_rowcomponent(&insp, row("size"), &type, &options);
    EXPECT_EQ(type, 0);

    // Only a is given the value, yet b is checked for it below: renaming carries it over to both
    // objects.
    object_attr_setsym(a, gensym("untitled_attr_1"), gensym("kept"));
    t_atom nm;
    atom_setsym(&nm, gensym("colour"));
    jinspector_name_setvalue(&insp, first, 1, &nm);
    EXPECT_EQ(first->name, gensym("colour"));
    EXPECT_EQ(object_attr_get(a, gensym("untitled_attr_1")), nullptr);
    EXPECT_EQ(object_attr_getsym(b, gensym("colour")), gensym("kept"));
    t_object* filed = nullptr;
    // The row must be filed again under its new name, or a later lookup would miss it.
    hashtab_lookup(insp.rows, gensym("colour"), &filed);
    EXPECT_EQ(filed, &first->ob);

    // Renaming onto a name the object already has is refused.
    atom_setsym(&nm, gensym("size"));
    jinspector_name_setvalue(&insp, first, 1, &nm);
    EXPECT_EQ(first->name, gensym("colour"));
    // Still the initial 0: the refused rename did not write the value "kept" over the existing
    // attribute.
    EXPECT_EQ(object_attr_getlong(a, gensym("size")), 0);

    // Takes the attribute off both objects and the row out of the table.
    jinspector_tool_removeinstance(&insp, first);
    EXPECT_EQ(object_attr_get(a, gensym("colour")), nullptr);
    EXPECT_EQ(object_attr_get(b, gensym("colour")), nullptr);
    filed = nullptr;
    EXPECT_NE(hashtab_lookup(insp.rows, gensym("colour"), &filed), QOR_ERR_NONE);
    // A class attribute is not removed.
    t_attreditor* size = row("size");
    jinspector_tool_removeinstance(&insp, size);
    EXPECT_TRUE(object_attr_get(a, gensym("size")));
}

TEST_F(Cells, Clues)
{
    CellsThing* a = thing();
    inspect({a});
    char head[256], text[1024];
    long msg = -1, extra = -1;
    jinspector_cell_clue(&insp, gensym("value"), row("size"), head, text, &msg, &extra);
    EXPECT_STREQ(head, "Size");
    EXPECT_STREQ(text, "No reference description available");
    EXPECT_EQ(msg, 0);
    EXPECT_EQ(extra, 0);
    // With this set the call gives keys in place of finished text: the head becomes clueclass, the
    // text the attribute name, and msg turns from 0 to 1.
    insp.cluelookupattr = 1;
    jinspector_cell_clue(&insp, gensym("value"), row("size"), head, text, &msg, &extra);
    EXPECT_STREQ(head, "inspector");
    EXPECT_STREQ(text, "size");
    EXPECT_EQ(msg, 1);
    jinspector_columnheaderclue(&insp, gensym("value"), 0, head, text, &msg);
    // The key for a header is the column name with "header" added.
    EXPECT_STREQ(text, "valueheader");
}

}  // namespace
