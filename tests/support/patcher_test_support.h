// Test classes for the patcher model: an interface box ("ptest_ui": the box
// and the object are one; it can hold a subpatcher), a box holding a separate
// object ("ptest_hold" around "ptest_inner"), and a recording view
// ("ptest_view") that keeps every notice it receives with the receiving
// thread. Each test file includes this once.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace ptest {

// --- what the test objects saw -------------------------------------------------------

struct Event {
    std::string what;   // "freebang", "free", "int"
    // For "free" the object is about to go, so use this pointer only for comparison afterwards.
    void* who;
    t_atom_long value;
};

// One log for the whole program, which PatcherTest::SetUp empties before each test. It has no
// lock, unlike the notices of a View.
inline std::vector<Event>& events()
{
    static std::vector<Event> e;
    return e;
}

// --- the interface box ---------------------------------------------------------------

struct UiBox {
    // Must stay the first member, because pointers to the box and to the whole struct are cast
    // into each other.
    t_jbox b;
    t_jpatcher* inner;   // owned subpatcher, or null
    t_atom_long last;
};

// Besides giving ui_new its class, this slot tells setupClasses() whether the classes exist
// already.
inline t_class*& uiClass()
{
    static t_class* c = nullptr;
    return c;
}

inline void* ui_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<UiBox*>(object_alloc(uiClass()));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    t_atom_long nin = 2, nout = 2;
    // newBox() passes the patcher first and the box dictionary second; without a dictionary the
    // defaults stand.
    if (argc >= 2 && atom_gettype(argv + 1) == A_OBJ) {
        auto* d = static_cast<t_dictionary*>(atom_getobj(argv + 1));
        dictionary_getdeflong(d, gensym("tin"), &nin, 2);
        dictionary_getdeflong(d, gensym("tout"), &nout, 2);
    }
    // Starts at 1 because the first inlet comes with the object: with nin at 2, one more is made.
    for (t_atom_long i = 1; i < nin; ++i)
        inlet_new(x, nullptr);
    for (t_atom_long i = 0; i < nout; ++i)
        outlet_new(x, nullptr);
    // Comes last, once the inlets and outlets are in place.
    jbox_ready(&x->b);
    return x;
}

inline void ui_free(UiBox* x)
{
    // Noted before anything is torn down, so a test can compare its place in the log with
    // "freebang" and with other boxes.
    events().push_back({"free", x, 0});
    jbox_free(&x->b);
    // The box owns its subpatcher, so a test that sets inner must not free that patcher itself.
    if (x->inner)
        object_free(x->inner);
}

inline void ui_int(UiBox* x, t_atom_long n)
{
    x->last = n;
    events().push_back({"int", x, n});
}

inline void ui_freebang(UiBox* x)
{
    events().push_back({"freebang", x, 0});
}

inline void* ui_subpatcher(UiBox* x, t_ptr_int index, void*)
{
    // Only index 0 can give a patcher; null for other indexes tells a caller counting upwards to
    // stop.
    return index == 0 ? x->inner : nullptr;
}

// --- the holder box and its object ------------------------------------------------------

struct Inner {
    t_object ob;
    t_atom_long last;
    // Limits the outlets to four: inner_new() makes four even when six are asked for.
    void* out[4];
};

struct HoldBox {
    t_jbox b;
    Inner* inner;
};

inline t_class*& innerClass()
{
    static t_class* c = nullptr;
    return c;
}

inline t_class*& holdClass()
{
    static t_class* c = nullptr;
    return c;
}

// Also called directly by hold_new(), so it must keep working without the class's argument
// handling.
inline void* inner_new(t_atom_long nin, t_atom_long nout)
{
    auto* x = static_cast<Inner*>(object_alloc(innerClass()));
    for (t_atom_long i = 1; i < nin; ++i)
        inlet_new(x, nullptr);
    for (t_atom_long i = 0; i < nout && i < 4; ++i)
        x->out[i] = outlet_new(x, nullptr);
    return x;
}

inline void inner_int(Inner* x, t_atom_long n)
{
    x->last = n;
    events().push_back({"int", x, n});
}

