// jpatcherlib/view/PatcherComponent_mouse.cpp: the input side of the patcher
// surface. Views are always locked: the user operates interface objects, boxes
// are neither moved nor edited by hand. The gates below decide whether a box
// component hands an event to its box object; the surface's own handlers take
// events on empty canvas (hover over cords, keys, focus). Main thread only.
//
// Invariants: a press is owned either by the box object (the view's
// "unlockedinteraction" reads 1 from the press to the release) or by the
// surface (press part, index and pressed component describe it). The hover
// ("near") state changes only through updateMouseNearParameters, which tells
// the listeners, last added first, the exit of the old part before the enter
// of the new one.
#include "jpatcherlib/view/PatcherComponent.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/object/debug_check.h"
#include "core/object/msgstack.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherContentComponent.h"
#include "jpatcherlib/view/PatcherLayerComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/PatcherWorldComponent.h"
#include "jpatcherlib/view/keymap.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/view/viewtoolkit.h"
#include "qor/qor.h"

namespace {

// Place of the cords' layer in the surface's layers array; getPatchLineAtWorld finds nothing while
// that layer is absent or hidden.
enum { kCordLayer = 2 };

bool defaultKeyIsDown (int keyCode)
{
    return juce::KeyPress::isKeyCurrentlyDown (keyCode);
}

// Does nothing without a view. The value is narrowed to a char, enough for the 0 and 1 passed
// here.
void setViewChar (t_object* view, const char* name, long value)
{
    if (view != nullptr)
        object_attr_setchar (view, gensym (name), (char) value);
}

// Paints what is already marked dirty before returning to the message loop; a component that is in
// no window has no peer and is skipped.
void repaintWindowNow (juce::Component* c)
{
    if (auto* peer = c->getPeer())
        peer->performAnyPendingRepaintsNow();
}

}  // namespace

// Key repeats and releases are judged through this pointer, so another test of "is the key held"
// can be put in place of JUCE's.
bool (*PatcherComponent::s_keyIsDown) (int) = defaultKeyIsDown;

// One list for all surfaces, because it is static: a key recorded by one surface can be released
// through another. It holds the keys whose key down was sent and whose key up was not yet.
juce::Array<juce::KeyPress>& PatcherComponent::currentKeysDown()
{
    static juce::Array<juce::KeyPress> s_current_keys_down;
    return s_current_keys_down;
}

// ---------------------------------------------------------------------------
// Listeners and hover state

void PatcherComponent::addPatcherComponentListener (PatcherComponentListener* l)
{
    if (l != nullptr)
        listeners.addIfNotAlreadyThere (l);
}

void PatcherComponent::removePatcherComponentListener (PatcherComponentListener* l)
{
    listeners.removeFirstMatchingValue (l);
}

// The size is read again before each call because a callback may take out more than one entry.
// With five listeners, if the call at 4 removes three, places 3 and 2 are skipped and the walk
// goes on at 1.
void PatcherComponent::notifyListeners (void (PatcherComponentListener::*event) (PatcherComponent*))
{
    // last added first; a listener may remove itself while told
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            (listeners.getUnchecked (i)->*event) (this);
}

// Parts without an enter and exit pair, HitNothing and HitSizingHandle among them, tell nobody, so
// updateMouseNearParameters can call this for both sides of a change without testing them.
void PatcherComponent::notifyPart (_HitTestResult part, bool enter)
{
    using L = PatcherComponentListener;
    switch (part)
    {
        case HitBox:        notifyListeners (enter ? &L::mouseEnterBox : &L::mouseExitBox); break;
        case HitInlet:      notifyListeners (enter ? &L::mouseEnterInletArea : &L::mouseExitInletArea); break;
        case HitOutlet:     notifyListeners (enter ? &L::mouseEnterOutletArea : &L::mouseExitOutletArea); break;
        case HitLine:       notifyListeners (enter ? &L::mouseEnterLine : &L::mouseExitLine); break;
        case HitLineLocked: notifyListeners (enter ? &L::mouseEnterLineLocked : &L::mouseExitLineLocked); break;
        default: break;
    }
}

// The exit is sent while the near fields still describe the old part, and the enter after they
// describe the new one, so a listener that asks getMouseNearBox or getMouseNearLine gets the part
// it is being told about. The index counts as well: passing from segment 1 to segment 2 of one
// cord gives an exit and an enter.
void PatcherComponent::updateMouseNearParameters (_HitTestResult part, juce::Component* c, juce::int64 index)
{
    if (part == nearPart && c == nearComponent && index == nearIndex)
        return;
    notifyPart (nearPart, false);
    nearPart = part;
    nearComponent = c;
    nearIndex = index;
    notifyPart (nearPart, true);
}

BoxComponent* PatcherComponent::getMouseNearBox() const
{
    return dynamic_cast<BoxComponent*> (nearComponent);
}

// A box component is selectable too, so the second cast is what keeps boxes out and leaves the
// cords.
SelectableComponent* PatcherComponent::getMouseNearLine() const
{
    auto* s = dynamic_cast<SelectableComponent*> (nearComponent);
    return s != nullptr && dynamic_cast<BoxComponent*> (s) == nullptr ? s : nullptr;
}

