// The qor object (see qorobject.h): the class, its instance, its attributes and
// the message table. The scheduler controls live in qorobject_sched.cpp, the
// document, file and path messages in qorobject_files.cpp. Messages whose
// handlers live above the kernel go to the application's command hook.
//
// Every message is registered while the method attribute "undocumented" 1 is
// sticky; the messages of the reference pages are then marked 0.
// Attribute changes reach attached clients as "attr_modified" notices (the
// application object listens for "eventinterval").
#include "core/object/class_methods.h"
#include "core/object/attr_decl.h"
#include "core/app/qorobject.h"
#include "core/app/filedialog.h"
#include "core/app/shortcut.h"
#include "core/object/prelude.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/object/alerts.h"
#include "core/app/boxcolors.h"
#include "core/object/console.h"
#include "core/object/msgstack.h"
#include "core/app/fontinfo.h"
#include "core/files/loader_patcher.h"
#include "core/files/pathcache.h"
#include "core/app/qorobject_internal.h"
#include "core/app/appsteps.h"
#include "core/app/translation.h"
#include "core/object/newobject_state.h"
#include "core/app/preferences.h"
#include "qor/qor.h"
#include "core/object/legacy_internal.h"

using namespace qor::qorobj;

namespace {

// Set near the end of qor_initclass, once the class is complete, and tested at its start so that
// the class is made once.
t_class* s_qor_class = nullptr;
t_class* s_zobrin_class = nullptr;
// The one instance, made by m_obj_init; qor_object returns it and QOR_CSYM(qor) is bound to it.
t_qor* s_qor = nullptr;
t_object* s_zobrin = nullptr;
// Becomes true after a first message has reached the extension's object; from then on
// zobrin_anything just forwards.
bool s_zobrin_loaded = false;
// Null until qor_setcommandhook is called, so each use tests it first.
t_qor_commandhook s_commandhook = nullptr;
t_qor_serverhook s_serverhook = nullptr;

// --- commands above the kernel -------------------------------------------------------
//
// Windows, menus, editors, documentation windows and the diagnostics answer
// through the application's hook; without one each does what this build's
// table says (nothing; result 0 where a result is filled).

void ui_list(t_qor* x, t_symbol* s, long ac, t_atom* av)
{
    // Many messages share this handler, so the hook tells them apart by the selector s. The null
    // at the end says that no result is wanted.
    if (s_commandhook)
        s_commandhook(&x->ob, s, ac, av, nullptr);
}

t_errorcode ui_result(t_qor* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    // Set before the hook runs, so the sender reads 0 both without a hook and when the hook leaves
    // the result alone.
    if (rv)
        atom_setlong(rv, 0);
    if (s_commandhook)
        s_commandhook(&x->ob, s, ac, av, rv);
    return QOR_ERR_NONE;
}

// "shortcut" trigger expansion...: a typed-text shortcut.
void qor_shortcut(t_qor*, t_symbol*, long ac, t_atom* av)
{
    // The first atom is the trigger and the rest its expansion: "shortcut t toggle 1" arrives with
    // ac 3 and passes "t" with the two atoms "toggle 1". With fewer than two atoms there is no
    // expansion and nothing is added.
    if (ac >= 2)
        shortcut_addentry(av, ac - 1, av + 1);
}

// These handlers are registered with fixed argument types, so they do not receive the selector;
// the macro supplies it from name, which must therefore match the name in the add_messages table.
#define QOR_UI_FORWARD0(fn, name)                                  \
    void fn(t_qor* x)                                              \
    {                                                              \
        if (s_commandhook)                                         \
            s_commandhook(&x->ob, gensym(name), 0, nullptr, nullptr); \
    }
// The argument is wrapped in one atom, so the hook sees the same form as for a list message. The
// atom lives on the stack: a hook that needs it later must copy it.
#define QOR_UI_FORWARD_LONG(fn, name)                              \
    void fn(t_qor* x, t_atom_long n)                               \
    {                                                              \
        if (s_commandhook) {                                       \
            t_atom a;                                              \
            atom_setlong(&a, n);                                   \
            s_commandhook(&x->ob, gensym(name), 1, &a, nullptr);   \
        }                                                          \
    }
// As above with a symbol in the atom; v is passed on as it came, without a test for null.
#define QOR_UI_FORWARD_SYM(fn, name)                               \
    void fn(t_qor* x, t_symbol* v)                                 \
    {                                                              \
        if (s_commandhook) {                                       \
            t_atom a;                                              \
            atom_setsym(&a, v);                                    \
            s_commandhook(&x->ob, gensym(name), 1, &a, nullptr);   \
        }                                                          \
    }
// Both symbols go in the order they were typed, a1 first.
#define QOR_UI_FORWARD_2SYM(fn, name)                                   \
    void fn(t_qor* x, t_symbol* a1, t_symbol* a2)                       \
    {                                                                   \
        if (s_commandhook) {                                            \
            t_atom a[2];                                                \
            atom_setsym(a, a1);                                         \
            atom_setsym(a + 1, a2);                                     \
            s_commandhook(&x->ob, gensym(name), 2, a, nullptr);         \
        }                                                               \
    }
// n must be a plain number, since it is pasted into FLOAT_ARGS_n: 2 gives {a, b}, which are also
// the parameter names the caller of the macro has to use. The values are gathered in v first
// because the atom array, also called a, hides the parameter a inside the block.
#define QOR_UI_FORWARD_FLOATS(fn, name, n, ...)                         \
    void fn(t_qor* x, __VA_ARGS__)                                      \
    {                                                                   \
        const double v[] = {FLOAT_ARGS_##n};                            \
        if (s_commandhook) {                                            \
            t_atom a[n];                                                \
            for (int i = 0; i < n; ++i)                                 \
                atom_setfloat(a + i, v[i]);                             \
            s_commandhook(&x->ob, gensym(name), n, a, nullptr);         \
        }                                                               \
    }

// Window layer, menu bar and interface windows.
QOR_UI_FORWARD0(ui_hidemenubar, "hidemenubar")
QOR_UI_FORWARD0(ui_showmenubar, "showmenubar")
QOR_UI_FORWARD_LONG(ui_qorinwmenu, "qorinwmenu")
QOR_UI_FORWARD0(ui_refresh, "refresh")
QOR_UI_FORWARD0(ui_clean, "clean")
QOR_UI_FORWARD0(ui_optionsdirty, "optionsdirty")
QOR_UI_FORWARD_LONG(ui_snaptogrid, "snaptogrid")
// Settings kept by the drawing layer, box colours and fonts.
QOR_UI_FORWARD_SYM(ui_favoritefont, "favoritefont")
// "settranslation" name: the language of the next start.
void ui_settranslation(t_qor*, t_symbol* name)
{
    // Handled here directly; the command hook is not told.
    translation_set(name);
}
// Diagnostics.
QOR_UI_FORWARD0(ui_editmenustatus, "editmenustatus")
QOR_UI_FORWARD0(ui_counter, "counter")
QOR_UI_FORWARD0(ui_reset, "reset")
QOR_UI_FORWARD0(ui_size, "size")
QOR_UI_FORWARD0(ui_crash, "crash")
QOR_UI_FORWARD0(ui_debugbreak, "debugbreak")
QOR_UI_FORWARD0(ui_mempagetest, "mempagetest")
QOR_UI_FORWARD0(ui_membench, "membench")
QOR_UI_FORWARD0(ui_killjargon, "killjargon")
QOR_UI_FORWARD0(ui_nameandpassword, "nameandpassword")
// The MIDI system's port report and setup window, through the object bound to
// "#SM" (the commands' hook when there is no MIDI system).
QOR_UI_FORWARD0(ui_midilist_forward, "midilist")
void ui_midilist(t_qor* x)
{
    // The binding is looked up at each call, so a MIDI system that appears after start-up is found
    // too.
    if (void* sm = gensym("#SM")->s_thing)
        object_method(sm, gensym("listinfo"));
    else
        ui_midilist_forward(x);
}
void ui_midisetup(t_qor* x, t_symbol* s, long ac, t_atom* av)
{
    // The arguments reach only the hook; the MIDI object gets a bare "setup".
    if (void* sm = gensym("#SM")->s_thing)
        object_method(sm, gensym("setup"));
    else
        ui_list(x, s, ac, av);
}
QOR_UI_FORWARD_LONG(ui_debug, "debug")
QOR_UI_FORWARD_LONG(ui_mempagealign, "mempagealign")
QOR_UI_FORWARD_LONG(ui_testing_dialogsuppress_forward, "testing_dialogsuppress")
// Automated tests: file dialogs answer at once without showing anything.
void ui_testing_dialogsuppress(t_qor* x, t_atom_long n)
{
    // The file dialogs are switched before the hook hears of it, so whatever the hook does already
    // runs under the new setting.
    filedialog_suppress(n);
    ui_testing_dialogsuppress_forward(x, n);
}
QOR_UI_FORWARD_SYM(ui_printsymvalue, "printsymvalue")
QOR_UI_FORWARD_2SYM(ui_printproperty, "printproperty")
QOR_UI_FORWARD_2SYM(ui_testdialog, "testdialog")
#define FLOAT_ARGS_2 a, b
#define FLOAT_ARGS_3 a, b, c
#define FLOAT_ARGS_4 a, b, c, d
#define FLOAT_ARGS_5 a, b, c, d, e
QOR_UI_FORWARD_FLOATS(ui_test2floats, "test2floats", 2, double a, double b)
QOR_UI_FORWARD_FLOATS(ui_test3floats, "test3floats", 3, double a, double b, double c)
QOR_UI_FORWARD_FLOATS(ui_test4floats, "test4floats", 4, double a, double b, double c, double d)
QOR_UI_FORWARD_FLOATS(ui_test5floats, "test5floats", 5, double a, double b, double c, double d, double e)

void ui_setscrollmultiplier(t_qor* x, double f)
{
    // Packed by hand, as the FLOAT_ARGS_ lists begin at two values.
    if (s_commandhook) {
        t_atom a;
        atom_setfloat(&a, f);
        s_commandhook(&x->ob, gensym("setscrollmultiplier"), 1, &a, nullptr);
    }
}

void ui_goto(t_qor* x, t_atom_long d, t_atom_long m, t_atom_long y)
{
    // The hook gets the three numbers in the order of the message: d, m, y.
    if (s_commandhook) {
        t_atom a[3];
        atom_setlong(a, d);
        atom_setlong(a + 1, m);
        atom_setlong(a + 2, y);
        s_commandhook(&x->ob, gensym("goto"), 3, a, nullptr);
    }
}

// "getboxcolor": the 8-bit red, green and blue of a box colour (0 to 15; the
// lookup gives entry 0 for any other index and posts its line).
void qor_getboxcolor(t_qor*, t_atom_long index, t_symbol* to)
{
    RGBColor rgb = {};
    // An index outside 0 to 15 is replaced by 0 before the cast to short; otherwise 65537 would be
    // cut down to 1 and pass for a real entry.
    box_getcolor(nullptr, static_cast<short>(index < 0 || index > 15 ? 0 : index), &rgb);
    if (void* r = bound(to)) {
        t_atom a[3];
        // The components have 16 bits and the high byte is sent: 0xFFFF gives 255 and 0x8000 gives
        // 128. The three numbers go out as one list, in the order red, green, blue.
        atom_setlong(a, rgb.red >> 8);
        atom_setlong(a + 1, rgb.green >> 8);
        atom_setlong(a + 2, rgb.blue >> 8);
        typedmess(r, QOR_CSYM(list), 3, a);
    }
}

void qor_newtable(t_qor*, t_symbol*, long, t_atom*)
{
    // The message stays registered, so a sender gets this line instead of an unknown message.
    qor_error("qor_newtable: no longer supported");
}

// Private menu fillers and menu updates of the interface commands: called by
// code with their own arguments; nothing to do without the interface.
void ui_private(t_qor*) {}

// "newfromclipboard": the clipboard object of the patcher library opens what
// the clipboard holds as a new document.
void qor_newfromclipboard(t_qor*, t_symbol*, long, t_atom*)
{
    // A fresh object for each message, used for the one call and freed straight after it; whatever
    // "newfrom" opens must not depend on it.
    t_object* clip = static_cast<t_object*>(object_new(gensym("nobox"), gensym("clipboard")));
    if (!clip) {
        qor_error("newfromclipboard: no clipboard");
        return;
    }
    object_method(clip, gensym("newfrom"));
    object_free(clip);
}

// --- messages that do nothing ---------------------------------------------------------

void nothing0(t_qor*) {}
// There is one empty handler for each argument list because the table ties a handler to its
// argument types. A message moved to another type list needs the handler with the matching
// parameters.
void nothing_list(t_qor*, t_symbol*, long, t_atom*) {}
void nothing_long(t_qor*, t_atom_long) {}
void nothing_float(t_qor*, double) {}
void nothing_sym(t_qor*, t_symbol*) {}
void nothing_4long(t_qor*, t_atom_long, t_atom_long, t_atom_long, t_atom_long) {}
// Unlike the other empty handlers this one returns a value, so its callers get a definite null.
void* listfonts(t_qor*)
{
    return nullptr;
}

// --- replies -------------------------------------------------------------------------

void qor_getversion(t_qor*, t_symbol* to)
{
    // The packed version number, in the form that qor_checkpatcherversion takes apart.
    reply_long(to, qorversion());
}

void qor_getsystem(t_qor*, t_symbol* to)
{
    // Sent as a selector without arguments. It is the same name that qor_system compares with, so
    // a patch can answer to what "system" would accept; change the two together.
    reply_bare(to, gensym("macintosh"));
}

void qor_getarch(t_qor*, t_symbol* to)
{
    reply_bare(to, gensym("x64"));
}

void qor_getruntime(t_qor*, t_symbol* to)
{
    // Matches qor_runtime, which runs its message for a number other than 0.
    reply_long(to, 1);
}

// --- conditional and forwarding messages -------------------------------------------

void qor_system(t_qor* x, t_symbol*, long ac, t_atom* av)
{
    // The rest of the message is sent back to the qor object when the name fits: "system macintosh
    // paths 1" has ac 4 and sends "paths" with one atom. With another name, or a second atom that
    // is no symbol, it is dropped without a word.
    if (ac >= 2 && atom_gettype(av) == A_SYM && atom_getsym(av) == gensym("macintosh") && atom_gettype(av + 1) == A_SYM)
        typedmess(x, atom_getsym(av + 1), static_cast<short>(ac - 2), av + 2);
}

void qor_runtime(t_qor* x, t_symbol*, long ac, t_atom* av)
{
    // The result goes through the qor object again, so conditions can be nested: "runtime 1 system
    // macintosh refresh" first sends "system" with two atoms, and that sends "refresh" with none.
    // A leading 0 drops the message, and so does a float, since the type must be long.
    if (ac >= 2 && atom_gettype(av) == A_LONG && atom_getlong(av) != 0 && atom_gettype(av + 1) == A_SYM)
        typedmess(x, atom_getsym(av + 1), static_cast<short>(ac - 2), av + 2);
}

void qor_midi(t_qor*, t_symbol*, long ac, t_atom* av)
{
    // The first atom becomes the selector for the MIDI object and the others its arguments;
    // without such an object nothing happens.
    void* sm = bound(gensym("#SM"));
    if (sm && ac >= 1 && atom_gettype(av) == A_SYM)
        typedmess(sm, atom_getsym(av), static_cast<short>(ac - 1), av + 1);
}

void qor_sendattr(t_qor* x, t_symbol* attr, t_symbol* to)
{
    // Both start empty so that object_attr_getvalueof allocates the atoms; they are this
    // function's to free.
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, attr, &ac, &av) != QOR_ERR_NONE)
        return;
    // The attribute's name is the selector and its value the arguments, so the receiver can tell
    // several replies apart. An attribute with no value sends nothing.
    if (ac > 0 && av)
        typedmess(to ? to->s_thing : nullptr, attr, static_cast<short>(ac), av);
    sysmem_freeptr(av);
}

