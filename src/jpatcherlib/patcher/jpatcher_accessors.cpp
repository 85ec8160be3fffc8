// The patcher library's symbol constants and start-up, the patcher class's
// attributes that the accessors read, the accessor functions (one call
// through the attribute of that name), the attribute helpers for points,
// sizes, rectangles and colours, the legacy box palette and the dictionary
// helpers for points, rectangles and colours.
//
// Main thread. Setters of rectangles, points and colours round each value
// through single precision; getters of fixed-size values answer -1 when the
// attribute gives another number of values and leave the caller's storage
// unchanged.
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/object/attr_decl.h"
#include "core/object/internal_linkage.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jbogus.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jnewobj.h"
#include "jpatcherlib/patcher/jpatcher_classfactory.h"
#include "jpatcherlib/patcher/jpatcher_accessors.h"
#include "jpatcherlib/patcher/jpatcher_dirty.h"
#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/patcher/legacypatcher.h"
#include "qor/qor_attr.h"
#include "qor/qor_collective.h"
#include "qor/qor_obex.h"
#include "qor/qor_preferences.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_linklist.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

// The X-macro list expands twice: here into one null global pointer per name, and in
// jpatcher_syms_init into the gensym call that fills it. Adding a name to the list is therefore
// enough to get both. Until that function has run every pointer is null, so an accessor called
// earlier passes a null attribute name.
QOR_BEGIN_C
#define QOR_JPATCHER_SYM_DEF(n) t_symbol* ps_##n = nullptr;
QOR_JPATCHER_SYMS(QOR_JPATCHER_SYM_DEF)
#undef QOR_JPATCHER_SYM_DEF
t_symbol* ps_empty = nullptr;
// These stand outside the list because the list's macro makes the symbol text from the identifier
// itself, which here would give the literal text "poundP". They take their values from other
// QOR_CSYM entries instead.
t_symbol* ps_poundP = nullptr;
t_symbol* ps_poundB = nullptr;
QOR_END_C

