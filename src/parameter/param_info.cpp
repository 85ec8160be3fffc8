// Parameter settings by info code, the change notices a companion sends its
// owner, and the parameter path: the box ids from the top-level patcher down
// to the owner's box.
#include <cstdio>
#include <cstring>
#include <string>

#include "parameter/param_info.h"
#include "core/object/plugin_call.h"
#include "parameter/param_class.h"
#include "qor/qor_parameter.h"

#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Info codes are row numbers in one constant table, and that table links the two halves of the
// traffic. A companion's attribute change is turned into a code with its atoms for the owner, and
// a code given to the get and set calls is turned back into an attribute name and applied to the
// owner's companion. Device state has a code but no attribute, so it is read from the hub instead.
// The path builder stands apart: it climbs from the owner's patcher outwards, putting one box id
// in front at each level.
t_symbol* isym(const char* s)
{
    return gensym(s);
}

bool named(t_symbol* s)
{
    return s && s != gensym("");
}

}   // namespace

QOR_BEGIN_C

t_object* parameter_jpatcher_get_box(t_object* patcher, long* flag)
{
    if (flag)
        *flag = 0;
    if (!patcher)
        return nullptr;
    if (t_object* box = jpatcher_get_box(patcher))
        return box;
    // A patcher that sits in no box directly may still belong to an associated object. That
    // object's own box then stands in, and the flag tells the caller which way it was found.
    t_object* assoc = nullptr;
    object_method(patcher, gensym("getassoc"), &assoc);
    if (!assoc)
        return nullptr;
    t_object* box = nullptr;
    object_obex_lookup(assoc, isym("#B"), &box);
    if (box && flag)
        *flag = 1;
    return box;
}

// The path grows from the inside out. An owner with id "obj-3" in a patcher held by box "obj-7"
// gives "obj-7::obj-3"; if the patcher is reached by association with index 2, it gives
// "obj-7.2::obj-3". An owner without a box gives the empty symbol.
QOR_CALLS_PLUGIN t_symbol* object_parameter_path(t_object* owner)
{
    std::string path;
    t_object* box = nullptr;
    if (!owner || object_obex_lookup(owner, isym("#B"), &box) != 0 || !box)
        return gensym("");
    t_symbol* id = jbox_get_id(box);
    if (named(id))
        path = id->s_name;
    t_object* patcher = nullptr;
    object_obex_lookup(owner, isym("#P"), &patcher);
    // The depth limit ends the climb even if the chain of parents never does.
    for (int depth = 0; patcher && depth < 1024; ++depth) {
        long viaAssoc = 0;
        t_object* holder = parameter_jpatcher_get_box(patcher, &viaAssoc);
        if (!holder)
            break;
        std::string next;
        t_symbol* hid = jbox_get_id(holder);
        if (named(hid)) {
            if (viaAssoc) {
                // One box can hold several patchers by association, so its object is asked for
                // this patcher's index to tell them apart. An object without "getindex", or an
                // index below 1, leaves the plain id.
                if (t_object* o = jbox_get_object(holder)) {
                    long index = 0;
                    if (method m = zgetfn(o, isym("getindex")))
                        index = static_cast<long>(reinterpret_cast<t_ptr_int>(
                            reinterpret_cast<void* (*)(t_object*, t_object*)>(reinterpret_cast<void*>(m))(o, patcher)));
                    next = index >= 1 ? std::string(hid->s_name) + "." + std::to_string(index) + "::" + path
                                      : std::string(hid->s_name) + "::" + path;
                }
            } else {
                next = std::string(hid->s_name) + "::" + path;
            }
        }
        // Nothing was built when the holder has no id, or when an associated box has no object.
        // The path gathered so far is still returned, without the outer levels.
        if (next.empty()) {
            object_error(owner, "error constructing path for parameter object");
            break;
        }
        path = next;
        patcher = jpatcher_get_parentpatcher(patcher);
    }
    // The cut falls at the end, so the outermost ids survive.
    if (path.size() > 2047)
        path.resize(2047);
    return gensym(path.c_str());
}

