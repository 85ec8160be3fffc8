// Fuzz target for project files: any bytes, parsed as JSON and read into a
// project without a folder, must either be refused whole (no item, no slot
// beyond none, the flags as a new project has them) or give items whose
// names, kinds and categories agree; the project written out again must read
// back into a second project with the same items.
// The bytes are also the project file of a project folder, loaded once
// straight from the text (where the text is in the plain form the project
// writes) and once through a dictionary: both must give the same project.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The project folder "Fuzz" in a temporary folder made once (and removed at
// exit), as a path id.
const std::string& fuzz_root()
{
    static const std::string root = [] {
        char tmpl[] = "/tmp/projfuzz-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        return std::string(tmpl);
    }();
    return root;
}

short project_folder()
{
    static const short folder = [] {
        const std::string dir = fuzz_root() + "/Fuzz";
        if (mkdir(dir.c_str(), 0755) != 0)
            std::abort();
        std::atexit([] { std::system(("rm -rf '" + fuzz_root() + "'").c_str()); });
        char name[MAX_FILENAME_CHARS] = "";
        short parent = 0;
        short f = 0;
        if (path_frompathname(dir.c_str(), &parent, name) != 0)
            std::abort();
        if (!name[0])
            f = parent;
        else if (path_getpath(parent, name, &f) != 0)
            std::abort();
        return f;
    }();
    return folder;
}

// What a project loaded from its folder holds (its dates left out: a file
// without them gives the time of loading).
std::string loaded_state(long plain)
{
    project_plainread_enable(plain);
    t_project* p = project_new(gensym("Fuzz"), project_folder(), 1);
    project_plainread_enable(1);
    if (!p)
        std::abort();
    std::string s = std::to_string(p->fileunread) + std::to_string(p->autoorganize) + std::to_string(p->preferlocal) +
                    std::to_string(p->hideprojectwindow) + std::to_string(p->showdependencies) +
                    std::to_string(p->autolocalize) + std::to_string(p->detailsvisible);
    char rect[160];
    snprintf(rect, sizeof rect, " %.17g %.17g %.17g %.17g %ld\n", p->viewrect.x, p->viewrect.y, p->viewrect.width,
             p->viewrect.height, static_cast<long>(linklist_getsize(p->searchpath)));
    s += rect;
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        for (long i = 0; i < project_getnumitems(p, c); ++i) {
            t_dataspec* item = project_getitem(p, c, i);
            s += std::to_string(c) + " " + item->name + " " + (item->kind ? item->kind : "-") + " " +
                 std::to_string(item->isexplicit) + std::to_string(item->local) + std::to_string(item->toplevel) +
                 std::to_string(item->missing) + " " + std::to_string(item->folder) + "\n";
        }
    object_free(p);
    return s;
}

// The bytes as the project file, loaded both ways.
void compare_loads(const uint8_t* data, size_t size)
{
    project_folder();
    const std::string file = fuzz_root() + "/Fuzz/Fuzz.qorproj";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    if (loaded_state(1) != loaded_state(0))
        std::abort();   // the text read straight gave another project than the dictionary
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    compare_loads(data, size);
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
