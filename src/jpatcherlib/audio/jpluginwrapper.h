// "jpluginwrapper" ("nobox"): one audio plug-in (LV2, VST3 or LADSPA through
// the toolkit's plug-in host) run on behalf of another object, its owner,
// which drives it with private messages: rate and block size, "perform" on
// the owner's own channel buffers with MIDI event buffers, parameters,
// programs, state files and the plug-in's editor window. Parameter changes
// made inside the plug-in go back to the owner ("parameterchanged"); the
// plug-in's transport questions go to the owner ("timeupdate").
//
// `t_midieventbuf` is the MIDI event buffer of "perform": the owner builds and
// reads these itself, so its layout is fixed (pinned below).
// Creation, messages and the editor on the main thread; "perform" on the
// owner's audio thread; "parameterchanged" on whatever thread the plug-in
// changes a parameter.
#pragma once

#include <stddef.h>

#include "qor/qor.h"

QOR_BEGIN_C

// One MIDI event: status, two data bytes and a fourth byte (0 when the
// wrapper writes it).
typedef struct _midievent {
    unsigned char status;
    unsigned char data1;
    unsigned char data2;
    unsigned char data3;
} t_midievent;

// count events stored of capacity; the events follow the two counts.
typedef struct _midieventbuf {
    t_int64 count;
    t_int64 capacity;
    t_midievent events[1];
} t_midieventbuf;

// Registers the class in "nobox" and makes the plug-in formats (once).
void jpluginwrapper_initclass(void);

// A buffer for capacity events (capacity below 0 counts as 0); count 0.
t_midieventbuf* midieventbuf_new(long capacity);
void midieventbuf_free(t_midieventbuf* b);
// Full buffer: -1 and the event is dropped; else stored after the last, 0.
long midieventbuf_append(t_midieventbuf* b, unsigned char status, unsigned char data1, unsigned char data2,
                         unsigned char data3);
// Event *index and index + 1, 0; -1 at or past the count.
long midieventbuf_getnext(t_midieventbuf* b, long* index, t_midievent** event);
// Event n, unchecked.
t_midievent* midieventbuf_nth(t_midieventbuf* b, long n);
void midieventbuf_clear(t_midieventbuf* b);
long midieventbuf_isempty(t_midieventbuf* b);
// The first min(source count, destination capacity) events; the source
// emptied when clear is not 0.
void midieventbuf_copy(t_midieventbuf* source, t_midieventbuf* destination, long clear);

QOR_END_C

static_assert(offsetof(t_midieventbuf, count) == 0, "midi event buffer layout");
static_assert(offsetof(t_midieventbuf, capacity) == 8, "midi event buffer layout");
static_assert(offsetof(t_midieventbuf, events) == 16, "midi event buffer layout");
static_assert(sizeof(t_midievent) == 4, "midi event layout");

#ifdef __cplusplus
#include <memory>

namespace juce {
class MidiBuffer;
class AudioPluginFormat;
class AudioPluginInstance;
}

// The buffer's events into the toolkit's buffer at sample 0, in order: 2
// bytes for program change and channel pressure, 3 for other channel
// messages, the length of the status for system messages; events that do not
// start with a status byte are skipped. A null buffer leaves it empty.
void midieventbuf_tojucemidibuffer(const t_midieventbuf* b, juce::MidiBuffer& midi);
// The toolkit's events into the buffer from its start: the bytes each event
// has (at most 3), the rest 0; events beyond the capacity dropped.
void midieventbuf_fromjucemidibuffer(t_midieventbuf* b, const juce::MidiBuffer& midi);

// Adds a plug-in format to the class's own (the preset-file row of "VST",
// "AudioUnit", "LV2", "VST3" or "LADSPA" goes with a format of that name).
// For in-process formats.
void jpluginwrapper_addformat(std::unique_ptr<juce::AudioPluginFormat> format);

// The wrapper's plug-in instance (null after a failed creation or while it is
// freed), for code of the program that drives the plug-in itself.
juce::AudioPluginInstance* jpluginwrapper_instance(t_object* x);
#endif
