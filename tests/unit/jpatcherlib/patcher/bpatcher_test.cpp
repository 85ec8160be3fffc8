// The embedded subpatcher box: loads a patcher file (arguments, ".qorpat" in
// place of an older file, the load error, the search-path warning) or its
// embedded contents, which it saves back unchanged; background modes; cords
// kept when the held patcher changes; patcher files dropped on the box; its
// context menu.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/files/pathcache_db.h"
#include "jpatcherlib/patcher/bpatcher.h"
#include "jpatcherlib/patcher/inletoutletbox.h"
#include "drag_item_support.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/legacypatcher.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Object with no state of its own. Making one records its first creation argument in s_args, which
// shows what "#1" or "#0" in a patcher file was replaced with.
struct ArgProbe {
    t_object ob;
};
t_class* s_probe = nullptr;
std::vector<t_atom> s_args;   // the first argument of each probe made

void* probe_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<ArgProbe*>(object_alloc(s_probe));
    t_atom a;
    // -1 stands for "made without arguments". Something is pushed either way, so the size of
    // s_args is also the number of probes made.
    atom_setlong(&a, -1);
    s_args.push_back(argc > 0 ? argv[0] : a);
    return x;
}

// Turns a dictionary into JSON text so that two saves can be compared as strings. The text is
// copied into the string before the writer is freed, and no output gives an empty string.
std::string jsonOf(t_dictionary* d)
{
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = h && *h ? *h : "";
    object_free(w);
    return s;
}

// One inlet wired straight to one outlet, so a box holding this patcher shows one port on each
// side and passes messages through. Its probe adds one entry to s_args per load, holding the value
// of "#1"; "#0" comes second and is not recorded.
const char* kChild = R"({"patcher":{"boxes":[
    {"box":{"qorclass":"inlet","patching_rect":[10,10,25,25],"id":"obj-1"}},
    {"box":{"qorclass":"outlet","patching_rect":[10,100,25,25],"id":"obj-2"}},
    {"box":{"qorclass":"newobj","text":"bptest_probe #1 #0","patching_rect":[60,50,80,22],"id":"obj-3"}}],
  "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

// Gives each test a patcher whose own folder is a fresh temporary one holding child.qorpat, plus a
// second folder that the patcher knows nothing of. Files written to the first are found by bare
// name; files in the second need a full path.
class BPatcher : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        if (!s_probe) {
            s_probe = class_new("bptest_probe", as_method(probe_new), nullptr, sizeof(ArgProbe), nullptr, A_GIMME, 0);
            class_register(gensym("box"), s_probe);
        }
        // The vector is static and outlives a test, so entries from the test before would upset
        // the counts.
        s_args.clear();
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/bpatcher-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        char far[] = "/tmp/bpatcher-far-XXXXXX";
        ASSERT_TRUE(mkdtemp(far));
        fardir = far;
        char name[MAX_FILENAME_CHARS];
        // Turns the folder's path into the short folder id that p_vol and jbpatcher_load work
        // with.
        ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
        write("child.qorpat", kChild);
        p = newPatcher();
        // Stands in for having opened the patcher from that folder. Without it "@name
        // child.qorpat" would not be found there.
        p->p_vol = folder;
    }
    void TearDown() override
    {
        // The patcher goes first, while the files its boxes were loaded from still exist.
        object_free(p);
        std::system(("rm -rf " + dir + " " + fardir).c_str());
    }
    // An empty "where" means the patcher's own folder; pass fardir to put the file out of its
    // reach.
    void write(const std::string& name, const std::string& text, const std::string& where = "")
    {
        std::ofstream((where.empty() ? dir : where) + "/" + name) << text;
    }
    // Makes a box at a fixed place with the given attributes added. An empty string gives a box
    // with neither a file nor contents, which several tests start from.
    t_jbox* bpatcher(const std::string& attrs)
    {
        return reinterpret_cast<t_jbox*>(
            newobject_sprintf(&p->p_ob, "@qorclass bpatcher @patching_rect 10 10 100 100 %s", attrs.c_str()));
    }
    // Gives null for a box that holds no patcher, so tests use it both to reach the contents and
    // to check that there are some.
    t_jpatcher* heldOf(t_jbox* b) { return reinterpret_cast<t_jpatcher*>(jbpatcher_getpatcher(b)); }

    std::string dir, fardir;
    short folder = 0;
    t_jpatcher* p = nullptr;
};

TEST_F(BPatcher, LoadsItsFileWithArgumentsAndPorts)
{
    t_jbox* b = bpatcher("@name child.qorpat @args 7 8");
    ASSERT_TRUE(b);
    t_jpatcher* inner = heldOf(b);
    ASSERT_TRUE(inner);
    EXPECT_EQ(b->b_bogus, 0);
    EXPECT_EQ(jbox_numinlets(b), 1);
    EXPECT_EQ(jbox_numoutlets(b), 1);
    EXPECT_EQ(jpatcher_getparentpatcher(inner), p);
    // The child holds a single probe, so one entry also shows that the file was loaded just once
    // while the box was made.
    ASSERT_EQ(s_args.size(), 1u);
    EXPECT_EQ(atom_getlong(&s_args[0]), 7) << "#1 is the first argument";

    // through the box: inlet -> inlet box -> outlet box -> outlet
    t_jbox* sink = newBox(p, "ptest_ui", {10, 200, 40, 20, 1, 1});
    ASSERT_EQ(jpatcher_connectobj(p, &b->b_ob, 0, &sink->b_ob, 0, 1, 0, 0), 0);
    events().clear();
    t_atom a;
    atom_setlong(&a, 3);
    // Sent to the box's inlet object, as a cord would deliver it. The 3 must cross the held
    // patcher and come out at the sink as one event.
    typedmess(static_cast<t_object*>(jbox_getinlet(b, 0)), gensym("int"), 1, &a);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].value, 3);
}