void qor_sendtonamed(t_qor*, t_symbol*, long ac, t_atom* av)
{
    // Needs a receiver name and a selector; the atoms after them are the arguments. "sendtonamed
    // foo set 3 4" has ac 4 and calls "set" with two.
    if (ac < 2 || atom_gettype(av) != A_SYM || atom_gettype(av + 1) != A_SYM)
        return;
    void* r = atom_getsym(av)->s_thing;
    // A symbol may be bound to something that is not an object, so the binding must have a class
    // name before a message is sent to it.
    if (!r || !object_classname(r))
        return;
    // The typed call wants room for a result; it is not used.
    t_atom rv;
    object_method_typed(r, atom_getsym(av + 1), ac - 2, av + 2, &rv);
}

void qor_dspstatus(t_qor*, t_symbol*, long, t_atom*)
{
    // When nothing is bound to the symbol, a temporary audio object is created in case that brings
    // the audio system up. The binding is therefore read again afterwards, and the object is kept
    // until the message has been sent.
    t_symbol* dsp = QOR_CSYM(dsp);
    t_object* temp = nullptr;
    if (!dsp->s_thing)
        temp = static_cast<t_object*>(object_new(QOR_CSYM(box), gensym("cycle~")));
    if (void* d = dsp->s_thing)
        typedmess(d, gensym("status"), 0, nullptr);
    if (temp)
        object_free(temp);
}

