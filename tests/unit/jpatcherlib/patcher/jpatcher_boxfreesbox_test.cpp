// Boxes whose free frees another box of the same patcher (a box holding
// another, or one told of a box's free that frees one it holds), while the
// patcher is freed and while boxes are deleted one by one: every box is
// freed once, the patcher's own order is kept for the boxes still there, and
// the cords of a box taken along go with it, once. A box whose free frees its
// own patcher (before or after its jbox_free): the patcher is freed once,
// after that free or the "remove" it runs in, every other box once.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// A box that may hold another box of its patcher and free it when it is
// freed itself ("held"), or when a box it watches announces its free. A held
// box freed first tells its keeper, so nothing is freed from a stale pointer.
struct KeepBox {
    t_jbox b;
    KeepBox* held;
    KeepBox* keeper;
    t_object* watched;
    long heldfirst;   // free the held box before the box's own jbox_free
    long onunplug;    // free the held box when a cord from this box is unplugged
    t_jpatcher* mine;  // the patcher this box frees in its own free
    long minefirst;    // free it before the box's own jbox_free
};

// how many times a box freed its patcher
int& patchersFreed()
{
    static int n = 0;
    return n;
}

t_class*& keepClass()
{
    static t_class* c = nullptr;
    return c;
}

// how many boxes still pointed at their patcher after freeing it themselves
int& patcherKeptAfterFree()
{
    static int n = 0;
    return n;
}

// which boxes were freed, in order (a box freed twice shows twice)
std::vector<void*>& freed()
{
    static std::vector<void*> v;
    return v;
}

void* keep_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<KeepBox*>(object_alloc(keepClass()));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}

void keep_freeheld(KeepBox* x)
{
    KeepBox* h = x->held;
    x->held = nullptr;
    if (h) {
        h->keeper = nullptr;
        object_free(h);
    }
}

void keep_freemine(KeepBox* x)
{
    t_jpatcher* p = x->mine;
    x->mine = nullptr;
    if (p) {
        ++patchersFreed();
        object_free(p);
    }
}

void keep_free(KeepBox* x)
{
    freed().push_back(x);
    if (x->minefirst) {
        const bool had = x->mine != nullptr;
        keep_freemine(x);
        if (had && x->b.b_patcher)
            ++patcherKeptAfterFree();   // its jbox_free would touch the freed patcher
    }
    if (x->keeper) {
        x->keeper->held = nullptr;
        x->keeper = nullptr;
    }
    if (x->watched)
        object_detach_byptr(x, x->watched);
    x->watched = nullptr;
    if (x->heldfirst)
        keep_freeheld(x);
    jbox_free(&x->b);
    keep_freeheld(x);
    keep_freemine(x);
}

t_errorcode keep_notify(KeepBox* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg == gensym("free") && sender == x->watched && x->watched) {
        x->watched = nullptr;
        keep_freeheld(x);
    }
    return QOR_ERR_NONE;
}

void* keep_patchlineupdate(KeepBox* x, t_jpatchline* l, long kind, t_object*, long, t_object*, long)
{
    if (kind == 0 && x->onunplug && l->box1 == &x->b)
        keep_freeheld(x);
    return nullptr;
}

