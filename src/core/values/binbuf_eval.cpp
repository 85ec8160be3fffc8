// The message evaluator: sends the messages of a message buffer or an atom list
// to objects. Commas separate messages to the same receiver; after a
// semicolon the next atom names the receiver (a symbol bound to an object,
// "$N" or "$Nname"). Arguments "$N" and "$Nname" are replaced from the
// argument table before a message is sent.
// Evaluation runs on the main thread.
#include <atomic>
#include <climits>
#include <cstdio>

#include "core/values/binbuf.h"
#include "core/object/count16.h"
#include "core/object/globals.h"
#include "core/object/kernel_hooks.h"
#include "core/object/newobject_state.h"
#include "core/object/prelude.h"
#include "qor/qor_atom.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace qor::text {

namespace {

struct ArraySource final : AtomSource {
    const t_atom* atoms;
    long n;
    long i = 0;
    ArraySource(const t_atom* a, long count) : atoms(a), n(count) {}
    bool next(t_atom& a) override
    {
        if (i >= n)
            return false;
        a = atoms[i++];
        return true;
    }
};

struct BufferSource final : AtomSource {
    void* b;
    long typepos = 0;
    long valueoffset = 0;
    explicit BufferSource(void* buffer) : b(buffer) {}
    bool next(t_atom& a) override { return binbuf_getatom(b, &typepos, &valueoffset, &a) == 0; }
};

// What differs between the two flavours of evaluation: a message buffer's
// (binbuf_eval, binbuf_make) and an atom list's (atombuf_eval, binary files).
struct BufferFlavour {
    static constexpr bool stops_at_nothing = false;
    static constexpr bool pound_arguments = false;
    static void not_a_symbol(const t_atom& a) { object_error(nullptr, "%s: not a symbol", attostr(a.a_type, &a.a_w)); }
    static void dollar_out_of_range(t_atom_long) { object_error(nullptr, "\"$\" variable out of range"); }
    static void dollsym_out_of_range() { object_error(nullptr, "\"$\" variable out of range"); }
    static void bad_argument(const t_atom& a) { object_error(nullptr, "%s: bad argument", attostr(a.a_type, &a.a_w)); }
};

// An atom list ends at an atom of type 0, and "#iN"/"#fN" (N 1..9) stand for
// integer and float 0.
struct ListFlavour {
    static constexpr bool stops_at_nothing = true;
    static constexpr bool pound_arguments = true;
    static void not_a_symbol(const t_atom& a) { object_error(nullptr, "%s: not a symbol", atom_string(&a)); }
    static void dollar_out_of_range(t_atom_long k)
    {
        object_error(nullptr, "\"$\" variable out of range (%ld)", static_cast<long>(k));
    }
    static void dollsym_out_of_range() { object_error(nullptr, "\"$\" symbol variable out of range"); }
    static void bad_argument(const t_atom& a) { object_error(nullptr, "bad argument (%d)", static_cast<int>(a.a_type)); }
};

template <typename Flavour>
bool ends_message(const t_atom& a)
{
    return a.a_type == A_COMMA || a.a_type == A_SEMI || (Flavour::stops_at_nothing && a.a_type == A_NOTHING);
}

// The symbol a dollar-symbol stands for, or null when it cannot be expanded.
t_symbol* getdollsym(t_symbol* s, const EvalArgs& args)
{
    if (!s || args.nargs <= 0)
        return nullptr;
    const char* t = s->s_name;
    if (static_cast<unsigned char>(t[0]) < '0')
        return nullptr;
    long d = static_cast<unsigned char>(t[0]) - '0';
    if (d >= args.nargs)
        return nullptr;
    char buf[1024];
    const char* arg = atom_string(&args.args[d]);
    std::snprintf(buf, sizeof buf, "%s%s", arg ? arg : "", t + 1);
    return gensym(buf);
}

// The object bound to the symbol, posting "no such object" when none is.
void* bound_object(t_symbol* s)
{
    void* thing = s ? s->s_thing : nullptr;
    if (qor::is_object(thing))
        return thing;
    object_error(nullptr, "%s: no such object", s ? s->s_name : "");
    return nullptr;
}

// The receiver the atom after a semicolon names, or null (reported).
template <typename Flavour>
void* resolve_receiver(const t_atom& a, const EvalArgs& args)
{
    switch (a.a_type) {
    case A_SYM:
        return bound_object(a.a_w.w_sym);
    case A_DOLLAR: {
        t_atom_long n = a.a_w.w_long;
        if (n >= 1 && n < args.nargs) {
            const t_atom& arg = args.args[n];
            if (arg.a_type == A_SYM)
                return bound_object(arg.a_w.w_sym);
            object_error(nullptr, "%s: not a symbol", atom_string(&arg));
            return nullptr;
        }
        char t[32];
        std::snprintf(t, sizeof t, "$%lld", static_cast<long long>(n));
        object_error(nullptr, "%s: argument out of range", t);
        return nullptr;
    }
    case A_DOLLSYM: {
        if (t_symbol* s = getdollsym(a.a_w.w_sym, args))
            return bound_object(s);
        object_error(nullptr, "$%s: argument out of range", a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
        return nullptr;
    }
    default:
        Flavour::not_a_symbol(a);
        return nullptr;
    }
}

// "#i1".."#f9"
bool is_pound_argument(const t_symbol* s)
{
    const char* t = s->s_name;
    return t[0] == '#' && (t[1] == 'i' || t[1] == 'f') && t[2] >= '1' && t[2] <= '9' && t[3] == 0;
}

// The atom a message carries for `a`, arguments replaced; false for an atom
// that cannot be in a message (reported).
template <typename Flavour>
bool substitute(const t_atom& a, const EvalArgs& args, t_atom& v)
{
    v = a;
    switch (a.a_type) {
    case A_LONG:
    case A_FLOAT:
        return true;
    case A_SYM:
        if (Flavour::pound_arguments && a.a_w.w_sym && is_pound_argument(a.a_w.w_sym)) {
            if (a.a_w.w_sym->s_name[1] == 'i')
                atom_setlong(&v, 0);
            else
                atom_setfloat(&v, 0.0);
        }
        return true;
    case A_DOLLAR: {
        t_atom_long k = a.a_w.w_long;
        if (k >= 1 && k < args.nargs) {
            v = args.args[k];
        } else {
            Flavour::dollar_out_of_range(k);
            char t[32];
            std::snprintf(t, sizeof t, "$%lld", static_cast<long long>(k));
            atom_setsym(&v, gensym(t));
        }
        return true;
    }
    case A_DOLLSYM:
        if (t_symbol* s = getdollsym(a.a_w.w_sym, args)) {
            atom_setsym(&v, s);
        } else {
            Flavour::dollsym_out_of_range();
            atom_setsym(&v, a.a_w.w_sym ? a.a_w.w_sym : ps_);
        }
        return true;
    default:
        Flavour::bad_argument(a);
        return false;
    }
}

// The atoms of one message: 256 on the stack, more from the heap.
class MessageStack {
public:
    explicit MessageStack(long size) : size_(size)
    {
        if (size_ > static_cast<long>(sizeof local_ / sizeof local_[0]))
            atoms_ = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(size_ * sizeof(t_atom))));
    }
    ~MessageStack()
    {
        if (atoms_ != local_)
            sysmem_freeptr(atoms_);
    }
    MessageStack(const MessageStack&) = delete;
    MessageStack& operator=(const MessageStack&) = delete;
    bool ok() const { return atoms_ != nullptr; }
    long size() const { return size_; }
    t_atom* atoms() { return atoms_; }

private:
    t_atom local_[256];
    t_atom* atoms_ = local_;
    long size_;
};

