// jpatcherlib/windows/sysabout.cpp: see the header. The about box is a locked,
// fixed-size patcher window centred on the first display: the version line,
// a text button that copies the support information to the clipboard (through
// a hidden message box sending "qor copysupportinfotoclipboard"), the credits
// and the legal notice, over the picture. The about object outlives its
// window: it hears the patcher's "free" and builds a new one on the next show.
// Main thread only.
#include "jpatcherlib/windows/sysabout.h"

#include <cstdio>

#include "core/app/appsteps.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/window_patcher.h"
#include "jpatcherlib/windows/jwind.h"
#include "qor/qor.h"
#include "qor/qor_jmouse.h"

using qor::as_method;

namespace {

struct t_sysabout {
    t_object ob;
    t_object* patcher;   // owned; null once its window was closed
    t_object* button;    // the support button, when the about object hears its clicks
};

t_class* s_class = nullptr;
t_sysabout* s_instance = nullptr;

constexpr double k_width = 545.0, k_height = 499.0;

const char* const k_credits = "Qor: a visual patching language for music and multimedia.";
const char* const k_notice = "Copyright (c) Yutbek. All rights reserved.";

void* sysabout_new()
{
    auto* x = static_cast<t_sysabout*>(object_alloc(s_class));
    if (x) {
        x->patcher = nullptr;
        x->button = nullptr;
    }
    return x;
}

void sysabout_free(t_sysabout* x)
{
    if (t_object* p = x->patcher) {
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
    if (s_instance == x)
        s_instance = nullptr;
}

void copySupportInformation()
{
    if (void* qor = gensym("qor")->s_thing)
        object_method_typed(qor, gensym("copysupportinfotoclipboard"), 0, nullptr, nullptr);
}

bool boxClassExists(const char* name)
{
    return class_findbyname(gensym("box"), gensym(name)) != nullptr;
}

t_errorcode sysabout_notify(t_sysabout* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg == gensym("free") && sender != nullptr && sender == x->patcher) {
        x->patcher = nullptr;   // the window was closed: the next show builds a new one
        x->button = nullptr;
    } else if (msg == gensym("free") && sender != nullptr && sender == x->button) {
        x->button = nullptr;
    } else if (msg == gensym("mouseup") && sender != nullptr && sender == x->button) {
        copySupportInformation();
    }
    return QOR_ERR_NONE;
}

long sysabout_updatecommand(t_sysabout* x, t_symbol* cmd, long* enable, long*, t_symbol**, long*)
{
    if (enable)
        *enable = object_commandenabled(&x->ob, cmd) ? 1 : 0;
    return 1;
}

void sendWindow(t_object* p, const char* a, const char* b)
{
    t_atom w[2];
    atom_setsym(w, gensym(a));
    if (b)
        atom_setsym(w + 1, gensym(b));
    typedmess(p, gensym("window"), b ? 2 : 1, w);
}

// A comment's text colour is set on the made box (its creation text does
// not carry it): light grey at that level.
void lightText(t_object* box, double level)
{
    if (!box)
        return;
    t_atom av[4];
    for (int i = 0; i < 3; ++i)
        atom_setfloat(av + i, level);
    atom_setfloat(av + 3, 1.0);
    typedmess(box, gensym("textcolor"), 4, av);
}

t_object* makePatcher(t_sysabout* x)
{
    t_rect display {0, 0, 1024, 768};
    if (jmonitor_getdisplayrect(1, 0, &display) != QOR_ERR_NONE)
        display = {0, 0, 1024, 768};   // no display known yet: centred on a common screen
    const double left = display.x + display.width * 0.5 - 272.0;
    const double top = display.y + display.height * 0.5 - 249.0;
    // the dark ground the light texts stand on (the picture covers it where it shows)
    t_dictionary* d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @presentation 0 @noedit 1 @toolbarid \"\" @bgcolor 0.16 0.17 0.19 1.", left,
        top, k_width, k_height);
    auto* p = qor::new_window_patcher(d);
    if (!p)
        return nullptr;
    // titled as the menu item that opens it; no menu bar (the shortcuts
    // still reach it): the picture fills the whole window
    object_attr_setsym(p, gensym("title"), gensym("About Qor"));
    object_attr_setlong(p, gensym("noedit"), 1);
    sendWindow(p, "flags", "nozoom");
    sendWindow(p, "flags", "nominimize");
    sendWindow(p, "flags", "nogrow");
    sendWindow(p, "flags", "nomenu");
    sendWindow(p, "exec", nullptr);
    if (object_attach_byptr(x, p) != QOR_ERR_NONE) {
        object_register(gensym("nobox"), symbol_unique(), p);
        object_attach_byptr(x, p);
    }

