// What every fuzz input runs inside: the kernel is started once (with the
// console's queue open), and when the input ends the lines it posted are
// dropped. Posted lines would otherwise wait for a console window that never
// comes, so each input that posts would leave memory behind and libFuzzer's
// per-input leak check would see more allocations than frees. For the same
// reason the pool of released unique names is filled at start-up past the size
// from which names are handed out again: an input that makes and frees a
// registered object then takes a name back (with its place in the registry)
// instead of making a new symbol.
// The blocks the thread's cache kept are given back after each input too, and
// the connection nodes that wait to be freed in a batch are freed at once.
//
// Once no patcher is alive at the end of an input, patcher ids start again at
// "pat-1", so the next input's patchers take the same id names (symbols live
// for the process) and the same slots of the id table. A program that makes
// patchers calls warmPatchers() first.
//
//     extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
//     {
//         fuzzsupport::InputScope scope;
//         ...
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/object/blockcache.h"
#include "core/object/console.h"
#include "core/object/inletoutlet_internal.h"
#include "core/sched/critical_region.h"
#include "core/object/symbol.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace fuzzsupport {

inline void boot()
{
    static const bool booted = [] {
        qortest::bootKernel();
        console_open();   // the early lines are kept no longer than one input
        // each name is registered once in each namespace the inputs register
        // in (its place in the registry is made) and released by the
        // unregistering; all are made first, since the pool hands names out
        // again once it is large enough
        std::vector<t_symbol*> names;
        for (t_ptr_int n = symbol_unique_poolsize(); n <= 10050; ++n)
            names.push_back(symbol_unique());
        t_object* probe = static_cast<t_object*>(object_new(gensym("nobox"), gensym("linklist")));
        for (t_symbol* s : names) {
            for (t_symbol* ns : {gensym("nobox"), gensym("box")}) {   // boxes register in "box"
                object_register(ns, s, probe);
                object_unregister(probe);
            }
        }
        object_free(probe);
        return true;
    }();
    (void)booted;
}

// Drops every queued line and the blocks the thread keeps for reuse (main thread).
inline void endInput()
{
    t_console_line line;
    while (console_dequeue(&line) == 0)
        console_line_release(&line);
    {
        qor::GlobalRegion region;
        qor::wires::connection_reclaim_now();
    }
    qor::jpatcher::patcherid_restart();   // does nothing while a patcher lives
    qor::blockcache::thread_flush();
}

// Readies the patcher classes. Cheap: patcher ids restart after each input.
inline void warmPatchers()
{
    static const bool warmed = [] {
        boot();
        jpatcher_api_init();
        return true;
    }();
    (void)warmed;
}

class InputScope {
public:
    InputScope() { boot(); }
    ~InputScope() { endInput(); }
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;
};

}  // namespace fuzzsupport
