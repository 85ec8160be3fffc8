// jpatcherlib/view/PatcherComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/ChildrenOnlyPainting.h"
#include "core/object/symbol.h"

#include <cmath>
#include <limits>
#include <vector>

#include "core/object/plugin_call.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherContentComponent.h"
#include "jpatcherlib/view/PatcherLayerComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/PatcherWorldComponent.h"
#include "jpatcherlib/view/AssistancePatcherComponentListener.h"
#include "jpatcherlib/view/SignalProbePatcherComponentListener.h"
#include "jpatcherlib/view/ComponentFader.h"
#include "jpatcherlib/view/PatchlineHandleComponent.h"
#include "jpatcherlib/view/SizingPatcherComponentListener.h"
#include "jpatcherlib/view/PatcherComponentDisableScreen.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

juce::int64 PatcherComponent::s_boxfadetime = 200;
juce::int64 PatcherComponent::s_scrollanimatetime = 200;

namespace {

enum { kBackgroundLayer, kBoxLayer, kCordLayer, kAdornmentLayer, kPatchingOverlay, kPresentationOverlay };

t_jbox* asBox (t_object* o)
{
    return jbox_isbox (o) ? reinterpret_cast<t_jbox*> (o) : nullptr;
}

int nearest (double v)
{
    return ZoomController::nearestSaturated (v);
}

// A cord's "hidden" attribute is its record's field (read directly, as the
// attribute lookup cost each cord of a new view twice)
bool patcherCordHidden (t_object* cord)
{
    return reinterpret_cast<t_jpatchline*> (cord)->hidden != 0;
}

}  // namespace

PatcherComponent::PatcherComponent (t_jpatcher* p, t_object* v)
    : juce::Component ("patcher"), patcher (p), view (v), zoomController (this, nullptr)
{
    QOR_ASSERT_MAIN_THREAD();
    definePreferences();
    boundsTask = qelem_new (this, qor::as_method (boundsTaskRun));
    content = new PatcherContentComponent (this);
    world = new PatcherWorldComponent();
    const char* names[6] = { "background", "boxes", "cords", "adornments", "patching overlay", "presentation overlay" };
    for (int i = 0; i < 6; ++i)
        layers[i] = new PatcherLayerComponent (this, names[i]);
    for (int i = kAdornmentLayer; i <= kPresentationOverlay; ++i)
        ownedOverlays[i - kAdornmentLayer].reset (layers[i]);
    layers[kCordLayer]->setInterceptsMouseClicks (false, false);
    layers[kBackgroundLayer]->setIndexed (true);   // boxes: hit tests look only near the pointer
    layers[kBoxLayer]->setIndexed (true);
    zoomController.setWorld (world);
    content->addAndMakeVisible (world);
    for (auto* l : layers)
        world->addAndMakeVisible (l);
    viewport = new PatcherViewport (this);
    ownedViewport.reset (viewport);
    addAndMakeVisible (viewport);
    viewport->setViewedComponent (content, true);
    world->setBounds (-ZoomController::kOrigin, -ZoomController::kOrigin, 65536, 65536);
    for (auto* l : layers)
        l->setBounds (0, 0, 65536, 65536);
    // the containers between the window and the boxes paint their children
    // without the toolkit's walk over all of them: the viewport, its holder of
    // the content, the world and the layers draw nothing themselves; the
    // content and this surface draw only at times (see paint)
    ChildrenOnlyPainting::install (*this, [this]
    {
        return getLocalBounds().isEmpty() || viewport->getBounds().contains (getLocalBounds());
    });
    ChildrenOnlyPainting::install (*viewport);
    if (auto* holder = content->getParentComponent())
        ChildrenOnlyPainting::install (*holder);
    ChildrenOnlyPainting::install (*content, [c = content] { return ! c->getBackgroundFill().has_value(); });
    ChildrenOnlyPainting::install (*world);
    for (auto* l : layers)
        ChildrenOnlyPainting::install (*l);
    // the surface's own listeners, told last added first: cord hover tools,
    // signal probe, move and size assistance, inlet and outlet assistance
    addPatcherComponentListener (new AssistancePatcherComponentListener (this));
    addPatcherComponentListener (new SizingPatcherComponentListener (this));
    addPatcherComponentListener (new SignalProbePatcherComponentListener (this));
    addPatcherComponentListener (new PatchlinePatcherComponentListener (this));
}

namespace
{
// Tells a box the view goes ("freepatcherview"), as its component's end does.
QOR_CALLS_PLUGIN void tellViewGone (t_object* box, t_object* view)
{
    if (view != nullptr)
        if (method f = zgetfn (box, QOR_SYM_ONCE ("freepatcherview")))
            f (box, view);
}
}  // namespace

QOR_CALLS_PLUGIN PatcherComponent::~PatcherComponent()
{
    QOR_ASSERT_MAIN_THREAD();
    fader.reset();   // pictures still fading leave their layers first
    if (boundsTask != nullptr)
        qelem_free (boundsTask);
    boundsTask = nullptr;
    // the last call a listener receives; the surface's own listeners delete themselves
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            listeners.getUnchecked (i)->freeingPatcherComponent (this);
    listeners.clear();
    releaseHandleState();
    selectedBoxes.clear();
    selectedLines.clear();
    freeCordIndex();   // stops watching the cords
    releaseSharedBoxLayers();   // each box keeps its own reference
    BoxComponent::hideCaption();
    // the boxes that never got a component hear what a component's end tells,
    // one taken off at a time (a box told may free another that waits)
    while (! pendingBoxes.empty())
    {
        t_object* box = pendingBoxes.begin()->first;
        pendingBoxes.erase (pendingBoxes.begin());
        tellViewGone (box, view);
    }
    // the owned parts go now, in the order their declarations give
}

