// File kinds: named groups of (suffix, four-char type) pairs ("patcher",
// "helpfile", "textfile" ...), forming a tree whose children may be tied to
// a folder name. One record per kind name, never freed; the first kind of a
// pair stays. Main thread (registration happens at start-up).
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/object/prelude.h"
#include "core/files/path_internal.h"
#include "core/files/pathcache_db.h"
#include "qor/qor_atom.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

struct Kind {
    t_symbol* name;
    Kind* parent;
    char showextension;
    t_symbol* definedfoldername;
    std::vector<Kind*> children;
    std::vector<std::pair<t_symbol*, t_symbol*>> pairs;   // (suffix, type letters)
    t_symbol* iconfile;
};

std::unordered_map<t_symbol*, Kind*>* s_names = nullptr;
std::unordered_map<t_symbol*, Kind*>* s_mappings = nullptr;   // "suff_%s/type_%s" -> kind

void initclass()
{
    if (!s_names) {
        s_names = new std::unordered_map<t_symbol*, Kind*>;
        s_mappings = new std::unordered_map<t_symbol*, Kind*>;
    }
}

Kind* lookup(t_symbol* name)
{
    initclass();
    auto it = s_names->find(name);
    return it == s_names->end() ? nullptr : it->second;
}

Kind* make(t_symbol* name)
{
    if (Kind* k = lookup(name))
        return k;
    auto* k = new Kind{name, nullptr, 0, QOR_CSYM(empty), {}, {}, nullptr};
    std::string icon = std::string(name->s_name) + "_icon.png";
    k->iconfile = gensym(icon.c_str());
    (*s_names)[name] = k;
    return k;
}

t_symbol* mapping_key(t_symbol* suffix, t_symbol* type)
{
    std::string key = std::string("suff_") + suffix->s_name + "/type_" + type->s_name;
    return gensym(key.c_str());
}

void addchild(Kind* parent, Kind* child)
{
    if (child->parent && child->parent != parent) {
        auto& v = child->parent->children;
        for (auto it = v.begin(); it != v.end(); ++it)
            if (*it == child) {
                v.erase(it);
                break;
            }
    }
    bool there = false;
    for (Kind* c : parent->children)
        there = there || c == child;
    if (!there)
        parent->children.push_back(child);
    child->parent = parent;
}

}  // namespace

QOR_BEGIN_C

void filekind_add(t_symbol* kind, t_symbol* suffix, t_symbol* type, t_symbol* description)
{
    if (!kind || !suffix || !type)
        return;
    initclass();
    t_fourcc code = 0;
    fileformat_symtofiletype(type, &code);
    t_symbol* letters = nullptr;
    fileformat_filetypetosym(code, &letters);
    // The file database learns every registered type.
    pathcache_gettypekey(letters->s_name, suffix->s_name, description ? description->s_name : "");
    t_symbol* key = mapping_key(suffix, letters);
    if (s_mappings->count(key))
        return;
    Kind* k = make(kind);
    (*s_mappings)[key] = k;
    k->pairs.emplace_back(suffix, letters);
}

void filekind_iconfileforname(t_symbol* kind, t_symbol* file)
{
    if (Kind* k = kind ? lookup(kind) : nullptr)
        k->iconfile = file;
}

void filekind_define(void*, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM || !atom_getsym(argv)->s_name[0])
        return;
    Kind* k = make(atom_getsym(argv));
    for (long i = 1; i + 1 < argc; ++i) {
        if (atom_gettype(argv + i) != A_SYM)
            continue;
        const char* attr = atom_getsym(argv + i)->s_name;
        if (attr[0] != '@')
            continue;
        const t_atom* v = argv + i + 1;
        if (std::strcmp(attr, "@parent") == 0 && atom_gettype(v) == A_SYM) {
            if (Kind* p = lookup(atom_getsym(v)))
                addchild(p, k);
        } else if (std::strcmp(attr, "@showextension") == 0) {
            k->showextension = atom_getlong(v) ? 1 : 0;
        } else if (std::strcmp(attr, "@folder") == 0 && atom_gettype(v) == A_SYM) {
            k->definedfoldername = atom_getsym(v);
        }
        ++i;
    }
    // Every kind is a role of the file database.
    pathcache_role_define(k->name, k->showextension);
}

long filekind_suffixtokindname(t_symbol* suffix, t_symbol* type, t_symbol** out)
{
    if (out)
        *out = QOR_CSYM(empty);
    if (!suffix || !type)
        return -1;
    initclass();
    auto it = s_mappings->find(mapping_key(suffix, type));
    if (it == s_mappings->end())
        return -1;
    if (out)
        *out = it->second->name;
    return 0;
}

long filekind_getname(const char* name, short path, t_symbol** out)
{
    if (out)
        *out = QOR_CSYM(file);
    t_fourcc type = 0;
    fileformat_filetype(name, path, &type, nullptr, 0, 1);
    t_symbol* letters = nullptr;
    fileformat_filetypetosym(type, &letters);
    char suffix[MAX_FILENAME_CHARS];
    fileformat_typesuffix(name, suffix, &type, 1);
    if (!suffix[0])
        fileformat_suffix(name, suffix);
    for (char* c = suffix; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    initclass();
    auto it = s_mappings->find(mapping_key(gensym(suffix), letters));
    if (it != s_mappings->end()) {
        Kind* k = it->second;
        if (!k->children.empty() && path != -1) {
            char text[MAX_PATH_CHARS];
            if (path_topathname(path, nullptr, text) == 0) {
                std::string t = text;
                for (int depth = 0; depth < 4; ++depth) {
                    size_t slash = t.rfind('/');
                    if (slash == std::string::npos)
                        break;
                    std::string comp = t.substr(slash + 1);
                    for (Kind* c : k->children)
                        if (c->definedfoldername->s_name[0] && comp == c->definedfoldername->s_name) {
                            if (out)
                                *out = c->name;
                            return 0;
                        }
                    t.resize(slash);
                }
            }
        }
        if (out)
            *out = k->name;
        return 0;
    }
    if (path_namesfolder(path, name, 1) && out)
        *out = QOR_CSYM(folder);
    return -1;
}

long filekind_getfiletypes(t_symbol* kindname, long* count, t_fourcc** types, char* flag)
{
    if (count)
        *count = 0;
    if (flag)
        *flag = 0;
    Kind* k = kindname ? lookup(kindname) : nullptr;
    if (!k)
        return -1;
    if (k->pairs.empty())
        return 0;
    auto* arr = reinterpret_cast<t_fourcc*>(sysmem_newptr(static_cast<t_ptr_int>(k->pairs.size() * sizeof(t_fourcc))));
    if (!arr)
        return -1;
    for (size_t i = 0; i < k->pairs.size(); ++i)
        fileformat_symtofiletype(k->pairs[i].second, &arr[i]);
    if (types)
        *types = arr;
    else
        sysmem_freeptr(arr);
    if (count)
        *count = static_cast<long>(k->pairs.size());
    if (flag)
        *flag = 1;
    return 0;
}

t_symbol* filekind_getparentname(t_symbol* kindname)
{
    Kind* k = kindname ? lookup(kindname) : nullptr;
    return k && k->parent ? k->parent->name : QOR_CSYM(empty);
}

void filekind_dump(void)
{
    post("current kind mappings:");
    if (!s_mappings)
        return;
    for (auto& [key, k] : *s_mappings)
        post(" %s -> %s", key->s_name, k->name->s_name);
}

QOR_END_C
