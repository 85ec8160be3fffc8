// Graph scheduler and parallel iterator: hand-out order, predecessors always
// finished first, every node once per pass, repeated passes, passes that can
// never finish, empty graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qor/qor.h"

namespace {

// An acyclic graph of `count` nodes with the given edges (index pairs).
struct Fixture {
    t_multigraph* g = multigraph_new(nullptr, 0);
    std::vector<t_multinode*> nodes;

    // Nodes have one inlet and one outlet, so every edge runs from port 0 to port 0. Failures use
    // EXPECT because ASSERT returns from the function, which a constructor does not allow.
    Fixture(int count, const std::vector<std::pair<int, int>>& edges)
    {
        for (int i = 0; i < count; ++i) {
            nodes.push_back(multinode_new(1, 1, nullptr, OBJ_FLAG_REF));
            multigraph_add(g, nodes.back());
        }
        for (auto [a, b] : edges)
            EXPECT_EQ(multigraph_connect(g, nodes[a], 0, nodes[b], 0, nullptr, 0), 0);
    }
    ~Fixture() { object_free(g); }
    // Gives the position in nodes, or -1 for a node of another graph. callback uses the result as
    // an index into done, so a log must be paired with the graph it was made for.
    int index(t_multinode* n) const
    {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i] == n)
                return static_cast<int>(i);
        return -1;
    }
};

// What the callbacks of one pass saw.
struct PassLog {
    const Fixture* f;
    std::vector<std::pair<int, int>> edges;
    std::mutex mutex;
    std::vector<int> order;
    // One flag per node, sized once in the constructor: atomics cannot be copied or moved, so the
    // vector must not grow and reset writes zeros in place.
    std::vector<std::atomic<int>> done;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> early{0};   // callbacks that ran before a predecessor finished
    std::set<int> workers;

    PassLog(const Fixture& fx, std::vector<std::pair<int, int>> e) : f(&fx), edges(std::move(e)), done(fx.nodes.size()) {}
    // Call it between passes, while no callback runs, since order is cleared without the lock. The
    // counters most and early are kept, so they cover all passes so far.
    void reset()
    {
        order.clear();
        for (auto& d : done)
            d = 0;
    }
};

// Runs on several workers at once. It counts itself in, checks its predecessors, does some work,
// logs the node, and marks it done last, so that a successor started too soon finds the flag still
// 0.
void callback(t_sysparallel_worker* w, t_multinode* n, void* data)
{
    auto* r = static_cast<PassLog*>(data);
    const int now = ++r->running;
    int m = r->most.load();
    // Raises most to now without a lock. A failed exchange reloads m: with now 3 and m 2, if
    // another worker stores 4 first, m becomes 4 and the loop ends.
    while (now > m && !r->most.compare_exchange_weak(m, now)) {
    }
    const int i = r->f->index(n);
    for (auto [a, b] : r->edges)
        if (b == i && !r->done[a])
            ++r->early;
    // some work, so that other workers get to overlap
    volatile long sink = 0;
    // volatile keeps the compiler from dropping the loop. The sum is 199990000, which fits a
    // 32-bit long.
    for (long k = 0; k < 20000; ++k)
        sink = sink + k;
    {
        // order and workers are plain containers, so concurrent callbacks must take turns here.
        std::lock_guard<std::mutex> lock(r->mutex);
        r->order.push_back(i);
        r->workers.insert(static_cast<int>(w ? w->id : -1));
    }
    r->done[i] = 1;
    --r->running;
}

TEST(MultigraphScheduler, AcquireAndReleaseOnOneThread)
{
    Fixture f(3, {{0, 1}, {1, 2}});
    t_multigraph_scheduler* s = multigraph_scheduler_new(f.g);
    ASSERT_NE(s, nullptr);
    // Only node 0 has no predecessor.
    EXPECT_EQ(s->ready, 1);
    EXPECT_EQ(linklist_getsize(s->unvisited), 3);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 3; ++i) {
            t_multinode* n = multigraph_scheduler_acquire(s);
            ASSERT_EQ(n, f.nodes[i]) << "pass " << pass;
            // Releasing node 0 or 1 makes its one successor ready; node 2 has none, so the last
            // release gives 0.
            EXPECT_EQ(multigraph_scheduler_release(s, n), i < 2 ? 1 : 0);
            EXPECT_EQ(n->readycount, 0);
        }
        // -1 marks a finished pass, as distinct from 0 for nothing ready at the moment. From here
        // acquire gives null until complete puts the nodes back in unvisited.
        EXPECT_EQ(s->ready, -1);
        EXPECT_EQ(multigraph_scheduler_acquire(s), nullptr);
        EXPECT_EQ(linklist_getsize(s->visited), 3);
        multigraph_scheduler_complete(s);
        EXPECT_EQ(s->ready, 1);
        EXPECT_EQ(linklist_getsize(s->unvisited), 3);
        EXPECT_EQ(linklist_getsize(s->visited), 0);
    }
    // holding the only ready node and asking again cannot hang: the pass ends
    t_multinode* a = multigraph_scheduler_acquire(s);
    EXPECT_EQ(a, f.nodes[0]);
    EXPECT_EQ(multigraph_scheduler_acquire(s), nullptr);
    object_free(s);
}