void setupKeep()
{
    setupClasses();
    if (keepClass())
        return;
    t_class* c = class_new("ptest_keep", as_method(keep_new), as_method(keep_free), sizeof(KeepBox), nullptr,
                           A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(keep_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(keep_patchlineupdate), "patchlineupdate", A_CANT, 0);
    class_register(gensym("box"), c);
    keepClass() = c;
}

KeepBox* keep(t_jpatcher* p, int i)
{
    return reinterpret_cast<KeepBox*>(newBox(p, "ptest_keep", {10.0 * i, 10, 50, 20, 2, 1}));
}

void hold(KeepBox* keeper, KeepBox* held)
{
    keeper->held = held;
    held->keeper = keeper;
}

// Boxes 0..n-1 made in that order (the patcher frees them in that order).
// "holds" is a list of keeper -> held, "watches" of watcher -> watched: a
// watcher frees the box it holds when the watched box announces its free;
// an "unplugs" box frees the box it holds when a cord from it is unplugged.
struct Case {
    const char* name;
    int boxes;
    std::vector<std::pair<int, int>> holds;
    std::vector<std::pair<int, int>> watches;
    bool heldfirst;
    std::vector<std::pair<int, int>> cords;   // from outlet 0 to inlet 0
    std::vector<int> order;                   // the boxes' free order when the patcher goes
    std::vector<int> unplugs = {};
    int freespatcher = -1;   // this box's free frees the patcher
    bool patcherfirst = false;   // ... before its own jbox_free
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> c = {
        {"KeeperBeforeHeld", 3, {{0, 2}}, {}, false, {}, {0, 2, 1}},
        {"KeeperBeforeHeldHeldFreedFirst", 3, {{0, 2}}, {}, true, {}, {0, 2, 1}},
        {"HeldBeforeKeeper", 3, {{2, 0}}, {}, false, {}, {0, 1, 2}},
        {"NextBoxHeld", 2, {{0, 1}}, {}, false, {}, {0, 1}},
        {"ChainTakesAllAlong", 4, {{0, 3}, {3, 2}}, {}, false, {}, {0, 3, 2, 1}},
        {"ChainHeldFirst", 4, {{0, 3}, {3, 2}}, {}, true, {}, {0, 3, 2, 1}},
        {"HeldWithCords", 4, {{1, 3}}, {}, false, {{0, 3}, {3, 2}, {1, 3}, {3, 3}}, {0, 1, 3, 2}},
        // a box's watchers hear of its free before its own free runs
        {"FreedOnNotice", 4, {{1, 3}}, {{1, 0}}, false, {}, {3, 0, 1, 2}},
        {"FreedOnNoticeWithCords", 4, {{2, 3}}, {{2, 1}}, false, {{3, 0}, {1, 3}}, {0, 3, 1, 2}},
        // the patcher frees the newest cord first: 1 -> 0 goes before 3's cords
        {"FreedWhileCordsGo", 4, {{1, 3}}, {}, false, {{3, 2}, {2, 3}, {1, 0}}, {3, 0, 1, 2}, {1}},
        {"FreedWhileOtherCordsGo", 4, {{1, 3}}, {}, true, {{3, 2}, {0, 3}, {1, 2}}, {3, 0, 1, 2}, {1}},
        // the box taken along is a few places on in the list: the patcher's
        // free reads the boxes after the one it frees, and must read them
        // afresh once a free took one of them along
        {"HeldTwoOn", 10, {{0, 2}}, {}, false, {}, {0, 2, 1, 3, 4, 5, 6, 7, 8, 9}},
        {"HeldFourOn", 10, {{0, 4}}, {}, false, {}, {0, 4, 1, 2, 3, 5, 6, 7, 8, 9}},
        {"HeldSevenOn", 10, {{0, 7}}, {}, false, {}, {0, 7, 1, 2, 3, 4, 5, 6, 8, 9}},
        {"HeldOnAndOn", 12, {{0, 2}, {2, 4}, {4, 7}, {1, 9}}, {}, true, {},
         {0, 2, 4, 7, 1, 9, 3, 5, 6, 8, 10, 11}},
        // the cords after the one being unplugged end at the box it takes
        // along: they go with that box, and are not read again
        {"CordsAheadGoWithTheBox", 10, {{1, 9}}, {}, false, {{3, 9}, {9, 4}, {5, 9}, {9, 6}, {7, 9}, {1, 0}},
         {9, 0, 1, 2, 3, 4, 5, 6, 7, 8}, {1}},
        // a box whose free frees its own patcher: the patcher goes once, once
        // that free (or the "remove" it runs in) is over
        {"FreesPatcher", 4, {}, {}, false, {{0, 1}, {1, 2}, {2, 3}}, {0, 1, 2, 3}, {}, 1},
        {"FreesPatcherFirst", 4, {}, {}, false, {{0, 1}, {1, 2}, {2, 3}}, {0, 1, 2, 3}, {}, 1, true},
        {"LastFreesPatcher", 3, {}, {}, false, {{0, 2}}, {0, 1, 2}, {}, 2},
        {"FirstFreesPatcherFirst", 3, {}, {}, false, {{0, 2}}, {0, 1, 2}, {}, 0, true},
        {"HeldFreesPatcher", 4, {{0, 2}}, {}, false, {{2, 3}}, {0, 2, 1, 3}, {}, 2},
        {"HeldFreesPatcherFirst", 4, {{0, 2}}, {}, true, {{2, 3}}, {0, 2, 1, 3}, {}, 2, true},
        {"KeeperFreesPatcher", 4, {{1, 3}}, {}, false, {{3, 0}}, {0, 1, 3, 2}, {}, 1},
    };
    return c;
}

// the patcher and its boxes as the case says
t_jpatcher* make(const Case& c, std::vector<KeepBox*>& boxes)
{
    t_jpatcher* p = newPatcher();
    for (int i = 0; i < c.boxes; ++i)
        boxes.push_back(keep(p, i));
    for (KeepBox* b : boxes)
        b->heldfirst = c.heldfirst ? 1 : 0;
    for (int u : c.unplugs)
        boxes[static_cast<size_t>(u)]->onunplug = 1;
    for (auto h : c.holds)
        hold(boxes[static_cast<size_t>(h.first)], boxes[static_cast<size_t>(h.second)]);
    for (auto w : c.watches) {
        KeepBox* watcher = boxes[static_cast<size_t>(w.first)];
        watcher->watched = &boxes[static_cast<size_t>(w.second)]->b.b_ob;
        object_attach_byptr_register(watcher, watcher->watched, gensym("box"));
    }
    for (auto k : c.cords)
        connect(p, &boxes[static_cast<size_t>(k.first)]->b, 0, &boxes[static_cast<size_t>(k.second)]->b, 0);
    if (c.freespatcher >= 0) {
        KeepBox* x = boxes[static_cast<size_t>(c.freespatcher)];
        x->mine = p;
        x->minefirst = c.patcherfirst ? 1 : 0;
    }
    return p;
}

class BoxFreesBox : public PatcherTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        setupKeep();
        freed().clear();
        patchersFreed() = 0;
        patcherKeptAfterFree() = 0;
    }
};

