// jpatcherlib/view/boxlayer.cpp: see the header. Main thread only.
#include "jpatcherlib/view/boxlayer.h"

#include <cmath>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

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
};

t_class* s_class = nullptr;

void* boxlayer_new(t_symbol* name)
{
    auto* x = static_cast<t_boxlayer*>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->name = name;
    x->invalid = 1;
    return x;
}

void boxlayer_free(t_boxlayer* x)
{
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
    return static_cast<t_boxlayer*>(object_method(view, gensym("getboxlayer"), box, name));
}

double scaleOf(t_object* view)
{
    double s = 1.0;
    object_method(view, gensym("getdevicescalefactor"), &s);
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
    t_errorcode last = QOR_ERR_NONE;
    auto* p = reinterpret_cast<t_jpatcher*>(jbox_get_patcher(box));
    for (t_object* v = p ? jpatcher_getfirstview(p) : nullptr; v; v = patcherview_get_nextview(v))
        last = send(v);
    return last;
}

}  // namespace

QOR_BEGIN_C

void boxlayer_initclass(void)
{
    if (s_class)
        return;
    t_class* c = class_new("boxlayer", qor::as_method(boxlayer_new), qor::as_method(boxlayer_free), sizeof(t_boxlayer),
                           nullptr, A_CANT, 0);
    class_addmethod(c, qor::as_method(boxlayer_invalidate), "invalidate", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}

t_jgraphics* jbox_start_layer(t_object* box, t_object* view, t_symbol* name, double width, double height)
{
    QOR_ASSERT_MAIN_THREAD();
    t_boxlayer* x = find(box, view, name);
    if (!x)
        return nullptr;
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
    const double wpx = std::trunc(d * width * s), hpx = std::trunc(height * d * s);
    // a size that cannot be an image (not finite, beyond 16384 pixels) makes none
    const bool drawable = std::isfinite(wpx) && std::isfinite(hpx) && wpx >= 1 && hpx >= 1 && wpx <= 16384 && hpx <= 16384;
    if (!x->invalid && (!x->image || jgraphics_image_surface_get_width(x->image) != (long)wpx ||
                        jgraphics_image_surface_get_height(x->image) != (long)hpx))
        x->invalid = 1;
    if (!x->invalid)
        return nullptr;
    if (x->context)
        jgraphics_destroy(x->context);
    x->context = nullptr;
    if (x->image)
        jgraphics_surface_destroy(x->image);
    x->image = drawable ? jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, (long)wpx, (long)hpx) : nullptr;
    if (!x->image)
        return nullptr;
    x->width = width;
    x->height = height;
    x->invalid = 0;
    x->context = jgraphics_create_zoomed(x->image, d * s);
    return x->context;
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
    if (x->drawingzoom == x->zoom && s == 1.0) {
        jgraphics_translate(g, x0, y0);
        jgraphics_image_surface_draw_fast(g, x->image);
        jgraphics_translate(g, -x0, -y0);
    } else {
        jgraphics_image_surface_draw(g, x->image, t_rect {0, 0, x->width * s * x->drawingzoom, x->height * s * x->drawingzoom},
                                     t_rect {x0, y0, x->width, x->height});
    }
    return QOR_ERR_NONE;
}

t_errorcode jbox_invalidate_layer(t_object* box, t_object* view, t_symbol* name)
{
    return toViews(box, view, gensym(name ? "invalidateboxlayer" : "invalidateallboxlayers"), name);
}

t_errorcode jbox_remove_layer(t_object* box, t_object* view, t_symbol* name)
{
    if (!name)
        return QOR_ERR_GENERIC;
    return toViews(box, view, gensym("removeboxlayer"), name);
}

QOR_END_C
