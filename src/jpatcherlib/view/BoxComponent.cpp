// jpatcherlib/view/BoxComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/BoxImageCache.h"
#include "core/object/plugin_call.h"
#include "jpatcherlib/patcher/jbox.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/object/debug_check.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/boxlayer.h"
#include "jpatcherlib/view/viewtoolkit.h"
#include "jpatcherlib/view/patcherview.h"
#include "core/object/symbol.h"
#include "qor/qor.h"

// Draws one box of a patcher view, tests points against it and keeps its cached drawing layers.
// paint puts the background and frame down from a layer, shared between boxes that look alike
// where possible, and then calls the box's own paint method; paintOverChildren adds what must lie
// above child components. Both lend their drawing context to the view for the length of the call
// and take it back before destroying it. Notices, size changes and changed colours drop the
// layers, so the next paint redraws them.
bool BoxComponent::s_specialHitTestMode = false;

namespace {

t_jbox* jboxOf (t_object* o)
{
    return reinterpret_cast<t_jbox*> (o);
}

// The pixel margin: 3 x zoom to the nearest pixel (halves up).
int pixelMargin (double zoom)
{
    // The tiny term lifts products that land just below a half. Zoom 0.5 gives 1.5 and so 2
    // pixels, zoom 1.25 gives 3.75 and so 4.
    return (int) std::floor (3.0 * zoom + 1.5e-8 + 0.5);
}

// Draws a box's layer into the box's cached picture by copying its pixels,
// when that gives what drawing it would; false when it does not apply.
bool copyLayerIntoClearPicture (juce::Component& boxComponent, juce::Graphics& g, t_jgraphics* ctx, t_object* view,
                                t_jsurface* layer, double x0, double y0)
{
    // The layer is drawn unscaled, at full opacity and whole pixels, into a
    // see-through picture still clear: its pixels land unchanged, so they are
    // copied. Otherwise (or for another picture) it is drawn as usual.
    if (layer == nullptr || view == nullptr || ! (patcherview_get_zoomfactor (view) <= 4.0))
        return false;
    // The scale stays 1 if the view does not set it, and a zero, negative or non-finite answer is
    // treated as 1 too.
    double deviceScale = 1.0;
    object_method (view, QOR_SYM_ONCE ("getdevicescalefactor"), &deviceScale);
    if (deviceScale != 1.0 && deviceScale > 0 && std::isfinite (deviceScale))
        return false;
    juce::Image src = jgraphics_image_from_surface (layer);   // a reference, not the pixels
    // A colour that is not fully opaque would fade the layer, which a plain copy cannot do. ARGB
    // is required because the copy counts four bytes to a pixel.
    if (! src.isValid() || src.getFormat() != juce::Image::ARGB || ctx->state->colour.getAlpha() != 0xff)
        return false;
    auto* cache = dynamic_cast<BoxImageCache*> (boxComponent.getCachedComponentImage());
    juce::Image* picture = cache != nullptr ? cache->takeClearPicture (g) : nullptr;
    if (picture == nullptr)
        return false;
    // where the toolkit would draw it: the layer's origin in the picture
    float px = 0, py = 0;
    // Only the layer's origin is mapped. With zoom 1, a margin of 3 and no other transform, x0 is
    // -3 and the base matrix adds 3, so the layer lands at 0.
    juce::AffineTransform::translation ((float) x0, (float) y0)
        .followedBy (ctx->state->userMatrix)
        .followedBy (ctx->state->baseMatrix)
        .transformPoint (px, py);
    const int dx = (int) std::nearbyint (px), dy = (int) std::nearbyint (py);
    // The area is in the picture's coordinates; subtracting dx and dy gives the place in the
    // layer. With dx -2, a layer 50 wide and a picture 40 wide, columns 0 to 39 are filled from
    // layer column 2 onwards.
    const auto area = picture->getBounds().getIntersection (src.getBounds().translated (dx, dy));
    // Nothing of the layer falls inside the picture, so the drawing counts as done and the caller
    // must not fall back to the usual way.
    if (area.isEmpty())
        return true;
    const juce::Image::BitmapData from (src, area.getX() - dx, area.getY() - dy, area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (*picture, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                juce::Image::BitmapData::writeOnly);
    // Rows are copied one at a time because the two images may have different line strides.
    const size_t rowBytes = (size_t) area.getWidth() * 4;
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
    return true;
}

}  // namespace

BoxComponent::BoxComponent (PatcherComponent* s, t_object* b) : SelectableComponent (s), box (b)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jbox* jb = jboxOf (box);
    // An opaque component promises to fill its whole bounds, and the toolkit then skips painting
    // what lies behind it.
    if (jb->b_opaque)
        setOpaque (true);
    // The box clips its own painting to its bounds (paint and paintOverChildren
    // below): the toolkit then skips its walk over every later sibling for
    // each box it paints, which made painting follow the patcher's size.
    setPaintingIsUnclipped (true);
    // no component property is set here: a box starts unselected, which an
    // absent "selected" reads as, and a property set per box shown was a
    // small allocation of its own for every box of a window opening
    updateImageBuffering();
    makeTextfieldComponent();
    // A box without a surface starts out as locked.
    notify_locked (surface == nullptr || surface->getLocked());
}

