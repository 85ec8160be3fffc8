// Image surfaces: toolkit images with the Graphics that draws into them,
// surfaces over caller memory, files and bytes decoded to images (shared by
// name when asked), pixel access and locking, scrolling, drawing a surface
// through a context, and PNG (with resolution) and JPEG output.
// Main thread, or one thread at a time per surface; the shared-surface table
// is main-thread only.
#include "core/files/path_internal.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"

#include <png.h>
#include <jpeglib.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "jpatcherlib/drawing/ExternalPixelData.h"
#include "qor/qor_atom.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using juce::Image;

namespace {

// Decoded images larger than this are refused (a few bytes of file must not
// ask for gigabytes of pixels).
constexpr int64_t kMaxDecodedPixels = int64_t(1) << 26;
// Both limits apply together: 8192 by 8192 is exactly 2^26 pixels and passes, 32768 by 2048 passes
// as well, and 32768 by 2049 is refused although its longer side is allowed.
constexpr int kMaxDecodedSide = 32768;

// Values other than 0 and 1 fall through to single channel, so an unknown format number yields a
// one-byte-per-pixel image rather than an error.
Image::PixelFormat pixel_format(int format)
{
    switch (format) {
        case 0: return Image::ARGB;
        case 1: return Image::RGB;
        default: return Image::SingleChannel;
    }
}

// Pixel memory the caller owns; the release function runs when the toolkit
// frees the image.
class ExternalDataImage : public qor::drawing::ExternalPixelData {
public:
    // The image draws straight into the caller's memory without copying it, so data must stay
    // valid until the release function has run.
    ExternalDataImage(unsigned char* data, int format, int w, int h, int stride, t_jsurface_release fn,
                      void* arg)
        : ExternalPixelData(pixel_format(format), w, h, data, stride), release_(fn), releaseArg_(arg)
    {
    }

    // The release function receives the caller's argument, not the pixel pointer. It may be null
    // when the caller frees the memory by other means.
    ~ExternalDataImage() override
    {
        if (release_)
            release_(releaseArg_);
    }

private:
    t_jsurface_release release_;
    void* releaseArg_;
};

// The table holds plain pointers and adds no reference of its own. The last
// jgraphics_surface_destroy of a surface removes its entry, so a pointer found here belongs to a
// living surface.
std::unordered_map<t_symbol*, t_jsurface*>* s_shared = nullptr;

// Appends to out, so callers pass an empty string. An empty file succeeds with no bytes; after a
// read error the result is false and out may hold the part read so far.
bool read_whole_file(const char* fullpath, std::string& out)
{
    FILE* f = std::fopen(fullpath, "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The parameters are 64-bit and the sides are bounded before the product is formed, so w * h
// cannot overflow whatever a header declares.
bool size_acceptable(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= kMaxDecodedSide && h <= kMaxDecodedSide && w * h <= kMaxDecodedPixels;
}

// PNG through libpng's simplified reader, whose errors unwind out of libpng
// with its own setjmp: corrupt bytes give an invalid image, never a crash.
Image decode_png(const void* data, size_t size)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size))
        return {};
    // checked from the header, before any pixel is decoded
    if (!size_acceptable(img.width, img.height)) {
        // After a successful begin the image holds memory inside libpng, so an exit before
        // finish_read has to free it here.
        png_image_free(&img);
        return {};
    }
    // This must be read before the next line overwrites the format. RGBA output is requested for
    // every file, so afterwards the flag no longer tells whether the source had transparency.
    const bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    img.format = PNG_FORMAT_RGBA;
    const size_t stride = (size_t)img.width * 4;
    std::vector<png_byte> rgba;
    try {
        // An allocation failure is caught here so that libpng's state can be freed first; an
        // exception passing straight through would leak it.
        rgba.resize(stride * img.height);
    } catch (...) {
        png_image_free(&img);
        return {};
    }
    if (!png_image_finish_read(&img, nullptr, rgba.data(), (png_int_32)stride, nullptr)) {
        png_image_free(&img);
        return {};
    }
    const int w = (int)img.width, h = (int)img.height;
    // The pixels are left uncleared because the loop below writes every one of them.
    Image out(alpha ? Image::ARGB : Image::RGB, w, h, false);
    Image::BitmapData bd(out, Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y) {
        const png_byte* src = rgba.data() + (size_t)y * stride;
        for (int x = 0; x < w; ++x, src += 4) {
            if (alpha) {
                auto* p = reinterpret_cast<juce::PixelARGB*>(bd.getPixelPointer(x, y));
                // libpng delivers straight alpha while the toolkit's ARGB pixels are
                // premultiplied. Red 255 at alpha 128, for example, is stored as red 128.
                p->setARGB(src[3], src[0], src[1], src[2]);
                p->premultiply();
            } else {
                auto* p = reinterpret_cast<juce::PixelRGB*>(bd.getPixelPointer(x, y));
                p->setARGB(255, src[0], src[1], src[2]);
            }
        }
    }
    return out;
}