    char version[512];
    sysabout_getversion(version);
    char line[600];
    std::snprintf(line, sizeof line, "%s (64-bit)", version);
    lightText(newobject_sprintf(p,
                                "@qorclass comment @patching_rect 17 0 220 12 @fixwidth 1 @text \"%s\" "
                                "@textcolor .96 .96 .96 1. @bgcolor 1. 1. 1. 0.",
                                line),
              0.96);
    t_object* button = newobject_sprintf(
        p,
        "@qorclass textbutton @varname about_tb @patching_rect 255 3 240 12 "
        "@text \"Copy support information to clipboard\" @bgcolor 0 0 0 0 @bgovercolor 0 0 0 0 "
        "@bgoncolor 0 0 0 0 @bgoveroncolor 0 0 0 0 @textcolor 0.96 0.96 0.96 1 @textovercolor 1 1 1 1 "
        "@textoncolor 0.196 0.81 0.976 1 @underline 1 @border 0");
    if (boxClassExists("message")) {
        // a click reaches the qor object through a hidden message box and cord
        newobject_sprintf(p,
                          "@qorclass message @hidden 1 @varname about_mm @patching_rect 301. 239. 180. 32. "
                          "@text \";qor copysupportinfotoclipboard\"");
        t_atom connect[6];
        atom_setsym(connect, gensym("hidden"));
        atom_setsym(connect + 1, gensym("connect"));
        atom_setsym(connect + 2, gensym("about_tb"));
        atom_setlong(connect + 3, 0);
        atom_setsym(connect + 4, gensym("about_mm"));
        atom_setlong(connect + 5, 0);
        typedmess(p, gensym("script"), 6, connect);
    } else if (button) {
        // without message boxes the about object hears the button's clicks itself
        object_attach_byptr_register(x, button, gensym("nobox"));
        x->button = button;
    }
    // (the texts wrap within the window's width)
    lightText(newobject_sprintf(p,
                                "@qorclass comment @patching_rect 17 294 511 60 @fixwidth 1 @text \"%s\" "
                                "@fontname Arial @fontsize 11.6 @textcolor .9 .9 .9 1. @bgcolor 1. 1. 1. 0.",
                                k_credits),
              0.9);
    lightText(newobject_sprintf(p,
                                "@qorclass comment @patching_rect 17 385 511 40 @fixwidth 1 @text \"%s\" "
                                "@fontname Arial @fontsize 11.6 @textcolor .9 .9 .9 1. @bgcolor 1. 1. 1. 0.",
                                k_notice),
              0.9);
    if (boxClassExists("fpic"))
        newobject_sprintf(p, "@qorclass fpic @patching_rect 0. 0. 545 499 @pic qor6about.png @autofit 1 @ignoreclick 1");   // the picture lies over the button: clicks go through
    x->patcher = p;
    return p;
}

void defineClass()
{
    if (s_class)
        return;
    t_class* c = class_new("sysabout", as_method(sysabout_new), as_method(sysabout_free), sizeof(t_sysabout), nullptr,
                           0, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(sysabout_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(sysabout_updatecommand), "updatecommand", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}

}  // namespace

QOR_BEGIN_C

t_object* sysabout_show(long)
{
    defineClass();
    if (!s_class)
        return nullptr;
    if (!s_instance) {
        s_instance = static_cast<t_sysabout*>(object_new(gensym("nobox"), gensym("sysabout")));
        if (!s_instance)
            return nullptr;
    }
    t_sysabout* x = s_instance;
    if (!x->patcher && !makePatcher(x))
        return &x->ob;
    object_method(x->patcher, gensym("vis"));
    jwind_setescapecloses(x->patcher, 1);   // Escape dismisses the box, as Ctrl+W does
    if (auto* view = static_cast<t_object*>(object_attr_getobj(x->patcher, gensym("firstview"))))
        object_attr_setobj(view, gensym("owner"), &x->ob);
    return &x->ob;
}

t_object* sysabout_patcher(void)
{
    return s_instance ? s_instance->patcher : nullptr;
}

QOR_END_C