TEST_F(BPatcher, ObjectBoxTextNamingBpatcherLoadsTheFile)
{
    auto* b = reinterpret_cast<t_jbox*>(newobject_fromboxtext(&p->p_ob, "bpatcher child.qorpat"));
    ASSERT_TRUE(b);
    EXPECT_EQ(object_classname(b), gensym("bpatcher"));
    EXPECT_STREQ(object_attr_getsym(b, gensym("name"))->s_name, "child.qorpat");
    ASSERT_TRUE(heldOf(b));
    EXPECT_EQ(jbox_numinlets(b), 1);
}

TEST_F(BPatcher, OnlyNineArgumentsAndAUniqueNumberPerLoad)
{
    s_args.clear();
    write("count.qorpat", R"({"patcher":{"boxes":[
        {"box":{"qorclass":"newobj","text":"bptest_probe #9","patching_rect":[1,1,80,22]}},
        {"box":{"qorclass":"newobj","text":"bptest_probe #0","patching_rect":[1,40,80,22]}}]}})");
    // Twelve arguments are given on purpose: "#9" must still read 9 with three more behind it.
    ASSERT_TRUE(heldOf(bpatcher("@name count.qorpat @args 1 2 3 4 5 6 7 8 9 10 11 12")));
    ASSERT_TRUE(heldOf(bpatcher("@name count.qorpat")));
    // Two loads of two probes give four entries, 0 and 1 from the first box and 2 and 3 from the
    // second. The even ones hold "#9" and the odd ones "#0".
    ASSERT_EQ(s_args.size(), 4u);
    EXPECT_EQ(atom_getlong(&s_args[0]), 9);
    EXPECT_EQ(atom_getlong(&s_args[2]), 0) << "missing arguments are 0";
    EXPECT_NE(atom_getlong(&s_args[1]), atom_getlong(&s_args[3])) << "#0 differs between loads";
}

TEST_F(BPatcher, MissingFileLeavesAnEmptyBoxThatKeepsItsName)
{
    // The capture has to exist before the box, as the error is posted while the box is being made.
    qortest::ConsoleCapture capture;
    t_jbox* b = bpatcher("@name nosuch.qorpat");
    ASSERT_TRUE(b);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "bpatcher: error loading patcher nosuch.qorpat"));
    EXPECT_EQ(heldOf(b), nullptr);
    // The box is still created and is marked bogus instead, with no patcher and no ports. Its name
    // attribute stays as typed although nothing was found.
    EXPECT_EQ(b->b_bogus, 1);
    EXPECT_EQ(object_attr_getsym(b, gensym("name")), gensym("nosuch.qorpat"));
    EXPECT_EQ(jbox_numinlets(b), 0);
}

TEST_F(BPatcher, OlderFormatGivesWayToQorpatAndSuffixIsDroppedWhenNotFound)
{
    // The two files differ in content so that the result tells which was read: the old one has no
    // boxes, while the .qorpat one gives the box an inlet. The name attribute must change to the
    // file really used.
    write("both.pat", "qor v2; #N vpatcher 0 0 100 100; #P pop;");
    write("both.qorpat", kChild);
    t_jbox* b = bpatcher("@name both.pat");
    ASSERT_TRUE(heldOf(b));
    EXPECT_EQ(object_attr_getsym(b, gensym("name")), gensym("both.qorpat"));
    EXPECT_EQ(jbox_numinlets(b), 1);
    // an older file alone is read by the legacy reader
    write("old.pat", "qor v2; #N vpatcher 0 0 100 100; #P inlet 10 10 15; #P inlet 50 10 15; #P pop;");
    // No old.qorpat exists here, so the old text itself is loaded, and its two inlet boxes become
    // two inlets.
    t_jbox* old = bpatcher("@name old.pat");
    ASSERT_TRUE(heldOf(old));
    EXPECT_EQ(jbox_numinlets(old), 2);
    // a suffix that finds nothing is dropped
    t_jbox* bare = bpatcher("@name child.txt");
    ASSERT_TRUE(heldOf(bare));
    EXPECT_EQ(jbox_numinlets(bare), 1);
}

TEST_F(BPatcher, FileOutsideTheSearchPathIsHeldWithAWarning)
{
    write("far.qorpat", kChild, fardir);
    qortest::ConsoleCapture capture;
    // The full path lets the file load although its folder is neither the patcher's own nor on the
    // search path, so the box is filled and a warning is posted.
    t_jbox* b = bpatcher("@name " + fardir + "/far.qorpat");
    ASSERT_TRUE(heldOf(b));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_WARN, ": patcher is not in the search path"), 1u);
    // Cleared so that the next count covers the second box alone.
    capture.clear();
    ASSERT_TRUE(heldOf(bpatcher("@name child.qorpat")));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_WARN, "search path"), 0u) << "the parent's folder";
}

