// Dependency graphs: sources and sinks, cycle refusal, port checks, removal,
// walks, dependency orders, port resizing and freeing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "probe_object.h"
#include "qor/qor.h"

namespace {

// Copies the things of a list in list order. A null list gives an empty vector, so callers need no
// check.
std::vector<void*> items(t_linklist* l)
{
    std::vector<void*> v;
    for (t_llelem* e = l ? l->l_head : nullptr; e; e = e->next)
        v.push_back(e->thing);
    return v;
}

bool has(t_linklist* l, void* p)
{
    auto v = items(l);
    return std::find(v.begin(), v.end(), p) != v.end();
}

// A graph of named nodes with one inlet and one outlet each unless asked.
struct Graph {
    t_multigraph* g = multigraph_new(nullptr, 0);
    // Raw pointers, looked up by name. The [] operator adds a null entry for a name not seen
    // before, so a misspelt name reaches the graph calls as a null node. Freeing a node leaves its
    // entry behind unless the test erases it.
    std::map<std::string, t_multinode*> n;

    ~Graph() { object_free(g); }

    // Two ports each way by default, which lets a test put a second edge between the same nodes on
    // port 1.
    t_multinode* add(const std::string& name, long ins = 2, long outs = 2)
    {
        t_multinode* x = multinode_new(ins, outs, nullptr, OBJ_FLAG_REF);
        n[name] = x;
        multigraph_add(g, x);
        return x;
    }
    // The ports come after both node names and in the order outlet, inlet, unlike
    // multigraph_connect, where each port follows its node.
    t_errorcode connect(const std::string& a, const std::string& b, long outlet = 0, long inlet = 0)
    {
        return multigraph_connect(g, n[a], outlet, n[b], inlet, nullptr, OBJ_FLAG_REF);
    }
    // Compares addresses without following them, so an item that is not a known node gives "?"
    // instead of a crash.
    std::string name(void* p) const
    {
        for (auto& [k, v] : n)
            if (v == p)
                return k;
        return "?";
    }
    // Joins the names in list order, so a comparison with "AB" checks the order of the list as
    // well as its members.
    std::string names(t_linklist* l) const
    {
        std::string s;
        for (void* p : items(l))
            s += name(p);
        return s;
    }
};

// A splits to B and C, which meet again in D. The order of the four connections matters to the
// walks, which visit B before C. A failed ASSERT leaves just this helper; the calling test goes
// on.
void diamond(Graph& d)
{
    for (auto s : {"A", "B", "C", "D"})
        d.add(s);
    ASSERT_EQ(d.connect("A", "B"), 0);
    ASSERT_EQ(d.connect("A", "C"), 0);
    ASSERT_EQ(d.connect("B", "D"), 0);
    ASSERT_EQ(d.connect("C", "D"), 0);
}

TEST(Multigraph, SourcesAndSinksFollowTheDegrees)
{
    Graph t;
    t.add("A");
    t.add("B");
    // With no edges at all, a node is a source and a sink at once.
    EXPECT_EQ(t.names(t.g->sources), "AB");
    EXPECT_EQ(t.names(t.g->sinks), "AB");

    ASSERT_EQ(t.connect("A", "B"), 0);
    EXPECT_EQ(t.names(t.g->sources), "A");
    EXPECT_EQ(t.names(t.g->sinks), "B");
    EXPECT_EQ(t.n["A"]->outdegree, 1);
    EXPECT_EQ(t.n["B"]->indegree, 1);

    // a second edge between the same nodes changes no membership
    ASSERT_EQ(t.connect("A", "B", 1, 1), 0);
    EXPECT_EQ(t.names(t.g->sources), "A");
    EXPECT_EQ(linklist_getsize(t.g->edges), 2);

    EXPECT_EQ(multigraph_disconnect(t.g, t.n["A"], 0, t.n["B"], 0), 0);
    // One edge is still there, so the degrees are 1 and neither node changes lists. Only the last
    // edge to go does that.
    EXPECT_EQ(t.names(t.g->sources), "A");
    EXPECT_EQ(multigraph_disconnect(t.g, t.n["A"], 1, t.n["B"], 1), 0);
    EXPECT_EQ(t.names(t.g->sources), "AB");
    // B stayed a sink throughout and A is appended when its outdegree falls to 0, hence BA. Among
    // the sources A stayed and B came back, hence AB.
    EXPECT_EQ(t.names(t.g->sinks), "BA");
    EXPECT_EQ(linklist_getsize(t.g->edges), 0);
    EXPECT_EQ(t.n["A"]->outdegree, 0);
    EXPECT_EQ(t.n["B"]->indegree, 0);

    // no such edge any more; null arguments do nothing
    EXPECT_EQ(multigraph_disconnect(t.g, t.n["A"], 0, t.n["B"], 0), -1);
    EXPECT_EQ(multigraph_disconnect(t.g, nullptr, 0, t.n["B"], 0), 0);
    // With a null node the relaxed call answers 0 and does nothing, while the strict one below
    // answers -1.
    EXPECT_EQ(multigraph_connect_relaxed(t.g, t.n["A"], 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(multigraph_connect(t.g, t.n["A"], 0, nullptr, 0, nullptr, 0), -1);
}

TEST(Multigraph, BadPortsMakeNoEdge)
{
    Graph t;
    t.add("A", 2, 2);
    t.add("B", 1, 0);
    // A has outlets 0 and 1, B has inlet 0 only. The rows try one past the end and -1 on each
    // side, then both ports out of range.
    struct Case {
        long outlet, inlet;
    } cases[] = {{2, 0}, {-1, 0}, {0, 1}, {0, -1}, {5, 5}};
    for (auto c : cases) {
        EXPECT_EQ(t.connect("A", "B", c.outlet, c.inlet), -1) << c.outlet << "," << c.inlet;
        // The node-level call checks ports by itself and signals a bad one with null instead of
        // -1.
        EXPECT_EQ(multinode_connect(t.n["A"], c.outlet, t.n["B"], c.inlet, nullptr, 0), nullptr);
    }
    // a node without outlets cannot be a source of edges
    EXPECT_EQ(t.connect("B", "A"), -1);
    // A refused edge must leave no trace: no entry in the graph, no raised degree, and both nodes
    // still sources.
    EXPECT_EQ(linklist_getsize(t.g->edges), 0);
    EXPECT_EQ(t.n["A"]->outdegree, 0);
    EXPECT_EQ(t.n["B"]->indegree, 0);
    EXPECT_EQ(t.names(t.g->sources), "AB");
    EXPECT_EQ(multinode_disconnect(t.n["A"], 7, t.n["B"], 0), nullptr);

    // negative port counts become zero
    t_multinode* z = multinode_new(-3, -1, nullptr, 0);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->ninlets, 0);
    EXPECT_EQ(z->noutlets, 0);
    object_free(z);
}

TEST(Multigraph, CyclesAreRefusedUnlessRelaxed)
{
    Graph t;
    t.add("A");
    t.add("B");
    t.add("C");
    ASSERT_EQ(t.connect("A", "B"), 0);
    // B can already be reached from A, so this edge would close a loop. It is refused before
    // anything is stored, as the edge count and the outdegree of B show.
    EXPECT_EQ(t.connect("B", "A"), -1);
    EXPECT_EQ(linklist_getsize(t.g->edges), 1);
    EXPECT_EQ(t.n["B"]->outdegree, 0);
    // an edge from a node to itself closes a cycle too
    EXPECT_EQ(t.connect("A", "A", 1, 1), -1);
    EXPECT_EQ(linklist_getsize(t.g->edges), 1);

    ASSERT_EQ(multigraph_connect_relaxed(t.g, t.n["B"], 0, t.n["A"], 0, nullptr, 0), 0);
    EXPECT_EQ(linklist_getsize(t.g->edges), 2);
    // C cannot lead back to B, so the strict call accepts this edge although the graph already
    // holds a cycle. It also gives the graph a sink.
    ASSERT_EQ(t.connect("B", "C"), 0);
    t_multinode* cycle = nullptr;
    EXPECT_EQ(multigraph_dependency_chain(t.g, &cycle), nullptr);
    // Going back from C the path is B, A, then B again; A is the node reported.
    EXPECT_EQ(cycle, t.n["A"]);
    cycle = t.n["C"];
    EXPECT_EQ(multinode_dependency_chain(t.n["C"], &cycle), nullptr);
    EXPECT_NE(cycle, nullptr);

    // an edge from a node to itself has no order either
    Graph u;
    u.add("A");
    u.add("B");
    ASSERT_EQ(u.connect("A", "B"), 0);
    ASSERT_EQ(multigraph_connect_relaxed(u.g, u.n["A"], 1, u.n["A"], 1, nullptr, 0), 0);
    EXPECT_EQ(multigraph_dependency_chain(u.g, &cycle), nullptr);
    EXPECT_EQ(cycle, u.n["A"]);
}

TEST(Multigraph, ClosedCycleHasNoSinksAndAnEmptyOrder)
{
    Graph t;
    t.add("A");
    t.add("B");
    ASSERT_EQ(multigraph_connect_relaxed(t.g, t.n["A"], 0, t.n["B"], 0, nullptr, 0), 0);
    ASSERT_EQ(multigraph_connect_relaxed(t.g, t.n["B"], 0, t.n["A"], 0, nullptr, 0), 0);
    EXPECT_EQ(linklist_getsize(t.g->sinks), 0);
    EXPECT_EQ(linklist_getsize(t.g->sources), 0);
    // An empty list, not null. With no sink there is nowhere to start, so the cycle is not met. A
    // caller that must notice this case has to compare the size of the order with the number of
    // nodes.
    t_linklist* order = multigraph_dependency_chain(t.g, nullptr);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(linklist_getsize(order), 0);
    object_free(order);
}

TEST(Multigraph, DependencyOrders)
{
    // Added as C, A, B, so an order that merely followed insertion would give CAB and fail.
    Graph c;
    c.add("C");
    c.add("A");
    c.add("B");
    ASSERT_EQ(c.connect("A", "B"), 0);
    ASSERT_EQ(c.connect("B", "C"), 0);
    t_linklist* order = multigraph_dependency_chain(c.g, nullptr);
    EXPECT_EQ(c.names(order), "ABC");
    object_free(order);
    // Asked of one node, the order holds that node and what it depends on. C comes after B and is
    // left out.
    order = multinode_dependency_chain(c.n["B"], nullptr);
    EXPECT_EQ(c.names(order), "AB");
    object_free(order);

    Graph d;
    diamond(d);
    order = multigraph_dependency_chain(d.g, nullptr);
    // The names are copied out before the list is freed. B and C do not depend on each other, so
    // either may come first and only the ends are checked.
    std::string s = d.names(order);
    object_free(order);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s.front(), 'A');
    EXPECT_EQ(s.back(), 'D');
}

// Random acyclic graphs: every node once, after every node with an edge into it.
TEST(Multigraph, DependencyOrderOfRandomGraphsRespectsEveryEdge)
{
    // A fixed seed, so a failing round can be run again with the same graphs.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        // From 2 to 41 nodes.
        const int count = 2 + static_cast<int>(rng() % 40);
        t_multigraph* g = multigraph_new(nullptr, 0);
        std::vector<t_multinode*> nodes;
        for (int i = 0; i < count; ++i) {
            nodes.push_back(multinode_new(3, 3, nullptr, 0));
            multigraph_add(g, nodes.back());
        }
        // edges only from a lower to a higher position of a random permutation
        std::vector<int> rank(count);
        for (int i = 0; i < count; ++i)
            rank[i] = i;
        std::shuffle(rank.begin(), rank.end(), rng);
        std::vector<std::pair<int, int>> edges;
        for (int k = 0; k < count * 2; ++k) {
            int a = static_cast<int>(rng() % count), b = static_cast<int>(rng() % count);
            // Edges must climb in rank, which rules out cycles. Equal ranks mean a and b are the
            // same node, so this skips self edges too.
            if (rank[a] >= rank[b])
                continue;
            // Only edges the graph accepted are recorded, so the checks below do not demand an
            // order for one that was never made.
            if (multigraph_connect(g, nodes[a], rng() % 3, nodes[b], rng() % 3, nullptr, 0) == 0)
                edges.emplace_back(a, b);
        }
        t_linklist* order = multigraph_dependency_chain(g, nullptr);
        ASSERT_NE(order, nullptr);
        auto v = items(order);
        ASSERT_EQ(v.size(), static_cast<size_t>(count)) << "round " << round;
        std::map<void*, size_t> pos;
        for (size_t i = 0; i < v.size(); ++i)
            pos[v[i]] = i;
        // A node listed twice would share one key and make the map smaller than the vector.
        EXPECT_EQ(pos.size(), v.size());
        for (auto [a, b] : edges)
            EXPECT_LT(pos[nodes[a]], pos[nodes[b]]) << "round " << round;
        object_free(order);

        // one edge back against the order closes a cycle: never a crash, and a cycle node when refused
        int a = static_cast<int>(rng() % count), b = static_cast<int>(rng() % count);
        // Turning the first edge around is sure to close a cycle. Without any edges the two random
        // nodes are used as drawn, and they may be the same.
        if (!edges.empty()) {
            a = edges[0].second;
            b = edges[0].first;
        }
        // The && binds before the ?, so 0 is expected only for a graph without edges and two
        // different nodes. In all other cases the edge closes a cycle and must be refused.
        EXPECT_EQ(multigraph_connect(g, nodes[a], 0, nodes[b], 0, nullptr, 0), edges.empty() && a != b ? 0 : -1);
        // Adds the edge that the strict call refused, so that the order is asked of a graph with a
        // real cycle.
        multigraph_connect_relaxed(g, nodes[a], 0, nodes[b], 0, nullptr, 0);
        t_multinode* cycle = nullptr;
        order = multigraph_dependency_chain(g, &cycle);
        // a cycle is either found, or its nodes lead to no sink and stay out of the order
        if (order) {
            if (!edges.empty() || a == b) {
                EXPECT_LT(linklist_getsize(order), count) << "round " << round;
            }
            object_free(order);
        } else {
            // A null order must come with a node to blame.
            EXPECT_NE(cycle, nullptr);
        }
        object_free(g);
    }
}