void PatcherComponent::ViewportRelease::operator() (PatcherViewport* vp) const
{
    if (vp == nullptr)
        return;
    if (owner != nullptr)
    {
        owner->world = nullptr;   // the viewport's last area notices must not reach what it deletes now
        owner->content = nullptr;
        owner->viewport = nullptr;
    }
    vp->setViewedComponent (nullptr, true);   // deletes the content, the world and the layers left in it
    delete vp;
}

t_jsurface* PatcherComponent::findSharedBoxLayer (const std::string& key) const
{
    auto it = sharedBoxLayers.find (key);
    return it != sharedBoxLayers.end() ? it->second : nullptr;
}

void PatcherComponent::keepSharedBoxLayer (const std::string& key, t_jsurface* image)
{
    if (image == nullptr)
        return;
    // a bound on what is kept: past it, the images kept so far go (the boxes
    // holding them keep theirs)
    constexpr size_t limit = 512;
    if (sharedBoxLayers.size() >= limit)
        releaseSharedBoxLayers();
    t_jsurface*& slot = sharedBoxLayers[key];
    if (slot != nullptr)
        jgraphics_surface_destroy (slot);
    slot = jgraphics_surface_reference (image);
}

void PatcherComponent::releaseSharedBoxLayers()
{
    for (auto& kept : sharedBoxLayers)
        jgraphics_surface_destroy (kept.second);
    sharedBoxLayers.clear();
}

void PatcherComponent::boundsTaskRun (PatcherComponent* x)
{
    if (x != nullptr)
        x->doUpdateBounds();
}

void PatcherComponent::setBoundsUpdatePending()
{
    if (boundsTask != nullptr && ! makingPendingBox)
        qelem_set (boundsTask);
}

PatcherLayerComponent* PatcherComponent::getLayer (int index) const noexcept
{
    return index >= 0 && index < 6 ? layers[index] : nullptr;
}

bool PatcherComponent::getLocked() const
{
    auto* v = patcherview_cast (view);
    return v == nullptr || v->locked != 0;
}

bool PatcherComponent::getPresentation() const
{
    auto* v = patcherview_cast (view);
    return v != nullptr && v->presentation != 0;
}

bool PatcherComponent::isBoxHiddenInView (t_object* box) const
{
    t_jbox* b = asBox (box);
    auto* v = patcherview_cast (view);
    if (v == nullptr || b == nullptr)
        return jbox_hiddenforview (b, view) != 0;
    return (b->b_hidden && v->locked) || (v->presentation && ! b->b_presentation);
}

PatcherComponent* PatcherComponent::getTopLevelPatcherComponent()
{
    PatcherComponent* top = this;
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* pc = dynamic_cast<PatcherComponent*> (c))
            top = pc;
    return top;
}

BoxComponent* PatcherComponent::findBoxComponent (t_object* box) const
{
    auto it = boxMap.find (box);
    return it != boxMap.end() ? it->second : nullptr;
}

BoxComponent* PatcherComponent::boxComponentFromBox (t_object* box)
{
    if (BoxComponent* bc = findBoxComponent (box))
        return bc;
    auto waiting = box != nullptr ? pendingBoxes.find (box) : pendingBoxes.end();
    if (waiting == pendingBoxes.end())
        return nullptr;
    return makeBoxComponent (box, waiting->second);
}

void PatcherComponent::setBoxCursor (t_object* box, const juce::MouseCursor& cursor)
{
    if (BoxComponent* bc = findBoxComponent (box))
        bc->setMouseCursor (cursor);
    else if (isBoxComponentPending (box))
        pendingCursors[box] = cursor;
}

SelectableComponent* PatcherComponent::findCordComponent (t_object* cord) const
{
    auto it = cordMap.find (cord);
    return it != cordMap.end() ? it->second : nullptr;
}

SelectableComponent* PatcherComponent::cordComponentFromCord (t_object* cord)
{
    if (SelectableComponent* cc = findCordComponent (cord))
        return cc;
    auto waiting = cord != nullptr ? pendingCords.find (cord) : pendingCords.end();
    if (waiting == pendingCords.end())
        return nullptr;
    return makeCordComponent (cord, waiting->second.order);
}

// ---------------------------------------------------------------------------
// Box notices

QOR_CALLS_PLUGIN void PatcherComponent::boxnotify_newobject (t_object* box)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jbox* const jb = asBox (box);
    if (jb == nullptr || findBoxComponent (box) != nullptr || pendingBoxes.count (box) != 0)
        return;
    if (boxComponents.isEmpty() && pendingBoxes.empty())
        repaintAll();
    deselectAll();
    // a box far outside the visible area gets its component when it comes
    // near or something asks for it; its place in the list is counted as if made
    if (wouldCull (jb))
        pendingBoxes[box] = takeNewBoxOrder();
    else
        makeBoxComponent (box, -1);
    if (view != nullptr)
        if (method f = zgetfn (box, QOR_SYM_ONCE ("newpatcherview")))
            f (box, view);
    setBoundsUpdatePending();
}

