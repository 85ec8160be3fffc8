// The sectioned list with a small model of its own, with no display: row
// layout, header clicks on and past the triangle, show more or less, double
// clicks, the header text with its count, and navigation with the default
// flags and with a selectable top.
#include <gtest/gtest.h>

#include <vector>

#include "jpatcherlib/dataview/HierarchicalListBox.h"

namespace {

// Tests fill this by position as header, open, rows, showing, all, so {false, true, 2} is an open
// section without a header that has two rows and the default showing count of 20.
struct Sec {
    bool header = true, open = true;
    int rows = 0, showing = 20;
    bool all = false;
};

// Sections go to the list as untyped pointers into secs, and of() casts them back. Assigning secs
// can move or drop its elements, so take a section's address again after each assignment.
struct ListModel : HierarchicalListBoxModel {
    std::vector<Sec> secs;
    bool top = false;
    int topReports = 0, headerDoubleClicks = 0;
    std::vector<int> clickedItems;
    static Sec& of(void* s) { return *static_cast<Sec*>(s); }
    int getNumSections() override { return static_cast<int>(secs.size()); }
    // An index outside the vector gives null instead of a reference past its end.
    void* getSectionAtIndex(int i) override { return i >= 0 && i < getNumSections() ? &secs[static_cast<size_t>(i)] : nullptr; }
    bool isSectionOpen(void* s) override { return of(s).open; }
    void sectionSetOpen(void* s, bool o) override { of(s).open = o; }
    bool sectionShowsAll(void* s) override { return of(s).all; }
    void sectionSetShowsAll(void* s, bool a) override { of(s).all = a; }
    bool isSectionHeaderVisible(void* s) override { return of(s).header; }
    int getNumRowsForSection(void* s) override { return of(s).rows; }
    int getSectionDefaultShowingItemCount(void* s) override { return of(s).showing; }
    juce::String getSectionHeaderName(void*) override { return "Objects"; }
    bool getTopIsSelectable() override { return top; }
    void topWasSelected() override { ++topReports; }
    // The comma operator counts the call first and then returns true, so a call would show in
    // headerDoubleClicks.
    bool sectionHeaderDoubleClicked(void*, const juce::MouseEvent&) override { return ++headerDoubleClicks, true; }
    void sectionItemClicked(void*, int row, const juce::MouseEvent&) override { clickedItems.push_back(row); }
};

// Builds a single click without modifier keys at the given x and a fixed y of 5, relative to c.
// Only x matters to the header tests, which use it to land on or past the triangle.
juce::MouseEvent at(juce::Component* c, int x)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {static_cast<float>(x), 5.0f}, {}, 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, c, c, juce::Time(), {}, juce::Time(), 1, false);
}

class SectionedList : public ::testing::Test {
protected:
    // JUCE components need the message manager, so it is created before the first fixture builds
    // its list.
    static void SetUpTestSuite() { juce::MessageManager::getInstance(); }
    void SetUp() override
    {
        list = std::make_unique<HierarchicalListBox>("l", &model);
        list->setBounds(0, 0, 300, 600);
    }
    // Declared before the list, which holds a pointer to it, so that members being destroyed in
    // reverse order take the list down first.
    ListModel model;
    std::unique_ptr<HierarchicalListBox> list;
};

TEST_F(SectionedList, HeaderClicksToggleOpennessOrShowMore)
{
    // The first section has 25 rows but shows 20, which with its header makes 21 rows. The second
    // has no header and adds just its 2.
    model.secs = {{true, true, 25}, {false, true, 2}};
    EXPECT_EQ(list->getNumRows(), 21 + 2);
    EXPECT_EQ(model.getSectionHeaderShowMoreText(&model.secs[0]), "Show More");
    // The triangle ends at x 17, so 18 is the first pixel that counts as the rest of the header.
    // Showing all gives 1 + 25 rows.
    list->listBoxItemClicked(0, at(list.get(), 18));
    EXPECT_EQ(list->getNumRows(), 26 + 2) << "past the triangle: show more";
    EXPECT_EQ(model.getSectionHeaderShowMoreText(&model.secs[0]), "Show Less");
    list->listBoxItemClicked(0, at(list.get(), 17));
    EXPECT_EQ(list->getNumRows(), 1 + 2) << "on the triangle: closed";
    list->listBoxItemDoubleClicked(0, at(list.get(), 100));
    EXPECT_TRUE(model.secs[0].open) << "a double click toggles";
    EXPECT_EQ(model.headerDoubleClicks, 0) << "the model is never asked about header double clicks";
    // Three rows are fewer than the showing count of 20, so there is nothing to show more of.
    model.secs[0].rows = 3;
    list->listBoxItemClicked(0, at(list.get(), 18));
    EXPECT_TRUE(model.secs[0].open) << "no extra rows: a click past the triangle does nothing";
    // The open first section takes rows 0 to 3, header included, so the headless one starts at row
    // 4 and row 5 is its second item.
    list->listBoxItemClicked(5, at(list.get(), 40));
    EXPECT_EQ(model.clickedItems, (std::vector<int>{1})) << "row 5 is item 1 of the headless section";
}

TEST_F(SectionedList, HeaderShowsTheFullItemCount)
{
    model.secs = {{true, true, 25}};
    juce::Image img(juce::Image::ARGB, 300, 20, true);
    juce::Graphics g(img);
    // Row 0 is painted straight into an image, so no window is needed.
    list->paintListBoxItem(0, g, 300, 20, false);
    int ink = 0;
    // Counts dark pixels from x 23, which leaves the triangle out of the comparison.
    for (int y = 0; y < 20; ++y)
        for (int x = 23; x < 300; ++x)
            ink += img.getPixelAt(x, y).getBrightness() < 0.5f;
    juce::Image bare(juce::Image::ARGB, 300, 20, true);
    juce::Graphics gb(bare);
    // The image starts transparent, and a transparent black pixel has brightness 0 and would count
    // as ink. The light fill leaves just the text dark.
    gb.fillAll(juce::Colours::lightgrey);
    gb.setFont(model.getSectionHeaderFont(nullptr));
    gb.setColour(juce::Colours::darkgrey);
    gb.drawText("Objects", 23, 0, 277, 20, juce::Justification::centredLeft, true);
    int bareInk = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 23; x < 300; ++x)
            bareInk += bare.getPixelAt(x, y).getBrightness() < 0.5f;
    EXPECT_GT(ink, bareInk) << "the name is followed by (25) and the show-more text";
}

TEST_F(SectionedList, NavigationWrapsOnceOrLeavesAtTheTop)
{
    model.secs = {{true, true, 2}, {true, true, 1}};    // rows: 0 header, 1, 2, 3 header, 4
    list->updateContent();
    // Row 4 is the last item. Down from it has to wrap past row 0, a header, and so lands on row
    // 1.
    list->selectRow(4);
    list->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(list->getSelectedRow(0), 1) << "circular by default: back to the first item";
    list->keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(list->getSelectedRow(0), 4) << "and up again wraps to the last";
    // With a selectable top the same key at the same row no longer wraps: it clears the selection
    // and reports to the model once.
    model.top = true;
    list->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(list->getSelectedRow(0), -1);
    EXPECT_EQ(model.topReports, 1);
    // The earlier report count of 1 must stay, which shows that an empty list does not treat Up as
    // leaving at the top.
    model.secs = {};
    list->updateContent();
    list->keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(model.topReports, 1) << "no rows: nothing happens";
}

} // namespace
