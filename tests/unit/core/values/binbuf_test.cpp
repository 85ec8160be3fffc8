// Message buffers: conversion on set/append/insert, storage and reading back,
// the text form (spacing, escaping, quoting, float display correction), text
// reading (Mac Roman input, addtext), text files, and evaluation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "core/files/loader.h"
#include "message_text_support.h"

namespace {

using namespace msgtext;
using qortest::ConsoleCapture;

using Strings = std::vector<std::string>;

TEST(MessageBuffer, AppendConvertsDollarFormsSeparatorsAndEscapes)
{
    t_binbuf* b = binbuf_new();
    // Each symbol becomes exactly one atom. ",x" turns into a comma and loses its x, "a\;b" loses
    // its backslash, and "$12" and "$0" stay symbols because just a single digit from 1 makes a
    // placeholder here.
    t_atom atoms[] = {S("foo"), S(";"), S("bar"), S("$1"), S("$1-x"), S("a\\;b"), S(",x"), S("$12"), S("$0")};
    binbuf_append(b, nullptr, 9, atoms);
    EXPECT_EQ(describe(atoms_of(b)), (Strings{"sym:foo", "semi", "sym:bar", "dollar:1", "dollsym:1-x", "sym:a;b",
                                              "comma", "sym:$12", "sym:$0"}));
    EXPECT_EQ(binbuf_countatoms(b), 9);
    t_atom one[] = {S("only")};
    // Setting replaces the nine atoms, where a second append would add to them.
    binbuf_set(b, nullptr, 1, one);
    EXPECT_EQ(describe(atoms_of(b)), (Strings{"sym:only"}));
    object_free(b);
}

TEST(MessageBuffer, InsertEndsTheMessageAndTakesPoundForms)
{
    t_binbuf* b = binbuf_new();
    t_atom atoms[] = {S("pan"), S("#1"), L(5), S("#2-x"), S("#12")};
    // Unlike append, insert adds a closing semicolon, so five atoms become six. It reads '#' forms
    // as placeholders, and "#12" stays a symbol just as "$12" does above.
    binbuf_insert(b, nullptr, 5, atoms);
    EXPECT_EQ(describe(atoms_of(b)), (Strings{"sym:pan", "dollar:1", "long:5", "dollsym:2-x", "sym:#12", "semi"}));
    // The 'x' takes no argument. Three values and the closing semicolon bring the buffer from six
    // atoms to ten.
    binbuf_vinsert(b, "lfsx", 3, 0.1, gensym("z"));
    auto all = atoms_of(b);
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(describe(all[6]), "long:3");
    // The value has been narrowed to a float on its way in, so it equals 0.1f widened again and
    // not the double 0.1.
    EXPECT_EQ(all[7].a_w.w_float, static_cast<double>(0.1f));
    EXPECT_EQ(describe(all[8]), "sym:z");
    EXPECT_EQ(describe(all[9]), "semi");
    binbuf_version(b);
    EXPECT_EQ(text_of(b).substr(text_of(b).size() - 8), "qor v2;\r");

    ConsoleCapture capture;
    std::vector<t_atom> many(5000, L(1));
    t_binbuf* c = binbuf_new();
    // 4096 of the 5000 atoms are kept, and the closing semicolon makes 4097. The cut is reported
    // as a warning.
    binbuf_insert(c, nullptr, 5000, many.data());
    EXPECT_TRUE(capture.contains(POSTLEVEL_WARN, "message too long"));
    EXPECT_EQ(binbuf_countatoms(c), 4097);
    object_free(c);
    object_free(b);
}

TEST(MessageBuffer, TextFormOfTheStandardMessage)
{
    t_binbuf* b = binbuf_new();
    t_atom atoms[] = {S("set"), L(1), F(2.5), S("a b"), Semi(), S("x"), Comma(), S("y")};
    binbuf_insq(b, 8, atoms, 0, 0);
    const std::string text = text_of(b);
    // A comma joins the atom before it and is followed by a space; a semicolon is followed by a
    // carriage return. Only the symbol with a space needs quotes.
    EXPECT_EQ(text, "set 1 2.5 \"a b\";\rx, y");
    t_binbuf* back = from_text(text);
    EXPECT_EQ(describe(atoms_of(back)), describe(atoms, 8));
    object_free(back);
    object_free(b);
}

TEST(MessageBuffer, SymbolsAreEscapedAndQuoted)
{
    struct Case {
        const char* symbol;
        const char* text;
    };
    // Symbols that would read back as numbers are quoted, as "12" and "0x1F" are, while "1e5", "-"
    // and "." read back as symbols and stay bare. White space also calls for quotes, and inside
    // them only a quote still takes a backslash: "a;b" becomes a\;b, but "a; b" keeps its
    // semicolon plain.
    const std::vector<Case> cases = {
        {"12", "\"12\""},
        {"1.5", "\"1.5\""},
        {"-3", "\"-3\""},
        {"-", "-"},
        {".", "."},
        {"say\"hi", "say\\\"hi"},
        {"back\\slash", "back\\\\slash"},
        {"a;b", "a\\;b"},
        {"a,b", "a\\,b"},
        {"$1", "\\$1"},
        {"$1 x", "\"$1 x\""},
        {"$1;x", "\\$1\\;x"},
        {"a; b", "\"a; b\""},
        {"q\" r", "\"q\\\" r\""},
        {"", "\"\""},
        {"0x1F", "\"0x1F\""},
        {"tab\there", "\"tab\there\""},
        {"1e5", "1e5"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        t_binbuf* b = binbuf_new();
        t_atom a = S(c.symbol);
        binbuf_insq(b, 1, &a, 0, 0);
        EXPECT_EQ(text_of(b), c.text) << "symbol: " << c.symbol;
        t_binbuf* back = from_text(text_of(b));
        // The description carries the type, so a symbol "12" that came back as the integer 12
        // would fail as "long:12" against "sym:12".
        EXPECT_EQ(describe(atoms_of(back)), Strings{describe(a)}) << "round trip of " << c.symbol;
        object_free(back);
        object_free(b);
    }
}

TEST(MessageBuffer, FloatsWithDisplayCorrection)
{
    struct Case {
        double value;
        const char* text;
    };
    // The correction hides small errors in the last shown decimals: 2.999999 becomes "3." and
    // 2.129998 becomes "2.13". It leaves 0.999999 and 1.999999 alone. Whole values keep their
    // point so that they read back as floats, and 1e20 is written without an exponent.
    const std::vector<Case> cases = {
        {2.0, "2."},       {2.999999, "3."},   {-2.999999, "-3."}, {99.999999, "100."},  {0.999999, "0.999999"},
        {1.999999, "1.999999"}, {12.5, "12.5"}, {2.299999, "2.3"}, {2.129998, "2.13"}, {2.100001, "2.1"},
        {2.000001, "2."},  {2.120003, "2.12"}, {2.1234, "2.1234"}, {-0.5, "-0.5"},    {0.0, "0."},
        {1e20, "100000000000000000000."},
    };
    for (const auto& c : cases) {
        t_binbuf* b = binbuf_new();
        t_atom a = F(c.value);
        binbuf_insq(b, 1, &a, 0, 0);
        EXPECT_EQ(text_of(b), c.text) << c.value;
        object_free(b);
    }
    // This setting belongs to no buffer but holds for all of them, so it has to be switched back
    // on below or later tests would see uncorrected text.
    binbuf_setfloatdisplaycorrection(0);
    t_binbuf* b = binbuf_new();
    t_atom a = F(2.999999);
    binbuf_insq(b, 1, &a, 0, 0);
    EXPECT_EQ(text_of(b), "2.999999");
    binbuf_setfloatdisplaycorrection(1);
    EXPECT_EQ(binbuf_getfloatdisplaycorrection(), 1);
    object_free(b);
}

TEST(MessageBuffer, OtherAtomsInText)
{
    t_binbuf* b = binbuf_new();
    t_recorder* r = make_recorder();
    t_atom atoms[] = {Dollar(3), DollSym("1-x"), DollSym("a;b")};
    t_atom obj;
    atom_setobj(&obj, r);
    binbuf_insq(b, 3, atoms, 0, 0);
    binbuf_insq(b, 1, &obj, 0, 0);
    // A placeholder symbol gets its '$' back in front, and its semicolon is escaped as in plain
    // symbols. An object is written as its class name in parentheses.
    EXPECT_EQ(text_of(b), "$3 $1-x $a\\;b (message_text_recorder)");
    object_free(r);
    object_free(b);
}

TEST(MessageBuffer, TextRoundTripKeepsAtoms)
{
    // 9007199254740993 is 2^53 + 1, which a double can't hold, so it would come back changed if
    // integers passed through floating point. The symbols "12" and "$1" must not come back as an
    // integer or a placeholder.
    std::vector<t_atom> atoms = {S("msg"),  L(-42),        F(0.25),   S("with space"), S("\"quoted\""),
                                 S("semi;"), S("$1"),       Dollar(2), DollSym("0-name"), Comma(),
                                 S("12"),    L(9007199254740993), F(-1024.5), S("back\\"), Semi(),
                                 S("next"),  S("caf\xc3\xa9"), S("tab\t"), S(""), S("#1")};
    t_binbuf* b = binbuf_new();
    binbuf_insq(b, static_cast<long>(atoms.size()), atoms.data(), 1, 0);
    t_binbuf* back = from_text(text_of(b));
    EXPECT_EQ(describe(atoms_of(back)), describe(atoms)) << text_of(b);
    object_free(back);
    object_free(b);
}

TEST(MessageBuffer, ReadingMacRomanAndAddText)
{
    // Not UTF-8: taken as Mac Roman; curly single quotes become double quotes.
    t_binbuf* b = from_text("caf\x8E \xD4" "a b\xD5 \x80");
    // Byte 0x8E became é and 0x80 became Ä, both now in UTF-8, and the converted quotes hold "a b"
    // together as one symbol.
    EXPECT_EQ(describe(atoms_of(b)), (Strings{"sym:caf\xc3\xa9", "sym:a b", "sym:\xc3\x84"}));
    object_free(b);

    t_binbuf* c = binbuf_new();
    // The four bytes carry no terminator, so the reader has to rely on the length it is given.
    t_handle h = sysmem_newhandle(4);
    std::memcpy(*h, "a; b", 4);
    // Adding text appends to what is there and keeps ";" as an ordinary symbol. binbuf_text, used
    // below on the same bytes, replaces the contents and makes a real separator.
    EXPECT_EQ(binbuf_addtext(c, h, 4), 0);
    EXPECT_EQ(binbuf_addtext(c, h, 4), 0);
    EXPECT_EQ(describe(atoms_of(c)), (Strings{"sym:a", "sym:;", "sym:b", "sym:a", "sym:;", "sym:b"}));
    EXPECT_EQ(binbuf_text(c, h, 4), 0);
    EXPECT_EQ(describe(atoms_of(c)), (Strings{"sym:a", "semi", "sym:b"}));
    // A length of 0 is not an error; it empties the buffer.
    EXPECT_EQ(binbuf_text(c, h, 0), 0);
    EXPECT_EQ(binbuf_countatoms(c), 0);
    sysmem_freehandle(h);
    object_free(c);
}

TEST(MessageBuffer, ManyAtomsFromText)
{
    // Every hundredth word is followed by a semicolon, so 9000 words bring 90 separators: 9090
    // atoms.
    std::string text;
    for (int i = 0; i < 9000; ++i)
        text += "w" + std::to_string(i) + (i % 100 == 99 ? ";\n" : " ");
    t_binbuf* b = from_text(text);
    auto atoms = atoms_of(b);
    // Has to stop the test on failure, because the lines below index from the end.
    ASSERT_EQ(atoms.size(), 9090u);
    EXPECT_EQ(describe(atoms.back()), "semi");
    EXPECT_EQ(describe(atoms[atoms.size() - 2]), "sym:w8999");
    object_free(b);
}

TEST(MessageBuffer, ReadingBackAndDeleting)
{
    t_binbuf* b = from_text("patcher 1 2; x , y 3");
    EXPECT_EQ(binbuf_misc(b), 3);
    EXPECT_EQ(binbuf_issym(b, gensym("patcher")), 1);
    EXPECT_EQ(binbuf_chkload(b), 0);
    // A position is a pair that has to move together: p1 counts atoms and p2 counts the bytes of
    // their stored values, eight for each value here and none for a separator.
    long p1 = 0, p2 = 0;
    t_int32 v = 0;
    t_atom a;
    binbuf_getatom(b, &p1, &p2, &a);
    EXPECT_EQ(binbuf_getint32(b, &p1, &p2, &v), 0);
    EXPECT_EQ(v, 1);
    // Remembers the position just before the 2. Reading the 2 and the semicolon then moves p1 and
    // p2 to the end of the range to delete.
    long d1 = p1, d2 = p2;
    EXPECT_EQ(binbuf_getint32(b, &p1, &p2, &v), 0);
    EXPECT_EQ(binbuf_getsemi(b, &p1, &p2), 0);
    // Both atom positions come first, then both byte positions.
    binbuf_delete(b, d1, p1, d2, p2);   // removes "2 ;"
    EXPECT_EQ(describe(atoms_of(b)), (Strings{"sym:patcher", "long:1", "sym:x", "comma", "sym:y", "long:3"}));
    binbuf_delete(b, 0, 99, 0, 8);      // positions that do not fit are refused
    EXPECT_EQ(binbuf_countatoms(b), 6);

    // The smaller buffer must match in order: "x , y" occurs in b, while "y x" has both symbols
    // but in the wrong order.
    t_binbuf* part = from_text("x , y");
    t_binbuf* other = from_text("y x");
    EXPECT_EQ(binbuf_subset(b, part), 1);
    EXPECT_EQ(binbuf_subset(b, other), 0);
    object_free(part);
    object_free(other);

    // Starts at atom 2 and byte 16, past "patcher" and 1 with eight bytes each, and runs to the
    // end.
    t_binbuf* copy = binbuf_copyfrom(b, 2, 16, 2);
    EXPECT_EQ(describe(atoms_of(copy)), (Strings{"sym:x", "comma", "sym:y", "long:3"}));
    object_free(copy);

    // Reading past the end gives type 0 and advances nothing.
    p1 = 6;
    // The end of the buffer: five values of eight bytes make 40, and the comma among the six atoms
    // adds nothing.
    p2 = 40;
    EXPECT_EQ(binbuf_getatom(b, &p1, &p2, &a), 1);
    EXPECT_EQ(a.a_type, A_NOTHING);
    EXPECT_EQ(p1, 6);
    binbuf_clear(b);
    EXPECT_EQ(binbuf_countatoms(b), 0);
    EXPECT_EQ(binbuf_firstatom(b, &a), 1);
    object_free(b);

    t_binbuf* load = from_text("#N vpatcher 0 0;");
    EXPECT_EQ(binbuf_chkload(load), 1);
    object_free(load);
}

TEST(MessageBuffer, TableHandle)
{
    t_binbuf* b = from_text("table 1 2 3 x");
    t_handle h = nullptr;
    long count = 0;
    ConsoleCapture capture;
    // The integers after the name go into a new handle, which the caller frees. The trailing
    // symbol only brings a warning: the result is still 0 and the count 3.
    EXPECT_EQ(binbuf_gethandle(b, &h, &count, gensym("table")), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(reinterpret_cast<t_atom_long*>(*h)[0], 1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_WARN, "extra baggage after table"));
    sysmem_freehandle(h);
    // The first atom has to be the name asked for; otherwise the result is 1.
    EXPECT_EQ(binbuf_gethandle(b, &h, &count, gensym("nottable")), 1);

    t_binbuf* ints = binbuf_new();
    t_handle values = sysmem_newhandle(3 * sizeof(t_atom_long));
    auto* v = reinterpret_cast<t_atom_long*>(*values);
    v[0] = 5;
    v[1] = -6;
    v[2] = 7;
    // The last argument counts integers, not bytes. No closing semicolon is added, unlike with
    // binbuf_insert.
    binbuf_inshandle(ints, values, 3);
    EXPECT_EQ(describe(atoms_of(ints)), (Strings{"long:5", "long:-6", "long:7"}));
    sysmem_freehandle(values);
    object_free(ints);
    object_free(b);
}

TEST(MessageBuffer, TextFilesRoundTrip)
{
    TempDir dir;
    const std::string name = dir.file("message.txt");
    t_binbuf* b = from_text("set 1 2.5 \"a b\";\nx, y");
    EXPECT_EQ(binbuf_write(b, name.c_str(), 0, 0), 0);
    const auto bytes = read_file(name);
    // In the file a newline follows the semicolon, where the text form in memory has a carriage
    // return.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "set 1 2.5 \"a b\";\nx, y");
    t_binbuf* back = binbuf_new();
    EXPECT_EQ(binbuf_read(back, name.c_str(), 0, 0), 0);
    EXPECT_EQ(describe(atoms_of(back)), describe(atoms_of(b)));

    t_handle h = nullptr;
    t_ptr_int size = 0;
    EXPECT_EQ(readtohandle(name.c_str(), 0, &h, &size), 0);
    EXPECT_EQ(size, static_cast<t_ptr_int>(bytes.size()));
    sysmem_freehandle(h);

    ConsoleCapture capture;
    const std::string missing = dir.file("missing.txt");
    // Failure codes differ between the calls: 1 from readtohandle and from binbuf_write, but -1
    // from binbuf_read. Each failure also reports to the console.
    EXPECT_EQ(readtohandle(missing.c_str(), 0, &h, &size), 1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, missing + ": can't open"));
    EXPECT_EQ(binbuf_read(back, missing.c_str(), 0, 0), -1);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, ": can't load, error"), 1u);
    const std::string nofolder = dir.file("no/such/folder.txt");
    EXPECT_EQ(binbuf_write(b, nofolder.c_str(), 0, 0), 1);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, ": error -43 creating file"), 1u);   // the platform's file error
    object_free(back);
    object_free(b);
}

