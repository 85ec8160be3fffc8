// Linked lists: order-changing operations, ownership of items, walks that
// change the list, sorting, and removal by item under concurrent changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "handoff_support.h"
#include "probe_object.h"
#include "qor/qor.h"

namespace {

// Items are untyped pointers, so the character code itself is stored as the pointer value. Nothing
// is allocated and the result must not be dereferenced; text_of() casts it back.
void* letter(char c)
{
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(c));
}

// A list of plain data items, one per letter.
t_linklist* letters(const std::string& text)
{
    t_linklist* x = linklist_new();
    // Letters are not objects, so the list is marked as holding plain data before it gets any;
    // freeing or clearing it then leaves the items alone.
    linklist_flags(x, OBJ_FLAG_DATA);
    for (char c : text)
        linklist_append(x, letter(c));
    return x;
}

// Reads the list twice, forwards through linklist_makearray() and backwards from l_tail through
// prev, and compares the two. A test that checks the text this way also checks that a change
// relinked both directions.
std::string text_of(t_linklist* x)
{
    std::string s;
    const t_atom_long n = linklist_getsize(x);
    // The extra slot keeps the vector non-empty for an empty list, so data() still points at real
    // storage.
    std::vector<void*> items(static_cast<size_t>(n) + 1);
    // An empty list answers -1 here, so the loop below does not run and the text stays "".
    const t_atom_long got = linklist_makearray(x, items.data(), n);
    for (t_atom_long i = 0; i < got; ++i)
        s += static_cast<char>(reinterpret_cast<t_ptr_int>(items[static_cast<size_t>(i)]));
    // Backward links must agree with forward ones.
    std::string back;
    // The walk meets the last item first; inserting at the front turns the text round again, so
    // "CBA" as met becomes "ABC".
    for (t_llelem* e = x->l_tail; e; e = e->prev)
        back.insert(back.begin(), static_cast<char>(reinterpret_cast<t_ptr_int>(e->thing)));
    EXPECT_EQ(s, back) << "prev links disagree with next links";
    return s;
}

TEST(Linklist, InsertIndexFollowsTheWalkRule)
{
    struct Case {
        const char* start;
        t_atom_long index;
        const char* result;
        t_atom_long answer;
    };
    // An index past the end appends, and the answer is then the position of the old last node, not
    // of the new item: X at 3 in "ABC" lands at position 3 but answers 2, and at 4 in "A" it
    // answers 0. A negative index inserts at the front and answers 0, as does any index on an
    // empty list.
    for (const Case& c : {Case{"ABC", 1, "AXBC", 1}, Case{"ABC", 3, "ABCX", 2}, Case{"ABC", -5, "XABC", 0},
                          Case{"ABC", 2, "ABXC", 2}, Case{"ABC", 0, "XABC", 0}, Case{"A", 4, "AX", 0},
                          Case{"", 7, "X", 0}}) {
        t_linklist* x = letters(c.start);
        EXPECT_EQ(linklist_insertindex(x, letter('X'), c.index), c.answer) << c.start << " at " << c.index;
        EXPECT_EQ(text_of(x), c.result) << c.start << " at " << c.index;
        EXPECT_EQ(linklist_getsize(x), static_cast<t_atom_long>(std::strlen(c.result)));
        object_free(x);
    }
}

TEST(Linklist, ReorderingOperations)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*op)(t_linklist*);
        const char* start;
        const char* result;
    };
    // Positive rotation moves items from the tail to the front, negative from the head to the end.
    // The count wraps by the length: 4 on three items equals 1, giving "CAB". Cases naming an
    // absent item or position expect an unchanged list.
    const Case cases[] = {
        {"rotate 1", [](t_linklist* x) { linklist_rotate(x, 1); }, "ABC", "CAB"},
        {"rotate -1", [](t_linklist* x) { linklist_rotate(x, -1); }, "ABC", "BCA"},
        {"rotate 4", [](t_linklist* x) { linklist_rotate(x, 4); }, "ABC", "CAB"},
        {"rotate single", [](t_linklist* x) { linklist_rotate(x, 3); }, "A", "A"},
        {"reverse", [](t_linklist* x) { linklist_reverse(x); }, "ABCD", "DCBA"},
        {"swap 0 3", [](t_linklist* x) { linklist_swap(x, 0, 3); }, "ABCD", "DBCA"},
        {"swap missing", [](t_linklist* x) { linklist_swap(x, 1, 9); }, "ABCD", "ABCD"},
        {"move before", [](t_linklist* x) { linklist_movebeforeobjptr(x, letter('D'), letter('B')); }, "ABCD", "ADBC"},
        {"move after tail", [](t_linklist* x) { linklist_moveafterobjptr(x, letter('A'), letter('D')); }, "ABCD",
         "BCDA"},
        {"move onto itself", [](t_linklist* x) { linklist_moveafterobjptr(x, letter('B'), letter('B')); }, "ABC",
         "ABC"},
        {"insert before", [](t_linklist* x) { linklist_insertbeforeobjptr(x, letter('X'), letter('A')); }, "AB",
         "XAB"},
        {"insert after tail", [](t_linklist* x) { linklist_insertafterobjptr(x, letter('X'), letter('B')); }, "AB",
         "ABX"},
        {"insert before absent", [](t_linklist* x) { linklist_insertbeforeobjptr(x, letter('X'), letter('Q')); },
         "AB", "AB"},
        {"substitute", [](t_linklist* x) { linklist_substitute(x, letter('B'), letter('Z')); }, "ABC", "AZC"},
        {"append unique present", [](t_linklist* x) { linklist_append_unique(x, letter('B')); }, "AB", "AB"},
        {"append unique absent", [](t_linklist* x) { linklist_append_unique(x, letter('C')); }, "AB", "ABC"},
        {"delete range", [](t_linklist* x) {
             // The range has no count; the null entry ends it.
             void* items[] = {letter('B'), letter('C'), nullptr};
             linklist_deleteobjrange(x, items);
         }, "ABCD", "AD"},
    };
    for (const Case& c : cases) {
        // Each case builds its own list, so an operation cannot affect the cases after it.
        t_linklist* x = letters(c.start);
        c.op(x);
        EXPECT_EQ(text_of(x), c.result) << c.name;
        object_free(x);
    }
}

