// The preferences store: the application's preferences are attributes of the
// qor object's class, each with "category", "label", "style" and, when it goes
// into the preferences file, "save" 1. Typed preferences are read and written
// by name through the object model; option preferences point at one flag byte
// of their owner and may carry a notifier called after each change.
//
// Declared once while the qor class is set up (preferences_qorclass), and by
// any component later (preferences_define): a preference that the file created
// before its owner declared it is adopted, and its value reaches the owner's
// setter once. Main thread; no lock.
#include "core/app/preferences.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/app/qorobject.h"
#include "qor/qor_translation.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/object/attr_internal.h"
#include "core/app/boxcolors.h"
#include "core/app/fontinfo.h"
#include "core/app/recentfiles.h"
#include "core/sched/sched_internal.h"
#include "core/object/objectlayer.h"
#include "qor/qor_atom.h"
#include "qor/qor_geometry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

using qor::as_method;

// Set once the qor class is being built. While it is null, preferences_class falls back to the
// class of the live qor object, so a define can work from either source.
t_class* s_class = nullptr;
// Holds plain function addresses, not objects. Created by the first preferences_addclient, so both
// other users of the list must accept null.
t_linklist* s_clients = nullptr;
// Nonzero just while preferences_defaults runs. set_systemfont reads it to hold back its call into
// the drawing layer, and other code can ask through preferences_applyingdefaults.
long s_applying_defaults = 0;

// Values kept by the store itself.
float s_default_fontsize = 12.f;
// Null until a value is set or the defaults are applied; get_symbol turns null into the empty
// symbol before it reaches a caller.
t_symbol* s_system_fontname = nullptr;
t_symbol* s_twobytesourcemode = nullptr;
// Kept here only while no drawing layer has handed over its calls.
float s_maxcharheight = 0.f;
// Normalised to 0 or 1 by set_nativetext. Written even when the drawing layer has the setter call,
// so it can serve again if the hooks are withdrawn.
char s_nativetextrendering = 0;
// A copy of the table handed to preferences_setdrawinghooks. Members may be null one by one, so
// each use tests the very member it is about to call.
t_preferences_drawinghooks s_drawing = {};
// Horizontal and vertical grid step. set_gridsize lets in values above 1 and nothing else, so
// neither entry can become zero or negative.
double s_gridsize[2] = {15., 15.};
// An empty text means that no folder is chosen, and get_folder then answers zero atoms. The size
// must stay equal to the 2048 written out in set_folder, which sees just a char pointer.
char s_projectsfolder[2048] = "";
char s_devicesfolder[2048] = "";
// Values of forwarding preferences whose qor attribute does not exist (yet).
std::unordered_map<t_symbol*, std::vector<t_atom>> s_forward_kept;

// The object currently bound to the symbol "qor", or null when what is bound there is no object.
// It is looked up afresh on each call because the object can appear after the class is set up;
// callers have to handle null.
t_object* qor_receiver()
{
    auto* x = static_cast<t_object*>(QOR_CSYM(qor)->s_thing);
    return qor::is_object(x) ? x : nullptr;
}

// Prepares room for a getter's single atom. A caller who passes a count above 0 and an array gets
// the answer in that array; otherwise one atom is allocated, and the caller must release it with
// sysmem_freeptr.
t_errorcode one_atom(long* ac, t_atom** av)
{
    if (*ac > 0 && *av)
        return QOR_ERR_NONE;
    *av = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_atom))));
    if (!*av)
        return QOR_ERR_OUT_OF_MEM;
    *ac = 1;
    return QOR_ERR_NONE;
}

// The same buffer convention as one_atom, for n atoms. With n = 2, a caller's array of 2 or more
// is filled in place, while a count of 1 or 0 leads to a new allocation that replaces *av. For n
// of 0 or less just the count is set, and *av stays as it came.
t_errorcode atoms_out(long* ac, t_atom** av, long n, const t_atom* src)
{
    if (n <= 0) {
        *ac = 0;
        return QOR_ERR_NONE;
    }
    if (!(*ac >= n && *av)) {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_atom) * n)));
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
    }
    std::memcpy(*av, src, sizeof(t_atom) * static_cast<size_t>(n));
    *ac = n;
    return QOR_ERR_NONE;
}

t_symbol* attr_name(t_object* attr)
{
    return qor::attr::name_of(attr);
}

// Reads a pointer stored as an attribute of an attribute, the way options keep "optionpointer" and
// "notifier". Answers null if the key is absent or holds nothing, which the option accessors take
// as "not connected".
void* attr_pointer(t_object* attr, const char* key)
{
    // Zero count and null array ask the getter to allocate, so the array found afterwards is this
    // function's to free.
    long ac = 0;
    t_atom* av = nullptr;
    void* p = nullptr;
    if (object_attr_getvalueof(attr, gensym(key), &ac, &av) == QOR_ERR_NONE && ac > 0 && av)
        p = atom_getobj(av);
    if (av)
        sysmem_freeptr(av);
    return p;
}

// Option preferences: one byte of the owner.
t_errorcode option_get(t_object*, t_object* attr, long* ac, t_atom** av)
{
    // Read as signed char so that a stored byte of 0xFF comes out as -1 on every platform, whether
    // or not plain char is signed there.
    auto* byte = static_cast<signed char*>(attr_pointer(attr, "optionpointer"));
    // An option without a byte has no value: zero atoms and no error, so a caller must test the
    // count before reading the atom.
    if (!byte) {
        *ac = 0;
        return QOR_ERR_NONE;
    }
    t_errorcode err = one_atom(ac, av);
    if (!err)
        atom_setlong(*av, *byte);
    return err;
}

