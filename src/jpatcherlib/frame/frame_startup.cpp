// See the header. Main thread, once.
#include "jpatcherlib/frame/frame_startup.h"

#include "jpatcherlib/frame/StatusBarComponent.h"
#include "jpatcherlib/frame/ToolbarCaptionComponent.h"
#include "jpatcherlib/frame/patcherframe.h"
#include "jpatcherlib/view/view_hooks.h"
#include "jpatcherlib/windows/jclue.h"

namespace {
// The caller gets a bare pointer and has to delete the caption. Passing false for the status bar
// selects the 6-pixel offset when the caption flips above the box.
juce::Component* showBoxCaption(const juce::String& text, juce::Rectangle<int> r)
{
    auto* caption = new ToolbarCaptionComponent(text, true, false);
    caption->showBelowGlobalRect(r.getX(), r.getY(), r.getWidth(), r.getHeight());
    return caption;
}
}  // namespace

void frame_connect(void)
{
    // The braces zero the structure, so a hook without an assignment below is null and not
    // garbage.
    t_view_hooks view {};
    view.frame_make = patcherview_makeframe;
    view.frame_free = patcherview_freeframe;
    view.frame_patchernotify = patcherframe_patchernotify;
    view.frame_viewattrchanged = patcherframe_viewattrchanged;
    view.frame_opendrawer = patcherframe_opendrawer;
    view.frame_closedrawer = patcherframe_closedrawer;
    view.frame_draweropen = patcherframe_draweropen;
    view.frame_captionshow = showBoxCaption;
    view_setframehooks(&view);
    jcluelistener_setcluesource(jclue_getinstance);   // status bars show the clue window's texts
}

const t_jpatcher_startuptable* frame_startuptable(void)
{
    // The table is static because callers keep a pointer to it; the null and 0 say there are no
    // steps, which leaves frame_connect as its one piece of work.
    static const t_jpatcher_startuptable table = {"frame", frame_connect, nullptr, 0};
    return &table;
}
