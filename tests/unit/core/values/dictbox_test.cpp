// The dict box: shared named dictionaries, key paths, arrays, appending,
// listing keys and names, cloning, embedding in the box dictionary, the
// dictwrap methods, the file suffix rule, and coll references that are not
// colls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/readgrace.h"
#include "core/values/string_atom.h"
#include "internals/dict.h"
#include "qor/qor.h"
#include "wires_support.h"
#include "core/sched/sched_internal.h"

namespace {

using wires::make;
using wires::rx_anything_class;
using wires::t_rx;

// Holds one dict box with a receiver on each of its four outlets. In these tests outlet 0 sends
// the dictionary's name after a bang, 1 the values, 2 the keys and 3 the names of dictionaries. It
// owns the box and the receivers, so a test ends by letting it go out of scope.
struct Box {
    t_object* ob = nullptr;
    t_rx* rx[4] = {};

    explicit Box(const char* name)
    {
        t_atom a;
        // The dictionary's name is the box's first argument; boxes given the same name work on the
        // same dictionary.
        atom_setsym(&a, gensym(name));
        ob = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("dict"), 1, &a));
        // A constructor cannot use ASSERT_NE, which returns from the function, so a failure is
        // only recorded here.
        EXPECT_NE(ob, nullptr);
        for (int i = 0; i < 4; ++i) {
            rx[i] = make(i, rx_anything_class());
            outlet_add(outlet_nth(ob, i), rx[i]);
        }
    }
    ~Box()
    {
        // The box goes first, while the receivers its outlets point to still exist.
        object_free(ob);
        for (t_rx* r : rx)
            object_free(r);
    }
    void send(const char* text)
    {
        t_atom* av = nullptr;
        long ac = 0;
        // The first word becomes the message and the rest its arguments: "set x 1" is sent as set
        // with the two atoms x and 1.
        ASSERT_EQ(atom_setparse(&ac, &av, text), 0);
        ASSERT_GT(ac, 0);
        typedmess(ob, atom_getsym(av), static_cast<short>(ac - 1), av + 1);
        // atom_setparse allocated the array, and it is released once the message has been handled.
        sysmem_freeptr(av);
    }
    // What the outlet last sent, as text ("sel a b").
    std::string last(int outlet) const
    {
        // The receiver keeps its latest message, so an old one is still shown when nothing new
        // arrives. A test that expects silence has to compare the lists counter instead.
        const t_rx* r = rx[outlet];
        if (!r->lists)
            return "<nothing>";
        std::string s = r->last_sel ? r->last_sel->s_name : "?";
        // At most four arguments are shown, and types other than integers and symbols appear as
        // "?".
        for (long i = 0; i < r->last_ac && i < 4; ++i) {
            s += ' ';
            const t_atom* a = &r->last_av[i];
            if (atom_gettype(a) == A_LONG)
                s += std::to_string(atom_getlong(a));
            else if (atom_gettype(a) == A_SYM)
                s += atom_getsym(a)->s_name;
            else
                s += "?";
        }
        return s;
    }
};

TEST(DictBox, BoxesOfOneNameShareTheDictionaryAndBothAnnounceChanges)
{
    Box a("dbx_shared");
    Box b("dbx_shared");
    t_rx* client = make(9, rx_anything_class());
    // The client listens to b while the change is made through a, so a notice here shows that a
    // box also reports changes made by its namesake.
    object_attach_byptr_register(client, b.ob, gensym("box"));
    a.send("set x 1");
    b.send("get x");
    EXPECT_EQ(b.last(1), "x 1");
    EXPECT_GE(client->notifies, 1);
    EXPECT_EQ(client->notify_msg, gensym("modified"));
    b.send("bang");
    EXPECT_EQ(b.last(0), "dictionary dbx_shared");
    // The client is detached while the box is still alive, and before the client itself is freed.
    object_detach_byptr(client, b.ob);
    object_free(client);
}

