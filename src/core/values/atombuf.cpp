// Atom blocks: a count and that many atoms in one memory block, used for
// object box text. Operations that change the count make a new block and free
// the old one. Text conventions are those of message buffers.
// No lock: a block's owner uses it on one thread.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/object/blockcache.h"
#include "core/values/binbuf.h"
#include "qor/qor_atom.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using namespace qor::text;

namespace {

// Sizes the block as the bytes ahead of a_argv plus the atoms, and sets the count but leaves
// filling the atoms to the caller. A negative n counts as 0; null comes back when the size is out
// of range or the cache gives no block.
t_atombuf* alloc_block(t_atom_long n)
{
    if (n < 0)
        n = 0;
    // An empty block still gets room for one atom, so n = 0 and n = 1 ask for the same size and
    // a_argc alone tells them apart.
    t_atom_long room = n ? n : 1;
    // Tested by division before the multiplication below, which could otherwise overflow; the 64
    // leaves a margin for the bytes ahead of a_argv.
    if (room > (LLONG_MAX - 64) / static_cast<t_atom_long>(sizeof(t_atom)))
        return nullptr;
    // from the block cache: a box text of a few atoms then takes a slab slot
    // of its size instead of a C heap block with its header (every loaded box
    // has one); any block of it may still be freed with sysmem_freeptr
    auto* b = reinterpret_cast<t_atombuf*>(
        qor::blockcache::take(static_cast<t_ptr_int>(offsetof(t_atombuf, a_argv) + room * sizeof(t_atom))));
    if (b)
        b->a_argc = n;
    return b;
}

// A new block of the old atoms with the n added ones (converted) before or after them.
void replace_with(t_atombuf** x, t_atom_long n, t_atom* atoms, int where)   // -1 before, 1 after, 0 instead
{
    // x is the place where the owner keeps its block pointer. *x itself may be null, and then the
    // result holds just the added atoms.
    if (!x)
        return;
    if (n < 0 || !atoms)
        n = 0;
    t_atombuf* old = *x;
    t_atom_long keep = (old && where != 0) ? old->a_argc : 0;
    // When this fails the old block stays in place with its contents unchanged, and the caller
    // gets no sign of it.
    t_atombuf* b = alloc_block(keep + n);
    if (!b)
        return;
    // With 3 old atoms and 2 added ones, appending keeps the old at 0 and adds at 3; prepending
    // adds at 0 and moves the old to 2.
    t_atom* added = b->a_argv + (where < 0 ? 0 : keep);
    t_atom* kept = b->a_argv + (where < 0 ? n : 0);
    if (keep)
        std::memcpy(kept, old->a_argv, static_cast<size_t>(keep) * sizeof(t_atom));
    if (n) {
        std::memcpy(added, atoms, static_cast<size_t>(n) * sizeof(t_atom));
        // Converts the copies, so the caller's array stays as it was, and the kept atoms are not
        // converted a second time.
        convert_atoms(static_cast<long>(n), added);
    }
    // Freed after both copies: the added atoms may themselves lie in the old block.
    if (old)
        sysmem_freeptr(old);
    *x = b;
}

// Builds the prefix and the escaped name in one growing text and interns the result, so the
// returned symbol does not depend on the local buffer.
t_symbol* escaped_symbol(const char* prefix, const char* s)
{
    TextOut out;
    out.put(prefix, std::strlen(prefix));
    put_escaped(out, s, 0);
    // gensym reads a C string, so the text needs its end mark before it is passed on.
    out.put('\0');
    return out.ok ? gensym(out.data) : gensym(s);
}

// The lexer's token buffer, made once per thread: reading a box text is done
// for every box of a patcher being loaded. The reader never reenters itself.
char* token_buffer()
{
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer.reset(new (std::nothrow) char[LEX_TOKEN_MAX]);
    // Null when the allocation failed; the next call then tries again.
    return buffer.get();
}

}  // namespace

QOR_BEGIN_C

t_atombuf* atombuf_new(t_atom_long n, const t_atom* atoms)
{
    // Copies the atoms as they are, without the conversion that append, prepend and replace apply.
    // With atoms null the count is set and the slots are left for the caller to fill.
    t_atombuf* b = alloc_block(n);
    if (b && atoms && b->a_argc)
        std::memcpy(b->a_argv, atoms, static_cast<size_t>(b->a_argc) * sizeof(t_atom));
    return b;
}

void atombuf_free(t_atombuf* x)
{
    if (x)
        sysmem_freeptr(x);
}

short atombuf_count(t_atombuf* x)
{
    return x ? static_cast<short>(x->a_argc) : 0;
}

short atombuf_firstatom(t_atombuf* x, t_atom* ap)
{
    // The result is an error flag: 1 means there was no atom and *ap is untouched, 0 means it was
    // written.
    if (!x || x->a_argc <= 0 || !ap)
        return 1;
    *ap = x->a_argv[0];
    return 0;
}

