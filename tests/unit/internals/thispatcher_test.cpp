// thispatcher: messages reach the patcher that contains it, at once or (for
// the ones that close or rebuild it) after the current message; "path"
// answers out of the right outlet only for a patcher with a file; "#Q" names
// the newest thispatcher until "end" or its free; the old-format save.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "patcher_control_support.h"

using namespace pc;

namespace {

class ThisPatcher : public PatcherControl {};

TEST_F(ThisPatcher, MessagesReachItsPatcherAtOnceOrAfterTheCurrentMessage)
{
    t_jpatcher* p = newPatcher();
    // The call returns the box, and objectOf gives the thispatcher inside it, which is what the
    // messages are sent to.
    t_object* tp = objectOf(newobject_fromboxtext(&p->p_ob, "thispatcher"));
    ASSERT_NE(tp, nullptr);
    {
        // The scope ends the Watch before the patcher it observes is freed.
        Watch w(p);
        bt::feed(tp, 0, "title renamed");
        EXPECT_EQ(jpatcher_get_title(&p->p_ob), gensym("renamed")) << "ordinary messages run at once";
        // Counts afresh on each call, so the same expression serves before and after the queue is
        // run.
        const auto closes = [&] { return std::count(w.seen.begin(), w.seen.end(), "wclose"); };
        bt::feed(tp, 0, "wclose");
        EXPECT_EQ(closes(), 0) << "wclose waits for the current message to finish";
        // Runs what was put off, which a test has to do by hand. The count going from 0 to 1 shows
        // that the message was delayed, not lost or doubled.
        sched_dequeue();
        EXPECT_EQ(closes(), 1);
    }
    object_free(p);
}

TEST_F(ThisPatcher, MessagesFromAnotherThreadReachThePatcherOnTheMainThread)
{
    t_jpatcher* p = newPatcher();
    t_object* tp = objectOf(newobject_fromboxtext(&p->p_ob, "thispatcher"));
    ASSERT_NE(tp, nullptr);
    std::thread([tp] {
        // The atom lives on the other thread's stack and is gone by the time the queue runs, so
        // the delayed message can only work if it carries its own copy of the arguments.
        t_atom a;
        atom_setsym(&a, gensym("from elsewhere"));
        // The join right after this makes the check below free of a race: the sender has finished,
        // and only the queue run can still change the title.
        typedmess(tp, gensym("title"), 1, &a);
    }).join();
    EXPECT_NE(jpatcher_get_title(&p->p_ob), gensym("from elsewhere")) << "not on the other thread";
    sched_dequeue();
    EXPECT_EQ(jpatcher_get_title(&p->p_ob), gensym("from elsewhere"));
    object_free(p);
}

TEST_F(ThisPatcher, PathLeavesTheRightOutletOnlyForAPatcherWithAFile)
{
    t_jpatcher* p = newPatcher();
    t_object* tp = objectOf(newobject_fromboxtext(&p->p_ob, "thispatcher"));
    ASSERT_NE(tp, nullptr);
    auto outs = std::make_unique<bt::Outs>(tp);   // leaves the outlets before the patcher goes
    bt::feed(tp, 0, "path");
    EXPECT_TRUE(bt::take().empty()) << "no file: nothing leaves";

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qor_thispatcher_path";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "doc.json") << "{}";
    short vol = 0;
    char name[MAX_PATH_CHARS];
    // Splits the path into the folder's number and the bare file name, the two fields that tell a
    // patcher it has a file.
    ASSERT_EQ(path_frompathname((dir / "doc.json").c_str(), &vol, name), 0);
    p->p_vol = vol;
    p->p_filename = gensym(name);
    bt::feed(tp, 0, "path");
    char folder[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(vol, "", folder), 0);
    // The answer is expected to end in one slash. It is added only when the folder text lacks it,
    // so "/tmp/x" and "/tmp/x/" both give "/tmp/x/".
    const std::string expected = std::string(folder) + (folder[std::strlen(folder) - 1] == '/' ? "" : "/");
    // A search, not a comparison, because the folder text may have something in front of the plain
    // path.
    EXPECT_NE(expected.find(dir.string() + "/"), std::string::npos) << expected;
    EXPECT_EQ(bt::take(), (bt::Lines{"o1 " + expected}));
    // Takes the file away from the patcher before the folder is deleted and the patcher freed.
    p->p_vol = 0;
    p->p_filename = gensym("");
    std::filesystem::remove_all(dir);
    // Must come before the patcher is freed, since that frees the thispatcher whose outlets are
    // being watched.
    outs.reset();
    object_free(p);
}

TEST_F(ThisPatcher, PoundQNamesTheNewestUntilEndOrFree)
{
    t_symbol* q = gensym("#Q");
    t_jpatcher* p = newPatcher();
    t_object* first = objectOf(newobject_fromboxtext(&p->p_ob, "thispatcher"));
    EXPECT_EQ(q->s_thing, first);
    // The second object takes the name over while the first is still alive, so the binding follows
    // the newest one.
    t_object* box2 = newobject_fromboxtext(&p->p_ob, "thispatcher");
    t_object* second = objectOf(box2);
    EXPECT_EQ(q->s_thing, second);
    // The first is no longer bound, so its "end" must not undo the binding of the second.
    object_method(first, gensym("end"));
    EXPECT_EQ(q->s_thing, second) << "only the bound one unbinds";
    object_method(second, gensym("end"));
    EXPECT_EQ(q->s_thing, nullptr);
    // Binds the name once more, so that freeing the patcher, and with it this object, is what has
    // to clear it.
    newobject_fromboxtext(&p->p_ob, "thispatcher");
    object_free(p);
    EXPECT_EQ(q->s_thing, nullptr) << "a freed thispatcher is not left under #Q";
}

TEST_F(ThisPatcher, SaveWritesTheOldFormatWithAndWithoutItsWindow)
{
    struct Case {
        long savewindow;
        const char* text;
    };
    // The flag adds one line to the saved text: with 0 the "end" line follows the first line
    // directly, with 1 "savewindow 1" stands between them.
    for (const Case& c :
         {Case{0, "#N thispatcher;\r#Q end;\r"}, Case{1, "#N thispatcher;\r#Q savewindow 1;\r#Q end;\r"}}) {
        t_object* tp = bt::make("thispatcher");
        ASSERT_NE(tp, nullptr);
        // object_method passes its arguments as pointers, so the number travels in a pointer-sized
        // value.
        object_method(tp, gensym("savewindow"), reinterpret_cast<void*>(c.savewindow));
        t_binbuf* b = binbuf_new();
        object_method(tp, gensym("save"), b);
        t_handle h = sysmem_newhandle(0);
        t_ptr_int size = 0;
        binbuf_totext(b, h, &size);
        std::string text(*h, static_cast<size_t>(size));
        // The reported size may include closing zero bytes. std::string counts them as characters,
        // so they would make the comparison fail.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        EXPECT_EQ(text, c.text) << c.savewindow;
        sysmem_freehandle(h);
        object_free(b);
        object_free(tp);
    }
}

TEST_F(ThisPatcher, AssistanceTexts)
{
    t_object* tp = bt::make("thispatcher");
    char s[512];
    struct Case {
        long io, index;
        const char* text;
    };
    // In io, 1 asks about an inlet and 2 about an outlet; index counts from the left, starting at
    // 0.
    for (const Case& c : {Case{1, 0, " Messages (write,dispose,etc.) to Send to Patcher"},
                          Case{2, 0, " Output From window info Messages"},
                          Case{2, 1, " Pathname If patcher Is a File"}}) {
        // Emptied for each case, so that a call which writes nothing cannot pass on the text of
        // the case before.
        s[0] = 0;
        object_method(tp, gensym("assist"), nullptr, reinterpret_cast<void*>(c.io), reinterpret_cast<void*>(c.index), s);
        EXPECT_STREQ(s, c.text) << c.io << " " << c.index;
    }
    object_free(tp);
}

}  // namespace
