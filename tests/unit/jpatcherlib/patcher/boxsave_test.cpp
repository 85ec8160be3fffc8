// Box entries in patcher documents: the keys a box writes and their order,
// attributes left out at their defaults (written with "imprint"), frozen
// "#1" texts and frozen attributes, instance attributes, and documents that
// read back to the same bytes.
#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "console_capture.h"
#include "core/files/loader.h"
#include "core/files/loader_patcher.h"
#include "internals/builtins.h"
#include "jpatcherlib/patcher/boxsave.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

std::string to_json(t_dictionary* d)
{
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string text = h && *h ? *h : "";
    object_free(w);
    return text;
}

std::string fixture(const std::string& name)
{
    // a relative source path is relative to the build folder, the parent of the test program's folder
    std::string dir = __FILE__;
    if (dir[0] != '/') {
        char exe[4096] = {0};
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string build = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
        build = build.substr(0, build.rfind('/'));
        build = build.substr(0, build.rfind('/'));
        dir = build + "/" + dir;
    }
    dir = dir.substr(0, dir.rfind('/'));
    std::ifstream in(dir + "/fixtures/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class BoxSave : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        internals_initclass();
    }
    void TearDown() override
    {
        for (t_jpatcher* p : made)
            object_free(p);
    }

    t_jpatcher* load(const std::string& json)
    {
        t_dictionary* d = dictionary_fromjson(json.c_str());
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

    std::string entry(t_jbox* b)
    {
        t_dictionary* d = dictionary_new();
        object_method(b, gensym("appendtodictionary"), d);
        std::string text = to_json(d);
        object_free(d);
        return text;
    }

    std::vector<t_jpatcher*> made;
};

// The appversion block of this build, so that fixtures written by another
// version compare on everything else.
std::string current_version(std::string text, const std::string& now)
{
    for (const char* key : {"\"major\" : ", "\"minor\" : ", "\"revision\" : "}) {
        const std::regex field(std::string(key) + "[0-9]+");
        std::smatch m;
        if (std::regex_search(now, m, field))
            text = std::regex_replace(text, field, m.str());
    }
    return text;
}

TEST_F(BoxSave, HandWrittenDocumentBuildsFiresAndSavesInKeyOrder)
{
    qortest::ConsoleCapture capture;
    char tmpl[] = "/tmp/boxsave-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string path = std::string(tmpl) + "/handwritten.qorpat";
    std::ofstream(path, std::ios::binary) << fixture("handwritten.qorpat");
    auto* p = static_cast<t_jpatcher*>(fileload(path.c_str(), 0));
    std::system((std::string("rm -rf ") + tmpl).c_str());
    ASSERT_TRUE(p);
    made.push_back(p);
    // loadbang -> t b b -> + 1 -> print out: the load ran the patch once
    std::vector<std::string> posted;
    for (const qortest::CapturedLine& l : capture.lines(POSTLEVEL_POST))
        posted.push_back(std::string(l.name ? l.name->s_name : "") + ": " + l.text);
    EXPECT_EQ(posted, (std::vector<std::string>{"out: 1"}));
    const std::string written = save(p);
    const std::string expected = fixture("written.qorpat");
    EXPECT_EQ(written, current_version(expected, written));
}

TEST_F(BoxSave, AMissingAbstractionKeepsItsPlaceTextAndCords)
{
    qortest::ConsoleCapture capture;
    const char* doc = R"({"patcher":{"fileversion":1,"boxes":[
      {"box":{"qorclass":"newobj","text":"loadbang","patching_rect":[1.0,1.0,60.0,22.0],"id":"obj-1"}},
      {"box":{"qorclass":"newobj","text":"nosuchabstraction 1 2","patching_rect":[1.0,40.0,60.0,22.0],"id":"obj-2"}},
      {"box":{"qorclass":"newobj","text":"print done","patching_rect":[1.0,80.0,60.0,22.0],"id":"obj-3"}}],
     "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
              {"patchline":{"source":["obj-2",1],"destination":["obj-3",0]}},
              {"patchline":{"source":["obj-1",0],"destination":["obj-3",0]}}]}})";
    char tmpl[] = "/tmp/boxsave-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string path = std::string(tmpl) + "/missing.qorpat";
    std::ofstream(path, std::ios::binary) << doc;
    auto* p = static_cast<t_jpatcher*>(fileload(path.c_str(), 0));
    std::system((std::string("rm -rf ") + tmpl).c_str());
    ASSERT_TRUE(p);
    made.push_back(p);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "nosuchabstraction: No such object"))
        << ::testing::PrintToString(capture.texts());
    // the rest of the patch was built and ran
    EXPECT_EQ(jpatcher_getcount(p), 3);
    EXPECT_EQ(linklist_getsize(p->p_lines), 3);
    bool done = false;
    for (const qortest::CapturedLine& l : capture.lines(POSTLEVEL_POST))
        done = done || (l.name == gensym("done") && l.text == "bang");
    EXPECT_TRUE(done) << ::testing::PrintToString(capture.texts());
    // the placeholder writes the entry it was made from, and its cords
    const std::string once = save(p);
    EXPECT_NE(once.find("\"text\" : \"nosuchabstraction 1 2\""), std::string::npos) << once;
    EXPECT_NE(once.find("\"source\" : [ \"obj-2\", 1 ]"), std::string::npos) << once;
    t_jpatcher* again = load(once);
    ASSERT_TRUE(again);
    EXPECT_EQ(save(again), once);
}

