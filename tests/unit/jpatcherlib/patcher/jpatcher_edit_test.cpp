// Adding, connecting and removing boxes: "newobject" from box dictionaries
// (placeholders for missing classes, dictionary-constructor classes, the
// creation offset, the new-object log), "connect" with its refusals and
// texts, "disconnect", "remove".
#include <gtest/gtest.h>

#include "console_capture.h"
#include "core/object/msgstack.h"
#include "jpatcherlib/patcher/jbogus.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// A dictionary-constructor interface box that records what its dictionary held.
struct DictUi {
    // The box header comes first, so a pointer to the whole struct also works as a t_jbox or
    // t_object pointer, as the casts in the tests rely on.
    t_jbox b;
};
// Written by each run of the constructor below; a test clears it before making a box, so that an
// earlier box's result can't be taken for its own.
bool g_saw_poundP = false;

// Builds the box from the dictionary found among the atoms. Without a dictionary it returns null
// before anything is allocated, so there is nothing to release.
void* dictui_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d)
        return nullptr;
    // The entry has to be looked for here, while the constructor runs: it is gone from the
    // dictionary again once newobject returns.
    g_saw_poundP = dictionary_hasentry(d, gensym("#P"));
    auto* x = static_cast<DictUi*>(object_alloc(class_findbyname(gensym("box"), gensym("ptest_dictui"))));
    t_atom a;
    atom_setobj(&a, d);
    // jbox_new takes its arguments as atoms too, so the dictionary is wrapped in a single one.
    jbox_new(&x->b, 0, 1, &a);
    // An interface box is its own object, unlike a "newobj" box, whose b_object is the thing it
    // contains, such as a subpatcher. It is set before jbox_ready announces the box as complete.
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

void dictui_free(DictUi* x)
{
    jbox_free(&x->b);
}

class Edit : public PatcherTest {
protected:
    // A registered class outlives the test that made it, so it is looked up first and registered
    // only once per process; the patcher is new for each test.
    void SetUp() override
    {
        PatcherTest::SetUp();
        if (!class_findbyname(gensym("box"), gensym("ptest_dictui"))) {
            t_class* c = class_new("ptest_dictui", as_method(dictui_new), as_method(dictui_free), sizeof(DictUi), nullptr, A_GIMME, 0);
            // Must be set before class_register, with the class still being set up; it marks the
            // class as one built from a dictionary.
            c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
            jbox_initclass(c, 0);
            class_register(gensym("box"), c);
        }
        p = newPatcher();
    }
    // Runs before the fixture's destructor, so the patcher and the boxes still in it go before the
    // dictionaries they were made from.
    void TearDown() override { object_free(p); }

    // Parses the text, hands the dictionary to jpatcher_newobject as one atom and returns the box
    // left in the return atom, or null. The text needs an outer level with a "box" entry. The
    // error code is passed on only when a place for it is given.
    t_object* newobject(const char* json, t_errorcode* err = nullptr)
    {
        t_dictionary* d = dictionary_fromjson(json);
        t_atom a, rv;
        atom_setobj(&a, d);
        // Preset to null, so a creation that writes no result reads as "no box" and not as an
        // uninitialised atom.
        atom_setobj(&rv, nullptr);
        const t_errorcode e = jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
        if (err)
            *err = e;
        // The fixture keeps ownership: "last" lets a test look at what creation left in the
        // dictionary, and "dicts" frees it at the end.
        last = d;
        dicts.push_back(d);
        return static_cast<t_object*>(atom_getobj(&rv));
    }
    // Takes the vector by value, so tests can pass a braced list and data() still gives the
    // non-const pointer that the call wants.
    t_errorcode connectAtoms(std::vector<t_atom> av)
    {
        return jpatcher_connect(p, gensym("connect"), static_cast<long>(av.size()), av.data());
    }
    static t_atom L(t_atom_long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        return a;
    }
    static t_atom O(void* o)
    {
        t_atom a;
        atom_setobj(&a, static_cast<t_object*>(o));
        return a;
    }
    ~Edit() override
    {
        for (t_dictionary* d : dicts)
            object_free(d);
    }

    t_jpatcher* p = nullptr;
    t_dictionary* last = nullptr;
    std::vector<t_dictionary*> dicts;
};