// Loading and the search-path check under their own names, called as a
// plug-in calls them: the atoms given become the numbered arguments; a file
// outside the search path is found only in its own folder.
TEST_F(BPatcher, LoadAndPathCheckByName)
{
    t_jbox* b = bpatcher("");
    ASSERT_TRUE(b);
    // The box was made without a file, so after this the one probe entry can come only from the
    // direct load below.
    s_args.clear();
    t_atom args[1];
    atom_setlong(args, 42);
    // Loading does not put the patcher into the box: the caller gets it back and must either hand
    // it over, as here, or free it.
    t_object* made = jbpatcher_load(b, "child.qorpat", folder, t_fourcc(0x4A534F4E), 1, args);   // 'JSON'
    ASSERT_TRUE(made);
    EXPECT_TRUE(jpatcher_is_patcher(made));
    ASSERT_EQ(s_args.size(), 1u);
    EXPECT_EQ(atom_getlong(&s_args[0]), 42) << "#1 is the first atom given";
    jbpatcher_setpatcher(b, made);   // the box takes it, and frees it with itself
    // A null box is refused with a null result.
    EXPECT_EQ(jbpatcher_load(nullptr, "child.qorpat", folder, 0, 0, nullptr), nullptr);

    write("far.qorpat", kChild, fardir);
    const t_fourcc json = 0x4A534F4E;   // 'JSON'
    // far.qorpat exists, but in a folder that neither the box's patcher nor the search path
    // covers. The answer must be 0 with a list of file types and without one, and also for a null
    // file name.
    EXPECT_EQ(jbpatcher_checkpath(b, gensym("far"), "far.qorpat", 0, nullptr, 0), 0) << "not on the search path";
    EXPECT_EQ(jbpatcher_checkpath(b, gensym("far"), "far.qorpat", 0, &json, 1), 0);
    EXPECT_EQ(jbpatcher_checkpath(b, gensym("x"), nullptr, 0, nullptr, 0), 0);
}

// The file database tags a subpatcher file (by its name without suffix) the
// first time any box loads it, and only then.
TEST_F(BPatcher, EachFileIsTaggedInTheFileDatabaseOnce)
{
    write("tagged_once.qorpat", kChild);
    // Counts the tag entries stored under the file's name without its suffix.
    auto tagged = [] { return pathcache_metadata_queuecount("tagged_once", "patcher", "tag", "bpatcher"); };
    const long before = tagged();
    // The file name is used by this test alone, so the count starts at 0 and the later 1 can come
    // only from the loads below.
    EXPECT_EQ(before, 0);
    t_jbox* first = bpatcher("@name tagged_once.qorpat");
    ASSERT_TRUE(first && heldOf(first));
    EXPECT_EQ(tagged(), 1);
    t_jbox* second = bpatcher("@name tagged_once.qorpat");
    ASSERT_TRUE(second && heldOf(second));
    // The third load skips the box attributes and calls the loader directly, which must not tag
    // again either. No box takes the result, so the test frees it.
    t_object* made = jbpatcher_load(first, "tagged_once.qorpat", folder, t_fourcc(0x4A534F4E), 0, nullptr);   // 'JSON'
    ASSERT_TRUE(made);
    object_free(made);
    EXPECT_EQ(tagged(), 1) << "loaded three times, tagged once";
}

TEST_F(BPatcher, EmbeddedContentsLoadAndSaveBackUnchanged)
{
    // Pasting the child in whole does not give valid JSON yet, since its outer braces stand where
    // a key is expected. The next steps replace it with the text between those braces.
    const std::string parent = std::string(R"({"patcher":{"boxes":[{"box":{"qorclass":"bpatcher","id":"obj-1",)") +
                               R"("patching_rect":[10,10,100,100],"embed":1,"args":[5],)" +
                               kChild + R"(}}]}})";
    // the child's text is {"patcher":...}: strip its braces to make it the box's "patcher" entry
    std::string fixed = parent;
    // Dropping the first and last characters turns {"patcher":{...}} into "patcher":{...}, which
    // fits as one more entry after "args".
    const std::string inner = std::string(kChild).substr(1, std::string(kChild).size() - 2);
    fixed.replace(fixed.find(kChild), std::string(kChild).size(), inner);
    t_dictionary* d1 = dictionary_fromjson(fixed.c_str());
    ASSERT_TRUE(d1) << fixed;
    t_atom a;
    atom_setobj(&a, d1);
    auto* p1 = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    object_free(d1);
    ASSERT_TRUE(p1);
    auto* b1 = static_cast<t_jbox*>(linklist_getindex(p1->p_boxes, 0));
    ASSERT_TRUE(heldOf(b1));
    EXPECT_EQ(jbox_numinlets(b1), 1);
    ASSERT_EQ(s_args.size(), 1u);
    // The box's saved "args" reach embedded contents just as they reach a file: "#1" in the child
    // became 5.
    EXPECT_EQ(atom_getlong(&s_args[0]), 5);

    t_dictionary* d2 = dictionary_new();
    jpatcher_appendtodictionary(p1, d2);
    const std::string text2 = jsonOf(d2);
    // The writer puts spaces round the colon, so the search text needs them too.
    EXPECT_NE(text2.find("\"embed\" : 1"), std::string::npos) << text2;
    EXPECT_NE(text2.find("\"qorclass\" : \"inlet\""), std::string::npos) << "the contents are saved in the box";
    atom_setobj(&a, d2);
    auto* p2 = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    ASSERT_TRUE(p2);
    // The second save is compared with the first, not with the hand-written text, which differs
    // from the writer's output in spacing alone. What matters is that a load and a save change
    // nothing more.
    t_dictionary* d3 = dictionary_new();
    jpatcher_appendtodictionary(p2, d3);
    EXPECT_EQ(jsonOf(d3), text2) << "saved back unchanged";
    object_free(d2);
    object_free(d3);
    object_free(p1);
    object_free(p2);
}

