// The picture box "fpic", the tab row "tab" and the coloured panel "panel":
// small interface boxes the palette and the inspector build their windows
// from, made by name. Main thread only.
#include "jpatcherlib/browser/uiboxes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/object/prelude.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_path.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// Makes an unregistered class whose constructor gets a dictionary. The caller adds methods and
// attributes, then registers it. No "notify" method is added here.
t_class* boxClass (const char* name, method make, method free, long size)
{
    t_class* c = class_new (name, make, free, size, nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, 0);
    return c;
}

// The field at the offset must be a double[4], in the order red, green, blue, alpha that source()
// reads. A change repaints the box.
void colourAttr (t_class* c, const char* name, long offset)
{
    class_addattr (c, attr_offset_array_new (name, gensym ("float64"), 4, 0, nullptr, nullptr, 0, offset));
    class_attr_addattr_parse (c, name, "paint", gensym ("long"), 0, "1");
}

// Without `get` and `set` the attribute reads and writes the field at the offset directly, so
// `type` must match the field. With a setter, that function has to store the value itself, as
// fpic_setpic and tab_setactivetab do.
void plainAttr (t_class* c, const char* name, const char* type, long offset, method get = nullptr, method set = nullptr)
{
    class_addattr (c, attr_offset_new (name, gensym (type), 0, get, set, offset));
    class_attr_addattr_parse (c, name, "paint", gensym ("long"), 0, "1");
}

void setColour (double* c, double r, double g, double b, double a)
{
    c[0] = r, c[1] = g, c[2] = b, c[3] = a;
}

void source (t_jgraphics* g, const double* c)
{
    jgraphics_set_source_rgba (g, c[0], c[1], c[2], c[3]);
}

// ---- picture -------------------------------------------------------------------------------------

struct t_fpic {
    // At most one of `image` and `svg` is set at a time, and the box owns whichever it is.
    t_jbox b;
    t_symbol* pic;
    long autofit;
    t_jsurface* image;   // loaded on first paint after "pic" changes
    t_jsvg* svg;
    // Means that loading was tried, not that it worked: after a failure it is 1 with both pictures
    // null.
    char loaded;
};

t_class* s_fpic = nullptr;

// The null pointers matter before any attribute is set, because a "pic" in the dictionary runs
// fpic_setpic, which unloads whatever they point to.
void fpic_init (void* p)
{
    auto* x = static_cast<t_fpic*> (p);
    x->pic = gensym ("");
    x->autofit = 0;
    x->image = nullptr;
    x->svg = nullptr;
    x->loaded = 0;
}

// Leaves the box as if nothing had been tried, so the next paint loads again. With the pointers
// cleared, a repeated call destroys nothing twice.
void fpic_unload (t_fpic* x)
{
    if (x->image != nullptr)
        jgraphics_surface_destroy (x->image);
    if (x->svg != nullptr)
        jsvg_destroy (x->svg);
    x->image = nullptr;
    x->svg = nullptr;
    x->loaded = 0;
}

void* fpic_new (t_symbol*, long argc, t_atom* argv)
{
    return uiboxes_newbox (s_fpic, BOXFLAG_NOFRAME, argc, argv, fpic_init);
}

void fpic_free (t_fpic* x)
{
    jbox_free (&x->b);
    fpic_unload (x);
}

// No value, or one that is not a symbol, counts as the empty name, which shows no picture. Loading
// waits for the next paint, so setting a name reports no missing file by itself.
t_errorcode fpic_setpic (t_fpic* x, void*, long ac, t_atom* av)
{
    t_symbol* s = ac > 0 && av != nullptr && atom_gettype (av) == A_SYM ? atom_getsym (av) : gensym ("");
    // The same symbol keeps the picture already loaded; setting the name again does not read the
    // file anew.
    if (s != x->pic)
    {
        fpic_unload (x);
        x->pic = s;
    }
    return QOR_ERR_NONE;
}

