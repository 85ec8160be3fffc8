// The hypertext component: joining runs, links by token range, mouse handling.
#include "jpatcherlib/reference/HypertextComponent.h"

#include <algorithm>

namespace {

// Characters that attach to what precedes them (an opening parenthesis does not).
bool isPunctuation(juce::juce_wchar c)
{
    return c != 0 && juce::CharPointer_ASCII(":;\"'.,)!?/><&=").indexOf(c) >= 0;
}

bool isWhite(juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace(c); }

} // namespace

HypertextComponent::HypertextComponent(bool autoHeight_) : autoHeight(autoHeight_)
{
    setName("hypertext");
}

HypertextComponent::~HypertextComponent() = default;

// Runs appended one after another read as words of one text: a word after a
// word gets one space, punctuation attaches to what precedes it, and leading
// spaces go at the start or after whitespace.
juce::String HypertextComponent::verifyText(const juce::String& s, const juce::Font& font, const juce::Colour& colour)
{
    // Reading at the string's end gives 0, so a run of nothing but spaces ends the loop too.
    int lead = 0;
    while (s[lead] == ' ')
        ++lead;
    const juce::String trimmed = s.substring(lead);
    juce::String result;
    if (lastChar == 0 || isWhite(lastChar))
        result = trimmed;
    else if (trimmed.isNotEmpty() && isPunctuation(trimmed[0]))
        result = trimmed;
    else
    {
        // After a word the run keeps its own leading spaces. "bar" after "foo" gets a space added
        // to the layout first, while " bar" already has one and goes in unchanged.
        result = s;
        if (s.isEmpty() || (!isWhite(s[0]) && !isPunctuation(s[0])))
            text.appendText(" ", font, colour);
    }
    // An empty result leaves lastChar alone, so the next run is still judged against the last
    // visible text.
    if (result.isNotEmpty())
        lastChar = result.getLastCharacter();
    return result;
}

void HypertextComponent::appendText(const juce::String& s, const juce::Font& font, const juce::Colour& colour)
{
    text.appendText(verifyText(s, font, colour), font, colour);
    relayout();
}

void HypertextComponent::appendLink(const juce::String& s, const juce::String& target, const juce::String& tooltip,
                                    const juce::Font& font, const juce::Colour& colour)
{
    // The range comes from the token counts before and after the append: with two tokens present,
    // a plain "help page" adds word, space, word and becomes tokens 2 to 4. A link that adds no
    // token ends before it starts and matches no point.
    const int first = text.getTokenCount();
    text.appendText(verifyText(s.trimCharactersAtEnd(" "), font, colour), font, colour);
    links.push_back(std::make_unique<Link>(target, tooltip, first, text.getTokenCount() - 1));
    relayout();
}

void HypertextComponent::clear()
{
    text.clear();
    links.clear();
    // The links own the object that pressed points to, so it must not outlive them. Resetting
    // lastChar lets the next run start without a joining space.
    pressed = nullptr;
    lastChar = 0;
}

void HypertextComponent::setBorder(int horizontal, int vertical)
{
    borderX = horizontal;
    borderY = vertical;
    relayout();
}

void HypertextComponent::setJustification(const juce::Justification& j)
{
    if (j.getFlags() == justification.getFlags())
        return;
    justification = j;
    relayout();
}

void HypertextComponent::addLinkListener(Listener* l)
{
    // Null and repeated listeners are ignored, so each one hears a click once. The list does not
    // own them, and they have to remove themselves before they go.
    if (l != nullptr && std::find(listeners.begin(), listeners.end(), l) == listeners.end())
        listeners.push_back(l);
}

void HypertextComponent::removeLinkListener(Listener* l)
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
}

void HypertextComponent::relayout()
{
    if (inRelayout)
        return;   // the auto-height resize below comes back through resized()
    const juce::ScopedValueSetter<bool> guard(inRelayout, true);
    // The border is taken off on both sides, matching the offset used in paint and linkAt.
    text.layout((float) (getWidth() - 2 * borderX), justification);
    // The width stays as the parent set it and only the height follows the text: a text height of
    // 41.2 with a vertical border of 4 gives 42 + 8 = 50.
    if (autoHeight)
        setSize(getWidth(), (int) std::ceil(text.getHeight()) + 2 * borderY);
    repaint();
}

void HypertextComponent::resized()
{
    relayout();
}

void HypertextComponent::paint(juce::Graphics& g)
{
    g.setColour(defaultColour);
    text.draw(g, (float) borderX, (float) borderY);
}

HypertextComponent::Link* HypertextComponent::linkAt(float x, float y) const
{
    // Undoes the offset paint draws with; the two have to agree or links would react beside their
    // text.
    const int token = text.hitTest(x - (float) borderX, y - (float) borderY);
    if (token < 0)
        return nullptr;
    for (const auto& l : links)
        if (token >= l->firstToken && token <= l->lastToken)
            return l.get();
    return nullptr;
}

bool HypertextComponent::isMouseOverLink(const juce::MouseEvent& e, Link*& link)
{
    Link* l = linkAt(e.position.x, e.position.y);
    if (l == nullptr)
        return false;
    // Written only on a hit, so callers set their pointer to null beforehand.
    link = l;
    return true;
}

juce::String HypertextComponent::getPlainText() const
{
    juce::String s;
    for (int i = 0; i < text.getTokenCount(); ++i)
        s << text.getToken(i).text;
    return s;
}

void HypertextComponent::mouseMove(const juce::MouseEvent& e)
{
    Link* l = nullptr;
    if (isMouseOverLink(e, l))
    {
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
        setTooltip(l->tooltip);
    }
    else
    {
        setMouseCursor(juce::MouseCursor::NormalCursor);
        setTooltip({});
    }
}

void HypertextComponent::mouseDown(const juce::MouseEvent& e)
{
    Link* l = nullptr;
    if (isMouseOverLink(e, l))
    {
        pressed = l;
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }
    setTooltip({});
}

void HypertextComponent::mouseUp(const juce::MouseEvent& e)
{
    Link* l = nullptr;
    // A click counts only when press and release meet the same Link object; dragging off it or
    // onto another link reports nothing.
    if (isMouseOverLink(e, l) && l == pressed)
    {
        // a listener may clear the text or delete this component: keep the target
        const juce::String target = l->target;
        juce::Component::SafePointer<HypertextComponent> self(this);
        // Listeners may add or remove others while being called, which would upset a loop over the
        // member itself. Those removed meanwhile are skipped by the check below, and those added
        // wait for the next click.
        const std::vector<Listener*> copy = listeners;
        for (Listener* each : copy)
        {
            if (self == nullptr)
                return;
            if (std::find(listeners.begin(), listeners.end(), each) != listeners.end())
                each->linkClicked(this, target);
        }
        // A listener may have deleted the component, and the line after this block writes to a
        // member.
        if (self == nullptr)
            return;
    }
    pressed = nullptr;
}
