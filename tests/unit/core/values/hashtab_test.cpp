// Hash tables: slot counts, ownership of stored values, keys, walks, and
// first stores into one slot from several threads, stores racing clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/blockcache.h"
#include "core/object/sysmem_internal.h"
#include "core/values/hashtab_internal.h"
#include "core/values/linklist_nolock.h"
#include "handoff_support.h"
#include "probe_object.h"
#include "qor/qor.h"

namespace {

t_symbol* key(t_ptr_int n)
{
    return reinterpret_cast<t_symbol*>(n);
}

TEST(Hashtab, SlotCountIsOddAndDefaultsTo59)
{
    struct Case {
        t_atom_long asked, made;
    };
    for (Case c : {Case{0, 59}, Case{-5, 59}, Case{60, 61}, Case{13, 13}, Case{1, 1}}) {
        t_hashtab* x = hashtab_new(c.asked);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->slotcount, c.made) << "asked " << c.asked;
        EXPECT_EQ(x->reserved, nullptr);
        EXPECT_EQ(hashtab_getsize(x), 0);
        object_free(x);
    }
}

// An empty table reads as all empty slots (its slot array may be shared with
// other empty tables until its first bucket is made): storing into one table
// never shows in another, every slot array answers the memory layer's size
// call for at least its slots, and tables large and small work the same.
TEST(Hashtab, EmptyTablesShareNothingTheyCanSee)
{
    for (t_atom_long count : {t_atom_long(3), t_atom_long(59), t_atom_long(63), t_atom_long(65), t_atom_long(201)}) {
        t_hashtab* a = hashtab_new(count);
        t_hashtab* b = hashtab_new(count);
        ASSERT_TRUE(a && b);
        for (t_hashtab* x : {a, b}) {
            ASSERT_NE(x->slots, nullptr);
            EXPECT_GE(sysmem_ptrsize(x->slots), static_cast<t_ptr_uint>(count) * sizeof(t_linklist*));
        }
        for (t_atom_long k = 1; k <= 2 * count; ++k)
            ASSERT_EQ(hashtab_storelong(a, key(k), k), 0);
        EXPECT_EQ(hashtab_getsize(a), 2 * count);
        EXPECT_EQ(hashtab_getsize(b), 0) << count;
        for (t_atom_long i = 0; i < count; ++i) {
            EXPECT_NE(a->slots[i], nullptr) << i;
            EXPECT_EQ(b->slots[i], nullptr) << i;
        }
        EXPECT_GE(sysmem_ptrsize(a->slots), static_cast<t_ptr_uint>(count) * sizeof(t_linklist*));
        hashtab_clear(a);
        EXPECT_EQ(hashtab_getsize(a), 0);
        ASSERT_EQ(hashtab_storelong(b, key(count), 5), 0);   // b's first bucket, a untouched
        t_atom_long v = 0;
        EXPECT_EQ(hashtab_lookuplong(b, key(count), &v), 0);
        EXPECT_EQ(v, 5);
        EXPECT_NE(hashtab_lookuplong(a, key(count), &v), 0);
        hashtab_chuck(b);
        object_free(a);
    }
    // the empty slots a table starts on are no block of anyone's to free
    qortest::ConsoleCapture capture;
    t_hashtab* e = hashtab_new(0);
    sysmem_freeptr(e->slots);
    EXPECT_EQ(hashtab_storelong(e, key(1), 1), 0);
    EXPECT_EQ(hashtab_getsize(e), 1);
    object_free(e);
    t_hashtab* f = hashtab_new(0);
    EXPECT_EQ(hashtab_getsize(f), 0);
    for (t_atom_long i = 0; i < f->slotcount; ++i)
        EXPECT_EQ(f->slots[i], nullptr);
    object_free(f);
}

