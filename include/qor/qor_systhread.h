// Threads and locks: critical regions, mutexes, conditions, read-write locks, thread keys, threads, stack bookkeeping.
#pragma once

#include "qor/qor_types.h"
