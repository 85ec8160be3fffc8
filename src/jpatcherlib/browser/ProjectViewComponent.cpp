// The project view's tree: headers and item rows that ask the model for their
// text, kind and flags each time they are painted. Item flags: 1 bold, 2
// explicit (else " (implicit)" at reduced opacity), 4 upright (else italic),
// 8 red, 16 green (yellow when selected), 32 a dark red frame.
#include "jpatcherlib/browser/ProjectViewComponent.h"

#include <vector>

#include "jpatcherlib/patcher/jdrag.h"
#include "qor/qor.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_menus.h"

namespace {

// Builds a two-level tree from a model that is reached through named messages. Rows and headers
// store a category reference and, for rows, a position, and use these to ask the model what to
// paint and to report clicks and selection. Menus, file drops and drags go through the component,
// which rebuilds the tree after a menu choice or an accepted drop, since stored positions may then
// be out of date. A rebuild deletes the row or header objects, so the model is asked to remember
// the selection before it and to bring it back after it. Row height and menu chooser are shared by
// the views.
double s_rowHeight = 22.0;
ProjectViewComponent::MenuChooser s_chooser = jmenu_proxy_popup;

// A right-button or control click.
bool isPopupClick (const juce::MouseEvent& e)
{
    return e.mods.isPopupMenu() || e.mods.isCtrlDown();
}

// Without a model the answer is null, which callers read as zero or false. Output variables are
// then left alone, so callers set them to null or 0 before asking. Five arguments are passed each
// time, null for those not given.
void* ask (t_object* model, const char* message, void* a = nullptr, void* b = nullptr, void* c = nullptr,
           void* d = nullptr, void* e = nullptr)
{
    return model ? object_method (model, gensym (message), a, b, c, d, e) : nullptr;
}

// Puts the number itself into a pointer-sized argument; the result is not an address and must not
// be followed. toLong is the reverse.
void* asLong (long v)
{
    return reinterpret_cast<void*> (static_cast<t_ptr_int> (v));
}

long toLong (void* v)
{
    return static_cast<long> (reinterpret_cast<t_ptr_int> (v));
}

// The paths as atoms, one symbol each.
std::vector<t_atom> pathAtoms (const juce::StringArray& paths)
{
    std::vector<t_atom> atoms (static_cast<size_t> (paths.size()));
    for (int i = 0; i < paths.size(); ++i)
        atom_setsym (&atoms[static_cast<size_t> (i)], gensym (paths[i].toRawUTF8()));
    return atoms;
}

// A row is known by its category and its position there, not by a handle to the item. Once the
// model adds, removes or moves items, the position may mean another item, which is why the tree is
// rebuilt and rows are not updated in place. The parent header owns the row.
class ProjectItem final : public juce::TreeViewItem
{
public:
    ProjectItem (ProjectViewComponent& o, void* c, long i) : category (c), index (i), owner (o) {}

    bool mightContainSubItems() override { return false; }
    // A negative width makes the tree stretch the row across its full width.
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override { return juce::roundToInt (ProjectViewComponent::getRowHeight()); }

    void paintItem (juce::Graphics& g, int width, int height) override
    {
        const bool selected = isSelected();
        const char* name = nullptr;
        const char* kind = nullptr;
        long flags = 0;
        ask (owner.getModel(), "getitemincategory", category, asLong (index), &name, &kind, &flags);
        g.setColour (selected ? juce::Colour (70, 136, 197)
                              : (getRowNumberInTree() % 2 ? juce::Colours::white : juce::Colour (243, 246, 249)));
        g.fillRect (0, 0, width, height);
        if (flags & 32) {
            g.setColour (juce::Colours::darkred);
            g.drawRect (0, 0, width, height, 2);
        }
        // Without a name the row still gets its background and, if flagged, its frame.
        if (!name)
            return;
        juce::Colour ink = selected ? juce::Colours::white : juce::Colours::black;
        if (flags & 8)
            ink = juce::Colours::red;
        // Tested after the red flag, so it wins when both are set. Red stays red on a selected
        // row, while green changes to yellow.
        if (flags & 16)
            ink = selected ? juce::Colours::yellow : juce::Colours::green;
        // The cut comes before the suffix is added, so a very long name cannot push the suffix out
        // of the string.
        juce::String text = juce::String::fromUTF8 (name).substring (0, 2047);
        // Flags of 0 give an italic, faded name with the suffix; 6 (2 + 4) gives a plain upright
        // one, and 22 (16 + 4 + 2) the same in green.
        if (!(flags & 2)) {
            text << " (implicit)";
            ink = ink.withMultipliedAlpha (0.7f);
        }
        int style = juce::Font::plain;
        if (flags & 1)
            style |= juce::Font::bold;
        if (!(flags & 4))
            style |= juce::Font::italic;
        // the kind's mark where its icon goes: a small page
        g.setColour (juce::Colour (150, 150, 150));
        // At the default row height of 22 the mark is 12 wide and 14 high; it ends at 26, clear of
        // the text that starts at 32.
        g.drawRect (14, 4, 12, height - 8, 1);
        g.setColour (ink);
        g.setFont (juce::Font ("Arial", 13.0f, style));
        g.drawText (text, 32, 0, width - 32, height, juce::Justification::centredLeft, true);
        (void) kind;
    }