// mgr has to stay the first member: libjpeg hands back a pointer to it, and jpeg_fail casts that
// pointer to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that its error exit does not return. The jump lands in the setjmp branch of
// decode_jpeg, which releases everything and returns an invalid image.
void jpeg_fail(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Both hooks are silenced because the library's defaults would print to stderr. Warnings about
// damaged data therefore do not stop the decoding.
void jpeg_quiet(j_common_ptr, int) {}
void jpeg_quiet_output(j_common_ptr) {}

// JPEG through libjpeg with an error exit that longjmps out of the library.
// Only plain data lives across the setjmp (the decoder state and a malloc'd buffer).
Image decode_jpeg(const void* data, size_t size)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Locals changed between setjmp and longjmp have indeterminate values after the jump unless
    // they are volatile. Here the pointer itself is volatile, not the bytes, so the error branch
    // frees the buffer that was really allocated, or null.
    unsigned char* volatile pixels = nullptr;
    volatile int w = 0, h = 0, comps = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_quiet;
    err.mgr.output_message = jpeg_quiet_output;
    // Control comes back here with a nonzero value when a libjpeg call below fails. The handlers
    // must already be installed and the buffer must be set before the first call that can fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, static_cast<const unsigned char*>(data), (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    // The size the header declares is checked before decoding starts: for a
    // progressive file jpeg_start_decompress asks for buffers of the whole
    // image (gigabytes for a header of a few bytes).
    if (!size_acceptable(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    // libjpeg converts YCCK to CMYK but neither of them to RGB, so four-component files are asked
    // for as CMYK and turned into RGB by the last loop of this function.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
        cinfo.out_color_space = JCS_CMYK;
    else
        cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    w = (int)cinfo.output_width;
    h = (int)cinfo.output_height;
    comps = cinfo.output_components;
    // Checked again on the output size, which the allocation and loops below use. The component
    // count must be 3 or 4 because the pixel loop handles just those two layouts.
    if (!size_acceptable(w, h) || (comps != 3 && comps != 4)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    pixels = static_cast<unsigned char*>(std::malloc((size_t)w * (size_t)h * (size_t)comps));
    if (!pixels) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline advances with the rows libjpeg has delivered, so it serves both as the
        // loop counter and as the index of the next row in the buffer.
        JSAMPROW row = pixels + (size_t)cinfo.output_scanline * (size_t)w * (size_t)comps;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);

    // From here on no libjpeg call can jump, so objects with destructors may be created. Moving
    // them above the last libjpeg call would let a longjmp skip their destructors.
    Image out(Image::RGB, w, h, false);
    Image::BitmapData bd(out, Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = pixels + (size_t)y * (size_t)w * (size_t)comps;
        for (int x = 0; x < w; ++x, src += comps) {
            auto* p = reinterpret_cast<juce::PixelRGB*>(bd.getPixelPointer(x, y));
            if (comps == 3) {
                p->setARGB(255, src[0], src[1], src[2]);
            } else {   // Adobe CMYK is stored inverted
                // With inverted storage 255 means no ink, so each colour is just scaled by k: a
                // stored 200 with k 128 gives 200 * 128 / 255 = 100.
                const unsigned k = src[3];
                p->setARGB(255, (juce::uint8)(src[0] * k / 255), (juce::uint8)(src[1] * k / 255),
                           (juce::uint8)(src[2] * k / 255));
            }
        }
    }
    std::free(pixels);
    return out;
}

// Inserts a pHYs chunk (pixels per metre from dots per inch) after IHDR.
juce::MemoryBlock png_with_dpi(const juce::MemoryBlock& png, long dpi)
{
    // 33 bytes: the 8-byte signature, then IHDR as length, type, 13 data bytes and CRC. PNG
    // requires IHDR to come first and pHYs to precede the image data, so this is a valid place to
    // insert.
    const size_t ihdrEnd = 8 + 4 + 4 + 13 + 4;
    if (dpi <= 0 || png.getSize() < ihdrEnd)
        return png;
    // For example, 72 dpi becomes 72 / 0.0254 = 2834.6, rounded to 2835 pixels per metre.
    const auto ppm = (uint32_t)std::lround((double)dpi / 0.0254);
    unsigned char chunk[4 + 4 + 9 + 4];
    // PNG integers are big-endian, so the bytes are written one by one, whatever the order of the
    // machine.
    auto put32 = [](unsigned char* p, uint32_t v) {
        p[0] = (unsigned char)(v >> 24);
        p[1] = (unsigned char)(v >> 16);
        p[2] = (unsigned char)(v >> 8);
        p[3] = (unsigned char)v;
    };
    // The length field counts the 9 data bytes alone, while the CRC further down covers type and
    // data together, 4 + 9 = 13 bytes starting at chunk + 4.
    put32(chunk, 9);
    std::memcpy(chunk + 4, "pHYs", 4);
    put32(chunk + 8, ppm);
    put32(chunk + 12, ppm);
    chunk[16] = 1;   // unit: metre
    put32(chunk + 17, (uint32_t)crc32(crc32(0, nullptr, 0), chunk + 4, 13));
    juce::MemoryBlock out;
    out.append(png.getData(), ihdrEnd);
    out.append(chunk, sizeof chunk);
    out.append(static_cast<const char*>(png.getData()) + ihdrEnd, png.getSize() - ihdrEnd);
    return out;
}

// Kind 0 is PNG and kind 1 is JPEG; other kinds fail. For PNG a positive dpi is recorded in the
// file. For JPEG no resolution is written and the sign of dpi picks the quality instead.
bool encode(const Image& image, int kind, long dpi, juce::MemoryBlock& out)
{
    if (kind == 0) {
        juce::PNGImageFormat png;
        juce::MemoryBlock raw;
        {
            // The inner scope matters: the stream grows the block in larger steps and trims it to
            // the written length when it is destroyed. Reading raw earlier could include unused
            // bytes at the end.
            juce::MemoryOutputStream rawStream(raw, false);
            if (!png.writeImageToStream(image, rawStream))
                return false;
        }
        out = png_with_dpi(raw, dpi);
        return true;
    }
    if (kind == 1) {
        juce::JPEGImageFormat jpeg;
        // A negative quality selects the toolkit's default; 1.0 is the highest. write_file passes
        // 0 and so gets the highest, while jgraphics_write_image_surface_to_filedata passes -1 and
        // gets the default.
        jpeg.setQuality(dpi < 0 ? -1.0f : 1.0f);
        // JPEG has no alpha channel, so other formats are converted first. The surface's own image
        // is left as it is.
        Image rgb = image.getFormat() == Image::RGB ? image : image.convertedToFormat(Image::RGB);
        juce::MemoryOutputStream stream(out, false);
        return jpeg.writeImageToStream(rgb, stream);
    }
    return false;
}

// The picture is encoded completely in memory before the file system is touched, so an encoding
// failure leaves an existing file alone.
t_errorcode write_file(t_jsurface* s, const char* filename, short path, int kind, long dpi)
{
    if (!s || !s->image.isValid() || !filename)
        return QOR_ERR_GENERIC;
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, filename, full) != 0)
        return QOR_ERR_GENERIC;
    if (!juce::File::isAbsolutePath(jgraphics_string_from_utf8(full)))
        return QOR_ERR_GENERIC;
    juce::MemoryBlock bytes;
    if (!encode(s->image, kind, dpi, bytes))
        return QOR_ERR_GENERIC;
    // replaced whole or not at all: a failed write keeps the old picture
    return path_writefileatomic(0, full, static_cast<const char*>(bytes.getData()), bytes.getSize()) == 0 ? 0 : -1;
}

