// When typing in a box begins and ends without a request: a text box that
// gains the keyboard focus opens its text (unless its field has
// "noactivate"); a press on another box of the window, or on empty canvas,
// ends the typing. Through the toolkit's real dispatch on a peer of our own.
#include <gtest/gtest.h>

#include "boxtext_test_support.h"
#include "input_test_support.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/view/BoxComponent.h"

using namespace btest;

namespace {

class EditFocus : public TextFixture {
protected:
    void SetUp() override
    {
        TextFixture::SetUp();
        v = vtest::newView(p, 400, 300);
        vtest::runMainQueue();
        window = std::make_unique<itest::Window>(v, 400, 300);
        c = patcherview_get_component(v);
    }
    void TearDown() override
    {
        window.reset();
        TextFixture::TearDown();
    }
    BoxComponent* component(t_jbox* b) { return c->boxComponentFromBox(&b->b_ob); }
    void focus(t_jbox* b)
    {
        BoxComponent* bc = component(b);
        ASSERT_NE(bc, nullptr);
        bc->setWantsKeyboardFocus(true);   // as a box with "canhilite" does
        bc->grabKeyboardFocus();
    }
    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
    std::unique_ptr<itest::Window> window;
};

TEST_F(EditFocus, FocusOpensTheTextUnlessTheFieldSaysNoActivate)
{
    t_jbox* b = box("vtest_text", "hello", {20, 20, 110, 22});
    t_jbox* quiet = box("vtest_text", "quiet", {20, 120, 110, 22});
    ASSERT_TRUE(b && quiet);
    field(quiet)->noactivate = 1;
    focus(b);
    EXPECT_TRUE(component(b)->isEditing());
    EXPECT_EQ(c->getCurrentEditBox(), component(b));
    focus(quiet);
    EXPECT_FALSE(component(quiet)->isEditing());
}

TEST_F(EditFocus, APressOnAnotherBoxOrOnEmptyCanvasEndsTheTyping)
{
    t_jbox* b = box("vtest_text", "hello", {20, 20, 110, 22});
    t_jbox* other = box("vtest_text", "other", {200, 20, 110, 22});
    ASSERT_TRUE(b && other);
    struct Case {
        const char* where;
        double x, y;
    };
    for (const Case& k : {Case{"another box", 250, 30}, Case{"empty canvas", 150, 200}}) {
        vtest::beginEditBox(v, &b->b_ob);
        ASSERT_TRUE(component(b)->isEditing()) << k.where;
        window->click(vtest::surfacePoint(v, k.x, k.y));
        EXPECT_FALSE(component(b)->isEditing()) << k.where;
        EXPECT_NE(c->getCurrentEditBox(), component(b)) << k.where;
        EXPECT_EQ(textfield_getptr(field(b)), std::string("hello")) << "the text stays";
        vtest::endEditBox(v);
    }
}

}  // namespace