std::vector<int> indices(const std::vector<KeepBox*>& boxes)
{
    std::vector<int> out;
    for (void* f : freed()) {
        auto it = std::find(boxes.begin(), boxes.end(), f);
        out.push_back(it == boxes.end() ? -1 : static_cast<int>(it - boxes.begin()));
    }
    return out;
}

TEST_P(BoxFreesBox, PatcherFreesEachBoxOnceInItsOrder)
{
    const Case& c = GetParam();
    std::vector<KeepBox*> boxes;
    t_jpatcher* p = make(c, boxes);
    ASSERT_EQ(jpatcher_getcount(p), c.boxes);
    ASSERT_EQ(linklist_getsize(p->p_lines), static_cast<t_atom_long>(c.cords.size()));
    object_free(p);
    EXPECT_EQ(indices(boxes), c.order);
    EXPECT_EQ(patchersFreed(), c.freespatcher >= 0 ? 1 : 0);
}

// Boxes 0 to count - 1 were each freed exactly once.
void expectEachBoxFreedOnce(const std::vector<KeepBox*>& boxes, int count)
{
    std::vector<int> order = indices(boxes);
    std::sort(order.begin(), order.end());
    std::vector<int> each(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        each[static_cast<size_t>(i)] = i;
    EXPECT_EQ(order, each) << "each box freed once";
}

// The patcher holds no box and no cord, every box was freed exactly once, and
// the patcher is freed.
void expectAllGoneOnce(t_jpatcher* p, const std::vector<KeepBox*>& boxes, int count)
{
    EXPECT_EQ(jpatcher_getcount(p), 0);
    EXPECT_EQ(linklist_getsize(p->p_lines), 0);
    expectEachBoxFreedOnce(boxes, count);
    object_free(p);
}

// A box freed its patcher: every box was freed exactly once (those left
// by the patcher), the patcher once.
void expectFreedWithPatcher(const std::vector<KeepBox*>& boxes, int count)
{
    expectEachBoxFreedOnce(boxes, count);
    EXPECT_EQ(patchersFreed(), 1);
}

void deleteOneByOne(const Case& c, bool forward)
{
    std::vector<KeepBox*> boxes;
    t_jpatcher* p = make(c, boxes);
    // skipping the ones gone
    for (int k = 0; k < c.boxes; ++k) {
        const int i = forward ? k : c.boxes - 1 - k;
        const std::vector<void*> listed = jpatcher_list_items(p->p_boxes);
        if (std::find(listed.begin(), listed.end(), boxes[static_cast<size_t>(i)]) == listed.end())
            continue;
        jpatcher_deleteobj(p, &boxes[static_cast<size_t>(i)]->b);
        if (patchersFreed()) {
            expectFreedWithPatcher(boxes, c.boxes);
            return;
        }
        // every cord left joins two boxes still listed
        const std::vector<void*> now = jpatcher_list_items(p->p_boxes);
        for (void* item : jpatcher_list_items(p->p_lines)) {
            auto* l = static_cast<t_jpatchline*>(item);
            EXPECT_NE(std::find(now.begin(), now.end(), l->box1), now.end());
            EXPECT_NE(std::find(now.begin(), now.end(), l->box2), now.end());
        }
        EXPECT_EQ(jpatcher_getcount(p), static_cast<long>(now.size()));
    }
    expectAllGoneOnce(p, boxes, c.boxes);
}

// Deleting boxes one at a time (as a selection is deleted), first to last and
// last to first: a box takes the box it holds and that box's cords along; the
// rest stay listed and whole.
TEST_P(BoxFreesBox, DeletingBoxesOneByOneTakesTheHeldAlong)
{
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "first to last" : "last to first");
        freed().clear();
        patchersFreed() = 0;
        deleteOneByOne(GetParam(), forward);
    }
}

