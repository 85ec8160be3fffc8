// The quick reference of a box: its attributes (sorted, hidden and get-only
// ones as the flags say, values, types and enumerated names) and messages
// (sorted, with argument kinds, private ones left out), the items an inlet
// refuses, and the feeder box a choice builds above the box and connects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/patcher/jbox_quickref.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Checks the quick reference against a small object class whose attributes and methods are picked
// to cover its listing rules. The object lives in a newobj box that the fixture makes at 100, 200.
// Tests read the listed texts through the listing helper, ask which items an inlet refuses, and
// turn a chosen item into a feeder box, first as a dictionary and then as a real box with its
// cord.
struct Qr {
    t_object ob;
    double gain;
    t_atom_long mode;
    t_atom_long secret;
    t_atom_long reading;
    t_atom_long last;
};

void* qr_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<Qr*>(object_alloc(class_findbyname(gensym("box"), gensym("qrtest"))));
    if (!x)
        return nullptr;
    // These start values appear in the listings as "gain (0.5)", "mode (1: on)" and "reading (7)
    // (get)", so changing one means changing the expected texts.
    x->gain = 0.5;
    x->mode = 1;
    x->reading = 7;
    // Gives the object a second inlet that takes just ints, the one the greying test addresses as
    // inlet 1.
    intin(x, 1);
    outlet_new(x, nullptr);
    return x;
}

// The body is empty because the listing needs just the name and the argument types given at
// registration; the same goes for set, clear, name and dsp.
void qr_bang(Qr*) {}
void qr_int(Qr* x, t_atom_long n)
{
    x->last = n;
}
void qr_set(Qr*, t_atom_long, t_atom_long) {}
void qr_clear(Qr*) {}
void qr_name(Qr*, t_symbol*) {}
void qr_private(Qr*) {}

