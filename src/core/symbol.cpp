// The symbol table: gensym and lookup, the pre-made symbol block with the
// global selector pointers, the triple-dash context, unique names and helpers.
//
// Lookups take no lock: bucket heads are published with a release store after
// the new record is complete, and read with an acquire load. Creation is
// serialised by g_symtab_critical. Records (3840-byte blocks) and texts
// (32768-byte blocks) are bump-allocated and never move or die.
#include "core/symbol.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>

#include "core/globals.h"
#include "core/critical_region.h"
#include "qor/qor_commonsyms.h"
#include "qor/qor_post.h"
#include "qor/qor_random.h"
#include "qor/qor_sched.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systhread.h"

namespace {

// Must stay an exact multiple of the record size (3840 / 160 = 24 bytes): create_locked takes a
// new block only when the cursor equals the block's end, and a remainder would let it step past.
constexpr t_ptr_int kSymbolBlockBytes = 3840;   // 160 records
// The longest text plus its terminator has to fit in one block, because create_locked does not
// test the size again after taking a fresh one.
constexpr t_ptr_int kStringBlockBytes = 32768;
constexpr size_t kContextBuffer = 32768;

// Order matters at the end of this list: symbols_init makes the last entry ps_, and mess_init uses
// ps_ as the end of its loop.
const char* const kPremadeNames[SYMTAB_PREMADE_COUNT] = {
#include "core/premade_symbols.inc"
};

t_symbol s_premade[SYMTAB_PREMADE_COUNT];

// Static table: filled once by mess_init, read-only afterwards.
t_symbol** s_mess_sym_stat = nullptr;
t_symbol** s_mess_sym_estat = nullptr;
// Dynamic table: bucket heads, each the most recent symbol of its bucket.
std::atomic<t_symbol_rt*>* s_mess_sym_hash = nullptr;

// Symbol space and string space (cursors guarded by g_symtab_critical).
char* s_mess_symspace = nullptr;
// Next free record and end of the current symbol block; equal means the block is used up.
char* s_mess_esp = nullptr;
char* s_mess_msp = nullptr;
char* s_mess_stringspace = nullptr;
// Next free byte and end of the current string block; the difference is the room left.
char* s_mess_estr = nullptr;
char* s_mess_mstr = nullptr;

t_systhread_mutex g_symtab_critical = nullptr;

// Triple-dash context: the digits value (0..999) and the switch.
std::atomic<t_int32> s_mess_context_digits{0};
std::atomic<t_int32> s_mess_context_inuse{0};

// Unique names.
std::atomic<t_int64> _object_uid{0};
// Released unique names, oldest at the front. Created by the first release and never deleted, so a
// non-null pointer stays valid; the contents are touched only under _unique_symbol_lock.
std::deque<t_symbol*>* _unique_symbol_pool = nullptr;
t_systhread_mutex _unique_symbol_lock = nullptr;
// More than this many names must be waiting before one is reused, so a released name comes back
// only after at least 10000 later releases.
constexpr size_t kUniqueReuseAfter = 10000;

bool s_mess_initialised = false;

struct SymtabLock : qor::CriticalScope {
    SymtabLock() : CriticalScope(&g_symtab_critical) {}
};

// The record's text equals the first len bytes of text.
inline bool same_text(const char* name, const char* text, size_t len)
{
    // The order of the two tests matters: name[len] is read only once the first len characters
    // have matched, so a shorter name is not read past its end.
    return std::strncmp(name, text, len) == 0 && name[len] == 0;
}

[[noreturn]] void symtab_fatal(const char* message)
{
    hate(message);
    cpost("%s\n", message);
    std::abort();
}

// Searches the static table, then the dynamic one. h must be symbol_hash of the same text, since
// it selects both the slot and the bucket. Either table may still be null during start-up and is
// then passed over.
t_symbol* lookup_text(const char* text, size_t len, t_uint64 h)
{
    if (s_mess_sym_stat) {
        size_t slot = h % SYMTAB_STATIC_SLOTS;
        // Linear probing: a null slot proves the text is not in the static table. The search for a
        // missing text ends only because the table has free slots.
        while (t_symbol* s = s_mess_sym_stat[slot]) {
            if (same_text(s->s_name, text, len))
                return s;
            slot = slot + 1 == SYMTAB_STATIC_SLOTS ? 0 : slot + 1;
        }
    }
    if (s_mess_sym_hash) {
        // The acquire load pairs with the release store in create_locked, so the record's text and
        // next link are complete when seen. The links can be followed with plain reads because
        // they do not change after publication.
        for (t_symbol_rt* s = s_mess_sym_hash[h % SYMTAB_BUCKETS_USED].load(std::memory_order_acquire); s;
             s = s->next)
            if (same_text(s->sym.s_name, text, len))
                return &s->sym;
    }
    return nullptr;
}

// Makes the record; the caller holds g_symtab_critical and has checked it is missing.
t_symbol* create_locked(const char* text, size_t len, t_uint64 h)
{
    // Before mess_init has built the buckets there is nowhere to file a record, so gensym answers
    // null for a text it cannot find.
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
    // One more byte for the terminator. A text that does not fit starts a new block and the old
    // block's tail stays unused: with 10 bytes left, a 12-character text needs 13 and moves on.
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
    // Relaxed is enough here, as bucket heads are changed only under the lock the caller holds.
    // The new record goes in front of the older ones of its bucket.
    rec->next = head.load(std::memory_order_relaxed);
    // Has to come last: from this store on, readers without the lock can reach the record, so its
    // name and next link must already be set.
    head.store(rec, std::memory_order_release);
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
    // Exactly three dashes count: with digits 7, "---foo" becomes "007foo", while "----foo" is
    // left alone. Each test stops at the first mismatch, so a short text is not read past its end.
    if (text[0] != '-' || text[1] != '-' || text[2] != '-' || text[3] == '-')
        return text;
    char* buf = context_buffer();
    if (!buf)
        return text;
    int digits = s_mess_context_digits.load(std::memory_order_relaxed);
    // Always three digits, with leading zeros: 42 gives "042". This relies on utils_setcontext
    // keeping the value within 0..999.
    buf[0] = static_cast<char>('0' + digits / 100);
    buf[1] = static_cast<char>('0' + digits / 10 % 10);
    buf[2] = static_cast<char>('0' + digits % 10);
    // A rest that does not fit behind the digits is cut.
    size_t rest = strnlen(text + 3, kContextBuffer - 4);
    std::memcpy(buf + 3, text + 3, rest);
    // With the longest rest of 32764 characters this is index 32767, the buffer's last byte.
    buf[3 + rest] = 0;
    return buf;
}

// A plain scan of the block, so it works before the hash tables exist. Null when the name is not
// among the pre-made ones.
t_symbol* find_premade(const char* name)
{
    for (t_symbol& s : s_premade)
        if (std::strcmp(s.s_name, name) == 0)
            return &s;
    return nullptr;
}

// True for 'u' followed by exactly nine digits, the shape symbol_unique prints. A terminator is
// not a digit, so the loop ends on short names before reading beyond them.
bool has_unique_form(const char* name)
{
    if (name[0] != 'u')
        return false;
    for (int i = 1; i <= 9; i++)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return name[10] == 0;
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

// Only the first eight characters count, so longer texts that share them fall in the same bucket
// and are told apart by comparison. Arithmetic wraps at 64 bits. "a" gives 97 * 98 = 9506, and
// "ab" gives (9506 + 98) * 98 = 941192.
t_uint64 symbol_hash(const char* s)
{
    if (!s[0])
        return 1;
    // The cast through signed char fixes how bytes above 127 enter the hash, whatever the sign of
    // plain char on the platform.
    t_uint64 c0 = static_cast<t_uint64>(static_cast<t_int64>(static_cast<signed char>(s[0])));
    t_uint64 h = c0 * (c0 + 1);
    for (int k = 1; k < 8 && s[k]; k++) {
        t_uint64 ck = static_cast<t_uint64>(static_cast<t_int64>(static_cast<signed char>(s[k])));
        h = (h + ck) * ck;
    }
    return h;
}

// Looks up without creating and without the triple-dash rewrite, so "---foo" is searched for
// literally. When the text is missing, *bucket receives its dynamic bucket; when it is found,
// *bucket is left untouched. s must not be null.
t_symbol* lookupsym(const char* s, t_ptr_int* bucket)
{
    size_t len = strnlen(s, SYMTAB_MAX_TEXT);
    t_uint64 h = symbol_hash(s);
    t_symbol* found = lookup_text(s, len, h);
    if (!found && bucket)
        *bucket = static_cast<t_ptr_int>(h % SYMTAB_BUCKETS_USED);
    return found;
}

// Answers the one symbol for a text, making it when needed. Equal texts give the same pointer, so
// symbols can be compared by address. Null gives ps_; a text beyond SYMTAB_MAX_TEXT is cut. The
// result is null when memory for a new symbol runs out.
t_symbol* gensym(const char* s)
{
    if (!s)
        return ps_;
    const char* text = context_rewrite(s);
    size_t len = strnlen(text, SYMTAB_MAX_TEXT);
    t_uint64 h = symbol_hash(text);
    if (t_symbol* found = lookup_text(text, len, h))
        return found;
    SymtabLock lock;
    // Looked up again under the lock: another thread may have made the symbol since the first
    // search, and a second record would break the rule of one pointer per text.
    if (t_symbol* found = lookup_text(text, len, h))
        return found;
    return create_locked(text, len, h);
}

// Keeps the last three digits: 1234 becomes 234. The remainder of a negative number is negative,
// so -1 is raised by 1000 to 999.
void utils_setcontext(void* ignored, t_ptr_int n)
{
    t_ptr_int digits = n % 1000;
    if (digits < 0)
        digits += 1000;
    s_mess_context_digits.store(static_cast<t_int32>(digits), std::memory_order_relaxed);
}

// Returns the previous switch so that a caller can restore it. Only the low 16 bits of flag count,
// so 65536 means off.
t_ptr_int utils_usecontext(t_ptr_int flag)
{
    t_int32 on = static_cast<t_int16>(flag) != 0 ? 1 : 0;
    return s_mess_context_inuse.exchange(on, std::memory_order_relaxed);
}

// Reuses the oldest released name once enough are waiting, otherwise makes a new one from the
// running count. The pool pointer is tested without the lock, so no lock is taken until something
// has been released.
t_symbol* symbol_unique(void)
{
    if (__atomic_load_n(&_unique_symbol_pool, __ATOMIC_ACQUIRE)) {
        systhread_mutex_newlock(&_unique_symbol_lock, 0);
        if (_unique_symbol_pool->size() > kUniqueReuseAfter) {
            t_symbol* s = _unique_symbol_pool->front();
            _unique_symbol_pool->pop_front();
            if (g_qor_debug)
                post("symbol_unique: reusing %s", s->s_name);
            systhread_mutex_unlock(_unique_symbol_lock);
            return s;
        }
        systhread_mutex_unlock(_unique_symbol_lock);
    }
    t_int64 uid = _object_uid.fetch_add(1, std::memory_order_relaxed) + 1;
    char name[256];
    // A random 7 and a count of 42 give "u007000042". The count part keeps the names distinct,
    // whatever the random part. Past 999999 the name grows longer and has_unique_form no longer
    // accepts it.
    std::snprintf(name, sizeof(name), "u%03d%06lld", static_cast<int>(rerand() % 1000), static_cast<long long>(uid));
    return gensym(name);
}

// Hands a name back for later reuse; symbols of any other form are ignored. The pool does not look
// for duplicates, so a symbol must be released once only, or two later callers could receive it.
void symbol_unique_release(t_symbol* s)
{
    if (!s || !has_unique_form(s->s_name))
        return;
    systhread_mutex_newlock(&_unique_symbol_lock, 0);
    if (!_unique_symbol_pool) {
        auto* pool = new (std::nothrow) std::deque<t_symbol*>();
        // The release store pairs with the acquire loads in symbol_unique and
        // symbol_unique_poolsize, so they see a fully built deque. If the allocation failed, null
        // is stored and this symbol is simply not reused.
        __atomic_store_n(&_unique_symbol_pool, pool, __ATOMIC_RELEASE);
    }
    if (_unique_symbol_pool)
        _unique_symbol_pool->push_back(s);
    systhread_mutex_unlock(_unique_symbol_lock);
}

t_ptr_int symbol_unique_poolsize(void)
{
    if (!__atomic_load_n(&_unique_symbol_pool, __ATOMIC_ACQUIRE))
        return 0;
    systhread_mutex_newlock(&_unique_symbol_lock, 0);
    t_ptr_int n = static_cast<t_ptr_int>(_unique_symbol_pool->size());
    systhread_mutex_unlock(_unique_symbol_lock);
    return n;
}

// Judges by the text alone: a symbol made by gensym("u123456789") also answers 1.
t_ptr_int symbol_is_unique(t_symbol* s)
{
    return s && s->s_name && has_unique_form(s->s_name) ? 1 : 0;
}

// Sorts in place by byte value, so capitals come before small letters: "Zoo" precedes "apple".
// Each element must be a symbol with a name, as the comparison does not test for null.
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
        defer_medium(x, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(post_sym_now)), s, 0, nullptr);
}