void* qor_getpattr_separator(t_qor*)
{
    // The pointer leads to a string literal: callers may read it but must neither write to it nor
    // free it.
    return const_cast<char*>("::");
}

void* qor_within_freeobject(t_qor*)
{
    // The value travels as a pointer because untyped methods return one; the caller converts it
    // back to a number and must not follow it.
    return reinterpret_cast<void*>(within_freeobject());
}

// "checkpatcherversion": warns when a patcher was saved by a newer major version.
void qor_checkpatcherversion(t_qor*, long major)
{
    const long v = qorversion();
    // One hexadecimal digit each for major, minor and the last part: 0x815 gives 8, 1 and 5,
    // printed as 8.1.5. The same or an older major says nothing, so only a greater one gets to the
    // lines below.
    const long mine = (v >> 8) & 0xF;
    if (mine >= major)
        return;
    post("You are opening a patcher or device created with Qor %ld in an older", major);
    post("version of the software (%ld.%ld.%ld). It's possible that everything", mine, (v >> 4) & 0xF, v & 0xF);
    post("will work just fine, but please be aware that some functionality");
    post("may not be backward-compatible. The newest version of the software");
    post("is available from https://qor.example.org/download");
}

t_errorcode qor_dictionarytosignedtext(t_qor*, const char* key, t_dictionary* d, t_handle text)
{
    // The library wants the key before the dictionary and the text last, and its error code is
    // passed on unchanged. The method is registered as A_CANT, so only code can call it, with
    // exactly these types.
    return jcrypto_dictionarytosignedtext(key, d, text);
}

