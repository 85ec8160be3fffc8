// The sketch image object: made blank or from another image or sketch, edited
// with pixel, channel, keying, copy, flip and transpose messages; sketches
// read its pixels through "getnative". Main thread. An image without pixels
// ignores every message that needs them.
#include "jpatcherlib/opengl/sketch_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <juce_graphics/juce_graphics.h>

#include "core/object/attr_decl.h"
#include "core/object/class_methods.h"
#include "core/object/objectlayer.h"
#include "core/object/prelude.h"
#include "jpatcherlib/opengl/sketch.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_sysmem.h"

namespace {

// Runs a message-driven pixel object around one owned buffer and the size kept beside it. Handlers
// turn atoms into numbers with defaults and hand them to the sketch_native_image functions, which
// check coordinates and missing buffers. Whatever changes the dimensions allocates a new buffer:
// rebuild drops the old one first and starts from black, while reading a file, scaling and
// transposing keep the old pixels until the new ones are ready. sketch_image_init must run before
// an instance is made, because the constructor allocates from the class pointer stored here.
t_class* s_sketch_image_class = nullptr;

// Reads argument i, or gives the fallback when the list is too short, so handlers can take
// optional trailing arguments without checking argc themselves.
double num(long argc, t_atom* argv, long i, double fallback) { return i < argc ? atom_getfloat(argv + i) : fallback; }

// Returns a byte offset within a pixel. A missing argument means red, while a number or an unknown
// name gives -1, which callers must reject or pass to a function that does.
long channelArg(long argc, t_atom* argv, long i)
{
    if (i >= argc)
        return 2;                                                   // red
    return atom_gettype(argv + i) == A_SYM ? sketch_native_image_channel_sym2int(atom_getsym(argv + i)) : -1;
}

// The drawing surface handed out by "get_image_surface": it holds its own
// premultiplied copy of the pixels, freed with the surface.
void dropSurface(t_sketch_image* x)
{
    if (x->surface)
        jgraphics_surface_destroy(static_cast<t_jsurface*>(x->surface));
    x->surface = nullptr;
}

// Release callback for the surface's pixel copy; it has to match the sysmem_newptr that allocated
// it.
void freeCopy(void* data)
{
    sysmem_freeptr(data);
}

// Replaces the buffer with an opaque black one of x->size, which the caller sets beforehand. The
// old pixels are gone even when allocation fails, so native can be null afterwards and callers
// test it before writing.
void rebuild(t_sketch_image* x)
{
    dropSurface(x);
    sketch_native_image_free(x->native);
    x->native = sketch_native_image_new((long)x->size[0], (long)x->size[1]);
    if (!x->native) {
        object_error(&x->header, "sketch_image: could not create image");
        return;
    }
    sketch_native_image_clearfloat(x->native, 0, 0, 0, 1);
}

// Copies the pixels of a sketch image or a sketch; -1 for any other object.
long loadFromObject(t_sketch_image* x, t_object* src)
{
    t_symbol* cls = src ? object_classname(src) : nullptr;
    if (cls == gensym("sketch_image")) {
        auto* other = reinterpret_cast<t_sketch_image*>(src);
        // A source without pixels falls through to the end, which still leaves a black image of
        // the current size but reports -1.
        if (other->native) {
            x->size[0] = other->native->width;
            x->size[1] = other->native->height;
            rebuild(x);
            // Zero widths and heights tell the copy to take the whole source, and flags of 0 carry
            // its alpha bytes over unchanged.
            if (x->native)
                sketch_native_image_copypixels(x->native, other->native, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0);
            return x->native ? 0 : -1;
        }
    } else if (cls == gensym("sketch")) {
        auto* native = static_cast<t_sketch_native_image*>(object_method(src, gensym("getnative")));
        if (native) {
            // With fsaa at 1 the sketch's buffer is treated as double size in both directions, so
            // a 640 x 480 buffer makes a 320 x 240 image.
            const bool twice = object_attr_getlong(src, gensym("fsaa")) == 1;
            x->size[0] = twice ? native->width / 2 : native->width;
            x->size[1] = twice ? native->height / 2 : native->height;
            rebuild(x);
            if (!x->native)
                return -1;
            // the mean of each 2 x 2 block, or each pixel, opaque
            sketch_native_image_copypixels(x->native, native, SKETCH_COPY_CONSTANT_ALPHA | (twice ? SKETCH_COPY_SRC_DOUBLE : 0),
                                           0, 0, 0, 1.0, 0, 0, 0, 0, 0);
            return 0;
        }
    }
    rebuild(x);
    return -1;
}

// Loads an image file found on the search path: 0, or -1 with a console line.
long readFile(t_sketch_image* x, t_symbol* name)
{
    // The search works on a local copy, which keeps the symbol's own text out of its reach.
    char found[MAX_PATH_CHARS];
    snprintf(found, sizeof found, "%s", name->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(found, &path, &type, nullptr, 0) != 0) {
        object_error(&x->header, "sketch_image: can't find file %s", name->s_name);
        return -1;
    }
    char full[MAX_PATH_CHARS], posix[MAX_PATH_CHARS];
    // The conformed path has to be absolute, starting with a slash, before it is handed to
    // juce::File.
    if (path_topathname(path, found, full) != 0 || path_nameconform(full, posix, pathstyle_slash, pathtype_boot) != 0
        || posix[0] != '/') {
        object_error(&x->header, "sketch_image: can't find file %s", name->s_name);
        return -1;
    }
    const juce::Image image = juce::ImageFileFormat::loadFrom(juce::File(juce::CharPointer_UTF8(posix)));
    if (!image.isValid()) {
        object_error(&x->header, "sketch_image: could not read image file %s", name->s_name);
        return -1;
    }
    // Built beside the current buffer, so each failure up to this point leaves the image's old
    // pixels and size in place.
    t_sketch_native_image* n = sketch_native_image_new(image.getWidth(), image.getHeight());
    if (!n) {
        object_error(&x->header, "sketch_image: could not create image");
        return -1;
    }
    for (int y = 0; y < n->height; y++) {
        // Rows can be padded, so every row start is computed from rowbytes instead of running on
        // from the end of the previous row.
        unsigned char* d = n->data + (size_t)y * n->rowbytes;
        for (int i = 0; i < n->width; i++, d += 4) {
            const juce::Colour c = image.getPixelAt(i, y);       // not premultiplied
            d[0] = c.getBlue(), d[1] = c.getGreen(), d[2] = c.getRed(), d[3] = c.getAlpha();
        }
    }
    sketch_native_image_free(x->native);
    x->native = n;
    x->size[0] = n->width;
    x->size[1] = n->height;
    return 0;
}

// Typed, so a patch can send it; the answer is the typed call's result.
t_atom_long m_read(t_sketch_image* x, t_symbol*, long argc, t_atom* argv)
{
    return (argc < 1 || atom_gettype(argv) != A_SYM) ? -1 : readFile(x, atom_getsym(argv));
}

// Matrices of the matrix/video extension, found by name through its entry
// point once the object model has bound it; null without it.
t_object* findMatrix(t_symbol* name)
{
    if (!name || !obex_zob_init())
        return nullptr;
    using find_fn = void* (*)(t_symbol*);
    method find = zgetfn(gensym("zobrin")->s_thing, gensym("exp_zob_object_findregistered"));
    return find ? static_cast<t_object*>(reinterpret_cast<find_fn>(find)(name)) : nullptr;
}

// The matrix's cells when they are 4 planes of bytes over at least one row,
// each row holding at least its cells; null otherwise (nothing is read or
// written past what the matrix describes).
unsigned char* matrixCells(t_object* m, t_sketch_matrix_info& info, long& width, long& height)
{
    // Cleared first, so an object that does not fill in the record fails the type and plane tests
    // below.
    info = {};
    object_method(m, gensym("getinfo"), &info);
    auto* data = static_cast<unsigned char*>(object_method(m, gensym("getdata")));
    if (!data || info.type != gensym("char") || info.planecount != 4 || info.dimcount < 1 ||
        info.dimcount > SKETCH_MATRIX_MAXDIMS)
        return nullptr;
    width = (long)info.dim[0];
    // A one-dimensional matrix counts as a single row and its row stride is then derived from the
    // width. With more than two dimensions, only the first two are used.
    height = info.dimcount > 1 ? (long)info.dim[1] : 1;
    const t_atom_long rowstride = info.dimcount > 1 ? info.dimstride[1] : width * 4;
    if (width < 1 || height < 1 || info.dimstride[0] != 4 || rowstride < width * 4)
        return nullptr;
    return data;
}

// Cells hold alpha, red, green, blue; pixels blue, green, red, alpha.
long fromMatrix(t_sketch_image* x, t_symbol* name)
{
    t_object* m = findMatrix(name);
    if (!m)
        return -1;
    // The lock is taken before the data pointer is fetched and held until the last cell is read;
    // the earlier lock state is put back at the end, on failure too.
    void* previous = object_method(m, gensym("lock"), (void*)1);
    t_sketch_matrix_info info;
    long w = 0, h = 0, result = -1;
    // Size and buffer change only once the cells have passed the checks, so an unsuitable matrix
    // leaves the image untouched.
    if (unsigned char* cells = matrixCells(m, info, w, h)) {
        x->size[0] = w;
        x->size[1] = h;
        rebuild(x);
        if (x->native) {
            const t_atom_long rowstride = info.dimcount > 1 ? info.dimstride[1] : w * 4;
            for (long y = 0; y < h; y++) {
                const unsigned char* c = cells + y * rowstride;
                unsigned char* p = x->native->data + y * x->native->rowbytes;
                // The two layouts are exact mirrors of each other, so reversing the four bytes
                // converts between them; toMatrix does the same the other way.
                for (long i = 0; i < w; i++, c += 4, p += 4)
                    p[0] = c[3], p[1] = c[2], p[2] = c[1], p[3] = c[0];
            }
            result = 0;
        }
    }
    object_method(m, gensym("lock"), previous);
    return result;
}

// Asks the matrix to take the image's dimensions, then reads its description again through
// matrixCells, because the matrix may end up with a different shape from the one requested.
long toMatrix(t_sketch_image* x, t_symbol* name)
{
    t_object* m = findMatrix(name);
    if (!m || !x->native)
        return -1;
    t_sketch_matrix_info info {};
    object_method(m, gensym("getinfo"), &info);
    info.dimcount = 2;
    info.dim[0] = x->native->width;
    info.dim[1] = x->native->height;
    info.type = gensym("char");
    object_method(m, gensym("setinfo"), &info);
    void* previous = object_method(m, gensym("lock"), (void*)1);
    long w = 0, h = 0, result = -1;
    if (unsigned char* cells = matrixCells(m, info, w, h)) {
        // a matrix that did not take the image's size gets what fits
        const long cw = std::min<long>(w, x->native->width), ch = std::min<long>(h, x->native->height);
        for (long y = 0; y < ch; y++) {
            // If the matrix stayed one-dimensional, h is 1 and only row 0 is written, so the
            // second stride is multiplied by zero.
            unsigned char* c = cells + y * info.dimstride[1];
            const unsigned char* p = x->native->data + y * x->native->rowbytes;
            for (long i = 0; i < cw; i++, c += 4, p += 4)
                c[0] = p[3], c[1] = p[2], c[2] = p[1], c[3] = p[0];
        }
        result = 0;
    }
    object_method(m, gensym("lock"), previous);
    return result;
}

// Serves both matrix messages and tells them apart by the selector. Without a symbol argument the
// name is null, findMatrix finds nothing and the answer is -1.
t_atom_long m_namedmatrix(t_sketch_image* x, t_symbol* s, long argc, t_atom* argv)
{
    t_symbol* name = argc > 0 && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : nullptr;
    return s == gensym("tonamedmatrix") ? toMatrix(x, name) : fromMatrix(x, name);
}

// Resamples the pixels into a new buffer and swaps it in only after the filter has succeeded; a
// failed allocation or resampling leaves the image as it was.
void m_scale(t_sketch_image* x, t_symbol*, long argc, t_atom* argv)
{
    if (!x->native || argc < 1)
        return;
    // Each side is at least 4 pixels, and a missing height repeats the width: a single argument of
    // 2 gives a 4 x 4 image.
    const long w = std::max<long>(4, (long)atom_getlong(argv));
    const long h = std::max<long>(4, argc > 1 ? (long)atom_getlong(argv + 1) : w);
    t_sketch_native_image* n = sketch_native_image_new(w, h);
    if (!n)
        return;
    t_bitwrap src {x->native->data, x->native->width, x->native->height, x->native->rowbytes, 4, 8, 0, nullptr};
    t_bitwrap dst {n->data, n->width, n->height, n->rowbytes, 4, 8, 0, nullptr};
    // The Mitchell filter reaches 2 pixels to either side of its centre, which is the radius
    // passed here.
    if (bitwrap_interp(&src, &dst, bitwrap_mitchell_filter, 2.0) != 0) {
        sketch_native_image_free(n);
        return;
    }
    sketch_native_image_free(x->native);
    x->native = n;
    x->size[0] = w;
    x->size[1] = h;
}

// Accepts an optional file name or source object, then an optional width and height. Neither
// native nor surface is set before rebuild and readFile release the old values, so the code relies
// on object_alloc returning cleared memory.
void* sketch_image_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_sketch_image*>(object_alloc(s_sketch_image_class));
    if (!x)
        return nullptr;
    x->size[0] = x->size[1] = 32;
    long first = 0;
    t_object* source = nullptr;
    t_symbol* file = nullptr;
    if (argc > 0 && atom_gettype(argv) == A_SYM)
        file = atom_getsym(argv), first = 1;
    else if (argc > 0 && atom_gettype(argv) == A_OBJ)
        source = static_cast<t_object*>(atom_getobj(argv)), first = 1;
    // The first size argument sits behind the name or object when there is one. Values of 0 or
    // less become 1, and a missing height takes the corrected width, so a lone -5 gives 1 x 1.
    if (argc > first) {
        const t_atom_long w = atom_getlong(argv + first);
        x->size[0] = w <= 0 ? 1 : w;
        const t_atom_long h = argc > first + 1 ? atom_getlong(argv + first + 1) : x->size[0];
        x->size[1] = h <= 0 ? 1 : h;
    }
    if (source) {
        // The result is not needed: with a source that has no usable pixels, the image is still
        // created, black and at the size parsed above.
        loadFromObject(x, source);
    } else if (file) {
        readFile(x, file);                                   // without it, an image without pixels
    } else {
        rebuild(x);
    }
    return x;
}

