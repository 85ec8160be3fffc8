// The clue window with no display: a clue written before the window exists
// shows when it opens; user text on the annotation colour, system clues on
// the background colour, a clear keeping the colour; clients hear the two
// attributes after every write; entries of a clues file by class and id; the
// window's view shows the headline's text in pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/dataview/jdataview_cells.h"
#include "qor/qor_jdataview.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/jclue.h"
#include "patcher_test_support.h"
#include "window_owner_double.h"

namespace {

// Nothing but the header: what it hears goes into the global list below.
struct JclueListener {
    t_object ob;
};
t_class* s_jclue_listener = nullptr;
// Attribute names in the order they were announced. SetUp empties it, so a test sees just its own
// writes.
std::vector<std::string> g_heard;

t_errorcode jclue_listener_notify(JclueListener*, t_symbol*, t_symbol* msg, void*, void* data)
{
    if (msg == gensym("attr_modified"))
        g_heard.push_back(static_cast<t_symbol*>(object_method(data, gensym("getname")))->s_name);
    return QOR_ERR_NONE;
}

std::string attr(const char* name)
{
    t_object* clue = jclue_getinstance();
    t_symbol* s = clue ? object_attr_getsym(clue, gensym(name)) : nullptr;
    return s ? s->s_name : "<none>";
}

// Starting from a null pointer and a zero count makes object_attr_getvalueof allocate the atoms,
// which are freed here. A failed read or fewer than four values leaves a zero colour, which
// matches neither expected one.
t_jrgba background()
{
    t_jrgba c {};
    long n = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(jclue_getpatcher(), gensym("bgcolor"), &n, &av) == QOR_ERR_NONE && av && n >= 4)
        c = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    if (av)
        sysmem_freeptr(av);
    return c;
}

// The two colours differ by about 0.11 in green and 0.15 in blue, far more than the 1e-4 tolerance
// used below, so one cannot pass for the other.
const t_jrgba kAnnotation {1, 0.890196, 0.654902, 1};
const t_jrgba kBackground {0.980392, 1, 0.807843, 1};

// Compares red, green and blue; alpha is left out.
void expectColour(const t_jrgba& got, const t_jrgba& want, const char* what)
{
    EXPECT_NEAR(got.red, want.red, 1e-4) << what;
    EXPECT_NEAR(got.green, want.green, 1e-4) << what;
    EXPECT_NEAR(got.blue, want.blue, 1e-4) << what;
}

juce::File writeClues(const char* json)
{
    // a file of its own: tests of other programs and trees run at the same time
    auto f = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("qor_clues_test", ".json", false);
    // The file stays on disk until the calling test deletes it.
    f.replaceWithText(json);
    return f;
}

class Clue : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        windowtest::startToolkit();
        patcherview_initclass();
        jclue_initclass();
        // The class outlives a single test, so it is registered the first time SetUp runs and
        // reused afterwards.
        if (!s_jclue_listener) {
            s_jclue_listener = class_new("jclue_test_listener", nullptr, nullptr, sizeof(JclueListener), nullptr, 0);
            class_addmethod(s_jclue_listener, qor::as_method(jclue_listener_notify), "notify", A_CANT, 0);
            class_register(gensym("nobox"), s_jclue_listener);
        }
        g_heard.clear();
    }
    void TearDown() override
    {
        jclue_shutdown();
        // A clue is remembered even without a window, so an empty system clue is written after
        // shutdown to keep text and flag from reaching the next test. The queue is then run so
        // that no deferred work is left over.
        jclue_writetext(0, "", "");
        sched_dequeue();
    }
};

TEST_F(Clue, AClueWrittenBeforeTheWindowShowsWhenItOpens)
{
    // Makes sure there is no window yet, so that the write below has nothing to show itself in.
    jclue_shutdown();
    jclue_writetext(1, "Early", "written before any window");
    EXPECT_EQ(jclue_getpatcher(), nullptr) << "writing makes no window";
    jclue_show();
    ASSERT_NE(jclue_getpatcher(), nullptr);
    EXPECT_EQ(attr("headline"), "Early");
    EXPECT_EQ(attr("text"), "written before any window");
    // The user-text flag has to be remembered along with the words: had it been lost, the window
    // would open on the background colour.
    expectColour(background(), kAnnotation, "user text");
}

