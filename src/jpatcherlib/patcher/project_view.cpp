// The project as the model of a project view: categories and their items
// answered by reference and index, the flags each row is drawn with, the
// selection kept across a rebuild, and files dropped on the view added as
// items. Main thread only.
#include <cstring>
#include <string>

#include "core/object/class_methods.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_path.h"

namespace {

template <typename F> method view_fn(F f)
{
    return reinterpret_cast<method>(f);
}

long category_index(void* ref)
{
    for (long c = 0; c < project_getnumcategories(); ++c)
        if (project_getcategoryreference(c) == ref)
            return c;
    return -1;
}

t_dataspec* item_at(t_project* x, void* ref, t_ptr_int index)
{
    const long c = category_index(ref);
    return c < 0 ? nullptr : project_getitem(x, c, static_cast<long>(index));
}

t_ptr_int getnumcategories(t_project*)
{
    return project_getnumcategories();
}

void* getcategoryreference(t_project*, t_ptr_int index)
{
    return project_getcategoryreference(static_cast<long>(index));
}

t_ptr_int getnumitemsforcategory(t_project* x, void* ref)
{
    const long c = category_index(ref);
    return c < 0 ? 0 : project_getnumitems(x, c);
}

// Header texts are the category names in capitals, made once per name.
void* getcategoryheadername(t_project*, void* ref, const char** out)
{
    if (out)
        *out = nullptr;
    auto* cat = static_cast<t_project_category*>(ref);
    if (!cat || category_index(ref) < 0 || !out)
        return nullptr;
    char upper[256];
    string_toupper(cat->name->s_name, upper);
    *out = gensym(upper)->s_name;
    return nullptr;
}

void* getitemincategory(t_project* x, void* ref, t_ptr_int index, const char** name, const char** kind, long* flags)
{
    t_dataspec* item = item_at(x, ref, index);
    if (name)
        *name = item ? item->name : nullptr;
    if (kind)
        *kind = item ? item->kind : nullptr;
    if (flags) {
        *flags = 0;
        if (item) {
            *flags |= item->toplevel ? 1 : 0;
            *flags |= item->isexplicit ? 2 : 0;
            *flags |= item->local ? 4 : 0;
            *flags |= item->missing ? 8 : 0;
            *flags |= item->localchanged ? 16 : 0;
            *flags |= item->mark ? 32 : 0;
        }
    }
    return nullptr;
}

void* getitempathname(t_project* x, void* ref, t_ptr_int index, const char** out)
{
    if (out)
        *out = nullptr;
    t_dataspec* item = item_at(x, ref, index);
    if (!item || !out)
        return nullptr;
    char name[MAX_PATH_CHARS];
    short path = 0;
    long loc = item->local;
    char full[MAX_PATH_CHARS];
    if (project_locate_dataspec(x, item, name, &path, &loc) == 0 && path && path != PROJECT_EMBEDDED_PATH &&
        path_toabsolutesystempath(path, name, full) == 0)
        *out = gensym(full)->s_name;
    else
        *out = item->name;
    return nullptr;
}

t_ptr_int candropfiles(t_project*, void*, t_ptr_int, t_ptr_int count, t_atom* argv)
{
    return count > 0 && argv ? 1 : 0;
}

// Each dropped path becomes an item; 1 when any was added.
t_ptr_int dropfiles(t_project* x, void*, t_ptr_int, t_ptr_int count, t_atom* argv)
{
    long added = 0;
    for (t_ptr_int i = 0; argv && i < count; ++i) {
        t_symbol* s = atom_getsym(argv + i);
        short folder = 0;
        char name[MAX_FILENAME_CHARS] = "";
        if (!s || path_frompathname(s->s_name, &folder, name) != 0 || !name[0])
            continue;
        added += project_add_file(x, name, folder, -1, nullptr);
    }
    if (added)
        project_update_projectview(x);
    return added ? 1 : 0;
}

void* selected(t_project* x, void* ref, t_ptr_int index)
{
    // the selected item's parents are marked, the marks of others cleared
    t_dataspec* sel = ref ? item_at(x, ref, index) : nullptr;
    project_iterate_specs(
        x,
        [](t_dataspec* item, void* data) -> long {
            auto* s = static_cast<t_dataspec*>(data);
            item->mark = s && s->parents && linklist_objptr2index(s->parents, item) >= 0 ? 1 : 0;
            return 0;
        },
        sel);
    return nullptr;
}

void* cacheselection(t_project* x, void* ref, t_ptr_int index)
{
    x->cached_selection = item_at(x, ref, index);
    return nullptr;
}

void* restoreselection(t_project* x)
{
    t_dataspec* item = x->cached_selection;
    x->cached_selection = nullptr;
    if (!item || !x->view)
        return nullptr;
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c) {
        const long i = static_cast<long>(linklist_objptr2index(x->items[c], item));
        if (i >= 0)
            object_method(x->view, gensym("restoreselection"), project_getcategoryreference(c),
                          reinterpret_cast<void*>(static_cast<t_ptr_int>(i)));
    }
    return nullptr;
}

void* ignore_row(t_project*) { return nullptr; }

}  // namespace

QOR_BEGIN_C

void project_addviewmessages(t_class* c)
{
    qor::add_messages(c, {
        {"getnumcategories", view_fn(getnumcategories), {A_CANT}},
        {"getcategoryreference", view_fn(getcategoryreference), {A_CANT}},
        {"getnumitemsforcategory", view_fn(getnumitemsforcategory), {A_CANT}},
        {"getcategoryheadername", view_fn(getcategoryheadername), {A_CANT}},
        {"getitemincategory", view_fn(getitemincategory), {A_CANT}},
        {"getitempathname", view_fn(getitempathname), {A_CANT}},
        {"candropfiles", view_fn(candropfiles), {A_CANT}},
        {"dropfiles", view_fn(dropfiles), {A_CANT}},
        {"categoryitemselected", view_fn(selected), {A_CANT}},
        {"categoryitemclicked", view_fn(ignore_row), {A_CANT}},
        {"categoryitemdoubleclicked", view_fn(+[](t_project* x, void* ref, t_ptr_int index) -> void* {
             if (t_dataspec* item = item_at(x, ref, index))
                 project_open_dataspec(x, item);
             return nullptr;
         }),
         {A_CANT}},
        {"headeritemclicked", view_fn(ignore_row), {A_CANT}},
        {"headeritemselected", view_fn(ignore_row), {A_CANT}},
        {"regenerate_cacheselection", view_fn(cacheselection), {A_CANT}},
        {"regenerate_restoreselection", view_fn(restoreselection), {A_CANT}},
    });
}

// A category given as a view's reference or as an index.
long project_category_fromref(void* ref)
{
    const long c = category_index(ref);
    return c >= 0 ? c : static_cast<long>(reinterpret_cast<t_ptr_int>(ref));
}

QOR_END_C