t_errorcode qor_signedtexttodictionary(t_qor*, const char* key, const char* text, t_int32 len, t_dictionary** d)
{
    // A dictionary made here comes back through d, and the library's error code is returned as it
    // is.
    return jcrypto_signedtexttodictionary(key, text, len, d);
}

// --- remote-object server ------------------------------------------------------------
// The server lives in a higher layer, which registers its hook at start-up
// (qor_setserverhook); the application's command hook is told as well.

void qor_startqorserver(t_qor* x, t_symbol* s, long ac, t_atom* av)
{
    // The server acts first and the application is told afterwards, with the same selector and
    // atoms; either hook may be absent.
    if (s_serverhook)
        s_serverhook(s, ac, av);
    ui_list(x, s, ac, av);
}

void ui_stopqorserver(t_qor* x)
{
    // This message has no arguments and no selector parameter, so the symbol is made here and used
    // for both hooks.
    t_symbol* s = gensym("stopqorserver");
    if (s_serverhook)
        s_serverhook(s, 0, nullptr);
    ui_list(x, s, 0, nullptr);
}

// "debugipc" n: the remote protocol's trace on (non-zero) or off.
void ui_debugipc(t_qor* x, t_atom_long n)
{
    // One atom serves both hooks, so the server and the application see the same number.
    t_atom a;
    atom_setlong(&a, n);
    if (s_serverhook)
        s_serverhook(gensym("debugipc"), 1, &a);
    ui_list(x, gensym("debugipc"), 1, &a);
}

void qor_handleremotesend(t_qor*, t_symbol*, long ac, t_atom* av)
{
    // The first symbol names the receiver and the second the message: "handleremotesend foo set 3
    // 4" sends "set" with the two atoms 3 and 4.
    if (ac < 2 || atom_gettype(av) != A_SYM || atom_gettype(av + 1) != A_SYM)
        return;
    t_object* bus = static_cast<t_object*>(atom_getsym(av)->s_thing);
    // Only objects of the class "through" are reached this way; a name bound to anything else is
    // ignored.
    if (!bus || object_classname(bus) != gensym("through"))
        return;
    typedmess(bus, atom_getsym(av + 1), static_cast<short>(ac - 2), av + 2);
}

// --- quitting -------------------------------------------------------------------------

void qor_deferred_quit(t_qor*, t_symbol*, short, t_atom*)
{
    // The parameters are those of a deferred call, whose count is a short, and not those of the
    // "quit" message.
    wind_quit();
}

// The support information: a dictionary bound to "#qor:supportinfo", made
// with the class, that describes the installation.
void supportinfo_make()
{
    // An existing binding is left alone, so a dictionary made earlier keeps its contents.
    t_symbol* name = gensym("#qor:supportinfo");
    if (name->s_thing)
        return;
    t_dictionary* d = dictionary_new();
    if (!d)
        return;
    char version[512];
    sysabout_getversion(version);
    dictionary_appendstring(d, gensym("version"), version);
    dictionary_appendstring(d, gensym("platform"), "linux");
    dictionary_appendstring(d, gensym("arch"), "x64");
    dictionary_appendstring(d, gensym("osversion"), sysinfo_getosversion());
    // The binding is how the dictionary is found again, by qor_copysupportinfo among others, and
    // nothing here frees it. It is made last, when the fixed entries are already in.
    name->s_thing = d;
}

// "copysupportinfotoclipboard": the support information, with the present
// settings and the packages, onto the clipboard (nothing without the
// dictionary or a clipboard object). The keys stay for the next copy.
void qor_copysupportinfo(t_qor* x)
{
    auto* d = static_cast<t_dictionary*>(gensym("#qor:supportinfo")->s_thing);
    if (!d)
        return;
    // Checked before any entry is added, so a copy that cannot happen leaves the dictionary as it
    // was.
    auto* clip = static_cast<t_object*>(object_new_typed(QOR_CSYM(nobox), gensym("clipboard"), 0, nullptr));
    if (!clip)
        return;
    // These entries are read from the object at each copy, so the clipboard gets the settings of
    // the moment and not those of start-up.
    dictionary_appendlong(d, gensym("eventinterval"), x->eventinterval);
    dictionary_appendsym(d, gensym("overdrive"), gensym(qor_overdrive_requested() ? "on" : "off"));
    dictionary_appendsym(d, gensym("mixerparallel"), gensym(x->mixerparallel ? "on" : "off"));
    dictionary_appendlong(d, gensym("mixercrossfade"), x->mixergbitmode);
    dictionary_appendfloat(d, gensym("mixerlatency"), x->mixerlatency);
    dictionary_appendfloat(d, gensym("mixerramptime"), x->mixerramptime);
    // The clone is handed to the dictionary, which is why it is not freed here; without package
    // information the entry is not renewed.
    if (t_dictionary* packages = packages_cloneinfo())
        dictionary_appenddictionary(d, gensym("packages"), reinterpret_cast<t_object*>(packages));
    object_method(clip, gensym("fromdictionary"), d);
    object_free(clip);
}

void qor_quit(t_qor* x, t_symbol*, long, t_atom*)
{
    // Put off at low priority, so the message that asked for it, and whatever sent that message,
    // return before the program begins to close. "quitnow" skips this step.
    defer_low(x, as_method(qor_deferred_quit), nullptr, 0, nullptr);
}

void qor_quitnow(t_qor*, t_symbol*, long, t_atom*)
{
    // Runs inside the sender's own call, so code after the message may find the program already
    // closing.
    wind_quit();
}

// --- the loader of the matrix and video extension -------------------------------

struct t_zobrindummy {
    // No state of its own: whether the extension is loaded is kept in s_zobrin_loaded, and the
    // instance's address serves to tell it from the real object.
    t_object ob;
};

void* zobrin_new(void)
{
    // Asking for a new instance gives the object already bound to "zobrin", so all users share it;
    // a fresh one is made only while nothing is bound.
    if (void* z = gensym("zobrin")->s_thing)
        return z;
    return s_zobrin_class ? object_alloc(s_zobrin_class) : nullptr;
}

