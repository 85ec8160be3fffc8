// Loading of externals: test plug-ins built with the plug-in SDK, linked only
// against QorAPI, found by class name through object_new; the entry-point
// rules; the failure memory and its texts; the standard error capture; the
// imports of the built files.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "console_capture.h"
#include "core/files/classproperty.h"
#include "core/files/loader.h"
#include "core/files/nametab_internal.h"
#include "kernel_boot.h"
#include "system/files/bundle.h"
#include "system/macho/machoglue.h"
#include "test_plugin_paths.h"
#include "qor/qor.h"
#include "qor/qor_nametab.h"
#include "core/sched/sched_internal.h"
#include "method_cast.h"

namespace fs = std::filesystem;

namespace {

std::string bundlePath(const char* name)
{
    return std::string(QOR_TEST_PLUGIN_DIR) + "/" + name + ".qzo";
}

// Boots the kernel, fills the staged QorAPI with the kernel's functions, and
// makes the loader the class_load hook: the application's start-up order.
class Loader : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qortest::bootKernel();
        static bool once = false;
        if (once)
            return;
        once = true;
        bundle_setmainpath(QOR_TEST_STAGE_APP);
        machoglue_init();
        external_init();
    }

    // The class is found through the object-name table: its file is the bundle.
    static void known(const char* classname, const std::string& bundle)
    {
        nametab_add(gensym(classname), gensym(bundle.c_str()), gensym(""));
    }

    static void* call(void* x, const char* message)
    {
        return object_method(x, gensym(message));
    }
};

std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

// A receiver made here, in the application: records the integers it gets.
struct t_sink {
    t_object ob;
    t_atom_long last;
    long count;
};
t_class* s_sink_class = nullptr;

void sink_int(t_sink* x, t_atom_long n)
{
    x->last = n;
    ++x->count;
}

t_sink* make_sink()
{
    if (!s_sink_class) {
        s_sink_class = class_new("qtest_loader_sink", as_method(object_alloc),
                                 nullptr, sizeof(t_sink), nullptr, 0);
        class_addmethod(s_sink_class, as_method(sink_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), s_sink_class);
    }
    auto* x = static_cast<t_sink*>(object_alloc(s_sink_class));
    x->last = 0;
    x->count = 0;
    return x;
}

TEST_F(Loader, PluginLoadsByClassNameAndItsClassWorks)
{
    known("qtestplug", bundlePath("qtestplug"));
    qortest::ConsoleCapture capture;
    t_object* x = static_cast<t_object*>(object_new(gensym("box"), gensym("qtestplug")));
    ASSERT_NE(x, nullptr) << ::testing::PrintToString(capture.texts());
    EXPECT_EQ(object_classname(x), gensym("qtestplug"));

    // its outlet doubles integers into a connected object of the application
    struct t_plugrecord {
        t_object ob;
        void* out;
    };
    t_sink* sink = make_sink();
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(reinterpret_cast<t_plugrecord*>(x)->out), sink), 0);
    object_method(x, gensym("int"), reinterpret_cast<void*>(t_atom_long(21)));
    EXPECT_EQ(sink->count, 1);
    EXPECT_EQ(sink->last, 42);

    // "error" from the plug-in reaches the console as an error line
    object_method(x, gensym("bang"));
    object_method(x, gensym("bang"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "qtestplug: bang number 1"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "qtestplug: bang number 2"));

    // the entry point ran once, with "#I" bound to the class name; cleared after
    EXPECT_EQ(call(x, "entrycalls"), reinterpret_cast<void*>(1));
    EXPECT_EQ(call(x, "boundname"), gensym("qtestplug"));
    EXPECT_EQ(gensym("#I")->s_thing, nullptr);
    object_free(x);
    object_free(&sink->ob);
}

TEST_F(Loader, ExtMainOnlyBundleLoadsOnce)
{
    known("qtestplug", bundlePath("qtestplug"));
    for (int i = 0; i < 5; ++i) {
        t_object* x = static_cast<t_object*>(object_new(gensym("box"), gensym("qtestplug")));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(call(x, "entrycalls"), reinterpret_cast<void*>(1));
        object_free(x);
    }
}