// The box writes the keys every box has (through the box's own writer), its
// own attributes only away from their defaults, and comes back the same.
TEST_F(BPatcher, SavedBoxKeepsTheKeysEveryBoxHasAndLeavesDefaultsOut)
{
    t_jbox* plain = bpatcher("");
    t_jbox* b = bpatcher("@args 7 @hidden 1 @presentation 1 @presentation_rect 5 6 70 80 "
                         "@background 1 @ignoreclick 1 @hint tip @annotation note @border 1");
    ASSERT_TRUE(plain && b);
    object_attr_setlong(b, gensym("embed"), 1);   // an empty patcher held in the box
    ASSERT_TRUE(heldOf(b));
    t_dictionary* d = dictionary_new();
    // Asks the single box to write itself, so no other box's keys can turn up in the text searched
    // below.
    object_method(plain, gensym("appendtodictionary"), d);
    const std::string atDefaults = jsonOf(d);
    object_free(d);
    // The keys are searched with both quotes, so "patcher" is not found inside "patcherdictionary"
    // or in the class name "bpatcher".
    for (const char* key : {"\"name\"", "\"args\"", "\"embed\"", "\"offset\"", "\"border\"", "\"bgcolor\"",
                            "\"bgmode\"", "\"clickthrough\"", "\"modulemode\"", "\"noscroll\"",
                            "\"patcherdictionary\"", "\"hidden\"", "\"patcher\""})
        EXPECT_EQ(atDefaults.find(key), std::string::npos) << key << " is at its default\n" << atDefaults;
    EXPECT_NE(atDefaults.find("\"qorclass\" : \"bpatcher\""), std::string::npos) << atDefaults;
    // With the plain box gone, the second one is the patcher's only box. The search below sees its
    // keys alone, and index 0 of the reloaded patcher is its copy.
    object_free(plain);

    d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    const std::string text = jsonOf(d);
    // Rectangles come out as floats even though they were typed as whole numbers. "numinlets" is 0
    // because the held patcher is empty.
    for (const char* key : {"\"hidden\" : 1", "\"presentation\" : 1", "\"presentation_rect\" : [ 5.0, 6.0, 70.0, 80.0 ]",
                            "\"background\" : 1", "\"ignoreclick\" : 1", "\"hint\" : \"tip\"",
                            "\"annotation\" : \"note\"", "\"args\" : [ 7 ]", "\"embed\" : 1", "\"border\" : 1",
                            "\"patching_rect\" : [ 10.0, 10.0, 100.0, 100.0 ]", "\"numinlets\" : 0"})
        EXPECT_NE(text.find(key), std::string::npos) << key << "\n" << text;

    t_atom a;
    atom_setobj(&a, d);
    auto* again = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    ASSERT_TRUE(again);
    auto* b2 = static_cast<t_jbox*>(linklist_getindex(again->p_boxes, 0));
    ASSERT_TRUE(b2 && heldOf(b2)) << text;
    EXPECT_EQ(jbox_get_hidden(&b2->b_ob), 1) << "a hidden bpatcher stays hidden";
    EXPECT_EQ(jbox_get_presentation(&b2->b_ob), 1);
    EXPECT_EQ(jbox_get_background(&b2->b_ob), 1);
    EXPECT_EQ(jbox_get_ignoreclick(&b2->b_ob), 1);
    t_dictionary* d2 = dictionary_new();
    jpatcher_appendtodictionary(again, d2);
    EXPECT_EQ(jsonOf(d2), text) << "written back the same";
    object_free(d2);
    object_free(d);
    object_free(again);
}

