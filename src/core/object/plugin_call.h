// Calls into functions a plug-in hands the kernel (methods, free functions,
// callbacks) go through the generic `method` type or through the prototype the
// method was declared with, whatever the function's own parameter types are:
// that is the plug-in interface. The one function that makes each such call
// carries QOR_CALLS_PLUGIN, which exempts it from clang's check that a function
// is called through its own type. Kernel-internal callbacks are called through
// their real types and need no mark.
#pragma once

#if defined(__clang__)
#define QOR_CALLS_PLUGIN __attribute__((no_sanitize("function")))
#else
#define QOR_CALLS_PLUGIN
#endif