QOR_END_C

// --- info codes, change notices, getinfo and setinfo ------------------------------------------

namespace {

// A row's position is its info code, so moving or inserting a row renumbers those after it.
struct InfoRow {
    const char* name;   // null: no attribute
    bool reported;      // comes as a change notice
    int dirty;          // 0 no, 1 yes, 2 when "parameter_initial_enable" is on
};

const InfoRow kInfo[] = {
    {"parameter_mval", true, 0},                  {"parameter_type", true, 1},
    {"parameter_type_enable", false, 0},          {"parameter_order", true, 1},
    {"parameter_longname", true, 1},              {"parameter_shortname", true, 1},
    {"parameter_mmin", true, 1},                  {"parameter_mmax", true, 1},
    {"parameter_enum", true, 1},                  {"parameter_modmode", true, 1},
    {"parameter_modmin", true, 1},                {"parameter_modmax", true, 1},
    {"parameter_initial_enable", true, 1},        {"parameter_initial", true, 2},
    {"parameter_initial_editable", true, 0},      {"parameter_unitstyle", true, 1},
    {"parameter_exponent", true, 1},              {"parameter_steps", true, 1},
    {"parameter_speedlim", true, 1},              {nullptr, false, 0},
    {"parameter_units", true, 1},                 {"parameter_info", true, 1},
    {"parameter_focus", true, 0},                 {"parameter_invisible", true, 1},
    {"parameter_automation_value", true, 1},      {"parameter_automation_state", true, 0},
    {"parameter_modulation_value", true, 1},      {"parameter_dirty", true, 0},
    {"parameter_assignment_text_midi", true, 0},  {"parameter_assignment_text_key", true, 0},
    {"parameter_assignment_text_macro", true, 0}, {"parameter_learning_mode", true, 0},
    {"parameter_fileref_path", true, 1},          {"parameter_fileref_displaypath", true, 0},
    {"parameter_fileref_displayname", true, 0},   {"devicestatechanged", true, 0},
    {"parameter_defer", true, 1},                 {"parameter_mapping_index", true, 1},
};
constexpr long kInfoCount = static_cast<long>(sizeof kInfo / sizeof kInfo[0]);
// This catches a row added or dropped, but not two rows exchanged.
static_assert(kInfoCount == 38);
// Must stay the position of the "devicestatechanged" row.
constexpr long kDeviceState = 35;

// Gives -1 for names that send no notice, such as "parameter_type_enable", although code 2 still
// reaches that attribute through the get and set calls.
long codeOf(t_symbol* attrname)
{
    for (long i = 0; i < kInfoCount; ++i)
        if (kInfo[i].name && i != kDeviceState && kInfo[i].reported && attrname == gensym(kInfo[i].name))
            return i;
    return -1;
}

bool parameterEnabled(t_object* x)
{
    return x && object_attr_getlong(x, gensym("parameter_enable")) != 0;
}

}   // namespace

QOR_BEGIN_C

t_symbol* object_parameter_type2symbol(long code)
{
    // Codes out of range and the nameless row 19 both give the empty symbol, which the get and set
    // calls take as failure.
    if (code < 0 || code >= kInfoCount || !kInfo[code].name)
        return gensym("");
    return gensym(kInfo[code].name);
}

