// The console's viewer box ("qorviewerbox"): a box with no state of its own
// that shows the console viewer's data view in each patcher view of its
// patcher, fills the patcher from its origin to the window's edges, and gives
// the table the console's key commands (copy, cut, select all). Also the
// viewer's data view settings and the console font's measures. Main thread.
#include "jpatcherlib/console/qorviewer_internal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/console/jqorwindow_internal.h"
#include "jpatcherlib/dataview/DataViewComponent.h"
#include "jpatcherlib/patcher/window_patcher.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

using qor::as_method;

t_class* s_box_class = nullptr;

struct t_qorviewerbox {
    t_jbox b;
};

// The console's key commands on a table showing its rows, or on the surface
// of a patcher view showing it (where the keys go while the table does not
// have the focus): the view is that patcher view.
class ConsoleKeys final : public juce::KeyListener
{
public:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
    {
        t_object* view = nullptr;
        if (auto* table = dynamic_cast<DataViewComponent*> (origin))
            view = table->getPatcherView();
        else if (auto* surface = dynamic_cast<PatcherComponent*> (origin))
            view = surface->getView();
        if (view == nullptr || ! key.getModifiers().isCommandDown())
            return false;
        const char* command = nullptr;
        // the key code, not the text character: with Ctrl held that is a control character
        switch (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()))
        {
            case 'c': command = "copy"; break;
            case 'x': command = "cut"; break;
            case 'a': command = "selectall"; break;
            default: return false;
        }
        return jqorwindow_command (gensym (command), view) == 1;
    }
};

ConsoleKeys& consoleKeys()
{
    static ConsoleKeys keys;
    return keys;
}

t_object* console_dataview()
{
    t_qorviewer* v = qorviewer_get (nullptr);
    return v != nullptr ? v->dv : nullptr;
}

void box_newpatcherview (t_qorviewerbox* x, t_object* pv)
{
    t_object* dv = console_dataview();
    if (dv == nullptr)
        return;
    jdataview_patchervis (dv, pv, &x->b.b_ob);
    // keys reach the table when it has the focus, else the view's surface
    if (DataViewComponent* c = jdataview_viewforpatcherview (jdv (dv), pv))
        c->addKeyListener (&consoleKeys());
    if (PatcherComponent* surface = patcherview_get_component (pv))
        surface->addKeyListener (&consoleKeys());
}

void box_freepatcherview (t_qorviewerbox*, t_object* pv)
{
    if (PatcherComponent* surface = patcherview_get_component (pv))
        surface->removeKeyListener (&consoleKeys());
    if (t_object* dv = console_dataview())
        jdataview_patcherinvis (dv, pv);
}

long box_containersizechange (t_qorviewerbox* x, double* width, double* height, long, long, double newwidth,
                              double newheight)
{
    return qor::box_fillwindow (&x->b, width, height, newwidth, newheight);
}

void* box_new (t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_qorviewerbox*> (object_alloc (s_box_class));
    if (x == nullptr)
        return nullptr;
    if (jbox_new (&x->b, 322, argc, argv) != QOR_ERR_NONE)
    {
        object_free (x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    jbox_ready (&x->b);
    return x;
}

void box_free (t_qorviewerbox* x)
{
    jbox_free (&x->b);
}

}  // namespace

void qorviewerbox_initclass (void)
{
    if (s_box_class != nullptr)
        return;
    t_class* c = class_new ("qorviewerbox", as_method (box_new), as_method (box_free), sizeof (t_qorviewerbox), nullptr,
                            A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, 0x142000);
    qor::add_messages (c, {
        {"newpatcherview", as_method (box_newpatcherview), {A_CANT}},
        {"freepatcherview", as_method (box_freepatcherview), {A_CANT}},
        {"containersizechange", as_method (box_containersizechange), {A_CANT}},
        {"notify", as_method (jbox_notify), {A_CANT}},
    });
    class_attr_addattr_parse (c, "patching_rect", "default", gensym ("float64"), 0, "0. 0. 200. 200.");
    class_register (gensym ("box"), c);
    s_box_class = c;
}

double qorviewer_rowheightforfont (void)
{
    t_jfont* f = jfont_create (jqorwindow_fontname()->s_name, JGRAPHICS_FONT_SLANT_NORMAL,
                               JGRAPHICS_FONT_WEIGHT_NORMAL, jqorwindow_fontsize());
    double w = 0, h = 0;
    if (f != nullptr)
    {
        jfont_text_measure (f, "", &w, &h);
        jfont_destroy (f);
    }
    if (h <= 0)
        h = jqorwindow_fontsize();
    return h * 1.33;
}

double qorviewer_measure (t_qorviewer*, const char* text)
{
    t_jfont* f = jfont_create (jqorwindow_fontname()->s_name, JGRAPHICS_FONT_SLANT_NORMAL,
                               JGRAPHICS_FONT_WEIGHT_NORMAL, jqorwindow_fontsize());
    double w = 0, h = 0;
    if (f != nullptr)
    {
        jfont_text_measure (f, text != nullptr ? text : "", &w, &h);
        jfont_destroy (f);
    }
    return w;
}

void qorviewer_setupdataview (t_qorviewer* v)
{
    t_object* dv = v->dv;
    jdataview_setusecharheightfont (dv, 1);
    jdataview_setclient (dv, &v->ob);
    jdataview_setautosizeright (dv, 1);
    jdataview_setautosizebottom (dv, 1);
    jdataview_setfontname (dv, jqorwindow_fontname());
    jdataview_setfontsize (dv, jqorwindow_fontsize());
    jdataview_setheight (dv, (long) qorviewer_rowheightforfont());
    jdataview_setselectcolor (dv, &v->frgba2);
    jdataview_setdragenabled (dv, 0);
    jdataview_setcanselectmultiple (dv, 1);
    jdataview_setcolumnheadercluemsg (dv, gensym ("columnclue"));
    jdataview_setenabledeletekey (dv, 1);
    jdataview_setusesystemfont (dv, 0);
    jdataview_setscrollvisible (dv, 1, 0);
    jdataview_setautosizerightcolumn (dv, 1);
    struct Column { const char* name; const char* label; long width, min, max; bool hideable, hidden, numeric; };
    static const Column columns[] = {
        { "order", "#", 35, 20, 100, true, true, true },
        { "object", "Object", 50, 35, 500, true, false, false },
        { "message", "Message", 250, 35, 2000, false, false, false },
    };
    for (const Column& k : columns)
    {
        t_jcolumn* col = jdataview_addcolumn (dv, gensym (k.name), nullptr, 1);
        jcolumn_setlabel (col, gensym (k.label));
        jcolumn_setmaxwidth (col, k.max);
        jcolumn_setminwidth (col, k.min);
        jcolumn_setwidth (col, k.width);
        jcolumn_sethideable (col, k.hideable ? 1 : 0);
        jcolumn_setnumeric (col, k.numeric ? 1 : 0);
        jcolumn_setcellcluemsg (col, gensym ("cellclue"));
        if (k.hidden)
            jcolumn_setvisible (col, 0);
    }
}
