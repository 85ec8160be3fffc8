// Fuzz target for the object palette's files: a palette file of the
// "object-palettes" folder (boxes carrying palette entries) and the palette
// model of the "models" folder (sizes, spacing, fonts and colours). The input
// up to its first zero byte is the palette file, the rest the model (without
// a zero byte, the same bytes are both). Any files build a palette or give
// defaults: never a crash or a grid that cannot be drawn.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <juce_events/juce_events.h>

#include "jpatcherlib/browser/objectpalette.h"
#include "jpatcherlib/view/patcherview.h"
#include "fuzz_input.h"
#include "kernel_boot.h"
#include "qor/qor.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_linklist.h"
#include "scratch_folder.h"
#include "method_cast.h"

namespace {

// The picture and tab boxes live outside the program: stand-ins keep what the
// palette sets on them.
struct StandIn {
    t_jbox b;
    t_symbol* pic;
    t_atom_long autofit;
    t_atom_long activetab;
};

t_class* s_fpic = nullptr;
t_class* s_tab = nullptr;

void* standin_new(t_symbol* s, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    auto* x = static_cast<StandIn*>(object_alloc(s == gensym("tab") ? s_tab : s_fpic));
    if (!x)
        return nullptr;
    if (!d || jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    attr_dictionary_process(x, d);
    jbox_ready(&x->b);
    return x;
}

void standin_free(StandIn* x) { jbox_free(&x->b); }
void tab_int(StandIn* x, t_atom_long n) { x->activetab = n; }

void defineStandIns()
{
    if (class_findbyname(gensym("box"), gensym("fpic")))
        return;
    for (const char* name : {"fpic", "tab"}) {
        t_class* c = class_new(name, as_method(standin_new), as_method(standin_free),
                               sizeof(StandIn), nullptr, A_GIMME, 0);
        c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(c, 0);
        class_addattr(c, attr_offset_new("pic", gensym("symbol"), 0, nullptr, nullptr, offsetof(StandIn, pic)));
        class_addattr(c, attr_offset_new("autofit", gensym("long"), 0, nullptr, nullptr, offsetof(StandIn, autofit)));
        class_addattr(c, attr_offset_new("activetab", gensym("long"), 0, nullptr, nullptr, offsetof(StandIn, activetab)));
        class_addmethod(c, as_method(tab_int), "int", A_LONG, 0);
        class_register(gensym("box"), c);
        (std::strcmp(name, "tab") == 0 ? s_tab : s_fpic) = c;
    }
}

// Tables that keep their buckets once made would otherwise grow a little with
// each input, until every bucket a key can reach is made; they are filled once
// here. Boxes of the palette take their names from the pool of released unique
// names and register them in the "box" namespace: every pooled name is
// registered there once, and in "nobox" as the input scope does (which then
// finds the pool full). Each patcher files itself under an id that is new
// every time (197 buckets) and attaches to the defaults object (13): patchers
// are made and freed until nearly every bucket is made, which takes a quarter
// of a second; the few left are made by the first inputs.
void fillTables()
{
    std::vector<t_symbol*> names;
    for (t_ptr_int n = symbol_unique_poolsize(); n <= 10050; ++n)
        names.push_back(symbol_unique());
    // a name held in both namespaces is released (pooled) once, by the last unregistering
    t_object* inBox = static_cast<t_object*>(object_new(gensym("nobox"), gensym("linklist")));
    t_object* inNobox = static_cast<t_object*>(object_new(gensym("nobox"), gensym("linklist")));
    for (t_symbol* s : names) {
        object_register(gensym("box"), s, inBox);
        object_register(gensym("nobox"), s, inNobox);
        object_unregister(inBox);
        object_unregister(inNobox);
    }
    object_free(inBox);
    object_free(inNobox);
    for (int i = 0; i < 300; ++i)
        object_free(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
}

struct Folders {
    fuzzsupport::ScratchFolder palettes {"palettes"}, models {"models"};
};

const Folders& folders()
{
    // a function-static object: its folders are removed when the run ends
    static const Folders f = [] {
        qortest::bootKernel();
        juce::MessageManager::getInstance();
        jpatcher_api_init();
        patcherview_initclass();
        defineStandIns();
        fillTables();
        return Folders();
    }();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Folders& dirs = folders();   // before the input scope, which fills the name pool when it is not full
    fuzzsupport::InputScope scope;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t paletteSize = zero ? size_t(zero - data) : size;
    const uint8_t* model = zero ? zero + 1 : data;
    const size_t modelSize = zero ? size - paletteSize - 1 : size;
    if (!dirs.palettes.write("fuzz.json", data, paletteSize) ||
        !dirs.models.write("palette-model.json", model, modelSize))
        return 0;
    t_object* palette = nullptr;
    t_rect none = {0, 0, 0, 0};
    t_object* patcher = objectpalette_startup_from(&palette, &none, dirs.palettes.path(), dirs.models.path());
    if (palette) {
        auto* x = reinterpret_cast<t_objectpalette*>(palette);
        if (x->p_columns < 1 || !std::isfinite(x->p_cellwidth) || !std::isfinite(x->p_rowpitch) ||
            !std::isfinite(x->p_iconsize))
            __builtin_trap();   // a grid that cannot be drawn
        if (patcher && x->p_shownboxes && linklist_getsize(x->p_shownboxes) > linklist_getsize(x->p_all->c_entries))
            __builtin_trap();   // more boxes than entries
    }
    objectpalette_shutdown();
    return 0;
}
