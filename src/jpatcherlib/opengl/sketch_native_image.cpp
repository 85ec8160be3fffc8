// Pixel buffers of the sketch objects: making, pixel and channel access,
// flips, transposes and region copies with optional blending and double scale.
// One thread at a time per buffer.
#include "jpatcherlib/opengl/sketch_native_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qor/qor.h"

namespace {

// Keeps images as rows of blue, green, red and alpha bytes, and edits them in place or copies
// between them. Rows are padded, so the code moves from one to the next by rowbytes, not by width.
// The editing functions test for pixels and valid channels or coordinates once, up front, and then
// work through raw pointers without further checks. Fractions become integers before the loops:
// colours are scaled by 255, while blend weights are scaled so that 256 means full strength and
// products are shifted right by 8.
bool hasPixels(const t_sketch_native_image* x) { return x && x->data && x->width > 0 && x->height > 0; }

// Truncates instead of rounding, so 0.5 becomes 127 and only values from 1.0 up reach 255.
unsigned char floatToByte(double v)
{
    if (v > 1.0)
        return 255;
    // Written as a negated comparison because every comparison with NaN is false, and converting
    // NaN to a byte is undefined.
    if (!(v >= 0.0))                         // also NaN
        return 0;
    return (unsigned char)(v * 255.0);
}

// Does no bounds check; callers must have tested px and py against the width and height.
unsigned char* pixelAt(t_sketch_native_image* x, long px, long py)
{
    return x->data + (size_t)py * (size_t)x->rowbytes + (size_t)px * 4;
}

int clampByte(long v) { return v < 0 ? 0 : (v > 255 ? 255 : (int)v); }

} // namespace

// Returns null for sizes outside 1..32768 or when memory runs out. The caller owns the result and
// releases it with sketch_native_image_free.
t_sketch_native_image* sketch_native_image_new(long width, long height)
{
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768)
        return nullptr;
    auto* x = (t_sketch_native_image*)calloc(1, sizeof(t_sketch_native_image));
    auto* img = (t_sketch_pixelimage*)calloc(1, sizeof(t_sketch_pixelimage));
    // Rounds the row up to a multiple of 16 bytes: a width of 5 needs 20 bytes and gets 32. This
    // also makes the total a multiple of the alignment, as aligned_alloc expects.
    const int32_t rowbytes = (int32_t)((width * 4 + 15) & ~15L);
    // 16-byte aligned rows need a 16-byte aligned start; pixels are not cleared
    auto* data = (unsigned char*)aligned_alloc(16, (size_t)rowbytes * (size_t)height);
    // Any of the three may have failed; free accepts null, so one path cleans up every
    // combination.
    if (!x || !img || !data) {
        free(x);
        free(img);
        free(data);
        return nullptr;
    }
    x->data = data;
    x->width = (int32_t)width;
    x->height = (int32_t)height;
    x->rowbytes = rowbytes;
    x->planecount = 4;
    x->bitdepth = 8;
    x->reserved = 0;
    *img = {data, x->width, x->height, rowbytes, 32, 8, 0};
    // The second record describes the same pixel memory and does not own it, which is why the
    // memory is freed through x->data alone.
    x->cgimage = img;
    return x;
}

void sketch_native_image_free(t_sketch_native_image* x)
{
    if (!x)
        return;
    free(x->cgimage);
    free(x->data);
    free(x);
}

// Without a buffer, width and height are -1 but the row stride below is 0.
long sketch_native_image_getwidth(t_sketch_native_image* x) { return x ? x->width : -1; }
long sketch_native_image_getheight(t_sketch_native_image* x) { return x ? x->height : -1; }
long sketch_native_image_getrowstride(t_sketch_native_image* x) { return x ? x->rowbytes : 0; }
unsigned char* sketch_native_image_getdata(t_sketch_native_image* x) { return x ? x->data : nullptr; }

// Each output pointer may be null when that channel is not wanted. On failure none of them is
// written, so values the caller put there beforehand survive.
long sketch_native_image_getpixelfloat(t_sketch_native_image* x, long px, long py, double* r, double* g, double* b, double* a)
{
    if (!hasPixels(x) || px < 0 || px >= x->width || py < 0 || py >= x->height)
        return -1;
    const unsigned char* p = pixelAt(x, px, py);
    if (b) *b = p[0] / 255.0;
    if (g) *g = p[1] / 255.0;
    if (r) *r = p[2] / 255.0;
    if (a) *a = p[3] / 255.0;
    return 0;
}

long sketch_native_image_setpixelfloat(t_sketch_native_image* x, long px, long py, double r, double g, double b, double a)
{
    if (!hasPixels(x) || px < 0 || px >= x->width || py < 0 || py >= x->height)
        return -1;
    unsigned char* p = pixelAt(x, px, py);
    p[0] = floatToByte(b);
    p[1] = floatToByte(g);
    p[2] = floatToByte(r);
    p[3] = floatToByte(a);
    return 0;
}

