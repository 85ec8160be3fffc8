// HierarchicalListBox: a single-column list whose rows are grouped into
// sections, each with an optional header row (disclosure triangle, item count,
// "Show More" / "Show Less"). It keeps no data: the row layout is asked of its
// model on every query. Sections are the model's opaque pointers, compared by
// identity only. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Splits a flat JUCE list into two layers: an abstract model that answers questions section by
// section, and a list box that turns the answers into the numbered rows JUCE works with. The box
// is both the juce::ListBox and its own ListBoxModel, so painting, clicks, keys and selection
// arrive as flat row numbers and have section-level counterparts on the model. A Place holds the
// result of mapping one flat row. Open and show-all state belongs to the model behind getter and
// setter pairs, whose defaults store nothing, so a subclass must override both halves for toggling
// to have an effect.
class HierarchicalListBoxModel
{
public:
    // The macro at the end of the class declares a deleted copy constructor, which suppresses the
    // implicit default constructor, so it has to be asked for here.
    HierarchicalListBoxModel() = default;
    virtual ~HierarchicalListBoxModel() = default;

    // The items a section has beyond its default showing count (0 when not cut).
    int getNumExtraRowsForSection (void* section);

    virtual int getNumSections() { return 0; }
    virtual void* getSectionAtIndex (int) { return nullptr; }
    virtual bool sectionHeaderIsSelectable (void*) { return false; }
    virtual bool isSectionOpen (void*) { return false; }
    virtual void sectionSetOpen (void*, bool) {}
    virtual bool sectionShowsAll (void*) { return false; }
    virtual void sectionSetShowsAll (void*, bool) {}
    virtual bool isSectionHeaderVisible (void*) { return false; }
    virtual void topWasSelected() {}
    virtual int getNumRowsForSection (void*) { return 0; }
    // With 50 items and the default count of 20 there are 30 extra rows, so the section offers the
    // toggle; with 20 items there are none and it does not.
    virtual bool sectionShowsMoreOrLess (void* section) { return getNumExtraRowsForSection (section) > 0; }
    virtual juce::String getSectionHeaderName (void*) { return {}; }
    virtual int getSectionDefaultShowingItemCount (void*) { return 20; }
    virtual juce::String getSectionHeaderShowMoreText (void* section);
    virtual bool getSectionHeaderShowItemCount (void*) { return true; }
    virtual juce::Image getSectionHeaderIcon (void*) { return {}; }
    virtual juce::Font getSectionHeaderFont (void*);
    // The default leaves the three output references untouched, so whatever the caller put in them
    // stands.
    virtual void getSectionItem (void*, int, juce::Image&, juce::String&, juce::String&) {}
    virtual juce::Font getSectionItemFont (void*, int);
    virtual void sectionOpeningChanged (void*) {}
    virtual void sectionShowingAllChanged (void*) {}
    virtual void sectionItemSelected (void*, int) {}
    virtual void sectionItemClicked (void*, int, const juce::MouseEvent&) {}
    virtual void sectionItemDoubleClicked (void*, int, const juce::MouseEvent&) {}
    virtual void sectionHeaderSelected (void*) {}
    virtual bool sectionHeaderClicked (void*, const juce::MouseEvent&) { return false; }
    virtual bool sectionHeaderDoubleClicked (void*, const juce::MouseEvent&) { return false; }
    virtual void selectedRowsChangedInSection (void*, int) {}
    virtual bool paintSectionRowItem (void*, int, juce::Graphics&, int, int, bool) { return false; }
    virtual bool paintSectionHeader (void*, juce::Graphics&, int, int, bool) { return false; }
    virtual void drawDisclosureTriangle (void* section, juce::Graphics&, int width, int height, bool open,
                                         bool selected, bool keepColour);
    virtual void drawMoreOrLess (void* section, juce::Graphics&, int width, int height);
    virtual juce::Component* refreshComponentForSectionRow (void*, int, bool, juce::Component* existing);
    virtual juce::Colour getSectionHeaderBackgroundColour (void*, bool) { return juce::Colours::lightgrey; }
    virtual juce::Colour getSectionHeaderTextColour (void*, bool) { return juce::Colours::darkgrey; }
    virtual juce::Colour getSectionItemTextColour (void*, int, bool) { return juce::Colours::black; }
    virtual juce::Colour getSectionItemBackgroundColour (void*, int row, bool selected);
    // One height serves headers and items alike, since the question carries neither a section nor
    // a row.
    virtual int getRowHeight() { return 20; }
    virtual bool otherKeyPressed (const juce::KeyPress&, int) { return false; }
    virtual bool getSelectionIsCircular() { return true; }
    virtual bool getTopIsSelectable() { return false; }
    virtual juce::String getSectionDragSourceDescription (void*, const juce::SparseSet<int>&) { return {}; }

    JUCE_DECLARE_NON_COPYABLE (HierarchicalListBoxModel)
};

// juce::ListBoxModel is a private base, so outside code cannot treat the box as a flat list model;
// sections are supplied through HierarchicalListBoxModel instead.
class HierarchicalListBox : public juce::ListBox,
                            private juce::ListBoxModel
{
public:
    HierarchicalListBox (const juce::String& componentName, HierarchicalListBoxModel* model);
    ~HierarchicalListBox() override;

    // Hides juce::ListBox::setModel, which takes a flat ListBoxModel.
    void setModel (HierarchicalListBoxModel*);
    HierarchicalListBoxModel* getHierarchicalModel() const noexcept { return model; }

    int getNumRows() override;
    void rowToSectionAndRow (int row, void** section, int& rowInSection, bool& isHeader);
    void sectionAndRowToRow (void* section, int rowInSection, int& row);
    int sectionRowCount (void* section);
    void scrollToSectionHeader (void* section);
    void setHeaderOpen (void* section, bool open);
    void toggleHeaderOpen (void* section);
    void toggleMoreOrLess (void* section);
    void selectPrevious();
    void selectNext();
    bool isClickOnDisclosureTriangle (const juce::MouseEvent&) const;
    bool isClickOnMoreOrLess (void* section, const juce::MouseEvent&) const;
    // Selected rows as rows within sections; *section gets the last range's
    // section. The set is shared: copy it before the next call.
    const juce::SparseSet<int>& transformRows (const juce::SparseSet<int>& rows, void** section);

    bool keyPressed (const juce::KeyPress&) override;

    // ListBoxModel, answered by the list box for its model.
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    // Ownership of the existing component comes with the call: return it updated, or delete it and
    // return a replacement or null.
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void selectedRowsChanged (int lastRowSelected) override;
    // Not an override: juce::ListBoxModel has no such callback, so the toolkit does not call this
    // by itself.
    bool otherKeyPressed (const juce::KeyPress&, int row);

private:
    // The default values stand for a flat row that belongs to no section, so test the section
    // before using the other two fields.
    struct Place { void* section = nullptr; int rowInSection = -1; bool isHeader = false; };
    Place placeOf (int row);
    void selectRowOnly (int row);

    HierarchicalListBoxModel* model = nullptr;
    int moreOrLessEdge = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HierarchicalListBox)
};
