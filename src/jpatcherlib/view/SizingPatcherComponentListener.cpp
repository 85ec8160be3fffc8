// jpatcherlib/view/SizingPatcherComponentListener.cpp: see the header.
//
// Each step is worked out from scratch: the lead box's rectangle as the
// surface's drag left it, corrected edge by edge; guides are made anew at
// every step. Corrections are written with the box's own rectangle call, so
// the drag's undo step (which saved the rectangles at its begin) undoes them
// too. Main thread only.
#include "jpatcherlib/view/SizingPatcherComponentListener.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/boxsets.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_geometry.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/view/AlignmentGuideComponent.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/ZoomController.h"
#include "jpatcherlib/view/view_hooks.h"
#include "jpatcherlib/commands/commands_hooks.h"
#include "juceext/XDisplay.h"
#include "qor/qor.h"

namespace
{
// Accompanies a drag of boxes from its begin call through its steps to its end call. The begin
// clears what an earlier drag left and makes the bubble. Each step collects the surface's current
// boxes, picks a lead box, lets snapBoxes work out one correction, and then reads the corrected
// rectangle back for the readout. The end takes the readout down and lets the guides go. The flag
// mouseDriven, set at the begin, decides the snap threshold, whether corrected rectangles are
// written, and how the guides leave. The bubble sits in a safe pointer, while the two guides are
// plain pointers that freeAlignmentGuides deletes and nulls.
t_jbox* asBox (t_object* o) { return reinterpret_cast<t_jbox*> (o); }

t_rect rectFor (t_object* box, t_object* view)
{
    t_rect r {};
    jbox_get_rect_for_view (box, view, &r);
    return r;
}

// The preference is asked for at every call and not remembered, so begin, readout and end each act
// on its value at that moment.
bool layoutBubbles()
{
    return preferences_getlong ("layoutbubbles") != 0;
}

// The atoms keep the order of the set. Callers rely on that: index 0 is the lead of a move without
// the mouse, and the box whose growth sizedBox reports.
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

// The arguments are unchecked varargs, so the callers cast rectangle values to int before handing
// them to %d. The bytes ce 94 in their formats are the UTF-8 form of the Greek capital delta,
// which is why the result is decoded as UTF-8.
juce::String format (const char* fmt, ...)
{
    char text[512];   // at most 511 characters: a longer description is cut
    va_list args;
    va_start (args, fmt);
    std::vsnprintf (text, sizeof text, fmt, args);
    va_end (args);
    return juce::String::fromUTF8 (text);
}

// Gives an empty string when the box has no such symbol, so that the %s in the callers' formats
// always gets a string.
const char* description (t_object* box)
{
    t_symbol* d = object_attr_getsym (box, gensym ("description"));
    return d != nullptr ? d->s_name : "";
}

// A cord from the lead box to a box that stays, whose other end lies within
// the threshold horizontally: what lining it up needs.
struct CordSnap
{
    // Stays false when no cord qualifies, and the coordinates below then mean nothing.
    bool found = false;
    long k = 0;               // the lead's outlet or inlet number
    bool leadIsInlet = false;
    double ax = 0, ay = 0;    // the lead's end
    double ox = 0, oy = 0;    // the other end
};

// Walks the patcher's cords and keeps the one with the smallest horizontal gap between its two
// ends. Cords whose other box moves too are passed over, since both ends shift together. A later
// cord has to be strictly closer to win: with a threshold of 5, gaps of 4, 2 and 2 select the
// second cord.
CordSnap snapToConnection (t_jpatcher* p, t_object* lead, const std::vector<t_atom>& moving, bool sizing, double threshold)
{
    CordSnap best;
    if (sizing || threshold <= 0)
        return best;   // only a move lines a cord up (a size from an edge would need k > 0 of a count)
    auto isMoving = [&] (t_jbox* b) {
        for (const t_atom& a : moving)
            if (atom_getobj (&a) == b)
                return true;
        return false;
    };
    // One above the threshold, so that the first gap within the limit is accepted. With a
    // threshold of 5 this starts at 6, and a gap of exactly 5 still counts.
    double bestGap = threshold + 1;
    for (t_object* o = jpatcher_get_firstline (&p->p_ob); o != nullptr; o = jpatchline_get_nextline (o))
    {
        auto* l = reinterpret_cast<t_jpatchline*> (o);
        long mid = 0;
        if (jpatchline_midpoints (l, &mid) != nullptr && mid > 0)
            continue;   // a cord with bends does not become straight by a move
        CordSnap c;
        if (l->box1 == asBox (lead) && l->box2 != nullptr && ! isMoving (l->box2))
        {
            c.k = (long) l->outletnum;
            jpatchline_getstartpoint (l, &c.ax, &c.ay);
            jpatchline_getendpoint (l, &c.ox, &c.oy);
        }
        else if (l->box2 == asBox (lead) && l->box1 != nullptr && ! isMoving (l->box1))
        {
            c.k = (long) l->inletnum;
            c.leadIsInlet = true;
            // Here the lead holds the cord's end point, so the two calls are swapped against the
            // branch above. In both cases ox - ax is then the shift that the lead needs.
            jpatchline_getendpoint (l, &c.ax, &c.ay);
            jpatchline_getstartpoint (l, &c.ox, &c.oy);
        }
        else
            continue;
        const double gap = std::abs (c.ox - c.ax);
        if (gap <= threshold && gap < bestGap)
        {
            bestGap = gap;
            best = c;
            best.found = true;
        }
    }
    return best;
}
} // namespace

