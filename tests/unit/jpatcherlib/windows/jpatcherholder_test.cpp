// The patcher holder with no display: creation needs its three objects, the
// content rectangle inside the border, the client's options and limits, and
// the click protocol: what the client answers for a box decides between
// passing the click on, dismissing the holder and tracking the box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/JPatcherHolderComponent.h"
#include "jpatcherlib/windows/jpatcherholder.h"
#include "patcher_test_support.h"
#include "window_owner_double.h"

namespace {

// The client: answers each action from a script and records what it was asked.
struct Client {
    t_object ob;
};
t_class* s_client = nullptr;
std::vector<std::string> g_asked;
t_atom_long g_click = 0, g_options = 0;
t_symbol* g_track = nullptr;
double g_limits[4] = {-1, 0, 0, 0};

t_errorcode client_action(Client*, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    g_asked.push_back(s->s_name);
    if (ac < 3)
        return QOR_ERR_GENERIC;
    if (s == gensym("trackaction") && g_track)
        atom_setsym(rv, g_track);
    else
        atom_setlong(rv, g_click);
    return QOR_ERR_NONE;
}

// The badge's questions, answered apart: "specialcount" gives g_count,
// "specialclick" is recorded.
t_atom_long g_count = 0;
std::vector<std::string> g_special;
t_errorcode client_special(Client*, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    g_special.push_back(s->s_name);
    if (ac < 3)
        return QOR_ERR_GENERIC;
    atom_setlong(rv, s == gensym("specialcount") ? g_count : 1);
    return QOR_ERR_NONE;
}

void* client_options(Client*, t_atom_long* options)
{
    *options = g_options;
    return nullptr;
}

void* client_limits(Client*, double* limits)
{
    for (int i = 0; i < 4; ++i)
        limits[i] = g_limits[i];
    return nullptr;
}

class Holder : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        windowtest::startToolkit();
        patcherview_initclass();
        jpatcherholder_initclass();
        if (!s_client) {
            s_client = class_new("testholderclient", nullptr, nullptr, sizeof(Client), nullptr, 0);
            for (const char* a : {"trackaction", "clickaction", "doubleclickaction", "keyaction", "caption",
                                  "invisaction", "resizeaction"})
                class_addmethod(s_client, as_method(client_action), a, A_GIMMEBACK, 0);
            for (const char* a : {"specialcount", "specialclick"})
                class_addmethod(s_client, as_method(client_special), a, A_GIMMEBACK, 0);
            class_addmethod(s_client, as_method(client_options), "holderoptions", A_CANT, 0);
            class_addmethod(s_client, as_method(client_limits), "resizelimits", A_CANT, 0);
            class_register(gensym("nobox"), s_client);
        }
        g_asked.clear();
        g_click = 0;
        g_options = 0;
        g_track = nullptr;
        g_limits[0] = -1;
        g_count = 0;
        g_special.clear();
        p = ptest::newPatcher();
        box = ptest::newBox(p, "ptest_ui", {20, 20, 40, 20});
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, gensym(""));
        view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
        patcherview_get_component(view)->setBounds(0, 0, 200, 100);
        targetPatcher = ptest::newPatcher();
        atom_setobj(av, targetPatcher);
        target = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
        client = static_cast<t_object*>(object_alloc(s_client));
    }
    void TearDown() override
    {
        object_free(p);
        object_free(targetPatcher);
        object_free(client);
    }
    t_jpatcherholder* makeHolder()
    {
        t_atom av[3];
        atom_setobj(av, view);
        atom_setobj(av + 1, target);
        atom_setobj(av + 2, client);
        return static_cast<t_jpatcherholder*>(object_new_typed(gensym("nobox"), gensym("jpatcherholder"), 3, av));
    }
    juce::MouseEvent eventAt(juce::Component& c, juce::Point<float> pos)
    {
        return juce::MouseEvent(source, pos, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), pos,
                                juce::Time::getCurrentTime(), 1, false);
    }
    juce::MouseInputSource source = juce::Desktop::getInstance().getMainMouseSource();
    t_jpatcher* p = nullptr;
    t_jpatcher* targetPatcher = nullptr;
    t_jbox* box = nullptr;
    t_object* view = nullptr;
    t_object* target = nullptr;
    t_object* client = nullptr;
};