TEST_F(Loader, BundleWithBothEntryPointsRunsOnlyMain)
{
    known("qtestmain", bundlePath("qtestmain"));
    // what the code writes on the standard error output while it loads reaches
    // the real one (here a file), and is not posted
    char name[] = "/tmp/qor-loader-stderr-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    qortest::ConsoleCapture capture;
    t_object* x = static_cast<t_object*>(object_new(gensym("box"), gensym("qtestmain")));
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fd);
    std::ifstream in(name);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(name);
    EXPECT_NE(written.find("qtestmain: code loaded\n"), std::string::npos) << written;
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "code loaded"), 0u);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(call(x, "maincalls"), reinterpret_cast<void*>(1));
    EXPECT_EQ(call(x, "extmaincalls"), reinterpret_cast<void*>(0));
    object_free(x);
}

TEST_F(Loader, BundleWithoutEntryPointPostsOncePerQueuePass)
{
    known("qtestnoentry", bundlePath("qtestnoentry"));
    const std::string text = "qtestnoentry: unable to load extern, object has no 'main' or 'ext_main' function";
    // a fresh pass of the queue: another test may have tried the bundle in this one
    sched_dequeue();
    qortest::ConsoleCapture capture;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(object_new(gensym("box"), gensym("qtestnoentry")), nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, text), 1u);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, text));
    // after the next pass of the main-thread queue a new box tries again
    sched_dequeue();
    EXPECT_EQ(object_new(gensym("box"), gensym("qtestnoentry")), nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, text), 2u);
    sched_dequeue();   // the next test tries the bundle in a pass of its own
}

TEST_F(Loader, BundleWithoutEntryPointStaysLoaded)
{
    known("qtestnoentry", bundlePath("qtestnoentry"));
    qortest::ConsoleCapture capture;
    EXPECT_EQ(object_new(gensym("box"), gensym("qtestnoentry")), nullptr);
    const std::string so = bundlePath("qtestnoentry") + "/Contents/Linux-x86_64/qtestnoentry.so";
    void* h = dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << "the code of a loaded bundle is never unloaded";
    if (h)
        dlclose(h);   // only the reference taken here
    sched_dequeue();
}

TEST_F(Loader, PluginSuffixIgnoresLetterCase)
{
    // a copy of a bundle under an upper-case suffix and without PkgInfo is
    // still a plug-in: it is loaded and reports its missing entry point
    const fs::path dir = fs::temp_directory_path() / ("qor-loader-case-" + std::to_string(getpid()));
    const fs::path copy = dir / "qtestnoentry.QZO";
    fs::create_directories(dir);
    fs::copy(bundlePath("qtestnoentry"), copy, fs::copy_options::recursive);
    fs::remove(copy / "Contents/PkgInfo");
    qortest::ConsoleCapture capture;
    EXPECT_EQ(external_load(copy.c_str(), 0, gensym("qtestnoentry_upper")), -1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR,
                                 "qtestnoentry_upper: unable to load extern, object has no 'main' or 'ext_main' function"))
        << ::testing::PrintToString(capture.texts());
    sched_dequeue();
    fs::remove_all(dir);
}

TEST_F(Loader, UnloadableCodePostsTheLoaderText)
{
    // a bundle whose executable is not code: the loader's own text follows
    const fs::path dir = fs::temp_directory_path() / ("qor-loader-" + std::to_string(getpid()));
    const fs::path bundle = dir / "qtestbroken.qzo";
    fs::create_directories(bundle / "Contents/Linux-x86_64");
    std::ofstream(bundle / "Contents/Linux-x86_64/qtestbroken.so") << "not a shared object\n";
    known("qtestbroken", bundle.string());
    qortest::ConsoleCapture capture;
    EXPECT_EQ(object_new(gensym("box"), gensym("qtestbroken")), nullptr);
    EXPECT_EQ(object_new(gensym("box"), gensym("qtestbroken")), nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "qtestbroken: unable to load object bundle executable"), 1u);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "qtestbroken.so"), 1u) << ::testing::PrintToString(capture.texts());
    sched_dequeue();
    fs::remove_all(dir);
}

