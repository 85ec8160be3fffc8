// jpatcherlib/view/boxlayer.cpp: see the header. Main thread only.
#include "jpatcherlib/view/boxlayer.h"

#include <cmath>

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

// The pixel size and drawing scale a layer of this size gets in the view now
// (a size of 0 takes the box's own).
struct Geometry {
    double width, height, drawingzoom, scale, wpx, hpx;
    bool drawable;
};

// One cached picture of a box in one view. jbox_start_layer hands out a context only when the
// picture must be redrawn, jbox_end_layer closes it, and jbox_paint_layer copies the image to the
// view; boxlayer_share puts in a finished image instead. The layer releases both image and
// context, and a non-null context means that drawing is still open.
struct t_boxlayer {
    t_object ob;
    t_symbol* name;
    double width;
    double height;
    double zoom;
    double drawingzoom;
    t_jsurface* image;
    t_jgraphics* context;
    long invalid;
    // what boxlayer_wanted measured last, for boxlayer_share right after it
    t_object* measuredview;
    // Kept as the caller passed them, before a 0 is replaced by the box's size, because
    // boxlayer_share compares them with its own arguments.
    double measuredwidth, measuredheight;
    Geometry measured;
};

t_class* s_boxlayer_class = nullptr;

void* boxlayer_new(t_symbol* name)
{
    auto* x = static_cast<t_boxlayer*>(object_alloc(s_boxlayer_class));
    if (!x)
        return nullptr;
    x->name = name;
    // A new layer has no picture yet, so the first start must draw.
    x->invalid = 1;
    return x;
}

void boxlayer_free(t_boxlayer* x)
{
    // The context draws on the image, so it goes first, here and wherever both are replaced.
    if (x->context)
        jgraphics_destroy(x->context);
    if (x->image)
        jgraphics_surface_destroy(x->image);
    x->context = nullptr;
    x->image = nullptr;
}

void boxlayer_invalidate(t_boxlayer* x)
{
    x->invalid = 1;
}

t_boxlayer* find(t_object* box, t_object* view, t_symbol* name)
{
    if (!box || !view || !name)
        return nullptr;
    static t_symbol* const get = gensym("getboxlayer");   // made once: no lookup per call
    return static_cast<t_boxlayer*>(object_method(view, get, box, name));
}

double scaleOf(t_object* view)
{
    double s = 1.0;
    static t_symbol* const get = gensym("getdevicescalefactor");
    object_method(view, get, &s);
    // A view that leaves s alone gives 1, as does an answer that is zero, negative, infinite or
    // NaN.
    return s > 0 && std::isfinite(s) ? s : 1.0;
}

// Sends a layer message to the given view, or to every view of the box's patcher.
t_errorcode toViews(t_object* box, t_object* view, t_symbol* selector, t_symbol* name)
{
    if (!box)
        return QOR_ERR_GENERIC;
    auto send = [&](t_object* v) {
        return static_cast<t_errorcode>(reinterpret_cast<t_ptr_int>(
            name ? object_method(v, selector, box, name) : object_method(v, selector, box)));
    };
    if (view)
        return send(view);
    // With several views only the last one's result is returned; a box without views counts as
    // success.
    t_errorcode last = QOR_ERR_NONE;
    auto* p = reinterpret_cast<t_jpatcher*>(jbox_get_patcher(box));
    for (t_object* v = p ? jpatcher_getfirstview(p) : nullptr; v; v = patcherview_get_nextview(v))
        last = send(v);
    return last;
}

// Besides measuring, this stores zoom and drawingzoom in the layer, where jbox_paint_layer reads
// them. The drawing zoom stops at 4, which bounds the image: a width of 100 at zoom 6 and device
// scale 2 gives 100 * 4 * 2 = 800 pixels, not 1200.
Geometry geometry(t_boxlayer* x, t_object* box, t_object* view, double width, double height)
{
    const double s = scaleOf(view);
    if (width == 0 || height == 0) {
        t_rect r {};
        jbox_get_rect_for_view(box, view, &r);
        if (width == 0)
            width = r.width;
        if (height == 0)
            height = r.height;
    }
    x->zoom = patcherview_get_zoomfactor(view);
    const double d = std::fmin(4.0, x->zoom);
    x->drawingzoom = d;
    // Fractions are dropped: 33.3 wide at zoom 1.5 and scale 1 is 49.95, so 49 pixels. An image
    // passed to boxlayer_share must match this exactly.
    const double wpx = std::trunc(d * width * s), hpx = std::trunc(height * d * s);
    // a size that cannot be an image (not finite, beyond 16384 pixels) makes none
    const bool drawable = std::isfinite(wpx) && std::isfinite(hpx) && wpx >= 1 && hpx >= 1 && wpx <= 16384 && hpx <= 16384;
    return {width, height, d, s, wpx, hpx, drawable};
}

