// User history of typed texts: most recent first, one entry per text,
// searched by substring, written to and read from "userhistory.qorpref".
#include <gtest/gtest.h>

#include "fresh_process.h"

#include <string>
#include <vector>

#include "core/app/userhistory.h"
#include "prefs_support.h"
#include "qor/qor_atom.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_object.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

using namespace prefstest;

// Runs a search and returns "text/kind" strings in result order. The count goes in as start and
// comes back as the number of hits, so a start other than 0 tells a search that found nothing from
// one that never touched its outputs.
std::vector<std::string> search(const char* list, const char* text, long start = 0)
{
    long count = start;
    t_symbol** texts = nullptr;
    t_symbol** kinds = nullptr;
    userhistory_search(gensym(list), gensym(text), &count, &texts, &kinds);
    std::vector<std::string> out;
    // A list that does not exist leaves both count and array alone, reported as a marker text.
    // With start 0, a search without hits could look the same, which is why the tests for this
    // pass 7.
    if (count == start && !texts)
        return {"(untouched " + std::to_string(count) + ")"};
    // The two arrays run in parallel: kinds[i] belongs to texts[i]. Both are allocated by the
    // search and freed here, while the symbols they point to are not.
    for (long i = 0; i < count; ++i)
        out.push_back(std::string(texts[i]->s_name) + "/" + kinds[i]->s_name);
    if (texts)
        sysmem_freeptr(texts);
    if (kinds)
        sysmem_freeptr(kinds);
    return out;
}

// The history is read from its file on first use, once per process.
TEST(UserHistory, AFileFromAnEarlierRunIsRestored)
{
    // Another test in this process may already have triggered the single read, and then the file
    // written below would be ignored.
    QORTEST_IN_FRESH_PROCESS();
    boot();
    // Only the first two entries are usable: the third has no text and the 17 is no dictionary.
    // Both are dropped without losing their neighbours.
    spit(prefsFolder() / "userhistory.qorpref",
         "{ \"newobj\" : [ { \"kind\" : \"object\", \"date\" : 5, \"text\" : \"metro\" },"
         " { \"kind\" : \"object\", \"othertext\" : \"x\", \"date\" : 4, \"text\" : \"print\" },"
         " { \"kind\" : \"object\", \"date\" : 3 }, 17 ],"
         " \"empty\" : [ ], \"odd\" : 42, \"also\" : { \"text\" : \"t\" } }");
    EXPECT_EQ(search("newobj", "t"), (std::vector<std::string>{"metro/object", "print/object"}));
    EXPECT_EQ(userhistory_list(gensym("empty")), nullptr) << "an empty array makes no list";
    EXPECT_EQ(userhistory_list(gensym("odd")), nullptr) << "values of other shapes are skipped";
    // the next save writes the same lists in the same order
    userhistory_save();
    std::string text = slurp(prefsFolder() / "userhistory.qorpref");
    size_t metro = text.find("\"metro\""), print = text.find("\"print\"");
    ASSERT_NE(metro, std::string::npos) << text;
    ASSERT_NE(print, std::string::npos) << text;
    // Dates 5 and 4 put "metro" ahead of "print", and the file keeps that order by position.
    EXPECT_LT(metro, print);
    EXPECT_NE(text.find("\"othertext\" : \"x\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"date\" : 5"), std::string::npos) << text;
}

// A text is in a list once, also when a file repeats it or is read again:
// the later copies are dropped and the list does not grow.
TEST(UserHistory, RestoringKeepsEachTextOnceAtItsMostRecentPlace)
{
    boot();
    t_dictionary* d = dictionary_fromjson(
        "{ \"restored\" : [ { \"kind\" : \"object\", \"date\" : 9, \"text\" : \"a\" },"
        " { \"kind\" : \"message\", \"date\" : 8, \"text\" : \"b\" },"
        " { \"kind\" : \"message\", \"date\" : 7, \"text\" : \"a\" } ] }");
    ASSERT_NE(d, nullptr);
    // The first pass keeps "a" from date 9 and drops the copy from date 7, so its kind stays
    // "object". Later passes find both texts present and change nothing. Restoring does not take
    // over the dictionary, which is freed after the loop.
    for (int pass = 0; pass < 3; ++pass) {
        userhistory_restoredictionary(d);
        EXPECT_EQ(search("restored", ""), (std::vector<std::string>{"a/object", "b/message"})) << "pass " << pass;
    }
    object_free(d);
}

