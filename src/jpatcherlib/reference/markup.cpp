// The markup box: its text, attributes and elements, laying the text out in
// each view's component, and what a clicked link sends.
#include "jpatcherlib/reference/markup.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/reference/markup_layout.h"
#include "jpatcherlib/view/containedcomponent.h"
#include "qor/qor.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_linklist.h"
#include "qor/qor_string.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// Keeps one source text per box and shows it in a separate component for each patcher view.
// Messages and attribute setters replace the text through setText and then call relayout, which
// runs a temporary layout object over the text for each component. Other attributes reach relayout
// through markup_notify. Clicked links come back through markup_action and go to the listener, the
// outlet or a named receiver. The views own the components, so the box only lists them and clears
// their owner pointer when either side goes away.
struct t_markup {
    t_jbox b;
    // one component per view, in the order the views asked (the views own them)
    std::vector<std::pair<t_object*, MarkupComponent*>>* views;
    void* outlet;
    t_int32 border;
    char* text;
    t_jrgba textcolor;
    t_jrgba linkcolor;
    t_jrgba bgcolor;
    t_object* listener;
    t_symbol* listenermessage;
    t_int32 justification;
    char linkunderline;
    char linkbold;
    char preservehref;
    char noviewport;
    t_hashtab* elements;
    t_string* textobj;   // what the text attribute answers: kept by the box, lent to callers
};

t_class* s_markup_class = nullptr;

// The copy is made before the old text is freed, so t may point into the current text, and a
// failed allocation leaves that text in place. t must not be null; the callers put an empty string
// in its place.
void setText(t_markup* x, const char* t)
{
    const size_t n = std::strlen(t);
    char* copy = sysmem_newptr((t_ptr_int) n + 1);
    if (!copy)
        return;
    std::memcpy(copy, t, n + 1);
    sysmem_freeptr(x->text);
    x->text = copy;
}

// The atoms as text; empty when there are none.
std::string atomsText(long ac, t_atom* av, bool quoteSpaces)
{
    if (ac <= 0 || !av)
        return {};
    long size = 0;
    char* t = nullptr;
    std::string out;
    // With quoteSpaces a symbol containing spaces can be told apart from several symbols; the raw
    // flag writes symbols as they are. The set message and the text attribute ask for the first
    // form, append and prepend for the second.
    if (atom_gettext(ac, av, &size, &t, quoteSpaces ? 0 : ATOM_GETTEXT_RAW_SYMBOLS) == QOR_ERR_NONE && t)
        out = t;
    sysmem_freeptr(t);
    return out;
}

// The layout object lives only for this call: it receives the component and the styles, then the
// text and the element table, and parse does the work. The styles come from the box on each run,
// so a changed font or colour needs nothing more than another layout.
void layoutIn(t_markup* x, MarkupComponent* c)
{
    t_object* lay = static_cast<t_object*>(object_new(gensym("nobox"), gensym("layout")));
    if (!lay)
        return;
    object_method(lay, gensym("setcomponent"), c);
    object_method(lay, gensym("setbgcolor"), &x->bgcolor);
    object_method(lay, gensym("setjustification"), (void*) (t_atom_long) x->justification);
    t_symbol* face = x->b.b_fontname && x->b.b_fontname->s_name[0] ? x->b.b_fontname : gensym("Arial");
    // Rounds to the nearest whole size: 12.4 gives 12 and 12.5 gives 13. A size of zero or less
    // becomes 12, just as a missing font name becomes Arial.
    const long size = x->b.b_fontsize > 0 ? (long) (x->b.b_fontsize + 0.5) : 12;
    object_method(lay, gensym("setinitialfont"), face, (void*) (t_atom_long) size, &x->textcolor);
    object_method(lay, gensym("setlinkstyle"), (void*) (t_atom_long) x->linkbold, (void*) (t_atom_long) x->linkunderline,
                  &x->linkcolor);
    object_method(lay, gensym("initparsing"), x->text, x->elements);
    // A null result means the text could not be parsed. The error line and message belong to the
    // layout object, so they are read before it is freed below.
    if (object_method(lay, gensym("parse")) == nullptr)
    {
        object_error(&x->b.b_ob, "parsing error at line %ld: %s", layout_geterrorline(lay), layout_geterrorstring(lay));
        object_error(&x->b.b_ob, "text: <foo>%s</foo>", x->text);
    }
    object_free(lay);
    // Repainted after a parsing error too, since the component may have changed before the parser
    // stopped.
    c->repaint();
}