inline void* hold_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<HoldBox*>(object_alloc(holdClass()));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // Three inlets apply only when the dictionary has no "tin". newBox() writes that key each
    // time, so boxes made there get the BoxSpec's 2 by default.
    t_atom_long nin = 3, nout = 2;
    if (argc >= 2 && atom_gettype(argv + 1) == A_OBJ) {
        auto* d = static_cast<t_dictionary*>(atom_getobj(argv + 1));
        dictionary_getdeflong(d, gensym("tin"), &nin, 3);
        dictionary_getdeflong(d, gensym("tout"), &nout, 2);
    }
    x->inner = static_cast<Inner*>(inner_new(nin, nout));
    object_obex_storeflags(x->inner, gensym("#B"), &x->b.b_ob, OBJ_FLAG_REF);   // as an object box does
    // Messages are meant for the inner object, so that one is given as the inlet and not the box.
    // Both links have to exist before jbox_ready().
    jbox_setinlet(&x->b, &x->inner->ob);
    jbox_ready(&x->b);
    return x;
}

// Records no event, unlike ui_free(), so a "free" in the log comes from a "ptest_ui" box. The
// inner object goes second, while the memory of the box it refers to is still there.
inline void hold_free(HoldBox* x)
{
    jbox_free(&x->b);
    if (x->inner)
        object_free(x->inner);
}

// --- the recording view -----------------------------------------------------------------

struct Notice {
    // The name of the message that arrived, while notice below is the symbol it carried as its
    // first argument.
    std::string kind;     // "boxnotify", "linenotify", "patchernotify"
    std::string notice;
    void* object;
    bool mainthread;
};

struct View {
    t_object ob;
    // This and the next three are exposed as char attributes by their offset, so changing a type
    // here needs the same change in setupClasses().
    char locked;
    char presentation;
    char unlockedinteraction;
    char visible;
    // Held by pointer because object_alloc() returns plain memory and runs no C++ constructors;
    // view_new() and view_free() make and delete both.
    std::vector<Notice>* seen;
    std::mutex* mutex;
};

inline t_class*& viewClass()
{
    static t_class* c = nullptr;
    return c;
}

inline void view_notice(View* x, t_symbol* s, long argc, t_atom* argv)
{
    // Needs the notice's symbol and its object; a shorter message is dropped without a record.
    if (argc < 2)
        return;
    // Notices may arrive on another thread while the test reads, so each access to the vector
    // takes this lock.
    std::lock_guard<std::mutex> lock(*x->mutex);
    x->seen->push_back({s->s_name, atom_getsym(argv)->s_name, atom_getobj(argv + 1), systhread_ismainthread() != 0});
}

inline void* view_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<View*>(object_alloc(viewClass()));
    x->seen = new std::vector<Notice>;
    x->mutex = new std::mutex;
    return x;
}

inline void view_free(View* x)
{
    delete x->seen;
    delete x->mutex;
}

inline void setupClasses()
{
    jpatcher_api_init();
    // One slot stands for all four classes, because they are registered together in a single run.
    if (uiClass())
        return;
    t_class* c = class_new("ptest_ui", as_method(ui_new), as_method(ui_free), sizeof(UiBox), nullptr, A_GIMME, 0);
    // The same flag as in ui_new(); keep the two alike.
    jbox_initclass(c, BOXFLAG_DRAWFIRSTIN);
    class_addmethod(c, as_method(ui_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(ui_freebang), "freebang", A_CANT, 0);
    class_addmethod(c, as_method(ui_subpatcher), "subpatcher", A_CANT, 0);
    // The namespace given here must be the one used to create the object: "box" for the two box
    // classes, "nobox" for the inner object and the view.
    class_register(gensym("box"), c);
    uiClass() = c;

    c = class_new("ptest_inner", as_method(inner_new), nullptr, sizeof(Inner), nullptr, A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(inner_int), "int", A_LONG, 0);
    class_register(gensym("nobox"), c);
    innerClass() = c;

    c = class_new("ptest_hold", as_method(hold_new), as_method(hold_free), sizeof(HoldBox), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_register(gensym("box"), c);
    holdClass() = c;

    c = class_new("ptest_view", as_method(view_new), as_method(view_free), sizeof(View), nullptr, A_GIMME, 0);
    // The three messages share one method, which tells them apart by the selector it is passed.
    for (const char* name : {"boxnotify", "linenotify", "patchernotify"})
        class_addmethod(c, as_method(view_notice), name, A_GIMME, 0);
    class_addattr(c, attr_offset_new("locked", gensym("char"), 0, nullptr, nullptr, offsetof(View, locked)));
    class_addattr(c, attr_offset_new("presentation", gensym("char"), 0, nullptr, nullptr, offsetof(View, presentation)));
    class_addattr(c, attr_offset_new("unlockedinteraction", gensym("char"), 0, nullptr, nullptr,
                                     offsetof(View, unlockedinteraction)));
    class_addattr(c, attr_offset_new("visible", gensym("char"), 0, nullptr, nullptr, offsetof(View, visible)));
    class_register(gensym("nobox"), c);
    viewClass() = c;
}

// --- making things through the API --------------------------------------------------------

inline t_jpatcher* newPatcher()
{
    return static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
}

struct BoxSpec {
    double x, y, w, h;
    long nin = 2;
    long nout = 2;
    const char* id = nullptr;
    const char* varname = nullptr;
};

inline t_jbox* newBox(t_jpatcher* p, const char* cls, BoxSpec s)
{
    t_dictionary* d = dictionary_new();
    t_atom r[4];
    atom_setfloat(r, s.x);
    atom_setfloat(r + 1, s.y);
    atom_setfloat(r + 2, s.w);
    atom_setfloat(r + 3, s.h);
    dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
    dictionary_appendlong(d, gensym("tin"), s.nin);
    dictionary_appendlong(d, gensym("tout"), s.nout);
    // The optional keys are left out when null, which is different from being present with an
    // empty name.
    if (s.id)
        dictionary_appendsym(d, gensym("id"), gensym(s.id));
    if (s.varname)
        dictionary_appendsym(d, gensym("varname"), gensym(s.varname));
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, d);
    auto* b = static_cast<t_jbox*>(object_new_typed(gensym("box"), gensym(cls), 2, av));
    // The dictionary is needed only during construction and stays the caller's, so it is freed
    // whether or not a box was made.
    object_free(d);
    return b;
}

inline t_jpatchline* connect(t_jpatcher* p, t_jbox* from, long outlet, t_jbox* to, long inlet)
{
    // The positional form: patcher, source box, outlet, destination box, inlet. cordFromJson()
    // uses the other form, patcher and dictionary.
    t_atom av[5];
    atom_setobj(av, p);
    atom_setobj(av + 1, from);
    atom_setlong(av + 2, outlet);
    atom_setobj(av + 3, to);
    atom_setlong(av + 4, inlet);
    return static_cast<t_jpatchline*>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, av));
}