TEST(DictBox, KeyPathsArraysAndErrors)
{
    // An empty setup is not sent, a null get is skipped, and a null error means that no error at
    // all may be posted.
    struct Case {
        const char* setup;
        const char* msg;
        const char* get;
        const char* expect;   // outlet 1 after "get", or "" for an error text
        const char* error;
    };
    // "set" does not create a missing parent for a::b, whereas "replace" does. Indexes start at
    // zero, so list[1] turns 1 2 3 into 1 9 3, and a refused index leaves the list as it was.
    const Case cases[] = {
        {"", "set a::b 1", "get a", "<nothing>", "no dictionary named a, cannot access values"},
        {"", "replace a::b 1", "get a::b", "a::b 1", nullptr},
        {"set list 1 2 3", "set list[1] 9", "get list", "list 1 9 3", nullptr},
        {"set list 1 2 3", "set list[5] 9", "get list", "list 1 2 3", "index out of range for key list"},
        {"set list 1 2 3", "set list[-1] 9", "get list", "list 1 2 3", "index out of range for key list"},
        {"set list 1 2 3", "set list[1] 9 10", "get list", "list 1 2 3",
         "wrong number of values for setting array member list[1]"},
        {"set k 1", "append k 2", "get k", "k 1 2", nullptr},
        {"", "append k 2", "get k", "k 2", nullptr},
        {"", "get missing", nullptr, "<nothing>", "index out of range for key missing"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a name of its own, since boxes with one name share content and a case
        // could otherwise see another's keys.
        const std::string name = "dbx_paths_" + std::to_string(n++);
        Box box(name.c_str());
        if (c.setup[0])
            box.send(c.setup);
        // Starts after the setup message, so only errors from the message under test and its "get"
        // are counted.
        qortest::ConsoleCapture capture;
        box.send(c.msg);
        if (c.get)
            box.send(c.get);
        EXPECT_EQ(box.last(1), c.expect) << c.msg;
        if (c.error)
            EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.error)) << c.msg;
        else
            EXPECT_EQ(capture.lines(POSTLEVEL_ERROR).size(), 0u) << c.msg;
    }
}

TEST(DictBox, ArraySetOutOfRangeStillAnnouncesAChange)
{
    Box box("dbx_range_notice");
    box.send("set list 1 2 3");
    t_rx* client = make(9, rx_anything_class());
    object_attach_byptr_register(client, box.ob, gensym("box"));
    // The test looks for growth over this count, so a notice that came earlier cannot satisfy it.
    const long before = client->notifies;
    {
        qortest::ConsoleCapture capture;
        box.send("set list[7] 9");
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "index out of range for key list"));
    }
    // "modified" goes out even when the index was refused. A client must take it as a reason to
    // look again, not as proof that the content differs.
    EXPECT_GT(client->notifies, before);
    EXPECT_EQ(client->notify_msg, gensym("modified"));
    box.send("get list");
    EXPECT_EQ(box.last(1), "list 1 2 3");
    object_detach_byptr(client, box.ob);
    object_free(client);
}

TEST(DictBox, AttributesCarryInspectorSettingsAndWrapperIsFlagged)
{
    // The two classes live in different namespaces, "box" and "nobox", and a lookup has to name
    // the right one.
    t_class* dict = class_findbyname(gensym("box"), gensym("dict"));
    t_class* wrap = class_findbyname(gensym("nobox"), gensym("dictwrap"));
    ASSERT_NE(dict, nullptr);
    ASSERT_NE(wrap, nullptr);
    auto text = [](t_class* c, const char* attr, const char* setting) {
        long ac = 0;
        t_atom* av = nullptr;
        if (class_attr_attr_getvalueof(c, gensym(attr), gensym(setting), &ac, &av) != 0 || ac < 1 || !av)
            return std::string("<none>");
        std::string out = atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : std::to_string(atom_getlong(av));
        sysmem_freeptr(av);
        return out;
    };
    struct Case {
        t_class* c;
        const char* attr;
        const char* setting;
        const char* want;
    };
    for (const Case& k : {Case{dict, "name", "category", "Dictionary"}, Case{dict, "name", "label", "Name"},
                          Case{dict, "name", "basic", "1"}, Case{dict, "embed", "category", "Storage"},
                          Case{dict, "embed", "label", "Embed"}, Case{dict, "embed", "style", "onoff"},
                          Case{dict, "embed", "basic", "1"}, Case{dict, "embed", "save", "1"},
                          Case{wrap, "name", "category", "Dictionary"}, Case{wrap, "name", "label", "Name"}})
        EXPECT_EQ(text(k.c, k.attr, k.setting), k.want) << k.attr << " " << k.setting;
    EXPECT_TRUE(wrap->c_flags & 0x2);
    EXPECT_FALSE(dict->c_flags & 0x2);
}