// Writes the owner's byte, then calls the notifier, in that order, so a notifier that reads the
// preference back finds the new value. It is called after every set that carries an atom, also
// when the value did not change.
t_errorcode option_set(t_object*, t_object* attr, long ac, t_atom* av)
{
    auto* byte = static_cast<char*>(attr_pointer(attr, "optionpointer"));
    if (!byte || ac < 1 || !av)
        return QOR_ERR_NONE;
    *byte = static_cast<char>(atom_getlong(av));
    // The notifier gets the attribute, not the qor object, and the value as stored in the byte: a
    // set of 256 is narrowed to 0 and reported as 0.
    if (auto notify = reinterpret_cast<void (*)(t_object*, long)>(attr_pointer(attr, "notifier")))
        notify(attr, *byte);
    return QOR_ERR_NONE;
}

// Sets (or adds) an attribute of an attribute holding one symbol or one long.
void set_attrattr_sym(t_object* attr, const char* key, const char* value)
{
    t_atom a;
    atom_setsym(&a, gensym(value));
    // An attribute is itself an object that can carry attributes. Updating the one already there
    // lets a later define replace the text instead of adding a second attribute under the same
    // key.
    if (object_attr_get(attr, gensym(key)))
        object_attr_setvalueof(attr, gensym(key), 1, &a);
    else
        object_addattr_atoms(attr, key, QOR_CSYM(symbol), 0, 1, &a);
}

// Counterpart of set_attrattr_sym for numbers, with the same choice between updating and adding.
void set_attrattr_long(t_object* attr, const char* key, t_atom_long value)
{
    t_atom a;
    atom_setlong(&a, value);
    if (object_attr_get(attr, gensym(key)))
        object_attr_setvalueof(attr, gensym(key), 1, &a);
    else
        object_addattr_atoms(attr, key, QOR_CSYM(long), 0, 1, &a);
}

// Sets the texts of a preference attribute: category, label, style.
void describe_texts(t_object* attr, const char* category, const char* label, const char* style)
{
    // Null or empty texts are skipped, so a later define can pass null for a text and keep the one
    // set before.
    if (category && *category)
        set_attrattr_sym(attr, "category", str_tr(category));
    if (label && *label) {
        // The translated label is cut to 1023 characters plus the terminator. Category and label
        // go through translation; style does not, because it is a keyword such as "onoff" and must
        // keep its spelling.
        char quoted[1024];
        std::snprintf(quoted, sizeof quoted, "%s", str_tr(label));
        set_attrattr_sym(attr, "label", quoted);
    }
    if (style && *style)
        set_attrattr_sym(attr, "style", style);
}

// Sets "invisible" (flags bit 0) and "save" (unless flags bit 1). A define
// that says "not saved" or "visible" for an attribute that already carries
// the opposite (made by the file, or defined before) sets it back to 0, so
// the flags of the last define hold.
void describe_flags(t_object* attr, long flags)
{
    // Worked through: flags 0 gives save 1 and no "invisible" unless one was there, which becomes
    // 0. Flags 1 gives invisible 1 and save 1, hidden but still written to the file. Flags 3 gives
    // invisible 1 and turns an existing "save" to 0.
    if (flags & 1)
        set_attrattr_long(attr, "invisible", 1);
    else if (object_attr_get(attr, gensym("invisible")))
        set_attrattr_long(attr, "invisible", 0);
    if (!(flags & 2))
        set_attrattr_long(attr, "save", 1);
    else if (object_attr_get(attr, gensym("save")))
        set_attrattr_long(attr, "save", 0);
}

void describe(t_object* attr, const char* category, const char* label, const char* style, long flags)
{
    describe_texts(attr, category, label, style);
    describe_flags(attr, flags);
}

}  // namespace

QOR_BEGIN_C

t_errorcode object_attr_addattr_pointer(t_object* x, const char* attrname, const char* key, void* ptr)
{
    // Attaches a raw pointer to one of x's attributes, or replaces the one stored under that key.
    // Fails with a generic error if x has no attribute of that name.
    t_object* attr = object_attr_get(x, gensym(attrname));
    if (!attr)
        return QOR_ERR_GENERIC;
    t_atom a;
    atom_setobj(&a, ptr);
    if (object_attr_get(attr, gensym(key)))
        return object_attr_setvalueof(attr, gensym(key), 1, &a);
    return object_addattr_atoms(attr, key, QOR_CSYM(pointer), 0, 1, &a);
}

// Works on the class instead of an object, so it can be used while the class is being set up and
// no instance exists. The pointer is kept as a bare address: what it points at must live as long
// as the attribute, since option_get and option_set follow it later.
t_errorcode class_attr_addattr_pointer(t_class* c, const char* attrname, const char* key, void* ptr)
{
    t_object* attr = class_attr_get(c, gensym(attrname));
    if (!attr)
        return QOR_ERR_GENERIC;
    t_atom a;
    atom_setobj(&a, ptr);
    if (object_attr_get(attr, gensym(key)))
        return object_attr_setvalueof(attr, gensym(key), 1, &a);
    return object_addattr_atoms(attr, key, QOR_CSYM(pointer), 0, 1, &a);
}

// Null when the class is not set up and no qor object is bound. The define functions then return
// null without creating anything, so a component that defines too early must try again.
t_class* preferences_class(void)
{
    if (s_class)
        return s_class;
    t_object* q = qor_receiver();
    return q ? object_class(q) : nullptr;
}

// Creates the attribute, gives it to the class and then describes it. The returned pointer belongs
// to the class once class_addattr has succeeded; callers must not free it. A null or empty type
// becomes "atom".
t_object* preferences_class_define(t_class* c, const char* name, const char* type, const char* label,
                                   const char* style, const char* category, long attrflags, method get, method set,
                                   long flags)
{
    if (!c || !name || !*name)
        return nullptr;
    t_object* attr = attribute_new(name, gensym(type && *type ? type : "atom"), attrflags, get, set);
    if (!attr)
        return nullptr;
    // The class did not take the attribute, so it is still owned here and has to be freed before
    // giving up.
    if (class_addattr(c, attr) != QOR_ERR_NONE) {
        object_free(attr);
        return nullptr;
    }
    describe(attr, category, label, style, flags);
    return attr;
}

