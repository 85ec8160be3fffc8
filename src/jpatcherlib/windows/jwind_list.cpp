// The window list: the toolkit's top-level windows (every kind, indices 0 to
// count - 1; walks go from the last to the first), the window objects behind
// them, native front-to-back order (the desktop's stacking of its windows,
// front first), the untitled counter and the class methods "iterate" and
// "withnativehandle". Main thread only.
#include <cstdio>

#include "core/object/debug_check.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "core/sched/systhread.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/jwind.h"
#include "jpatcherlib/windows/windowsupport.h"
#include "qor/qor_class.h"

using namespace qor::windows;

namespace {

t_int32 s_untitled = 0;
long s_lockactivewindow = 0;

// The cast is unchecked, so w must be null or the header of a t_jwind.
QorTopLevelWindow* windowOf (t_object* w)
{
    return w != nullptr ? reinterpret_cast<t_jwind*> (w)->window : nullptr;
}

// Document windows on the desktop, front first.
juce::Array<QorTopLevelWindow*> frontToBack()
{
    juce::Array<QorTopLevelWindow*> out;
    auto& desktop = juce::Desktop::getInstance();
    // The desktop keeps its frontmost component last, hence the walk down. Components of other
    // kinds, such as menus, fail the cast and are left out.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<QorTopLevelWindow*> (desktop.getComponent (i)))
            out.add (w);
    return out;
}

// Accepts null, so callers can pass the result of a failed dynamic_cast straight in.
t_object* objectOf (QorTopLevelWindow* w)
{
    return w != nullptr ? reinterpret_cast<t_object*> (w->windowobject) : nullptr;
}

using iterate_fn = long (*) (t_object* owner, void* arg, t_object* window);

// The first non-zero result of the callback ends the walk and is returned; 0 means that the walk
// ran to its end.
QOR_CALLS_PLUGIN long jwind_iterate (long, iterate_fn fn, void* arg)
{
    QOR_DEBUG_ASSERT (systhread_ismainthread());
    if (fn == nullptr)
        return 0;
    // Going down keeps the walk valid when the callback closes the window it was given: only
    // indices already visited shift. If more windows vanish, jwind_getat answers null for an index
    // now out of range.
    for (long i = jwind_getcount() - 1; i >= 0; --i)
    {
        auto* w = reinterpret_cast<t_jwind*> (jwind_getat (i));
        if (w == nullptr || w->owner == nullptr)
            continue;
        if (long r = fn (w->owner, arg, &w->header))
            return r;
    }
    return 0;
}

t_object* jwind_withnativehandle (long, void* handle)
{
    const long count = jwind_getcount();
    for (long i = 0; i < count; ++i)
    {
        auto* w = reinterpret_cast<t_jwind*> (jwind_getat (i));
        if (w == nullptr)
            continue;
        void* h = nullptr;
        // An owner with "getnativewind" supplies the handle through the out pointer, in place of
        // the toolkit window's own.
        if (hasMethod (w->owner, "getnativewind"))
            object_method (w->owner, sym ("getnativewind"), &h);
        else
            h = w->window->getWindowHandle();
        if (h == handle)
            return &w->header;
    }
    return nullptr;
}

}  // namespace

// Defined in jwind_legacy.cpp and declared by hand, so the two signatures must be kept the same.
void jwind_addlegacymessages (t_class* c);

void jwind_addclassmethods (t_class* c)
{
    jwind_addlegacymessages (c);
    class_addmethod (c, qor::as_method (jwind_iterate), "iterate", A_CANT, 0);
    class_addmethod (c, qor::as_method (jwind_withnativehandle), "withnativehandle", A_CANT, 0);
}

QOR_BEGIN_C

long jwind_getcount (void)
{
    return juce::TopLevelWindow::getNumTopLevelWindows();
}

