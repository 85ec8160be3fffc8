// A bpatcher in module mode, driven by mouse events through the toolkit's
// real dispatch (no display): moving a module by its title band, connecting
// an outlet to a tag-matching inlet of another module by dragging (the line
// box, the highlighted squares, the cord made on release), drags that find
// nothing connect nothing, the delete button removes the module, and the
// expand button opens and closes its editor panel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "input_test_support.h"
#include "jpatcherlib/patcher/bpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/view/BPatcherComponent.h"
#include "jpatcherlib/view/jbpatcher_view.h"

using namespace itest;

namespace {

// Stand-ins for the tag objects the modules read: a box with a "tags" list,
// one inlet and one outlet.
struct TagBox {
    t_jbox b;
    long ntags;
    t_atom tags[8];
};

t_class* s_tagin = nullptr;
t_class* s_tagout = nullptr;

void* tagbox_new(t_class* c, long argc, t_atom* argv)
{
    auto* x = static_cast<TagBox*>(object_alloc(c));
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    if (t_dictionary* d = object_dictionaryarg(argc, argv))
        attr_dictionary_process(x, d);
    jbox_ready(&x->b);
    return x;
}
void* tagin_new(t_symbol*, long argc, t_atom* argv) { return tagbox_new(s_tagin, argc, argv); }
void* tagout_new(t_symbol*, long argc, t_atom* argv) { return tagbox_new(s_tagout, argc, argv); }
void tagbox_free(TagBox* x) { jbox_free(&x->b); }

t_class* tagClass(const char* name, method fn)
{
    t_class* c = class_new(name, fn, as_method(tagbox_free), sizeof(TagBox), nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addattr(c, attr_offset_array_new("tags", gensym("symbol"), 8, 0, nullptr, nullptr, offsetof(TagBox, ntags),
                                           offsetof(TagBox, tags)));
    class_register(gensym("box"), c);
    return c;
}

// A module file: one outlet fed by a "tagout" with the outlet tag, one inlet
// feeding a "tagin" with the inlet tag (no tag: no tag object), and
// optionally a box named "editorpanel".
std::string moduleText(const char* outTag, const char* inTag, bool panel = false)
{
    std::string boxes, lines;
    auto add = [&](const std::string& b) { boxes += (boxes.empty() ? "" : ",") + b; };
    add(R"({"box":{"qorclass":"outlet","patching_rect":[10.0,80.0,20.0,20.0],"id":"obj-1"}})");
    add(R"({"box":{"qorclass":"inlet","patching_rect":[10.0,10.0,20.0,20.0],"id":"obj-2"}})");
    if (outTag[0]) {
        add(std::string(R"({"box":{"qorclass":"tagout","tags":[")") + outTag +
            R"("],"patching_rect":[10.0,50.0,40.0,20.0],"id":"obj-3"}})");
        lines += R"({"patchline":{"source":["obj-3",0],"destination":["obj-1",0]}})";
    }
    if (inTag[0]) {
        add(std::string(R"({"box":{"qorclass":"tagin","tags":[")") + inTag +
            R"("],"patching_rect":[60.0,30.0,40.0,20.0],"id":"obj-4"}})");
        lines += std::string(lines.empty() ? "" : ",") +
                 R"({"patchline":{"source":["obj-2",0],"destination":["obj-4",0]}})";
    }
    if (panel)
        add(R"({"box":{"qorclass":"ptest_ui","varname":"editorpanel","patching_rect":[200.0,0.0,80.0,60.0],"id":"obj-5"}})");
    return R"({"patcher":{"bgcolor":[1.0,1.0,1.0,1.0],"boxes":[)" + boxes + R"(],"lines":[)" + lines + "]}}";
}

using M = juce::ModifierKeys;