// An option is a char attribute whose accessors find their byte through "optionpointer". Without a
// byte there is nothing for them to reach, so option_get and option_set are installed just when
// ptr is given. The style is fixed to "onoff".
t_object* preferences_class_defineoption(t_class* c, const char* name, const char* label, const char* category,
                                         char* ptr, method notify, long flags)
{
    if (!c || !name || !*name)
        return nullptr;
    t_object* attr = attribute_new(name, QOR_CSYM(char), 0, ptr ? as_method(option_get) : nullptr,
                                   ptr ? as_method(option_set) : nullptr);
    if (!attr)
        return nullptr;
    if (class_addattr(c, attr) != QOR_ERR_NONE) {
        object_free(attr);
        return nullptr;
    }
    describe_texts(attr, category, label, "onoff");
    // Has to follow class_addattr: the pointer is attached by looking the attribute up in the
    // class by name, which finds nothing before it has been added.
    if (ptr)
        class_attr_addattr_pointer(c, name, "optionpointer", ptr);
    if (notify)
        class_attr_addattr_pointer(c, name, "notifier", reinterpret_cast<void*>(notify));
    describe_flags(attr, flags);
    return attr;
}

// Creates the preference, or takes over the attribute of that name if the class has one. In the
// second case type and attrflags are not used: the attribute keeps those it was made with, while
// texts, flags and accessors come from this call.
t_object* preferences_define(const char* name, const char* type, const char* label, const char* style,
                             const char* category, long attrflags, method get, method set, long flags)
{
    t_class* c = preferences_class();
    if (!c || !name || !*name)
        return nullptr;
    t_object* attr = class_attr_get(c, gensym(name));
    if (!attr)
        return preferences_class_define(c, name, type, label, style, category, attrflags, get, set, flags);
    describe(attr, category, label, style, flags);
    // adopt an attribute the preferences file made before its owner defined it
    if (set) {
        // The value must be read before the accessors are swapped. With the new getter already in
        // place, this read would return the owner's present value, and the one loaded from the
        // file would never reach the setter.
        if (t_object* q = qor_receiver()) {
            long ac = 0;
            t_atom* av = nullptr;
            // The setter is called directly with the qor object and the attribute, in the form the
            // object model would use. An attribute that holds no atoms is not handed over, so the
            // owner keeps its own initial value.
            if (object_attr_getvalueof(q, gensym(name), &ac, &av) == QOR_ERR_NONE && ac > 0 && av)
                qor::fn_cast<t_errorcode (*)(t_object*, t_object*, long, t_atom*)>(set)(q, attr, ac, av);
            if (av)
                sysmem_freeptr(av);
        }
        // Installed even if no qor object was there to read from, so later sets by name go to the
        // owner.
        object_method(attr, QOR_CSYM(setmethod), QOR_CSYM(set), set);
    }
    // Replaced last, after the old value has been handed over. A null get leaves the present
    // getter in use.
    if (get)
        object_method(attr, QOR_CSYM(setmethod), QOR_CSYM(get), get);
    return attr;
}

// For an attribute that exists already, null for ptr or notify leaves whatever an earlier define
// attached; texts and flags are refreshed in either case.
t_object* preferences_defineoption(const char* name, const char* label, const char* category, char* ptr,
                                   method notify, long flags)
{
    t_class* c = preferences_class();
    if (!c || !name || !*name)
        return nullptr;
    t_object* attr = class_attr_get(c, gensym(name));
    if (!attr)
        return preferences_class_defineoption(c, name, label, category, ptr, notify, flags);
    describe_texts(attr, category, label, "onoff");
    if (ptr)
        class_attr_addattr_pointer(c, name, "optionpointer", ptr);
    if (notify)
        class_attr_addattr_pointer(c, name, "notifier", reinterpret_cast<void*>(notify));
    describe_flags(attr, flags);
    return attr;
}

// Answers 0 without a qor object or a name, which a caller cannot tell from a stored 0.
t_atom_long preferences_getlong(const char* name)
{
    t_object* q = qor_receiver();
    return q && name ? object_attr_getlong(q, gensym(name)) : 0;
}

void preferences_setlong(const char* name, t_atom_long value)
{
    if (t_object* q = qor_receiver(); q && name)
        object_attr_setlong(q, gensym(name), value);
}

// The long is narrowed to one byte: a stored 300 comes back as 44. Meant for on/off and other
// small values.
char preferences_getchar(const char* name)
{
    t_object* q = qor_receiver();
    return q && name ? static_cast<char>(object_attr_getlong(q, gensym(name))) : 0;
}

void preferences_setchar(const char* name, char value)
{
    if (t_object* q = qor_receiver(); q && name)
        object_attr_setlong(q, gensym(name), value);
}

// Answers the empty symbol, not null, when there is no qor object or no name.
t_symbol* preferences_getsym(const char* name)
{
    t_object* q = qor_receiver();
    return q && name ? object_attr_getsym(q, gensym(name)) : QOR_CSYM(empty);
}

void preferences_setsym(const char* name, t_symbol* value)
{
    if (t_object* q = qor_receiver(); q && name)
        object_attr_setsym(q, gensym(name), value);
}

// Rounded through float so that the result matches what preferences_setfloat can store: 0.1 comes
// back as about 0.100000001, not as the nearest double.
double preferences_getfloat(const char* name)
{
    t_object* q = qor_receiver();
    return q && name ? static_cast<float>(object_attr_getfloat(q, gensym(name))) : 0.;
}

void preferences_setfloat(const char* name, float value)
{
    if (t_object* q = qor_receiver(); q && name)
        object_attr_setfloat(q, gensym(name), value);
}

// The count and array follow the getters' convention: pass 0 and null to have the array allocated,
// then free it with sysmem_freeptr. On the generic error both are left untouched, so they must be
// initialised first.
t_errorcode preferences_getatoms(const char* name, long* ac, t_atom** av)
{
    t_object* q = qor_receiver();
    if (!q || !name)
        return QOR_ERR_GENERIC;
    return object_attr_getvalueof(q, gensym(name), ac, av);
}

t_errorcode preferences_setatoms(const char* name, long ac, t_atom* av)
{
    t_object* q = qor_receiver();
    if (!q || !name)
        return QOR_ERR_GENERIC;
    return object_attr_setvalueof(q, gensym(name), ac, av);
}

