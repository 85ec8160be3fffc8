// The parameter companion class "param_object": creation, attributes and their
// setters, loading with a unique long name in the top-level patcher's
// parameter table, take-over of left-overs, copying, notices and freeing; and
// the top-level patcher's hub and naming tables.
#include <cstdio>
#include <cstring>
#include <string>

#include "parameter/param_object.h"
#include "core/object/plugin_call.h"
#include "parameter/param_class.h"
#include "qor/qor_dictionary.h"
#include "core/app/localize.h"
#include "parameter/param_hub.h"
#include "parameter/param_hub_host.h"
#include "parameter/param_hub_save.h"
#include "parameter/param_value.h"
#include "parameter/param_mode.h"
#include "parameter/parameter_internal.h"
#include "qor/qor_parameter.h"

#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/jundo.h"
#include "qor/qor_string.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_linklist.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Filled in as the last step of param_class_init. param_object_new allocates from it, so no
// companion can be created before the class has been initialised.
t_class* s_param_class = nullptr;

// through a function type without parameters, which any function pointer
// converts to without a warning
template <typename F> method as_method(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f));
}

t_symbol* sym(const char* s)
{
    return gensym(s);
}

// The double quotes are part of the symbol's text, which makes it a different symbol from plain
// parameter. Registration and lookups of the name tables both come through here, so the two cannot
// drift apart.
t_symbol* tableNamespace()
{
    return gensym("\"parameter\"");
}

// 2 and 3 are the values param_object_bogusify writes when an owner goes away. Both mark a record
// whose name may be taken over, but param_object_loadfn copies the settings of a 2 and not those
// of a 3.
bool isLeftover(const t_param_object* p)
{
    return p->parameter_bogus == 2 || p->parameter_bogus == 3;
}

// Gives the patcher that directly holds the owner, which may be a subpatcher. It is null without
// an owner or when the lookup finds nothing, and callers test for that before asking for the
// top-level patcher.
t_object* ownerPatcher(t_object* owner)
{
    t_object* p = nullptr;
    if (owner)
        object_obex_lookup(owner, sym("#P"), &p);
    return p;
}

t_object* ownerBox(t_object* owner)
{
    t_object* b = nullptr;
    if (owner)
        object_obex_lookup(owner, sym("#B"), &b);
    return b;
}

void touch(t_param_object* x, const char* attr)
{
    object_attr_touch(x, sym(attr));
}

// The number of atoms a getter hands out: one list the caller owns.
t_errorcode giveAtoms(long* ac, t_atom** av, long n, const t_atom* src)
{
    // An empty result sets the count to 0 and leaves the caller's pointer as it was, so callers
    // must go by the count and not by the pointer.
    if (n <= 0) {
        *ac = 0;
        return 0;
    }
    // On entry the count is read as the room in the caller's buffer, on exit it is the number of
    // atoms written. With n = 2, a count of 4 and a buffer, the atoms are copied in place; with a
    // count of 0 or a null pointer a new block is allocated.
    if (*ac < n || !*av) {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<long>(sizeof(t_atom)) * n));
        if (!*av) {
            *ac = 0;
            return -1;
        }
    }
    // The atoms are copied flat: an object inside one stays the property of the list it came from,
    // and just the block itself passes to the caller.
    std::memcpy(*av, src, sizeof(t_atom) * static_cast<size_t>(n));
    *ac = n;
    return 0;
}

// --- setters and getters of the values ------------------------------------------------

// One atom as text: a symbol unquoted, a number as printed, anything else
// empty; at most 1023 characters.
std::string renderAtom(const t_atom& a)
{
    // Floats go through %g, which prints six significant digits: 0.1234567 becomes 0.123457. Long
    // names, short names, units and enum items built from floats therefore carry the rounded text.
    char piece[1024];
    if (a.a_type == A_SYM)
        std::snprintf(piece, sizeof piece, "%s", a.a_w.w_sym->s_name);
    else if (a.a_type == A_LONG)
        std::snprintf(piece, sizeof piece, "%lld", static_cast<long long>(a.a_w.w_long));
    else if (a.a_type == A_FLOAT)
        std::snprintf(piece, sizeof piece, "%g", a.a_w.w_float);
    else
        piece[0] = 0;
    return piece;
}

// Atoms as one text, symbols unquoted; stops adding atoms once the text
// holds `limit` characters (the caller trims to its own bound).
std::string renderAtoms(long ac, const t_atom* av, std::size_t limit = std::string::npos)
{
    std::string text;
    // The limit is tested before an atom is added, so the result can run past it. With a limit of
    // 4095 and 4090 characters so far, one more space and atom are still appended, which is why
    // units_set trims afterwards.
    for (long i = 0; i < ac && text.size() < limit; ++i) {
        if (i)
            text += ' ';
        text += renderAtom(av[i]);
    }
    return text;
}

// --- the inspector's view of the settings --------------------------------------------------

// Marks the owner's inspector entry `entry` enabled or disabled: the "disabled"
// setting of the entry on the owner's "valueof" attribute (made the first
// time) and the owner's own mirror "_<entry>", which tells its clients.
void markDisabled(t_param_object* x, const char* entry, bool on)
{
    if (!x->owner)
        return;
    t_symbol* name = sym(entry);
    if (t_object* valueof = x->valueof_attr) {
        if (object_attr_get(valueof, name)) {
            if (object_attr_attr_get(valueof, name, sym("disabled"))) {
                t_atom a;
                atom_setlong(&a, on ? 1 : 0);
                object_attr_attr_setvalueof(valueof, name, sym("disabled"), 1, &a);
            } else {
                object_attr_addattr_parse(valueof, entry, "disabled", sym("long"), 0, on ? "1" : "0");
            }
        }
    }
    const std::string mirror = std::string("_") + entry;
    if (object_attr_get(x->owner, sym(mirror.c_str())))
        object_attr_setdisabled(x->owner, sym(mirror.c_str()), on ? 1 : 0);
}

// Enum is left out on purpose of this test: units and modulation range apply to Float and Int
// alone, while other places that test for PARAM_TYPE_ENUM or below count Enum among the numbers.
bool numberOrInt(const t_param_object* x)
{
    return x->parameter_type == PARAM_TYPE_FLOAT || x->parameter_type == PARAM_TYPE_INT;
}

bool blobOrFile(const t_param_object* x)
{
    return x->parameter_type == PARAM_TYPE_BLOB || x->parameter_type == PARAM_TYPE_FILE;
}

// The entry is editable just when the unit style is custom and the type is Float or Int. It
// depends on two settings, so both unitstyle_set and markForType call this after storing theirs.
void markUnits(t_param_object* x)
{
    markDisabled(x, "parameter_units", !(x->parameter_unitstyle == PARAM_UNIT_CUSTOM && numberOrInt(x)));
}

// Same pattern as the units: the result depends on the type and on the modulation mode, so
// modmode_set and markForType each refresh it. The fields must already hold their new values,
// since nothing is passed in.
void markModrange(t_param_object* x)
{
    markDisabled(x, "parameter_modrange", !(numberOrInt(x) && x->parameter_modmode == PARAM_MOD_ABSOLUTE));
}

// The menu items of an entry that may be chosen, on the "valueof" entry and
// on the owner's mirror (which then tells its clients).
void setEnumEnabled(t_param_object* x, const char* entry, const char* items)
{
    // The text is parsed into one atom per menu item, in menu order: "1 0 0 0 1" gives five
    // numbers that enable the first and the last item. The same block then serves the entry and
    // its mirror.
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, items) != 0 || !av)
        return;
    t_symbol* name = sym(entry);
    if (x->valueof_attr && object_attr_get(x->valueof_attr, name)) {
        if (object_attr_attr_get(x->valueof_attr, name, sym("enumenabled")))
            object_attr_attr_setvalueof(x->valueof_attr, name, sym("enumenabled"), ac, av);
        else
            object_attr_addattr_atoms(x->valueof_attr, entry, "enumenabled", sym("atom"), 0, ac, av);
    }
    const std::string mirror = std::string("_") + entry;
    if (x->owner && object_attr_get(x->owner, sym(mirror.c_str()))) {
        if (object_attr_attr_get(x->owner, sym(mirror.c_str()), sym("enumenabled")))
            object_attr_attr_setvalueof(x->owner, sym(mirror.c_str()), sym("enumenabled"), ac, av);
        else
            object_attr_addattr_atoms(x->owner, mirror.c_str(), "enumenabled", sym("atom"), 0, ac, av);
        object_attr_touch(x->owner, sym(mirror.c_str()));
    }
    // The parsed atoms belong to this function and are used by both halves above, so they can be
    // released no earlier than here.
    sysmem_freeptr(av);
}