// A cord made from a cord dictionary's JSON text (nullptr when refused).
inline t_jpatchline* cordFromJson(t_jpatcher* p, const char* json)
{
    t_dictionary* d = dictionary_fromjson(json);
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, d);
    auto* l = static_cast<t_jpatchline*>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 2, av));
    object_free(d);
    return l;
}

// A box made through the patcher's "newobject" from a box dictionary's JSON
// text (nullptr when refused).
inline t_jbox* boxFromJson(t_jpatcher* p, const char* json)
{
    t_dictionary* d = dictionary_fromjson(json);
    t_atom a, rv;
    atom_setobj(&a, d);
    // Cleared first, so that a refused request returns null and not an unset value.
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
    object_free(d);
    return static_cast<t_jbox*>(atom_getobj(&rv));
}

// Pair each call with freeView(), which takes the view off the patcher before freeing it.
inline View* newView(t_jpatcher* p)
{
    auto* v = static_cast<View*>(object_new_typed(gensym("nobox"), gensym("ptest_view"), 0, nullptr));
    jpatcher_addview(p, &v->ob);
    return v;
}

// Takes the view out of the patcher's views and frees it (a fixture's end).
inline void freeView(t_jpatcher* p, View* v)
{
    if (!v)
        return;
    // Removal comes before the free, or the patcher would go on notifying a view that is gone.
    // Pass a null patcher when it has already been freed.
    if (p)
        jpatcher_removeview(p, &v->ob);
    object_free(v);
}

// Returns a copy made under the lock, so the caller can walk it while further notices arrive.
inline std::vector<Notice> seen(View* v)
{
    std::lock_guard<std::mutex> lock(*v->mutex);
    return *v->seen;
}

inline std::vector<std::string> noticesFor(View* v, const std::string& kind, void* object = nullptr)
{
    std::vector<std::string> out;
    for (const Notice& n : seen(v))
        if (n.kind == kind && (!object || n.object == object))
            out.push_back(n.notice);
    return out;
}

// Call it after the setup steps, so that later checks see only what the tested action caused.
inline void clearSeen(View* v)
{
    std::lock_guard<std::mutex> lock(*v->mutex);
    v->seen->clear();
}

class PatcherTest : public ::testing::Test {
protected:
    // A derived fixture with its own SetUp must call this one first, as HubFixture does: the
    // classes have to exist before boxes are made, and events left by an earlier test have to go.
    void SetUp() override
    {
        setupClasses();
        events().clear();
    }
};

}  // namespace ptest