// Drops the surface's references to a box or cord component that is going. The hover goes first,
// through the normal exit message, then listeners hear of a freed cord, and then a press held on
// the component is ended, which also closes an open segment transaction.
void PatcherComponent::forgetInteraction (juce::Component* c, bool isCord)
{
    if (c == nullptr)
        return;
    auto* selectable = dynamic_cast<SelectableComponent*> (c);
    // Names the cord's object as being freed for the length of this call, callbacks included; the
    // previous value comes back on leaving. It is null for a box.
    const juce::ScopedValueSetter<t_object*> freeing (freeingCord, isCord && selectable != nullptr ? selectable->getObject()
                                                                                                 : nullptr);
    if (c == nearComponent)
        updateMouseNearParameters (HitNothing, nullptr, 0);
    if (isCord)
        for (int i = listeners.size(); --i >= 0;)
            if (i < listeners.size())
                listeners.getUnchecked (i)->freeingLine (this, c);
    if (c == pressedComponent)
    {
        // the box or cord the surface holds a press on goes: end the press now
        endSurfacePress();
    }
    // endSurfacePress has cleared this already when the cord was the pressed component; the test
    // covers a press recorded on something else.
    if (c == draggedCord)
        draggedCord = nullptr;
    // Cleared directly, since setCurrentUseBox would ask the departing box for a repaint.
    if (c == useBox)
        useBox = nullptr;
}

// ---------------------------------------------------------------------------
// Coordinates and small queries

juce::Point<int> PatcherComponent::worldPosition (const juce::MouseEvent& e) const
{
    // Press and drag positions are kept in world coordinates, so events that arrive through
    // different box components can be compared. Without a world the event's own position has to
    // do.
    if (world == nullptr)
        return e.getPosition();
    return e.getEventRelativeTo (world).getPosition();
}

bool PatcherComponent::getUnlockedInteraction() const
{
    auto* v = patcherview_cast (view);
    return v != nullptr && v->unlockedinteraction != 0;
}

bool PatcherComponent::getLockedLineEdit() const
{
    return patcher != nullptr && patcher->p_lockededit != 0;
}

BoxComponent* PatcherComponent::getFocusedChildBoxComponent()
{
    // The innermost box around the focused component decides. If focus lies in a box of a surface
    // nested in one of this surface's boxes, the answer is null, not the outer box.
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* bc = dynamic_cast<BoxComponent*> (c))
            return bc->getSurface() == this ? bc : nullptr;
    return nullptr;
}

void PatcherComponent::setCurrentUseBox (BoxComponent* b)
{
    // Both the box that loses the role and the one that gains it are repainted; setting the same
    // box again costs nothing.
    if (b == useBox)
        return;
    if (useBox != nullptr)
        useBox->repaint();
    useBox = b;
    if (useBox != nullptr)
        useBox->repaint();
}

// ---------------------------------------------------------------------------
// Cords under the pointer

// The bounds of every visible cord component in one array, in the order the
// cords were added, and a grid of 64-pixel cells listing (by place in that
// array, rising) the cords whose bounds touch each cell: a pointer move tests
// only the cords listed at the cells of its hit square, first added first, as
// a walk over the whole array would. A cord touching more than 256 cells is
// listed apart and tested everywhere. Rebuilt when a cord is added, and after
// any cord component moved, changed its size or visibility, or went.
struct PatcherComponent::CordIndex final : public juce::ComponentListener
{
    static constexpr int kCellShift = 6;
    static constexpr juce::int64 kMaxCells = 256;

    // The bounds are a copy taken at the rebuild, so the coarse test needs no call into the
    // component. Cells and the wide list refer to entries by place, which also gives the search
    // order.
    struct Entry
    {
        juce::Rectangle<int> bounds;
        SelectableComponent* cord;
    };
    std::vector<Entry> entries;
    std::unordered_map<juce::int64, std::vector<int>> cells;
    std::vector<int> wide;
    // Components this index listens to, hidden ones included. Its size is compared with the number
    // of cord components to notice an added cord.
    std::unordered_set<juce::Component*> watched;
    std::vector<int> found;   // kept between searches, so a search allocates nothing
    // Cleared by the listener callbacks and set by rebuild. The rebuild waits for the next search,
    // so moving many cords costs one rebuild.
    bool valid = false;

