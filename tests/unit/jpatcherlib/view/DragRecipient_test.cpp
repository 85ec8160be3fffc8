// Dropping the program's own drags on a view: the surface asks its patcher
// whether it takes a drag, outlines itself while the drag is over it, and a
// drop on empty canvas makes the box at the canvas point (the drag keeps the
// point on screen), as one undo step; a description that names no live drag
// is ignored; a box component hands drags to its box relative to the view; an
// object's name dropped opens its new object box for typing with the name.
#include <gtest/gtest.h>

#include <string>

#include "drag_item_support.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/TextfieldComponent.h"
#include "view_test_support.h"

using namespace vtest;

namespace {

class Recipient : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        p = ptest::newPatcher();
        box = &newPaintBox(p, {300, 200, 40, 20}, {1, 0, 0, 1})->ui.b;
        v = newView(p, 600, 400);
        c = patcherview_get_component(v);
    }
    void TearDown() override
    {
        object_free(p);
        for (t_object* o : made)
            object_free(o);
        runMainQueue();
    }
    t_object* drag(const char* role, const char* name)
    {
        return dragtest::newDrag(role, name, made);
    }
    static juce::DragAndDropTarget::SourceDetails at(t_object* d, juce::Point<int> pt)
    {
        return {juce::String(jdrag_tostring(d)), nullptr, pt};
    }
    t_jpatcher* p = nullptr;
    t_jbox* box = nullptr;
    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
    std::vector<t_object*> made;
};

TEST_F(Recipient, ADropOnEmptyCanvasMakesTheBoxAtTheCanvasPointAsOneStep)
{
    // views stay locked: what a locked patcher takes is a module
    t_object* d = drag("patchermodule", "nowhere.qorpat");
    const juce::Point<int> pt = surfacePoint(v, 80, 60);
    ASSERT_TRUE(c->isInterestedInDragSource(at(d, pt)));
    c->itemDragEnter(at(d, pt));
    EXPECT_TRUE(c->getDragAndDropActive()) << "the surface outlines itself while a drag is over it";
    c->itemDragMove(at(d, pt));
    c->itemDropped(at(d, pt));
    EXPECT_FALSE(c->getDragAndDropActive());
    ASSERT_EQ(jpatcher_getcount(p), 2);
    double x = 0, y = 0;
    jdrag_getlocation(d, &x, &y);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 60);
    auto* ctl = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(jpatcher_getcount(p), 1);
}

TEST_F(Recipient, AnObjectNameDroppedOpensItsNewObjectBoxWithTheName)
{
    t_object* d = drag("object", "metro");
    object_method(p, gensym("drag_object_new"), d, nullptr, v, nullptr);
    BoxComponent* editing = c->getCurrentEditBox();
    ASSERT_NE(editing, nullptr) << "no box open for typing";
    auto* field = reinterpret_cast<t_textfield*>(jbox_get_textfield(editing->getObject()));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(std::string(textfield_getptr(field)), "metro");
    EXPECT_EQ(editing->getTextfieldComponent()->getEditor()->getText().toStdString(), "metro");
}

TEST_F(Recipient, DescriptionsThatNameNoLiveDragAreIgnored)
{
    t_object* gone = jdrag_new();
    const juce::String stale = jdrag_tostring(gone);
    object_free(gone);
    for (const juce::String& text : {stale, juce::String("not a drag"), juce::String()}) {
        const juce::DragAndDropTarget::SourceDetails details(text, nullptr, {10, 10});
        EXPECT_FALSE(c->isInterestedInDragSource(details)) << text;
        c->itemDragEnter(details);
        c->itemDropped(details);
    }
    EXPECT_FALSE(c->getDragAndDropActive());
    EXPECT_EQ(jpatcher_getcount(p), 1);
}

TEST_F(Recipient, ABoxComponentHandsDragsToItsBoxRelativeToTheView)
{
    BoxComponent* bc = c->boxComponentFromBox(&box->b_ob);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->getDragReceiver(), &box->b_ob);
    EXPECT_EQ(bc->getDragReference(), v);
    EXPECT_EQ(c->getDragReceiver(), &p->p_ob);
    EXPECT_EQ(c->getDragReference(), v);
    t_object* d = drag("file", "notes.txt");
    bc->itemDragEnter(at(d, {5, 5}));
    EXPECT_EQ(box->b_draghover, 1);
    bc->itemDragExit(at(d, {5, 5}));
    EXPECT_EQ(box->b_draghover, 0);
    EXPECT_FALSE(bc->isInterestedInDragSource(at(d, {5, 5}))) << "the paint box takes no files";
}

}  // namespace
