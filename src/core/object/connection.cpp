// Named connections: one server and a chain of clients under "<name>.connect".
#include <atomic>
#include <cstring>
#include <string>

#include "core/sched/sched_internal.h"
#include "core/object/plugin_call.h"
#include "core/object/legacy_internal.h"
#include "qor/qor_connection.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

namespace {

using qor::sched::fn_cast;
using qor::sched::legacy_new;

// Null until the class has been set up. While it is null, find reports every name as unbound.
std::atomic<t_class*> s_connection_class{nullptr};
t_messlist* s_connection_ident = nullptr;

// Setup of the legacy class "connection": short header, no inlet.
void c_connection(void*)
{
    c_new(gensym("connection"), nullptr, sizeof(t_connection), 1, 1);
}

// Two names that agree in their first 246 bytes share one connection. The longest text is 246 + 8
// = 254 bytes, and a null name or null text gives just ".connect".
t_symbol* connect_name(t_symbol* name)
{
    std::string text(name && name->s_name ? name->s_name : "");
    if (text.size() > 246)
        text.resize(246);
    text += ".connect";
    return gensym(text.c_str());
}

// The connection bound to the name, or null when the name is bound to nothing
// or to something else.
t_connection* find(t_symbol* cname)
{
    void* thing = cname->s_thing;
    t_class* c = s_connection_class.load(std::memory_order_acquire);
    if (!thing || !c)
        return nullptr;
    auto* x = static_cast<t_connection*>(thing);
    // s_thing can hold an object of another kind, so the magic number is tested before the class
    // is asked for.
    if (x->c_magic != OBJECT_MAGIC || object_class(x) != c)
        return nullptr;
    return x;
}

// The traverse method returns the client after this one and sets link to the address of this
// client's own next field. Link starts as null so that callers can tell when no address was given.
// With no traverse method the chain ends after its first client.
QOR_CALLS_PLUGIN t_object* next_client(t_connection* x, t_object* client, t_object*** link)
{
    *link = nullptr;
    if (!x->c_traverse)
        return nullptr;
    return fn_cast<t_connection_traverse>(x->c_traverse)(client, link);
}

// Each client in chain order receives the selector with the server and the
// word. The next client is read before the call, so a client may leave.
QOR_CALLS_PLUGIN void tell_clients(t_connection* x, t_symbol* mess, void* arg)
{
    t_object* server = x->c_server;
    t_object* c = x->c_client;
    // The count ends the walk after 1000000 clients, should the chain form a loop.
    long guard = 0;
    while (c && guard++ < 1000000) {
        t_object** link = nullptr;
        t_object* next = next_client(x, c, &link);
        if (method m = getfn(c, mess))
            m(c, server, arg);
        c = next;
    }
}

bool in_chain(t_connection* x, t_object* client)
{
    for (t_object* c = x->c_client; c;) {
        if (c == client)
            return true;
        t_object** link = nullptr;
        c = next_client(x, c, &link);
    }
    return false;
}

// Binds the name without looking at what it held before, which is why connection_server and
// connection_client try find first.
t_connection* make(t_symbol* cname)
{
    auto* x = static_cast<t_connection*>(
        legacy_new(s_connection_class, &s_connection_ident, fn_cast<method>(c_connection)));
    if (!x)
        return nullptr;
    x->c_name = cname;
    x->c_server = nullptr;
    x->c_client = nullptr;
    x->c_traverse = nullptr;
    cname->s_thing = reinterpret_cast<t_object*>(x);
    return x;
}

}  // namespace

QOR_BEGIN_C

t_connection* connection_new(t_symbol* name)
{
    if (!name)
        return nullptr;
    return make(connect_name(name));
}

void connection_server(t_object* x, t_symbol* name)
{
    if (!x || !name)
        return;
    t_symbol* cname = connect_name(name);
    t_connection* c = find(cname);
    if (!c) {
        c = make(cname);
        if (c)
            c->c_server = x;
        return;
    }
    // The old server must still be in c_server here, because tell_clients passes that field to
    // each client. The clients then hear of the new server once it is stored.
    if (c->c_server)
        tell_clients(c, gensym("freeserver"), nullptr);
    c->c_server = x;
    tell_clients(c, gensym("newserver"), nullptr);
}

// Returns the server, null when there is none yet, or -1 when the server's class name differs from
// classname.
t_object* connection_client(t_object* x, t_symbol* name, t_symbol* classname, method traverse)
{
    if (!x || !name)
        return nullptr;
    t_symbol* cname = connect_name(name);
    t_connection* c = find(cname);
    if (!c) {
        c = make(cname);
        if (c) {
            c->c_client = x;
            c->c_traverse = traverse;
        }
        return nullptr;
    }
    // Tested before anything changes, so a refused client leaves the chain and its traverse method
    // as they were.
    if (c->c_server && object_classname(c->c_server) != classname)
        return reinterpret_cast<t_object*>(-1);
    // One traverse method serves the whole chain and the latest one given replaces it, so it must
    // suit the clients already linked.
    if (traverse)
        c->c_traverse = traverse;
    if (!c->c_client) {
        c->c_client = x;
    } else if (c->c_traverse && !in_chain(c, x)) {
        // append after the last client; joining twice would close the chain into a loop
        t_object* last = c->c_client;
        for (;;) {
            t_object** link = nullptr;
            t_object* next = next_client(c, last, &link);
            // With A then B in the chain and C joining, the walk stops at B and C is written into
            // B's next field. C's own next field is not touched here, so it must already be null.
            if (!next) {
                if (link)
                    *link = x;
                break;
            }
            last = next;
        }
    }
    return c->c_server;
}

void connection_send(t_object* x, t_symbol* name, t_symbol* mess, void* arg)
{
    if (!x || !name || !mess)
        return;
    t_connection* c = find(connect_name(name));
    if (c && c->c_server == x)
        tell_clients(c, mess, arg);
}

void connection_delete(t_object* x, t_symbol* name)
{
    if (!x || !name)
        return;
    t_symbol* cname = connect_name(name);
    t_connection* c = find(cname);
    if (!c)
        return;
    if (c->c_server == x) {
        if (!c->c_client) {
            // The name is unbound before the object is freed, so that find cannot reach freed
            // memory.
            if (cname->s_thing == reinterpret_cast<t_object*>(c))
                cname->s_thing = nullptr;
            freeobject(reinterpret_cast<t_object*>(c));
            return;
        }
        tell_clients(c, gensym("freeserver"), nullptr);
        // The connection stays bound with its clients, and the next server to take the name
        // inherits them.
        c->c_server = nullptr;
        return;
    }
    // a client leaves: the previous link (or the first-client field) takes its next
    t_object** prevlink = &c->c_client;
    // To remove B from A, B, C, prevlink is A's next field by the time cur is B. It receives C,
    // and B's own next field is cleared.
    for (t_object* cur = c->c_client; cur;) {
        t_object** link = nullptr;
        t_object* next = next_client(c, cur, &link);
        if (cur == x) {
            *prevlink = next;
            if (link)
                *link = nullptr;
            return;
        }
        if (!link)
            return;
        prevlink = link;
        cur = next;
    }
}

QOR_END_C
