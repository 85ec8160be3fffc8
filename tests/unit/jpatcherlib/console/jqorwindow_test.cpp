// The console: posted lines become rows of its viewer (the lines posted before
// it existed first, in order), rows keep their poster's name and kind and are
// drawn in the kind's colour in the console patcher's view; the commands copy,
// clear and select; "saveto" writes the rows and reports a failure; and eight
// threads posting while the console drains, shuts down and is made again.
#include <gtest/gtest.h>

#include <map>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "readonly_folder.h"
#include "core/app/main.h"
#include "core/object/console.h"
#include "core/object/msgstack.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/console/jqorwindow.h"
#include "jpatcherlib/console/jqorwindow_internal.h"
#include "jpatcherlib/console/qorviewer_internal.h"
#include "jpatcherlib/dataview/DataViewComponent.h"
#include "jpatcherlib/dataview/jdataview_cells.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/jwind.h"
#include "method_cast.h"
#include "patcher_test_support.h"
#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;

struct Poster {
    t_object ob;
};

t_class* posterClass()
{
    static t_class* c = [] {
        t_class* k = class_new("qorwindowtest_poster", nullptr, nullptr, sizeof(Poster), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

struct RowSeen {
    std::string name;
    std::string text;
    long kind;
};

std::vector<RowSeen> rowsNow()
{
    std::vector<RowSeen> out;
    for (long i = 0; i < jqorwindow_getrowcount(); ++i) {
        t_postrow* r = jqorwindow_getrow(i);
        out.push_back({r->name->s_name, r->text ? r->text : "", r->kind});
    }
    return out;
}

std::vector<std::string> textsNow()
{
    std::vector<std::string> out;
    for (const RowSeen& r : rowsNow())
        out.push_back(r.text);
    return out;
}

void drainAll()
{
    while (console_drain() > 0) {
    }
}

// Standard output into a file for the life of the object.
class StdoutToFile {
public:
    StdoutToFile()
    {
        std::fflush(stdout);
        fd = mkstemp(path);
        saved = dup(STDOUT_FILENO);
        dup2(fd, STDOUT_FILENO);
    }
    ~StdoutToFile()
    {
        restore();
        unlink(path);
    }
    std::string text()
    {
        restore();
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(fd);
        saved = -1;
    }
    char path[32] = "/tmp/qor_console_XXXXXX";
    int fd = -1, saved = -1;
};

// Each test starts with a new console holding no rows and ends with it shut
// down (its rows freed, later lines on standard output).
class Console : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        juce::MessageManager::getInstance();
        patcherview_initclass();
        jqorwindow_initclass();
        StdoutToFile quiet;   // what earlier tests left queued
        drainAll();
        console_finish();     // later lines wait in the early list until the console is made
    }
    void TearDown() override
    {
        StdoutToFile quiet;
        if (t_object* p = jqorwindow_getpatcher())
            object_method(p, gensym("invis"));
        jqorwindow_shutdown();
        drainAll();
        sched_dequeue();
    }
    t_object* make()
    {
        t_object* x = jqorwindow_getinstance();
        drainAll();
        return x;
    }
    Poster* poster()
    {
        posters.push_back(static_cast<Poster*>(object_alloc(posterClass())));
        return posters.back();
    }
    ~Console() override
    {
        for (Poster* p : posters)
            object_free(p);
    }
    std::vector<Poster*> posters;
};

TEST_F(Console, LinesPostedBeforeItExistsBecomeItsFirstRowsInOrder)
{
    Poster* p = poster();
    post("before one");
    object_error(&p->ob, "before two");
    object_warn(&p->ob, "before three");
    ASSERT_EQ(jqorwindow_getrowcount(), -1) << "no console yet";
    make();
    post("after");
    drainAll();
    const std::vector<RowSeen> rows = rowsNow();
    ASSERT_EQ(rows.size(), 4u);
    struct Want { const char* name; const char* text; long kind; };
    const Want want[] = {{"", "before one", 0}, {"qorwindowtest_poster", "before two", 1},
                         {"qorwindowtest_poster", "before three", 2}, {"", "after", 0}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, want[i].name) << i;
        EXPECT_EQ(rows[i].text, want[i].text) << i;
        EXPECT_EQ(rows[i].kind, want[i].kind) << i;
    }
    EXPECT_EQ(jdataview_getnumrows(jqorwindow_getdataview()), 4) << "every row reached the data view";
}

