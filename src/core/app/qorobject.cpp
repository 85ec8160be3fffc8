// The qor object (see qorobject.h): the class, its instance, its attributes and
// the message table. The scheduler controls live in qorobject_sched.cpp, the
// document, file and path messages in qorobject_files.cpp. Messages whose
// handlers live above the kernel go to the application's command hook.
//
// Every message is registered while the method attribute "undocumented" 1 is
// sticky; the messages of the reference pages are then marked 0.
// Attribute changes reach attached clients as "attr_modified" notices (the
// application object listens for "eventinterval").
#include "core/app/qorobject.h"
#include "core/app/filedialog.h"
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
#include "core/app/qorobject_internal.h"
#include "core/object/newobject_state.h"
#include "core/app/preferences.h"
#include "qor/qor.h"
#include "core/object/legacy_internal.h"

using namespace qor::qorobj;

namespace {

t_class* s_qor_class = nullptr;
t_class* s_zobrin_class = nullptr;
t_qor* s_qor = nullptr;
t_object* s_zobrin = nullptr;
bool s_zobrin_loaded = false;
t_qor_commandhook s_commandhook = nullptr;

// --- commands above the kernel -------------------------------------------------------
//
// Windows, menus, editors, documentation windows, the file database and the
// diagnostics answer through the application's hook; without one each does
// what this build's table says (nothing; result 0 where a result is filled).

void ui_list(t_qor* x, t_symbol* s, long ac, t_atom* av)
{
    if (s_commandhook)
        s_commandhook(&x->ob, s, ac, av, nullptr);
}

t_errorcode ui_result(t_qor* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    if (rv)
        atom_setlong(rv, 0);
    if (s_commandhook)
        s_commandhook(&x->ob, s, ac, av, rv);
    return QOR_ERR_NONE;
}

#define QOR_UI_FORWARD0(fn, name)                                  \
    void fn(t_qor* x)                                              \
    {                                                              \
        if (s_commandhook)                                         \
            s_commandhook(&x->ob, gensym(name), 0, nullptr, nullptr); \
    }
#define QOR_UI_FORWARD_LONG(fn, name)                              \
    void fn(t_qor* x, t_atom_long n)                               \
    {                                                              \
        if (s_commandhook) {                                       \
            t_atom a;                                              \
            atom_setlong(&a, n);                                   \
            s_commandhook(&x->ob, gensym(name), 1, &a, nullptr);   \
        }                                                          \
    }
#define QOR_UI_FORWARD_SYM(fn, name)                               \
    void fn(t_qor* x, t_symbol* v)                                 \
    {                                                              \
        if (s_commandhook) {                                       \
            t_atom a;                                              \
            atom_setsym(&a, v);                                    \
            s_commandhook(&x->ob, gensym(name), 1, &a, nullptr);   \
        }                                                          \
    }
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
QOR_UI_FORWARD_SYM(ui_settranslation, "settranslation")
QOR_UI_FORWARD_LONG(ui_debugipc, "debugipc")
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
QOR_UI_FORWARD0(ui_copysupportinfo, "copysupportinfotoclipboard")
QOR_UI_FORWARD0(ui_midilist, "midilist")
QOR_UI_FORWARD0(ui_stopqorserver, "stopqorserver")
QOR_UI_FORWARD_LONG(ui_debug, "debug")
QOR_UI_FORWARD_LONG(ui_mempagealign, "mempagealign")
QOR_UI_FORWARD_LONG(ui_testing_dialogsuppress_forward, "testing_dialogsuppress")
// Automated tests: file dialogs answer at once without showing anything.
void ui_testing_dialogsuppress(t_qor* x, t_atom_long n)
{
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
    if (s_commandhook) {
        t_atom a;
        atom_setfloat(&a, f);
        s_commandhook(&x->ob, gensym("setscrollmultiplier"), 1, &a, nullptr);
    }
}

void ui_goto(t_qor* x, t_atom_long d, t_atom_long m, t_atom_long y)
{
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
    box_getcolor(nullptr, static_cast<short>(index < 0 || index > 15 ? 0 : index), &rgb);
    if (void* r = bound(to)) {
        t_atom a[3];
        atom_setlong(a, rgb.red >> 8);
        atom_setlong(a + 1, rgb.green >> 8);
        atom_setlong(a + 2, rgb.blue >> 8);
        typedmess(r, QOR_CSYM(list), 3, a);
    }
}

void qor_newtable(t_qor*, t_symbol*, long, t_atom*)
{
    qor_error("qor_newtable: no longer supported");
}

// Private menu fillers and menu updates of the interface commands: called by
// code with their own arguments; nothing to do without the interface.
void ui_private(t_qor*) {}

// --- messages that do nothing ---------------------------------------------------------

void nothing0(t_qor*) {}
void nothing_list(t_qor*, t_symbol*, long, t_atom*) {}
void nothing_long(t_qor*, t_atom_long) {}
void nothing_float(t_qor*, double) {}
void nothing_sym(t_qor*, t_symbol*) {}
void nothing_4long(t_qor*, t_atom_long, t_atom_long, t_atom_long, t_atom_long) {}
void* listfonts(t_qor*)
{
    return nullptr;
}

// --- replies -------------------------------------------------------------------------

void qor_getversion(t_qor*, t_symbol* to)
{
    reply_long(to, qorversion());
}

void qor_getsystem(t_qor*, t_symbol* to)
{
    reply_bare(to, gensym("macintosh"));
}

void qor_getarch(t_qor*, t_symbol* to)
{
    reply_bare(to, gensym("x64"));
}

void qor_getruntime(t_qor*, t_symbol* to)
{
    reply_long(to, 1);
}

// --- conditional and forwarding messages -------------------------------------------

void qor_system(t_qor* x, t_symbol*, long ac, t_atom* av)
{
    if (ac >= 2 && atom_gettype(av) == A_SYM && atom_getsym(av) == gensym("macintosh") && atom_gettype(av + 1) == A_SYM)
        typedmess(x, atom_getsym(av + 1), static_cast<short>(ac - 2), av + 2);
}

void qor_runtime(t_qor* x, t_symbol*, long ac, t_atom* av)
{
    if (ac >= 2 && atom_gettype(av) == A_LONG && atom_getlong(av) != 0 && atom_gettype(av + 1) == A_SYM)
        typedmess(x, atom_getsym(av + 1), static_cast<short>(ac - 2), av + 2);
}

void qor_midi(t_qor*, t_symbol*, long ac, t_atom* av)
{
    void* sm = bound(gensym("#SM"));
    if (sm && ac >= 1 && atom_gettype(av) == A_SYM)
        typedmess(sm, atom_getsym(av), static_cast<short>(ac - 1), av + 1);
}

void qor_sendattr(t_qor* x, t_symbol* attr, t_symbol* to)
{
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, attr, &ac, &av) != QOR_ERR_NONE)
        return;
    if (ac > 0 && av)
        typedmess(to ? to->s_thing : nullptr, attr, static_cast<short>(ac), av);
    sysmem_freeptr(av);
}