// Lays the text out anew in every view's component.
void relayout(t_markup* x)
{
    // Null means that no text has been set yet, which differs from an empty text: an empty one is
    // still laid out and so clears the display.
    if (!x->text)
        return;
    for (auto& v : *x->views)
        layoutIn(x, v.second);
    if (!x->views->empty())
        jbox_redraw(&x->b);
}

// ---- messages ------------------------------------------------------------------------------

void markup_set(t_markup* x, t_symbol*, long ac, t_atom* av)
{
    // With no atoms the text becomes empty, so a bare set message clears the box. The text
    // attribute treats that case differently and keeps the old text.
    setText(x, atomsText(ac, av, true).c_str());
    relayout(x);
}

void markup_append(t_markup* x, t_symbol*, long ac, t_atom* av)
{
    if (ac <= 0)
        return;
    // Built in a separate string and then stored through setText. The space is added in all cases:
    // appending b to a gives "a b", and appending b to an empty text gives " b".
    std::string t = x->text ? x->text : "";
    t += ' ';
    t += atomsText(ac, av, false);
    setText(x, t.c_str());
    relayout(x);
}

void prependText(t_markup* x, const std::string& front)
{
    std::string t = front;
    // The separating space is added only when there is text to separate from: putting a before b
    // gives "a b", before an empty text just "a".
    if (x->text && x->text[0])
    {
        t += ' ';
        t += x->text;
    }
    setText(x, t.c_str());
    relayout(x);
}

void markup_prepend(t_markup* x, t_symbol*, long ac, t_atom* av)
{
    prependText(x, atomsText(ac, av, false));
}

// Takes a plain C string instead of atoms, so the text goes in exactly as written, without a trip
// through the atom parser. Null counts as empty.
void markup_prepend2(t_markup* x, const char* text)
{
    prependText(x, text ? text : "");
}

void markup_define_element(t_markup* x, t_symbol*, long ac, t_atom* av)
{
    // The arguments are name, format, four on/off values and a colour. The first five are
    // required; the last on/off value and the colour may be left out.
    if (ac < 5)
    {
        object_error(&x->b.b_ob, "not enough arguments for define_element");
        return;
    }
    t_symbol* name = atom_getsym(av);
    t_symbol* format = atom_getsym(av + 1);
    // Maps a nonzero argument to -1, and zero or a missing one to 0. The bounds test is what makes
    // on(5) valid when only five arguments were given.
    auto on = [&](long i) { return i < ac && atom_getlong(av + i) != 0 ? -1L : 0L; };
    t_jrgba colour {0, 0, 0, 0};
    bool hasColour = false;
    if (ac >= 7)
    {
        markup_parsecolor(atom_getsym(av + 6)->s_name, &colour);
        hasColour = true;
    }
    // without a sixth argument the element is not underlined
    t_markupelement* e = element_new(name, format, on(2), on(3), on(4), on(5), hasColour ? &colour : nullptr);
    if (!e)
        return;
    // A new definition replaces the old one of that name. This comes after the null test above, so
    // a failed element_new leaves the old definition in force. Nothing is laid out here: text
    // already on display picks up the change at its next layout.
    hashtab_delete(x->elements, name);
    hashtab_store(x->elements, name, reinterpret_cast<t_object*>(e));
}

void markup_undefine_element(t_markup* x, t_symbol* name)
{
    hashtab_delete(x->elements, name);
}

