// Entry points of older plug-ins (see oldentries.h and qor/qor_legacycalls.h):
// what still means something answers from the platform's state, the rest
// says plainly that it is gone and answers a fixed value, so an old plug-in
// keeps loading and fails visibly instead of crashing.
#include "core/app/oldentries.h"

#include <atomic>
#include <cstring>

#include "core/app/keystate.h"
#include "qor/qor_atom.h"
#include "qor/qor_json.h"
#include "qor/qor_legacycalls.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systime.h"

namespace {

std::atomic<t_buttonlock_query> s_buttonlock{nullptr};
std::atomic<t_key_query> s_key{nullptr};
t_uint64 s_last_tick = 0;   // UniqueTickCount's last answer

long buttonlock()
{
    // Loaded once into a local: the query may be replaced by null from another thread between the
    // test and the call.
    if (t_buttonlock_query q = s_buttonlock.load(std::memory_order_acquire))
        return q();
    return 0;
}

void unsupported(const char* name)
{
    bug("%s: unsupported in this version", name);
}

}  // namespace

QOR_BEGIN_C

// --- cursors ---------------------------------------------------------------

#define QOR_GONE_CURSOR(name) \
    void name(void) { bug(#name ": not supported"); }
QOR_GONE_CURSOR(arrowcursor)
QOR_GONE_CURSOR(waitcursor)
QOR_GONE_CURSOR(editcursor)
QOR_GONE_CURSOR(handcursor)
QOR_GONE_CURSOR(crosscursor)
QOR_GONE_CURSOR(pencilcursor)
QOR_GONE_CURSOR(blankcursor)
QOR_GONE_CURSOR(nocursor)
QOR_GONE_CURSOR(fourgrowcursor)
QOR_GONE_CURSOR(twogrowcursor)
QOR_GONE_CURSOR(diaggrowcursor)
#undef QOR_GONE_CURSOR

void wind_setcursor(short kind)
{
    // The order is the numbering that callers pass, counted from 1: kind 8 takes kinds[7],
    // fourgrowcursor. nocursor has no number here. A new entry must also raise the upper bound
    // below; a kind outside 1 to 10 is ignored without a console line.
    static void (*const kinds[])(void) = {arrowcursor, waitcursor,   editcursor,     handcursor,
                                          crosscursor, pencilcursor, blankcursor,    fourgrowcursor,
                                          twogrowcursor, diaggrowcursor};
    if (kind >= 1 && kind <= 10)
        kinds[kind - 1]();
}

// --- keys, mouse and ticks -------------------------------------------------

void keystate_setbuttonlockquery(t_buttonlock_query query)
{
    s_buttonlock.store(query, std::memory_order_release);
}

void keystate_setkeyquery(t_key_query query)
{
    s_key.store(query, std::memory_order_release);
}

short AnyKeyDown(void)
{
    // A fixed answer: the installed key query takes one key code at a time, and it is not asked
    // here.
    return 0;
}

short IsKeyDown(short keycode)
{
    // The query answers a long, so it is reduced to 1 or 0 before it becomes a short; a plain
    // conversion could cut a non-zero answer such as 65536 down to 0.
    if (t_key_query q = s_key.load(std::memory_order_acquire))
        return q(keycode) ? 1 : 0;
    return 0;
}

short IsLeftMouseButtonDown(void)
{
    return (buttonlock() & 1) ? 1 : 0;
}

short AlphaLockDown(void)
{
    return (buttonlock() & 2) ? 1 : 0;
}

short CurrentOptionKeysDown(void)
{
    // Builds the same modifier word as qor_classicmodifiers, but from live state: shift and option
    // held give 512 + 2048 = 2560. Each test asks its query again, so the word is not one
    // snapshot, and a key that moves during the call may or may not be counted.
    short mask = 0;
    if (CmdKeyDown())
        mask |= 256;
    if (ShiftKeyDown())
        mask |= 512;
    if (AlphaLockDown())
        mask |= 1024;
    if (OptionKeyDown())
        mask |= 2048;
    if (CtrlKeyDown())
        mask |= 4096;
    return mask;
}

t_uint64 UniqueTickCount(void)
{
    const t_uint64 now = systime_ticks();
    // Strictly increasing even when the clock stands still or falls behind the last answer. With a
    // last answer of 100 and the clock still at 100, two calls give 101 and 102; once the clock
    // reads 103, the answer is 103 again. The update is a plain read and write, hence one thread
    // at a time.
    s_last_tick = now > s_last_tick ? now : s_last_tick + 1;
    return s_last_tick;
}

// --- drawing and sound loops of older plug-ins ------------------------------

void plug_setloopfun(void*)
{
    bug("plug_setloopfun: no longer supported in qor 5.");
}

void CopyFromGWorld(void*, void*, void*, void*)
{
    bug("CopyFromGWorld: not supported on 64 bit build of qor");
}

void drawstr(const char*)
{
    bug("drawstr: no longer supported");
}

void* GWorldFromPict(void*)
{
    bug("GWorldFromPict: no longer supported");
    return nullptr;
}

void collective_load(void) {}

// --- image import ----------------------------------------------------------

#define QOR_GONE_IMAGE(type, name, params, answer) \
    type name params                               \
    {                                              \
        unsupported(#name);                        \
        return answer;                             \
    }
// The last macro argument is the fixed answer: the two flags calls give 0, qti_extra_new gives
// null and the others here give -1. The getters write nothing through their pointers, so a
// caller's variable keeps whatever it held before.
QOR_GONE_IMAGE(short, qtimage_open, (void*, short, void**, void*), -1)
QOR_GONE_IMAGE(short, handle2tempfile, (void*, void*, short*), -1)
QOR_GONE_IMAGE(short, qtimage_getrect, (void*, short, void*, void*), -1)
QOR_GONE_IMAGE(void*, qti_extra_new, (void), nullptr)
QOR_GONE_IMAGE(long, qti_extra_flags_set, (void*, long), 0)
QOR_GONE_IMAGE(long, qti_extra_flags_get, (void*, long*), 0)
QOR_GONE_IMAGE(long, qti_extra_time_set, (void*, double), -1)
QOR_GONE_IMAGE(long, qti_extra_time_get, (void*, double*), -1)
QOR_GONE_IMAGE(long, qti_extra_scalemode_set, (void*, long), -1)
QOR_GONE_IMAGE(long, qti_extra_scalemode_get, (void*, long*), -1)
QOR_GONE_IMAGE(long, qti_extra_rect_set, (void*, void*), -1)
QOR_GONE_IMAGE(long, qti_extra_rect_get, (void*, void*), -1)
QOR_GONE_IMAGE(long, qti_extra_pixelformat_set, (void*, long), -1)
QOR_GONE_IMAGE(long, qti_extra_pixelformat_get, (void*, long*), -1)
QOR_GONE_IMAGE(long, qti_extra_matrix_set, (void*, void*), -1)
QOR_GONE_IMAGE(long, qti_extra_matrix_get, (void*, void*), -1)
#undef QOR_GONE_IMAGE

void qti_extra_free(void*)
{
    unsupported("qti_extra_free");
}

// --- update checker --------------------------------------------------------

void* qorupdatechecker_new(t_object*)
{
    return nullptr;
}

void qorupdatechecker_startcheck(void) {}

// --- helpers ---------------------------------------------------------------

void** CFMFunctionPointerForMachOFunctionPointer(void* fn)
{
    // The cleared allocation is what makes the second word 0, since only the first is written. A
    // failed allocation is passed on as null.
    auto** block = reinterpret_cast<void**>(sysmem_newptrclear(2 * sizeof(void*)));
    if (block)
        block[0] = fn;
    return block;
}

void atom_copy(long count, const t_atom* src, t_atom* dst)
{
    // memmove lets the two ranges overlap, so atoms can be shifted within one array. The count is
    // tested before the cast because a negative one would become a huge size.
    if (count > 0 && src && dst)
        std::memmove(dst, src, static_cast<size_t>(count) * sizeof(t_atom));
}

method my_object_getmethod(void* x, t_symbol* s)
{
    // Asking with no object and no selector yields the default method, fetched once on the first
    // call. Comparing against it below turns "only the default" into null, so callers can test the
    // result directly.
    static const method fallback = object_getmethod(nullptr, nullptr);   // what every object has
    const method m = object_getmethod(x, s);
    return m == fallback ? nullptr : m;
}

t_object* atom_getobjclass(const t_atom* a, t_symbol* classname)
{
    if (!a || a->a_type != A_OBJ || !a->a_w.w_obj || !classname)
        return nullptr;
    t_object* o = a->a_w.w_obj;
    t_symbol* name_space = nullptr;
    t_symbol* name = nullptr;
    // The registry search goes by the pointer value and must come before object_classname, which
    // needs a live object. The two names are only there to receive the search's results.
    if (object_findregisteredbyptr(&name_space, &name, o) != QOR_ERR_NONE)
        return nullptr;
    return object_classname(o) == classname ? o : nullptr;
}

long atom_arg_getobjclass(t_object** out, long index, long count, const t_atom* av, t_symbol* classname)
{
    if (!out || !av || count <= 0 || index < 0 || index >= count)
        return -1;
    *out = atom_getobjclass(av + index, classname);
    // This -1 comes with *out already set to null, unlike the early return above, which does not
    // touch it.
    return *out ? 0 : -1;
}

void postdictionary(t_object* d)
{
    if (!d)
        return;
    t_jsonwriter* w = jsonwriter_new();
    if (!w)
        return;
    t_handle h = nullptr;
    // The steps run in order and stop at the first failure, in which case nothing is posted. The
    // text goes through "%s" so that percent signs inside the JSON are not read as format
    // directives.
    if (jsonwriter_writedictionary(w, reinterpret_cast<t_dictionary*>(d)) == QOR_ERR_NONE &&
        jsonwriter_getoutput(w, &h) == QOR_ERR_NONE && h && *h)
        post("%s", *h);
    // Reached after a failed write as well, so the writer is freed on each path that created it.
    object_free(w);
}

void postargs(long count, t_atom* av)
{
    char* text = nullptr;
    long size = 0;
    // Null text and zero size leave the allocation to atom_gettext, so the buffer is released here
    // after posting.
    if (count > 0 && av && atom_gettext(count, av, &size, &text, 0) == QOR_ERR_NONE && text) {
        post(" %s ", text);
        sysmem_freeptr(text);
    } else {
        // An empty list, or one that cannot be turned into text, still gives a console line.
        post(" ");
    }
}

QOR_END_C
