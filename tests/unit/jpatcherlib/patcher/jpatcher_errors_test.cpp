// Obtrusive errors of patchers: added to the patcher whose window shows them,
// once per message, handed out only while the erring object lives, cleared
// with the owner told, posted to the console when no window shows them, and
// the patcher messages "error" and "errorwithlink".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "patcher_test_support.h"
#include "core/object/msgstack.h"
#include "jpatcherlib/patcher/jpatcher_errors.h"
#include "jpatcherlib/patcher/jpatcher_views.h"

using namespace ptest;

namespace {

// A window view as the error code sees one: visible, with or without a frame.
struct FramedView {
    // The header stands first in the struct, so a FramedView pointer and a pointer to its ob are
    // the same address, and the result of object_alloc can be cast straight to the struct.
    t_object ob;
    char visible;
    char framed;
    t_object* patcher;
    long visCount;
    // A pointer rather than a plain vector, because object_alloc hands back memory without running
    // C++ constructors. fv_new makes the vector and fv_free deletes it.
    std::vector<std::string>* notices;
};

t_class* s_view = nullptr;

// The answer goes back through out, not as a return value. A view with framed at 0 answers null,
// which is how the tests make a view without a frame.
void fv_frame(FramedView* x, void** out) { *out = x->framed ? x : nullptr; }
void fv_vis(FramedView* x) { ++x->visCount; }
void fv_notice(FramedView* x, t_symbol*, long ac, t_atom* av)
{
    // Just the name in the first argument is kept, and a notice without arguments leaves no trace.
    if (ac > 0)
        x->notices->push_back(atom_getsym(av)->s_name);
}
void* fv_new(t_symbol*, long, t_atom*)
{
    // The fields visible, framed and patcher are not set here; addView fills them in after the
    // object exists.
    auto* x = static_cast<FramedView*>(object_alloc(s_view));
    x->notices = new std::vector<std::string>;
    return x;
}
void fv_free(FramedView* x) { delete x->notices; }

struct Owner {
    t_object ob;
    long dismissed;
    long param;
};
t_class* s_owner = nullptr;
void owner_dismissed(Owner* x, t_ptr_int param)
{
    ++x->dismissed;
    // The parameter handed over when the error was added comes back here, so a test can tell which
    // error was dismissed.
    x->param = (long)param;
}

struct QorReceiver {
    t_object ob;
    long pinged;
};
t_class* s_receiver = nullptr;
void receiver_ping(QorReceiver* x) { ++x->pinged; }

void setupErrorClasses()
{
    // Every test's SetUp calls this, but the classes outlive a single test, so they are registered
    // just once. s_view stands for all three, as nothing returns between its assignment and the
    // last one.
    if (s_view)
        return;
    t_class* c = class_new("errtest_view", as_method(fv_new), as_method(fv_free), sizeof(FramedView), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(fv_frame), "getframecomponent", A_CANT, 0);
    class_addmethod(c, as_method(fv_vis), "vis", A_CANT, 0);
    class_addmethod(c, as_method(fv_notice), "patchernotify", A_GIMME, 0);
    // Offset attributes read the field directly by its declared type, so "char" and "object" here
    // must match the types of visible and patcher in FramedView.
    class_addattr(c, attr_offset_new("visible", gensym("char"), 0, nullptr, nullptr, offsetof(FramedView, visible)));
    class_addattr(c, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr, offsetof(FramedView, patcher)));
    class_register(gensym("nobox"), c);
    s_view = c;
    // No constructor is given, so tests make an Owner with object_alloc on s_owner instead of
    // creating it by name.
    c = class_new("errtest_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
    class_addmethod(c, as_method(owner_dismissed), "errordismissed", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_owner = c;
    c = class_new("errtest_qor", nullptr, nullptr, sizeof(QorReceiver), nullptr, 0);
    class_addmethod(c, as_method(receiver_ping), "errtestping", 0);
    class_register(gensym("nobox"), c);
    s_receiver = c;
}

class Errors : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        setupErrorClasses();
        outer = newPatcher();
        holder = newBox(outer, "ptest_ui", {10, 10, 60, 20});
        inner = newPatcher();
        reinterpret_cast<UiBox*>(holder)->inner = inner;
        // The link is needed in both directions: the box holds inner, and inner's box attribute
        // names holder, which gives code that starts inside inner a way up to outer.
        object_attr_setobj(inner, gensym("box"), &holder->b_ob);
        innerBox = newBox(inner, "ptest_ui", {10, 10, 60, 20});
    }
    void TearDown() override
    {
        // Views are detached while their patchers still exist, since jpatcher_removeview takes the
        // patcher; outer is freed after that.
        for (auto [p, v] : views)
            jpatcher_removeview(p, &v->ob), object_free(v);
        object_free(outer);
    }
    FramedView* addView(t_jpatcher* p, bool visible, bool framed)
    {
        auto* v = static_cast<FramedView*>(object_new_typed(gensym("nobox"), gensym("errtest_view"), 0, nullptr));
        // The fields are filled before jpatcher_addview, so the patcher meets the view in its
        // final state.
        v->visible = visible;
        v->framed = framed;
        v->patcher = &p->p_ob;
        jpatcher_addview(p, &v->ob);
        views.push_back({p, v});
        return v;
    }
    std::string message(t_jpatcher* p, long i)
    {
        // m stays null if the call writes nothing to it, and the caller then gets an empty string
        // instead of a crash.
        const char* m = nullptr;
        jpatcher_get_obtrusiveerror(&p->p_ob, i, nullptr, &m, nullptr, nullptr, nullptr, nullptr, nullptr);
        return m ? m : "";
    }
    t_jpatcher* outer = nullptr;
    t_jpatcher* inner = nullptr;
    t_jbox* holder = nullptr;
    t_jbox* innerBox = nullptr;
    std::vector<std::pair<t_jpatcher*, FramedView*>> views;
};

