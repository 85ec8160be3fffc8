// jpatcherlib/windows/jmidisetup.h: the MIDI Setup window: a locked patcher
// holding one "deviceviewer" box whose data view lists every input and output
// port of the MIDI system (Type, On, Name, Abbrev, Offset); the user switches
// ports on and off (the driver is told) and chooses their letters and channel
// offsets. One window at a time; closing it keeps its rectangle for the next.
// Also the port pop-up menu of the MIDI objects. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_sysmidi.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Defines "midisetup", "deviceviewer" and "devdisplay" (once).
QOR_INTERNAL void midisetup_initclass(void);
// Makes the window when there is none and brings it to the front.
QOR_INTERNAL void midisetup_show(void);
// Redraws the window's rows when it is open.
QOR_INTERNAL void midisetup_invalidate(void);
// Hands the window and the port pop-up menu to the MIDI system. Start-up.
QOR_INTERNAL void midisetup_connect(void);

// The open window's object, patcher and data view (null when closed).
QOR_INTERNAL t_object* midisetup_getinstance(void);
QOR_INTERNAL t_object* midisetup_getpatcher(void);
QOR_INTERNAL t_object* midisetup_getdataview(void);
// The rectangle the next window opens at (x, y, width, height).
QOR_INTERNAL void midisetup_getdefaultrect(double rect[4]);
QOR_INTERNAL void midisetup_setdefaultrect(const double rect[4]);
// The row object of a port in the open window, or null.
QOR_INTERNAL t_object* midisetup_rowforport(t_sysmidiport* port, long isinput);

// The port pop-up menu: the items ("-" a separator), the ticked item, the
// chooser's flags (bit 0: no "All Devices by Channel") and the current port's
// index (-1 none); answers the chosen item or -1 when cancelled.
QOR_INTERNAL long midisetup_portpopup(t_symbol** items, long count, long checked, long flags, long index);
// Where that menu's top-left corner goes for a mouse at (mousex, mousey).
QOR_INTERNAL void midisetup_popupposition(long mousex, long mousey, long flags, long index, long* x, long* y);
// Tests answer the menu in place of the toolkit (null: the real menu).
typedef long (*t_midisetup_popupresponder)(t_symbol** items, long count, long checked, long x, long y);
QOR_INTERNAL void midisetup_setpopupresponder(t_midisetup_popupresponder fn);

QOR_END_C
