// Loading patcher documents from files: the loadbangs of the whole tree once
// the outermost load ends (inner patchers first, held back while suspended),
// abstractions with their argument lists, self-loading, parse errors, and
// the queue that never keeps a freed patcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "console_capture.h"
#include "core/files/loader.h"
#include "core/app/main.h"
#include "core/files/loader_patcher.h"
#include "internals/loadbang.h"
#include "patcher_test_support.h"
#include "method_cast.h"

using namespace ptest;

namespace {

struct LoadBang {
    t_object ob;
    t_atom_long tag;
};

t_class* s_load_bang = nullptr;
std::vector<t_atom_long> s_load_fired;

void* load_bang_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<LoadBang*>(object_alloc(s_load_bang));
    x->tag = argc > 0 ? atom_getlong(argv) : 0;
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}

// Made inside an abstraction: rewrites the abstraction's file, which a
// second instance in the same load must not see.
std::string s_rewrite;

void* rewriter_new(t_symbol*, long, t_atom*)
{
    static t_class* c = nullptr;
    if (!s_rewrite.empty())
        std::ofstream(s_rewrite) << "{\"patcher\":{}}";
    return object_alloc(c ? c : (c = class_findbyname(gensym("box"), gensym("pload_rewriter"))));
}

void load_bang_loadbang(LoadBang* x)
{
    s_load_fired.push_back(x->tag);
}

std::string box(const std::string& text, const std::string& id, const std::string& extra = "")
{
    return R"({"box":{"qorclass":"newobj","text":")" + text + R"(","patching_rect":[10.0,10.0,60.0,22.0],"id":")" +
           id + "\"" + extra + "}}";
}

// An object made from a box's text that reads the box dictionary "#D" names
// while it is made, through the calls a plug-in has: the keys in order (by
// name and by walking the entry list), their count, and the value of a class
// default ("ignoreclick"), before and after it writes that default (boxes
// whose saved "write" is n write n).
struct KeysSeen {
    std::vector<std::string> before, after, walked_before, walked_after;
    t_atom_long count_before = -1, count_after = -1;
    t_atom_long value_before = -1, value_after = -1;
    // "key=value" of every key in order, read by name and from the entries
    std::vector<std::string> values_before, values_after, entry_values_before, entry_values_after;
    long has_after = -1;          // after the change: is the written or removed default there
    long has_again = -1;          // and when asked a second time
};

std::vector<KeysSeen> s_keys_seen;

std::vector<std::string> ordered_keys(t_dictionary* d)
{
    long n = 0;
    t_symbol** keys = nullptr;
    std::vector<std::string> out;
    if (dictionary_getkeys_ordered(d, &n, &keys) == QOR_ERR_NONE)
        for (long i = 0; i < n; ++i)
            out.emplace_back(keys[i]->s_name);
    dictionary_freekeys(d, n, keys);
    return out;
}

// The entries as the dictionary's own list holds them (a plug-in may walk it).
std::vector<std::string> walked_keys(t_dictionary* d)
{
    std::vector<std::string> out;
    const t_atom_long n = linklist_getsize(d->d_linklist);
    for (t_atom_long i = 0; i < n; ++i)
        if (auto* e = static_cast<t_dictionary_entry*>(linklist_getindex(d->d_linklist, i)))
            out.emplace_back(dictionary_entry_getkey(e)->s_name);
    return out;
}

std::string value_text(long ac, const t_atom* av)
{
    std::string out;
    for (long i = 0; i < ac; ++i) {
        char* text = nullptr;
        long size = 0;
        atom_gettext(1, const_cast<t_atom*>(&av[i]), &size, &text, 0);
        out += (i ? " " : "") + std::string(text ? text : "?");
        if (text)
            sysmem_freeptr(text);
    }
    return out;
}

// Every key's value by name (dictionary_getatoms), in the keys' order.
std::vector<std::string> named_values(t_dictionary* d)
{
    std::vector<std::string> out;
    for (const std::string& k : ordered_keys(d)) {
        long ac = 0;
        t_atom* av = nullptr;
        out.push_back(k + "=" +
                      (dictionary_getatoms(d, gensym(k.c_str()), &ac, &av) == QOR_ERR_NONE ? value_text(ac, av)
                                                                                         : "<absent>"));
    }
    return out;
}