class Module : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        itest::setupInput();
        jbpatcher_view_init();
        if (!s_tagin) {
            s_tagin = tagClass("tagin", as_method(tagin_new));
            s_tagout = tagClass("tagout", as_method(tagout_new));
        }
        char tmpl[] = "/tmp/bpmodule-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
        std::ofstream(dir + "/audio.qorpat") << moduleText("audio", "audio");
        std::ofstream(dir + "/video.qorpat") << moduleText("video", "video");
        std::ofstream(dir + "/plain.qorpat") << moduleText("", "");
        std::ofstream(dir + "/panel.qorpat") << moduleText("audio", "audio", true);
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        p->p_vol = folder;
    }
    void TearDown() override
    {
        window.reset();
        if (p)
            object_free(p);
        vtest::runMainQueue();
        std::system(("rm -rf " + dir).c_str());
    }
    t_jbox* module(const char* file, double x, double y)
    {
        auto* b = reinterpret_cast<t_jbox*>(newobject_sprintf(
            &p->p_ob, "@qorclass bpatcher @name %s @patching_rect %g %g 120 100 @modulemode 1", file, x, y));
        EXPECT_TRUE(b && jbpatcher_getpatcher(b)) << file;
        return b;
    }
    void open(int w = 400, int h = 300)
    {
        view = vtest::newView(p, w, h);
        vtest::runMainQueue();
        window = std::make_unique<Window>(view, w, h);
    }
    juce::Point<int> at(double cx, double cy) { return vtest::surfacePoint(view, cx, cy); }
    juce::Image image() { return patcherview_get_component(view)->renderToImage(); }
    juce::Colour pixel(const juce::Image& img, double cx, double cy) { return vtest::canvasPixel(view, img, cx, cy); }
    long boxesOfClass(const char* cls)
    {
        long n = 0;
        for (t_object* b = jpatcher_get_firstobject(&p->p_ob); b; b = jbox_get_nextobject(b))
            n += object_classname(b) == gensym(cls);
        return n;
    }

    std::string dir;
    short folder = 0;
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    std::unique_ptr<Window> window;
};