// What the type allows the inspector to change, in the order the entries are
// shown.
void markForType(t_param_object* x)
{
    if (x->owner) {
        const bool bf = blobOrFile(x);
        // Enum loses two entries more than a plain number does, the unit style and the modulation
        // mode, yet keeps its range, exponent, steps and speed limit. Blob and File lose all of
        // these.
        const bool noUnits = bf || x->parameter_type == PARAM_TYPE_ENUM;
        markDisabled(x, "parameter_range", bf);
        markDisabled(x, "parameter_unitstyle", noUnits);
        markDisabled(x, "parameter_exponent", bf);
        markDisabled(x, "parameter_steps", bf);
        markDisabled(x, "parameter_speedlim", bf);
        markDisabled(x, "parameter_defer", bf);
        markUnits(x);
        markDisabled(x, "parameter_info", bf);
        markDisabled(x, "parameter_modmode", noUnits);
        markModrange(x);
    }
    if (x->valueof_attr) {
        // One flag for each mode from 0 to 4, the span modmode_set clamps to. The Int row matches
        // that setter, which turns modes other than PARAM_MOD_NONE and PARAM_MOD_ABSOLUTE into
        // none, so change the two together. Blob and File keep the row of zeros.
        const char* modes = "0 0 0 0 0";
        if (x->parameter_type == PARAM_TYPE_FLOAT)
            modes = "1 1 1 1 1";
        else if (x->parameter_type == PARAM_TYPE_INT)
            modes = "1 0 0 0 1";
        else if (x->parameter_type == PARAM_TYPE_ENUM)
            modes = "1 0 0 0 0";
        setEnumEnabled(x, "parameter_modmode", modes);
        // The first choice is switched off for Blob and File because invisible_set would raise a 0
        // to 1 for these types anyway.
        setEnumEnabled(x, "parameter_invisible", blobOrFile(x) ? "0 1 1" : "1 1 1");
    }
}

// Declared ahead because enum_set, which stands before the definition, runs the type setter again
// after replacing the items.
t_errorcode type_set(t_param_object* x, void*, long ac, t_atom* av);

// Sends the present linear value through the regular setter once more. It is called after a change
// of range, type or step count, when the same number may have to be clipped or stepped
// differently. The new limits must be stored first.
void repush(t_param_object* x)
{
    param_object_parameter_setlval(x, x->parameter_lval);
}

t_errorcode mmax_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    // An Int parameter spans at most 256 values, so the upper end is held to 255 above the lower
    // one. With a minimum of -10, a request for 300 is stored as 245. Float ranges are not
    // limited.
    double v = atom_getfloat(av);
    if (x->parameter_type == PARAM_TYPE_INT && v > x->parameter_mmin + 255)
        v = x->parameter_mmin + 255;
    x->parameter_mmax = v;
    // The automation value is pulled inside the new limit directly, while the linear value below
    // goes through the setter.
    if (x->parameter_automation_value > v)
        x->parameter_automation_value = v;
    object_attr_setfloat(x, sym("parameter_lmax"), v);
    // The limits have been stored by now, so the comparison uses the new range. A value of 100
    // under a new maximum of 80 no longer equals its clipped form and is pushed again; a value
    // that still fits causes no traffic.
    if (x->parameter_lval != param_object_clip_and_step(x, x->parameter_lval))
        repush(x);
    return 0;
}

t_errorcode mmin_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    // The mirror image of mmax_set: with an Int maximum of 300, a request for 0 is stored as 45.
    // Each end is limited against the other's current value, so the order in which the two ends
    // are set matters for Int; range_set shows how to avoid that.
    double v = atom_getfloat(av);
    if (x->parameter_type == PARAM_TYPE_INT && v < x->parameter_mmax - 255)
        v = x->parameter_mmax - 255;
    x->parameter_mmin = v;
    if (x->parameter_automation_value < v)
        x->parameter_automation_value = v;
    object_attr_setfloat(x, sym("parameter_lmin"), v);
    if (x->parameter_lval != param_object_clip_and_step(x, x->parameter_lval))
        repush(x);
    return 0;
}

t_errorcode minmax_get(t_param_object* x, void* attr, long* ac, t_atom** av)
{
    // One getter serves both ends and tells them apart by the name of the attribute that asks. A
    // null attribute reads as the minimum.
    bool isMax = attr && static_cast<t_symbol*>(object_method(attr, sym("getname"))) == sym("parameter_mmax");
    t_atom a;
    // An Enum reports the index range of its items, 0 to 2 for three items and a maximum of -1 for
    // none. The stored Float or Int limits stay untouched underneath and come into force again
    // when the type changes back.
    if (x->parameter_type == PARAM_TYPE_ENUM)
        atom_setlong(&a, isMax ? x->enum_count - 1 : 0);
    else
        atom_setfloat(&a, isMax ? x->parameter_mmax : x->parameter_mmin);
    return giveAtoms(ac, av, 1, &a);
}

t_errorcode enum_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    // The old list is released before the new one is made. If that allocation fails, the count
    // below becomes 0, so the loop and the getters treat the parameter as having no items.
    if (x->enum_items)
        sysmem_freeptr(x->enum_items);
    x->enum_items = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<long>(sizeof(t_atom)) * ac));
    x->enum_count = x->enum_items ? ac : 0;
    // Each item is turned into a symbol, so a number 5 in the input becomes the text 5 and readers
    // of the list can count on finding symbols.
    for (long i = 0; i < x->enum_count; ++i)
        atom_setsym(&x->enum_items[i], gensym(renderAtom(av[i]).c_str()));
    // Setting the type it already has makes type_set work out the linear maximum from the new item
    // count, push the value again and refresh the inspector. Five items in place of three move the
    // maximum of an Enum from 2 to 4.
    t_atom t;
    atom_setlong(&t, x->parameter_type);
    type_set(x, nullptr, 1, &t);
    return 0;
}

t_errorcode enum_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    // The caller receives a copy, never the record's own block, which the next enum_set would
    // free. With no items the count is 0.
    return giveAtoms(ac, av, x->enum_count, x->enum_items);
}

t_errorcode type_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    // Numbers outside the known types are pulled in: -1 becomes Float and 7 becomes 4.
    t_atom_long n = atom_getlong(av);
    x->parameter_type = n <= 0 ? PARAM_TYPE_FLOAT : static_cast<int32_t>(n < 4 ? n : 4);
    // The linear range follows the type before the value is pushed: Float and Int take the stored
    // limits, Enum takes 0 to its item count less one. Blob and File leave the linear range and
    // value as they were.
    if (x->parameter_type == PARAM_TYPE_FLOAT || x->parameter_type == PARAM_TYPE_INT) {
        object_attr_setfloat(x, sym("parameter_lmin"), x->parameter_mmin);
        object_attr_setfloat(x, sym("parameter_lmax"), x->parameter_mmax);
        repush(x);
    } else if (x->parameter_type == PARAM_TYPE_ENUM) {
        object_attr_setfloat(x, sym("parameter_lmin"), 0);
        object_attr_setfloat(x, sym("parameter_lmax"), static_cast<double>(x->enum_count - 1));
        repush(x);
    }
    // Writing the visibility back through its own attribute runs invisible_set under the new type,
    // so a visible parameter that turns into a Blob or File goes from 0 to 1. This needs the type
    // stored first. Changing the type back does not restore the 0.
    object_attr_setchar(x, sym("parameter_invisible"), static_cast<t_uint8>(x->visibility));
    markForType(x);
    return 0;
}

t_errorcode range_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    // What the list means depends on the type: two limits for Float and Int, the item texts for
    // Enum. Blob and File ignore it.
    switch (x->parameter_type) {
    case PARAM_TYPE_FLOAT:
        // Both atoms must be non-symbols, otherwise the whole range is ignored. The ends are
        // sorted, so 10 0 is stored as 0 to 10.
        if (ac >= 2 && av[0].a_type != A_SYM && av[1].a_type != A_SYM) {
            double a = atom_getfloat(&av[0]), b = atom_getfloat(&av[1]);
            object_attr_setfloat(x, sym("parameter_mmin"), a < b ? a : b);
            object_attr_setfloat(x, sym("parameter_mmax"), a < b ? b : a);
        }
        break;
    case PARAM_TYPE_INT:
        if (ac >= 2 && av[0].a_type != A_SYM && av[1].a_type != A_SYM) {
            t_atom_long a = atom_getlong(&av[0]), b = atom_getlong(&av[1]);
            t_atom_long lo = a < b ? a : b, hi = a < b ? b : a;
            if (hi > lo + 255)
                hi = lo + 255;
            // Both fields are written before either attribute is set, because each setter limits
            // its end against the other field. Moving from 0..255 to -1000..-900 without this,
            // mmin_set would still see a maximum of 255 and raise -1000 to 0. With it, both
            // setters see the final pair and change nothing.
            x->parameter_mmin = static_cast<double>(lo);
            x->parameter_mmax = static_cast<double>(hi);
            object_attr_setlong(x, sym("parameter_mmin"), lo);
            object_attr_setlong(x, sym("parameter_mmax"), hi);
        }
        break;
    case PARAM_TYPE_ENUM:
        // A list of a single item is ignored on this path, though the parameter_enum attribute
        // itself accepts one.
        if (ac >= 2)
            object_attr_setvalueof(x, sym("parameter_enum"), ac, av);
        break;
    default: break;
    }
    return 0;
}

t_errorcode range_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    t_atom a[2];
    // The answer has the form range_set takes: floats for Float, whole numbers for Int with any
    // fraction cut off, and the full item list for Enum, which may be longer than two atoms. Other
    // types answer with a count of 0.
    switch (x->parameter_type) {
    case PARAM_TYPE_FLOAT:
        atom_setfloat(&a[0], x->parameter_mmin);
        atom_setfloat(&a[1], x->parameter_mmax);
        return giveAtoms(ac, av, 2, a);
    case PARAM_TYPE_INT:
        atom_setlong(&a[0], static_cast<t_atom_long>(x->parameter_mmin));
        atom_setlong(&a[1], static_cast<t_atom_long>(x->parameter_mmax));
        return giveAtoms(ac, av, 2, a);
    case PARAM_TYPE_ENUM: return giveAtoms(ac, av, x->enum_count, x->enum_items);
    default: *ac = 0; return 0;
    }
}

