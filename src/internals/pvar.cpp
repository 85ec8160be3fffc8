// pvar: messages into it go to the object of the box of its patcher with its
// scripting name, found at the time of each message; what that object emits
// from its leftmost outlets also leaves the pvar. The box is looked up through
// the patcher ("getnamedbox"). The pvar learns that its connected object went
// away from the object's "free" notification, never by reading its memory.
#include "core/object/class_methods.h"
#include "core/object/count16.h"
#include "internals/pvar.h"
#include "core/object/prelude.h"

#include <cstdio>

#include "internals/builtins.h"
#include "core/object/globals.h"
#include "jpatcherlib/patcher/jbox.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sysmem.h"

using qor::builtin::as_method;
using qor::builtin::box_being_made;

namespace {

struct t_pvar {
    t_object ob;
    t_symbol* name;
    // Both arrays have count entries, and entry i of one belongs to entry i of the other.
    t_outlet** connected;   // per pvar outlet: the object's outlet joined to it, or null
    // Used for the joined outlets only. Incoming messages go to whatever pvar_lookup finds at that
    // moment.
    t_object* target;       // the connected object
    // Number of outlets, from 0 to 255, fixed when the box is made.
    t_atom_long count;
    void** outs;            // the pvar's own outlets, leftmost first
    char pending;           // connect at "loadbang"
    t_object* patcher;
    char watching;          // attached to target for its "free" notification
};

t_class* s_pvar_class = nullptr;
// Shared by all pvars and never null, as pvar_setboxobjectfn puts the default back when given
// null.
t_pvar_boxobject_fn s_boxobject = jbox_get_object;

// Finds the object by name through the patcher, or gives null when the pvar has no name, no
// patcher or no matching box. Nothing is cached, so the answer follows boxes as they are renamed
// or removed.
t_object* pvar_lookup(t_pvar* x)
{
    if (!x->name || x->name == QOR_CSYM(empty) || !x->patcher)
        return nullptr;
    auto* box = static_cast<t_object*>(object_method(x->patcher, QOR_CSYM(getnamedbox), x->name));
    return box ? s_boxobject(box) : nullptr;
}

// Must run while target is still set, so both callers clear target after it.
void pvar_unwatch(t_pvar* x)
{
    if (x->watching && x->target)
        object_detach_byptr(x, x->target);
    x->watching = 0;
}

// Ends the connection to an object that still exists: each joined outlet of the target lets go of
// the pvar's outlet. Use pvar_clearconnect when the target's outlets may no longer be touched.
void pvar_disconnect(t_pvar* x)
{
    if (g_qor_debug)
        post("disconnect %s", x->name ? x->name->s_name : "");
    pvar_unwatch(x);
    for (t_atom_long i = 0; i < x->count; ++i) {
        // Null entries were never joined, so there is nothing to remove for them.
        if (x->connected[i]) {
            outlet_rm(x->connected[i], x->outs[i]);
            x->connected[i] = nullptr;
        }
    }
    x->target = nullptr;
}

// The target is going away: its outlets and their connections go with it.
void pvar_clearconnect(t_pvar* x)
{
    if (g_qor_debug)
        post("clearconnect %s", x->name ? x->name->s_name : "");
    pvar_unwatch(x);
    for (t_atom_long i = 0; i < x->count; ++i)
        x->connected[i] = nullptr;
    x->target = nullptr;
}

void pvar_connect(t_pvar* x, t_object* target)
{
    if (g_qor_debug)
        post("pvar_connect %s", x->name ? x->name->s_name : "");
    // An earlier connection is undone first, even to the same object; otherwise its outlets would
    // be joined twice and send everything double.
    if (x->target)
        pvar_disconnect(x);
    x->target = target;
    object_attach_byptr_register(x, target, QOR_CSYM(nobox));
    t_symbol* ns = nullptr;
    t_symbol* nm = nullptr;
    // Whether the pvar watches the target is decided by asking the registry for it, and
    // pvar_unwatch detaches only if this was set.
    x->watching = object_findregisteredbyptr(&ns, &nm, target) == QOR_ERR_NONE ? 1 : 0;
    // Outlets are paired from the left until either side runs out. A pvar with 3 outlets and an
    // object with 2 joins the first two, and connected[2] stays null.
    long n = outlet_count(target);
    for (t_atom_long i = 0; i < x->count && i < n; ++i) {
        t_outlet* o = outlet_nth(target, static_cast<long>(i));
        // Only a successful join is recorded, so pvar_disconnect removes exactly what was added
        // here.
        if (o && outlet_add(o, x->outs[i]) == 0)
            x->connected[i] = o;
    }
    // The connection is made, so a coming "loadbang" has nothing left to do.
    x->pending = 0;
}

void* pvar_notify(t_pvar* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    // Only the freeing of the current target counts; notifications from other senders are ignored.
    if (msg == QOR_CSYM(free) && sender && sender == x->target)
        pvar_clearconnect(x);
    return nullptr;
}

void* pvar_new(t_symbol*, long ac, t_atom* av)
{
    t_symbol* name = QOR_CSYM(empty);
    t_atom_long count = 1;
    long i = 0;
    // The arguments are a name, a count, or a name and a count. "foo 3" gives three outlets named
    // foo, "foo" gives one, and "3" gives three outlets without a name.
    if (ac > 0 && av[0].a_type == A_LONG) {
        count = av[0].a_w.w_long;
        i = 1;
    } else if (ac > 0 && av[0].a_type == A_SYM) {
        name = av[0].a_w.w_sym;
        i = 1;
        if (ac > 1 && av[1].a_type == A_LONG)
            count = av[1].a_w.w_long;
    }
    (void)i;
    if (count < 0) {
        // The object doesn't exist yet, so the error is posted against the box being made.
        object_error(box_being_made(), "pvar: bad outlet count argument");
        count = 0;
    }
    if (count > 255)
        count = 255;
    auto* x = static_cast<t_pvar*>(object_alloc(s_pvar_class));
    if (!x)
        return nullptr;
    x->name = name;
    x->count = count;
    x->patcher = static_cast<t_object*>(QOR_CSYM(hash_P)->s_thing);
    if (count > 0) {
        x->connected =
            reinterpret_cast<t_outlet**>(sysmem_newptrclear(static_cast<t_ptr_int>(count * sizeof(t_outlet*))));
        x->outs = reinterpret_cast<void**>(sysmem_newptrclear(static_cast<t_ptr_int>(count * sizeof(void*))));
        if (!x->connected || !x->outs) {
            // With count 0 no loop can walk an array that failed to allocate while the object is
            // freed.
            x->count = 0;
            object_free(x);
            return nullptr;
        }
        // Outlets are made from the right, so that outs[0] ends up leftmost.
        for (t_atom_long k = count - 1; k >= 0; --k)
            x->outs[k] = outlet_new(x, nullptr);
    }
    if (x->patcher)
        object_method(x->patcher, gensym("addpvar"), x);
    if (name != QOR_CSYM(empty)) {
        // The named box may be made after this one while a patcher loads. In that case the
        // connection waits for "loadbang".
        if (t_object* target = pvar_lookup(x))
            pvar_connect(x, target);
        else
            x->pending = 1;
    }
    return x;
}

void pvar_free(t_pvar* x)
{
    // Needs both arrays, so it has to run before they are freed.
    if (x->target)
        pvar_disconnect(x);
    sysmem_freeptr(x->connected);
    sysmem_freeptr(x->outs);
    x->connected = nullptr;
    x->outs = nullptr;
    if (x->patcher)
        object_method(x->patcher, gensym("deletepvar"), x);
}

// Sends a message to the object that has the name now. When none is found the message is dropped
// without an error.
void pvar_send(t_pvar* x, t_symbol* s, long ac, t_atom* av)
{
    if (t_object* target = pvar_lookup(x))
        typedmess(target, s, qor::clamp_count16(ac), av);
}

using pvar_typed = qor::builtin::typed_entries<t_pvar, pvar_send>;

void pvar_preset(t_pvar* x)
{
    pvar_send(x, QOR_CSYM(preset), 0, nullptr);
}
void pvar_anything(t_pvar* x, t_symbol* s, long ac, t_atom* av)
{
    pvar_send(x, s, ac, av);
}

void pvar_loadbang(t_pvar* x)
{
    if (g_qor_debug)
        post("pvar_loadbang %s", x->name ? x->name->s_name : "");
    if (!x->pending)
        return;
    // If the box still isn't found, pending stays set and a later "loadbang" tries again.
    if (t_object* target = pvar_lookup(x))
        pvar_connect(x, target);
}

void pvar_setname(t_pvar* x, t_symbol* s)
{
    if (!s)
        s = QOR_CSYM(empty);
    if (s == x->name)
        return;
    // The lookup still uses the old name, so this must come before the name changes. A target
    // whose box can't be found any more is forgotten without touching its outlets.
    if (x->target && pvar_lookup(x))
        pvar_disconnect(x);
    else if (x->target)
        pvar_clearconnect(x);
    // From here pvar_lookup works with the new name. If no box has it yet, "connectsym" can
    // connect later.
    x->name = s;
    if (t_object* target = pvar_lookup(x))
        pvar_connect(x, target);
}

void pvar_assist(t_pvar* x, void*, long m, long a, char* s)
{
    const char* name = x->name ? x->name->s_name : "";
    // The state tells whether the name is found now, while "In Use" tells whether that outlet was
    // really joined.
    const char* state = pvar_lookup(x) ? "Connected" : "Disconnected";
    if (m == 1)
        std::snprintf(s, 512, "Messages for Object %s (%s)", name, state);
    else
        std::snprintf(s, 512, "Object %s (%s) output %ld (%s)", name, state, a + 1,
                      (a >= 0 && a < x->count && x->connected[a]) ? "In Use" : "Not In Use");
}

}  // namespace

