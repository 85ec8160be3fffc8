// The device window, class "livewind" in "nobox": the window object of a
// patcher view shown inside a host sequencer's window, in the area the host
// gives the device. The host's bridge sets "windowhandle" (the host's native
// window: an X window id) and "devicerects", and sends "vis", "invis" and
// "unselectdevice". Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

#ifdef __cplusplus
class LiveDeviceComponent;
#else
typedef struct LiveDeviceComponent LiveDeviceComponent;
#endif

QOR_BEGIN_C

typedef struct _livewind {
    t_object header;
    void* obex;                      // extension store (attributes)
    LiveDeviceComponent* component;  // owned
    t_object* assoc;                 // "assoc": the view shown (read-only)
    t_atom_long devicerects[8];      // "devicerects": device x y w h, visible part x y w h
    t_atom_long devicerectcount;     // 0 until set, then 8
    t_object* windowhandle;          // "windowhandle": the host's native window
} t_livewind;

// Defines the class; once.
QOR_INTERNAL void livewind_initclass(void);

// The livewinds alive, in the order they were made (tests read it).
QOR_INTERNAL long livewind_count(void);

QOR_END_C