// Every entry's value as a walk over the entries hands it out.
std::vector<std::string> entry_values(t_dictionary* d)
{
    std::vector<std::string> out;
    dictionary_funall(
        d,
        as_method(+[](t_dictionary_entry* e, std::vector<std::string>* into) {
            long ac = 0;
            t_atom* av = nullptr;
            dictionary_entry_getvalues(e, &ac, &av);
            into->push_back(std::string(dictionary_entry_getkey(e)->s_name) + "=" + value_text(ac, av));
        }),
        &out);
    return out;
}

void* keys_reader_new(t_symbol*, long, t_atom*)
{
    static t_class* c = nullptr;
    auto* d = static_cast<t_dictionary*>(gensym("#D")->s_thing);
    static t_symbol* const written = gensym("ignoreclick");
    if (d) {
        KeysSeen seen;
        seen.before = ordered_keys(d);
        seen.walked_before = walked_keys(d);
        seen.count_before = dictionary_getentrycount(d);
        seen.values_before = named_values(d);
        seen.entry_values_before = entry_values(d);
        dictionary_getlong(d, written, &seen.value_before);
        t_atom_long write = 0;
        dictionary_getlong(d, gensym("write"), &write);
        if (write)
            dictionary_appendlong(d, written, write);
        t_atom_long remove = 0;
        dictionary_getlong(d, gensym("remove"), &remove);
        if (remove)
            dictionary_deleteentry(d, written);
        seen.has_after = dictionary_hasentry(d, written);
        seen.after = ordered_keys(d);
        seen.walked_after = walked_keys(d);
        seen.count_after = dictionary_getentrycount(d);
        seen.values_after = named_values(d);
        seen.entry_values_after = entry_values(d);
        dictionary_getlong(d, written, &seen.value_after);
        seen.has_again = dictionary_hasentry(d, written);
        s_keys_seen.push_back(seen);
    }
    return object_alloc(c ? c : (c = class_findbyname(gensym("box"), gensym("pload_keys"))));
}

class PatcherLoad : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        if (!s_load_bang) {
            t_class* c = class_new("pload_bang", as_method(load_bang_new), nullptr, sizeof(LoadBang), nullptr, A_GIMME, 0);
            class_addmethod(c, as_method(load_bang_loadbang), "loadbang", A_CANT, 0);
            class_register(gensym("box"), c);
            s_load_bang = c;
            c = class_new("pload_rewriter", as_method(rewriter_new), nullptr, sizeof(t_object), nullptr, A_GIMME, 0);
            class_register(gensym("box"), c);
            c = class_new("pload_keys", as_method(keys_reader_new), nullptr, sizeof(t_object), nullptr, A_GIMME, 0);
            class_register(gensym("box"), c);
        }
        s_load_fired.clear();
        char tmpl[] = "/tmp/pload-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override
    {
        for (t_object* p : made)
            object_free(p);
        std::system(("rm -rf " + dir).c_str());
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    t_object* open(const std::string& path)
    {
        auto* p = static_cast<t_object*>(fileload(path.c_str(), 0));
        if (p)
            made.push_back(p);
        return p;
    }

    std::string dir;
    std::vector<t_object*> made;
};

TEST_F(PatcherLoad, LoadbangsRunOnceAfterTheWholeTreeExistsInnerFirst)
{
    const std::string path = write("tree.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 1", "obj-1") + "," +
                                                      box("p sub", "obj-2",
                                                          ",\"patcher\":{\"boxes\":[" +
                                                              box("pload_bang 2", "obj-1") + "]}") +
                                                      "]}}");
    t_object* p = open(path);
    ASSERT_TRUE(p);
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{2, 1}));
    EXPECT_EQ(g_loader_inlowload, 0);
    // the same tick: a second pass does nothing
    object_method(p, gensym("loadbang"));
    EXPECT_EQ(s_load_fired.size(), 2u);
}

