// Paste, replace and embed: a copy pasted twice gets fresh ids and its cords
// join the new boxes; a replaced box keeps id, place, name, z-order and
// cords; a patcher is held by one box; legacy text puts "#P" back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "internals/builtins.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/paste.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Index 0 is the backmost box, so a higher index means further in front. The cast relies on the
// list holding the boxes themselves.
t_jbox* box_at(t_jpatcher* p, long i)
{
    return static_cast<t_jbox*>(linklist_getindex(p->p_boxes, i));
}

// Writes each cord as "source id>destination id" in the order of the patcher's own list, with "?"
// for an end that has no box. Ports are left out, so two cords between the same boxes but on other
// ports read the same here.
std::vector<std::string> cords(t_jpatcher* p)
{
    std::vector<std::string> v;
    for (t_atom_long i = 0; i < linklist_getsize(p->p_lines); ++i) {
        auto* l = static_cast<t_jpatchline*>(linklist_getindex(p->p_lines, i));
        v.push_back(std::string(l->box1 ? l->box1->b_id->s_name : "?") + ">" + (l->box2 ? l->box2->b_id->s_name : "?"));
    }
    return v;
}

// Gives each test one empty patcher p of its own, so ids start afresh and the first pasted boxes
// can keep obj-1 and obj-2.
class Paste : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
    }
    void TearDown() override { object_free(p); }

    // The dictionary stays the caller's and is freed right after the paste. A failed ASSERT here
    // leaves only this helper, and the test that called it goes on.
    void paste(const char* json)
    {
        t_dictionary* d = dictionary_fromjson(json);
        ASSERT_TRUE(d) << json;
        jpatcher_pastefromdictionary(p, d);
        object_free(d);
    }

    t_jpatcher* p = nullptr;
};

// The ids are the ones a second paste will find taken. The last entry of "lines" has no
// "patchline" key and must add no cord: one paste makes one cord, not two.
const char* kCopy = R"({"patcher":{"boxes":[
  {"box":{"qorclass":"ptest_ui","patching_rect":[10.0,10.0,40.0,20.0],"id":"obj-1"}},
  {"box":{"qorclass":"ptest_ui","patching_rect":[10.0,60.0,40.0,20.0],"id":"obj-2"}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},{"nothing":{}}]}})";

// The first paste keeps obj-1 and obj-2. The second finds both taken, so its boxes become obj-3
// and obj-4, and its cord, written as obj-1 to obj-2, has to follow the renaming to join the new
// pair.
TEST_F(Paste, ASecondPasteGetsFreshIdsAndItsOwnCords)
{
    paste(kCopy);
    paste(kCopy);
    ASSERT_EQ(jpatcher_getcount(p), 4);
    EXPECT_EQ(box_at(p, 2)->b_id, gensym("obj-3")) << "pasted boxes come in front, in their order";
    EXPECT_EQ(box_at(p, 3)->b_id, gensym("obj-4"));
    // the newest cord first
    EXPECT_EQ(cords(p), (std::vector<std::string>{"obj-3>obj-4", "obj-1>obj-2"}));
    // the renaming lasted for that paste only
    EXPECT_EQ(p->p_renametable, nullptr);
    // Only a cord is pasted, between ids that exist. Had the renaming survived, obj-2 and obj-1
    // would be read as obj-4 and obj-3 and the cord would join the wrong pair.
    paste(R"({"lines":[{"patchline":{"source":["obj-2",1],"destination":["obj-1",1]}}]})");
    EXPECT_EQ(cords(p).front(), "obj-2>obj-1");
}

// "boxes" may stand at the top level without a "patcher" key around it, and an empty dictionary is
// accepted and changes nothing.
TEST_F(Paste, PasteWithoutPatcherKeyOrEntries)
{
    paste(R"({"boxes":[{"box":{"qorclass":"ptest_ui","patching_rect":[1.0,2.0,40.0,20.0]}}]})");
    EXPECT_EQ(jpatcher_getcount(p), 1);
    paste("{}");
    EXPECT_EQ(jpatcher_getcount(p), 1);
    EXPECT_EQ(linklist_getsize(p->p_lines), 0);
}