TEST(DictBox, SizeContainsRemoveAndKeys)
{
    Box box("dbx_keys");
    // b is stored before a, so the two orders can be told apart: plain "getkeys" lists b first, as
    // stored, and "getkeys 1" sorts the names.
    box.send("set b 1 2 3");
    box.send("set a x");
    box.send("getsize b");
    EXPECT_EQ(box.last(1), "b 3");
    box.send("getkeys");
    EXPECT_EQ(box.last(2), "b a");
    box.send("getkeys 1");
    EXPECT_EQ(box.last(2), "a b");
    box.send("contains nope::deeper");   // silent: no error posted
    box.send("contains a");
    // Begins only now, so the "contains" message is sent again below to be checked. "contains"
    // looks for a key without complaint, even when the parent is missing, unlike "get".
    qortest::ConsoleCapture capture;
    box.send("contains nope::deeper");
    EXPECT_FALSE(capture.contains(POSTLEVEL_ERROR, "no dictionary named nope, cannot access values"));
    box.send("remove a");
    // The key is already gone at the second remove, and that is what posts the error.
    box.send("remove a");
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "failed to remove key named 'a'"));
    box.send("clear");
    // An empty dictionary makes "getkeys" send nothing. The text of the last message would still
    // be the old list, so the number of messages is compared.
    const long before = box.rx[2]->lists;
    box.send("getkeys");
    EXPECT_EQ(box.rx[2]->lists, before);
}

TEST(DictBox, SubDictionaryGoesOutByNameAndStaysOwnedByItsParent)
{
    Box box("dbx_sub");
    // "replace" also creates the parent "inner" that the path goes through.
    box.send("replace inner::v 5");
    // Asked for several times because sending a sub-dictionary out must not hand over or free it.
    // It leaves as the key followed by the word "dictionary" and a name, hence two arguments.
    for (int i = 0; i < 3; ++i) {
        box.send("get inner");
        EXPECT_EQ(box.rx[1]->last_sel, gensym("inner"));
        ASSERT_EQ(box.rx[1]->last_ac, 2);
        EXPECT_EQ(atom_getsym(&box.rx[1]->last_av[0]), gensym("dictionary"));
    }
    box.send("get inner::v");
    EXPECT_EQ(box.last(1), "inner::v 5");
    box.send("clear");   // frees the sub-dictionary exactly once
    // Building the same path again shows that the box can still be used after its sub-dictionary
    // was freed.
    box.send("replace inner::v 6");
    box.send("get inner::v");
    EXPECT_EQ(box.last(1), "inner::v 6");
}

TEST(DictBox, CloneNamesAndEmbed)
{
    Box src("dbx_src");
    Box dst("dbx_dst");
    src.send("set k 7");
    {
        qortest::ConsoleCapture capture;
        // Naming its own dictionary is refused with a message.
        dst.send("clone dbx_dst");
        EXPECT_TRUE(capture.contains("cannot clone dictionary 'dbx_dst' to itself."));
    }
    // The clone fills dst's own dictionary, which keeps its name and now answers for k.
    dst.send("clone dbx_src");
    dst.send("get k");
    EXPECT_EQ(dst.last(1), "k 7");

    Box unnamed("");
    dst.send("getnames");
    // last() shows four atoms at most, so the name has to be among the first four listed.
    const std::string shown = dst.last(3);
    EXPECT_NE(shown.find("dbx_dst"), std::string::npos);
    // The name a box made up for itself can be read back through its "name" attribute; it is 10
    // characters long.
    t_symbol* generated = object_attr_getsym(unnamed.ob, gensym("name"));
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(std::strlen(generated->s_name), 10u);

    // With embed on, saving the box writes the content under "data" in the box dictionary, where
    // it is looked up below.
    object_attr_setlong(dst.ob, gensym("embed"), 1);
    t_dictionary* boxd = dictionary_new();
    object_method(dst.ob, gensym("appendtodictionary"), boxd);
    t_object* data = nullptr;
    // data points into boxd and goes away with it, so it is not freed separately.
    ASSERT_EQ(dictionary_getdictionary(boxd, gensym("data"), &data), 0);
    t_atom_long k = 0;
    EXPECT_EQ(dictionary_getlong(reinterpret_cast<t_dictionary*>(data), gensym("k"), &k), 0);
    EXPECT_EQ(k, 7);

    // A box made while "#D" holds that box dictionary starts with the content.
    void* saved = gensym("#D")->s_thing;
    // The symbol is shared by the whole program, so its old binding is kept and put back right
    // after the box is made. Otherwise later boxes would load this content too, and the symbol
    // would still point at boxd after it is freed.
    gensym("#D")->s_thing = reinterpret_cast<t_object*>(boxd);
    Box reloaded("dbx_reloaded");
    gensym("#D")->s_thing = static_cast<t_object*>(saved);
    // "#D" has been restored by now, so the content must have been taken over while the box was
    // being made.
    reloaded.send("get k");
    EXPECT_EQ(reloaded.last(1), "k 7");
    object_free(boxd);
}