short atombuf_next(t_atombuf* x, t_atom_long* index, t_atom* ap)
{
    // The caller starts with *index at 0 and calls until 1 comes back. With two atoms the calls
    // answer 0, 0, 1 and leave the index at 2.
    if (!x || !index || !ap || *index < 0 || *index >= x->a_argc)
        return 1;
    *ap = x->a_argv[(*index)++];
    return 0;
}

void atombuf_subst(t_atombuf* x, const t_atom* ap, t_atom_long index)
{
    // Writes in place, so the block pointer stays valid; an index outside the block is ignored.
    if (x && ap && index >= 0 && index < x->a_argc)
        x->a_argv[index] = *ap;
}

long atombuf_misc(t_atombuf* x)
{
    if (!x || x->a_argc <= 0)
        return 0;
    // Bit 1 is set when the first atom is one of the two patcher symbols, bit 2 when a separator
    // has an atom after it.
    long r = 0;
    const t_atom& f = x->a_argv[0];
    if (f.a_type == A_SYM && (f.a_w.w_sym == syms().patcher || f.a_w.w_sym == syms().p))
        r |= 1;
    // The last atom is left out of the search: "a ; b" sets bit 2, while "a ;" with nothing after
    // the semicolon does not.
    for (t_atom_long i = 0; i + 1 < x->a_argc; ++i) {
        short t = x->a_argv[i].a_type;
        if (t == A_SEMI || t == A_COMMA) {
            r |= 2;
            break;
        }
    }
    return r;
}

void atombuf_set(t_atombuf* x, t_atom_long first, t_atom_long n)
{
    if (!x)
        return;
    // Zero for both means the whole block; n = 0 with any other first does nothing.
    if (first == 0 && n == 0)
        n = x->a_argc;
    if (first < 0 || n <= 0 || first >= x->a_argc)
        return;
    // Clips the range to the block: with 5 atoms, first = 3 and n = 10 convert the last 2.
    if (n > x->a_argc - first)
        n = x->a_argc - first;
    convert_atoms(static_cast<long>(n), x->a_argv + first);
}

void atombuf_append(t_atombuf** x, t_symbol*, t_atom_long n, t_atom* atoms)
{
    replace_with(x, n, atoms, 1);
}

void atombuf_prepend(t_atombuf** x, t_symbol*, t_atom_long n, t_atom* atoms)
{
    replace_with(x, n, atoms, -1);
}

void atombuf_replace(t_atombuf** x, t_symbol*, t_atom_long n, t_atom* atoms)
{
    replace_with(x, n, atoms, 0);
}

t_atom_long atombuf_save(t_atombuf* x, t_atom* out, t_atom_long max)
{
    if (!x || !out || max <= 0)
        return 0;
    // Special atoms are turned into symbols that spell them, so the output is made of numbers and
    // symbols. The block is not changed.
    t_atom_long n = x->a_argc < max ? x->a_argc : max;
    char num[32];
    for (t_atom_long i = 0; i < n; ++i) {
        const t_atom& a = x->a_argv[i];
        switch (a.a_type) {
        case A_LONG:
        case A_FLOAT:
            out[i] = a;
            break;
        case A_SYM:
            // A name that would read back as something else is replaced by a symbol of its escaped
            // text.
            if (a.a_w.w_sym && needs_escape(a.a_w.w_sym->s_name, 0))
                atom_setsym(&out[i], escaped_symbol("", a.a_w.w_sym->s_name));
            else
                out[i] = a;
            break;
        case A_DOLLAR:
            // An argument number becomes a symbol, so 3 is saved as "$3".
            std::snprintf(num, sizeof num, "$%lld", static_cast<long long>(a.a_w.w_long));
            atom_setsym(&out[i], gensym(num));
            break;
        case A_DOLLSYM:
            atom_setsym(&out[i], escaped_symbol("$", a.a_w.w_sym ? a.a_w.w_sym->s_name : ""));
            break;
        case A_SEMI:
            atom_setsym(&out[i], syms().semi);
            break;
        case A_COMMA:
            atom_setsym(&out[i], syms().comma);
            break;
        default:
            break;   // the slot is left as it was
        }
    }
    return n;
}

short atombuf_totext_flags(t_atombuf* x, t_handle text, t_ptr_int* size, long flags)
{
    TextOut out;
    if (x) {
        // Four characters per atom is a first guess to save regrowing, not a limit.
        out.reserve(static_cast<size_t>(x->a_argc > 0 ? x->a_argc : 0) * 4);
        AtomWriter w{out, flags};
        for (t_atom_long i = 0; i < x->a_argc; ++i)
            w.put(x->a_argv[i]);
    }
    return text_to_handle(out, text, size);
}

short atombuf_totext(t_atombuf* x, t_handle text, t_ptr_int* size)
{
    return atombuf_totext_flags(x, text, size, 0);
}