// Starts from a chain of three boxes, a to b to c, with b as the one to be replaced. b has a cord
// on each side, a name, a hint and the background flag, so a test can tell which of these survive.
class Replace : public Paste {
protected:
    void SetUp() override
    {
        Paste::SetUp();
        a = newBox(p, "ptest_ui", {10, 10, 40, 20});
        b = newBox(p, "ptest_ui", {10, 60, 40, 20, 2, 2, nullptr, "mid"});
        c = newBox(p, "ptest_ui", {10, 110, 40, 20});
        connect(p, a, 0, b, 1);
        connect(p, b, 1, c, 0);
        object_attr_setsym(b, gensym("hint"), gensym("old hint"));
        object_attr_setlong(b, gensym("background"), 1);
    }

    // Sends the dictionary, then the keep flag if withkeep is set, then the target's id: two atoms
    // or three, which is all av has room for. After a success the target is no longer in the
    // patcher, so callers read its id first and look the new box up by it.
    t_errorcode replace(const char* json, long keep, bool withkeep, t_jbox* target)
    {
        t_dictionary* d = dictionary_fromjson(json);
        EXPECT_TRUE(d) << json;
        t_atom av[3];
        atom_setobj(av, d);
        long n = 1;
        if (withkeep)
            atom_setlong(av + n++, keep);
        atom_setsym(av + n++, target->b_id);
        const t_errorcode err = jpatcher_replace(p, gensym("replace"), n, av);
        object_free(d);
        return err;
    }

    t_jbox *a = nullptr, *b = nullptr, *c = nullptr;
};

// Place, size and port counts all differ from b's (0, 0 against 10, 60; 70 by 30 against 40 by 20;
// 3 ports against 2), so each checked value shows whether it came from the old box or from the
// template.
const char* kTemplate =
    R"({"boxes":[{"box":{"qorclass":"ptest_ui","patching_rect":[0.0,0.0,70.0,30.0],"tin":3,"tout":3}}]})";

// The new box takes its size and ports from the template and the rest from b: x and y stay 10 and
// 60 while the width goes from 40 to 70.
TEST_F(Replace, KeepsIdPlaceNameOrderAndCords)
{
    t_symbol* id = b->b_id;
    // b went to the back of the list when it became a background box
    const long place = static_cast<long>(linklist_objptr2index(p->p_boxes, b));
    ASSERT_EQ(replace(kTemplate, 0, false, b), QOR_ERR_NONE);
    ASSERT_EQ(jpatcher_getcount(p), 3);
    t_jbox* n = jpatcher_getboxfromid(p, id);
    ASSERT_TRUE(n);
    EXPECT_EQ(jbox_numinlets(n), 3);
    // same place in the z-order
    EXPECT_EQ(box_at(p, place), n);
    EXPECT_EQ(n->b_patching_rect.x, 10.0);
    EXPECT_EQ(n->b_patching_rect.y, 60.0);
    EXPECT_EQ(n->b_patching_rect.width, 70.0);
    EXPECT_EQ(n->b_name, gensym("mid"));
    std::vector<std::string> now = cords(p);
    // Both sides are sorted because only the set of cords matters here, not the order in which
    // they lie in the list.
    std::sort(now.begin(), now.end());
    const std::string ia = a->b_id->s_name, ib = id->s_name, ic = c->b_id->s_name;
    std::vector<std::string> want{ia + ">" + ib, ib + ">" + ic};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(now, want);
    // without the keep flag the hint and background are not carried over
    EXPECT_EQ(n->b_background, 0);
    EXPECT_EQ(n->b_hint, nullptr);
}