BoxComponent* PatcherComponent::makeBoxComponent (t_object* box, int order)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jbox* const jb = asBox (box);
    // a waiting box already counts in what the patcher spans: making its
    // component changes nothing the bounds are made from
    const bool wasMaking = makingPendingBox;
    const bool wasPending = pendingBoxes.erase (box) != 0;
    // A box that will show has its loaded text geometry applied now, before
    // the view is on screen: done at its first paint instead, each change of
    // rectangle would move a component already shown (a round trip to the
    // display server per box) and ask for a second frame. Boxes outside the
    // first visible area (the view's size, or the patcher window's before the
    // view has one) keep it for their first paint: laying out the text of
    // boxes nobody sees yet was most of the cost of showing a large patcher.
    // It is applied before the component is made, which then takes the
    // rectangle and text as they end: the notices it sends pass this view by
    // (the box is neither waiting nor made), where a component made first was
    // laid out and its text field repainted a second time.
    const bool geometryApplied = firstPaintsAtShow (jb) && jbox_firstpaint (jb) != 0;
    makingPendingBox = wasPending;
    auto* bc = new BoxComponent (this, box);
    // made later in list order: its place is the one counted for it
    const bool placeKnown = order >= 0 && ! boxOrderStale;
    if (placeKnown)
        bc->listOrder = order;
    else
        noteBoxOrderChanged (bc);
    boxMap[box] = bc;
    boxComponents.add (bc);
    if (auto cursor = pendingCursors.find (box); cursor != pendingCursors.end())
    {
        bc->setMouseCursor (cursor->second);
        pendingCursors.erase (cursor);
    }
    boxnotify_canhilite (box);
    // laid out before it goes in a layer (a layer's coordinates are the
    // world's): a box far outside the visible area then stays out at once,
    // instead of joining its layer only to be taken out again
    bc->updateComponentBounds();
    const bool wasKnown = boxPlaceKnown;
    boxPlaceKnown = placeKnown;
    boxnotify_zorder (box);
    boxPlaceKnown = wasKnown;
    boxnotify_ignoreclick (box);
    boxnotify_hidden (box);
    boxnotify_presentation (box);
    // no second layout: the rectangle laid out above in the world's
    // coordinates is the one a layer gives (layers lie over the world at its
    // origin), and a box moved by what it was told came back through
    // boxnotify_rect, laid out again there
    cullOne (bc);
    makingPendingBox = wasMaking;
    // the rectangle may have changed: what the patcher spans follows
    if (geometryApplied)
        setBoundsUpdatePending();
    return bc;
}

bool PatcherComponent::firstPaintsAtShow (t_jbox* jb) const
{
    // its component would be placed in its layer (culling keeps out of the
    // layers only a box whose laid-out bounds miss the culling area)
    if (cullingEnabled && world != nullptr && viewport != nullptr)
    {
        const auto bounds = boxWorldBounds (jb);
        if (! bounds.isEmpty() && ! cullArea().intersects (bounds))
            return false;
    }
    // and its top left corner lies in the first visible area
    const double zoom = getZoomFactor() > 0 ? getZoomFactor() : 1.0;
    double w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
    {
        w = patcher != nullptr ? patcher->p_defrect.width : 0;
        h = patcher != nullptr ? patcher->p_defrect.height : 0;
    }
    const t_rect r = getPresentation() && jb->b_presentation ? jb->b_presentation_rect : jb->b_patching_rect;
    return r.x * zoom < w && r.y * zoom < h;
}

QOR_CALLS_PLUGIN void PatcherComponent::boxnotify_free (t_object* box)
{
    QOR_ASSERT_MAIN_THREAD();
    if (auto* bc = findBoxComponent (box))
    {
        forgetInteraction (bc, false);
        removeFromSelection (bc);
        fadeOutBox (bc, getFadeTime (false), false);
        if (auto* parent = bc->getParentComponent())
            noteDirty (parent, bc->getBounds());
        boxMap.erase (box);
        boxComponents.removeObject (bc);   // out of the array, then deleted
    }
    else if (pendingBoxes.erase (box) != 0)
    {
        pendingCursors.erase (box);
        tellViewGone (box, view);   // as the component would have told it going away
        boxOrderStale = true;
    }
    setBoundsUpdatePending();
    if (boxComponents.isEmpty() && pendingBoxes.empty())
        repaintAll();
}

void PatcherComponent::boxnotify_rect (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
    {
        bc->notify_rect();
        cullOne (bc);
        setBoundsUpdatePending();
    }
    else if (makeIfNear (box))
        setBoundsUpdatePending();
}

void PatcherComponent::boxnotify_presentation_rect (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
    {
        bc->notify_rect();
        setBoundsUpdatePending();
    }
    else if (makeIfNear (box))
        setBoundsUpdatePending();
}

void PatcherComponent::boxnotify_hidden (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
    {
        const bool shown = ! isBoxHiddenInView (box);
        if (shown != bc->isShown())
        {
            bc->setShown (shown);
            if (auto* parent = bc->getParentComponent())
                noteDirty (parent, bc->getBounds());
        }
        if (shown)
            bc->repaintCanvasInset (0);
        setBoundsUpdatePending();
    }
}

void PatcherComponent::boxnotify_background (t_object* box)
{
    boxnotify_zorder (box);
    setBoundsUpdatePending();
}

void PatcherComponent::boxnotify_ignoreclick (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
        if (getLocked())
        {
            const bool takes = bc->getJbox()->b_ignoreclick == 0;
            bc->setInterceptsMouseClicks (takes, takes);
        }
}

void PatcherComponent::boxnotify_zorder (t_object* box)
{
    BoxComponent* bc = findBoxComponent (box);
    if (bc == nullptr)
    {
        if (pendingBoxes.count (box) != 0)
            boxOrderStale = true;   // it may have moved in the list
        return;
    }
    t_jbox* b = bc->getJbox();
    auto* layer = layers[b->b_background ? kBackgroundLayer : kBoxLayer];
    if (bc->getParentComponent() != layer && ! layer->isVisible())
        removeFromSelection (bc);
    if (! replaying && ! boxPlaceKnown)
        boxOrderStale = true;   // the box may have moved in the list
    // a box that lies far outside the visible area waits outside its layers
    const bool waits = cullingEnabled && world != nullptr && viewport != nullptr && ! bc->getBounds().isEmpty()
                       && ! cullArea().intersects (bc->getBounds()) && ! bc->hasKeyboardFocus (true);
    if (! waits)
        placeInLayer (bc, layer);
    else if (auto* parent = bc->getParentComponent(); parent != nullptr && parent != layer)
        parent->removeChildComponent (bc);
    if (! isBoxHiddenInView (box))
        bc->setShown (true);
    cullOne (bc);
    noteDirty (layer, bc->getBounds());
}

