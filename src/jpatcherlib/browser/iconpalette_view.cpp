// The icon palette's view: the component each patcher view shows, its
// category headers and the items that paint and hit-test a category's icons.
// Main thread only. A selection change repaints only the cells it touches;
// painting skips every cell outside the clip.
#include <algorithm>
#include <cmath>

#include "jpatcherlib/browser/iconpalette.h"
#include "jpatcherlib/browser/iconpalette_internal.h"
#include "jpatcherlib/browser/objdata.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "qor/qor.h"

namespace iconpalette {

namespace {

// Builds a tree from the box's category records and handles its painting, clicks, drags and keys.
// ContainedComponent::rebuild makes one header per category with a single PaletteItem below it,
// and that item keeps its own selected icon index apart from the tree's item selection. Painting,
// hit-testing and repaint areas all take their rectangles from iconGeometry, so they agree. A
// selection is written to the box's "selectedname", which a drag later reads through the box.
// Arrow keys go to the selected PaletteItem first and to the tree when it declines them.
const juce::Colour k_background(232, 232, 232);
const juce::Colour k_caption(60, 60, 60);
const juce::Colour k_selectedCaption(169, 236, 0);
const juce::Colour k_highlightTop(179, 189, 220);
const juce::Colour k_highlightBottom(70, 70, 88);

// Read from the shared table at each use, so a "params" message takes effect at the next paint
// without a rebuild.
float param(t_iconpalette_param p) { return iconpalette_params_table()[p]; }

bool s_rebuilding = false;   // headers made by a rebuild do not write the disclosure memory

t_iconpalette* record(t_object* box) { return iconpalette_cast(box); }

// Measured at the height the caption is drawn with, not at the height stored in the font.
float captionWidth(const PaletteIcon& icon, float height)
{
    return icon.font.withHeight(height).getStringWidthFloat(icon.caption);
}

// Every PaletteItem of a tree.
template <typename F>
void forEachPalette(juce::TreeView* tree, F&& fn)
{
    // Stays within one tree, so a selection made here leaves the same box's items in another view
    // untouched.
    auto* root = tree ? tree->getRootItem() : nullptr;
    for (int i = 0; root && i < root->getNumSubItems(); ++i)
        if (auto* h = dynamic_cast<ContainerItem*>(root->getSubItem(i)))
            if (auto* p = h->palette())
                fn(*p);
}

bool isArrow(const juce::KeyPress& k)
{
    const int c = k.getKeyCode();
    return c == juce::KeyPress::upKey || c == juce::KeyPress::downKey || c == juce::KeyPress::leftKey ||
           c == juce::KeyPress::rightKey;
}

}  // namespace

IconGeometry iconGeometry(const PaletteIcon& icon, float x, float y, float w, float h, bool selected)
{
    // the icon shrinks so that it and its caption stay inside the cell
    const float room = h * (1.0f - param(k_param_topmargin) - param(k_param_fontsize) - param(k_param_labelmargin));
    // The smaller of the two limits wins. A 68 by 54 cell with the default parameters allows 41.48
    // by width, but the room is 54 * 0.615 = 33.21, so the icon is 33.21 wide and high. The outer
    // max keeps the size from going negative when the fractions add up to more than 1.
    const float s = std::max(0.0f, std::min(param(k_param_iconsize) * w, room));
    const float top = y + param(k_param_topmargin) * h;
    const float capH = param(k_param_fontsize) * h;
    float capW = captionWidth(icon, capH);
    // An unselected caption is held to 95% of the cell, 64.6 of 68, so it cannot run into its
    // neighbours. A selected one keeps its full width and may stick out on both sides.
    if (!selected)
        capW = std::min(capW, 0.95f * w);
    IconGeometry g;
    g.icon = {x + 0.5f * w - 0.5f * s, top, s, s};
    // In the 68 by 54 example the caption starts at 5.94 + 33.21 + 2.16 = 41.31 and is 12.69 high,
    // so it ends exactly at the cell's lower edge.
    g.caption = {x + 0.5f * (w - capW), top + s + param(k_param_labelmargin) * h, capW, capH};
    return g;
}

// ---- PaletteItem ------------------------------------------------------------------------------

PaletteItem::PaletteItem(std::unique_ptr<Category> c, t_object* b) : category(std::move(c)), box(b) {}

// The item owns the last drag object it made.
PaletteItem::~PaletteItem()
{
    if (drag)
        object_free(drag);
}

int PaletteItem::cellWidth() const
{
    auto* x = record(box);
    return x && x->xsize > 0 ? (int) x->xsize : 68;
}

int PaletteItem::cellHeight() const
{
    auto* x = record(box);
    return x && x->ysize > 0 ? (int) x->ysize : 54;
}

// The width the tree gives this item (it sits two levels in); asked of the
// viewport itself, since the item's own position is stale while the tree lays out.
int PaletteItem::width() const
{
    auto* tree = getOwnerView();
    if (!tree)
        return lastWidth;
    // With 300 visible pixels and an indent of 24 the item gets 300 - 48 = 252.
    return std::max(0, tree->getViewport()->getMaximumVisibleWidth() - 2 * tree->getIndentSize());
}

// At least one column, even before a width is known; rows and cellArea divide by this.
int PaletteItem::columns() const { return std::max(1, width() / cellWidth()); }

// Rounds up: 7 icons in 3 columns give (7 + 2) / 3 = 3 rows, and no icons give 0.
int PaletteItem::rows() const { return (numIcons() + columns() - 1) / columns(); }

int PaletteItem::getItemHeight() const { return rows() * cellHeight() + 8; }

// Icons fill row by row. In 3 columns of 68 by 54 cells, index 4 is column 1 of row 1, at (68,
// 54).
juce::Rectangle<int> PaletteItem::cellArea(int index) const
{
    const int c = columns();
    return {(index % c) * cellWidth(), (index / c) * cellHeight(), cellWidth(), cellHeight()};
}

int PaletteItem::iconAt(juce::Point<float> p) const
{
    // The casts below truncate towards zero, so a slightly negative coordinate would otherwise
    // count as the first column or row.
    if (p.x < 0 || p.y < 0)
        return -1;
    const int col = (int) (p.x / (float) cellWidth()), row = (int) (p.y / (float) cellHeight());
    const int index = col + columns() * row;
    // Rejects the strip to the right of the last column. At width 252 with 3 columns, x = 230
    // gives column 3, whose index would otherwise be that of the next row's first icon.
    if (col >= columns() || index >= numIcons())
        return -1;
    const auto cell = cellArea(index).toFloat();
    const auto g = iconGeometry(*category->icons[(size_t) index], cell.getX(), cell.getY(), cell.getWidth(),
                                cell.getHeight(), false);
    // The gaps inside a cell belong to no icon, so a click there counts as a click on empty space.
    return g.icon.contains(p) || g.caption.contains(p) ? index : -1;
}

// Draws back to front: highlight, icon, caption, badge. Without a drawable or a valid fallback
// image the icon's place stays empty and the caption is still drawn.
void PaletteItem::paintIcon(juce::Graphics& g, const PaletteIcon& icon, juce::Rectangle<float> cell, bool sel) const
{
    const float h = cell.getHeight();
    const auto geo = iconGeometry(icon, cell.getX(), cell.getY(), cell.getWidth(), h, sel);
    if (sel) {
        const auto iconBox = geo.icon.expanded(param(k_param_iconborder) * h);
        const auto textBox = geo.caption.expanded(param(k_param_textborder) * h);
        // One gradient runs from the top of the icon's box to the bottom of the caption's, so the
        // two boxes shade as one shape.
        g.setGradientFill(juce::ColourGradient(k_highlightTop, 0, iconBox.getY(), k_highlightBottom, 0, textBox.getBottom(),
                                               false));
        g.fillRoundedRectangle(iconBox, 2 * param(k_param_iconborder) * h);
        g.fillRoundedRectangle(textBox, 2 * param(k_param_textborder) * h);
    }
    if (icon.icon)
        icon.icon->drawWithin(g, geo.icon, juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop, 1.0f);
    else if (icon.fallback.isValid())
        g.drawImageWithin(icon.fallback, (int) geo.icon.getX(), (int) geo.icon.getY(), (int) geo.icon.getWidth(),
                          (int) geo.icon.getHeight(), juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop);
    g.setColour(sel ? k_selectedCaption : k_caption);
    g.setFont(icon.font.withHeight(geo.caption.getHeight()));
    g.drawText(icon.caption, geo.caption, juce::Justification::centred, true);
    if (icon.badge) {
        // 0.65 and 0.35 add up to 1, so the badge's circle ends at the icon's right edge. For a
        // 33.21 icon it is about 11.6 across and starts about 21.6 in.
        const float s = geo.icon.getWidth(), d = 0.35f * s;
        const float bx = geo.icon.getX() + 0.65f * s, by = geo.icon.getY();
        g.setColour(juce::Colours::black.withAlpha(0.3f));
        g.fillEllipse(bx - 2, by + 2, d, d);
        g.setColour(juce::Colours::white);
        g.drawEllipse(bx, by, d, d, 3.0f);
        const float side = std::max(0.0f, d - 1);
        icon.badge->drawWithin(g, {bx + 0.5f, by + 0.5f, side, side}, juce::RectanglePlacement::stretchToFit, 1.0f);
    }
}

void PaletteItem::paintItem(juce::Graphics& g, int w, int h)
{
    painted = 0;
    dirty.clear();
    if (w <= 0 || h <= 0)
        return;
    // Only a changed column count matters: with 68-pixel cells, going from 252 to 270 keeps 3
    // columns, while 272 gives 4. The first paint has no earlier width to compare.
    if (w != lastWidth && lastWidth > 0 && w / cellWidth() != lastWidth / cellWidth())
        treeHasChanged();   // laid out for another width (a scroll bar came or went): lay out again
    lastWidth = w;
    g.setColour(k_background);
    g.fillRect(0, 0, w, h);
    for (int i = 0; i < numIcons(); ++i) {
        if (i == selected || !g.clipRegionIntersects(cellArea(i)))   // unselected icons stay inside their cells
            continue;
        paintIcon(g, *category->icons[(size_t) i], cellArea(i).toFloat(), false);
        ++painted;
    }
    // Painted last so that its highlight and wide caption lie over the neighbours. It is tested
    // against the larger area, since a clip may touch the caption without touching the cell.
    if (selected >= 0 && selected < numIcons() && g.clipRegionIntersects(selectionArea(selected))) {
        paintIcon(g, *category->icons[(size_t) selected], cellArea(selected).toFloat(), true);
        ++painted;
    }
}

// Where icon index may draw: its cell, its highlight, and a caption that is
// wider than the cell or reaches below it.
juce::Rectangle<int> PaletteItem::selectionArea(int index) const
{
    const auto cell = cellArea(index).toFloat();
    const float h = cell.getHeight();
    // Uses the selected geometry whatever the icon's state, so the area covers both looks. For the
    // first 68 by 54 cell, a caption 100 wide starts at -16, the border takes it to -19.24, and
    // the area begins at -20.
    const auto geo = iconGeometry(*category->icons[(size_t) index], cell.getX(), cell.getY(), cell.getWidth(), h, true);
    return cell.getUnion(geo.icon.expanded(param(k_param_iconborder) * h))
        .getUnion(geo.caption.expanded(param(k_param_textborder) * h))
        .getSmallestIntegerContainer();
}

// Accepts -1, so select can pass the old and new index without testing for "none".
void PaletteItem::repaintCell(int index)
{
    if (index < 0 || index >= numIcons())
        return;
    const auto area = selectionArea(index);
    dirty.push_back(area);
    auto* tree = getOwnerView();
    auto* content = tree ? tree->getViewport()->getViewedComponent() : nullptr;
    // Repaints the content component rather than the item, because the area can reach beyond the
    // item's own bounds.
    if (content)
        content->repaint(area + getItemPosition(false).getPosition());
}

// An index past the end counts as none. Selecting the same icon again repaints nothing, but the
// attribute is set on each call, so select(-1) also empties "selectedname".
void PaletteItem::select(int index)
{
    if (index >= numIcons())
        index = -1;
    forEachPalette(getOwnerView(), [this](PaletteItem& p) {
        if (&p != this && p.selected >= 0) {
            p.repaintCell(p.selected);
            p.selected = -1;
        }
    });
    if (index != selected) {
        repaintCell(selected);
        selected = index;
        repaintCell(selected);
    }
    const juce::String action = index >= 0 ? category->icons[(size_t) index]->action : juce::String();
    object_attr_setsym(box, gensym("selectedname"), gensym(action.toRawUTF8()));
}

void PaletteItem::clearSelection()
{
    if (selected < 0)
        return;
    repaintCell(selected);
    selected = -1;
}

// The selection is made before the alt-click message goes out, so "selectedname" already holds the
// action when the box hears of it.
void PaletteItem::itemClicked(const juce::MouseEvent& e)
{
    const int index = iconAt(e.position);
    if (index >= 0) {
        if (index != selected)
            select(index);
        if (e.mods.isAltDown())
            object_method(box, gensym("iconaltclicked"),
                          gensym(category->icons[(size_t) index]->action.toRawUTF8()));
        return;
    }
    select(-1);
}

void PaletteItem::itemDoubleClicked(const juce::MouseEvent& e)
{
    if (selected < 0 || e.position.x < 0 || e.position.y < 0)
        return;
    const int col = (int) (e.position.x / (float) cellWidth()), row = (int) (e.position.y / (float) cellHeight());
    // Compares whole cells, not just the icon and caption, and asks for an object only when the
    // double click lies in the selected icon's cell.
    if (col < columns() && col + columns() * row == selected)
        object_notify(box, gensym("action"), gensym("makeone"));
}

// Drawn at the image's own origin, not at the cell's place in the item. Without a selection the
// image stays transparent.
juce::Image PaletteItem::dragImage() const
{
    juce::Image img(juce::Image::ARGB, cellWidth(), cellHeight(), true);
    if (selected >= 0 && selected < numIcons()) {
        juce::Graphics g(img);
        paintIcon(g, *category->icons[(size_t) selected], img.getBounds().toFloat(), false);
    }
    return img;
}

juce::var PaletteItem::getDragSourceDescription()
{
    // An empty var tells the tree not to start a drag.
    if (selected < 0)
        return {};
    // An item holds one drag object at a time; the previous one is freed here and the last in the
    // destructor.
    if (drag)
        object_free(drag);
    drag = jdrag_new();   // its item is the box, whose "getname" answers the selected action
    if (!drag)
        return {};
    jdrag_addsource(drag, box, nullptr);
    return juce::String::fromUTF8(jdrag_tostring(drag));
}

// Returns true when the key is used up, even if nothing moved, and false when the tree should move
// to another item.
bool PaletteItem::arrowKey(const juce::KeyPress& k)
{
    const int n = numIcons(), c = columns(), r = rows(), key = k.getKeyCode();
    if (n == 0)
        return false;
    // Entering without a selection, Down starts at the first icon and Up at the first icon of the
    // last row: 7 icons in 3 columns give (3 - 1) * 3 = 6. Left and Right are used up without
    // effect.
    if (selected < 0) {
        if (key == juce::KeyPress::upKey)
            select((r - 1) * c);
        else if (key == juce::KeyPress::downKey)
            select(0);
        return true;
    }
    const int col = selected % c, row = selected / c;
    if (key == juce::KeyPress::upKey) {
        if (row == 0)
            return false;
        select(selected - c);
    } else if (key == juce::KeyPress::downKey) {
        if (row == r - 1)
            return false;
        // The last row may be short. From index 5 of 7 in 3 columns, Down would reach 8 and is
        // held to 6, the last icon.
        select(std::min(selected + c, n - 1));
    } else if (key == juce::KeyPress::leftKey) {
        if (col > 0)
            select(selected - 1);
    } else if (key == juce::KeyPress::rightKey) {
        // Stops at the row's end instead of wrapping, and at the last icon of a short row.
        if (c > 1 && col < c - 1 && selected + 1 < n)
            select(selected + 1);
    }
    return true;
}

// ---- ContainerItem ----------------------------------------------------------------------------

ContainerItem::ContainerItem(const juce::String& n, t_object* b, bool isRoot, juce::TreeView* t)
    : name(n), box(b), root(isRoot), tree(t)
{
    setLinesDrawnForSubItems(false);
}

// Null while a header has no child yet, and for the root, whose first child is a header.
PaletteItem* ContainerItem::palette() const
{
    return getNumSubItems() > 0 ? dynamic_cast<PaletteItem*>(getSubItem(0)) : nullptr;
}

void ContainerItem::itemOpennessChanged(bool isNowOpen)
{
    // The hidden root is not a category, and a rebuild merely restores remembered states, so
    // neither is written back or announced.
    if (root || s_rebuilding)
        return;
    // remembered at once, so a rebuild right after a change keeps it
    iconpalette_disclosure()[name.toStdString()] = isNowOpen;
    object_notify(box, gensym("countchanged"), nullptr);
}

// Clears the icon index by hand, because the tree's selection change does not touch it and the
// icon would stay highlighted beside the header.
void ContainerItem::itemSelectionChanged(bool isNowSelected)
{
    if (isNowSelected)   // the header takes the selection; "selectedname" keeps its value
        forEachPalette(tree, [](PaletteItem& p) { p.clearSelection(); });
}

static void paintHeaderBackground(juce::Graphics& g, juce::Rectangle<float> r, bool selected)
{
    g.setGradientFill(juce::ColourGradient(selected ? juce::Colour(120, 140, 190) : juce::Colour(214, 214, 214), 0, r.getY(),
                                           selected ? juce::Colour(90, 110, 160) : juce::Colour(190, 190, 190), 0,
                                           r.getBottom(), false));
    g.fillRect(r);
    g.setColour(juce::Colour(150, 150, 150));
    g.fillRect(r.getX(), r.getBottom() - 1, r.getWidth(), 1.0f);
}

void ContainerItem::paintItem(juce::Graphics& g, int width, int height)
{
    paintHeaderBackground(g, {0, 0, (float) width, (float) height}, isSelected());
    g.setColour(isSelected() ? juce::Colours::white : juce::Colour(40, 40, 40));
    g.setFont(juce::Font("Arial", 13.0f, juce::Font::bold));
    // Translated for display only; the untranslated name remains the key for the disclosure memory
    // and for header().
    g.drawText(TRANS(name), 4, 0, std::max(0, width - 8), height, juce::Justification::centredLeft, true);
}

void ContainerItem::paintOpenCloseButton(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour, bool)
{
    paintHeaderBackground(g, area, isSelected());
    const float x = area.getX(), m = area.getY() + 0.5f * area.getHeight();
    juce::Path t;
    if (isOpen() && getNumSubItems() > 0)
        t.addTriangle(x + 9, m - 4, x + 13.5f, m + 4, x + 18, m - 4);
    else
        t.addTriangle(x + 10, m - 4.5f, x + 17, m, x + 10, m + 4.5f);
    g.setColour(isSelected() ? juce::Colours::white : k_caption);
    g.fillPath(t);
}

// ---- ContainedComponent -----------------------------------------------------------------------

ContainedComponent::ContainedComponent(t_object* b) : box(b)
{
    root = std::make_unique<ContainerItem>("root", box, true, &tree);
    tree.setColour(juce::TreeView::backgroundColourId, k_background);
    tree.setIndentSize(24);
    tree.setOpenCloseButtonsVisible(true);
    // A category missing from the disclosure memory therefore starts open.
    tree.setDefaultOpenness(true);
    tree.setMultiSelectEnabled(false);
    // The tree gives up the keyboard focus so that keys arrive at this component's keyPressed,
    // which offers them to the icons first.
    tree.setWantsKeyboardFocus(false);
    tree.setRootItem(root.get());
    tree.setRootItemVisible(false);
    tree.getViewport()->setScrollBarsShown(true, false);   // icons wrap to the width: no sideways scrolling
    setWantsKeyboardFocus(true);
    addAndMakeVisible(tree);
    root->setOpen(true);
    // Shows the box's present records at once, for a view opened after the filter ran.
    rebuild();
    // rebuild has just cleared the flag; setting it again keeps the next filter from saving this
    // first tree's states.
    fresh = true;
}

ContainedComponent::~ContainedComponent()
{
    // The tree does not own its root item, so it has to let go of it before the root is deleted.
    tree.setRootItem(nullptr);
    root.reset();
}

void ContainedComponent::resized()
{
    tree.setBounds(getLocalBounds());
    root->treeHasChanged();   // the icons wrap anew, so the items' heights change
}

ContainerItem* ContainedComponent::header(const juce::String& name)
{
    for (int i = 0; i < root->getNumSubItems(); ++i)
        if (auto* h = dynamic_cast<ContainerItem*>(root->getSubItem(i)); h && h->getName() == name)
            return h;
    return nullptr;
}

// Copies the texts, so the icon outlives the record it was made from. The drawables are shared
// from the SVG cache and are not freed with the icon.
static std::unique_ptr<PaletteIcon> iconFor(const t_iconpalette_objectinfo& info)
{
    auto icon = std::make_unique<PaletteIcon>();
    icon->caption = juce::String::fromUTF8(info.caption->s_name);
    icon->action = juce::String::fromUTF8(info.action->s_name);
    icon->digest = juce::String::fromUTF8(info.digest->s_name);
    jsvg_load_drawable(info.pic, &icon->icon);
    if (t_symbol* badge = objdata_classcategorybadge(info.caption))
        jsvg_load_drawable(badge, &icon->badge);
    // Supplies the face and style; the height is replaced whenever the caption is measured or
    // drawn.
    icon->font = juce::Font("Arial", 12.0f, juce::Font::bold);
    return icon;
}

void ContainedComponent::rebuild()
{
    // Restores the flag on leaving, so that later clicks on the headers are remembered again.
    const juce::ScopedValueSetter<bool> quiet(s_rebuilding, true);
    // Deletes the old headers and their items, so the highlighted icon is lost, while the box's
    // "selectedname" keeps its value.
    root->clearSubItems();
    auto* x = record(box);
    if (x && x->categories)
        for (const auto& c : *x->categories) {
            auto* h = new ContainerItem(juce::String::fromUTF8(c.name->s_name), box, false, &tree);
            root->addSubItem(h);
            auto cat = std::make_unique<Category>();
            cat->name = h->getName();
            for (const t_iconpalette_objectinfo* info : c.entries)
                cat->icons.push_back(iconFor(*info));
            h->addSubItem(new PaletteItem(std::move(cat), box));
        }
    // Applied once the headers exist; a category without a remembered state keeps the tree's
    // default.
    const auto& memory = iconpalette_disclosure();
    for (int i = 0; i < root->getNumSubItems(); ++i) {
        auto* h = static_cast<ContainerItem*>(root->getSubItem(i));
        auto it = memory.find(h->getName().toStdString());
        if (it != memory.end())
            h->setOpen(it->second);
    }
    root->treeHasChanged();
    tree.getViewport()->setViewPosition(0, 0);
    fresh = false;
}

// Writes only the categories present in this tree, so those filtered out keep the state remembered
// earlier.
void ContainedComponent::saveDisclosure()
{
    auto& memory = iconpalette_disclosure();
    for (int i = 0; i < root->getNumSubItems(); ++i) {
        auto* h = static_cast<ContainerItem*>(root->getSubItem(i));
        memory[h->getName().toStdString()] = h->isOpen();
    }
}

void ContainedComponent::flushLayout()
{
    // Setting the root again lays the items out at once; openness and selection stay.
    const auto at = tree.getViewport()->getViewPosition();
    // Detached first, because setting the same root again would change nothing.
    tree.setRootItem(nullptr);
    tree.setRootItem(root.get());
    // Resetting the root can move the view, so the old position is put back.
    tree.getViewport()->setViewPosition(at);
    if (auto* content = dynamic_cast<juce::AsyncUpdater*>(tree.getViewport()->getViewedComponent()))
        content->handleUpdateNowIfNeeded();
}

bool ContainedComponent::keyPressed(const juce::KeyPress& k)
{
    // Other keys are left unhandled, free to go on to the component's parents.
    if (!isArrow(k))
        return false;
    auto* item = tree.getSelectedItem(0);
    if (!item)
        return tree.keyPressed(k);
    // The selected item moves within its icons first; the tree gets the key at the edges, such as
    // Up in the first row.
    if (auto* p = dynamic_cast<PaletteItem*>(item)) {
        if (p->arrowKey(k))
            return true;
        return tree.keyPressed(k);
    }
    const bool used = tree.keyPressed(k);
    // When the tree has moved from a header onto a category's icons, the same key picks the
    // starting icon, so one press of Down lands on the first icon instead of on an item without a
    // highlight.
    if (auto* p = dynamic_cast<PaletteItem*>(tree.getSelectedItem(0)); p && p != item)
        p->arrowKey(k);
    return used;
}

}  // namespace iconpalette
