// The "obfile" class: byte orders, line breaks, the access rules, reads that
// answer as many whole values as there were bytes, and lines split at CR, LF
// and CR LF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/obfile.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace {

// Runs the obfile class against real files in a temporary folder made anew for each test. Objects
// come from make, are driven by messages through send and by attributes, and are judged by their
// answers and by the bytes that read finds on disk. Tests that write send "close" before they
// compare those bytes. The small static helpers turn numbers and texts into atoms and answers back
// into numbers.
class Obfile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qortest::bootKernel(); }
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/obfile-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override
    {
        // The objects go before the folder, since one may still have a file open in it. An object
        // listed in made must not be freed by a test as well.
        for (t_object* o : made)
            object_free(o);
        std::system(("rm -rf " + dir).c_str());
    }
    t_object* make(const std::string& name, const char* access)
    {
        t_atom av[2];
        atom_setsym(av, gensym((dir + "/" + name).c_str()));
        atom_setsym(av + 1, gensym(access));
        auto* o = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("obfile"), 2, av));
        // A failed creation is left out of made, so TearDown gets no null to free; the test sees
        // the null through its own ASSERT_TRUE.
        if (o)
            made.push_back(o);
        return o;
    }
    void write(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps CR and LF as given. The unnamed stream closes at the end of this
        // statement, so the bytes are in the file before an object opens it.
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name)
    {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Sends a message with longs or symbols; the answer.
    t_atom send(t_object* o, const char* msg, std::vector<t_atom> args = {})
    {
        t_atom rv;
        // The preset long stands for "no answer": a message that leaves rv alone gives a long,
        // which the end-of-file checks tell apart from an A_OBJ or A_SYM answer.
        atom_setlong(&rv, -12345);
        object_method_typed(o, gensym(msg), static_cast<long>(args.size()), args.data(), &rv);
        return rv;
    }
    static t_atom L(t_atom_long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        return a;
    }
    static t_atom_long lv(t_atom a)
    {
        return atom_getlong(&a);
    }
    static t_atom S(const char* s)
    {
        t_atom a;
        atom_setsym(&a, gensym(s));
        return a;
    }
    // Unpacks an array answer; an atom of another type, or a null object, gives an empty vector.
    static std::vector<t_atom_long> longs(const t_atom& rv)
    {
        std::vector<t_atom_long> out;
        auto* arr = reinterpret_cast<t_atomarray*>(atom_getobj(&rv));
        if (atom_gettype(&rv) != A_OBJ || !arr)
            return out;
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(arr, &ac, &av);
        for (long i = 0; i < ac; ++i)
            out.push_back(atom_getlong(av + i));
        // The numbers are copied out before this, as av points at the array's atoms. The array is
        // freed here, so an answer can be passed to longs once only.
        object_free(arr);
        return out;
    }

    std::string dir;
    std::vector<t_object*> made;
};

TEST_F(Obfile, ByteOrderDecidesTheBytesWritten)
{
    t_object* o = make("n.bin", "write");
    ASSERT_TRUE(o);
    EXPECT_EQ(object_attr_getlong(o, gensym("isopen")), 1);
    // No byte order has been set yet, so this first value shows the default one, expected to put
    // the low byte first.
    EXPECT_EQ(lv(send(o, "writeint32", {L(1)})), 1);
    object_attr_setsym(o, gensym("byteorder"), gensym("big"));
    EXPECT_EQ(lv(send(o, "writeint32", {L(1)})), 1);
    object_attr_setsym(o, gensym("byteorder"), gensym("little"));
    send(o, "writeint16", {L(0x0102)});
    send(o, "close");
    // The default order gives 01 00 00 00, big gives 00 00 00 01, and 0x0102 in little gives 02
    // 01. The length 10 is spelled out because the text holds zero bytes, which would otherwise
    // end it after the first byte.
    EXPECT_EQ(read("n.bin"), std::string("\x01\x00\x00\x00\x00\x00\x00\x01\x02\x01", 10));
}

TEST_F(Obfile, SignedReadsAndPartialValues)
{
    write("s.bin", std::string("\xff\xfe\x07", 3));
    t_object* o = make("s.bin", "read");
    ASSERT_TRUE(o);
    object_attr_setsym(o, gensym("byteorder"), gensym("big"));
    // Two values need 4 bytes and the file has 3, so only ff fe is turned into a value: 0xfffe as
    // a signed 16-bit number is -2.
    EXPECT_EQ(longs(send(o, "readint16", {L(2)})), std::vector<t_atom_long>{-2}) << "3 bytes give one value";
    // Back to the start, so that the same two bytes are read again in the other order.
    object_attr_setlong(o, gensym("position"), 0);
    object_attr_setsym(o, gensym("byteorder"), gensym("little"));
    // With the low byte first, ff fe is 0xfeff, and 65279 - 65536 = -257.
    EXPECT_EQ(longs(send(o, "readint16", {L(1)})), std::vector<t_atom_long>{-257});
    EXPECT_EQ(object_attr_getlong(o, gensym("position")), 2);
    EXPECT_EQ(object_attr_getlong(o, gensym("eof")), 3);
    // Position 2 of 3 leaves one byte, so a request for five answers with the single value 7.
    EXPECT_EQ(longs(send(o, "readbytes", {L(5)})), std::vector<t_atom_long>{7});
    t_atom none = send(o, "readbytes", {L(5)});
    EXPECT_NE(atom_gettype(&none), A_OBJ) << "nothing read: no value";
}