void sketch_image_free(t_sketch_image* x)
{
    dropSurface(x);
    sketch_native_image_free(x->native);
    x->native = nullptr;
}

// Setter of the size attribute. Setting it discards the pixels, even when the numbers are the same
// as before. Values are not raised to 1 as in the constructor: 0, a negative number or more than
// 32768 leaves the image without pixels and prints the error from rebuild.
t_errorcode image_size_set(t_sketch_image* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1)
        return QOR_ERR_NONE;
    x->size[0] = atom_getlong(av);
    x->size[1] = ac > 1 ? atom_getlong(av + 1) : x->size[0];
    rebuild(x);
    return QOR_ERR_NONE;
}

// The pointer is lent, not given: the image still owns the buffer and frees it when it is resized,
// read into, scaled, transposed or deleted, so callers should fetch it afresh for each use.
void* sketch_image_m_getnative(t_sketch_image* x) { return x->native; }

// "get_image_surface": made on the first request from a premultiplied copy of
// the pixels (each colour byte c becomes c * alpha >> 8); later pixel edits do
// not reach it. Null without pixels or memory.
void* sketch_image_m_get_image_surface(t_sketch_image* x)
{
    if (x->surface)
        return x->surface;
    const t_sketch_native_image* n = x->native;
    // The loops below read width * 4 bytes from each row, so a shorter stride is refused.
    if (!n || !n->data || n->width <= 0 || n->height <= 0 || n->rowbytes < n->width * 4)
        return nullptr;
    const size_t bytes = (size_t)n->rowbytes * (size_t)n->height;
    auto* copy = reinterpret_cast<unsigned char*>(sysmem_newptr((t_ptr_int)bytes));
    if (!copy)
        return nullptr;
    for (int32_t y = 0; y < n->height; ++y) {
        const unsigned char* src = n->data + (size_t)y * (size_t)n->rowbytes;
        unsigned char* dst = copy + (size_t)y * (size_t)n->rowbytes;
        for (int32_t i = 0; i < n->width; ++i, src += 4, dst += 4) {
            const unsigned a = src[3];
            // The shift divides by 256, not 255: a colour byte of 200 at alpha 128 becomes 100,
            // and 255 at alpha 255 becomes 254.
            dst[0] = (unsigned char)((src[0] * a) >> 8);
            dst[1] = (unsigned char)((src[1] * a) >> 8);
            dst[2] = (unsigned char)((src[2] * a) >> 8);
            dst[3] = (unsigned char)a;
        }
    }
    // The copy now goes with the surface, which gets freeCopy and the pointer to release it; if no
    // surface comes back, it is freed below.
    t_jsurface* s = jgraphics_image_surface_create_for_data_premult(copy, JGRAPHICS_FORMAT_ARGB32, n->width, n->height,
                                                                     n->rowbytes, freeCopy, copy);
    if (!s) {
        sysmem_freeptr(reinterpret_cast<char*>(copy));
        return nullptr;
    }
    x->surface = s;
    return s;
}

