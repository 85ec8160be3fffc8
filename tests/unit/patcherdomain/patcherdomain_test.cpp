// Patcher domains: one graph per patcher and domain built from the domain's
// object boxes and the cords between them, loop refusal with its error texts,
// outlet edge order by cord end points, graphs freed with their last box,
// namespace set-up, and the inlet and outlet arrays of domain boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/patcher/jpatcher_classfactory.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "qor/qor_patcherdomain.h"
#include "patcher_test_support.h"
#include "core/object/objectlayer.h"

using namespace ptest;

namespace {

// --- a domain box class: "pdtest_node <inlets> <outlets>" in the namespace "pdtest" --------

t_symbol* domain()
{
    // The symbol is looked up on the first call and kept, so nothing runs during static
    // initialisation, before setupClasses() has had its turn.
    static t_symbol* const s = gensym("pdtest");
    return s;
}

// The t_object has to stay the first member: obj() and the class methods turn the object's pointer
// straight into a DNode*, which holds only while both share one address.
struct DNode {
    t_object ob;
    t_multinode* node;
    void** ins;
    void** outs;
    long nin;
    long nout;
    long inletnum;
    t_symbol* answer_domain;   // what "patcherdomain_getdomain" answers
};

// Besides holding the class, this pointer marks the set-up as done: setupDomain() returns early
// once it is set.
t_class* s_dnode = nullptr;
t_class* s_silent = nullptr;

// Missing arguments fall back to 2 one by one, so "pdtest_node" has two inlets and two outlets,
// while "pdtest_node 1" has one inlet and still two outlets.
void* dnode_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<DNode*>(object_alloc(s_dnode));
    if (!x)
        return nullptr;
    x->nin = argc > 0 ? static_cast<long>(atom_getlong(argv)) : 2;
    x->nout = argc > 1 ? static_cast<long>(atom_getlong(argv + 1)) : 2;
    x->answer_domain = domain();
    patcherdomain_makeinlets(&x->ob, x->nin, &x->ins, &x->inletnum);
    patcherdomain_makeoutlets(&x->ob, x->nout, &x->outs, nullptr);
    // The node gets the same counts as the inlets and outlets made above, so that a cord's outlet
    // and inlet numbers also fit the node. The last argument could receive the graph; here it is
    // looked up when needed instead.
    x->node = patcherdomain_node_new(&x->ob, domain(), x->nin, x->nout, nullptr);
    return x;
}

// Gives back what dnode_new() made, the node first and then the two arrays. The node is freed
// under domain(), not answer_domain, so a test may change that field without upsetting the
// clean-up.
void dnode_free(DNode* x)
{
    patcherdomain_node_free(&x->ob, domain(), x->node);
    patcherdomain_freeinlets(&x->ob, x->ins);
    patcherdomain_freeoutlets(&x->ob, x->outs);
}

void* dnode_getdomain(DNode* x, long, long)
{
    return x->answer_domain;
}

// The asked domain is passed on unchanged, so a question about a domain in which the patcher has
// no graph is answered with null.
void* dnode_getmultigraph(DNode* x, t_symbol* d)
{
    return patcherdomain_graph(&x->ob, d);
}

// One node serves all inlets and outlets, so the two numbers are ignored. The null for a foreign
// domain matters: it is how a receiver shows that it takes no part in the sender's domain.
void* dnode_getmultinode(DNode* x, t_symbol* d, long, long)
{
    return d == domain() ? x->node : nullptr;
}

// A class of the domain that answers none of the domain messages.
void* silent_new(t_symbol*, long, t_atom*)
{
    // The object gets one outlet and no further set-up, so a cord can be drawn from outlet 0 of a
    // box that the domain code can learn nothing from.
    auto* x = static_cast<t_object*>(object_alloc(s_silent));
    outlet_new(x, nullptr);
    return x;
}

// Fixtures and plain tests alike call this, in whatever order they run. The classes are made once
// per process, and the namespace is set up before classes are registered in it.
void setupDomain()
{
    setupClasses();
    if (s_dnode)
        return;
    patcherdomain_namespace_init(domain(), nullptr);
    t_class* c = class_new("pdtest_node", as_method(dnode_new), as_method(dnode_free), sizeof(DNode), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(dnode_getdomain), "patcherdomain_getdomain", A_CANT, 0);
    class_addmethod(c, as_method(dnode_getmultigraph), "patcherdomain_getmultigraph", A_CANT, 0);
    class_addmethod(c, as_method(dnode_getmultinode), "patcherdomain_getmultinode", A_CANT, 0);
    // The library's own functions serve as the class's methods, so cords made through the patcher
    // take the same path as the direct calls in the loop tests.
    class_addmethod(c, as_method(patcherdomain_simple_patchlineupdate), "patchlineupdate", A_CANT, 0);
    class_addmethod(c, as_method(patcherdomain_simple_connectionaccept), "connectionaccept", A_CANT, 0);
    c->c_flags |= CLASS_FLAG_BOX;
    patcherdomain_class_register(domain(), c);
    s_dnode = c;

    // This class has neither the domain messages nor "patchlineupdate" and "connectionaccept", so
    // a cord that starts at such a box tells the graph nothing.
    c = class_new("pdtest_silent", as_method(silent_new), nullptr, sizeof(t_object), nullptr, A_GIMME, 0);
    patcherdomain_class_register(domain(), c);
    s_silent = c;
}

