// jpatcherlib/view/PatcherComponent_move.h: keeping a box's proportions while
// one of its handles is dragged (PatcherComponent_move.cpp). Main thread only.
#pragma once

#include "jpatcherlib/view/PatcherComponent.h"
#include "qor/qor_types.h"

// The dragged corner decides which dimension leads and the other follows the
// start rectangle's proportions, keeping the opposite corner fixed; for edges
// the other dimension grows evenly about the centre line. A start rectangle
// of no width or height keeps no proportions (the edges stay as given).
void constrainAspectRatio (PatcherComponent::SizingMode mode, double& left, double& top, double& right,
                           double& bottom, const t_rect& start);
