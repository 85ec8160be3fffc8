// The text editor object without a display: text in and out in its encodings,
// files opened and saved (a new suffix rebuilds the editor and keeps text and
// errors), find, line selection, closing advice and what an owner is asked
// and told.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/editor/JedFrameComponent.h"
#include "jpatcherlib/editor/jed.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "method_cast.h"
#include "patcher_test_support.h"
#include "qor/qor.h"
#include "readonly_folder.h"

namespace {

// An owner: its syntax, what it answers and what it hears.
struct JedOwner {
    // The object header stands first, so &owner->ob and the owner share one address: jed_new is
    // given the one, and the functions below receive the other.
    t_object ob;
    t_symbol* syntax;
    short closeResult;   // -1: leaves the advice alone
    long handlesCut;
    // Points at the fixture's list and does not own it. The list must outlive the editor, whose
    // end calls edclose, which writes to it.
    std::vector<std::string>* heard;
};

void owner_getsyntax(JedOwner* x, t_symbol** out, t_object*) { *out = x->syntax; }
// A closeResult of 0 or more replaces the advice the caller passed in; -1 keeps it.
void owner_okclose(JedOwner* x, char*, short* result)
{
    if (x->closeResult >= 0)
        *result = x->closeResult;
}
// Copies the text by its size instead of looking for a final zero, and neither frees nor changes
// the buffer.
void owner_edclose(JedOwner* x, char** text, long size, t_object*)
{
    x->heard->push_back("edclose " + std::string(*text, (size_t)size));
}
// The value in rv tells the editor whether the owner dealt with the command: 1 stops it there, 0
// lets the editor do its own cut. The call is recorded either way, so a test can see that the
// owner was asked.
t_errorcode owner_cut(JedOwner* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    x->heard->push_back("cut");
    atom_setlong(rv, x->handlesCut);
    return QOR_ERR_NONE;
}

t_class* jedOwnerClass()
{
    // A static local, so the class is built and registered on the first call and later calls get
    // the same pointer. Registering it for each owner would repeat the name.
    static t_class* c = [] {
        t_class* k = class_new("jedtest_owner2", nullptr, nullptr, sizeof(JedOwner), nullptr, 0);
        // The A_CANT entries are called with the plain C arguments of the functions above. "cut"
        // is A_GIMMEBACK, so it gets a symbol, a count, atoms and an atom for its answer.
        class_addmethod(k, as_method(owner_getsyntax), "getsyntax", A_CANT, 0);
        class_addmethod(k, as_method(owner_okclose), "okclose", A_CANT, 0);
        class_addmethod(k, as_method(owner_edclose), "edclose", A_CANT, 0);
        class_addmethod(k, as_method(owner_cut), "cut", A_GIMMEBACK, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Asks for the text through an out pointer, where a result of 0 means success. The buffer becomes
// the caller's, so it is copied into a string and then freed. A null pointer turns into "<null>",
// which makes a comparison fail readably, as a std::string cannot be built from null.
std::string text(t_object* e)
{
    char* t = nullptr;
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(e, gensym("gettext"), &t)), 0);
    std::string s = t ? t : "<null>";
    sysmem_freeptr(t);
    return s;
}

// Gives each test a temporary folder, and takes care of freeing the editors made by make() or
// added to the list by hand, along with at most one owner.
class Jed : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        // Creates JUCE's message manager on this thread before any editor component is built.
        juce::MessageManager::getInstance();
        jed_initclass();
        // a folder of its own: tests running at once in other processes must not share it
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("qor_jed", "", false);
        ASSERT_TRUE(dir.createDirectory());
        char leaf[MAX_PATH_CHARS] = {0};
        // Turns the folder's path into the short id that saveto and jed_openfile take. The leaf
        // name is required by the call but not used afterwards.
        ASSERT_EQ(path_frompathname(dir.getFullPathName().toRawUTF8(), &folder, leaf), 0);
    }
    void TearDown() override
    {
        // Editors go before their owner, because a freed editor still calls the owner's edclose.
        // An editor that a test frees itself must not be on this list, or it would be freed twice.
        for (t_object* e : editors)
            object_free(e);
        if (owner)
            object_free(owner);
        dir.deleteRecursively();
    }
    t_object* make(t_object* by = nullptr)
    {
        t_object* e = jed_new(by, 0);
        editors.push_back(e);
        return e;
    }
    // Looked up afresh on each call, since saving under a new suffix rebuilds the editor and a
    // reference kept from before could be stale.
    JedTextEditor& bundle(t_object* e) { return *jed_getframe(e)->getTextEditor(); }
    // object_alloc runs no C++ constructor, so the fields are filled in by hand. A test that sends
    // "cut" sets handlesCut itself. Call this once per test: the fixture remembers one owner.
    JedOwner* makeOwner()
    {
        owner = static_cast<JedOwner*>(object_alloc(jedOwnerClass()));
        owner->syntax = nullptr;
        owner->closeResult = -1;
        owner->heard = &heard;
        return owner;
    }

