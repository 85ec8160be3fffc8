// The clipboard object: kinds of clipboard text, counts of copied objects in
// JSON and legacy text, the legacy wrapper, and a compressed copy of boxes
// that reads back as a patcher dictionary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console_capture.h"
#include "core/app/appsteps.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Puts text or copied boxes on a clipboard object and reads them back through the clipboard
// functions. This fixture makes a new object for a test, put() stores a C string in it as type 1,
// and the tests check kind, count, size or content, mostly from tables of cases. Some functions
// used here, such as jclipboard_datatypes and clipboard_info, take no clipboard object, so what
// goes in through clip has to be visible to them too. The derived fixture adds a box class that
// counts its loadbangs and opens the stored text with the "newfrom" message.
class Clipboard : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        clipboard_setsystemclip(nullptr);
        clip = static_cast<t_object*>(object_new(gensym("nobox"), gensym("clipboard")));
    }
    void TearDown() override { object_free(clip); }
    // The length leaves out the terminating zero, and the result of the call is dropped, so a test
    // learns from its later reads whether the text arrived.
    void put(const char* text) { clipboard_setdata(clip, static_cast<long>(std::strlen(text)), 1, text); }
    t_object* clip = nullptr;
};

TEST_F(Clipboard, KindsOfText)
{
    struct Kind {
        const char* text;
        long kind;
    };
    // Leading blanks do not change the kind: two of the four texts start with spaces. JSON with
    // "boxes" is kind 4, JSON with nothing but "attributes" is kind 16, and text that is neither
    // legacy nor JSON is 256.
    for (Kind k : {Kind{"  #N vpatcher 1 2 3 4;", 2}, Kind{R"({"boxes":[],"attributes":{}})", 4},
                   Kind{R"( {"attributes":{}})", 16}, Kind{"hello", 256}}) {
        EXPECT_EQ(clipboard_getdatatypefortext(k.text, static_cast<long>(std::strlen(k.text))), k.kind) << k.text;
        put(k.text);
        // Kind 256 is an answer about a text and not a type to ask the clipboard for, so plain
        // words are asked for as type 1 instead.
        EXPECT_EQ(clipboard_hasdatatype(clip, k.kind == 256 ? 1 : k.kind), 1) << k.text;
    }
    EXPECT_EQ(clipboard_setdata(clip, 3, 8, "abc"), -1) << "images are not put";
}

TEST_F(Clipboard, ObjectCountsOfLegacyText)
{
    struct Count {
        const char* text;
        long count;
    };
    // The number written after copycount is not simply handed back: 7 gives 2, while 1 gives 1.
    // Without a copycount the box messages are counted, so newex and message followed by pop give
    // 2, and connect with pop gives 0.
    for (Count k : {Count{"#N vpatcher 1 2 3 4;\r#P window clipboard copycount 7;\r", 2},
                    Count{"#N vpatcher 1 2 3 4;\r#P window clipboard copycount 1;\r", 1},
                    Count{"#P connect 0 0 1 0;\r#P pop;\r", 0},
                    Count{"#P newex 10 10 50 20 metro 100;\r#P message 1 2 3 4 bang;\r#P pop;\r", 2}}) {
        put(k.text);
        EXPECT_EQ(clipboard_objectcount(clip), k.count) << k.text;
    }
}

// Which legacy "#P" messages are boxes: window, cord, pop, fasten and name
// messages are not, compared over the shorter text, so a cut-off rest is not
// counted either.
TEST(ClipboardLegacyMessages, BoxMessagesAreTheOnlyObjects)
{
    struct Case {
        const char* rest;
        long isobject;
    };
    // The comparison length is what decides the odd rows. " connector 1;" starts with the whole of
    // " connect" and so is no box, " win" agrees with " window" as far as it goes, and an empty
    // rest agrees with anything. A window message is judged by its second word: setfont and
    // linecount are not counted, clipboard is.
    for (Case c : {Case{" newex 10 10 50 20 metro 100;", 1}, Case{" message 1 2 3 4 bang;", 1},
                   Case{" window setfont \"Sans\" 9.;", 0}, Case{" window linecount 2;", 0},
                   Case{" window clipboard copycount 3;", 1}, Case{" connect 0 0 1 0;", 0}, Case{" pop;", 0},
                   Case{" fasten 0 0 1 0 10 10 20 20;", 0}, Case{" objectname foo;", 0},
                   Case{" connector 1;", 0}, Case{" win", 0}, Case{"", 0},
                   Case{" toggle 1 1 15 0;", 1}}) {
        EXPECT_EQ(clipboard_isobject(c.rest), c.isobject) << '"' << c.rest << '"';
    }
    EXPECT_EQ(clipboard_isobject(nullptr), 0);
    // Four "#P" marks are met here: setfont gives 0, newex gives 1, pop gives 0, and the bare mark
    // at the end has an empty rest and gives 0, so the sum is 1.
    EXPECT_EQ(clipboard_objectcount_binbuf("#P window setfont Sans 9.;\r#P newex 1 2 3 4 f;\r#P pop;\r#P"), 1);
}

