// The "rolodex" box: its attribute, "int", and one strip per patcher view.
// Main thread only.
#include "jpatcherlib/browser/rolodex.h"

#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/browser/RolodexComponent.h"
#include "jpatcherlib/view/containedcomponent.h"
#include "qor/qor.h"
#include "qor/qor_jpatcher.h"

using qor::as_method;

namespace {

// The box header `b` must stay first, since the casts treat a pointer to this struct as a pointer
// to the box. The component is held through a pointer to a SafePointer because object_alloc runs
// no C++ constructors; members_new and members_free bound the holder's lifetime, and the
// SafePointer turns null when its component is deleted.
struct t_rolodex {
    t_jbox b;
    juce::Component::SafePointer<RolodexComponent>* component;
    long selectedtab;
    t_symbol* fontname;
};

t_class* s_rolodex_class = nullptr;


RolodexComponent* componentOf (t_rolodex* x) { return x->component ? x->component->getComponent() : nullptr; }

// Without a live strip the message is dropped; `selectedtab` is not written here.
void rolodex_int (t_rolodex* x, long n)
{
    if (RolodexComponent* c = componentOf (x))
        c->setSelectedTab (static_cast<int> (n));
}

void rolodex_newpatcherview (t_rolodex* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (view == nullptr)
        return;
    // The holder is written only after the view has taken the new strip, so a null answer leaves
    // the old value in place.
    auto* c = patcherview_handover (view, &x->b.b_ob, new RolodexComponent (&x->b.b_ob));
    if (c == nullptr)
        return;
    *x->component = c;
}

void rolodex_freepatcherview (t_rolodex* x, t_object*) { *x->component = nullptr; }

void rolodex_nothing (t_rolodex*, t_object*) {}

t_errorcode rolodex_notify (t_rolodex* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    return jbox_notify (&x->b, s, msg, sender, data);
}

void* rolodex_new (t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg (argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* x = static_cast<t_rolodex*> (object_alloc (s_rolodex_class));
    if (x == nullptr)
        return nullptr;
    // Must come before jbox_new: when that fails, object_free runs rolodex_free, which releases
    // this holder.
    qor::members_new(x->component);
    x->selectedtab = 0;
    x->fontname = gensym ("");
    if (jbox_new (&x->b, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOFRAME | BOXFLAG_GROWBOTH, argc, argv) != QOR_ERR_NONE)
    {
        object_free (x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // Runs after the defaults above, so values saved in the dictionary replace them.
    attr_dictionary_process (x, d);
    jbox_ready (&x->b);
    return x;
}

// The box goes first, so the holder still exists should a view be taken down meanwhile;
// rolodex_freepatcherview writes through it without a null test.
void rolodex_free (t_rolodex* x)
{
    jbox_free (&x->b);
    qor::members_free(x->component);
}

} // namespace

// The class name is checked before the cast, so a null box or a box of another class answers null,
// as does a rolodex without a strip.
RolodexComponent* rolodex_getcomponent (t_object* box)
{
    return box != nullptr && object_classname (box) == gensym ("rolodex") ? componentOf (reinterpret_cast<t_rolodex*> (box))
                                                                       : nullptr;
}

QOR_BEGIN_C

void rolodex_initclass (void)
{
    // The static is set last, after registration, so a second call returns here and does not
    // register the class twice.
    if (s_rolodex_class != nullptr)
        return;
    t_class* c = class_new ("rolodex", as_method (rolodex_new), as_method (rolodex_free), sizeof (t_rolodex), nullptr,
                            A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, 0);
    class_addmethod (c, as_method (rolodex_int), "int", A_LONG, 0);
    class_addmethod (c, as_method (rolodex_notify), "notify", A_CANT, 0);
    class_addmethod (c, as_method (rolodex_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod (c, as_method (rolodex_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod (c, as_method (rolodex_nothing), "patcherview_vis", A_CANT, 0);
    class_addmethod (c, as_method (rolodex_nothing), "patcherview_invis", A_CANT, 0);
    class_addattr (c, attr_offset_new ("selectedtab", gensym ("long"), 0, nullptr, nullptr, offsetof (t_rolodex, selectedtab)));
    class_addattr (c, attr_offset_new ("fontname", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_rolodex, fontname)));
    class_attr_addattr_parse (c, "patching_rect", "default", gensym ("float64"), 0, "0. 0. 100. 100.");
    class_register (gensym ("box"), c);
    s_rolodex_class = c;
}

QOR_END_C
