// Test plug-in "qtestclick": an interface box built with the plug-in SDK,
// linked only against QorAPI. Paints itself orange and posts every press and
// release it gets with the point in its own frame and the modifiers.
#include "qor/qor.h"

typedef struct _qtestclick {
    t_jbox b;
} t_qtestclick;

static t_class* s_class = NULL;

static void* qtestclick_new(t_symbol* s, long argc, t_atom* argv)
{
    t_qtestclick* x = (t_qtestclick*)object_alloc(s_class);
    if (!x)
        return NULL;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return NULL;
    }
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

static void qtestclick_free(t_qtestclick* x)
{
    jbox_free(&x->b);
}

static void qtestclick_paint(t_qtestclick* x, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r;
    jbox_get_rect_for_view(&x->b.b_ob, view, &r);
    jgraphics_set_source_rgba(g, 1.0, 0.5, 0.0, 1.0);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_fill(g);
}

static void qtestclick_mousedown(t_qtestclick* x, t_object* view, t_pt pt, long modifiers)
{
    post("qtestclick: mousedown %.0f %.0f %ld", pt.x, pt.y, modifiers);
}

static void qtestclick_mouseup(t_qtestclick* x, t_object* view, t_pt pt, long modifiers)
{
    post("qtestclick: mouseup %.0f %.0f %ld", pt.x, pt.y, modifiers);
}

void ext_main(void* r)
{
    t_class* c = class_new("qtestclick", (method)qtestclick_new, (method)qtestclick_free, sizeof(t_qtestclick), NULL,
                           A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)qtestclick_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)qtestclick_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)qtestclick_mouseup, "mouseup", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
