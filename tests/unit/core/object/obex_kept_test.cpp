// Stores kept in the record until needed: an instance of a class registered
// with obex_keep_in_record answers what a class making its store at once
// answers (lookups of the cached keys, flags, error results), and the store it
// makes on first need holds what the other's store holds. Also on several
// threads at once: one store, none lost.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/object/attr_internal.h"
#include "core/object/objectlayer.h"
#include "method_cast.h"
#include "probe_object.h"
#include "qor/qor.h"

namespace {

// One record layout for both classes: the store slot, a patcher pointer and a spare byte.
struct t_kept {
    t_object ob;
    t_obex* store;
    t_object* patcher;
    unsigned char state;
    long payload;
};

t_class* make(const char* name, bool keep)
{
    t_class* c = class_new(name, nullptr, nullptr, sizeof(t_kept), nullptr, 0);
    class_obexoffset_set(c, offsetof(t_kept, store));
    if (keep)
        obex_keep_in_record(c, offsetof(t_kept, state), offsetof(t_kept, patcher));
    class_register(gensym("nobox"), c);
    return c;
}

t_class* kept_class()
{
    static t_class* c = make("obex_kept_test_kept", true);
    return c;
}

// for deferred attributes: a class keeps the first one it defers for all its instances
t_class* deferring_class()
{
    static t_class* c = make("obex_kept_test_deferring", true);
    return c;
}

t_class* eager_class()
{
    static t_class* c = make("obex_kept_test_eager", false);
    return c;
}

// Objects of a box class, whose store is hidden at the head of their inlets.
t_class* box_object_class()
{
    static t_class* c = [] {
        t_class* k = class_new("obex_kept_test_boxobject", nullptr, nullptr, sizeof(t_kept), nullptr, 0);
        k->c_flags |= CLASS_FLAG_BOX;
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A case's steps as one line for failure messages.
template <typename Steps>
std::string steps_label(const Steps& steps)
{
    std::string label;
    for (const char* s : steps)
        label += std::string(s) + "; ";
    return label;
}

t_kept* alloc(t_class* c)
{
    return static_cast<t_kept*>(object_alloc(c));
}

// Links x inside box of patcher p, in the kept record or as two plain stored
// references. False when the record refuses them.
bool link_inside(t_kept* x, t_object* p, t_object* box, bool keep)
{
    if (keep)
        return obex_links_keep(x, p, box) == 0;
    object_obex_storeflags(x, gensym("#P"), p, OBJ_FLAG_REF);
    object_obex_storeflags(x, gensym("#B"), box, OBJ_FLAG_REF);
    return true;
}

// What a reader can see of an object's store without making one.
struct Seen {
    std::vector<std::string> lines;
    bool operator==(const Seen& o) const { return lines == o.lines; }
};

std::string name_of(t_object* v, t_kept* self, t_object* patcher, t_object* other)
{
    if (!v)
        return "null";
    if (v == &self->ob)
        return "self";
    if (v == patcher)
        return "patcher";
    if (v == other)
        return "other";
    return "value";
}

Seen look(t_kept* x, t_object* patcher, t_object* other)
{
    Seen s;
    for (const char* key : {"#P", "#B", "#S", "time", "attributes", "absent"}) {
        t_object* v = reinterpret_cast<t_object*>(1);
        const t_errorcode err = object_obex_lookup(x, gensym(key), &v);
        s.lines.push_back(std::string(key) + " " + std::to_string(err) + " " + name_of(v, x, patcher, other));
    }
    s.lines.push_back("flags " + std::to_string(object_obex_flags_get(x)));
    return s;
}

// The made store's contents, for comparing the two classes' stores.
std::string contents(t_kept* x, t_object* patcher, t_object* other)
{
    t_obex* o = object_obex_get(x);
    t_obex_info* info = o ? obex_info_get(o) : nullptr;
    if (!info)
        return "no store";
    return "flags " + std::to_string(info->flags) + " #P " + name_of(info->patcher, x, patcher, other) + " #B " +
           name_of(info->box, x, patcher, other) + " ref " + std::to_string(info->refcount) + " size " +
           std::to_string(hashtab_getsize(o)) + " notify " +
           std::to_string(info->notifyfn == OBEX_NOTIFYFN_UNKNOWN ? 1 : 0);
}

struct Step {
    const char* what;
    std::function<t_errorcode(t_kept*, t_object* patcher, t_object* other)> run;
};

const Step kSteps[] = {
    // what building a box does: its patcher field set, and "#P" stored as that patcher
    {"patcher field set", [](t_kept* x, t_object* p, t_object*) {
         x->patcher = p;
         return object_obex_storeflags(x, gensym("#P"), p, OBJ_FLAG_REF);
     }},
    {"#P stored as the patcher",
     [](t_kept* x, t_object* p, t_object*) { return object_obex_storeflags(x, gensym("#P"), p, OBJ_FLAG_REF); }},
    {"#P stored as another", [](t_kept* x, t_object*, t_object* o) {
         return object_obex_storeflags(x, gensym("#P"), o, OBJ_FLAG_REF);
     }},
    {"#B stored as itself",
     [](t_kept* x, t_object*, t_object*) { return object_obex_storeflags(x, gensym("#B"), &x->ob, OBJ_FLAG_REF); }},
    {"#B stored as another",
     [](t_kept* x, t_object*, t_object* o) { return object_obex_storeflags(x, gensym("#B"), o, OBJ_FLAG_REF); }},
    {"#B cleared",
     [](t_kept* x, t_object*, t_object*) { return object_obex_storeflags(x, gensym("#B"), nullptr, 0); }},
    {"notifies itself", [](t_kept* x, t_object*, t_object*) { return object_obex_autostimulate_set(x, 1); }},
    {"stops notifying itself", [](t_kept* x, t_object*, t_object*) { return object_obex_autostimulate_set(x, 0); }},
    {"deferred flag set", [](t_kept* x, t_object*, t_object*) { return obex_deferred_set(x, 1); }},
    {"deferred flag cleared", [](t_kept* x, t_object*, t_object*) { return obex_deferred_set(x, 0); }},
    {"a value stored", [](t_kept* x, t_object*, t_object*) { return object_obex_storelong(x, gensym("n"), 7); }},
    {"registered", [](t_kept* x, t_object*, t_object*) { return object_obex_registered_set(x, 1); }},
    {"absent key chucked", [](t_kept* x, t_object*, t_object*) { return object_obex_chuck(x, gensym("absent")); }},
};

const Step& step(const char* what)
{
    for (const Step& s : kSteps)
        if (std::string(s.what) == what)
            return s;
    ADD_FAILURE() << "no step " << what;
    return kSteps[0];
}

}  // namespace

// Each sequence runs on an instance of both classes: after every step the
// results, the lookups and the flags agree, and so do the stores they end with.
// `kept` says whether the kept instance still has no store after the sequence.
TEST(ObexKept, AnswersAsAStoreMadeAtOnce)
{
    struct Case {
        std::vector<const char*> steps;
        bool kept;
    };
    const Case cases[] = {
        {{}, true},
        {{"patcher field set", "#P stored as the patcher", "#B stored as itself", "notifies itself"}, true},
        {{"patcher field set", "#B stored as itself", "deferred flag set", "deferred flag cleared"}, true},
        {{"patcher field set", "notifies itself", "stops notifying itself", "#B stored as itself", "#B cleared"},
         true},
        {{"patcher field set", "#P stored as another"}, false},
        {{"#B stored as another"}, false},
        {{"patcher field set", "#B stored as itself", "a value stored"}, false},
        {{"patcher field set", "notifies itself", "registered"}, false},
        {{"patcher field set", "notifies itself", "absent key chucked"}, false},
        {{"patcher field set", "#B stored as itself", "notifies itself", "deferred flag set", "a value stored",
          "#B cleared"},
         false},
    };
    probe::t_probe* patcher = probe::make();
    probe::t_probe* other = probe::make();
    t_object* const p = probe::obj(patcher);
    t_object* const o = probe::obj(other);
    for (const Case& c : cases) {
        const std::string label = steps_label(c.steps);
        t_kept* k = alloc(kept_class());
        t_kept* e = alloc(eager_class());
        ASSERT_TRUE(k && e);
        EXPECT_EQ(k->store, nullptr) << "no store when made";
        EXPECT_EQ(obex_kept_in_record(k), 1);
        ASSERT_NE(e->store, nullptr);
        EXPECT_TRUE(look(k, p, o) == look(e, p, o)) << label << "(fresh)";
        for (const char* what : c.steps) {
            const Step& s = step(what);
            EXPECT_EQ(s.run(k, p, o), s.run(e, p, o)) << label << what;
            const Seen a = look(k, p, o), b = look(e, p, o);
            for (size_t i = 0; i < a.lines.size() && i < b.lines.size(); ++i)
                EXPECT_EQ(a.lines[i], b.lines[i]) << label << "after " << what;
        }
        EXPECT_EQ(obex_kept_in_record(k), c.kept ? 1 : 0) << label;
        EXPECT_EQ(k->store == nullptr, c.kept) << label;
        EXPECT_EQ(contents(k, p, o), contents(e, p, o)) << label;
        EXPECT_NE(k->store, nullptr) << label << "object_obex_get made it";
        EXPECT_EQ(obex_kept_in_record(k), 0);
        object_free(k);
        object_free(e);
    }
    object_free(patcher);
    object_free(other);
}

// A box object whose "#P" and "#B" are kept beside it answers as one that
// stored them, through the same steps; its store, made when needed, holds them.
TEST(ObexKept, BoxObjectLinksAnswerAsAStore)
{
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"#P stored as another", "#B cleared", "#B stored as another"},
        {"notifies itself"},
        {"a value stored", "#B stored as itself"},
        {"registered"},
        {"deferred flag set"},
        {"absent key chucked"},
    };
    probe::t_probe* patcher = probe::make();
    probe::t_probe* box = probe::make();
    t_object* const p = probe::obj(patcher);
    t_object* const o = probe::obj(box);
    for (const auto& steps : cases) {
        const std::string label = steps_label(steps);
        t_kept* k = alloc(box_object_class());
        t_kept* e = alloc(box_object_class());
        ASSERT_EQ(obex_links_keep(k, p, o), 0);
        object_obex_storeflags(e, gensym("#P"), p, OBJ_FLAG_REF);
        object_obex_storeflags(e, gensym("#B"), o, OBJ_FLAG_REF);
        EXPECT_EQ(obex_links_kept(k), 1);
        EXPECT_EQ(k->ob.o_inlet, nullptr) << "no store, so no carrier either";
        EXPECT_TRUE(look(k, p, o) == look(e, p, o)) << label << "(fresh)";
        for (const char* what : steps) {
            const Step& s = step(what);
            EXPECT_EQ(s.run(k, p, o), s.run(e, p, o)) << label << what;
            const Seen a = look(k, p, o), b = look(e, p, o);
            for (size_t i = 0; i < a.lines.size() && i < b.lines.size(); ++i)
                EXPECT_EQ(a.lines[i], b.lines[i]) << label << "after " << what;
        }
        EXPECT_EQ(contents(k, p, o), contents(e, p, o)) << label;
        EXPECT_EQ(obex_links_kept(k), 0) << label << "the store made from them replaces them";
        object_free(k);
        object_free(e);
    }
    // refused for an object that is not of a box class, or already has a store
    t_kept* plain = alloc(eager_class());
    EXPECT_NE(obex_links_keep(plain, p, o), 0);
    object_free(plain);
    t_kept* stored = alloc(box_object_class());
    object_obex_storelong(stored, gensym("n"), 1);
    EXPECT_NE(obex_links_keep(stored, p, o), 0);
    object_free(stored);
    // an object freed with its links kept leaves nothing behind for the next at its address
    t_kept* gone = alloc(box_object_class());
    ASSERT_EQ(obex_links_keep(gone, p, o), 0);
    object_free(gone);
    t_kept* next = alloc(box_object_class());
    EXPECT_EQ(obex_links_kept(next), 0);
    object_free(next);
    object_free(patcher);
    object_free(box);
}