t_jsurface* surface_from_readable_file(const char* name, short path)
{
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, name, full) != 0)
        return nullptr;
    std::string bytes;
    if (!read_whole_file(full, bytes))
        return nullptr;
    Image image = jgraphics_decode_image(bytes.data(), bytes.size());
    if (!image.isValid()) {
        // An outside loader may be bound to this name (read once and remembered);
        // nothing in the system binds it.
        using Loader = t_jsurface* (*)(const char*, short);
        static const Loader loader =
            reinterpret_cast<Loader>(gensym("qtimage_image_surface_create_from_qtfile")->s_thing);
        return loader ? loader(name, path) : nullptr;
    }
    // Surfaces loaded from files get an alpha channel even when the picture is opaque. Those made
    // from file data or a resource keep the RGB format the decoder chose.
    if (image.getFormat() == Image::RGB)
        image = image.convertedToFormat(Image::ARGB);
    return jgraphics_surface_new(image);
}

t_jsurface* surface_from_file(const char* filename, short path)
{
    if (!filename)
        return nullptr;
    char name[MAX_PATH_CHARS];
    // jgraphics_localfile may replace both name and path in place, so it works on a local copy
    // that has the full MAX_PATH_CHARS it expects.
    std::snprintf(name, sizeof name, "%s", filename);
    bool copied = false;
    if (!jgraphics_localfile("jgraphics_image_surface_create_from_file", name, &path, &copied))
        return nullptr;
    t_jsurface* s = surface_from_readable_file(name, path);
    // The temporary copy can go whether or not decoding worked, since the surface holds decoded
    // pixels and does not read the file again.
    if (copied)
        path_deletefile(name, path);
    return s;
}

}   // namespace

