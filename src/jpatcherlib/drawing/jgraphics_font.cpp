// Fonts and text layout: reference-counted fonts whose size is a character
// (em) height, family names resolved to installed typefaces (an unknown family
// never draws as nothing), text measured and drawn at the current point, and
// text layouts in rectangles with justification, wrapping and ellipsis.
// Main thread; the resolution and metric caches are main-thread only.
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/drawing/glyph_traces.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/drawing/toolkit_access.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "qor/qor_attr.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

const double kFontScale = 1.0;

long s_nativeText = 0;
long s_nativeTextTransparent = 0;
double s_maxSubpixelHeight = 0;
char s_platformFontName[128] = {0};
std::string* s_fixedWidthName = nullptr;
std::string* s_defaultFontName = nullptr;
std::map<std::string, juce::String>* s_resolved = nullptr;
std::map<std::string, double>* s_ratios = nullptr;

// Counts the changes of how family names resolve (the default and fallback
// font names). A font made before a change keeps the typeface it was made
// with; whoever keeps one across calls compares this number to know it is stale.
long s_familyGeneration = 0;

// Made fonts by family as asked, style and size: every box of a patcher asks
// for its font again and again while it is laid out and painted, and making
// one resolves the family and looks the typeface up each time. The toolkit's
// fonts share their data until changed, so a copy of a kept font is cheap and
// changing it leaves the kept one as it was. Emptied when family resolution
// changes; dropped whole when it grows past kFontCacheLimit.
std::unordered_map<std::string, juce::Font>* s_fonts = nullptr;
constexpr size_t kFontCacheLimit = 256;

// One line of text as the toolkit places it (glyph offsets from the line's
// start, advance widths, characters, whitespace, and the font's ascent and
// height), by font and text: measuring wrapped text at many widths (a box
// fitting its width to its line count does this for each width it tries) then
// places the glyphs once. Dropped whole past kRunCacheLimit entries and when
// fallback fonts change.
struct RunGlyph {
    juce::juce_wchar character;
    int glyph;   // the typeface's glyph number
    float x;     // offset from the line's start
    float w;
    bool whitespace;
};
// A placed line and its font's ascent and height (the ascent takes the font's
// lock each time it is asked).
struct LineRun {
    std::vector<RunGlyph> glyphs;
    float ascent = 0, height = 0;
};
std::unordered_map<std::string, LineRun>* s_runs = nullptr;
constexpr size_t kRunCacheLimit = 4096;
// The run the last measurement found and the font and text it was found by:
// a box fitted to its line count measures one text at several widths in a
// row, so the run is found again without making and hashing its key.
// Forgotten whenever the runs are dropped.
struct LastRun {
    juce::Font font;
    std::string text;
    const LineRun* run = nullptr;
};
LastRun* s_lastRun = nullptr;

void forget_last_run()
{
    delete s_lastRun;
    s_lastRun = nullptr;
}

// fontconfig's first start (reading its configuration and every font
// directory's cache) runs on a start-up thread, so the first window's first
// font does not wait for it. The main thread joins it before its own first
// fontconfig call; the library makes its configuration once either way.
// After the start the thread reads the metrics of the face that start-up asks
// for (jfont_warm_face_ratio), or ends when the main thread joins it first.
struct FontStart {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable asked_cv;
    bool asked = false;          // a face was named, or the thread is told to end
    juce::String family, style;  // the face named (empty: none)
    double ratio = 0;            // its metrics, written by the thread before it ends
};
FontStart* s_fontStart = nullptr;

double read_face_ratio(const juce::String& family, const juce::String& style);
long s_faceReads = 0;   // face files read on the main thread

void join_font_start()
{
    if (s_fontStart == nullptr)
        return;
    FontStart* fs = s_fontStart;
    {
        const std::lock_guard<std::mutex> held(fs->mutex);
        fs->asked = true;   // no face named by now: none will be
    }
    fs->asked_cv.notify_one();
    fs->thread.join();
    s_fontStart = nullptr;
    if (fs->family.isNotEmpty()) {
        if (!s_ratios)
            s_ratios = new std::map<std::string, double>;
        (*s_ratios)[(fs->family + "\n" + fs->style).toStdString()] = fs->ratio;
    }
    delete fs;
}

void font_start_thread(FontStart* fs)
{
    FcInit();
    juce::String family, style;
    {
        std::unique_lock<std::mutex> held(fs->mutex);
        fs->asked_cv.wait(held, [fs] { return fs->asked; });
        family = fs->family;
        style = fs->style;
    }
    if (family.isEmpty())
        return;
    const double ratio = read_face_ratio(family, style);
    const std::lock_guard<std::mutex> held(fs->mutex);
    fs->ratio = ratio;
}

// fontconfig started and usable (waits for the start-up thread first).
bool fontconfig_ready()
{
    join_font_start();
    return FcInit() != FcFalse;
}

void drop_font_caches()
{
    ++s_familyGeneration;
    if (s_fonts)
        s_fonts->clear();
    if (s_runs)
        s_runs->clear();
    forget_last_run();
}

void append_bits(std::string& key, float v)
{
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    key.append(bytes, sizeof v);
}

