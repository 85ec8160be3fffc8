// Collectives: the byte layout the writer produces, a round trip of every entry
// field, damaged files that open nothing, volumes and case-blind lookup, the
// search order against the disk, entry handles and references, checked writes
// that never leave a half-written file, merging, and bundles rebuilt from parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console_capture.h"
#include "core/files/loader.h"
#include "core/files/loader_patcher.h"
#include "core/files/sysfile_internal.h"
#include "core/files/xpcoll.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "kernel_boot.h"
#include "system/files/bundle.h"
#include "system/macho/machoglue.h"
#include "test_plugin_paths.h"
#include "qor/qor.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr t_fourcc fc(const char (&s)[5])
{
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

void put32(Bytes& b, t_uint32 v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

Bytes id4(const char* id)
{
    return Bytes(id, id + 4);
}

// A chunk: id, length (given, or the true one), payload.
Bytes chunk(const char* id, const Bytes& payload, long long length = -1)
{
    Bytes b = id4(id);
    put32(b, length < 0 ? static_cast<t_uint32>(payload.size() + 8) : static_cast<t_uint32>(length));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes u32chunk(const char* id, t_uint32 v)
{
    Bytes p;
    put32(p, v);
    return chunk(id, p);
}

Bytes strchunk(const char* id, const std::string& s)
{
    Bytes p(s.begin(), s.end());
    p.push_back(0);
    while (p.size() % 4)
        p.push_back(0);
    return chunk(id, p);
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A whole collective: header, data, directory of the given "dire" payloads.
Bytes collective(const Bytes& data, const std::vector<Bytes>& entries, long long diroffset = -1)
{
    Bytes dir;
    for (const Bytes& e : entries) {
        Bytes d = chunk("dire", e);
        dir.insert(dir.end(), d.begin(), d.end());
    }
    Bytes b = id4("qz@c");
    put32(b, 16);
    const t_uint64 off = diroffset < 0 ? 16 + data.size() : static_cast<t_uint64>(diroffset);
    put32(b, static_cast<t_uint32>(off >> 32));
    put32(b, static_cast<t_uint32>(off));
    b.insert(b.end(), data.begin(), data.end());
    Bytes d = chunk("dlst", dir);
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

Bytes entry(const std::string& name, t_uint32 offset, t_uint32 size, t_uint32 flags = 0, t_fourcc type = fc("TEXT"))
{
    return cat({u32chunk("type", type), strchunk("fnam", name), u32chunk("sz32", size), u32chunk("of32", offset),
                u32chunk("vers", 0), u32chunk("flag", flags), u32chunk("mdat", 0)});
}

// The collectives' temporary folders live in the per-user folders: the suite
// gives them a home of its own (made once per program, removed at its end),
// whatever the environment held before, and puts HOME and XDG_CONFIG_HOME back after.
struct OwnHome {
    std::string folder;
    std::string home, config;
    bool hadHome = false, hadConfig = false;

    static const std::string& made()
    {
        static const std::string folder = [] {
            char tmpl[] = "/tmp/xpcoll-home-XXXXXX";
            std::string f = ::mkdtemp(tmpl) ? tmpl : "";
            if (!f.empty()) {
                ::mkdir((f + "/.config").c_str(), 0755);
                static std::string removed;
                removed = f;
                std::atexit([] { std::system(("rm -rf " + removed).c_str()); });
            }
            return f;
        }();
        return folder;
    }
    void enter()
    {
        folder = made();
        const char* h = std::getenv("HOME");
        const char* c = std::getenv("XDG_CONFIG_HOME");
        hadHome = h != nullptr;
        hadConfig = c != nullptr;
        home = h ? h : "";
        config = c ? c : "";
        ::setenv("HOME", folder.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder + "/.config").c_str(), 1);
    }
    void leave() const
    {
        if (hadHome)
            ::setenv("HOME", home.c_str(), 1);
        else
            ::unsetenv("HOME");
        if (hadConfig)
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
};

class Collectives : public ::testing::Test {
protected:
    static OwnHome& ownHome()
    {
        static OwnHome h;
        return h;
    }
    static void TearDownTestSuite() { ownHome().leave(); }
    static void SetUpTestSuite()
    {
        ownHome().enter();
        ASSERT_FALSE(OwnHome::made().empty()) << "no temporary home";
        qortest::bootKernel();
        static bool once = false;
        if (once)
            return;
        once = true;
        bundle_setmainpath(QOR_TEST_STAGE_APP);
        machoglue_init();
        external_init();
        jpatcher_api_init();
        xpcoll_init();   // an application step: the collectives' temporary folder
    }
    void SetUp() override
    {
        char tmpl[] = "/tmp/xpcoll-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        ::mkdir((dir + "/disk").c_str(), 0755);
        write(".probe", "");
        write("disk/.probe", "");
        folder = folder_of(dir + "/.probe");
        disk = folder_of(dir + "/disk/.probe");
        ASSERT_TRUE(folder && disk);
        searchBefore = searchList();
        path_addpath(disk, 0, 0);
        path_setslowsearching(1);
        opened = xpcoll_opencount();
    }
    void TearDown() override
    {
        for (t_xpcoll* x : colls)
            xpcoll_dereference(x);   // the test's own reference: the last one frees
        for (void* x : made)
            object_free(x);
        path_setslowsearching(0);
        // the search list as it was: the test's disk folder and any folder a
        // merge added (its device-files folder) leave it again
        for (short id : searchList())
            if (std::find(searchBefore.begin(), searchBefore.end(), id) == searchBefore.end())
                path_removefromlist(&g_path_pathlist_search, id);
        EXPECT_EQ(xpcoll_opencount(), opened) << "every collective a test opened is closed";
        std::system(("rm -rf " + dir).c_str());
    }

    static std::vector<short> searchList()
    {
        std::vector<short> ids;
        for (const t_pathlink* l = g_path_pathlist_search; l; l = l->l_next)
            ids.push_back(l->l_path);
        return ids;
    }
    static short folder_of(const std::string& file)
    {
        short path = 0;
        char name[MAX_FILENAME_CHARS];
        return path_frompathname(file.c_str(), &path, name) == 0 ? path : 0;
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string p = dir + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    void writeBytes(const std::string& name, const Bytes& b)
    {
        std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                                 static_cast<std::streamsize>(b.size()));
    }
    Bytes readBytes(const std::string& name)
    {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The test keeps a collective it opened as a patcher would: by a reference.
    t_xpcoll* keep(t_xpcoll* x)
    {
        if (x) {
            xpcoll_reference(x);
            colls.push_back(x);
        }
        return x;
    }
    // Gives the test's reference up without freeing: the test frees it its own way.
    void drop(t_xpcoll* x)
    {
        colls.erase(std::remove(colls.begin(), colls.end(), x), colls.end());
        xpcoll_idle(x);
    }
    t_xpcoll* open(const std::string& name, short load = 0)
    {
        return keep(xpcoll_open(name.c_str(), folder, fc("qz@c"), load, 0, nullptr));
    }

    struct Item {
        std::string name;
        std::string data;
        t_fourcc type;
        t_int64 flags;
    };
    // Writes a collective of the items through the writer; its result.
    short build(const std::string& name, const std::vector<Item>& items)
    {
        t_xpcoll* x = nullptr;
        if (xpcoll_beginwrite(name.c_str(), folder, &x) != 0)
            return -1;
        for (const Item& it : items) {
            t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(it.data.size()));
            if (!it.data.empty())
                std::memcpy(*h, it.data.data(), it.data.size());
            xpcoll_addhandle(x, h, gensym(it.name.c_str()), it.type, 0, 0, it.flags, 0);
            sysmem_freehandle(h);
        }
        const short err = xpcoll_endwrite(x);
        xpcoll_free(x);
        return err;
    }
    std::string entryText(t_xpcoll* x, const char* name)
    {
        t_xpcentry* e = xpcoll_getnamedentry(x, gensym(name));
        t_filehandle fh = nullptr;
        if (!e || xpcoll_openentry(x, e, &fh) != 0)
            return "<none>";
        t_handle h = nullptr;
        sysfile_readtohandle(fh, &h);
        sysfile_close(fh);
        std::string s(*h, static_cast<size_t>(sysmem_handlesize(h)));
        sysmem_freehandle(h);
        return s;
    }

    std::string dir;
    std::vector<short> searchBefore;
    short folder = 0, disk = 0;
    long opened = 0;
    std::vector<t_xpcoll*> colls;
    std::vector<void*> made;
};

// ---------------------------------------------------------------------------
// Layout

// The collectives' temporary folder is never made in the user's real home.
TEST_F(Collectives, TheTemporaryFolderIsOutsideTheUsersHome)
{
    const passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_dir || !*pw->pw_dir)
        GTEST_SKIP() << "no home in the password database";
    char text[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(path_tempfolder(), "", text), 0);
    const std::string temp = text;
    EXPECT_EQ(temp.find(std::string(":") + pw->pw_dir + "/"), std::string::npos) << temp;
    EXPECT_NE(temp.rfind("Linux:/", 0), std::string::npos) << temp;
}

TEST_F(Collectives, EmptyCollectiveIsTwentyFourBytes)
{
    ASSERT_EQ(build("empty.qzf", {}), 0);
    const Bytes want = cat({id4("qz@c"), Bytes{0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 16}, id4("dlst"), Bytes{0, 0, 0, 8}});
    EXPECT_EQ(readBytes("empty.qzf"), want);
    t_xpcoll* x = open("empty.qzf");
    ASSERT_TRUE(x);
    EXPECT_EQ(xpcoll_entrycount(x), 0);
}

TEST_F(Collectives, EntriesAreWrittenInTheirOrderWithPaddedNamesAndSubChunksInOrder)
{
    ASSERT_EQ(build("two.qzf", {{"abc", "12345", fc("TEXT"), 0x1}, {"abcd", "xy", fc("JSON"), 0x10}}), 0);
    // entry data at 16, then 21; directory at 23; names padded to a multiple of 4 of length + 1
    const Bytes e1 = cat({u32chunk("type", fc("TEXT")), chunk("fnam", Bytes{'a', 'b', 'c', 0}), u32chunk("sz32", 5),
                          u32chunk("of32", 16), u32chunk("vers", 0), u32chunk("flag", 1), u32chunk("mdat", 0)});
    const Bytes e2 = cat({u32chunk("type", fc("JSON")), chunk("fnam", Bytes{'a', 'b', 'c', 'd', 0, 0, 0, 0}),
                          u32chunk("sz32", 2), u32chunk("of32", 21), u32chunk("vers", 0), u32chunk("flag", 0x10),
                          u32chunk("mdat", 0)});
    const Bytes data{'1', '2', '3', '4', '5', 'x', 'y'};
    const Bytes want = collective(data, {e1, e2});
    const Bytes got = readBytes("two.qzf");
    EXPECT_EQ(got, want);
    EXPECT_EQ(strchunk("fnam", "abc").size(), 12u);
    EXPECT_EQ(strchunk("fnam", "abcd").size(), 16u);
}

TEST_F(Collectives, EveryEntryFieldSurvivesARoundTrip)
{
    t_xpcoll* w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("all.qzf", folder, &w), 0);
    t_handle h = sysmem_newhandle(3);
    std::memcpy(*h, "abc", 3);
    t_xpcentry* a = xpcoll_addhandle(w, h, gensym("Mixed Case.txt"), fc("TEXT"), 0, 0, 0x21, 3000000000u);
    t_xpcentry* r = xpcoll_addhandle(w, h, gensym("res"), fc("rsrc"), fc("PICT"), -5, 0, 0);
    t_xpcentry* n = xpcoll_addhandle(w, h, nullptr, fc("JSON"), 0, 0, 0x10, 0);
    sysmem_freehandle(h);
    ASSERT_TRUE(a && r && n);
    a->e_version = 7;
    a->e_author = gensym("someone");
    a->e_creator = fc("ABCD");
    a->e_creatorversion = 42;
    a->e_compression = 0x1234;
    r->e_resname = gensym("a picture");
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    xpcoll_free(w);

    t_xpcoll* x = open("all.qzf");
    ASSERT_TRUE(x);
    ASSERT_EQ(xpcoll_entrycount(x), 3);
    t_xpcentry* e = xpcoll_entryat(x, 0);
    EXPECT_EQ(e->e_name, gensym("Mixed Case.txt"));
    EXPECT_EQ(e->e_key, gensym("mixed case.txt"));
    EXPECT_EQ(e->e_type, fc("TEXT"));
    EXPECT_EQ(e->e_offset, 16u);
    EXPECT_EQ(e->e_size, 3u);
    EXPECT_EQ(e->e_flags, 0x21);
    EXPECT_EQ(e->e_moddate, 3000000000LL);
    EXPECT_EQ(e->e_version, 7);
    EXPECT_EQ(e->e_author, gensym("someone"));
    EXPECT_EQ(e->e_creator, fc("ABCD"));
    EXPECT_EQ(e->e_creatorversion, 42);
    EXPECT_EQ(e->e_compression, 0x1234);
    EXPECT_EQ(e->e_mergeaction, XPCMERGE_USECOLLECTIVE);
    t_xpcentry* res = xpcoll_entryat(x, 1);
    EXPECT_EQ(res->e_type, fc("rsrc"));
    EXPECT_EQ(res->e_restype, fc("PICT"));
    EXPECT_EQ(res->e_resid, -5);
    EXPECT_EQ(res->e_resname, gensym("a picture"));
    EXPECT_EQ(res->e_flags, XPCENTRY_HIDDEN) << "a resource added as memory is hidden from lookup by name";
    EXPECT_EQ(res->e_offset, 19u);
    t_xpcentry* top = xpcoll_entryat(x, 2);
    EXPECT_EQ(top->e_name, nullptr) << "no name, no fnam chunk";
    EXPECT_EQ(top->e_key, nullptr);
    EXPECT_EQ(xpcoll_getnamedentry(x, nullptr), top) << "found as the top-level entry";
    EXPECT_EQ(entryText(x, "MIXED CASE.TXT"), "abc");
}

TEST_F(Collectives, ReaderMapsOldTypesKeepsChecksumsAndSkipsUnknownChunks)
{
    const Bytes e = cat({u32chunk("type", fc("xcfm")), u32chunk("zzzz", 99), strchunk("fnam", "Old"),
                         chunk("what", Bytes{1, 2, 3, 4, 5, 6, 7, 8}), u32chunk("sz32", 2), u32chunk("of32", 16),
                         u32chunk("cksm", 77), u32chunk("flag", 0x20)});
    writeBytes("old.qzf", collective(Bytes{'h', 'i'}, {e}));
    t_xpcoll* x = open("old.qzf");
    ASSERT_TRUE(x);
    ASSERT_EQ(xpcoll_entrycount(x), 1);
    t_xpcentry* got = xpcoll_entryat(x, 0);
    EXPECT_EQ(got->e_type, fc("iLaF"));
    EXPECT_EQ(got->e_name, gensym("Old"));
    EXPECT_EQ(got->e_size, 2u);
    EXPECT_EQ(got->e_checksum, 77);
    EXPECT_EQ(got->e_flags, 0x20);
    EXPECT_EQ(entryText(x, "old"), "hi");
}

TEST_F(Collectives, NamesInAnotherEncodingComeBackAsUtf8)
{
    // "é" decomposed (e + combining acute) comes back composed
    writeBytes("nfc.qzf", collective(Bytes{'z'}, {entry("cafe\xcc\x81.txt", 16, 1)}));
    t_xpcoll* x = open("nfc.qzf");
    ASSERT_TRUE(x);
    EXPECT_EQ(xpcoll_entryat(x, 0)->e_name, gensym("caf\xc3\xa9.txt"));
}

// ---------------------------------------------------------------------------
// Damaged files

TEST_F(Collectives, DamagedFilesPostTheirFaultAndOpenNothing)
{
    const Bytes good = collective(Bytes{'a', 'b'}, {entry("a.txt", 16, 2)});
    ASSERT_EQ(good.size(), 18u + 8 + 8 + entry("a.txt", 16, 2).size());
    auto lengthAt = [](Bytes b, size_t at, t_uint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
        return b;
    };
    const size_t dlst = 18, dire = 26, type = 34;
    struct Case {
        const char* what;
        Bytes bytes;
        const char* fault;
    };
    const std::vector<Case> cases = {
        {"cut header", Bytes(good.begin(), good.begin() + 10), "shorter than its header"},
        {"empty file", Bytes{}, "shorter than its header"},
        {"directory past the end", collective(Bytes{'a', 'b'}, {entry("a.txt", 16, 2)}, 4000),
         "directory lies past the end"},
        {"directory offset into the header", collective(Bytes{'a', 'b'}, {entry("a.txt", 16, 2)}, 4),
         "points into the header"},
        {"directory chunk length 0", lengthAt(good, dlst + 4, 0), "length is below 8"},
        {"directory chunk length 2^32-1", lengthAt(good, dlst + 4, 0xffffffffu), "past the end of the file"},
        {"entry chunk length 0", lengthAt(good, dire + 4, 0), "length is below 8"},
        {"entry chunk length 2^32-1", lengthAt(good, dire + 4, 0xffffffffu), "past the end of its parent"},
        {"field chunk length 2^32-1", lengthAt(good, type + 4, 0xffffffffu), "past the end of its parent"},
        {"field chunk too short for its value", lengthAt(good, type + 4, 8), "past the end of its chunk"},
        {"entry past the end", collective(Bytes{'a', 'b'}, {entry("a.txt", 16, 100)}), "past the end of the file"},
        {"entry offset past the end", collective(Bytes{'a', 'b'}, {entry("a.txt", 0xfffffff0u, 2)}),
         "past the end of the file"},
        {"name without its end",
         collective(Bytes{'a', 'b'}, {cat({u32chunk("type", 0), chunk("fnam", Bytes{'a', 'b', 'c', 'd'})})}),
         "no end inside its chunk"},
        {"no directory chunk", cat({Bytes(good.begin(), good.begin() + 18), chunk("junk", Bytes{})}),
         "no directory chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes("bad.qzf", c.bytes);
        qortest::ConsoleCapture console;
        const long before = xpcoll_opencount();
        EXPECT_EQ(xpcoll_open("bad.qzf", folder, fc("qz@c"), 1, 0, nullptr), nullptr);
        EXPECT_EQ(xpcoll_opencount(), before) << "nothing stays open";
        EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, std::string("bad.qzf: damaged collective: ")), 1u)
            << ::testing::PrintToString(console.texts());
        EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, c.fault), 1u) << ::testing::PrintToString(console.texts());
        EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "bad.qzf: error -1 making directory"), 1u);
        char name[MAX_PATH_CHARS] = "a.txt";
        short path = 0;
        EXPECT_NE(locatefile_extended(name, &path, nullptr, nullptr, 0), 0) << "nothing was loaded or listed";
    }
}

