// The platform helpers with no display: the open panel's type patterns and
// filter (case ignored, last pattern first), counted cursor hides, language
// names (unknown gives ""), keys up without a display, the per-user folder.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "juceext/PlatformHelpers.h"
#include "juceext/XDisplay.h"
#include "kernel_boot.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_path.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_symbol.h"

namespace {

// Checks the cocoa_utils functions against known answers, with the kernel and JUCE started once
// for the suite. The set-up registers two file formats, which the pattern test then finds through
// codes packed by fourcc. Several tests walk a table of cases and name the failing case in the
// message. Ownership of results differs: the converted menu and the language strings are the
// caller's to free, while a decoded picture stays with the function and must be copied to be kept.
// The cursor count outlives a test, so the test that changes it brings it back to zero.
t_fourcc fourcc(const char* s)
{
    // The first character goes into the top byte, so s needs at least four characters.
    return (t_fourcc(s[0]) << 24) | (t_fourcc(s[1]) << 16) | (t_fourcc(s[2]) << 8) | t_fourcc(s[3]);
}

class Platform : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The kernel comes first: gensym and fileformat_add below work on its tables.
        qortest::bootKernel();
        static const bool started = (juce::initialiseJuce_GUI(), true);
        (void)started;
        fileformat_add(gensym(".phta"), gensym("PHtA"), 0, gensym("test a"), gensym("test"));
        fileformat_add(gensym(".phtb"), gensym("PHtB"), 0, gensym("test b"), gensym("test"));
    }
};

TEST_F(Platform, TypesGiveTheirSuffixesAsPatternsThatFilterIgnoringCase)
{
    const t_fourcc types[2] = {fourcc("PHtA"), fourcc("PHtB")};
    char patterns[1024];
    cocoa_utils_typepatterns(types, 2, patterns, sizeof patterns);
    EXPECT_STREQ(patterns, "*.phta;*.phtb");
    // The buffer still holds the patterns of the call above, so this also shows that a count of 0
    // overwrites old text.
    cocoa_utils_typepatterns(types, 0, patterns, sizeof patterns);
    EXPECT_STREQ(patterns, "") << "no types, no filter";

    struct Case { const char* patterns; const char* name; char shown; };
    // "phta" alone fails because the pattern "*.phta" asks for the dot as well; a list with
    // nothing between its semicolons filters nothing out.
    for (auto [pat, name, shown] : std::initializer_list<Case> {
             {"*.phta;*.phtb", "song.phta", 1}, {"*.phta;*.phtb", "SONG.PHTB", 1}, {"*.phta;*.phtb", "song.txt", 0},
             {"*.phta;*.phtb", "phta", 0}, {"", "anything.at.all", 1}, {";;", "empty pieces", 1}})
        EXPECT_EQ(cocoa_utils_namematches(pat, name), shown) << pat << " / " << name;
}

