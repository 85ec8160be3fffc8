// The drawing interface against juce::Graphics on the same image: 10,000 small
// rectangles (a path filled through a solid source, and the fast integer call)
// and 1,000 short texts (shown at the current point, and laid out in a box).
// Each pair draws the same shapes in the same colours into a 512 x 512 image.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "jpatcherlib/drawing/glyph_traces.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "qor/qor_jgraphics.h"

namespace {

constexpr int kRects = 10000;
// The text benchmarks take their positions from the first kTexts shapes, so this must not exceed
// kRects.
constexpr int kTexts = 1000;

struct Shape {
    double x, y, w, h;
    double r, g, b;
};

// Built on the first call and kept for the whole process, so references to it stay valid and every
// benchmark draws the same list.
const std::vector<Shape>& shapes()
{
    static std::vector<Shape>* v = nullptr;
    if (!v) {
        v = new std::vector<Shape>;
        // The fixed seed gives the same shapes in every run, which keeps results comparable.
        uint32_t s = 12345;
        auto next = [&] {
            // The unsigned arithmetic wraps at 32 bits by design of the language. Dropping the low
            // 8 bits leaves 24, and dividing by 2^24 gives a value from 0 up to but not including
            // 1: s = 0x80000000 gives 0.5.
            s = s * 1664525u + 1013904223u;
            return (s >> 8) / 16777216.0;
        };
        // Braced initialisers are evaluated left to right, so the seven draws always land in the
        // same fields. Positions stay below 490 and sizes below 14, so the far edges stay below
        // 504, inside the 512-pixel image.
        for (int i = 0; i < kRects; ++i)
            v->push_back({next() * 490, next() * 490, 2 + next() * 12, 2 + next() * 12, next(), next(), next()});
    }
    return *v;
}

// 37 and 1000 share no factor, so i * 37 % 1000 takes each number from 0 to 999 once and the texts
// all differ: i = 1 gives "box 37", i = 28 gives "box 36".
const std::vector<std::string>& texts()
{
    static std::vector<std::string>* v = nullptr;
    if (!v) {
        v = new std::vector<std::string>;
        for (int i = 0; i < kTexts; ++i)
            v->push_back("box " + std::to_string(i * 37 % 1000));
    }
    return *v;
}

// Owns one surface and one drawing context on it, made anew for each benchmark run so that no
// drawing state carries over from another.
struct Target {
    Target()
    {
        s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 512, 512);
        g = jgraphics_create(s);
    }
    ~Target()
    {
        // The context draws on the surface, so it goes first.
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
    t_jsurface* s;
    t_jgraphics* g;
};

void BM_RectsPath_Api(benchmark::State& state)
{
    Target t;
    for (auto _ : state)
        for (const Shape& r : shapes()) {
            jgraphics_set_source_rgba(t.g, r.r, r.g, r.b, 1);
            jgraphics_rectangle(t.g, r.x, r.y, r.w, r.h);
            jgraphics_fill(t.g);
        }
    state.SetItemsProcessed(state.iterations() * kRects);
}

void BM_RectsPath_Juce(benchmark::State& state)
{
    Target t;
    // The toolkit's own Graphics for the same surface, so the reference bypasses the context in
    // t.g but draws into the same kind of image.
    juce::Graphics& g = *jgraphics_surface_graphics(t.s);
    for (auto _ : state)
        for (const Shape& r : shapes()) {
            g.setColour(juce_color_from_doubles(r.r, r.g, r.b, 1));
            // The float rectangle keeps fractional edges; the integer overload would drop them and
            // be a different, cheaper drawing.
            g.fillRect(juce::Rectangle<float>((float)r.x, (float)r.y, (float)r.w, (float)r.h));
        }
    state.SetItemsProcessed(state.iterations() * kRects);
}

void BM_RectsFast_Api(benchmark::State& state)
{
    Target t;
    for (auto _ : state)
        for (const Shape& r : shapes()) {
            jgraphics_set_source_rgba(t.g, r.r, r.g, r.b, 1);
            jgraphics_rectangle_fill_fast(t.g, r.x, r.y, r.w, r.h);
        }
    state.SetItemsProcessed(state.iterations() * kRects);
}

void BM_RectsFast_Juce(benchmark::State& state)
{
    Target t;
    juce::Graphics& g = *jgraphics_surface_graphics(t.s);
    for (auto _ : state)
        for (const Shape& r : shapes()) {
            g.setColour(juce_color_from_doubles(r.r, r.g, r.b, 1));
            // Position and size pass through jgraphics_pix separately, and the far edges are not
            // converted themselves. In doubles, r.x + r.w - r.x can differ from r.w in the last
            // bits.
            g.fillRect(jgraphics_pix(r.x), jgraphics_pix(r.y), jgraphics_pix(r.x + r.w - r.x),
                       jgraphics_pix(r.y + r.h - r.y));
        }
    state.SetItemsProcessed(state.iterations() * kRects);
}

void BM_Text_Api(benchmark::State& state)
{
    Target t;
    // Font, size and colour are set once before the loop, so the timing covers only moving and
    // showing.
    jgraphics_select_font_face(t.g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
    jgraphics_set_font_size(t.g, 12);
    jgraphics_set_source_rgba(t.g, 0, 0, 0, 1);
    const auto& shapesRef = shapes();
    for (auto _ : state)
        for (int i = 0; i < kTexts; ++i) {
            // The shape's y is taken as the top of the text; adding 12, the font size, gives the
            // baseline. A text that starts near x = 490 may run past the image's right edge.
            jgraphics_move_to(t.g, shapesRef[(size_t)i].x, shapesRef[(size_t)i].y + 12);
            jgraphics_show_text(t.g, texts()[(size_t)i].c_str());
        }
    state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_Text_Juce(benchmark::State& state)
{
    Target t;
    juce::Graphics& g = *jgraphics_surface_graphics(t.s);
    juce::Font font = jfont_make_font("Arial", false, false, 12);
    g.setFont(font);
    g.setColour(juce::Colours::black);
    const auto& shapesRef = shapes();
    // The casts bind before the addition and drop the fraction: y = 30.9 gives a baseline of 42,
    // where the interface benchmark passes 42.9. Converting the text to a juce::String is part of
    // the timed work.
    for (auto _ : state)
        for (int i = 0; i < kTexts; ++i)
            g.drawSingleLineText(juce::String::fromUTF8(texts()[(size_t)i].c_str()), (int)shapesRef[(size_t)i].x,
                                 (int)shapesRef[(size_t)i].y + 12);
    state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_TextLayout_Api(benchmark::State& state)
{
    Target t;
    t_jfont* f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 12);
    // One layout object serves all the texts; each jtextlayout_set gives it new text and a new 80
    // x 20 box before it is drawn. The shape's corner is the box's corner, so no baseline offset
    // is added here.
    t_jtextlayout* tl = jtextlayout_create();
    const auto& shapesRef = shapes();
    for (auto _ : state)
        for (int i = 0; i < kTexts; ++i) {
            jtextlayout_set(tl, texts()[(size_t)i].c_str(), f, shapesRef[(size_t)i].x, shapesRef[(size_t)i].y, 80, 20,
                            JGRAPHICS_TEXT_JUSTIFICATION_LEFT, JGRAPHICS_TEXTLAYOUT_NOWRAP);
            jtextlayout_draw(tl, t.g);
        }
    // The layout was given the font, so it is destroyed before it.
    jtextlayout_destroy(tl);
    jfont_destroy(f);
    state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_TextLayout_Juce(benchmark::State& state)
{
    Target t;
    juce::Graphics& g = *jgraphics_surface_graphics(t.s);
    juce::Font font = jfont_make_font("Arial", false, false, 12);
    g.setFont(font);
    g.setColour(juce::Colours::black);
    const auto& shapesRef = shapes();
    // The same 80 x 20 box as above, with the text centred vertically at the left; the final false
    // turns off shortening with an ellipsis.
    for (auto _ : state)
        for (int i = 0; i < kTexts; ++i)
            g.drawText(juce::String::fromUTF8(texts()[(size_t)i].c_str()), (int)shapesRef[(size_t)i].x,
                       (int)shapesRef[(size_t)i].y, 80, 20, juce::Justification::centredLeft, false);
    state.SetItemsProcessed(state.iterations() * kTexts);
}

// The same laid-out lines drawn through the recorded glyph fills and through
// the toolkit's own glyph drawing (the reference), at the places BM_Text_* use.
const std::vector<juce::GlyphArrangement>& glyph_lines()
{
    // Both glyph benchmarks fetch these lines before their loops, so layout is never part of their
    // timing.
    static std::vector<juce::GlyphArrangement>* v = nullptr;
    if (!v) {
        v = new std::vector<juce::GlyphArrangement>;
        const juce::Font font = jfont_make_font("Arial", false, false, 12);
        for (int i = 0; i < kTexts; ++i) {
            // The empty arrangement is made in place and then filled, which avoids copying a
            // finished one.
            v->emplace_back();
            v->back().addLineOfText(font, juce::String::fromUTF8(texts()[(size_t)i].c_str()),
                                    (float)shapes()[(size_t)i].x, (float)shapes()[(size_t)i].y + 12);
        }
    }
    return *v;
}

// No font is set on g, because each positioned glyph carries its own; only the colour comes from
// the context.
void BM_Glyphs_Traced(benchmark::State& state)
{
    Target t;
    juce::Graphics& g = *jgraphics_surface_graphics(t.s);
    g.setColour(juce::Colours::black);
    const auto& lines = glyph_lines();
    for (auto _ : state)
        for (const auto& ga : lines)
            qor::drawing::draw_glyphs(g, ga);
    state.SetItemsProcessed(state.iterations() * kTexts);
}

// Differs from the traced benchmark only in the call that draws, so the gap between the two is the
// cost of the glyph drawing itself.
void BM_Glyphs_Toolkit(benchmark::State& state)
{
    Target t;
    juce::Graphics& g = *jgraphics_surface_graphics(t.s);
    g.setColour(juce::Colours::black);
    const auto& lines = glyph_lines();
    for (auto _ : state)
        for (const auto& ga : lines)
            ga.draw(g);
    state.SetItemsProcessed(state.iterations() * kTexts);
}

// Benchmarks run in the order they are registered, so each one and its reference appear next to
// each other in the results.
BENCHMARK(BM_RectsPath_Api)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectsPath_Juce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectsFast_Api)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectsFast_Juce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Api)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Juce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextLayout_Api)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextLayout_Juce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glyphs_Traced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glyphs_Toolkit)->Unit(benchmark::kMillisecond);

}   // namespace
