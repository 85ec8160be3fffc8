// Tagged blocks, handles and the older block entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console_capture.h"
#include "qor/qor.h"
#include "core/object/blockcache.h"
#include "core/object/sysmem_internal.h"

namespace {

// Checks raw blocks, grouped blocks and handles by what they answer and by the words stored in
// front of them. The first helpers read those header words and rebuild the exact log line of a
// refused free; the later ones turn a handle into a string and back, so edits to it compare as
// whole byte sequences. Tests that expect a report open a console capture before the call that
// makes it. Each test frees what it made, and those that overwrite a tag or fill the block cache
// put that state back as well.
t_uint64 headerWord(void* p, int offset)
{
    t_uint64 w;
    std::memcpy(&w, static_cast<char*>(p) + offset, sizeof(w));
    return w;
}

// Builds the expected report with the pointer printed by %p, so a match also proves which address
// was refused.
std::string badPtrLine(void* p)
{
    char line[80];
    std::snprintf(line, sizeof(line), "sysmem_freeptr: trying to free bad ptr %p\n", p);
    return line;
}

// True only for exactly one record: a report made twice fails as surely as a missing one. The line
// has to end in '\n', since otherwise both counts would look for the same text and their sum could
// not be 1.
bool logged(const qortest::ConsoleCapture& capture, const std::string& line)
{
    // The system log may keep or drop the record's final line end.
    std::string bare = line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0));
    return capture.syslogCount(line) + capture.syslogCount(bare) == 1;
}

TEST(SysmemBlock, HeaderHoldsSizeAndTagAndBlocksAreAligned)
{
    // 15, 16 and 17 lie on both sides of the 16-byte alignment step, so a size rounded up for
    // alignment would show in the header or in sysmem_ptrsize.
    for (t_ptr_int size : {1, 7, 15, 16, 17, 100, 4096, 100000}) {
        char* p = sysmem_newptr(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        // The size as asked for sits 16 bytes before the block and the tag 8 bytes before it.
        EXPECT_EQ(headerWord(p, -16), static_cast<t_uint64>(size)) << size;
        EXPECT_EQ(headerWord(p, -8), 0x4C415247u) << size;
        EXPECT_EQ(sysmem_ptrsize(p), static_cast<t_ptr_uint>(size));
        std::memset(p, 0xAB, size);   // the whole size is usable
        sysmem_freeptr(p);
    }
    // A request for 0 bytes gives null, and null in turn has size 0 and may be freed.
    EXPECT_EQ(sysmem_newptr(0), nullptr);
    EXPECT_EQ(getbytes(0), nullptr);
    EXPECT_EQ(sysmem_ptrsize(nullptr), 0u);
    sysmem_freeptr(nullptr);
}

TEST(SysmemBlock, ClearVariantsZeroTheBytes)
{
    char* p = sysmem_newptrclear(300);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(p[i], 0) << i;
    // A nonzero fill tells the two halves apart after the resize: bytes 0 to 299 must still be
    // 0x55, and only the added 300 to 599 may be zero.
    std::memset(p, 0x55, 300);
    p = sysmem_resizeptrclear(p, 600);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(p[i], 0x55) << i;
    for (int i = 300; i < 600; i++)
        ASSERT_EQ(p[i], 0) << i;
    sysmem_freeptr(p);
}

TEST(SysmemBlock, FreeingABadPointerLogsAndFreesNothing)
{
    qortest::ConsoleCapture capture;
    char* p = sysmem_newptr(32);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "still here", 11);
    t_uint64 tag = 0x12345678;
    // The free decides by this tag word, so changing it alone is enough to have the block refused.
    std::memcpy(p - 8, &tag, 8);   // overwritten tag
    sysmem_freeptr(p);
    EXPECT_TRUE(logged(capture, badPtrLine(p)));
    EXPECT_STREQ(p, "still here");   // the block is still ours
    // With the tag back the same block can really be freed. The log still holding one record shows
    // that this free was accepted without a report.
    tag = 0x4C415247;
    std::memcpy(p - 8, &tag, 8);
    sysmem_freeptr(p);
    EXPECT_EQ(capture.syslog().size(), 1u);

    // Zero-filled and passed at offset 16, so the header words read in front of the pointer lie
    // inside the array and hold no tag.
    alignas(16) static char notABlock[64] = {};
    sysmem_freeptr(notABlock + 16);
    EXPECT_TRUE(logged(capture, badPtrLine(notABlock + 16)));
}