t_errorcode steps_set(t_param_object* x, void*, long ac, t_atom* av)
{
    // The step count is refused unless the owner has a "valueof" attribute; with it, negative
    // counts become 0 and the value is pushed again so that it lands on the new steps.
    if (ac < 1 || !av || !x->owner || !object_attr_get(x->owner, gensym("valueof")))
        return 0;
    t_atom_long n = atom_getlong(av);
    x->parameter_steps = n < 0 ? 0 : n;
    repush(x);
    return 0;
}

t_errorcode modmode_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    t_atom_long m = atom_getlong(av);
    // The mode is first clamped to 0 to 4 and then checked against the type. An Int asked for
    // PARAM_MOD_UNIPOLAR ends with no modulation, and so does any request on an Enum, Blob or
    // File.
    m = m < 0 ? 0 : (m > 4 ? 4 : m);
    if (x->parameter_type == PARAM_TYPE_INT && m != PARAM_MOD_NONE && m != PARAM_MOD_ABSOLUTE)
        m = PARAM_MOD_NONE;
    else if (x->parameter_type != PARAM_TYPE_FLOAT && x->parameter_type != PARAM_TYPE_INT)
        m = PARAM_MOD_NONE;
    x->parameter_modmode = static_cast<int32_t>(m);
    markModrange(x);
    // A change of mode restarts modulation: the value begins at 1 for unipolar and at 0 for the
    // other modes, and the step is cleared so nothing carries over from the previous mode.
    x->parameter_modulation_value = m == PARAM_MOD_UNIPOLAR ? 1.0 : 0.0;
    x->modulation_step = 0;
    return 0;
}

t_errorcode modmode_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    t_atom a;
    // Reports 0 when the stored mode does not suit the type. type_set does not alter the stored
    // mode, so a Float with unipolar modulation that becomes an Int reads as 0 here and reads as
    // unipolar again once it is back to Float.
    t_atom_long m = 0;
    if (x->parameter_type == PARAM_TYPE_FLOAT)
        m = x->parameter_modmode;
    else if (x->parameter_type == PARAM_TYPE_INT &&
             (x->parameter_modmode == PARAM_MOD_NONE || x->parameter_modmode == PARAM_MOD_ABSOLUTE))
        m = x->parameter_modmode;
    atom_setlong(&a, m);
    return giveAtoms(ac, av, 1, &a);
}

t_errorcode modrange_set(t_param_object* x, void*, long ac, t_atom* av)
{
    // Both ends must be given as non-symbols, otherwise the old pair stays. They are sorted, so
    // 0.8 0.2 is stored as 0.2 and 0.8.
    if (ac < 2 || !av || av[0].a_type == A_SYM || av[1].a_type == A_SYM)
        return 0;
    double a = atom_getfloat(&av[0]), b = atom_getfloat(&av[1]);
    x->parameter_modmin = a < b ? a : b;
    x->parameter_modmax = a < b ? b : a;
    return 0;
}

t_errorcode modrange_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    t_atom a[2];
    atom_setfloat(&a[0], x->parameter_modmin);
    atom_setfloat(&a[1], x->parameter_modmax);
    return giveAtoms(ac, av, 2, a);
}

t_errorcode initial_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    // The replacement is built completely before the old array is released at the end. A failed
    // allocation returns early and leaves the previous initial value in place.
    t_atomarray* next = nullptr;
    // Two forms are accepted: a single atom holding an atom array, which is cloned whole, or plain
    // atoms, which are gathered into a new array.
    if (av[0].a_type == A_OBJ && atomisatomarray(&av[0])) {
        next = atomarray_clone(reinterpret_cast<t_atomarray*>(av[0].a_w.w_obj));
        if (!next)
            return 0;
        atomarray_flags(next, ATOMARRAY_FLAG_FREECHILDREN);   // its objects are clones of its own
    } else {
        bool number = x->parameter_type <= PARAM_TYPE_ENUM;
        next = atomarray_new(0, nullptr);
        if (!next)
            return 0;
        // the dictionaries cloned into it are its own
        atomarray_flags(next, ATOMARRAY_FLAG_FREECHILDREN);
        // A Float, Int or Enum keeps just the first atom, so 3 4 5 is stored as 3. Blob and File
        // keep the whole list.
        long n = number ? 1 : ac;
        for (long i = 0; i < n; ++i) {
            t_atom a;
            // Strings become symbols and dictionaries become clones on the way in. The free flag
            // is 0, so objects in the incoming list remain the sender's.
            parameter_atom_fix_objects(&av[i], &a, 0);
            atomarray_appendatom(next, &a);
        }
    }
    if (x->initial_value)
        object_free(x->initial_value);
    x->initial_value = next;
    return 0;
}

t_errorcode initial_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    if (!x->initial_value) {
        *ac = 0;
        return 0;
    }
    long n = 0;
    t_atom* atoms = nullptr;
    // This yields the array's own atoms, not a copy, so they are passed through giveAtoms before
    // they leave. Dictionaries among them still belong to the array.
    atomarray_getatoms(x->initial_value, &n, &atoms);
    return giveAtoms(ac, av, n, atoms);
}

t_errorcode initial_enable_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    // Any non-zero number counts as on. Before the first load only the flag is stored; copying the
    // current value at that point would overwrite an initial value that param_object_loadfn has
    // yet to apply.
    x->parameter_initial_enable = atom_getlong(av) != 0;
    // turned on (again) once loaded: the initial value follows the current one
    if (x->parameter_initial_enable && x->initialised && x->owner)
        object_parameter_current_to_initial(x->owner);
    return 0;
}

t_errorcode unitstyle_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av || !x->owner)
        return 0;
    t_atom_long s = atom_getlong(av);
    // Styles outside 0 to 10 are pulled to the nearest end. The field must be stored before
    // markUnits, which reads it to decide whether the custom unit text may be edited.
    x->parameter_unitstyle = static_cast<int32_t>(s < 0 ? 0 : (s > 10 ? 10 : s));
    markUnits(x);
    return 0;
}

t_errorcode units_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av) {
        // A call without atoms clears the units, whereas the long and short name setters ignore
        // such a call and keep what they have.
        x->parameter_units = gensym("");
        return 0;
    }
    // Several atoms become one text joined by spaces. The limit stops the joining early on long
    // lists, and the cut below brings an overshoot down to exactly 4095 characters.
    std::string text = renderAtoms(ac, av, 4095);
    if (text.size() > 4095)
        text.resize(4095);
    x->parameter_units = gensym(text.c_str());
    return 0;
}

t_errorcode lval_set(t_param_object* x, void*, long ac, t_atom* av)
{
    // Values are dropped until param_object_loadfn has finished, and again between a long name
    // change and the reload it asks for, since longname_set clears the same flag. The load itself
    // pushes the stored value.
    if (ac < 1 || !av || !x->owner || !x->initialised)
        return 0;
    // the attribute layer tells of the change once the setter returns
    param_object_parameter_lval_setter(x, atom_getfloat(av));
    return 0;
}

t_errorcode lval_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    if (!x->owner || !x->valueof_attr)
        return giveAtoms(ac, av, 0, nullptr);
    t_atom a;
    atom_setfloat(&a, x->parameter_lval);
    return giveAtoms(ac, av, 1, &a);
}

// The current value is the owner's "valueof": set through it, the parameter
// takes the value in (speed limit, notices, automation) and tells the owner.
t_errorcode mval_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (!x->owner)
        return 0;
    // The attribute route is preferred; an owner that lacks a "valueof" attribute is set through
    // its plain value method instead.
    if (object_attr_get(x->owner, gensym("valueof")))
        return object_attr_setvalueof(x->owner, gensym("valueof"), ac, av);
    return object_setvalueof(x->owner, ac, av);
}

t_errorcode mval_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    if (x->owner && object_attr_get(x->owner, gensym("valueof"))) {
        // The list fetched from the owner belongs to this function. It is copied for the caller
        // first and released afterwards, also when the owner returned an error or no atoms.
        long n = 0;
        t_atom* got = nullptr;
        const t_errorcode r = object_attr_getvalueof(x->owner, gensym("valueof"), &n, &got) == 0 && got && n > 0
                                  ? giveAtoms(ac, av, n, got)
                                  : giveAtoms(ac, av, 0, nullptr);   // an owner without a value
        if (got)
            sysmem_freeptr(got);
        return r;
    }
    // Without an owner there is no value to report. An owner that has no "valueof" attribute is
    // answered from the copy kept in the record.
    if (!x->owner)
        return giveAtoms(ac, av, 0, nullptr);
    return giveAtoms(ac, av, 1, &x->parameter_mval);
}

// --- names ------------------------------------------------------------------------------