// Lines posted before the console exists wait for it (at start-up with the
// console window off, until the user first opens it): a poster freed in the
// meantime keeps its name on its lines, and the wait is bounded: the first
// 10000 lines are kept, then one notice says that the rest were dropped.
TEST_F(Console, EarlyLinesKeepTheirPostersNamesAndStopAtTheLimit)
{
    auto* gone = static_cast<Poster*>(object_alloc(posterClass()));
    object_post(&gone->ob, "from a poster freed before the console opens");
    object_free(gone);
    for (int i = 1; i < CONSOLE_QUEUE_SIZE + 5; ++i)
        post("early %d", i);
    ASSERT_EQ(jqorwindow_getrowcount(), -1) << "no console yet";
    make();
    drainAll();
    const std::vector<RowSeen> rows = rowsNow();
    ASSERT_EQ(rows.size(), static_cast<size_t>(CONSOLE_QUEUE_SIZE) + 1);
    EXPECT_EQ(rows.front().name, "qorwindowtest_poster");
    EXPECT_EQ(rows.front().text, "from a poster freed before the console opens");
    EXPECT_EQ(rows[CONSOLE_QUEUE_SIZE - 1].text, "early " + std::to_string(CONSOLE_QUEUE_SIZE - 1));
    EXPECT_EQ(rows.back().kind, 1);
    EXPECT_NE(rows.back().text.find("Too many lines (more than 10000)"), std::string::npos) << rows.back().text;
}

// With a display and the console window not yet made, each line also goes
// to standard output when posted (the lines posted before too), and is kept
// for the console's first show; at quit without a console it is not written
// a second time.
TEST_F(Console, EarlyLinesEchoToStandardOutputOnceAndStillReachTheConsole)
{
    size_t count = 0;
    {
        StdoutToFile out;
        post("before the echo");
        console_setearlyecho(1);
        Poster* p = poster();
        object_warn(&p->ob, "while waiting");
        const std::string text = out.text();
        EXPECT_NE(text.find("before the echo\n"), std::string::npos) << text;
        EXPECT_NE(text.find("qorwindowtest_poster: warning: while waiting\n"), std::string::npos) << text;
    }
    make();
    drainAll();
    EXPECT_EQ(textsNow(), (std::vector<std::string>{"before the echo", "while waiting"}));

    // no console at quit: the echoed lines are not written again
    jqorwindow_shutdown();
    drainAll();
    console_finish();
    {
        StdoutToFile out;
        console_setearlyecho(1);
        post("said once");
        console_finish();
        const std::string text = out.text();
        for (size_t at = text.find("said once"); at != std::string::npos; at = text.find("said once", at + 1))
            ++count;
    }
    EXPECT_EQ(count, 1u);
}

// Hovering a cell or a column header asks the viewer for its clue in the data
// view's terms: the order column and the headers name a clue to look up, the
// object and message columns give a title and the row's text.
std::vector<std::string>& cluesSeen()
{
    static std::vector<std::string> seen;
    return seen;
}

TEST_F(Console, CellsAndHeadersGiveTheirClues)
{
    make();
    Poster* p = poster();
    object_post(&p->ob, "hello there");
    drainAll();
    t_object* dv = jqorwindow_getdataview();
    ASSERT_NE(dv, nullptr);
    void* row = jqorwindow_getrow(0);
    cluesSeen().clear();
    t_jdataview_cluesink sink{
        [](const char* h, const char* t) { cluesSeen().push_back(std::string("lookup ") + h + " " + t); },
        [](long user, const char* h, const char* t) {
            cluesSeen().push_back("text " + std::to_string(user) + " " + h + " " + t);
        },
        [] { cluesSeen().push_back("clear"); }};
    jdataview_setcluesink(&sink);
    for (const char* column : {"order", "object", "message"})
        jdataview_cellenter(dv, gensym(column), row);
    jdataview_columnheadermouse(dv, jdataview_getnamedcolumn(dv, gensym("message")), 0);
    jdataview_setcluesink(nullptr);
    EXPECT_EQ(cluesSeen(), (std::vector<std::string>{"lookup qorwindow ordercell",
                                                     "text 0 Name of Object Posting Message qorwindowtest_poster",
                                                     "text 0 Message hello there", "lookup qorwindow message"}));
}

