// Bounded most-recent-first lists: the nobox class "fifo" (no methods), made on
// first use. Item order lives in the fifo's linked list, newest at index 0; the
// list's own lock guards each step, a fifo as a whole is used by one thread at
// a time. Flag 1 (the default) means the fifo never frees its items.
#include "qor/qor_atom.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_class.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_fifo.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/prelude.h"

#include <mutex>


namespace {

// Keeps a bounded list of pointers in which a new item enters at index 0 and the oldest falls off
// the end. Adding past the length, shortening and deleting by index all go through drop_index,
// where the ownership flag decides whether an item is freed or handed back. The class is made
// once, by the first fifo_new. Symbol lists can also be filled from atoms, copied to atoms and
// stored in a dictionary file.
t_class* s_fifo_class = nullptr;
std::once_flag s_fifo_once;

// Runs once only. If the class cannot be made, s_fifo_class stays null and every later fifo_new
// returns null without a new try.
void fifo_makeclass()
{
    t_class* c = class_new("fifo", nullptr, qor::as_method(fifo_free), sizeof(t_fifo), nullptr, 0, 0);
    if (!c)
        return;
    class_register(QOR_CSYM(nobox), c);
    s_fifo_class = c;
}

// Items are freed only when flags is exactly 0; any other value (not only
// bit 0) means someone else owns them.
bool owns_items(const t_fifo* f)
{
    return f->flags == 0;
}

long count_of(t_fifo* f)
{
    return static_cast<long>(linklist_getsize(f->list));
}

// Takes the item at index out of the list; frees it (and gives null) when the
// fifo owns its items.
void* drop_index(t_fifo* f, long index)
{
    void* item = linklist_getindex(f->list, index);
    if (!item)
        return nullptr;
    if (owns_items(f)) {
        linklist_deleteindex(f->list, index);
        return nullptr;
    }
    // Chucking unlinks the item without freeing it, so the caller gets a pointer that is still
    // good.
    linklist_chuckindex(f->list, index);
    return item;
}

// Both outputs are reset before the checks, so a failure or an empty fifo leaves 0 and null.
// Otherwise the caller gets a new array to free with sysmem_freeptr; the items themselves stay in
// the fifo.
t_errorcode getall(t_fifo* f, long* count, void*** items, bool newest_first)
{
    if (count)
        *count = 0;
    if (items)
        *items = nullptr;
    if (!f || !count || !items)
        return QOR_ERR_INVALID_PTR;
    const long n = count_of(f);
    if (n <= 0)
        return QOR_ERR_NONE;
    auto** out = reinterpret_cast<void**>(sysmem_newptr(static_cast<t_ptr_int>(n * sizeof(void*))));
    if (!out)
        return QOR_ERR_OUT_OF_MEM;
    const long got = static_cast<long>(linklist_makearray(f->list, out, n));
    // The list is stored newest first, so the other order swaps the ends inward: c b a becomes a b
    // c.
    if (!newest_first)
        for (long i = 0, j = got - 1; i < j; ++i, --j)
            std::swap(out[i], out[j]);
    *count = got;
    *items = out;
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

t_fifo* fifo_new(long length)
{
    std::call_once(s_fifo_once, fifo_makeclass);
    if (!s_fifo_class)
        return nullptr;
    auto* f = static_cast<t_fifo*>(object_alloc(s_fifo_class));
    if (!f)
        return nullptr;
    f->list = linklist_new();
    f->length = length < 0 ? 0 : length;
    f->flags = FIFO_FLAG_NOTOWNER;
    if (!f->list) {
        // fifo_free runs as the class's free method here and returns at once, because the list is
        // null.
        object_free(f);
        return nullptr;
    }
    return f;
}

// Called by object_free through the class. The items are dealt with first, by the ownership rule
// in fifo_clear, and the list object after them.
void fifo_free(t_fifo* f)
{
    if (!f || !f->list)
        return;
    fifo_clear(f);
    object_free(f->list);
    f->list = nullptr;
}

// Nothing is freed here; the new value counts from the next drop or clear on, for items already in
// the list too.
void fifo_setflags(t_fifo* f, long flags)
{
    if (f)
        f->flags = flags;
}

long fifo_getlength(t_fifo* f)
{
    return f ? f->length : 0;
}

t_linklist* fifo_getlist(t_fifo* f)
{
    return f ? f->list : nullptr;
}

long fifo_getitemcount(t_fifo* f)
{
    return f ? count_of(f) : 0;
}

long fifo_getavailablespace(t_fifo* f)
{
    return f ? f->length - count_of(f) : 0;
}

// Inserts first and trims after. With length 3 and c b a, adding d gives d c b a; the count 4 is
// over 3, so index 3 (a) goes. The caller gets a back if the fifo does not own it, otherwise null.
// With length 0 the new item itself is dropped at once.
void* fifo_add(t_fifo* f, void* item)
{
    if (!f)
        return nullptr;
    linklist_insertindex(f->list, item, 0);
    const long n = count_of(f);
    if (n > f->length)
        return drop_index(f, n - 1);
    return nullptr;
}

// Each call makes a new atom array. In a fifo that does not own its items, the array pushed out is
// returned and must be freed by the caller.
void* fifo_addatoms(t_fifo* f, long count, t_atom* atoms)
{
    if (!f)
        return nullptr;
    t_atomarray* a = atomarray_new(count, atoms);
    if (!a)
        return nullptr;
    return fifo_add(f, a);
}

void* fifo_add_unique(t_fifo* f, void* item)
{
    if (!f)
        return nullptr;
    const long index = static_cast<long>(linklist_objptr2index(f->list, item));
    if (index == 0)
        return nullptr;
    // The item is chucked and not deleted, even in an owning fifo, because the same pointer goes
    // back in at the front.
    if (index > 0)
        linklist_chuckindex(f->list, index);
    return fifo_add(f, item);
}

// The item leaves without being freed whatever the flags say; from here on it is the caller's.
void* fifo_remove_newest(t_fifo* f)
{
    if (!f)
        return nullptr;
    void* item = linklist_getindex(f->list, 0);
    if (item)
        linklist_chuckindex(f->list, 0);
    return item;
}

void* fifo_remove_oldest(t_fifo* f)
{
    if (!f)
        return nullptr;
    const long n = count_of(f);
    if (n <= 0)
        return nullptr;
    void* item = linklist_getindex(f->list, n - 1);
    linklist_chuckindex(f->list, n - 1);
    return item;
}

// In a fifo that does not own its items the removed pointer is not returned, so the caller must
// know it already.
void fifo_deleteindex(t_fifo* f, long index)
{
    if (!f || index < 0 || index >= count_of(f))
        return;
    drop_index(f, index);
}

void fifo_setlength(t_fifo* f, long length)
{
    if (!f)
        return;
    f->length = length < 0 ? 0 : length;
    // Items cut off are freed when the fifo owns them, so shrinking never leaks.
    for (long n = count_of(f); n > f->length; n = count_of(f))
        drop_index(f, n - 1);
}

void fifo_clear(t_fifo* f)
{
    if (!f || !f->list)
        return;
    if (owns_items(f)) {
        linklist_clear(f->list);
        return;
    }
    // The chucked list is replaced by a new one, so a pointer got earlier from fifo_getlist is no
    // longer this fifo's list.
    linklist_chuck(f->list);
    f->list = linklist_new();
}

void* fifo_getindex_newestfirst(t_fifo* f, long i)
{
    if (!f || i < 0 || i >= f->length || i >= count_of(f))
        return nullptr;
    return linklist_getindex(f->list, i);
}

void* fifo_getindex_oldestfirst(t_fifo* f, long i)
{
    if (!f || i < 0 || i >= f->length)
        return nullptr;
    // Counts back from the end: with 3 items, i 0 is index 2, the oldest.
    const long index = count_of(f) - 1 - i;
    if (index < 0)
        return nullptr;
    return linklist_getindex(f->list, index);
}

void* fifo_getnewest(t_fifo* f)
{
    return fifo_getindex_newestfirst(f, 0);
}

void* fifo_getoldest(t_fifo* f)
{
    return fifo_getindex_oldestfirst(f, 0);
}

t_errorcode fifo_getall_newestfirst(t_fifo* f, long* count, void*** items)
{
    return getall(f, count, items, true);
}

t_errorcode fifo_getall_oldestfirst(t_fifo* f, long* count, void*** items)
{
    return getall(f, count, items, false);
}

long fifo_contains(t_fifo* f, void* item)
{
    return f && linklist_objptr2index(f->list, item) >= 0 ? 1 : 0;
}

void fifo_symbols_fromatoms(t_fifo* f, long count, t_atom* atoms, long flags)
{
    if (!f || !atoms || count <= 0)
        return;
    const bool forward = flags & FIFO_SYMBOLS_FIRSTTOLAST;
    for (long k = 0; k < count; ++k) {
        // Without the first-to-last flag the atoms are added from the end, so atoms[0] goes in
        // last and becomes the newest. That matches the order fifo_symbols_toatoms_newestfirst
        // writes, so a saved list comes back the same way round.
        t_symbol* s = atom_getsym(&atoms[forward ? k : count - 1 - k]);
        void* dropped = (flags & FIFO_SYMBOLS_UNIQUE) ? fifo_add_unique(f, s) : fifo_add(f, s);
        (void)dropped;   // symbols are never freed
    }
}

// The outputs are left untouched when the fifo is empty or memory runs out, so the caller must set
// them to 0 and null first, and free the array afterwards.
void fifo_symbols_toatoms_newestfirst(t_fifo* f, long* count, t_atom** atoms)
{
    if (!f || !count || !atoms)
        return;
    const long n = count_of(f);
    if (n <= 0)
        return;
    auto* out = reinterpret_cast<t_atom*>(sysmem_newptrclear(static_cast<t_ptr_int>(n * sizeof(t_atom))));
    if (!out)
        return;
    for (long i = 0; i < n; ++i)
        atom_setsym(&out[i], static_cast<t_symbol*>(linklist_getindex(f->list, i)));
    *count = n;
    *atoms = out;
}

t_errorcode fifo_symbols_writedictionary(t_fifo* f, t_symbol* key, const char* filename, short path)
{
    if (!f || !key || !filename)
        return QOR_ERR_INVALID_PTR;
    long n = 0;
    t_atom* atoms = nullptr;
    fifo_symbols_toatoms_newestfirst(f, &n, &atoms);
    // An empty fifo writes nothing and reports no error; a file from an earlier save stays as it
    // is.
    if (!n || !atoms)
        return QOR_ERR_NONE;
    t_errorcode err = QOR_ERR_OUT_OF_MEM;
    if (t_dictionary* d = dictionary_new()) {
        dictionary_appendatoms(d, key, n, atoms);
        err = dictionary_write(d, filename, path);
        object_free(d);
    }
    sysmem_freeptr(atoms);
    return err;
}

t_errorcode fifo_symbols_readdictionary(t_fifo* f, t_symbol* key, const char* filename, short path, long flags)
{
    if (!f || !key || !filename)
        return QOR_ERR_INVALID_PTR;
    // Symbols must never be freed, so ownership is switched off before the clear below. This
    // happens even when the read then fails, but the old items are then kept.
    f->flags = FIFO_FLAG_NOTOWNER;
    t_dictionary* d = nullptr;
    t_errorcode err = dictionary_read(filename, path, &d);
    if (!d)
        return err ? err : static_cast<t_errorcode>(QOR_ERR_GENERIC);
    if (!(flags & FIFO_SYMBOLS_KEEP))
        fifo_clear(f);
    long n = 0;
    t_atom* atoms = nullptr;
    // A file without the key is no error: the fifo is simply left cleared, or as it was with the
    // keep flag.
    if (dictionary_getatoms(d, key, &n, &atoms) == QOR_ERR_NONE)
        fifo_symbols_fromatoms(f, n, atoms, flags);
    object_free(d);
    return QOR_ERR_NONE;
}

QOR_END_C
