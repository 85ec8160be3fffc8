// Boxes: construction from box dictionaries and flags, ids, rectangles and
// the one routine that changes them, check-size, presentation, drawing
// parameters, hit testing, and setters that refuse bad counts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "console_capture.h"
#include "core/object/plugin_call.h"
#include "core/object/attr_internal.h"
#include "core/object/objectlayer.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "patcher_test_support.h"
#include "method_cast.h"

using namespace ptest;

namespace {

// An attribute's setter called directly, as a plug-in calls it: through the
// generic setter prototype, whatever the setter's own parameter types.
QOR_CALLS_PLUGIN t_errorcode call_setter(method set, t_object* x, t_object* attr, long ac, t_atom* av)
{
    using setfn = t_errorcode (*)(t_object*, t_object*, long, t_atom*);
    // The setter's return code is passed on unchanged, so a test can tell a refusal (-1) from
    // success (0).
    return fn_cast<setfn>(set)(x, attr, ac, av);
}

// Each test works in its own fresh patcher p. Boxes made in p are mostly left to go with it, but a
// view a test makes is freed by that test, and a view attached with newView is taken off the
// patcher first.
class Box : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        ASSERT_TRUE(p);
    }
    void TearDown() override { object_free(p); }

    // the view clears this after the first paint; the model never adjusts before it
    static void painted(t_jbox* b) { b->b_readystate &= ~2; }

    // A box made from its dictionary's JSON text as loading makes it, with
    // the object box's "No such object" kept off the console.
    t_jbox* loadQuietly(const char* json)
    {
        // The dictionary belongs to this helper: it is freed after the box is made, so whatever
        // the box keeps for later, such as its text geometry, must not depend on it.
        t_dictionary* d = dictionary_fromjson(json);
        EXPECT_TRUE(d) << json;
        t_atom a, rv;
        atom_setobj(&a, d);
        // The result starts as a null object, so a load that makes no box gives the caller a null
        // pointer to test instead of whatever was on the stack.
        atom_setobj(&rv, nullptr);
        {
            // The capture lives only in this inner block, so the console is silenced just for the
            // making of the box and later messages are seen as usual.
            qortest::ConsoleCapture quiet;
            jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
        }
        object_free(d);
        return static_cast<t_jbox*>(atom_getobj(&rv));
    }

    t_jpatcher* p = nullptr;
};

// Checks the state a new box has before anything is done to it, and that the lookups by name,
// patcher and held object agree with the record. Code that reads these fields directly depends on
// them.
TEST_F(Box, RecordLayoutAndConstruction)
{
    // The braces give x, y, width, height, inlets, outlets, id and scripting name. The id is null
    // here, so the box has to get a generated one.
    t_jbox* b = newBox(p, "ptest_ui", {10, 20, 60, 22, 3, 2, nullptr, "alpha"});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->b_patcher, p);
    EXPECT_EQ(b->b_patching_rect.x, 10);
    EXPECT_EQ(b->b_patching_rect.height, 22);
    EXPECT_EQ(b->b_drawfirstin, 1);
    EXPECT_EQ(b->b_outline, 1);
    EXPECT_EQ(b->b_useimagebuffer, 1);
    // Painting code counts on both bits being set together here: the fixture's painted() takes off
    // 2 and leaves 1, which is the state in which sizes start to be limited.
    EXPECT_EQ(b->b_readystate, 3) << "ready, first paint pending";
    EXPECT_EQ(b->b_color.alpha, 1);
    EXPECT_EQ(b->b_fontname, p->p_default_fontname);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The number after "obj-" is left open.
    EXPECT_EQ(std::string(b->b_id->s_name).rfind("obj-", 0), 0u);
    EXPECT_EQ(jbox_get_varname(&b->b_ob), gensym("alpha"));
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("alpha")), b);
    // This box is its own held object, so both lookups lead back to its own record. A box that
    // holds a separate object would give that object instead.
    EXPECT_EQ(jbox_getobject(b), &b->b_ob);
    EXPECT_EQ(jbox_get_object(&b->b_ob), &b->b_ob);
    EXPECT_EQ(jbox_get_patcher(&b->b_ob), &p->p_ob);
    EXPECT_EQ(jbox_get_qorclass(&b->b_ob), gensym("ptest_ui"));
    EXPECT_EQ(jbox_get_patcher(&p->p_ob), nullptr) << "a patcher is not a box";
    EXPECT_EQ(object_attr_getlong(b, gensym("numinlets")), 3);
    EXPECT_EQ(object_attr_getlong(b, gensym("numoutlets")), 2);
}

TEST_F(Box, IdsAreUniqueAndClashesAreRecorded)
{
    t_jbox* a = newBox(p, "ptest_ui", {0, 0, 50, 20, 1, 1, "obj-5"});
    // The second box asks for an id already in use. The first keeps it, the second gets a new one,
    // and the patcher remembers "obj-5" as leading to the new id so that cords can still be joined
    // to the right box.
    t_jbox* b = newBox(p, "ptest_ui", {0, 40, 50, 20, 1, 1, "obj-5"});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->b_id, gensym("obj-5"));
    EXPECT_NE(b->b_id, gensym("obj-5"));
    EXPECT_EQ(jpatcher_getnamechange(p, gensym("obj-5")), b->b_id);
    EXPECT_EQ(jpatcher_getboxfromid(p, b->b_id), b);
    // a new box comes in front (the tail of the list)
    EXPECT_EQ(jpatcher_get_firstobject(&p->p_ob), &a->b_ob);
    // First to last in the list is back to front, so the neighbour links must agree with the order
    // in which the two boxes were made.
    EXPECT_EQ(jpatcher_get_lastobject(&p->p_ob), &b->b_ob);
    EXPECT_EQ(jbox_get_nextobject(&a->b_ob), &b->b_ob);
    EXPECT_EQ(jbox_get_prevobject(&b->b_ob), &a->b_ob);
}

// While boxes are added, a clashing id and a clashing scripting name are both
// renamed. A name may be spelled like an id: its renaming must not redirect
// the cords that name the box by id, whichever came first.
TEST_F(Box, ARenamedNameSpelledLikeAnIdLeavesCordsOnTheRenamedId)
{
    // Both orders are tried because a single shared record of renamings would be overwritten by
    // whichever clash came last, and the fault would show in one order only.
    for (const bool nameFirst : {false, true}) {
        // A patcher of its own for each round keeps the ids and names of the first round from
        // clashing with those of the second.
        t_jpatcher* q = newPatcher();
        newBox(q, "ptest_ui", {0, 0, 50, 20, 1, 1, "obj-2", "obj-2"});   // holds both the id and the name
        t_jbox* source = newBox(q, "ptest_ui", {0, 40, 50, 20, 1, 1, "obj-1"});
        // Logging starts after the first two boxes, which clash with nothing, and before the two
        // that do. The renamed scripting name is looked up in this log below.
        jpatcher_beginlognamechanges(q);
        t_jbox* named = nullptr;
        t_jbox* moved = nullptr;
        if (nameFirst)
            named = newBox(q, "ptest_ui", {0, 80, 50, 20, 1, 1, nullptr, "obj-2"});
        // This box asks for the id "obj-2" and has no name, while the other asks for the name
        // "obj-2" and has no id. Each therefore causes exactly one kind of clash.
        moved = newBox(q, "ptest_ui", {0, 120, 50, 20, 1, 1, "obj-2"});
        if (!nameFirst)
            named = newBox(q, "ptest_ui", {0, 80, 50, 20, 1, 1, nullptr, "obj-2"});
        ASSERT_TRUE(named && moved);
        ASSERT_NE(moved->b_id, gensym("obj-2"));
        EXPECT_EQ(jbox_get_varname(&named->b_ob), gensym("obj-2[1]"));
        // The same word has two answers: as an id it leads to the moved box's new id, as a
        // scripting name to "obj-2[1]". The two records must stay apart for the cord below to find
        // its box.
        EXPECT_EQ(jpatcher_getnamechange(q, gensym("obj-2")), moved->b_id) << "name first " << nameFirst;
        EXPECT_EQ(jpatcher_getboxnamechange(q, gensym("obj-2")), gensym("obj-2[1]"));
        // The cord's destination is the id as it was written, "obj-2". The first box still really
        // has that id, so joining by id alone would pick the wrong box; the recorded change has to
        // be looked up first.
        t_jpatchline* l = cordFromJson(q, R"({"source":["obj-1",0],"destination":["obj-2",0]})");
        ASSERT_TRUE(l);
        EXPECT_EQ(jpatchline_get_box1(&l->l_ob), &source->b_ob);
        EXPECT_EQ(jpatchline_get_box2(&l->l_ob), &moved->b_ob) << "the cord follows the id, name first " << nameFirst;
        // Ending the log forgets both kinds of renaming. A lookup without a record gives back the
        // symbol it was asked about, so callers need no separate test for "not renamed".
        jpatcher_endlognamechanges(q);
        EXPECT_EQ(jpatcher_getboxnamechange(q, gensym("obj-2")), gensym("obj-2")) << "the log is gone";
        EXPECT_EQ(jpatcher_getnamechange(q, gensym("obj-2")), gensym("obj-2"));
        object_free(q);
    }
}