// With no place stored, the console window opens at the right of the work
// area below its top (clear of documents opening at the top left), cut to
// fit a small screen.
TEST(ConsolePlace, RightOfTheWorkAreaAndCutToFit)
{
    struct Case { const char* name; double area[4]; double want[4]; };
    const Case cases[] = {
        {"a large screen", {0, 0, 1280, 1024}, {685, 60, 575, 480}},
        {"a second screen to the right", {1280, 0, 1920, 1080}, {2605, 60, 575, 480}},
        {"a small screen", {0, 0, 640, 480}, {45, 60, 575, 400}},
        {"a tiny screen", {0, 0, 300, 200}, {20, 60, 260, 120}},
    };
    for (const Case& c : cases) {
        double r[4] = {730, 100, 575, 480};
        jqorwindow_placeinarea(r, c.area[0], c.area[1], c.area[2], c.area[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(r[i], c.want[i]) << c.name << " " << i;
    }
}

// "fontinfochanged" makes the client's font attributes the console font: the
// data view and its row height follow, and so does the font preference.
TEST_F(Console, FontInfoChangedLaysTheRowsOutInTheNewFont)
{
    t_object* x = make();
    t_object* dv = jqorwindow_getdataview();
    ASSERT_NE(dv, nullptr);
    EXPECT_EQ(object_attr_getsym(x, gensym("fontname")), jqorwindow_fontname()) << "the client starts with the console font";
    EXPECT_DOUBLE_EQ(object_attr_getfloat(x, gensym("fontsize")), jqorwindow_fontsize());
    EXPECT_EQ(object_attr_getobj(x, gensym("fonttarget")), x);
    const double size = jqorwindow_fontsize();
    const long height = static_cast<long>(jdataview_getheight(dv));
    object_attr_setfloat(x, gensym("fontsize"), size * 2);
    object_method(x, gensym("fontinfochanged"));
    EXPECT_DOUBLE_EQ(jdataview_getfontsize(dv), size * 2);
    EXPECT_DOUBLE_EQ(jqorwindow_fontsize(), size * 2) << "the preference's value";
    EXPECT_GT(static_cast<long>(jdataview_getheight(dv)), height + height / 2) << "taller rows";
    object_attr_setfloat(x, gensym("fontsize"), size);
    object_method(x, gensym("fontinfochanged"));
    EXPECT_EQ(static_cast<long>(jdataview_getheight(dv)), height);
}

// "selectedboxes" answers the box of the first selected row's poster and
// fails when nothing is selected or that poster is in no box.
struct BoxedPoster {
    t_object ob;
    void* obex;
};

TEST_F(Console, SelectedBoxesIsTheBoxOfTheFirstSelectedRow)
{
    static t_class* boxed = [] {
        t_class* k = class_new("qorwindowtest_boxed", nullptr, nullptr, sizeof(BoxedPoster), nullptr, 0);
        class_obexoffset_set(k, offsetof(BoxedPoster, obex));
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_object* x = make();
    auto* inBox = static_cast<BoxedPoster*>(object_alloc(boxed));
    Poster* box = poster();   // stands for the box the poster sits in
    object_obex_store(inBox, gensym("#B"), &box->ob);
    Poster* loose = poster();
    object_post(&loose->ob, "from no box");
    object_post(&inBox->ob, "from a box");
    drainAll();
    jqorwindow_show();
    t_object* view = jqorwindow_getview();
    ASSERT_NE(view, nullptr);
    sched_dequeue();
    DataViewComponent* table = jdataview_viewforpatcherview(jdv(jqorwindow_getdataview()), view);
    ASSERT_NE(table, nullptr);
    struct Case { const char* name; int row; t_object* expected; };
    for (const Case& c : {Case{"nothing selected", -1, nullptr}, Case{"a poster in no box", 0, nullptr},
                          Case{"a poster in a box", 1, &box->ob}}) {
        table->getTable().deselectAllRows();
        if (c.row >= 0)
            table->getTable().selectRow(c.row);
        long ac = 0;
        t_atom* av = nullptr;
        const t_errorcode err = object_attr_getvalueof(x, gensym("selectedboxes"), &ac, &av);
        if (c.expected) {
            EXPECT_EQ(err, QOR_ERR_NONE) << c.name;
            ASSERT_EQ(ac, 1) << c.name;
            EXPECT_EQ(atom_getobj(av), c.expected) << c.name;
        } else {
            EXPECT_NE(err, QOR_ERR_NONE) << c.name;
        }
        if (av)
            sysmem_freeptr(av);
    }
    object_free(inBox);
}

// Text that continues a row joins it; a row cleared before its continuation
// arrives is never touched again: the text becomes a row of its own.
TEST_F(Console, ContinuationsJoinTheirRowUnlessItWasCleared)
{
    make();
    Poster* p = poster();
    object_poststring(&p->ob, POSTLEVEL_POST, POSTFLAG_LINE, "start");
    object_poststring(&p->ob, POSTLEVEL_POST, POSTFLAG_TEXT | POSTFLAG_ENDROW, "more");
    drainAll();
    EXPECT_EQ(textsNow(), std::vector<std::string>{"start more"});
    object_poststring(&p->ob, POSTLEVEL_POST, POSTFLAG_LINE, "second");
    drainAll();
    void* second[] = {jqorwindow_getrow(1), nullptr};
    qorviewer_deleterows(nullptr, 1, second);
    object_poststring(&p->ob, POSTLEVEL_POST, POSTFLAG_TEXT | POSTFLAG_ENDROW, "late");
    drainAll();
    EXPECT_EQ(textsNow(), (std::vector<std::string>{"start more", "late"}));
    EXPECT_EQ(jdataview_getnumrows(jqorwindow_getdataview()), 2);
}

// Appending to a row still in the list joins that row, whether or not it is
// the newest; no row is made for the text.
TEST_F(Console, AppendingToAnOlderRowJoinsThatRow)
{
    make();
    Poster* p = poster();
    object_poststring(&p->ob, POSTLEVEL_POST, POSTFLAG_LINE, "first");
    object_poststring(&p->ob, POSTLEVEL_POST, POSTFLAG_LINE, "second");
    drainAll();
    t_postrow* first = jqorwindow_getrow(0);
    ASSERT_NE(first, nullptr);
    qorviewer_appendtorow(nullptr, first, "more");
    EXPECT_EQ(textsNow(), (std::vector<std::string>{"first more", "second"}));
    EXPECT_EQ(jdataview_getnumrows(jqorwindow_getdataview()), 2);
}

// A row's text grows by a space and the new text each time; nothing is added
// without a row or a text, and redrawing a row is safe with or without a list.
TEST_F(Console, RowsGrowByTheTextAppendedAndRedrawInPlace)
{
    make();
    Poster* p = poster();
    object_poststring(&p->ob, POSTLEVEL_POST, POSTFLAG_LINE, "start");
    drainAll();
    t_postrow* row = jqorwindow_getrow(0);
    ASSERT_NE(row, nullptr);
    struct Case {
        const char* text;
        long added;
        const char* after;
    } cases[] = {{"a", 1, "start a"}, {nullptr, 0, "start a"}, {"", 1, "start a "}, {"b c", 1, "start a  b c"}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(postrow_append(row, c.text), c.added);
        EXPECT_STREQ(row->text, c.after);
        postrow_invalidate(row);
    }
    EXPECT_EQ(postrow_append(nullptr, "x"), 0);
    postrow_invalidate(nullptr);
    EXPECT_EQ(textsNow(), std::vector<std::string>{"start a  b c"});
    EXPECT_EQ(jdataview_getnumrows(jqorwindow_getdataview()), 1);
}

// Clearing rows removes exactly the rows named (a row named twice, or a null,
// changes nothing more); the others keep their order and order numbers, and
// a later row is numbered by its position.
TEST_F(Console, ClearingRowsKeepsTheOthersInTheirOrder)
{
    make();
    for (const char* t : {"zero", "one", "two", "three", "four"})
        post("%s", t);
    drainAll();
    ASSERT_EQ(jqorwindow_getrowcount(), 5);
    void* named[] = {jqorwindow_getrow(3), jqorwindow_getrow(0), jqorwindow_getrow(3), nullptr};
    qorviewer_deleterows(nullptr, 3, named);
    EXPECT_EQ(textsNow(), (std::vector<std::string>{"one", "two", "four"}));
    EXPECT_EQ(jdataview_getnumrows(jqorwindow_getdataview()), 3);
    EXPECT_EQ(jqorwindow_getrow(0)->order, 1);
    EXPECT_EQ(jqorwindow_getrow(2)->order, 4);
    EXPECT_EQ(jqorwindow_getrow(3), nullptr);
    post("five");
    drainAll();
    EXPECT_EQ(textsNow(), (std::vector<std::string>{"one", "two", "four", "five"}));
    EXPECT_EQ(jqorwindow_getrow(3)->order, 3);
}

struct ColourCase {
    long kind;
    long odd;
    t_jrgba colour;
};

TEST_F(Console, RowColoursFollowTheKindAndDarkenOddRows)
{
    make();
    t_qorviewer* v = qorviewer_get(nullptr);
    ASSERT_NE(v, nullptr);
    const double d = 1.07;
    for (const ColourCase& c : std::initializer_list<ColourCase>{
             {0, 0, {1, 1, 1, 1}}, {0, 1, {0.96, 0.96, 0.96, 1}}, {7, 1, {0.96, 0.96, 0.96, 1}},
             {1, 0, {1, 0.75, 0.74, 1}}, {1, 1, {1 / d, 0.75 / d, 0.74 / d, 1}},
             {2, 0, {1, 0.87, 0.70, 1}}, {3, 1, {0.76 / d, 0.87 / d, 1 / d, 1}}}) {
        t_jrgba got {};
        qorviewer_rowcolor(v, c.kind, c.odd, &got);
        EXPECT_NEAR(got.red, c.colour.red, 1e-9) << "kind " << c.kind << " odd " << c.odd;
        EXPECT_NEAR(got.green, c.colour.green, 1e-9) << "kind " << c.kind << " odd " << c.odd;
        EXPECT_NEAR(got.blue, c.colour.blue, 1e-9) << "kind " << c.kind << " odd " << c.odd;
        EXPECT_EQ(got.alpha, 1.0);
    }
}

// The console patcher's view shows the rows through the viewer box: each row
// painted in its kind's colour, in the order posted.
TEST_F(Console, ItsViewDrawsTheRowsInTheirColoursAndOrder)
{
    make();
    Poster* p = poster();
    post("plain one");
    object_error(&p->ob, "an error");
    object_warn(&p->ob, "a warning");
    object_bug(&p->ob, "a bug");
    post("plain two");
    drainAll();
    jqorwindow_show();
    t_object* view = jqorwindow_getview();
    ASSERT_NE(view, nullptr);
    sched_dequeue();   // the data view's first pass
    PatcherComponent* surface = patcherview_get_component(view);
    surface->setBounds(0, 0, 575, 480);
    DataViewComponent* table = jdataview_viewforpatcherview(jdv(jqorwindow_getdataview()), view);
    ASSERT_NE(table, nullptr) << "the viewer box shows the data view in the view";
    ASSERT_TRUE(table->isShowing() || table->getParentComponent() != nullptr);
    EXPECT_GT(table->getWidth(), 500) << "the viewer box fills the patcher";
    ASSERT_EQ(table->getNumDisplayRows(), 5);
    juce::Image img(juce::Image::ARGB, surface->getWidth(), surface->getHeight(), true);
    {
        juce::Graphics g(img);
        surface->paintEntireComponent(g, false);
    }
    const juce::Colour want[] = {juce::Colour::fromFloatRGBA(1, 1, 1, 1),
                                 juce::Colour::fromFloatRGBA(1 / 1.07, 0.75 / 1.07, 0.74 / 1.07, 1),
                                 juce::Colour::fromFloatRGBA(1, 0.87, 0.70, 1),
                                 juce::Colour::fromFloatRGBA(0.76 / 1.07, 0.87 / 1.07, 1 / 1.07, 1),
                                 juce::Colour::fromFloatRGBA(1, 1, 1, 1)};
    auto& list = table->getTable();
    for (int row = 0; row < 5; ++row) {
        const juce::Rectangle<int> r = list.getRowPosition(row, false);
        // far right of the row, where no text is drawn
        const juce::Point<int> at = surface->getLocalPoint(&list, juce::Point<int>(r.getRight() - 30, r.getCentreY()));
        const juce::Colour c = img.getPixelAt(at.x, at.y);
        EXPECT_NEAR(c.getRed(), want[row].getRed(), 3) << "row " << row;
        EXPECT_NEAR(c.getGreen(), want[row].getGreen(), 3) << "row " << row;
        EXPECT_NEAR(c.getBlue(), want[row].getBlue(), 3) << "row " << row;
    }
    char text[64];
    jdataview_getcelltext(jqorwindow_getdataview(), gensym("object"), jqorwindow_getrow(1), text,
                          sizeof text);
    EXPECT_STREQ(text, "qorwindowtest_poster");
}
// The Message column takes the width the view gains or loses; the other
// columns keep theirs.
TEST_F(Console, TheMessageColumnTakesTheSpareWidthOnResize)
{
    make();
    post("a line");
    drainAll();
    jqorwindow_show();
    t_object* view = jqorwindow_getview();
    ASSERT_NE(view, nullptr);
    sched_dequeue();
    PatcherComponent* surface = patcherview_get_component(view);
    DataViewComponent* table = jdataview_viewforpatcherview(jdv(jqorwindow_getdataview()), view);
    ASSERT_NE(table, nullptr);
    auto& header = table->getTable().getHeader();
    const int message = header.getColumnIdOfIndex(header.getNumColumns(true) - 1, true);
    const int object = header.getColumnIdOfIndex(0, true);
    int lastMessage = 0, objectWidth = 0, lastWidth = 0;
    for (int width : {575, 900, 640}) {
        surface->setBounds(0, 0, width, 480);
        sched_dequeue();
        EXPECT_GE(table->getWidth(), width - 2) << width;
        if (lastMessage != 0) {
            EXPECT_EQ(header.getColumnWidth(object), objectWidth) << width;
            EXPECT_NEAR(header.getColumnWidth(message) - lastMessage, width - lastWidth, 2) << width;
        }
        lastMessage = header.getColumnWidth(message);
        objectWidth = header.getColumnWidth(object);
        lastWidth = width;
    }
}

// "copy" gives the selected rows as "name: text" lines; "clr" removes exactly
// the selected rows; neither is enabled without a selection.
TEST_F(Console, CopyAndClearActOnTheSelectedRows)
{
    make();
    Poster* p = poster();
    for (const char* t : {"zero", "one", "two", "three"})
        object_post(&p->ob, "%s", t);
    drainAll();
    jqorwindow_show();
    t_object* view = jqorwindow_getview();
    ASSERT_NE(view, nullptr);
    sched_dequeue();
    t_object* dv = jqorwindow_getdataview();
    EXPECT_EQ(jqorwindow_command(gensym("copy"), view), 0) << "nothing selected";
    DataViewComponent* table = jdataview_viewforpatcherview(jdv(dv), view);
    ASSERT_NE(table, nullptr);
    table->getTable().selectRow(1);
    table->getTable().selectRangeOfRows(3, 3, true);
    ASSERT_EQ(jdataview_selectedrowcountforview(dv, view), 2);
    juce::SystemClipboard::copyTextToClipboard("stale");
    const bool haveClipboard = juce::SystemClipboard::getTextFromClipboard() == "stale";   // none without a display
    EXPECT_EQ(jqorwindow_command(gensym("copy"), view), 1);
    if (haveClipboard) {
        EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard().toStdString(),
                  "qorwindowtest_poster: one\nqorwindowtest_poster: three\n");
    }
    EXPECT_EQ(jqorwindow_command(gensym("clr"), view), 1);
    EXPECT_EQ(textsNow(), (std::vector<std::string>{"zero", "two"}));
    EXPECT_EQ(jdataview_getnumrows(dv), 2);
    EXPECT_EQ(jqorwindow_getrowcount(), 2);
    EXPECT_EQ(jqorwindow_command(gensym("selectall"), view), 1);
    EXPECT_EQ(jdataview_selectedrowcountforview(dv, view), 2);
}

// "saveto" writes every row as "name: text" lines; a file it cannot create is
// reported by name and answered as a failure, not as success.
TEST_F(Console, SavingWritesTheRowsAndReportsAFailure)
{
    t_object* x = make();
    Poster* p = poster();
    object_post(&p->ob, "first line");
    post("second line");
    drainAll();
    const fs::path folder = fs::temp_directory_path() / ("qor_console_save_" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "log.txt") << "old text, longer than what replaces it\n";
    short path = 0;
    char name[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname((folder / "log.txt").c_str(), &path, name), 0);
    ASSERT_NE(zgetfn(x, gensym("saveto")), nullptr);
    // called as callers do, through the message (the method's own type is the console's record)
    const auto saveto = [](t_object* console, const char* name, short folder) {
        return static_cast<long>(reinterpret_cast<t_ptr_int>(
            object_method(console, gensym("saveto"), name, reinterpret_cast<void*>(static_cast<t_ptr_int>(folder)))));
    };
    EXPECT_EQ(saveto(x, "log.txt", path), 0);
    std::ifstream in(folder / "log.txt");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "qorwindowtest_poster: first line\nsecond line\n");

    qortest::ConsoleCapture capture;
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const bool canStillWrite = access(folder.c_str(), W_OK) == 0;   // running as a superuser
    if (!canStillWrite) {
        EXPECT_NE(saveto(x, "other.txt", path), 0);
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "other.txt"), 1u);
    }
    EXPECT_NE(saveto(x, "", path), 0) << "no name";
    EXPECT_NE(saveto(x, "deeper/none.txt", path), 0) << "a folder that is not there";
    EXPECT_GE(capture.countContaining(POSTLEVEL_ERROR, "none.txt"), 1u);
    fs::permissions(folder, fs::perms::owner_all);
    fs::remove_all(folder);
}

