// Objects: the header an allocation gets, teardown (free functions, check word,
// reference counts), word calls with their forwarding and reports, function
// lookups, values, cloning, legacy objects and the extension's objects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "fresh_process.h"
#include "qor/qor.h"
#include "core/sched/sched_internal.h"
#include "core/object/objectlayer.h"
#include "method_cast.h"

namespace {

using qortest::ConsoleCapture;

std::string unique_name(const char* stem)
{
    static int n = 0;
    return std::string("objecttest_") + stem + "_" + std::to_string(++n);
}

struct Thing {
    t_object ob;
    t_atom_long payload[4];
    t_obex* store;   // at offset 64 for classes that keep it inside
};

// Free functions record the order in which they run.
std::vector<std::string> g_freed;
void free_base(Thing*)
{
    g_freed.push_back("base");
}
void free_sub(Thing*)
{
    g_freed.push_back("sub");
}

void* sum8(Thing* x, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h)
{
    t_ptr_int s = 0;
    for (void* w : {a, b, c, d, e, f, g, h})
        s = s * 10 + reinterpret_cast<t_ptr_int>(w);
    x->payload[0] = s;
    return x;
}

void* get_payload(Thing* x)
{
    return reinterpret_cast<void*>(x->payload[0]);
}

t_class* make_class(const char* stem, method freefn = nullptr, long offset = 0)
{
    t_class* c = class_new(unique_name(stem).c_str(), nullptr, freefn, sizeof(Thing), nullptr, 0);
    class_addmethod(c, as_method(sum8), "sum8", A_CANT, 0);
    class_addmethod(c, as_method(get_payload), "payload", A_CANT, 0);
    if (offset)
        class_obexoffset_set(c, offset);
    class_register(gensym("nobox"), c);
    return c;
}

TEST(ObjectAlloc, HeaderAndZeroFill)
{
    t_class* c = make_class("alloc");
    auto* x = static_cast<Thing*>(object_alloc(c));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->ob.o_messlist, c->c_messlist + 1);
    EXPECT_EQ(x->ob.o_magic, 0x68CEBD9B);
    EXPECT_EQ(x->ob.o_inlet, nullptr);
    EXPECT_EQ(x->ob.o_outlet, nullptr);
    for (t_atom_long w : x->payload)
        EXPECT_EQ(w, 0);
    EXPECT_EQ(object_class(x), c);
    EXPECT_EQ(object_classname(x), c->c_sym);
    EXPECT_EQ(object_classname_compare(x, c->c_sym), 1);
    EXPECT_EQ(object_classname_compare(x, nullptr), 0);
    EXPECT_EQ(object_classname(nullptr), gensym(""));
    EXPECT_EQ(object_class(nullptr), nullptr);
    EXPECT_EQ(object_namespace(x), gensym("nobox"));
    object_free(x);
    EXPECT_EQ(object_alloc(nullptr), nullptr);
}

TEST(ObjectAlloc, StoreAtAPositiveOffset)
{
    t_class* c = make_class("offset", nullptr, offsetof(Thing, store));
    auto* x = static_cast<Thing*>(object_alloc(c));
    ASSERT_NE(x->store, nullptr);
    EXPECT_EQ(object_obex_get(x), x->store);
    object_free(x);

    // a negative offset means no store at all
    t_class* none = make_class("nostore", nullptr, -1);
    auto* y = static_cast<Thing*>(object_alloc(none));
    EXPECT_EQ(object_obex_get(y), nullptr);
    EXPECT_EQ(object_retain(y), QOR_ERR_GENERIC);
    object_free(y);
}

TEST(ObjectFree, InheritedFreeFunctionsRunOncePerDistinctFunction)
{
    struct Case {
        const char* name;
        method sub_free;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"inherited", as_method(free_base), {"base"}},
        {"own", as_method(free_sub), {"sub", "base"}},
        {"none", nullptr, {"base"}},
    };
    for (const auto& k : cases) {
        t_class* base = make_class("base", as_method(free_base));
        t_class* sub = make_class("sub", k.sub_free);
        sub->c_superclass = base;
        // a third level that inherits again
        t_class* subsub = make_class("subsub", k.sub_free);
        subsub->c_superclass = sub;
        for (t_class* c : {sub, subsub}) {
            g_freed.clear();
            object_free(object_alloc(c));
            EXPECT_EQ(g_freed, k.expected) << k.name << " " << c->c_sym->s_name;
        }
    }
}