// Families the system's documents name that Linux does not have.
const char* const kSubstitutions[][2] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Helvetica Neue", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Lucida Grande", "DejaVu Sans"},
    {"Lucida Sans", "DejaVu Sans"},
    {"Geneva", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Tahoma", "DejaVu Sans"},
    {"Trebuchet MS", "DejaVu Sans"},
    {"Futura", "DejaVu Sans"},
    {"Gill Sans", "DejaVu Sans"},
    {"System", "DejaVu Sans"},
    {"system_fontname", "DejaVu Sans"},
    {"Courier", "Liberation Mono"},
    {"Courier New", "Liberation Mono"},
    {"Monaco", "DejaVu Sans Mono"},
    {"Menlo", "DejaVu Sans Mono"},
    {"Andale Mono", "DejaVu Sans Mono"},
    {"Times", "Liberation Serif"},
    {"Times New Roman", "Liberation Serif"},
    {"Georgia", "DejaVu Serif"},
    {"Palatino", "DejaVu Serif"},
};

const juce::StringArray& installed_families()
{
    static juce::StringArray* families = nullptr;
    if (!families)
        families = new juce::StringArray(juce::Font::findAllTypefaceNames());
    return *families;
}

juce::String installed_match(const juce::String& name)
{
    const juce::StringArray& all = installed_families();
    int i = all.indexOf(name, true);
    return i >= 0 ? all[i] : juce::String();
}

juce::String fontconfig_match(const juce::String& name)
{
    juce::String result;
    if (!fontconfig_ready())
        return result;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(name.toRawUTF8()));
    if (!pat)
        return result;
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    if (match) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
            result = installed_match(juce::String::fromUTF8(reinterpret_cast<const char*>(family)));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return result;
}

// (ascender - descender) / units per em of the face file fontconfig gives for
// the family and style: how much taller the toolkit's font height is than its em.
// Any thread, once fontconfig has started (0 when it cannot).
double read_face_ratio(const juce::String& family, const juce::String& style)
{
    double ratio = 0;
    if (FcInit() != FcFalse) {
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toRawUTF8()));
        if (style.isNotEmpty())
            FcPatternAddString(pat, FC_STYLE, reinterpret_cast<const FcChar8*>(style.toRawUTF8()));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        FcPattern* match = FcFontMatch(nullptr, pat, &res);
        if (match) {
            FcChar8* file = nullptr;
            int index = 0;
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                FT_Library lib;
                if (FT_Init_FreeType(&lib) == 0) {
                    FT_Face face;
                    if (FT_New_Face(lib, reinterpret_cast<const char*>(file), index, &face) == 0) {
                        if (face->units_per_EM > 0 && face->ascender - face->descender > 0)
                            ratio = (double)(face->ascender - face->descender) / (double)face->units_per_EM;
                        FT_Done_Face(face);
                    }
                    FT_Done_FreeType(lib);
                }
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
    }
    return ratio;
}

// The family and style's metrics, read once (main thread).
double face_ratio(const juce::String& family, const juce::String& style)
{
    std::string key = (family + "\n" + style).toStdString();
    if (!s_ratios)
        s_ratios = new std::map<std::string, double>;
    auto it = s_ratios->find(key);
    if (it != s_ratios->end())
        return it->second;
    join_font_start();   // it may bring this face's metrics
    it = s_ratios->find(key);
    if (it != s_ratios->end())
        return it->second;
    ++s_faceReads;
    const double ratio = fontconfig_ready() ? read_face_ratio(family, style) : 0;
    (*s_ratios)[key] = ratio;
    return ratio;
}

juce::Font font_named(const juce::String& family, bool italic, bool bold)
{
    int style = (bold ? juce::Font::bold : 0) | (italic ? juce::Font::italic : 0);
    return juce::Font(jfont_resolve_family(family), 12.0f, style);
}

juce::String utf8(const char* s)
{
    return s ? jgraphics_string_from_utf8(s) : juce::String();
}

void copy_text(char* dst, size_t size, const juce::String& text)
{
    if (!dst || size == 0)
        return;
    std::snprintf(dst, size, "%s", text.toRawUTF8());
}

t_jtextlayout* layout_new()
{
    auto* tl = new _jtextlayout;
    tl->arrangement = new juce::GlyphArrangement;
    return tl;
}

// Distinct baselines among the glyphs [start, end).
long count_baselines(const juce::GlyphArrangement& ga, int start, int end)
{
    std::set<float> baselines;
    for (int i = start; i < end; ++i)
        baselines.insert(ga.begin()[i].getBaselineY());
    return (long)baselines.size();
}

void measure(const juce::GlyphArrangement& ga, long startindex, long numchars, long includewhitespace, double* width,
             double* height, long* numlines)
{
    const int n = ga.getNumGlyphs();
    int start = (int)juce::jlimit<long>(0, n, startindex);
    int count = (numchars < 0 || numchars > n - start) ? n - start : (int)numchars;
    juce::Rectangle<float> box;
    if (count > 0)
        box = ga.getBoundingBox(start, count, includewhitespace != 0);
    if (width)
        *width = box.getWidth();
    if (height)
        *height = box.getHeight();
    if (numlines)
        *numlines = count_baselines(ga, start, start + count);
}

