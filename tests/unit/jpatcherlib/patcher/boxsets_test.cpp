// Sets of boxes: nested temporary marks, the cords inside and leaving a set,
// in-place filters, the boxes downstream of a set, the nearest boxes below a
// box and the query over a patcher dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/patcher/boxsets.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

t_atom box_atom(t_jbox* b)
{
    t_atom a;
    atom_setobj(&a, b);
    return a;
}

// Copies the object pointers out in list order, so a whole result can be compared with one vector.
// The array stays the caller's to free. With n at 0 the loop never reads av, so a null array gives
// an empty vector.
std::vector<void*> objects(long n, t_atom* av)
{
    std::vector<void*> v;
    for (long i = 0; i < n; ++i)
        v.push_back(atom_getobj(av + i));
    return v;
}

// Each test starts from three boxes in a column, with a cord from a to b and one from b to c. The
// boxes are 20 high with tops at 10, 60 and 110, so they never overlap and the distances below a
// are known. Only the patcher is freed at the end, so a test must free just what it was handed
// itself.
class BoxSets : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        a = newBox(p, "ptest_ui", {10, 10, 40, 20});
        b = newBox(p, "ptest_ui", {10, 60, 40, 20});
        c = newBox(p, "ptest_ui", {10, 110, 40, 20});
        ab = connect(p, a, 0, b, 0);
        bc = connect(p, b, 0, c, 0);
    }
    void TearDown() override { object_free(p); }

    t_jpatcher* p = nullptr;
    t_jbox *a = nullptr, *b = nullptr, *c = nullptr;
    t_jpatchline *ab = nullptr, *bc = nullptr;
};

// p_tempmark holds the bit in use: 0 when nobody marks, 1 for the first user, 2 for a user nested
// inside it. Marking, checking and clearing work on the current bit only, which is why a, marked
// under bit 1, reads as 0 while bit 2 is current.
TEST_F(BoxSets, NestedMarksKeepTheOuterBit)
{
    jpatcher_beginbulkupdate(p);   // takes bit 1
    EXPECT_EQ(p->p_tempmark, 1);
    t_atom outer = box_atom(a);
    jpatcher_box_marktemp(p, 1, &outer);
    jpatcher_box_pushtemp(p);
    EXPECT_EQ(p->p_tempmark, 2);
    // Clears just the nested bit. If it wiped the others too, a would no longer read as marked
    // after the pop.
    jpatcher_box_cleartemp(p);
    t_atom inner = box_atom(b);
    jpatcher_box_marktemp(p, 1, &inner);
    EXPECT_EQ(jpatcher_box_checktemp(p, a), 0);
    EXPECT_EQ(jpatcher_box_checktemp(p, b), 1);
    // jbox_counttemp adds to the counter it is given, so the counter has to start at 0. Of the
    // three boxes only b carries the current bit, hence 1.
    long counted = 0;
    for (t_jbox* x : {a, b, c})
        jbox_counttemp(x, &counted);
    EXPECT_EQ(counted, 1);
    jpatcher_box_poptemp(p);
    EXPECT_EQ(jpatcher_box_checktemp(p, a), 1);   // the outer user's mark survived
    EXPECT_EQ(jpatcher_box_checktemp(p, b), 0);
    jpatcher_box_settemp(p, c, 1);
    EXPECT_EQ(jpatcher_box_checktemp(p, c), 1);
    jpatcher_box_settemp(p, c, 0);
    EXPECT_EQ(jpatcher_box_checktemp(p, c), 0);
    EXPECT_EQ(jpatcher_box_checktemp(p, nullptr), 0);
    jpatcher_finishbulkupdate(p);
    EXPECT_EQ(p->p_tempmark, 0);
}

TEST_F(BoxSets, MarkingWithoutAPushedMarkPostsAndMarksNothing)
{
    qortest::ConsoleCapture capture;
    t_atom x = box_atom(a);
    jpatcher_box_marktemp(p, 1, &x);
    EXPECT_TRUE(capture.contains("jpatcher_box_marktemp: not inside jpatcher_box_pushtemp!"))
        << ::testing::PrintToString(capture.texts());
    // A check needs a current bit to read, so one is pushed here just to show that the refused
    // call left nothing on a.
    jpatcher_box_pushtemp(p);
    EXPECT_EQ(jpatcher_box_checktemp(p, a), 0);
    jpatcher_box_poptemp(p);
}