TEST(DictBox, CollReferencesMustBeColls)
{
    Box box("dbx_coll");
    // Any object that is not a coll will do here; binding it to the symbol lets the name lookup
    // succeed and leaves the class as the only thing to refuse.
    t_rx* impostor = make(0, rx_anything_class());
    gensym("dbx_notacoll")->s_thing = reinterpret_cast<t_object*>(impostor);
    qortest::ConsoleCapture capture;
    box.send("pull_from_coll dbx_nothingbound");
    box.send("push_to_coll dbx_notacoll");
    // Runs the queue before the console is checked, so that errors posted by deferred work are
    // seen too.
    sched_dequeue();
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "dbx_nothingbound is not an object reference"));
    // Bound, but not a coll: its memory is never read as one.
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "dbx_notacoll is not a valid coll reference"));
    // Unbound before the object is freed, or the symbol would be left pointing at released memory.
    gensym("dbx_notacoll")->s_thing = nullptr;
    object_free(impostor);
}

TEST(DictFiles, SuffixRule)
{
    const t_fourcc json = 0x4A534F4E, yaml = 0x59414D4C;
    // With a known type, a suffix that does not fit gets the right one added: "a.yaml" as JSON
    // becomes "a.yaml.json", while "yml" already fits YAML. With type 0 the suffix chooses the
    // type, and a name without one becomes JSON. The last row keeps its own type and name.
    struct Case {
        const char* in;
        t_fourcc type;
        const char* out;
        t_fourcc outtype;
    } cases[] = {
        {"a.json", json, "a.json", json}, {"a.yaml", json, "a.yaml.json", json},
        {"a.yml", yaml, "a.yml", yaml},   {"a", yaml, "a.yaml", yaml},
        {"data", 0, "data.json", json},   {"data.yml", 0, "data.yml", yaml},
        {"x.json", 0, "x.json", json},    {"x.txt", 0x54455854, "x.txt", 0x54455854},
    };
    for (const Case& c : cases) {
        // The suffix is added in place, so the buffer needs room beyond the name.
        char buf[64];
        std::strcpy(buf, c.in);
        t_fourcc t = c.type;
        dictobj_enforce_filesuffix(buf, sizeof buf, &t);
        EXPECT_STREQ(buf, c.out) << c.in;
        EXPECT_EQ(t, c.outtype) << c.in;
    }
    // "abcdef.json" would need 12 bytes with its terminator and only 8 are there, so the name
    // stays whole instead of being cut.
    char tiny[8] = "abcdef";
    t_fourcc t = 0;
    dictobj_enforce_filesuffix(tiny, sizeof tiny, &t);
    EXPECT_STREQ(tiny, "abcdef");
    t_dictionary* d = nullptr;
    // A failed read returns -1 and leaves the caller's pointer null.
    EXPECT_EQ(dictionary_read_yaml("x.yaml", 0, &d), -1);
    EXPECT_EQ(d, nullptr);
}

