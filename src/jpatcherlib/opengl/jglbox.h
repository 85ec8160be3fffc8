// The "jglbox" object: a native drawing view that a plug-in's box shows in
// each patcher view, hosted by GLBoxComponent. The plug-in makes one per box,
// forwards its patcher views to it, shows and places the view, and gives it
// a sketch whose pixels the view shows. Main thread only.
#pragma once

#include <vector>

#include "qor/qor_types.h"

class GLBoxComponent;

struct t_jglbox {
    t_object header;
    void* obex;
    t_object* box;                 // the box the view belongs to (not owned)
    GLBoxComponent* component;     // the latest view's component; owned by its box component, cleared when it goes
    t_object* sketch;              // the sketch shown (not owned), or null
    std::vector<GLBoxComponent*>* hosts;   // owned list of every live component, one per patcher view
};

QOR_BEGIN_C
// A new view for the box (the class's "new"); null when it cannot be made.
void* jglbox_new(t_object* box);
// Defines the class "jglbox" in "nobox" (once).
void jglbox_initclass(void);
// Tells the box that its view moved on screen ("boxscreenrectchanged", when the box has it).
void jglbox_notifymoveresize(t_jglbox* x, t_object* patcherview);
QOR_END_C