// Whether the layer must be drawn again: invalid, or its image is of another size.
bool wanted(t_boxlayer* x, const Geometry& g)
{
    // A change of zoom, device scale or box size shows up here as another pixel size, so nobody
    // has to invalidate the layer for it.
    if (!x->invalid && (!x->image || jgraphics_image_surface_get_width(x->image) != (long)g.wpx ||
                        jgraphics_image_surface_get_height(x->image) != (long)g.hpx))
        x->invalid = 1;
    return x->invalid != 0;
}

}  // namespace

QOR_BEGIN_C

void boxlayer_initclass(void)
{
    if (s_boxlayer_class)
        return;
    t_class* c = class_new("boxlayer", qor::as_method(boxlayer_new), qor::as_method(boxlayer_free), sizeof(t_boxlayer),
                           nullptr, A_CANT, 0);
    qor::add_messages(c, {
        {"invalidate", qor::as_method(boxlayer_invalidate), {A_CANT}},
    });
    class_register(gensym("nobox"), c);
    s_boxlayer_class = c;
}

t_jgraphics* jbox_start_layer(t_object* box, t_object* view, t_symbol* name, double width, double height)
{
    QOR_ASSERT_MAIN_THREAD();
    t_boxlayer* x = find(box, view, name);
    if (!x)
        return nullptr;
    // Drops any measurement left by boxlayer_wanted, so that a later boxlayer_share cannot use it.
    x->measuredview = nullptr;
    const Geometry g = geometry(x, box, view, width, height);
    if (!wanted(x, g))
        return nullptr;
    // A drawing that was started but never ended is closed here before its image is replaced.
    if (x->context)
        jgraphics_destroy(x->context);
    x->context = nullptr;
    if (x->image)
        jgraphics_surface_destroy(x->image);
    x->image = g.drawable ? jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, (long)g.wpx, (long)g.hpx) : nullptr;
    // invalid is still 1 at this point, so the next start tries again.
    if (!x->image)
        return nullptr;
    x->width = g.width;
    x->height = g.height;
    // Cleared when drawing starts, not when it ends: an invalidate that arrives during drawing
    // sets it again and leads to another redraw.
    x->invalid = 0;
    // The scale lets the caller draw in box units: at drawing zoom 4 and device scale 2, 100 units
    // fill 800 pixels.
    x->context = jgraphics_create_zoomed(x->image, g.drawingzoom * g.scale);
    return x->context;
}

long jbox_layer_wanted(t_object* box, t_object* view, t_symbol* name, double width, double height, long* wpx,
                       long* hpx, double* scale)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* x = reinterpret_cast<t_object*>(find(box, view, name));
    return x ? boxlayer_wanted(x, box, view, width, height, wpx, hpx, scale) : 0;
}

long boxlayer_wanted(t_object* layer, t_object* box, t_object* view, double width, double height, long* wpx, long* hpx,
                     double* scale)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* x = reinterpret_cast<t_boxlayer*>(layer);
    const Geometry g = geometry(x, box, view, width, height);
    x->measuredview = view;
    x->measuredwidth = width;
    x->measuredheight = height;
    x->measured = g;
    // The outputs stay untouched for a size that makes no image; otherwise they are filled in even
    // when the answer is 0.
    if (!g.drawable)
        return 0;
    if (wpx)
        *wpx = (long)g.wpx;
    if (hpx)
        *hpx = (long)g.hpx;
    if (scale)
        *scale = g.drawingzoom * g.scale;
    return wanted(x, g) ? 1 : 0;
}

