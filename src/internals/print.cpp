// Console boxes: print posts what it receives against itself (and can show it
// in a popup bubble next to its box); error outputs the errors objects post,
// through the error listeners.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/object/class_methods.h"
#include "core/object/count16.h"
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "core/object/error_dispatch.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_sysmem.h"

using qor::builtin::as_method;

namespace {

// Size of a posted line with its terminating zero, so at most 2047 bytes of text are kept.
constexpr size_t kLineMax = 2048;

struct t_print {
    t_object ob;
    // What the box prints under: a symbol, an int or a float from its first argument, or the
    // symbol print.
    t_atom name;
    char popup;
    void* bubble;       // popup bubble handle, made on demand
    char* popuptext;    // owned
    t_qelem* qelem;     // shows the popup on the main thread
};

t_class* s_print_class = nullptr;

// Shows the popup through the view layer when it has registered a hook for it.
void print_showpopup(t_print* x)
{
    if (!x->popuptext)
        return;
    // The symbol is looked up once, but its s_thing is read on each call, so a hook registered
    // later is still found.
    static t_symbol* const s_hook = gensym("#popup_show");
    if (t_object* hook = static_cast<t_object*>(s_hook->s_thing))
        object_method(hook, QOR_CSYM(show), x, x->popuptext);
}

// Common end of all the message methods: posts the text and, with popup on, keeps a copy for
// print_showpopup, which runs later from the qelem and so can't use the caller's string.
void print_line(t_print* x, const std::string& text)
{
    std::string line = text.size() >= kLineMax ? text.substr(0, kLineMax - 1) : text;
    // The text goes through "%s", so a percent sign in a received message is not taken as a
    // format.
    object_post(&x->ob, "%s", line.c_str());
    if (x->popup) {
        // The copy is made before the old text is freed: if malloc fails, the previous text stays
        // valid for the popup.
        char* copy = static_cast<char*>(std::malloc(line.size() + 1));
        if (copy) {
            std::memcpy(copy, line.c_str(), line.size() + 1);
            std::free(x->popuptext);
            x->popuptext = copy;
        }
        if (x->qelem)
            qelem_set(x->qelem);
    }
}

// Text of the atoms, or an empty string when there are none or the conversion fails. The buffer
// that atom_gettext hands back is copied and then released here, so callers own nothing.
std::string atoms_as_text(long ac, t_atom* av)
{
    if (ac <= 0 || !av)
        return {};
    long size = 0;
    char* text = nullptr;
    if (atom_gettext(ac, av, &size, &text, 2) != QOR_ERR_NONE || !text)
        return {};
    std::string s(text);
    sysmem_freeptr(text);
    return s;
}

void* print_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_print*>(object_alloc(s_print_class));
    if (!x)
        return nullptr;
    // Counts the arguments before the first attribute. With "foo @popup 1" this is 1 and the name
    // is foo; with "@popup 1" alone it is 0 and the name falls back to print.
    long plain = attr_args_offset(static_cast<t_int32>(ac), av);
    if (plain > 0 && av && (av[0].a_type == A_SYM || av[0].a_type == A_LONG || av[0].a_type == A_FLOAT))
        x->name = av[0];
    else
        atom_setsym(&x->name, QOR_CSYM(print));
    attr_args_process(x, qor::clamp_count16(ac), av);
    return x;
}

void print_free(t_print* x)
{
    // The qelem goes first, because its callback reads popuptext.
    if (x->qelem)
        qelem_free(x->qelem);
    x->qelem = nullptr;
    std::free(x->popuptext);
    x->popuptext = nullptr;
    x->bubble = nullptr;
}

void print_bang(t_print* x)
{
    print_line(x, "bang");
}
void print_int(t_print* x, t_atom_long n)
{
    // A 64-bit number needs at most 20 characters and the terminating zero.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
    print_line(x, buf);
}
void print_float(t_print* x, double f)
{
    // "%f" writes large values in full: the largest double has 309 digits before the point, so
    // with sign, point and six decimals it takes 317 characters.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", f);
    print_line(x, buf);
}
void print_list(t_print* x, t_symbol*, long ac, t_atom* av)
{
    print_line(x, atoms_as_text(ac, av));
}
void print_anything(t_print* x, t_symbol* s, long ac, t_atom* av)
{
    std::string sel = s ? s->s_name : "";
    // A selector that fills the line by itself leaves no room for the atoms, so they are not
    // converted at all.
    if (sel.size() >= kLineMax - 1) {
        print_line(x, sel);
        return;
    }
    print_line(x, sel + " " + atoms_as_text(ac, av));
}

void print_dblclick(t_print*)
{
    post_show();
}

// Gives the name to show in the console. The default name print is answered with the empty symbol,
// and a number is turned into a symbol of its text, so 5 becomes the symbol 5.
void print_postname(t_print* x, t_symbol** out)
{
    if (!out)
        return;
    if (x->name.a_type == A_SYM) {
        *out = x->name.a_w.w_sym == QOR_CSYM(print) ? QOR_CSYM(empty) : x->name.a_w.w_sym;
        return;
    }
    char buf[64];
    qor::builtin::atom_text(&x->name, buf, sizeof buf);
    *out = gensym(buf);
}