// What each kind of object has of a store, read without making one: the
// peek answers "made", "kept" (with the flags and "#B" the store would hold)
// or "none", and leaves the object as it was.
TEST(ObexKept, PeekTellsMadeKeptOrNoneWithoutMaking)
{
    probe::t_probe* patcher = probe::make();
    probe::t_probe* box = probe::make();
    t_object* const p = probe::obj(patcher);
    t_object* const o = probe::obj(box);
    struct Case {
        const char* what;
        std::function<void*()> make;
        long state;
        t_atom_long flags;
        bool box_is_self;   // else "#B" is the box probe (kept) or null
    };
    const Case cases[] = {
        {"eager record", [] { return alloc(eager_class()); }, OBEX_PEEK_MADE, 0, false},
        {"fresh kept record", [] { return alloc(kept_class()); }, OBEX_PEEK_KEPT, 0, false},
        {"kept record as a box that notifies itself",
         [p] {
             t_kept* k = alloc(kept_class());
             k->patcher = p;
             object_obex_storeflags(k, gensym("#B"), &k->ob, OBJ_FLAG_REF);
             object_obex_autostimulate_set(k, 1);
             return k;
         },
         OBEX_PEEK_KEPT, OBEX_FLAG_AUTOSTIMULATE, true},
        {"kept record with a value stored",
         [] {
             t_kept* k = alloc(kept_class());
             object_obex_storelong(k, gensym("n"), 7);
             return k;
         },
         OBEX_PEEK_MADE, 0, false},
        {"box object with links", [p, o] {
             t_kept* k = alloc(box_object_class());
             obex_links_keep(k, p, o);
             return k;
         },
         OBEX_PEEK_KEPT, 0, false},
        {"box object without links", [] { return alloc(box_object_class()); }, OBEX_PEEK_NONE, 0, false},
        {"box object whose links made a store", [p, o] {
             t_kept* k = alloc(box_object_class());
             obex_links_keep(k, p, o);
             object_obex_storelong(k, gensym("n"), 7);
             return k;
         },
         OBEX_PEEK_MADE, 0, false},
        {"object of a class without a store", [] { return hashtab_new(0); }, OBEX_PEEK_NONE, 0, false},
    };
    for (const Case& c : cases) {
        void* x = c.make();
        ASSERT_TRUE(x) << c.what;
        const t_atom_long made_before = obex_made_count();
        t_atom_long flags = -1;
        t_object* b = reinterpret_cast<t_object*>(1);
        EXPECT_EQ(obex_peek_state(x, &flags, &b), c.state) << c.what;
        EXPECT_EQ(obex_kept_peek(x, nullptr, nullptr), c.state == OBEX_PEEK_KEPT ? 1 : 0) << c.what;
        EXPECT_EQ(obex_made_count(), made_before) << c.what << ": a peek makes no store";
        if (c.state == OBEX_PEEK_KEPT) {
            EXPECT_EQ(flags, c.flags) << c.what;
            t_object* const expected_box = c.box_is_self ? static_cast<t_object*>(x)
                                                         : (obex_links_kept(x) ? o : nullptr);
            EXPECT_EQ(b, expected_box) << c.what;
            EXPECT_EQ(obex_store_made(x), nullptr) << c.what;
        } else {
            EXPECT_EQ(flags, -1) << c.what << ": left as it was";
            EXPECT_EQ(obex_store_made(x) != nullptr, c.state == OBEX_PEEK_MADE) << c.what;
        }
        EXPECT_EQ(obex_store_made(x), c.state == OBEX_PEEK_MADE ? object_obex_get(x) : nullptr) << c.what;
        object_free(x);
    }
    EXPECT_EQ(obex_peek_state(nullptr, nullptr, nullptr), OBEX_PEEK_NONE);
    EXPECT_EQ(obex_store_made(nullptr), nullptr);
    object_free(patcher);
    object_free(box);
}

