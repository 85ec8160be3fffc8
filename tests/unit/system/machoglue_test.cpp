// The API hand-over, seen from recording builds of QorAPI: "abi_set" with 1,
// then every setter of the names table in table order with the application's
// function of that name; where the framework is looked for; every failure case.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "kernel_boot.h"
#include "system/files/bundle.h"
#include "system/macho/machoglue.h"
#include "test_plugin_paths.h"
#include "qor/qor.h"

namespace fs = std::filesystem;

namespace {

// Runs the API hand-over against recording builds of the framework and reads back what they
// received. A Tree sets up temporary application and system folders and links a chosen recording
// build into them; machoglue_init() then finds and loads it, and recorded() fetches its list of
// calls. The expected list comes from the names table, filtered by the names marked as bound. The
// Tree must exist before machoglue_init(), because its constructor sets the folders that are
// searched. The hand-over state is process-wide, so the fixture closes it after each test.
struct Call {
    std::string name;
    void* addr;
};

// One row of the names table: group number, the linking function that covers the name, and the API
// name, separated by tabs in the file.
struct TableRow {
    int group;
    std::string function;
    std::string name;
};

std::vector<TableRow> readTable()
{
    std::vector<TableRow> rows;
    std::ifstream in(QOR_TEST_API_NAMES);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and # comments carry no row. They must be skipped before std::stoi below,
        // which throws on text that is not a number.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        TableRow r;
        std::string g;
        std::getline(f, g, '\t');
        std::getline(f, r.function, '\t');
        std::getline(f, r.name, '\t');
        r.group = std::stoi(g);
        rows.push_back(r);
    }
    return rows;
}

// Reads pairs of name and flag and keeps the names flagged 1, which are the ones the application
// supplies a function for.
std::set<std::string> boundNames()
{
    std::set<std::string> bound;
    std::ifstream in(QOR_TEST_API_BOUND);
    std::string name, flag;
    while (in >> name >> flag)
        if (flag == "1")
            bound.insert(name);
    return bound;
}

