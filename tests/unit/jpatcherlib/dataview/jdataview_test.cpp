// The data view with no view: defaults, settings, columns, rows and sections,
// sorting, type-to-select, text of rows and the client protocol's defaults.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "console_capture.h"
#include "dataview_test_client.h"

using namespace dvtest;

namespace {

using Order = std::vector<long>;

// The one section a new data view has is open with its header hidden, so rows can be added without
// making a section first. The last check asks for the height by message, where the number comes
// back in a pointer-sized result.
TEST(DataViewObject, NewHasDefaultsAndOneEmptySection)
{
    DataView v;
    EXPECT_EQ(jdataview_getheight(v.dv), 18);
    EXPECT_DOUBLE_EQ(jdataview_getfontsize(v.dv), 14);
    EXPECT_DOUBLE_EQ(jdataview_getcolumnheaderheight(v.dv), 22);
    EXPECT_EQ(jdataview_getdrawgrid(v.dv), 1);
    EXPECT_EQ(jdataview_getkeyfocusable(v.dv), 1);
    EXPECT_EQ(jdataview_numsections(v.dv), 1);
    t_jsection* s = jdataview_getnthsection(v.dv, 0);
    EXPECT_STREQ(jdataview_section_getname(v.dv, s)->s_name, "default");
    EXPECT_EQ(jdataview_section_isopen(v.dv, s), 1);
    EXPECT_EQ(jdataview_section_headervisible(v.dv, s), 0);
    EXPECT_EQ(jdataview_getnumrows(v.dv), 0);
    EXPECT_EQ(object_method(v.dv, gensym("getheight")), reinterpret_cast<void*>(18));
}

TEST(DataViewObject, SettingsReadBack)
{
    DataView v;
    // The nines are marks: a field that still reads 9 was not written.
    t_jrgba out{9, 9, 9, 9};
    EXPECT_EQ(jdataview_getbordercolor(v.dv, &out), 0);
    EXPECT_EQ(out.red, 9) << "an unset border colour leaves the output untouched";
    t_jrgba red{1, 0, 0, 1};
    jdataview_setbordercolor(v.dv, &red);
    EXPECT_EQ(jdataview_getbordercolor(v.dv, &out), 1);
    EXPECT_EQ(out.red, 1);
    EXPECT_EQ(out.green, 0);

    long top = 0, bottom = 0;
    jdataview_setrowinset(v.dv, 2, 5);
    jdataview_getrowinset(v.dv, &top, &bottom);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(bottom, 5);

    jdataview_setheight(v.dv, 25);
    EXPECT_EQ(jdataview_getheight(v.dv), 25);
    jdataview_setdrawgrid(v.dv, 0x100);        // keeps the low byte
    EXPECT_EQ(jdataview_getdrawgrid(v.dv), 0);
    // Unlike the grid flag above, this setting is reduced to 0 or 1, so 5 reads back as 1.
    jdataview_setcanselectmultiple(v.dv, 5);
    EXPECT_EQ(jdataview_getcanselectmultiple(v.dv), 1);
}

TEST(DataViewObject, RowColoursWithoutAClientMethod)
{
    DataView v;
    t_jrgba c;
    jdataview_getrowcolor(v.dv, row(1), 0, &c);
    EXPECT_DOUBLE_EQ(c.red, 1.0);
    jdataview_getrowcolor(v.dv, row(1), 1, &c);
    EXPECT_DOUBLE_EQ(c.red, 0.95);
}

// Nothing has been shown on screen here, so questions about scrolling, selection and sorting have
// no view to ask. Row lists come back null, counts 0, and the scroll query fails with -1.
TEST(DataViewObject, WithoutAViewQueriesAnswerDefaults)
{
    DataView v;
    v.addTextRows("a", {"x", "y"});
    double a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(jdataview_getvertscrollvalues(v.dv, &a, &b, &c, &d), -1);
    EXPECT_EQ(jdataview_getselectedrows(v.dv), nullptr);
    EXPECT_EQ(jdataview_selectedrowcount(v.dv), 0);
    EXPECT_EQ(jdataview_getallrows(v.dv), nullptr);
    EXPECT_EQ(jdataview_getsortcolumn(v.dv), 0);
    // Saving widths makes a dictionary even when there is nothing to put in it, and the caller
    // owns it and must free it.
    t_dictionary* widths = nullptr;
    EXPECT_EQ(jdataview_savecolumnwidths(v.dv, &widths), 0);
    ASSERT_NE(widths, nullptr);
    EXPECT_EQ(dictionary_getentrycount(widths), 0);
    object_free(widths);
    // These calls have no result to compare; the test passes if they return normally without a
    // view.
    jdataview_selectnone(v.dv);
    jdataview_showrow(v.dv, row(1));
    jdataview_redrawrow(v.dv, row(1));
}

// Row and cell redraws may come from any thread while the main thread adds and
// clears sections and columns: the redraw finds its row and column under the
// data view's list lock, so it never walks a list being changed.
TEST(DataViewObject, RedrawsFromAnotherThreadWhileSectionsAndColumnsChange)
{
    DataView v;
    jdataview_addcolumn(v.dv, gensym("a"), nullptr, 1);
    jdataview_addrow(v.dv, row(1));
    // Both values are touched by the two threads, so they have to be atomic. The redraw count
    // doubles as the limit on how much the other thread may queue.
    std::atomic<bool> stop {false};
    std::atomic<long> redraws {0};
    std::thread other([&] {
        // bounded: each redraw leaves an element in the main queue until it runs
        while (!stop.load() && redraws.load() < 200000) {
            // Row 1 is missing for a moment between each clear and the addrow after it, so a
            // redraw also has to cope with a row it cannot find.
            jdataview_redrawrow(v.dv, row(1));
            jdataview_redrawcell(v.dv, gensym("a"), row(1));
            // A pass counts two redraws, so the limit of 200000 is reached after 100000 passes.
            redraws.fetch_add(2);
        }
    });
    char name[32];
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(name, sizeof name, "s%d", i);
        t_jsection* s = jdataview_newsection(v.dv, name, nullptr, nullptr, 1, 1);
        jdataview_addrowtosection(v.dv, s, row(1000 + i));
        t_jcolumn* c = jdataview_addcolumn(v.dv, gensym(name), nullptr, 1);
        // Deleting a third of the new columns makes the column list shrink as well as grow while
        // the other thread searches it.
        if (i % 3 == 0)
            jdataview_deletecolumn(v.dv, c);
        // Every hundredth round empties the sections, puts row 1 back for the redraws to find, and
        // runs the main queue so that waiting redraws do not just pile up.
        if (i % 100 == 99) {
            jdataview_clear(v.dv);
            jdataview_addrow(v.dv, row(1));
            sched_dequeue();
        }
    }
    // The order matters: the thread uses v, so it must have ended before v goes out of scope, and
    // a std::thread destroyed while joinable ends the program. The dequeue after the join runs the
    // redraws still waiting while v exists.
    stop = true;
    other.join();
    sched_dequeue();
    // The last round is i = 2999, and 2999 % 100 = 99, so the loop ends on a clear. No new section
    // follows it: 1 + 3000 % 100 = 1, the default one, with row 1 at its index 0.
    EXPECT_EQ(jdataview_numsections(v.dv), 1 + 3000 % 100);
    t_jsection* s = nullptr;
    EXPECT_EQ(jdataview_row2id(v.dv, row(1), &s), 0);
    EXPECT_EQ(s, jdataview_getnthsection(v.dv, 0));
}