SizingPatcherComponentListener::SizingPatcherComponentListener (PatcherComponent* o) : owner (o)
{
}

SizingPatcherComponentListener::~SizingPatcherComponentListener()
{
    // The bubble can be a desktop window of its own, so it would not disappear along with the
    // surface.
    if (auto* b = getBubble())
        viewhook_bubbledismiss (b);
    freeAlignmentGuides (false);
    stopTimer();
}

SizingPatcherComponentListener* SizingPatcherComponentListener::of (PatcherComponent* surface)
{
    for (auto* l : surface->getPatcherComponentListeners())
        if (auto* s = dynamic_cast<SizingPatcherComponentListener*> (l))
            return s;
    return nullptr;
}

juce::Component* SizingPatcherComponentListener::getBubble() const noexcept
{
    return bubble.getComponent();
}

void SizingPatcherComponentListener::freeingPatcherComponent (PatcherComponent*)
{
    // This must stay the last statement, as no member may be touched after it. It also requires
    // the listener to have been created with new.
    delete this;
}

void SizingPatcherComponentListener::begin (bool driven)
{
    // A move without the mouse leaves the timer running for its guides. If it ran on, it would
    // remove the guides of the drag that starts now.
    stopTimer();
    freeAlignmentGuides (false);
    // Has to be set before the first step, because threshold() and snapBoxes read it.
    mouseDriven = driven;
    readoutTitle.clear();
    readoutText.clear();
    if (! layoutBubbles())
        return;
    // A bubble left from an earlier drag goes first, so that one listener does not show two.
    // Deleting it also makes the safe pointer read null.
    if (auto* b = getBubble())
        delete b;
    // When no bubble comes back the pointer stays null, and readout then writes to the clue area
    // even though the preference is on.
    auto* b = viewhook_bubblenew (0, 0, 0, false);
    if (b == nullptr)
        return;
    // The flags let clicks and keys pass by the bubble, so it cannot take them from the drag.
    // Without a display the bubble stays off the desktop: showAt then just sets its text, and end
    // deletes it directly instead of dismissing it.
    if (qor::xdisplay::available())
        b->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                         | juce::ComponentPeer::windowIgnoresKeyPresses);
    bubble = b;
}

void SizingPatcherComponentListener::end()
{
    if (layoutBubbles())
    {
        if (auto* b = getBubble())
        {
            if (b->isOnDesktop())
                viewhook_bubbledismiss (b);
            else
                delete b;
        }
        bubble = nullptr;
    }
    else
    {
        readoutTitle.clear();   // the clue window is cleared
        readoutText.clear();
        commandshook_clueclear();
    }
    // After a mouse drag the guides start to fade at once. After any other move or size they stay
    // for guideLingerTime, 950 ms, and the timer callback fades them.
    if (mouseDriven)
        freeAlignmentGuides (true);
    else
        startTimer (guideLingerTime);
}