    // popupMenu may rebuild the tree and so delete this row. Category and index are passed by
    // value for that reason, and nothing here may use the row after the call.
    void itemClicked (const juce::MouseEvent& e) override
    {
        if (isPopupClick (e))
            owner.popupMenu (category, index, false, e.getEventRelativeTo (&owner).getPosition());
        else
            ask (owner.getModel(), "categoryitemclicked", category, asLong (index), nullptr);
    }
    void itemDoubleClicked (const juce::MouseEvent&) override
    {
        ask (owner.getModel(), "categoryitemdoubleclicked", category, asLong (index));
    }
    // Losing the selection is reported as a null category with index 0.
    void itemSelectionChanged (bool now) override
    {
        ask (owner.getModel(), "categoryitemselected", now ? category : nullptr, asLong (now ? index : 0));
    }
    juce::String getTooltip() override
    {
        const char* text = nullptr;
        ask (owner.getModel(), "getitempathname", category, asLong (index), &text);
        return text ? juce::String::fromUTF8 (text) : juce::String();
    }
    // Any file may hover over a row; the model is asked on the drop itself, in dropFiles.
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    // An accepted drop rebuilds the tree and deletes this row, so its members must not be used
    // after the call.
    void filesDropped (const juce::StringArray& files, int) override { owner.dropFiles (files, category, index); }
    juce::var getDragSourceDescription() override { return owner.dragDescription (category, index); }
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& d) override
    {
        return owner.acceptsDrag (d.description, category, index);
    }
    void itemDropped (const juce::DragAndDropTarget::SourceDetails& d, int) override
    {
        owner.dropDrag (d.description, category, index);
    }

    void* const category;
    const long index;

private:
    ProjectViewComponent& owner;
};

// Serves as the header of a category and also, with isRoot set and a null category, as the hidden
// root. The root ignores clicks and selection, but takes drops on behalf of the whole project,
// with index -1.
class ProjectCategoryHeaderItem final : public juce::TreeViewItem
{
public:
    ProjectCategoryHeaderItem (ProjectViewComponent& o, void* c, bool r) : category (c), isRoot (r), owner (o) {}

    bool mightContainSubItems() override { return true; }
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override { return 22; }

    void paintItem (juce::Graphics& g, int width, int height) override
    {
        const char* text = nullptr;
        ask (owner.getModel(), "getcategoryheadername", category, &text);
        g.setGradientFill (juce::ColourGradient (juce::Colour (226, 230, 236), 0, 0, juce::Colour (196, 203, 213), 0,
                                                 static_cast<float> (height), false));
        g.fillRect (0, 0, width, height);
        g.setColour (isSelected() ? juce::Colours::white : juce::Colour (60, 60, 60));
        g.setFont (juce::Font ("Arial", 13.0f, juce::Font::bold));
        g.drawText (text ? juce::String::fromUTF8 (text) : juce::String(), 24, 0, width - 28, height,
                    juce::Justification::centredLeft, true);
    }