// A new long name (or the same one again) reloads the companion under it, made
// unique in its top-level patcher; not while a file is loading (the load does).
t_errorcode longname_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    const std::string text = renderAtoms(ac, av);
    // An empty text leaves the old name in place, but the reload below is still requested.
    if (!text.empty()) {
        x->parameter_longname = gensym(text.c_str());
        if (x->parameter_linknames && x->owner) {
            if (t_object* box = ownerBox(x->owner)) {
                // Renaming the box makes it announce its "varname", which param_object_notify
                // would turn into another call of this setter. The guard is raised just around the
                // rename to break that circle.
                x->varname_guard = 1;
                jbox_set_varname(box, x->parameter_longname);
                x->varname_guard = 0;
            }
        }
    }
    // param_object_loadfn returns at once for an initialised companion whose top-level patcher is
    // unchanged, so the flag has to be cleared for the new name to reach the tables.
    x->initialised = 0;
    if (!object_parameter_isloading()) {
        // Tells param_object_notify that a load is already queued, so a load notice arriving
        // meanwhile does not run a second one. The load clears it as its first step.
        x->load_pending = 1;
        if (x->load_qelem)
            qelem_set(x->load_qelem);
    }
    return 0;
}

t_errorcode shortname_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    // No reload is needed here, because the tables are keyed by the long name alone. An empty text
    // is ignored; a short name that is still empty at load time is replaced by the long name.
    const std::string text = renderAtoms(ac, av);
    if (!text.empty())
        x->parameter_shortname = gensym(text.c_str());
    return 0;
}

// The type enabling lives on the owner's "valueof" entry while there is one.
t_errorcode type_enable_set(t_param_object* x, void*, long ac, t_atom* av)
{
    // Without atoms the record's own copy is set to 0 and nothing is passed on to the owner's
    // entry, which the getter prefers as long as there is one.
    x->type_enable = static_cast<char>(ac >= 1 && av ? atom_getlong(av) : 0);
    if (x->owner && x->valueof_attr && ac >= 1 && av)
        object_attr_setvalueof(x->valueof_attr, sym("parameter_type_enable"), ac, av);
    return 0;
}

t_errorcode type_enable_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    if (x->owner && x->valueof_attr)
        return object_attr_getvalueof(x->valueof_attr, sym("parameter_type_enable"), ac, av);
    t_atom a;
    atom_setlong(&a, x->type_enable);
    return giveAtoms(ac, av, 1, &a);
}

t_errorcode order_set(t_param_object* x, void*, long ac, t_atom* av)
{
    // Only an integer atom is taken. A float such as 2.0 or a symbol leaves the order unchanged
    // and raises no error.
    if (ac < 1 || !av || av[0].a_type != A_LONG)
        return 0;
    x->parameter_order = atom_getlong(av);
    return 0;
}

t_errorcode invisible_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    t_atom_long v = atom_getlong(av);
    // Clamped to 0 to 2. The type rule that follows is applied to the clamped value, so a Blob
    // asked for -3 goes to 0 first and then to 1.
    x->visibility = static_cast<char>(v < 0 ? 0 : (v > 2 ? 2 : v));
    // Blob and File parameters are never automated
    if ((x->parameter_type == PARAM_TYPE_BLOB || x->parameter_type == PARAM_TYPE_FILE) && x->visibility == 0)
        x->visibility = 1;
    // only an automated parameter has an automapping index
    markDisabled(x, "parameter_mapping_index", x->visibility != 0);
    return 0;
}

t_errorcode invisible_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    t_atom a;
    atom_setlong(&a, x->visibility);
    return giveAtoms(ac, av, 1, &a);
}

// The box's scripting name, read and written through the owner's "valueof"
// entry: a new name goes to the box (which keeps it unique in its patcher),
// and with linked names the long name follows through a reload, which keeps
// it unique in the top-level patcher. Without an owner there is no box.
t_errorcode scriptname_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    if (x->owner && x->valueof_attr)
        return object_attr_getvalueof(x->valueof_attr, sym("parameter_scriptname"), ac, av);
    return giveAtoms(ac, av, 0, nullptr);
}

t_errorcode scriptname_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (x->owner && x->valueof_attr)
        return object_attr_setvalueof(x->valueof_attr, sym("parameter_scriptname"), ac, av);
    return 0;
}

// Whether the initial value may be edited: the "inspector" setting of the
// owner's "parameter_initial" entry. Without an owner it reads as editable
// (as an owner without that entry does) and cannot be changed.
t_errorcode initial_editable_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    if (x->owner && x->valueof_attr)
        return object_attr_getvalueof(x->valueof_attr, sym("parameter_initial_editable"), ac, av);
    t_atom a;
    atom_setlong(&a, 1);
    return giveAtoms(ac, av, 1, &a);
}

t_errorcode initial_editable_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (x->owner && x->valueof_attr && ac >= 1 && av)
        return object_attr_setvalueof(x->valueof_attr, sym("parameter_initial_editable"), ac, av);
    return 0;
}

// An integer only; an index another parameter of the hub already has is
// kept, with a warning.
t_errorcode mapping_index_set(t_param_object* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    // A wrong atom type is reported as an error here, unlike the neighbouring setters, which
    // quietly keep the old value.
    if (av[0].a_type != A_LONG)
        return -1;
    const t_atom_long k = atom_getlong(av);
    // its own index again is no clash
    if (k != 0 && k != x->parameter_mapping_index && x->owner) {
        if (t_object* hub = object_parameter_get_hub(x->owner)) {
            long exists = 0;
            // The index travels inside the pointer argument and the hub writes its answer to the
            // variable passed last. It starts at 0, so a hub that writes nothing reads as no
            // clash. Index 0 is never checked.
            object_method(hub, sym("automappingindexexists"), reinterpret_cast<void*>(k), &exists);
            if (exists)
                object_warn(x->owner, "Automapping index exists.");
        }
    }
    x->parameter_mapping_index = k;
    return 0;
}

t_errorcode mapping_index_get(t_param_object* x, void*, long* ac, t_atom** av)
{
    t_atom a;
    atom_setlong(&a, x->parameter_mapping_index);
    return giveAtoms(ac, av, 1, &a);
}

// --- the class ------------------------------------------------------------------------

struct AttrRow {
    const char* name;
    const char* type;
    long flags;
    // A null getter or setter lets the attribute layer read or write the field at the offset
    // directly, so such a write skips the clamping and refreshing that the setters above do.
    method get;
    method set;
    // Rows that give 0 here bring both a getter and a setter, because there is no field to fall
    // back on. A new row without accessors needs a real offset.
    long offset;
    long arraysize;   // 0: a single value
};

#define PO(field) static_cast<long>(offsetof(t_param_object, field))

