// Named connections, global symbol bindings and symbol objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// Tests connections made by name, global symbols that tie clients to a bound object, and a small
// object that wraps a symbol. Peer objects play both server and client: their message handlers
// append each call to a vector, which the tests read to see who was told what and in which order.
// A connection hangs on a symbol's s_thing, which shows whether it still exists. Symbols outlive a
// single test, so each test uses names of its own.
struct Event {
    t_symbol* sel;
    void* who;    // server (connection) or sender (notification)
    void* data;   // word (connection) or data (notification)
};

// ob has to stay first, because the code casts between t_peer and t_object pointers. The vector is
// reached by pointer since object_alloc constructs no C++ members.
struct t_peer {
    t_object ob;
    t_peer* next;                 // client chain link
    std::vector<Event>* events;   // owned by the test
};

void* peer_newserver(t_peer* x, void* server, void* word)
{
    x->events->push_back({gensym("newserver"), server, word});
    return nullptr;
}
void* peer_freeserver(t_peer* x, void* server, void* word)
{
    x->events->push_back({gensym("freeserver"), server, word});
    return nullptr;
}
void* peer_ping(t_peer* x, void* server, void* word)
{
    x->events->push_back({gensym("lcconn_ping"), server, word});
    return nullptr;
}
// Unlike the handlers above, this one gets the message name before the sender and stores it as the
// selector. Global symbol messages arrive here too, with the t_globalsymbol as sender.
void* peer_notify(t_peer* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    x->events->push_back({msg, sender, data});
    return nullptr;
}

// Returns the next client and, through link, the address of the field that holds it, so a client
// can be cut out of the chain by overwriting that field. With one next field, a peer can sit in
// only one chain at a time.
t_object* peer_traverse(t_object* client, t_object*** link)
{
    auto* x = reinterpret_cast<t_peer*>(client);
    *link = reinterpret_cast<t_object**>(&x->next);
    return reinterpret_cast<t_object*>(x->next);
}

// Each call makes and registers a new class, so the three functions below keep their result in a
// static.
t_class* peer_class(const char* name)
{
    t_class* c = class_new(name, nullptr, nullptr, sizeof(t_peer), nullptr, 0, 0);
    class_addmethod(c, as_method(peer_newserver), "newserver", A_CANT, 0);
    class_addmethod(c, as_method(peer_freeserver), "freeserver", A_CANT, 0);
    class_addmethod(c, as_method(peer_ping), "lcconn_ping", A_CANT, 0);
    class_addmethod(c, as_method(peer_notify), "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    return c;
}

t_class* client_class()
{
    static t_class* c = peer_class("lcconn_client");
    return c;
}
t_class* server_class()
{
    static t_class* c = peer_class("lcconn_server");
    return c;
}
t_class* other_class()
{
    static t_class* c = peer_class("lcconn_other");
    return c;
}

// Owns the object and the vector its handlers write to. The object points at the events member, so
// a Peer has to stay where it was built. The destructor body runs before the members are
// destroyed, so a message sent while the object is being freed still finds the vector.
struct Peer {
    explicit Peer(t_class* c) : x(static_cast<t_peer*>(object_alloc(c)))
    {
        x->next = nullptr;
        x->events = &events;
    }
    ~Peer() { object_free(x); }
    t_object* ob() const { return &x->ob; }
    t_peer* x;
    std::vector<Event> events;
};

method traverse()
{
    return as_method(peer_traverse);
}

// For "lcconn_first" this gives the symbol "lcconn_first.connect", whose s_thing is null once the
// last member has left.
t_symbol* conn_sym(const char* name)
{
    return gensym((std::string(name) + ".connect").c_str());
}

}  // namespace