TEST_F(Collectives, EntryNamesThatWouldLeaveTheirFolderRefuseTheCollective)
{
    struct Case {
        const char* what;
        std::string name;
        const char* fault;   // null: the collective opens
    };
    const std::string longname(MAX_PATH_CHARS + 10, 'n');
    const Case cases[] = {
        {"a parent part", "../x", "the entry name \"../x\" is no plain file name"},
        {"a parent part further in", "a/../../x", "is no plain file name"},
        {"a folder part", "a/b", "the entry name \"a/b\" is no plain file name"},
        {"an absolute name", "/tmp/xpcoll_evil.txt", "is no plain file name"},
        {"the parent alone", "..", "is no plain file name"},
        {"a NUL inside", std::string("evil\0/../../x", 13), "the entry name \"evil\\0/../../x\" holds a NUL"},
        {"longer than a path", longname, "is too long"},
        {"a bundle part name of a parent", "../plist", "is no plain file name"},
        {"a bundle resource leaving its folder", "thing/resfile/../../x", "is no plain file name"},
        {"a plain name", "plain.txt", nullptr},
        {"a bundle's information list", "thing/plist", nullptr},
        {"a bundle's resource", "thing/resfile/icon.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes("names.qzf", collective(Bytes{'a', 'b'}, {entry("a.txt", 16, 1), entry(c.name, 17, 1)}));
        qortest::ConsoleCapture console;
        t_xpcoll* x = open("names.qzf");
        if (!c.fault) {
            ASSERT_TRUE(x);
            EXPECT_EQ(xpcoll_entrycount(x), 2);
            EXPECT_STREQ(xpcoll_entryat(x, 1)->e_name->s_name, c.name.c_str());
            xpcoll_dereference(x);
            colls.pop_back();
            continue;
        }
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "names.qzf: damaged collective: "), 1u)
            << ::testing::PrintToString(console.texts());
        EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, c.fault), 1u) << ::testing::PrintToString(console.texts());
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/xpcoll_evil.txt"));
}

