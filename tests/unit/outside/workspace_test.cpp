// The desktop-reveal class "workspace": with a file manager on the session
// bus (a stand-in service on a private bus) the item is shown through
// FileManager1; without one, xdg-open (a stand-in script) opens its folder;
// with neither, an error says so.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "console_capture.h"
#include "kernel_boot.h"
#include "workspace.h"
#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;

// These tests run the workspace object and judge it by traces left outside it: the file a script
// writes, the calls a D-Bus service records, and the captured console lines. Each test first
// points the session bus address and PATH at its own temporary folder, which decides the route a
// reveal can take. The service runs on a thread with its own main loop, so it can answer while the
// test thread is inside a reveal. It must own its bus name before the first reveal and be stopped
// before its records are read.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts an environment variable back when the test ends.
struct ScopedEnv {
    std::string name;
    // Tells an unset variable from one set to an empty text, so the destructor can unset the first
    // and restore the second.
    bool had;
    std::string old;
    ScopedEnv(const char* n, const std::string& value) : name(n), had(std::getenv(n) != nullptr)
    {
        // The old text is copied before setenv runs, because the pointer getenv returns may not
        // survive the change.
        if (had)
            old = std::getenv(n);
        ::setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

struct Reveal : ::testing::Test {
    fs::path dir;
    // The path id that path_frompathname gives for "docs folder"; reveal() sends it with each
    // message.
    short folder = 0;
    t_object* ws = nullptr;

    void SetUp() override
    {
        qortest::bootKernel();
        workspace_class_init();
        // A writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/workspace-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::create_directories(dir / "docs folder");
        // The space and the # need escaping in a URI and quoting in a shell, so a reveal that
        // passes the name on raw shows up. The temporary stream closes the file at the end of the
        // statement.
        std::ofstream(dir / "docs folder/a #1.txt") << "a";
        fs::create_directories(dir / "bin");
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname((dir / "docs folder/a #1.txt").c_str(), &folder, name), 0);
        ws = static_cast<t_object*>(object_new(gensym("nobox"), gensym("workspace")));
        ASSERT_NE(ws, nullptr);
    }
    void TearDown() override
    {
        object_free(ws);
        std::error_code ignored;   // a file another process removes meanwhile is no failure
        fs::remove_all(dir, ignored);
    }
    // An empty name asks for the folder itself. The short id is widened to pointer size because
    // the message takes its arguments as pointers.
    void reveal(const char* name)
    {
        object_method(ws, gensym("revealinfinder"), reinterpret_cast<void*>(static_cast<t_ptr_int>(folder)),
                      gensym(name));
    }
    // A stand-in xdg-open that writes its argument to a file.
    void fakeXdgOpen(int status)
    {
        const fs::path script = dir / "bin/xdg-open";
        // printf adds no newline and "$1" is quoted, so the file holds exactly the one argument,
        // spaces included. The stream is closed by the end of the statement, before the script can
        // be run.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (dir / "opened").string() << "'\nexit "
                              << status << "\n";
        ::chmod(script.c_str(), 0755);
    }
};

TEST_F(Reveal, WithoutAFileManagerXdgOpenOpensTheFolder)
{
    // Nothing listens at this socket path, so connecting to the session bus fails.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no_bus").string());
    ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    fakeXdgOpen(0);
    struct Case {
        const char* name;
        fs::path opened;
    };
    // Both cases expect the same folder: for a file it is the parent, for the empty name it is the
    // folder itself.
    for (const Case& c : {Case{"a #1.txt", dir / "docs folder"}, Case{"", dir / "docs folder"}}) {
        // Without this the second case could pass on the file the first one left.
        fs::remove(dir / "opened");
        qortest::ConsoleCapture capture;
        reveal(c.name);
        // The file is read straight after the reveal, so the script must have finished by then. A
        // missing file reads as an empty text and fails the comparison.
        EXPECT_EQ(readFile(dir / "opened"), c.opened.string()) << c.name;
        EXPECT_TRUE(capture.lines(POSTLEVEL_ERROR).empty());
    }
}

TEST_F(Reveal, WithNeitherTheCommandSaysWhy)
{
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no_bus").string());
    {
        // The bin folder is still empty here. The inner scope restores PATH before the next part
        // sets its own.
        ScopedEnv path("PATH", (dir / "bin").string());   // no xdg-open at all
        qortest::ConsoleCapture capture;
        reveal("a #1.txt");
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "no file manager on the session bus and no xdg-open"), 1u)
            << ::testing::PrintToString(capture.texts());
    }
    ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    // The exit status 3 must come back in the message as "xdg-open failed (3)".
    fakeXdgOpen(3);
    qortest::ConsoleCapture capture;
    // Called directly rather than by message, so that the return value can be checked too.
    EXPECT_EQ(workspace_reveal((dir / "docs folder/a #1.txt").c_str(), 0), -1);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "xdg-open failed (3)"), 1u);
    // a path id with no folder
    object_method(ws, gensym("revealinfinder"), reinterpret_cast<void*>(static_cast<t_ptr_int>(12345)), gensym("x"));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "no folder has path id 12345"), 1u);
}

