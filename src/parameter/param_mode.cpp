// Parameter mode of objects: the class attribute "parameter_enable", the saved
// settings a new object takes from its box dictionary, the companion made when
// the mode is switched on, the owner's "valueof" attribute whose entries stand
// for the companion's settings (saved with the box), and the "_parameter_*"
// mirrors the inspector shows on the owner.
#include <cstdio>
#include <cstring>
#include <string>

#include "parameter/param_mode.h"
#include "parameter/param_class.h"
#include "parameter/param_info.h"
#include "parameter/param_value.h"
#include "parameter/parameter_internal.h"
#include "qor/qor_parameter.h"

#include "jpatcherlib/patcher/jpatcher_find.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Switches parameter mode on and off for an object and keeps the companion record, the entries of
// "valueof" and the mirrors in step. object_parameter_init first parks the saved settings under
// "_parameter_dictionary"; a nonzero "parameter_enable" then makes the companion through
// object_parameter_lookup, which consumes them, after which object_parameter_enable builds
// "valueof" and object_parameter_add_dummy_attrs the mirrors. A read or write of a mirror goes to
// the entry it is named after, and from there to the record, the box's scripting name or the
// owner's value. The table in entryRows drives both entries and mirrors. Switching off removes
// mirrors and "valueof" but leaves the companion stored, so switching on again finds it.
template <typename F> method mode_fn(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void*>(f));
}

t_symbol* msym(const char* s)
{
    return gensym(s);
}

t_symbol* symType()
{
    return gensym("symbol");
}

// The owner's box (the object under "#B"), or the owner itself when it is one.
t_object* boxOf(t_object* owner)
{
    t_object* b = nullptr;
    if (owner && object_obex_lookup(owner, msym("#B"), &b) == 0 && b)
        return b;
    return owner;
}

t_object* patcherOf(t_object* owner)
{
    t_object* p = nullptr;
    if (owner)
        object_obex_lookup(owner, msym("#P"), &p);
    return p;
}

// Null while the mode is off, since object_parameter_free deletes the attribute; callers use this
// as the test for whether the entries can be reached.
t_object* valueofOf(t_object* x)
{
    return x ? object_attr_get(x, msym("valueof")) : nullptr;
}

// One atom the caller owns (allocated when none was passed).
t_errorcode oneAtom(long* ac, t_atom** av)
{
    if (!ac || !av)
        return -1;
    char alloc = 0;
    if (atom_alloc_array(1, ac, av, &alloc) != 0 || !*av)
        return -1;
    *ac = 1;
    return 0;
}

bool startsWith(t_symbol* s, const char* prefix)
{
    return s && std::strncmp(s->s_name, prefix, std::strlen(prefix)) == 0;
}

t_symbol* attrName(t_object* attr)
{
    return attr ? static_cast<t_symbol*>(object_method(attr, msym("getname"))) : nullptr;
}

// Settings of an attribute of x ("attribute attributes") as one integer or symbol.
t_atom_long object_attr_attr_getlong(t_object* x, t_symbol* attr, t_symbol* setting)
{
    long ac = 0;
    t_atom* av = nullptr;
    // A setting that is missing reads as 0, the same as a stored 0. Where the difference matters,
    // callers first ask object_attr_attr_get whether the setting exists.
    t_atom_long v = 0;
    if (object_attr_attr_getvalueof(x, attr, setting, &ac, &av) == 0 && ac > 0 && av)
        v = atom_getlong(av);
    if (av)
        sysmem_freeptr(av);
    return v;
}

// As the integer version, but a missing setting gives null, which the caller has to replace before
// using it as a symbol.
t_symbol* object_attr_attr_getsym(t_object* x, t_symbol* attr, t_symbol* setting)
{
    long ac = 0;
    t_atom* av = nullptr;
    t_symbol* v = nullptr;
    if (object_attr_attr_getvalueof(x, attr, setting, &ac, &av) == 0 && ac > 0 && av)
        v = atom_getsym(av);
    if (av)
        sysmem_freeptr(av);
    return v;
}

void object_attr_attr_setlong(t_object* x, t_symbol* attr, t_symbol* setting, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    object_attr_attr_setvalueof(x, attr, setting, 1, &a);
}

// The text is split into atoms first, so quoted words stay together: Float "Int (0-255)" Enum
// gives three atoms, not four.
void object_attr_attr_setparse(t_object* x, t_symbol* attr, t_symbol* setting, const char* text)
{
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, text) == 0 && av)
        object_attr_attr_setvalueof(x, attr, setting, ac, av);
    if (av)
        sysmem_freeptr(av);
}

// --- entries of the "valueof" attribute --------------------------------------------------

// Most entries forward to the record's attribute of the same name.
t_errorcode entry_get(t_object* holder, t_object* entry, long* ac, t_atom** av)
{
    // Without a companion the getter reports success and leaves ac and av as they were, so a
    // caller has to check them before reading.
    t_param_object* p = object_parameter_getparameter(holder);
    if (!p)
        return 0;
    return object_attr_getvalueof(p, attrName(entry), ac, av);
}

t_errorcode entry_set(t_object* holder, t_object* entry, long ac, t_atom* av)
{
    // An empty message is dropped with success and never reaches the record's setter.
    t_param_object* p = object_parameter_getparameter(holder);
    if (!p || ac < 1 || !av)
        return 0;
    return object_attr_setvalueof(p, attrName(entry), ac, av);
}

// Changes the type only while the entry's "inspector" setting is on, and accepts types from
// PARAM_TYPE_BLOB up only while "blobenable" is on too. A refused type returns 0 like an accepted
// one. type_enable_entry_set is what switches these two settings.
t_errorcode type_entry_set(t_object* holder, t_object*, long ac, t_atom* av)
{
    t_param_object* p = object_parameter_getparameter(holder);
    if (!p || ac < 1 || !av)
        return 0;
    const t_atom_long t = atom_getlong(av);
    if (!object_attr_attr_getlong(holder, msym("parameter_type"), msym("inspector")))
        return 0;
    if (t >= PARAM_TYPE_BLOB && !object_attr_attr_getlong(holder, msym("parameter_type"), msym("blobenable")))
        return 0;
    return object_attr_setlong(p, msym("parameter_type"), t);
}

