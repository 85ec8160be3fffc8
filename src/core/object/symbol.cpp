// The symbol table: gensym and lookup, the pre-made symbol block with the
// global selector pointers, the triple-dash context, unique names and helpers.
//
// Lookups take no lock: bucket heads are published with a release store after
// the new record is complete, and read with an acquire load. Creation is
// serialised by g_symtab_critical. Records (3840-byte blocks) and texts
// (32768-byte blocks) are bump-allocated and never move or die.
//
// Beside the chains, an index (open addressing on a hash of the whole text)
// finds every symbol, pre-made or made at run time, without walking a chain:
// texts that share their first 8 characters (file names, numbered names)
// share one chain, and large patchers make thousands of them. The chains
// stay the table (bucket, order, totals); the index only points into them,
// and lookups walk them only when there is no index (memory out). It is filled under g_symtab_critical, kept at most three
// quarters full, and grows by making a larger copy that replaces it with a
// release store.
//
// An outgrown copy is freed once no reader can still be probing it: each probe
// runs inside a grace section (core/object/readgrace.h), and the copies are
// freed when every section that ran when they were replaced has ended,
// checked again as later symbols are made. Where the system offers no
// process-wide barrier, outgrown copies are kept as they were before.
#include "core/object/symbol.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "core/object/globals.h"
#include "core/object/readgrace.h"
#include "core/object/same_bytes.h"
#include "core/sched/critical_region.h"
#include "core/sched/spin_flag.h"
#include "qor/qor_commonsyms.h"
#include "qor/qor_post.h"
#include "qor/qor_random.h"
#include "qor/qor_sched.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systhread.h"

namespace {

constexpr t_ptr_int kSymbolBlockBytes = 3840;   // 160 records
constexpr t_ptr_int kStringBlockBytes = 32768;
constexpr size_t kContextBuffer = 32768;

const char* const kPremadeNames[SYMTAB_PREMADE_COUNT] = {
#include "core/object/premade_symbols.inc"
};

t_symbol s_premade[SYMTAB_PREMADE_COUNT];

// Static table: filled once by mess_init, read-only afterwards.
t_symbol** s_mess_sym_stat = nullptr;
t_symbol** s_mess_sym_estat = nullptr;
// Dynamic table: bucket heads, each the most recent symbol of its bucket.
std::atomic<t_symbol_rt*>* s_mess_sym_hash = nullptr;

// Symbol space and string space (cursors guarded by g_symtab_critical).
char* s_mess_symspace = nullptr;
char* s_mess_esp = nullptr;
char* s_mess_msp = nullptr;
char* s_mess_stringspace = nullptr;
char* s_mess_estr = nullptr;
char* s_mess_mstr = nullptr;

t_systhread_mutex g_symtab_critical = nullptr;

// Triple-dash context: the digits value (0..999) and the switch.
std::atomic<t_int32> s_mess_context_digits{0};
std::atomic<t_int32> s_mess_context_inuse{0};

// Unique names.
std::atomic<t_int64> _object_uid{0};
// The names waiting for reuse, oldest first, and for each name the place it
// took in that queue when it last went in: a name released a second time
// while it still waits would otherwise be handed out twice, to two
// registrations at once. A name waits while its place is not before the
// queue's head: handing a name out moves the head on and touches nothing else.
//
// The places are open addressing (linear probing), so a name going in
// allocates nothing; a name is never taken out, and when the names handed out
// for good outnumber the waiting ones the table is made anew from the queue.
// It doubles when half full (std::bad_alloc then).
//
// A name's slot follows the count it carries: names are handed out, and given
// back, in runs of neighbouring counts (a patcher's boxes are made and freed
// together), so each run of 32 counts shares a stretch of the table and a
// run of releases reads one stretch instead of a line of its own each time.
// The runs themselves are spread by a hash.
class NamePlaces {
public:
    // The place slot of s (0: not waiting), added with 0 when missing.
    t_uint64& slot(t_symbol* s)
    {
        if ((used_ + 1) * 2 > entries_.size())
            grow(entries_.empty() ? 64 : entries_.size() * 2);
        size_t i = home(s);
        for (; entries_[i].name; i = (i + 1) & mask_)
            if (entries_[i].name == s)
                return entries_[i].place;
        entries_[i].name = s;
        entries_[i].place = 0;
        ++used_;
        return entries_[i].place;
    }