TEST_F(BoxSave, WrittenDocumentReadsBackByteForByte)
{
    const std::string text = fixture("written.qorpat");
    t_jpatcher* p = load(text);
    ASSERT_TRUE(p);
    const std::string once = save(p);
    EXPECT_EQ(once, current_version(text, once));
    t_jpatcher* again = load(once);
    ASSERT_TRUE(again);
    EXPECT_EQ(save(again), once);
}

// Boxes whose document holds their own values for their class's defaults,
// beside boxes that hold none, write back the document a save wrote for them
// (the fixture), and read back to it. So do boxes whose class is missing: an
// object box whose text names nothing, and an interface box of an unknown
// class, which write the entries they were made from followed by their class's
// defaults in the order the class declared them, the same in every run.
TEST_F(BoxSave, SavedValuesOfClassDefaultsAreWrittenBackByteForByte)
{
    t_jpatcher* p = load(fixture("defaults.qorpat"));
    ASSERT_TRUE(p);
    const std::string once = save(p);
    EXPECT_EQ(once, current_version(fixture("defaults_written.qorpat"), once));
    t_jpatcher* again = load(once);
    ASSERT_TRUE(again);
    EXPECT_EQ(save(again), once);
}

const char* kOneBox = R"({"patcher":{%ARGS%"boxes":[{"box":{"qorclass":"newobj","text":"%TEXT%",
  "patching_rect":[10.0,10.0,40.0,22.0],"id":"obj-1"%EXTRA%}}]}})";

std::string one_box(const std::string& text, const std::string& extra = "", const std::string& args = "")
{
    std::string s = kOneBox;
    s.replace(s.find("%ARGS%"), 6, args);
    s.replace(s.find("%TEXT%"), 6, text);
    s.replace(s.find("%EXTRA%"), 7, extra);
    return s;
}

t_jbox* first_box(t_jpatcher* p)
{
    return static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 0));
}

