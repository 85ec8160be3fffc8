// Bitmap resampling, the program's own side: the start-up and shutdown steps
// that make and free the filter tables, and the support radius of a filter.
// Main thread for init and quit.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_bitwrap.h"

QOR_BEGIN_C

// Samples each built-in filter at 16384 points per unit over [0, support],
// both ends included. Running it again keeps the tables made before; a table
// that cannot be allocated stays missing (its filter then answers -1).
QOR_INTERNAL void bitwrap_init(void);
// Frees the tables; bitwrap_init may make them again.
QOR_INTERNAL void bitwrap_quit(void);
// The support radius of a built-in filter, or `support` for any other.
QOR_INTERNAL double bitwrap_filter_support(t_bitwrap_filter filter, double support);
// The table of a built-in filter (null before bitwrap_init); *count gets its length.
QOR_INTERNAL const double* bitwrap_kernel(t_bitwrap_filter filter, long* count);

QOR_END_C
