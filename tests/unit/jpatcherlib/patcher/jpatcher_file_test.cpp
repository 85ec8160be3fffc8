// Patcher dictionaries: reading a document into a running patcher (attributes,
// boxes, cords, subpatchers, cords out of range) and writing it back in the
// fixed key order, so that a written document reads back to the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

struct Pass {
    t_object ob;
    void* out;
};

t_class* s_pass = nullptr;

void* pass_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<Pass*>(object_alloc(s_pass));
    inlet_new(x, nullptr);
    // The object has a single outlet, so 0 is the only outlet number a cord from it can use.
    x->out = outlet_new(x, nullptr);
    return x;
}

std::string to_json(t_dictionary* d)
{
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    // Without a handle, or with an empty one, the result is an empty string rather than a read
    // through null.
    std::string text = h && *h ? *h : "";
    object_free(w);
    return text;
}

class PatcherFile : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // The class is registered once per process, in the "box" name space, so that a newobj box
        // whose text is pfile_pass can create it.
        if (!s_pass) {
            t_class* c = class_new("pfile_pass", as_method(pass_new), nullptr, sizeof(Pass), nullptr, A_GIMME, 0);
            class_register(gensym("box"), c);
            s_pass = c;
        }
    }
    void TearDown() override
    {
        for (t_jpatcher* p : made)
            object_free(p);
    }

    // Parses the text, passes the dictionary to the patcher's constructor as its one argument,
    // then frees the dictionary. The patcher is kept in made and freed by TearDown, so tests must
    // not free it themselves. Text that does not parse fails the test and gives null.
    t_jpatcher* load(const std::string& json)
    {
        t_dictionary* d = dictionary_fromjson(json.c_str());
        // EXPECT with an explicit return, because ASSERT macros work only in functions that return
        // void.
        EXPECT_TRUE(d) << json;
        if (!d)
            return nullptr;
        t_atom a;
        atom_setobj(&a, d);
        auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
        object_free(d);
        if (p)
            made.push_back(p);
        return p;
    }

    std::string save(t_jpatcher* p)
    {
        t_dictionary* d = dictionary_new();
        EXPECT_EQ(jpatcher_appendtodictionary(p, d), QOR_ERR_NONE);
        std::string text = to_json(d);
        object_free(d);
        return text;
    }

    std::vector<t_jpatcher*> made;
};

// The id obj-1 is used both at the top and inside the subpatcher, so ids are looked up per
// patcher. The two cords run in opposite directions between the same boxes and differ in hidden
// and disabled, which lets a test tell them apart in written text.
const char* kDocument = R"({"patcher":{
  "fileversion":1,"rect":[10.0,20.0,400.0,300.0],"title":"doc",
  "boxes":[
    {"box":{"qorclass":"newobj","text":"pfile_pass","patching_rect":[10.0,10.0,60.0,22.0],"id":"obj-1"}},
    {"box":{"qorclass":"newobj","text":"pfile_pass","patching_rect":[10.0,60.0,60.0,22.0],"id":"obj-2"}},
    {"box":{"qorclass":"newobj","text":"p inner","patching_rect":[10.0,110.0,60.0,22.0],"id":"obj-3",
      "patcher":{"fileversion":1,"rect":[0.0,0.0,200.0,100.0],
        "boxes":[{"box":{"qorclass":"newobj","text":"pfile_pass","patching_rect":[5.0,5.0,60.0,22.0],"id":"obj-1"}}],
        "lines":[]}}}
  ],
  "lines":[
    {"patchline":{"source":["obj-1",0],"destination":["obj-2",0],"hidden":0,"midpoints":[],"disabled":0}},
    {"patchline":{"source":["obj-2",0],"destination":["obj-1",0],"hidden":1,"midpoints":[],"disabled":1}}
  ]}})";