// Copies the list's entries in order so that a whole list can be compared at once. A null list
// gives an empty vector, so a check for emptiness passes whether the list is empty or was never
// made.
std::vector<void*> patcherdomain_items(t_linklist* l)
{
    std::vector<void*> v;
    for (t_llelem* e = l ? l->l_head : nullptr; e; e = e->next)
        v.push_back(e->thing);
    return v;
}

// Each test starts with one empty patcher in the domain. Further patchers go into extra to be
// freed at the end; a test that frees a patcher itself must keep it out of extra, or it would be
// freed twice.
class Domain : public ::testing::Test {
protected:
    void SetUp() override
    {
        setupDomain();
        p = newDomainPatcher();
    }
    void TearDown() override
    {
        for (t_jpatcher* x : extra)
            object_free(x);
        if (p)
            object_free(p);
    }

    t_jpatcher* newDomainPatcher()
    {
        t_jpatcher* x = newPatcher();
        // The namespace is set while the patcher is still empty, because pdtest_node is registered
        // under "pdtest" and not under "box", where a box's text could not find it.
        object_method(x, gensym("setclassnamespace"), domain());
        return x;
    }

    // Makes the box from a dictionary, as a patcher file describes it. The text goes into the JSON
    // unescaped and the buffer holds 512 bytes, so a text must be short and free of quotes and
    // backslashes.
    t_jbox* box(t_jpatcher* in, const char* text, double x = 10, double y = 10)
    {
        char json[512];
        snprintf(json, sizeof(json),
                 R"({"box":{"qorclass":"newobj","text":"%s","patching_rect":[%g,%g,80.0,22.0]}})", text, x, y);
        t_dictionary* d = dictionary_fromjson(json);
        EXPECT_TRUE(d) << json;
        t_atom a, rv;
        atom_setobj(&a, d);
        // The result starts as a null object, so a creation that sets nothing yields a null box
        // and fails the check below instead of leaving a stray pointer.
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(in, gensym("newobject"), 1, &a, &rv);
        object_free(d);
        auto* b = static_cast<t_jbox*>(atom_getobj(&rv));
        EXPECT_TRUE(b && !b->b_bogus) << text;
        return b;
    }
    t_jbox* box(const char* text, double x = 10, double y = 10) { return box(p, text, x, y); }

    // Only valid for pdtest_node boxes: a pdtest_silent object is a bare t_object, and reading
    // DNode fields from it would run past its end.
    static DNode* obj(t_jbox* b) { return reinterpret_cast<DNode*>(jbox_get_object(&b->b_ob)); }
    static t_multinode* node(t_jbox* b) { return obj(b)->node; }
    t_multigraph* graph() const { return graphOf(p); }
    // A graph is registered with the patcher's address in the place of the namespace symbol and
    // the domain as its name. The address is only a key here, which is why it can still be looked
    // up after the patcher is gone.
    static t_multigraph* graphOf(t_jpatcher* x)
    {
        return static_cast<t_multigraph*>(object_findregistered(reinterpret_cast<t_symbol*>(x), domain()));
    }

    // Draws the cord through the patcher, so the boxes are notified and the graph follows. It
    // works on p alone; tests with another patcher call jpatcher_connectobj() themselves. Null
    // means the patcher made no cord.
    t_jpatchline* cord(t_jbox* from, long outlet, t_jbox* to, long inlet)
    {
        if (jpatcher_connectobj(p, &from->b_ob, outlet, &to->b_ob, inlet, 1, 0, 0) != QOR_ERR_NONE)
            return nullptr;
        return jpatcher_getpatchline(p, &from->b_ob, outlet, &to->b_ob, inlet);
    }

    // The destination boxes of an outlet's edges, in list order.
    static std::vector<t_jbox*> order(t_jbox* from, long outlet)
    {
        std::vector<t_jbox*> out;
        for (void* e : patcherdomain_items(node(from)->outlets[outlet])) {
            // The way back from an edge to a box has three steps: the edge's receiving node, the
            // object stored as that node's data, and the box found under "#B" in the object.
            auto* data = static_cast<DNode*>(static_cast<t_multiedge*>(e)->dst->data);
            t_object* b = nullptr;
            object_obex_lookup(data, gensym("#B"), &b);
            out.push_back(reinterpret_cast<t_jbox*>(b));
        }
        return out;
    }

    t_jpatcher* p = nullptr;
    std::vector<t_jpatcher*> extra;
};

// --- graphs of patchers ---------------------------------------------------------------