void addAttributes(t_class* c)
{
    // The user flags close an attribute to messages while C code can still reach it. The
    // combination with plain ATTR_SET_OPAQUE closes setting to C calls too, so those fields are
    // changed by writing to the record, as param_object_copy does.
    const long hidden = ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER;
    const long userReadOnly = ATTR_SET_OPAQUE_USER;
    const long noSetter = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    const AttrRow rows[] = {
        {"parameter_order", "long", 0, nullptr, as_method(order_set), PO(parameter_order), 0},
        {"parameter_index", "long", hidden, nullptr, nullptr, PO(parameter_index), 0},
        {"parameter_linknames", "char", 0, nullptr, nullptr, PO(parameter_linknames), 0},
        {"parameter_longname", "symbol", 0, nullptr, as_method(longname_set), PO(parameter_longname), 0},
        {"parameter_scriptname", "symbol", 0, as_method(scriptname_get), as_method(scriptname_set), 0, 0},
        {"parameter_shortname", "symbol", 0, nullptr, as_method(shortname_set), PO(parameter_shortname), 0},
        {"parameter_type", "int32", 0, nullptr, as_method(type_set), PO(parameter_type), 0},
        {"parameter_mmin", "float64", 0, as_method(minmax_get), as_method(mmin_set), PO(parameter_mmin), 0},
        {"parameter_mmax", "float64", 0, as_method(minmax_get), as_method(mmax_set), PO(parameter_mmax), 0},
        {"parameter_mval", "atom", 0, as_method(mval_get), as_method(mval_set), PO(parameter_mval), 0},
        {"parameter_enum", "atom", 0, as_method(enum_get), as_method(enum_set), 0, 256},
        {"parameter_range", "atom", 0, as_method(range_get), as_method(range_set), 0, 256},
        {"parameter_lmin", "float64", 0, nullptr, nullptr, PO(parameter_lmin), 0},
        {"parameter_lmax", "float64", 0, nullptr, nullptr, PO(parameter_lmax), 0},
        {"parameter_lval", "float64", 0, as_method(lval_get), as_method(lval_set), PO(parameter_lval), 0},
        {"parameter_modmode", "int32", 0, as_method(modmode_get), as_method(modmode_set), PO(parameter_modmode), 0},
        {"parameter_modmin", "float64", 0, nullptr, nullptr, PO(parameter_modmin), 0},
        {"parameter_modmax", "float64", 0, nullptr, nullptr, PO(parameter_modmax), 0},
        {"parameter_modrange", "atom", 0, as_method(modrange_get), as_method(modrange_set), 0, 256},
        {"parameter_initial_enable", "char", 0, nullptr, as_method(initial_enable_set), PO(parameter_initial_enable), 0},
        {"parameter_initial", "atom", 0, as_method(initial_get), as_method(initial_set), 0, 256},
        {"parameter_initial_editable", "char", 0, as_method(initial_editable_get), as_method(initial_editable_set), 0, 0},
        {"parameter_unitstyle", "int32", 0, nullptr, as_method(unitstyle_set), PO(parameter_unitstyle), 0},
        {"parameter_exponent", "float64", 0, nullptr, nullptr, PO(parameter_exponent), 0},
        {"parameter_steps", "long", 0, nullptr, as_method(steps_set), PO(parameter_steps), 0},
        {"parameter_speedlim", "float64", 0, nullptr, nullptr, PO(parameter_speedlim), 0},
        {"parameter_defer", "char", 0, nullptr, nullptr, PO(parameter_defer), 0},
        {"parameter_units", "symbol", 0, nullptr, as_method(units_set), PO(parameter_units), 0},
        {"parameter_info", "symbol", 0, nullptr, nullptr, PO(parameter_info), 0},
        {"parameter_bogus", "int32", 0, nullptr, nullptr, PO(parameter_bogus), 0},
        {"parameter_focus", "char", 0, nullptr, nullptr, PO(parameter_focus), 0},
        {"parameter_annotation_name", "symbol", 0, nullptr, nullptr, PO(parameter_annotation_name), 0},
        {"parameter_invisible", "char", 0, as_method(invisible_get), as_method(invisible_set), PO(visibility), 0},
        {"parameter_type_enable", "char", 0, as_method(type_enable_get), as_method(type_enable_set), PO(type_enable), 0},
        {"parameter_automation_value", "float64", 0, nullptr, nullptr, PO(parameter_automation_value), 0},
        {"parameter_modulation_value", "float64", 0, nullptr, nullptr, PO(parameter_modulation_value), 0},
        {"parameter_automation_state", "int32", 0, nullptr, nullptr, PO(parameter_automation_state), 0},
        {"parameter_dirty", "char", 0, nullptr, nullptr, PO(parameter_dirty), 0},
        {"parameter_assignment_text_midi", "symbol", 0, nullptr, nullptr, PO(parameter_assignment_text_midi), 0},
        {"parameter_assignment_text_key", "symbol", 0, nullptr, nullptr, PO(parameter_assignment_text_key), 0},
        {"parameter_assignment_text_macro", "symbol", 0, nullptr, nullptr, PO(parameter_assignment_text_macro), 0},
        {"parameter_learning_mode", "int32", noSetter, nullptr, nullptr, PO(parameter_learning_mode), 0},
        {"parameter_mapping_index", "long", 0, as_method(mapping_index_get), as_method(mapping_index_set),
         PO(parameter_mapping_index), 0},
        {"parameter_fileref_path", "symbol", userReadOnly, nullptr, nullptr, PO(parameter_fileref_path), 0},
        {"parameter_fileref_displaypath", "symbol", noSetter, nullptr, nullptr, PO(parameter_fileref_displaypath), 0},
        {"parameter_fileref_displayname", "symbol", noSetter, nullptr, nullptr, PO(parameter_fileref_displayname), 0},
    };
    // An array size picks the list form of the attribute. Its count and data offsets are passed as
    // 0 and the row's own offset is not used, so a row with an array size must have both
    // accessors.
    for (const AttrRow& r : rows) {
        t_object* attr = r.arraysize
                             ? attr_offset_array_new(r.name, gensym(r.type), r.arraysize, r.flags, r.get, r.set, 0, 0)
                             : attr_offset_new(r.name, gensym(r.type), r.flags, r.get, r.set, r.offset);
        class_addattr(c, attr);
    }
    // Marks the focus attribute as read-only for its clients by an extra setting, while its row
    // carries no opaque flags.
    t_atom one;
    atom_setlong(&one, 1);
    class_attr_addattr_atoms(c, "parameter_focus", "readonly", gensym("long"), 0, 1, &one);
}

}   // namespace

QOR_BEGIN_C

t_errorcode parameter_atom_fix_objects(t_atom* src, t_atom* dst, long freeflag)
{
    // Turns an atom that holds an object into one the receiver can keep: a string becomes a
    // symbol, a dictionary becomes a clone the receiver must free, and any other object, or a null
    // one, becomes the empty symbol. Plain atoms are copied as they are.
    if (!src || !dst)
        return 0;
    if (src->a_type != A_OBJ) {
        *dst = *src;
        return 0;
    }
    t_object* o = src->a_w.w_obj;
    if (o && atomisstring(src)) {
        const char* text = string_getptr(reinterpret_cast<t_string*>(o));
        // gensym keeps its own copy of the text, so the string may be freed straight after. The
        // free flag acts on strings alone; a dictionary in the source stays with the caller
        // whatever the flag says.
        atom_setsym(dst, gensym(text ? text : ""));
        if (freeflag)
            object_free(o);
    } else if (o && atomisdictionary(src)) {
        // The extra reference holds the dictionary for the length of the cloning and is given back
        // afterwards, so its count ends where it began.
        object_retain(o);
        atom_setobj(dst, object_clone(o));
        object_release(o);
    } else {
        atom_setsym(dst, gensym(""));
    }
    return 0;
}

t_symbol* param_object_patcher_to_hashtab_name(t_object* patcher)
{
    // The empty symbol stands for no table; param_object_in_table and param_object_free both test
    // for it before they look anything up.
    if (!patcher)
        return gensym("");
    char name[256];
    // The name is made from the patcher's address, so the same patcher gives the same symbol each
    // time. A companion that stores the symbol can find its tables later without holding the
    // patcher.
    std::snprintf(name, sizeof name, "__parameter_%p", static_cast<void*>(patcher));
    return gensym(name);
}

t_object* param_object_toplevelpatcher(t_param_object* x)
{
    t_object* p = ownerPatcher(x->owner);
    if (!p)
        return nullptr;
    t_object* top = jpatcher_get_toppatcher(p);
    // Besides returning the patcher, this fills in the table name while it is still empty. A name
    // that is already there is left alone, and param_object_loadfn replaces it when the companion
    // moves to another top-level patcher.
    if (top && x->table_name == gensym(""))
        x->table_name = param_object_patcher_to_hashtab_name(top);
    return top;
}

t_symbol* param_object_get_boxpath(t_param_object* x)
{
    // Depends on the owner still being set. param_object_bogusify therefore asks for the path
    // before it clears the owner.
    t_object* box = ownerBox(x->owner);
    return box ? jbox_get_boxpath(box) : gensym("");
}

long param_object_determine_readonly(t_param_object* x)
{
    t_object* p = ownerPatcher(x->owner);
    if (!p)
        return 0;
    t_object* top = jpatcher_get_toppatcher(p);
    // Climbs from the owner's patcher and stops short of the top one. A patcher on the way that
    // has a file path means the settings come from a separate file. An owner directly in the
    // top-level patcher gives 0 at once, even if that patcher was saved. The depth bound ends the
    // climb if the parent chain never reaches the top.
    for (int depth = 0; p && p != top && depth < 1024; ++depth) {
        t_symbol* path = object_attr_getsym(p, gensym("filepath"));
        if (path && path != gensym(""))
            return 1;
        p = jpatcher_get_parentpatcher(p);
    }
    return 0;
}

t_object* parameter_get_hub_for_patcher(t_object* patcher, long create)
{
    if (!patcher)
        return nullptr;
    t_object* hub = nullptr;
    // The hub hangs on the patcher itself, so later calls return the same one. Without the create
    // flag, nothing is made and the answer is null.
    if (object_obex_lookup(patcher, gensym("_parameter_hub"), &hub) == 0 && hub)
        return hub;
    if (!create)
        return nullptr;
    t_symbol* name = param_object_patcher_to_hashtab_name(patcher);
    // Two tables are set up under one symbol. The registered one leads from long name to
    // companion, and the one on s_thing leads from companion back to the name it is stored under.
    // An already registered table is kept, along with its entries.
    if (!object_findregistered(tableNamespace(), name)) {
        t_hashtab* table = hashtab_new(0);
        auto* registered = static_cast<t_object*>(object_register(tableNamespace(), name, table));
        object_obex_store(patcher, gensym("_parameter_hash"), registered);
        name->s_thing = reinterpret_cast<t_object*>(hashtab_new(0));
    }
    // The tables are in place before the hub is created. If creation fails nothing is stored on
    // the patcher, so the next call that asks for creation tries again.
    hub = static_cast<t_object*>(object_new(gensym("nobox"), gensym("param_hub"), patcher));
    if (hub)
        object_obex_store(patcher, gensym("_parameter_hub"), hub);
    return hub;
}

// Takes any object in a patcher and looks up the hub of its top-level patcher without creating
// one. The result is null until a companion there has been loaded, and callers such as
// mapping_index_set allow for that.
t_object* object_parameter_get_hub(t_object* x)
{
    t_object* p = ownerPatcher(x);
    t_object* top = p ? jpatcher_get_toppatcher(p) : nullptr;
    return top ? parameter_get_hub_for_patcher(top, 0) : nullptr;
}