// "loadbang" sent to a patcher in a later tick runs that patcher's own pass:
// its subpatchers had theirs and are not entered again.
TEST_F(PatcherLoad, LoadbangSentLaterDoesNotEnterSubpatchers)
{
    const std::string path = write("later.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 1", "obj-1") + "," +
                                                       box("p sub", "obj-2",
                                                           ",\"patcher\":{\"boxes\":[" +
                                                               box("pload_bang 2", "obj-1") + "]}") +
                                                       "]}}");
    t_object* p = open(path);
    ASSERT_TRUE(p);
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{2, 1}));
    qor_tick();
    object_method(p, gensym("loadbang"));
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{2, 1, 1}));
}

TEST_F(PatcherLoad, SuspendedLoadbangsWaitForTheLastResume)
{
    const std::string a = write("a.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 1", "obj-1") + "]}}");
    const std::string b = write("b.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 2", "obj-1") + "]}}");
    loadbang_suspend();
    loadbang_suspend();
    ASSERT_TRUE(open(a));
    ASSERT_TRUE(open(b));
    EXPECT_TRUE(s_load_fired.empty());
    loadbang_resume();
    EXPECT_TRUE(s_load_fired.empty());
    loadbang_resume();
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{1, 2}));
}

TEST_F(PatcherLoad, AbstractionsGetTheirOwnArguments)
{
    const std::string abs = write("abs.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang #2", "obj-1") + "]}}");
    const std::string outer =
        write("outer.qorpat", "{\"patcher\":{\"boxes\":[" + box(abs + " 1 2", "obj-1") + "," +
                                  box(abs + " 5 6 7 8 9 10 11 12 13 14 15 16", "obj-2") + "]}}");
    t_object* p = open(outer);
    ASSERT_TRUE(p);
    auto* tp = reinterpret_cast<t_jpatcher*>(p);
    ASSERT_EQ(jpatcher_getcount(tp), 2);
    std::vector<std::vector<t_atom_long>> args;
    for (long i = 0; i < 2; ++i) {
        auto* b = static_cast<t_jbox*>(linklist_getindex(tp->p_boxes, i));
        t_object* inner = jbox_getobject(b);
        ASSERT_TRUE(inner && jpatcher_is_patcher(inner)) << "box " << i;
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(inner, gensym("arguments"), &ac, &av), QOR_ERR_NONE);
        std::vector<t_atom_long> v;
        for (long k = 0; k < ac; ++k)
            v.push_back(atom_getlong(av + k));
        sysmem_freeptr(av);
        args.push_back(v);
    }
    // the boxes list holds the boxes in file order
    ASSERT_EQ(args[0].size(), 10u);
    ASSERT_EQ(args[1].size(), 10u);
    EXPECT_EQ(args[1][0], args[0][0] + 1);
    EXPECT_EQ(std::vector<t_atom_long>(args[0].begin() + 1, args[0].end()),
              (std::vector<t_atom_long>{1, 2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<t_atom_long>(args[1].begin() + 1, args[1].end()),
              (std::vector<t_atom_long>{5, 6, 7, 8, 9, 10, 11, 12, 13}));
    // "#2" in the abstraction's box text took each instance's second argument
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{2, 6}));   // boxes list order: file order
}

TEST_F(PatcherLoad, AnAbstractionFileIsReadOncePerOutermostLoad)
{
    const std::string abs = write("once.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 5", "obj-1") + "," +
                                                     box("pload_rewriter", "obj-2") + "]}}");
    const std::string outer =
        write("twice.qorpat", "{\"patcher\":{\"boxes\":[" + box(abs, "obj-1") + "," + box(abs, "obj-2") + "]}}");
    s_rewrite = abs;
    t_object* p = open(outer);
    s_rewrite.clear();
    ASSERT_TRUE(p);
    // both instances come from the first reading, though the file changed after it
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{5, 5}));
    // the next load reads the file again
    s_load_fired.clear();
    ASSERT_TRUE(open(outer));
    EXPECT_TRUE(s_load_fired.empty());
}

TEST_F(PatcherLoad, APatcherContainingItselfIsRefusedAndTheOuterOneLoads)
{
    const std::string self = dir + "/self.qorpat";
    write("self.qorpat", "{\"patcher\":{\"boxes\":[" + box(self, "obj-1") + "," + box("pload_bang 4", "obj-2") + "]}}");
    qortest::ConsoleCapture console;
    t_object* p = open(self);
    ASSERT_TRUE(p);
    EXPECT_TRUE(console.contains(1, "patcher attempting to load itself: self.qorpat")) << ::testing::PrintToString(console.texts());
    EXPECT_TRUE(console.contains(1, "perhaps you have mistakenly named a patcher file the same name as an object it "
                                    "contains. this is not permitted."));
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{4}));
    EXPECT_EQ(g_loader_inlowload, 0);
}