// The resulting order is random, so only the contents can be compared, after sorting. text_of()
// still checks that the links agree in both directions.
TEST(Linklist, ShuffleKeepsEveryItem)
{
    t_linklist* x = letters("ABCDEFGHIJKLMNOP");
    linklist_shuffle(x);
    std::string s = text_of(x);
    std::sort(s.begin(), s.end());
    EXPECT_EQ(s, "ABCDEFGHIJKLMNOP");
    object_free(x);
}

TEST(Linklist, AccessAndSearch)
{
    // B stands at positions 1 and 3, which tells a search that stops at the first match apart from
    // one that goes on.
    t_linklist* x = letters("ABCB");
    EXPECT_EQ(linklist_getindex(x, 2), letter('C'));
    EXPECT_EQ(linklist_getindex(x, 4), nullptr);
    EXPECT_EQ(linklist_getindex(x, -1), nullptr);
    EXPECT_EQ(linklist_objptr2index(x, letter('B')), 1);
    EXPECT_EQ(linklist_objptr2index(x, letter('Q')), -1);
    EXPECT_EQ(linklist_objptr2index(x, nullptr), -1);

    // Walking by item with the cursor.
    void* item = nullptr;
    linklist_last(x, &item);
    EXPECT_EQ(item, letter('B'));
    // Getting C shows that the step starts from the node at position 3 that linklist_last()
    // reached. Looking B up from the head would find position 1, whose previous item is A.
    linklist_prev(x, item, &item);
    EXPECT_EQ(item, letter('C'));
    linklist_next(x, letter('A'), &item);
    EXPECT_EQ(item, letter('B'));
    // Stepping from an item that is not in the list clears the output rather than leaving the old
    // value.
    linklist_next(x, letter('Q'), &item);
    EXPECT_EQ(item, nullptr);

    void* found = nullptr;
    auto isB = [](void* a, void* b) -> long { return a == b; };
    EXPECT_EQ(linklist_findfirst(x, &found, isB, letter('B')), 1);
    EXPECT_EQ(found, letter('B'));
    // A failed search answers -1 and also resets found, which still held B from the call before.
    EXPECT_EQ(linklist_findfirst(x, &found, isB, letter('Q')), -1);
    EXPECT_EQ(found, nullptr);

    t_linklist* all = nullptr;
    linklist_findall(x, &all, isB, letter('B'));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(linklist_getsize(all), 2);
    EXPECT_EQ(linklist_getflags(all), 0);
    // The result list has flags 0, under which a list owns its items as objects. These are
    // letters, so it has to be chucked; object_free() would try to free them.
    linklist_chuck(all);
    // The variable still holds the pointer to the chucked list, so the null below shows that a
    // search without matches overwrites it.
    linklist_findall(x, &all, isB, letter('Q'));
    EXPECT_EQ(all, nullptr);

    t_linklist* empty = linklist_new();
    void* arr[2];
    EXPECT_EQ(linklist_makearray(empty, arr, 2), -1);
    // The capacity limits the copy: two of the four items are written.
    EXPECT_EQ(linklist_makearray(x, arr, 2), 2);
    t_atom atoms[8];
    EXPECT_EQ(linklist_makeatomarray(x, 8, atoms), 4);
    EXPECT_EQ(atoms[2].a_type, A_OBJ);
    EXPECT_EQ(atoms[2].a_w.w_obj, letter('C'));
    object_free(empty);
    object_free(x);
}

