// jpatcherlib/frame/patcherframe.cpp: see the header.
#include "jpatcherlib/frame/patcherframe.h"

#include "core/object/debug_check.h"
#include "jpatcherlib/frame/PatcherFrameComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

// A view that already has a frame is left as it is, so a second call neither leaks the first frame
// nor replaces it.
void patcherview_makeframe (t_object* v)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* x = patcherview_cast (v);
    if (x == nullptr || x->frame != nullptr || x->component == nullptr)
        return;
    // The component's bounds are read before the frame is built, so nothing the frame's
    // constructor does can change the area the window size is computed from.
    const auto area = x->component->getBounds();
    auto* frame = new PatcherFrameComponent (v);
    // The view holds the pointer before the calls below run, so code they reach through the view
    // finds the frame.
    x->frame = frame;
    const auto bounds = frame->getBoundsForPatcherComponentBounds (area);
    frame->setBounds (bounds);
    frame->updateTabs();
    frame->updateObtrusiveErrors();
    // A window keeps its rectangle (a view's "rect" is its window's own, as
    // saved and restored): the bars take their room from the patcher area,
    // else a window with bars would grow by their height at every opening.
}

void patcherview_freeframe (t_object* v)
{
    auto* x = patcherview_cast (v);
    if (x == nullptr || x->frame == nullptr)
        return;
    auto* frame = static_cast<PatcherFrameComponent*> (x->frame);
    // The pointer is cleared before the delete, so code that runs during destruction and looks at
    // the view sees no frame, and a nested call returns early.
    x->frame = nullptr;
    delete frame;
}

// Symbols are interned by gensym, so comparing pointers compares names; a notice with another name
// is dropped.
void patcherframe_patchernotify (void* f, t_symbol* notice)
{
    auto* frame = static_cast<PatcherFrameComponent*> (f);
    if (frame == nullptr || notice == nullptr)
        return;
    if (notice == gensym ("obtrusiveerror"))
        frame->updateObtrusiveErrors();
    else if (notice == gensym ("tabschanged"))
        frame->updateTabs();
}

// The value counts as a switch, with anything but 0 meaning visible. For "toolbarid" it is
// ignored, as the frame is only told that something changed.
void patcherframe_viewattrchanged (void* f, t_symbol* attr, long value)
{
    auto* frame = static_cast<PatcherFrameComponent*> (f);
    if (frame == nullptr || attr == nullptr)
        return;
    if (attr == gensym ("toolbarvisible"))
        frame->setToolbarVisible (value != 0);
    else if (attr == gensym ("statusbarvisible"))
        frame->setStatusbarVisible (value != 0);
    else if (attr == gensym ("bookmarksbarvisible"))
        frame->setBookmarksBarVisible (value != 0);
    else if (attr == gensym ("toolbarid"))
        frame->toolbarChanged();
}

void patcherframe_opendrawer (void* f, juce::Component* content, t_symbol* activetab)
{
    auto* frame = static_cast<PatcherFrameComponent*> (f);
    if (frame == nullptr)
        return;
    frame->openDrawer (content);
    frame->updateDrawerButtonState (activetab);
}

void patcherframe_closedrawer (void* f)
{
    if (auto* frame = static_cast<PatcherFrameComponent*> (f))
        frame->closeDrawer();
}

bool patcherframe_draweropen (void* f)
{
    auto* frame = static_cast<PatcherFrameComponent*> (f);
    // A null frame answers false here, before the method call could use the pointer.
    return frame != nullptr && frame->isDrawerOpen();
}