// The deferred attribute of a kept record: its name is known without a store;
// asking for the object's attribute table makes the attribute, and the store
// that holds its table.
TEST(ObexKept, DeferredAttributeIsMadeIntoTheStoreWhenAsked)
{
    t_attr_maker make_attr = [](void*, t_symbol* name, long, t_atom*) -> t_object* {
        return attribute_new(name->s_name, gensym("long"), 0, nullptr, nullptr);
    };
    for (const bool viaLookup : {true, false}) {
        t_kept* k = alloc(deferring_class());
        t_atom av[1];
        atom_setlong(av, 3);
        ASSERT_EQ(object_addattr_deferred(k, gensym("later"), make_attr, 1, av), 0);
        EXPECT_EQ(obex_kept_in_record(k), 1) << "the flag is kept in the record";
        EXPECT_EQ(object_obex_flags_get(k), OBEX_FLAG_DEFERREDATTR);
        EXPECT_EQ(object_attr_deferredname(k), gensym("later"));
        t_hashtab* table = nullptr;
        if (viaLookup) {
            t_object* v = nullptr;
            EXPECT_EQ(object_obex_lookup(k, gensym("attributes"), &v), 0);
            table = reinterpret_cast<t_hashtab*>(v);
        } else {
            EXPECT_NE(object_attr_get(k, gensym("later")), nullptr);
            table = obex_attributes_now(k);
        }
        ASSERT_NE(table, nullptr) << viaLookup;
        t_object* a = nullptr;
        EXPECT_EQ(hashtab_lookup(table, gensym("later"), &a), 0);
        EXPECT_NE(a, nullptr);
        EXPECT_NE(k->store, nullptr);
        EXPECT_EQ(object_obex_flags_get(k), 0) << "made: no longer deferred";
        EXPECT_EQ(object_attr_deferredname(k), nullptr);
        object_free(k);
    }
    // freed while still deferred: the record's entry goes with it
    t_kept* k = alloc(deferring_class());
    ASSERT_EQ(object_addattr_deferred(k, gensym("later"), make_attr, 0, nullptr), 0);
    object_free(k);
}

