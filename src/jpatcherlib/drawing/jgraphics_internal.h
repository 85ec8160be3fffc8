// Records of the drawing layer shared by its files (contexts, states, surfaces,
// patterns, fonts), and the calls component code makes on toolkit types.
//
// Threads. No locks. Contexts made on image surfaces, the surfaces, their
// pixels and patterns may be used on any thread, one thread at a time each:
// images are drawn off the main thread. Main thread only, each asserting it
// at entry (QOR_ASSERT_MAIN_THREAD, in builds with checks): the contexts of a
// component's paint (jgraphics_create_internal); fonts, text drawing and
// measuring, and text layouts (jfont_*, jtextlayout_*, the jgraphics_ text
// and font calls: their resolution and metric caches are unlocked, reference
// counts are plain); the shared-surface table (create_referenced, and the
// last release of a shared surface); the named SVG cache; the shared pattern
// and the layer's start-up and shutdown.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "qor/qor_jgraphics.h"

namespace juce {
class Drawable;
}

// Pixel rounding: the nearest integer to v + 1.5e-8 (exact halves go up), low 32 bits.
// Not a number, the infinities and values beyond 64 bits give 0.
inline int32_t jgraphics_pix(double v)
{
    const double r = std::nearbyint(v + 1.5e-8);
    if (!(r > -9.2e18 && r < 9.2e18))
        return 0;
    return (int32_t)(int64_t)r;
}

// A toolkit string of UTF-8 text from outside (length -1: up to the terminator);
// malformed sequences become U+FFFD.
juce::String jgraphics_string_from_utf8(const char* text, size_t length = (size_t)-1);

// A file inside an open collective (positive path id) is read through a
// temporary copy: name (MAX_PATH_CHARS) and path become the copy's, and
// copied is set. When the copy cannot be made, posts "<caller>: unable to
// write temp file" and answers false. Other path ids are left as they are.
bool jgraphics_localfile(const char* caller, char* name, short* path, bool* copied);

// 8-bit toolkit colour of four doubles: clamp, x255, pixel rounding.
juce::Colour juce_color_from_doubles(double r, double g, double b, double a);
juce::Colour juce_color_from_jrgba(const t_jrgba* c);
t_jrgba jrgba_from_juce_color(juce::Colour c);
juce::Colour object_attr_juce_color(t_object* x, t_symbol* attrname);

// t_jmatrix <-> toolkit transform (single precision).
juce::AffineTransform jgraphics_transform_from_matrix(const t_jmatrix* m);
void jgraphics_matrix_from_transform(const juce::AffineTransform& t, t_jmatrix* m);

struct _jsurface {
    juce::Image image;
    juce::Graphics* graphics = nullptr;
    int32_t ownsGraphics = 0;
    double width = 0, height = 0;      // internal contexts only: the painting area in pixels
    double deviceOffsetX = 0, deviceOffsetY = 0;
    int32_t refcount = 1;
    t_symbol* cacheKey = nullptr;
    juce::Image::BitmapData* locked = nullptr;
};

struct _jfont {
    int32_t refcount = 1;
    juce::Font font;
};

struct _jtextlayout {
    juce::GlyphArrangement* arrangement = nullptr;
    t_jrgba textColor = {0, 0, 0, 1};
};

class _jpattern {
public:
    virtual ~_jpattern() = default;
    virtual int getType() const = 0;
    // A toolkit fill for one use: positioning matrix P (pattern space matrix
    // followed by the base matrix) and an opacity.
    virtual const juce::FillType& getFillType(const juce::AffineTransform& P, double alpha) = 0;

    int32_t refcount = 1;
    juce::AffineTransform matrix;
    int32_t extend = 0;
    std::unique_ptr<juce::FillType> cachedFill;
};

struct t_jgraphics_state {
    t_jsurface* surface = nullptr;
    juce::AffineTransform baseMatrix;
    juce::AffineTransform userMatrix;
    juce::AffineTransform inverseUserMatrix;
    juce::AffineTransform patternSpaceMatrix;
    double colorTransform[8] = {1, 0, 1, 0, 1, 0, 1, 0};   // (scale, offset) for r, g, b, a
    int32_t fillRule = 0;
    int32_t lineCap = 0;
    int32_t lineJoin = 0;
    double lineWidth = 1.0;
    int32_t dashCount = 0;
    float* dashes = nullptr;
    double dashOffset = 0;
    t_jfont font;
    t_jpattern* source = nullptr;
    juce::Colour colour {0xff000000};
};

struct _jgraphics {
    t_jgraphics_state* state = nullptr;
    juce::Path path;
    // What the path is known to hold (set by the calls that change it through
    // jgraphics_edit_path or clear it): lets a lone rectangle fill without a walk.
    enum class Shape : int8_t { unknown, empty, oneRectangle } pathShape = Shape::empty;
    std::vector<t_jgraphics_state*> saved;
    t_jsurface* target = nullptr;
    int64_t refcount = 1;
    bool internal = false;   // made by jgraphics_create_internal: may be kept for the next paint
};

