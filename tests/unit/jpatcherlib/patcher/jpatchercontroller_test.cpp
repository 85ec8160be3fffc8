// The editing controller: long random sequences of edits undo to the exact
// saved document and redo to the edited one; transactions nest into one step
// and an empty one adds none; a drag of many steps is one step of one command
// per box; a cancelled transaction restores the model; pasting a copy into
// another patcher keeps the cords between the pasted boxes, renames clashing
// ids and offsets successive pastes; retyping a box is one step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Turns the patcher into its saved JSON text by way of a dictionary and a writer, so that two
// states of a document can be compared as plain strings. The text is copied out before the writer
// and the dictionary are freed.
std::string controller_saved(t_jpatcher* p)
{
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    // A writer that gave no output yields an empty string instead of a read through null.
    std::string text = h && *h ? *h : "";
    object_free(w);
    object_free(d);
    return text;
}

t_jpatchercontroller* controller_ctl(t_jpatcher* p)
{
    return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
}

// Atoms that own nothing: symbols, numbers, and objects the caller frees.
struct Msg {
    // The atoms stand in the order of the chained calls, which is the argument order the message
    // sees; s, l, f and o choose the atom's type, and some messages care whether a number is a
    // long or a float.
    std::vector<t_atom> av;
    Msg& s(const char* v)
    {
        t_atom a;
        atom_setsym(&a, gensym(v));
        av.push_back(a);
        return *this;
    }
    Msg& l(t_atom_long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        av.push_back(a);
        return *this;
    }
    Msg& f(double v)
    {
        t_atom a;
        atom_setfloat(&a, v);
        av.push_back(a);
        return *this;
    }
    Msg& o(void* v)
    {
        t_atom a;
        atom_setobj(&a, v);
        av.push_back(a);
        return *this;
    }
};

// Sends the message by name through the controller's typed dispatch. The result is dropped, so a
// refused message shows only in the patcher's state or in what can be undone.
void send(t_jpatcher* p, const char* selector, Msg m)
{
    t_atom rv;
    object_method_typed(controller_ctl(p), gensym(selector), static_cast<long>(m.av.size()), m.av.data(), &rv);
}

t_dictionary* json(const char* text)
{
    // EXPECT and not ASSERT, since a gtest ASSERT cannot be used in a function that returns a
    // value; bad text therefore fails the test but still returns null to the caller. The caller
    // frees the dictionary.
    t_dictionary* d = dictionary_fromjson(text);
    EXPECT_TRUE(d) << text;
    return d;
}

// Copies the box list in its own order, which box_state reads as the stacking order. The pointers
// are borrowed and go stale once an edit removes a box, so take a new copy after each edit.
std::vector<t_jbox*> boxes(t_jpatcher* p)
{
    std::vector<t_jbox*> out;
    for (void* b : jpatcher_list_items(p->p_boxes))
        out.push_back(static_cast<t_jbox*>(b));
    return out;
}

// Copies the cord list in list order; expect_boxcords_in_step relies on that order and not just on
// the members.
std::vector<t_jpatchline*> cords(t_jpatcher* p)
{
    std::vector<t_jpatchline*> out;
    for (void* l : jpatcher_list_items(p->p_lines))
        out.push_back(static_cast<t_jpatchline*>(l));
    return out;
}

// Four boxes and three cords: obj-1 feeds obj-2 and obj-3, and obj-3 feeds obj-4. Only the cord
// from obj-1 to obj-3 has midpoints, so moving both its ends has something more to carry along.
// The tests below count on these ids, positions and cords, so a change here alters their expected
// numbers.
const char* kControllerStart = R"({"patcher":{"boxes":[
  {"box":{"qorclass":"ptest_ui","patching_rect":[10.0,10.0,40.0,20.0],"id":"obj-1"}},
  {"box":{"qorclass":"ptest_ui","patching_rect":[10.0,60.0,40.0,20.0],"id":"obj-2"}},
  {"box":{"qorclass":"ptest_ui","patching_rect":[90.0,60.0,40.0,20.0],"id":"obj-3"}},
  {"box":{"qorclass":"ptest_hold","patching_rect":[90.0,120.0,50.0,20.0],"id":"obj-4"}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
          {"patchline":{"source":["obj-1",1],"destination":["obj-3",1],"midpoints":[70.0,40.0,70.0,50.0]}},
          {"patchline":{"source":["obj-3",0],"destination":["obj-4",2]}}]}})";

