// Random generators.
#pragma once

#include "qor/qor_types.h"
