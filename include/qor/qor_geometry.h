// Geometry and colour records shared by the patcher model and the drawing
// layer: points, sizes and rectangles in patcher coordinates, and RGBA colours
// with components from 0 to 1. All doubles; plug-ins read these records.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _pt {
    double x;
    double y;
} t_pt;

typedef struct _size {
    double width;
    double height;
} t_size;

typedef struct _rect {
    double x;
    double y;
    double width;
    double height;
} t_rect;

typedef struct _jrgba {
    double red;
    double green;
    double blue;
    double alpha;
} t_jrgba;

#ifdef __cplusplus
}
static_assert(sizeof(t_pt) == 16 && sizeof(t_size) == 16);
static_assert(sizeof(t_rect) == 32 && offsetof(t_rect, width) == 16);
static_assert(sizeof(t_jrgba) == 32 && offsetof(t_jrgba, alpha) == 24);
#endif
