// The selection tinge between the views of one patcher: a selection changed
// in one view highlights the boxes in the patcher's other views that are
// unlocked and show the other mode; drags hold it back until they end; a box
// move keeps the tinges until the move ends, then fades them; views that are
// locked, in the same mode or gone are left alone.
//
// This program's own views are always locked, so the views here are stand-ins
// that can be unlocked; each passes "tinge" and "fadetinge" on to a real
// view, whose surface is rendered to see the tinge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/patcher/jpatcher_tinge.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/view/TingeComponent.h"
#include "view_test_support.h"

using namespace vtest;

namespace {

struct StandView {
    t_object ob;
    char locked;
    char presentation;
    long nsel;
    t_atom sel[8];
    t_object* surface;   // the real view that shows this one's tinges
    std::vector<std::string>* log;
};

t_class* s_standview = nullptr;

t_errorcode sv_getsel(StandView* x, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array(x->nsel, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = x->nsel;
    for (long i = 0; i < x->nsel; ++i)
        (*av)[i] = x->sel[i];
    return QOR_ERR_NONE;
}

t_errorcode sv_setsel(StandView* x, t_object*, long ac, t_atom* av)
{
    x->nsel = std::min(ac, 8L);
    for (long i = 0; i < x->nsel; ++i)
        x->sel[i] = av[i];
    return QOR_ERR_NONE;
}

void* sv_tinge(StandView* x, long n, t_atom* av, t_atom* data, long scroll, long animate, long keep)
{
    x->log->push_back("tinge " + std::to_string(n) + (keep ? " kept" : ""));
    return object_method(x->surface, gensym("tinge"), (void*)(t_ptr_int)n, av, data, (void*)(t_ptr_int)scroll,
                         (void*)(t_ptr_int)animate, (void*)(t_ptr_int)keep);
}

void sv_fadetinge(StandView* x, void* t)
{
    x->log->push_back("fadetinge");
    object_method(x->surface, gensym("fadetinge"), t);
}

void standViewClass()
{
    if (s_standview)
        return;
    t_class* c = class_new("tingetest_view", nullptr, nullptr, sizeof(StandView), nullptr, 0, 0);
    class_addattr(c, attr_offset_new("locked", gensym("char"), 0, nullptr, nullptr, offsetof(StandView, locked)));
    class_addattr(c, attr_offset_new("presentation", gensym("char"), 0, nullptr, nullptr,
                                     offsetof(StandView, presentation)));
    class_addattr(c, attr_offset_array_new("selectedboxes", gensym("object"), 8, 0, as_method(sv_getsel),
                                           as_method(sv_setsel), 0, 0));
    class_addmethod(c, as_method(sv_tinge), "tinge", A_CANT, 0);
    class_addmethod(c, as_method(sv_fadetinge), "fadetinge", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_standview = c;
}

class SelectionTinge : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        standViewClass();
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        a = &newPaintBox(p, {40, 40, 40, 20}, {0.85, 0.85, 0.85, 1})->ui.b;
        b = &newPaintBox(p, {200, 150, 40, 20}, {0.85, 0.85, 0.85, 1})->ui.b;
        surface = newView(p, 400, 300);
        patching = stand(0, 0);
        presenting = stand(0, 1);
    }
    void TearDown() override
    {
        for (StandView* v : stands) {
            jpatcher_removeview(p, &v->ob);
            object_detach_byptr(p, &v->ob);
            object_free(&v->ob);
        }
        object_free(surface);
        object_free(p);
        runMainQueue();
    }
    StandView* stand(char locked, char presentation)
    {
        auto* v = static_cast<StandView*>(object_alloc(s_standview));
        v->locked = locked;
        v->presentation = presentation;
        v->surface = surface;
        v->log = &log;
        object_register(gensym("nobox"), symbol_unique(), v);
        object_attach_byptr(p, v);
        jpatcher_addview(p, &v->ob);
        stands.push_back(v);
        return v;
    }
    void select(StandView* v, std::vector<t_jbox*> boxes)
    {
        std::vector<t_atom> av(boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            atom_setobj(&av[i], boxes[i]);
        object_attr_setvalueof(v, gensym("selectedboxes"), long(av.size()), av.data());
    }
    std::vector<TingeComponent*> tinges()
    {
        return childrenOf<TingeComponent>(patcherview_get_component(surface)->getAdornmentLayer());
    }
    t_jpatcher* p = nullptr;
    t_jbox *a = nullptr, *b = nullptr;
    t_object* surface = nullptr;
    StandView *patching = nullptr, *presenting = nullptr;
    std::vector<StandView*> stands;
    std::vector<std::string> log;
};

TEST_F(SelectionTinge, ASelectionTingesTheOtherModesUnlockedViewOnItsSurface)
{
    select(patching, {b});
    EXPECT_EQ(log, (std::vector<std::string>{"tinge 1"})) << "the presenting view only, not the changed one";
    ASSERT_EQ(tinges().size(), 1u);

    PatcherComponent* c = patcherview_get_component(surface);
    juce::Image img = c->renderToImage();
    savePng(img, "qor_selection_tinge.png");
    // b under a green tinge, a grey as it paints itself, the canvas white
    const juce::Colour tinged = canvasPixel(surface, img, 220, 160), plain = canvasPixel(surface, img, 60, 50);
    EXPECT_GT(tinged.getGreen(), tinged.getBlue() + 30) << tinged.toDisplayString(true);
    EXPECT_GT(tinged.getGreen(), tinged.getRed()) << tinged.toDisplayString(true);
    EXPECT_TRUE(near(plain, juce::Colour::fromFloatRGBA(0.85f, 0.85f, 0.85f, 1.f))) << plain.toDisplayString(true);
    EXPECT_TRUE(near(canvasPixel(surface, img, 60, 100), juce::Colours::white));

    // a selection changed in the presenting view tinges the patching one
    log.clear();
    select(presenting, {a, b});
    EXPECT_EQ(log, (std::vector<std::string>{"tinge 2"}));
    // an empty selection tinges nothing
    log.clear();
    select(presenting, {});
    EXPECT_TRUE(log.empty());
}

TEST_F(SelectionTinge, LockedViewsViewsOfTheSameModeAndOtherNoticesAreLeftAlone)
{
    StandView* locked = stand(1, 1);
    StandView* samemode = stand(0, 0);
    select(patching, {a});
    EXPECT_EQ(log, (std::vector<std::string>{"tinge 1"})) << "only the unlocked presenting view";
    juce::ignoreUnused(locked, samemode);

    // notices other than selections, drags and moves tinge nothing
    log.clear();
    object_notify(patching, gensym("somethingelse"), nullptr);
    EXPECT_TRUE(log.empty());

    // a patcher with one view has nobody to hint
    t_jpatcher* lone = ptest::newPatcher();
    auto* only = static_cast<StandView*>(object_alloc(s_standview));
    only->log = &log;
    only->surface = surface;
    object_register(gensym("nobox"), symbol_unique(), only);
    object_attach_byptr(lone, only);
    jpatcher_addview(lone, &only->ob);
    t_atom one;
    atom_setobj(&one, a);
    object_attr_setvalueof(only, gensym("selectedboxes"), 1, &one);
    EXPECT_TRUE(log.empty());
    jpatcher_removeview(lone, &only->ob);
    object_detach_byptr(lone, only);
    object_free(only);
    object_free(lone);
}

TEST_F(SelectionTinge, DragsHoldTheTingeBackUntilTheyEnd)
{
    object_notify(patching, gensym("startdrag"), nullptr);
    select(patching, {a});
    EXPECT_TRUE(log.empty()) << "no tinge while dragging";
    object_notify(patching, gensym("enddrag"), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"tinge 1"}));
    log.clear();
    select(patching, {b});
    EXPECT_EQ(log, (std::vector<std::string>{"tinge 1"})) << "the drag state is over";
}