void PatcherComponent::boxnotify_presentation (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
    {
        bc->notify_presentation();
        if (! bc->isVisible())
            removeFromSelection (bc);
    }
}

void PatcherComponent::boxnotify_redraw (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
        bc->repaintCanvasInset (0);
}

void PatcherComponent::boxnotify_redrawcontents (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
    {
        t_jboxdrawparams dp {};
        jbox_getdrawparams (asBox (box), view, &dp);
        bc->repaintCanvasInset (dp.d_borderthickness);
    }
}

void PatcherComponent::boxnotify_color (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
        bc->repaintCanvasInset (0);
}

void PatcherComponent::boxnotify_canhilite (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
        bc->notify_canhilite (getLocked());
}

void PatcherComponent::boxnotify_opaque (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
        bc->setOpaque (asBox (box)->b_opaque != 0);
}

void PatcherComponent::boxnotify_useimagebuffer (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
        bc->updateImageBuffering();
}

void PatcherComponent::boxnotify_inletoutlet (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
        bc->invalidateFrame();
}

void PatcherComponent::boxnotify_annotation (t_object* box)
{
    if (auto* bc = findBoxComponent (box))
    {
        bc->invalidateFrame();
        bc->repaintCanvasInset (0);
    }
}

void PatcherComponent::boxnotify_showcaption (t_object* box)
{
    auto* bc = boxComponentFromBox (box);
    if (bc == nullptr || zgetfn (box, QOR_SYM_ONCE ("getcaptioninfo")) == nullptr)
        return;   // a box with no caption to give shows none
    constexpr long size = 128;
    char text[size] = {};
    long x = 0, y = 0, w = 0, h = 0;
    object_method (box, QOR_SYM_ONCE ("getcaptioninfo"), text, (void*) (t_ptr_int) size, &x, &y, &w, &h);
    text[size - 1] = 0;   // whatever the box wrote, the text ends inside the buffer
    bc->showCaption (text, (int) x, (int) y, (int) w, (int) h);
}

void PatcherComponent::boxnotify_hidecaption (t_object*)
{
    BoxComponent::hideCaption();
}

void PatcherComponent::boxnotify_textmargins (t_object* box)
{
    if (BoxComponent* bc = findBoxComponent (box))
        bc->notify_textmargins();
}

void PatcherComponent::boxnotify_outline (t_object* box)
{
    if (box != nullptr)
        jbox_redraw (reinterpret_cast<t_jbox*> (box));
}

void PatcherComponent::boxnotify_fontchanged (t_object*) {}

void PatcherComponent::boxnotify_textchanged (t_object* box)
{
    if (BoxComponent* bc = findBoxComponent (box))
        bc->notify_text (QOR_SYM_ONCE ("textchanged"));
}

void PatcherComponent::boxnotify_textcolor (t_object* box)
{
    if (BoxComponent* bc = findBoxComponent (box))
        bc->notify_textcolor();
}

void PatcherComponent::boxnotify_readonly (t_object* box)
{
    if (BoxComponent* bc = findBoxComponent (box))
        bc->notify_readonly();
}

void PatcherComponent::boxnotify_wordwrap (t_object* box)
{
    if (BoxComponent* bc = findBoxComponent (box))
        bc->notify_wordwrap();
}

void PatcherComponent::boxnotify_useellipsis (t_object* box)
{
    if (BoxComponent* bc = findBoxComponent (box))
        bc->notify_useellipsis();
}

void PatcherComponent::boxnotify_autoscroll (t_object* box)
{
    if (BoxComponent* bc = findBoxComponent (box))
        bc->notify_autoscroll();
}

void PatcherComponent::boxnotify_wantsreturn (t_object* box)
{
    if (BoxComponent* bc = findBoxComponent (box))
        bc->notify_wantsreturn();
}

void PatcherComponent::boxnotify_wantstab (t_object* box)
{
    if (BoxComponent* bc = findBoxComponent (box))
        bc->notify_wantstab();
}

void PatcherComponent::boxnotify_editonclick (t_object* box)
{
    if (BoxComponent* bc = findBoxComponent (box))
        bc->notify_editonclick();
}

void PatcherComponent::boxnotify_grabfocus (t_object* box)
{
    if (auto* bc = boxComponentFromBox (box))
        if (! bc->hasKeyboardFocus (true) && bc->isShowing())
            bc->grabKeyboardFocus();
}

// ---------------------------------------------------------------------------
// Cord notices

void PatcherComponent::linenotify_newobject (t_object* cord)
{
    QOR_ASSERT_MAIN_THREAD();
    if (cord == nullptr || holdsCord (cord))
        return;
    // a cord whose path lies outside the visible area gets its component when
    // it comes near or something asks for it (as a box does); its place
    // among the cords is the order it came in, made or not
    const int order = nextCordOrder++;
    PendingCord waiting;
    waiting.order = order;
    if (wouldCullCord (cord, &waiting))
        pendingCords[cord] = waiting;
    else
        makeCordComponent (cord, order);
    setBoundsUpdatePending();
}