// Saving over the old file in a folder where nothing can be made: the save is
// refused as a whole, the old file stays as it was and the cause is posted.
TEST_F(Console, ASaveThatCannotBeMadeKeepsTheOldFileAndSaysWhy)
{
    t_object* x = make();
    post("a line");
    drainAll();
    const fs::path folder = fs::temp_directory_path() / ("qor_console_kept_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string old(4096, '#');
    std::ofstream(folder / "log.txt") << old;
    short path = 0;
    char name[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname((folder / "log.txt").c_str(), &path, name), 0);
    {
        qortest::ReadOnlyFolder lock(folder.string());
        if (!lock.refuses()) {
            fs::remove_all(folder);
            GTEST_SKIP() << "this file system lets every user write into any folder";
        }
        qortest::ConsoleCapture capture;
        EXPECT_NE(reinterpret_cast<t_ptr_int>(object_method(x, gensym("saveto"), "log.txt",
                                                            reinterpret_cast<void*>(static_cast<t_ptr_int>(path)))),
                  0);
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "log.txt: " + lock.cause()), 1u)
            << ::testing::PrintToString(capture.texts());
    }
    std::ifstream in(folder / "log.txt");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), old);
    fs::remove_all(folder);
}

// Save As from the console's window: the window object asks its owner, the
// console's view, which hands the console's file type, suffix and "saveto" on
// to the console. The rows are written and the save answers success; a folder
// it cannot write to answers a failure, reported by file name.
struct SaveDialogAnswer {
    std::string name;   // what the user types
    short folder = 0;
    std::string suggested;
    std::vector<t_fourcc> offered;
    t_fourcc deftype = 0;
};
SaveDialogAnswer& saveDialog()
{
    static SaveDialogAnswer a;
    return a;
}

