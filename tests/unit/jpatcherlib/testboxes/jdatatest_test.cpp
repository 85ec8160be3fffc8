// The "jdatatest" box as a data view client: its columns and sections, rows
// added, removed and sorted, cells edited through its value messages, and
// the table it shows drawn into an image.
#include <gtest/gtest.h>

#include "patcher_test_support.h"
#include "console_capture.h"
#include "core/sched/sched_internal.h"
#include "../dataview/dataview_test_view.h"
#include "jpatcherlib/dataview/CustomCellComponents.h"
#include "jpatcherlib/dataview/LabelCustomComponent.h"
#include "jpatcherlib/testboxes/jdatatest.h"

using namespace ptest;
using dvtest::Shown;

namespace {

// Each test gets a jdatatest box in a new patcher and looks at it through its data view. Here a
// row pointer holds the row's own number, starting at 1, with nothing added. That number is a
// lasting identity: sorting changes a row's position in its section but not its number, and the
// tests rely on this to recognise rows after they have moved.
class DataTest : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        juce::MessageManager::getInstance();
        jdatatest_initclass();
        patcher = newPatcher();
        box = newBox(patcher, "jdatatest", {0, 0, 320, 240});
        ASSERT_NE(box, nullptr);
        dv = jdatatest_getdataview(&box->b_ob);
        ASSERT_NE(dv, nullptr);
    }
    void TearDown() override { object_free(patcher); }

    std::string cell(const char* column, long row)
    {
        char text[64];
        jdataview_getcelltext(dv, gensym(column), reinterpret_cast<void*>(row), text, sizeof text);
        return text;
    }

    // Answers the row numbers of a section in their present order, by asking for the row at each
    // position in turn. A sort therefore shows as a changed sequence, and an empty section gives
    // an empty vector.
    std::vector<long> rowsOf(long section)
    {
        std::vector<long> out;
        t_jsection* s = jdataview_getnthsection(dv, section);
        for (long i = 0; i < jdataview_section_getnumrows(dv, s); ++i)
            out.push_back(reinterpret_cast<long>(jdataview_id2row(dv, s, i)));
        return out;
    }

    t_jpatcher* patcher = nullptr;
    t_jbox* box = nullptr;
    t_object* dv = nullptr;
};

TEST_F(DataTest, SetsUpFiveColumnsInTwoSections)
{
    std::vector<std::string> names;
    // Asking for a column past the last one gives null, which ends the loop.
    for (long i = 0; t_jcolumn* c = jdataview_getnthcolumn(dv, i); ++i)
        names.push_back(jcolumn_getname(c)->s_name);
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    EXPECT_STREQ(jcolumn_getlabel(jdataview_getnamedcolumn(dv, gensym("four")))->s_name, "checked?");
    // Sections 1 and 2 hold the starting rows. Section 0 is the third, and it is where the next
    // test finds its added rows.
    EXPECT_EQ(jdataview_numsections(dv), 3);
    EXPECT_EQ(rowsOf(1), (std::vector<long>{1, 2}));
    EXPECT_EQ(rowsOf(2), (std::vector<long>{3, 4}));
    struct Case { const char* column; long row; const char* text; };
    // Row 9 was never added, yet asking for its text still gives an answer, "0--0".
    for (const Case& k : {Case{"one", 1, "1--1"}, Case{"two", 3, "6"}, Case{"three", 4, "3--4"}, Case{"five", 9, "0--0"}})
        EXPECT_EQ(cell(k.column, k.row), k.text) << k.column << " " << k.row;
}

TEST_F(DataTest, RowsAddedRemovedAndSorted)
{
    object_method(box, gensym("addrow"));
    object_method(box, gensym("addrow"));
    // Numbers for new rows carry on after the four starting rows.
    EXPECT_EQ(rowsOf(0), (std::vector<long>{5, 6}));
    // Direction 0 puts the higher row numbers first and 1 the lower ones. Each section is sorted
    // by itself, so rows do not cross from one to another.
    jdataview_sort(dv, gensym("two"), 0);
    EXPECT_EQ(rowsOf(0), (std::vector<long>{6, 5}));
    EXPECT_EQ(rowsOf(1), (std::vector<long>{2, 1}));
    jdataview_sort(dv, gensym("two"), 1);
    EXPECT_EQ(rowsOf(1), (std::vector<long>{1, 2}));
    // Direction 0 turned the rows round for "two"; here the order left by the last sort must stay.
    jdataview_sort(dv, gensym("three"), 0);           // not sortable
    EXPECT_EQ(rowsOf(1), (std::vector<long>{1, 2}));
    // The argument is a row number and not a position, so row 5 goes wherever sorting has put it.
    jdataview_deleterow(dv, reinterpret_cast<void*>(5));
    EXPECT_EQ(rowsOf(0), (std::vector<long>{6}));
    object_method(box, gensym("deletecolumn"), gensym("three"));
    EXPECT_EQ(jdataview_getnumcolumns(dv), 4);
}