TEST(Connection, ClientBeforeServerIsToldOfEachServer)
{
    t_symbol* name = gensym("lcconn_first");
    Peer client(client_class()), s1(server_class()), s2(server_class());
    // Null means that the client has joined but no server is there yet, unlike the -1 of a
    // refusal. The join alone creates the connection.
    EXPECT_EQ(connection_client(client.ob(), name, gensym("lcconn_server"), traverse()), nullptr);
    ASSERT_NE(conn_sym("lcconn_first")->s_thing, nullptr);

    connection_server(s1.ob(), name);
    ASSERT_EQ(client.events.size(), 1u);
    EXPECT_EQ(client.events[0].sel, gensym("newserver"));
    EXPECT_EQ(client.events[0].who, s1.ob());
    EXPECT_EQ(client.events[0].data, nullptr);

    connection_server(s2.ob(), name);
    // One event from before plus two now: s1 is taken away before s2 is announced, so the client
    // can drop the old server first.
    ASSERT_EQ(client.events.size(), 3u);
    EXPECT_EQ(client.events[1].sel, gensym("freeserver"));
    EXPECT_EQ(client.events[1].who, s1.ob());
    EXPECT_EQ(client.events[2].sel, gensym("newserver"));
    EXPECT_EQ(client.events[2].who, s2.ob());

    // a client joining now gets the server
    Peer late(client_class());
    EXPECT_EQ(connection_client(late.ob(), name, gensym("lcconn_server"), traverse()), s2.ob());
    connection_delete(late.ob(), name);
    connection_delete(client.ob(), name);
    connection_delete(s2.ob(), name);
    EXPECT_EQ(conn_sym("lcconn_first")->s_thing, nullptr);
}

TEST(Connection, ServerLeavesAndClientsStayChained)
{
    t_symbol* name = gensym("lcconn_stay");
    Peer server(server_class()), a(client_class()), b(client_class()), c(client_class());
    connection_server(server.ob(), name);
    for (Peer* p : {&a, &b, &c})
        EXPECT_EQ(connection_client(p->ob(), name, gensym("lcconn_server"), traverse()), server.ob());

    int word = 7;
    connection_send(server.ob(), name, gensym("lcconn_ping"), &word);
    for (Peer* p : {&a, &b, &c}) {
        ASSERT_EQ(p->events.size(), 1u);
        EXPECT_EQ(p->events[0].who, server.ob());
        EXPECT_EQ(p->events[0].data, &word);
    }

    // only the server's sends reach the clients
    connection_send(a.ob(), name, gensym("lcconn_ping"), nullptr);
    EXPECT_EQ(b.events.size(), 1u);

    // the middle client leaves: the chain skips it
    connection_delete(b.ob(), name);
    connection_send(server.ob(), name, gensym("lcconn_ping"), nullptr);
    EXPECT_EQ(a.events.size(), 2u);
    EXPECT_EQ(b.events.size(), 1u);
    EXPECT_EQ(c.events.size(), 2u);

    // the server leaves: clients told, connection stays
    connection_delete(server.ob(), name);
    EXPECT_EQ(a.events.back().sel, gensym("freeserver"));
    EXPECT_EQ(c.events.back().sel, gensym("freeserver"));
    // Clients a and c keep the connection alive without a server, so the next one reaches them
    // without their joining again.
    EXPECT_NE(conn_sym("lcconn_stay")->s_thing, nullptr);

    Peer next(server_class());
    connection_server(next.ob(), name);
    EXPECT_EQ(a.events.back().sel, gensym("newserver"));
    EXPECT_EQ(a.events.back().who, next.ob());
    EXPECT_EQ(c.events.back().who, next.ob());

    // the first client leaves: the first-client field takes its next
    connection_delete(a.ob(), name);
    // Counted after the delete, so whatever leaving itself may send does not disturb the
    // comparison.
    size_t before = a.events.size();
    connection_send(next.ob(), name, gensym("lcconn_ping"), nullptr);
    EXPECT_EQ(a.events.size(), before);
    EXPECT_EQ(c.events.back().sel, gensym("lcconn_ping"));
    connection_delete(c.ob(), name);
    connection_delete(next.ob(), name);
}