TEST(MessageBuffer, UtfSixteenTextFileReadsAsUtf8)
{
    TempDir dir;
    const std::string name = dir.file("utf16.txt");
    std::vector<unsigned char> bytes;
    // Writes each letter as its low byte and a zero, which is little-endian UTF-16. No byte order
    // mark is put in front, so the reader has to recognise the encoding from the bytes.
    for (char c : std::string("hello world"))
        bytes.insert(bytes.end(), {static_cast<unsigned char>(c), 0});
    write_file(name, bytes);
    t_binbuf* b = binbuf_new();
    EXPECT_EQ(binbuf_read(b, name.c_str(), 0, 0), 0);
    EXPECT_EQ(describe(atoms_of(b)), (Strings{"sym:hello", "sym:world"}));
    object_free(b);
}

// Evaluation --------------------------------------------------------------

struct Bound {
    t_symbol* sym;
    // Makes the symbol lead to the receiver for the life of this object, so that messages can find
    // it by name. The destructor clears the link; otherwise the symbol, which outlives the test,
    // would keep pointing to a freed receiver.
    explicit Bound(t_symbol* s, void* thing) : sym(s) { s->s_thing = thing; }
    ~Bound() { sym->s_thing = nullptr; }
};

TEST(MessageBufferEval, ReceiversAndSeparators)
{
    t_recorder* foo = make_recorder();
    const std::string name = unique("foo");
    Bound bind(gensym(name.c_str()), foo);
    const std::string baz = unique("baz");
    t_binbuf* b = from_text(name + " 1, bar 2; " + baz + " 3");
    ConsoleCapture capture;
    // With no receiver passed, the first symbol of each message names one. A comma keeps that
    // receiver for the next message, and a semicolon makes the next symbol a new name.
    binbuf_eval(b, 0, nullptr, nullptr);
    ASSERT_EQ(foo->log->size(), 2u);
    // A lone integer is sent as "int" with the number as its atom. "bar" is itself the selector,
    // so only the 2 is left as an atom.
    EXPECT_EQ((*foo->log)[0].selector, "int");
    EXPECT_EQ((*foo->log)[0].atoms, Strings{"long:1"});
    EXPECT_EQ((*foo->log)[1].selector, "bar");
    EXPECT_EQ((*foo->log)[1].atoms, Strings{"long:2"});
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, baz + ": no such object"));
    object_free(b);
    object_free(foo);
}