// A kept instance freed without a store, one whose store was made, and a
// copy of one with a store: the copy starts as a new instance does.
TEST(ObexKept, FreeAndCopy)
{
    t_kept* a = alloc(kept_class());
    object_obex_autostimulate_set(a, 1);
    object_free(a);   // no store ever made

    t_kept* b = alloc(kept_class());
    object_obex_storelong(b, gensym("n"), 1);
    ASSERT_NE(b->store, nullptr);
    t_kept* copy = static_cast<t_kept*>(object_clone_generic(b));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->store, nullptr);
    EXPECT_EQ(obex_kept_in_record(copy), 1) << "a copy keeps what a new instance keeps";
    t_atom_long n = 0;
    EXPECT_NE(object_obex_lookuplong(copy, gensym("n"), &n), 0) << "never the source's values";
    EXPECT_EQ(object_obex_flags_get(copy), 0);
    object_free(copy);
    object_free(b);
}

// Threads asking for the store of one kept instance at once all get the same
// store; those setting its flags meanwhile lose none of them.
TEST(ObexKept, ThreadsMakeOneStore)
{
    constexpr int kThreads = 6;
    for (int round = 0; round < 20; ++round) {
        t_kept* k = alloc(kept_class());
        std::atomic<int> ready{0};
        std::vector<t_obex*> got(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                if (i == 0)
                    object_obex_autostimulate_set(k, 1);
                got[i] = object_obex_get(k);
            });
        }
        for (auto& t : threads)
            t.join();
        for (int i = 1; i < kThreads; ++i)
            EXPECT_EQ(got[i], got[0]);
        ASSERT_NE(got[0], nullptr);
        EXPECT_EQ(k->store, got[0]);
        EXPECT_EQ(object_obex_flags_get(k) & OBEX_FLAG_AUTOSTIMULATE, OBEX_FLAG_AUTOSTIMULATE)
            << "round " << round;
        object_free(k);
    }
}