// An object whose free frees another that frees it back (a box freeing its
// patcher, which frees its boxes): the inner free of the first does nothing,
// each free function runs once, and the object reads as being freed only
// while its free functions run.
Thing* g_partner = nullptr;
Thing* g_self = nullptr;
long g_seenfreeing = -1;
void free_frees_partner(Thing* x)
{
    g_freed.push_back("outer");
    g_seenfreeing = object_isbeingfreed(x);
    if (Thing* p = g_partner) {
        g_partner = nullptr;
        object_free(p);
    }
}
void free_frees_self_back(Thing*)
{
    g_freed.push_back("partner");
    if (g_self)
        object_free(g_self);
}

TEST(ObjectFree, AnObjectFreedAgainFromInsideItsOwnFreeIsFreedOnce)
{
    t_class* outer = make_class("outer", as_method(free_frees_partner));
    t_class* partner = make_class("partner", as_method(free_frees_self_back));
    g_freed.clear();
    g_self = static_cast<Thing*>(object_alloc(outer));
    g_partner = static_cast<Thing*>(object_alloc(partner));
    EXPECT_EQ(object_isbeingfreed(g_self), 0);
    object_free(g_self);
    g_self = nullptr;
    EXPECT_EQ(g_freed, (std::vector<std::string>{"outer", "partner"}));
    EXPECT_EQ(g_seenfreeing, 1);
}

// Objects freed as the program ends (by an exit handler or a static object's
// destructor, after the thread's own thread-local objects are destroyed) are
// freed as at any other time: once, their free functions run once, the heap
// left whole. The helper runs in a process of its own, whose exit it checks.
Thing* g_atexit = nullptr;
void free_at_exit()
{
    // small blocks taken first and filled: memory given back at exit that the
    // free still wrote into would be among them
    constexpr int k_blocks = 256;
    static unsigned char* blocks[k_blocks];
    auto size_of = [](int i) { return static_cast<size_t>(8 + (i % 8) * 8); };
    for (int i = 0; i < k_blocks; ++i) {
        blocks[i] = static_cast<unsigned char*>(std::malloc(size_of(i)));
        std::memset(blocks[i], 0xab, size_of(i));
    }
    g_freed.clear();
    g_self = g_atexit;
    object_free(g_atexit);
    g_self = nullptr;
    for (int i = 0; i < k_blocks; ++i) {
        for (size_t k = 0; k < size_of(i); ++k)
            if (blocks[i][k] != 0xab)
                std::_Exit(4);
        std::free(blocks[i]);
    }
    if (g_freed != std::vector<std::string>{"outer", "partner"} || g_seenfreeing != 1)
        std::_Exit(3);
}

TEST(ObjectFree, DISABLED_FreesAsTheProgramEnds)
{
    t_class* outer = make_class("exitouter", as_method(free_frees_partner));
    t_class* partner = make_class("exitpartner", as_method(free_frees_self_back));
    object_free(object_alloc(make_class("exitfirst", as_method(free_base))));   // this thread has freed before
    g_atexit = static_cast<Thing*>(object_alloc(outer));
    g_partner = static_cast<Thing*>(object_alloc(partner));
    std::atexit(free_at_exit);
}

TEST(ObjectFree, ObjectsFreedAsTheProgramEndsAreFreedOnce)
{
    EXPECT_EQ(qortest::runTestInNewProcess("ObjectFree.DISABLED_FreesAsTheProgramEnds"), 0);
}

TEST(ObjectFree, ReferencesKeepTheObjectAliveUntilTheLastFree)
{
    t_class* c = make_class("refs", as_method(free_base));
    auto* x = static_cast<Thing*>(object_alloc(c));
    ASSERT_EQ(object_retain(x), QOR_ERR_NONE);
    ASSERT_EQ(object_retain(x), QOR_ERR_NONE);
    g_freed.clear();
    EXPECT_EQ(object_free(x), QOR_ERR_NONE);
    EXPECT_EQ(object_release(x), QOR_ERR_NONE);
    EXPECT_TRUE(g_freed.empty());
    EXPECT_EQ(x->ob.o_magic, 0x68CEBD9B);
    EXPECT_EQ(object_canfree(x), 0);
    // still answers messages
    object_method(x, gensym("sum8"), (void*)1, (void*)2, (void*)3, (void*)4, (void*)5, (void*)6, (void*)7, (void*)8);
    EXPECT_EQ(x->payload[0], 12345678);
    EXPECT_EQ(object_free(x), QOR_ERR_NONE);
    EXPECT_EQ(g_freed, std::vector<std::string>{"base"});
}

