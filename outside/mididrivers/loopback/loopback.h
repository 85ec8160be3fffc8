// The "loopback" MIDI driver: output on out-port k comes back as input on
// in-port k. Built as a plug-in bundle for the "mididrivers" folder, and
// linkable into test programs (which call these functions directly).
#pragma once

#include "qor/qor.h"
#include "qor/qor_sysmidi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Defines the driver class "loopback" (once) and answers it.
t_class* loopback_classinit(void);
// The bytes sent so far to the output port whose driver data is data1 (its
// pair number; the last 32 to 64 KB of them once more were sent); copies at
// most max of them, answers how many there are.
long loopback_transcript(t_object* driver, t_atom_long data1, unsigned char* out, long max);
void loopback_cleartranscripts(t_object* driver);
// How many "portenable" calls the driver has had, and the last one's port
// and previous value.
long loopback_enablecalls(t_object* driver, t_sysmidiport** lastport, long* lastprevious);

#ifdef __cplusplus
}
#endif