TEST_F(Holder, NeedsItsViewTargetAndClient)
{
    t_atom av[3];
    atom_setobj(av, view);
    atom_setobj(av + 1, target);
    atom_setobj(av + 2, nullptr);
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("jpatcherholder"), 3, av), nullptr);
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("jpatcherholder"), 2, av), nullptr);
    atom_setlong(av, 1);
    atom_setobj(av + 2, client);
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("jpatcherholder"), 3, av), nullptr);
    t_jpatcherholder* x = makeHolder();
    ASSERT_NE(x, nullptr);
    object_free(x);
    EXPECT_EQ(patcherview_get_component(view)->getParentComponent(), nullptr) << "the surface stays the view's";
}

TEST_F(Holder, ContentRectangleIsInsideTheBorderAndAZeroHeightKeepsTheAspect)
{
    g_options = 4;   // a constrainer of its own
    t_jpatcherholder* x = makeHolder();
    ASSERT_NE(x, nullptr);
    const auto border = x->holder->getBorderThickness();
    t_rect r{100, 50, 300, 150};
    EXPECT_EQ(object_method(x, gensym("setrect"), &r), reinterpret_cast<void*>(t_ptr_int(-1)));
    EXPECT_EQ(x->holder->getBounds(), juce::Rectangle<int>(100 - border.getLeft(), 50 - border.getTop(),
                                                          300 + border.getLeftAndRight(), 150 + border.getTopAndBottom()));
    t_rect back{};
    object_method(x, gensym("getrect"), &back);
    EXPECT_EQ(juce::Rectangle<double>(back.x, back.y, back.width, back.height), juce::Rectangle<double>(100, 50, 300, 150));
    ASSERT_NE(x->holder->getOwnConstrainer(), nullptr);
    const double aspect = x->holder->getOwnConstrainer()->getFixedAspectRatio();
    EXPECT_GT(aspect, 0);
    t_rect flat{0, 0, 300, -(double)border.getTopAndBottom()};   // the window's height becomes 0
    object_method(x, gensym("setrect"), &flat);
    EXPECT_DOUBLE_EQ(x->holder->getOwnConstrainer()->getFixedAspectRatio(), aspect);
    object_free(x);
}

TEST_F(Holder, ResizeLimitsComeFromTheClient)
{
    g_limits[0] = 100, g_limits[1] = 80, g_limits[2] = 400, g_limits[3] = 300;
    t_jpatcherholder* x = makeHolder();
    auto* c = x->holder->getConstrainer();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getMinimumWidth(), 100);
    EXPECT_EQ(c->getMinimumHeight(), 80);
    EXPECT_EQ(c->getMaximumWidth(), 400);
    EXPECT_EQ(c->getMaximumHeight(), 300);
    object_free(x);
}

TEST_F(Holder, TheClientsAnswerDecidesWhatAClickDoes)
{
    t_jpatcherholder* x = makeHolder();
    PatcherClickScreen* screen = x->holder->getClickScreen();
    ASSERT_NE(screen, nullptr);
    PatcherComponent* surface = patcherview_get_component(view);
    EXPECT_EQ(screen->getBounds(), surface->getLocalBounds());
    BoxComponent* bc = surface->boxComponentFromBox(&box->b_ob);
    ASSERT_NE(bc, nullptr);
    const auto onBox = screen->getLocalPoint(bc, bc->getLocalBounds().getCentre()).toFloat();
    x->holder->setVisible(true);   // shown (no display: not on the desktop)

    // A caption tracks the box; "__track__" hands the mouse to the box instead.
    g_track = gensym("Volume");
    screen->mouseMove(eventAt(*screen, onBox));
    EXPECT_EQ(screen->getTrackingBox(), &box->b_ob);
    EXPECT_EQ(screen->getCaption(), gensym("Volume"));
    g_track = gensym("__track__");
    screen->mouseMove(eventAt(*screen, onBox + juce::Point<float>(1, 0)));
    EXPECT_EQ(screen->getTrackingBox(), nullptr);
    EXPECT_EQ(screen->getCaption(), nullptr);

    // Answer 1 dismisses: the client hears it and the holder's view hides.
    object_attr_setlong(view, gensym("visible"), 1);
    g_asked.clear();
    g_click = 1;
    screen->mouseDown(eventAt(*screen, onBox));
    EXPECT_EQ(g_asked, (std::vector<std::string>{"clickaction", "invisaction"}));
    EXPECT_EQ(object_attr_getlong(view, gensym("visible")), 0);
    EXPECT_FALSE(x->holder->isVisible());

    // Any other answer does nothing; the background is not a box.
    g_asked.clear();
    g_click = 0;
    screen->mouseDown(eventAt(*screen, {180, 90}));
    EXPECT_TRUE(g_asked.empty());
    object_free(x);
}