// A link was clicked: its target as a symbol, as a message to a listener or
// the outlet, or (after a semicolon) to a named receiver.
void markup_action(t_markup* x, const char* target)
{
    if (!target)
        return;
    // Both the listener and its message must be set; with only one of them the link goes to the
    // outlet.
    const bool listening = x->listener && x->listenermessage;
    if (x->preservehref)
    {
        // The target goes out in one piece, spaces and semicolons included. The listener gets it
        // as a C string here but as a count and atoms further down, so its method has to match the
        // preservehref setting.
        if (listening)
            object_method(x->listener, x->listenermessage, target);
        else
            outlet_anything(x->outlet, gensym(target), 0, nullptr);
        return;
    }
    long ac = 0;
    t_atom* av = nullptr;
    // A target that yields no atoms, such as an empty one, sends nothing.
    if (atom_setparse(&ac, &av, target) != QOR_ERR_NONE || ac <= 0 || !av)
    {
        sysmem_freeptr(av);
        return;
    }
    // The outlet calls take a short count, so longer lists are cut at 32767 atoms. The listener is
    // given the full count.
    const short n = (short) std::min<long>(ac, 32767);
    if (atom_gettype(av) != A_SEMI)
    {
        // The first atom picks the form of output: "open a 3" sends the message open with a and 3,
        // "5" sends an int, "2.5" a float and "1 2" a list. The int and float cases need exactly
        // one atom, as the rest would otherwise be lost.
        if (listening)
            object_method(x->listener, x->listenermessage, (void*) (t_atom_long) ac, av);
        else if (atom_gettype(av) == A_SYM)
            outlet_anything(x->outlet, atom_getsym(av), n - 1, av + 1);
        else if (ac == 1 && atom_gettype(av) == A_LONG)
            outlet_int(x->outlet, atom_getlong(av));
        else if (ac == 1 && atom_gettype(av) == A_FLOAT)
            outlet_float(x->outlet, atom_getfloat(av));
        else
            outlet_list(x->outlet, nullptr, n, av);
    }
    else if (ac >= 3 && atom_gettype(av + 1) == A_SYM && atom_gettype(av + 2) == A_SYM)
    {
        // For "; foo bar 1" the atoms are the semicolon, foo, bar and 1: the object bound to foo
        // gets bar with one argument, n - 3. If nothing is bound to the name, the click has no
        // effect. This form passes by both listener and outlet.
        auto* receiver = static_cast<t_object*>(atom_getsym(av + 1)->s_thing);
        if (receiver)
            typedmess(receiver, atom_getsym(av + 2), n - 3, av + 3);
    }
    sysmem_freeptr(av);
}

const char* markup_escapedtext(t_markup*, const char* text)
{
    return markup_escapedtext_util(text);
}

// The text attribute as display text (new memory the caller frees), called
// with the attribute's value, which is not needed here.
void markup_getattrtext(t_markup* x, t_symbol* name, long, t_atom*, long* len, char** text)
{
    // For any other attribute name the caller's variables are left untouched.
    if (name != gensym("text") || !len || !text)
        return;
    const char* t = x->text ? x->text : "";
    const size_t n = std::strlen(t);
    *text = sysmem_newptr((t_ptr_int) n + 1);
    // If the allocation failed, the caller sees a null text with length 0.
    if (*text)
        std::memcpy(*text, t, n + 1);
    *len = *text ? (long) n : 0;
}

t_errorcode markup_notify(t_markup* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    // Only changes to the box's own attributes matter here. Whatever the notice is, it is passed
    // on to jbox_notify at the end.
    if (msg == gensym("attr_modified") && sender == x && data)
    {
        // the text's and the border's own settings have laid it out already
        auto* name = static_cast<t_symbol*>(object_method(data, gensym("getname")));
        if (name && name != gensym("text") && name != gensym("border"))
        {
            long n = 0;
            t_atom* av = nullptr;
            // The paint mark on an attribute decides whether a change needs a new layout, so a new
            // attribute that affects the text only has to be marked in markup_initclass. The font
            // attributes are listed by name and count with or without the mark.
            const bool paints = object_attr_attr_getvalueof(x, name, gensym("paint"), &n, &av) == QOR_ERR_NONE && n > 0
                                && atom_getlong(av) != 0;
            sysmem_freeptr(av);
            if (paints || name == gensym("fontname") || name == gensym("fontsize") || name == gensym("fontface"))
                relayout(x);
        }
    }
    return jbox_notify(&x->b, s, msg, sender, data);
}

void markup_newpatcherview(t_markup* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!view)
        return;
    // A view that asks twice keeps its first component; markup_freepatcherview relies on there
    // being one entry per view.
    for (auto& v : *x->views)
        if (v.first == view)
            return;
    // noviewport is read only here, so changing it later affects components made from then on, not
    // those already in a view.
    auto* c = new MarkupComponent(&x->b.b_ob, x->noviewport == 0);
    c->setBorderSize((int) x->border);
    if (patcherview_handover(view, &x->b.b_ob, c) == nullptr)
        return;
    // Recorded only once the view has taken the component. From then on relayout and the setters
    // reach it through the list.
    x->views->emplace_back(view, c);
    if (x->text)
        layoutIn(x, c);
}

// The view deletes its component: forget it, so nothing reaches it later.
void markup_freepatcherview(t_markup* x, t_object* view)
{
    auto& v = *x->views;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->first == view)
        {
            // The component outlives its entry in the list, so its pointer back to the box is
            // cleared before the entry goes. Returning right after the erase matters too, because
            // the iterator is no longer valid.
            it->second->setOwner(nullptr);
            v.erase(it);
            return;
        }
}