// Text editing ends first and the layers go next; the box's freepatcherview method is called last,
// while the surface can still name the view. A box without that method is passed over.
QOR_CALLS_PLUGIN BoxComponent::~BoxComponent()
{
    QOR_ASSERT_MAIN_THREAD();
    dropTextEditing();
    if (layers != nullptr)
        object_free (layers);
    layers = nullptr;
    if (surface != nullptr && surface->getView() != nullptr)
        if (method f = zgetfn (box, gensym ("freepatcherview")))
            f (box, surface->getView());
}

t_symbol* BoxComponent::getType()
{
    return gensym ("box");
}

// The presentation rectangle counts only if the view is in presentation mode and the box takes
// part in it; otherwise the patching rectangle is used, even in a presentation view.
void BoxComponent::boxRect (t_rect& r) const
{
    t_jbox* jb = jboxOf (box);
    const bool pres = surface != nullptr && surface->getPresentation() && jb->b_presentation;
    r = pres ? jb->b_presentation_rect : jb->b_patching_rect;
}

// The component reaches 3 canvas units past the box on each side: a box at (100, 50) of 60 by 22
// gives (97, 47) and 66 by 28. Painting uses the same margin, rounded to whole pixels.
void BoxComponent::getBoundsCanvasRelative (double& x, double& y, double& w, double& h)
{
    t_rect r {};
    boxRect (r);
    x = r.x - 3;
    y = r.y - 3;
    w = r.width + 6;
    h = r.height + 6;
}

void BoxComponent::checkDrawParams (const t_jboxdrawparams& dp, bool frameOnTop)
{
    auto same = [] (const t_jrgba& a, const t_jrgba& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
    };
    // A frame drawn on top is not part of the layer, so its changes need no redraw here. seenFrame
    // is then left as it was, so a difference is still found once the frame goes back into the
    // layer.
    if (! frameOnTop && (! same (dp.d_bordercolor, seenFrame.d_bordercolor) || dp.d_borderthickness != seenFrame.d_borderthickness
                         || dp.d_cornerradius != seenFrame.d_cornerradius))
    {
        invalidateFrame();
        seenFrame = dp;
    }
    if (! same (dp.d_boxfillcolor, seenBackground.d_boxfillcolor) || dp.d_cornerradius != seenBackground.d_cornerradius)
    {
        invalidateBG();
        seenBackground = dp;
    }
}

