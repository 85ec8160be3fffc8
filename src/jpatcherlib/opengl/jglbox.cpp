// The "jglbox" object: hosts a native view for a plug-in's box in each of the
// box's patcher views (GLBoxComponent), shows, hides and places it on the
// plug-in's request, and shows the sketch the plug-in hands it. Main thread
// only. A view's component belongs to its box component; when that goes the
// record's pointer is cleared, so later requests find no component.
#include "jpatcherlib/opengl/jglbox.h"

#include <cmath>

#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "jpatcherlib/opengl/GLBoxComponent.h"
#include "qor/qor.h"

namespace {

t_class* s_jglbox_class = nullptr;

void* jglbox_make(t_object* box)
{
    if (!box)
        return nullptr;
    auto* x = static_cast<t_jglbox*>(object_alloc(s_jglbox_class));
    if (!x)
        return nullptr;
    x->box = box;
    x->component = nullptr;
    x->sketch = nullptr;
    qor::members_new(x->hosts);
    object_attach_byptr(x, box);
    return x;
}

void jglbox_free(t_jglbox* x)
{
    object_detach_byptr(x, x->box);
    // the box components still own the components: they go on showing
    // nothing and never call back here
    const std::vector<GLBoxComponent*> hosts = *x->hosts;     // each detach takes itself off the list
    for (GLBoxComponent* c : hosts)
        c->detach();
    qor::members_free(x->hosts);
    x->component = nullptr;
}

void eachHost(t_jglbox* x, void (*fn)(GLBoxComponent*))
{
    for (GLBoxComponent* c : *x->hosts)
        fn(c);
}

t_atom_long jglbox_notify(t_jglbox*, t_symbol*, t_symbol*, void*, void*) { return 0; }

void jglbox_newpatcherview(t_jglbox* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    void* viewComponent = nullptr;
    void* boxComponent = nullptr;
    object_method(view, gensym("getcomponent"), &viewComponent);
    object_method(view, gensym("boxcomponent"), x->box, &boxComponent);
    if (x->component)
        object_error(&x->header, "ERROR GLBoxComponent should be NULL");
    auto* c = new GLBoxComponent(x, view, static_cast<juce::Component*>(viewComponent),
                                 static_cast<juce::Component*>(boxComponent));
    x->component = c;
    if (boxComponent)
        object_method(view, gensym("setcontainedcomponent"), x->box, c);
    else
        delete c;                             // no box component to hold it: nothing to show it in
    if (x->component)
        x->component->setVisible(false);
}

void jglbox_nothing(t_jglbox*, t_object*) {}

void jglbox_nativewindow(t_jglbox* x, void** out)
{
    if (x->component && out)
        *out = x->component->getNativeView();
}

void jglbox_setvisible(t_jglbox* x, t_atom_long flag)
{
    if (x->component)
        x->component->setVisible(flag != 0);
}

void jglbox_setrect(t_jglbox* x, t_rect* r)
{
    if (x->component && r)
        x->component->setBounds((int)std::trunc(r->x), (int)std::trunc(r->y), (int)std::trunc(r->width),
                                (int)std::trunc(r->height));
}

// The sketch the view shows (null for none); "redraw" after drawing into it.
void jglbox_redraw(t_jglbox* x)
{
    eachHost(x, [](GLBoxComponent* c) { c->getNativeView()->sketchChanged(); });
}

void jglbox_setsketch(t_jglbox* x, t_object* sketch)
{
    x->sketch = sketch;
    jglbox_redraw(x);
}

} // namespace

QOR_BEGIN_C

void* jglbox_new(t_object* box)
{
    return jglbox_make(box);
}

// The box is a plug-in's: its method is called through its own type.
QOR_CALLS_PLUGIN void jglbox_notifymoveresize(t_jglbox* x, t_object* patcherview)
{
    if (!x || !x->box)
        return;
    if (method f = zgetfn(x->box, gensym("boxscreenrectchanged")))
        qor::fn_cast<void (*)(t_object*, t_object*)>(f)(x->box, patcherview);
}

void jglbox_initclass(void)
{
    if (s_jglbox_class)
        return;
    using qor::as_method;
    t_class* c = class_new("jglbox", as_method(jglbox_new), as_method(jglbox_free), sizeof(t_jglbox), nullptr,
                           A_CANT, 0);
    class_obexoffset_set(c, offsetof(t_jglbox, obex));
    struct Private { const char* name; method fn; };
    for (const Private& m : {Private{"notify", as_method(jglbox_notify)},
                             Private{"newpatcherview", as_method(jglbox_newpatcherview)},
                             Private{"freepatcherview", as_method(jglbox_nothing)},
                             Private{"patcherview_notify_locked", as_method(jglbox_nothing)},
                             Private{"nativewindow", as_method(jglbox_nativewindow)},
                             Private{"setvisible", as_method(jglbox_setvisible)},
                             Private{"setrect", as_method(jglbox_setrect)},
                             Private{"setsketch", as_method(jglbox_setsketch)},
                             Private{"redraw", as_method(jglbox_redraw)}})
        class_addmethod(c, m.fn, m.name, A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_jglbox_class = c;
}

QOR_END_C
