// Box text, font, colour and size. The text field (class "textfield") lays
// the text out; the box asks it through "settext", "gettextptr" and
// "getlayoutinfo" and fits its rectangles to the answers. A box without a text
// field ignores the text messages.
//
// Main thread, except the text-field refills that lock the atom buffer
// (jbox_updatetextfield_safe and jbox_updatetextfield_lockmutex), which may
// run on the scheduler thread.
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jbox_messages.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/textfield.h"
#include "core/sched/sched_internal.h"
#include "qor/qor_attr.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

struct Layout {
    double width = 0, height = 0;
    long lines = 0;
    double minwidth = 0, minheight = 0;
};

// The notices a box sends its patcher, looked up once (a saved box sets its
// font three times while it is made).
t_symbol* boxtext_notice_textchanged()
{
    static t_symbol* const s = gensym("textchanged");
    return s;
}

t_symbol* boxtext_notice_fontchanged()
{
    static t_symbol* const s = gensym("fontchanged");
    return s;
}

t_symbol* boxtext_notice_color()
{
    static t_symbol* const s = gensym("color");
    return s;
}

bool number(const t_atom* a)
{
    return atom_gettype(const_cast<t_atom*>(a)) == A_LONG || atom_gettype(const_cast<t_atom*>(a)) == A_FLOAT;
}

// Lays the text out wrapped at the width; false without a text field that can.
bool layout(t_jbox* b, double width, double height, Layout* out)
{
    static t_symbol* const s_getlayoutinfo = QOR_CSYM(getlayoutinfo);
    t_object* tf = b->b_textfield;
    if (!textfield_canmeasure(tf))
        return false;
    Layout l;
    l.width = width;
    l.height = height;
    object_method(tf, s_getlayoutinfo, reinterpret_cast<void*>(1), &l.width, &l.height, &l.lines, &l.minwidth,
                  &l.minheight);
    *out = l;
    return true;
}

t_rect rect_of(t_jbox* b, t_symbol* which)
{
    t_rect r{};
    jbox_getrect(b, which, &r);
    return r;
}

void set_rect(t_jbox* b, t_symbol* which, double w, double h)
{
    t_rect r = rect_of(b, which);
    r.width = w;
    r.height = h;
    jbox_set_rect_for_sym(&b->b_ob, which, &r);
}

void textchanged(t_jbox* b)
{
    if (b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, boxtext_notice_textchanged());
}

const char* text_of(t_jbox* b)
{
    static t_symbol* const s_gettextptr = QOR_CSYM(gettextptr);
    t_object* tf = b->b_textfield;
    if (!tf || !zgetfn(tf, s_gettextptr))
        return nullptr;
    char* text = nullptr;
    long size = 0;
    object_method(tf, s_gettextptr, &text, &size);
    return text;
}

void pass_justification(t_jbox* b, long code)
{
    static t_symbol* const s_justification = gensym("justification");
    if (b->b_textfield && object_attr_get(b->b_textfield, s_justification)) {
        object_attr_setlong(b->b_textfield, s_justification, code);
        jbox_redraw(b);
    }
}

// --- message wrappers ----------------------------------------------------------------

}  // namespace

namespace {

// Whether the box is promised a text field that is made when first asked for
// (see the header): a bit of the box itself, so a promise costs no memory.
bool promised_textfield(const t_jbox* b)
{
    return (b->b_readystate & JBOX_READYSTATE_TEXTFIELDLATER) != 0;
}

void set_promised_textfield(t_jbox* b, bool on)
{
    if (on)
        b->b_readystate |= JBOX_READYSTATE_TEXTFIELDLATER;
    else
        b->b_readystate &= static_cast<unsigned char>(~JBOX_READYSTATE_TEXTFIELDLATER);
}

}  // namespace

QOR_BEGIN_C

void jbox_reline_m(t_jbox* b, t_symbol* which, long lines)
{
    jbox_reline(b, which, lines);
}

