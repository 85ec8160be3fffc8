// jpatcherlib/view/patcherview_editbox.h: the view's edit-box messages
// (patcherview_editbox.cpp). Main thread.
#pragma once

#include "qor/qor_types.h"

// Adds the edit-box messages and the attribute "editbox" to the view class.
void patcherview_editbox_addmethods (t_class* c);