TEST_F(Clipboard, TextWithItsHeaderIsNotWrappedAgain)
{
    put("qor v2;\r#N vpatcher 10 10 200 200;\r#P pop;\r");
    t_binbuf* b = binbuf_new();
    // wrap goes in by address as 1 and has to be 1 afterwards, since the text already carries its
    // "qor v2;" line.
    short wrap = 1;
    EXPECT_EQ(clipboard_tobinbuf(clip, b, &wrap), 0);
    EXPECT_EQ(wrap, 1);
    freeobject(reinterpret_cast<t_object*>(b));
}

TEST_F(Clipboard, CompressedCopyReadsBackAsAPatcher)
{
    t_jpatcher* p = newPatcher();
    newBox(p, "ptest_ui", {10, 10, 40, 20, 2, 2, "obj-1"});
    newBox(p, "ptest_ui", {10, 60, 40, 20, 2, 2, "obj-2"});
    // Boxes are chosen by their id symbols, so these atoms must match the ids given to newBox
    // above.
    t_atom boxes[2];
    atom_setsym(boxes, gensym("obj-1"));
    atom_setsym(boxes + 1, gensym("obj-2"));
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    // The copy runs through the patcher's controller and never names clip, yet the checks below
    // read clip: both must reach the same clipboard contents.
    ASSERT_EQ(jpatchercontroller_copyboxes(c, 2, boxes, 1), 0);
    EXPECT_EQ(clipboard_hasdatatype(clip, 4), 1);
    EXPECT_EQ(clipboard_objectcount(clip), 2);
    t_dictionary* d = nullptr;
    ASSERT_EQ(clipboard_todictionary(clip, &d), 0);
    long n = 0;
    t_atom* av = nullptr;
    // av is read while the dictionary is alive and is not freed by itself; the test frees the
    // dictionary it was handed.
    dictionary_getatoms(d, gensym("boxes"), &n, &av);
    EXPECT_EQ(n, 2);
    object_free(d);
    object_free(p);
}

// Each kind put on the clipboard comes back as that kind, and only that kind,
// through the kind tests on the clipboard, on a handle and in the bits of
// jclipboard_datatypes; its size and text come back unchanged.
TEST_F(Clipboard, KindsInAndOut)
{
    struct Case {
        const char* text;
        long kind;        // of the text
        long handlejson;  // clipboard_ishandlejson
        long bits;        // jclipboard_datatypes
    };
    // The text bit 1 is set next to the bit of the kind, so legacy text gives 2 | 1 = 3. Plain
    // words have no bit of their own for 256 and give just 1. The handle test for JSON uses other
    // numbers: 1 for a patcher, 2 for attributes, 0 for the rest.
    for (const Case& c : {Case{"  #N vpatcher 1 2 3 4;", 2, 0, 2 | 1},
                          Case{R"({"boxes":[],"attributes":{}})", 4, 1, 4 | 1},
                          Case{R"( {"attributes":{"x":1}})", 16, 2, 16 | 1},
                          Case{"plain words", 256, 0, 1}}) {
        put(c.text);
        EXPECT_EQ(jclipboard_datatypes(), c.bits) << c.text;
        EXPECT_EQ(clipboard_getdatasize(clip, 1), static_cast<long>(std::strlen(c.text))) << c.text;
        long size = 0;
        t_handle h = nullptr;
        // The handle belongs to the caller, who frees it at the end of the round. The size does
        // not count the terminating zero, but the zero has to be there, because the text is
        // compared as a C string.
        ASSERT_EQ(clipboard_info(1, &size, &h), 0) << c.text;
        EXPECT_EQ(size, static_cast<long>(std::strlen(c.text)));
        EXPECT_STREQ(*h, c.text);
        EXPECT_EQ(clipboard_getdatatypeforhandle(h), c.kind) << c.text;
        EXPECT_EQ(clipboard_ishandlejson(h), c.handlejson) << c.text;
        EXPECT_EQ(clipboard_ishandlebinbuf(h), c.kind == 2 ? 1 : 0) << c.text;
        sysmem_freehandle(h);
    }
    EXPECT_EQ(clipboard_clear(clip), 0);
    EXPECT_EQ(jclipboard_datatypes(), 0) << "an empty clipboard holds no kind";
    EXPECT_EQ(clipboard_getdatasize(clip, 1), 0);
    // size starts at 7 so that the check for 0 proves the failing call wrote to it.
    long size = 7;
    t_handle h = nullptr;
    EXPECT_NE(clipboard_info(8, &size, &h), 0) << "an image is no text";
    EXPECT_EQ(size, 0);
    EXPECT_EQ(h, nullptr);
}

