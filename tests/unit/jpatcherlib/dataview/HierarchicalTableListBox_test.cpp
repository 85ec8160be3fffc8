// The sectioned table with a small model of its own, with no display: the row
// layout of open, closed, cut and headless sections, the show-more text,
// keyboard navigation under each pair of flags, header components and their
// clicks, and selections that span sections.
#include <gtest/gtest.h>

#include <vector>

#include "jpatcherlib/dataview/HierarchicalTableListBox.h"

namespace {

// Filled by position like a row of a table: header, open, rows, showing, all, selectableHeader.
// Showing defaults to 0, which means no cut, so a case that wants one gives a fourth value, as in
// {true, true, 25, 20}.
struct HierarchicaltablelistboxSec {
    bool header = true, open = true;
    int rows = 0, showing = 0;
    bool all = false, selectableHeader = false;
};

// Circular selection and the selectable top are not overridden here. They are plain fields of the
// base model, which the navigation test sets for each case.
struct Model : HierarchicalTableListBoxModel {
    std::vector<HierarchicaltablelistboxSec> secs;
    int topReports = 0;
    int getNumSections() override { return static_cast<int>(secs.size()); }
    // The address is that of a vector element, so it holds until secs is next assigned.
    void* getSectionAtIndex(int i) override { return i >= 0 && i < getNumSections() ? &secs[static_cast<size_t>(i)] : nullptr; }
    static HierarchicaltablelistboxSec& of(void* s) { return *static_cast<HierarchicaltablelistboxSec*>(s); }
    bool sectionHeaderIsSelectable(void* s) override { return of(s).selectableHeader; }
    bool isSectionOpen(void* s) override { return of(s).open; }
    void sectionSetOpen(void* s, bool o) override { of(s).open = o; }
    bool sectionShowsAll(void* s) override { return of(s).all; }
    void sectionSetShowsAll(void* s, bool a) override { of(s).all = a; }
    bool isSectionHeaderVisible(void* s) override { return of(s).header; }
    int getNumRowsForSection(void* s) override { return of(s).rows; }
    int getSectionDefaultShowingItemCount(void* s) override { return of(s).showing; }
    void topWasSelected() override { ++topReports; }
};

class SectionedTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { juce::MessageManager::getInstance(); }
    void SetUp() override
    {
        // The model is declared before the table and so outlives it. The two columns of 100 fill
        // the table's width of 200, and column id 1 is the first visible one, where section
        // headers are placed.
        table = std::make_unique<HierarchicalTableListBox>("t", &model);
        table->getHeader().addColumn("a", 1, 100);
        table->getHeader().addColumn("b", 2, 100);
        table->setBounds(0, 0, 200, 400);
    }
    Model model;
    std::unique_ptr<HierarchicalTableListBox> table;
};

TEST_F(SectionedTable, RowLayoutOfOpenClosedCutAndHeadlessSections)
{
    // The expected count is the header, if visible, plus the rows shown. For {true, true, 25, 20}
    // that is 1 + 20 = 21, and with all set it is 1 + 25 = 26.
    struct Case { const char* what; HierarchicaltablelistboxSec sec; int rows; };
    const Case cases[] = {
        {"open with header", {true, true, 3}, 4},
        {"open without header", {false, true, 3}, 3},
        {"closed with header", {true, false, 3}, 1},
        {"closed without header", {false, false, 3}, 0},
        {"cut to its showing count", {true, true, 25, 20}, 21},
        {"cut, showing all", {true, true, 25, 20, true}, 26},
        {"showing count 0 never cuts", {true, true, 25, 0}, 26},
    };
    for (const Case& k : cases) {
        // No updateContent is called between cases, so getNumRows has to work the count out from
        // the model each time.
        model.secs = {k.sec};
        EXPECT_EQ(table->getNumRows(), k.rows) << k.what;
    }
    model.secs = {};
    EXPECT_EQ(table->getNumRows(), 0);
    table->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(table->getSelectedRow(0), -1) << "no rows: Down does nothing";

    // Rows 0 to 2 are the first section, 3 and 4 the headless one, 5 the header of the closed one,
    // and 6 and 7 the last section. The closed section's five rows take no place.
    model.secs = {{true, true, 2}, {false, true, 2}, {true, false, 5}, {true, true, 1}};
    EXPECT_EQ(table->getNumRows(), 3 + 2 + 1 + 2);
    struct Map { int row; int section; int inSection; bool header; };
    // A header row maps to -1 within its section. The picked rows include the first and last of a
    // section and both sides of the closed one.
    for (const Map& m : {Map{0, 0, -1, true}, Map{2, 0, 1, false}, Map{3, 1, 0, false}, Map{5, 2, -1, true},
                         Map{6, 3, -1, true}, Map{7, 3, 0, false}}) {
        void* s = nullptr;
        // Starts at a value that no case expects, so a row number that was never written would
        // fail the check.
        int r = 99;
        bool header = false;
        table->rowToSectionAndRow(m.row, &s, r, header);
        EXPECT_EQ(s, &model.secs[static_cast<size_t>(m.section)]) << m.row;
        EXPECT_EQ(r, m.inSection) << m.row;
        EXPECT_EQ(header, m.header) << m.row;
        int back = -1;
        // The inverse must lead back to the same table row, also for headers, where -1 goes in as
        // the row.
        table->sectionAndRowToRow(s, r, back);
        EXPECT_EQ(back, m.row) << m.row;
    }
    // Both start with recognisable values: the section must be overwritten with null, while the
    // row must keep its 42.
    void* s = &model;
    int r = 42;
    bool header = true;
    // The layout has 8 rows, 0 to 7, so 8 is the first one past the end.
    table->rowToSectionAndRow(8, &s, r, header);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(r, 42) << "a row outside every section leaves the row alone";
}