// The client's "specialcount" puts a numbered badge on the tracked box's top
// edge (none for 0); clicking it ends the tracking and tells the client; Tab
// and a new tracked box take it away.
TEST_F(Holder, ABadgeNumbersTheTrackedBoxAndAClickOnItEndsTheTracking)
{
    t_jpatcherholder* x = makeHolder();
    PatcherClickScreen* screen = x->holder->getClickScreen();
    ASSERT_NE(screen, nullptr);
    PatcherComponent* surface = patcherview_get_component(view);
    BoxComponent* bc = surface->boxComponentFromBox(&box->b_ob);
    ASSERT_NE(bc, nullptr);
    const auto onBox = screen->getLocalPoint(bc, bc->getLocalBounds().getCentre()).toFloat();
    x->holder->setVisible(true);   // shown (no display: not on the desktop)
    g_track = gensym("Volume");
    struct Case { t_atom_long count; bool badge; float dx; };
    for (Case c : {Case{0, false, 0}, Case{12, true, 1}}) {
        g_count = c.count;
        screen->assignTrackingBox(nullptr);
        screen->mouseMove(eventAt(*screen, onBox + juce::Point<float>(c.dx, 0)));
        ASSERT_EQ(screen->getTrackingBox(), &box->b_ob) << c.count;
        EXPECT_EQ(screen->getPrototypeButton() != nullptr, c.badge) << c.count;
    }
    PrototypeButtonComponent* badge = screen->getPrototypeButton();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->getValue(), 12);
    EXPECT_EQ(badge->getParentComponent(), screen);
    // centred on the box's top edge, wider than high
    const auto boxArea = screen->getLocalArea(bc, bc->getLocalBounds());
    const auto area = badge->getBounds();
    EXPECT_NEAR(area.getCentreX(), boxArea.getCentreX(), 1);
    EXPECT_NEAR(area.getCentreY(), boxArea.getY(), 1);
    EXPECT_GT(area.getWidth(), area.getHeight());
    // drawn as a green ellipse (left of the number)
    juce::Image img(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g(img);
        badge->paintEntireComponent(g, false);
    }
    const juce::Colour left = img.getPixelAt(5, area.getHeight() / 2);
    EXPECT_EQ(left.getRed(), PrototypeButtonComponent::badgeColour().getRed());
    EXPECT_EQ(left.getGreen(), PrototypeButtonComponent::badgeColour().getGreen());
    // a click on it: no badge, nothing tracked, the client hears it
    const juce::Point<float> mid(area.getWidth() / 2.0f, area.getHeight() / 2.0f);
    badge->mouseDown(eventAt(*badge, mid));
    badge->mouseUp(eventAt(*badge, mid));
    EXPECT_EQ(screen->getPrototypeButton(), nullptr);
    EXPECT_EQ(screen->getTrackingBox(), nullptr);
    EXPECT_EQ(g_special.back(), "specialclick");
    // Tab takes a badge away too
    screen->mouseMove(eventAt(*screen, onBox + juce::Point<float>(2, 0)));
    ASSERT_NE(screen->getPrototypeButton(), nullptr);
    screen->keyPressed(juce::KeyPress(juce::KeyPress::tabKey));
    EXPECT_EQ(screen->getPrototypeButton(), nullptr);
    object_free(x);
}

TEST_F(Holder, CaptionSitsCentredUnderTheBox)
{
    // a caption 60 wide under a box at 10, 10, 100 x 20 (outline grown by 4)
    const auto area = PatcherClickScreen::captionArea({6, 6, 108, 28}, 60, 14);
    EXPECT_EQ(area, juce::Rectangle<int>(32, 38, 64, 14));
}

}  // namespace