TEST_F(BPatcher, BackgroundModes)
{
    write("red.qorpat", R"({"patcher":{"bgcolor":[1,0,0,1],"boxes":[]}})");
    // The file is red and the box blue, so the colour that ends up in the held patcher shows which
    // of the two was used. No mode is given, so the first check sees the default.
    t_jbox* b = bpatcher("@name red.qorpat @bgcolor 0 0 1 1");
    t_jpatcher* inner = heldOf(b);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->p_bgcolor.alpha, 0) << "mode 0: transparent";
    // The alpha has to return from 0 to 1 along with the red, so the patcher's own colour must
    // have outlived the transparent mode.
    object_attr_setlong(b, gensym("bgmode"), 1);
    EXPECT_EQ(inner->p_bgcolor.red, 1);
    EXPECT_EQ(inner->p_bgcolor.alpha, 1) << "mode 1: the patcher's own colour";
    object_attr_setlong(b, gensym("bgmode"), 2);
    EXPECT_EQ(inner->p_bgcolor.blue, 1);
    EXPECT_EQ(inner->p_bgcolor.red, 0) << "mode 2: the box's colour";
}

// A client that counts the "attr_modified" notices of one attribute.
struct OffsetWatcher {
    t_object ob;
    long notices;
};

// Counts one kind of notice and ignores the rest, so changes to other attributes of the box cannot
// disturb the number. The notice's data is the attribute object, which is asked for its name after
// the null check.
t_errorcode offsetwatcher_notify(OffsetWatcher* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    if (msg == gensym("attr_modified") && data &&
        static_cast<t_symbol*>(object_method(data, gensym("getname"))) == gensym("offset"))
        ++x->notices;
    return QOR_ERR_NONE;
}

// The offset changes only when it differs: setting the same offset again
// moves nothing and tells nobody; a new one is stored and told once.
TEST_F(BPatcher, SettingTheSameOffsetAgainSendsNoNotice)
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("bptest_offsetwatcher", nullptr, nullptr, sizeof(OffsetWatcher), nullptr, 0);
        class_addmethod(c, as_method(offsetwatcher_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    t_jbox* b = bpatcher("@name child.qorpat");
    ASSERT_TRUE(b);
    // The class has no creation method, so the object is allocated directly and its counter set by
    // hand.
    auto* w = static_cast<OffsetWatcher*>(object_alloc(c));
    w->notices = 0;
    // Makes the watcher a client of the box, after which the box's notices arrive in
    // offsetwatcher_notify.
    object_attach_byptr_register(w, b, gensym("box"));
    struct Step {
        double x, y;
        long notices;   // after the step, counted from the start
        const char* what;
    };
    // The notice counts are running totals: 0, 1, 1, 2, 2. The fourth step changes y alone, from
    // 30 to 31, and must still count as a new offset.
    const Step steps[] = {
        {0, 0, 0, "the offset it already has"},
        {20, 30, 1, "a new offset"},
        {20, 30, 1, "the same again"},
        {20, 31, 2, "one coordinate changed"},
        {20, 31, 2, "the same once more"},
    };
    for (const Step& s : steps) {
        jbpatcher_setoffset(b, s.x, s.y);
        // Starting from -1, a value that no step sets, makes a getter that writes nothing show up
        // as a failure.
        double ox = -1, oy = -1;
        jbpatcher_getoffset(b, &ox, &oy);
        EXPECT_EQ(ox, s.x) << s.what;
        EXPECT_EQ(oy, s.y) << s.what;
        EXPECT_EQ(w->notices, s.notices) << s.what;
    }
    // Detached before it is freed, so the box does not keep a client that no longer exists.
    object_detach_byptr(w, b);
    object_free(w);
}

TEST_F(BPatcher, EmbedSwitchAndPatcherDictionary)
{
    t_jbox* b = bpatcher("");
    ASSERT_TRUE(b);
    EXPECT_EQ(heldOf(b), nullptr);
    object_attr_setlong(b, gensym("embed"), 1);
    ASSERT_TRUE(heldOf(b)) << "embed on an empty box gives it an empty patcher";
    EXPECT_EQ(jpatcher_getcount(heldOf(b)), 0);
    // With no file name to fall back on, switching embed off leaves nothing to hold.
    object_attr_setlong(b, gensym("embed"), 0);
    EXPECT_EQ(heldOf(b), nullptr) << "off with no name: empty again";
    t_atom n;
    atom_setlong(&n, 3);
    // This attribute does not take a plain number; setting it to 3 must return an error.
    EXPECT_NE(object_attr_setvalueof(b, gensym("patcherdictionary"), 1, &n), 0);
}

TEST_F(BPatcher, NewHeldPatcherKeepsTheCordsThatFit)
{
    write("two.qorpat", R"({"patcher":{"boxes":[
        {"box":{"qorclass":"inlet","patching_rect":[10,10,25,25]}},
        {"box":{"qorclass":"inlet","patching_rect":[50,10,25,25]}}]}})");
    // The child has one inlet and the next file has two, so inlet 0 exists on both sides of the
    // change and its cord can stay.
    t_jbox* b = bpatcher("@name child.qorpat");
    t_jbox* src = newBox(p, "ptest_ui", {10, 200, 40, 20, 1, 1});
    ASSERT_EQ(jpatcher_connectobj(p, &src->b_ob, 0, &b->b_ob, 0, 1, 0, 0), 0);
    // Setting the name on an existing box loads the new file and replaces the held patcher.
    object_attr_setsym(b, gensym("name"), gensym("two.qorpat"));
    ASSERT_EQ(jbox_numinlets(b), 2);
    ASSERT_EQ(jpatcher_list_items(p->p_lines).size(), 1u);
    auto* l = static_cast<t_jpatchline*>(linklist_getindex(p->p_lines, 0));
    EXPECT_EQ(l->box2, b);
    // The cord must point to the box's present inlet object. A matching index would not be enough,
    // since the ports were replaced along with the patcher.
    EXPECT_EQ(l->inlet, jbox_getinlet(b, 0));
}