// With a and b as the set, the cord ab has both ends inside and bc has one. The fully connected
// call returns ab alone, while the semi connected call counts a cord with at least one end inside,
// giving 2.
TEST_F(BoxSets, CordsInsideAndLeavingASet)
{
    t_atom set[2] = {box_atom(a), box_atom(b)};
    long n = -1;
    t_atom* cords = nullptr;
    ASSERT_EQ(jpatcher_getfullyconnectedlines(p, 2, set, &n, &cords), QOR_ERR_NONE);
    EXPECT_EQ(objects(n, cords), (std::vector<void*>{ab}));
    sysmem_freeptr(cords);
    ASSERT_EQ(jpatcher_getsemiconnectedlines(p, 2, set, &n, &cords), QOR_ERR_NONE);
    EXPECT_EQ(n, 2);
    sysmem_freeptr(cords);
    // nothing inside: no array at all
    t_atom lone = box_atom(c);
    ASSERT_EQ(jpatcher_getfullyconnectedlines(p, 1, &lone, &n, &cords), QOR_ERR_NONE);
    EXPECT_EQ(n, 0);
    // cords still held the old freed pointer before this call, so a null here shows that the
    // function writes the output even when it finds nothing.
    EXPECT_EQ(cords, nullptr);
    EXPECT_EQ(jpatcher_getfullyconnectedlines(p, 1, &lone, nullptr, &cords), -1);
    EXPECT_EQ(p->p_tempmark, 0);   // every user gave its bit back
}

// Box b sits in the middle, so both cords touch it and two dictionaries come back. The caller owns
// the dictionaries as well as the array, and must free each dictionary before the array that
// points to it.
TEST_F(BoxSets, BaggedLinesRebuildTheCords)
{
    long n = 0;
    t_atom* dicts = nullptr;
    ASSERT_EQ(jpatcher_baglines(p, b, &n, &dicts), QOR_ERR_NONE);
    ASSERT_EQ(n, 2);
    for (long i = 0; i < n; ++i) {
        auto* d = static_cast<t_dictionary*>(atom_getobj(dicts + i));
        ASSERT_TRUE(d);
        EXPECT_TRUE(dictionary_hasentry(d, gensym("patchline")));
        object_free(d);
    }
    sysmem_freeptr(dicts);
}

TEST_F(BoxSets, FiltersKeepPassingObjectsInOrder)
{
    object_attr_setlong(b, gensym("hidden"), 1);
    // The filter shrinks both the list and n in place, so each run builds them afresh. Op 0 tests
    // for equality with 0: a and c pass, and negating leaves b, the one hidden box. The plain
    // number is dropped either way, so negate does not let it in.
    auto run = [&](long negate) {
        t_atom list[4] = {box_atom(a), box_atom(b), box_atom(c), {}};
        atom_setlong(list + 3, 7);   // no object: dropped
        long n = 4;
        t_atom zero;
        atom_setlong(&zero, 0);
        EXPECT_EQ(jpatcher_queryattr(p, gensym("hidden"), 0, negate, 1, &zero, &n, list), QOR_ERR_NONE);
        return objects(n, list);
    };
    EXPECT_EQ(run(0), (std::vector<void*>{a, c}));
    EXPECT_EQ(run(1), (std::vector<void*>{b}));

    t_atom list[3] = {box_atom(a), box_atom(b), box_atom(c)};
    long n = 3;
    EXPECT_EQ(jpatcher_understands(p, gensym("int"), &n, list), QOR_ERR_NONE);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(jpatcher_understands(p, gensym("nosuchmessage"), &n, list), QOR_ERR_NONE);
    EXPECT_EQ(n, 0);

    t_atom list2[3] = {box_atom(a), box_atom(b), box_atom(c)};
    n = 3;
    // Only b contains this point: it spans 10 to 50 across and 60 to 80 down, while a ends at 30
    // and c starts at 110.
    t_pt pt{20, 65};
    EXPECT_EQ(jpatcher_ptintersectsboxrect(p, &pt, gensym("patching_rect"), &n, list2), QOR_ERR_NONE);
    EXPECT_EQ(objects(n, list2), (std::vector<void*>{b}));

    t_atom list3[3] = {box_atom(a), box_atom(b), box_atom(c)};
    n = 3;
    t_atom excl = box_atom(b);
    EXPECT_EQ(jpatcher_excludeboxes(p, 1, &excl, &n, list3), QOR_ERR_NONE);
    EXPECT_EQ(objects(n, list3), (std::vector<void*>{a, c}));
    EXPECT_EQ(jpatcher_excludeboxes(p, 1, &excl, nullptr, list3), -1);
}

