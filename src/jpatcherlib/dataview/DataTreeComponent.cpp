// The toolkit tree of a "jdatatree". Main thread only.
#include "jpatcherlib/dataview/DataTreeComponent.h"

#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "qor/qor_sysmem.h"

DataTreeComponent::DataTreeComponent (t_jdatatree* t) : tree (t)
{
    setIndentSize (24);
}

DataTreeComponent::~DataTreeComponent()
{
    // The view does not own its root, so it must let go of the row before the row is deleted.
    setRootItem (nullptr);
    delete rootRow;
}

void DataTreeComponent::forgetTree()
{
    // Rows may outlive the tree object. With both cleared, treeObject() answers null and the rows
    // fall back to their own name and sub-items.
    tree = nullptr;
    callbacks = {};
}

void DataTreeComponent::setRootRow (DataTreeItemComponent* row)
{
    // Setting the same row again must stop here, or the row in use would be deleted below as the
    // old one.
    if (row == rootRow)
        return;
    DataTreeItemComponent* old = rootRow;
    rootRow = row;
    setRootItem (row);
    delete old;
}

void DataTreeComponent::layOutRows()
{
    // Setting the root lays the rows out at once.
    auto* root = getRootItem();
    // The view ignores a root it already has, so it is cleared first to force the new layout.
    setRootItem (nullptr);
    setRootItem (root);
}

namespace {

t_jdatatreeitem* findAssoc (juce::TreeViewItem* row, void* clientdata)
{
    auto* r = dynamic_cast<DataTreeItemComponent*> (row);
    if (! r)
        return nullptr;
    // A row is tested before its sub-items, depth first, so with duplicate client data the first
    // match from the top wins.
    if (r->getItem() && r->getItem()->clientdata == clientdata)
        return r->getItem();
    for (int i = 0; i < row->getNumSubItems(); ++i)
        if (t_jdatatreeitem* found = findAssoc (row->getSubItem (i), clientdata))
            return found;
    return nullptr;
}

} // namespace

t_jdatatreeitem* DataTreeComponent::getitemownerforassoc (void* clientdata)
{
    return rootRow ? findAssoc (rootRow, clientdata) : nullptr;
}

DataTreeItemComponent::DataTreeItemComponent (t_jdatatreeitem* i)
    : item (i), name (i ? i->name : nullptr), clientdata (i ? i->clientdata : nullptr)
{
    setLinesDrawnForSubItems (true);
}

DataTreeItemComponent::~DataTreeItemComponent()
{
    if (t_jdatatreeitem* i = item) {
        // Both links are cut before the message goes out, so that its handler cannot reach this
        // half-destroyed row through the item; the local pointer keeps the item reachable for the
        // call.
        item = nullptr;
        i->row = nullptr;
        object_method (&i->header, gensym ("free_cb"));
    }
}

DataTreeComponent* DataTreeItemComponent::owner() const
{
    // Null while the row is in no view, which is why the callers test it.
    return dynamic_cast<DataTreeComponent*> (getOwnerView());
}

t_object* DataTreeItemComponent::treeObject() const
{
    auto* o = owner();
    return o && o->getTree() ? &o->getTree()->header : nullptr;
}

bool DataTreeItemComponent::mightContainSubItems()
{
    auto* o = owner();
    if (o && o->callbacks.subitems && item && treeObject()) {
        // Starts at 0, so a callback that writes nothing means no sub-items.
        char might = 0;
        o->callbacks.subitems (treeObject(), &item->header, &might);
        return might != 0;
    }
    return getNumSubItems() > 0;
}

void DataTreeItemComponent::itemOpennessChanged (bool isNowOpen)
{
    auto* o = owner();
    if (o && o->callbacks.openclose && item && treeObject())
        o->callbacks.openclose (treeObject(), &item->header, isNowOpen ? 1 : 0);
}

void DataTreeItemComponent::paintItem (juce::Graphics& g, int width, int)
{
    auto* o = owner();
    t_object* tree = treeObject();
    if (o && o->callbacks.paint)
        return;                                   // the client paints
    // These defaults hold where a callback is absent or writes nothing: opaque black, plain style,
    // left aligned.
    t_jrgba colour {0, 0, 0, 1};
    DATATREEITEM_STYLE style = 0;
    DATATREEITEM_ALIGN align = 1;
    char* text = nullptr;
    long length = 0;
    if (o && tree && item) {
        if (o->callbacks.gettextcolor)
            o->callbacks.gettextcolor (tree, &item->header, &colour);
        if (o->callbacks.gettextstyle)
            o->callbacks.gettextstyle (tree, &item->header, &style, &align);
        if (o->callbacks.gettext)
            o->callbacks.gettext (tree, &item->header, &text, &length);
    }
    // A positive length counts bytes; zero or less reads up to the terminating null. Without text
    // from the callback, the name kept at construction is shown.
    const juce::String shown = text ? juce::String::fromUTF8 (text, static_cast<int> (length > 0 ? length : -1))
                                    : juce::String::fromUTF8 (name ? name->s_name : "");
    // The callback hands over ownership of its text, which must come from sysmem. The string above
    // has its own copy by now.
    if (text)
        sysmem_freeptr (text);
    if (getRowNumberInTree() & 1)
        g.fillAll (juce::Colours::honeydew.withAlpha (0.5f));
    // Drawn after the stripe of odd rows and half transparent, so a selected odd row shows both
    // tints.
    if (isSelected())
        g.fillAll (juce::Colours::powderblue.withAlpha (0.5f));
    // Bit 1 is bold, 2 italic and 4 underlined, so a style of 5 gives bold underlined text; the
    // mask drops higher bits.
    g.setFont (jfont_make_font ("Arial", (style & 2) != 0, (style & 1) != 0, 14.0).withStyle (static_cast<int> (style & 7)));
    g.setColour (juce_color_from_jrgba (&colour));
    g.drawText (shown, 0, 0, width, 20, juce::Justification (static_cast<int> (align)), true);
}

void DataTreeItemComponent::itemClicked (const juce::MouseEvent& e)
{
    auto* o = owner();
    if (o && o->callbacks.click && item && treeObject())
        o->callbacks.click (treeObject(), &item->header, e.x, e.y);
}

void DataTreeItemComponent::itemDoubleClicked (const juce::MouseEvent& e)
{
    auto* o = owner();
    if (o && o->callbacks.dblclick && item && treeObject())
        o->callbacks.dblclick (treeObject(), &item->header, e.x, e.y);
}

void DataTreeItemComponent::itemSelectionChanged (bool isNowSelected)
{
    auto* o = owner();
    // Runs for deselection too, so when the selection moves from one row to another the client
    // hears 0 for the old row and 1 for the new.
    if (o && o->callbacks.select && item && treeObject())
        o->callbacks.select (treeObject(), &item->header, isNowSelected ? 1 : 0);
}