    juce::File dir;
    short folder = 0;
    std::vector<t_object*> editors;
    JedOwner* owner = nullptr;
    std::vector<std::string> heard;
};

TEST_F(Jed, TextGoesInInItsEncodingAndComesOutAsUtf8)
{
    t_object* e = make();
    object_method(e, gensym("settext"), "caf\xc3\xa9", gensym("utf-8"));
    EXPECT_EQ(text(e), "caf\xc3\xa9");
    EXPECT_EQ(object_attr_getlong(e, gensym("dirty")), 0);
    // In UTF-8 the byte 8e can only continue a character, so it is invalid after "f". In Mac Roman
    // it is é, which comes out as the two bytes c3 a9.
    object_method(e, gensym("settext"), "caf\x8e", nullptr);   // not UTF-8: read as Mac Roman
    EXPECT_EQ(text(e), "caf\xc3\xa9");
    object_method(e, gensym("inserttext"), "!", gensym("utf-8"));
    EXPECT_EQ(text(e), "!caf\xc3\xa9") << "inserted at the caret, which setting the text put at 0";
    // Inserting counts as an edit, while settext above left the editor clean.
    EXPECT_EQ(object_attr_getlong(e, gensym("dirty")), 1);
    char* none = nullptr;
    // The call must report failure with a nonzero result, as there is nowhere to put the text.
    EXPECT_NE(reinterpret_cast<t_ptr_int>(object_method(e, gensym("gettext"), none)), 0) << "no out pointer";
}

TEST_F(Jed, TheSuffixPicksTheSyntaxExactly)
{
    struct Case {
        const char* name;
        const char* syntax;
    };
    // An empty syntax means no match. "b.JS" has one because case counts, and ".cp" is the one
    // suffix here that gives a different syntax, ".cpp". The title takes the file name whether or
    // not a syntax was found.
    for (Case c : {Case{"a.cp", ".cpp"}, Case{"a.cpp", ".cpp"}, Case{"b.js", ".js"}, Case{"b.JS", ""},
                   Case{"c.lua", ".lua"}, Case{"d.fyxexpr", ".fyxexpr"}, Case{"notes.txt", ""}, Case{"plain", ""}}) {
        t_object* e = make();
        object_method(e, gensym("filename"), c.name, (long)0);
        EXPECT_EQ(object_attr_getsym(e, gensym("syntax")), gensym(c.syntax)) << c.name;
        EXPECT_EQ(object_attr_getsym(e, gensym("title")), gensym(c.name));
    }
    JedOwner* o = makeOwner();
    // Set before the editor is made, so the answer is ready whenever the editor asks. By its
    // suffix alone, "x.js" would get ".js".
    o->syntax = gensym(".lua");
    t_object* e = make(&o->ob);
    object_method(e, gensym("filename"), "x.js", (long)0);
    EXPECT_EQ(object_attr_getsym(e, gensym("syntax")), gensym(".lua")) << "the owner's syntax wins";
}