TEST(MultigraphScheduler, RefusesCyclicGraphs)
{
    Fixture f(3, {{0, 1}, {1, 2}});
    // The relaxed call is needed because multigraph_connect refuses an edge that closes a cycle.
    ASSERT_EQ(multigraph_connect_relaxed(f.g, f.nodes[2], 0, f.nodes[0], 0, nullptr, 0), 0);
    ASSERT_EQ(multigraph_connect_relaxed(f.g, f.nodes[1], 0, f.nodes[2], 0, nullptr, 0), 0);
    // closed: no sinks, so no order at all
    EXPECT_EQ(multigraph_scheduler_new(f.g), nullptr);
    EXPECT_EQ(multigraph_scheduler_new(nullptr), nullptr);
    // a cycle upstream of a sink
    Fixture g(3, {{0, 1}});
    ASSERT_EQ(multigraph_connect_relaxed(g.g, g.nodes[1], 0, g.nodes[0], 0, nullptr, 0), 0);
    // Node 2 gives the graph a sink, so unlike the closed case there is a place to start the order
    // from, and the cycle is met on the way back.
    ASSERT_EQ(multigraph_connect(g.g, g.nodes[1], 0, g.nodes[2], 0, nullptr, 0), 0);
    EXPECT_EQ(multigraph_scheduler_new(g.g), nullptr);
}

struct Shape {
    const char* name;
    int count;
    std::vector<std::pair<int, int>> edges;
    // The number of nodes without an incoming edge, which are ready before anything has run.
    int startready;
};

TEST(MultigraphScheduler, ParallelPassesRespectEveryEdge)
{
    std::vector<Shape> shapes = {
        {"chain", 3, {{0, 1}, {1, 2}}, 1},
        {"diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, 1},
        {"unconnected", 3, {}, 3},
        {"fan", 12, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 11}}, 1},
    };
    // and a random layered graph
    {
        std::mt19937 rng(11);
        Shape r{"random", 60, {}, 0};
        for (int b = 1; b < r.count; ++b)
            for (int k = 0; k < 3; ++k) {
                // a is always below b, so no cycle can arise. For b = 1 all three draws give 0 and
                // the search below keeps a single edge.
                int a = static_cast<int>(rng() % b);
                if (std::find(r.edges.begin(), r.edges.end(), std::make_pair(a, b)) == r.edges.end())
                    r.edges.emplace_back(a, b);
            }
        // Every node after 0 got at least one incoming edge, so node 0 alone starts ready.
        r.startready = 1;
        shapes.push_back(r);
    }
    for (auto& shape : shapes) {
        Fixture f(shape.count, shape.edges);
        t_multigraph_scheduler* s = multigraph_scheduler_new(f.g);
        ASSERT_NE(s, nullptr) << shape.name;
        EXPECT_EQ(s->ready, shape.startready) << shape.name;
        PassLog run(f, shape.edges);
        t_multigraph_parallel_iterator* it = multigraph_parallel_iterator_new(s, &run, callback, 4, 0);
        ASSERT_NE(it, nullptr);
        ASSERT_NE(it->task, nullptr);
        std::vector<int> first;
        for (int pass = 0; pass < 3; ++pass) {
            run.reset();
            multigraph_parallel_iterator_execute(it);
            EXPECT_EQ(s->ready, -1) << shape.name;
            std::vector<int> sorted = run.order;
            std::sort(sorted.begin(), sorted.end());
            // ASSERT rather than EXPECT, because the loop below would read past the end of a
            // shorter vector.
            ASSERT_EQ(sorted.size(), static_cast<size_t>(shape.count)) << shape.name << " pass " << pass;
            // Sorted, the log must read 0, 1, 2 and so on: a node run twice or left out shifts an
            // entry.
            for (int i = 0; i < shape.count; ++i)
                EXPECT_EQ(sorted[i], i) << shape.name;
            EXPECT_EQ(run.early.load(), 0) << shape.name;
            if (std::string(shape.name) == "chain") {
                EXPECT_EQ(run.order, (std::vector<int>{0, 1, 2}));
                EXPECT_EQ(run.most.load(), 1);
            }
            // Without this the next pass would find ready at -1 and hand out nothing.
            multigraph_scheduler_complete(s);
        }
        // The iterator works on the scheduler, so it goes first.
        multigraph_parallel_iterator_free(it);
        object_free(s);
    }
}

