// String helpers: bounded copies and formatting, case, trimming, quoting, length-prefixed texts.
#pragma once

#include "qor/qor_types.h"