// The list is made on first use, so a client can register before the qor class or object exists.
void preferences_addclient(t_preferences_client fn)
{
    if (!s_clients)
        s_clients = linklist_new();
    if (s_clients && fn)
        linklist_append(s_clients, reinterpret_cast<void*>(fn));
}

// The entries are code addresses with nothing to free, so the entry is merely taken out of the
// list.
void preferences_removeclient(t_preferences_client fn)
{
    if (s_clients && fn)
        linklist_chuckobject(s_clients, reinterpret_cast<void*>(fn));
}

// Calls each client from a copy of the list, so that a client may add or remove clients while it
// runs. A client added during the pass waits for the next one; a client removed during the pass by
// an earlier one is still called this time.
void preferences_callclients(long reason, short path)
{
    if (!s_clients)
        return;
    const t_atom_long n = linklist_getsize(s_clients);
    std::vector<t_preferences_client> fns;
    for (t_atom_long i = 0; i < n; ++i)
        fns.push_back(reinterpret_cast<t_preferences_client>(linklist_getindex(s_clients, i)));
    for (t_preferences_client fn : fns)
        fn(reason, path);
}

long preferences_applyingdefaults(void)
{
    return s_applying_defaults;
}

// The table is copied, so the caller's own may go away. Null clears all hooks and the getters fall
// back to the values kept here. Values set earlier are not sent to the new hooks by this call.
void preferences_setdrawinghooks(const t_preferences_drawinghooks* hooks)
{
    s_drawing = hooks ? *hooks : t_preferences_drawinghooks{};
}

QOR_END_C

// ---------------------------------------------------------------------------
// The application's own preferences.

namespace {

// An option points at its owner's byte when the owner has one
// (qor_optionbyte): the qor object's message of the same name and the code
// that reads the switch then share the preference's value. The others are
// bytes of the store, starting at the initial value given here.
struct OptionRow {
    // Also the key by which qor_optionbyte finds an owner's byte and by which preferences_flag
    // finds the row.
    const char* name;
    const char* category;
    const char* label;
    // Goes into the store's own byte and nowhere else; a byte that belongs to an owner keeps the
    // value the owner gave it.
    char initial;
    long flags;   // 1 hidden
};

// A row's position is its index into s_option_bytes, so a row and its byte are found by the same
// number. The two hidden rows are still saved, because their flags leave bit 1 clear.
constexpr OptionRow k_options[] = {
    {"overdrive", "Scheduler", "Overdrive", 0, 0},
    {"autofixwidth", "Font", "Auto Fix Width", 1, 0},
    {"segpatchcords", "Patching", "Segmented Patch Cords", 0, 0},
    {"assistance", "Assistance", "Assistance Bubbles", 1, 0},
    {"layoutbubbles", "Assistance", "Layout Bubbles", 1, 0},
    {"qoratstartup", "Windows", "Qor Window at Startup", 1, 1},
    {"filebrowseratstartup", "Browser", "File Browser at Startup", 0, 1},
    {"helpinlockedpatchers", "Assistance", "Help In Locked Patchers", 0, 0},
    {"savedialogshowsfilelocation", "Interface", "Save Dialog Shows File Location", 0, 0},
    {"autocompletion", "Patching", "Object Box Autocompletion", 1, 0},
    {"autoboxedit_patching", "Patching", "Typing Automatically Edits Selected Box (patching mode)", 0, 0},
    {"autoboxedit_presentation", "Patching", "Typing Automatically Edits Selected Box (presentation mode)", 0, 0},
    {"selecttextonclick_patching", "Patching", "Edit Box on Click (patching mode)", 0, 0},
    {"selecttextonclick_presentation", "Patching", "Edit Box on Click (presentation mode)", 0, 0},
    {"probeenable", "Debugging", "Probing", 0, 0},
    {"gridsnapdefault", "Patching", "Snap to Grid (default for new patchers)", 0, 0},
    {"gridshowdefault", "Patching", "Show Grid (default for new patchers)", 0, 0},
    {"snaptoobjectsdefault", "Patching", "Snap to Objects (default for new patchers)", 1, 0},
    {"disableschedstop", "Debugging", "Disable Scheduler Stopping", 0, 0},
    {"showwelcome", "Interface", "Show Welcome Screen", 1, 0},
    {"bigwheel", "Interface", "Large Circular Menu", 0, 0},
    {"buttonfirst", "Interface", "Show Circular Menu After Click", 0, 0},
    {"checkencoding", "Font", "Attempt Text Encoding Conversion", 1, 0},
    {"fixwidthonfontchange", "Font", "Fix Width on Font Change", 1, 0},
    {"enablerefresh", "Scheduler", "Enable Refresh", 1, 0},
    {"checkforupdates", "Interface", "Check for updates automatically", 1, 0},
};
constexpr size_t k_option_count = sizeof k_options / sizeof k_options[0];
// Sized from the table, so it grows with it. The bytes are zero until preferences_qorclass copies
// in the initial values; before that, preferences_flag answers 0 for an option without an owner.
char s_option_bytes[k_option_count];

// Asks for the owner's byte first, which keeps the preference and the owner's switch one and the
// same variable. The store's byte is the fallback.
char* option_byte(size_t i)
{
    char* owner = qor_optionbyte(k_options[i].name);
    return owner ? owner : &s_option_bytes[i];
}

using t_getfn = t_errorcode (*)(t_object*, t_object*, long*, t_atom**);
using t_setfn = t_errorcode (*)(t_object*, t_object*, long, t_atom*);

// Store-held values.
t_errorcode get_fontsize(t_object*, t_object*, long* ac, t_atom** av)
{
    t_errorcode err = one_atom(ac, av);
    if (!err)
        atom_setfloat(*av, s_default_fontsize);
    return err;
}

// Empty input leaves the value alone and still reports success, a rule the other setters share.
// The size is not compared with the "enumvals" choices, so 13.5 is kept as given.
t_errorcode set_fontsize(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac > 0 && av)
        s_default_fontsize = static_cast<float>(atom_getfloat(av));
    return QOR_ERR_NONE;
}