TEST_F(Domain, BoxesOfOnePatcherShareOneGraphOwnedByThePatcher)
{
    t_jbox* a = box("pdtest_node 1 2");
    t_jbox* b = box("pdtest_node 3 1", 10, 100);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(object_classname(jbox_get_object(&a->b_ob)), gensym("pdtest_node"));
    t_multigraph* g = graph();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->owner, &p->p_ob);
    EXPECT_EQ(g->flags, 1);
    EXPECT_EQ(patcherdomain_graph(jbox_get_object(&a->b_ob), domain()), g);
    EXPECT_EQ(patcherdomain_graph(jbox_get_object(&a->b_ob), gensym("pdtest_other")), nullptr);
    // The nodes stand in the order in which the boxes were made, so a comes before b.
    EXPECT_EQ(patcherdomain_items(g->nodes), (std::vector<void*>{node(a), node(b)}));
    EXPECT_EQ(node(a)->data, obj(a));
    EXPECT_EQ(node(a)->flags, 1);
    EXPECT_EQ(node(a)->ninlets, 1);
    EXPECT_EQ(node(a)->noutlets, 2);
    EXPECT_EQ(node(b)->ninlets, 3);

    t_jpatcher* q = newDomainPatcher();
    extra.push_back(q);
    t_jbox* c = box(q, "pdtest_node");
    ASSERT_TRUE(c);
    ASSERT_TRUE(graphOf(q));
    EXPECT_NE(graphOf(q), g) << "one graph per patcher";
    EXPECT_EQ(patcherdomain_items(graphOf(q)->nodes), std::vector<void*>{node(c)});
    // The box made in q must not have joined this graph, which still counts a and b only.
    EXPECT_EQ(linklist_getsize(g->nodes), 2);
}

TEST_F(Domain, CordsBecomeEdgesAndLeaveWithTheirCords)
{
    t_jbox* a = box("pdtest_node 1 2");
    t_jbox* b = box("pdtest_node 2 1", 10, 100);
    // Capturing starts before the first cord and is checked on the last line, so both connecting
    // and disconnecting have to stay silent.
    qortest::ConsoleCapture capture;
    t_jpatchline* l = cord(a, 1, b, 1);
    ASSERT_TRUE(l);
    t_multigraph* g = graph();
    ASSERT_EQ(linklist_getsize(g->edges), 1);
    auto* e = static_cast<t_multiedge*>(linklist_getindex(g->edges, 0));
    EXPECT_EQ(e->data, l);
    EXPECT_EQ(e->flags, 1);
    EXPECT_EQ(e->src, node(a));
    EXPECT_EQ(e->srcoutlet, 1);
    EXPECT_EQ(e->dst, node(b));
    EXPECT_EQ(e->dstinlet, 1);
    EXPECT_EQ(patcherdomain_items(g->sources), std::vector<void*>{node(a)});
    EXPECT_EQ(patcherdomain_items(g->sinks), std::vector<void*>{node(b)});

    // a second cord between the same boxes is a second edge
    ASSERT_TRUE(cord(a, 0, b, 0));
    EXPECT_EQ(linklist_getsize(g->edges), 2);
    // The degree counts edges and not neighbours: both come from a, yet the value is 2.
    EXPECT_EQ(node(b)->indegree, 2);

    // The message takes source box, outlet, destination box and inlet. This names the cord from
    // outlet 1 to inlet 1, so the one from outlet 0 to inlet 0 remains.
    t_atom av[4];
    atom_setobj(av, a);
    atom_setlong(av + 1, 1);
    atom_setobj(av + 2, b);
    atom_setlong(av + 3, 1);
    ASSERT_EQ(jpatcher_disconnect(p, gensym("disconnect"), 4, av), QOR_ERR_NONE);
    EXPECT_EQ(linklist_getsize(g->edges), 1);
    EXPECT_EQ(node(a)->outdegree, 1);
    EXPECT_TRUE(patcherdomain_items(node(a)->outlets[1]).empty());
    EXPECT_EQ(capture.size(), 0u) << (capture.size() ? capture.texts()[0] : "");
}

TEST_F(Domain, LastBoxFreesTheGraphAndTheNextBoxMakesANewOne)
{
    t_jbox* a = box("pdtest_node");
    t_jbox* b = box("pdtest_node", 10, 100);
    ASSERT_TRUE(cord(a, 0, b, 0));
    t_multigraph* g = graph();
    ASSERT_TRUE(g);
    jpatcher_deleteobj(p, a);
    EXPECT_EQ(graph(), g);
    EXPECT_EQ(patcherdomain_items(g->nodes), std::vector<void*>{node(b)});
    EXPECT_EQ(linklist_getsize(g->edges), 0);
    // Deleting a took its cord along, so nothing leads into b any more and it has turned from a
    // sink into a source.
    EXPECT_EQ(patcherdomain_items(g->sources), std::vector<void*>{node(b)});
    jpatcher_deleteobj(p, b);
    // This asks the registry by the patcher's address and never touches g, which is a dangling
    // pointer from here on.
    EXPECT_EQ(graph(), nullptr) << "freed, and its registration gone";

    t_jbox* c = box("pdtest_node");
    ASSERT_TRUE(c);
    ASSERT_TRUE(graph());
    EXPECT_EQ(patcherdomain_items(graph()->nodes), std::vector<void*>{node(c)});
}

TEST_F(Domain, FreeingThePatcherWithCordsLeavesNothingBehind)
{
    // This patcher is freed by the test itself and therefore is not added to extra.
    t_jpatcher* q = newDomainPatcher();
    t_jbox* a = box(q, "pdtest_node");
    t_jbox* b = box(q, "pdtest_node", 10, 100);
    t_jbox* c = box(q, "pdtest_node", 10, 200);
    ASSERT_EQ(jpatcher_connectobj(q, &a->b_ob, 0, &b->b_ob, 0, 1, 0, 0), QOR_ERR_NONE);
    ASSERT_EQ(jpatcher_connectobj(q, &b->b_ob, 1, &c->b_ob, 1, 1, 0, 0), QOR_ERR_NONE);
    ASSERT_TRUE(graphOf(q));
    object_free(q);
    // a patcher made at the same address must not find the old graph
    EXPECT_EQ(object_findregistered(reinterpret_cast<t_symbol*>(q), domain()), nullptr);
}

