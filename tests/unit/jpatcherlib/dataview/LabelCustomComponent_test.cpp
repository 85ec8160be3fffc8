// Text cells of a data view shown in a stand-in patcher view, with no display:
// opening the editor, typing through injected key events, how the edit is
// stored (atoms, one symbol, a string object, a value with its unit), value
// and unit menus, number drags, and an open edit whose row moves away.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dataview_test_view.h"
#include "jpatcherlib/dataview/LabelCustomComponent.h"
#include "jpatcherlib/dataview/jdataview_cells.h"
#include "method_cast.h"
#include "qor/qor.h"
#include "qor/qor_string.h"

using dvtest::Shown;

namespace {

// Holds just the object header. What the methods answer and record is in ts(), so a test can set
// it without going through the client.
struct TextClient {
    t_object ob;
};

// Per row: the cell's values as text, the options of its text cell, whether it may be edited.
struct TextState {
    std::map<long, std::vector<std::string>> values;
    std::map<long, long> options;
    std::vector<std::string> stored;              // "row: atoms" for every value message
    std::vector<std::string> changes;             // "begin row" / "end row"
    std::vector<std::string> menu {"a", "b", "c"};
    // Upper limit that the value method puts on integers; the default is far above the numbers
    // used, so it changes nothing until a test lowers it.
    long clampAt = 1000000;
    bool editable = true;
};

// One state shared by the client's methods and the tests. SetUp assigns a fresh one, so nothing
// carries over from test to test.
TextState& ts()
{
    static TextState s;
    return s;
}

// Row ids are plain integers carried in the pointer argument and never dereferenced. Numbering
// starts at 1 in show(), so no row has a null id.
long labelcustomcomponent_rowOf(void* r) { return static_cast<long>(reinterpret_cast<intptr_t>(r)); }
void* labelcustomcomponent_rowPtr(long r) { return reinterpret_cast<void*>(r); }

// Picks the narrowest type that takes the whole text: "440" becomes a long, "5.3" a float, "Hz" a
// symbol. The empty check is needed because parsing an empty string also ends at its terminator
// and would otherwise give 0.
void toAtom(const std::string& text, t_atom* a)
{
    char* end = nullptr;
    long l = strtol(text.c_str(), &end, 10);
    if (end && *end == 0 && !text.empty()) {
        atom_setlong(a, l);
        return;
    }
    double d = strtod(text.c_str(), &end);
    if (end && *end == 0 && !text.empty())
        atom_setfloat(a, d);
    else
        atom_setsym(a, gensym(text.c_str()));
}

// Joins the row's values with spaces, so {"440", "Hz"} reads "440 Hz". Text longer than the given
// buffer is cut, still terminated.
void tc_getcelltext(TextClient*, t_symbol*, void* r, char* text, long size)
{
    std::string joined;
    for (auto& v : ts().values[labelcustomcomponent_rowOf(r)])
        joined += (joined.empty() ? "" : " ") + v;
    snprintf(text, static_cast<size_t>(size), "%s", joined.c_str());
}

// On entry argc is the room in argv, on return the number of atoms written, so a row with more
// values than fit is cut short.
void tc_getcellvalue(TextClient*, t_symbol*, void* r, long* argc, t_atom* argv)
{
    auto& v = ts().values[labelcustomcomponent_rowOf(r)];
    long n = std::min<long>(*argc, static_cast<long>(v.size()));
    for (long i = 0; i < n; ++i)
        toAtom(v[static_cast<size_t>(i)], argv + i);
    *argc = n;
}

// Records the message as one line for the tests and also replaces the row's values, so that the
// next getcellvalue answers what was stored, after any clamping.
void tc_value(TextClient*, t_symbol*, void* r, long argc, t_atom* argv)
{
    std::vector<std::string> v;
    std::string line = std::to_string(labelcustomcomponent_rowOf(r)) + ":";
    for (long i = 0; i < argc; ++i) {
        std::string s;
        // The string object belongs to the receiver here: its text is copied out and the object
        // freed, so it must not be used after this.
        if (atom_gettype(argv + i) == A_OBJ) {
            auto* str = static_cast<t_string*>(atom_getobj(argv + i));
            s = std::string("string ") + string_getptr(str);
            object_free(str);
        } else if (atom_gettype(argv + i) == A_LONG) {
            long x = static_cast<long>(atom_getlong(argv + i));
            // The clamped number is both recorded and kept, so with clampAt at 10 an incoming 25
            // is answered as 10 from then on.
            s = std::to_string(std::min(x, ts().clampAt));
        } else if (atom_gettype(argv + i) == A_FLOAT) {
            // std::to_string writes six decimals, which is why a test expects 5.300000.
            s = std::to_string(atom_getfloat(argv + i));
        } else {
            std::string name = atom_getsym(argv + i)->s_name;
            // The quotes tell one symbol with a space in it from two atoms: '12 apples' against 12
            // apples.
            s = name.find(' ') != std::string::npos ? "'" + name + "'" : name;
        }
        v.push_back(s);
        line += " " + s;
    }
    ts().stored.push_back(line);
    ts().values[labelcustomcomponent_rowOf(r)] = v;
}

void tc_begin(TextClient*, t_symbol*, void* r) { ts().changes.push_back("begin " + std::to_string(labelcustomcomponent_rowOf(r))); }
void tc_end(TextClient*, t_symbol*, void* r) { ts().changes.push_back("end " + std::to_string(labelcustomcomponent_rowOf(r))); }

// The cell type is the same for all rows; just the options differ, which lets one test mix, say, a
// read-only and an editable row.
void tc_rowcomp(TextClient*, t_symbol*, void* r, long* type, long* options)
{
    *type = 2;
    *options = ts().options[labelcustomcomponent_rowOf(r)];
}

long tc_getcelleditable(TextClient*, t_symbol*, void*) { return ts().editable ? 1 : 0; }

// The array is allocated anew on each call and passed out through argv, unlike getcellmenu, which
// fills an array supplied by the caller.
void tc_getcellunitsyms(TextClient*, t_symbol*, void*, long* argc, t_atom** argv)
{
    *argc = 2;
    *argv = reinterpret_cast<t_atom*>(sysmem_newptr(2 * sizeof(t_atom)));
    atom_setsym(*argv, gensym("Hz"));
    atom_setsym(*argv + 1, gensym("ms"));
}

// Writes one symbol per menu entry. A current index of -1 says that none of them is the present
// value, whatever the cell holds.
void tc_getcellmenu(TextClient*, t_symbol*, void*, long* argc, t_atom* argv, char**, long* current)
{
    long n = 0;
    for (auto& m : ts().menu)
        atom_setsym(argv + n++, gensym(m.c_str()));
    *argc = n;
    *current = -1;
}

// The class is made and registered on the first call and reused by later fixtures, since the
// static is initialised once.
t_class* textClientClass()
{
    static t_class* c = [] {
        t_class* k = class_new("lcc_test_client", nullptr, nullptr, sizeof(TextClient), nullptr, 0);
        struct M { const char* name; method fn; };
        // The names must match the messages that the data view sends and those set on the column
        // in SetUp. A_CANT marks methods with C arguments that are not checked or callable as
        // typed messages.
        for (const M& m : {M{"getcelltext", as_method(tc_getcelltext)}, M{"getcellvalue", as_method(tc_getcellvalue)},
                           M{"value", as_method(tc_value)}, M{"begin", as_method(tc_begin)}, M{"end", as_method(tc_end)},
                           M{"rowcomp", as_method(tc_rowcomp)}, M{"getcelleditable", as_method(tc_getcelleditable)},
                           M{"getcellunitsyms", as_method(tc_getcellunitsyms)},
                           M{"getcellmenu", as_method(tc_getcellmenu)}})
            class_addmethod(k, m.fn, m.name, A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

class TextCell : public ::testing::Test {
protected:
    static void SetUpTestSuite() { juce::MessageManager::getInstance(); }
    void SetUp() override
    {
        // Reset before anything else, because the client's methods read this state as soon as the
        // data view calls them.
        ts() = TextState{};
        client = static_cast<TextClient*>(object_alloc(textClientClass()));
        dv = static_cast<t_object*>(jdataview_new());
        jdataview_setclient(dv, &client->ob);
        t_jcolumn* col = jdataview_addcolumn(dv, gensym("text"), nullptr, 1);
        jcolumn_setwidth(col, 200);
        jcolumn_setmaxwidth(col, 400);
        // From here the column asks the client for each row's cell type and options, and the next
        // call names the messages that carry an edit: begin, value, end.
        jcolumn_setrowcomponentmsg(col, gensym("rowcomp"));
        jcolumn_setvaluemsg(col, gensym("value"), gensym("begin"), gensym("end"));
        // runMenu is shared by all tables and some tests replace it, so it is kept here and put
        // back in TearDown.
        savedMenu = DataTableComponent::runMenu;
    }
    void TearDown() override
    {
        // The replacements capture a test's locals by reference, so they must not stay installed
        // after it.
        DataTableComponent::runMenu = savedMenu;
        // The view goes first, then the data view it shows, then the client that the data view
        // calls.
        shown.reset();
        object_free(dv);
        object_free(client);
    }

    // Rows 1 .. n with the given values and text cell options, then the view.
    void show(std::vector<std::pair<std::vector<std::string>, long>> rows)
    {
        long r = 1;
        for (auto& [values, options] : rows) {
            // Values and options are in place before the row is added, so any question about the
            // row finds its answer. Rows from an earlier call are not removed; a test that calls
            // this again clears the data view first.
            ts().values[r] = values;
            ts().options[r] = options;
            jdataview_addrow(dv, labelcustomcomponent_rowPtr(r++));
        }
        shown = std::make_unique<Shown>(dv, 300, 200);
        shown->render();
    }

    // Turns a row id into a table position by subtracting 1, which holds while no row has been
    // deleted or reordered. The result is null if the cell is not a text cell.
    LabelCustomComponent* cell(long row)
    {
        int id = jdataview_colname2id(dv, gensym("text"));
        return dynamic_cast<LabelCustomComponent*>(shown->view()->getTable().getCellComponent(id, static_cast<int>(row - 1)));
    }

    // Types the text into the open editor, then Return.
    static void type(LabelCustomComponent* c, const std::string& text)
    {
        juce::TextEditor* ed = c->getLabel().getCurrentTextEditor();
        // A failed assertion here leaves just this helper, not the test that called it.
        ASSERT_NE(ed, nullptr) << "no editor open";
        // Selecting everything makes the first typed character replace the old text instead of
        // adding to it.
        ed->selectAll();
        for (char ch : text)
            ed->keyPressed(juce::KeyPress(ch, 0, ch));
        ed->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    }

    std::function<int(juce::PopupMenu&, juce::Rectangle<int>)> savedMenu;
    TextClient* client = nullptr;
    t_object* dv = nullptr;
    std::unique_ptr<Shown> shown;
};

TEST_F(TextCell, ReturnOpensTheEditorAndTypedTextIsStoredAsTheOptionsSay)
{
    // The same typed text is used with each option, so just the form in which it is stored
    // differs.
    struct Case { long options; const char* typed; const char* stored; };
    const Case cases[] = {
        {0, "12 apples", "1: 12 apples"},               // parsed into atoms
        {0x1, "12 apples", "1: '12 apples'"},           // one symbol
        {0x4000, "12 apples", "1: string 12 apples"},   // one string object
    };
    for (const Case& k : cases) {
        ts().stored.clear();
        ts().changes.clear();
        // The old view is dropped before the rows are cleared and shown again, so each case starts
        // with new cells.
        shown.reset();
        jdataview_clear(dv);
        show({{{"old"}, k.options}});
        LabelCustomComponent* c = cell(1);
        ASSERT_NE(c, nullptr) << k.options;
        EXPECT_EQ(c->getLabel().getText(), "old");
        // Table position 0 is row id 1. Return goes to the table, not the cell, and must open the
        // editor of the selected row.
        shown->view()->getTable().selectRow(0);
        EXPECT_TRUE(shown->view()->getTable().keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
        ASSERT_TRUE(c->isEditing()) << k.options;
        type(c, k.typed);
        EXPECT_FALSE(c->isEditing());
        // One edit must store exactly once, inside one begin and end pair.
        ASSERT_EQ(ts().stored.size(), 1u) << k.options;
        EXPECT_EQ(ts().stored[0], k.stored) << k.options;
        EXPECT_EQ(ts().changes, (std::vector<std::string>{"begin 1", "end 1"})) << k.options;
    }
}

TEST_F(TextCell, EditingIsRefusedWhereTheClientSaysSoAndReadOnlyCellsOpenOnlyOnRequest)
{
    // Row 1 is read-only through its options, while row 2 is an ordinary cell that can be refused
    // just by the client.
    show({{{"x"}, 0x400}, {{"y"}, 0}});
    ts().editable = false;
    cell(2)->edit();
    EXPECT_FALSE(cell(2)->isEditing()) << "the client forbids editing";
    ts().editable = true;
    EXPECT_FALSE(cell(1)->getLabel().isEditableOnDoubleClick()) << "read-only: no editor on a double click";
    _celldesc d {};
    // The description ties the column and row together, and the notification then uses it to find
    // the cell to open.
    jdataview_celldesc(dv, gensym("text"), labelcustomcomponent_rowPtr(1), &d);
    jdataview_notifycomponents(dv, gensym("editcell"), &d);
    EXPECT_TRUE(cell(1)->isEditing()) << "editcell still opens it";
    // The edit cell holds the table position, so row id 1 is reported as 0.
    EXPECT_EQ(shown->view()->getEditCell().row, 0);
    EXPECT_TRUE(jdataview_iscelltextselected(dv, 1));
    EXPECT_TRUE(jdataview_iscelltextselected(dv, 0)) << "the text is highlighted when the editor opens";
    // Removes the highlighted text but leaves the editor open, which the typing that follows
    // depends on.
    jdataview_cellclear(dv);
    EXPECT_FALSE(jdataview_iscelltextselected(dv, 0));
    type(cell(1), "z");
    EXPECT_EQ(ts().stored.back(), "1: z");
}

TEST_F(TextCell, AValueWithAUnitKeepsItsUnitAndTheUnitMenuKeepsTheValue)
{
    // With this option the cell holds a number and a unit. The client answers "440 Hz" as text,
    // but the label shows the number alone.
    show({{{"440", "Hz"}, 0x80}});
    LabelCustomComponent* c = cell(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getLabel().getText(), "440");
    c->edit();
    // Just the number is typed; the unit from the cell's present value is added when it is stored.
    type(c, "220");
    EXPECT_EQ(ts().stored.back(), "1: 220 Hz");
    std::vector<std::string> offered;
    // Stands in for the popup: it records the entries, with a star for a ticked one, and returns
    // the id of the chosen item, counting from 1.
    DataTableComponent::runMenu = [&](juce::PopupMenu& m, juce::Rectangle<int>) {
        for (juce::PopupMenu::MenuItemIterator it(m); it.next();)
            offered.push_back(it.getItem().text.toStdString() + (it.getItem().isTicked ? "*" : ""));
        return 2;                                  // "ms"
    };
    c->showValueMenu();
    EXPECT_EQ(offered, (std::vector<std::string>{"Hz*", "ms"}));
    // The value is 220, not 440, because the client kept the result of the edit above. Just the
    // unit changes.
    EXPECT_EQ(ts().stored.back(), "1: 220 ms");
}

TEST_F(TextCell, TheValueMenuStoresTheChoiceOrOpensTheEditorForOther)
{
    show({{{"zz"}, 0x800}});
    LabelCustomComponent* c = cell(1);
    ASSERT_NE(c, nullptr);
    std::vector<std::string> offered;
    // Captured by reference, so changing it later changes what the menu answers. 3 picks "c", the
    // third client entry, and 4 picks Other, which follows them.
    int choice = 3;
    DataTableComponent::runMenu = [&](juce::PopupMenu& m, juce::Rectangle<int>) {
        // The menu is run more than once, and each run should leave just its own entries.
        offered.clear();
        for (juce::PopupMenu::MenuItemIterator it(m); it.next();)
            offered.push_back(it.getItem().text.toStdString() + (it.getItem().isTicked ? "*" : ""));
        return choice;
    };
    c->showValueMenu();
    EXPECT_EQ(offered, (std::vector<std::string>{"a", "b", "c", "Other...*"})) << "no current item: Other is ticked";
    EXPECT_EQ(ts().stored.back(), "1: c");
    choice = 4;
    c->showValueMenu();
    EXPECT_TRUE(c->isEditing()) << "Other opens the editor";
    // True discards what is in the editor, so closing it stores nothing. The cell is then told by
    // hand that the label's editor has gone.
    c->getLabel().hideEditor(true);
    c->labelWentAway();
    ts().stored.clear();
    c->mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, c, c, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_TRUE(ts().stored.empty()) << "the click that closed the editor opens no menu";
}

TEST_F(TextCell, NumberDragsStepByPixelAndStartFromTheClientsValue)
{
    // A positive pixelsUp means an upward drag. 30 pixels take 5 to 5 + 30 = 35 as an integer and
    // to 5 + 30 * 0.01 = 5.3 as a float.
    struct Case { long options; const char* start; int pixelsUp; const char* stored; };
    const Case cases[] = {
        {0x200, "5", 30, "1: 35"},                     // integers, 1 per pixel
        {0x100, "5", 30, "1: 5.300000"},               // floats, 0.01 per pixel
        {0x300, "5", -2, "1: 3"},                      // integers win over floats
    };
    for (const Case& k : cases) {
        shown.reset();
        jdataview_clear(dv);
        ts().stored.clear();
        ts().changes.clear();
        show({{{k.start}, k.options}});
        BoxyLabel& label = cell(1)->getLabel();
        label.beginDrag(100);
        // Screen y grows downwards, so moving up lowers the position: 30 pixels up goes from 100
        // to 70, and -2 goes down to 102.
        label.dragTo(100 - k.pixelsUp);
        label.endDrag();
        EXPECT_EQ(ts().stored.back(), k.stored) << k.options;
        // However many steps a drag has, it is one change for the client: one begin and one end.
        EXPECT_EQ(ts().changes, (std::vector<std::string>{"begin 1", "end 1"})) << k.options;
    }
    // The client clamps: the next step starts from what it answers.
    shown.reset();
    jdataview_clear(dv);
    ts().clampAt = 10;
    show({{{"5"}, 0x200}});
    BoxyLabel& label = cell(1)->getLabel();
    label.beginDrag(100);
    // 20 pixels up asks for 5 + 20 = 25, which the client stores as 10. The next pixel then counts
    // from that 10 and not from 25.
    label.dragTo(80);
    label.dragTo(79);
    label.endDrag();
    EXPECT_EQ(ts().stored.back(), "1: 10") << "10 clamped, then 10 + 1 clamped again";
}

TEST_F(TextCell, AnOpenEditGoesToItsOwnRowWhenRowsMoveUnderIt)
{
    show({{{"one"}, 0}, {{"two"}, 0}, {{"three"}, 0}});
    LabelCustomComponent* c = cell(3);
    ASSERT_NE(c, nullptr);
    c->edit();
    ASSERT_TRUE(c->isEditing());
    // Set without Return, so the text is still uncommitted when the rows change.
    c->getLabel().getCurrentTextEditor()->setText("edited");
    // Row id 3 moves from position 2 to position 1, so a store that went by position would reach
    // the wrong row or none.
    jdataview_deleterow(dv, labelcustomcomponent_rowPtr(1));             // row 3 moves up under the editor of another place
    ASSERT_FALSE(ts().stored.empty());
    EXPECT_EQ(ts().stored.back(), "3: edited") << "stored for the row it was opened on";
    // Row 2 moved too, to the first position, and must keep its own value.
    EXPECT_EQ(ts().values[2], (std::vector<std::string>{"two"}));
}

} // namespace