// Shared by the symbol preferences. Takes the address of the variable and replaces null by the
// empty symbol, so the atom never carries a null symbol.
t_errorcode get_symbol(t_symbol** where, long* ac, t_atom** av)
{
    t_errorcode err = one_atom(ac, av);
    if (!err)
        atom_setsym(*av, *where ? *where : QOR_CSYM(empty));
    return err;
}

// Has the parameters of a deferred call, none of which it needs. A refresh hook is preferred;
// otherwise the message goes out if the class has a method for it, which avoids sending one the
// object does not understand.
void refresh_all(t_object*, t_symbol*, short, t_atom*)
{
    if (s_drawing.refresh_windows) {
        s_drawing.refresh_windows();
        return;
    }
    // else the window layer may answer "refreshall"
    if (t_object* q = qor_receiver(); q && class_fastmess(object_class(q), gensym("refreshall")))
        object_method(q, gensym("refreshall"));
}

t_errorcode get_systemfont(t_object*, t_object*, long* ac, t_atom** av)
{
    return get_symbol(&s_system_fontname, ac, av);
}

// Keeps the name, queues a window refresh and passes the font to the drawing layer. The refresh is
// queued instead of run here, so windows redraw after the new font has been handed over below.
t_errorcode set_systemfont(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_NONE;
    s_system_fontname = atom_getsym(av);
    // windows refresh later, at low priority on the main thread
    if (t_object* q = qor_receiver())
        defer_low(q, as_method(refresh_all), nullptr, 0, nullptr);
    // Skipped while the defaults are being applied; the name is still stored and the refresh still
    // queued in that case.
    if (!s_applying_defaults && s_drawing.set_default_fontname && s_system_fontname)
        s_drawing.set_default_fontname(s_system_fontname->s_name);
    return QOR_ERR_NONE;
}

t_errorcode get_twobyte(t_object*, t_object*, long* ac, t_atom** av)
{
    return get_symbol(&s_twobytesourcemode, ac, av);
}

// Stores whatever symbol it is given; the list in "enumvals" is not checked here.
t_errorcode set_twobyte(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac > 0 && av)
        s_twobytesourcemode = atom_getsym(av);
    return QOR_ERR_NONE;
}

// The largest character height drawn with subpixel antialiasing and native
// text rendering belong to the drawing layer; without it the store keeps them.
t_errorcode get_maxcharheight(t_object*, t_object*, long* ac, t_atom** av)
{
    // The drawing layer's own figure wins over the kept one, so a change made there directly shows
    // up here.
    t_errorcode err = one_atom(ac, av);
    if (!err)
        atom_setfloat(*av, s_drawing.get_maxcharheight ? s_drawing.get_maxcharheight() : s_maxcharheight);
    return err;
}

t_errorcode set_maxcharheight(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_NONE;
    // Stored before and besides the hook call, so the value is still known if the hooks are later
    // cleared.
    s_maxcharheight = static_cast<float>(atom_getfloat(av));
    if (s_drawing.set_maxcharheight)
        s_drawing.set_maxcharheight(s_maxcharheight);
    return QOR_ERR_NONE;
}

t_errorcode get_nativetext(t_object*, t_object*, long* ac, t_atom** av)
{
    t_errorcode err = one_atom(ac, av);
    if (!err)
        atom_setlong(*av, s_drawing.get_nativetextrendering ? s_drawing.get_nativetextrendering()
                                                             : s_nativetextrendering);
    return err;
}

t_errorcode set_nativetext(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_NONE;
    // Any nonzero number becomes 1: a set of 5 stores 1 and passes 1 on.
    s_nativetextrendering = atom_getlong(av) != 0;
    if (s_drawing.set_nativetextrendering)
        s_drawing.set_nativetextrendering(s_nativetextrendering);
    return QOR_ERR_NONE;
}

// The one getter here with a fixed pair of atoms, hence atoms_out: a caller's array for a single
// atom would be too small.
t_errorcode get_gridsize(t_object*, t_object*, long* ac, t_atom** av)
{
    t_atom two[2];
    atom_setfloat(&two[0], s_gridsize[0]);
    atom_setfloat(&two[1], s_gridsize[1]);
    return atoms_out(ac, av, 2, two);
}

t_errorcode set_gridsize(t_object*, t_object*, long ac, t_atom* av)
{
    // Both steps are needed; a single number changes nothing.
    if (ac < 2 || !av)
        return QOR_ERR_NONE;
    // Each axis is judged by itself. Setting 20 and 0 on the initial 15 by 15 gives 20 by 15.
    // Exactly 1 is refused too, as is a NaN, since the comparison is then false.
    for (int i = 0; i < 2; ++i)
        if (double v = atom_getfloat(av + i); v > 1.)
            s_gridsize[i] = v;
    return QOR_ERR_NONE;
}

// Copies the number before it returns, so callers may pass the address of a local variable, as the
// interval and slop getters do.
t_errorcode get_double(double* where, long* ac, t_atom** av)
{
    t_errorcode err = one_atom(ac, av);
    if (!err)
        atom_setfloat(*av, *where);
    return err;
}

// The ratio box width fitting reads, also the qor object's "fixwidthratio".
t_errorcode get_fixwidthratio(t_object*, t_object*, long* ac, t_atom** av)
{
    return get_double(&g_qor_fixwidthratio, ac, av);
}

t_errorcode set_fixwidthratio(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac > 0 && av)
        g_qor_fixwidthratio = atom_getfloat(av);
    return QOR_ERR_NONE;
}

t_errorcode get_refreshrate(t_object*, t_object*, long* ac, t_atom** av)
{
    // Reads the shared global directly, so a change made elsewhere is seen without any copy to
    // keep in step.
    return get_double(&g_qor_flushrate, ac, av);
}

t_errorcode set_refreshrate(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac > 0 && av)
        g_qor_flushrate = atom_getfloat(av);
    return QOR_ERR_NONE;
}