    // Components deleted earlier have left the set through componentBeingDeleted, so only living
    // ones are touched here.
    ~CordIndex() override
    {
        for (auto* c : watched)
            c->removeComponentListener (this);
    }
    // Packs the column in the upper and the row in the lower 32 bits. Going through an unsigned
    // 32-bit type keeps a negative row from spilling its sign into the column: (1, -1) becomes
    // 0x00000001FFFFFFFF, distinct from (0, -1).
    static juce::int64 key (int cx, int cy) noexcept
    {
        return (juce::int64) (((juce::uint64) (juce::uint32) cx << 32) | (juce::uint32) cy);
    }
    void rebuild (const juce::OwnedArray<SelectableComponent>& cords)
    {
        entries.clear();
        cells.clear();
        wide.clear();
        for (auto* c : cords)
        {
            // The insert fails for a cord already watched, so repeated rebuilds register only
            // once. This stands before the visibility test because a hidden cord must still report
            // when it is shown.
            if (watched.insert (c).second)
                c->addComponentListener (this);
            if (! c->isVisible())
                continue;
            const auto r = c->getBounds();
            const int index = (int) entries.size();
            entries.push_back ({ r, c });
            if (r.isEmpty())
                continue;   // a cord with no area intersects no square
            // The shift rounds down, also for negative positions: -1 falls in cell -1, not 0. The
            // right and bottom edges lie outside the rectangle, hence the -1: a cord from 60 to 64
            // touches column 0 only, one from 60 to 70 columns 0 and 1.
            const int x0 = r.getX() >> kCellShift, y0 = r.getY() >> kCellShift;
            const int x1 = (r.getRight() - 1) >> kCellShift, y1 = (r.getBottom() - 1) >> kCellShift;
            // The product is taken in 64 bits so that huge bounds do not overflow. A cord over 16
            // by 16 cells (256) still goes in the grid; one over 17 by 16 (272) goes in the wide
            // list.
            if ((juce::int64) (x1 - x0 + 1) * (juce::int64) (y1 - y0 + 1) > kMaxCells)
            {
                wide.push_back (index);
                continue;
            }
            // Cords are handled in rising order of place, so each cell's list comes out sorted,
            // which candidates relies on.
            for (int cy = y0; cy <= y1; ++cy)
                for (int cx = x0; cx <= x1; ++cx)
                    cells[key (cx, cy)].push_back (index);
        }
        valid = true;
    }
    // The places of the cords whose cells touch the square, rising, each once.
    void candidates (juce::Rectangle<int> square, std::vector<int>& out) const
    {
        out.clear();
        if (square.isEmpty())
            return;
        const int x0 = square.getX() >> kCellShift, y0 = square.getY() >> kCellShift;
        const int x1 = (square.getRight() - 1) >> kCellShift, y1 = (square.getBottom() - 1) >> kCellShift;
        // Counts the sorted lists that get joined, the wide list being one. A single list is
        // already rising and without repeats, so the usual small square inside one cell needs no
        // sort.
        int lists = wide.empty() ? 0 : 1;
        for (int cy = y0; cy <= y1; ++cy)
            for (int cx = x0; cx <= x1; ++cx)
            {
                auto it = cells.find (key (cx, cy));
                if (it == cells.end())
                    continue;
                out.insert (out.end(), it->second.begin(), it->second.end());
                ++lists;
            }
        out.insert (out.end(), wide.begin(), wide.end());
        if (lists > 1)
        {
            // A cord that crosses several of the square's cells appears once per cell. Sorting
            // restores the order of adding and puts the repeats side by side, which std::unique
            // needs.
            std::sort (out.begin(), out.end());
            out.erase (std::unique (out.begin(), out.end()), out.end());
        }
    }
    void componentMovedOrResized (juce::Component&, bool, bool) override { valid = false; }
    void componentVisibilityChanged (juce::Component&) override         { valid = false; }
    void componentBeingDeleted (juce::Component& c) override
    {
        // Taken out so that the destructor never calls a deleted component and the size comparison
        // in the search stays true.
        watched.erase (&c);
        valid = false;
    }
};

// The pointer is reset, so a later search simply makes a new index.
void PatcherComponent::freeCordIndex()
{
    delete cordIndex;
    cordIndex = nullptr;
}

// Tries the cord of the current handle, then the selected cords, then the others in the order they
// were added, and returns the first that accepts the hit square. The segment is written only on a
// hit; a miss leaves the caller's value alone.
SelectableComponent* PatcherComponent::getPatchLineAtWorld (juce::Point<int> p, int* segment)
{
    if (layers[kCordLayer] == nullptr || ! layers[kCordLayer]->isVisible())
        return nullptr;
    const double zoom = getZoomFactor();
    // The square is three canvas units wide at any zoom, but at least one pixel: 3 at zoom 1, 6 at
    // zoom 2, 1 at zoom 0.1, where rounding alone would give 0.
    const int side = juce::jmax (1, (int) std::lround (3.0 * zoom));
    const juce::Rectangle<int> square (p.x - side / 2, p.y - side / 2, side, side);
    // This has to come before the index is checked, since a component made here changes the count
    // which that check compares.
    makeCordsReaching (square);   // a cord waiting for its component there is made
    double cx = 0, cy = 0;
    zoomController.worldToCanvas (square.getX(), square.getY(), cx, cy);
    // Back to canvas units from the rounded side, so the cord is tested with the same square the
    // bounds are: 2 pixels at zoom 0.5 give 4.
    const double cside = side / zoom;
    // Bounds are only a coarse filter, because a cord's rectangle is mostly empty; the cord's
    // object makes the real test. An error or a negative index counts as a miss, and an index from
    // 0 up is the segment hit.
    auto hits = [&] (SelectableComponent* cc) -> bool {
        t_atom av[4], rv {};
        atom_setfloat (av, cx);
        atom_setfloat (av + 1, cy);
        atom_setfloat (av + 2, cside);
        atom_setfloat (av + 3, cside);
        if (object_method_typed (cc->getObject(), gensym ("hittest"), 4, av, &rv) != QOR_ERR_NONE)
            return false;
        const long index = (long) atom_getlong (&rv);
        if (index < 0)
            return false;
        if (segment != nullptr)
            *segment = (int) index;
        return true;
    };
    if (auto* handled = getHandledPatchline())   // the cord of the handle under the mouse comes first
        if (handled->isVisible() && handled->getBounds().intersects (square) && hits (handled))
            return handled;
    for (auto* cc : selectedLines)
        if (cc->isVisible() && cc->getBounds().intersects (square) && hits (cc))
            return cc;
    if (cordIndex == nullptr)
        cordIndex = new CordIndex();
    // A cord added since the last rebuild is not watched yet and cannot have cleared the flag, so
    // it shows up only as a difference in count.
    if (! cordIndex->valid || cordIndex->watched.size() != (size_t) cordComponents.size())
        cordIndex->rebuild (cordComponents);
    // the list is borrowed for the search (a cord's test could come back here)
    std::vector<int> found = std::move (cordIndex->found);
    cordIndex->candidates (square, found);
    SelectableComponent* hit = nullptr;
    for (int index : found)
    {
        if ((size_t) index >= cordIndex->entries.size())
            break;   // rebuilt meanwhile
        // A copy, not a reference: the hit test calls out, and a rebuild during it would move or
        // clear the entries.
        const CordIndex::Entry e = cordIndex->entries[(size_t) index];
        if (e.bounds.intersects (square) && hits (e.cord))
        {
            hit = e.cord;
            break;
        }
    }
    // Gives the buffer back with its capacity for the next search.
    cordIndex->found = std::move (found);
    return hit;
}

