// jpatcherlib/windows/jclue_comment.cpp: see the header. The text is the
// box's text field (drawn by the view over the box); the box paints only its
// background. Main thread only.
#include "jpatcherlib/windows/jclue_comment.h"

#include <cstddef>

#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/textfield.h"
#include "qor/qor.h"

using qor::as_method;

namespace {

// Defines a box class for wrapped, read-only text with an optional background. Registration stores
// the class pointer that creation allocates from, so jclue_comment_initclass has to run before a
// box can be made here. Creation sets the default colour, then applies the dictionary's
// attributes, then sets up the text field, and ends with jbox_ready. Painting fills the box with
// bgcolor, while the "textcolor" message writes straight into the text field and asks for a
// redraw.
struct t_comment {
    t_jbox b;
    double bgcolor[4];
};

t_class* s_jclue_comment_class = nullptr;

void* comment_new (t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg (argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* x = static_cast<t_comment*> (object_alloc (s_jclue_comment_class));
    if (x == nullptr)
        return nullptr;
    // White with zero alpha, set before attr_dictionary_process so that a bgcolor in the
    // dictionary replaces it.
    x->bgcolor[0] = x->bgcolor[1] = x->bgcolor[2] = 1.0;
    x->bgcolor[3] = 0.0;
    t_atom da;
    atom_setobj (&da, d);
    if (jbox_new (&x->b, BOXFLAG_TEXTFIELD | BOXFLAG_NOFRAME, 1, &da) != QOR_ERR_NONE)
    {
        object_free (x);
        return nullptr;
    }
    attr_dictionary_process (x, d);
    // A box without a text field is still completed, just without these settings.
    if (auto* tf = reinterpret_cast<t_textfield*> (jbox_get_textfield (&x->b.b_ob)))
    {
        tf->readonly = 1;
        tf->wordwrap = 1;
        tf->useellipsis = 0;   // a clue wraps onto further lines, never cut
        tf->editwhenunlocked = 0;
        tf->textcolor = { 0, 0, 0, 1 };
    }
    jbox_ready (&x->b);
    return x;
}

void comment_free (t_comment* x)
{
    jbox_free (&x->b);
}

void comment_paint (t_comment* x, t_object* view)
{
    if (x->bgcolor[3] <= 0)
        return;
    t_jgraphics* g = patcherview_get_jgraphics (view);
    t_rect r {};
    jbox_get_rect_for_view (&x->b.b_ob, view, &r);
    jgraphics_set_source_rgba (g, x->bgcolor[0], x->bgcolor[1], x->bgcolor[2], x->bgcolor[3]);
    // Only the size of r is used: drawing starts at the box's own corner, 0, 0.
    jgraphics_rectangle (g, 0, 0, r.width, r.height);
    jgraphics_fill (g);
}

void comment_textcolor (t_comment* x, t_symbol*, long ac, t_atom* av)
{
    auto* tf = reinterpret_cast<t_textfield*> (jbox_get_textfield (&x->b.b_ob));
    // Fewer than three numbers change nothing. A fourth is the alpha, 1.0 if absent: 1 0 0 gives
    // opaque red.
    if (tf == nullptr || ac < 3 || av == nullptr)
        return;
    tf->textcolor = { atom_getfloat (av), atom_getfloat (av + 1), atom_getfloat (av + 2),
                      ac > 3 ? atom_getfloat (av + 3) : 1.0 };
    jbox_redraw (&x->b);
}

}  // namespace

QOR_BEGIN_C

void jclue_comment_initclass (void)
{
    // When another "comment" class exists, s_jclue_comment_class stays null and comment_new is
    // never registered.
    if (s_jclue_comment_class != nullptr || class_findbyname (gensym ("box"), gensym ("comment")) != nullptr)
        return;
    t_class* c = class_new ("comment", as_method (comment_new), as_method (comment_free), sizeof (t_comment), nullptr,
                            A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, BOXFLAG_TEXTFIELD | BOXFLAG_FONTATTRS);
    class_addmethod (c, as_method (comment_paint), "paint", A_CANT, 0);
    class_addmethod (c, as_method (comment_textcolor), "textcolor", A_GIMME, 0);
    class_addattr (c, attr_offset_array_new ("bgcolor", gensym ("float64"), 4, 0, nullptr, nullptr, 0,
                                             offsetof (t_comment, bgcolor)));
    class_register (gensym ("box"), c);
    s_jclue_comment_class = c;
}

QOR_END_C