TEST(DictWrap, GetReturnsValuesAndRejectsBadIndexes)
{
    t_atom a;
    atom_setsym(&a, gensym("dbx_wrap"));
    auto* w = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("dictwrap"), 1, &a));
    ASSERT_NE(w, nullptr);
    // The box shares the wrapper's dictionary by name, so what it stores here is what the wrapper
    // reads below.
    Box peer("dbx_wrap");
    peer.send("set list 4 5 6");
    peer.send("replace sub::v 1");

    // The return value carries the error code and rv the answer, so a failed lookup is not
    // confused with a value.
    auto call = [&](const char* sel, const char* text, t_atom* rv) {
        t_atom* av = nullptr;
        long ac = 0;
        atom_setparse(&ac, &av, text);
        // Checks that the method exists, so that a -1 below means a rejected argument and not an
        // unknown message.
        EXPECT_NE(zgetfn(w, gensym(sel)), nullptr);
        const t_errorcode r = object_method_typed(w, gensym(sel), ac, av, rv);
        sysmem_freeptr(av);
        return r;
    };
    t_atom rv;
    atom_setlong(&rv, -99);
    EXPECT_EQ(call("get", "list[2]", &rv), 0);
    EXPECT_EQ(atom_getlong(&rv), 6);
    // The list has three values, so 3 is the first index past its end. Negative indexes do not
    // count from the end; they are refused.
    EXPECT_EQ(call("get", "list[3]", &rv), -1);
    EXPECT_EQ(call("get", "list[-1]", &rv), -1);
    EXPECT_EQ(call("get", "missing", &rv), -1);
    EXPECT_EQ(call("contains", "sub::v", &rv), 0);
    EXPECT_EQ(atom_getlong(&rv), 1);
    ASSERT_EQ(call("get", "sub", &rv), 0);
    // A sub-dictionary comes back as a dictwrap object, which the caller must free.
    void* inner = atom_getobj(&rv);
    ASSERT_TRUE(object_classname_compare(inner, gensym("dictwrap")));
    object_free(inner);
    // A key holding several values comes back whole as an atomarray, also freed by the caller.
    ASSERT_EQ(call("get", "list", &rv), 0);
    EXPECT_TRUE(object_classname_compare(atom_getobj(&rv), gensym("atomarray")));
    object_free(atom_getobj(&rv));
    object_free(w);
}


// How a round of AppendsBesideReaders begins: the key's first value, which
// the appends then follow (the reader finds it at index 0).
struct AppendStart {
    const char* what;
    // Puts the key back to its starting value. It runs once before the readers start and then at
    // each later round while they are reading, so it has to be an operation that readers may
    // overlap.
    void (*store)(Box& box, t_dictionary* d, t_symbol* key);
    // Judges the atom at index 0, which no append changes.
    bool (*first_ok)(const t_atom& a);
};

const AppendStart kAppendStarts[] = {
    // a single value: the first append makes it an array, the next ones grow it
    {"a number", [](Box& box, t_dictionary*, t_symbol* key) { box.send((std::string("set ") + key->s_name + " 0").c_str()); },
     [](const t_atom& a) { return a.a_type == A_LONG && a.a_w.w_long == 0; }},
    // an array holding a string, which readers turn into its symbol in place
    // while the array's storage is copied into a larger one
    {"an array holding a string",
     [](Box&, t_dictionary* d, t_symbol* key) {
         // Of the two ways of reading, one may deliver this string as the symbol "word" and the
         // other as the object itself, so the check for this start accepts both.
         t_atom a;
         atom_setobj(&a, string_new("word"));
         dictionary_appendatomarray(d, key, &atomarray_new_owning(1, &a)->ob);
     },
     [](const t_atom& a) { return (a.a_type == A_SYM && a.a_w.w_sym == gensym("word")) || a.a_type == A_OBJ; }},
};

