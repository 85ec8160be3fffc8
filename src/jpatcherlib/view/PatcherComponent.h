// jpatcherlib/view/PatcherComponent.h: the surface that shows one patcher in
// one view. Holds a scrolling viewport whose content paints the background,
// a world component on which every box and cord is placed in zoomed pixels,
// and six stacked layers (background boxes, cords, boxes, adornments,
// patching overlay, presentation overlay once laid out for a locked view).
// Keeps one BoxComponent per box and one cord component per patch cord,
// found through maps keyed by the model object; the model never holds them.
// Main thread only. Views are always locked.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <unordered_map>

#include "jpatcherlib/view/ZoomController.h"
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

class PatcherComponent final : public juce::Component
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
    void linenotify_newobject (t_object* cord);
    void linenotify_free (t_object* cord);
    void linenotify_linechanged (t_object* cord);
    void linenotify_hidden (t_object* cord);
    void linenotify_color (t_object* cord);
    void patchernotify_bgcolor()                 { repaintAll(); }
    void patchernotify_rect()                    {}
    void patchernotify_free()                    {}
    void patchernotify_bglocked();
    void patcherviewnotify_presentation()        { updateVisibilityOfContent (true, true); }
    void patcherviewnotify_viewspan()            { doUpdateBounds(); }
    void patcherviewnotify_activate (bool)       { repaintAll(); }

    void initBoundsAndVisibility();
    // Keeps the box components far outside the visible area out of painting.
    void updateCulling();
    // Set while the view hands the surface the patcher's existing boxes in order.
    void setReplaying (bool b) noexcept { replaying = b; }
    void updateVisibilityOfContent (bool animate, bool updateBounds);

    // --- geometry, zoom and scrolling ---
    void doUpdateBounds();
    void setBoundsUpdatePending();            // coalesced: one update per pass of the main queue
    // Factors within 0.01 of 1 become 1; changes below 0.001 do nothing;
    // 0, negative and non-finite factors are refused (false).
    bool ZoomTo (double zoom);
    double getZoomFactor() const noexcept    { return zoomController.getZoom(); }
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
    void setSelectedBoxes (long n, t_atom* atoms);
    void setSelectedLines (long n, t_atom* atoms);
    long getSelectedBoxes (long* n, t_atom** atoms);
    long getSelectedLines (long* n, t_atom** atoms);
    void deselectAll();

    // --- lookups ---
    BoxComponent* boxComponentFromBox (t_object* box) const;
    SelectableComponent* cordComponentFromCord (t_object* cord) const;
    int getNumBoxComponents() const noexcept { return boxComponents.size(); }
    int getNumCordComponents() const noexcept { return cordComponents.size(); }
    struct _jpatcher* getPatcher() const noexcept { return patcher; }
    t_object* getView() const noexcept { return view; }
    bool getLocked() const;
    bool getPresentation() const;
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

    bool keyPressedFromContentComponent (const juce::KeyPress&) { return false; }
    void keyStateChangedFromContentComponent (bool) {}

    void resized() override;
    void paint (juce::Graphics&) override;

    static juce::int64 s_boxfadetime;
    static juce::int64 s_scrollanimatetime;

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

private:
    static void boundsTaskRun (PatcherComponent* x);
    // The one place cord components are made: one per patch cord.
    SelectableComponent* createCordComponent (t_object* cord);
    void removeFromSelection (SelectableComponent* c);
    long getSelectedObjects (juce::Array<SelectableComponent*>& set, long* n, t_atom** atoms);
    void setSelectedObjects (juce::Array<SelectableComponent*>& set, long n, t_atom* atoms, bool boxes);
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
    juce::Array<BoxComponent*> boxComponents;
    juce::Array<SelectableComponent*> cordComponents;
    juce::Array<SelectableComponent*> selectedBoxes, selectedLines;
    struct qelem* boundsTask = nullptr;
    bool takingSnapshot = false;
    bool dragAndDropActive = false;
    bool hscrollEnabled = true, vscrollEnabled = true;
    juce::RectangleList<int> dirty;
    bool suppressDirty = false;
    bool replaying = false;
    bool cullingEnabled = true;
    juce::Component::SafePointer<PatcherComponent> editBoxHolder;   // on the top-level surface
    BoxComponent* currentEditBox = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherComponent)
};
