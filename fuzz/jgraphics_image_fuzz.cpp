// Fuzz target for image decoding from bytes: any bytes give a surface or null,
// never a crash; a decoded surface must draw and encode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    t_jsurface* s = jgraphics_image_surface_create_from_filedata(data, (unsigned long)size);
    if (!s)
        return 0;
    const int w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    if (w <= 0 || h <= 0)
        std::abort();   // a decoded image always has pixels
    t_jsurface* target = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 16, 16);
    t_jgraphics* g = jgraphics_create(target);
    jgraphics_image_surface_draw(g, s, t_rect {0, 0, (double)w, (double)h}, t_rect {0, 0, 16, 16});
    jgraphics_destroy(g);
    jgraphics_surface_destroy(target);
    if ((int64_t)w * h <= 4096) {
        void* bytes = nullptr;
        long count = 0;
        jgraphics_write_image_surface_to_filedata(s, 0, &bytes, &count);
        t_jsurface* back = jgraphics_image_surface_create_from_filedata(bytes, (unsigned long)count);
        if (!back)
            std::abort();   // what we wrote must read back
        jgraphics_surface_destroy(back);
        sysmem_freeptr(bytes);
    }
    jgraphics_surface_destroy(s);
    return 0;
}