// A cord into a box that holds nothing yet grows a placeholder inlet; when
// the box takes a patcher, the cord moves to the patcher's inlet and the
// placeholder goes.
TEST_F(BPatcher, PlaceholderPortsGiveWayToTheHeldPatchersPorts)
{
    t_jbox* b = bpatcher("");
    t_jbox* src = newBox(p, "ptest_ui", {200, 10, 40, 20, 1, 1});
    ASSERT_TRUE(b && src);
    ASSERT_TRUE(connect(p, src, 0, b, 0)) << "an empty box grows the inlet the cord needs";
    ASSERT_EQ(jbox_numinlets(b), 1);
    // Kept only to compare addresses. The placeholder is gone once the box takes a patcher, so
    // this pointer must not be followed later.
    void* placeholder = jbox_getinlet(b, 0);
    object_attr_setsym(b, gensym("name"), gensym("child.qorpat"));
    ASSERT_TRUE(heldOf(b));
    ASSERT_EQ(linklist_getsize(p->p_lines), 1);
    auto* l = static_cast<t_jpatchline*>(linklist_getindex(p->p_lines, 0));
    EXPECT_EQ(l->box1, src);
    EXPECT_EQ(l->inlet, jbox_getinlet(b, 0)) << "the cord reaches the held patcher's inlet";
    EXPECT_NE(l->inlet, placeholder);
    EXPECT_EQ(jbox_numinlets(b), 1);

    // an empty box freed with its placeholder ports and their cords
    t_jbox* empty = bpatcher("");
    // Ports grow up to the one asked for: a cord to inlet 2 makes three inlets, and one from
    // outlet 1 makes two outlets.
    ASSERT_TRUE(connect(p, src, 0, empty, 2));
    ASSERT_TRUE(connect(p, empty, 1, src, 0));
    EXPECT_EQ(jbox_numinlets(empty), 3);
    EXPECT_EQ(jbox_numoutlets(empty), 2);
    // Freeing the box must take both of its cords along, one coming in and one going out, which
    // brings the patcher from three cords back to one.
    object_free(empty);
    EXPECT_EQ(linklist_getsize(p->p_lines), 1) << "only the cord into the loaded box is left";
}

TEST_F(BPatcher, LegacyArgumentsAndPop)
{
    t_dictionary* d = dictionary_new();
    t_atom av[9];
    for (int i = 0; i < 6; ++i)
        atom_setlong(av + i, (i + 1) * 10);
    // The first six atoms are the numbers 10 to 60. Then come the file name, a flags value, and
    // the arguments for the contents.
    atom_setsym(av + 6, gensym("child.qorpat"));
    atom_setlong(av + 7, 3);
    atom_setlong(av + 8, 42);
    // Five atoms stop short of the file name, so the call is refused with -1.
    EXPECT_EQ(jbpatcher_stdargs(d, gensym("bpatcher"), 5, av), -1);
    ASSERT_EQ(jbpatcher_stdargs(d, gensym("bpatcher"), 9, av), 0);
    t_symbol* name = nullptr;
    dictionary_getsym(d, gensym("name"), &name);
    EXPECT_EQ(name, gensym("child.qorpat"));
    t_atom_long v = 0;
    // The flags value 3 turns embed on, as the 2 in the text below does.
    dictionary_getlong(d, gensym("embed"), &v);
    EXPECT_EQ(v, 1);
    dictionary_getlong(d, gensym("border"), &v);
    EXPECT_EQ(v, 1);
    long ac = 0;
    t_atom* args = nullptr;
    dictionary_getatoms(d, gensym("args"), &ac, &args);
    // Only what follows the flags counts as an argument, so "args" holds the single value 42.
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(args), 42);
    object_free(d);

    // legacy text: an embedded box, then the text of its contents and "#BP pop"
    const char* text = "qor v2; #N vpatcher 0 0 400 400; #P bpatcher 10 10 100 100 0 0 <none> 2;"
                       "#N vpatcher 0 0 100 100; #P inlet 10 10 15; #P pop; #BP pop; #P pop;";
    auto* q = reinterpret_cast<t_jpatcher*>(
        jpatcher_fromlegacytext("bp.pat", text, static_cast<long>(std::strlen(text)), 0, nullptr));
    ASSERT_TRUE(q);
    ASSERT_EQ(jpatcher_getcount(q), 1);
    auto* bp = static_cast<t_jbox*>(linklist_getindex(q->p_boxes, 0));
    ASSERT_EQ(object_classname(bp), gensym("bpatcher"));
    ASSERT_TRUE(heldOf(bp)) << "the text's patcher became the box's contents";
    EXPECT_EQ(jbox_numinlets(bp), 1);
    EXPECT_EQ(object_attr_getlong(bp, gensym("embed")), 1);
    EXPECT_EQ(gensym("#BP")->s_thing, nullptr) << "pop gave #BP back";
    object_free(q);

    // text whose contents never start: "pop" would put the outer patcher into its own box
    qortest::ConsoleCapture capture;
    // There is no second "#N vpatcher" here, so "#P pop" closes the outer patcher itself and "#BP
    // pop" then offers that patcher to a box inside it. Accepting would make a patcher its own
    // contents, so the box must refuse and stay empty.
    const char* broken = "qor v2; #N vpatcher 0 0 400 400; #P bpatcher 10 10 100 100 0 0 <none> 2;"
                         "#P outlet 10 10 15; #P pop; #BP pop;";
    auto* r = reinterpret_cast<t_jpatcher*>(
        jpatcher_fromlegacytext("broken.pat", broken, static_cast<long>(std::strlen(broken)), 0, nullptr));
    ASSERT_TRUE(r);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "bpatcher: a patcher cannot hold itself"));
    auto* held = static_cast<t_jbox*>(linklist_getindex(r->p_boxes, 1));
    EXPECT_EQ(heldOf(held), nullptr);
    object_free(r);
}