// The picture file by name on the search path: an SVG drawing or an image.
void fpic_load (t_fpic* x)
{
    // Set before anything can fail, so a missing or unreadable file is looked for and reported
    // once, not on every paint. Only a new "pic" clears it.
    x->loaded = 1;
    if (x->pic == nullptr || x->pic->s_name[0] == 0)
        return;
    char name[MAX_PATH_CHARS];
    // The search gets a writable copy, since it may put the found file's name there; the symbol's
    // own text is shared and must not change.
    std::snprintf (name, sizeof name, "%s", x->pic->s_name);
    short path = 0;
    t_fourcc type = 0;
    bool found = false;
    if (name[0] == '/')
    {
        // a whole path: its folder and file name
        char file[MAX_PATH_CHARS] = "";
        // Splits the path: "/pics/a.svg" leaves the folder in `path` and "a.svg" in `file`. An
        // empty file name counts as not found. After this both branches hold the same pair, a name
        // and its folder.
        found = path_frompathname (x->pic->s_name, &path, file) == 0 && file[0] != 0;
        if (found)
            std::snprintf (name, sizeof name, "%s", file);
    }
    else
        found = locatefile_extended (name, &path, &type, nullptr, 0) == 0;
    if (! found)
    {
        object_error (&x->b.b_ob, "%s: can't find picture", x->pic->s_name);
        return;
    }
    const size_t n = std::strlen (name);
    // Needs at least one character before the ending: "a.svg" has length 5 and is compared from
    // index 1, while a file named just ".svg" goes to the image reader. Case is ignored, so
    // "A.SVG" counts too.
    if (n > 4 && strcasecmp (name + n - 4, ".svg") == 0)
        x->svg = jsvg_create_from_file (name, path);
    else
        x->image = jgraphics_image_surface_create_from_file (name, path);
    if (x->svg == nullptr && x->image == nullptr)
        object_error (&x->b.b_ob, "%s: can't read picture", x->pic->s_name);
}

// Loading happens here, on the first paint after a change, so a box that is never drawn never
// touches its file.
void fpic_paint (t_fpic* x, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics (view);
    if (g == nullptr)
        return;
    if (! x->loaded)
        fpic_load (x);
    t_rect r {};
    jbox_get_rect_for_view (&x->b.b_ob, view, &r);
    double w = 0, h = 0;
    if (x->svg != nullptr)
        jsvg_get_size (x->svg, &w, &h);
    else if (x->image != nullptr)
        w = jgraphics_image_surface_get_width (x->image), h = jgraphics_image_surface_get_height (x->image);
    // Also the way out when nothing is loaded, since both sizes are then still 0, and it keeps the
    // divisions below from dividing by zero.
    if (w <= 0 || h <= 0)
        return;
    // autofit: the whole picture, its proportions kept, centred in the box
    const double k = x->autofit ? std::min (r.width / w, r.height / h) : 1.0;
    const double ox = x->autofit ? (r.width - w * k) / 2 : 0, oy = x->autofit ? (r.height - h * k) / 2 : 0;
    if (x->svg != nullptr)
    {
        // Moving before scaling keeps the offset in box units; the other way round it would be
        // scaled by k as well. Save and restore keep the transform from reaching later drawing.
        jgraphics_save (g);
        jgraphics_translate (g, ox, oy);
        jgraphics_scale (g, k, k);
        jsvg_render (x->svg, g);
        jgraphics_restore (g);
    }
    else
        jgraphics_image_surface_draw (g, x->image, t_rect { 0, 0, w, h }, t_rect { ox, oy, w * k, h * k });
}

// ---- tab row -------------------------------------------------------------------------------------

constexpr long k_maxtabs = 64;

// Only the first `ntabs` entries of `tabs` count; entries beyond may hold symbols from an earlier,
// longer row. Code that uses `activetab` as an index checks it against `ntabs` first.
struct t_tab {
    t_jbox b;
    long ntabs;
    t_symbol* tabs[k_maxtabs];
    long activetab;      // -1: none
    long hovered;        // -1: none
    long mode;
    long segmented;
    long border;
    long valign;
    double rounded;
    double spacing_x;
    t_symbol* fontname;
    double fontsize;
    t_symbol* fontface;
    double textcolor[4], tabcolor[4], htextcolor[4], htabcolor[4];
    double clicktextcolor[4], clicktabcolor[4], hovertextcolor[4], hovertabcolor[4], borderoncolor[4];
    method dragcallback;
    void* dragarg;
};

t_class* s_tab = nullptr;

