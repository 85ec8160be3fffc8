// SVG drawings: documents parsed once into toolkit drawables, drawn through a
// context at any zoom; drawables of icon files cached by name for the life of
// the program. Main thread; the cache is not locked.
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Whether a processing instruction is followed by text (past white space,
// comments and further instructions). Inside an element the toolkit's reader
// steps over such an instruction, finds text, steps back to read the text,
// stops at the instruction and starts again: it never returns.
bool instruction_before_text(const std::string& s)
{
    const size_t n = s.size();
    auto skip_to = [&](size_t from, const char* end) {
        const size_t at = s.find(end, from);
        return at == std::string::npos ? n : at + std::strlen(end);
    };
    size_t i = 0;
    while (i < n) {
        if (s[i] != '<') {
            ++i;
        } else if (s.compare(i, 4, "<!--") == 0) {
            i = skip_to(i + 4, "-->");
        } else if (s.compare(i, 9, "<![CDATA[") == 0) {
            i = skip_to(i + 9, "]]>");
        } else if (s.compare(i, 2, "<?") == 0) {
            size_t j = skip_to(i + 2, "?>");
            i = j;
            // as the reader skips: white space, comments and instructions
            while (j < n) {
                if (std::isspace((unsigned char)s[j]))
                    ++j;
                else if (s.compare(j, 4, "<!--") == 0)
                    j = skip_to(j + 4, "-->");
                else if (s.compare(j, 2, "<?") == 0)
                    j = skip_to(j + 2, "?>");
                else
                    break;
            }
            if (j < n && s[j] != '<')
                return true;
        } else {
            ++i;
        }
    }
    return false;
}

// Characters the toolkit may produce from entity references, at most.
constexpr size_t kMaxEntityExpansion = size_t(1) << 22;

bool starts_with_nocase(const std::string& s, size_t at, const char* word)
{
    for (size_t k = 0; word[k]; ++k)
        if (at + k >= s.size() || std::tolower((unsigned char)s[at + k]) != word[k])
            return false;
    return true;
}

// Why the document type declarations of the text are refused, or null. The
// toolkit expands the entities they declare where the document names them,
// and reads a value that starts with '<' as elements: values that hold
// markup or name other entities build nesting and sizes that no check of the
// raw text sees (each level can double the one below it). Plain values are
// kept, within a bound on what their references can expand to.
const char* entity_problem(const juce::String& text)
{
    const std::string s = text.toStdString();
    const size_t n = s.size();
    size_t declared = 0;   // characters inside document type declarations
    std::vector<std::pair<size_t, size_t>> blocks;
    for (size_t at = s.find("<!DOCTYPE"); at != std::string::npos; at = s.find("<!DOCTYPE", blocks.back().second)) {
        // the declaration ends where its angle brackets balance, as the toolkit reads it
        size_t i = at + 9;
        for (int open = 1; i < n && open > 0; ++i)
            open += s[i] == '<' ? 1 : s[i] == '>' ? -1 : 0;
        for (size_t k = at + 9; k < i; ++k) {
            const char c = s[k];
            if (c == '&' || c == '%')
                return "an entity names another entity";
            if (c == '<' && k + 1 < i && s[k + 1] != '!' && s[k + 1] != '?')
                return "an entity holds markup";
        }
        blocks.emplace_back(at, i);
        declared += i - at;
    }
    if (blocks.empty())
        return nullptr;
    // references outside the declarations, other than characters and the built-in five
    size_t references = 0;
    size_t b = 0;
    for (size_t i = 0; i < n; ++i) {
        while (b < blocks.size() && i >= blocks[b].second)
            ++b;
        if (b < blocks.size() && i >= blocks[b].first) {
            i = blocks[b].second - 1;
            continue;
        }
        if (s[i] != '&' || (i + 1 < n && s[i + 1] == '#'))
            continue;
        bool builtin = false;
        for (const char* name : {"amp;", "lt;", "gt;", "quot;", "apos;"})
            builtin = builtin || starts_with_nocase(s, i + 1, name);
        if (!builtin)
            ++references;
    }
    if (references > 0 && declared > kMaxEntityExpansion / references)
        return "its entities would expand too far";
    return nullptr;
}

t_jsvg* svg_from_text(const juce::String& text)
{
    if (nesting_depth(text) > kMaxNesting) {
        qor_error("jsvg: document refused: elements nested deeper than %d", kMaxNesting);
        return nullptr;
    }
    if (instruction_before_text(text.toStdString())) {
        qor_error("jsvg: document refused: a processing instruction is followed by text");
        return nullptr;
    }
    if (const char* why = entity_problem(text)) {
        qor_error("jsvg: document refused: %s", why);
        return nullptr;
    }
    if (has_huge_number(text))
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
    QOR_ASSERT_MAIN_THREAD();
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
    bool copied = false;   // a copy is deleted with the other temporary files at quit
    if (!jgraphics_localfile("jsvg_create_from_file", name, &path, &copied))
        return nullptr;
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
    QOR_ASSERT_MAIN_THREAD();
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
    jgraphics_context_shutdown();
    jgraphics_pattern_shutdown();
    jgraphics_surface_shutdown();
    jgraphics_font_shutdown();
}