// Threads asking at once for the store of a box object whose links are kept
// all get the one store made from them.
TEST(ObexKept, ThreadsMakeOneStoreFromLinks)
{
    constexpr int kThreads = 6;
    probe::t_probe* patcher = probe::make();
    for (int round = 0; round < 20; ++round) {
        t_kept* k = alloc(box_object_class());
        ASSERT_EQ(obex_links_keep(k, probe::obj(patcher), &k->ob), 0);
        std::atomic<int> ready{0};
        std::vector<t_obex*> got(kThreads, nullptr);
        std::vector<t_object*> boxes(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                if (i % 2)
                    object_obex_lookup(k, gensym("#B"), &boxes[i]);
                else
                    boxes[i] = &k->ob;
                got[i] = object_obex_get(k);
            });
        }
        for (auto& t : threads)
            t.join();
        ASSERT_NE(got[0], nullptr);
        for (int i = 0; i < kThreads; ++i) {
            EXPECT_EQ(got[i], got[0]);
            EXPECT_EQ(boxes[i], &k->ob);
        }
        EXPECT_EQ(obex_info_get(got[0])->patcher, probe::obj(patcher));
        object_free(k);
    }
    object_free(patcher);
}

namespace {

// What freeing tells: "receiver: message from sender" lines.
std::vector<std::string> g_told;
std::vector<std::pair<void*, std::string>> g_names;

std::string label_of(void* x)
{
    for (const auto& [p, name] : g_names)
        if (p == x)
            return name;
    return x ? "?" : "null";
}

void* told(t_object* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    g_told.push_back(label_of(x) + ": " + msg->s_name + " from " + label_of(sender));
    return nullptr;
}

// a free function that makes the store (stores a value while going)
void stores_on_free(t_kept* x)
{
    object_obex_storelong(x, gensym("going"), 1);
}

t_class* telling_class(const char* name, bool keep, bool box, method freefn)
{
    t_class* c = class_new(name, nullptr, freefn, sizeof(t_kept), nullptr, 0);
    class_addmethod(c, reinterpret_cast<method>(told), "notify", A_CANT, 0);
    if (box)
        c->c_flags |= CLASS_FLAG_BOX;   // store hidden at the head of its inlets
    else
        class_obexoffset_set(c, offsetof(t_kept, store));
    if (keep)
        obex_keep_in_record(c, offsetof(t_kept, state), offsetof(t_kept, patcher));
    class_register(gensym("nobox"), c);
    return c;
}

struct TellingClasses {
    t_class* kept_box = telling_class("obex_kept_test_tells_kept", true, false, nullptr);
    t_class* eager_box = telling_class("obex_kept_test_tells_eager", false, false, nullptr);
    t_class* kept_storing = telling_class("obex_kept_test_tells_kept_storing", true, false,
                                          as_method(stores_on_free));
    t_class* eager_storing = telling_class("obex_kept_test_tells_eager_storing", false, false,
                                           as_method(stores_on_free));
    t_class* box_object = telling_class("obex_kept_test_tells_boxobject", false, true, nullptr);
};

const TellingClasses& telling()
{
    static const TellingClasses c;
    return c;
}

}  // namespace

