// Console posting and the system log.
#pragma once

#include "qor/qor_types.h"