TEST_F(Edit, ConnectRefusesDuplicatesAndBadArguments)
{
    t_jbox* a = newBox(p, "ptest_ui", {0, 0, 50, 20, 1, 1});
    t_jbox* b = newBox(p, "ptest_ui", {0, 100, 50, 20, 1, 1});
    EXPECT_EQ(connectAtoms({O(a), L(0), O(b), L(0)}), 0);
    EXPECT_EQ(connectAtoms({O(a), L(0), O(b), L(0)}), -1);
    EXPECT_EQ(linklist_getsize(p->p_lines), 1);

    qortest::ConsoleCapture capture;
    t_atom s;
    atom_setsym(&s, gensym("x"));
    // In turn: too few atoms, a symbol as the source box, a symbol as the outlet, and a symbol
    // where the optional fifth number goes.
    for (const std::vector<t_atom>& bad : std::vector<std::vector<t_atom>>{
             {O(a), L(0), O(b)}, {s, L(0), O(b), L(0)}, {O(a), s, O(b), L(0)}, {O(a), L(0), O(b), L(0), s}}) {
        // Without this, the message from an earlier round would satisfy the check for a later one.
        capture.clear();
        EXPECT_EQ(connectAtoms(bad), -1);
        EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "patcher: connect: invalid arguments"));
    }
    capture.clear();
    EXPECT_EQ(connectAtoms({L(0), L(0), L(9), L(0)}), -1) << "an index past the end: no box, no message";
    EXPECT_EQ(capture.size(), 0u);
}

TEST_F(Edit, ConnectByIndexColourAndHidden)
{
    t_jbox* front = newBox(p, "ptest_ui", {0, 0, 50, 20, 1, 1});
    t_jbox* back = newBox(p, "ptest_ui", {0, 100, 50, 20, 1, 1});   // index 0: the back-most box
    // Indices count from the back, so box 0 is the one made last and box 1 the one made first: the
    // cord runs from "back" to "front".
    EXPECT_EQ(connectAtoms({L(0), L(0), L(1), L(0)}), 0);
    auto* l = reinterpret_cast<t_jpatchline*>(p->p_lastcord);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->box1, back);
    EXPECT_EQ(l->box2, front);
    EXPECT_EQ(l->hidden, 0);

    t_jbox* c = newBox(p, "ptest_ui", {0, 200, 50, 20, 1, 1});
    // The fifth atom sets the look of the cord: -1 hides it and gives it no custom colour, while 3
    // below picks a colour by index and leaves it visible.
    EXPECT_EQ(connectAtoms({O(front), L(0), O(c), L(0), L(-1)}), 0);
    l = reinterpret_cast<t_jpatchline*>(p->p_lastcord);
    EXPECT_EQ(l->hidden, 1);
    EXPECT_EQ(l->customcolor, 0);
    EXPECT_EQ(connectAtoms({O(c), L(0), O(back), L(0), L(3)}), 0);
    l = reinterpret_cast<t_jpatchline*>(p->p_lastcord);
    t_jrgba want{};
    set_jrgba_from_boxcolor_index(3, &want);
    EXPECT_NEAR(jpatchline_colour(l).green, want.green, 1e-6);
    EXPECT_EQ(l->hidden, 0);
}

TEST_F(Edit, DisconnectAndRemove)
{
    t_jbox* a = newBox(p, "ptest_ui", {0, 0, 50, 20, 1, 1, nullptr, "named"});
    t_jbox* b = newBox(p, "ptest_ui", {0, 100, 50, 20, 1, 1});
    ASSERT_EQ(jpatcher_connectobj(p, &a->b_ob, 0, &b->b_ob, 0, 1, 0, 0), 0);
    // The same atoms are used three times: the first call removes the cord, the second finds none,
    // and the third passes only two of the four atoms.
    std::vector<t_atom> av = {O(a), L(0), O(b), L(0)};
    EXPECT_EQ(jpatcher_disconnect(p, gensym("disconnect"), 4, av.data()), 0);
    EXPECT_EQ(jpatcher_disconnect(p, gensym("disconnect"), 4, av.data()), -1);
    EXPECT_EQ(jpatcher_disconnect(p, gensym("disconnect"), 2, av.data()), -1);

    // Connected again so that the removal below has a cord to take along with the box.
    ASSERT_EQ(jpatcher_connectobj(p, &a->b_ob, 0, &b->b_ob, 0, 1, 0, 0), 0);
    t_atom byid[2];
    atom_setsym(byid, a->b_id);
    atom_setsym(byid + 1, gensym("no-such-id"));   // atoms naming nothing are skipped
    EXPECT_EQ(jpatcher_remove(p, gensym("remove"), 2, byid), 0);
    EXPECT_EQ(jpatcher_getcount(p), 1);
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("named")), nullptr);
    EXPECT_EQ(jpatcher_get_firstline(&p->p_ob), nullptr);
    EXPECT_EQ(jpatcher_remove(p, gensym("remove"), 0, nullptr), -1);
}