// Freeing an object whose store is still kept (a box record, a box object
// with its links) tells what freeing it with a store tells: itself when it
// notifies itself, the box of a box object; and it makes no store to do so.
// Each case runs on kept objects and on objects with stores made the ordinary
// way; both tell the same, and only the kept ones make none.
TEST(ObexKept, FreeingTellsAsAStoreWithoutMakingOne)
{
    struct Case {
        const char* what;
        bool notifies_itself;     // the box record notifies itself
        bool with_object;         // a box object inside it, freed first
        bool storing_free;        // the record's free function makes its store
        std::vector<std::string> expected;
        t_atom_long made_kept;    // stores made while freeing the kept objects
    };
    const Case cases[] = {
        {"quiet box", false, false, false, {}, 0},
        {"box telling itself", true, false, false, {"box: willfree from box", "box: free from box"}, 0},
        {"box object in a quiet box", false, true, false, {}, 0},
        {"box object in a box telling itself",
         true,
         true,
         false,
         {"box: willfree from box", "box: willfree from box", "box: free from box"},
         0},
        {"free function makes the store",
         true,
         false,
         true,
         {"box: willfree from box", "box: free from box"},
         1},
    };
    probe::t_probe* patcher = probe::make();
    t_object* const p = probe::obj(patcher);
    const TellingClasses& cls = telling();
    for (const Case& c : cases) {
        std::vector<std::string> heard[2];
        for (const bool keep : {true, false}) {
            t_class* bc = c.storing_free ? (keep ? cls.kept_storing : cls.eager_storing)
                                         : (keep ? cls.kept_box : cls.eager_box);
            t_kept* box = alloc(bc);
            ASSERT_NE(box, nullptr);
            box->patcher = p;
            object_obex_storeflags(box, gensym("#P"), p, OBJ_FLAG_REF);
            object_obex_storeflags(box, gensym("#B"), &box->ob, OBJ_FLAG_REF);
            if (c.notifies_itself)
                object_obex_autostimulate_set(box, 1);
            EXPECT_EQ(obex_kept_in_record(box), keep ? 1 : 0) << c.what;
            t_kept* inner = nullptr;
            if (c.with_object) {
                inner = alloc(cls.box_object);
                ASSERT_NE(inner, nullptr);
                ASSERT_TRUE(link_inside(inner, p, &box->ob, keep));
                EXPECT_EQ(obex_links_kept(inner), keep ? 1 : 0) << c.what;
            }
            g_names = {{box, "box"}, {inner, "object"}, {p, "patcher"}};
            g_told.clear();
            const t_atom_long before = obex_made_count();
            if (inner)
                object_free(inner);
            object_free(box);
            const t_atom_long made = obex_made_count() - before;
            EXPECT_EQ(made, keep ? c.made_kept : 0) << c.what << (keep ? " (kept)" : " (stored)");
            EXPECT_EQ(g_told, c.expected) << c.what << (keep ? " (kept)" : " (stored)");
            heard[keep ? 0 : 1] = g_told;
            if (inner) {
                // the links entry went with it: nothing left for the next object at its address
                t_kept* next = alloc(cls.box_object);
                EXPECT_EQ(obex_links_kept(next), 0) << c.what;
                object_free(next);
            }
        }
        EXPECT_EQ(heard[0], heard[1]) << c.what;
    }
    g_names.clear();
    g_told.clear();
    object_free(patcher);
}