TEST(Linklist, NullListAnswersFailureValues)
{
    // Starts as something other than null, so the check after linklist_findfirst() proves that the
    // call cleared it.
    void* out = letter('Z');
    EXPECT_EQ(linklist_getsize(nullptr), 0);
    EXPECT_EQ(linklist_append(nullptr, letter('A')), -1);
    EXPECT_EQ(linklist_getindex(nullptr, 0), nullptr);
    EXPECT_EQ(linklist_deleteindex(nullptr, 0), -1);
    EXPECT_EQ(linklist_objptr2index(nullptr, letter('A')), -1);
    EXPECT_EQ(linklist_findfirst(nullptr, &out, [](void*, void*) -> long { return 1; }, nullptr), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(linklist_issorted(nullptr, nullptr), 1);
    // These two calls have no answer to check; the test passes if they return.
    linklist_clear(nullptr);
    linklist_funall(nullptr, nullptr, nullptr);
}

// The sort order depends on key alone. The tag tells items with equal keys apart, which is what
// makes stability visible.
struct Keyed {
    int key;
    char tag;
};

// Nonzero means a may stand before b. Equal keys answer 1 both ways round, so a sort has no reason
// to exchange them.
long keyed_le(void* a, void* b)
{
    return static_cast<Keyed*>(a)->key <= static_cast<Keyed*>(b)->key;
}

TEST(Linklist, SortIsStableAndRelinksBothWays)
{
    Keyed items[] = {{3, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}};
    t_linklist* x = linklist_new();
    // The items live on the stack, so the list must only refer to them and not free them.
    linklist_flags(x, OBJ_FLAG_REF);
    for (Keyed& k : items)
        linklist_append(x, &k);
    linklist_sort(x, keyed_le);
    std::string tags;
    for (t_atom_long i = 0; i < 4; ++i)
        tags += static_cast<Keyed*>(linklist_getindex(x, i))->tag;
    // The keys in order are 1, 1, 2, 3. The two items with key 1 keep their original order, b
    // before d, which gives "bdca".
    EXPECT_EQ(tags, "bdca");
    EXPECT_EQ(linklist_issorted(x, keyed_le), 1);
    object_free(x);

    // A longer list against std::stable_sort, checking the back links too.
    std::vector<Keyed> many;
    // A thousand items share at most 37 keys, so there are long runs of equal keys where an
    // unstable sort would show.
    for (int i = 0; i < 1000; ++i)
        many.push_back({(i * 7919) % 37, static_cast<char>('a' + i % 26)});
    x = linklist_new();
    linklist_flags(x, OBJ_FLAG_REF);
    // The list keeps addresses of vector elements, so this runs after the last push_back; a later
    // reallocation would leave those pointers dangling.
    for (Keyed& k : many)
        linklist_append(x, &k);
    linklist_sort(x, keyed_le);
    std::vector<Keyed*> expect;
    for (Keyed& k : many)
        expect.push_back(&k);
    // The standard algorithm needs a strict order, hence < here while the list's own sort takes
    // <=. Both keep equal keys in their original order, so the results must match pointer for
    // pointer.
    std::stable_sort(expect.begin(), expect.end(), [](Keyed* a, Keyed* b) { return a->key < b->key; });
    t_atom_long i = 0;
    for (t_llelem* e = x->l_head; e; e = e->next, ++i)
        ASSERT_EQ(e->thing, expect[static_cast<size_t>(i)]) << "position " << i;
    EXPECT_EQ(i, 1000);
    // The backward walk starts at the last of the 1000 positions and counts down.
    i = 999;
    for (t_llelem* e = x->l_tail; e; e = e->prev, --i)
        ASSERT_EQ(e->thing, expect[static_cast<size_t>(i)]) << "backwards, position " << i;
    EXPECT_EQ(x->l_tail->next, nullptr);
    object_free(x);
}

TEST(Linklist, InsertSortedStopsAtFirstAcceptingNode)
{
    Keyed items[] = {{1, 'a'}, {3, 'b'}, {5, 'c'}};
    Keyed mid{3, 'x'}, last{9, 'y'}, first{0, 'z'};
    t_linklist* x = linklist_new();
    linklist_flags(x, OBJ_FLAG_REF);
    // Inserting into an empty list answers position 0.
    EXPECT_EQ(linklist_insert_sorted(x, &items[0], keyed_le), 0);
    linklist_append(x, &items[1]);
    linklist_append(x, &items[2]);
    EXPECT_EQ(linklist_insert_sorted(x, &mid, keyed_le), 1);    // before the first node it is <= to
    EXPECT_EQ(linklist_insert_sorted(x, &last, keyed_le), 4);   // appended: the old count
    EXPECT_EQ(linklist_insert_sorted(x, &first, keyed_le), 0);
    std::string tags;
    for (t_llelem* e = x->l_head; e; e = e->next)
        tags += static_cast<Keyed*>(e->thing)->tag;
    // By key this reads 0, 1, 3, 3, 5, 9. The inserted x stands before the b that was already
    // there, because the new item goes in front of the first one it is <= to, so later equal items
    // come out ahead of earlier ones.
    EXPECT_EQ(tags, "zaxbcy");
    object_free(x);
}

// Which removals free an owned object, for each list flag.
TEST(Linklist, RemovalsFreeItemsByOwnershipFlags)
{
    struct Case {
        long listflags;
        bool chuck;
        bool freed;
    };
    // Deleting frees an object when no flag is set. Chucking leaves it alive, and so does deleting
    // from a list flagged as holding references or plain data.
    for (const Case& c : {Case{0, false, true}, Case{0, true, false}, Case{OBJ_FLAG_REF, false, false},
                          Case{OBJ_FLAG_DATA, false, false}}) {
        t_linklist* x = linklist_new();
        linklist_flags(x, c.listflags);
        probe::t_probe* p = probe::make();
        linklist_append(x, p);
        EXPECT_EQ(c.chuck ? linklist_chuckindex(x, 0) : linklist_deleteindex(x, 0), 0);
        EXPECT_EQ(probe::alive(p), !c.freed) << "flags " << c.listflags << (c.chuck ? " chuck" : " delete");
        EXPECT_EQ(linklist_getsize(x), 0);
        // An item that outlived its removal no longer belongs to the list, so the test has to free
        // it.
        if (probe::alive(p))
            object_free(p);
        object_free(x);
    }
}

TEST(Linklist, NodeFlagsKeepTheirItem)
{
    t_linklist* x = linklist_new();
    probe::t_probe* kept = probe::make();
    probe::t_probe* owned = probe::make();
    linklist_append(x, kept);
    linklist_append(x, owned);
    // The flag is set on one node; the list's own flags stay 0. Clearing the list therefore frees
    // owned but spares kept.
    linklist_objptrflags(x, kept, OBJ_FLAG_REF);
    EXPECT_EQ(linklist_getobjptrflags(x, kept), OBJ_FLAG_REF);
    EXPECT_EQ(linklist_getobjptrflags(x, owned), 0);
    linklist_clear(x);
    EXPECT_EQ(linklist_getsize(x), 0);
    EXPECT_TRUE(probe::alive(kept));
    EXPECT_FALSE(probe::alive(owned));
    // The list gave up this item without freeing it, so it is freed here.
    object_free(kept);
    object_free(x);
}

TEST(Linklist, MemoryItemsAreFreedAsBlocksAndChuckLeavesEverything)
{
    // Flag 4: blocks go back with sysmem_freeptr (the sanitizer build reports a leak otherwise).
    t_linklist* x = linklist_new();
    linklist_flags(x, OBJ_FLAG_MEMORY);
    for (int i = 0; i < 3; ++i)
        linklist_append(x, sysmem_newptr(32));
    // The answer is the position removed. The other two blocks stay in the list and go when it is
    // freed.
    EXPECT_EQ(linklist_deleteindex(x, 1), 1);
    object_free(x);

    // Freeing the list frees owned objects; chucking it leaves them.
    probe::t_probe* a = probe::make();
    probe::t_probe* b = probe::make();
    x = linklist_new();
    linklist_append(x, a);
    object_free(x);
    EXPECT_FALSE(probe::alive(a));
    x = linklist_new();
    linklist_append(x, b);
    // Chucking also disposes of the list itself, so x must not be used or freed afterwards.
    linklist_chuck(x);
    EXPECT_TRUE(probe::alive(b));
    object_free(b);
}

TEST(Linklist, DeleteAndChuckObject)
{
    probe::t_probe* a = probe::make();
    probe::t_probe* b = probe::make();
    t_linklist* x = linklist_new();
    linklist_append(x, a);
    linklist_append(x, b);
    EXPECT_EQ(linklist_chuckobject(x, a), 0);
    EXPECT_TRUE(probe::alive(a));
    // The first call already unlinked a, so a second search for it fails with -1.
    EXPECT_EQ(linklist_chuckobject(x, a), -1);
    EXPECT_EQ(linklist_deleteobject(x, b), 0);
    EXPECT_FALSE(probe::alive(b));
    EXPECT_EQ(linklist_getsize(x), 0);
    object_free(a);
    object_free(x);
}

TEST(Linklist, PruneDropsOrFreesSelectedItems)
{
    // With flags 0 the pruned items are freed; with 1 they are only unlinked and pass to the
    // caller.
    for (long flags : {0L, 1L}) {
        t_linklist* x = linklist_new();
        probe::t_probe* p[4];
        for (int i = 0; i < 4; ++i) {
            // The probes carry the values 0 to 3, so the predicate picks p[1] and p[3], leaving
            // p[0] at position 0 and p[2] at position 1.
            p[i] = probe::make(i);
            linklist_append(x, p[i]);
        }
        auto odd = [](void* item, void*) -> long { return static_cast<probe::t_probe*>(item)->value & 1; };
        EXPECT_EQ(linklist_prune(x, odd, nullptr, flags), 2);
        EXPECT_EQ(linklist_getsize(x), 2);
        EXPECT_EQ(linklist_getindex(x, 1), p[2]);
        EXPECT_EQ(probe::alive(p[1]), flags == 1) << "flags " << flags;
        EXPECT_EQ(probe::alive(p[3]), flags == 1) << "flags " << flags;
        EXPECT_EQ(linklist_isiterating(x), 0);
        // Only in this round did the pruned probes survive, so only here may they be freed.
        if (flags == 1) {
            object_free(p[1]);
            object_free(p[3]);
        }
        object_free(x);
    }
}

struct WalkState {
    t_linklist* list;
    std::string seen;
    // Neither answer the callback could record, 0 or 1, so an unchanged value means that it did
    // not run.
    long iterating = -1;
};

// Removes the node being visited and, on the first item, adds one at the end. It covers both a
// walk whose current node disappears and one whose list grows ahead of it.
void* remove_self(void* item, void* arg)
{
    auto* st = static_cast<WalkState*>(arg);
    st->seen += static_cast<char>(reinterpret_cast<t_ptr_int>(item));
    st->iterating = linklist_isiterating(st->list);
    linklist_chuckobject(st->list, item);   // the walk's lock is not held here
    if (item == letter('A'))
        linklist_append(st->list, letter('D'));
    return nullptr;
}

TEST(Linklist, WalkCallbackMayChangeTheList)
{
    t_linklist* x = letters("ABC");
    WalkState st{x};
    linklist_funall(x, as_method(remove_self), &st);
    // A is removed and D appended during the first call, then B and C are visited and removed, and
    // the walk still reaches D. Each call removed its own item, so the list ends empty.
    EXPECT_EQ(st.seen, "ABCD");
    EXPECT_EQ(st.iterating, 1);
    EXPECT_EQ(linklist_isiterating(x), 0);
    EXPECT_EQ(linklist_getsize(x), 0);
    object_free(x);
}

TEST(Linklist, FunallBreakAndFunindex)
{
    t_linklist* x = letters("ABCD");
    std::string seen;
    // A non-null return asks the walk to stop. The unary plus at the calls turns the lambda into a
    // plain function pointer, which as_method() can cast.
    auto upto_c = [](void* item, void* arg) -> void* {
        static_cast<std::string*>(arg)->push_back(static_cast<char>(reinterpret_cast<t_ptr_int>(item)));
        return item == letter('C') ? item : nullptr;
    };
    // The 1 says that the callback stopped the walk; it is not the position of C, which is 2.
    EXPECT_EQ(linklist_funall_break(x, as_method(+upto_c), &seen), 1);
    EXPECT_EQ(seen, "ABC");
    seen.clear();
    EXPECT_EQ(linklist_funindex(x, 3, as_method(+upto_c), &seen), nullptr);
    EXPECT_EQ(seen, "D");
    // Position 9 does not exist, so the callback is not called and seen keeps its single D.
    EXPECT_EQ(linklist_funindex(x, 9, as_method(+upto_c), &seen), nullptr);
    EXPECT_EQ(seen, "D");
    object_free(x);
}

TEST(Linklist, MethodallSendsOnlyToObjects)
{
    probe::t_probe* a = probe::make();
    probe::t_probe* b = probe::make();
    t_symbol* poke = gensym("poke");
    for (long flags : {0L, long(OBJ_FLAG_DATA), long(OBJ_FLAG_MEMORY)}) {
        t_linklist* x = linklist_new();
        // The reference flag is added in each round because the same two probes are reused;
        // without it, freeing the list in the first round would free them.
        linklist_flags(x, flags | OBJ_FLAG_REF);
        linklist_append(x, a);
        // An empty item between the two probes checks that the walk passes over it and still
        // reaches b.
        linklist_append(x, nullptr);
        linklist_append(x, b);
        a->pokes = b->pokes = 0;
        linklist_methodall(x, poke, reinterpret_cast<void*>(5));
        const long expect = (flags & (OBJ_FLAG_DATA | OBJ_FLAG_MEMORY)) ? 0 : 1;
        EXPECT_EQ(a->pokes, expect) << "flags " << flags;
        EXPECT_EQ(b->pokes, expect) << "flags " << flags;
        // With flags 0, b has already had one poke from linklist_methodall(), so this is its
        // second and the expected answer is 2. In the other rounds the message is not sent and the
        // answer is null.
        EXPECT_EQ(linklist_methodindex(x, 2, poke, nullptr), reinterpret_cast<void*>(expect ? 2 : 0));
        object_free(x);
    }
    // The value arrived in the round with flags 0. The single poke with a null argument went to
    // position 2, which is b, so a still holds 5.
    EXPECT_EQ(a->value, 5);
    object_free(a);
    object_free(b);
}

TEST(Linklist, PrintPostsOneLinePerNode)
{
    t_linklist* x = letters("AB");
    // Constructed before the print, so that the posted lines are caught.
    qortest::ConsoleCapture capture;
    linklist_print(x);
    EXPECT_TRUE(capture.contains("count: 2"));
    EXPECT_TRUE(capture.contains("readonly: 0"));
    // The 2 is the plain data flag that letters() set.
    EXPECT_TRUE(capture.contains("flags: 2"));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "index["), 2u);
    object_free(x);
}

