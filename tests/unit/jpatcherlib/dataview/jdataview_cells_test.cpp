// The data view's own cell questions with a client of the test's: cell and
// column-header clues reaching the clue sink, custom painting called with its
// two doubles, indents, text lengths and units, each with and without a client
// method.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/dataview/jdatatree.h"
#include "jpatcherlib/dataview/jdataview_cells.h"
#include "method_cast.h"
#include "qor/qor.h"

// The calls under their C names, as other code declares them (the program's
// own, not handed to plug-ins).
extern "C" {
// C linkage carries no parameter types, so the linker would not notice a declaration here that
// differs from the definition. Keep the two in step by hand.
long jdataview_getcelltextlength(t_object* dv, t_symbol* colname, void* rowid, long* length);
long jdataview_colname_getvisible(t_object* dv, t_symbol* name);
void jdataview_colname_setvisible(t_object* dv, t_symbol* name, long way);
t_jdatatree* jdatatree_new(void);
}

namespace {

// The t_object has to stay the first member, because the pointer from object_alloc is used both as
// this struct and as a plain object. The client keeps no state of its own; its methods write to
// seen().
struct JdataviewCellsCellClient {
    t_object ob;
};

// One log shared by the client's methods and the clue sink, so a test can compare what was called
// and in what order. It lives as long as the process, which is why SetUp empties it.
std::vector<std::string>& seen()
{
    static std::vector<std::string> s;
    return s;
}

// Row pointers are small numbers in disguise and are never dereferenced. Row 1 sets ismessage and
// so ends in sink_message, row 2 sets usertext and ends in sink_text with user 1, and row 3 leaves
// the outputs as they came. The strings are literals, so they stay valid after the return.
void cc_clue(JdataviewCellsCellClient*, t_symbol*, void* row, char** headline, char** text, char* ismessage, char* usertext)
{
    long r = reinterpret_cast<long>(row);
    if (r == 3)
        return;                                     // no clue for row 3
    *headline = const_cast<char*>(r == 1 ? "jdataview" : "Level");
    *text = const_cast<char*>(r == 1 ? "cell" : "how loud");
    *ismessage = r == 1;
    *usertext = r == 2;
}

// Answers for the column called "named" and leaves the outputs alone for others, which makes the
// data view fall back to its stock clue. Kind 0 gives "entered" and other kinds "moved".
void cc_headerclue(JdataviewCellsCellClient*, t_jcolumn* col, long kind, char** headline, char** text, char*)
{
    if (std::string(jcolumn_getname(col)->s_name) == "named") {
        *headline = const_cast<char*>("Named");
        *text = const_cast<char*>(kind == 0 ? "entered" : "moved");
    }
}

// Logs the arguments in one line, so a double that arrived in the wrong place would show in the
// size. Row 4, selected, at 120.0 by 18.0 gives "paint c 4 1 120x18 view".
void cc_paint(JdataviewCellsCellClient*, t_object* pv, t_symbol* col, void* row, long selected, double w, double h)
{
    seen().push_back("paint " + std::string(col->s_name) + " " + std::to_string(reinterpret_cast<long>(row)) + " "
                     + std::to_string(selected) + " " + std::to_string(static_cast<int>(w)) + "x"
                     + std::to_string(static_cast<int>(h)) + (pv ? " view" : ""));
}

// The level is the row number itself, so the expected indent follows from the row: row 3 is three
// levels deep.
long cc_indentlevel(JdataviewCellsCellClient*, t_symbol*, void* row) { return reinterpret_cast<long>(row); }
void cc_textlength(JdataviewCellsCellClient*, t_symbol*, void*, long* n) { *n = 11; }

// The static local runs the lambda once, so the class is made and registered a single time however
// many tests allocate a client. The names clue, headerclue and paintme are the test's choice and
// are handed to the data view as selectors; getcellindentlevel and getcelltextlength are names the
// data view asks for by itself.
t_class* jdataview_cells_cellClientClass()
{
    static t_class* c = [] {
        t_class* k = class_new("dvcells_test_client", nullptr, nullptr, sizeof(JdataviewCellsCellClient), nullptr, 0);
        struct M { const char* name; method fn; };
        for (const M& m : {M{"clue", as_method(cc_clue)}, M{"headerclue", as_method(cc_headerclue)},
                           M{"paintme", as_method(cc_paint)}, M{"getcellindentlevel", as_method(cc_indentlevel)},
                           M{"getcelltextlength", as_method(cc_textlength)}})
            class_addmethod(k, m.fn, m.name, A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The three sink functions start their entries with different words, so the log shows which one
// was chosen as well as what it was given.
void sink_message(const char* h, const char* t) { seen().push_back(std::string("message ") + h + " " + t); }
void sink_text(long user, const char* h, const char* t)
{
    seen().push_back("text " + std::to_string(user) + " " + h + " " + t);
}
void sink_clear() { seen().push_back("clear"); }

class DataViewCells : public ::testing::Test {
protected:
    void SetUp() override
    {
        seen().clear();
        t_jdataview_cluesink sink {sink_message, sink_text, sink_clear};
        // The sink is set without naming a data view, so it would stay in place for later tests if
        // TearDown did not take it away.
        jdataview_setcluesink(&sink);
        client = static_cast<JdataviewCellsCellClient*>(object_alloc(jdataview_cells_cellClientClass()));
        dv = static_cast<t_object*>(jdataview_new());
        jdataview_setclient(dv, &client->ob);
        col = jdataview_addcolumn(dv, gensym("c"), nullptr, 1);
    }
    void TearDown() override
    {
        // The sink is removed before the objects go, and the data view is freed before the client
        // it was given.
        jdataview_setcluesink(nullptr);
        object_free(dv);
        object_free(client);
    }
    JdataviewCellsCellClient* client = nullptr;
    t_object* dv = nullptr;
    t_jcolumn* col = nullptr;
};

TEST_F(DataViewCells, CellAndHeaderCluesReachTheSink)
{
    jdataview_cellenter(dv, gensym("c"), reinterpret_cast<void*>(1));
    EXPECT_TRUE(seen().empty()) << "a column without a clue message asks nothing";
    jcolumn_setcellcluemsg(col, gensym("clue"));
    // Four calls, counting the exit, leave three entries: row 3 gets no clue and adds nothing to
    // the log.
    for (long r : {1L, 2L, 3L})
        jdataview_cellenter(dv, gensym("c"), reinterpret_cast<void*>(r));
    jdataview_cellexit(dv);
    EXPECT_EQ(seen(), (std::vector<std::string>{"message jdataview cell", "text 1 Level how loud", "clear"}));
    seen().clear();
    t_jcolumn* named = jdataview_addcolumn(dv, gensym("named"), nullptr, 1);
    jdataview_columnheadermouse(dv, col, 0);        // no header clue message yet: the stock clue
    jdataview_setcolumnheadercluemsg(dv, gensym("headerclue"));
    jdataview_columnheadermouse(dv, named, 1);
    jdataview_columnheadermouse(dv, col, 0);        // the client gives nothing: the stock clue
    // Kind 2 clears the clue without using the client's answer, which would have been logged as
    // "text 0 Named moved".
    jdataview_columnheadermouse(dv, named, 2);
    EXPECT_EQ(seen(), (std::vector<std::string>{"message jdataview columnheader", "text 0 Named moved",
                                                "message jdataview columnheader", "clear"}));
}

TEST_F(DataViewCells, CustomPaintGetsItsDoublesAndQueriesKeepTheirDefaults)
{
    t_object* view = &client->ob;                   // any object stands for the patcher view here
    // Just the first of the three calls paints: the second has a null row and the third names a
    // method the client does not have.
    jdataview_clientpaintcell(dv, gensym("paintme"), view, gensym("c"), reinterpret_cast<void*>(4), 120.0, 18.0, 1);
    jdataview_clientpaintcell(dv, gensym("paintme"), view, gensym("c"), nullptr, 120.0, 18.0, 1);
    jdataview_clientpaintcell(dv, gensym("nosuch"), view, gensym("c"), reinterpret_cast<void*>(4), 120.0, 18.0, 1);
    EXPECT_EQ(seen(), (std::vector<std::string>{"paint c 4 1 120x18 view"}));
    EXPECT_EQ(jdataview_getcellindent(dv, gensym("c"), reinterpret_cast<void*>(3)), 0) << "spacing 0: not asked";
    // The indent is level times spacing, cut to a whole number: 3 * 12.5 = 37.5 becomes 37.
    jcolumn_setindentspacing(col, 12.5);
    EXPECT_EQ(jdataview_getcellindent(dv, gensym("c"), reinterpret_cast<void*>(3)), 37);
    long n = -1;
    EXPECT_EQ(jdataview_getcelltextlength(dv, gensym("c"), reinterpret_cast<void*>(3), &n), 0);
    EXPECT_EQ(n, 11);
    // With no client the call fails with -1 and still writes the length: n held 11 from the call
    // before and is now 0.
    jdataview_setclient(dv, nullptr);
    EXPECT_EQ(jdataview_getcelltextlength(dv, gensym("c"), reinterpret_cast<void*>(3), &n), -1);
    EXPECT_EQ(n, 0);
    // Starts non-empty so that the last check shows the buffer was emptied on failure, not left
    // alone.
    char units[8] = "x";
    EXPECT_EQ(jdataview_getcellunits(dv, gensym("c"), reinterpret_cast<void*>(3), units, sizeof units), -1);
    EXPECT_STREQ(units, "");
}


TEST_F(DataViewCells, CallsUnderTheirCNames)
{
    long n = -1;
    EXPECT_EQ(jdataview_getcelltextlength(dv, gensym("c"), reinterpret_cast<void*>(3), &n), 0);
    EXPECT_EQ(n, 11);
    struct Case {
        const char* column;
        long setTo;   // -1: left alone
        long visible;
    };
    jdataview_addcolumn_hidden(dv, gensym("hid"), nullptr, 1);
    // The cases share one data view and run in order, so a later one sees what an earlier one set:
    // "c" is hidden by the fourth and shown again by the fifth. An unknown column counts as
    // visible.
    for (Case k : {Case {"c", -1, 1}, Case {"hid", -1, 0}, Case {"nosuch", -1, 1}, Case {"c", 0, 0}, Case {"c", 1, 1},
                   Case {"hid", 1, 1}}) {
        if (k.setTo >= 0)
            jdataview_colname_setvisible(dv, gensym(k.column), k.setTo);
        EXPECT_EQ(jdataview_colname_getvisible(dv, gensym(k.column)), k.visible) << k.column << " " << k.setTo;
    }
    t_jdatatree* tree = jdatatree_new();
    ASSERT_NE(tree, nullptr);
    // Symbols are unique per name, so comparing the pointers compares the names.
    EXPECT_EQ(object_classname(tree), gensym("jdatatree"));
    EXPECT_EQ(jdatatree_getclient(tree), nullptr);
    EXPECT_EQ(jdatatree_getrootitem(tree), nullptr);
    EXPECT_EQ(tree->component, nullptr);
    object_free(tree);
}

} // namespace
