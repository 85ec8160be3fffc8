// The text field's use of fonts: the font of its box, measuring with a cache
// of the last measurement, the laid-out text for a view, and painting. Lends
// these calls to the class "textfield" (textfield_initclass).
// Main thread.
#include "jpatcherlib/drawing/textfield_layout.h"
#include "core/object/class_methods.h"
#include "core/object/symbol.h"
#include "core/object/prelude.h"
#include "core/object/debug_check.h"

#include <cmath>
#include <cstring>
#include <string>

#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/textfield.h"
#include "qor/qor.h"


namespace {

void font_destroy(void* font)
{
    jfont_destroy(static_cast<t_jfont*>(font));
}

t_jfont* m_createfont(t_textfield* x)
{
    t_jfont* f = x->owner ? jbox_createfont(x->owner) : nullptr;
    if (f && x->underline)
        jfont_set_underline(f, 1);
    return f;
}

double roundup(double v)
{
    return std::ceil(v - 0.0001);
}

// The box's frozen text, when it has one.
const char* frozen_text(t_textfield* x)
{
    t_object* s = x->owner ? object_attr_getobj(x->owner, QOR_SYM_ONCE("frozen_text")) : nullptr;
    if (!s || object_classname(s) != QOR_SYM_ONCE("string"))
        return nullptr;
    return string_getptr(reinterpret_cast<t_string*>(s));
}

// The box's font for measuring, with its em size in x->emwidth and
// x->emheight: the one the last measurement kept while the box's font name,
// size, face and the underline are what it was made from (a box's text is laid
// out at several widths in a row while it is fitted to its line count).
t_jfont* layout_font(t_textfield* x)
{
    t_object* box = x->owner;
    t_symbol* name = object_attr_getsym(box, QOR_SYM_ONCE("fontname"));
    const double size = object_attr_getfloat(box, QOR_SYM_ONCE("fontsize"));
    long weight = 0, slant = 0;
    jbox_fontface_to_weight_slant(box, &weight, &slant);
    const char face = static_cast<char>((weight ? 1 : 0) | (slant ? 2 : 0) | (x->underline ? 4 : 0));
    auto* kept = static_cast<t_jfont*>(x->cachedfont);
    if (kept && x->cachedfontname == name && x->cachedfontsize == size && x->cachedfontface == face)
        return jfont_reference(kept);
    // as the text field's "createfont" makes it
    t_jfont* f = jfont_create(name ? name->s_name : "", static_cast<t_jgraphics_font_slant>(slant),
                              static_cast<t_jgraphics_font_weight>(weight), size);
    if (f && x->underline)
        jfont_set_underline(f, 1);
    if (!f)
        return nullptr;
    textfield_emptycache(x);
    double ew = 0, eh = 0;
    jfont_get_em_dimensions(f, &ew, &eh);
    x->emwidth = roundup(ew);
    x->emheight = roundup(eh);
    x->cachedfont = jfont_reference(f);   // kept by the cache
    x->cachedfontname = name;
    x->cachedfontsize = size;
    x->cachedfontface = face;
    x->cachedfontgeneration = jfont_family_generation();
    return f;
}

// The field's one-line decision as kept (x->onelineknown).
JfontOneLine oneline_of(const t_textfield* x)
{
    JfontOneLine o;
    o.start = x->onelinestart;
    o.reach = x->onelinereach;
    o.anyBreak = x->onelineanybreak != 0;
    return o;
}

// The wrap width the field lays its text out at for a box width.
double wrap_width(const t_textfield* x, double width)
{
    const double w = std::max(width, x->emwidth);
    return x->wordwrap ? w - x->textmargins[0] - x->textmargins[2] : 1e9;
}

// See textfield_fitsoneline: answered only while the box holds the inputs the
// one-line measurement was made from.
long m_fitsoneline(t_textfield* x, double width)
{
    if (!x->owner || !(x->holdcount > 0 && x->heldinputs && x->cachedfont) || !x->onelineknown
        || x->cachedfontgeneration != jfont_family_generation())
        return -1;
    const double wrap = wrap_width(x, width);
    if (wrap == 0)
        return -1;   // measures nothing
    return oneline_of(x).fits(wrap) ? 1 : 0;
}

void m_getlayoutinfo(t_textfield* x, void* flagp, double* width, double* height, long* lines, double* emw, double* emh)
{
    if (!x->owner)
        return;
    const long flag = static_cast<long>(reinterpret_cast<t_ptr_int>(flagp));
    // A font kept from before the default or fallback font name changed may
    // be the old typeface: drop it and the measurement made with it.
    if (x->cachedfont && x->cachedfontgeneration != jfont_family_generation())
        textfield_emptycache(x);
    // While the box holds its inputs, a measurement after the first takes the
    // text and the font that one read: the box's own text, not its frozen
    // text nor the editing form (those are read again each time).
    const bool held = x->holdcount > 0 && x->heldinputs && x->cachedfont;
    std::string text = x->text ? x->text : "";
    t_jfont* font = nullptr;
    bool plain = true;   // the text measured is the field's own
    if (held) {
        font = jfont_reference(static_cast<t_jfont*>(x->cachedfont));
    } else {
        if (const char* frozen = frozen_text(x); frozen && std::strlen(frozen) > text.size()) {
            text = frozen;
            textfield_emptycache(x);
            plain = false;
        }
        if (x->isediting && !text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text += 'M';   // the empty last line counts
            plain = false;
        }
        font = layout_font(x);
        if (!font)
            return;
        x->heldinputs = plain && x->holdcount > 0 ? 1 : 0;
    }
    const double left = x->textmargins[0], top = x->textmargins[1], right = x->textmargins[2],
                 bottom = x->textmargins[3];
    const double wrap = wrap_width(x, width ? *width : x->emwidth);
    if (!(x->cachedmeasured && (x->cachedflag != 0) == (flag != 0) && x->cachedwrapwidth == wrap)) {
        double mw = 0, mh = 0;
        long n = 0;
        const bool oneline_known = plain && x->onelineknown && (x->onelineflag != 0) == (flag != 0);
        if (oneline_known && oneline_of(x).fits(wrap)) {
            mw = x->onelinewidth;
            mh = x->onelineheight;
            n = 1;
        } else {
            jfont_text_measuretext_wrapped(font, text.c_str(), wrap, flag, &mw, &mh, &n);
            // on one line: so it is at every wider wrap width (a box fitted
            // to one line tries several)
            JfontOneLine one;
            if (plain && n == 1 && !oneline_known && jfont_text_oneline(font, text.c_str(), &one)) {
                x->onelineknown = 1;
                x->onelineflag = flag != 0 ? 1 : 0;
                x->onelineanybreak = one.anyBreak ? 1 : 0;
                x->onelinestart = one.start;
                x->onelinereach = one.reach;
                x->onelinewidth = mw;
                x->onelineheight = mh;
            }
        }
        x->cachedwidth = roundup(mw) + left + right;
        x->cachedheight = roundup(mh) + top + bottom;
        x->cachedlines = n;
        x->cachedemwidth = x->emwidth + left + right;
        x->cachedemheight = x->emheight + top + bottom;
        x->cachedwrapwidth = wrap;
        x->cachedflag = flag;
        x->cachedmeasured = 1;
    }
    jfont_destroy(font);
    if (width)
        *width = x->cachedwidth;
    if (height)
        *height = x->cachedheight;
    if (lines)
        *lines = x->cachedlines;
    if (emw)
        *emw = x->cachedemwidth;
    if (emh)
        *emh = x->cachedemheight;
}

// The measuring cache's font and what it was made from, held while the text
// to lay out is read: reading it ("getptr") empties the cache, yet the font
// is the one "createfont" makes while the box's font name, size and face, the
// underline and the family resolution are still what it was made from.
class MeasuredFont {
public:
    explicit MeasuredFont(t_textfield* x)
        : font_(static_cast<t_jfont*>(x->cachedfont)), name_(x->cachedfontname), size_(x->cachedfontsize),
          face_(x->cachedfontface), generation_(x->cachedfontgeneration)
    {
        jfont_reference(font_);
    }
    ~MeasuredFont() { jfont_destroy(font_); }
    MeasuredFont(const MeasuredFont&) = delete;
    MeasuredFont& operator=(const MeasuredFont&) = delete;