// Has no storage of its own: the value is the sum of two settings of parameter_type. Inspector 0
// and blobenable 0 read as 0, 1 and 0 as 1, 1 and 1 as 2.
t_errorcode type_enable_entry_get(t_object* holder, t_object*, long* ac, t_atom** av)
{
    if (oneAtom(ac, av) != 0)
        return -1;
    t_atom_long v = 0;
    if (object_attr_attr_get(holder, msym("parameter_type"), msym("inspector")))
        v = object_attr_attr_getlong(holder, msym("parameter_type"), msym("inspector")) +
            object_attr_attr_getlong(holder, msym("parameter_type"), msym("blobenable"));
    atom_setlong(*av, v);
    return 0;
}

// Spreads one number over the two settings that type_enable_entry_get adds up: 0 hides the type, 1
// shows it without Blob, and 2 shows it with Blob. It needs p->owner, because the mirror it adds
// or deletes lives on the owner.
t_errorcode type_enable_entry_set(t_object* holder, t_object*, long ac, t_atom* av)
{
    t_param_object* p = object_parameter_getparameter(holder);
    if (!p || !p->owner || ac < 1 || !av || !object_attr_get(holder, msym("parameter_type")))
        return 0;
    const t_atom_long t = atom_getlong(av);
    const t_atom_long inspector = object_attr_attr_getlong(holder, msym("parameter_type"), msym("inspector"));
    const t_atom_long blob = object_attr_attr_getlong(holder, msym("parameter_type"), msym("blobenable"));
    if (inspector == t && blob == (t > 1))
        return 0;
    object_attr_attr_setlong(holder, msym("parameter_type"), msym("inspector"), t != 0);
    object_attr_attr_setlong(holder, msym("parameter_type"), msym("blobenable"), t > 1);
    if (t != 0) {
        // The menu's names are written before the mirror is made, because
        // object_parameter_add_dummy_attr copies "enumvals" at that moment; a later change would
        // not show on the owner.
        object_attr_attr_setparse(holder, msym("parameter_type"), msym("enumvals"),
                                  t > 1 ? "Float \"Int (0-255)\" Enum Blob" : "Float \"Int (0-255)\" Enum");
        object_parameter_add_dummy_attr(p->owner, holder, msym("parameter_type"));
    } else if (object_attr_get(p->owner, msym("_parameter_type"))) {
        object_deleteattr(p->owner, msym("_parameter_type"));
    }
    return 0;
}

t_errorcode initial_editable_entry_get(t_object* holder, t_object*, long* ac, t_atom** av)
{
    if (oneAtom(ac, av) != 0)
        return -1;
    // With no parameter_initial entry to ask, the initial value counts as editable.
    t_atom_long v = 1;
    if (object_attr_get(holder, msym("parameter_initial")))
        v = object_attr_attr_getlong(holder, msym("parameter_initial"), msym("inspector"));
    atom_setlong(*av, v);
    return 0;
}

t_errorcode initial_editable_entry_set(t_object* holder, t_object*, long ac, t_atom* av)
{
    t_param_object* p = object_parameter_getparameter(holder);
    if (!p || !p->owner || ac < 1 || !av || !object_attr_get(holder, msym("parameter_initial")))
        return 0;
    const t_atom_long e = atom_getlong(av);
    object_attr_attr_setlong(holder, msym("parameter_initial"), msym("inspector"), e);
    // The mirror is added or deleted only when its presence disagrees with the new value, so
    // repeating the same value leaves the owner's attributes alone.
    const bool has = object_attr_get(p->owner, msym("_parameter_initial")) != nullptr;
    if (e && !has)
        object_parameter_add_dummy_attr(p->owner, holder, msym("parameter_initial"));
    else if (!e && has)
        object_deleteattr(p->owner, msym("_parameter_initial"));
    return 0;
}

t_errorcode lval_entry_set(t_object* holder, t_object*, long ac, t_atom* av)
{
    t_param_object* p = object_parameter_getparameter(holder);
    if (!p || ac < 1 || !av)
        return 0;
    // The record's setter function is called directly and not through the attribute, so
    // parameter_lval and parameter_mval are touched by hand afterwards to announce the change.
    param_object_parameter_lval_setter(p, atom_getfloat(av));
    object_attr_touch(p, msym("parameter_lval"));
    object_attr_touch(p, msym("parameter_mval"));
    return 0;
}

// The value is read from the owner's "valueof" and not from the record, so this entry and the
// owner give the same answer.
t_errorcode mval_entry_get(t_object* holder, t_object*, long* ac, t_atom** av)
{
    t_param_object* p = object_parameter_getparameter(holder);
    if (!p || !p->owner)
        return 0;
    return object_attr_getvalueof(p->owner, msym("valueof"), ac, av);
}

t_errorcode mval_entry_set(t_object* holder, t_object*, long ac, t_atom* av)
{
    t_param_object* p = object_parameter_getparameter(holder);
    if (!p || !p->owner)
        return 0;
    return object_attr_setvalueof(p->owner, msym("valueof"), ac, av);
}

t_errorcode scriptname_entry_get(t_object* holder, t_object*, long* ac, t_atom** av)
{
    if (oneAtom(ac, av) != 0)
        return -1;
    t_param_object* p = object_parameter_getparameter(holder);
    // The reply is the empty symbol when there is no companion, no owner or no name on the box, so
    // readers get a symbol in each case.
    t_symbol* s = gensym("");
    if (p && p->owner) {
        t_symbol* v = jbox_get_varname(boxOf(p->owner));
        if (v)
            s = v;
    }
    atom_setsym(*av, s);
    return 0;
}

// Declared ahead because the two setters call each other: a new scripting name is passed on to the
// long name, and a missing scripting name is filled from the long name.
t_errorcode linknames_entry_set(t_object* holder, t_object*, long ac, t_atom* av);

