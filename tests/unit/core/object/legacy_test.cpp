// Older class setup: installations, legacy instances, refused classes,
// aliases from file names, and quit tasks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"
#include "core/object/objectlayer.h"
#include "core/object/legacy_internal.h"
#include "method_cast.h"

namespace {

// Defines small classes through two older setup routes and checks the instances, lookup entries
// and console reports they leave. In the first, obj_new runs old_setup once and remembers the
// installed class in s_old_ident, so a second call goes straight to making an instance. In the
// second, c_setup opens an installation, setup describes the class and c_install closes it, in
// that order. The last test is separate: quit tasks write their arguments into g_ran, and the
// order of the entries is the order in which they ran.
struct t_old {
    t_object ob;
    t_atom_long value;
};

void* old_int(t_old* x, t_atom_long n)
{
    x->value = n;
    return nullptr;
}

void* old_new(t_atom_long n)
{
    return nullptr;
}

t_messlist* s_old_ident = nullptr;

// Runs inside the first obj_new call. The two inlet numbers out of range cost one error line
// apiece, so the number of those lines tells the test how often this function ran.
void old_setup(void*)
{
    c_new(gensym("wires_legacy_old"), nullptr, sizeof(t_old), 0, 0);
    addint(as_method(old_int));
    addinx(as_method(old_int), 0);    // out of range: "in1"
    addftx(as_method(old_int), 10);   // out of range: "ft1"
}

std::vector<long> g_ran;

void task(void* arg)
{
    g_ran.push_back(reinterpret_cast<long>(arg));
}
// The added 100 shows which function made an entry: argument 3 is logged as 103, while task would
// log 3.
void other_task(void* arg)
{
    g_ran.push_back(100 + reinterpret_cast<long>(arg));
}

}  // namespace

TEST(Legacy, ObjNewInstallsOnceAndMakesInstances)
{
    qortest::ConsoleCapture capture;
    auto* a = static_cast<t_old*>(obj_new(&s_old_ident, as_method(old_setup)));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "inlet method out of range"), 2u);
    auto* b = static_cast<t_old*>(obj_new(&s_old_ident, as_method(old_setup)));
    // A second run of old_setup would have raised the count to 4.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "inlet method out of range"), 2u);   // installed once
    EXPECT_EQ(object_class(a), object_class(b));
    EXPECT_EQ(object_classname(a), gensym("wires_legacy_old"));
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("wires_legacy_old")), object_class(a));
    EXPECT_NE(zgetfn(a, gensym("in1")), nullptr);
    EXPECT_NE(zgetfn(a, gensym("ft1")), nullptr);
    // An int without atoms is sent first. The stored value is checked after the next message,
    // which carries 12.
    typedmess(a, gensym("int"), 0, nullptr);
    t_atom v;
    atom_setlong(&v, 12);
    typedmess(a, gensym("int"), 1, &v);
    EXPECT_EQ(a->value, 12);
    object_free(a);
    object_free(b);
}

TEST(Legacy, OldUserInterfaceClassIsRefused)
{
    t_messlist newmess = {gensym("wires_legacy_ui"), nullptr, {}};
    t_messlist* ident = nullptr;
    qortest::ConsoleCapture capture;
    c_setup(&newmess, gensym("wires_legacy_ui"), 0, nullptr);
    // The fifth argument is set here and null in the plug-in test below, where the class does
    // install.
    setup(&ident, as_method(old_new), nullptr, sizeof(t_old), as_method(old_new), A_DEFLONG, 0);
    c_install(&ident);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "wires_legacy_ui: old user interface objects not supported"));
    // After the refusal the caller's record is null and nothing is found under the class name, so
    // no half-made class remains.
    EXPECT_EQ(ident, nullptr);
    EXPECT_EQ(class_getifloaded(gensym("box"), gensym("wires_legacy_ui")), nullptr);
}

TEST(Legacy, SetupWithoutConstructorEntryIsABug)
{
    t_messlist* ident = nullptr;
    qortest::ConsoleCapture capture;
    // With no constructor entry given, c_install has nowhere to take the creation arguments from,
    // and reports this at bug level instead of as an ordinary error.
    c_setup(nullptr, gensym("wires_legacy_nonew"), 0, nullptr);
    setup(&ident, as_method(old_new), nullptr, sizeof(t_old), nullptr, A_DEFLONG, 0);
    c_install(&ident);
    EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "extern class install: no newmess defined"));
}

TEST(Legacy, PluginClassIsAlsoRegisteredUnderItsFileName)
{
    t_messlist newmess = {gensym("wires_legacy_plug"), nullptr, {}};
    t_messlist* ident = nullptr;
    // Path 7 and the file name belong to this installation until c_install ends it. The class
    // keeps the 7, and the loading path is back at 0 afterwards.
    c_setup(&newmess, gensym("wires_legacy_plug"), 7, gensym("wires_legacy_plug.qzo"));
    setup(&ident, as_method(old_new), nullptr, sizeof(t_old), nullptr, A_DEFLONG, 0);
    addint(as_method(old_int));
    // Has to come before c_install, which makes the alias. The extension is dropped, so
    // "wires_legacy_file.qzo" is found as "wires_legacy_file".
    class_setname("wires_legacy_plug", "wires_legacy_file.qzo");
    c_install(&ident);
    ASSERT_NE(ident, nullptr);
    t_class* c = class_getifloaded(gensym("box"), gensym("wires_legacy_plug"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(class_getpath(c), 7);
    EXPECT_EQ(c->c_newmess->m_type[0], A_DEFLONG);
    t_class* alias = class_getifloaded(gensym("box"), gensym("wires_legacy_file"));
    ASSERT_NE(alias, nullptr);
    EXPECT_TRUE(alias->c_flags & CLASS_FLAG_ALIAS);
    EXPECT_EQ(install_loadingpath(), 0);   // popped
}

TEST(QuitTasks, RunNewestFirstAndRemoveTheNewestMatch)
{
    g_ran.clear();
    quittask_install(as_method(task), reinterpret_cast<void*>(1));
    quittask_install(as_method(task), reinterpret_cast<void*>(2));
    quittask_install(as_method(other_task), reinterpret_cast<void*>(3));
    quittask_install(as_method(task), reinterpret_cast<void*>(4));
    quittask_install(as_method(task), reinterpret_cast<void*>(5));
    quittask_remove2(as_method(task), reinterpret_cast<void*>(2));   // that one only
    quittask_remove(as_method(task));                                // the newest: 5
    quittask_remove2(as_method(task), reinterpret_cast<void*>(99));  // none: nothing
    quittask_exec();
    // Installed were 1, 2, 103, 4, 5. Removing 2 and then the newest task, 5, leaves 1, 103, 4,
    // which run from the back.
    EXPECT_EQ(g_ran, (std::vector<long>{4, 103, 1}));
    g_ran.clear();
    // The first run emptied the list, so a second one finds nothing to call.
    quittask_exec();
    EXPECT_TRUE(g_ran.empty());
}