void param_object_copy(t_param_object* from, t_param_object* to)
{
    if (!from || !to || from == to)
        return;
    // Names, host state, assignments and file reference are handed over in all cases. The fields
    // are written directly, so no setter runs and no client is told; param_object_loadfn pushes
    // the value and sends the name notices afterwards.
    to->parameter_order = from->parameter_order;
    to->parameter_longname = from->parameter_longname;
    to->parameter_shortname = from->parameter_shortname;
    to->parameter_index = from->parameter_index;
    to->parameter_automation_state = from->parameter_automation_state;
    to->parameter_dirty = from->parameter_dirty;
    to->parameter_assignment_text_midi = from->parameter_assignment_text_midi;
    to->parameter_assignment_text_key = from->parameter_assignment_text_key;
    to->parameter_assignment_text_macro = from->parameter_assignment_text_macro;
    to->parameter_learning_mode = from->parameter_learning_mode;
    to->parameter_mapping_index = from->parameter_mapping_index;
    to->parameter_fileref_path = from->parameter_fileref_path;
    to->parameter_fileref_displaypath = from->parameter_fileref_displaypath;
    to->parameter_fileref_displayname = from->parameter_fileref_displayname;
    // When the old record was read-only, its settings came from a separate file, so the new
    // companion keeps the ones it already has. The current linear value is not part of the copy
    // either way.
    if (!from->readonly) {
        to->parameter_type = from->parameter_type;
        to->type_enable = from->type_enable;
        to->parameter_mmin = from->parameter_mmin;
        to->parameter_mmax = from->parameter_mmax;
        if (to->enum_items)
            sysmem_freeptr(to->enum_items);
        // The list is emptied before the copy is attempted, so a failed allocation leaves a valid
        // state of no items, not a count without a block.
        to->enum_items = nullptr;
        to->enum_count = 0;
        if (from->enum_items && from->enum_count > 0) {
            to->enum_items = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<long>(sizeof(t_atom) * from->enum_count)));
            if (to->enum_items) {
                std::memcpy(to->enum_items, from->enum_items, sizeof(t_atom) * static_cast<size_t>(from->enum_count));
                to->enum_count = from->enum_count;
            }
        }
        to->parameter_lmin = from->parameter_lmin;
        to->parameter_lmax = from->parameter_lmax;
        to->parameter_modmode = from->parameter_modmode;
        to->parameter_modmin = from->parameter_modmin;
        to->parameter_modmax = from->parameter_modmax;
        to->parameter_initial_enable = from->parameter_initial_enable;
        // The initial value is replaced even when the source has none, which leaves null here. The
        // blob value further down is different: it is replaced only when the source has one.
        if (to->initial_value)
            object_free(to->initial_value);
        to->initial_value = from->initial_value ? atomarray_clone(from->initial_value) : nullptr;
        to->initial_consumed = from->initial_consumed;
        to->parameter_unitstyle = from->parameter_unitstyle;
        to->parameter_exponent = from->parameter_exponent;
        to->parameter_steps = from->parameter_steps;
        to->parameter_speedlim = from->parameter_speedlim;
        to->parameter_defer = from->parameter_defer;
        to->parameter_units = from->parameter_units;
        to->parameter_info = from->parameter_info;
        to->parameter_annotation_name = from->parameter_annotation_name;
        to->visibility = from->visibility;
        if (from->blob_value) {
            if (to->blob_value)
                object_free(to->blob_value);
            to->blob_value = atomarray_clone(from->blob_value);
        }
    }
    to->initialised = 1;
}

void param_object_bogusify(t_param_object* x, t_object* owner)
{
    // Attachments run both ways between owner and companion, as param_object_new made them, so
    // both have to be undone. Otherwise each side could still be notified about the other.
    if (owner) {
        object_detach_byptr(x, owner);
        object_detach_byptr(owner, x);
    }
    if (x->patcher) {
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
    }
    // 2 lets the next companion with this name inherit the settings. It becomes 3 when the owner
    // vanishes inside a replace transaction, where the newcomer takes the name but keeps its own
    // settings.
    long liveness = 2;
    if (t_object* p = ownerPatcher(owner)) {
        auto* controller = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p));
        t_jundo_commandgroup* group = controller ? jpatchercontroller_toptransaction(controller) : nullptr;
        const char* replace = nullptr;
        localize_lookupstring(gensym("transactions"), gensym("replace"), &replace);
        // the editor names its transactions by key today, a translated label by the
        // key's text: either is the replace
        if (group && group->g_name && ((replace && std::strcmp(group->g_name, replace) == 0) ||
                                       std::strcmp(group->g_name, "replace") == 0))
            liveness = 3;
    }
    if (owner) {
        // The path must be read while the owner is still set, because it is found through the
        // owner's box.
        x->bogus_boxpath = param_object_get_boxpath(x);
        x->owner = nullptr;
    }
    // Set through the attribute and not the field, and left to the end, when the record is already
    // detached from its owner.
    object_attr_setlong(x, gensym("parameter_bogus"), liveness);
}