TEST(Linklist, ReadonlyListsStillWork)
{
    t_linklist* x = letters("AB");
    // The setting does not refuse changes: the append that follows succeeds and the text becomes
    // "ABC".
    linklist_readonly(x, 1);
    linklist_append(x, letter('C'));
    EXPECT_EQ(text_of(x), "ABC");
    linklist_readonly(x, 0);
    object_free(x);
}

// Removing by item finds and unlinks under one lock hold: while another thread
// keeps inserting and removing at the front, exactly the named items go.
TEST(Linklist, RemoveByItemIsExactUnderConcurrentChanges)
{
    // A lost race shows up only under some timings, so the whole scenario is repeated with a new
    // list each round.
    for (int round = 0; round < 100; ++round) {
        t_linklist* x = linklist_new();
        linklist_flags(x, OBJ_FLAG_DATA);
        constexpr int kItems = 200;
        for (int i = 1; i <= kItems; ++i)
            linklist_append(x, reinterpret_cast<void*>(static_cast<t_ptr_int>(i)));
        std::atomic<bool> stop{false};
        std::vector<std::thread> churn;
        for (int t = 0; t < 3; ++t) {
            // The loop variable is captured by value, since it changes while the threads run. The
            // rest may be captured by reference because the threads are joined before those
            // variables go out of scope.
            churn.emplace_back([&, t] {
                // Each thread has its own value, far outside 1 to 200, so it removes only its own
                // insertion and cannot take a numbered item.
                void* dummy = reinterpret_cast<void*>(static_cast<t_ptr_int>(100000 + t));
                // The flag carries no other data, so relaxed order is enough; the join below does
                // the synchronising.
                while (!stop.load(std::memory_order_relaxed)) {
                    linklist_insertindex(x, dummy, 0);
                    linklist_chuckobject(x, dummy);
                }
            });
        }
        // Insertions at the front keep shifting positions. If the find and the unlink were
        // separate steps, a position found for item 2 could belong to its neighbour by the time it
        // was removed.
        for (int i = 2; i <= kItems; i += 2)
            ASSERT_EQ(linklist_deleteobject(x, reinterpret_cast<void*>(static_cast<t_ptr_int>(i))), 0);
        stop = true;
        for (std::thread& t : churn)
            t.join();
        // Each thread finishes its loop body by removing its dummy, so after the joins only the
        // 100 odd items remain.
        ASSERT_EQ(linklist_getsize(x), kItems / 2);
        // Odd item i now stands at (i - 1) / 2: item 1 at 0, item 199 at 99.
        for (int i = 1; i <= kItems; i += 2)
            ASSERT_EQ(linklist_getindex(x, (i - 1) / 2), reinterpret_cast<void*>(static_cast<t_ptr_int>(i)))
                << "round " << round;
        object_free(x);
    }
}

