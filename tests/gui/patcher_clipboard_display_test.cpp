// Boxes copied in one patcher window and pasted into another of the same run,
// through the X clipboard (run under xvfb-run): another X client reads the
// copied patcher from the CLIPBOARD selection, and the second patcher gets the
// boxes with the cord between them, at their places; its window then shows
// them.
#include <gtest/gtest.h>

#include "display_support.h"

#include <chrono>
#include <future>
#include <string>

#include "jpatcherlib/patcher/clipboard.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/jsystemclip.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/XDisplay.h"
#include "patcher_test_support.h"
#include "window_owner_double.h"
#include "x11_probe.h"

namespace {

using displaytest::pumpUntil;

t_object* openWindow(t_jpatcher* p, double x, double y)
{
    p->p_defrect = {x, y, 320, 240};
    t_atom a;
    atom_setobj(&a, p);
    auto* view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a));
    if (view)
        object_method(view, gensym("vis"));
    return view;
}

t_jpatchercontroller* controllerOf(t_jpatcher* p)
{
    return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
}

TEST(PatcherClipboard, BoxesCopiedInOneWindowPasteIntoAnotherThroughTheXClipboard)
{
    windowtest::startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    ptest::setupClasses();
    patcherview_initclass();
    jwind_initclass();
    jsystemclip_install();

    t_jpatcher* a = ptest::newPatcher();
    t_jpatcher* b = ptest::newPatcher();
    t_jbox* one = ptest::newBox(a, "ptest_ui", {30, 40, 50, 20, 1, 1, "obj-1", "one"});
    t_jbox* two = ptest::newBox(a, "ptest_ui", {30, 120, 50, 20, 1, 1, "obj-2", "two"});
    ptest::connect(a, one, 0, two, 0);
    // the second patcher already holds a box with the first box's id
    ptest::newBox(b, "ptest_ui", {200, 10, 40, 20, 1, 1, "obj-1", "mine"});
    t_object* viewA = openWindow(a, 40, 60);
    t_object* viewB = openWindow(b, 420, 60);
    ASSERT_NE(viewA, nullptr);
    ASSERT_NE(viewB, nullptr);
    ASSERT_TRUE(pumpUntil([&] {
        return patcherview_get_component(viewA)->getPeer() != nullptr &&
               patcherview_get_component(viewB)->getPeer() != nullptr;
    }));

    t_atom boxes[2];
    atom_setobj(boxes, one);
    atom_setobj(boxes + 1, two);
    ASSERT_EQ(jpatchercontroller_copyboxes(controllerOf(a), 2, boxes, 0), 0);

    // another client of the display reads the copied patcher
    auto outside = std::async(std::launch::async, [] { return xprobe::clipboardText(); });
    ASSERT_TRUE(pumpUntil([&] { return outside.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const std::string text = outside.get();
    EXPECT_NE(text.find("\"boxes\""), std::string::npos) << text.substr(0, 200);
    EXPECT_NE(text.find("\"lines\""), std::string::npos);

    ASSERT_EQ(jpatchercontroller_paste(controllerOf(b)), 0);
    EXPECT_EQ(jpatcher_getcount(b), 3);
    EXPECT_EQ(linklist_getsize(b->p_lines), 1) << "the cord between the pasted boxes came along";
    t_jbox* pastedOne = jpatcher_getnamedbox(b, gensym("one"));
    t_jbox* pastedTwo = jpatcher_getnamedbox(b, gensym("two"));
    ASSERT_NE(pastedOne, nullptr);
    ASSERT_NE(pastedTwo, nullptr);
    EXPECT_NE(jpatcher_getpatchline(b, &pastedOne->b_ob, 0, &pastedTwo->b_ob, 0), nullptr);
    EXPECT_NE(pastedOne->b_id, gensym("obj-1")) << "a clashing id is renamed";
    EXPECT_EQ(pastedTwo->b_patching_rect.y - pastedOne->b_patching_rect.y, 80) << "their places relative to each other";
    EXPECT_EQ(jpatcher_getnamedbox(a, gensym("one")), one) << "the source keeps its boxes";
    EXPECT_EQ(jpatcher_getcount(a), 2);

    // the second window shows the pasted boxes
    PatcherComponent* surface = patcherview_get_component(viewB);
    ASSERT_TRUE(pumpUntil([&] {
        return surface->boxComponentFromBox(&pastedOne->b_ob) != nullptr &&
               surface->boxComponentFromBox(&pastedTwo->b_ob) != nullptr;
    }));
    EXPECT_EQ(surface->getNumBoxComponents(), 3);
    juce::Component* shownOne = surface->boxComponentFromBox(&pastedOne->b_ob);
    EXPECT_TRUE(shownOne->isVisible());

    object_free(b);   // frees the views and their windows
    object_free(a);
    clipboard_setsystemclip(nullptr);
}

}  // namespace
