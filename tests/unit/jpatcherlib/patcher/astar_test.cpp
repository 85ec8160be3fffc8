// Grid path search: paths with four and eight neighbours, start equal to the
// goal, an owner's own costs, a search that finds nothing.
#include <gtest/gtest.h>

#include <vector>

#include "jpatcherlib/patcher/astar.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

std::vector<std::pair<long, long>> path_of(t_astar* a)
{
    long count = 0;
    long* cells = nullptr;
    EXPECT_EQ(astar_getpath(a, &count, &cells), -1);   // its answer is -1 in every case
    std::vector<std::pair<long, long>> out;
    for (long i = 0; i < count; ++i)
        out.push_back({cells[2 * i], cells[2 * i + 1]});
    sysmem_freeptr(cells);
    return out;
}

TEST(GridSearch, PathsRunFromStartToGoal)
{
    struct Case {
        long orthogonal;
        long gx, gy;
        size_t cells;
        const char* what;
    };
    for (Case c : {Case {1, 2, 2, 5, "four neighbours: five cells"}, Case {0, 2, 2, 3, "eight: the diagonal"},
                   Case {0, 0, 0, 1, "start is the goal"}, Case {1, -3, 4, 8, "negative cells"}}) {
        t_astar* a = astar_new(nullptr, 1500);
        ASSERT_TRUE(a);
        a->orthogonal = c.orthogonal;
        ASSERT_EQ(astar_process(a, 0, 0, c.gx, c.gy), 0) << c.what;
        auto p = path_of(a);
        ASSERT_EQ(p.size(), c.cells) << c.what;
        EXPECT_EQ(p.front(), std::make_pair(0L, 0L)) << c.what;
        EXPECT_EQ(p.back(), std::make_pair(c.gx, c.gy)) << c.what;
        for (size_t i = 1; i < p.size(); ++i) {
            const long dx = std::labs(p[i].first - p[i - 1].first), dy = std::labs(p[i].second - p[i - 1].second);
            EXPECT_LE(dx, 1);
            EXPECT_LE(dy, 1);
            if (c.orthogonal) {
                EXPECT_EQ(dx + dy, 1) << c.what;
            }
        }
        object_free(a);
    }
}

// An owner whose cost walls off the column x = 1 between rows -5 and 5.
struct Walled {
    t_object ob;
};
long walled_cost(Walled*, t_astar* a, t_astarnode* n, long x, long y, long)
{
    if (x == 1 && y > -5 && y < 5)
        return 100000;
    return astar_movementcost(a, n, x, y);
}

TEST(GridSearch, OwnersCostSteersThePath)
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("astartest_walled", nullptr, nullptr, sizeof(Walled), nullptr, 0);
        class_addmethod(c, qor::as_method(walled_cost), "movementcost", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    auto* w = static_cast<Walled*>(object_alloc(c));
    t_astar* a = astar_new(&w->ob, 1500);
    a->orthogonal = 1;
    ASSERT_EQ(astar_process(a, 0, 0, 2, 0), 0);
    for (auto [x, y] : path_of(a))
        EXPECT_FALSE(x == 1 && y > -5 && y < 5) << x << " " << y;
    EXPECT_TRUE(astar_getclosednode(a, 2, 0));
    object_free(a);
    object_free(w);
}

