// Memory layer: tagged blocks, handles, the older block entry points and the small-block heaps.
#pragma once

#include "qor/qor_types.h"
