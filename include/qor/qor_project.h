// Projects made for a device of a host sequencer: the project lives inside
// the device's patcher rather than in a project file. Main thread only.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

struct project;

// A project named name, embedded in the device patcher, whose items are the
// device and the files the device uses; null unless the program runs inside
// the newer host sequencer.
QOR_API struct project* project_newfromdevice(t_symbol* name, t_object* device);

QOR_END_C