TEST_F(Jed, SavingUnderANewSuffixRebuildsTheEditorKeepingTextAndErrors)
{
    t_object* e = make();
    object_method(e, gensym("settext"), "var x = 1;\n", gensym("utf-8"));
    // The caret is at 0 after settext, so the text becomes "// var x = 1;\n". This edit also makes
    // the editor dirty and gives the undo history something to lose.
    bundle(e).getEditor()->insertTextAtCaret("// ");
    t_dictionary* err = dictionary_new();
    dictionary_appendlong(err, gensym("line"), 1);
    dictionary_appendstring(err, gensym("msg"), "oops");
    t_atom a;
    atom_setobj(&a, err);
    t_atom rv;
    object_method_typed(e, gensym("seterror"), 1, &a, &rv);
    object_free(err);   // the editor keeps a copy
    EXPECT_EQ(object_attr_getlong(e, gensym("dirty")), 1);

    // The first save, as plain text, sets the starting point: the file is written, the dirty flag
    // goes and there is no tokeniser. The second save then changes the suffix to ".js".
    ASSERT_EQ(reinterpret_cast<t_ptr_int>(object_method(e, gensym("saveto"), "notes.txt", (long)folder)), 0);
    EXPECT_EQ(dir.getChildFile("notes.txt").loadFileAsString(), "// var x = 1;\n");
    EXPECT_EQ(object_attr_getlong(e, gensym("dirty")), 0);
    EXPECT_EQ(bundle(e).getTokeniser(), nullptr);

    ASSERT_EQ(reinterpret_cast<t_ptr_int>(object_method(e, gensym("saveto"), "script.js", (long)folder)), 0);
    EXPECT_EQ(object_attr_getsym(e, gensym("syntax")), gensym(".js"));
    EXPECT_NE(bundle(e).getTokeniser(), nullptr) << "rebuilt with the JavaScript tokeniser";
    EXPECT_EQ(text(e), "// var x = 1;\n");
    EXPECT_EQ(bundle(e).getAnnotationComponent()->getNumAnnotations(), 1) << "errors survive the rebuild";
    EXPECT_FALSE(bundle(e).getDocument().getUndoManager().canUndo()) << "undo history does not";
    EXPECT_EQ(object_attr_getsym(e, gensym("filename")), gensym("script.js"));

    // A folder that is not there: the error is posted, the name is taken, nothing else.
    bundle(e).getEditor()->insertTextAtCaret("x");
    // The result is 0 even though nothing was written, so a caller cannot learn of the failure
    // from it; the dirty flag shows it.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(e, gensym("saveto"), "a.txt", (long)-32000)), 0);
    EXPECT_EQ(object_attr_getlong(e, gensym("dirty")), 1) << "still dirty after a failed write";
    object_method_typed(e, gensym("clearerrors"), 0, nullptr, &rv);
    EXPECT_EQ(bundle(e).getAnnotationComponent()->getNumAnnotations(), 0);
}

// Saving over a longer file leaves only the text; a save that cannot be made
// (a folder where nothing can be made) leaves the old file, says why, and the
// editor stays dirty.
TEST_F(Jed, SavingReplacesTheWholeFileOrLeavesItAsItWas)
{
    t_object* e = make();
    object_method(e, gensym("settext"), "short\n", gensym("utf-8"));
    // 4096 characters against the 6 of "short\n": if the save wrote over the start without cutting
    // the file, the rest of the # signs would still be there.
    const juce::String old = juce::String::repeatedString("#", 4096);
    dir.getChildFile("notes.txt").replaceWithText(old, false, false, "\n");
    ASSERT_EQ(reinterpret_cast<t_ptr_int>(object_method(e, gensym("saveto"), "notes.txt", (long)folder)), 0);
    EXPECT_EQ(dir.getChildFile("notes.txt").loadFileAsString(), "short\n");

    dir.getChildFile("notes.txt").replaceWithText(old, false, false, "\n");
    // The save above cleared the dirty flag, so a new edit is needed before the failing save can
    // show that it leaves the flag set.
    bundle(e).getEditor()->insertTextAtCaret("x");
    {
        // Lives only for this block, so it is gone before TearDown deletes the folder.
        qortest::ReadOnlyFolder lock(dir.getFullPathName().toStdString());
        // GTEST_SKIP leaves the whole test, so the checks after the block are skipped too; without
        // a refusal the save would simply succeed.
        if (!lock.refuses())
            GTEST_SKIP() << "this file system lets every user write into any folder";
        qortest::ConsoleCapture capture;
        object_method(e, gensym("saveto"), "notes.txt", (long)folder);
        // Exactly one error is expected, naming the file and the cause.
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "notes.txt: could not save the file: " + lock.cause()), 1u)
            << ::testing::PrintToString(capture.texts());
    }
    EXPECT_EQ(dir.getChildFile("notes.txt").loadFileAsString(), old);
    EXPECT_EQ(object_attr_getlong(e, gensym("dirty")), 1) << "still dirty after a failed save";
}

