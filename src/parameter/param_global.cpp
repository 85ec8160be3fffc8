// The host's colour scheme ("param_global"): the one object that keeps the
// named colours the host last sent, the 24 colour names, the class
// attributes whose default follows a named colour, and a defaults object of
// its own holding those defaults in the host's colours. Main thread; drawing
// code reads the colours through one table lookup each.
#include "parameter/param_global.h"

#include <cstdio>
#include <cstring>

#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_defaults.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_linklist.h"
#include "qor/qor_object.h"
#include "qor/qor_parameter.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace qor_param_global {

// Turns a typed function pointer into the generic method type that class_new and class_addmethod
// take. The signature is lost, so whoever calls the result must pass the arguments of the original
// function.
template <typename F> method as_method(F f)
{
    // The cast goes through void (*)() as a neutral function type before it reaches method.
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f));
}

// A built-in colour without alpha; object_parameter_color_get supplies 1.0 for it. A row's
// position in the table becomes the index of its name, so reordering rows changes what the index
// lookups return.
struct NamedColor {
    const char* name;
    double r, g, b;
};

// The names in index order with their built-in colours.
const NamedColor kColors[24] = {
    {"surface_bg", 0.666667, 0.698039, 0.717647},      {"control_bg", 0.572549, 0.615686, 0.658824},
    {"control_text_bg", 0.909804, 0.909804, 0.909804}, {"control_fg", 0.0, 0.019608, 0.078431},
    {"control_fg_on", 0.0, 0.0, 0.0},                  {"control_fg_off", 0.0, 0.0, 0.0},
    {"control_selection", 0.917647, 0.94902, 0.054902}, {"control_zombie", 0.815686, 0.847059, 0.886275},
    {"value_arc", 0.94902, 0.376471, 0.0},             {"value_bar", 0.94902, 0.756863, 0.309804},
    {"active_automation", 1.0, 0.0, 0.380392},         {"inactive_automation", 0.752941, 0.784314, 0.839216},
    {"macro_assigned", 0.0, 0.854902, 0.282353},       {"contrast_frame", 0.27451, 0.32549, 0.4},
    {"key_assignment", 1.0, 0.392157, 0.0},            {"midi_assignment", 0.266667, 0.215686, 1.0},
    {"macro_assignment", 0.0, 0.854902, 0.282353},     {"assignment_text_bg", 0.85098, 0.866667, 0.886275},
    {"control_fg_zombie", 0.403922, 0.454902, 0.54902}, {"value_arc_zombie", 0.752941, 0.784314, 0.839216},
    {"numbox_triangle", 1.0, 0.380392, 0.0},           {"macro_title", 0.85098, 0.866667, 0.886275},
    {"selection", 0.976471, 0.823529, 0.054902},       {"led_bg", 0.498039, 0.52549, 0.576471},
};

// Stays set after param_global_release, so a later start makes a new instance without registering
// the class again.
t_class* s_class = nullptr;
t_param_global* s_instance = nullptr;

// Builds the name of a default from class and attribute: class "dial" with attribute "bgcolor"
// gives "dial_bgcolor". As gensym interns the text, registration and later colour changes reach
// the same default. Names beyond 511 characters are cut, and a null attribute leaves the part
// after the underscore empty.
t_symbol* defaultName(t_param_color_registration* r)
{
    char name[512];
    std::snprintf(name, sizeof name, "%s_%s", class_nameget(r->c)->s_name, r->attr ? r->attr->s_name : "");
    return gensym(name);
}

// The scheme's defaults object is made when first needed: the parameter
// system starts before the application's defaults layer does.
t_object* ensureDefaults(t_param_global* x)
{
    // While the "defaults" class isn't registered the result is null and nothing is remembered, so
    // the next call tries again.
    if (!x->defaults)
        if (t_class* c = class_findbyname(gensym("nobox"), gensym("defaults")))
            x->defaults = static_cast<t_object*>(object_alloc(c));
    return x->defaults;
}

// Gives the scheme's defaults object the named default d, taking the
// application's value when it has one, and sets it to the colour.
void setNamedDefault(t_param_global* x, t_symbol* d, const t_jrgba* c)
{
    // Without a defaults object the call has no effect. The registration is kept in the list, so a
    // later colour change can still create the default.
    if (!ensureDefaults(x))
        return;
    // The attribute is added to this one object the first time its name is seen; later calls skip
    // to the colour.
    if (!object_attr_get(x->defaults, d)) {
        t_atom av[4];
        // Opaque black is the starting value when the application has no default of this name.
        double start[4] = {0, 0, 0, 1};
        if (t_object* app = defaults_getinstance())
            if (object_attr_get(app, d))
                object_attr_getdouble_array(app, d, 4, start);
        for (int i = 0; i < 4; ++i)
            atom_setfloat(av + i, start[i]);
        object_addattr_atoms(x->defaults, d->s_name, gensym("atom"), 0, 4, av);
    }
    // A null colour means the host hasn't sent one, and the starting value stays in place.
    if (c) {
        double v[4] = {c->red, c->green, c->blue, c->alpha};
        object_attr_setdouble_array(x->defaults, d, 4, v);
    }
}

