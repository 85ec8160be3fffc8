// Font numbers and names, font maps, and legacy-encoded text to UTF-8.
#include <gtest/gtest.h>

#include <cstring>

#include "console_capture.h"
#include "core/app/appsteps.h"
#include "core/app/fontinfo.h"
#include "prefs_support.h"
#include "qor/qor_attr.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

using namespace prefstest;

// Looks fonts up by number and by name, maps one font name to another, and turns text in older
// encodings into UTF-8. The fixture boots the kernel and fills the font tables once for the whole
// suite, so the tests share one set of tables. Entries are added by sending messages to the object
// bound to the symbol "qor" and then read back through the C functions. Such entries are not taken
// out again, so later tests in the process can meet them.
struct FontInfo : ::testing::Test {
    static void SetUpTestSuite()
    {
        boot();
        fontinfo_init();
        fontmap_init();
    }
};

TEST_F(FontInfo, NumbersAndNames)
{
    struct Name {
        short number;
        const char* name;
    };
    for (Name c : {Name{3, "Geneva"}, Name{0, "Arial"}, Name{4, "Courier New"}, Name{140, "Times New Roman"},
                   Name{315, "WST_Span"}, Name{12077, "Arial Black"}, Name{5000, "Arial"}, Name{-7, "Arial"}})
        EXPECT_EQ(fontinfo_getname(c.number), gensym(c.name)) << c.number;
    struct Number {
        const char* name;
        short number;
    };
    // The two directions are not inverses: numbers 0, 5000 and -7 all give "Arial", yet "ARIAL" in
    // either case gives 139. An unknown name gives -1 rather than a fallback font.
    for (Number c : {Number{"ARIAL", 139}, Number{"arial", 139}, Number{"Geneva", 3}, Number{"Arial Black", 12077},
                     Number{"Times New Roman", 140}, Number{"No Such Font", -1}})
        EXPECT_EQ(fontinfo_getnumber(gensym(c.name)), c.number) << c.name;
    EXPECT_DOUBLE_EQ(fontinfo_getsize(10), 10);
    EXPECT_EQ(fontinfo_getencoding(), 0);
    EXPECT_EQ(fontinfo_prefcheckencoding(), 1);

    t_object* qor = static_cast<t_object*>(gensym("qor")->s_thing);
    // The quotes keep the two words together as one symbol. The later lookup in lower case shows
    // that added names are matched without regard to case, as the built-in ones are.
    object_method_parse(qor, gensym("fontinfo"), "400 \"Liberation Sans\"", nullptr);
    EXPECT_EQ(fontinfo_getname(400), gensym("Liberation Sans"));
    EXPECT_EQ(fontinfo_getnumber(gensym("liberation sans")), 400);
}

TEST_F(FontInfo, LoadAndSaveMaps)
{
    t_object* qor = static_cast<t_object*>(gensym("qor")->s_thing);
    object_method_parse(qor, gensym("genericfontmap"), "Helvetica Verdana", nullptr);
    // The order matters: the generic message creates the entry and sets its family flag, then this
    // one replaces Verdana with Arial and must leave that flag alone.
    object_method_parse(qor, gensym("fontmap"), "Helvetica Arial", nullptr);
    // Starts at 9, which is neither answer, so the checks for 1 and 0 prove that the function
    // wrote it.
    char found = 9;
    EXPECT_EQ(fontmap_getmapping(gensym("Helvetica"), &found), gensym("Arial"));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(fontmap_getfamilyflag(gensym("Helvetica")), 1) << "the entry keeps its family flag";
    EXPECT_EQ(fontmap_getmapping(gensym("Monaco"), &found), gensym("Monaco"));
    EXPECT_EQ(found, 0);
    object_method_parse(qor, gensym("savefontmap"), "Geneva Arial", nullptr);
    object_method_parse(qor, gensym("savefontmap"), "Geneva Tahoma", nullptr);
    EXPECT_EQ(fontmap_getsavemapping(gensym("Geneva")), gensym("Arial")) << "the first match wins";
    EXPECT_EQ(fontmap_getsavemapping(gensym("Courier")), gensym("Courier"));
}

struct Conversion {
    const char* what;
    std::string text;
    long encoding;
    long status;
    const char* utf8;
};

TEST_F(FontInfo, LegacyTextBecomesUtf8)
{
    const Conversion table[] = {
        {"plain", "abc", 0, 0, "abc"},
        {"Mac Roman", "caf\x8e", 0, 0, "caf\xc3\xa9"},
        {"Shift-JIS", "\x82\xa0", 1, 0, "\xe3\x81\x82"},
        {"a byte Shift-JIS cannot map", "a\x80z", 1, -8783, "a\xef\xbf\xbdz"},
        {"empty", "", 0, 0, ""},
    };
    for (const Conversion& c : table) {
        char* out = nullptr;
        // The length is passed without the terminating zero. A non-zero status does not mean there
        // is no text: the byte that cannot be mapped gives -8783 and still yields "a", the
        // replacement character and "z". The caller frees the result, for empty input too.
        long status = fontinfo_convert(nullptr, c.text.data(), static_cast<long>(c.text.size()), c.encoding, &out);
        EXPECT_EQ(status, c.status) << c.what;
        ASSERT_NE(out, nullptr) << c.what;
        EXPECT_STREQ(out, c.utf8) << c.what;
        sysmem_freeptr(out);
    }
    qortest::ConsoleCapture capture;
    char* out = nullptr;
    EXPECT_NE(fontinfo_convert(nullptr, "x", 1, 12345, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "converting text"), 1u);

    char* roman = nullptr;
    // The two bytes are one UTF-8 character and come back unchanged, not turned into two separate
    // characters.
    EXPECT_EQ(fontinfo_reconvert(nullptr, "\xc3\x84", 2, 0, &roman), 0);
    EXPECT_STREQ(roman, "\xc3\x84");
    sysmem_freeptr(roman);
}

}  // namespace
