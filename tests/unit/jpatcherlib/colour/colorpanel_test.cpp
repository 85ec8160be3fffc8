// The colour panel objects without a display: a proxy's gesture codes as the
// user picks colours in the system panel, binding and unbinding clients,
// closing the panel, dialog suppression, the colour selector box with its
// attribute, "list" and panel, and picks applied to a patcher's selection as
// one undoable step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../view/view_test_support.h"
#include "core/app/filedialog.h"
#include "jpatcherlib/colour/colorpanel.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "prefs_support.h"
#include "qor/qor_create.h"

using namespace vtest;

namespace {

// Drives the shared colour panel by changing the toolkit's selector and delivering its change
// messages by hand, so every result is there as soon as a call returns. What the panel tells a
// bound proxy goes through one callback into that client's list, and the tests compare the list as
// a sequence of codes: 1 opens a gesture, 2 continues it, 3 ends it and 4 says the client was
// unbound. With no client bound, the panel works on the selection of the active window's patcher
// view instead. The second fixture adds a patcher and its views to the first, and tears them down
// before the panel is closed.
struct Call {
    long code;
    bool hasColour;
    double red;
};

// Its address is the proxy's user pointer, so it must stay where it is for as long as the proxy
// lives. Calls are kept in order of arrival.
struct Client {
    std::vector<Call> calls;
};

// Copies what it needs during the call and does not keep the pointer. A call without a colour
// stores -1 for red, which no real component from 0 to 1 can equal.
void record(void* user, long code, t_jrgba* c)
{
    static_cast<Client*>(user)->calls.push_back({code, c != nullptr, c ? c->red : -1});
}

// A user's pick in the system panel's selector, delivered as the toolkit does.
void pick(double red)
{
    // A failed ASSERT_NE returns from this helper only; the test that called it goes on.
    juce::ColourSelector* s = nativecolorpanel::selector();
    ASSERT_NE(s, nullptr);
    s->setCurrentColour(juce::Colour::fromFloatRGBA((float)red, 0.0f, 0.0f, 1.0f));
    // JUCE change messages are asynchronous and no message loop runs here, so without this the
    // panel would not hear of the pick before the test checks for it. The selector also sends
    // nothing when the colour is unchanged, so a pick has to differ from the colour already shown.
    s->dispatchPendingMessages();
}

std::vector<long> codes(const Client& c)
{
    std::vector<long> v;
    for (const Call& k : c.calls)
        v.push_back(k.code);
    return v;
}

class ColourPanel : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        prefstest::boot();
        ptest::PatcherTest::SetUp();
        setup();
        juce::MessageManager::getInstance();
        swatches_reset(1);
        colorpanel_initclass();
        panel = colorpanel_get();
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override
    {
        // The panel is closed while the proxies still exist, then they are freed, and the native
        // panel is shut down last.
        object_method(panel, gensym("panelclosing"));
        for (t_object* p : proxies)
            object_free(p);
        nativecolorpanel::shutdown();
        // Suppression outlasts the test that set it, and a later test could not open the panel
        // with it on.
        filedialog_suppress(0);
    }
    // The fixture owns the proxy and frees it in TearDown. A test that frees one itself must also
    // take it out of the list, or it would be freed twice.
    t_object* proxy(Client& c)
    {
        proxies.push_back(colorproxy_new(record, &c));
        return proxies.back();
    }
    t_object* panel = nullptr;
    std::vector<t_object*> proxies;
    Client a, b;   // outlive the proxies, which may still call them when unbound
};

