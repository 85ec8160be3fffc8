// Binary message files: the bytes written for each kind of atom, reading back
// atom for atom, values too big for the format, old and bad headers, invalid
// and truncated records, memory blocks, fast loading (with Mac Roman names
// converted only when they are not UTF-8) and the table loader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "message_text_support.h"

namespace {

using namespace msgtext;
using qortest::ConsoleCapture;

using Bytes = std::vector<unsigned char>;
using Strings = std::vector<std::string>;

// The file bytes written for the atoms.
Bytes written(const std::vector<t_atom>& atoms)
{
    // The return value is built before dir goes out of scope, so the file is read while its
    // directory still exists. EXPECT stands here rather than ASSERT because ASSERT leaves with a
    // plain return and so needs a void function.
    TempDir dir;
    const std::string name = dir.file("atoms.qorb");
    t_binbuf* b = binbuf_new();
    binbuf_insq(b, static_cast<long>(atoms.size()), atoms.data(), 0, 0);
    EXPECT_EQ(binbuf_write(b, name.c_str(), 0, 1), 0);
    object_free(b);
    return read_file(name);
}

// The atoms a buffer reads from the file bytes, and the read's result.
std::vector<t_atom> read_back(const Bytes& bytes, short* result = nullptr)
{
    TempDir dir;
    const std::string name = dir.file("in.qorb");
    write_file(name, bytes);
    t_binbuf* b = binbuf_new();
    // A refused read does not fail the helper: the result goes to the caller if asked for and the
    // atoms are taken either way, so a test can feed in bad bytes and look at both.
    short r = binbuf_read(b, name.c_str(), 0, 1);
    if (result)
        *result = r;
    auto atoms = atoms_of(b);
    object_free(b);
    return atoms;
}

// Puts the version 2 header, the bytes 2 0 0 0, in front of the body: {0x51} becomes {2, 0, 0, 0,
// 0x51}. Only the first byte is set; the other three keep the zero from the constructor.
Bytes with_header(const Bytes& body)
{
    Bytes out(body.size() + 4, 0);
    out[0] = 2;
    for (size_t i = 0; i < body.size(); ++i)
        out[i + 4] = body[i];
    return out;
}

TEST(BinaryFile, BytesOfEachKindOfAtom)
{
    struct Case {
        const char* what;
        std::vector<t_atom> atoms;
        Bytes body;
    };
    // The high half of a tag byte gives the kind, the low half a small value, a byte count or a
    // symbol index. L(300) is 0x12, two bytes, then 0x2C 0x01, low byte first (0x012C). L(-40000)
    // needs four bytes, 0xFFFF63C0. A symbol's text follows its tag only the first time: 0x70 with
    // foo, later 0x70 alone. Dollar-symbols take their indexes from the same table, so 1-foo after
    // a and b is 0x92.
    const std::vector<Case> cases = {
        {"mixed", {S("foo"), L(1), L(300), L(-1), S("foo"), Semi()},
         {0x70, 'f', 'o', 'o', 0, 0x51, 0x12, 0x2C, 0x01, 0x12, 0xFF, 0xFF, 0x70, 0xA0}},
        {"one-byte integer", {L(200)}, {0x11, 0xC8}},
        {"small integers", {L(0), L(15), L(16)}, {0x50, 0x5F, 0x11, 0x10}},
        {"four-byte integer", {L(-40000)}, {0x14, 0xC0, 0x63, 0xFF, 0xFF}},
        {"float", {F(0.5)}, {0x24, 0, 0, 0, 0x3F}},
        {"separators", {Comma(), Semi()}, {0xB0, 0xA0}},
        {"placeholder", {Dollar(3)}, {0xC3}},
        {"dollar-symbol", {S("a"), S("b"), DollSym("1-foo"), DollSym("1-foo")},
         {0x70, 'a', 0, 0x71, 'b', 0, 0x92, '1', '-', 'f', 'o', 'o', 0, 0x92}},
    };
    // Writing and reading are both checked against the same fixed bytes, so a mistake made alike
    // by writer and reader can't cancel out as it could in a plain round trip.
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.atoms), with_header(c.body)) << c.what;
        EXPECT_EQ(describe(read_back(with_header(c.body))), describe(c.atoms)) << c.what;
    }
}