TEST_F(PatcherFile, DocumentBuildsBoxesCordsAndAttributes)
{
    t_jpatcher* p = load(kDocument);
    ASSERT_TRUE(p);
    // Three, not four: the box inside the subpatcher belongs to that patcher's own list and is
    // counted below.
    EXPECT_EQ(jpatcher_getcount(p), 3);
    EXPECT_EQ(linklist_getsize(p->p_lines), 2);
    EXPECT_EQ(p->p_title, gensym("doc"));
    EXPECT_EQ(p->p_defrect.x, 10.0);
    EXPECT_EQ(p->p_defrect.width, 400.0);
    EXPECT_EQ(p->p_fileversion, 1);
    // the boxes list holds the boxes in file order: the last box of the file in front
    auto* first = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 2));
    EXPECT_EQ(first->b_id, gensym("obj-3"));
    t_object* held = jbox_getobject(first);
    // The box called "p inner" holds a patcher as its object; the check must pass before the cast.
    ASSERT_TRUE(held && jpatcher_is_patcher(held));
    auto* sub = reinterpret_cast<t_jpatcher*>(held);
    EXPECT_EQ(jpatcher_getcount(sub), 1);
}

TEST_F(PatcherFile, WrittenDocumentReadsBackToTheSameText)
{
    t_jpatcher* p = load(kDocument);
    ASSERT_TRUE(p);
    const std::string once = save(p);
    t_jpatcher* again = load(once);
    ASSERT_TRUE(again);
    const std::string twice = save(again);
    // The first written text is compared with the second, not with kDocument, because writing adds
    // keys the source does not have and lays the text out differently.
    EXPECT_EQ(once, twice);
    // the keys in their fixed order
    const char* order[] = {"\"fileversion\"", "\"appversion\"", "\"rect\"", "\"bglocked\"", "\"openinpresentation\"",
                           "\"default_fontsize\"", "\"default_fontface\"", "\"default_fontname\"", "\"gridonopen\"",
                           "\"gridsize\"", "\"gridsnaponopen\"", "\"statusbarvisible\"", "\"toolbarvisible\"",
                           "\"boxanimatetime\"", "\"imprint\"", "\"enablehscroll\"", "\"enablevscroll\"",
                           "\"devicewidth\"", "\"description\"", "\"digest\"", "\"tags\"", "\"title\"",
                           "\"boxes\"", "\"lines\"", "\"dependency_cache\""};
    size_t at = 0;
    for (const char* key : order) {
        // Each search starts where the previous key was found, so a key that appears only earlier
        // fails. The quotes are part of the key, which keeps "rect" from matching inside
        // "openrect" or "patching_rect".
        const size_t found = once.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in order in\n" << once;
        at = found;
    }
    // The document gave no openrect, so none is written.
    EXPECT_EQ(once.find("\"openrect\""), std::string::npos);
    // a subpatcher writes no dependency cache of its own: one in the whole text
    EXPECT_EQ(once.find("\"dependency_cache\""), once.rfind("\"dependency_cache\""));
    // the subpatcher is written whole, and every cord has its bend points
    EXPECT_NE(once.find("\"rect\" : [ 0.0, 0.0, 200.0, 100.0 ]"), std::string::npos) << once;
    EXPECT_NE(once.find("\"midpoints\""), std::string::npos);
    // cords keep their flags and their order
    EXPECT_LT(once.find("\"hidden\" : 0"), once.find("\"hidden\" : 1")) << once;
}