// Removing several boxes at once (as a selection is deleted, by pointer and by
// id): a box listed after a box that takes it along is not freed again.
void removeAll(const Case& c, bool forward, bool byid)
{
    std::vector<KeepBox*> boxes;
    t_jpatcher* p = make(c, boxes);
    std::vector<t_atom> av(static_cast<size_t>(c.boxes));
    for (int k = 0; k < c.boxes; ++k) {
        KeepBox* b = boxes[static_cast<size_t>(forward ? k : c.boxes - 1 - k)];
        if (byid)
            atom_setsym(&av[static_cast<size_t>(k)], b->b.b_id);
        else
            atom_setobj(&av[static_cast<size_t>(k)], b);
    }
    EXPECT_EQ(jpatcher_remove(p, gensym("remove"), c.boxes, av.data()), QOR_ERR_NONE);
    if (c.freespatcher >= 0)
        expectFreedWithPatcher(boxes, c.boxes);
    else
        expectAllGoneOnce(p, boxes, c.boxes);
}

TEST_P(BoxFreesBox, RemovingBoxesTogetherFreesEachOnce)
{
    for (bool forward : {true, false})
        for (bool byid : {false, true}) {
            SCOPED_TRACE(std::string(forward ? "first to last" : "last to first") + (byid ? ", by id" : ""));
            freed().clear();
            patchersFreed() = 0;
            removeAll(GetParam(), forward, byid);
        }
}

// Removing the box that frees its patcher together with some of the others:
// the boxes named go in their order, then the patcher with the rest, once.
class BoxFreesItsPatcher : public BoxFreesBox {};