// The low half of a tag has room for the indexes 0 to 15, which s0 to s15 use up. Index 16 no
// longer fits and goes into a byte of its own after the tag 0x31.
TEST(BinaryFile, SeventeenthSymbolTakesAOneByteIndex)
{
    std::vector<t_atom> atoms;
    std::vector<std::string> names;
    for (int i = 0; i < 17; ++i)
        names.push_back("s" + std::to_string(i));
    for (const auto& n : names)
        atoms.push_back(S(n.c_str()));
    atoms.push_back(S("s16"));
    Bytes bytes = written(atoms);
    // Six bytes for s16 as a new name (0x31, 16, three letters, a zero) and two for its repeat
    // (0x31, 16), which carries no text.
    Bytes tail(bytes.end() - 8, bytes.end());
    EXPECT_EQ(tail, (Bytes{0x31, 16, 's', '1', '6', 0, 0x31, 16}));
    EXPECT_EQ(describe(read_back(bytes)), describe(atoms));
}

TEST(BinaryFile, ValueTooBigKeepsItsLowBits)
{
    ConsoleCapture capture;
    Bytes bytes = written({L(5000000000LL)});
    EXPECT_TRUE(capture.contains(POSTLEVEL_WARN, "bf_putatom: atom contains value too big for binbuf!"));
    // Four bytes are the most an integer gets, so 5000000000 - 4294967296 = 705032704 is what is
    // left.
    EXPECT_EQ(describe(read_back(bytes)), Strings{"long:705032704"});
    capture.clear();
    // The largest signed 32-bit value still fits and must not set off the warning.
    written({L(2147483647)});
    EXPECT_EQ(capture.size(), 0u);
}

TEST(BinaryFile, RoundTripAtomForAtom)
{
    std::vector<t_atom> atoms = {S("#N"), S("vpatcher"), L(10), L(-20), L(70000), L(-70000), F(-2.25), Semi(),
                                 S("caf\xc3\xa9"), Dollar(9), DollSym("0-x"), Comma(), S(""), S("#N"), Semi()};
    // Three hundred distinct names push the symbol indexes past 255, so the round trip also covers
    // indexes that one byte can't hold.
    for (int i = 0; i < 300; ++i)
        atoms.push_back(S(("n" + std::to_string(i)).c_str()));
    // Starts at a value other than 0, so that the 0 below can only come from the read.
    short result = -9;
    EXPECT_EQ(describe(read_back(written(atoms), &result)), describe(atoms));
    EXPECT_EQ(result, 0);
}

TEST(BinaryFile, ParanoidWritesVersionThree)
{
    bf_setparanoid(1);
    Bytes bytes = written({L(1)});
    // The setting outlives the write, so it is put back at once; other tests expect a 2 in the
    // first byte. The read below then shows that a version 3 header is accepted with the setting
    // off.
    bf_setparanoid(0);
    EXPECT_EQ(bytes, (Bytes{3, 0, 0, 0, 0x51}));
    EXPECT_EQ(describe(read_back(bytes)), Strings{"long:1"});
}

// A nonzero fourth byte means the old format and gives 1. A first byte of 4 gives -1. Two bytes
// are too few for the four-byte header and give 1 again, so only the message tells this case from
// the old format.
TEST(BinaryFile, OldAndBadHeadersAreRefused)
{
    ConsoleCapture capture;
    short result = 0;
    EXPECT_TRUE(read_back({2, 0, 0, 1, 0x51}, &result).empty());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, ": can't read old format files"), 1u);
    EXPECT_TRUE(read_back({4, 0, 0, 0, 0x51}, &result).empty());
    EXPECT_EQ(result, -1);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, ": bad magic number"), 1u);
    EXPECT_TRUE(read_back({2, 0}, &result).empty());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, ": error -1 reading file"), 1u);

    TempDir dir;
    const std::string name = dir.file("bad.qorb");
    write_file(name, {4, 0, 0, 0, 0x51});
    EXPECT_EQ(bf_fastload(name.c_str(), 0, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, name + ": can't open, bad header."));
    short isnew = -1;
    write_file(name, {2, 0, 0, 1});
    // The call itself answers 0 because the file could be read; that the format is old shows only
    // in isnew, which goes from -1 to 0. For the missing file below the call answers 1.
    EXPECT_EQ(bf_newformat(name.c_str(), 0, &isnew), 0);
    EXPECT_EQ(isnew, 0);
    const std::string missing = dir.file("missing.qorb");
    EXPECT_EQ(bf_newformat(missing.c_str(), 0, &isnew), 1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, missing + ": error -43 opening file"));   // the platform's file error
    EXPECT_EQ(bf_fastload(missing.c_str(), 0, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, missing + ": can't open, error -43"));
}

