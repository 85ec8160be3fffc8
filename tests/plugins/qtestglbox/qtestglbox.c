// Test plug-in "qtestglbox": an interface box built with the plug-in SDK that
// shows a sketch through a "jglbox" view in each patcher view. The sketch is
// green on its left half and blue on its right half. Posts when its view
// moves on screen.
#include "qor/qor.h"

// Draws a fixed sketch once, when the box is made, and leaves showing it to a "jglbox" object that
// the box owns. The constructor fills the sketch and hands it to that object; the patcher view
// messages are then forwarded to it as views come and go. ext_main has to set s_class first,
// because the constructor allocates from it.
typedef struct _qtestglbox {
    t_jbox b;
    t_object* gl;
    t_object* sketch;
} t_qtestglbox;

static t_class* s_class = NULL;

static void send(t_object* x, const char* msg, long ac, t_atom* av)
{
    object_method_typed(x, gensym(msg), ac, av, NULL);
}

static void color(t_object* sketch, double r, double g, double b)
{
    t_atom av[3];
    atom_setfloat(av, r);
    atom_setfloat(av + 1, g);
    atom_setfloat(av + 2, b);
    send(sketch, "glcolor", 3, av);
}

static void rect(t_object* sketch, double x1, double y1, double x2, double y2)
{
    t_atom av[4];
    atom_setfloat(av, x1);
    atom_setfloat(av + 1, y1);
    atom_setfloat(av + 2, x2);
    atom_setfloat(av + 3, y2);
    send(sketch, "glrect", 4, av);
}

static void* qtestglbox_new(t_symbol* s, long argc, t_atom* argv)
{
    t_qtestglbox* x = (t_qtestglbox*)object_alloc(s_class);
    if (!x)
        return NULL;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return NULL;
    }
    x->b.b_object = &x->b.b_ob;
    t_atom size[2];
    atom_setlong(size, 64);
    atom_setlong(size + 1, 32);
    x->sketch = (t_object*)object_new_typed(gensym("nobox"), gensym("sketch"), 2, size);
    if (x->sketch) {
        // a 2 : 1 sketch spans world x -2..2: green left, blue right
        color(x->sketch, 0, 1, 0);
        // Each rectangle takes the color set just before it, so the order of these calls matters.
        // Here x runs from -2 to 0, the left half; the next one covers 0 to 2.
        rect(x->sketch, -2, -1, 0, 1);
        color(x->sketch, 0, 0, 1);
        rect(x->sketch, 0, -1, 2, 1);
        send(x->sketch, "glfinish", 0, NULL);
    }
    x->gl = (t_object*)object_new(gensym("nobox"), gensym("jglbox"), x);
    // Either object may be NULL here. The box is still returned, and the later methods test the
    // pointers before using them.
    if (x->gl && x->sketch)
        object_method(x->gl, gensym("setsketch"), x->sketch);
    jbox_ready(&x->b);
    return x;
}

static void qtestglbox_free(t_qtestglbox* x)
{
    // The "jglbox" object was handed the sketch, so it is freed first and never outlives it.
    if (x->gl)
        object_free(x->gl);
    if (x->sketch)
        object_free(x->sketch);
    jbox_free(&x->b);
}

static void qtestglbox_newpatcherview(t_qtestglbox* x, t_object* view)
{
    if (!x->gl)
        return;
    object_method(x->gl, gensym("newpatcherview"), view);
    // The cast passes the flag at pointer width, like the view in the call above.
    object_method(x->gl, gensym("setvisible"), (void*)1);
    post("qtestglbox: view made");
}

static void qtestglbox_freepatcherview(t_qtestglbox* x, t_object* view)
{
    if (x->gl)
        object_method(x->gl, gensym("freepatcherview"), view);
}

static void qtestglbox_boxscreenrectchanged(t_qtestglbox* x, t_object* view)
{
    post("qtestglbox: moved");
}

void ext_main(void* r)
{
    t_class* c = class_new("qtestglbox", (method)qtestglbox_new, (method)qtestglbox_free, sizeof(t_qtestglbox), NULL,
                           A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)qtestglbox_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)qtestglbox_freepatcherview, "freepatcherview", A_CANT, 0);
    class_addmethod(c, (method)qtestglbox_boxscreenrectchanged, "boxscreenrectchanged", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