// Visibility changes need no work: a component stays in the list, and is laid out with the others,
// from newpatcherview until freepatcherview.
void markup_nothing(t_markup*, t_object*) {}

void markup_assist(t_markup*, void*, long io, long index, char* s)
{
    if (!s)
        return;
    // Only the first inlet and the first outlet have a description; other indices get an empty
    // string, so the buffer is always written.
    std::strcpy(s, io == 1 ? (index == 0 ? "Messages to Set or Modify Text" : "")
                           : (index == 0 ? "Output When Link Clicked" : ""));
}

// Writes three runs straight into each component, without the parser and without changing the
// stored text. Only the middle run is bold, so the output shows how runs of different fonts join
// up.
void markup_test(t_markup* x)
{
    for (auto& v : *x->views)
    {
        HypertextComponent* t = v.second->getLayout();
        t->clear();
        const juce::Font plain(juce::String("Arial"), 13.0f, juce::Font::plain);
        t->appendText("foo", plain, juce::Colours::black);
        t->appendText("bar", plain.boldened(), juce::Colours::black);
        t->appendText("bas", plain, juce::Colours::black);
    }
    jbox_redraw(&x->b);
}

// ---- attribute settings ---------------------------------------------------------------------

t_errorcode text_set(t_markup* x, t_object*, long ac, t_atom* av)
{
    // The value may come as a string object, as a single symbol or as a list of atoms. The first
    // two are taken literally; a list is turned into text with quoting, so that its symbols stay
    // distinct.
    if (ac >= 1 && av && atom_gettype(av) == A_OBJ)
    {
        const char* t = static_cast<const char*>(object_method(atom_getobj(av), gensym("getptr")));
        setText(x, t ? t : "");
    }
    else if (ac == 1 && av && atom_gettype(av) == A_SYM)
        setText(x, atom_getsym(av)->s_name);
    else
    {
        const std::string t = atomsText(ac, av, true);
        // An empty list leaves the old text alone. To clear the text through the attribute, pass
        // an empty symbol or an empty string object.
        if (!t.empty())
            setText(x, t.c_str());
    }
    relayout(x);
    return QOR_ERR_NONE;
}

t_errorcode text_get(t_markup* x, t_object*, long* ac, t_atom** av)
{
    if (!ac || !av)
        return QOR_ERR_GENERIC;
    // An atom supplied by the caller is reused; otherwise one is allocated and becomes the
    // caller's to free. That holds for the atom only, not for the string object it refers to.
    if (*ac < 1 || !*av)
    {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
    }
    // Callers (saving, the inspector) hold the answer by reference and never
    // free it: the box keeps one string and brings it up to date.
    const char* t = x->text ? x->text : "";
    // Made on the first request. Later requests change the same object, so a caller still holding
    // an earlier answer sees the current text rather than the one it asked for.
    if (!x->textobj)
        x->textobj = string_new(t);
    else
        string_setvaluetext(x->textobj, t);
    if (!x->textobj)
        return QOR_ERR_OUT_OF_MEM;
    *ac = 1;
    atom_setobj(*av, &x->textobj->ob);
    return QOR_ERR_NONE;
}

t_errorcode border_set(t_markup* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_GENERIC;
    x->border = (t_int32) atom_getlong(av);
    // All components get the new border before the text is laid out again, so the layout works
    // with the new size. markup_notify skips this attribute because the work is done here.
    for (auto& v : *x->views)
        v.second->setBorderSize((int) x->border);
    relayout(x);
    return QOR_ERR_NONE;
}

t_errorcode justification_set(t_markup* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_GENERIC;
    x->justification = (t_int32) atom_getlong(av);
    const t_atom_long code = x->justification;
    // The attribute's codes are 0 left, 1 center and 2 right, and other values act as left. They
    // are not JUCE's flags, where left is 1, right is 2 and 36 is centred both ways (4 + 32).
    // layoutIn passes the code itself, so the two forms must not be mixed up.
    for (auto& v : *x->views)
        v.second->getLayout()->setJustification(juce::Justification(code == 1 ? 36 : code == 2 ? 2 : 1));
    return QOR_ERR_NONE;
}

// ---- making and freeing ---------------------------------------------------------------------