TEST_F(PatcherFile, OpenRectDecidesBetweenRectAndOpenRect)
{
    struct Case {
        const char* openrect;
        bool rect, open;
    } cases[] = {{"[0.0,0.0,0.0,0.0]", true, false}, {"[10.0,20.0,0.0,0.0]", true, true},
                 {"[10.0,20.0,300.0,200.0]", false, true}};
    // An all-zero openrect leaves only rect in the output. A place without a size, such as 10, 20,
    // 0, 0, writes both keys, and one with a size, such as 10, 20, 300, 200, writes openrect
    // alone.
    for (const Case& c : cases) {
        t_jpatcher* p = load(std::string(R"({"patcher":{"fileversion":1,"rect":[1.0,2.0,3.0,4.0],"openrect":)") +
                             c.openrect + "}}");
        ASSERT_TRUE(p);
        const std::string text = save(p);
        EXPECT_EQ(text.find("\"rect\"") != std::string::npos, c.rect) << c.openrect;
        EXPECT_EQ(text.find("\"openrect\"") != std::string::npos, c.open) << c.openrect;
    }
    // a non-zero openrect replaces defrect's place and size
    t_jpatcher* p = load(R"({"patcher":{"rect":[1.0,2.0,3.0,4.0],"openrect":[10.0,20.0,300.0,200.0]}})");
    ASSERT_TRUE(p);
    // The x of 10 and the height of 200 come from openrect; rect alone would have given 1 and 4.
    EXPECT_EQ(p->p_defrect.x, 10.0);
    EXPECT_EQ(p->p_defrect.height, 200.0);
}

TEST_F(PatcherFile, CordsThatCannotBeMadeAreDropped)
{
    // The capture has to exist before load, since the messages are posted while the cords are
    // being read.
    qortest::ConsoleCapture console;
    t_jpatcher* p = load(R"({"patcher":{"boxes":[
      {"box":{"qorclass":"newobj","text":"pfile_pass","patching_rect":[10.0,10.0,60.0,22.0],"id":"obj-1"}},
      {"box":{"qorclass":"newobj","text":"pfile_pass","patching_rect":[10.0,60.0,60.0,22.0],"id":"obj-2"}}],
      "lines":[
        {"patchline":{"source":["obj-1",5],"destination":["obj-2",0]}},
        {"patchline":{"source":["obj-8",0],"destination":["obj-9",0]}},
        {"patchline":{"source":["obj-1",-1],"destination":["obj-2",0]}},
        "not a cord", 7,
        {"patchline":{"source":["obj-1",777777777777777777770],"destination":["obj-2",0]}},
        {"patchline":{"source":["obj-1",9223372036854775807]}},
        {"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})");
    ASSERT_TRUE(p);
    // The one valid cord is last in the list, so this also shows that refused entries, including a
    // string and a bare number, do not stop the reading of those after them.
    EXPECT_EQ(linklist_getsize(p->p_lines), 1);
    // outlet numbers too large for any box, as large as a long gets: refused too
    EXPECT_EQ(console.countContaining(1, "patchcord outlet out of range: deleting patchcord"), 3u);
}

TEST_F(PatcherFile, BadValuesKeepTheDefaults)
{
    // Each value has the wrong type or the wrong number of items: a string for a rectangle, three
    // numbers for a pair, a number for the title, a dictionary where a list of boxes belongs. The
    // patcher is still created, with no boxes and its default values.
    t_jpatcher* p = load(R"({"patcher":{"rect":"wide","bgcolor":[1,2],"gridsize":[1,2,3],
      "title":7,"boxes":{"box":1},"lines":"none","default_fontname":["x"]}})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->p_defrect.width, 640.0);
    EXPECT_EQ(p->p_gridsize[0], 15.0);
    EXPECT_EQ(p->p_title, gensym(""));
    EXPECT_EQ(jpatcher_getcount(p), 0);
    EXPECT_EQ(p->p_default_fontname, gensym("Arial"));
}

TEST_F(PatcherFile, OldFileVersionScalesTheFontSize)
{
    t_jpatcher* p = load(R"({"patcher":{"fileversion":0,"default_fontsize":12.0}})");
    ASSERT_TRUE(p);
    // Sizes in version 0 are scaled by 4/3, so 12 becomes 16. The version is then 1, so the
    // converted size is not scaled again.
    EXPECT_NEAR(p->p_default_fontsize, 16.0, 1e-6);
    EXPECT_EQ(p->p_fileversion, 1);
}