// A kept record freed with its deferred attribute still pending is freed
// without making its store (the pending attribute goes with it).
TEST(ObexKept, FreeingAKeptDeferredAttributeMakesNoStore)
{
    t_attr_maker make_attr = [](void*, t_symbol* name, long, t_atom*) -> t_object* {
        return attribute_new(name->s_name, gensym("long"), 0, nullptr, nullptr);
    };
    t_kept* k = alloc(deferring_class());
    ASSERT_EQ(object_addattr_deferred(k, gensym("later"), make_attr, 0, nullptr), 0);
    ASSERT_EQ(obex_kept_in_record(k), 1);
    const t_atom_long before = obex_made_count();
    object_free(k);
    EXPECT_EQ(obex_made_count(), before);
}

namespace {

void* registers_when_told(t_object* x, t_symbol*, t_symbol* msg, void*, void*)
{
    g_told.push_back(std::string(msg->s_name));
    if (msg == gensym("willfree"))
        object_register(gensym("obex_kept_test"), gensym("going"), x);
    return nullptr;
}

t_class* registering_class(bool keep)
{
    t_class* c = class_new(keep ? "obex_kept_test_registers_kept" : "obex_kept_test_registers_eager", nullptr,
                           nullptr, sizeof(t_kept), nullptr, 0);
    class_addmethod(c, reinterpret_cast<method>(registers_when_told), "notify", A_CANT, 0);
    class_obexoffset_set(c, offsetof(t_kept, store));
    if (keep)
        obex_keep_in_record(c, offsetof(t_kept, state), offsetof(t_kept, patcher));
    class_register(gensym("nobox"), c);
    return c;
}

}  // namespace