class Controller : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        t_dictionary* d = json(kControllerStart);
        // Fills the patcher directly and not through a controller message, so the tests start with
        // nothing to undo; several of them check for exactly that.
        jpatcher_pastefromdictionary(p, d);
        object_free(d);
    }
    void TearDown() override
    {
        for (t_jpatcher* q : extra)
            object_free(q);
        object_free(p);
    }

    t_jpatcher* p = nullptr;
    // Patchers put here are freed in TearDown, also when an ASSERT leaves the test early, so a
    // test must not free them itself.
    std::vector<t_jpatcher*> extra;
};

// One random edit through the controller's messages.
void random_edit(t_jpatcher* p, std::mt19937& rng)
{
    // A size of 0 is treated as 1, which avoids a remainder by zero and gives index 0; the callers
    // check for an empty list before they use that index.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % (n ? n : 1)); };
    // Whole numbers from 0 to 399. The cases below shift or scale them: a move takes off 200 for
    // steps from -200 to 199, and a resize divides by 10 or 20 for small growth.
    auto coord = [&] { return static_cast<double>(rng() % 400); };
    // Taken anew for each edit, since the one before may have removed boxes or cords. Both ids are
    // picked from the same list and can be equal, so messages that name one box twice are tried
    // too; an emptied patcher gives "none".
    std::vector<t_jbox*> bs = boxes(p);
    std::vector<t_jpatchline*> ls = cords(p);
    const char* id = bs.empty() ? "none" : bs[pick(bs.size())]->b_id->s_name;
    const char* id2 = bs.empty() ? "none" : bs[pick(bs.size())]->b_id->s_name;
    // Values 0 to 14 have a case of their own and 15 falls to the default. An added draw or case
    // shifts the numbers that follow, so a seed then stands for another sequence of edits.
    switch (rng() % 16) {
    case 0: {
        char text[200];
        std::snprintf(text, sizeof text, R"({"box":{"qorclass":"%s","patching_rect":[%g,%g,40.0,20.0]}})",
                      rng() % 2 ? "ptest_ui" : "ptest_hold", coord(), coord());
        // The message carries only a pointer to the dictionary, so it has to live until send
        // returns and is freed here afterwards.
        t_dictionary* d = json(text);
        send(p, "newobjects", Msg().l(rng() % 2).o(d));
        object_free(d);
        break;
    }
    case 1:
        send(p, "removeobjects", Msg().s(id).s(id2));
        break;
    case 2:
        send(p, "moveboxes", Msg().s("patching_rect").f(coord() - 200).f(coord() - 200).s(id).s(id2));
        break;
    case 3:
        send(p, "sizeboxes", Msg().s("patching_rect").f(coord() / 10).f(coord() / 20).s(id));
        break;
    case 4: {
        // As the two ids may be the same, this also asks for cords from a box to itself.
        char text[300];
        std::snprintf(text, sizeof text, R"({"patchline":{"source":["%s",%d],"destination":["%s",%d]}})", id,
                      static_cast<int>(rng() % 2), id2, static_cast<int>(rng() % 2));
        t_dictionary* d = json(text);
        send(p, "newlines", Msg().o(d));
        object_free(d);
        break;
    }
    case 5:
        // With no cords left this round makes no edit. Otherwise the cord is named by a moniker
        // dictionary, which belongs to the caller and is freed after the message.
        if (!ls.empty()) {
            t_dictionary* m = jpatcher_monikerforobject(p, &ls[pick(ls.size())]->l_ob);
            send(p, "removelines", Msg().o(m));
            object_free(m);
        }
        break;
    case 6:
        send(p, rng() % 2 ? "bringtofront" : "sendtoback", Msg().s(id));
        break;
    case 7:
        send(p, rng() % 2 ? "hide" : "show", Msg().s(id).s(id2));
        break;
    case 8:
        send(p, "duplicate", Msg().s(id).s(id2));
        break;
    case 9:
        // The copy only fills the clipboard; the paste that follows is the edit to the document.
        send(p, "copy", Msg().s(id).s(id2));
        send(p, "paste", Msg());
        break;
    case 10:
        send(p, "cut", Msg().s(id));
        break;
    case 11:
        send(p, "alignboxes_specific", Msg().s("patching_rect").s(rng() % 2 ? "align_left" : "align_bottom").s(id).s(id2));
        break;
    case 12:
        // The arguments are the rectangle's name, the number of boxes, then an id with x, y, width
        // and height for the box.
        send(p, "setboxrect", Msg().s("patching_rect").l(1).s(id).f(coord()).f(coord()).f(30).f(25));
        break;
    case 13:
        if (!ls.empty()) {
            t_dictionary* m = jpatcher_monikerforobject(p, &ls[pick(ls.size())]->l_ob);
            // The arguments are the attribute's name, the count of its values, the values, and
            // last the objects to set, here one cord given by its moniker. Two values make a
            // single midpoint.
            send(p, "setattr", Msg().s("midpoints").l(2).f(coord()).f(coord()).o(m));
            object_free(m);
        }
        break;
    case 14:
        send(p, "setzorder", Msg().s(id).s(id2));
        break;
    default:
        // Distributing gets three ids, but the first box in the list may repeat one of the two
        // picked at random.
        send(p, "distribute", Msg().s("patching_rect").s("distribute_horizontally").s(id).s(id2).s(bs.empty() ? "x" : bs[0]->b_id->s_name));
        break;
    }
}

