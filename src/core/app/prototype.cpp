// Object prototypes: the table of classes and their prototype files, built
// once at start-up from the "object-prototypes" folders and read on demand.
//
// A class folder holds patcher files (each a prototype named by its file
// name without suffix) and subfolders (classes of their own names). A class
// found again in a later folder keeps the first folder and gains the later
// folder's files; of two files with the same name the ".qorproto" one wins,
// and of two ".qorproto" files the first listed stays. A class left without
// prototypes is dropped. Folder walks stop at a fixed depth, so a folder that
// links back to itself is never walked forever.
//
// Main thread only.
#include "core/app/prototype.h"
#include "core/app/appsteps.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/files/pathcache.h"
#include "qor/qor.h"

namespace {

struct ProtoRec {
    std::string name;
    std::string file;
};

struct ClassRec {
    std::string cls;
    short path;
    std::vector<ProtoRec> protos;
};

std::vector<ClassRec>* s_table = nullptr;
short s_firstfolder = 0;            // where folders for new classes are made
std::vector<t_fourcc> s_kinds;      // the patcher file kinds
constexpr int k_maxdepth = 16;
constexpr t_fourcc k_fold = (t_fourcc('f') << 24) | (t_fourcc('o') << 16) | (t_fourcc('l') << 8) | t_fourcc('d');

ClassRec* find_class(const char* cls)
{
    if (!s_table || !cls)
        return nullptr;
    for (ClassRec& c : *s_table)
        if (c.cls == cls)
            return &c;
    return nullptr;
}

bool is_new_format(const std::string& file)
{
    return file.find(".qorproto") != std::string::npos;
}

void add_rec(ClassRec& c, const ProtoRec& r)
{
    for (ProtoRec& have : c.protos) {
        if (have.name != r.name)
            continue;
        if (is_new_format(r.file) && !is_new_format(have.file))
            have.file = r.file;
        return;
    }
    c.protos.push_back(r);
}

struct Entry {
    std::string name;
    t_fourcc type;
};

std::vector<Entry> list_folder(short folder)
{
    std::vector<Entry> out;
    t_folderiter* it = path_openfolder(folder);
    if (!it)
        return out;
    char name[MAX_PATH_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile(it, &type, name, 0))
        out.push_back({name, type});
    path_closefolder(it);
    return out;
}

void find_files(const std::string& cls, short folder, const std::vector<t_fourcc>& kinds, int depth)
{
    if (depth > k_maxdepth)
        return;
    if (!find_class(cls.c_str()))
        s_table->push_back({cls, folder, {}});
    for (const Entry& e : list_folder(folder)) {
        if (e.type == k_fold) {
            short sub = 0;
            if (path_getpath(folder, e.name.c_str(), &sub) == 0)
                find_files(e.name, sub, kinds, depth + 1);
            continue;
        }
        bool patcher = false;
        for (t_fourcc k : kinds)
            patcher = patcher || k == e.type;
        if (!patcher)
            continue;
        const size_t dot = e.name.rfind('.');
        const std::string base = dot != std::string::npos && dot > 0 ? e.name.substr(0, dot) : e.name;
        if (ClassRec* c = find_class(cls.c_str()))
            add_rec(*c, {base, e.name});
    }
    for (auto it = s_table->begin(); it != s_table->end(); ++it)
        if (it->cls == cls && it->protos.empty()) {
            s_table->erase(it);
            break;
        }
}

void gather()
{
    t_linklist* folders = packages_createsubpathlist("object-prototypes", 1);
    const t_atom_long n = folders ? linklist_getsize(folders) : 0;
    if (n <= 0) {
        if (folders)
            object_free(folders);
        return;
    }
    s_table = new std::vector<ClassRec>;
    t_fourcc types[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(types, 1, &ntypes);
    const std::vector<t_fourcc> kinds(types, types + (ntypes > 0 ? ntypes : 0));
    s_kinds = kinds;
    for (t_atom_long i = 0; i < n; ++i) {
        const auto folder = static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(folders, i)));
        for (const Entry& e : list_folder(folder)) {
            short sub = 0;
            if (e.type == k_fold && path_getpath(folder, e.name.c_str(), &sub) == 0)
                find_files(e.name, sub, kinds, 0);
        }
        // prototype files are not ordinary documents: the first folder leaves the search path
        if (i == 0) {
            s_firstfolder = folder;
            path_remove(&g_path_pathlist_search, folder, 1);
        }
    }
    object_free(folders);
}

