// The MIDI Setup window with no display, over the loopback driver: one row
// per port, inputs first; the cells show and edit letters, offsets and "On"
// (which reaches the driver); rows are striped by direction; a port deleted
// while the window is open takes its row along; closing keeps the rectangle.
// Also the MIDI objects' port pop-up menu: its items, placement and answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/dataview/jdatatree.h"
#include "jpatcherlib/dataview/jdataview_internal.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/jmidisetup.h"
#include "midi_support.h"
#include "patcher_test_support.h"
#include "qor/qor_jdataview.h"
#include "window_owner_double.h"

namespace {

// Drives the MIDI Setup window through its data view, over a loopback driver. The fixture opens a
// new window for each of its tests: set() writes a cell, and the result is read back from the
// cell, the port itself or the driver's call record. Messages to the MIDI system go through
// send(), to the object bound to #SM. Rows are built when the window opens, so a test that needs a
// new port to show closes it, opens it again and fetches dv anew. The port menu tests add a
// responder that answers in the user's place and records what was offered.
t_object* sm()
{
    return static_cast<t_object*>(gensym("#SM")->s_thing);
}

// Parses the text into atoms and sends the first as the message name, the rest as its arguments:
// "createinport Passing loopback" is createinport with two. A failed assertion here leaves only
// this helper; the calling test goes on.
void send(const char* text)
{
    std::vector<t_atom> av = bt::parse(text);
    ASSERT_FALSE(av.empty());
    typedmess(sm(), atom_getsym(av.data()), static_cast<short>(av.size() - 1), av.data() + 1);
}

t_sysmidiport* port(long index, long isinput)
{
    return sysmidi_indextoport(index, isinput);
}

class MidiSetup : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        miditest::driver();
        ptest::PatcherTest::SetUp();
        windowtest::startToolkit();
        patcherview_initclass();
        jdataview_initclass();
        jdatatree_initclass();
        midisetup_connect();
        miditest::reset_ports();
        // A window still open would only be brought forward by "setup"; closing it first makes
        // sure the rows are built from the ports just reset.
        close();
        object_method(sm(), gensym("setup"));   // as the qor object's "midisetup"
        dv = midisetup_getdataview();
    }
    void TearDown() override
    {
        close();
        miditest::reset_ports();
    }
    // Closes the window as its close box does: its patcher goes.
    static void close()
    {
        if (t_object* p = midisetup_getpatcher())
            object_free(p);
        sched_dequeue();
    }
    t_object* row(long index, long isinput) { return midisetup_rowforport(port(index, isinput), isinput); }
    std::string text(const char* col, t_object* r)
    {
        char buf[256] = {0};
        jdataview_getcelltext(dv, gensym(col), r, buf, sizeof buf);
        return buf;
    }
    // The count passed in is the room in the array, and it comes back as the number of atoms the
    // cell gave. Anything but one atom answers -999, which no check here expects.
    long value(const char* col, t_object* r)
    {
        t_atom a[4];
        long n = 4;
        jdataview_getcellvalue(dv, gensym(col), r, &n, a);
        return n == 1 ? static_cast<long>(atom_getlong(a)) : -999;
    }
    // For the abbrev and offset columns the value is the item's index in the cell's menu, not the
    // letter or offset itself: 2 in offset means 32.
    void set(const char* col, t_object* r, long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        jdataview_setcellvalue(dv, gensym(col), r, 1, &a);
    }
    t_object* dv = nullptr;
};