void* markup_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d)
        return nullptr;
    auto* x = static_cast<t_markup*>(object_alloc(s_markup_class));
    if (!x)
        return nullptr;
    // The list and the element table have to exist before the attributes are processed below,
    // since setters such as border_set and text_set walk the list without testing it.
    qor::members_new(x->views);
    x->elements = hashtab_new(0);
    // The elements are plain memory blocks rather than objects, and the flag tells the table to
    // free them as such.
    hashtab_flags(x->elements, OBJ_FLAG_MEMORY);
    // These defaults are in place before the dictionary is processed, so saved values override
    // them.
    x->textcolor = {0, 0, 0, 1};
    x->linkcolor = {0, 0, 1, 1};
    x->linkunderline = 1;
    if (jbox_new(&x->b, 67, argc, argv) != QOR_ERR_NONE)
    {
        // Runs markup_free on a box that is only partly built, which is why that function has to
        // cope with members that were never made.
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    x->outlet = outlet_new(x, nullptr);
    x->noviewport = 0;
    // Comes after the outlet and the members are made, because it runs the setters with the saved
    // values. jbox_ready follows last, once the box is complete.
    attr_dictionary_process(x, d);
    jbox_ready(&x->b);
    return x;
}

void markup_free(t_markup* x)
{
    jbox_free(&x->b);
    if (x->views)
        for (auto& v : *x->views)
            v.second->setOwner(nullptr);   // the views delete them
    qor::members_free(x->views);
    sysmem_freeptr(x->text);
    // The string lent out by text_get ends with the box, so an answer must not be used after that.
    if (x->textobj)
        object_free(x->textobj);
    if (x->elements)
        object_free(x->elements);
}

void addColour(t_class* c, const char* name, long offset, const char* def, const char* label)
{
    // The colour is stored as four consecutive doubles at the offset, which is the layout of
    // t_jrgba. Its order is red, green, blue, alpha, so the default "0. 0. 1. 1." is opaque blue.
    class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, as_method(jgraphics_attr_setrgba), 0,
                                           offset));
    class_attr_addattr_parse(c, name, "default", gensym("float64"), 0, def);
    class_attr_addattr_parse(c, name, "label", gensym("symbol"), 0, label);
    class_attr_addattr_parse(c, name, "category", gensym("symbol"), 0, "Color");
    class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, "rgba");
    class_attr_addattr_parse(c, name, "basic", gensym("long"), 0, "1");
}

void settings(t_class* c, const char* name, const char* label, const char* category, const char* def)
{
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
    class_attr_addattr_parse(c, name, "category", gensym("symbol"), 0, category);
    // Passing null leaves the attribute without a default, as is done for the text.
    if (def)
        class_attr_addattr_parse(c, name, "default", gensym("long"), 0, def);
}

} // namespace

QOR_BEGIN_C