TEST_F(Box, DictionaryRectBecomesPatchingRectAndZeroPresentationIsIgnored)
{
    // Only the short key "rect" is given, without "patching_rect". The presentation rectangle has
    // a height but a width of 0, which is enough for the whole of it to be dropped.
    t_dictionary* d = dictionary_fromjson(R"({"rect":[1.0,2.0,30.0,40.0],"presentation_rect":[5.0,5.0,0.0,10.0]})");
    ASSERT_TRUE(d);
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, d);
    // A box constructor gets two arguments, the patcher and the box dictionary. The patcher has to
    // be passed this way because the box is not made through the patcher's own newobject message.
    auto* b = static_cast<t_jbox*>(object_new_typed(gensym("box"), gensym("ptest_ui"), 2, av));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->b_patching_rect.width, 30);
    // Construction writes into the dictionary it is given: the rectangle is also entered under its
    // full key. A caller that uses the dictionary again will find the added entry.
    EXPECT_TRUE(dictionary_hasentry(d, gensym("patching_rect")));
    EXPECT_EQ(b->b_presentation_rect.width, 0);
    // The saved x was 5. Reading 0 here shows that the rectangle is ignored as a whole and not
    // taken over number by number.
    EXPECT_EQ(b->b_presentation_rect.x, 0);
    object_free(d);
}

TEST_F(Box, HideNextMakesTheBoxStartHidden)
{
    // The flag belongs to the patcher and acts on a box while it is being made. It is cleared
    // again below so that it covers this one box only.
    p->p_hidenext = 1;
    t_jbox* b = newBox(p, "ptest_ui", {0, 0, 20, 20});
    p->p_hidenext = 0;
    EXPECT_EQ(b->b_hidden, 1);
}

TEST_F(Box, MissingPatcherIsReported)
{
    qortest::ConsoleCapture capture;
    t_atom a;
    // A lone integer holds neither a patcher nor a dictionary, so the constructor has to give up,
    // return null and say why on the console.
    atom_setlong(&a, 3);
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("ptest_ui"), 1, &a), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "no patcher in box dictionary constructor"));
}

TEST_F(Box, SettingTheSameRectangleNotifiesNobody)
{
    t_jbox* b = newBox(p, "ptest_ui", {10, 10, 50, 20});
    // The view listens to the patcher from here on, after the box was made, so the notices it
    // collects come from the rectangle calls below and not from the construction.
    View* v = newView(p);
    // Setting equal numbers still succeeds with 0. It is the comparison with the stored rectangle
    // that keeps views from being told to redraw for nothing.
    EXPECT_EQ(jbox_setrect(b, gensym("patching_rect"), 10, 10, 50, 20), 0);
    EXPECT_TRUE(noticesFor(v, "boxnotify").empty());
    // Only x differs, 10 to 12, yet one notice goes out for the rectangle as a whole, carrying the
    // attribute's name.
    jbox_setrect(b, gensym("patching_rect"), 12, 10, 50, 20);
    EXPECT_EQ(noticesFor(v, "boxnotify"), std::vector<std::string>{"patching_rect"});
    // A name that is no rectangle of the box is ignored: x stays 12 from the call before and does
    // not become 0.
    jbox_setrect(b, gensym("nonsense"), 0, 0, 1, 1);
    EXPECT_EQ(b->b_patching_rect.x, 12);
    // The view is taken off the patcher before it is freed, because the patcher lives on until
    // TearDown and must not keep a pointer to it.
    jpatcher_removeview(p, &v->ob);
    object_free(v);
}

TEST_F(Box, CheckSizeAppliesTheClassMinimumOnlyAfterTheFirstPaint)
{
    t_jbox* b = newBox(p, "ptest_ui", {10, 10, 50, 20});
    t_atom av[2];
    atom_setfloat(av, 5);
    atom_setfloat(av + 1, 5);
    // The size goes in through the attribute, so this checks the path a user's or a script's
    // change takes, not just the rectangle routine.
    object_attr_setvalueof(b, gensym("patching_size"), 2, av);
    EXPECT_EQ(b->b_patching_rect.width, 5) << "not painted yet: stored as given";
    painted(b);
    // Clearing the state bit changes no rectangle by itself. The stored 5 x 5 is held to the
    // minimum only when it is checked again, which gives 10 x 10.
    jbox_validaterects(b);
    EXPECT_EQ(b->b_patching_rect.width, 10);
    EXPECT_EQ(b->b_patching_rect.height, 10);
    // Only the first number is changed, so 4 x 5 is asked for. Now that the box counts as painted,
    // the setter itself raises both to 10 and no separate check is needed.
    atom_setfloat(av, 4);
    object_attr_setvalueof(b, gensym("patching_size"), 2, av);
    EXPECT_EQ(b->b_patching_rect.width, 10);
    EXPECT_EQ(b->b_patching_rect.height, 10);
}

// A box class whose size has a largest value besides the smallest every box
// class has (10 x 10), to see both limits applied together.
namespace {
// Makes and registers the class on the first call and returns the same one afterwards, so a test
// may call it freely. The constructor calls it too, which works because no box is made before the
// static is fully set.
t_class* cappedClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_capped",
                               as_method(+[](t_symbol*, long argc, t_atom* argv) -> void* {
                                   auto* x = static_cast<t_jbox*>(object_alloc(cappedClass()));
                                   // jbox_new fails when the arguments hold no usable patcher. The
                                   // half-made box is then freed here, since the caller gets only
                                   // null and could not free it.
                                   if (x && jbox_new(x, 0, argc, argv) != QOR_ERR_NONE) {
                                       object_free(x);
                                       return nullptr;
                                   }
                                   if (x)
                                       x->b_object = &x->b_ob;
                                   return x;
                               }),
                               as_method(+[](t_jbox* x) { jbox_free(x); }), sizeof(t_jbox), nullptr, A_GIMME, 0);
        jbox_initclass(k, 0);
        // The two numbers are the largest width and the largest height. They are set after
        // jbox_initclass, which gives the class the patching_size attribute they are added to.
        class_attr_addattr_parse(k, "patching_size", "max", gensym("float64"), 0, "80. 30.");
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}
}  // namespace