TEST_F(Controller, RandomEditsUndoToTheSavedDocumentAndRedoToTheEditedOne)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        // Each seed gets a patcher of its own, so its undo steps do not mix with those of the
        // seeds before it.
        t_jpatcher* q = newPatcher();
        extra.push_back(q);
        t_dictionary* d = json(kControllerStart);
        jpatcher_pastefromdictionary(q, d);
        object_free(d);
        const std::string original = controller_saved(q);
        std::mt19937 rng(seed);
        for (int i = 0; i < 80; ++i)
            random_edit(q, rng);
        const std::string edited = controller_saved(q);
        // Were the edits to leave the document as it began, the undo check below would pass
        // without proving anything.
        ASSERT_NE(edited, original) << "seed " << seed;
        int steps = 0;
        // The limit ends the loop if undo never runs out of steps; 80 edits of at most two
        // messages each should stay far below it.
        while (jpatchercontroller_canundo(controller_ctl(q)) && steps < 1000) {
            jpatchercontroller_undo(controller_ctl(q));
            ++steps;
        }
        EXPECT_EQ(controller_saved(q), original) << "seed " << seed << " after " << steps << " undos";
        int redone = 0;
        while (jpatchercontroller_canredo(controller_ctl(q)) && redone < 1000) {
            jpatchercontroller_redo(controller_ctl(q));
            ++redone;
        }
        // Redo has to offer as many steps as were undone; a step lost or split on the way would
        // show here even if the final text matched.
        EXPECT_EQ(redone, steps) << "seed " << seed;
        EXPECT_EQ(controller_saved(q), edited) << "seed " << seed;
    }
}

// Each box's own cord list, kept for freeing and moving boxes, against a walk
// of the cord list: equal after every edit, undo and redo (cords removed,
// remade by undo in their old places, boxes cut, pasted, retyped).
void expect_boxcords_in_step(t_jpatcher* q, const std::string& where)
{
    for (t_jbox* b : boxes(q)) {
        std::vector<t_jpatchline*> want;
        // A cord with both ends on this box is wanted once, not twice. The order counts as well,
        // since the vectors are compared element by element.
        for (t_jpatchline* l : cords(q))
            if (l->box1 == b || l->box2 == b)
                want.push_back(l);
        std::vector<t_jpatchline*> got(256);
        const long n = jpatcher_boxcords(q, b, got.data(), static_cast<long>(got.size()));
        // The returned count may exceed the buffer, so it is cut to 256 before the resize;
        // otherwise the list would be padded with null entries the call never wrote.
        got.resize(static_cast<size_t>(std::min<long>(n, 256)));
        EXPECT_EQ(got, want) << where << " box " << b->b_id->s_name;
    }
}

TEST_F(Controller, RandomEditsUndoAndRedoKeepEachBoxsCordListInStep)
{
    for (unsigned seed : {11u, 12u, 13u, 14u}) {
        t_jpatcher* q = newPatcher();
        extra.push_back(q);
        t_dictionary* d = json(kControllerStart);
        jpatcher_pastefromdictionary(q, d);
        object_free(d);
        expect_boxcords_in_step(q, "start");
        std::mt19937 rng(seed);
        // Checked after each single edit, not just at the end, so a failure names the first step
        // at which the lists came apart.
        for (int i = 0; i < 60; ++i) {
            random_edit(q, rng);
            expect_boxcords_in_step(q, "seed " + std::to_string(seed) + " edit " + std::to_string(i));
        }
        for (int steps = 0; jpatchercontroller_canundo(controller_ctl(q)) && steps < 1000; ++steps) {
            jpatchercontroller_undo(controller_ctl(q));
            expect_boxcords_in_step(q, "seed " + std::to_string(seed) + " undo " + std::to_string(steps));
        }
        for (int steps = 0; jpatchercontroller_canredo(controller_ctl(q)) && steps < 1000; ++steps) {
            jpatchercontroller_redo(controller_ctl(q));
            expect_boxcords_in_step(q, "seed " + std::to_string(seed) + " redo " + std::to_string(steps));
        }
    }
}