// With an atom, names the box after it. Without one, keeps a name the box already has, or else
// asks the patcher for a unique name based on the owner's class name. Either way a linked long
// name is brought up to date at the end.
t_errorcode scriptname_entry_set(t_object* holder, t_object*, long ac, t_atom* av)
{
    t_param_object* p = object_parameter_getparameter(holder);
    if (!p || !p->owner)
        return 0;
    t_object* box = boxOf(p->owner);
    t_symbol* current = jbox_get_varname(box);
    if (ac >= 1 && av) {
        t_symbol* s = atom_getsym(av);
        // Stopping on an unchanged name also ends the exchange with linknames_entry_set, which can
        // call back here with the name just set.
        if (s == current)
            return 0;
        jbox_set_varname(box, s);
    } else if (!current || current == gensym("")) {
        t_object* patcher = patcherOf(p->owner);
        if (patcher)
            jbox_set_varname(box, jpatcher_uniqueboxname(reinterpret_cast<t_jpatcher*>(patcher),
                                                         object_classname(p->owner)));
    }
    // Going through linknames_entry_set with 1 leaves the flag as it is and copies the box's new
    // name to the long name.
    if (p->parameter_linknames) {
        t_atom one;
        atom_setlong(&one, 1);
        linknames_entry_set(holder, nullptr, 1, &one);
    }
    return 0;
}

t_errorcode linknames_entry_get(t_object* holder, t_object*, long* ac, t_atom** av)
{
    if (oneAtom(ac, av) != 0)
        return -1;
    t_param_object* p = object_parameter_getparameter(holder);
    atom_setlong(*av, p ? p->parameter_linknames : 0);
    return 0;
}

// Switching the link on also makes the two names agree, and a name already on the box wins. A box
// named "cutoff" with long name "Filter" gets the long name "cutoff"; a box with no name gets the
// scripting name "Filter". Switching it off changes neither name.
t_errorcode linknames_entry_set(t_object* holder, t_object*, long ac, t_atom* av)
{
    t_param_object* p = object_parameter_getparameter(holder);
    if (!p || ac < 1 || !av)
        return 0;
    p->parameter_linknames = atom_getlong(av) != 0;
    if (!p->parameter_linknames || !p->owner)
        return 0;
    t_symbol* script = jbox_get_varname(boxOf(p->owner));
    if (script && script != gensym("")) {
        t_atom a;
        atom_setsym(&a, script);
        object_attr_setvalueof(holder, msym("parameter_longname"), 1, &a);
    } else {
        t_atom a;
        atom_setsym(&a, p->parameter_longname);
        // This reaches scriptname_entry_set, which names the box and calls back here; the box then
        // has a name, so the second pass takes the branch above and the exchange ends.
        object_attr_setvalueof(holder, msym("parameter_scriptname"), 1, &a);
    }
    return 0;
}

// An integer setting: the first atom as an integer, whatever its type.
t_errorcode integer_entry_set(t_object* holder, t_object* entry, long ac, t_atom* av)
{
    t_param_object* p = object_parameter_getparameter(holder);
    if (!p || ac < 1 || !av)
        return 0;
    // The value is converted here, so the record's setter receives an integer even when the
    // message held another kind of atom.
    return object_attr_setlong(p, attrName(entry), atom_getlong(av));
}

t_errorcode path_entry_get(t_object* holder, t_object*, long* ac, t_atom** av)
{
    if (oneAtom(ac, av) != 0)
        return -1;
    t_param_object* p = object_parameter_getparameter(holder);
    // The path is worked out again at each read, so it follows changes in the patchers around the
    // owner without being stored.
    atom_setsym(*av, p && p->owner ? object_parameter_path(p->owner) : gensym(""));
    return 0;
}

// Accepts and ignores a value, because the path is derived from where the owner sits. Without this
// function the row would fall back to entry_set and write to the record.
t_errorcode path_entry_set(t_object*, t_object*, long, t_atom*)
{
    return 0;
}

// The entries in the order they are added, with their settings.
struct EntryRow {
    const char* name;
    const char* type;
    const char* label;      // null: none
    // True has the label parsed as text, while false passes it as one ready symbol. "Long Name"
    // holds a space and is passed whole.
    bool labelParsed;
    long order;             // 0: none (and no "order" setting unless orderZero)
    bool orderZero;
    // With -1 the setting is absent, which object_parameter_add_dummy_attr treats like 0: no
    // mirror unless "inspector" is on.
    int save;               // -1: no "save" setting
    const char* other;      // more settings: "name=text;name=text", text parsed
    const char* deflt;      // "default", parsed; null: none
    // A null get or set falls back to entry_get or entry_set, which use the record's attribute of
    // the same name.
    method get;
    method set;
};

