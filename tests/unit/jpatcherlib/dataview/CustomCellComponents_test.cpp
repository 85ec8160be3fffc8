// Check box, slider, colour and menu cells of a data view shown in a stand-in
// patcher view, with no display: clicks injected as mouse events, menus
// answered by a stand-in, colour gestures through the cell's colour proxy,
// colour drops, and what reaches the client (values, begin/end, "selected").
#include <gtest/gtest.h>

#include <functional>
#include <malloc.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataview_test_view.h"
#include "jpatcherlib/dataview/CustomCellComponents.h"
#include "jpatcherlib/dataview/jdataview_internal.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/windows/fontpanel.h"
#include "prefs_support.h"
#include "method_cast.h"
#include "qor/qor.h"
#include "../ui_hooks.h"

using dvtest::Shown;

namespace {

// Holds just the object header. The answers the client gives and the calls it records live in
// cs(), so the tests can set them up before the data view asks and read them afterwards.
struct CellClient {
    t_object ob;
};

// Rows are keyed by the number packed into the row pointer, which starts at 1. The table's own row
// index is one less, so client row 1 is table row 0.
struct CellState {
    std::map<long, std::vector<t_atom>> values;   // row -> the cell's value
    std::map<long, std::pair<long, long>> kind;   // row -> (component type, options)
    std::vector<std::string> menu {"red", "green", "blue"};
    long menuCurrent = -1;
    bool giveEnabled = false;                     // hand a new enabled array with each menu
    long enabledGiven = 0;
    std::vector<std::string> log;                 // "begin r", "value r: ...", "end r", "selected r"
};

// The state is shared by the message functions and the tests. SetUp assigns a fresh CellState, so
// a log or value left by one test does not reach the next.
CellState& cs()
{
    static CellState s;
    return s;
}

// A row reference is just a number in pointer form: row 3 is the pointer value 3. It must never be
// dereferenced, and numbering from 1 keeps a row from looking like a null pointer.
long rowOf(void* r) { return static_cast<long>(reinterpret_cast<intptr_t>(r)); }
void* rowPtr(long r) { return reinterpret_cast<void*>(r); }

std::string atomText(const t_atom* a)
{
    switch (atom_gettype(a)) {
    case A_LONG: return std::to_string(atom_getlong(a));
    // Two fixed decimals make logged floats comparable as text: 0.5 becomes "0.50" and 1 becomes
    // "1.00". The symbol case adds quotes, so the symbol '2' cannot be mistaken for the number 2.
    case A_FLOAT: {
        char b[32];
        snprintf(b, sizeof b, "%.2f", atom_getfloat(a));
        return b;
    }
    case A_SYM: return std::string("'") + atom_getsym(a)->s_name + "'";
    default: return "?";
    }
}

void cc_getcellvalue(CellClient*, t_symbol*, void* r, long* argc, t_atom* argv)
{
    // Looking up an unknown row creates an empty entry, so a row that was given no value takes the
    // same path as one whose value list is empty.
    auto& v = cs().values[rowOf(r)];
    if (v.empty())
        return;                                   // as a client that answers nothing: the count is left alone
    // On entry the count is the room in the caller's array, on return the number of atoms written.
    // The minimum keeps a long stored value from running past that array.
    long n = std::min<long>(*argc, static_cast<long>(v.size()));
    for (long i = 0; i < n; ++i)
        argv[i] = v[static_cast<size_t>(i)];
    *argc = n;
}

// Writes the whole message as one log line, then stores the atoms as the row's value. An editor
// that asks again after an edit therefore reads back what it sent. A single float 0.75 for row 2
// logs "value 2: 0.75".
void cc_value(CellClient*, t_symbol*, void* r, long argc, t_atom* argv)
{
    std::string line = "value " + std::to_string(rowOf(r)) + ":";
    for (long i = 0; i < argc; ++i)
        line += " " + atomText(argv + i);
    cs().log.push_back(line);
    cs().values[rowOf(r)].assign(argv, argv + argc);
}

void cc_begin(CellClient*, t_symbol*, void* r) { cs().log.push_back("begin " + std::to_string(rowOf(r))); }
void cc_end(CellClient*, t_symbol*, void* r) { cs().log.push_back("end " + std::to_string(rowOf(r))); }

long cc_selected(CellClient*, t_symbol*, void* r)
{
    cs().log.push_back("selected " + std::to_string(rowOf(r)));
    return 0;
}

void cc_rowcomp(CellClient*, t_symbol*, void* r, long* type, long* options)
{
    // A row without an entry yields the pair 0, 0. The tests use type 1 for check boxes, 3 for
    // sliders, 4 for colours and 5 for menus; the options are bits that can be added together.
    auto k = cs().kind[rowOf(r)];
    *type = k.first;
    *options = k.second;
}

// A block large enough that the allocator maps it on its own, so that freeing
// it shows in the process's mapped-memory count.
constexpr t_ptr_int kEnabledBytes = 8 << 20;

// Reads the allocator's total of bytes in separately mapped blocks for the whole process, so only
// the difference between two readings means anything.
size_t mappedBytes()
{
    return mallinfo2().hblkhd;
}

// Answers with the menu's texts as symbols, cut off at the room the caller offers, and the index
// of the current item. When an array of enabled flags is handed over, the caller owns it and has
// to free it.
void cc_getcellmenu(CellClient*, t_symbol*, void*, long* argc, t_atom* argv, char** enabled, long* current)
{
    long n = 0;
    for (auto& m : cs().menu)
        if (n < *argc)
            atom_setsym(argv + n++, gensym(m.c_str()));
    *argc = n;
    *current = cs().menuCurrent;
    // With a null pointer or the switch off, the caller's variable is left as it was, so the other
    // menu tests run without any flag array.
    if (enabled && cs().giveEnabled) {
        *enabled = sysmem_newptrclear(kEnabledBytes);   // a new array, as the inspector hands one
        // Flags are set for the items written, 3 for the default menu; the rest of the large block
        // stays zero. The loop condition also covers an allocation that returned null.
        for (long i = 0; *enabled && i < n; ++i)
            (*enabled)[i] = 1;
        // MenuCellFreesTheClientsEnabledArray compares this count before and after each use, which
        // proves that an array really was handed out before the memory check is trusted.
        ++cs().enabledGiven;
    }
}

// The client's font targets: two objects of its own, and the view they sit in.
void cc_getfonttarget(CellClient* x, long* count, t_object*** targets, t_object** view)
{
    *count = 2;
    *targets = reinterpret_cast<t_object**>(sysmem_newptr(2 * static_cast<long>(sizeof(t_object*))));
    (*targets)[0] = &x->ob;
    (*targets)[1] = &x->ob;
    *view = nullptr;
}

// The class is built and registered on the first call and shared by every later one, so each SetUp
// can allocate a client without registering the name twice.
t_class* cellClientClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ccc_test_client", nullptr, nullptr, sizeof(CellClient), nullptr, 0);
        struct M { const char* name; method fn; };
        // The handlers have different signatures and are stored as untyped methods. A_CANT
        // registers them without argument checking, so each handler's parameters must match what
        // the data view passes.
        for (const M& m : {M{"getcellvalue", as_method(cc_getcellvalue)}, M{"value", as_method(cc_value)},
                           M{"begin", as_method(cc_begin)}, M{"end", as_method(cc_end)},
                           M{"selected", as_method(cc_selected)}, M{"rowcomp", as_method(cc_rowcomp)},
                           M{"getcellmenu", as_method(cc_getcellmenu)},
                           M{"getfonttarget", as_method(cc_getfonttarget)}})
            class_addmethod(k, m.fn, m.name, A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// This and the next two helpers build single atoms, so a row's value can be written in place:
// {fl(1), fl(0), fl(0)} is red without alpha.
t_atom fl(double d)
{
    t_atom a;
    atom_setfloat(&a, d);
    return a;
}

t_atom lg(long l)
{
    t_atom a;
    atom_setlong(&a, l);
    return a;
}

t_atom sy(const char* s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

// Builds a single click without modifiers or dragging. The component is both the event's target
// and its origin, so the position counts from its own top left corner.
juce::MouseEvent clickOn(juce::Component* c, juce::Point<float> at = {5.0f, 5.0f})
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, c,
                            c, juce::Time(), at, juce::Time(), 1, false);
}

// A mouse press on a component, as the toolkit delivers it.
void press(juce::Component& c)
{
    // Calls the handler directly, with no hit testing before it. A component that is meant to
    // ignore the press must therefore decide that for itself.
    c.mouseDown(clickOn(&c));
}

class CellEditors : public ::testing::Test {
protected:
    // Runs once, before any component is made: the message manager must exist by then, and the
    // drag class is set up for the test that drops a colour.
    static void SetUpTestSuite()
    {
        prefstest::configRoot();                  // the font lists live in the preferences folder
        juce::MessageManager::getInstance();
        jdrag_initclass();
    }
    void SetUp() override
    {
        cs() = CellState{};
        // The recent and favourite fonts outlive a data view. They are cleared here and again in
        // TearDown, because the font menu test compares the complete list of entries.
        cellfonts::clear();
        client = static_cast<CellClient*>(object_alloc(cellClientClass()));
        dv = static_cast<t_object*>(jdataview_new());
        jdataview_setclient(dv, &client->ob);
        t_jcolumn* col = jdataview_addcolumn(dv, gensym("cell"), nullptr, 1);
        jcolumn_setwidth(col, 120);
        // The column asks the client for the editor type row by row, which lets a single column
        // hold check boxes, sliders, colours and menus side by side.
        jcolumn_setrowcomponentmsg(col, gensym("rowcomp"));
        // Names the messages an edit sends: the value itself, and the begin and end that bracket
        // it. These are the names the log lines start with.
        jcolumn_setvaluemsg(col, gensym("value"), gensym("begin"), gensym("end"));
        // The three hooks are static and shared by the whole program, so their previous values are
        // kept for TearDown to put back.
        savedMenu = DataTableComponent::runMenu;
        savedEditor = CellColourProxy::showEditor;
        savedFontPanel = cellfonts::showFontPanel;
        // Stands in for the popup: it records the entries and the area the menu was opened for,
        // then returns menuChoice as if that item id had been picked. 0 means the menu was
        // dismissed.
        DataTableComponent::runMenu = [this](juce::PopupMenu& m, juce::Rectangle<int> area) {
            offered.clear();
            ++menusShown;
            menuArea = area;
            for (juce::PopupMenu::MenuItemIterator it(m); it.next();) {
                const auto& item = it.getItem();
                // Each entry becomes text, a "*" when ticked, and its id: "Courier*=4" is a ticked
                // item with id 4, and "-=0" is a separator.
                std::string t = item.isSeparator ? "-" : item.text.toStdString();
                if (item.isTicked)
                    t += "*";
                if (!item.isEnabled && !item.isSeparator && !item.isSectionHeader)
                    t += " (off)";
                offered.push_back(t + "=" + std::to_string(item.itemID));
            }
            return menuChoice;
        };
        // Opening the editor records its first colour. Of the two functions returned, one records
        // a later colour and the other counts a close, so the size of editorColours counts
        // openings and updates together.
        CellColourProxy::showEditor = [this](CellColourProxy&, juce::Colour c) -> CellColourProxy::Editor {
            editorColours.push_back(c);
            return {[this](juce::Colour shown) { editorColours.push_back(shown); }, [this] { ++editorsClosed; }};
        };
        cellfonts::showFontPanel = [this](t_object*) { ++fontPanels; };
    }
    void TearDown() override
    {
        shown.reset();
        DataTableComponent::runMenu = savedMenu;
        CellColourProxy::showEditor = savedEditor;
        cellfonts::showFontPanel = savedFontPanel;
        cellfonts::clear();
        object_free(dv);
        object_free(client);
    }

