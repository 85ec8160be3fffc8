// The project view's demonstration model, made for a "projectview" box that
// has no model (pv_fakedata.cpp). Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
QOR_INTERNAL void pv_fakedata_initclass(void);
// A new model for the box (told to "refresh" after each change); freed with
// object_free.
QOR_INTERNAL t_object* pv_fakedata_new(t_object* box);
QOR_END_C