TEST(GridSearch, WindowKeepsThePathsOfTheHashedSearch)
{
    // the walled search with its cells kept by position: inside a window that
    // holds the whole path, one the path leaves (the detour round the wall
    // runs beyond it), and none at all give the same path
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("astartest_walled2", nullptr, nullptr, sizeof(Walled), nullptr, 0);
        class_addmethod(c, qor::as_method(walled_cost), "movementcost", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    auto* w = static_cast<Walled*>(object_alloc(c));
    struct Case {
        long x0, y0, x1, y1;
        const char* what;
    };
    std::vector<std::pair<long, long>> expected;
    for (Case k : {Case {0, 0, 0, 0, "no window"}, Case {-20, -20, 20, 20, "around the path"},
                   Case {-2, -2, 3, 3, "the path leaves it"}, Case {100, 100, 110, 110, "far from the path"}}) {
        t_astar* a = astar_new(&w->ob, 1500);
        a->orthogonal = 1;
        astar_setwindow(a, k.x0, k.y0, k.x1, k.y1);
        ASSERT_EQ(astar_process(a, 0, 0, 2, 0), 0) << k.what;
        const auto p = path_of(a);
        if (expected.empty())
            expected = p;
        EXPECT_EQ(p, expected) << k.what;
        EXPECT_TRUE(astar_getclosednode(a, 2, 0)) << k.what;
        const auto far = p[p.size() / 2];   // the middle of the detour, five rows off
        EXPECT_GE(std::labs(far.second), 5) << k.what;
        EXPECT_TRUE(astar_getclosednode(a, far.first, far.second)) << k.what << ": a cell on the detour";
        object_free(a);
    }
    EXPECT_GT(expected.size(), 10u);
    object_free(w);
}

// A caller that knows the search's record only by its fields in order (owner,
// open list, open table, closed table, start, goal, orthogonal only, budget)
// sets orthogonal only by its place.
struct CallerView {
    t_object header;
    t_object* owner;
    void* openlist;
    void* opentable;
    void* closedtable;
    long startx, starty, goalx, goaly;
    long orthogonal;
    long budget;
};

TEST(GridSearch, OrthogonalOnlySetByItsPlaceStepsRoundTheCorner)
{
    t_astar* a = astar_new(nullptr, 1500);
    ASSERT_TRUE(a);
    auto* view = reinterpret_cast<CallerView*>(a);
    EXPECT_EQ(view->budget, 1500);
    EXPECT_EQ(view->orthogonal, 0);
    view->orthogonal = 1;
    ASSERT_EQ(astar_process(a, 0, 0, 2, 2), 0);
    EXPECT_EQ(view->startx, 0);
    EXPECT_EQ(view->goalx, 2);
    EXPECT_EQ(view->goaly, 2);
    // of equal costs the newest cell goes first: down, down, right, right
    const std::vector<std::pair<long, long>> expected {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}};
    EXPECT_EQ(path_of(a), expected);
    object_free(a);
}

// An owner whose estimate is always 0: the search spreads evenly from the start.
struct Blind {
    t_object ob;
};
long blind_heuristic(Blind*, t_astar*, long, long)
{
    return 0;
}

TEST(GridSearch, ASearchHoldsABoundedNumberOfCells)
{
    // a goal 3000 cells away with no estimate would take some 18 million cells;
    // the search stops at its bound instead of filling memory, whatever the clock
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("astartest_blind", nullptr, nullptr, sizeof(Blind), nullptr, 0);
        class_addmethod(c, qor::as_method(blind_heuristic), "heuristiccost", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    auto* b = static_cast<Blind*>(object_alloc(c));
    t_astar* a = astar_new(&b->ob, 1000000000);
    ASSERT_EQ(astar_process(a, 0, 0, 3000, 3000), -1);
    EXPECT_TRUE(path_of(a).empty());
    EXPECT_EQ(astar_process(a, 0, 0, 20, 20), 0) << "the same search object still finds a near goal";
    EXPECT_EQ(path_of(a).size(), 21u);
    object_free(a);
    object_free(b);
}

TEST(GridSearch, NoTimeLeftFindsNothing)
{
    t_astar* a = astar_new(nullptr, -1);   // the budget is used up before the first cell closes
    ASSERT_EQ(astar_process(a, 0, 0, 50, 50), -1);
    EXPECT_TRUE(path_of(a).empty());
    long count = 5;
    EXPECT_EQ(astar_getpath(nullptr, &count, nullptr), -1);
    object_free(a);
}

}  // namespace
