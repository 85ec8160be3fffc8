// jpatcherlib/view/PatcherComponent_move.cpp: moving and sizing boxes on the
// patcher surface as one undoable drag, and the surface's clipboard commands.
//
// A drag begins a transaction of the patcher's editing controller and records
// the boxes' rectangles once; every step then sets rectangles through the
// controller without recording (inside one bulk update of the patcher), so the
// whole drag, however many steps, is undone in one step. Cords whose both ends
// move have their midpoints recorded on the first step and moved with the
// boxes. Each box of the moving set carries its start rectangle as component
// properties ("start_x" ...) from begin to finish.
//
// Main thread only.
#include "jpatcherlib/view/PatcherComponent_move.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/object/debug_check.h"
#include "jpatcherlib/patcher/boxsets.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_geometry.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "qor/qor.h"

namespace
{
const juce::Identifier PROP_START_X ("start_x");
const juce::Identifier PROP_START_Y ("start_y");
const juce::Identifier PROP_START_WIDTH ("start_width");
// Absent until a sizing step first scales the font; a missing value therefore means no font size
// has been saved in this drag.
const juce::Identifier PROP_START_HEIGHT ("start_height");
const juce::Identifier PROP_START_FONTSIZE ("start_fontsize");
// Set on the boxes of a plain move too, not just while sizing.
const juce::Identifier PROP_SIZING_BOX ("sizing_box");

// The begin functions accept a null result: they then open no transaction and record nothing, yet
// still fill the moving set.
t_jpatchercontroller* controllerOf (struct _jpatcher* p)
{
    return reinterpret_cast<t_jpatchercontroller*> (jpatcher_get_controller (reinterpret_cast<t_object*> (p)));
}

bool shiftHeld()
{
    return juce::ModifierKeys::currentModifiers.isShiftDown();
}

// The fallback decides what a missing property means. Callers pass the box's current coordinate
// for a start position, and 0 for a font size that has not been saved.
double prop (BoxComponent* bc, const juce::Identifier& id, double fallback)
{
    const juce::var* v = bc->getProperties().getVarPointer (id);
    return v != nullptr ? static_cast<double> (*v) : fallback;
}

std::vector<t_atom> atomsOf (const juce::Array<BoxComponent*>& set)
{
    std::vector<t_atom> av;
    for (auto* bc : set)
    {
        t_atom a;
        atom_setobj (&a, bc->getObject());
        av.push_back (a);
    }
    return av;
}

// The comparisons are strict, so rectangles that merely share an edge do not intersect: x 0 with
// width 10 against x 10 gives 10 < 10, which is false.
bool intersects (const t_rect& a, const t_rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
} // namespace

// Adjusts the dragged edges in place so that width to height matches the start rectangle. A corner
// drag keeps the opposite corner and takes the larger of the two candidate sizes; a side drag
// spreads the change of the other dimension evenly about the start rectangle.
void constrainAspectRatio (PatcherComponent::SizingMode mode, double& L, double& T, double& R, double& B,
                           const t_rect& start)
{
    const double x0 = start.x, y0 = start.y;
    // Width and height are formed as right minus left, the way sizeBoxes forms them, so edges that
    // have not moved give exactly the same floating-point size.
    const double w0 = (start.x + start.width) - start.x, h0 = (start.y + start.height) - start.y;
    if (w0 == 0 || h0 == 0)
        return;   // no proportions to keep (and no division by zero)
    switch (mode)
    {
        case PatcherComponent::sizeTopLeft:
            if ((x0 - L) * h0 + (T - y0) * w0 < 0) L = R - (B - T) * w0 / h0;
            else                                   T = B - (R - L) * h0 / w0;
            break;
        case PatcherComponent::sizeTopRight:
            if ((T - (y0 + h0)) * w0 + (y0 - (y0 + h0)) * (x0 - R) < 0) R = L + (B - T) * w0 / h0;
            else                                                       T = B - (R - L) * h0 / w0;
            break;
        // With a start of 0, 0, 100 x 50, dragging to R 150, B 60 gives -7500 + 6000, which is not
        // above 0, so the width wins and B becomes 75. Dragging to R 110, B 100 gives -5500 +
        // 10000, so the height wins and R becomes 200.
        case PatcherComponent::sizeBottomRight:
            if ((x0 - R) * h0 + (B - y0) * w0 > 0) R = L + (B - T) * w0 / h0;
            else                                   B = T + (R - L) * h0 / w0;
            break;
        case PatcherComponent::sizeBottomLeft:
            if ((B - (y0 + h0)) * w0 + (y0 - (y0 + h0)) * (x0 - L) > 0) L = R - (B - T) * w0 / h0;
            else                                                       B = T + (R - L) * h0 / w0;
            break;
        case PatcherComponent::sizeTop:
        case PatcherComponent::sizeBottom:
        {
            // d is the extra width the new height calls for. A 100 x 50 box stretched to height 75
            // gives d = 150 - 100 = 50, so 25 is added on the left and 25 on the right.
            const double d = (B - T) * w0 / h0 - w0;
            L = x0 - d / 2;
            R = x0 + w0 + d / 2;
            break;
        }
        case PatcherComponent::sizeRight:
        case PatcherComponent::sizeLeft:
        {
            const double d = (R - L) * h0 / w0 - h0;
            T = y0 - d / 2;
            B = y0 + h0 + d / 2;
            break;
        }
        case PatcherComponent::sizeNone:
        default:
            break;
    }
}

// --- moving ----------------------------------------------------------------------------

void PatcherComponent::beginMoveSelectedBoxes (bool fromMouse)
{
    long n = 0;
    t_atom* av = nullptr;
    getSelectedBoxes (&n, &av);
    if (n > 0 && av != nullptr)
        beginMoveBoxes (n, av, "Move", fromMouse);
    sysmem_freeptr (av);
}

// Opens the drag: records the old rectangles, then puts the boxes that have a component here into
// movingSet with their start values. moveBoxes and endMoveBoxes do nothing until this has set
// moving.
void PatcherComponent::beginMoveBoxes (long n, t_atom* atoms, const char* name, bool)
{
    QOR_ASSERT_MAIN_THREAD();
    // A begin during a running move closes that move and returns without starting another, unlike
    // beginSizeBoxes, which goes on to start the new drag.
    if (moving)
    {
        endMoveBoxes();
        return;
    }
    t_jpatchercontroller* c = controllerOf (patcher);
    t_symbol* rectname = getPresentation() ? gensym ("presentation_rect") : gensym ("patching_rect");
    // A transaction this component already has open is reused, so the move joins the same undo
    // step. finishMoveOrSizeObjects closes it in either case.
    if (! transactionOpen && c != nullptr)
    {
        char text[512];
        std::snprintf (text, sizeof text, "%s %s", name != nullptr ? name : "", n < 2 ? "box" : "boxes");
        jpatchercontroller_begintransaction (c, text);
        transactionOpen = true;
    }
    // This must come before the first step, because the steps write rectangles without recording
    // them and the old positions would be lost to undo.
    if (c != nullptr)
        jpatchercontroller_saveboxrects_into (c, jpatchercontroller_toptransaction (c), rectname, n, atoms);
    // Running backwards puts the last usable atom first in movingSet; moveBoxes takes that box as
    // its reference for shifting cords.
    for (long i = n - 1; i >= 0; --i)
    {
        t_jbox* b = jpatcher_boxfromatom (patcher, atoms + i);
        BoxComponent* bc = b != nullptr ? boxComponentFromBox (&b->b_ob) : nullptr;
        t_rect r {};
        // A box without a component on this surface, or without a rectangle of this name, stays
        // out of the set and is not touched by the steps.
        if (bc == nullptr || jbox_get_rect_for_sym (&b->b_ob, rectname, &r) != QOR_ERR_NONE)
            continue;
        auto& props = bc->getProperties();
        props.set (PROP_START_X, r.x);
        props.set (PROP_START_Y, r.y);
        props.set (PROP_START_WIDTH, r.width);
        props.set (PROP_START_HEIGHT, r.height);
        props.set (PROP_SIZING_BOX, true);
        movingSet.add (bc);
    }
    moving = true;
    firstMoveStep = true;
    object_notify (view, gensym ("startmoveboxes"), nullptr);
    boundsFrozen = true;
}

// dx and dy are totals since the start of the drag, not increments. With start_x 100, a step of 5
// followed by a step of 8 leaves the box at 108, not 113.
void PatcherComponent::moveBoxes (double dx, double dy)
{
    QOR_ASSERT_MAIN_THREAD();
    if (! moving || movingSet.isEmpty())
        return;
    t_symbol* const patching = gensym ("patching_rect");
    t_symbol* const presentation = gensym ("presentation_rect");
    std::vector<t_symbol*> which;
    // Both rectangles take their position from the one stored start point, while each keeps its
    // own width and height, since only x and y are replaced below.
    if (duplicated)
        which = { patching, presentation };
    else
        which = { getPresentation() ? presentation : patching };
    // Shift holds the move to the dominant axis while the other offset, truncated, is at most 9.
    // dx 40 with dy -9.7 drops dy; dy -10 keeps both. On a tie such as 5 and 5 the move stays
    // horizontal.
    if (shiftHeld())
    {
        const double a = std::trunc (std::abs (dx)), b = std::trunc (std::abs (dy));
        if (b > a && a <= 9)
            dx = 0;
        else if (b <= a && b <= 9)
            dy = 0;
    }
    // Cord midpoints follow the patching rectangles, so a move that writes just the presentation
    // rectangle leaves them alone. The patching name is placed first in the list above for this
    // test.
    const bool writesPatching = which.front() == patching;
    t_rect firstBefore {};
    // Read before the boxes are written, so the distance this step really covers can be measured
    // afterwards. Boxes are set from their start values, but midpoints are shifted from where they
    // are now: after offsets of 5 and then 8, the second step moves them by 3.
    if (writesPatching)
        jbox_get_rect_for_sym (movingSet.getFirst()->getObject(), patching, &firstBefore);
    t_jpatchercontroller* c = controllerOf (patcher);
    jpatcher_beginbulkupdate (patcher);
    for (auto* bc : movingSet)
    {
        t_atom a;
        atom_setobj (&a, bc->getObject());
        for (t_symbol* name : which)
        {
            t_rect r {};
            if (jbox_get_rect_for_sym (bc->getObject(), name, &r) != QOR_ERR_NONE)
                continue;
            r.x = prop (bc, PROP_START_X, r.x) + dx;
            r.y = prop (bc, PROP_START_Y, r.y) + dy;
            jpatchercontroller_setboxrect (c, 0, &a, name, &r);
        }
    }
    jpatcher_finishbulkupdate (patcher);
    if (writesPatching && c != nullptr)
    {
        std::vector<t_atom> boxes = atomsOf (movingSet);
        long nl = 0;
        t_atom* lines = nullptr;
        jpatcher_getfullyconnectedlines (patcher, static_cast<long> (boxes.size()), boxes.data(), &nl, &lines);
        t_rect firstAfter {};
        jbox_get_rect_for_sym (movingSet.getFirst()->getObject(), patching, &firstAfter);
        if (nl > 0 && lines != nullptr)
        {
            // Midpoints are saved before movelines first changes them. Saving again on a later
            // step would record positions that had already been moved.
            if (firstMoveStep)
                jpatchercontroller_savelinemidpoints (c, nl, lines);
            jpatchercontroller_movelines (c, 0, nl, lines, firstAfter.x - firstBefore.x, firstAfter.y - firstBefore.y);
        }
        sysmem_freeptr (lines);
    }
    // Cleared even when the step found no cords, so midpoints are not saved later in the same
    // drag.
    firstMoveStep = false;
    updateDragoverFeedback (false);
}

// Clearing moving first makes a nested call from the notification return at once. The notification
// and the feedback update run while movingSet is still filled; finishMoveOrSizeObjects then
// empties it.
void PatcherComponent::endMoveBoxes()
{
    if (! moving)
        return;
    moving = false;
    object_notify (view, gensym ("endmoveboxes"), nullptr);
    updateDragoverFeedback (true);
    finishMoveOrSizeObjects();
}

// --- sizing ----------------------------------------------------------------------------

void PatcherComponent::beginSizeSelectedBoxes (bool fromMouse, SizingMode mode)
{
    long n = 0;
    t_atom* av = nullptr;
    getSelectedBoxes (&n, &av);
    if (n > 0 && av != nullptr)
        beginSizeBoxes (n, av, fromMouse, mode);
    sysmem_freeptr (av);
}

void PatcherComponent::beginSizeBoxes (long n, t_atom* atoms, bool, SizingMode mode)
{
    QOR_ASSERT_MAIN_THREAD();
    // A sizing still in progress is finished first, which closes its transaction, so the new one
    // becomes a separate undo step.
    if (sizing)
        endSizeBoxes();
    t_jpatchercontroller* c = controllerOf (patcher);
    t_symbol* rectname = getPresentation() ? gensym ("presentation_rect") : gensym ("patching_rect");
    if (! transactionOpen && c != nullptr)
    {
        jpatchercontroller_begintransaction_localized (c, gensym (n < 2 ? "sizebox" : "sizeboxes"));
        transactionOpen = true;
    }
    if (c != nullptr)
        jpatchercontroller_saveboxrects_into (c, jpatchercontroller_toptransaction (c), rectname, n, atoms);
    for (long i = n - 1; i >= 0; --i)
    {
        t_jbox* b = jpatcher_boxfromatom (patcher, atoms + i);
        BoxComponent* bc = b != nullptr ? boxComponentFromBox (&b->b_ob) : nullptr;
        t_rect r {};
        if (bc == nullptr || jbox_get_rect_for_sym (&b->b_ob, rectname, &r) != QOR_ERR_NONE)
            continue;
        auto& props = bc->getProperties();
        props.set (PROP_START_X, r.x);
        props.set (PROP_START_Y, r.y);
        props.set (PROP_START_WIDTH, r.width);
        props.set (PROP_START_HEIGHT, r.height);
        props.set (PROP_SIZING_BOX, true);
        movingSet.add (bc);
    }
    sizing = true;
    sizingMode = mode;
    boundsFrozen = true;
}

// Like moveBoxes, takes offsets measured from the start of the drag and rebuilds each rectangle
// from the stored start values, so rounding and size corrections do not pile up from step to step.
void PatcherComponent::sizeBoxes (double dx, double dy)
{
    QOR_ASSERT_MAIN_THREAD();
    if (! sizing)
        return;
    // The numeric values of SizingMode matter here: 0 moves the left and top edges, and the rest
    // follow clockwise to 7, which moves the left edge alone. Renumbering the enum would drag the
    // wrong edges.
    const int m = static_cast<int> (sizingMode);
    const bool movesLeft = m == 0 || m == 6 || m == 7, movesTop = m == 0 || m == 1 || m == 2;
    const double left0 = movesLeft ? dx : 0, right0 = (m == 2 || m == 3 || m == 4) ? dx : 0;
    const double top0 = movesTop ? dy : 0, bottom0 = (m == 4 || m == 5 || m == 6) ? dy : 0;
    t_symbol* rectname = getPresentation() ? gensym ("presentation_rect") : gensym ("patching_rect");
    t_symbol* const s_fontsize = gensym ("fontsize");
    t_jpatchercontroller* c = controllerOf (patcher);
    const bool shift = shiftHeld();
    jpatcher_beginbulkupdate (patcher);
    for (auto* bc : movingSet)
    {
        auto* b = reinterpret_cast<t_jbox*> (bc->getObject());
        if (b->b_nogrow)
            continue;
        const bool grows = b->b_growy || b->b_growboth;
        // A box with b_growy but not b_growboth keeps its proportions even without shift; other
        // boxes do so while shift is held.
        const bool keep = (b->b_growy && ! b->b_growboth) || shift;
        // For a box of fixed height, shift scales the text along with the box, provided it has a
        // fontsize attribute.
        const bool scaleFont = ! grows && shift && object_attr_get (b, s_fontsize) != nullptr;
        double left = left0, right = right0, top = top0, bottom = bottom0;
        t_rect cur {};
        jbox_get_rect_for_sym (&b->b_ob, rectname, &cur);
        const t_rect start { prop (bc, PROP_START_X, cur.x), prop (bc, PROP_START_Y, cur.y),
                             prop (bc, PROP_START_WIDTH, cur.width), prop (bc, PROP_START_HEIGHT, cur.height) };
        t_rect r {};
        // The first pass tries the dragged edges and lets the box correct the size; the second
        // rebuilds the rectangle with the correction put into the dragged edge, so the opposite
        // edge stays put. With x 100, width 50 and the left edge dragged by 30, the width is 20;
        // if the box accepts 32, left becomes 18 and the result is x 118, width 32, right edge
        // still 150.
        for (int pass = 0; pass < 2; ++pass)
        {
            double L = start.x + left, T = start.y + top;
            double R = start.x + start.width + right, B = start.y + start.height + bottom;
            if (keep)
                constrainAspectRatio (sizingMode, L, T, R, B, start);
            r = { L, T, R - L, B - T };
            // Font scaling uses the proportional rectangle as it is, skipping both the
            // fixed-height reset and the size check.
            if (scaleFont)
                break;
            // A box that cannot grow in height gets its start y and height back, whatever the drag
            // or the proportions made of them.
            if (! grows)
            {
                r.y = start.y;
                r.height = start.height;
            }
            t_rect accepted = r;
            jbox_checksize (b, rectname, &accepted);
            bool corrected = false;
            if (accepted.width != r.width)
            {
                if (movesLeft) left -= accepted.width - r.width;
                else           right += accepted.width - r.width;
                corrected = true;
            }
            if (accepted.height != r.height)
            {
                if (movesTop) top -= accepted.height - r.height;
                else          bottom += accepted.height - r.height;
                corrected = true;
            }
            if (! corrected)
                break;
        }
        t_atom a;
        atom_setobj (&a, b);
        if (scaleFont)
        {
            // Shift may be pressed in the middle of a drag, so the font size is saved on the first
            // scaling step rather than at begin, and before the call below changes it.
            if (prop (bc, PROP_START_FONTSIZE, 0) <= 0)
            {
                const double fs = object_attr_getfloat (b, s_fontsize);
                if (c != nullptr)
                    jpatchercontroller_saveattr (c, jpatchercontroller_toptransaction (c), 1, &a, s_fontsize);
                bc->getProperties().set (PROP_START_FONTSIZE, fs);
            }
            jbox_setrect_scalefontsize (b, rectname, &r);
        }
        else
        {
            // Once shift is released, the font goes back to its size before scaling. Without this
            // the box would keep the scaled text in a rectangle sized the ordinary way.
            const double fs0 = prop (bc, PROP_START_FONTSIZE, 0);
            if (fs0 > 0)
                object_attr_setfloat (b, s_fontsize, fs0);
            jpatchercontroller_setboxrect (c, 0, &a, rectname, &r);
        }
    }
    jpatcher_finishbulkupdate (patcher);
    updateDragoverFeedback (false);
}

void PatcherComponent::endSizeBoxes()
{
    if (! sizing)
        return;
    sizing = false;
    sizingMode = sizeNone;
    updateDragoverFeedback (true);
    finishMoveOrSizeObjects();
}

// Shared end of moving and sizing. The span is taken first because it needs the set that is
// emptied below, and the bounds are released before the view is updated or scrolled.
void PatcherComponent::finishMoveOrSizeObjects()
{
    std::vector<t_atom> boxes = atomsOf (movingSet);
    t_rect span {};
    const bool any = ! boxes.empty()
                     && jpatcher_boxspan (patcher, view, static_cast<long> (boxes.size()), boxes.data(), &span)
                            == QOR_ERR_NONE;
    for (int i = movingSet.size(); --i >= 0;)
    {
        auto& props = movingSet.getUnchecked (i)->getProperties();
        // The font size must go as well, or the next drag would take the old value for its own
        // start size and skip saving the attribute.
        for (auto* id : { &PROP_SIZING_BOX, &PROP_START_X, &PROP_START_Y, &PROP_START_WIDTH, &PROP_START_HEIGHT,
                          &PROP_START_FONTSIZE })
            props.remove (*id);
    }
    movingSet.clear();
    movingSet.minimiseStorageOverheads();
    if (transactionOpen)
    {
        jpatchercontroller_endtransaction (controllerOf (patcher));
        transactionOpen = false;
    }
    boundsFrozen = false;
    if (any)
    {
        t_rect visible {};
        getVisibleCanvasRect (visible);
        // If some part of the moved boxes is in view, the bounds are updated; otherwise the
        // viewport scrolls to them. With an empty set neither happens.
        if (intersects (span, visible))
            doUpdateBounds();
        else
            scrollViewportToShow (span, true);
    }
}

// --- the surface commands of a locked view ------------------------------------------------

BoxComponent* PatcherComponent::getFocusedChildBoxComponent() const
{
    // Focus may sit in a child inside the box, so the search climbs through the parents. The first
    // BoxComponent met decides: if it is not one of this surface's boxes the result is null, and
    // the climb does not go on to an outer box.
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* bc = dynamic_cast<BoxComponent*> (c))
            return boxComponents.contains (bc) ? bc : nullptr;
    return nullptr;
}