t_errorcode get_interval(t_object*, t_object*, long* ac, t_atom** av)
{
    // The scheduler owns the interval. It is asked each time and nothing is kept in the store.
    double v = systimer_getinterval();
    return get_double(&v, ac, av);
}

t_errorcode set_interval(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac > 0 && av)
        systimer_setinterval(atom_getfloat(av));
    return QOR_ERR_NONE;
}

t_errorcode get_slop(t_object*, t_object*, long* ac, t_atom** av)
{
    double v = 0;
    // The -1 makes this a query: the current slop arrives through the first argument. The same
    // function does the setting in set_slop.
    sched_setslop(&v, -1);
    return get_double(&v, ac, av);
}

t_errorcode set_slop(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac > 0 && av) {
        // The call hands back the previous slop, which is not needed here but requires a place to
        // go.
        double old = 0;
        sched_setslop(&old, atom_getfloat(av));
    }
    return QOR_ERR_NONE;
}

// An accessor gets no context beyond object and attribute, so the throttle function is a template
// argument. Each instance then has an address of its own for k_typed. Mind the argument order:
// value first, then the place for the old value, the reverse of sched_setslop.
template <void (*F)(long, long*)>
t_errorcode get_throttle(t_object*, t_object*, long* ac, t_atom** av)
{
    long v = 0;
    F(-1, &v);
    t_errorcode err = one_atom(ac, av);
    if (!err)
        atom_setlong(*av, v);
    return err;
}

// A throttle of 0 or less is ignored, as the qor object's messages ignore it:
// 0 would stop the queue for good and -1 only reads.
template <void (*F)(long, long*)>
t_errorcode set_throttle(t_object*, t_object*, long ac, t_atom* av)
{
    // A set of 5 calls F(5, &old); a set of 0 or -1 leaves the throttle as it was and still
    // reports success.
    if (ac > 0 && av && atom_getlong(av) > 0) {
        long old = 0;
        F(static_cast<long>(atom_getlong(av)), &old);
    }
    return QOR_ERR_NONE;
}

// Forwarding preferences: "setX" reads and writes the qor attribute "X"; a
// value the qor object has no attribute for is kept here, so it is not lost.
t_symbol* forward_target(t_object* attr)
{
    // "seteventinterval" becomes "eventinterval". A preference using the forwarding accessors
    // needs the "set" prefix: without it the target would be its own name, and reading it would
    // find this same attribute and call forward_get again without end.
    const char* name = attr_name(attr)->s_name;
    return gensym(std::strncmp(name, "set", 3) == 0 ? name + 3 : name);
}

t_errorcode forward_get(t_object*, t_object* attr, long* ac, t_atom** av)
{
    t_symbol* target = forward_target(attr);
    t_object* q = qor_receiver();
    // Looked up on every call, because the qor attribute may appear later. Once it exists it takes
    // precedence over a value kept here.
    if (q && object_attr_get(q, target))
        return object_attr_getvalueof(q, target, ac, av);
    auto it = s_forward_kept.find(target);
    // Never set and no qor attribute: zero atoms without an error.
    if (it == s_forward_kept.end()) {
        *ac = 0;
        return QOR_ERR_NONE;
    }
    return atoms_out(ac, av, static_cast<long>(it->second.size()), it->second.data());
}

t_errorcode forward_set(t_object*, t_object* attr, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_NONE;
    t_symbol* target = forward_target(attr);
    // Works on a copy of the first atom, so the correction below does not alter the caller's
    // array. Further atoms are ignored.
    t_atom value = av[0];
    // An event interval of 0 or less is raised to 1, so 0 and -5 both become 1 while 7 passes
    // unchanged. This happens before the choice of destination, so the kept value obeys it as
    // well.
    if (target == QOR_CSYM(eventinterval) && atom_getlong(&value) <= 0)
        atom_setlong(&value, 1);
    t_object* q = qor_receiver();
    if (q && object_attr_get(q, target))
        return object_attr_setvalueof(q, target, 1, &value);
    // Replaces any earlier value for the target; each entry holds exactly one atom.
    s_forward_kept[target] = {value};
    return QOR_ERR_NONE;
}

t_errorcode get_folder(t_object*, t_object* attr, long* ac, t_atom** av)
{
    // Symbols are unique per text, so comparing the pointers is enough. Any other attribute name
    // selects the devices folder, so a third folder preference would need a case here and in
    // set_folder.
    const char* text = attr_name(attr) == gensym("defaultprojectsfolder") ? s_projectsfolder : s_devicesfolder;
    if (!*text) {
        *ac = 0;
        return QOR_ERR_NONE;
    }
    t_errorcode err = one_atom(ac, av);
    if (!err)
        atom_setsym(*av, gensym(text));
    return err;
}

t_errorcode set_folder(t_object*, t_object* attr, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_NONE;
    char* text = attr_name(attr) == gensym("defaultprojectsfolder") ? s_projectsfolder : s_devicesfolder;
    // Longer paths are cut to 2047 characters. The size is written out because sizeof would give
    // that of the pointer; it has to match both folder arrays.
    std::snprintf(text, 2048, "%s", atom_getsym(av)->s_name);
    return QOR_ERR_NONE;
}

// The scheduler applies overdrive with its locks and bookkeeping.
void preempt_notify(t_object*, long value)
{
    // option_set has stored the byte by now; this call makes the scheduler act on it.
    qor_overdrive_apply(value);
}

// The order here is style, category, label, whereas preferences_class_define takes label, style,
// category. All are const char*, so the compiler would not notice a mix-up; preferences_qorclass
// passes the fields by name.
struct TypedRow {
    const char* name;
    const char* type;
    const char* style;
    const char* category;
    const char* label;
    t_getfn get;
    t_setfn set;
};

