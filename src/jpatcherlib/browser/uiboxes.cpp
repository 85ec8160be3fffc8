// The browser windows' small interface boxes: text button, search entry and
// divider line. Main thread only.
#include "jpatcherlib/browser/uiboxes.h"
#include "core/object/cpp_members.h"
#include "jpatcherlib/view/containedcomponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_jpatcher.h"

using qor::as_method;

namespace {



// Adds one attribute for each group of three texts: name, type, and the field's byte offset
// written as a decimal number. The list must end with a null where the next name would stand, and
// its length without that null must be a multiple of three, or the loop steps over the end.
void setAttrs (t_class* c, const char* const* texts)
{
    for (; *texts; texts += 3)
    {
        const char* type = texts[1];
        const long offset = static_cast<long> (std::strtol (texts[2], nullptr, 10));
        // "rgba" is this table's own word, not an attribute type: it becomes an array of four
        // float64 values, so the field at the offset must be a double[4]. Other type words go to
        // the attribute as they are and must match the field, "long" for a long and "float64" for
        // a double.
        if (std::strcmp (type, "rgba") == 0)
            class_addattr (c, attr_offset_array_new (texts[0], gensym ("float64"), 4, 0, nullptr, nullptr, 0, offset));
        else
            class_addattr (c, attr_offset_new (texts[0], gensym (type), 0, nullptr, nullptr, offset));
        // Marks the attribute as one whose change repaints the box, which is why the button and
        // the divider need no setters that redraw.
        class_attr_addattr_parse (c, texts[0], "paint", gensym ("long"), 0, "1");
    }
}

// ---- text button -------------------------------------------------------------------------------

struct t_textbutton {
    // Stays first in each box struct here, because uiboxes_newbox fills and makes the object
    // through a t_jbox pointer.
    t_jbox b;
    t_symbol* text;
    t_symbol* texton;
    long mode;        // 1: a toggle showing "texton" while on
    // Only has a visible effect in mode 1; textbutton_mouseup flips it between 0 and 1.
    long state;
    long border;
    t_symbol* fontname;
    double fontsize;
    t_symbol* fontface;
    double textcolor[4];
    t_symbol* annotation;
};

t_class* s_textbutton = nullptr;

// Passed to uiboxes_newbox, which calls it before the dictionary's attributes are applied, so
// these are the values of a button whose dictionary leaves them out.
void textbutton_init (void* p)
{
    auto* x = static_cast<t_textbutton*> (p);
    x->text = gensym ("Button");
    x->texton = gensym ("");
    x->mode = 0;
    x->state = 0;
    x->border = 1;
    x->fontname = gensym ("Arial");
    x->fontsize = 12;
    x->fontface = gensym ("regular");
    x->textcolor[0] = x->textcolor[1] = x->textcolor[2] = 0.0;
    x->textcolor[3] = 1.0;
    x->annotation = gensym ("");
}

void* textbutton_new (t_symbol*, long argc, t_atom* argv)
{
    return uiboxes_newbox (s_textbutton, BOXFLAG_NOFRAME, argc, argv, textbutton_init);
}

void textbutton_paint (t_textbutton* x, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics (view);
    if (g == nullptr)
        return;
    t_rect r {};
    jbox_get_rect_for_view (&x->b.b_ob, view, &r);
    // A state left over from toggle mode is ignored in other modes, so such a button is drawn as
    // off.
    const bool on = x->mode == 1 && x->state != 0;
    if (on)
    {
        jgraphics_set_source_rgba (g, 0.55, 0.6, 0.68, 1.0);
        jgraphics_rectangle_rounded (g, 0, 0, r.width, r.height, 6, 6);
        jgraphics_fill (g);
    }
    if (x->border)
    {
        jgraphics_set_source_rgba (g, 0.5, 0.5, 0.5, 1.0);
        jgraphics_set_line_width (g, 1);
        // A stroke is centred on its path, so the half-pixel inset keeps the one-pixel border
        // inside the box: at width 100 the path runs from 0.5 to 99.5 and the line covers 0 to
        // 100.
        jgraphics_rectangle_rounded (g, 0.5, 0.5, r.width - 1, r.height - 1, 6, 6);
        jgraphics_stroke (g);
    }
    // A toggle that is on but has an empty "texton" keeps showing "text", so the button does not
    // go blank.
    t_symbol* text = on && x->texton && x->texton->s_name[0] ? x->texton : x->text;
    // Symbols are interned, so comparing pointers compares names. Both "bold" and "1" select the
    // bold weight; anything else is drawn normal.
    const bool bold = x->fontface == gensym ("bold") || x->fontface == gensym ("1");
    jgraphics_select_font_face (g, x->fontname->s_name, JGRAPHICS_FONT_SLANT_NORMAL,
                                bold ? JGRAPHICS_FONT_WEIGHT_BOLD : JGRAPHICS_FONT_WEIGHT_NORMAL);
    jgraphics_set_font_size (g, x->fontsize);
    double w = 0, h = 0;
    jgraphics_text_measure (g, text->s_name, &w, &h);
    if (on)
        jgraphics_set_source_rgba (g, 1, 1, 1, 1);
    else
        jgraphics_set_source_rgba (g, x->textcolor[0], x->textcolor[1], x->textcolor[2], x->textcolor[3]);
    // The text is drawn from its baseline, so a fifth of its height is taken off the centred
    // bottom edge to leave room for descenders. With a box 20 high and text 10 high, the baseline
    // lies at 15 - 2 = 13.
    jgraphics_move_to (g, (r.width - w) / 2, (r.height + h) / 2 - h * 0.2);
    jgraphics_show_text (g, text->s_name);
}

// Mouse methods have the type the patcher view calls them with.
t_atom_long textbutton_mousedown (t_object* x, t_object*, t_pt, long)
{
    object_notify (x, gensym ("mousedown"), nullptr);
    return 0;
}

t_atom_long textbutton_mouseup (t_object* o, t_object*, t_pt, long)
{
    auto* x = reinterpret_cast<t_textbutton*> (o);
    // The state goes through the attribute, not straight into the field, so that the change
    // repaints the box. It comes before the "mouseup" notice, so clients that read "state" on
    // hearing it find the new value.
    if (x->mode == 1)
        object_attr_setlong (x, gensym ("state"), x->state ? 0 : 1);
    object_notify (x, gensym ("mouseup"), nullptr);
    return 0;
}

// ---- search entry --------------------------------------------------------------------------------

struct t_searchentry;

// Tells the box's clients each new text.
class SearchEditor final : public juce::TextEditor, public juce::TextEditor::Listener
{
public:
    // Font, hint text and indent are read from the box once, here, so the attributes must be set
    // before a view asks for its editor; later changes show in the next editor made.
    explicit SearchEditor (t_searchentry* b);
    void textEditorTextChanged (juce::TextEditor&) override;

private:
    // Not owned. The editor uses it for each notice, so the box has to outlive the editor's text
    // changes.
    t_searchentry* box;
};

struct t_searchentry {
    t_jbox b;
    // Points to a separately made SafePointer, as object_alloc constructs no C++ members. It
    // follows the newest editor and reads as null once that editor is deleted.
    juce::Component::SafePointer<SearchEditor>* editor;
    long deboss;
    long indent;
    t_symbol* fontname;
    double fontsize;
    t_symbol* emptytext;
};

t_class* s_searchentry = nullptr;

SearchEditor::SearchEditor (t_searchentry* b) : juce::TextEditor ("search"), box (b)
{
    setFont (juce::Font (b->fontname->s_name, static_cast<float> (b->fontsize), juce::Font::plain));
    setTextToShowWhenEmpty (juce::String::fromUTF8 (b->emptytext->s_name), juce::Colours::grey);
    // The attribute adds to a fixed margin of 2: an "indent" of 20 starts the text 22 pixels from
    // the left. The top indent is 3.
    setIndents (static_cast<int> (b->indent) + 2, 3);
    // The editor listens to itself, which is how its own text changes reach textEditorTextChanged.
    addListener (this);
}

void SearchEditor::textEditorTextChanged (juce::TextEditor&)
{
    // The temporary string lives until the whole statement ends, so its UTF-8 pointer stays valid
    // while gensym reads it. Clearing the field sends the empty symbol.
    object_notify (box, gensym ("searchtext"), gensym (getText().toRawUTF8()));
}

void searchentry_init (void* p)
{
    auto* x = static_cast<t_searchentry*> (p);
    // Made first, because searchentry_free releases it even when making the box fails halfway.
    qor::members_new(x->editor);
    x->deboss = 0;
    x->indent = 0;
    x->fontname = gensym ("Arial");
    x->fontsize = 12;
    x->emptytext = gensym ("");
}

void* searchentry_new (t_symbol*, long argc, t_atom* argv)
{
    return uiboxes_newbox (s_searchentry, BOXFLAG_NOFRAME | BOXFLAG_GROWBOTH, argc, argv, searchentry_init);
}

// The box is freed before the holder, since searchentry_freepatcherview writes through the holder
// and must find it if a view goes during jbox_free.
void searchentry_free (t_searchentry* x)
{
    jbox_free (&x->b);
    qor::members_free(x->editor);
}

void searchentry_newpatcherview (t_searchentry* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (view == nullptr)
        return;
    // The view is offered a new editor, and the box remembers it only when the call answers
    // non-null. A further view replaces the remembered one.
    auto* e = patcherview_handover (view, &x->b.b_ob, new SearchEditor (x));
    if (e == nullptr)
        return;
    *x->editor = e;
}

void searchentry_freepatcherview (t_searchentry* x, t_object*) { *x->editor = nullptr; }
void nothing (t_object*, t_object*) {}

// One method serves the three box types because each begins with its t_jbox.
t_errorcode box_notify (t_jbox* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    return jbox_notify (x, s, msg, sender, data);
}

// ---- divider -------------------------------------------------------------------------------------

struct t_hostline {
    t_jbox b;
    double linecolor[4];
};

t_class* s_hostline = nullptr;

void hostline_init (void* p)
{
    auto* x = static_cast<t_hostline*> (p);
    x->linecolor[0] = x->linecolor[1] = x->linecolor[2] = 0.65;
    x->linecolor[3] = 1.0;
}

void* hostline_new (t_symbol*, long argc, t_atom* argv)
{
    return uiboxes_newbox (s_hostline, BOXFLAG_NOFRAME, argc, argv, hostline_init);
}

// The line lies along the top or left edge, not the middle: a 200 by 5 box gets a 200 by 1 line at
// the top, a 5 by 200 box a 1 by 200 line at the left. A square box counts as wide.
void hostline_paint (t_hostline* x, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics (view);
    if (g == nullptr)
        return;
    t_rect r {};
    jbox_get_rect_for_view (&x->b.b_ob, view, &r);
    jgraphics_set_source_rgba (g, x->linecolor[0], x->linecolor[1], x->linecolor[2], x->linecolor[3]);
    // one pixel along the longer side, whatever height the box was given
    if (r.width >= r.height)
        jgraphics_rectangle (g, 0, 0, r.width, 1);
    else
        jgraphics_rectangle (g, 0, 0, 1, r.height);
    jgraphics_fill (g);
}

// Holds what the three classes share. The class comes back unregistered, so the caller can add its
// methods and attributes before class_register.
t_class* newClass (const char* name, method make, method free, long size)
{
    t_class* c = class_new (name, make, free, size, nullptr, A_GIMME, 0);
    // Has the constructor receive a dictionary among its arguments; uiboxes_newbox gives up
    // without one.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, 0);
    class_addmethod (c, as_method (box_notify), "notify", A_CANT, 0);
    return c;
}


} // namespace