TEST_F(Clipboard, CopyTextOfLegacyText)
{
    struct Case {
        const char* text;
        const char* copy;   // null: none
    };
    // A copy text needs legacy text, a copytext message and a closing "#E". Quotes around it are
    // taken off, while unquoted text is kept up to the return before "#E", so "plain ;" keeps its
    // semicolon. The third row lacks "#E", the fourth has no copytext, and the last does not begin
    // as legacy text.
    for (const Case& c : {Case{"#N vpatcher 1 2 3 4;\r#P window clipboard copytext \"hello there\"\r#E;", "hello there"},
                          Case{"#N vpatcher 1 2 3 4;\r#P window clipboard copytext plain ;\r#E", "plain ;"},
                          Case{"#N vpatcher 1 2 3 4;\r#P window clipboard copytext x", nullptr},
                          Case{"#N vpatcher 1 2 3 4;\r#P newex 1 2 3 4;", nullptr},
                          Case{"window clipboard copytext not legacy ;#E", nullptr}}) {
        put(c.text);
        // The handle starts with size 0 and is filled by the call, which leaves its release to the
        // caller.
        t_handle h = sysmem_newhandle(0);
        const t_errorcode err = clipboard_getcopytext(clip, h);
        if (c.copy) {
            ASSERT_EQ(err, 0) << c.text;
            EXPECT_STREQ(*h, c.copy) << c.text;
        } else {
            EXPECT_NE(err, 0) << c.text;
        }
        sysmem_freehandle(h);
    }
}

TEST_F(Clipboard, PatternsInAHandle)
{
    const char text[] = "abc #P def #P";
    // The handle holds the 13 characters without a terminating zero, so a search has to stop at
    // the handle's size.
    t_handle h = sysmem_newhandle(sizeof text - 1);
    std::memcpy(*h, text, sizeof text - 1);
    struct Case {
        const char* pattern;
        long start, at;
    };
    // The marks stand at 4 and 11. A search from 5 begins inside the first mark and so finds the
    // second; from 12 a single character is left, too short for "#P". A start below 0 or past the
    // end finds nothing, even though "abc" is in the text.
    for (const Case& c : {Case{"#P", 0, 4}, Case{"#P", 5, 11}, Case{"#P", 12, -1}, Case{"zz", 0, -1},
                          Case{"abc", -1, -1}, Case{"abc", 100, -1}})
        EXPECT_EQ(clipboard_stringintext(h, c.pattern, c.start), c.at) << c.pattern << " from " << c.start;
    EXPECT_EQ(clipboard_symintext(h, gensym("def"), 0), 7);
    EXPECT_EQ(clipboard_symintext(h, nullptr, 0), -1);
    t_handle empty = sysmem_newhandle(0);
    EXPECT_EQ(clipboard_stringintext(empty, "a", 0), -1) << "an empty handle holds nothing";
    sysmem_freehandle(empty);
    sysmem_freehandle(h);
}

// A box class that counts its loadbangs.
struct Banger {
    t_object ob;
};
// One counter serves all boxes of the class, so it has to be zeroed before a patcher is opened and
// counted.
long s_bangs = 0;
void banger_loadbang(Banger*)
{
    ++s_bangs;
}
// The class is looked up by name, so it must be registered under "box" before the first such
// object is made.
void* banger_new(t_symbol*, long, t_atom*)
{
    return object_alloc(class_findbyname(gensym("box"), gensym("cliptest_lb")));
}

class ClipboardNewFrom : public Clipboard {
protected:
    void SetUp() override
    {
        Clipboard::SetUp();
        fontinfo_init();   // legacy boxes read their font numbers
        // A registered class outlives the test that made it, so a second test in the same process
        // finds it and must not register it again.
        if (!class_findbyname(gensym("box"), gensym("cliptest_lb"))) {
            t_class* c = class_new("cliptest_lb", as_method(banger_new), nullptr, sizeof(Banger), nullptr, A_GIMME, 0);
            class_addmethod(c, as_method(banger_loadbang), "loadbang", A_CANT, 0);
            class_register(gensym("box"), c);
        }
        s_bangs = 0;
    }
    void TearDown() override
    {
        // Whatever was opened goes first, while the clipboard object still exists; the base then
        // frees that.
        for (t_object* o : made)
            object_free(o);
        Clipboard::TearDown();
    }
    // The result is recorded before its class is looked at, so an object that is not a patcher is
    // still freed in TearDown although the caller gets null.
    t_jpatcher* open()
    {
        t_object* o = static_cast<t_object*>(object_method(clip, gensym("newfrom")));
        if (o)
            made.push_back(o);
        return o && object_classname(o) == gensym("jpatcher") ? reinterpret_cast<t_jpatcher*>(o) : nullptr;
    }
    std::vector<t_object*> made;
};