// Code that reads the clue object by its fields finds the window's patcher
// right after the header.
TEST_F(Clue, TheSecondFieldIsThePatcher)
{
    jclue_show();
    t_object* clue = jclue_getinstance();
    ASSERT_NE(clue, nullptr);
    ASSERT_NE(jclue_getpatcher(), nullptr);
    // Mirrors the start of the clue object: a header, then one pointer. A field added between them
    // in the real struct would make the comparison below fail.
    struct CallerView {
        t_object header;
        t_object* patcher;
    };
    EXPECT_EQ(reinterpret_cast<CallerView*>(clue)->patcher, jclue_getpatcher());
}

TEST_F(Clue, ColoursFollowTheUserTextFlagAndAClearKeepsIt)
{
    jclue_show();
    t_object* listener = static_cast<t_object*>(object_alloc(s_jclue_listener));
    // Attached after the window is shown, when the clue object exists, and before the first write,
    // so both notices are heard.
    object_attach_byptr(listener, jclue_getinstance());

    jclue_writetext(0, "System", "a system clue");
    expectColour(background(), kBackground, "system clue");
    // Comparing the whole list checks the order, headline before text, and that nothing else was
    // announced.
    EXPECT_EQ(g_heard, (std::vector<std::string> {"headline", "text"}));
    EXPECT_EQ(attr("headline"), "System");

    jclue_writetext(1, "Note", "the user's text");
    expectColour(background(), kAnnotation, "user text");
    jclue_clear();
    EXPECT_EQ(attr("headline"), "");
    EXPECT_EQ(attr("text"), "");
    expectColour(background(), kAnnotation, "a clear keeps the remembered flag");
    EXPECT_EQ(jclue_lastusertext(), 1);

    // the attributes are read-only
    object_attr_setsym(jclue_getinstance(), gensym("headline"), gensym("forced"));
    EXPECT_EQ(attr("headline"), "");
    // Detached before it is freed, so the clue object does not notify freed memory.
    object_detach_byptr(listener, jclue_getinstance());
    object_free(listener);
}

TEST_F(Clue, EntriesOfTheCluesFileByClassAndId)
{
    const juce::File f = writeClues(R"({"clues": [
        {"class": "cluetest", "elements": [
            {"id": "full", "head": "Full", "text": "has both"},
            {"id": "nohead", "text": "text only"},
            {"head": "no id: skipped"},
            7]},
        "not an object",
        {"class": "other", "elements": []}]})");
    // Two entries count: "full" and "nohead". The element without an id, the bare 7, the string in
    // the outer list and the class with no elements add nothing and do not stop the reading.
    EXPECT_EQ(jclue_readclues(f.getFullPathName().toRawUTF8()), 2);
    jclue_show();
    jclue_writetext(1, "Before", "kept");
    struct MissingCase { const char* cls; const char* id; };
    // One case has a known class with an unknown id, the other an unknown class with an id that
    // exists elsewhere, so a lookup by id alone would be caught.
    for (auto [cls, id] : std::initializer_list<MissingCase> {{"cluetest", "absent"}, {"noclass", "full"}}) {
        jclue_writemessage(cls, id);
        EXPECT_EQ(attr("headline"), "Before") << cls << "/" << id;
        // A failed lookup must leave both output pointers as they were, so a caller can set its
        // own defaults first.
        const char* h = "untouched";
        const char* t = "untouched";
        jclue_getmessage(cls, id, &h, &t);
        EXPECT_STREQ(h, "untouched") << cls << "/" << id;
        EXPECT_STREQ(t, "untouched") << cls << "/" << id;
    }
    jclue_writemessage("cluetest", "full");
    EXPECT_EQ(attr("headline"), "Full");
    EXPECT_EQ(attr("text"), "has both");
    // The clue before this one was user text, so the colour has to change here and not just stay
    // as it was.
    expectColour(background(), kBackground, "a clue of the file is a system clue");
    const char* h = nullptr;
    const char* t = nullptr;
    jclue_getmessage("cluetest", "nohead", &h, &t);
    // An entry without a "head" gives an empty string rather than null, so callers can print the
    // headline unchecked.
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h, "");
    EXPECT_STREQ(t, "text only");
    f.deleteFile();
}