// The menus' own lookups for the label test: "hide" and "alignmenu" carry
// labels of their own, every other name is unknown to them.
t_symbol* test_commandlabel(t_symbol* name)
{
    // Null means no label from here, and the controller then uses its built-in one: "hide" becomes
    // "Hide Selected Boxes", while "show" keeps "Show on Lock".
    return name == gensym("hide") ? gensym("Hide Selected Boxes") : nullptr;
}
t_symbol* test_menulabel(t_symbol* id)
{
    return id == gensym("alignmenu") ? gensym("Arrange") : nullptr;
}

TEST_F(Controller, StepsAreNamedByTheLabelsOfTheirCommands)
{
    t_jpatchercontroller* c = controller_ctl(p);
    const t_jpatchercontroller_labelhooks hooks {test_commandlabel, test_menulabel};
    // The hooks are set without naming a controller, so they reach beyond this one. They are taken
    // out again at the end, because a later test expects the built-in "Hide on Lock".
    jpatchercontroller_setlabelhooks(&hooks);
    struct Case {
        const char* command;
        const char* name;
    };
    for (Case k : {Case {"hide", "Hide Selected Boxes"}, Case {"show", "Show on Lock"}}) {
        send(p, k.command, Msg().s("obj-1").s("obj-2"));
        // The answer is yes or no and not a count: it is still 1 in the second round, when both
        // the hide and the show step can be undone.
        ASSERT_EQ(jpatchercontroller_canundo(c), 1) << k.command;
        EXPECT_STREQ(jpatchercontroller_topundoname(c), k.name)
            << k.command << ": the interface's label, else the built-in one";
    }
    // A name known neither to the hooks nor to the built-in labels gives an empty string, not
    // null.
    EXPECT_STREQ(jpatchercontroller_commandlabel(gensym("nosuchcommand")), "");
    // The step takes its name from this outermost transaction, the menu's label followed by the
    // command's: "Arrange" and "Hide Selected Boxes". Neither "inner" nor the show command inside
    // it appears. Two begins need two ends before the step is there.
    jpatchercontroller_begintransaction_submenu_command(c, gensym("alignmenu"), gensym("hide"));
    jpatchercontroller_begintransaction(c, "inner");
    send(p, "show", Msg().s("obj-1"));
    jpatchercontroller_endtransaction(c);
    jpatchercontroller_endtransaction(c);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "Arrange Hide Selected Boxes");
    jpatchercontroller_setlabelhooks(nullptr);
}

TEST_F(Controller, NestedTransactionsAreOneStepAndEmptyOnesNone)
{
    t_jpatchercontroller* c = controller_ctl(p);
    View* v = newView(p);
    // nothing recorded: no step, yet the views heard the beginning
    jpatchercontroller_begintransaction(c, "nothing");
    // Ending an empty transaction succeeds with 0 but leaves no step, while ending one that was
    // never begun gives -1.
    EXPECT_EQ(jpatchercontroller_endtransaction(c), 0);
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);
    EXPECT_EQ(jpatchercontroller_endtransaction(c), -1) << "none open";

    // Hiding two boxes sets an attribute on each, yet it has to arrive as one step under the
    // command's own name.
    send(p, "hide", Msg().s("obj-1").s("obj-2"));
    ASSERT_EQ(jpatchercontroller_canundo(c), 1);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "Hide on Lock") << "the outermost name, not setattr";
    EXPECT_EQ(jbox_get_hidden(&jpatcher_getboxfromid(p, gensym("obj-1"))->b_ob), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jbox_get_hidden(&jpatcher_getboxfromid(p, gensym("obj-1"))->b_ob), 0);
    EXPECT_STREQ(jpatchercontroller_topredoname(c), "Hide on Lock");
    // The view is taken off the patcher before it is freed, so that p does not hold a dead view
    // when TearDown frees it.
    jpatcher_removeview(p, &v->ob);
    object_free(v);
}