// Collects the message that starts at `a` onto the stack, reading up to the
// atom that ends it. A message with an atom that cannot be sent, or longer
// than the stack, is read to its end and reported as not whole.
struct Message {
    long n = 0;
    bool whole = true;
};

template <typename Flavour>
bool collect(AtomSource& src, t_atom& a, bool have, const EvalArgs& args, MessageStack& stack, Message& m)
{
    for (; have && !ends_message<Flavour>(a); have = src.next(a)) {
        if (!m.whole)
            continue;
        t_atom v;
        if (!substitute<Flavour>(a, args, v)) {
            m.whole = false;
            continue;
        }
        if (m.n >= stack.size()) {
            object_error(nullptr, "Message stack overflow");
            m.whole = false;
            continue;
        }
        stack.atoms()[m.n++] = v;
    }
    return have;
}

void* dispatch(void* r, t_atom* stack, long n)
{
    const t_atom& f = stack[0];
    switch (f.a_type) {
    case A_LONG:
        return typedmess(r, n == 1 ? ps_int : ps_list, qor::clamp_count16(n), stack);
    case A_FLOAT:
        return typedmess(r, n == 1 ? ps_float : ps_list, qor::clamp_count16(n), stack);
    case A_SYM:
        if (f.a_w.w_sym)
            return typedmess(r, f.a_w.w_sym, qor::clamp_count16(n - 1), stack + 1);
        break;
    default:
        break;
    }
    object_error(nullptr, "badly formed message");
    return nullptr;
}