void BoxComponent::paintFrame (t_jgraphics* g, const t_rect& r, const t_jboxdrawparams& dp)
{
    const double b = dp.d_borderthickness, rr = dp.d_cornerradius;
    if (b > 0 && dp.d_bordercolor.alpha > 0)
    {
        jgraphics_set_source_jrgba (g, &dp.d_bordercolor);
        jgraphics_set_line_width (g, b);
        // The stroke is centred on its path, so the path is inset by half the thickness. With a
        // border of 2 and a width of 60 it runs from 1 to 59, and the outer edges fall on 0 and
        // 60.
        jgraphics_rectangle_rounded (g, b / 2, b / 2, r.width - b, r.height - b, rr, rr);
        jgraphics_stroke (g);
    }
    t_jbox* jb = jboxOf (box);
    // Inlets and outlets are drawn here only in a patching view, and only for boxes that ask for
    // it. layerKey repeats this test and must change along with it.
    if (surface == nullptr || surface->getPresentation() || ! jb->b_drawiolocked)
        return;
    t_jpatcher* p = jb->b_patcher;
    t_jrgba io = p != nullptr ? p->p_locked_iocolor : t_jrgba { 0.3, 0.3, 0.3, 1 };
    jgraphics_set_source_jrgba (g, &io);
    // The first pass covers the inlets, the second the outlets.
    for (int outlet = 0; outlet < 2; ++outlet)
    {
        const long n = outlet ? jbox_numoutlets (jb) : jbox_numinlets (jb);
        for (long i = 0; i < n; ++i)
        {
            t_rect ior {};
            double corner = 0;
            if (jbox_ioplacement (jb, surface->getView(), i, &ior, &corner, outlet) != QOR_ERR_NONE)
                continue;
            jgraphics_rectangle_rounded (g, ior.x, ior.y, ior.width, ior.height, corner, corner);
            jgraphics_fill (g);
        }
    }
}

// Builds the key under which boxes share a background image. Keys match byte for byte, so an input
// used in the drawing but left out here would give a box another box's picture.
void BoxComponent::layerKey (std::string& key, long wpx, long hpx, double scale, double mc, const t_rect& r,
                             const t_jboxdrawparams& dp, bool fill, bool frameOnTop)
{
    // everything the background layer is drawn from (see paint and paintFrame)
    key.clear();
    auto add = [&key] (std::initializer_list<double> values)
    {
        // The raw bytes of the doubles are appended with an explicit length, since they may
        // contain zeros.
        key.append (reinterpret_cast<const char*> (values.begin()), values.size() * sizeof (double));
    };
    auto addColour = [&add] (const t_jrgba& c) { add ({ c.red, c.green, c.blue, c.alpha }); };
    add ({ (double) wpx, (double) hpx, scale, mc, r.width, r.height, (double) dp.d_borderthickness,
           (double) dp.d_cornerradius, fill ? 1.0 : 0.0, frameOnTop ? 1.0 : 0.0 });
    addColour (dp.d_bordercolor);
    // An unfilled box leaves this colour out, so boxes differing only in an unused fill colour
    // still share. The fill flag added above keeps the two kinds of key apart.
    if (fill)
        addColour (dp.d_boxfillcolor);
    t_jbox* jb = jboxOf (box);
    if (frameOnTop || surface == nullptr || surface->getPresentation() || ! jb->b_drawiolocked)
        return;
    t_jpatcher* p = jb->b_patcher;
    addColour (p != nullptr ? p->p_locked_iocolor : t_jrgba { 0.3, 0.3, 0.3, 1 });
    for (int outlet = 0; outlet < 2; ++outlet)
    {
        const long n = outlet ? jbox_numoutlets (jb) : jbox_numinlets (jb);
        // The count goes in ahead of the rectangles, so a row of inlets cannot be mistaken for a
        // row of outlets.
        add ({ (double) n });
        for (long i = 0; i < n; ++i)
        {
            t_rect ior {};
            double corner = 0;
            // A failed placement leaves a mark, because paintFrame skips that inlet or outlet and
            // the picture differs.
            if (jbox_ioplacement (jb, surface->getView(), i, &ior, &corner, outlet) != QOR_ERR_NONE)
                add ({ -1.0 });
            else
                add ({ ior.x, ior.y, ior.width, ior.height, corner });
        }
    }
}