// The line of text placed from x = 0 (kept, see s_runs).
const LineRun& line_run(const juce::Font& f, const char* text)
{
    // the font compares its typeface name and style, height, horizontal
    // scale and kerning: all the key below holds besides the text
    if (s_lastRun && s_lastRun->text == text && s_lastRun->font == f)
        return *s_lastRun->run;
    static std::string key;   // kept for its storage (main thread)
    key.clear();
    key += f.getTypefaceName().toRawUTF8();
    key += '\n';
    key += f.getTypefaceStyle().toRawUTF8();
    key += '\n';
    append_bits(key, f.getHeight());
    append_bits(key, f.getHorizontalScale());
    append_bits(key, f.getExtraKerningFactor());
    key += text;
    if (!s_runs)
        s_runs = new std::unordered_map<std::string, LineRun>;
    auto remember = [&](const LineRun& run) -> const LineRun& {
        if (!s_lastRun)
            s_lastRun = new LastRun {f, std::string(), nullptr};
        else
            s_lastRun->font = f;
        s_lastRun->text = text;
        s_lastRun->run = &run;
        return run;
    };
    auto it = s_runs->find(key);
    if (it != s_runs->end())
        return remember(it->second);
    LineRun line;
    line.ascent = f.getAscent();
    line.height = f.getHeight();
    std::vector<RunGlyph>& run = line.glyphs;
    const juce::String s = jgraphics_string_from_utf8(text);
    if (s.isNotEmpty()) {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        f.getGlyphPositions(s, glyphs, offsets);
        const int n = glyphs.size();
        run.reserve((size_t)n);
        auto t = s.getCharPointer();
        for (int i = 0; i < n; ++i) {
            const float thisX = offsets.getUnchecked(i), nextX = offsets.getUnchecked(i + 1);
            const juce::juce_wchar c = *t;
            const bool nonbreaking = c == 0x00a0 || c == 0x2007 || c == 0x202f || c == 0x2060;
            run.push_back({c, glyphs.getUnchecked(i), thisX, nextX - thisX, nonbreaking || t.isWhitespace()});
            t.getAndAdvance();
        }
    }
    if (s_runs->size() >= kRunCacheLimit) {
        s_runs->clear();
        forget_last_run();
    }
    return remember(s_runs->emplace(key, std::move(line)).first->second);
}

// Places the run's glyphs as the toolkit's justified text places them from
// (left, baseline) in xs and ys, broken into lines no wider than maxLineWidth
// (at spaces where it can, else within words, and at line breaks) and each
// line moved to the left, the right or the middle of that width
// (justification's horizontal flags; spreading a line over the width is not
// done here): the same single-precision steps in the same order, so the
// places equal the toolkit's. Answers the number of distinct baselines.
long place_lines(const LineRun& line, float left, float baseline, float maxLineWidth, int justification,
                 std::vector<float>& xs, std::vector<float>& ys)
{
    const std::vector<RunGlyph>& run = line.glyphs;
    const int n = (int)run.size();
    xs.resize((size_t)n);
    ys.assign((size_t)n, baseline);
    for (int i = 0; i < n; ++i)
        xs[(size_t)i] = left + run[(size_t)i].x;
    const bool centred = (justification & juce::Justification::horizontallyCentred) != 0;
    const bool right = !centred && (justification & juce::Justification::right) != 0;
    const float fontHeight = line.height;
    const float originalY = baseline;
    float y = baseline;
    int lineStart = 0;
    // distinct baselines: each line holds a glyph, and its baseline is never
    // above the one before, so a count of changes stands for sorting them
    long baselines = 0;
    float lastLineY = 0;
    while (lineStart < n) {
        int i = lineStart;
        if (run[(size_t)i].character != '\n' && run[(size_t)i].character != '\r')
            ++i;
        const float lineMaxX = xs[(size_t)lineStart] + maxLineWidth;
        int lastWordBreak = -1;
        while (i < n) {
            const juce::juce_wchar c = run[(size_t)i].character;
            if (c == '\r' || c == '\n') {
                ++i;
                if (c == '\r' && i < n && run[(size_t)i].character == '\n')
                    ++i;
                break;
            }
            if (run[(size_t)i].whitespace) {
                lastWordBreak = i + 1;
            } else if (xs[(size_t)i] + run[(size_t)i].w - 0.0001f >= lineMaxX) {
                if (lastWordBreak >= 0)
                    i = lastWordBreak;
                break;
            }
            ++i;
        }
        const float startX = xs[(size_t)lineStart];
        float dx = left - startX;
        if (centred || right) {
            float endX = startX;   // the right of the line's last glyph that is not whitespace
            for (int j = i; --j >= lineStart;)
                if (!run[(size_t)j].whitespace) {
                    endX = xs[(size_t)j] + run[(size_t)j].w;
                    break;
                }
            const float deltaX = centred ? (maxLineWidth - (endX - startX)) * 0.5f : maxLineWidth - (endX - startX);
            dx = left + deltaX - startX;
        }
        const float dy = y - originalY;
        if (dx != 0.0f || dy != 0.0f)
            for (int j = lineStart; j < i; ++j) {
                xs[(size_t)j] += dx;
                ys[(size_t)j] += dy;
            }
        if (baselines == 0 || ys[(size_t)lineStart] != lastLineY)
            ++baselines;
        lastLineY = ys[(size_t)lineStart];
        lineStart = i;
        y += fontHeight + 0.0f;
    }
    return baselines;
}

// Glyph places, kept for their storage (main thread).
std::vector<float>& placed_xs()
{
    static std::vector<float> xs;
    return xs;
}
std::vector<float>& placed_ys()
{
    static std::vector<float> ys;
    return ys;
}

