// The query kinds against a file database in memory: the list the query menu
// shows, each kind's answers (tags, roles, validity, flags, order), a kind
// made by name alone, quotes in role names, and the files a drop target
// wants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filedb_fixture.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "patcher_test_support.h"
#include "qor/qor_linklist.h"

namespace {

using filedb::strings;

// Holds the list that querykind_init fills in the constructor, so a test has to install the
// database before it declares one; built earlier, it stays at size 0. The destructor frees the
// list, and with it the kinds that at() returns, so keep one owner and don't copy it. A size of -1
// means no list was handed back at all, which sets it apart from an empty list.
struct Kinds {
    t_linklist* list = nullptr;
    Kinds() { querykind_init(&list); }
    ~Kinds() { object_free(list); }
    long size() const { return list ? static_cast<long>(linklist_getsize(list)) : -1; }
    t_object* at(long i) const { return static_cast<t_object*>(linklist_getindex(list, i)); }
};

// Sends "execute" to a kind and copies the answer into strings, so the arrays can be freed here
// and callers own nothing. Without a roles vector the method gets a null pointer in the place of
// the roles array, which is how the names-only form is exercised.
std::vector<std::string> execute(t_object* kind, std::vector<std::string>* roles = nullptr)
{
    // Starts at a value no answer has, so the check for 0 below holds only if the method wrote the
    // count.
    long n = -1;
    t_symbol** names = nullptr;
    t_symbol** r = nullptr;
    object_method(kind, gensym("execute"), &n, &names, roles ? &r : nullptr);
    std::vector<std::string> v = strings(names, n);
    if (roles)
        *roles = strings(r, n);
    if (n == 0) {
        EXPECT_EQ(names, nullptr) << "no results, nothing allocated";
    }
    sysmem_freeptr(names);
    sysmem_freeptr(r);
    return v;
}

// Fills a database before each test but leaves it uninstalled; a test that wants it live calls
// db.install() itself, which lets others look at the state without one.
class QueryKinds : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        jdrag_initclass();
        querykind_initclass();
        // Added out of name order: answers come sorted.
        db.add("midiabs", "patcher", 1, 1, {"midi", "abstraction"});
        db.add("midionly", "patcher", 1, 1, {"midi"});
        db.add("abs1", "patcher", 1, 1, {"abstraction"});
        db.add("bp", "patcher", 1, 1, {"bpatcher"});
        // These three carry the same tag and differ in the two numbers, flags and then validity.
        // Validity -1 drops "gone" with flags 1 but keeps "goneb" with flags 2, and flags 8 drop
        // "big" although its validity is 1.
        db.add("gone", "patcher", 1, -1, {"abstraction"});
        db.add("goneb", "patcher", 2, -1, {"abstraction"});
        db.add("big", "patcher", 8, 1, {"abstraction"});
        // The only file here with the role "object", so it shows that the fyx~ kind looks past
        // patchers while the "patcher" kind leaves it out.
        db.add("fx1", "object", 1, 1, {"dsp", "fyx"});
        db.add("dsphelp", "helpfile", 1, 1, {"dsp"});
        db.add("zfx", "patcher", 1, 1, {"zobrin", "fyx"});
        db.add("zabs", "patcher", 1, 1, {"zobrin", "abstraction"});
        // No tags and validity 0, yet still listed as a patcher. The capital puts it before "abs1"
        // because names compare by character code, 'A' being 65 and 'a' 97; an order that ignored
        // case would put "abs1" first.
        db.add("Alpha", "patcher", 1, 0);
    }
    // Detaches the database while the db member still exists; the fixture destroys that member
    // only after TearDown.
    void TearDown() override { querykind_setdatabase(nullptr, nullptr); }
    filedb::Db db;
};

TEST_F(QueryKinds, WithoutADatabaseThereAreNoKindsAndLookupsFail)
{
    Kinds k;
    EXPECT_EQ(k.size(), 0) << "the Explorer then shows no query menu";
    // Set to 7 so that the 0 expected below shows the failing call resets the count as well as
    // returning -1.
    long n = 7;
    t_symbol** names = nullptr;
    t_symbol** roles = nullptr;
    EXPECT_EQ(querykind_dogeneric(gensym("patcher"), 0, &n, &names, &roles), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);
}

