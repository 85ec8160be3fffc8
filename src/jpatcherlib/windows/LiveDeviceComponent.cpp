// The device window's display and the window helpers (see the header).
#include "jpatcherlib/windows/LiveDeviceComponent.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

#include <cmath>

#include "juceext/XDisplay.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

::Display* display()
{
    if (!qor::xdisplay::available())
        return nullptr;
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

::Window nativeWindow(juce::Component* c)
{
    juce::ComponentPeer* peer = c != nullptr ? c->getPeer() : nullptr;
    return peer != nullptr ? (::Window)(t_ptr_uint)peer->getNativeHandle() : 0;
}

// The X parent of a window; 0 for a window straight under the root (it has
// no parent window of its own) or when the server does not answer.
::Window parentOf(::Display* d, ::Window w)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n))
        return 0;
    if (children != nullptr)
        XFree(children);
    return parent == root ? 0 : parent;
}

// The top-level window (a child of the root, the window manager's frame
// looked through) holding a window: the one transient hints name.
::Window clientOf(juce::Component* c)
{
    return nativeWindow(c != nullptr ? c->getTopLevelComponent() : nullptr);
}

}  // namespace

int livewind_nearest(double v)
{
    return (int)std::floor(v + 0.5);
}

// ---------------------------------------------------------------------------
// LiveDeviceComponent

LiveDeviceComponent::LiveDeviceComponent(t_object* o, t_object* view) : owner(o), assoc(view)
{
    setBroughtToFrontOnMouseClick(true);
    setOpaque(true);
}

LiveDeviceComponent::~LiveDeviceComponent()
{
    makeInvisible();
}

juce::Component* LiveDeviceComponent::viewComponent() const
{
    // The view fills a record whose first word is its component.
    struct {
        juce::Component* component;
        t_int32 x, y, width, height;
    } r{nullptr, 0, 0, 0, 0};
    if (assoc != nullptr)
        object_method(assoc, gensym("getcomponent"), &r);
    return r.component;
}

void LiveDeviceComponent::paint(juce::Graphics& g)
{
    juce::Colour c = juce::Colours::white;
    long ac = 0;
    t_atom* av = nullptr;
    if (assoc != nullptr && object_attr_getvalueof(assoc, gensym("bgcolor"), &ac, &av) == QOR_ERR_NONE && ac >= 3)
        c = juce::Colour::fromFloatRGBA((float)atom_getfloat(av), (float)atom_getfloat(av + 1),
                                        (float)atom_getfloat(av + 2), 1.0f);
    if (av != nullptr)
        sysmem_freeptr(av);
    g.fillAll(c);
}

void LiveDeviceComponent::focusOfChildComponentChanged(FocusChangeType)
{
    if (assoc != nullptr)
        object_method(assoc, gensym("activate"), (void*)(t_ptr_int)(hasKeyboardFocus(true) ? -1 : 0));
}

void LiveDeviceComponent::makeVisible(void* windowhandle)
{
    if (assoc == nullptr)
        return;
    child = viewComponent();
    if (child != nullptr && isVisible())
        makeInvisible();
    child = viewComponent();
    if (child != nullptr) {
        child->setBounds(0, 0, getWidth(), getHeight());
        addChildComponent(child);
        updateDeviceRects();
        child->setVisible(true);
    }
    AddAsChildWindow(this, windowhandle);
    object_method(assoc, gensym("seteventcontextparam"), owner);
}

void LiveDeviceComponent::makeInvisible()
{
    setVisible(false);   // the holder deletes itself
    if (isOnDesktop())
        removeFromDesktop();
    if (child != nullptr) {
        removeChildComponent(child);
        child = nullptr;
    }
}

void LiveDeviceComponent::updateDeviceRects()
{
    if (assoc == nullptr || owner == nullptr)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(owner, gensym("devicerects"), &ac, &av) != QOR_ERR_NONE)
        ac = 0;
    t_int32 r[8] = {};
    const bool eight = ac == 8 && av != nullptr;
    for (long i = 0; eight && i < 8; ++i)
        r[i] = (t_int32)atom_getlong(av + i);
    if (av != nullptr)
        sysmem_freeptr(av);
    if (!eight)
        return;
    setBounds(r[4] + r[0], r[5] + r[1], r[6], r[7]);
    if (child != nullptr)
        child->setBounds(-r[4], -r[5], r[2], r[3]);
}

// ---------------------------------------------------------------------------
// LiveDeviceCompHolder

LiveDeviceCompHolder::LiveDeviceCompHolder(juce::Component& carried)
{
    held_bounds = carried.getBounds();
    setSize(carried.getWidth(), carried.getHeight());
    addAndMakeVisible(carried);
    carried.setBounds(0, 0, held_bounds.getWidth(), held_bounds.getHeight());
    carried.addComponentListener(this);
}

LiveDeviceCompHolder::~LiveDeviceCompHolder()
{
    if (juce::Component* c = getChildComponent(0)) {
        c->removeComponentListener(this);
        removeChildComponent(c);
    }
    if (isOnDesktop())
        removeFromDesktop();   // destroys the embedded X window: the host loses the child
}

void LiveDeviceCompHolder::reposition()
{
    // An embedded window's bounds are offsets in its parent window.
    setBounds(held_bounds);
}

void LiveDeviceCompHolder::componentMovedOrResized(juce::Component& c, bool, bool)
{
    if (repositioning || getNumChildComponents() == 0)
        return;
    repositioning = true;
    held_bounds = c.getBounds();
    c.setBounds(0, 0, held_bounds.getWidth(), held_bounds.getHeight());
    reposition();
    repositioning = false;
}

void LiveDeviceCompHolder::componentVisibilityChanged(juce::Component& c)
{
    if (!c.isVisible())
        delete this;
}

void LiveDeviceCompHolder::componentBeingDeleted(juce::Component&)
{
    delete this;
}

// ---------------------------------------------------------------------------
// Helpers

LiveDeviceCompHolder* AddAsChildWindow(juce::Component* component, void* parentwindow)
{
    if (component == nullptr)
        return nullptr;
    if (parentwindow == nullptr || display() == nullptr)
        return nullptr;
    auto* holder = new LiveDeviceCompHolder(*component);
    holder->reposition();
    // Embedded: an X child window of the host's window, so it moves, stacks
    // and clips with it. The toolkit's peer gives up the keyboard focus when
    // its window loses the X input focus (FocusOut), as the host takes it.
    holder->addToDesktop(0, parentwindow);
    holder->setVisible(true);
    holder->reposition();
    return holder;
}

void MakeParentKeyWindow(juce::Component* component)
{
    ::Display* d = display();
    const ::Window w = nativeWindow(component);
    if (d == nullptr || w == 0)
        return;
    const ::Window parent = parentOf(d, w);
    if (parent == 0)
        return;
    XSetInputFocus(d, parent, RevertToParent, CurrentTime);
    XSync(d, False);
}

void AssociateWithParent(juce::Component* component, juce::Component* parent)
{
    ::Display* d = display();
    const ::Window w = clientOf(component), p = clientOf(parent);
    if (d == nullptr || w == 0 || p == 0 || w == p)
        return;
    XSetTransientForHint(d, w, p);
    XRaiseWindow(d, w);
    XSync(d, False);
}

void DisassociateFromParent(juce::Component* component)
{
    ::Display* d = display();
    const ::Window w = clientOf(component);
    ::Window p = 0;
    if (d == nullptr || w == 0 || !XGetTransientForHint(d, w, &p))
        return;
    XDeleteProperty(d, w, XA_WM_TRANSIENT_FOR);
    XSync(d, False);
}