TEST_F(BPatcher, BoxesWaitingForLegacyContentsMayGoInAnyOrder)
{
    t_symbol* bp = gensym("#BP");
    // What the name was bound to beforehand, which has to be restored once the last waiting box is
    // gone.
    void* before = bp->s_thing;
    // each embedded box made without contents is named "#BP" until its contents come
    t_jbox* a = bpatcher("@embed 1");
    t_jbox* b = bpatcher("@embed 1");
    t_jbox* c = bpatcher("@embed 1");
    ASSERT_TRUE(a && b && c);
    // The newest waiting box holds the name, since the contents that follow in the text belong to
    // it.
    EXPECT_EQ(bp->s_thing, static_cast<void*>(&c->b_ob));
    // freed out of order: the name never falls back to a freed box
    object_free(b);
    EXPECT_EQ(bp->s_thing, static_cast<void*>(&c->b_ob));
    object_free(a);
    EXPECT_EQ(bp->s_thing, static_cast<void*>(&c->b_ob));
    // Both older boxes are gone by now, so the name must skip them and return to its value from
    // before the test.
    object_free(c);
    EXPECT_EQ(bp->s_thing, before) << "the name goes back to what it was";

    t_jbox* d = bpatcher("@embed 1");
    t_jbox* e = bpatcher("@embed 1");
    // The shortest case of the same rule: the older box goes first, and when the newer one follows
    // there is no box left to hand the name to.
    object_free(d);
    object_free(e);
    EXPECT_EQ(bp->s_thing, before);
}

// Adds an unlocked view of the patcher and keeps the drag objects a test makes, so that they can
// be offered to a box and freed afterwards.
class BPatcherDrop : public BPatcher {
protected:
    void SetUp() override
    {
        BPatcher::SetUp();
        v = newView(p);
        v->locked = p->p_locked = 0;
    }
    void TearDown() override
    {
        // Teardown runs backwards: the drags first, then the view, then the patcher it shows in
        // the base class.
        for (t_object* o : made)
            object_free(o);
        freeView(p, v);
        BPatcher::TearDown();
    }
    t_object* drag(const char* role, const char* name)
    {
        return dragtest::newDrag(role, name, made);
    }
    // Asks the box what it would do with a drag and returns the descriptions of its actions. The
    // action list is cleared first so that an earlier question leaves nothing behind; a box that
    // does not accept the drag gives an empty list.
    std::vector<std::string> offers(t_jbox* b, t_object* d)
    {
        jdrag_clearactions(d);
        std::vector<std::string> out;
        if (!object_method(b, gensym("acceptsdrag"), d, &v->ob))
            return out;
        for (long i = 0; i < jdrag_actioncount(d); ++i)
            out.push_back(jdrag_actiondescription(d, i));
        return out;
    }
    t_jpatchercontroller* ctl() { return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob)); }
    View* v = nullptr;
    std::vector<t_object*> made;
};