    // The box's font as "createfont" makes it now (the caller destroys it).
    t_jfont* take(t_textfield* x) const
    {
        if (font_ && x->owner && generation_ == jfont_family_generation()) {
            t_object* box = x->owner;
            long weight = 0, slant = 0;
            jbox_fontface_to_weight_slant(box, &weight, &slant);
            const char face = static_cast<char>((weight ? 1 : 0) | (slant ? 2 : 0) | (x->underline ? 4 : 0));
            if (face == face_ && object_attr_getsym(box, QOR_SYM_ONCE("fontname")) == name_
                && object_attr_getfloat(box, QOR_SYM_ONCE("fontsize")) == size_)
                return jfont_reference(font_);
        }
        return m_createfont(x);
    }

private:
    t_jfont* font_;
    t_symbol* name_;
    double size_;
    char face_;
    long generation_;
};

// What the field's text is laid out from for a view: the text, the font and
// the layout's size and settings.
struct LayoutInputs {
    const char* text = nullptr;
    t_jfont* font = nullptr;   // the caller destroys it
    double width = 0, height = 0;
    t_jgraphics_text_justification justification {};
    t_jgraphics_textlayout_flags flags {};
};

// Reads the inputs of the field's layout for the view; false (nothing to
// destroy) when it has no font.
bool layout_inputs(t_textfield* x, t_object* view, LayoutInputs* in)
{
    const MeasuredFont measured(x);
    const char* text = nullptr;
    t_symbol* const getptr_forview = QOR_SYM_ONCE("getptr_forview");
    if (x->owner && zgetfn(x->owner, getptr_forview))
        text = static_cast<const char*>(object_method(x->owner, getptr_forview, view));
    else
        text = textfield_getptr(x);
    if (!text || !*text)
        text = x->emptytext ? x->emptytext->s_name : "";
    t_jfont* font = measured.take(x);
    if (!font)
        return false;
    t_rect r {};
    auto* b = reinterpret_cast<t_jbox*>(x->owner);
    if (b->b_presentation)
        jbox_get_rect_for_view(x->owner, view, &r);
    else
        r = b->b_patching_rect;
    const long flags = x->useellipsis ? 3 : !x->wordwrap ? 1 : 0;
    in->text = text;
    in->font = font;
    in->width = r.width - x->textmargins[0] - x->textmargins[2];
    in->height = r.height - x->textmargins[1] - x->textmargins[3];
    in->justification = static_cast<t_jgraphics_text_justification>(x->justification);
    in->flags = static_cast<t_jgraphics_textlayout_flags>(flags);
    return true;
}

void set_from(t_jtextlayout* layout, const LayoutInputs& in)
{
    jtextlayout_set(layout, in.text, in.font, 0, 0, in.width, in.height, in.justification, in.flags);
}

// Lays the field's text out for the view into layout (made on the view's
// context, or null when it has none); -1 when there is no layout or font.
t_atom_long set_layout(t_textfield* x, t_object* view, t_jtextlayout* layout)
{
    LayoutInputs in;
    if (!layout_inputs(x, view, &in))
        return -1;
    if (layout)
        set_from(layout, in);
    jfont_destroy(in.font);
    return layout ? 0 : -1;
}

// The field's text as its last paint laid it out, and what from: a repaint
// with the same text, font, size and settings draws it again instead of
// laying the text out anew. The font is compared by what it is (name, style,
// height, scale, kerning, underline), not by which object holds it. Kept from
// a field's second paint on: many fields are painted once (their box's picture
// is kept), and keeping would only add to a view's first frame.
struct KeptLayout {
    std::string text;
    juce::Font font;
    double width = 0, height = 0;
    t_jgraphics_text_justification justification {};
    t_jgraphics_textlayout_flags flags {};
    t_jtextlayout* layout = jtextlayout_create();