TEST(Multigraph, RemoveDisconnectsAndReportsTheCount)
{
    Graph t;
    diamond(t);
    // The result is the number of nodes left, 3 of 4, not an error code.
    EXPECT_EQ(multigraph_remove(t.g, t.n["B"]), 3);
    EXPECT_EQ(linklist_getsize(t.g->edges), 2);
    EXPECT_EQ(t.n["A"]->outdegree, 1);
    EXPECT_EQ(t.n["D"]->indegree, 1);
    EXPECT_EQ(t.n["B"]->indegree + t.n["B"]->outdegree, 0);
    // B has no edges now, which would make a node in the graph both a source and a sink. Having
    // left the graph, it must be in neither list.
    EXPECT_FALSE(has(t.g->sources, t.n["B"]));
    EXPECT_FALSE(has(t.g->sinks, t.n["B"]));
    // removing again changes nothing
    EXPECT_EQ(multigraph_remove(t.g, t.n["B"]), 3);
    // Removing takes the node out but does not free it, so the test has to.
    object_free(t.n["B"]);

    EXPECT_EQ(multigraph_remove(t.g, t.n["C"]), 2);
    // C carried the last path, so A and D stand alone. A was a source already and D joins behind
    // it; among the sinks D was there and A joins.
    EXPECT_EQ(t.names(t.g->sources), "AD");
    EXPECT_EQ(t.names(t.g->sinks), "DA");
    object_free(t.n["C"]);
    EXPECT_EQ(multigraph_remove(t.g, t.n["A"]), 1);
    EXPECT_EQ(multigraph_remove(t.g, t.n["D"]), 0);
    EXPECT_EQ(linklist_getsize(t.g->sources) + linklist_getsize(t.g->sinks), 0);
    object_free(t.n["A"]);
    object_free(t.n["D"]);
    // adding the same node twice keeps one entry
    t_multinode* x = t.add("X");
    // Still 1, the node count, so the second add made no new entry.
    EXPECT_EQ(multigraph_add(t.g, x), 1);
    EXPECT_EQ(linklist_getsize(t.g->sources), 1);
}