// A temporary application tree whose private frameworks folder holds (a link
// to) the given framework folder, or nothing; and a system folder likewise.
class Tree {
public:
    Tree()
    {
        root_ = fs::temp_directory_path() / ("qor-macho-" + std::to_string(getpid()) + "-" + std::to_string(++serial_));
        fs::create_directories(root_ / "Qor.app/Contents/Frameworks");
        fs::create_directories(root_ / "system");
        // Redirects both places that are searched, so that a framework installed on the machine
        // cannot influence a test.
        bundle_setmainpath((root_ / "Qor.app").c_str());
        machoglue_setsystemfolder((root_ / "system").c_str());
    }
    ~Tree()
    {
        // Both paths are reset before the folder is deleted, so that later code is not pointed at
        // a removed tree.
        bundle_setmainpath(nullptr);
        machoglue_setsystemfolder(nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void privateFramework(const char* recording)
    {
        // Only a link is made. Deleting the tree later removes the link and leaves the shared
        // recording build in place.
        fs::create_directory_symlink(framework(recording), root_ / "Qor.app/Contents/Frameworks/QorAPI.framework");
    }
    void systemFramework(const char* recording)
    {
        fs::create_directory_symlink(framework(recording), root_ / "system/QorAPI.framework");
    }
    fs::path root() const { return root_; }

    static fs::path framework(const char* recording)
    {
        // Each recording build sits in a folder named after its variant: "full", "noabi" or
        // "omit".
        return fs::path(QOR_TEST_QORAPI_RECORDING) / recording / "QorAPI.framework";
    }

private:
    fs::path root_;
    static inline int serial_ = 0;
};

// What the recording build held by the hand-over received, in order.
std::vector<Call> recorded()
{
    // Every early return gives an empty list, so callers check for that first; otherwise a
    // framework that never loaded would look like one that received nothing.
    std::vector<Call> calls;
    t_bundle* b = machoglue_bundle();
    if (!b)
        return calls;
    char exe[4096];
    if (bundle_getexecutablepath(b, exe, sizeof exe) != 0)
        return calls;
    // RTLD_NOLOAD returns a handle only if the library is already in the process. The recording is
    // therefore read from the copy that the hand-over filled, and a library that was not loaded
    // gives null.
    void* h = dlopen(exe, RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        return calls;
    auto count = reinterpret_cast<int (*)()>(dlsym(h, "qorapi_record_count"));
    auto entry = reinterpret_cast<int (*)(int, const char**, void**)>(dlsym(h, "qorapi_record_entry"));
    if (count && entry)
        for (int i = 0; i < count(); ++i) {
            const char* name = nullptr;
            void* addr = nullptr;
            entry(i, &name, &addr);
            calls.push_back({name, addr});
        }
    // Even with RTLD_NOLOAD a successful dlopen adds a reference. Without this call the library
    // would stay loaded after machoglue_close(), and its recording could carry over into the next
    // test.
    dlclose(h);
    return calls;
}

// The setter calls expected from the table: every name the application
// defines, in table order, less the names a build omits.
std::vector<std::string> expectedSetters(const std::set<std::string>& omitted = {})
{
    const std::set<std::string> bound = boundNames();
    std::vector<std::string> out;
    // Walking the table instead of the set keeps table order; the set is sorted by name and serves
    // only for membership.
    for (const TableRow& r : readTable())
        if (bound.count(r.name) && !omitted.count(r.name))
            out.push_back("fset_" + r.name);
    return out;
}

// Passing 1 for from skips the leading abi_set call, leaving just the setters.
std::vector<std::string> names(const std::vector<Call>& calls, size_t from = 0)
{
    std::vector<std::string> out;
    for (size_t i = from; i < calls.size(); ++i)
        out.push_back(calls[i].name);
    return out;
}

// Gives the address from the first call with that name, or null when the setter was never called.
void* addressOf(const std::vector<Call>& calls, const std::string& setter)
{
    for (const Call& c : calls)
        if (c.name == setter)
            return c.addr;
    return nullptr;
}

// The kernel is started once for the suite, because the functions handed over belong to it.
// TearDown runs after the test body, so a local Tree is already gone by the time the hand-over is
// closed.
class Handover : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qortest::bootKernel(); }
    void TearDown() override { machoglue_close(); }
};

TEST(ApiTable, NamesTableHasThe32GroupsInOrder)
{
    const std::vector<TableRow> rows = readTable();
    ASSERT_EQ(rows.size(), 1932u);
    EXPECT_EQ(rows.front().name, "outlet_int");
    EXPECT_EQ(rows.front().function, "machoglue_link1_basic");
    EXPECT_EQ(rows.back().name, "eventcontext_set");
    EXPECT_EQ(rows.back().function, "machoglue_link32_eventcontext");
    std::set<std::string> seen;
    size_t longest = 0;
    for (const TableRow& r : rows) {
        // insert() reports false for a name already present, so a duplicate row fails with its
        // name.
        EXPECT_TRUE(seen.insert(r.name).second) << r.name;
        longest = std::max(longest, r.name.size());
    }
    // The longest name has 48 characters, which makes its setter "fset_" plus 48, or 53
    // characters. A longer name in the table should prompt a look at whatever composes setter
    // names.
    EXPECT_EQ(longest, 48u);
    // The compiled-in counts must agree with the files read here, which catches a table that
    // changed without the code being rebuilt from it.
    EXPECT_EQ(machoglue_name_count, 1932);
    EXPECT_EQ(size_t(machoglue_bound_count), boundNames().size());
}

TEST(ApiTable, SingleCopyLoadingAndTheBuilderHooksAreHandedOver)
{
    const std::set<std::string> bound = boundNames();
    for (const char* name : {"onecopy_fileload", "appbuilder_register", "appbuilder_keyword"})
        EXPECT_TRUE(bound.count(name)) << name << " would reach an unbound slot";
}

TEST_F(Handover, AbiSetThenEverySetterInTableOrderWithTheApplicationsFunction)
{
    Tree tree;
    tree.privateFramework("full");
    machoglue_init();
    ASSERT_NE(machoglue_bundle(), nullptr);
    const std::vector<Call> calls = recorded();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].name, "abi_set");
    // abi_set receives the number 1 and not a function; the recording keeps every argument as a
    // pointer, hence the cast.
    EXPECT_EQ(calls[0].addr, reinterpret_cast<void*>(1));
    // Compares the whole sequence, so a missing, extra or misplaced setter fails.
    EXPECT_EQ(names(calls, 1), expectedSetters());
    // the application's own functions; the two C-library names by their internal names
    struct Expect {
        const char* setter;
        void* fn;
    };
    for (const Expect& e : std::initializer_list<Expect>{
             {"fset_outlet_int", reinterpret_cast<void*>(&outlet_int)},
             {"fset_gensym", reinterpret_cast<void*>(&gensym)},
             {"fset_post", reinterpret_cast<void*>(&post)},
             {"fset_class_new", reinterpret_cast<void*>(&class_new)},
             {"fset_error", reinterpret_cast<void*>(&qor_error)},
             {"fset_clock_gettime", reinterpret_cast<void*>(&qor_clock_gettime)},
             {"fset_eventcontext_set", reinterpret_cast<void*>(&eventcontext_set)},
         })
        EXPECT_EQ(addressOf(calls, e.setter), e.fn) << e.setter;
}

TEST_F(Handover, PrivateFrameworkWinsOverTheSystemOne)
{
    Tree tree;
    tree.privateFramework("full");
    // The two places hold different builds on purpose. The "noabi" build never records abi_set, so
    // the first call below also tells which one was used.
    tree.systemFramework("noabi");
    machoglue_init();
    ASSERT_NE(machoglue_bundle(), nullptr);
    EXPECT_EQ(fs::path(bundle_getpath(machoglue_bundle())), tree.root() / "Qor.app/Contents/Frameworks/QorAPI.framework");
    const std::vector<Call> calls = recorded();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].name, "abi_set");
}