const ClassRec* lookup(t_symbol* classname, t_symbol* name, const ProtoRec** proto)
{
    *proto = nullptr;
    if (!s_table || !name)
        return nullptr;
    for (const ClassRec& c : *s_table) {
        if (classname && c.cls != classname->s_name)
            continue;
        for (const ProtoRec& p : c.protos)
            if (p.name == name->s_name) {
                *proto = &p;
                return &c;
            }
        if (classname)
            return nullptr;
    }
    return nullptr;
}

}  // namespace

QOR_BEGIN_C

void prototype_init5(void)
{
    if (!s_table)
        gather();
}

void prototype_rescan(void)
{
    delete s_table;
    s_table = nullptr;
    s_firstfolder = 0;
    gather();
}

long prototype_count(t_symbol* classname)
{
    const ClassRec* c = classname ? find_class(classname->s_name) : nullptr;
    return c ? static_cast<long>(c->protos.size()) : 0;
}

long prototype_getlist(t_symbol* classname, short* path, long* count, t_atom** names)
{
    const ClassRec* c = classname ? find_class(classname->s_name) : nullptr;
    if (!c || c->protos.empty() || !count || !names)
        return -1;
    char alloc = 0;
    *count = 0;
    *names = nullptr;
    if (atom_alloc_array(static_cast<long>(c->protos.size()), count, names, &alloc) != QOR_ERR_NONE)
        return -1;
    for (size_t i = 0; i < c->protos.size(); ++i)
        atom_setsym(*names + i, gensym(c->protos[i].name.c_str()));
    if (path)
        *path = c->path;
    return 0;
}

short prototype_getpath(t_symbol* classname, long create)
{
    if (!classname || !classname->s_name[0])
        return 0;
    if (const ClassRec* c = find_class(classname->s_name))
        return c->path;
    if (!create || !s_table || !s_firstfolder)
        return 0;
    short made = 0;
    if (path_createfolder(s_firstfolder, classname->s_name, &made) != 0 || made == 0)
        return 0;
    s_table->push_back({classname->s_name, made, {}});
    return made;
}

void prototype_updatelist(t_symbol* classname)
{
    const short path = prototype_getpath(classname, 1);
    if (!path)
        return;
    // find_files drops the class again when its folder still holds nothing
    find_files(classname->s_name, path, s_kinds, 0);
}

long prototype_contains(t_symbol* classname, t_symbol* name)
{
    const ProtoRec* p = nullptr;
    return classname && lookup(classname, name, &p) ? 1 : 0;
}

t_errorcode prototype_getdictionary(t_symbol* classname, t_symbol* name, t_dictionary** d)
{
    const ProtoRec* p = nullptr;
    const ClassRec* c = lookup(classname, name, &p);
    if (!c || !p || !d)
        return QOR_ERR_GENERIC;
    if (!is_new_format(p->file)) {
        *d = nullptr;
        return QOR_ERR_GENERIC;
    }
    if (path_exists(c->path, p->file.c_str()))
        return dictionary_read(p->file.c_str(), c->path, d);
    if (!classname)
        return QOR_ERR_GENERIC;
    // a package's own copy of the class folder
    t_linklist* packages = packages_createsubpathlist("object-prototypes", 0);
    t_errorcode result = 0;
    for (t_atom_long i = 0; packages && i < linklist_getsize(packages); ++i) {
        const auto folder = static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(packages, i)));
        short sub = 0;
        if (path_getpath(folder, c->cls.c_str(), &sub) == 0 && path_exists(sub, p->file.c_str())) {
            result = dictionary_read(p->file.c_str(), sub, d);
            break;
        }
    }
    if (packages)
        object_free(packages);
    return result;
}

t_errorcode prototype_getbinbuf(t_symbol* classname, t_symbol* name, void** binbuf)
{
    if (binbuf)
        *binbuf = nullptr;
    const ProtoRec* p = nullptr;
    const ClassRec* c = classname ? lookup(classname, name, &p) : nullptr;
    if (!c || !p || !binbuf)
        return QOR_ERR_GENERIC;
    t_binbuf* b = binbuf_new();
    if (!b)
        return QOR_ERR_GENERIC;
    const short err = binbuf_read(b, p->file.c_str(), c->path, 0);
    if (err != 0) {
        freeobject(reinterpret_cast<t_object*>(b));
        return err;
    }
    *binbuf = b;
    return QOR_ERR_NONE;
}

QOR_END_C