// Does nothing when no box of this surface has focus or when its object has no method for the
// selector, so the menu commands can be called at any time.
void PatcherComponent::menu_sendToFocusedBox (const char* selector)
{
    if (auto* bc = getFocusedChildBoxComponent())
    {
        t_object* o = jbox_getobject (reinterpret_cast<t_jbox*> (bc->getObject()));
        if (o != nullptr && zgetfn (o, gensym (selector)))
            object_method (o, gensym (selector), view);
    }
}

void PatcherComponent::menu_cut()                { menu_sendToFocusedBox ("bcut"); }
void PatcherComponent::menu_copy (bool)          { menu_sendToFocusedBox ("bcopy"); }
void PatcherComponent::menu_paste (bool)         { menu_sendToFocusedBox ("bpaste"); }
void PatcherComponent::menu_clear()              { menu_sendToFocusedBox ("bclear"); }
void PatcherComponent::menu_dup()                {}

// Works on the selected boxes rather than the focused one, and passes over objects that have no
// reference method.
void PatcherComponent::menu_reference()
{
    long n = 0;
    t_atom* av = nullptr;
    getSelectedBoxes (&n, &av);
    for (long i = 0; i < n && av != nullptr; ++i)
        if (auto* box = static_cast<t_object*> (atom_getobj (av + i)))
            if (t_object* o = jbox_getobject (reinterpret_cast<t_jbox*> (box)); o != nullptr && zgetfn (o, gensym ("reference")))
                object_method (o, gensym ("reference"));
    sysmem_freeptr (av);
}
