// Accessors of text fields and patcher views: one call through the attribute
// of that name, so that they work on any object with those attributes (the
// view class lives in the interface library; these reach it only through its
// attributes and its "canvastoscreen" method).
//
// Main thread. Colour and rectangle setters round each value through single
// precision; their getters answer -1 unless the attribute gives exactly 4
// values, and then leave the caller's storage as it was.
#include "core/object/internal_linkage.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher_accessors.h"
#include "qor/qor_attr.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Reads an attribute of exactly n values into out. The count is checked before the first value is
// copied, so three values where four are wanted give an error and no partial result.
t_errorcode read_exact(t_object* x, const char* name, long n, double* out)
{
    if (!x || !out)
        return QOR_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    t_errorcode err = object_attr_getvalueof(x, gensym(name), &ac, &av);
    if (err == QOR_ERR_NONE && (ac != n || !av))
        err = QOR_ERR_GENERIC;
    if (err == QOR_ERR_NONE)
        for (long i = 0; i < n; ++i)
            out[i] = atom_getfloat(av + i);
    // The atoms were allocated for this call by the attribute getter, so they are freed on the
    // failing paths too, for example when the count was wrong.
    if (av)
        sysmem_freeptr(av);
    return err;
}

// n may be at most 4, the size of the local array; the callers here pass 4. The rounding shows
// when a value is read back: 0.1 returns as about 0.1000000015, while 0.5 is unchanged.
t_errorcode write_rounded(t_object* x, const char* name, long n, const double* in)
{
    if (!x || !in)
        return QOR_ERR_GENERIC;
    t_atom av[4];
    for (long i = 0; i < n; ++i)
        atom_setfloat(av + i, static_cast<double>(static_cast<float>(in[i])));
    return object_attr_setvalueof(x, gensym(name), n, av);
}

// A null object gives 0, which the caller cannot tell from a flag that is off.
char flag(t_object* x, const char* name)
{
    return x ? static_cast<char>(object_attr_getchar(x, gensym(name))) : 0;
}

// The value passes through an unsigned byte, so where char is signed, -1 reaches the attribute as
// 255.
t_errorcode set_flag(t_object* x, const char* name, char c)
{
    return x ? object_attr_setchar(x, gensym(name), static_cast<t_uint8>(c)) : t_errorcode(QOR_ERR_GENERIC);
}

// Reads into a local array first and assigns the colour only on success. The four values are red,
// green, blue and alpha, the order set_colour writes.
t_errorcode get_colour(t_object* x, const char* name, t_jrgba* c)
{
    double v[4];
    const t_errorcode err = c ? read_exact(x, name, 4, v) : t_errorcode(QOR_ERR_GENERIC);
    if (err == QOR_ERR_NONE)
        *c = t_jrgba{v[0], v[1], v[2], v[3]};
    return err;
}

// Tests only the colour pointer; a null object is turned away by write_rounded.
t_errorcode set_colour(t_object* x, const char* name, const t_jrgba* c)
{
    if (!c)
        return QOR_ERR_GENERIC;
    const double v[4] = {c->red, c->green, c->blue, c->alpha};
    return write_rounded(x, name, 4, v);
}

}  // namespace

QOR_BEGIN_C

// --- text fields --------------------------------------------------------------------

t_object* textfield_get_owner(t_object* tf) { return tf ? object_attr_getobj(tf, gensym("owner")) : nullptr; }
t_symbol* textfield_get_emptytext(t_object* tf) { return tf ? object_attr_getsym(tf, gensym("emptytext")) : nullptr; }
// A null object gives an error. The symbol is passed on untested.
t_errorcode textfield_set_emptytext(t_object* tf, t_symbol* s)
{
    return tf ? object_attr_setsym(tf, gensym("emptytext"), s) : t_errorcode(QOR_ERR_GENERIC);
}

// Defines a getter and a setter from one name, which also serves as the attribute's name: wordwrap
// gives textfield_get_wordwrap and textfield_set_wordwrap on the attribute "wordwrap". A name used
// here must therefore be spelled exactly like the attribute.
#define QOR_TEXTFIELD_FLAG(n)                                                                      \
    char textfield_get_##n(t_object* tf) { return flag(tf, #n); }                                 \
    t_errorcode textfield_set_##n(t_object* tf, char c) { return set_flag(tf, #n, c); }