t_atombuf* atombuf_text_flags(t_atombuf** x, const char* text, t_ptr_int size, long flags)
{
    // A negative size asks for the text to be measured, which needs a terminated string; otherwise
    // the given size bounds the reading.
    if (text && size < 0)
        size = static_cast<t_ptr_int>(std::strlen(text));
    if (!text)
        size = 0;
    // All atoms are kept however many the text holds.
    t_atom local[256];
    t_atom* atoms = local;
    t_atom_long cap = 256;
    t_atom_long n = 0;
    char* token = token_buffer();
    if (token && size > 0) {
        char* p = const_cast<char*>(text);
        t_int64 pos = 0;
        t_atom a;
        while (readatom_flags(token, &p, &pos, size, &a, flags)) {
            // The first 256 atoms stay on the stack; after that the array doubles on the heap, to
            // 512, then 1024.
            if (n == cap) {
                t_atom_long grown = cap * 2;
                auto* bigger = static_cast<t_atom*>(
                    atoms == local ? std::malloc(static_cast<size_t>(grown) * sizeof(t_atom))
                                   : std::realloc(atoms, static_cast<size_t>(grown) * sizeof(t_atom)));
                // The old array is still valid after a failed growth, so the atoms read so far go
                // into the block and reading ends.
                if (!bigger)
                    break;
                // The stack array cannot be passed to realloc, so the first growth uses malloc and
                // copies by hand.
                if (atoms == local)
                    std::memcpy(bigger, local, sizeof local);
                atoms = bigger;
                cap = grown;
            }
            atoms[n++] = a;
        }
    }
    t_atombuf* b = atombuf_new(n, n ? atoms : nullptr);
    if (atoms != local)
        std::free(atoms);
    // The new block is complete before the old one is freed. With x null the returned pointer is
    // the caller's one hold on it.
    if (x) {
        if (*x)
            sysmem_freeptr(*x);
        *x = b;
    }
    return b;
}

t_atombuf* atombuf_text(t_atombuf** x, const char* text, t_ptr_int size)
{
    return atombuf_text_flags(x, text, size, 0);
}

t_atombuf* atombuf_frombinbuf(void* b, t_atom_long typepos, t_atom_long valueoffset, t_atom_long skipped)
{
    // skipped is the number of atoms before the given position, so the difference is the room
    // needed; alloc_block turns a negative result into 0.
    t_atom_long n = binbuf_countatoms(b) - skipped;
    t_atombuf* x = alloc_block(n);
    if (!x)
        return nullptr;
    long p1 = static_cast<long>(typepos), p2 = static_cast<long>(valueoffset);
    t_atom_long k = 0;
    while (k < x->a_argc && binbuf_getatom(b, &p1, &p2, &x->a_argv[k]) == 0)
        ++k;
    // The count is set to what was really read, which may be less than the room made.
    x->a_argc = k;
    return x;
}

void* atombuf_eval(t_atombuf* x, long argc, t_atom* argv, void* receiver)
{
    if (!x || x->a_argc <= 0)
        return nullptr;
    if (argc > 0 && argv) {
        // The table must outlive the aeval call that uses its args, so the call is made inside
        // this scope.
        ArgTable table(argc, argv);
        return aeval(static_cast<long>(x->a_argc), x->a_argv, table.args(), receiver);
    }
    return aeval(static_cast<long>(x->a_argc), x->a_argv, EvalArgs{argv, 0}, receiver);
}

short atombuf_replaceargs(t_atombuf* x, long argc, t_atom* argv, char prefix, char keepmissing)
{
    if (!x)
        return 0;
    short replaced = 0;
    for (t_atom_long i = 0; i < x->a_argc; ++i)
        if (atom_replacearg(&x->a_argv[i], argc, argv, prefix, keepmissing, 0))
            replaced = 1;
    return replaced;
}

short atombuf_replacepoundargs(t_atombuf* x, long argc, t_atom* argv)
{
    return atombuf_replaceargs(x, argc, argv, '#', 0);
}

short atombuf_gethandle(t_atom_long n, t_atom* atoms, t_handle* out, t_atom_long* count, t_symbol* table)
{
    // Both outputs are cleared first, so an error leaves null and 0 behind.
    if (out)
        *out = nullptr;
    if (count)
        *count = 0;
    t_handle h = nullptr;
    long c = 0;
    bool extra = false;
    short r = table_handle(atoms, static_cast<long>(n), table, &h, &c, &extra);
    if (r != 0)
        return r;
    if (extra)
        object_warn(nullptr, "extra baggage after %s", table ? table->s_name : "");
    // A caller that passes no out just tests the lookup, so the handle has no owner and is freed
    // here.
    if (out)
        *out = h;
    else
        sysmem_freehandle(h);
    if (count)
        *count = c;
    return 0;
}

QOR_END_C
