// The interface library's start-up: one table per folder (its hooks for the
// floors below and its functions by step name), in floor order, lowest first,
// so a step that two folders share runs the lower folder's part first. The
// patcher library runs them at its steps (jpatcher_startup.cpp). Main thread,
// once.
#include "qorapp/viewclasses.h"

#include "core/app/startup_standins.h"
#include "jpatcherlib/audio/audio_startup.h"
#include "jpatcherlib/browser/browser_startup.h"
#include "jpatcherlib/colour/colour_startup.h"
#include "jpatcherlib/console/console_startup.h"
#include "jpatcherlib/dataview/dataview_startup.h"
#include "jpatcherlib/drawing/drawing_startup.h"
#include "jpatcherlib/editor/editor_startup.h"
#include "jpatcherlib/frame/frame_startup.h"
#include "jpatcherlib/inspector/inspector_startup.h"
#include "jpatcherlib/opengl/opengl_startup.h"
#include "jpatcherlib/reference/reference_startup.h"
#include "jpatcherlib/testboxes/testboxes_startup.h"
#include "jpatcherlib/view/view_startup.h"
#include "jpatcherlib/web/web_startup.h"
#include "jpatcherlib/windows/filepreferences.h"
#include "jpatcherlib/windows/windows_startup.h"

QOR_BEGIN_C

const t_jpatcher_startuptable* const* qorapp_startuptables(long* count)
{
    static const t_jpatcher_startuptable* const tables[] = {
        drawing_startuptable(),   audio_startuptable(),     view_startuptable(),      dataview_startuptable(), windows_startuptable(),
        editor_startuptable(),    colour_startuptable(),    frame_startuptable(),    console_startuptable(),   inspector_startuptable(),
        browser_startuptable(),   reference_startuptable(), web_startuptable(),      opengl_startuptable(),
        testboxes_startuptable(),
    };
    if (count)
        *count = static_cast<long>(sizeof tables / sizeof tables[0]);
    return tables;
}

void qorapp_startupsteps_install(void)
{
    long count = 0;
    const t_jpatcher_startuptable* const* tables = qorapp_startuptables(&count);
    jpatcher_setstartuptables(tables, count);
    // the file preferences window and its slot table, at the kernel's step
    filepreferences_setinitclass(filepreferences_initclasses);
}

QOR_END_C