// A reference taken only while the object is alive: a live object is held
// (its next free leaves it), one whose free is under way is refused, whether
// asked from its free function or from a client told "willfree".
long g_retainInFree = 1;
void free_retains_self(Thing* x)
{
    g_retainInFree = object_retain_ifalive(x);
}

struct WillfreeAsker {
    t_object ob;
    long answer;
};

void willfree_asks(WillfreeAsker* self, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg == gensym("willfree"))
        self->answer = object_retain_ifalive(sender);
}

TEST(ObjectFree, RetainIfAliveHoldsALiveObjectAndRefusesOneBeingFreed)
{
    t_class* c = make_class("ifalive", as_method(free_base));
    auto* x = static_cast<Thing*>(object_alloc(c));
    g_freed.clear();
    EXPECT_EQ(object_retain_ifalive(x), QOR_ERR_NONE);
    object_free(x);
    EXPECT_TRUE(g_freed.empty()) << "held by the reference";
    object_free(x);
    EXPECT_EQ(g_freed, std::vector<std::string>{"base"});

    t_class* selfish = make_class("ifalive_self", as_method(free_retains_self));
    g_retainInFree = 1;
    object_free(object_alloc(selfish));
    EXPECT_EQ(g_retainInFree, QOR_ERR_GENERIC) << "asked from its own free function";

    t_class* asker = class_new(unique_name("ifalive_asker").c_str(), nullptr, nullptr, sizeof(WillfreeAsker),
                               nullptr, 0);
    class_addmethod(asker, as_method(willfree_asks), "notify", A_CANT, 0);
    class_register(gensym("nobox"), asker);
    auto* client = static_cast<WillfreeAsker*>(object_alloc(asker));
    client->answer = 1;   // neither answer: not asked yet
    auto* y = static_cast<Thing*>(object_alloc(c));
    // registered, as an object with clients is
    y = static_cast<Thing*>(object_register(gensym("objecttest"), gensym(unique_name("ifalive_y").c_str()), y));
    ASSERT_NE(y, nullptr);
    object_attach_byptr(client, y);
    g_freed.clear();
    object_free(y);
    EXPECT_EQ(client->answer, QOR_ERR_GENERIC) << "asked while it is told \"willfree\"";
    EXPECT_EQ(g_freed, std::vector<std::string>{"base"}) << "freed once";
    object_free(client);
}

TEST(ObjectFree, BadPointersAreRefused)
{
    EXPECT_EQ(object_free(nullptr), QOR_ERR_INVALID_PTR);
    t_object empty = {};
    EXPECT_EQ(object_free(&empty), QOR_ERR_INVALID_PTR);

    t_class* c = make_class("bad", as_method(free_base));
    auto* x = static_cast<Thing*>(object_alloc(c));
    t_object dead = x->ob;
    dead.o_magic = 0;
    ConsoleCapture capture;
    g_freed.clear();
    freeobject(&dead);
    char text[64];
    snprintf(text, sizeof(text), "freeobject: %lx: bad object", reinterpret_cast<unsigned long>(&dead));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, text));
    EXPECT_TRUE(g_freed.empty());
    object_free(x);
}

// What another thread finds while a free function runs: whether the global
// critical region and the per-object scheduler's run lock are busy.
struct LockProbe {
    t_critical own = nullptr;
    bool global_busy = false;
    bool own_busy = false;
} g_lockprobe;

bool busy_elsewhere(t_critical c)
{
    bool busy = false;
    std::thread t([&] {
        busy = critical_tryenter(c) != 0;
        if (!busy)
            critical_exit(c);
    });
    t.join();
    return busy;
}

void free_probe_locks(Thing*)
{
    g_lockprobe.global_busy = busy_elsewhere(nullptr);
    if (g_lockprobe.own)
        g_lockprobe.own_busy = busy_elsewhere(g_lockprobe.own);
}