void zobrin_anything(t_zobrindummy* x, t_symbol* s, long ac, t_atom* av)
{
    // The first message loads the extension by creating one of its objects, which is expected to
    // bind a new object to "zobrin"; that message and all later ones then go there.
    t_symbol* zobrin = gensym("zobrin");
    if (s_zobrin_loaded) {
        if (zobrin->s_thing && zobrin->s_thing != &x->ob)
            typedmess(zobrin->s_thing, s, static_cast<short>(ac), av);
        return;
    }
    char name[MAX_FILENAME_CHARS] = "zob.matrix";
    short path = 0;
    t_fourcc type = 0;
    // Without the extension's file the message is dropped in silence, and the search is made again
    // for the next one.
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0)
        return;
    auto* temp = static_cast<t_object*>(object_new(QOR_CSYM(box), gensym("zob.matrix")));
    if (temp && zobrin->s_thing && zobrin->s_thing != &x->ob) {
        typedmess(zobrin->s_thing, s, static_cast<short>(ac), av);
        // Set only on success, so after a failure the next message tries to load again.
        s_zobrin_loaded = true;
    } else {
        post("zobrindummy: could not initialize Zobrin");
    }
    // The object served to bring the extension in; it is freed after the message was delivered,
    // whichever way that went.
    if (temp)
        object_free(temp);
}

// --- attributes ----------------------------------------------------------------------

t_errorcode qor_setactivewindow(t_qor* x, void*, long ac, t_atom* av)
{
    // An empty value clears the field. Only the pointer is stored: the window is not kept alive by
    // it.
    x->activewindow = ac && av ? static_cast<t_object*>(atom_getobj(av)) : nullptr;
    return QOR_ERR_NONE;
}

t_errorcode qor_setresolvealias(t_qor* x, void*, long ac, t_atom* av)
{
    // An empty value leaves the setting as it is. preferences_preload reaches this setter before
    // the other preferences are read.
    if (ac >= 1 && av)
        x->resolvealias = static_cast<char>(atom_getlong(av));
    return QOR_ERR_NONE;
}

t_errorcode qor_setfontpanelfontcolor(t_qor* x, void*, long ac, t_atom* av)
{
    // A list shorter than four changes just the leading components and keeps the rest: two values
    // replace entries 0 and 1. Extra values are ignored.
    for (long i = 0; i < 4 && i < ac && av; ++i)
        x->fontpanelfontcolor[i] = atom_getfloat(av + i);
    return QOR_ERR_NONE;
}

void* qor_new(void)
{
    auto* x = static_cast<t_qor*>(object_alloc(s_qor_class));
    if (!x)
        return nullptr;
    // Starting values for the time before the preferences are applied; m_obj_init calls
    // preferences_defaults soon after, and the file follows later. The "default" texts in
    // add_attributes are a separate record, so a font size starts at 0 here although its default
    // reads 12.
    x->activewindow = nullptr;
    x->activenonfloatingwindow = nullptr;
    x->eventinterval = 2;
    x->fontpanelfontname = nullptr;
    x->fontpanelfontsize = 0;
    x->mixerlatency = 30.0;
    x->mixerramptime = 10.0;
    for (double& c : x->fontpanelfontcolor)
        c = 0;
    x->fontpanelfontface = 0;
    x->mixerparallel = 0;
    x->mixerasyncmode = 0;
    x->mixergbitmode = 0;
    x->usedynamicdocs = 1;
    x->openqorzip = 1;
    x->scrollbarmode = 2;
    x->quitting = 0;
    x->resolvealias = 0;
    x->isruntime = 1;
    return x;
}

void add_attr(t_class* c, const char* name, const char* type, long flags, method set, size_t offset,
              const char* deflt = nullptr)
{
    // The extra attributes below are attached by name, so they make sense only when the attribute
    // itself was added.
    if (!qor::add_attr(c, name, type, flags, nullptr, set, static_cast<long>(offset)))
        return;
    // Every attribute added through this helper is hidden; one that should be seen has to be added
    // another way.
    class_attr_addattr_parse(c, name, "invisible", QOR_CSYM(long), 0, "1");
    // The default is given as text even for numbers and is parsed, so "12" serves a float
    // attribute. Without it no default is recorded.
    if (deflt)
        class_attr_addattr_parse(c, name, "default", QOR_CSYM(symbol), 0, deflt);
}

void add_attributes(t_class* c)
{
    // Marks attributes that the program's own code may set but a user's patch may not.
    const long fixed = ATTR_SET_OPAQUE_USER;
    // The offsets tie each attribute to its field in t_qor, so the type named here must fit the
    // field's size: "char" for one byte, "float32" for a float and "float64" for a double.
    add_attr(c, "activewindow", "object", fixed, as_method(qor_setactivewindow), offsetof(t_qor, activewindow));
    add_attr(c, "activenonfloatingwindow", "object", fixed, nullptr, offsetof(t_qor, activenonfloatingwindow));
    add_attr(c, "eventinterval", "long", 0, nullptr, offsetof(t_qor, eventinterval));
    add_attr(c, "fontpanelfontname", "symbol", fixed, nullptr, offsetof(t_qor, fontpanelfontname), "Arial");
    add_attr(c, "fontpanelfontsize", "float32", fixed, nullptr, offsetof(t_qor, fontpanelfontsize), "12");
    add_attr(c, "mixerlatency", "float64", 0, nullptr, offsetof(t_qor, mixerlatency));
    add_attr(c, "mixerramptime", "float64", 0, nullptr, offsetof(t_qor, mixerramptime));
    // An array of four cannot go through the add_attr helper, so the same hiding and default are
    // attached by hand in the lines after it.
    class_addattr(c, attr_offset_array_new("fontpanelfontcolor", QOR_CSYM(float64), 4, fixed, nullptr,
                                           as_method(qor_setfontpanelfontcolor), 0, offsetof(t_qor, fontpanelfontcolor)));
    class_attr_addattr_parse(c, "fontpanelfontcolor", "invisible", QOR_CSYM(long), 0, "1");
    class_attr_addattr_parse(c, "fontpanelfontcolor", "default", QOR_CSYM(symbol), 0, "0. 0. 0. 1.");
    class_attr_addattr_parse(c, "fontpanelfontcolor", "paint", QOR_CSYM(long), 0, "1");
    add_attr(c, "fontpanelfontface", "char", fixed, nullptr, offsetof(t_qor, fontpanelfontface), "0");
    add_attr(c, "mixerparallel", "char", 0, nullptr, offsetof(t_qor, mixerparallel));
    add_attr(c, "mixerasyncmode", "char", 0, nullptr, offsetof(t_qor, mixerasyncmode));
    add_attr(c, "mixergbitmode", "char", 0, nullptr, offsetof(t_qor, mixergbitmode));
    add_attr(c, "usedynamicdocs", "char", 0, nullptr, offsetof(t_qor, usedynamicdocs));
    add_attr(c, "openqorzip", "char", 0, nullptr, offsetof(t_qor, openqorzip));
    add_attr(c, "scrollbarmode", "char", 0, nullptr, offsetof(t_qor, scrollbarmode));
    add_attr(c, "quitting", "char", fixed, nullptr, offsetof(t_qor, quitting), "0");
    // Its own setter is used, as the value may arrive from preferences_preload; the plain char
    // attributes around it are stored directly at their offsets.
    add_attr(c, "resolvealias", "char", 0, as_method(qor_setresolvealias), offsetof(t_qor, resolvealias));
    add_attr(c, "isruntime", "char", 0, nullptr, offsetof(t_qor, isruntime));
    // preferences declare their attributes here
    preferences_declare_attributes(c);
}