// ---- Internal -----------------------------------------------------------------------

bool jgraphics_localfile(const char* caller, char* name, short* path, bool* copied)
{
    *copied = false;
    // A path of zero or below leaves the name as it is, with no copy made. Positive paths are
    // copied to a temporary file, and name and path then refer to that copy.
    if (*path <= 0)
        return true;
    char tmp[MAX_PATH_CHARS] = {0};
    short tmppath = 0;
    if (path_copytotempfile(*path, name, &tmppath, tmp) != 0) {
        post("%s: unable to write temp file", caller);
        return false;
    }
    // The caller's buffer must hold MAX_PATH_CHARS. It is changed only after the copy succeeded,
    // so on failure the caller still has its original name and path.
    std::snprintf(name, MAX_PATH_CHARS, "%s", tmp);
    *path = tmppath;
    *copied = true;
    return true;
}


// A toolkit Image is a counted handle, so the surface shares pixels with the image passed in:
// drawing into one shows in the other.
t_jsurface* jgraphics_surface_new(const Image& image)
{
    auto* s = new _jsurface;
    s->image = image;
    return s;
}

// The Graphics is created on first use and kept, so its state carries over between calls. One that
// was already set is returned unchanged, and ownsGraphics records whether
// jgraphics_surface_destroy must delete it.
juce::Graphics* jgraphics_surface_graphics(t_jsurface* s)
{
    if (!s)
        return nullptr;
    if (!s->graphics && s->image.isValid()) {
        s->graphics = new juce::Graphics(s->image);
        s->ownsGraphics = 1;
    }
    return s->graphics;
}

t_jsurface* jgraphics_image_surface_create_from_juce_image(Image& image)
{
    return jgraphics_surface_new(image);
}

// The surface must not be null. The reference points into the surface and ends with it.
Image& jgraphics_image_from_surface(t_jsurface* s)
{
    return s->image;
}

// The kind is recognised from the leading bytes, never from a file name, so a JPEG named as a PNG
// still decodes. Empty or unknown data gives an invalid image, which callers test with isValid.
Image jgraphics_decode_image(const void* data, size_t size)
{
    if (!data || size == 0)
        return {};
    const auto* b = static_cast<const unsigned char*>(data);
    if (size >= 8 && png_sig_cmp(b, 0, 8) == 0)
        return decode_png(data, size);
    if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return decode_jpeg(data, size);
    // GIF is refused: the toolkit's GIF reader crashes on damaged bytes.
    return {};
}

// Deletes the table but not the surfaces, which still belong to whoever holds references. A later
// destroy finds s_shared null and skips the lookup.
void jgraphics_surface_shutdown(void)
{
    delete s_shared;
    s_shared = nullptr;
}

// ---- Creation -------------------------------------------------------------------------

t_jsurface* jgraphics_image_surface_create(t_jgraphics_format format, int width, int height)
{
    // Negative sizes are refused, but zero is raised to 1: asking for 0 by 20 gives a cleared
    // surface of 1 by 20.
    if (width < 0 || height < 0 || !size_acceptable(std::max(width, 1), std::max(height, 1)))
        return nullptr;
    Image image(pixel_format((int)format), std::max(width, 1), std::max(height, 1), true);
    return jgraphics_surface_new(image);
}