// After the first paint a size is held within the class's limits, each
// dimension on its own; a class without a largest value only raises.
TEST_F(Box, CheckSizeHoldsEachDimensionWithinTheClassLimits)
{
    // The class must be registered before newBox asks for it by name, so it is made here even
    // though the pointer is not used further.
    ASSERT_TRUE(cappedClass());
    struct Case {
        const char* cls;
        double w, h;
        double wantW, wantH;
    };
    // The pairs put one dimension below and the other above its limit. Asked for 5 x 200, ptest_ui
    // gives 10 x 200 as it has no largest value, while ptest_capped gives 10 x 30. Sizes inside or
    // exactly on the limits pass unchanged.
    for (const Case& c : {
             Case {"ptest_ui", 5, 200, 10, 200},
             Case {"ptest_ui", 500, 4, 500, 10},
             Case {"ptest_capped", 5, 200, 10, 30},
             Case {"ptest_capped", 500, 4, 80, 10},
             Case {"ptest_capped", 40, 20, 40, 20},
             Case {"ptest_capped", 80, 30, 80, 30},
         }) {
        t_jbox* b = newBox(p, c.cls, {10, 10, 50, 20});
        ASSERT_TRUE(b) << c.cls;
        // Without this the box would still wait for its first paint and every size would be stored
        // as given.
        painted(b);
        t_rect r {10, 10, c.w, c.h};
        // The check works on the caller's rectangle and changes it in place; the box's own
        // rectangle is not what is looked at here.
        jbox_checksize(b, gensym("patching_rect"), &r);
        EXPECT_EQ(r.width, c.wantW) << c.cls << " " << c.w << " x " << c.h;
        EXPECT_EQ(r.height, c.wantH) << c.cls << " " << c.w << " x " << c.h;
        // The size is given unlimited again, so this shows that jbox_setrect applies the same
        // limits on its own and that callers need not call jbox_checksize first.
        EXPECT_EQ(jbox_setrect(b, gensym("patching_rect"), 10, 10, c.w, c.h), 0);
        EXPECT_EQ(b->b_patching_rect.width, c.wantW) << c.cls;
        EXPECT_EQ(b->b_patching_rect.height, c.wantH) << c.cls;
    }
}

// A loaded box keeps its stored size and text geometry until its first
// paint, which applies them once and lets the class's limits in.
TEST_F(Box, FirstPaintAppliesTheTextGeometryOnceAndLetsTheClassLimitsIn)
{
    // The saved 4 x 4 is below the class minimum of 10 x 10. It has to survive loading and be
    // raised only by the first paint.
    t_dictionary* d = dictionary_fromjson(
        R"({"qorclass":"ptest_ui","patching_rect":[10,10,4,4],"linecount":3,"fixwidth":1})");
    ASSERT_TRUE(d);
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, d);
    auto* b = static_cast<t_jbox*>(object_new_typed(gensym("box"), gensym("ptest_ui"), 2, av));
    // Freed before the text geometry is read below, so the box must have kept its own copy of
    // those numbers.
    object_free(d);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->b_readystate, JBOX_READYSTATE_READY | JBOX_READYSTATE_FIRSTPAINT);
    long ac = 0;
    t_atom* info = nullptr;
    // A count of 0 and a null pointer ask the getter to allocate the atoms, which the caller then
    // owns and frees with sysmem_freeptr. The three values are fixwidth, linecount and
    // presentation_linecount, in that order.
    ASSERT_EQ(object_attr_getvalueof(b, gensym("boxtextinfo"), &ac, &info), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(info), 1);
    EXPECT_EQ(atom_getlong(info + 1), 3);
    EXPECT_EQ(atom_getlong(info + 2), 1) << "presentation_linecount defaults to 1";
    sysmem_freeptr(info);
    // An explicit check does not get round the waiting state either: as long as the first paint is
    // pending, the width stays 4.
    jbox_validaterects(b);
    EXPECT_EQ(b->b_patching_rect.width, 4) << "not painted yet: stored as given";

    // One call does three things: it clears the first-paint bit, uses up the text geometry and
    // checks the size. It returns 1 when it did the work and 0 on later calls, so several views
    // can call it without agreeing on who is first.
    EXPECT_EQ(jbox_firstpaint(b), 1);
    EXPECT_EQ(b->b_readystate, JBOX_READYSTATE_READY);
    EXPECT_EQ(object_attr_get(b, gensym("boxtextinfo")), nullptr) << "read and deleted";
    EXPECT_EQ(b->b_patching_rect.width, 10) << "the class minimum";
    EXPECT_EQ(b->b_patching_rect.height, 10);
    EXPECT_EQ(jbox_firstpaint(b), 0) << "once per box, whichever view paints first";

    // With no text geometry there is nothing to apply, but the first paint still has to be marked
    // as done, so the call returns 1 and the width stays 50.
    t_jbox* made = newBox(p, "ptest_ui", {0, 0, 50, 20});   // made without a text geometry
    EXPECT_EQ(jbox_firstpaint(made), 1);
    EXPECT_EQ(made->b_patching_rect.width, 50);
}

// Line counts shape text boxes only: a loaded interface box with no fixed
// width keeps no text geometry (nothing for its first paint to apply), while a
// object box keeps its line counts, defaults included.
TEST_F(Box, OnlyTextBoxesOrFixedWidthsKeepTheTextGeometry)
{
    // A true value for kept means the attribute boxtextinfo can be found on the box after loading.
    struct Case {
        const char* json;
        bool kept;
    };
    // The line count of 3 alone is dropped for an interface box, while a fixed width alone is
    // enough to keep the geometry. The object box gives neither key and still keeps it, with the
    // default values.
    for (const Case& c : {
             Case{R"({"qorclass":"ptest_ui","patching_rect":[10,10,40,40],"linecount":3})", false},
             Case{R"({"qorclass":"ptest_ui","patching_rect":[10,10,40,40],"fixwidth":1})", true},
             Case{R"({"qorclass":"newobj","text":"jboxtest_nothing 1","patching_rect":[10,10,40,40]})", true},
         }) {
        t_jbox* b = loadQuietly(c.json);
        ASSERT_TRUE(b) << c.json;
        EXPECT_EQ(object_attr_get(b, gensym("boxtextinfo")) != nullptr, c.kept) << c.json;
        EXPECT_EQ(jbox_firstpaint(b), 1) << c.json;
        if (!c.kept) {
            // Three lines of text could have changed the height. It stays 40 because the line
            // count was dropped on loading.
            EXPECT_EQ(b->b_patching_rect.height, 40) << c.json << ": nothing applied";
        }
    }
}

// The first paint reads the text geometry a loaded box still keeps for later
// without making its attribute, and fits the box exactly as when something
// asked for the attribute first (made, read and deleted).
TEST_F(Box, FirstPaintFitsAlikeWhetherTheTextGeometryWasMadeOrStillKept)
{
    // The texts cover an object box too narrow for its text, with and without a saved line count,
    // a wide one whose saved count does not match, and fixed widths on both kinds of box. Each
    // could take another way through the fitting.
    const char* docs[] = {
        R"({"qorclass":"newobj","text":"jboxtest_nothing 1 2 3 4 5 6","patching_rect":[10,10,40,22]})",
        R"({"qorclass":"newobj","text":"jboxtest_nothing 1 2 3 4 5 6","patching_rect":[10,10,40,22],"linecount":2})",
        R"({"qorclass":"newobj","text":"jboxtest_nothing 1 2 3 4 5 6","patching_rect":[10,10,400,22],"linecount":3})",
        R"({"qorclass":"newobj","text":"jboxtest_nothing 1","patching_rect":[10,10,300,22],"fixwidth":1})",
        R"({"qorclass":"ptest_ui","patching_rect":[10,10,4,4],"fixwidth":1})",
    };
    auto load = [this](const char* json) { return loadQuietly(json); };
    for (const char* json : docs) {
        // Two boxes are made from the same text so that their starting state is alike and only the
        // way the geometry is reached differs.
        t_jbox* made = load(json);
        t_jbox* kept = load(json);
        ASSERT_TRUE(made && kept) << json;
        // Asking for the attribute is what makes it, so this is a step of the test as well as a
        // check. It must come before the first paint, and must not be done to the other box.
        EXPECT_NE(object_attr_get(made, gensym("boxtextinfo")), nullptr) << json;
        // The deferred name shows that the geometry is still waiting, without turning it into an
        // attribute as object_attr_get would.
        EXPECT_EQ(object_attr_deferredname(kept), gensym("boxtextinfo")) << json;
        EXPECT_EQ(jbox_firstpaint(made), 1) << json;
        EXPECT_EQ(jbox_firstpaint(kept), 1) << json;
        // The deferred name is looked at before the attribute is asked for, because asking would
        // make the attribute if anything were still waiting.
        EXPECT_EQ(object_attr_deferredname(kept), nullptr) << json << ": forgotten";
        EXPECT_EQ(object_attr_get(kept, gensym("boxtextinfo")), nullptr) << json << ": never made";
        // The two boxes are compared with each other and not with fixed numbers, so the result
        // does not depend on how wide the text comes out in the font at hand.
        const t_rect a = made->b_patching_rect, b = kept->b_patching_rect;
        EXPECT_EQ(a.x, b.x) << json;
        EXPECT_EQ(a.y, b.y) << json;
        EXPECT_EQ(a.width, b.width) << json;
        EXPECT_EQ(a.height, b.height) << json;
    }
}

