// What all surfaces share through preferences: the selection colours (the
// active window's and the others'), the assistance colours and the animation
// times, with their defaults, set and read back as the preferences' atoms;
// a view's selection colour follows whether its window is active; a view's
// explorer target is cleared when the target goes.
#include <gtest/gtest.h>

#include "core/app/qorobject.h"
#include "qor/qor_preferences.h"
#include "view_test_support.h"

using namespace vtest;

namespace {

std::vector<double> atoms(const char* name)
{
    long ac = 0;
    t_atom* av = nullptr;
    std::vector<double> out;
    if (preferences_getatoms(name, &ac, &av) == QOR_ERR_NONE)
        for (long i = 0; i < ac; ++i)
            out.push_back(atom_getfloat(av + i));
    sysmem_freeptr(av);
    return out;
}

class SurfacePrefs : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        m_obj_init();   // the qor object, whose attributes the preferences are
        p = ptest::newPatcher();
        v = newView(p, 300, 200);
        c = patcherview_get_component(v);
    }
    void TearDown() override
    {
        object_free(p);
        runMainQueue();
    }
    t_jpatcher* p = nullptr;
    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
};

TEST_F(SurfacePrefs, DefaultsAndSettingThroughThePreferences)
{
    struct Case {
        const char* name;
        std::vector<double> value;
    };
    const double grey = 0xd3 / 255.0, sky[3] = {0x87 / 255.0, 0xce / 255.0, 0xeb / 255.0};
    for (const Case& k : {Case{"box_inactiveselectioncolor", {grey, grey, grey, 0.5}},
                          Case{"box_activeselectioncolor", {sky[0], sky[1], sky[2], 0.5}},
                          Case{"assistance_bgcolor", {0, 0, 0, 0.55}}, Case{"assistance_textcolor", {1, 1, 1, 1}},
                          Case{"patcher_boxfadetime", {200}}, Case{"patcher_scrollanimatetime", {200}}}) {
        const std::vector<double> got = atoms(k.name);
        ASSERT_EQ(got.size(), k.value.size()) << k.name;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], k.value[i], 0.01) << k.name << " " << i;
    }
    t_atom red[4];
    atom_setfloat(red, 1);
    atom_setfloat(red + 1, 0);
    atom_setfloat(red + 2, 0);
    atom_setfloat(red + 3, 1);
    ASSERT_EQ(preferences_setatoms("box_activeselectioncolor", 4, red), QOR_ERR_NONE);
    EXPECT_EQ(PatcherComponent::s_box_activeselectioncolor, juce::Colours::red);
    t_atom ms;
    atom_setlong(&ms, 350);
    preferences_setatoms("patcher_scrollanimatetime", 1, &ms);
    EXPECT_EQ(PatcherComponent::s_scrollanimatetime, 350);

    object_attr_setchar(v, gensym("active"), 1);
    EXPECT_EQ(c->getBoxSelectionColour(), juce::Colours::red);
    object_attr_setchar(v, gensym("active"), 0);
    EXPECT_EQ(c->getBoxSelectionColour(), PatcherComponent::s_box_selectioncolor);

    // back to the defaults for the other tests of this program
    PatcherComponent::s_box_activeselectioncolor = juce::Colour(0x87, 0xce, 0xeb).withAlpha(0.5f);
    PatcherComponent::s_scrollanimatetime = 200;
}

// "objectpalette_rect": four numbers, stored and answered as given; anything
// but four numbers changes nothing.
TEST_F(SurfacePrefs, TheObjectPaletteRectangleIsKeptAsGiven)
{
    t_atom rect[4], two[2], words[4];
    for (int i = 0; i < 4; ++i) {
        atom_setfloat(rect + i, 10.5 * (i + 1));
        atom_setsym(words + i, gensym("x"));
    }
    atom_setlong(two, 1);
    atom_setlong(two + 1, 2);
    const std::vector<double> before = atoms("objectpalette_rect");
    ASSERT_EQ(before.size(), 4u) << "the preference exists and answers four numbers";
    ASSERT_EQ(preferences_setatoms("objectpalette_rect", 4, rect), QOR_ERR_NONE);
    EXPECT_EQ(atoms("objectpalette_rect"), (std::vector<double>{10.5, 21, 31.5, 42}));
    preferences_setatoms("objectpalette_rect", 2, two);
    preferences_setatoms("objectpalette_rect", 4, words);
    EXPECT_EQ(atoms("objectpalette_rect"), (std::vector<double>{10.5, 21, 31.5, 42})) << "a bad value changes nothing";
    std::vector<t_atom> back(4);
    for (int i = 0; i < 4; ++i)
        atom_setfloat(&back[i], before[i]);
    preferences_setatoms("objectpalette_rect", 4, back.data());
}

TEST_F(SurfacePrefs, TheExplorerTargetIsForgottenWhenItGoes)
{
    t_jbox* b = &newPaintBox(p, {20, 20, 40, 20}, {1, 0, 0, 1})->ui.b;
    t_jbox* other = &newPaintBox(p, {100, 20, 40, 20}, {0, 0, 1, 1})->ui.b;
    object_attr_setobj(v, gensym("explorertarget"), &b->b_ob);
    EXPECT_EQ(object_attr_getobj(v, gensym("explorertarget")), &b->b_ob);
    object_attr_setobj(v, gensym("explorertarget"), &other->b_ob);   // the old target is redrawn, not touched otherwise
    EXPECT_EQ(object_attr_getobj(v, gensym("explorertarget")), &other->b_ob);
    object_attach_byptr(v, other);
    object_free(other);
    runMainQueue();
    EXPECT_EQ(object_attr_getobj(v, gensym("explorertarget")), nullptr);
}

}  // namespace