namespace {

// Guards the filling of the ps_ pointers, so that start-up may be requested more than once without
// repeating the work.
std::once_flag s_syms_once;

// Gets storage for n atoms through the caller's count and array pointers. It answers true only if
// the allocation reports no error and the array is non-null, so a getter may write to *av at once
// after a true answer.
bool room(long* ac, t_atom** av, long n)
{
    char alloc = 0;
    return atom_alloc_array(n, ac, av, &alloc) == QOR_ERR_NONE && *av;
}

inline t_jpatcher* jp(void* x)
{
    return static_cast<t_jpatcher*>(x);
}

using getfn = t_errorcode (*)(t_jpatcher*, t_object*, long*, t_atom**);
using setfn = t_errorcode (*)(t_jpatcher*, t_object*, long, t_atom*);

using qor::add_attr;

// Common tail of the single-value getters below: obtain room for one atom, store it, then set the
// count. On failure nothing is written through *av.
t_errorcode one(long* ac, t_atom** av, const t_atom& a)
{
    if (!room(ac, av, 1))
        return QOR_ERR_GENERIC;
    **av = a;
    *ac = 1;
    return QOR_ERR_NONE;
}

// A null pointer is accepted and becomes an object atom holding null. The getters rely on that to
// answer "no such object", for instance for an empty box list.
t_atom objatom(void* o)
{
    t_atom a;
    atom_setobj(&a, static_cast<t_object*>(o));
    return a;
}

// A null symbol becomes the empty symbol, so readers of these attributes do not receive a symbol
// atom with a null pointer. A getter that must tell null from empty has to test before calling
// this, as parentclass does.
t_atom symatom(t_symbol* s)
{
    t_atom a;
    atom_setsym(&a, s ? s : ps_empty);
    return a;
}

t_atom longatom(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

// Setter that accepts any value, changes nothing and reports success, so a caller that sets the
// attribute sees no error.
t_errorcode ignore_set(t_jpatcher*, t_object*, long, t_atom*)
{
    return QOR_ERR_NONE;
}

// Null for a missing list as well as for an empty one, so the getters need no check of their own
// on a patcher whose list has not been made.
void* first_of(t_linklist* l)
{
    return l && linklist_getsize(l) > 0 ? linklist_getindex(l, 0) : nullptr;
}

// The item starts as null, which is the answer when there is no list.
void* last_of(t_linklist* l)
{
    void* item = nullptr;
    if (l)
        linklist_last(l, &item);
    return item;
}

// --- fixed-size attribute values -------------------------------------------------

t_errorcode get_doubles(void* x, t_symbol* s, long n, double* out)
{
    // Null arguments are refused before the attribute is touched. This is the null check that the
    // rectangle and pair accessors depend on, since several of them pass the object straight
    // through.
    if (!x || !s || !out)
        return QOR_ERR_GENERIC;
    // Starting with no array makes the attribute supply one. That array belongs to this function
    // and is freed below, whether or not the values were accepted.
    long ac = 0;
    t_atom* av = nullptr;
    t_errorcode err = object_attr_getvalueof(x, s, &ac, &av);
    // The count must match exactly: asking for 2 values from an attribute of 4 fails rather than
    // taking the first two. The output is written only in this branch, so it stays as it was on
    // any error.
    if (err == QOR_ERR_NONE && ac == n && av) {
        for (long i = 0; i < n; ++i)
            out[i] = atom_getfloat(av + i);
    } else if (err == QOR_ERR_NONE) {
        // The read itself worked but gave the wrong number of values or no array, so success is
        // turned into a generic error.
        err = QOR_ERR_GENERIC;
    }
    // Tested separately from the error code, because an array may have been handed over even when
    // the values are refused.
    if (av)
        sysmem_freeptr(av);
    return err;
}

// Writes n numbers to the attribute in one call. With single set, each value passes through float
// first, so 0.1 is stored as about 0.10000000149; without it the double goes in unchanged. The
// callers here pass an n of 2 or 4.
t_errorcode set_doubles(void* x, t_symbol* s, long n, const double* in, bool single)
{
    if (!x || !s || !in)
        return QOR_ERR_GENERIC;
    // Fixed room for four atoms, and n is not checked against it: a caller with more values must
    // enlarge this array first.
    t_atom av[4];
    for (long i = 0; i < n; ++i)
        atom_setfloat(av + i, single ? static_cast<double>(static_cast<float>(in[i])) : in[i]);
    return object_attr_setvalueof(x, s, n, av);
}

// Each row holds red, green and blue as bytes from 0 to 255. Row order matters, because the two
// box colour functions near the end of the file translate between row numbers and colours. Row 0
// is also the fallback for an index outside the table.
const unsigned char kPalette[16][3] = {
    {255, 255, 255}, {204, 156, 97}, {255, 189, 156}, {204, 140, 140}, {255, 156, 156}, {255, 227, 23},
    {40, 204, 140},  {74, 156, 97},  {97, 156, 156},  {156, 179, 255}, {194, 181, 207}, {153, 153, 255},
    {102, 102, 204}, {153, 102, 153}, {255, 92, 174}, {255, 138, 215},
};

}  // namespace

QOR_BEGIN_C

void jpatcher_syms_init(void)
{
    // Later calls return without doing anything, and a call made while another is still filling
    // the pointers waits until they are all set.
    std::call_once(s_syms_once, [] {
#define QOR_JPATCHER_SYM_INIT(n) ps_##n = gensym(#n);
        QOR_JPATCHER_SYMS(QOR_JPATCHER_SYM_INIT)
#undef QOR_JPATCHER_SYM_INIT
        ps_empty = QOR_CSYM(empty);
        ps_poundP = QOR_CSYM(hash_P);
        ps_poundB = QOR_CSYM(hash_B);
    });
}

// The attributes of the patcher that the accessors and the views read.
QOR_INTERNAL void jpatcher_attrs_init(t_class* c)
{
    // Entries with null functions and an offset are read straight from the patcher's field;
    // entries with a lambda compute their value at each read and have no field of their own to
    // keep in step. This flag pair marks the setting side as opaque for the derived or internally
    // managed values.
    constexpr long kRead = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    add_attr(c, "box", "object", 0, nullptr, nullptr, offsetof(t_jpatcher, p_box));
    add_attr(c, "count", "long", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) { return one(ac, av, longatom(jpatcher_getcount(p))); },
             nullptr);
    // Taken from the box list at the time of reading, so it follows insertions, removals and
    // reordering without any update here.
    add_attr(c, "firstobject", "object", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) { return one(ac, av, objatom(first_of(p->p_boxes))); },
             nullptr);
    add_attr(c, "lastobject", "object", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) { return one(ac, av, objatom(last_of(p->p_boxes))); },
             nullptr);
    add_attr(c, "firstline", "object", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) { return one(ac, av, objatom(first_of(p->p_lines))); },
             nullptr);
    add_attr(c, "firstview", "object", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) { return one(ac, av, objatom(first_of(p->p_views))); },
             nullptr);
    add_attr(c, "parentpatcher", "object", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) {
                 return one(ac, av, objatom(jpatcher_getparentpatcher(p)));
             },
             nullptr);
    add_attr(c, "toppatcher", "object", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) { return one(ac, av, objatom(jpatcher_gettoppatcher(p))); },
             nullptr);
    add_attr(c, "parentclass", "symbol", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) {
                 // With no parent class the answer is a null object atom. symatom would turn the
                 // null into the empty symbol, and the reader could no longer tell "no parent"
                 // from an empty name.
                 t_symbol* s = jpatcher_getparentclass(p);
                 return s ? one(ac, av, symatom(s)) : one(ac, av, objatom(nullptr));
             },
             nullptr);
    add_attr(c, "qorclass", "symbol", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) { return one(ac, av, symatom(object_classname(p))); },
             nullptr);
    // Read directly from the field, so the reader gets the patcher's own pointer, null included.
    add_attr(c, "controller", "object", kRead, nullptr, nullptr, offsetof(t_jpatcher, p_controller));
    // every patcher of this program is locked: the setter keeps the value
    add_attr(c, "locked", "char", 0, nullptr, ignore_set, offsetof(t_jpatcher, p_locked));
    add_attr(c, "presentation", "char", 0, nullptr, nullptr, offsetof(t_jpatcher, p_presentation));
    add_attr(c, "imprint", "char", 0, nullptr, nullptr, offsetof(t_jpatcher, p_imprint));
    add_attr(c, "cansave", "char", kRead, nullptr, nullptr, offsetof(t_jpatcher, p_cansave));
    add_attr(c, "noedit", "char", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) {
                 // An abstraction counts as not editable unless modification is allowed. With
                 // p_noedit 0 and p_abstraction 1, the answer is 1 when p_allowmod is 0 and 0 when
                 // it is 1. A set p_noedit gives 1 whatever the other two hold.
                 return one(ac, av, longatom(p->p_noedit || (p->p_abstraction && !p->p_allowmod)));
             },
             nullptr);
    add_attr(c, "fileversion", "long", kRead, nullptr, nullptr, offsetof(t_jpatcher, p_fileversion));
    // The value read comes from jpatcher_getdirty and not from the last number written, so reading
    // after a write need not return the same number.
    add_attr(c, "dirty", "char", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) { return one(ac, av, longatom(jpatcher_getdirty(p))); },
             [](t_jpatcher* p, t_object*, long ac, t_atom* av) {
                 // the state follows the editing history; 0 marks the present
                 // state of the tree as clean, any other value marks the patcher
                 // as holding something unsaved until the next clean mark
                 if (ac > 0 && av) {
                     if (atom_getlong(av) == 0)
                         jpatcher_markclean(p);
                     else
                         jpatcher_markunsaved(p);
                 }
                 // Called after the mark has been made, and also when no argument was given, so an
                 // empty set still refreshes the state.
                 jpatcher_updatedirty(p);
                 return static_cast<t_errorcode>(QOR_ERR_NONE);
             });
    add_attr(c, "collective", "object", 0,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) { return one(ac, av, objatom(p->p_collective)); },
             [](t_jpatcher* p, t_object*, long ac, t_atom* av) {
                 // Only an object atom is accepted; a symbol or number is refused before the held
                 // collective changes. An object atom holding null passes this test and is handed
                 // on as null.
                 if (ac < 1 || !av || atom_gettype(av) != A_OBJ)
                     return static_cast<t_errorcode>(QOR_ERR_GENERIC);
                 // The change goes through jpatcher_holdcollective rather than by assigning
                 // p_collective here, so whatever that function does when the held object changes
                 // is not bypassed.
                 jpatcher_holdcollective(p, static_cast<t_object*>(atom_getobj(av)));
                 return static_cast<t_errorcode>(QOR_ERR_NONE);
             });
    add_attr(c, "filepath", "symbol", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) { return one(ac, av, symatom(jpatcher_getfilepath(p))); },
             nullptr);
    // the file a Save writes into: the patcher's own, else its nearest holder's
    add_attr(c, "savefilepath", "symbol", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) {
                 return one(ac, av, symatom(jpatcher_getsavefilepath(p)));
             },
             nullptr);
    add_attr(c, "name", "symbol", 0, nullptr, nullptr, offsetof(t_jpatcher, p_name));
    // Reading uses the field at the offset; only setting needs code, because a new title must be
    // announced.
    add_attr(c, "title", "symbol", 0,
             nullptr,
             [](t_jpatcher* p, t_object*, long ac, t_atom* av) {
                 if (ac < 1 || !av || atom_gettype(av) != A_SYM)
                     return static_cast<t_errorcode>(QOR_ERR_GENERIC);
                 p->p_title = atom_getsym(av);
                 // The notification follows the assignment, so a listener that reads the title in
                 // response sees the new one. Swapping the two lines would show it the old title.
                 jpatcher_patchernotify(p, ps_title);
                 return static_cast<t_errorcode>(QOR_ERR_NONE);
             },
             offsetof(t_jpatcher, p_title));
    add_attr(c, "filename", "symbol", kRead,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) {
                 // A patcher whose file name is the empty symbol answers with its title, so an
                 // unsaved patcher can still be named.
                 return one(ac, av, symatom(p->p_filename != ps_empty ? p->p_filename : p->p_title));
             },
             nullptr);
    add_attr(c, "default_fontname", "symbol", 0, nullptr, nullptr, offsetof(t_jpatcher, p_default_fontname));
    add_attr(c, "default_fontsize", "float64", 0, nullptr, nullptr, offsetof(t_jpatcher, p_default_fontsize));
    // Goes through functions instead of an offset because the field is handled as a 32-bit integer
    // while the attribute is declared as long.
    add_attr(c, "default_fontface", "long", 0,
             [](t_jpatcher* p, t_object*, long* ac, t_atom** av) { return one(ac, av, longatom(p->p_default_fontface)); },
             [](t_jpatcher* p, t_object*, long ac, t_atom* av) {
                 if (ac < 1 || !av)
                     return static_cast<t_errorcode>(QOR_ERR_GENERIC);
                 // The value is narrowed to 32 bits on the way in.
                 p->p_default_fontface = static_cast<t_int32>(atom_getlong(av));
                 return static_cast<t_errorcode>(QOR_ERR_NONE);
             });
    add_attr(c, "classnamespace", "symbol", 0, nullptr, nullptr, offsetof(t_jpatcher, p_classnamespace));
    // This attribute and "rect" below share the field p_defrect. Setting either one changes what
    // the other reads, and no separate current rectangle is kept here.
    qor::add_array_attr(c, "defrect", QOR_CSYM(float64), 4, 0, nullptr, nullptr, offsetof(t_jpatcher, p_defrect));
    qor::add_array_attr(c, "rect", QOR_CSYM(float64), 4, 0, nullptr, nullptr, offsetof(t_jpatcher, p_defrect));
    qor::add_array_attr(c, "bgcolor", QOR_CSYM(float64), 4, 0, nullptr, nullptr, offsetof(t_jpatcher, p_bgcolor));
    qor::add_array_attr(c, "editing_bgcolor", QOR_CSYM(float64), 4, 0, nullptr, nullptr, offsetof(t_jpatcher, p_editing_bgcolor));
    qor::add_array_attr(c, "default_plcolor", QOR_CSYM(float64), 4, 0, nullptr, nullptr, offsetof(t_jpatcher, p_default_plcolor));
    // Two values, unlike the four of the arrays above. jpatcher_get_gridsize asks for exactly two,
    // so the size here and the count there must change together.
    qor::add_array_attr(c, "gridsize", QOR_CSYM(float64), 2, 0, nullptr, nullptr, offsetof(t_jpatcher, p_gridsize));
}

