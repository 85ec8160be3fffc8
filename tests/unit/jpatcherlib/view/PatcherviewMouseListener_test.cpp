// Objects that follow the mouse over a view: every event of the surface and
// its children as a method call with canvas coordinates; removing an object
// removes all its records; file drags offered to the view's owner.
#include <gtest/gtest.h>

#include "input_test_support.h"
#include "core/object/plugin_call.h"

namespace {
// A view message called through the prototype callers use, as plug-ins call it.
QOR_CALLS_PLUGIN void* call_filedrag(void* (*fn)(t_object*, t_pt, long, t_atom*), t_object* view, t_pt pt, long n,
                                     t_atom* av)
{
    // The cast pointer is called with the point as a struct by value, so the function behind it
    // must have exactly this prototype; nothing checks that at run time.
    return fn(view, pt, n, av);
}

using namespace itest;

// The object header comes first so that a Follower pointer also serves as a t_object pointer. The
// list is a pointer because object_alloc hands out plain memory and runs no C++ constructor; the
// test owns the vector, and it must outlive every event sent to the follower.
struct Follower {
    t_object ob;
    std::vector<std::string>* heard;
    double x, y;
    long mods;
};

t_class* s_follower = nullptr;
t_class* s_pressOnly = nullptr;

// Names pile up in the list, but position and modifiers are overwritten, so after several events
// the fields describe the last one only.
void follower_event(Follower* f, const char* what, long mods, double x, double y)
{
    f->heard->push_back(what);
    f->x = x;
    f->y = y;
    f->mods = mods;
}

// The handlers are registered with A_CANT, which leaves arguments unchecked: their parameter lists
// must match what the view passes, in this order.
void f_move(Follower* f, t_object*, long m, double x, double y) { follower_event(f, "mousemove", m, x, y); }
void f_down(Follower* f, t_object*, long m, double x, double y) { follower_event(f, "mousedown", m, x, y); }
void f_up(Follower* f, t_object*, long m, double x, double y) { follower_event(f, "mouseup", m, x, y); }

Follower* newFollower(bool pressOnly, std::vector<std::string>* heard)
{
    // One test covers both classes because they are made together, once for the whole program;
    // later tests reuse them.
    if (!s_follower) {
        s_follower = class_new("itest_follower", nullptr, nullptr, sizeof(Follower), nullptr, 0);
        class_addmethod(s_follower, as_method(f_move), "mousemove", A_CANT, 0);
        class_addmethod(s_follower, as_method(f_down), "mousedown", A_CANT, 0);
        class_addmethod(s_follower, as_method(f_up), "mouseup", A_CANT, 0);
        class_register(gensym("nobox"), s_follower);
        s_pressOnly = class_new("itest_pressonly", nullptr, nullptr, sizeof(Follower), nullptr, 0);
        class_addmethod(s_pressOnly, as_method(f_down), "mousedown", A_CANT, 0);
        class_register(gensym("nobox"), s_pressOnly);
    }
    auto* f = static_cast<Follower*>(object_alloc(pressOnly ? s_pressOnly : s_follower));
    // follower_event writes through this pointer without a check, so it is set before the object
    // can be added as a listener.
    f->heard = heard;
    return f;
}

// The answer comes back in a pointer, so it goes through a pointer-sized integer before being
// narrowed; 0 and -1 both survive that.
long call(t_object* view, const char* sel, t_object* o)
{
    return (long) (t_ptr_int) object_method(view, gensym(sel), o);
}

class MouseListeners : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        itest::setupInput();
        recs().clear();
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        // The window goes first, so no more input arrives through it. By now the vectors the
        // followers write to, locals of the test body, no longer exist, and no event may reach a
        // follower from here on.
        window.reset();
        for (Follower* f : followers)
            object_free(f);
        if (p)
            object_free(p);
        vtest::runMainQueue();
    }
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    std::unique_ptr<Window> window;
    // Owned by the fixture: TearDown frees each entry, so a test must not free them itself.
    std::vector<Follower*> followers;
};

TEST_F(MouseListeners, EveryListenerHearsTheSurfaceAndItsBoxesInCanvasUnits)
{
    newRec(p, {40, 30, 60, 40});
    view = vtest::newView(p, 400, 300);
    vtest::runMainQueue();
    window = std::make_unique<Window>(view, 400, 300);
    std::vector<std::string> a, b, c;
    followers = {newFollower(false, &a), newFollower(false, &b), newFollower(true, &c)};
    EXPECT_EQ(call(view, "addmouselistener", &followers[0]->ob), 0);
    EXPECT_EQ(call(view, "addmouselistener", &followers[1]->ob), 0);
    EXPECT_EQ(call(view, "addmouselistener", &followers[1]->ob), 0);   // twice: two records
    EXPECT_EQ(call(view, "addmouselistener", &followers[2]->ob), 0);
    EXPECT_EQ(call(view, "addmouselistener", nullptr), -1);

    window->move(vtest::surfacePoint(view, 300, 200));   // empty canvas
    window->down(vtest::surfacePoint(view, 50, 45));     // on the box
    window->up(vtest::surfacePoint(view, 50, 45));
    // The press happens at a new place, so a move is heard before it: one move on the canvas, then
    // move, press and release on the box.
    EXPECT_EQ(a, (std::vector<std::string> {"mousemove", "mousemove", "mousedown", "mouseup"}));
    // Two records mean each event is delivered twice: eight entries against four.
    EXPECT_EQ(b.size(), 2 * a.size());
    EXPECT_EQ(c, (std::vector<std::string> {"mousedown"})) << "an object hears only what it has methods for";
    // The point is the release's, in canvas units even though it fell on the box; measured from
    // the box's corner at 40, 30 it would be 10, 15.
    EXPECT_DOUBLE_EQ(followers[0]->x, 50);
    EXPECT_DOUBLE_EQ(followers[0]->y, 45);
    EXPECT_EQ(followers[0]->mods, 16);

    EXPECT_EQ(call(view, "removemouselistener", &followers[1]->ob), 0);   // both records
    // The one removal above left no record to find, hence -1.
    EXPECT_EQ(call(view, "removemouselistener", &followers[1]->ob), -1);
    a.clear();
    b.clear();
    window->move(vtest::surfacePoint(view, 310, 200));
    EXPECT_EQ(a.size(), 1u);
    EXPECT_TRUE(b.empty());
}