// A query that can't be carried out still returns QOR_ERR_NONE. The failure shows only as an
// emptied list and a posted error, so both are checked.
TEST_F(BoxSets, QueryAttrErrors)
{
    struct Case {
        long op;
        const char* attr;
        long qargc;
        const char* text;
    };
    const Case cases[] = {
        {-1, "patching_rect", 4, "jpatcher_queryattr: can't test array attr in this way"},
        {-1, "varname", 1, "jpatcher_queryattr: not meaningful on this data type"},
        {7, "hidden", 1, "jpatcher_queryattr: unknown attr_op"},
    };
    for (const Case& k : cases) {
        // A new capture per case keeps an earlier case's message from satisfying this one.
        qortest::ConsoleCapture capture;
        t_atom q[4];
        for (auto& x : q)
            atom_setlong(&x, 1);
        t_atom list[1] = {box_atom(a)};
        long n = 1;
        EXPECT_EQ(jpatcher_queryattr(p, gensym(k.attr), k.op, 0, k.qargc, q, &n, list), QOR_ERR_NONE);
        EXPECT_EQ(n, 0) << k.text;
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, k.text)) << ::testing::PrintToString(capture.texts());
    }
    // "not less": 0 is not less than 1, so hidden 0 passes op 1
    t_atom one;
    atom_setlong(&one, 1);
    t_atom list[1] = {box_atom(a)};
    long n = 1;
    // Box a is not hidden, so its value is 0. Op -1 against 1 keeps it, and op 1 with the same
    // values drops it. n is set back to 1 in between because the call overwrites it.
    EXPECT_EQ(jpatcher_queryattr(p, gensym("hidden"), -1, 0, 1, &one, &n, list), QOR_ERR_NONE);
    EXPECT_EQ(n, 1);
    n = 1;
    EXPECT_EQ(jpatcher_queryattr(p, gensym("hidden"), 1, 0, 1, &one, &n, list), QOR_ERR_NONE);
    EXPECT_EQ(n, 0);
}

// The same box is named twice, yet each box comes back once. The result includes the starting box
// a and reaches c, which is connected to a only through b.
TEST_F(BoxSets, FindConnectedAnswersEachBoxOnce)
{
    t_dictionary* ma = jpatcher_monikerforobject(p, &a->b_ob);
    ASSERT_TRUE(ma);
    t_atom twice[2];
    atom_setobj(twice, ma);
    atom_setobj(twice + 1, ma);
    long n = 0;
    t_atom* found = nullptr;
    ASSERT_EQ(jpatcher_findconnected(p, 2, twice, &n, &found), QOR_ERR_NONE);
    std::vector<void*> v = objects(n, found);
    EXPECT_EQ(n, 3);
    // boxes-list order, back to front: a new box comes in front
    EXPECT_EQ(v, (std::vector<void*>{a, b, c}));
    sysmem_freeptr(found);
    object_free(ma);
    EXPECT_EQ(p->p_tempmark, 0);
}

