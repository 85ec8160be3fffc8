// Keyboard focus in a locked view: Tab and shift-Tab follow the boxes'
// "nextfocus" and "prevfocus" (a box named by scripting name, else by box id,
// whose component wants the focus), else to the content component. Showing a view in front gives the focus to
// the component its window names, else (when the window wants the focus
// given on showing) to the patcher's "defaultfocusbox" or the surface; a
// focus the window could not take yet is taken when the window becomes
// active. Through the toolkit's real dispatch on a peer of our own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_test_support.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherContentComponent.h"
#include "view_test_support.h"

namespace {

// A box class that offers the focus order, as a plug-in's class would.
struct FocusBox {
    t_jbox b;
};

t_class* s_focusbox = nullptr;

void* focusbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<FocusBox*>(object_alloc(s_focusbox));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

void focusbox_free(FocusBox* x)
{
    jbox_free(&x->b);
}

// A window object of our own: what it answers about the focus is set by the test.
struct TestWind {
    t_object ob;
};

t_class* s_testwind = nullptr;
long s_focusonvis = 1;
juce::Component* s_named = nullptr;

void* testwind_new(t_symbol*, long, t_atom*)
{
    return object_alloc(s_testwind);
}
void* testwind_nothing(TestWind*)
{
    return nullptr;
}
void* testwind_focusonvis(TestWind*)
{
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(s_focusonvis));
}
void* testwind_getdefaultfocuscomponent(TestWind*)
{
    return s_named;
}

class Focus : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        vtest::setup();
        if (!s_focusbox) {
            t_class* c = class_new("ftest_focus", as_method(focusbox_new), as_method(focusbox_free), sizeof(FocusBox),
                                   nullptr, A_GIMME, 0);
            jbox_initclass(c, 0);
            class_addattr(c, attribute_new("nextfocus", gensym("symbol"), 0, as_method(jbox_attrgetnextfocus),
                                           as_method(jbox_attrsetnextfocus)));
            class_addattr(c, attribute_new("prevfocus", gensym("symbol"), 0, as_method(jbox_attrgetprevfocus),
                                           as_method(jbox_attrsetprevfocus)));
            class_register(gensym("box"), c);
            s_focusbox = c;
            c = class_new("ftest_wind", as_method(testwind_new), nullptr, sizeof(TestWind), nullptr, A_GIMME, 0);
            for (const char* name : {"vis", "invis", "updatecomponent"})
                class_addmethod(c, as_method(testwind_nothing), name, A_CANT, 0);
            class_addmethod(c, as_method(testwind_focusonvis), "focusonvis", A_CANT, 0);
            class_addmethod(c, as_method(testwind_getdefaultfocuscomponent), "getdefaultfocuscomponent", A_CANT, 0);
            class_register(gensym("nobox"), c);
            s_testwind = c;
        }
        s_focusonvis = 1;
        s_named = nullptr;
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        window.reset();
        if (v)
            object_free(v);
        object_free(p);
        vtest::runMainQueue();
        s_named = nullptr;
        // the tab presses went without their releases: the shared held keys forget them
        PatcherComponent::currentKeysDown().clear();
        BoxComponent::currentBoxKeysDown().clear();
    }
    // A focus box at the place, with its scripting name and focus order.
    t_jbox* box(double x, double y, const char* varname, const char* next = "", const char* prev = "")
    {
        t_jbox* b = ptest::newBox(p, "ftest_focus", {x, y, 60, 20, 1, 1, nullptr, varname});
        EXPECT_NE(b, nullptr);
        if (b && *next)
            object_attr_setsym(&b->b_ob, gensym("nextfocus"), gensym(next));
        if (b && *prev)
            object_attr_setsym(&b->b_ob, gensym("prevfocus"), gensym(prev));
        return b;
    }
    // A view in a window object of the class (the empty symbol: none), shown
    // on a peer of our own.
    void show(const char* windowClass)
    {
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, gensym(windowClass));
        v = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        c = patcherview_get_component(v);
        vtest::runMainQueue();
        window = std::make_unique<itest::Window>(v, 400, 300);
    }
    BoxComponent* component(t_jbox* b) { return c->boxComponentFromBox(&b->b_ob); }
    juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }
    void tab(bool back = false)
    {
        window->key(juce::KeyPress(juce::KeyPress::tabKey,
                                   back ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys::noModifiers, 0));
    }

    t_jpatcher* p = nullptr;
    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
    std::unique_ptr<itest::Window> window;
};

TEST_F(Focus, TheBoxesKeepTheirFocusOrderAndTakeItFromTheirSavedKeys)
{
    t_jbox* a = box(20, 20, "a", "b");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(object_attr_getsym(&a->b_ob, gensym("nextfocus")), gensym("b"));
    EXPECT_EQ(object_attr_getsym(&a->b_ob, gensym("prevfocus")), gensym("")) << "none kept";
    object_attr_setsym(&a->b_ob, gensym("nextfocus"), gensym(""));
    EXPECT_EQ(object_attr_getsym(&a->b_ob, gensym("nextfocus")), gensym("")) << "the empty symbol removes it";
    EXPECT_TRUE(a->b_canhilite) << "a class with a focus order can take the focus";

    t_dictionary* d = dictionary_fromjson(
        R"({"box":{"qorclass":"ftest_focus","patching_rect":[20,60,60,20],"nextfocus":"x","prevfocus":"y"}})");
    ASSERT_NE(d, nullptr);
    t_atom arg, rv;
    atom_setobj(&arg, d);
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, gensym("newobject"), 1, &arg, &rv);
    object_free(d);
    auto* loaded = static_cast<t_object*>(atom_getobj(&rv));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(object_attr_getsym(loaded, gensym("nextfocus")), gensym("x"));
    EXPECT_EQ(object_attr_getsym(loaded, gensym("prevfocus")), gensym("y"));
}

