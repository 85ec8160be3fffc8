// Fuzz target for project files: any bytes, parsed as JSON and read into a
// project without a folder, must either be refused whole (no item, no slot
// beyond none, the flags as a new project has them) or give items whose
// names, kinds and categories agree; the project written out again must read
// back into a second project with the same items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "jpatcherlib/patcher/project.h"
#include "fuzz_input.h"
#include "qor/qor.h"
#include "qor/qor_json.h"

namespace {

t_dictionary* parse(const uint8_t* data, size_t size)
{
    t_jsonreader* r = jsonreader_new();
    if (!r)
        return nullptr;
    t_atom result = {};
    t_dictionary* d = nullptr;
    if (jsonreader_parse_len(r, reinterpret_cast<const char*>(data), static_cast<t_atom_long>(size), &result) ==
        QOR_ERR_NONE) {
        if (atomisdictionary(&result))
            d = static_cast<t_dictionary*>(atom_getobj(&result));
        else if (void* o = atom_getobj(&result))
            object_free(o);
    }
    object_free(r);
    return d;
}

long count_items(t_project* p)
{
    long n = 0;
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c) {
        for (long i = 0; i < project_getnumitems(p, c); ++i) {
            t_dataspec* item = project_getitem(p, c, i);
            if (!item || !item->name || !item->name[0] || !item->kind)
                std::abort();   // an item without a name or kind
            if (project_category_to_index(project_category_for_filekind(item->kind)) != c)
                std::abort();   // an item in another category than its kind's
            ++n;
        }
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    // the bytes go through the JSON reader as text: a zero ends them there
    t_dictionary* d = parse(data, size);
    if (!d)
        return 0;
    t_project* p = project_new(gensym("Fuzz"), 0, 1);
    if (!p)
        std::abort();
    const long read = project_deserialize(p, d);
    object_free(d);
    const long items = count_items(p);
    if (read != 0 && (items != 0 || linklist_getsize(p->searchpath) != 0 || p->autoorganize != 1 ||
                      p->viewrect.width != 300))
        std::abort();   // a refused file changed the project
    t_dictionary* out = project_serialize(p);
    if (!out)
        std::abort();
    t_project* q = project_new(gensym("Fuzz"), 0, 1);
    if (project_deserialize(q, out) != 0)
        std::abort();   // what a project writes, it reads back
    long explicit_items = 0;
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        for (long i = 0; i < project_getnumitems(p, c); ++i)
            explicit_items += project_getitem(p, c, i)->isexplicit ? 1 : 0;
    if (count_items(q) != explicit_items)
        std::abort();
    object_free(out);
    object_free(q);
    object_free(p);
    return 0;
}