TEST_F(Box, PresentationCopiesThePatchingRectangle)
{
    t_jbox* b = newBox(p, "ptest_ui", {10, 20, 50, 30});
    // Turning presentation on gives the box a starting place there, the whole patching rectangle.
    jbox_setpresentation(b, 1);
    EXPECT_EQ(b->b_presentation_rect.x, 10);
    EXPECT_EQ(b->b_presentation_rect.height, 30);
    // Other numbers than the patching rectangle's are stored, so that a second copy would show: x
    // would go back from 1 to 10.
    jbox_setrect(b, gensym("presentation_rect"), 1, 2, 3, 4);
    jbox_setpresentation(b, 1);   // already on: nothing changes
    EXPECT_EQ(b->b_presentation_rect.x, 1);
    // Turning it off also clears the rectangle. A place chosen in the presentation is not
    // remembered, and turning it on again starts from the patching rectangle.
    jbox_setpresentation(b, 0);
    EXPECT_EQ(b->b_presentation_rect.width, 0);
    EXPECT_EQ(b->b_presentation_rect.x, 0);
}

TEST_F(Box, IntersectsPointCountsLeftAndTopEdgesOnly)
{
    // The box covers x from 10 up to but not including 60, and y from 20 up to but not including
    // 50. Boxes that touch therefore never both claim a point on their shared edge.
    t_jbox* b = newBox(p, "ptest_ui", {10, 20, 50, 30});
    struct Case {
        double x, y;
        long inside;
    };
    // The answer for a hit is -1 and not 1, so callers should compare with 0 and not with 1.
    for (Case c : {Case{10, 20, -1}, Case{59.9, 49.9, -1}, Case{60, 30, 0}, Case{30, 50, 0}, Case{9.9, 30, 0}})
        EXPECT_EQ(jbox_intersectspt(b, gensym("patching_rect"), t_pt{c.x, c.y}), c.inside) << c.x << "," << c.y;
    // The first rectangle starts at 55, 45 and overlaps the box's corner by 5 x 5. The second
    // starts at 60, exactly on the right edge, and merely touches it. This routine answers 1 for a
    // hit, unlike the point test.
    EXPECT_EQ(jbox_intersectsrect(b, gensym("patching_rect"), t_rect{55, 45, 10, 10}), 1);
    EXPECT_EQ(jbox_intersectsrect(b, gensym("patching_rect"), t_rect{60, 45, 10, 10}), 0);
}

TEST_F(Box, DrawParamsComeFromThePatcher)
{
    t_jbox* b = newBox(p, "ptest_ui", {10, 20, 50, 30});
    t_jboxdrawparams dp{};
    // No view is given: the parameters can be had from the box and its patcher alone.
    EXPECT_EQ(jbox_getdrawparams(b, nullptr, &dp), 0);
    EXPECT_EQ(dp.d_inletheight, 3.0f);
    EXPECT_EQ(dp.d_outletheight, 3.0f);
    EXPECT_EQ(dp.d_cornerradius, 0.0f);
    EXPECT_EQ(dp.d_borderthickness, 1.0f);
    EXPECT_DOUBLE_EQ(dp.d_bordercolor.red, 0.5725);
    EXPECT_EQ(dp.d_boxfillcolor.alpha, 0);
    // The border thickness follows the box's outline flag: without an outline it is 0. The
    // structure is filled afresh by the next call, as it does not follow the box by itself.
    b->b_outline = 0;
    jbox_getdrawparams(b, nullptr, &dp);
    EXPECT_EQ(dp.d_borderthickness, 0.0f);
}

TEST_F(Box, HitTestByViewMode)
{
    // width 100, 3 inlets at x 5, 45.5, 86 (9 wide); 2 outlets
    t_jbox* b = newBox(p, "ptest_ui", {100, 100, 100, 40, 3, 2});
    // The view is made on its own and never attached to the patcher. Hit testing uses the view it
    // is passed, so this is enough.
    auto* v = static_cast<View*>(object_new_typed(gensym("nobox"), gensym("ptest_view"), 0, nullptr));
    struct Case {
        const char* what;
        char locked, unlockedinteraction;
        double x, y;
        long result, index;
    };
    // With the box at x 100, inlet 1 covers 145.5 to 154.5 and inlet 2 covers 186 to 195, so 150
    // and 190 hit them and 130 falls in the gap. The box ends at y 140, and an outlet is still hit
    // at 141.5, just outside the rectangle.
    const Case cases[] = {
        {"unlocked, over inlet 1", 0, 0, 150, 101, JBOX_HITTEST_INLET, 1},
        {"unlocked, over inlet 2", 0, 0, 190, 100, JBOX_HITTEST_INLET, 2},
        {"unlocked, top edge between inlets", 0, 0, 130, 101, JBOX_HITTEST_BODY, -1},
        {"unlocked, 2 points below outlet 1", 0, 0, 190, 141.5, JBOX_HITTEST_OUTLET, 1},
        {"locked, over inlet 1", 1, 0, 150, 101, JBOX_HITTEST_BODY, -1},
        {"unlocked interaction counts as locked", 0, 1, 150, 101, JBOX_HITTEST_BODY, -1},
        {"outside", 0, 0, 99, 120, JBOX_HITTEST_NONE, -1},
        {"middle", 0, 0, 150, 120, JBOX_HITTEST_BODY, -1},
    };
    for (const Case& c : cases) {
        v->locked = c.locked;
        v->unlockedinteraction = c.unlockedinteraction;
        // The result starts at a value no case expects, so a hit test that failed to write it
        // would be noticed.
        long result = -5, index = -1;
        jbox_hittest(b, &v->ob, &result, &index, c.x, c.y);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
    }
    object_free(v);
}

TEST_F(Box, HiddenForView)
{
    t_jbox* b = newBox(p, "ptest_ui", {0, 0, 20, 20});
    auto* v = static_cast<View*>(object_new_typed(gensym("nobox"), gensym("ptest_view"), 0, nullptr));
    EXPECT_EQ(jbox_hiddenforview(b, &v->ob), 0);
    // Hidden counts only in a locked view, so that the box can still be found and shown again
    // while editing. The view is locked below and nothing else changes, which makes the answer -1.
    jbox_sethidden(b, 1);
    EXPECT_EQ(jbox_hiddenforview(b, &v->ob), 0) << "unlocked views show hidden boxes";
    v->locked = 1;
    EXPECT_EQ(jbox_hiddenforview(b, &v->ob), -1);
    // The box is shown again before the view changes to presentation, so the last answer rests
    // only on the box not being part of the presentation.
    jbox_sethidden(b, 0);
    v->presentation = 1;
    EXPECT_EQ(jbox_hiddenforview(b, &v->ob), -1) << "not in the presentation";
    object_free(v);
}