// Readers on other threads read a key's atoms (inside a grace section, as a
// caller of the dictionary's getters may) while the dict box appends to the
// key again and again, its array growing out of its storage: each read finds
// a count the array had and, below it, the values appended, whole; no reader
// reads storage the array grew out of after it was given back (the address
// sanitizer catches such a read, the thread sanitizer a write racing it).
// Readers get the atoms both ways: dictionary_getatoms (string atoms made
// symbols), and dictionary_getatomarray then atomarray_getatoms.
TEST(DictBoxThreads, ReadersBesideAppendsReadWholeValues)
{
    // Each round grows the array from one value to 41, so 200 rounds make it outgrow its storage
    // many times while the readers run.
    const int kRounds = 200;
    const long kAppends = 40;
    for (const AppendStart& start : kAppendStarts) {
        SCOPED_TRACE(start.what);
        Box box("dbx_threads_append");
        // Takes a reference of its own for the readers' use; it is given back at the end of the
        // pass.
        t_dictionary* d = dictobj_findregistered_retain(gensym("dbx_threads_append"));
        ASSERT_NE(d, nullptr);
        t_symbol* key = gensym("dbx_grown");
        start.store(box, d, key);
        std::atomic<bool> done{false};
        std::atomic<long> wrong{0};
        std::atomic<long> reads{0};
        // Counts each bad read but reports only the first five: fetch_add returns the count before
        // the addition, so 0 to 4 are shown.
        const auto bad = [&](const std::string& what) {
            if (wrong.fetch_add(1) < 5)
                ADD_FAILURE() << what;
        };
        const auto check = [&](long n, const t_atom* av) {
            // One value is the state just after a start and 41 the state after the last append, so
            // counts outside that range cannot be right.
            if (n < 1 || n > kAppends + 1 || !av) {
                bad("a count never held: " + std::to_string(n));
                return;
            }
            t_atom a;
            // Atoms are loaded through atom_load because the writer may be changing them at the
            // same moment; reading the fields directly would be a race.
            qor::valuekit::atom_load(&a, &av[0]);
            if (!start.first_ok(a))
                bad("the first value read changed");
            // Appends send 1, 2, 3 and so on, so the value at index i must be i. Each round
            // repeats the same sequence, so an array left from an earlier round passes as well.
            for (long i = 1; i < n; ++i) {
                qor::valuekit::atom_load(&a, &av[i]);
                if (a.a_type != A_LONG || a.a_w.w_long != i)
                    bad("value " + std::to_string(i) + " read torn or never appended");
            }
        };
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t)
            readers.emplace_back([&, t] {
                while (!done.load(std::memory_order_acquire)) {
                    // Opened before the atoms are fetched and held until check() has finished,
                    // since the pointer may be used only inside the section. A new one for each
                    // pass keeps storage from being held through the whole run.
                    const qor::grace::Section section;
                    long n = 0;
                    t_atom* av = nullptr;
                    // Thread 1 asks for the atoms directly; threads 0 and 2 fetch the array object
                    // first and then its atoms.
                    if (t % 2) {
                        if (dictionary_getatoms(d, key, &n, &av) == QOR_ERR_NONE)
                            check(n, av);
                    } else {
                        t_object* o = nullptr;
                        if (dictionary_getatomarray(d, key, &o) == QOR_ERR_NONE && o &&
                            atomarray_getatoms(reinterpret_cast<t_atomarray*>(o), &n, &av) == QOR_ERR_NONE)
                            check(n, av);
                    }
                    // Only reported in the failure message, so no ordering is needed.
                    reads.fetch_add(1, std::memory_order_relaxed);
                }
            });
        for (int round = 0; round < kRounds; ++round) {
            // The first round was already stored before the readers started, so they find the key
            // from their first pass.
            if (round)
                start.store(box, d, key);
            for (long i = 1; i <= kAppends; ++i)
                box.send((std::string("append ") + key->s_name + " " + std::to_string(i)).c_str());
        }
        // Must come before the joins, as the readers loop until they see it.
        done.store(true, std::memory_order_release);
        for (std::thread& r : readers)
            r.join();
        // Read after the joins, so no reader can still add to it.
        EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads";
        long n = 0;
        t_atom* av = nullptr;
        // No section is needed now, because the readers have ended and nothing appends any more.
        ASSERT_EQ(dictionary_getatoms(d, key, &n, &av), QOR_ERR_NONE);
        EXPECT_EQ(n, kAppends + 1);
        dictobj_release(d);
    }
}

}  // namespace