// Walks release the lock around callbacks: a callback may use the list while
// another thread appends, without deadlock.
TEST(Linklist, ConcurrentWalksAndAppends)
{
    t_linklist* x = linklist_new();
    linklist_flags(x, OBJ_FLAG_DATA);
    for (int i = 1; i <= 100; ++i)
        linklist_append(x, reinterpret_cast<void*>(static_cast<t_ptr_int>(i)));
    std::atomic<long> calls{0};
    struct Arg {
        t_linklist* x;
        std::atomic<long>* calls;
    } arg{x, &calls};
    auto visit = [](void*, void* a) -> void* {
        auto* p = static_cast<Arg*>(a);
        // Asking for the size uses the list from inside the walk. The list is never empty here, so
        // each call counts as one.
        p->calls->fetch_add(linklist_getsize(p->x) > 0 ? 1 : 0);
        return nullptr;
    };
    std::thread walker([&] {
        for (int i = 0; i < 50; ++i)
            linklist_funall(x, as_method(+visit), &arg);
    });
    for (int i = 0; i < 500; ++i)
        linklist_append(x, reinterpret_cast<void*>(static_cast<t_ptr_int>(1000 + i)));
    walker.join();
    // Each of the 50 walks meets at least the 100 items present at the start, since nothing is
    // removed. How many of the later appends it also meets depends on timing, so only a lower
    // bound holds.
    EXPECT_GE(calls.load(), 50 * 100);
    EXPECT_EQ(linklist_getsize(x), 600);
    object_free(x);
}

// A walk stopped inside its callback at one item while another thread (or the
// callback itself) changes the list: the nodes the walk goes on from may have
// been freed meanwhile. The walk must carry on from what is still linked.
struct ChangeCase {
    const char* name;
    void (*change)(t_linklist*);
    const char* seen;    // items the walk calls back with
    const char* after;   // the list once the walk is done
};