t_jsurface* jgraphics_image_surface_create_from_file(const char* filename, short path)
{
    return surface_from_file(filename, path);
}

t_jsurface* jgraphics_image_surface_create_referenced(const char* filename, short path)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!filename)
        return nullptr;
    char keytext[MAX_PATH_CHARS + 16];
    // The path number is part of the key, so the same file name in two folders gives two surfaces.
    std::snprintf(keytext, sizeof keytext, "%s_%d", filename, (int)path);
    t_symbol* key = gensym(keytext);
    if (!s_shared)
        s_shared = new std::unordered_map<t_symbol*, t_jsurface*>;
    auto it = s_shared->find(key);
    // A hit adds a reference, so each successful call here needs its own
    // jgraphics_surface_destroy.
    if (it != s_shared->end())
        return jgraphics_surface_reference(it->second);
    t_jsurface* s = surface_from_file(filename, path);
    // Failures are not remembered: a file that could not be loaded is tried again at the next
    // request.
    if (s) {
        s->cacheKey = key;
        (*s_shared)[key] = s;
    }
    return s;
}

t_jsurface* jgraphics_image_surface_create_from_filedata(const void* data, unsigned long datalen)
{
    Image image = jgraphics_decode_image(data, datalen);
    return image.isValid() ? jgraphics_surface_new(image) : nullptr;
}

t_jsurface* jgraphics_image_surface_create_from_resource(t_jbundle bundle, const char* resource_name)
{
    t_atom ext[2];
    // The order matters: name.png is tried first, then name.jpg, then the bare name.
    atom_setsym(ext, QOR_CSYM(png));
    atom_setsym(ext + 1, QOR_CSYM(jpg));
    void* data = nullptr;
    unsigned long size = 0;
    if (jgraphics_get_resource_data(bundle, resource_name, 2, ext, &data, &size) != 0 || !data)
        return nullptr;
    t_jsurface* s = jgraphics_image_surface_create_from_filedata(data, size);
    sysmem_freeptr(data);
    return s;
}

t_jsurface* jgraphics_image_surface_create_for_data(unsigned char* data, t_jgraphics_format format, int width,
                                                    int height, int stride, t_jsurface_release freefun,
                                                    void* freearg)
{
    const int f = (format == 0 || format == 1) ? (int)format : 2;
    const int pixelStride = f == 1 ? 3 : f == 0 ? 4 : 1;
    // On refusal no image object is made, so the release function does not run and the memory
    // stays with the caller. A format 0 image 100 pixels wide, for example, needs a stride of at
    // least 400.
    if (!data || width <= 0 || height <= 0 || stride < width * pixelStride)
        return nullptr;
    Image image(new ExternalDataImage(data, f, width, height, stride, freefun, freearg));
    return jgraphics_surface_new(image);
}

// Takes pixels with straight alpha and premultiplies them in the caller's own memory before
// wrapping it. Passing the same memory twice would darken translucent pixels twice. Formats other
// than 0 are handed on untouched.
t_jsurface* jgraphics_image_surface_create_for_data_premult(unsigned char* data, t_jgraphics_format format,
                                                            int width, int height, int stride,
                                                            t_jsurface_release freefun, void* freearg)
{
    if (data && format == 0 && width > 0 && height > 0 && stride >= width * 4) {
        for (int r = 0; r < height; ++r) {
            unsigned char* p = data + (size_t)r * (size_t)stride;
            for (int x = 0; x < width; ++x, p += 4) {
                const unsigned a = p[3];
                // Opaque pixels must be skipped for exactness: the shift below divides by 256, not
                // 255, and would turn 255 into (255 * 255 + 127) >> 8 = 254.
                if (a == 255)
                    continue;
                if (a == 0) {
                    p[0] = p[1] = p[2] = 0;
                    continue;
                }
                // For example, 200 at alpha 128 gives (25600 + 127) >> 8 = 100. The result never
                // exceeds the alpha, as premultiplied pixels require.
                p[0] = (unsigned char)((p[0] * a + 127) >> 8);
                p[1] = (unsigned char)((p[1] * a + 127) >> 8);
                p[2] = (unsigned char)((p[2] * a + 127) >> 8);
            }
        }
    }
    return jgraphics_image_surface_create_for_data(data, format, width, height, stride, freefun, freearg);
}