TEST(Connection, RefusalsAndOddNames)
{
    t_symbol* name = gensym("lcconn_refuse");
    Peer server(other_class()), client(client_class());
    connection_server(server.ob(), name);
    // The server present is an lcconn_other, not the class asked for, so the client is turned away
    // and stays out of the chain.
    EXPECT_EQ(connection_client(client.ob(), name, gensym("lcconn_server"), traverse()),
              reinterpret_cast<t_object*>(-1));
    connection_send(server.ob(), name, gensym("lcconn_ping"), nullptr);
    EXPECT_TRUE(client.events.empty());

    // joining twice keeps one link (no loop in the chain)
    t_symbol* twice = gensym("lcconn_twice");
    Peer s(server_class()), c1(client_class()), c2(client_class());
    connection_server(s.ob(), twice);
    connection_client(c1.ob(), twice, gensym("lcconn_server"), traverse());
    connection_client(c2.ob(), twice, gensym("lcconn_server"), traverse());
    connection_client(c1.ob(), twice, gensym("lcconn_server"), traverse());
    connection_client(c2.ob(), twice, gensym("lcconn_server"), traverse());
    // If a repeated join linked a client again, the walk could deliver the ping twice or never
    // end. The count of 1 also shows that joining sends the client no event.
    connection_send(s.ob(), twice, gensym("lcconn_ping"), nullptr);
    EXPECT_EQ(c1.events.size(), 1u);
    EXPECT_EQ(c2.events.size(), 1u);

    // a name bound to something else is no connection
    t_symbol* taken = gensym("lcconn_taken");
    Peer squatter(other_class()), s3(server_class());
    // Plants an unrelated object where a connection is expected. The send must not treat it as
    // one, and the joining server must put a real connection in its place.
    conn_sym("lcconn_taken")->s_thing = squatter.ob();
    connection_send(squatter.ob(), taken, gensym("lcconn_ping"), nullptr);
    connection_server(s3.ob(), taken);
    EXPECT_NE(conn_sym("lcconn_taken")->s_thing, squatter.ob());
    connection_delete(s3.ob(), taken);
    EXPECT_EQ(conn_sym("lcconn_taken")->s_thing, nullptr);

    // long names keep their first 246 characters
    std::string longname(300, 'q');
    t_connection* conn = connection_new(gensym(longname.c_str()));
    ASSERT_NE(conn, nullptr);
    // 246 characters plus the 8 of ".connect" make a name of 254.
    EXPECT_EQ(std::string(conn->c_name->s_name), std::string(246, 'q') + ".connect");
    EXPECT_EQ(conn->c_name->s_thing, reinterpret_cast<t_object*>(conn));

    connection_delete(server.ob(), name);
    connection_delete(c1.ob(), twice);
    connection_delete(c2.ob(), twice);
    connection_delete(s.ob(), twice);
}

namespace {

// Walks the events from newest to oldest and returns the sender of the latest global symbol
// message, or null if there is none. The selector is checked because only these messages have the
// binding as sender; in a newserver event, who is a server and the cast would be wrong.
t_globalsymbol* binding_of(const Peer& p)
{
    for (auto it = p.events.rbegin(); it != p.events.rend(); ++it)
        if (it->sel == gensym("globalsymbol_binding") || it->sel == gensym("globalsymbol_unbinding") ||
            it->sel == gensym("lcgs_hello"))
            return static_cast<t_globalsymbol*>(it->who);
    return nullptr;
}

}  // namespace

TEST(GlobalSymbol, ReferenceBindUnbindDereference)
{
    Peer client(client_class()), bound(server_class());
    // Referencing comes first here, so nothing is bound yet and null is the answer; the client is
    // told later, when the object arrives.
    EXPECT_EQ(globalsymbol_reference(client.ob(), "lcgs_a", "lcconn_server"), nullptr);
    EXPECT_EQ(globalsymbol_bind(bound.ob(), "lcgs_a"), 0);
    ASSERT_FALSE(client.events.empty());
    EXPECT_EQ(client.events.back().sel, gensym("globalsymbol_binding"));
    EXPECT_EQ(client.events.back().data, bound.ob());
    t_globalsymbol* b = binding_of(client);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->gs_name, gensym("lcgs_a"));
    EXPECT_EQ(b->gs_classname, gensym("lcconn_server"));
    // The bound object is not counted, only the client that holds a reference.
    EXPECT_EQ(b->gs_refcount, 1);
    EXPECT_EQ(static_cast<t_symbol*>(object_method(b, gensym("getname"))), gensym("lcgs_a"));

    // a second client gets the bound object at once
    Peer second(client_class());
    EXPECT_EQ(globalsymbol_reference(second.ob(), "lcgs_a", "lcconn_server"), bound.ob());
    EXPECT_EQ(b->gs_refcount, 2);
    globalsymbol_dereference(second.ob(), "lcgs_a", "lcconn_server");
    EXPECT_EQ(b->gs_refcount, 1);

    globalsymbol_notify(bound.ob(), "lcgs_a", gensym("lcgs_hello"), &client);
    EXPECT_EQ(client.events.back().sel, gensym("lcgs_hello"));
    EXPECT_EQ(client.events.back().data, &client);

    // another object of the class cannot unbind it
    Peer stranger(server_class());
    globalsymbol_unbind(stranger.ob(), "lcgs_a");
    EXPECT_EQ(b->gs_bound, bound.ob());

    globalsymbol_unbind(bound.ob(), "lcgs_a");
    EXPECT_EQ(client.events.back().sel, gensym("globalsymbol_unbinding"));
    EXPECT_EQ(client.events.back().data, bound.ob());
    // b can still be read after the unbind because the client's reference keeps the binding alive.
    // The first dereference below ends that, so b must not be used past it.
    EXPECT_EQ(b->gs_bound, nullptr);
    globalsymbol_dereference(client.ob(), "lcgs_a", "lcconn_server");   // frees the binding
    globalsymbol_dereference(client.ob(), "lcgs_a", "lcconn_server");   // nothing left to drop

    // a fresh reference finds no bound object
    Peer third(client_class());
    EXPECT_EQ(globalsymbol_reference(third.ob(), "lcgs_a", "lcconn_server"), nullptr);
    globalsymbol_dereference(third.ob(), "lcgs_a", "lcconn_server");
}