// Items removed ahead of B must not be visited, and whatever is still linked after B must be.
// Moving C to the front puts it behind the walk, which goes on with D and sees "ABDE". After a
// clear and refill the walk ends without visiting X, although X is in the list.
const ChangeCase kChangesDuringWalk[] = {
    // the walk stops at B, having chosen C as its next node
    {"delete the next node", [](t_linklist* x) { linklist_deleteindex(x, 2); }, "ABDE", "ABDE"},
    {"delete the next two", [](t_linklist* x) { void* r[] = {letter('C'), letter('D'), nullptr}; linklist_deleteobjrange(x, r); }, "ABE", "ABE"},
    {"chuck the next by item", [](t_linklist* x) { linklist_chuckobject(x, letter('C')); }, "ABDE", "ABDE"},
    {"remove the next node and free it", [](t_linklist* x) { linklist_deleteptr(x, linklist_index2ptr(x, 2)); }, "ABDE", "ABDE"},
    {"prune the rest", [](t_linklist* x) { linklist_prune(x, [](void* i, void*) -> long { return i > letter('B'); }, nullptr, 0); }, "AB", "AB"},
    {"clear", [](t_linklist* x) { linklist_clear(x); }, "AB", ""},
    {"clear and refill", [](t_linklist* x) { linklist_clear(x); linklist_append(x, letter('X')); }, "AB", "X"},
    {"move the next node to the front", [](t_linklist* x) { linklist_movebeforeobjptr(x, letter('C'), letter('A')); }, "ABDE", "CABDE"},
};

// The walking thread writes seen, so the test may read it only after joining that thread.
struct PausedWalk {
    t_linklist* list;
    std::string seen;
    qortest::Handoff* handoff;
};

// Holds the walk inside its callback at B until the test thread releases it. B is met once per
// walk, so one handoff object serves one walk.
void* pause_at_b(void* item, void* arg)
{
    auto* w = static_cast<PausedWalk*>(arg);
    w->seen += static_cast<char>(reinterpret_cast<t_ptr_int>(item));
    if (item == letter('B'))
        w->handoff->arriveAndWait();
    return nullptr;
}

TEST(Linklist, WalkSurvivesRemovalsOnAnotherThread)
{
    for (const ChangeCase& c : kChangesDuringWalk) {
        t_linklist* x = letters("ABCDE");
        qortest::Handoff handoff;
        PausedWalk w{x, "", &handoff};
        std::thread walker([&] { linklist_funall(x, as_method(pause_at_b), &w); });
        // Without this wait the change could run before the walk reached B, and the expected text
        // would no longer apply.
        handoff.waitArrived();
        c.change(x);
        // Released only once the change is complete, so the walk resumes on a list that is already
        // altered.
        handoff.release();
        walker.join();
        EXPECT_EQ(w.seen, c.seen) << c.name;
        EXPECT_EQ(text_of(x), c.after) << c.name;
        EXPECT_EQ(linklist_isiterating(x), 0) << c.name;
        object_free(x);
    }
}

// The same changes made by the callback itself, on the walking thread.
TEST(Linklist, WalkCallbackMayRemoveTheNextNode)
{
    struct Self {
        const ChangeCase* change;
        t_linklist* list;
        std::string seen;
    };
    for (const ChangeCase& c : kChangesDuringWalk) {
        t_linklist* x = letters("ABCDE");
        Self st{&c, x, ""};
        auto visit = [](void* item, void* arg) -> void* {
            auto* s = static_cast<Self*>(arg);
            s->seen += static_cast<char>(reinterpret_cast<t_ptr_int>(item));
            // In the clear cases this also removes the node whose callback is running, not just
            // the ones after it.
            if (item == letter('B'))
                s->change->change(s->list);
            return nullptr;
        };
        linklist_funall(x, as_method(+visit), &st);
        EXPECT_EQ(st.seen, c.seen) << c.name;
        EXPECT_EQ(text_of(x), c.after) << c.name;
        object_free(x);
    }
}