// ---- Lifetime and offset ------------------------------------------------------------------

t_jsurface* jgraphics_surface_reference(t_jsurface* s)
{
    if (s)
        ++s->refcount;
    return s;
}

void jgraphics_surface_destroy(t_jsurface* s)
{
    if (!s || --s->refcount > 0)
        return;
    if (s->cacheKey && s_shared) {
        QOR_ASSERT_MAIN_THREAD();   // the last release of a shared surface leaves the shared table
        auto it = s_shared->find(s->cacheKey);
        // The key may belong to another surface by now, for instance when the table was dropped
        // and built anew, so the entry is erased only if it is this one.
        if (it != s_shared->end() && it->second == s)
            s_shared->erase(it);
    }
    // The lock and the Graphics both refer to the image, so they go before the surface that holds
    // it.
    delete s->locked;
    if (s->ownsGraphics)
        delete s->graphics;
    delete s;
}

void jgraphics_surface_get_device_offset(t_jsurface* s, double* x, double* y)
{
    if (!s)
        return;
    if (x)
        *x = s->deviceOffsetX;
    if (y)
        *y = s->deviceOffsetY;
}

void jgraphics_surface_set_device_offset(t_jsurface* s, double x, double y)
{
    if (!s)
        return;
    // setOrigin moves relative to the current origin, so the difference is passed: going from 10
    // to 25 shifts by 15. The old offset must therefore be read before it is replaced below.
    if (s->graphics)
        s->graphics->setOrigin(jgraphics_pix(x - s->deviceOffsetX), jgraphics_pix(y - s->deviceOffsetY));
    s->deviceOffsetX = x;
    s->deviceOffsetY = y;
}

int jgraphics_image_surface_get_width(t_jsurface* s)
{
    return (s && s->image.isValid()) ? s->image.getWidth() : 0;
}

int jgraphics_image_surface_get_height(t_jsurface* s)
{
    return (s && s->image.isValid()) ? s->image.getHeight() : 0;
}

// ---- Pixels ---------------------------------------------------------------------------

static unsigned char* lock_pixels(t_jsurface* s, int x, int y, int w, int h, int* linestride, int* pixelstride,
                                  Image::BitmapData::ReadWriteMode mode)
{
    if (!s || !s->image.isValid())
        return nullptr;
    // A surface has one lock at a time. A new request ends the previous one even if it is then
    // refused, so pointers from an earlier lock must no longer be used.
    delete s->locked;
    s->locked = nullptr;
    const int W = s->image.getWidth(), H = s->image.getHeight();
    // Compared as w > W - x because x + w could overflow. With W 100 and x 90, a width of 20
    // exceeds the remaining 10 and is refused.
    if (x < 0 || y < 0 || w < 0 || h < 0 || x >= W || y >= H || w > W - x || h > H - y)
        return nullptr;   // a lock must lie inside the image
    s->locked = new Image::BitmapData(s->image, x, y, w, h, mode);
    // The returned pointer is at pixel (x, y) of the image. Callers step by these strides, since
    // rows may be padded; on failure the strides are left unset.
    if (linestride)
        *linestride = s->locked->lineStride;
    if (pixelstride)
        *pixelstride = s->locked->pixelStride;
    return s->locked->data;
}

unsigned char* jgraphics_image_surface_lockpixels(t_jsurface* s, int x, int y, int width, int height,
                                                  int* linestride, int* pixelstride)
{
    return lock_pixels(s, x, y, width, height, linestride, pixelstride, Image::BitmapData::readWrite);
}

const unsigned char* jgraphics_image_surface_lockpixels_readonly(t_jsurface* s, int x, int y, int width, int height,
                                                                 int* linestride, int* pixelstride)
{
    return lock_pixels(s, x, y, width, height, linestride, pixelstride, Image::BitmapData::readOnly);
}

// The pointer argument is ignored; the surface's single lock is ended, whichever lock call made
// it. Without a lock nothing happens.
void jgraphics_image_surface_unlockpixels(t_jsurface* s, unsigned char*)
{
    if (!s || !s->image.isValid() || !s->locked)
        return;
    delete s->locked;
    s->locked = nullptr;
}