    // Rows 1 .. n: each row's component type, options and value; then the view.
    void show(std::vector<std::tuple<long, long, std::vector<t_atom>>> rows)
    {
        // Numbers the rows in the order given: the third entry becomes client row 3 and table row
        // 2. Type, options and value are stored before the row is added, so the client can answer
        // as soon as it is asked.
        long r = 1;
        for (auto& row : rows) {
            cs().kind[r] = {std::get<0>(row), std::get<1>(row)};
            cs().values[r] = std::get<2>(row);
            jdataview_addrow(dv, rowPtr(r++));
        }
        shown = std::make_unique<Shown>(dv, 200, 150);
        shown->render();
    }

    // Takes the client's row number, from 1, and returns null if the cell has no editor or one of
    // another type. The tests therefore check the result before using it; that check also proves
    // the type.
    template <typename T>
    T* cell(long row)
    {
        const int id = static_cast<int>(jdataview_colname2id(dv, gensym("cell")));
        return dynamic_cast<T*>(shown->view()->getTable().getCellComponent(id, static_cast<int>(row - 1)));
    }

    juce::Image renderCell(juce::Component* c)
    {
        // The white ground gives translucent parts a known colour to blend with. Passing false to
        // the paint call keeps the component's own alpha in force, which the disabled menu test
        // measures.
        juce::Image img(juce::Image::ARGB, c->getWidth(), c->getHeight(), true);
        juce::Graphics g(img);
        g.fillAll(juce::Colours::white);
        c->paintEntireComponent(g, false);
        return img;
    }

