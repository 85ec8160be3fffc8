// jpatcherlib/view/SignalProbePatcherComponentListener.cpp: see the header.
// Main thread only; the value comes from whatever the source object last
// stored, so the view never waits on the signal engine.
#include "jpatcherlib/view/SignalProbePatcherComponentListener.h"

#include <cmath>
#include <cstdio>

#include "core/object/debug_check.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/SelectableComponent.h"
#include "qor/qor.h"

namespace {

// Probes the cord under the mouse and shows a signal cord's value in a bubble on the desktop.
// mouseEnterLine starts the probe, remembers the cord and, for a signal cord, creates the bubble
// and starts the timer. Each tick then reads the value again through getProbeValue. mouseExitLine
// undoes all of this, and freeingLine takes the same way out when the probed cord goes. Cords of
// other types are probed without bubble or timer.
long s_probe_enable = 0;
int s_refresh = 0;   // shared by all probes: the text changes every third tick

// Size of the atom arrays handed to the cord, and the limit for the count it reports back.
constexpr long kMaxValues = 16;

}  // namespace

void probe_enable (long on)
{
    s_probe_enable = on != 0;
}

long probe_getenable()
{
    return s_probe_enable;
}

// --- the bubble ------------------------------------------------------------

SignalBubbleMessageComponent::SignalBubbleMessageComponent()
{
    setInterceptsMouseClicks (false, false);
    setSize (53, 40);
}

void SignalBubbleMessageComponent::setText (const juce::String& t)
{
    text = t;
    // The 24 extra pixels are the 12 pixel margins that paint leaves on both sides of the text.
    const int w = juce::jmax (53, juce::Font (12.0f).getStringWidth (text) + 24);
    setSize (w, 40);
    repaint();
}

int SignalBubbleMessageComponent::litSegments (double level, int n)
{
    if (std::isnan (level) || level == -HUGE_VAL)
        level = 0;
    if (level == HUGE_VAL)
        return n;
    // The floor keeps the logarithm finite for zero and negative levels; it comes out far below
    // the first segment and is limited to 0.
    const double v = juce::jmax (level, 0.000001);
    // The small addend pushes exact halves upwards, where nearbyint would by default round them to
    // the even number. With 12 segments, level 0.5 gives about 10.49 and lights 10; level 1.0
    // gives just over 12.5, rounds to 13 and is limited to 12.
    const double lit = std::nearbyint (n + 0.5 + 20.0 * std::log10 (v) / 3.0 + 1.5e-8);
    return (int) juce::jlimit (0.0, (double) n, lit);
}

void SignalBubbleMessageComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (12.0f));
    const int h = 20;
    g.drawText (text, 12, 4, getWidth() - 24, h - 4, juce::Justification::centredLeft);
    const int W = getWidth();
    const int lit = litSegments (level, segments);
    // One slot more than there are segments, for the red clip mark. A width of 53 gives (53 - 14)
    // / 13 = 3 pixels per slot, of which 2 are painted.
    const int step = (W - 14) / (segments + 1);
    for (int i = 0; i < lit; ++i)
    {
        // With 12 segments, 0 to 5 are green, 6 to 8 yellow and 9 to 11 orange.
        const juce::Colour c = i >= segments - 3 ? juce::Colour (255, 153, 0)
                               : i < segments - 6 ? juce::Colour (0, 153, 0)
                                                  : juce::Colour (214, 214, 0);
        g.setColour (c);
        g.fillRect (7 + i * step, h + 7, step - 1, 5);
    }
    // From full scale up, +infinity included, the spare slot after the last segment is lit.
    if (! std::isnan (level) && level >= 1.0)
    {
        g.setColour (juce::Colours::red);
        g.fillRect (7 + segments * step, h + 7, step - 1, 5);
    }
}

// --- the listener ------------------------------------------------------------

SignalProbePatcherComponentListener::SignalProbePatcherComponentListener (PatcherComponent* s) : surface (s)
{
}

SignalProbePatcherComponentListener::~SignalProbePatcherComponentListener()
{
    stopTimer();
    bubble.reset();
}

juce::String SignalProbePatcherComponentListener::probeText (long count, const t_atom* atoms)
{
    if (count <= 0 || atoms == nullptr)
        return {};
    const short type = atom_gettype (atoms);
    if (type == A_LONG || type == A_FLOAT)
    {
        // bounded: a huge value must not run past the text
        char buf[64];
        std::snprintf (buf, sizeof buf, "%.4f", atom_getfloat (atoms));
        return juce::String::fromUTF8 (buf);
    }
    long size = 0;
    char* text = nullptr;
    if (atom_gettext (count, const_cast<t_atom*> (atoms), &size, &text, 0) != QOR_ERR_NONE || text == nullptr)
        return {};
    juce::String s = juce::String::fromUTF8 (text);
    // The text was allocated for the caller, so it is freed once the string has its copy.
    sysmem_freeptr (text);
    return s.substring (0, 63);
}