TEST_F(BoxSets, NeighboursBelowAreTheNearestOnes)
{
    newBox(p, "ptest_ui", {10, 60, 40, 20});   // ties with b
    long n = 0;
    t_atom* found = nullptr;
    ASSERT_EQ(jpatcher_getneighbors(p, a, 0, 1, nullptr, &n, &found), QOR_ERR_NONE);
    ASSERT_EQ(n, 1);
    // b comes first in the boxes list (d, newer, is in front of it); d at the
    // same distance does not replace it
    EXPECT_EQ(atom_getobj(found), b);
    sysmem_freeptr(found);
    // The fourth argument caps the count. With room for 5, the three boxes below a are returned,
    // and a itself is not among them.
    ASSERT_EQ(jpatcher_getneighbors(p, a, 0, 5, nullptr, &n, &found), QOR_ERR_NONE);
    EXPECT_EQ(n, 3);
    sysmem_freeptr(found);
    // Every box in this patcher is a ptest_ui, so excluding that class leaves no candidates.
    t_symbol* excluded[] = {gensym("ptest_ui"), gensym("")};
    found = nullptr;
    ASSERT_EQ(jpatcher_getneighbors(p, a, 0, 5, excluded, &n, &found), QOR_ERR_NONE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(found, nullptr);
}

// A required key may sit in the box itself or in its instance_attributes, so obj-1 and obj-2 both
// have a text. obj-3 has none and the bare 7 is no dictionary, which leaves two results.
TEST_F(BoxSets, DictionaryQueryTakesBoxesWithTheRequiredKeys)
{
    t_dictionary* d = dictionary_fromjson(R"({"patcher":{"boxes":[
        {"box":{"qorclass":"newobj","text":"a","id":"obj-1"}},
        {"box":{"qorclass":"slider","id":"obj-2","instance_attributes":{"text":"b","size":3}}},
        {"box":{"qorclass":"comment","id":"obj-3"}}, 7]}})");
    ASSERT_TRUE(d);
    t_symbol* required[] = {gensym("qorclass"), gensym("text"), nullptr};
    t_symbol* optional[] = {gensym("size"), nullptr};
    long n = 0;
    t_atom* dicts = nullptr;
    ASSERT_EQ(jpatcher_dictionary_query(d, nullptr, required, optional, &n, &dicts), QOR_ERR_NONE);
    ASSERT_EQ(n, 2);
    auto* second = static_cast<t_dictionary*>(atom_getobj(dicts + 1));
    t_atom_long size = 0;
    EXPECT_EQ(dictionary_getlong(second, gensym("size"), &size), QOR_ERR_NONE);
    EXPECT_EQ(size, 3);
    // A missing optional key does not reject a box; the key is simply absent from its result.
    EXPECT_FALSE(dictionary_hasentry(static_cast<t_dictionary*>(atom_getobj(dicts)), gensym("size")));
    for (long i = 0; i < n; ++i)
        object_free(atom_getobj(dicts + i));
    sysmem_freeptr(dicts);
    t_dictionary* empty = dictionary_new();
    // Without a patcher entry the query fails with -1 and resets n, which still held 2 from the
    // call before.
    EXPECT_EQ(jpatcher_dictionary_query(empty, nullptr, required, optional, &n, &dicts), -1);
    EXPECT_EQ(n, 0);
    object_free(empty);
    object_free(d);
}

// Writing the chosen boxes needs marks of its own while the caller's bit 1 is in use. Afterwards a
// must still be marked, b must not have gained the caller's bit, and p_tempmark must be back at 1.
TEST_F(BoxSets, WritingSelectedBoxesKeepsTheCallersMarks)
{
    jpatcher_beginbulkupdate(p);
    t_atom outer = box_atom(a);
    jpatcher_box_marktemp(p, 1, &outer);
    t_dictionary* d = dictionary_new();
    t_jbox* chosen[2] = {c, b};
    ASSERT_EQ(jpatcher_appendboxestodictionary(p, d, 2, chosen), QOR_ERR_NONE);
    long n = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("boxes"), &n, &av), QOR_ERR_NONE);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(jpatcher_box_checktemp(p, a), 1);
    EXPECT_EQ(jpatcher_box_checktemp(p, b), 0);
    EXPECT_EQ(p->p_tempmark, 1);
    // The atoms in av were read from d and are not freed separately.
    object_free(d);
    jpatcher_finishbulkupdate(p);
}

// The copy is a new array that the caller frees. A count of 0 succeeds even with null pointers,
// but a count of 2 with no source returns -1.
TEST_F(BoxSets, CopyingAtoms)
{
    t_atom src[2];
    atom_setlong(src, 1);
    atom_setlong(src + 1, 2);
    t_atom* dst = nullptr;
    EXPECT_EQ(atom_copyargv(2, src, &dst), QOR_ERR_NONE);
    ASSERT_TRUE(dst);
    EXPECT_EQ(atom_getlong(dst + 1), 2);
    sysmem_freeptr(dst);
    EXPECT_EQ(atom_copyargv(0, nullptr, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(atom_copyargv(2, nullptr, &dst), -1);
}

}  // namespace
