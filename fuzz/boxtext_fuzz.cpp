// Object box text from arbitrary bytes: each input becomes the "text" of an
// object box made in a patcher (a class that exists, one that does not, "p"
// subpatchers, interface class names with "@" settings, separators, "#"
// placeholders), a cord is made into and out of it, and the patcher is freed.
// Nothing may crash, loop or read outside the input.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "qor/qor.h"

namespace {

t_symbol* sym(const char* s)
{
    return gensym(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    jpatcher_api_init();
    fuzzsupport::warmPatchers();
    // at most a few kilobytes of text: longer inputs only repeat the same paths
    std::string text(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    auto* p = static_cast<t_object*>(object_new_typed(sym("nobox"), sym("jpatcher"), 0, nullptr));
    if (!p)
        return 0;
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, sym("qorclass"), sym("newobj"));
    dictionary_appendstring(d, sym("text"), text.c_str());
    t_atom r[4];
    atom_setfloat(r, 10);
    atom_setfloat(r + 1, 10);
    atom_setfloat(r + 2, 80);
    atom_setfloat(r + 3, 22);
    dictionary_appendatoms(d, sym("patching_rect"), 4, r);
    t_atom a, rv;
    atom_setobj(&a, d);
    atom_setobj(&rv, nullptr);
    object_method_typed(p, sym("newobject"), 1, &a, &rv);
    auto* box = static_cast<t_object*>(atom_getobj(&rv));
    if (box) {
        t_atom c[4];
        atom_setobj(c, box);
        atom_setlong(c + 1, 0);
        atom_setobj(c + 2, box);
        atom_setlong(c + 3, 2);
        object_method_typed(p, sym("connect"), 4, c, nullptr);
    }
    object_free(d);
    object_free(p);
    return 0;
}