// The current path, for a change of any kind (its shape becomes unknown).
inline juce::Path& jgraphics_edit_path(t_jgraphics* g)
{
    g->pathShape = _jgraphics::Shape::unknown;
    return g->path;
}

// Surfaces (jgraphics_surface.cpp).
t_jsurface* jgraphics_surface_new(const juce::Image& image);
juce::Graphics* jgraphics_surface_graphics(t_jsurface* s);
t_jsurface* jgraphics_image_surface_create_from_juce_image(juce::Image& image);
juce::Image& jgraphics_image_from_surface(t_jsurface* s);
// Decodes PNG or JPEG file bytes through libpng and libjpeg with error exits
// that really leave the library; an invalid image for anything else.
juce::Image jgraphics_decode_image(const void* data, size_t size);

// Contexts (jgraphics.cpp).
t_jgraphics* jgraphics_create_internal(juce::Graphics& g, const juce::AffineTransform& base, double width,
                                       double height);
// Lets go of the contexts kept for the next component paint. At shutdown.
void jgraphics_context_shutdown(void);
juce::Path* jgraphics_juce_path_from_path(t_jpath* p);
// The toolkit Graphics the context draws into now (the group's inside a group).
juce::Graphics* jgraphics_context_graphics(t_jgraphics* g);
// Hands the source's fill for one use at that opacity to the toolkit Graphics.
void jgraphics_apply_source_fill(t_jgraphics* g, juce::Graphics& jg, double alpha);
// The factor a stroke's width takes under the transform (the length of the
// image of the unit diagonal; 1 for the identity), as the context's strokes use it.
float jgraphics_stroke_scale(const juce::AffineTransform& t);

// Fonts (jgraphics_font.cpp).
// The family the toolkit can draw for a name: the name itself when installed,
// else the substitution map, else fontconfig's best match, else the default sans-serif.
juce::String jfont_resolve_family(const juce::String& name);
// Grows each time the default or fallback font name changes: a font kept from
// before a different number may draw with a typeface no longer chosen.
long jfont_family_generation();
// Toolkit font of a character height (size x font scale).
juce::Font jfont_make_font(const char* family, bool italic, bool bold, double size);
void jfont_set_char_height(juce::Font& f, double size);
double jfont_get_char_height(const juce::Font& f);
double jfont_height_to_char_height_ratio(const juce::Font& f);
// Starts fontconfig (its configuration and font caches) on a thread of its
// own; the first font resolution or metric that needs it waits for it there.
// Called at start-up, before the first window is asked for.
void jfont_start_fontconfig(void);
// Waits until that start is done (nothing when none is running).
void jfont_wait_fontconfig(void);
// Has that start's thread also read the metrics of the family's plain face
// (what sizes its fonts), so the first font of the family made on the main
// thread finds them; nothing when no start runs or one was named already.
void jfont_warm_face_ratio(const juce::String& family);
// The face files whose metrics the main thread has read itself.
long jfont_face_reads(void);
// What decides whether a text measured wrapped (jfont_text_measuretext_wrapped)
// stays on one line: a text without line breaks stays on one line at every
// wrap width from the narrowest that holds it, and measures the same at all of
// them. fits answers, with the same single-precision steps the wrapping takes,
// whether a wrap width holds the line.
struct JfontOneLine {
    float start = 0;   // where the line starts
    float reach = 0;   // the furthest a glyph the line may break before reaches, less the tolerance
    bool anyBreak = false;   // the line has such a glyph (else nothing breaks it)
    bool fits(double wrapwidth) const
    {
        return wrapwidth != 0 && (!anyBreak || !(reach >= start + (float)wrapwidth));
    }
};
// Fills *out for the text in the font; false when the text is empty or has a
// line break (it is never one line at every width).
bool jfont_text_oneline(t_jfont* font, const char* text, JfontOneLine* out);
// Empties a text layout and keeps its storage for the next text set in it.
void jtextlayout_empty(t_jtextlayout* tl);

// SVG (jgraphics_svg.cpp): component code's cached drawables by name.
void jsvg_load_drawable(t_symbol* name, juce::Drawable** out);

// A solid pattern held only by its one owner takes the new colour in place
// (no one else can see it); false when the pattern is shared or not solid.
// converted: the colour's 8-bit conversion, already made by the caller.
bool jgraphics_pattern_reset_solid(t_jpattern* p, double r, double g, double b, double a, juce::Colour converted);

// Drawing-layer globals torn down before the toolkit shuts down.
void jgraphics_shutdown(void);
void jgraphics_pattern_shutdown(void);
void jgraphics_surface_shutdown(void);
void jgraphics_svg_shutdown(void);
void jgraphics_font_shutdown(void);