TEST(MessageBufferEval, UnknownReceiverSkipsOnlyItsMessage)
{
    t_recorder* foo = make_recorder();
    const std::string name = unique("foo");
    Bound bind(gensym(name.c_str()), foo);
    // The skipping ends at the semicolon, so the two messages after it still arrive. Two numbers
    // are sent as "list", and a lone float as "float".
    t_binbuf* b = from_text("unknownsym_eval 1; " + name + " 2 3.5, 4.5");
    ConsoleCapture capture;
    binbuf_eval(b, 0, nullptr, nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "unknownsym_eval: no such object"));
    ASSERT_EQ(foo->log->size(), 2u);
    EXPECT_EQ((*foo->log)[0].selector, "list");
    EXPECT_EQ((*foo->log)[0].atoms, (Strings{"long:2", "float:3.5"}));
    EXPECT_EQ((*foo->log)[1].selector, "float");
    object_free(b);
    object_free(foo);
}

TEST(MessageBufferEval, PlaceholdersAndArguments)
{
    t_recorder* r = make_recorder();
    ConsoleCapture capture;

    // binbuf_make: the arguments are $1..$argc; $2 is out of range with one.
    t_binbuf* b = binbuf_new();
    t_atom two = Dollar(2);
    binbuf_insq(b, 1, &two, 0, 0);
    t_atom arg = L(5);
    // The missing second argument is reported, yet the message is still sent, with the text "$2"
    // as its selector and no atoms.
    binbuf_make(b, 1, &arg, r);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "\"$\" variable out of range"));
    ASSERT_EQ(r->log->size(), 1u);
    EXPECT_EQ((*r->log)[0].selector, "$2");
    EXPECT_TRUE((*r->log)[0].atoms.empty());
    object_free(b);

    // binbuf_eval: $0 names take the load's unique number; placeholders the arguments.
    r->log->clear();
    t_binbuf* c = from_text("set $1 $2 $0-foo $3-bar");
    t_atom args[] = {S("a"), F(1.5)};
    binbuf_eval(c, 2, args, r);
    ASSERT_EQ(r->log->size(), 1u);
    const auto& got = (*r->log)[0].atoms;
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "sym:a");
    EXPECT_EQ(got[1], "float:1.5");
    // Cuts off the "sym:" that the description puts in front, which leaves the load's number
    // followed by "-foo".
    const std::string unique0 = got[2].substr(4);
    // std::stol reads the leading digits and stops at the '-'.
    EXPECT_GE(std::stol(unique0), 1000);
    EXPECT_EQ(unique0.substr(unique0.size() - 4), "-foo");
    EXPECT_EQ(got[3], "sym:0-bar");   // padded arguments are integer 0
    object_free(c);

    // A placeholder naming the receiver takes a symbol argument.
    r->log->clear();
    const std::string name = unique("target");
    Bound bind(gensym(name.c_str()), r);
    // Here the placeholder stands where the receiver's name belongs. $1 is a bound symbol and gets
    // the 7, $2 is the integer 4 and can't name anything, and $3 has no argument, so two messages
    // are reported and dropped.
    t_binbuf* d = from_text("$1 7; $2 8; $3 9");
    t_atom rargs[] = {S(name.c_str()), L(4)};
    capture.clear();
    binbuf_make(d, 2, rargs, nullptr);
    ASSERT_EQ(r->log->size(), 1u);
    EXPECT_EQ((*r->log)[0].atoms, Strings{"long:7"});
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "4: not a symbol"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "$3: argument out of range"));
    object_free(d);
    object_free(r);
}

