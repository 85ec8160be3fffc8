// jpatcherlib/view/patcherview.h: the view object of one patcher ("patcherview",
// namespace "nobox"): the kernel-side face of a PatcherComponent. A patcher
// makes its views by class name and talks to them by message; the view turns
// the model's notices into calls on its surface. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_types.h"

class PatcherComponent;
struct linklist;

struct t_patcherview {
    t_object pv_ob;
    void* obex;
    t_jpatcher* patcher;                 // never changes
    t_object* owner;                     // asked first; may be null
    t_object* wind;                      // the window object, or null (headless)
    long ownswind;
    PatcherComponent* component;         // owned; non-null for the view's life
    void* frame;                         // the window frame, made by the window side; null here
    t_jgraphics* jgraphics;              // set while a box paints through this view
    t_symbol* title;
    char visible;
    char locked;
    char unlockedinteraction;
    char presentation;
    char enablehscroll;
    char enablevscroll;
    char skipactivenotice;
    char listwindow;
    char windowexec;
    char grid;
    char gridsnap;
    char snaptoobjects;
    char bookmarksbarvisible;
    char statusbarvisible;
    char toolbarvisible;
    char active;
    char freeing;
    char showcpuusage;
    t_symbol* toolbarid;
    t_object* findmaster;
    void* findqelem;
    double minimumviewspan[4];
    struct linklist* mouselisteners;
    t_object* drawercontroller;
    t_object* keydelegate;
    struct linklist* tempwindows;
    t_object* explorertarget;
};

QOR_BEGIN_C

// Defines the class (a second call does nothing); starts the toolkit's
// graphical layer first. Registered with the patcher model at start-up.
QOR_API void patcherview_initclass(void);
// Adds a command to the view class: the view's owner is asked first, as for
// the view's own commands (higher floors add theirs at start-up).
QOR_INTERNAL void patcherview_addcommand(t_class* c, method cmd, method enabler, const char* name);
QOR_API t_jgraphics* patcherview_get_jgraphics(t_object* view);
QOR_API t_errorcode patcherview_set_jgraphics(t_object* view, t_jgraphics* g);
QOR_API char patcherview_isvisible(t_object* view);
QOR_API t_jpatcher* patcherview_get_patcher(t_object* view);
QOR_API char patcherview_get_locked(t_object* view);
QOR_API char patcherview_get_presentation(t_object* view);
QOR_API double patcherview_get_zoomfactor(t_object* view);
QOR_API t_errorcode patcherview_set_zoomfactor(t_object* view, double z);
QOR_API t_object* patcherview_get_nextview(t_object* view);
QOR_API t_object* patcherview_findpatcherview(int x, int y);
// Number of views alive (the debug counter "patcherview_instances").
QOR_API long patcherview_instancecount(void);

QOR_END_C

// The view record of an object, or null when it is not a patcher view.
t_patcherview* patcherview_cast(void* x);
PatcherComponent* patcherview_get_component(t_object* view);
// "setcontainedcomponent" (box, component): the view's box component for the
// box takes the component (a juce::Component*), owns it and shows it inside
// the box.
void patcherview_setcontainedcomponent(t_patcherview* x, t_object* box, void* component);

// "windowrect": the desktop window's rectangle, from and to its peer
// (patcherview_windowrect.cpp).
t_errorcode patcherview_getwindowrect(t_patcherview* x, t_object* attr, long* ac, t_atom** av);
t_errorcode patcherview_setwindowrect(t_patcherview* x, t_object* attr, long ac, t_atom* av);
