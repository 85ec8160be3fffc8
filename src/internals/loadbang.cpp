// Loadbang queue: patchers whose building ended during a load get "loadbang"
// (then "clean") when the outermost load ends. The queue is a head pointer and
// a chain through each patcher's own link, read and written with the
// patcher's "getnextloadbang" and "setnextloadbang"; a patcher being freed
// takes itself out, so the queue never holds a freed patcher.
// Main thread only.
#include "internals/loadbang.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "core/object/prelude.h"

#include <initializer_list>
#include <unordered_set>
#include <vector>


namespace {

t_object* s_head = nullptr;
t_object* s_sendnext = nullptr;               // the next patcher of the dequeue running now
std::unordered_set<t_object*> s_members;      // every patcher in the queue or in the running dequeue
bool s_sending = false;
t_loadbang_treefn s_treewalker = nullptr;

t_symbol* sym_get()
{
    static t_symbol* const s = gensym("getnextloadbang");
    return s;
}

t_symbol* sym_set()
{
    static t_symbol* const s = gensym("setnextloadbang");
    return s;
}

t_object* next_of(t_object* p)
{
    t_object* next = nullptr;
    if (p && zgetfn(p, sym_get()))
        object_method(p, sym_get(), &next);
    return next;
}

void set_next(t_object* p, t_object* next)
{
    if (p && zgetfn(p, sym_set()))
        object_method(p, sym_set(), next);
}

}  // namespace

QOR_BEGIN_C

void loadbang_queueobject(t_object* patcher)
{
    if (!patcher || !zgetfn(patcher, sym_set()))
        return;
    // a patcher already queued stays where it is
    if (!s_members.insert(patcher).second)
        return;
    set_next(patcher, s_head);
    s_head = patcher;
}

void loadbang_enqueue(t_object* patcher)
{
    loadbang_queueobject(patcher);
}

void loadbang_deleteobject(t_object* patcher)
{
    if (!patcher || !s_members.erase(patcher))
        return;
    // the waiting queue, then what the running dequeue has still to send
    for (t_object** head : {&s_head, &s_sendnext}) {
        t_object* prev = nullptr;
        for (t_object* p = *head; p; prev = p, p = next_of(p)) {
            if (p != patcher)
                continue;
            t_object* next = next_of(p);
            if (prev)
                set_next(prev, next);
            else
                *head = next;
            set_next(p, nullptr);
            return;
        }
    }
}

void loadbang_clearqueue(void)
{
    if (s_sending)
        return;
    t_object* p = s_head;
    s_head = nullptr;
    while (p) {
        t_object* next = next_of(p);
        set_next(p, nullptr);
        s_members.erase(p);
        p = next;
    }
}

void loadbang_dequeue(void)
{
    if (s_sending)
        return;
    // take the queue: loads started by a loadbang queue anew
    std::vector<t_object*> order;
    for (t_object* p = s_head; p;) {
        t_object* next = next_of(p);
        order.push_back(p);
        p = next;
    }
    s_head = nullptr;
    // the queue holds the newest first: reverse it into queuing order, keeping
    // each patcher's link so that one freed while sending can be skipped
    for (size_t i = order.size(); i-- > 0;)
        set_next(order[i], i > 0 ? order[i - 1] : nullptr);
    s_sending = true;
    static t_symbol* const s_loadbang = QOR_CSYM(loadbang);
    static t_symbol* const s_clean = gensym("clean");
    t_object* p = order.empty() ? nullptr : order.back();
    while (p) {
        // a patcher freed while sending takes itself out of this chain
        s_sendnext = next_of(p);
        set_next(p, nullptr);
        s_members.erase(p);
        object_method(p, s_loadbang);
        object_method(p, s_clean);
        p = s_sendnext;
    }
    s_sendnext = nullptr;
    s_sending = false;
}

long loadbang_insending(void)
{
    return s_sending ? 1 : 0;
}

void loadbang_settreewalker(t_loadbang_treefn fn)
{
    s_treewalker = fn;
}

void loadbang_patcher(t_object* patcher)
{
    if (!patcher)
        return;
    if (s_treewalker) {
        s_treewalker(patcher);
    } else {
        object_method(patcher, QOR_CSYM(loadbang));
        object_method(patcher, gensym("clean"));
    }
}

void* tabfromhandle(t_handle, long)
{
    return nullptr;
}

QOR_END_C
