// The "projectview" box: a project shown as a tree in each patcher view of its
// patcher, every row asked of the model object set as its "model". Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

class ProjectViewComponent;

QOR_BEGIN_C
QOR_INTERNAL void projectview_initclass(void);
QOR_END_C

// The component of the box's most recent patcher view, or null.
ProjectViewComponent* projectview_getcomponent(t_object* box);
