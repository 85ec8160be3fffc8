// The tree test box "jdatatreetest": a tree view of the default folder's
// contents that posts every callback it answers. Main thread only.
#pragma once

#include "qor/qor.h"

void jdatatreetest_initclass();
// The box's tree object (for tests and tools).
t_object* jdatatreetest_gettree(t_object* box);