// A box's saved font keys against its patcher's default font: a value the
// box already has from its patcher, one it changes, and values its setters
// convert (floored sizes, sizes of the oldest format in points, face names)
// or refuse.
TEST_F(PatcherFile, SavedFontKeysOfObjectBoxes)
{
    // The patcher and box fields are fragments of JSON, without braces or outer commas, spliced
    // into a document below. The other fields are the font the box must end up with.
    struct Case {
        const char* patcher;   // the patcher's own keys
        const char* box;       // the box's font keys
        const char* name;
        // A size of 2 is raised to the floor of 4, and the text "big" ends at 4 as well, not at
        // the patcher's 12. In version 0 a box size of 12 becomes 16, and 9 becomes 12, which
        // equals the patcher's size before scaling but not after.
        double size;
        // Faces add up as bits: "bold" gives 1, a value of 2.0 is accepted as 2, and "bold_italic"
        // gives 3. An explicit 0 overrides a patcher default of 1.
        int face;
    } cases[] = {
        {R"("fileversion":1)", R"("fontname":"Arial","fontsize":12.0,"fontface":0)", "Arial", 12.0, 0},
        {R"("fileversion":1)", R"("fontname":"Arial","fontsize":14.0)", "Arial", 14.0, 0},
        {R"("fileversion":1)", R"("fontsize":2)", "Arial", 4.0, 0},
        {R"("fileversion":1)", R"("fontsize":"big")", "Arial", 4.0, 0},
        {R"("fileversion":1)", R"("fontname":"Courier")", "Courier", 12.0, 0},
        {R"("fileversion":1)", R"("fontname":7)", "Arial", 12.0, 0},
        {R"("fileversion":1,"default_fontname":"Courier","default_fontsize":10.0)",
         R"("fontname":"Arial","fontsize":10.0)", "Arial", 10.0, 0},
        {R"("fileversion":1,"default_fontface":1)", R"("fontface":1)", "Arial", 12.0, 1},
        {R"("fileversion":1,"default_fontface":1)", R"("fontface":0)", "Arial", 12.0, 0},
        {R"("fileversion":1)", R"("fontface":"bold")", "Arial", 12.0, 1},
        {R"("fileversion":1)", R"("fontface":"bold_italic")", "Arial", 12.0, 3},
        {R"("fileversion":1)", R"("fontface":"plain")", "Arial", 12.0, 0},
        {R"("fileversion":1)", R"("fontface":2.0)", "Arial", 12.0, 2},
        {R"("fileversion":0,"default_fontsize":12.0)", R"("fontsize":12.0)", "Arial", 16.0, 0},
        {R"("fileversion":0,"default_fontsize":12.0)", R"("fontsize":9.0)", "Arial", 12.0, 0},
    };
    // with and without widths fitted to a changed font; the setting is put back
    struct KeepFit {
        char was = g_qor_fixwidth_onfontchange;
        // A destructor does the restoring because a failed ASSERT returns from the test at once,
        // and the global setting would otherwise leak into later tests.
        ~KeepFit() { g_qor_fixwidth_onfontchange = was; }
    } keep;
    for (int fit = 0; fit < 2; ++fit)
    for (const Case& c : cases) {
        // Set before load, because the box receives its font while the document is being read.
        g_qor_fixwidth_onfontchange = static_cast<char>(fit);
        t_jpatcher* p = load(std::string(R"({"patcher":{)") + c.patcher + R"(,"boxes":[{"box":{"qorclass":"newobj",)" +
                             R"("text":"pfile_pass","patching_rect":[10.0,10.0,60.0,22.0],"id":"obj-1",)" + c.box +
                             "}}]}}");
        ASSERT_TRUE(p) << c.box;
        ASSERT_EQ(jpatcher_getcount(p), 1) << c.box;
        auto* b = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 0));
        EXPECT_EQ(b->b_fontname, gensym(c.name)) << c.patcher << " " << c.box;
        EXPECT_NEAR(b->b_fontsize, c.size, 1e-6) << c.patcher << " " << c.box;
        EXPECT_EQ(b->b_fontface, c.face) << c.patcher << " " << c.box;
        // what it saves reads back to the same font
        const std::string text = save(p);
        // Comparing the reloaded font rather than the text leaves save free in how it writes the
        // keys, as long as the pair of patcher and box keys yields the same font.
        t_jpatcher* again = load(text);
        ASSERT_TRUE(again);
        auto* b2 = static_cast<t_jbox*>(linklist_getindex(again->p_boxes, 0));
        ASSERT_TRUE(b2);
        EXPECT_EQ(b2->b_fontname, b->b_fontname) << text;
        EXPECT_NEAR(b2->b_fontsize, b->b_fontsize, 1e-6) << text;
        EXPECT_EQ(b2->b_fontface, b->b_fontface) << text;
        // The saved width of 60 must survive in both passes, even when the box's font differs from
        // the default and fitting is switched on.
        EXPECT_EQ(b->b_patching_rect.width, 60.0) << c.box;
        EXPECT_EQ(b2->b_patching_rect.width, b->b_patching_rect.width) << text;
    }
}