void SignalProbePatcherComponentListener::getProbeValue (juce::String& text, double& level)
{
    level = 0;
    text = {};
    if (probedCord == nullptr)
        return;
    long count = kMaxValues;
    t_atom atoms[kMaxValues] {};
    object_method (probedCord, gensym ("getprobevalue"), nullptr, &count, atoms);
    // The count comes back from the cord's side; limiting it keeps later reads inside the array
    // and turns a negative count into 0.
    count = juce::jlimit (0L, kMaxValues, count);
    text = probeText (count, atoms);
    // The first atom is the value shown and the second the meter level. A missing second atom, or
    // one that is not a float, leaves the level at 0.
    if (count >= 2 && atom_gettype (atoms + 1) == A_FLOAT)
    {
        level = atom_getfloat (atoms + 1);
        if (std::isnan (level))
            level = 0;
    }
}

void SignalProbePatcherComponentListener::mouseEnterLine (PatcherComponent* s)
{
    SelectableComponent* cc = s != nullptr ? s->getMouseNearLine() : nullptr;
    t_object* cord = cc != nullptr ? cc->getObject() : nullptr;
    if (cord == nullptr || ! probe_getenable())
        return;
    // Preset to the failure value, so a cord that does not set a status counts as one that cannot
    // be probed.
    long status = -1;
    object_method (cord, gensym ("startprobe"), &status);
    if (status == -1)
        return;
    long count = kMaxValues;
    t_atom atoms[kMaxValues] {};
    object_method (cord, gensym ("getprobevalue"), nullptr, &count, atoms);
    if (count == 0)
        return;
    // Has to be set before getProbeValue below, which reads from this cord.
    probedCord = cord;
    if (jpatchline_gettype (reinterpret_cast<t_jpatchline*> (cord)) != gensym ("signal"))
    {
        // With no bubble to show that a probe is running, this flag tells mouseExitLine that there
        // is one to end.
        probeWithoutBubble = true;
        return;
    }
    bubble = std::make_unique<SignalBubbleMessageComponent>();
    juce::String text;
    double level = 0;
    getProbeValue (text, level);
    bubble->setText (text);
    bubble->setLevel (level);
    // Without a display the bubble still exists and is updated, but is not put on the desktop.
    if (! juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        const auto m = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
        // Centred under the mouse and 16 pixels below it: a 53 pixel wide bubble at mouse x 400
        // starts at 374.
        bubble->setTopLeftPosition (m.x - bubble->getWidth() / 2, m.y + 16);
        bubble->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                              | juce::ComponentPeer::windowIgnoresKeyPresses);
        bubble->setVisible (true);
    }
    startTimer (100);
}

void SignalProbePatcherComponentListener::mouseExitLine (PatcherComponent* s)
{
    stopTimer();
    // Neither a bubble nor the flag means no probe is running, so repeated exits do nothing.
    if (bubble == nullptr && ! probeWithoutBubble)
        return;
    // a freed cord has ended its probe itself and must not be messaged
    if (probedCord != nullptr && (s == nullptr || s->getFreeingCord() != probedCord))
        object_method (probedCord, gensym ("endprobe"));
    bubble.reset();
    probeWithoutBubble = false;
    probedCord = nullptr;
}

void SignalProbePatcherComponentListener::freeingLine (PatcherComponent* s, juce::Component* c)
{
    auto* cc = dynamic_cast<SelectableComponent*> (c);
    // Freeing some other cord leaves the running probe alone.
    if (cc != nullptr && probedCord != nullptr && cc->getObject() == probedCord)
        mouseExitLine (s);
}

void SignalProbePatcherComponentListener::timerCallback()
{
    juce::String text;
    double level = 0;
    getProbeValue (text, level);
    if (bubble == nullptr)
        return;
    // The counter reaches 3 on every third tick, so at 100 ms a tick the text changes about every
    // 300 ms while the meter follows each tick.
    if (++s_refresh > 2)
    {
        bubble->setText (text);
        s_refresh = 0;
    }
    bubble->setLevel (level);
    // setLevel only stores the number, so the repaint is needed on ticks that leave the text
    // alone.
    bubble->repaint();
}