// The messages of the reference pages ("undocumented" 0).
const char* const k_listed[] = {
    "preempt", "checkpreempt", "interval", "sendinterval", "refresh", "seteventinterval", "geteventinterval",
    "setslop", "getslop", "setpollthrottle", "getpollthrottle", "setqueuethrottle", "getqueuethrottle",
    "setsysqelemthrottle", "getsysqelemthrottle", "refreshrate", "getrefreshrate", "enablerefresh",
    "getenablerefresh", "quit", "clean", "pupdate", "hidemenubar", "showmenubar", "qorinwmenu", "hidecursor",
    "showcursor", "paths", "externs", "dumppathcache", "sendapppath", "objectfile", "fileformat", "notypeinfo",
    "launchbrowser", "htmlref", "openfile", "closefile", "buildcollective", "enablepathcache",
    "getenablepathcache", "setdefaultpatcherwidth", "getdefaultpatcherwidth", "setdefaultpatcherheight",
    "getdefaultpatcherheight", "fixwidthratio", "getfixwidthratio", "getversion", "midi", "system", "getsystem",
    "getarch", "runtime", "getruntime", "debug", "size",
};

void add_messages(t_class* c)
{
    // the scheduler's and timing messages, and the documents', files' and
    // paths' (with their settings), are in the tables of their own files
    sched_addmethods(c);
    // Both calls are made while the sticky attribute is in force, so the messages of those files
    // are marked "undocumented" 1 as well.
    files_addmethods(c);
    // In each row the handler's parameters must agree with the type list, and as_method removes
    // the compiler's check: A_LONG passes a t_atom_long, A_FLOAT a double, A_SYM a symbol, A_GIMME
    // the selector with count and atoms, and A_GIMMEBACK adds a place for the result. A_CANT rows
    // are untyped and can be called only from code, which has to know the exact parameters.
    qor::add_messages(c, {
        {"refresh", as_method(ui_refresh), {}},

        // quitting
        {"quitnow", as_method(qor_quitnow), {A_GIMME}},
        {"quit", as_method(qor_quit), {A_GIMME}},
        {"clean", as_method(ui_clean), {}},

        // windows, menu bar and cursor (the cursor, "tinge" and "notify" are with
        // the documents)
        {"hidemenubar", as_method(ui_hidemenubar), {}},
        {"showmenubar", as_method(ui_showmenubar), {}},
        {"qorinwmenu", as_method(ui_qorinwmenu), {A_LONG}},
        {"setqorwindowsize", as_method(nothing_4long), {A_LONG, A_LONG, A_LONG, A_LONG}},
        {"setfinderwindowsize", as_method(nothing_4long), {A_LONG, A_LONG, A_LONG, A_LONG}},
        {"setcollwindowsize", as_method(nothing_4long), {A_LONG, A_LONG, A_LONG, A_LONG}},
        {"setfloatqorwindow", as_method(nothing_long), {A_LONG}},
        {"getfloatqorwindow", as_method(nothing_sym), {A_SYM}},
        {"hidesubs", as_method(ui_list), {A_GIMME}},
        {"qorwindow", as_method(ui_list), {A_GIMME}},
        {"magnifier", as_method(ui_list), {A_GIMME}},
        {"closeall", as_method(ui_list), {A_GIMME}},
        {"minimizeall", as_method(ui_list), {A_GIMME}},
        {"bringalltofront", as_method(ui_list), {A_GIMME}},
        {"window", as_method(ui_result), {A_GIMMEBACK}},
        {"subwindow", as_method(ui_result), {A_GIMMEBACK}},
        {"cascade", as_method(nothing_list), {A_GIMME}},
        {"tilehorizontally", as_method(nothing_list), {A_GIMME}},
        {"tilevertically", as_method(nothing_list), {A_GIMME}},
        {"restoreall", as_method(nothing_list), {A_GIMME}},

        // settings (the switches of the documents are with them)
        {"boxcolor", as_method(boxcolor_message), {A_LONG, A_LONG, A_LONG, A_LONG, A_LONG}},
        {"getboxcolor", as_method(qor_getboxcolor), {A_LONG, A_SYM}},
        {"fontmap", as_method(fontmap_add), {A_SYM, A_SYM}},
        {"genericfontmap", as_method(fontmap_addgeneric), {A_SYM, A_SYM}},
        {"savefontmap", as_method(fontmap_addsave), {A_SYM, A_SYM}},
        {"genericsavefontmap", as_method(fontmap_addsavegeneric), {A_SYM, A_SYM}},
        {"fontinfo", as_method(fontinfo_add), {A_LONG, A_SYM}},
        {"fontinfomake", as_method(nothing_sym), {A_SYM}},
        {"fontinfomakecode", as_method(nothing_sym), {A_SYM}},
        {"portenforce", as_method(nothing_long), {A_LONG}},
        {"importfontscale", as_method(nothing_float), {A_FLOAT}},
        {"setdefaultscrollbarwidth", as_method(nothing_long), {A_LONG}},
        {"snaptogrid", as_method(ui_snaptogrid), {A_LONG}},
        {"favoritefont", as_method(ui_favoritefont), {A_SYM}},
        {"debugipc", as_method(ui_debugipc), {A_LONG}},
        {"setscrollmultiplier", as_method(ui_setscrollmultiplier), {A_FLOAT}},
        {"settranslation", as_method(ui_settranslation), {A_DEFSYM}},

        // commands, menus and interface windows
        {"shortcut", as_method(qor_shortcut), {A_GIMME}},
        {"runtime_newtext", as_method(ui_list), {A_GIMME}},
        {"newtext", as_method(ui_list), {A_GIMME}},
        {"about", as_method(ui_list), {A_GIMME}},
        {"midisetup", as_method(ui_midisetup), {A_GIMME}},
        {"install", as_method(ui_list), {A_GIMME}},
        {"editor", as_method(ui_list), {A_GIMME}},
        {"extrabyname", as_method(ui_list), {A_GIMME}},
        {"preferences", as_method(ui_list), {A_GIMME}},
        {"showclue", as_method(ui_list), {A_GIMME}},
        {"definecommand", as_method(ui_list), {A_GIMME}},
        {"definecommandinstructions", as_method(ui_list), {A_GIMME}},
        {"newpatcher", as_method(nothing_list), {A_GIMME}},
        {"newjpatcher", as_method(nothing_list), {A_GIMME}},
        {"newproj", as_method(ui_list), {A_GIMME}},
        {"newtimeline", as_method(nothing_list), {A_GIMME}},
        {"template", as_method(nothing_list), {A_GIMME}},
        {"templatebyname", as_method(nothing_list), {A_GIMME}},
        {"newfromclipboard", as_method(qor_newfromclipboard), {A_GIMME}},
        {"traceenable", as_method(nothing_list), {A_GIMME}},
        {"tracedisable", as_method(nothing_list), {A_GIMME}},
        {"tracestep", as_method(nothing_list), {A_GIMME}},
        {"tracecontinue", as_method(nothing_list), {A_GIMME}},
        {"traceabort", as_method(nothing_list), {A_GIMME}},
        {"tracepause", as_method(nothing_list), {A_GIMME}},
        {"debugpanel", as_method(nothing_list), {A_GIMME}},
        {"filepreferences", as_method(ui_list), {A_GIMME}},
        {"defaults", as_method(nothing_list), {A_GIMME}},
        {"newfilebrowser", as_method(nothing_list), {A_GIMME}},
        {"showdebugger", as_method(nothing_list), {A_GIMME}},
        {"showmatrixprobe", as_method(nothing_list), {A_GIMME}},
        {"showwiretaps", as_method(nothing_list), {A_GIMME}},
        {"showwatchpoints", as_method(nothing_list), {A_GIMME}},
        {"newtable", as_method(qor_newtable), {A_GIMME}},
        {"optionsdirty", as_method(ui_optionsdirty), {}},
        {"traceautostep", as_method(nothing_long), {A_LONG}},
        {"extra", as_method(ui_result), {A_GIMMEBACK}},
        {"lookupcommand", as_method(ui_result), {A_GIMMEBACK}},
        {"lookupcommandinstructions", as_method(ui_result), {A_GIMMEBACK}},
        {"listtemplates", as_method(ui_private), {A_CANT}},
        {"listcolors", as_method(ui_private), {A_CANT}},
        {"listeditors", as_method(ui_private), {A_CANT}},
        {"listwindows", as_method(ui_private), {A_CANT}},
        {"listextras", as_method(ui_private), {A_CANT}},
        {"listclippings", as_method(ui_private), {A_CANT}},
        {"updatecommand", as_method(ui_private), {A_CANT}},
        {"updatemenu", as_method(ui_private), {A_CANT}},
        {"refreshmenu", as_method(ui_private), {A_CANT}},
        {"listskinfiles", as_method(ui_private), {A_CANT}},
        {"listfonts", as_method(listfonts), {A_CANT}},
        {"editmenustatus", as_method(ui_editmenustatus), {}},

        // queries, forwarding and services
        {"getversion", as_method(qor_getversion), {A_SYM}},
        {"setcontext", as_method(nothing_long), {A_LONG}},
        {"usecontext", as_method(nothing_long), {A_LONG}},
        {"midilist", as_method(ui_midilist), {}},
        {"midi", as_method(qor_midi), {A_GIMME}},
        {"system", as_method(qor_system), {A_GIMME}},
        {"getsystem", as_method(qor_getsystem), {A_SYM}},
        {"getarch", as_method(qor_getarch), {A_SYM}},
        {"runtime", as_method(qor_runtime), {A_GIMME}},
        {"getruntime", as_method(qor_getruntime), {A_SYM}},
        {"within_freeobject", as_method(qor_within_freeobject), {A_CANT}},
        {"jargon", as_method(ui_list), {A_GIMME}},
        {"definejargon", as_method(ui_list), {A_GIMME}},
        {"killjargon", as_method(ui_killjargon), {}},
        {"dictionarytosignedtext", as_method(qor_dictionarytosignedtext), {A_CANT}},
        {"signedtexttodictionary", as_method(qor_signedtexttodictionary), {A_CANT}},
        {"startqorserver", as_method(qor_startqorserver), {A_GIMME}},
        {"stopqorserver", as_method(ui_stopqorserver), {}},
        {"handleremotesend", as_method(qor_handleremotesend), {A_GIMME}},
        {"getpattr_separator", as_method(qor_getpattr_separator), {A_CANT}},
        {"testdialog", as_method(ui_testdialog), {A_SYM, A_SYM}},
        {"checkpatcherversion", as_method(qor_checkpatcherversion), {A_CANT}},
        {"sendattr", as_method(qor_sendattr), {A_SYM, A_SYM}},
        {"nameandpassword", as_method(ui_nameandpassword), {}},
        {"dspstatus", as_method(qor_dspstatus), {A_GIMME}},
        {"sendtonamed", as_method(qor_sendtonamed), {A_GIMME}},
        {"copysupportinfotoclipboard", as_method(qor_copysupportinfo), {}},
        {"testing_dialogsuppress", as_method(ui_testing_dialogsuppress), {A_DEFLONG}},

        // diagnostics
        {"debug", as_method(ui_debug), {A_DEFLONG}},
        {"counter", as_method(ui_counter), {}},
        {"goto", as_method(ui_goto), {A_LONG, A_LONG, A_LONG}},
        {"reset", as_method(ui_reset), {}},
        {"size", as_method(ui_size), {}},
        {"printsymvalue", as_method(ui_printsymvalue), {A_SYM}},
        {"printproperty", as_method(ui_printproperty), {A_SYM, A_SYM}},
        {"crash", as_method(ui_crash), {}},
        {"debugbreak", as_method(ui_debugbreak), {}},
        {"test2floats", as_method(ui_test2floats), {A_FLOAT, A_FLOAT}},
        {"test3floats", as_method(ui_test3floats), {A_FLOAT, A_FLOAT, A_FLOAT}},
        {"test4floats", as_method(ui_test4floats), {A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT}},
        {"test5floats", as_method(ui_test5floats), {A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT}},
        {"mempagealign", as_method(ui_mempagealign), {A_DEFLONG}},
        {"mempagetest", as_method(ui_mempagetest), {}},
        {"membench", as_method(ui_membench), {}},

        // kept for old patches
        {"v2", as_method(nothing0), {}},
        {"qor", as_method(nothing_list), {A_GIMME}},
        {"zob", as_method(nothing_list), {A_GIMME}},
        {"dsp", as_method(nothing_list), {A_GIMME}},
        {"int", as_method(nothing_long), {A_LONG}},
        {"stop", as_method(nothing_long), {A_DEFLONG}},
        {"write", as_method(nothing_long), {A_LONG}},
        {"start", as_method(nothing0), {}},
        {"granularity", as_method(nothing_long), {A_LONG}},
        {"modifiers", as_method(nothing_long), {A_LONG}},
        {"enabledspstatus", as_method(nothing0), {}},
        {"flange", as_method(nothing0), {}},
    });
}

}  // namespace

