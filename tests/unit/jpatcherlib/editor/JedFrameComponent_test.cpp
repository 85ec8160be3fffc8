// The text editor window's content without a display: the find bar pushes the
// editor down, and the status line shows lines and the owner's error status,
// whose line a click selects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/editor/JedFrameComponent.h"
#include "method_cast.h"
#include "patcher_test_support.h"
#include "qor/qor.h"

namespace {

// Builds a JedFrameComponent on a stand-alone owner object and checks how the frame shares its
// height and what its status line says and does. The owner supplies the syntax and dirty
// attributes, hands out an error text when asked, and records the lines it is told to select.
// Mouse events are made by hand and given straight to the status line, so hovering and clicking
// are tested as plain calls followed by reads of its state.
struct FrameOwner {
    t_object ob;
    t_symbol* syntax;
    char dirty;
    const char* status;
    // object_alloc runs no C++ constructors, so the vector lives in the fixture and the object
    // holds a pointer to it.
    std::vector<long>* selected;
};

// Answers through the out pointer with the text itself, not a copy. The cast merely fits the
// message's char** form; the texts are literals and must not be written to.
void owner_status(FrameOwner* x, char** out) { *out = const_cast<char*>(x->status); }
void owner_selectline(FrameOwner* x, t_atom_long line) { x->selected->push_back((long)line); }

t_class* frameOwnerClass()
{
    static t_class* c = [] {
        t_class* k = class_new("jedframetest_owner", nullptr, nullptr, sizeof(FrameOwner), nullptr, 0);
        class_addattr(k, attr_offset_new("syntax", gensym("symbol"), 0, nullptr, nullptr, offsetof(FrameOwner, syntax)));
        class_addattr(k, attr_offset_new("dirty", gensym("char"), 0, nullptr, nullptr, offsetof(FrameOwner, dirty)));
        class_addmethod(k, as_method(owner_status), "geterrorstatus", A_CANT, 0);
        class_addmethod(k, as_method(owner_selectline), "selectline", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

juce::MouseEvent at(juce::Component& c, float x, float y)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &c, &c, juce::Time(), {x, y}, juce::Time(), 1, false);
}

class JedFrame : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        juce::MessageManager::getInstance();
        owner = static_cast<FrameOwner*>(object_alloc(frameOwnerClass()));
        // The fields are filled in before the frame is built, so whatever the frame reads from its
        // owner is already valid.
        owner->syntax = gensym("");
        owner->selected = &selected;
        frame = std::make_unique<JedFrameComponent>(&owner->ob);
        frame->setSize(600, 400);
    }
    void TearDown() override
    {
        // The frame was built on the owner's pointer, so it has to go first.
        frame.reset();
        object_free(owner);
    }
    JedLineComponent& status() { return *frame->getStatusLine(); }

    FrameOwner* owner = nullptr;
    std::vector<long> selected;
    std::unique_ptr<JedFrameComponent> frame;
};

TEST_F(JedFrame, TheFindBarTakesTwentySixPixelsAboveTheEditor)
{
    auto* code = frame->getTextEditor()->getAnnotationComponent();
    // 380 for the editor and 20 for the status line make up the height of 400. With the find bar
    // the sum is 26 + 354 + 20.
    EXPECT_EQ(code->getBounds(), juce::Rectangle<int>(0, 0, 600, 380));
    EXPECT_EQ(status().getBounds(), juce::Rectangle<int>(0, 380, 600, 20));
    frame->getFindBar()->activateFind(true);
    // Asks for the layout directly, so that the bounds below do not depend on activateFind doing
    // it.
    frame->resized();
    EXPECT_EQ(frame->getFindBar()->getBounds(), juce::Rectangle<int>(0, 0, 600, 26));
    EXPECT_EQ(code->getBounds(), juce::Rectangle<int>(0, 26, 600, 354));
    EXPECT_EQ(frame->getFindBar()->getFindMaster(), &owner->ob);

    // Rebuilt for a new syntax, the frame is whole again.
    frame->deleteEditorComponents();
    frame->makeEditorComponents();
    // The editor starts at 0 again: the find bar shown earlier takes no room after the rebuild.
    EXPECT_EQ(frame->getTextEditor()->getAnnotationComponent()->getBounds(), juce::Rectangle<int>(0, 0, 600, 380));
}

TEST_F(JedFrame, TheStatusLineNamesTheCaretAndHoveredLines)
{
    frame->getTextEditor()->setText("one\ntwo\nthree\n", false, true);
    auto* code = frame->getTextEditor()->getEditor();
    EXPECT_EQ(status().getLineText(), "Insertion Point Line: 1");
    // Positions count from 0, so this is in "three", the line the text calls 3.
    code->moveCaretTo(juce::CodeDocument::Position(frame->getTextEditor()->getDocument(), 2, 1), false);
    status().mouseUp(at(*code, 5, 5));
    EXPECT_EQ(status().getCaretLine(), 2);
    // A little more than one line height down is the second row, index 1, shown as 2.
    status().mouseMove(at(*code, 5, (float)code->getLineHeight() + 2));
    EXPECT_EQ(status().getLineText(), "Cursor Line: 2   Insertion Point Line: 3");
    status().mouseExit(at(status(), 5, 5));
    // -1 stands for no hovered line.
    EXPECT_EQ(status().getHoveredLine(), -1);
}

TEST_F(JedFrame, AnErrorStatusNamingALineIsClickable)
{
    struct Case {
        const char* status;
        bool hover;              // underlined under the pointer
        std::vector<long> click; // the line a click selects
    };
    for (Case c : {Case{"error at line 12: unexpected token", true, {12}},
                   Case{"error at Line 12: unexpected token", true, {}},   // the click looks for "line" exactly
                   Case{"no trouble", false, {}},
                   Case{"line x", true, {}}}) {
        owner->status = c.status;
        selected.clear();
        // The status sits at the right end of the 600 pixels, so 590 is over it and 5 is well to
        // its left.
        status().mouseMove(at(status(), 590, 10));
        EXPECT_EQ(status().isOverErrorStatus(), c.hover) << c.status;
        status().mouseUp(at(status(), 590, 10));
        EXPECT_EQ(selected, c.click) << c.status;
        status().mouseMove(at(status(), 5, 10));
        EXPECT_FALSE(status().isOverErrorStatus()) << "left of the status: " << c.status;
    }
    owner->status = nullptr;
    // The owner is asked again here, with no mouse event in between, and a null answer reads as an
    // empty text.
    EXPECT_EQ(status().getErrorStatus(), "");
}

}  // namespace
