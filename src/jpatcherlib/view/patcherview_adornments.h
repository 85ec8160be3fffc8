// jpatcherlib/view/patcherview_adornments.h: the view messages that put marks
// on the surface ("tinge", "fadetinge", "showtarget", "disableui"). Main thread only.
#pragma once

#include "qor/qor_types.h"

// Adds the messages to the view class; called once when the class is defined.
void patcherview_addadornmentmethods (t_class* c);