TEST_F(QueryKinds, TheMenuListsTenKindsInOrderWithTheirLabels)
{
    db.install();
    Kinds k;
    ASSERT_EQ(k.size(), 10);
    // The position in this list is the index the other tests pass to at(), so a change of order
    // here also moves the rows of their tables.
    const char* labels[] = {"Patchers", "Bpatchers", "Abstractions", "pfft~ Abstractions", "poly~ Abstractions",
                            "MIDI Abstractions", "Audio Abstractions", "Zobrin Abstractions", "fyx~ Patchers",
                            "zob.fyx Patchers"};
    for (long i = 0; i < 10; ++i) {
        t_symbol* label = nullptr;
        object_method(k.at(i), gensym("getlabel"), &label);
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(label->s_name, labels[i]);
        EXPECT_EQ(object_classname(k.at(i)), gensym("querykind"));
    }
}

TEST_F(QueryKinds, EachKindFindsItsFilesSortedByName)
{
    db.install();
    Kinds k;
    ASSERT_EQ(k.size(), 10);
    struct Case {
        long index;
        std::vector<std::string> found;
        const char* why;
    };
    // A file may answer several kinds: "zabs" carries zobrin and abstraction and turns up at 0, 2
    // and 7. Kinds with two tags need both, so "midionly" is missing at 5 and "dsphelp" at 8.
    const Case cases[] = {
        {0, {"Alpha", "abs1", "bp", "goneb", "midiabs", "midionly", "zabs", "zfx"}, "every patcher but flags 8 and gone without flag 2"},
        {1, {"bp"}, "tag bpatcher"},
        {2, {"abs1", "goneb", "midiabs", "zabs"}, "a gone file counts with flag 2; flags 8 never"},
        {3, {}, "nothing tagged pfft"},
        {5, {"midiabs"}, "midi and abstraction; midi alone is not enough"},
        {6, {}, "nothing tagged kux"},
        {7, {"zabs"}, "zobrin and abstraction"},
        {8, {"fx1"}, "dsp and fyx in any role; dsp alone is not enough"},
        {9, {"zfx"}, "zobrin and fyx"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> roles;
        EXPECT_EQ(execute(k.at(c.index), &roles), c.found) << c.why;
        for (const std::string& r : roles)
            EXPECT_TRUE(r == "patcher" || r == "object") << r;
    }
    std::vector<std::string> roles;
    execute(k.at(8), &roles);
    EXPECT_EQ(roles, (std::vector<std::string>{"object"})) << "column 1 is the role name";
    EXPECT_EQ(execute(k.at(2), nullptr).size(), 4u) << "without a roles pointer only names come back";
}

TEST_F(QueryKinds, AKindMadeByNameAloneAndAFailedQueryAnswerNothing)
{
    db.install();
    // A kind with neither label nor query. It belongs to no Kinds list, so the test frees it
    // itself.
    t_querykind* bare = querykind_new(gensym("objects"), nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(execute(&bare->q_ob).empty());
    // Preset to a real symbol, so the null below shows that getlabel overwrites its argument even
    // when there is no label.
    t_symbol* label = gensym("x");
    object_method(&bare->q_ob, gensym("getlabel"), &label);
    EXPECT_EQ(label, nullptr);
    object_free(bare);

    Kinds k;
    // The kinds are made before the table goes, so the failure happens inside execute. The helper
    // also checks that the names pointer stays null in that case.
    db.exec("DROP TABLE metadata");
    EXPECT_TRUE(execute(k.at(2)).empty()) << "a query that fails gives count 0";
}

TEST_F(QueryKinds, GenericLookupsByRoleOrKindAndQuotesInRoleNames)
{
    db.install();
    long n = 0;
    t_symbol** names = nullptr;
    t_symbol** roles = nullptr;
    // With the flag at 0 the symbol is matched against the files' role, and success returns 0. The
    // arrays then belong to the caller.
    ASSERT_EQ(querykind_dogeneric(gensym("helpfile"), 0, &n, &names, &roles), 0);
    EXPECT_EQ(strings(names, n), (std::vector<std::string>{"dsphelp"}));
    EXPECT_EQ(strings(roles, n), (std::vector<std::string>{"helpfile"}));
    sysmem_freeptr(names);
    sysmem_freeptr(roles);

    // With the flag a kind's own query runs; without it the name is a role.
    ASSERT_EQ(querykind_dogeneric(gensym("bpatchers"), 1, &n, &names, nullptr), 0);
    EXPECT_EQ(strings(names, n), (std::vector<std::string>{"bp"}));
    sysmem_freeptr(names);
    // The pointer still holds the array freed above, so the null expected below proves that a
    // lookup without matches clears it. No file has the role "bpatchers", which is why the same
    // name now finds nothing.
    ASSERT_EQ(querykind_dogeneric(gensym("bpatchers"), 0, &n, &names, nullptr), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);

    // Empties the recorded statements so that the one lookup below must account for the single
    // entry checked.
    db.texts.clear();
    EXPECT_EQ(querykind_dogeneric(gensym("it's') OR ('1' = '1"), 0, &n, &names, nullptr), 0)
        << "a quote in a role name is part of the name, not the end of it";
    EXPECT_EQ(n, 0);
    ASSERT_EQ(db.texts.size(), 1u);
    // SQL writes a quote inside a literal as two, so it's becomes it''s and the rest of the name
    // stays within the same literal.
    EXPECT_NE(db.texts[0].find("rolename = 'it''s'') OR (''1'' = ''1')"), std::string::npos) << db.texts[0];
}

// A drop target that wants two queries, in its order.
struct Target {
    t_object ob;
};

// Answers with one inquiry per entry, in the order the results are expected back. The first names
// a query kind and the second a plain role; both travel in the same role field.
void target_getfilesquery(Target*, t_linklist** list)
{
    *list = linklist_new();
    for (const char* r : {"bpatchers", "helpfile"}) {
        auto* e = reinterpret_cast<t_draginquiry*>(sysmem_newptrclear(sizeof(t_draginquiry)));
        e->role = gensym(r);
        e->selector = gensym("");
        linklist_append(*list, e);
    }
}

TEST_F(QueryKinds, ADropTargetGetsTheResultsOfEachQueryWithItsRole)
{
    // Kept for the life of the process, so the class is registered once even if the test is
    // repeated.
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("querykind_droptarget", nullptr, nullptr, sizeof(Target), nullptr, 0);
        class_addmethod(c, qor::as_method(target_getfilesquery), "getfilesquery", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    auto* t = static_cast<t_object*>(object_alloc(c));
    long n = -1;
    t_symbol** names = nullptr;
    t_symbol** roles = nullptr;

    // Here a missing database counts as success with no files, unlike querykind_dogeneric, which
    // returns -1.
    EXPECT_EQ(querykind_getdragfiles(t, 0, &n, &names, &roles), 0);
    EXPECT_EQ(n, 0) << "no database: nothing found";

    db.install();
    EXPECT_EQ(querykind_getdragfiles(t, 0, &n, &names, &roles), 0);
    EXPECT_EQ(strings(names, n), (std::vector<std::string>{"bp", "dsphelp"}));
    // The role given back is the one the inquiry asked for: "bp" is stored as a "patcher" but
    // comes back under "bpatchers".
    EXPECT_EQ(strings(roles, n), (std::vector<std::string>{"bpatchers", "helpfile"}));
    sysmem_freeptr(names);
    sysmem_freeptr(roles);

    object_free(t);

    t_linklist* plain = linklist_new();   // answers no inquiry: wants nothing
    // Both pointers were freed above and not reset, so the null checked for names has to come from
    // this call.
    EXPECT_EQ(querykind_getdragfiles(reinterpret_cast<t_object*>(plain), 0, &n, &names, &roles), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);
    object_free(plain);
}

}  // namespace
