// Object box completion: the token under the caret, class names that begin
// with or contain the typed word (letter case ignored, classes made later
// included, names typed before first), the text with its first word
// replaced, a class's settable attributes, and the preference that turns
// completion off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/typedusage.h"
#include "core/app/userhistory.h"
#include "jpatcherlib/patcher/jnewobj_autocompletion.h"
#include "jpatcherlib/patcher/jnewobj_retype.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "patcher_test_support.h"
#include "qor/qor_preferences.h"

using namespace ptest;

namespace {

// Instance layout shared by every class these tests register. The three number fields exist only
// as storage for the attribute offsets that the last test adds to one of the classes.
struct Acz {
    t_object ob;
    t_atom_long gain, mode, hidden;
};

// One constructor serves every test class: the symbol it receives is the name of the class being
// made, so it looks the class up by that name instead of keeping a pointer for each.
void* acz_new(t_symbol* s, long, t_atom*)
{
    return object_alloc(class_findbyname(gensym("box"), s));
}

// Returns the class already registered under the name, or registers a new one, so SetUp can ask
// for the same names before every test. Nothing here unregisters a class, so a name made in one
// test stays visible to the queries of later tests. A new name beginning with "acz_gam", for
// example, would change the exact lists expected elsewhere.
t_class* makeClass(const char* name)
{
    if (t_class* c = class_findbyname(gensym("box"), gensym(name)))
        return c;
    t_class* c = class_new(name, as_method(acz_new), nullptr, sizeof(Acz), nullptr, A_GIMME, 0);
    class_register(gensym("box"), c);
    return c;
}

// Runs one completion query over the "box" classes and copies the names into strings, so that the
// returned arrays can be freed before the result is compared. It also checks that each name comes
// with the kind "object".
std::vector<std::string> query(const char* text, long mode)
{
    long n = 0;
    t_symbol** names = nullptr;
    t_symbol** kinds = nullptr;
    jnewobj_autocompletion_query(gensym("box"), text, mode, &n, &names, &kinds);
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i) {
        out.push_back(names[i]->s_name);
        EXPECT_EQ(kinds[i], gensym("object"));
    }
    // Both pointers start as null, so a query that hands back no array skips the free.
    if (names)
        sysmem_freeptr(names);
    if (kinds)
        sysmem_freeptr(kinds);
    return out;
}

using Names = std::vector<std::string>;

class Completion : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // names typed by earlier tests of the program would go first
        if (t_linklist* typed = userhistory_list(gensym("newobj")))
            linklist_clear(typed);
        // Three names begin with "acz_", while "xacz_alp" has it only further in. That difference
        // is what lets the tests tell names that begin with a word from names that merely contain
        // it.
        for (const char* name : {"acz_alpha", "acz_alpine", "acz_beta", "xacz_alp"})
            makeClass(name);
    }
};

TEST_F(Completion, TokenModeFollowsTheCaretAndTheAtWords)
{
    struct Case {
        const char* text;
        long position, mode, start;
    };
    // Mode 0 means the caret is in the first word, 1 that it is in a later one, and 2 that it is
    // past the first word in text holding a word that starts with "@". In "metro 100 @active 1"
    // position 7 lies within "100" and still gives 2, while the "@" inside "a@b" does not count.
    for (const Case& k : {Case {"metro", 3, 0, 0}, Case {"metro 100", 3, 0, 0}, Case {"metro 100", 6, 1, 0},
                          Case {"metro 100 @active 1", 3, 0, 0}, Case {"metro 100 @active 1", 7, 2, 0},
                          Case {"  metro 100", 9, 1, 2}, Case {"metro a@b", 7, 1, 0}, Case {"", 0, 0, 0}}) {
        // The start is that of the first word, even when the caret is in a later one: two leading
        // spaces give 2. Beginning at -1 shows that the call writes it for empty text too.
        long start = -1;
        EXPECT_EQ(jnewobj_tokenmode(k.text, k.position, &start), k.mode) << k.text << " @" << k.position;
        EXPECT_EQ(start, k.start) << k.text;
    }
}