TEST_F(Domain, APatcherReadFromItsDictionaryBuildsItsGraph)
{
    // The order of the lines decides which cord is refused. When obj-4 to obj-1 is read, obj-1 to
    // obj-2 and obj-2 to obj-4 already exist, so that cord is the one closing the loop; the line
    // after it must still be taken.
    const char* json = R"({"patcher":{"classnamespace":"pdtest","boxes":[
        {"box":{"qorclass":"newobj","text":"pdtest_node 1 1","id":"obj-1","patching_rect":[100.0,10.0,80.0,22.0]}},
        {"box":{"qorclass":"newobj","text":"pdtest_node 2 1","id":"obj-2","patching_rect":[10.0,100.0,80.0,22.0]}},
        {"box":{"qorclass":"newobj","text":"pdtest_node 2 1","id":"obj-3","patching_rect":[200.0,100.0,80.0,22.0]}},
        {"box":{"qorclass":"newobj","text":"pdtest_node 2 1","id":"obj-4","patching_rect":[50.0,100.0,80.0,22.0]}}],
        "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
                 {"patchline":{"source":["obj-1",0],"destination":["obj-3",0]}},
                 {"patchline":{"source":["obj-2",0],"destination":["obj-4",1]}},
                 {"patchline":{"source":["obj-4",0],"destination":["obj-1",0]}},
                 {"patchline":{"source":["obj-1",0],"destination":["obj-4",0]}}]}})";
    t_dictionary* d = dictionary_fromjson(json);
    ASSERT_TRUE(d);
    qortest::ConsoleCapture capture;
    t_atom a;
    atom_setobj(&a, d);
    auto* q = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    object_free(d);
    ASSERT_TRUE(q);
    extra.push_back(q);
    // Entry 0 stays unused so that b[i] is the box with the id "obj-i".
    t_jbox* b[5] = {nullptr};
    for (int i = 1; i <= 4; ++i) {
        b[i] = jpatcher_getboxfromid(q, gensym(("obj-" + std::to_string(i)).c_str()));
        ASSERT_TRUE(b[i]) << i;
    }
    t_multigraph* g = graphOf(q);
    ASSERT_TRUE(g);
    EXPECT_EQ(linklist_getsize(g->nodes), 4);
    // obj-4 -> obj-1 would close the loop obj-1 -> obj-2 -> obj-4 -> obj-1
    EXPECT_EQ(capture.texts(POSTLEVEL_ERROR),
              std::vector<std::string>{"infinite loop connecting outlet 0 to (pdtest_node) inlet 0"});
    // Five lines were read and one was refused, which leaves four edges.
    EXPECT_EQ(linklist_getsize(g->edges), 4);
    // The receivers lie at x 200, 50 and 10, which gives obj-3, obj-4, obj-2, although the file
    // connects obj-2 first and obj-4 last.
    EXPECT_EQ(order(b[1], 0), (std::vector<t_jbox*>{b[3], b[4], b[2]})) << "right to left";
    EXPECT_EQ(patcherdomain_items(g->sources), std::vector<void*>{node(b[1])});
    EXPECT_EQ(node(b[4])->indegree, 2);
    // Starting from a value that is not null shows that the call itself writes null when there is
    // no cycle.
    t_multinode* cycle = reinterpret_cast<t_multinode*>(1);
    t_linklist* chain = multigraph_dependency_chain(g, &cycle);
    ASSERT_TRUE(chain);
    EXPECT_EQ(cycle, nullptr);
    EXPECT_EQ(linklist_getsize(chain), 4);
    EXPECT_EQ(linklist_getindex(chain, 0), node(b[1]));
    EXPECT_GT(linklist_objptr2index(chain, node(b[4])), linklist_objptr2index(chain, node(b[2])))
        << "after both boxes it depends on";
    object_free(chain);
}

TEST_F(Domain, ABoxOutsideAnyPatcherHasANodeButNoGraph)
{
    // A precondition: with a patcher bound to "#P" the new object could count as belonging to it,
    // and the test would prove nothing.
    ASSERT_EQ(gensym("#P")->s_thing, nullptr);
    auto* x = static_cast<DNode*>(object_new_typed(domain(), gensym("pdtest_node"), 0, nullptr));
    ASSERT_TRUE(x);
    ASSERT_TRUE(x->node);
    t_multigraph* g = reinterpret_cast<t_multigraph*>(1);
    // This is a second node for the same object, besides the one dnode_new() made. It is freed by
    // hand below, while object_free(x) takes care of the first through dnode_free().
    t_multinode* n = patcherdomain_node_new(&x->ob, domain(), 1, 1, &g);
    ASSERT_TRUE(n);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(patcherdomain_graph(&x->ob, domain()), nullptr);
    EXPECT_EQ(object_findregistered(gensym("nobox"), domain()), nullptr) << "no graph shared by patcherless boxes";
    EXPECT_EQ(patcherdomain_node_free(&x->ob, domain(), n), QOR_ERR_NONE);
    object_free(x);
}

// --- loops ----------------------------------------------------------------------------