    // Uses the same two colours as paintItem, so the header's band continues beneath the triangle.
    void paintOpenCloseButton (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                               bool) override
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (226, 230, 236), 0, area.getY(),
                                                 juce::Colour (196, 203, 213), 0, area.getBottom(), false));
        g.fillRect (area);
        const float c = area.getCentreY();
        juce::Path p;
        if (isOpen())
            p.addTriangle (9, c - 4, 13.5f, c + 4, 18, c - 4);
        else
            p.addTriangle (10, c - 4.5f, 17, c, 10, c + 4.5f);
        g.setColour (isSelected() ? juce::Colours::white : juce::Colour (128, 128, 128));
        g.fillPath (p);
    }

    void itemClicked (const juce::MouseEvent& e) override
    {
        if (isRoot)
            return;
        if (isPopupClick (e))
            owner.popupMenu (category, 0, true, e.getEventRelativeTo (&owner).getPosition());
        else
            ask (owner.getModel(), "headeritemclicked", category, nullptr, nullptr);
    }
    // Unlike a row, a header does not report losing the selection.
    void itemSelectionChanged (bool now) override
    {
        if (now && !isRoot)
            ask (owner.getModel(), "headeritemselected", category);
    }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int) override
    {
        owner.dropFiles (files, category, isRoot ? -1 : 0);
    }
    // An empty description tells the tree that headers cannot be dragged.
    juce::var getDragSourceDescription() override { return {}; }
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& d) override
    {
        return owner.acceptsDrag (d.description, isRoot ? nullptr : category, -1);
    }
    void itemDropped (const juce::DragAndDropTarget::SourceDetails& d, int insertIndex) override
    {
        // The tree gives the gap where the drop falls, and the model gets the row above that gap:
        // gap 3 becomes 2, and gap 0, before the first row, becomes -1.
        owner.dropDrag (d.description, isRoot ? nullptr : category, isRoot ? -1 : insertIndex - 1);
    }

    void* const category;
    const bool isRoot;

private:
    ProjectViewComponent& owner;
};

}  // namespace

ProjectViewComponent::ProjectViewComponent (t_object* m) : model (m)
{
    // The order matters: showTreeView hands the root to the new tree, so the root must exist
    // first, and regenerateTree returns at once while there is no tree.
    root = std::make_unique<ProjectCategoryHeaderItem> (*this, nullptr, true);
    showTreeView();
    root->setOpen (true);
    regenerateTree();
}

ProjectViewComponent::~ProjectViewComponent()
{
    // The tree does not own its root and keeps a plain pointer to it, so the two are parted before
    // either is destroyed.
    if (tree)
        tree->setRootItem (nullptr);
}

// The tree is made on the first call; later calls show the same one again and lay it out.
void ProjectViewComponent::showTreeView()
{
    if (!tree) {
        tree = std::make_unique<juce::TreeView> ("");
        tree->setIndentSize (0);
        tree->setOpenCloseButtonsVisible (true);
        tree->setDefaultOpenness (true);
        tree->setRootItemVisible (false);
        // getSelection relies on this, as it looks at the first selected item and no other.
        tree->setMultiSelectEnabled (false);
        tree->setColour (0x1000502, juce::Colours::steelblue);
        tree->setRootItem (root.get());
        addAndMakeVisible (*tree);
    }
    tree->setVisible (true);
    resized();
}

void ProjectViewComponent::hideTreeView()
{
    if (tree)
        tree->setVisible (false);
}

void ProjectViewComponent::resized()
{
    if (!tree)
        return;
    tree->setBounds (getLocalBounds());
    // the tree lays its rows out on the next message loop; handing the root
    // over again does it now, so a view painted at once shows its rows
    void* category = nullptr;
    long index = 0;
    // Read while the root is still attached, because getSelection asks the tree. A selected header
    // is not carried over, since getSelection recognises item rows alone.
    const bool selected = getSelection (category, index);
    tree->setRootItem (nullptr);
    tree->setRootItem (root.get());
    if (selected)
        restoreSelection (category, index);
}

// The large plus sign stands for an empty project. Categories without items get no header, so a
// root without children means there is nothing to list.
void ProjectViewComponent::paint (juce::Graphics& g)
{
    if (root && root->getNumSubItems() > 0)
        return;
    g.setColour (juce::Colour (130, 130, 130));
    g.setFont (juce::Font ("Arial", 96.0f, juce::Font::bold));
    g.drawText ("+", 4, 0, getWidth() - 4, getHeight(), juce::Justification::centred, true);
}

