// jpatcherlib/view/BoxComponent.h: one box of a patcher view. Paints the box
// through the box object's own "paint" (and "paintoverchildren") with a
// drawing context set on the view, adds the background fill and the frame,
// answers hit tests by asking the box, and turns mouse events into messages
// to the box object. Owns no model state. Main thread only.
#pragma once

#include <string>

#include "jpatcherlib/view/SelectableComponent.h"
#include "jpatcherlib/view/DragRecipient.h"
#include "qor/qor_jgraphics.h"
#include "core/object/symbol.h"
#include "qor/qor_jpatcher.h"

struct hashtab;
class TextfieldComponent;

class BoxComponent final : public SelectableComponent,
                           public juce::TooltipClient,
                           public DragRecipient,
                           public juce::FileDragAndDropTarget
{
public:
    BoxComponent (PatcherComponent* surface, t_object* box);
    ~BoxComponent() override;

    // --- ZoomableComponent / SelectableComponent ---
    void paint (juce::Graphics&, const juce::AffineTransform&) override;
    void paintOverChildren (juce::Graphics&, const juce::AffineTransform&) override;
    void getBoundsCanvasRelative (double& x, double& y, double& w, double& h) override;
    t_object* getObject() override { return box; }
    // The box as a box record: a component is only made for a box, so no check.
    t_jbox* getJbox() const noexcept { return reinterpret_cast<t_jbox*> (box); }
    t_symbol* getType() override;

    // --- toolkit ---
    bool hitTest (int x, int y) override;
    void moved() override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    juce::String getTooltip() override;
    // keys, focus and file drags (BoxComponent_input.cpp)
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragMove (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;
    bool isFileDragHover() const noexcept { return fileDragHover; }
    // Focus on a box with a text field opens its text for typing, unless the
    // field has "noactivate" (BoxComponent_editfocus.cpp).
    void beginEditOnFocus();
    // the program's own drags (BoxComponent_drop.cpp): the box receives, relative to the view
    t_object* getDragReceiver() override;
    t_object* getDragReference() override;
    void itemDropped (const SourceDetails&) override;
    // Key presses delivered to box objects whose release is still due.
    static juce::Array<juce::KeyPress>& currentBoxKeysDown();
    // The screen point the next relative-drag step is measured from.
    static juce::Point<int> s_lastorigin;

    // The one box caption on screen, shared by all boxes (BoxComponent_caption.cpp):
    // shows the text below the rectangle (x, y, w, h) relative to this component,
    // a zero w or h standing for the component's width or height; asking again
    // for the same text at the same place keeps the caption as it is.
    void showCaption (const char* text, int x, int y, int w, int h);
    static void hideCaption();
    // The caption showing (null when none), its text and its screen rectangle.
    static juce::Component* getCaption() noexcept { return s_caption.get(); }
    static const juce::String& getCaptionText() noexcept { return s_captionText; }
    static juce::Rectangle<int> getCaptionRect() noexcept { return s_captionRect; }

    // --- operations of the surface and the view ---
    void notify_rect();
    void notify_presentation();
    void notify_canhilite (bool locked);
    void notify_locked (bool locked);
    void invalidateFrame();
    void invalidateBG();
    void updateImageBuffering();
    // Repaints the component less trunc(inset x zoom) + trunc(3 x zoom) pixels on each side.
    void repaintCanvasInset (double inset);
    // Cached drawing layers of this box in this view ("boxlayer" objects by name).
    t_object* getLayer (t_symbol* name, bool create);
    long removeLayer (t_symbol* name);
    long invalidateLayer (t_symbol* name);
    void invalidateAllLayers();
    static double getMargin() { return 3.0; }
    // Shown: the box belongs on screen in this view. Culled: it lies far
    // outside the visible area, so the toolkit need not walk over it when
    // painting. The component is visible when shown and not culled.
    void setShown (bool s)          { shown = s; setVisible (shown && ! culled); }
    bool isShown() const noexcept   { return shown; }
    void setCulled (bool c)         { if (c != culled) { culled = c; setVisible (shown && ! culled); } }
    // Whether the box has ever been painted, by any path (the window, its
    // cached picture, a snapshot of the box or of its surface). Until then a
    // request to redraw it has nothing to bring up to date: no picture of it
    // exists, and its first paint draws it whole.
    bool hasPainted() const noexcept { return painted; }
    static void setSpecialHitTestMode (bool b) { s_specialHitTestMode = b; }
    // A component the box object hands the view to show inside the box (a data
    // view, for instance): owned from here on, laid over the box's rectangle.
    void setContainedComponent (juce::Component* c);
    juce::Component* getContainedComponent() const noexcept { return contained.get(); }

    // The box's text (BoxComponent_text.cpp): its component, present when the
    // box has a text field, and the text notices of the box.
    TextfieldComponent* getTextfieldComponent() const noexcept { return textfieldComponent; }
    void notify_textmargins();
    // "textchanged", "textcolor", "readonly", "wordwrap", "useellipsis",
    // "autoscroll", "wantsreturn", "wantstab", "editonclick"
    void notify_text (t_symbol* notice);
    // The text notices one by one: notify_editonclick updates the field's
    // mouse interception, the others re-apply the editor settings while
    // editing (each is notify_text with its notice).
    void notify_editonclick()  { notify_text (QOR_SYM_ONCE ("editonclick")); }
    void notify_wantstab()     { notify_text (QOR_SYM_ONCE ("wantstab")); }
    void notify_wantsreturn()  { notify_text (QOR_SYM_ONCE ("wantsreturn")); }
    void notify_autoscroll()   { notify_text (QOR_SYM_ONCE ("autoscroll")); }
    void notify_useellipsis()  { notify_text (QOR_SYM_ONCE ("useellipsis")); }
    void notify_wordwrap()     { notify_text (QOR_SYM_ONCE ("wordwrap")); }
    void notify_readonly()     { notify_text (QOR_SYM_ONCE ("readonly")); }
    void notify_textcolor()    { notify_text (QOR_SYM_ONCE ("textcolor")); }
    void notify_textchanged()  { notify_text (QOR_SYM_ONCE ("textchanged")); }
    static bool isTextNotice (t_symbol* notice);

    // In-box editing (BoxComponent_text.cpp): begin with an optional starting
    // key (false without a text field), end handing the text to the box.
    bool beginEdit (const juce::KeyPress* key);
    void endEdit();
    bool isEditing() const;
    bool canUndoTextEditing() const;
    bool canRedoTextEditing() const;
    bool canCutOrCopyTextEditing() const;
    bool canSelectAllTextEditing() const;
    void menu_undo();
    void menu_redo();
    void menu_cut();
    void menu_copy();
    void menu_paste();
    void menu_clear();
    void menu_selectall();
    void setTextHighlightedRegion (int first, int count);
    void setTextCaretPosition (int position);
    void insertText (const char* utf8);
    void showAutocompletion() {}   // asks for completions in unlocked views only
    // Every change of the text while typing: to the box ("settext"), then the
    // box's size for the view follows the text.
    void textfieldComponentNotifyTextChanged (const juce::String& text);

    // The box's place in its patcher's box list (back to front), as the
    // surface last read it: orders the box among those its layer holds.
    int listOrder = 0;

    // The CPU-usage display's colour, painted over the box when not transparent.
    void setHeatColour (juce::Colour c);
    juce::Colour getHeatColour() const noexcept { return heatColour; }
    // A picture of the box as it shows now, for its fade-out (BoxComponent_fade.cpp).
    // Without the object's drawing only the fill, frame, text and rings are drawn.
    juce::Image createFadePicture (bool objectDrawing);

private:
    void sendMouse (t_symbol* selector, const juce::MouseEvent& e);
    void sendMouseAt (t_symbol* selector, juce::Point<int> position, juce::ModifierKeys mods);
    void relativeDragStep (const juce::MouseEvent& e);
    void relativeDragRelease (const juce::MouseEvent& e);
    void sendFileDragNotice (const char* selector);
    bool focusReported = false;
    bool fileDragHover = false;
    juce::MouseCursor savedCursor;
    juce::Point<int> pressScreenPosition;
    void boxRect (t_rect& r) const;
    void paintFrame (t_jgraphics* g, const t_rect& r, const t_jboxdrawparams& dp);
    // What the background layer is drawn from, as bytes (into key, which it
    // replaces): boxes with equal keys share its image.
    void layerKey (std::string& key, long wpx, long hpx, double scale, double mc, const t_rect& r,
                   const t_jboxdrawparams& dp, bool fill, bool frameOnTop);
    void checkDrawParams (const t_jboxdrawparams& dp, bool frameOnTop);

    void makeTextfieldComponent();
    void notify_textlocked (bool locked);
    void dropTextEditing();

    t_object* box;
    TextfieldComponent* textfieldComponent = nullptr;   // a child, deleted with the children
    struct hashtab* layers = nullptr;
    bool pressDelivered = false;
    juce::Rectangle<int> lastBounds;
    bool shown = false, culled = false;
    bool painted = false;
    t_jboxdrawparams seenBackground {}, seenFrame {};
    std::unique_ptr<juce::Component> contained;
    void layoutContained();

    static bool s_specialHitTestMode;
    static std::unique_ptr<juce::Component> s_caption;
    static juce::String s_captionText;
    static juce::Rectangle<int> s_captionRect;
    juce::Colour heatColour { 0x00000000 };
    bool objectDrawingOff = false;   // set while a fade picture leaves out the object's drawing

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoxComponent)
};
