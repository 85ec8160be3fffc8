// jpatcherlib/view/AssistancePatcherComponentListener.cpp: see the header.
#include "jpatcherlib/view/AssistancePatcherComponentListener.h"

void AssistancePatcherComponentListener::freeingPatcherComponent (PatcherComponent*)
{
    // the surface's last call: nothing refers to this listener any more
    delete this;
}