void jbox_settext_m(t_jbox* b, const char* text)
{
    jbox_settext(b, text);
}

void jbox_bfont_m(t_jbox* b, long size, long number)
{
    jbox_bfont(b, size, number);
}

void jbox_fontchanged_m(t_jbox* b)
{
    jbox_fontchanged(b);
}

void jbox_measuretext_m(t_jbox* b, t_symbol* which, long* lines, double* ratio)
{
    jbox_measuretext(b, which, lines, ratio);
}

void jbox_fontfixwidth_m(t_jbox* b, t_symbol* which, long lines, double* ratio)
{
    jbox_fontfixwidth(b, which, lines, ratio ? *ratio : 0);
}


// ---------------------------------------------------------------------------
// Text

// A box promised a text field (no drawing layer) gets it now: new text must
// not be dropped, scripting and paste set text this way without a display.
void jbox_settext(t_jbox* b, const char* text)
{
    static t_symbol* const s_settext = QOR_CSYM(settext);
    if (!b)
        return;
    jbox_ensuretextfield(b);
    if (!b->b_textfield)
        return;
    if (zgetfn(b->b_textfield, s_settext))
        object_method(b->b_textfield, s_settext, const_cast<char*>(text ? text : ""));
    if (b->b_useimagebuffer)
        jbox_redraw(b);
}

void jbox_updatetextfield_lock(t_jbox* b, long lock, t_systhread_mutex mutex)
{
    if (!b || !b->b_text)
        return;
    t_handle h = sysmem_newhandle(0);
    if (!h)
        return;
    t_ptr_int size = 0;
    t_critical region = nullptr;
    bool locked_mutex = false;
    if (lock) {
        if (mutex) {
            systhread_mutex_lock(mutex);
            locked_mutex = true;
        } else {
            t_scheduler* s = scheduler_fromobject(&b->b_ob);
            region = s ? scheduler_get_timer_critical(s) : nullptr;
            critical_enter(region);
        }
    }
    atombuf_totext_flags(b->b_text, h, &size, b->b_newobjtext ? 3 : 0);
    if (lock) {
        if (locked_mutex)
            systhread_mutex_unlock(mutex);
        else
            critical_exit(region);
    }
    std::string text = (*h && size > 0) ? std::string(*h, strnlen(*h, static_cast<size_t>(size))) : std::string();
    sysmem_freehandle(h);
    jbox_settext(b, text.c_str());
}

void jbox_updatetextfield(t_jbox* b)
{
    jbox_updatetextfield_lock(b, 0, nullptr);
}

void jbox_updatetextfield_safe(t_jbox* b)
{
    jbox_updatetextfield_lock(b, 1, nullptr);
}

void jbox_updatetextfield_lockmutex(t_jbox* b, t_systhread_mutex mutex)
{
    jbox_updatetextfield_lock(b, 1, mutex);
}

long jbox_is_empty_newobj(t_jbox* b)
{
    if (!b || object_classname(b) != QOR_CSYM(newobj))
        return 0;
    const char* text = text_of(b);
    return (!text || !*text) ? 1 : 0;
}

void jbox_measuretext(t_jbox* b, t_symbol* which, long* lines, double* ratio)
{
    if (!b || !b->b_textfield)
        return;
    const t_rect r = rect_of(b, which ? which : ps_patching_rect);
    Layout l;
    if (!layout(b, r.width, r.height, &l))
        return;
    if (lines)
        *lines = l.lines;
    if (ratio)
        *ratio = r.width > 0 ? l.width / r.width : 0;
}