    size_t size() const { return used_; }

    // Keeps only the names of `order`, the first at place `first`.
    template <typename Queue>
    void keep_only(const Queue& order, t_uint64 first)
    {
        size_t capacity = 64;
        while (capacity < (order.size() + 1) * 4)
            capacity *= 2;
        std::vector<Entry> fresh(capacity);
        entries_.swap(fresh);
        mask_ = capacity - 1;
        used_ = 0;
        t_uint64 place = first;
        for (t_symbol* s : order)
            slot(s) = place++;
    }

private:
    struct Entry {
        t_symbol* name = nullptr;
        t_uint64 place = 0;
    };

    static constexpr t_uint64 kRun = 32;

    // The count of a name of the pool's form: its digits after "u" and the salt.
    static t_uint64 count_of(const t_symbol* s)
    {
        t_uint64 count = 0;
        for (const char* p = s->s_name + 4; static_cast<unsigned char>(*p - '0') <= 9; ++p)
            count = count * 10 + static_cast<t_uint64>(*p - '0');
        return count;
    }

    size_t home(const t_symbol* s) const
    {
        const t_uint64 count = count_of(s);
        const t_uint64 run = (count / kRun) * 0x9E3779B97F4A7C15ull >> 32;
        return static_cast<size_t>(run * kRun + count % kRun) & mask_;
    }

    [[gnu::noinline]] void grow(size_t capacity)
    {
        std::vector<Entry> old(capacity);
        old.swap(entries_);
        mask_ = capacity - 1;
        used_ = 0;
        for (const Entry& e : old)
            if (e.name)
                slot(e.name) = e.place;
    }