SelectableComponent* PatcherComponent::getPatchLineForMouseEvent (const juce::MouseEvent& e, int* segment)
{
    return getPatchLineAtWorld (worldPosition (e), segment);
}

// Sorts a press on a cord into one of four cases: command removes a midpoint, shift toggles the
// cord in the selection, a popup click only selects, and a plain press may begin a segment drag.
// The first two return before the selection is replaced.
void PatcherComponent::handleClickOnPatchline (const juce::MouseEvent& e, SelectableComponent* cord, int segment)
{
    pressPart = HitLine;
    pressModifiers = e.mods;
    pressedComponent = cord;
    notifyListeners (&PatcherComponentListener::mouseDownOverLine);
    auto* controller = reinterpret_cast<t_jpatchercontroller*> (jpatcher_get_controller (reinterpret_cast<t_object*> (patcher)));
    t_atom cordAtom;
    atom_setobj (&cordAtom, cord->getObject());
    // command-click on a segment after the first: its midpoint goes
    if (segment > 0 && e.mods.isCommandDown())
    {
        // Segments count from 0 and segment n begins at midpoint n - 1, so a click on segment 2
        // passes 1.
        if (controller != nullptr)
            jpatchercontroller_removesegment (controller, &cordAtom, segment - 1);
        return;
    }
    if (e.mods.isShiftDown())
    {
        if (selectedLines.contains (cord))
            removeFromSelection (cord);
        else
        {
            // Adds to the selection without clearing it. The list, the property, the status call
            // and the repaint belong together: the list answers queries, the others bring the
            // component in line with it.
            selectedLines.add (cord);
            cord->getProperties().set (SelectableComponent::PROP_SELECTED, true);
            cord->selectionStatusChanged (true);
            cord->repaint();
        }
        // Tells those attached to the view that its selected cords changed; skipped when the view
        // has no such attribute.
        if (view != nullptr)
            if (auto* attr = static_cast<t_object*> (object_attr_get (view, gensym ("selectedlines"))))
                object_notify (view, gensym ("attr_modified"), attr);
        return;
    }
    // A cord that is already selected keeps the selection as it is, so a press on one of several
    // selected cords does not drop the others.
    if (! selectedLines.contains (cord))
    {
        deselectAll();
        setSelectedLines (1, &cordAtom);
    }
    if (e.mods.isPopupMenu())
        return;
    // a segment between two midpoints follows the drag, in one undoable step
    const long midpoints = static_cast<long> (jpatchline_get_nummidpoints (cord->getObject()));
    // The first and last segments end at a box, so they are left out. With 3 midpoints the
    // segments are 0 to 3 and only 1 and 2 can be dragged; with one midpoint none can.
    if (segment > 0 && segment < midpoints && controller != nullptr)
    {
        draggedCord = cord;
        draggedSegment = segment;
        // One begin per press; endSurfacePress makes the matching end call and clears the flag.
        if (! transactionOpen)
        {
            jpatchercontroller_begintransaction_localized (controller, gensym ("movesegment"));
            transactionOpen = true;
        }
        // Makes the first movesegment call of this drag pass 1 and the later ones 0.
        firstSegmentStep = true;
    }
}