// All rows are declared visible and saved. Rows without accessors have no variable in the store,
// which is why preferences_defaults can set those two through the qor object alone.
const TypedRow k_typed[] = {
    {"default_fontname", "symbol", "font", "Font", "Default Font", nullptr, nullptr},
    {"default_fontsize", "float32", "enum", "Font", "Default Font Size", get_fontsize, set_fontsize},
    {"system_fontname", "symbol", "font", "Font", "System Font", get_systemfont, set_systemfont},
    {"export_dpi", "long", "enum", "Interface", "Export Image Resolution (DPI)", nullptr, nullptr},
    {"twobytesourcemode", "symbol", "enum", "Font", "Two Byte Comment Import Encoding", get_twobyte, set_twobyte},
    {"nativetextrendering", "char", "onoff", "Font", "Native Text Rendering", get_nativetext, set_nativetext},
    {"maxcharheightforsubpixelantialiasing", "float32", "", "Font", "Max Font Size for Native Subpixel Antialiasing",
     get_maxcharheight, set_maxcharheight},
    {"gridsizedefault", "float64", "", "Patching", "Grid Size (default for new patchers)", get_gridsize,
     set_gridsize},
    {"fixwidthratio", "float64", "", "Patching", "Fix Width Ratio", get_fixwidthratio, set_fixwidthratio},
    {"refreshrate", "float64", "", "Scheduler", "Refresh Rate (ms)", get_refreshrate, set_refreshrate},
    {"setinterval", "float64", "", "Scheduler", "Scheduler Interval (ms)", get_interval, set_interval},
    {"seteventinterval", "long", "", "Scheduler", "Event Interval (ms)", forward_get, forward_set},
    {"setslop", "float64", "", "Scheduler", "Scheduler Slop (ms)", get_slop, set_slop},
    {"setpollthrottle", "long", "", "Scheduler", "Poll Throttle", get_throttle<sched_setpollthrottle>,
     set_throttle<sched_setpollthrottle>},
    {"setqueuethrottle", "long", "", "Scheduler", "Queue Throttle", get_throttle<sched_setqueuethrottle>,
     set_throttle<sched_setqueuethrottle>},
    {"setsysqelemthrottle", "long", "", "Scheduler", "Redraw Queue Throttle", get_throttle<sysqelem_setthrottle>,
     set_throttle<sysqelem_setthrottle>},
    {"setmixergbitmode", "long", "enumindex", "Mixer", "Enable Mixer Crossfade (Adds Latency)", forward_get,
     forward_set},
    {"setmixerlatency", "float64", "", "Mixer", "Mixer Crossfade Latency", forward_get, forward_set},
    {"setmixerramptime", "float64", "", "Mixer", "Mixer Crossfade Ramp Time", forward_get, forward_set},
    {"setmixerparallel", "long", "onoff", "Mixer", "Enable Mixer Parallel Processing", forward_get, forward_set},
    {"setusedynamicdocs", "long", "onoff", "Interface", "Use New Documentation Rendering", forward_get,
     forward_set},
    {"setopenqorzip", "long", "onoff", "Interface", "Open Projects Extracted From .qorzip Files", forward_get,
     forward_set},
    {"defaultprojectsfolder", "symbol", "filefolder", "Interface", "Default Folder for Projects", get_folder,
     set_folder},
    {"defaultovrdevicesfolder", "symbol", "filefolder", "Interface", "Default Folder for Qor Host Device Projects",
     get_folder, set_folder},
    {"setscrollbarmode", "long", "enumindex", "Interface", "Show Scroll Bars", forward_get, forward_set},
    {"setresolvealias", "long", "onoff", "Interface", "Resolve Search Path Aliases", forward_get, forward_set},
};

// Adds an attribute to a preference from text, parsed as the given type: "72 96 150 300" yields
// four numbers. The preference must already be in the class, so these calls come after the loops
// that define them.
void add_parse(t_class* c, const char* attr, const char* key, const char* type, const char* text)
{
    class_attr_addattr_parse(c, attr, key, gensym(type), 0, text);
}

// Inspector hooks of the qor class: answers through the pointers given.
void* inspector_rect(t_object*, double* x, double* y, double* width, double* height)
{
    (void)x;
    (void)y;   // the window opens where the inspector puts new ones
    // Either pointer may be null, in which case that dimension is simply not answered.
    if (width)
        *width = 640;
    if (height)
        *height = 360;
    return nullptr;
}

void* inspector_customize(t_object*, t_object* inspector)
{
    if (inspector) {
        object_attr_setlong(inspector, QOR_CSYM(name_width), 336);
        object_attr_setlong(inspector, QOR_CSYM(cluelookupattr), 1);
    }
    return nullptr;
}

void* inspector_title(t_object*, t_symbol** title)
{
    if (title)
        *title = gensym(str_tr("Preferences"));
    return nullptr;
}

void* inspector_clueclass(t_object*, t_symbol** clueclass)
{
    if (clueclass)
        *clueclass = QOR_CSYM(qor);
    return nullptr;
}

// Answers the names of the attributes that hold the font, not their values, so that whoever asks
// can both read and change them by name.
void* inspector_fontattr(t_object*, t_symbol** name, t_symbol** size, t_symbol** face)
{
    if (name)
        *name = QOR_CSYM(default_fontname);
    if (size)
        *size = QOR_CSYM(default_fontsize);
    if (face)
        *face = QOR_CSYM(default_fontface);
    return nullptr;
}

void* inspector_toolbarid(t_object*, t_symbol** id)
{
    if (id)
        *id = gensym("preferenceswindow");
    return nullptr;
}

// Enables the one command handled here and answers 0 for every other.
long command_enable(t_object*, t_symbol* cmd)
{
    return cmd == gensym("showprefsfolder") ? 1 : 0;
}

