// The bpatcher box in its parent's views: its components, the holder class
// that places an inner patcher view inside a component, the box's view
// messages and the module drawing (see jbpatcher_view.cpp). Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jbox.h"

class BPatcherComponent;

// Module mode: the title and bottom bands' height and the side bands' width.
constexpr int jbpatcher_module_band = 18;
constexpr int jbpatcher_module_side = 6;

// Where a module's parts go in a box rectangle ("module_calcpositions").
struct t_module_positions
{
    float topheight, sidewidth;
    t_jrgba framecolor;
    t_int32 numinlets, numoutlets;
    struct
    {
        char visible;
        t_rect rect;
        t_jrgba color;
    } inlets[16];
    struct
    {
        t_rect rect;
        t_jrgba color;
    } outlets[16];
};

// Square positions of a module's n inlets or outlets (x of square i) in a box of width w.
double jbpatcher_module_squarex (double w, long n, long i);
// A square's colour by its state: 0 hidden, 1 normal, 2 active, 3 under the mouse.
t_jrgba jbpatcher_module_colour (int state);
// Draws the module frame, squares and buttons over the component.
void jbpatcher_module_draw (BPatcherComponent* c, juce::Graphics& g);

// The module's mouse handling, called by the bpatcher's in module mode;
// points relative to the box in canvas units.
void jbpatcher_module_mousedown (t_jbox* box, t_object* view, t_pt pt, long modifiers);
void jbpatcher_module_mousedrag (t_jbox* box, t_object* view, t_pt pt, long modifiers);
void jbpatcher_module_mouseup (t_jbox* box, t_object* view, t_pt pt, long modifiers);
// Drops the module state of a box about to go.
void jbpatcher_module_boxfree (t_jbox* box);
// A new box's module state: no line box, no outlet current, buttons not
// hovered, panel closed, inlet squares hidden and outlet squares shown. What
// an earlier state of the box held (a drag's line box, a panel view) ends.
void jbpatcher_module_init (t_jbox* box);
// Adds the module messages to the bpatcher class and makes "module_helper".
void jbpatcher_module_initclass (t_class* bpatcherClass);
void module_initclass (t_class* bpatcherClass);   // the same

// What a module shows and holds, for tests and the inspector: square states,
// the line box of a connection drag, the editor panel's view and state, the
// destination the current drag would connect to, and the tag rule.
int jbpatcher_module_outletstate (t_jbox* box, long i);
int jbpatcher_module_inletstate (t_jbox* box, long i);
t_object* jbpatcher_module_linebox (t_jbox* box);
t_object* jbpatcher_module_panelview (t_jbox* box);
bool jbpatcher_module_panelopen (t_jbox* box);
t_jbox* jbpatcher_module_currentdest (long* index);
bool jbpatcher_module_connectable (t_jbox* dest, t_jbox* source, long outlet, long inlet);

QOR_BEGIN_C

// Adds the view messages to the bpatcher class, makes "bpatcher_holder" and
// hands the model its view hooks. Once, when the view classes start.
QOR_INTERNAL void jbpatcher_view_init(void);
// The box's component in that parent view, or null.
QOR_INTERNAL BPatcherComponent* jbpatcher_componentforview(t_jbox* box, t_object* parentView);
// The box's view messages by name: "newpatcherview", "freepatcherview",
// "hittest" (1 when the point is the box's own), the mouse messages, and
// "recreate_vis" / "recreate_invis" (each box of the held patcher hears the
// same with the inner view shown in that parent view). Main thread.
QOR_API void jbpatcher_newpatcherview(t_jbox* box, t_object* view);
QOR_API void jbpatcher_freepatcherview(t_jbox* box, t_object* view);
QOR_API t_atom_long jbpatcher_hittest(t_jbox* box, t_object* view, double x, double y);
QOR_API void jbpatcher_mousedown(t_jbox* box, t_object* view, t_pt pt, long modifiers);
QOR_API void jbpatcher_mousedrag(t_jbox* box, t_object* view, t_pt pt, long modifiers);
QOR_API void jbpatcher_mouseup(t_jbox* box, t_object* view, t_pt pt, long modifiers);
QOR_API void jbpatcher_recreate_vis(t_jbox* box, t_object* parentView);
QOR_API void jbpatcher_recreate_invis(t_jbox* box, t_object* parentView);

QOR_END_C