// ---------------------------------------------------------------------------
// Attribute helpers

t_errorcode object_attr_getpt(void* x, t_symbol* s, t_pt* pt)
{
    double v[2];
    // The output pointer is checked first; the object and the name are checked inside get_doubles.
    // The local array is uninitialised and is read only after success.
    const t_errorcode err = pt ? get_doubles(x, s, 2, v) : t_errorcode(QOR_ERR_GENERIC);
    if (err == QOR_ERR_NONE)
        *pt = t_pt{v[0], v[1]};
    return err;
}

// Rounds both coordinates through float, which the position setters of boxes do not do.
t_errorcode object_attr_setpt(void* x, t_symbol* s, t_pt* pt)
{
    if (!pt)
        return QOR_ERR_GENERIC;
    const double v[2] = {pt->x, pt->y};
    return set_doubles(x, s, 2, v, true);
}

t_errorcode object_attr_getsize(void* x, t_symbol* s, t_size* size)
{
    double v[2];
    const t_errorcode err = size ? get_doubles(x, s, 2, v) : t_errorcode(QOR_ERR_GENERIC);
    if (err == QOR_ERR_NONE)
        *size = t_size{v[0], v[1]};
    return err;
}

// Width comes first and height second, the order in which object_attr_getsize reads them back.
t_errorcode object_attr_setsize(void* x, t_symbol* s, t_size* size)
{
    if (!size)
        return QOR_ERR_GENERIC;
    const double v[2] = {size->width, size->height};
    return set_doubles(x, s, 2, v, true);
}

t_errorcode object_attr_get_rect(void* x, t_symbol* s, t_rect* r)
{
    double v[4];
    const t_errorcode err = r ? get_doubles(x, s, 4, v) : t_errorcode(QOR_ERR_GENERIC);
    // The four numbers are x, y, width and height, so the last two are extents and not the
    // opposite corner.
    if (err == QOR_ERR_NONE)
        *r = t_rect{v[0], v[1], v[2], v[3]};
    return err;
}

t_errorcode object_attr_set_rect(void* x, t_symbol* s, t_rect* r)
{
    if (!r)
        return QOR_ERR_GENERIC;
    const double v[4] = {r->x, r->y, r->width, r->height};
    return set_doubles(x, s, 4, v, true);
}

// Reads up to four numbers; a colour given as three has alpha 1. Answers 0
// when at least one value was read, 1 when none was.
t_errorcode object_attr_getjrgba(void* x, t_symbol* s, t_jrgba* c)
{
    if (!c)
        return 1;
    // Opaque black is the starting point, and components that the attribute does not supply are
    // meant to keep these values.
    double v[4] = {0, 0, 0, 1};
    const long n = object_attr_getdouble_array(x, s, 4, v);
    // The caller's colour is left alone here, so it can be preset with a default before the call.
    if (n <= 0)
        return 1;
    // Sets alpha to 1 again when exactly three numbers were read, so the result does not depend on
    // what the read left in the fourth place.
    if (n == 3)
        v[3] = 1;
    *c = t_jrgba{v[0], v[1], v[2], v[3]};
    return 0;
}

// A null colour gives QOR_ERR_INVALID_PTR, not the generic error used by the other setters here,
// so callers should test for "not QOR_ERR_NONE" rather than for one code.
t_errorcode object_attr_setjrgba(void* x, t_symbol* s, const t_jrgba* c)
{
    if (!c)
        return QOR_ERR_INVALID_PTR;
    double v[4] = {c->red, c->green, c->blue, c->alpha};
    return object_attr_setdouble_array(x, s, 4, v);
}

