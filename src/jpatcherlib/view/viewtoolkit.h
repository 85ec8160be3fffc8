// jpatcherlib/view/viewtoolkit.h: the toolkit side that starts and stops with
// the patcher view class: the graphical layer, the application look-and-feel,
// and the event contexts that toolkit events run inside (kind to variant,
// the window object a desktop peer keeps). Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
QOR_INTERNAL void patcherview_initjuce(void);
QOR_INTERNAL void patcherview_uninitjuce(void);
QOR_INTERNAL void patcherview_quittask(void);
QOR_END_C

// The event-context variant of a toolkit event kind: 0 mouse 512, 1 keyboard
// 768, 2 menu command 256, 3 paint 770, 4 window 771, anything else 0.
long viewtoolkit_eventcontext_variant (int kind);
// The window object a desktop peer gives as the object of its event contexts.
void viewtoolkit_set_eventcontext_object (juce::ComponentPeer* peer, t_object* o);
t_object* viewtoolkit_get_eventcontext_object (juce::ComponentPeer* peer);

// Runs a toolkit event of a kind as one event of the main thread (delays set
// in it count from one base), inside a "ui" event context whose object is
// the window object of the component's peer (none without a peer).
class UiEventScope final
{
public:
    UiEventScope (int kind, const juce::Component* c);
    ~UiEventScope();
    UiEventScope (const UiEventScope&) = delete;
    UiEventScope& operator= (const UiEventScope&) = delete;
};
