// The reference sidebar window without a display: the operators view of a
// patcher whose namespace is bound to a categories dictionary (title, digest,
// sections, search filter, details pane as a user sees them), the layout with
// and without the details pane, the back and forward history, following the
// owner's selection once its window is activated, links, and freeing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../view/view_test_support.h"
#include "core/app/qorobject.h"
#include "prefs_support.h"
#include "core/app/qorobject.h"
#include "jpatcherlib/browser/uiboxes.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/reference/markup.h"
#include "jpatcherlib/reference/refbar.h"
#include "jpatcherlib/reference/refbarwindow.h"
#include "jpatcherlib/windows/jclue_comment.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_path.h"
#include "qor/qor_sysmem.h"

using namespace vtest;

namespace {

// A stand-in owner view: its patcher, its holder (a window whose view is the
// owner), and the view of its current tab.
struct t_rbwtest_owner {
    // The header comes first so that a pointer to the struct and a pointer to ob are the same
    // address; the tests pass &owner->ob where an object is wanted and get the whole struct back
    // in the methods below.
    t_object ob;
    t_object* patcher;
    t_object* holder;
    t_object* current;
};

// A window that answers getassoc with assoc. SetUp points assoc back at the owner, so owner and
// window can each be reached from the other.
struct t_rbwtest_window {
    t_object ob;
    t_object* assoc;
};

// Stands in for the qor object: the documents it was asked to show.
struct t_rbwtest_docs {
    t_object ob;
    // A pointer, because object_alloc is given just a class with a byte size and so runs no C++
    // constructor; the vector itself lives in the test and must outlive its use here.
    std::vector<std::string>* shown;
};

// Registered once per process and then shared by the tests; a null owner class means that none of
// the three has been made yet.
t_class* s_rbwtest_ownerclass = nullptr;
t_class* s_rbwtest_docsclass = nullptr;

// Records the one symbol it is sent. Any other argument list is recorded as "(bad arguments)", so
// a wrong call shows up as a failed comparison instead of going unnoticed.
void rbwtest_showdoc(t_rbwtest_docs* x, t_symbol*, long ac, t_atom* av)
{
    x->shown->push_back(ac == 1 && atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : "(bad arguments)");
}
t_class* s_rbwtest_windowclass = nullptr;

// The answer goes out through the pointer argument, as in currenttabpatcherview; getassoc differs
// and uses the return value.
void rbwtest_getholder(t_rbwtest_owner* x, t_object** out)
{
    *out = x->holder;
}

void rbwtest_currenttab(t_rbwtest_owner* x, t_object** out)
{
    *out = x->current;
}

void* rbwtest_getassoc(t_rbwtest_window* x)
{
    return x->assoc;
}

// Runs from each SetUp. The library initialisers are called every time, while the three test
// classes are registered only on the first pass.
void rbwtest_classes()
{
    prefstest::configRoot();
    m_obj_init();   // the qor object: preferences and the active window
    setup();
    markup_initclass();
    refbar_initclass();
    uiboxes_initclasses();
    jclue_comment_initclass();
    refbarwindow_initclass();
    if (s_rbwtest_ownerclass)
        return;
    t_class* c = class_new("rbwtest_owner", nullptr, nullptr, sizeof(t_rbwtest_owner), nullptr, 0);
    // The attribute reads straight from the struct field, so the patcher that SetUp stores is what
    // an attribute query on the owner returns.
    class_addattr(c, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr,
                                     offsetof(t_rbwtest_owner, patcher)));
    class_addmethod(c, as_method(rbwtest_getholder), "getholder", A_CANT, 0);
    class_addmethod(c, as_method(rbwtest_currenttab), "currenttabpatcherview", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_rbwtest_ownerclass = c;
    c = class_new("rbwtest_window", nullptr, nullptr, sizeof(t_rbwtest_window), nullptr, 0);
    class_addmethod(c, as_method(rbwtest_getassoc), "getassoc", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_rbwtest_windowclass = c;
    c = class_new("rbwtest_docs", nullptr, nullptr, sizeof(t_rbwtest_docs), nullptr, 0);
    class_addmethod(c, as_method(rbwtest_showdoc), "showdoc", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    s_rbwtest_docsclass = c;
}

// Math: abs, clip; Text: concat, upper.
t_dictionary* rbwtest_categories()
{
    // Three levels: section name, item name, then the digest symbol. Sections and items are
    // appended in alphabetical order, so the expected row strings cannot tell insertion order from
    // sorted order.
    t_dictionary* d = dictionary_new();
    auto item = [](t_dictionary* section, const char* name, const char* digest) {
        t_dictionary* i = dictionary_new();
        dictionary_appendsym(i, gensym("digest"), gensym(digest));
        dictionary_appenddictionary(section, gensym(name), reinterpret_cast<t_object*>(i));
    };
    t_dictionary* math = dictionary_new();
    item(math, "abs", "absolute value");
    item(math, "clip", "limit a value");
    t_dictionary* text = dictionary_new();
    item(text, "concat", "join");
    item(text, "upper", "capitals");
    // The inner dictionaries are reached only through the outer one from here on; the fixture
    // keeps and frees just the outer pointer.
    dictionary_appenddictionary(d, gensym("Math"), reinterpret_cast<t_object*>(math));
    dictionary_appenddictionary(d, gensym("Text"), reinterpret_cast<t_object*>(text));
    return d;
}

// Builds the surroundings that a sidebar needs: a patcher, an owner with its window, and a view of
// the patcher as the owner's current tab. Tests then call operatorsNamespace() if they want the
// operators display, make() to create the sidebar, and drawerView() to give it a view.
class RefbarWindowTest : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        rbwtest_classes();
        p = ptest::newPatcher();
        owner = static_cast<t_rbwtest_owner*>(object_alloc(s_rbwtest_ownerclass));
        holder = static_cast<t_rbwtest_window*>(object_alloc(s_rbwtest_windowclass));
        // Ties the objects into a ring: the owner names its window as holder, and that window
        // names the owner as its assoc. The follow test depends on both directions being set
        // before the sidebar is made.
        owner->patcher = reinterpret_cast<t_object*>(p);
        owner->holder = &holder->ob;
        holder->assoc = &owner->ob;
        followed = newView(p, 300, 300);
        owner->current = followed;
    }
    void TearDown() override
    {
        // The sidebar goes first, while its owner and the patcher still exist. Tests that have
        // already freed it set window to null, which skips this step.
        if (window)
            closeWindow();
        // The view is freed before the patcher it shows.
        object_free(followed);
        object_free(p);
        object_free(owner);
        object_free(holder);
        if (categories) {
            // Symbols outlive a test, so the binding is cleared before the dictionary is freed;
            // otherwise the symbol would still point at freed memory when the next test runs.
            gensym("rbwtest_ops")->s_thing = nullptr;
            object_free(categories);
        }
        runMainQueue();
    }
    // Binds the dictionary to a symbol and makes that symbol the patcher's class namespace. The
    // tests call it before make(), since they check the operators display as soon as the window
    // exists.
    void operatorsNamespace()
    {
        categories = rbwtest_categories();
        gensym("rbwtest_ops")->s_thing = reinterpret_cast<t_object*>(categories);
        object_attr_setsym(p, gensym("classnamespace"), gensym("rbwtest_ops"));
    }
    // Creates the sidebar from three arguments: a name, a zero and the owner. The result is also
    // kept in window, which the other helpers and TearDown work on, so a test has one sidebar at a
    // time.
    t_refbarwindow* make(const char* name = "")
    {
        t_atom a[3];
        atom_setsym(a, gensym(name));
        atom_setlong(a + 1, 0);
        atom_setobj(a + 2, &owner->ob);
        window = static_cast<t_refbarwindow*>(object_new_typed(gensym("nobox"), gensym("refbarwindow"), 3, a));
        return window;
    }
    // The bare view the sidebar controller asks for, sized like a drawer.
    t_object* drawerView(int w, int h)
    {
        // The 1 is cast to a pointer because object_method passes its arguments as pointer-sized
        // values. A null result is handed back unsized, for the caller's ASSERT to catch.
        auto* v = static_cast<t_object*>(object_method(window, gensym("makepatcherview"), (void*) 1));
        if (v) {
            // a view in a drawer that is not showing reports its patcher's rectangle
            t_atom r[4];
            atom_setfloat(r, 0);
            atom_setfloat(r + 1, 0);
            atom_setfloat(r + 2, w);
            atom_setfloat(r + 3, h);
            // Both sizes are set to the same values: defrect for what the view reports as its
            // rectangle, and the component bounds for what renderToImage draws.
            object_attr_setvalueof(window->patcher, gensym("defrect"), 4, r);
            patcherview_get_component(v)->setBounds(0, 0, w, h);
        }
        return v;
    }
    // Sends the notification by hand, with the view as sender and its rect attribute as data, so
    // the new size is applied at once. It needs window->view, so drawerView() has to come first.
    void layout()
    {
        // what the view tells its clients when its rectangle changes
        t_object* attr = object_attr_get(window->view, gensym("rect"));
        object_method(window, gensym("notify"), gensym("nobox"), gensym("attr_modified"), window->view, attr);
    }
    void closeWindow()
    {
        t_object* v = window->view;
        ASSERT_NE(v, nullptr);
        object_method(v, gensym("close"));   // frees the patcher, and with it the window
        // The object is gone after the close, so the pointer is cleared to keep TearDown from
        // closing it a second time.
        window = nullptr;
    }
    // Reads the text attribute of a markup box. A missing box, a failed read and an empty value
    // all give an empty string.
    std::string markupText(t_object* box)
    {
        long ac = 0;
        t_atom* av = nullptr;
        std::string s;
        if (box && object_attr_getvalueof(box, gensym("text"), &ac, &av) == QOR_ERR_NONE && ac > 0)
            s = atom_getsym(av)->s_name;
        // Starting from a null av makes the getter allocate the atoms, and the caller has to free
        // them. The text was copied into s before this point.
        sysmem_freeptr(av);
        return s;
    }
    // Asks whether a command is enabled: 1 for yes, 0 for no. The answer is the return value; done
    // is only there to be filled in and is not looked at.
    long command(const char* name)
    {
        t_atom_long done = 0;
        return reinterpret_cast<t_atom_long>(object_method(window, gensym("updatecommand"), gensym(name), &done));
    }
    void run(const char* name)
    {
        object_handlecommand(window, gensym(name), 0, nullptr, nullptr);
    }
    // Joins the entries with spaces in vector order, so two recorded displays read "operators
    // operators" and an empty history reads as an empty string.
    std::string history(const std::vector<t_symbol*>* h)
    {
        std::string s;
        for (t_symbol* e : *h)
            s += (s.empty() ? "" : " ") + std::string(e->s_name);
        return s;
    }
    // Sets the selection on the followed view, not on the sidebar, so whatever reaches the sidebar
    // has come through its own listening.
    void select(std::vector<t_object*> boxes)
    {
        std::vector<t_atom> a(boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            atom_setobj(&a[i], boxes[i]);
        object_attr_setvalueof(followed, gensym("selectedboxes"), static_cast<long>(a.size()), a.data());
    }
    // Changes the active window on the shared qor object. That object outlives the test, so a test
    // that sets it should set it back to null before the windows are freed.
    void activateOwnerWindow(t_object* w)
    {
        object_attr_setobj(qor_object(), gensym("activewindow"), w);
    }

    t_jpatcher* p = nullptr;
    t_rbwtest_owner* owner = nullptr;
    t_rbwtest_window* holder = nullptr;
    t_object* followed = nullptr;
    // Null whenever no sidebar is alive; TearDown relies on that.
    t_refbarwindow* window = nullptr;
    // Set only by operatorsNamespace(); null means there is no symbol binding to undo.
    t_dictionary* categories = nullptr;
};

// What the list of the refbar box shows in a view: "Section: row row; ...".
std::string rbwtest_rows(t_object* box, t_object* v)
{
    // The list belongs to one box in one view, so a view is needed to find it. "(no list)" keeps a
    // missing component apart from a list that is filtered down to nothing, which gives an empty
    // string.
    refbarComponent* rc = refbar_getcomponent(box, v);
    if (!rc)
        return "(no list)";
    HierarchicalListBoxModel* m = rc->getList().getHierarchicalModel();
    std::string s;
    for (int i = 0; i < m->getNumSections(); ++i) {
        void* sec = m->getSectionAtIndex(i);
        // A section whose header is hidden is left out entirely. That is why typing "abs" is
        // expected to give "Math: abs" with no trace of Text.
        if (!m->isSectionHeaderVisible(sec))
            continue;
        s += (s.empty() ? "" : "; ") + m->getSectionHeaderName(sec).toStdString() + ":";
        for (int r = 0; r < m->getNumRowsForSection(sec); ++r) {
            juce::Image icon;
            juce::String name, digest;
            m->getSectionItem(sec, r, icon, name, digest);
            s += " " + name.toStdString();
        }
    }
    return s;
}

// Counts the matching pixels in r. The rectangle is clipped to the image first, so one that
// reaches past an edge does not read outside it.
int rbwtest_count(const juce::Image& img, juce::Rectangle<int> r, bool (*match)(juce::Colour))
{
    int n = 0;
    for (int y = std::max(0, r.getY()); y < std::min(img.getHeight(), r.getBottom()); ++y)
        for (int x = std::max(0, r.getX()); x < std::min(img.getWidth(), r.getRight()); ++x)
            if (match(img.getPixelAt(x, y)))
                ++n;
    return n;
}

bool rbwtest_dark(juce::Colour c)
{
    // Brightness is the largest of the three channels on a scale of 0 to 1, so every channel has
    // to be 89 or less: 89 / 255 is 0.349 and passes, 90 / 255 is 0.353 and does not.
    return c.getBrightness() < 0.35f;
}

bool rbwtest_detailsblue(juce::Colour c)
{
    // A tolerance of 4 on each channel, so red may run from 218 to 226, green from 224 to 232 and
    // blue from 230 to 238.
    return std::abs(c.getRed() - 222) <= 4 && std::abs(c.getGreen() - 228) <= 4 && std::abs(c.getBlue() - 234) <= 4;
}

TEST_F(RefbarWindowTest, OperatorsOfABoundNamespaceAreShownAndFilteredAsTheUserTypes)
{
    operatorsNamespace();
    ASSERT_TRUE(make());
    ASSERT_TRUE(window->patcher);
    EXPECT_EQ(object_attr_getsym(window->patcher, gensym("title")), gensym("Documentation"));
    ASSERT_TRUE(window->namebox && window->digestbox && window->refbar && window->searchbox && window->detailsbox);
    EXPECT_EQ(window->operatorslink, nullptr);
    EXPECT_EQ(markupText(window->namebox), "operators");
    EXPECT_STREQ(textfield_getptr(reinterpret_cast<t_textfield*>(jbox_get_textfield(window->digestbox))), "operator list");
    EXPECT_EQ(object_attr_getsym(window->refbar, gensym("classnamespace")), gensym("rbwtest_ops"));
    EXPECT_TRUE(window->back->empty()) << "the first display records nothing";

    t_object* v = drawerView(250, 600);
    ASSERT_TRUE(v);
    layout();
    object_notify(window->searchbox, gensym("searchtext"), gensym(""));
    EXPECT_EQ(rbwtest_rows(window->refbar, v), "Math: abs clip; Text: concat upper");
    struct Case {
        const char* typed;
        const char* rows;
    };
    // The cases run on the same list one after another. "join" has to bring Text back after "abs"
    // hid it, and the last case has to restore all rows after "zz" removed them, so each search
    // must start from the full set.
    for (const Case& c : {Case {"abs", "Math: abs"}, Case {"join", "Text: concat"} /* digests match too */,
                          Case {"zz", ""},
                          Case {"", "Math: abs clip; Text: concat upper"}}) {
        object_notify(window->searchbox, gensym("searchtext"), gensym(c.typed));
        EXPECT_EQ(rbwtest_rows(window->refbar, v), c.rows) << "typed \"" << c.typed << "\"";
    }

    // What a user sees: the title in dark ink at the top left, the details
    // pane's blue-grey at the bottom, the list between them.
    const juce::Image img = patcherview_get_component(v)->renderToImage();
    savePng(img, "refbarwindow_operators.png");
    EXPECT_GT(rbwtest_count(img, {3, 0, 160, 24}, rbwtest_dark), 30) << "the title \"operators\"";
    // The strip is 200 by 20, or 4000 pixels, of which more than 3000 must have the pane's colour;
    // the rest leaves room for text. It covers y from 540 to 560, well inside a pane that starts
    // 117 above the bottom, at 483.
    EXPECT_GT(rbwtest_count(img, {20, 600 - 60, 200, 20}, rbwtest_detailsblue), 3000) << "details pane";
    EXPECT_EQ(rbwtest_count(img, {20, 300, 200, 20}, rbwtest_detailsblue), 0) << "the list is above the pane";
}

TEST_F(RefbarWindowTest, LayoutFollowsTheViewAndTheDetailsSetting)
{
    operatorsNamespace();
    ASSERT_TRUE(make());
    ASSERT_TRUE(drawerView(300, 500));
    layout();
    struct Expect {
        t_object* box;
        t_rect r;
    };
    // Read from the box so that the list's expected place follows from where the digest really
    // ends. With the expected 26 + 24, below is 50.
    t_rect digest {};
    jbox_get_patching_rect(window->digestbox, &digest);
    const double below = digest.y + digest.height;
    // For a view of 300 by 500, the name box ends at 3 + 197 = 200, where the search box starts.
    // The list runs from 52 for 500 - 50 - 120 = 330 and ends at 382, one above the details pane
    // at 383.
    for (const Expect& e : {Expect {window->namebox, {3, 0, 197, 24}}, Expect {window->digestbox, {0, 26, 300, 24}},
                            Expect {window->searchbox, {200, 1, 100, 22}},
                            Expect {window->refbar, {0, below + 2, 300, 500 - below - 120}},
                            Expect {window->detailsbox, {0, 383, 300, 119}}}) {
        t_rect r {};
        jbox_get_patching_rect(e.box, &r);
        EXPECT_NEAR(r.x, e.r.x, 0.01) << object_classname(jbox_get_object(e.box))->s_name;
        EXPECT_NEAR(r.y, e.r.y, 0.01) << object_classname(jbox_get_object(e.box))->s_name;
        EXPECT_NEAR(r.width, e.r.width, 0.01) << object_classname(jbox_get_object(e.box))->s_name;
        EXPECT_NEAR(r.height, e.r.height, 0.01) << object_classname(jbox_get_object(e.box))->s_name;
    }
    EXPECT_FALSE(jbox_get_hidden(window->detailsbox));

    // With the pane off, the list should grow from 330 to 500 - 50 = 450, and the details box
    // should be hidden, not just covered.
    object_attr_setchar(window, gensym("showdetails"), 0);
    layout();
    t_rect r {};
    jbox_get_patching_rect(window->refbar, &r);
    EXPECT_NEAR(r.height, 500 - below, 0.01) << "the list takes the full height";
    EXPECT_TRUE(jbox_get_hidden(window->detailsbox));
    const juce::Image img = patcherview_get_component(window->view)->renderToImage();
    // The strip from y 440 to 480 lies inside the area the pane took up before, from 383 down, so
    // any blue-grey left there would be counted.
    EXPECT_EQ(rbwtest_count(img, {20, 440, 200, 40}, rbwtest_detailsblue), 0) << "no details pane";
}

// Every display of the operators records the one before it; a step back
// moves an entry to the forward list, a step forward keeps it, a new display
// empties it.
TEST_F(RefbarWindowTest, BackAndForwardHistory)
{
    operatorsNamespace();
    ASSERT_TRUE(make());
    ASSERT_TRUE(drawerView(250, 600));
    t_atom ops;
    atom_setsym(&ops, gensym("operators"));
    // The count and the atom are passed by hand, as a link in the text would pass them; ops has to
    // stay alive for as long as the steps run.
    auto link = [&] { object_method(window, gensym("linkshowoperators"), (void*) 1, &ops); };
    auto back = [&] { run("refbar_back"); };
    auto fwd = [&] { run("refbar_fwd"); };
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* back;
        const char* forward;
    };
    // The steps share one window, so each row builds on the rows above it and a new row changes
    // what the later ones expect. After two links, back holds two entries; two steps back move
    // both to forward, a third changes nothing, and the final link drops what is left in forward.
    // All entries have the same name, so the strings really check the counts.
    const Step steps[] = {
        {"link", link, "operators", ""},
        {"link", link, "operators operators", ""},
        {"back", back, "operators", "operators"},
        {"back", back, "", "operators operators"},
        {"back with nothing left", back, "", "operators operators"},
        {"forward", fwd, "operators", "operators"},
        {"link", link, "operators operators", ""},
    };
    EXPECT_EQ(command("refbar_back"), 0);
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(history(window->back), s.back) << s.what;
        EXPECT_EQ(history(window->forward), s.forward) << s.what;
        // The expected string also decides the command's state: a first character other than the
        // terminator means that there is an entry to go to, so the command must be enabled.
        EXPECT_EQ(command("refbar_back"), s.back[0] ? 1 : 0) << s.what;
        EXPECT_EQ(command("refbar_fwd"), s.forward[0] ? 1 : 0) << s.what;
    }
    EXPECT_EQ(markupText(window->namebox), "operators") << "the view still shows the operators";
    EXPECT_EQ(command("refbar_help"), 0) << "the name commands need the box namespace";
}