TEST_F(Collectives, MemoryCollectivesAreCheckedLikeFiles)
{
    const Bytes bad = collective(Bytes{'a'}, {entry("m.txt", 16, 50)});
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(bad.size()));
    std::memcpy(*h, bad.data(), bad.size());
    t_filehandle fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, 0, &fh), 0);
    qortest::ConsoleCapture console;
    EXPECT_EQ(xpcoll_opensysfile("mem", fc("qz@c"), fh, 0, 0, nullptr), nullptr);
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "mem: error -1 making directory"), 1u);
    sysfile_close(fh);   // the caller keeps its handle
    sysmem_freehandle(h);
}

// ---------------------------------------------------------------------------
// Volumes and lookup

TEST_F(Collectives, VolumesCountUpAndLookupIsCaseBlind)
{
    ASSERT_EQ(build("one.qzf", {{"Shared.TXT", "one", fc("TEXT"), 0}, {"Hidden.txt", "h", fc("TEXT"), 0x2}}), 0);
    ASSERT_EQ(build("two.qzf", {{"shared.txt", "two", fc("TEXT"), 0}, {"Only2.txt", "o", fc("TEXT"), 0}}), 0);
    t_xpcoll* a = open("one.qzf");
    t_xpcoll* b = open("two.qzf");
    ASSERT_TRUE(a && b);
    EXPECT_GE(xpcoll_getvol(a), 10);
    EXPECT_EQ(xpcoll_getvol(b), xpcoll_getvol(a) + 1);
    EXPECT_EQ(xpcoll_fromvolid(xpcoll_getvol(b)), b);

    short path = 0;
    t_fourcc type = 0;
    char low = 0;
    EXPECT_EQ(xpcoll_filesearch("sHaReD.tXt", 0, &path, &type, nullptr, 0, &low), 0);
    EXPECT_EQ(path, xpcoll_getvol(a)) << "the first collective opened wins";
    EXPECT_EQ(type, fc("TEXT"));
    EXPECT_EQ(xpcoll_filesearch("hidden.txt", 0, &path, &type, nullptr, 0, &low), -1) << "flag 0x2 hides";
    const t_fourcc json = fc("JSON");
    EXPECT_EQ(xpcoll_filesearch("only2.txt", 0, &path, &type, &json, 1, &low), -1) << "type not wanted";

    a->x_flags |= XPCOLL_HIDDEN;
    EXPECT_EQ(xpcoll_filesearch("shared.txt", 0, &path, &type, nullptr, 0, &low), 0);
    EXPECT_EQ(path, xpcoll_getvol(b)) << "a hidden collective is skipped";
    a->x_flags &= ~XPCOLL_HIDDEN;

    // the volume's entries open as files of that path id
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile("SHARED.txt", xpcoll_getvol(b), &fh, READ_PERM), 0);
    char buf[8] = {};
    t_ptr_uint n = sizeof buf;
    sysfile_read(fh, &n, buf);
    EXPECT_EQ(std::string(buf, n), "two");
    sysfile_close(fh);
    EXPECT_NE(xpcoll_openfile("missing.txt", xpcoll_getvol(b), &fh, READ_PERM), 0) << "an open volume without it";
    write("disk/ondisk.txt", "disk");
    const short unused = static_cast<short>(xpcoll_getvol(b) + 100);
    ASSERT_EQ(xpcoll_openfile("ondisk.txt", unused, &fh, READ_PERM), 0) << "a volume not open: the disk";
    sysfile_close(fh);
}

