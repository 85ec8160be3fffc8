// Bitmap resampling: rescales 4-plane, 8-bit bitmaps with a reconstruction
// filter, in two separable passes (rows, then columns). Plug-ins fill a
// t_bitwrap for the source and one for the destination and call
// bitwrap_interp with one of the seven filters below or a filter of their own.
// Any thread: the call touches only the two bitmaps and its own memory once the
// filter tables exist (they are made at start-up).
#pragma once

#include <stddef.h>

#include "qor/qor_types.h"

QOR_BEGIN_C

// A bitmap described by its caller, who owns all of it. Field order is fixed.
typedef struct _bitwrap {
    void* data;            // first byte of the pixels
    t_int32 width;         // pixels per row
    t_int32 height;        // rows
    t_int32 rowbytes;      // bytes from one row to the next
    t_int32 planecount;    // bytes per pixel: only 4 is resampled
    t_int32 bitdepth;      // bits per plane: only 8 is resampled
    t_int32 reserved;      // 0
    void* reserved_ptr;    // 0
} t_bitwrap;

// A reconstruction filter: even in x, 0 beyond its support radius.
typedef double (*t_bitwrap_filter)(double x);

// Rescales src into dst (the whole of both). 0 when dst holds the result; -1,
// with nothing written, when a bitmap is null, empty, without pixels, not
// 4 planes of 8 bits, has rowbytes below width × 4, is too large to resample,
// when the filter is null, or when no kernel table exists for it (the built-in
// filters before start-up; a filter of the caller's own whose support is not
// a finite number in (0, 64]). `support` is read only for filters other than
// the seven below. Weights are not normalised.
QOR_API long bitwrap_interp(t_bitwrap* src, t_bitwrap* dst, t_bitwrap_filter filter, double support);
// The Mitchell filter, whatever the bitmaps.
QOR_API t_bitwrap_filter bitwrap_filter_default(t_bitwrap* src, t_bitwrap* dst);
// Not available on this platform: posts a bug line and answers -1.
QOR_API long bitwrap_wrap_gworld(void* gworld, t_bitwrap* x);

// The built-in filters (support radius in brackets).
QOR_API double bitwrap_box_filter(double x);        // (0.5)
QOR_API double bitwrap_triangle_filter(double x);   // (1)
QOR_API double bitwrap_filter_filter(double x);     // (1) the cubic 2|x|³ - 3|x|² + 1
QOR_API double bitwrap_bell_filter(double x);       // (1.5)
QOR_API double bitwrap_bspline_filter(double x);    // (2)
QOR_API double bitwrap_mitchell_filter(double x);   // (2) B = C = 1/3
QOR_API double bitwrap_lanczos3_filter(double x);   // (3)

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_bitwrap) == 40 && offsetof(t_bitwrap, width) == 8 && offsetof(t_bitwrap, height) == 12 &&
              offsetof(t_bitwrap, rowbytes) == 16 && offsetof(t_bitwrap, planecount) == 20 &&
              offsetof(t_bitwrap, bitdepth) == 24 && offsetof(t_bitwrap, reserved) == 28 &&
              offsetof(t_bitwrap, reserved_ptr) == 32);
#endif