TEST_F(Platform, AlertButtonsAnswerTheirCodesInBothForms)
{
    // The pointer holds its own address and no t_object stands behind it, so the call may only
    // test it for null.
    t_object* sheet = reinterpret_cast<t_object*>(&sheet);   // any window: the sheet form
    struct Case {
        t_object* window;
        const char *b1, *b2, *b3;
        std::vector<std::string> texts;
        std::vector<long> codes;
    };
    // Texts keep the order b1, b2, b3 and a null one is left out, but codes do not simply count
    // up: three buttons answer 1, 3, 2. With b2 null the two forms part, and "Other" answers 3 in
    // the modal form and 2 in the sheet.
    const Case cases[] = {
        {nullptr, "Yes", "No", "Cancel", {"Yes", "No", "Cancel"}, {1, 3, 2}},
        {sheet, "Save", "Cancel", "Don't Save", {"Save", "Cancel", "Don't Save"}, {1, 3, 2}},
        {nullptr, "Save", "Cancel", "Don't Save", {"Save", "Cancel", "Don't Save"}, {1, 3, 2}},
        {nullptr, "OK", nullptr, nullptr, {"OK"}, {1}},
        {nullptr, "OK", nullptr, "Other", {"OK", "Other"}, {1, 3}},   // modal: the second button
        {sheet, "OK", nullptr, "Other", {"OK", "Other"}, {1, 2}},     // sheet: the alternate button
        {sheet, "OK", "Two", "", {"OK", "Two", ""}, {1, 3, 3}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so an answer left from the case before cannot pass.
        const char* texts[3] = {};
        long codes[3] = {};
        const long n = cocoa_utils_alertbuttons(c.window, c.b1, c.b2, c.b3, texts, codes);
        // A null text is shown as "-", since a null pointer must not be appended to a std::string.
        const std::string name = std::string(c.window ? "sheet " : "modal ") + c.b1 + "/" + (c.b2 ? c.b2 : "-") + "/" +
                                 (c.b3 ? c.b3 : "-");
        // Has to stop the test on a mismatch: the loop below uses n to index the expected vectors
        // and the arrays of three.
        ASSERT_EQ(n, long(c.texts.size())) << name;
        for (long i = 0; i < n; ++i) {
            EXPECT_EQ(texts[i], c.texts[size_t(i)]) << name;
            EXPECT_EQ(codes[i], c.codes[size_t(i)]) << name;
        }
    }
}

TEST_F(Platform, MenusKeepTheirItemsWithTitlesCutAtEndAndIndexWithinTheirOwnMenu)
{
    juce::PopupMenu sub;
    sub.addSectionHeader("Header");
    sub.addItem(20, "Inner<END>hidden");
    sub.addSeparator();
    sub.addItem(21, "Second inner", false, true);
    juce::PopupMenu menu;
    menu.addItem(10, "First<end> cut away");
    menu.addSeparator();
    menu.addSubMenu("More", sub, true, nullptr, false, 0);
    menu.addItem(11, "Last", true, true);

    // The result arrives as a void pointer to a new PopupMenu that the caller owns; the unique_ptr
    // deletes it.
    std::unique_ptr<juce::PopupMenu> native(static_cast<juce::PopupMenu*>(cocoa_utils_convert_juce_to_nsmenu(&menu)));
    ASSERT_NE(native, nullptr);
    std::vector<std::string> titles;
    // With true the iterator goes down into submenus, so the items of "More" follow it directly
    // and come before "Last".
    for (juce::PopupMenu::MenuItemIterator it(*native, true); it.next();)
        titles.push_back(it.getItem().isSeparator ? "-" : it.getItem().text.toStdString());
    EXPECT_EQ(titles, (std::vector<std::string> {"First", "-", "More", "Header", "Inner", "-", "Second inner", "Last"}));
    struct Case { long id, index; };
    // Each menu counts from 0, separators and headers included. At the top First is 0, the
    // separator 1, More 2 and Last 3; inside More, Header is 0, Inner 1, the separator 2 and
    // Second inner 3. Hence both 11 and 21 give 3. Separators, headers and the submenu entry carry
    // id 0, yet asking for 0 finds none of them.
    for (auto [id, index] : std::initializer_list<Case> {{10, 0}, {11, 3}, {20, 1}, {21, 3}, {99, -1}, {0, -1}})
        EXPECT_EQ(cocoa_utils_menuitemindex(native.get(), id), index) << id;
    for (juce::PopupMenu::MenuItemIterator it(*native, true); it.next();)
        if (it.getItem().itemID == 21) {
            EXPECT_FALSE(it.getItem().isEnabled);
            EXPECT_TRUE(it.getItem().isTicked);
        }
}

TEST_F(Platform, CursorHidesAreCounted)
{
    EXPECT_EQ(cocoa_utils_cursorhidden(), 0);
    cocoa_utils_hidecursor();
    cocoa_utils_hidecursor();
    cocoa_utils_showcursor();
    EXPECT_EQ(cocoa_utils_cursorhidden(), 1) << "one hide still stands";
    cocoa_utils_showcursor();
    // The count stops at 0 instead of going to -1, otherwise the next hide would only bring it
    // back to 0 and leave the cursor shown.
    cocoa_utils_showcursor();   // one show too many changes nothing
    EXPECT_EQ(cocoa_utils_cursorhidden(), 0);
    cocoa_utils_hidecursor();
    EXPECT_EQ(cocoa_utils_cursorhidden(), 1);
    cocoa_utils_showcursor();
}

TEST_F(Platform, LanguageNamesAndTheUsersFolder)
{
    struct Case { const char* code; const char* name; };
    // "fr_CH" gives plain "French": the region after the underscore does not change the name.
    for (auto [code, name] : std::initializer_list<Case> {{"de", "German"}, {"fr_CH", "French"}, {"xx", ""}, {"", ""}}) {
        char* got = nullptr;
        cocoa_utils_getnameforlanguagecode(code, &got);
        ASSERT_NE(got, nullptr) << code << ": never null";
        EXPECT_STREQ(got, name) << code;
        sysmem_freeptr(got);
    }
    char* code = nullptr;
    char* name = nullptr;
    // The answer depends on the machine, so only non-null strings and a code that is not empty are
    // required.
    cocoa_utils_getpreferredlanguage(&code, &name);
    ASSERT_NE(code, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_GT(std::strlen(code), 0u);
    sysmem_freeptr(code);
    sysmem_freeptr(name);

    short folder = 0;
    EXPECT_EQ(cocoa_utils_appsupportfolderpath(&folder), 0);
    char full[MAX_PATH_CHARS] = {0};
    // The folder comes back as a path number, so it is turned into a full path before comparing;
    // juce::File drops a trailing separator, which therefore makes no difference.
    ASSERT_EQ(path_toabsolutesystempath(folder, "", full), 0);
    EXPECT_EQ(juce::File(full), juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory));
}

TEST_F(Platform, WithoutADisplayNoKeyIsDown)
{
    // With a display, a key or button really held during the run could fail the checks.
    if (qor::xdisplay::available())
        GTEST_SKIP() << "runs without a display";
    for (short code : {short(0), short(47), short(55), short(56), short(57), short(58), short(59), short(300)})
        EXPECT_EQ(cocoa_utils_keydown(code), 0) << code;
    // As long as no state is negative, the sum is 0 only when each of the seven is.
    EXPECT_EQ(cocoa_utils_shiftdown() + cocoa_utils_cmddown() + cocoa_utils_optiondown() + cocoa_utils_ctrldown()
                  + cocoa_utils_alphalockdown() + cocoa_utils_leftmousebuttondown() + cocoa_utils_cmdperioddown(),
              0);
}

}  // namespace