TEST_F(Collectives, TheLookupPiecesAnswerByTheirOwnNames)
{
    ASSERT_EQ(build("names.qzf", {{"Top.qorpat", "{}", fc("JSON"), XPCENTRY_TOPLEVEL},
                                  {"Alpha.txt", "a", fc("TEXT"), 0},
                                  {"alphabet.txt", "b", fc("TEXT"), 0},
                                  {"AlphaHidden.txt", "h", fc("TEXT"), XPCENTRY_HIDDEN}}),
              0);
    // a collective over the file: listed with a new volume id, its directory not read yet
    t_xpcoll* x = keep(xpcoll_newfile(gensym("names.qzf"), folder, READ_PERM));
    ASSERT_TRUE(x);
    short vol = xpcoll_getvol(x);
    EXPECT_GT(vol, 0);
    EXPECT_EQ(xpcoll_fromvolid(vol), x);
    EXPECT_EQ(xpcoll_entrycount(x), 0);
    ASSERT_EQ(xpcoll_loaddirectory(x), 0);
    EXPECT_EQ(xpcoll_entrycount(x), 4);
    EXPECT_EQ(xpcoll_newfile(gensym("missing.qzf"), folder, READ_PERM), nullptr);
    EXPECT_EQ(xpcoll_newresfile(gensym("names.qzf"), folder), nullptr) << "no resource maps here";

    short other = static_cast<short>(vol + 1000);
    EXPECT_EQ(xpcoll_findvolid(x, &vol), 1);
    EXPECT_EQ(xpcoll_findvolid(x, &other), 0);
    EXPECT_EQ(xpcoll_findname(x, gensym("alpha.txt")), 1);
    EXPECT_EQ(xpcoll_findname(x, gensym("alphahidden.txt")), 0) << "a hidden entry is never found";
    x->x_flags |= XPCOLL_HIDDEN;
    EXPECT_EQ(xpcoll_findname(x, gensym("alpha.txt")), 0) << "nor an entry of a hidden collective";
    x->x_flags &= ~static_cast<t_int64>(XPCOLL_HIDDEN);

    t_xpcentry* alpha = xpcoll_getnamedentry(x, gensym("ALPHA.TXT"));
    ASSERT_TRUE(alpha);
    struct Case {
        const char* what;
        t_symbol* key;
        t_fourcc type;
        t_xpcoll* in;
        t_xpcentry* found;   // null: none
    } cases[] = {
        {"by key", gensym("alpha.txt"), 0, nullptr, alpha},
        {"by key and type", gensym("alpha.txt"), fc("TEXT"), nullptr, alpha},
        {"another type", gensym("alpha.txt"), fc("JSON"), nullptr, nullptr},
        {"hidden", gensym("alphahidden.txt"), 0, nullptr, nullptr},
        {"the top level in the collective", nullptr, 0, x, xpcoll_entryat(x, 0)},
        {"nothing", gensym("none.txt"), 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_xpcoll_search s = {c.key, c.type, nullptr, c.in};
        EXPECT_EQ(xpcoll_searchopen(&s), c.found ? 1 : 0);
        EXPECT_EQ(s.entry, c.found);
        EXPECT_EQ(s.coll, c.found ? x : nullptr);
        if (c.found)
            EXPECT_EQ(xpcoll_findentry(c.found, &s), 1);
    }

    EXPECT_EQ(xpcoll_countmatchingentries(x, gensym("alpha")), 3) << "hidden ones are listed too";
    t_xpcentry* out[2] = {nullptr, nullptr};
    EXPECT_EQ(xpcoll_copymatchingentries(x, gensym("alpha"), out, 2), 2);
    EXPECT_EQ(out[0], alpha);
    EXPECT_EQ(xpcoll_countmatchingentries(x, gensym("zzz")), 0);
}

TEST_F(Collectives, CollectivesAnswerBeforeTheDiskUnlessLowPriority)
{
    write("disk/both.txt", "disk");
    write("disk/lowboth.txt", "disk");
    ASSERT_EQ(build("c.qzf", {{"both.txt", "c", fc("TEXT"), 0},
                              {"lowboth.txt", "c", fc("TEXT"), XPCENTRY_LOWPRIORITY},
                              {"lowonly.txt", "c", fc("TEXT"), XPCENTRY_LOWPRIORITY},
                              {"withsuffix.qorpat", "{}", fc("JSON"), 0}}),
              0);
    t_xpcoll* x = open("c.qzf");
    ASSERT_TRUE(x);
    const short vol = xpcoll_getvol(x);
    auto where = [](const char* n, const t_fourcc* types = nullptr, short count = 0) {
        char name[MAX_PATH_CHARS];
        std::strcpy(name, n);
        short path = 0;
        t_fourcc type = 0;
        if (locatefile_extended(name, &path, &type, types, count) != 0)
            return std::make_pair(short(0), std::string());
        return std::make_pair(path, std::string(name));
    };
    EXPECT_EQ(where("both.txt").first, vol);
    EXPECT_EQ(where("lowboth.txt").first, disk) << "a low-priority entry loses to the disk";
    EXPECT_EQ(where("lowonly.txt").first, vol) << "and answers when the disk has nothing";
    const t_fourcc json = fc("JSON");
    EXPECT_EQ(where("withsuffix", &json, 1), std::make_pair(vol, std::string("withsuffix.qorpat")));
    char name[MAX_PATH_CHARS] = "both.txt";
    short path = 0;
    EXPECT_EQ(locatefile_extended_flags(name, &path, nullptr, nullptr, 0, LOCATEFILE_NOCOLLECTIVES), 0);
    EXPECT_EQ(path, disk) << "flag 1 skips the collectives";
}

TEST_F(Collectives, TheOlderLookupsAskTheCollectivesToo)
{
    write("disk/lowboth.txt", "disk");
    ASSERT_EQ(build("o.qzf", {{"bin.txt", "b", fc("qorb"), 0},
                              {"lowboth.txt", "c", fc("TEXT"), XPCENTRY_LOWPRIORITY},
                              {"lowonly.txt", "c", fc("TEXT"), XPCENTRY_LOWPRIORITY}}),
              0);
    t_xpcoll* x = open("o.qzf");
    ASSERT_TRUE(x);
    const short vol = xpcoll_getvol(x);
    short path = 0, binary = 0;
    EXPECT_EQ(locatefile("BIN.TXT", &path, &binary), 0);
    EXPECT_EQ(path, vol);
    EXPECT_EQ(binary, 1) << "a qorb entry reads as binary";
    EXPECT_EQ(locatefiletype("lowboth.txt", &path, fc("TEXT"), 0), 0);
    EXPECT_EQ(path, disk) << "the disk wins over a low-priority entry";
    EXPECT_EQ(locatefiletype("lowonly.txt", &path, fc("TEXT"), 0), 0);
    EXPECT_EQ(path, vol) << "which answers when nothing else does";
    char name[MAX_PATH_CHARS] = "lowonly.txt";
    t_fourcc type = 0;
    EXPECT_EQ(locatefile_pathlist(g_path_pathlist_search, name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(path, vol);
    t_fileinfo info;
    EXPECT_EQ(path_fileinfo("Bin.txt", vol, &info), 0) << "entries have file information";
    EXPECT_EQ(info.type, fc("qorb"));
    EXPECT_NE(path_fileinfo("nothere.txt", vol, &info), 0);
}

TEST_F(Collectives, ACollectiveInsideAnotherReadsItsOwnEntries)
{
    ASSERT_EQ(build("inner.qzf", {{"deep.txt", "inner bytes", fc("TEXT"), 0}}), 0);
    const Bytes inner = readBytes("inner.qzf");
    ASSERT_EQ(build("outer.qzf", {{"pad.bin", "0123456789abcdef", 0, 0},
                                  {"inner.qzf", std::string(inner.begin(), inner.end()), fc("qz@c"), 0}}),
              0);
    t_xpcoll* outer = open("outer.qzf");
    ASSERT_TRUE(outer);
    t_xpcoll* in = keep(xpcoll_open("inner.qzf", xpcoll_getvol(outer), fc("qz@c"), 0, 0, nullptr));
    ASSERT_TRUE(in) << "opened out of the outer collective";
    EXPECT_EQ(entryText(in, "deep.txt"), "inner bytes");
}

// Entry handles read only their entry's bytes, each at its own position,
// however they are moved, and leave the collective's own file where it was.
TEST_F(Collectives, AnEntryHandleReadsOnlyItsEntryAtItsOwnPosition)
{
    ASSERT_EQ(build("own.qzf", {{"a.txt", "alpha-bytes", fc("TEXT"), 0}, {"b.txt", "beta", fc("TEXT"), 0}}), 0);
    t_xpcoll* x = open("own.qzf");
    ASSERT_TRUE(x);
    t_uint64 collpos = 0;
    ASSERT_EQ(sysfile_getpos_64(x->x_fh, &collpos), 0);
    t_filehandle one = nullptr, two = nullptr;
    ASSERT_EQ(xpcoll_openfile("a.txt", xpcoll_getvol(x), &one, READ_PERM), 0);
    ASSERT_EQ(xpcoll_openfile("a.txt", xpcoll_getvol(x), &two, READ_PERM), 0);
    auto next = [](t_filehandle fh, t_ptr_uint count) {
        char buf[32] = {};
        t_ptr_uint n = count;
        sysfile_read(fh, &n, buf);
        return std::string(buf, n);
    };
    EXPECT_EQ(next(one, 6), "alpha-");
    EXPECT_EQ(next(two, 5), "alpha") << "each handle has its own position";
    EXPECT_EQ(next(one, 32), "bytes") << "and a read stops at the entry's end";
    ASSERT_EQ(sysfile_setrawpos(two, 0), 0);
    EXPECT_EQ(next(two, 5), "alpha") << "a raw position before the entry is its first byte, not the header";
    t_uint64 raw = 0;
    ASSERT_EQ(sysfile_getrawpos(two, &raw), 0);
    EXPECT_EQ(raw, xpcoll_getnamedentry(x, gensym("a.txt"))->e_offset + 5u);
    ASSERT_EQ(sysfile_setrawpos(two, 1u << 20), 0);
    EXPECT_EQ(next(two, 32), "") << "nor past its end the next entry's";
    sysfile_close(one);
    sysfile_close(two);
    t_uint64 after = 0;
    ASSERT_EQ(sysfile_getpos_64(x->x_fh, &after), 0);
    EXPECT_EQ(after, collpos) << "the collective's own file is where it was";
    EXPECT_EQ(entryText(x, "b.txt"), "beta");
}

TEST_F(Collectives, ResourceMapCollectivesCannotBeOpenedHere)
{
    ASSERT_EQ(build("r.qzf", {}), 0);
    qortest::ConsoleCapture console;
    EXPECT_EQ(xpcoll_open("r.qzf", folder, fc("qorc"), 0, 0, nullptr), nullptr);
    EXPECT_TRUE(console.contains(POSTLEVEL_ERROR, "r.qzf: error opening file"));
    t_xpcoll* w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("w.qzf", folder, &w), 0);
    EXPECT_EQ(xpcoll_addfile(w, "r.qzf", "r", folder, fc("rsrc"), 0, 0), -1);
    EXPECT_TRUE(console.contains(POSTLEVEL_ERROR, "can't open r.qzf"));
    xpcoll_abortwrite(w);
    xpcoll_free(w);
    struct stat st;
    EXPECT_NE(::stat((dir + "/w.qzf").c_str(), &st), 0) << "an abandoned write leaves nothing behind";
}

TEST_F(Collectives, NamedDataOutlivesItsLastReferenceUntilItsClockFires)
{
    t_handle h = sysmem_newhandle(1);
    **h = 'x';
    t_xpcoll* x = xpcoll_fromnameddata(h, 1, gensym("late.txt"));
    sysmem_freehandle(h);
    ASSERT_TRUE(x);
    const long open = xpcoll_opencount();
    xpcoll_reference(x);
    xpcoll_dereference(x);
    EXPECT_EQ(xpcoll_opencount(), open) << "kept for 60 seconds";
    xpcoll_reference(x);   // a new reference cancels the late free
    EXPECT_EQ(xpcoll_refcount(x), 1);
    xpcoll_idle(x);
    xpcoll_free(x);
    EXPECT_EQ(xpcoll_opencount(), open - 1);
}

// A holder on another thread sets the clock as it lets go and lowers the
// count after: a tick that comes between finds the collective still held.
// The clock then looks again later, and frees it once nothing holds it.
TEST_F(Collectives, NamedDataWhoseClockFiresWhileHeldIsFreedAtALaterTick)
{
    t_scheduler* sched = scheduler_new();
    scheduler_settime(sched, 0);
    t_handle h = sysmem_newhandle(1);
    **h = 'x';
    t_xpcoll* x = xpcoll_fromnameddata(h, 1, gensym("heldlate.txt"));
    sysmem_freehandle(h);
    ASSERT_TRUE(x);
    ASSERT_TRUE(x->x_latefree);
    x->x_latefree->c_sched = sched;   // its clock on a scheduler of the test's own, not yet set
    const long open = xpcoll_opencount();
    xpcoll_reference(x);
    xpcoll_reference(x);
    xpcoll_dereference(x);   // still held once: the clock is set
    scheduler_run(sched, 60001);
    EXPECT_EQ(xpcoll_opencount(), open) << "held when the clock fired";
    xpcoll_idle(x);   // the last holder's count, lowered after the tick
    scheduler_run(sched, 200000);
    EXPECT_EQ(xpcoll_opencount(), open - 1) << "freed by a later tick";
    if (xpcoll_opencount() == open)
        xpcoll_free(x);
    object_free(sched);
}

TEST_F(Collectives, VolumeIdsAreRefusedWhenUsedUp)
{
    ASSERT_EQ(build("v.qzf", {}), 0);
    t_xpcoll* first = open("v.qzf");
    ASSERT_TRUE(first);
    const short next = static_cast<short>(xpcoll_getvol(first) + 1);
    xpcoll_setvolcount(0x7ffe);
    t_xpcoll* last = open("v.qzf");
    ASSERT_TRUE(last);
    EXPECT_EQ(xpcoll_getvol(last), 0x7ffe);
    qortest::ConsoleCapture console;
    EXPECT_EQ(open("v.qzf"), nullptr) << "0x7fff marks memory collectives: no id is handed out past it";
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "no volume ids left"), 1u);
    xpcoll_setvolcount(next);
}