void qor_sendtonamed(t_qor*, t_symbol*, long ac, t_atom* av)
{
    if (ac < 2 || atom_gettype(av) != A_SYM || atom_gettype(av + 1) != A_SYM)
        return;
    void* r = atom_getsym(av)->s_thing;
    if (!r || !object_classname(r))
        return;
    t_atom rv;
    object_method_typed(r, atom_getsym(av + 1), ac - 2, av + 2, &rv);
}

void qor_dspstatus(t_qor*, t_symbol*, long, t_atom*)
{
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
    return const_cast<char*>("::");
}

void* qor_within_freeobject(t_qor*)
{
    return reinterpret_cast<void*>(within_freeobject());
}

// "checkpatcherversion": warns when a patcher was saved by a newer major version.
void qor_checkpatcherversion(t_qor*, long major)
{
    const long v = qorversion();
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
    return jcrypto_dictionarytosignedtext(key, d, text);
}

t_errorcode qor_signedtexttodictionary(t_qor*, const char* key, const char* text, t_int32 len, t_dictionary** d)
{
    return jcrypto_signedtexttodictionary(key, text, len, d);
}

// --- remote-object server ------------------------------------------------------------
// The server lives in its own library, reached by the symbol "#qorserver":
// that library binds it to its start function (port or socket name, or null).