TEST_F(Errors, TheSameWordsTwiceShowOnceAndTheViewIsNotifiedAndBroughtForward)
{
    FramedView* v = addView(outer, true, true);
    t_atom av[2];
    atom_setsym(av, gensym("cannot"));
    atom_setsym(av + 1, gensym("open"));
    object_method_typed(outer, gensym("error"), 2, av, nullptr);
    // The words are joined with a space into "cannot open". The repeat adds no entry and does not
    // raise the window again: count and visCount both stay at 1.
    object_method_typed(outer, gensym("error"), 2, av, nullptr);
    EXPECT_EQ(jpatcher_obtrusiveerror_count(&outer->p_ob), 1);
    EXPECT_EQ(message(outer, 0), "cannot open");
    EXPECT_EQ(v->visCount, 1);
    ASSERT_FALSE(v->notices->empty());
    EXPECT_EQ(v->notices->back(), "obtrusiveerror");

    atom_setsym(av + 1, gensym("save"));
    object_method_typed(outer, gensym("error"), 2, av, nullptr);
    EXPECT_EQ(jpatcher_obtrusiveerror_count(&outer->p_ob), 2);
    EXPECT_EQ(message(outer, 1), "cannot save");
}

TEST_F(Errors, ErrorWithLinkNeedsAMessageAndALink)
{
    addView(outer, true, true);
    struct Case {
        std::vector<const char*> words;
        long count;
        const char* message;
        const char* link;
    };
    // The last word is the link and the words before it form the message, so "file missing Locate"
    // splits into "file missing" and "Locate", while "alone" leaves nothing for one of the two.
    // All rows go to the same patcher, so count is a running total.
    const Case cases[] = {
        {{"alone"}, 0, "", ""},
        {{"file", "missing", "Locate"}, 1, "file missing", "Locate"},
        {{"one", "more"}, 2, "one", "more"},
    };
    for (const Case& c : cases) {
        std::vector<t_atom> av(c.words.size());
        for (size_t i = 0; i < c.words.size(); ++i)
            atom_setsym(&av[i], gensym(c.words[i]));
        object_method_typed(outer, gensym("errorwithlink"), (long)av.size(), av.data(), nullptr);
        EXPECT_EQ(jpatcher_obtrusiveerror_count(&outer->p_ob), c.count) << c.words[0];
        if (c.count == 0)
            continue;
        const char *m = nullptr, *link = nullptr;
        // New entries are appended, so the one just added sits at count - 1.
        jpatcher_get_obtrusiveerror(&outer->p_ob, c.count - 1, nullptr, &m, nullptr, nullptr, &link, nullptr, nullptr);
        EXPECT_STREQ(m, c.message);
        EXPECT_STREQ(link, c.link);
    }
}

