// The web box's history: the visit list (one entry per URL, most recent first),
// the back / forward stack, the outlet listing and the XML file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jpatcherlib/web/jweb_history.h"
#include "qor/qor_inletoutlet.h"
#include "qor_support.h"

namespace {

// Drives one t_webhistory directly and reads its two linklists back as strings, so that order and
// duplicates can be compared in one expectation. A visit feeds both lists: `list` holds entry
// structs, one per URL, while `stack` holds symbols and may hold the same URL several times. In
// both, index 0 is the newest. The tests go from recording visits, through moving along the stack,
// to sending the list out of an outlet and writing it as XML. Either list may still be null before
// the first visit, so the readers check the pointer first.
struct History : ::testing::Test {
    t_webhistory h;
    void TearDown() override { jweb_history_free(&h); }
    std::vector<std::string> stack()
    {
        std::vector<std::string> out;
        for (t_atom_long i = 0; h.stack && i < linklist_getsize(h.stack); ++i)
            out.push_back(static_cast<t_symbol*>(linklist_getindex(h.stack, i))->s_name);
        return out;
    }
    std::vector<std::string> list()
    {
        std::vector<std::string> out;
        for (t_atom_long i = 0; h.list && i < linklist_getsize(h.list); ++i)
            out.push_back(static_cast<t_jweb_history*>(linklist_getindex(h.list, i))->url->s_name);
        return out;
    }
    t_jweb_history* visit(const char* url, const char* title = "t") { return jweb_history_add(&h, url, gensym(title)); }
    std::pair<bool, bool> can()
    {
        // Both start at a nonzero value, so an answer that was never written reads as true and
        // fails the tests that expect false.
        char b = 9, f = 9;
        jweb_history_canback(&h, &b);
        jweb_history_canforward(&h, &f);
        return {b != 0, f != 0};
    }
};

TEST_F(History, TrailingSlashOnlyForBareHosts)
{
    struct Case {
        const char* in;
        const char* stored;
    } cases[] = {
        {"http://host", "http://host/"},
        {"http://host/", "http://host/"},
        {"http://host/a", "http://host/a"},
        {"http://host/a/b.html", "http://host/a/b.html"},
        {"file:///tmp/x.html", "file:///tmp/x.html"},
        {"about:blank", "about:blank/"},
    };
    for (const Case& c : cases) {
        t_jweb_history* e = visit(c.in);
        ASSERT_NE(e, nullptr) << c.in;
        EXPECT_STREQ(e->url->s_name, c.stored) << c.in;
    }
    EXPECT_EQ(visit(""), nullptr) << "an empty URL is not recorded";
    EXPECT_EQ(visit(nullptr), nullptr);
}

TEST_F(History, RevisitsMoveTheEntryAndCountIt)
{
    visit("http://a/1", "A");
    visit("http://a/2", "B");
    // The third visit finds the entry made by the first, so its count goes from 1 to 2, its title
    // becomes "A2" and it moves ahead of /2.
    t_jweb_history* again = visit("http://a/1", "A2");
    EXPECT_EQ(list(), (std::vector<std::string>{"http://a/1", "http://a/2"}));
    EXPECT_EQ(again->views, 2);
    EXPECT_STREQ(again->title->s_name, "A2");
    // The stack keeps repeats: three visits give three items, although the list has two entries.
    EXPECT_EQ(stack(), (std::vector<std::string>{"http://a/1", "http://a/2", "http://a/1"}));
    // the same URL again at the front: nothing changes
    t_jweb_history* same = visit("http://a/1", "other");
    // The same pointer comes back, so the existing entry was reused. The title "other" is ignored.
    EXPECT_EQ(same, again);
    EXPECT_EQ(same->views, 2);
    EXPECT_STREQ(same->title->s_name, "A2");
    EXPECT_EQ(stack().size(), 3u);
    // The limit tells the epochs apart: a count from 1970 does not reach three billion until 2065.
    EXPECT_GT(same->last_access, 3000000000L) << "seconds since 1904";
}

TEST_F(History, BackForwardAndANewVisitCutTheForwardPart)
{
    EXPECT_EQ(can(), std::make_pair(false, false));
    EXPECT_EQ(jweb_history_back(&h), nullptr);
    EXPECT_EQ(jweb_history_forward(&h), nullptr);
    visit("http://a/A");
    visit("http://a/B");
    EXPECT_EQ(can(), std::make_pair(true, false));
    EXPECT_EQ(jweb_history_forward(&h), nullptr) << "at the newest";
    t_symbol* back = jweb_history_back(&h);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->s_name, "http://a/A");
    // The position counts from the newest item: with the stack at B, A, going back moves it from 0
    // to 1.
    EXPECT_EQ(h.stackpos, 1);
    EXPECT_EQ(can(), std::make_pair(false, true));
    EXPECT_EQ(jweb_history_back(&h), nullptr) << "at the oldest";
    EXPECT_EQ(h.stackpos, 1);
    // the box loads A without pushing it
    h.push = 0;
    // With push at 0 the visit still moves A to the front of the list, but leaves the stack and
    // its position alone. The visit also sets push back to 1, so the setting covers one visit
    // only.
    visit("http://a/A");
    EXPECT_EQ(h.push, 1);
    EXPECT_EQ(list(), (std::vector<std::string>{"http://a/A", "http://a/B"}));
    EXPECT_EQ(stack(), (std::vector<std::string>{"http://a/B", "http://a/A"}));
    // forward, then back again, then a new page drops B
    EXPECT_STREQ(jweb_history_forward(&h)->s_name, "http://a/B");
    EXPECT_STREQ(jweb_history_back(&h)->s_name, "http://a/A");
    visit("http://a/C");
    // At position 1 of B, A, the visit first drops what is newer than A, which is B, then puts C
    // in front and returns the position to 0.
    EXPECT_EQ(stack(), (std::vector<std::string>{"http://a/C", "http://a/A"}));
    EXPECT_EQ(h.stackpos, 0);
    EXPECT_EQ(can(), std::make_pair(true, false));
}