TEST(SysmemBlock, SecondFreeOfABlockIsRefused)
{
    qortest::ConsoleCapture capture;
    char* p = sysmem_newptr(48);
    sysmem_freeptr(p);
    // The first free has to be silent, so the report found below can only come from the second.
    EXPECT_TRUE(capture.syslog().empty());
    sysmem_freeptr(p);
    EXPECT_TRUE(logged(capture, badPtrLine(p)));
}

// A grouped block: the head and each part answer their own size, are 16-byte
// aligned and do not overlap; the allocation goes back to the block cache
// exactly once, when the last member is freed, whatever the order; a second
// free of a member is refused while the group lives.
TEST(SysmemGroup, LastMemberFreedReturnsTheAllocationOnceInAnyOrder)
{
    const t_ptr_int sizes[3] = {168, 72, 8};
    // Index 0 is the head and 1 to 3 are the parts. Across the four rows the head is freed first,
    // last, second and third.
    const int orders[][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}, {2, 3, 0, 1}};
    for (const auto& order : orders) {
        qortest::ConsoleCapture capture;
        // Emptying this thread's cache makes its count start at 0, whatever earlier code left
        // there.
        qor::blockcache::thread_flush();
        void* parts[3] = {};
        char* head = static_cast<char*>(qor::sysmem::group_new(48, sizes, 3, parts));
        ASSERT_NE(head, nullptr);
        char* members[4] = {head, static_cast<char*>(parts[0]), static_cast<char*>(parts[1]),
                            static_cast<char*>(parts[2])};
        const t_ptr_uint want[4] = {48, 168, 72, 8};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(members[i]) & 15, 0u) << i;
            // Member i is filled before the size of member i + 1 is read, so a header lying inside
            // its neighbour would already be overwritten and answer wrongly.
            EXPECT_EQ(sysmem_ptrsize(members[i]), want[i]) << i;
            EXPECT_TRUE(qor::sysmem::group_member(members[i])) << i;
            std::memset(members[i], 0x5A, static_cast<size_t>(want[i]));   // each fits beside the others
        }
        // Room for a header must remain between neighbours: the first part starts no earlier than
        // 48 + SYSMEM_HEADER_SIZE bytes after the head.
        for (int i = 0; i < 3; ++i)
            EXPECT_GE(members[i + 1], members[i] + want[i] + SYSMEM_HEADER_SIZE);
        for (int n = 0; n < 4; ++n) {
            // Checked before each of the four frees, so the count must stay 0 until the last one
            // and is 1 only after the loop.
            EXPECT_EQ(qor::blockcache::thread_cached_blocks(), 0) << "before member " << order[n];
            sysmem_freeptr(members[order[n]]);
            if (n == 0) {   // a second free of a member is refused, the group unchanged
                sysmem_freeptr(members[order[0]]);
                EXPECT_TRUE(logged(capture, badPtrLine(members[order[0]])));
            }
        }
        EXPECT_EQ(qor::blockcache::thread_cached_blocks(), 1);
        EXPECT_EQ(capture.syslog().size(), 1u);
        // Gives the one cached block back, so it is not counted by whatever runs next on this
        // thread.
        qor::blockcache::thread_flush();
    }
}

TEST(SysmemGroup, BadRequestsMakeNothing)
{
    void* parts[8] = {};
    const t_ptr_int eight[8] = {16, 16, 16, 16, 16, 16, 16, 16};
    const t_ptr_int zero[1] = {0};
    EXPECT_EQ(qor::sysmem::group_new(0, nullptr, 0, parts), nullptr);
    EXPECT_EQ(qor::sysmem::group_new(16, eight, 8, parts), nullptr);   // more parts than the live word counts
    // One part of size 0 refuses the whole group, head included.
    EXPECT_EQ(qor::sysmem::group_new(16, zero, 1, parts), nullptr);
    // Parts were asked for, but there is no array to receive their pointers. With no parts the
    // array may be null, as the next call shows.
    EXPECT_EQ(qor::sysmem::group_new(16, eight, 1, nullptr), nullptr);
    void* lone = qor::sysmem::group_new(16, nullptr, 0, nullptr);   // a head alone is a block like any other
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(sysmem_ptrsize(lone), 16u);
    sysmem_freeptr(lone);
    EXPECT_FALSE(qor::sysmem::group_member(nullptr));
}

struct ResizeCase { t_ptr_int from, to; };