const EntryRow* entryRows(size_t* count)
{
    // The order of rows matters beyond display: for a read-only parameter, parameter_index and the
    // rows after it are closed to the user, while the four rows before it stay open. Moving a row
    // across that point changes who can set it. parameter_type also has to precede
    // parameter_type_enable's first use, which the pass in object_parameter_enable ensures.
    static const EntryRow rows[] = {
        {"parameter_order", "long", "Order", false, 1, false, 1, "showforblob=1;showforfile=1", "0", nullptr, nullptr},
        {"parameter_linknames", "char", "Link to Scripting Name", false, 2, false, 1, "style=onoff", "0",
         mode_fn(linknames_entry_get), mode_fn(linknames_entry_set)},
        {"parameter_longname", "symbol", "Long Name", false, 3, false, 1, "showforblob=1;showforfile=1", nullptr,
         nullptr, nullptr},
        {"parameter_shortname", "symbol", "Short Name", false, 4, false, 1, "showforblob=1", nullptr, nullptr,
         nullptr},
        {"parameter_index", "long", nullptr, false, 0, false, -1, nullptr, nullptr, nullptr, nullptr},
        {"parameter_path", "symbol", nullptr, false, 0, false, -1, nullptr, nullptr, mode_fn(path_entry_get),
         mode_fn(path_entry_set)},
        {"parameter_type", "long", "Type", true, 5, false, 1,
         "invisible=1;inspector=0;style=enumindex;enumvals=Float \"Int (0-255)\" Enum;blobenable=0", nullptr,
         nullptr, mode_fn(type_entry_set)},
        {"parameter_type_enable", "char", nullptr, false, 0, false, -1, "invisible=1", nullptr,
         mode_fn(type_enable_entry_get), mode_fn(type_enable_entry_set)},
        {"parameter_mmin", "float64", "Min", false, 6, false, 1, "invisible=1", "0", nullptr, nullptr},
        {"parameter_mmax", "float64", "Max", false, 7, false, 1, "invisible=1", "127", nullptr, nullptr},
        {"parameter_mval", "atom", nullptr, false, 0, false, -1, nullptr, nullptr, mode_fn(mval_entry_get),
         mode_fn(mval_entry_set)},
        {"parameter_enum", "atom", "Enumeration Values", true, 0, false, 1, "invisible=1", nullptr, nullptr,
         nullptr},
        {"parameter_range", "atom", "Range/Enum", true, 8, false, 0, "inspector=1", nullptr, nullptr, nullptr},
        {"parameter_lmin", "float64", nullptr, false, 0, false, -1, nullptr, nullptr, nullptr, nullptr},
        {"parameter_lmax", "float64", nullptr, false, 0, false, -1, nullptr, nullptr, nullptr, nullptr},
        {"parameter_lval", "float64", nullptr, false, 0, false, -1, nullptr, nullptr, nullptr,
         mode_fn(lval_entry_set)},
        {"parameter_modmode", "long", "Modulation Mode", false, 9, false, 1,
         "style=enumindex;enumvals=None Unipolar Bipolar Additive Absolute;enumenabled=1 1 1 1 1", "0", nullptr,
         nullptr},
        {"parameter_modmin", "float64", "Modulation Min", false, 10, false, 1, "invisible=1", "0", nullptr, nullptr},
        {"parameter_modmax", "float64", "Modulation Max", false, 11, false, 1, "invisible=1", "127", nullptr,
         nullptr},
        {"parameter_modrange", "atom", "Modulation Range", true, 12, false, 0, "inspector=1;disabled=1", nullptr,
         nullptr, nullptr},
        {"parameter_initial_enable", "char", "Initial Enable", false, 13, false, 1,
         "style=onoff;showforblob=1;showforfile=1", "0", nullptr, nullptr},
        {"parameter_initial", "atom", "Initial Value", true, 14, false, 1, "showforblob=1;showforfile=1;inspector=1",
         nullptr, nullptr, nullptr},
        {"parameter_initial_editable", "char", nullptr, false, 0, false, -1, "invisible=1;inspector=0", nullptr,
         mode_fn(initial_editable_entry_get), mode_fn(initial_editable_entry_set)},
        {"parameter_unitstyle", "long", "Unit Style", false, 15, false, 1,
         "style=enumindex;enumvals=Int Float Time Hertz deciBel % Pan Semitones MIDI Custom Native;"
         "enumenabled=1 1 1 1 1 1 1 1 1 1 1",
         "10", nullptr, nullptr},
        {"parameter_units", "symbol", "Custom Units", false, 16, false, 1, nullptr, "\"\"", nullptr, nullptr},
        {"parameter_exponent", "float64", "Exponent", false, 17, false, 1, nullptr, "1.", nullptr, nullptr},
        {"parameter_steps", "long", "Steps", false, 18, false, 1, nullptr, "0", nullptr, nullptr},
        {"parameter_speedlim", "float64", "Update Limit (ms)", false, 19, false, 1, nullptr, "1.", nullptr, nullptr},
        {"parameter_defer", "char", "Defer Automation Output", false, 20, false, 1, "style=onoff", "0", nullptr,
         nullptr},
        {"parameter_info", "symbol", "Info View Text", false, 21, false, 1, "invisible=1", "\"\"", nullptr, nullptr},
        {"parameter_invisible", "char", "Parameter Visibility", false, 22, false, 1,
         "showforblob=1;style=enumindex;enumvals=\"Automated and Stored\" \"Stored Only\" \"Hidden\";"
         "enumenabled=1 1 1",
         "0", nullptr, nullptr},
        {"parameter_annotation_name", "symbol", "Annotation Name", false, 0, true, 1, "invisible=1", "\"\"", nullptr,
         nullptr},
        {"parameter_scriptname", "symbol", nullptr, false, 0, false, -1, "invisible=1", nullptr,
         mode_fn(scriptname_entry_get), mode_fn(scriptname_entry_set)},
        {"parameter_mapping_index", "long", "Automapping Index", false, 23, false, 1, "showonlyinLive9=1", "0",
         nullptr, mode_fn(integer_entry_set)},
    };
    *count = sizeof rows / sizeof rows[0];
    return rows;
}

// Settings written "name=text;name=text", each text parsed into atoms.
void addSettings(t_object* holder, const char* entry, const char* spec)
{
    if (!spec)
        return;
    std::string all(spec);
    // Splits at ";" and then at the first "=": "style=onoff;showforblob=1" gives style with onoff
    // and showforblob with 1. A text may therefore contain "=" but not ";". An item without "=" is
    // skipped.
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(';', at);
        if (end == std::string::npos)
            end = all.size();
        std::string item = all.substr(at, end - at);
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
            std::string key = item.substr(0, eq), text = item.substr(eq + 1);
            // a style and the menu's item names are words; the other settings numbers
            bool isSymbol = key == "style" || key == "enumvals";
            object_attr_addattr_parse(holder, entry, key.c_str(), isSymbol ? symType() : msym("long"), 0,
                                      text.c_str());
        }
        // For the last item end is the length of the string, so this steps past it and ends the
        // loop.
        at = end + 1;
    }
}

t_errorcode annotation_get(t_object* x, t_object*, long* ac, t_atom** av)
{
    if (oneAtom(ac, av) != 0)
        return -1;
    t_param_object* p = companion_of(x);
    atom_setsym(*av, p ? p->parameter_annotation_name : gensym(""));
    return 0;
}

// Writes the companion's field directly; a message without atoms clears the name to the empty
// symbol, and without a companion nothing is kept.
t_errorcode annotation_set(t_object* x, t_object*, long ac, t_atom* av)
{
    t_param_object* p = companion_of(x);
    if (p)
        p->parameter_annotation_name = ac >= 1 && av ? atom_getsym(av) : gensym("");
    return 0;
}

}   // namespace

QOR_BEGIN_C