QOR_CALLS_PLUGIN void BoxComponent::paint (juce::Graphics& g, const juce::AffineTransform& transform)
{
    QOR_ASSERT_MAIN_THREAD();
    painted = true;
    // the first paint applies the box's loaded text geometry and its class's
    // size limits once; a change of rectangle comes back as a notice
    jbox_firstpaint (jboxOf (box));
    if (! g.reduceClipRegion (getLocalBounds()))
        return;
    t_jbox* jb = jboxOf (box);
    t_object* view = surface != nullptr ? surface->getView() : nullptr;
    const double zoom = zoomController != nullptr ? zoomController->getZoom() : 1.0;
    const int m = pixelMargin (zoom);
    // This is the whole-pixel margin turned back into canvas units: at zoom 1.5 the margin is 5
    // pixels, and mc is 3.33.
    const double mc = m / zoom;
    const bool frameOnTop = jb->b_drawinlast != 0;
    t_rect r {};
    boxRect (r);
    t_jboxdrawparams dp {};
    jbox_getdrawparams (jb, view, &dp);

    // The shift puts the box's own (0, 0) just inside the margin, so later drawing uses box
    // coordinates.
    auto base = juce::AffineTransform::translation ((float) mc, (float) mc).followedBy (transform);
    t_jgraphics* ctx = jgraphics_create_internal (g, base, r.width + 2 * mc, r.height + 2 * mc);
    if (ctx == nullptr)
        return;
    patcherview_set_jgraphics (view, ctx);
    const bool fill = jb->b_fillbox && dp.d_boxfillcolor.alpha > 0;
    const bool border = dp.d_borderthickness > 0 && dp.d_bordercolor.alpha > 0;
    // This must run before the layer is consulted, or a changed colour would be drawn from the old
    // image.
    checkDrawParams (dp, frameOnTop);
    if (view != nullptr && (border || fill))
    {
        // the background and the frame come from a cached layer, redrawn only when invalid
        static t_symbol* const bg = gensym ("#bglayer");   // made once: no lookup per paint
        const double lw = r.width + 2 * mc, lh = r.height + 2 * mc;
        auto drawLayer = [&]
        {
            t_jgraphics* lg = jbox_start_layer (box, view, bg, lw, lh);
            if (lg == nullptr)
                return false;
            // The layer includes the margin, so its drawing is shifted in by mc; placing the layer
            // at (-mc, -mc) below cancels the shift.
            jgraphics_translate (lg, mc, mc);
            if (fill)
            {
                const double b = dp.d_borderthickness, rr = dp.d_cornerradius;
                jgraphics_set_source_jrgba (lg, &dp.d_boxfillcolor);
                jgraphics_rectangle_rounded (lg, b / 2, b / 2, r.width - b, r.height - b, rr, rr);
                jgraphics_fill (lg);
            }
            // With the frame on top, paintOverChildren draws it instead.
            if (! frameOnTop)
                paintFrame (lg, r, dp);
            jbox_end_layer (box, view, bg);
            return true;
        };
        long wpx = 0, hpx = 0;
        double scale = 0;
        // the view's layer of this box is this component's own
        t_object* layer = surface != nullptr ? getLayer (bg, true) : nullptr;
        // Sharing goes through the surface, so without one the layer is simply drawn.
        if (surface == nullptr)
            drawLayer();
        else if (layer != nullptr && boxlayer_wanted (layer, box, view, lw, lh, &wpx, &hpx, &scale))
        {
            // boxes drawn from the same inputs share one image of their
            // background and frame: most boxes of a patcher look alike
            static std::string key;   // main thread; its storage serves every paint
            layerKey (key, wpx, hpx, scale, mc, r, dp, fill, frameOnTop);
            // An image already kept under the key is handed to this layer. If there is none, or
            // handing it over fails, the box draws its own and offers it under that key, but only
            // if the drawing could be started.
            t_jsurface* shared = surface->findSharedBoxLayer (key);
            if (shared == nullptr || boxlayer_share (layer, box, view, lw, lh, shared) != QOR_ERR_NONE)
                if (drawLayer())
                    surface->keepSharedBoxLayer (key, boxlayer_image (layer));
        }
        t_jsurface* image = layer != nullptr ? boxlayer_image (layer) : jbox_layer_image (box, view, bg);
        // The pixel copy is tried first; if it does not apply, the layer is painted the usual way
        // at the same place.
        if (! copyLayerIntoClearPicture (*this, g, ctx, view, image, -mc, -mc))
            jbox_paint_layer (box, view, bg, -mc, -mc);
    }
    else if (! frameOnTop)
        paintFrame (ctx, r, dp);
    if (fileDragHover)
    {
        // files dragged over the box: a light blue ring around it
        const t_jrgba blue { 173.0 / 255.0, 216.0 / 255.0, 230.0 / 255.0, 0.65 };
        jgraphics_set_source_jrgba (ctx, &blue);
        jgraphics_set_line_width (ctx, 4);
        // The line is 4 wide and centred on the box's edge, so half of it falls in the margin.
        jgraphics_rectangle_rounded (ctx, 0, 0, r.width, r.height, dp.d_cornerradius, dp.d_cornerradius);
        jgraphics_stroke (ctx);
    }
    static t_symbol* const paintSym = gensym ("paint");
    if (view != nullptr && ! objectDrawingOff)
        if (method f = zgetfn (box, paintSym))
        {
            // The box's method may change any drawing state, so both the context and the toolkit's
            // graphics are saved around it. The clip keeps it out of the margin, and the new paths
            // keep leftover shapes from passing in or out.
            jgraphics_save (ctx);
            g.saveState();
            g.reduceClipRegion (getLocalBounds().reduced (m));
            jgraphics_new_path (ctx);
            f (box, view);
            jgraphics_new_path (ctx);
            g.restoreState();
            jgraphics_restore (ctx);
        }
    // The view must let go of the context before it is destroyed, or it would hold a dangling
    // pointer.
    patcherview_set_jgraphics (view, nullptr);
    jgraphics_destroy (ctx);
}