// The flag travels as the second atom, between the dictionary and the id. With it set to 1, the
// hint and the background flag move over to the new box.
TEST_F(Replace, KeepFlagCarriesHintAndFlags)
{
    t_symbol* id = b->b_id;
    ASSERT_EQ(replace(kTemplate, 1, true, b), QOR_ERR_NONE);
    t_jbox* n = jpatcher_getboxfromid(p, id);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->b_background, 1);
    ASSERT_TRUE(n->b_hint);
    EXPECT_STREQ(n->b_hint, "old hint");
}

// The template has no presentation_rect, so its patching size is used: 5, 6, 50, 20 becomes 5, 6,
// 70, 30. Unlike the hint and the background flag, the presentation flag is carried over without
// the keep flag.
TEST_F(Replace, PresentationTakesTheTemplatePatchingSize)
{
    object_attr_setlong(b, gensym("presentation"), 1);
    t_atom r[4];
    atom_setfloat(r, 5);
    atom_setfloat(r + 1, 6);
    atom_setfloat(r + 2, 50);
    atom_setfloat(r + 3, 20);
    object_attr_setvalueof(b, gensym("presentation_rect"), 4, r);
    t_symbol* id = b->b_id;
    ASSERT_EQ(replace(kTemplate, 0, false, b), QOR_ERR_NONE);
    t_jbox* n = jpatcher_getboxfromid(p, id);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->b_presentation, 1);
    EXPECT_EQ(n->b_presentation_rect.x, 5.0);
    EXPECT_EQ(n->b_presentation_rect.y, 6.0);
    EXPECT_EQ(n->b_presentation_rect.width, 70.0);
    EXPECT_EQ(n->b_presentation_rect.height, 30.0);
}

// Malformed calls give an error and leave the three boxes alone, while an unknown id is no error
// at all.
TEST_F(Replace, BadArguments)
{
    t_atom one;
    atom_setlong(&one, 1);
    EXPECT_EQ(jpatcher_replace(p, gensym("replace"), 1, &one), -1);
    EXPECT_EQ(jpatcher_replace(nullptr, gensym("replace"), 0, nullptr), -1);
    t_atom two[2];
    atom_setlong(two, 1);
    atom_setsym(two + 1, b->b_id);
    EXPECT_EQ(jpatcher_replace(p, gensym("replace"), 2, two), -1);   // no dictionary
    // A valid dictionary that holds no boxes is an error too; the test does not fix which code it
    // gives.
    EXPECT_NE(replace(R"({"nothing":1})", 0, false, b), QOR_ERR_NONE);
    // a name that is no box is skipped
    t_dictionary* d = dictionary_fromjson(kTemplate);
    t_atom av[2];
    atom_setobj(av, d);
    atom_setsym(av + 1, gensym("obj-99"));
    EXPECT_EQ(jpatcher_replace(p, gensym("replace"), 2, av), QOR_ERR_NONE);
    EXPECT_EQ(jpatcher_getcount(p), 3);
    object_free(d);
}

// "replace" as a patch sends it, a typed message: the box made from box text
// is swapped for the template and keeps its id and its cords.
TEST_F(Paste, TypedReplaceSwapsABoxMadeFromBoxText)
{
    // Comes before the boxes are made, so that the classes named in their texts can be found.
    internals_initclass();
    t_object* add = newobject_fromboxtext(&p->p_ob, "+ 1");
    t_object* shown = newobject_fromboxtext(&p->p_ob, "print swapped");
    ASSERT_TRUE(add && shown);
    ASSERT_EQ(jpatcher_connectobj(p, add, 0, shown, 0, 0, 0, 0), 0);
    // Read before the swap, since the box behind add is replaced by the message below.
    t_symbol* id = reinterpret_cast<t_jbox*>(add)->b_id;
    t_dictionary* d = dictionary_fromjson(R"({"boxes":[{"box":{"qorclass":"newobj","text":"+ 100"}}]})");
    ASSERT_TRUE(d);
    t_atom av[2];
    atom_setobj(av, d);
    atom_setsym(av + 1, id);
    typedmess(&p->p_ob, gensym("replace"), 2, av);
    object_free(d);
    t_jbox* now = jpatcher_getboxfromid(p, id);
    ASSERT_TRUE(now);
    EXPECT_EQ(jpatcher_getcount(p), 2);
    qortest::ConsoleCapture capture;
    t_atom five;
    atom_setlong(&five, 5);
    // Sent to the object inside the box, not to the box. 5 + 100 gives 105, where the old object
    // would give 6, and the number reaches the console only if the cord to print was kept.
    typedmess(jbox_get_object(&now->b_ob), gensym("int"), 1, &five);
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "105")) << ::testing::PrintToString(capture.texts());
}