// While the debugger waits inside a traced message, the send it holds may run
// through any cord or box of the patcher: neither may be freed under it.
TEST_F(Edit, DisconnectAndRemoveAreRefusedInTheDebuggersTraceLoop)
{
    t_jbox* a = newBox(p, "ptest_ui", {0, 0, 50, 20, 1, 1});
    t_jbox* b = newBox(p, "ptest_ui", {0, 100, 50, 20, 1, 1});
    ASSERT_EQ(jpatcher_connectobj(p, &a->b_ob, 0, &b->b_ob, 0, 1, 0, 0), 0);
    std::vector<t_atom> av = {O(a), L(0), O(b), L(0)};
    t_atom box;
    atom_setsym(&box, b->b_id);

    // The flag is global, so it is up only for these two calls; their results are stored and
    // checked once it is down again.
    g_msg_debug_intraceloop = 1;
    const t_errorcode disconnected = jpatcher_disconnect(p, gensym("disconnect"), 4, av.data());
    const t_errorcode removed = jpatcher_remove(p, gensym("remove"), 1, &box);
    g_msg_debug_intraceloop = 0;
    EXPECT_EQ(disconnected, -1);
    EXPECT_EQ(removed, -1);
    EXPECT_EQ(linklist_getsize(p->p_lines), 1) << "the cord stays";
    EXPECT_EQ(jpatcher_getcount(p), 2) << "the box stays";

    // The same atoms now succeed, which shows that the flag caused the refusals and not the
    // arguments.
    EXPECT_EQ(jpatcher_disconnect(p, gensym("disconnect"), 4, av.data()), 0) << "out of the loop again";
    EXPECT_EQ(jpatcher_remove(p, gensym("remove"), 1, &box), 0);
    EXPECT_EQ(jpatcher_getcount(p), 1);
}

TEST_F(Edit, MissingClassMakesAPlaceholderThatKeepsItsEntryAndCords)
{
    qortest::ConsoleCapture capture;
    // A value that success doesn't return, so the 0 checked below must have been written by the
    // call.
    t_errorcode err = -5;
    t_object* o = newobject(R"({"box":{"qorclass":"nosuchthing","patching_position":[40.0,60.0],"custom":"kept"}})",
                            &err);
    ASSERT_TRUE(o);
    EXPECT_EQ(err, 0);
    auto* b = reinterpret_cast<t_jbox*>(o);
    EXPECT_EQ(object_classname(o), gensym("juibogus"));
    EXPECT_EQ(b->b_bogus, 1);
    // The entry gives only a position, 40 and 60; the width of 100 and height of 20 are the
    // placeholder's own.
    EXPECT_EQ(b->b_patching_rect.x, 40);
    EXPECT_EQ(b->b_patching_rect.width, 100);
    EXPECT_EQ(b->b_patching_rect.height, 20);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "nosuchthing: no such object"));
    EXPECT_EQ(jbox_numinlets(b), 1);

    // a cord into inlet 3 grows the inlets it needs and stays
    t_jbox* src = newBox(p, "ptest_ui", {0, 0, 50, 20, 1, 2});
    // Inlets count from 0, so inlet 3 needs four of them and the placeholder grows from 1 to 4; in
    // the same way a cord from outlet 2 leaves it with three outlets.
    ASSERT_EQ(jpatcher_connectobj(p, &src->b_ob, 1, o, 3, 1, 0, 0), 0);
    EXPECT_EQ(jbox_numinlets(b), 4);
    EXPECT_EQ(reinterpret_cast<t_jpatchline*>(p->p_lastcord)->connected, 1);
    ASSERT_EQ(jpatcher_connectobj(p, o, 2, &src->b_ob, 0, 1, 0, 0), 0);
    EXPECT_EQ(jbox_numoutlets(b), 3);

    t_dictionary* out = dictionary_new();
    // Saving must write the class name that was asked for, not "juibogus", or the patcher would
    // lose the name of the missing object.
    object_method(o, gensym("appendtodictionary"), out);
    t_symbol* cls = nullptr;
    dictionary_getsym(out, gensym("qorclass"), &cls);
    EXPECT_EQ(cls, gensym("nosuchthing"));
    t_symbol* custom = nullptr;
    dictionary_getsym(out, gensym("custom"), &custom);
    EXPECT_EQ(custom, gensym("kept"));
    EXPECT_FALSE(dictionary_hasentry(out, gensym("#P")));
    object_free(out);
}

