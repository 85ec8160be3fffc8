// jpatcherlib/view/ComponentFader.cpp: see the header. Main thread only.
#include "jpatcherlib/view/ComponentFader.h"

namespace {

// Runs timed opacity changes from one list of fades and one timer. A fade out adds a picture
// component that is deleted at its end; a fade in drives the alpha of an existing component. Each
// tick works out opacity from the start time, not from a count of ticks, so late ticks do not
// lengthen a fade. Entries hold safe pointers, so a component deleted elsewhere just drops out of
// the list.
juce::uint32 millisecondsNow()
{
    return juce::Time::getMillisecondCounter();
}

// A picture of a component that has gone: takes no clicks, draws the picture
// at its opacity.
class FadePicture final : public juce::Component
{
public:
    explicit FadePicture (const juce::Image& i) : image (i)
    {
        setInterceptsMouseClicks (false, false);
        setPaintingIsUnclipped (false);
    }
    void setOpacity (float o)
    {
        if (o != opacity)
        {
            opacity = o;
            repaint();
        }
    }
    float getOpacity() const noexcept { return opacity; }
    void paint (juce::Graphics& g) override
    {
        g.setOpacity (opacity);
        g.drawImage (image, getLocalBounds().toFloat());
    }

private:
    // Shares its pixels with the caller's image, as image copies do, so drawing into that image
    // later would show in the fade.
    juce::Image image;
    float opacity = 1.0f;
};

}  // namespace

juce::uint32 (*ComponentFader::s_now)() = millisecondsNow;

ComponentFader::~ComponentFader()
{
    stopTimer();
    // The list is emptied before anything is deleted, so code run by a deletion finds no fades
    // left here.
    auto ending = std::move (fades);
    for (auto& f : ending)
        finish (f);
}

void ComponentFader::finish (Fade& f)
{
    if (f.component == nullptr)
        return;
    if (f.in)
        f.component->setAlpha (1.0f);
    else
        delete f.component.getComponent();   // the picture leaves its parent as it goes
    f.component = nullptr;
}

void ComponentFader::startClock()
{
    // Starting a running timer again would restart its countdown, and a quick run of new fades
    // could hold back the next frame.
    if (! isTimerRunning())
        startTimer (kFrameMs);
}

void ComponentFader::fadeOutPicture (juce::Component& parent, juce::Rectangle<int> bounds, const juce::Image& picture,
                                     juce::Component* inFrontOf, int ms)
{
    if (ms <= 0 || ! picture.isValid() || bounds.isEmpty())
        return;
    auto* p = new FadePicture (picture);
    p->setBounds (bounds);
    // Children are painted in index order, so one place after the sibling is just in front of it:
    // sibling 2 gives index 3. -1 puts the picture on top.
    const int index = inFrontOf != nullptr && inFrontOf->getParentComponent() == &parent
                          ? parent.getIndexOfChildComponent (inFrontOf) + 1
                          : -1;
    parent.addAndMakeVisible (p, index);
    fades.push_back ({ p, false, s_now(), ms });
    startClock();
}

void ComponentFader::fadeIn (juce::Component& c, int ms)
{
    // Ends an earlier fade of the same component first, so it has one entry at most; this happens
    // even when ms is 0 or less.
    stop (c);
    if (ms <= 0)
        return;
    c.setAlpha (0.0f);
    fades.push_back ({ &c, true, s_now(), ms });
    startClock();
}

void ComponentFader::stop (juce::Component& c)
{
    for (auto it = fades.begin(); it != fades.end(); ++it)
        if (it->component == &c)
        {
            // Copied and erased before finishing, since finishing may delete c itself. The erase
            // also makes the iterator invalid, hence the break.
            Fade f = *it;
            fades.erase (it);
            finish (f);
            break;
        }
    if (fades.empty())
        stopTimer();
}

bool ComponentFader::isFadingIn (const juce::Component& c) const
{
    for (const auto& f : fades)
        if (f.in && f.component == &c)
            return true;
    return false;
}

juce::Array<juce::Component*> ComponentFader::getPictures() const
{
    juce::Array<juce::Component*> out;
    for (const auto& f : fades)
        if (! f.in && f.component != nullptr)
            out.add (f.component.getComponent());
    return out;
}

void ComponentFader::advance()
{
    const juce::uint32 now = s_now();
    // a fade's finish may delete components: work on a copy, keep what runs on
    std::vector<Fade> running;
    std::vector<Fade> done;
    for (auto& f : fades)
    {
        if (f.component == nullptr)
            continue;   // its component went some other way
        // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
        // 0x10 gives 32.
        const juce::uint32 elapsed = now - f.start;
        if (elapsed >= (juce::uint32) f.ms)
        {
            done.push_back (f);
            continue;
        }
        // The share of time left: 50 ms into 200 gives 0.75, so a picture is drawn at 0.75 and a
        // component fading in has alpha 0.25. The starting functions refuse ms of 0 or less, so
        // the division holds.
        const float left = (float) (f.ms - (int) elapsed) / (float) f.ms;
        if (f.in)
            f.component->setAlpha (1.0f - left);
        else if (auto* p = dynamic_cast<FadePicture*> (f.component.getComponent()))
            p->setOpacity (left);
        running.push_back (f);
    }
    // The list is replaced before the finished fades end, so the empty test below counts only
    // fades still running.
    fades = std::move (running);
    for (auto& f : done)
        finish (f);
    if (fades.empty())
        stopTimer();
}