void print_assist(t_print*, void*, long m, long, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, " Anything to be Printed in Qor Window");
}

// Setter of the popup attribute. The qelem exists only while popup is on, so boxes that never use
// it don't hold one.
t_errorcode print_attr_setpopup(t_print* x, void*, long ac, t_atom* av)
{
    // A missing value counts as off, and any nonzero number is stored as 1.
    char on = (ac > 0 && av && atom_getlong(av) != 0) ? 1 : 0;
    // Setting the same state again must not touch the qelem, which may still have a popup waiting.
    if (on == x->popup)
        return QOR_ERR_NONE;
    x->popup = on;
    if (on) {
        if (!x->qelem)
            x->qelem = qelem_new(x, as_method(print_showpopup));
    } else if (x->qelem) {
        // Freeing the qelem also drops a popup that was asked for but not yet shown.
        qelem_free(x->qelem);
        x->qelem = nullptr;
    }
    return QOR_ERR_NONE;
}

// --- error -----------------------------------------------------------------------

struct t_error {
    t_object ob;
    void* out;
    // 1 while the object is subscribed. It is changed only together with the subscription.
    char listening;
};

t_class* s_error_class = nullptr;

void error_listen(t_error* x, t_atom_long n)
{
    const char on = n != 0 ? 1 : 0;
    // Keeps the calls paired: sending 1 twice subscribes once, so a single 0 or the free method
    // ends it.
    if (on == x->listening)
        return;
    x->listening = on;
    if (on)
        error_subscribe(&x->ob);
    else
        error_unsubscribe(&x->ob);
}

void* error_new(t_atom_long initial)
{
    auto* x = static_cast<t_error*>(object_alloc(s_error_class));
    if (!x)
        return nullptr;
    // The outlet comes before the subscription, since error_error writes to it as soon as errors
    // arrive.
    x->out = outlet_new(x, nullptr);
    error_listen(x, initial);
    return x;
}

void error_free(t_error* x)
{
    // Without this the dispatcher would keep a pointer to a freed object.
    if (x->listening)
        error_unsubscribe(&x->ob);
    x->listening = 0;
}

void error_int(t_error* x, t_atom_long n)
{
    error_listen(x, n);
}
void error_float(t_error* x, double f)
{
    // The fraction is cut off, so 0.5 turns listening off and 1.5 turns it on.
    error_listen(x, static_cast<t_atom_long>(f));
}
// Passes an error on unchanged, with the received selector in front of its atoms. The count is
// clamped because the outlet call takes a 16-bit one.
void error_error(t_error* x, t_symbol* s, long ac, t_atom* av)
{
    outlet_anything(x->out, s, qor::clamp_count16(ac), av);
}

void error_assist(t_error*, void*, long m, long, char* s)
{
    std::snprintf(s, 512, m == 1 ? " 1 Turns Error Listening On, 0 Turns It Off" : " Error Message Output");
}

}  // namespace

QOR_BEGIN_C

void print_initclass(void)
{
    if (s_print_class)
        return;
    t_class* c = class_new("print", as_method(print_new), as_method(print_free), sizeof(t_print), nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"bang", as_method(print_bang), {}},
        {"int", as_method(print_int), {A_LONG}},
        {"float", as_method(print_float), {A_FLOAT}},
        {"list", as_method(print_list), {A_GIMME}},
        {"anything", as_method(print_anything), {A_GIMME}},
        {"dblclick", as_method(print_dblclick), {A_CANT}},
        {"assist", as_method(print_assist), {A_CANT}},
        {"postname", as_method(print_postname), {A_CANT}},
    });
    // No getter is given, so the value is read at the field's offset; the setter is needed because
    // a change also makes or frees the qelem.
    class_addattr(c, attr_offset_new("popup", QOR_CSYM(char), 0, nullptr, as_method(print_attr_setpopup),
                                     static_cast<long>(offsetof(t_print, popup))));
    t_symbol* sym = QOR_CSYM(symbol);
    t_symbol* lng = QOR_CSYM(long);
    class_attr_addattr_parse(c, "popup", "style", sym, 0, "onoff");
    class_attr_addattr_parse(c, "popup", "label", sym, 0, "\"Popup When Message Received\"");
    class_attr_addattr_parse(c, "popup", "basic", lng, 0, "1");
    class_attr_addattr_parse(c, "popup", "category", sym, 0, "Behavior");
    class_attr_addattr_parse(c, "popup", "default", sym, 0, "0");
    class_register(QOR_CSYM(box), c);
    s_print_class = c;
}

void error_initclass(void)
{
    if (s_error_class)
        return;
    // A missing argument arrives as 0, so the box starts without listening.
    t_class* c = class_new("error", as_method(error_new), as_method(error_free), sizeof(t_error), nullptr,
                           A_DEFLONG, 0);
    qor::add_messages(c, {
        {"int", as_method(error_int), {A_LONG}},
        {"float", as_method(error_float), {A_FLOAT}},
        {"error", as_method(error_error), {A_GIMME}},
        {"assist", as_method(error_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_error_class = c;
}

QOR_END_C
