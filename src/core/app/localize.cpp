// Labels of interface elements: a class name and an element id name each
// label the code shows (the editing controller's undo steps, for one); the
// English labels come from "qorelements.json" in the "interfaces" folder and
// are kept translated when a language is active. Main thread: read at
// start-up, looked up afterwards.
#include "core/app/localize.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "qor/qor_atom.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_symbol.h"
#include "qor/qor_translation.h"

namespace {

using Elements = std::unordered_map<t_symbol*, t_symbol*>;   // null: no label

std::unordered_map<t_symbol*, Elements>* s_classes = nullptr;

// Each dictionary among the atoms of an array key.
template <typename F>
void eachDictionary(t_dictionary* d, const char* key, F f)
{
    long ac = 0;
    t_atom* av = nullptr;
    if (!d || dictionary_getatoms(d, gensym(key), &ac, &av) != QOR_ERR_NONE || !av)
        return;
    for (long i = 0; i < ac; ++i)
        if (atom_gettype(av + i) == A_OBJ) {
            auto* o = static_cast<t_object*>(atom_getobj(av + i));
            if (o && object_classname(o) == gensym("dictionary"))
                f(reinterpret_cast<t_dictionary*>(o));
        }
}

}  // namespace

QOR_BEGIN_C

void localize_init(void)
{
    short interfaces = 0;
    if (translation_getinterfacepath("qorelements.json", &interfaces) != 0 || !interfaces)
        return;
    if (!s_classes)
        s_classes = new std::unordered_map<t_symbol*, Elements>;
    localize_interface_fromfile("qorelements.json", interfaces);
}

long localize_interface_fromfile(const char* name, short path)
{
    if (!name)
        return -1;
    char bounded[512];
    std::snprintf(bounded, sizeof bounded, "%s", name);
    t_fileinfo info {};
    if (path_fileinfo(bounded, path, &info) != 0)
        return -1;
    return localize_interface_fromjsonfile(bounded, path);
}

t_errorcode localize_interface_fromjsonfile(const char* name, short path)
{
    t_dictionary* d = nullptr;
    const t_errorcode err = dictionary_read(name, path, &d);
    if (d) {
        eachDictionary(d, "qorelements", [](t_dictionary* c) { localize_class_fromdictionary(c); });
        object_free(d);
    }
    return err;
}

long localize_class_fromdictionary(t_dictionary* d)
{
    t_symbol* cls = nullptr;
    if (!d || dictionary_getsym(d, gensym("class"), &cls) != QOR_ERR_NONE || !cls)
        return 0;
    if (!s_classes)
        s_classes = new std::unordered_map<t_symbol*, Elements>;
    Elements& elements = (*s_classes)[cls];
    elements.clear();   // a second dictionary of the class overrides the first
    eachDictionary(d, "elements", [&](t_dictionary* e) {
        t_symbol* id = nullptr;
        if (dictionary_getsym(e, gensym("id"), &id) != QOR_ERR_NONE || !id)
            return;
        t_symbol* label = nullptr;
        if (dictionary_getsym(e, gensym("label"), &label) != QOR_ERR_NONE)
            label = nullptr;
        elements[id] = label ? symbol_tr(label) : nullptr;
    });
    return 0;
}

long localize_lookupstring(t_symbol* cls, t_symbol* id, const char** text)
{
    if (s_classes && cls && id) {
        const auto c = s_classes->find(cls);
        if (c != s_classes->end()) {
            const auto e = c->second.find(id);
            if (e != c->second.end() && e->second) {
                if (text)
                    *text = e->second->s_name;
                return 0;
            }
        }
    }
    if (text)
        *text = id ? id->s_name : "";
    return -1;
}

QOR_END_C
