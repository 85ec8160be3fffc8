// The font panel with a recording panel window: a font chosen for three
// boxes changes only those that differ, in one undoable step; the recent
// list takes a name once and never the empty symbol; a drag holds the
// targets until it ends; following the active window reads its selection,
// an inspector of the same objects keeps them and a window that is no client
// leaves them; the panel window is told the first target's font, marked
// mixed when the targets differ; the lists are written at shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/windows/FontPanelWindow.h"
#include "jpatcherlib/windows/fontpanel.h"
#include "juceext/XDisplay.h"
#include "patcher_test_support.h"
#include "prefs_support.h"
#include "qor/qor_jgraphics.h"

namespace {

// --- the recording panel window ------------------------------------------------------

struct Panel {
    // Written by the show and hide callbacks and read back by the third one, so the panel code
    // gets a believable answer when it asks whether its window is up.
    bool visible = false;
    int selections = 0;
    std::string name;
    double size = 0;
    // Starts at -1, which is neither of the values the tests expect, so a flag that was not pushed
    // cannot pass for 0 or 1.
    long mixed = -1;
    long fixedonly = -1;
};
// The callbacks below are captureless lambdas stored as plain function pointers, so what they
// record has to live in a global. SetUp resets it before a test runs.
Panel g_panel;

const t_fontpanel_native k_recording = {
    [] { g_panel.visible = true; },
    [] { g_panel.visible = false; },
    []() -> long { return g_panel.visible; },
    [](t_symbol* name, const double*, long fixedonly, long mixed, double size) {
        // Counting the pushes lets a test tell "nothing was sent" from "the same values were sent
        // again", which the copied fields alone cannot show.
        g_panel.selections++;
        g_panel.name = name->s_name;
        g_panel.size = size;
        g_panel.mixed = mixed;
        g_panel.fixedonly = fixedonly;
    },
};

// --- a client window whose font targets the test sets ---------------------------------

struct Client {
    // The object header has to come first, because the object system handles a Client through a
    // t_object pointer to the same address.
    t_object ob;
    // Held by pointer because object_alloc hands back raw storage and runs no C++ constructor.
    // client_new makes the vector and client_free deletes it.
    std::vector<t_atom>* targets;
    // Published as the "owner" attribute by its offset. It stays null for an ordinary client; the
    // inspector test points it at an object that answers "matchinspectees".
    t_object* owner;
};
t_class* s_client = nullptr;

// Getter of "fonttarget". It allocates a fresh atom array for the caller, with room for at least
// one atom, so an empty selection gives a count of 0 and still a real block.
t_errorcode client_gettargets(Client* x, void*, long* ac, t_atom** av)
{
    *ac = (long)x->targets->size();
    *av = reinterpret_cast<t_atom*>(sysmem_newptr(std::max<long>(1, *ac) * (long)sizeof(t_atom)));
    for (long i = 0; i < *ac; i++)
        (*av)[i] = (*x->targets)[(size_t)i];
    return QOR_ERR_NONE;
}
// Getter of "fontpanel_isclientwindow". It answers 1 for any Client, which is how the panel tells
// one from a view such as the plain object in the inspector test.
t_errorcode client_isclient(Client*, void*, long* ac, t_atom** av)
{
    *ac = 1;
    *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
    atom_setlong(*av, 1);
    return QOR_ERR_NONE;
}
void* client_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<Client*>(object_alloc(s_client));
    x->targets = new std::vector<t_atom>;
    x->owner = nullptr;
    return x;
}
// Frees just the vector. The boxes its atoms point at belong to the patcher and go with it.
void client_free(Client* x) { delete x->targets; }

// An active window: answers its view to "getassoc".
struct Window {
    t_object ob;
    t_object* assoc;
};
t_class* s_window = nullptr;
// Returns the view unretained. A test that frees the view must point assoc elsewhere before the
// window is activated again.
void* window_getassoc(Window* x) { return x->assoc; }

// An inspector's owner that inspects whatever it is asked about.
t_class* s_inspector = nullptr;
// Answering 1 whatever the arguments makes a client with such an owner count as an inspector of
// the objects the panel is already editing.
long inspector_match(t_object*, long, t_object**) { return 1; }