void qor_startqorserver(t_qor* x, t_symbol* s, long ac, t_atom* av)
{
    ui_list(x, s, ac, av);
}

void qor_handleremotesend(t_qor*, t_symbol*, long ac, t_atom* av)
{
    if (ac < 2 || atom_gettype(av) != A_SYM || atom_gettype(av + 1) != A_SYM)
        return;
    t_object* bus = static_cast<t_object*>(atom_getsym(av)->s_thing);
    if (!bus || object_classname(bus) != gensym("through"))
        return;
    typedmess(bus, atom_getsym(av + 1), static_cast<short>(ac - 2), av + 2);
}

// --- quitting -------------------------------------------------------------------------

void qor_deferred_quit(t_qor*, t_symbol*, short, t_atom*)
{
    wind_quit();
}

void qor_quit(t_qor* x, t_symbol*, long, t_atom*)
{
    defer_low(x, as_method(qor_deferred_quit), nullptr, 0, nullptr);
}

void qor_quitnow(t_qor*, t_symbol*, long, t_atom*)
{
    wind_quit();
}

// --- the loader of the matrix and video extension -------------------------------

struct t_zobrindummy {
    t_object ob;
};

void* zobrin_new(void)
{
    if (void* z = gensym("zobrin")->s_thing)
        return z;
    return s_zobrin_class ? object_alloc(s_zobrin_class) : nullptr;
}

void zobrin_anything(t_zobrindummy* x, t_symbol* s, long ac, t_atom* av)
{
    t_symbol* zobrin = gensym("zobrin");
    if (s_zobrin_loaded) {
        if (zobrin->s_thing && zobrin->s_thing != &x->ob)
            typedmess(zobrin->s_thing, s, static_cast<short>(ac), av);
        return;
    }
    char name[MAX_FILENAME_CHARS] = "zob.matrix";
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0)
        return;
    auto* temp = static_cast<t_object*>(object_new(QOR_CSYM(box), gensym("zob.matrix")));
    if (temp && zobrin->s_thing && zobrin->s_thing != &x->ob) {
        typedmess(zobrin->s_thing, s, static_cast<short>(ac), av);
        s_zobrin_loaded = true;
    } else {
        post("zobrindummy: could not initialize Zobrin");
    }
    if (temp)
        object_free(temp);
}

// --- attributes ----------------------------------------------------------------------

t_errorcode qor_setactivewindow(t_qor* x, void*, long ac, t_atom* av)
{
    x->activewindow = ac && av ? static_cast<t_object*>(atom_getobj(av)) : nullptr;
    return QOR_ERR_NONE;
}

t_errorcode qor_setresolvealias(t_qor* x, void*, long ac, t_atom* av)
{
    if (ac >= 1 && av)
        x->resolvealias = static_cast<char>(atom_getlong(av));
    return QOR_ERR_NONE;
}

t_errorcode qor_setfontpanelfontcolor(t_qor* x, void*, long ac, t_atom* av)
{
    for (long i = 0; i < 4 && i < ac && av; ++i)
        x->fontpanelfontcolor[i] = atom_getfloat(av + i);
    return QOR_ERR_NONE;
}

void* qor_new(void)
{
    auto* x = static_cast<t_qor*>(object_alloc(s_qor_class));
    if (!x)
        return nullptr;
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
    t_object* a = attr_offset_new(name, gensym(type), flags, nullptr, set, offset);
    class_addattr(c, a);
    class_attr_addattr_parse(c, name, "invisible", QOR_CSYM(long), 0, "1");
    if (deflt)
        class_attr_addattr_parse(c, name, "default", QOR_CSYM(symbol), 0, deflt);
}