TEST_F(ColourPanel, AGestureInThePanelGivesFirstFurtherAndEndCodes)
{
    EXPECT_EQ(colorproxy_new(nullptr, nullptr), nullptr) << "a proxy needs its callback";
    t_object* pa = proxy(a);
    ASSERT_NE(pa, nullptr);
    const t_jrgba start {0.1, 0.2, 0.3, 0.4};
    colorproxy_enable(pa, &start);
    EXPECT_EQ(colorpanel_getclient(panel), pa);
    EXPECT_EQ(colorpanel_isopen(panel), 1);
    EXPECT_TRUE(nativecolorpanel::isShown());
    EXPECT_TRUE(nativecolorpanel::showsAlpha());
    EXPECT_EQ(nativecolorpanel::receiver(), panel);
    EXPECT_NEAR(nativecolorpanel::colour().green, 0.2, 1e-9);
    EXPECT_TRUE(a.calls.empty()) << "showing the colour is not a pick";

    pick(1.0);
    pick(0.6);
    ASSERT_EQ(codes(a), (std::vector<long> {1, 2}));
    EXPECT_NEAR(a.calls[0].red, 1.0, 1e-9);
    // JUCE colours hold 8 bits per channel, so a picked value can be off by a fraction of 1/255,
    // about 0.004. The tolerance covers that.
    EXPECT_NEAR(a.calls[1].red, 0.6, 0.01);
    EXPECT_EQ(colorproxy_getstate(pa), 2);
    EXPECT_EQ(colorpanel_timerrunning(panel), 1);

    // Ticks are called by hand with the state of the mouse button: 1 keeps the gesture open, 0
    // ends it.
    colorpanel_mousetracktick(panel, 1);
    EXPECT_EQ(a.calls.size(), 2u) << "the button is still down";
    // The first tick with the button up sends code 3 without a colour. The second finds no gesture
    // open and must add nothing.
    colorpanel_mousetracktick(panel, 0);
    colorpanel_mousetracktick(panel, 0);
    ASSERT_EQ(codes(a), (std::vector<long> {1, 2, 3})) << "one end per gesture";
    EXPECT_FALSE(a.calls[2].hasColour);
    EXPECT_EQ(colorproxy_getstate(pa), 3);

    pick(0.3);   // a new gesture starts over at code 1
    EXPECT_EQ(codes(a), (std::vector<long> {1, 2, 3, 1}));

    // The program setting the colour is not echoed back.
    const t_jrgba set {0.9, 0.9, 0.9, 1};
    colorproxy_setcolor(pa, &set);
    EXPECT_EQ(a.calls.size(), 4u);
    // 0.9 falls between two 8-bit steps (229.5 of 255), so this tolerance holds only if the panel
    // reports the colour as it was set, not as the selector rounds it.
    EXPECT_NEAR(nativecolorpanel::colour().red, 0.9, 1e-9);
}

TEST_F(ColourPanel, BindingAnotherClientEndsTheGestureAndUnbindsTheFirst)
{
    t_object* pa = proxy(a);
    t_object* pb = proxy(b);
    const t_jrgba c {0.5, 0.5, 0.5, 1};
    colorproxy_enable(pa, &c);
    pick(0.8);   // a is in a gesture
    // Taking over in the middle of a gesture must close it properly for the old client: a has had
    // 1 from the pick, then gets 3 for the end and 4 for the unbinding, in that order.
    colorproxy_enable(pb, &c);
    EXPECT_EQ(codes(a), (std::vector<long> {1, 3, 4}));
    EXPECT_EQ(colorpanel_getclient(panel), pb);
    EXPECT_TRUE(b.calls.empty());
    pick(0.7);
    EXPECT_EQ(codes(b), (std::vector<long> {1}));
    EXPECT_EQ(codes(a), (std::vector<long> {1, 3, 4})) << "the old client hears nothing more";

    // Rebinding the bound client only shows the colour again.
    const t_jrgba d {0.25, 0, 0, 1};
    // The gesture b began with 0.7 is still open here, and rebinding must neither end it nor send
    // an unbind, so b's list stays at 1.
    colorproxy_enable(pb, &d);
    EXPECT_EQ(codes(b), (std::vector<long> {1}));
    EXPECT_NEAR(nativecolorpanel::colour().red, 0.25, 1e-9);

    // Setting a colour for a client that is not bound does nothing.
    const t_jrgba e {0.75, 0, 0, 1};
    colorproxy_setcolor(pa, &e);
    EXPECT_NEAR(nativecolorpanel::colour().red, 0.25, 1e-9);

    // Unbinding a client that is not bound leaves the bound one.
    colorpanel_enable(pa, nullptr);
    EXPECT_EQ(colorpanel_getclient(panel), pb);

    // Freeing the bound proxy unbinds it.
    object_free(pb);
    proxies.erase(proxies.begin() + 1);
    EXPECT_EQ(codes(b), (std::vector<long> {1, 3, 4}));
    EXPECT_EQ(colorpanel_getclient(panel), nullptr);

    // An unbound proxy can be bound again.
    colorproxy_enable(pa, &c);
    EXPECT_EQ(colorpanel_getclient(panel), pa);
    pick(0.1);
    EXPECT_EQ(codes(a), (std::vector<long> {1, 3, 4, 1}));
}