void param_object_loadfn(t_param_object* x)
{
    // Cleared before anything else, so a rename that happens during the load can queue the next
    // one.
    x->load_pending = 0;
    t_object* top = param_object_toplevelpatcher(x);
    if (!top)
        return;
    // A record that has lost its owner or was marked otherwise is not brought back by a load
    // unless it had been initialised.
    if (x->parameter_bogus != 0 && !x->initialised)
        return;
    // At first x->patcher is the patcher that directly holds the owner; from here on it is the
    // top-level one. A change of top-level patcher forces a full load, while an initialised
    // companion under the same patcher has nothing to do.
    if (top != x->patcher) {
        if (x->patcher)
            object_detach_byptr(x, x->patcher);
        object_attach_byptr_register(x, top, gensym("nobox"));
        x->patcher = top;
    } else if (x->initialised) {
        return;
    }
    // The first companion loaded in a top-level patcher creates the hub and the tables. If
    // something is missing, a message is posted and the load carries on, so the code below tests
    // hub, table and reverse table before use.
    t_object* hub = parameter_get_hub_for_patcher(top, 1);
    if (!hub)
        cpost("missing phub in loadfn\n");
    // The old clock is dropped on each full load, since a move to another top-level patcher can
    // change the scheduler it must run on.
    if (x->speedlim_clock)
        object_free(x->speedlim_clock);
    // on the hub's scheduler when it has one, else on the record's own (its
    // owner's), whose logical time the tick reads
    t_scheduler* sched = hub ? static_cast<t_scheduler*>(object_method(hub, gensym("getscheduler"))) : nullptr;
    if (!sched)
        sched = scheduler_fromobject(reinterpret_cast<t_object*>(x));
    x->speedlim_clock = clock_new_withscheduler(x, as_method(param_object_slclock), sched);
    x->table_name = param_object_patcher_to_hashtab_name(top);
    auto* table = static_cast<t_hashtab*>(object_findregistered(tableNamespace(), x->table_name));
    if (!table)
        cpost("missing htab in loadfn\n");
    // The reverse table uses the companion's address, cast to a symbol pointer, as its key. Such
    // keys are compared as pointers and must never be read as text.
    auto* rtab = reinterpret_cast<t_hashtab*>(x->table_name->s_thing);
    if (!rtab)
        cpost("missing rtab in loadfn\n");

    // saved names for the box path
    t_symbol* longCand = x->parameter_longname;
    t_symbol* shortCand = x->parameter_shortname;
    bool hasOrder = false;
    t_atom_long orderCand = 0;
    if (hub) {
        // The answer holds up to three atoms in the order long name, short name, order number. The
        // array belongs to this function and is freed after reading.
        auto* answer = static_cast<t_atomarray*>(object_method(hub, gensym("getnamesforboxpath"),
                                                               param_object_get_boxpath(x)));
        if (answer) {
            long n = 0;
            t_atom* av = nullptr;
            atomarray_getatoms(answer, &n, &av);
            // Returns null for an empty name, so a blank slot in the answer does not replace the
            // name the companion already carries.
            auto name = [&](long i) {
                t_atom fixed;
                parameter_atom_fix_objects(&av[i], &fixed, 0);
                t_symbol* s = atom_getsym(&fixed);
                // a dictionary names nothing: its clone goes at once
                if (fixed.a_type == A_OBJ && fixed.a_w.w_obj)
                    object_free(fixed.a_w.w_obj);
                return s && s != gensym("") ? s : nullptr;
            };
            if (n >= 1)
                if (t_symbol* s = name(0))
                    longCand = s;
            if (n == 2 || n == 3)
                if (t_symbol* s = name(1))
                    shortCand = s;
            if (n == 3) {
                hasOrder = true;
                orderCand = atom_getlong(&av[2]);
            }
            object_free(answer);
        }
    }
    // Remembered because the derived name is written to the record right away. The later
    // comparison of old and new name could then find them equal and send no notice for a name the
    // clients have never seen.
    bool namedFromBox = false;
    if (x->parameter_longname == gensym("")) {
        t_object* box = ownerBox(x->owner);
        t_symbol* varname = box ? jbox_get_varname(box) : nullptr;
        if (varname && varname != gensym(""))
            longCand = varname;
        else
            longCand = jpatcher_uniqueboxname(reinterpret_cast<t_jpatcher*>(top), object_classname(x->owner));
        x->parameter_longname = longCand;
        namedFromBox = true;
    }

    auto lookup = [&](t_symbol* s) -> t_param_object* {
        t_object* o = nullptr;
        if (!table || hashtab_lookup(table, s, &o) != 0)
            return nullptr;
        return reinterpret_cast<t_param_object*>(o);
    };
    // After a rename the long name field already holds the new name, so the old table entry is
    // found through the reverse table. It is removed only if it still leads to this companion.
    auto dropOwnEntries = [&]() {
        t_symbol* mine = nullptr;
        if (rtab && hashtab_lookupsym(rtab, reinterpret_cast<t_symbol*>(x), &mine) == 0) {
            if (table && mine && lookup(mine) == x)
                hashtab_chuckkey(table, mine);
            hashtab_chuckkey(rtab, reinterpret_cast<t_symbol*>(x));
        }
    };
    t_param_object* superseded = nullptr;
    t_param_object* holder = lookup(longCand);
    // The name is already stored for this very companion, as when the same name is set again. The
    // tables are right, so marking it as initialised is enough.
    if (holder == x) {
        x->initialised = 1;
        return;
    }
    if (holder && isLeftover(holder)) {
        // The newcomer's old entries go first, then the settings are inherited, then the
        // left-over's entries are removed so its name is free for the store below.
        dropOwnEntries();
        if (holder->parameter_bogus == 2)
            param_object_copy(holder, x);
        x->parameter_bogus = 0;
        hashtab_chuckkey(table, longCand);
        if (rtab)
            hashtab_chuckkey(rtab, reinterpret_cast<t_symbol*>(holder));
        // With an empty table name, param_object_free skips its table step, so freeing the
        // left-over later leaves the tables to its successor.
        holder->table_name = gensym("");
        // Makes the owner lead to this companion, which is how companion_of finds it. The flag
        // stores a plain reference, so the owner does not free the companion through this slot.
        object_obex_storeflags(x->owner, gensym("_parameter"), reinterpret_cast<t_object*>(x), OBJ_FLAG_REF);
        superseded = holder;
    } else {
        t_param_object* left = nullptr;
        long count = table ? static_cast<long>(hashtab_getsize(table)) : 0;
        // When the name is free or held by a live companion, a unique one is worked out. If the
        // chosen name belongs to a left-over, that record comes back in left; it gives up its name
        // and is freed below, but its settings are not copied.
        longCand = param_object_unique_name(x, longCand, count, lookup, &left, nullptr);
        dropOwnEntries();
        if (left) {
            hashtab_chuckkey(table, longCand);
            if (rtab)
                hashtab_chuckkey(rtab, reinterpret_cast<t_symbol*>(left));
            left->table_name = gensym("");
            superseded = left;
        }
    }

    t_symbol* oldName = x->parameter_longname;
    x->parameter_longname = longCand;
    bool shortChanged = false;
    if (x->parameter_shortname != shortCand) {
        x->parameter_shortname = shortCand;
        shortChanged = true;
    }
    // A companion never leaves the load without a short name: an empty one takes the long name,
    // and clients are told about it at the end.
    if (!x->parameter_shortname || x->parameter_shortname == gensym("")) {
        x->parameter_shortname = x->parameter_longname;
        shortChanged = true;
    }
    // Negative order numbers from the hub are ignored and the companion keeps its own.
    if (hasOrder && orderCand >= 0 && orderCand != x->parameter_order)
        x->parameter_order = orderCand;
    x->readonly = static_cast<char>(param_object_determine_readonly(x));
    // Both directions are written together. param_object_free and the next rename rely on the
    // reverse entry to find the name used here.
    if (table)
        hashtab_store(table, x->parameter_longname, reinterpret_cast<t_object*>(x));
    if (rtab)
        hashtab_storeflags(rtab, reinterpret_cast<t_symbol*>(x), reinterpret_cast<t_object*>(x->parameter_longname),
                           OBJ_FLAG_REF);
    // The hub is first made to replace its references to the old record with the new one. Freeing
    // before that would leave the hub holding a record that no longer exists.
    if (superseded) {
        if (hub)
            object_method(hub, gensym("substitute_curdata"), superseded, x);
        object_free(superseded);
    }
    // Has to come before the values are sent, as lval_set discards anything that arrives while
    // this flag is 0.
    x->initialised = 1;
    param_object_parameter_setlval(x, x->parameter_lval);
    if (x->initial_value && x->parameter_initial_enable) {
        // under a host, an automated parameter takes the host's value; the
        // initial value waits for the hub's first gathering unless hidden
        t_object* device = nullptr;
        object_parameter_getplugdevice(x->owner, &device);
        // Three cases: without a device the initial value is applied now; an automated parameter
        // under a device does not get it here; one that is not automated gets it once the hub has
        // gathered, or at once with visibility 2.
        bool apply = !device;
        if (device && !object_parameter_is_automated(x->owner))
            apply = (hub && object_method(hub, gensym("has_gathered"))) || x->visibility == 2;
        long n = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(x->initial_value, &n, &av);
        // parameter_mval leads through mval_set to the owner's own value, so the owner takes on
        // the initial value as well as the record.
        if (apply && n > 0)
            object_attr_setvalueof(x, gensym("parameter_mval"), n, av);
    }
    param_object_get_automation_state(x);
    // The notices come last, when tables, names and value all agree, so a client that reads the
    // companion in response sees the finished state.
    if (x->parameter_longname != oldName || namedFromBox)
        touch(x, "parameter_longname");
    if (shortChanged)
        touch(x, "parameter_shortname");
}

// The name the companion is stored under in its parameter table: the reverse
// table's entry (a renamed companion waiting for its next load still sits
// under its previous name), else its long name.
static t_symbol* storedName(t_param_object* x)
{
    // Reads the reverse table through the table name, so callers must make sure that symbol is not
    // null first, as param_object_in_table and param_object_free do.
    t_symbol* name = nullptr;
    if (auto* rtab = reinterpret_cast<t_hashtab*>(x->table_name->s_thing))
        if (hashtab_lookupsym(rtab, reinterpret_cast<t_symbol*>(x), &name) == 0 && name)
            return name;
    return x->parameter_longname;
}

long param_object_in_table(t_param_object* x)
{
    if (!x->table_name || x->table_name == gensym(""))
        return 0;
    auto* table = static_cast<t_hashtab*>(object_findregistered(tableNamespace(), x->table_name));
    t_object* held = nullptr;
    if (!table)
        return 0;
    // Finding the name is not enough, because another companion may hold it by now; the entry must
    // also lead to this record. The long name is tried too, in case the reverse table has no
    // entry.
    for (t_symbol* name : {storedName(x), x->parameter_longname})
        if (name && hashtab_lookup(table, name, &held) == 0 && held == reinterpret_cast<t_object*>(x))
            return 1;
    return 0;
}

t_errorcode param_object_notify(t_param_object* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (msg == gensym("free")) {
        if (x->owner && sender == x->owner) {
            // Kept in a local variable because param_object_bogusify clears x->owner, and the
            // owner is still needed below. A companion that is in a table survives this as a
            // left-over for a later load to take over.
            t_object* owner = x->owner;
            param_object_bogusify(x, owner);
            // a companion that never entered a parameter table has no other
            // keeper: it goes with its owner, whose own free must not find it
            if (!param_object_in_table(x)) {
                // The slot is emptied only if it still leads to this companion; by now the owner
                // may have been given another one.
                if (companion_of(owner) == x)
                    object_obex_chuck(owner, gensym("_parameter"));
                object_free(x);
            }
        }
        else if (x->patcher && sender == x->patcher) {
            // Losing the patcher does not free the companion; it just drops the link, so nothing
            // later detaches from a patcher that is gone.
            object_detach_byptr(x, x->patcher);
            x->patcher = nullptr;
        }
    } else if (msg == gensym("loadbang_parameter")) {
        // With a load already queued, the queue element will do the work, and loading here as well
        // would run it twice.
        if (!x->load_pending)
            param_object_loadfn(x);
    } else if (msg == gensym("attr_modified") && data) {
        t_symbol* name = static_cast<t_symbol*>(object_method(data, gensym("getname")));
        // With linked names, a new scripting name on the box becomes the long name. The guard is
        // up while longname_set itself renames the box, and that echo is ignored here.
        if (name == gensym("varname") && x->parameter_linknames && !x->varname_guard && sender) {
            t_symbol* varname = object_attr_getsym(sender, gensym("varname"));
            if (varname) {
                t_atom a;
                atom_setsym(&a, varname);
                longname_set(x, nullptr, 1, &a);
            }
        }
    } else if (msg == gensym("modified") && x->owner) {
        // a stored-only number, or a blob the host keeps, is captured as the
        // blob value and announced as a change of stored state
        const bool number = x->parameter_type <= PARAM_TYPE_ENUM;
        // For example, an Int with visibility 1 is captured, while the same Int with visibility 0
        // or 2 only gets the two touches below.
        if ((number && x->visibility == 1) || (x->parameter_type == PARAM_TYPE_BLOB && x->visibility != 2)) {
            long n = 0;
            t_atom* av = nullptr;
            if (object_getvalueof_ext(x->owner, &n, &av, x) == 0 && n > 0 && av)
                param_object_parameter_setblobval(x, n, av);
            // The list filled in by the owner belongs to this function and is released even if the
            // call failed after allocating it.
            if (av)
                sysmem_freeptr(av);
            // Raised just for the two touches that follow, so code that runs during them can tell
            // a change of stored state from an ordinary value change. It must be lowered again
            // before returning.
            x->blob_notify = 1;
        }
        touch(x, "parameter_lval");
        touch(x, "parameter_mval");
        x->blob_notify = 0;
    }
    return 0;
}