TEST_F(Controller, ADragIsOneStepOfOneCommandPerBox)
{
    t_jpatchercontroller* c = controller_ctl(p);
    const std::string before = controller_saved(p);
    // This outer transaction is what joins the 50 messages; each would otherwise be a step of its
    // own. The count of commands is read while it is still open, as toptransaction gives only an
    // open one.
    jpatchercontroller_begintransaction(c, "Move boxes");
    for (int step = 0; step < 50; ++step)
        send(p, "moveboxes", Msg().s("patching_rect").f(1).f(2).s("obj-1").s("obj-3"));
    // two rectangles and the midpoints of the cord between the moved boxes
    EXPECT_EQ(jundo_commandgroup_getsize(reinterpret_cast<t_jundo_commandgroup*>(
                  linklist_getindex(jpatchercontroller_toptransaction(c)->g_members, 0))),
              3);
    jpatchercontroller_endtransaction(c);
    t_rect r{};
    jbox_get_rect_for_sym(&jpatcher_getboxfromid(p, gensym("obj-3"))->b_ob, gensym("patching_rect"), &r);
    // obj-3 starts at (90, 60), and 50 moves by (1, 2) take it to 90 + 50 = 140 and 60 + 100 =
    // 160. Joining the commands must keep the whole distance, not only the last move.
    EXPECT_EQ(r.x, 140.0);
    EXPECT_EQ(r.y, 160.0);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "Move boxes");
    jpatchercontroller_undo(c);
    EXPECT_EQ(controller_saved(p), before);
    // A single undo has emptied the stack, so the drag was one step.
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);
}

TEST_F(Controller, CancelRestoresTheModelAndLeavesTheStacks)
{
    t_jpatchercontroller* c = controller_ctl(p);
    const std::string before = controller_saved(p);
    jpatchercontroller_begintransaction(c, "outer");
    send(p, "moveboxes", Msg().s("patching_rect").f(5).f(5).s("obj-2"));
    send(p, "removeobjects", Msg().s("obj-1"));
    // Edits act on the model at once, before the transaction ends, so cancelling has real changes
    // to take back and not just a list to drop.
    EXPECT_EQ(jpatcher_getboxfromid(p, gensym("obj-1")), nullptr);
    EXPECT_EQ(jpatchercontroller_canceltransaction(c), 0);
    EXPECT_EQ(controller_saved(p), before);
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);
    // Cancelling closes the transaction as well; no end call may follow it.
    EXPECT_EQ(jpatchercontroller_toptransaction(c), nullptr);
}

TEST_F(Controller, UndoneRemovalBringsBackIdsOrderCordsAndMonikers)
{
    t_jpatchercontroller* c = controller_ctl(p);
    // The moniker is made while the box exists and outlives it. It must find nothing after the
    // removal and find the box again after the undo.
    t_dictionary* m = jpatcher_monikerforobject(p, &jpatcher_getboxfromid(p, gensym("obj-3"))->b_ob);
    const std::string before = controller_saved(p);
    send(p, "removeobjects", Msg().s("obj-3").s("obj-1"));
    EXPECT_EQ(jpatcher_objectformoniker(p, reinterpret_cast<t_object*>(m)), nullptr);
    // All three cords touch obj-1 or obj-3, so removing the two boxes takes every cord with it,
    // and the undo has to remake them.
    EXPECT_EQ(cords(p).size(), 0u);
    jpatchercontroller_undo(c);
    EXPECT_EQ(controller_saved(p), before);
    // The box is looked up afresh, since the one remade by undo need not have the old address; its
    // id is what stays the same.
    t_object* again = jpatcher_objectformoniker(p, reinterpret_cast<t_object*>(m));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(reinterpret_cast<t_jbox*>(again)->b_id, gensym("obj-3"));
    object_free(m);
}