TEST_F(Domain, ALoopIsRefusedByAcceptanceAndByTheCordChange)
{
    t_jbox* a = box("pdtest_node", 10, 10);
    t_jbox* b = box("pdtest_node", 10, 100);
    t_jbox* c = box("pdtest_node", 10, 200);
    t_object* oa = jbox_get_object(&a->b_ob);
    t_object* ob = jbox_get_object(&b->b_ob);
    t_object* oc = jbox_get_object(&c->b_ob);
    // The arguments are source, receiver, outlet and inlet, and 1 means that the cord is welcome.
    // The two cords made next build the chain a, b, c against which the later questions are
    // judged.
    EXPECT_EQ(patcherdomain_simple_connectionaccept(oa, ob, 0, 0), 1);
    ASSERT_TRUE(cord(a, 0, b, 0));
    ASSERT_TRUE(cord(b, 1, c, 1));
    EXPECT_EQ(patcherdomain_simple_connectionaccept(ob, oa, 0, 0), 0);
    EXPECT_EQ(patcherdomain_simple_connectionaccept(oc, oa, 1, 1), 0) << "a longer loop";
    EXPECT_EQ(patcherdomain_simple_connectionaccept(oa, oa, 0, 1), 0) << "a box to itself";
    EXPECT_EQ(patcherdomain_simple_connectionaccept(oa, oc, 1, 0), 1) << "a second path is no loop";
    // the patcher asks the source object before it draws a cord
    EXPECT_EQ(jbox_outletcanconnecttoinlet(a, c, 0, 0), 0);
    // The box function answers on another scale than the method behind it: 0 allows the cord and
    // -1 refuses it, where the method says 1 and 0.
    EXPECT_EQ(jbox_outletcanconnecttoinlet(c, a, 1, 1), -1);

    qortest::ConsoleCapture capture;
    t_jpatchline* back = cord(c, 0, a, 1);   // made anyway
    ASSERT_TRUE(back);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "infinite loop connecting outlet 0 to (pdtest_node) inlet 1"))
        << (capture.size() ? capture.texts()[0] : "nothing posted");
    ASSERT_EQ(capture.lines(POSTLEVEL_ERROR).size(), 1u);
    EXPECT_EQ(capture.lines(POSTLEVEL_ERROR)[0].object, oc) << "posted against the source";
    EXPECT_EQ(linklist_getsize(graph()->edges), 2) << "no edge for the refused cord";
    EXPECT_EQ(node(a)->indegree, 0);
    // The update is called by hand for the same cord, once for each end. The source reports the
    // refusal with -1, while the receiver returns 0 without looking for a loop, so one cord cannot
    // post its error twice.
    EXPECT_EQ(patcherdomain_simple_patchlineupdate(oc, &back->l_ob, 1, oc, 0, oa, 1), -1);
    EXPECT_EQ(patcherdomain_simple_patchlineupdate(oa, &back->l_ob, 1, oc, 0, oa, 1), 0)
        << "only the source end acts";

    // removing the refused cord finds no edge and changes nothing
    capture.clear();
    object_free(back);
    EXPECT_EQ(linklist_getsize(graph()->edges), 2);
    EXPECT_EQ(capture.size(), 0u);
    // The cycle argument may be null when only the order is wanted. The returned list is the
    // caller's to free; the nodes in it still belong to the graph.
    t_linklist* chain = multigraph_dependency_chain(graph(), nullptr);
    ASSERT_TRUE(chain);
    EXPECT_EQ(patcherdomain_items(chain), (std::vector<void*>{node(a), node(b), node(c)}));
    object_free(chain);
}

TEST_F(Domain, ACordToItselfIsRefused)
{
    t_jbox* a = box("pdtest_node");
    qortest::ConsoleCapture capture;
    // The shortest loop there is: source and receiver are one node, so the cord is drawn but gets
    // no edge.
    ASSERT_TRUE(cord(a, 1, a, 1));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "infinite loop connecting outlet 1 to (pdtest_node) inlet 1"));
    EXPECT_EQ(linklist_getsize(graph()->edges), 0);
}

TEST_F(Domain, CordIntoInletZeroOfANodeWithoutInletsIsIgnored)
{
    // The object's leftmost inlet is the object itself and exists even with a count of 0, but the
    // node takes the count literally. The patcher can therefore draw a cord for which the graph
    // has no inlet.
    t_jbox* a = box("pdtest_node 1 1");
    t_jbox* sink = box("pdtest_node 0 1", 10, 100);
    ASSERT_EQ(node(sink)->ninlets, 0);
    qortest::ConsoleCapture capture;
    t_jpatchline* l = cord(a, 0, sink, 0);
    ASSERT_TRUE(l) << "the object still has its leftmost inlet";
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "pdtest_node inlet 0 ignored"))
        << (capture.size() ? capture.texts()[0] : "nothing posted");
    EXPECT_EQ(linklist_getsize(graph()->edges), 0);
    EXPECT_EQ(patcherdomain_simple_patchlineupdate(jbox_get_object(&a->b_ob), &l->l_ob, 1,
                                                   jbox_get_object(&a->b_ob), 0, jbox_get_object(&sink->b_ob), 0),
              -1);
}

