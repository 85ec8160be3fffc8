// Atoms: accessors, conversions, list sizing and copying, text of single atoms, comparison, placeholders.
#pragma once

#include "qor/qor_types.h"