// Returns a borrowed pointer into the table's block, or null for an unknown name. A later change
// of the same colour overwrites that block in place, and param_global_release frees it, so callers
// shouldn't keep the pointer.
const t_jrgba* currentColor(t_param_global* x, t_symbol* n)
{
    t_object* block = nullptr;
    if (!x || !x->current_colors || hashtab_lookup(x->current_colors, n, &block) != 0 || !block)
        return nullptr;
    return reinterpret_cast<const t_jrgba*>(block);
}

void* global_new(void)
{
    return param_global_new();
}

}   // namespace qor_param_global

using namespace qor_param_global;

QOR_BEGIN_C

void param_global_free(t_param_global*)
{
    // the singleton's contents go with the parameters' release
}

// Index 0 gives "surface_bg", 8 "value_arc" and 23 "led_bg"; an index outside the list gives null.
t_symbol* param_global_index_to_colorname(t_param_global* x, t_atom_long i)
{
    if (!x || !x->color_names || i < 0 || i >= linklist_getsize(x->color_names))
        return nullptr;
    return static_cast<t_symbol*>(linklist_getindex(x->color_names, i));
}

// Compares symbol pointers, not text, and gives -1 for a name outside the list.
t_atom_long param_global_colorname_to_index(t_param_global* x, t_symbol* s)
{
    if (!x || !x->color_names)
        return -1;
    return linklist_objptr2index(x->color_names, s);
}

t_object* param_global_getdefaults(t_param_global* x)
{
    return x ? ensureDefaults(x) : nullptr;
}

// Returns the existing instance or builds it. s_class must be set first, which param_global_init
// sees to.
t_param_global* param_global_new(void)
{
    if (s_instance)
        return s_instance;
    // object_alloc skips the class's constructor, which is global_new and would lead straight back
    // here.
    auto* x = static_cast<t_param_global*>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->current_colors = hashtab_new(0);
    // Publishing the table through the symbol lets object_parameter_color_get read colours without
    // touching the instance.
    gensym("live_current_colors")->s_thing = reinterpret_cast<t_object*>(x->current_colors);
    x->registrations = linklist_new();
    // The records are plain memory blocks, so freeing the list must release them as memory, not as
    // objects.
    linklist_flags(x->registrations, OBJ_FLAG_MEMORY);
    x->color_names = linklist_new();
    // The entries are symbols, which the list doesn't own and must not free.
    linklist_flags(x->color_names, OBJ_FLAG_DATA);
    object_parameter_init_color_list(x);
    gensym("live_color_list")->s_thing = reinterpret_cast<t_object*>(x->color_names);
    s_instance = x;
    gensym("param_global_instance")->s_thing = &x->ob;
    return x;
}

t_param_global* param_global_getinstance(void)
{
    // a class may register its colours before the parameters' start-up ran
    if (!s_instance && !s_class)
        return param_global_init();
    return s_instance ? s_instance : param_global_new();
}

void object_parameter_init_color_list(t_param_global* x)
{
    for (const NamedColor& c : kColors)
        linklist_append(x->color_names, gensym(c.name));
}

t_param_global* param_global_init(void)
{
    if (!s_class) {
        t_class* c = class_new("param_global", as_method(global_new), as_method(param_global_free),
                               static_cast<long>(sizeof(t_param_global)), nullptr, 0);
        class_addmethod(c, as_method(param_global_colors_changed), "colors_changed", A_CANT, 0);
        class_addmethod(c, as_method(param_global_index_to_colorname), "index_to_colorname", A_CANT, 0);
        class_addmethod(c, as_method(param_global_colorname_to_index), "colorname_to_index", A_CANT, 0);
        class_addmethod(c, as_method(param_global_getdefaults), "getdefaults", A_CANT, 0);
        class_register(gensym("nobox"), c);
        s_class = c;
    }
    return param_global_new();
}

