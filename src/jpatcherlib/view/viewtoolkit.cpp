// jpatcherlib/view/viewtoolkit.cpp: see the header. Main thread only.
#include "jpatcherlib/view/viewtoolkit.h"
#include "jpatcherlib/view/TrackingTooltipWindow.h"

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/sched/sched_main.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "juceext/QorLookAndFeel.h"
#include "juceext/XDisplay.h"
#include "qor/qor.h"

namespace {

bool s_started = false;
std::unique_ptr<QorLookAndFeel> s_lookAndFeel;
const juce::Identifier kEventContextObject ("qor_eventcontext_object");
// The printable ASCII characters: what box text mostly holds.
const char* const kWarmUpText = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

}  // namespace

QOR_BEGIN_C

void patcherview_initjuce (void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_started)
        return;
    s_started = true;
    // The toolkit reads the window-manager atoms once, when it opens its
    // display, and takes a missing one as none for good (a window naming it
    // later is refused with BadAtom): they are made before it starts.
    qor::xdisplay::available();
    // Xlib's locale data, which the first window title needs, loads beside
    // the rest of start-up
    qor::xdisplay::startLocaleWarmUp();
    juce::initialiseJuce_GUI();
    // fontconfig starts beside the toolkit's own font scan below
    jfont_start_fontconfig();
    jfont_copy_juce_platform_fontname (nullptr, 0);
    s_lookAndFeel = std::make_unique<QorLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (s_lookAndFeel.get());
    // the glyphs boxes show first, in the patchers' default font, load beside
    // the rest of start-up
    const juce::String boxFamily = jfont_resolve_family ("Arial");
    s_lookAndFeel->startTypefaceWarmUp (boxFamily, kWarmUpText);
    // and the metrics that size its fonts, after fontconfig's start
    jfont_warm_face_ratio (boxFamily);
    patcherview_maketooltipwindow();
    quittask_install (qor::as_method (patcherview_quittask), nullptr);
}

void patcherview_quittask (void)
{
    patcherview_uninitjuce();
}

void patcherview_uninitjuce (void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (! s_started)
        return;
    s_started = false;
    patcherview_freetooltipwindow();
    qor::xdisplay::finishLocaleWarmUp();
    qor::xdisplay::letGoOfKeptWindowImage();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    s_lookAndFeel.reset();
    juce::shutdownJuce_GUI();
}

QOR_END_C

long viewtoolkit_eventcontext_variant (int kind)
{
    switch (kind)
    {
        case 0: return 512;
        case 1: return 768;
        case 2: return 256;
        case 3: return 770;
        case 4: return 771;
        default: return 0;
    }
}

void viewtoolkit_set_eventcontext_object (juce::ComponentPeer* peer, t_object* o)
{
    if (peer != nullptr)
        peer->getComponent().getProperties().set (kEventContextObject, (juce::int64) (juce::pointer_sized_int) o);
}

t_object* viewtoolkit_get_eventcontext_object (juce::ComponentPeer* peer)
{
    if (peer == nullptr)
        return nullptr;
    const auto v = (juce::int64) peer->getComponent().getProperties().getWithDefault (kEventContextObject, 0);
    return reinterpret_cast<t_object*> ((juce::pointer_sized_int) v);
}

UiEventScope::UiEventScope (int kind, const juce::Component* c)
{
    sched_mainevent_begin();   // the event's delays count from one base
    eventcontext_begin (2, viewtoolkit_eventcontext_variant (kind), nullptr,
                        viewtoolkit_get_eventcontext_object (c != nullptr ? c->getPeer() : nullptr));
}

UiEventScope::~UiEventScope()
{
    eventcontext_end();
    sched_mainevent_end();
}
