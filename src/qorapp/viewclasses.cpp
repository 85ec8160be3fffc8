// The view layers' classes in the patcher library's start-up: each at its
// step of the fixed order (jpatcher_startup.cpp). Main thread, once.
#include "qorapp/viewclasses.h"

#include "core/object/prelude.h"
#include "jpatcherlib/browser/iconpalette.h"
#include "jpatcherlib/console/jqorwindow.h"
#include "jpatcherlib/console/tapviewer.h"
#include "jpatcherlib/browser/objdata.h"
#include "jpatcherlib/browser/objectpalette.h"
#include "jpatcherlib/browser/details.h"
#include "jpatcherlib/browser/helpover.h"
#include "jpatcherlib/browser/explorer.h"
#include "jpatcherlib/browser/obc.h"
#include "jpatcherlib/browser/querykind.h"
#include "jpatcherlib/browser/querylist.h"
#include "jpatcherlib/browser/rolodex.h"
#include "jpatcherlib/colour/colorpanel.h"
#include "jpatcherlib/dataview/dataview_startup.h"
#include "jpatcherlib/dataview/jdatatest.h"
#include "jpatcherlib/dataview/jdatatree.h"
#include "jpatcherlib/dataview/jdataview_internal.h"
#include "jpatcherlib/drawing/jgraphics_tester.h"
#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "jpatcherlib/drawing/jpreset_draw.h"
#include "jpatcherlib/drawing/textfield_layout.h"
#include "jpatcherlib/editor/jed.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/inspectorcontroller.h"
#include "jpatcherlib/patcher/jpatcher_startup.h"
#include "jpatcherlib/reference/drawercontroller.h"
#include "jpatcherlib/reference/markup.h"
#include "jpatcherlib/reference/refbar.h"
#include "jpatcherlib/reference/refbarwindow.h"
#include "jpatcherlib/view/boxlayer.h"
#include "jpatcherlib/view/jbpatcher_view.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/filepreferences.h"
#include "jpatcherlib/windows/jclue.h"
#include "jpatcherlib/windows/jwind.h"
#include "jpatcherlib/frame/StatusBarComponent.h"
#include "jpatcherlib/opengl/jglbox.h"
#include "jpatcherlib/web/docwindow.h"
#include "jpatcherlib/web/jweb.h"
#include "qor/qor_jgraphics.h"

QOR_BEGIN_C

void qorapp_viewclasses_init(void)
{
    patcherview_initclass();
    jpreset_draw_init();
    jbpatcher_view_init();
    dataview_initclasses();
    jclue_initclass();   // the clue window: its class, preferences and clues file
    jcluelistener_setcluesource(jclue_getinstance);   // status bars show the clue window's texts
    filepreferences_initclasses();   // the file preferences window and its slot table
}

// The clue window's class, preferences and clues file, and the status bars'
// source of clue texts; before the saved preferences are read, so its
// "cluewindow_startup" and colours come back from the last run.
static void clue_startup(void)
{
    jclue_initclass();
    jcluelistener_setcluesource(jclue_getinstance);
}

// The object catalogue; without its file the browsers list nothing.
static void load_objdata(void)
{
    objdata_init();
}

// The inspector classes, the recent attributes and the inspector preferences;
// a patcher view's "inspector" message opens the selection inspector on boxes.
static void inspector_startup(void)
{
    jinspector_initclass();
    if (t_class* c = class_findbyname(gensym("nobox"), gensym("patcherview")))
        class_addmethod(c, qor::as_method(inspectorcontroller_inspect), "inspector", A_GIMME, 0);
}

void qorapp_startupsteps_install(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"jgraphics_init", jgraphics_init},
        {"patcherview_initclass", patcherview_initclass},
        {"jwind_initclass", jwind_initclass},
        {"jpatchline_initclass", jpatchline_draw_init},
        {"textfield_initclass", textfield_initclass},
        // the console's classes: a program that runs this start-up without the
        // application object has the console all the same
        {"jqorwindow_initclass", jqorwindow_initclass},
        {"jbpatcher_initclass", jbpatcher_view_init},
        {"jgraphics_tester_initclass", jgraphics_tester_initclass},
        {"jweb_initclass", jweb_initclass},
        {"jglbox_initclass", jglbox_initclass},
        {"jdatatest_initclass", jdatatest_initclass},
        {"jdataview_initclass", jdataview_initclass},
        {"jdatatree_initclass", jdatatree_initclass},
        {"jinspector_initclass", inspector_startup},
        {"jclue_initclass", clue_startup},
        {"docwindow_initclass", docwindow_initclass},
        {"refbarwindow_initclass", refbarwindow_initclass},
        {"jed_initclass", jed_initclass},
        {"drawercontroller_initclass", drawercontroller_initclass},
        {"objectpalette_definepreferences", objectpalette_definepreferences},
        {"objdata_init", load_objdata},
        {"iconpalette_initclass", iconpalette_initclass},
        {"explorer_initclass", explorer_initclass},
        {"details_initclass", details_initclass},
        {"obc_initclass", obc_initclass},
        {"querykind_initclass", querykind_initclass},
        {"querylist_initclass", querylist_initclass},
        {"rolodex_initclass", rolodex_initclass},
        {"refbar_initclass", refbar_initclass},
        {"colorpanel_initclass", colorpanel_initclass},
        {"markup_initclass", markup_initclass},
        {"helpover_initclass", helpover_initclass},
        {"wiretap_initclass", tapcontroller_initclass},   // the Watchpoints window's classes
        {"jpreset_initclass", jpreset_draw_init},
        {"boxlayer_initclass", boxlayer_initclass},
    };
    jpatcher_setstartupsteps(steps, static_cast<long>(sizeof steps / sizeof steps[0]));
}

QOR_END_C