TEST_F(MidiSetup, ListsEveryPortInputsFirst)
{
    ASSERT_NE(midisetup_getpatcher(), nullptr);
    ASSERT_NE(dv, nullptr);
    const long ins = sysmidi_numinports(), outs = sysmidi_numoutports();
    ASSERT_GE(ins, 2);
    EXPECT_EQ(jdataview_getnumrows(dv), ins + outs);
    struct Case { long index, isinput; const char *kind, *name, *abbrev, *offset; };
    for (auto [index, isinput, kind, name, abbrev, offset] : std::initializer_list<Case>{
             {0, 1, "input", "Loopback 1", "a", "0"},
             {1, 1, "input", "Loopback 2", "b", "16"},
             {0, 0, "output", "Loopback 1", "a", "0"},
             {1, 0, "output", "Loopback 2", "b", "16"}}) {
        t_object* r = row(index, isinput);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(text("kind", r), kind) << name;
        EXPECT_EQ(text("name", r), name) << kind;
        EXPECT_EQ(text("abbrev", r), abbrev) << kind << " " << name;
        EXPECT_EQ(text("offset", r), offset) << kind << " " << name;
        EXPECT_EQ(value("enable", r), 1) << kind << " " << name;
    }
    struct Col { const char* name; long width, min, max; };
    for (auto [name, width, min, max] : std::initializer_list<Col>{
             {"kind", 50, 40, 80}, {"enable", 29, 21, 50}, {"name", 180, 50, 280}, {"abbrev", 60, 30, 140},
             {"offset", 60, 30, 100}}) {
        t_jcolumn* c = jdataview_getnamedcolumn(dv, gensym(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(jcolumn_getwidth(c), width) << name;
        EXPECT_EQ(jcolumn_getminwidth(c), min) << name;
        EXPECT_EQ(jcolumn_getmaxwidth(c), max) << name;
    }
}

TEST_F(MidiSetup, LetterAndOffsetEditsAreKeptOnThePort)
{
    t_object* r = row(1, 1);
    struct Case { const char* col; long chosen; const char* shown; long stored, value; };
    // Item n of the letter menu is the nth letter, with 0 for none; item n of the offset menu is n
    // times 16, so 19 stores 304. Choices outside the menu go to its nearest end: 40 becomes 26,
    // -3 becomes 0.
    for (auto [col, chosen, shown, stored, v] : std::initializer_list<Case>{
             {"abbrev", 3, "c", 3, 3},     // "c" in the letter menu
             {"abbrev", 0, "-", 0, 0},     // "_": no letter
             {"abbrev", 26, "z", 26, 26},
             {"abbrev", 40, "z", 26, 26},  // past the menu: the last letter
             {"offset", 2, "32", 32, 2},   // 32 in the offset menu
             {"offset", 19, "304", 304, 19},
             {"offset", 0, "0", 0, 0},
             {"offset", -3, "0", 0, 0}}) {
        set(col, r, chosen);
        EXPECT_EQ(text(col, r), shown) << col << " " << chosen;
        // Reads the port's own field, since the cell text alone would not show that the edit went
        // past the window.
        EXPECT_EQ(std::string(col) == "abbrev" ? port(1, 1)->abbrev : port(1, 1)->offset, stored) << col << " " << chosen;
        EXPECT_EQ(value(col, r), v) << col << " " << chosen;
    }
    // the MIDI objects find the port by its new letter
    set("abbrev", r, 5);
    long abbrev = 0, found = 0;
    EXPECT_EQ(sysmidi_parseport(gensym("e"), 1, &abbrev, &found), port(1, 1)->id);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(port(0, 1)->abbrev, 1) << "the other rows keep theirs";
}

TEST_F(MidiSetup, MenusOfferLettersAndOffsets)
{
    t_object* r = row(0, 0);
    set("offset", r, 3);
    // The 27 items are the no-letter item and 26 letters; the 20 are the offsets 0 to 304 in steps
    // of 16. The offset was just set to item 3, so a current index left at 0 would fail.
    struct Case { const char* col; long count; const char *first, *second, *last; long current; };
    for (auto [col, count, first, second, last, current] : std::initializer_list<Case>{
             {"abbrev", 27, "_", "a", "z", 1}, {"offset", 20, "0", "16", "304", 3}}) {
        t_atom items[64];
        // On entry n is the room in items, on return the number filled in; cur starts at -5,
        // outside either menu, so it has to be written.
        long n = 64, cur = -5;
        char* enabled = nullptr;
        jdataview_getcellmenu(dv, gensym(col), r, &n, items, &enabled, &cur);
        ASSERT_EQ(n, count) << col;
        EXPECT_STREQ(atom_string(items), first) << col;
        EXPECT_STREQ(atom_string(items + 1), second) << col;
        EXPECT_STREQ(atom_string(items + n - 1), last) << col;
        EXPECT_EQ(cur, current) << col;
        ASSERT_NE(enabled, nullptr) << col;
        for (long i = 0; i < n; ++i)
            EXPECT_EQ(enabled[i], 1) << col << " item " << i;
        // The call hands over the enabled flags in memory of their own, which the caller has to
        // free.
        sysmem_freeptr(enabled);
        long options = 0;
        EXPECT_EQ(jdataview_getcellcomponent(dv, gensym(col), r, &options), 5) << col;
        EXPECT_EQ(options, 9) << col;
    }
    // a short buffer gets what fits, never more
    t_atom few[4];
    long n = 4;
    char* enabled = nullptr;
    jdataview_getcellmenu(dv, gensym("abbrev"), r, &n, few, &enabled, nullptr);
    EXPECT_EQ(n, 4);
    sysmem_freeptr(enabled);
    long options = -1;
    EXPECT_EQ(jdataview_getcellcomponent(dv, gensym("enable"), r, &options), 1);
    EXPECT_EQ(options, 0);
}

TEST_F(MidiSetup, OnReachesTheDriver)
{
    t_object* r = row(1, 0);
    t_sysmidiport* out = port(1, 0);
    // With null outputs this only reads the count. It serves as a baseline, so calls the driver
    // received earlier do not matter.
    const long calls = loopback_enablecalls(miditest::driver(), nullptr, nullptr);
    set("enable", r, 0);
    t_sysmidiport* last = nullptr;
    long previous = -1;
    // One edit makes one driver call; previous gives the port's state before it, 1 for a port that
    // was on.
    EXPECT_EQ(loopback_enablecalls(miditest::driver(), &last, &previous), calls + 1);
    EXPECT_EQ(last, out);
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(out->enabled, 0);
    EXPECT_EQ(value("enable", r), 0);
    // the driver acts on it: output to the port that is off goes nowhere
    sysmidi_sendbytes(out, 3, 0x90, 60, 100);
    EXPECT_TRUE(miditest::transcript(out->data1).empty());
    set("enable", r, 7);
    EXPECT_EQ(loopback_enablecalls(miditest::driver(), &last, &previous), calls + 2);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(out->enabled, 1);
    sysmidi_sendbytes(out, 3, 0x90, 60, 100);
    // Only this note is there: the one sent while the port was off left nothing behind to come out
    // later.
    EXPECT_EQ(miditest::transcript(out->data1), (std::vector<int>{0x90, 60, 100}));
}

TEST_F(MidiSetup, RowsAreStripedByDirectionAndStyledByTheDriver)
{
    struct Case { long isinput, odd; t_jrgba colour; };
    // Inputs are pale yellow, outputs pale blue-green, and in both directions the odd rows are the
    // darker ones.
    for (auto [isinput, odd, c] : std::initializer_list<Case>{{1, 1, {.96, .97, .835, 1}},
                                                              {1, 0, {.99, .99, .878, 1}},
                                                              {0, 1, {.90, .95, .937, 1}},
                                                              {0, 0, {.933, 1, 1, 1}}}) {
        t_jrgba got{};
        jdataview_getrowcolor(dv, row(0, isinput), odd, &got);
        EXPECT_NEAR(got.red, c.red, 1e-9) << isinput << " " << odd;
        EXPECT_NEAR(got.green, c.green, 1e-9) << isinput << " " << odd;
        EXPECT_NEAR(got.blue, c.blue, 1e-9) << isinput << " " << odd;
    }
    // a port the driver flags with 4 shows in text style 2 (in a new window)
    port(1, 1)->driverflags = 4;
    close();
    midisetup_show();
    dv = midisetup_getdataview();
    long style = 0, align = 0;
    jdataview_getcelltextstyle(dv, gensym("name"), row(1, 1), &style, &align);
    EXPECT_EQ(style, 2);
    jdataview_getcelltextstyle(dv, gensym("name"), row(0, 1), &style, &align);
    EXPECT_EQ(style, 0);
    port(1, 1)->driverflags = 0;
}

TEST_F(MidiSetup, ADeletedPortTakesItsRowAlong)
{
    send("createinport Passing loopback");
    t_sysmidiport* p = sysmidi_nametoport(gensym("Passing"), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(midisetup_rowforport(p, 1), nullptr) << "a port made later shows in a new window";
    close();
    midisetup_show();
    dv = midisetup_getdataview();
    // Counted after reopening, so it includes the new port's row and the deletion has to lower it
    // by one.
    const int rows = jdataview_getnumrows(dv);
    t_object* r = midisetup_rowforport(p, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(text("name", r), "Passing");
    send("deleteinport Passing");
    EXPECT_EQ(sysmidi_nametoport(gensym("Passing"), 1), nullptr);
    EXPECT_EQ(jdataview_getnumrows(dv), rows - 1);
    EXPECT_EQ(midisetup_rowforport(p, 1), nullptr);
    // the other rows still answer
    EXPECT_EQ(text("name", row(1, 1)), "Loopback 2");
}

TEST_F(MidiSetup, OneWindowWhoseRectangleOutlivesIt)
{
    t_object* patcher = midisetup_getpatcher();
    t_object* instance = midisetup_getinstance();
    object_method(sm(), gensym("setup"));
    EXPECT_EQ(midisetup_getpatcher(), patcher) << "a second request brings the same window forward";
    EXPECT_EQ(midisetup_getinstance(), instance);
    t_object* view = jpatcher_get_firstview(patcher);
    ASSERT_NE(view, nullptr);
    double r[4] = {50, 60, 500, 300};
    object_attr_setdouble_array(view, gensym("rect"), 4, r);
    // The later checks compare with what the view reports, not with the request, so any adjustment
    // it makes does not count as a failure.
    double back[4] = {0, 0, 0, 0};
    ASSERT_EQ(object_attr_getdouble_array(view, gensym("rect"), 4, back), 4);
    close();
    EXPECT_EQ(midisetup_getpatcher(), nullptr);
    EXPECT_EQ(midisetup_getinstance(), nullptr);
    double kept[4] = {0, 0, 0, 0};
    // Asked for with no window open: the rectangle has been kept apart from the window, and the
    // next one opens with it.
    midisetup_getdefaultrect(kept);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(kept[i], back[i]) << i;
    midisetup_show();
    ASSERT_NE(midisetup_getpatcher(), nullptr);
    EXPECT_NE(midisetup_getinstance(), nullptr);
    t_object* again = jpatcher_get_firstview(midisetup_getpatcher());
    ASSERT_NE(again, nullptr);
    double now[4] = {0, 0, 0, 0};
    object_attr_getdouble_array(again, gensym("rect"), 4, now);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(now[i], back[i]) << i;
    // The kept rectangle outlives this test too, so a starting one is put back for windows opened
    // later.
    const double start[4] = {300, 100, 400, 400};
    midisetup_setdefaultrect(start);
}

TEST_F(MidiSetup, AutosetupRenumbersWhatTheWindowShows)
{
    set("abbrev", row(0, 1), 9);
    set("offset", row(0, 1), 5);
    // Before this the first input holds letter 9 and offset item 5, which is 80; renumbering goes
    // by position, so it returns to a and 0.
    send("autosetup");
    EXPECT_EQ(text("abbrev", row(0, 1)), "a");
    EXPECT_EQ(text("offset", row(0, 1)), "0");
    EXPECT_EQ(text("abbrev", row(1, 1)), "b");
    EXPECT_EQ(text("offset", row(1, 1)), "16");
}

// --- the port pop-up menu --------------------------------------------------------------

struct Popup {
    std::vector<std::string> items;
    long checked = -2, x = 0, y = 0;
    long answer = -1;
};
// The responder gets no pointer to data of the test's own, so script and record pass through this
// global.
Popup g_popup;

// Copies the items' names for the test to compare later and returns the answer set beforehand: an
// item index counted from 0, or -1 for cancel.
long respond(t_symbol** items, long count, long checked, long x, long y)
{
    g_popup.items.clear();
    for (long i = 0; i < count; ++i)
        g_popup.items.push_back(items[i]->s_name);
    g_popup.checked = checked;
    g_popup.x = x;
    g_popup.y = y;
    return g_popup.answer;
}

class PortPopup : public MidiSetup {
protected:
    void SetUp() override
    {
        MidiSetup::SetUp();
        midisetup_setpopupresponder(respond);
        g_popup = {};
    }
    void TearDown() override
    {
        midisetup_setpopupresponder(nullptr);
        MidiSetup::TearDown();
    }
};

TEST_F(PortPopup, ItemsTickAndAnswers)
{
    struct Case {
        const char* what;
        long flags, isinput, current, answer;
        std::vector<std::string> items;
        long checked, result, chosen;   // chosen: the port index after, -1 for null
    };
    // With flags 0 two items come before the ports, so port index 1 is item 3 and answer 2 means
    // index 0. With flags 1 item and port index agree. Answer 0 with flags 0 chooses all and
    // leaves a null port; -1 and the separator give result 0 and keep the port passed in.
    const std::vector<Case> cases = {
        {"all, port 2 current, choose port 1", 0, 1, 1, 2,
         {"All Devices by Channel", "-", "Loopback 1", "Loopback 2"}, 3, 1, 0},
        {"all, none current, choose all", 0, 1, -1, 0,
         {"All Devices by Channel", "-", "Loopback 1", "Loopback 2"}, 0, 1, -1},
        {"all, cancel keeps the port", 0, 0, 0, -1,
         {"All Devices by Channel", "-", "Loopback 1", "Loopback 2"}, 2, 0, 0},
        {"ports only, choose port 2", 1, 0, 0, 1, {"Loopback 1", "Loopback 2"}, 0, 1, 1},
        {"ports only, the separator chooses nothing", 0, 1, 0, 1,
         {"All Devices by Channel", "-", "Loopback 1", "Loopback 2"}, 2, 0, 0},
    };
    for (const Case& k : cases) {
        g_popup = {};
        g_popup.answer = k.answer;
        t_sysmidiport* p = k.current >= 0 ? port(k.current, k.isinput) : nullptr;
        const long r = k.isinput ? sysmidi_inputdialog(gensym("notein"), k.flags, &p)
                                 : sysmidi_outputdialog(gensym("noteout"), k.flags, &p);
        EXPECT_EQ(g_popup.items, k.items) << k.what;
        EXPECT_EQ(g_popup.checked, k.checked) << k.what;
        EXPECT_EQ(r, k.result) << k.what;
        EXPECT_EQ(p, k.chosen >= 0 ? port(k.chosen, k.isinput) : nullptr) << k.what;
    }
}

TEST(PortPopupPosition, FiftyLeftAndOneRowPerIndexUp)
{
    // x is 200 less 50. Each row is 12 high: with flags 1, y is 300 less 12 times the index, so
    // index 2 gives 276; with flags 0 one more row is taken off, so index 0 gives 288 and -1 gives
    // 300.
    struct Case { long flags, index, x, y; };
    for (auto [flags, index, x, y] : std::initializer_list<Case>{
             {1, 0, 150, 300}, {1, 2, 150, 276}, {1, -1, 150, 312},
             {0, 0, 150, 288}, {0, 3, 150, 252}, {0, -1, 150, 300}}) {
        long gx = 0, gy = 0;
        midisetup_popupposition(200, 300, flags, index, &gx, &gy);
        EXPECT_EQ(gx, x) << flags << " " << index;
        EXPECT_EQ(gy, y) << flags << " " << index;
    }
}

}  // namespace