struct Seen {
    const Graph* g;
    std::string order;
    // The item at which note asks to stop. Null matches no item, so the walk runs to its end.
    void* stop = nullptr;
};

// Logs the name and returns 1 at the stop item. In the rows below this cuts the whole walk short:
// stopping at B leaves B, where the plain walk from A gives BDCD.
long note(void* item, void* data)
{
    auto* s = static_cast<Seen*>(data);
    s->order += s->g->name(item);
    return item == s->stop ? 1 : 0;
}

// Casts the item to an edge, so it must only be used for walks that pass edges. Prints source then
// destination, whichever way the walk goes.
long note_edge(void* item, void* data)
{
    auto* s = static_cast<Seen*>(data);
    auto* e = static_cast<t_multiedge*>(item);
    s->order += s->g->name(e->src) + s->g->name(e->dst) + " ";
    return 0;
}

TEST(Multigraph, Walks)
{
    Graph t;
    diamond(t);
    // With flags 0 the walk from A goes deep first: B, its child D, then C and D again, as D is
    // reached by two paths. A itself is not logged. The other rows differ from this one in
    // direction, repeats, depth, start node or stopping.
    struct Case {
        const char* from;
        long flags;
        const char* stop;
        const char* expect;
    } cases[] = {
        {"D", 8 | 1, nullptr, "BAC"},
        {"D", 1, nullptr, "BACA"},
        {"A", 0, nullptr, "BDCD"},
        {"A", 8, nullptr, "BDC"},
        {"A", 32, nullptr, "BC"},
        {"A", 64 | 8, nullptr, "ABDC"},
        {"A", 64 | 16, "A", "A"},
        {"A", 16, "B", "B"},
        {"A", 16, "C", "BDC"},
        {"D", 8 | 1 | 32, nullptr, "BC"},
        {"A", 1, nullptr, ""},
    };
    for (auto& c : cases) {
        Seen s{&t, "", c.stop ? t.n.at(c.stop) : nullptr};
        EXPECT_EQ(multinode_iterfun(t.n[c.from], c.flags, note, &s), 0);
        EXPECT_EQ(s.order, c.expect) << c.from << " flags " << c.flags;
    }
    Seen e{&t, ""};
    multinode_iterfun(t.n["D"], 1 | 2 | 64, note_edge, &e);
    // Backwards from D: the edge from B, then the one from A into B, then the same through C.
    EXPECT_EQ(e.order, "BD AB CD AC ");

    EXPECT_EQ(multinode_hasdescendant(t.n["A"], t.n["D"]), 1);
    // B and C are siblings: both lead to D, but neither to the other.
    EXPECT_EQ(multinode_hasdescendant(t.n["B"], t.n["C"]), 0);
    EXPECT_EQ(multinode_hasdescendant(t.n["D"], t.n["A"]), 0);
    // A node does not count as its own descendant.
    EXPECT_EQ(multinode_hasdescendant(t.n["A"], t.n["A"]), 0);
    EXPECT_EQ(multinode_hasdescendant(nullptr, t.n["A"]), 0);
}