// Measures the run as the toolkit lays it out left-justified from (left,
// baseline) and wrapped at maxLineWidth (see place_lines), so the answers
// equal those of a laid-out arrangement measured whole (jtextlayout_set, then
// jtextlayout_measuretext).
void measure_wrapped(const LineRun& line, float left, float baseline,
                     float maxLineWidth, bool includewhitespace, double* width, double* height, long* numlines)
{
    const std::vector<RunGlyph>& run = line.glyphs;
    const int n = (int)run.size();
    std::vector<float>& xs = placed_xs();
    std::vector<float>& ys = placed_ys();
    const long baselines = place_lines(line, left, baseline, maxLineWidth, juce::Justification::left, xs, ys);
    const float fontHeight = line.height;
    const float ascent = line.ascent;
    juce::Rectangle<float> box;
    for (int i = 0; i < n; ++i)
        if (includewhitespace || !run[(size_t)i].whitespace)
            box = box.getUnion({xs[(size_t)i], ys[(size_t)i] - ascent, run[(size_t)i].w, fontHeight});
    if (width)
        *width = box.getWidth();
    if (height)
        *height = box.getHeight();
    if (numlines)
        *numlines = baselines;
}

// Adds the text to the arrangement as the toolkit's justified text does
// (addJustifiedText without spreading lines to the width), from the placed
// line kept for the font and text (measuring the text has mostly placed it).
void add_justified_run(juce::GlyphArrangement& ga, const juce::Font& font, const char* text, float left,
                       float baseline, float maxLineWidth, int justification)
{
    const LineRun& line = line_run(font, text);
    const std::vector<RunGlyph>& run = line.glyphs;
    if (run.empty())
        return;
    std::vector<float>& xs = placed_xs();
    std::vector<float>& ys = placed_ys();
    place_lines(line, left, baseline, maxLineWidth, justification, xs, ys);
    juce::Array<juce::PositionedGlyph>& glyphs = qor::drawing::arrangement_glyphs(ga);
    glyphs.ensureStorageAllocated(glyphs.size() + (int)run.size());
    for (size_t i = 0; i < run.size(); ++i) {
        const RunGlyph& g = run[i];
        glyphs.add(juce::PositionedGlyph(font, g.character, g.glyph, xs[i], ys[i], g.w, g.whitespace));
    }
}

}   // namespace

// ---- Internal -------------------------------------------------------------------------

juce::String jfont_resolve_family(const juce::String& name)
{
    juce::String wanted = name.trim();
    if (wanted.isEmpty() || wanted == juce::Font::getDefaultSansSerifFontName()) {
        if (s_defaultFontName && !s_defaultFontName->empty())
            wanted = jgraphics_string_from_utf8(s_defaultFontName->c_str());
        else
            return juce::Font::getDefaultSansSerifFontName();
    }
    if (wanted == juce::Font::getDefaultMonospacedFontName() || wanted == juce::Font::getDefaultSerifFontName())
        return wanted;
    std::string key = wanted.toStdString();
    if (!s_resolved)
        s_resolved = new std::map<std::string, juce::String>;
    auto it = s_resolved->find(key);
    if (it != s_resolved->end())
        return it->second;
    juce::String result = installed_match(wanted);
    if (result.isEmpty())
        for (const auto& sub : kSubstitutions)
            if (wanted.equalsIgnoreCase(sub[0])) {
                result = installed_match(sub[1]);
                break;
            }
    if (result.isEmpty())
        result = fontconfig_match(wanted);
    if (result.isEmpty())
        result = juce::Font::getDefaultSansSerifFontName();
    (*s_resolved)[key] = result;
    return result;
}

long jfont_family_generation()
{
    return s_familyGeneration;
}

double jfont_height_to_char_height_ratio(const juce::Font& f)
{
    juce::Typeface::Ptr face = f.getTypefacePtr();
    if (!face)
        return 1.0;
    double r = face_ratio(face->getName(), face->getStyle());
    return r > 0 ? r : 1.0;
}

void jfont_set_char_height(juce::Font& f, double size)
{
    double r = jfont_height_to_char_height_ratio(f);
    f.setHeight((float)(size * kFontScale * r));
}

double jfont_get_char_height(const juce::Font& f)
{
    return f.getHeight() / jfont_height_to_char_height_ratio(f);
}

juce::Font jfont_make_font(const char* family, bool italic, bool bold, double size)
{
    std::string key = family ? family : "";
    key += '\0';
    key += static_cast<char>((italic ? 1 : 0) | (bold ? 2 : 0));
    char bytes[sizeof size];
    std::memcpy(bytes, &size, sizeof size);
    key.append(bytes, sizeof size);
    if (!s_fonts)
        s_fonts = new std::unordered_map<std::string, juce::Font>;
    auto it = s_fonts->find(key);
    if (it != s_fonts->end())
        return it->second;
    juce::Font f = font_named(utf8(family), italic, bold);
    jfont_set_char_height(f, size);
    if (s_fonts->size() >= kFontCacheLimit)
        s_fonts->clear();
    s_fonts->emplace(std::move(key), f);
    return f;
}

// ---- Fonts ----------------------------------------------------------------------------