TEST_F(Domain, BoxesThatDoNotAnswerMakeNoEdgesAndAreRefused)
{
    t_jbox* a = box("pdtest_node");
    t_jbox* quiet = box("pdtest_silent", 10, 100);
    t_jbox* b = box("pdtest_node", 10, 200);
    ASSERT_TRUE(quiet);
    t_object* oa = jbox_get_object(&a->b_ob);
    t_object* oq = jbox_get_object(&quiet->b_ob);
    qortest::ConsoleCapture capture;
    EXPECT_EQ(patcherdomain_simple_connectionaccept(oa, oq, 0, 0), 0);
    EXPECT_EQ(patcherdomain_simple_connectionaccept(oq, oa, 0, 0), 0);
    // The source has no "patchlineupdate" method and a is only the receiver, so neither end adds
    // an edge, and no error is posted.
    ASSERT_TRUE(cord(quiet, 0, a, 0));
    // Here a is the source, but the receiver names no node. That counts as nothing to do and gives
    // 0, unlike a loop or a missing inlet, which give -1.
    EXPECT_EQ(patcherdomain_simple_patchlineupdate(oa, nullptr, 1, oa, 0, oq, 0), 0);
    EXPECT_EQ(linklist_getsize(graph()->edges), 0);

    // a box that names another domain for its outlet finds no node in the receiver
    obj(a)->answer_domain = gensym("pdtest_other");
    // The receiver is asked for its node in "pdtest_other", the domain the source named, and
    // dnode_getmultinode() answers null for it.
    EXPECT_EQ(patcherdomain_simple_connectionaccept(oa, jbox_get_object(&b->b_ob), 0, 0), 0);
    ASSERT_TRUE(cord(a, 0, b, 0));
    EXPECT_EQ(linklist_getsize(graph()->edges), 0);
    obj(a)->answer_domain = domain();
    EXPECT_EQ(capture.size(), 0u) << (capture.size() ? capture.texts()[0] : "");
}

// --- edge order ---------------------------------------------------------------------------

TEST_F(Domain, AnOutletsEdgesRunFromRightToLeftThenBottomToTop)
{
    // The receivers are made and connected in an order that differs from their positions, so an
    // order by creation or by connection would fail the checks below.
    t_jbox* a = box("pdtest_node", 100, 10);
    t_jbox* at10 = box("pdtest_node", 10, 200);
    t_jbox* at200 = box("pdtest_node", 200, 200);
    t_jbox* at50 = box("pdtest_node", 50, 200);
    ASSERT_TRUE(cord(a, 0, at10, 0));
    EXPECT_EQ(order(a, 0), std::vector<t_jbox*>{at10});
    ASSERT_TRUE(cord(a, 0, at200, 0));
    EXPECT_EQ(order(a, 0), (std::vector<t_jbox*>{at200, at10}));
    ASSERT_TRUE(cord(a, 0, at50, 0));
    // The newest edge lands in the middle, since x 50 lies between 200 and 10.
    EXPECT_EQ(order(a, 0), (std::vector<t_jbox*>{at200, at50, at10}));

    // at the same x the lower box comes first
    t_jbox* below = box("pdtest_node", 50, 300);
    ASSERT_TRUE(cord(a, 0, below, 0));
    EXPECT_EQ(order(a, 0), (std::vector<t_jbox*>{at200, below, at50, at10}));

    // moving a receiver reorders on the next order change
    t_atom r[4];
    // The new rectangle moves the box from x 10 to x 400, past the one at 200, so its edge has to
    // go from last to first.
    atom_setfloat(r, 400);
    atom_setfloat(r + 1, 200);
    atom_setfloat(r + 2, 80);
    atom_setfloat(r + 3, 22);
    object_attr_setvalueof(at10, gensym("patching_rect"), 4, r);
    t_jpatchline* l = jpatcher_getpatchline(p, &a->b_ob, 0, &at10->b_ob, 0);
    ASSERT_TRUE(l);
    t_object* oa = jbox_get_object(&a->b_ob);
    // Update type 2 is the order change, where 1 stands for a new cord. It is sent to the source
    // object, which owns the outlet whose edges are sorted.
    EXPECT_EQ(patcherdomain_simple_patchlineupdate(oa, &l->l_ob, 2, oa, 0, jbox_get_object(&at10->b_ob), 0), 0);
    // By position that is x 400, then 200, then the two at 50 with y 300 before y 200.
    EXPECT_EQ(order(a, 0), (std::vector<t_jbox*>{at10, at200, below, at50}));
    // other outlets keep their own order
    EXPECT_TRUE(patcherdomain_items(node(a)->outlets[1]).empty());
}

TEST(DomainEdges, CompareByEndPointOnly)
{
    setupDomain();
    EXPECT_EQ(patcherdomain_patchline_cmpfn(nullptr, nullptr), 0);
    // One node serves as both ends of both edges, as the comparison needs no real receiver;
    // neither node nor edges carry any data.
    t_multinode* n = multinode_new(1, 1, nullptr, OBJ_FLAG_REF);
    t_multiedge* e1 = multiedge_new(n, 0, n, 0, nullptr, OBJ_FLAG_REF);
    t_multiedge* e2 = multiedge_new(n, 0, n, 0, nullptr, OBJ_FLAG_REF);
    EXPECT_EQ(patcherdomain_patchline_cmpfn(e1, e2), 0) << "edges without cords stay as they are";
    // The edges are detached before they are freed and the node goes last, so it never lists an
    // edge that no longer exists.
    multiedge_disconnect(e1, nullptr);
    multiedge_disconnect(e2, nullptr);
    object_free(e1);
    object_free(e2);
    object_free(n);
}

