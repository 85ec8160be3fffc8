// The reference list box ("refbar", namespace "box"): the reference material
// of one class, or a family of operators, in collapsible sections of a
// sectioned list (one per view), filtered by a search text; selecting a row
// publishes it through `selectedname` and `selecteditem`. Made by the
// reference sidebar window. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "core/object/internal_linkage.h"
#include "jpatcherlib/dataview/HierarchicalListBox.h"
#include "qor/qor_types.h"

class refbar;

// What a view shows for a refbar box: the sectioned list, on a transparent
// background, filling the component.
class refbarComponent : public juce::Component {
public:
    explicit refbarComponent(t_object* box);
    ~refbarComponent() override;
    HierarchicalListBox& getList() noexcept { return *list; }
    void resized() override;

private:
    std::unique_ptr<refbar> model;
    std::unique_ptr<HierarchicalListBox> list;
};

QOR_BEGIN_C

QOR_INTERNAL void refbar_initclass(void);

QOR_END_C

// The component a view shows for a refbar box, or null.
refbarComponent* refbar_getcomponent(t_object* box, t_object* view);