TEST_F(Controller, PasteIntoAnotherPatcherKeepsCordsRenamesIdsAndOffsets)
{
    t_jpatcher* other = newPatcher();
    extra.push_back(other);
    // This text has "boxes" at the top, without the "patcher" level of the start document. Its box
    // uses the id obj-2 on purpose, to clash with a copied one.
    t_dictionary* d = json(R"({"boxes":[{"box":{"qorclass":"ptest_ui","patching_rect":[300.0,300.0,40.0,20.0],"id":"obj-2"}}]})");
    jpatcher_pastefromdictionary(other, d);
    object_free(d);

    // the corner of the span of the boxes a paste made
    auto pasted_corner = [&](const std::vector<t_jbox*>& before) {
        // Starts far beyond the positions used here, so the first new box replaces it. If a paste
        // made nothing, the corner stays at 1e9 and the comparison fails.
        t_pt corner{1e9, 1e9};
        for (t_jbox* b : boxes(other)) {
            if (std::find(before.begin(), before.end(), b) != before.end())
                continue;
            t_rect r{};
            jbox_get_rect_for_sym(&b->b_ob, gensym("patching_rect"), &r);
            corner.x = std::min(corner.x, r.x);
            corner.y = std::min(corner.y, r.y);
        }
        return corner;
    };
    // The copied boxes span from the corner (10, 10). The three pastes are each 15 further on, so
    // their corners lie at 25, 40 and 55.
    send(p, "copy", Msg().s("obj-1").s("obj-2").s("obj-3"));
    for (int round = 1; round <= 3; ++round) {
        const std::vector<t_jbox*> before = boxes(other);
        send(other, "paste", Msg());
        // One box was there before, and each round adds three: 4, 7 and 10.
        ASSERT_EQ(boxes(other).size(), static_cast<size_t>(1 + 3 * round)) << "round " << round;
        const t_pt corner = pasted_corner(before);
        EXPECT_EQ(corner.x, 10.0 + 15 * round) << "round " << round;
        EXPECT_EQ(corner.y, 10.0 + 15 * round) << "round " << round;
    }
    // the cords between the copied boxes came along, the one to obj-4 did not
    EXPECT_EQ(cords(other).size(), 6u);
    for (t_jpatchline* l : cords(other)) {
        ASSERT_NE(l->box1, nullptr);
        ASSERT_NE(l->box2, nullptr);
        // A cord ending at the box that already had the id obj-2 would mean the paste looked up
        // its ends by the old ids instead of the renamed ones.
        EXPECT_NE(l->box2, jpatcher_getboxfromid(other, gensym("obj-2"))) << "the clash was renamed";
        EXPECT_NE(l->box1->b_id, gensym("obj-4"));
    }
    // a new copy in the same patcher starts again at 15
    send(other, "copy", Msg().s("obj-2"));
    const std::vector<t_jbox*> before = boxes(other);
    send(other, "paste", Msg());
    // The copied box stands at x 300 and the first paste of a new copy adds 15. Had the offset
    // carried on from the earlier pastes, it would be larger.
    EXPECT_EQ(pasted_corner(before).x, 315.0);
    // each paste is one step
    int steps = 0;
    while (jpatchercontroller_canundo(controller_ctl(other))) {
        jpatchercontroller_undo(controller_ctl(other));
        ++steps;
    }
    // Three pastes of the first copy and one of the second; copying is no step.
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(boxes(other).size(), 1u);
}

// What the stacking, background, visibility, click and presentation
// commands change: per box (in id order) its place in the stacking order and
// its flags.
std::string box_state(t_jpatcher* p)
{
    std::string out;
    // The place in the box list is written after each id, so the start document reads "obj-1:0
    // obj-2:1 obj-3:2 obj-4:3 ", and hiding obj-1 makes its part "obj-1:0h".
    const std::vector<t_jbox*> order = boxes(p);
    for (const char* id : {"obj-1", "obj-2", "obj-3", "obj-4"}) {
        // All four boxes must exist, as the result is used without a null check; this helper does
        // not suit tests that remove boxes.
        t_jbox* b = jpatcher_getboxfromid(p, gensym(id));
        const long at = std::find(order.begin(), order.end(), b) - order.begin();
        out += std::string(id) + ":" + std::to_string(at) + (b->b_background ? "b" : "") + (b->b_hidden ? "h" : "") +
               (b->b_ignoreclick ? "i" : "") + (b->b_presentation ? "p" : "") + " ";
    }
    return out;
}

// Each of the twelve commands is one undoable step: undo puts the boxes back
// as they were, redo makes the change again.
TEST_F(Controller, ArrangingCommandsAreUndoneAndRedone)
{
    using Fn = t_errorcode (*)(t_jpatchercontroller*, long, t_atom*);
    struct Case {
        const char* name;
        Fn fn;
        const char* setup;   // a command run first (not undone), or null
        std::vector<const char*> ids;
    };
    // The commands that take a flag away need a setup that sets it first; on the start document
    // they would change nothing and fail the check that the state differs.
    const std::vector<Case> cases = {
        {"bringtofront", jpatchercontroller_bringtofront, nullptr, {"obj-1"}},
        {"sendtoback", jpatchercontroller_sendtoback, nullptr, {"obj-4", "obj-3"}},
        {"bringforward", jpatchercontroller_bringforward, nullptr, {"obj-2"}},
        {"sendbackward", jpatchercontroller_sendbackward, nullptr, {"obj-3"}},
        {"includebg", jpatchercontroller_includebg, nullptr, {"obj-2", "obj-4"}},
        {"excludebg", jpatchercontroller_excludebg, "includebg", {"obj-2"}},
        {"hideobjects", jpatchercontroller_hideobjects, nullptr, {"obj-1", "obj-3"}},
        {"showobjects", jpatchercontroller_showobjects, "hide", {"obj-3"}},
        {"ignoreclick", jpatchercontroller_ignoreclick, nullptr, {"obj-2"}},
        {"respondtoclick", jpatchercontroller_respondtoclick, "ignoreclick", {"obj-2"}},
        {"addtopresentation", jpatchercontroller_addtopresentation, nullptr, {"obj-1", "obj-4"}},
        {"removefrompresentation", jpatchercontroller_removefrompresentation, "addtopresentation", {"obj-4"}},
    };
    for (const Case& k : cases) {
        t_jpatcher* q = newPatcher();
        t_dictionary* d = json(kControllerStart);
        jpatcher_pastefromdictionary(q, d);
        object_free(d);
        t_jpatchercontroller* c = controller_ctl(q);
        Msg m;
        for (const char* id : k.ids)
            m.s(id);
        // The setup gets the same ids as the command under test, so the flag is set on exactly the
        // boxes that lose it.
        if (k.setup)
            send(q, k.setup, m);
        const long steps_before = jpatchercontroller_canundo(c);
        const std::string before = box_state(q);
        EXPECT_EQ(k.fn(c, static_cast<long>(m.av.size()), m.av.data()), 0) << k.name;
        const std::string after = box_state(q);
        EXPECT_NE(after, before) << k.name << ": the command changed nothing";
        // The setup's own step does not disturb this check, because canundo answers 1 however many
        // steps there are.
        ASSERT_EQ(jpatchercontroller_canundo(c), 1) << k.name;
        jpatchercontroller_undo(c);
        EXPECT_EQ(box_state(q), before) << k.name << " undone";
        EXPECT_EQ(jpatchercontroller_canredo(c), 1) << k.name;
        jpatchercontroller_redo(c);
        EXPECT_EQ(box_state(q), after) << k.name << " redone";
        // Undone a second time to show that redo put back a step that can itself be undone.
        jpatchercontroller_undo(c);
        EXPECT_EQ(box_state(q), before) << k.name << " undone again";
        (void)steps_before;
        // Called with no ids, a command has to report an error by a result other than 0.
        EXPECT_NE(k.fn(c, 0, nullptr), 0) << k.name << ": no boxes";
        object_free(q);
    }
}