TEST_P(BoxFreesItsPatcher, RemovingTheFreerWithAnotherFreesThePatcherAfter)
{
    const Case& c = GetParam();
    std::vector<KeepBox*> boxes;
    t_jpatcher* p = make(c, boxes);
    // the freer and the box before it (or after it when it is the first)
    const int other = c.freespatcher > 0 ? c.freespatcher - 1 : 1;
    t_atom av[2];
    atom_setobj(av, boxes[static_cast<size_t>(c.freespatcher)]);
    atom_setobj(av + 1, boxes[static_cast<size_t>(other)]);
    EXPECT_EQ(jpatcher_remove(p, gensym("remove"), 2, av), QOR_ERR_NONE);
    expectFreedWithPatcher(boxes, c.boxes);
    const std::vector<int> order = indices(boxes);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], c.freespatcher);
    // the other box named goes before any the patcher frees (all but those
    // the freer holds)
    const auto at = [&](int i) { return std::find(order.begin(), order.end(), i) - order.begin(); };
    for (int i = 0; i < c.boxes; ++i) {
        const bool held = std::find(c.holds.begin(), c.holds.end(), std::make_pair(c.freespatcher, i)) != c.holds.end();
        if (i != c.freespatcher && i != other && !held) {
            EXPECT_LT(at(other), at(i)) << "box " << i;
        }
    }
}

// Freeing the box directly (not through its patcher), whether it took itself
// out of the patcher (jbox_free) before freeing it or frees the patcher
// first: the patcher goes once, the other boxes with it, the freer is not
// freed again by the patcher's free and no longer points at the patcher.
class BoxFreesItsPatcherAfter : public BoxFreesBox {};

TEST_P(BoxFreesItsPatcherAfter, FreeingTheFreerDirectly)
{
    const Case& c = GetParam();
    std::vector<KeepBox*> boxes;
    make(c, boxes);
    object_free(boxes[static_cast<size_t>(c.freespatcher)]);
    expectFreedWithPatcher(boxes, c.boxes);
    EXPECT_EQ(indices(boxes)[0], c.freespatcher);
    EXPECT_EQ(patcherKeptAfterFree(), 0);
}

std::string caseName(const ::testing::TestParamInfo<Case>& i)
{
    return i.param.name;
}

// the cases with a box freeing its patcher (only those freeing it after their
// own jbox_free when "after")
std::vector<Case> patcherFreers(bool after)
{
    std::vector<Case> out;
    for (const Case& c : cases())
        if (c.freespatcher >= 0 && !(after && c.patcherfirst))
            out.push_back(c);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxFreesBox, ::testing::ValuesIn(cases()), caseName);
INSTANTIATE_TEST_SUITE_P(Cases, BoxFreesItsPatcher, ::testing::ValuesIn(patcherFreers(false)), caseName);
INSTANTIATE_TEST_SUITE_P(Cases, BoxFreesItsPatcherAfter, ::testing::ValuesIn(patcherFreers(false)), caseName);

class ManyBoxes : public PatcherTest {};

// Many boxes in a row of cords, half of the first half holding a box of the
// second: each held box goes right after its keeper, the rest in their order.
TEST_F(ManyBoxes, EachHeldBoxGoesOnceAfterItsKeeper)
{
    setupKeep();
    freed().clear();
    t_jpatcher* p = newPatcher();
    std::vector<KeepBox*> boxes;
    for (int i = 0; i < 40; ++i)
        boxes.push_back(keep(p, i));
    // every even box holds the box mirrored from the end
    for (int i = 0; i < 20; i += 2)
        hold(boxes[static_cast<size_t>(i)], boxes[static_cast<size_t>(39 - i)]);
    for (int i = 0; i + 1 < 40; ++i)
        connect(p, &boxes[static_cast<size_t>(i)]->b, 0, &boxes[static_cast<size_t>(i + 1)]->b, 0);
    object_free(p);
    std::vector<int> got = indices(boxes);
    std::vector<int> want;
    for (int i = 0; i < 40; ++i) {
        if (i >= 20 && (39 - i) % 2 == 0)
            continue;   // freed by its keeper
        want.push_back(i);
        if (i < 20 && i % 2 == 0)
            want.push_back(39 - i);
    }
    EXPECT_EQ(got, want);
}

}  // namespace