// Automation clients: objects that asked for the record's host automation
// and modulation events, which it passes on to its clients while any is
// registered.
void param_object_param_automate(t_param_object* x, void* event)
{
    if (x->autoclient_count != 0)
        object_notify(x, gensym("param_automate"), event);
}

void param_object_param_modulate(t_param_object* x, void* event)
{
    if (x->autoclient_count != 0)
        object_notify(x, gensym("param_modulate"), event);
}

void param_object_autoclient_add(t_param_object* x)
{
    ++x->autoclient_count;
}

// A remove without its add leaves the count at 0: a count below it would send
// every event to clients that are not there.
void param_object_autoclient_remove(t_param_object* x)
{
    if (x->autoclient_count > 0)
        --x->autoclient_count;
}

void* param_object_new(t_object* owner)
{
    auto* x = static_cast<t_param_object*>(object_alloc(s_param_class));
    if (!x)
        return nullptr;
    // Defaults go in before the owner and the other fields are set, so nothing assigned below is
    // overwritten by them.
    param_object_setdefaults(x);
    x->owner = owner;
    // The scheduler is stored as a plain reference, since it belongs to the owner's environment
    // and must not be freed with the companion.
    object_obex_storeflags(x, gensym("#S"), reinterpret_cast<t_object*>(scheduler_fromobject(owner)), OBJ_FLAG_REF);
    x->patcher = ownerPatcher(owner);
    x->defer_qelem = qelem_new(x, as_method(param_object_deferq));
    // the lock lives in the record, next to the fields it guards: no
    // allocation of its own, and no cache line apart from the record's
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) == 0) {
        // A recursive mutex lets the thread that holds the lock take it again, so a method that
        // locks may call another one that does. If setup fails, x->lock stays at its default.
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        if (pthread_mutex_init(&x->lock_storage, &attr) == 0)
            x->lock = &x->lock_storage;
        pthread_mutexattr_destroy(&attr);
    }
    object_register(gensym("nobox"), symbol_unique(), x);
    if (owner) {
        // Each side listens to the other: the owner hears the companion's attribute changes, and
        // the companion hears the owner being freed, renamed or modified.
        object_attach_byptr_register(owner, x, gensym("nobox"));
        object_attach_byptr_register(x, owner, gensym("box"));
    }
    if (x->patcher)
        object_attach_byptr_register(x, x->patcher, gensym("nobox"));
    // The queue element is made but not set here. The load starts when longname_set queues it or a
    // "loadbang_parameter" notice arrives.
    x->load_qelem = qelem_new(x, as_method(param_object_loadfn));
    return x;
}

void param_object_free(t_param_object* x)
{
    // Clock and deferral go first, so neither can call back into a record that is being taken
    // apart.
    if (x->speedlim_clock)
        object_free(x->speedlim_clock);
    x->speedlim_clock = nullptr;
    if (x->defer_qelem)
        qelem_free(x->defer_qelem);
    x->defer_qelem = nullptr;
    // Already null for a left-over, since param_object_bogusify has undone these links and cleared
    // the field. Otherwise the owner's slot is emptied here so companion_of no longer finds the
    // record.
    if (x->owner) {
        object_detach_byptr(x->owner, x);
        object_detach_byptr(x, x->owner);
        object_obex_chuck(x->owner, gensym("_parameter"));
        x->owner = nullptr;
    }
    if (x->patcher) {
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
    }
    object_unregister(x);
    if (x->load_qelem)
        qelem_free(x->load_qelem);
    x->load_qelem = nullptr;
    if (x->enum_items)
        sysmem_freeptr(x->enum_items);
    x->enum_items = nullptr;
    x->enum_count = 0;
    if (x->initial_value)
        object_free(x->initial_value);
    x->initial_value = nullptr;
    // Empty after a take-over in param_object_loadfn, in which case the entries are already gone.
    // Otherwise they are removed only where they still lead to this record.
    if (x->table_name && x->table_name != gensym("")) {
        auto* table = static_cast<t_hashtab*>(object_findregistered(tableNamespace(), x->table_name));
        // its entry under whichever name it is stored: a freed companion never stays in the table
        for (t_symbol* name : {storedName(x), x->parameter_longname}) {
            t_object* held = nullptr;
            if (table && name && hashtab_lookup(table, name, &held) == 0 && held == reinterpret_cast<t_object*>(x))
                hashtab_chuckkey(table, name);
        }
        // Must follow the loop above, because storedName reads this reverse entry to learn the
        // name to remove.
        if (auto* rtab = reinterpret_cast<t_hashtab*>(x->table_name->s_thing))
            hashtab_chuckkey(rtab, reinterpret_cast<t_symbol*>(x));
    }
    if (x->blob_value)
        object_free(x->blob_value);
    x->blob_value = nullptr;
    // The mutex is destroyed last, and only if its setup succeeded, which is what a non-null
    // x->lock says.
    if (x->lock)
        pthread_mutex_destroy(&x->lock_storage);
    x->lock = nullptr;
}

// --- display and typed text through the owner -----------------------------------------------

t_param_object* companion_of(t_object* owner)
{
    // The symbol is looked up once and kept, since this function is called often. A null owner or
    // an empty slot gives null.
    static t_symbol* const key = gensym("_parameter");
    t_object* x = nullptr;
    if (!owner || object_obex_lookup(owner, key, &x) != 0)
        return nullptr;
    return reinterpret_cast<t_param_object*>(x);
}

QOR_CALLS_PLUGIN const char* param_object_parameter_string_get(t_param_object* x, char** out, double lval)
{
    if (!x->owner)
        return gensym("")->s_name;
    // Without an out pointer the text is written into the record, and the next such call
    // overwrites it. With one, the caller gets a cleared block of 256 bytes that it must free. The
    // same bound of 256 is used for both, so the record's buffer must not be made shorter.
    char* buf = x->value_text;
    if (out) {
        buf = sysmem_newptrclear(256);
        if (!buf)
            return gensym("")->s_name;
        *out = buf;
    }
    // An owner with its own "valuetostring" method decides the text, otherwise the built-in
    // formatting is used. The method is called through its exact type so that the double is passed
    // as a floating-point argument.
    if (method m = zgetfn(x->owner, gensym("valuetostring")))
        reinterpret_cast<t_errorcode (*)(t_object*, char*, long, double)>(reinterpret_cast<void*>(m))(x->owner, buf, 256, lval);
    else
        param_object_parameter_valuetostring(x, buf, 256, lval);
    return buf;
}

QOR_CALLS_PLUGIN double param_object_parameter_value_get(t_param_object* x, const char* text)
{
    // Starts at 0, so an owner method that rejects the text without writing a result yields 0.
    double v = 0;
    if (!x->owner)
        return 0;
    if (method m = zgetfn(x->owner, gensym("stringtovalue")))
        reinterpret_cast<t_errorcode (*)(t_object*, double*, const char*)>(reinterpret_cast<void*>(m))(x->owner, &v, text);
    else
        param_object_parameter_stringtovalue(x, &v, text);
    return v;
}

t_errorcode object_parameter_string_get(t_object* x, char** outstr, double lval)
{
    t_param_object* p = companion_of(x);
    // No companion gives 0 with the out pointer untouched, so 0 alone does not prove that a text
    // was delivered. A companion whose owner has "parameter_enable" off gives -1.
    if (!x || !p)
        return 0;
    if (!object_attr_getlong(x, gensym("parameter_enable")))
        return -1;
    param_object_parameter_string_get(p, outstr, lval);
    return 0;
}

t_errorcode object_parameter_stringtovalue(t_object* x, double* value, const char* str)
{
    t_param_object* p = companion_of(x);
    if (!x || !p)
        return 0;
    if (!object_attr_getlong(x, gensym("parameter_enable")))
        return -1;
    // A null result pointer skips the conversion altogether, and the owner's method is not called.
    // The return codes are the same as for the text direction.
    if (value)
        *value = param_object_parameter_value_get(p, str);
    return 0;
}

void param_class_init(void)
{
    t_class* c = class_new("param_object", as_method(param_object_new), as_method(param_object_free),
                           static_cast<long>(sizeof(t_param_object)), nullptr, A_CANT, 0);
    // Tells the class where the record keeps its object extension data; the slots, attachments and
    // attributes used throughout depend on it.
    class_obexoffset_set(c, offsetof(t_param_object, obex));
    // A_CANT marks methods with C signatures that patcher messages cannot reach, so the arguments
    // must match the functions exactly.
    class_addmethod(c, as_method(param_object_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(param_object_param_automate), "param_automate", A_CANT, 0);
    class_addmethod(c, as_method(param_object_param_modulate), "param_modulate", A_CANT, 0);
    class_addmethod(c, as_method(param_object_autoclient_add), "parameter_autoclient_add", A_CANT, 0);
    class_addmethod(c, as_method(param_object_autoclient_remove), "parameter_autoclient_remove", A_CANT, 0);
    addAttributes(c);
    class_register(gensym("nobox"), c);
    // Set after the attributes and registration are done, so param_object_new works from the
    // complete class.
    s_param_class = c;
}

QOR_END_C
