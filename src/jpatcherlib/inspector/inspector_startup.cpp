// See the header. Main thread, once.
#include "jpatcherlib/inspector/inspector_startup.h"

#include "core/object/prelude.h"
#include "jpatcherlib/inspector/inspectorcontroller.h"
#include "jpatcherlib/inspector/jinspector.h"

namespace {

// The inspector classes, the recent attributes and the inspector preferences;
// a patcher view's "inspector" message opens the selection inspector on boxes.
void inspector_startup(void)
{
    jinspector_initclass();
    if (t_class* c = class_findbyname(gensym("nobox"), gensym("patcherview")))
        class_addmethod(c, qor::as_method(inspectorcontroller_inspect), "inspector", A_GIMME, 0);
}

}  // namespace

const t_jpatcher_startuptable* inspector_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"jinspector_initclass", inspector_startup},
    };
    static const t_jpatcher_startuptable table = {"inspector", nullptr, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
