// Older entry points for plug-ins: thin forms of today's calls, and calls that
// only have to exist.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/object/kernel_hooks.h"
#include "core/object/newobject_state.h"
#include "core/object/legacy_internal.h"
#include "qor/qor_legacycalls.h"
#include "qor/qor_object.h"
#include "qor/qor_sched.h"
#include "qor/qor_sysmem.h"

namespace {

std::atomic<short> s_version{1120};
std::atomic<short> s_noworrymove{0};

// String lists: a small fixed table, each list and its texts in one block.
struct StringList {
    // Several lists may share an id; sysres_getstring uses the one added last.
    long id;
    long count;
    // `count` pointers, each to its own copy of a text, or null where memory for that copy ran
    // out.
    char** strings;
};
constexpr int k_max_lists = 256;
StringList s_lists[k_max_lists] = {};
// Number of finished slots. Slots are filled before this grows and are not changed afterwards,
// which lets sysres_getstring read without the mutex and hand out pointers that stay valid.
std::atomic<int> s_nlists{0};
constinit std::mutex s_lists_mutex;

// String lists by name: each list copied when added (a signed 16-bit count,
// then that many strings of one length byte and their bytes).
std::unordered_map<t_symbol*, std::vector<std::string>>* s_named = nullptr;
// Guards both the pointer and the map. Named lists can be replaced, so readers copy the text out
// under this lock and get no pointer into the map.
constinit std::mutex s_named_mutex;

constexpr size_t k_assist_max = 512;   // the size of an assistance text buffer

}  // namespace

QOR_BEGIN_C

void* newinstance(t_symbol* s, short argc, t_atom* argv)
{
    if (!s || !g_qor_qnewobj)
        return nullptr;
    // Cleared first, so that a creation that yields nothing answers null and not the object made
    // before it. The class name itself is the message sent.
    g_qor_newest = nullptr;
    typedmess(g_qor_qnewobj, s, argc, argv);
    return g_qor_newest;
}

// `list` is a local copy of the pointer, so obj_new finds it filled and goes straight to making an
// instance of the class in entry 0.
void* newobject(void* maxclass)
{
    auto* list = static_cast<t_messlist*>(maxclass);
    if (!list)
        return nullptr;   // no class record: nothing to install
    return obj_new(&list, nullptr);
}

t_atom_long gettime(void)
{
    return static_cast<t_atom_long>(qor_clock_gettime());
}

t_atom_long getschedtime(void)
{
    return static_cast<t_atom_long>(qor_clock_gettime());
}

t_atom_long getexttime(void)
{
    return 0;   // nothing sets the external time base
}

void clock_xset(t_clock* x, t_atom_long time)
{
    clock_set(x, time);
}

void clock_xdelay(t_clock* x, t_atom_long delay)
{
    clock_delay(x, delay);
}

void clock_xunset(t_clock* x)
{
    clock_unset(x);
}

long clock_getextfmt(void)
{
    return 0;
}

long lockout_set(long)
{
    return 0;
}

void wind_noworrymove(short flag)
{
    s_noworrymove.store(flag, std::memory_order_relaxed);
}

long qorversion(void)
{
    return static_cast<long>(s_version.load(std::memory_order_relaxed));
}

void qorversion_set(short word)
{
    s_version.store(word, std::memory_order_relaxed);
}

short tempfile(void)
{
    return 0;   // no temporary resource file is ever opened
}

short defvolume(void)
{
    // Asked on each call; without a files layer the answer is 0.
    const auto default_path = qor::kernelhooks::files().default_path;
    return default_path ? default_path() : 0;
}

// For 0 the byte is left untouched, so the caller must set it beforehand.
void stdinletinfo(t_object*, void*, long a, char* t)
{
    if (a != 0 && t)
        *t = 1;
}