long answerSaveDialog(char* name, short* folder, t_fourcc* type, t_fourcc* types, long ntypes)
{
    SaveDialogAnswer& a = saveDialog();
    a.suggested = name;
    a.offered.assign(types, types + std::max(0L, ntypes));
    a.deftype = *type;
    std::snprintf(name, MAX_PATH_CHARS, "%s", a.name.c_str());
    *folder = a.folder;
    return 0;
}

TEST_F(Console, SaveAsFromItsWindowWritesTheRowsOrReportsTheFailure)
{
    jwind_allowwithoutdisplay(1);
    jwind_initclass();
    jwind_setsaveasdialog(answerSaveDialog);
    make();
    Poster* p = poster();
    object_post(&p->ob, "kept line");
    post("another");
    drainAll();
    jqorwindow_show();
    t_object* view = jqorwindow_getview();
    ASSERT_NE(view, nullptr);
    t_object* wind = nullptr;
    object_method(view, gensym("getwind"), &wind);
    ASSERT_NE(wind, nullptr);
    ASSERT_NE(wind, view) << "the console's view lives in a window object";

    const fs::path folder = fs::temp_directory_path() / ("qor_console_saveas_" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "x.txt") << "x";
    char name[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname((folder / "x.txt").c_str(), &saveDialog().folder, name), 0);
    saveDialog().name = "saved.txt";
    EXPECT_EQ(jqorwindow_command(gensym("windsaveas"), view), 1);
    EXPECT_EQ(saveDialog().offered, (std::vector<t_fourcc>{0x54455854})) << "the console offers text";
    EXPECT_EQ(saveDialog().deftype, 0x54455854u);
    EXPECT_TRUE(saveDialog().suggested.size() > 4 &&
                saveDialog().suggested.compare(saveDialog().suggested.size() - 4, 4, ".txt") == 0)
        << saveDialog().suggested;
    std::ifstream in(folder / "saved.txt");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "qorwindowtest_poster: kept line\nanother\n");

    qortest::ConsoleCapture capture;
    saveDialog().name = "gone/none.txt";   // a folder that is not there
    EXPECT_NE(jwind_saveas(reinterpret_cast<t_jwind*>(wind)), 0) << "nothing written is not a success";
    EXPECT_EQ(jqorwindow_command(gensym("windsaveas"), view), 0) << "the command did not act";
    EXPECT_GE(capture.countContaining(POSTLEVEL_ERROR, "none.txt"), 1u);
    EXPECT_FALSE(fs::exists(folder / "gone"));

    jwind_setsaveasdialog(nullptr);
    jwind_allowwithoutdisplay(0);
    fs::remove_all(folder);
}

