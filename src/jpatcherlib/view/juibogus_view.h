// How an interface placeholder box looks: a grey frame over diagonal
// hatching in the placeholder colour, with the missing class's name in
// parentheses at the largest size that fits. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

// "paint" of the class "juibogus".
QOR_INTERNAL void juibogus_paint(t_jbox* b, t_object* view);
// Gives the class "juibogus" its "paint" (start-up, after the class exists).
QOR_INTERNAL void juibogus_view_init(void);

QOR_END_C
