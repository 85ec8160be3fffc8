// The console object's record and the calls its files make of each other.
// Main thread only.
#pragma once

#include "jpatcherlib/console/jqorwindow.h"
#include "qor/qor_dictionary.h"

struct t_jqorwindow {
    t_object ob;
    t_object* viewer;        // the "qorviewer"
    t_object* patcher;       // the console patcher, null once it was freed
    t_dictionary* prefs;     // column widths; null when none
    char imbedsent;          // "imbed" went to the patcher for its current view
    t_symbol* fontname;      // the font-panel client's font ("fontinfochanged" applies it)
    char fontface;
    double fontsize;
};

// The patcher view the console's commands act on now (the one a key command
// names, else the command target of the active window); null when none.
t_object* jqorwindow_activeview(void);
// Adds the font-panel client attributes, "fontinfochanged" and "selectedboxes".
void jqorwindow_addclientattrs(t_class* c);
// The client's font attributes take the console font.
void jqorwindow_setfontinfo(t_jqorwindow* x);

// Runs a console command as if the view were the active one; answers 1 when
// the command acted, 0 when it was not enabled, -1 when it failed.
long jqorwindow_command(t_symbol* name, t_object* view);
// Writes the text of every row to the file; 0, else an error (posted).
long jqorwindow_saveto(const char* name, short path);
// The console window's rectangle (x, y, width, height) when none is stored:
// at the right of the work area, below its top, cut to fit.
void jqorwindow_placeinarea(double* r, double areaX, double areaY, double areaWidth, double areaHeight);
// The same in the main screen's work area (nothing without a display).
void jqorwindow_placedefault(double* r);