TEST_F(ColourPanel, ClosingThePanelUnbindsAndSuppressedDialogsBindNothing)
{
    t_object* pa = proxy(a);
    const t_jrgba c {0.5, 0.5, 0.5, 1};
    colorproxy_enable(pa, &c);
    // No pick was made, so there is no gesture to end and 4 comes alone, without a 3 before it.
    nativecolorpanel::closedByUser();
    EXPECT_EQ(codes(a), (std::vector<long> {4}));
    EXPECT_EQ(colorpanel_getclient(panel), nullptr);
    EXPECT_EQ(colorpanel_isopen(panel), 0);
    EXPECT_EQ(nativecolorpanel::receiver(), nullptr);

    // Closed without a client: the selection no longer reaches the panel.
    colorpanel_enable(nullptr, &c);
    // A colour with no proxy opens the panel unbound, the state in which it follows the selection.
    EXPECT_EQ(colorpanel_isopen(panel), 1);
    object_method(panel, gensym("panelclosing"));
    EXPECT_EQ(colorpanel_isopen(panel), 0);

    filedialog_suppress(1);
    // Under suppression the request is dropped whole: nothing is bound, so a gets no further code
    // and its list still holds only the earlier 4.
    colorproxy_enable(pa, &c);
    EXPECT_EQ(colorpanel_getclient(panel), nullptr);
    EXPECT_EQ(colorpanel_isopen(panel), 0);
    EXPECT_EQ(codes(a), (std::vector<long> {4}));
}

// ---- the colour selector box -------------------------------------------------------------------

class SelectorBox : public ColourPanel {
protected:
    void SetUp() override
    {
        ColourPanel::SetUp();
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        // Views go before the patcher they show, and queued work is run before the base fixture
        // closes the panel.
        for (t_object* v : views)
            object_free(v);
        object_free(p);
        runMainQueue();
        ColourPanel::TearDown();
    }
    // The extra text is appended to the box's attributes, for example "@color 0 0 0 1". The 300 by
    // 420 size is what the selector's bounds are checked against.
    t_object* make(const char* extra = "")
    {
        return newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass colorselector @patching_rect 10 10 300 420 %s",
                                 extra);
    }
    t_object* view()
    {
        views.push_back(newView(p, 800, 600));
        return views.back();
    }
    std::vector<double> colourOf(t_object* o, const char* attr = "color")
    {
        // The values start at -1, outside the colour range, so a component the call leaves unset
        // shows up in a comparison.
        double c[4] = {-1, -1, -1, -1};
        object_attr_getdouble_array(o, gensym(attr), 4, c);
        return {c[0], c[1], c[2], c[3]};
    }
    t_jpatcher* p = nullptr;
    std::vector<t_object*> views;
};