// The interface definition the application ships: its File menu carries the
// console's Save and Save As..., and the Save As... entry, run for the
// console's window, reaches the console through the window's view and writes
// the rows.
TEST_F(Console, TheShippedFileMenuSavesTheConsolesRows)
{
    jwind_allowwithoutdisplay(1);
    jwind_initclass();
    jwind_setsaveasdialog(answerSaveDialog);
    jmenu_init();
    // this file is tests/unit/jpatcherlib/console/ in the source tree; its name
    // may be given relative to the build folder, where this program's folder lies
    const juce::File build =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    const juce::File self = juce::File::isAbsolutePath(__FILE__) ? juce::File(__FILE__) : build.getChildFile(__FILE__);
    const juce::File shipped = self.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory()
                                   .getParentDirectory().getChildFile("resources/Yutbek/interfaces/qorinterface.json");
    ASSERT_TRUE(shipped.existsAsFile()) << shipped.getFullPathName();
    short interfaces = 0;
    char ignored[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname(shipped.getFullPathName().toRawUTF8(), &interfaces, ignored), 0);
    ASSERT_EQ(jmenu_interface_fromfile("qorinterface.json", interfaces), 0);
    struct Freed {
        ~Freed()
        {
            jmenu_interface_free();
            jwind_setsaveasdialog(nullptr);
            jwind_allowwithoutdisplay(0);
        }
    } freed;

    t_jmenu* file = jmenu_lookup(gensym("filemenu"));
    ASSERT_NE(file, nullptr);
    t_jmenuitem* save = nullptr;
    t_jmenuitem* saveAs = nullptr;
    for (t_jmenuitem* e : *file->entries) {
        char text[512];
        jmenuitem_gettext(e, text, sizeof text);
        if (std::string(text) == "Save")
            save = e;
        if (std::string(text) == "Save As...")
            saveAs = e;
    }
    ASSERT_NE(save, nullptr) << "no Save in the File menu";
    ASSERT_NE(saveAs, nullptr) << "no Save As... in the File menu";
    ASSERT_TRUE(save->command && saveAs->command);
    EXPECT_EQ(save->command->message, gensym("windsave"));
    EXPECT_EQ(saveAs->command->message, gensym("windsaveas"));
    EXPECT_EQ(save->command->target, gensym("owner"));
    EXPECT_EQ(saveAs->command->target, gensym("owner"));

    make();
    post("menu line");
    drainAll();
    jqorwindow_show();
    t_object* view = jqorwindow_getview();
    ASSERT_NE(view, nullptr);
    t_object* wind = nullptr;
    object_method(view, gensym("getwind"), &wind);
    ASSERT_NE(wind, nullptr);
    object_attr_setobj(wind, gensym("commandtarget"), view);   // as its activation sets it

    const fs::path folder = fs::temp_directory_path() / ("qor_console_menu_" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "x.txt") << "x";
    char name[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname((folder / "x.txt").c_str(), &saveDialog().folder, name), 0);
    saveDialog().name = "from the menu.txt";
    EXPECT_EQ(jmenu_process(saveAs->itemid, wind), 0);
    std::ifstream in(folder / "from the menu.txt");
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), "menu line\n");
    fs::remove_all(folder);
}

