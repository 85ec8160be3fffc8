// String objects: growth, chopping, bounded copies, clones, text of atoms,
// the blob form, and how atoms read a string (atom_getsym, atom_replacearg).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console_capture.h"
#include "core/values/string_atom.h"
#include "qor/qor.h"

namespace {

TEST(StringObject, NullTextThenAppend)
{
    t_string* s = string_new(nullptr);
    EXPECT_EQ(string_getptr(s), nullptr);
    string_append(s, "abc");
    EXPECT_STREQ(string_getptr(s), "abc");
    object_free(s);
}

TEST(StringObject, AppendGrowsWithSpareRoom)
{
    t_string* s = string_new("ab");
    EXPECT_EQ(s->s_size, 3);
    string_append(s, "cd");
    EXPECT_EQ(s->s_size, 3 + 2 + 512);
    EXPECT_STREQ(string_getptr(s), "abcd");
    char* before = s->s_text;
    string_append(s, std::string(400, 'x').c_str());
    EXPECT_EQ(s->s_text, before);   // within the spare room
    string_reserve(s, 10);          // never shrinks
    EXPECT_EQ(s->s_size, 517);
    string_reserve(s, 4096);
    EXPECT_EQ(s->s_size, 4096);
    EXPECT_EQ(std::string(string_getptr(s)), "abcd" + std::string(400, 'x'));
    object_free(s);
}

// Appending a string's own text (or a tail of it) to itself, also when the
// buffer has to grow: the copy reads the text before the old buffer goes.
TEST(StringObject, AppendOfItsOwnTextAcrossGrowth)
{
    t_string* s = string_new("abc");
    std::string expect = "abc";
    for (int round = 0; round < 9; ++round) {   // 3 to 1536 bytes: grows in rounds 0, 7 and 8
        const bool grows = static_cast<t_atom_long>(2 * expect.size()) >= s->s_size;
        char* before = s->s_text;
        string_append(s, string_getptr(s));
        expect += expect;
        ASSERT_STREQ(string_getptr(s), expect.c_str()) << "round " << round;
        EXPECT_EQ(s->s_text != before, grows) << "round " << round;
    }
    t_string* t = string_new("xyz");
    string_append(t, string_getptr(t) + 1);   // a tail of itself, growing
    EXPECT_STREQ(string_getptr(t), "xyzyz");
    object_free(t);
    object_free(s);
}

struct ChopCase {
    const char* text;
    long n;
    long result;
    const char* after;
};

TEST(StringObject, Chop)
{
    for (const ChopCase& c : {ChopCase{"abc", 5, -2, ""}, ChopCase{"abc", 1, 2, "ab"}, ChopCase{"abc", 3, 0, ""},
                              ChopCase{"abc", 0, 3, "abc"}}) {
        t_string* s = string_new(c.text);
        EXPECT_EQ(string_chop(s, c.n), c.result) << c.n;
        EXPECT_STREQ(string_getptr(s), c.after) << c.n;
        object_free(s);
    }
}

struct ValueTextCase {
    const char* text;
    long size;
    const char* copied;
};

TEST(StringObject, GetValueTextCopiesAtMostSizeMinusOne)
{
    for (const ValueTextCase& c :
         {ValueTextCase{"abcdef", 3, "ab"}, ValueTextCase{"abc", 10, "abc"}, ValueTextCase{"abc", 1, ""}}) {
        t_string* s = string_new(c.text);
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        char* p = buf;
        long size = c.size;
        EXPECT_EQ(string_getvaluetext(s, &size, &p), 0);
        EXPECT_STREQ(buf, c.copied) << c.text << " " << c.size;
        object_free(s);
    }
    t_string* s = string_new("hello");
    long size = 0;
    char* p = nullptr;
    string_getvaluetext(s, &size, &p);
    EXPECT_EQ(size, 6);
    EXPECT_STREQ(p, "hello");
    sysmem_freeptr(p);
    object_free(s);
}

TEST(StringObject, CloneHasItsOwnText)
{
    t_string* s = string_new("base");
    string_append(s, "+more");
    t_string* c = reinterpret_cast<t_string*>(object_clone(s));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->s_text, s->s_text);
    EXPECT_EQ(c->s_size, 10);
    string_append(c, std::string(2000, 'y').c_str());
    EXPECT_STREQ(string_getptr(s), "base+more");
    EXPECT_EQ(s->s_size, 3 + 5 + 512 + 2);
    object_free(c);
    object_free(s);
}

TEST(StringObject, DeserializeBlobKeepsByteCountMinusOne)
{
    t_string* s = string_new("old");
    EXPECT_EQ(string_deserializeblob(s, 4, "abcdef"), 0);
    EXPECT_STREQ(string_getptr(s), "abc");
    EXPECT_EQ(s->s_size, 4);
    t_handle h = nullptr;
    EXPECT_EQ(string_serializeblob(s, &h), 0);
    EXPECT_EQ(sysmem_handlesize(h), 4);
    EXPECT_STREQ(*h, "abc");
    sysmem_freehandle(h);
    object_free(s);
}

