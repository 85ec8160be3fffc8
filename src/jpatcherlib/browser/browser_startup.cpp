// See the header. Main thread, once.
#include "jpatcherlib/browser/browser_startup.h"

#include "jpatcherlib/browser/details.h"
#include "jpatcherlib/browser/explorer.h"
#include "jpatcherlib/browser/helpover.h"
#include "jpatcherlib/browser/iconpalette.h"
#include "jpatcherlib/browser/obc.h"
#include "jpatcherlib/browser/objdata.h"
#include "jpatcherlib/browser/objectpalette.h"
#include "jpatcherlib/browser/projectview.h"
#include "jpatcherlib/browser/projectwindow.h"
#include "jpatcherlib/browser/querykind.h"
#include "jpatcherlib/browser/querylist.h"
#include "jpatcherlib/browser/rolodex.h"
#include "jpatcherlib/view/view_hooks.h"

namespace {

// The object catalogue; without its file the browsers list nothing.
void load_objdata(void)
{
    objdata_init();
}

// Patcher views build the object palette through this hook.
void browser_connect(void)
{
    t_view_hooks hooks {};
    // The braces above zero the struct first, so hooks not set here hold no stray values.
    hooks.palette_startup = objectpalette_startup;
    view_setpalettehooks(&hooks);
    projectwindow_connect();
}

}  // namespace

// The table and its steps are static, so the returned pointer stays valid for the life of the
// program and the caller must not free it.
const t_jpatcher_startuptable* browser_startuptable(void)
{
    // explorer_initclass calls querykind_initclass itself, so it does not depend on the querykind
    // row, which stands later in this list.
    static const t_jpatcher_startupstep steps[] = {
        {"objectpalette_definepreferences", objectpalette_definepreferences},
        {"objdata_init", load_objdata},
        {"explorer_initclass", explorer_initclass},
        {"details_initclass", details_initclass},
        {"obc_initclass", obc_initclass},
        {"iconpalette_initclass", iconpalette_initclass},
        {"querykind_initclass", querykind_initclass},
        {"querylist_initclass", querylist_initclass},
        {"rolodex_initclass", rolodex_initclass},
        {"projectview_initclass", projectview_initclass},
        {"helpover_initclass", helpover_initclass},
    };
    // The step count comes from the array's size, 11 for the rows above, so a new row needs no
    // other change here.
    static const t_jpatcher_startuptable table = {"browser", browser_connect, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