TEST(ObjectFree, ABoxHoldsItsSchedulersRunLockWhileTornDown)
{
    t_class* plain = make_class("runlock_plain", as_method(free_probe_locks));
    t_class* box = class_new(unique_name("runlock_box").c_str(), nullptr, as_method(free_probe_locks),
                             sizeof(Thing), nullptr, 0);
    ASSERT_EQ(class_register(gensym("box"), box), QOR_ERR_NONE);

    g_lockprobe = {};
    object_free(object_alloc(plain));
    EXPECT_FALSE(g_lockprobe.global_busy) << "a non-box object takes no scheduler lock";

    g_lockprobe = {};
    object_free(object_alloc(box));
    EXPECT_TRUE(g_lockprobe.global_busy) << "a box on the global scheduler holds the global critical region";

    // a box whose scheduler is its own holds that scheduler's run lock instead
    t_scheduler* s = scheduler_new();
    auto* x = static_cast<Thing*>(object_alloc(box));
    object_obex_storeflags(x, gensym("#S"), reinterpret_cast<t_object*>(s), OBJ_FLAG_REF);
    g_lockprobe = {};
    g_lockprobe.own = scheduler_get_timer_critical(s);
    object_free(x);
    EXPECT_TRUE(g_lockprobe.own_busy);
    EXPECT_FALSE(g_lockprobe.global_busy);
    object_free(s);
    // and nothing stays locked afterwards
    EXPECT_FALSE(busy_elsewhere(nullptr));
}

#if !defined(__SANITIZE_ADDRESS__)
// Reads the freed block right after teardown, as dangling senders do; the
// address sanitizer (rightly) forbids it, so only the plain build runs it.
TEST(ObjectFree, AFreedObjectHasCheckWordZeroAndRefusesMessages)
{
    t_class* c = make_class("dangling");
    auto* x = static_cast<Thing*>(object_alloc(c));
    object_free(x);
    EXPECT_EQ(x->ob.o_magic, 0);
    ConsoleCapture capture;
    EXPECT_EQ(typedmess(x, gensym("payload"), 0, nullptr), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "typedmess: payload: corrupt object"));
}
#endif

TEST(WordCalls, EightWordsPassUnchangedAndPrivateMethodsAnswer)
{
    t_class* c = make_class("words");
    auto* x = static_cast<Thing*>(object_alloc(c));
    EXPECT_EQ(object_method(x, gensym("sum8"), (void*)1, (void*)2, (void*)3, (void*)4, (void*)5, (void*)6,
                            (void*)7, (void*)8),
              x);
    EXPECT_EQ(x->payload[0], 12345678);
    EXPECT_EQ(object_method(x, gensym("payload")), reinterpret_cast<void*>(12345678));
    EXPECT_EQ(object_method(x, gensym("classname")), c->c_sym);
    EXPECT_EQ(object_method(x, gensym("objecttest_absent")), nullptr);
    EXPECT_EQ(object_getmethod(x, gensym("payload")), as_method(get_payload));
    EXPECT_EQ(object_getmethod(x, gensym("objecttest_absent")), as_method(method_false));
    EXPECT_EQ(object_getmethod(nullptr, gensym("payload")), as_method(method_false));

    // "free" through a word call tears the object down
    g_freed.clear();
    t_class* f = make_class("wordfree", as_method(free_base));
    object_method(object_alloc(f), gensym("free"));
    EXPECT_EQ(g_freed, std::vector<std::string>{"base"});
    object_free(x);
}

TEST(WordCalls, NullSelectorsAndInvalidObjectsAreReported)
{
    t_class* c = make_class("report");
    auto* x = static_cast<Thing*>(object_alloc(c));
    ConsoleCapture capture;
    EXPECT_EQ(object_method(x, nullptr), nullptr);
    EXPECT_EQ(object_method(nullptr, gensym("payload")), nullptr);
    t_object empty = {};
    EXPECT_EQ(object_method(&empty, gensym("payload")), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_WARN, "trying to call NULL method"));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_WARN, "method payload called on invalid object"), 2u);
    object_free(x);
}

// A class that hands every selector it does not list to the object it decorates.
struct Decorator {
    t_object ob;
    t_object* inner;
};
void* decorate(Decorator* x, t_symbol*)
{
    return x->inner;
}

