// The least of the MIDI system: no drivers, an always-empty input buffer, and
// input objects that receive nothing yet.
#include "midisystem/sysmidi.h"

QOR_BEGIN_C

void sysmidi_init(void) {}

void sysmidi_stop(void) {}

long sysmidi_usingdriver(void)
{
    return 0;
}

long sysmidi_rcvpacket(void**, t_uint8**, double*, long*)
{
    return -1;
}

void midiin_sendinput(long, struct scheduler*, t_sysmidiport*, t_symbol*, t_uint8*, long) {}

void stdin_sendinput(struct scheduler*, t_sysmidi_status*, t_symbol*, t_uint8*) {}

QOR_END_C