TEST(Multigraph, ResizeKeepsRemainingPorts)
{
    Graph t;
    t.add("A", 1, 3);
    t.add("B", 3, 1);
    ASSERT_EQ(t.connect("A", "B", 0, 0), 0);
    ASSERT_EQ(t.connect("A", "B", 2, 2), 0);
    // the caller disconnects the edges of ports it removes first
    ASSERT_EQ(multigraph_disconnect(t.g, t.n["A"], 2, t.n["B"], 2), 0);
    // The result is -1 although the ports do change, so the test reads the counts and not the
    // return value.
    EXPECT_EQ(multinode_resizeio(t.n["A"], 4, 1), -1);
    EXPECT_EQ(t.n["A"]->ninlets, 4);
    EXPECT_EQ(t.n["A"]->noutlets, 1);
    // The edge on outlet 0 has to survive the shrink from three outlets to one.
    EXPECT_EQ(linklist_getsize(t.n["A"]->outlets[0]), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(linklist_getsize(t.n["A"]->inlets[i]), 0);
    // Outlet 1 existed before the resize and is out of range now.
    EXPECT_EQ(t.connect("A", "B", 1, 0), -1);
    EXPECT_EQ(multinode_resizeio(t.n["B"], -2, 1), -1);
    EXPECT_EQ(t.n["B"]->ninlets, 0);
    EXPECT_EQ(multinode_resizeio(nullptr, 1, 1), -1);
}

TEST(Multigraph, FreeingReleasesDataAndUnhooksEdges)
{
    // data freed by the flags: memory, object, kept
    void* mem = sysmem_newptr(32);
    t_multinode* m = multinode_new(1, 1, mem, OBJ_FLAG_MEMORY);
    probe::t_probe* obj = probe::make();
    t_multinode* o = multinode_new(1, 1, obj, OBJ_FLAG_OBJ);
    t_linklist* kept = linklist_new();
    t_multinode* k = multinode_new(1, 1, kept, OBJ_FLAG_DATA);
    ASSERT_TRUE(m && o && k);

    // a node freed while connected leaves no edge on the other node's ports
    t_multiedge* e = multinode_connect(m, 0, k, 0, sysmem_newptr(8), OBJ_FLAG_MEMORY);
    ASSERT_NE(e, nullptr);
    object_free(m);
    EXPECT_EQ(linklist_getsize(k->inlets[0]), 0);
    EXPECT_EQ(k->indegree, 0);
    object_free(e);
    // The object belongs to its node: it outlives the freeing of m and goes only when o does.
    EXPECT_TRUE(probe::alive(obj));
    object_free(o);
    EXPECT_FALSE(probe::alive(obj));
    object_free(k);
    object_free(kept);   // still ours

    // a graph frees its nodes and edges
    t_multigraph* g = multigraph_new(nullptr, 1);
    t_multinode* a = multinode_new(1, 1, sysmem_newptr(4), OBJ_FLAG_MEMORY);
    t_multinode* b = multinode_new(1, 1, nullptr, 0);
    multigraph_add(g, a);
    multigraph_add(g, b);
    ASSERT_EQ(multigraph_connect(g, a, 0, b, 0, sysmem_newptr(4), OBJ_FLAG_MEMORY), 0);
    object_free(g);
}

TEST(Multigraph, FreeingANodeKeepsSourcesAndSinksCurrent)
{
    Graph t;
    t.add("A");
    t.add("B");
    t.add("C");
    ASSERT_EQ(t.connect("A", "B"), 0);
    ASSERT_EQ(t.connect("B", "C"), 0);
    EXPECT_EQ(t.names(t.g->sources), "A");
    EXPECT_EQ(t.names(t.g->sinks), "C");

    // B freed while still in the graph: it leaves the graph, and its
    // neighbours become a sink and a source.
    object_free(t.n["B"]);
    // name compares addresses, and a later node could get the address of the freed one and be
    // taken for B.
    t.n.erase("B");
    EXPECT_EQ(t.names(t.g->nodes), "AC");
    EXPECT_EQ(t.names(t.g->sources), "AC");
    EXPECT_EQ(t.names(t.g->sinks), "CA");
    t_linklist* order = multigraph_dependency_chain(t.g, nullptr);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(linklist_getsize(order), 2);
    object_free(order);

    // A node outside the graph, connected to one inside, freed: the inner node
    // has no edge left and is a sink again.
    t_multinode* outside = multinode_new(1, 1, nullptr, OBJ_FLAG_REF);
    // This call bypasses the graph, so A stays in the sinks although it has an outgoing edge now.
    // The chuck below corrects that by hand.
    ASSERT_NE(multinode_connect(t.n["A"], 0, outside, 0, nullptr, OBJ_FLAG_REF), nullptr);
    // Fetched before outside is freed, because afterwards no port lists the edge and it could not
    // be found to free it.
    t_multiedge* e = reinterpret_cast<t_multiedge*>(linklist_getindex(t.n["A"]->outlets[0], 0));
    linklist_chuckobject(t.g->sinks, t.n["A"]);   // as the graph would after such a connection
    object_free(outside);
    EXPECT_EQ(t.n["A"]->outdegree, 0);
    EXPECT_TRUE(has(t.g->sinks, t.n["A"]));
    object_free(e);

    // A node that is not in the graph is not removed from it.
    t_multinode* stranger = multinode_new(1, 1, nullptr, OBJ_FLAG_REF);
    // The count stays at 2, A and C.
    EXPECT_EQ(multigraph_remove(t.g, stranger), 2);
    object_free(stranger);
}

// Clients of a graph hear of every change, with the item.
struct Listener {
    t_object ob;
    std::vector<std::pair<t_symbol*, void*>>* heard;
};

// Logs the message name with the item it concerns. The test compares these pairs in order.
void* listener_notify(Listener* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    x->heard->emplace_back(msg, data);
    return nullptr;
}

TEST(Multigraph, ClientsHearChanges)
{
    // A static, so the class is registered once even when the test is repeated in one process.
    static t_class* c = [] {
        t_class* k = class_new("multigraph_test_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(k, as_method(listener_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    std::vector<std::pair<t_symbol*, void*>> heard;
    auto* l = static_cast<Listener*>(object_alloc(c));
    l->heard = &heard;
    Graph t;
    // Attached before the first add, or that message would be missed.
    ASSERT_EQ(object_attach_byptr_register(l, t.g, gensym("nobox")), 0);
    t_multinode* a = t.add("A");
    t_multinode* b = t.add("B");
    ASSERT_EQ(t.connect("A", "B"), 0);
    t_multiedge* e = static_cast<t_multiedge*>(linklist_getindex(t.g->edges, 0));
    // The refused edge must send no message: the expected list goes straight from connect to
    // disconnect.
    EXPECT_EQ(t.connect("B", "A"), -1);
    EXPECT_EQ(multigraph_remove(t.g, b), 1);
    // Removing b first drops its edge, so disconnect comes before remove. The edge is compared by
    // address and not followed.
    std::vector<std::pair<t_symbol*, void*>> expect = {
        {gensym("add"), a}, {gensym("add"), b}, {gensym("connect"), e}, {gensym("disconnect"), e}, {gensym("remove"), b}};
    EXPECT_EQ(heard, expect);
    object_free(b);
    // Detached before it is freed, since the graph lives until the end of the test and could
    // otherwise still notify a freed listener.
    object_detach_byptr(l, t.g);
    object_free(l);
}

}  // namespace