void PatcherComponent::handleDragPatchline (juce::Point<int> q)
{
    // Stays set until endSurfacePress, which clears it and then updates the bounds once for the
    // whole segment drag.
    boundsFrozen = true;
    auto* controller = reinterpret_cast<t_jpatchercontroller*> (jpatcher_get_controller (reinterpret_cast<t_object*> (patcher)));
    if (controller != nullptr && draggedCord != nullptr)
    {
        // The step runs from the last position, not from the press. Both ends are converted, so
        // the zoom drops out of the difference: 10 world pixels at zoom 2 move the segment 5
        // canvas units.
        const auto from = worldToCanvas (lastMousePosition), to = worldToCanvas (q);
        t_atom cordAtom;
        atom_setobj (&cordAtom, draggedCord->getObject());
        jpatchercontroller_movesegment (controller, &cordAtom, firstSegmentStep ? 1 : 0, draggedSegment,
                                        to.x - from.x, to.y - from.y);
    }
    firstSegmentStep = false;
    // Without this the next step would count the same distance again.
    lastMousePosition = q;
}

// ---------------------------------------------------------------------------
// Gates for box components

bool PatcherComponent::mouseEnter (const juce::MouseEvent&, BoxComponent*)
{
    return true;
}

bool PatcherComponent::mouseMove (const juce::MouseEvent&, BoxComponent*)
{
    // A pointer over a box is no longer over the cord that the canvas handler reported, so that
    // hover ends here. Hover on a box part is left alone.
    if (nearPart == HitLineLocked)
        updateMouseNearParameters (HitNothing, nullptr, 0);
    return true;
}

bool PatcherComponent::mouseExit (const juce::MouseEvent&, BoxComponent*)
{
    updateMouseNearParameters (HitNothing, nullptr, 0);
    return true;
}

// Settles who owns the press: true passes it to the box object, false means the surface has it or
// nobody does. The box is asked first by its own hit test; if it declines, the press goes to a
// cord under the pointer or to the box part given in h. Presses on a sizing handle skip the box's
// test.
bool PatcherComponent::mouseDown (const juce::MouseEvent& e, BoxComponent* b, _HitTestResult h, long i, bool)
{
    QOR_ASSERT_MAIN_THREAD();
    const auto p = worldPosition (e);
    // The notification, the hit test and the end of an edit below can each delete the box, so it
    // is checked again before later use.
    juce::Component::SafePointer<BoxComponent> safe (b);
    const bool ignores = b != nullptr && reinterpret_cast<t_jbox*> (b->getObject())->b_ignoreclick != 0;
    if (view != nullptr)
        object_notify (view, gensym ("startdrag"), nullptr);
    pressPosition = p;
    bool boxOwns = false;
    if (h != HitSizingHandle)
    {
        // Leaves before the interaction flag is raised and before a text edit in the window is
        // ended.
        if (ignores)
            return false;
        // Raised before the hit test, so the box object already sees the view in interaction while
        // it answers; taken back below if it declines.
        setViewChar (view, "unlockedinteraction", 1);
        double cx = 0, cy = 0;
        zoomController.worldToCanvas (p.x, p.y, cx, cy);
        long result = 0, index = 0;
        if (safe != nullptr)
            jbox_hittest (reinterpret_cast<t_jbox*> (b->getObject()), view, &result, &index, cx, cy);
        boxOwns = result != 0;
        if (! boxOwns)
            setViewChar (view, "unlockedinteraction", 0);
    }
    // Ending an edit may replace a box by a new one made from its text, perhaps the very box
    // pressed. That is why the pointer is checked right after and the ownership result is not
    // returned earlier.
    if (h != HitSizingHandle)
        endWindowEditForPress();
    if (safe == nullptr)
        return false;
    if (boxOwns)
        return true;
    // the surface takes the press
    if (h == HitNothing)
    {
        pressPart = HitNothing;
        pressIndex = 0;
        int segment = 1;
        // The press missed the box's own parts, so a cord at that point gets it. The cord handler
        // sets the press state, and the box reporting below is skipped.
        if (auto* cord = getPatchLineForMouseEvent (e, &segment))
        {
            handleClickOnPatchline (e, cord, segment);
            lastMousePosition = p;
            return false;
        }
    }
    else
    {
        pressPart = h;
        pressIndex = i;
    }
    updateMouseNearParameters (pressPart, b, pressIndex);
    pressModifiers = e.mods;
    duplicated = false;
    // Only a press on a box or sizing handle is recorded with its component, which lets
    // forgetInteraction end it if the box goes. A press on an inlet or outlet sets the part and
    // the hover only.
    if (pressPart == HitBox || pressPart == HitSizingHandle)
    {
        pressedComponent = b;
        notifyListeners (&PatcherComponentListener::mouseDownOverBox);
    }
    lastMousePosition = p;
    return false;
}

bool PatcherComponent::mouseDrag (const juce::MouseEvent& e, BoxComponent*)
{
    if (isCurrentlyBlockedByAnotherModalComponent())
        return false;
    // A drag owned by the box goes straight to it, before the automatic scroll, so the surface
    // does not scroll under a box that is being operated.
    if (getUnlockedInteraction())
        return true;
    // the view scrolls while a drag passes its edges, a sizing handle's too
    handleDragAutoScroll (e);
    if (dragByHandle (e))
        return false;
    const auto q = worldPosition (e);
    // Automatic repeat sends drags while the pointer is still. The world position then differs
    // only if the view has scrolled, in which case a dragged segment keeps following.
    if (q == lastMousePosition)
        return false;
    if (draggedCord != nullptr)
        handleDragPatchline (q);
    // moving and sizing boxes by hand is editing: a locked view does neither
    lastMousePosition = q;
    repaintWindowNow (this);
    return false;
}

