// Desktop windows: borderless, temporary, keyboard-less windows that an object
// owns and paints itself (floating menus, drag guides, transient indicators).
// Paint, hit tests, mouse and wheel go to the owner's methods; the window
// can fade in and out and keeps timers that send a message to the owner.
// Main thread only.
#pragma once

#include "qor/qor_geometry.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_types.h"

#ifdef __cplusplus
class DesktopUIComponent;
class DesktopUITimer;
typedef DesktopUIComponent t_jdesktopui;
typedef DesktopUITimer t_jdesktopui_timer;
#else
typedef struct DesktopUIComponent t_jdesktopui;
typedef struct DesktopUITimer t_jdesktopui_timer;
#endif

QOR_BEGIN_C

QOR_API t_jdesktopui* jdesktopui_new(t_object* owner, long flags, t_rect* rect);
QOR_API void jdesktopui_destroy(t_jdesktopui* w);
QOR_API void jdesktopui_setvisible(t_jdesktopui* w, long visible);
QOR_API void jdesktopui_setfadetimes(t_jdesktopui* w, int fadein, int fadeout);
QOR_API void jdesktopui_setalwaysontop(t_jdesktopui* w, long ontop);
QOR_API void jdesktopui_setposition(t_jdesktopui* w, double x, double y);
QOR_API void jdesktopui_setrect(t_jdesktopui* w, t_rect* rect);
QOR_API void jdesktopui_getrect(t_jdesktopui* w, t_rect* rect);
QOR_API void jdesktopui_redraw(t_jdesktopui* w);
QOR_API void jdesktopui_redrawrect(t_jdesktopui* w, t_rect* rect);
QOR_API t_jgraphics* jdesktopui_get_jgraphics(t_jdesktopui* w);
QOR_API void* jdesktopui_createtimer(t_jdesktopui* w, t_symbol* msg, void* data);
QOR_API void jdesktopui_starttimer(void* timer, int interval);
QOR_API void jdesktopui_stoptimer(void* timer, long free);
QOR_API void jdesktopui_destroytimer(void* timer);

QOR_END_C