// The module class set-up by its own name: the line-box class is made once
// and a line box is made from a box dictionary and freed as any box.
TEST_F(Module, TheSetUpByNameKeepsOneLineBoxClass)
{
    t_class* before = class_findbyname(gensym("box"), gensym("module_helper"));
    ASSERT_NE(before, nullptr);
    module_initclass(nullptr);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("module_helper")), before) << "made once";
    auto* line = reinterpret_cast<t_jbox*>(
        newobject_sprintf(&p->p_ob, "@qorclass module_helper @patching_rect 0 0 10 10"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(jbox_get_object(&line->b_ob), &line->b_ob) << "the line box holds itself";
    jpatcher_deleteobj(p, line);
}

// A module starts with its outlet squares shown, its inlet squares hidden
// and nothing dragged; starting again ends a drag in progress and its line box.
TEST_F(Module, AFreshModuleStateEndsWhatTheOldOneHeld)
{
    t_jbox* m = module("audio.qorpat", 20, 20);
    EXPECT_EQ(jbpatcher_module_outletstate(m, 0), 1);
    EXPECT_EQ(jbpatcher_module_inletstate(m, 0), 0);
    open();
    const double ox = 20 + 4 + 5, oy = 20 + 100 - 14 + 5;
    window->move(at(ox, oy));
    window->down(at(ox, oy));
    ASSERT_EQ(jbpatcher_module_outletstate(m, 0), 2);
    ASSERT_NE(jbpatcher_module_linebox(m), nullptr);
    ASSERT_EQ(boxesOfClass("module_helper"), 1);

    jbpatcher_module_init(m);
    EXPECT_EQ(jbpatcher_module_outletstate(m, 0), 1);
    EXPECT_EQ(jbpatcher_module_inletstate(m, 0), 0);
    EXPECT_EQ(jbpatcher_module_linebox(m), nullptr);
    EXPECT_EQ(boxesOfClass("module_helper"), 0) << "the old drag's line box went";
    EXPECT_EQ(jbpatcher_module_panelview(m), nullptr);
    EXPECT_FALSE(jbpatcher_module_panelopen(m));
    window->up(at(ox, oy));
    EXPECT_EQ(jbpatcher_module_outletstate(m, 0), 1) << "the release finds no drag";
    jbpatcher_module_init(nullptr);
}

TEST_F(Module, TheTitleBandMovesTheModule)
{
    t_jbox* m = module("audio.qorpat", 20, 20);
    open();
    window->move(at(60, 28));
    window->down(at(60, 28));
    window->drag(at(75, 43));
    window->drag(at(90, 58));
    window->up(at(90, 58));
    EXPECT_EQ(m->b_patching_rect.x, 50);
    EXPECT_EQ(m->b_patching_rect.y, 50);
    EXPECT_EQ(m->b_patching_rect.width, 120) << "the size stays";

    // a press inside the contents does not move it
    window->down(at(100, 110));
    window->drag(at(130, 140));
    window->up(at(130, 140));
    EXPECT_EQ(m->b_patching_rect.x, 50);
    EXPECT_EQ(m->b_patching_rect.y, 50);
}

TEST_F(Module, DraggingFromAnOutletConnectsToTheNearestMatchingInlet)
{
    t_jbox* src = module("audio.qorpat", 20, 20);
    t_jbox* dst = module("audio.qorpat", 220, 160);
    t_jbox* other = module("video.qorpat", 220, 20);
    open();
    ASSERT_EQ(jbox_numoutlets(src), 1);
    ASSERT_EQ(jbox_numinlets(dst), 1);
    // the outlet square of a one-outlet module is at (4, h - 14): its centre in the canvas
    const double ox = 20 + 4 + 5, oy = 20 + 100 - 14 + 5;
    const double ix = 220 + 4 + 5, iy = 160 + 4 + 5;

    window->move(at(ox, oy));
    EXPECT_EQ(jbpatcher_module_outletstate(src, 0), 3) << "under the mouse";
    window->down(at(ox, oy));
    EXPECT_EQ(jbpatcher_module_outletstate(src, 0), 2) << "dragged";
    ASSERT_NE(jbpatcher_module_linebox(src), nullptr) << "the line box";
    EXPECT_EQ(boxesOfClass("module_helper"), 1);
    EXPECT_EQ(jbpatcher_module_inletstate(dst, 0), 1) << "a matching inlet is offered";
    EXPECT_EQ(jbpatcher_module_inletstate(other, 0), 0) << "an inlet of other tags is not";

    window->drag(at(ox + 60, oy + 20));
    window->drag(at(ix + 8, iy - 6));
    long index = -1;
    EXPECT_EQ(jbpatcher_module_currentdest(&index), dst);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(jbpatcher_module_inletstate(dst, 0), 2) << "the inlet that would be connected";
    {
        juce::Image img = image();
        vtest::savePng(img, "qor_bpatcher_module_connect.png");
        const juce::Colour active = juce::Colour::fromFloatRGBA(0.76f, 0.82f, 0.57f, 1.0f);
        EXPECT_TRUE(vtest::near(pixel(img, ix, iy), active)) << "the inlet square is drawn active";
        const juce::Colour frame(128, 128, 128);
        EXPECT_TRUE(vtest::near(pixel(img, 220 + 120 - 16 + 5, 160 + 8), frame))
            << "no delete button while inlet squares show";
        EXPECT_FALSE(vtest::near(pixel(img, 20 + 120 - 16 + 5, 20 + 8), frame)) << "the source keeps its button";
    }
    window->up(at(ix + 8, iy - 6));

    EXPECT_NE(jpatcher_getpatchline(p, &src->b_ob, 0, &dst->b_ob, 0), nullptr) << "the cord was made";
    EXPECT_EQ(jpatcher_getpatchline(p, &src->b_ob, 0, &other->b_ob, 0), nullptr);
    EXPECT_EQ(jbpatcher_module_linebox(src), nullptr);
    EXPECT_EQ(boxesOfClass("module_helper"), 0) << "the line box went";
    EXPECT_EQ(jbpatcher_module_inletstate(dst, 0), 0) << "inlet squares hidden again";
    EXPECT_EQ(jbpatcher_module_outletstate(src, 0), 1);
    EXPECT_EQ(jbpatcher_module_currentdest(nullptr), nullptr);
}

TEST_F(Module, DragsThatFindNoMatchingInletConnectNothing)
{
    t_jbox* src = module("audio.qorpat", 20, 20);
    t_jbox* video = module("video.qorpat", 220, 160);
    t_jbox* plain = module("plain.qorpat", 220, 20);
    t_jbox* plain2 = module("plain.qorpat", 20, 160);
    open();
    EXPECT_FALSE(jbpatcher_module_connectable(video, src, 0, 0)) << "no shared tag";
    EXPECT_FALSE(jbpatcher_module_connectable(plain, plain2, 0, 0)) << "untagged modules";
    EXPECT_FALSE(jbpatcher_module_connectable(plain, src, 0, 0)) << "an untagged inlet";

    const double ox = 20 + 4 + 5, oy = 20 + 100 - 14 + 5;
    window->down(at(ox, oy));
    window->drag(at(229, 169));
    window->drag(at(229, 29));
    EXPECT_EQ(jbpatcher_module_currentdest(nullptr), nullptr);
    window->up(at(229, 29));
    for (t_jbox* d : {video, plain, plain2})
        EXPECT_EQ(jpatcher_getpatchline(p, &src->b_ob, 0, &d->b_ob, 0), nullptr);
    EXPECT_EQ(boxesOfClass("module_helper"), 0);

    // an untagged module's outlet connects nowhere either
    window->down(at(20 + 4 + 5, 160 + 100 - 14 + 5));
    window->drag(at(229, 29));
    window->up(at(229, 29));
    EXPECT_EQ(jpatcher_getpatchline(p, &plain2->b_ob, 0, &plain->b_ob, 0), nullptr);
}

// A module freed in the middle of its connection drag takes the drag with it:
// no line box is left in the patcher and no inlet stays highlighted; a line
// box freed from outside is forgotten by its module, which then frees nothing
// on release.
TEST_F(Module, FreeingEitherEndOfAConnectionDragLeavesNoLineBox)
{
    t_jbox* src = module("audio.qorpat", 20, 20);
    t_jbox* dst = module("audio.qorpat", 220, 160);
    open();
    const double ox = 20 + 4 + 5, oy = 20 + 100 - 14 + 5;
    window->down(at(ox, oy));
    window->drag(at(ox + 60, oy + 20));
    ASSERT_EQ(boxesOfClass("module_helper"), 1);
    ASSERT_NE(jbpatcher_module_inletstate(dst, 0), 0) << "offered or chosen";
    jpatcher_deleteobj(p, src);
    EXPECT_EQ(boxesOfClass("module_helper"), 0) << "the line box went with its module";
    EXPECT_EQ(jbpatcher_module_inletstate(dst, 0), 0) << "no inlet left highlighted";
    window->up(at(ox + 60, oy + 20));
    vtest::runMainQueue();

    // the line box freed first (a script deleting it): the module forgets it
    t_jbox* again = module("audio.qorpat", 20, 20);
    vtest::runMainQueue();
    window->down(at(ox, oy));
    window->drag(at(ox + 60, oy + 20));
    t_object* line = jbpatcher_module_linebox(again);
    ASSERT_NE(line, nullptr);
    jpatcher_deleteobj(p, reinterpret_cast<t_jbox*>(line));
    EXPECT_EQ(jbpatcher_module_linebox(again), nullptr);
    window->drag(at(ox + 70, oy + 30));
    window->up(at(ox + 70, oy + 30));
    EXPECT_EQ(boxesOfClass("module_helper"), 0);
    EXPECT_EQ(jpatcher_getpatchline(p, &again->b_ob, 0, &dst->b_ob, 0), nullptr);
}

TEST_F(Module, TheDeleteButtonRemovesTheModule)
{
    t_jbox* m = module("audio.qorpat", 20, 20);
    module("audio.qorpat", 220, 20);
    open();
    const long before = jpatcher_getcount(p);
    const double bx = 20 + 120 - 16 + 5, by = 20 + 3 + 5;
    window->move(at(bx, by));
    juce::Image img = image();
    EXPECT_TRUE(vtest::near(pixel(img, bx, by - 3), juce::Colours::red)) << "the button under the mouse is red";
    // a press on the button does not start a move; releasing elsewhere deletes nothing
    window->down(at(bx, by));
    window->up(at(bx - 40, by + 40));
    vtest::runMainQueue();
    EXPECT_EQ(jpatcher_getcount(p), before);
    EXPECT_EQ(m->b_patching_rect.x, 20);
    window->click(at(bx, by));
    EXPECT_EQ(jpatcher_getcount(p), before) << "removed later, not inside its own click";
    vtest::runMainQueue();
    EXPECT_EQ(jpatcher_getcount(p), before - 1);
}

TEST_F(Module, TheExpandButtonOpensAndClosesTheEditorPanel)
{
    t_jbox* plain = module("audio.qorpat", 220, 20);
    t_jbox* m = module("panel.qorpat", 20, 20);
    open();
    const double ex = 20 + 120 - 30 + 5, ey = 20 + 3 + 5;
    juce::Image img = image();
    const juce::Colour idle = juce::Colours::grey.brighter(0.3f);
    EXPECT_TRUE(vtest::near(pixel(img, ex, ey - 3), idle)) << "a module with a panel has an expand button";
    EXPECT_FALSE(vtest::near(pixel(img, 220 + 120 - 30 + 5, ey - 3), idle)) << "one without has none";

    const long views = patcherview_instancecount();
    window->click(at(ex, ey));
    EXPECT_TRUE(jbpatcher_module_panelopen(m));
    ASSERT_NE(jbpatcher_module_panelview(m), nullptr);
    EXPECT_EQ(patcherview_get_patcher(jbpatcher_module_panelview(m)),
              reinterpret_cast<t_jpatcher*>(jbpatcher_getpatcher(m)));
    EXPECT_EQ(patcherview_instancecount(), views + 1);
    window->click(at(ex, ey));
    EXPECT_FALSE(jbpatcher_module_panelopen(m));
    EXPECT_EQ(jbpatcher_module_panelview(m), nullptr);
    EXPECT_EQ(patcherview_instancecount(), views);

    // a panel still open goes with its module
    window->click(at(ex, ey));
    ASSERT_NE(jbpatcher_module_panelview(m), nullptr);
    object_free(m);
    EXPECT_EQ(patcherview_instancecount(), views - 1) << "the panel view and the module's inner view";
    (void)plain;
}

}  // namespace