TEST_F(SelectorBox, TheColourAttributeListAndSelectorFollowEachOther)
{
    t_object* box = make("@color 0.2 0.4 0.6 1");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(colourOf(box), (std::vector<double> {0.2, 0.4, 0.6, 1}));
    t_object* v = view();
    ColourSelectorWithSwatches* sel = colorselector_getselector(box);
    ASSERT_NE(sel, nullptr);
    EXPECT_TRUE(sel->getBoxMode());
    EXPECT_EQ(sel->getParentComponent() != nullptr, true) << "the view holds the selector";
    EXPECT_EQ(sel->getWidth(), 300) << "placed over the box";
    EXPECT_EQ(sel->getHeight(), 420);
    EXPECT_TRUE(sel->isShowing() || sel->isVisible());
    EXPECT_EQ(sel->getCurrentColour(), juce::Colour::fromFloatRGBA(0.2f, 0.4f, 0.6f, 1.0f));

    t_atom three[3], five[5];
    // Gives 0.1, 0.2, 0.3, 0.4 and 0.5, so alpha must come out as 0.4 and the fifth number must be
    // ignored.
    for (int i = 0; i < 5; ++i)
        atom_setfloat(five + i, 0.1 * (i + 1));
    for (int i = 0; i < 3; ++i)
        atom_setfloat(three + i, 0.9);
    typedmess(box, gensym("list"), 3, three);
    EXPECT_EQ(colourOf(box), (std::vector<double> {0.2, 0.4, 0.6, 1})) << "three numbers are not a colour";
    // The attribute setter is a second way in besides the list message, and it must turn down a
    // short colour too, leaving all four old components.
    object_attr_setvalueof(box, gensym("color"), 3, three);
    EXPECT_EQ(colourOf(box), (std::vector<double> {0.2, 0.4, 0.6, 1}));
    typedmess(box, gensym("list"), 5, five);
    EXPECT_NEAR(colourOf(box)[3], 0.4, 1e-9) << "the first four of five";
    EXPECT_NEAR(sel->getCurrentColour().getFloatAlpha(), 0.4f, 0.01f);

    // The user's change in the selector becomes the box's colour.
    sel->setCurrentColour(juce::Colour(255, 0, 0), false);
    sel->dispatchPendingMessages();
    EXPECT_EQ(colourOf(box), (std::vector<double> {1, 0, 0, 1}));

    colorselector_setcolor(box, 0, 1, 0, 1);
    EXPECT_EQ(sel->getCurrentColour(), juce::Colour(0, 255, 0));
    // The selector already shows green. Delivering any change message still waiting checks that
    // its echo leaves the box's colour as it was.
    sel->dispatchPendingMessages();
    EXPECT_EQ(colourOf(box), (std::vector<double> {0, 1, 0, 1}));

    // Freeing the view unhooks the selector; the box keeps its colour.
    object_free(v);
    // Emptied so that TearDown does not free the view again. The list sent next must work with no
    // selector to update.
    views.clear();
    EXPECT_EQ(colorselector_getselector(box), nullptr);
    typedmess(box, gensym("list"), 5, five);
    EXPECT_NEAR(colourOf(box)[0], 0.1, 1e-9);
}

TEST_F(SelectorBox, EveryViewsSelectorFollowsTheBoxAndChangesTheBox)
{
    t_object* box = make("@color 0 0 0 1");
    t_object* v1 = view();
    ColourSelectorWithSwatches* first = colorselector_getselector(box);
    t_object* v2 = view();
    ColourSelectorWithSwatches* second = colorselector_getselector(box);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second) << "the newest view's selector is the box's";

    first->setCurrentColour(juce::Colour(0, 128, 0), false);   // the user, in the older view
    first->dispatchPendingMessages();
    // 128 of 255 is about 0.502; the box takes the exact 8-bit fraction from the selector.
    EXPECT_NEAR(colourOf(box)[1], 128.0 / 255.0, 1e-9);
    EXPECT_EQ(second->getCurrentColour(), juce::Colour(0, 128, 0)) << "the other view follows";
    // Following the box may leave a change message waiting in the second selector. Its delivery
    // must not alter the colour or start a loop between the views.
    second->dispatchPendingMessages();
    EXPECT_NEAR(colourOf(box)[1], 128.0 / 255.0, 1e-9);

    object_free(v2);
    views.erase(views.begin() + 1);
    EXPECT_EQ(colorselector_getselector(box), first) << "the older view still shows one";
    // An empty list comes with a null array, so the count has to be looked at before any atom is
    // read.
    typedmess(box, gensym("list"), 0, nullptr);
    colorselector_setcolor(box, 1, 1, 0, 1);
    EXPECT_EQ(first->getCurrentColour(), juce::Colour(255, 255, 0));
    object_free(v1);
    views.clear();
    EXPECT_EQ(colorselector_getselector(box), nullptr);
}