TEST_F(PatcherLoad, FailedLoadsPostTheirErrorsAndCloseTheBracket)
{
    qortest::ConsoleCapture console;
    const std::string bad = write("bad.qorpat", "{\"patcher\":{\"boxes\":[ }");
    EXPECT_FALSE(open(bad));
    EXPECT_TRUE(console.contains(1, "error parsing patcher file " + bad));
    const std::string nokey = write("nokey.qorpat", "{\"other\":{}}");
    EXPECT_FALSE(open(nokey));
    EXPECT_TRUE(console.contains(1, "patcher file " + nokey + " missing patcher!"));
    EXPECT_FALSE(open(dir + "/missing.qorpat"));
    EXPECT_EQ(console.countContaining(1, "can't load patcher: error"), 1u);
    EXPECT_EQ(g_loader_inlowload, 0);
    // a failed load leaves no stale entry: the same file loads once it is mended
    write("bad.qorpat", "{\"patcher\":{}}");
    EXPECT_TRUE(open(bad));
    EXPECT_FALSE(console.contains(1, "patcher attempting to load itself: " + bad));
}

TEST_F(PatcherLoad, EmptyTextGivesAnEmptyPatcher)
{
    t_object* p = jpatcher_load_frombuffer(nullptr, 0, "", 0, 0, nullptr);
    ASSERT_TRUE(p);
    made.push_back(p);
    EXPECT_EQ(jpatcher_getcount(reinterpret_cast<t_jpatcher*>(p)), 0);
}

TEST_F(PatcherLoad, APatcherFreedWhileQueuedNeverGetsItsLoadbang)
{
    const std::string a = write("q.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 7", "obj-1") + "]}}");
    loadbang_suspend();
    t_object* first = open(a);
    t_object* second = open(a);
    ASSERT_TRUE(first && second);
    object_free(first);
    made.erase(made.begin());
    loadbang_resume();
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{7}));
}

TEST_F(PatcherLoad, CommandLineOpenHandlesPatcherFilesOnly)
{
    const std::string a = write("cmd.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 8", "obj-1") + "]}}");
    EXPECT_EQ(dropload(a.c_str(), 0), 1);
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{8}));
    EXPECT_EQ(dropload((dir + "/notes.bin").c_str(), 0), 0);
}

// What an object reads of its box dictionary through the API while it is
// made: every default of the box's class is an entry like the saved ones,
// listed in the same order by name and in the entry list, and counted;
// writing a default changes its value and nothing else, and neither the
// class's prototype nor the next box or load sees it.
TEST_F(PatcherLoad, ABoxDictionaryListsTheClassDefaultsAsEntriesBeforeAndAfterOneIsWritten)
{
    t_dictionary* proto = dictionary_prototypefromclass(class_findbyname(gensym("box"), gensym("newobj")));
    ASSERT_TRUE(proto);
    const std::vector<std::string> proto_keys = ordered_keys(proto);
    t_atom_long proto_value = -1;
    ASSERT_EQ(dictionary_getlong(proto, gensym("ignoreclick"), &proto_value), QOR_ERR_NONE);
    ASSERT_EQ(proto_value, 0);
    const std::string text = R"({"patcher":{"boxes":[)" + box("pload_keys", "obj-1", R"(,"write":1)") + "," +
                             box("pload_keys", "obj-2") + "," +
                             box("pload_keys", "obj-3", R"(,"ignoreclick":1,"write":2)") + "]}}";
    s_keys_seen.clear();
    for (int load = 0; load < 2; ++load) {   // the second load sees nothing the first one wrote
        SCOPED_TRACE("load " + std::to_string(load));
        t_object* p = lowload_jpatcher_frombuffer(text.c_str(), static_cast<t_ptr_int>(text.size()));
        ASSERT_TRUE(p);
        made.push_back(p);
        ASSERT_EQ(s_keys_seen.size(), 3u * (load + 1));
        struct Row {
            t_atom_long before, after;
        };
        const Row rows[] = {{0, 1}, {0, 0}, {1, 2}};
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE("box " + std::to_string(i + 1));
            const KeysSeen& k = s_keys_seen[3 * load + i];
            EXPECT_EQ(k.value_before, rows[i].before);
            EXPECT_EQ(k.value_after, rows[i].after);
            // every default is an entry of its own, once, beside the saved keys
            for (const std::string& key : proto_keys)
                EXPECT_EQ(std::count(k.before.begin(), k.before.end(), key), 1) << key;
            for (const char* saved : {"id", "text", "patching_rect"})
                EXPECT_EQ(std::count(k.before.begin(), k.before.end(), saved), 1) << saved;
            EXPECT_EQ(k.count_before, static_cast<t_atom_long>(k.before.size()));
            EXPECT_EQ(k.walked_before, k.before);
            // the write changed a value, not the keys
            EXPECT_EQ(k.after, k.before);
            EXPECT_EQ(k.walked_after, k.before);
            EXPECT_EQ(k.count_after, k.count_before);
        }
    }
    ASSERT_EQ(dictionary_getlong(proto, gensym("ignoreclick"), &proto_value), QOR_ERR_NONE);
    EXPECT_EQ(proto_value, 0);
    EXPECT_EQ(ordered_keys(proto), proto_keys);
}