// Arguments are x, y, red, green, blue and alpha, with alpha 1 when left out. Coordinates are
// truncated towards zero, so -0.5 addresses pixel 0, and positions outside the image are ignored
// by the called function.
void sketch_image_m_setpixel(t_sketch_image* x, t_symbol*, long argc, t_atom* argv)
{
    sketch_native_image_setpixelfloat(x->native, (long)num(argc, argv, 0, 0), (long)num(argc, argv, 1, 0), num(argc, argv, 2, 0),
                                      num(argc, argv, 3, 0), num(argc, argv, 4, 0), num(argc, argv, 5, 1));
}

t_atom_long sketch_image_m_getpixel(t_sketch_image* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    // Opaque black is the answer for a position outside the image or an image without pixels,
    // because the reader leaves these values alone when it fails.
    double c[4] = {0, 0, 0, 1};
    sketch_native_image_getpixelfloat(x->native, (long)num(argc, argv, 0, 0), (long)num(argc, argv, 1, 0), c, c + 1, c + 2, c + 3);
    if (rv) {
        t_atom list[4];
        for (int i = 0; i < 4; i++)
            atom_setfloat(list + i, c[i]);
        atom_setobj(rv, atomarray_new(4, list));
    }
    return 0;
}

// Without arguments this clears to opaque black.
void m_clear(t_sketch_image* x, t_symbol*, long argc, t_atom* argv)
{
    sketch_native_image_clearfloat(x->native, num(argc, argv, 0, 0), num(argc, argv, 1, 0), num(argc, argv, 2, 0),
                                   num(argc, argv, 3, 1));
}