TEST_F(Errors, AnErrorInsideAClosedSubpatcherShowsInTheNearestOpenAncestor)
{
    addView(inner, false, true);    // the subpatcher's window is closed
    addView(outer, true, false);    // a view without a frame does not count
    FramedView* shown = addView(outer, true, true);
    (void)shown;
    // The search starts at inner, whose only view is not visible, and ends at outer, where the
    // second view is both visible and framed. The entry still names innerBox as its object,
    // although another patcher shows it.
    object_error_obtrusive(&innerBox->b_ob, "inner %s", "trouble");
    EXPECT_EQ(jpatcher_obtrusiveerror_count(&inner->p_ob), 0);
    ASSERT_EQ(jpatcher_obtrusiveerror_count(&outer->p_ob), 1);
    t_object* object = nullptr;
    const char* m = nullptr;
    jpatcher_get_obtrusiveerror(&outer->p_ob, 0, &object, &m, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(m, "inner trouble");
    EXPECT_EQ(object, &innerBox->b_ob);
}

TEST_F(Errors, WithoutAWindowTheTextGoesToTheConsoleUnchanged)
{
    qortest::ConsoleCapture capture;
    // This call takes finished text, unlike object_error_obtrusive, which expands a format. The
    // percent signs would be altered or read missing arguments if the text were used as a format
    // on its way to the console.
    jpatcher_error_obtrusive(&outer->p_ob, &holder->b_ob, "100% done %s", nullptr, nullptr, nullptr);
    EXPECT_EQ(jpatcher_obtrusiveerror_count(&outer->p_ob), 0);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "100% done %s"));
}