TEST_F(Handover, SystemFrameworkWhenThereIsNoPrivateOne)
{
    Tree tree;
    tree.systemFramework("full");
    machoglue_init();
    ASSERT_NE(machoglue_bundle(), nullptr);
    EXPECT_EQ(fs::path(bundle_getpath(machoglue_bundle())), tree.root() / "system/QorAPI.framework");
    EXPECT_EQ(names(recorded(), 1), expectedSetters());
}

TEST_F(Handover, NoFrameworkAnywhere)
{
    Tree tree;
    qortest::ConsoleCapture capture;
    machoglue_init();
    EXPECT_EQ(machoglue_bundle(), nullptr);
    // Closing without a bundle must be harmless, because the fixture's TearDown closes again after
    // this.
    machoglue_close();   // does nothing
    EXPECT_EQ(machoglue_bundle(), nullptr);
    // A missing framework is not an error for the user: nothing is posted to the console.
    EXPECT_EQ(capture.size(), 0u);
}

TEST_F(Handover, FrameworkWhoseCodeDoesNotLoad)
{
    Tree tree;
    fs::create_directories(tree.root() / "Qor.app/Contents/Frameworks/QorAPI.framework");
    // Gives the framework the executable name that is looked for, but with contents the loader
    // rejects. Finding the bundle and loading it are thereby tested apart.
    std::ofstream(tree.root() / "Qor.app/Contents/Frameworks/QorAPI.framework/libQorAPI.so.1") << "no code";
    qortest::ConsoleCapture capture;
    machoglue_init();
    // found, kept, not loaded; released at shutdown
    ASSERT_NE(machoglue_bundle(), nullptr);
    EXPECT_FALSE(bundle_isloaded(machoglue_bundle()));
    machoglue_close();
    EXPECT_EQ(machoglue_bundle(), nullptr);
    EXPECT_EQ(capture.size(), 0u);
}

TEST_F(Handover, FrameworkWithoutAbiSetStillGetsEveryGroup)
{
    Tree tree;
    tree.privateFramework("noabi");
    machoglue_init();
    const std::vector<Call> calls = recorded();
    ASSERT_FALSE(calls.empty());
    // Compared from index 0, since without abi_set the first record is already a setter.
    EXPECT_EQ(names(calls), expectedSetters());
}

TEST_F(Handover, MissingSettersAreSkippedAndTheirSlotsReportTheirName)
{
    Tree tree;
    tree.privateFramework("omit");
    machoglue_init();
    const std::vector<Call> calls = recorded();
    ASSERT_FALSE(calls.empty());
    // The "omit" build lacks these three setters. The rest must still arrive in table order, so
    // one missing setter does not end the run.
    EXPECT_EQ(names(calls, 1), expectedSetters({"gensym", "post", "eventcontext_set"}));

    // a call through an unbound slot reports the name and answers 0
    char exe[4096];
    ASSERT_EQ(bundle_getexecutablepath(machoglue_bundle(), exe, sizeof exe), 0);
    void* h = dlopen(exe, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    qortest::ConsoleCapture capture;
    // Looked up through the framework's handle, which yields its forwarding stub. Writing gensym
    // directly would call the application's own function and bypass the slot.
    auto stub_gensym = reinterpret_cast<t_symbol* (*)(const char*)>(dlsym(h, "gensym"));
    ASSERT_NE(stub_gensym, nullptr);
    EXPECT_EQ(stub_gensym("anything"), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "gensym: function not available in this version of Qor"))
        << ::testing::PrintToString(capture.texts());
    // a bound one forwards every argument, variadic calls included
    auto stub_sprintf_post = reinterpret_cast<void (*)(const char*, ...)>(dlsym(h, "error"));
    ASSERT_NE(stub_sprintf_post, nullptr);
    // Mixes a string, an integer and a floating-point argument, which travel in different
    // registers on x86-64, so a stub that forwards only some of them would garble the text.
    stub_sprintf_post("%s %d %.1f", "through", 7, 2.5);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "through 7 2.5"));
    dlclose(h);
}

TEST_F(Handover, LongestSetterNameIsComposedLikeAnyOther)
{
    Tree tree;
    tree.privateFramework("full");
    machoglue_init();
    // Only its address matters: it stands for a function and is never called. Being static, it
    // keeps one address that no real API function has.
    static int marker;
    auto fn = reinterpret_cast<void (*)(void)>(&marker);
    // Called directly after the full hand-over, so its record is the last one in the list.
    machoglue_handover("jgraphics_system_canantialiastexttotransparentbg", fn);
    const std::vector<Call> calls = recorded();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, "fset_jgraphics_system_canantialiastexttotransparentbg");
    EXPECT_EQ(calls.back().addr, reinterpret_cast<void*>(&marker));
}

}  // namespace
