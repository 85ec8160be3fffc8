// The data view test box "jdatatest": a five-column data view in two sections
// with every kind of cell, answering the client protocol and posting what it
// is told so a tester can watch. Main thread only.
#pragma once

#include "qor/qor.h"

// Also defines "fcb", the grid of numbers.
void jdatatest_initclass();
// The box's data view (for tests and tools).
t_object* jdatatest_getdataview(t_object* box);

// The "fcb" box: a spreadsheet-like grid of numbers in a data view.
void fcb_initclass();
t_object* fcb_getdataview(t_object* box);
