// Typed-use counts of object names: counted per exact name, kept across runs
// in "typedusage.qorpref", a hand-edited file's bad entries skipped, and the
// "db.object_typed" message of the qor object counting as typing does.
#include <gtest/gtest.h>

#include <string>

#include "core/app/typedusage.h"
#include "prefs_support.h"
#include "qor/qor_atom.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

namespace {

using namespace prefstest;

TEST(TypedUsage, CountsAreKeptAcrossRunsThroughTheirFile)
{
    boot();
    spit(prefsFolder() / "typedusage.qorpref",
         "{ \"metro\" : 4, \"print\" : \"many\", \"line\" : -2, \"toggle\" : 1 }");
    typedusage_reset(1);
    EXPECT_EQ(typedusage_count(gensym("metro")), 4);
    EXPECT_EQ(typedusage_count(gensym("print")), 0) << "not a count";
    EXPECT_EQ(typedusage_count(gensym("line")), 0) << "not a positive count";
    EXPECT_EQ(typedusage_count(gensym("never")), 0);

    const t_atom_long before = typedusage_generation();
    pathcache_object_typed(nullptr, gensym("metro"));
    pathcache_object_typed(nullptr, gensym("Metro"));
    pathcache_object_typed(nullptr, gensym(""));
    pathcache_object_typed(nullptr, nullptr);
    EXPECT_EQ(typedusage_count(gensym("metro")), 5);
    EXPECT_EQ(typedusage_count(gensym("Metro")), 1) << "names are counted as typed";
    EXPECT_EQ(typedusage_generation(), before + 2) << "only counted uses move the generation";

    // the qor object's message counts the same way
    auto* q = static_cast<t_object*>(gensym("qor")->s_thing);
    ASSERT_NE(q, nullptr);
    t_atom name;
    atom_setsym(&name, gensym("toggle"));
    typedmess(q, gensym("db.object_typed"), 1, &name);
    EXPECT_EQ(typedusage_count(gensym("toggle")), 2);

    typedusage_save();
    typedusage_reset(1);
    EXPECT_EQ(typedusage_count(gensym("metro")), 5) << slurp(prefsFolder() / "typedusage.qorpref");
    EXPECT_EQ(typedusage_count(gensym("Metro")), 1);
    EXPECT_EQ(typedusage_count(gensym("toggle")), 2);

    // counts that start empty are not written over the file
    typedusage_reset(0);
    typedusage_save();
    typedusage_reset(1);
    EXPECT_EQ(typedusage_count(gensym("metro")), 5);
    typedusage_reset(0);
}

// A name that is not UTF-8 text is not counted or written: the file written
// after it reads back whole, with every other count.
TEST(TypedUsage, ANameThatIsNotUtf8TextLeavesTheFileReadable)
{
    boot();
    spit(prefsFolder() / "typedusage.qorpref", "{ \"metro\" : 3 }");
    typedusage_reset(1);
    for (const char* bad : {"mmeto\xff\xfe", "caf\xe9", "\xc3", "ok\x06\xff"}) {
        pathcache_object_typed(nullptr, gensym(bad));
        EXPECT_EQ(typedusage_count(gensym(bad)), 0) << "not counted";
    }
    pathcache_object_typed(nullptr, gensym("caf\xc3\xa9~"));   // UTF-8 text is counted
    pathcache_object_typed(nullptr, gensym("metro"));
    typedusage_save();
    typedusage_reset(1);
    EXPECT_EQ(typedusage_count(gensym("metro")), 4) << slurp(prefsFolder() / "typedusage.qorpref");
    EXPECT_EQ(typedusage_count(gensym("caf\xc3\xa9~")), 1);
    typedusage_reset(0);
}

}  // namespace