// Common end of a press held by the surface, reached on release and when the pressed component
// goes. The fields are reset before listeners and the view are told, so callbacks find no press in
// progress.
void PatcherComponent::endSurfacePress()
{
    endHandleDrag();
    // Remembered now because draggedCord is cleared before the bounds update needs to know.
    const bool segmentDragged = draggedCord != nullptr;
    if (segmentDragged && transactionOpen)
        if (auto* controller = reinterpret_cast<t_jpatchercontroller*> (jpatcher_get_controller (reinterpret_cast<t_object*> (patcher))))
            jpatchercontroller_endtransaction (controller);
    pressPart = HitNothing;
    pressIndex = 0;
    pressedComponent = nullptr;
    duplicated = false;
    draggedSegment = 0;
    boundsFrozen = false;
    draggedCord = nullptr;
    transactionOpen = false;
    notifyListeners (&PatcherComponentListener::mouseUpOverBox);
    // Must follow the clearing of boundsFrozen above.
    if (segmentDragged)
        doUpdateBounds();
    if (view != nullptr)
        object_notify (view, gensym ("enddrag"), nullptr);
}

bool PatcherComponent::mouseUp (const juce::MouseEvent&, BoxComponent*)
{
    // The flag raised at the press tells whose release this is. A box-owned press has no surface
    // state to undo, so lowering the flag is enough.
    if (getUnlockedInteraction())
    {
        setViewChar (view, "unlockedinteraction", 0);
        return true;
    }
    endSurfacePress();
    return false;
}

bool PatcherComponent::mouseDoubleClick (const juce::MouseEvent&, BoxComponent*)
{
    return getLocked();
}

bool PatcherComponent::mouseWheelMove (const juce::MouseEvent&, float, float, BoxComponent*)
{
    return getLocked();
}

bool PatcherComponent::keyPressed (const juce::KeyPress&, BoxComponent*)
{
    return getUnlockedInteraction() || getLocked();
}

bool PatcherComponent::focusGained (FocusChangeType, BoxComponent*)
{
    return getUnlockedInteraction() || getLocked();
}

bool PatcherComponent::focusLost (FocusChangeType, BoxComponent*)
{
    return getUnlockedInteraction() || getLocked();
}

// ---------------------------------------------------------------------------
// Empty canvas

void PatcherComponent::mouseMove (const juce::MouseEvent& e)
{
    const UiEventScope scope (0, this);
    lastMousePosition = worldPosition (e);
    int segment = 1;
    if (auto* cord = getPatchLineForMouseEvent (e, &segment))
    {
        // The segment serves as the hover index, so listeners hear of a move from one segment of a
        // cord to the next.
        updateMouseNearParameters (HitLineLocked, cord, segment);
        return;
    }
    updateMouseNearParameters (HitNothing, nullptr, 0);
}

namespace {

// The enclosing box component of a surface shown inside a box, and the
// surface around it; null when the surface is not inside a box.
BoxComponent* enclosingBox (juce::Component* c, PatcherComponent*& outer)
{
    // Set first, so that the caller's pointer is null whenever the result is null, also for a box
    // that lies in no surface.
    outer = nullptr;
    BoxComponent* box = c->findParentComponentOfClass<BoxComponent>();
    if (box != nullptr)
        outer = box->findParentComponentOfClass<PatcherComponent>();
    return outer != nullptr ? box : nullptr;
}

}  // namespace

void PatcherComponent::mouseEnter (const juce::MouseEvent&)
{
    PatcherComponent* outer = nullptr;
    BoxComponent* box = enclosingBox (this, outer);
    if (box == nullptr)
        return;
    // The listeners belong to the patcher of the outer surface, and they get the box that holds
    // this surface. To them the pointer has entered a box, although the inner canvas received the
    // event.
    if (auto* p = outer->getPatcher(); p != nullptr && p->p_boxlisteners != nullptr)
        linklist_methodall (p->p_boxlisteners, gensym ("boxmouseenter"), box->getObject());
}

void PatcherComponent::mouseExit (const juce::MouseEvent&)
{
    PatcherComponent* outer = nullptr;
    BoxComponent* box = enclosingBox (this, outer);
    if (box == nullptr)
        return;
    if (auto* p = outer->getPatcher(); p != nullptr && p->p_boxlisteners != nullptr)
        linklist_methodall (p->p_boxlisteners, gensym ("boxmouseleave"), box->getObject());
}

void PatcherComponent::mouseDown (const juce::MouseEvent& e)
{
    const UiEventScope scope (0, this);
    const auto p = worldPosition (e);
    grabKeyboardFocus();
    pressPosition = lastMousePosition = p;
    if (currentEditBox != nullptr)
        currentEditBox->endEdit();   // a press on empty canvas ends this surface's typing
    setCurrentUseBox (nullptr);
}

void PatcherComponent::mouseDrag (const juce::MouseEvent&)
{
    // a locked view does nothing with drags on empty canvas
}