// The class pointer is compared, not the name, so a "searchentry" defined elsewhere, whose layout
// may differ, is never cast to this struct. In that case s_searchentry stays null and the answer
// is null.
juce::TextEditor* searchentry_geteditor (t_object* box)
{
    return box != nullptr && s_searchentry != nullptr && object_class (box) == s_searchentry
               ? reinterpret_cast<t_searchentry*> (box)->editor->getComponent()
               : nullptr;
}

QOR_BEGIN_C

void uiboxes_initclasses (void)
{
    uiboxes_initmoreclasses();
    // Two tests guard each class: the static tells that this function has already made it, the
    // lookup that some other code owns the name. In the second case the static stays null and the
    // other definition is left alone.
    if (s_textbutton == nullptr && ! uiboxes_defined ("textbutton"))
    {
        t_class* c = newClass ("textbutton", as_method (textbutton_new), as_method (jbox_free), sizeof (t_textbutton));
        class_addmethod (c, as_method (textbutton_paint), "paint", A_CANT, 0);
        class_addmethod (c, as_method (textbutton_mousedown), "mousedown", A_CANT, 0);
        class_addmethod (c, as_method (textbutton_mouseup), "mouseup", A_CANT, 0);
        // These strings own the offset texts that the table below only points to, so they must
        // live until setAttrs returns. Their order has to match the o[...] indices in the table.
        const std::string o[] = {
            std::to_string (offsetof (t_textbutton, text)),     std::to_string (offsetof (t_textbutton, texton)),
            std::to_string (offsetof (t_textbutton, mode)),     std::to_string (offsetof (t_textbutton, state)),
            std::to_string (offsetof (t_textbutton, border)),   std::to_string (offsetof (t_textbutton, fontname)),
            std::to_string (offsetof (t_textbutton, fontsize)), std::to_string (offsetof (t_textbutton, fontface)),
            std::to_string (offsetof (t_textbutton, textcolor)), std::to_string (offsetof (t_textbutton, annotation)),
        };
        const char* attrs[] = {"text", "symbol", o[0].c_str(), "texton", "symbol", o[1].c_str(), "mode", "long",
                               o[2].c_str(), "state", "long", o[3].c_str(), "border", "long", o[4].c_str(), "fontname",
                               "symbol", o[5].c_str(), "fontsize", "float64", o[6].c_str(), "fontface", "symbol",
                               o[7].c_str(), "textcolor", "rgba", o[8].c_str(), "annotation", "symbol", o[9].c_str(),
                               nullptr};
        setAttrs (c, attrs);
        class_register (gensym ("box"), c);
        s_textbutton = c;
    }
    if (s_searchentry == nullptr && ! uiboxes_defined ("searchentry"))
    {
        // Needs its own free method for the editor holder; the other two classes own nothing
        // beyond the box and use jbox_free directly.
        t_class* c = newClass ("searchentry", as_method (searchentry_new), as_method (searchentry_free), sizeof (t_searchentry));
        class_addmethod (c, as_method (searchentry_newpatcherview), "newpatcherview", A_CANT, 0);
        class_addmethod (c, as_method (searchentry_freepatcherview), "freepatcherview", A_CANT, 0);
        class_addmethod (c, as_method (nothing), "patcherview_vis", A_CANT, 0);
        class_addmethod (c, as_method (nothing), "patcherview_invis", A_CANT, 0);
        const std::string o[] = {
            std::to_string (offsetof (t_searchentry, deboss)),   std::to_string (offsetof (t_searchentry, indent)),
            std::to_string (offsetof (t_searchentry, fontname)), std::to_string (offsetof (t_searchentry, fontsize)),
            std::to_string (offsetof (t_searchentry, emptytext)),
        };
        const char* attrs[] = {"deboss", "long", o[0].c_str(), "indent", "long", o[1].c_str(), "fontname", "symbol",
                               o[2].c_str(), "fontsize", "float64", o[3].c_str(), "emptytext", "symbol", o[4].c_str(),
                               nullptr};
        setAttrs (c, attrs);
        class_register (gensym ("box"), c);
        s_searchentry = c;
    }
    if (s_hostline == nullptr && ! uiboxes_defined ("host.line"))
    {
        t_class* c = newClass ("host.line", as_method (hostline_new), as_method (jbox_free), sizeof (t_hostline));
        class_addmethod (c, as_method (hostline_paint), "paint", A_CANT, 0);
        const std::string o = std::to_string (offsetof (t_hostline, linecolor));
        const char* attrs[] = {"linecolor", "rgba", o.c_str(), nullptr};
        setAttrs (c, attrs);
        class_register (gensym ("box"), c);
        s_hostline = c;
    }
}

QOR_END_C

bool uiboxes_defined (const char* name)
{
    return class_findbyname (gensym ("box"), gensym (name)) != nullptr;
}

// The class's struct must begin with a t_jbox. The order matters: `init` runs on the raw object
// first, because a failing jbox_new leads to object_free, whose class method may read those
// fields. Attributes follow once the box exists, as some setters redraw it, and jbox_ready comes
// last.
void* uiboxes_newbox (t_class* c, long flags, long argc, t_atom* argv, void (*init) (void*))
{
    t_dictionary* d = object_dictionaryarg (argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* b = static_cast<t_jbox*> (object_alloc (c));
    if (b == nullptr)
        return nullptr;
    init (b);
    if (jbox_new (b, flags, argc, argv) != QOR_ERR_NONE)
    {
        object_free (b);
        return nullptr;
    }
    b->b_object = &b->b_ob;
    attr_dictionary_process (b, d);
    jbox_ready (b);
    return b;
}
