// The class "textfield" of a program with the patcher library alone (no
// interface library, no display): it is there after the library's start-up;
// a box whose text is in its atom buffer makes its text field when asked for
// it (until then it is made as it was without one), the field holds and
// tells the text, and measures nothing (the drawing layer lends measuring),
// so the box keeps the rectangle it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console_capture.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/textfield.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

struct TextBox {
    t_jbox b;
};

t_class* s_box = nullptr;

void* textbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<TextBox*>(object_alloc(s_box));
    if (jbox_new(&x->b, BOXFLAG_TEXTFIELD | BOXFLAG_TEXT, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

void textbox_free(TextBox* x) { jbox_free(&x->b); }

class TextFieldWithoutDrawing : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        if (!s_box) {
            t_class* c = class_new("tfmodel_box", as_method(textbox_new), as_method(textbox_free), sizeof(TextBox),
                                   nullptr, A_GIMME, 0);
            jbox_initclass(c, BOXFLAG_TEXTFIELD | BOXFLAG_TEXT);
            class_register(gensym("box"), c);
            s_box = c;
        }
        p = newPatcher();
    }
    void TearDown() override { object_free(p); }
    t_jpatcher* p = nullptr;
};

TEST_F(TextFieldWithoutDrawing, TheClassIsThereAndABoxMakesItsTextFieldWhenAskedForIt)
{
    ASSERT_NE(class_findbyname(gensym("nobox"), gensym("textfield")), nullptr)
        << "made by the patcher library's start-up";
    EXPECT_EQ(textfield_candraw(), 0);
    t_jbox* b = newBox(p, "tfmodel_box", {10, 10, 80, 30});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->b_textfield, nullptr) << "its text is in its atom buffer until the text field is asked for";

    // asked for by name (as scripts ask): made then, holding the box's text
    t_object* field = jbox_get_textfield(&b->b_ob);
    ASSERT_TRUE(field);
    EXPECT_EQ(b->b_textfield, field);
    EXPECT_EQ(object_classname(field), gensym("textfield"));
    EXPECT_EQ(jbox_get_textfield(&b->b_ob), field) << "made once";
    t_textfield* tf = textfield_checked(field);
    ASSERT_TRUE(tf);
    EXPECT_EQ(object_attr_getobj(tf, gensym("owner")), &b->b_ob);

    jbox_settext(b, "a much longer text than the box is wide");
    EXPECT_EQ(std::string(textfield_getptr(tf)), "a much longer text than the box is wide");
    // nothing measures here: the box keeps its rectangle
    EXPECT_EQ(textfield_canmeasure(field), 0);
    EXPECT_EQ(b->b_patching_rect.width, 80);
    EXPECT_EQ(b->b_patching_rect.height, 30);
    // the drawing messages answer, and leave what they are given alone
    double w = 80, h = 30, mw = -1, mh = -1;
    long lines = -1;
    object_method(tf, gensym("getlayoutinfo"), reinterpret_cast<void*>(1), &w, &h, &lines, &mw, &mh);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(lines, -1);
    void* layout = reinterpret_cast<void*>(1);
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(tf, gensym("newtextlayout"), nullptr, &layout)), -1);
    EXPECT_EQ(layout, nullptr);
    EXPECT_EQ(object_method(tf, gensym("createfont")), nullptr);

    // a box freed before asking drops its promise
    t_jbox* other = newBox(p, "tfmodel_box", {10, 60, 80, 30});
    ASSERT_TRUE(other);
    jpatcher_deleteobj(p, other);
}