// Each patcher kind of clipboard text opens as a new untitled patcher holding
// the copied boxes: dirty (nothing saved yet), its loadbang run
// exactly once, and two openings get two different names.
TEST_F(ClipboardNewFrom, PatcherKindsOpenAsNewDirtyUntitledPatchers)
{
    struct Case {
        const char* what;
        std::string text;
        long boxes;
    };
    t_dictionary* inner = dictionary_fromjson(
        R"({"boxes":[{"box":{"qorclass":"newobj","text":"cliptest_lb","patching_rect":[10,10,60,20]}}],"lines":[]})");
    // wrapped holds a clone, so that it and inner can each be freed at the end without sharing
    // anything.
    t_dictionary* wrapped = dictionary_new();
    dictionary_appenddictionary(wrapped, gensym("patcher"), reinterpret_cast<t_object*>(dictionary_clone(inner)));
    const std::vector<Case> cases = {
        {"legacy text without header", "#P newex 10 10 60 196617 cliptest_lb;\r#P newex 10 40 60 196617 cliptest_lb;\r", 2},
        {"legacy text with header", "qor v2;\r#N vpatcher 5 5 300 300;\r#P newex 10 10 60 196617 cliptest_lb;\r#P pop;\r", 1},
        {"patcher JSON wrapped", R"({"patcher":{"boxes":[{"box":{"qorclass":"newobj","text":"cliptest_lb","patching_rect":[10,10,60,20]}}],"lines":[]}})", 1},
        {"patcher JSON bare", R"({"boxes":[{"box":{"qorclass":"newobj","text":"cliptest_lb","patching_rect":[10,10,60,20]}},{"box":{"qorclass":"newobj","text":"cliptest_lb","patching_rect":[10,50,60,20]}}],"lines":[]})", 2},
        {"compressed JSON", "", 1},
    };
    std::vector<t_symbol*> names;
    for (const Case& c : cases) {
        // An empty text marks the row that is stored from the dictionary in compressed form
        // instead of through put(); its single box is the one in inner.
        if (c.text.empty())
            ASSERT_EQ(clipboard_fromdictionary_compress(clip, wrapped, 1), 0);
        else
            put(c.text.c_str());
        s_bangs = 0;
        t_jpatcher* p = open();
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(linklist_getsize(p->p_boxes), c.boxes) << c.what;
        EXPECT_EQ(s_bangs, c.boxes) << c.what << ": each box gets one loadbang";
        EXPECT_EQ(jpatcher_get_dirty(&p->p_ob), 1) << c.what;
        t_symbol* name = jpatcher_get_name(&p->p_ob);
        ASSERT_TRUE(name) << c.what;
        // rfind with position 0 looks at the start of the name alone, so 0 means that the name
        // begins with "Untitled".
        EXPECT_EQ(std::string(name->s_name).rfind("Untitled", 0), 0u) << c.what << ": " << name->s_name;
        // The earlier patchers are still open here, since made keeps them until TearDown, so the
        // new name has to differ from names in use. Symbols are unique per string, which makes
        // comparing pointers enough.
        for (t_symbol* other : names)
            EXPECT_NE(other, name) << c.what;
        names.push_back(name);
    }
    object_free(inner);
    object_free(wrapped);
}

// Nothing to open: an empty clipboard or JSON that does not parse open
// nothing, say why, and leave no patcher behind; attribute JSON and plain
// text go to a text editor, which a program without the interface library
// does not have: it says so instead of opening a patcher.
TEST_F(ClipboardNewFrom, WhatIsNotAPatcherOpensNoPatcher)
{
    struct Case {
        const char* text;
        const char* said;
    };
    // The second row is JSON cut off in the middle, so it fails in the conversion; the last two
    // are readable text of a kind that is not a patcher.
    for (Case c : {Case{"", "newfrom: the clipboard holds nothing to open"},
                   Case{R"({"boxes": [ {"box": )", "clipboard JSON conversion"},
                   Case{R"({"attributes":{"x":1}})", "newfrom: no text editor to open the clipboard's text in"},
                   Case{"just words", "newfrom: no text editor to open the clipboard's text in"}}) {
        // The text is stored before the capture starts, so that the count of 1 concerns the
        // opening alone.
        put(c.text);
        qortest::ConsoleCapture console;
        EXPECT_EQ(open(), nullptr) << c.text;
        EXPECT_EQ(console.countContaining(1, c.said), 1u) << c.text;
        EXPECT_EQ(s_bangs, 0);
    }
}

}  // namespace