QOR_CALLS_PLUGIN void BoxComponent::paintOverChildren (juce::Graphics& g, const juce::AffineTransform& transform)
{
    t_jbox* jb = jboxOf (box);
    static t_symbol* const overSym = gensym ("paintoverchildren");
    const bool wantsOver = jb->b_paintoverchildren && ! objectDrawingOff && zgetfn (box, overSym) != nullptr;
    const bool frameOnTop = jb->b_drawinlast != 0;
    const bool heat = heatColour.getAlpha() != 0;
    // With nothing to lay over the children, no drawing context is made.
    if (! wantsOver && ! frameOnTop && ! jb->b_draghover && ! heat)
        return;
    if (! g.reduceClipRegion (getLocalBounds()))
        return;
    t_object* view = surface != nullptr ? surface->getView() : nullptr;
    const double zoom = zoomController != nullptr ? zoomController->getZoom() : 1.0;
    const int m = pixelMargin (zoom);
    const double mc = m / zoom;
    t_rect r {};
    boxRect (r);
    t_jboxdrawparams dp {};
    jbox_getdrawparams (jb, view, &dp);
    auto base = juce::AffineTransform::translation ((float) mc, (float) mc).followedBy (transform);
    t_jgraphics* ctx = jgraphics_create_internal (g, base, r.width + 2 * m, r.height + 2 * m);
    if (ctx == nullptr)
        return;
    patcherview_set_jgraphics (view, ctx);
    if (wantsOver && view != nullptr)
    {
        jgraphics_save (ctx);
        jgraphics_new_path (ctx);
        // The method is known to exist, since wantsOver tested the same lookup.
        zgetfn (box, overSym) (box, view);
        jgraphics_new_path (ctx);
        jgraphics_restore (ctx);
    }
    // The order decides what covers what: the box's own overlay, then the frame, the heat colour
    // and the drag highlight.
    if (frameOnTop)
        paintFrame (ctx, r, dp);
    if (heat)
    {
        const t_jrgba c { heatColour.getFloatRed(), heatColour.getFloatGreen(), heatColour.getFloatBlue(),
                          heatColour.getFloatAlpha() };
        jgraphics_set_source_jrgba (ctx, &c);
        jgraphics_rectangle_rounded (ctx, 0, 0, r.width, r.height, dp.d_cornerradius, dp.d_cornerradius);
        jgraphics_fill (ctx);
    }
    if (jb->b_draghover)
    {
        const t_jrgba blue { 0, 0, 205.0 / 255.0, 0.25 };
        jgraphics_set_source_jrgba (ctx, &blue);
        jgraphics_set_line_width (ctx, 6);
        // The path is inset by 3, half the line width, so the highlight stays inside the box's
        // edge.
        jgraphics_rectangle_rounded (ctx, 3, 3, r.width - 6, r.height - 6, dp.d_cornerradius, dp.d_cornerradius);
        jgraphics_stroke (ctx);
    }
    patcherview_set_jgraphics (view, nullptr);
    jgraphics_destroy (ctx);
}