TEST_F(Edit, DictionaryConstructorClassSeesPoundPAndReplacedArgsAreRestored)
{
    g_saw_poundP = false;
    // "replaced_args" holds the text as it stood before its argument was filled in: the box is
    // made with "5", and afterwards the dictionary has "#1" again and no "replaced_args".
    t_object* o = newobject(
        R"({"box":{"qorclass":"ptest_dictui","patching_rect":[1.0,2.0,30.0,20.0],"text":"5","replaced_args":{"text":"#1"}}})");
    ASSERT_TRUE(o);
    EXPECT_TRUE(g_saw_poundP);
    t_object* inner = nullptr;
    dictionary_getdictionary(last, gensym("box"), &inner);
    auto* d = reinterpret_cast<t_dictionary*>(inner);
    EXPECT_FALSE(dictionary_hasentry(d, gensym("#P")));
    EXPECT_FALSE(dictionary_hasentry(d, gensym("replaced_args")));
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("text"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    char* text = nullptr;
    long size = 0;
    // Given a null pointer and size 0, atom_gettext allocates the text itself, so the test has to
    // free it.
    atom_gettext(ac, av, &size, &text, 0);
    EXPECT_STREQ(text, "#1");
    sysmem_freeptr(text);
}

// An object box finds its patcher while it is made, its subpatcher's boxes
// theirs; its dictionary is left as it was given, and nothing of the patcher
// is left behind for a later box made from the same dictionary directly.
TEST_F(Edit, ObjectBoxesFindTheirPatcherAndLeaveNothingForLaterBoxes)
{
    t_object* o = newobject(R"({"box":{"qorclass":"newobj","text":"p inner","patching_rect":[1.0,2.0,60.0,22.0],
        "patcher":{"boxes":[{"box":{"qorclass":"newobj","text":"p deeper","id":"obj-1",
        "patching_rect":[5.0,5.0,60.0,22.0]}}],"lines":[]}}})");
    ASSERT_TRUE(o);
    auto* box = reinterpret_cast<t_jbox*>(o);
    EXPECT_EQ(box->b_patcher, p);
    // For an object box b_object is what the box contains, here the subpatcher made from the
    // nested "patcher" entry.
    auto* sub = reinterpret_cast<t_jpatcher*>(box->b_object);
    ASSERT_TRUE(jpatcher_is_patcher(&sub->p_ob));
    t_object* inner = jpatcher_get_firstobject(&sub->p_ob);
    ASSERT_TRUE(inner);
    EXPECT_EQ(reinterpret_cast<t_jbox*>(inner)->b_patcher, sub) << "a nested box has its own patcher";
    t_object* boxd = nullptr;
    ASSERT_EQ(dictionary_getdictionary(last, gensym("box"), &boxd), 0);
    auto* d = reinterpret_cast<t_dictionary*>(boxd);
    EXPECT_FALSE(dictionary_hasentry(d, gensym("#P")));

    // the same dictionary handed straight to the class names no patcher
    qortest::ConsoleCapture capture;
    t_atom a;
    atom_setobj(&a, d);
    // This goes round jpatcher_newobject, so nothing puts the patcher into the dictionary; a "#P"
    // left over from the first box would let this one be made in the wrong way.
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("newobj"), 1, &a), nullptr);
    EXPECT_TRUE(capture.contains("no patcher in box dictionary constructor"));
}

TEST_F(Edit, CreationOffsetAndNewObjectLog)
{
    // Both start with junk, so the 0 shows that the count is cleared even when the call fails; the
    // made-up pointer is never followed.
    long n = 5;
    t_atom* av = reinterpret_cast<t_atom*>(1);
    EXPECT_EQ(jpatcher_getnewobjects(p, &n, &av), -1);
    EXPECT_EQ(n, 0);
    jpatcher_beginlognewobjects(p);
    EXPECT_EQ(jpatcher_getnewobjects(p, &n, &av), -1) << "an empty log";
    // The offset is added to the patching position: 30 + 10 gives x 40 and 30 + 20 gives y 50. It
    // is set back to 0 right after the one creation.
    jpatcher_setoffset(p, 10, 20);
    t_object* o = newobject(R"({"box":{"qorclass":"ptest_ui","patching_rect":[30.0,30.0,50.0,20.0],
                                "presentation_rect":[5.0,5.0,0.0,20.0]}})");
    jpatcher_setoffset(p, 0, 0);
    ASSERT_TRUE(o);
    auto* b = reinterpret_cast<t_jbox*>(o);
    EXPECT_NEAR(b->b_patching_rect.x, 40, 1e-6);
    EXPECT_NEAR(b->b_patching_rect.y, 50, 1e-6);
    EXPECT_EQ(b->b_presentation_rect.x, 0) << "a presentation rectangle of width 0 stays";
    EXPECT_EQ(p->p_newestbox, o);
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 1);
    ASSERT_EQ(jpatcher_getnewobjects(p, &n, &av), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(atom_getobj(av), o);
    // The array of atoms belongs to the caller; the boxes it names do not go with it.
    sysmem_freeptr(av);
    object_free(o);
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 0) << "a freed box leaves the log";
    jpatcher_endlognewobjects(p);
    EXPECT_EQ(p->p_newobjlog, nullptr);

    // Starts at 0, the success value, so the check below fails unless the call reports an error.
    t_errorcode err = 0;
    EXPECT_EQ(newobject(R"({"box":{"patching_rect":[1.0,1.0,1.0,1.0]}})", &err), nullptr);
    EXPECT_NE(err, 0) << "no qorclass: no box";
}

}  // namespace