    std::vector<Entry> entries_;
    size_t mask_ = 0;
    size_t used_ = 0;
};

// Places count from 1, the head's being `head`: a name waits when its place is
// at least the head's.
struct UniquePool {
    std::deque<t_symbol*> order;
    NamePlaces places;
    t_uint64 head = 1;
};
UniquePool* _unique_symbol_pool = nullptr;
constexpr size_t kUniqueReuseAfter = 10000;

// The pool's lock: held only for a push or a pop.
std::atomic<bool> _unique_symbol_busy{false};

// The pool's size, changed under the lock: a name is made without taking the
// lock while the pool is too small to hand one out.
std::atomic<size_t> _unique_symbol_pooled{0};

bool s_mess_initialised = false;

// The index: capacity a power of two, kept at most three quarters full. A
// slot holds the record's address in its low 48 bits and 16 more bits of the
// text's hash above them: a probe reads a record only when those match.
struct SymIndex {
    size_t mask;
    size_t used;
    SymIndex* outgrown;   // on the list of copies waiting to be freed
    std::atomic<t_uint64> slots[1];
};
constexpr int kTagShift = 48;
constexpr t_uint64 kAddressBits = (t_uint64(1) << kTagShift) - 1;

inline t_uint64 slot_word(t_symbol_rt* rec, t_uint64 fh)
{
    return reinterpret_cast<uintptr_t>(rec) | (fh >> kTagShift << kTagShift);
}

inline t_symbol_rt* slot_record(t_uint64 word)
{
    return reinterpret_cast<t_symbol_rt*>(static_cast<uintptr_t>(word & kAddressBits));
}
constexpr size_t kIndexFirstCapacity = 16384;
std::atomic<SymIndex*> s_index{nullptr};

// Outgrown copies not freed yet (under g_symtab_critical), and how many
// probes were running when the last of them was retired.
SymIndex* s_outgrown = nullptr;
size_t s_outgrown_pending = 0;

struct SymtabLock : qor::CriticalScope {
    SymtabLock() : CriticalScope(&g_symtab_critical) {}
};

// The record's text equals the first len bytes of text.
inline bool same_text(const char* name, const char* text, size_t len)
{
    // most texts that share a slot or chain differ in their first byte: no call for those
    return name[0] == (len ? text[0] : 0) && std::strncmp(name, text, len) == 0 && name[len] == 0;
}

// Hash of the whole text (len bytes), read 8 bytes at a time.
inline t_uint64 text_hash(const char* text, size_t len)
{
    constexpr t_uint64 kMul = 0x9E3779B97F4A7C15ull;
    t_uint64 h = len * kMul;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        t_uint64 w;
        std::memcpy(&w, text + i, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (i < len) {
        // the last 1 to 7 bytes, read in pieces of fixed size (no call)
        const char* p = text + i;
        const size_t rest = len - i;
        t_uint64 w = 0;
        int shift = 0;
        if (rest & 4) {
            t_uint32 v;
            std::memcpy(&v, p, 4);
            w = v;
            p += 4;
            shift = 32;
        }
        if (rest & 2) {
            t_uint16 v;
            std::memcpy(&v, p, 2);
            w |= t_uint64(v) << shift;
            p += 2;
            shift += 16;
        }
        if (rest & 1)
            w |= t_uint64(static_cast<unsigned char>(*p)) << shift;
        h = (h ^ w) * kMul;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}

// The symbols a thread found last, one slot per hash value (the low bits of
// the text's hash pick it): loading a patcher asks for the same few names on
// every box (its class, font, first words) and for each cord's ends right
// after the cord before asked for one of them. A slot keeps the symbol, the
// length of its text and 32 more bits of the hash; the bytes are compared
// only when those match. Symbols never move or die, so a slot filled once
// stays true: nothing is ever cleared. Slots are the thread's own.
struct RecentSlot {
    t_symbol* sym;
    t_uint32 len;
    t_uint32 tag;
};
constexpr size_t kRecentSlots = 256;
constinit thread_local RecentSlot t_recent[kRecentSlots] __attribute__((tls_model("initial-exec"))) = {};

inline RecentSlot& recent_slot(t_uint64 fh)
{
    return t_recent[fh & (kRecentSlots - 1)];
}

// Whether the slot holds the symbol of the first len bytes of text (whose hash is fh).
inline bool recent_holds(const RecentSlot& r, const char* text, size_t len, t_uint64 fh)
{
    if (!r.sym || r.len != len || r.tag != static_cast<t_uint32>(fh >> 32))
        return false;
    // the symbol's text is len bytes long: reading len bytes of it stays inside it
    return qor::same_bytes(r.sym->s_name, text, len);
}

size_t index_bytes(const SymIndex* x)
{
    return offsetof(SymIndex, slots) + (x->mask + 1) * sizeof(std::atomic<t_uint64>);
}

SymIndex* index_make(size_t capacity)
{
    const t_ptr_int bytes = static_cast<t_ptr_int>(offsetof(SymIndex, slots) + capacity * sizeof(std::atomic<t_uint64>));
    auto* x = reinterpret_cast<SymIndex*>(sysmem_newptr(bytes));
    if (!x)
        return nullptr;
    x->mask = capacity - 1;
    x->used = 0;
    x->outgrown = nullptr;
    for (size_t i = 0; i < capacity; i++)
        new (&x->slots[i]) std::atomic<t_uint64>(0);
    return x;
}

// With g_symtab_critical held: puts the record into an index with room for it.
void index_put(SymIndex* x, t_symbol_rt* rec, t_uint64 fh)
{
    QOR_DEBUG_ASSERT(qor::mutex_held(g_symtab_critical));
    size_t i = fh & x->mask;
    while (x->slots[i].load(std::memory_order_relaxed))
        i = (i + 1) & x->mask;
    x->slots[i].store(slot_word(rec, fh), std::memory_order_release);
    x->used++;
}

void outgrown_free()
{
    while (SymIndex* x = s_outgrown) {
        s_outgrown = x->outgrown;
        sysmem_freeptr(x);
    }
    s_outgrown_pending = 0;
}

// With g_symtab_critical held, after a new index replaced the outgrown copies:
// notes the probes running now, and frees the copies when there are none.
void outgrown_retired()
{
    QOR_DEBUG_ASSERT(qor::mutex_held(g_symtab_critical));
    const long pending = qor::grace::snapshot(qor::grace::kSymbols);
    if (pending < 0) {
        s_outgrown = nullptr;   // cannot tell which probes still run: the copies are kept for good
        s_outgrown_pending = 0;
        return;
    }
    s_outgrown_pending = static_cast<size_t>(pending);
    if (!pending)
        outgrown_free();
}

// With g_symtab_critical held: frees the outgrown copies once each probe that
// ran when they were retired has ended (a later probe finds the new index).
void outgrown_check()
{
    QOR_DEBUG_ASSERT(qor::mutex_held(g_symtab_critical));
    s_outgrown_pending = static_cast<size_t>(qor::grace::still_inside(qor::grace::kSymbols));
    if (!s_outgrown_pending)
        outgrown_free();
}

// With g_symtab_critical held: adds a new record, growing the index first when
// it would pass three quarters full. Without memory for a larger index, or for
// a record whose address does not fit a slot, the index is dropped and lookups
// walk the chains again (they hold every symbol).
void index_add(t_symbol_rt* rec, t_uint64 fh)
{
    QOR_DEBUG_ASSERT(qor::mutex_held(g_symtab_critical));
    SymIndex* x = s_index.load(std::memory_order_relaxed);
    if (!x)
        return;
    const bool fits = (reinterpret_cast<uintptr_t>(rec) & ~kAddressBits) == 0;
    if (!fits || (x->used + 1) * 4 > (x->mask + 1) * 3) {
        SymIndex* bigger = fits ? index_make((x->mask + 1) * 2) : nullptr;
        if (!bigger) {
            s_index.store(nullptr, std::memory_order_release);   // lookups walk the chains from now on
            x->outgrown = s_outgrown;
            s_outgrown = x;
            outgrown_retired();
            return;
        }
        for (size_t i = 0; i <= x->mask; i++)
            if (t_symbol_rt* r = slot_record(x->slots[i].load(std::memory_order_relaxed)))
                index_put(bigger, r, text_hash(r->sym.s_name, std::strlen(r->sym.s_name)));
        s_index.store(bigger, std::memory_order_release);
        x->outgrown = s_outgrown;
        s_outgrown = x;
        outgrown_retired();
        x = bigger;
    }
    index_put(x, rec, fh);
}

[[noreturn]] void symtab_fatal(const char* message)
{
    hate(message);
    cpost("%s\n", message);
    std::abort();
}

// Through the index (a hash of the whole text, which holds the pre-made
// symbols too): the symbol of the first len bytes of text (whose text_hash is
// fh), or null. False when there is no index to ask (memory out).
bool lookup_indexed(const char* text, size_t len, t_uint64 fh, t_symbol** found)
{
    if (!qor::grace::t_reader && !qor::grace::reader_take())
        return false;
    // inside a section: the writer frees no copy this probe may hold
    const qor::grace::Section section;
    SymIndex* x = s_index.load(std::memory_order_acquire);
    if (!x)
        return false;
    const t_uint64 tag = fh >> kTagShift;
    const size_t mask = x->mask;
    std::atomic<t_uint64>* slots = x->slots;
    for (size_t i = fh & mask;; i = (i + 1) & mask) {
        const t_uint64 word = slots[i].load(std::memory_order_acquire);
        if (!word) {
            *found = nullptr;
            return true;
        }
        if (word >> kTagShift == tag && same_text(slot_record(word)->sym.s_name, text, len)) {
            *found = &slot_record(word)->sym;
            return true;
        }
    }
}

// Without the index: the pre-made slots and the bucket's chain, which the
// symbol_hash of the text (only its first 8 characters) picks.
t_symbol* lookup_chained(const char* text, size_t len, t_uint64 h)
{
    if (s_mess_sym_stat) {
        size_t slot = h % SYMTAB_STATIC_SLOTS;
        while (t_symbol* s = s_mess_sym_stat[slot]) {
            if (same_text(s->s_name, text, len))
                return s;
            slot = slot + 1 == SYMTAB_STATIC_SLOTS ? 0 : slot + 1;
        }
    }
    if (!s_mess_sym_hash)
        return nullptr;
    const size_t bucket = h % SYMTAB_BUCKETS_USED;
    for (t_symbol_rt* s = s_mess_sym_hash[bucket].load(std::memory_order_acquire); s; s = s->next)
        if (same_text(s->sym.s_name, text, len))
            return &s->sym;
    return nullptr;
}

// fh: text_hash of the text's len bytes. Texts that share their first 8
// characters share a bucket's chain (symbol_hash reads no more), so the
// index, on a hash of the whole text, answers: the chain is walked only
// when there is no index.
t_symbol* lookup_text(const char* text, size_t len, t_uint64 fh)
{
    t_symbol* found = nullptr;
    if (lookup_indexed(text, len, fh, &found))
        return found;
    return lookup_chained(text, len, symbol_hash(text));
}

// Makes the record; the caller holds g_symtab_critical and has checked it is missing.
t_symbol* create_locked(const char* text, size_t len, t_uint64 h, t_uint64 fh)
{
    QOR_DEBUG_ASSERT(qor::mutex_held(g_symtab_critical));
    if (!s_mess_sym_hash)
        return nullptr;
    if (s_mess_esp == s_mess_msp) {
        char* block = sysmem_newptrclear(kSymbolBlockBytes);
        if (!block) {
            hate("no space for new symbol");
            return nullptr;
        }
        s_mess_esp = block;
        s_mess_msp = block + kSymbolBlockBytes;
    }
    size_t n = len + 1;
    if (n > static_cast<size_t>(s_mess_mstr - s_mess_estr)) {
        char* block = sysmem_newptrclear(kStringBlockBytes);
        if (!block) {
            hate("no space for new string");
            return nullptr;
        }
        s_mess_estr = block;
        s_mess_mstr = block + kStringBlockBytes;
    }
    char* copy = s_mess_estr;
    std::memcpy(copy, text, len);
    copy[len] = 0;
    s_mess_estr += n;

    t_symbol_rt* rec = reinterpret_cast<t_symbol_rt*>(s_mess_esp);
    s_mess_esp += sizeof(t_symbol_rt);
    std::atomic<t_symbol_rt*>& head = s_mess_sym_hash[h % SYMTAB_BUCKETS_USED];
    rec->sym.s_name = copy;
    rec->sym.s_thing = nullptr;
    rec->next = head.load(std::memory_order_relaxed);
    head.store(rec, std::memory_order_release);
    if (s_outgrown)
        outgrown_check();
    index_add(rec, fh);
    return &rec->sym;
}

// The triple-dash rewrite buffer, one per thread.
char* context_buffer()
{
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer.reset(new (std::nothrow) char[kContextBuffer]);
    return buffer.get();
}

// Applies the triple-dash rewrite when the context is in use; answers the text to look up.
const char* context_rewrite(const char* text)
{
    if (!s_mess_context_inuse.load(std::memory_order_relaxed))
        return text;
    if (text[0] != '-' || text[1] != '-' || text[2] != '-' || text[3] == '-')
        return text;
    char* buf = context_buffer();
    if (!buf)
        return text;
    int digits = s_mess_context_digits.load(std::memory_order_relaxed);
    buf[0] = static_cast<char>('0' + digits / 100);
    buf[1] = static_cast<char>('0' + digits / 10 % 10);
    buf[2] = static_cast<char>('0' + digits % 10);
    // A rest that does not fit behind the digits is cut.
    size_t rest = strnlen(text + 3, kContextBuffer - 4);
    std::memcpy(buf + 3, text + 3, rest);
    buf[3 + rest] = 0;
    return buf;
}

t_symbol* find_premade(const char* name)
{
    for (t_symbol& s : s_premade)
        if (std::strcmp(s.s_name, name) == 0)
            return &s;
    return nullptr;
}

bool has_unique_form(const char* name)
{
    if (name[0] != 'u')
        return false;
    // one unsigned compare a character (the NUL of a shorter name fails it)
    for (int i = 1; i <= 9; i++)
        if (static_cast<unsigned char>(name[i] - '0') > 9)
            return false;
    return name[10] == 0;
}

// The names symbol_unique hands out: the nine-digit form, or, once the count
// passes 999,999, "u", three salt digits and the count in seven or more digits
// (no leading zero, not past the count handed out so far). Only these go back
// to the pool: a user's name that merely looks long-unique is never reused.
bool has_pool_form(const char* name)
{
    if (has_unique_form(name))
        return true;
    if (name[0] != 'u')
        return false;
    size_t n = 1;
    while (name[n] >= '0' && name[n] <= '9')
        n++;
    if (name[n] != 0 || n < 11 || n > 23 || name[4] == '0')
        return false;
    unsigned long long count = 0;
    for (size_t i = 4; i < n; i++)
        count = count * 10 + static_cast<unsigned long long>(name[i] - '0');
    const t_int64 issued = _object_uid.load(std::memory_order_relaxed);
    return issued > 0 && count <= static_cast<unsigned long long>(issued);
}

}  // namespace

QOR_BEGIN_C

t_symbol* ps_int = nullptr;
t_symbol* ps_bang = nullptr;
t_symbol* ps_float = nullptr;
t_symbol* ps_list = nullptr;
t_symbol* ps_set = nullptr;
t_symbol* ps_symbol = nullptr;
t_symbol* ps_anything = nullptr;
t_symbol* ps_assist = nullptr;
t_symbol* ps_click = nullptr;
t_symbol* ps_dblclick = nullptr;
t_symbol* ps_enable = nullptr;
t_symbol* ps_update = nullptr;
t_symbol* ps_monitor = nullptr;
t_symbol* ps_in1 = nullptr;
t_symbol* ps_in2 = nullptr;
t_symbol* ps_ft1 = nullptr;
t_symbol* ps_ft2 = nullptr;
t_symbol* ps_ = nullptr;

t_uint64 symbol_hash(const char* s)
{
    if (!s[0])
        return 1;
    t_uint64 c0 = static_cast<t_uint64>(static_cast<t_int64>(static_cast<signed char>(s[0])));
    t_uint64 h = c0 * (c0 + 1);
    for (int k = 1; k < 8 && s[k]; k++) {
        t_uint64 ck = static_cast<t_uint64>(static_cast<t_int64>(static_cast<signed char>(s[k])));
        h = (h + ck) * ck;
    }
    return h;
}

t_symbol* lookupsym(const char* s, t_ptr_int* bucket)
{
    size_t len = strnlen(s, SYMTAB_MAX_TEXT);
    t_symbol* found = lookup_text(s, len, text_hash(s, len));
    if (!found && bucket)
        *bucket = static_cast<t_ptr_int>(symbol_hash(s) % SYMTAB_BUCKETS_USED);
    return found;
}

// The symbol of text's first len bytes (len at most SYMTAB_MAX_TEXT, text[len]
// NUL or the limit reached), after any triple-dash rewrite.
static t_symbol* symbol_intern(const char* text, size_t len)
{
    const t_uint64 fh = text_hash(text, len);
    RecentSlot& recent = recent_slot(fh);
    if (recent_holds(recent, text, len, fh))
        return recent.sym;
    t_symbol* found = lookup_text(text, len, fh);
    if (!found) {
        SymtabLock lock;
        found = lookup_text(text, len, fh);
        if (!found)
            found = create_locked(text, len, symbol_hash(text), fh);
    }
    if (found)
        recent = RecentSlot{found, static_cast<t_uint32>(len), static_cast<t_uint32>(fh >> 32)};
    return found;
}

t_symbol* gensym(const char* s)
{
    if (!s)
        return ps_;
    const char* text = context_rewrite(s);
    return symbol_intern(text, strnlen(text, SYMTAB_MAX_TEXT));
}

t_symbol* gensym_len(const char* s, size_t len)
{
    if (!s)
        return ps_;
    if (len > SYMTAB_MAX_TEXT || (s[0] == '-' && s_mess_context_inuse.load(std::memory_order_relaxed)))
        return gensym(s);
    return symbol_intern(s, len);
}

void utils_setcontext(void* ignored, t_ptr_int n)
{
    t_ptr_int digits = n % 1000;
    if (digits < 0)
        digits += 1000;
    s_mess_context_digits.store(static_cast<t_int32>(digits), std::memory_order_relaxed);
}

t_ptr_int utils_usecontext(t_ptr_int flag)
{
    t_int32 on = static_cast<t_int16>(flag) != 0 ? 1 : 0;
    return s_mess_context_inuse.exchange(on, std::memory_order_relaxed);
}

// Writes v in decimal, zero-padded to at least `width` digits, so that it
// ends just before `end`; returns where it starts. The digits go from the
// last, one division each: a unique name's two numbers are short.
static char* symbol_put_padded_before(char* end, unsigned long long v, int width)
{
    char* p = end;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
        --width;
    } while (v != 0 || width > 0);
    return p;
}

t_symbol* symbol_unique(void)
{
    if (_unique_symbol_pooled.load(std::memory_order_relaxed) > kUniqueReuseAfter &&
        __atomic_load_n(&_unique_symbol_pool, __ATOMIC_ACQUIRE)) {
        t_symbol* s = nullptr;
        {
            qor::SpinFlagHold hold(_unique_symbol_busy);
            UniquePool& pool = *_unique_symbol_pool;
            if (pool.order.size() > kUniqueReuseAfter) {
                s = pool.order.front();
                pool.order.pop_front();
                ++pool.head;
                _unique_symbol_pooled.store(pool.order.size(), std::memory_order_relaxed);
            }
        }
        if (s) {
            if (g_qor_debug)
                post("symbol_unique: reusing %s", s->s_name);
            return s;
        }
    }
    t_int64 uid = _object_uid.fetch_add(1, std::memory_order_relaxed) + 1;
    const int salt = static_cast<int>(rerand() % 1000);
    char name[64];
    if (salt < 0 || uid < 0) {
        std::snprintf(name, sizeof(name), "u%03d%06lld", salt, static_cast<long long>(uid));
        return gensym(name);
    }
    // "u", the salt in at least 3 digits and the count in at least 6, zero-padded,
    // written from the end of the buffer
    char* end = name + sizeof(name) - 1;
    *end = 0;
    char* p = symbol_put_padded_before(end, static_cast<unsigned long long>(uid), 6);
    p = symbol_put_padded_before(p, static_cast<unsigned long long>(salt), 3);
    *--p = 'u';
    return gensym(p);
}

void symbol_unique_release(t_symbol* s)
{
    if (!s || !s->s_name || !has_pool_form(s->s_name))
        return;
    if (!__atomic_load_n(&_unique_symbol_pool, __ATOMIC_ACQUIRE)) {
        auto* pool = new (std::nothrow) UniquePool();
        if (!pool)
            return;
        UniquePool* none = nullptr;
        if (!__atomic_compare_exchange_n(&_unique_symbol_pool, &none, pool, false, __ATOMIC_ACQ_REL,
                                         __ATOMIC_ACQUIRE))
            delete pool;   // another thread made it first
    }
    bool twice = false;
    try {
        qor::SpinFlagHold hold(_unique_symbol_busy);
        UniquePool& pool = *_unique_symbol_pool;
        // the names handed out for good outnumber the waiting ones: only the waiting are kept
        if (pool.places.size() > 2 * pool.order.size() + 1024)
            pool.places.keep_only(pool.order, pool.head);
        t_uint64& place = pool.places.slot(s);
        twice = place >= pool.head;
        if (!twice) {
            pool.order.push_back(s);
            place = pool.head + pool.order.size() - 1;
            _unique_symbol_pooled.store(pool.order.size(), std::memory_order_relaxed);
        }
    } catch (const std::bad_alloc&) {
        // no memory for the pool: the name is simply never handed out again
    }
    // (posted once the lock is given back: posting may take other locks)
    if (twice)
        qor_error("symbol_unique_release: %s is already free; not released again", s->s_name);
}

t_ptr_int symbol_unique_poolsize(void)
{
    if (!__atomic_load_n(&_unique_symbol_pool, __ATOMIC_ACQUIRE))
        return 0;
    qor::SpinFlagHold hold(_unique_symbol_busy);
    return static_cast<t_ptr_int>(_unique_symbol_pool->order.size());
}

t_int64 symbol_unique_setcount(t_int64 count)
{
    return _object_uid.exchange(count < 0 ? 0 : count, std::memory_order_relaxed);
}

t_ptr_int symbol_is_unique(t_symbol* s)
{
    return s && s->s_name && has_unique_form(s->s_name) ? 1 : 0;
}

t_errorcode symbolarray_sort(t_ptr_int ac, t_symbol** av)
{
    if (ac <= 0 || !av)
        return 0;
    std::stable_sort(av, av + ac, [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    return 0;
}

// The deferred halves: the symbol travels as the selector, its text is posted
// as text, never as a format.
static void post_sym_now(t_object* x, t_symbol* s, short, t_atom*)
{
    if (s)
        object_post(x, "%s", s->s_name);
}

static void error_sym_now(t_object* x, t_symbol* s, short, t_atom*)
{
    if (s)
        object_error(x, "%s", s->s_name);
}

// At once on the main thread, later on the main thread from any other.
void post_sym(void* x, t_symbol* s)
{
    if (s)
        defer_medium(x, qor::as_method(post_sym_now), s, 0, nullptr);
}

void error_sym(void* x, t_symbol* s)
{
    if (s)
        defer_medium(x, qor::as_method(error_sym_now), s, 0, nullptr);
}

t_int64 symtab_total(void)
{
    // Posted before the lock is taken: posting may make symbols.
    post("%lld static symbols", static_cast<long long>(SYMTAB_STATIC_SLOTS));
    SymtabLock lock;
    t_int64 total = SYMTAB_STATIC_SLOTS;
    if (s_mess_sym_hash)
        for (size_t b = 0; b < SYMTAB_BUCKETS; b++)
            for (t_symbol_rt* s = s_mess_sym_hash[b].load(std::memory_order_acquire); s; s = s->next)
                total++;
    return total;
}

t_ptr_int symtab_indexbytes(t_ptr_int* waiting)
{
    SymtabLock lock;
    if (waiting) {
        size_t bytes = 0;
        for (SymIndex* x = s_outgrown; x; x = x->outgrown)
            bytes += index_bytes(x);
        *waiting = static_cast<t_ptr_int>(bytes);
    }
    SymIndex* x = s_index.load(std::memory_order_relaxed);
    return x ? static_cast<t_ptr_int>(index_bytes(x)) : 0;
}

void symbols_init(void)
{
    for (size_t i = 0; i < SYMTAB_PREMADE_COUNT; i++)
        s_premade[i].s_name = kPremadeNames[i];
    ps_int = find_premade("int");
    ps_bang = find_premade("bang");
    ps_float = find_premade("float");
    ps_list = find_premade("list");
    ps_set = find_premade("set");
    ps_symbol = find_premade("symbol");
    ps_anything = find_premade("anything");
    ps_assist = find_premade("assist");
    ps_click = find_premade("click");
    ps_dblclick = find_premade("dblclick");
    ps_enable = find_premade("enable");
    ps_update = find_premade("update");
    ps_monitor = find_premade("monitor");
    ps_in1 = find_premade("in1");
    ps_in2 = find_premade("in2");
    ps_ft1 = find_premade("ft1");
    ps_ft2 = find_premade("ft2");
    ps_ = &s_premade[SYMTAB_PREMADE_COUNT - 1];
}

void mess_init(void)
{
    if (s_mess_initialised)
        return;
    // Without these blocks no symbol can ever be made: stop here rather than later.
    s_mess_stringspace = sysmem_newptr(kStringBlockBytes);
    if (!s_mess_stringspace)
        symtab_fatal("no space for symtab");
    s_mess_symspace = sysmem_newptrclear(kSymbolBlockBytes);
    if (!s_mess_symspace)
        symtab_fatal("no space for symtab 2");
    void* heads = sysmem_newptr(SYMTAB_BUCKETS * static_cast<t_ptr_int>(sizeof(std::atomic<t_symbol_rt*>)));
    if (!heads)
        symtab_fatal("no space for symtab 3");
    s_mess_estr = s_mess_stringspace;
    s_mess_mstr = s_mess_stringspace + kStringBlockBytes;
    s_mess_esp = s_mess_symspace;
    s_mess_msp = s_mess_symspace + kSymbolBlockBytes;
    auto* table = static_cast<std::atomic<t_symbol_rt*>*>(heads);
    for (size_t b = 0; b < SYMTAB_BUCKETS; b++)
        new (&table[b]) std::atomic<t_symbol_rt*>(nullptr);
    s_mess_sym_hash = table;
    s_index.store(index_make(kIndexFirstCapacity), std::memory_order_release);   // none: lookups walk the chains
    qor::grace::barrier_available();   // decided before other threads run

    symbols_init();

    t_symbol** stat = reinterpret_cast<t_symbol**>(
        sysmem_newptrclear(SYMTAB_STATIC_SLOTS * static_cast<t_ptr_int>(sizeof(t_symbol*))));
    if (!stat)
        symtab_fatal("no space for symtab");
    for (t_symbol* s = s_premade; s <= ps_; s++) {
        size_t slot = symbol_hash(s->s_name) % SYMTAB_STATIC_SLOTS;
        while (stat[slot])
            slot = slot + 1 == SYMTAB_STATIC_SLOTS ? 0 : slot + 1;
        stat[slot] = s;
    }
    s_mess_sym_estat = stat + SYMTAB_STATIC_SLOTS;
    s_mess_sym_stat = stat;
    {
        // the index answers the pre-made symbols too (only their text is read there)
        SymtabLock lock;
        for (t_symbol* s = s_premade; s <= ps_; s++)
            index_add(reinterpret_cast<t_symbol_rt*>(s), text_hash(s->s_name, std::strlen(s->s_name)));
    }
    s_mess_initialised = true;

    common_symbols_init();
}

QOR_END_C