bool BoxComponent::hitTest (int x, int y)
{
    bool selfClicks = true, childClicks = true;
    getInterceptsMouseClicks (selfClicks, childClicks);
    // The static flag applies to all box components: while it is set, even a box that ignores
    // clicks is tested.
    if (! s_specialHitTestMode && ! selfClicks)
        return false;
    if (surface == nullptr || zoomController == nullptr)
        return false;
    double cx = 0, cy = 0;
    // The point is local to this component, so its position is added first: x 10 in a component at
    // 200 is looked up as 210.
    zoomController->worldToCanvas (x + getX(), y + getY(), cx, cy);
    long result = 0, index = 0;
    jbox_hittest (jboxOf (box), surface->getView(), &result, &index, cx, cy);
    return result != 0;
}

void BoxComponent::moved()
{
    // Both the old and the new place need repainting, in the parent's coordinates.
    if (surface != nullptr && getParentComponent() != nullptr && isShown())
    {
        surface->noteDirty (getParentComponent(), lastBounds);
        surface->noteDirty (getParentComponent(), getBounds());
    }
    // This is updated for hidden boxes too, so the next move starts from the right rectangle.
    lastBounds = getBounds();
}

void BoxComponent::resized()
{
    // A change of size alone does not make the toolkit call moved, so it is called here. If it has
    // just run, lastBounds is already current.
    moved();
    layoutContained();
    updateImageBuffering();
    // The layers were drawn for the old size.
    invalidateFrame();
    notify_textmargins();
}

void BoxComponent::updateImageBuffering()
{
    const double zoom = zoomController != nullptr ? zoomController->getZoom() : 1.0;
    // Buffering ends above zoom 4, the limit the layer copy uses too. The negated test also turns
    // it off for a zoom that is not a number.
    if (! (jboxOf (box)->b_useimagebuffer && zoom <= 4.0))
        setCachedComponentImage (nullptr);
    else if (dynamic_cast<BoxImageCache*> (getCachedComponentImage()) == nullptr)
        setCachedComponentImage (new BoxImageCache (*this));   // owned by the component
}

juce::String BoxComponent::getTooltip()
{
    t_jbox* jb = jboxOf (box);
    // Hints show only in a locked view; an empty string means no tooltip.
    if (surface == nullptr || ! surface->getLocked() || jb->b_hint == nullptr)
        return {};
    if (object_attr_getlong (box, gensym ("hint_disabled")) != 0)
        return {};
    return juce::String::fromUTF8 (jb->b_hint);
}

// --- notices ---

void BoxComponent::notify_rect()
{
    updateComponentBounds();
}

void BoxComponent::notify_presentation()
{
    // The box's method is called before the component is shown or hidden.
    if (surface != nullptr)
        if (method f = zgetfn (box, QOR_SYM_ONCE ("patcherview_notify_presentation")))
            f (box, surface->getView());
    setShown (surface != nullptr && ! surface->isBoxHiddenInView (box));
    invalidateFrame();
    repaintCanvasInset (0);
}