TEST(Hashtab, KeysCompareAsWordsAndShareSlots)
{
    t_hashtab* x = hashtab_new(59);
    hashtab_storelong(x, key(0), 100);
    hashtab_storelong(x, key(59), 200);
    EXPECT_EQ(linklist_getsize(x->slots[0]), 2) << "0 and 59 share slot 0";
    t_symbol* sym = gensym("hashtab_test_symbol_key");
    hashtab_storesym(x, sym, gensym("value"));
    t_atom_long v = 0;
    EXPECT_EQ(hashtab_lookuplong(x, key(0), &v), 0);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(hashtab_lookuplong(x, key(59), &v), 0);
    EXPECT_EQ(v, 200);
    t_symbol* s = nullptr;
    EXPECT_EQ(hashtab_lookupsym(x, sym, &s), 0);
    EXPECT_EQ(s, gensym("value"));
    EXPECT_EQ(hashtab_getsize(x), 3);

    // Integer keys with a symbol's bits are the same key.
    hashtab_storelong(x, key(reinterpret_cast<t_ptr_int>(sym)), 7);
    EXPECT_EQ(hashtab_lookuplong(x, sym, &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(hashtab_getsize(x), 3);

    t_object* o = reinterpret_cast<t_object*>(1);
    EXPECT_EQ(hashtab_lookup(x, key(1), &o), -1);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(hashtab_lookup(x, key(1), nullptr), -1);
    EXPECT_EQ(hashtab_getkeyflags(x, key(0)), OBJ_FLAG_DATA);
    EXPECT_EQ(hashtab_getkeyflags(x, key(1)), 0);
    object_free(x);
}

TEST(Hashtab, NullTableFails)
{
    t_object* o = reinterpret_cast<t_object*>(1);
    EXPECT_EQ(hashtab_store(nullptr, key(1), nullptr), -1);
    EXPECT_EQ(hashtab_lookup(nullptr, key(1), &o), -1);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(hashtab_delete(nullptr, key(1)), -1);
    EXPECT_EQ(hashtab_chuckkey(nullptr, key(1)), -1);
    EXPECT_EQ(hashtab_getsize(nullptr), 0);
    long n = 5;
    t_symbol** keys = reinterpret_cast<t_symbol**>(&n);
    hashtab_getkeys(nullptr, &n, &keys);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(keys, nullptr);
    hashtab_funall(nullptr, nullptr, nullptr);
}

// What happens to the old value when a key is stored again.
TEST(Hashtab, ReplacingAValueFollowsOwnership)
{
    struct Case {
        const char* name;
        long tableflags;
        bool safe;
        long storeflags;
        bool oldfreed;
    };
    for (const Case& c : {Case{"owning table", 0, false, 0, true}, Case{"store_safe", 0, true, 0, false},
                          Case{"reference table", OBJ_FLAG_REF, false, 0, false},
                          Case{"data table", OBJ_FLAG_DATA, false, 0, false},
                          Case{"new flags do not protect the old value", 0, false, OBJ_FLAG_DATA, true}}) {
        t_hashtab* x = hashtab_new(0);
        hashtab_flags(x, c.tableflags);
        probe::t_probe* a = probe::make();
        probe::t_probe* b = probe::make();
        hashtab_store(x, key(3), probe::obj(a));
        if (c.safe)
            hashtab_store_safe(x, key(3), probe::obj(b));
        else
            hashtab_storeflags(x, key(3), probe::obj(b), c.storeflags);
        EXPECT_EQ(probe::alive(a), !c.oldfreed) << c.name;
        t_object* v = nullptr;
        hashtab_lookup(x, key(3), &v);
        EXPECT_EQ(v, probe::obj(b)) << c.name;
        EXPECT_EQ(hashtab_getsize(x), 1) << c.name;
        if (probe::alive(a))
            object_free(a);
        hashtab_chuck(x);
        EXPECT_TRUE(probe::alive(b)) << c.name << ": chuck leaves values";
        object_free(b);
    }
}

TEST(Hashtab, StoringTheHeldValueAgainKeepsIt)
{
    t_hashtab* x = hashtab_new(0);
    probe::t_probe* a = probe::make();
    hashtab_store(x, key(1), probe::obj(a));
    hashtab_store(x, key(1), probe::obj(a));
    EXPECT_TRUE(probe::alive(a));
    object_free(x);
    EXPECT_FALSE(probe::alive(a));
}

// What happens to a value when its key is removed.
TEST(Hashtab, RemovingAKeyFollowsOwnership)
{
    struct Case {
        const char* name;
        long tableflags;
        long keyflags;   // -1: none set
        bool chuck;
        bool freed;
    };
    for (const Case& c : {Case{"delete", 0, -1, false, true}, Case{"chuckkey", 0, -1, true, false},
                          Case{"delete from reference table", OBJ_FLAG_REF, -1, false, false},
                          Case{"delete key flagged data", 0, OBJ_FLAG_DATA, false, false},
                          Case{"delete key flagged reference", 0, OBJ_FLAG_REF, false, false},
                          Case{"delete from silent table", OBJ_FLAG_SILENT, -1, false, true},
                          Case{"delete from silent reference table", OBJ_FLAG_SILENT | OBJ_FLAG_REF, -1, false, false},
                          Case{"delete silent key", 0, OBJ_FLAG_SILENT, false, true},
                          Case{"chuckkey from silent table", OBJ_FLAG_SILENT, -1, true, false}}) {
        t_hashtab* x = hashtab_new(0);
        hashtab_flags(x, c.tableflags);
        probe::t_probe* a = probe::make();
        hashtab_store(x, key(5), probe::obj(a));
        if (c.keyflags >= 0) {
            EXPECT_EQ(hashtab_keyflags(x, key(5), c.keyflags), 0);
        }
        EXPECT_EQ(c.chuck ? hashtab_chuckkey(x, key(5)) : hashtab_delete(x, key(5)), 0) << c.name;
        EXPECT_EQ(probe::alive(a), !c.freed) << c.name;
        t_object* v = probe::obj(a);
        EXPECT_EQ(hashtab_lookup(x, key(5), &v), -1) << c.name;
        EXPECT_EQ(v, nullptr);
        EXPECT_EQ(hashtab_delete(x, key(5)), -1) << c.name;
        if (probe::alive(a))
            object_free(a);
        object_free(x);
    }
    t_hashtab* empty = hashtab_new(0);
    EXPECT_EQ(hashtab_keyflags(empty, key(1), 1), -1);
    object_free(empty);
}

// Taking a key out only while it holds a given value: another value leaves the
// entry, the held one goes without its value being freed, on plain and silent
// tables and on one whose client hears the removal.
TEST(Hashtab, ChuckingAKeyOnlyWhileItHoldsTheValue)
{
    for (long flags : {0L, long(OBJ_FLAG_SILENT)}) {
        t_hashtab* x = hashtab_new(7);
        hashtab_flags(x, flags);
        probe::t_probe* a = probe::make();
        probe::t_probe* other = probe::make();
        for (t_ptr_int k = 1; k <= 30; ++k)   // a long, indexed chain in slot 0
            hashtab_storelong(x, key(7 * k), k);
        hashtab_store(x, key(7 * 31), probe::obj(a));
        EXPECT_EQ(hashtab_chuckkey_if(x, key(7 * 31), probe::obj(other)), QOR_ERR_GENERIC);
        EXPECT_EQ(hashtab_chuckkey_if(x, key(7 * 32), probe::obj(a)), QOR_ERR_GENERIC);
        EXPECT_EQ(hashtab_chuckkey_if(x, key(7 * 31), nullptr), QOR_ERR_GENERIC);
        t_object* v = nullptr;
        ASSERT_EQ(hashtab_lookup(x, key(7 * 31), &v), 0);
        EXPECT_EQ(v, probe::obj(a));
        EXPECT_EQ(hashtab_chuckkey_if(x, key(7 * 31), probe::obj(a)), 0);
        EXPECT_TRUE(probe::alive(a));
        EXPECT_EQ(hashtab_lookup(x, key(7 * 31), &v), -1);
        EXPECT_EQ(hashtab_getsize(x), 30);
        t_atom_long n = 0;
        EXPECT_EQ(hashtab_lookuplong(x, key(7 * 30), &n), 0);
        EXPECT_EQ(n, 30);
        object_free(a);
        object_free(other);
        object_free(x);
    }
}

// Deleting from a silent table, one bucket long enough to be indexed: the
// other keys stay found, a deleted one is gone, and it can be stored again.
TEST(Hashtab, SilentDeletesKeepALongBucketTrue)
{
    t_hashtab* x = hashtab_new(1);
    hashtab_flags(x, OBJ_FLAG_SILENT | OBJ_FLAG_REF);
    constexpr int n = 40;
    for (int i = 1; i <= n; ++i)
        hashtab_store(x, key(i), reinterpret_cast<t_object*>(static_cast<t_ptr_int>(i)));
    for (int i = 1; i <= n; i += 3)
        EXPECT_EQ(hashtab_delete(x, key(i)), 0) << i;
    for (int i = 1; i <= n; ++i) {
        t_object* v = nullptr;
        const bool deleted = (i - 1) % 3 == 0;
        EXPECT_EQ(hashtab_lookup(x, key(i), &v), deleted ? -1 : 0) << i;
        EXPECT_EQ(v, deleted ? nullptr : reinterpret_cast<t_object*>(static_cast<t_ptr_int>(i))) << i;
    }
    EXPECT_EQ(hashtab_getsize(x), n - (n + 2) / 3);
    hashtab_store(x, key(1), reinterpret_cast<t_object*>(static_cast<t_ptr_int>(100)));
    t_object* v = nullptr;
    EXPECT_EQ(hashtab_lookup(x, key(1), &v), 0);
    EXPECT_EQ(v, reinterpret_cast<t_object*>(static_cast<t_ptr_int>(100)));
    object_free(x);
}

TEST(Hashtab, MemoryValuesAreFreedAsBlocksAndDataIsNever)
{
    // Flag 4 on the entry or the table: blocks go back with sysmem_freeptr
    // (the sanitizer build reports a leak otherwise).
    t_hashtab* x = hashtab_new(0);
    hashtab_storeflags(x, key(1), reinterpret_cast<t_object*>(sysmem_newptr(16)), OBJ_FLAG_MEMORY);
    hashtab_storeflags(x, key(1), reinterpret_cast<t_object*>(sysmem_newptr(16)), OBJ_FLAG_MEMORY);
    hashtab_delete(x, key(1));
    hashtab_storeflags(x, key(2), reinterpret_cast<t_object*>(sysmem_newptr(16)), OBJ_FLAG_MEMORY);
    object_free(x);

    // A memory table holding plain integers and symbols frees neither.
    x = hashtab_new(0);
    hashtab_flags(x, OBJ_FLAG_MEMORY);
    hashtab_store(x, key(1), reinterpret_cast<t_object*>(sysmem_newptr(16)));
    hashtab_storelong(x, key(2), 12345);
    hashtab_storesym(x, key(3), gensym("symbol value"));
    hashtab_delete(x, key(2));
    hashtab_clear(x);
    EXPECT_EQ(hashtab_getsize(x), 0);
    hashtab_storelong(x, key(2), 7);
    object_free(x);
}

TEST(Hashtab, ClearEmptiesAndFreesButTheTableStaysUsable)
{
    t_hashtab* x = hashtab_new(7);
    probe::t_probe* a = probe::make();
    hashtab_store(x, key(1), probe::obj(a));
    hashtab_storelong(x, key(2), 2);
    hashtab_clear(x);
    EXPECT_FALSE(probe::alive(a));
    EXPECT_EQ(hashtab_getsize(x), 0);
    // the buckets stay (empty) until the table goes: a store racing the clear may hold one
    for (t_atom_long i = 0; i < x->slotcount; ++i)
        if (x->slots[i]) {
            EXPECT_EQ(linklist_getsize(x->slots[i]), 0) << "slot " << i;
        }
    hashtab_storelong(x, key(2), 3);
    EXPECT_EQ(hashtab_getsize(x), 1);
    t_atom_long v = 0;
    EXPECT_EQ(hashtab_lookuplong(x, key(2), &v), 0);
    EXPECT_EQ(v, 3);
    object_free(x);
}

TEST(Hashtab, GetkeysAllocatesOrFillsTheCallersArray)
{
    t_hashtab* x = hashtab_new(59);
    for (t_ptr_int k : {61, 3, 2, 120, 5})
        hashtab_storelong(x, key(k), k);

    long n = 0;
    t_symbol** keys = nullptr;
    EXPECT_EQ(hashtab_getkeys(x, &n, &keys), 0);
    ASSERT_EQ(n, 5);
    // Slot by slot, and within a slot in store order: 61, 2 and 120 share slot 2.
    std::vector<t_ptr_int> got;
    for (long i = 0; i < n; ++i)
        got.push_back(reinterpret_cast<t_ptr_int>(keys[i]));
    EXPECT_EQ(got, (std::vector<t_ptr_int>{61, 2, 120, 3, 5}));
    sysmem_freeptr(keys);

    t_symbol* mine[2] = {};
    keys = mine;
    n = 2;
    EXPECT_EQ(hashtab_getkeys(x, &n, &keys), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(keys, mine);
    EXPECT_EQ(mine[0], key(61));
    EXPECT_EQ(mine[1], key(2));

    t_hashtab* empty = hashtab_new(0);
    n = 2;
    keys = mine;
    hashtab_getkeys(empty, &n, &keys);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(keys, nullptr);
    object_free(empty);
    object_free(x);
}

void* collect_entry(void* entry, void* arg)
{
    auto* e = static_cast<t_hashtab_entry*>(entry);
    static_cast<std::vector<t_ptr_int>*>(arg)->push_back(reinterpret_cast<t_ptr_int>(e->value));
    return nullptr;
}

long entry_value_desc(void* a, void* b)
{
    return static_cast<t_hashtab_entry*>(a)->value >= static_cast<t_hashtab_entry*>(b)->value;
}

TEST(Hashtab, WalksHandOutEntriesAndValues)
{
    t_hashtab* x = hashtab_new(5);
    for (t_ptr_int k = 1; k <= 6; ++k)
        hashtab_storelong(x, key(k), k * 10);

    std::vector<t_ptr_int> seen;
    hashtab_funall(x, as_method(collect_entry), &seen);
    std::vector<t_ptr_int> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<t_ptr_int>{10, 20, 30, 40, 50, 60}));

    seen.clear();
    hashtab_funall_sorted(x, as_method(collect_entry), &seen, entry_value_desc);
    EXPECT_EQ(seen, (std::vector<t_ptr_int>{60, 50, 40, 30, 20, 10}));

    void* found = nullptr;
    auto is40 = [](void* v, void*) -> long { return reinterpret_cast<t_ptr_int>(v) == 40; };
    EXPECT_EQ(hashtab_findfirst(x, &found, is40, nullptr), 0);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(found), 40);
    auto none = [](void*, void*) -> long { return 0; };
    EXPECT_EQ(hashtab_findfirst(x, &found, none, nullptr), -1);
    EXPECT_EQ(found, nullptr);

    t_linklist* list = hashtab_tolinklist(x, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(linklist_getsize(list), 6);
    EXPECT_EQ(linklist_getflags(list), 0);
    linklist_chuck(list);
    object_free(x);
}

TEST(Hashtab, MethodallAndObjfunallReachOnlyObjects)
{
    t_hashtab* x = hashtab_new(0);
    probe::t_probe* a = probe::make();
    probe::t_probe* b = probe::make();
    hashtab_store(x, key(1), probe::obj(a));
    hashtab_storeflags(x, key(2), probe::obj(b), OBJ_FLAG_DATA);   // data: skipped
    hashtab_storelong(x, key(3), 99);
    hashtab_methodall(x, gensym("poke"), reinterpret_cast<void*>(4));
    EXPECT_EQ(a->pokes, 1);
    EXPECT_EQ(a->value, 4);
    EXPECT_EQ(b->pokes, 0);

    std::vector<void*> objects;
    auto collect = [](void* v, void* arg) -> void* {
        static_cast<std::vector<void*>*>(arg)->push_back(v);
        return nullptr;
    };
    hashtab_objfunall(x, as_method(+collect), &objects);
    // Values flagged as data (integers, symbols) are never read as objects.
    EXPECT_EQ(objects, std::vector<void*>{a});

    hashtab_flags(x, OBJ_FLAG_REF | OBJ_FLAG_DATA);
    hashtab_methodall(x, gensym("poke"), reinterpret_cast<void*>(1));
    EXPECT_EQ(a->pokes, 1);
    object_free(x);
    object_free(a);
    object_free(b);
}

TEST(Hashtab, ReadonlyReachesEveryBucket)
{
    t_hashtab* x = hashtab_new(3);
    hashtab_storelong(x, key(0), 1);
    hashtab_readonly(x, 1);
    EXPECT_NE(x->slots[0]->l_readonly, 0);
    hashtab_storelong(x, key(1), 2);   // a bucket made later is readonly too
    EXPECT_NE(x->slots[1]->l_readonly, 0);
    t_atom_long v = 0;
    EXPECT_EQ(hashtab_lookuplong(x, key(1), &v), 0);
    EXPECT_EQ(v, 2);
    object_free(x);
}

TEST(Hashtab, PrintReportsSlotUse)
{
    t_hashtab* x = hashtab_new(5);
    hashtab_storelong(x, key(0), 1);
    hashtab_storelong(x, key(5), 1);
    hashtab_storelong(x, key(1), 1);
    qortest::ConsoleCapture capture;
    hashtab_print(x);
    EXPECT_TRUE(capture.contains("slot[0] contains 2 entries"));
    EXPECT_TRUE(capture.contains("slot[1] contains 1 entries"));
    EXPECT_TRUE(capture.contains("total size is 3 entries"));
    EXPECT_TRUE(capture.contains("using 2 out of 5 slots"));
    EXPECT_TRUE(capture.contains("average entries per non-empty slot is 1.500000"));
    EXPECT_TRUE(capture.contains("maximum entries in a slot is 2"));
    object_free(x);
}

TEST(Hashtab, BareEntriesAndEntryMethods)
{
    probe::t_probe* a = probe::make();
    t_hashtab_entry* e = hashtab_entry_new(key(9), probe::obj(a));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->parent, nullptr);
    EXPECT_EQ(e->flags, 0);
    object_method(e, gensym("forward"), gensym("poke"), reinterpret_cast<void*>(3));
    EXPECT_EQ(a->value, 3);
    object_free(e);   // a bare entry owns its value
    EXPECT_FALSE(probe::alive(a));
}