TEST_F(SelectionTinge, AMoveKeepsItsTingesUntilItEndsThenFadesThem)
{
    select(patching, {a});
    log.clear();
    object_notify(patching, gensym("startmoveboxes"), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"tinge 1 kept"}));
    std::vector<TingeComponent*> kept;
    for (TingeComponent* t : tinges())
        if (t != patcherview_get_component(surface)->currentTinge)
            kept.push_back(t);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(kept[0]->isFading());

    object_notify(patching, gensym("endmoveboxes"), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"tinge 1 kept", "fadetinge"}));
    EXPECT_TRUE(kept[0]->isFading());
    log.clear();
    object_notify(patching, gensym("endmoveboxes"), nullptr);
    EXPECT_TRUE(log.empty()) << "nothing is kept twice";
}

TEST_F(SelectionTinge, AViewClosedDuringAMoveIsNotAskedToFade)
{
    select(patching, {a});
    object_notify(patching, gensym("startmoveboxes"), nullptr);
    // the presenting view goes while the boxes move
    jpatcher_removeview(p, &presenting->ob);
    object_detach_byptr(p, &presenting->ob);
    log.clear();
    object_notify(patching, gensym("endmoveboxes"), nullptr);
    EXPECT_TRUE(log.empty());

    // a move that never ended is faded when the next one starts; a patcher
    // freed during a move lets its kept tinges go
    jpatcher_addview(p, &presenting->ob);
    object_attach_byptr(p, presenting);
    object_notify(patching, gensym("startmoveboxes"), nullptr);
    object_notify(patching, gensym("startmoveboxes"), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"tinge 1 kept", "fadetinge", "tinge 1 kept"}));
}

}  // namespace