TEST_F(Controller, DuplicateOffsetsUnlessTheCallerDisabledIt)
{
    t_jpatchercontroller* c = controller_ctl(p);
    struct Case {
        long disabled;
        double x;
    };
    // obj-1 stands at x 10, so its duplicate lands at 10 + 15 = 25, or at 10 with the offset
    // disabled.
    for (Case k : {Case{0, 25.0}, Case{1, 10.0}}) {
        jpatchercontroller_disableoffset(c, k.disabled);
        send(p, "duplicate", Msg().s("obj-1"));
        t_rect r{};
        // The duplicate is the last box in the list, which is how it is found without knowing its
        // new id.
        jbox_get_rect_for_sym(&boxes(p).back()->b_ob, gensym("patching_rect"), &r);
        EXPECT_EQ(r.x, k.x) << "disabled " << k.disabled;
        // Takes the duplicate away again, so both cases start from the same document.
        jpatchercontroller_undo(c);
    }
    jpatchercontroller_disableoffset(c, 0);
}

TEST_F(Controller, BadArgumentsOpenNothing)
{
    t_jpatchercontroller* c = controller_ctl(p);
    const std::string before = controller_saved(p);
    View* v = newView(p);
    // Five messages, each wrong in its own way: a value with no object to set, offsets given as
    // longs where floats are wanted, an id without its partner, no dictionary at all, and a box
    // that does not exist. None may change the document or leave a step.
    send(p, "setattr", Msg().s("hidden").l(1));
    send(p, "moveboxes", Msg().s("patching_rect").l(1).l(1).s("obj-1"));
    send(p, "setzorder", Msg().s("obj-1"));
    send(p, "newobjects", Msg());
    send(p, "setattr", Msg().s("hidden").l(1).l(1).s("no-such-box"));
    EXPECT_EQ(controller_saved(p), before);
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);
    jpatcher_removeview(p, &v->ob);
    object_free(v);
}

TEST_F(Controller, ContradictingZOrderPairsStop)
{
    // The pairs ask for obj-1 and obj-2 in both orders, which no stacking can satisfy. Code that
    // kept swapping until all pairs held would never return, so coming back with four boxes is the
    // result wanted.
    send(p, "setzorder", Msg().s("obj-1").s("obj-2").s("obj-2").s("obj-1"));
    EXPECT_EQ(boxes(p).size(), 4u);
    jpatchercontroller_undo(controller_ctl(p));
}

// --- retyping a box ---------------------------------------------------------------------

struct TextObj {
    t_object ob;
    void* out;
};
// Filled in by setup_text_classes and read by the constructors, so that function must run before a
// box of these classes is made.
t_class* s_ctest_a = nullptr;
t_class* s_ctest_b = nullptr;
t_class* s_ctest_r = nullptr;

void* ctest_r_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<TextObj*>(object_alloc(s_ctest_r));
    x->out = outlet_new(x, nullptr);
    return x;
}