t_jfont* jfont_create(const char* family, t_jgraphics_font_slant slant, t_jgraphics_font_weight weight, double size)
{
    QOR_ASSERT_MAIN_THREAD();
    // made with its font (a default font first would be made and dropped)
    return new _jfont{1, jfont_make_font(family, slant != 0, weight != 0, size)};
}

t_jfont* jfont_create_from_qorfont(short number, short size)
{
    QOR_ASSERT_MAIN_THREAD();
    (void)number;   // no legacy font table is installed: the documented fallback family
    return jfont_create("Courier", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, (double)(int16_t)size);
}

void jbox_fontface_to_weight_slant(t_object* box, long* weight, long* slant)
{
    QOR_ASSERT_MAIN_THREAD();
    const int face = box ? (int)object_attr_getchar(box, QOR_CSYM(fontface)) : 0;
    if (weight)
        *weight = (face == 1 || face == 3) ? 1 : 0;
    if (slant)
        *slant = (face == 2 || face == 3) ? 1 : 0;
}

long jbox_get_font_weight(t_object* box)
{
    QOR_ASSERT_MAIN_THREAD();
    long weight = 0;
    jbox_fontface_to_weight_slant(box, &weight, nullptr);
    return weight;
}

long jbox_get_font_slant(t_object* box)
{
    QOR_ASSERT_MAIN_THREAD();
    long slant = 0;
    jbox_fontface_to_weight_slant(box, nullptr, &slant);
    return slant;
}

t_jfont* jbox_createfont(t_object* box)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!box)
        return nullptr;
    t_symbol* name = object_attr_getsym(box, QOR_CSYM(fontname));
    const double size = object_attr_getfloat(box, QOR_CSYM(fontsize));
    long weight = 0, slant = 0;
    jbox_fontface_to_weight_slant(box, &weight, &slant);
    return jfont_create(name ? name->s_name : "", (t_jgraphics_font_slant)slant, (t_jgraphics_font_weight)weight,
                        size);
}

t_jfont* jfont_reference(t_jfont* font)
{
    QOR_ASSERT_MAIN_THREAD();
    if (font)
        ++font->refcount;
    return font;
}

void jfont_destroy(t_jfont* font)
{
    QOR_ASSERT_MAIN_THREAD();
    if (font && --font->refcount <= 0)
        delete font;
}

void jfont_set_font_size(t_jfont* font, double size)
{
    QOR_ASSERT_MAIN_THREAD();
    if (font)
        jfont_set_char_height(font->font, size);
}

double jfont_get_font_size(t_jfont* font)
{
    QOR_ASSERT_MAIN_THREAD();
    return font ? jfont_get_char_height(font->font) / kFontScale : 0.0;
}

void jfont_set_underline(t_jfont* font, long ul)
{
    QOR_ASSERT_MAIN_THREAD();
    if (font)
        font->font.setUnderline(ul != 0);
}

long jfont_isequalto(t_jfont* font, t_jfont* other)
{
    QOR_ASSERT_MAIN_THREAD();
    return (font && other && font->font == other->font) ? 1 : 0;
}

void jfont_extents(t_jfont* font, t_jgraphics_font_extents* e)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!font || !e)
        return;
    e->ascent = font->font.getAscent();
    e->descent = font->font.getDescent();
    e->height = font->font.getHeight();
    e->max_x_advance = 0;
    e->max_y_advance = 0;
}

void jfont_text_measure(t_jfont* font, const char* text, double* width, double* height)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!font)
        return;
    if (height)
        *height = font->font.getHeight();
    if (width && text)
        *width = font->font.getStringWidthFloat(jgraphics_string_from_utf8(text));
}

void jfont_text_measuretext_wrapped(t_jfont* font, const char* text, double wrapwidth, long includewhitespace,
                                    double* width, double* height, long* numlines)
{
    QOR_ASSERT_MAIN_THREAD();
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (numlines)
        *numlines = 0;
    if (!font || !text)
        return;
    // what a left-justified layout at (0, 0) of this width would measure
    if (wrapwidth == 0 || !*text)
        return;
    const juce::Font& f = font->font;
    const LineRun& line = line_run(f, text);
    const float left = (float)jgraphics_pix(0);
    const float baseline = (float)jgraphics_pix(line.ascent);
    measure_wrapped(line, left, baseline, (float)wrapwidth, includewhitespace != 0, width, height, numlines);
}

bool jfont_text_oneline(t_jfont* font, const char* text, JfontOneLine* out)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!font || !text || !*text || !out)
        return false;
    const LineRun& line = line_run(font->font, text);
    const std::vector<RunGlyph>& run = line.glyphs;
    if (run.empty())
        return false;
    // as place_lines steps through the first line: the first glyph always
    // goes on it, a line break ends it, whitespace never breaks it, and any
    // other glyph whose right (less the tolerance) reaches the line's start
    // plus the wrap width starts the next one
    const float left = (float)jgraphics_pix(0);
    JfontOneLine o;
    o.start = left + run[0].x;
    for (size_t i = 0; i < run.size(); ++i) {
        const juce::juce_wchar c = run[i].character;
        if (c == '\n' || c == '\r')
            return false;
        if (i == 0 || run[i].whitespace)
            continue;
        const float x = left + run[i].x;
        const float reach = x + run[i].w - 0.0001f;
        if (!o.anyBreak || reach > o.reach)
            o.reach = reach;
        o.anyBreak = true;
    }
    *out = o;
    return true;
}