TEST_F(Paste, APatcherIsHeldByOneBox)
{
    t_jpatcher* inner = newPatcher();
    t_jbox* holder = newBox(p, "ptest_ui", {1, 1, 20, 20});
    // Set before the imbedding, because the inner patcher takes the flag over at that moment.
    p->p_noedit = 1;
    EXPECT_EQ(jpatcher_imbed(inner, &holder->b_ob), QOR_ERR_NONE);
    EXPECT_EQ(inner->p_box, &holder->b_ob);
    EXPECT_EQ(inner->p_noedit, 1);   // taken from the parent
    qortest::ConsoleCapture capture;
    EXPECT_EQ(jpatcher_imbed(inner, &holder->b_ob), -1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "patcher: already in a box"))
        << ::testing::PrintToString(capture.texts());
    // The tie to the box is undone by hand, so inner can be freed on its own while holder stays in
    // p until TearDown.
    inner->p_box = nullptr;
    object_free(inner);
}

TEST_F(Paste, LegacyTextPutsThePatcherBindingBack)
{
    t_symbol* pp = gensym("#P");
    t_jpatcher* outer = newPatcher();
    // The binding of "#P" is global to the process. It is put back before outer is freed, so the
    // symbol is not left pointing at a freed patcher.
    void* saved = pp->s_thing;
    pp->s_thing = &outer->p_ob;   // a construction in progress
    t_binbuf* bb = binbuf_new();
    const char* text = "#P brgb 255 0 0;";
    // The handle holds the characters without a closing zero, so the length is passed along with
    // it.
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(std::strlen(text)));
    std::memcpy(*h, text, std::strlen(text));
    binbuf_text(bb, h, static_cast<t_ptr_int>(std::strlen(text)));
    sysmem_freehandle(h);
    EXPECT_EQ(jpatcher_pastefrombinbuf(p, bb, 0), QOR_ERR_NONE);
    // the text reached this patcher, and the outer construction is bound again
    EXPECT_EQ(p->p_bgcolor.red, 1.0);
    EXPECT_EQ(p->p_bgcolor.green, 0.0);
    EXPECT_EQ(pp->s_thing, &outer->p_ob);
    // Green would be 0 if the colour message had reached outer, so 1 shows that it went to p
    // alone.
    EXPECT_EQ(outer->p_bgcolor.green, 1.0);
    pp->s_thing = static_cast<t_object*>(saved);
    object_free(bb);
    object_free(outer);
}

TEST_F(Paste, PreventWindowBindsTheNextPatcher)
{
    jpatcher_preventwindow(p);
    EXPECT_EQ(gensym("#PO")->s_thing, &p->p_ob);
    EXPECT_EQ(gensym("#P")->s_thing, &p->p_ob);
    jpatcher_unpreventwindow(p);
    EXPECT_EQ(gensym("#PO")->s_thing, nullptr);
    // Unpreventing clears "#PO" but not "#P", so the test unbinds that one itself before TearDown
    // frees p.
    gensym("#P")->s_thing = nullptr;
}

}  // namespace
