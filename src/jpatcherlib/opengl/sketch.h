// The sketch object: a kernel object (namespace "nobox") that draws with
// OpenGL into an offscreen pixel buffer of its own, driven by messages.
// Main thread; one sketch drawn at a time (drawing changes the current context).
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/opengl/sketch_glcontext.h"
#include "qor/qor_types.h"

struct t_sketch {
    t_object header;
    void* obex;
    t_sketch_native_image* native;     // owned; all drawing lands here
    t_sketch_context* context;         // owned; bound to native
    t_atom_long size[2];               // logical width and height
    t_atom_long defaultmode;           // 0 2D, 1 perspective 3D, 2 orthographic 3D
    t_atom_long depthbuffer;
    t_atom_long fsaa;                  // render at double scale
    t_atom_long nofsaa;                // suspends fsaa
    t_atom_long quality;
    float color[4];
    float pen[3];
    float shapeorient[3];
    t_atom_long shapeslice[4];
    t_atom_long shapeprim;
    char materialfollowscolor;
    char autonormals;
    char inbegin;
    char glpending;                    // GL drawing not yet in native
    t_symbol* font;
    float fontsize;
    t_symbol* halign;
    t_symbol* valign;
    t_atom_long texturemade;
    GLuint texturename;
    t_atom_long texturewidth, textureheight;
    uint32_t* texturebuffer;           // owned
    t_object* stroke;                  // owned
    void* textgraphics;                // owned
    void* textsurface;                 // owned
};

QOR_BEGIN_C
// Defines the sketch and sketch_image classes (once).
QOR_INTERNAL void sketch_init(void);
QOR_END_C

// Double scale is in force.
bool sketch_doublescale(const t_sketch* x);
// Makes the sketch's context current and its pixels GL's; false without a context.
bool sketch_makecurrent(t_sketch* x);
// Closes an open glbegin and waits for GL: native then holds all drawing.
void sketch_endprimitive(t_sketch* x);
// One glGetError; a console error naming the label when GL reports one.
void sketch_checkglerror(t_sketch* x, const char* label);
t_class* sketch_class();
// The strip primitive a shapeprim keyword names (GL_QUAD_STRIP for any other).
GLenum sketch_shapeprimitive(const t_atom* a);
// Adds the pen and shape messages to the class.
void sketch_shapes_init(t_class* c);
// Strokes: the two stroke classes, the sketch's stroke messages, and drawing
// the stroke being built (then freeing it).
void sketch_stroke_line_init();
void sketch_stroke_basic2d_init();
void sketch_stroke_messages_init(t_class* c);
void sketch_stroke_finish(t_sketch* x);
void sketch_stroke_point(t_object* stroke, long argc, t_atom* argv);
void sketch_stroke_param(t_object* stroke, long argc, t_atom* argv);
void sketch_stroke_end(t_object* stroke, t_sketch* sk);