TEST_F(History, GetSendsEveryEntryThenDone)
{
    qortest::BoundReceiver owner("__jweb_history_test_owner"), rx("__jweb_history_test_rx");
    void* out = outlet_new(owner.object(), nullptr);
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(out), rx.object()), 0);
    jweb_history_get(&h, out);
    // Without a list even the closing "history done" is left out.
    EXPECT_TRUE(rx.got().empty()) << "no list yet: nothing";
    visit("http://a/1", "One");
    visit("http://a/2", "Two words");
    jweb_history_get(&h, out);
    ASSERT_EQ(rx.got().size(), 3u);
    // A reverse search starting at position 0 can match only at the very start, so this is a
    // prefix test. The rest of the line after the view count is not compared.
    EXPECT_EQ(rx.got()[0].rfind("history http://a/2 Two words 1 ", 0), 0u) << rx.got()[0];
    EXPECT_EQ(rx.got()[1].rfind("history http://a/1 One 1 ", 0), 0u) << rx.got()[1];
    EXPECT_EQ(rx.got()[2], "history done");
}

std::string slurp(const std::string& path)
{
    // A file that does not exist gives an empty string, which the refused name below relies on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(History, WritesTheListAsXmlIntoTheSupportFolder)
{
    char tmpl[] = "/tmp/jwebhistXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because setenv may invalidate what getenv returned. Later `old` is only
    // tested for null.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

    t_atom a;
    atom_setsym(&a, gensym("_default"));
    EXPECT_NE(jweb_history_write(&h, 1, &a), 0) << "nothing visited: nothing written";
    visit("http://a/1", "One & <two>");
    // The quotes would end the XML attribute early if they were written unescaped.
    visit("http://a/\"q\"", "Q");
    struct Case {
        const char* arg;
        const char* file;
    } cases[] = {{"_default", "jweb_history.xml"},
                 {"_documentation", "jweb_documentation_history.xml"},
                 {"mine.xml", "mine.xml"}};
    // The two names with an underscore choose fixed file names, and any other plain name is used
    // as it stands.
    for (const Case& c : cases) {
        atom_setsym(&a, gensym(c.arg));
        ASSERT_EQ(jweb_history_write(&h, 1, &a), 0) << c.arg;
        const std::string text = slurp(dir + "/Yutbek/" + c.file);
        EXPECT_NE(text.find("encoding=\"utf-8\""), std::string::npos) << text;
        const size_t root = text.find("<jweb_history");
        const size_t first = text.find("<history_entry url=\"http://a/&quot;q&quot;\" title=\"Q\" views=\"1\"");
        const size_t second = text.find("<history_entry url=\"http://a/1\" title=\"One &amp; &lt;two&gt;\" views=\"1\"");
        EXPECT_NE(root, std::string::npos) << text;
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_NE(second, std::string::npos) << text;
        // The page visited last is written first, as in the list.
        EXPECT_LT(first, second) << "list order";
        EXPECT_NE(text.find("last_access=\""), std::string::npos);
    }
    // a name with a folder in it is refused rather than written elsewhere
    atom_setsym(&a, gensym("../escape.xml"));
    EXPECT_NE(jweb_history_write(&h, 1, &a), 0);
    // From the Yutbek folder, "../" would land here.
    EXPECT_TRUE(slurp(dir + "/escape.xml").empty());
    // a support folder that cannot be made: an error and nothing written
    const std::string blocker = dir + "/blocked";
    // The temporary stream closes at the end of this statement, so the file exists before the
    // write is tried. No folder can be made beneath a regular file.
    std::ofstream(blocker) << "a file, not a folder";
    setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    atom_setsym(&a, gensym("_default"));
    EXPECT_NE(jweb_history_write(&h, 1, &a), 0);

    // The environment belongs to the whole process, so a variable that was unset must be unset
    // again, not left empty.
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
