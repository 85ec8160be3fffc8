// SVG drawings: documents parsed once into toolkit drawables, drawn through a
// context at any zoom; drawables of icon files cached by name for the life of
// the program. Main thread; the cache is not locked.
#include "core/prelude.h"
#include "jpatcherlib/jgraphics_internal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "qor/qor_atom.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

struct _jsvg {
    juce::Drawable* drawable = nullptr;
};

namespace {

std::unordered_map<t_symbol*, t_jsvg*>* s_named = nullptr;

constexpr t_fourcc kSvgType = ((t_fourcc)'s' << 24) | ((t_fourcc)'v' << 16) | ((t_fourcc)'g' << 8) | (t_fourcc)' ';

t_jsvg* svg_from_document(juce::XmlDocument& doc);

// Element nesting deeper than this is refused: the toolkit's XML reader and
// SVG builder recurse once per level and would overflow the stack.
constexpr int kMaxNesting = 256;

// Deepest element nesting of the text (tags, quoted attribute values, comments,
// CDATA, declarations and processing instructions are told apart).
int nesting_depth(const juce::String& text)
{
    const std::string s = text.toStdString();
    const size_t n = s.size();
    int depth = 0, deepest = 0;
    size_t i = 0;
    auto skip_past = [&](const char* end) {
        size_t at = s.find(end, i);
        i = at == std::string::npos ? n : at + std::strlen(end);
    };
    while (i < n) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        if (s.compare(i, 4, "<!--") == 0) {
            skip_past("-->");
        } else if (s.compare(i, 9, "<![CDATA[") == 0) {
            skip_past("]]>");
        } else if (s.compare(i, 2, "<?") == 0) {
            skip_past("?>");
        } else if (s.compare(i, 2, "<!") == 0) {
            skip_past(">");
        } else if (s.compare(i, 2, "</") == 0) {
            --depth;
            skip_past(">");
        } else {
            // An opening tag: find its end outside quotes; "/>" closes it at once.
            char quote = 0;
            size_t j = i + 1;
            for (; j < n; ++j) {
                if (quote) {
                    if (s[j] == quote)
                        quote = 0;
                } else if (s[j] == '"' || s[j] == '\'') {
                    quote = s[j];
                } else if (s[j] == '>') {
                    break;
                }
            }
            const bool selfClosing = j < n && j > i && s[j - 1] == '/';
            if (!selfClosing)
                deepest = std::max(deepest, ++depth);
            i = j < n ? j + 1 : n;
        }
    }
    return deepest;
}

// Coordinates beyond this are refused: the toolkit keeps drawable bounds in
// int and its arithmetic on the bounds of a far larger shape overflows.
constexpr double kMaxCoordinate = 1e5;

// Some number outside the text's values (not counting "href" values, which
// hold names and encoded data) exceeds the coordinate limit.
bool has_huge_number(const juce::String& text)
{
    const std::string s = text.toStdString();
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // Skip href="..." and href='...'.
        if (s.compare(i, 4, "href") == 0) {
            size_t j = i + 4;
            while (j < n && (s[j] == ' ' || s[j] == '=' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r'))
                ++j;
            if (j < n && (s[j] == '"' || s[j] == '\'')) {
                size_t end = s.find(s[j], j + 1);
                i = end == std::string::npos ? n : end + 1;
                continue;
            }
        }
        const char c = s[i];
        if (c == '#') {   // a hex colour or a fragment name
            ++i;
            while (i < n && (std::isalnum((unsigned char)s[i]) || s[i] == '_' || s[i] == '-'))
                ++i;
            continue;
        }
        const bool startsNumber = (c >= '0' && c <= '9') || (c == '.' && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9');
        if (startsNumber) {
            char* end = nullptr;
            const double v = std::strtod(s.c_str() + i, &end);
            const size_t used = end ? (size_t)(end - (s.c_str() + i)) : 1;
            if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate)
                return true;
            i += std::max<size_t>(used, 1);
            continue;
        }
        ++i;
    }
    return false;
}

t_jsvg* svg_from_text(const juce::String& text)
{
    if (nesting_depth(text) > kMaxNesting || has_huge_number(text))
        return nullptr;
    juce::XmlDocument doc(text);
    return svg_from_document(doc);
}

t_jsvg* svg_from_document(juce::XmlDocument& doc)
{
    std::unique_ptr<juce::XmlElement> root = doc.getDocumentElement();
    if (!root)
        return nullptr;
    auto* svg = new _jsvg;
    if (root->hasTagNameIgnoringNamespace("svg"))
        svg->drawable = juce::Drawable::createFromSVG(*root).release();
    return svg;
}

}   // namespace