void PatcherComponent::mouseUp (const juce::MouseEvent& e)
{
    const UiEventScope scope (0, this);
    // Sent only if the view has the method; the modifiers are those at the release, not at the
    // press.
    if (e.mods.isCommandDown() && view != nullptr && zgetfn (view, gensym ("updatecommand")) != nullptr)
        object_method (view, gensym ("updatecommand"), gensym ("edit"));
}

// ---------------------------------------------------------------------------
// Automatic scrolling while the surface drags

void PatcherComponent::handleDragAutoScroll (const juce::MouseEvent& e)
{
    if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
        return;
    const auto ev = e.getEventRelativeTo (viewport);
    const int w = viewport->getMaximumVisibleWidth(), h = viewport->getMaximumVisibleHeight();
    const int ex = ev.x, ey = ev.y;
    // Strictly inside the visible area nothing scrolls.
    if (ex > 0 && ex < w && ey > 0 && ey < h)
        return;
    // Asks for a drag event every 50 ms, so the view goes on scrolling while the pointer rests
    // outside.
    juce::Component::beginDragAutoRepeat (50);
    // Signed distance outside the visible span: with a limit of 400, 450 gives 50, -30 gives -30
    // and 200 gives 0.
    auto overshoot = [] (int v, int limit) { return v > limit ? v - limit : (v >= 0 ? 0 : v); };
    // Scrolls a fifth of the distance per event, so farther out is faster: 50 gives 10, -30 gives
    // -6, and less than 5 gives no movement. Past the right or bottom edge the step stops at 100.
    auto step = [] (int o) { return o > 504 ? 100 : o / 5; };
    const int sx = step (overshoot (ex, w)), sy = step (overshoot (ey, h));
    int x0 = viewport->getViewPositionX(), y0 = viewport->getViewPositionY();
    auto* content = viewport->getViewedComponent();
    // Held between 0 and the last position that still fills the view. Content 1000 wide in a view
    // of 400 stops at 600; content narrower than the view makes that limit negative, and the outer
    // jmax turns it into 0.
    const int nx = juce::jmax (0, juce::jmin (x0 + sx, content->getWidth() - w));
    const int ny = juce::jmax (0, juce::jmin (y0 + sy, content->getHeight() - h));
    viewport->setViewPosition (nx, ny);
}

// ---------------------------------------------------------------------------
// Keys and focus

QOR_CALLS_PLUGIN bool PatcherComponent::sendKeyMessageToObject (t_object* o, const juce::KeyPress& k, t_symbol* s,
                                                                bool repeat)
{
    // An object without the method counts as not having used the key; otherwise a nonzero answer
    // means it did.
    if (o == nullptr || zgetfn (o, s) == nullptr)
        return false;
    const long code = qor_keycode_from_juce_keycode (k.getKeyCode());
    const long mods = qor_modifiers_from_juce_modifier_keys (k.getModifiers(), repeat ? 1 : 0);
    const long character = qor_character_from_juce_keypress (k);
    return object_method (o, s, view, (void*) (t_ptr_int) code, (void*) (t_ptr_int) mods,
                          (void*) (t_ptr_int) character)
           != nullptr;
}

// Offers the key to the view's key delegate first, repeats included, then reports new presses to
// the key objects, and at last lets an unused escape reach the view. The result says only whether
// the delegate used the key.
bool PatcherComponent::keyPressedFromContentComponent (const juce::KeyPress& k)
{
    const UiEventScope scope (1, this);
    auto& down = currentKeysDown();
    int entry = -1;
    for (int i = down.size(); --i >= 0;)
        if (down.getReference (i).getKeyCode() == k.getKeyCode())
        {
            entry = i;
            break;
        }
    // A repeat needs both a recorded press and a key that is still held. Recorded but no longer
    // held means its release was never noticed, and this is a new press.
    const bool repeat = entry >= 0 && s_keyIsDown (k.getKeyCode());
    bool used = false;
    auto* v = patcherview_cast (view);
    if (v != nullptr && v->keydelegate != nullptr)
        used = sendKeyMessageToObject (v->keydelegate, k, gensym ("key"), repeat);
    const long c = qor_character_from_juce_keypress (k);
    const long code = qor_keycode_from_juce_keycode (k.getKeyCode());
    const long m = qor_modifiers_from_juce_modifier_keys (k.getModifiers(), 0);
    const long n = k.getKeyCode();   // the platform's code of the key
    // the key objects hear nothing while the message debugger is paused in
    // its trace loop
    if (! repeat && ! msg_debug_intraceloop())
    {
        // Sends the release that was missed before the new press, so key downs and key ups stay
        // paired and the list keeps one entry per key.
        if (entry >= 0)
        {
            qor_unicodekeyup (c, n, m, code);
            down.remove (entry);
        }
        // Only the outermost surface sends the key down and records it; one shown inside a box of
        // another surface does neither.
        if (findParentComponentOfClass<PatcherComponent>() == nullptr)
        {
            qor_unicodekeydown (c, n, m, code);
            down.add (k);
        }
    }
    if (used)
        repaintWindowNow (this);
    else if (k.getKeyCode() == juce::KeyPress::escapeKey && view != nullptr && zgetfn (view, gensym ("finddoneclicked")))
        object_method (view, gensym ("finddoneclicked"));
    return used;
}