// Same result convention as object_attr_getjrgba: 0 when something was read and 1 otherwise, with
// the colour untouched in the second case.
t_errorcode object_attr_getcolor(void* x, t_symbol* s, t_jrgba* c)
{
    return object_attr_getjrgba(x, s, c);
}

t_errorcode object_attr_setcolor(void* x, t_symbol* s, t_jrgba* c)
{
    return object_attr_setjrgba(x, s, c);
}

// ---------------------------------------------------------------------------
// Box accessors

static t_symbol* get_sym(void* x, t_symbol* s)
{
    return x ? object_attr_getsym(x, s) : nullptr;
}

// A null object gives null, so accessor calls can be chained, as in asking for the controller of a
// box's parent, without a test between the steps.
static t_object* get_obj(void* x, t_symbol* s)
{
    return x ? object_attr_getobj(x, s) : nullptr;
}

// A null object answers 0, which a caller cannot tell from an attribute that is off.
static char get_char(void* x, t_symbol* s)
{
    return x ? static_cast<char>(object_attr_getchar(x, s)) : 0;
}

// The cast to an unsigned byte comes before the widening. Where char is signed, -1 is passed on as
// 255 and not as a negative number, and get_char turns 255 back into -1.
static t_errorcode set_char(void* x, t_symbol* s, char c)
{
    return x ? object_attr_setchar(x, s, static_cast<t_uint8>(c)) : t_errorcode(QOR_ERR_GENERIC);
}

// Gives null in three cases, so callers need a single test: no box, a box without this attribute,
// or a name with no text. The empty symbol is therefore not returned as a name.
t_symbol* jbox_get_varname(t_object* box)
{
    if (!box)
        return nullptr;
    // Held in a local static filled on the first call, so this getter does not depend on
    // jpatcher_syms_init, whereas the setter below uses ps_varname.
    static t_symbol* const varname = QOR_CSYM(varname);
    // The attribute is looked up before it is read, since an object may lack it.
    if (!object_attr_get(box, varname))
        return nullptr;
    t_symbol* s = object_attr_getsym(box, varname);
    return (s && s->s_name && *s->s_name) ? s : nullptr;
}

t_errorcode jbox_set_varname(t_object* box, t_symbol* name)
{
    return box ? object_attr_setsym(box, ps_varname, name) : t_errorcode(QOR_ERR_GENERIC);
}

// The one-line accessors from here on share one pattern: the helper answers null, 0 or a generic
// error for a null box, and otherwise makes one attribute call. The attribute's own getter or
// setter therefore runs, with whatever side effects it has.
t_symbol* jbox_get_id(t_object* box) { return get_sym(box, ps_id); }
t_object* jbox_get_textfield(t_object* box) { return get_obj(box, ps_textfield); }
t_symbol* jbox_get_qorclass(t_object* box) { return get_sym(box, ps_qorclass); }
char jbox_get_hidden(t_object* box) { return get_char(box, ps_hidden); }
t_errorcode jbox_set_hidden(t_object* box, char c) { return set_char(box, ps_hidden, c); }
char jbox_get_background(t_object* box) { return get_char(box, ps_background); }
t_errorcode jbox_set_background(t_object* box, char c) { return set_char(box, ps_background, c); }
char jbox_get_ignoreclick(t_object* box) { return get_char(box, ps_ignoreclick); }
t_errorcode jbox_set_ignoreclick(t_object* box, char c) { return set_char(box, ps_ignoreclick, c); }
char jbox_get_presentation(t_object* box) { return get_char(box, ps_presentation); }
t_errorcode jbox_set_presentation(t_object* box, char c) { return set_char(box, ps_presentation, c); }
char jbox_get_drawfirstin(t_object* box) { return get_char(box, ps_drawfirstin); }
char jbox_get_canhilite(t_object* box) { return get_char(box, ps_canhilite); }
char jbox_get_hinttrack(t_object* box) { return get_char(box, ps_hinttrack); }
t_errorcode jbox_set_hinttrack(t_object* box, char c) { return set_char(box, ps_hinttrack, c); }
char jbox_get_mousedragdelta(t_object* box) { return get_char(box, ps_mousedragdelta); }
t_errorcode jbox_set_mousedragdelta(t_object* box, char c) { return set_char(box, ps_mousedragdelta, c); }
char jbox_get_outline(t_object* box) { return get_char(box, ps_outline); }
t_errorcode jbox_set_outline(t_object* box, char c) { return set_char(box, ps_outline, c); }
char jbox_get_drawinlast(t_object* box) { return get_char(box, ps_drawinlast); }
char jbox_get_nogrow(t_object* box) { return get_char(box, ps_nogrow); }
char jbox_get_growboth(t_object* box) { return get_char(box, ps_growboth); }
char jbox_get_growy(t_object* box) { return get_char(box, ps_growy); }
t_symbol* jbox_get_hint(t_object* box) { return get_sym(box, ps_hint); }
t_errorcode jbox_set_hint(t_object* box, t_symbol* s)
{
    return box ? object_attr_setsym(box, ps_hint, s) : t_errorcode(QOR_ERR_GENERIC);
}
t_symbol* jbox_get_fontname(t_object* box) { return get_sym(box, ps_fontname); }
t_errorcode jbox_set_fontname(t_object* box, t_symbol* s)
{
    return box ? object_attr_setsym(box, ps_fontname, s) : t_errorcode(QOR_ERR_GENERIC);
}
// A null box gives 0, so code that divides or scales by the size has to check for it.
double jbox_get_fontsize(t_object* box) { return box ? object_attr_getfloat(box, ps_fontsize) : 0; }
t_errorcode jbox_set_fontsize(t_object* box, double size)
{
    return box ? object_attr_setfloat(box, ps_fontsize, size) : t_errorcode(QOR_ERR_GENERIC);
}

// Asks the box itself by sending it the "understands" message with the message name as its
// argument. A failed call counts as "no", and any non-zero answer is reduced to 1.
long jbox_get_understanding(t_object* box, t_symbol* msg)
{
    if (!box || !msg)
        return 0;
    t_atom arg, rv;
    atom_setsym(&arg, msg);
    // Preset to 0, so a method that succeeds without writing a result is taken as "no".
    atom_setlong(&rv, 0);
    if (object_method_typed(box, ps_understands, 1, &arg, &rv) != QOR_ERR_NONE)
        return 0;
    return atom_getlong(&rv) != 0 ? 1 : 0;
}