void sysres_addstrings(long id, long count, const char* const* strings)
{
    // An empty list is accepted even with null strings. A negative count, or a null array with a
    // positive count, is ignored, as is a list that arrives when all 256 slots are taken.
    if (count < 0 || (count && !strings))
        return;
    std::lock_guard lock(s_lists_mutex);
    int n = s_nlists.load(std::memory_order_relaxed);
    if (n >= k_max_lists)
        return;
    auto** copy = reinterpret_cast<char**>(sysmem_newptrclear(static_cast<t_ptr_int>((count ? count : 1) * sizeof(char*))));
    if (!copy)
        return;
    for (long i = 0; i < count; ++i) {
        // A null text is stored as an empty one, so the strings after it keep their numbers.
        const char* src = strings[i] ? strings[i] : "";
        size_t len = std::strlen(src);
        copy[i] = static_cast<char*>(sysmem_newptr(static_cast<t_ptr_int>(len + 1)));
        if (copy[i])
            std::memcpy(copy[i], src, len + 1);
    }
    s_lists[n] = {id, count, copy};
    // The release store pairs with the acquire load in sysres_getstring: a reader that sees the
    // new count also sees the slot and its texts.
    s_nlists.store(n + 1, std::memory_order_release);
}

const char* sysres_getstring(long id, long index)
{
    int n = s_nlists.load(std::memory_order_acquire);
    // Runs from the newest list to the oldest, so a later list hides an earlier one with the same
    // id. An index outside the newest list gives null; the older list is not tried.
    for (int i = n - 1; i >= 0; --i) {
        if (s_lists[i].id != id)
            continue;
        if (index < 1 || index > s_lists[i].count)
            return nullptr;
        return s_lists[i].strings[index - 1];
    }
    return nullptr;
}

// Also discards every named list added so far.
void sysres_init(void)
{
    std::lock_guard lock(s_named_mutex);
    delete s_named;
    s_named = new std::unordered_map<t_symbol*, std::vector<std::string>>;
}

long sysres_addstring(const void* list, t_symbol* name)
{
    // The list carries no total size, so its count and length bytes must be right. A count of 2
    // followed by 3 "abc" 1 "d" gives "abc" and "d". A count of 0 or less stores an empty list,
    // for which every lookup answers -1.
    if (!list || !name)
        return -1;
    const auto* p = static_cast<const unsigned char*>(list);
    t_int16 count = 0;
    std::memcpy(&count, p, sizeof count);
    p += sizeof count;
    std::vector<std::string> strings;
    for (t_int16 i = 0; i < count; ++i) {
        const size_t len = *p++;
        strings.emplace_back(reinterpret_cast<const char*>(p), len);
        p += len;
    }
    // The texts are parsed before locking, so readers wait only for the map update.
    std::lock_guard lock(s_named_mutex);
    if (!s_named)
        s_named = new std::unordered_map<t_symbol*, std::vector<std::string>>;
    (*s_named)[name] = std::move(strings);
    return 0;
}

long sysres_getnamedstring(t_symbol* name, long index, char* out)
{
    if (out)
        *out = 0;
    std::lock_guard lock(s_named_mutex);
    if (!s_named)
        s_named = new std::unordered_map<t_symbol*, std::vector<std::string>>;
    auto it = name ? s_named->find(name) : s_named->end();
    if (it == s_named->end())
        return -1;
    const std::vector<std::string>& strings = it->second;
    // index 0 and 1 both give the first string
    if (strings.empty() || index > static_cast<long>(strings.size()))
        return -1;
    // Index 3 reads position 2; anything below 2, negative numbers included, reads position 0.
    const size_t at = index > 1 ? static_cast<size_t>(index - 1) : 0;
    // A length byte allows at most 255 bytes, so text and closing zero fit in 256. With a null
    // `out` the call only tells whether the string exists.
    if (out)
        std::memcpy(out, strings[at].c_str(), strings[at].size() + 1);
    return 0;
}

// Picks a format by number and prints the remaining arguments into dst. With msg 1, firstin 1 and
// arg 2 it uses string 3; any other msg counts from firstout. The extra arguments must match the
// stored format, and dst needs room for 512 bytes. An unknown string empties dst.
void assist_string(long id, long msg, long arg, long firstin, long firstout, char* dst, ...)
{
    if (!dst)
        return;
    long index = arg + (msg == 1 ? firstin : firstout);
    const char* format = sysres_getstring(id, index);
    if (!format) {
        *dst = 0;
        return;
    }
    va_list ap;
    va_start(ap, dst);
    std::vsnprintf(dst, k_assist_max, format, ap);
    va_end(ap);
}

// This function and the two after it ignore their arguments, so a buffer passed to them keeps its
// contents.
void stdassist(void*, ...)
{
}

void assist_text(void*, ...)
{
}

void assist_sprintf(void*, ...)
{
}

QOR_END_C