void jfont_get_em_dimensions(t_jfont* font, double* width, double* height)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!font || !font->font.getTypefacePtr())
        return;
    const double h = font->font.getHeight();
    if (height)
        *height = h;
    if (width)
        *width = h > 0 ? font->font.getStringWidthFloat("M") : 0.0;
}

double jfont_get_heighttocharheightratio(t_jfont* font)
{
    QOR_ASSERT_MAIN_THREAD();
    return font ? jfont_height_to_char_height_ratio(font->font) : 1.0;
}

// ---- Font names and lists --------------------------------------------------------------

void jfont_copy_juce_default_fontname(char* s, size_t maxlen)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_defaultFontName && !s_defaultFontName->empty()) {
        copy_text(s, maxlen, jgraphics_string_from_utf8(s_defaultFontName->c_str()));
        return;
    }
    juce::Font f(juce::Font::getDefaultSansSerifFontName(), 12.0f, 0);
    juce::Typeface::Ptr face = f.getTypefacePtr();
    copy_text(s, maxlen, face ? face->getName() : juce::Font::getDefaultSansSerifFontName());
}

void jfont_copy_juce_platform_fontname(char* s, size_t maxlen)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!s) {
        jfont_copy_juce_default_fontname(s_platformFontName, sizeof s_platformFontName);
        return;
    }
    copy_text(s, maxlen, jgraphics_string_from_utf8(s_platformFontName));
}

void jfont_set_juce_default_fontname(const char* s)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!s_defaultFontName)
        s_defaultFontName = new std::string;
    *s_defaultFontName = s ? s : "";
    if (s_resolved)
        s_resolved->clear();
    drop_font_caches();
}

void jfont_set_juce_fallback_fontname(const char* s)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s) {
        juce::Font::setFallbackFontName(jfont_resolve_family(jgraphics_string_from_utf8(s)));
        drop_font_caches();
    }
}

const char* jfont_get_default_fixedwidth_name(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!s_fixedWidthName) {
        juce::Font f(juce::Font::getDefaultMonospacedFontName(), 12.0f, 0);
        juce::Typeface::Ptr face = f.getTypefacePtr();
        s_fixedWidthName = new std::string(face ? face->getName().toStdString() : std::string("Monospace"));
    }
    return s_fixedWidthName->c_str();
}

long jfont_isfixedwidth(const char* name)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!name)
        return 0;
    juce::Font f = font_named(jgraphics_string_from_utf8(name), false, false);
    return f.getStringWidthFloat("i") == f.getStringWidthFloat("W") ? 1 : 0;
}

t_errorcode jfont_getfontlist(long* count, t_symbol*** list)
{
    QOR_ASSERT_MAIN_THREAD();
    if (count)
        *count = 0;
    if (list)
        *list = nullptr;
    if (!count || !list)
        return QOR_ERR_INVALID_PTR;
    std::vector<std::string> names;
    if (fontconfig_ready()) {
        FcPattern* pat = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_FULLNAME, FC_FAMILY, nullptr);
        FcFontSet* fs = FcFontList(nullptr, pat, os);
        std::set<std::string> seen;
        if (fs) {
            for (int i = 0; i < fs->nfont; ++i) {
                FcChar8* n = nullptr;
                if (FcPatternGetString(fs->fonts[i], FC_FULLNAME, 0, &n) != FcResultMatch || !n || !*n)
                    if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &n) != FcResultMatch || !n)
                        continue;
                std::string name(reinterpret_cast<const char*>(n));
                if (!name.empty() && seen.insert(name).second)
                    names.push_back(name);
            }
            FcFontSetDestroy(fs);
        }
        FcObjectSetDestroy(os);
        FcPatternDestroy(pat);
    }
    static const char* const endings[] = {" bold", " italic", " bold italic", " bolditalic", " oblique",
                                          " bold oblique", " boldoblique"};
    std::vector<bool> removed(names.size(), false);
    for (size_t k = names.size(); k-- > 0;) {
        juce::String name = juce::String::fromUTF8(names[k].c_str());
        for (const char* ending : endings) {
            if (!name.endsWithIgnoreCase(ending))
                continue;
            juce::String base = name.dropLastCharacters((int)std::strlen(ending)).trimEnd();
            bool found = false;
            for (size_t j = 0; j < names.size() && !found; ++j) {
                if (removed[j])
                    continue;
                juce::String other = juce::String::fromUTF8(names[j].c_str());
                found = other == base || other.equalsIgnoreCase(base + " plain");
            }
            if (found) {
                removed[k] = true;
                break;
            }
        }
    }
    long n = 0;
    for (size_t k = 0; k < names.size(); ++k)
        n += removed[k] ? 0 : 1;
    auto** out = reinterpret_cast<t_symbol**>(sysmem_newptr((t_ptr_int)(sizeof(t_symbol*) * (size_t)std::max(n, 1L))));
    if (!out)
        return QOR_ERR_OUT_OF_MEM;
    long i = 0;
    for (size_t k = 0; k < names.size(); ++k)
        if (!removed[k])
            out[i++] = gensym(names[k].c_str());
    *count = n;
    *list = out;
    return QOR_ERR_NONE;
}

long jgraphics_fontname_hasglyph(const char* name, long)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_nativeText)
        return s_nativeText;
    return (name && std::strcmp(name, "Arial") == 0) ? 1 : 0;
}