void param_global_release(void)
{
    t_param_global* x = s_instance;
    if (!x)
        return;
    // The instance and its symbol are cleared before the contents go, so neither leads to a
    // half-freed object.
    s_instance = nullptr;
    gensym("param_global_instance")->s_thing = nullptr;
    if (x->registrations)
        object_free(x->registrations);   // frees the blocks
    x->registrations = nullptr;
    if (x->current_colors) {
        long n = 0;
        t_symbol** keys = nullptr;
        hashtab_getkeys(x->current_colors, &n, &keys);
        // The table holds its blocks as plain data and hashtab_chuck leaves contents alone, so
        // they are freed here, while the keys can still find them.
        for (long i = 0; i < n; ++i) {
            t_object* block = nullptr;
            if (hashtab_lookup(x->current_colors, keys[i], &block) == 0 && block)
                sysmem_freeptr(block);
        }
        if (keys)
            sysmem_freeptr(keys);
        hashtab_chuck(x->current_colors);
    }
    x->current_colors = nullptr;
    gensym("live_current_colors")->s_thing = nullptr;
    if (x->color_names)
        linklist_chuck(x->color_names);
    x->color_names = nullptr;
    gensym("live_color_list")->s_thing = nullptr;
    if (x->defaults)
        object_free(x->defaults);
    x->defaults = nullptr;
    // Comes last because param_global_free does nothing: the fields must be released before the
    // object itself.
    object_free(x);
}

// Ties a class attribute to a colour name and creates its default at once. The result is 0 on
// every path, including null arguments and failed allocation. Registering a pair twice adds a
// second record that writes to the same default.
t_errorcode class_parameter_register_default_color(t_class* c, t_symbol* attrname, t_symbol* colorname)
{
    t_param_global* x = param_global_getinstance();
    if (!x || !c || !attrname || !colorname)
        return 0;
    auto* r = reinterpret_cast<t_param_color_registration*>(sysmem_newptrclear(sizeof(t_param_color_registration)));
    if (!r)
        return 0;
    r->c = c;
    r->attr = attrname;
    r->colorname = colorname;
    linklist_append(x->registrations, r);
    setNamedDefault(x, defaultName(r), currentColor(x, colorname));
    return 0;
}

// Works in two passes: first it stores the colours found in k, then it updates the registered
// defaults from the table. Colours absent from k keep their earlier values.
void param_global_colors_changed(t_param_global* x, t_dictionary* k)
{
    if (!x || !x->current_colors || !k)
        return;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(k, &n, &keys);
    for (long i = 0; i < n; ++i) {
        if (!dictionary_hasentry(k, keys[i]))
            continue;
        t_jrgba c;
        t_jrgba def = {0, 0, 0, 1};
        dictionary_getdefjrgba(k, keys[i], &c, &def);
        t_object* block = nullptr;
        // A known colour reuses its block, so pointers already handed out see the new value.
        if (hashtab_lookup(x->current_colors, keys[i], &block) != 0 || !block)
            block = reinterpret_cast<t_object*>(sysmem_newptrclear(sizeof(t_jrgba)));
        if (!block)
            continue;
        std::memcpy(block, &c, sizeof c);
        hashtab_storeflags(x->current_colors, keys[i], block, OBJ_FLAG_DATA);
    }
    if (keys)
        dictionary_freekeys(k, n, keys);
    const t_atom_long count = x->registrations ? linklist_getsize(x->registrations) : 0;
    for (t_atom_long i = 0; i < count; ++i) {
        auto* r = static_cast<t_param_color_registration*>(linklist_getindex(x->registrations, i));
        // Registrations whose colour isn't among the listed names are skipped silently; the
        // message below is for listed names that have no stored colour yet.
        if (!r || !x->color_names || linklist_objptr2index(x->color_names, r->colorname) < 0)
            continue;
        const t_jrgba* c = currentColor(x, r->colorname);
        if (!c) {
            cpost("missing colorname in ColorsChanged(): %s\n", r->colorname->s_name);
            continue;
        }
        setNamedDefault(x, defaultName(r), c);
    }
}

// Tries the host's colour, then the built-in one. Before any host colours arrive, "value_arc"
// gives 0.94902, 0.376471, 0.0 with alpha 1.0. An unknown name gives -1, with the alpha in out
// already set to 1.0.
t_errorcode object_parameter_color_get(t_object*, t_symbol* name, t_jrgba* out)
{
    if (!out || !name)
        return -1;
    // The symbol's pointer is null before start-up and after release, and the built-in colours
    // then answer.
    auto* table = reinterpret_cast<t_hashtab*>(gensym("live_current_colors")->s_thing);
    t_object* block = nullptr;
    if (table && hashtab_lookup(table, name, &block) == 0 && block) {
        std::memcpy(out, block, sizeof *out);
        return 0;
    }
    out->alpha = 1.0;
    for (const NamedColor& c : kColors)
        if (gensym(c.name) == name) {
            out->red = c.r;
            out->green = c.g;
            out->blue = c.b;
            return 0;
        }
    return -1;
}

QOR_END_C