void BoxComponent::notify_canhilite (bool locked)
{
    // In an unlocked view the box can take the keyboard focus; in a locked one only if b_canhilite
    // is set.
    const bool wants = ! locked || jboxOf (box)->b_canhilite;
    setWantsKeyboardFocus (wants);
    setMouseClickGrabsKeyboardFocus (wants);
}

void BoxComponent::notify_locked (bool locked)
{
    notify_canhilite (locked);
    invalidateFrame();
    notify_textlocked (locked);
    if (surface != nullptr)
        if (method f = zgetfn (box, QOR_SYM_ONCE ("patcherview_notify_locked")))
            f (box, surface->getView());
}

void BoxComponent::invalidateFrame()
{
    // The frame is normally painted into the background layer, so both are dropped. A layer that
    // does not exist is passed over.
    invalidateLayer (QOR_SYM_ONCE ("#framelayer"));
    invalidateLayer (QOR_SYM_ONCE ("#bglayer"));
}

void BoxComponent::invalidateBG()
{
    invalidateLayer (QOR_SYM_ONCE ("#bglayer"));
}

void BoxComponent::repaintCanvasInset (double inset)
{
    // a view handing over its boxes paints itself whole right after
    if (surface != nullptr && surface->isReplaying())
        return;
    const double zoom = zoomController != nullptr ? zoomController->getZoom() : 1.0;
    // The two parts are cut to whole pixels separately: inset 2 at zoom 1.25 gives 2 + 3 = 5, not
    // the 6 that 6.25 would give. Even an inset of 0 leaves out the margin.
    const int d = (int) (inset * zoom) + (int) (3 * zoom);
    const auto area = getLocalBounds().reduced (d);
    if (surface != nullptr && isVisible())
        surface->noteDirty (this, area);
    repaint (area);
}

// --- layers ---

t_object* BoxComponent::getLayer (t_symbol* name, bool create)
{
    if (name == nullptr)
        return nullptr;
    t_object* layer = nullptr;
    if (layers != nullptr && hashtab_lookup (layers, name, &layer) == QOR_ERR_NONE && layer != nullptr)
        return layer;
    // Callers that only look up or invalidate thus do not make a layer by asking for one.
    if (! create)
        return nullptr;
    // a box keeps a layer or two: one bucket, searched in order, instead of
    // a default table's slot array cleared for every box of a first frame
    if (layers == nullptr)
        layers = hashtab_new (1);
    if (layers == nullptr)
        return nullptr;
    layer = static_cast<t_object*> (object_new (QOR_SYM_ONCE ("nobox"), QOR_SYM_ONCE ("boxlayer"), name));
    if (layer != nullptr)
        hashtab_store (layers, name, layer);
    return layer;
}

long BoxComponent::removeLayer (t_symbol* name)
{
    if (layers == nullptr || name == nullptr)
        return -1;
    t_object* layer = nullptr;
    if (hashtab_lookup (layers, name, &layer) != QOR_ERR_NONE || layer == nullptr)
        return -1;
    hashtab_delete (layers, name);
    return 0;
}

// Marks the layer as out of date but keeps it in the table; returns -1 if the box has no layer of
// that name.
long BoxComponent::invalidateLayer (t_symbol* name)
{
    t_object* layer = getLayer (name, false);
    if (layer == nullptr)
        return -1;
    object_method (layer, QOR_SYM_ONCE ("invalidate"));
    return 0;
}

void BoxComponent::invalidateAllLayers()
{
    if (layers == nullptr)
        return;
    long n = 0;
    t_symbol** keys = nullptr;
    if (hashtab_getkeys (layers, &n, &keys) != QOR_ERR_NONE || keys == nullptr)
        return;
    for (long i = 0; i < n; ++i)
        invalidateLayer (keys[i]);
    // The key array is a separate allocation that the caller must free; the layers stay in the
    // table.
    sysmem_freeptr (keys);
}