t_symbol* jbox_whichviewrect(t_jbox* b, long argc, t_atom* argv, t_object** view)
{
    if (view)
        *view = nullptr;
    if (argc >= 1 && argv && atom_gettype(argv) == A_OBJ && atom_getobj(argv)) {
        auto* v = static_cast<t_object*>(atom_getobj(argv));
        if (view)
            *view = v;
        static t_symbol* const s_presentation = QOR_CSYM(presentation);
        const bool pres = object_attr_get(v, s_presentation) && object_attr_getlong(v, s_presentation);
        return pres ? ps_presentation_rect : ps_patching_rect;
    }
    if (argc >= 1 && argv && atom_gettype(argv) == A_SYM)
        return atom_getsym(argv);
    (void)b;
    return ps_patching_rect;
}

void jbox_bfixwidth(t_jbox* b, t_symbol*, long argc, t_atom* argv)
{
    if (!b || !b->b_textfield)
        return;
    t_object* view = nullptr;
    t_symbol* which = jbox_whichviewrect(b, argc, argv, &view);
    const t_rect r = rect_of(b, which);
    if (which == ps_presentation_rect && !b->b_presentation &&
        (b->b_presentation_rect.width <= 0 || b->b_presentation_rect.height <= 0))
        return;
    const char* text = text_of(b);
    if (!text || !*text)
        return;
    double available = 600;
    static t_symbol* const s_visible = QOR_CSYM(getvisiblecanvasrect);
    if (view && zgetfn(view, s_visible)) {
        t_rect vis{};
        object_method(view, s_visible, &vis);
        available = vis.x + vis.width - r.x - 5;
    }
    Layout l;
    if (!layout(b, available, r.height, &l))
        return;
    double width = l.width + 2;
    const double height = l.height > l.minheight ? l.height : l.minheight;
    const double io = jbox_iowidth(b);
    if (io > width)
        width = io;
    width *= g_qor_fixwidthratio;
    t_rect nr = r;
    nr.width = width;
    nr.height = height;
    jbox_set_rect_for_sym(&b->b_ob, which, &nr);
    textchanged(b);
}

void jbox_set_to_defaultsize(t_jbox* b, t_symbol*, long argc, t_atom* argv)
{
    if (!b)
        return;
    t_dictionary* proto = dictionary_prototypefromclass(object_class(b));
    if (!proto)
        return;
    t_object* view = nullptr;
    t_symbol* which = jbox_whichviewrect(b, argc, argv, &view);
    auto size_of = [&](t_symbol* key, double* w, double* h) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(proto, key, &ac, &av) != QOR_ERR_NONE || ac < 4 || !av)
            return false;
        *w = atom_getfloat(av + 2);
        *h = atom_getfloat(av + 3);
        return true;
    };
    double w = 0, h = 0;
    bool found = size_of(which, &w, &h);
    if ((!found || w == 0 || h == 0) && which == ps_presentation_rect)
        found = size_of(ps_patching_rect, &w, &h);
    if (!found)
        found = size_of(ps_rect, &w, &h);
    if (!found)
        return;
    set_rect(b, which, w, h);
}

QOR_END_C

