// The "obc" box's list component and its model. Main thread only.
#include "jpatcherlib/browser/ObjectsByCategoryComponent.h"

#include <map>

#include "core/object/prelude.h"
#include "jpatcherlib/browser/obc_internal.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "qor/qor.h"

namespace {

// Feeds a sectioned list from the sections of an obc box and turns clicks, selection and drags on
// it into notifications, an attribute change or a drag string. Sections travel through the list as
// opaque pointers that are cast back to the box's own records, so the open and show-all flags live
// in the box's data. The component holds the model and the list together and opens or closes
// sections in bulk. Open flags can also be saved by section name in a map shared by the lists and
// copied back later, after which the list is refreshed.
t_obcsection* sec (void* s) { return static_cast<t_obcsection*> (s); }

// Open states by section name, shared by every list for the program's life.
std::map<t_symbol*, char>& openStates()
{
    // Allocated once and not deleted, so it is not torn down during static destruction at exit. A
    // symbol is unique for its text, so the pointer can serve as the key for a name.
    static auto* m = new std::map<t_symbol*, char>;
    return *m;
}

// Null for no section, a negative row or a row past the end; callers use this to ignore rows that
// do not exist.
t_objectinfo* itemAt (void* section, int row)
{
    t_obcsection* s = sec (section);
    return s && row >= 0 && row < static_cast<int> (s->items.size()) ? s->items[static_cast<size_t> (row)] : nullptr;
}

} // namespace

// Sections keep their own open flags, so clearing the map only affects later restores.
void obc_forgetopenstates()
{
    QOR_ASSERT_MAIN_THREAD();
    openStates().clear();
}

// ---- model --------------------------------------------------------------------------------------

ObjectsByCategory::ObjectsByCategory (t_obc* b) : box (b) {}

ObjectsByCategory::~ObjectsByCategory()
{
    if (drag != nullptr)
        object_free (drag);
}

int ObjectsByCategory::getNumSections() { return box->sections ? static_cast<int> (box->sections->size()) : 0; }

void* ObjectsByCategory::getSectionAtIndex (int index)
{
    return index >= 0 && index < getNumSections() ? (*box->sections)[static_cast<size_t> (index)] : nullptr;
}

bool ObjectsByCategory::isSectionOpen (void* s) { return s && sec (s)->open; }

void ObjectsByCategory::sectionSetOpen (void* s, bool open)
{
    if (! s)
        return;
    sec (s)->open = open ? 1 : 0;
    object_notify (box, gensym ("countchanged"), nullptr);
}

bool ObjectsByCategory::sectionShowsAll (void* s) { return s && sec (s)->showsall; }

void ObjectsByCategory::sectionSetShowsAll (void* s, bool all)
{
    if (! s)
        return;
    sec (s)->showsall = all ? 1 : 0;
    object_notify (box, gensym ("countchanged"), nullptr);
}

bool ObjectsByCategory::isSectionHeaderVisible (void* s) { return s && ! sec (s)->items.empty(); }

int ObjectsByCategory::getNumRowsForSection (void* s) { return s ? static_cast<int> (sec (s)->items.size()) : 0; }

juce::String ObjectsByCategory::getSectionHeaderName (void* s)
{
    return s && sec (s)->name ? juce::String::fromUTF8 (sec (s)->name->s_name) : juce::String();
}

void ObjectsByCategory::getSectionItem (void* s, int row, juce::Image&, juce::String& name, juce::String& description)
{
    t_objectinfo* i = itemAt (s, row);
    if (! i)
        return;
    name = juce::String::fromUTF8 (i->i_name ? i->i_name->s_name : "");
    // no class information here: a row without a digest shows its name alone
    description = i->i_digest ? juce::String::fromUTF8 (i->i_digest->s_name) : juce::String();
}

void ObjectsByCategory::sectionItemClicked (void* s, int row, const juce::MouseEvent& e)
{
    t_objectinfo* i = itemAt (s, row);
    if (i && e.mods.isAltDown())
        object_notify (box, gensym ("iconaltclicked"), i->i_name);
}

// The row is not sent along; the box learns which item is meant from selectedname, set when the
// selection changes.
void ObjectsByCategory::sectionItemDoubleClicked (void*, int, const juce::MouseEvent&)
{
    object_notify (box, gensym ("action"), gensym ("makeone"));
}