// The last argument is the place for a return value that the A_GIMMEBACK form provides; there is
// nothing to return, so it stays untouched.
t_errorcode showprefsfolder(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    preferences_showprefsfolder();
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

char preferences_flag(const char* name)
{
    // Reads the byte directly instead of going through the object model, so it needs no qor
    // object. Null or a name that is not in k_options gives 0, the same as an option that is off.
    for (size_t i = 0; i < k_option_count; ++i)
        if (name && std::strcmp(k_options[i].name, name) == 0)
            return *option_byte(i);
    return 0;
}

// Declares everything in dependent order: the preferences first, then the extra attributes that
// are attached to them by name, then the messages. Run it once per class, since it has no guard
// against a second run and would put the store's option bytes back to their initial values.
void preferences_qorclass(t_class* c)
{
    if (!c)
        return;
    s_class = c;
    for (const TypedRow& r : k_typed)
        preferences_class_define(c, r.name, r.type, r.label, r.style, r.category, 0, as_method(r.get), as_method(r.set), 0);
    add_parse(c, "default_fontname", "basic", "long", "1");
    add_parse(c, "default_fontsize", "basic", "long", "1");
    add_parse(c, "default_fontsize", "enumvals", "atom", "8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72");
    add_parse(c, "system_fontname", "nofontpanel", "long", "1");
    add_parse(c, "export_dpi", "enumvals", "atom", "72 96 150 300");
    // The first choice is the symbol that preferences_defaults sets.
    add_parse(c, "twobytesourcemode", "enumvals", "atom", "Autodetect Shift-JIS Macroman");
    add_parse(c, "setinterval", "basic", "long", "1");
    add_parse(c, "setmixergbitmode", "enumvals", "atom", "Off On Auto");
    add_parse(c, "setmixergbitmode", "basic", "long", "1");
    add_parse(c, "setmixerparallel", "basic", "long", "1");
    // The escaped quotes keep "System Default" together, giving three choices instead of four.
    add_parse(c, "setscrollbarmode", "enumvals", "atom", "Dynamically Always \"System Default\"");
    add_parse(c, "setscrollbarmode", "basic", "long", "1");
    for (size_t i = 0; i < k_option_count; ++i) {
        const OptionRow& r = k_options[i];
        // Filled before the option is defined, so the attribute never points at a byte without its
        // initial value.
        s_option_bytes[i] = r.initial;
        method notify = std::strcmp(r.name, "overdrive") == 0 ? as_method(preempt_notify) : nullptr;
        // The address passed is that of the owner's byte or of a static one here; it is stored in
        // the attribute and used for every later get and set.
        preferences_class_defineoption(c, r.name, r.label, r.category, option_byte(i), notify, r.flags);
    }
    add_parse(c, "autoboxedit_patching", "basic", "long", "1");
    // A_CANT marks methods called from code with native pointers, which cannot be sent as ordinary
    // messages with atoms.
    qor::add_messages(c, {
        {"inspector_rect", as_method(inspector_rect), {A_CANT}},
        {"inspector_customize", as_method(inspector_customize), {A_CANT}},
        {"inspector_title", as_method(inspector_title), {A_CANT}},
        {"inspector_clueclass", as_method(inspector_clueclass), {A_CANT}},
        {"inspector_fontattr", as_method(inspector_fontattr), {A_CANT}},
        {"inspector_toolbarid", as_method(inspector_toolbarid), {A_CANT}},
        {"command_enable", as_method(command_enable), {A_CANT}},
        {"showprefsfolder", as_method(showprefsfolder), {A_GIMMEBACK}},
    });
    // The messages that the stores' text files send to "qor"; added here
    // unless the qor class answers them itself.
    auto add_unless = [c](method m, const char* name, std::initializer_list<int> types) {
        // Leaves a method the class already has in place, so this must run after the class has
        // added its own.
        if (class_fastmess(c, gensym(name)))
            return;
        // Zero-filled, because a 0 ends the list of argument types: "fontinfo" passes A_LONG,
        // A_SYM and then zeros. Six entries are handed on, so a message here can have at most six
        // types; the longest below has five.
        short t[8] = {0};
        int n = 0;
        for (int x : types)
            t[n++] = static_cast<short>(x);
        class_addmethod(c, m, name, t[0], t[1], t[2], t[3], t[4], t[5], 0);
    };
    // The fifth number is optional: A_DEFLONG supplies 0 when the message leaves it out.
    add_unless(as_method(boxcolor_message), "boxcolor", {A_LONG, A_LONG, A_LONG, A_LONG, A_DEFLONG});
    add_unless(as_method(fontinfo_add), "fontinfo", {A_LONG, A_SYM});
    add_unless(as_method(fontmap_add), "fontmap", {A_SYM, A_SYM});
    add_unless(as_method(fontmap_addgeneric), "genericfontmap", {A_SYM, A_SYM});
    add_unless(as_method(fontmap_addsave), "savefontmap", {A_SYM, A_SYM});
    add_unless(as_method(fontmap_addsavegeneric), "genericsavefontmap", {A_SYM, A_SYM});
    add_unless(as_method(recent_recentfile), "recentfile", {A_SYM, A_SYM, A_LONG});
}

// The same setup under a second name. Call one or the other for a class, not both.
void preferences_declare_attributes(t_class* c)
{
    preferences_qorclass(c);
}

// Goes through the object model when there is a qor object, so each default passes through its
// setter and reaches the layer that owns the value. Without one, the variables kept here are
// written directly.
void preferences_defaults(void)
{
    // Covers the setters called below, not the refresh that set_systemfont queues, which runs
    // after the flag is back to 0.
    s_applying_defaults = 1;
    t_object* q = qor_receiver();
    if (q) {
        object_attr_setsym(q, QOR_CSYM(default_fontname), gensym("Arial"));
        object_attr_setfloat(q, QOR_CSYM(default_fontsize), 12);
        object_attr_setsym(q, gensym("system_fontname"), gensym("Arial"));
        object_attr_setlong(q, gensym("export_dpi"), 72);
        object_attr_setsym(q, gensym("twobytesourcemode"), gensym("Autodetect"));
    } else {
        // Direct writes bypass the setters: no refresh is queued and no hook is called.
        s_default_fontsize = 12.f;
        s_system_fontname = gensym("Arial");
        s_twobytesourcemode = gensym("Autodetect");
    }
    // Any early return added above would have to clear this too, or later system font changes
    // would no longer reach the drawing layer.
    s_applying_defaults = 0;
}

QOR_END_C