SelectableComponent* PatcherComponent::makeCordComponent (t_object* cord, int order)
{
    QOR_ASSERT_MAIN_THREAD();
    pendingCords.erase (cord);
    auto* cc = static_cast<PatchlineComponent*> (createCordComponent (cord));
    cc->stackOrder = order;
    cordMap[cord] = cc;
    // behind the first cord that came after it; a cord made in order goes last at once
    auto orderOf = [] (juce::Component* c) { return static_cast<PatchlineComponent*> (c)->stackOrder; };
    int index = cordComponents.size();
    if (index > 0 && orderOf (cordComponents.getLast()) > order)
    {
        int lo = 0, hi = index;
        while (lo < hi)
        {
            const int mid = (lo + hi) / 2;
            if (orderOf (cordComponents.getUnchecked (mid)) > order)
                hi = mid;
            else
                lo = mid + 1;
        }
        index = lo;
    }
    cordComponents.insert (index, cc);
    // the layer may also hold fading pictures of cords: those are passed over
    auto* layer = layers[kCordLayer];
    const auto& children = layer->getChildren();
    int place = -1;
    for (int i = children.size(); --i >= 0;)
    {
        auto* other = dynamic_cast<PatchlineComponent*> (children.getUnchecked (i));
        if (other == nullptr)
            continue;
        if (other->stackOrder <= order)
            break;
        place = i;
    }
    layer->addChildComponent (cc, place);
    linenotify_hidden (cord);
    return cc;
}

void PatcherComponent::linenotify_free (t_object* cord)
{
    QOR_ASSERT_MAIN_THREAD();
    if (auto* cc = findCordComponent (cord))
    {
        forgetInteraction (cc, true);
        removeFromSelection (cc);
        fadeOutCord (cc, getFadeTime (false));
        noteDirty (layers[kCordLayer], cc->getBounds());
        cordMap.erase (cord);
        cordComponents.removeObject (cc);   // out of the array, then deleted
    }
    else
        pendingCords.erase (cord);
    setBoundsUpdatePending();
}

void PatcherComponent::linenotify_linechanged (t_object* cord)
{
    if (auto* cc = findCordComponent (cord))
    {
        noteDirty (layers[kCordLayer], cc->getBounds());
        cc->updateComponentBounds();
        noteDirty (layers[kCordLayer], cc->getBounds());
        cc->repaint();
    }
    else
        makeCordIfNear (cord);
    setBoundsUpdatePending();
}

void PatcherComponent::linenotify_hidden (t_object* cord)
{
    if (auto* cc = findCordComponent (cord))
    {
        bool shown = true;
        if (getPresentation())
            shown = false;
        else if (getLocked() && patcherCordHidden (cord))
            shown = false;
        if (shown)
            cc->updateComponentBounds();
        if (shown != cc->isVisible())
        {
            cc->setVisible (shown);
            noteDirty (layers[kCordLayer], cc->getBounds());
        }
    }
    setBoundsUpdatePending();
}

void PatcherComponent::linenotify_color (t_object* cord)
{
    if (auto* cc = findCordComponent (cord))
    {
        noteDirty (layers[kCordLayer], cc->getBounds());
        cc->repaint();
    }
}

void PatcherComponent::patchernotify_bglocked()
{
    // views are locked: the background boxes always take clicks
    layers[kBackgroundLayer]->setInterceptsMouseClicks (false, true);
}

// ---------------------------------------------------------------------------
// Culling: boxes far outside the visible area are kept out of the toolkit's
// paint walks, so painting costs what is visible, not the patcher's size.

juce::Rectangle<int> PatcherComponent::cullArea() const
{
    const int margin = 256;
    return viewport->getViewArea().translated (-world->getX(), -world->getY()).expanded (margin);
}

void PatcherComponent::cullOne (BoxComponent* bc)
{
    if (bc != nullptr && world != nullptr && viewport != nullptr)
        applyCulling (bc, cullArea());
}

void PatcherComponent::updateCulling()
{
    if (world == nullptr || viewport == nullptr)
        return;
    if (cullingBatches > 0)
    {
        cullingDue = true;
        return;
    }
    cullNow();
}

void PatcherComponent::cullNow()
{
    if (world == nullptr || viewport == nullptr)
        return;
    makeBoxComponentsNear (makeArea());
    makeCordComponentsNear (makeArea());
    const auto area = cullArea();
    for (int i = 0; i < boxComponents.size(); ++i)   // by index: a box coming in may make another
        applyCulling (boxComponents.getUnchecked (i), area);
}

// ---------------------------------------------------------------------------
// Visibility of content

void PatcherComponent::initBoundsAndVisibility()
{
    laidOut = true;   // updateVisibilityOfContent ends noting the whole surface dirty
    resized();
    updateVisibilityOfContent (false, true);
}

void PatcherComponent::updateVisibilityOfContent (bool animate, bool updateBounds)
{
    QOR_ASSERT_MAIN_THREAD();
    const bool locked = getLocked(), presentation = getPresentation();
    deselectAll();
    const int fadeTime = getFadeTime (animate);
    if (animate && patcher != nullptr)
        zoomController.setAnimationTime (fadeTime);
    for (auto* bc : boxComponents)
    {
        t_jbox* b = bc->getJbox();
        const bool shown = (! locked || ! b->b_hidden) && (! presentation || b->b_presentation);
        const bool wasShown = bc->isShown();
        bc->notify_locked (locked);
        if (! shown)
            fadeOutBox (bc, fadeTime, true);
        bc->setShown (shown);
        if (shown && ! wasShown)
            fadeInComponent (bc, fadeTime);
        if (updateBounds)
            bc->updateComponentBounds();
        const bool takes = ! locked || ! b->b_ignoreclick;
        bc->setInterceptsMouseClicks (takes, takes);
    }
    zoomController.setAnimationTime (0);
    layers[kCordLayer]->toBehind (layers[kBoxLayer]);
    layers[kCordLayer]->setVisible (true);
    layers[kPatchingOverlay]->setVisible (! presentation);
    layers[kPresentationOverlay]->setVisible (presentation);
    for (auto* cc : cordComponents)
    {
        const bool hide = presentation || (locked && patcherCordHidden (cc->getObject()));
        const bool wasVisible = cc->isVisible();
        if (hide)
            fadeOutCord (cc, fadeTime);
        else
            cc->updateComponentBounds();
        cc->setVisible (! hide);
        if (! hide && ! wasVisible)
            fadeInComponent (cc, fadeTime);
    }
    patchernotify_bglocked();
    // keep the canvas point at the top-left of the visible area where it is
    double cx = 0, cy = 0;
    contentToCanvas (viewport->getViewPositionX(), viewport->getViewPositionY(), cx, cy);
    int x0 = 0, y0 = 0;
    canvasToContent (0, 0, x0, y0);
    viewport->setViewPosition (x0, y0);
    doUpdateBounds();
    int x = 0, y = 0;
    canvasToContent (cx, cy, x, y);
    viewport->setViewPosition (x, y);
    viewport->constrainVisibleArea();
    updateCulling();
    repaintAll();
}