TEST(GlobalSymbol, ClassesAndClashes)
{
    Peer a(server_class()), b(other_class()), c1(client_class()), c2(client_class());
    EXPECT_EQ(globalsymbol_bind(a.ob(), "lcgs_two"), 0);
    EXPECT_EQ(globalsymbol_bind(b.ob(), "lcgs_two"), 0);
    EXPECT_EQ(globalsymbol_reference(c1.ob(), "lcgs_two", "lcconn_server"), a.ob());
    EXPECT_EQ(globalsymbol_reference(c2.ob(), "lcgs_two", "lcconn_other"), b.ob());
    globalsymbol_dereference(c1.ob(), "lcgs_two", "lcconn_server");
    globalsymbol_dereference(c2.ob(), "lcgs_two", "lcconn_other");

    EXPECT_EQ(globalsymbol_hash("lcgs_two", "lcconn_server"), gensym("lcgs_two_lcconn_server"));
    // "x_lcconn" + "server" and "x" + "lcconn_server" share one key
    {
        qortest::ConsoleCapture capture;
        Peer clash(peer_class("server"));
        // Name, underscore and class give "lcgs_two_lcconn_server", a key that a already holds, so
        // this has to run before a is unbound.
        EXPECT_EQ(globalsymbol_bind(clash.ob(), "lcgs_two_lcconn"), -1);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "lcgs_two_lcconn: already bound to a lcconn_server"));
    }

    EXPECT_EQ(globalsymbol_bind(a.ob(), ""), -1);
    // This is the same null as for a name with nothing bound yet, so a caller cannot tell the two
    // apart by the result.
    EXPECT_EQ(globalsymbol_reference(c1.ob(), "", "lcconn_server"), nullptr);
    globalsymbol_unbind(a.ob(), "");
    globalsymbol_unbind(a.ob(), "lcgs_two");
    globalsymbol_unbind(b.ob(), "lcgs_two");
}

TEST(SymObject, HoldsASymbolForListSearches)
{
    auto* empty = static_cast<t_symobject*>(symobject_new(nullptr));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->sym, gensym(""));
    EXPECT_EQ(empty->flags, 0);
    EXPECT_EQ(empty->thing, nullptr);
    EXPECT_EQ(symobject_linklist_match(empty, gensym("")), 1);

    t_atom arg;
    atom_setsym(&arg, gensym("lcsym_b"));
    auto* b = static_cast<t_symobject*>(object_new_typed(gensym("nobox"), gensym("symobject"), 1, &arg));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->sym, gensym("lcsym_b"));

    t_linklist* list = linklist_new();
    linklist_append(list, empty);
    linklist_append(list, b);
    void* found = nullptr;
    // The match function gets the last argument as the symbol to look for; the first item holds
    // the empty symbol and is passed over.
    EXPECT_EQ(linklist_findfirst(list, &found, reinterpret_cast<t_cmpfn>(symobject_linklist_match), gensym("lcsym_b")), 1);
    EXPECT_EQ(found, b);
    EXPECT_EQ(symobject_linklist_match(b, gensym("lcsym_c")), 0);
    object_free(list);
}