bool ProjectViewComponent::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code != juce::KeyPress::deleteKey && code != juce::KeyPress::backspaceKey && code != 63272 && code != 127)
        return false;
    void* category = nullptr;
    long index = 0;
    if (getSelection (category, index)) {
        // The selection is cleared first, so the model hears of the deselection while the item
        // still exists. Category and index are copies and stay usable.
        deselectSelection();
        ask (model, "deleteitem", category, asLong (index));
    }
    return false;
}

// Throws away the headers and rows and asks the model for them afresh. Pointers to tree items held
// across this call are invalid afterwards. With a null model the count is 0 and the tree ends up
// empty.
void ProjectViewComponent::regenerateTree()
{
    if (!tree)
        return;
    void* selCategory = nullptr;
    long selIndex = 0;
    const bool cached = getSelection (selCategory, selIndex);
    // Must come before the rows are cleared, as the selection is read from a row.
    if (cached)
        ask (model, "regenerate_cacheselection", selCategory, asLong (selIndex));
    root->clearSubItems();
    const long n = toLong (ask (model, "getnumcategories"));
    for (long c = 0; c < n; ++c) {
        void* ref = ask (model, "getcategoryreference", asLong (c));
        const long count = toLong (ask (model, "getnumitemsforcategory", ref));
        // Skipped categories make a header's place in the tree differ from its category number:
        // counts of 3, 0 and 2 give two headers, the second for category 2. Headers are therefore
        // matched by reference.
        if (count <= 0)
            continue;
        auto* header = new ProjectCategoryHeaderItem (*this, ref, false);
        root->addSubItem (header);
        for (long i = 0; i < count; ++i)
            header->addSubItem (new ProjectItem (*this, ref, i));
    }
    // handing the root over again lays the rows out now rather than on the next message loop
    tree->setRootItem (nullptr);
    tree->setRootItem (root.get());
    // Sent once the new rows exist, so that there is something to select.
    if (cached)
        ask (model, "regenerate_restoreselection");
    root->treeHasChanged();
    repaint();
}

// False when nothing or a header is selected; category and index are then left as they were.
bool ProjectViewComponent::getSelection (void*& category, long& index) const
{
    if (!tree)
        return false;
    if (auto* item = dynamic_cast<ProjectItem*> (tree->getSelectedItem (0))) {
        category = item->category;
        index = item->index;
        return true;
    }
    return false;
}

// Finds the header by its category reference and does nothing if that category no longer has one.
void ProjectViewComponent::restoreSelection (void* category, long index)
{
    if (!tree || !category || index < 0)
        return;
    for (int h = 0; h < root->getNumSubItems(); ++h) {
        auto* header = dynamic_cast<ProjectCategoryHeaderItem*> (root->getSubItem (h));
        if (header && header->category == category) {
            // The category may have shrunk: index 4 in a category that now has 4 rows selects
            // nothing.
            if (index < header->getNumSubItems())
                header->getSubItem (static_cast<int> (index))->setSelected (true, true);
            return;
        }
    }
}

void ProjectViewComponent::deselectSelection()
{
    if (tree)
        tree->clearSelectedItems();
}

// True if the model took the files; a refusal at either step leaves the tree as it is. The atoms
// belong to this call, and the same array serves both messages.
bool ProjectViewComponent::dropFiles (const juce::StringArray& paths, void* category, long index)
{
    auto atoms = pathAtoms (paths);
    if (atoms.empty())
        return false;
    if (!ask (model, "candropfiles", category, asLong (index), asLong (static_cast<long> (atoms.size())), atoms.data()))
        return false;
    if (!ask (model, "dropfiles", category, asLong (index), asLong (static_cast<long> (atoms.size())), atoms.data()))
        return false;
    regenerateTree();
    return true;
}

void ProjectViewComponent::setModel (t_object* newModel)
{
    // Done while the old model is still set, so the deselection goes to it. The rebuild then finds
    // no selection, and no category reference of the old model reaches the new one.
    deselectSelection();
    model = newModel;
    regenerateTree();
}