TEST_F(Obfile, LinesEndAtCrLfOrEither)
{
    write("l.txt", "a\r\nb");
    t_object* o = make("l.txt", "read");
    ASSERT_TRUE(o);
    t_atom a = send(o, "readline");
    EXPECT_EQ(atom_getsym(&a), gensym("a"));
    // CR and LF count as one break: "a" plus both bytes ends at 3. Stopping after the CR would
    // leave position 2, and the LF would then pass for an empty line.
    EXPECT_EQ(object_attr_getlong(o, gensym("position")), 3);
    t_atom b = send(o, "readline");
    // The last line has no break after it and is still answered.
    EXPECT_EQ(atom_getsym(&b), gensym("b"));
    t_atom c = send(o, "readline");
    EXPECT_NE(atom_gettype(&c), A_SYM) << "at the end: no value";
}

TEST_F(Obfile, SettingsAndCharacters)
{
    t_object* o = make("c.txt", "xyz");
    ASSERT_TRUE(o);
    EXPECT_EQ(object_attr_getlong(o, gensym("isopen")), 1) << "an unknown access at creation reads and writes";
    // One character is written for each symbol, its first: "abc" and "d" put "ad" in the file, and
    // the answer is 2.
    EXPECT_EQ(lv(send(o, "writechars", {S("abc"), S("d")})), 2);
    object_attr_setsym(o, gensym("linebreak"), gensym("dos"));
    // The answer counts the two characters of the text and leaves out the CR LF that follows them.
    EXPECT_EQ(lv(send(o, "writeline", {S("xy")})), 2);
    object_attr_setsym(o, gensym("linebreak"), gensym("xyz"));
    EXPECT_EQ(object_attr_getsym(o, gensym("linebreak")), gensym("native"));
    // An unknown access set later falls back to "read", unlike the same word given at creation.
    object_attr_setsym(o, gensym("access"), gensym("xyz"));
    EXPECT_EQ(object_attr_getsym(o, gensym("access")), gensym("read"));
    send(o, "close");
    EXPECT_EQ(object_attr_getlong(o, gensym("isopen")), 0);
    EXPECT_EQ(lv(send(o, "writebytes", {L(1)})), 0) << "closed: nothing written";
    // "ad" from writechars, then "xy" with the dos break; the refused writebytes adds nothing.
    EXPECT_EQ(read("c.txt"), "adxy\r\n");
}

TEST_F(Obfile, AMissingFileForReadingStaysClosed)
{
    t_object* o = make("nothing.txt", "read");
    ASSERT_TRUE(o) << "the object exists whether the open worked or not";
    EXPECT_EQ(object_attr_getlong(o, gensym("isopen")), 0);
}

// The type list as four-char types, as another file asks for it: the empty
// symbol is 'TEXT', short names are padded with spaces, long ones cut to four;
// at most the room given is written, and no other object is read as a file.
TEST_F(Obfile, TypeListAsFourCharTypes)
{
    const char* names[] = {"JSON", "", "ab", "TEXTLONG"};
    std::vector<t_atom> av(2 + std::size(names));
    atom_setsym(&av[0], gensym((dir + "/nothing.txt").c_str()));
    atom_setsym(&av[1], gensym("read"));
    // The type names follow the path and the access word in the creation arguments, from index 2
    // on.
    for (size_t i = 0; i < std::size(names); ++i)
        atom_setsym(&av[2 + i], gensym(names[i]));
    auto* o = static_cast<t_object*>(
        object_new_typed(gensym("nobox"), gensym("obfile"), static_cast<long>(av.size()), av.data()));
    ASSERT_TRUE(o);
    made.push_back(o);
    const t_fourcc all[] = {0x4a534f4e, 0x54455854, 0x61622020, 0x54455854};   // JSON TEXT "ab  " TEXT
    const struct {
        long max;
        long answer;
    } cases[] = {{8, 4}, {4, 4}, {2, 2}, {0, 0}, {-1, 0}};
    for (const auto& c : cases) {
        // The array has eight zeroed places whatever max says, so the last loop can see a write
        // beyond the answered count.
        t_fourcc types[8] = {};
        ASSERT_EQ(obfile_typelistconvert(o, types, c.max), c.answer) << c.max;
        for (long i = 0; i < c.answer; ++i)
            EXPECT_EQ(types[i], all[i]) << c.max << " " << i;
        for (long i = c.answer; i < 8; ++i)
            EXPECT_EQ(types[i], 0u) << "written past the room given: " << c.max;
    }
    // A null destination answers 0, while an object that is not an obfile answers -1.
    EXPECT_EQ(obfile_typelistconvert(o, nullptr, 4), 0);
    t_object* other = static_cast<t_object*>(object_new(gensym("nobox"), gensym("linklist")));
    ASSERT_TRUE(other);
    t_fourcc types[4] = {};
    EXPECT_EQ(obfile_typelistconvert(other, types, 4), -1);
    EXPECT_EQ(obfile_typelistconvert(nullptr, types, 4), -1);
    // This object was not added to made, so the test frees it itself.
    object_free(other);
}

}  // namespace