t_errorcode class_parameter_init(t_class* c)
{
    if (!c)
        return QOR_ERR_INVALID_PTR;
    // The getter and setter make this more than a stored flag: reading asks the companion, and
    // writing builds or takes down the whole parameter side of the object.
    t_object* attr = attribute_new("parameter_enable", msym("char"), 0, mode_fn(object_parameter_enable_get),
                                   mode_fn(object_parameter_enable_set));
    class_addattr(c, attr);
    class_attr_addattr_format(c, "parameter_enable", "category", symType(), 0, "s", msym("Parameter"));
    class_attr_addattr_format(c, "parameter_enable", "style", symType(), 0, "s", msym("onoff"));
    class_attr_addattr_parse(c, "parameter_enable", "label", symType(), 0, "\"Parameter Mode Enable\"");
    class_attr_addattr_parse(c, "parameter_enable", "order", msym("long"), 0, "1");
    // Saved with the box, so that a reloaded object has its mode switched on again by
    // object_parameter_enable_set.
    class_attr_addattr_parse(c, "parameter_enable", "save", msym("long"), 0, "1");
    return 0;
}

t_errorcode object_parameter_alloc(t_object* x)
{
    if (!x)
        return QOR_ERR_INVALID_PTR;
    t_class* c = object_class(x);
    // The class keeps its parameter type as a number inside a pointer, so it is cast back and
    // never followed. A null entry means PARAM_TYPE_BLOB.
    void* type = c ? class_extra_lookup(c, msym("paramtype")) : nullptr;
    object_parameter_init(x, type ? static_cast<long>(reinterpret_cast<t_ptr_int>(type)) : long{PARAM_TYPE_BLOB});
    return 0;
}

// Takes the parameter settings out of a box dictionary and returns a copy that the caller owns, or
// null when the box has none. It also edits the box dictionary itself: the saved "valueof" value
// is deleted, even when null is returned afterwards.
t_dictionary* object_parameter_do_dictionary_process(t_object* x, t_dictionary* box)
{
    if (!x || !box)
        return nullptr;
    t_object* saved = nullptr;
    if (dictionary_getdictionary(box, msym("saved_object_attributes"), &saved) == 0 && saved)
        dictionary_deleteentry(reinterpret_cast<t_dictionary*>(saved), msym("valueof"));
    else
        dictionary_deleteentry(box, msym("valueof"));
    t_object* aa = nullptr;
    if (dictionary_getdictionary(box, msym("saved_attribute_attributes"), &aa) != 0 || !aa)
        return nullptr;
    t_object* valueof = nullptr;
    if (dictionary_getdictionary(reinterpret_cast<t_dictionary*>(aa), msym("valueof"), &valueof) != 0 || !valueof)
        return nullptr;
    auto* vd = reinterpret_cast<t_dictionary*>(valueof);
    // A copy is needed because object_parameter_lookup deletes entries as it applies them and
    // frees the dictionary at the end, while the box still uses its own.
    t_dictionary* result = dictionary_clone(vd);
    // A saved speed limit of the integer 0 (files of earlier versions) comes
    // back as 1 ms, in the settings taken here and in the box's own, which it
    // applies to "valueof" once it is ready.
    for (t_dictionary* d : {vd, result}) {
        long ac = 0;
        t_atom* av = nullptr;
        // The test is for the integer type, so a limit saved as the float 0. stays 0. The atom is
        // changed in place: av is the dictionary's own storage, which is why nothing is written
        // back or freed.
        if (d && dictionary_getatoms(d, msym("parameter_speedlim"), &ac, &av) == 0 && ac >= 1 && av &&
            av[0].a_type == A_LONG && av[0].a_w.w_long == 0)
            atom_setfloat(&av[0], 1.0);
    }
    return result;
}

// Prepares the settings but makes no companion; that waits until the mode is switched on. Calling
// it again once a companion exists does nothing, so the settings in use are not replaced.
t_errorcode object_parameter_init(t_object* x, long type)
{
    if (!x)
        return -1;
    if (!object_obex_enforce(x))
        return -1;
    t_object* existing = nullptr;
    if (object_obex_lookup(x, msym("_parameter"), &existing) == 0 && existing)
        return 0;
    // "#D" is a global symbol whose s_thing may be null or hold something else, so the class name
    // is checked before it is used as a dictionary.
    auto* box = reinterpret_cast<t_dictionary*>(msym("#D")->s_thing);
    t_dictionary* d = box && object_classname(box) == msym("dictionary") ? object_parameter_do_dictionary_process(x, box)
                                                                        : nullptr;
    if (!d)
        d = dictionary_new();
    if (!d)
        return -1;
    t_atom_long v = 0;
    // The class's type is a fallback: with a saved type of 1 and a type argument of 2, the
    // dictionary keeps 1.
    if (dictionary_getlong(d, msym("parameter_type"), &v) != 0)
        dictionary_appendlong(d, msym("parameter_type"), type);
    t_class* c = object_class(x);
    // Classes with CLASS_FLAG_PARAMETER start at 2, which shows the type with Blob among the
    // choices, unless the box saved another setting.
    if (c && (c->c_flags & CLASS_FLAG_PARAMETER) && dictionary_getlong(d, msym("parameter_type_enable"), &v) != 0)
        dictionary_appendlong(d, msym("parameter_type_enable"), 2);
    // From here the object's store holds the dictionary; it ends either in
    // object_parameter_lookup, which applies and frees it, or in object_parameter_free.
    object_obex_store(x, msym("_parameter_dictionary"), reinterpret_cast<t_object*>(d));
    return 0;
}

t_errorcode object_parameter_dictionary_process(t_object* x, t_dictionary* d)
{
    if (x && d)
        attr_dictionary_process(x, d);
    return 0;
}