TEST(DataViewClient, QueriesWithoutClientRowOrColumnAnswerTheirDefaults)
{
    DataView v;
    // The buffer is filled first so that the empty string afterwards proves the call wrote it. A
    // null column fails like a missing client does: -1 and an empty text.
    char text[16] = "junk";
    EXPECT_EQ(jdataview_getcelltext(v.dv, nullptr, row(1), text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    jdataview_setclient(v.dv, nullptr);
    strcpy(text, "junk");
    EXPECT_EQ(jdataview_getcelltext(v.dv, gensym("a"), row(1), text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    // Without a client a cell counts as editable but not as selected.
    EXPECT_EQ(jdataview_getcelleditable(v.dv, gensym("a"), row(1)), 1);
    EXPECT_EQ(jdataview_selected(v.dv, gensym("a"), row(1)), 0);
    jdataview_setclient(v.dv, &v.client->ob);
    EXPECT_EQ(jdataview_colorbycell(v.dv), 0);
    EXPECT_EQ(jdataview_selected(v.dv, gensym("a"), row(1)), 7) << "the client's answer comes back";
    // The text colour that comes back without a client's choice is opaque, with no red in it.
    t_jrgba c;
    jdataview_getcelltextcolor(v.dv, gensym("a"), row(1), &c);
    EXPECT_EQ(c.alpha, 1);
    EXPECT_EQ(c.red, 0);
}

// Seven of the 100 characters fit, as the eighth byte holds the terminator. Cutting is not a
// failure: the call still answers 0.
TEST(DataViewClient, LongCellTextIsCutToTheBuffer)
{
    DataView v;
    state().text[{"a", 1}] = std::string(100, 'x');
    char text[8];
    EXPECT_EQ(jdataview_getcelltext(v.dv, gensym("a"), row(1), text, sizeof text), 0);
    EXPECT_EQ(strlen(text), 7u);
}

// Making a column a checkbox sets three things at once: its component, its numeric flag and the
// message its values are sent with. A null message takes the component and the numeric flag back
// to 0.
TEST(DataViewClient, ValueMessagesGoToTheColumnsSelector)
{
    DataView v;
    t_jcolumn* plain = jdataview_addcolumn(v.dv, gensym("p"), nullptr, 1);
    t_jcolumn* check = jdataview_addcolumn(v.dv, gensym("c"), nullptr, 1);
    jcolumn_setcheckbox(check, gensym("value"));
    EXPECT_EQ(jcolumn_getcomponent(check), 1);
    EXPECT_EQ(jcolumn_getnumeric(check), 1);
    t_atom a;
    atom_setlong(&a, 1);
    jdataview_setcellvalue(v.dv, gensym("p"), row(3), 1, &a);       // no value message: nothing sent
    jdataview_setcellvalue(v.dv, gensym("c"), row(3), 1, &a);
    // The entry reads as message, column, row and value. It stands alone because column p has no
    // value message.
    EXPECT_EQ(state().received, (std::vector<std::string>{"value c 3 1"}));
    jcolumn_setcheckbox(check, nullptr);
    EXPECT_EQ(jcolumn_getcomponent(check), 0);
    EXPECT_EQ(jcolumn_getnumeric(check), 0);
    (void)plain;
}

// The result tells whether a size was changed. With no autosize flag it is 0; with the right edge
// following, the width takes the 300 offered and the height keeps its 0.
TEST(DataViewClient, ContainerSize)
{
    DataView v;
    double w = 0, h = 0;
    EXPECT_EQ(jdataview_containersize(v.dv, nullptr, &w, &h, 300, 200), 0);
    jdataview_setautosizeright(v.dv, 1);
    EXPECT_EQ(jdataview_containersize(v.dv, nullptr, &w, &h, 300, 200), 1);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 0) << "the height follows only with autosizebottom";
}

// --- columns ---------------------------------------------------------------------

std::vector<std::string> columnNames(t_object* dv)
{
    std::vector<std::string> out;
    // The loop ends at the first index with no column, so the names come out in index order.
    for (long i = 0; t_jcolumn* c = jdataview_getnthcolumn(dv, i); ++i)
        out.push_back(jcolumn_getname(c)->s_name);
    return out;
}

TEST(DataViewColumns, AddInsertFindAndDelete)
{
    DataView v;
    t_jcolumn* a = jdataview_addcolumn(v.dv, gensym("a"), nullptr, 1);
    t_jcolumn* c = jdataview_addcolumn(v.dv, gensym("c"), nullptr, 1);
    // The third argument names the column to insert before: b goes ahead of c although it was
    // added later. If there is no such column, as for d, the new one goes to the end.
    jdataview_addcolumn(v.dv, gensym("b"), gensym("c"), 1);
    jdataview_addcolumn(v.dv, gensym("d"), gensym("nosuch"), 1);
    EXPECT_EQ(columnNames(v.dv), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(jdataview_getnumcolumns(v.dv), 4);
    EXPECT_EQ(jdataview_getnamedcolumn(v.dv, gensym("c")), c);
    EXPECT_EQ(jdataview_id2column(v.dv, static_cast<int>(jcolumn_getid(a))), a);
    EXPECT_EQ(jdataview_colname2id(v.dv, gensym("a")), jcolumn_getid(a));
    EXPECT_EQ(jdataview_colname2id(v.dv, gensym("zz")), -1);
    // Index and id are different things: the index is the place in the list, so c moved from 1 to
    // 2 when b was inserted, while its id stayed.
    EXPECT_EQ(jdataview_colname2index(v.dv, gensym("c")), 2);
    EXPECT_GT(jcolumn_getid(c), jcolumn_getid(a)) << "ids count up program-wide";
    // The pointer c is not to be used after this; the checks below look the column up by name.
    jdataview_deletecolumn(v.dv, c);
    EXPECT_EQ(columnNames(v.dv), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(jdataview_getnamedcolumn(v.dv, gensym("c")), nullptr);
    EXPECT_EQ(jdataview_getnumcolumns(v.dv), 3);
    // Capturing starts just before the call that should complain. Deleting an unknown name posts
    // an error and leaves the columns as they are.
    qortest::ConsoleCapture capture;
    jdataview_colname_delete(v.dv, gensym("zz"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "jdataview: no column zz to delete"));
}

TEST(DataViewColumns, DefaultsAndSetters)
{
    DataView v;
    t_jcolumn* a = jdataview_addcolumn(v.dv, gensym("a"), nullptr, 1);
    EXPECT_EQ(jcolumn_getwidth(a), 50);
    EXPECT_EQ(jcolumn_getminwidth(a), 50);
    EXPECT_EQ(jcolumn_getmaxwidth(a), 100);
    EXPECT_EQ(jcolumn_getsortable(a), 1);
    EXPECT_EQ(jcolumn_getdraggable(a), 1);
    EXPECT_EQ(jcolumn_getvisible(a), 1);
    // A hidden column is an ordinary one that starts with visible at 0. It can be shown later, and
    // any non-zero value, such as the 7 here, is stored as 1.
    t_jcolumn* h = jdataview_addcolumn_hidden(v.dv, gensym("h"), nullptr, 1);
    EXPECT_EQ(jcolumn_getvisible(h), 0);
    jcolumn_setvisible(h, 7);
    EXPECT_EQ(jcolumn_getvisible(h), 1);
    jcolumn_setoverridesort(a, static_cast<char>(0x101));
    EXPECT_EQ(jcolumn_getoverridesort(a), 1);
}

// The dictionary maps column names to widths, and the width also decides visibility. Column a has
// 0 and is hidden, b has 80 and is shown at that width though it began hidden, and the entry for
// an unknown column is passed over.
TEST(DataViewColumns, RestoringWidthsHidesZeroAndShowsTheRest)
{
    DataView v;
    t_jcolumn* a = jdataview_addcolumn(v.dv, gensym("a"), nullptr, 1);
    t_jcolumn* b = jdataview_addcolumn_hidden(v.dv, gensym("b"), nullptr, 1);
    t_jcolumn* c = jdataview_addcolumn(v.dv, gensym("c"), nullptr, 1);
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("a"), 0);
    dictionary_appendlong(d, gensym("b"), 80);
    dictionary_appendlong(d, gensym("nosuch"), 10);
    jdataview_restorecolumnwidths(v.dv, d);
    EXPECT_EQ(jcolumn_getvisible(a), 0);
    EXPECT_EQ(jcolumn_getvisible(b), 1);
    EXPECT_EQ(jcolumn_getwidth(b), 80);
    EXPECT_EQ(jcolumn_getvisible(c), 1) << "a column missing from the dictionary keeps its state";
    EXPECT_EQ(jcolumn_getwidth(c), 50);
    // Restoring does not take the dictionary over; it is still the caller's to free.
    object_free(d);
}

// --- rows and sections -----------------------------------------------------------

TEST(DataViewRows, AddDeleteAndIndices)
{
    struct Case {
        const char* name;
        std::vector<long> remove;
        Order expected;
    };
    // The lists of rows to remove are not in row order in two of the cases, and one names a row
    // that was never added, so deletion must depend neither on order nor on each row being found.
    for (const Case& k : {Case{"one from the middle", {2}, {1, 3, 4, 5}},
                          Case{"two at once", {2, 4}, {1, 3, 5}},
                          Case{"absent rows are skipped", {9, 1}, {2, 3, 4, 5}},
                          Case{"all", {5, 4, 3, 2, 1}, {}}}) {
        DataView v;
        void* rows[5] = {row(1), row(2), row(3), row(4), row(5)};
        jdataview_addrows(v.dv, 5, rows);
        std::vector<void*> gone;
        for (long r : k.remove)
            gone.push_back(row(r));
        // A single row goes through the one-row call and longer lists through the array call, so
        // the table covers both.
        if (gone.size() == 1)
            jdataview_deleterow(v.dv, gone[0]);
        else
            jdataview_deleterows(v.dv, static_cast<long>(gone.size()), gone.data());
        EXPECT_EQ(v.order(), k.expected) << k.name;
        // Indices have to close up after a deletion. With row 2 gone, row 3 answers 1 where it
        // answered 2 before.
        for (size_t i = 0; i < k.expected.size(); ++i) {
            t_jsection* s = nullptr;
            EXPECT_EQ(jdataview_row2id(v.dv, row(k.expected[i]), &s), static_cast<long>(i)) << k.name;
            EXPECT_EQ(s, jdataview_getnthsection(v.dv, 0));
        }
    }
}

TEST(DataViewRows, ARowStandsOnceAndNullRowsAreRefused)
{
    DataView v;
    // Of the four entries two survive: the null is refused and the second row 1 is dropped, which
    // leaves 1 and 2 in their first order.
    void* rows[4] = {row(1), nullptr, row(1), row(2)};
    jdataview_addrows(v.dv, 4, rows);
    EXPECT_EQ(v.order(), (Order{1, 2}));
    t_jsection* s = nullptr;
    EXPECT_EQ(jdataview_row2id(v.dv, row(77), &s), -1);
    EXPECT_EQ(s, jdataview_getnthsection(v.dv, 0)) << "an unknown row names the first section";
}

TEST(DataViewRows, SectionsHoldTheirRowsAndClearKeepsOnlyTheDefault)
{
    DataView v;
    t_jsection* one = jdataview_newsection(v.dv, const_cast<char*>("one"), nullptr, nullptr, 1, 1);
    // The 0 is the open state: this section starts closed, and its row is still counted and found.
    t_jsection* two = jdataview_newsection(v.dv, const_cast<char*>("two"), nullptr, nullptr, 0, 1);
    jdataview_addrowtosection(v.dv, one, row(1));
    jdataview_addrowtosection(v.dv, two, row(2));
    // Adding a row without naming a section puts it in the default one, so the three rows stand in
    // three sections.
    jdataview_addrow(v.dv, row(3));
    EXPECT_EQ(jdataview_getnumrows(v.dv), 3);
    t_jsection* s = nullptr;
    // A row's index counts within its own section, so row 2 answers 0 however many rows other
    // sections hold.
    EXPECT_EQ(jdataview_row2id(v.dv, row(2), &s), 0);
    EXPECT_EQ(s, two);
    EXPECT_EQ(jdataview_id2row(v.dv, one, 0), row(1));
    // An index past the end of the section gives null.
    EXPECT_EQ(jdataview_id2row(v.dv, one, 1), nullptr);
    EXPECT_EQ(jdataview_section_isopen(v.dv, two), 0);
    // Clearing removes the sections that were added, so one and two must not be used below; the
    // default section is fetched again.
    jdataview_clear(v.dv);
    EXPECT_EQ(jdataview_numsections(v.dv), 1);
    EXPECT_EQ(jdataview_getnumrows(v.dv), 0);
    EXPECT_STREQ(jdataview_section_getname(v.dv, jdataview_getnthsection(v.dv, 0))->s_name, "default");
}

// --- sorting ---------------------------------------------------------------------

TEST(DataViewSort, TextColumnsByCaseAndDirection)
{
    struct Case {
        const char* name;
        bool caseSensitive;
        long forwards;
        Order expected;
    };
    // Capitals come before small letters when case counts, so Banana (row 2) moves ahead of apple
    // (row 1) and the order is 2, 1, 3. Without case it is plain alphabetical order.
    for (const Case& k : {Case{"case-insensitive forwards", false, 1, {1, 2, 3}},
                          Case{"case-insensitive backwards", false, 0, {3, 2, 1}},
                          Case{"case-sensitive forwards", true, 1, {2, 1, 3}},
                          Case{"case-sensitive backwards", true, 0, {3, 1, 2}}}) {
        DataView v;
        t_jcolumn* c = jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
        jcolumn_setcasesensitive(c, k.caseSensitive);
        v.addTextRows("name", {"apple", "Banana", "cherry"});
        jdataview_sort(v.dv, gensym("name"), k.forwards);
        EXPECT_EQ(v.order(), k.expected) << k.name;
    }
}

// Rows 1 and 3 hold b, rows 2 and 4 hold a. Backwards is not the forwards result read from the
// end, which would be 3, 1, 4, 2: the groups change places but rows inside a group stay in order.
TEST(DataViewSort, EqualTextsKeepTheirOrderBothWays)
{
    for (long fwd : {1, 0}) {
        DataView v;
        jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
        v.addTextRows("name", {"b", "a", "b", "a"});
        jdataview_sort(v.dv, gensym("name"), fwd);
        EXPECT_EQ(v.order(), fwd ? Order({2, 4, 1, 3}) : Order({1, 3, 2, 4})) << fwd;
    }
}

TEST(DataViewSort, NumericColumns)
{
    DataView v;
    t_jcolumn* c = jdataview_addcolumn(v.dv, gensym("n"), nullptr, 1);
    jcolumn_setnumeric(c, 1);
    // Rows 2 and 4 share the value 1 and are the pair to watch in both results.
    for (auto [r, value] : std::initializer_list<std::pair<long, double>>{{1, 3}, {2, 1}, {3, 2}, {4, 1}}) {
        state().number[{"n", r}] = value;
        jdataview_addrow(v.dv, row(r));
    }
    jdataview_sort(v.dv, gensym("n"), 1);
    EXPECT_EQ(v.order(), (Order{4, 2, 3, 1})) << "equal values change places forwards";
    // This sort starts from the order the first one left, 4, 2, 3, 1. Row 4 therefore stays ahead
    // of row 2, and the result is not what sorting the rows as added would give.
    jdataview_sort(v.dv, gensym("n"), 0);
    EXPECT_EQ(v.order(), (Order{1, 3, 4, 2})) << "and keep their order backwards";
}

TEST(DataViewSort, UnsortableOrUnknownColumnsChangeNothing)
{
    DataView v;
    t_jcolumn* c = jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
    // The texts are in falling order, so a sort that did run would show as 3, 2, 1.
    v.addTextRows("name", {"c", "b", "a"});
    jcolumn_setsortable(c, 0);
    jdataview_sort(v.dv, gensym("name"), 1);
    jdataview_sort(v.dv, gensym("nosuch"), 1);
    EXPECT_EQ(v.order(), (Order{1, 2, 3}));
}

// Sections are sorted one by one and rows do not move between them. The client hears sortdata once
// for each of the two sections, and its method then decides the order within them.
TEST(DataViewSort, CustomSortAndOverride)
{
    DataView v;
    t_jsection* two = jdataview_newsection(v.dv, const_cast<char*>("two"), nullptr, nullptr, 1, 1);
    t_jcolumn* c = jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1);
    jcolumn_setcustomsort(c, gensym("bigfirst"));
    jdataview_addrow(v.dv, row(1));
    jdataview_addrow(v.dv, row(2));
    jdataview_addrowtosection(v.dv, two, row(3));
    jdataview_addrowtosection(v.dv, two, row(4));
    jdataview_sort(v.dv, gensym("name"), 1);
    EXPECT_EQ(v.order(), (Order{2, 1}));
    EXPECT_EQ(v.order(two), (Order{4, 3}));
    EXPECT_EQ(state().received, (std::vector<std::string>{"sortdata name", "sortdata name"}));

    state().received.clear();
    jcolumn_setcustomsort(c, gensym("bigfirst"));
    // With the override on, the client still gets its sortdata messages but the data view leaves
    // the rows alone. A backwards sort by bigfirst would have given 1, 2; the order stays 2, 1.
    jcolumn_setoverridesort(c, 1);
    jdataview_sort(v.dv, gensym("name"), 0);
    EXPECT_EQ(state().received.size(), 2u) << "one sortdata per section";
    EXPECT_EQ(v.order(), (Order{2, 1})) << "the client sorts by itself";

    // The order also stays as it was when the sort message names a method the client lacks; the
    // override set above is still on.
    jcolumn_setcustomsort(c, gensym("nosuchmethod"));
    jdataview_sort(v.dv, gensym("name"), 1);
    EXPECT_EQ(v.order(two), (Order{4, 3}));
}

// --- type-to-select --------------------------------------------------------------

TEST(DataViewKeyNavigate, FindsTheRowTyped)
{
    struct Case {
        const char* typed;
        long expected;
    };
    // A row that begins with the typed text is taken, without regard to case: CH finds cherry.
    // Otherwise the cases land on the last row that sorts before the text, so bz gives banana and
    // d gives cherry. 0 sorts before all three, and the first row is taken.
    for (const Case& k : {Case{"b", 2}, Case{"bz", 2}, Case{"d", 3}, Case{"0", 1}, Case{"az", 1}, Case{"CH", 3}}) {
        DataView v;
        jdataview_setsearchcolumn(v.dv, jdataview_addcolumn(v.dv, gensym("name"), nullptr, 1));
        v.addTextRows("name", {"apple", "banana", "cherry"});
        jdataview_keynavigate(v.dv, const_cast<char*>(k.typed));
        // This has to stop the test when nothing arrived, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(state().received.empty()) << k.typed;
        EXPECT_EQ(state().received.back(), "selected name " + std::to_string(k.expected)) << k.typed;
        jdataview_keynavigate(v.dv, const_cast<char*>(""));
    }
}

TEST(DataViewKeyNavigate, NothingWithoutSearchColumnOrRows)
{
    DataView v;
    v.addTextRows("name", {"apple"});
    jdataview_keynavigate(v.dv, const_cast<char*>("a"));
    EXPECT_TRUE(state().received.empty());
    // The second view has a search column but no rows, the reverse of the first, so each missing
    // part is tried alone.
    DataView empty;
    jdataview_setsearchcolumn(empty.dv, jdataview_addcolumn(empty.dv, gensym("name"), nullptr, 1));
    jdataview_keynavigate(empty.dv, const_cast<char*>("a"));
    EXPECT_TRUE(state().received.empty());
    // A long text must be taken without trouble even when there is nothing to search. The string
    // is not const because the call wants a writable char pointer.
    std::string longText(200, 'A');
    jdataview_keynavigate(empty.dv, longText.data());
    EXPECT_TRUE(state().received.empty());
}

// --- text of rows ----------------------------------------------------------------

TEST(DataViewText, RowsJoinedBySeparatorSkippingEmptyCells)
{
    DataView v;
    jdataview_addcolumn(v.dv, gensym("x"), nullptr, 1);
    jdataview_addcolumn(v.dv, gensym("y"), nullptr, 1);
    t_jcolumn* hidden = jdataview_addcolumn_hidden(v.dv, gensym("z"), nullptr, 1);
    (void)hidden;
    // Row 3 has no text in any column, and row 1 has one in the hidden column z; neither may show
    // up in the result.
    state().text = {{{"x", 1}, "a"}, {{"y", 1}, "b"}, {{"x", 2}, "c"}, {{"y", 2}, "d"}, {{"z", 1}, "hidden"}};
    // The list ends at the null, and its order decides the order of the output, with row 3
    // standing between the two that have text.
    void* rows[] = {row(1), row(3), row(2), nullptr};
    char* text = nullptr;
    jdataview_gettextinrows(v.dv, rows, const_cast<char*>("\t"), &text);
    ASSERT_NE(text, nullptr);
    // Cells are joined by the separator, and a row that has text ends in a carriage return, the
    // last one included. Row 3 leaves no empty line.
    EXPECT_STREQ(text, "a\tb\rc\td\r");
    // The call allocates the text and the caller frees it.
    sysmem_freeptr(text);
    void* none[] = {row(9), nullptr};
    // When no row has text nothing is allocated and the pointer is not written, so a caller must
    // set it to null first to tell the two outcomes apart.
    char* untouched = nullptr;
    jdataview_gettextinrows(v.dv, none, const_cast<char*>("\t"), &untouched);
    EXPECT_EQ(untouched, nullptr);
}

} // namespace
