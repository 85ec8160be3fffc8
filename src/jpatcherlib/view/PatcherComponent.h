// jpatcherlib/view/PatcherComponent.h: the surface that shows one patcher in
// one view. Holds a scrolling viewport whose content paints the background,
// a world component on which every box and cord is placed in zoomed pixels,
// and six stacked layers (background boxes, cords, boxes, adornments,
// patching overlay, presentation overlay once laid out for a locked view).
// Keeps one BoxComponent per box and one cord component per patch cord, each
// made once it comes near the visible area or something asks for it, found
// through maps keyed by the model object; the model never holds them.
// Main thread only. Views are always locked.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "jpatcherlib/view/PatcherComponentListener.h"
#include "jpatcherlib/view/AdornmentHost.h"
#include "jpatcherlib/view/PatchlineComponent.h"
#include "jpatcherlib/view/ZoomController.h"
#include "jpatcherlib/view/DragRecipient.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_types.h"

struct _jpatcher;
struct qelem;
class BoxComponent;
class SelectableComponent;
class PatcherViewport;
class PatcherContentComponent;
class PatcherWorldComponent;
class PatcherLayerComponent;
class PaletteTargetComponent;
class PatcherComponentDisableScreen;
class ComponentFader;

class PatcherComponent final : public juce::Component,
                               public DragRecipient,
                               public juce::DragAndDropContainer,
                               public juce::FileDragAndDropTarget,
                               public PatchlineSurface,
                               public AdornmentHost
{
public:
    PatcherComponent (struct _jpatcher* patcher, t_object* view);
    ~PatcherComponent() override;

    // --- notices (each takes the box or cord object) ---
    void boxnotify_newobject (t_object* box);
    void boxnotify_free (t_object* box);
    void boxnotify_rect (t_object* box);
    void boxnotify_presentation_rect (t_object* box);
    void boxnotify_hidden (t_object* box);
    void boxnotify_background (t_object* box);
    void boxnotify_ignoreclick (t_object* box);
    void boxnotify_zorder (t_object* box);
    void boxnotify_presentation (t_object* box);
    void boxnotify_redraw (t_object* box);
    void boxnotify_redrawcontents (t_object* box);
    void boxnotify_color (t_object* box);
    void boxnotify_canhilite (t_object* box);
    void boxnotify_opaque (t_object* box);
    void boxnotify_useimagebuffer (t_object* box);
    void boxnotify_inletoutlet (t_object* box);
    void boxnotify_annotation (t_object* box);
    void boxnotify_grabfocus (t_object* box);
    // Text and outline notices: "outline" redraws the box, "fontchanged" does
    // nothing here, the others go to the box's component.
    void boxnotify_textmargins (t_object* box);
    void boxnotify_outline (t_object* box);
    void boxnotify_fontchanged (t_object* box);
    void boxnotify_textchanged (t_object* box);
    void boxnotify_textcolor (t_object* box);
    void boxnotify_readonly (t_object* box);
    void boxnotify_wordwrap (t_object* box);
    void boxnotify_useellipsis (t_object* box);
    void boxnotify_autoscroll (t_object* box);
    void boxnotify_wantsreturn (t_object* box);
    void boxnotify_wantstab (t_object* box);
    void boxnotify_editonclick (t_object* box);
    // The box's caption: the box answers "getcaptioninfo" with its text and a
    // rectangle relative to it; one caption shows at a time in the program.
    void boxnotify_showcaption (t_object* box);
    void boxnotify_hidecaption (t_object* box);
    void linenotify_newobject (t_object* cord);
    void linenotify_free (t_object* cord);
    void linenotify_linechanged (t_object* cord);
    void linenotify_hidden (t_object* cord);
    void linenotify_color (t_object* cord);
    // --- the debugger's marks on cords (PatcherComponent_debug.cpp) ---
    void linenotify_pulsate (t_object* cord);
    void linenotify_wiretap (t_object* cord);
    void linenotify_watchpoint_gotmessage (t_object* cord);
    // A cord changed shape: its badge, dot and handles follow.
    void linenotify_cordshape (t_object* cord);
    juce::Component* createPatchlineBadge (PatchlineComponent&) override;
    void patchernotify_bgcolor()                 { repaintAll(); }
    void patchernotify_rect()                    {}
    void patchernotify_free()                    {}
    void patchernotify_bglocked();
    void patcherviewnotify_presentation()        { updateVisibilityOfContent (true, true); }
    void patcherviewnotify_viewspan()            { doUpdateBounds(); }
    void patcherviewnotify_activate (bool active);

    void initBoundsAndVisibility();
    // Keeps the box components far outside the visible area out of painting.
    // Inside a culling batch it only notes that it is due.
    void updateCulling();
    // While a view is made or shown, its size, scroll position and bounds
    // change several times, each asking for culling: a batch holds those back
    // and culls once, when the last batch ends (or at flush), from the final
    // visible area. Batches nest.
    class CullingBatch
    {
    public:
        explicit CullingBatch (PatcherComponent& c) noexcept : owner (&c) { ++owner->cullingBatches; }
        ~CullingBatch() { flush(); }
        // ends this batch now (before handing control to code that may look
        // at the surface); does nothing the second time
        void flush()
        {
            if (owner == nullptr)
                return;
            PatcherComponent* c = owner;
            owner = nullptr;
            if (--c->cullingBatches == 0 && c->cullingDue)
            {
                c->cullingDue = false;
                c->updateCulling();
            }
        }
        CullingBatch (const CullingBatch&) = delete;
        CullingBatch& operator= (const CullingBatch&) = delete;

    private:
        PatcherComponent* owner;
    };
    // Culling (PatcherComponent_culling.cpp): a box component far outside the
    // visible area waits outside its layer (and invisible), so painting and the
    // toolkit's walks over a layer's children follow what is visible, not the
    // patcher's size. Back in, it takes its place by the patcher's box order.
    void applyCulling (BoxComponent* bc, const juce::Rectangle<int>& area);
    // Puts the component into the layer, behind the first box after it in the
    // patcher's list that the layer holds (in front of all when there is none).
    void placeInLayer (BoxComponent* bc, juce::Component* layer);
    // A box came or its place in the list changed: the order is read again when next needed.
    void noteBoxOrderChanged (BoxComponent* bc);
    // The boxes waiting outside their layers take their bounds for a new zoom
    // (the zoom's walk over the component tree does not reach them).
    void relayoutWaitingBoxes();
    // Makes the components of the boxes waiting for one whose rectangle meets
    // the area (all of them while culling is off), each in its counted place.
    void makeBoxComponentsNear (const juce::Rectangle<int>& area);
    // Set while the view hands the surface the patcher's existing boxes in order.
    // Nothing is noted dirty meanwhile: the new view is painted whole once its
    // boxes are in (see initBoundsAndVisibility).
    void setReplaying (bool b) noexcept { replaying = b; }
    // Room for the boxes a view is about to hand over, so the table of those
    // waiting for a component is sized once instead of growing step by step.
    void expectBoxes (size_t count) { pendingBoxes.reserve (pendingBoxes.size() + count); }
    bool isReplaying() const noexcept { return replaying; }
    void updateVisibilityOfContent (bool animate, bool updateBounds);

    // --- geometry, zoom and scrolling ---
    void doUpdateBounds();
    void setBoundsUpdatePending();            // coalesced: one update per pass of the main queue
    // Factors within 0.01 of 1 become 1; changes below 0.001 do nothing;
    // 0, negative and non-finite factors are refused (false).
    bool ZoomTo (double zoom);
    double getZoomFactor() const noexcept override { return zoomController.getZoom(); }
    ZoomController& getZoomController() noexcept { return zoomController; }
    void scrollViewportTo (double cx, double cy, bool animate);
    void scrollViewportToShow (const t_rect& r, bool animate);
    void scrollSelectedObjectsIntoView (bool animate);
    void getVisibleCanvasRect (t_rect& r);
    void getViewSpan (t_rect& r);
    void canvasToContent (double cx, double cy, int& x, int& y);
    void contentToCanvas (int x, int y, double& cx, double& cy);
    void canvasToScreen (double cx, double cy, int& x, int& y);
    void screenToCanvas (int x, int y, double& cx, double& cy);
    void setScrollBarsEnabled (bool horizontal, bool vertical);

    // --- selection (boxes and cords) ---
    // Selects what the atoms name; the view's clients hear "attr_modified" of
    // "selectedboxes" ("selectedlines") unless notify is false, as when the
    // view's attribute is set (the attribute tells them itself).
    void setSelectedBoxes (long n, t_atom* atoms, bool notify = true);
    void setSelectedLines (long n, t_atom* atoms, bool notify = true);
    long getSelectedBoxes (long* n, t_atom** atoms);
    long getSelectedLines (long* n, t_atom** atoms);
    void deselectAll();

    // --- lookups ---
    // The box's component. A box far outside the visible area waits without
    // one until it comes near (scrolling, zooming, a new rectangle) or until
    // this asks for it: the component is then made at once.
    BoxComponent* boxComponentFromBox (t_object* box);
    // The box's component if it is made; never makes one.
    BoxComponent* findBoxComponent (t_object* box) const;
    // Whether the box is in this surface but waits for its component.
    bool isBoxComponentPending (t_object* box) const { return pendingBoxes.count (box) != 0; }
    int getNumPendingBoxComponents() const noexcept { return (int) pendingBoxes.size(); }
    // Whether the box is in this surface, its component made or waiting.
    bool holdsBox (t_object* box) const { return findBoxComponent (box) != nullptr || isBoxComponentPending (box); }
    // Sets the cursor over the box's component; a box waiting for its
    // component keeps the cursor until the component is made.
    void setBoxCursor (t_object* box, const juce::MouseCursor& cursor);
    // Makes the component of every box still waiting for one.
    void makeAllBoxComponents();
    // The cord's component. A cord whose path lies outside the visible area
    // waits without one, as a box does, until it comes near or this asks for it.
    SelectableComponent* cordComponentFromCord (t_object* cord);
    // The cord's component if it is made; never makes one.
    SelectableComponent* findCordComponent (t_object* cord) const;
    bool isCordComponentPending (t_object* cord) const { return pendingCords.count (cord) != 0; }
    int getNumPendingCordComponents() const noexcept { return (int) pendingCords.size(); }
    // Makes the component of every cord still waiting for one.
    void makeAllCordComponents();
    // Whether the cord is in this surface, its component made or waiting.
    bool holdsCord (t_object* cord) const { return findCordComponent (cord) != nullptr || isCordComponentPending (cord); }
    int getNumBoxComponents() const noexcept { return boxComponents.size(); }
    int getNumCordComponents() const noexcept { return cordComponents.size(); }
    struct _jpatcher* getPatcher() const noexcept { return patcher; }
    t_object* getView() const noexcept { return view; }
    bool getLocked() const;
    bool getPresentation() const;
    // Whether the box is hidden in this surface's view (as jbox_hiddenforview
    // answers), read from the view's fields: its "locked" and "presentation"
    // attributes are these fields.
    bool isBoxHiddenInView (t_object* box) const;
    PatcherViewport* getViewport() const noexcept { return viewport; }
    PatcherContentComponent* getContentComponent() const noexcept { return content; }
    PatcherWorldComponent* getWorldComponent() const noexcept { return world; }
    PatcherLayerComponent* getLayer (int index) const noexcept;   // 0 background .. 5 presentation overlay
    PatcherComponent* getTopLevelPatcherComponent();

    // --- painting without a display ---
    bool isTakingSnapshot() const noexcept { return takingSnapshot; }
    bool getDragAndDropActive() const noexcept { return dragAndDropActive; }
    void setDragAndDropActive (bool active);
    // The content component as an image: the whole content, or a canvas rectangle.
    juce::Image createPatcherSnapshot (const t_rect* r);
    // Paints the surface (its visible area) into an image of its size.
    juce::Image renderToImage();
    // Areas of the surface that changes touched since the last paint, in
    // surface pixels: a box's old and new bounds, repaint requests.
    void noteDirty (juce::Component* from, juce::Rectangle<int> area);
    const juce::RectangleList<int>& getDirtyList() const noexcept { return dirty; }
    // Paints only the dirty areas into the image (the surface's size) and
    // empties the list; answers the number of pixels painted.
    juce::int64 paintDirtyInto (juce::Image& image);
    void repaintAll();

    // --- moving and sizing boxes as one undoable drag (PatcherComponent_move.cpp) ---
    // The handle dragged, clockwise from the top-left corner; 9 when none.
    enum SizingMode { sizeTopLeft = 0, sizeTop, sizeTopRight, sizeRight, sizeBottomRight, sizeBottom,
                      sizeBottomLeft, sizeLeft, sizeNone = 9 };
    void beginMoveSelectedBoxes (bool fromMouse);
    void beginMoveBoxes (long n, t_atom* atoms, const char* name, bool fromMouse);
    void moveBoxes (double dx, double dy);       // the offset from the start of the drag
    void endMoveBoxes();
    void beginSizeSelectedBoxes (bool fromMouse, SizingMode mode);
    void beginSizeBoxes (long n, t_atom* atoms, bool fromMouse, SizingMode mode);
    void sizeBoxes (double dx, double dy);       // the offset from the start of the drag
    void endSizeBoxes();
    void finishMoveOrSizeObjects();
    bool isMovingOrSizing() const noexcept { return moving || sizing; }
    // Badges on boxes that a dragged box would act on when dropped
    // (PatcherComponent_dragover.cpp); clear removes them all.
    void updateDragoverFeedback (bool clear);
    void addDragoverFeedbackBadge (BoxComponent* on, t_object* object);
    // Set when the dragged boxes were duplicated: a move writes both rectangles.
    void setDuplicated (bool d) noexcept { duplicated = d; }
    // The surface commands of a locked view: clipboard commands go to the
    // focused box object ("bcut", "bcopy", "bpaste", "bclear" with the view);
    // duplicate does nothing; "reference" goes to the selected boxes.
    void menu_cut();
    void menu_copy (bool compressed);
    void menu_paste (bool replace);
    void menu_clear();
    void menu_dup();
    void menu_reference();
    BoxComponent* getFocusedChildBoxComponent() const;
    // The boxes of the move or size in progress, and the handle being dragged.
    const juce::Array<BoxComponent*>& getCurrentBoxes() const noexcept { return movingSet; }
    SizingMode getSizingMode() const noexcept { return sizingMode; }

    // --- sizing handles of selected boxes and handles of selected cords
    // (PatcherComponent_handles.cpp) ---
    // A sizing handle is passing its press on: the drag then moves or sizes.
    void setPressFromSizingHandle (bool fromHandle);
    // Makes or removes the handles of a component joining or leaving the selection.
    void selectionAdornments (SelectableComponent* c, bool selected);
    // The cord handle under the mouse (kept while the mouse is over it).
    void setPatchlineHandleComponent (class PatchlineHandleComponent* handle);
    class PatchlineHandleComponent* getPatchlineHandleComponent() const;
    // The cord of the current handle, or null.
    SelectableComponent* getHandledPatchline() const;
    void detachPatchlineHandles (PatchlineComponent* cord);
    // Cord handles follow the selection after the current message (or now).
    void schedulePatchlineHandleUpdate();
    void updatePatchlineHandles();
    // The drag of a sizing handle: true when it took the step.
    bool dragByHandle (const juce::MouseEvent& e);
    void endHandleDrag();

    bool keyPressedFromContentComponent (const juce::KeyPress&);
    void keyStateChangedFromContentComponent (bool);

    // --- interaction (PatcherComponent_mouse.cpp); views are always locked ---
    // Gates a box component asks before it hands an event to its box object:
    // true = the box object gets the event.
    bool mouseEnter (const juce::MouseEvent&, BoxComponent*);
    bool mouseMove (const juce::MouseEvent&, BoxComponent*);
    bool mouseExit (const juce::MouseEvent&, BoxComponent*);
    bool mouseDown (const juce::MouseEvent&, BoxComponent*, _HitTestResult hit, long index, bool boxPress);
    bool mouseDrag (const juce::MouseEvent&, BoxComponent*);
    bool mouseUp (const juce::MouseEvent&, BoxComponent*);
    bool mouseDoubleClick (const juce::MouseEvent&, BoxComponent*);
    bool mouseWheelMove (const juce::MouseEvent&, float dx, float dy, BoxComponent*);
    bool keyPressed (const juce::KeyPress&, BoxComponent*);
    bool focusGained (FocusChangeType, BoxComponent*);
    bool focusLost (FocusChangeType, BoxComponent*);
    // The surface's own handlers: events on empty canvas.
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    using juce::Component::mouseWheelMove;
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void focusGained (FocusChangeType) override;
    // A new look (a new default font among it): every box's layers and picture
    // were drawn with the old one, those of boxes culled out of view too.
    void lookAndFeelChanged() override;
    void grabKeyboardFocus();
    // Gives the component (this surface or one inside it) the keyboard focus
    // as the view shows; when the window cannot take the focus yet (a window
    // manager maps and focuses it later), the component takes it as soon as
    // the window becomes active.
    void takeFocusOnShow (juce::Component* candidate);
    // Calls the object's method for the selector with the view, key code,
    // modifiers and character; true when it exists and answered nonzero.
    bool sendKeyMessageToObject (t_object* o, const juce::KeyPress& k, t_symbol* selector, bool repeat);
    void updateMouseNearParameters (_HitTestResult part, juce::Component* c, juce::int64 index);
    BoxComponent* getMouseNearBox() const;
    SelectableComponent* getMouseNearLine() const;
    _HitTestResult getMouseNearPart() const noexcept { return nearPart; }
    juce::int64 getMouseNearIndex() const noexcept   { return nearIndex; }
    // The cord component under the event's position, or null; its segment to segment.
    SelectableComponent* getPatchLineForMouseEvent (const juce::MouseEvent&, int* segment);
    // The same for a world pixel.
    SelectableComponent* getPatchLineAtWorld (juce::Point<int> world, int* segment);
    void handleClickOnPatchline (const juce::MouseEvent&, SelectableComponent* cord, int segment);
    void handleDragPatchline (juce::Point<int> world);
    void handleDragAutoScroll (const juce::MouseEvent&);
    bool getUnlockedInteraction() const;
    bool getLockedLineEdit() const;
    BoxComponent* getFocusedChildBoxComponent();
    void setCurrentUseBox (BoxComponent*);
    void addPatcherComponentListener (PatcherComponentListener*);
    void removePatcherComponentListener (PatcherComponentListener*);
    const juce::Array<PatcherComponentListener*>& getPatcherComponentListeners() const noexcept { return listeners; }
    // The world pixel of an event (relative to the world component).
    juce::Point<int> worldPosition (const juce::MouseEvent&) const;
    // Told before a box or cord component goes (hover, press and listeners).
    void forgetInteraction (juce::Component* c, bool isCord);
    // While the surface lets go of a freed cord: its object (already freed by
    // the model, so never to be messaged), else null.
    t_object* getFreeingCord() const noexcept { return freeingCord; }
    // Files dropped on empty canvas go to the view.
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    // the program's own drags (PatcherComponent_drop.cpp): the patcher receives, relative to the view
    t_object* getDragReceiver() override;
    t_object* getDragReference() override;
    void itemDropped (const SourceDetails&) override;
    void fileDragEnter (const juce::StringArray&, int x, int y) override;
    void fileDragMove (const juce::StringArray&, int x, int y) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;
    bool sendPatcherviewFileDragMessage (t_symbol* selector, const juce::StringArray& files, int x, int y);
    // Whether a key is held now; tests replace it (no keyboard without a display).
    static bool (*s_keyIsDown) (int keyCode);
    // The list of keys down that the outermost surfaces reported (process-wide).
    static juce::Array<juce::KeyPress>& currentKeysDown();
    // --- what cords and adornments ask of the surface (PatcherComponent_cords.cpp) ---
    t_object* getPatcherView() override          { return view; }
    juce::Point<int> getCanvasOriginInWorld() const override;
    juce::Point<double> worldToCanvas (juce::Point<int> world) const override;
    juce::Component* getPatchingOverlay() override;
    juce::Component& getAdornmentLayer() override;
    // The visible cord whose path passes within the hit square around a world
    // pixel (topmost first), or null; its segment goes to segment when asked.
    PatchlineComponent* findCordAt (juce::Point<int> world, int* segment = nullptr);
    // "redraw" of the patcher (also each step of the curved-cord animation):
    // cords take the bounds of their paths as they are now, then all repaints.
    void patchernotify_redraw();
    // Every visible cord that crosses a rectangle of world pixels.
    juce::Array<PatchlineComponent*> findCordsIn (juce::Rectangle<int> world);

    // --- adornments (PatcherComponent_adornments.cpp) ---
    // Highlights a canvas rectangle; unless sticky the tinge fades by itself
    // and replaces the current one. Answers the tinge.
    TingeComponent* tinge (const t_rect& r, bool scrollIntoView, bool animate, bool sticky);
    static void fadeTinge (TingeComponent* t);
    void showTarget (int canvasX, int canvasY);
    void hideTarget();
    PaletteTargetComponent* getTarget() const noexcept { return target; }
    void setPatcherDisabled (bool disabled);
    PatcherComponentDisableScreen* getDisableScreen() const noexcept { return disableScreen.get(); }
    // Re-lays out the adornments after a zoom or a move of the world.
    void updateAdornmentBounds();

    void resized() override;
    void paint (juce::Graphics&) override;

    // Shared by all surfaces, set through preferences (PatcherComponent_prefs.cpp).
    static juce::Colour s_box_selectioncolor, s_box_activeselectioncolor;
    static juce::Colour s_assistance_bgcolor, s_assistance_textcolor;
    static void definePreferences();
    // The active window's selection colour when this view's window is active.
    juce::Colour getBoxSelectionColour() const;
    static juce::int64 s_boxfadetime;
    static juce::int64 s_scrollanimatetime;

    // --- fades of boxes and cords (PatcherComponent_fades.cpp) ---
    ComponentFader& getFader();
    bool hasFader() const noexcept { return fader != nullptr; }
    // The fade time: the patcher's "boxanimatetime" (times 7 with Shift held)
    // while presentation mode switches, else the preference's box fade time.
    int getFadeTime (bool animate) const;
    // A shown view fades what is visible, when the time is above 0.
    bool wantsFade (juce::Component* c, int ms) const;
    // The picture of a box or cord about to be deleted or hidden fades in its
    // place. objectDrawing false: the picture leaves out the box object's own
    // drawing (a box being freed may have let go of what it draws with).
    void fadeOutBox (BoxComponent* bc, int ms, bool objectDrawing);
    void fadeOutCord (SelectableComponent* cc, int ms);
    void fadeInComponent (juce::Component* c, int ms);
    void stopFade (juce::Component* c);

    // --- the edit box: the one box of the window whose text is open for
    // typing (PatcherComponent_editbox.cpp) ---
    void setCurrentEditBox (BoxComponent* b);
    BoxComponent* getCurrentEditBox() const noexcept { return currentEditBox; }
    void beginEditBox (t_object* box, const char* text);
    BoxComponent* endEditBox();
    void setEditBoxCaretPosition (int position);
    void setEditBoxHighlightedRegion (int start, int end);
    // A box component going away while open for typing: no longer current.
    void forgetEditBox (BoxComponent* b) noexcept { if (currentEditBox == b) currentEditBox = nullptr; }
    // A press on a box ends the in-box editing of the window (BoxComponent_editfocus.cpp).
    void endWindowEditForPress();

    // Images of box backgrounds and frames shared by the boxes drawn from the
    // same inputs (BoxComponent::layerKey), kept while the surface lives.
    t_jsurface* findSharedBoxLayer (const std::string& key) const;
    void keepSharedBoxLayer (const std::string& key, t_jsurface* image);

private:
    static void boundsTaskRun (PatcherComponent* x);
    // Every cord component is made here: one per patch cord.
    SelectableComponent* createCordComponent (t_object* cord);
    // Makes the cord's component and puts it among the cords by its order.
    SelectableComponent* makeCordComponent (t_object* cord, int order);
    // A cord told to the surface whose component is not made yet: its place
    // among the cords (the order they were told) and where it may lie (canvas
    // units, a rectangle holding its path) as last read, kept so that each
    // culling pass does not ask every waiting cord again. They are read
    // again when the cord tells of a change (its path or an end box moved)
    // and, for all, when the patcher asks for a redraw (the curved setting or
    // the cords' look changed).
    struct PendingCord
    {
        int order = 0;
        t_rect bounds {};
        bool boundsKnown = false;
    };
    std::unordered_map<t_object*, PendingCord> pendingCords;
    int nextCordOrder = 0;
    // The cord's bounds in world pixels (empty when it has no path).
    juce::Rectangle<int> cordWorldBounds (t_object* cord) const;
    // Those bounds from canvas bounds, at the current zoom.
    juce::Rectangle<int> cordWorldBounds (const t_rect& canvas) const;
    // A waiting cord's world bounds, from its kept canvas bounds (read now
    // when not known).
    juce::Rectangle<int> pendingCordWorldBounds (t_object* cord, PendingCord& waiting) const;
    // Whether the cord would wait for its component now: the rectangle that
    // holds its path lies outside the visible area. The bounds read go to
    // kept when given.
    bool wouldCullCord (t_object* cord, PendingCord* kept = nullptr) const;
    // Makes a waiting cord's component when its path has come near the visible area.
    bool makeCordIfNear (t_object* cord);
    // Makes the components of the waiting cords whose bounds meet the area
    // (all of them while culling is off).
    void makeCordComponentsNear (const juce::Rectangle<int>& area);
    // The same for a search of an area (world pixels): nothing to do when it
    // lies inside the visible area, which no waiting cord meets.
    void makeCordsReaching (const juce::Rectangle<int>& area);
    void removeFromSelection (SelectableComponent* c);
    long getSelectedObjects (juce::Array<SelectableComponent*>& set, long* n, t_atom** atoms);
    void setSelectedObjects (juce::Array<SelectableComponent*>& set, long n, t_atom* atoms, bool boxes, bool notify);
    void boxSpan (t_rect& r, bool selectedOnly);
    juce::Rectangle<int> cullArea() const;
    void cullOne (BoxComponent* bc);

    struct _jpatcher* patcher;
    t_object* view;
    PatcherContentComponent* content = nullptr;
    PatcherWorldComponent* world = nullptr;
    PatcherLayerComponent* layers[6] {};
    PatcherViewport* viewport = nullptr;
    ZoomController zoomController;
    std::unordered_map<t_object*, BoxComponent*> boxMap;
    std::unordered_map<t_object*, SelectableComponent*> cordMap;
    juce::Array<SelectableComponent*> selectedBoxes, selectedLines;
    struct qelem* boundsTask = nullptr;
    bool takingSnapshot = false;
    bool dragAndDropActive = false;
    bool hscrollEnabled = true, vscrollEnabled = true;
    juce::RectangleList<int> dirty;
    bool suppressDirty = false;
    // set when the new surface is first laid out, which notes it dirty whole:
    // what its boxes and cords noted before that would be covered by it
    bool laidOut = false;
    bool replaying = false;
    bool cullingEnabled = true;
    void cullNow();   // updateCulling's work, batch or not
    int cullingBatches = 0;    // open culling batches
    bool cullingDue = false;   // culling was asked for inside one
    // moving and sizing (PatcherComponent_move.cpp)
    juce::Array<BoxComponent*> movingSet;
    bool moving = false, firstMoveStep = false, sizing = false, transactionOpen = false;
    bool duplicated = false, boundsFrozen = false;
    SizingMode sizingMode = sizeNone;
    void menu_sendToFocusedBox (const char* selector);
    // drag-over badges (PatcherComponent_dragover.cpp): the badges this surface
    // owns, and the boxes that carry one because a dragged box accepts them
    juce::OwnedArray<juce::Component> dragoverBadges;
    std::vector<t_object*> dragoverHits;
    juce::Component* findDragoverBadge (t_object* box) const;
    void deleteDragoverBadge (juce::Component* badge);

    // interaction state (PatcherComponent_mouse.cpp)
    void notifyListeners (void (PatcherComponentListener::*event) (PatcherComponent*));
    void notifyPart (_HitTestResult part, bool enter);
    void endSurfacePress();
    juce::Component* nearComponent = nullptr;
    _HitTestResult nearPart = HitNothing;
    juce::int64 nearIndex = 0;
    juce::Component* pressedComponent = nullptr;
    _HitTestResult pressPart = HitNothing;
    juce::int64 pressIndex = 0;
    juce::ModifierKeys pressModifiers;
    juce::Point<int> pressPosition, lastMousePosition;
    SelectableComponent* draggedCord = nullptr;
    int draggedSegment = 0;
    bool firstSegmentStep = false;
    juce::Array<PatcherComponentListener*> listeners;
    BoxComponent* useBox = nullptr;
    t_object* freeingCord = nullptr;
    // The cords' bounds in one array, for the search under the pointer.
    struct CordIndex;
    CordIndex* cordIndex = nullptr;
    void freeCordIndex();
    PaletteTargetComponent* target = nullptr;                 // on the adornment layer, which owns it
    juce::Component::SafePointer<PatcherComponent> editBoxHolder;   // on the top-level surface
    juce::Component::SafePointer<juce::Component> focusWhenActive;   // see takeFocusOnShow
    BoxComponent* currentEditBox = nullptr;
    std::unique_ptr<ComponentFader> fader;   // made by the first fade
    // culling (PatcherComponent_culling.cpp)
    void refreshBoxOrder();
    // The place of a box just given to the surface: the next in list order
    // while the view hands over the patcher's boxes, else -1 with the order
    // marked to be read again.
    int takeNewBoxOrder();
    bool boxOrderStale = false;
    bool boxPlaceKnown = false;   // set while a box made late takes its counted place
    bool makingPendingBox = false;   // set while a waiting box's component is made
    // The boxes given to the surface whose component is not made yet, each
    // with its place in the patcher's list as last counted (valid while the
    // order is not stale; -1 when not counted).
    std::unordered_map<t_object*, int> pendingBoxes;
    // The cursors set on waiting boxes, given to their components when made.
    std::unordered_map<t_object*, juce::MouseCursor> pendingCursors;
    // The one place box components are made; order is the box's place in the
    // patcher's list when known (-1 otherwise).
    BoxComponent* makeBoxComponent (t_object* box, int order);
    // Whether a box whose component is made now has its loaded text geometry
    // applied at once (it will show in the first frame), not at its first paint.
    bool firstPaintsAtShow (t_jbox* b) const;
    // The box's component bounds in world pixels, from its rectangle in this view.
    juce::Rectangle<int> boxWorldBounds (t_jbox* b) const;
    // The area (world pixels) a waiting box's component is made for: the visible one.
    juce::Rectangle<int> makeArea() const;
    // Whether the box would wait for its component now: it lies outside that area.
    bool wouldCull (t_jbox* b) const;
    // Makes a waiting box's component when it has come near the visible area.
    bool makeIfNear (t_object* box);
    int nextBoxOrder = 0;
    struct HandleState;
    HandleState* handleState = nullptr;   // made on first use, freed with the surface
    HandleState& handles();
    void releaseHandleState();
    std::unordered_map<std::string, t_jsurface*> sharedBoxLayers;   // each holds a reference
    void releaseSharedBoxLayers();

    // The parts the surface owns, declared last: they go after the
    // destructor's body, in the reverse of this order, before any other
    // member. The disable screen first, then the adornment and overlay layers
    // (last made first), the cords and the boxes (each last added first, each
    // out of its array before it goes), and last the viewport, with the
    // content, the world and the background, box and cord layers it holds.
    // The viewport's release clears the pointers to what it deletes, so its
    // last area notices do not reach them.
    struct ViewportRelease
    {
        PatcherComponent* owner = nullptr;
        void operator() (PatcherViewport* vp) const;
    };
    std::unique_ptr<PatcherViewport, ViewportRelease> ownedViewport { nullptr, ViewportRelease { this } };
    juce::OwnedArray<BoxComponent> boxComponents;
    juce::OwnedArray<SelectableComponent> cordComponents;
    std::unique_ptr<PatcherLayerComponent> ownedOverlays[3];   // layers 3 to 5; 0 to 2 go with the world
    std::unique_ptr<PatcherComponentDisableScreen> disableScreen;   // a child of the surface while disabled

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherComponent)
};