// Returns 1 when the change was filled in, else 0. A change of "parameter_mmin" gives code 6 with
// the new value. The atoms are not freed here; they go out with the change.
t_atom_long object_parameter_notify(t_object* x, t_symbol*, t_symbol* msg, void* sender, void* data,
                                    t_param_change* change)
{
    if (!change)
        return 0;
    // Reset before the checks below, so a caller that gets 0 finds no old code or atoms.
    change->code = -1;
    change->count = 0;
    change->atoms = nullptr;
    if (!sender || object_classname(sender) != gensym("param_object"))
        return 0;
    if (msg == gensym("attr_modified")) {
        if (!data)
            return 0;
        auto* name = static_cast<t_symbol*>(object_method(data, gensym("getname")));
        const long code = name ? codeOf(name) : -1;
        if (code < 0)
            return 0;
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(sender, name, &ac, &av);
        change->code = static_cast<t_int32>(code);
        change->count = ac;
        change->atoms = av;
        // A new initial value marks the patchers only while the sender has its initial value
        // enabled.
        const int dirty = kInfo[code].dirty;
        if (dirty == 1 || (dirty == 2 && object_attr_getlong(sender, gensym("parameter_initial_enable")))) {
            t_object* patcher = nullptr;
            // the patcher and those around it hear that it is modified
            if (x && object_obex_lookup(x, gensym("#P"), &patcher) == 0 && patcher)
                for (int depth = 0; patcher && depth < 1024; ++depth) {
                    object_notify(patcher, gensym("dirty"), nullptr);
                    patcher = jpatcher_get_parentpatcher(patcher);
                }
        }
        // The owner may carry an attribute of the same name with a leading underscore, such as
        // "_parameter_mmin". Touching it announces the change to whatever watches the owner.
        char mirror[2048];
        std::snprintf(mirror, sizeof mirror, "_%s", name->s_name);
        if (x && object_attr_get(x, gensym(mirror)))
            object_attr_touch(x, gensym(mirror));
        return 1;
    }
    if (msg == gensym("devicestatechanged")) {
        t_atom* av = nullptr;
        long ac = 0;
        char alloc = 0;
        if (atom_alloc(&ac, &av, &alloc) != 0 || !av)
            return 0;
        // The pointer itself carries the number and is not followed.
        atom_setlong(av, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(data)));
        change->code = static_cast<t_int32>(kDeviceState);
        change->count = 1;
        change->atoms = av;
        return 1;
    }
    return 0;
}

t_errorcode object_parameter_getinfo(t_object* x, long code, long* ac, t_atom** av)
{
    // Handled before the enable check, so device state can be read even while the parameter is
    // off, provided a hub is found.
    if (code == kDeviceState) {
        t_object* hub = x ? object_parameter_get_hub(x) : nullptr;
        if (!hub || !ac || !av)
            return -1;
        char alloc = 0;
        if (atom_alloc(ac, av, &alloc) != 0 || !*av)
            return -1;
        atom_setlong(*av, reinterpret_cast<t_atom_long>(object_method(hub, gensym("getdevicestate"))));
        *ac = 1;
        return 0;
    }
    if (!x || !ac || !av || !parameterEnabled(x))
        return -1;
    t_param_object* p = companion_of(x);
    t_symbol* name = object_parameter_type2symbol(code);
    if (!p || name == gensym(""))
        return -1;
    return object_attr_getvalueof(p, name, ac, av);
}

t_errorcode object_parameter_setinfo(t_object* x, long code, long ac, t_atom* av)
{
    // Device state can't be set, and an empty value is refused rather than taken as a clear.
    if (code == kDeviceState || ac == 0 || !x || !av || !parameterEnabled(x))
        return -1;
    t_param_object* p = companion_of(x);
    if (!p)
        return -1;
    t_symbol* name = object_parameter_type2symbol(code);
    t_object* attr = name != gensym("") ? object_attr_get(p, name) : nullptr;
    if (!attr)
        return -1;
    long rc = 0;
    t_atom* rv = nullptr;
    // Writing a read-only attribute changes nothing yet returns 0, so success does not prove that
    // the value was stored.
    if (object_attr_attr_getvalueof(p, name, gensym("readonly"), &rc, &rv) == 0 && rc > 0 && rv &&
        atom_getlong(rv) != 0) {
        sysmem_freeptr(rv);
        return 0;
    }
    // The query may have returned atoms even when the attribute is writable, so this path frees
    // them too.
    if (rv)
        sysmem_freeptr(rv);
    return object_attr_setvalueof(p, name, ac, av);
}

QOR_END_C