// ---------------------------------------------------------------------------
// A stand-in FileManager1 service on a private session bus.

const char* k_introspection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

struct FileManager {
    // Guards calls, which the service thread fills and the test thread reads.
    std::mutex lock;
    std::vector<std::string> calls;   // "Method uri"
    // Atomic because the service thread sets it while the test thread polls it.
    std::atomic<bool> owned{false};
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* fm = static_cast<FileManager*>(data);
        GVariantIter* iter = nullptr;
        const gchar* startup = nullptr;
        // The iterator is allocated and must be freed, while the &s strings are borrowed from
        // params; each URI is therefore copied into calls.
        g_variant_get(params, "(as&s)", &iter, &startup);
        const gchar* uri = nullptr;
        // Adds one entry per URI, so a single call with two URIs would count as two.
        while (g_variant_iter_next(iter, "&s", &uri)) {
            std::lock_guard lk(fm->lock);
            fm->calls.push_back(std::string(method) + " " + uri);
        }
        g_variant_iter_free(iter);
        // The empty reply completes the call for a caller that waits on it.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    void start(const std::string& address)
    {
        // Context and loop are made before the thread starts, so stop() can use them however far
        // the thread has got.
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        thread = std::thread([this, address] {
            // GDBus delivers method calls to the context that is the thread's default at
            // registration, so this push must come before the object is registered.
            g_main_context_push_thread_default(context);
            GError* err = nullptr;
            GDBusConnection* c = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &err);
            if (c) {
                GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(k_introspection, nullptr);
                static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
                // Registered before the name is requested, so whoever finds the name also finds
                // the object.
                g_dbus_connection_register_object(c, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable,
                                                  this, nullptr, nullptr);
                GVariant* r = g_dbus_connection_call_sync(
                    c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                    nullptr, nullptr);
                if (r) {
                    g_variant_unref(r);
                    owned = true;
                }
                // Runs onCall for incoming requests until stop() quits the loop. The connection,
                // and the name with it, is kept until then.
                g_main_loop_run(loop);
                g_dbus_node_info_unref(info);
                g_object_unref(c);
            }
            g_clear_error(&err);
            g_main_context_pop_thread_default(context);
        });
    }
    void stop()
    {
        if (thread.joinable()) {
            // The quit is queued on the service's context instead of being called from here. A
            // direct quit that came before g_main_loop_run would be lost.
            g_main_context_invoke(context, [](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            }, loop);
            // The loop and context may only be released once the thread has finished with them.
            thread.join();
        }
        if (loop)
            g_main_loop_unref(loop);
        if (context)
            g_main_context_unref(context);
    }
};

TEST_F(Reveal, AFileManagerOnTheSessionBusShowsTheItem)
{
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "dbus-daemon is not installed";
    // a private bus of this test's own
    const fs::path socket = dir / "bus";
    const std::string address = "unix:path=" + socket.string();
    const std::string config = (dir / "bus.conf").string();
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig>"
                             "<type>session</type><listen>" << address << "</listen>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    const std::string pidfile = (dir / "bus.pid").string();
    // The shell opens descriptor 3 on the pid file and the daemon writes its process id there.
    // This runs before PATH is narrowed below, as the daemon is looked up through it.
    ASSERT_EQ(std::system(("dbus-daemon --config-file=" + config + " --fork --print-pid=3 3>" + pidfile).c_str()), 0);
    // Waits at most 500 times 10 ms, about five seconds.
    for (int i = 0; i < 500 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(socket)) << "the private bus did not start";
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
    ScopedEnv path("PATH", (dir / "bin").string());   // xdg-open must not be what answers
    FileManager fm;
    fm.start(address);
    for (int i = 0; i < 500 && !fm.owned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fm.owned) << "the stand-in file manager did not get its name";

    qortest::ConsoleCapture capture;
    reveal("a #1.txt");
    reveal("");
    fm.stop();
    const long pid = std::strtol(readFile(pidfile).c_str(), nullptr, 10);
    // An empty or missing pid file parses as 0, and kill with 0 would signal the test's own
    // process group.
    if (pid > 0) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);   // the bus this test started
        // it removes its socket as it goes: wait (bounded) until it is gone
        for (int i = 0; i < 500 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lk(fm.lock);
    const std::string folderuri = "file://" + dir.string() + "/docs%20folder";
    ASSERT_EQ(fm.calls.size(), 2u) << ::testing::PrintToString(fm.calls);
    // In "a #1.txt" the space becomes %20 and the # becomes %23, giving "a%20%231.txt".
    EXPECT_EQ(fm.calls[0], "ShowItems " + folderuri + "/a%20%231.txt");
    // The empty name selects ShowFolders with the folder's own URI, without a trailing slash.
    EXPECT_EQ(fm.calls[1], "ShowFolders " + folderuri);
    EXPECT_TRUE(capture.lines(POSTLEVEL_ERROR).empty());
}

}  // namespace