// While the message debugger waits in its trace loop the main queue stands
// still; the main tick still runs the system queue, and posts reach the
// console through it.
TEST_F(Console, PostsStillShowWhileTheDebuggerIsPausedInItsTraceLoop)
{
    make();
    post("before the pause");
    drainAll();
    trace_enable(1);
    g_msg_debug_intraceloop = 1;   // what the trace loop sets while it waits
    post("while paused");
    const auto shown = [] {
        const std::vector<std::string> t = textsNow();
        return std::find(t.begin(), t.end(), "while paused") != t.end();
    };
    // the tick the trace loop keeps running; the system queue, flushed at
    // most once per refresh interval, flushes at every tick here
    const double flushrate = g_qor_flushrate;
    g_qor_flushrate = -1.0;
    for (int i = 0; i < 3 && !shown(); ++i)
        qor_tick();
    g_qor_flushrate = flushrate;
    const bool sawIt = shown();
    g_msg_debug_intraceloop = 0;
    trace_enable(0);
    EXPECT_TRUE(sawIt) << "the console froze while the debugger was paused";
    EXPECT_EQ(textsNow(), (std::vector<std::string>{"before the pause", "while paused"}));
}

// The shipped interface definition gives each keyboard shortcut to one
// command only: a second command with the same keys would never be reached.
TEST(ShippedInterface, NoTwoCommandsShareAShortcut)
{
    const juce::File build =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    const juce::File self = juce::File::isAbsolutePath(__FILE__) ? juce::File(__FILE__) : build.getChildFile(__FILE__);
    const juce::File shipped = self.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory()
                                   .getParentDirectory().getChildFile("resources/Yutbek/interfaces/qorinterface.json");
    const juce::var root = juce::JSON::parse(shipped.loadFileAsString());
    const juce::Array<juce::var>* commands = root["interface"]["commands"].getArray();
    ASSERT_NE(commands, nullptr) << shipped.getFullPathName();
    std::map<std::string, std::string> owner;
    for (const juce::var& c : *commands) {
        const std::string keys = c["shortcut"].toString().toLowerCase().toStdString();
        if (keys.empty())
            continue;
        const std::string message = c["message"].toString().toStdString();
        const auto [it, fresh] = owner.emplace(keys, message);
        EXPECT_TRUE(fresh) << "\"" << keys << "\" is the shortcut of both " << it->second << " and " << message;
    }
    EXPECT_GT(owner.size(), 10u);
}