// Steps through the patcher's box list. Starting from jpatcher_get_firstobject and repeating this
// until null visits the boxes in list order. To remove boxes on the way, fetch the next one before
// removing the current one, because the step needs the box to be in the list still.
t_object* jbox_get_nextobject(t_object* box)
{
    // The check must come before the cast below, which reads b_patcher and is valid only for an
    // object that really is a box.
    if (!jbox_isbox(box))
        return nullptr;
    t_jpatcher* p = reinterpret_cast<t_jbox*>(box)->b_patcher;
    void* next = nullptr;
    // A box that has no patcher, or whose patcher has no list, leaves the answer null.
    if (p && p->p_boxes)
        linklist_next(p->p_boxes, box, &next);
    return static_cast<t_object*>(next);
}

// The same step in the other direction; starting from jpatcher_get_lastobject it visits the boxes
// backwards.
t_object* jbox_get_prevobject(t_object* box)
{
    if (!jbox_isbox(box))
        return nullptr;
    t_jpatcher* p = reinterpret_cast<t_jbox*>(box)->b_patcher;
    void* prev = nullptr;
    if (p && p->p_boxes)
        linklist_prev(p->p_boxes, box, &prev);
    return static_cast<t_object*>(prev);
}

t_errorcode jbox_get_patching_rect(t_object* box, t_rect* r) { return object_attr_get_rect(box, ps_patching_rect, r); }
// Each component is rounded through float, so a rectangle read back may differ slightly from the
// one given; compare with a tolerance.
t_errorcode jbox_set_patching_rect(t_object* box, t_rect* r) { return object_attr_set_rect(box, ps_patching_rect, r); }
t_errorcode jbox_get_presentation_rect(t_object* box, t_rect* r)
{
    return object_attr_get_rect(box, ps_presentation_rect, r);
}
t_errorcode jbox_set_presentation_rect(t_object* box, t_rect* r)
{
    return object_attr_set_rect(box, ps_presentation_rect, r);
}

// The two output pointers are not checked here. The callers test the structure first and only then
// take the addresses of its members.
static t_errorcode get_pair(void* box, t_symbol* s, double* a, double* b)
{
    double v[2];
    const t_errorcode err = get_doubles(box, s, 2, v);
    if (err == QOR_ERR_NONE) {
        *a = v[0];
        *b = v[1];
    }
    return err;
}

// Passes the values at full double precision. A width of 0.1 set through a size stays 0.1, while
// the same width set through a rectangle becomes about 0.10000000149.
static t_errorcode set_pair(void* box, t_symbol* s, double a, double b)
{
    const double v[2] = {a, b};
    return set_doubles(box, s, 2, v, false);
}

t_errorcode jbox_get_patching_size(t_object* box, t_size* s)
{
    return s ? get_pair(box, ps_patching_size, &s->width, &s->height) : t_errorcode(QOR_ERR_GENERIC);
}
t_errorcode jbox_set_patching_size(t_object* box, t_size* s)
{
    return s ? set_pair(box, ps_patching_size, s->width, s->height) : t_errorcode(QOR_ERR_GENERIC);
}
t_errorcode jbox_get_presentation_size(t_object* box, t_size* s)
{
    return s ? get_pair(box, ps_presentation_size, &s->width, &s->height) : t_errorcode(QOR_ERR_GENERIC);
}
t_errorcode jbox_set_presentation_size(t_object* box, t_size* s)
{
    return s ? set_pair(box, ps_presentation_size, s->width, s->height) : t_errorcode(QOR_ERR_GENERIC);
}
t_errorcode jbox_get_patching_position(t_object* box, t_pt* pos)
{
    return pos ? get_pair(box, ps_patching_position, &pos->x, &pos->y) : t_errorcode(QOR_ERR_GENERIC);
}
t_errorcode jbox_set_patching_position(t_object* box, t_pt* pos)
{
    return pos ? set_pair(box, ps_patching_position, pos->x, pos->y) : t_errorcode(QOR_ERR_GENERIC);
}
t_errorcode jbox_get_presentation_position(t_object* box, t_pt* pos)
{
    return pos ? get_pair(box, ps_presentation_position, &pos->x, &pos->y) : t_errorcode(QOR_ERR_GENERIC);
}
t_errorcode jbox_set_presentation_position(t_object* box, t_pt* pos)
{
    return pos ? set_pair(box, ps_presentation_position, pos->x, pos->y) : t_errorcode(QOR_ERR_GENERIC);
}

// Sets the presentation rectangle first and the patching one only if that worked. A null rectangle
// or box is refused by the first call, so nothing changes; if only the second call fails, the
// presentation rectangle keeps its new value.
t_errorcode jbox_set_rect(t_object* box, t_rect* r)
{
    const t_errorcode err = jbox_set_presentation_rect(box, r);
    return err != QOR_ERR_NONE ? err : jbox_set_patching_rect(box, r);
}

// Same order and same stop at the first error as jbox_set_rect, but through the pair setters, so
// without rounding.
t_errorcode jbox_set_size(t_object* box, t_size* s)
{
    const t_errorcode err = jbox_set_presentation_size(box, s);
    return err != QOR_ERR_NONE ? err : jbox_set_patching_size(box, s);
}

t_errorcode jbox_set_position(t_object* box, t_pt* pos)
{
    const t_errorcode err = jbox_set_presentation_position(box, pos);
    return err != QOR_ERR_NONE ? err : jbox_set_patching_position(box, pos);
}

// Chooses the rectangle by the view's presentation attribute: non-zero gives the presentation
// rectangle, while zero or a null view gives the patching one.
t_errorcode jbox_get_rect_for_view(t_object* box, t_object* view, t_rect* r)
{
    const bool pres = view && object_attr_getchar(view, ps_presentation);
    return object_attr_get_rect(box, pres ? ps_presentation_rect : ps_patching_rect, r);
}

t_errorcode jbox_set_rect_for_view(t_object* box, t_object* view, t_rect* r)
{
    // Must make the same choice as the getter above. Otherwise code that reads a rectangle, moves
    // it and writes it back would copy one layout's position into the other.
    const bool pres = view && object_attr_getchar(view, ps_presentation);
    return object_attr_set_rect(box, pres ? ps_presentation_rect : ps_patching_rect, r);
}

// The symbol is used as the attribute name without any check against the two rectangle names, so
// it works for any attribute that gives exactly four numbers.
t_errorcode jbox_get_rect_for_sym(t_object* box, t_symbol* which, t_rect* r)
{
    return object_attr_get_rect(box, which, r);
}

t_errorcode jbox_set_rect_for_sym(t_object* box, t_symbol* which, t_rect* r)
{
    return object_attr_set_rect(box, which, r);
}

t_errorcode jbox_get_color(t_object* box, t_jrgba* c) { return object_attr_getjrgba(box, ps_color, c); }
t_errorcode jbox_set_color(t_object* box, t_jrgba* c) { return object_attr_setjrgba(box, ps_color, c); }