void SizingPatcherComponentListener::moveBoxBegin (PatcherComponent*, bool driven) { begin (driven); }
void SizingPatcherComponentListener::sizeBoxBegin (PatcherComponent*, bool driven) { begin (driven); }
void SizingPatcherComponentListener::moveBoxEnd (PatcherComponent*)                { end(); }
void SizingPatcherComponentListener::sizeBoxEnd (PatcherComponent*)                { end(); }

void SizingPatcherComponentListener::timerCallback()
{
    freeAlignmentGuides (true);
}

void SizingPatcherComponentListener::freeAlignmentGuides (bool fade)
{
    // Goes over the addresses of the two members, so that each pointer is nulled along with the
    // deletion. A pointer left behind would be deleted again at the next step.
    for (auto** guide : { &verticalGuide, &horizontalGuide })
    {
        if (*guide == nullptr)
            continue;
        // the fade's proxy image needs a display to be measured against
        if (fade && (*guide)->isShowing() && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            juce::Desktop::getInstance().getAnimator().fadeOut (*guide, (int) PatcherComponent::s_boxfadetime);
        // The guide can be deleted while its fade is still running, because the animator moves a
        // proxy image and not the guide itself.
        delete *guide;
        *guide = nullptr;
    }
}

// Sends the text to one of two places. The bubble gets the text alone and the title is left empty;
// the clue area gets a title chosen by whether n is 1, plus the text. Both strings are kept for
// the getters.
void SizingPatcherComponentListener::readout (PatcherComponent* surface, const t_rect& span, const juce::String& text,
                                              const char* one, const char* several, long n)
{
    if (layoutBubbles() && getBubble() != nullptr)
    {
        readoutTitle.clear();
        readoutText = text;
        showAt (surface, span, text);
        return;
    }
    readoutTitle = n == 1 ? one : several;
    readoutText = text;
    commandshook_cluewritetext (0, readoutTitle.toRawUTF8(), readoutText.toRawUTF8());
}

void SizingPatcherComponentListener::movedBox (PatcherComponent* surface)
{
    const auto& set = surface->getCurrentBoxes();
    if (set.isEmpty())
        return;
    std::vector<t_atom> boxes = atomsOf (set);
    t_jpatcher* p = surface->getPatcher();
    t_object* view = surface->getView();
    t_rect span {};
    jpatcher_boxspan (p, view, (long) boxes.size(), boxes.data(), &span);
    t_object* lead = nullptr;
    // Chooses the box whose edges are snapped. With the mouse it is the box near the pointer if
    // that one is selected, else the moving box that jpatcher_nearestbox finds for the span's top
    // left corner. Without the mouse it is the first of the set.
    if (mouseDriven)
    {
        BoxComponent* near = surface->getMouseNearBox();
        if (near == nullptr)
            return;
        if (near->isSelected())
            lead = near->getObject();
        else
            jpatcher_nearestbox (p, view, (long) boxes.size(), boxes.data(), &lead, span.x, span.y);
    }
    else
        lead = static_cast<t_object*> (atom_getobj (boxes.data()));
    if (lead == nullptr)
        return;
    // The mask is 19: left, top and the move bit. The right and bottom bits are absent because a
    // move shifts those edges by the same amount as the left and top ones.
    snapBoxes (surface, (long) boxes.size(), boxes.data(), lead, 1 | 2 | 16);

    // Read after snapBoxes, so that the readout reports the corrected position and not the one the
    // drag left.
    const t_rect r = rectFor (lead, view);
    BoxComponent* lc = surface->boxComponentFromBox (lead);
    // The position at the start of the drag is looked up as a property of the box's component. If
    // it is missing, 0 stands in, and the readout then shows the position itself instead of a
    // distance.
    const double sx = lc != nullptr ? (double) lc->getProperties().getWithDefault ("start_x", 0.0) : 0.0;
    const double sy = lc != nullptr ? (double) lc->getProperties().getWithDefault ("start_y", 0.0) : 0.0;
    // The casts cut toward zero: a move from 10 to 12.7 reads 2, and one from 10 to 7.3 reads -2.
    const int dx = (int) (r.x - sx), dy = (int) (r.y - sy);
    juce::String text;
    t_symbol* font = preferences_getsym ("system_fontname");
    // 0x394 is the code point of the Greek capital delta. The short form with that letter is used
    // when the system font can draw it; otherwise plain dx and dy are written, and a single box
    // also gets its description and position.
    if (font != nullptr && jgraphics_fontname_hasglyph (font->s_name, 0x394))
        text = format ("\xce\x94x: %d \xce\x94y: %d", dx, dy);
    else if (boxes.size() == 1)
        text = format ("%s: dx: %d dy: %d, x: %d y: %d", description (lead), dx, dy, (int) r.x, (int) r.y);
    else
        text = format ("dx: %d dy: %d", dx, dy);
    if (mouseDriven)
        readout (surface, span, text, "Move Object", "Move Objects", (long) boxes.size());
}

void SizingPatcherComponentListener::sizedBox (PatcherComponent* surface)
{
    const auto& set = surface->getCurrentBoxes();
    if (set.isEmpty())
        return;
    std::vector<t_atom> boxes = atomsOf (set);
    t_jpatcher* p = surface->getPatcher();
    t_object* view = surface->getView();
    t_rect span {};
    jpatcher_boxspan (p, view, (long) boxes.size(), boxes.data(), &span);
    BoxComponent* near = surface->getMouseNearBox();
    if (near == nullptr)
        return;
    // The modes run clockwise round the box from its top left corner: 0 is left and top, 1 top, 2
    // top and right, 3 right, and so on to 7, left. Corners set two bits, sides one. Mode 2, for
    // instance, gives 2 | 4 = 6.
    const int m = (int) surface->getSizingMode();
    long mask = 0;
    if (m == 0 || m == 6 || m == 7) mask |= 1;
    if (m == 0 || m == 1 || m == 2) mask |= 2;
    if (m == 2 || m == 3 || m == 4) mask |= 4;
    if (m == 4 || m == 5 || m == 6) mask |= 8;
    snapBoxes (surface, (long) boxes.size(), boxes.data(), near->getObject(), mask);

    // The snap is led by the box near the mouse, but the growth is reported for the first box of
    // the set. The two can differ when several boxes are sized.
    t_object* first = static_cast<t_object*> (atom_getobj (boxes.data()));
    const t_rect r = rectFor (first, view);
    BoxComponent* fc = surface->boxComponentFromBox (first);
    const double sw = fc != nullptr ? (double) fc->getProperties().getWithDefault ("start_width", 0.0) : 0.0;
    const double sh = fc != nullptr ? (double) fc->getProperties().getWithDefault ("start_height", 0.0) : 0.0;
    const int dw = (int) (r.width - sw), dh = (int) (r.height - sh);
    juce::String text;
    if (boxes.size() > 1)
        text = format ("\xce\x94w: %d \xce\x94h: %d", dw, dh);
    else if (asBox (first)->b_growboth)
        text = format ("%s: \xce\x94w: %d \xce\x94h: %d, w: %d h: %d", description (first), dw, dh, (int) r.width,
                       (int) r.height);
    else
        text = format ("%s: \xce\x94w: %d, w: %d h: %d", description (first), dw, (int) r.width, (int) r.height);
    readout (surface, span, text, "Size Object", "Size Objects", (long) boxes.size());
}

// Lists all boxes of the patcher and lets the intersection call cut the list down in place. On
// every early return the count is 0 and the list null, so a caller can test the count alone. On
// success the list comes from sysmem_newptr, and the caller has to free it with sysmem_freeptr.
void SizingPatcherComponentListener::getNearBoxes (t_jpatcher* p, bool presentation, t_object* box, long* count,
                                                   t_atom** boxes)
{
    *count = 0;
    *boxes = nullptr;
    t_symbol* which = gensym (presentation ? "presentation_rect" : "patching_rect");
    t_rect r {};
    if (jbox_get_rect_for_sym (box, which, &r) != QOR_ERR_NONE)
        return;
    // Moves the corner out by 10 and adds 20 to both sides: a box at 100, 50 of 60 by 20 searches
    // 90, 40 of 80 by 40.
    t_rect grown { r.x - 10, r.y - 10, r.width + 20, r.height + 20 };
    const long total = jpatcher_getcount (p);
    if (total <= 0)
        return;
    auto* av = reinterpret_cast<t_atom*> (sysmem_newptr ((t_ptr_int) (sizeof (t_atom) * (size_t) total)));
    if (av == nullptr)
        return;
    long n = 0;
    // The second condition keeps the writes within the allocation, which was sized from the count
    // taken before the walk.
    for (t_object* b = jpatcher_get_firstobject (&p->p_ob); b != nullptr && n < total; b = jbox_get_nextobject (b))
        atom_setobj (av + n++, b);
    // n goes in as the number of boxes gathered and comes out as the number kept.
    if (jpatcher_rectintersectsboxrect (p, &grown, which, &n, av) != QOR_ERR_NONE || n <= 0)
    {
        sysmem_freeptr (av);
        return;
    }
    *count = n;
    *boxes = av;
}

// Works on the four edges L, T, R and B of the lead. Objects are tried first, a cord before box
// edges, and the grid then handles an axis that found no object. The edges are turned into
// differences against the start rectangle, the guides are made from these, and a mouse drag adds
// them to all moving boxes. The same correction goes to every box, so their distances to each
// other are kept during a move.
void SizingPatcherComponentListener::snapBoxes (PatcherComponent* surface, long n, t_atom* boxes, t_object* lead,
                                                long mask)
{
    if (n <= 0 || lead == nullptr)
        return;
    t_object* view = surface->getView();
    t_jpatcher* p = surface->getPatcher();
    bool grid = object_attr_getchar (view, gensym ("gridsnap")) != 0;
    bool objects = object_attr_getchar (view, gensym ("snaptoobjects")) != 0;
    const bool presentation = surface->getPresentation();
    // Comes before the early return below, so that guides of the previous step vanish when
    // snapping is switched off in mid-drag.
    freeAlignmentGuides (false);
    if (juce::ModifierKeys::currentModifiers.isCommandDown())
    {
        // The command key inverts the settings for this step. If either kind of snapping is on,
        // both go off; if both are off, snapping to objects comes on and the grid stays off.
        const bool either = grid || objects;
        grid = false;
        objects = ! either;
    }
    if (! grid && ! objects)
        return;
    const t_rect start = rectFor (lead, view);
    const double x = start.x, y = start.y, w = start.width, h = start.height;
    double L = x, T = y, R = x + w, B = y + h;
    const double CX = x + w / 2, CY = y + h / 2;
    const bool move = (mask & 16) != 0;
    const double thr = threshold();
    std::vector<t_atom> moving (boxes, boxes + n);
    CordSnap cord;
    t_object* vbox = nullptr;
    t_object* hbox = nullptr;
    double gx = 0, gy = 0;
    // -1 means not gathered yet. getNearBoxes sets 0 even when it fails, so the list is built at
    // most once per step, though both axes may ask for it.
    long nearCount = -1;
    t_atom* nearBoxes = nullptr;
    auto gatherNear = [&] {
        if (nearCount < 0)
            getNearBoxes (p, presentation, lead, &nearCount, &nearBoxes);
    };
    // The coordinates are passed by reference and may be changed. The callers therefore hand in
    // copies, and take over just the axis they are working on, and only after a hit.
    auto snap = [&] (double& px, double& py, long kind, long nc, t_atom* cand) {
        return jpatcher_snappointtoobject (p, view, &px, &py, nc, cand, thr, n, boxes, kind);
    };
    if (objects)
    {
        if (! presentation)
        {
            // Cords are considered in the patching view alone, not in presentation.
            cord = snapToConnection (p, lead, moving, ! move, thr);
            if (cord.found)
            {
                // With the lead's end at x = 100 and the other end at 103, L grows by 3 and the
                // cord becomes vertical.
                const double diff = cord.ox - cord.ax;
                if (move)
                    L += diff;
            }
        }
        // A cord that was found settles the horizontal position, so the edges are not tried for
        // it. The vertical position is still matched to other boxes in the block that follows.
        if (! cord.found)
        {
            double px = L, py = T;
            if (mask & 1)
            {
                if ((vbox = snap (px, py, 1, 0, nullptr)) != nullptr)
                    gx = L = px;
            }
            else
            {
                double cx = CX, cy = CY;
                if ((vbox = snap (cx, cy, 6, 0, nullptr)) != nullptr)
                {
                    gx = cx;
                    L += cx - CX;
                }
            }
            // A hit on the right edge means two things. In a move the whole box shifts, so the
            // difference goes to L: with R = 60 and a hit at 63, L grows by 3. In a size R alone
            // takes the new value.
            auto applyRight = [&] (double newR) {
                gx = newR;
                if (move)
                    L += newR - R;
                else
                    R = newR;
            };
            if (vbox == nullptr)
            {
                double rx = R, ry = B;
                if ((vbox = snap (rx, ry, 3, 0, nullptr)) != nullptr)
                    applyRight (rx);
            }
            if (vbox == nullptr)
            {
                // The nearby boxes are the last resort, asked for when the tries without a
                // candidate list gave nothing.
                gatherNear();
                if (nearCount > 0)
                {
                    double lx = L, ly = T;
                    if ((vbox = snap (lx, ly, 3, nearCount, nearBoxes)) != nullptr)
                        gx = L = lx;
                    else
                    {
                        double rx = R, ry = B;
                        if ((vbox = snap (rx, ry, 1, nearCount, nearBoxes)) != nullptr)
                            applyRight (rx);
                    }
                }
            }
        }
        {
            // The vertical counterpart of applyRight: a move carries the difference over to T, a
            // size changes B alone.
            auto applyBottom = [&] (double newB) {
                gy = newB;
                if (move)
                    T += newB - B;
                else
                    B = newB;
            };
            if (mask & 2)
            {
                double px = L, py = T;
                if ((hbox = snap (px, py, 2, 0, nullptr)) != nullptr)
                    gy = T = py;
            }
            else
            {
                double cx = CX, cy = CY;
                if ((hbox = snap (cx, cy, 5, 0, nullptr)) != nullptr)
                {
                    gy = cy;
                    T += cy - CY;
                }
            }
            if (hbox == nullptr)
            {
                double rx = R, ry = B;
                if ((hbox = snap (rx, ry, 4, 0, nullptr)) != nullptr)
                    applyBottom (ry);
            }
            if (hbox == nullptr)
            {
                gatherNear();
                if (nearCount > 0)
                {
                    double lx = L, ly = T;
                    if ((hbox = snap (lx, ly, 4, nearCount, nearBoxes)) != nullptr)
                        gy = T = ly;
                    else
                    {
                        double rx = R, ry = B;
                        if ((hbox = snap (rx, ry, 2, nearCount, nearBoxes)) != nullptr)
                            applyBottom (ry);
                    }
                }
            }
        }
    }
    if (grid)
    {
        // An object hit has priority over the grid, and each axis is decided by itself: a box can
        // sit on a cord horizontally and on the grid vertically. The grid call snaps whole points,
        // so the coordinate of the other axis is discarded here.
        if (vbox == nullptr && ! cord.found)
        {
            double a = L, b = T, c = R, d = B;
            jpatcher_snappointtogrid (p, &a, &b);
            jpatcher_snappointtogrid (p, &c, &d);
            L = a;
            R = c;
        }
        if (hbox == nullptr)
        {
            double a = L, b = T, c = R, d = B;
            jpatcher_snappointtogrid (p, &a, &b);
            jpatcher_snappointtogrid (p, &c, &d);
            T = b;
            B = d;
        }
    }
    // Puts back the edges that the drag does not hold, whatever the steps above did to them. When
    // the right side is sized, for example, the left edge cannot wander.
    if (! (mask & 1)) L = x;
    if (! (mask & 2)) T = y;
    if (! (mask & 4)) R = x + w;
    if (! (mask & 8)) B = y + h;
    const double dx = L - x, dy = T - y;
    double dr = R - (x + w), db = B - (y + h);
    if (move)
    {
        // In a move the far edges follow the near ones, which makes the size corrections dW and dH
        // below come out as 0.
        dr = dx;
        db = dy;
    }
    if (cord.found)
    {
        const double gap = std::abs (cord.ay - cord.oy);
        // Keeps the guide clear of the cord's two ends, and less so for short cords. A height of
        // 10 gives an inset of 2, at 14 the formula would reach the fixed 4, and at 6 or less it
        // is 0.
        const double inset = gap < 14 ? juce::jmax (0.0, (gap - 6) / 2) : 4.0;
        double y1, y2;
        if (cord.leadIsInlet)
        {
            // The guide is drawn downwards from the outlet's end to the inlet's, so which end
            // belongs to the lead decides which one gets the correction dy. The other box stays
            // where it is.
            y1 = cord.oy;
            y2 = cord.ay + dy;
        }
        else
        {
            y1 = cord.ay + dy;
            y2 = cord.oy;
        }
        y1 += inset;
        y2 -= inset;
        // No guide is made when the insets use up the whole height or the inlet lies above the
        // outlet.
        if (y2 > y1)
            verticalGuide = new AlignmentGuideComponent (surface, { cord.ox + 4, y1 }, { cord.ox + 4, y2 });
    }
    else if (vbox != nullptr)
    {
        const t_rect b = rectFor (vbox, view);
        verticalGuide = new AlignmentGuideComponent (surface, { gx, juce::jmin (b.y, y + dy) },
                                                     { gx, juce::jmax (b.y + b.height, y + dy + h + db) });
    }
    if (hbox != nullptr)
    {
        const t_rect b = rectFor (hbox, view);
        horizontalGuide = new AlignmentGuideComponent (surface, { juce::jmin (b.x, x + dx), gy },
                                                       { juce::jmax (b.x + b.width, x + dx + w + dr), gy });
    }
    if (mouseDriven)
    {
        // Size change is the movement of the far edge less that of the near one. Pulling the left
        // edge from 100 to 97 gives dx = -3 and dr = 0, so the width grows by 3.
        const double dW = dr - dx, dH = db - dy;
        for (long i = 0; i < n; ++i)
        {
            auto* o = static_cast<t_object*> (atom_getobj (boxes + i));
            // The surface is asked by address before the box is touched, since a box deleted
            // during the drag must not be read.
            if (o == nullptr || ! surface->holdsBox (o))
                continue;   // gone since the drag began
            t_jbox* b = asBox (o);
            t_rect r = rectFor (o, view);
            r.x += dx;
            r.y += dy;
            if (! b->b_nogrow)
            {
                if (b->b_growboth)
                {
                    r.width += dW;
                    r.height += dH;
                }
                else if (b->b_growy)
                {
                    if (r.width > 0 && r.height > 0)   // a side of 0 has no proportions to keep
                    {
                        const double a = r.width / r.height;
                        // The larger correction in whole units leads and the other side follows
                        // from the proportions. A box of 200 by 100 with dW = 5 and dH = 3 becomes
                        // 205 by 102.5. On a tie the height leads.
                        if (std::abs (std::trunc (dW)) > std::abs (std::trunc (dH)))
                        {
                            r.width += dW;
                            r.height = r.width / a;
                        }
                        else
                        {
                            r.height += dH;
                            r.width = r.height * a;
                        }
                    }
                    else
                    {
                        r.width += dW;
                        r.height += dH;
                    }
                }
                else
                    r.width += dW;
            }
            jbox_set_rect_for_view (o, view, &r);
        }
    }
    sysmem_freeptr (nearBoxes);
}

void SizingPatcherComponentListener::showAt (PatcherComponent* surface, const t_rect& r, const juce::String& text)
{
    auto* b = getBubble();
    if (b == nullptr)
        return;
    int l = 0, t = 0, rr = 0, bb = 0;
    surface->canvasToScreen (r.x, r.y, l, t);
    surface->canvasToScreen (r.x + r.width, r.y + r.height, rr, bb);
    // Leaves a margin of 10 screen pixels round the boxes: screen edges at 200 and 260 give an
    // area starting at 190 and 80 wide. jmax keeps the sides from becoming negative.
    const juce::Rectangle<int> area (l - 10, t - 10, juce::jmax (0, rr - l + 20), juce::jmax (0, bb - t + 20));
    if (b->isOnDesktop())
        viewhook_bubbleshowat (b, area, text);
    else
        viewhook_bubblesettext (b, text);
}