// Returns the companion, making it when create is nonzero. A new one takes its settings from the
// parked dictionary, which is used up in the process. Null means there was none and none was asked
// for, or that it could not be made.
t_param_object* object_parameter_lookup(t_object* x, long create)
{
    if (!x)
        return nullptr;
    if (t_param_object* p = companion_of(x))
        return p;
    if (!create)
        return nullptr;
    auto* p = static_cast<t_param_object*>(object_new(msym("nobox"), msym("param_object"), x));
    if (!p) {
        object_error(x, "%s: could not create parameter object", object_classname(x)->s_name);
        return nullptr;
    }
    t_object* found = nullptr;
    if (object_obex_lookup(x, msym("_parameter_dictionary"), &found) != 0 || !found) {
        object_attr_setlong(p, msym("parameter_type"), PARAM_TYPE_BLOB);
    } else {
        auto* d = reinterpret_cast<t_dictionary*>(found);
        t_atom_long n = 0;
        double f = 0;
        // The link, the type and then the range are applied ahead of the rest, so the remaining
        // settings meet a record that has them already. Each is deleted once applied, which keeps
        // the loop below from setting it a second time.
        if (dictionary_getlong(d, msym("parameter_linknames"), &n) == 0) {
            object_attr_setlong(p, msym("parameter_linknames"), n);
            dictionary_deleteentry(d, msym("parameter_linknames"));
        }
        if (dictionary_getlong(d, msym("parameter_type"), &n) == 0) {
            object_attr_setlong(p, msym("parameter_type"), n);
            dictionary_deleteentry(d, msym("parameter_type"));
        }
        for (const char* key : {"parameter_mmin", "parameter_mmax"}) {
            if (dictionary_getfloat(d, msym(key), &f) == 0) {
                object_attr_setfloat(p, msym(key), f);
                dictionary_deleteentry(d, msym(key));
            }
        }
        long nkeys = 0;
        t_symbol** keys = nullptr;
        if (dictionary_getkeys_ordered(d, &nkeys, &keys) == 0 && keys) {
            // What is left is applied in the dictionary's own order, each key to the record's
            // attribute of the same name.
            for (long i = 0; i < nkeys; ++i)
                dictionary_getattribute(d, keys[i], keys[i], reinterpret_cast<t_object*>(p));
            dictionary_freekeys(d, nkeys, keys);
        }
        object_obex_chuck(x, msym("_parameter_dictionary"));   // taken out of the store (not freed there)
        object_free(found);
    }
    // OBJ_FLAG_REF stores the companion as a reference, so the object's store does not own it.
    object_obex_storeflags(x, msym("_parameter"), reinterpret_cast<t_object*>(p), OBJ_FLAG_REF);
    return p;
}

t_errorcode object_parameter_enable_get(t_object* x, t_object*, long* ac, t_atom** av)
{
    if (oneAtom(ac, av) != 0)
        return -1;
    t_param_object* p = companion_of(x);
    // The cast keeps a stored byte from reading as negative: 200 held in a signed char would
    // otherwise come back as -56.
    atom_setlong(*av, p ? static_cast<t_uint8>(p->enabled) : 0);
    return 0;
}

// Switching on goes companion, owner, "valueof", attachment, first-time names, mirrors; each step
// relies on those before it. Switching off takes the mirrors and "valueof" away and keeps the
// companion.
t_errorcode object_parameter_enable_set(t_object* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    const t_atom_long v = atom_getlong(av);
    // The create argument is v != 0, so switching off an object that never had the mode on makes
    // no companion just to disable it.
    t_param_object* p = object_parameter_lookup(x, v != 0);
    if (!p)
        return 0;
    p->enabled = static_cast<char>(v & 0xff);
    if (p->enabled == 0) {
        // The mirrors go first because they read and write through "valueof", which
        // object_parameter_free deletes.
        object_parameter_remove_dummy_attrs(x);
        object_attr_setlong(p, msym("parameter_bogus"), 1);
        object_parameter_free(x);
        return 0;
    }
    // The owner must be set before object_parameter_enable, whose last steps run entry setters
    // that do nothing while p->owner is null.
    p->owner = x;
    if (!valueofOf(x)) {
        object_parameter_enable(x, p);
        if (!valueofOf(x))
            return -1;
    }
    // Switching off leaves parameter_bogus at 1 and the companion detached. Switching on again
    // finds that 1, attaches it once more and clears the flag, so a companion already in use is
    // not attached twice.
    if (p->parameter_bogus == 1) {
        object_attach_byptr(x, p);
        object_attr_setlong(p, msym("parameter_bogus"), 0);
    }
    if (!p->initialised) {
        t_object* valueof = valueofOf(x);
        object_attr_setvalueof(valueof, msym("parameter_scriptname"), 0, nullptr);
        // With no atoms this gives an unnamed box a unique name and leaves an existing name alone,
        // so running it after the attribute call above does not rename the box.
        scriptname_entry_set(valueof, nullptr, 0, nullptr);
        t_atom a;
        // The long name and the type are written back with the values they already have, so that
        // their setters run now that the owner and "valueof" are in place.
        atom_setsym(&a, p->parameter_longname);
        object_attr_setvalueof(valueof, msym("parameter_longname"), 1, &a);
        object_attr_setlong(p, msym("parameter_type"), p->parameter_type);
    }
    // Mirrors come last because they copy the entries' settings and are chosen by the companion's
    // type, both of which the steps above can change.
    object_parameter_add_dummy_attrs(x);
    return 0;
}