void error_sym(void* x, t_symbol* s)
{
    if (s)
        defer_medium(x, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(error_sym_now)), s, 0, nullptr);
}

t_int64 symtab_total(void)
{
    // Posted before the lock is taken: posting may make symbols.
    post("%lld static symbols", static_cast<long long>(SYMTAB_STATIC_SLOTS));
    SymtabLock lock;
    // Starts from the number of static slots, used or not, and then adds one for each dynamic
    // record. The lock keeps new symbols out while the chains are counted.
    t_int64 total = SYMTAB_STATIC_SLOTS;
    if (s_mess_sym_hash)
        for (size_t b = 0; b < SYMTAB_BUCKETS; b++)
            for (t_symbol_rt* s = s_mess_sym_hash[b].load(std::memory_order_acquire); s; s = s->next)
                total++;
    return total;
}

// Needs no hash table, but must run before mess_init fills the static one, which hashes the names
// set here. A selector pointer is null if its name is not in the pre-made list.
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

// Builds the symbol space and both tables, once; later calls return at once. The order is fixed:
// blocks and buckets, then the pre-made names, then the static table that indexes them, and the
// common symbols last, when lookups and creation both work.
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
    // The memory from sysmem_newptr is not cleared, so each head is constructed as null
    // explicitly.
    for (size_t b = 0; b < SYMTAB_BUCKETS; b++)
        new (&table[b]) std::atomic<t_symbol_rt*>(nullptr);
    s_mess_sym_hash = table;

    symbols_init();

    t_symbol** stat = reinterpret_cast<t_symbol**>(
        sysmem_newptrclear(SYMTAB_STATIC_SLOTS * static_cast<t_ptr_int>(sizeof(t_symbol*))));
    if (!stat)
        symtab_fatal("no space for symtab");
    // Includes ps_, the block's last entry. Collisions step to the next slot exactly as
    // lookup_text does, and the two must stay alike or symbols would be missed. The pre-made
    // symbols must be fewer than the slots, or a search would find no end.
    for (t_symbol* s = s_premade; s <= ps_; s++) {
        size_t slot = symbol_hash(s->s_name) % SYMTAB_STATIC_SLOTS;
        while (stat[slot])
            slot = slot + 1 == SYMTAB_STATIC_SLOTS ? 0 : slot + 1;
        stat[slot] = s;
    }
    s_mess_sym_estat = stat + SYMTAB_STATIC_SLOTS;
    // Set only after every slot is filled, since lookup_text begins using the static table as soon
    // as this pointer is non-null.
    s_mess_sym_stat = stat;
    s_mess_initialised = true;

    common_symbols_init();
}

QOR_END_C