void tab_init (void* p)
{
    auto* x = static_cast<t_tab*> (p);
    x->ntabs = 0;
    std::fill (x->tabs, x->tabs + k_maxtabs, nullptr);
    // Starts at 0 although the row is still empty, so the first non-empty "tabs" finds its first
    // tab active. Until then the index points at no tab, and tab_getactivetabname answers the
    // empty symbol.
    x->activetab = 0;
    x->hovered = -1;
    x->mode = 0;
    x->segmented = 0;
    x->border = 0;
    x->valign = 0;
    x->rounded = 8;
    x->spacing_x = 0;
    x->fontname = gensym ("Arial");
    x->fontsize = 12;
    x->fontface = gensym ("regular");
    setColour (x->textcolor, 0, 0, 0, 1);
    setColour (x->tabcolor, 0.8, 0.8, 0.8, 1);
    setColour (x->htextcolor, 1, 1, 1, 1);
    setColour (x->htabcolor, 0.5, 0.5, 0.5, 1);
    setColour (x->clicktextcolor, 1, 1, 1, 1);
    setColour (x->clicktabcolor, 0.4, 0.4, 0.4, 1);
    setColour (x->hovertextcolor, 0, 0, 0, 1);
    setColour (x->hovertabcolor, 0.7, 0.7, 0.7, 1);
    setColour (x->borderoncolor, 0.5, 0.5, 0.5, 1);
    x->dragcallback = nullptr;
    x->dragarg = nullptr;
}

void* tab_new (t_symbol*, long argc, t_atom* argv)
{
    return uiboxes_newbox (s_tab, BOXFLAG_NOFRAME, argc, argv, tab_init);
}

