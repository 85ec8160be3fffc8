// Patcher documents in windows while the patcher view is not in the program
// (see documentwindows.h). The stand-in owner ("patcherwindowowner", "nobox")
// answers what a window object asks of its owner: title, window rectangle,
// background colour (as command target), the content component and "close",
// which frees the window object, then the patcher, then itself. The content
// only fills the patcher's background colour. Main thread only.
#include "qorapp/documentwindows.h"
#include "core/prelude.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/objectlayer.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/XDisplay.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"

namespace {

using qor::as_method;

// The patcher's background, filling the window.
class PatcherBackground final : public juce::Component
{
public:
    // Opaque means nothing is drawn behind this component, so paint must cover its whole area.
    explicit PatcherBackground (t_object* p) : patcher (p) { setOpaque (true); }

    void paint (juce::Graphics& g) override
    {
        // Starts as white, so the colour is defined even if the patcher supplies none.
        t_jrgba c { 1, 1, 1, 1 };
        jpatcher_get_bgcolor (patcher, &c);
        // The patcher's alpha is replaced by 1.0, because a see-through fill would break the
        // opaque promise made in the constructor.
        g.fillAll (juce::Colour::fromFloatRGBA ((float) c.red, (float) c.green, (float) c.blue, 1.0f));
    }

private:
    // Borrowed: the owner deletes this component before owner_close frees the patcher.
    t_object* patcher;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherBackground)
};

// One per shown patcher, found again through the patcher's extension store. It owns wind and
// content, which owner_free releases; the patcher is freed only when owner_close runs. The header
// must stay the first field, since patcher_vis casts between t_object and this struct.
struct t_patcherwindowowner
{
    t_object header;
    t_object* patcher;
    t_object* wind;
    PatcherBackground* content;
    long dirty;
};

// Also marks the installation as done: documentwindows_install returns early once this is set.
t_class* s_owner_class = nullptr;
t_symbol* s_owner_key = nullptr;   // the patcher's extension-store key for its owner