TEST(WordCalls, DecoratorsForwardUnknownSelectors)
{
    t_class* dc = class_new(unique_name("decorator").c_str(), nullptr, nullptr, sizeof(Decorator), nullptr, 0);
    class_addmethod(dc, as_method(decorate), "decorator", A_CANT, 0);
    class_register(gensym("nobox"), dc);
    auto* inner = static_cast<Thing*>(object_alloc(make_class("decorated")));
    inner->payload[0] = 42;
    auto* d = static_cast<Decorator*>(object_alloc(dc));
    d->inner = &inner->ob;
    EXPECT_EQ(object_method(d, gensym("payload")), reinterpret_cast<void*>(42));
    EXPECT_EQ(object_method_direct_getobject(d, gensym("payload")), inner);
    EXPECT_EQ(object_method_direct_getmethod(d, gensym("payload")), as_method(get_payload));
    // a decorator that answers null ends the call
    d->inner = nullptr;
    EXPECT_EQ(object_method(d, gensym("payload")), nullptr);
    // one that answers itself does not loop for ever
    d->inner = &d->ob;
    EXPECT_EQ(object_method(d, gensym("payload")), nullptr);
    object_free(d);
    object_free(inner);
}

TEST(FunctionLookup, ZgetfnEgetfnGetfn)
{
    auto* x = static_cast<Thing*>(object_alloc(make_class("lookup")));
    t_symbol* payload = gensym("payload");
    t_symbol* absent = gensym("objecttest_absent");
    EXPECT_EQ(zgetfn(x, payload), as_method(get_payload));
    EXPECT_EQ(egetfn(x, payload), as_method(get_payload));
    EXPECT_EQ(getfn(x, payload), as_method(get_payload));
    EXPECT_EQ(zgetfn(x, absent), nullptr);
    EXPECT_EQ(egetfn(x, absent), as_method(nullfn));
    {
        ConsoleCapture capture;
        EXPECT_EQ(getfn(x, absent), as_method(nullfn));
        ASSERT_EQ(capture.lines(POSTLEVEL_ERROR).size(), 1u);
        EXPECT_EQ(capture.lines(POSTLEVEL_ERROR)[0].text, "doesn't understand \"objecttest_absent\"");
        EXPECT_EQ(capture.lines(POSTLEVEL_ERROR)[0].object, &x->ob);
    }
    t_object dead = x->ob;
    dead.o_magic = 0;
    ConsoleCapture capture;
    EXPECT_EQ(zgetfn(&dead, payload), as_method(nullfn));
    EXPECT_EQ(egetfn(nullptr, payload), as_method(nullfn));
    EXPECT_EQ(getfn(&dead, payload), as_method(nullfn));
    EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "zgetfn (payload): corrupt object"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "egetfn (payload): corrupt object"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "getfn (payload): corrupt object"));
    object_free(x);
}

// Legacy objects: a list without the "obex" marker; methods found by scanning it.
TEST(LegacyObjects, MethodsAreFoundInTheirOwnListAndFreeTearsDown)
{
    t_class* c = make_class("legacy", as_method(free_base));
    static t_messlist list[4] = {};
    list[0].m_sym = reinterpret_cast<t_symbol*>(c);   // entry 0: the class, no marker
    list[1] = {gensym("payload"), as_method(get_payload), {A_CANT}};
    list[2] = {gensym("sum8"), as_method(sum8), {A_CANT}};
    list[3] = {};
    auto* x = static_cast<Thing*>(object_alloc(c));
    x->ob.o_messlist = &list[1];
    x->payload[0] = 7;
    EXPECT_EQ(object_method(x, gensym("payload")), reinterpret_cast<void*>(7));
    EXPECT_EQ(zgetfn(x, gensym("sum8")), as_method(sum8));
    EXPECT_EQ(object_getmethod(x, gensym("free")), as_method(freeobject));
    g_freed.clear();
    object_method(x, gensym("free"));
    EXPECT_EQ(g_freed, std::vector<std::string>{"base"});
}

