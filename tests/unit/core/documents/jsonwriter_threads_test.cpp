// JSON writer with other threads reading the same dictionary: reading a text
// value as a symbol turns it into the symbol in place and frees the string,
// which the writer must never read after it is freed. Whichever form each
// value has when it is written, the text is the same.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "json_test_support.h"
#include "qor/qor.h"

namespace {

constexpr int kEntries = 300;

t_symbol* keyOf(int i)
{
    return gensym(("k" + std::to_string(i)).c_str());
}

// Text values at the top, inside arrays and inside nested dictionaries.
t_dictionary* makeTexts()
{
    t_dictionary* d = dictionary_new();
    for (int i = 0; i < kEntries; ++i) {
        const std::string text = "text " + std::to_string(i);
        if (i % 3 == 0) {
            dictionary_appendstring(d, keyOf(i), text.c_str());
        } else if (i % 3 == 1) {
            t_dictionary* inner = dictionary_new();
            dictionary_appendstring(inner, gensym("t"), text.c_str());
            dictionary_appenddictionary(d, keyOf(i), reinterpret_cast<t_object*>(inner));
        } else {
            t_atom items[2];
            atom_setobj(&items[0], string_new(text.c_str()));
            atom_setobj(&items[1], string_new("second"));
            dictionary_appendatoms(d, keyOf(i), 2, items);
        }
    }
    return d;
}

TEST(JsonWriterThreads, WritingWhileOtherThreadsReadTextsAsSymbols)
{
    t_dictionary* reference = makeTexts();
    const std::string expected = jsontest::writeDict(reference);
    object_free(reference);

    for (int round = 0; round < 12; ++round) {
        t_dictionary* d = makeTexts();
        std::atomic<bool> go{false};
        std::vector<std::thread> readers;
        for (int t = 0; t < 2; ++t)
            readers.emplace_back([&, t] {
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                // each reader starts at its own end so that both meet the writer
                for (int n = 0; n < kEntries; ++n) {
                    const int i = t ? kEntries - 1 - n : n;
                    if (i % 3 == 0) {
                        t_symbol* s = nullptr;
                        dictionary_getsym(d, keyOf(i), &s);
                    } else if (i % 3 == 1) {
                        t_dictionary* inner = nullptr;
                        if (dictionary_getdictionary(d, keyOf(i), reinterpret_cast<t_object**>(&inner)) == 0 && inner) {
                            t_symbol* s = nullptr;
                            dictionary_getsym(inner, gensym("t"), &s);
                        }
                    } else {
                        long ac = 0;
                        t_atom* av = nullptr;
                        dictionary_getatoms(d, keyOf(i), &ac, &av);
                    }
                }
            });
        go.store(true, std::memory_order_release);
        const std::string got = jsontest::writeDict(d);
        for (auto& th : readers)
            th.join();
        EXPECT_EQ(got, expected) << "round " << round;
        // afterwards every text has become a symbol, written the same
        EXPECT_EQ(jsontest::writeDict(d), expected);
        object_free(d);
    }
}

}  // namespace