TEST_F(BoxSave, AttributesAtTheirDefaultsAreLeftOutUnlessImprint)
{
    struct Case {
        const char* key;
        bool plain;     // written without imprint
        bool imprint;   // written with imprint
    };
    const Case cases[] = {
        {"\"qorclass\"", true, true},         {"\"text\"", true, true},
        {"\"patching_rect\"", true, true},    {"\"id\"", true, true},
        {"\"numinlets\"", true, true},        {"\"fontname\"", true, true},
        {"\"presentation_rect\"", false, true}, {"\"hidden\"", false, true},
        {"\"background\"", false, true},      {"\"ignoreclick\"", false, true},
        {"\"presentation\"", false, true},    {"\"varname\"", false, false},
        {"\"hint\"", false, false},           {"\"frozen_box_attributes\"", false, false},
        {"\"saved_attribute_attributes\"", false, false}, {"\"linecount\"", false, false},
    };
    t_jpatcher* p = load(one_box("+ 1"));
    ASSERT_TRUE(p);
    const std::string plain = entry(first_box(p));
    p->p_imprint = 1;
    const std::string imprint = entry(first_box(p));
    for (const Case& c : cases) {
        EXPECT_EQ(plain.find(c.key) != std::string::npos, c.plain) << c.key << "\n" << plain;
        EXPECT_EQ(imprint.find(c.key) != std::string::npos, c.imprint) << c.key << "\n" << imprint;
    }
    EXPECT_NE(imprint.find("\"presentation_rect\" : [ 0.0, 0.0, 0.0, 0.0 ]"), std::string::npos) << imprint;
    // the first keys in their order
    const size_t cls = plain.find("\"qorclass\""), text = plain.find("\"text\""), rect = plain.find("\"patching_rect\"");
    EXPECT_LT(cls, text);
    EXPECT_LT(text, rect);
}

// A plug-in box whose attribute "knob" takes its default from the per-class
// defaults ("defaultname" 5) rather than from a "default" of its own.
struct Knobbed {
    t_jbox b;
    t_atom_long knob;
};

void* knobbed_new(t_symbol*, long argc, t_atom* argv)
{
    t_class* c = class_findbyname(gensym("box"), gensym("bsave_knobbed"));
    auto* x = static_cast<Knobbed*>(object_alloc(c));
    if (!x || jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE)
        return nullptr;
    x->b.b_object = &x->b.b_ob;
    x->knob = 5;
    jbox_ready(&x->b);
    return x;
}

void knobbed_free(Knobbed* x)
{
    jbox_free(&x->b);
}

TEST_F(BoxSave, AnAttributeWithADefaultNameIsLeftOutAtTheClassDefault)
{
    if (!class_findbyname(gensym("box"), gensym("bsave_knobbed"))) {
        t_class* c = class_new("bsave_knobbed", as_method(knobbed_new), as_method(knobbed_free), sizeof(Knobbed),
                               nullptr, A_GIMME, 0);
        jbox_initclass(c, 0);
        class_addattr(c, attr_offset_new("knob", gensym("long"), 0, nullptr, nullptr, offsetof(Knobbed, knob)));
        t_atom five, one;
        atom_setlong(&five, 5);
        atom_setlong(&one, 1);
        class_attr_addattr_atoms(c, "knob", "save", gensym("long"), 0, 1, &one);
        class_attr_addattr_atoms(c, "knob", "defaultname", gensym("long"), 0, 1, &five);
        class_register(gensym("box"), c);
    }
    t_jpatcher* p = load(R"({"patcher":{"boxes":[{"box":{"qorclass":"bsave_knobbed",
      "patching_rect":[10.0,10.0,40.0,22.0],"id":"obj-1"}}]}})");
    ASSERT_TRUE(p);
    t_jbox* b = first_box(p);
    ASSERT_TRUE(b);
    ASSERT_EQ(object_classname(b), gensym("bsave_knobbed"));
    EXPECT_EQ(jbox_isdefaultattribute(&b->b_ob, gensym("knob")), 1);
    EXPECT_EQ(entry(b).find("\"knob\""), std::string::npos) << entry(b);

    object_attr_setlong(b, gensym("knob"), 7);
    EXPECT_EQ(jbox_isdefaultattribute(&b->b_ob, gensym("knob")), 0);
    EXPECT_NE(entry(b).find("\"knob\" : 7"), std::string::npos) << entry(b);

    object_attr_setlong(b, gensym("knob"), 5);
    p->p_imprint = 1;
    EXPECT_NE(entry(b).find("\"knob\" : 5"), std::string::npos) << "imprint writes every attribute\n" << entry(b);
}

