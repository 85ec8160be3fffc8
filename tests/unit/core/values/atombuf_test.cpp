// Atom blocks: counts, conversion of added atoms, the stored box-text form,
// text in and out (all atoms of long text kept), evaluation with arguments,
// "#N" replacement and table extraction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "core/object/blockcache.h"
#include "message_text_support.h"

namespace {

using namespace msgtext;
using qortest::ConsoleCapture;

// Turns each atom into "type:value" text, so one comparison checks types and values together.
std::vector<std::string> contents(t_atombuf* b)
{
    return describe(b->a_argv, static_cast<long>(b->a_argc));
}

// Writes the block as text and checks on the way that the reported size and the handle size agree.
std::string atombuf_text_of(t_atombuf* b, long flags = 0)
{
    t_handle h = sysmem_newhandle(0);
    // Starts at an impossible size, so a call that does not set it can't pass the comparison
    // below.
    t_ptr_int size = -1;
    EXPECT_EQ(atombuf_totext_flags(b, h, &size, flags), 0);
    // The length comes from size and not from a terminator, and a handle without data is read as
    // an empty text.
    std::string out(*h ? *h : "", static_cast<size_t>(size));
    EXPECT_EQ(sysmem_handlesize(h), size);
    sysmem_freehandle(h);
    return out;
}

TEST(AtomBlock, CountsAndAccess)
{
    // A negative count is taken as zero and still gives a valid block that has to be freed.
    t_atombuf* empty = atombuf_new(-3, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->a_argc, 0);
    t_atom a;
    // These calls answer 0 while there is an atom and 1 when there is none, which is what ends the
    // loop further down.
    EXPECT_EQ(atombuf_firstatom(empty, &a), 1);
    atombuf_free(empty);

    std::vector<t_atom> many(70000, L(1));
    t_atombuf* big = atombuf_new(70000, many.data());
    // 70000 minus 65536 is 4464, so a count above 65535 has to be read from a_argc.
    EXPECT_EQ(atombuf_count(big), 4464);   // the 16-bit view
    EXPECT_EQ(big->a_argc, 70000);
    atombuf_free(big);

    t_atom three[] = {S("a"), L(2), F(3.5)};
    t_atombuf* b = atombuf_new(3, three);
    // The walking position; it starts at zero and atombuf_next moves it on with each atom.
    t_atom_long i = 0;
    std::vector<std::string> walked;
    while (atombuf_next(b, &i, &a) == 0)
        walked.push_back(describe(a));
    EXPECT_EQ(walked, (std::vector<std::string>{"sym:a", "long:2", "float:3.5"}));
    t_atom_long bad = -1;
    EXPECT_EQ(atombuf_next(b, &bad, &a), 1);
    t_atom nine = L(9);
    atombuf_subst(b, &nine, 1);
    atombuf_subst(b, &nine, 3);    // out of range: ignored
    atombuf_subst(b, &nine, -1);
    EXPECT_EQ(contents(b), (std::vector<std::string>{"sym:a", "long:9", "float:3.5"}));
    atombuf_free(b);
}

TEST(AtomBlock, Misc)
{
    // In these rows 0 stands for an empty block or one whose semicolon comes last, 1 for a block
    // without separators, 2 for a comma between atoms and 3 for a semicolon followed by more.
    struct Case {
        std::vector<t_atom> atoms;
        long expected;
    };
    const std::vector<Case> cases = {
        {{S("foo"), L(1), Semi()}, 0},
        {{S("patcher"), Semi(), L(1)}, 3},
        {{S("p")}, 1},
        {{S("x"), Comma(), S("y")}, 2},
        {{}, 0},
    };
    for (const auto& c : cases) {
        t_atombuf* b = atombuf_new(static_cast<t_atom_long>(c.atoms.size()), c.atoms.data());
        EXPECT_EQ(atombuf_misc(b), c.expected) << describe(c.atoms).size();
        atombuf_free(b);
    }
}

TEST(AtomBlock, SaveWritesStoredBoxText)
{
    // Real separators and dollar atoms become plain symbols, while the same characters inside a
    // symbol get a backslash: "a;b" is stored as "a\;b" and "$1x" as "\$1x". That keeps the two
    // apart when the text is read again.
    t_atom atoms[] = {Semi(), Dollar(2), S("a;b"), Comma(), DollSym("1-x"), L(4), F(0.5), S("$1x"), S("plain")};
    t_atombuf* b = atombuf_new(9, atoms);
    t_atom out[10];
    // A guard behind the nine atoms: there is room for ten, but the last slot must not be touched.
    out[9] = L(77);
    EXPECT_EQ(atombuf_save(b, out, 10), 9);
    EXPECT_EQ(describe(out, 10), (std::vector<std::string>{"sym:;", "sym:$2", "sym:a\\;b", "sym:,", "sym:$1-x",
                                                          "long:4", "float:0.5", "sym:\\$1x", "sym:plain",
                                                          "long:77"}));
    // With too little room the output is cut, and the result is the number of atoms written, not
    // the number in the block.
    EXPECT_EQ(atombuf_save(b, out, 2), 2);
    atombuf_free(b);
}

TEST(AtomBlock, AddedAtomsAreConvertedOnly)
{
    // atombuf_new takes atoms as they are, so this "$1" stays a symbol. Only atoms added later are
    // converted, and appending must not convert the older ones along with them.
    t_atom first[] = {S("$1"), S("keep")};
    t_atombuf* b = atombuf_new(2, first);
    t_atom more[] = {S("$1"), S(";"), S("a\\;b"), S("$2-x")};
    // The address of b is passed because a larger block may take its place; other copies of the
    // old pointer must not be used afterwards.
    atombuf_append(&b, nullptr, 4, more);
    EXPECT_EQ(contents(b), (std::vector<std::string>{"sym:$1", "sym:keep", "dollar:1", "semi", "sym:a;b",
                                                     "dollsym:2-x"}));
    t_atom front[] = {S(",")};
    atombuf_prepend(&b, nullptr, 1, front);
    EXPECT_EQ(contents(b).front(), "comma");
    // Six atoms and the comma in front make seven.
    EXPECT_EQ(b->a_argc, 7);
    t_atom fresh[] = {S("$3")};
    atombuf_replace(&b, nullptr, 1, fresh);
    EXPECT_EQ(contents(b), (std::vector<std::string>{"dollar:3"}));
    atombuf_set(b, 0, 0);   // nothing left to convert: no change
    atombuf_free(b);

    t_atom raw[] = {S("$1"), S("$2")};
    t_atombuf* c = atombuf_new(2, raw);
    // Starts at index 1 and leaves the symbol at index 0 alone. Five atoms are asked for, but only
    // one is left from there.
    atombuf_set(c, 1, 5);   // clipped to the block
    EXPECT_EQ(contents(c), (std::vector<std::string>{"sym:$1", "dollar:2"}));
    atombuf_free(c);
}

TEST(AtomBlock, TextWithLexerFlags)
{
    // A null block is a valid start: the text call makes the block and stores it through the
    // pointer.
    t_atombuf* b = nullptr;
    const char* text = "route a;b";
    // With this flag the semicolon is an ordinary character, so "a;b" stays one symbol; the same
    // text without the flag gives three atoms.
    atombuf_text_flags(&b, text, static_cast<t_ptr_int>(std::strlen(text)), LEX_NOSEMI);
    EXPECT_EQ(contents(b), (std::vector<std::string>{"sym:route", "sym:a;b"}));
    t_atombuf* again = atombuf_text_flags(&b, text, static_cast<t_ptr_int>(std::strlen(text)), 0);
    // The block is both returned and stored through the pointer, and the two must be the same one.
    EXPECT_EQ(again, b);
    EXPECT_EQ(contents(b), (std::vector<std::string>{"sym:route", "sym:a", "semi", "sym:b"}));
    // A semicolon is followed by a carriage return in the text, not by a space.
    EXPECT_EQ(atombuf_text_of(b), "route a;\rb");
    atombuf_text(&b, "", 0);
    // Empty text gives a block with no atoms and not a null pointer.
    EXPECT_EQ(b->a_argc, 0);
    atombuf_free(b);
}

TEST(AtomBlock, LongBoxTextKeepsAllItsAtoms)
{
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += std::to_string(i) + " ";
    t_atombuf* b = nullptr;
    ConsoleCapture capture;
    atombuf_text(&b, text.c_str(), static_cast<t_ptr_int>(text.size()));
    // Has to stop the test on failure, since the checks below read atoms as far as index 9999.
    ASSERT_EQ(b->a_argc, 10000);
    EXPECT_EQ(describe(b->a_argv[0]), "long:0");
    EXPECT_EQ(describe(b->a_argv[4096]), "long:4096");
    EXPECT_EQ(describe(b->a_argv[9999]), "long:9999");
    EXPECT_EQ(capture.size(), 0u);
    atombuf_free(b);
}

TEST(AtomBlock, TextFlagsLeaveSeparatorsUnescaped)
{
    // Separators within symbols are escaped by default. Each flag turns that off for its own
    // character only, so LEX_NOCOMMA gives "c,d" but still "a\;b".
    t_atom atoms[] = {S("a;b"), S("c,d")};
    t_atombuf* b = atombuf_new(2, atoms);
    EXPECT_EQ(atombuf_text_of(b, 0), "a\\;b c\\,d");
    EXPECT_EQ(atombuf_text_of(b, LEX_NOCOMMA), "a\\;b c,d");
    EXPECT_EQ(atombuf_text_of(b, LEX_NOSEMI), "a;b c\\,d");
    atombuf_free(b);
}

// Box text is held by every loaded box: a block of a few atoms comes from
// the block cache (a slab slot of its size, no header of its own) and is
// still an ordinary memory block to its callers: its size answered, grown by
// replacing it, freed by atombuf_free or sysmem_freeptr, nothing refused.
TEST(AtomBlock, BlocksAreOrdinaryMemoryBlocksOfTheirSize)
{
    // Finds out whether this build has slab pages at all, because the slab column of the table can
    // be checked only then.
    void* probe = qor::blockcache::take(48);
    const bool slabs = qor::blockcache::slab_block(probe);
    sysmem_freeptr(probe);
    struct Case {
        long count;
        bool slab;   // in builds with slab pages
    };
    // The counts 31 and 32 sit on both sides of the limit: a block of 31 atoms is the last one
    // here to come from a slab.
    const Case cases[] = {{0, true}, {1, true}, {5, true}, {31, true}, {32, false}, {200, false}};
    for (const Case& c : cases) {
        ConsoleCapture capture;
        std::vector<t_atom> atoms(static_cast<size_t>(c.count), L(7));
        t_atombuf* b = atombuf_new(c.count, atoms.data());
        ASSERT_NE(b, nullptr) << c.count;
        EXPECT_EQ(b->a_argc, c.count);
        // Eight bytes come before the atoms, and an empty block still has room for one. With atoms
        // of 16 bytes, five of them need 88 bytes, so the reported size must lie between 88 and
        // 103.
        const t_ptr_uint need = 8 + static_cast<t_ptr_uint>(c.count ? c.count : 1) * sizeof(t_atom);
        EXPECT_GE(sysmem_ptrsize(b), need) << c.count;
        EXPECT_LT(sysmem_ptrsize(b), need + 16) << c.count;
        if (slabs) {
            EXPECT_EQ(qor::blockcache::slab_block(b), c.slab) << c.count;
        }
        t_atom more[] = {S("end")};
        atombuf_append(&b, nullptr, 1, more);   // a new block; the old one freed
        ASSERT_NE(b, nullptr) << c.count;
        EXPECT_EQ(b->a_argc, c.count + 1);
        EXPECT_EQ(describe(b->a_argv[c.count]), "sym:end") << c.count;
        // In a block that started empty, index 0 holds the atom just added, so there is no older
        // one to check.
        if (c.count) {
            EXPECT_EQ(describe(b->a_argv[0]), "long:7") << c.count;
        }
        // Odd counts go through atombuf_free and even ones through sysmem_freeptr, so both ways of
        // freeing are used on slab blocks.
        if (c.count % 2)
            atombuf_free(b);
        else
            sysmem_freeptr(b);
        // The message with front() is evaluated only when the check fails, that is when the list
        // has an entry.
        EXPECT_TRUE(capture.texts().empty()) << c.count << ": " << capture.texts().front();
    }
}

TEST(AtomBlock, LockedHandleStaysLocked)
{
    t_atom atoms[] = {S("x")};
    t_atombuf* b = atombuf_new(1, atoms);
    t_handle h = sysmem_newhandle(0);
    // Locked before the call, because writing the text has to resize the handle and could leave it
    // unlocked.
    sysmem_lockhandle(h, 1);
    t_ptr_int size = 0;
    EXPECT_EQ(atombuf_totext(b, h, &size), 0);
    EXPECT_EQ(size, 1);
    // The answer to unlocking shows the state the handle was in until now, which is how the test
    // sees that the lock survived.
    EXPECT_EQ(sysmem_lockhandle(h, 0), 128);
    sysmem_freehandle(h);
    atombuf_free(b);
}

TEST(AtomBlock, EvalAddressesArguments)
{
    t_recorder* r = make_recorder();
    t_atombuf* b = nullptr;
    // The comma splits this into two messages. Here dollar arguments count from one, so $1 is the
    // 7, $2 is seven and "$1-x" becomes "7-x"; a number on its own arrives as the message "int".
    atombuf_text(&b, "$1, set $2 $1-x", 15);
    t_atom args[] = {L(7), S("seven")};
    atombuf_eval(b, 2, args, r);
    ASSERT_EQ(r->log->size(), 2u);
    EXPECT_EQ((*r->log)[0].selector, "int");
    EXPECT_EQ((*r->log)[0].atoms, (std::vector<std::string>{"long:7"}));
    EXPECT_EQ((*r->log)[1].selector, "set");
    EXPECT_EQ((*r->log)[1].atoms, (std::vector<std::string>{"sym:seven", "sym:7-x"}));

    // Without arguments every placeholder is out of range and named in its place.
    r->log->clear();
    ConsoleCapture capture;
    atombuf_eval(b, 0, nullptr, r);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "\"$\" variable out of range (1)"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "\"$\" symbol variable out of range"));
    ASSERT_EQ(r->log->size(), 2u);
    // The messages are still sent in spite of the errors. A lone placeholder goes out as its own
    // text, while the dollar symbol loses its dollar and arrives as "1-x".
    EXPECT_EQ((*r->log)[0].selector, "$1");
    EXPECT_EQ((*r->log)[1].atoms, (std::vector<std::string>{"sym:$2", "sym:1-x"}));
    atombuf_free(b);
    object_free(r);
}