TEST_F(Completion, NamesThatBeginWithOrContainTheWord)
{
    struct Case {
        const char* text;
        long mode;
        Names names;
    };
    // In mode 1 the names that begin with the word are left out, as mode 0 finds those: "acz_al"
    // gives only "xacz_alp", though "acz_alpha" contains it as well.
    const Case cases[] = {
        {"acz_al", 0, {"acz_alpha", "acz_alpine"}},
        {"ACZ_AL", 0, {"acz_alpha", "acz_alpine"}},           // letter case ignored
        {"acz_alpi", 0, {"acz_alpine"}},
        {"acz_q", 0, {}},
        {"z_al", 1, {"acz_alpha", "acz_alpine", "xacz_alp"}},   // contains, not at the start
        {"acz_al", 1, {"xacz_alp"}},
        {"acz", 2, {}},                                         // no descriptions or tags to search
        {"", 0, {}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(query(k.text, k.mode), k.names) << k.text << " mode " << k.mode;
    // a class made later is found at once
    makeClass("acz_alto");
    // This repeats the first query of the table, so an answer remembered from that query would
    // fail here. The table has to run before "acz_alto" exists, because its first two rows expect
    // two names.
    EXPECT_EQ(query("acz_al", 0), (Names {"acz_alpha", "acz_alpine", "acz_alto"}));
}

TEST_F(Completion, NamesTypedBeforeComeFirstMostRecentFirst)
{
    makeClass("acz_gamma1");
    makeClass("acz_gamma2");
    makeClass("acz_gamma3");
    EXPECT_EQ(query("acz_gam", 0), (Names {"acz_gamma1", "acz_gamma2", "acz_gamma3"}));
    // The history is filled oldest first: "acz_gamma2", then "acz_gamma3". The query then gives 3,
    // 2 and finally 1, which was never typed and so follows the typed ones.
    userhistory_add(gensym("newobj"), gensym("acz_gamma2"), gensym("object"), gensym(""));
    userhistory_add(gensym("newobj"), gensym("acz_gamma3"), gensym("object"), gensym(""));
    EXPECT_EQ(query("acz_gam", 0), (Names {"acz_gamma3", "acz_gamma2", "acz_gamma1"}));
}

TEST_F(Completion, NamesThatContainTheWordRankByHowOftenEachWasTyped)
{
    // Counts left by earlier typing would upset the name order expected first, so the test starts
    // from none and clears its own at the end.
    typedusage_reset(0);
    for (const char* name : {"acz_dmid", "acz_emid", "acz_fmid"})
        makeClass(name);
    EXPECT_EQ(query("mid", 1), (Names {"acz_dmid", "acz_emid", "acz_fmid"})) << "name order while none was typed";
    // counts from earlier runs (or the qor object's "db.object_typed") rank the names
    for (int i = 0; i < 3; ++i)
        pathcache_object_typed(nullptr, gensym("acz_fmid"));
    // The counts are now three for "acz_fmid", one for "acz_emid" and none for "acz_dmid", which
    // turns the name order round.
    pathcache_object_typed(nullptr, gensym("acz_emid"));
    EXPECT_EQ(query("mid", 1), (Names {"acz_fmid", "acz_emid", "acz_dmid"}));
    EXPECT_EQ(query("acz_", 0).front(), "acz_alpha") << "names that begin with the word keep name order";
    // typing into an object box counts too, and the history then goes first
    t_jpatcher* p = newPatcher();
    t_dictionary* d = dictionary_fromjson(R"({"box":{"qorclass":"newobj","text":"acz_beta","patching_rect":[10.0,10.0,80.0,22.0]}})");
    t_atom a, rv;
    atom_setobj(&a, d);
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
    object_free(d);
    auto* b = static_cast<t_jbox*>(atom_getobj(&rv));
    ASSERT_NE(b, nullptr);
    jnewobj_retype(b, "acz_dmid 1");
    EXPECT_EQ(typedusage_count(gensym("acz_dmid")), 1);
    // "acz_dmid" has a count of 1 against 3 for "acz_fmid" and still leads, because the retype
    // also put it into the history, and history goes before counts.
    EXPECT_EQ(query("mid", 1), (Names {"acz_dmid", "acz_fmid", "acz_emid"}));
    object_free(p);
    typedusage_reset(0);
}

TEST_F(Completion, TheObjectBoxAnswersAsItsOwnSource)
{
    t_jpatcher* p = newPatcher();
    t_dictionary* d = dictionary_fromjson(R"({"box":{"qorclass":"newobj","text":"acz_beta","patching_rect":[10.0,10.0,80.0,22.0]}})");
    t_atom a, rv;
    atom_setobj(&a, d);
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
    object_free(d);
    auto* box = static_cast<t_object*>(atom_getobj(&rv));
    ASSERT_NE(box, nullptr);

    EXPECT_EQ(jbox_get_autocompletion(box), box) << "on without preferences saying otherwise";
    EXPECT_EQ(jbox_get_autocompletion(&p->p_ob), nullptr) << "only object boxes complete";

    // the first word replaced, the rest kept; the selection ends after the name
    struct Case {
        const char* text;
        const char* out;
    };
    // Leading spaces are dropped along with the old word, so "  ac 1" becomes "acz_alpha 1". Start
    // and end are both 9, the length of "acz_alpha", which leaves an empty selection right after
    // the name.
    for (const Case& k : {Case {"ac", "acz_alpha"}, Case {"ac 1 2", "acz_alpha 1 2"}, Case {"  ac 1", "acz_alpha 1"}}) {
        char* out = nullptr;
        long start = -1, end = -1;
        object_method(box, gensym("replacenametext"), gensym("acz_alpha"), (void*)k.text, (void*)0, &out, &start, &end);
        ASSERT_NE(out, nullptr) << k.text;
        EXPECT_STREQ(out, k.out) << k.text;
        EXPECT_EQ(start, 9);
        EXPECT_EQ(end, 9);
        sysmem_freeptr(out);
    }

    // the settable attributes of a class, sorted by name
    t_class* c = makeClass("acz_attrs");
    // The class outlives the test, so the attributes are added only when they are not there yet.
    if (!class_attr_get(c, gensym("mode"))) {
        class_addattr(c, attr_offset_new("mode", gensym("long"), 0, nullptr, nullptr, offsetof(Acz, mode)));
        class_addattr(c, attr_offset_new("gain", gensym("float64"), 0, nullptr, nullptr, offsetof(Acz, gain)));
        // This attribute is closed to setting by the user, so the box lists two of the three.
        class_addattr(c, attr_offset_new("hidden", gensym("long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                         offsetof(Acz, hidden)));
    }
    long n = 0;
    t_ac_attribute* attrs = nullptr;
    object_method(box, gensym("getattributeinfo"), gensym("acz_attrs"), &n, &attrs);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(attrs[0].name, gensym("gain"));
    EXPECT_STREQ(attrs[0].type, "float64");
    EXPECT_EQ(attrs[1].name, gensym("mode"));
    sysmem_freeptr(attrs);
    // The count is still 2 and the pointer still holds the freed array, so the checks below show
    // that an unknown class name makes the call write zero and null.
    object_method(box, gensym("getattributeinfo"), gensym("acz_nothing"), &n, &attrs);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(attrs, nullptr);
    object_free(p);
}

}  // namespace