// The value defaults to 1, so naming just a channel fills it with 255; an unknown channel name
// does nothing.
void m_clearchannel(t_sketch_image* x, t_symbol*, long argc, t_atom* argv)
{
    const long ch = channelArg(argc, argv, 0);
    if (ch >= 0)
        sketch_native_image_clearchannelfloat(x->native, ch, num(argc, argv, 1, 1));
}

// Sets each pixel's alpha from its colour distance to a key, leaving the colours alone. Arguments
// are the key's red, green and blue, the tolerance, the width of the fade, and the alpha inside
// (default 0) and outside (default 1).
void m_alphachroma(t_sketch_image* x, t_symbol*, long argc, t_atom* argv)
{
    if (!x->native || !x->native->data)
        return;
    auto unit = [&](long i, double d) { return std::clamp(num(argc, argv, i, d), 0.0, 1.0); };
    const long kr = (long)(unit(0, 0) * 255), kg = (long)(unit(1, 0) * 255), kb = (long)(unit(2, 0) * 255);
    // The distance adds up three channels and can reach 765, so tolerance and fade are not limited
    // to 1; a tolerance of 3 gives 768 and matches every colour.
    const long T = (long)(std::abs(num(argc, argv, 3, 0)) * 256), B = (long)(std::abs(num(argc, argv, 4, 0)) * 256);
    const long I = (long)(unit(5, 0) * 255), O = (long)(unit(6, 1) * 255);
    t_sketch_native_image* n = x->native;
    for (long y = 0; y < n->height; y++) {
        unsigned char* p = n->data + (size_t)y * n->rowbytes;
        for (long i = 0; i < n->width; i++, p += 4) {
            const long D = std::abs(p[2] - kr) + std::abs(p[1] - kg) + std::abs(p[0] - kb);
            long a;
            // With a fade of 0 one of the first two cases always applies, so the division by B is
            // never reached with zero.
            if (D <= T)
                a = I;
            else if (D >= T + B)
                a = O;
            else
                a = I + (((((D - T) * 256) / B) * (O - I)) >> 8);
            p[3] = (unsigned char)std::clamp(a, 0L, 255L);
        }
    }
}

