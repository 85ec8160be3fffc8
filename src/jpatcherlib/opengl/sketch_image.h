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

// What the matrix extension's "getinfo" and "setinfo" exchange: the cell
// type, planes per cell and, per dimension, the cell count and the byte
// stride between neighbours along it.
enum { SKETCH_MATRIX_MAXDIMS = 32 };
struct t_sketch_matrix_info {
    t_symbol* type;
    t_atom_long planecount;
    t_atom_long dimcount;
    t_atom_long dim[SKETCH_MATRIX_MAXDIMS];
    t_atom_long dimstride[SKETCH_MATRIX_MAXDIMS];
};

void sketch_image_init();
t_class* sketch_image_class();