// Applies to the rows of each project view, but does not itself make an existing tree lay out
// again.
void ProjectViewComponent::setRowHeight (double height)
{
    s_rowHeight = height;
}

double ProjectViewComponent::getRowHeight()
{
    return s_rowHeight;
}

// The box is the source named in drags and the view places popup menus. While the box is null rows
// cannot be dragged, and while the view is null no menu opens.
void ProjectViewComponent::setOwner (t_object* box, t_object* view)
{
    owner = box;
    patcherview = view;
}

// Null brings back the standard popup. The chooser is shared by the views, so a replacement
// affects each of them.
void ProjectViewComponent::setMenuChooser (MenuChooser chooser)
{
    s_chooser = chooser ? chooser : jmenu_proxy_popup;
}

// The model fills in an array of entries, which this method must free on each way out; the symbols
// in it are not freed. True means that a menu was shown, even if it was dismissed.
bool ProjectViewComponent::popupMenu (void* category, long index, bool header, juce::Point<int> where)
{
    if (!patcherview || !model)
        return false;
    long count = 0;
    t_symbol** entries = nullptr;
    if (header)
        ask (model, "getheadercontextualmenu", category, &count, &entries);
    else
        ask (model, "getcontextualmenu", category, asLong (index), &count, &entries);
    if (count <= 0 || !entries) {
        if (entries)
            sysmem_freeptr (entries);
        return false;
    }
    long sx = 0, sy = 0;
    // The click is relative to this component, so its own position is added first: at (100, 40), a
    // click at (12, 30) becomes (112, 70) on the canvas.
    patcherview_canvas_to_screen (patcherview, getX() + where.x, getY() + where.y, &sx, &sy);
    const long chosen = s_chooser (count, entries, patcherview, sx, sy);
    sysmem_freeptr (entries);
    if (chosen < 0)
        return true;   // dismissed
    if (header)
        ask (model, "headercontextualmenuresult", category, asLong (chosen));
    else
        ask (model, "contextualmenuresult", category, asLong (index), asLong (chosen));
    // The choice may have changed the items. This deletes the row or header whose click led here.
    regenerateTree();
    return true;
}

juce::var ProjectViewComponent::dragDescription (void* category, long index)
{
    if (!owner || !model)
        return {};
    t_symbol* name = nullptr;
    t_symbol* role = nullptr;
    if (!ask (model, "getdragdescription", category, asLong (index), &name, &role) || !name)
        return {};
    // Made before the box is touched, so that a failure leaves its role and name unchanged.
    t_object* drag = jdrag_new();
    if (!drag)
        return {};
    // The box itself is the drag's source, so it takes on the item's role and name before it is
    // added.
    object_attr_setsym (owner, gensym ("dragrole"), role ? role : gensym (""));
    object_method (owner, gensym ("setname"), name);
    jdrag_addsource (drag, owner, nullptr);
    return juce::var (juce::String (jdrag_tostring (drag)));
}

// Text that yields no drag object is refused without asking the model.
bool ProjectViewComponent::acceptsDrag (const juce::var& description, void* category, long index)
{
    if (!description.isString() || !model)
        return false;
    t_object* drag = jdrag_fromstring (description.toString().toRawUTF8());
    return drag && ask (model, "acceptsdrag", category, asLong (index), drag);
}

bool ProjectViewComponent::dropDrag (const juce::var& description, void* category, long index)
{
    if (!description.isString() || !model)
        return false;
    t_object* drag = jdrag_fromstring (description.toString().toRawUTF8());
    if (!drag)
        return false;
    void* selCategory = nullptr;
    long selIndex = 0;
    // With the selection cleared, the rebuild below finds none, so it neither replaces what the
    // model has just remembered nor restores it early.
    if (getSelection (selCategory, selIndex)) {
        ask (model, "regenerate_cacheselection", selCategory, asLong (selIndex));
        deselectSelection();
    }
    const bool done = ask (model, "dragdrop", category, asLong (index), drag) != nullptr;
    if (done)
        regenerateTree();
    // Sent after a refused drop too, because the selection was cleared before the model was asked.
    ask (model, "regenerate_restoreselection");
    return done;
}