TEST_F(SelectorBox, ABoxWithAPanelForwardsItsChangesToTheBoundClient)
{
    t_object* box = make();
    ASSERT_NE(box, nullptr);
    // The selector exists only while a view shows the box, so a view is needed before it can be
    // fetched.
    view();
    t_object* pa = proxy(a);
    const t_jrgba c {0, 0, 0, 1};
    colorproxy_enable(pa, &c);
    object_method(box, gensym("setpanel"), panel);
    ColourSelectorWithSwatches* sel = colorselector_getselector(box);
    ASSERT_NE(sel, nullptr);
    sel->setCurrentColour(juce::Colour(0, 0, 255), false);
    sel->dispatchPendingMessages();
    ASSERT_EQ(codes(a), (std::vector<long> {1}));
    // Pure blue has a red of 0, whereas a call without a colour would have recorded -1, so this
    // also proves a colour came along.
    EXPECT_EQ(a.calls[0].red, 0.0);
    EXPECT_EQ(a.calls.size(), 1u);
}

TEST_F(SelectorBox, ThePanelsOwnWindowHoldsASelectorBoxAndItsFreeingClosesThePanel)
{
    colorpanel_makepatcher(panel);
    t_object* w = colorpanel_getwindow(panel);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(object_attr_getlong(w, gensym("locked")), 1);
    t_object* found = nullptr;
    // The window carries a reference to its panel under this name, which leads from the window
    // back to the panel.
    object_obex_lookup(w, gensym("colorpanel"), &found);
    EXPECT_EQ(found, panel);
    t_object* box = nullptr;
    for (t_object* b = jpatcher_get_firstobject(w); b; b = jbox_get_nextobject(b))
        if (object_classname(jbox_get_object(b)) == gensym("colorselector"))
            box = b;
    ASSERT_NE(box, nullptr);
    const t_jrgba c {0.3, 0.3, 0.3, 1};
    colorpanel_enable(nullptr, &c);
    EXPECT_EQ(colorpanel_isopen(panel), 1);
    object_free(w);
    EXPECT_EQ(colorpanel_getwindow(panel), nullptr);
    EXPECT_EQ(colorpanel_isopen(panel), 0) << "the window's freeing counts as the panel closing";
}

TEST_F(SelectorBox, AnOpenPanelWithoutAClientShowsTheSelectionsColour)
{
    t_object* b1 = make("@color 0.25 0.5 0.75 1");
    t_object* v = view();
    t_atom sel[1];
    atom_setobj(sel, b1);
    object_attr_setvalueof(v, gensym("selectedboxes"), 1, sel);

    colorpanel_notify_selection_changed(v);
    EXPECT_FALSE(nativecolorpanel::isShown()) << "a closed panel ignores the selection";

    const t_jrgba c {0, 0, 0, 1};
    colorpanel_enable(nullptr, &c);
    colorpanel_notify_selection_changed(v);
    EXPECT_NEAR(nativecolorpanel::colour().blue, 0.75, 1e-9);
    t_jrgba now;
    colorpanel_getcolor(panel, &now);
    EXPECT_NEAR(now.green, 0.5, 1e-9);

    // The selected box is made white first, so if the panel wrongly followed the selection its red
    // would be 1 instead of the client's 0.
    colorselector_setcolor(b1, 1, 1, 1, 1);
    colorproxy_enable(proxy(a), &c);
    colorpanel_notify_selection_changed(v);
    EXPECT_NEAR(nativecolorpanel::colour().red, 0.0, 1e-9) << "a bound client keeps its colour";
    EXPECT_TRUE(a.calls.empty());
}

// ---- picks applied to the selection ------------------------------------------------------------

struct FakeWind {
    t_object ob;
    t_object* owner;
};

void* fakewind_getowner(FakeWind* x) { return x->owner; }