// Builds "valueof" and its entries on the owner. If the attribute cannot be made it returns
// quietly, and object_parameter_enable_set notices by looking for "valueof" again.
void object_parameter_enable(t_object* x, t_param_object* p)
{
    t_object* valueof = attribute_new("valueof", msym("float64"), 0, mode_fn(object_valueof_get),
                                      mode_fn(object_valueof_set));
    if (!valueof)
        return;
    object_addattr(x, valueof);
    // Registered under a unique name and attached, so the owner is told of changes to the
    // attribute object; object_parameter_free undoes the attachment before deleting it.
    object_register(msym("nobox"), symbol_unique(), valueof);
    object_attach_byptr(x, valueof);
    p->valueof_attr = valueof;
    object_attr_addattr_parse(x, "valueof", "invisible", msym("long"), 0, "1");
    object_attr_addattr_parse(x, "valueof", "label", symType(), 0, "Parameter Value");
    // The value itself is not saved, but "attr_attr_save" below has the entries saved as settings
    // of the attribute. object_parameter_do_dictionary_process reads them back from
    // "saved_attribute_attributes".
    object_attr_addattr_parse(x, "valueof", "save", msym("long"), 0, "0");
    object_attr_addattr_parse(x, "valueof", "default", msym("atom"), 0, "0");
    object_attr_addattr_format(x, "valueof", "category", symType(), 0, "s", msym("Parameter"));
    object_attr_addattr_parse(x, "valueof", "attr_attr_save", msym("long"), 0, "1");

    t_object* owner = attribute_new("parameter_owner", msym("object"), 0, nullptr, nullptr);
    object_addattr(valueof, owner);
    // The attribute object keeps a link back to its owner, set before the entries exist, since
    // their functions receive "valueof" and not the owner as holder.
    object_attr_setobj(valueof, msym("parameter_owner"), x);

    size_t n = 0;
    const EntryRow* rows = entryRows(&n);
    bool fromIndex = false;
    for (size_t i = 0; i < n; ++i) {
        const EntryRow& r = rows[i];
        if (std::strcmp(r.name, "parameter_index") == 0)
            fromIndex = true;
        // fromIndex turns true at parameter_index and stays true, so a read-only parameter still
        // lets the user change the order, the link and both names, and nothing from there on.
        long flags = fromIndex && p->readonly ? ATTR_SET_OPAQUE_USER : 0;
        t_object* e = attribute_new(r.name, msym(r.type), flags, r.get ? r.get : mode_fn(entry_get),
                                    r.set ? r.set : mode_fn(entry_set));
        object_addattr(valueof, e);
        if (r.label) {
            if (r.labelParsed)
                object_attr_addattr_parse(valueof, r.name, "label", symType(), 0, r.label);
            else
                object_attr_addattr_format(valueof, r.name, "label", symType(), 0, "s", msym(r.label));
        }
        // An order of 0 normally means no setting; the row with orderZero gets a real "order" of
        // 0.
        if (r.order || r.orderZero) {
            char text[32];
            std::snprintf(text, sizeof text, "%ld", r.order);
            object_attr_addattr_parse(valueof, r.name, "order", msym("long"), 0, text);
        }
        if (r.save >= 0)
            object_attr_addattr_parse(valueof, r.name, "save", msym("long"), 0, r.save ? "1" : "0");
        addSettings(valueof, r.name, r.other);
    }
    // Runs type_enable_entry_set, which changes settings of parameter_type and may add its mirror,
    // so it has to wait until the rows above are in place.
    object_attr_setchar(valueof, msym("parameter_type_enable"), static_cast<t_uint8>(p->type_enable));
    object_attr_setchar(valueof, msym("parameter_initial_editable"), 1);
    // The defaults must be there before object_parameter_add_dummy_attrs runs, because a mirror
    // copies "default" when it is made.
    for (size_t i = 0; i < n; ++i)
        if (rows[i].deflt)
            object_attr_addattr_parse(valueof, rows[i].name, "default", msym("atom"), 0, rows[i].deflt);

    // This attribute sits on the owner and not under "valueof", and is saved as one of the owner's
    // own attributes.
    t_object* ann = attribute_new("annotation_name", symType(), p->readonly ? ATTR_SET_OPAQUE_USER : 0,
                                  mode_fn(annotation_get), mode_fn(annotation_set));
    object_addattr(x, ann);
    object_attr_addattr_format(x, "annotation_name", "label", symType(), 0, "s", msym("Annotation Name"));
    object_attr_addattr_format(x, "annotation_name", "category", symType(), 0, "s", msym("Description"));
    object_attr_addattr_parse(x, "annotation_name", "save", msym("long"), 0, "1");
}

void object_parameter_add_dummy_attrs(t_object* x)
{
    t_object* valueof = valueofOf(x);
    t_param_object* p = companion_of(x);
    if (!valueof || !p)
        return;
    t_symbol* live9 = msym("##is_host_Live9##");
    // The symbol's s_thing serves as a flag here: the pointer value 1 means yes. It is compared
    // and never followed.
    const bool isLive9 = live9->s_thing == reinterpret_cast<t_object*>(1);
    size_t n = 0;
    const EntryRow* rows = entryRows(&n);
    for (size_t i = 0; i < n; ++i) {
        t_symbol* name = msym(rows[i].name);
        if (!object_attr_get(valueof, name))
            continue;
        // Types up to PARAM_TYPE_ENUM show each entry, while blobs and files need the matching
        // setting. parameter_shortname has showforblob but not showforfile, so a blob parameter
        // gets its mirror and a file parameter does not.
        bool show = p->parameter_type <= PARAM_TYPE_ENUM ||
                    (p->parameter_type == PARAM_TYPE_BLOB &&
                     object_attr_attr_getlong(valueof, name, msym("showforblob"))) ||
                    (p->parameter_type == PARAM_TYPE_FILE &&
                     object_attr_attr_getlong(valueof, name, msym("showforfile")));
        if (!show)
            continue;
        if (object_attr_attr_getlong(valueof, name, msym("showonlyinLive9")) && !isLive9)
            continue;
        // The entry can still be turned down there, by its "save", "invisible" and "inspector"
        // settings.
        object_parameter_add_dummy_attr(x, valueof, name);
    }
}

// Makes or remakes one mirror on the owner, copying the entry's settings as they are at this
// moment. Later changes to the entry's value show through the mirror, but changes to its settings
// need another call.
void object_parameter_add_dummy_attr(t_object* x, t_object* valueof, t_symbol* name)
{
    if (!x || !valueof || !name || !object_attr_get(valueof, name))
        return;
    const bool inspector = object_attr_attr_getlong(valueof, name, msym("inspector")) != 0;
    // an entry without a "save" setting is not saved
    const bool unsaved = object_attr_attr_getlong(valueof, name, msym("save")) == 0;
    // "inspector" outweighs both other settings. parameter_range has save 0 and inspector 1 and
    // gets a mirror; parameter_mmin is invisible without inspector and gets none; parameter_path
    // has no "save" and gets none.
    if ((unsaved || object_attr_attr_getlong(valueof, name, msym("invisible"))) && !inspector)
        return;
    // parameter_order becomes _parameter_order. The mirror's functions find the entry by dropping
    // that first character, so the prefix must stay one character long.
    std::string mirror = std::string("_") + name->s_name;
    t_symbol* ms = msym(mirror.c_str());
    // An earlier mirror is deleted and not reused, so the new one carries the current settings and
    // the owner never has two of the same name.
    if (object_attr_get(x, ms))
        object_deleteattr(x, ms);
    t_object* a = attribute_new(mirror.c_str(), msym("atom"), 0, mode_fn(object_parameter_dummy_attr_get),
                                mode_fn(object_parameter_dummy_attr_set));
    object_addattr(x, a);
    object_attr_addattr_format(x, mirror.c_str(), "category", symType(), 0, "s", msym("Parameter"));
    for (const char* flag : {"hidefromquickref", "nofreeze", "dragdisabled"})
        object_attr_addattr_parse(x, mirror.c_str(), flag, msym("long"), 0, "1");
    // Existence is tested first because the integer getter returns 0 for a missing setting, and
    // parameter_annotation_name has a real order of 0.
    if (object_attr_attr_get(valueof, name, msym("order"))) {
        char text[32];
        std::snprintf(text, sizeof text, "%lld",
                      static_cast<long long>(object_attr_attr_getlong(valueof, name, msym("order"))));
        object_attr_addattr_parse(x, mirror.c_str(), "order", msym("long"), 0, text);
    }
    // These hold a single symbol, so one is read and passed on; the settings in the next loop can
    // hold several atoms and are copied as arrays.
    for (const char* key : {"label", "style"}) {
        if (object_attr_attr_get(valueof, name, msym(key))) {
            t_symbol* s = object_attr_attr_getsym(valueof, name, msym(key));
            object_attr_addattr_format(x, mirror.c_str(), key, symType(), 0, "s", s ? s : gensym(""));
        }
    }
    for (const char* key : {"default", "enumvals", "enumenabled"}) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_attr_get(valueof, name, msym(key)) &&
            object_attr_attr_getvalueof(valueof, name, msym(key), &ac, &av) == 0 && ac > 0 && av)
            object_attr_addattr_atoms(x, mirror.c_str(), key, msym("atom"), 0, ac, av);
        if (av)
            sysmem_freeptr(av);
    }
    if (object_attr_attr_getlong(valueof, name, msym("disabled")))
        object_attr_setdisabled(x, ms, 1);
}