// ---------------------------------------------------------------------------
// References

TEST_F(Collectives, AnEntryHandleKeepsItsCollectiveAlive)
{
    ASSERT_EQ(build("r.qzf", {{"a.txt", "abc", fc("TEXT"), 0}}), 0);
    t_xpcoll* x = open("r.qzf");
    ASSERT_TRUE(x);
    drop(x);
    xpcoll_reference(x);   // as a patcher loaded from it does
    t_filehandle fh = nullptr;
    ASSERT_EQ(xpcoll_openfile("A.TXT", xpcoll_getvol(x), &fh, READ_PERM), 0);
    EXPECT_EQ(xpcoll_refcount(x), 2);
    const long open = xpcoll_opencount();
    xpcoll_dereference(x);   // the patcher goes
    EXPECT_EQ(xpcoll_opencount(), open) << "the handle still keeps it";
    sysfile_close(fh);   // "fclose": the last reference
    EXPECT_EQ(xpcoll_opencount(), open - 1);
}

// A memory collective is each holder's by its own reference: with two holders
// and an entry open, one holder letting go and the entry closing leave it open
// and readable for the other; the last holder letting go closes it.
TEST_F(Collectives, AMemoryCollectiveStaysOpenUntilItsLastHolderLetsGo)
{
    t_handle h = sysmem_newhandle(5);
    std::memcpy(*h, "hello", 5);
    t_filehandle fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_OWNHANDLE, &fh), 0);
    const long before = xpcoll_opencount();
    t_xpcoll* x = xpcoll_opensysfile("held.txt", fc("TEXT"), fh, 0, 0, nullptr);
    ASSERT_TRUE(x);
    EXPECT_EQ(xpcoll_refcount(x), 0) << "handed out unreferenced";
    EXPECT_EQ(xpcoll_opencount(), before + 1) << "open although nothing holds it yet";
    xpcoll_reference(x);   // the first opener keeps it
    xpcoll_reference(x);   // the second opener keeps it
    t_filehandle entry = nullptr;
    ASSERT_EQ(xpcoll_openfile("held.txt", xpcoll_getvol(x), &entry, READ_PERM), 0);
    EXPECT_EQ(xpcoll_refcount(x), 3);
    xpcoll_dereference(x);   // one opener closes
    sysfile_close(entry);
    EXPECT_EQ(xpcoll_opencount(), before + 1) << "the other opener still holds it";
    EXPECT_EQ(xpcoll_refcount(x), 1);
    EXPECT_EQ(entryText(x, "held.txt"), "hello") << "and still reads it";
    EXPECT_EQ(xpcoll_refcount(x), 1) << "reading an entry gives its reference back";
    xpcoll_dereference(x);
    EXPECT_EQ(xpcoll_opencount(), before) << "the last holder's close frees it";
}