// In the box namespace nothing is shown (no class information here) and
// nothing recorded; once the owner's window is activated the sidebar follows
// the owner's current view, and one selected box names the class.
TEST_F(RefbarWindowTest, FollowsTheOwnersSelectionAfterItsWindowIsActivated)
{
    // Window activation is delivered through the qor object, so nothing below could work without
    // it. operatorsNamespace() is not called here, which leaves the patcher in the box namespace.
    ASSERT_TRUE(qor_object());
    ASSERT_TRUE(make());
    ASSERT_TRUE(drawerView(250, 600));
    EXPECT_EQ(window->refbar, nullptr);
    EXPECT_EQ(window->followed, nullptr);
    t_object* a = reinterpret_cast<t_object*>(ptest::newBox(p, "ptest_ui", {10, 10, 40, 20}));
    t_object* b = reinterpret_cast<t_object*>(ptest::newBox(p, "ptest_ui", {10, 50, 40, 20}));

    // A window that is neither the owner's holder nor tied to the owner through assoc; activating
    // it must not start the following.
    auto* other = static_cast<t_rbwtest_window*>(object_alloc(s_rbwtest_windowclass));
    activateOwnerWindow(&other->ob);
    EXPECT_EQ(window->followed, nullptr) << "another window";
    activateOwnerWindow(&holder->ob);
    EXPECT_EQ(window->followed, followed);

    // Two boxes are selected first, while objectname is still null, so a null afterwards shows
    // that the selection was not taken up.
    select({a, b});
    EXPECT_EQ(window->objectname, nullptr) << "two boxes: nothing";
    select({a});
    EXPECT_EQ(window->objectname, gensym("ptest_ui"));
    EXPECT_TRUE(window->back->empty()) << "nothing recorded in the box namespace";
    EXPECT_EQ(window->refbar, nullptr) << "no class information: the view stays as it was";

    // While boxes are dragged the selection is not followed.
    object_notify(followed, gensym("startdrag"), nullptr);
    // Both boxes have the class ptest_ui, so the name is cleared by hand; without that, selecting
    // b would leave the same value whether or not it was read. After enddrag the name must come
    // back with no new selection made.
    window->objectname = nullptr;
    select({b});
    EXPECT_EQ(window->objectname, nullptr);
    object_notify(followed, gensym("enddrag"), nullptr);
    EXPECT_EQ(window->objectname, gensym("ptest_ui"));

    // The holder is still the active window here and TearDown frees it, so the shared qor object
    // is made to let go of it first.
    activateOwnerWindow(nullptr);
    object_free(other);
}

