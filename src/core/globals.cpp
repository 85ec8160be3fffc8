// Process-wide switches of neighbouring subsystems that the kernel reads.
#include "core/globals.h"

QOR_BEGIN_C

t_int16 g_qor_debug = 0;
t_int16 g_qor_memislow = 0;

QOR_END_C
