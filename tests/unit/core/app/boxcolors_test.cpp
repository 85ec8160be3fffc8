// Box colours, the palette and "qorboxcolors.txt".
#include <gtest/gtest.h>

#include "console_capture.h"
#include "core/app/boxcolors.h"
#include "prefs_support.h"
#include "qor/qor_attr.h"
#include "qor/qor_symbol.h"

namespace {

using namespace prefstest;

// Puts back the box colours a test changes, and removes the file it wrote.
struct BoxColors : ::testing::Test {
    static void SetUpTestSuite() { boot(); }
    void SetUp() override
    {
        // Reads the entries before the test body runs, so TearDown has the values that were in
        // force and not fixed defaults.
        qortest::ConsoleCapture quiet;   // each read posts a line
        for (short i = 0; i < 16; ++i)
            box_getcolor(nullptr, i, &saved[i]);
    }
    void TearDown() override
    {
        // Starts at 1 because entry 0 cannot be changed, so there is nothing to put back there.
        for (short i = 1; i < 16; ++i)
            boxcolor_setcolor(i, &saved[i], 0);
        // With an error_code, remove does not throw when the file is missing, as after a test that
        // wrote none.
        std::error_code ec;
        fs::remove(prefsFolder() / "qorboxcolors.txt", ec);
    }
    RGBColor saved[16] = {};
};

TEST_F(BoxColors, PaletteAndBoxColourEntries)
{
    struct Case {
        short index;
        RGBColor rgb;
    };
    // Index 47 still has a colour, while 48 and -1 lie outside the palette and give black. As out
    // starts at 1, 1, 1, the zeros show that black was written.
    for (Case c : {Case{0, {0xFFFF, 0xFFFF, 0xFFFF}}, Case{2, {0xCE00, 0x9C00, 0x6300}},
                   Case{47, {0x5EB3, 0xCDDD, 0xCDDD}}, Case{48, {0, 0, 0}}, Case{-1, {0, 0, 0}}}) {
        RGBColor out = {1, 1, 1};
        palette_getcolor(nullptr, c.index, &out);
        EXPECT_EQ(out.red, c.rgb.red) << c.index;
        EXPECT_EQ(out.green, c.rgb.green) << c.index;
        EXPECT_EQ(out.blue, c.rgb.blue) << c.index;
    }
    qortest::ConsoleCapture capture;
    RGBColor out = {};
    box_getcolor(nullptr, 15, &out);
    EXPECT_EQ(out.red, 0xFFFF);
    EXPECT_EQ(out.blue, 0xD709);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_BUG, "box_getcolor: we need a simple way to do this."), 1u);
}

TEST_F(BoxColors, TheBoxColourMessageChangesEntriesOneToFifteen)
{
    t_object* qor = static_cast<t_object*>(gensym("qor")->s_thing);
    // Has the same high bytes as the message below: 204 is 0xCC and 140 is 0x8C. The message
    // stores 0xCC00 where 0xCCCC was, and the lookup compares all 16 bits, so the old colour is
    // then not found.
    const RGBColor old3 = {0xCCCC, 0x8CCC, 0x8CCC};
    EXPECT_EQ(boxcolor_rgb2index(&old3), 3);
    object_method_parse(qor, gensym("boxcolor"), "3 204 140 140 0", nullptr);
    const RGBColor new3 = {0xCC00, 0x8C00, 0x8C00};
    EXPECT_EQ(boxcolor_rgb2index(&new3), 3);
    EXPECT_EQ(boxcolor_rgb2index(&old3), -1);
    // 0 and 16 lie just outside the range that can be changed.
    object_method_parse(qor, gensym("boxcolor"), "0 1 2 3 0", nullptr);
    object_method_parse(qor, gensym("boxcolor"), "16 1 2 3 0", nullptr);
    const RGBColor grey = {0xAAAA, 0xAAAA, 0xAAAA};
    EXPECT_EQ(boxcolor_rgb2index(&grey), 0) << "entry 0 never changes";
    EXPECT_FALSE(fs::exists(prefsFolder() / "qorboxcolors.txt")) << "flag 0 writes nothing";

    object_method_parse(qor, gensym("boxcolor"), "5 1 2 3 1", nullptr);
    std::string text = slurp(prefsFolder() / "qorboxcolors.txt");
    // rfind with position 0 matches only at the very start, so entry 0 must head the file.
    EXPECT_EQ(text.rfind("qor boxcolor 0 170 170 170 0;\n", 0), 0u) << text;
    EXPECT_NE(text.find("qor boxcolor 3 204 140 140 0;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("qor boxcolor 5 1 2 3 0;\n"), std::string::npos) << text;
    // Only the high byte of each part is written: blue 0xD709 becomes 0xD7, which is 215.
    EXPECT_NE(text.find("qor boxcolor 15 255 138 215 0;\n"), std::string::npos) << text;

    // read back at start-up
    spit(prefsFolder() / "qorboxcolors.txt", "qor boxcolor 7 10 20 30 0;\n");
    boxcolor_init();
    // Each number from the file becomes the high byte: 10 gives 0x0A00, 20 gives 0x1400 and 30
    // gives 0x1E00.
    const RGBColor seven = {0x0A00, 0x1400, 0x1E00};
    EXPECT_EQ(boxcolor_rgb2index(&seven), 7);
}

}  // namespace
