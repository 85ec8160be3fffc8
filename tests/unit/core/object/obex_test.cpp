// Per-object extension stores: where the store lives for each kind of class,
// the cached keys, ownership at teardown, sticky tables and per-object methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "core/object/registry_internal.h"
#include "probe_object.h"
#include "qor/qor.h"
#include "core/object/objectlayer.h"

namespace {

// Layout shared by the offset, hidden and negative-offset classes, which differ only in the offset
// they declare. The store field is therefore filled by allocation only for offset_class(); for the
// other two it is ordinary instance data. The header comes first so that a pointer to the struct
// also works as an object pointer.
struct t_with_offset {
    t_object ob;
    t_obex* store;
    long payload;
};

// Starts with just the message list and check word, without the inlet and outlet links of a full
// t_object. With no inlet chain there is nowhere to hide a store, so only a positive offset could
// give such a class one.
struct t_short {
    t_messlist* o_messlist;
    t_ptr_int o_magic;
    long payload;
};

// Receiver for the forwarding tests: got keeps the number delivered by the last "hello", so a test
// can tell that a message arrived with its argument intact.
struct t_box_target {
    t_object ob;
    long got;
    t_symbol* last;
};

// Takes its argument as a typed long because the class declares it A_LONG. The tests reach it by
// message, never by a direct call.
void* box_target_hello(t_box_target* x, t_atom_long n)
{
    x->got = n;
    return nullptr;
}

// The offset selects the storage: positive means that byte position in the instance, 0 means
// hidden behind a full header on demand, negative means no store at all. Header kind and offset
// are both set before the class is registered.
t_class* make_class(const char* name, long size, long offset, bool shortheader)
{
    t_class* c = class_new(name, nullptr, nullptr, size, nullptr, 0);
    c->c_shortheader = shortheader ? 1 : 0;
    class_obexoffset_set(c, offset);
    class_register(gensym("nobox"), c);
    return c;
}

// The function-local static builds and registers the class on the first call only, so all tests in
// the process share one class. The other class helpers work the same way.
t_class* offset_class()
{
    static t_class* c = make_class("obex_test_offset", sizeof(t_with_offset), offsetof(t_with_offset, store), false);
    return c;
}

t_class* hidden_class()
{
    static t_class* c = make_class("obex_test_hidden", sizeof(t_with_offset), 0, false);
    return c;
}

t_class* short_class()
{
    static t_class* c = make_class("obex_test_short", sizeof(t_short), 0, true);
    return c;
}

t_class* negative_class()
{
    static t_class* c = make_class("obex_test_none", sizeof(t_with_offset), -1, false);
    return c;
}

// The method has to be added between class_new and class_register, which is why this class is
// built in a lambda rather than by make_class. The trailing 0 ends the argument type list.
t_class* box_target_class()
{
    static t_class* c = [] {
        t_class* k = class_new("obex_test_box_target", nullptr, nullptr, sizeof(t_box_target), nullptr, 0);
        class_addmethod(k, as_method(box_target_hello), "hello", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST(Obex, StoreLivesWhereTheClassSays)
{
    // Positive offset: made at allocation, at that offset.
    auto* a = static_cast<t_with_offset*>(object_alloc(offset_class()));
    // Nothing has been stored yet, so a non-null pointer here shows that allocation itself made
    // the store. The inlet link checked below stays null because no carrier is needed.
    ASSERT_NE(a->store, nullptr);
    EXPECT_EQ(object_obex_get(a), a->store);
    EXPECT_EQ(a->ob.o_inlet, nullptr);
    t_obex_info* info = obex_info_get(a->store);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->refcount, 1);
    EXPECT_EQ(info->notifyfn, OBEX_NOTIFYFN_UNKNOWN);
    EXPECT_EQ(a->store->slotcount, 3);

    // Full header without offset: made on demand, hidden in a carrier heading the inlets.
    auto* b = static_cast<t_with_offset*>(object_alloc(hidden_class()));
    // Asking for the store doesn't create it; the first write does. That is why the same getter
    // answers null here and a real store two lines further on.
    EXPECT_EQ(object_obex_get(b), nullptr);
    EXPECT_EQ(object_obex_storelong(b, gensym("n"), 3), 0);
    t_obex* store = object_obex_get(b);
    ASSERT_NE(store, nullptr);
    ASSERT_NE(b->ob.o_inlet, nullptr);
    EXPECT_EQ(object_classname(b->ob.o_inlet), gensym("obex_container"));
    // The carrier is linked in as if it were an inlet, so code walking o_inlet on such an object
    // meets it first. Its owner field leads back to the object.
    auto* carrier = reinterpret_cast<t_obex_container*>(b->ob.o_inlet);
    EXPECT_EQ(carrier->owner, &b->ob);
    EXPECT_EQ(carrier->store, store);
    // Enforce makes a store only where there is none; here it has to return the existing one, or
    // the value stored above would be lost.
    EXPECT_EQ(object_obex_enforce(b), store);

    // A second store cannot take the hidden slot.
    t_obex* other = obex_new();
    {
        qortest::ConsoleCapture capture;
        // A refused set does not take over the store passed in, so the caller still owns it and
        // frees it after the capture ends.
        EXPECT_EQ(object_obex_set(b, other), -1);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR,
                                     "object_obex_set_sneaky: already existing outlet object hashtab for "
                                     "obex_test_hidden"));
    }
    obex_free(other);

    // Short header without offset, or a negative offset: never a store.
    auto* c = static_cast<t_short*>(object_alloc(short_class()));
    EXPECT_EQ(object_obex_enforce(c), nullptr);
    EXPECT_EQ(object_obex_storelong(c, gensym("n"), 1), -1);
    // The value 1 is a marker that is never dereferenced. Seeing null afterwards shows that a
    // failed lookup overwrites the caller's variable instead of leaving it as it was.
    t_object* v = reinterpret_cast<t_object*>(1);
    EXPECT_EQ(object_obex_lookup(c, gensym("n"), &v), -1);
    EXPECT_EQ(v, nullptr);
    auto* d = object_alloc(negative_class());
    EXPECT_EQ(object_obex_enforce(d), nullptr);
    EXPECT_EQ(object_obex_get(nullptr), nullptr);

    object_free(a);
    object_free(b);
    object_free(c);
    object_free(d);
}

TEST(Obex, LookupsAndStores)
{
    auto* x = object_alloc(hidden_class());
    t_object* v = reinterpret_cast<t_object*>(1);
    EXPECT_EQ(object_obex_lookup(x, gensym("absent"), &v), -1) << "no store yet";
    EXPECT_EQ(v, nullptr);
    // A null result pointer is accepted, which lets a caller test for a key without wanting its
    // value.
    EXPECT_EQ(object_obex_lookup(x, gensym("absent"), nullptr), -1);

    object_obex_storesym(x, gensym("colour"), gensym("red"));
    object_obex_storelong(x, gensym("count"), 42);
    t_symbol* s = nullptr;
    t_atom_long n = 0;
    EXPECT_EQ(object_obex_lookupsym(x, gensym("colour"), &s), 0);
    EXPECT_EQ(s, gensym("red"));
    EXPECT_EQ(object_obex_lookuplong(x, gensym("count"), &n), 0);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(object_obex_lookup(x, gensym("absent"), &v), -1);
    // Chucking removes the entry, so the next lookup of "count" fails although the store itself
    // still exists.
    EXPECT_EQ(object_obex_chuck(x, gensym("count")), 0);
    EXPECT_EQ(object_obex_lookuplong(x, gensym("count"), &n), -1);
    object_free(x);
}

// "#P", "#B" and "#S" live only in the info record; "attributes" and "time" in
// both, and chucking one leaves the cached field behind.
TEST(Obex, CachedKeys)
{
    auto* x = static_cast<t_with_offset*>(object_alloc(offset_class()));
    probe::t_probe* patcher = probe::make();
    probe::t_probe* box = probe::make();
    probe::t_probe* sched = probe::make();
    t_hashtab* attrs = hashtab_new(0);
    // The flags are 0, yet x does not own these three: they are held only in the info record,
    // which teardown does not free from. The test frees them itself at the end.
    object_obex_storeflags(x, gensym("#P"), probe::obj(patcher), 0);
    object_obex_storeflags(x, gensym("#B"), probe::obj(box), 0);
    object_obex_storeflags(x, gensym("#S"), probe::obj(sched), 0);
    object_obex_store(x, gensym("attributes"), &attrs->ob);

    EXPECT_EQ(hashtab_getsize(x->store), 1) << "only \"attributes\" is in the table";
    t_obex_info* info = obex_info_get(x->store);
    EXPECT_EQ(info->patcher, probe::obj(patcher));
    EXPECT_EQ(info->box, probe::obj(box));
    EXPECT_EQ(info->scheduler, probe::obj(sched));
    EXPECT_EQ(info->attributes, attrs);

    // Each row expects status 0, even "time", which was never stored: a cached key always has a
    // field to read, so unset shows up as a null value. An ordinary absent key gives -1 instead.
    struct Case {
        const char* key;
        t_object* expect;
    };
    for (Case c : {Case{"#P", probe::obj(patcher)}, Case{"#B", probe::obj(box)}, Case{"#S", probe::obj(sched)},
                   Case{"attributes", &attrs->ob}, Case{"time", nullptr}}) {
        t_object* v = reinterpret_cast<t_object*>(1);
        EXPECT_EQ(object_obex_lookup(x, gensym(c.key), &v), 0) << c.key;
        EXPECT_EQ(v, c.expect) << c.key;
    }

    EXPECT_EQ(object_obex_chuck(x, gensym("attributes")), 0);
    t_object* v = nullptr;
    object_obex_lookup(x, gensym("attributes"), &v);
    EXPECT_EQ(v, &attrs->ob) << "the cached field stays after a chuck";
    // The chuck took attrs out of the table and this clears the last pointer to it, so teardown of
    // x can't reach it and the test can free it by hand.
    info->attributes = nullptr;

    // Teardown frees owned table values, never the cached-only ones.
    probe::t_probe* owned = probe::make();
    // An ordinary key stored without flags is owned by the table, in contrast to the three
    // cached-only keys, so freeing x frees this probe too.
    object_obex_store(x, gensym("owned"), probe::obj(owned));
    object_free(x);
    EXPECT_FALSE(probe::alive(owned));
    EXPECT_TRUE(probe::alive(patcher));
    EXPECT_TRUE(probe::alive(box));
    EXPECT_TRUE(probe::alive(sched));
    object_free(patcher);
    object_free(box);
    object_free(sched);
    object_free(attrs);
}

TEST(Obex, InfoFlags)
{
    auto* x = object_alloc(hidden_class());
    EXPECT_EQ(object_obex_flags_get(x), 0);
    // This setter never makes a store, whereas the autostimulate setter does. The order matters:
    // the same call succeeds below once a store exists.
    EXPECT_EQ(object_obex_registered_set(x, 1), -1) << "no store: registered bit needs one";
    EXPECT_EQ(object_obex_autostimulate_set(x, 1), 0) << "makes the store";
    EXPECT_EQ(object_obex_needsqueuepurge_set(x, 1), 0);
    EXPECT_EQ(object_obex_needsschedpurge_set(x, 1), 0);
    EXPECT_EQ(object_obex_registered_set(x, 1), 0);
    EXPECT_EQ(object_obex_has_clients_set(x, 1), 0);
    // Five setters give five separate bits, 0x37 together. Clearing three of them later leaves
    // 0x11, which shows that a setter touches only its own bit.
    EXPECT_EQ(object_obex_flags_get(x), 0x1 | 0x2 | 0x4 | 0x10 | 0x20);
    // The getter returns the masked bit itself, 0x2, not 1, so callers should test for nonzero
    // rather than compare with 1.
    EXPECT_EQ(object_obex_registered_get(x), 0x2);
    object_obex_needsqueuepurge_set(x, 0);
    object_obex_has_clients_set(x, 0);
    object_obex_registered_set(x, 0);
    EXPECT_EQ(object_obex_flags_get(x), 0x1 | 0x10);
    EXPECT_EQ(object_obex_flags_set(x, 0), 0);
    EXPECT_EQ(object_obex_registered_get(x), 0);
    auto* s = object_alloc(short_class());
    // A short header without an offset can't get a store, so even the setters that would create
    // one fail.
    EXPECT_EQ(object_obex_autostimulate_set(s, 1), -1);
    EXPECT_EQ(object_obex_flags_set(s, 1), -1);
    object_free(s);
    object_free(x);
}

TEST(Obex, StickyTables)
{
    auto* x = object_alloc(hidden_class());
    t_symbol* kind = gensym("sticky_things");
    probe::t_probe* a = probe::make();
    probe::t_probe* b = probe::make();
    // Null arguments give -2, while -1 means that the arguments were fine but nothing was found.
    EXPECT_EQ(object_sticky(nullptr, kind, gensym("a"), a), -2);
    EXPECT_EQ(object_sticky(x, kind, nullptr, a), -2);
    EXPECT_EQ(object_sticky_clear(x, kind, gensym("a")), -1) << "no table yet";
    // The first sticky call creates a hashtab and stores it in x under the kind symbol; the second
    // adds to the same table, hence the size of 2.
    EXPECT_EQ(object_sticky(x, kind, gensym("a"), a), 0);
    EXPECT_EQ(object_sticky(x, kind, gensym("b"), b), 0);
    t_object* table = nullptr;
    ASSERT_EQ(object_obex_lookup(x, kind, &table), 0);
    EXPECT_EQ(hashtab_getsize(reinterpret_cast<t_hashtab*>(table)), 2);

    // Clearing one name frees its object as well as the entry, so a must not be used or freed
    // afterwards.
    EXPECT_EQ(object_sticky_clear(x, kind, gensym("a")), 0);
    EXPECT_FALSE(probe::alive(a));
    EXPECT_EQ(hashtab_getsize(reinterpret_cast<t_hashtab*>(table)), 1);
    // The name "all" is special: it frees the remaining objects and removes the table itself from
    // the store. The table pointer fetched earlier is stale from here on.
    EXPECT_EQ(object_sticky_clear(x, kind, gensym("all")), 0);
    EXPECT_FALSE(probe::alive(b));
    EXPECT_EQ(object_obex_lookup(x, kind, &table), -1);
    object_free(x);
}

// Serves only as an address to store and compare; no test calls it, so its signature need not
// match the types declared for it.
void* per_object_method(void* x)
{
    return x;
}

TEST(Obex, PerObjectMethods)
{
    auto* x = object_alloc(hidden_class());
    EXPECT_EQ(object_addmethod(nullptr, as_method(per_object_method), "mine", A_LONG, 0), -2);
    EXPECT_EQ(object_addmethod(x, as_method(per_object_method), "mine", A_LONG, A_SYM, 0), 0);
    auto* mo = reinterpret_cast<t_method_object*>(object_getmethod_object(x, gensym("mine")));
    ASSERT_NE(mo, nullptr);
    EXPECT_EQ(object_classname(mo), gensym("method_object"));
    EXPECT_EQ(method_object_getname(mo), gensym("mine"));
    EXPECT_EQ(method_object_getmethod(mo), as_method(per_object_method));
    // The declared types are copied in order and closed with 0, so the list A_LONG, A_SYM fills
    // slots 0 and 1 and the terminator lands in slot 2.
    EXPECT_EQ(mo->messlist.m_type[0], A_LONG);
    EXPECT_EQ(mo->messlist.m_type[1], A_SYM);
    EXPECT_EQ(mo->messlist.m_type[2], 0);

    // Falls back to the class's method objects.
    auto* target = object_alloc(box_target_class());
    // target has no method of its own, so the lookup returns the very object the class holds. It
    // belongs to the class and must not be freed here.
    t_object* classmo = object_getmethod_object(target, gensym("hello"));
    ASSERT_NE(classmo, nullptr);
    EXPECT_EQ(classmo, class_getmethod_object(box_target_class(), gensym("hello")));
    object_free(target);
    EXPECT_EQ(object_getmethod_object(x, nullptr), nullptr);

    // Chuck only unlinks the method object and hands responsibility to the caller, hence the
    // object_free(mo) below. Delete, used for "other", unlinks and frees in one step.
    EXPECT_EQ(object_chuckmethod(x, gensym("mine")), 0);
    EXPECT_EQ(object_getmethod_object(x, gensym("mine")), nullptr);
    object_free(mo);
    object_addmethod(x, as_method(per_object_method), "other", 0);
    EXPECT_EQ(object_deletemethod(x, gensym("other")), 0);
    EXPECT_EQ(object_deletemethod(x, gensym("other")), -1);
    EXPECT_EQ(object_deletemethod(nullptr, gensym("other")), -2);
    auto* plain = object_alloc(hidden_class());
    // An object that never had a store gives the same -1 as one whose store lacks the method.
    EXPECT_EQ(object_deletemethod(plain, gensym("other")), -1);
    object_free(plain);
    object_free(x);
}

TEST(Obex, SendboxForwardsASymbolMessageToTheBox)
{
    auto* target = static_cast<t_box_target*>(object_alloc(box_target_class()));
    auto* x = object_alloc(hidden_class());
    t_atom av[2];
    atom_setsym(&av[0], gensym("hello"));
    atom_setlong(&av[1], 17);
    EXPECT_EQ(object_sendbox(x, gensym("sendbox"), 2, av), -1) << "no box yet";
    // OBJ_FLAG_REF marks the box as merely referenced, so freeing x leaves target alive for the
    // test to free.
    object_obex_storeflags(x, gensym("#B"), &target->ob, OBJ_FLAG_REF);
    EXPECT_EQ(object_sendbox(x, gensym("sendbox"), 0, av), -1) << "no atoms";
    EXPECT_EQ(object_sendbox(x, gensym("sendbox"), 1, &av[1]), -1) << "first atom not a symbol";
    t_atom empty;
    atom_setsym(&empty, gensym(""));
    EXPECT_EQ(object_sendbox(x, gensym("sendbox"), 1, &empty), -1) << "empty symbol";
    // The first atom becomes the selector and the rest its arguments: "hello" followed by 17 calls
    // box_target_hello with n = 17.
    EXPECT_EQ(object_sendbox(x, gensym("sendbox"), 2, av), 0);
    EXPECT_EQ(target->got, 17);
    object_free(x);
    object_free(target);
}

TEST(Obex, DumpoutSendsThroughTheStoredOutlet)
{
    auto* x = object_alloc(hidden_class());
    EXPECT_EQ(object_obex_dumpout(x, gensym("hello"), 0, nullptr), -1) << "no store, no outlet";

    auto* target = static_cast<t_box_target*>(object_alloc(box_target_class()));
    void* out = outlet_new(x, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(out), target), 0);
    // Dumpout finds its outlet under this key, so creating and connecting the outlet is not enough
    // until it is stored here.
    object_obex_store(x, gensym("dumpout"), static_cast<t_object*>(out));
    t_atom av;
    atom_setlong(&av, 23);
    object_obex_dumpout(x, gensym("hello"), 1, &av);
    EXPECT_EQ(target->got, 23);
    object_free(x);   // the store lets go of the outlet; teardown frees it
    object_free(target);
}