// Entries that are not boxes, wherever they stand in the list (first, between
// boxes, last, alone), are passed over; every box entry is made, in file order.
TEST_F(PatcherFile, EntriesThatAreNotBoxesArePassedOverWhereverTheyStand)
{
    const std::string a = R"({"box":{"qorclass":"newobj","text":"pfile_pass","patching_rect":[0.0,0.0,60.0,22.0],"id":"obj-a"}})";
    const std::string b = R"({"box":{"qorclass":"newobj","text":"pfile_pass","patching_rect":[0.0,40.0,60.0,22.0],"id":"obj-b"}})";
    const struct {
        std::string boxes;
        // The ids expected in list order. For a list of box a, 7, [1,2] and box b they are obj-a
        // and obj-b, with no gap for the skipped entries.
        std::vector<std::string> ids;
    } cases[] = {
        {"[]", {}},
        {"[" + a + "]", {"obj-a"}},
        {R"(["text",)" + a + "," + b + "]", {"obj-a", "obj-b"}},
        {"[" + a + R"(,7,[1,2],)" + b + "]", {"obj-a", "obj-b"}},
        {"[" + a + "," + b + R"(,"last"])", {"obj-a", "obj-b"}},
        {"[" + a + R"(,{"notabox":1},)" + b + R"(,{}])", {"obj-a", "obj-b"}},
        {R"([1,"two",3.0])", {}},
    };
    for (const auto& c : cases) {
        t_jpatcher* p = load(R"({"patcher":{"boxes":)" + c.boxes + R"(,"lines":[]}})");
        ASSERT_TRUE(p) << c.boxes;
        std::vector<std::string> ids;
        for (long i = 0; i < jpatcher_getcount(p); ++i)
            ids.push_back(static_cast<t_jbox*>(linklist_getindex(p->p_boxes, i))->b_id->s_name);
        // Comparing whole vectors checks the number of boxes and their order together.
        EXPECT_EQ(ids, c.ids) << c.boxes;
    }
}

TEST_F(PatcherFile, StringOrderAndNullDictionary)
{
    // Not a three-way comparison like strcmp: the result is 1 when the first string sorts before
    // the second or equals it, and 0 when it sorts after. A prefix comes first, so "ab" against
    // "abc" gives 1 and the reverse gives 0.
    EXPECT_EQ(jpatcher_string_cmpfn("abc", "abd"), 1);
    EXPECT_EQ(jpatcher_string_cmpfn("abd", "abc"), 0);
    EXPECT_EQ(jpatcher_string_cmpfn("ab", "abc"), 1);
    EXPECT_EQ(jpatcher_string_cmpfn("abc", "ab"), 0);
    EXPECT_EQ(jpatcher_string_cmpfn("abc", "abc"), 1);
    t_jpatcher* p = load(R"({"patcher":{}})");
    ASSERT_TRUE(p);
    // A null dictionary or a null list of lines is answered with -1 rather than read.
    EXPECT_EQ(jpatcher_appendtodictionary(p, nullptr), -1);
    EXPECT_EQ(jpatcher_restorelines(p, 0, nullptr), -1);
}

}  // namespace