// Owned objects, a walk with a slow callback, and another thread deleting and
// clearing: no node or item is read after it was freed.
TEST(Linklist, SlowWalkVersusDeletionsAndClears)
{
    t_linklist* x = linklist_new();
    // The list keeps its default flags and so owns the probes; deleting or clearing really frees
    // them while the other thread walks.
    for (int i = 0; i < 200; ++i)
        linklist_append(x, probe::make(i));
    std::atomic<bool> done{false};
    std::atomic<long> calls{0};
    auto slow = [](void*, void* arg) -> void* {
        static_cast<std::atomic<long>*>(arg)->fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return nullptr;
    };
    std::thread walker([&] {
        while (!done.load())
            linklist_funall(x, as_method(+slow), &calls);
    });
    for (int round = 0; round < 300; ++round) {
        // Position 1 is near the start, so nodes disappear close to where each new walk begins.
        linklist_deleteindex(x, 1);
        // True at rounds 49, 99 and so on up to 299. Fifty deletions take a list of 200 down to
        // 150 before each clear, so the deletions alone never empty it.
        if (round % 50 == 49) {
            linklist_clear(x);
            for (int i = 0; i < 200; ++i)
                linklist_append(x, probe::make(i));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    // The walker tests the flag between walks, so the join waits for the walk in progress to
    // finish.
    done = true;
    walker.join();
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(linklist_isiterating(x), 0);
    object_free(x);
}

// Two walks on two threads overlap; the flag stays set until the last one ends,
// whichever started first.
TEST(Linklist, IteratingFlagHoldsUntilTheLastConcurrentWalkEnds)
{
    // A single item means one callback per walk, so each handoff is used exactly once.
    t_linklist* x = letters("A");
    struct Shared {
        t_linklist* list;
        qortest::Handoff first_inside;    // the first walk is in its callback
        qortest::Handoff second_inside;   // the second walk is in its callback
        long iterating_after_first = -1;
    } sh{x};
    auto first = [](void*, void* arg) -> void* {
        auto* s = static_cast<Shared*>(arg);
        s->first_inside.arriveAndWait();   // until the second walk has started
        return nullptr;
    };
    auto second = [](void*, void* arg) -> void* {
        auto* s = static_cast<Shared*>(arg);
        s->second_inside.arriveAndWait();   // until the first walk has ended
        // Read after the first walk has been joined but while this one is still in progress, so
        // the flag has to be 1.
        s->iterating_after_first = linklist_isiterating(s->list);
        return nullptr;
    };
    std::thread a([&] { linklist_funall(x, as_method(+first), &sh); });
    sh.first_inside.waitArrived();
    std::thread b([&] { linklist_funall(x, as_method(+second), &sh); });
    // From here both walks are inside their callbacks. The first is then released and joined
    // before the second, so the walk that started earlier also ends earlier.
    sh.second_inside.waitArrived();
    sh.first_inside.release();
    a.join();
    sh.second_inside.release();
    b.join();
    EXPECT_EQ(sh.iterating_after_first, 1);
    EXPECT_EQ(linklist_isiterating(x), 0);
    object_free(x);
}

}  // namespace

namespace {

// Stores a number as the pointer value, so the model can compare items as integers. Such items
// must not be dereferenced.
void* item_of(t_ptr_int v)
{
    return reinterpret_cast<void*>(v);
}

// Orders items by their numeric value, answering nonzero for equal ones, as keyed_le() does for
// keys.
long item_le(void* a, void* b)
{
    return reinterpret_cast<t_ptr_int>(a) <= reinterpret_cast<t_ptr_int>(b);
}

// Long lists find items through an index kept beside them: every operation,
// chosen pseudo-randomly, must leave the list as a plain vector model says,
// and every find by item must still reach the first node holding the item
// (duplicates included), whatever mix of changes came before.
struct ModelCase {
    const char* name;
    t_ptr_int distinct;   // items are 1..distinct: small ranges mean many duplicates
    int reorder_weight;   // share of sort / reverse / swap / substitute / move
    bool readonly;
};

// Pairs a list with a vector that should hold the same items in the same order. The class does not
// keep them in step: the test applies each change to m_x and m_v itself and then calls check(). It
// owns the list and frees it in the destructor, which is why copying is disabled.
class ListModel {
public:
    explicit ListModel(bool readonly) : m_x(linklist_new())
    {
        linklist_flags(m_x, OBJ_FLAG_DATA);
        if (readonly)
            linklist_readonly(m_x, 1);
    }
    ~ListModel() { object_free(m_x); }
    ListModel(const ListModel&) = delete;
    ListModel& operator=(const ListModel&) = delete;

    t_linklist* m_x;
    std::vector<t_ptr_int> m_v;

    // The reference answer for finds by item: a plain scan for the lowest position, or -1 when the
    // value is absent.
    t_atom_long first_of(t_ptr_int v) const
    {
        auto it = std::find(m_v.begin(), m_v.end(), v);
        return it == m_v.end() ? -1 : it - m_v.begin();
    }
    // Follows the raw nodes instead of asking the list to find anything, so it tests the links
    // independently. A failing assertion returns from this method only; the caller has to ask
    // whether it happened.
    void check(const std::string& where) const
    {
        ASSERT_EQ(linklist_getsize(m_x), static_cast<t_atom_long>(m_v.size())) << where;
        size_t i = 0;
        t_llelem* prev = nullptr;
        for (t_llelem* e = m_x->l_head; e; prev = e, e = e->next, ++i) {
            // Stops before m_v is read past its end if the list has more nodes than the model.
            ASSERT_LT(i, m_v.size()) << where;
            ASSERT_EQ(e->thing, item_of(m_v[i])) << where << " at " << i;
            ASSERT_EQ(e->prev, prev) << where << " at " << i;
        }
        // For an empty list prev is still null here, so the tail must be null too.
        ASSERT_EQ(m_x->l_tail, prev) << where;
    }
};

}  // namespace

// Applies one pseudo-random operation per step to both the list and the vector, compares their
// answers where the operation gives one, then checks the whole structure. Values computed from the
// model must be taken before the model is changed.
TEST(Linklist, LongListsFindItemsAsAWalkWould)
{
    const ModelCase cases[] = {
        {"unique items, removals", 100000, 0, false},
        {"many duplicates, removals and insertions", 40, 0, false},
        {"few duplicates, removals and reorders", 150, 3, false},
        {"many duplicates, reorders", 12, 5, false},
        {"readonly list", 150, 3, true},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ListModel m(c.readonly);
        // The seed is fixed and restarts for each case, so a failing step number can be
        // reproduced.
        t_uint64 seed = 12345;
        // A linear congruential generator that relies on unsigned wraparound. The low bits of such
        // a generator repeat quickly, so the shift keeps the high ones. The result lies in 0 to n
        // - 1, and n must not be 0.
        auto next = [&seed](t_uint64 n) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<t_atom_long>((seed >> 33) % n);
        };
        auto any_item = [&] { return static_cast<t_ptr_int>(1 + next(static_cast<t_uint64>(c.distinct))); };
        // Picks a position rather than a value, so items held many times come up more often. The
        // model must not be empty; the limit of 80 on removals sees to that.
        auto held_item = [&] { return m.m_v[static_cast<size_t>(next(m.m_v.size()))]; };
        for (int i = 0; i < 300; ++i) {
            // With the large range the list starts as 1 to 300 in order, without repeats;
            // otherwise the values are drawn at random and repeat.
            const t_ptr_int v = c.distinct > 1000 ? 1 + i : any_item();
            linklist_append(m.m_x, item_of(v));
            m.m_v.push_back(v);
        }
        for (int step = 0; step < 4000; ++step) {
            const std::string where = "step " + std::to_string(step);
            // Operations 0 to 11 are the basic ones and the rest are reorders. Weight 0 gives no
            // reorders, weight 3 makes them 18 of 30 and weight 5 makes them 30 of 42.
            const t_atom_long op = next(12 + static_cast<t_uint64>(c.reorder_weight) * 6);
            const t_atom_long n = static_cast<t_atom_long>(m.m_v.size());
            // When the list is down to 80 items, operations 0 to 3 fall through to the next branch
            // and act as an append of an item not yet held, so the list tends to grow again.
            if (op < 4 && n > 80) {   // remove the first node holding an item (held or not)
                // One time in four the value is shifted by 1000000, above anything the test
                // inserts, so the search must miss and the call must answer -1.
                const t_ptr_int v = next(4) ? held_item() : any_item() + 1000000;
                const t_atom_long at = m.first_of(v);
                // For plain data both calls merely unlink the first matching node, so the model
                // treats them alike.
                const t_atom_long got = op < 2 ? linklist_chuckobject(m.m_x, item_of(v))
                                               : linklist_deleteobject(m.m_x, item_of(v));
                ASSERT_EQ(got, at < 0 ? -1 : 0) << where;
                if (at >= 0)
                    m.m_v.erase(m.m_v.begin() + at);
            } else if (op < 6) {   // append, or append once
                const t_ptr_int v = c.distinct > 1000 ? 300 + step : any_item();
                if (op == 4) {
                    linklist_append(m.m_x, item_of(v));
                    m.m_v.push_back(v);
                } else {
                    // Looked up before the call; a negative answer from the list must mean that
                    // the item was already there.
                    const bool had = m.first_of(v) >= 0;
                    ASSERT_EQ(linklist_append_unique(m.m_x, item_of(v)) < 0, had) << where;
                    if (!had)
                        m.m_v.push_back(v);
                }
            } else if (op < 8) {   // prepend, or insert inside
                const t_ptr_int v = any_item();
                // Operation 7 picks from 1 to n - 1, so it inserts before an existing node,
                // neither at the front nor at the end.
                const t_atom_long at = op == 6 ? 0 : 1 + next(static_cast<t_uint64>(n - 1));
                linklist_insertindex(m.m_x, item_of(v), at);
                m.m_v.insert(m.m_v.begin() + at, v);
            } else if (op < 10) {   // where is an item; its node
                const t_ptr_int v = next(3) ? held_item() : any_item() + 1000000;
                const t_atom_long at = m.first_of(v);
                ASSERT_EQ(linklist_objptr2index(m.m_x, item_of(v)), at) << where;
                t_llelem* e = linklist_objptr2nodeptr(m.m_x, item_of(v));
                // The node found by item must be the very node standing at the model's first
                // position, not another one holding an equal item.
                ASSERT_EQ(e, at < 0 ? nullptr : linklist_index2ptr(m.m_x, at)) << where;
            } else if (op < 11) {   // remove by position
                if (n > 80) {
                    const t_atom_long at = next(static_cast<t_uint64>(n));
                    ASSERT_EQ(linklist_chuckindex(m.m_x, at), at) << where;
                    m.m_v.erase(m.m_v.begin() + at);
                }
            } else if (op < 12) {   // rotate by one either way
                if (next(2)) {
                    linklist_rotate(m.m_x, 1);
                    // Reverse iterators turn the left rotation into a right one: 1 2 3 becomes 3 1
                    // 2, as the last item moves to the front.
                    std::rotate(m.m_v.rbegin(), m.m_v.rbegin() + 1, m.m_v.rend());
                } else {
                    linklist_rotate(m.m_x, -1);
                    std::rotate(m.m_v.begin(), m.m_v.begin() + 1, m.m_v.end());
                }
            } else {
                // The reorder range is a multiple of six, so the six kinds are equally likely.
                switch ((op - 12) % 6) {
                case 0:
                    // Only one in twenty of these picks really sorts, so the list spends most
                    // steps in mixed order.
                    if (next(20) == 0) {
                        linklist_sort(m.m_x, item_le);
                        std::stable_sort(m.m_v.begin(), m.m_v.end());
                    }
                    break;
                case 1:
                    linklist_reverse(m.m_x);
                    std::reverse(m.m_v.begin(), m.m_v.end());
                    break;
                case 2: {
                    const t_atom_long a = next(static_cast<t_uint64>(n));
                    const t_atom_long b = next(static_cast<t_uint64>(n));
                    linklist_swap(m.m_x, a, b);
                    std::swap(m.m_v[static_cast<size_t>(a)], m.m_v[static_cast<size_t>(b)]);
                    break;
                }
                case 3: {
                    const t_ptr_int v = held_item();
                    const t_ptr_int w = any_item();
                    linklist_substitute(m.m_x, item_of(v), item_of(w));
                    // Only the first node holding v changes. The new value may already be in the
                    // list, so this can create duplicates and can also change which node is the
                    // first for w.
                    m.m_v[static_cast<size_t>(m.first_of(v))] = w;
                    break;
                }
                case 4: {   // move an item's first node before another's
                    const t_ptr_int v = held_item();
                    const t_ptr_int w = held_item();
                    const t_atom_long from = m.first_of(v);
                    const t_atom_long to = m.first_of(w);
                    ASSERT_NE(linklist_movebeforeobjptr(m.m_x, item_of(v), item_of(w)), nullptr) << where;
                    // Equal positions mean that v and w are the same item, and the list must then
                    // stay as it was.
                    if (from != to) {
                        m.m_v.erase(m.m_v.begin() + from);
                        // The position of w is looked up again because the erase may have shifted
                        // it. Moving 5 before 9 in 5 7 9 leaves 7 9, where 9 is now at 1, and the
                        // insert gives 7 5 9.
                        m.m_v.insert(m.m_v.begin() + m.first_of(w), v);
                    }
                    break;
                }
                default:   // a long run of removals, as freeing a selection does
                    // The size is tested before each removal, so a run of up to 40 still stops at
                    // 80 items.
                    for (int k = 0; k < 40 && m.m_v.size() > 80; ++k) {
                        const t_ptr_int v = held_item();
                        ASSERT_EQ(linklist_chuckobject(m.m_x, item_of(v)), 0) << where;
                        m.m_v.erase(m.m_v.begin() + m.first_of(v));
                    }
                    break;
                }
            }
            m.check(where);
            // A fatal failure inside check() does not leave this test by itself. Without this
            // return the loop would go on with a list and model that already disagree.
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}
