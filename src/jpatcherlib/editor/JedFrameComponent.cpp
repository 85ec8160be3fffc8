// The text editor window's content and its status line.
#include "jpatcherlib/editor/JedFrameComponent.h"

#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

namespace {

// Builds the content of an editor window and runs its status line. The frame owns the editor
// bundle, the find bar and the status line, and registers the status line on the inner code editor
// for mouse events and change messages. Those events update the stored hovered and caret lines,
// and a repaint follows only when something shown has changed. The error status is not stored: it
// is asked from the object whenever it is needed, and a click on it sends a line number back.
// Listeners must be detached while both sides still exist.
const juce::Font& statusFont()
{
    static const juce::Font f ("Arial", 12.5f, juce::Font::bold);
    return f;
}

} // namespace

// ---- status line ---------------------------------------------------------------

JedLineComponent::JedLineComponent (t_object* o, JedTextEditor& e) : object (o), editor (e)
{
    // Reads the caret at once, so the first paint already has a line to show.
    updateCaretLine();
}

// Returns true only when the caret is on another line than last time, which callers use to decide
// on a repaint. The stored line counts from zero.
bool JedLineComponent::updateCaretLine()
{
    const int line = editor.getEditor()->getCaretPos().getLineNumber();
    if (line == caretLine)
        return false;
    caretLine = line;
    return true;
}

void JedLineComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (updateCaretLine())
        repaint();
}

juce::String JedLineComponent::getErrorStatus() const
{
    char* status = nullptr;
    if (object != nullptr && zgetfn (object, gensym ("geterrorstatus")) != nullptr)
        object_method (object, gensym ("geterrorstatus"), &status);
    // The pointer stays null when there is no object, no such method or no answer, and the result
    // is then empty. Otherwise the text is copied, and the pointer is not freed here.
    return status != nullptr ? juce::String::fromUTF8 (status) : juce::String();
}

int JedLineComponent::errorStatusWidth (const juce::String& status) const
{
    const int w = statusFont().getStringWidth (status) + 15;
    return w > getWidth() / 2 ? getWidth() : w;
}

juce::String JedLineComponent::getLineText() const
{
    juce::String t;
    // Lines are stored from zero with -1 for none, and shown from one: a hovered line of 4 reads
    // as 5.
    if (hoveredLine >= 0)
        t << TRANS ("Cursor Line") << ": " << (hoveredLine + 1) << "   ";
    if (caretLine >= 0)
        t << TRANS ("Insertion Point Line") << ": " << (caretLine + 1);
    return t;
}

void JedLineComponent::mouseMove (const juce::MouseEvent& e)
{
    // Events come from the code editor as well as from this component, and their coordinates
    // belong to the sender, so the sender is checked before x and y are used.
    if (e.eventComponent == editor.getEditor())
    {
        const int line = editor.getEditor()->getPositionAt (e.x, e.y).getLineNumber();
        if (line != hoveredLine)
        {
            hoveredLine = line;
            repaint();
        }
        return;
    }
    if (e.eventComponent != this)
        return;
    const juce::String status = getErrorStatus();
    const bool over = status.containsIgnoreCase ("line") && e.x > getWidth() - errorStatusWidth (status);
    setMouseCursor (over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (over != overErrorStatus)
    {
        overErrorStatus = over;
        repaint();
    }
}

void JedLineComponent::mouseExit (const juce::MouseEvent&)
{
    // Leaving the code editor also ends up here, so both kinds of hover state are cleared
    // together.
    const bool changed = overErrorStatus || hoveredLine != -1;
    overErrorStatus = false;
    hoveredLine = -1;
    if (changed)
        repaint();
}

void JedLineComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == editor.getEditor())
    {
        // A click can move the caret without a key press, so the caret line is read again here.
        if (updateCaretLine())
            repaint();
        return;
    }
    if (e.eventComponent != this || ! overErrorStatus || object == nullptr)
        return;
    // the exact word "line", then a number five characters after its start
    const juce::String status = getErrorStatus();
    const int at = status.indexOf ("line");
    if (at < 0)
        return;
    const juce::String rest = status.substring (at + 5);
    if (rest.isEmpty() || ! (juce::CharacterFunctions::isDigit (rest[0]) || ((rest[0] == '-' || rest[0] == '+') && juce::CharacterFunctions::isDigit (rest[1]))))
        return;
    // The number goes out as written in the status, with no shift to a count from zero.
    object_method (object, gensym ("selectline"), (t_atom_long) rest.getLargeIntValue());
}

void JedLineComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (210, 210, 210));
    g.setColour (juce::Colour (83, 83, 83));
    g.fillRect (0, 0, w, 1);
    g.setFont (statusFont());
    const juce::String text = getLineText();
    g.drawText (text, 10, 0, statusFont().getStringWidth (text) + 5, h, juce::Justification::centredLeft, true);
    const juce::String status = getErrorStatus();
    if (status.isEmpty())
        return;
    const int sw = errorStatusWidth (status);
    g.setFont (overErrorStatus ? statusFont().withStyle (juce::Font::bold | juce::Font::underlined) : statusFont());
    g.drawText (status, w - sw, 0, sw - 15, h, juce::Justification::centredRight, true);
}

// ---- frame -----------------------------------------------------------------------

JedFrameComponent::JedFrameComponent (t_object* o) : object (o)
{
    makeEditorComponents();
}

JedFrameComponent::~JedFrameComponent() { deleteEditorComponents(); }

// Creates the editor first because the status line keeps a reference to it. For a rebuild, call
// deleteEditorComponents before this, since nothing here detaches the earlier set.
void JedFrameComponent::makeEditorComponents()
{
    editor = std::make_unique<JedTextEditor> (object);
    findBar = std::make_unique<FindComponent> (false);
    findBar->setFindMaster (object);
    addAndMakeVisible (*editor->getAnnotationComponent());
    // Added without being made visible, so the bar stays hidden until activateFind shows it.
    addChildComponent (*findBar);
    statusLine = std::make_unique<JedLineComponent> (object, *editor);
    addAndMakeVisible (*statusLine);
    auto* code = editor->getEditor();
    // With false, events from components nested inside the code editor are not passed on.
    code->addMouseListener (statusLine.get(), false);
    code->addChangeListener (statusLine.get());
    // On a rebuild the frame already has its size and no resize event will follow, so the new
    // children are laid out here.
    resized();
}

// Can run twice, as when the destructor follows an explicit call: the pointers are tested and are
// null after the first run.
void JedFrameComponent::deleteEditorComponents()
{
    if (editor != nullptr)
    {
        auto* code = editor->getEditor();
        // The status line is unhooked while the code editor still exists; otherwise the editor
        // could call a deleted listener.
        code->removeAllChangeListeners();
        if (statusLine != nullptr)
            code->removeMouseListener (statusLine.get());
    }
    removeAllChildren();
    editor.reset();
    statusLine.reset();
    findBar.reset();
}

void JedFrameComponent::resized()
{
    if (editor == nullptr)
        return;
    const int w = getWidth(), h = getHeight();
    // A hidden bar takes no height. At 600 by 400 with the bar shown, the editor gets y 26 and
    // height 354, and the status line y 380. Visibility is read only when this runs.
    const int f = findBar->isVisible() ? 26 : 0;
    findBar->setBounds (0, 0, w, f);
    editor->getAnnotationComponent()->setBounds (0, f, w, juce::jmax (0, h - f - 20));
    statusLine->setBounds (0, h - 20, w, 20);
}