TEST_F(SelectorBox, WithoutAClientAPickColoursTheSelectionAsOneUndoableStep)
{
    t_class* wc = class_findbyname(gensym("nobox"), gensym("jwind"));
    // A class stays registered for the life of the process, so a repeated run finds it by name
    // instead of registering it twice.
    if (wc == nullptr) {
        wc = class_new("jwind", nullptr, nullptr, sizeof(FakeWind), nullptr, 0);
        class_addmethod(wc, as_method(fakewind_getowner), "getowner", A_CANT, 0);
        class_register(gensym("nobox"), wc);
    }
    t_object* b1 = make();
    t_object* b2 = newobject_sprintf(reinterpret_cast<t_object*>(p),
                                     "@qorclass colorselector @patching_rect 400 10 100 100 @color 0 0 1 1");
    ASSERT_NE(b2, nullptr);
    t_object* v = view();
    auto* w = static_cast<FakeWind*>(object_alloc(wc));
    // The panel finds its target step by step: the application object's active window, that
    // window's owner through "getowner", then the boxes and cords selected in that view.
    w->owner = v;
    auto* qorobj = static_cast<t_object*>(gensym("qor")->s_thing);
    ASSERT_NE(qorobj, nullptr);

    // Nothing selected: nothing changes.
    object_attr_setobj(qorobj, gensym("activenonfloatingwindow"), &w->ob);
    const t_jrgba c {1, 0.5, 0, 1};
    colorpanel_enable(nullptr, &c);
    t_jrgba chosen = c;
    object_method(panel, gensym("colorchanged"), &chosen);
    auto* ctl = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(reinterpret_cast<t_object*>(p)));
    // Also shows that making the boxes left nothing to undo, so a step counted later can only come
    // from the colour change.
    EXPECT_EQ(jpatchercontroller_canundo(ctl), 0);

    // Two boxes and two cords selected.
    t_jbox* u1 = ptest::newBox(p, "ptest_ui", {10, 500, 50, 20});
    t_jbox* u2 = ptest::newBox(p, "ptest_ui", {10, 560, 50, 20});
    t_jpatchline* l1 = ptest::connect(p, u1, 0, u2, 0);
    t_jpatchline* l2 = ptest::connect(p, u1, 1, u2, 1);
    ASSERT_TRUE(l1 && l2);
    auto* c1 = reinterpret_cast<t_object*>(l1);
    auto* c2 = reinterpret_cast<t_object*>(l2);
    // A cord's starting colour is read rather than assumed, to compare with after the undo.
    const std::vector<double> cordBefore = colourOf(c1);
    t_atom sel[2], cords[2];
    atom_setobj(sel, b1);
    atom_setobj(sel + 1, b2);
    atom_setobj(cords, c1);
    atom_setobj(cords + 1, c2);
    object_attr_setvalueof(v, gensym("selectedboxes"), 2, sel);
    object_attr_setvalueof(v, gensym("selectedlines"), 2, cords);
    // One message must colour four objects of two kinds, yet record a single step, so that one
    // undo empties the history again.
    object_method(panel, gensym("colorchanged"), &chosen);
    for (t_object* o : {b1, b2, c1, c2})
        EXPECT_EQ(colourOf(o), (std::vector<double> {1, 0.5, 0, 1})) << object_classname(o)->s_name;
    ASSERT_EQ(jpatchercontroller_canundo(ctl), 1);
    EXPECT_STRNE(jpatchercontroller_topundoname(ctl), "setattr") << "the step is the colour change";
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(colourOf(b2), (std::vector<double> {0, 0, 1, 1})) << "one undo restores every box";
    // This box was made without a colour, so undo brings back its default of four zeros, while b2
    // returns to its own blue.
    EXPECT_EQ(colourOf(b1), (std::vector<double> {0, 0, 0, 0}));
    EXPECT_EQ(colourOf(c2), cordBefore) << "and every cord";
    EXPECT_EQ(jpatchercontroller_canundo(ctl), 0) << "it was one step";

    // A window that is not a patcher's gets nothing.
    w->owner = &w->ob;
    object_method(panel, gensym("colorchanged"), &chosen);
    EXPECT_EQ(colourOf(b1), (std::vector<double> {0, 0, 0, 0}));

    // Cleared before the window is freed, so that the application object is not left pointing at
    // freed memory.
    object_attr_setobj(qorobj, gensym("activenonfloatingwindow"), nullptr);
    object_free(w);
}

}  // namespace
