// Accessors of text fields and patcher views: each pair against its
// attribute, fixed-size getters refusing other counts and leaving the
// caller's storage alone, rounding of colour and rectangle setters, and the
// view's own "canvastoscreen" reached through its accessor.
#include <gtest/gtest.h>

#include "jpatcherlib/patcher/jpatcher_accessors.h"
#include "jpatcherlib/patcher/textfield.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// The box comes first in the struct, so one address serves as the TextBox, its t_jbox and its
// object header, which the casts between them rely on.
struct TextBox {
    t_jbox b;
};

// Registers the box class on the first call and returns the same pointer afterwards. The
// constructor lambda calls this function again, which works only because it runs when a box is
// made, after the static is set; making a box inside the initialiser would re-enter it.
t_class* textBoxClass()
{
    static t_class* c = [] {
        t_class* k = class_new("tfacc_box",
                               as_method(+[](t_symbol*, long argc, t_atom* argv) -> void* {
                                   auto* x = static_cast<TextBox*>(object_alloc(textBoxClass()));
                                   if (jbox_new(&x->b, BOXFLAG_TEXTFIELD | BOXFLAG_TEXT, argc, argv) != QOR_ERR_NONE) {
                                       object_free(x);
                                       return nullptr;
                                   }
                                   // The box stands for itself as its object, and this is set
                                   // before jbox_ready announces it as complete.
                                   x->b.b_object = &x->b.b_ob;
                                   jbox_ready(&x->b);
                                   return x;
                               }),
                               as_method(+[](TextBox* x) { jbox_free(&x->b); }), sizeof(TextBox), nullptr, A_GIMME, 0);
        // The class gets the same two flags that the constructor passes to jbox_new, so class and
        // instances agree on having a text field.
        jbox_initclass(k, BOXFLAG_TEXTFIELD | BOXFLAG_TEXT);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

// A view with the attributes and the method the view accessors reach.
struct FakeView {
    // The header has to stay the first member: the test hands &v->ob to the accessors, and the
    // methods get the same address back as a FakeView.
    t_object ob;
    char visible, locked, presentation;
    double rect[4];
    t_object* top;
    double lastx, lasty;
};

t_class* fakeViewClass()
{
    static t_class* c = [] {
        t_class* k = class_new("tfacc_view", as_method(+[](t_symbol*, long, t_atom*) -> void* {
                                   return object_alloc(fakeViewClass());
                               }),
                               nullptr, sizeof(FakeView), nullptr, A_GIMME, 0);
        for (auto [name, off] : std::initializer_list<std::pair<const char*, long>>{
                 {"visible", offsetof(FakeView, visible)},
                 {"locked", offsetof(FakeView, locked)},
                 {"presentation", offsetof(FakeView, presentation)}})
            class_addattr(k, attr_offset_new(name, gensym("char"), 0, nullptr, nullptr, off));
        // The storage is float64, so a value that arrives rounded to single precision was not
        // rounded by the width of the field.
        class_addattr(k, attr_offset_array_new("rect", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                               offsetof(FakeView, rect)));
        class_addattr(k, attr_offset_new("topview", gensym("object"), 0, nullptr, nullptr, offsetof(FakeView, top)));
        // Keeps the arguments and answers with a different offset for each axis, so exchanged
        // coordinates would show: 5.5 gives 111 and 7 gives 214.
        class_addmethod(k, as_method(+[](FakeView* x, double cx, double cy, long* sx, long* sy) {
                            x->lastx = cx;
                            x->lasty = cy;
                            *sx = static_cast<long>(cx * 2 + 100);
                            *sy = static_cast<long>(cy * 2 + 200);
                        }),
                        "canvastoscreen", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Gives each test a new patcher with one text box and that box's text field. The box and the field
// are borrowed pointers; the test frees only the patcher.
class TextFieldAccessors : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // The class must be registered before newBox looks it up by name.
        textBoxClass();
        p = newPatcher();
        box = newBox(p, "tfacc_box", {10, 10, 80, 20});
        ASSERT_NE(box, nullptr);
        // Asking is what makes the field: a box with its text still in the atom buffer has none
        // until then.
        tf = jbox_get_textfield(&box->b_ob);
        ASSERT_NE(tf, nullptr);
    }
    void TearDown() override { object_free(p); }
    t_jpatcher* p = nullptr;
    t_jbox* box = nullptr;
    t_object* tf = nullptr;
};

// One row of the table: an attribute name with the getter and setter that should reach it.
struct FlagPair {
    const char* attr;
    char (*get)(t_object*);
    t_errorcode (*set)(t_object*, char);
};

// Checks each accessor against the generic attribute calls and not just against its partner, so a
// getter and setter sharing the same wrong attribute would not pass.
TEST_F(TextFieldAccessors, FlagPairsFollowTheirAttributes)
{
    for (const FlagPair& c : std::initializer_list<FlagPair>{
             {"autofixwidth", textfield_get_autofixwidth, textfield_set_autofixwidth},
             {"justification", textfield_get_justification, textfield_set_justification},
             {"underline", textfield_get_underline, textfield_set_underline},
             {"wantstab", textfield_get_wantstab, textfield_set_wantstab},
             {"wantsreturn", textfield_get_wantsreturn, textfield_set_wantsreturn},
             {"autoscroll", textfield_get_autoscroll, textfield_set_autoscroll},
             {"useellipsis", textfield_get_useellipsis, textfield_set_useellipsis},
             {"wordwrap", textfield_get_wordwrap, textfield_set_wordwrap},
             {"readonly", textfield_get_readonly, textfield_set_readonly},
             {"noactivate", textfield_get_noactivate, textfield_set_noactivate},
             {"selectallonedit", textfield_get_selectallonedit, textfield_set_selectallonedit},
             {"editonclick", textfield_get_editonclick, textfield_set_editonclick},
         }) {
        const long before = object_attr_getchar(tf, gensym(c.attr));
        // The value 2 shows that the char is stored as given and not reduced to 0 or 1.
        EXPECT_EQ(c.set(tf, 2), 0) << c.attr;
        EXPECT_EQ(object_attr_getchar(tf, gensym(c.attr)), 2) << c.attr;
        // Written past the setter, so the getter has to fetch the 0 from the attribute; the 2 from
        // before would give it away.
        object_attr_setchar(tf, gensym(c.attr), 0);
        EXPECT_EQ(c.get(tf), 0) << c.attr;
        EXPECT_EQ(c.set(tf, -1), 0) << c.attr;
        EXPECT_EQ(c.get(tf), -1) << c.attr << ": the char comes back sign-extended";
        // Without an object the setter reports an error, while the getter can only return 0, the
        // same as for a flag that is off.
        EXPECT_NE(c.set(nullptr, 1), 0) << c.attr;
        EXPECT_EQ(c.get(nullptr), 0) << c.attr;
        // Puts the starting value back, so the -1 left by this row does not influence the rows
        // after it.
        object_attr_setchar(tf, gensym(c.attr), static_cast<t_uint8>(before));
    }
}

TEST_F(TextFieldAccessors, OwnerEmptyTextColoursAndMargins)
{
    EXPECT_EQ(textfield_get_owner(tf), &box->b_ob);
    EXPECT_EQ(textfield_set_emptytext(tf, gensym("type here")), 0);
    EXPECT_EQ(textfield_get_emptytext(tf), gensym("type here"));

    t_jrgba c{0.1, 0.2, 0.3, 0.4};
    EXPECT_EQ(textfield_set_textcolor(tf, &c), 0);
    t_jrgba got{};
    EXPECT_EQ(textfield_get_textcolor(tf, &got), 0);
    // The nearest float to 0.1 is about 0.1000000015 as a double, so this exact comparison would
    // fail if the colour had kept double precision.
    EXPECT_EQ(got.red, static_cast<double>(0.1f)) << "colours are rounded through single precision";
    EXPECT_EQ(got.alpha, static_cast<double>(0.4f));
    // the text field has no background colour: refused, the caller's colour stays
    t_jrgba keep{9, 9, 9, 9};
    EXPECT_NE(textfield_get_bgcolor(tf, &keep), 0);
    EXPECT_EQ(keep.red, 9);
    EXPECT_NE(textfield_set_bgcolor(tf, &c), 0);

    // The order is left, top, right, bottom. The right margin, 3, is the one the next getter call
    // leaves out by passing null.
    EXPECT_EQ(textfield_set_textmargins(tf, 0.1, 2, 3, 4), 0);
    double l = 0, t = 0, b = 0;
    EXPECT_EQ(textfield_get_textmargins(tf, &l, &t, nullptr, &b), 0) << "only the places given are filled";
    EXPECT_EQ(l, static_cast<double>(0.1f));
    EXPECT_EQ(t, 2);
    EXPECT_EQ(b, 4);
    EXPECT_NE(textfield_set_textmargins(nullptr, 1, 1, 1, 1), 0);
    EXPECT_NE(textfield_get_textmargins(nullptr, &l, &t, &b, &b), 0);
}

using ViewAccessors = PatcherTest;

// Drives the view accessors against a FakeView, comparing with its raw fields, then checks what
// they do with null and with an object that lacks the method.
TEST_F(ViewAccessors, ViewAccessorsReachTheViewsAttributesAndMethod)
{
    fakeViewClass();
    auto* v = static_cast<FakeView*>(object_new_typed(gensym("nobox"), gensym("tfacc_view"), 0, nullptr));
    ASSERT_NE(v, nullptr);
    t_object* o = &v->ob;
    // Holds the address of the field in this very view; a null getter means that only the setter
    // is tried.
    struct Pair {
        const char* attr;
        char* field;
        t_errorcode (*set)(t_object*, char);
        char (*get)(t_object*);
    };
    for (const Pair& c : std::initializer_list<Pair>{
             {"visible", &v->visible, patcherview_set_visible, patcherview_get_visible},
             {"locked", &v->locked, patcherview_set_locked, nullptr},
             {"presentation", &v->presentation, patcherview_set_presentation, nullptr}}) {
        EXPECT_EQ(c.set(o, 1), 0) << c.attr;
        EXPECT_EQ(*c.field, 1) << c.attr;
        if (c.get) {
            *c.field = 0;
            EXPECT_EQ(c.get(o), 0) << c.attr;
        }
    }
    t_rect r{0.1, 20, 300, 400};
    EXPECT_EQ(patcherview_set_rect(o, &r), 0);
    EXPECT_EQ(v->rect[0], static_cast<double>(0.1f));
    t_rect got{};
    EXPECT_EQ(patcherview_get_rect(o, &got), 0);
    EXPECT_EQ(got.height, 400);
    // The view is made its own top view, which gives the getter a real object to return without a
    // second one.
    v->top = o;
    EXPECT_EQ(patcherview_get_topview(o), o);
    long sx = 0, sy = 0;
    patcherview_canvas_to_screen(o, 5.5, 7, &sx, &sy);
    EXPECT_EQ(v->lastx, 5.5);
    EXPECT_EQ(sx, 111);
    EXPECT_EQ(sy, 214);
    // an object that is no view: refusals, nothing written
    t_jpatcher* p = newPatcher();
    t_rect keep{1, 2, 3, 4};
    EXPECT_NE(patcherview_get_rect(nullptr, &keep), 0);
    EXPECT_EQ(patcherview_get_topview(nullptr), nullptr);
    // Reset because sx still holds 111 from the call above; -1 makes any write noticeable.
    sx = -1;
    patcherview_canvas_to_screen(&p->p_ob, 1, 1, &sx, &sy);
    EXPECT_EQ(sx, -1) << "no \"canvastoscreen\": nothing is written";
    object_free(p);
    // The view was made on its own and not inside the patcher, so it needs its own free.
    object_free(v);
}

}  // namespace