namespace qor::qorobj {

void command_forward(t_object* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    // Lets the other files of the qor object reach the hook without seeing the variable. Here rv
    // is left as it is when there is no hook, so a caller that wants a result sets it beforehand.
    if (s_commandhook)
        s_commandhook(x, s, ac, av, rv);
}

void reply_long(t_symbol* to, t_atom_long v)
{
    // The reply goes to whatever is bound to the name as an "int" message; if bound finds no
    // receiver, nothing is sent.
    if (void* r = bound(to)) {
        t_atom a;
        atom_setlong(&a, v);
        typedmess(r, QOR_CSYM(int), 1, &a);
    }
}

void reply_float(t_symbol* to, double v)
{
    // The same for a "float" message; the value is stored in an atom, so it takes on the precision
    // that atoms have.
    if (void* r = bound(to)) {
        t_atom a;
        atom_setfloat(&a, v);
        typedmess(r, QOR_CSYM(float), 1, &a);
    }
}

void reply_bare(t_symbol* to, t_symbol* selector)
{
    // For replies where the selector itself is the answer, such as the system's name.
    if (void* r = bound(to))
        typedmess(r, selector, 0, nullptr);
}

}  // namespace qor::qorobj

QOR_BEGIN_C

void qor_initclass(void)
{
    // Done before the test below, so a repeated call hands the lock functions over again even
    // though the class exists.
    msg_debug_setoverdrivelock(qor_lockoverdrive, qor_unlockoverdrive);
    if (s_qor_class)
        return;
    t_class* c = class_new("qor", as_method(qor_new), nullptr, sizeof(t_qor), nullptr, 0, 0);
    if (!c)
        return;
    t_symbol* sticky = gensym(STICKY_METHOD);
    // From here to class_sticky_clear every method added to the class gets its own "undocumented"
    // 1. Rows added after the clearing would lack it, so add_messages must stay between the two
    // calls.
    class_sticky(c, sticky, gensym("undocumented"), attribute_new_parse("undocumented", QOR_CSYM(long), 0, "1"));
    add_messages(c);
    class_sticky_clear(c, sticky, nullptr);
    // Comes after the clearing because the mark is meant for methods; the preferences' attributes
    // are declared in this step as well.
    add_attributes(c);
    class_register(QOR_CSYM(nobox), c);
    supportinfo_make();
    // (method objects exist once the class is registered)
    for (const char* name : k_listed)
        if (t_object* mo = class_getmethod_object(c, gensym(name))) {
            // The sticky value is removed before the new one is added, so the method has a single
            // "undocumented" with the value 0. Names for which the class has no method are passed
            // over.
            object_deleteattr(mo, gensym("undocumented"));
            object_addattr_parse(mo, "undocumented", QOR_CSYM(long), 0, "0");
        }
    // Published only now: until this line s_qor_class is null, and so is what qor_class returns.
    s_qor_class = c;

    t_class* z = class_new("zobrindummy", as_method(zobrin_new), nullptr, sizeof(t_zobrindummy), nullptr, 0, 0);
    if (z) {
        class_addmethod(z, as_method(zobrin_anything), "anything", A_GIMME, 0);
        class_register(QOR_CSYM(nobox), z);
        // Stays null when the class could not be made; zobrin_new and m_obj_init both test it.
        s_zobrin_class = z;
    }
}