void markup_initclass(void)
{
    // Called ahead of the guard, so it also runs when the box class already exists.
    markup_layout_initclass();
    if (s_markup_class)
        return;
    t_class* c = class_new("markup", as_method(markup_new), as_method(markup_free), sizeof(t_markup), nullptr, A_GIMME,
                           0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    // Adds the font attributes to the box; layoutIn reads the face and size from them.
    jbox_initclass(c, BOXFLAG_FONTATTRS);
    // These messages can be typed or patched by a user, so their argument types are declared and
    // checked before the method runs.
    qor::add_messages(c, {
        {"set", as_method(markup_set), {A_GIMME}},
        {"append", as_method(markup_append), {A_GIMME}},
        {"prepend", as_method(markup_prepend), {A_GIMME}},
        {"define_element", as_method(markup_define_element), {A_GIMME}},
        {"undefine_element", as_method(markup_undefine_element), {A_SYM}},
        {"__test", as_method(markup_test), {}},
    });
    struct Msg {
        const char* name;
        method fn;
    };
    // These are sent from code with raw C arguments. A_CANT keeps them from being sent out of a
    // patch, where pointers such as a view could not be supplied.
    for (const Msg& m : {Msg {"prepend2", as_method(markup_prepend2)}, Msg {"action", as_method(markup_action)},
                         Msg {"escapedtext", as_method(markup_escapedtext)},
                         Msg {"getattrtext", as_method(markup_getattrtext)}, Msg {"notify", as_method(markup_notify)},
                         Msg {"newpatcherview", as_method(markup_newpatcherview)},
                         Msg {"freepatcherview", as_method(markup_freepatcherview)},
                         Msg {"patcherview_vis", as_method(markup_nothing)},
                         Msg {"patcherview_invis", as_method(markup_nothing)},
                         Msg {"assist", as_method(markup_assist)}})
        class_addmethod(c, m.fn, m.name, A_CANT, 0);

    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
    class_addattr(c, attr_offset_new("border", gensym("long"), 0, nullptr, as_method(border_set),
                                     offsetof(t_markup, border)));
    settings(c, "border", "Border Size", "Appearance", "0");
    // No offset is given because the text is kept as a C string, which the attribute system cannot
    // read directly; both accessors convert.
    class_addattr(c, attr_offset_new("text", gensym("atom"), 0, as_method(text_get), as_method(text_set), 0));
    settings(c, "text", "Source Text", "Text", nullptr);
    class_attr_addattr_parse(c, "text", "style", gensym("symbol"), 0, "text_large_stringobject");
    class_attr_addattr_parse(c, "text", "basic", gensym("long"), 0, "1");
    addColour(c, "bgcolor", offsetof(t_markup, bgcolor), "0. 0. 0. 0.", "Background Color");
    addColour(c, "textcolor", offsetof(t_markup, textcolor), "0. 0. 0. 1.", "Text Color");
    addColour(c, "linkcolor", offsetof(t_markup, linkcolor), "0. 0. 1. 1.", "Link Color");
    class_addattr(c, attr_offset_new("linkunderline", gensym("char"), 0, nullptr, nullptr, offsetof(t_markup, linkunderline)));
    settings(c, "linkunderline", "Underline Links", "Text", "1");
    class_addattr(c, attr_offset_new("linkbold", gensym("char"), 0, nullptr, nullptr, offsetof(t_markup, linkbold)));
    settings(c, "linkbold", "Links in Boldface", "Text", "0");
    class_addattr(c, attr_offset_new("preservehref", gensym("char"), 0, nullptr, nullptr, offsetof(t_markup, preservehref)));
    settings(c, "preservehref", "Output HREFs as Symbols", "Text", "0");
    for (const char* n : {"linkunderline", "linkbold", "preservehref"})
        class_attr_addattr_parse(c, n, "style", gensym("symbol"), 0, "onoff");
    class_addattr(c, attr_offset_new("justification", gensym("long"), 0, nullptr, as_method(justification_set),
                                     offsetof(t_markup, justification)));
    settings(c, "justification", "Justification", "Text", "0");
    class_attr_addattr_parse(c, "justification", "style", gensym("symbol"), 0, "enumindex");
    // The order of the names fixes the stored codes 0, 1 and 2, which justification_set tests by
    // number.
    class_attr_addattr_format(c, "justification", "enumvals", gensym("symbol"), 0, "sss", gensym("left"),
                              gensym("center"), gensym("right"));
    for (const char* n : {"border", "text", "bgcolor", "textcolor", "linkcolor", "linkunderline", "linkbold",
                          "preservehref", "justification"})
    {
        // save writes the value with the patcher, and paint is the mark markup_notify looks for.
        // text and border carry it as well, but are skipped there by name.
        class_attr_addattr_parse(c, n, "save", gensym("long"), 0, "1");
        class_attr_addattr_parse(c, n, "paint", gensym("long"), 0, "1");
    }
    // The listener is a live object pointer, so it is not marked to be saved; whoever wants the
    // clicks sets it again at run time.
    class_addattr(c, attr_offset_new("listener", gensym("object"), 512, nullptr, nullptr, offsetof(t_markup, listener)));
    class_addattr(c, attr_offset_new("listenermessage", gensym("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_markup, listenermessage)));
    class_addattr(c, attr_offset_new("noviewport", gensym("char"), 0, nullptr, nullptr, offsetof(t_markup, noviewport)));
    class_attr_addattr_parse(c, "noviewport", "save", gensym("long"), 0, "1");
    for (const char* n : {"listener", "listenermessage", "noviewport"})
        class_attr_addattr_parse(c, n, "invisible", gensym("long"), 0, "1");
    class_register(gensym("box"), c);
    s_markup_class = c;
}

QOR_END_C

MarkupComponent* markup_getcomponent(t_object* box, t_object* view)
{
    // The class name is checked before the cast, as any box may be passed in. A null view stands
    // for whichever view asked first, and the result is null when the box has no component for the
    // view.
    if (!box || object_classname(box) != gensym("markup"))
        return nullptr;
    for (auto& v : *reinterpret_cast<t_markup*>(box)->views)
        if (v.first == view || view == nullptr)
            return v.second;
    return nullptr;
}