TEST_F(Clue, TheDataViewsHeaderCluesReachTheWindow)
{
    jclue_show();
    const juce::File f = writeClues(R"({"clues": [{"class": "jdataview", "elements": [
        {"id": "columnheader", "head": "Column", "text": "click to sort"}]}]})");
    // The count is not checked here; the expectations below fail if the entry was not read.
    jclue_readclues(f.getFullPathName().toRawUTF8());
    auto* dv = static_cast<t_object*>(jdataview_new());
    t_jcolumn* col = jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    // entering a header whose view has no clue of its own: the data views' entry
    jdataview_columnheadermouse(dv, col, 0);
    EXPECT_EQ(attr("headline"), "Column");
    EXPECT_EQ(attr("text"), "click to sort");
    // leaving it clears the window
    jdataview_columnheadermouse(dv, col, 2);
    EXPECT_EQ(attr("headline"), "");
    EXPECT_EQ(attr("text"), "");
    object_free(dv);
    f.deleteFile();
}

TEST_F(Clue, TheWindowsViewShowsTheHeadline)
{
    jclue_show();
    t_object* view = jpatcher_get_firstview(jclue_getpatcher());
    ASSERT_NE(view, nullptr);
    PatcherComponent* c = patcherview_get_component(view);
    // A fixed size of 200 by 120 makes the pixel areas below mean the same place on each run.
    c->setBounds(0, 0, 200, 120);
    // Runs work queued by opening the window, so that it does not land between the two pictures.
    sched_dequeue();
    jclue_writetext(0, "", "");
    const juce::Image blank = c->renderToImage();
    jclue_writetext(0, "WWWW Headline", "Some words of clue text, long enough to need a second line here");
    // Lets deferred updates from the write happen before the second picture is taken.
    sched_dequeue();
    const juce::Image shown = c->renderToImage();
    // Counts pixels darker than half brightness. The background is pale, so what is counted is
    // lettering; the right and bottom edges of the area are not included.
    auto darkIn = [](const juce::Image& img, juce::Rectangle<int> area) {
        int dark = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (img.getPixelAt(x, y).getBrightness() < 0.5f)
                    ++dark;
        return dark;
    };
    // The headline area covers rows 0 to 17 and the text area rows 22 to 51, so neither count
    // includes the other's letters.
    const juce::Rectangle<int> headline(0, 0, 120, 18), text(0, 22, 180, 30);
    EXPECT_EQ(darkIn(blank, headline), 0);
    EXPECT_GT(darkIn(shown, headline), 20) << "the headline's letters";
    EXPECT_GT(darkIn(shown, text), 20) << "the text's letters";
    // Rows 40 to 53 lie below the first line of text, so they would stay empty if the text did not
    // wrap.
    EXPECT_GT(darkIn(shown, {0, 40, 180, 14}), 20) << "a long text wraps onto further lines";
    // A corner away from the letters. The system colour has green 1, which gives 255, while the
    // annotation colour's 0.890196 gives 227 and would fail.
    EXPECT_GT(shown.getPixelAt(190, 110).getGreen(), 240) << "background";
    juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("qor_clue_window.png");
    // FileOutputStream writes at the end of an existing file, so an old picture has to go first.
    // The new one is left in the temporary folder to be looked at.
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat().writeImageToStream(shown, out);
}

}  // namespace