// --- namespace set-up ----------------------------------------------------------------------

TEST(DomainNamespace, CopiesObjectBoxesAndCommentsAndRegistersAFactoryOnce)
{
    setupDomain();
    // The name must not be used by another test: classes stay registered for the whole process,
    // and the next check needs a namespace without "newobj".
    t_symbol* ns = gensym("pdtest_fresh");
    EXPECT_EQ(class_getifloaded(ns, gensym("newobj")), nullptr);
    if (!class_getifloaded(gensym("box"), gensym("comment"))) {   // comments come with the built-in objects
        // A substitute is registered only if the program has no "comment" class yet, because the
        // set-up copies that class out of "box" and a check below expects the copy.
        t_class* c = class_new("comment", as_method(silent_new), nullptr, sizeof(t_object), nullptr, A_GIMME, 0);
        class_register(gensym("box"), c);
    }
    // The unary plus turns the lambda into a plain function pointer, which is possible only
    // because it captures nothing.
    auto fn = as_method(+[](t_symbol*, t_symbol*, long, t_atom*, t_symbol*) -> void* { return nullptr; });
    t_class* made = patcherdomain_namespace_init(ns, fn);
    ASSERT_TRUE(made);
    EXPECT_EQ(class_getifloaded(ns, gensym("newobj")), made);
    EXPECT_TRUE(class_getifloaded(ns, gensym("comment")));
    auto* f = static_cast<t_jpatcher_classfactory*>(object_findregistered(gensym("jpatcher_classfactory"), ns));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name_space, ns);
    EXPECT_EQ(f->fn, fn);

    // a second call finds both and replaces neither
    EXPECT_EQ(patcherdomain_namespace_init(ns, as_method(+[]() {})), made);
    EXPECT_EQ(object_findregistered(gensym("jpatcher_classfactory"), ns), f);
    // The second call passed a different function, so an unchanged fn shows that the existing
    // factory was left alone.
    EXPECT_EQ(f->fn, fn);

    // without a creation function no factory is registered
    t_symbol* plain = gensym("pdtest_plain");
    EXPECT_TRUE(patcherdomain_namespace_init(plain, nullptr));
    EXPECT_EQ(object_findregistered(gensym("jpatcher_classfactory"), plain), nullptr);
    // the namespace "box" is no domain
    EXPECT_EQ(patcherdomain_namespace_init(gensym("box"), fn), nullptr);
    EXPECT_EQ(patcherdomain_namespace_init(nullptr, fn), nullptr);
}

TEST(DomainNamespace, RegisteredClassesKeepTheirBoxFlag)
{
    setupDomain();
    EXPECT_TRUE(s_dnode->c_flags & CLASS_FLAG_BOX);
    EXPECT_EQ(class_getifloaded(domain(), gensym("pdtest_node")), s_dnode);
    EXPECT_EQ(class_getifloaded(gensym("box"), gensym("pdtest_node")), nullptr);
    EXPECT_EQ(patcherdomain_class_register(domain(), nullptr), QOR_ERR_INVALID_PTR);
}

// --- inlet and outlet arrays -----------------------------------------------------------------

class Ports : public ::testing::Test {
protected:
    void SetUp() override
    {
        setupDomain();
        // object_alloc() does not run silent_new(), so the outlet made there is absent and the
        // counts below start from zero.
        x = static_cast<t_object*>(object_alloc(s_silent));   // a box object with no outlets yet
    }
    void TearDown() override { object_free(x); }
    t_object* x = nullptr;
};

