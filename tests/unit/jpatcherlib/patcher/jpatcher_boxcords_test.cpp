// Each box's cords as the patcher keeps them for freeing and moving boxes:
// after cords are made, re-pointed, freed, remade and reordered, the list a
// box gets is exactly the cords touching it in the patcher's cord order; a
// freed box frees those cords, in that order, in every order the boxes go;
// cords orphaned on another thread still go; a patcher freed whole after its
// index was made frees every box and cord once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// The cords touching the box, walking the whole cord list (what a box's free
// did before boxes kept their own).
std::vector<t_jpatchline*> scanned(t_jpatcher* p, t_jbox* b)
{
    std::vector<t_jpatchline*> out;
    for (void* item : jpatcher_list_items(p->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        if (l->box1 == b || l->box2 == b)
            out.push_back(l);
    }
    return out;
}

std::vector<t_jpatchline*> kept(t_jpatcher* p, t_jbox* b)
{
    std::vector<t_jpatchline*> out(64);
    const long n = jpatcher_boxcords(p, b, out.data(), static_cast<long>(out.size()));
    out.resize(static_cast<size_t>(std::min<long>(n, 64)));
    return out;
}

// Every box of the patcher (and the given gone ones) against the scan.
void expectInStep(t_jpatcher* p, const std::string& where, const std::vector<t_jbox*>& gone = {})
{
    std::vector<t_jbox*> all = gone;
    for (void* b : jpatcher_list_items(p->p_boxes))
        all.push_back(static_cast<t_jbox*>(b));
    for (size_t i = 0; i < all.size(); ++i)   // a gone box is only compared, never read
        EXPECT_EQ(kept(p, all[i]), scanned(p, all[i])) << where << ": box " << i;
}

std::vector<void*> freedCords(View* v)
{
    std::vector<void*> out;
    for (const Notice& n : seen(v))
        if (n.kind == "linenotify" && n.notice == "free")
            out.push_back(n.object);
    return out;
}

t_jpatchline* pendingTo(t_jpatcher* p, t_jbox* to, long inlet)
{
    char json[128];
    snprintf(json, sizeof(json), R"({"destination":["%s",%ld]})", to->b_id->s_name, inlet);
    return cordFromJson(p, json);
}

class BoxCords : public PatcherTest {
protected:
    void TearDown() override
    {
        freeView(p, v);
        if (p)
            object_free(p);
        EXPECT_EQ(jpatchline_orphans_pending(), 0);
    }
    void make(int n)
    {
        p = newPatcher();
        v = newView(p);
        for (int i = 0; i < n; ++i)
            boxes.push_back(newBox(p, "ptest_ui", {10.0 + 60 * i, 10, 50, 20}));
    }

    t_jpatcher* p = nullptr;
    View* v = nullptr;
    std::vector<t_jbox*> boxes;
};

// How the cords of four boxes come to be: each case leaves cords whose order
// in the list and whose ends changed after they were first filed.
struct Build {
    const char* name;
    std::function<void(t_jpatcher*, std::vector<t_jbox*>&)> run;
};

const Build kBuilds[] = {
    {"ring with a self cord and a doubled pair",
     [](t_jpatcher* p, std::vector<t_jbox*>& b) {
         for (size_t i = 0; i < b.size(); ++i)
             connect(p, b[i], 0, b[(i + 1) % b.size()], 0);
         connect(p, b[2], 1, b[2], 1);
         connect(p, b[0], 1, b[1], 1);
         connect(p, b[1], 1, b[0], 1);
     }},
    {"cords made after the boxes were first asked for",
     [](t_jpatcher* p, std::vector<t_jbox*>& b) {
         expectInStep(p, "empty");
         connect(p, b[3], 0, b[0], 0);
         connect(p, b[0], 0, b[3], 1);
         connect(p, b[1], 0, b[2], 0);
     }},
    {"pending cords completed after they were filed",
     [](t_jpatcher* p, std::vector<t_jbox*>& b) {
         t_jpatchline* x = pendingTo(p, b[1], 0);
         t_jpatchline* y = pendingTo(p, b[3], 1);
         connect(p, b[2], 0, b[1], 1);
         expectInStep(p, "pending");
         object_method(x, gensym("completeconnection"), b[0], 0);
         object_method(y, gensym("completeconnection"), b[2], 1);
     }},
    {"cords freed and made again",
     [](t_jpatcher* p, std::vector<t_jbox*>& b) {
         t_jpatchline* x = connect(p, b[0], 0, b[1], 0);
         connect(p, b[1], 0, b[2], 0);
         t_jpatchline* z = connect(p, b[2], 0, b[3], 0);
         expectInStep(p, "before");
         object_free(x);
         object_free(z);
         connect(p, b[3], 0, b[0], 0);
         connect(p, b[0], 0, b[1], 0);
     }},
    {"a box with more cords than most, some freed and more made",
     [](t_jpatcher* p, std::vector<t_jbox*>& b) {
         connect(p, b[0], 0, b[1], 0);
         t_jpatchline* x = connect(p, b[0], 0, b[2], 0);
         connect(p, b[0], 0, b[3], 0);
         connect(p, b[1], 0, b[0], 0);
         t_jpatchline* y = connect(p, b[2], 0, b[0], 1);
         connect(p, b[3], 1, b[0], 1);
         t_jpatchline* z = connect(p, b[0], 1, b[0], 0);
         expectInStep(p, "seven");
         object_free(y);
         object_free(x);
         expectInStep(p, "five");
         object_free(z);
         expectInStep(p, "four");
         connect(p, b[0], 1, b[2], 1);
         connect(p, b[1], 1, b[0], 0);
     }},
    {"a box moved while the cords are made",
     [](t_jpatcher* p, std::vector<t_jbox*>& b) {
         connect(p, b[0], 0, b[1], 0);
         jbox_setrect(b[1], gensym("patching_rect"), 30, 40, 50, 20);
         connect(p, b[1], 1, b[3], 0);
         connect(p, b[2], 1, b[1], 0);
         jbox_setrect(b[1], gensym("patching_rect"), 40, 40, 50, 20);
     }},
};

TEST_F(BoxCords, FreedBoxFreesItsOwnCordsInListOrderWhateverOrderTheBoxesGo)
{
    std::vector<int> order = {0, 1, 2, 3};
    int orders = 0;
    do {
        for (const Build& build : kBuilds) {
            const std::string where = std::string(build.name) + " order " + std::to_string(order[0]) +
                                      std::to_string(order[1]) + std::to_string(order[2]) + std::to_string(order[3]);
            make(4);
            build.run(p, boxes);
            expectInStep(p, where + " built");
            std::vector<t_jbox*> gone;
            for (int i : order) {
                t_jbox* b = boxes[static_cast<size_t>(i)];
                const std::vector<t_jpatchline*> want = scanned(p, b);
                clearSeen(v);
                object_free(b);
                gone.push_back(b);
                EXPECT_EQ(freedCords(v), std::vector<void*>(want.begin(), want.end())) << where;
                for (void* item : jpatcher_list_items(p->p_lines)) {
                    auto* l = static_cast<t_jpatchline*>(item);
                    EXPECT_TRUE(l->box1 != b && l->box2 != b) << where << ": a cord of a freed box is left";
                }
                expectInStep(p, where, gone);
            }
            EXPECT_EQ(jpatcher_get_firstline(&p->p_ob), nullptr) << where;
            freeView(p, v);
            v = nullptr;
            object_free(p);
            p = nullptr;
            boxes.clear();
        }
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 24);
}

// Cords put back in their old places by undo are handed out in their new
// order: the box list follows the reordered cord list.
TEST_F(BoxCords, CordsPutBackInTheirOldPlacesAreHandedOutInThatOrder)
{
    make(3);
    t_jpatchline* first = connect(p, boxes[0], 0, boxes[1], 0);
    connect(p, boxes[1], 0, boxes[2], 0);
    connect(p, boxes[0], 1, boxes[1], 1);
    expectInStep(p, "made");
    // what undo does: the cord goes to the end of the list (its saved place)
    linklist_chuckobject(p->p_lines, first);
    linklist_append(p->p_lines, first);
    jpatcher_linesreordered(p);
    expectInStep(p, "reordered");
    const std::vector<t_jpatchline*> want = scanned(p, boxes[1]);
    ASSERT_EQ(want.size(), 3u);
    EXPECT_EQ(want.back(), first);
    clearSeen(v);
    object_free(boxes[1]);
    EXPECT_EQ(freedCords(v), std::vector<void*>(want.begin(), want.end()));
    expectInStep(p, "freed", {boxes[1]});
}

// A box freed on another thread orphans its cords at once; the main thread
// frees them (and any other orphan) with its queued notice, and the boxes'
// lists stay in step.
TEST_F(BoxCords, CordsOrphanedOnAnotherThreadGoWithTheQueuedNotice)
{
    make(4);
    connect(p, boxes[0], 0, boxes[1], 0);
    connect(p, boxes[1], 0, boxes[2], 0);
    connect(p, boxes[2], 0, boxes[3], 0);
    connect(p, boxes[3], 0, boxes[0], 0);
    expectInStep(p, "made");
    t_jbox* a = boxes[0];
    std::thread([&] { object_free(a); }).join();
    EXPECT_EQ(jpatchline_orphans_pending(), 2);
    EXPECT_EQ(linklist_getsize(p->p_lines), 4) << "the cords wait for the main thread";
    sched_dequeue();
    EXPECT_EQ(jpatchline_orphans_pending(), 0);
    EXPECT_EQ(linklist_getsize(p->p_lines), 2);
    expectInStep(p, "after", {a});
    clearSeen(v);
    const std::vector<t_jpatchline*> want = scanned(p, boxes[2]);
    object_free(boxes[2]);
    EXPECT_EQ(freedCords(v), std::vector<void*>(want.begin(), want.end()));
    EXPECT_EQ(jpatcher_get_firstline(&p->p_ob), nullptr);
}

// Many boxes with many cords (the index's tables grow while cords are made
// after it was first read), freed in a scrambled order: after each box goes,
// every box's list is still exactly its cords, and the box took its own.
TEST_F(BoxCords, ManyBoxesFreedInScrambledOrderKeepEveryListInStep)
{
    make(48);
    const size_t n = boxes.size();
    for (size_t i = 0; i < n; ++i)
        connect(p, boxes[i], 0, boxes[(i + 1) % n], 0);
    expectInStep(p, "ring");
    for (size_t i = 0; i < n; ++i) {
        connect(p, boxes[i], 1, boxes[(i * 5 + 2) % n], 1);
        connect(p, boxes[(i * 11 + 7) % n], 1, boxes[i], 0);
    }
    expectInStep(p, "made");
    std::vector<t_jbox*> gone;
    for (size_t k = 0; k < n; ++k) {
        t_jbox* b = boxes[(k * 29 + 13) % n];   // 29 is prime to 48: each box once
        const std::vector<t_jpatchline*> want = scanned(p, b);
        clearSeen(v);
        object_free(b);
        gone.push_back(b);
        EXPECT_EQ(freedCords(v), std::vector<void*>(want.begin(), want.end())) << "box " << k;
        if (k % 6 == 0)
            expectInStep(p, "after " + std::to_string(k), gone);
    }
    expectInStep(p, "all gone", gone);
    EXPECT_EQ(jpatcher_get_firstline(&p->p_ob), nullptr);
}

// A patcher freed whole after its boxes' lists were made (boxes freed and
// moved one by one before) frees each remaining box once and all cords.
TEST_F(BoxCords, PatcherFreedWholeAfterTheListsWereMadeFreesEverythingOnce)
{
    make(60);
    for (size_t i = 0; i < boxes.size(); ++i) {
        connect(p, boxes[i], 0, boxes[(i + 1) % boxes.size()], 0);
        connect(p, boxes[i], 1, boxes[(i * 7 + 3) % boxes.size()], 1);
    }
    jbox_setrect(boxes[5], gensym("patching_rect"), 300, 300, 50, 20);
    object_free(boxes[10]);
    object_free(boxes[20]);
    expectInStep(p, "some freed", {boxes[10], boxes[20]});
    events().clear();
    freeView(p, v);
    v = nullptr;
    object_free(p);
    p = nullptr;
    std::vector<void*> freed;
    for (const Event& e : events())
        if (e.what == "free")
            freed.push_back(e.who);
    EXPECT_EQ(freed.size(), boxes.size() - 2);
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(std::adjacent_find(freed.begin(), freed.end()), freed.end()) << "a box freed twice";
}

}  // namespace