TEST_F(RefbarWindowTest, LinksShowClassesAndOtherWordsDoNothing)
{
    operatorsNamespace();
    ASSERT_TRUE(make());
    ASSERT_TRUE(drawerView(250, 600));
    struct Case {
        std::vector<const char*> words;
        t_symbol* name;
        const char* back;
    };
    // The rows run on one window. Only the first changes anything: it sets the name and records
    // "operators". The others must leave both as they are, so a repeated name adds no second
    // entry.
    const Case cases[] = {
        {{"object", "rbwtest_thing"}, gensym("rbwtest_thing"), "operators"},
        {{"object", "rbwtest_thing"}, gensym("rbwtest_thing"), "operators"},   // the same name: nothing
        {{"message", "bang"}, gensym("rbwtest_thing"), "operators"},
        {{"link", "type"}, gensym("rbwtest_thing"), "operators"},   // a document without a name
        {{}, gensym("rbwtest_thing"), "operators"},
    };
    for (const Case& c : cases) {
        std::vector<t_atom> a(c.words.size());
        for (size_t i = 0; i < a.size(); ++i)
            atom_setsym(&a[i], gensym(c.words[i]));
        // The word count is widened to t_atom_long before the cast, so that it fills a
        // pointer-sized argument. The row without words sends a count of 0.
        object_method(window, gensym("linkaction"), (void*) (t_atom_long) a.size(), a.data());
        EXPECT_EQ(window->objectname, c.name);
        EXPECT_EQ(history(window->back), c.back);
    }
    EXPECT_EQ(markupText(window->namebox), "operators") << "no class information: the view stays";
}