// Eight threads post while the main thread drains into the console, shuts it
// down (later lines go to standard output) and makes a new one: every line
// arrives once, each thread's lines in order.
TEST_F(Console, PostsFromEightThreadsArriveOnceInOrderAcrossItsShutdown)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    make();
    StdoutToFile out;
    std::atomic<int> started {0}, done {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &started, &done] {
            started.fetch_add(1);
            for (int i = 0; i < kLines; ++i)
                post("%d %d", t, i);
            done.fetch_add(1);
        });
    while (started.load() < kThreads)
        std::this_thread::yield();
    std::vector<std::string> seen;
    int phase = 0;
    while (done.load() < kThreads || phase < 2) {
        console_drain();
        const size_t shown = rowsNow().size();
        if (phase == 0 && shown > kThreads * kLines / 4) {
            for (const std::string& t : textsNow())
                seen.push_back(t);
            jqorwindow_shutdown();   // while the threads post
            phase = 1;
        } else if (phase == 1 && done.load() >= kThreads / 2) {
            make();                  // and made again
            phase = 2;
        }
    }
    for (auto& th : threads)
        th.join();
    drainAll();
    // in the order they were shown: the first console's rows, the lines
    // written to standard output while there was none, the new console's rows
    std::istringstream lines(out.text());
    for (std::string l; std::getline(lines, l);)
        seen.push_back(l);
    for (const std::string& t : textsNow())
        seen.push_back(t);
    std::vector<int> next(kThreads, 0);
    size_t ours = 0;
    for (const std::string& text : seen) {
        int t = -1, i = -1;
        if (std::sscanf(text.c_str(), "%d %d", &t, &i) != 2 || t < 0 || t >= kThreads)
            continue;   // not a line of this test
        ++ours;
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
    EXPECT_EQ(ours, static_cast<size_t>(kThreads * kLines));
}

}  // namespace