TEST_F(Box, SettersRefuseBadCountsAndChangeNothing)
{
    t_jbox* b = newBox(p, "ptest_ui", {10, 20, 50, 30});
    // One number, two numbers and one symbol are the wrong or short values used below. The pair is
    // kept for the last call, which accepts it.
    t_atom one, two[2], sym;
    atom_setfloat(&one, 7);
    atom_setfloat(two, 7);
    atom_setfloat(two + 1, 8);
    atom_setsym(&sym, gensym("x"));
    struct Case {
        const char* attr;
        long ac;
        t_atom* av;
    };
    // A size needs two numbers, so one is refused. Hint and annotation want a symbol, so a number
    // is refused. A count of 0 comes with a null pointer, so the setter has to look at the count
    // before it reads any atom.
    const Case cases[] = {
        {"patching_size", 1, &one},   {"presentation_size", 1, &one}, {"patching_size", 1, &sym},
        {"patching_rect", 0, nullptr}, {"patching_rect", 1, &sym},    {"patching_position", 0, nullptr},
        {"hint", 1, &one},            {"annotation", 1, &one},        {"presentation", 0, nullptr},
        {"opaque", 0, nullptr},       {"useimagebuffer", 0, nullptr}, {"rect", 0, nullptr},
        {"size", 1, &one},            {"position", 0, nullptr},
    };
    for (const Case& c : cases) {
        const t_rect before = b->b_patching_rect;
        t_object* attr = object_attr_get(b, gensym(c.attr));
        ASSERT_TRUE(attr) << c.attr;
        // The setter is taken from the attribute and called directly. Going through
        // object_attr_setvalueof could hide a setter that does not check its own arguments.
        const method set = reinterpret_cast<t_attr*>(attr)->set;
        ASSERT_TRUE(set) << c.attr;
        EXPECT_EQ(call_setter(set, &b->b_ob, attr, c.ac, c.av), -1) << c.attr;
        EXPECT_EQ(b->b_patching_rect.x, before.x) << c.attr;
        EXPECT_EQ(b->b_patching_rect.width, before.width) << c.attr;
    }
    EXPECT_EQ(b->b_hint, nullptr);
    EXPECT_EQ(b->b_opaque, 0);
    // Unlike the attribute setters' refusals above, a short list of numbers is fine here: they
    // fill x, y, width and height in that order, and the rest keep their old values.
    EXPECT_EQ(jbox_setrect_fromatoms(b, gensym("patching_rect"), 2, two), 0);
    EXPECT_EQ(b->b_patching_rect.x, 7);
    EXPECT_EQ(b->b_patching_rect.y, 8);
    EXPECT_EQ(b->b_patching_rect.width, 50) << "only the given numbers are replaced";
}

TEST_F(Box, HintAndAnnotationAreOwnedCopies)
{
    t_jbox* b = newBox(p, "ptest_ui", {0, 0, 20, 20});
    // A box without a hint answers with an empty string and not with null, so the result can be
    // used as text without a test.
    EXPECT_STREQ(jbox_get_hintstring(&b->b_ob), "");
    object_attr_setsym(b, gensym("hint"), gensym("turn me"));
    EXPECT_STREQ(jbox_get_hintstring(&b->b_ob), "turn me");
    EXPECT_EQ(object_attr_getsym(b, gensym("hint")), gensym("turn me"));
    jbox_set_annotation(&b->b_ob, "note");
    EXPECT_STREQ(jbox_get_annotation(&b->b_ob), "note");
    // Passing null is the way to remove a hint. Reading it afterwards gives the empty string, as
    // for a box that never had one.
    jbox_set_hintstring(&b->b_ob, nullptr);
    EXPECT_STREQ(jbox_get_hintstring(&b->b_ob), "");
}


TEST_F(Box, MessagesEveryBoxAnswers)
{
    // This box holds a separate object. The dump names that object's class, ptest_inner, as the
    // qorclass and not the class of the box.
    t_jbox* b = newBox(p, "ptest_hold", {0, 0, 50, 20});
    qortest::ConsoleCapture capture;
    object_attr_setsym(b, gensym("varname"), gensym("v"));
    object_method(b, gensym("boxdump"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "jbox: varname=[v] qorclass=[ptest_inner] background=[0]"));
    t_atom a, rv;
    atom_setsym(&a, gensym("int"));
    // The answer starts at -1, which is neither yes nor no, so an unanswered question cannot pass
    // for either.
    atom_setlong(&rv, -1);
    object_method_typed(b, gensym("understands"), 1, &a, &rv);
    EXPECT_EQ(atom_getlong(&rv), 1);
    atom_setsym(&a, gensym("nosuchmessage"));
    object_method_typed(b, gensym("understands"), 1, &a, &rv);
    EXPECT_EQ(atom_getlong(&rv), 0);
    // The first atom is the name of the message to pass on and the rest are its arguments, so the
    // held object gets the message int with 12.
    t_atom msg[2];
    atom_setsym(msg, gensym("int"));
    atom_setlong(msg + 1, 12);
    typedmess(&b->b_ob, gensym("message"), 2, msg);   // as a patch or a script sends it
    EXPECT_EQ(reinterpret_cast<HoldBox*>(b)->inner->last, 12) << "the held object got the message";
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "arguments for message"), 0u);
}

// A box class written as plug-ins write them: the constructor takes the box
// dictionary, makes the box and then applies the whole dictionary to itself.
struct DictBox {
    // The box record must stay the first member: the same pointer is used as the plug-in's own
    // structure, as a t_jbox and as a t_object.
    t_jbox b;
    t_atom_long level;
};

t_class* s_dictbox = nullptr;

// The order of steps matters: take the dictionary, make the box, apply the dictionary, then
// declare the box ready. A failure at any point gives null, and a record already allocated is
// freed first.
void* dictbox_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d)
        return nullptr;
    auto* x = static_cast<DictBox*>(object_alloc(s_dictbox));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // The box stands for itself, with no separate object behind it.
    x->b.b_object = &x->b.b_ob;
    // This hands every key to the class's attributes a second time, after jbox_new has read the
    // box's own. It is how level gets its value, and it is why the computed attributes must refuse
    // to be set.
    attr_dictionary_process(x, d);
    // Called last, so that the box is declared ready only once its own attributes have their saved
    // values too.
    jbox_ready(&x->b);
    return x;
}

void dictbox_free(DictBox* x)
{
    jbox_free(&x->b);
}

// Makes a patcher from a whole document. Null means that the text could not be read or the patcher
// not made; otherwise the caller owns the patcher and frees it.
t_jpatcher* patcher_from_json(const char* json)
{
    t_dictionary* d = dictionary_fromjson(json);
    if (!d)
        return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    object_free(d);
    return p;
}

// Saves a patcher the way a file is written, but into a string, so that two saves can be compared
// as text.
std::string patcher_to_json(t_jpatcher* p)
{
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    // The text is copied into the string before the writer is freed. If there was no output, the
    // result is an empty string and not a crash on a null handle.
    std::string text = h && *h ? *h : "";
    object_free(w);
    object_free(d);
    return text;
}

// Several tests call this, and only the first call makes the class. The pointer is stored at the
// end, in time for the constructor, which needs it to allocate.
void dictbox_class()
{
    if (!s_dictbox) {
        t_class* c = class_new("ptest_dictbox", as_method(dictbox_new), as_method(dictbox_free), sizeof(DictBox),
                               nullptr, A_GIMME, 0);
        c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(c, 0);
        class_addattr(c, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, offsetof(DictBox, level)));
        // The save mark is what gets level written out with the box; the round trip below looks
        // for it in the saved text.
        class_attr_addattr_parse(c, "level", "save", gensym("long"), 0, "1");
        class_register(gensym("box"), c);
        s_dictbox = c;
    }
}