// Every value of a box dictionary, read by name and by walking its entries,
// as an object made from the box sees it: the defaults beside the saved keys,
// the same either way and in the same order; writing a default changes that
// value alone, in its place; removing one leaves it out for good, and every
// other key and value as it was.
TEST_F(PatcherLoad, ABoxDictionaryReadsTheSameValuesInOrderBeforeAndAfterADefaultIsWrittenOrRemoved)
{
    struct Row {
        const char* what;
        const char* saved;          // extra saved keys of the box
        const char* written;        // "ignoreclick=..." after, or null when removed
        t_atom_long value_before;   // "ignoreclick" as read before the change
    };
    const Row rows[] = {
        {"default written", R"(,"write":3)", "ignoreclick=3", 0},
        {"default removed", R"(,"remove":1)", nullptr, 0},
        {"saved value written", R"(,"ignoreclick":1,"write":4)", "ignoreclick=4", 1},
        {"saved value removed", R"(,"ignoreclick":1,"remove":1)", nullptr, 1},
        {"nothing changed", "", "ignoreclick=0", 0},
    };
    std::string text = R"({"patcher":{"boxes":[)";
    for (size_t i = 0; i < std::size(rows); ++i)
        text += (i ? "," : "") + box("pload_keys", "obj-" + std::to_string(i + 1), rows[i].saved);
    text += "]}}";
    s_keys_seen.clear();
    t_object* p = lowload_jpatcher_frombuffer(text.c_str(), static_cast<t_ptr_int>(text.size()));
    ASSERT_TRUE(p);
    made.push_back(p);
    ASSERT_EQ(s_keys_seen.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.what);
        const KeysSeen& k = s_keys_seen[i];
        // by name and by walking: the same keys and values in the same order
        ASSERT_EQ(k.values_before.size(), k.before.size());
        EXPECT_EQ(k.entry_values_before, k.values_before);
        EXPECT_EQ(k.entry_values_after, k.values_after);
        for (const char* key : {"hidden", "presentation", "ignoreclick", "presentation_rect"})
            EXPECT_EQ(std::count(k.before.begin(), k.before.end(), key), 1) << key;
        EXPECT_EQ(k.value_before, r.value_before);
        std::vector<std::string> expected;
        for (const std::string& kv : k.values_before) {
            if (kv.rfind("ignoreclick=", 0) != 0)
                expected.push_back(kv);
            else if (r.written)
                expected.push_back(r.written);
        }
        EXPECT_EQ(k.values_after, expected);
        EXPECT_EQ(k.walked_after, k.after);
        EXPECT_EQ(k.count_after, static_cast<t_atom_long>(k.after.size()));
        EXPECT_EQ(k.has_after, r.written ? 1 : 0);
        EXPECT_EQ(k.has_again, k.has_after);   // a removed default stays removed
    }
}

}  // namespace