// Counts the font name writes an object it is attached to announces.
struct Listener {
    t_object ob;
    long fontwrites;
};
t_class* s_listener = nullptr;
// On "attr_modified" the data argument is the attribute object, so its "getname" tells which
// attribute was written. Other messages, null data and other attributes leave the count alone.
t_errorcode listener_notify(Listener* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    if (msg == gensym("attr_modified") && data &&
        static_cast<t_symbol*>(object_method(data, gensym("getname"))) == gensym("fontname"))
        x->fontwrites++;
    return QOR_ERR_NONE;
}

// A box with font attributes.
t_class* s_fontbox = nullptr;
void* fontbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_jbox*>(object_alloc(s_fontbox));
    if (jbox_new(x, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // The box is its own object here, so b_object points back into the same struct. It is set
    // before jbox_ready, which comes last, once the box is complete.
    x->b_object = &x->b_ob;
    jbox_ready(x);
    return x;
}
void fontbox_free(t_jbox* x) { jbox_free(x); }

// Runs from SetUp for each test, but classes last as long as the process, so a set s_client means
// the registering has been done already.
void defineClasses()
{
    if (s_client)
        return;
    // Registered under "box" so that it can be created inside a patcher by name. The helper
    // classes below go under "nobox".
    t_class* fb = class_new("fptest_fontbox", qor::as_method(fontbox_new), qor::as_method(fontbox_free), sizeof(t_jbox),
                            nullptr, A_GIMME, 0);
    // This flag gives the box the "fontname" and "fontsize" attributes that the tests write and
    // read.
    jbox_initclass(fb, BOXFLAG_FONTATTRS);
    class_register(gensym("box"), fb);
    s_fontbox = fb;
    t_class* c = class_new("fptest_client", qor::as_method(client_new), qor::as_method(client_free), sizeof(Client),
                           nullptr, A_GIMME, 0);
    // There is no storage behind this attribute: reading it calls client_gettargets, so the panel
    // sees the vector as it is at that moment. The null setter means the tests change the vector
    // directly.
    class_addattr(c, attribute_new("fonttarget", gensym("object"), 0, qor::as_method(client_gettargets), nullptr));
    class_addattr(c, attribute_new("fontpanel_isclientwindow", gensym("char"), 0, qor::as_method(client_isclient), nullptr));
    class_addattr(c, attr_offset_new("owner", gensym("object"), 0, nullptr, nullptr, offsetof(Client, owner)));
    class_register(gensym("nobox"), c);
    s_client = c;
    // No constructor, so instances come straight from object_alloc and the test must fill in assoc
    // before activating the window.
    c = class_new("fptest_window", nullptr, nullptr, sizeof(Window), nullptr, 0);
    class_addmethod(c, qor::as_method(window_getassoc), "getassoc", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_window = c;
    c = class_new("fptest_inspector", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(c, qor::as_method(inspector_match), "matchinspectees", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_inspector = c;
    c = class_new("fptest_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
    class_addmethod(c, qor::as_method(listener_notify), "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_listener = c;
}

t_object* qorObject() { return qor_object(); }



// Copies the names in the dictionary's own order, so two lists can be compared for order as well
// as content. The strings are copied before the key array is released, and an empty dictionary
// gives an empty vector.
std::vector<std::string> keys(t_dictionary* d)
{
    long n = 0;
    t_symbol** k = nullptr;
    dictionary_getkeys_ordered(d, &n, &k);
    std::vector<std::string> out;
    for (long i = 0; i < n; i++)
        out.push_back(k[i]->s_name);
    if (k)
        dictionary_freekeys(d, n, k);
    return out;
}

std::string fontOf(t_jbox* b)
{
    t_symbol* s = object_attr_getsym(b, gensym("fontname"));
    return s ? s->s_name : "<none>";
}

class FontPanel : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        prefstest::configRoot();
        m_obj_init();
        ptest::PatcherTest::SetUp();
        defineClasses();
        // The recorder goes in before the panel instance is asked for, so what the panel sends to
        // its window from here on lands in g_panel.
        fontpanel_setnative(&k_recording);
        g_panel = Panel {};
        ASSERT_NE(fontpanel_getinstance(), nullptr);
        p = ptest::newPatcher();
        const char* ids[] = {"obj-1", "obj-2", "obj-3"};      // undo names boxes by id
        for (int i = 0; i < 3; i++) {
            // The boxes start at x 10, 70 and 130 and are 50 wide, so they do not overlap.
            ptest::BoxSpec spec {10.0 + 60 * i, 10, 50, 20};
            spec.id = ids[i];
            boxes.push_back(ptest::newBox(p, "fptest_fontbox", spec));
        }
        // The client is made through its constructor because it needs its vector; Window has no
        // constructor and is allocated directly.
        client = static_cast<Client*>(object_new_typed(gensym("nobox"), gensym("fptest_client"), 0, nullptr));
        window = static_cast<Window*>(object_alloc(s_window));
        window->assoc = &client->ob;
    }
    void TearDown() override
    {
        // Clears the active window while the window and client still exist, so the panel lets go
        // of them before they are freed.
        object_attr_setobj(qorObject(), gensym("activewindow"), nullptr);
        object_free(window);
        object_free(client);
        // Frees the boxes along with the patcher, after the client whose atoms point at them. The
        // vector of box pointers owns nothing.
        object_free(p);
        fontpanel_setnative(nullptr);
    }

    // The client's selection, and the notice a view sends when it changes.
    void select(std::initializer_list<t_jbox*> picked, bool notify = true)
    {
        // Replaces the selection rather than adding to it, so select({boxes[0]}) after three
        // picked boxes leaves one target.
        client->targets->clear();
        for (t_jbox* b : picked) {
            t_atom a;
            atom_setobj(&a, b);
            client->targets->push_back(a);
        }
        // The notice carries the attribute object, as a real attribute change does. With notify
        // false the panel does not hear of the new selection until the window is activated.
        if (notify)
            object_notify(client, gensym("attr_modified"), object_attr_get(client, gensym("fonttarget")));
    }
    // Sets the program object's attribute instead of calling the panel, so the tests also cover
    // the panel's own listening for window changes.
    void activate(t_object* w) { object_attr_setobj(qorObject(), gensym("activewindow"), w); }
    // A null argument asks for the count alone.
    long targets() { return fontpanel_gettargets(nullptr); }

    t_jpatcher* p = nullptr;
    std::vector<t_jbox*> boxes;
    Client* client = nullptr;
    Window* window = nullptr;
};

} // namespace

TEST_F(FontPanel, AChosenFontChangesOnlyTheBoxesThatDifferInOneUndoableStep)
{
    object_attr_setsym(boxes[0], gensym("fontname"), gensym("Courier"));
    object_attr_setsym(boxes[1], gensym("fontname"), gensym("Courier"));
    object_attr_setsym(boxes[2], gensym("fontname"), gensym("Geneva"));
    // No notice is needed here, since activating the window on the next line makes the panel read
    // the selection.
    select({boxes[0], boxes[1], boxes[2]}, false);
    activate(&window->ob);
    ASSERT_EQ(fontpanel_getview(), &client->ob);
    ASSERT_EQ(targets(), 3);

    auto* c = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
    const long before = jpatchercontroller_canundo(c) ? 1 : 0;
    // Watches the first box, which already has Courier. Comparing font names afterwards could not
    // tell a skipped write from a rewrite of the same value.
    auto* first = static_cast<Listener*>(object_alloc(s_listener));
    // The register form also registers the box under the given namespace if it is not registered
    // yet; attaching needs a registered object.
    object_attach_byptr_register(first, boxes[0], gensym("box"));
    object_attr_setsym(qorObject(), gensym("fontpanelfontname"), gensym("Courier"));
    EXPECT_EQ(fontOf(boxes[2]), "Courier");
    EXPECT_EQ(first->fontwrites, 0) << "a box that already used the font is left alone";
    // Detached before it is freed, so later writes to the box do not notify freed memory.
    object_detach_byptr(first, boxes[0]);
    object_free(first);
    ASSERT_TRUE(jpatchercontroller_canundo(c));
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "changefont");
    (void)before;
    jpatchercontroller_undo(c);
    EXPECT_EQ(fontOf(boxes[2]), "Geneva") << "the step held the one box that changed";
    EXPECT_EQ(fontOf(boxes[0]), "Courier");
    EXPECT_EQ(fontOf(boxes[1]), "Courier");

    // the same name chosen again is in the recent list once; a name that
    // changes nothing adds no step
    jpatchercontroller_redo(c);
    const std::string top = jpatchercontroller_topundoname(c);
    // After the redo the boxes are all Courier, so the first Geneva changes three boxes in one
    // step and the second changes none. Had the second added an empty step, the single undo would
    // remove that one and leave boxes[0] on Geneva.
    object_attr_setsym(qorObject(), gensym("fontpanelfontname"), gensym("Geneva"));
    object_attr_setsym(qorObject(), gensym("fontpanelfontname"), gensym("Geneva"));
    jpatchercontroller_undo(c);
    EXPECT_EQ(fontOf(boxes[0]), "Courier") << "one step undid the first Geneva";
    auto recent = keys(fontpanel_getrecent());
    EXPECT_EQ(std::count(recent.begin(), recent.end(), "Geneva"), 1);
    EXPECT_EQ(std::count(recent.begin(), recent.end(), "Courier"), 1);

    // sizes go the same way
    object_attr_setfloat(qorObject(), gensym("fontpanelfontsize"), 17.0);
    for (t_jbox* b : boxes)
        EXPECT_EQ(object_attr_getfloat(b, gensym("fontsize")), 17.0);
}

TEST_F(FontPanel, NeitherListTakesTheEmptyName)
{
    // Sizes are compared with their starting values because the lists belong to the shared panel
    // and may hold names from earlier tests.
    const size_t recent = keys(fontpanel_getrecent()).size(), favourites = keys(fontpanel_getfavorites()).size();
    fontpanel_addrecent(gensym(""));
    fontpanel_addfavorite(gensym(""));
    fontpanel_addfavorite(nullptr);
    EXPECT_EQ(keys(fontpanel_getrecent()).size(), recent);
    EXPECT_EQ(keys(fontpanel_getfavorites()).size(), favourites);
    // Added twice but expected once. It also makes sure the favourites file has something in it
    // for the round trip below.
    fontpanel_addfavorite(gensym("Verdana"));
    fontpanel_addfavorite(gensym("Verdana"));
    auto fav = keys(fontpanel_getfavorites());
    EXPECT_EQ(std::count(fav.begin(), fav.end(), "Verdana"), 1);

    // written at shutdown to the preferences folder, and read back as they were
    fontpanel_addrecent(gensym("Tahoma"));
    // The getters are used again after this call, so shutdown has to write the lists without
    // emptying them.
    fontpanel_shutdown();
    for (const char* file : {"favoritefonts.qorfonts", "recentfonts.qorfonts"}) {
        t_dictionary* d = nullptr;
        ASSERT_EQ(preferences_readdictionary(file, &d), QOR_ERR_NONE) << file;
        ASSERT_NE(d, nullptr);
        auto written = keys(d);
        // The first letter of the file name picks the list: 'f' for favourites, otherwise the
        // recent one. The vectors must match in order too.
        EXPECT_EQ(written, keys(file[0] == 'f' ? fontpanel_getfavorites() : fontpanel_getrecent())) << file;
        object_free(d);
    }
}

TEST_F(FontPanel, ADragHoldsTheTargetsUntilItEnds)
{
    select({boxes[0]}, false);
    activate(&window->ob);
    ASSERT_EQ(targets(), 1);
    object_notify(client, gensym("startdrag"), nullptr);
    // This select sends its notice in the middle of the drag. The count staying at 1 rather than 2
    // shows that the notice was ignored.
    select({boxes[1], boxes[2]});
    EXPECT_EQ(targets(), 1) << "selection changes are ignored while dragging";
    object_notify(client, gensym("enddrag"), nullptr);
    EXPECT_EQ(targets(), 2) << "the end of the drag reads the selection";
    // One more change after the drag shows that notices are followed again, and not just read once
    // at its end.
    select({boxes[0]});
    EXPECT_EQ(targets(), 1);
}

TEST_F(FontPanel, FollowsTheActiveWindowAndKeepsAnInspectorsTargets)
{
    select({boxes[0], boxes[1]}, false);
    activate(&window->ob);
    ASSERT_EQ(targets(), 2);

    // an inspector of the same objects: everything stays
    Client* inspector = static_cast<Client*>(object_new_typed(gensym("nobox"), gensym("fptest_client"), 0, nullptr));
    t_object* inspectorOwner = static_cast<t_object*>(object_alloc(s_inspector));
    // The inspector's own target list is empty, so if the panel switched to it the count would
    // fall to 0 instead of staying at 2.
    inspector->owner = inspectorOwner;
    Window* other = static_cast<Window*>(object_alloc(s_window));
    other->assoc = &inspector->ob;
    activate(&other->ob);
    EXPECT_EQ(fontpanel_getview(), &client->ob);
    EXPECT_EQ(targets(), 2);

    // a window that is no font client: no view, the targets kept
    t_object* plain = static_cast<t_object*>(object_alloc(s_inspector));
    // An instance of the inspector class has no "fontpanel_isclientwindow" attribute, so the panel
    // must not take it for a client.
    other->assoc = plain;
    inspector->owner = nullptr;
    activate(nullptr);                       // no active window: nothing to edit
    EXPECT_EQ(fontpanel_getview(), nullptr);
    EXPECT_EQ(targets(), 0);
    // The null window emptied the targets, so the client is activated again first. Otherwise a
    // count of 2 after the plain window would prove nothing.
    activate(&window->ob);
    ASSERT_EQ(targets(), 2);
    activate(&other->ob);
    EXPECT_EQ(fontpanel_getview(), nullptr);
    EXPECT_EQ(targets(), 2);

    // a freed view lets go of the panel
    activate(&window->ob);
    Client* gone = static_cast<Client*>(object_new_typed(gensym("nobox"), gensym("fptest_client"), 0, nullptr));
    window->assoc = &gone->ob;
    // The window is already the active one, so it passes through null to make its new assoc be
    // read by a fresh activation.
    activate(nullptr);
    activate(&window->ob);
    ASSERT_EQ(fontpanel_getview(), &gone->ob);
    object_free(gone);
    EXPECT_EQ(fontpanel_getview(), nullptr);
    EXPECT_EQ(targets(), 0);
    // Points the window back at a live client, since the view it named has just been freed and
    // TearDown still handles this window.
    window->assoc = &client->ob;

    object_free(other);
    object_free(plain);
    object_free(inspectorOwner);
    object_free(inspector);
}

TEST_F(FontPanel, ThePanelWindowShowsTheFirstTargetsFontMarkedMixedWhenTheyDiffer)
{
    // Both boxes get the same name and the same size, so the first push must say mixed 0.
    object_attr_setsym(boxes[0], gensym("fontname"), gensym("Courier"));
    object_attr_setfloat(boxes[0], gensym("fontsize"), 14.0);
    object_attr_setsym(boxes[1], gensym("fontname"), gensym("Courier"));
    object_attr_setfloat(boxes[1], gensym("fontsize"), 14.0);
    select({boxes[0], boxes[1]}, false);
    activate(&window->ob);
    EXPECT_EQ(g_panel.selections, 0) << "nothing is pushed into a hidden panel";

    // Showing the panel pushes the current selection once, which brings a window that was hidden
    // during activation up to date.
    object_method(fontpanel_getinstance(), gensym("show"));
    ASSERT_TRUE(fontpanel_isvisible());
    EXPECT_EQ(g_panel.selections, 1);
    EXPECT_EQ(g_panel.name, "Courier");
    EXPECT_EQ(g_panel.size, 14.0);
    EXPECT_EQ(g_panel.mixed, 0);

    // The names still agree, so a difference in size alone has to set the mixed flag. The select
    // that follows sends the notice that makes the panel look again.
    object_attr_setfloat(boxes[1], gensym("fontsize"), 20.0);
    select({boxes[0], boxes[1]});
    EXPECT_EQ(g_panel.mixed, 1) << "the sizes differ";
    EXPECT_EQ(g_panel.size, 14.0) << "the first target's size";

    // the program quitting hides the panel
    object_attr_setchar(qorObject(), gensym("quitting"), 1);
    EXPECT_FALSE(fontpanel_isvisible());
    // The program object outlives this test and TearDown does not touch the flag, so it is put
    // back here.
    object_attr_setchar(qorObject(), gensym("quitting"), 0);
}

// The desktop panel's selection: a font the desktop lacks falls back on the
// "default_fontname" preference, then on the default sans-serif family; the
// selection set before the window is made is what it shows when it opens.
TEST_F(FontPanel, TheDesktopPanelTakesAnInstalledFontAndKeepsTheSelectionUntilItOpens)
{
    const juce::StringArray families = juce::Font::findAllTypefaceNames();
    ASSERT_GE(families.size(), 1);
    const juce::String installed = families[families.size() - 1];
    // May be null when the preference is unset; it is then put back as the empty symbol.
    t_symbol* savedPref = preferences_getsym("default_fontname");
    fontpanelwindow_close();

    struct Case {
        // An empty string is passed on as a null name, which covers a selection without a font.
        juce::String asked;
        juce::String pref;
        juce::String shown;   // empty: the default sans-serif family
    } cases[] = {
        {installed, "", installed},
        {installed.toLowerCase(), "", installed},              // the desktop's own spelling
        {"No Such Font 7361", installed, installed},           // the preference stands in
        {"No Such Font 7361", "Nor This One 9917", {}},        // then the sans-serif family
        {{}, "", {}},
    };
    // For example, asking for "No Such Font 7361" with an installed preference must give the
    // preference, while with "Nor This One 9917" as the preference both are missing and the
    // sans-serif family is used.
    for (const Case& c : cases) {
        preferences_setsym("default_fontname", gensym(c.pref.toRawUTF8()));
        const t_jrgba red {1.0, 0.0, 0.0, 0.5};
        cocoa_utils_fontpanel_setselection(c.asked.isEmpty() ? nullptr : c.asked.toRawUTF8(), &red, 1, 1, 17.5);
        const FontPanelSelection& sel = fontpanelwindow_selection();
        if (c.shown.isNotEmpty())
            EXPECT_EQ(sel.name, c.shown) << c.asked;
        else
            EXPECT_TRUE(families.contains(sel.name)) << "an installed family, not " << sel.name;
        EXPECT_EQ(sel.size, 17.5);
        EXPECT_TRUE(sel.fixedOnly);
        EXPECT_TRUE(sel.mixed);
        EXPECT_EQ(sel.colour[0], 1.0);
        EXPECT_EQ(sel.colour[3], 0.5);
    }
    // Restored before the display check below, because GTEST_SKIP returns from the test and would
    // leave the last case's preference in place.
    preferences_setsym("default_fontname", savedPref ? savedPref : gensym(""));
    EXPECT_EQ(fontpanelwindow_get(), nullptr) << "a selection alone makes no window";
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 0);

    if (!qor::xdisplay::available())
        GTEST_SKIP() << "the window itself needs a display";
    cocoa_utils_fontpanel_setselection(installed.toRawUTF8(), nullptr, 0, 0, 12.0);
    cocoa_utils_fontpanel_show(1);
    ASSERT_NE(fontpanelwindow_get(), nullptr);
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 1);
    // The reference is good until fontpanelwindow_close, so it is not used after that call.
    const FontPanelWindow& w = *fontpanelwindow_get();
    // The selection was set while no window existed, so the matching row shows that it was kept
    // and applied on opening.
    EXPECT_EQ(w.getSelectedRow(), w.getFamilies().indexOf(installed));
    cocoa_utils_fontpanel_show(0);
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 0);
    fontpanelwindow_close();
}

TEST(FontPanelFixedWidth, NamesThatAreNotFixedWidthGiveTheDefaultFixedWidthFont)
{
    // Copied into a std::string, so the comparisons below are by text and not by pointer. The
    // default name must map to itself, while Geneva and null are replaced by it.
    const std::string fixed = jfont_get_default_fixedwidth_name();
    EXPECT_EQ(fontpanel_enforce_fixedwidth(gensym(fixed.c_str()))->s_name, fixed);
    EXPECT_EQ(fontpanel_enforce_fixedwidth(gensym("Geneva"))->s_name, fixed);
    EXPECT_EQ(fontpanel_enforce_fixedwidth(nullptr)->s_name, fixed);
}