TEST_F(BPatcherDrop, APatcherFileDroppedOnTheBoxReplacesItsContentsAsOneStep)
{
    // Two outlets against the child's one, so the number of outlets shows which file the box
    // holds.
    write("other.qorpat", R"({"patcher":{"boxes":[
        {"box":{"qorclass":"outlet","patching_rect":[10,100,25,25],"id":"obj-1"}},
        {"box":{"qorclass":"outlet","patching_rect":[60,100,25,25],"id":"obj-2"}}],"lines":[]}})");
    t_jbox* b = bpatcher("@name child.qorpat");
    ASSERT_TRUE(heldOf(b));
    // Empties the undo history, so the checks after the drop see the drop's own step and nothing
    // from the setup.
    while (jpatchercontroller_canundo(ctl()))
        jpatchercontroller_undo(ctl());
    using A = std::vector<std::string>;
    struct Case {
        const char* role;
        A offered;
    };
    // The file name is the same in all four cases, so the drag's role alone decides. The box takes
    // patchers and help files and offers nothing for the other two.
    for (const Case& c : {Case{"patcher", A{"Set Patcher"}}, Case{"helpfile", A{"Set Patcher"}},
                          Case{"audiofile", A{}}, Case{"file", A{}}}) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ(offers(b, drag(c.role, "other.qorpat")), c.offered);
    }

    t_object* d = drag("patcher", "other.qorpat");
    // Asked again with a fresh drag, so its action list is filled by the time the drop is sent.
    ASSERT_EQ(offers(b, d), A{"Set Patcher"});
    double xy[2] = {20, 20};
    object_method(b, gensym("dragdrop"), d, &v->ob, xy);
    EXPECT_EQ(object_attr_getsym(b, gensym("name")), gensym("other.qorpat"));
    ASSERT_TRUE(heldOf(b));
    EXPECT_EQ(jbox_numoutlets(b), 2) << "the dropped file's contents";
    ASSERT_TRUE(jpatchercontroller_canundo(ctl()));
    jpatchercontroller_undo(ctl());
    EXPECT_EQ(object_attr_getsym(b, gensym("name")), gensym("child.qorpat"));
    EXPECT_EQ(jbox_numoutlets(b), 1) << "undo brings the old file back";
    // A single undo must restore both the name and the contents and leave the history empty. Two
    // recorded steps would still leave one to undo here.
    EXPECT_FALSE(jpatchercontroller_canundo(ctl())) << "one step";

    // the drop target: the box itself unlocked, its patcher's contents locked
    EXPECT_EQ(object_method(b, gensym("dragtarget"), reinterpret_cast<void*>(t_ptr_int(0))), static_cast<void*>(b));
    EXPECT_EQ(object_method(b, gensym("dragtarget"), reinterpret_cast<void*>(t_ptr_int(1))),
              static_cast<void*>(heldOf(b)));
}

TEST_F(BPatcherDrop, TheContextMenuOffersTheOriginalOrANewPatcherAndANewView)
{
    auto labels = [](t_jbox* b, long* count) {
        std::vector<std::string> out;
        t_linklist* l = linklist_new();
        // The list holds symbols it does not own. The flag keeps the list from freeing them when
        // it is freed itself.
        linklist_flags(l, OBJ_FLAG_REF);
        *count = 0;
        object_method(b, gensym("contextmenu"), count, l);
        for (long i = 0; i < linklist_getsize(l); ++i)
            out.push_back(static_cast<t_symbol*>(linklist_getindex(l, i))->s_name);
        object_free(l);
        return out;
    };
    long count = -1;
    t_jbox* file = bpatcher("@name child.qorpat");
    // The labels use the file name without its suffix.
    EXPECT_EQ(labels(file, &count), (std::vector<std::string>{"Open Original child", "New View of child"}));
    EXPECT_EQ(count, 2);
    t_jbox* empty = bpatcher("");
    EXPECT_TRUE(labels(empty, &count).empty());
    EXPECT_EQ(count, 0) << "no patcher, no items";
    // Items are numbered from 1 in the order of the labels; a box without items gives null.
    EXPECT_EQ(jbpatcher_contextmenu_item(empty, 1), nullptr);

    // the original file opens as a patcher of its own
    t_object* opened = jbpatcher_contextmenu_item(file, 1);
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(jpatcher_is_patcher(opened));
    // The opened patcher is a second copy loaded from the file, with the child's three boxes and
    // no box around it. The one held in the box stays where it is, and the caller owns the new
    // one.
    EXPECT_NE(opened, reinterpret_cast<t_object*>(heldOf(file)));
    EXPECT_EQ(jpatcher_getcount(reinterpret_cast<t_jpatcher*>(opened)), 3);
    EXPECT_EQ(reinterpret_cast<t_jpatcher*>(opened)->p_box, nullptr);
    object_free(opened);

    // embedded contents go into a new patcher
    t_jbox* embedded = bpatcher("");
    object_attr_setlong(embedded, gensym("embed"), 1);   // an empty patcher held in the box
    ASSERT_TRUE(heldOf(embedded));
    // The boxes are made in the held patcher directly, which gives the copy below something to be
    // counted by.
    newobject_sprintf(&heldOf(embedded)->p_ob, "@qorclass outlet @patching_rect 10 50 20 20");
    newobject_sprintf(&heldOf(embedded)->p_ob, "@qorclass inlet @patching_rect 10 10 20 20");
    const std::vector<std::string> l = labels(embedded, &count);
    ASSERT_EQ(l.size(), 2u);
    // The name that ends these labels is not fixed by the test, so only their beginnings are
    // compared: rfind from position 0 returns 0 when the text starts that way.
    EXPECT_EQ(l[0].rfind("New Patcher With Contents of ", 0), 0u) << l[0];
    EXPECT_EQ(l[1].rfind("New View of ", 0), 0u) << l[1];
    // For embedded contents item 1 makes a copy, so both patchers must end up with two boxes and
    // freeing the copy must not touch the held one.
    t_object* copy = jbpatcher_contextmenu_item(embedded, 1);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(jpatcher_is_patcher(copy));
    EXPECT_EQ(jpatcher_getcount(reinterpret_cast<t_jpatcher*>(copy)), 2) << "the held patcher's boxes";
    EXPECT_EQ(jpatcher_getcount(heldOf(embedded)), 2) << "the held patcher keeps them";
    object_free(copy);
}

}  // namespace