TEST_F(SectionedTable, ShowMoreTextAndToggles)
{
    // 25 rows with 20 showing leave 5 hidden, the number in the text.
    model.secs = {{true, true, 25, 20}};
    void* s = &model.secs[0];
    EXPECT_TRUE(model.sectionShowsMoreOrLess(s));
    EXPECT_EQ(model.getSectionHeaderShowMoreText(s), "Show 5 More");
    // The toggle sets the section's show-all state through the model, which changes both the row
    // count and the text.
    table->toggleMoreOrLess(s);
    EXPECT_EQ(table->getNumRows(), 26);
    EXPECT_EQ(model.getSectionHeaderShowMoreText(s), "Show First 20 Results");
    model.secs = {{true, true, 25, 0}};
    EXPECT_FALSE(model.sectionShowsMoreOrLess(&model.secs[0])) << "count 0: no show-more text";
}

TEST_F(SectionedTable, KeyboardNavigationUnderEachPairOfFlags)
{
    // rows: 0 header (not selectable), 1, 2 data; 3 header, 4 data
    struct Case { const char* what; bool circular, top; int from; bool up; int to; int reports; };
    // A wrap also skips headers: Up from row 1 meets header 0, goes round to the end and selects
    // 4, while Down from 4 passes header 0 and selects 1. When the top is selectable as well, it
    // takes the place of the wrap.
    const Case cases[] = {
        {"down", false, false, 1, false, 2, 0},
        {"down skips a header", false, false, 2, false, 4, 0},
        {"up skips a header", false, false, 4, true, 2, 0},
        {"up at the top stays", false, false, 1, true, 1, 0},
        {"down at the end stays", false, false, 4, false, 4, 0},
        {"up wraps", true, false, 1, true, 4, 0},
        {"down wraps", true, false, 4, false, 1, 0},
        {"up leaves the top", false, true, 1, true, -1, 1},
        {"down leaves only when circular too", false, true, 4, false, 4, 0},
        {"down leaves when circular", true, true, 4, false, -1, 1},
    };
    for (const Case& k : cases) {
        model.secs = {{true, true, 2}, {true, true, 1}};
        model.selectionIsCircular = k.circular;
        model.topIsSelectable = k.top;
        model.topReports = 0;
        // The list box accepts a selection only within the row count it last read, so the content
        // is updated before selectRow.
        table->updateContent();
        table->selectRow(k.from);
        table->keyPressed(juce::KeyPress(k.up ? juce::KeyPress::upKey : juce::KeyPress::downKey));
        EXPECT_EQ(table->getSelectedRow(0), k.to) << k.what;
        EXPECT_EQ(model.topReports, k.reports) << k.what;
    }
}

TEST_F(SectionedTable, HeadersHaveOneComponentAndTheTriangleToggles)
{
    model.secs = {{true, true, 2}, {true, true, 1}};
    table->updateContent();
    // Cells are looked up by column id and then row, so this is the header of the first section.
    auto* header = dynamic_cast<HTLBSectionHeaderComponent*>(table->getCellComponent(1, 0));
    ASSERT_NE(header, nullptr) << "the first visible column holds the header";
    EXPECT_EQ(dynamic_cast<HTLBSectionHeaderComponent*>(table->getCellComponent(2, 0)), nullptr);
    EXPECT_EQ(header->getWidth(), table->getWidth()) << "the header spans the table";
    juce::Image img(juce::Image::ARGB, 200, 20, true);
    juce::Graphics g(img);
    // Checks nothing about the pixels; it just runs the header's painting code without a window.
    header->paintEntireComponent(g, false);
    // The component is looked up again for every click, so no pointer is kept across a change of
    // the table's content.
    auto click = [&](int x) {
        auto* h = dynamic_cast<HTLBSectionHeaderComponent*>(table->getCellComponent(1, 0));
        h->mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {static_cast<float>(x), 5.0f},
                                      {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, h, h, juce::Time(), {}, juce::Time(), 1, false));
    };
    click(18);
    EXPECT_TRUE(model.secs[0].open) << "x 18 is past the triangle";
    click(17);
    EXPECT_FALSE(model.secs[0].open);
    // The closed section keeps its header, and the second adds a header and one row: 1 + 2.
    EXPECT_EQ(table->getNumRows(), 3);
}

TEST_F(SectionedTable, ASelectionOverTwoSectionsKeepsEachRowInItsSection)
{
    // Table rows 0 and 4 are headers, 1 to 3 hold the first section's items 0 to 2, and 5 to 7 the
    // second's.
    model.secs = {{true, true, 3}, {true, true, 3}};
    table->setMultipleSelectionEnabled(true);
    table->updateContent();
    table->selectRangeOfRows(2, 3);                  // rows 1, 2 of the first section
    // The last argument keeps the earlier selection; otherwise row 6 would replace rows 2 and 3.
    table->selectRow(6, false, false);               // row 1 of the second
    void* last = nullptr;
    // The set holds row numbers without their sections, so item 1 of both sections becomes a
    // single entry and just the last section is reported. Where the section of each row matters,
    // getSelectedSectionRows gives pairs.
    juce::SparseSet<int> inSection = table->transformRows(table->getSelectedRows(), &last);
    EXPECT_EQ(last, &model.secs[1]);
    EXPECT_TRUE(inSection.contains(1) && inSection.contains(2));
    auto rows = table->getSelectedSectionRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::pair<void*, int>{&model.secs[0], 1}));
    EXPECT_EQ(rows[1], (std::pair<void*, int>{&model.secs[0], 2}));
    EXPECT_EQ(rows[2], (std::pair<void*, int>{&model.secs[1], 1}));
}

} // namespace