TEST(MessageBufferEval, StackOverflowSkipsTheMessage)
{
    t_recorder* r = make_recorder();
    t_binbuf* b = from_text("1 2 3 4 5 6, 7");
    ConsoleCapture capture;
    // With room for four atoms, the message of six is dropped up to its comma, and the 7 after it
    // is still sent.
    binbuf_eval_dynamic(b, 0, nullptr, r, 4);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "Message stack overflow"));
    ASSERT_EQ(r->log->size(), 1u);
    EXPECT_EQ((*r->log)[0].selector, "int");
    r->log->clear();
    binbuf_eval_dynamic(b, 0, nullptr, r, 0);   // the buffer's size plus 20
    EXPECT_EQ(r->log->size(), 2u);
    object_free(b);
    object_free(r);
}

TEST(MessageBufferEval, BadlyFormedAndBadArguments)
{
    t_recorder* r = make_recorder();
    t_atom obj;
    atom_setobj(&obj, r);
    t_binbuf* b = binbuf_new();
    // Three messages for one receiver. The first has an object in place of a selector and the
    // second has an object among its atoms; both are reported and dropped, and "ok" still goes
    // through.
    t_atom atoms[] = {Dollar(1), Comma(), S("set"), obj, Comma(), S("ok")};
    binbuf_insq(b, 6, atoms, 0, 0);
    ConsoleCapture capture;
    binbuf_make(b, 1, &obj, r);   // $1 stands for an object: no selector
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "badly formed message"));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "bad argument"), 1u);
    ASSERT_EQ(r->log->size(), 1u);
    EXPECT_EQ((*r->log)[0].selector, "ok");
    object_free(b);
    object_free(r);
}

TEST(MessageBufferEval, LoadEvalOfATableMakesNothing)
{
    t_binbuf* b = from_text("table 1 2 3");
    EXPECT_EQ(binbuf_loadeval(b, 0, nullptr, nullptr), nullptr);
    object_free(b);
}

TEST(MessageBufferEval, BinLoadEndsTheLoadAndFreesTheBuffer)
{
    t_recorder* r = make_recorder();
    const std::string name = unique("loaded");
    Bound bind(gensym(name.c_str()), r);
    // binbuf_binload frees this buffer, so unlike in the other tests there is no object_free for
    // it; adding one would free it twice.
    t_binbuf* b = from_text(name + " 1 2");
    // Messages were sent, but nothing new was made: the result is null.
    EXPECT_EQ(binbuf_binload(b, "old.pat", 0, nullptr), nullptr);
    EXPECT_EQ(r->log->size(), 1u);
    // This is global loader state. It must be back at 0, or whatever loads next would start from a
    // leftover value.
    EXPECT_EQ(g_loader_inlowload, 0);
    object_free(r);
}

}  // namespace