// ---------------------------------------------------------------------------
// Geometry

void PatcherComponent::canvasToContent (double cx, double cy, int& x, int& y)
{
    zoomController.canvasToComponentPosition (content, cx, cy, x, y);
}

void PatcherComponent::contentToCanvas (int x, int y, double& cx, double& cy)
{
    zoomController.componentPositionToCanvas (content, x, y, cx, cy);
}

void PatcherComponent::canvasToScreen (double cx, double cy, int& x, int& y)
{
    int wx = 0, wy = 0;
    zoomController.canvasToWorld (cx, cy, wx, wy);
    const auto p = layers[kBoxLayer]->localPointToGlobal (juce::Point<int> (wx, wy));
    x = p.x;
    y = p.y;
}

void PatcherComponent::screenToCanvas (int x, int y, double& cx, double& cy)
{
    const auto p = layers[kBoxLayer]->getLocalPoint (nullptr, juce::Point<int> (x, y));
    zoomController.worldToCanvas (p.x, p.y, cx, cy);
}

void PatcherComponent::boxSpan (t_rect& r, bool selectedOnly)
{
    double l = 0, t = 0, rt = 0, b = 0;
    bool any = false;
    // the view's locked and presentation states, read once for all the boxes
    // (the view's attributes are these fields)
    auto* v = patcherview_cast (view);
    const bool locked = v != nullptr && v->locked != 0, presentation = v != nullptr && v->presentation != 0;
    auto take = [&] (t_jbox* box) {
        if (v != nullptr ? (box->b_hidden && locked) || (presentation && ! box->b_presentation)
                         : jbox_hiddenforview (box, view) != 0)
            return;
        const t_rect& br = presentation && box->b_presentation ? box->b_presentation_rect : box->b_patching_rect;
        if (! any)
        {
            l = br.x; t = br.y; rt = br.x + br.width; b = br.y + br.height;
            any = true;
            return;
        }
        l = juce::jmin (l, br.x); t = juce::jmin (t, br.y);
        rt = juce::jmax (rt, br.x + br.width); b = juce::jmax (b, br.y + br.height);
    };
    if (selectedOnly)
    {
        for (auto* c : selectedBoxes)
            if (auto* box = asBox (c->getObject()))
                take (box);
    }
    else
    {
        for (auto* c : boxComponents)
            take (c->getJbox());
        for (const auto& waiting : pendingBoxes)
            take (asBox (waiting.first));
    }
    r = any ? t_rect { l, t, rt - l, b - t } : t_rect { 0, 0, 0, 0 };
}

void PatcherComponent::getVisibleCanvasRect (t_rect& r)
{
    const int vx = viewport->getViewPositionX(), vy = viewport->getViewPositionY();
    const int vw = viewport->getMaximumVisibleWidth(), vh = viewport->getMaximumVisibleHeight();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    contentToCanvas (vx, vy, x0, y0);
    contentToCanvas (vx + vw, vy + vh, x1, y1);
    r = { x0, y0, x1 - x0, y1 - y0 };
}

void PatcherComponent::getViewSpan (t_rect& r)
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    contentToCanvas (0, 0, x0, y0);
    contentToCanvas (content->getWidth(), content->getHeight(), x1, y1);
    r = { x0, y0, x1 - x0, y1 - y0 };
}

void PatcherComponent::doUpdateBounds()
{
    QOR_ASSERT_MAIN_THREAD();
    if (boundsTask != nullptr)
        qelem_unset (boundsTask);
    const int vx = viewport->getViewPositionX(), vy = viewport->getViewPositionY();
    const int vw = viewport->getMaximumVisibleWidth(), vh = viewport->getMaximumVisibleHeight();
    double c0x = 0, c0y = 0, c1x = 0, c1y = 0;
    contentToCanvas (vx, vy, c0x, c0y);
    contentToCanvas (vx + vw, vy + vh, c1x, c1y);
    t_rect s {};
    boxSpan (s, false);
    double left = juce::jmin (0.0, s.x), top = juce::jmin (0.0, s.y);
    double right = juce::jmax ((double) getWidth(), s.x + s.width);
    double bottom = juce::jmax ((double) getHeight(), s.y + s.height);
    const int spanW = nearest (s.x + s.width) - nearest (left), spanH = nearest (s.y + s.height) - nearest (top);
    if (auto* v = patcherview_cast (view))
    {
        const double* m = v->minimumviewspan;
        if (m[2] > 0 || m[3] > 0)
        {
            left = juce::jmin (left, m[0]);
            top = juce::jmin (top, m[1]);
            right = juce::jmax (right, m[0] + m[2]);
            bottom = juce::jmax (bottom, m[1] + m[3]);
        }
    }
    right = juce::jmax (right, c1x);
    bottom = juce::jmax (bottom, c1y);
    if (getZoomFactor() <= 1.0)
    {
        const int W = viewport->getWidth(), H = viewport->getHeight(), t = viewport->getScrollBarThickness();
        if (right - left > W)
        {
            if (hscrollEnabled && spanH > H - t && vscrollEnabled)
                bottom += t;
        }
        else if (bottom - top > H && vscrollEnabled)
        {
            if (spanW > W - t && hscrollEnabled)
                right += t;
        }
    }
    int w0x = 0, w0y = 0, w1x = 0, w1y = 0;
    zoomController.canvasToWorld (left, top, w0x, w0y);
    zoomController.canvasToWorld (juce::jmax (s.x + s.width, right), juce::jmax (s.y + s.height, bottom), w1x, w1y);
    const int cw = juce::jmax (0, w1x - w0x), ch = juce::jmax (0, w1y - w0y);
    if (content->getWidth() != cw || content->getHeight() != ch)
        content->setBounds (0, 0, cw, ch);
    world->setTopLeftPosition (-w0x, -w0y);
    int px = 0, py = 0;
    canvasToContent (c0x, c0y, px, py);
    viewport->setViewPosition (px, py);
    viewport->constrainVisibleArea();
    updateCulling();
}