// As with Follower, the list belongs to the test. The point is that of the latest call to
// owner_dropfiles.
struct Owner {
    t_object ob;
    std::vector<std::string>* heard;
    t_pt last;
};

// Notes the count and the first file's name, reading the atoms only when there are some. The text
// says "dropfiles" whichever message the function is registered under.
t_atom_long owner_dropfiles(Owner* o, t_object*, t_pt pt, long n, t_atom* av)
{
    o->heard->push_back("dropfiles " + std::to_string(n) + " " + (n > 0 ? atom_getsym(av)->s_name : ""));
    o->last = pt;
    return 1;
}

// Leaves the stored point alone, so after a drop the test can still read where the files landed.
t_atom_long owner_dragexit(Owner* o, t_object*, t_pt, long n, t_atom*)
{
    o->heard->push_back("dragexit " + std::to_string(n));
    return 0;
}

TEST_F(MouseListeners, FileDragsOnEmptyCanvasGoToTheViewsOwner)
{
    view = vtest::newView(p, 400, 300);
    PatcherComponent* s = patcherview_get_component(view);
    const juce::StringArray files {"/tmp/x.maxpat", "/tmp/y.txt"};
    EXPECT_FALSE(s->isInterestedInFileDrag(files)) << "no owner, no drops";

    static t_class* ownerClass = nullptr;
    if (!ownerClass) {
        ownerClass = class_new("itest_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(ownerClass, as_method(owner_dropfiles), "dropfiles", A_CANT, 0);
        class_addmethod(ownerClass, as_method(owner_dragexit), "dragexit", A_CANT, 0);
        class_register(gensym("nobox"), ownerClass);
    }
    auto* owner = static_cast<Owner*>(object_alloc(ownerClass));
    std::vector<std::string> heard;
    owner->heard = &heard;
    object_attr_setobj(view, gensym("owner"), &owner->ob);
    EXPECT_TRUE(s->isInterestedInFileDrag(files)) << "an owner with only dropfiles takes every drag";
    const auto pt = vtest::surfacePoint(view, 120, 80);
    // Called directly on the component with a surface point, no window needed; the one call gives
    // the owner the drop and then the exit.
    s->filesDropped(files, pt.x, pt.y);
    EXPECT_EQ(heard, (std::vector<std::string> {"dropfiles 2 /tmp/x.maxpat", "dragexit 2"}));
    EXPECT_DOUBLE_EQ(owner->last.x, 120);
    EXPECT_DOUBLE_EQ(owner->last.y, 80);
    // The view lives on until TearDown, so it lets go of the owner before the owner is freed.
    object_attr_setobj(view, gensym("owner"), nullptr);
    object_free(owner);
}

// A caller that calls the view's file-drag messages directly passes the point
// by value, as every message that takes a point; the owner hears each with the
// point in canvas coordinates.
TEST_F(MouseListeners, FileDragMessagesTakeThePointByValue)
{
    view = vtest::newView(p, 400, 300);
    static t_class* ownerClass = nullptr;
    if (!ownerClass) {
        ownerClass = class_new("itest_owner_byvalue", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        // All three messages share one handler, so the expected text below is the same for each
        // and the differing points tell them apart.
        for (const char* name : {"dropfiles", "dragenter", "dragmove"})
            class_addmethod(ownerClass, as_method(owner_dropfiles), name, A_CANT, 0);
        class_register(gensym("nobox"), ownerClass);
    }
    auto* owner = static_cast<Owner*>(object_alloc(ownerClass));
    std::vector<std::string> heard;
    owner->heard = &heard;
    object_attr_setobj(view, gensym("owner"), &owner->ob);
    t_atom files[1];
    atom_setsym(files, gensym("/tmp/z.wav"));
    using filedrag_fn = void* (*)(t_object*, t_pt, long, t_atom*);
    struct Case {
        const char* selector;
        double x, y;
    };
    // Each row has its own point, so one left over from the row before cannot pass: dragmove must
    // change 120, 80 to 150, 90.
    for (Case k : {Case {"dragenter", 120, 80}, Case {"dragmove", 150, 90}, Case {"dropfiles", 200, 100}}) {
        heard.clear();
        // Fetches the method itself, so that it can be called with the struct argument rather than
        // through object_method.
        method m = zgetfn(view, gensym(k.selector));
        ASSERT_NE(m, nullptr) << k.selector;
        const auto pt = vtest::surfacePoint(view, k.x, k.y);
        call_filedrag(reinterpret_cast<filedrag_fn>(m), view, t_pt {double(pt.x), double(pt.y)}, 1, files);
        EXPECT_EQ(heard, (std::vector<std::string> {"dropfiles 1 /tmp/z.wav"})) << k.selector;
        EXPECT_DOUBLE_EQ(owner->last.x, k.x) << k.selector;
        EXPECT_DOUBLE_EQ(owner->last.y, k.y) << k.selector;
    }
    object_attr_setobj(view, gensym("owner"), nullptr);
    object_free(owner);
}

}  // namespace