namespace {

// A picture file is decoded whole; a missing, empty, undecodable or relative
// one gives null, and the image is kept until the next call.
TEST_F(Platform, PictureFilesDecodeAndBadOnesGiveNull)
{
    // createTempFile only picks an unused name; the next line makes the directory.
    const juce::File dir = juce::File::createTempFile("qor_cgimage");
    ASSERT_TRUE(dir.createDirectory());
    // Unequal sides would reveal swapped dimensions, and the cleared pixels let the check at (0,
    // 0) show that transparency survives.
    juce::Image img(juce::Image::ARGB, 7, 5, true);
    img.setPixelAt(3, 2, juce::Colour(10, 200, 30));
    const juce::File png = dir.getChildFile("dot.png");
    {
        // The block closes the stream, so the PNG is fully written before it is decoded.
        juce::FileOutputStream out(png);
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(img, out));
    }
    dir.getChildFile("empty.png").create();
    dir.getChildFile("text.png").replaceWithText("not a picture");

    auto* decoded = static_cast<juce::Image*>(cocoa_utils_cgimage_from_file(png.getFullPathName().toRawUTF8()));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getWidth(), 7);
    EXPECT_EQ(decoded->getHeight(), 5);
    EXPECT_EQ(decoded->getPixelAt(3, 2), juce::Colour(10, 200, 30));
    EXPECT_EQ(decoded->getPixelAt(0, 0).getAlpha(), 0);
    // A juce::Image shares its pixels when assigned; createCopy gives pixels of their own, which
    // the calls below cannot touch.
    const juce::Image copy = decoded->createCopy();

    // "dot.png" does exist in the directory, but given without its folder it is a relative path
    // and is refused.
    for (const juce::String& bad : {dir.getChildFile("missing.png").getFullPathName(),
                                    dir.getChildFile("empty.png").getFullPathName(),
                                    dir.getChildFile("text.png").getFullPathName(), juce::String("dot.png"),
                                    juce::String()})
        EXPECT_EQ(cocoa_utils_cgimage_from_file(bad.toRawUTF8()), nullptr) << bad;
    EXPECT_EQ(cocoa_utils_cgimage_from_file(nullptr), nullptr);
    EXPECT_EQ(copy.getPixelAt(3, 2), juce::Colour(10, 200, 30));   // the caller's copy outlives later calls
    dir.deleteRecursively();
}

}  // namespace
