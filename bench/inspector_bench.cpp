// The selection inspector rebuilt for a newly selected box whose class has
// 100 attributes (the window patcher stays; a new inspector box, data view,
// rows, categories and sections are made, the old ones freed), against
// building the same rows as plain records: each attribute's name, label,
// category and value text read from the box, sorted by category and name.
// The goal is under 20 ms per rebuild; the ratio shows what the inspector's
// objects cost over the reading itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/object/prelude.h"
#include "jpatcherlib/inspector/inspectorcontroller.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor.h"

namespace {

// This one number sizes the values array, drives the registration loop and fills the rows counter.
// With the %03d names below, text order equals number order up to 1,000 attributes.
constexpr int kAttrs = 100;

// The t_jbox has to be the first member: the object system handles the box through a pointer to
// its start, and widebox_free gets that same pointer back. The values are reached only through the
// attributes' byte offsets.
struct WideBox {
    t_jbox b;
    t_atom_long values[kAttrs];
};

// Set once by setup() and kept for the rest of the process; s_class also serves as the flag that
// setup has run.
t_class* s_class = nullptr;
t_object* s_patcher = nullptr;
t_object* s_boxes[2] = {nullptr, nullptr};

// The order matters: the memory is allocated, jbox_new fills in the box part, b_object is pointed
// at the box itself, and jbox_ready comes last, when the object is complete.
void* widebox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<WideBox*>(object_alloc(s_class));
    jbox_new(&x->b, 0, argc, argv);
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

void widebox_free(WideBox* x)
{
    jbox_free(&x->b);
}

void setup()
{
    // Both benchmarks call setup(), and the library may enter each of them several times while it
    // settles the iteration count, so later calls must not register the class again.
    if (s_class)
        return;
    jpatcher_api_init();
    jinspector_initclass();
    t_class* c = class_new("bench_widebox", qor::as_method(widebox_new), qor::as_method(widebox_free), sizeof(WideBox),
                           nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    for (int i = 0; i < kAttrs; ++i) {
        char name[32], label[48], cat[32];
        std::snprintf(name, sizeof name, "param%03d", i);
        std::snprintf(label, sizeof label, "Parameter Number %d", i);
        // The remainder spreads the attributes over eight categories: 100 = 12 * 8 + 4, so groups
        // 0 to 3 get 13 attributes and groups 4 to 7 get 12.
        std::snprintf(cat, sizeof cat, "Group %d", i % 8);
        class_addattr(c, attr_offset_new(name, gensym("long"), 0, nullptr, nullptr,
                                         static_cast<long>(offsetof(WideBox, values) + sizeof(t_atom_long) * i)));
        class_attr_addattr_parse(c, name, "label", gensym("symbol"), 0, label);
        class_attr_addattr_parse(c, name, "category", gensym("symbol"), 0, cat);
    }
    class_register(gensym("box"), c);
    // Must be set before the boxes are made below, since widebox_new allocates from s_class.
    s_class = c;
    s_patcher = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    for (int i = 0; i < 2; ++i) {
        t_dictionary* d = dictionary_new();
        t_atom r[4];
        atom_setfloat(r, 10);
        // Box 0 starts at y = 10 and box 1 at y = 50; both are 20 high, so they do not overlap.
        atom_setfloat(r + 1, 10 + 40.0 * i);
        atom_setfloat(r + 2, 60);
        atom_setfloat(r + 3, 20);
        dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
        t_atom av[2];
        atom_setobj(av, s_patcher);
        atom_setobj(av + 1, d);
        s_boxes[i] = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("bench_widebox"), 2, av));
        object_free(d);
    }
}

void BM_Inspector_RebuildForSelection(benchmark::State& state)
{
    setup();
    long n = 0;
    for (auto _ : state) {
        t_atom a;
        // The index runs 0, 1, 0, 1, so each pass selects the box that the pass before did not.
        atom_setobj(&a, s_boxes[n++ % 2]);
        t_inspectorcontroller* x = inspectorcontroller_setup(nullptr, 1, &a, 0);
        benchmark::DoNotOptimize(x->inspector);
    }
    // This reports the number of attributes declared, not a count of the rows built.
    state.counters["rows"] = static_cast<double>(kAttrs);
    inspectorcontroller_setup(nullptr, 0, nullptr, 0);
}

// The symbols are borrowed pointers, and label and category stay null when the attribute object is
// not found. The value is an owned copy, because the text it comes from is freed within the same
// pass.
struct Record {
    t_symbol* name;
    t_symbol* label;
    t_symbol* category;
    std::string value;
};

void BM_PlainRecords_SameRows(benchmark::State& state)
{
    setup();
    long n = 0;
    for (auto _ : state) {
        t_object* box = s_boxes[n++ % 2];
        long count = 0;
        t_symbol** names = nullptr;
        object_attr_getnames(box, &count, &names);
        std::vector<Record> rows;
        rows.reserve(static_cast<size_t>(count));
        for (long i = 0; i < count; ++i) {
            Record r{names[i], nullptr, nullptr, {}};
            t_object* attr = object_attr_get(box, names[i]);
            if (attr) {
                r.label = object_attr_getsym(attr, gensym("label"));
                r.category = object_attr_getsym(attr, gensym("category"));
            }
            long ac = 0;
            // Reset for every attribute, so the call hands back a fresh array, which is freed at
            // the end of the pass.
            t_atom* av = nullptr;
            if (object_attr_getvalueof(box, names[i], &ac, &av) == QOR_ERR_NONE && ac > 0) {
                long size = 0;
                char* text = nullptr;
                atom_gettext(ac, av, &size, &text, 0);
                if (text)
                    r.value = text;
                sysmem_freeptr(text);
            }
            sysmem_freeptr(av);
            rows.push_back(std::move(r));
        }
        // Frees only the array of pointers; the symbols it listed stay valid for the records.
        sysmem_freeptr(names);
        // A missing category compares as an empty string and so sorts first. Within one category
        // the name decides: param008 comes before param016 in Group 0.
        std::sort(rows.begin(), rows.end(), [](const Record& a, const Record& b) {
            const char* ca = a.category ? a.category->s_name : "";
            const char* cb = b.category ? b.category->s_name : "";
            const int c = std::strcmp(ca, cb);
            return c != 0 ? c < 0 : std::strcmp(a.name->s_name, b.name->s_name) < 0;
        });
        benchmark::DoNotOptimize(rows.data());
    }
}

}  // namespace

BENCHMARK(BM_Inspector_RebuildForSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRecords_SameRows)->Unit(benchmark::kMillisecond);