// Finds mirrors by prefix and not from the table, so it also removes those added one at a time by
// the entry setters.
void object_parameter_remove_dummy_attrs(t_object* x)
{
    long n = 0;
    t_symbol** names = nullptr;
    if (!x || object_attr_getnames(x, &n, &names) != 0 || !names)
        return;
    // The array of names is separate from the attribute list, so deleting attributes does not
    // disturb the loop; it is freed at the end.
    for (long i = 0; i < n; ++i)
        if (startsWith(names[i], "_parameter_") && object_attr_get(x, names[i]))
            object_deleteattr(x, names[i]);
    sysmem_freeptr(names);
}

t_errorcode object_parameter_dummy_attr_get(t_object* x, t_object* attr, long* ac, t_atom** av)
{
    t_object* valueof = valueofOf(x);
    t_symbol* name = attrName(attr);
    if (!valueof || !startsWith(name, "_parameter_"))
        return -1;
    // Skipping one character drops the underscore: _parameter_units reads the entry
    // parameter_units.
    return object_attr_getvalueof(valueof, msym(name->s_name + 1), ac, av);
}

t_errorcode object_parameter_dummy_attr_set(t_object* x, t_object* attr, long ac, t_atom* av)
{
    t_object* valueof = valueofOf(x);
    t_symbol* name = attrName(attr);
    if (!valueof || !startsWith(name, "_parameter_"))
        return -1;
    t_param_object* p = companion_of(x);
    // A change through a mirror marks the companion as changed before the value is set. With a
    // negative parameter_index the mark is left out, but the value is still set.
    if (p && p->parameter_index >= 0)
        object_attr_setchar(p, msym("parameter_dirty"), 1);
    return object_attr_setvalueof(valueof, msym(name->s_name + 1), ac, av);
}

// Takes the object out of parameter mode, and also drops settings that were parked but never used.
// The companion is detached and not freed, and stays in the object's store. Pieces that are
// missing are skipped, so a second call is harmless.
t_errorcode object_parameter_free(t_object* x)
{
    if (!x)
        return 0;
    // settings taken from the box that no companion consumed
    t_object* settings = nullptr;
    if (object_obex_lookup(x, msym("_parameter_dictionary"), &settings) == 0 && settings) {
        object_obex_chuck(x, msym("_parameter_dictionary"));
        object_free(settings);
    }
    if (t_param_object* p = companion_of(x)) {
        object_detach_byptr(x, p);
        // Cleared before the attribute is deleted below, so the companion is not left pointing at
        // a freed object.
        p->valueof_attr = nullptr;
    }
    if (t_object* valueof = valueofOf(x)) {
        // Detached first, while the attribute object still exists; deleting it ends the pointer.
        object_detach_byptr(x, valueof);
        object_deleteattr(x, msym("valueof"));
    }
    return 0;
}

// The companion alone is not enough, because it outlives switching off; the mode has to be on as
// well.
long object_parameter_is_parameter(t_object* x)
{
    if (!x || !object_attr_getlong(x, msym("parameter_enable")))
        return 0;
    t_object* p = nullptr;
    return object_obex_lookup(x, msym("_parameter"), &p) == 0 && p ? 1 : 0;
}

// Stays 0 between switching on and the moment the companion's initialised field is set, so callers
// can tell a parameter that exists from one that is ready.
long object_parameter_is_initialized(t_object* x)
{
    if (!x || !object_attr_getlong(x, msym("parameter_enable")))
        return 0;
    t_param_object* p = companion_of(x);
    return p && p->initialised ? 1 : 0;
}

long object_parameter_isloading(void)
{
    // Walks outward through the enclosing contexts, so an event nested inside a load still counts
    // as loading.
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_previous)
        if (c->ec_class == EVENTCONTEXT_CLASS_LOADING)
            return 1;
    return 0;
}

// Lets messages reach the entries by name: "getparameter_order" posts the value as text, and
// "parameter_order 3" sets it. Without "valueof", that is with the mode off, the message is
// dropped.
void object_parameter_anything(t_object* x, t_symbol* s, long ac, t_atom* av)
{
    t_object* valueof = valueofOf(x);
    if (!valueof || !s)
        return;
    // The length test leaves the bare word "get" to the setting branch, since no name would remain
    // after the prefix.
    if (std::strlen(s->s_name) > 3 && std::strncmp(s->s_name, "get", 3) == 0) {
        long textsize = 0;
        char* text = nullptr;
        t_symbol* name = msym(s->s_name + 3);
        if (object_attr_get(valueof, name) && object_attr_gettext(valueof, name, &textsize, &text) == 0 && text) {
            post("%s: %s", name->s_name, text);
            sysmem_freeptr(text);
        }
        // A "get" for a name that is no entry ends here in silence and is not taken as a value to
        // set.
        return;
    }
    object_attr_setvalueof(valueof, s, ac, av);
}

QOR_END_C