// A client that records the notices it gets.
struct t_listener {
    t_object ob;
    std::vector<std::pair<std::string, t_ptr_int>>* heard;
};

void* listener_notify(t_listener* x, t_symbol* sendername, t_symbol* msg, void* sender, void* data)
{
    x->heard->emplace_back(msg->s_name, reinterpret_cast<t_ptr_int>(data));
    return nullptr;
}

t_class* listener_class()
{
    static t_class* c = [] {
        t_class* k = class_new("hashtab_test_listener", nullptr, nullptr, sizeof(t_listener), nullptr, 0);
        class_addmethod(k, as_method(listener_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST(Hashtab, NotifiesClientsUnlessSilent)
{
    using Heard = std::vector<std::pair<std::string, t_ptr_int>>;
    struct Case {
        const char* name;
        long tableflags;
        Heard expect;
    };
    const Case cases[] = {
        {"normal table", 0,
         Heard{{"hashtab_entry_new", 1}, {"hashtab_entry_new", 2}, {"hashtab_entry_new", 1},
               {"hashtab_entry_free", 1}, {"hashtab_entry_free", 2}, {"hashtab_free", 0}}},
        {"silent table", OBJ_FLAG_SILENT, Heard{}},
    };
    int n = 0;
    for (const Case& c : cases) {
        Heard heard;
        auto* client = static_cast<t_listener*>(object_alloc(listener_class()));
        client->heard = &heard;
        t_hashtab* x = hashtab_new(0);
        hashtab_flags(x, c.tableflags);
        const std::string name = "hashtab_test_notifier_" + std::to_string(n++);
        ASSERT_EQ(object_register(gensym("nobox"), gensym(name.c_str()), x), x);
        ASSERT_EQ(object_attach_byptr(client, x), 0);

        hashtab_storelong(x, key(1), 10);
        hashtab_storelong(x, key(2), 20);
        hashtab_storeflags(x, key(3), nullptr, OBJ_FLAG_DATA | OBJ_FLAG_SILENT);   // a silent key
        hashtab_storelong(x, key(1), 11);
        hashtab_delete(x, key(1));
        hashtab_chuckkey(x, key(2));
        hashtab_delete(x, key(3));
        hashtab_clear(x);
        EXPECT_EQ(heard, c.expect) << c.name;

        object_detach_byptr(client, x);
        object_free(x);
        object_free(client);
    }
}

// Chucking a table skips the free notice only when the table has no store:
// a registered table with a client still tells it the table is going.
TEST(Hashtab, ChuckedRegisteredTableTellsItsClients)
{
    std::vector<std::pair<std::string, t_ptr_int>> heard;
    auto* client = static_cast<t_listener*>(object_alloc(listener_class()));
    client->heard = &heard;
    t_hashtab* x = hashtab_new(0);
    ASSERT_EQ(object_register(gensym("nobox"), gensym("hashtab_test_chucked_notifier"), x), x);
    ASSERT_EQ(object_attach_byptr(client, x), 0);
    hashtab_storelong(x, key(1), 10);
    heard.clear();
    hashtab_chuck(x);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), (std::pair<std::string, t_ptr_int>{"hashtab_free", 0}));
    object_free(client);
}

// First stores into one slot from many threads must all land (buckets are
// installed with compare-and-swap), and one key stored from many threads is one entry.
TEST(Hashtab, ConcurrentFirstStoresIntoOneSlotAllLand)
{
    constexpr int kThreads = 6;
    for (int round = 0; round < 100; ++round) {
        t_hashtab* x = hashtab_new(7);
        qortest::run_together(kThreads, [&](int t) {
            hashtab_storelong(x, key(7 * (t + 1)), t);   // every key goes to slot 0
            hashtab_storelong(x, key(3), t);             // the same key from everyone
        });
        ASSERT_EQ(hashtab_getsize(x), kThreads + 1) << "round " << round;
        for (int t = 0; t < kThreads; ++t) {
            t_atom_long v = -1;
            ASSERT_EQ(hashtab_lookuplong(x, key(7 * (t + 1)), &v), 0) << "round " << round;
            ASSERT_EQ(v, t);
        }
        object_free(x);
    }
}

// Storing only when absent: the first offer lands, later ones get the held
// value back and leave the table (and their own value) alone, also when
// several threads offer one key at once in a long bucket.
TEST(Hashtab, StoreWhenAbsentTakesAKeyOnce)
{
    t_hashtab* x = hashtab_new(7);
    hashtab_flags(x, OBJ_FLAG_DATA);
    for (t_ptr_int k = 1; k <= 40; ++k)   // a long chain in slot 0, indexed
        ASSERT_EQ(hashtab_storelong(x, key(7 * k), k), 0);
    t_object* found = nullptr;
    EXPECT_EQ(hashtab_store_absent(x, key(7 * 3), reinterpret_cast<t_object*>(99), &found), QOR_ERR_DUPLICATE);
    EXPECT_EQ(found, reinterpret_cast<t_object*>(3));
    t_atom_long v = 0;
    ASSERT_EQ(hashtab_lookuplong(x, key(7 * 3), &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(hashtab_store_absent(x, key(7 * 41), reinterpret_cast<t_object*>(41), &found), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(hashtab_getsize(x), 41);
    EXPECT_EQ(hashtab_store_absent(nullptr, key(7), nullptr, &found), QOR_ERR_GENERIC);

    constexpr int kThreads = 6;
    for (int round = 0; round < 50; ++round) {
        t_symbol* k = key(7 * (100 + round));
        std::atomic<int> won{0};
        qortest::run_together(kThreads, [&](int t) {
            t_object* held = nullptr;
            if (hashtab_store_absent(x, k, reinterpret_cast<t_object*>(t_ptr_int(t + 1)), &held) == 0)
                won.fetch_add(1);
            else if (!held)
                won.fetch_add(100);   // a refusal always names the value held
        });
        ASSERT_EQ(won.load(), 1) << "round " << round;
    }
    EXPECT_EQ(hashtab_getsize(x), 41 + 50);
    object_free(x);
}

// The calls handed the key's slot (found once by hashtab_slot) store, find
// and delete what the calls that find it themselves do, in short and long
// buckets and in tables of several sizes; a slot of -1 finds it again, and no
// table has no slot.
TEST(Hashtab, CallsGivenTheKeysSlotActAsThoseThatFindIt)
{
    struct Case {
        long slots;
        t_ptr_int step;   // keys step*1, step*2, ...: a multiple of the slot count fills one bucket
    };
    for (const Case k : {Case{7, 7}, Case{7, 3}, Case{0, 1}, Case{1021, 1021}, Case{1021, 5}}) {
        SCOPED_TRACE("slots " + std::to_string(k.slots) + " step " + std::to_string(k.step));
        t_hashtab* x = hashtab_new(k.slots);
        hashtab_flags(x, OBJ_FLAG_DATA);
        for (t_ptr_int n = 1; n <= 40; ++n) {
            t_symbol* kn = key(k.step * n);
            const t_atom_long slot = n % 4 == 0 ? -1 : hashtab_slot(x, kn);
            t_object* found = nullptr;
            ASSERT_EQ(hashtab_store_absent_at(x, slot, kn, reinterpret_cast<t_object*>(n), &found), 0) << n;
            EXPECT_EQ(hashtab_store_absent_at(x, slot, kn, reinterpret_cast<t_object*>(99), &found),
                      QOR_ERR_DUPLICATE);
            EXPECT_EQ(found, reinterpret_cast<t_object*>(n));
        }
        for (t_ptr_int n = 1; n <= 40; ++n) {
            t_symbol* kn = key(k.step * n);
            t_object* v = nullptr;
            ASSERT_EQ(hashtab_lookup_serialised_at(x, hashtab_slot(x, kn), kn, &v), 0) << n;
            EXPECT_EQ(v, reinterpret_cast<t_object*>(n));
            ASSERT_EQ(hashtab_lookup(x, kn, &v), 0) << n;   // where the plain lookup looks
            EXPECT_EQ(v, reinterpret_cast<t_object*>(n));
        }
        // every other key goes, the rest stay where the plain calls find them
        for (t_ptr_int n = 1; n <= 40; n += 2)
            ASSERT_EQ(hashtab_delete_at(x, hashtab_slot(x, key(k.step * n)), key(k.step * n)), 0) << n;
        EXPECT_EQ(hashtab_delete_at(x, hashtab_slot(x, key(k.step)), key(k.step)), QOR_ERR_GENERIC);
        EXPECT_EQ(hashtab_getsize(x), 20);
        for (t_ptr_int n = 1; n <= 40; ++n) {
            t_object* v = nullptr;
            EXPECT_EQ(hashtab_lookup(x, key(k.step * n), &v) == 0, n % 2 == 0) << n;
            EXPECT_EQ(hashtab_lookup_serialised_at(x, -1, key(k.step * n), &v) == 0, n % 2 == 0) << n;
        }
        object_free(x);
    }
    EXPECT_EQ(hashtab_slot(nullptr, key(7)), -1);
    t_object* found = nullptr;
    EXPECT_EQ(hashtab_store_absent_at(nullptr, -1, key(7), nullptr, &found), QOR_ERR_GENERIC);
}

// A table walk stopped inside its callback while another thread deletes the
// entry it goes on to, or clears the table (emptying the bucket being walked).
TEST(Hashtab, WalkSurvivesDeletesAndClearsOnAnotherThread)
{
    struct Case {
        const char* name;
        void (*change)(t_hashtab*);
        std::vector<t_ptr_int> seen;
        t_atom_long size_after;
        bool third_freed;   // chuckkey lets go of the value without freeing it
    };
    const Case cases[] = {
        {"delete the next entry", [](t_hashtab* x) { hashtab_delete(x, key(3)); }, {1, 2, 4}, 3, true},
        {"chuck the next entry", [](t_hashtab* x) { hashtab_chuckkey(x, key(3)); }, {1, 2, 4}, 3, false},
        {"clear", [](t_hashtab* x) { hashtab_clear(x); }, {1, 2}, 0, true},
        {"clear and store again", [](t_hashtab* x) { hashtab_clear(x); hashtab_storelong(x, key(9), 9); }, {1, 2}, 1, true},
    };
    for (const Case& c : cases) {
        t_hashtab* x = hashtab_new(1);   // one slot: every entry in one bucket
        probe::t_probe* values[4];
        for (t_ptr_int k = 1; k <= 4; ++k) {
            values[k - 1] = probe::make(k);
            hashtab_store(x, key(k), probe::obj(values[k - 1]));
        }
        struct Walk {
            std::vector<t_ptr_int> seen;
            qortest::Handoff handoff;
        } w;
        auto visit = [](void* e, void* arg) -> void* {
            auto* wk = static_cast<Walk*>(arg);
            const auto k = reinterpret_cast<t_ptr_int>(static_cast<t_hashtab_entry*>(e)->key);
            wk->seen.push_back(k);
            if (k == 2)
                wk->handoff.arriveAndWait();
            return nullptr;
        };
        std::thread walker([&] { hashtab_funall(x, as_method(+visit), &w); });
        w.handoff.waitArrived();
        c.change(x);
        w.handoff.release();
        walker.join();
        EXPECT_EQ(w.seen, c.seen) << c.name;
        EXPECT_EQ(hashtab_getsize(x), c.size_after) << c.name;
        EXPECT_EQ(probe::alive(values[2]), !c.third_freed) << c.name;
        if (!c.third_freed)
            object_free(values[2]);
        object_free(x);
    }
}

// A store that cannot get memory answers the out-of-memory code and stores
// nothing, whether the missing block is the slot's bucket (first store into the
// slot) or the new entry (a slot that already has a bucket); the table works on.
TEST(Hashtab, AStoreWithoutMemoryAnswersOutOfMemory)
{
    if (!qor::sysmem::fail_next_allocations(0))
        GTEST_SKIP() << "allocation failures are forced only in builds with debug checks on";
    struct Case {
        const char* missing;
        bool bucket_first;   // the slot has a bucket before the failing store
    };
    for (Case c : {Case{"bucket", false}, Case{"entry", true}}) {
        SCOPED_TRACE(c.missing);
        t_hashtab* x = hashtab_new(1);
        ASSERT_NE(x, nullptr);
        if (c.bucket_first) {
            ASSERT_EQ(hashtab_storelong(x, key(1), 10), QOR_ERR_NONE);
            ASSERT_NE(x->slots[0], nullptr);
        }
        qor::blockcache::thread_flush();   // the next record comes from the memory layer
        qor::sysmem::fail_next_allocations(1);
        EXPECT_EQ(hashtab_storelong(x, key(2), 20), QOR_ERR_OUT_OF_MEM);
        qor::sysmem::fail_next_allocations(0);
        t_atom_long v = 0;
        EXPECT_NE(hashtab_lookuplong(x, key(2), &v), QOR_ERR_NONE);
        EXPECT_EQ(hashtab_getsize(x), c.bucket_first ? 1 : 0);
        EXPECT_EQ(hashtab_storelong(x, key(2), 20), QOR_ERR_NONE);
        EXPECT_EQ(hashtab_lookuplong(x, key(2), &v), QOR_ERR_NONE);
        EXPECT_EQ(v, 20);
        object_free(x);
    }
}

// Keys in order along a bucket's chain.
std::vector<t_ptr_int> chain_keys(t_linklist* b)
{
    std::vector<t_ptr_int> out;
    for (t_llelem* e = b ? b->l_head : nullptr; e; e = e->next)
        out.push_back(reinterpret_cast<t_ptr_int>(static_cast<t_hashtab_entry*>(e->thing)->key));
    return out;
}

// Thousands of keys in one slot (long chains, key 0 among them): stores, replaces,
// deletes and chucks agree with a plain model, in value and in chain order.
TEST(Hashtab, LongChainsAgreeWithAModelThroughEveryChange)
{
    for (t_atom_long slots : {1, 3}) {
        t_hashtab* x = hashtab_new(slots);
        std::vector<std::pair<t_ptr_int, t_atom_long>> model;   // insertion order
        auto at = [&](t_ptr_int k) {
            return std::find_if(model.begin(), model.end(), [k](const auto& p) { return p.first == k; });
        };
        unsigned seed = 12345;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        for (int op = 0; op < 6000; ++op) {
            const t_ptr_int k = static_cast<t_ptr_int>(next() % 900) * slots;   // all in slot 0
            const unsigned what = next() % 10;
            if (what < 6) {
                ASSERT_EQ(hashtab_storelong(x, key(k), op), 0);
                if (auto it = at(k); it != model.end())
                    it->second = op;
                else
                    model.emplace_back(k, op);
            } else {
                const t_errorcode err = what < 8 ? hashtab_delete(x, key(k)) : hashtab_chuckkey(x, key(k));
                auto it = at(k);
                ASSERT_EQ(err == 0, it != model.end()) << "key " << k << " op " << op;
                if (it != model.end())
                    model.erase(it);
            }
            if (op % 1000 == 999 || op == 5999) {
                ASSERT_EQ(hashtab_getsize(x), static_cast<t_atom_long>(model.size()));
                std::vector<t_ptr_int> order;
                for (const auto& [mk, mv] : model) {
                    order.push_back(mk);
                    t_atom_long v = -1;
                    ASSERT_EQ(hashtab_lookuplong(x, key(mk), &v), 0) << "key " << mk;
                    EXPECT_EQ(v, mv);
                }
                for (t_ptr_int k2 = 0; k2 < 900 * slots; k2 += slots) {
                    t_atom_long v = 0;
                    EXPECT_EQ(hashtab_lookuplong(x, key(k2), &v) == 0, at(k2) != model.end()) << "key " << k2;
                }
                EXPECT_EQ(chain_keys(x->slots[0]), order);
            }
        }
        object_free(x);
    }
}

// A long bucket changed through the list calls instead of the table: every
// lookup still answers what the chain holds, before and after further stores.
TEST(Hashtab, BucketsChangedByListCallsAreStillRead)
{
    struct Case {
        const char* what;
        void (*change)(t_linklist* b);
        std::vector<t_ptr_int> gone;      // keys no longer found
        t_ptr_int extra;                  // a key made by hand (0: none)
        t_atom_long extra_value;          // what looking it up answers
    };
    auto handmade = [](t_ptr_int k, t_atom_long v) {
        t_hashtab_entry* en = hashtab_entry_new(key(k), reinterpret_cast<t_object*>(v));
        en->flags = OBJ_FLAG_DATA;
        return en;
    };
    static auto s_handmade = handmade;
    const Case cases[] = {
        {"first node deleted", [](t_linklist* b) { linklist_deleteindex(b, 0); }, {0}, 0, 0},
        {"entry appended", [](t_linklist* b) { linklist_append(b, s_handmade(999, 7)); }, {}, 999, 7},
        {"entry put first", [](t_linklist* b) { linklist_insertindex(b, s_handmade(998, 8), 0); }, {}, 998, 8},
        {"items swapped", [](t_linklist* b) { linklist_swap(b, 1, 20); }, {}, 0, 0},
        // a second entry of key 5 put first hides the stored one
        {"duplicate put first", [](t_linklist* b) { linklist_insertindex(b, s_handmade(5, 55), 0); }, {}, 5, 55},
    };
    for (const Case& c : cases) {
        t_hashtab* x = hashtab_new(1);
        for (t_ptr_int k = 0; k < 40; ++k)
            hashtab_storelong(x, key(k), k * 10);
        c.change(x->slots[0]);
        for (int pass = 0; pass < 2; ++pass) {
            for (t_ptr_int k = 0; k < 40; ++k) {
                if (k == c.extra)
                    continue;
                t_atom_long v = -1;
                const bool gone = std::find(c.gone.begin(), c.gone.end(), k) != c.gone.end();
                EXPECT_EQ(hashtab_lookuplong(x, key(k), &v) == 0, !gone) << c.what << " key " << k;
                if (!gone) {
                    EXPECT_EQ(v, k * 10) << c.what << " key " << k;
                }
            }
            if (c.extra) {
                t_atom_long v = -1;
                EXPECT_EQ(hashtab_lookuplong(x, key(c.extra), &v), 0) << c.what;
                EXPECT_EQ(v, c.extra_value) << c.what;
            }
            hashtab_storelong(x, key(500 + pass), 1);   // a store rebuilds what the bucket knows
        }
        if (c.extra == 5) {
            // deleting the key removes the first of the two; the other is found next
            ASSERT_EQ(hashtab_delete(x, key(5)), 0) << c.what;
            t_atom_long v = -1;
            EXPECT_EQ(hashtab_lookuplong(x, key(5), &v), 0) << c.what;
            EXPECT_EQ(v, 50) << c.what;
            ASSERT_EQ(hashtab_delete(x, key(5)), 0) << c.what;
            EXPECT_NE(hashtab_lookuplong(x, key(5), &v), 0) << c.what;
        }
        object_free(x);
    }
}

}  // namespace

// Letting go of some keys' values ahead of freeing a table: those values
// survive the free, every other value is freed exactly once, whether the
// kept keys share a bucket with other keys or not, and a table with a client
// still tells it of each kept key leaving.
TEST(Hashtab, LettingGoBeforeFreeKeepsOnlyTheNamedValues)
{
    struct Case {
        const char* name;
        t_atom_long slots;
        bool heard;
    };
    const Case cases[] = {
        {"one slot: kept and freed values share the bucket", 1, false},
        {"many slots", 13, false},
        {"a table with a client", 13, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        t_hashtab* x = hashtab_new(c.slots);
        probe::t_probe* values[8];
        for (t_ptr_int k = 0; k < 8; ++k) {
            values[k] = probe::make(k);
            hashtab_store(x, key(k + 1), probe::obj(values[k]));
        }
        std::vector<std::pair<std::string, t_ptr_int>> heard;
        t_listener* client = nullptr;
        if (c.heard) {
            client = static_cast<t_listener*>(object_alloc(listener_class()));
            client->heard = &heard;
            const std::string name = "hashtab_test_letgo_" + std::to_string(n++);
            ASSERT_EQ(object_register(gensym("nobox"), gensym(name.c_str()), x), x);
            ASSERT_EQ(object_attach_byptr(client, x), 0);
        }
        t_symbol* const kept[] = {key(2), key(5), key(99)};   // 99 is not there
        hashtab_letgo_before_free(x, kept, 3);
        if (c.heard) {
            EXPECT_EQ(heard, (std::vector<std::pair<std::string, t_ptr_int>>{{"hashtab_entry_free", 2},
                                                                               {"hashtab_entry_free", 5}}))
                << c.name;
            object_detach_byptr(client, x);
        }
        object_free(x);
        for (t_ptr_int k = 0; k < 8; ++k)
            EXPECT_EQ(probe::alive(values[k]), k == 1 || k == 4) << c.name << " value " << k;
        object_free(values[1]);
        object_free(values[4]);
        if (client)
            object_free(client);
    }
    hashtab_letgo_before_free(nullptr, nullptr, 0);   // nothing to do, no crash
}

// A table is given back without its free's walk only when that walk would
// find nothing: never a bucket, no store. Any other table is refused and
// still frees its values the usual way.
TEST(Hashtab, OnlyATableNeverFilledAndUnheardIsGivenBackDirectly)
{
    struct Case {
        const char* name;
        bool store_one, delete_it, register_it, silent;
        bool given;
    };
    const Case cases[] = {
        {"never filled", false, false, false, false, true},
        {"never filled, silent", false, false, false, true, true},
        {"holding a value", true, false, false, false, false},
        {"emptied again: its buckets remain", true, true, false, false, false},
        {"registered: it has a store", false, false, true, false, false},
    };
    for (const Case& c : cases) {
        t_hashtab* x = hashtab_new(3);
        ASSERT_TRUE(x) << c.name;
        if (c.silent)
            hashtab_flags(x, OBJ_FLAG_SILENT);
        probe::t_probe* value = c.store_one ? probe::make(1) : nullptr;
        if (value)
            hashtab_store(x, key(1), probe::obj(value));
        if (c.delete_it) {
            hashtab_chuckkey(x, key(1));
            ASSERT_TRUE(probe::alive(value)) << c.name;
        }
        if (c.register_it) {
            ASSERT_EQ(object_register(gensym("nobox"), gensym("hashtab_test_give_unfilled"), x), x);
        }
        const bool given = qor::containers::table_give_unfilled(x);
        EXPECT_EQ(given, c.given) << c.name;
        if (!given) {
            EXPECT_EQ(hashtab_getsize(x), c.store_one && !c.delete_it ? 1 : 0) << c.name;
            object_free(x);
        }
        if (c.register_it) {
            EXPECT_EQ(object_findregistered(gensym("nobox"), gensym("hashtab_test_give_unfilled")), nullptr);
        }
        if (value && c.delete_it) {
            object_free(value);
        } else if (value) {
            EXPECT_FALSE(probe::alive(value)) << c.name << ": freed with its table";
        }
    }
    EXPECT_FALSE(qor::containers::table_give_unfilled(nullptr));
}

// Two threads letting go of the same keys of one table at once (one hold per
// bucket): each kept value survives and every other value is freed once.
TEST(Hashtab, LettingGoFromTwoThreadsAtOnce)
{
    for (int round = 0; round < 50; ++round) {
        t_hashtab* x = hashtab_new(round % 2 ? 1 : 7);
        std::vector<probe::t_probe*> values;
        for (t_ptr_int k = 1; k <= 20; ++k) {
            values.push_back(probe::make(k));
            hashtab_store(x, key(k), probe::obj(values.back()));
        }
        t_symbol* const kept[] = {key(3), key(10), key(17)};
        qortest::run_together(2, [&](int) {
            hashtab_letgo_before_free(x, kept, 3);
        });
        object_free(x);
        for (t_ptr_int k = 1; k <= 20; ++k) {
            const bool keep = k == 3 || k == 10 || k == 17;
            ASSERT_EQ(probe::alive(values[k - 1]), keep) << "round " << round << " key " << k;
            if (keep)
                object_free(values[k - 1]);
        }
    }
}

// Clearing one table from two threads at once: each bucket is emptied by
// one of them under one hold, every value freed exactly once,
// and the table works on afterwards.
TEST(Hashtab, ClearsFromTwoThreadsAtOnce)
{
    for (int round = 0; round < 50; ++round) {
        t_hashtab* x = hashtab_new(round % 2 ? 1 : 5);
        std::vector<probe::t_probe*> values;
        for (t_ptr_int k = 1; k <= 12; ++k) {
            values.push_back(probe::make(k));
            hashtab_store(x, key(k), probe::obj(values.back()));
        }
        qortest::run_together(2, [&](int) {
            hashtab_clear(x);
        });
        for (probe::t_probe* v : values)
            ASSERT_FALSE(probe::alive(v)) << "round " << round;
        EXPECT_EQ(hashtab_getsize(x), 0);
        hashtab_storelong(x, key(7), 7);
        t_atom_long v = 0;
        EXPECT_EQ(hashtab_lookuplong(x, key(7), &v), 0);
        EXPECT_EQ(v, 7);
        object_free(x);
    }
}

// Stores, lookups and deletes on some threads while others clear the same
// table, over and over: every store lands in a bucket the table still has,
// never one a clear has let go, so afterwards each value is either in the
// table under its key or was freed by a clear (once). Sizes cover the shared
// empty slot array (first stores install buckets), a table's own array, and
// one long indexed chain.
TEST(Hashtab, StoresRacingClearsLandOrAreCleared)
{
    constexpr int kStorers = 4;
    constexpr int kClearers = 2;
    constexpr int kKeys = 48;
    constexpr int kRounds = 25;
    struct Case {
        const char* name;
        t_atom_long slots;
    };
    const Case cases[] = {{"shared empty slots", 7}, {"own slot array", 101}, {"one long chain", 1}};
    for (const Case& c : cases) {
        for (int round = 0; round < kRounds; ++round) {
            t_hashtab* x = hashtab_new(c.slots);
            std::vector<probe::t_probe*> values;   // all made before the threads run: no address reused
            for (int i = 0; i < kStorers * kKeys; ++i)
                values.push_back(probe::make(i));
            std::atomic<int> wrong{0};
            std::atomic<int> storing{kStorers};
            qortest::run_together(kStorers + kClearers, [&](int t) {
                if (t >= kStorers) {
                    while (storing.load() > 0)   // clears for as long as stores go on
                        hashtab_clear(x);
                    return;
                }
                for (int i = 0; i < kKeys; ++i) {
                    const int n = t * kKeys + i;
                    if (hashtab_store(x, key(n + 1), probe::obj(values[n])) != 0)
                        wrong.fetch_add(1);
                    t_object* v = nullptr;
                    if (hashtab_lookup(x, key(n + 1), &v) == 0 && v != probe::obj(values[n]))
                        wrong.fetch_add(1);
                    // a key nobody stores: a delete that finds nothing, racing the clears
                    hashtab_delete(x, key(100000 + n));
                }
                storing.fetch_sub(1);
            });
            ASSERT_EQ(wrong.load(), 0) << c.name << " round " << round;
            t_atom_long found = 0;
            for (int n = 0; n < kStorers * kKeys; ++n) {
                t_object* v = nullptr;
                const bool in = hashtab_lookup(x, key(n + 1), &v) == 0;
                found += in;
                if (in) {
                    ASSERT_EQ(v, probe::obj(values[n])) << c.name << " round " << round << " key " << n + 1;
                }
                ASSERT_EQ(probe::alive(values[n]), in) << c.name << " round " << round << " key " << n + 1;
            }
            EXPECT_EQ(hashtab_getsize(x), found) << c.name << " round " << round;
            object_free(x);
            for (probe::t_probe* p : values)
                ASSERT_FALSE(probe::alive(p)) << c.name << " round " << round;
        }
    }
}

namespace {

// What a cached answer of key 8 (slot 1 of a 7-slot table) must do after one
// change to the table: still hold, or be taken again.
struct StampCase {
    const char* what;
    void (*change)(t_hashtab* x);
    bool holds;
};

}  // namespace

// A stamp holds exactly while nothing changed in the key's bucket: stores,
// value changes, removals and clears there end it; changes in other buckets
// and storing the held value again do not.
TEST(Hashtab, StampsHoldUntilTheKeysBucketChanges)
{
    const StampCase cases[] = {
        {"nothing", [](t_hashtab*) {}, true},
        {"another slot", [](t_hashtab* x) { hashtab_storelong(x, key(9), 5); }, true},
        {"held value again", [](t_hashtab* x) { hashtab_storelong(x, key(8), 1); }, true},
        {"value replaced", [](t_hashtab* x) { hashtab_storelong(x, key(8), 2); }, false},
        {"safe store", [](t_hashtab* x) { hashtab_store_safe(x, key(8), reinterpret_cast<t_object*>(3)); }, false},
        {"key beside it", [](t_hashtab* x) { hashtab_storelong(x, key(15), 4); }, false},
        {"key removed", [](t_hashtab* x) { hashtab_chuckkey(x, key(8)); }, false},
        {"table cleared", [](t_hashtab* x) { hashtab_clear(x); }, false},
    };
    for (const StampCase& c : cases) {
        t_hashtab* x = hashtab_new(7);
        hashtab_flags(x, OBJ_FLAG_DATA);
        ASSERT_EQ(hashtab_storelong(x, key(8), 1), 0);
        t_object* v = nullptr;
        hashtab_stamp stamp{};
        ASSERT_EQ(hashtab_lookup_stamped(x, key(8), &v, &stamp), 0) << c.what;
        EXPECT_EQ(v, reinterpret_cast<t_object*>(1));
        ASSERT_TRUE(hashtab_stamp_current(x, key(8), &stamp)) << c.what;
        c.change(x);
        EXPECT_EQ(hashtab_stamp_current(x, key(8), &stamp), c.holds) << c.what;
        object_free(x);
    }

    // a missing key's answer holds until its slot gets a bucket, then until that bucket changes
    t_hashtab* x = hashtab_new(7);
    hashtab_flags(x, OBJ_FLAG_DATA);
    t_object* v = reinterpret_cast<t_object*>(77);
    hashtab_stamp stamp{};
    EXPECT_NE(hashtab_lookup_stamped(x, key(8), &v, &stamp), 0);
    EXPECT_EQ(v, nullptr);
    EXPECT_TRUE(hashtab_stamp_current(x, key(8), &stamp));
    hashtab_storelong(x, key(15), 1);
    EXPECT_FALSE(hashtab_stamp_current(x, key(8), &stamp));
    EXPECT_NE(hashtab_lookup_stamped(x, key(8), &v, &stamp), 0);
    EXPECT_TRUE(hashtab_stamp_current(x, key(8), &stamp));
    hashtab_storelong(x, key(8), 6);
    EXPECT_FALSE(hashtab_stamp_current(x, key(8), &stamp));
    EXPECT_EQ(hashtab_lookup_stamped(nullptr, key(8), &v, &stamp), QOR_ERR_GENERIC);
    EXPECT_FALSE(hashtab_stamp_current(nullptr, key(8), &stamp));
    object_free(x);
}

// A reader that keeps its answer while the stamp holds, beside a writer
// changing the key's value (short and long buckets): once the writer is done
// the reader's answer is the last value, and never went back in between.
TEST(Hashtab, StampedAnswersFollowAWriterOnAnotherThread)
{
    for (int fill : {0, 20}) {
        t_hashtab* x = hashtab_new(7);
        hashtab_flags(x, OBJ_FLAG_DATA);
        for (t_ptr_int k = 1; k <= fill; ++k)   // other keys of the bucket (indexed when long)
            hashtab_storelong(x, key(7 * k + 1), 1000 + k);
        hashtab_storelong(x, key(8 * 7 + 1), 0);
        t_symbol* const k = key(8 * 7 + 1);
        constexpr t_ptr_int kLast = 2999;   // the last change is a value changed in place
        std::atomic<bool> done{false};
        bool backwards = false;
        t_ptr_int seen = -1;
        qortest::run_together(2, [&](int t) {
            if (t == 0) {
                for (t_ptr_int v = 1; v <= kLast; ++v) {
                    if (v % 100 == 0) {   // out and back in
                        hashtab_chuckkey(x, k);
                        hashtab_storelong(x, k, v);
                    } else {
                        hashtab_storelong(x, k, v);
                    }
                }
                done.store(true);
                return;
            }
            hashtab_stamp stamp{};
            t_object* v = nullptr;
            bool have = false;
            auto read = [&] {
                if (have && hashtab_stamp_current(x, k, &stamp))
                    return;
                t_object* got = nullptr;
                have = hashtab_lookup_stamped(x, k, &got, &stamp) == 0;
                if (have) {
                    if (reinterpret_cast<t_ptr_int>(got) < reinterpret_cast<t_ptr_int>(v))
                        backwards = true;
                    v = got;
                }
            };
            while (!done.load())
                read();
            read();
            seen = have ? reinterpret_cast<t_ptr_int>(v) : -1;
        });
        EXPECT_FALSE(backwards) << fill;
        EXPECT_EQ(seen, kLast) << fill;
        object_free(x);
    }
}

// Lookups without the bucket's lock, made while holding the lock every writer
// of the table holds, beside locked lookups holding nothing: each answer is
// the one the writer left.
TEST(Hashtab, SerialisedLookupsAnswerWhatTheWritersLeft)
{
    t_hashtab* x = hashtab_new(3);
    hashtab_flags(x, OBJ_FLAG_DATA);
    std::mutex writers;
    std::vector<t_ptr_int> model(40, 0);   // 0: absent; guarded by `writers`
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    qortest::run_together(3, [&](int t) {
        if (t == 0) {
            for (int i = 0; i < 4000; ++i) {
                const t_ptr_int k = 1 + (i * 7) % 40;
                std::lock_guard<std::mutex> hold(writers);
                if (i % 3 == 2) {
                    hashtab_chuckkey(x, key(k));
                    model[k - 1] = 0;
                } else {
                    hashtab_storelong(x, key(k), i + 1);
                    model[k - 1] = i + 1;
                }
            }
            done.store(true);
        } else if (t == 1) {
            while (!done.load()) {
                std::lock_guard<std::mutex> hold(writers);
                for (t_ptr_int k = 1; k <= 40; ++k) {
                    t_object* v = nullptr;
                    const bool found = hashtab_lookup_serialised(x, key(k), &v) == 0;
                    if (found != (model[k - 1] != 0) || reinterpret_cast<t_ptr_int>(v) != model[k - 1])
                        wrong.fetch_add(1);
                }
            }
        } else {
            while (!done.load())
                for (t_ptr_int k = 1; k <= 40; ++k) {
                    t_object* v = nullptr;
                    hashtab_lookup(x, key(k), &v);
                }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    object_free(x);
}