t_errorcode jbox_share_layer(t_object* box, t_object* view, t_symbol* name, double width, double height,
                             t_jsurface* image)
{
    QOR_ASSERT_MAIN_THREAD();
    t_boxlayer* x = find(box, view, name);
    if (!x)
        return QOR_ERR_GENERIC;
    x->measuredview = nullptr;   // measured anew
    return boxlayer_share(reinterpret_cast<t_object*>(x), box, view, width, height, image);
}

t_errorcode boxlayer_share(t_object* layer, t_object* box, t_object* view, double width, double height,
                           t_jsurface* image)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* x = reinterpret_cast<t_boxlayer*>(layer);
    if (!image)
        return QOR_ERR_GENERIC;
    // The stored measurement serves one call with the same view and sizes. A zoom change in
    // between would go unnoticed, so the call must directly follow boxlayer_wanted.
    const bool measured = x->measuredview == view && x->measuredwidth == width && x->measuredheight == height;
    x->measuredview = nullptr;
    const Geometry g = measured ? x->measured : geometry(x, box, view, width, height);
    if (!g.drawable || jgraphics_image_surface_get_width(image) != (long)g.wpx ||
        jgraphics_image_surface_get_height(image) != (long)g.hpx)
        return QOR_ERR_GENERIC;
    if (x->context)
        jgraphics_destroy(x->context);
    x->context = nullptr;
    if (x->image)
        jgraphics_surface_destroy(x->image);
    // The layer will release this image with jgraphics_surface_destroy, so it takes a reference of
    // its own.
    x->image = jgraphics_surface_reference(image);
    x->width = g.width;
    x->height = g.height;
    x->invalid = 0;
    return QOR_ERR_NONE;
}

t_jsurface* jbox_layer_image(t_object* box, t_object* view, t_symbol* name)
{
    return boxlayer_image(reinterpret_cast<t_object*>(find(box, view, name)));
}

t_jsurface* boxlayer_image(t_object* layer)
{
    auto* x = reinterpret_cast<t_boxlayer*>(layer);
    // While a context is open the image may be half drawn, so null is returned.
    return x && !x->context ? x->image : nullptr;
}

t_errorcode jbox_end_layer(t_object* box, t_object* view, t_symbol* name)
{
    t_boxlayer* x = find(box, view, name);
    if (!x || !x->context)
        return QOR_ERR_GENERIC;
    jgraphics_destroy(x->context);
    x->context = nullptr;
    return QOR_ERR_NONE;
}

t_errorcode jbox_paint_layer(t_object* box, t_object* view, t_symbol* name, double x0, double y0)
{
    t_boxlayer* x = find(box, view, name);
    t_jgraphics* g = view ? patcherview_get_jgraphics(view) : nullptr;
    if (!x || !x->image || !g)
        return QOR_ERR_GENERIC;
    const double s = scaleOf(view);
    // The fast copy takes no target rectangle, so it is used only when image pixels need no
    // rescaling: zoom up to 4 and device scale 1. The translation places it and is then undone.
    if (x->drawingzoom == x->zoom && s == 1.0) {
        jgraphics_translate(g, x0, y0);
        jgraphics_image_surface_draw_fast(g, x->image);
        jgraphics_translate(g, -x0, -y0);
    } else {
        // Maps the image's pixels back to box units: at zoom 6 and scale 1, a 100 wide layer has
        // 400 pixels, drawn into a width of 100.
        jgraphics_image_surface_draw(g, x->image, t_rect {0, 0, x->width * s * x->drawingzoom, x->height * s * x->drawingzoom},
                                     t_rect {x0, y0, x->width, x->height});
    }
    return QOR_ERR_NONE;
}

t_errorcode jbox_invalidate_layer(t_object* box, t_object* view, t_symbol* name)
{
    // Without a name the message covers all layers of the box; jbox_remove_layer, by contrast,
    // insists on one.
    return toViews(box, view, gensym(name ? "invalidateboxlayer" : "invalidateallboxlayers"), name);
}

t_errorcode jbox_remove_layer(t_object* box, t_object* view, t_symbol* name)
{
    if (!name)
        return QOR_ERR_GENERIC;
    return toViews(box, view, gensym("removeboxlayer"), name);
}

QOR_END_C
