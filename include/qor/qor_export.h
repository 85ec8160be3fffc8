// Linkage of the exported C API: every name a plug-in may call is a real
// extern "C" function with default visibility; everything else is hidden.
#pragma once

#ifdef __cplusplus
#define QOR_EXTERN_C extern "C"
#define QOR_BEGIN_C extern "C" {
#define QOR_END_C }
#else
#define QOR_EXTERN_C
#define QOR_BEGIN_C
#define QOR_END_C
#endif

// An exported API function (reachable by plug-ins through the API table).
#define QOR_API QOR_EXTERN_C __attribute__((visibility("default")))