TEST_F(BoxSave, NameHintAndAnnotationComeBeforeTheText)
{
    t_jpatcher* p = load(one_box("+ 1", R"(,"varname":"adder","hint":"adds","annotation":"one more")"));
    ASSERT_TRUE(p);
    const std::string e = entry(first_box(p));
    const size_t cls = e.find("\"qorclass\""), hint = e.find("\"hint\""), ann = e.find("\"annotation\""),
                 var = e.find("\"varname\""), text = e.find("\"text\"");
    ASSERT_NE(text, std::string::npos) << e;
    EXPECT_LT(cls, hint);
    EXPECT_LT(hint, ann);
    EXPECT_LT(ann, var);
    EXPECT_LT(var, text);
}

// An object box's text comes from "text", else from the "text" of its
// "textfield" entry; with neither, or an empty one, the box still has a text
// (empty), and what it read saves back out.
TEST_F(BoxSave, BoxTextIsReadFromTheEntryOrLeftEmpty)
{
    struct Case {
        const char* name;
        const char* fields;   // the box entry's keys after "qorclass"
        long count;           // atoms in the box's text
        const char* saved;    // the saved "text", or null when none is written
    };
    const Case cases[] = {
        {"text", R"("text":"+ 1",)", 2, "\"text\" : \"+ 1\""},
        {"empty text", R"("text":"",)", 0, nullptr},
        {"from the text field", R"("textfield":{"text":"+ 3"},)", 2, "\"text\" : \"+ 3\""},
        {"text wins over the text field", R"("text":"* 2","textfield":{"text":"+ 3"},)", 2, "\"text\" : \"* 2\""},
        {"no text at all", "", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = std::string(R"({"patcher":{"boxes":[{"box":{"qorclass":"newobj",)") + c.fields +
                                 R"("patching_rect":[10.0,10.0,40.0,22.0],"id":"obj-1"}}]}})";
        t_jpatcher* p = load(json);
        ASSERT_TRUE(p);
        t_jbox* b = first_box(p);
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->b_text) << "every text box has a text";
        EXPECT_EQ(atombuf_count(b->b_text), c.count);
        const std::string e = entry(b);
        if (c.saved)
            EXPECT_NE(e.find(c.saved), std::string::npos) << e;
        else
            EXPECT_TRUE(e.find("\"text\" : \"") == std::string::npos || e.find("\"text\" : \"\"") != std::string::npos)
                << e;
    }
}