void ObjectsByCategory::selectedRowsChangedInSection (void* s, int row)
{
    if (t_objectinfo* i = itemAt (s, row))
        object_attr_setsym (box, gensym ("selectedname"), i->i_name);
}

// With the default of 10, a section of 7 rows reads "(7)", and one of 25 reads "(25)" once it
// shows all.
juce::String ObjectsByCategory::headerTitle (void* s)
{
    const int n = getNumRowsForSection (s);
    const int shown = getSectionDefaultShowingItemCount (s);
    juce::String count (n);
    if (! sectionShowsAll (s) && n > shown)   // a short section shows all its rows anyway
        count = juce::String (shown) + TRANS (" of ") + juce::String (n);
    return getSectionHeaderName (s) + " (" + count + ")";
}

bool ObjectsByCategory::paintSectionHeader (void* s, juce::Graphics& g, int width, int height, bool selected)
{
    g.fillAll (getSectionHeaderBackgroundColour (s, false));
    const bool open = isSectionOpen (s);
    drawDisclosureTriangle (s, g, width, height, open, selected, false);
    const juce::Font font = getSectionHeaderFont (s);
    g.setFont (font);
    g.setColour (getSectionHeaderTextColour (s, selected));
    const juce::String title = headerTitle (s);
    g.drawText (title, 23, 0, width - 23, height, juce::Justification::centredLeft, true);
    // The link is left out when it would run into the title: in a header 200 wide with a title of
    // 90, its text must be narrower than 87.
    if (open && getNumRowsForSection (s) > getSectionDefaultShowingItemCount (s)
        && font.getStringWidth (getSectionHeaderShowMoreText (s)) < width - 23 - font.getStringWidth (title))
        drawMoreOrLess (s, g, width, height);
    return true;
}

// Of several selected rows, the first alone is dragged.
juce::String ObjectsByCategory::getSectionDragSourceDescription (void* s, const juce::SparseSet<int>& rows)
{
    t_objectinfo* i = rows.isEmpty() ? nullptr : itemAt (s, rows[0]);
    if (! i)
        return {};
    t_object* d = jdrag_new();
    if (! d)
        return {};
    jdrag_addsource (d, &i->i_ob, nullptr);
    // The earlier drag is freed once its successor is ready, so a failed jdrag_new leaves it in
    // place; the destructor frees the last one.
    if (drag != nullptr)
        object_free (drag);
    drag = d;
    return juce::String::fromUTF8 (jdrag_tostring (d));
}

// ---- component -------------------------------------------------------------------------------------

ObjectsByCategoryComponent::ObjectsByCategoryComponent (t_obc* b) : model (b), list ("objects by category", &model)
{
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);
}

ObjectsByCategoryComponent::~ObjectsByCategoryComponent() = default;

void ObjectsByCategoryComponent::resized() { list.setBounds (getLocalBounds()); }

void ObjectsByCategoryComponent::refresh()
{
    list.updateContent();
    list.repaint();
}

void ObjectsByCategoryComponent::discloseAllCategories()
{
    for (int i = 0, n = model.getNumSections(); i < n; ++i)
        list.setHeaderOpen (model.getSectionAtIndex (i), true);
}

// A null section, or one that is not in the list, matches none, so each section is closed.
void ObjectsByCategoryComponent::discloseCategory (void* section)
{
    for (int i = 0, n = model.getNumSections(); i < n; ++i) {
        void* s = model.getSectionAtIndex (i);
        list.setHeaderOpen (s, s == section);
    }
    // Scrolling comes last, because opening and closing sections moves the headers.
    list.scrollToSectionHeader (section);
}

// If two sections share a name, the later one's state is kept. Names this box does not have keep
// what was saved before.
void ObjectsByCategoryComponent::saveCategoryOpennessStates()
{
    for (int i = 0, n = model.getNumSections(); i < n; ++i)
        if (auto* s = sec (model.getSectionAtIndex (i)))
            openStates()[s->name] = s->open;
}

// A section without a saved state keeps its present flag. The flags are written directly and not
// through sectionSetOpen, so no countchanged goes out for each section; the single refresh at the
// end updates the list.
void ObjectsByCategoryComponent::restoreCategoryOpennessStates()
{
    const auto& states = openStates();
    for (int i = 0, n = model.getNumSections(); i < n; ++i)
        if (auto* s = sec (model.getSectionAtIndex (i)))
            if (auto it = states.find (s->name); it != states.end())
                s->open = it->second;
    refresh();
}
