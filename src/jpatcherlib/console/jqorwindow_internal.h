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
};

// Runs a console command as if the view were the active one; answers 1 when
// the command acted, 0 when it was not enabled, -1 when it failed.
long jqorwindow_command(t_symbol* name, t_object* view);
// Writes the text of every row to the file; 0, else an error (posted).
long jqorwindow_saveto(const char* name, short path);