template <typename Flavour>
void* run(AtomSource& src, const EvalArgs& args, void* receiver, long stacksize)
{
    MessageStack stack(stacksize);
    if (!stack.ok()) {
        object_error(nullptr, "Message stack overflow");
        return nullptr;
    }
    void* last = nullptr;
    void* r = receiver;
    t_atom a;
    bool have = src.next(a);
    while (have) {
        if (Flavour::stops_at_nothing && a.a_type == A_NOTHING)
            break;
        if (a.a_type == A_COMMA) {
            have = src.next(a);
        } else if (a.a_type == A_SEMI) {
            r = nullptr;
            have = src.next(a);
        } else if (!r) {
            r = resolve_receiver<Flavour>(a, args);
            have = src.next(a);
            if (!r)
                while (have && !ends_message<Flavour>(a))
                    have = src.next(a);
        } else {
            Message m;
            have = collect<Flavour>(src, a, have, args, stack, m);
            if (m.whole && m.n > 0)
                last = dispatch(r, stack.atoms(), m.n);
        }
    }
    return last;
}

}  // namespace

void* evaluate(AtomSource& src, const EvalArgs& args, void* receiver, long stacksize, bool listmode)
{
    if (stacksize > SHRT_MAX)
        stacksize = SHRT_MAX;   // typed calls take a 16-bit count
    if (stacksize < 1)
        stacksize = 1;
    if (listmode)
        return run<ListFlavour>(src, args, receiver, stacksize);
    return run<BufferFlavour>(src, args, receiver, stacksize);
}

ArgTable::ArgTable(long argc, const t_atom* argv)
{
    if (argc <= 0 || !argv)
        return;
    long need = argc + 1;
    if (need > static_cast<long>(sizeof local / sizeof local[0])) {
        table = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(need * sizeof(t_atom))));
        if (!table) {
            table = local;
            need = sizeof local / sizeof local[0];
        }
    }
    atom_setlong(&table[0], 0);
    for (long i = 1; i < need; ++i)
        table[i] = argv[i - 1];
    n = need;
}

ArgTable::~ArgTable()
{
    if (table != local)
        sysmem_freeptr(table);
}

void* aeval(long count, const t_atom* atoms, const EvalArgs& args, void* receiver)
{
    if (!atoms || count <= 0)
        return nullptr;
    ArraySource src(atoms, count);
    return evaluate(src, args, receiver, count, true);
}

}  // namespace qor::text

using namespace qor::text;

namespace {
std::atomic<t_atom_long> s_unique{1000};   // argpad's unique numbers
}

QOR_BEGIN_C

void argpad(short argc, const t_atom* argv, short* outcount, t_atom* out)
{
    if (!out) {
        if (outcount)
            *outcount = 0;
        return;
    }
    out[0].a_type = A_LONG;
    out[0].a_w.w_long = s_unique.fetch_add(1, std::memory_order_relaxed);
    short n = (argv && argc > 0) ? argc : 0;
    for (short i = 1; i < 10; ++i) {
        if (i <= n) {
            out[i] = argv[i - 1];
        } else {
            out[i].a_type = A_LONG;
            out[i].a_w.w_long = 0;
        }
    }
    if (outcount)
        *outcount = 10;
}

void* binbuf_eval_dynamic(void* x, short argc, t_atom* argv, void* receiver, long stacksize)
{
    if (!x)
        return nullptr;
    if (stacksize <= 0)
        stacksize = static_cast<long>(static_cast<t_binbuf*>(x)->b_used) + 20;
    t_atom padded[10];
    short n = 0;
    argpad(argc, argv, &n, padded);
    BufferSource src(x);
    return evaluate(src, EvalArgs{padded, n}, receiver, stacksize, false);
}

void* binbuf_eval(void* x, short argc, t_atom* argv, void* receiver)
{
    return binbuf_eval_dynamic(x, argc, argv, receiver, BINBUF_MAXATOMS);
}

void* binbuf_make(void* x, short argc, t_atom* argv, void* receiver)
{
    if (!x)
        return nullptr;
    ArgTable table(argc, argv);
    BufferSource src(x);
    return evaluate(src, table.args(), receiver, BINBUF_MAXATOMS, false);
}

void* binbuf_loadeval(void* x, short argc, t_atom* argv, void* receiver)
{
    if (!x)
        return nullptr;
    t_atom first;
    if (binbuf_firstatom(x, &first) == 0 && first.a_type == A_SYM && first.a_w.w_sym == syms().table) {
        t_handle h = nullptr;
        long count = 0;
        if (binbuf_gethandle(x, &h, &count, syms().table) == 0 && h) {
            if (auto load = qor::kernelhooks::patcher().table_fromhandle)
                load(h, count);
            sysmem_freehandle(h);
        }
        return nullptr;
    }
    void* last = binbuf_make(x, argc, argv, receiver);
    return (last && last == g_qor_newest) ? last : nullptr;
}

QOR_END_C
