// The Explorer's filter: which tag decides, Shift-clicks adding tags, the
// text filter on names and digests, patchers under the examples folder, and
// the count label's text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "jpatcherlib/browser/explorer_filter.h"
#include "patcher_test_support.h"

namespace {

// Each filter test starts from explorerfilter_init(), changes the filter by tag clicks or by
// setting its fields, and passes items to explorer_filteritem() through keeps(). This set plays
// the part of the examples folder: fakeExamples() is installed as a plain function pointer and can
// carry no data, so it reads the names from here. The set outlives a test, so a test that depends
// on its content assigns it first.
std::set<std::string>& exampleNames()
{
    static std::set<std::string> s;
    return s;
}

long fakeExamples(t_symbol* name) { return exampleNames().count(name->s_name) ? 1 : 0; }

// Without a digest a null pointer is passed on, so the filter is also tried on items that have
// none.
long keeps(t_explorerfilter& f, const char* name, long flags, const char* digest = nullptr)
{
    return explorer_filteritem(&f, gensym(name), digest ? gensym(digest) : nullptr, flags, gensym("object"));
}

TEST(ExplorerFilter, TheFirstTagThatIsOnAndAcceptsDecides)
{
    struct Case {
        long tag;
        long flags;
        long kept;
        const char* what;
    };
    // The flags are bits: 1 marks a palette entry, 2 a query result, 8 Kux and 16 Zobrin. The
    // value 9 is thus a Kux object that also has a palette entry.
    const Case cases[] = {
        {0, 0, 1, "All keeps anything"},         {0, 2, 1, "All keeps query results"},
        {1, 1, 1, "UI Objects: palette entries"}, {1, 0, 0, "UI Objects: not without a palette"},
        {2, 0, 1, "Qor: plain objects"},          {2, 1, 1, "Qor: palette entries too"},
        {2, 8, 0, "Qor: not Kux"},                {2, 16, 0, "Qor: not Zobrin"},
        {2, 2, 0, "Qor: not query results"},      {3, 9, 1, "Kux"},
        {3, 16, 0, "Kux: not Zobrin"},            {4, 16, 1, "Zobrin"},
        {5, 2, 1, "Patchers: query results"},     {5, 0, 0, "Patchers: not objects"},
    };
    for (const Case& c : cases) {
        // A new filter for each case keeps an earlier click from deciding a later one.
        t_explorerfilter f;
        explorerfilter_init(&f);
        f.inexamples = fakeExamples;
        explorer_tagclick(&f, c.tag, 0);
        EXPECT_EQ(keeps(f, "thing", c.flags), c.kept) << c.what;
    }
    t_explorerfilter none;
    explorerfilter_init(&none);
    // All is on after the init and a plain click leaves one tag on, so the state with no tag has
    // to be written by hand.
    none.tags[0] = 0;
    EXPECT_EQ(keeps(none, "thing", 0), 0) << "no tag on: nothing accepted";
}

TEST(ExplorerFilter, ShiftAddsATagAndAllStillDecidesFirst)
{
    t_explorerfilter f;
    explorerfilter_init(&f);
    // The tags are bytes, most of them zero, so the length 6 is given explicitly; otherwise the
    // string would end at the first zero.
    EXPECT_EQ(std::string(f.tags, 6), std::string("\1\0\0\0\0\0", 6)) << "only All at creation";
    explorer_tagclick(&f, 3, 1);
    EXPECT_TRUE(f.tags[0] && f.tags[3]) << "Shift-clicking Kux while All is on leaves both on";
    // The item has flags 0 and so no Kux bit. It is kept because All accepts it, whatever the Kux
    // tag says.
    EXPECT_EQ(keeps(f, "metro", 0), 1) << "every item is still shown";
    explorer_tagclick(&f, 4, 1);
    explorer_tagclick(&f, 3, 1);
    EXPECT_TRUE(f.tags[3]) << "Shift never removes a tag";
    // All, Kux and Zobrin are on at this point, so the plain click has to clear two tags and keep
    // the one clicked.
    explorer_tagclick(&f, 4, 0);
    EXPECT_EQ(std::string(f.tags, 6), std::string("\0\0\0\0\1\0", 6)) << "a plain click leaves one tag";
    explorer_tagclick(&f, 1, 1);
    explorer_tagclick(&f, 0, 1);
    EXPECT_EQ(std::string(f.tags, 6), std::string("\1\0\0\0\0\0", 6)) << "All clears the others even with Shift";
    // The tags run from 0 to 5. A click outside that range must neither clear the tag that is on
    // nor write past the array.
    explorer_tagclick(&f, 9, 0);
    EXPECT_EQ(f.tags[0], 1) << "no such tag: nothing changes";
}

TEST(ExplorerFilter, TheTextFilterMatchesNamesAndLongerTextsInDigests)
{
    t_explorerfilter f;
    explorerfilter_init(&f);
    struct Case {
        const char* search;
        const char* name;
        const char* digest;
        long kept;
    };
    // A single letter is looked up in names only: "m" finds zob.matrix in the middle of its name,
    // but not delay, whose digest contains an m. Longer texts also search the digest without
    // regard to case, and an empty text accepts the item.
    const Case cases[] = {
        {"m", "metro", "Output a bang", 1},       {"m", "zob.matrix", nullptr, 1},
        {"m", "delay", "Make a delay", 0},        {"tro", "metro", nullptr, 1},
        {"bang", "metro", "Output a BANG", 1},    {"bang", "delay", nullptr, 0},
        {"", "anything", nullptr, 1},
    };
    for (const Case& c : cases) {
        f.search = gensym(c.search);
        EXPECT_EQ(keeps(f, c.name, 0, c.digest), c.kept) << c.search << " / " << c.name;
    }
}

TEST(ExplorerFilter, PatchersUnderTheExamplesFolderShowOnlyWhenAsked)
{
    exampleNames() = {"demo.qorpat"};
    t_explorerfilter f;
    explorerfilter_init(&f);
    f.inexamples = fakeExamples;
    // The query tag is chosen so that flag 2 alone would let both patchers through; what separates
    // them is then the examples check.
    explorer_tagclick(&f, EXPLORER_QUERYTAG, 0);
    EXPECT_EQ(keeps(f, "demo.qorpat", 2), 0);
    EXPECT_EQ(keeps(f, "mine.qorpat", 2), 1);
    f.listexamples = 1;
    EXPECT_EQ(keeps(f, "demo.qorpat", 2), 1);
}

TEST(ExplorerFilter, AFileNotFoundIsNoExampleAndTheCountReadsItems)
{
    ptest::setupClasses();
    // Reset before and after, so that the test neither starts from nor leaves behind what
    // explorer_inexamples() keeps between calls.
    explorer_resetexamples();
    EXPECT_EQ(explorer_inexamples(gensym("no-such-patcher-anywhere.qorpat")), 0);
    EXPECT_EQ(explorer_inexamples(nullptr), 0);
    explorer_resetexamples();
    char text[32];
    struct Case {
        long n;
        const char* text;
    };
    // Only exactly 1 takes the singular, zero takes the plural, and 1234 is written without a
    // separator.
    for (const Case& c : {Case{0, "0 Items"}, Case{1, "1 Item"}, Case{2, "2 Items"}, Case{1234, "1234 Items"}}) {
        explorer_counttext(c.n, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

}  // namespace
