// The symbol table read without locks while it grows: lookups on many threads,
// threads that end and others that start, while one thread makes enough
// symbols for the lookup index to grow several times and give its outgrown
// copies back.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/object/symbol.h"
#include "qor/qor.h"

namespace {

TEST(SymbolThreads, LookupsWhileTheIndexGrowsFindEverySymbol)
{
    static int run = 0;   // each run of the test in a process makes texts of its own
    const std::string prefix = "symthrX" + std::to_string(run++) + "_";
    // texts sharing their first 8 characters: their lookups go to the index
    constexpr int kKnown = 2000;
    std::vector<t_symbol*> known(kKnown);
    for (int i = 0; i < kKnown; i++)
        known[i] = gensym((prefix + "known_" + std::to_string(i)).c_str());

    t_ptr_int waiting = 0;
    const t_ptr_int first = symtab_indexbytes(&waiting);
    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0}, lookups{0};
    auto reader = [&](int seed) {
        // a few rounds (some even once the writer is done: a busy machine may
        // start a thread late), then the thread ends and hands its record on
        for (int round = 0; round < 20000 && (round < 100 || !stop.load(std::memory_order_relaxed)); round++) {
            const int i = (round * 7919 + seed * 104729) % kKnown;
            const std::string text = prefix + "known_" + std::to_string(i);
            if (gensym(text.c_str()) != known[i] || lookupsym(text.c_str(), nullptr) != known[i])
                wrong.fetch_add(1);
            if (lookupsym((prefix + "never_" + std::to_string(i)).c_str(), nullptr))
                wrong.fetch_add(1);
            lookups.fetch_add(1, std::memory_order_relaxed);
        }
    };
    constexpr int kReaders = 4;
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; t++)
        readers.emplace_back([&, t] {
            // waves of short-lived threads
            for (int wave = 0; wave < 3 && !stop.load(); wave++) {
                std::thread([&, t, wave] { reader(t * 3 + wave); }).join();
            }
        });
    // the writer starts once a reader is looking up (bounded: a reader that
    // never runs fails the count below)
    for (int i = 0; lookups.load() == 0 && i < 1000000; i++)
        std::this_thread::yield();
    // the writer: new texts until the index has grown at least twice
    std::vector<t_symbol*> made;
    t_ptr_int bytes = first;
    int growths = 0;
    for (int i = 0; growths < 2 && i < 400000; i++) {
        made.push_back(gensym((prefix + "made_" + std::to_string(i)).c_str()));
        const t_ptr_int now = symtab_indexbytes(&waiting);
        growths += now != bytes;
        bytes = now;
    }
    stop.store(true);
    for (auto& th : readers)
        th.join();
    EXPECT_EQ(growths, 2);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(lookups.load(), 0);
    for (size_t i = 0; i < made.size(); i++)
        ASSERT_EQ(lookupsym((prefix + "made_" + std::to_string(i)).c_str(), nullptr), made[i]) << i;
    // the readers have ended: a later symbol made frees whatever copies still
    // waited (another thread of the process may be inside a probe right then)
    symtab_indexbytes(&waiting);
    for (int i = 0; waiting != 0 && i < 100000; i++) {
        gensym((prefix + "after_" + std::to_string(i)).c_str());
        symtab_indexbytes(&waiting);
    }
    EXPECT_EQ(waiting, 0);
}

}  // namespace
