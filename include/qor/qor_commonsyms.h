// The common symbols table.
#pragma once

#include "qor/qor_types.h"