// A kept record that registers itself when told it will be freed (so makes its
// store then) is unregistered before it goes, as one with a store is: no name
// is left naming freed memory.
TEST(ObexKept, RegisteredWhileToldItWillBeFreedIsUnregistered)
{
    static t_class* const kept = registering_class(true);
    static t_class* const eager = registering_class(false);
    std::vector<std::string> heard[2];
    for (const bool keep : {true, false}) {
        t_kept* x = alloc(keep ? kept : eager);
        ASSERT_NE(x, nullptr);
        object_obex_autostimulate_set(x, 1);
        g_told.clear();
        object_free(x);
        EXPECT_EQ(object_findregistered(gensym("obex_kept_test"), gensym("going")), nullptr)
            << (keep ? "kept" : "stored");
        heard[keep ? 0 : 1] = g_told;
    }
    EXPECT_EQ(heard[0], heard[1]);
    EXPECT_EQ(heard[0], (std::vector<std::string>{"willfree", "free"}));
    g_told.clear();
}

namespace {

t_object* g_inner = nullptr;   // the box object its box registers when told it will be freed

void* registers_inner_when_told(t_object*, t_symbol*, t_symbol* msg, void*, void*)
{
    g_told.push_back(std::string(msg->s_name));
    if (msg == gensym("willfree") && g_inner)
        object_register(gensym("obex_kept_test"), gensym("inner going"), g_inner);
    return nullptr;
}

t_class* inner_registering_box_class()
{
    t_class* c = class_new("obex_kept_test_registers_inner", nullptr, nullptr, sizeof(t_kept), nullptr, 0);
    class_addmethod(c, reinterpret_cast<method>(registers_inner_when_told), "notify", A_CANT, 0);
    class_obexoffset_set(c, offsetof(t_kept, store));
    class_register(gensym("nobox"), c);
    return c;
}

}  // namespace

// A box object kept in its links whose box, told the object will be freed,
// registers it (so makes its store from the links then) is unregistered
// before it goes, as one that had its store all along: no name is left naming
// freed memory, and nothing is left for the next object at its address.
TEST(ObexKept, BoxObjectRegisteredByItsBoxWhileFreedIsUnregistered)
{
    static t_class* const box_class = inner_registering_box_class();
    probe::t_probe* patcher = probe::make();
    t_object* const p = probe::obj(patcher);
    std::vector<std::string> heard[2];
    for (const bool keep : {true, false}) {
        t_kept* box = alloc(box_class);
        ASSERT_NE(box, nullptr);
        object_obex_autostimulate_set(box, 1);
        t_kept* inner = alloc(telling().box_object);
        ASSERT_NE(inner, nullptr);
        ASSERT_TRUE(link_inside(inner, p, &box->ob, keep));
        g_inner = &inner->ob;
        g_told.clear();
        object_free(inner);
        g_inner = nullptr;
        const char* const what = keep ? "kept" : "stored";
        EXPECT_EQ(object_findregistered(gensym("obex_kept_test"), gensym("inner going")), nullptr) << what;
        heard[keep ? 0 : 1] = g_told;
        t_kept* next = alloc(telling().box_object);
        EXPECT_EQ(obex_links_kept(next), 0) << what;
        object_free(next);
        object_free(box);
    }
    EXPECT_EQ(heard[0], heard[1]);
    EXPECT_FALSE(heard[0].empty()) << "the box is told";
    g_told.clear();
    object_free(patcher);
}