QOR_BEGIN_C

void pvar_connectsym(t_object* ob, t_symbol* name)
{
    auto* x = reinterpret_cast<t_pvar*>(ob);
    // Symbols are unique, so comparing pointers compares the names.
    if (name != x->name)
        return;
    if (t_object* target = pvar_lookup(x))
        pvar_connect(x, target);
}

void pvar_disconnectsym(t_object* ob, t_symbol* name)
{
    auto* x = reinterpret_cast<t_pvar*>(ob);
    if (name == x->name && x->target)
        pvar_disconnect(x);
}

void pvar_clearconnectsym(t_object* ob, t_symbol* name)
{
    auto* x = reinterpret_cast<t_pvar*>(ob);
    // No test for a target is needed, as clearing an unconnected pvar changes nothing.
    if (name == x->name)
        pvar_clearconnect(x);
}

void pvar_setboxobjectfn(t_pvar_boxobject_fn fn)
{
    // Takes effect at the next lookup of every pvar; connections already made stay as they are.
    s_boxobject = fn ? fn : jbox_get_object;
}

void pvar_initclass(void)
{
    if (s_pvar_class)
        return;
    t_class* c = class_new("pvar", as_method(pvar_new), as_method(pvar_free), sizeof(t_pvar), nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"int", as_method(pvar_typed::integer), {A_LONG}},
        {"float", as_method(pvar_typed::real), {A_FLOAT}},
        {"bang", as_method(pvar_typed::bang), {}},
        {"list", as_method(pvar_typed::list), {A_GIMME}},
        {"preset", as_method(pvar_preset), {}},
        {"anything", as_method(pvar_anything), {A_GIMME}},
        {"loadbang", as_method(pvar_loadbang), {}},
        {"setname", as_method(pvar_setname), {A_DEFSYM}},
        {"assist", as_method(pvar_assist), {A_CANT}},
        {"notify", as_method(pvar_notify), {A_CANT}},
    });
    // what the patcher sends when a box of its gets or loses a scripting name
    qor::add_messages(c, {
        {"connectsym", as_method(pvar_connectsym), {A_CANT}},
        {"disconnectsym", as_method(pvar_disconnectsym), {A_CANT}},
        {"clearconnectsym", as_method(pvar_clearconnectsym), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_pvar_class = c;
}

QOR_END_C