TEST_F(Loader, PackagesThatAreNotPluginsAndPlainFiles)
{
    const fs::path dir = fs::temp_directory_path() / ("qor-loader-pkg-" + std::to_string(getpid()));
    fs::create_directories(dir / "Thing.app/Contents");
    std::ofstream(dir / "plain.qzo") << "x";
    qortest::ConsoleCapture capture;
    // a package of another kind: -1 and nothing posted
    EXPECT_EQ(external_load((dir / "Thing.app").c_str(), 0, gensym("Thing")), -1);
    EXPECT_EQ(capture.size(), 0u);
    // a plain file is never an external here
    EXPECT_EQ(external_load((dir / "plain.qzo").c_str(), 0, gensym("plain")), -1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, (dir / "plain.qzo").string() + ": unknown external object type"));
    // loading from memory is refused
    int mem = 0;
    EXPECT_EQ(external_bundleload(&mem, "x.qzo", gensym("x"), 0), -1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "can't load extern x.qzo from memory"));
    fs::remove_all(dir);
}

TEST_F(Loader, ErrorCapturePostsEachLineAndRestoresStandardError)
{
    qortest::ConsoleCapture capture;
    install_openredirect();
    fprintf(stderr, "first line\n\nsecond line\n%s\n", std::string(300, 'z').c_str());
    install_closeredirect();
    install_postredirect();
    const auto lines = capture.texts(POSTLEVEL_ERROR);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], " first line");
    EXPECT_EQ(lines[1], " second line");   // empty lines are not posted
    // a long line arrives in pieces of at most 255 bytes: nothing is lost
    EXPECT_EQ(lines[2], " " + std::string(255, 'z'));
    EXPECT_EQ(lines[3], " " + std::string(45, 'z'));
    // standard error is the real one again: nothing more is captured
    capture.clear();
    install_postredirect();
    EXPECT_EQ(capture.size(), 0u);
}

TEST_F(Loader, OlderEntryPoints)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(force_install(), 0);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "force_install: no longer supported"));
    EXPECT_EQ(external_fragload(nullptr, "/x/old", gensym("old"), 0), 0);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "/x/old: loading old CFM externals disabled"));
    void* b = reinterpret_cast<void*>(1);
    EXPECT_EQ(LoadFrameworkBundle("CoreAudio.framework", &b), -4960);
    EXPECT_EQ(b, nullptr);
}

TEST_F(Loader, BuiltPluginImportsOnlyQorAPIAndBindsErrorToItsVersion)
{
    const std::string so = bundlePath("qtestplug") + "/Contents/Linux-x86_64/qtestplug.so";
    const std::string dyn = run("readelf -d -W '" + so + "'");
    ASSERT_NE(dyn.find("NEEDED"), std::string::npos) << dyn;
    std::set<std::string> needed;
    for (size_t at = dyn.find("Shared library: ["); at != std::string::npos; at = dyn.find("Shared library: [", at + 1)) {
        const size_t b = at + 17, e = dyn.find(']', b);
        needed.insert(dyn.substr(b, e - b));
    }
    // (a sanitizer build adds its own run-time libraries)
    for (const std::string& n : needed)
        EXPECT_TRUE(n == "libQorAPI.so.1" || n == "libc.so.6" || n.rfind("libasan", 0) == 0 ||
                    n.rfind("libubsan", 0) == 0 || n.rfind("libtsan", 0) == 0 || n.rfind("libstdc++", 0) == 0 ||
                    n.rfind("libm.so", 0) == 0 || n.rfind("libgcc_s", 0) == 0)
            << n;
    EXPECT_TRUE(needed.count("libQorAPI.so.1"));

    const std::string syms = run("readelf --dyn-syms -W '" + so + "'");
    for (const char* name : {" error@QORAPI_1", " gensym@QORAPI_1", " outlet_int@QORAPI_1", " class_new@QORAPI_1"})
        EXPECT_NE(syms.find(name), std::string::npos) << name << "\n" << syms;
    EXPECT_EQ(syms.find(" error@GLIBC"), std::string::npos) << "error bound to the C library\n" << syms;
    EXPECT_EQ(syms.find(" error\n"), std::string::npos) << "an unversioned error import\n" << syms;
    // only the entry point leaves the plug-in
    EXPECT_NE(syms.find(" ext_main"), std::string::npos);
    EXPECT_EQ(syms.find("qtestplug_new"), std::string::npos);
}