void jgraphics_image_surface_unlockpixels_readonly(t_jsurface* s, const unsigned char*)
{
    if (!s || !s->locked)
        return;
    delete s->locked;
    s->locked = nullptr;
}

void jgraphics_image_surface_get_pixel(t_jsurface* s, int x, int y, t_jrgba* color)
{
    if (!color)
        return;
    *color = {0, 0, 0, 0};
    // The colour was set to transparent black first, so a missing image gives that, as the toolkit
    // also does for coordinates outside the image.
    if (!s || !s->image.isValid())
        return;
    *color = jrgba_from_juce_color(s->image.getPixelAt(x, y));
}

void jgraphics_image_surface_set_pixel(t_jsurface* s, int x, int y, t_jrgba color)
{
    if (!s || !s->image.isValid())
        return;
    s->image.setPixelAt(x, y, juce_color_from_jrgba(&color));
}

void jgraphics_image_surface_clear(t_jsurface* s, int x, int y, int width, int height)
{
    if (!s || !s->image.isValid())
        return;
    // The pixels are replaced by transparent black, not blended with it, which would change
    // nothing.
    s->image.clear(juce::Rectangle<int>(x, y, width, height), juce::Colour(0u));
}

void jgraphics_image_surface_scroll(t_jsurface* s, int x, int y, int width, int height, int dx, int dy,
                                    t_jpath** exposed)
{
    if (!s || !s->image.isValid())
        return;
    if (exposed) {
        // The exposed region is the old rectangle minus its moved copy: 100 by 50 moved right by
        // 10 leaves a strip 10 wide and 50 high. The path is newly allocated and not kept here, so
        // the caller has to release it.
        juce::RectangleList<int> area(juce::Rectangle<int>(x, y, width, height));
        area.subtract(juce::Rectangle<int>(x + dx, y + dy, width, height));
        auto* p = new juce::Path(area.toPath());
        *exposed = reinterpret_cast<t_jpath*>(p);
    }
    // The destination comes first in this call. Uncovered pixels keep their old contents, so the
    // caller repaints the exposed region.
    s->image.moveImageSection(x + dx, y + dy, x, y, width, height);
}

// ---- Drawing through a context ------------------------------------------------------------

void jgraphics_image_surface_draw(t_jgraphics* g, t_jsurface* s, t_rect src, t_rect dst)
{
    if (!g || !s || !s->image.isValid())
        return;
    juce::Graphics* jg = jgraphics_surface_graphics(g->state->surface);
    if (!jg)
        return;
    juce::AffineTransform t = g->state->userMatrix.followedBy(g->state->baseMatrix);
    // Two opposite corners are transformed and the picture is stretched between them. At scale 2,
    // a target at (10, 10) of 30 by 20 becomes (20, 20) to (80, 60), thus 60 by 40. Rotation is
    // not applied to the pixels themselves.
    float px = (float)dst.x, py = (float)dst.y, qx = (float)(dst.x + dst.width), qy = (float)(dst.y + dst.height);
    t.transformPoint(px, py);
    t.transformPoint(qx, qy);
    // The toolkit draws images with the opacity of the current colour, so the context's alpha
    // fades the picture while its hue has no effect.
    jg->setColour(g->state->colour);
    jg->drawImage(s->image, jgraphics_pix(px), jgraphics_pix(py), jgraphics_pix((double)qx - px),
                  jgraphics_pix((double)qy - py), jgraphics_pix(src.x), jgraphics_pix(src.y),
                  jgraphics_pix(src.width), jgraphics_pix(src.height));
}

void jgraphics_image_surface_draw_fast(t_jgraphics* g, t_jsurface* s)
{
    if (!g || !s || !s->image.isValid())
        return;
    juce::Graphics* jg = jgraphics_surface_graphics(g->state->surface);
    if (!jg)
        return;
    float x = 0, y = 0;
    // Only the position of the user origin is taken from the matrices; the picture is drawn at its
    // own size, without scaling, at whole pixels.
    g->state->userMatrix.followedBy(g->state->baseMatrix).transformPoint(x, y);
    jg->setColour(g->state->colour);
    jg->drawImageAt(s->image, (int)std::nearbyint(x), (int)std::nearbyint(y));
}

// ---- Writing --------------------------------------------------------------------------------

t_errorcode jgraphics_image_surface_writepng(t_jsurface* s, const char* filename, short path, long dpi)
{
    return write_file(s, filename, path, 0, dpi);
}

