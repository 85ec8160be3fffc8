// Bytes stored in dictionaries as text: the exact encoding, decoding back,
// rejection of malformed arrays, and survival through a JSON file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "qor/qor.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Encodes into a fresh dictionary and returns the stored atom array's text.
std::string encode(const Bytes& bytes, t_dictionary* d, const char* key = "blob")
{
    // Failures are recorded with EXPECT because the ASSERT macros can't be used in a function that
    // returns a value.
    EXPECT_EQ(binarydata_appendtodictionary(bytes.data(), static_cast<t_atom_long>(bytes.size()), gensym(key),
                                            gensym("raw"), d),
              0);
    t_object* a = nullptr;
    EXPECT_EQ(dictionary_getatomarray(d, gensym(key), &a), 0);
    if (!a)
        return "<none>";
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray*>(a), &ac, &av);
    // The stored form is three atoms: the byte count, the name and a string object with the
    // encoded text. The count is needed because the text alone can't tell padding from data.
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(&av[0]), static_cast<t_atom_long>(bytes.size()));
    EXPECT_EQ(atom_getsym(&av[1]), gensym("raw"));
    return string_getptr(static_cast<t_string*>(atom_getobj(&av[2])));
}

// Returns a copy of the bytes and frees the decoded block. On an error it returns an empty vector,
// so callers must look at err to tell a refusal from a result.
Bytes decode(t_object* a, t_errorcode* err)
{
    void* out = nullptr;
    t_atom_long n = -1;
    t_symbol* name = nullptr;
    *err = atomarray_decodebinarydata(reinterpret_cast<t_atomarray*>(a), &out, &n, &name);
    if (*err)
        return {};
    EXPECT_EQ(name, gensym("raw"));
    Bytes b(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + n);
    sysmem_freeptr(out);
    return b;
}

struct EncodeCase {
    Bytes bytes;
    const char* text;
};

// 0xFF splits into its low six bits, 63, written '+', and the two left over, 3, written 'C'. For
// "abc" (0x61, 0x62, 0x63) the six-bit groups are 33, 9, 54 and 24, which give "gI1X": three bytes
// make four characters.
TEST(BinaryData, EncodesSixBitsPerCharacterLowBitsFirst)
{
    for (const auto& [bytes, text] : std::initializer_list<EncodeCase>{
             {{0xFF}, "+C"},
             {{0x00, 0x00, 0x00}, "...."},
             {{'a', 'b', 'c'}, "gI1X"},
             {{}, ""},
         }) {
        t_dictionary* d = dictionary_new();
        EXPECT_EQ(encode(bytes, d), text) << text;
        t_object* a = nullptr;
        dictionary_getatomarray(d, gensym("blob"), &a);
        t_errorcode err = 0;
        Bytes back = decode(a, &err);
        // Storing no bytes succeeds, but a count of 0 is refused on the way back.
        if (bytes.empty()) {
            EXPECT_EQ(err, -1);
        } else {
            EXPECT_EQ(err, 0) << text;
            EXPECT_EQ(back, bytes) << text;
        }
        object_free(d);
    }
}

TEST(BinaryData, EveryLengthAndByteValueSurvives)
{
    // Steps of 7 pass through every remainder modulo 3, so the last group holds one, two or three
    // bytes in turn.
    for (size_t len = 1; len <= 300; len += 7) {
        Bytes bytes(len);
        // 37 is odd, so any 256 bytes in a row take all 256 values; the lengths from 260 up cover
        // each value.
        for (size_t i = 0; i < len; ++i)
            bytes[i] = static_cast<unsigned char>(i * 37 + len);
        t_dictionary* d = dictionary_new();
        encode(bytes, d);
        encode(bytes, d);   // replaces the earlier value
        // One entry after two stores shows that the second replaced the first.
        EXPECT_EQ(dictionary_getentrycount(d), 1);
        t_object* a = nullptr;
        dictionary_getatomarray(d, gensym("blob"), &a);
        t_errorcode err = 0;
        EXPECT_EQ(decode(a, &err), bytes) << len;
        EXPECT_EQ(err, 0);
        object_free(d);
    }
}

