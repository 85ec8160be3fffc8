// JSON writer with other threads reading the same dictionary: reading a text
// value as a symbol turns it into the symbol in place and frees the string,
// which the writer must never read after it is freed. Whichever form each
// value has when it is written, the text is the same.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/values/obdictionary_internal.h"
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

// A writer writing one dictionary as JSON over and over beside a thread that
// stores into it: arrays replaced by fresh ones and grown in place (the old
// array, the storage grown out of, given back once no reader holds it), and
// fresh inner dictionaries answering class defaults (which the writer copies
// in), whose own value the thread then stores again and again. The writer
// reads no array after it was given back (the address sanitizer catches such
// a read), takes a dictionary's lock and the atoms' locks in the order the
// stores take them (the thread sanitizer reports an inversion; the two could
// wait on each other for good), and each text reads back as the dictionary
// with all its keys. Only values change while the writer runs: the keys are
// all there before it starts.
TEST(JsonWriterThreads, WritingBesideStoresThatReplaceArraysAndCopyDefaultsIn)
{
    constexpr int kWrites = 150;
    constexpr int kArrays = 4;
    constexpr int kInnerStores = 8;
    t_symbol* innerKey = gensym("jsonthreads_inner");
    t_symbol* ownKey = gensym("jsonthreads_own");
    t_symbol* dkeys[2] = {gensym("jsonthreads_default_a"), gensym("jsonthreads_default_b")};
    t_atom dvalues[2];
    atom_setlong(&dvalues[0], 1);
    atom_setlong(&dvalues[1], 2);
    qor::dictionaries::Defaults* shared = nullptr;   // the storing thread's alone once it runs
    auto freshInner = [&] {
        t_dictionary* inner = dictionary_new();
        dictionary_appendlong(inner, ownKey, 0);
        EXPECT_TRUE(qor::dictionaries::attach_defaults(inner, 2, dkeys, dvalues, &shared));
        return inner;
    };
    auto storeArrays = [](t_dictionary* d, int round) {
        for (int i = 0; i < kArrays; ++i) {
            t_atom items[3];
            atom_setlong(&items[0], round);
            atom_setsym(&items[1], gensym("x"));
            atom_setfloat(&items[2], 0.5);
            dictionary_appendatoms(d, keyOf(i), 3, items);
        }
        t_atom more;
        atom_setlong(&more, round);
        for (int n = 0; n < 5; ++n)   // grows past the storage it has
            qor::dictionaries::append_atoms(d, keyOf(0), 1, &more);
    };
    t_dictionary* d = dictionary_new();
    storeArrays(d, 0);
    dictionary_appenddictionary(d, innerKey, reinterpret_cast<t_object*>(freshInner()));
    std::atomic<bool> done{false};
    int rounds = 0;
    std::thread storer([&] {
        for (int round = 1; !done.load(std::memory_order_acquire); ++round) {   // ends with the writer's writes
            t_dictionary* inner = freshInner();
            dictionary_appenddictionary(d, innerKey, reinterpret_cast<t_object*>(inner));
            storeArrays(d, round);
            for (int n = 0; n < kInnerStores; ++n)   // only this thread replaces inner: it stays
                dictionary_appendlong(inner, ownKey, n);
            rounds = round;
        }
    });
    int unreadable = 0;
    for (int n = 0; n < kWrites; ++n) {
        jsontest::ParseResult back;
        jsontest::parseInto(back, jsontest::writeDict(d));
        if (!back.dict() || dictionary_getentrycount(back.dict()) != kArrays + 1)
            ++unreadable;
    }
    done.store(true, std::memory_order_release);
    storer.join();
    EXPECT_EQ(unreadable, 0) << "after " << rounds << " rounds of stores";
    object_free(d);
    qor::dictionaries::release_defaults(shared);
}

}  // namespace