TEST(BinaryFile, MalformedDataEndsTheRead)
{
    struct Case {
        const char* what;
        Bytes body;
        Strings atoms;
        // Null means that no message is checked, not that none was posted.
        const char* error;
    };
    // Atoms read before the bad spot are kept. An integer tag with size 3 gives 0 and takes no
    // further bytes, so the 0x51 behind it is read as 1. A float tag with size 3 still takes four
    // bytes. With one name in the table, the indexes 5 and -1 both give that name; with an empty
    // table, index 5 gives an error and no atom.
    const std::vector<Case> cases = {
        {"invalid tag", {0x51, 0x40, 0x52}, {"long:1"}, "bad file byte 64"},
        {"invalid tag 0", {0x00}, {}, "bad file byte 0"},
        {"invalid tag F", {0x52, 0xF3}, {"long:2"}, "bad file byte 243"},
        {"bad size", {0x13, 0x51}, {"long:0", "long:1"}, "bf_getlong: data size error 3"},
        {"truncated integer", {0x51, 0x14, 0x01}, {"long:1"}, nullptr},
        {"truncated float", {0x24, 0x00, 0x00}, {}, nullptr},
        {"float of odd size", {0x23, 0, 0, 0, 0x3F}, {"float:0.5"}, "unknown floating-point size"},
        {"symbol text to the end", {0x70, 'a', 'b'}, {"sym:ab"}, nullptr},
        {"index into an empty table", {0x75}, {}, "bad symbol index 5 in binary message data"},
        {"index above the table", {0x70, 'a', 0, 0x75}, {"sym:a", "sym:a"}, nullptr},
        {"negative index", {0x70, 'a', 0, 0x32, 0xFF, 0xFF}, {"sym:a", "sym:a"}, nullptr},
        {"truncated index", {0x34, 0x01}, {}, nullptr},
        {"empty body", {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        ConsoleCapture capture;
        short result = -9;
        EXPECT_EQ(describe(read_back(with_header(c.body), &result)), c.atoms) << c.what;
        // Once the header is accepted the result is 0 even for bad data, so a caller learns of the
        // trouble only from the console.
        EXPECT_EQ(result, 0) << c.what;
        if (c.error) {
            EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.error)) << c.what;
        }
    }
}

TEST(BinaryFile, LongSymbolsSurvive)
{
    std::string longname(10000, 'z');
    // The name is used twice because the repeat depends on the reader's symbol table holding all
    // 10000 characters.
    std::vector<t_atom> atoms = {S(longname.c_str()), S(longname.c_str())};
    EXPECT_EQ(describe(read_back(written(atoms))), describe(atoms));
}

TEST(BinaryFile, UnwritableAtomsPostABug)
{
    t_recorder* r = make_recorder();
    t_atom obj;
    atom_setobj(&obj, r);
    ConsoleCapture capture;
    // The object atom leaves no byte behind, so 1 and 2 stand next to each other as 0x51 0x52 and
    // a reader stays in step.
    EXPECT_EQ(written({L(1), obj, L(2)}), with_header({0x51, 0x52}));
    EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "bf_putatom"));
    object_free(r);
}