TEST(SysmemBlock, ResizeKeepsTheDataThatFits)
{
    // Growing, shrinking, an unchanged size and a jump from 1 byte to 70000.
    for (auto [from, to] : std::initializer_list<ResizeCase>{{10, 100}, {100, 10}, {64, 64}, {1, 70000}}) {
        char* p = sysmem_newptr(from);
        // Neighbouring bytes differ (1, 8, 15, ...), so data copied to a shifted place would be
        // noticed.
        for (t_ptr_int i = 0; i < from; i++)
            p[i] = static_cast<char>(i * 7 + 1);
        char* q = sysmem_resizeptr(p, to);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(sysmem_ptrsize(q), static_cast<t_ptr_uint>(to));
        // Only the shorter length can survive: 100 to 10 compares 10 bytes, and 10 to 100 also
        // compares 10.
        for (t_ptr_int i = 0; i < std::min(from, to); i++)
            ASSERT_EQ(q[i], static_cast<char>(i * 7 + 1)) << from << "->" << to << " at " << i;
        sysmem_freeptr(q);
    }
    char* fresh = sysmem_resizeptr(nullptr, 40);   // as sysmem_newptr
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(sysmem_ptrsize(fresh), 40u);
    EXPECT_EQ(sysmem_resizeptr(fresh, 0), nullptr);   // frees the block (the leak checker would say otherwise)
}

TEST(SysmemBlock, FailedResizeKeepsTheOldBlock)
{
    qortest::ConsoleCapture capture;
    char* p = sysmem_newptr(16);
    std::memcpy(p, "kept", 5);
    // No allocator can meet this size, so the failure path is certain to run.
    EXPECT_EQ(sysmem_resizeptr(p, INTPTR_MAX), nullptr);
    EXPECT_EQ(capture.syslog().size(), 1u);
    // rfind from position 0 is a prefix test, which leaves the size printed at the end open. The
    // record names sysmem_newptr although a resize was called.
    EXPECT_EQ(capture.syslog().at(0).rfind("sysmem_newptr: unable to allocate block of size ", 0), 0u);
    EXPECT_STREQ(p, "kept");
    EXPECT_EQ(headerWord(p, -8), 0x4C415247u);
    EXPECT_EQ(sysmem_newptr(-5), nullptr);
    sysmem_freeptr(p);
}

TEST(SysmemBlock, CopyAllowsOverlap)
{
    char buf[] = "abcdefgh";
    // Source and target share bytes 2 to 4. "abcde" has to arrive whole, giving "ab" + "abcde" +
    // "h"; a plain forward byte loop would read its own output and leave "abababah".
    EXPECT_EQ(sysmem_copyptr(buf, buf + 2, 5), buf + 2);
    EXPECT_STREQ(buf, "ababcdeh");
    // The opposite direction: "abcd" moves from offset 2 to the front and the last four bytes
    // "cdeh" stay.
    EXPECT_EQ(sysmem_copyptr(buf + 2, buf, 4), buf);
    EXPECT_STREQ(buf, "abcdcdeh");
}

// The length comes from the handle and not from a terminator, so zero bytes inside or at the end
// take part in comparisons.
std::string bytesOf(t_handle h)
{
    return std::string(*h, static_cast<size_t>(sysmem_handlesize(h)));
}