TEST_F(Collectives, TheLastReferenceDroppedOnAnotherThreadFreesOnTheMainThread)
{
    ASSERT_EQ(build("t.qzf", {{"a.txt", "abc", fc("TEXT"), 0}}), 0);
    t_xpcoll* x = open("t.qzf");
    ASSERT_TRUE(x);
    t_filehandle fh = nullptr;
    ASSERT_EQ(xpcoll_openfile("a.txt", xpcoll_getvol(x), &fh, READ_PERM), 0);
    drop(x);
    const long open = xpcoll_opencount();
    xpcoll_reference(x);
    std::thread([&] {
        sysfile_close(fh);
        xpcoll_dereference(x);
    }).join();
    EXPECT_EQ(xpcoll_opencount(), open) << "not freed off the main thread";
    EXPECT_EQ(xpcoll_refcount(x), 0);
    // the deferred free runs when the main thread services its queue
    for (int i = 0; i < 1000 && xpcoll_opencount() == open; ++i)
        sched_dequeue();
    EXPECT_EQ(xpcoll_opencount(), open - 1);
}

TEST_F(Collectives, EntryHandlesOnManyThreadsKeepTheCountExact)
{
    ASSERT_EQ(build("mt.qzf", {{"a.txt", "abc", fc("TEXT"), 0}, {"b.txt", "defg", fc("TEXT"), 0}}), 0);
    t_xpcoll* x = open("mt.qzf");
    ASSERT_TRUE(x);
    const short vol = xpcoll_getvol(x);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                t_filehandle fh = nullptr;
                if (xpcoll_openfile(t % 2 ? "a.txt" : "B.TXT", vol, &fh, READ_PERM) != 0) {
                    ++bad;
                    continue;
                }
                char buf[8];
                t_ptr_uint n = sizeof buf;
                sysfile_read(fh, &n, buf);
                if (n != (t % 2 ? 3u : 4u))
                    ++bad;
                sysfile_close(fh);
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(xpcoll_refcount(x), 1) << "every handle's reference came back";
}

TEST_F(Collectives, NamedDataFindsOpenEntriesOrMakesAMemoryCollective)
{
    t_handle h = sysmem_newhandle(4);
    std::memcpy(*h, "data", 4);
    t_xpcoll* x = xpcoll_fromnameddata(h, 1, gensym("named.txt"));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->x_path, XPCOLL_MEMORYPATH);
    EXPECT_TRUE(x->x_latefree);
    EXPECT_EQ(xpcoll_fromnameddata(nullptr, 0, gensym("NAMED.txt")), x);
    EXPECT_EQ(xpcoll_fromnameddata(nullptr, 0, gensym("other.txt")), nullptr);
    EXPECT_EQ(entryText(x, "named.txt"), "data");
    sysmem_freehandle(h);
    xpcoll_free(x);
}

TEST_F(Collectives, MemoryCollectivesOfOtherTypesAreOneEntry)
{
    t_handle h = sysmem_newhandle(5);
    std::memcpy(*h, "hello", 5);
    t_filehandle fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_OWNHANDLE, &fh), 0);
    t_xpcoll* x = keep(xpcoll_opensysfile("greeting.txt", fc("TEXT"), fh, 0, 0, nullptr));
    ASSERT_TRUE(x);
    ASSERT_EQ(xpcoll_entrycount(x), 1);
    EXPECT_EQ(xpcoll_entryat(x, 0)->e_flags, 1);
    EXPECT_EQ(entryText(x, "greeting.txt"), "hello");
}

// ---------------------------------------------------------------------------
// Writing

TEST_F(Collectives, TheFirstWriteErrorIsAnsweredByEndwrite)
{
    const int fd = ::open("/dev/full", O_RDWR);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full here";
    t_filehandle fh = sysfile_fromfd(fd);
    t_xpcoll* x = nullptr;
    ASSERT_EQ(xpcoll_beginwritetofilehandle("full.qzf", folder, fh, &x), 0);
    t_handle h = sysmem_newhandle(4);
    std::memcpy(*h, "abcd", 4);
    xpcoll_addhandle(x, h, gensym("a"), fc("TEXT"), 0, 0, 0, 0);
    sysmem_freehandle(h);
    EXPECT_NE(xpcoll_endwrite(x), 0) << "a full disk is not reported as written";
    xpcoll_free(x);
}

TEST_F(Collectives, DataPastFourGigabytesIsRefused)
{
    const std::string big = write("big.bin", "");
    ASSERT_EQ(::truncate(big.c_str(), 0x100000010LL), 0);   // sparse
    write("old.qzf", "");
    ASSERT_EQ(build("old.qzf", {{"keep.txt", "kept", fc("TEXT"), 0}}), 0);
    const Bytes before = readBytes("old.qzf");
    t_xpcoll* x = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("old.qzf", folder, &x), 0);
    qortest::ConsoleCapture console;
    EXPECT_NE(xpcoll_addfile(x, "big.bin", "big.bin", folder, 0, 0, 0), 0);
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "collective would pass 4 GiB, big.bin not added"), 1u);
    EXPECT_NE(xpcoll_endwrite(x), 0);
    xpcoll_free(x);
    EXPECT_EQ(readBytes("old.qzf"), before) << "the old collective stays";
}

TEST_F(Collectives, AChildKilledMidRewriteLeavesTheOldCollective)
{
    ASSERT_EQ(build("live.qzf", {{"a.txt", "old contents", fc("TEXT"), 0}}), 0);
    const Bytes before = readBytes("live.qzf");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        t_xpcoll* x = nullptr;
        if (xpcoll_beginwrite("live.qzf", folder, &x) != 0)
            _exit(3);
        std::string lots(1 << 20, 'n');
        t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(lots.size()));
        std::memcpy(*h, lots.data(), lots.size());
        xpcoll_addhandle(x, h, gensym("a.txt"), fc("TEXT"), 0, 0, 0, 0);
        ::raise(SIGKILL);   // mid-rewrite: the directory never written
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readBytes("live.qzf"), before);
    t_xpcoll* x = open("live.qzf");
    ASSERT_TRUE(x);
    EXPECT_EQ(entryText(x, "a.txt"), "old contents");
}

TEST_F(Collectives, AnOpenCollectiveKeepsReadingItsOwnBytesAfterARewrite)
{
    ASSERT_EQ(build("re.qzf", {{"a.txt", "first", fc("TEXT"), 0}}), 0);
    t_xpcoll* x = open("re.qzf");
    ASSERT_TRUE(x);
    ASSERT_EQ(build("re.qzf", {{"other.bin", "0123456789", 0, 0}, {"a.txt", "second", fc("TEXT"), 0}}), 0);
    EXPECT_EQ(entryText(x, "a.txt"), "first");
    t_xpcoll* y = open("re.qzf");
    ASSERT_TRUE(y);
    EXPECT_EQ(entryText(y, "a.txt"), "second");
}

TEST_F(Collectives, DuplicateCopiesEveryEntry)
{
    ASSERT_EQ(build("src.qzf", {{"a.txt", "aaa", fc("TEXT"), 0x1}, {"b.qorpat", "{}", fc("JSON"), 0x10}}), 0);
    t_xpcoll* s = open("src.qzf");
    ASSERT_TRUE(s);
    t_xpcoll* d = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("dup.qzf", folder, &d), 0);
    EXPECT_EQ(xpcoll_duplicate(s, d), 0);
    ASSERT_EQ(xpcoll_endwrite(d), 0);
    xpcoll_free(d);
    EXPECT_EQ(readBytes("dup.qzf"), readBytes("src.qzf"));
}

// ---------------------------------------------------------------------------
// Merging

