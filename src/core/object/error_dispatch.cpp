// Error listeners.
//
// Any thread. Listeners are nodes of a list, newest first, guarded by a mutex
// that is released while a listener runs (a listener may post again, or take
// locks a poster holds). A dispatch marks each node it calls as in use;
// unsubscribing unlinks the node at once and then waits until no other thread
// is inside that listener, so that a listener is never called after its
// unsubscribe has returned (the error box unsubscribes first thing in its
// free function). A listener unsubscribed from inside its own call does not
// wait for itself. Nothing here reads the check word of a listener.
#include "core/object/error_dispatch.h"
#include "core/object/prelude.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/object/console.h"
#include "core/object/internal_linkage.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

struct Node {
    t_object* object;
    Node* next;
    long inuse;     // dispatches calling (or about to call) this listener
    bool removed;   // unlinked; freed by whoever drops inuse to 0
    long waiters;   // unsubscribes waiting for this node: they free it
};

std::mutex g_mutex;
std::condition_variable g_idle;
Node* g_head = nullptr;
long g_count = 0;

// Listeners this thread is inside now, innermost last.
thread_local std::vector<Node*> t_calling;

long calls_on_this_thread(const Node* n)
{
    long k = 0;
    for (const Node* c : t_calling)
        if (c == n)
            ++k;
    return k;
}

void drop_use(Node* n)
{
    // called with g_mutex held
    // an unsubscribe waiting on the node frees it itself once it wakes
    if (--n->inuse == 0 && n->removed && n->waiters == 0)
        delete n;
    g_idle.notify_all();
}

}  // namespace

void error_subscribe(t_object* x)
{
    if (!x)
        return;
    auto* n = new (std::nothrow) Node{x, nullptr, 0, false, 0};
    if (!n)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    n->next = g_head;
    g_head = n;
    ++g_count;
}

void error_unsubscribe(t_object* x)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    Node** link = &g_head;
    while (*link && (*link)->object != x)
        link = &(*link)->next;
    Node* n = *link;
    if (!n)
        return;
    *link = n->next;
    --g_count;
    n->removed = true;
    // other threads inside this listener finish first
    ++n->waiters;
    g_idle.wait(lock, [n] { return n->inuse <= calls_on_this_thread(n); });
    --n->waiters;
    if (n->inuse == 0 && n->waiters == 0)
        delete n;
}

QOR_INTERNAL long error_subscribercount(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_count;
}

QOR_INTERNAL void error_dispatch(t_object* x, const char* text)
{
    std::vector<Node*> listeners;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_head)
            return;
        for (Node* n = g_head; n; n = n->next) {
            ++n->inuse;
            listeners.push_back(n);
        }
    }

    std::vector<t_atom> atoms;
    if (x) {
        t_symbol* name = console_postername(x);
        std::string prefix = name && name->s_name ? name->s_name : "";
        prefix += ':';
        t_atom a;
        atom_setsym(&a, gensym(prefix.c_str()));
        atoms.push_back(a);
    }
    // the text read as message text: quoted words, numbers, commas and
    // semicolons; however long it is, every atom is kept
    long ac = 0;
    t_atom* av = nullptr;
    if (text && *text && atom_setparse(&ac, &av, text) == QOR_ERR_NONE && av) {
        atoms.insert(atoms.end(), av, av + ac);
        sysmem_freeptr(av);
    }

    static t_symbol* const s_error = QOR_CSYM(error);
    for (size_t i = 0; i < listeners.size(); ++i) {
        Node* n = listeners[i];
        bool call;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            call = !n->removed;
        }
        if (call) {
            t_calling.push_back(n);
            object_method_typed(n->object, s_error, static_cast<long>(atoms.size()), atoms.data(), nullptr);
            t_calling.pop_back();
        }
        std::lock_guard<std::mutex> lock(g_mutex);
        drop_use(n);
    }
}