// Does not return null: a non-box or a box without a hint gives an empty literal. Otherwise the
// pointer is the box's own text, which jbox_set_hintstring frees, so copy it if it must outlive
// the next set.
const char* jbox_get_hintstring(t_object* box)
{
    return jbox_isbox(box) && reinterpret_cast<t_jbox*>(box)->b_hint ? reinterpret_cast<t_jbox*>(box)->b_hint : "";
}

// Replaces a text owned by the box with a private copy, so the caller keeps its own string. A null
// string clears the field to null, which the getters present as "".
static void replace_text(char** field, const char* s)
{
    char* copy = nullptr;
    if (s) {
        // The copy includes the terminating zero: a text of 4 characters takes 5 bytes.
        const size_t n = std::strlen(s);
        copy = static_cast<char*>(sysmem_newptr(static_cast<t_ptr_int>(n + 1)));
        if (!copy)
            return;   // the old text stays
        std::memcpy(copy, s, n + 1);
    }
    // The old text is freed only once the copy is complete. This order keeps it when memory runs
    // out, and also allows s to point into the old text, as when a box's own hint string is set on
    // it again.
    sysmem_freeptr(*field);
    *field = copy;
}

void jbox_set_hintstring(t_object* box, const char* s)
{
    if (jbox_isbox(box))
        replace_text(&reinterpret_cast<t_jbox*>(box)->b_hint, s);
}

// The same lifetime rule as for the hint string: the pointer is good until the next
// jbox_set_annotation on this box.
const char* jbox_get_annotation(t_object* box)
{
    return jbox_isbox(box) && reinterpret_cast<t_jbox*>(box)->b_annotation
               ? reinterpret_cast<t_jbox*>(box)->b_annotation
               : "";
}

void jbox_set_annotation(t_object* box, const char* s)
{
    if (jbox_isbox(box))
        replace_text(&reinterpret_cast<t_jbox*>(box)->b_annotation, s);
}

t_symbol* jbox_get_prototypename(t_object* box)
{
    return jbox_isbox(box) ? reinterpret_cast<t_jbox*>(box)->b_prototypename : nullptr;
}

// Stores the symbol pointer as it is, null included; a symbol needs no copy, unlike the two texts
// above.
void jbox_set_prototypename(t_object* box, t_symbol* name)
{
    if (jbox_isbox(box))
        reinterpret_cast<t_jbox*>(box)->b_prototypename = name;
}

// ---------------------------------------------------------------------------
// Patcher accessors

t_object* jpatcher_get_box(t_object* p) { return get_obj(p, ps_box); }
t_object* jpatcher_get_firstobject(t_object* p) { return get_obj(p, ps_firstobject); }
t_object* jpatcher_get_lastobject(t_object* p) { return get_obj(p, ps_lastobject); }
t_object* jpatcher_get_firstline(t_object* p) { return get_obj(p, ps_firstline); }
t_object* jpatcher_get_firstview(t_object* p) { return get_obj(p, ps_firstview); }
t_object* jpatcher_get_parentpatcher(t_object* p) { return get_obj(p, ps_parentpatcher); }
t_object* jpatcher_get_controller(t_object* p) { return get_obj(p, ps_controller); }
t_atom_long jpatcher_get_count(t_object* p) { return p ? object_attr_getlong(p, ps_count) : 0; }
char jpatcher_get_locked(t_object* p) { return get_char(p, ps_locked); }
// The attribute's setter is ignore_set, so this reports the outcome of the set while p_locked
// keeps its value.
t_errorcode jpatcher_set_locked(t_object* p, char c) { return set_char(p, ps_locked, c); }
char jpatcher_get_presentation(t_object* p) { return get_char(p, ps_presentation); }
char jpatcher_get_imprint(t_object* p) { return get_char(p, ps_imprint); }
t_errorcode jpatcher_set_imprint(t_object* p, char c) { return set_char(p, ps_imprint, c); }
char jpatcher_get_cansave(t_object* p) { return get_char(p, ps_cansave); }
char jpatcher_get_noedit(t_object* p) { return get_char(p, ps_noedit); }
t_atom_long jpatcher_get_fileversion(t_object* p) { return get_char(p, ps_fileversion); }
// A constant that does not depend on a patcher.
t_atom_long jpatcher_get_currentfileversion(void) { return 1; }
t_symbol* jpatcher_get_name(t_object* p) { return get_sym(p, ps_name); }
t_symbol* jpatcher_get_title(t_object* p) { return get_sym(p, ps_title); }
t_errorcode jpatcher_set_title(t_object* p, t_symbol* title)
{
    return p ? object_attr_setsym(p, ps_title, title) : t_errorcode(QOR_ERR_GENERIC);
}
t_symbol* jpatcher_get_qorclass(t_object* p) { return get_sym(p, ps_qorclass); }
t_symbol* jpatcher_get_parentclass(t_object* p) { return get_sym(p, ps_parentclass); }
t_symbol* jpatcher_get_default_fontname(t_object* p) { return get_sym(p, ps_default_fontname); }
float jpatcher_get_default_fontsize(t_object* p)
{
    return p ? static_cast<float>(object_attr_getfloat(p, ps_default_fontsize)) : 0.0f;
}
t_atom_long jpatcher_get_default_fontface(t_object* p) { return p ? object_attr_getlong(p, ps_default_fontface) : 0; }
t_errorcode jpatcher_get_rect(t_object* p, t_rect* r) { return object_attr_get_rect(p, ps_rect, r); }
// Writes the same field as jpatcher_set_defrect, so the two calls overwrite each other.
t_errorcode jpatcher_set_rect(t_object* p, t_rect* r) { return object_attr_set_rect(p, ps_rect, r); }
t_errorcode jpatcher_get_defrect(t_object* p, t_rect* r) { return object_attr_get_rect(p, ps_defrect, r); }
t_errorcode jpatcher_set_defrect(t_object* p, t_rect* r) { return object_attr_set_rect(p, ps_defrect, r); }
// Follows object_attr_getjrgba: 0 on success, 1 when no colour could be read.
t_errorcode jpatcher_get_bgcolor(t_object* p, t_jrgba* c) { return object_attr_getjrgba(p, ps_bgcolor, c); }
t_errorcode jpatcher_set_bgcolor(t_object* p, t_jrgba* c) { return object_attr_setjrgba(p, ps_bgcolor, c); }
t_errorcode jpatcher_get_editing_bgcolor(t_object* p, t_jrgba* c)
{
    return object_attr_getjrgba(p, ps_editing_bgcolor, c);
}
t_symbol* jpatcher_get_filename(t_object* p) { return get_sym(p, ps_filename); }
t_symbol* jpatcher_get_filepath(t_object* p) { return get_sym(p, ps_filepath); }
t_object* jpatcher_get_collective(t_object* p) { return get_obj(p, ps_collective); }
char jpatcher_get_dirty(t_object* p) { return get_char(p, ps_dirty); }
// A 0 marks the present state as clean and any other value marks the patcher as unsaved; the
// number itself is not stored by the attribute's setter.
t_errorcode jpatcher_set_dirty(t_object* p, char c) { return set_char(p, ps_dirty, c); }
char jpatcher_get_bglocked(t_object* p) { return get_char(p, ps_bglocked); }
t_errorcode jpatcher_set_bglocked(t_object* p, char c) { return set_char(p, ps_bglocked, c); }
char jpatcher_get_bghidden(t_object* p) { return get_char(p, ps_bghidden); }
t_errorcode jpatcher_set_bghidden(t_object* p, char c) { return set_char(p, ps_bghidden, c); }
char jpatcher_get_fghidden(t_object* p) { return get_char(p, ps_fghidden); }
t_errorcode jpatcher_set_fghidden(t_object* p, char c) { return set_char(p, ps_fghidden, c); }
t_errorcode jpatcher_set_presentation(t_object* p, char c) { return set_char(p, ps_presentation, c); }