void add_attributes(t_class* c)
{
    const long fixed = ATTR_SET_OPAQUE_USER;
    add_attr(c, "activewindow", "object", fixed, as_method(qor_setactivewindow), offsetof(t_qor, activewindow));
    add_attr(c, "activenonfloatingwindow", "object", fixed, nullptr, offsetof(t_qor, activenonfloatingwindow));
    add_attr(c, "eventinterval", "long", 0, nullptr, offsetof(t_qor, eventinterval));
    add_attr(c, "fontpanelfontname", "symbol", fixed, nullptr, offsetof(t_qor, fontpanelfontname), "Arial");
    add_attr(c, "fontpanelfontsize", "float32", fixed, nullptr, offsetof(t_qor, fontpanelfontsize), "12");
    add_attr(c, "mixerlatency", "float64", 0, nullptr, offsetof(t_qor, mixerlatency));
    add_attr(c, "mixerramptime", "float64", 0, nullptr, offsetof(t_qor, mixerramptime));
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
    // scheduler and timing, documents, files and paths, and their settings
    sched_addmethods(c);
    class_addmethod(c, as_method(ui_refresh), "refresh", 0);

    // quitting
    class_addmethod(c, as_method(qor_quitnow), "quitnow", A_GIMME, 0);
    class_addmethod(c, as_method(qor_quit), "quit", A_GIMME, 0);
    class_addmethod(c, as_method(ui_clean), "clean", 0);

    // windows, menu bar and cursor (the cursor, "tinge" and "notify" are with
    // the documents)
    class_addmethod(c, as_method(ui_hidemenubar), "hidemenubar", 0);
    class_addmethod(c, as_method(ui_showmenubar), "showmenubar", 0);
    class_addmethod(c, as_method(ui_qorinwmenu), "qorinwmenu", A_LONG, 0);
    class_addmethod(c, as_method(nothing_4long), "setqorwindowsize", A_LONG, A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(nothing_4long), "setfinderwindowsize", A_LONG, A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(nothing_4long), "setcollwindowsize", A_LONG, A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(nothing_long), "setfloatqorwindow", A_LONG, 0);
    class_addmethod(c, as_method(nothing_sym), "getfloatqorwindow", A_SYM, 0);
    for (const char* s : {"hidesubs", "qorwindow", "magnifier", "closeall", "minimizeall", "bringalltofront"})
        class_addmethod(c, as_method(ui_list), s, A_GIMME, 0);
    class_addmethod(c, as_method(ui_result), "window", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(ui_result), "subwindow", A_GIMMEBACK, 0);
    for (const char* s : {"cascade", "tilehorizontally", "tilevertically", "restoreall"})
        class_addmethod(c, as_method(nothing_list), s, A_GIMME, 0);

    files_addmethods(c);

    // file database
    for (const char* s : {"db.filter", "db.addvirtual", "db.object_addinternal", "db.addobjectmetadata",
                          "db.addmetadata", "db.exportmetadata", "db.importmetadata", "db.log", "db.dump",
                          "db.search", "db.simpledocsearch"})
        class_addmethod(c, as_method(ui_list), s, A_GIMME, 0);
    class_addmethod(c, as_method(ui_list), "db.flushorphans", A_GIMME, 0);
    class_addmethod(c, as_method(ui_list), "db.reset", A_GIMME, 0);
    class_addmethod(c, as_method(ui_list), "db.object_typed", A_GIMME, 0);
    class_addmethod(c, as_method(ui_list), "db.updatemetadata", A_GIMME, 0);

    // settings (the switches of the documents are with them)
    class_addmethod(c, as_method(boxcolor_message), "boxcolor", A_LONG, A_LONG, A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(qor_getboxcolor), "getboxcolor", A_LONG, A_SYM, 0);
    class_addmethod(c, as_method(fontmap_add), "fontmap", A_SYM, A_SYM, 0);
    class_addmethod(c, as_method(fontmap_addgeneric), "genericfontmap", A_SYM, A_SYM, 0);
    class_addmethod(c, as_method(fontmap_addsave), "savefontmap", A_SYM, A_SYM, 0);
    class_addmethod(c, as_method(fontmap_addsavegeneric), "genericsavefontmap", A_SYM, A_SYM, 0);
    class_addmethod(c, as_method(fontinfo_add), "fontinfo", A_LONG, A_SYM, 0);
    class_addmethod(c, as_method(nothing_sym), "fontinfomake", A_SYM, 0);
    class_addmethod(c, as_method(nothing_sym), "fontinfomakecode", A_SYM, 0);
    class_addmethod(c, as_method(nothing_long), "portenforce", A_LONG, 0);
    class_addmethod(c, as_method(nothing_float), "importfontscale", A_FLOAT, 0);
    class_addmethod(c, as_method(nothing_long), "userprefcfminstall", A_LONG, 0);
    class_addmethod(c, as_method(nothing_long), "setdefaultscrollbarwidth", A_LONG, 0);
    class_addmethod(c, as_method(ui_snaptogrid), "snaptogrid", A_LONG, 0);
    class_addmethod(c, as_method(ui_favoritefont), "favoritefont", A_SYM, 0);
    class_addmethod(c, as_method(ui_debugipc), "debugipc", A_LONG, 0);
    class_addmethod(c, as_method(ui_setscrollmultiplier), "setscrollmultiplier", A_FLOAT, 0);
    class_addmethod(c, as_method(ui_settranslation), "settranslation", A_DEFSYM, 0);

    // commands, menus and interface windows
    for (const char* s : {"shortcut", "runtime_newtext", "newtext", "about", "midisetup", "install", "editor",
                          "extrabyname", "preferences", "showclue", "definecommand",
                          "definecommandinstructions"})
        class_addmethod(c, as_method(ui_list), s, A_GIMME, 0);
    for (const char* s : {"newpatcher", "newjpatcher", "newproj", "newtimeline", "template", "templatebyname",
                          "newfromclipboard", "traceenable", "tracedisable", "tracestep", "tracecontinue",
                          "traceabort", "tracepause", "debugpanel", "filepreferences", "defaults",
                          "newfilebrowser", "showdebugger", "showmatrixprobe", "showwiretaps", "showwatchpoints"})
        class_addmethod(c, as_method(nothing_list), s, A_GIMME, 0);
    class_addmethod(c, as_method(qor_newtable), "newtable", A_GIMME, 0);
    class_addmethod(c, as_method(ui_optionsdirty), "optionsdirty", 0);
    class_addmethod(c, as_method(nothing_long), "traceautostep", A_LONG, 0);
    class_addmethod(c, as_method(ui_result), "extra", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(ui_result), "lookupcommand", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(ui_result), "lookupcommandinstructions", A_GIMMEBACK, 0);
    for (const char* s : {"listtemplates", "listcolors", "listeditors", "listwindows", "listextras",
                          "listclippings", "updatecommand", "updatemenu", "refreshmenu", "listskinfiles"})
        class_addmethod(c, as_method(ui_private), s, A_CANT, 0);
    class_addmethod(c, as_method(listfonts), "listfonts", A_CANT, 0);
    class_addmethod(c, as_method(ui_editmenustatus), "editmenustatus", 0);

    // queries, forwarding and services
    class_addmethod(c, as_method(qor_getversion), "getversion", A_SYM, 0);
    class_addmethod(c, as_method(nothing_long), "setcontext", A_LONG, 0);
    class_addmethod(c, as_method(nothing_long), "usecontext", A_LONG, 0);
    class_addmethod(c, as_method(ui_midilist), "midilist", 0);
    class_addmethod(c, as_method(qor_midi), "midi", A_GIMME, 0);
    class_addmethod(c, as_method(qor_system), "system", A_GIMME, 0);
    class_addmethod(c, as_method(qor_getsystem), "getsystem", A_SYM, 0);
    class_addmethod(c, as_method(qor_getarch), "getarch", A_SYM, 0);
    class_addmethod(c, as_method(qor_runtime), "runtime", A_GIMME, 0);
    class_addmethod(c, as_method(qor_getruntime), "getruntime", A_SYM, 0);
    class_addmethod(c, as_method(qor_within_freeobject), "within_freeobject", A_CANT, 0);
    class_addmethod(c, as_method(ui_list), "jargon", A_GIMME, 0);
    class_addmethod(c, as_method(ui_list), "definejargon", A_GIMME, 0);
    class_addmethod(c, as_method(ui_killjargon), "killjargon", 0);
    class_addmethod(c, as_method(qor_dictionarytosignedtext), "dictionarytosignedtext", A_CANT, 0);
    class_addmethod(c, as_method(qor_signedtexttodictionary), "signedtexttodictionary", A_CANT, 0);
    class_addmethod(c, as_method(qor_startqorserver), "startqorserver", A_GIMME, 0);
    class_addmethod(c, as_method(ui_stopqorserver), "stopqorserver", 0);
    class_addmethod(c, as_method(qor_handleremotesend), "handleremotesend", A_GIMME, 0);
    class_addmethod(c, as_method(qor_getpattr_separator), "getpattr_separator", A_CANT, 0);
    class_addmethod(c, as_method(ui_testdialog), "testdialog", A_SYM, A_SYM, 0);
    class_addmethod(c, as_method(qor_checkpatcherversion), "checkpatcherversion", A_CANT, 0);
    class_addmethod(c, as_method(qor_sendattr), "sendattr", A_SYM, A_SYM, 0);
    class_addmethod(c, as_method(ui_nameandpassword), "nameandpassword", 0);
    class_addmethod(c, as_method(qor_dspstatus), "dspstatus", A_GIMME, 0);
    class_addmethod(c, as_method(qor_sendtonamed), "sendtonamed", A_GIMME, 0);
    class_addmethod(c, as_method(ui_copysupportinfo), "copysupportinfotoclipboard", 0);
    class_addmethod(c, as_method(ui_testing_dialogsuppress), "testing_dialogsuppress", A_DEFLONG, 0);

    // diagnostics
    class_addmethod(c, as_method(ui_debug), "debug", A_DEFLONG, 0);
    class_addmethod(c, as_method(ui_counter), "counter", 0);
    class_addmethod(c, as_method(ui_goto), "goto", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(ui_reset), "reset", 0);
    class_addmethod(c, as_method(ui_size), "size", 0);
    class_addmethod(c, as_method(ui_printsymvalue), "printsymvalue", A_SYM, 0);
    class_addmethod(c, as_method(ui_printproperty), "printproperty", A_SYM, A_SYM, 0);
    class_addmethod(c, as_method(ui_crash), "crash", 0);
    class_addmethod(c, as_method(ui_debugbreak), "debugbreak", 0);
    class_addmethod(c, as_method(ui_test2floats), "test2floats", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(ui_test3floats), "test3floats", A_FLOAT, A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(ui_test4floats), "test4floats", A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(ui_test5floats), "test5floats", A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(ui_mempagealign), "mempagealign", A_DEFLONG, 0);
    class_addmethod(c, as_method(ui_mempagetest), "mempagetest", 0);
    class_addmethod(c, as_method(ui_membench), "membench", 0);

    // kept for old patches
    class_addmethod(c, as_method(nothing0), "v2", 0);
    class_addmethod(c, as_method(nothing_list), "qor", A_GIMME, 0);
    class_addmethod(c, as_method(nothing_list), "zob", A_GIMME, 0);
    class_addmethod(c, as_method(nothing_list), "dsp", A_GIMME, 0);
    class_addmethod(c, as_method(nothing_long), "int", A_LONG, 0);
    class_addmethod(c, as_method(nothing_long), "stop", A_DEFLONG, 0);
    class_addmethod(c, as_method(nothing_long), "write", A_LONG, 0);
    class_addmethod(c, as_method(nothing0), "start", 0);
    class_addmethod(c, as_method(nothing_long), "granularity", A_LONG, 0);
    class_addmethod(c, as_method(nothing_long), "modifiers", A_LONG, 0);
    class_addmethod(c, as_method(nothing0), "enabledspstatus", 0);
    class_addmethod(c, as_method(nothing0), "flange", 0);
}

}  // namespace