// Handles both copypixels and blendpixels. The arguments are the source, then for blending only an
// alpha, then destination x and y, source x and y, width and height; a width or height of 0
// selects the source's full extent.
void sketch_image_m_copypixels(t_sketch_image* x, t_symbol* s, long argc, t_atom* argv)
{
    if (!x->native || argc < 1 || atom_gettype(argv) != A_OBJ)
        return;
    auto* src = static_cast<t_object*>(atom_getobj(argv));
    const bool blend = s == gensym("blendpixels");
    long i = 1;
    // The increment moves all later arguments along by one when an alpha is present, so this must
    // be read before the coordinates.
    const double alpha = blend ? num(argc, argv, i++, 1) : 1.0;
    const long dx = (long)num(argc, argv, i, 0), dy = (long)num(argc, argv, i + 1, 0), sx = (long)num(argc, argv, i + 2, 0),
               sy = (long)num(argc, argv, i + 3, 0), w = (long)num(argc, argv, i + 4, 0), h = (long)num(argc, argv, i + 5, 0);
    t_symbol* cls = object_classname(src);
    long flags = blend ? SKETCH_COPY_BLEND : 0;
    if (cls == gensym("sketch")) {
        // A sketch's own alpha bytes are not used: a plain copy comes out opaque, and a blend is
        // weighted by the alpha argument alone.
        flags |= SKETCH_COPY_CONSTANT_ALPHA;
        if (object_attr_getlong(src, gensym("fsaa")) == 1)
            flags |= SKETCH_COPY_SRC_DOUBLE;
    } else if (cls != gensym("sketch_image")) {
        return;
    }
    auto* from = static_cast<t_sketch_native_image*>(object_method(src, gensym("getnative")));
    if (from)
        sketch_native_image_copypixels(x->native, from, flags, dx, dy, w, alpha, h, sx, sy, w, h);
}

