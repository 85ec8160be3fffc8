// bench/markup_bench.cpp: a 200-paragraph markup document (headings, bold,
// italic, coloured words, links, line breaks) parsed, laid out at 600 pixels
// and painted whole, against the toolkit's AttributedString and TextLayout
// laying out and drawing the same runs (the same texts, fonts and colours the
// parse appended) into the same image.
#include <benchmark/benchmark.h>

#include <string>

#include "jpatcherlib/reference/markup_layout.h"
#include "qor/qor.h"
#include "qor/qor_create.h"

namespace {

// Both benchmarks feed the same generated markup through parseInto() into a MarkupComponent, whose
// layout then holds the tokens. One repeats the parse and paint each round; the other parses once
// before its loop, then rebuilds an AttributedString from those tokens each round. Both wrap at
// this width and size their image from the token layout's height, so they fill equal areas.
constexpr int kWidth = 600;

std::string document()
{
    std::string d;
    for (int i = 0; i < 200; ++i)
    {
        d += "<b>Paragraph " + std::to_string(i) + "</b><br/>";
        d += "The object takes a <i>list</i> of numbers and sends each one out of its left outlet, then a "
             "<font color=\"#aa2200\">bang</font> when the list is done. See <a href=\"showdoc p" + std::to_string(i)
             + "\" title=\"open\">the reference page</a> for the messages it understands, and "
               "<u>remember</u> that <b>every</b> argument is optional.<br/><br/>";
    }
    return d;
}

// Runs its body once however often it is called, since the lambda initialises a static; the
// library may enter a benchmark function several times while it settles on an iteration count.
void setup()
{
    static bool done = [] {
        juce::MessageManager::getInstance();
        markup_layout_initclass();
        return true;
    }();
    (void) done;
}

// The layout object only drives the parse: it is freed here while callers go on reading
// c.getLayout(), so the result lives in the component. Callers run setup() first, because the
// class is found by name.
void parseInto(MarkupComponent& c, const std::string& text)
{
    auto* lay = static_cast<t_object*>(object_new(gensym("nobox"), gensym("layout")));
    t_jrgba black {0, 0, 0, 1}, blue {0, 0, 1, 1};
    object_method(lay, gensym("setcomponent"), &c);
    // The size is widened to pointer width because object_method passes its arguments as pointers;
    // the colour goes by address and stays valid until this function returns.
    object_method(lay, gensym("setinitialfont"), gensym("Arial"), (void*) (t_atom_long) 12, &black);
    object_method(lay, gensym("setlinkstyle"), (void*) (t_atom_long) 0, (void*) (t_atom_long) 1, &blue);
    object_method(lay, gensym("initparsing"), text.c_str(), nullptr);
    object_method(lay, gensym("parse"));
    object_free(lay);
}

void BM_MarkupLayoutAndPaint(benchmark::State& state)
{
    setup();
    const std::string text = document();
    MarkupComponent c(nullptr, false);
    c.setSize(kWidth, 100);
    parseInto(c, text);
    // The height is known only after a parse, hence the one before the loop. A layout 5210.3 high
    // gives 5211 + 4 = 5215 rows, so the whole text is painted and not just the component's 100
    // pixels.
    const int height = (int) std::ceil(c.getLayout()->getTextLayout().getHeight()) + 4;
    juce::Image img(juce::Image::ARGB, kWidth, height, true);
    {
        juce::Graphics g(img);   // the glyph cache warmed as for the reference
        c.getLayout()->paint(g);
    }
    for (auto _ : state)
    {
        parseInto(c, text);
        img.clear(img.getBounds());
        juce::Graphics g(img);
        c.getLayout()->paint(g);
        benchmark::DoNotOptimize(img.getPixelAt(10, 10));
    }
    state.counters["tokens"] = c.getLayout()->getTextLayout().getTokenCount();
    state.counters["lines"] = c.getLayout()->getTextLayout().getNumLines();
}
BENCHMARK(BM_MarkupLayoutAndPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_AttributedStringReference(benchmark::State& state)
{
    setup();
    MarkupComponent c(nullptr, false);
    c.setSize(kWidth, 100);
    parseInto(c, document());
    // A reference into c's layout: c must outlive the loop and must not be parsed again while the
    // tokens are being read.
    const TokenTextLayout& t = c.getLayout()->getTextLayout();
    const int height = (int) std::ceil(t.getHeight()) + 4;
    juce::Image img(juce::Image::ARGB, kWidth, height, true);
    bool first = true;
    for (auto _ : state)
    {
        juce::AttributedString s;
        s.setWordWrap(juce::AttributedString::byWord);
        for (int i = 0; i < t.getTokenCount(); ++i)
        {
            const auto& k = t.getToken(i);
            // An ARGB of 0 is fully transparent and would draw nothing, so it becomes black;
            // opaque black is 0xff000000 and passes unchanged.
            s.append(k.text, k.font, k.colour.getARGB() == 0 ? juce::Colours::black : k.colour);
        }
        juce::TextLayout layout;
        layout.createLayout(s, (float) kWidth);
        if (first)
        {
            juce::Graphics warm(img);   // the glyph cache warmed once, outside the timing
            layout.draw(warm, {0, 0, (float) kWidth, (float) height});
            first = false;
        }
        img.clear(img.getBounds());
        juce::Graphics g(img);
        layout.draw(g, {0, 0, (float) kWidth, (float) height});
        benchmark::DoNotOptimize(img.getPixelAt(10, 10));
    }
}
BENCHMARK(BM_AttributedStringReference)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