TEST_F(Collectives, MergeStatesFollowDatesAndSizes)
{
    ASSERT_EQ(build("m.qzf", {{"x", "1234", fc("TEXT"), 0}}), 0);
    t_xpcoll* x = open("m.qzf");
    ASSERT_TRUE(x);
    t_xpcentry* e = xpcoll_entryat(x, 0);
    struct Case {
        t_int64 mine, disk;
        t_uint32 disksize;
        t_fourcc type;
        long state;
        bool conflict;
    };
    const Case cases[] = {
        {100, 0, 0, fc("TEXT"), 1, false},    {200, 100, 4, fc("TEXT"), 2, true},
        {100, 200, 4, fc("TEXT"), 3, true},   {100, 100, 9, fc("TEXT"), 4, true},
        {100, 100, 4, fc("TEXT"), 5, false},  {100, 100, 9, fc("iLaX"), 5, false},
        {-1, 100, 4, fc("TEXT"), 2, true},   // dates compare unsigned
    };
    for (const Case& c : cases) {
        e->e_moddate = c.mine;
        e->e_diskmoddate = c.disk;
        e->e_disksize = c.disksize;
        e->e_type = c.type;
        EXPECT_EQ(xpcentry_mergestate(e), c.state);
        EXPECT_EQ(xpcentry_isconflict(e) != 0, c.conflict);
        e->e_mergeaction = 0;
        EXPECT_EQ(xpcentry_isunresolvedconflict(e) != 0, c.conflict);
    }
}

TEST_F(Collectives, InitmergeAndMergeWriteTheChosenVersions)
{
    write("disk/same.txt", "same");
    write("disk/changed.txt", "disk version");
    ASSERT_EQ(build("dev.qzf", {{"new.txt", "brand new", fc("TEXT"), 0},
                                {"same.txt", "same", fc("TEXT"), 0},
                                {"changed.txt", "device version", fc("TEXT"), 0},
                                {"lowchanged.txt", "low", fc("TEXT"), XPCENTRY_LOWPRIORITY}}),
              0);
    t_xpcoll* x = open("dev.qzf");
    ASSERT_TRUE(x);
    xpcoll_entryat(x, 1)->e_moddate = static_cast<t_int64>(path_getfilemoddate("same.txt", disk));
    xpcoll_entryat(x, 2)->e_moddate = static_cast<t_int64>(path_getfilemoddate("changed.txt", disk)) + 100;
    EXPECT_EQ(xpcoll_initmerge(x, 0), 3) << "a low-priority entry exists and has no disk file";
    EXPECT_EQ(xpcoll_entryat(x, 0)->e_mergeaction, XPCMERGE_USECOLLECTIVE) << "no disk file";
    EXPECT_EQ(xpcentry_mergestate(xpcoll_entryat(x, 0)), 1);
    EXPECT_EQ(xpcoll_entryat(x, 1)->e_mergeaction, XPCMERGE_LEAVE) << "same date and size";
    EXPECT_EQ(xpcoll_entryat(x, 2)->e_mergeaction, XPCMERGE_USECOLLECTIVE);
    EXPECT_EQ(xpcoll_numconflicts(x), 1);
    EXPECT_EQ(xpcoll_numunresolvedconflicts(x), 0);
    EXPECT_EQ(xpcoll_nummergeactionusecollective(x), 3);
    xpcentry_setmergeaction(xpcoll_entryat(x, 2), XPCMERGE_NONE);
    EXPECT_EQ(xpcoll_numunresolvedconflicts(x), 1) << "setting an action marks the counts dirty";
    xpcentry_setmergeaction(xpcoll_entryat(x, 2), XPCMERGE_USECOLLECTIVE);

    qortest::ConsoleCapture console;
    EXPECT_EQ(xpcoll_merge(x, nullptr, folder, "devfolder", 0), 0);
    long written = 0, backedup = 0, failed = 0;
    xpcoll_lastmergecounts(&written, &backedup, &failed);
    EXPECT_EQ(failed, 0) << ::testing::PrintToString(console.texts());
    std::ifstream changed(dir + "/disk/changed.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(changed), {}), "device version");
    // the disk file was backed up into one dated folder first
    EXPECT_EQ(console.countContaining(POSTLEVEL_POST, "copied original disk file from"), 1u);
    std::string listing;
    {
        FILE* p = popen(("find " + dir + "/devfolder -type f | sort").c_str(), "r");
        char line[4096];
        while (p && fgets(line, sizeof line, p))
            listing += line;
        if (p)
            pclose(p);
    }
    EXPECT_NE(listing.find("/discarded/discarded_"), std::string::npos) << listing;
    EXPECT_NE(listing.find("changed.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("new.txt"), std::string::npos) << "no disk file: written to the device-files folder";
}

TEST_F(Collectives, AMergeWhoseBackupFailedDoesNotWrite)
{
    write("disk/precious.txt", "disk version");
    write("devfolder", "a file where the device folder would go");
    ASSERT_EQ(build("dev.qzf", {{"precious.txt", "device version", fc("TEXT"), 0}}), 0);
    t_xpcoll* x = open("dev.qzf");
    ASSERT_TRUE(x);
    xpcoll_entryat(x, 0)->e_moddate = static_cast<t_int64>(path_getfilemoddate("precious.txt", disk)) + 100;
    xpcoll_initmerge(x, 0);
    ASSERT_EQ(xpcoll_entryat(x, 0)->e_mergeaction, XPCMERGE_USECOLLECTIVE);
    qortest::ConsoleCapture console;
    xpcoll_merge(x, nullptr, folder, "devfolder", 0);
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "error copying original disk file from"), 1u);
    std::ifstream kept(dir + "/disk/precious.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "disk version");
    long written = 1, backedup = 1, failed = 0;
    xpcoll_lastmergecounts(&written, &backedup, &failed);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(failed, 1);
}

TEST_F(Collectives, AMergeNeverWritesAnEntryNameOutsideItsFolder)
{
    ASSERT_EQ(build("dev.qzf", {{"new.txt", "fine", fc("TEXT"), 0}, {"other.txt", "escaped", fc("TEXT"), 0}}), 0);
    t_xpcoll* x = open("dev.qzf");
    ASSERT_TRUE(x);
    // a name that got in by another way than the reader
    xpcoll_entryat(x, 1)->e_name = gensym("../escaped.txt");
    xpcoll_initmerge(x, 0);
    xpcoll_entryat(x, 1)->e_mergeaction = XPCMERGE_USECOLLECTIVE;
    qortest::ConsoleCapture console;
    xpcoll_merge(x, nullptr, folder, "devfolder", 0);
    long written = 0, backedup = 0, failed = 0;
    xpcoll_lastmergecounts(&written, &backedup, &failed);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "entry ../escaped.txt is no plain file name"), 1u)
        << ::testing::PrintToString(console.texts());
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir))
        EXPECT_NE(f.path().filename(), "escaped.txt") << f.path();
    // renaming to such a name is refused too
    EXPECT_EQ(xpcoll_renameentry(x, gensym("new.txt"), gensym("../up.txt")), nullptr);
    EXPECT_EQ(xpcoll_renameentry(x, gensym("new.txt"), gensym("a/b.txt")), nullptr);
    EXPECT_EQ(xpcoll_renameentry(x, gensym("new.txt"), gensym("thing/plist")), gensym("thing/plist"));
}

TEST_F(Collectives, EntryMessagesRenameAndFlag)
{
    ASSERT_EQ(build("e.qzf", {{"Old.txt", "x", fc("TEXT"), 0x20}}), 0);
    t_xpcoll* x = open("e.qzf");
    ASSERT_TRUE(x);
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(x, gensym("haslowpriority"))), 1);
    EXPECT_EQ(xpcoll_renameentry(x, gensym("OLD.TXT"), gensym("New.TXT")), gensym("new.txt"));
    EXPECT_EQ(xpcoll_getentryflags(x, gensym("new.txt")), 0x20);
    xpcoll_setentryflags(x, gensym("new.txt"), 0x11);
    EXPECT_EQ(xpcoll_getentryflags(x, gensym("NEW.txt")), 0x11);
    EXPECT_EQ(xpcoll_getentryflags(x, gensym("old.txt")), 0);
    EXPECT_EQ(xpcoll_renameentry(x, gensym("nothere"), gensym("y")), nullptr);
}

