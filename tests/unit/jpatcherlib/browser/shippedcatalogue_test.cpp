// The catalogue the application ships in its interfaces folder: it loads,
// every object it lists is a box class the runtime registers, and each has
// a digest and a category the Explorer shows.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "internals/builtins.h"
#include "jpatcherlib/browser/objdata.h"
#include "patcher_test_support.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_linklist.h"

namespace {

juce::File interfacesFolder()
{
    // this file is tests/unit/jpatcherlib/browser/ in the source tree; its name
    // may be given relative to the build folder, where this program's folder lies
    const juce::File build =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    const juce::File self = juce::File::isAbsolutePath(__FILE__) ? juce::File(__FILE__) : build.getChildFile(__FILE__);
    return self.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory()
        .getChildFile("resources/Yutbek/interfaces");
}

TEST(ShippedCatalogue, ListsRegisteredBoxClassesEachWithADigestAndCategory)
{
    ptest::setupClasses();
    internals_initclass();
    const juce::File folder = interfacesFolder();
    ASSERT_TRUE(folder.getChildFile("obj-qlookup.json").existsAsFile()) << folder.getFullPathName();
    char leaf[MAX_PATH_CHARS] = {0};
    short path = 0;
    ASSERT_EQ(path_frompathname(folder.getFullPathName().toRawUTF8(), &path, leaf), 0);
    ASSERT_EQ(objdata_load("obj-qlookup.json", path, nullptr), QOR_ERR_NONE);

    t_linklist* cats = nullptr;
    ASSERT_EQ(objdata_getcategories(&cats), QOR_ERR_NONE);
    ASSERT_GE(linklist_getsize(cats), 5);
    long listed = 0;
    for (t_atom_long i = 0; i < linklist_getsize(cats); ++i) {
        auto* c = static_cast<t_objcategory*>(linklist_getindex(cats, i));
        for (t_atom_long k = 0; k < linklist_getsize(c->c_objects); ++k) {
            auto* e = static_cast<t_dictionary*>(linklist_getindex(c->c_objects, k));
            t_symbol* name = nullptr;
            t_symbol* digest = nullptr;
            dictionary_getsym(e, gensym("name"), &name);
            ASSERT_NE(name, nullptr);
            EXPECT_NE(class_findbyname(gensym("box"), name), nullptr) << name->s_name << " is no box class";
            EXPECT_EQ(dictionary_getsym(e, gensym("digest"), &digest), QOR_ERR_NONE) << name->s_name;
            EXPECT_TRUE(digest && digest->s_name[0]) << name->s_name;
            ++listed;
        }
    }
    EXPECT_GE(listed, 50);
    t_objcategory* basic = nullptr;
    EXPECT_EQ(objdata_lookupcategory(gensym("Basic"), &basic), QOR_ERR_NONE);
    t_dictionary* newobj = nullptr;
    objdata_getobjectbynameincategory(gensym("Basic"), gensym("newobj"), &newobj);
    EXPECT_NE(newobj, nullptr) << "the Explorer describes \"newobj\" from the Basic category";
    objdata_load("no-such-catalogue.json", path, nullptr);   // leave no data for the tests after
}

}  // namespace