TEST(StringObject, ValueAsAtoms)
{
    t_string* s = string_new("1 2.5 foo");
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(string_getvalueof(s, &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(av[0].a_w.w_long, 1);
    EXPECT_EQ(av[1].a_w.w_float, 2.5);
    EXPECT_EQ(av[2].a_w.w_sym, gensym("foo"));
    EXPECT_EQ(string_setvalueof(s, 3, av), 0);
    EXPECT_STREQ(string_getptr(s), "1 2.5 foo");
    sysmem_freeptr(av);
    object_free(s);
}

TEST(StringObject, AtomsReadStringsAsSymbols)
{
    t_string* s = string_new("foo");
    t_atom a;
    atom_setobj(&a, s);
    EXPECT_EQ(atom_getsym(&a), gensym("foo"));
    EXPECT_TRUE(atomisstring(&a));
    // a string-backed placeholder keeps its string unless told to free it
    t_string* p = string_new("#1");
    atom_setobj(&a, p);
    t_atom arg[2];
    atom_setlong(&arg[0], 0);
    atom_setsym(&arg[1], gensym("val"));
    EXPECT_EQ(atom_replacearg(&a, 2, arg, '#', 0, 1), 1);
    EXPECT_EQ(a.a_w.w_sym, gensym("val"));
    EXPECT_EQ(reinterpret_cast<t_object*>(p)->o_magic, OBJECT_MAGIC);
    object_free(p);
    t_string* q = string_new("x#1");
    atom_setobj(&a, q);
    EXPECT_EQ(atom_replacearg(&a, 2, arg, '#', 0, 0), 0);
    EXPECT_EQ(a.a_w.w_obj, reinterpret_cast<t_object*>(q));
    object_free(q);
    object_free(s);
}

// A container's string atom read as a symbol: a live string of any form
// becomes the symbol of its text and is freed; any other atom stays as it was.
TEST(StringObject, ConvertTurnsOnlyLiveStringsIntoSymbols)
{
    struct Case {
        const char* what;
        t_string* string;   // null: the atom is set below
        t_symbol* becomes;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"text of its own", string_new("conv_foo"), gensym("conv_foo")},
             {"text beside the record", string_new_len("conv_bar", 8), gensym("conv_bar")},
             {"empty text", string_new_len("", 0), gensym("")},
             {"no text", string_new(nullptr), gensym("")},
         }) {
        ASSERT_NE(c.string, nullptr) << c.what;
        t_atom a;
        atom_setobj(&a, c.string);
        EXPECT_EQ(qor::valuekit::atom_string_convert(&a), 1) << c.what;
        EXPECT_EQ(atom_gettype(&a), A_SYM) << c.what;
        EXPECT_EQ(a.a_w.w_sym, c.becomes) << c.what;
    }
    t_atomarray* other = atomarray_new(0, nullptr);
    t_atom kept[4];
    atom_setobj(&kept[0], other);
    atom_setsym(&kept[1], gensym("conv_sym"));
    atom_setlong(&kept[2], 7);
    atom_setfloat(&kept[3], 1.5);
    for (t_atom& a : kept) {
        const t_atom before = a;
        EXPECT_EQ(qor::valuekit::atom_string_convert(&a), 0) << atom_gettype(&before);
        EXPECT_EQ(a.a_type, before.a_type);
        EXPECT_EQ(a.a_w.w_long, before.a_w.w_long);
    }
    EXPECT_EQ(qor::valuekit::atom_string_convert(nullptr), 0);
    object_free(other);
}

// A short string made from a text of known length keeps the text in the
// record's own block. Every call that replaces or grows the text leaves that
// block alone and ends with a text of its own; the string frees cleanly after
// each (the sanitizers see an overrun of the exact-sized block; the memory
// layer logs a free of a pointer that is no block).
TEST(StringObject, TextKeptBesideTheRecordSurvivesEveryChange)
{
    qortest::ConsoleCapture capture;
    struct Case {
        const char* what;
        void (*change)(t_string* s);
        const char* expect;
    };
    const Case cases[] = {
        {"nothing", [](t_string*) {}, "short"},
        {"append within", [](t_string* s) { string_append(s, ""); }, "short"},
        {"append grows", [](t_string* s) { string_append(s, " and longer"); }, "short and longer"},
        {"append of itself", [](t_string* s) { string_append(s, string_getptr(s)); }, "shortshort"},
        {"chop", [](t_string* s) { string_chop(s, 2); }, "sho"},
        {"set value text", [](t_string* s) { string_setvaluetext(s, "other"); }, "other"},
        {"set pointer", [](t_string* s) {
             char* t = sysmem_newptr(4);
             std::strcpy(t, "own");
             string_setptr(s, t);
         }, "own"},
        {"reserve", [](t_string* s) { string_reserve(s, 300); }, "short"},
        {"deserialize", [](t_string* s) { string_deserializeblob(s, 4, "blob"); }, "blo"},
    };
    for (const Case& c : cases) {
        t_string* s = string_new_len("short!", 5);
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(s->s_size, 6) << c.what;
        c.change(s);
        EXPECT_STREQ(string_getptr(s), c.expect) << c.what;
        EXPECT_GE(s->s_size, static_cast<t_atom_long>(std::strlen(c.expect) + 1)) << c.what;
        t_string* copy = reinterpret_cast<t_string*>(object_clone(s));
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_NE(copy->s_text, s->s_text) << c.what;
        EXPECT_STREQ(string_getptr(copy), c.expect) << c.what;
        object_free(copy);
        object_free(s);
    }
    // long texts and the empty text
    const std::string longText(1000, 'q');
    for (const std::string& text : {std::string(), std::string("x"), std::string(150, 'm'), longText}) {
        t_string* s = string_new_len(text.data(), text.size());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(string_getptr(s)), text);
        string_append(s, "+");
        EXPECT_EQ(std::string(string_getptr(s)), text + "+");
        object_free(s);
    }
    for (const std::string& line : capture.syslog())
        EXPECT_EQ(line.find("bad ptr"), std::string::npos) << line;
    EXPECT_EQ(capture.size(), 0u);
}

}  // namespace