TEST_F(Box, PluginBoxThatAppliesItsDictionaryLoadsAndSavesBack)
{
    dictbox_class();
    // every box key of the document is also a box attribute; none may reach the record
    const char* doc = R"({"patcher":{"fileversion":1,"boxes":[{"box":{"qorclass":"ptest_dictbox",
        "patching_rect":[30.0,40.0,50.0,60.0],"id":"obj-4","numinlets":7,"numoutlets":9,"outlettype":["x"],
        "object":"none","nextobject":"none","prevobject":"none","qorfilename":"f","patcher":"none",
        "textfield":"none","hidden":1,"level":5}}],"lines":[]}})";
    t_jpatcher* loaded = patcher_from_json(doc);
    ASSERT_TRUE(loaded);
    // The document has one box, so the first object is the one to look at, and the cast to DictBox
    // is right because only that class is loaded.
    auto* x = reinterpret_cast<DictBox*>(jpatcher_get_firstobject(&loaded->p_ob));
    ASSERT_TRUE(x);
    // Keys such as "object" and "patcher" hold plain text in the document. Had they been written
    // into the record, the class or the patcher pointer would be damaged, and this check and the
    // next would fail.
    EXPECT_EQ(object_classname(x), gensym("ptest_dictbox")) << "the object header is intact";
    EXPECT_EQ(x->b.b_patcher, loaded);
    EXPECT_EQ(x->b.b_textfield, nullptr);
    EXPECT_EQ(x->level, 5) << "the class's own attribute comes from the dictionary";
    EXPECT_EQ(x->b.b_hidden, 1);
    EXPECT_EQ(x->b.b_patching_rect.width, 50);
    // Level is changed from 5 to 6 before saving, so the saved text must come from the live
    // attribute and not from the dictionary that was loaded.
    object_attr_setlong(x, gensym("level"), 6);   // notifies the patcher and its views
    const std::string once = patcher_to_json(loaded);
    EXPECT_NE(once.find("\"level\" : 6"), std::string::npos) << once;
    EXPECT_NE(once.find("\"qorclass\" : \"ptest_dictbox\""), std::string::npos) << once;
    t_jpatcher* again = patcher_from_json(once.c_str());
    ASSERT_TRUE(again);
    // Load and save are repeated on the saved text, and the result must be identical. Anything
    // lost, added or reordered by one round trip would show up here.
    EXPECT_EQ(patcher_to_json(again), once);
    object_free(again);
    object_free(loaded);
}

// A box dictionary with more keys than a box usually has (keys no attribute
// names, saved by a newer program) still gives the box every setting after
// them, whether the keys are few or many.
TEST_F(Box, SettingsAfterManyUnknownKeysStillReachTheBox)
{
    dictbox_class();
    // The counts go from none to many, with steps of one from 39 to 41. Six known keys are added
    // to each, so the largest dictionary has 96 keys.
    for (int unknown : {0, 30, 39, 40, 41, 90}) {
        SCOPED_TRACE(unknown);
        std::string doc = R"({"patcher":{"fileversion":1,"boxes":[{"box":{"qorclass":"ptest_dictbox",)";
        for (int i = 0; i < unknown; ++i)
            doc += "\"unknown_" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        // The known keys are put after the unknown ones on purpose: if reading stopped early,
        // these settings would be the ones to go missing.
        doc += R"("patching_rect":[30.0,40.0,50.0,60.0],"id":"obj-7","hidden":1,"varname":"named","level":5}}],)"
               R"("lines":[]}})";
        t_jpatcher* loaded = patcher_from_json(doc.c_str());
        ASSERT_TRUE(loaded);
        auto* x = reinterpret_cast<DictBox*>(jpatcher_get_firstobject(&loaded->p_ob));
        ASSERT_TRUE(x);
        EXPECT_EQ(x->b.b_hidden, 1);
        EXPECT_EQ(x->b.b_name, gensym("named"));
        EXPECT_EQ(x->b.b_id, gensym("obj-7"));
        EXPECT_EQ(x->b.b_patching_rect.height, 60);
        EXPECT_EQ(x->level, 5);
        object_free(loaded);
    }
}