// Shared first step of the getters: obtains room for n atoms and sets the count to exactly n, so a
// getter may then write av[0] to av[n - 1]. On failure the getter must write nothing.
t_errorcode answer (long* ac, t_atom** av, long n)
{
    char alloc = 0;
    if (atom_alloc_array (n, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = n;
    return QOR_ERR_NONE;
}

t_errorcode get_title (t_patcherwindowowner* x, void*, long* ac, t_atom** av)
{
    // The file name wins; a patcher with a null or empty one shows its own title, and if that is
    // null too the answer is the empty symbol, never a null pointer.
    t_symbol* s = object_attr_getsym (x->patcher, gensym ("filename"));
    if (s == nullptr || s->s_name[0] == 0)
        s = jpatcher_get_title (x->patcher);
    if (answer (ac, av, 1) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setsym (*av, s != nullptr ? s : gensym (""));
    return QOR_ERR_NONE;
}

t_errorcode get_windowrect (t_patcherwindowowner* x, void*, long* ac, t_atom** av)
{
    // Used as it stands if the patcher fills in nothing: 640 by 480 at the origin.
    t_rect r { 0, 0, 640, 480 };
    jpatcher_get_rect (x->patcher, &r);
    if (answer (ac, av, 4) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setfloat (*av, r.x);
    atom_setfloat (*av + 1, r.y);
    atom_setfloat (*av + 2, r.width);
    atom_setfloat (*av + 3, r.height);
    return QOR_ERR_NONE;
}

// Answers red, green, blue and alpha in that order. Unlike the painted background, the alpha is
// passed on as the patcher gives it.
t_errorcode get_bgcolor (t_patcherwindowowner* x, void*, long* ac, t_atom** av)
{
    t_jrgba c { 1, 1, 1, 1 };
    jpatcher_get_bgcolor (x->patcher, &c);
    if (answer (ac, av, 4) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setfloat (*av, c.red);
    atom_setfloat (*av + 1, c.green);
    atom_setfloat (*av + 2, c.blue);
    atom_setfloat (*av + 3, c.alpha);
    return QOR_ERR_NONE;
}

t_errorcode get_patcher (t_patcherwindowowner* x, void*, long* ac, t_atom** av)
{
    if (answer (ac, av, 1) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setobj (*av, x->patcher);
    return QOR_ERR_NONE;
}

// The layout is shared with the sender of "getcomponent", so fields must not be reordered. Only
// component is filled in here; the position and size keep the sender's values.
struct ComponentRecord
{
    juce::Component* component;
    t_int32 x, y, width, height;
};

void* owner_getcomponent (t_patcherwindowowner* x, ComponentRecord* r)
{
    // The component is lent: the owner still deletes it in owner_free.
    if (r != nullptr)
        r->component = x->content;
    return nullptr;
}

void* owner_close (t_patcherwindowowner* x)
{
    // The patcher pointer is copied first because x is gone after the first free. The owner must
    // go before the patcher, since owner_free still uses x->patcher to clear its key.
    t_object* patcher = x->patcher;
    object_free (x);
    object_free (patcher);
    return nullptr;
}

// Makes an owner without a window; patcher_vis adds that afterwards. The content exists from the
// start, so "getcomponent" has an answer while the window is being built.
void* owner_new (t_object* patcher)
{
    auto* x = static_cast<t_patcherwindowowner*> (object_alloc (s_owner_class));
    if (x == nullptr)
        return nullptr;
    x->patcher = patcher;
    x->dirty = 0;
    // Null until the window is made, so owner_free can also clean up an owner whose window failed.
    x->wind = nullptr;
    x->content = new PatcherBackground (patcher);
    object_register (gensym ("nobox"), symbol_unique(), x);
    return x;
}

void owner_free (t_patcherwindowowner* x)
{
    // Clearing the key first keeps patcher_vis from finding an owner that is being torn down.
    object_obex_storeflags (x->patcher, s_owner_key, nullptr, 1);
    if (x->wind != nullptr)
        object_free (x->wind);
    x->wind = nullptr;
    // Deleted after the window, which may have been handed this component through "getcomponent".
    delete x->content;
    x->content = nullptr;
}

// The patcher's "vis": its window comes to the front, made on first use.
void* patcher_vis (t_object* patcher)
{
    // A patcher that already has an owner reuses it, so repeated "vis" messages don't open a
    // second window.
    t_object* found = nullptr;
    if (object_obex_lookup (patcher, s_owner_key, &found) == 0 && found != nullptr)
    {
        auto* x = reinterpret_cast<t_patcherwindowowner*> (found);
        if (x->wind != nullptr)
            object_method (x->wind, gensym ("vis"));
        return nullptr;
    }
    auto* x = static_cast<t_patcherwindowowner*> (owner_new (patcher));
    if (x == nullptr)
        return nullptr;
    t_atom a;
    // The owner is the window's single creation argument.
    atom_setobj (&a, x);
    x->wind = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("jwind"), 1, &a));
    if (x->wind == nullptr)
    {
        object_free (x);   // headless: the patcher runs without a window
        return nullptr;
    }
    // Stored only once the window exists: a failed attempt leaves no entry behind, and a later
    // "vis" tries again from the beginning.
    object_obex_storeflags (patcher, s_owner_key, &x->header, 1);
    // Lets the window's own extension store lead back to the patcher, set before the window is
    // shown.
    object_obex_storeflags (x->wind, gensym ("#P"), patcher, 1);
    object_method (x->wind, gensym ("vis"));
    return nullptr;
}

void define_owner_class()
{
    // No constructor is given because instances come from owner_new, which allocates them
    // directly.
    t_class* c = class_new ("patcherwindowowner", nullptr, as_method (owner_free), sizeof (t_patcherwindowowner),
                            nullptr, 0, 0);
    constexpr long readOnly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    class_addattr (c, attribute_new ("title", gensym ("symbol"), readOnly, as_method (get_title), nullptr));
    class_addattr (c, attribute_new ("windowrect", gensym ("float64"), readOnly, as_method (get_windowrect), nullptr));
    class_addattr (c, attribute_new ("bgcolor", gensym ("float64"), readOnly, as_method (get_bgcolor), nullptr));
    class_addattr (c, attribute_new ("patcher", gensym ("object"), readOnly, as_method (get_patcher), nullptr));
    // Unlike the four attributes above, this one has no getter of its own: it reads and writes the
    // struct field at its offset.
    class_addattr (c, attr_offset_new ("dirty", gensym ("long"), 0, nullptr, nullptr,
                                       offsetof (t_patcherwindowowner, dirty)));
    class_addmethod (c, as_method (owner_getcomponent), "getcomponent", A_CANT, 0);
    class_addmethod (c, as_method (owner_close), "close", A_CANT, 0);
    class_register (gensym ("nobox"), c);
    s_owner_class = c;
}

}  // namespace

QOR_BEGIN_C

void documentwindows_install (void)
{
    if (s_owner_class != nullptr || ! qor::xdisplay::available())
        return;
    // If the patcher class isn't registered yet, nothing is recorded, so a later call can still
    // install.
    t_class* patcher = class_findbyname (gensym ("nobox"), gensym ("jpatcher"));
    if (patcher == nullptr || class_fastmess (patcher, gensym ("vis")) != nullptr)
        return;   // the patcher view shows patchers itself
    // The key and the owner class must be ready before "vis" is added, because patcher_vis uses
    // both.
    s_owner_key = gensym ("#QW");
    define_owner_class();
    class_addmethod (patcher, as_method (patcher_vis), "vis", A_CANT, 0);
}

QOR_END_C
