// The system clipboard without a display: text lengths in UTF-8 bytes with and
// without a handle, an empty clipboard, and boxes copied in one patcher and
// pasted into another through the installed clipboard layer.
#include <gtest/gtest.h>

#include <string>

#include "jpatcherlib/patcher/clipboard.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/windows/jsystemclip.h"
#include "patcher_test_support.h"

namespace {

// Runs the patcher fixture with the system clipboard layer installed for the length of each test.
class SystemClip : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        jsystemclip_install();
    }
    // Passing null takes the layer out again, so later tests do not run with it.
    void TearDown() override { clipboard_setsystemclip(nullptr); }
};

TEST_F(SystemClip, LengthsAreUtf8BytesAndAnEmptyClipboardHasNoText)
{
    const char* accented = "\xc3\xa9";   // e with an acute accent
    ASSERT_EQ(systemclip_puttext(accented, 2), 0);
    // Starting from -1 shows that the call really wrote the length, also where the expected value
    // is 0.
    long length = -1;
    EXPECT_EQ(systemclip_gettext(&length, nullptr), 0);
    EXPECT_EQ(length, 2);
    // The handle starts empty and gettext grows it to fit. Reading it back as a C string also
    // needs the text to end in a zero byte.
    t_handle h = sysmem_newhandle(0);
    length = -1;
    EXPECT_EQ(systemclip_gettext(&length, h), 0);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::string(*h), accented);
    sysmem_freehandle(h);

    // Empty text counts as no text: the call fails with -1 but still sets the length to 0.
    systemclip_puttext("", 0);
    length = -1;
    EXPECT_EQ(systemclip_gettext(&length, nullptr), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(systemclip_getimage(nullptr), -1) << "no image without a display";
}

TEST_F(SystemClip, BoxesCopiedInOnePatcherPasteIntoAnother)
{
    t_jpatcher* a = ptest::newPatcher();
    t_jpatcher* b = ptest::newPatcher();
    t_jbox* one = ptest::newBox(a, "ptest_ui", {10, 10, 40, 20});
    t_jbox* two = ptest::newBox(a, "ptest_ui", {10, 60, 40, 20});
    // The line joins two boxes that are both copied, so it is expected in the pasted patcher as
    // well.
    ptest::connect(a, one, 0, two, 0);
    t_atom boxes[2];
    atom_setobj(boxes, one);
    atom_setobj(boxes + 1, two);
    auto* ca = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&a->p_ob));
    auto* cb = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&b->p_ob));
    ASSERT_EQ(jpatchercontroller_copyboxes(ca, 2, boxes, 1), 0);
    long length = 0;
    EXPECT_EQ(systemclip_gettext(&length, nullptr), 0);
    EXPECT_GT(length, 0) << "the copy went through the system clipboard layer";
    // The second controller is given nothing from the first; the clipboard is the only way the
    // boxes reach it.
    EXPECT_EQ(jpatchercontroller_paste(cb), 0);
    EXPECT_EQ(jpatcher_getcount(b), 2);
    EXPECT_EQ(linklist_getsize(b->p_lines), 1);
    object_free(b);
    object_free(a);
}

}  // namespace