void m_obj_init(void)
{
    // The instance is made once; further calls change nothing.
    if (s_qor)
        return;
    qor_initclass();
    if (!s_qor_class)
        return;
    // The scheduler's and the files' settings are put back to their starting state before the
    // object exists, so its messages never meet old ones.
    sched_reset();
    files_reset();
    s_qor = static_cast<t_qor*>(qor_new());
    if (!s_qor)
        return;
    // Bound before the preferences run, since the preferences file's code finds the object only
    // through this symbol.
    QOR_CSYM(qor)->s_thing = &s_qor->ob;
    preferences_defaults();
    // Registered under a unique name so that clients can attach to it and receive notices of
    // attribute changes.
    object_register(QOR_CSYM(nobox), symbol_unique(), s_qor);
    // This symbol is bound to the address of a variable, not to an object: whoever reads it must
    // cast it back and must not send it messages.
    QOR_CSYM(g_qor_newest)->s_thing = reinterpret_cast<t_object*>(&g_qor_newest);
    // An object already bound to "zobrin" is left in place, and then "zob" is not touched either.
    if (s_zobrin_class && !gensym("zobrin")->s_thing) {
        s_zobrin = static_cast<t_object*>(object_alloc(s_zobrin_class));
        gensym("zobrin")->s_thing = s_zobrin;
        gensym("zob")->s_thing = s_zobrin;
    }
}

t_class* qor_class(void)
{
    // Null until qor_initclass has finished.
    return s_qor_class;
}

t_object* qor_object(void)
{
    // Null before m_obj_init. The object belongs to this file, so callers must not free it.
    return reinterpret_cast<t_object*>(s_qor);
}

void qor_setserverhook(t_qor_serverhook hook)
{
    // Replaces the former hook; null takes it away, and the server messages then reach the command
    // hook alone.
    s_serverhook = hook;
}

void qor_setcommandhook(t_qor_commandhook hook)
{
    // One hook at a time, and null removes it. Commands sent before it is set are not kept for
    // later, so it has to be in place before the first one that matters.
    s_commandhook = hook;
}

QOR_END_C