// The event does not name the key released, so each recorded key is checked against the keyboard
// and those no longer held get their key up.
void PatcherComponent::keyStateChangedFromContentComponent (bool)
{
    const UiEventScope scope (1, this);
    auto& down = currentKeysDown();
    for (int i = down.size(); --i >= 0;)
    {
        // The calls below may shorten the shared list, so the place is checked again.
        if (i >= down.size())
            continue;
        // A copy, because the entry is removed before the delegate is told about the key.
        const juce::KeyPress k = down.getReference (i);
        if (s_keyIsDown (k.getKeyCode()))
            continue;
        qor_unicodekeyup (qor_character_from_juce_keypress (k), k.getKeyCode(),
                          qor_modifiers_from_juce_modifier_keys (k.getModifiers(), 0),
                          qor_keycode_from_juce_keycode (k.getKeyCode()));
        down.remove (i);
        auto* v = patcherview_cast (view);
        if (v != nullptr && v->keydelegate != nullptr)
            sendKeyMessageToObject (v->keydelegate, k, gensym ("keyup"), false);
    }
}

void PatcherComponent::focusGained (FocusChangeType)
{
    // The surface passes focus on to its content component, whose keys come back through the two
    // handlers above.
    if (content != nullptr && content->isShowing())
        content->grabKeyboardFocus();
}

void PatcherComponent::grabKeyboardFocus()
{
    if (content != nullptr && content->isShowing())
        content->grabKeyboardFocus();
    else
        juce::Component::grabKeyboardFocus();
}

void PatcherComponent::takeFocusOnShow (juce::Component* candidate)
{
    // A new request replaces the one still waiting, even when the candidate is then refused for
    // lying outside this surface.
    focusWhenActive = nullptr;
    if (candidate == nullptr || (candidate != this && ! isParentOf (candidate)))
        return;
    if (candidate->isShowing())
    {
        // Called on this class, so that focus goes to the content component; through the
        // candidate's base pointer JUCE's own version would run instead.
        if (candidate == this)
            grabKeyboardFocus();
        else
            candidate->grabKeyboardFocus();
    }
    // Focus may not arrive, for instance while the window is not active. The candidate is then
    // kept for patcherviewnotify_activate to try again.
    if (! candidate->hasKeyboardFocus (true))
        focusWhenActive = candidate;
}

void PatcherComponent::patcherviewnotify_activate (bool active)
{
    repaintAll();
    // A candidate deleted in the meantime reads as null here, since the pointer follows the
    // component's life.
    if (! active || focusWhenActive == nullptr)
        return;
    juce::Component* candidate = focusWhenActive.getComponent();
    // Cleared before the attempt, so each request is retried at one activation only.
    focusWhenActive = nullptr;
    if (! candidate->isShowing() || candidate->hasKeyboardFocus (true))
        return;
    if (candidate == this)
        grabKeyboardFocus();
    else
        candidate->grabKeyboardFocus();
}

// ---------------------------------------------------------------------------
// File drops on empty canvas: passed to the view, which asks its owner

QOR_CALLS_PLUGIN bool PatcherComponent::sendPatcherviewFileDragMessage (t_symbol* selector, const juce::StringArray& files, int x, int y)
{
    if (view == nullptr)
        return false;
    method m = zgetfn (view, selector);
    if (m == nullptr)
        return false;
    const long n = files.size();
    // The array belongs to this call and is freed after the method returns. An empty list is
    // passed as count 0 with a null pointer, and a failed allocation counts as a refusal.
    t_atom* av = n > 0 ? reinterpret_cast<t_atom*> (sysmem_newptr (n * (long) sizeof (t_atom))) : nullptr;
    if (n > 0 && av == nullptr)
        return false;
    for (long i = 0; i < n; ++i)
        atom_setsym (av + i, gensym (files[(int) i].toRawUTF8()));
    // the point goes by value: the view's file-drag messages are called directly
    using filedrag_fn = void* (*) (t_object*, t_pt, long, t_atom*);
    const t_pt pt { (double) x, (double) y };
    const void* r = qor::fn_cast<filedrag_fn> (m) (view, pt, n, av);
    if (av != nullptr)
        sysmem_freeptr (av);
    return r != nullptr;
}

bool PatcherComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // JUCE gives no position with this question, so the mouse's present one is used, as in
    // fileDragExit.
    const auto p = getMouseXYRelative();
    return sendPatcherviewFileDragMessage (gensym ("isinterestedinfiledrag"), files, p.x, p.y);
}

void PatcherComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    sendPatcherviewFileDragMessage (gensym ("dragenter"), files, x, y);
}

void PatcherComponent::fileDragMove (const juce::StringArray& files, int x, int y)
{
    sendPatcherviewFileDragMessage (gensym ("dragmove"), files, x, y);
}

void PatcherComponent::fileDragExit (const juce::StringArray& files)
{
    const auto p = getMouseXYRelative();
    sendPatcherviewFileDragMessage (gensym ("dragexit"), files, p.x, p.y);
}

void PatcherComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    sendPatcherviewFileDragMessage (gensym ("dropfiles"), files, x, y);
    // A drop is also followed by "dragexit", so the view gets the same closing message whether or
    // not the files were dropped.
    fileDragExit (files);
}