TEST_F(Focus, TabAndShiftTabFollowTheNamedBoxesElseTheContentAndTheSurface)
{
    t_jbox* a = box(20, 20, "a", "b", "nosuch");
    t_jbox* b = box(120, 20, "b", "", "a");
    t_jbox* cc = box(220, 20, nullptr, "painted");
    t_jbox* painted = &vtest::newPaintBox(p, {20, 120, 40, 20}, {1, 0, 0, 1})->ui.b;
    object_attr_setsym(&painted->b_ob, gensym("varname"), gensym("painted"));
    ASSERT_TRUE(a && b && cc);
    // b names the third box by its id: no box has that scripting name
    object_attr_setsym(&b->b_ob, gensym("nextfocus"), jbox_get_id(&cc->b_ob));
    show("");

    struct Case {
        const char* what;
        t_jbox* from;
        bool back;
        juce::Component* want;
    };
    const Case cases[] = {
        {"Tab to the box named by its scripting name", a, false, component(b)},
        {"Tab to the box named by its id", b, false, component(cc)},
        {"shift-Tab to the box prevfocus names", b, true, component(a)},
        {"Tab to a box whose component takes no focus: the content", cc, false, c->getContentComponent()},
        {"Tab from a box with no nextfocus: the content", painted, false, c->getContentComponent()},
    };
    for (const Case& k : cases) {
        ASSERT_NE(component(k.from), nullptr) << k.what;
        component(k.from)->setWantsKeyboardFocus(true);
        component(k.from)->grabKeyboardFocus();
        ASSERT_EQ(focused(), component(k.from)) << k.what;
        tab(k.back);
        EXPECT_EQ(focused(), k.want) << k.what;
    }
    // shift-Tab to a box that does not exist: the surface, which passes the
    // focus to its content
    component(a)->grabKeyboardFocus();
    ASSERT_EQ(focused(), component(a));
    tab(true);
    EXPECT_EQ(focused(), c->getContentComponent());
}

TEST_F(Focus, ShowingInFrontGivesTheFocusAsTheWindowAndThePatcherAsk)
{
    t_jbox* a = box(20, 20, "a");
    t_jbox* b = box(120, 20, "b");
    ASSERT_TRUE(a && b);
    show("ftest_wind");

    struct Case {
        const char* what;
        const char* defaultfocusbox;
        long focusonvis;
        bool named;   // the window names b's component itself
        const char* message;
        juce::Component* want;   // null: the focus stays on a
    };
    const Case cases[] = {
        {"the default focus box by its scripting name", "b", 1, false, "vis", component(b)},
        {"the default focus box by its id", jbox_get_id(&b->b_ob)->s_name, 1, false, "vis", component(b)},
        {"no default focus box: the surface's content", "", 1, false, "vis", c->getContentComponent()},
        {"a default focus box that does not exist: the content", "nosuch", 1, false, "vis", c->getContentComponent()},
        {"a window that gives no focus on showing", "b", 0, false, "vis", nullptr},
        {"the component the window names", "", 0, true, "vis", component(b)},
        {"showing without coming to the front", "b", 1, false, "makevisible", nullptr},
        {"coming to the front again", "b", 1, false, "makefrontmost", component(b)},
    };
    for (const Case& k : cases) {
        p->p_defaultfocusbox = gensym(k.defaultfocusbox);
        s_focusonvis = k.focusonvis;
        s_named = k.named ? component(b) : nullptr;
        component(a)->grabKeyboardFocus();
        ASSERT_EQ(focused(), component(a)) << k.what;
        object_method(v, gensym(k.message));
        EXPECT_EQ(focused(), k.want ? k.want : component(a)) << k.what;
    }
    p->p_defaultfocusbox = gensym("");
}

TEST_F(Focus, AFocusTheWindowCannotTakeYetIsTakenWhenItBecomesActive)
{
    t_jbox* b = box(120, 20, "b");
    ASSERT_NE(b, nullptr);
    p->p_defaultfocusbox = gensym("b");
    show("ftest_wind");
    // the surface is not on the screen yet: nothing can take the focus
    window->hide();
    object_method(v, gensym("vis"));
    EXPECT_FALSE(component(b)->hasKeyboardFocus(false));
    window->unhide();
    object_method(v, gensym("activate"), reinterpret_cast<void*>(static_cast<t_ptr_int>(1)));
    EXPECT_EQ(focused(), component(b)) << "the focus asked for on showing";
    // a later activation leaves the focus where the user put it
    object_method(v, gensym("activate"), reinterpret_cast<void*>(static_cast<t_ptr_int>(0)));
    c->getContentComponent()->grabKeyboardFocus();
    object_method(v, gensym("activate"), reinterpret_cast<void*>(static_cast<t_ptr_int>(1)));
    EXPECT_EQ(focused(), c->getContentComponent());
    p->p_defaultfocusbox = gensym("");
}

}  // namespace