t_errorcode jgraphics_image_surface_writejpeg(t_jsurface* s, const char* filename, short path)
{
    return write_file(s, filename, path, 1, 0);
}

// The block comes from sysmem_newptr and passes to the caller. A size of 0 signals failure,
// whatever the data pointer is.
void jgraphics_write_image_surface_to_filedata(t_jsurface* s, long fmt, void** data, long* size)
{
    if (!data || !size)
        return;
    juce::MemoryBlock bytes;
    bool ok = s && s->image.isValid() && (fmt == 0 || fmt == 1) && encode(s->image, (int)fmt, fmt == 1 ? -1 : 0, bytes);
    // A failed encode may have left some bytes behind; dropping them keeps a broken picture from
    // being returned.
    if (!ok)
        bytes.reset();
    *data = sysmem_newptr((t_ptr_int)bytes.getSize());
    *size = 0;
    if (*data && bytes.getSize() > 0) {
        std::memcpy(*data, bytes.getData(), bytes.getSize());
        *size = (long)bytes.getSize();
    }
}

// ---- Other ----------------------------------------------------------------------------------

void jgraphics_getfiletypes(void*, long* count, t_fourcc** filetypes, char* alloc)
{
    // The callers receive a pointer to this static table, so they must not free or change it;
    // alloc is set to 0 accordingly.
    static t_fourcc types[34];
    static bool filled = false;
    static const char* const names[34] = {"MooV", "sooV", "TVex", "MPG ", "MPEG", "VfW ", "dvc!", "FLI ", "GIFf",
                                          "BINA", "qmed", "Cach", "SWFL", "RTSP", "SDP ", "SwaT", ".SMI", "JPEG",
                                          "3DMF", "MPGv", "MPGx", "BMP ", "8BPS", "PNGf", "PNG ", "qdgx", "qtif",
                                          "SGI ", "TPIC", "TIFF", "FLI ", "PICS", "PICT", "svg "};
    if (!filled) {
        for (int i = 0; i < 34; ++i) {
            const auto* c = reinterpret_cast<const unsigned char*>(names[i]);
            // The first character goes into the top byte, so "PNGf" becomes 0x504E4766. Reading
            // through unsigned char keeps characters above 127 from being sign-extended.
            types[i] = ((t_fourcc)c[0] << 24) | ((t_fourcc)c[1] << 16) | ((t_fourcc)c[2] << 8) | (t_fourcc)c[3];
        }
        filled = true;
    }
    if (count)
        *count = 34;
    if (filetypes)
        *filetypes = types;
    if (alloc)
        *alloc = 0;
}

// The bundle handle is read as the text of the bundle's folder path. On success the caller owns
// the block and frees it with sysmem_freeptr; on failure data and datasize, where given, are null
// and 0.
t_errorcode jgraphics_get_resource_data(t_jbundle bundle, const char* name, long nextensions, t_atom* extensions,
                                        void** data, unsigned long* datasize)
{
    if (data)
        *data = nullptr;
    if (datasize)
        *datasize = 0;
    // A slash in the name is refused, so the lookup stays directly in the Resources folder.
    if (!bundle || !name || !*name || !data || !datasize || std::strchr(name, '/'))
        return QOR_ERR_GENERIC;
    const std::string base = std::string(static_cast<const char*>(bundle)) + "/Contents/Resources/" + name;
    std::vector<std::string> candidates;
    for (long i = 0; i < nextensions && extensions; ++i) {
        t_symbol* ext = atom_getsym(extensions + i);
        if (ext && ext->s_name && *ext->s_name)
            candidates.push_back(base + "." + ext->s_name);
    }
    candidates.push_back(base);
    // The first candidate that exists and can be read wins; one that fails to read is passed over
    // for the next.
    for (const std::string& path : candidates) {
        juce::File f(jgraphics_string_from_utf8(path.c_str()));
        if (!f.existsAsFile())
            continue;
        std::string bytes;
        if (!read_whole_file(path.c_str(), bytes))
            continue;
        char* block = sysmem_newptr((t_ptr_int)bytes.size());
        if (!block)
            return QOR_ERR_GENERIC;
        std::memcpy(block, bytes.data(), bytes.size());
        *data = block;
        *datasize = bytes.size();
        return 0;
    }
    return QOR_ERR_GENERIC;
}
