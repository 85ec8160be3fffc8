// Attribute classes: value types and their conversions, arrays with and
// without count fields, value-holding and per-thread attributes, clip and
// proc filters (including the 256-value cut of filtered writes), method kinds,
// display text, message templates and clones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "atom_makers.h"
#include "console_capture.h"
#include "qor/qor.h"
#include "core/object/attr_internal.h"
#include "method_cast.h"

namespace {

using qortest::F;
using qortest::L;
using qortest::S;

// Target of the offset attributes. A test aims an attribute at one field by its offset, sends
// values through set() and get(), then checks the raw field or the value read back. The expected
// wrapped values depend on the field widths, so c must stay one unsigned byte, i32 four bytes and
// path a signed 16-bit number.
struct t_owner {
    t_object ob;
    unsigned char c;
    t_atom_long l;
    int32_t i32;
    float f32;
    double f64;
    t_symbol* sym;
    t_object* obj;
    t_atom at;
    int16_t path;
    t_atom_long arr[4];
    t_atom_long arrcount;
    t_atom_long big[20];
    t_atom_long bigcount;
    t_atom_long guard;
};

// The lambda runs once, on the first call, so the class is registered a single time however many
// tests ask for it.
t_class* owner_class()
{
    static t_class* c = [] {
        t_class* k = class_new("attrtest_owner", nullptr, nullptr, sizeof(t_owner), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

t_owner* make_owner()
{
    return static_cast<t_owner*>(object_alloc(owner_class()));
}

// The arguments travel as pointer-sized values, hence the cast of the count through long. The
// setter's error code is dropped here; tests that need it call the attribute function directly.
void set(t_object* attr, void* target, std::vector<t_atom> atoms)
{
    object_method(attr, gensym("set"), target, reinterpret_cast<void*>(static_cast<long>(atoms.size())),
                  atoms.data());
}

// A count of 0 with a null pointer asks the attribute to allocate the result. The atoms are copied
// before that memory is freed, so callers own nothing.
std::vector<t_atom> get(t_object* attr, void* target)
{
    long ac = 0;
    t_atom* av = nullptr;
    object_method(attr, gensym("get"), target, &ac, &av);
    std::vector<t_atom> out(av, av + ac);
    if (av)
        sysmem_freeptr(av);
    return out;
}

// Types must match first, so a long 3 does not equal a float 3.0 and the tables check the answered
// atom type too. Floats are compared exactly; other kinds go through w_long, which for symbols and
// objects compares the pointer held in the same union.
bool same(const t_atom& a, const t_atom& b)
{
    if (a.a_type != b.a_type)
        return false;
    if (a.a_type == A_FLOAT)
        return a.a_w.w_float == b.a_w.w_float;
    return a.a_w.w_long == b.a_w.w_long;
}

// Puts the numeric atom type before the value, so a failure message can tell apart two atoms that
// print alike.
std::string text(const t_atom& a)
{
    long size = 0;
    char* t = nullptr;
    atom_gettext(1, const_cast<t_atom*>(&a), &size, &t, 0);
    std::string s = t ? t : "";
    sysmem_freeptr(t);
    return std::string("type ") + std::to_string(a.a_type) + " " + s;
}

struct ConversionCase {
    const char* type;
    long offset;
    t_atom in;
    t_atom out;
};

TEST(AttrOffset, StoresAndReadsEveryTypeWithItsConversion)
{
    auto* some = static_cast<t_object*>(object_alloc(owner_class()));
    t_atom sym_atom = S("quux");
    // Integers too wide for the field keep their low bits: 300 - 256 = 44 for a char, 70000 -
    // 65536 = 4464 and 40000 - 65536 = -25536 for the signed 16-bit filepath. A char reads back
    // unsigned, so -1 returns as 255. 0.1 loses precision in a float32, so the expected value
    // passes through float before it is widened.
    const ConversionCase cases[] = {
        {"char", offsetof(t_owner, c), L(300), L(44)},
        {"char", offsetof(t_owner, c), L(200), L(200)},
        {"char", offsetof(t_owner, c), L(-1), L(255)},
        {"char", offsetof(t_owner, c), F(7.9), L(7)},
        {"long", offsetof(t_owner, l), L(1LL << 40), L(1LL << 40)},
        {"atom_long", offsetof(t_owner, l), L(-5), L(-5)},
        {"int32", offsetof(t_owner, i32), L((1LL << 32) + 5), L(5)},
        {"int32", offsetof(t_owner, i32), L(0x80000000LL), L(-2147483648LL)},
        {"float32", offsetof(t_owner, f32), F(0.1), F(static_cast<double>(0.1f))},
        {"float64", offsetof(t_owner, f64), L(3), F(3.0)},
        {"symbol", offsetof(t_owner, sym), S("foo"), S("foo")},
        {"atom", offsetof(t_owner, at), sym_atom, sym_atom},
        {"atom", offsetof(t_owner, at), F(1.25), F(1.25)},
        {"filepath", offsetof(t_owner, path), L(40000), L(-25536)},
        {"filepath", offsetof(t_owner, path), L(70000), L(4464)},
    };
    for (const auto& k : cases) {
        t_owner* x = make_owner();
        t_object* a = attr_offset_new("v", gensym(k.type), 0, nullptr, nullptr, k.offset);
        ASSERT_NE(a, nullptr);
        set(a, x, {k.in});
        auto got = get(a, x);
        ASSERT_EQ(got.size(), 1u) << k.type;
        EXPECT_TRUE(same(got[0], k.out)) << k.type << ": got " << text(got[0]) << ", want " << text(k.out);
        object_free(a);
        object_free(x);
    }
    // an object value
    t_owner* x = make_owner();
    t_object* a = attr_offset_new("o", gensym("object"), 0, nullptr, nullptr, offsetof(t_owner, obj));
    t_atom o;
    atom_setobj(&o, some);
    set(a, x, {o});
    // The test frees some after x, so it relies on neither the attribute nor x taking ownership of
    // the pointer.
    EXPECT_EQ(x->obj, some);
    object_free(a);
    object_free(x);
    object_free(some);
}

TEST(AttrOffset, UnknownTypeReadsZeroAndWritesNothing)
{
    t_owner* x = make_owner();
    // A non-zero start shows that the write left the field alone, and that the 0 read later does
    // not come from it.
    x->l = 99;
    t_object* a = attr_offset_new("v", gensym("banana"), 0, nullptr, nullptr, offsetof(t_owner, l));
    set(a, x, {L(5)});
    EXPECT_EQ(x->l, 99);
    auto got = get(a, x);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(same(got[0], L(0)));
    object_free(a);
    object_free(x);
}

TEST(AttrOffset, SetWithoutValuesIsRefused)
{
    t_owner* x = make_owner();
    t_object* a = attr_offset_new("v", gensym("long"), 0, nullptr, nullptr, offsetof(t_owner, l));
    // Called directly to see the error code. A count of 0 is refused, and so is a null attribute
    // even with a count of 1.
    EXPECT_EQ(attr_offset_set(&x->ob, a, 0, nullptr), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(attr_offset_set(&x->ob, nullptr, 1, nullptr), QOR_ERR_INVALID_PTR);
    object_free(a);
    object_free(x);
}

TEST(AttributeSizeof, WidthsAndUnknownTypes)
{
    struct Width {
        const char* type;
        long width;
    };
    for (auto [type, width] : std::initializer_list<Width>{{"char", 1}, {"long", 8}, {"atom_long", 8}, {"int32", 4},
                                                             {"float32", 4}, {"float64", 8}, {"symbol", 8},
                                                             {"object", 8}, {"pointer", 8}, {"atom", 16},
                                                             {"filepath", 2}})
        EXPECT_EQ(attribute_sizeof(gensym(type)), width) << type;
    // The capture has to exist before the two failing calls, since it collects what they print. A
    // null type is reported under the word NULL.
    qortest::ConsoleCapture capture;
    EXPECT_EQ(attribute_sizeof(gensym("banana")), 0);
    EXPECT_EQ(attribute_sizeof(nullptr), 0);
    EXPECT_TRUE(capture.contains("attribute: unknown type 'banana'"));
    EXPECT_TRUE(capture.contains("attribute: unknown type 'NULL'"));
}

TEST(AttrOffsetArray, WithoutCountFieldClearsTheRest)
{
    t_owner* x = make_owner();
    // Filling with 9 first means the two zeros read back must have been written by the set, not
    // left over from allocation.
    for (auto& v : x->arr)
        v = 9;
    // The 0 before the array's offset means there is no count field, so a read answers all four
    // elements: 1 2 0 0.
    t_object* a = attr_offset_array_new("arr", gensym("long"), 4, 0, nullptr, nullptr, 0, offsetof(t_owner, arr));
    set(a, x, {L(1), L(2)});
    auto got = get(a, x);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(atom_getlong(&got[0]), 1);
    EXPECT_EQ(atom_getlong(&got[1]), 2);
    EXPECT_EQ(atom_getlong(&got[2]), 0);
    EXPECT_EQ(atom_getlong(&got[3]), 0);
    object_free(a);
    object_free(x);
}

TEST(AttrOffsetArray, WithCountFieldReadsWhatWasSet)
{
    t_owner* x = make_owner();
    t_object* a = attr_offset_array_new("arr", gensym("long"), 4, 0, nullptr, nullptr, offsetof(t_owner, arrcount),
                                        offsetof(t_owner, arr));
    set(a, x, {L(1), L(2)});
    EXPECT_EQ(x->arrcount, 2);
    EXPECT_EQ(get(a, x).size(), 2u);
    // more values than the array holds: only the first four are stored
    set(a, x, {L(1), L(2), L(3), L(4), L(5), L(6)});
    EXPECT_EQ(x->arrcount, 4);
    EXPECT_EQ(x->arrcount + 0, 4);
    object_free(a);
    object_free(x);
}

TEST(AttrOffsetArray, CountFieldNeverReadsPastTheArray)
{
    t_owner* x = make_owner();
    t_object* a = attr_offset_array_new("arr", gensym("long"), 4, 0, nullptr, nullptr, offsetof(t_owner, arrcount),
                                        offsetof(t_owner, arr));
    // The counts go into the field directly, past the setter that limits them. The getter has to
    // clamp on its own: 1000 becomes the array's 4 and -3 becomes 0.
    for (t_atom_long bad : {t_atom_long(1000), t_atom_long(-3)}) {
        x->arrcount = bad;
        const auto got = get(a, x);
        EXPECT_EQ(got.size(), bad > 0 ? 4u : 0u) << bad;
    }
    object_free(a);
    object_free(x);
}

TEST(AttributeValue, CallerArrayLimitsTheCount)
{
    t_object* a = attribute_new("v", gensym("long"), 0, nullptr, nullptr);
    set(a, nullptr, {L(1), L(2), L(3), L(4), L(5)});
    t_atom two[2];
    // A non-null av with a count of 2 offers the caller's own memory. Two of the five values are
    // copied, av keeps pointing at the caller's array, and getsize still reports five.
    long ac = 2;
    t_atom* av = two;
    object_method(a, gensym("get"), nullptr, &ac, &av);
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(av, two);
    EXPECT_EQ(atom_getlong(&two[1]), 2);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(a, gensym("getsize"))), 5);
    object_free(a);
}

TEST(AttributeValue, StartsAsOneZeroElementAndEmptiesOnZeroValues)
{
    t_object* a = attribute_new("v", nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(object_method(a, gensym("gettype")), gensym("atom"));
    auto first = get(a, nullptr);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].a_type, A_NOTHING);

    set(a, nullptr, {});
    // Starting at 7 proves that the getter writes the count itself. An emptied attribute is no
    // error: it answers 0 values and a null pointer.
    long ac = 7;
    t_atom* av = nullptr;
    EXPECT_EQ(attribute_method_get(nullptr, a, &ac, &av), QOR_ERR_NONE);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
    object_free(a);
}

TEST(AttributeValue, SetSizeKeepsValuesAndClearsNewElements)
{
    t_object* a = attribute_new("v", gensym("int32"), 0, nullptr, nullptr);
    set(a, nullptr, {L(4), L(5)});
    object_method(a, gensym("size"), reinterpret_cast<void*>(4L));
    auto got = get(a, nullptr);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(atom_getlong(&got[0]), 4);
    EXPECT_EQ(atom_getlong(&got[1]), 5);
    EXPECT_EQ(atom_getlong(&got[3]), 0);
    object_free(a);
}

TEST(AttributeThreadSpecific, EachThreadSeesItsOwnValue)
{
    t_object* a = attribute_threadspecific_new("t", gensym("long"), 0, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    set(a, nullptr, {L(7)});
    // -1 means the thread stored no result and -2 that it read no values, so both differ from the
    // expected 0. The join comes before other is read, so the two threads do not touch it at once.
    t_atom_long other = -1;
    std::thread([&] {
        auto got = get(a, nullptr);
        other = got.empty() ? -2 : atom_getlong(&got[0]);
    }).join();
    EXPECT_EQ(other, 0);
    auto mine = get(a, nullptr);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(atom_getlong(&mine[0]), 7);
    object_free(a);
}

// usemin and usemax switch the limits on separately, and a limit that is off is ignored whatever
// its number: in the float32 row max is 0, yet -7 is raised to the minimum of 2.
struct ClipCase {
    const char* type;
    long offset;
    long usemin, usemax;
    double min, max;
    t_atom in;
    t_atom stored;
};

TEST(AttrFilterClip, ClipsPerType)
{
    // Without limits a float meant for a long is cut toward zero, so -3.9 gives -3, and one beyond
    // the 64-bit range stops at its end: 1e30 gives INT64_MAX.
    const ClipCase cases[] = {
        {"float64", offsetof(t_owner, f64), 1, 1, 0, 1, F(1.5), F(1.0)},
        {"float64", offsetof(t_owner, f64), 1, 1, 0, 1, F(-0.5), F(0.0)},
        {"long", offsetof(t_owner, l), 1, 1, 0, 1, F(1.7), L(1)},
        {"long", offsetof(t_owner, l), 0, 0, 0, 0, F(-3.9), L(-3)},
        {"long", offsetof(t_owner, l), 0, 0, 0, 0, F(1e30), L(INT64_MAX)},
        {"char", offsetof(t_owner, c), 1, 1, 10, 20, L(300), L(20)},
        {"float32", offsetof(t_owner, f32), 1, 0, 2, 0, F(-7), F(2.0)},
    };
    for (const auto& k : cases) {
        t_owner* x = make_owner();
        t_object* a = attr_offset_new("v", gensym(k.type), 0, nullptr, nullptr, k.offset);
        ASSERT_EQ(attr_addfilterset_clip(a, k.usemin, k.usemax, k.min, k.max), QOR_ERR_NONE);
        set(a, x, {k.in});
        auto got = get(a, x);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(same(got[0], k.stored)) << k.type << " got " << text(got[0]) << " want " << text(k.stored);
        object_free(a);
        object_free(x);
    }
}

TEST(AttrFilterClip, ScaleStoresInInnerUnitsAndReadsBack)
{
    t_owner* x = make_owner();
    t_object* a = attr_offset_new("v", gensym("float64"), 0, nullptr, nullptr, offsetof(t_owner, f64));
    // The scale of 100 multiplies on the way in and divides on the way out: 0.5 is stored as 50
    // and read as 50 / 100 = 0.5.
    ASSERT_EQ(attr_addfilter_clip_scale(a, 0, 0, 100.0, 0, 0), QOR_ERR_NONE);
    set(a, x, {F(0.5)});
    EXPECT_DOUBLE_EQ(x->f64, 50.0);
    auto got = get(a, x);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_DOUBLE_EQ(atom_getfloat(&got[0]), 0.5);
    object_free(a);

    t_object* b = attr_offset_new("w", gensym("long"), 0, nullptr, nullptr, offsetof(t_owner, l));
    ASSERT_EQ(attr_addfilter_clip_scale(b, 0, 0, 100.0, 0, 0), QOR_ERR_NONE);
    set(b, x, {F(0.5)});
    EXPECT_EQ(x->l, 50);
    got = get(b, x);
    EXPECT_EQ(atom_getlong(&got[0]), 0);   // 0.5 truncated
    object_free(b);
    object_free(x);
}

TEST(AttrFilterClip, RefusesFilterWithoutFilterMethod)
{
    t_owner* x = make_owner();
    t_object* a = attr_offset_new("v", gensym("float64"), 0, nullptr, nullptr, offsetof(t_owner, f64));
    ASSERT_EQ(attr_addfilterset_clip(a, 1, 1, 0, 1), QOR_ERR_NONE);
    t_object* before = static_cast<t_object*>(object_method(a, gensym("get_filterset")));
    // x belongs to a class with no methods added, so it cannot act as a filter. The refusal must
    // leave the present filter set in place, which the pointer comparison confirms, and x stays
    // the test's to free.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(a, gensym("filterset"), x)), -1);
    EXPECT_EQ(object_method(a, gensym("get_filterset")), before);
    object_free(a);
    object_free(x);
}

// Count seen by the last run of double_them. No real count is -1, so a proc that was not called
// shows up.
long g_proc_count = -1;
// Edits the atoms in place: the attribute stores what the proc leaves in the array.
t_errorcode double_them(t_object*, t_object*, long ac, t_atom* av)
{
    g_proc_count = ac;
    for (long i = 0; i < ac; ++i)
        atom_setlong(&av[i], atom_getlong(&av[i]) * 2);
    return QOR_ERR_NONE;
}

TEST(AttrFilterProc, EditsValuesAndFilteredWritesStopAt256)
{
    t_object* a = attribute_new("v", gensym("long"), 0, nullptr, nullptr);
    ASSERT_EQ(attr_addfilterset_proc(a, as_method(double_them)), QOR_ERR_NONE);
    std::vector<t_atom> many;
    // Each value equals its index, so the last one kept is 255, doubled to 510.
    for (int i = 0; i < 300; ++i)
        many.push_back(L(i));
    t_owner* x = make_owner();
    set(a, x, many);
    EXPECT_EQ(g_proc_count, 256);
    auto got = get(a, x);
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(atom_getlong(&got[255]), 510);
    object_free(a);
    object_free(x);
}

struct KindCase {
    t_int64 flags;
    const char* which;
    long kind;
};

TEST(AttrMessages, MethodTypeFromFlags)
{
    // The rows fix which flag wins when two are combined: usurp with defer low answers 66, as
    // usurp alone does, while usurp low with usurp answers 68. A set flag leaves get at 8, the
    // answer for no flags, and a routine name other than get or set gives 8 too.
    const KindCase cases[] = {
        {0, "get", 8},
        {ATTR_GET_DEFER, "get", 65},
        {ATTR_GET_USURP, "get", 66},
        {ATTR_GET_DEFER_LOW, "get", 67},
        {ATTR_GET_USURP_LOW | ATTR_GET_USURP, "get", 68},
        {ATTR_GET_USURP | ATTR_GET_DEFER_LOW, "get", 66},
        {ATTR_SET_DEFER, "set", 65},
        {ATTR_SET_USURP_LOW, "set", 68},
        {ATTR_SET_DEFER, "get", 8},
        {ATTR_GET_DEFER, "other", 8},
    };
    for (const auto& k : cases) {
        t_object* a = attribute_new("v", gensym("long"), k.flags, nullptr, nullptr);
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(a, gensym("getmethodtype"), gensym(k.which))), k.kind)
            << std::hex << k.flags << " " << k.which;
        object_free(a);
    }
}

TEST(AttrMessages, AccessFlagsNamesAndRoutines)
{
    // The general and the user flags are independent: ATTR_GET_OPAQUE_USER turns off usercanget
    // but not canget, and ATTR_SET_OPAQUE turns off canset but not usercanset.
    t_object* a = attribute_new("v", gensym("long"), ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE, nullptr, nullptr);
    auto ask = [a](const char* sel) { return reinterpret_cast<t_ptr_int>(object_method(a, gensym(sel))); };
    EXPECT_EQ(ask("canget"), 1);
    EXPECT_EQ(ask("canset"), 0);
    EXPECT_EQ(ask("usercanget"), 0);
    EXPECT_EQ(ask("usercanset"), 1);
    EXPECT_EQ(ask("class_attribute"), 1);
    object_method(a, gensym("setname"), nullptr);
    EXPECT_EQ(object_method(a, gensym("getname")), gensym(""));
    object_method(a, gensym("settype"), gensym(""));
    EXPECT_EQ(object_method(a, gensym("gettype")), gensym("atom"));
    // a null routine restores the class default
    object_method(a, gensym("setmethod"), gensym("set"), as_method(double_them));
    EXPECT_EQ(object_method(a, gensym("getmethod"), gensym("set")), reinterpret_cast<void*>(as_method(double_them)));
    object_method(a, gensym("setmethod"), gensym("set"), nullptr);
    EXPECT_EQ(object_method(a, gensym("getmethod"), gensym("set")), reinterpret_cast<void*>(attribute_method_set));
    object_free(a);
}

struct TextCase {
    const char* type;
    std::vector<t_atom> value;
    long maxatoms, maxchars;
    const char* text;
};

TEST(AttrGettext, FormatsCutsAndMarks)
{
    // A limit of 0 means none. The dots are added when something was cut, so three characters
    // under a limit of 3 stay unmarked. The limit counts characters, not bytes: 2 keeps the h and
    // the two-byte letter after it. For the atom type a maxatoms of 1 cuts nothing, and a symbol
    // with a space in it is quoted.
    const TextCase cases[] = {
        {"symbol", {S("abcdef")}, 0, 3, "abc ..."},
        {"symbol", {S("abc")}, 0, 3, "abc"},
        {"long", {L(1), L(2), L(3), L(4), L(5)}, 2, 0, "1 2 ..."},
        {"long", {L(1), L(2)}, 2, 0, "1 2"},
        {"float64", {F(2.0)}, 0, 0, "2."},
        {"atom", {S("a b"), L(3)}, 1, 0, "\"a b\" 3"},
        {"symbol", {S("h\xc3\xa9llo")}, 0, 2, "h\xc3\xa9 ..."},
    };
    for (const auto& k : cases) {
        t_object* a = attribute_new("v", gensym(k.type), 0, nullptr, nullptr);
        set(a, nullptr, k.value);
        // Size 0 with a null pointer asks for an allocated string, which the test frees. A target
        // is needed even though the value lives in the attribute, because a null object is
        // refused.
        long size = 0;
        char* t = nullptr;
        t_owner* target = make_owner();
        EXPECT_EQ(attr_gettext(a, &target->ob, &size, &t, k.maxatoms, k.maxchars, 0), QOR_ERR_NONE);
        ASSERT_NE(t, nullptr) << k.text;
        EXPECT_STREQ(t, k.text);
        EXPECT_GE(size, static_cast<long>(std::strlen(t) + 1));
        sysmem_freeptr(t);
        object_free(target);
        object_free(a);
    }
}

TEST(AttrGettext, CallerBufferIsNeverOverrun)
{
    t_object* a = attribute_new("v", gensym("symbol"), 0, nullptr, nullptr);
    set(a, nullptr, {S("abcdefghijk")});
    t_owner* target = make_owner();
    // At 1 there is room for the terminator alone. At 8 the cut text is 7 characters plus the
    // terminator, an exact fit, and at 64 all 11 characters fit.
    for (long size : {1L, 3L, 6L, 8L, 64L}) {
        // Eight guard bytes follow the part the call is told about. They must stay unchanged, and
        // a length below size shows that the terminator lies inside that part.
        std::vector<char> buf(static_cast<size_t>(size) + 8, '#');
        char* t = buf.data();
        long sz = size;
        EXPECT_EQ(attr_gettext(a, &target->ob, &sz, &t, 0, 0, 0), QOR_ERR_NONE);
        EXPECT_EQ(t, buf.data());
        EXPECT_LT(std::strlen(buf.data()), static_cast<size_t>(size)) << size;
        for (size_t i = static_cast<size_t>(size); i < buf.size(); ++i)
            EXPECT_EQ(buf[i], '#') << "size " << size << " byte " << i;
        if (size == 64) {
            EXPECT_STREQ(buf.data(), "abcdefghijk");
        }
        if (size == 8) {
            EXPECT_STREQ(buf.data(), "abc ...");
        }
    }
    object_free(target);
    object_free(a);
}

TEST(AttrGettext, TypesWithoutTextAndMissingArguments)
{
    t_owner* x = make_owner();
    t_object* o = attr_offset_new("o", gensym("object"), 0, nullptr, nullptr, offsetof(t_owner, obj));
    long size = 0;
    char* t = nullptr;
    // An object value has no text, which counts as success with a null pointer, so a caller has to
    // test the pointer and not just the code.
    EXPECT_EQ(attr_gettext(o, &x->ob, &size, &t, 0, 0, 0), QOR_ERR_NONE);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(attr_gettext(o, nullptr, &size, &t, 0, 0, 0), QOR_ERR_GENERIC);
    object_free(o);
    object_free(x);
}

TEST(AttrGetformat, PlaceholdersFollowSizeAndValue)
{
    t_owner* x = make_owner();
    t_object* three = attribute_new("v", gensym("long"), 0, nullptr, nullptr);
    set(three, nullptr, {L(1), L(2), L(3)});
    long ac = 0;
    t_atom* av = nullptr;
    EXPECT_EQ(attr_getformat(three, &x->ob, &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 3);
    // One A_DOLLAR atom stands for each value, numbered from 1.
    for (long i = 0; i < 3; ++i) {
        EXPECT_EQ(av[i].a_type, A_DOLLAR);
        EXPECT_EQ(av[i].a_w.w_long, i + 1);
    }
    sysmem_freeptr(av);

    t_object* twenty = attr_offset_array_new("big", gensym("long"), 20, 0, nullptr, nullptr,
                                             offsetof(t_owner, bigcount), offsetof(t_owner, big));
    // The array has room for 20 and the count field claims 12, but the format stops at 9
    // placeholders.
    x->bigcount = 12;
    ac = 0;
    av = nullptr;
    attr_getformat(twenty, &x->ob, &ac, &av);
    EXPECT_EQ(ac, 9);
    sysmem_freeptr(av);

    t_atom two[2];
    ac = 2;
    av = two;
    attr_getformat(three, &x->ob, &ac, &av);
    EXPECT_EQ(ac, 2);
    object_free(three);
    object_free(twenty);
    object_free(x);
}

TEST(AttrClone, CopiesValueAndFiltersIndependently)
{
    t_object* a = attribute_new("v", gensym("float64"), 0, nullptr, nullptr);
    ASSERT_EQ(attr_addfilterset_clip(a, 1, 1, 0, 10), QOR_ERR_NONE);
    set(a, nullptr, {F(3), F(4)});
    auto* copy = static_cast<t_object*>(object_clone(a));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, a);
    // The original is freed before the copy is used, so a filter set shared by both would leave
    // the copy pointing at freed memory.
    EXPECT_NE(object_method(copy, gensym("get_filterset")), object_method(a, gensym("get_filterset")));
    object_free(a);
    set(copy, nullptr, {F(30)});   // the cloned filter still clips
    auto got = get(copy, nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_DOUBLE_EQ(atom_getfloat(&got[0]), 10.0);
    object_free(copy);
}

}  // namespace