    KeptLayout() = default;
    KeptLayout(const KeptLayout&) = delete;
    KeptLayout& operator=(const KeptLayout&) = delete;
    ~KeptLayout() { jtextlayout_destroy(layout); }

    bool holds(const LayoutInputs& in) const
    {
        return width == in.width && height == in.height && justification == in.justification && flags == in.flags
               && text == in.text && font == in.font->font;
    }
    void keep(const LayoutInputs& in)
    {
        set_from(layout, in);
        text = in.text;
        font = in.font->font;
        width = in.width;
        height = in.height;
        justification = in.justification;
        flags = in.flags;
    }
};

// What a field painted once holds in place of a kept layout.
char s_painted_once = 0;

void keptlayout_destroy(void* kept)
{
    if (kept != &s_painted_once)
        delete static_cast<KeptLayout*>(kept);
}

t_atom_long m_newtextlayout(t_textfield* x, t_object* view, t_jtextlayout** out)
{
    if (!x || !out)
        return -1;
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_jtextlayout* layout = g ? jtextlayout_withbgcolor(g, nullptr) : nullptr;
    *out = layout;
    return set_layout(x, view, layout);
}

void textfield_layout_m_paint(t_textfield* x, t_object* view)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    if (view && view == x->editview)
        return;
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g)
        return;
    LayoutInputs in;
    if (!x->owner || !layout_inputs(x, view, &in))
        return;
    static const t_jrgba grey = {0.5, 0.5, 0.5, 1};
    const t_jrgba* colour = (x->text && *x->text) ? &x->textcolor : &grey;
    if (!x->keptlayout) {
        // the first paint: one layout for every such paint, kept for its
        // storage (main thread; a paint draws its layout before the next one
        // is set)
        static t_jtextlayout* const layout = jtextlayout_create();
        set_from(layout, in);
        jfont_destroy(in.font);
        jtextlayout_settextcolor(layout, colour);
        jtextlayout_draw(layout, g);
        jtextlayout_empty(layout);
        x->keptlayout = &s_painted_once;
        return;
    }
    if (x->keptlayout == &s_painted_once)
        x->keptlayout = new KeptLayout;
    auto* kept = static_cast<KeptLayout*>(x->keptlayout);
    if (!kept->holds(in))
        kept->keep(in);
    jfont_destroy(in.font);
    jtextlayout_settextcolor(kept->layout, colour);
    jtextlayout_draw(kept->layout, g);
}

}  // namespace

QOR_BEGIN_C

void textfield_initclass(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    t_textfield_drawing d {};
    d.font_destroy = font_destroy;
    d.createfont = [](t_textfield* x) -> void* { return m_createfont(x); };
    d.getlayoutinfo = m_getlayoutinfo;
    d.newtextlayout = [](t_textfield* x, t_object* view, void** out) -> t_atom_long {
        t_jtextlayout* layout = nullptr;
        const t_atom_long r = m_newtextlayout(x, view, &layout);
        if (out)
            *out = layout;
        else if (layout)
            jtextlayout_destroy(layout);
        return r;
    };
    d.paint = textfield_layout_m_paint;
    d.keptlayout_destroy = keptlayout_destroy;
    d.fitsoneline = m_fitsoneline;
    textfield_setdrawing(&d);
    textfield_model_initclass();   // a program that shows views without the patcher library's start-up
}

QOR_END_C
