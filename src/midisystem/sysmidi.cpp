// The least of the MIDI system: no drivers, an always-empty input buffer, and
// input objects that receive nothing yet.
#include "midisystem/sysmidi.h"

#include <cstring>

#include "core/app/main.h"
#include "core/sched/sched_internal.h"

namespace {

// Decodes one packet of an input port: realtime bytes alone, then the whole
// packet to the raw receivers, the running status, the channel-message
// receivers and, inside a system-exclusive message, the sysex receivers.
void midipacket(void* portp, t_uint8* bytes, long length, t_scheduler* s, double time)
{
    auto* port = static_cast<t_sysmidiport*>(portp);
    if (!port || !bytes || length <= 0)
        return;
    port->bytes = bytes;
    port->length = length;
    qor::sched::evnum_bump();
    qor::sched::store_time((s ? s : scheduler_getglobal(0))->s_time, time);
    if (bytes[0] >= 248) {
        midiin_sendinput(1, s, port, port->port, bytes, 1);
        return;
    }
    midiin_sendinput(2, s, port, port->port, bytes, length);
    if (bytes[0] & 0x80) {
        port->status.kind = (bytes[0] >> 4) & 7;
        port->status.channel = (bytes[0] & 15) + port->channeloffset;
        if (bytes[0] == 240 || bytes[0] == 247)
            port->insysex = 1;
        else
            ++bytes, --length;
    }
    stdin_sendinput(s, &port->status, port->port, bytes);
    if (port->insysex) {
        midiin_sendinput(3, s, port, port->port, port->bytes, port->length);
        if (std::memchr(port->bytes, 247, static_cast<size_t>(port->length)))
            port->insysex = 0;
    }
}

// The scheduler's poll: the next packet of the input buffer, if any.
long take_packet(double now)
{
    void* port = nullptr;
    t_uint8* bytes = nullptr;
    double stamp = 0;
    long length = 0;
    if (sysmidi_rcvpacket(&port, &bytes, &stamp, &length) != 0)
        return 0;
    if (stamp < now - 1000.0)
        stamp = now;
    midipacket(port, bytes, length, nullptr, stamp);
    return 1;
}

void start()
{
    sysabout_post("Initializing MIDI");
    sysmidi_init();
}

const t_sched_pollsource s_source = {start, sysmidi_stop, sysmidi_usingdriver, take_packet, midipacket};

}  // namespace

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

void sysmidi_connect(void)
{
    sched_setpollsource(&s_source);
}

QOR_END_C