TEST(UserHistory, AddingMovesATextToTheFront)
{
    boot();
    userhistory_add(gensym("typed"), gensym("A"), gensym("object"), nullptr);
    userhistory_add(gensym("typed"), gensym("B"), gensym("object"), nullptr);
    userhistory_add(gensym("typed"), gensym("AB"), gensym("message"), gensym(""));
    // Before this call the list is AB, B, A. Adding A again moves the entry instead of making a
    // second one, giving A, AB, B.
    userhistory_add(gensym("typed"), gensym("A"), gensym("object"), nullptr);
    EXPECT_EQ(search("typed", "A"), (std::vector<std::string>{"A/object", "AB/message"}));
    EXPECT_EQ(search("typed", ""), (std::vector<std::string>{"A/object", "AB/message", "B/object"}));
    // The list exists but holds no lowercase "a", so the count is set from 7 to 0; the unknown
    // list in the next check leaves its 7 alone.
    EXPECT_EQ(search("typed", "a", 7), std::vector<std::string>{}) << "case-sensitive; the count becomes 0";
    EXPECT_EQ(search("never_used", "A", 7), (std::vector<std::string>{"(untouched 7)"}));
}

TEST(UserHistory, AListIsSearchedForTheSameTextOrForTextsHoldingIt)
{
    boot();
    userhistory_add(gensym("searched"), gensym("line~"), gensym("object"), nullptr);
    userhistory_add(gensym("searched"), gensym("line"), gensym("message"), nullptr);
    userhistory_add(gensym("searched"), gensym("cycle~"), gensym("object"), nullptr);
    // The newest entry comes first, so the list is cycle~, line, line~ at indexes 0, 1 and 2.
    // Searching "line" as an entry gives 1, the equal text, while searching it as a substring also
    // finds "line~".
    t_linklist* l = userhistory_list(gensym("searched"));
    ASSERT_NE(l, nullptr);
    struct Case {
        const char* text;
        long entry;                       // index of the same text, or -1
        std::vector<std::string> holding;  // texts holding it, in list order
    };
    const Case cases[] = {
        {"line", 1, {"line", "line~"}},
        {"~", -1, {"cycle~", "line~"}},
        {"cycle~", 0, {"cycle~"}},
        {"Line", -1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(userhistory_searchforentry(l, gensym(c.text)), c.entry) << c.text;
        t_symbol** texts = nullptr;
        t_symbol** kinds = nullptr;
        const long n = userhistory_searchtext(l, gensym(c.text), &texts, &kinds);
        std::vector<std::string> got;
        for (long i = 0; i < n; ++i)
            got.push_back(texts[i]->s_name);
        EXPECT_EQ(got, c.holding) << c.text;
        // Without hits no array is handed out, so the pointer keeps the null it started with.
        if (n == 0) {
            EXPECT_EQ(texts, nullptr);
        }
        sysmem_freeptr(texts);
        sysmem_freeptr(kinds);
    }
}

TEST(UserHistory, SavingWritesEveryListAndReadsBackTheSame)
{
    boot();
    userhistory_add(gensym("saved"), gensym("one"), gensym("object"), gensym("other"));
    userhistory_add(gensym("saved"), gensym("two"), gensym("object"), nullptr);
    userhistory_save();
    t_dictionary* d = nullptr;
    // Reads the file itself rather than the list in memory, so the checks below see what was
    // really written.
    ASSERT_EQ(preferences_readdictionary("userhistory.qorpref", &d), QOR_ERR_NONE);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("saved"), &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 2);
    auto* first = static_cast<t_dictionary*>(atom_getobj(&av[0]));
    auto* second = static_cast<t_dictionary*>(atom_getobj(&av[1]));
    t_symbol* s = nullptr;
    dictionary_getsym(first, gensym("text"), &s);
    // "two" was added last and is therefore written first; "one" follows with its othertext.
    EXPECT_EQ(s, gensym("two"));
    EXPECT_FALSE(dictionary_hasentry(first, gensym("othertext"))) << "an empty othertext is left out";
    dictionary_getsym(second, gensym("othertext"), &s);
    EXPECT_EQ(s, gensym("other"));
    object_free(d);
}

}  // namespace