// Handles copychannel and blendchannel: the source image, for blending an alpha, the channel to
// read, the channel to write, and a flag that inverts the values. Both channels default to red.
void m_copychannel(t_sketch_image* x, t_symbol* s, long argc, t_atom* argv)
{
    if (!x->native || argc < 1 || atom_gettype(argv) != A_OBJ)
        return;
    auto* src = static_cast<t_object*>(atom_getobj(argv));
    if (object_classname(src) != gensym("sketch_image"))
        return;
    const bool blend = s == gensym("blendchannel");
    long i = 1;
    const double alpha = blend ? num(argc, argv, i++, 1) : 1.0;
    const long from = channelArg(argc, argv, i), to = channelArg(argc, argv, i + 1);
    const long invert = (long)num(argc, argv, i + 2, 0);
    auto* other = reinterpret_cast<t_sketch_image*>(src);
    // The destination channel comes before the source channel here, the reverse of the message's
    // order. A channel of -1 is refused by the called function.
    sketch_native_image_copychannel(x->native, other->native, (blend ? SKETCH_COPY_BLEND : 0) | (invert ? SKETCH_COPY_INVERT : 0),
                                    to, from, alpha);
}

// Both directions default to on, so the message without arguments turns the image by 180 degrees.
void m_flip(t_sketch_image* x, t_symbol*, long argc, t_atom* argv)
{
    sketch_native_image_flip(x->native, (long)num(argc, argv, 0, 1), (long)num(argc, argv, 1, 1));
}

