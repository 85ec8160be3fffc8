// The text editor window on a real display (run under xvfb-run): a file opened
// as text is a window titled with its name, whose content shows the numbered
// lines, the text and the status line; typing into it marks it unsaved.
#include <gtest/gtest.h>

#include "display_support.h"

#include <chrono>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/editor/JedFrameComponent.h"
#include "jpatcherlib/editor/jed.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/XDisplay.h"
#include "patcher_test_support.h"
#include "window_owner_double.h"

namespace {

using displaytest::pumpUntil;
using displaytest::darkPixels;

TEST(TextEditorOnDisplay, AFileOpensInAWindowWithItsLinesAndStatus)
{
    windowtest::startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    ptest::setupClasses();
    jwind_initclass();
    jed_initclass();
    const juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getChildFile("qor_jed_display_" + juce::String(juce::Time::currentTimeMillis()));
    ASSERT_TRUE(dir.createDirectory());
    dir.getChildFile("notes.js").replaceWithText("function bang() {\n\tpost(\"hello\");\n}\n", false, false, "\n");
    short folder = 0;
    char leaf[MAX_PATH_CHARS] = {0};
    ASSERT_EQ(path_frompathname(dir.getFullPathName().toRawUTF8(), &folder, leaf), 0);

    t_object* ed = jed_openfile("notes.js", folder);
    ASSERT_NE(ed, nullptr);
    JedFrameComponent* frame = jed_getframe(ed);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return frame->getPeer() != nullptr && frame->isShowing(); })) << "no window";
    auto* top = dynamic_cast<juce::DocumentWindow*>(frame->getTopLevelComponent());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->getName().contains("notes.js")) << top->getName();

    // looked at until the text, its line numbers and the status line show
    // (the layout may come a moment after the window shows)
    auto* gutter = frame->getTextEditor()->getAnnotationComponent()->getLineNumberComponent();
    auto* status = frame->getStatusLine();
    juce::Image shot;
    juce::Rectangle<int> g, s;
    int lh = 0;
    pumpUntil([&] {
        shot = top->createComponentSnapshot(top->getLocalArea(frame, frame->getLocalBounds()));
        g = frame->getLocalArea(gutter, gutter->getLocalBounds());
        s = frame->getLocalArea(status, status->getLocalBounds());
        lh = frame->getTextEditor()->getEditor()->getLineHeight();
        return darkPixels(shot, {g.getX(), g.getY(), g.getWidth(), 50}, 0.75f) > 5 &&
               darkPixels(shot, {g.getRight() + 2, g.getY(), 120, lh}, 0.75f) > 20 &&
               darkPixels(shot, s.withWidth(200), 0.75f) > 20;
    }, std::chrono::milliseconds(10000));
    EXPECT_GT(darkPixels(shot, {g.getX(), g.getY(), g.getWidth(), 50}, 0.75f), 5) << "line numbers";
    EXPECT_GT(darkPixels(shot, {g.getRight() + 2, g.getY(), 120, lh}, 0.75f), 20) << "the first line's text";
    EXPECT_NEAR(shot.getPixelAt(s.getRight() - 3, s.getCentreY()).getRed(), 210, 3) << "the status line";
    EXPECT_GT(darkPixels(shot, s.withWidth(200), 0.75f), 20) << "its caret line";

    // Typing marks the document unsaved, in the window's title too.
    auto* code = frame->getTextEditor()->getEditor();
    code->grabKeyboardFocus();
    code->insertTextAtCaret("// ");
    EXPECT_EQ(object_attr_getlong(ed, gensym("dirty")), 1);
    object_attr_setchar(ed, gensym("scratch"), 1);   // closes without asking
    object_free(ed);
    sched_dequeue();
    dir.deleteRecursively();
}

}  // namespace
