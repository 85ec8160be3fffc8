// Functions as methods in test code: the kernel's one cast (core/prelude.h),
// usable unqualified in test files.
#pragma once

#include "core/object/prelude.h"

using qor::as_method;
using qor::fn_cast;
