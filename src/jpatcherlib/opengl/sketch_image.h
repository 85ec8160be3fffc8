// The sketch image object: a kernel object (namespace "nobox") holding one
// pixel buffer, edited with messages and used by sketches as a texture and
// as a copy source. Main thread.
#pragma once

#include "jpatcherlib/opengl/sketch_native_image.h"
#include "qor/qor_types.h"

struct t_sketch_image {
    t_object header;
    void* obex;
    t_atom_long size[2];
    t_sketch_native_image* native;     // owned; may be missing
    void* surface;                     // owned drawing surface (not made yet)
};

void sketch_image_init();
t_class* sketch_image_class();
