// Loadbang queue: patchers made during a load get "loadbang" (then "clean")
// when the outermost load ends. Legacy table loader stand-in.
// Main thread only.
#include "internals/loadbang.h"

#include <cstdlib>

#include "qor/qor.h"

namespace {
t_object** s_queue = nullptr;
long s_count = 0;
long s_capacity = 0;
bool s_sending = false;
}  // namespace

QOR_BEGIN_C

void loadbang_enqueue(t_object* patcher)
{
    if (!patcher)
        return;
    if (s_count == s_capacity) {
        long capacity = s_capacity ? s_capacity * 2 : 16;
        auto* grown = static_cast<t_object**>(std::realloc(s_queue, capacity * sizeof(t_object*)));
        if (!grown)
            return;
        s_queue = grown;
        s_capacity = capacity;
    }
    s_queue[s_count++] = patcher;
}

void loadbang_clearqueue(void)
{
    if (!s_sending)
        s_count = 0;
}

void loadbang_dequeue(void)
{
    if (s_sending)
        return;
    s_sending = true;
    // Patchers queued while sending are sent too.
    for (long i = 0; i < s_count; ++i)
        object_method(s_queue[i], gensym("loadbang"));
    for (long i = 0; i < s_count; ++i)
        object_method(s_queue[i], gensym("clean"));
    s_count = 0;
    s_sending = false;
}

void* tabfromhandle(t_handle, long)
{
    return nullptr;
}

QOR_END_C
