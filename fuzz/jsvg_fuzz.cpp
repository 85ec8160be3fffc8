// Fuzz target for SVG documents from text: any bytes give a drawing, an empty
// handle or null, never a crash; whatever loads must size and draw.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;   // a refused document posts an error line
    const std::string text(reinterpret_cast<const char*>(data), size);   // terminated copy
    t_jsvg* svg = jsvg_create_from_xmlstring(text.c_str());
    if (!svg)
        return 0;
    double w = 0, h = 0;
    jsvg_get_size(svg, &w, &h);
    t_jsurface* target = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 32, 32);
    t_jgraphics* g = jgraphics_create(target);
    jsvg_render(svg, g);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(target);
    jsvg_destroy(svg);
    return 0;
}