TEST_F(Jed, OpeningFilesReadsTheirTextAndTheirEncoding)
{
    dir.getChildFile("hello.js").replaceWithText("post(1);\n", false, false, "\n");
    // e9 is é in Latin-1. In UTF-8 it opens a three-byte character, which the newline after it
    // cannot continue, so the file is not valid UTF-8.
    const char latin1[] = {'c', 'a', 'f', (char)0xe9, '\n', 0};
    // Five bytes: the zero that ends the array stays out of the file.
    dir.getChildFile("old.txt").replaceWithData(latin1, 5);
    t_object* js = jed_openfile("hello.js", folder);
    ASSERT_NE(js, nullptr);
    // jed_openfile does not go through make(), so the editor is added by hand for TearDown to
    // free.
    editors.push_back(js);
    EXPECT_EQ(text(js), "post(1);\n");
    EXPECT_EQ(object_attr_getsym(js, gensym("syntax")), gensym(".js"));
    EXPECT_EQ(object_attr_getlong(js, gensym("dirty")), 0);
    t_object* old = jed_openfile("old.txt", folder);
    ASSERT_NE(old, nullptr);
    editors.push_back(old);
    // Three letters, two bytes for the decoded character and one newline make 6.
    EXPECT_EQ(text(old).size(), 6u) << "invalid UTF-8 is decoded, as Mac Roman, into two bytes";
    EXPECT_EQ(jed_openfile("missing.txt", folder), nullptr);
}

TEST_F(Jed, FindWrapsForwardAndNeverFindsTheMatchEndingAtTheCaretBackward)
{
    t_object* e = make();
    // The matches cover 0-3, 4-7 and 8-11. A find leaves the caret at the end of its match, hence
    // the positions 3, 7 and 11 below.
    object_method(e, gensym("settext"), "abc ABC abc", gensym("utf-8"));
    auto* frame = jed_getframe(e);
    frame->getFindBar()->setFindText("abc");
    auto* code = bundle(e).getEditor();
    auto caret = [code] { return code->getCaretPos().getPosition(); };
    t_atom rv;
    object_method_typed(e, gensym("find"), 0, nullptr, &rv);
    EXPECT_TRUE(frame->getFindBar()->isVisible());
    object_method(e, gensym("findnextclicked"));
    EXPECT_EQ(caret(), 3);
    object_method(e, gensym("findnextclicked"));
    EXPECT_EQ(caret(), 7) << "case does not matter";
    object_method(e, gensym("findnextclicked"));
    EXPECT_EQ(caret(), 11);
    object_method(e, gensym("findnextclicked"));
    EXPECT_EQ(caret(), 3) << "wrapped to the first match";
    EXPECT_EQ(code->getHighlightedRegion(), juce::Range<int>(0, 3));
    object_method(e, gensym("findprevclicked"));
    EXPECT_EQ(caret(), 11) << "the match ending at the caret is skipped: none before it, so the last";
    // From 11 the match 8-11 ends at the caret and is passed over, so the one before it, 4-7, is
    // selected.
    object_method(e, gensym("findprevclicked"));
    EXPECT_EQ(caret(), 7);
    object_method(e, gensym("finddoneclicked"));
    EXPECT_FALSE(frame->getFindBar()->isVisible());
}

TEST_F(Jed, SelectLineSelectsTheWholeLine)
{
    t_object* e = make();
    object_method(e, gensym("settext"), "first\nsecond line\nthird", gensym("utf-8"));
    auto* code = bundle(e).getEditor();
    object_method(e, gensym("selectline"), (t_atom_long)2);
    EXPECT_EQ(code->getHighlightedRegion(), juce::Range<int>(6, 17));
    object_method(e, gensym("selectline"), (t_atom_long)0);
    EXPECT_EQ(code->getHighlightedRegion(), juce::Range<int>(0, 5)) << "0 selects the first line";
}