// Scale defaults to 1 and offset to 0, which leaves the channel as it is.
void m_adjustchannel(t_sketch_image* x, t_symbol*, long argc, t_atom* argv)
{
    const long ch = channelArg(argc, argv, 0);
    if (ch >= 0)
        sketch_native_image_adjustchannel(x->native, ch, num(argc, argv, 1, 1), num(argc, argv, 2, 0));
}

// Needs a second buffer with width and height exchanged, because the row length changes; if it
// cannot be made, the image stays as it was.
void m_swapxy(t_sketch_image* x, t_symbol*, long, t_atom*)
{
    if (!x->native)
        return;
    t_sketch_native_image* t = sketch_native_image_new(x->native->height, x->native->width);
    if (!t)
        return;
    sketch_native_image_swapxy(t, x->native);
    sketch_native_image_free(x->native);
    x->native = t;
    std::swap(x->size[0], x->size[1]);
}

} // namespace

t_class* sketch_image_class() { return s_sketch_image_class; }

void sketch_image_init()
{
    // Makes repeated calls harmless: the class is built and registered once.
    if (s_sketch_image_class)
        return;
    t_class* c = class_new("sketch_image", qor::as_method(sketch_image_new), qor::as_method(sketch_image_free),
                           sizeof(t_sketch_image), nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(t_sketch_image, obex));
    // The setter is what ties the attribute to the pixels; storing the two numbers directly would
    // leave the buffer at its old dimensions.
    qor::add_array_attr(c, "size", "long", 2, 0, nullptr, image_size_set, offsetof(t_sketch_image, size));
    // A_CANT entries take or return raw pointers and can only be called from C++, not typed in a
    // patch. The others hand a result back to the caller.
    qor::add_messages(c, {
        {"getnative", qor::as_method(sketch_image_m_getnative), {A_CANT}},
        {"get_image_surface", qor::as_method(sketch_image_m_get_image_surface), {A_CANT}},
        {"getpixel", qor::as_method(sketch_image_m_getpixel), {A_GIMMEBACK}},
        {"read", qor::as_method(m_read), {A_GIMME}},
        {"fromnamedmatrix", qor::as_method(m_namedmatrix), {A_GIMME}},
        {"tonamedmatrix", qor::as_method(m_namedmatrix), {A_GIMME}},
    });
    // These are registered with A_GIMME, which passes the selector along; the shared copy and
    // blend handlers depend on it to know which message arrived.
    const std::pair<const char*, method> messages[] = {
        {"setpixel", qor::as_method(sketch_image_m_setpixel)},       {"clear", qor::as_method(m_clear)},
        {"clearchannel", qor::as_method(m_clearchannel)}, {"alphachroma", qor::as_method(m_alphachroma)},
        {"copypixels", qor::as_method(sketch_image_m_copypixels)},   {"blendpixels", qor::as_method(sketch_image_m_copypixels)},
        {"copychannel", qor::as_method(m_copychannel)}, {"blendchannel", qor::as_method(m_copychannel)},
        {"flip", qor::as_method(m_flip)},               {"adjustchannel", qor::as_method(m_adjustchannel)},
        {"swapxy", qor::as_method(m_swapxy)},           {"scale", qor::as_method(m_scale)}};
    for (const auto& [name, fn] : messages)
        class_addmethod(c, fn, name, A_GIMME, 0);
    class_register(gensym("nobox"), c);
    s_sketch_image_class = c;
}