// ---- Context font and text -----------------------------------------------------------------

void jgraphics_select_font_face(t_jgraphics* g, const char* family, t_jgraphics_font_slant slant,
                                t_jgraphics_font_weight weight)
{
    QOR_ASSERT_MAIN_THREAD();
    double size = jfont_get_char_height(g->state->font.font) / kFontScale;
    g->state->font.font = jfont_make_font(family, slant != 0, weight != 0, size);
}

void jgraphics_select_jfont(t_jgraphics* g, t_jfont* jfont)
{
    QOR_ASSERT_MAIN_THREAD();
    if (jfont)
        g->state->font.font = jfont->font;
}

void jgraphics_set_font_size(t_jgraphics* g, double size)
{
    QOR_ASSERT_MAIN_THREAD();
    jfont_set_char_height(g->state->font.font, size);
}

void jgraphics_set_underline(t_jgraphics* g, long underline)
{
    QOR_ASSERT_MAIN_THREAD();
    g->state->font.font.setUnderline(underline != 0);
}

void jgraphics_font_extents(t_jgraphics* g, t_jgraphics_font_extents* extents)
{
    QOR_ASSERT_MAIN_THREAD();
    jfont_extents(&g->state->font, extents);
}

void jgraphics_text_measure(t_jgraphics* g, const char* text, double* width, double* height)
{
    QOR_ASSERT_MAIN_THREAD();
    jfont_text_measure(&g->state->font, text, width, height);
}

void jgraphics_text_measuretext_wrapped(t_jgraphics* g, const char* text, double wrapwidth, long includewhitespace,
                                        double* width, double* height, long* numlines)
{
    QOR_ASSERT_MAIN_THREAD();
    jfont_text_measuretext_wrapped(&g->state->font, text, wrapwidth, includewhitespace, width, height, numlines);
}

void jgraphics_show_text(t_jgraphics* g, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!text)
        return;
    double x = 0, y = 0;
    jgraphics_get_current_point(g, &x, &y);
    juce::GlyphArrangement ga;
    ga.addLineOfText(g->state->font.font, jgraphics_string_from_utf8(text), (float)x, (float)y);
    if (juce::Graphics* jg = jgraphics_context_graphics(g)) {
        jgraphics_apply_source_fill(g, *jg, 1.0);
        qor::drawing::draw_glyphs(*jg, ga, g->state->userMatrix.followedBy(g->state->baseMatrix));
    }
    double w = ga.getNumGlyphs() > 0 ? ga.getBoundingBox(0, -1, true).getWidth() : 0.0;
    jgraphics_move_to(g, x + w, y);
}

void jgraphics_text_path(t_jgraphics* g, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!text)
        return;
    double x = 0, y = 0;
    jgraphics_get_current_point(g, &x, &y);
    juce::GlyphArrangement ga;
    ga.addLineOfText(g->state->font.font, jgraphics_string_from_utf8(text), (float)x, (float)y);
    juce::Path outline;
    ga.createPath(outline);
    jgraphics_edit_path(g).addPath(outline, g->state->userMatrix);
    double w = ga.getNumGlyphs() > 0 ? ga.getBoundingBox(0, -1, true).getWidth() : 0.0;
    jgraphics_move_to(g, x + w, y);
}

double jgraphics_getfontscale(void)
{
    return kFontScale;
}

// ---- Text rendering switches (stored: the toolkit has one renderer on Linux) ------------

void jgraphics_setnativetextrendering(long flag) { s_nativeText = flag; }
long jgraphics_getnativetextrendering(void) { return s_nativeText ? 1 : 0; }
void jgraphics_setnativetextrenderingtotransparentimages(long flag) { s_nativeTextTransparent = flag; }
long jgraphics_getnativetextrenderingtotransparentimages(void) { return s_nativeTextTransparent ? 1 : 0; }
void jgraphics_setmaxcharheightforsubpixelantialiasing(double height) { s_maxSubpixelHeight = height; }
double jgraphics_getmaxcharheightforsubpixelantialiasing(void) { return s_maxSubpixelHeight; }
long jgraphics_system_canantialiastexttotransparentbg(void) { return 1; }

// ---- Text layouts ------------------------------------------------------------------------

t_jtextlayout* jtextlayout_create(void)
{
    QOR_ASSERT_MAIN_THREAD();
    return layout_new();
}

t_jtextlayout* jtextlayout_withbgcolor(t_jgraphics*, const t_jrgba*)
{
    QOR_ASSERT_MAIN_THREAD();
    return layout_new();
}

void jtextlayout_destroy(t_jtextlayout* tl)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!tl)
        return;
    delete tl->arrangement;
    delete tl;
}