void jgraphics_svg_shutdown(void)
{
    if (!s_named)
        return;
    for (auto& entry : *s_named)
        jsvg_destroy(entry.second);
    delete s_named;
    s_named = nullptr;
}

t_jsvg* jsvg_create_from_file(const char* filename, short path)
{
    if (!filename)
        return nullptr;
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", filename);
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, name, full) != 0) {
        qor_error("jsvg_create_from_file: can't get pathname");
        return nullptr;
    }
    juce::File file(jgraphics_string_from_utf8(full));
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || !file.loadFileAsData(bytes))
        return nullptr;
    return svg_from_text(jgraphics_string_from_utf8(static_cast<const char*>(bytes.getData()), bytes.getSize()));
}

t_jsvg* jsvg_create_from_xmlstring(const char* xmlstring)
{
    if (!xmlstring)
        return nullptr;
    return svg_from_text(jgraphics_string_from_utf8(xmlstring));
}

t_jsvg* jsvg_create_from_resource(t_jbundle bundle, const char* resource_name)
{
    t_atom ext;
    atom_setsym(&ext, QOR_CSYM(svg));
    void* data = nullptr;
    unsigned long size = 0;
    if (jgraphics_get_resource_data(bundle, resource_name, 1, &ext, &data, &size) != 0 || !data)
        return nullptr;
    t_jsvg* svg = nullptr;
    if (size > 0) {
        std::string text(static_cast<const char*>(data), size);
        svg = jsvg_create_from_xmlstring(text.c_str());
    }
    sysmem_freeptr(data);
    return svg;
}

void jsvg_load_drawable(t_symbol* name, juce::Drawable** out)
{
    if (!out)
        return;
    *out = nullptr;
    if (!name || !name->s_name || !*name->s_name)
        return;
    if (!s_named)
        s_named = new std::unordered_map<t_symbol*, t_jsvg*>;
    auto it = s_named->find(name);
    if (it != s_named->end()) {
        *out = it->second->drawable;
        return;
    }
    char filename[MAX_PATH_CHARS];
    std::snprintf(filename, sizeof filename, "%s", name->s_name);
    short path = 0;
    t_fourcc type = 0;
    t_fourcc types[1] = {kSvgType};
    // SVG files are a kind of their own: make sure lookups by kind know it
    if (fileformat_suffixtotype(gensym(".svg")) != kSvgType)
        fileformat_add(gensym(".svg"), gensym("svg "), 0, gensym("SVG image"), QOR_CSYM(image));
    if (locatefile_extended(filename, &path, &type, types, 1) != 0)
        return;
    t_jsvg* svg = jsvg_create_from_file(filename, path);
    if (!svg)
        return;
    (*s_named)[name] = svg;
    *out = svg->drawable;
}

void jsvg_get_size(t_jsvg* svg, double* width, double* height)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!svg || !svg->drawable)
        return;
    juce::Rectangle<float> b = svg->drawable->getDrawableBounds();
    if (width)
        *width = b.getRight();
    if (height)
        *height = b.getBottom();
}

void jsvg_render(t_jsvg* svg, t_jgraphics* g)
{
    if (!svg || !svg->drawable || !g)
        return;
    juce::Graphics* jg = jgraphics_context_graphics(g);
    if (!jg)
        return;
    svg->drawable->draw(*jg, 1.0f, g->state->userMatrix.followedBy(g->state->baseMatrix));
}

void jsvg_destroy(t_jsvg* svg)
{
    if (!svg)
        return;
    delete svg->drawable;
    delete svg;
}

void jgraphics_shutdown(void)
{
    jgraphics_svg_shutdown();
    jgraphics_pattern_shutdown();
    jgraphics_surface_shutdown();
    jgraphics_font_shutdown();
}