TEST_F(Errors, AFreedObjectIsNoLongerHandedOut)
{
    addView(outer, true, true);
    t_jbox* doomed = newBox(outer, "ptest_ui", {100, 100, 60, 20});
    jpatcher_error_obtrusive(&outer->p_ob, &doomed->b_ob, "about to go", nullptr, nullptr, nullptr);
    object_free(doomed);
    // A non-null starting value proves that the call itself writes null. The entry and its text
    // outlive the object; only the pointer is withheld.
    t_object* object = reinterpret_cast<t_object*>(1);
    const char* m = nullptr;
    jpatcher_get_obtrusiveerror(&outer->p_ob, 0, &object, &m, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(object, nullptr);
    EXPECT_STREQ(m, "about to go");
}

TEST_F(Errors, ClearingTellsTheOwnerAndNotifiesEvenForAMissingEntry)
{
    FramedView* v = addView(outer, true, true);
    auto* owner = static_cast<Owner*>(object_alloc(s_owner));
    // Two entries: index 0 has an owner with parameter 7, index 1 has no owner but an id.
    jpatcher_add_obtrusiveerror(&outer->p_ob, nullptr, "owned", &owner->ob, 7, nullptr, nullptr, nullptr);
    jpatcher_add_obtrusiveerror(&outer->p_ob, nullptr, "plain", nullptr, 0, nullptr, nullptr, gensym("errtest_id"));
    t_symbol* id = nullptr;
    jpatcher_get_obtrusiveerror(&outer->p_ob, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &id);
    EXPECT_EQ(id, gensym("errtest_id"));

    v->notices->clear();
    // Removing index 0 moves "plain" down from index 1 to 0, so indexes taken before a clear are
    // stale after it.
    jpatcher_clear_obtrusiveerror(&outer->p_ob, 0);
    EXPECT_EQ(owner->dismissed, 1);
    EXPECT_EQ(owner->param, 7);
    EXPECT_EQ(message(outer, 0), "plain");
    // Only one entry is left, so index 5 matches nothing, yet the views are notified again: two
    // calls, two notices.
    jpatcher_clear_obtrusiveerror(&outer->p_ob, 5);
    EXPECT_EQ(v->notices->size(), 2u);
    jpatcher_clearall_obtrusiveerrors(&outer->p_ob);
    EXPECT_EQ(jpatcher_obtrusiveerror_count(&outer->p_ob), 0);
    // The count stays at 1 because the entry removed by the clear-all had no owner to tell.
    EXPECT_EQ(owner->dismissed, 1);
    object_free(owner);
}

TEST_F(Errors, AnOwnerOfAnErrorShownNowhereIsToldWhenThePatcherGoes)
{
    auto* owner = static_cast<Owner*>(object_alloc(s_owner));
    t_jpatcher* lone = newPatcher();
    jpatcher_error_obtrusive_owner(&lone->p_ob, nullptr, "nowhere", nullptr, nullptr, nullptr, &owner->ob);
    EXPECT_EQ(owner->dismissed, 0);
    // The lone patcher has no view, so nobody could dismiss the error by hand; freeing the patcher
    // is what tells the owner. The owner must therefore be freed after it.
    object_free(lone);
    EXPECT_EQ(owner->dismissed, 1);
    object_free(owner);
}

TEST_F(Errors, AQorLinkSendsItsMessageToTheGlobalReceiver)
{
    auto* r = static_cast<QorReceiver*>(object_alloc(s_receiver));
    // The symbol's s_thing is shared by the whole process. It is put back before r is freed, or it
    // would point at a dead object.
    void* saved = gensym("qor")->s_thing;
    gensym("qor")->s_thing = &r->ob;
    // Only the first link counts: it has the "qor:" prefix and a message after it. The others have
    // another scheme, an empty message or no prefix, so one ping is expected from four clicks.
    for (const char* link : {"qor:errtestping", "https://example.invalid/errtestping", "qor:", "errtestping"})
        jpatcher_obtrusiveerror_linkclicked(&outer->p_ob, 0, link);
    gensym("qor")->s_thing = static_cast<t_object*>(saved);
    EXPECT_EQ(r->pinged, 1);
    object_free(r);
}

TEST_F(Errors, ClosingIsRefusedWhileTheDebuggerHoldsABoxsObject)
{
    addView(outer, true, true);
    EXPECT_EQ(object_method(outer, gensym("forbidclose")), nullptr);
    t_msg_stack* stack = msg_stack_current();
    ASSERT_NE(stack, nullptr);
    // A frame on the message stack marks the box's object as in use. forbidclose answers with that
    // object instead of null and also adds an error to outer; popping the frame makes the answer
    // null again.
    msg_stack_push(stack, jbox_get_object(&holder->b_ob), gensym("bang"), 0, nullptr);
    EXPECT_EQ(object_method(outer, gensym("forbidclose")), jbox_get_object(&holder->b_ob));
    EXPECT_EQ(object_method(inner, gensym("forbidclose")), nullptr);   // none of its boxes is held
    EXPECT_EQ(message(outer, 0), "patcher cannot be closed because objects are in use by debugger");
    msg_stack_pop(stack);
    EXPECT_EQ(object_method(outer, gensym("forbidclose")), nullptr);
}

}  // namespace