// Null is also the answer for a valid index whose top-level window is not a QorTopLevelWindow or
// has no window object, so callers walking the list must check each entry.
t_object* jwind_getat (long index)
{
    if (index < 0 || index >= jwind_getcount())
        return nullptr;
    return objectOf (dynamic_cast<QorTopLevelWindow*> (juce::TopLevelWindow::getTopLevelWindow ((int) index)));
}

// A hidden window is never the active one, whatever focus its peer last had.
t_object* jwind_getactive (void)
{
    // The search stops at the first visible active window of whatever kind; if that is not one of
    // ours, the answer is null.
    for (long i = 0; i < jwind_getcount(); ++i)
        if (auto* w = juce::TopLevelWindow::getTopLevelWindow ((int) i))
            if (w->isVisible() && w->isActiveWindow())
                return objectOf (dynamic_cast<QorTopLevelWindow*> (w));
    return nullptr;
}

t_object* jwind_gettopwindow (void)
{
    const auto order = frontToBack();
    return order.isEmpty() ? nullptr : objectOf (order.getFirst());
}

t_object* jwind_fromsyswind (void* handle)
{
    // jwind_getsyswind answers null for windows without a native handle, so a null handle would
    // match the first of those.
    if (handle == nullptr)
        return nullptr;
    for (long i = jwind_getcount() - 1; i >= 0; --i)
        if (t_object* w = jwind_getat (i))
            if (jwind_getsyswind (w) == handle)
                return w;
    return nullptr;
}

// With the order A, B, C from the front, the one before B is A and the one before A is C. A single
// window is its own predecessor; a window not on the desktop gives null.
t_object* jwind_getprev (t_object* w)
{
    const auto order = frontToBack();
    const int i = order.indexOf (windowOf (w));
    if (i < 0)
        return nullptr;
    return objectOf (i > 0 ? order[i - 1] : order.getLast());   // wraps from the front to the back
}

// Unlike jwind_getprev this does not wrap: the rearmost window has no next one, which lets a
// caller's loop end.
t_object* jwind_getnext (t_object* w)
{
    const auto order = frontToBack();
    const int i = order.indexOf (windowOf (w));
    if (i < 0 || i + 1 >= order.size())
        return nullptr;
    return objectOf (order[i + 1]);
}

void* jwind_getsyswind (t_object* w)
{
    auto* t = windowOf (w);
    // asking for the handle makes the native window when it is not made yet
    return t != nullptr && t->joinDesktop() && t->getPeer() != nullptr ? t->getWindowHandle() : nullptr;
}

// Numbers start at 1 and are not reused while the process runs, even when the earlier window has
// closed.
t_symbol* jwind_nextuntitled (void)
{
    char name[32];
    std::snprintf (name, sizeof name, "Untitled%d", int (++s_untitled));
    return gensym (name);
}

void jwind_notifyprocessactive (long active)
{
    // The flag is widened to pointer size, because object_method passes its arguments as
    // pointer-sized words.
    for (long i = jwind_getcount() - 1; i >= 0; --i)
        if (auto* w = reinterpret_cast<t_jwind*> (jwind_getat (i)))
            if (w->owner != nullptr)
                object_method (w->owner, sym ("processactive"), reinterpret_cast<void*> (static_cast<t_ptr_int> (active)));
}

void jwind_setrenderingengine (long)
{
    // One renderer on Linux: nothing to switch.
}

void jwind_close_temporaries (void)
{
    // Without a message manager the toolkit is not running, and the calls below must not be made.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    juce::PopupMenu::dismissAllActiveMenus();
    auto& desktop = juce::Desktop::getInstance();
    // removeFromDesktop shortens the list being walked, so the walk goes down to avoid skipping
    // entries. The components are only taken off the desktop here, not deleted.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i))
            if (auto* peer = c->getPeer())
                if ((peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
                    c->removeFromDesktop();
}

void jwind_setlockactivewindow (long flag)
{
    s_lockactivewindow = flag;   // recorded; nothing reads it
}

QOR_END_C