// A box of a few saved keys (read through, without the key table) and one of
// more (with it) take each key they have and no other.
TEST_F(Box, EachSavedKeyOfASmallOrLargerDictionaryReachesTheBox)
{
    dictbox_class();
    struct Case {
        bool rect, hidden, varname, id, level, extra;
    };
    // With the class name that every box has, the dictionaries hold from 2 keys (only one setting)
    // to 9 (five settings and three unknown keys).
    const Case cases[] = {
        {true, false, false, false, false, false}, {false, true, false, false, false, false},
        {false, false, true, false, false, false}, {false, false, false, true, false, false},
        {true, true, false, false, false, false},  {false, true, true, true, false, false},
        {true, true, true, true, false, false},    {true, true, true, true, true, false},
        {true, false, true, false, true, true},    {true, true, true, true, true, true},
        {false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        std::string keys = R"("qorclass":"ptest_dictbox")";
        if (c.rect)
            keys += R"(,"patching_rect":[30.0,40.0,50.0,60.0])";
        if (c.hidden)
            keys += R"(,"hidden":1)";
        if (c.varname)
            keys += R"(,"varname":"named")";
        if (c.id)
            keys += R"(,"id":"obj-7")";
        if (c.level)
            keys += R"(,"level":5)";
        if (c.extra)
            keys += R"(,"unknown_a":1,"unknown_b":2,"unknown_c":3)";
        SCOPED_TRACE(keys);
        const std::string doc =
            R"({"patcher":{"fileversion":1,"boxes":[{"box":{)" + keys + R"(}}],"lines":[]}})";
        t_jpatcher* loaded = patcher_from_json(doc.c_str());
        ASSERT_TRUE(loaded);
        auto* x = reinterpret_cast<DictBox*>(jpatcher_get_firstobject(&loaded->p_ob));
        ASSERT_TRUE(x);
        // Each setting is checked both ways. A key that is there must arrive, and one that is not
        // must leave the box's own default, which differs from the value in the document.
        EXPECT_EQ(x->b.b_hidden, c.hidden ? 1 : 0);
        EXPECT_EQ(x->b.b_name == gensym("named"), c.varname);
        EXPECT_EQ(x->b.b_id == gensym("obj-7"), c.id);
        EXPECT_EQ(x->b.b_patching_rect.height == 60, c.rect);
        EXPECT_EQ(x->level == 5, c.level);
        object_free(loaded);
    }
}

TEST_F(Box, ComputedAttributesRefuseToBeSet)
{
    t_jbox* b = newBox(p, "ptest_ui", {0, 0, 20, 20});
    t_atom a;
    atom_setsym(&a, gensym("other"));
    // These values are worked out from the box, or are its internal links. Setting them must give
    // an error, and the class and patcher are checked each time because a write through would
    // damage the record itself.
    for (const char* name : {"qorclass", "object", "nextobject", "prevobject", "qorfilename", "numinlets",
                             "numoutlets", "outlettype", "patcher", "textfield"}) {
        EXPECT_NE(object_attr_setvalueof(b, gensym(name), 1, &a), QOR_ERR_NONE) << name;
        EXPECT_EQ(object_classname(b), gensym("ptest_ui")) << name;
        EXPECT_EQ(b->b_patcher, p) << name;
    }
    EXPECT_EQ(jbox_get_qorclass(&b->b_ob), gensym("ptest_ui"));
}

TEST_F(Box, HelpNamesByNamespaceAreCutToTheBufferGiven)
{
    auto* sub = reinterpret_cast<t_jbox*>(newobject_fromboxtext(&p->p_ob, "p inner"));
    t_jbox* ui = newBox(p, "ptest_ui", {10, 10, 20, 20});
    ASSERT_TRUE(sub && ui);
    ASSERT_TRUE(jpatcher_is_patcher(sub->b_object));
    char patcherhelp[MAX_PATH_CHARS] = {0};
    object_method(sub->b_object, gensym("helpname"), patcherhelp);
    // The case with a buffer of 4 expects the first 3 characters, so the full name has to be
    // longer than that for the cut to be a real one.
    ASSERT_GT(std::strlen(patcherhelp), 3u);

    struct Case {
        t_jbox* b;
        const char* name_space;
        long size;
        std::string expected;
    };
    const Case cases[] = {
        {sub, "box", 256, patcherhelp},                        // the held patcher's own help name
        {sub, "box", 4, std::string(patcherhelp, 3)},          // cut to fit, terminated
        {sub, "qor", 256, "p"},                                // the first word of the box's text
        {ui, "box", 256, "ptest_ui"},                          // the description
        {ui, "qor", 256, "ptest_ui"},                          // no text: the class name
        {ui, "qor", 5, "ptes"},
        {ui, "box", 1, ""},
    };
    for (const Case& c : cases) {
        char buf[300];
        // Filling the buffer with a known letter makes any write behind the given size visible.
        // The largest size used is 256, so the byte looked at below lies inside the 300.
        std::memset(buf, 'x', sizeof buf);
        jbox_get_helpname_for_namespace(c.b, gensym(c.name_space), buf, c.size);
        EXPECT_EQ(std::string(buf), c.expected) << c.name_space << " " << c.size;
        EXPECT_EQ(buf[c.size], 'x') << "nothing written past the buffer";
    }
    char untouched[2] = {'x', 'x'};
    // With a size of 0 there is no room even for the terminator, so nothing may be written. A size
    // of 1, in the table above, gives just the terminator.
    jbox_get_helpname_for_namespace(ui, gensym("box"), untouched, 0);
    EXPECT_EQ(untouched[0], 'x');
    jbox_get_helpname_for_namespace(ui, gensym("box"), nullptr, 10);
    // Without a box the buffer still gets an empty string, so a caller can use it without knowing
    // that the lookup failed.
    jbox_get_helpname_for_namespace(nullptr, gensym("box"), untouched, 2);
    EXPECT_EQ(untouched[0], 0);
}

// Interface box classes whose saved rectangle must still go through the
// attribute layer while the box is made: one whose rectangle attribute clips
// what it is given, and one whose store is made, hearing its own notices,
// before its box is.
struct HeardBox {
    t_jbox b;
    // Counts the notices this box received about its own patching rectangle, during construction
    // as well as later.
    int rect_notices;
};

t_class* s_clipped_class = nullptr;
t_class* s_heard_class = nullptr;

// Shared by both classes, whose difference is the hear flag and the class allocated. With it set,
// the box listens to its own attributes before jbox_new reads the saved rectangle.
void* heardbox_make(t_class* c, long argc, t_atom* argv, bool hear)
{
    auto* x = static_cast<HeardBox*>(object_alloc(c));
    if (!x)
        return nullptr;
    // The count is set to 0 before jbox_new, since notices can already arrive while it runs;
    // clearing it afterwards would lose them.
    x->rect_notices = 0;
    if (hear) {
        object_obex_enforce(x);
        object_obex_autostimulate_set(x, 1);
    }
    if (jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

void* clippedbox_new(t_symbol*, long argc, t_atom* argv)
{
    return heardbox_make(s_clipped_class, argc, argv, false);
}

void* heardbox_new(t_symbol*, long argc, t_atom* argv)
{
    return heardbox_make(s_heard_class, argc, argv, true);
}

void heardbox_free(HeardBox* x)
{
    jbox_free(&x->b);
}

t_errorcode heardbox_notify(HeardBox* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    // Counts a notice only if the box itself sent it and the changed attribute is patching_rect.
    // The data pointer is tested before it is asked for its name.
    if (sender == x && msg == gensym("attr_modified") && data &&
        object_method(data, gensym("getname")) == gensym("patching_rect"))
        ++x->rect_notices;
    return QOR_ERR_NONE;
}

t_class* heardbox_class(const char* name, method make)
{
    t_class* c = class_new(name, make, as_method(heardbox_free), sizeof(HeardBox), nullptr, A_GIMME, 0);
    jbox_initclass(c, BOXFLAG_DRAWFIRSTIN);
    class_addmethod(c, as_method(heardbox_notify), "notify", A_CANT, 0);
    class_register(gensym("box"), c);
    return c;
}

void heardbox_classes()
{
    // Both classes are made together, so one pointer tells whether the work is done.
    if (s_clipped_class)
        return;
    s_clipped_class = heardbox_class("jboxtest_clipped", as_method(clippedbox_new));
    s_heard_class = heardbox_class("jboxtest_heard", as_method(heardbox_new));
    // The filter is put on this class's own attribute, so the other class keeps the plain one. A
    // saved width of 300 comes out as 100, while 10, 20 and 40 pass unchanged.
    attr_addfilterset_clip(class_attr_get(s_clipped_class, gensym("patching_rect")), 0, 1, 0, 100);
}

TEST_F(Box, ASavedRectangleReachesTheAttributesFilterAndTheBoxThatHearsItself)
{
    heardbox_classes();
    t_dictionary* d = dictionary_fromjson(R"({"patching_rect":[10.0,20.0,300.0,40.0]})");
    ASSERT_TRUE(d);
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, d);
    // One dictionary makes all three boxes and is freed only afterwards. The different results
    // come from the classes alone.
    auto* clipped = static_cast<HeardBox*>(object_new_typed(gensym("box"), gensym("jboxtest_clipped"), 2, av));
    auto* heard = static_cast<HeardBox*>(object_new_typed(gensym("box"), gensym("jboxtest_heard"), 2, av));
    auto* plain = static_cast<t_jbox*>(object_new_typed(gensym("box"), gensym("ptest_ui"), 2, av));
    object_free(d);
    ASSERT_TRUE(clipped && heard && plain);
    // the class's clip filter saw the saved width
    EXPECT_EQ(clipped->b.b_patching_rect.x, 10);
    EXPECT_EQ(clipped->b.b_patching_rect.y, 20);
    EXPECT_EQ(clipped->b.b_patching_rect.width, 100);
    EXPECT_EQ(clipped->b.b_patching_rect.height, 40);
    EXPECT_EQ(clipped->rect_notices, 0) << "it does not hear itself";
    // the box hearing its own notices was told of its saved rectangle
    EXPECT_EQ(heard->b.b_patching_rect.width, 300);
    // Exactly one notice: the rectangle is set through its attribute once while the box is made,
    // neither passed over nor sent twice.
    EXPECT_EQ(heard->rect_notices, 1);
    // a box nobody hears takes the rectangle as it stands
    EXPECT_EQ(plain->b_patching_rect.width, 300);
    EXPECT_EQ(plain->b_patching_rect.height, 40);
    // once made, a change of the rectangle is heard as before
    object_attr_setdouble_array(heard, gensym("patching_rect"), 4, std::array<double, 4>{1, 2, 30, 40}.data());
    EXPECT_EQ(heard->rect_notices, 2);
    EXPECT_EQ(heard->b.b_patching_rect.width, 30);
}

TEST_F(Box, AUniqueNameComesFromTheClassOfTheObject)
{
    t_jbox* first = newBox(p, "ptest_ui", {10, 10, 20, 20});
    t_jbox* second = newBox(p, "ptest_ui", {40, 10, 20, 20});
    ASSERT_TRUE(first && second);
    // No box has this name yet, so the class name is free as it stands. The call only proposes a
    // name and does not give it to the box, which is why the first box can take the same name
    // next.
    EXPECT_EQ(jbox_uniqueboxname(second), gensym("ptest_ui"));
    object_attr_setsym(first, gensym("varname"), gensym("ptest_ui"));
    EXPECT_EQ(jbox_uniqueboxname(second), gensym("ptest_ui[1]"));
    // With "ptest_ui" and "ptest_ui[1]" both taken, the third box is offered the next number, 2.
    object_attr_setsym(second, gensym("varname"), jbox_uniqueboxname(second));
    t_jbox* third = newBox(p, "ptest_ui", {70, 10, 20, 20});
    EXPECT_EQ(jbox_uniqueboxname(third), gensym("ptest_ui[2]"));
    EXPECT_EQ(jbox_uniqueboxname(nullptr), nullptr);
}

// Whether an object is a box follows its own class's set-up: a subclass of a
// box class that is not set up as a box itself is no box (it takes over the
// superclass's flags, not its marker), one set up before or after declaring
// the superclass is, and so is any box made the usual way.
TEST_F(Box, IsBoxFollowsTheClassOwnSetUpNotItsSuperclass)
{
    // The classes have no constructor and are never registered. Their records have the size of a
    // box, so that jbox_initclass can be used on any of them.
    const auto make = [](const char* name) {
        return class_new(name, nullptr, nullptr, sizeof(t_jbox), nullptr, 0);
    };
    t_class* boxclass = make("ptest_isbox_base");
    jbox_initclass(boxclass, 0);
    t_class* plain = make("ptest_isbox_plain");
    t_class* sub_plain = make("ptest_isbox_sub_plain");
    ASSERT_EQ(class_subclass(boxclass, sub_plain), 0);
    t_class* sub_box_first = make("ptest_isbox_sub_first");
    jbox_initclass(sub_box_first, 0);
    ASSERT_EQ(class_subclass(boxclass, sub_box_first), 0);
    t_class* sub_box_after = make("ptest_isbox_sub_after");
    ASSERT_EQ(class_subclass(boxclass, sub_box_after), 0);
    // Here the class is set up after it was tied to its superclass, the reverse of the one before.
    // Both orders must give a box.
    jbox_initclass(sub_box_after, 0);
    t_class* sub_of_plain = make("ptest_isbox_sub_of_plain");
    jbox_initclass(sub_of_plain, 0);
    ASSERT_EQ(class_subclass(plain, sub_of_plain), 0);
    const struct {
        t_class* c;
        long isbox;
    } cases[] = {{boxclass, 1}, {plain, 0}, {sub_plain, 0}, {sub_box_first, 1}, {sub_box_after, 1}, {sub_of_plain, 1}};
    for (const auto& k : cases) {
        // The object is allocated without any constructor, so the answer can come only from its
        // class.
        auto* o = static_cast<t_object*>(object_alloc(k.c));
        ASSERT_TRUE(o) << k.c->c_sym->s_name;
        EXPECT_EQ(jbox_isbox(o), k.isbox) << k.c->c_sym->s_name;
        object_free(o);
    }
    for (const auto& k : cases)
        class_free(k.c);   // never registered: the test owns them
    t_jbox* b = newBox(p, "ptest_ui", {10, 10, 20, 20});
    ASSERT_TRUE(b);
    EXPECT_EQ(jbox_isbox(b), 1);
    // Other objects and null both give 0, so callers can ask about any object, or none, without
    // testing first.
    EXPECT_EQ(jbox_isbox(p), 0);
    EXPECT_EQ(jbox_isbox(nullptr), 0);
}

// How the test box's constructor treats its record between object_alloc and
// jbox_new.
enum class Between { nothing, otherObject, garbage };
// The constructor gets no argument from the test, so the choice is passed through this variable.
// It is set just before a box is made and put back right after.
Between g_between = Between::nothing;

struct FreshBox {
    t_jbox b;
};
t_class* s_fresh_zeroed = nullptr;
t_class* s_fresh_unfilled = nullptr;

void* freshbox_new(t_symbol* s, long argc, t_atom* argv)
{
    // One constructor serves both classes and tells them apart by the class name it was called
    // with.
    t_class* c = s == gensym("jboxtest_unfilled") ? s_fresh_unfilled : s_fresh_zeroed;
    auto* x = static_cast<FreshBox*>(object_alloc(c));
    if (!x)
        return nullptr;
    // Another record is allocated and freed between this box's allocation and jbox_new, so
    // jbox_new cannot take the latest allocation to be the box it is given.
    if (g_between == Between::otherObject)
        object_free(object_alloc(c));
    // The bytes before b_patcher are left alone, because the object header there already ties the
    // record to its class. Everything from b_patcher to the end of the box gets a value that is
    // not zero.
    if (g_between == Between::garbage)
        std::memset(reinterpret_cast<char*>(x) + offsetof(t_jbox, b_patcher), 0xA5,
                    sizeof(t_jbox) - offsetof(t_jbox, b_patcher));
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

void freshbox_free(FreshBox* x)
{
    jbox_free(&x->b);
}

t_class* fresh_class(const char* name, long flags)
{
    t_class* c = class_new(name, as_method(freshbox_new), as_method(freshbox_free), sizeof(FreshBox), nullptr,
                           A_GIMME, 0);
    // The flags must be on the class before its first object is allocated, because object_alloc
    // goes by them when it decides whether to clear the record.
    c->c_flags |= flags;
    jbox_initclass(c, 0);
    class_register(gensym("box"), c);
    return c;
}

// A box's record starts clear whether object_alloc filled it or not and
// whatever was allocated between: the fields the box's dictionary does not
// set read as nothing, and the box is freed without touching what was there.
TEST_F(Box, RecordStartsClearWhateverCameBeforeTheConstructor)
{
    if (!s_fresh_zeroed) {
        s_fresh_zeroed = fresh_class("jboxtest_zeroed", 0);
        s_fresh_unfilled = fresh_class("jboxtest_unfilled", CLASS_FLAG_NOZEROFILL);
    }
    struct Case {
        const char* cls;
        Between between;
    };
    // Garbage is written only for the class whose records are not cleared by object_alloc. For the
    // other class jbox_new may count on the zeros, so that pair is not tried.
    for (const Case& k : {Case{"jboxtest_zeroed", Between::nothing}, Case{"jboxtest_zeroed", Between::otherObject},
                          Case{"jboxtest_unfilled", Between::garbage}, Case{"jboxtest_unfilled", Between::nothing}}) {
        SCOPED_TRACE(std::string(k.cls) + " " + std::to_string(static_cast<int>(k.between)));
        g_between = k.between;
        // The rectangle is the only setting given, so every other field checked below must come
        // from the clearing and not from the dictionary.
        t_dictionary* d = dictionary_fromjson(R"({"patching_rect": [5, 6, 40, 20]})");
        ASSERT_TRUE(d);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setobj(av + 1, d);
        auto* b = static_cast<t_jbox*>(object_new_typed(gensym("box"), gensym(k.cls), 2, av));
        g_between = Between::nothing;
        object_free(d);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->b_patcher, p);
        EXPECT_EQ(b->b_patching_rect.width, 40);
        EXPECT_EQ(b->b_presentation_rect.x, 0);
        EXPECT_EQ(b->b_presentation_rect.width, 0);
        EXPECT_EQ(b->b_hint, nullptr);
        EXPECT_EQ(b->b_annotation, nullptr);
        EXPECT_EQ(b->b_textfield, nullptr);
        EXPECT_EQ(b->b_text, nullptr);
        EXPECT_EQ(b->b_hidden, 0);
        EXPECT_EQ(b->b_presentation, 0);
        EXPECT_EQ(b->b_background, 0);
        EXPECT_EQ(b->b_ignoreclick, 0);
        // A box without a scripting name has the empty symbol and not a null pointer, so clearing
        // the record to zero is not enough for this field.
        EXPECT_EQ(b->b_name, gensym(""));
        // Freeing is part of the test: a pointer field left with garbage would be followed or
        // freed here.
        object_free(b);
    }
}

}  // namespace