TEST(Values, GetvalueofAnswersTheClassNameByDefault)
{
    t_class* c = make_class("value");
    auto* x = static_cast<Thing*>(object_alloc(c));
    long ac = 0;
    t_atom* av = nullptr;
    EXPECT_EQ(object_getvalueof(x, &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 1);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(av->a_type, A_SYM);
    EXPECT_EQ(av->a_w.w_sym, gensym(("object (" + std::string(c->c_sym->s_name) + ")").c_str()));
    sysmem_freeptr(av);

    // a caller's atom is reused
    t_atom mine;
    t_atom* p = &mine;
    ac = 1;
    EXPECT_EQ(object_getvalueof_default(x, &ac, &p), QOR_ERR_NONE);
    EXPECT_EQ(p, &mine);
    EXPECT_EQ(mine.a_type, A_SYM);

    EXPECT_EQ(object_getvalueof(x, nullptr, &av), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(object_setvalueof(x, 0, nullptr), QOR_ERR_INVALID_PTR);
    object_free(x);
}

TEST(Cloning, GenericCloneCopiesTheDataButNotTheLinksOrTheStore)
{
    t_class* c = make_class("clone", nullptr, offsetof(Thing, store));
    class_addmethod(c, as_method(object_clone_generic), "object_clone", A_CANT, 0);
    auto* x = static_cast<Thing*>(object_alloc(c));
    x->payload[1] = 11;
    x->payload[3] = 33;
    t_object fake_outlet = {};
    x->ob.o_outlet = reinterpret_cast<struct outlet*>(&fake_outlet);
    EXPECT_EQ(object_clonable(x), 1);
    auto* y = static_cast<Thing*>(object_clone(x));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->payload[1], 11);
    EXPECT_EQ(y->payload[3], 33);
    EXPECT_EQ(y->ob.o_outlet, nullptr);
    EXPECT_EQ(y->ob.o_inlet, nullptr);
    ASSERT_NE(y->store, nullptr);
    EXPECT_NE(y->store, x->store);
    x->ob.o_outlet = nullptr;
    object_free(y);
    object_free(x);
    EXPECT_EQ(object_clone_generic(nullptr), nullptr);
    EXPECT_EQ(object_clonable(nullptr), 0);
}

// The outside matrix extension: its objects carry the marker "ZOB!" and are
// dispatched through entry points of the object bound to "zobrin".
void* zob_method(void* x, t_symbol* s, void* a, void*, void*, void*, void*, void*, void*, void*)
{
    return reinterpret_cast<void*>(reinterpret_cast<t_ptr_int>(a) + 1000);
}
method zob_getmethod(void*, t_symbol*)
{
    return as_method(get_payload);
}
void* zob_other(void*)
{
    return nullptr;
}

TEST(ExtensionObjects, DispatchedOnlyOnceTheExtensionIsBound)
{
    static t_messlist zob_list[2] = {};
    const t_ptr_int marker = 0x5A4F4221;   // "ZOB!"
    std::memcpy(zob_list[0].m_type, &marker, sizeof(marker));
    t_object zob_object = {&zob_list[1], 0x68CEBD9B, nullptr, nullptr};

    EXPECT_EQ(object_method(&zob_object, gensym("anything"), (void*)1), nullptr);
    EXPECT_EQ(obex_zob_init(), 0);

    // an extension object answering 11 of the 12 entry points does not bind
    const char* selectors[] = {"exp_zob_object_method", "exp_zob_object_getmethod", "exp_zob_object_findregistered",
                               "exp_qor_zob_obex_zobob_get", "exp_qor_zob_method_is_attr",
                               "exp_qor_zob_method_is_undocumented", "exp_qor_zob_method_is_groupreference",
                               "exp_qor_zob_obex_attrlist_get", "exp_zob_mop_ioproc_tosym",
                               "exp_qor_zob_classex_get", "exp_qor_defer_method", "exp_qor_zob_usurp_method"};
    t_class* partial = class_new(unique_name("zobrin").c_str(), nullptr, nullptr, sizeof(t_object), nullptr, 0);
    t_class* full = class_new(unique_name("zobrin").c_str(), nullptr, nullptr, sizeof(t_object), nullptr, 0);
    for (int i = 0; i < 12; ++i) {
        method m = i == 0 ? as_method(zob_method) : i == 1 ? as_method(zob_getmethod) : as_method(zob_other);
        if (i < 11)
            class_addmethod(partial, m, selectors[i], A_CANT, 0);
        class_addmethod(full, m, selectors[i], A_CANT, 0);
    }
    class_register(gensym("nobox"), partial);
    class_register(gensym("nobox"), full);
    t_symbol* zobrin = gensym("zobrin");
    void* partial_object = object_alloc(partial);
    zobrin->s_thing = partial_object;
    EXPECT_EQ(obex_zob_init(), 0);
    EXPECT_EQ(object_method(&zob_object, gensym("anything"), (void*)1), nullptr);

    void* full_object = object_alloc(full);
    zobrin->s_thing = full_object;
    EXPECT_EQ(object_method(&zob_object, gensym("anything"), (void*)1), reinterpret_cast<void*>(1001));
    EXPECT_EQ(obex_zob_init(), 1);
    EXPECT_EQ(object_getmethod(&zob_object, gensym("payload")), as_method(get_payload));
    object_free(partial_object);
}

}  // namespace
