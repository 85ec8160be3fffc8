// jpatcherlib/view/AssistancePatcherComponentListener.h: inlet and outlet
// assistance of a patcher surface. It answers only the inlet and outlet area
// and connecting events, which locked views never raise, so it shows no
// bubble and writes no clue; it still lives and dies with its surface (it
// deletes itself when the surface goes). Main thread only.
#pragma once

#include "jpatcherlib/view/PatcherComponentListener.h"

class AssistancePatcherComponentListener final : public PatcherComponentListener
{
public:
    explicit AssistancePatcherComponentListener (PatcherComponent* owner) : owner (owner) {}

    void freeingPatcherComponent (PatcherComponent*) override;
    void mouseEnterOutletArea (PatcherComponent*) override {}
    void mouseExitOutletArea (PatcherComponent*) override {}
    void mouseEnterInletArea (PatcherComponent*) override {}
    void mouseExitInletArea (PatcherComponent*) override {}
    void mouseConnectBegin (PatcherComponent*) override {}
    void mouseConnectEnd (PatcherComponent*) override {}

    PatcherComponent* getOwner() const noexcept { return owner; }

private:
    PatcherComponent* owner;
};
