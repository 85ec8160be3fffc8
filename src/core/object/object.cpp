// Objects: the header, allocation and teardown, reference counts, cloning,
// values, and word calls (object_method and the function lookups behind it).
//
// Word calls take no lock and run the method on the calling thread. Reference
// counts live in the object's extension store and change with atomic adds;
// the count of teardowns in progress is atomic too. An object is alive while
// its check word is OBJECT_MAGIC; teardown clears it before the memory goes.
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

#include "core/object/prelude.h"
#include "core/object/attr_internal.h"
#include "core/object/blockcache.h"
#include "core/object/console.h"
#include "core/object/inletoutlet_internal.h"
#include "core/sched/critical_region.h"
#include "core/object/objectlayer.h"
#include "core/object/kernel_hooks.h"
#include "core/object/newobject_state.h"
#include "core/object/plugin_call.h"
#include "core/object/registry_internal.h"
#include "core/sched/sched_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using namespace qor::objectlayer;

namespace {

std::atomic<int32_t> s_freeobject_entercount{0};

// The objects whose free functions this thread is running, innermost last. A
// free function that frees something which frees the object again (a box that
// frees its patcher, whose free frees its boxes) meets it here: the inner free
// does nothing, so the object is freed once. Plain values without destructors:
// objects are also freed as the program ends, by static objects' destructors
// and exit handlers that run after the thread's own thread-local objects are
// destroyed. Deeper than the inline array, the list moves to a block of its
// own, given back once the outermost free is done.
thread_local t_object* t_in_free_inline[16];
thread_local t_object** t_in_free_heap = nullptr;
thread_local size_t t_in_free_capacity = 0;   // of t_in_free_heap
thread_local size_t t_in_free_count = 0;

t_object** in_free_items()
{
    return t_in_free_heap ? t_in_free_heap : t_in_free_inline;
}

struct InFree {
    explicit InFree(t_object* x)
    {
        const size_t capacity = t_in_free_heap ? t_in_free_capacity : std::size(t_in_free_inline);
        if (t_in_free_count == capacity) {
            auto* grown = static_cast<t_object**>(std::realloc(t_in_free_heap, 2 * capacity * sizeof(t_object*)));
            if (!grown)
                throw std::bad_alloc();
            if (!t_in_free_heap)
                std::memcpy(grown, t_in_free_inline, sizeof t_in_free_inline);
            t_in_free_heap = grown;
            t_in_free_capacity = 2 * capacity;
        }
        in_free_items()[t_in_free_count++] = x;
    }
    ~InFree()
    {
        if (--t_in_free_count == 0 && t_in_free_heap) {
            std::free(t_in_free_heap);
            t_in_free_heap = nullptr;
            t_in_free_capacity = 0;
        }
    }
    InFree(const InFree&) = delete;
    InFree& operator=(const InFree&) = delete;
};

// Hops through decorators before a call gives up (a decorator answering an
// object that decorates back would otherwise never end).
constexpr int k_max_forwarding = 64;

using call8_fn = void* (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*);

inline QOR_CALLS_PLUGIN void* call8(method fn, void* x, void* const (&p)[8])
{
    return fn_cast<call8_fn>(fn)(x, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

inline t_object* ob(void* x)
{
    return static_cast<t_object*>(x);
}

inline bool is_obex(const t_object* x)
{
    return header_marker(x) == OBEX_MARKER;
}

inline const char* sym_text(t_symbol* s)
{
    return s ? s->s_name : "";
}

// The list entry of a selector in the object's own list (obex objects through
// their class's lookup).
t_messlist* own_entry(t_object* x, t_symbol* s)
{
    if (is_obex(x))
        return class_fastmess(header_class(x), s);
    return getml(x, s);
}

t_obex_info* info_of(void* x)
{
    t_obex* store = object_obex_get(x);
    return store ? obex_info_get(store) : nullptr;
}

inline std::atomic_ref<t_int32> refcount_of(t_obex_info* info)
{
    return std::atomic_ref<t_int32>(info->refcount);
}

// What a release did without a lock: lowered the count of an object it
// leaves alive, gave back its last reference, or nothing (the whole path).
enum class LockFree { alive, last, none };

// A release done with a compare-and-swap of the count, no lock taken:
// - alive: the count stays at least one and at least what the registration
//   holds (the registry's lowering of a registration takes the global region);
// - last: the count goes from one to none and the registration holds at most
//   that one reference. A release that lowers a registration holds the region
//   from its count change to the registration's, and unregistering, which the
//   last release's free does first, takes the region too: it finds the
//   registration lowered.
// none, with nothing changed, where the release needs the whole path: the
// count would fall below what the registration holds, the object keeps no
// store made, or its free functions are running on this thread. Two releases
// at once each see the other's step. *info is the store's info record (when
// one is made).
LockFree release_lock_free(t_object* x, t_obex_info** info_out)
{
    *info_out = nullptr;
    if (t_in_free_count && object_isbeingfreed(x))
        return LockFree::none;
    t_obex_info* info = obex_info_made(x);
    if (!info)
        return LockFree::none;
    *info_out = info;
    std::atomic_ref<t_int32> count = refcount_of(info);
    const std::atomic_ref<t_int32> holds(*obex_info_holds_slot(info));
    t_int32 now = count.load(std::memory_order_acquire);
    for (;;) {
        // read after the count: a registration raised with the reference seen is seen raised
        const t_int32 held = holds.load(std::memory_order_acquire);
        LockFree step = LockFree::none;
        if (now - 1 >= (held > 1 ? held : 1))
            step = LockFree::alive;
        else if (now == 1 && held <= 1)
            step = LockFree::last;
        else
            return LockFree::none;
        if (count.compare_exchange_weak(now, now - 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return step;
    }
}

// Frees the head of an inlet or outlet list until the list is empty; freeing
// a record unlinks it. A record that does not unlink itself ends the walk.
template <typename Head>
void free_list(Head*& head)
{
    while (head) {
        Head* first = head;
        freeobject(reinterpret_cast<t_object*>(first));
        if (head == first) {
            head = nullptr;
            break;
        }
    }
}

// Calls the class's free function, then each superclass's, nearest first;
// a function inherited along the chain runs only once.
QOR_CALLS_PLUGIN void run_free_functions(t_class* c, t_object* x)
{
    for (t_class* k = c; k; k = k->c_superclass) {
        method f = k->c_freefun;
        if (!f)
            continue;
        bool ran = false;
        for (t_class* before = c; before != k; before = before->c_superclass)
            if (before->c_freefun == f) {
                ran = true;
                break;
            }
        if (!ran)
            fn_cast<void (*)(void*)>(f)(x);
    }
}

void tell(t_object* x, t_symbol* s);

// What object_notify tells for an object whose store is still kept (flags and
// box from obex_kept_peek): x itself when it notifies itself, then the box of
// a box object. Never registered, so no clients and no sender name.
QOR_CALLS_PLUGIN void tell_kept(t_object* x, t_symbol* s, t_atom_long flags, t_object* box)
{
    static t_symbol* const notify = gensym("notify");
    static t_symbol* const box_key = gensym("#B");
    if (flags & OBEX_FLAG_AUTOSTIMULATE) {
        method fn = object_getmethod(x, notify);
        if (fn && fn != fn_cast<method>(method_false)) {
            using notify_fn = void* (*)(void*, t_symbol*, t_symbol*, void*, void*);
            fn_cast<notify_fn>(fn)(x, nullptr, s, x, nullptr);
        }
        if (!is_object(x))
            return;
        box = nullptr;   // the method may have changed it
        object_obex_lookup(x, box_key, &box);
    }
    t_class* c = object_class(x);
    if (c && (c->c_flags & CLASS_FLAG_BOX) && !(c->c_flags & CLASS_FLAG_UIOBJECT) && box && box != x)
        tell(box, s);
}

// object_notify(x, s, null) without making a store x has kept.
void tell(t_object* x, t_symbol* s)
{
    t_atom_long flags = 0;
    t_object* box = nullptr;
    if (is_object(x) && obex_kept_peek(x, &flags, &box))
        tell_kept(x, s, flags, box);
    else
        object_notify(x, s, nullptr);
}

size_t header_size(const t_class* c)
{
    return c->c_shortheader ? 2 * sizeof(void*) : sizeof(t_object);
}

}  // namespace

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Header and class access

t_class* object_class(void* x)
{
    if (!x || !ob(x)->o_messlist)
        return nullptr;
    return header_class(ob(x));
}

t_class* object_class_internal(void* x)
{
    return object_class(x);
}

t_symbol* object_classname(void* x)
{
    t_class* c = object_class(x);
    return (c && c->c_sym) ? c->c_sym : syms().empty;
}

long object_classname_compare(void* x, t_symbol* name)
{
    if (!name)
        return 0;
    return object_classname(x) == name ? 1 : 0;
}

void object_zero(void) {}

void* nullfn(void)
{
    return nullptr;
}

// ---------------------------------------------------------------------------
// Word calls

// Reads 8 words whatever the caller passed: methods take what they declared.
__attribute__((no_sanitize("address"))) void* object_method(void* x, t_symbol* s, ...)
{
    QOR_READ_WORDS8(p, s);
    return object_method_imp(x, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

QOR_CALLS_PLUGIN void* object_method_imp(void* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6,
                        void* p7, void* p8)
{
    if (!s) {
        object_warn(nullptr, "trying to call NULL method");
        return nullptr;
    }
    void* const args[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    const Symbols& sy = syms();
    t_object* target = ob(x);
    t_object* inner_tried = nullptr;
    for (int hop = 0; hop < k_max_forwarding; ++hop) {
        if (!target || !target->o_messlist) {
            object_warn(nullptr, "method %s called on invalid object", s->s_name);
            return nullptr;
        }
        const t_ptr_int marker = header_marker(target);
        if (marker == OBEX_MARKER) {
            t_class* c = header_class(target);
            if (t_messlist* m = class_mess(c, s))
                return call8(m->m_fun, target, args);
            void* attr = nullptr;
            long isget = 0;
            if (method accessor = object_attr_method(target, s, &attr, &isget)) {
                using accessor_fn = void* (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*);
                void* result = fn_cast<accessor_fn>(accessor)(target, attr, p1, p2, p3, p4, p5, p6, p7, p8);
                if (!isget) {
                    static t_symbol* const attr_modified = QOR_CSYM(attr_modified);
                    object_notify(target, attr_modified, attr);
                }
                return result;
            }
            if (t_messlist* d = class_fastmess(c, sy.decorator)) {
                auto* next = static_cast<t_object*>(fn_cast<void* (*)(void*, t_symbol*)>(d->m_fun)(target, s));
                if (!next)
                    return nullptr;
                target = next;
                continue;
            }
            if (s == sy.getvalueof && p1 && p2)
                return reinterpret_cast<void*>(
                    object_getvalueof_default(target, static_cast<long*>(p1), static_cast<t_atom**>(p2)));
            return nullptr;
        }
        if (marker == ZOB_MARKER) {
            if (obex_zob_init() && g_zob_object_method)
                return g_zob_object_method(target, s, p1, p2, p3, p4, p5, p6, p7, p8);
            return nullptr;
        }
        // legacy object
        if (s == sy.free) {
            freeobject(target);
            return nullptr;
        }
        if (method f = zgetfn(target, s))
            return call8(f, target, args);
        if (object_classname(target) == sy.newobj) {
            const auto box_object = qor::kernelhooks::patcher().box_object;
            t_object* inner = box_object ? box_object(target) : nullptr;
            if (inner && inner != inner_tried) {
                inner_tried = inner;
                target = inner;
                continue;
            }
        }
        return nullptr;
    }
    return nullptr;
}

method object_getmethod(void* x, t_symbol* s)
{
    const auto no_method = fn_cast<method>(method_false);
    if (!x || !ob(x)->o_messlist)
        return no_method;
    const t_ptr_int marker = header_marker(ob(x));
    if (marker == OBEX_MARKER) {
        method m = class_method(header_class(ob(x)), s);
        if (m == no_method && s != syms().free)
            if (method accessor = object_attr_method(x, s, nullptr, nullptr))
                return accessor;
        return m;
    }
    if (marker == ZOB_MARKER) {
        if (obex_zob_init() && g_zob_object_getmethod)
            return g_zob_object_getmethod(x, s);
        return no_method;
    }
    if (s == syms().free)
        return fn_cast<method>(freeobject);
    return zgetfn(x, s);
}

method zgetfn(void* x, t_symbol* s)
{
    if (!is_object(x)) {
        bug("zgetfn (%s): corrupt object", sym_text(s));
        return fn_cast<method>(nullfn);
    }
    t_messlist* m = own_entry(ob(x), s);
    return m ? m->m_fun : nullptr;
}

method egetfn(void* x, t_symbol* s)
{
    if (!is_object(x)) {
        bug("egetfn (%s): corrupt object", sym_text(s));
        return fn_cast<method>(nullfn);
    }
    t_messlist* m = own_entry(ob(x), s);
    return (m && m->m_fun) ? m->m_fun : fn_cast<method>(nullfn);
}

method getfn(void* x, t_symbol* s)
{
    if (!is_object(x)) {
        bug("getfn (%s): corrupt object", sym_text(s));
        return fn_cast<method>(nullfn);
    }
    t_messlist* m = own_entry(ob(x), s);
    if (m && m->m_fun)
        return m->m_fun;
    object_error(ob(x), "doesn't understand \"%s\"", sym_text(s));
    return fn_cast<method>(nullfn);
}

t_messlist* getml(void* x, t_symbol* s)
{
    if (!x || !ob(x)->o_messlist)
        return nullptr;
    for (t_messlist* m = qor::messlist_current(ob(x)->o_messlist - 1) + 1; m->m_sym; ++m)
        if (m->m_sym == s)
            return m;
    return nullptr;
}

QOR_CALLS_PLUGIN void* object_method_direct_getobject(void* x, t_symbol* s)
{
    if (!x || !ob(x)->o_messlist || !is_obex(ob(x)))
        return x;
    t_class* c = header_class(ob(x));
    t_messlist* d = class_fastmess(c, syms().decorator);
    if (!d || class_fastmess(c, s) || object_attr_method(x, s, nullptr, nullptr))
        return x;
    return fn_cast<void* (*)(void*, t_symbol*)>(d->m_fun)(x, s);
}

QOR_CALLS_PLUGIN method object_method_direct_getmethod(void* x, t_symbol* s)
{
    const auto none = fn_cast<method>(nullfn);
    if (!s) {
        object_warn(nullptr, "trying to call NULL method");
        return none;
    }
    if (!x || !ob(x)->o_messlist) {
        object_warn(nullptr, "method %s called on invalid object", s->s_name);
        return none;
    }
    if (!is_obex(ob(x)))
        return egetfn(x, s);
    t_class* c = header_class(ob(x));
    if (t_messlist* m = class_fastmess(c, s))
        return m->m_fun ? m->m_fun : none;
    if (object_attr_method(x, s, nullptr, nullptr)) {
        object_warn(nullptr, "not allowed to get attr method %s with object_method_get", s->s_name);
        return none;
    }
    t_messlist* d = class_fastmess(c, syms().decorator);
    if (!d) {
        if (s == syms().getvalueof)
            object_warn(nullptr, "not allowed to get getvalueof method %s with object_method_get", s->s_name);
        return none;
    }
    void* target = fn_cast<void* (*)(void*, t_symbol*)>(d->m_fun)(x, s);
    return target ? egetfn(target, s) : none;
}

// ---------------------------------------------------------------------------
// Values

t_errorcode object_getvalueof(void* x, long* ac, t_atom** av)
{
    if (!ac || !av)
        return QOR_ERR_INVALID_PTR;
    return reinterpret_cast<t_errorcode>(object_method(x, syms().getvalueof, ac, av));
}

t_errorcode object_getvalueof_ext(void* x, long* ac, t_atom** av, void* extra)
{
    if (!ac || !av)
        return QOR_ERR_INVALID_PTR;
    const Symbols& sy = syms();
    if (object_getmethod(x, sy.getvalueof_ext) != fn_cast<method>(method_false))
        return reinterpret_cast<t_errorcode>(object_method(x, sy.getvalueof_ext, ac, av, extra));
    return reinterpret_cast<t_errorcode>(object_method(x, sy.getvalueof, ac, av));
}

t_errorcode object_setvalueof(void* x, long ac, t_atom* av)
{
    if (!x || !av)
        return QOR_ERR_INVALID_PTR;
    return reinterpret_cast<t_errorcode>(object_method(x, syms().setvalueof, reinterpret_cast<void*>(ac), av));
}

t_errorcode object_setvalueof_ext(void* x, long ac, t_atom* av, void* extra)
{
    if (!x || !av)
        return QOR_ERR_INVALID_PTR;
    const Symbols& sy = syms();
    if (object_getmethod(x, sy.setvalueof_ext) != fn_cast<method>(method_false))
        return reinterpret_cast<t_errorcode>(
            object_method(x, sy.setvalueof_ext, reinterpret_cast<void*>(ac), av, extra));
    return reinterpret_cast<t_errorcode>(object_method(x, sy.setvalueof, reinterpret_cast<void*>(ac), av));
}

t_errorcode object_getvalueof_default(void* x, long* ac, t_atom** av)
{
    if (!ac || !av)
        return QOR_ERR_INVALID_PTR;
    if (*ac == 0 || !*av) {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        if (!*av) {
            *ac = 0;
            return QOR_ERR_OUT_OF_MEM;
        }
    }
    *ac = 1;
    char text[1024];
    snprintf_zero(text, sizeof(text), "object (%s)", object_classname(x)->s_name);
    atom_setsym(*av, gensym(text));
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Cloning

void* object_clone(void* x)
{
    return object_method(x, syms().object_clone);
}

long object_clonable(void* x)
{
    return x ? class_clonable(object_class(x)) : 0;
}

void* object_clone_generic(void* x)
{
    if (!x)
        return nullptr;
    t_class* c = object_class(x);
    if (!c)
        return nullptr;
    void* copy = object_alloc(c);
    if (!copy)
        return nullptr;
    // the copy keeps its own extension store, never the source's
    const bool store_inside = c->c_obexoffset > 0 &&
                              size_t(c->c_obexoffset) + sizeof(void*) <= size_t(c->c_size);
    void* own_store = nullptr;
    if (store_inside)
        std::memcpy(&own_store, static_cast<char*>(copy) + c->c_obexoffset, sizeof(void*));
    std::memcpy(copy, x, size_t(c->c_size) > header_size(c) ? size_t(c->c_size) : header_size(c));
    if (!c->c_shortheader) {
        ob(copy)->o_inlet = nullptr;
        ob(copy)->o_outlet = nullptr;
    }
    if (store_inside) {
        std::memcpy(static_cast<char*>(copy) + c->c_obexoffset, &own_store, sizeof(void*));
        if (!own_store)
            obex_kept_reset(copy);   // the copy keeps what a new instance keeps: nothing
    }
    // the copy gets clones of the source's own attributes
    t_object* own_attrs = nullptr;
    if (object_obex_lookup(x, syms().attributes, &own_attrs) == 0 && own_attrs)
        object_attrhash_apply(copy, reinterpret_cast<t_hashtab*>(own_attrs));
    return copy;
}

// ---------------------------------------------------------------------------
// Allocation, reference counts, freeing

void* object_alloc(t_class* c)
{
    if (!c || !c->c_messlist)
        return nullptr;
    // a superclass constructor running for a subclass allocates the subclass
    t_class* const subclass = class_inheritance_claim(c);
    if (subclass)
        c = subclass;
    const size_t head = header_size(c);
    const size_t size = size_t(c->c_size) > head ? size_t(c->c_size) : head;
    // instances come from the thread's block cache (larger ones from the memory layer)
    auto* x = reinterpret_cast<t_object*>(qor::blockcache::take(static_cast<t_ptr_int>(size)));
    if (!x)
        return nullptr;
    header_init(x, c);
    if (!(c->c_flags & CLASS_FLAG_NOZEROFILL) || subclass)
        std::memset(reinterpret_cast<char*>(x) + head, 0, size - head);
    if (!obex_started()) {
        hate("trying to do this too early");
        return x;
    }
    if (c->c_shortheader && c->c_obexoffset <= 0)
        return x;
    if (c->c_obexoffset > 0 && size_t(c->c_obexoffset) + sizeof(void*) <= size) {
        // a class keeping its store in the record gets one when it is needed
        t_obex* store = nullptr;
        if (obex_class_keeps(c))
            obex_kept_reset(x);
        else
            store = obex_new();
        std::memcpy(reinterpret_cast<char*>(x) + c->c_obexoffset, &store, sizeof(store));
    }
    if (c->c_flags & CLASS_FLAG_BOX) {
        const Symbols& sy = syms();
        auto* patcher = static_cast<t_object*>(sy.pound_P->s_thing);
        const bool inbox = g_jnewobj_fresh_poundb && !(c->c_flags & CLASS_FLAG_UIOBJECT);
        auto* box = inbox ? static_cast<t_object*>(sy.pound_B->s_thing) : nullptr;
        // an object made in a box keeps them beside it until it needs a store
        // (its entry replaces any left by an object freed at this address
        // without its store made; only a class whose store hides at the head
        // of its inlets ever has one)
        if (!inbox || obex_links_keep(x, patcher, box) != QOR_ERR_NONE) {
            if (c->c_obexoffset == 0 && !c->c_shortheader)
                obex_links_forget(x);   // the entry of an object freed here, which this one must not read
            if (patcher)
                object_obex_storeflags(x, sy.pound_P, patcher, OBJ_FLAG_REF);
            if (inbox)
                object_obex_storeflags(x, sy.pound_B, box, OBJ_FLAG_REF);
        }
        g_jnewobj_fresh_poundb = 0;
    }
    if (c->c_flags & CLASS_FLAG_PARAMETER) {
        if (auto alloc = qor::kernelhooks::parameter().object_alloc)
            alloc(x);
    }
    return x;
}

t_errorcode object_retain(void* x)
{
    // a made store read without the lookups that make one
    t_obex_info* info = obex_info_made(x);
    if (!info) {
        t_obex* store = object_obex_enforce(x);
        info = store ? obex_info_get(store) : nullptr;
    }
    if (!info)
        return QOR_ERR_GENERIC;
    // released: a lock-free release that reads this reference also reads the
    // registration count raised before it
    refcount_of(info).fetch_add(1, std::memory_order_release);
    return QOR_ERR_NONE;
}

t_errorcode object_retain_ifalive(void* x)
{
    // its free functions running on this thread: it is going
    if (t_in_free_count && object_isbeingfreed(x))
        return QOR_ERR_GENERIC;
    t_obex_info* info = obex_info_made(x);
    if (!info)
        return object_retain(x);   // no count yet: nothing has released it
    // raised only from a live count: once its last release has taken it to
    // none, a free is under way (on some thread) and the object is not held
    std::atomic_ref<t_int32> count = refcount_of(info);
    t_int32 now = count.load(std::memory_order_acquire);
    while (now > 0)
        if (count.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return QOR_ERR_NONE;
    return QOR_ERR_GENERIC;
}

namespace {

long release_canfree_stored(void* x, t_obex_info* info)
{
    if (!info)
        return 1;
    // a registered object's count and its registration's change as one step
    // in the global region: a release that lowers the registration is done
    // before the last release unregisters the object
    const bool registered =
        std::atomic_ref<t_atom_long>(info->flags).load(std::memory_order_acquire) & OBEX_FLAG_REGISTERED;
    std::optional<qor::GlobalRegion> region;
    if (registered)
        region.emplace();
    const t_int32 left = refcount_of(info).fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left > 0) {
        if (!region && (std::atomic_ref<t_atom_long>(info->flags).load(std::memory_order_acquire) &
                        OBEX_FLAG_REGISTERED))
            region.emplace();   // registered meanwhile
        if (region)
            object_decrement_registered_held(x, info, left);
        return 0;
    }
    return 1;
}

}  // namespace

long object_release_canfree(void* x)
{
    return release_canfree_stored(x, info_of(x));
}

long object_canfree(void* x)
{
    t_obex_info* info = info_of(x);
    if (!info)
        return 1;
    return refcount_of(info).load(std::memory_order_acquire) <= 0 ? 1 : 0;
}

t_ptr_int object_freeing_count(void)
{
    return s_freeobject_entercount.load(std::memory_order_relaxed);
}

long object_isbeingfreed(void* x)
{
    t_object* const* items = in_free_items();
    for (size_t i = 0; i < t_in_free_count; ++i)
        if (items[i] == x)
            return 1;
    return 0;
}

namespace {

// The whole path of a free or release. `released`: the store's info record
// of an object whose last reference the caller gave back; null: the caller
// found no lock-free way and the release is done here.
[[gnu::noinline]] void freeobject_whole(t_object* x, t_obex_info* released)
{
    if (object_isbeingfreed(x))
        return;   // its free functions are running further out: it goes once, there
    if (!is_object(x) || !object_class(x)) {
        qor_error("freeobject: %lx: bad object", reinterpret_cast<unsigned long>(x));
        return;
    }
    // an object without a store has no references, clients or registration:
    // nothing to release, tell or unregister. One whose store is kept (in its
    // record or its links) is told as its store would be told, without making it.
    static t_symbol* const willfree = gensym("willfree");
    t_atom_long kept_flags = 0;
    t_object* kept_box = nullptr;
    // a store once made stays until the object goes: a released one is known made
    const long state = released ? long{OBEX_PEEK_MADE} : obex_peek_state(x, &kept_flags, &kept_box);
    const bool kept = state == OBEX_PEEK_KEPT;
    t_obex_info* const info = released ? released : state == OBEX_PEEK_MADE ? info_of(x) : nullptr;
    const bool stored = info != nullptr;
    // a registered object is unregistered below, after its notices: its
    // registry bucket is on its way meanwhile
    if (stored)
        registry_warm(info);
    if (kept) {
        tell_kept(x, willfree, kept_flags, kept_box);
    } else if (stored) {
        if (!released && !release_canfree_stored(x, info))
            return;
        object_notify_stored(x, info, willfree, nullptr);
    }
    // a client detached before its free: other threads' notices to it end
    // before its free functions run (waited for before the run lock is taken)
    if (stored)
        registry_client_freeing(x, info);
    t_class* c = object_class(x);
    // a box's clocks must not fire while it is torn down: hold its scheduler's run lock
    const t_critical runlock = (c->c_flags & CLASS_FLAG_BOX)
                                   ? scheduler_get_timer_critical(scheduler_peekobject(x))
                                   : nullptr;
    std::optional<qor::CriticalScope> held;
    if (runlock)
        held.emplace(runlock);
    s_freeobject_entercount.fetch_add(1, std::memory_order_relaxed);
    bool unregister = stored;
    if (kept && !obex_kept_still(x, &kept_flags, &kept_box)) {
        // told, it made its store (registered, say): released and unregistered as a stored one
        object_release_canfree(x);
        unregister = true;
    }
    if (unregister && object_unregister_stored(x, stored ? info : info_of(x)) ==
                          QOR_ERR_GENERIC) {   // the registration is still in use
        s_freeobject_entercount.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    // what unregistering an object never registered tells: "free" to one that notifies itself
    if (kept && !unregister && (kept_flags & OBEX_FLAG_AUTOSTIMULATE)) {
        static t_symbol* const free_sym = gensym("free");
        tell_kept(x, free_sym, kept_flags, kept_box);
    }
    registry_object_freeing(x);
    {
        const InFree marked(x);
        run_free_functions(c, x);
    }
    // cords into the object that its free functions left go now: no source may
    // send to it or touch it once it is gone
    qor::wires::connections_forget_receiver(x);
    // clocks and queued work that name the object as purge owner go with it
    // (the store read once more: a free function may have changed it or made
    // it); links still kept are dropped in the same step (they carry no flags)
    t_atom_long flags_now = 0;
    const bool links_dropped = kept && !obex_kept_in_record(x) && obex_links_drop(x);
    const long state_now = links_dropped ? long{OBEX_PEEK_KEPT} : obex_peek_state(x, &flags_now, nullptr);
    if (links_dropped) {
        // kept until the end: no clocks, queued work or deferred attribute (those make the store)
    } else if (state_now == OBEX_PEEK_KEPT) {
        // still kept: no clocks or queued work (those make the store); its
        // deferred attribute and links entry go
        if (flags_now & OBEX_FLAG_DEFERREDATTR)
            object_attr_dropdeferred(x);
        if (!obex_kept_in_record(x))
            obex_links_forget(x);
    } else if (t_obex* store = state_now == OBEX_PEEK_MADE ? obex_store_made(x) : nullptr) {
        const t_obex_info* after = obex_info_get(store);
        const t_atom_long flags = after ? after->flags : 0;
        if (flags & OBEX_FLAG_NEEDSSCHEDPURGE)
            scheduler_purgeobject(x);
        if (flags & OBEX_FLAG_NEEDSQUEUEPURGE)
            sched_purgeqelems(x);
        // any class that carries a store gives it back here, short headers included
        if (object_obex_get(x))
            object_obex_free_internal(x);
    }
    s_freeobject_entercount.fetch_sub(1, std::memory_order_relaxed);
    held.reset();
    if (!c->c_shortheader) {
        free_list(x->o_outlet);
        free_list(x->o_inlet);
    }
    // queued console lines keep their text but no longer point at the object
    console_forgetobject(x);
    // a box that adopts the newest object (the legacy "newobj") must never get a freed one
    if (g_qor_newest == x)
        g_qor_newest = nullptr;
    x->o_magic = 0;
    qor::blockcache::give(x);   // back to this thread's cache, or to the memory layer
}

}  // namespace

void freeobject(t_object* x)
{
    t_obex_info* info = nullptr;
    switch (release_lock_free(x, &info)) {
    case LockFree::alive:
        return;
    case LockFree::last:
        freeobject_whole(x, info);
        return;
    case LockFree::none:
        freeobject_whole(x, nullptr);
        return;
    }
}

t_errorcode object_free(void* x)
{
    if (!x || !ob(x)->o_messlist)
        return QOR_ERR_INVALID_PTR;
    freeobject(ob(x));
    return QOR_ERR_NONE;
}

t_errorcode object_release(void* x)
{
    if (x)
        freeobject(ob(x));
    return QOR_ERR_NONE;
}

QOR_END_C