// Without a display an object box still takes new text and retypes, the way
// scripting and paste send it ("settext", then "enter"): the promised text
// field is made for it, nothing reports a missing field.
TEST_F(TextFieldWithoutDrawing, AnObjectBoxTakesNewTextAndRetypes)
{
    struct RetypeCase {
        const char* after;
        bool subpatcher;   // what the retyped box holds
    };
    for (const RetypeCase& c : {RetypeCase{"p retyped", true}, RetypeCase{"tf_no_such_class", false}}) {
        auto* b = reinterpret_cast<t_jbox*>(
            newobject_sprintf(&p->p_ob, "@qorclass newobj @text \"p first\" @patching_rect 10 10 80 20"));
        ASSERT_TRUE(b) << c.after;
        ASSERT_TRUE(jpatcher_is_patcher(jbox_get_object(&b->b_ob))) << c.after;
        EXPECT_EQ(b->b_textfield, nullptr) << c.after << ": the field is only promised";
        qortest::ConsoleCapture console;
        object_method(b, gensym("settext"), const_cast<char*>(c.after));
        ASSERT_TRUE(b->b_textfield) << c.after << ": the text was kept";
        EXPECT_EQ(std::string(textfield_getptr(textfield_checked(b->b_textfield))), c.after);
        object_method(b, gensym("enter"));
        EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "no textfield"), 0u) << c.after;
        t_jbox* now = reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(&p->p_ob));
        ASSERT_TRUE(now) << c.after;
        t_object* held = jbox_get_object(&now->b_ob);
        EXPECT_EQ(held && jpatcher_is_patcher(held), c.subpatcher) << c.after;
        if (c.subpatcher) {
            ASSERT_TRUE(now->b_text && now->b_text->a_argc == 2) << c.after;
            EXPECT_EQ(atom_getsym(now->b_text->a_argv + 1), gensym("retyped"));
        } else {
            EXPECT_NE(held && jpatcher_is_patcher(held), true) << "the old subpatcher is gone";
        }
        jpatcher_deleteobj(p, now);
    }
}

// The field's text buffer through growth and shrinking: after each change it
// holds the text, terminated, and a caller given its capacity (as
// "gettextptr" gives it) may write that many characters and the terminator
// within the block; freeing the box frees whatever buffer it then holds
// without a complaint.
TEST_F(TextFieldWithoutDrawing, TheTextBufferHoldsItsCapacityThroughGrowthAndShrinking)
{
    const std::string n31(31, 'a'), n32(32, 'b'), n600(600, 'c');
    struct BufferStep {
        const char* message;
        const char* text;        // argument (null: the size below)
        t_ptr_int size;          // for "resizetextbuffer"
        std::string expected;
    };
    t_jbox* b = newBox(p, "tfmodel_box", {10, 10, 80, 30});
    ASSERT_TRUE(b);
    t_textfield* tf = textfield_checked(jbox_get_textfield(&b->b_ob));
    ASSERT_TRUE(tf);
    qortest::ConsoleCapture console;
    for (const BufferStep& s : {BufferStep{"settext", "", 0, ""}, BufferStep{"settext", n31.c_str(), 0, n31},
                                BufferStep{"appendtext", "z", 0, n31 + "z"},
                                BufferStep{"settext", n32.c_str(), 0, n32},
                                BufferStep{"prependtext", n600.c_str(), 0, n600 + n32},
                                BufferStep{"resizetextbuffer", nullptr, 5, "ccccc"},
                                BufferStep{"settext", "short", 0, "short"},
                                BufferStep{"resizetextbuffer", nullptr, 700, "short"},
                                BufferStep{"settext", n600.c_str(), 0, n600}}) {
        const std::string what = std::string(s.message) + " to " + std::to_string(s.expected.size());
        if (s.text)
            object_method(tf, gensym(s.message), const_cast<char*>(s.text));
        else
            object_method(tf, gensym(s.message), reinterpret_cast<void*>(s.size));
        char* text = nullptr;
        long capacity = -1;
        object_method(tf, gensym("gettextptr"), &text, &capacity);
        ASSERT_TRUE(text) << what;
        EXPECT_EQ(std::string(text), s.expected) << what;
        EXPECT_GE(capacity, static_cast<long>(s.expected.size())) << what;
        EXPECT_GE(sysmem_ptrsize(text), static_cast<t_ptr_uint>(capacity) + 1) << what;
        // the whole capacity is the caller's to write
        const std::string kept = text;
        std::memset(text, 'w', static_cast<size_t>(capacity));
        text[capacity] = 0;
        std::memcpy(text, kept.c_str(), kept.size() + 1);
    }
    jpatcher_deleteobj(p, b);
    for (const std::string& line : console.syslog())
        EXPECT_EQ(line.find("bad ptr"), std::string::npos) << line;
}

}  // namespace