void sketch_native_image_clearchar(t_sketch_native_image* x, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    if (!hasPixels(x))
        return;
    // Packs the pixel so that blue lands in the first byte in memory, which holds on little-endian
    // machines. Whole words can then be filled at once.
    const uint32_t word = (uint32_t)b | ((uint32_t)g << 8) | ((uint32_t)r << 16) | ((uint32_t)a << 24);
    for (long y = 0; y < x->height; y++) {
        auto* row = (uint32_t*)(x->data + (size_t)y * x->rowbytes);
        // Stops at the width, so the padding at the end of the row keeps whatever it held.
        std::fill(row, row + x->width, word);
    }
}

void sketch_native_image_clearfloat(t_sketch_native_image* x, double r, double g, double b, double a)
{
    sketch_native_image_clearchar(x, floatToByte(r), floatToByte(g), floatToByte(b), floatToByte(a));
}

long sketch_native_image_clearchannelchar(t_sketch_native_image* x, long channel, unsigned char value)
{
    if (channel < 0 || channel > 3)
        return -1;
    if (!hasPixels(x))
        return -1;
    for (long y = 0; y < x->height; y++) {
        // The channel number is the byte's offset within a pixel: 0 blue, 1 green, 2 red, 3 alpha.
        unsigned char* p = x->data + (size_t)y * x->rowbytes + channel;
        for (long i = 0; i < x->width; i++)
            p[i * 4] = value;
    }
    return 0;
}

long sketch_native_image_clearchannelfloat(t_sketch_native_image* x, long channel, double value)
{
    return sketch_native_image_clearchannelchar(x, channel, floatToByte(value));
}

long sketch_native_image_channel_sym2int(t_symbol* s)
{
    static t_symbol *red, *green, *blue, *alpha;
    // Symbols are unique per name, so they are looked up on the first call and compared as
    // pointers afterwards. Names must match exactly, in lower case.
    if (!red) {
        red = gensym("red");
        green = gensym("green");
        blue = gensym("blue");
        alpha = gensym("alpha");
    }
    if (s == red) return 2;
    if (s == green) return 1;
    if (s == blue) return 0;
    if (s == alpha) return 3;
    return -1;
}

// Works on the top left area common to both images; the rest of dst is left alone. The two
// channels may differ, for example to turn red into alpha.
long sketch_native_image_copychannel(t_sketch_native_image* dst, t_sketch_native_image* src, long flags, long dstchannel,
                                     long srcchannel, double alpha)
{
    if (!hasPixels(dst) || !hasPixels(src) || dstchannel < 0 || dstchannel > 3 || srcchannel < 0 || srcchannel > 3)
        return -1;
    const long w = std::min(dst->width, src->width);
    const long h = std::min(dst->height, src->height);
    const bool invert = flags & SKETCH_COPY_INVERT;
    const bool blend = flags & SKETCH_COPY_BLEND;
    // Used only when blending. An alpha of 0.5 gives 128, so a source of 200 over 100 becomes
    // (25600 + 12800) >> 8 = 150.
    const long m = (long)(alpha * 256.0);
    for (long y = 0; y < h; y++) {
        const unsigned char* s = src->data + (size_t)y * src->rowbytes + srcchannel;
        unsigned char* d = dst->data + (size_t)y * dst->rowbytes + dstchannel;
        for (long i = 0; i < w; i++) {
            long v = s[i * 4];
            // Inversion comes before blending, so it affects the source value and not the mix.
            if (invert)
                v = 255 - v;
            if (blend)                       // an alpha beyond 0..1 would wrap the byte: clamp instead
                v = clampByte((m * v + (256 - m) * (long)d[i * 4]) >> 8);
            d[i * 4] = (unsigned char)v;
        }
    }
    return 0;
}

long sketch_native_image_adjustchannel(t_sketch_native_image* x, long channel, double scale, double offset)
{
    if (!hasPixels(x) || channel < 0 || channel > 3)
        return -1;
    const long o = (long)(offset * 255.0);
    const long k = (long)(scale * 256.0);
    unsigned char table[256];                 // every byte's result, worked out once
    // Example with scale 2 and offset -0.5: k is 512 and o is -127, so 100 becomes 73, while 50
    // and 200 fall outside the range and end at 0 and 255.
    for (long v = 0; v < 256; v++)
        table[v] = (unsigned char)clampByte(o + ((k * v) >> 8));
    for (long y = 0; y < x->height; y++) {
        unsigned char* p = x->data + (size_t)y * x->rowbytes + channel;
        for (long i = 0; i < x->width; i++)
            p[i * 4] = table[p[i * 4]];
    }
    return 0;
}

