// The colour panel objects. "colorpanel" (one object for the program) owns
// the system colour panel: it shows it with a colour and hands each picked
// colour to one bound client, or without a client applies it to the
// selection of the frontmost patcher as one undoable edit. "colorproxy"
// makes any component such a client through a callback (codes 1 first
// change, 2 further change, 3 gesture ended, 4 unbound). "colorselector" is
// a box showing a ColourSelectorWithSwatches in each view, its colour in the
// attribute "color"; every view's selector follows the colour. Main thread only.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/object/internal_linkage.h"
#include "jpatcherlib/colour/ColourSupport.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_types.h"

typedef void (*t_colorproxy_callback)(void* user, long code, t_jrgba* color);

QOR_BEGIN_C

// Defines the three classes and makes the panel object (once).
QOR_INTERNAL void colorpanel_initclass(void);
// The panel object (null before colorpanel_initclass).
QOR_INTERNAL t_object* colorpanel_get(void);

// Binds the client (null: colours go to the selection) and shows the panel
// with the colour; a null colour unbinds the client when it is the bound one.
QOR_INTERNAL void colorpanel_enable(t_object* client, const t_jrgba* color);
// Sets the colour shown, when that client is the bound one.
QOR_INTERNAL void colorpanel_client_setcolor(t_object* client, const t_jrgba* color);
// The view's selection changed: an open panel with no client shows its colour.
QOR_INTERNAL void colorpanel_notify_selection_changed(t_object* patcherview);
QOR_INTERNAL void colorpanel_open(t_object* panel);
QOR_INTERNAL void colorpanel_setcolor(t_object* panel);
QOR_INTERNAL void colorpanel_mouseup(t_object* panel);
QOR_INTERNAL void colorpanel_startmousetracktimer(t_object* panel);
QOR_INTERNAL void colorpanel_stopmousetracktimer(t_object* panel);
QOR_INTERNAL void colorpanel_clientwantsmousetracktimer(t_object* client);
// One tick of the mouse-track timer, told whether the left button is down.
QOR_INTERNAL void colorpanel_mousetracktick(t_object* panel, long buttondown);
QOR_INTERNAL long colorpanel_timerrunning(t_object* panel);
// Builds the panel's own window: a locked patcher holding a colour selector box.
QOR_INTERNAL void colorpanel_makepatcher(t_object* panel);
QOR_INTERNAL t_object* colorpanel_getwindow(t_object* panel);
QOR_INTERNAL t_object* colorpanel_getclient(t_object* panel);
QOR_INTERNAL long colorpanel_isopen(t_object* panel);
QOR_INTERNAL void colorpanel_getcolor(t_object* panel, t_jrgba* color);

// A client for any component; the callback is required (null: no proxy).
QOR_INTERNAL t_object* colorproxy_new(t_colorproxy_callback callback, void* user);
QOR_INTERNAL void colorproxy_enable(t_object* proxy, const t_jrgba* color);
QOR_INTERNAL void colorproxy_setcolor(t_object* proxy, const t_jrgba* color);
QOR_INTERNAL long colorproxy_getstate(t_object* proxy);

// The box's colour, shown in its selector without a change message.
QOR_INTERNAL void colorselector_setcolor(t_object* box, double red, double green, double blue, double alpha);
// The selector of the newest view showing the box, or null.
QOR_INTERNAL ColourSelectorWithSwatches* colorselector_getselector(t_object* box);

QOR_END_C

// The system colour panel: a window of its own with a colour selector. It
// sends its receiver "colorchanged" (t_jrgba*) for each colour the user picks,
// never for colours set here, and "panelclosing" when its window closes.
// Without a display the panel keeps its state but shows no window.
namespace nativecolorpanel {
void init(t_object* receiver);   // null unbinds
void show(const t_jrgba* color, bool showAlpha);
void setcolor(const t_jrgba* color);
t_object* receiver();
bool isShown();
bool showsAlpha();
t_jrgba colour();
// The selector the user picks with (for the window and tests).
juce::ColourSelector* selector();
// The user closed the panel's window.
void closedByUser();
// Frees the window and selector (at quit and in tests).
void shutdown();
}  // namespace nativecolorpanel