TEST_F(Loader, VersionOfAShippedPluginIsCheckedOnLoad)
{
    // found beside the application, in the support folder's externals
    const fs::path root = fs::temp_directory_path() / ("qor-loader-app-" + std::to_string(getpid()));
    fs::create_directories(root / "Qor.app/Contents");
    fs::create_directories(root / "Yutbek/externals");
    fs::create_directory_symlink(bundlePath("qtestfactory"), root / "Yutbek/externals/qtestfactory.qzo");
    bundle_setmainpath((root / "Qor.app").c_str());
    qortest::ConsoleCapture capture;
    t_object* x = static_cast<t_object*>(object_new(gensym("box"), gensym("qtestfactory")));
    // its class answers the bundle's properties
    t_symbol* exclude = x ? class_getproperty(object_class(x), gensym("ybkexcludefromcollectives")) : nullptr;
    t_symbol* factory = x ? object_getproperty(x, gensym("ybkfactoryexternal")) : nullptr;
    bundle_setmainpath(QOR_TEST_STAGE_APP);
    ASSERT_NE(x, nullptr) << ::testing::PrintToString(capture.texts());
    EXPECT_EQ(exclude, gensym("no"));
    EXPECT_EQ(factory, gensym("yes"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_BUG,
                                 "You are using a newer version of 'qtestfactory' (6.2.0) than was shipped with Qor 6.1.9."))
        << ::testing::PrintToString(capture.texts());
    EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "Please verify your installation and your search paths."));
    object_free(x);
    fs::remove_all(root);
}

TEST_F(Loader, FileNameAndListedNamesBecomeAliasesOfTheClass)
{
    known("qtestalias_class", bundlePath("qtestalias"));
    nametab_add(gensym("qtestalias_listed"), gensym("qtestalias.qzo"), gensym(""));
    t_object* x = static_cast<t_object*>(object_new(gensym("box"), gensym("qtestalias_class")));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_class(x)->c_filename, gensym("qtestalias"));   // the file it came from
    for (const char* name : {"qtestalias", "qtestalias_listed"}) {
        t_object* y = static_cast<t_object*>(object_new(gensym("box"), gensym(name)));
        ASSERT_NE(y, nullptr) << name;
        EXPECT_EQ(object_class(y)->c_size, object_class(x)->c_size) << name;
        object_free(y);
    }
    // letter case ignored: the loaded box class by any case
    long found = 0;
    t_object* z = static_cast<t_object*>(auxtable_search(&found, gensym("QTESTALIAS_CLASS"), 0, nullptr));
    EXPECT_EQ(found, 1);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(auxtable_checksym(gensym("QtestAlias_Class")), gensym("qtestalias_class"));
    EXPECT_EQ(auxtable_search(&found, gensym("qtest_never_loaded"), 0, nullptr), nullptr);
    EXPECT_EQ(found, 0);
    object_free(z);
    object_free(x);
}

TEST_F(Loader, CppPluginLoadsAndKeepsOnlyItsEntryPointVisible)
{
    known("qtestcpp", bundlePath("qtestcpp"));
    t_object* x = static_cast<t_object*>(object_new(gensym("box"), gensym("qtestcpp")));
    ASSERT_NE(x, nullptr);
    struct t_plugrecord {
        t_object ob;
        void* out;
    };
    t_sink* sink = make_sink();
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(reinterpret_cast<t_plugrecord*>(x)->out), sink), 0);
    for (t_atom_long n : {3, 4, 5})
        object_method(x, gensym("int"), reinterpret_cast<void*>(n));
    EXPECT_EQ(sink->count, 3);
    EXPECT_EQ(sink->last, 12);
    object_free(x);
    object_free(&sink->ob);

    const std::string so = bundlePath("qtestcpp") + "/Contents/Linux-x86_64/qtestcpp.so";
    const std::string syms = run("readelf --dyn-syms -W '" + so + "'");
    EXPECT_NE(syms.find(" outlet_int@QORAPI_1"), std::string::npos) << syms;
    // nothing of the plug-in's own C++ code is exported
    std::istringstream lines(syms);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" _Z") != std::string::npos || line.find("qtestcpp_") != std::string::npos) {
            EXPECT_NE(line.find(" UND "), std::string::npos) << line;
        }
}

}  // namespace