long sketch_native_image_flip(t_sketch_native_image* x, long horizontal, long vertical)
{
    if (!hasPixels(x))
        return -1;
    if (horizontal && x->width > 1) {
        for (long y = 0; y < x->height; y++) {
            auto* row = (uint32_t*)(x->data + (size_t)y * x->rowbytes);
            // Reversing whole 32-bit pixels keeps the channel order inside each one.
            std::reverse(row, row + x->width);
        }
    }
    if (vertical && x->height > 1) {
        // Stops at half the height, as going further would swap the rows back. With 5 rows, 0 and
        // 4 change places, as do 1 and 3, and row 2 stays.
        for (long y = 0; y < x->height / 2; y++)
            std::swap_ranges(x->data + (size_t)y * x->rowbytes, x->data + (size_t)y * x->rowbytes + (size_t)x->width * 4,
                             x->data + (size_t)(x->height - 1 - y) * x->rowbytes);
    }
    return 0;
}

// Turns column x of src into row x of dst, over the area that fits both. The buffers must be
// different ones, since dst is written while src is still being read.
long sketch_native_image_swapxy(t_sketch_native_image* dst, t_sketch_native_image* src)
{
    if (!hasPixels(dst) || !hasPixels(src))
        return -1;
    const long nx = std::min(src->width, dst->height);
    const long ny = std::min(src->height, dst->width);
    for (long x = 0; x < nx; x++) {
        auto* drow = (uint32_t*)(dst->data + (size_t)x * dst->rowbytes);
        for (long y = 0; y < ny; y++)
            drow[y] = ((const uint32_t*)(src->data + (size_t)y * src->rowbytes))[x];
    }
    return 0;
}

