// Pixel buffers of the sketch objects: 32-bit images in memory (bytes blue,
// green, red, alpha; row 0 on top; rows 16-byte aligned) with pixel, channel,
// flip, transpose and region copy-and-blend operations.
// One thread at a time per buffer (sketch drawing runs on the main thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qor/qor_types.h"

// The image object handed to plug-ins: a description over the buffer's
// pixels (not owned). format is 0: bytes blue, green, red, alpha, not
// premultiplied. bitsperpixel and bitspercomponent describe other sources
// for sketch_native_image_newfromcgimage (3- or 4-byte pixels, red first).
struct t_sketch_pixelimage {
    unsigned char* data;
    int32_t width;
    int32_t height;
    int32_t rowbytes;
    int32_t bitsperpixel;
    int32_t bitspercomponent;
    int32_t format;
};

struct t_sketch_native_image {
    unsigned char* data;
    int32_t width;
    int32_t height;
    int32_t rowbytes;
    int32_t planecount;
    int32_t bitdepth;
    int32_t reserved;
    t_sketch_pixelimage* cgimage;
};
static_assert(sizeof(t_sketch_native_image) == 40 && offsetof(t_sketch_native_image, cgimage) == 32);

// Flags of sketch_native_image_copypixels and _copychannel.
enum {
    SKETCH_COPY_SRC_DOUBLE = 1,
    SKETCH_COPY_DST_DOUBLE = 2,
    SKETCH_COPY_BLEND = 4,
    SKETCH_COPY_CONSTANT_ALPHA = 8,
    SKETCH_COPY_INVERT = 16,
};

QOR_BEGIN_C
t_sketch_native_image* sketch_native_image_new(long width, long height);
void sketch_native_image_free(t_sketch_native_image* x);
long sketch_native_image_getwidth(t_sketch_native_image* x);
long sketch_native_image_getheight(t_sketch_native_image* x);
long sketch_native_image_getrowstride(t_sketch_native_image* x);
unsigned char* sketch_native_image_getdata(t_sketch_native_image* x);
long sketch_native_image_getpixelfloat(t_sketch_native_image* x, long px, long py, double* r, double* g, double* b, double* a);
long sketch_native_image_setpixelfloat(t_sketch_native_image* x, long px, long py, double r, double g, double b, double a);
void sketch_native_image_clearchar(t_sketch_native_image* x, unsigned char r, unsigned char g, unsigned char b, unsigned char a);
void sketch_native_image_clearfloat(t_sketch_native_image* x, double r, double g, double b, double a);
long sketch_native_image_clearchannelchar(t_sketch_native_image* x, long channel, unsigned char value);
long sketch_native_image_clearchannelfloat(t_sketch_native_image* x, long channel, double value);
long sketch_native_image_channel_sym2int(t_symbol* s);
long sketch_native_image_copychannel(t_sketch_native_image* dst, t_sketch_native_image* src, long flags, long dstchannel,
                                     long srcchannel, double alpha);
long sketch_native_image_adjustchannel(t_sketch_native_image* x, long channel, double scale, double offset);
long sketch_native_image_flip(t_sketch_native_image* x, long horizontal, long vertical);
long sketch_native_image_swapxy(t_sketch_native_image* dst, t_sketch_native_image* src);
long sketch_native_image_copypixels(t_sketch_native_image* dst, t_sketch_native_image* src, long flags, long dst_x, long dst_y,
                                    long dst_width, double alpha, long dst_height, long src_x, long src_y, long src_width,
                                    long src_height);
t_sketch_native_image* sketch_native_image_newfromcgimage(const t_sketch_pixelimage* image);
QOR_END_C