TEST(Obex, ObsoleteEntryPoints)
{
    // The capture has to exist before the obsolete calls, since it can only see what is posted
    // during its lifetime.
    qortest::ConsoleCapture capture;
    object_obex_free();
    object_obex_quickref(nullptr, nullptr, nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_WARN, "object_obex_quickref obsolete"));
}

// Freeing a client detaches it from every registered object it was attached to.
TEST(Obex, TeardownDetachesFromEveryServer)
{
    // Runs with one, two and three servers, so the client's list of servers is exercised both with
    // a single entry and with several.
    for (int servers : {1, 2, 3}) {
        std::vector<t_object*> registered;
        for (int i = 0; i < servers; ++i) {
            t_object* r = static_cast<t_object*>(object_alloc(hidden_class()));
            // Both numbers go into the name, such as "obex_test_server_2_0", so no name repeats
            // between rounds.
            const std::string name = "obex_test_server_" + std::to_string(servers) + "_" + std::to_string(i);
            ASSERT_EQ(object_register(gensym("nobox"), gensym(name.c_str()), r), r);
            registered.push_back(r);
        }
        auto* client = object_alloc(hidden_class());
        for (t_object* r : registered)
            ASSERT_EQ(object_attach_byptr(client, r), 0);
        // The client's own info record counts its attachments; this is checked before the free,
        // because the record goes with the client.
        EXPECT_EQ(obex_info_get(object_obex_get(client))->nservers, servers);
        object_free(client);
        for (t_object* r : registered) {
            // Finds the name and namespace again from the pointer, since the registration record
            // with its client table is looked up by those two.
            t_symbol* ns = nullptr;
            t_symbol* name = nullptr;
            ASSERT_EQ(object_findregisteredbyptr(&ns, &name, r), 0);
            t_reg_object* reg = object_findregistered_regob(ns, name);
            ASSERT_NE(reg, nullptr);
            EXPECT_EQ(hashtab_getsize(reg->clients), 0) << servers << " servers";
            // The client's memory is gone by now, so a link left behind would make this
            // notification call into a freed object.
            EXPECT_EQ(object_notify(r, gensym("after"), nullptr), 0);
            object_free(r);
        }
    }
}

}  // namespace