// The handle is exactly as long as the string, with no terminator added. The caller frees it.
t_handle handleWith(const std::string& bytes)
{
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

TEST(SysmemHandle, StarHandleIsTheBytes)
{
    t_handle h = sysmem_newhandleclear(10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(sysmem_handlesize(h), 10);
    EXPECT_EQ(bytesOf(h), std::string(10, '\0'));
    std::memcpy(*h, "0123456789", 10);
    EXPECT_EQ(sysmem_resizehandle(h, 1000), 0);
    EXPECT_EQ(sysmem_handlesize(h), 1000);
    // Growing may move the bytes, so *h is read again here instead of keeping a pointer from
    // before.
    EXPECT_EQ(std::string(*h, 10), "0123456789");
    // growhandle sets the size in both directions: from 1000 down to 4 keeps "0123".
    EXPECT_EQ(growhandle(h, 4), 0);
    EXPECT_EQ(bytesOf(h), "0123");
    sysmem_freehandle(h);

    // Unlike a block, a handle of size 0 exists and has to be disposed of.
    h = newhandle(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(sysmem_handlesize(h), 0);
    disposhandle(h);
}

TEST(SysmemHandle, LockedHandleBytesDoNotMove)
{
    t_handle h = sysmem_newhandle(8);
    // The call answers the state before it, 0 for unlocked and 128 for locked, so the second lock
    // sees the first.
    EXPECT_EQ(sysmem_lockhandle(h, 1), 0);
    EXPECT_EQ(sysmem_lockhandle(h, 1), 128);
    char* bytes = *h;
    EXPECT_NE(sysmem_resizehandle(h, 1 << 20), 0);   // cannot grow in place
    EXPECT_EQ(*h, bytes);
    EXPECT_EQ(sysmem_handlesize(h), 8);
    // growhandle refuses the locked handle too, with -1.
    EXPECT_EQ(growhandle(h, 1 << 20), -1);
    // One unlock is enough after two locks: the lock is a state and not a count, as the 0 answered
    // by the next call shows.
    EXPECT_EQ(sysmem_lockhandle(h, 0), 128);
    EXPECT_EQ(sysmem_lockhandle(h, 0), 0);
    EXPECT_EQ(sysmem_resizehandle(h, 1 << 20), 0);
    sysmem_hlock(h);
    EXPECT_EQ(sysmem_lockhandle(h, 0), 128);
    sysmem_freehandle(h);
}

TEST(SysmemHandle, SizeMismatchIsLogged)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(sysmem_newhandle(-1), nullptr);
    EXPECT_TRUE(logged(capture, "sysmem_newhandle: allocsize 0 is not equal to requested size -1\n"));
}

struct AppendCase { std::string before; const char* text; std::string after; };

TEST(SysmemHandle, AppendTextMakesOneTerminatedString)
{
    using namespace std::string_literals;
    // At most one final zero gives way to the text, and one zero ends the result. "q\0\0" plus "z"
    // keeps its first two bytes and becomes "q\0z\0". The s suffix keeps the zeros that a plain C
    // string would stop at.
    for (const auto& [before, text, after] : std::initializer_list<AppendCase>{
             {"xy\0"s, "abc", "xyabc\0"s},
             {"xy"s, "abc", "xyabc\0"s},
             {""s, "abc", "abc\0"s},
             {"\0"s, "", "\0"s},
             {"q\0\0"s, "z", "q\0z\0"s},
         }) {
        t_handle h = handleWith(before);
        EXPECT_EQ(sysmem_appendtextptrtohand(text, h), 0);
        EXPECT_EQ(bytesOf(h), after) << "appending " << text;
        sysmem_freehandle(h);
    }
    t_handle h = handleWith("a");
    EXPECT_EQ(sysmem_appendtextptrtohand(nullptr, h), -1);
    EXPECT_EQ(sysmem_appendtextptrtohand("x", nullptr), -1);
    sysmem_freehandle(h);
}

TEST(SysmemHandle, NullTerminate)
{
    using namespace std::string_literals;
    struct Case { std::string before, after; };
    // A zero is added only when the last byte is not already one. In "\0a" the earlier zero does
    // not count, so the result is three bytes long.
    for (const auto& [before, after] : std::initializer_list<Case>{
             {""s, "\0"s}, {"ab"s, "ab\0"s}, {"ab\0"s, "ab\0"s}, {"\0a"s, "\0a\0"s}}) {
        t_handle h = handleWith(before);
        EXPECT_EQ(sysmem_nullterminatehandle(h), 0);
        EXPECT_EQ(bytesOf(h), after);
        sysmem_freehandle(h);
    }
    EXPECT_EQ(sysmem_nullterminatehandle(nullptr), -1);
}

TEST(SysmemHandle, BytesAfterAndBefore)
{
    t_handle h = handleWith("cd");
    char ef[] = "ef";
    char ab[] = "ab";
    EXPECT_EQ(sysmem_ptrandhand(ef, h, 2), 0);
    EXPECT_EQ(bytesOf(h), "cdef");
    // The old bytes move up by two to make room in front, so "cdef" becomes "abcdef".
    EXPECT_EQ(sysmem_ptrbeforehand(ab, h, 2), 0);
    EXPECT_EQ(bytesOf(h), "abcdef");
    EXPECT_EQ(sysmem_lockhandle(h, 0), 0);   // left unlocked as it was
    // Null arguments and a length of 0 answer -1, and the comparison below shows that the handle
    // kept its bytes.
    EXPECT_EQ(sysmem_ptrandhand(nullptr, h, 2), -1);
    EXPECT_EQ(sysmem_ptrandhand(ef, h, 0), -1);
    EXPECT_EQ(sysmem_ptrbeforehand(ef, nullptr, 2), -1);
    EXPECT_EQ(sysmem_ptrbeforehand(ef, h, 0), -1);
    EXPECT_EQ(bytesOf(h), "abcdef");
    sysmem_freehandle(h);
}

}  // namespace