t_object* jpatcher_get_box_loadsafe(t_object* p)
{
    t_object* box = get_obj(p, ps_box);
    // Falls back to the object stored under this obex key when the box attribute is still null.
    // The patcher is tested again because get_obj also answers null for a null patcher, which must
    // not reach the lookup.
    if (!box && p)
        object_obex_lookup(p, gensym("###box###"), &box);
    return box;
}

// The system palette's entry, 16 bits a component, alpha 1.
void set_jrgba_from_palette_index(short index, t_jrgba* c)
{
    if (!c)
        return;
    // Zeroed first, so if the palette call writes nothing the result is opaque black rather than
    // stray memory. A component of 65535 becomes 1.0.
    RGBColor rgb{};
    palette_getcolor(nullptr, index, &rgb);
    *c = t_jrgba{rgb.red / 65535.0, rgb.green / 65535.0, rgb.blue / 65535.0, 1.0};
}

t_errorcode jpatcher_get_gridsize(t_object* p, double* x, double* y)
{
    if (!p)
        return QOR_ERR_GENERIC;
    // Unlike the setter, which needs both pointers, either output may be null when the caller
    // wants only one of the two spacings.
    double v[2];
    const t_errorcode err = get_doubles(p, ps_gridsize, 2, v);
    if (err == QOR_ERR_NONE) {
        if (x)
            *x = v[0];
        if (y)
            *y = v[1];
    }
    return err;
}

t_errorcode jpatcher_set_gridsize(t_object* p, double* x, double* y)
{
    if (!p || !x || !y)
        return QOR_ERR_GENERIC;
    // Rounded through float on the way in: a spacing of 15 is exact and stays 15, while 12.1 comes
    // back very slightly changed.
    const double v[2] = {*x, *y};
    return set_doubles(p, ps_gridsize, 2, v, true);
}

// An unset or empty namespace counts as the box namespace, so only a patcher that names some other
// one answers 0. A null patcher answers 1, because get_sym gives null for it.
long jpatcher_is_box_namespace(t_object* p)
{
    t_symbol* ns = get_sym(p, ps_classnamespace);
    return !ns || ns == ps_empty || ns == ps_box;
}

// ---------------------------------------------------------------------------
// Patch cord accessors

t_object* jpatchline_get_box1(t_object* l) { return get_obj(l, ps_box1); }
t_object* jpatchline_get_box2(t_object* l) { return get_obj(l, ps_box2); }
t_atom_long jpatchline_get_outletnum(t_object* l) { return l ? object_attr_getlong(l, ps_outletnum) : 0; }
t_atom_long jpatchline_get_inletnum(t_object* l) { return l ? object_attr_getlong(l, ps_inletnum) : 0; }
t_atom_long jpatchline_get_nummidpoints(t_object* l) { return l ? object_attr_getlong(l, ps_nummidpoints) : 0; }
t_object* jpatchline_get_nextline(t_object* l) { return get_obj(l, ps_nextline); }
// This symbol is looked up at each call instead of coming from a ps_ pointer.
t_object* jpatchline_get_wiretap(t_object* l) { return get_obj(l, gensym("wiretap")); }
char jpatchline_get_hidden(t_object* l) { return get_char(l, ps_hidden); }
t_errorcode jpatchline_set_hidden(t_object* l, char c) { return set_char(l, ps_hidden, c); }
// Read as a long and then narrowed, unlike the other flags of a cord, which go through get_char.
char jpatchline_get_pending(t_object* l) { return l ? static_cast<char>(object_attr_getlong(l, ps_pending)) : 0; }
char jpatchline_get_straightstart(t_object* l) { return get_char(l, ps_straightstart); }
t_errorcode jpatchline_set_straightstart(t_object* l, char c) { return set_char(l, ps_straightstart, c); }
char jpatchline_get_straightend(t_object* l) { return get_char(l, ps_straightend); }
t_errorcode jpatchline_set_straightend(t_object* l, char c) { return set_char(l, ps_straightend, c); }
double jpatchline_get_straightthresh(t_object* l) { return l ? object_attr_getfloat(l, ps_straightthresh) : 0; }
t_errorcode jpatchline_set_straightthresh(t_object* l, double v)
{
    return l ? object_attr_setfloat(l, ps_straightthresh, v) : t_errorcode(QOR_ERR_GENERIC);
}
t_errorcode jpatchline_get_color(t_object* l, t_jrgba* c) { return object_attr_getjrgba(l, ps_color, c); }
t_errorcode jpatchline_set_color(t_object* l, t_jrgba* c) { return object_attr_setjrgba(l, ps_color, c); }

// Either output may be null to skip that coordinate. Both stay unchanged if the attribute fails or
// does not give exactly two numbers.
t_errorcode jpatchline_get_startpoint(t_object* l, double* x, double* y)
{
    if (!l)
        return QOR_ERR_GENERIC;
    double v[2];
    const t_errorcode err = get_doubles(l, ps_startpoint, 2, v);
    if (err == QOR_ERR_NONE) {
        if (x)
            *x = v[0];
        if (y)
            *y = v[1];
    }
    return err;
}

t_errorcode jpatchline_get_endpoint(t_object* l, double* x, double* y)
{
    if (!l)
        return QOR_ERR_GENERIC;
    double v[2];
    const t_errorcode err = get_doubles(l, ps_endpoint, 2, v);
    if (err == QOR_ERR_NONE) {
        if (x)
            *x = v[0];
        if (y)
            *y = v[1];
    }
    return err;
}