TEST(AtomBlock, ReplacePoundArgs)
{
    t_atom atoms[] = {S("pack"), S("#1"), S("#2")};
    t_atombuf* b = atombuf_new(3, atoms);
    t_atom args[] = {L(1001), S("x")};
    EXPECT_EQ(atombuf_replacepoundargs(b, 2, args), 1);
    // Pound arguments count from zero: "#1" takes the second argument, and "#2" lies past the two
    // given and becomes the long 0.
    EXPECT_EQ(contents(b), (std::vector<std::string>{"sym:pack", "sym:x", "long:0"}));
    // The first call left no placeholders in the block, so the second has nothing to replace and
    // answers 0.
    EXPECT_EQ(atombuf_replacepoundargs(b, 2, args), 0);
    atombuf_free(b);
}

TEST(AtomBlock, TableHandle)
{
    // The name comes first and is compared with the symbol asked for. The numbers after it are
    // taken up to the first atom that is not one, so three values are stored and the trailing x
    // causes the warning.
    t_atom atoms[] = {S("table"), L(1), L(2), L(3), S("x")};
    t_handle h = nullptr;
    t_atom_long count = 0;
    ConsoleCapture capture;
    EXPECT_EQ(atombuf_gethandle(5, atoms, &h, &count, gensym("table")), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(count, 3);
    // The handle holds plain integers, not atoms, so it is read with this cast.
    auto* values = reinterpret_cast<t_atom_long*>(*h);
    EXPECT_EQ(values[2], 3);
    EXPECT_TRUE(capture.contains(POSTLEVEL_WARN, "extra baggage after table"));
    sysmem_freehandle(h);
    // Another name, like an empty list below, is answered with 1.
    EXPECT_EQ(atombuf_gethandle(5, atoms, &h, &count, gensym("other")), 1);
    EXPECT_EQ(atombuf_gethandle(0, atoms, &h, &count, gensym("table")), 1);
}

TEST(AtomBlock, FromBuffer)
{
    t_binbuf* x = from_text("a 1 b; c");
    long p1 = 0, p2 = 0;
    t_atom a;
    // Reading one atom moves both positions past the a, so the block made from them starts with
    // the 1 and runs to the end, separators included.
    binbuf_getatom(x, &p1, &p2, &a);
    t_atombuf* b = atombuf_frombinbuf(x, p1, p2, 1);
    EXPECT_EQ(contents(b), (std::vector<std::string>{"long:1", "sym:b", "semi", "sym:c"}));
    // The block is separate from the buffer, and each is freed in its own way.
    atombuf_free(b);
    object_free(x);
}

}  // namespace
