// Boxes that turn patcher events into output: loadbang (the patcher finished
// loading), closebang (its window closed), freebang (the patcher is being
// freed) and active (its window was activated or deactivated). Each holds one
// outlet and nothing else. Main thread: the patcher and its views send these.
#include <cstdio>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "qor/qor_application.h"
#include "qor/qor_class.h"
#include "qor/qor_legacycalls.h"
#include "qor/qor_object.h"

using qor::builtin::as_method;

namespace {

// Each box is an outlet plus a handler for the message named after its event, so the sender of
// that message decides when the box fires and nothing is remembered between events. Three of the
// classes share one constructor body and mostly one handler that sends a bang; the fourth sends a
// number. Classes are made by a common helper and finished by their own start-up function, which
// must run before a box can be allocated.
struct t_eventbox {
    t_object ob;
    void* out;
};

t_class* s_loadbang_class = nullptr;
t_class* s_closebang_class = nullptr;
t_class* s_freebang_class = nullptr;
t_class* s_active_class = nullptr;

// Returns null when allocation fails. The class is a parameter because a constructor called
// without arguments cannot tell which box it makes, hence the small wrappers below.
void* bang_new(t_class* c)
{
    auto* x = static_cast<t_eventbox*>(object_alloc(c));
    if (x)
        x->out = outlet_new(x, "bang");
    return x;
}

void* loadbang_new()
{
    return bang_new(s_loadbang_class);
}

void* closebang_new()
{
    return bang_new(s_closebang_class);
}

void* freebang_new()
{
    return bang_new(s_freebang_class);
}

void* active_new()
{
    auto* x = static_cast<t_eventbox*>(object_alloc(s_active_class));
    if (x)
        x->out = outlet_new(x, "int");
    return x;
}

// Sends without conditions. In loadbang it serves bang and double-click, which therefore work even
// when the loading message itself is held back.
void event_bang(t_eventbox* x)
{
    outlet_bang(x->out);
}

// A patcher opened with Command and Shift held loads without its loadbangs,
// unless the keep-loadbang switch is on.
void loadbang_loadbang(t_eventbox* x)
{
    // All three conditions are needed to stay silent: with both keys down, a nonzero switch still
    // lets the bang through.
    if (CmdKeyDown() && ShiftKeyDown() && !noloadbangdisable_get())
        return;
    outlet_bang(x->out);
}

// Any nonzero number becomes 1, so 5 and -1 both report an active window.
void active_int(t_eventbox* x, t_atom_long n)
{
    outlet_int(x->out, n ? 1 : 0);
}

void assist_text(char* s, const char* text)
{
    if (s)
        std::snprintf(s, 512, "%s", text);
}

void loadbang_assist(t_eventbox*, void*, long, long, char* s)
{
    assist_text(s, " Outputs bang When Patcher Window is Loaded");
}

void closebang_assist(t_eventbox*, void*, long, long, char* s)
{
    assist_text(s, " Sends bang When Patcher Window Is Closed");
}

void freebang_assist(t_eventbox*, void*, long, long, char* s)
{
    assist_text(s, " Sends bang When Patcher Is Freed");
}

void active_assist(t_eventbox*, void*, long, long, char* s)
{
    assist_text(s, " 1 When Window Active, O When Window Inactive");
}

// Holds what the four classes have in common. No free function is given, as the boxes own nothing
// beyond their outlet. The caller still has to add its event messages, register the class and
// store the pointer.
t_class* define(const char* name, method mnew, void (*assist)(t_eventbox*, void*, long, long, char*))
{
    t_class* c = class_new(name, mnew, nullptr, sizeof(t_eventbox), nullptr, 0);
    class_addmethod(c, as_method(assist), "assist", A_CANT, 0);
    return c;
}

}  // namespace

QOR_BEGIN_C

void loadbang_initclass(void)
{
    if (s_loadbang_class)
        return;
    t_class* c = define("loadbang", as_method(loadbang_new), loadbang_assist);
    qor::add_messages(c, {
        {"loadbang", as_method(loadbang_loadbang), {}},
        {"bang", as_method(event_bang), {}},
        {"dblclick", as_method(event_bang), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_loadbang_class = c;
}

void closebang_initclass(void)
{
    if (s_closebang_class)
        return;
    t_class* c = define("closebang", as_method(closebang_new), closebang_assist);
    qor::add_messages(c, {
        {"closebang", as_method(event_bang), {}},
        {"bang", as_method(event_bang), {}},
    });
    class_register(QOR_CSYM(box), c);
    s_closebang_class = c;
}

void freebang_initclass(void)
{
    if (s_freebang_class)
        return;
    t_class* c = define("freebang", as_method(freebang_new), freebang_assist);
    // A_CANT keeps this message from being sent by a patch cord, and no bang method is added, so
    // the box fires only when freebang is called on it directly.
    class_addmethod(c, as_method(event_bang), "freebang", A_CANT, 0);
    class_register(QOR_CSYM(box), c);
    s_freebang_class = c;
}

void active_initclass(void)
{
    if (s_active_class)
        return;
    t_class* c = define("active", as_method(active_new), active_assist);
    class_addmethod(c, as_method(active_int), "int", A_LONG, 0);
    class_register(QOR_CSYM(box), c);
    s_active_class = c;
}

// The four do not depend on each other's order, and each returns early if its class exists, so
// calling this again has no effect.
void patcherevents_initclass(void)
{
    loadbang_initclass();
    closebang_initclass();
    freebang_initclass();
    active_initclass();
}

QOR_END_C