// ---------------------------------------------------------------------------
// Colours and dictionaries

void jrgbatoatoms(t_jrgba* c, t_atom* atoms)
{
    // The array must have room for four atoms; with a null argument nothing is written, so the
    // atoms keep whatever they held.
    if (!c || !atoms)
        return;
    atom_setfloat(atoms, c->red);
    atom_setfloat(atoms + 1, c->green);
    atom_setfloat(atoms + 2, c->blue);
    atom_setfloat(atoms + 3, c->alpha);
}

// Converts what is there and fills the rest from opaque black: the single value 0.5 gives (0.5, 0,
// 0, 1), three values get alpha 1, and anything after the fourth is ignored. An empty or null list
// still overwrites the colour, with opaque black. Values are not limited to 0 to 1.
void atomstojrgba(long argc, t_atom* argv, t_jrgba* c)
{
    if (!c)
        return;
    double v[4] = {0, 0, 0, 1};
    for (long i = 0; i < argc && i < 4 && argv; ++i)
        v[i] = atom_getfloat(argv + i);
    *c = t_jrgba{v[0], v[1], v[2], v[3]};
}

t_errorcode jrgba_attr_set(t_jrgba* c, long argc, t_atom* argv)
{
    // Stricter than atomstojrgba: a list of three is refused and the colour stays, so a setter
    // built on this does not accept a colour without alpha.
    if (!c || argc < 4 || !argv)
        return QOR_ERR_GENERIC;
    atomstojrgba(4, argv, c);
    return QOR_ERR_NONE;
}

t_errorcode jrgba_attr_get(t_jrgba* c, long* argc, t_atom** argv)
{
    // The pointers are tested before room() is called, because the short-circuit is what keeps it
    // from writing through a null count or array.
    if (!c || !argc || !argv || !room(argc, argv, 4))
        return QOR_ERR_GENERIC;
    jrgbatoatoms(c, *argv);
    *argc = 4;
    return QOR_ERR_NONE;
}

// Takes an index counted from 1. Index 1 gives row 0 and index 16 gives row 15.
void set_jrgba_from_boxcolor_index(long index, t_jrgba* c)
{
    if (!c)
        return;
    // The unsigned 16-bit cast lets one comparison catch both ends: index 0 becomes -1, wraps to
    // 65535, exceeds 15 and falls back to row 0; index 17 becomes 16 and falls back as well.
    const auto slot = static_cast<t_uint16>(index - 1);
    const unsigned char* e = kPalette[slot > 15 ? 0 : slot];
    *c = t_jrgba{e[0] / 255.0, e[1] / 255.0, e[2] / 255.0, 1.0};
}

// Answers the row counted from 0, while set_jrgba_from_boxcolor_index counts from 1: a colour made
// from index 3 is found here as 2. Alpha takes no part in the match, and a colour not in the table
// gives -1.
long get_boxcolor_index_from_jrgba(t_jrgba* c)
{
    if (!c)
        return -1;
    // Compares at 16 bits a component, with rounding, so small floating-point errors do not
    // prevent a match. A table byte of 204 is 204 * 257 = 52428, and its colour value 204 / 255 =
    // 0.8 gives 0.8 * 65535 = 52428 as well. All three components must agree.
    auto to16 = [](double v) { return static_cast<long>(v * 65535 + 0.5); };
    for (long i = 0; i < 16; ++i) {
        if (to16(c->red) == kPalette[i][0] * 257L && to16(c->green) == kPalette[i][1] * 257L &&
            to16(c->blue) == kPalette[i][2] * 257L)
            return i;
    }
    return -1;
}

// Stored as a list of two floats, x then y, which is the layout dictionary_gettpt reads.
t_errorcode dictionary_appendtpt(t_dictionary* d, t_symbol* key, t_pt pt)
{
    t_atom av[2];
    atom_setfloat(av, pt.x);
    atom_setfloat(av + 1, pt.y);
    return dictionary_appendatoms(d, key, 2, av);
}

// Stored as x, y, width, height; dictionary_gettrect depends on this order.
t_errorcode dictionary_appendtrect(t_dictionary* d, t_symbol* key, t_rect r)
{
    t_atom av[4];
    atom_setfloat(av, r.x);
    atom_setfloat(av + 1, r.y);
    atom_setfloat(av + 2, r.width);
    atom_setfloat(av + 3, r.height);
    return dictionary_appendatoms(d, key, 4, av);
}

t_errorcode dictionary_appendjrgba(t_dictionary* d, t_symbol* key, t_jrgba* c)
{
    // Needed before the conversion, since jrgbatoatoms does nothing for a null colour and the
    // uninitialised atoms would be stored.
    if (!c)
        return QOR_ERR_GENERIC;
    t_atom av[4];
    jrgbatoatoms(c, av);
    return dictionary_appendatoms(d, key, 4, av);
}

t_errorcode dictionary_gettpt(t_dictionary* d, t_symbol* key, t_pt* pt)
{
    long ac = 0;
    t_atom* av = nullptr;
    // The array is only read here and not freed, unlike the one that get_doubles receives from an
    // attribute.
    const t_errorcode err = dictionary_getatoms(d, key, &ac, &av);
    if (err != QOR_ERR_NONE)
        return err;
    // At least two values are needed, and extra ones are ignored, which is looser than the exact
    // count object_attr_getpt asks for. On any failure the point stays unchanged.
    if (ac < 2 || !av || !pt)
        return QOR_ERR_GENERIC;
    *pt = t_pt{atom_getfloat(av), atom_getfloat(av + 1)};
    return QOR_ERR_NONE;
}

t_errorcode dictionary_gettrect(t_dictionary* d, t_symbol* key, t_rect* r)
{
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode err = dictionary_getatoms(d, key, &ac, &av);
    if (err != QOR_ERR_NONE)
        return err;
    if (ac < 4 || !av || !r)
        return QOR_ERR_GENERIC;   // fewer than 4 values: refused, the rectangle stays
    *r = t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return QOR_ERR_NONE;
}

// Reads a colour with a fallback. When the key cannot be read the default is copied and the error
// is still returned, so a caller may use the colour without looking at the result, or test the
// result to learn that the default was used.
t_errorcode dictionary_getdefjrgba(t_dictionary* d, t_symbol* key, t_jrgba* c, t_jrgba* def)
{
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode err = dictionary_getatoms(d, key, &ac, &av);
    if (err != QOR_ERR_NONE) {
        if (c && def)
            *c = *def;
        return err;
    }
    // The default plays no part once the key is found: a list of three values gets alpha 1 and not
    // the default's alpha.
    atomstojrgba(ac, av, c);
    return QOR_ERR_NONE;
}

QOR_END_C