TEST(MultigraphScheduler, IteratorDataAndEmptyGraphs)
{
    // an empty graph: execute returns at once without a callback
    Fixture empty(0, {});
    t_multigraph_scheduler* s = multigraph_scheduler_new(empty.g);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ready, 0);
    PassLog run(empty, {});
    t_multigraph_parallel_iterator* it = multigraph_parallel_iterator_new(s, &run, callback, 3, 0);
    ASSERT_NE(it, nullptr);
    multigraph_parallel_iterator_execute(it);
    EXPECT_TRUE(run.order.empty());

    // without data the callback gets the iterator; the scheduler can be swapped
    Fixture one(1, {});
    t_multigraph_scheduler* s1 = multigraph_scheduler_new(one.g);
    t_multigraph_parallel_iterator* self = multigraph_parallel_iterator_new(s1, nullptr, nullptr, 2, 0);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->data, self);
    // Static because a lambda that captures nothing is needed to convert to a plain function
    // pointer, and it can still reach a static.
    static std::atomic<void*> got{nullptr};
    self->callback = [](t_sysparallel_worker*, t_multinode*, void* data) { got = data; };
    multigraph_parallel_iterator_execute(self);
    EXPECT_EQ(got.load(), self);
    multigraph_parallel_iterator_free(self);
    multigraph_parallel_iterator_free(nullptr);

    PassLog run1(one, {});
    multigraph_parallel_iterator_scheduler(it, s1);
    multigraph_parallel_iterator_data(it, &run1);
    // The pass run by self used up s1, so its node has to be handed back before it can run again.
    multigraph_scheduler_complete(s1);
    multigraph_parallel_iterator_execute(it);
    EXPECT_EQ(run1.order, std::vector<int>{0});
    multigraph_parallel_iterator_free(it);
    object_free(s);
    object_free(s1);
}

// A node that can never become ready (an edge from itself, added after the
// scheduler was made) ends the pass instead of leaving every worker waiting;
// the next pass still has every node.
TEST(MultigraphScheduler, StuckPassEnds)
{
    Fixture f(3, {{0, 1}, {1, 2}});
    t_multigraph_scheduler* s = multigraph_scheduler_new(f.g);
    ASSERT_NE(s, nullptr);
    // Node 1 now waits for itself. The scheduler was made before this edge; the null order below
    // shows that the graph has no valid order any more.
    ASSERT_EQ(multigraph_connect_relaxed(f.g, f.nodes[1], 0, f.nodes[1], 0, nullptr, 0), 0);
    EXPECT_EQ(multigraph_dependency_chain(f.g, nullptr), nullptr);
    PassLog run(f, {});
    t_multigraph_parallel_iterator* it = multigraph_parallel_iterator_new(s, &run, callback, 4, 0);
    for (int pass = 0; pass < 2; ++pass) {
        run.reset();
        multigraph_parallel_iterator_execute(it);
        // Node 1 waits on itself and node 2 waits on node 1, which leaves node 0 as the only one
        // to run.
        EXPECT_EQ(run.order, std::vector<int>{0});
        EXPECT_EQ(s->ready, -1);
        multigraph_scheduler_complete(s);
        // The two nodes that never ran count as well: nothing is lost from the list when a pass
        // ends early.
        EXPECT_EQ(linklist_getsize(s->unvisited), 3);
        EXPECT_EQ(linklist_getsize(s->visited), 0);
    }
    multigraph_parallel_iterator_free(it);
    object_free(s);
}

}  // namespace
