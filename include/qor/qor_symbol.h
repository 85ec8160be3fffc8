// Symbols and the symbol table.
#pragma once

#include "qor/qor_types.h"