TEST_F(Jed, CloseAdviceAndTheOwnersPart)
{
    t_object* plain = make();
    // Starts at a value that is none of the expected answers, so the check proves that okclose
    // wrote to it.
    short result = -1;
    object_method(plain, gensym("okclose"), "prompt", &result);
    EXPECT_EQ(result, 0) << "the window asks the user";
    object_attr_setchar(plain, gensym("scratch"), 1);
    object_method(plain, gensym("okclose"), "prompt", &result);
    EXPECT_EQ(result, 3) << "a scratch editor closes without asking";

    JedOwner* o = makeOwner();
    o->closeResult = 4;
    // Made with jed_new and kept off the fixture's list, because this test frees the editor itself
    // to hear edclose.
    t_object* e = jed_new(&o->ob, 0);
    object_method(e, gensym("okclose"), "prompt", &result);
    EXPECT_EQ(result, 4) << "the owner may refuse";

    // Commands go to the owner first; it may leave them to the editor.
    object_method(e, gensym("settext"), "hello", gensym("utf-8"));
    // Selects "he", so a cut by the editor leaves "llo", while one handled by the owner leaves
    // "hello".
    bundle(e).getEditor()->setHighlightedRegion({0, 2});
    t_atom rv;
    o->handlesCut = 1;
    object_method_typed(e, gensym("cut"), 0, nullptr, &rv);
    EXPECT_EQ(text(e), "hello") << "the owner handled it";
    o->handlesCut = 0;
    object_method_typed(e, gensym("cut"), 0, nullptr, &rv);
    EXPECT_EQ(text(e), "llo") << "left to the editor";
    EXPECT_EQ(heard, (std::vector<std::string>{"cut", "cut"}));
    // The cut done by the editor itself can be undone.
    EXPECT_EQ(object_commandenabled(e, gensym("undo")), 1);

    // The owner hears the final text when the editor goes.
    object_free(e);
    EXPECT_EQ(heard.back(), "edclose llo");
}

TEST_F(Jed, RectanglesAreStoredWithoutAWindow)
{
    t_object* e = make();
    double r[4] = {0, 0, 0, 0};
    object_attr_getdouble_array(e, gensym("rect"), 4, r);
    // The rectangle is x, y, width, height, so a new editor is 640 by 480.
    EXPECT_EQ(r[2], 640);
    EXPECT_EQ(r[3], 480);
    const double next[4] = {10, 20, 300, 200};
    object_attr_setdouble_array(e, gensym("rect"), 4, const_cast<double*>(next));
    object_attr_getdouble_array(e, gensym("rect"), 4, r);
    EXPECT_EQ(r[0], 10);
    EXPECT_EQ(r[3], 200);
    t_atom three[3];
    for (auto& a : three)
        atom_setfloat(&a, 1);
    EXPECT_NE(object_attr_setvalueof(e, gensym("rect"), 3, three), QOR_ERR_NONE) << "a rectangle needs four numbers";
}

// Plain text on the clipboard opens as a new untitled text editor holding it
// (the application's "new from clipboard").
TEST_F(Jed, PlainTextOnTheClipboardOpensInANewUntitledEditor)
{
    clipboard_setsystemclip(nullptr);
    t_object* clip = static_cast<t_object*>(object_new(gensym("nobox"), gensym("clipboard")));
    ASSERT_TRUE(clip);
    const char* words = "just some words\nover two lines";
    // The length leaves out the final zero.
    clipboard_setdata(clip, static_cast<long>(std::strlen(words)), 1, words);
    t_object* e = static_cast<t_object*>(object_method(clip, gensym("newfrom")));
    ASSERT_TRUE(e);
    // The editor made by newfrom is the test's to free, so it joins the list.
    editors.push_back(e);
    EXPECT_EQ(object_classname(e), gensym("jed"));
    EXPECT_EQ(text(e), words);
    t_symbol* title = object_attr_getsym(e, gensym("title"));
    ASSERT_TRUE(title);
    // rfind with position 0 matches at the very start or not at all, so this checks the beginning
    // and lets anything follow "Untitled".
    EXPECT_EQ(std::string(title->s_name).rfind("Untitled", 0), 0u) << title->s_name;
    object_free(clip);
}

}  // namespace