TEST_F(Collectives, DumpxpcollsWritesTheDirectoryToTheSystemLog)
{
    ASSERT_EQ(build("d.qzf", {{"a.txt", "abc", fc("TEXT"), 0x1}}), 0);
    qortest::ConsoleCapture console;
    xpcoll_setdebug(1);
    t_xpcoll* x = open("d.qzf");
    xpcoll_setdebug(0);
    ASSERT_TRUE(x);
    std::string all;
    for (const std::string& s : console.syslog())
        all += s;
    EXPECT_NE(all.find("reading directory: starts at offset 19"), std::string::npos) << all;
    EXPECT_NE(all.find("--- chunk type dire:"), std::string::npos);
    EXPECT_NE(all.find("  filename: a.txt"), std::string::npos);
    EXPECT_NE(all.find("  item flags: 1"), std::string::npos);
    EXPECT_NE(all.find("  file mod date is zero"), std::string::npos);
    EXPECT_NE(all.find("---- end of directory for"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Loading

TEST_F(Collectives, APatcherFromACollectiveFindsItsAbstractionThereFirst)
{
    const std::string main =
        R"({"patcher":{"boxes":[{"box":{"qorclass":"newobj","text":"cabs","id":"obj-1","patching_rect":[0,0,50,20]}}]}})";
    const std::string inside =
        R"({"patcher":{"boxes":[{"box":{"qorclass":"message","text":"in","id":"obj-1","patching_rect":[0,0,50,20]}}]}})";
    write("disk/cabs.qorpat", R"({"patcher":{"boxes":[]}})");
    ASSERT_EQ(build("app.qzf", {{"main.qorpat", main, fc("JSON"), 0x1 | 0x10}, {"cabs.qorpat", inside, fc("JSON"), 0}}),
              0);
    t_xpcoll* x = open("app.qzf");
    ASSERT_TRUE(x);
    ASSERT_EQ(xpcoll_entrycount(x), 2);
    // what xpcoll_load does for each flagged entry, keeping the patcher made
    x->x_loading = 1;
    auto* p = static_cast<t_jpatcher*>(xpcoll_loadentry(x, xpcoll_entryat(x, 0)));
    x->x_loading = 0;
    ASSERT_TRUE(p);
    EXPECT_EQ(xpcoll_refcount(x), 2) << "the loaded patcher keeps its collective";
    colls.erase(std::remove(colls.begin(), colls.end(), x), colls.end());
    xpcoll_dereference(x);   // the test's own: the patcher's stays
    EXPECT_EQ(p->p_collective, reinterpret_cast<t_object*>(x));
    ASSERT_EQ(linklist_getsize(p->p_boxes), 1);
    auto* inner = reinterpret_cast<t_jpatcher*>(jbox_getobject(static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 0))));
    ASSERT_TRUE(inner && jpatcher_is_patcher(reinterpret_cast<t_object*>(inner)));
    EXPECT_EQ(linklist_getsize(inner->p_boxes), 1) << "the collective's abstraction, not the disk's";
    const long open = xpcoll_opencount();
    object_free(reinterpret_cast<t_object*>(p));
    EXPECT_EQ(xpcoll_opencount(), open - 1) << "the last patcher closing frees its collective";
}

// ---------------------------------------------------------------------------
// Plug-in bundles

TEST_F(Collectives, ABundleIsStoredByItsPartsRebuiltAndLoaded)
{
    const std::string plugdir = QOR_TEST_PLUGIN_DIR;
    const short plugins = folder_of(plugdir + "/qtestplug.qzo");
    ASSERT_TRUE(plugins);
    t_xpcoll* w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("plug.qzf", folder, &w), 0);
    EXPECT_EQ(xpcoll_addfile(w, "qtestplug.qzo", "qtestplug.qzo", plugins, fc("iLaX"), 0, 0), 0);
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    xpcoll_free(w);
    t_xpcoll* x = open("plug.qzf");
    ASSERT_TRUE(x);
    t_xpcentry* b = xpcoll_gettypenamedentry(x, gensym("qtestplug.qzo"), fc("iLaX"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->e_size, 4u);
    EXPECT_TRUE(xpcoll_getnamedentry(x, gensym("qtestplug/executable")));
    EXPECT_TRUE(xpcoll_getnamedentry(x, gensym("qtestplug/plist")));
    EXPECT_EQ(xpcoll_getnamedentry(x, gensym("qtestplug/zipfile")), nullptr) << "no archive class yet";
    EXPECT_TRUE(xpcentry_ismachosubfile(xpcoll_getnamedentry(x, gensym("qtestplug/executable"))));

    ::mkdir((dir + "/rebuilt").c_str(), 0755);
    write("rebuilt/.probe", "");
    const short rebuilt = folder_of(dir + "/rebuilt/.probe");
    ASSERT_EQ(xpcoll_writemachoextern(x, b, "qtestplug.qzo", "qtestplug.qzo", rebuilt, 0), 0);
    struct stat st;
    EXPECT_EQ(::stat((dir + "/rebuilt/qtestplug.qzo/Contents/Info.plist").c_str(), &st), 0);
    EXPECT_EQ(::stat((dir + "/rebuilt/qtestplug.qzo/Contents/Linux-x86_64/qtestplug.so").c_str(), &st), 0);
    std::ifstream pkg(dir + "/rebuilt/qtestplug.qzo/Contents/PkgInfo");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(pkg), {}), "iLaX????");

    ASSERT_NE(xpcoll_temppath(), 0) << "the collectives' temporary folder";
    ASSERT_NE(xpcoll_gettemppath_forinstance(x), 0);
    qortest::ConsoleCapture console;
    EXPECT_EQ(external_load("qtestplug.qzo", xpcoll_getvol(x), gensym("qtestplug")), 0)
        << "loaded out of the collective " << ::testing::PrintToString(console.texts())
        << ::testing::PrintToString(console.syslog());
}

TEST_F(Collectives, ABundleWithoutItsExecutablePartCannotBeRebuilt)
{
    t_xpcoll* w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("noexec.qzf", folder, &w), 0);
    t_handle four = sysmem_newhandleclear(4);
    xpcoll_addhandle(w, four, gensym("ghost.qzo"), fc("iLaX"), 0, 0, 0, 0);
    sysmem_freehandle(four);
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    xpcoll_free(w);
    t_xpcoll* x = open("noexec.qzf");
    ASSERT_TRUE(x);
    EXPECT_EQ(xpcoll_writemachoextern(x, xpcoll_entryat(x, 0), "ghost.qzo", "ghost.qzo", folder, 0), -1);
    EXPECT_EQ(xpcoll_extload("ghost.qzo", gensym("ghost"), xpcoll_getvol(x)), -1);
}

}  // namespace

namespace {

struct LoadLog {
    std::vector<std::string> names;
};

void* record_load(void* data, t_xpcoll* x, t_object* loaded)
{
    (void)x;
    auto* log = static_cast<LoadLog*>(data);
    if (loaded) {
        t_symbol* f = object_attr_getsym(loaded, gensym("filename"));
        log->names.push_back(f ? f->s_name : "?");
        object_free(loaded);
    } else {
        log->names.push_back("<nothing>");
    }
    return nullptr;
}

TEST_F(Collectives, LoadingTakesInitEntriesFirstThenTheFlaggedOnes)
{
    const std::string empty = R"({"patcher":{"boxes":[]}})";
    ASSERT_EQ(build("l.qzf", {{"b.qorpat", empty, fc("JSON"), 0x1},
                              {"quiet.qorpat", empty, fc("JSON"), 0},
                              {"init*setup.txt", "", fc("TEXT"), 0},
                              {"a.qorpat", empty, fc("JSON"), 0x1}}),
              0);
    t_xpcoll* x = open("l.qzf");
    ASSERT_TRUE(x);
    LoadLog log;
    xpcoll_setclientcallback(x, &log, record_load);
    xpcoll_load(x, 0, nullptr);
    ASSERT_EQ(log.names.size(), 3u) << ::testing::PrintToString(log.names);
    EXPECT_EQ(log.names[1], "b.qorpat");
    EXPECT_EQ(log.names[2], "a.qorpat");
    EXPECT_EQ(xpcoll_refcount(x), 1) << "the load's own reference is given back";
    EXPECT_EQ(x->x_loading, 0);
}

}  // namespace