t_errorcode tab_gettabs (t_tab* x, void*, long* ac, t_atom** av)
{
    char alloc = 0;
    // Asks for at least one atom, so that an empty row is not a request for zero atoms; the count
    // is then set to the real number, which may be 0.
    if (atom_alloc_array (std::max (1L, x->ntabs), ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = x->ntabs;
    for (long i = 0; i < x->ntabs; ++i)
        atom_setsym (*av + i, x->tabs[i]);
    return QOR_ERR_NONE;
}

// Every atom is one tab, numbers by their text; more than the row holds are refused.
t_errorcode tab_settabs (t_tab* x, void*, long ac, t_atom* av)
{
    if (ac > k_maxtabs)
    {
        object_error (&x->b.b_ob, "tabs: at most %ld tabs", k_maxtabs);
        // Reports the excess but keeps the first 64 tabs, so `n` cannot run past the array.
        ac = k_maxtabs;
    }
    long n = 0;
    for (long i = 0; i < ac && av != nullptr; ++i)
    {
        if (atom_gettype (av + i) == A_SYM)
            x->tabs[n++] = atom_getsym (av + i);
        else
        {
            char text[64];
            long size = 0;
            char* buf = text;
            atom_gettext (1, av + i, &size, &buf, 0);
            x->tabs[n++] = gensym (buf);
        }
    }
    x->ntabs = n;
    // Keeps the index inside a shortened row: with tab 4 active, a new row of three makes tab 2
    // active. An empty row gives -1, and it stays -1 when tabs return, until one is selected.
    if (x->activetab >= n)
        x->activetab = n > 0 ? n - 1 : -1;
    // The "tabs" attribute is added without the repaint mark that plainAttr sets, so the setter
    // has to redraw by itself.
    jbox_redraw (&x->b);
    return QOR_ERR_NONE;
}

// Worked out on each read from the index and the row, so it has no field to fall out of step. No
// active tab gives the empty symbol.
t_errorcode tab_getactivetabname (t_tab* x, void*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = 1;
    atom_setsym (*av, x->activetab >= 0 && x->activetab < x->ntabs ? x->tabs[x->activetab] : gensym (""));
    return QOR_ERR_NONE;
}

// The active tab: -1 or an index of the row; clients hear "attr_modified"
// of "activetab" when it changes.
t_errorcode tab_setactivetab (t_tab* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return QOR_ERR_GENERIC;
    long i = (long) atom_getlong (av);
    // The row has to be filled first: while `ntabs` is 0, only -1 passes. A refused index leaves
    // the active tab as it was.
    if (i < -1 || i >= x->ntabs)
        return QOR_ERR_GENERIC;
    x->activetab = i;
    jbox_redraw (&x->b);
    return QOR_ERR_NONE;
}

// The common way in for messages and clicks. It sets the attribute, not the field, so
// tab_setactivetab runs and clients are told. An index outside the row is dropped without an
// error; -1 deselects.
void tab_select (t_tab* x, long i)
{
    if (i >= -1 && i < x->ntabs)
        object_attr_setlong (x, gensym ("activetab"), i);
}

void tab_int (t_tab* x, long n) { tab_select (x, n); }
// Does the same as "int", including telling clients.
void tab_set (t_tab* x, long n) { tab_select (x, n); }
// Stops at the first tab and does not wrap. From no active tab it goes to tab 0, as does tab_next.
void tab_prev (t_tab* x)
{
    if (x->ntabs > 0)
        tab_select (x, x->activetab <= 0 ? 0 : x->activetab - 1);
}
// Stops at the last tab: in a row of three, 1 goes to 2 and 2 stays 2.
void tab_next (t_tab* x)
{
    if (x->ntabs > 0)
        tab_select (x, x->activetab < 0 ? 0 : std::min (x->ntabs - 1, x->activetab + 1));
}

void tab_setdragcallback (t_tab* x, method fn, void* arg)
{
    x->dragcallback = fn;
    x->dragarg = arg;
}

// Tabs share the row's width evenly, less the spacing between them.
t_rect tab_rect (const t_tab* x, long i, const t_rect& box)
{
    const double gap = x->segmented ? 0 : x->spacing_x;
    const double w = x->ntabs > 0 ? (box.width - gap * (double) (x->ntabs - 1)) / (double) x->ntabs : box.width;
    return { (w + gap) * (double) i, 0, std::max (0.0, w), box.height };
}

// Uses the rectangles that are painted, so clicks match what is seen. The right edge is excluded,
// so touching tabs never both claim a point. In the row of 50-wide tabs with spacing 2, 49 is tab
// 0, 51 lies in the gap and gives -1, and 52 is tab 1.
long tab_at (const t_tab* x, const t_rect& box, double px)
{
    for (long i = 0; i < x->ntabs; ++i)
    {
        const t_rect r = tab_rect (x, i, box);
        if (px >= r.x && px < r.x + r.width)
            return i;
    }
    return -1;
}

void tab_paint (t_tab* x, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics (view);
    if (g == nullptr)
        return;
    t_rect box {};
    jbox_get_rect_for_view (&x->b.b_ob, view, &box);
    const bool bold = x->fontface == gensym ("bold") || x->fontface == gensym ("1");
    jgraphics_select_font_face (g, x->fontname->s_name, JGRAPHICS_FONT_SLANT_NORMAL,
                                bold ? JGRAPHICS_FONT_WEIGHT_BOLD : JGRAPHICS_FONT_WEIGHT_NORMAL);
    jgraphics_set_font_size (g, x->fontsize);
    // Half of "rounded", limited by the height: 8 in a row 20 high gives 4, in a row 6 high gives
    // 3. The panel below, in contrast, uses its "rounded" whole.
    const double radius = std::min (x->rounded, box.height) / 2;
    for (long i = 0; i < x->ntabs; ++i)
    {
        const t_rect r = tab_rect (x, i, box);
        const bool on = i == x->activetab, over = i == x->hovered;
        // Active wins over hovered, so the pointer does not change the look of the active tab. The
        // text colour below follows the same order and has to stay in step with it.
        source (g, on ? x->htabcolor : over ? x->hovertabcolor : x->tabcolor);
        jgraphics_rectangle_rounded (g, r.x, r.y, r.width, r.height, radius, radius);
        jgraphics_fill (g);
        if (x->border && on)
        {
            source (g, x->borderoncolor);
            jgraphics_set_line_width (g, 1);
            // The half-pixel inset keeps the one-pixel stroke within the tab; only the active tab
            // gets a border.
            jgraphics_rectangle_rounded (g, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1, radius, radius);
            jgraphics_stroke (g);
        }
        const char* text = x->tabs[i] != nullptr ? x->tabs[i]->s_name : "";
        double tw = 0, th = 0;
        jgraphics_text_measure (g, text, &tw, &th);
        source (g, on ? x->htextcolor : over ? x->hovertextcolor : x->textcolor);
        jgraphics_move_to (g, r.x + (r.width - tw) / 2, (r.height + th) / 2 - th * 0.2);
        jgraphics_show_text (g, text);
    }
}

t_rect tab_boxrect (t_tab* x, t_object* view)
{
    t_rect r {};
    jbox_get_rect_for_view (&x->b.b_ob, view, &r);
    return r;
}

t_atom_long tab_mousedown (t_tab* x, t_object* view, t_pt pt, long)
{
    const long i = tab_at (x, tab_boxrect (x, view), pt.x);
    // A click in the gap between tabs keeps the current selection instead of clearing it with -1.
    if (i >= 0)
        tab_select (x, i);
    return 0;
}

t_atom_long tab_mousemove (t_tab* x, t_object* view, t_pt pt, long)
{
    const long i = tab_at (x, tab_boxrect (x, view), pt.x);
    // Mouse moves come often, so the box is redrawn only when the pointer enters another tab or a
    // gap.
    if (i != x->hovered)
    {
        x->hovered = i;
        jbox_redraw (&x->b);
    }
    return 0;
}

// Needed because no move arrives once the pointer is outside, and the last tab would stay
// highlighted.
t_atom_long tab_mouseleave (t_tab* x, t_object*, t_pt, long)
{
    if (x->hovered != -1)
    {
        x->hovered = -1;
        jbox_redraw (&x->b);
    }
    return 0;
}

// ---- panel ---------------------------------------------------------------------------------------

struct t_panel {
    t_jbox b;
    double bgcolor[4];
    double bordercolor[4];
    // Both a switch and a width: 0 or less draws no border, a larger number is its thickness.
    long border;
    double rounded;
};

t_class* s_panel = nullptr;

void panel_init (void* p)
{
    auto* x = static_cast<t_panel*> (p);
    setColour (x->bgcolor, 0.86, 0.86, 0.86, 1);
    setColour (x->bordercolor, 0.4, 0.4, 0.4, 1);
    x->border = 0;
    x->rounded = 0;
}

void* panel_new (t_symbol*, long argc, t_atom* argv)
{
    return uiboxes_newbox (s_panel, BOXFLAG_NOFRAME, argc, argv, panel_init);
}

void panel_paint (t_panel* x, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics (view);
    if (g == nullptr)
        return;
    t_rect r {};
    jbox_get_rect_for_view (&x->b.b_ob, view, &r);
    const double b = (double) std::max (0L, x->border);
    const double radius = std::max (0.0, x->rounded);
    source (g, x->bgcolor);
    jgraphics_rectangle_rounded (g, 0, 0, r.width, r.height, radius, radius);
    jgraphics_fill (g);
    if (b > 0)
    {
        source (g, x->bordercolor);
        jgraphics_set_line_width (g, b);
        // The path is inset by half the line width so that the border stays inside the box. A
        // border of 4 on a 100 by 50 panel runs from 2, 2 with size 96 by 46, and its stroke
        // covers the outer 4 pixels of each side.
        jgraphics_rectangle_rounded (g, b / 2, b / 2, r.width - b, r.height - b, radius, radius);
        jgraphics_stroke (g);
    }
}

}  // namespace

void uiboxes_initmoreclasses (void)
{
    // A class is made only if neither an earlier call nor other code has defined the name. The
    // static is set after registration; a box made through the constructors here needs it, as they
    // pass it to uiboxes_newbox.
    if (s_fpic == nullptr && ! uiboxes_defined ("fpic"))
    {
        t_class* c = boxClass ("fpic", as_method (fpic_new), as_method (fpic_free), sizeof (t_fpic));
        class_addmethod (c, as_method (fpic_paint), "paint", A_CANT, 0);
        // Needs its own setter because a new name has to drop the loaded picture; writing the
        // field alone would leave the old one showing.
        plainAttr (c, "pic", "symbol", offsetof (t_fpic, pic), nullptr, as_method (fpic_setpic));
        plainAttr (c, "autofit", "long", offsetof (t_fpic, autofit));
        class_register (gensym ("box"), c);
        s_fpic = c;
    }
    if (s_tab == nullptr && ! uiboxes_defined ("tab"))
    {
        // The tab row owns only symbols and plain values, so jbox_free is enough.
        t_class* c = boxClass ("tab", as_method (tab_new), as_method (jbox_free), sizeof (t_tab));
        class_addmethod (c, as_method (tab_paint), "paint", A_CANT, 0);
        class_addmethod (c, as_method (tab_mousedown), "mousedown", A_CANT, 0);
        class_addmethod (c, as_method (tab_mousemove), "mousemove", A_CANT, 0);
        class_addmethod (c, as_method (tab_mouseleave), "mouseleave", A_CANT, 0);
        class_addmethod (c, as_method (tab_int), "int", A_LONG, 0);
        class_addmethod (c, as_method (tab_set), "set", A_LONG, 0);
        class_addmethod (c, as_method (tab_prev), "prev", 0);
        class_addmethod (c, as_method (tab_next), "next", 0);
        class_addmethod (c, as_method (tab_setdragcallback), "setdragcallback", A_CANT, 0);
        // Both offsets are needed: the first names the field with the current count, the second
        // the array itself. The capacity must match the size of `tabs`.
        class_addattr (c, attr_offset_array_new ("tabs", gensym ("symbol"), k_maxtabs, 0, as_method (tab_gettabs),
                                                 as_method (tab_settabs), offsetof (t_tab, ntabs), offsetof (t_tab, tabs)));
        plainAttr (c, "activetab", "long", offsetof (t_tab, activetab), nullptr, as_method (tab_setactivetab));
        // Read only and without a field: the opaque flags refuse setting, and the getter supplies
        // the value, so the offset of 0 is not used to read it.
        class_addattr (c, attr_offset_new ("activetabname", gensym ("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                           as_method (tab_getactivetabname), nullptr, 0));
        plainAttr (c, "mode", "long", offsetof (t_tab, mode));
        plainAttr (c, "segmented", "long", offsetof (t_tab, segmented));
        plainAttr (c, "border", "long", offsetof (t_tab, border));
        plainAttr (c, "valign", "long", offsetof (t_tab, valign));
        plainAttr (c, "rounded", "float64", offsetof (t_tab, rounded));
        // A second name for the same field: setting "round" changes "rounded", and the later of
        // the two wins.
        plainAttr (c, "round", "float64", offsetof (t_tab, rounded));
        plainAttr (c, "spacing_x", "float64", offsetof (t_tab, spacing_x));
        plainAttr (c, "fontname", "symbol", offsetof (t_tab, fontname));
        plainAttr (c, "fontsize", "float64", offsetof (t_tab, fontsize));
        plainAttr (c, "fontface", "symbol", offsetof (t_tab, fontface));
        colourAttr (c, "textcolor", offsetof (t_tab, textcolor));
        colourAttr (c, "tabcolor", offsetof (t_tab, tabcolor));
        colourAttr (c, "htextcolor", offsetof (t_tab, htextcolor));
        colourAttr (c, "htabcolor", offsetof (t_tab, htabcolor));
        colourAttr (c, "clicktextcolor", offsetof (t_tab, clicktextcolor));
        colourAttr (c, "clicktabcolor", offsetof (t_tab, clicktabcolor));
        colourAttr (c, "hovertextcolor", offsetof (t_tab, hovertextcolor));
        colourAttr (c, "hovertabcolor", offsetof (t_tab, hovertabcolor));
        colourAttr (c, "borderoncolor", offsetof (t_tab, borderoncolor));
        class_register (gensym ("box"), c);
        s_tab = c;
    }
    if (s_panel == nullptr && ! uiboxes_defined ("panel"))
    {
        t_class* c = boxClass ("panel", as_method (panel_new), as_method (jbox_free), sizeof (t_panel));
        class_addmethod (c, as_method (panel_paint), "paint", A_CANT, 0);
        colourAttr (c, "bgcolor", offsetof (t_panel, bgcolor));
        colourAttr (c, "bordercolor", offsetof (t_panel, bordercolor));
        plainAttr (c, "border", "long", offsetof (t_panel, border));
        plainAttr (c, "rounded", "float64", offsetof (t_panel, rounded));
        class_register (gensym ("box"), c);
        s_panel = c;
    }
}