QOR_TEXTFIELD_FLAG(autofixwidth)
QOR_TEXTFIELD_FLAG(justification)
QOR_TEXTFIELD_FLAG(underline)
QOR_TEXTFIELD_FLAG(wantstab)
QOR_TEXTFIELD_FLAG(wantsreturn)
QOR_TEXTFIELD_FLAG(autoscroll)
QOR_TEXTFIELD_FLAG(useellipsis)
QOR_TEXTFIELD_FLAG(wordwrap)
QOR_TEXTFIELD_FLAG(readonly)
QOR_TEXTFIELD_FLAG(noactivate)
QOR_TEXTFIELD_FLAG(selectallonedit)
QOR_TEXTFIELD_FLAG(editonclick)
#undef QOR_TEXTFIELD_FLAG

t_errorcode textfield_get_bgcolor(t_object* tf, t_jrgba* c) { return get_colour(tf, "bgcolor", c); }
t_errorcode textfield_set_bgcolor(t_object* tf, t_jrgba* c) { return set_colour(tf, "bgcolor", c); }
t_errorcode textfield_get_textcolor(t_object* tf, t_jrgba* c) { return get_colour(tf, "textcolor", c); }
// On a text field of the class in textfield.cpp, the change comes back through m_notify, which
// tells the box's views.
t_errorcode textfield_set_textcolor(t_object* tf, t_jrgba* c) { return set_colour(tf, "textcolor", c); }

// Any of the four pointers may be null when the caller does not need that margin. None is written
// unless the whole read succeeds.
t_errorcode textfield_get_textmargins(t_object* tf, double* left, double* top, double* right, double* bottom)
{
    double v[4];
    const t_errorcode err = read_exact(tf, "textmargins", 4, v);
    if (err != QOR_ERR_NONE)
        return err;
    double* out[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; ++i)
        if (out[i])
            *out[i] = v[i];
    return QOR_ERR_NONE;
}

// Sets the four margins in one attribute change, so a text field empties its measurement and
// notifies once rather than four times.
t_errorcode textfield_set_textmargins(t_object* tf, double left, double top, double right, double bottom)
{
    const double v[4] = {left, top, right, bottom};
    return write_rounded(tf, "textmargins", 4, v);
}

// --- patcher views ------------------------------------------------------------------

char patcherview_get_visible(t_object* pv) { return flag(pv, "visible"); }
t_errorcode patcherview_set_visible(t_object* pv, char c) { return set_flag(pv, "visible", c); }
t_errorcode patcherview_set_locked(t_object* pv, char c) { return set_flag(pv, "locked", c); }
t_errorcode patcherview_set_presentation(t_object* pv, char c) { return set_flag(pv, "presentation", c); }
// Null means either no view was given or the attribute holds no object.
t_object* patcherview_get_topview(t_object* pv) { return pv ? object_attr_getobj(pv, gensym("topview")) : nullptr; }

// The values are taken as x, y, width and height, not as two corners, matching
// patcherview_set_rect. A null r is turned away before the view is asked.
t_errorcode patcherview_get_rect(t_object* pv, t_rect* r)
{
    double v[4];
    const t_errorcode err = r ? read_exact(pv, "rect", 4, v) : t_errorcode(QOR_ERR_GENERIC);
    if (err == QOR_ERR_NONE)
        *r = t_rect{v[0], v[1], v[2], v[3]};
    return err;
}

// Single precision holds whole numbers exactly up to 16777216, so ordinary pixel positions come
// through unchanged while fractions may shift slightly.
t_errorcode patcherview_set_rect(t_object* pv, t_rect* r)
{
    if (!r)
        return QOR_ERR_GENERIC;
    const double v[4] = {r->x, r->y, r->width, r->height};
    return write_rounded(pv, "rect", 4, v);
}

// Without a view, or when the view has no "canvastoscreen" method, sx and sy are not written and
// no error is reported, so callers should give them values beforehand.
QOR_CALLS_PLUGIN void patcherview_canvas_to_screen(t_object* pv, double cx, double cy, long* sx, long* sy)
{
    if (!pv)
        return;
    using fn = void (*)(t_object*, double, double, long*, long*);
    // The method is called through its real signature so that cx and cy travel as doubles; the
    // type must stay in step with the method the view class provides.
    if (method m = object_getmethod(pv, gensym("canvastoscreen")))
        qor::fn_cast<fn>(m)(pv, cx, cy, sx, sy);
}

QOR_END_C