// Copies a rectangle without resizing it: the source width and height decide how much is copied,
// and the destination width and height only take part in the early test for nothing to do. Returns
// 0 when the rectangle misses either image and -1 when one has no pixels.
long sketch_native_image_copypixels(t_sketch_native_image* dst, t_sketch_native_image* src, long flags, long dst_x, long dst_y,
                                    long dst_width, double alpha, long dst_height, long src_x, long src_y, long src_width,
                                    long src_height)
{
    if (!hasPixels(dst) || !hasPixels(src))
        return -1;
    const bool srcDouble = flags & SKETCH_COPY_SRC_DOUBLE;
    const bool dstDouble = flags & SKETCH_COPY_DST_DOUBLE;
    const bool blend = flags & SKETCH_COPY_BLEND;
    const bool constant = flags & SKETCH_COPY_CONSTANT_ALPHA;
    // With a double flag, positions and sizes count 2 x 2 blocks rather than pixels. Halving
    // rounds down, so every block lies fully inside its buffer.
    const long srcW = srcDouble ? src->width / 2 : src->width, srcH = srcDouble ? src->height / 2 : src->height;
    const long dstW = dstDouble ? dst->width / 2 : dst->width, dstH = dstDouble ? dst->height / 2 : dst->height;

    src_x = std::max(0L, src_x);
    src_y = std::max(0L, src_y);
    if (src_width <= 0) src_width = srcW;
    if (src_height <= 0) src_height = srcH;
    if (dst_width <= 0) dst_width = srcW;
    if (dst_height <= 0) dst_height = srcH;
    if (dst_x >= dstW || dst_y >= dstH || src_x >= srcW || src_y >= srcH || dst_x + dst_width < 1 || dst_y + dst_height < 1
        || src_x + src_width < 1 || src_y + src_height < 1)
        return 0;

    long w = src_width, h = src_height;
    // A negative destination cuts off the left of the rectangle and moves the source start by the
    // same amount: x = -10 with a width of 50 copies 40 columns from source column 10 to column 0.
    // The rows below work alike.
    if (dst_x < 0) {
        w += dst_x;
        src_x -= dst_x;
        dst_x = 0;
    }
    if (dst_y < 0) {
        h += dst_y;
        src_y -= dst_y;
        dst_y = 0;
    }
    // Has to follow the shifts above, which change both the starts and the sizes; after it, the
    // loops cannot leave either buffer.
    w = std::min({w, dstW - dst_x, srcW - src_x});
    h = std::min({h, dstH - dst_y, srcH - src_y});
    if (w <= 0 || h <= 0 || src_x >= srcW || src_y >= srcH)
        return 0;

    const double a = std::clamp(alpha, 0.0, 1.0);
    // With constant alpha, L can be stored directly as an alpha byte, hence 255; otherwise it is a
    // factor for the source's alpha, where 256 stands for 1.
    const long L = (long)(a * (constant ? 255.0 : 256.0));
    const int ss = srcDouble ? 2 : 1, ds = dstDouble ? 2 : 1;

    if (!srcDouble && !dstDouble) {
        // one source pixel to one destination pixel: tight row loops
        for (long j = 0; j < h; j++) {
            const unsigned char* sp = src->data + (size_t)(src_y + j) * src->rowbytes + (size_t)src_x * 4;
            unsigned char* dp = dst->data + (size_t)(dst_y + j) * dst->rowbytes + (size_t)dst_x * 4;
            if (!blend && !constant) {
                // memmove, because an image can be copied onto itself and the two stretches of a
                // row may then overlap.
                memmove(dp, sp, (size_t)w * 4);
            } else if (!blend) {
                for (long i = 0; i < w; i++, sp += 4, dp += 4) {
                    dp[0] = sp[0], dp[1] = sp[1], dp[2] = sp[2];
                    dp[3] = (unsigned char)L;
                }
            } else {
                for (long i = 0; i < w; i++, sp += 4, dp += 4) {
                    // The weight is either the constant or the source pixel's alpha scaled by L.
                    // For an alpha of 0.5 and an opaque pixel, 128 * 255 >> 8 = 127, so 200 over
                    // 100 gives (200 * 127 + 100 * 129) >> 8 = 149.
                    unsigned wgt = constant ? (unsigned)L : (unsigned)((L * sp[3]) >> 8);
                    // Lifts 255 to 256, so a fully opaque source replaces the destination exactly
                    // instead of leaving a trace of it. The destination's alpha byte is not
                    // changed by blending.
                    wgt += wgt == 255;
                    const unsigned inv = 256 - wgt;
                    dp[0] = (unsigned char)((sp[0] * wgt + dp[0] * inv) >> 8);
                    dp[1] = (unsigned char)((sp[1] * wgt + dp[1] * inv) >> 8);
                    dp[2] = (unsigned char)((sp[2] * wgt + dp[2] * inv) >> 8);
                }
            }
        }
        return 0;
    }

    for (long j = 0; j < h; j++) {
        for (long i = 0; i < w; i++) {
            const unsigned char* sp = src->data + (size_t)((src_y + j) * ss) * src->rowbytes + (size_t)((src_x + i) * ss) * 4;
            long S[4];
            if (srcDouble) {
                const unsigned char* sp2 = sp + src->rowbytes;
                for (int c = 0; c < 4; c++)
                    S[c] = ((long)sp[c] + sp[c + 4] + sp2[c] + sp2[c + 4]) >> 2;
            } else {
                for (int c = 0; c < 4; c++)
                    S[c] = sp[c];
            }
            // A double-size destination gets the same source value in all four pixels of its
            // block; blending still mixes with each of those pixels separately.
            for (int by = 0; by < ds; by++) {
                for (int bx = 0; bx < ds; bx++) {
                    unsigned char* dp = dst->data + (size_t)((dst_y + j) * ds + by) * dst->rowbytes
                                        + (size_t)((dst_x + i) * ds + bx) * 4;
                    if (!blend) {
                        dp[0] = (unsigned char)S[0];
                        dp[1] = (unsigned char)S[1];
                        dp[2] = (unsigned char)S[2];
                        dp[3] = (unsigned char)(constant ? L : S[3]);
                    } else {
                        long wgt = constant ? L : ((L * S[3]) >> 8);
                        if (wgt == 255)
                            wgt = 256;
                        for (int c = 0; c < 3; c++)
                            dp[c] = (unsigned char)((S[c] * wgt + (long)dp[c] * (256 - wgt)) >> 8);
                    }
                }
            }
        }
    }
    return 0;
}

// Makes an independent copy, which the caller must free; the source's memory is only read.
t_sketch_native_image* sketch_native_image_newfromcgimage(const t_sketch_pixelimage* image)
{
    if (!image || !image->data || image->width <= 0 || image->height <= 0 || image->bitspercomponent <= 0)
        return nullptr;
    // Four components per pixel are recognised by the bit counts; anything else is read as three
    // bytes per pixel and gets an alpha of 255.
    const bool four = image->bitsperpixel == 4 * image->bitspercomponent;
    const long step = four ? 4 : 3;
    if (image->rowbytes < image->width * step)        // rows shorter than their pixels: refuse rather than overread
        return nullptr;
    t_sketch_native_image* x = sketch_native_image_new(image->width, image->height);
    if (!x)
        return nullptr;
    for (long y = 0; y < x->height; y++) {
        const unsigned char* s = image->data + (size_t)y * image->rowbytes;
        unsigned char* d = x->data + (size_t)y * x->rowbytes;
        for (long i = 0; i < x->width; i++, s += step, d += 4) {
            // The source starts with its red byte, so the first and third bytes change places on
            // the way in.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = four ? s[3] : 255;
        }
    }
    return x;
}