bool PatcherComponent::ZoomTo (double requested)
{
    QOR_ASSERT_MAIN_THREAD();
    if (! std::isfinite (requested) || requested <= 0.0)
        return false;
    const double z = (requested > 0.99 && requested < 1.01) ? 1.0 : requested;
    const double f = getZoomFactor();
    if (z - 0.001 < f && f < z + 0.001)
        return true;
    double kx = 0, ky = 0;
    if (! selectedBoxes.isEmpty())
    {
        t_rect r {};
        boxSpan (r, true);
        kx = r.x + r.width * 0.5;
        ky = r.y + r.height * 0.5;
    }
    else
    {
        const int vx = viewport->getViewPositionX(), vy = viewport->getViewPositionY();
        contentToCanvas (nearest (vx + viewport->getMaximumVisibleWidth() * 0.5),
                         nearest (vy + viewport->getMaximumVisibleHeight() * 0.5), kx, ky);
    }
    suppressDirty = true;
    const bool ok = zoomController.ZoomTo (z);
    if (ok)
    {
        relayoutWaitingBoxes();
        viewport->setViewPosition (0, 0);
        doUpdateBounds();
        int px = 0, py = 0;
        canvasToContent (kx, ky, px, py);
        viewport->setViewPosition (nearest (px - viewport->getMaximumVisibleWidth() * 0.5),
                                   nearest (py - viewport->getMaximumVisibleHeight() * 0.5));
        viewport->constrainVisibleArea();
        for (auto* bc : boxComponents)
            bc->invalidateAllLayers();
        updateAdornmentBounds();
    }
    suppressDirty = false;
    if (ok)
        repaintAll();
    return ok;
}

void PatcherComponent::scrollViewportTo (double cx, double cy, bool animate)
{
    if (viewport == nullptr)
        return;
    int x = 0, y = 0;
    canvasToContent (cx, cy, x, y);
    viewport->setViewPosition (x, y, animate ? (int) s_scrollanimatetime : 0);
    viewport->constrainVisibleArea();
    repaintAll();
}

void PatcherComponent::scrollViewportToShow (const t_rect& r, bool animate)
{
    if (viewport == nullptr)
        return;
    doUpdateBounds();
    const int vx = viewport->getViewPositionX(), vy = viewport->getViewPositionY();
    t_rect vis {};
    getVisibleCanvasRect (vis);
    double nl = vis.x, nt = vis.y;
    if (r.x < vis.x)
        nl = r.x;
    else if (r.x + r.width > vis.x + vis.width)
        nl = r.x + r.width - vis.width;
    if (r.y < vis.y)
        nt = r.y;
    else if (r.y + r.height > vis.y + vis.height)
        nt = r.y + r.height - vis.height;
    int x = 0, y = 0;
    canvasToContent (nl, nt, x, y);
    if (x != vx || y != vy)
    {
        viewport->setViewPosition (x, y, animate ? (int) s_scrollanimatetime : 0);
        repaintAll();
    }
    viewport->constrainVisibleArea();
}

void PatcherComponent::scrollSelectedObjectsIntoView (bool animate)
{
    if (selectedBoxes.isEmpty())
        return;
    t_rect r {};
    boxSpan (r, true);
    scrollViewportToShow (r, animate);
}

void PatcherComponent::setScrollBarsEnabled (bool horizontal, bool vertical)
{
    hscrollEnabled = horizontal;
    vscrollEnabled = vertical;
    viewport->setScrollBarsShown (vertical, horizontal, ! vertical, ! horizontal);
}

// ---------------------------------------------------------------------------
// Selection

void PatcherComponent::removeFromSelection (SelectableComponent* c)
{
    for (auto* set : { &selectedBoxes, &selectedLines })
        if (set->contains (c))
        {
            set->removeFirstMatchingValue (c);
            c->getProperties().set (SelectableComponent::PROP_SELECTED, false);
            c->selectionStatusChanged (false);
            selectionAdornments (c, false);
        }
}

void PatcherComponent::deselectAll()
{
    for (auto* set : { &selectedBoxes, &selectedLines })
        for (int i = set->size(); --i >= 0;)
            removeFromSelection (set->getUnchecked (i));
}

