// Bounded most-recent-first lists: order, dropping, uniqueness, ownership of
// dropped items, and saving a list of symbols to a JSON file and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "qor/qor.h"

namespace {

// Reads by index, without removing anything, so a test can call it between steps. The cast means
// that it may be used only on a list whose items are symbols. An empty list gives an empty vector.
std::vector<std::string> newestFirst(t_fifo* f)
{
    std::vector<std::string> out;
    for (long i = 0; i < fifo_getitemcount(f); ++i)
        out.push_back(static_cast<t_symbol*>(fifo_getindex_newestfirst(f, i))->s_name);
    return out;
}

// Adds the names from left to right, so the last one is the newest: {"A", "B", "C"} reads back as
// C, B, A. The caller must free the list.
t_fifo* fifoOf(long length, std::initializer_list<const char*> added)
{
    t_fifo* f = fifo_new(length);
    for (const char* s : added)
        fifo_add(f, gensym(s));
    return f;
}

using Names = std::vector<std::string>;

TEST(Fifo, AddingBeyondTheLengthDropsAndReturnsTheOldest)
{
    t_fifo* f = fifoOf(3, {"A", "B", "C"});
    EXPECT_EQ(fifo_getavailablespace(f), 0);
    // The list is full with C, B, A, so adding D pushes out A and returns it. Pointers can be
    // compared directly because gensym gives the same symbol for the same name.
    EXPECT_EQ(fifo_add(f, gensym("D")), gensym("A"));
    EXPECT_EQ(newestFirst(f), (Names{"D", "C", "B"}));
    EXPECT_EQ(fifo_getnewest(f), gensym("D"));
    EXPECT_EQ(fifo_getoldest(f), gensym("B"));
    EXPECT_EQ(fifo_getindex_oldestfirst(f, 0), gensym("B"));
    EXPECT_EQ(fifo_getindex_oldestfirst(f, 2), gensym("D"));
    // With three items the valid indexes are 0 to 2. Positions outside them give null from either
    // end, and so does a negative one.
    EXPECT_EQ(fifo_getindex_oldestfirst(f, 3), nullptr);
    EXPECT_EQ(fifo_getindex_newestfirst(f, 3), nullptr);
    EXPECT_EQ(fifo_getindex_newestfirst(f, -1), nullptr);
    EXPECT_EQ(fifo_contains(f, gensym("C")), 1);
    EXPECT_EQ(fifo_contains(f, gensym("A")), 0);
    object_free(f);
}

TEST(Fifo, AddUniqueMovesAnItemToTheFrontWithoutDropping)
{
    t_fifo* f = fifoOf(3, {"A", "B", "C"});
    // C is already the newest, so the order stays as it is and nothing is returned.
    EXPECT_EQ(fifo_add_unique(f, gensym("C")), nullptr);
    EXPECT_EQ(newestFirst(f), (Names{"C", "B", "A"}));
    // A is the oldest of C, B, A and moves to the front. The count stays at three, so nothing
    // drops out although the list is full.
    EXPECT_EQ(fifo_add_unique(f, gensym("A")), nullptr);
    EXPECT_EQ(newestFirst(f), (Names{"A", "C", "B"}));
    // E is not in the list yet, so this acts like a plain add to a full list: the oldest, B, drops
    // out and is returned.
    EXPECT_EQ(fifo_add_unique(f, gensym("E")), gensym("B"));
    EXPECT_EQ(newestFirst(f), (Names{"E", "A", "C"}));
    object_free(f);
}

TEST(Fifo, RemovalAndDeletionTakeTheRightEnds)
{
    t_fifo* f = fifoOf(5, {"A", "B", "C", "D"});
    EXPECT_EQ(fifo_remove_newest(f), gensym("D"));
    EXPECT_EQ(fifo_remove_oldest(f), gensym("A"));
    // C and B are left here. Index 0 takes out C, so this call counts from the newest end; index 7
    // is past the end and changes nothing.
    fifo_deleteindex(f, 0);
    fifo_deleteindex(f, 7);
    EXPECT_EQ(newestFirst(f), (Names{"B"}));
    // One item in a list of length 5 leaves 4 places.
    EXPECT_EQ(fifo_getavailablespace(f), 4);
    fifo_clear(f);
    // On an empty list the removing and reading calls give null, so a null item could not be told
    // from no item.
    EXPECT_EQ(fifo_remove_newest(f), nullptr);
    EXPECT_EQ(fifo_remove_oldest(f), nullptr);
    EXPECT_EQ(fifo_getoldest(f), nullptr);
    object_free(f);
}

TEST(Fifo, ShrinkingKeepsTheNewest)
{
    t_fifo* f = fifoOf(4, {"A", "B", "C", "D"});
    // Going from 4 places to 2 drops A and B, the two oldest.
    fifo_setlength(f, 2);
    EXPECT_EQ(fifo_getlength(f), 2);
    EXPECT_EQ(newestFirst(f), (Names{"D", "C"}));
    object_free(f);
}

TEST(Fifo, GetAllGivesBothOrders)
{
    t_fifo* f = fifoOf(4, {"A", "B", "C"});
    // The start values are ones that the call must replace, so a call that returned 0 without
    // filling them in would be noticed.
    long n = -1;
    void** items = nullptr;
    ASSERT_EQ(fifo_getall_newestfirst(f, &n, &items), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(items[0], gensym("C"));
    EXPECT_EQ(items[2], gensym("A"));
    // The array belongs to the caller and is freed here. The symbols in it are not freed; the
    // second call reads them again.
    sysmem_freeptr(items);
    ASSERT_EQ(fifo_getall_oldestfirst(f, &n, &items), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(items[0], gensym("A"));
    EXPECT_EQ(items[2], gensym("C"));
    sysmem_freeptr(items);
    object_free(f);
}

// An owning fifo frees what it drops (the address sanitizer reports leaks and
// double frees); the items here are atom arrays made by the fifo itself.
TEST(Fifo, OwningFifoFreesDroppedItems)
{
    t_fifo* f = fifo_new(2);
    // Flags of 0 make the list own its items; the next test leaves the flags as fifo_new sets them
    // and gets its dropped items back.
    fifo_setflags(f, 0);
    t_atom a[2];
    atom_setlong(&a[0], 1);
    atom_setlong(&a[1], 2);
    // With two places, rounds 2 and 3 each push an item out. The result is null all the same,
    // since a dropped item is freed and there is nothing to hand back.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fifo_addatoms(f, 2, a), nullptr) << i;
    EXPECT_EQ(fifo_getitemcount(f), 2);
    auto* newest = static_cast<t_atomarray*>(fifo_getnewest(f));
    // The two atoms of one call are stored together as a single item.
    EXPECT_EQ(atomarray_getsize(newest), 2);
    // Shrinking and deleting by index are two more ways for an item to leave the list, and both
    // must free it.
    fifo_setlength(f, 1);
    EXPECT_EQ(fifo_getitemcount(f), 1);
    fifo_deleteindex(f, 0);
    EXPECT_EQ(fifo_getitemcount(f), 0);
    // One item stays in the list on purpose, so that freeing the list has to free it as well.
    fifo_addatoms(f, 2, a);
    object_free(f);
}

TEST(Fifo, NonOwningFifoReturnsDroppedObjects)
{
    t_fifo* f = fifo_new(1);
    t_atom a;
    atom_setlong(&a, 7);
    EXPECT_EQ(fifo_addatoms(f, 1, &a), nullptr);
    // The list has one place, so this second add drops the first atom array and returns it. The
    // array now belongs to the test, which must free it.
    auto* dropped = static_cast<t_object*>(fifo_addatoms(f, 1, &a));
    ASSERT_NE(dropped, nullptr);
    object_free(dropped);
    // The last item is taken out and freed by hand, because a list that does not own its items
    // would leave it behind.
    object_free(fifo_remove_newest(f));
    object_free(f);
}

TEST(Fifo, OnlyFlagsZeroOwnsTheItems)
{
    // Flags other than 0, even with bit 0 clear, leave the items to their owner.
    t_fifo* f = fifo_new(1);
    fifo_setflags(f, 2);
    t_atomarray* first = atomarray_new(0, nullptr);
    t_atomarray* second = atomarray_new(0, nullptr);
    EXPECT_EQ(fifo_add(f, first), nullptr);
    EXPECT_EQ(fifo_add(f, second), first);   // handed back, not freed
    // Asking for the size touches the array, so the address sanitizer would report it here had the
    // list freed it.
    EXPECT_EQ(atomarray_getsize(first), 0);
    fifo_deleteindex(f, 0);                  // taken out, not freed
    EXPECT_EQ(fifo_getitemcount(f), 0);
    EXPECT_EQ(atomarray_getsize(second), 0);
    object_free(first);
    object_free(second);
    object_free(f);
}

TEST(Fifo, SymbolsFromAtomsKeepTheStoredOrder)
{
    t_atom atoms[3];
    atom_setsym(&atoms[0], gensym("x"));
    atom_setsym(&atoms[1], gensym("y"));
    atom_setsym(&atoms[2], gensym("x"));
    t_fifo* f = fifo_new(5);
    // With flags 2 a name is kept once. Atoms x, y, x are in newest-first order, so the list ends
    // up as if filled from the last atom on: x, then y, then x again moves to the front, giving x,
    // y.
    fifo_symbols_fromatoms(f, 3, atoms, 2);
    EXPECT_EQ(newestFirst(f), (Names{"x", "y"}));
    fifo_clear(f);
    // With flags 4 the repeated x is kept, so all three atoms come back in their stored order.
    fifo_symbols_fromatoms(f, 3, atoms, 4);
    EXPECT_EQ(newestFirst(f), (Names{"x", "y", "x"}));
    object_free(f);
}

TEST(Fifo, SymbolListSurvivesAFileRoundTrip)
{
    const auto dir = std::filesystem::temp_directory_path() / ("qor_fifo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "recent.json").string();

    t_fifo* f = fifoOf(4, {"a", "b", "c"});
    long n = 0;
    t_atom* atoms = nullptr;
    fifo_symbols_toatoms_newestfirst(f, &n, &atoms);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(atom_getsym(&atoms[0]), gensym("c"));
    // The call allocated the atoms, and the caller has to free them.
    sysmem_freeptr(atoms);
    ASSERT_EQ(fifo_symbols_writedictionary(f, gensym("recent"), file.c_str(), 0), 0);

    // The list has four places, enough for "old" and the three names read, yet "old" is gone
    // afterwards: reading replaces the contents and does not add to them.
    t_fifo* back = fifoOf(4, {"old"});
    ASSERT_EQ(fifo_symbols_readdictionary(back, gensym("recent"), file.c_str(), 0, 2), 0);
    EXPECT_EQ(newestFirst(back), (Names{"c", "b", "a"}));
    // Reading the same file over a list that already holds its names must give neither doubles nor
    // another order.
    ASSERT_EQ(fifo_symbols_readdictionary(back, gensym("recent"), file.c_str(), 0, 1 | 2), 0);
    EXPECT_EQ(newestFirst(back), (Names{"c", "b", "a"}));

    t_fifo* empty = fifo_new(3);
    // For an empty list the count is left untouched, so a caller must set it before the call and
    // cannot rely on getting 0.
    long kept = 99;
    fifo_symbols_toatoms_newestfirst(empty, &kept, &atoms);
    EXPECT_EQ(kept, 99);
    EXPECT_NE(fifo_symbols_readdictionary(empty, gensym("recent"), (dir / "missing.json").string().c_str(), 0, 0), 0);
    object_free(empty);
    object_free(back);
    object_free(f);
    std::filesystem::remove_all(dir);
}

}  // namespace