// A box entry naming "orderbefore" takes the place of that box in the
// patcher's order; an id no box has leaves it in front.
TEST_F(BoxSave, OrderBeforeFromTheEntryPlacesTheBox)
{
    struct Case {
        const char* extra;   // keys of the third box
        const char* order;   // the boxes' last id digits, back to front
    };
    const Case cases[] = {
        {"", "123"},
        {R"(,"orderbefore":"obj-1")", "312"},
        {R"(,"orderbefore":"obj-2")", "132"},
        {R"(,"orderbefore":"obj-9")", "123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        std::string json = R"({"patcher":{"boxes":[)";
        for (int i = 1; i <= 3; ++i) {
            const std::string n = std::to_string(i);
            json += std::string(i > 1 ? "," : "") + R"({"box":{"qorclass":"newobj","text":"+ )" + n +
                    R"(","patching_rect":[10.0,10.0,40.0,22.0],"id":"obj-)" + n + "\"" + (i == 3 ? c.extra : "") +
                    "}}";
        }
        json += "]}}";
        t_jpatcher* p = load(json);
        ASSERT_TRUE(p);
        std::string order;
        for (t_atom_long i = 0; i < linklist_getsize(p->p_boxes); ++i) {
            auto* b = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, i));
            order += b->b_id->s_name[std::strlen(b->b_id->s_name) - 1];
        }
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(BoxSave, FrozenTextKeepsThePlaceholderWhenAsked)
{
    t_jpatcher* p = load(one_box("+ #1", "", R"("arguments":[0,5,"foo"],)"));
    ASSERT_TRUE(p);
    t_jbox* b = first_box(p);
    // the object got the argument
    ASSERT_TRUE(b->b_text);
    EXPECT_EQ(atom_getlong(b->b_text->a_argv + 1), 5) << entry(b);
    EXPECT_NE(entry(b).find("\"text\" : \"+ #1\""), std::string::npos) << entry(b);
    p->p_save_frozen_text = 0;
    EXPECT_NE(entry(b).find("\"text\" : \"+ 5\""), std::string::npos) << entry(b);
    // without arguments nothing is frozen
    t_jpatcher* q = load(one_box("+ 2"));
    ASSERT_TRUE(q);
    EXPECT_EQ(object_attr_get(first_box(q), gensym("frozen_text")), nullptr);
}

TEST_F(BoxSave, FrozenAttributesKeepTheirLoadedValueAndAreListedAgain)
{
    t_jpatcher* p = load(one_box("+ 1", R"(,"hidden":1,"frozen_box_attributes":["hidden"])"));
    ASSERT_TRUE(p);
    t_jbox* b = first_box(p);
    EXPECT_EQ(b->b_hidden, 1);
    object_attr_setlong(b, gensym("hidden"), 0);
    EXPECT_EQ(b->b_hidden, 0);
    const std::string e = entry(b);
    EXPECT_NE(e.find("\"hidden\" : 1"), std::string::npos) << e;
    EXPECT_NE(e.find("\"frozen_box_attributes\" : [ \"hidden\" ]"), std::string::npos) << e;
    // the entry reads back to itself
    t_jpatcher* q = load(one_box("+ 1", R"(,"hidden":1,"frozen_box_attributes":["hidden"])"));
    object_attr_setlong(first_box(q), gensym("hidden"), 0);
    EXPECT_EQ(entry(first_box(q)), e);
}

TEST_F(BoxSave, AttributePlaceholdersAreWrittenBackAsRead)
{
    t_jpatcher* p = load(one_box("+ 1", R"(,"hidden":"#1")", R"("arguments":[0,5,"foo"],)"));
    ASSERT_TRUE(p);
    t_jbox* b = first_box(p);
    EXPECT_EQ(b->b_hidden, 1);   // from the argument 5
    const std::string e = entry(b);
    EXPECT_NE(e.find("\"hidden\" : \"#1\""), std::string::npos) << e;
    EXPECT_EQ(e.find("frozen_box_attributes"), std::string::npos) << e;
    EXPECT_EQ(e.find("replaced_args"), std::string::npos) << e;
}

// One box with placeholders in its text and in a saved attribute: both take
// the patcher's arguments, and both are written back as read.
TEST_F(BoxSave, TextAndAttributePlaceholdersOfOneBoxBothTakeTheArguments)
{
    t_jpatcher* p = load(one_box("+ #1 #2", R"(,"hidden":"#1")", R"("arguments":[0,5,"foo"],)"));
    ASSERT_TRUE(p);
    t_jbox* b = first_box(p);
    ASSERT_TRUE(b->b_text);
    ASSERT_EQ(atombuf_count(b->b_text), 3);
    EXPECT_EQ(atom_getlong(b->b_text->a_argv + 1), 5) << entry(b);
    EXPECT_EQ(atom_getsym(b->b_text->a_argv + 2), gensym("foo")) << entry(b);
    EXPECT_EQ(b->b_hidden, 1);
    const std::string e = entry(b);
    EXPECT_NE(e.find("\"text\" : \"+ #1 #2\""), std::string::npos) << e;
    EXPECT_NE(e.find("\"hidden\" : \"#1\""), std::string::npos) << e;
}

TEST_F(BoxSave, InstanceAttributesAreKeptAndWrittenBack)
{
    t_jpatcher* p = load(one_box("+ 1", R"(,"instance_attributes":{"mine":[1,2,3],"other":"x"})"));
    ASSERT_TRUE(p);
    t_jbox* b = first_box(p);
    EXPECT_EQ(object_attr_getlong(b, gensym("mine")), 1);
    const std::string e = entry(b);
    t_dictionary* d = dictionary_fromjson(("{\"box\":" + e + "}").c_str());
    ASSERT_TRUE(d) << e;
    t_object* box = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("box"), &box), QOR_ERR_NONE);
    t_object* inst = nullptr;
    ASSERT_EQ(dictionary_getdictionary(reinterpret_cast<t_dictionary*>(box), gensym("instance_attributes"), &inst),
              QOR_ERR_NONE)
        << e;
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(reinterpret_cast<t_dictionary*>(inst), gensym("mine"), &ac, &av), QOR_ERR_NONE);
    EXPECT_EQ(ac, 3);
    t_symbol* other = nullptr;
    EXPECT_EQ(dictionary_getsym(reinterpret_cast<t_dictionary*>(inst), gensym("other"), &other), QOR_ERR_NONE);
    EXPECT_EQ(other, gensym("x"));
    object_free(d);
}

TEST_F(BoxSave, InstanceAttributeHoldingAnObjectIsLeftOut)
{
    // The document is freed once read: a dictionary or nested list kept in an
    // instance attribute would be written from freed memory.
    qortest::ConsoleCapture console;
    t_jpatcher* p = load(one_box(
        "+ 1", R"(,"instance_attributes":{"nested":{"y":1},"deep":[1,[2,3]],"mine":[1,2],"other":"x"})"));
    ASSERT_TRUE(p);
    t_jbox* b = first_box(p);
    EXPECT_EQ(object_attr_get(&b->b_ob, gensym("nested")), nullptr);
    EXPECT_EQ(object_attr_get(&b->b_ob, gensym("deep")), nullptr);
    EXPECT_EQ(object_attr_getlong(b, gensym("mine")), 1);
    EXPECT_EQ(console.countContaining(1, "instance attribute nested: value is not numbers and symbols"), 1u);
    EXPECT_EQ(console.countContaining(1, "instance attribute deep: value is not numbers and symbols"), 1u);
    const std::string e = entry(b);
    EXPECT_EQ(e.find("\"nested\""), std::string::npos) << e;
    EXPECT_EQ(e.find("\"deep\""), std::string::npos) << e;
    EXPECT_NE(e.find("\"mine\" : [ 1, 2 ]"), std::string::npos) << e;
    EXPECT_NE(e.find("\"other\" : \"x\""), std::string::npos) << e;
}

TEST_F(BoxSave, NullDictionaryWritesNothing)
{
    t_jpatcher* p = load(one_box("+ 1"));
    ASSERT_TRUE(p);
    jbox_appendtodictionary(first_box(p), nullptr);
    jbox_getinstanceattributes(first_box(p), nullptr);
    EXPECT_EQ(jbox_isdefaultattribute(&first_box(p)->b_ob, gensym("nosuchattr")), 0);
    EXPECT_EQ(jbox_isdefaultattribute(&first_box(p)->b_ob, gensym("hidden")), 1);
    EXPECT_EQ(jbox_isdefaultattribute(&first_box(p)->b_ob, gensym("patching_rect")), 0);
}

// Two boxes and one cord whose saved dictionary is given (its entries after
// the source and the destination).
std::string one_cord(const std::string& source, const std::string& destination, const std::string& extra)
{
    return std::string(R"({"patcher":{"fileversion":1,"boxes":[
      {"box":{"qorclass":"newobj","text":"t b b","patching_rect":[1.0,1.0,60.0,22.0],"id":"obj-1"}},
      {"box":{"qorclass":"newobj","text":"print x","patching_rect":[1.0,80.0,60.0,22.0],"id":"obj-2"}}],
     "lines":[{"patchline":{)") +
           extra + R"("source":)" + source + R"(,"destination":)" + destination + "}}]}}";
}

TEST_F(BoxSave, SavedCordEntriesAreEachAppliedWhateverTheirOrder)
{
    struct Case {
        const char* name;
        std::string source, destination, extra;
        bool made;
        char hidden, disabled;
        long midpoints;
        bool watchpoint;
    };
    const std::vector<Case> cases = {
        {"plain", R"(["obj-1",0])", R"(["obj-2",0])", "", true, 0, 0, 0, false},
        {"hidden and disabled", R"(["obj-1",1])", R"(["obj-2",0])", R"("hidden":1,"disabled":1,)", true, 1, 1, 0, false},
        {"zero values", R"(["obj-1",0])", R"(["obj-2",0])", R"("disabled":0,"midpoints":[],"hidden":0,)", true, 0, 0, 0,
         false},
        {"midpoints before the ends", R"(["obj-1",0])", R"(["obj-2",0])",
         R"("midpoints":[10.0,30.0,10.0,50.0],"color":[1.0,0.0,0.0,1.0],)", true, 0, 0, 2, false},
        {"watchpoint", R"(["obj-1",0])", R"(["obj-2",0])", R"("watchpoint_id":7,"watchpoint_flags":0,)", true, 0, 0, 0,
         true},
        {"watchpoint id without flags", R"(["obj-1",0])", R"(["obj-2",0])", R"("watchpoint_id":7,)", true, 0, 0, 0,
         false},
        {"unknown keys ignored", R"(["obj-1",0])", R"(["obj-2",0])", R"("order":2,"zz":"y",)", true, 0, 0, 0, false},
        {"outlet out of range", R"(["obj-1",5])", R"(["obj-2",0])", "", false, 0, 0, 0, false},
        {"neither box exists", R"(["obj-9",0])", R"(["obj-8",0])", "", false, 0, 0, 0, false},
        {"both ends too short", R"(["obj-1"])", R"(["obj-2"])", "", false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qortest::ConsoleCapture capture;
        t_jpatcher* p = load(one_cord(c.source, c.destination, c.extra));
        ASSERT_TRUE(p);
        ASSERT_EQ(linklist_getsize(p->p_lines), c.made ? 1 : 0);
        if (!c.made)
            continue;
        auto* l = static_cast<t_jpatchline*>(linklist_getindex(p->p_lines, 0));
        EXPECT_EQ(l->hidden, c.hidden);
        EXPECT_EQ(l->disabled, c.disabled);
        long count = 0;
        jpatchline_midpoints(l, &count);
        EXPECT_EQ(count, c.midpoints);
        EXPECT_EQ(jpatchline_getwiretap(l) != nullptr, c.watchpoint);
        if (c.extra.find("color") != std::string::npos) {
            EXPECT_DOUBLE_EQ(jpatchline_colour(l).red, 1.0);
            EXPECT_DOUBLE_EQ(jpatchline_colour(l).green, 0.0);
        }
        // what was read writes back the same and reads again to the same (a
        // watchpoint read again while the first is alive takes a fresh id)
        if (c.watchpoint)
            continue;
        const std::string once = save(p);
        t_jpatcher* again = load(once);
        ASSERT_TRUE(again);
        EXPECT_EQ(save(again), once);
    }
}

// Boxes made in turn, some keeping saved attribute attributes or frozen names
// for their ready step and some not: the ready step of each box that has them
// takes them from its store (frozen names then freeze), whatever the boxes
// made before it had.
TEST_F(BoxSave, SavedAttributeAttributesAndFrozenNamesReachEachBoxThatHasThem)
{
    const std::string attrattrs = R"(,"saved_attribute_attributes":{"hidden":{"label":"Kept out of sight"}})";
    const std::string frozen = R"(,"hidden":1,"frozen_box_attributes":["hidden"])";
    struct Case {
        std::string extra;
        bool frozen;
    };
    const Case cases[] = {
        {"", false},
        {attrattrs, false},
        {"", false},
        {frozen, true},
        {attrattrs + frozen, true},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        t_jpatcher* p = load(one_box("+ 1", c.extra));
        ASSERT_TRUE(p);
        t_jbox* b = first_box(p);
        ASSERT_TRUE(b);
        if (c.frozen) {
            // a frozen attribute writes its loaded value whatever it is set to later
            object_attr_setlong(b, gensym("hidden"), 0);
            EXPECT_NE(entry(b).find("\"hidden\" : 1"), std::string::npos) << entry(b);
        }
        for (const char* key : {"saved_attribute_attributes", "frozen_pendingattrs"}) {
            t_object* left = nullptr;
            object_obex_lookup(b, gensym(key), &left);
            EXPECT_EQ(left, nullptr) << key;
        }
    }
}

}  // namespace
