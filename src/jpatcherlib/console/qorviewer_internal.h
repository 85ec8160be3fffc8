// The console's records shared by its files: the viewer and the calls the
// console object, the viewer box and the viewer make of each other. Main
// thread only.
#pragma once

#include <vector>

#include "core/object/console.h"
#include "jpatcherlib/console/jqorwindow.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jgraphics.h"

inline constexpr size_t kQorviewerBatch = 128;

struct t_qorviewer {
    t_object ob;
    t_object* dv;                      // the data view (owned)
    t_jrgba brgba, frgba, frgba2, frgba3, frgba4, frgba5;
    double rowheight;                  // stored only; the data view's follows the font
    double stripe;                     // odd rows of a kind are divided by 1 + stripe
    std::vector<t_postrow*>* rows;     // owns the rows, in the order they were made
    std::vector<t_postrow*>* batch;    // rows not yet handed to the data view
    t_postrow* newest;                 // the row made last, while it is in the list
};

void qorviewer_initclasses(void);
void qorviewerbox_initclass(void);
// The viewer (the console's when null).
t_qorviewer* qorviewer_get(t_object* viewer);
// Columns and settings of a new viewer's data view, in the console font.
void qorviewer_setupdataview(t_qorviewer* v);
// The width of a text in the console font.
double qorviewer_measure(t_qorviewer* v, const char* text);
// The line height the console font gives its rows.
double qorviewer_rowheightforfont(void);
// Background of a row of that kind on an even or odd line.
void qorviewer_rowcolor(t_qorviewer* v, long kind, long odd, t_jrgba* c);
// Shows the row's object with the row's text (double-click and "reveal").
void qorviewer_showrow(t_postrow* row);
// The console font.
t_symbol* jqorwindow_fontname(void);
double jqorwindow_fontsize(void);