void PatcherComponent::setSelectedObjects (juce::Array<SelectableComponent*>& set, long n, t_atom* atoms, bool boxes,
                                           bool notify)
{
    for (int i = set.size(); --i >= 0;)
        removeFromSelection (set.getUnchecked (i));
    for (long i = 0; atoms != nullptr && i < n; ++i)
    {
        t_object* o = atom_gettype (atoms + i) == A_OBJ ? static_cast<t_object*> (atom_getobj (atoms + i))
                                                         : reinterpret_cast<t_object*> (jpatcher_boxfromatom (patcher, atoms + i));
        if (o == nullptr)
            continue;
        SelectableComponent* c = boxComponentFromBox (o);
        if (c != nullptr && getPresentation() && ! asBox (o)->b_presentation)
            continue;
        if (c == nullptr)
            c = cordComponentFromCord (o);
        if (c == nullptr || set.contains (c) || ! c->canSelect())
            continue;
        set.add (c);
        c->getProperties().set (SelectableComponent::PROP_SELECTED, true);
        c->selectionStatusChanged (true);
        selectionAdornments (c, true);
        c->repaint();
    }
    if (notify && view != nullptr)
        if (t_object* attr = static_cast<t_object*> (object_attr_get (view, gensym (boxes ? "selectedboxes" : "selectedlines"))))
            object_notify (view, gensym ("attr_modified"), attr);
}

void PatcherComponent::setSelectedBoxes (long n, t_atom* atoms, bool notify)
{
    setSelectedObjects (selectedBoxes, n, atoms, true, notify);
}

void PatcherComponent::setSelectedLines (long n, t_atom* atoms, bool notify)
{
    setSelectedObjects (selectedLines, n, atoms, false, notify);
}

long PatcherComponent::getSelectedObjects (juce::Array<SelectableComponent*>& set, long* n, t_atom** atoms)
{
    if (n == nullptr || atoms == nullptr)
        return -1;
    const long total = set.size();
    if (*n != 0 && *n < total)
        return -1;
    if (*n == 0)
    {
        *n = total;
        *atoms = total > 0 ? reinterpret_cast<t_atom*> (sysmem_newptr (total * (long) sizeof (t_atom))) : nullptr;
        if (total > 0 && *atoms == nullptr)
            return -1;
    }
    for (long i = 0; i < total; ++i)
        atom_setobj (*atoms + i, set.getUnchecked ((int) i)->getObject());
    return 0;
}

long PatcherComponent::getSelectedBoxes (long* n, t_atom** atoms) { return getSelectedObjects (selectedBoxes, n, atoms); }
long PatcherComponent::getSelectedLines (long* n, t_atom** atoms) { return getSelectedObjects (selectedLines, n, atoms); }

// ---------------------------------------------------------------------------
// Painting

void PatcherComponent::resized()
{
    viewport->setBounds (getLocalBounds());
    if (view != nullptr)
        object_method (view, gensym ("resizenotify"));
    doUpdateBounds();
    repaintAll();
}

void PatcherComponent::paint (juce::Graphics& g)
{
    // only what the viewport leaves uncovered: under the viewport, the patcher's
    // background (or its holder's) shows
    juce::RectangleList<int> outside (getLocalBounds());
    outside.subtract (viewport->getBounds());
    if (outside.isEmpty())
        return;
    g.setColour (juce::Colour (0xffd3d3d3));
    g.fillRectList (outside);
}

void PatcherComponent::setDragAndDropActive (bool active)
{
    if (active == dragAndDropActive)
        return;
    dragAndDropActive = active;
    repaintAll();
}

void PatcherComponent::repaintAll()
{
    noteDirty (this, getLocalBounds());
    repaint();
}

void PatcherComponent::noteDirty (juce::Component* from, juce::Rectangle<int> area)
{
    if (suppressDirty || replaying || ! laidOut || from == nullptr || area.isEmpty())
        return;
    const auto local = from == this ? area : getLocalArea (from, area);
    const auto clipped = local.getIntersection (getLocalBounds());
    if (! clipped.isEmpty())
        dirty.add (clipped);
}

juce::int64 PatcherComponent::paintDirtyInto (juce::Image& image)
{
    juce::int64 pixels = 0;
    if (dirty.isEmpty() || ! image.isValid())
        return 0;
    for (const auto& r : dirty)
        pixels += (juce::int64) r.getWidth() * r.getHeight();
    {
        juce::Graphics g (image);
        g.reduceClipRegion (dirty);
        paintEntireComponent (g, true);
    }
    dirty.clear();
    return pixels;
}

juce::Image PatcherComponent::renderToImage()
{
    dirty.clear();
    if (getWidth() <= 0 || getHeight() <= 0)
        return {};
    juce::Image image (juce::Image::ARGB, getWidth(), getHeight(), true);
    juce::Graphics g (image);
    paintEntireComponent (g, true);
    return image;
}

juce::Image PatcherComponent::createPatcherSnapshot (const t_rect* r)
{
    juce::Array<SelectableComponent*> savedBoxes (selectedBoxes), savedLines (selectedLines);
    deselectAll();
    juce::Rectangle<int> area = content->getLocalBounds();
    if (r != nullptr && r->width > 0 && r->height > 0)
    {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        canvasToContent (r->x, r->y, x0, y0);
        canvasToContent (r->x + r->width, r->y + r->height, x1, y1);
        area = juce::Rectangle<int> (x0, y0, x1 - x0, y1 - y0).getIntersection (content->getLocalBounds());
    }
    takingSnapshot = true;
    // at once, even inside a culling batch: the picture is taken now
    cullingEnabled = false;
    cullNow();
    juce::Image image = area.isEmpty() ? juce::Image() : content->createComponentSnapshot (area, true, 1.0f);
    cullingEnabled = true;
    cullNow();
    takingSnapshot = false;
    const std::pair<juce::Array<SelectableComponent*>*, juce::Array<SelectableComponent*>*> restore[] = {
        { &savedBoxes, &selectedBoxes }, { &savedLines, &selectedLines } };
    for (const auto& set : restore)
        for (auto* c : *set.first)
        {
            set.second->add (c);
            c->getProperties().set (SelectableComponent::PROP_SELECTED, true);
        }
    return image;
}

void PatcherComponent::lookAndFeelChanged()
{
    for (auto* bc : boxComponents)
    {
        bc->invalidateAllLayers();
        bc->repaint();
    }
    repaintAll();
}