namespace {

// The rectangle re-lining gives a box, and whether its text notice goes out.
struct RelinePlan {
    bool resize = false;
    double width = 0, height = 0;
    bool notify = false;
    void set(double w, double h)
    {
        resize = true;
        width = w;
        height = h;
    }
};

// What re-lining decides for a box, measured before anything changes: the
// rectangle and the text notice come after, so the text field may hold its
// inputs while the text is laid out at the widths tried.
void reline_plan(t_jbox* b, t_symbol* which, long target, RelinePlan* plan)
{
    const t_rect r = rect_of(b, which);
    const double w0 = r.width;
    double h0 = r.height;
    Layout l;
    // Fitting to one line: the text laid out on one line first tells whether
    // the box's width holds it (then the layout there is that one) or not
    // (then only the count's being over one matters, until the fallback
    // below asks for the height there).
    bool measured = false, height_known = true;
    // the text laid out without a width limit, when that was asked for here:
    // the widening search below starts from the same layout
    Layout wide;
    bool wide_known = false;
    if (target == 1) {
        wide_known = layout(b, 1e6, h0, &wide);
        if (wide_known && wide.lines == 1) {
            const long holds = textfield_fitsoneline(b->b_textfield, w0);
            if (holds >= 0) {
                l = wide;
                if (holds == 0) {
                    l.lines = 2;
                    height_known = false;
                }
                measured = true;
            }
        }
    }
    if (!measured && !layout(b, w0, h0, &l))
        return;
    const long T = target == 0 ? 1 : target;
    if (l.minheight > h0)
        h0 = l.minheight;
    if (l.lines == T || l.lines == 0) {
        if (l.width > w0)
            plan->set(l.width, h0);
        return;
    }
    if (target == 0) {
        if (l.lines == 2) {
            Layout wider;
            if (layout(b, 1.2 * w0, h0, &wider) && wider.lines != l.lines)
                plan->set(1.2 * w0, h0);
        }
        return;
    }
    // The widths tried step by 2 points from the box's width, widening while
    // the text has too many lines, narrowing while too few, within the
    // minimum width and 1200 points; the first that gives the count wins.
    // Lines only grow as the width shrinks, so the first width that reaches
    // the count (or passes it) is searched for in doubling strides and then
    // halved down to, instead of laying the text out at every width.
    const double step = l.lines > T ? 2 : -2;
    // The widths are added up one step at a time as far as the search asks
    // (it mostly stops within a few steps of the box's width), instead of
    // listing all 600 first; each is the sum of the steps before it, as listed.
    std::vector<double> widths;
    widths.reserve(16);
    double next_width = l.minwidth > w0 ? l.minwidth : w0;
    bool all_listed = false;
    // whether width k exists (lies within the minimum width and 1200 points)
    auto has = [&](size_t k) {
        while (!all_listed && widths.size() <= k) {
            next_width += step;
            if (next_width < l.minwidth || next_width > 1200)
                all_listed = true;
            else
                widths.push_back(next_width);
        }
        return k < widths.size();
    };
    // the number of widths
    auto count = [&] {
        has(static_cast<size_t>(-1) - 1);
        return widths.size();
    };
    // the layouts made so far, by index: a dozen at most, where a table of
    // every width tried would be cleared for each box
    std::vector<std::pair<size_t, Layout>> made;
    made.reserve(16);
    auto at_index = [&](size_t k) -> Layout& {
        for (auto& m : made)
            if (m.first == k)
                return m.second;
        made.emplace_back(k, Layout{});
        return made.back().second;
    };
    // k is known to exist
    auto probe = [&](size_t k) {
        for (const auto& m : made)
            if (m.first == k)
                return true;
        Layout l2;
        if (!layout(b, widths[k], h0, &l2))
            return false;
        at_index(k) = l2;
        return true;
    };
    auto at = [&](size_t k) -> const Layout& { return at_index(k); };
    // reached: the count or beyond it, seen from where the search goes
    auto reached = [&](size_t k) { return step > 0 ? at(k).lines <= T : at(k).lines >= T; };
    // the first reaching index lies in [lo, hi]; none_yet: hi is the number
    // of widths (none reaches), not counted yet
    const size_t none_yet = static_cast<size_t>(-1);
    size_t lo = 0, hi = none_yet;
    // Widening to one line: the text's own width (laid out without a limit)
    // names the width that should be first, and two layouts confirm it (it
    // reaches, the one before does not); otherwise the search below runs.
    if (step > 0 && T == 1 && has(0)) {
        if (!wide_known)
            wide_known = layout(b, 1e6, h0, &wide);
        if (wide_known && wide.lines == 1) {
            const double first = widths[0];
            const double k0 = std::ceil((wide.width - first) / 2);
            size_t k = 0;
            if (k0 > 0)
                k = k0 < 4096 && has(static_cast<size_t>(k0)) ? static_cast<size_t>(k0) : count() - 1;
            // The text field knows which widths keep the text on one line
            // (and there it measures as it did at the wide width): the first
            // such width is found from there without laying the text out.
            auto fits = [&](size_t i) { return textfield_fitsoneline(b->b_textfield, widths[i]); };
            long at_k = fits(k);
            if (at_k == 0) {
                // widen to the first that fits, if any does
                while (at_k == 0 && has(k + 1))
                    at_k = fits(++k);
            }
            if (at_k == 1) {
                long below = 1;
                while (k > 0 && (below = fits(k - 1)) == 1)
                    --k;
                if (below >= 0) {
                    plan->set(widths[k], wide.height);
                    plan->notify = true;
                    return;
                }
            }
            if (probe(k) && reached(k) && (k == 0 || (probe(k - 1) && !reached(k - 1))))
                lo = hi = k;
        }
    }
    for (size_t stride = 1, k = 0; lo < hi && has(k); k += stride, stride *= 2) {
        if (!probe(k))
            return;
        if (reached(k)) {
            hi = k;
            break;
        }
        lo = k + 1;
    }
    if (hi == none_yet)
        hi = count();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (!probe(mid))
            return;
        if (reached(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    if (has(hi) && at(hi).lines == T) {
        plan->set(widths[hi], at(hi).height);
        plan->notify = true;
        return;
    }
    // not reached exactly: the height at the last width tried
    double lastheight = l.height;
    if (!height_known) {
        Layout there;
        if (!layout(b, w0, h0, &there))
            return;
        lastheight = there.height;
    }
    if (const size_t n = count(); n > 0) {
        if (!probe(n - 1))
            return;
        lastheight = at(n - 1).height;
    }
    plan->set(l.minwidth > w0 ? l.minwidth : w0, lastheight);
    plan->notify = true;
}

}  // namespace

QOR_BEGIN_C

void jbox_reline(t_jbox* b, t_symbol* which, long target)
{
    if (!b || !b->b_textfield)
        return;
    if (!which)
        which = ps_patching_rect;
    RelinePlan plan;
    textfield_holdinputs(b->b_textfield, 1);
    reline_plan(b, which, target, &plan);
    textfield_holdinputs(b->b_textfield, 0);
    if (plan.resize)
        set_rect(b, which, plan.width, plan.height);
    if (plan.notify)
        textchanged(b);
}

void jbox_fontfixwidth(t_jbox* b, t_symbol* which, long lines, double ratio)
{
    if (!b || !b->b_textfield)
        return;
    if (!which)
        which = ps_patching_rect;
    jbox_reline(b, which, lines);
    const t_rect r = rect_of(b, which);
    Layout l;
    if (!layout(b, r.width, r.height, &l))
        return;
    if (ratio != 0)
        set_rect(b, which, std::ceil(l.width / ratio), r.height);
}

void jbox_setrect_scalefontsize(t_jbox* b, t_symbol* which, t_rect* r)
{
    if (!b || !r)
        return;
    if (!which)
        which = ps_patching_rect;
    if (!b->b_textfield || b->b_growboth) {
        jbox_set_rect_for_sym(&b->b_ob, which, r);
        return;
    }
    const t_rect old = rect_of(b, which);
    long lines = 0;
    jbox_measuretext(b, which, &lines, nullptr);
    if (old.height > 0)
        jbox_setfontsize(b, b->b_fontsize * r->height / old.height);
    jbox_set_rect_for_sym(&b->b_ob, which, r);
    jbox_reline(b, which, lines);
}

// ---------------------------------------------------------------------------
// Fonts

void jbox_fontchanged(t_jbox* b)
{
    if (!b)
        return;
    jbox_validaterects(b);
    if (b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, boxtext_notice_fontchanged());
    jbox_redraw(b);
}

void jbox_updatefont(t_jbox* b, t_symbol* name, long face, double size)
{
    if (!b)
        return;
    static t_symbol* const s_measuretext = QOR_CSYM(measuretext);
    if (g_qor_fixwidth_onfontchange && zgetfn(b, s_measuretext)) {
        long lines = 0, plines = 0;
        double ratio = 0, pratio = 0;
        jbox_measuretext(b, ps_patching_rect, &lines, &ratio);
        if (b->b_presentation)
            jbox_measuretext(b, ps_presentation_rect, &plines, &pratio);
        b->b_fontname = name;
        b->b_fontsize = size;
        b->b_fontface = static_cast<char>(face);
        jbox_fontfixwidth(b, ps_patching_rect, lines, ratio);
        if (b->b_presentation)
            jbox_fontfixwidth(b, ps_presentation_rect, plines, pratio);
    } else {
        b->b_fontname = name;
        b->b_fontsize = size;
        b->b_fontface = static_cast<char>(face);
    }
    jbox_fontchanged(b);
}

void jbox_setfontname(t_jbox* b, t_symbol* name)
{
    if (b && name)
        jbox_updatefont(b, name, b->b_fontface, b->b_fontsize);
}

void jbox_setfontface(t_jbox* b, long face)
{
    if (b)
        jbox_updatefont(b, b->b_fontname, face, b->b_fontsize);
}

void jbox_setfontsize(t_jbox* b, double size)
{
    if (!b)
        return;
    // a size from the oldest format is in points: the same text height in
    // pixels (no font metrics at this layer: the ratio of height to character
    // height counts as 1)
    if (b->b_patcher && b->b_patcher->p_fileversion == 0)
        size = size * 1.333333333333;
    jbox_updatefont(b, b->b_fontname, b->b_fontface, size);
}

void jbox_bfont(t_jbox* b, long size, long)
{
    // font numbers name no font here: the name stays
    if (!b)
        return;
    if (size > 0)
        b->b_fontsize = static_cast<double>(size);
    object_method(b, QOR_CSYM(fontchanged));
}

void jbox_settextjustification(t_jbox* b, long v)
{
    if (!b)
        return;
    static const long codes[3] = {1, 36, 2};
    if (v < 0 || v > 2)
        v = 0;
    b->b_textjustification = static_cast<char>(v);
    pass_justification(b, codes[v]);
}

void jbox_setcolor(t_jbox* b, t_jrgba* c)
{
    if (!b || !c)
        return;
    b->b_color = *c;
    if (b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, boxtext_notice_color());
    jbox_redraw(b);
}

// ---------------------------------------------------------------------------
// Attribute setters

t_errorcode jbox_attr_setcolor(t_jbox* b, t_object*, long argc, t_atom* argv)
{
    if (!b || !argv || argc <= 0 || argc == 2)
        return QOR_ERR_GENERIC;
    for (long i = 0; i < argc && i < 4; ++i)
        if (!number(argv + i))
            return QOR_ERR_GENERIC;
    t_jrgba c{};
    if (argc == 1) {
        const t_atom_long index = atom_getlong(argv);
        set_jrgba_from_boxcolor_index(index < 0 || index > 15 ? 1 : index + 1, &c);
    } else {
        c = t_jrgba{atom_getfloat(argv), atom_getfloat(argv + 1), atom_getfloat(argv + 2),
                    argc >= 4 ? atom_getfloat(argv + 3) : 1.0};
    }
    jbox_setcolor(b, &c);
    return QOR_ERR_NONE;
}

t_errorcode jbox_attr_setfontname(t_jbox* b, t_object*, long argc, t_atom* argv)
{
    if (!b || argc < 1 || !argv || atom_gettype(argv) != A_SYM)
        return QOR_ERR_GENERIC;
    jbox_setfontname(b, atom_getsym(argv));
    return QOR_ERR_NONE;
}

t_errorcode jbox_attr_setfontface(t_jbox* b, t_object*, long argc, t_atom* argv)
{
    if (!b || argc < 1 || !argv)
        return QOR_ERR_GENERIC;
    long face;
    if (atom_gettype(argv) == A_SYM) {
        t_symbol* s = atom_getsym(argv);
        face = s == QOR_CSYM(bold) ? 1 : s == QOR_CSYM(italic) ? 2 : s == gensym("bold_italic") ? 3 : 0;
    } else if (number(argv)) {
        face = static_cast<long>(atom_getlong(argv));
    } else {
        return QOR_ERR_GENERIC;
    }
    jbox_setfontface(b, face);
    return QOR_ERR_NONE;
}

t_errorcode jbox_attr_setfontsize(t_jbox* b, t_object*, long argc, t_atom* argv)
{
    if (!b || argc < 1 || !argv || !number(argv))
        return QOR_ERR_GENERIC;
    double size = atom_getfloat(argv);
    if (size < 4)
        size = 4;
    jbox_setfontsize(b, size);
    return QOR_ERR_NONE;
}

t_errorcode jbox_attr_settextjustification(t_jbox* b, t_object*, long argc, t_atom* argv)
{
    if (!b || argc < 1 || !argv || atom_gettype(argv) != A_LONG)
        return QOR_ERR_GENERIC;
    jbox_settextjustification(b, static_cast<long>(atom_getlong(argv)));
    return QOR_ERR_NONE;
}

void jbox_maketextfield(t_jbox* b, long flags, t_dictionary* d)
{
    static t_symbol* const s_textfield = QOR_CSYM(textfield);
    if (!b || !(flags & BOXFLAG_TEXTFIELD) || b->b_textfield || !class_findbyname(ps_nobox, s_textfield))
        return;
    static t_symbol* const s_justification_key = gensym("textjustification");
    // the atom buffer holds the text meanwhile
    if (!textfield_candraw() && b->b_text) {
        set_promised_textfield(b, true);
        // the saved justification is the box's own: kept in the record (no
        // notice, so no store is made) for the field made later
        t_atom_long justification = 0;
        if (d && dictionary_getlong(d, s_justification_key, &justification) == QOR_ERR_NONE)
            jbox_settextjustification(b, static_cast<long>(justification));
        return;
    }
    set_promised_textfield(b, false);
    t_atom self;
    atom_setobj(&self, b);
    b->b_textfield = static_cast<t_object*>(object_new_typed(ps_nobox, s_textfield, 1, &self));
    if (!b->b_textfield)
        return;
    static t_symbol* const s_textjustification = gensym("textjustification");
    static t_symbol* const s_textcolor = QOR_CSYM(textcolor);
    if (d && dictionary_hasentry(d, s_textjustification))
        dictionary_getattribute(d, s_textjustification, s_textjustification, &b->b_ob);
    if (b->b_text) {
        jbox_updatetextfield(b);
    } else if (d) {
        const char* text = nullptr;
        if (dictionary_getstring(d, ps_text, &text) == QOR_ERR_NONE && text && *text)
            jbox_settext(b, text);
    }
    if (d && dictionary_hasentry(d, s_textcolor) && object_attr_get(b->b_textfield, s_textcolor))
        dictionary_getattribute(d, s_textcolor, s_textcolor, b->b_textfield);
}

void jbox_ensuretextfield(t_jbox* b)
{
    if (!b || b->b_textfield || !promised_textfield(b))
        return;
    set_promised_textfield(b, false);
    t_atom self;
    atom_setobj(&self, b);
    b->b_textfield = static_cast<t_object*>(object_new_typed(ps_nobox, QOR_CSYM(textfield), 1, &self));
    if (!b->b_textfield)
        return;
    if (b->b_textjustification)   // what the box was given meanwhile
        jbox_settextjustification(b, b->b_textjustification);
    jbox_updatetextfield(b);
    if (b->b_patcher)
        textfield_setready(b->b_textfield, 1);
}

void jbox_forgettextfield(t_jbox* b)
{
    if (b)
        set_promised_textfield(b, false);
}

QOR_END_C
