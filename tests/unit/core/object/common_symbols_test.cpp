// The common symbols table: its fixed slot order and its one-time making.
#include <gtest/gtest.h>

#include "core/object/symbol.h"
#include "core/object/prelude.h"
#include "qor/qor.h"

namespace {

// Checks the table of common symbols against the texts it should hold and against gensym. Some
// tests sample slots from the list below, others walk the whole table or go through the QOR_CSYM
// names. They compare pointers as well as strings, because an interned text has a single symbol.
// Slots are numbered from 1 while the slot array starts at 0, so slot N is slot[N - 1].
struct SlotCase { int slot; const char* text; };

// Slots across the whole table, with the known edge cases.
constexpr SlotCase kSlots[] = {
    {1, "_preset"}, {50, "applyif"}, {100, "blue"}, {125, "<default>"}, {126, "<none>"}, {150, "canvastoscreen"},
    {161, ","}, {162, "-"}, {163, ";"}, {164, " "}, {200, "color"}, {250, "default_plcolor"}, {269, "delete"},
    {270, "delete"}, {300, "dontsave"}, {350, "enable_rowcomponent"}, {400, "finddoneclicked"}, {450, "free"},
    {500, "getcontainedcomponent"}, {550, "getselected"}, {569, "lines"}, {600, "hashtab_free"}, {644, "insert"},
    {646, "insert"}, {650, "insp"}, {700, "javascript"}, {750, "key_pagedown"}, {781, "lines"}, {800, "loop"},
    {850, "mousedragdelta"}, {900, "nfilters"}, {921, ""}, {922, "notify"}, {950, "objectview_doubleclick"},
    {1000, "parameter_enable"}, {1050, "presentation"}, {1100, "rectangular"}, {1150, "rowcolorchanged"},
    {1200, "session_usage_count"}, {1250, "size"}, {1300, "t"}, {1350, "toppatcher"}, {1391, "us-ascii"},
    {1400, "usercanset"}, {1404, "utf-8"}, {1450, "zoombox"}, {1453, "zzz"}, {1454, "Sans Serif"},
};

TEST(CommonSymbols, SlotsHoldTheirTexts)
{
    t_common_symbols* table = common_symbols_gettable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->word0, 500);
    for (auto [slot, text] : kSlots) {
        // Word 0 holds word0, so the symbols start at word 1 and a slot number indexes the table
        // without subtracting one.
        t_symbol* s = reinterpret_cast<t_symbol**>(table)[slot];   // slot N is word N
        ASSERT_NE(s, nullptr) << slot;
        EXPECT_STREQ(s->s_name, text) << "slot " << slot;
        // Equal text alone would also pass for a separate copy, so the address is compared with
        // what gensym returns.
        EXPECT_EQ(s, gensym(text)) << "slot " << slot;
    }
}

TEST(CommonSymbols, RepeatedTextsShareOneSymbol)
{
    // Slots 269 and 270 both hold "delete", so array entries 268 and 269 must be the same pointer.
    EXPECT_EQ(common_symbols_gettable()->slot[269 - 1], common_symbols_gettable()->slot[270 - 1]);
    EXPECT_EQ(QOR_CSYM(delete), QOR_CSYM(delete_2));
    EXPECT_EQ(QOR_CSYM(lines), QOR_CSYM(lines_2));
    EXPECT_EQ(QOR_CSYM(insert), QOR_CSYM(insert_2));
    EXPECT_EQ(QOR_CSYM(empty), ps_);
    EXPECT_STREQ(QOR_CSYM(space)->s_name, " ");
    EXPECT_EQ(CSYM_space, 164);
    EXPECT_EQ(CSYM_empty, 921);
    EXPECT_EQ(CSYM_Sans_Serif, 1454);
}

// Every slot is the symbol gensym makes of its text, so a kernel file may name
// any common symbol by QOR_CSYM instead of interning the text again.
TEST(CommonSymbols, EverySlotIsTheSymbolOfItsText)
{
    // The array takes its size from the count, so one text too many in the include fails to
    // compile, while one too few leaves a null pointer at the end.
    static const char* const texts[COMMON_SYMBOLS_COUNT] = {
#include "core/object/common_symbols_table.inc"
    };
    t_common_symbols* table = common_symbols_gettable();
    for (int n = 0; n < COMMON_SYMBOLS_COUNT; n++)
        ASSERT_EQ(table->slot[n], gensym(texts[n])) << "slot " << n + 1 << " \"" << texts[n] << "\"";
}

// The enum names of texts that are not identifiers reach the symbol of that text.
TEST(CommonSymbols, NamesOfOtherTextsReachTheirSymbols)
{
    const struct {
        t_symbol* named;
        const char* text;
    } cases[] = {
        {QOR_CSYM(hash_P), "#P"},      {QOR_CSYM(hash_B), "#B"},       {QOR_CSYM(hash_N), "#N"},
        {QOR_CSYM(angle_none), "<none>"}, {QOR_CSYM(utf_8), "utf-8"},    {QOR_CSYM(us_ascii), "us-ascii"},
        {QOR_CSYM(semicolon), ";"},    {QOR_CSYM(comma), ","},         {QOR_CSYM(dash), "-"},
        {QOR_CSYM(empty), ""},         {QOR_CSYM(_preset), "_preset"}, {QOR_CSYM(default), "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.named, gensym(c.text)) << '"' << c.text << '"';
}

TEST(CommonSymbols, EverySlotIsFilled)
{
    t_common_symbols* table = common_symbols_gettable();
    for (int n = 0; n < COMMON_SYMBOLS_COUNT; n++)
        ASSERT_NE(table->slot[n], nullptr) << n + 1;
}

TEST(CommonSymbols, SecondInitLeavesTheTable)
{
    t_common_symbols* table = common_symbols_gettable();
    EXPECT_EQ(table, _common_symbols);
    t_symbol* before = table->slot[500 - 1];
    // The table already exists by now, so this is a repeat call; symbol pointers read from the
    // table earlier must still match afterwards.
    common_symbols_init();
    EXPECT_EQ(_common_symbols, table);
    EXPECT_EQ(common_symbols_gettable(), table);
    EXPECT_EQ(table->slot[500 - 1], before);
    EXPECT_EQ(table->word0, 500);
}

}  // namespace
