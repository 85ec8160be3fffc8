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

struct _objectinfo;
struct dictionary;

QOR_BEGIN_C

QOR_INTERNAL void refbar_initclass(void);

// Items of a see-also list (the reference list and the help tab's menu).
// One zero-filled record per key of the dictionary, in key order, with its
// name, kind and digest ("TEXT HERE" and "TEXT_HERE" give the empty symbol):
// a new plain array the caller frees with sysmem_freeptr; a dictionary
// without keys gives count 0 and no array.
QOR_INTERNAL void objectinfo_getseealsos(struct dictionary* seealsos, long* count, struct _objectinfo** items);
// The kind of a see-also name: a name holding "chapter" is a "tutorial";
// else the file database says "vignette", "tutorial" or "object" (the empty
// symbol without a database). A tutorial or vignette without a digest takes
// the title of its document ("<name>.qortut.xml" or "<name>.qorvig.xml").
QOR_INTERNAL void objectinfo_getseealso_docinfo(struct _objectinfo* item);
// Opens the item: a tutorial or vignette shows its document, an object its
// help; other kinds do nothing.
QOR_INTERNAL void objectinfo_open(struct _objectinfo* item);

QOR_END_C

// The component a view shows for a refbar box, or null.
refbarComponent* refbar_getcomponent(t_object* box, t_object* view);