void jtextlayout_set(t_jtextlayout* tl, const char* text, t_jfont* jfont, double x, double y, double width,
                     double height, t_jgraphics_text_justification justification, t_jgraphics_textlayout_flags flags)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!tl)
        return;
    juce::GlyphArrangement& ga = *tl->arrangement;
    // clearing gives back the storage a new arrangement reserves for its
    // glyphs, so an empty one keeps it for the text set now
    if (ga.getNumGlyphs() > 0)
        ga.clear();
    if (width == 0 || height == 0 || !text || !jfont)
        return;
    const int J = (int)justification & 127;
    const bool vertical = (J & (16 | 32 | 64)) != 0;
    const juce::Font& font = jfont->font;
    const float baseline = vertical ? 0.0f : (float)jgraphics_pix(y + font.getAscent());
    const float top = (float)jgraphics_pix(y), left = (float)jgraphics_pix(x);
    if (flags & 1) {
        ga.addCurtailedLineOfText(font, jgraphics_string_from_utf8(text), left, baseline, (float)width,
                                  (flags & 2) != 0);
        if (J > 1 || vertical)
            ga.justifyGlyphs(0, ga.getNumGlyphs(), left, top, (float)width, (float)height, juce::Justification(J));
    } else {
        if ((J & juce::Justification::horizontallyJustified) != 0)
            ga.addJustifiedText(font, jgraphics_string_from_utf8(text), left, baseline, (float)width,
                                juce::Justification(J));
        else
            add_justified_run(ga, font, text, left, baseline, (float)width, J);
        if (vertical)
            ga.justifyGlyphs(0, ga.getNumGlyphs(), left, top, (float)width, (float)height, juce::Justification(J));
    }
}

void jtextlayout_empty(t_jtextlayout* tl)
{
    QOR_ASSERT_MAIN_THREAD();
    if (tl)
        qor::drawing::arrangement_glyphs(*tl->arrangement).clearQuick();
}

void jtextlayout_settextcolor(t_jtextlayout* tl, const t_jrgba* c)
{
    QOR_ASSERT_MAIN_THREAD();
    if (tl && c)
        tl->textColor = *c;
}

void jtextlayout_measuretext(t_jtextlayout* tl, long startindex, long numchars, long includewhitespace,
                             double* width, double* height, long* numlines)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!tl) {
        if (width)
            *width = 0;
        if (height)
            *height = 0;
        if (numlines)
            *numlines = 0;
        return;
    }
    measure(*tl->arrangement, startindex, numchars, includewhitespace, width, height, numlines);
}

long jtextlayout_getnumchars(t_jtextlayout* tl)
{
    QOR_ASSERT_MAIN_THREAD();
    return tl ? tl->arrangement->getNumGlyphs() : 0;
}

t_errorcode jtextlayout_getchar(t_jtextlayout* tl, long index, long* pch)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!tl || !pch)
        return QOR_ERR_GENERIC;
    if (index < 0 || index >= tl->arrangement->getNumGlyphs())
        return QOR_ERR_GENERIC;
    *pch = (long)tl->arrangement->getGlyph((int)index).getCharacter();
    return 0;
}

t_errorcode jtextlayout_getcharbox(t_jtextlayout* tl, long index, t_rect* rect)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!tl || !rect)
        return QOR_ERR_GENERIC;
    if (index < 0 || index >= tl->arrangement->getNumGlyphs())
        return QOR_ERR_GENERIC;
    const juce::Rectangle<float> box = tl->arrangement->getGlyph((int)index).getBounds();
    rect->x = box.getX();
    rect->y = box.getY();
    rect->width = box.getWidth();
    rect->height = box.getHeight();
    return 0;
}

void jtextlayout_draw(t_jtextlayout* tl, t_jgraphics* g)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!tl || !g)
        return;
    juce::AffineTransform t = g->state->userMatrix.followedBy(g->state->baseMatrix);
    jgraphics_save(g);
    jgraphics_set_source_rgba(g, tl->textColor.red, tl->textColor.green, tl->textColor.blue, tl->textColor.alpha);
    if (juce::Graphics* jg = jgraphics_context_graphics(g)) {
        jg->setColour(g->state->colour);
        qor::drawing::draw_glyphs(*jg, *tl->arrangement, t);
    }
    jgraphics_restore(g);
}

void jfont_start_fontconfig(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_fontStart != nullptr)
        return;
    auto* fs = new FontStart;
    try {
        fs->thread = std::thread(font_start_thread, fs);
    } catch (const std::system_error&) {
        delete fs;   // no thread: the first use starts it here
        return;
    }
    s_fontStart = fs;
}

void jfont_warm_face_ratio(const juce::String& family)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_fontStart == nullptr || family.isEmpty())
        return;   // no start running: read when first needed
    // named as a plain font of the family names its typeface
    const juce::Font plain(family, 12.0f, juce::Font::plain);
    {
        const std::lock_guard<std::mutex> held(s_fontStart->mutex);
        if (s_fontStart->asked)
            return;
        s_fontStart->family = plain.getTypefaceName();
        s_fontStart->style = plain.getTypefaceStyle();
        s_fontStart->asked = true;
    }
    s_fontStart->asked_cv.notify_one();
}

long jfont_face_reads(void)
{
    return s_faceReads;
}

void jfont_wait_fontconfig(void)
{
    QOR_ASSERT_MAIN_THREAD();
    join_font_start();
}

void jgraphics_font_shutdown(void)
{
    QOR_ASSERT_MAIN_THREAD();
    join_font_start();
    delete s_fixedWidthName;
    s_fixedWidthName = nullptr;
    delete s_defaultFontName;
    s_defaultFontName = nullptr;
    delete s_resolved;
    s_resolved = nullptr;
    delete s_ratios;
    s_ratios = nullptr;
    delete s_fonts;
    s_fonts = nullptr;
    delete s_runs;
    s_runs = nullptr;
    forget_last_run();
    ++s_familyGeneration;   // the default font name is gone
}