TEST_F(DataTest, CellsEditedThroughTheValueMessages)
{
    qortest::ConsoleCapture capture;
    t_atom a;
    atom_setfloat(&a, 0.5);
    jdataview_setcellvalue(dv, gensym("five"), reinterpret_cast<void*>(3), 1, &a);
    // The same column and value as the call before, but for row 2: the box's reply depends on the
    // row.
    jdataview_setcellvalue(dv, gensym("five"), reinterpret_cast<void*>(2), 1, &a);
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "row three value5"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "some other value row 2"));
    long n = 0;
    t_atom out;
    jdataview_getcellvalue(dv, gensym("five"), reinterpret_cast<void*>(3), &n, &out);
    EXPECT_EQ(n, 1);
    EXPECT_DOUBLE_EQ(atom_getfloat(&out), 0.5);
    // Starts at -1, so the 0 expected below must have been written by the call.
    long options = -1;
    EXPECT_EQ(jdataview_getcellcomponent(dv, gensym("five"), reinterpret_cast<void*>(3), &options), 3);
    EXPECT_EQ(options, 0);
}

TEST_F(DataTest, ShownInAViewWithHeadersSectionsAndCheckBoxes)
{
    Shown s(dv, 420, 200, &box->b_ob);
    juce::Image img = s.render();
    juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("qor_jdatatest.png");
    // A JUCE file stream opened on an existing file writes after its end, so an old picture has to
    // be deleted first.
    f.deleteFile();
    juce::FileOutputStream stream(f);
    juce::PNGImageFormat().writeImageToStream(img, stream);
    auto& header = s.view()->getTable().getHeader();
    EXPECT_EQ(header.getNumColumns(true), 5);
    // Nothing is sorted in this test: "two" is the sort column from the start.
    EXPECT_EQ(header.getSortColumnId(), jdataview_colname2id(dv, gensym("two")));
    // Display rows 0 and 3 are section headers, 1 and 2 are rows 1 and 2, and 4 and 5 are rows 3
    // and 4. Section 0 is empty and takes no display row.
    EXPECT_EQ(s.view()->getNumDisplayRows(), 6) << "two headers and four rows";
    // An index of -1 marks a header row.
    EXPECT_EQ(s.view()->displayRowAt(0).index, -1);
    EXPECT_EQ(s.view()->displayRowAt(3).index, -1);
    // Check boxes in column four of every row; column five has a check box,
    // a text field, a slider and a colour cell in rows 1 to 4.
    auto& table = s.view()->getTable();
    const int four = static_cast<int>(jdataview_colname2id(dv, gensym("four")));
    const int five = static_cast<int>(jdataview_colname2id(dv, gensym("five")));
    for (int r : {1, 2, 4, 5})
        EXPECT_NE(dynamic_cast<CheckBoxCustomComponent*>(table.getCellComponent(four, r)), nullptr) << r;
    EXPECT_NE(dynamic_cast<CheckBoxCustomComponent*>(table.getCellComponent(five, 1)), nullptr);
    EXPECT_NE(dynamic_cast<LabelCustomComponent*>(table.getCellComponent(five, 2)), nullptr);
    // Display row 4 is row 3, one less because of the second header.
    EXPECT_NE(dynamic_cast<SliderCustomComponent*>(table.getCellComponent(five, 4)), nullptr);
    EXPECT_NE(dynamic_cast<ColorCustomComponent*>(table.getCellComponent(five, 5)), nullptr);
    // The first row of section one sits under the 40-pixel header and the section's own header row.
    juce::Colour c = img.getPixelAt(header.getColumnPosition(0).getX() + 40, 40 + 18 + 3);
    EXPECT_NEAR(c.getFloatRed(), 0.776, 0.01) << "column one's even colour";
    auto* box4 = dynamic_cast<CheckBoxCustomComponent*>(table.getCellComponent(four, 1));
    ASSERT_NE(box4, nullptr);
    // Presses the check box by key. The change must reach the box's own data, which is then read
    // by row number; display row 1 is also row 1.
    box4->returnKeyPressed();
    long n = 0;
    t_atom v;
    jdataview_getcellvalue(dv, gensym("four"), reinterpret_cast<void*>(1), &n, &v);
    EXPECT_EQ(atom_getlong(&v), 1);
    // Sent before s goes out of scope, because the box is handed the address of its patcher view.
    object_method(box, gensym("freepatcherview"), &s.pv->ob);
    sched_dequeue();
}

} // namespace