// A link naming a tutorial or a vignette found on the search path shows
// that document; one without a kind or a name, or not found, shows nothing.
TEST_F(RefbarWindowTest, DocumentLinksOpenFilesFoundOnTheSearchPath)
{
    // A random name gives each run a folder of its own, so files left by another run cannot be
    // found by mistake.
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("qor_rbwtest_" + juce::Uuid().toString());
    ASSERT_TRUE(dir.createDirectory());
    // The link carries only the bare name; its type picks the ending, .qortut.xml for a tutorial
    // and .qorvig.xml for a vignette.
    dir.getChildFile("rbwtest_intro.qortut.xml").replaceWithText("<tutorial/>");
    dir.getChildFile("rbwtest_story.qorvig.xml").replaceWithText("<vignette/>");
    short folder = 0;
    char leaf[MAX_PATH_CHARS] = {0};
    ASSERT_EQ(path_frompathname(dir.getFullPathName().toRawUTF8(), &folder, leaf), 0);
    // The default folder is shared by the whole process, so the old one is kept here and put back
    // at the end of the test.
    const short previous = path_getdefault();
    path_setdefault(folder, 0);

    ASSERT_TRUE(make());
    std::vector<std::string> shown;
    auto* docs = static_cast<t_rbwtest_docs*>(object_alloc(s_rbwtest_docsclass));
    docs->shown = &shown;
    // The window's link to the qor object is swapped for the recording object, so a document that
    // would be opened ends up in shown instead.
    t_object* qor = window->qorlink;
    window->qorlink = &docs->ob;
    const std::string where = dir.getFullPathName().toStdString() + "/";
    struct Case {
        std::vector<const char*> words;
        std::string expect;
    };
    // The second row gives name before type, so the pairs must be accepted in either order. An
    // empty expect means that showdoc must not be called at all.
    const Case cases[] = {
        {{"link", "type", "tutorial", "name", "rbwtest_intro"}, where + "rbwtest_intro.qortut.xml"},
        {{"link", "name", "rbwtest_story", "type", "vignette"}, where + "rbwtest_story.qorvig.xml"},
        {{"link", "name", "rbwtest_intro"}, ""},
        {{"link", "type", "tutorial"}, ""},
        {{"link", "type", "tutorial", "name", "rbwtest_missing"}, ""},
    };
    for (const Case& c : cases) {
        // The whole vector is compared, so it is emptied for each case; a document shown twice
        // would fail as well.
        shown.clear();
        std::vector<t_atom> a(c.words.size());
        for (size_t i = 0; i < a.size(); ++i)
            atom_setsym(&a[i], gensym(c.words[i]));
        object_method(window, gensym("linkaction"), (void*) (t_atom_long) a.size(), a.data());
        EXPECT_EQ(shown, c.expect.empty() ? std::vector<std::string> {} : std::vector<std::string> {c.expect})
            << c.words.size() << " words";
    }
    // Put back before docs is freed, because the window lives on until TearDown and would
    // otherwise hold a dangling pointer.
    window->qorlink = qor;
    object_free(docs);
    path_setdefault(previous, 0);
    dir.deleteRecursively();
}

// A sidebar made without a name and without a view of its own works; the
// window goes away with its patcher, whoever frees it.
TEST_F(RefbarWindowTest, FreedWithItsPatcherOrOnItsOwn)
{
    operatorsNamespace();
    ASSERT_TRUE(make());
    ASSERT_TRUE(drawerView(250, 600));
    closeWindow();   // through the view: the patcher's notice frees the window
    // A second sidebar on the same owner and patcher, this time without drawerView(), so it is
    // freed without ever having had a view made for it.
    ASSERT_TRUE(make());
    object_free(window);   // directly: the window frees its patcher
    // Cleared because object_free has already taken the window; TearDown then has nothing to
    // close.
    window = nullptr;
}

} // namespace