TEST_F(Ports, OutletArraysHoldOutletKAtEntryK)
{
    // The pointer starts as a value that is not null to show that a count of 0 really clears it.
    void** outs = reinterpret_cast<void**>(1);
    EXPECT_EQ(patcherdomain_makeoutlets(x, 0, &outs, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(outs, nullptr);
    ASSERT_EQ(patcherdomain_makeoutlets(x, 3, &outs, "signal"), QOR_ERR_NONE);
    ASSERT_TRUE(outs);
    EXPECT_EQ(outlet_count(x), 3);
    for (long k = 0; k < 3; ++k)
        EXPECT_EQ(outs[k], outlet_nth(x, k)) << k;
    // The array has one entry more than there are outlets, and that last entry is null: three
    // outlets fill entries 0 to 2 and entry 3 ends the array.
    EXPECT_EQ(outs[3], nullptr);

    void* first = outs[0];
    // The new count comes before the array and the old count after it. The array goes in by
    // address because resizing may replace it, yet the surviving outlets keep their own pointers.
    ASSERT_EQ(patcherdomain_outlets_resize(x, 1, &outs, 3, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(outlet_count(x), 1);
    EXPECT_EQ(outs[0], first);
    EXPECT_EQ(outs[1], nullptr);

    ASSERT_EQ(patcherdomain_outlets_resize(x, 4, &outs, 1, "signal"), QOR_ERR_NONE);
    EXPECT_EQ(outlet_count(x), 4);
    EXPECT_EQ(outs[0], first);
    for (long k = 0; k < 4; ++k)
        EXPECT_EQ(outs[k], outlet_nth(x, k)) << k;
    EXPECT_EQ(outs[4], nullptr);

    ASSERT_EQ(patcherdomain_outlets_resize(x, 0, &outs, 4, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(outs, nullptr);
    EXPECT_EQ(outlet_count(x), 0);
    EXPECT_EQ(patcherdomain_outlets_resize(x, 2, nullptr, 0, nullptr), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(patcherdomain_freeoutlets(x, nullptr), QOR_ERR_NONE);
}

long proxy_number(void* proxy)
{
    return static_cast<long>(static_cast<t_proxy*>(proxy)->p_num);
}

// Entry k - 1 belongs to inlet k, since inlet 0 needs no proxy. Three inlets therefore give two
// proxies, numbered 1 and 2, with the closing null at entry 2.
TEST_F(Ports, InletArraysHoldTheProxiesOfInletsOneUp)
{
    void** ins = reinterpret_cast<void**>(1);
    long where = -1;
    EXPECT_EQ(patcherdomain_makeinlets(x, 1, &ins, &where), QOR_ERR_NONE);
    EXPECT_EQ(ins, nullptr) << "inlet 0 is the box itself";
    ASSERT_EQ(patcherdomain_makeinlets(x, 3, &ins, &where), QOR_ERR_NONE);
    ASSERT_TRUE(ins);
    EXPECT_EQ(inlet_count(x), 3);
    EXPECT_EQ(proxy_number(ins[0]), 1);
    EXPECT_EQ(proxy_number(ins[1]), 2);
    EXPECT_EQ(ins[2], nullptr);
    EXPECT_EQ(proxy_getinletptr(ins[0]), inlet_nth(x, 1));
    EXPECT_EQ(proxy_getinletptr(ins[1]), inlet_nth(x, 2));

    void* one = ins[0];
    // Both counts include inlet 0, so going from 3 to 5 inlets adds the proxies 3 and 4 and moves
    // the closing null from entry 2 to entry 4.
    ASSERT_EQ(patcherdomain_inlets_resize(x, 5, &ins, 3), QOR_ERR_NONE);
    EXPECT_EQ(inlet_count(x), 5);
    EXPECT_EQ(ins[0], one);
    for (long k = 1; k < 5; ++k) {
        EXPECT_EQ(proxy_number(ins[k - 1]), k);
        EXPECT_EQ(proxy_getinletptr(ins[k - 1]), inlet_nth(x, k)) << k;
    }
    EXPECT_EQ(ins[4], nullptr);

    ASSERT_EQ(patcherdomain_inlets_resize(x, 2, &ins, 5), QOR_ERR_NONE);
    EXPECT_EQ(inlet_count(x), 2);
    EXPECT_EQ(ins[0], one);
    EXPECT_EQ(ins[1], nullptr);

    ASSERT_EQ(patcherdomain_inlets_resize(x, 1, &ins, 2), QOR_ERR_NONE);
    EXPECT_EQ(inlet_count(x), 1);
    // Shrinking to one inlet keeps an array that holds just the closing null, whereas making one
    // inlet from scratch gives no array at all.
    ASSERT_TRUE(ins);
    EXPECT_EQ(ins[0], nullptr);

    // from no array up again
    ASSERT_EQ(patcherdomain_inlets_resize(x, 3, &ins, 1), QOR_ERR_NONE);
    EXPECT_EQ(inlet_count(x), 3);
    EXPECT_EQ(proxy_number(ins[0]), 1);
    EXPECT_EQ(proxy_number(ins[1]), 2);
    // The array is given back here, while the object is still alive, as TearDown() frees only the
    // object.
    EXPECT_EQ(patcherdomain_freeinlets(x, ins), QOR_ERR_NONE);
}

TEST_F(Domain, ShrinkingABoxsOutletsTakesTheirCordsAndEdges)
{
    t_jbox* a = box("pdtest_node 1 3");
    t_jbox* b = box("pdtest_node 3 1", 10, 100);
    ASSERT_TRUE(cord(a, 0, b, 0));
    ASSERT_TRUE(cord(a, 2, b, 2));
    ASSERT_EQ(linklist_getsize(graph()->edges), 2);
    DNode* oa = obj(a);
    // Going from three outlets to one removes outlets 1 and 2. The cord at outlet 2 has to go with
    // its outlet and take its edge along, while the cord at outlet 0 stays.
    ASSERT_EQ(patcherdomain_outlets_resize(&oa->ob, 1, &oa->outs, 3, nullptr), QOR_ERR_NONE);
    oa->nout = 1;
    EXPECT_EQ(outlet_count(&oa->ob), 1);
    EXPECT_EQ(jpatcher_getpatchline(p, &a->b_ob, 2, &b->b_ob, 2), nullptr);
    EXPECT_TRUE(jpatcher_getpatchline(p, &a->b_ob, 0, &b->b_ob, 0));
    EXPECT_EQ(linklist_getsize(graph()->edges), 1);
    // The node still has its three outlet lists here, as resizing the object's outlets does not
    // resize the node. This check must come before multinode_resizeio(), after which entry 2 would
    // be out of range.
    EXPECT_TRUE(patcherdomain_items(node(a)->outlets[2]).empty());
    multinode_resizeio(node(a), 1, 1);
}

}  // namespace