TEST(BinaryFile, MemoryBlocks)
{
    t_handle h = sysmem_newhandle(0);
    // Makes h the target of the writes that follow. bf_putatom is given no target itself, so the
    // order of open, put and close matters, and the block is examined only after bf_closewrite.
    ASSERT_EQ(bf_writetohandle(h), 0);
    std::vector<t_atom> atoms = {S("a"), L(7), Semi(), S("a")};
    for (const auto& a : atoms)
        bf_putatom(&a);
    EXPECT_EQ(bf_closewrite(), 0);
    // Four header bytes and six of body: the first a takes three with its text, while 7, the
    // semicolon and the repeated a take one each.
    ASSERT_EQ(sysmem_handlesize(h), 10);
    Bytes bytes(*h, *h + sysmem_handlesize(h));
    EXPECT_EQ(bytes, with_header({0x70, 'a', 0, 0x57, 0xA0, 0x70}));

    short isnew = 0;
    EXPECT_EQ(bin_chktype(h, &isnew), 0);
    EXPECT_EQ(isnew, 1);
    t_binbuf* b = binbuf_new();
    EXPECT_EQ(binbuf_newread(b, "block", h, sysmem_handlesize(h)), 0);
    EXPECT_EQ(describe(atoms_of(b)), describe(atoms));
    // A block cut short reads what it holds; one too short for a header is refused.
    EXPECT_EQ(binbuf_newread(b, "block", h, 7), 0);
    // A read replaces what the buffer held, so the four atoms from before are gone. Seven bytes
    // are the header and one whole symbol, 0x70 'a' 0.
    EXPECT_EQ(describe(atoms_of(b)), Strings{"sym:a"});
    EXPECT_EQ(binbuf_newread(b, "block", h, 3), 1);
    EXPECT_EQ(binbuf_countatoms(b), 0);
    object_free(b);
    sysmem_freehandle(h);

    ConsoleCapture capture;
    EXPECT_EQ(binbuf_binread(nullptr, "old"), 1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "old: can't read old format files"));
}

// Makes thing the receiver bound to the symbol for one scope. The destructor ends the binding even
// when a failed ASSERT leaves the test early. It sets null and doesn't bring back an earlier
// binding.
struct Bound {
    t_symbol* sym;
    Bound(t_symbol* s, void* thing) : sym(s) { s->s_thing = thing; }
    ~Bound() { sym->s_thing = nullptr; }
};

TEST(BinaryFile, FastLoadEvaluatesWithConvertedNames)
{
    t_recorder* r = make_recorder();
    const std::string name = unique("fastload");
    Bound bind(gensym(name.c_str()), r);

    // A name this program wrote in UTF-8 stays as it is; a Mac Roman one is converted.
    Bytes body = {0x70};
    body.insert(body.end(), name.begin(), name.end());
    // After the receiver's name come set, caf with 0xC3 0xA9 (an accented e in UTF-8), caf with
    // 0x8E (the same letter in Mac Roman, not valid UTF-8 by itself), 0xC1 for the first argument
    // and the semicolon that ends the message.
    body.insert(body.end(), {0, 0x71, 's', 'e', 't', 0, 0x72, 'c', 'a', 'f', 0xC3, 0xA9, 0, 0x73, 'c', 'a', 'f', 0x8E,
                             0, 0xC1, 0xA0});
    TempDir dir;
    const std::string file = dir.file("load.qorb");
    write_file(file, with_header(body));
    // Takes the place of the 0xC1 placeholder, so 42 is the last atom the recorder gets.
    t_atom arg = L(42);
    bf_fastload(file.c_str(), 0, 1, 1, &arg);
    ASSERT_EQ(r->log->size(), 1u);
    EXPECT_EQ((*r->log)[0].selector, "set");
    EXPECT_EQ((*r->log)[0].atoms, (Strings{"sym:caf\xc3\xa9", "sym:caf\xc3\xa9", "long:42"}));

    // From memory: no conversion.
    r->log->clear();
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(body.size() + 4));
    Bytes full = with_header(body);
    std::copy(full.begin(), full.end(), *h);
    bf_singlefast(h, sysmem_handlesize(h), 1, &arg);
    ASSERT_EQ(r->log->size(), 1u);
    EXPECT_EQ((*r->log)[0].atoms[1], "sym:caf\x8e");
    sysmem_freehandle(h);
    object_free(r);
}

// With the symbol table as its first atom, the file is handled as a table and not sent as a
// message. Null comes back here just as for a refused file, so the warning is what shows that the
// table was recognized.
TEST(BinaryFile, FastLoadOfATable)
{
    TempDir dir;
    const std::string file = dir.file("table.qorb");
    write_file(file, with_header({0x70, 't', 'a', 'b', 'l', 'e', 0, 0x51, 0x52, 0x71, 'x', 0}));
    ConsoleCapture capture;
    EXPECT_EQ(bf_fastload(file.c_str(), 0, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_WARN, "extra baggage after table"));
}

}  // namespace
