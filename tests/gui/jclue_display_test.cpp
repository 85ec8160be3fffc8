// The clue window on a real display (run under xvfb-run): shown, it is a
// window on the desktop whose view draws the headline and the text written
// into it, on the background colour.
#include <gtest/gtest.h>

#include "display_support.h"

#include <chrono>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/jclue.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/XDisplay.h"
#include "patcher_test_support.h"
#include "window_owner_double.h"

namespace {

using displaytest::pumpUntil;
using displaytest::darkPixels;

TEST(ClueOnDisplay, TheWindowShowsTheClueText)
{
    windowtest::startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    ptest::setupClasses();
    patcherview_initclass();
    jwind_initclass();
    jclue_initclass();
    jclue_writetext(0, "Clue Headline", "The text that explains what the mouse is over.");
    jclue_show();
    ASSERT_NE(jclue_getpatcher(), nullptr);
    t_object* view = jpatcher_get_firstview(jclue_getpatcher());
    ASSERT_NE(view, nullptr);
    PatcherComponent* c = patcherview_get_component(view);
    ASSERT_TRUE(pumpUntil([&] { return c->getPeer() != nullptr && c->isShowing(); })) << "the window never showed";
    EXPECT_GE(c->getWidth(), 100);

    // looked at until its text shows (its layout may come a moment after it shows)
    juce::Component* top = c->getTopLevelComponent();
    juce::Image shot;
    pumpUntil([&] {
        shot = top->createComponentSnapshot(top->getLocalArea(c, c->getLocalBounds()));
        return darkPixels(shot, {0, 0, c->getWidth(), 18}) > 20 && darkPixels(shot, {0, 22, c->getWidth(), 18}) > 20;
    }, std::chrono::milliseconds(10000));
    juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("qor_clue_display.png");
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat().writeImageToStream(shot, out);
    EXPECT_GT(darkPixels(shot, {0, 0, c->getWidth(), 18}), 20) << "the headline";
    EXPECT_GT(darkPixels(shot, {0, 22, c->getWidth(), 18}), 20) << "the text";
    const juce::Colour bg = shot.getPixelAt(c->getWidth() - 5, c->getHeight() - 5);
    EXPECT_NEAR(bg.getFloatRed(), 0.98f, 0.02f);
    EXPECT_NEAR(bg.getFloatBlue(), 0.81f, 0.02f) << "the background colour of system clues";
    jclue_shutdown();
    sched_dequeue();
}

}  // namespace
