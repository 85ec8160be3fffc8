// Interface translation: the two table formats line by line, English passing
// texts through untouched, quoting, and recording a choice of language.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "console_capture.h"
#include "core/app/translation.h"
#include "kernel_boot.h"
#include "prefs_support.h"
#include "qor/qor.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries csv(const std::string& text)
{
    Entries out;
    qor::translation::parseCsv(text, [&](const std::string& a, const std::string& b) { out.emplace_back(a, b); });
    return out;
}

Entries pairs(const std::string& text)
{
    Entries out;
    qor::translation::parsePairs(text, [&](const std::string& a, const std::string& b) { out.emplace_back(a, b); });
    return out;
}

TEST(TranslationTables, CsvLines)
{
    struct Case {
        const char* text;
        Entries entries;
    };
    const Case cases[] = {
        {"Hello,Bonjour\n", {{"Hello", "Bonjour"}}},
        {"\"a, b\",\"say \"\"hi\"\"\"\n", {{"a, b", "say \"hi\""}}},
        {"x,y,z\n", {{"x", "z"}}},        // a third field overrides the second
        {"x,y,\n", {{"x", "y"}}},
        {"Hello\n", {{"Hello", ""}}},     // no comma: translated to the empty text
        {"a\\,b,c\n", {{"a", "c"}}},      // the backslash goes, the comma still separates
        {"\n", {{"", ""}}},
        {"one,un\ntwo,deux", {{"one", "un"}, {"two", "deux"}}},   // the last line needs no line feed
        {"cr,fin\r\n", {{"cr", "fin\r"}}},                       // a carriage return stays part of the line
        {"\"q\\\"x\",y\n", {{"q\"x", "y"}}},                      // an escaped quote inside quotes
        {"Caf\xc3\xa9,Kaffee\n", {{"Caf\xc3\xa9", "Kaffee"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csv(c.text), c.entries) << c.text;
}

TEST(TranslationTables, QuotedPairs)
{
    struct Case {
        const char* text;
        Entries entries;
    };
    const Case cases[] = {
        {"\"Open %s\" \"Ouvrir%  s\"", {{"Open %s", "Ouvrir %s"}}},
        {"\"a  %s\" \"b\"", {{"a  %s", "b"}}},            // two spaces before a percent sign stay two
        {"\"%ld items\" \"%ld objets\"", {{" %ld items", " %ld objets"}}},
        {"\"x\" = \"y\";\n\"p\" = \"q\";", {{"x", "y"}, {"p", "q"}}},   // what lies between strings is ignored
        {"\"say \\\"hi\\\"\" \"dis\"", {{"say \"hi\"", "dis"}}},
        {"\"done\" \"fait\" \"open", {{"done", "fait"}}},   // an unmatched quote ends the reading
        {"\"end%\" \"fin%\"", {{"end%", "fin%"}}},            // no space before a percent sign at the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(pairs(c.text), c.entries) << c.text;
    // a string longer than 4000 characters is cut there
    const Entries longer = pairs("\"" + std::string(5000, 'a') + "\" \"b\"");
    ASSERT_EQ(longer.size(), 1u);
    EXPECT_EQ(longer[0].first.size(), 4000u);
}

TEST(Translation, EnglishPassesTextsThroughAndQuotingFollowsSpaces)
{
    prefstest::boot();
    ASSERT_EQ(translation_isactive(), 0);
    const char* text = "Open Recent";
    EXPECT_EQ(str_tr(text), text) << "the very pointer";
    EXPECT_EQ(gensym_tr(text), gensym(text));
    EXPECT_EQ(symbol_tr(gensym(text)), gensym(text));
    EXPECT_EQ(symbol_tr(nullptr), nullptr);
    char buffer[64];
    EXPECT_EQ(sprintf_tr(buffer, "%d boxes", 3), 7);
    EXPECT_STREQ(buffer, "3 boxes");

    EXPECT_STREQ(mayquote("a b"), "\"a b\"");
    for (const char* same : {"ab", "\"a b\"", "\"", ""})
        EXPECT_EQ(mayquote(same), same) << same;
}

TEST(Translation, AChoiceIsWrittenForTheNextStartAndUnknownNamesAreRefused)
{
    prefstest::boot();
    const t_symbol* before = translation_current();
    qortest::ConsoleCapture capture;
    translation_set(gensym("Klingon (tlh)"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "Klingon (tlh): no such translation"));
    EXPECT_EQ(translation_current(), before);

    // English is always there, by its code or its name
    translation_set(gensym("en"));
    EXPECT_EQ(translation_current(), gensym("English (en)"));
    const std::string written = prefstest::slurp(prefstest::prefsFolder() / "translation.qorpref");
    EXPECT_NE(written.find("\"current_translation\" : \"English (en)\""), std::string::npos) << written;
    EXPECT_EQ(translation_isactive(), 0) << "the choice takes effect at the next start";
    std::filesystem::remove(prefstest::prefsFolder() / "translation.qorpref");
}

}  // namespace

#include "core/app/localize.h"

namespace {

// Element labels by class and id from an elements file: an element without a
// label, or an unknown one, answers its id's own text; a later dictionary of
// the same class replaces the earlier one.
TEST(LocalizedStrings, LabelsByClassAndElement)
{
    prefstest::boot();
    const std::filesystem::path dir = prefstest::prefsFolder() / "elements_fixture";
    std::filesystem::create_directories(dir);
    prefstest::spit(dir / "els.json", R"({ "qorelements" : [ 7,
        { "class" : "probe", "elements" : [ { "id" : "a", "label" : "Alpha" }, { "id" : "b" }, { "label" : "x" } ] },
        { "class" : "later", "elements" : [ { "id" : "x", "label" : "Old" } ] },
        { "class" : "later", "elements" : [ { "id" : "y", "label" : "New" } ] } ] })");
    short path = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname((dir / "els.json").c_str(), &path, name), 0);
    EXPECT_EQ(localize_interface_fromfile("nosuch.json", path), -1);
    ASSERT_EQ(localize_interface_fromfile("els.json", path), 0);
    struct Case {
        const char* cls;
        const char* id;
        long answer;
        const char* text;
    };
    for (const Case c : {Case{"probe", "a", 0, "Alpha"}, Case{"probe", "b", -1, "b"}, Case{"probe", "zz", -1, "zz"},
                         Case{"nosuchclass", "a", -1, "a"}, Case{"later", "x", -1, "x"}, Case{"later", "y", 0, "New"}}) {
        const char* text = nullptr;
        EXPECT_EQ(localize_lookupstring(gensym(c.cls), gensym(c.id), &text), c.answer) << c.cls << " " << c.id;
        EXPECT_STREQ(text, c.text);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

// A language folder read now answers through every translation call; a text
// without an entry answers its own (interned) text; back to English the
// tables are forgotten.
TEST(Translation, AnActivatedFolderTranslatesUntilEnglishIsBack)
{
    qortest::bootKernel();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qor_tract_" + std::to_string(::getpid())) / "fr";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "menus.csv") << "\"Open\",\"Ouvrir\"\n\"Save As...\",\"Enregistrer sous...\"\n";
    short folder = 0;
    char name[MAX_FILENAME_CHARS] = "";
    ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
    EXPECT_EQ(translation_activatefolder(gensym("fr"), 0), -1);
    ASSERT_EQ(translation_activatefolder(gensym("fr"), folder), 0);
    EXPECT_EQ(translation_isactive(), 1);

    struct Case {
        const char* text;
        const char* want;
    } cases[] = {{"Open", "Ouvrir"}, {"Save As...", "Enregistrer sous..."}, {"Close", "Close"}, {"", ""}};
    for (const Case& c : cases) {
        EXPECT_STREQ(str_tr(c.text), c.want) << c.text;
        EXPECT_EQ(str_tr(c.text), gensym(c.want)->s_name) << "a symbol's name, kept until exit: " << c.text;
        EXPECT_EQ(gensym_tr(c.text), gensym(c.want)) << c.text;
    }
    char out[64] = "";
    sprintf_tr(out, "Open");
    EXPECT_STREQ(out, "Ouvrir");

    translation_deactivate();
    EXPECT_EQ(translation_isactive(), 0);
    EXPECT_STREQ(str_tr("Open"), "Open");
    EXPECT_EQ(gensym_tr("Open"), gensym("Open"));
    std::filesystem::remove_all(dir.parent_path());
}