t_class* qrClass()
{
    // Asking the registry first makes repeated calls from SetUp harmless: the class is built once.
    if (t_class* c = class_findbyname(gensym("box"), gensym("qrtest")))
        return c;
    t_class* c = class_new("qrtest", as_method(qr_new), nullptr, sizeof(Qr), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(qr_bang), "bang", 0);
    class_addmethod(c, as_method(qr_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(qr_set), "set", A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(qr_clear), "clear", 0);
    class_addmethod(c, as_method(qr_name), "name", A_DEFSYM, 0);
    // A_CANT marks a method that cannot be called by a typed message, which is why dsp is missing
    // from the expected messages.
    class_addmethod(c, as_method(qr_private), "dsp", A_CANT, 0);
    class_addattr(c, attr_offset_new("gain", gensym("float64"), 0, nullptr, nullptr, offsetof(Qr, gain)));
    class_addattr(c, attr_offset_new("mode", gensym("long"), 0, nullptr, nullptr, offsetof(Qr, mode)));
    class_attr_addattr_parse(c, "mode", "style", gensym("symbol"), 0, "enumindex");
    // The value is an index into these names, counted from 0, so mode 1 is shown as "1: on".
    class_attr_addattr_parse(c, "mode", "enumvals", gensym("atom"), 0, "off on");
    class_addattr(c, attr_offset_new("secret", gensym("long"), 0, nullptr, nullptr, offsetof(Qr, secret)));
    class_attr_addattr_parse(c, "secret", "hidefromquickref", gensym("long"), 0, "1");
    // The flag bars users from setting the attribute, so it is listed just when QUICKREF_GETONLY
    // is asked for, with "(get)" added.
    class_addattr(c, attr_offset_new("reading", gensym("long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(Qr, reading)));
    class_register(gensym("box"), c);
    return c;
}

using Items = std::vector<std::string>;

// Flags choose what is listed, and no icons are asked for. The symbols are copied into strings so
// that whole lists can be compared at once; if the call left n at -1, the result would be empty.
Items listing(t_object* o, long flags)
{
    t_symbol* items[QUICKREF_MAXITEMS];
    long n = -1;
    object_obex_quickref_extended(o, flags, &n, items, nullptr);
    Items out;
    for (long i = 0; i < n; ++i)
        out.push_back(items[i]->s_name);
    return out;
}

class QuickRef : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        qrClass();
        p = newPatcher();
        box = boxFromJson(
            p, R"({"box":{"qorclass":"newobj","text":"qrtest","patching_rect":[100.0,200.0,60.0,22.0]}})");
    }
    void TearDown() override { object_free(p); }
    t_jpatcher* p = nullptr;
    t_jbox* box = nullptr;
};

TEST_F(QuickRef, AttributesAndMessagesOfTheObject)
{
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(object_classname(box->b_object), gensym("qrtest"));
    t_object* o = box->b_object;
    EXPECT_EQ(listing(o, QUICKREF_ATTRIBUTES), (Items {"gain (0.5)", "mode (1: on)"}))
        << "sorted; hidden and get-only attributes left out";
    EXPECT_EQ(listing(o, QUICKREF_ATTRIBUTES | QUICKREF_GETONLY),
              (Items {"gain (0.5)", "mode (1: on)", "reading (7) (get)"}));
    EXPECT_EQ(listing(o, QUICKREF_ATTRIBUTES | QUICKREF_TYPES),
              (Items {"gain [float] (val = 0.5)", "mode [int] (val = 1: on)"}));
    // Items without arguments keep a trailing space, as in "bang ". The sendbox entry does not
    // come from qrClass, which adds no such method.
    EXPECT_EQ(listing(o, QUICKREF_MESSAGES),
              (Items {"bang ", "clear ", "int [int]", "name [symbol]", "sendbox [variable]", "set [int, int]"}))
        << "private methods left out";
    // Spacers are empty items, and under headers the entries are indented by four spaces.
    EXPECT_EQ(listing(o, QUICKREF_ATTRIBUTES | QUICKREF_MESSAGES | QUICKREF_HEADERS | QUICKREF_SPACERS),
              (Items {"", "Attributes:", "    gain (0.5)", "    mode (1: on)", "", "Messages:", "    bang ",
                      "    clear ", "    int [int]", "    name [symbol]", "    sendbox [variable]", "    set [int, int]"}));

    // the attributes every box class has only when asked for
    auto lists_rect = [&](long flags) {
        bool rect = false;
        // Tests for a leading match, since the text after the bracket is the current rectangle and
        // of no interest here.
        for (const std::string& s : listing(&box->b_ob, flags))
            rect = rect || s.rfind("patching_rect (", 0) == 0;
        return rect;
    };
    EXPECT_FALSE(lists_rect(QUICKREF_ATTRIBUTES));
    EXPECT_TRUE(lists_rect(QUICKREF_ATTRIBUTES | QUICKREF_BOXATTRS));

    // the box's lists as new arrays
    long n = 0;
    t_symbol** items = nullptr;
    void** icons = nullptr;
    jbox_quickref_enumerate_attributes(box, &n, &items, &icons);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(items[0]->s_name, "gain (0.5)");
    EXPECT_EQ(icons[1], nullptr);
    // Both arrays are the caller's to free, but the symbols in them are not. The messages call
    // below shows that the icons may be declined with a null pointer.
    sysmem_freeptr(items);
    sysmem_freeptr(icons);
    jbox_quickref_enumerate_messages(box, &n, &items, nullptr);
    EXPECT_EQ(n, 6);
    sysmem_freeptr(items);

    EXPECT_EQ(attr2maxtype(gensym("char")), gensym("int"));
    EXPECT_EQ(attr2maxtype(gensym("float32")), gensym("float"));
    EXPECT_EQ(attr2maxtype(gensym("symbol")), gensym("symbol"));
}

TEST_F(QuickRef, AnInletThatTakesOnlyNumbersGreysOutTheRest)
{
    ASSERT_NE(box, nullptr);
    struct Case {
        const char* item;
        long inlet, disabled;
    };
    // Items are given exactly as listed, arguments and trailing space included. Inlet 1 takes
    // ints, so set and bang are disabled there, while inlet 0 refuses neither.
    for (const Case& k : {Case {"set [int, int]", 1, 1}, Case {"bang ", 1, 1}, Case {"int [int]", 1, 0},
                          Case {"set [int, int]", 0, 0}, Case {"bang ", 0, 0}})
        EXPECT_EQ(jbox_quickref_testdisabled(box, k.inlet, gensym(k.item)), k.disabled) << k.item << " @" << k.inlet;
}

TEST_F(QuickRef, AChoiceBuildsAConnectedFeederBoxAbove)
{
    ASSERT_NE(box, nullptr);
    struct Case {
        const char* name;
        const char* qorclass;
        const char* text;
        long editfrom;
    };
    // The last number is the offset in the text where editing starts: "set " is 4 characters long,
    // "unlisted " 9 and "gain " 5, and -1 means there is nothing to fill in. A method with two
    // ints gets $1 $2, a name the object lacks gets a single $1, and an attribute comes with its
    // current value.
    const Case cases[] = {
        {"bang", "button", nullptr, -1},
        {"int", "number", nullptr, -1},
        {"float", "flonum", nullptr, -1},
        {"set", "message", "set $1 $2", 4},
        {"clear", "message", "clear", -1},
        {"unlisted", "message", "unlisted $1", 9},
        {"anything", "message", "$1", 0},
        {"gain", "attrui", "gain 0.5", 5},
    };
    for (const Case& k : cases) {
        // Starts at -2, which no row expects, so even the -1 rows prove that the call wrote a
        // value.
        long editfrom = -2;
        t_dictionary* d = jbox_quickref_feederdictionary(box, nullptr, 0, gensym(k.name), &editfrom);
        ASSERT_NE(d, nullptr) << k.name;
        t_symbol* cls = nullptr;
        dictionary_getsym(d, gensym("qorclass"), &cls);
        EXPECT_EQ(cls, gensym(k.qorclass)) << k.name;
        const char* text = nullptr;
        dictionary_getstring(d, gensym("text"), &text);
        if (k.text)
            EXPECT_STREQ(text ? text : "(none)", k.text) << k.name;
        else
            EXPECT_EQ(text, nullptr) << k.name;
        EXPECT_EQ(editfrom, k.editfrom) << k.name;
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(dictionary_getatoms(d, gensym("patching_position"), &ac, &av), QOR_ERR_NONE);
        EXPECT_EQ(atom_getfloat(av), 100);
        // The box is at y 200, so the feeder belongs at 200 - 30 = 170.
        EXPECT_EQ(atom_getfloat(av + 1), 170) << "30 above the box";
        object_free(d);
    }

    // built through the controller, one undo step, and wired into the inlet
    t_jbox* made = jbox_quickref_action(box, nullptr, gensym("clear "));
    ASSERT_NE(made, nullptr);
    // The original box and the new one. The new one stays in the patcher and is freed with it.
    EXPECT_EQ(jpatcher_getcount(p), 2);
    EXPECT_NE(jpatcher_getpatchline(p, &made->b_ob, 0, &box->b_ob, 0), nullptr);
    EXPECT_EQ(made->b_patching_rect.y, 170);
    // the box answers through its messages too
    auto* other = static_cast<t_object*>(
        object_method(box, gensym("quickref_action"), nullptr, gensym("bang "), reinterpret_cast<void*>(1)));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, other, 0, &box->b_ob, 1), nullptr) << "inlet 1";
    EXPECT_GE(reinterpret_cast<t_jbox*>(other)->b_patching_rect.x, 100) << "never left of the box";
}

}  // namespace
