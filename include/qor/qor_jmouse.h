// qor/qor_jmouse.h: the mouse pointer, cursors over boxes and views, and the
// rectangles of the displays. Main thread only.
#pragma once

#include "qor/qor_geometry.h"
#include "qor/qor_types.h"

// Declares calls that set the cursor over a box, read and move the pointer, and return display
// rectangles. A cursor is either one of the numbered types or a caller's surface with a hot spot.
// The pointer is read in global integer coordinates only, but can be moved by global integers or
// by doubles given with a view or a box. Display rectangles come back through the caller's t_rect,
// with an error code to test before reading it.
QOR_BEGIN_C

typedef struct _jsurface t_jsurface;

// Cursor types: 0 none, 1 arrow, 2 wait, 3 I-beam, 4 crosshair, 5 copying,
// 6 pointing hand, 7 dragging hand, 8 ... 18 resize cursors; others the arrow.
typedef enum _jmouse_cursortype {
    JMOUSE_CURSOR_NONE = 0,
    JMOUSE_CURSOR_ARROW = 1,
    JMOUSE_CURSOR_WAIT = 2,
    JMOUSE_CURSOR_IBEAM = 3,
    JMOUSE_CURSOR_CROSSHAIR = 4,
    JMOUSE_CURSOR_COPYING = 5,
    JMOUSE_CURSOR_POINTINGHAND = 6,
    JMOUSE_CURSOR_DRAGGINGHAND = 7,
    JMOUSE_CURSOR_RESIZE_LEFTRIGHT = 8,
    JMOUSE_CURSOR_RESIZE_UPDOWN = 9,
    JMOUSE_CURSOR_RESIZE_FOURWAY = 10,
    JMOUSE_CURSOR_RESIZE_TOPEDGE = 11,
    JMOUSE_CURSOR_RESIZE_BOTTOMEDGE = 12,
    JMOUSE_CURSOR_RESIZE_LEFTEDGE = 13,
    JMOUSE_CURSOR_RESIZE_RIGHTEDGE = 14,
    JMOUSE_CURSOR_RESIZE_TOPLEFTCORNER = 15,
    JMOUSE_CURSOR_RESIZE_TOPRIGHTCORNER = 16,
    JMOUSE_CURSOR_RESIZE_BOTTOMLEFTCORNER = 17,
    JMOUSE_CURSOR_RESIZE_BOTTOMRIGHTCORNER = 18
} t_jmouse_cursortype;

QOR_API void jmouse_setcursor(t_object* patcherview, t_object* box, t_jmouse_cursortype type);
// The view and the box are both plain t_object pointers, so swapping them compiles without
// complaint.
QOR_API void jmouse_setcursor_surface(t_object* patcherview, t_object* box, t_jsurface* surface, int xHotSpot,
                                      int yHotSpot);
QOR_API void jmouse_getposition_global(int* x, int* y);
QOR_API void jmouse_setposition_global(int x, int y);
QOR_API void jmouse_setposition_view(t_object* patcherview, double cx, double cy);
QOR_API void jmouse_setposition_box(t_object* patcherview, t_object* box, double bx, double by);

QOR_API t_errorcode jmonitor_getdisplayrect_forpoint(long workarea, t_rect* rect, double x, double y);
QOR_API t_errorcode jmonitor_getdisplayrect_foralldisplays(long workarea, t_rect* rect);
QOR_API long jmonitor_getnumdisplays(void);
// Both workarea and displayindex are long, so a swapped pair compiles; workarea comes first in
// each of the three rectangle calls.
QOR_API t_errorcode jmonitor_getdisplayrect(long workarea, long displayindex, t_rect* rect);

QOR_END_C