    CellClient* client = nullptr;
    t_object* dv = nullptr;
    std::unique_ptr<Shown> shown;
    std::function<int(juce::PopupMenu&, juce::Rectangle<int>)> savedMenu;
    std::function<CellColourProxy::Editor(CellColourProxy&, juce::Colour)> savedEditor;
    std::function<void(t_object*)> savedFontPanel;
    std::vector<std::string> offered;
    juce::Rectangle<int> menuArea;
    int menusShown = 0;
    int menuChoice = 0;
    std::vector<juce::Colour> editorColours;
    int editorsClosed = 0;
    int fontPanels = 0;
};

// ---- check box --------------------------------------------------------------

TEST_F(CellEditors, CheckBoxClickReportsBeginValueEndThenSelected)
{
    // One box starts off and one on, so the two edits below cover both directions: the click sends
    // 1 for row 1, the return key 0 for row 2.
    show({{1, 0, {lg(0)}}, {1, 0, {lg(1)}}});
    auto* a = cell<CheckBoxCustomComponent>(1);
    auto* b = cell<CheckBoxCustomComponent>(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(a->getButton().getToggleState());
    EXPECT_TRUE(b->getButton().getToggleState());
    EXPECT_TRUE(cs().log.empty()) << "reading the state reports nothing";
    EXPECT_EQ(a->getButton().getBounds(), a->getLocalBounds().reduced(2));
    press(a->getButton());
    EXPECT_EQ(cs().log, (std::vector<std::string>{"begin 1", "value 1: 1", "end 1", "selected 1"}));
    // The click must also select the row in the table itself, not just send "selected". Client row
    // 1 is index 0 of the first section.
    EXPECT_TRUE(shown->view()->getTable().isRowSelectedInSection(jdataview_getnthsection(dv, 0), 0));
    cs().log.clear();
    b->returnKeyPressed();
    EXPECT_EQ(cs().log, (std::vector<std::string>{"begin 2", "value 2: 0", "end 2", "selected 2"}));
}

TEST_F(CellEditors, DisabledOptionDisablesEveryKind)
{
    // 0x1000 is the option that disables an editor. It is given to four types at once; the empty
    // value of the menu row shows that no value is needed for it.
    show({{1, 0x1000, {lg(0)}}, {3, 0x1000, {fl(1)}}, {4, 0x1000, {fl(1), fl(0), fl(0)}}, {5, 0x1000, {}}});
    EXPECT_FALSE(cell<CheckBoxCustomComponent>(1)->isEnabled());
    EXPECT_FALSE(cell<SliderCustomComponent>(2)->isEnabled());
    EXPECT_FALSE(cell<ColorCustomComponent>(3)->isEnabled());
    EXPECT_FALSE(cell<MenuCustomComponent>(4)->isEnabled());
    auto* box = cell<CheckBoxCustomComponent>(1);
    press(box->getButton());
    EXPECT_TRUE(cs().log.empty()) << "a disabled check box ignores the click";
}

// Watches the data view's "rowenabled" and "cellenabled" notices: what the
// editor of the row they name shows to whoever learns of the change.
struct EnableWatch {
    // Attached to the data view, this object receives its notices and passes the two about
    // enabling to s_enableWatch. While that function is empty, the notices are dropped.
    t_object ob;
};
std::function<void(t_symbol*, void*)> s_enableWatch;
t_errorcode enablewatch_notify(EnableWatch*, t_symbol*, t_symbol* msg, void*, void* data)
{
    if (s_enableWatch && (msg == gensym("rowenabled") || msg == gensym("cellenabled")))
        s_enableWatch(msg, data);
    return 0;
}
t_object* newEnableWatch()
{
    static t_class* c = [] {
        t_class* k = class_new("cellenablewatch", nullptr, nullptr, sizeof(EnableWatch), nullptr, 0);
        class_addmethod(k, as_method(enablewatch_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return static_cast<t_object*>(object_alloc(c));
}

// Enabling a row or a cell does not enable an editor its client made disabled,
// not even for the moment its watchers learn of it; disabling and enabling
// again reaches the editors without the option.
TEST_F(CellEditors, EnablingARowOrCellKeepsTheDisabledOption)
{
    show({{1, 0x1000, {lg(0)}}, {2, 0x1000, {sy("a")}}, {3, 0x1000, {fl(1)}}, {1, 0, {lg(0)}}, {2, 0, {sy("b")}}});
    // Indexed by client row minus 1, matching the five rows above: the first three carry the
    // disabled option, the last two do not.
    const bool optioned[] = {true, true, true, false, false};
    t_object* watch = newEnableWatch();
    object_attach_byptr_register(watch, dv, gensym("nobox"));
    std::vector<std::string> seenByWatchers;
    s_enableWatch = [&](t_symbol* msg, void* data) {
        // The row in the notice is the table's, counted from 0, so "row < 3" picks the three
        // optioned rows and the text adds 1 to name the client's row.
        const long row = static_cast<const _celldesc*>(data)->row;
        const int id = static_cast<int>(jdataview_colname2id(dv, gensym("cell")));
        juce::Component* c = shown->view()->getTable().getCellComponent(id, static_cast<int>(row));
        // Looks at the editor while the notice is being delivered. A brief wrong state that is
        // corrected afterwards would escape the checks in the loop below, but is caught here.
        if (c && row < 3 && c->isEnabled())
            seenByWatchers.push_back(std::string(msg->s_name) + " row " + std::to_string(row + 1));
    };
    struct Step {
        const char* what;
        bool cell;   // else the row
        long enabled;
    };
    // The steps build on one another: each "off" is undone by the following "on", so the cell
    // steps start with all rows enabled again.
    const Step steps[] = {{"row off", false, 0}, {"row on", false, 1}, {"cell off", true, 0}, {"cell on", true, 1}};
    for (const Step& st : steps) {
        for (long r = 1; r <= 5; ++r) {
            if (st.cell)
                jdataview_enablecell(dv, gensym("cell"), rowPtr(r), st.enabled);
            else
                jdataview_enablerow(dv, rowPtr(r), st.enabled);
        }
        for (long r = 1; r <= 5; ++r) {
            const int id = static_cast<int>(jdataview_colname2id(dv, gensym("cell")));
            juce::Component* c = shown->view()->getTable().getCellComponent(id, static_cast<int>(r - 1));
            ASSERT_NE(c, nullptr) << st.what << " row " << r;
            // For "row on", row 4 expects enabled because it has no option, and row 1 expects
            // disabled because its option outweighs the call. For both "off" steps every row
            // expects disabled.
            EXPECT_EQ(c->isEnabled(), st.enabled != 0 && !optioned[r - 1]) << st.what << " row " << r;
        }
        shown->render();
    }
    EXPECT_TRUE(seenByWatchers.empty()) << "an optioned editor was enabled when told: "
                                        << ::testing::PrintToString(seenByWatchers);
    // The function refers to local variables of this test, so it is emptied before they go; the
    // watcher is detached before it is freed.
    s_enableWatch = nullptr;
    object_detach_byptr(watch, dv);
    object_free(watch);
}

// ---- slider -------------------------------------------------------------------

TEST_F(CellEditors, SliderReadsTheValueAndSendsMovesWithoutBeginOrEnd)
{
    // Options 3 is 1 + 2, so the second slider has both effects checked below: no text box and a
    // range from 0 to 1.
    show({{3, 0, {fl(4)}}, {3, 3, {fl(0.25)}}});
    auto* plain = cell<SliderCustomComponent>(1);
    auto* unit = cell<SliderCustomComponent>(2);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(unit, nullptr);
    EXPECT_DOUBLE_EQ(plain->getSlider().getMaximum(), 10.0) << "the toolkit's default range";
    EXPECT_NE(plain->getSlider().getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_DOUBLE_EQ(unit->getSlider().getMaximum(), 1.0) << "option 2: 0 to 1";
    EXPECT_EQ(unit->getSlider().getTextBoxPosition(), juce::Slider::NoTextBox) << "option 1: no text box";
    EXPECT_DOUBLE_EQ(plain->getSlider().getValue(), 4.0);
    EXPECT_DOUBLE_EQ(unit->getSlider().getValue(), 0.25);
    EXPECT_FALSE(plain->getSlider().getWantsKeyboardFocus());
    cs().log.clear();
    // A synchronous notification reaches the client before setValue returns, so the log can be
    // read on the next line. No drag is involved, and only the value is sent.
    unit->getSlider().setValue(0.75, juce::sendNotificationSync);
    EXPECT_EQ(cs().log, (std::vector<std::string>{"value 2: 0.75"}));
}

// ---- colour -------------------------------------------------------------------

TEST_F(CellEditors, ColourCellShowsTheClientsColourOverACheckerboard)
{
    // Four rows cover the answer lengths: four values with alpha, three without, two that are too
    // few for a colour, and none at all.
    show({{4, 0, {fl(1), fl(0), fl(0), fl(1)}}, {4, 0, {fl(0), fl(0), fl(1)}}, {4, 0, {fl(0), fl(1)}}, {4, 0, {}}});
    auto* red = cell<ColorCustomComponent>(1);
    auto* blue = cell<ColorCustomComponent>(2);
    auto* two = cell<ColorCustomComponent>(3);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(blue->getColour(), juce::Colours::blue) << "alpha 1 when the client gives three values";
    EXPECT_EQ(two->getColour(), juce::Colours::black) << "two values leave the colour as it was";
    EXPECT_EQ(cell<ColorCustomComponent>(4)->getColour(), juce::Colours::black)
        << "a client that answers nothing gives no value";
    juce::Image img = renderCell(red);
    const juce::Colour inside = img.getPixelAt(red->getWidth() / 2, red->getHeight() / 2);
    EXPECT_EQ(inside.getRed(), 255);
    EXPECT_EQ(inside.getGreen(), 0);
    EXPECT_EQ(img.getPixelAt(4, 4).getRed(), 0x80) << "the grey frame";
    // Half-transparent colours let the checkerboard through.
    cs().values[1] = {fl(0), fl(0), fl(0), fl(0.5)};
    // Changing the stored value alone does not alter the cell; setState makes it ask the client
    // again.
    red->setState();
    img = renderCell(red);
    // The two points lie ten pixels apart in the same line and fall on different squares. Black at
    // half alpha darkens both, but their difference remains visible.
    const juce::Colour a = img.getPixelAt(6, 6), b = img.getPixelAt(16, 6);
    EXPECT_NE(a.getRed(), b.getRed()) << "the squares differ under a translucent colour";
}

TEST_F(CellEditors, ColourGestureReportsOneBeginTheColoursAndOneEnd)
{
    show({{4, 0, {fl(0), fl(0), fl(1), fl(1)}}});
    auto* c = cell<ColorCustomComponent>(1);
    ASSERT_NE(c, nullptr);
    c->mouseDown(clickOn(c));
    EXPECT_EQ(cs().log, (std::vector<std::string>{"selected 1"}));
    ASSERT_EQ(editorColours.size(), 1u);
    EXPECT_EQ(editorColours[0], juce::Colours::blue) << "the editor opens with the cell's colour";
    EXPECT_TRUE(c->isSelectorShowing());
    ASSERT_NE(c->getProxy(), nullptr);
    cs().log.clear();
    // The first colour of a gesture sends "begin" before its value. The second sends just its
    // value, and "end" waits for gestureEnded.
    c->getProxy()->colourChanged(juce::Colours::red);
    c->getProxy()->colourChanged(juce::Colours::lime);
    c->getProxy()->gestureEnded();
    EXPECT_EQ(cs().log, (std::vector<std::string>{"begin 1", "value 1: 1.00 0.00 0.00 1.00", "value 1: 0.00 1.00 0.00 1.00",
                                                 "end 1"}));
    EXPECT_EQ(c->getColour(), juce::Colours::lime);
    // The client's colour changing under an open editor: the editor follows.
    cs().values[1] = {fl(1), fl(1), fl(0), fl(1)};
    // The client now says yellow while the cell still holds lime, so the open editor is told.
    // Repeating setState finds yellow on both sides and tells it nothing.
    c->setState();
    ASSERT_EQ(editorColours.size(), 2u);
    EXPECT_EQ(editorColours[1], juce::Colours::yellow);
    c->setState();
    EXPECT_EQ(editorColours.size(), 2u) << "an unchanged colour is not shown again";
    cs().log.clear();
    // The gesture was already ended above, so detaching must not send a second "end".
    c->getProxy()->detach();
    EXPECT_EQ(c->getProxy(), nullptr) << "a detached proxy is let go";
    EXPECT_FALSE(c->isSelectorShowing());
    EXPECT_TRUE(cs().log.empty()) << "no gesture was open";
    // The return key opens the editor again; the cell going away closes it.
    c->returnKeyPressed();
    EXPECT_EQ(editorColours.size(), 3u);
    shown.reset();
    // One close in total: detaching the first editor did not call its close function, while
    // destroying the cell closed the one opened by the return key.
    EXPECT_EQ(editorsClosed, 1);
}

TEST_F(CellEditors, ColourDroppedFromAnotherCellSetsFourValues)
{
    show({{4, 0, {fl(0), fl(0), fl(0), fl(1)}}});
    auto* c = cell<ColorCustomComponent>(1);
    ASSERT_NE(c, nullptr);
    // A dragged colour travels as text. The cell accepts text in that form and refuses other
    // strings, such as "words" below.
    const char* text = jdrag_color_tostring(0.0, 0.5, 1.0, 1.0);
    ASSERT_NE(text, nullptr);
    juce::DragAndDropTarget::SourceDetails details(juce::String(text), nullptr, {});
    EXPECT_TRUE(c->isInterestedInDragSource(details));
    EXPECT_FALSE(c->isInterestedInDragSource(juce::DragAndDropTarget::SourceDetails(juce::String("words"), nullptr, {})));
    c->itemDragEnter(details);
    c->itemDropped(details);
    // A drop counts as a complete edit, with its own begin and end, and sends four values
    // including alpha.
    EXPECT_EQ(cs().log, (std::vector<std::string>{"begin 1", "value 1: 0.00 0.50 1.00 1.00", "end 1"}));
    juce::Image img = renderCell(c);
    const juce::Colour inside = img.getPixelAt(c->getWidth() / 2, c->getHeight() / 2);
    EXPECT_EQ(inside.getBlue(), 255);
    // 0.5 of 255 is 127.5, so either way of rounding has to pass.
    EXPECT_NEAR(inside.getGreen(), 128, 1);
}

// ---- menu ---------------------------------------------------------------------

TEST_F(CellEditors, MenuOfOneItemShowsNothingAndChangesNothing)
{
    cs().menu = {"only"};
    show({{5, 0, {sy("only")}}});
    auto* m = cell<MenuCustomComponent>(1);
    ASSERT_NE(m, nullptr);
    // Choice 1 would pick the single item if the popup were opened, so the empty log shows that
    // the cell stopped before asking.
    menuChoice = 1;
    m->mouseDown(clickOn(m));
    EXPECT_EQ(menusShown, 0);
    EXPECT_TRUE(cs().log.empty());
}

TEST_F(CellEditors, MenuChoicesReachTheClientAsIndexOrAtom)
{
    // Item ids start at 1, so choice 3 is index 2. Option 1 sends that index, without it the
    // item's symbol is sent, and option 8 selects the row before the edit begins.
    struct Case { long options; std::vector<std::string> menu; int choice; std::vector<std::string> log; };
    const Case cases[] = {
        {1, {"red", "green", "blue"}, 3, {"begin 1", "value 1: 2", "end 1"}},           // the index
        {0, {"red", "green", "blue"}, 2, {"begin 1", "value 1: 'green'", "end 1"}},    // the item itself
        {0, {"red", "-", "blue"}, 0, {}},                                               // dismissed
        {8, {"red", "green"}, 1, {"selected 1", "begin 1", "value 1: 'red'", "end 1"}}, // selects first
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.options);
        // Every case gets a fresh client, data view and view. The framework has already called
        // SetUp and will call TearDown at the end, so this order keeps the pairs balanced. SetUp
        // does not reset menusShown, hence the line below.
        TearDown();
        SetUp();
        cs().menu = k.menu;
        cs().menuCurrent = 0;
        menusShown = 0;
        show({{5, k.options, {lg(0)}}});
        auto* m = cell<MenuCustomComponent>(1);
        ASSERT_NE(m, nullptr);
        menuChoice = k.choice;
        m->mouseDown(clickOn(m));
        EXPECT_EQ(menusShown, 1);
        EXPECT_EQ(cs().log, k.log);
        EXPECT_EQ(offered.at(0), k.menu[0] + "*=1") << "the current item is ticked";
        if (k.menu[1] == "-") {
            EXPECT_EQ(offered.at(1).substr(0, 1), "-") << "a \"-\" item is a separator";
        }
        // The current item opens over the cell: the area moves up by its row.
        EXPECT_LT(menuArea.getY(), m->getScreenBounds().getY());
        EXPECT_EQ(menuArea.getHeight(), 1);
    }
}

TEST_F(CellEditors, MenuCellDrawsTheCurrentItemAndHalfAlphaWhenDisabled)
{
    cs().menuCurrent = 1;
    show({{5, 1, {lg(1)}}, {5, 1 | 0x1000, {lg(1)}}});
    auto* on = cell<MenuCustomComponent>(1);
    auto* off = cell<MenuCustomComponent>(2);
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(on->getCurrentItem(), 1);
    juce::Image a = renderCell(on), b = renderCell(off);
    // The up arrow's middle at x 6 + 3, just above the centre line.
    const int cy = on->getHeight() / 2 - 2;
    EXPECT_EQ(a.getPixelAt(9, cy).getRed(), 100) << "arrows in grey 100 at full alpha";
    // Grey 100 at half alpha over white is about 178, well above 150 and clearly apart from the
    // 100 of the enabled cell.
    EXPECT_GT(b.getPixelAt(9, cy).getRed(), 150) << "half alpha over white";
    // Counts dark pixels from column x0 on, leaving out the last two columns. The limit of 0.4
    // separates the two cells: even black at half alpha over white has a brightness of about 0.5.
    auto ink = [](const juce::Image& img, int x0) {
        int n = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = x0; x < img.getWidth() - 2; ++x)
                n += img.getPixelAt(x, y).getBrightness() < 0.4f;
        return n;
    };
    EXPECT_GT(ink(a, 20), 0) << "the item text \"green\" is drawn right of the arrows";
    EXPECT_EQ(ink(b, 20), 0) << "disabled text is drawn at half alpha";
    menuChoice = 1;
    off->mouseDown(clickOn(off));
    off->returnKeyPressed();
    EXPECT_EQ(menusShown, 0) << "a disabled menu cell opens no menu";
}

// A client's menu hands a new array of enabled flags; the cell frees it after
// drawing the current item and after building the popup.
TEST_F(CellEditors, MenuCellFreesTheClientsEnabledArray)
{
    cs().menuCurrent = 1;
    cs().giveEnabled = true;
    show({{5, 1, {lg(1)}}});
    auto* m = cell<MenuCustomComponent>(1);
    ASSERT_NE(m, nullptr);
    struct Case {
        const char* what;
        std::function<void()> use;
    };
    for (const Case& k : {Case {"drawing the current item", [&] { renderCell(m); }},
                          Case {"the popup", [&] {
                                    // Choice 0 dismisses the menu, so this case measures building
                                    // the popup without an edit after it.
                                    menuChoice = 0;
                                    m->mouseDown(clickOn(m));
                                }}}) {
        const size_t before = mappedBytes();
        const long given = cs().enabledGiven;
        k.use();
        EXPECT_GT(cs().enabledGiven, given) << k.what;
        // A mapped array that was kept would raise the count by at least kEnabledBytes, so staying
        // below that sum is the sign of its release.
        EXPECT_LT(mappedBytes(), before + static_cast<size_t>(kEnabledBytes)) << k.what << ": the array is freed";
    }
    cs().giveEnabled = false;
}

TEST_F(CellEditors, FontMenuOffersRecentAndFavouriteFonts)
{
    show({{5, 2, {}}, {5, 2 | 0x20, {sy("Courier")}}});
    auto* none = cell<MenuCustomComponent>(1);
    auto* courier = cell<MenuCustomComponent>(2);
    ASSERT_NE(none, nullptr);
    ASSERT_NE(courier, nullptr);
    // No value: no ticked entry, the menu opens below the cell.
    menuChoice = 1;
    none->mouseDown(clickOn(none));
    EXPECT_EQ(offered, (std::vector<std::string>{"Show Fonts=1"}));
    EXPECT_EQ(menuArea.getY(), none->getScreenBounds().getBottom());
    EXPECT_EQ(fontPanels, 1);
    EXPECT_EQ(cs().log, (std::vector<std::string>{"begin 1", "end 1"})) << "\"Show Fonts\" sets no value";
    // A named font: it becomes a recent font and can be made a favourite.
    cs().log.clear();
    // The ids fall into ranges: 1 shows the font panel, 2 clears, recent fonts count up from 3,
    // favourites from 1000, and 2000 adds the current font to the favourites.
    menuChoice = 2000;
    courier->mouseDown(clickOn(courier));
    EXPECT_EQ(offered, (std::vector<std::string>{"Show Fonts=1", "Clear=2", "-=0", "Recently Used:=0", "Courier*=3",
                                                 "Add Courier to Favorites=2000"}));
    EXPECT_EQ(cs().log, (std::vector<std::string>{"begin 2", "end 2"}));
    EXPECT_EQ(cellfonts::favorites(), (std::vector<t_symbol*>{gensym("Courier")}));
    cellfonts::addRecent(gensym("Arial"));
    menuChoice = 3;                                        // "Arial", sorted first, after "Clear"
    courier->mouseDown(clickOn(courier));
    // Arial takes id 3 and moves Courier to 4. Courier is now a favourite, so the entry to add it
    // has given way to a favourites section.
    EXPECT_EQ(offered, (std::vector<std::string>{"Show Fonts=1", "Clear=2", "-=0", "Recently Used:=0", "Arial=3",
                                                 "Courier*=4", "-=0", "Favorites:=0", "Courier=1000"}));
    EXPECT_EQ(cs().log.back(), "end 2");
    EXPECT_EQ(cs().log[cs().log.size() - 2], "value 2: 'Arial'");
    menuChoice = 2;
    courier->returnKeyPressed();
    EXPECT_EQ(cs().log[cs().log.size() - 2], "value 2: ''") << "\"Clear\" sets the empty symbol";
    // The lists are the font panel's own: what it records, the menu offers.
    fontpanel_addfavorite(gensym("Times"));
    EXPECT_EQ(cellfonts::favorites(), (std::vector<t_symbol*>{gensym("Courier"), gensym("Times")}));
}

namespace fontwatch {
bool visible = false;
const t_fontpanel_native k_native = {
    [] { visible = true; },
    [] { visible = false; },
    []() -> long { return visible; },
    [](t_symbol*, const double*, long, long, double) {},
};
} // namespace fontwatch

TEST_F(CellEditors, ShowFontsPointsTheFontPanelAtTheClientsTargets)
{
    // SetUp replaced this hook with a counter; putting the saved one back lets the menu choice run
    // through to the font panel.
    cellfonts::showFontPanel = savedFontPanel;             // the program's own: no test hook
    fontpanel_setnative(&fontwatch::k_native);
    fontwatch::visible = false;
    show({{5, 2, {sy("Courier")}}});
    auto* c = cell<MenuCustomComponent>(1);
    ASSERT_NE(c, nullptr);
    menuChoice = 1;
    c->mouseDown(clickOn(c));
    EXPECT_TRUE(fontwatch::visible);
    t_object** targets = nullptr;
    // The count and both pointers are the ones cc_getfonttarget hands out, which shows that the
    // panel's targets came from the client.
    ASSERT_EQ(fontpanel_gettargets(&targets), 2);
    EXPECT_EQ(targets[0], &client->ob);
    EXPECT_EQ(targets[1], &client->ob);
    // A data view without a client, or none at all, changes nothing.
    fontwatch::visible = false;
    jdataview_setclient(dv, nullptr);
    jdataview_updatefontpanelforclient(dv, 1);
    jdataview_updatefontpanelforclient(nullptr, 1);
    EXPECT_FALSE(fontwatch::visible);
    jdataview_setclient(dv, &client->ob);
    object_method(fontpanel_getinstance(), gensym("set"), 0L, static_cast<t_atom*>(nullptr), static_cast<t_object*>(nullptr));
    fontpanel_setnative(nullptr);
}

} // namespace