// Builds (n, raw, string text) by hand.
t_atomarray* handMade(t_atom_long n, const char* text, long count = 3)
{
    t_atom atoms[3];
    atom_setlong(&atoms[0], n);
    atom_setsym(&atoms[1], gensym("raw"));
    atom_setobj(&atoms[2], string_new(text));
    // With three atoms the array is flagged to free the string along with itself. With fewer, the
    // string is not in the array and has to be freed here.
    t_atomarray* a = atomarray_new(count, atoms);
    if (count < 3)
        object_free(atom_getobj(&atoms[2]));
    else
        atomarray_flags(a, ATOMARRAY_FLAG_FREECHILDREN);
    return a;
}

TEST(BinaryData, DecodingRefusesMalformedArrays)
{
    struct Bad {
        t_atom_long n;
        const char* text;
        long count;
    };
    // In turn: two texts with a character the decoder refuses, an array one atom short, a count of
    // zero and a negative count.
    for (const auto& [n, text, count] : std::initializer_list<Bad>{
             {3, "gI/X", 3}, {3, "gI1=", 3}, {3, "gI1X", 2}, {0, "gI1X", 3}, {-4, "gI1X", 3}}) {
        t_atomarray* a = handMade(n, text, count);
        t_errorcode err = 0;
        decode(reinterpret_cast<t_object*>(a), &err);
        EXPECT_EQ(err, -1) << text << " " << n << " " << count;
        object_free(a);
    }
    // Starts as a non-null value so that the check below proves a refusal sets it to null.
    void* out = reinterpret_cast<void*>(1);
    t_atom_long n = 5;
    t_symbol* name = nullptr;
    EXPECT_EQ(atomarray_decodebinarydata(nullptr, &out, &n, &name), -1);
    // A third atom that is not a string object.
    t_atom atoms[3];
    atom_setlong(&atoms[0], 2);
    atom_setsym(&atoms[1], gensym("raw"));
    // Stands where the string should be. The outer array is not flagged to free its children, so
    // this one is freed separately.
    t_atomarray* other = atomarray_new(0, nullptr);
    atom_setobj(&atoms[2], other);
    t_atomarray* a = atomarray_new(3, atoms);
    EXPECT_EQ(atomarray_decodebinarydata(a, &out, &n, &name), -1);
    EXPECT_EQ(out, nullptr);
    object_free(a);
    object_free(other);
}

TEST(BinaryData, ShortTextLeavesZerosAndLongTextIsCut)
{
    // The stored count decides the length, not the text. "gI1X" holds three bytes, so a count of 5
    // adds two zeros and a count of 2 drops the 'c'.
    for (const auto& [n, text, expected] : std::initializer_list<std::tuple<t_atom_long, const char*, Bytes>>{
             {5, "gI1X", {'a', 'b', 'c', 0, 0}},
             {2, "gI1X", {'a', 'b'}},
         }) {
        t_atomarray* a = handMade(n, text);
        t_errorcode err = 0;
        EXPECT_EQ(decode(reinterpret_cast<t_object*>(a), &err), expected) << n;
        EXPECT_EQ(err, 0);
        object_free(a);
    }
}

TEST(BinaryData, SurvivesAJsonFile)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("qor_binarydata_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "blob.json").string();
    // A zero byte and 0xFF are included, and seven bytes leave a last group of one.
    Bytes bytes{0x89, 'P', 'N', 'G', 0x00, 0xFF, 0x10};
    t_dictionary* d = dictionary_new();
    encode(bytes, d, "preview_image");
    ASSERT_EQ(dictionary_write(d, file.c_str(), 0), 0);
    // Freed before reading, so the bytes compared below can only come from the file.
    object_free(d);

    t_dictionary* back = nullptr;
    ASSERT_EQ(dictionary_read(file.c_str(), 0, &back), 0);
    ASSERT_NE(back, nullptr);
    t_object* a = nullptr;
    ASSERT_EQ(dictionary_getatomarray(back, gensym("preview_image"), &a), 0);
    t_errorcode err = 0;
    EXPECT_EQ(decode(a, &err), bytes);
    EXPECT_EQ(err, 0);
    object_free(back);
    std::filesystem::remove_all(dir);
}

}  // namespace