// Registered under the class's own name as the message that takes new text. It does nothing, since
// the test looks only at the box and its saved text.
void ctest_r_retype(TextObj*, t_symbol*, long, t_atom*) {}

void* ctest_a_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<TextObj*>(object_alloc(s_ctest_a));
    x->out = outlet_new(x, nullptr);
    return x;
}

void* ctest_b_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<TextObj*>(object_alloc(s_ctest_b));
    // ctest_b has this extra inlet where ctest_a has none, so retyping from one to the other also
    // changes the box's inlets.
    inlet_new(x, nullptr);
    x->out = outlet_new(x, nullptr);
    return x;
}

void ctest_int(TextObj*, t_atom_long) {}

void setup_text_classes()
{
    // One pointer guards all three classes, as they are registered together and only once in the
    // process.
    if (!s_ctest_a) {
        s_ctest_a = class_new("ctest_a", as_method(ctest_a_new), nullptr, sizeof(TextObj), nullptr, A_GIMME, 0);
        class_addmethod(s_ctest_a, as_method(ctest_int), "int", A_LONG, 0);
        class_register(gensym("box"), s_ctest_a);
        s_ctest_b = class_new("ctest_b", as_method(ctest_b_new), nullptr, sizeof(TextObj), nullptr, A_GIMME, 0);
        class_addmethod(s_ctest_b, as_method(ctest_int), "int", A_LONG, 0);
        class_register(gensym("box"), s_ctest_b);
        s_ctest_r = class_new("ctest_r", as_method(ctest_r_new), nullptr, sizeof(TextObj), nullptr, A_GIMME, 0);
        class_addmethod(s_ctest_r, as_method(ctest_int), "int", A_LONG, 0);
        class_addmethod(s_ctest_r, as_method(ctest_r_retype), "ctest_r", A_GIMME, 0);
        // Together with the "ctest_r" method this marks the class as one that takes new text in
        // place; the other two have neither and get a new object.
        s_ctest_r->c_flags |= CLASS_FLAG_RETYPEABLE;
        class_register(gensym("box"), s_ctest_r);
    }
}

TEST_F(Controller, RetypingIsOneStepThatUndoesToTheOldBoxOrText)
{
    setup_text_classes();
    auto* b = reinterpret_cast<t_jbox*>(
        newobject_sprintf(&p->p_ob, "@qorclass newobj @text \"ctest_a\" @patching_rect 200 200 60 22 @id obj-9"));
    ASSERT_NE(b, nullptr);
    // The cord is part of the saved text, so the undo of the retyping must bring it back along
    // with the old box.
    connect(p, b, 0, jpatcher_getboxfromid(p, gensym("obj-2")), 0);
    t_jpatchercontroller* c = controller_ctl(p);
    const std::string before = controller_saved(p);
    t_atom box;
    atom_setsym(&box, gensym("obj-9"));
    EXPECT_EQ(jpatchercontroller_entertext(c, &box, 0, "ctest_b"), 0);
    const std::string retyped = controller_saved(p);
    ASSERT_NE(retyped, before);
    EXPECT_NE(retyped.find("ctest_b"), std::string::npos);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "typing");
    jpatchercontroller_undo(c);
    EXPECT_EQ(controller_saved(p), before);
    jpatchercontroller_redo(c);
    EXPECT_EQ(controller_saved(p), retyped);
    // Entering the text the box already has counts as success, whereas an unknown box gives -1.
    EXPECT_EQ(jpatchercontroller_entertext(c, &box, 0, "ctest_b"), 0) << "the same text again";
    atom_setsym(&box, gensym("no-such-box"));
    EXPECT_EQ(jpatchercontroller_entertext(c, &box, 0, "ctest_a"), -1);

    // a class that takes new text in place: the step brings back the old text
    auto* r = reinterpret_cast<t_jbox*>(
        newobject_sprintf(&p->p_ob, "@qorclass newobj @text \"ctest_r 1\" @patching_rect 300 300 60 22 @id obj-20"));
    ASSERT_NE(r, nullptr);
    const std::string one = controller_saved(p);
    atom_setsym(&box, gensym("obj-20"));
    EXPECT_EQ(jpatchercontroller_entertext(c, &box, 0, "ctest_r 2"), 0);
    // The pointer is compared on purpose: the box must be kept and not remade under the same id.
    EXPECT_EQ(jpatcher_getboxfromid(p, gensym("obj-20")), r) << "the same box";
    EXPECT_NE(controller_saved(p).find("ctest_r 2"), std::string::npos);
    jpatchercontroller_undo(c);
    EXPECT_EQ(controller_saved(p), one);
}

}  // namespace