namespace qor::qorobj {

void command_forward(t_object* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    if (s_commandhook)
        s_commandhook(x, s, ac, av, rv);
}

void reply_long(t_symbol* to, t_atom_long v)
{
    if (void* r = bound(to)) {
        t_atom a;
        atom_setlong(&a, v);
        typedmess(r, QOR_CSYM(int), 1, &a);
    }
}

void reply_float(t_symbol* to, double v)
{
    if (void* r = bound(to)) {
        t_atom a;
        atom_setfloat(&a, v);
        typedmess(r, QOR_CSYM(float), 1, &a);
    }
}

void reply_bare(t_symbol* to, t_symbol* selector)
{
    if (void* r = bound(to))
        typedmess(r, selector, 0, nullptr);
}

}  // namespace qor::qorobj

QOR_BEGIN_C

void qor_initclass(void)
{
    msg_debug_setoverdrivelock(qor_lockoverdrive, qor_unlockoverdrive);
    if (s_qor_class)
        return;
    t_class* c = class_new("qor", as_method(qor_new), nullptr, sizeof(t_qor), nullptr, 0, 0);
    if (!c)
        return;
    t_symbol* sticky = gensym(STICKY_METHOD);
    class_sticky(c, sticky, gensym("undocumented"), attribute_new_parse("undocumented", QOR_CSYM(long), 0, "1"));
    add_messages(c);
    class_sticky_clear(c, sticky, nullptr);
    add_attributes(c);
    class_register(QOR_CSYM(nobox), c);
    // (method objects exist once the class is registered)
    for (const char* name : k_listed)
        if (t_object* mo = class_getmethod_object(c, gensym(name))) {
            object_deleteattr(mo, gensym("undocumented"));
            object_addattr_parse(mo, "undocumented", QOR_CSYM(long), 0, "0");
        }
    s_qor_class = c;

    t_class* z = class_new("zobrindummy", as_method(zobrin_new), nullptr, sizeof(t_zobrindummy), nullptr, 0, 0);
    if (z) {
        class_addmethod(z, as_method(zobrin_anything), "anything", A_GIMME, 0);
        class_register(QOR_CSYM(nobox), z);
        s_zobrin_class = z;
    }
}

void m_obj_init(void)
{
    if (s_qor)
        return;
    qor_initclass();
    if (!s_qor_class)
        return;
    sched_reset();
    files_reset();
    s_qor = static_cast<t_qor*>(qor_new());
    if (!s_qor)
        return;
    QOR_CSYM(qor)->s_thing = &s_qor->ob;
    preferences_defaults();
    object_register(QOR_CSYM(nobox), symbol_unique(), s_qor);
    QOR_CSYM(g_qor_newest)->s_thing = reinterpret_cast<t_object*>(&g_qor_newest);
    if (s_zobrin_class && !gensym("zobrin")->s_thing) {
        s_zobrin = static_cast<t_object*>(object_alloc(s_zobrin_class));
        gensym("zobrin")->s_thing = s_zobrin;
        gensym("zob")->s_thing = s_zobrin;
    }
}

t_class* qor_class(void)
{
    return s_qor_class;
}

t_object* qor_object(void)
{
    return reinterpret_cast<t_object*>(s_qor);
}

void qor_setcommandhook(t_qor_commandhook hook)
{
    s_commandhook = hook;
}

QOR_END_C
