// File kinds: named groups of (suffix, four-char type) pairs ("patcher",
// "helpfile", "textfile" ...), forming a tree whose children may be tied to
// a folder name. One record per kind name, never freed; the first kind of a
// pair stays. Main thread (registration happens at start-up).
#include <cctype>
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/object/prelude.h"
#include "core/files/filekind.h"
#include "core/files/path_internal.h"
#include "core/files/pathcache_db.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// What a kind holds beyond its attributes.
struct KindData {
    // Kept in the order filekind_addchild appended them; when two children name the same folder,
    // kind_of_type takes the earlier one.
    std::vector<t_filekind*> children;
    // Holds just the pairs this kind was the first to claim, so each entry here has a matching
    // entry in s_mappings that points back to this kind.
    std::vector<std::pair<t_symbol*, t_symbol*>> pairs;   // (suffix, type letters)
    // Null for a root. filekind_addchild sets it together with the parent's children list and the
    // child's parentname, and the three must stay in step.
    t_filekind* parent = nullptr;
};

using Kind = t_filekind;

// Doubles as the "already set up" mark for initclass, which assigns it last.
t_class* s_filekind_class = nullptr;
// Null until initclass has run, so reach it through lookup, which makes that call first.
std::unordered_map<t_symbol*, Kind*>* s_names = nullptr;
// (suffix, type letters) -> kind, keyed by the two symbols themselves
using MappingKey = std::pair<t_symbol*, t_symbol*>;
struct MappingHash {
    size_t operator()(const MappingKey& k) const noexcept
    {
        // Hashes the symbol pointers, not their text, so a lookup needs the very symbols gensym
        // hands out. Multiplying one half by 31 keeps (a, b) and (b, a) from falling on the same
        // value as a plain xor would.
        return std::hash<t_symbol*>()(k.first) * 31u ^ std::hash<t_symbol*>()(k.second);
    }
};
std::unordered_map<MappingKey, Kind*, MappingHash>* s_mappings = nullptr;
t_filekind_iconloader s_iconloader = nullptr;
// 0 stands for "not found yet" and makes iconfolder search again.
short s_iconfolder = 0;

// Needs a kind built by filekind_new, which attaches the KindData; there is no null check here.
KindData& data(Kind* k) { return *static_cast<KindData*>(k->data); }

// "iconfile" stores the symbol of its first atom.
t_errorcode set_iconfile(Kind* k, t_object*, long ac, t_atom* av)
{
    // Any other value leaves the current icon file in place and still reports success.
    if (ac > 0 && av && atom_gettype(av) == A_SYM)
        k->iconfile = atom_getsym(av);
    return QOR_ERR_NONE;
}

void initclass()
{
    // Runs its body once, which lets every entry point that touches the tables call it without
    // caring about order.
    if (s_filekind_class)
        return;
    s_names = new std::unordered_map<t_symbol*, Kind*>;
    s_mappings = new std::unordered_map<MappingKey, Kind*, MappingHash>;
    t_class* c = class_new("filekind", nullptr, nullptr, sizeof(t_filekind), nullptr, 0, 0);
    t_symbol* sym = gensym("symbol");
    class_addattr(c, attr_offset_new("name", sym, 0, nullptr, nullptr, offsetof(t_filekind, name)));
    // Readable from outside but not settable: a new parent has to go through filekind_addchild,
    // which also updates the tree links.
    class_addattr(c, attr_offset_new("parent", sym, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(t_filekind, parentname)));
    class_addattr(c, attr_offset_new("showextension", gensym("char"), 0, nullptr, nullptr,
                                     offsetof(t_filekind, showextension)));
    class_addattr(c, attr_offset_new("definedfoldername", sym, 0, nullptr, nullptr,
                                     offsetof(t_filekind, definedfoldername)));
    class_addattr(c, attr_offset_new("definedpath", gensym("long"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr,
                                     nullptr, offsetof(t_filekind, definedpath)));
    class_addattr(c, attr_offset_new("iconfile", sym,
                                     ATTR_GET_OPAQUE | ATTR_SET_OPAQUE | ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER,
                                     nullptr, qor::as_method(set_iconfile), offsetof(t_filekind, iconfile)));
    class_register(QOR_CSYM(nobox), c);
    s_filekind_class = c;
}

Kind* lookup(t_symbol* name)
{
    initclass();
    auto it = s_names->find(name);
    return it == s_names->end() ? nullptr : it->second;
}

// Finds or creates. Callers use this rather than filekind_new, which does not look for an existing
// record and would point the name at a second one.
Kind* make(t_symbol* name)
{
    if (Kind* k = lookup(name))
        return k;
    return filekind_new(name);
}

MappingKey mapping_key(t_symbol* suffix, t_symbol* type)
{
    return {suffix, type};
}

// The folder a kind's defined folder name names, 0 when none.
void set_definedfolder(Kind* k, t_symbol* folder)
{
    // Null is stored as the empty symbol because kind_of_type reads s_name of this field without a
    // null check.
    k->definedfoldername = folder ? folder : QOR_CSYM(empty);
    short path = 0;
    // path_sysnameinpath answers 0 on success, so an empty name or a failed search both end in 0.
    k->definedpath = (folder && folder->s_name[0] && path_sysnameinpath(folder->s_name, &path) == 0) ? path : 0;
}

}  // namespace

QOR_BEGIN_C

void filekind_add(t_symbol* kind, t_symbol* suffix, t_symbol* type, t_symbol* description)
{
    if (!kind || !suffix || !type)
        return;
    initclass();
    t_fourcc code = 0;
    // The letters go to a code and back so that the key holds the same symbol that lookups get
    // from fileformat_filetypetosym; the caller's own symbol might be spelled differently.
    fileformat_symtofiletype(type, &code);
    t_symbol* letters = nullptr;
    fileformat_filetypetosym(code, &letters);
    // The file database learns every registered type.
    pathcache_gettypekey(letters->s_name, suffix->s_name, description ? description->s_name : "");
    const MappingKey key = mapping_key(suffix, letters);
    // Leaving before make means a losing registration creates no kind. After "a" claims txt/TEXT,
    // adding the same pair for "b" changes nothing here, and "b" gets no record from it.
    if (s_mappings->count(key))
        return;
    Kind* k = make(kind);
    (*s_mappings)[key] = k;
    data(k).pairs.emplace_back(suffix, letters);
    // Must follow the insertion: filekind_getname_fromfilename reuses its last answer for as long
    // as fileformat_tables_generation stays the same.
    fileformat_tables_changed();
}

void filekind_iconfileforname(t_symbol* kind, t_symbol* file)
{
    // An unknown kind is ignored, not created.
    if (Kind* k = kind ? lookup(kind) : nullptr)
        k->iconfile = file;
}

void filekind_define(void*, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM || !atom_getsym(argv)->s_name[0])
        return;
    // Defining a known kind again updates the same record, and attributes not mentioned keep their
    // values.
    Kind* k = make(atom_getsym(argv));
    // The bound guarantees that a value follows at i + 1, so a trailing @word without one is
    // ignored.
    for (long i = 1; i + 1 < argc; ++i) {
        if (atom_gettype(argv + i) != A_SYM)
            continue;
        const char* attr = atom_getsym(argv + i)->s_name;
        if (attr[0] != '@')
            continue;
        const t_atom* v = argv + i + 1;
        if (std::strcmp(attr, "@parent") == 0 && atom_gettype(v) == A_SYM) {
            // The parent must already exist; an unknown name is skipped, so parents have to be
            // defined before their children.
            if (Kind* p = lookup(atom_getsym(v)))
                filekind_addchild(p, k);
        } else if (std::strcmp(attr, "@showextension") == 0) {
            k->showextension = atom_getlong(v) ? 1 : 0;
        } else if (std::strcmp(attr, "@folder") == 0 && atom_gettype(v) == A_SYM) {
            set_definedfolder(k, atom_getsym(v));
        }
        // Steps over the value, for unknown @words too. With "patcher @showextension 1 @folder
        // patchers" (argc 5), i = 1 reads the value at 2, then the loop resumes at i = 3 and reads
        // the one at 4.
        ++i;
    }
    // Every kind is a role of the file database.
    pathcache_role_define(k->name, k->showextension);
}

long filekind_suffixtokindname(t_symbol* suffix, t_symbol* type, t_symbol** out)
{
    if (out)
        *out = QOR_CSYM(empty);
    t_filekind* kind = nullptr;
    // The suffix is matched as given, without lowering its case; on failure *out stays the empty
    // symbol.
    if (filekind_suffixlookup(suffix, type, &kind))
        return -1;
    if (out)
        *out = kind->name;
    return 0;
}

// The kind of a file of a known type: by its suffix for that type and, for
// kinds with children tied to folder names, the folders above it.
static long kind_of_type(const char* name, short path, t_fourcc type, t_symbol** out)
{
    t_symbol* letters = nullptr;
    fileformat_filetypetosym(type, &letters);
    char suffix[MAX_FILENAME_CHARS];
    fileformat_typesuffix(name, suffix, &type, 1);
    // Falls back to the plain suffix of the name when none belongs to this type.
    if (!suffix[0])
        fileformat_suffix(name, suffix);
    // filekind_add stores suffixes unchanged, so only those registered in lower case can be found
    // from here. The unsigned char cast matters because tolower is undefined for negative values.
    for (char* c = suffix; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    initclass();
    auto it = s_mappings->find(mapping_key(gensym(suffix), letters));
    // Leaves *out alone, so the default the caller placed there survives.
    if (it == s_mappings->end())
        return -1;
    Kind* k = it->second;
    if (!data(k).children.empty() && path != -1) {
        char text[MAX_PATH_CHARS];
        if (path_topathname(path, nullptr, text) == 0) {
            std::string t = text;
            // Compares the four innermost folders, nearest first. For "/lib/help/osc" it tries
            // "osc", cuts the text to "/lib/help", then tries "help"; a child tied to "help" wins
            // there. The comparison is case-sensitive.
            for (int depth = 0; depth < 4; ++depth) {
                size_t slash = t.rfind('/');
                if (slash == std::string::npos)
                    break;
                std::string comp = t.substr(slash + 1);
                for (Kind* c : data(k).children)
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

long filekind_getname(const char* name, short path, t_symbol** out)
{
    if (out)
        *out = QOR_CSYM(file);
    t_fourcc type = 0;
    fileformat_filetype(name, path, &type, nullptr, 0, 1);
    if (kind_of_type(name, path, type, out) == 0)
        return 0;
    // A folder still returns -1, since it has no registered kind; only *out tells it from an
    // unknown file.
    if (path_namesfolder(path, name, 1) && out)
        *out = QOR_CSYM(folder);
    return -1;
}

long filekind_getname_typed(const char* name, short path, t_fourcc type, t_symbol** out)
{
    // Type 0 means the caller does not know it, so it is worked out from the file.
    if (!type)
        return filekind_getname(name, path, out);
    if (out)
        *out = QOR_CSYM(file);
    if (type == QOR_FOURCC('f', 'o', 'l', 'd')) {
        // A folder whose suffix is registered for this type counts as a real kind and returns 0;
        // other folders get the name "folder" with -1.
        if (kind_of_type(name, path, type, out) == 0)
            return 0;
        if (out)
            *out = QOR_CSYM(folder);
        return -1;
    }
    return kind_of_type(name, path, type, out);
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
    const auto& pairs = data(k).pairs;
    // Success with no types: *count and *flag are 0 and *types is left untouched, so check the
    // count before using the array.
    if (pairs.empty())
        return 0;
    // The caller receives this array and releases it with sysmem_freeptr. It has one entry per
    // pair, so a type registered with three suffixes appears three times.
    auto* arr = reinterpret_cast<t_fourcc*>(sysmem_newptr(static_cast<t_ptr_int>(pairs.size() * sizeof(t_fourcc))));
    if (!arr)
        return -1;
    for (size_t i = 0; i < pairs.size(); ++i)
        fileformat_symtofiletype(pairs[i].second, &arr[i]);
    if (types)
        *types = arr;
    else
        sysmem_freeptr(arr);
    if (count)
        *count = static_cast<long>(pairs.size());
    if (flag)
        *flag = 1;
    return 0;
}

t_symbol* filekind_getparentname(t_symbol* kindname)
{
    Kind* k = kindname ? lookup(kindname) : nullptr;
    // An unknown kind and a root both give the empty symbol, never null.
    return k && data(k).parent ? data(k).parent->name : QOR_CSYM(empty);
}

void filekind_dump(void)
{
    initclass();
    post("current kind mappings:");
    for (auto& [key, k] : *s_mappings)
        post(" suff_%s/type_%s -> %s", key.first->s_name, key.second->s_name, k->name->s_name);
}


t_filekind* filekind_new(t_symbol* name)
{
    initclass();
    if (!name)
        return nullptr;
    auto* k = static_cast<t_filekind*>(object_alloc(s_filekind_class));
    if (!k)
        return nullptr;
    k->name = name;
    k->parentname = QOR_CSYM(empty);
    k->showextension = 0;
    k->definedfoldername = QOR_CSYM(empty);
    k->definedpath = 0;
    // The default icon file follows the name: "patcher" gives "patcher_icon.png".
    k->iconfile = gensym((std::string(name->s_name) + "_icon.png").c_str());
    k->icon = nullptr;
    k->data = new KindData;
    (*s_names)[name] = k;
    return k;
}

void filekind_addchild(t_filekind* parent, t_filekind* child)
{
    if (!parent || !child || parent == child)
        return;
    KindData& c = data(child);
    // A child has one parent at most, so it leaves the old list before joining the new one.
    if (c.parent && c.parent != parent) {
        auto& v = data(c.parent).children;
        for (auto it = v.begin(); it != v.end(); ++it)
            if (*it == child) {
                v.erase(it);
                // Required after erase, which invalidates the iterator; the list holds a child
                // once, so nothing is left to find.
                break;
            }
    }
    auto& kids = data(parent).children;
    // Adding the same child again keeps its place and makes no duplicate.
    if (std::find(kids.begin(), kids.end(), child) == kids.end())
        kids.push_back(child);
    c.parent = parent;
    child->parentname = parent->name;
}

long filekind_getobj(const char* name, short path, t_filekind** out)
{
    t_symbol* kind = nullptr;
    // Plain files and folders without a registered kind stop here, although filekind_getname still
    // named them "file" or "folder".
    if (!name || filekind_getname(name, path, &kind) != 0)
        return -1;
    Kind* k = lookup(kind);
    if (!k)
        return -1;
    if (out)
        *out = k;
    return 0;
}

void filekind_gettypeandsuffix(const char* name, short path, t_symbol** type, t_symbol** suffix)
{
    t_fourcc code = 0;
    if (name)
        fileformat_filetype(name, path, &code, nullptr, 0, 1);
    // Stays empty when the type is unknown or name is null; a null name also yields an empty
    // suffix.
    t_symbol* letters = QOR_CSYM(empty);
    if (code)
        fileformat_filetypetosym(code, &letters);
    char sfx[MAX_FILENAME_CHARS] = {0};
    if (name) {
        fileformat_typesuffix(name, sfx, &code, 1);
        if (!sfx[0])
            fileformat_suffix(name, sfx);
    }
    for (char* c = sfx; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    if (type)
        *type = letters ? letters : QOR_CSYM(empty);
    if (suffix)
        *suffix = gensym(sfx);
}

long filekind_suffixlookup(t_symbol* suffix, t_symbol* type, t_filekind** out)
{
    if (!suffix || !type)
        return -1;
    initclass();
    auto it = s_mappings->find(mapping_key(suffix, type));
    if (it == s_mappings->end())
        return -1;
    if (out)
        *out = it->second;
    return 0;
}

namespace {

// The kind of one suffix (and type given) as the tables answered it last, per
// thread: a project names many files of the same suffix in a row.
struct KindAnswer {
    unsigned long generation = 0;
    t_fourcc type = 0;
    char suffix[32] = {0};
    // Failures are remembered as well, so a run of files with an unknown suffix is answered
    // without another search.
    long err = 0;
    t_symbol* kind = nullptr;
};

long kind_from_suffix(char* sfx, t_fourcc type, t_symbol** out);

}  // namespace

long filekind_getname_fromfilename(const char* name, t_fourcc type, t_symbol** out)
{
    if (out)
        *out = QOR_CSYM(file);
    if (!name)
        return -1;
    char sfx[MAX_FILENAME_CHARS] = {0};
    fileformat_suffix(name, sfx);
    thread_local KindAnswer last;
    const size_t len = std::strlen(sfx);
    // Read before the search and compared again after it: if the tables change in between, the
    // answer is returned but not kept.
    const unsigned long generation = fileformat_tables_generation();
    const bool keepable = len < sizeof last.suffix && sfx[0] != '-';   // a "---" text depends on the symbol context
    if (keepable && last.generation == generation && last.type == type && !std::strcmp(last.suffix, sfx)) {
        if (out)
            *out = last.kind;
        return last.err;
    }
    t_symbol* kind = QOR_CSYM(file);
    // kind_from_suffix rewrites sfx, so the text asked for is saved first. "TXT" becomes "txt"
    // there, and storing that would make the next "TXT" miss.
    char asked[sizeof last.suffix];
    if (keepable)
        std::memcpy(asked, sfx, len + 1);
    const long err = kind_from_suffix(sfx, type, &kind);
    if (keepable && fileformat_tables_generation() == generation) {
        last.generation = generation;
        last.type = type;
        std::memcpy(last.suffix, asked, len + 1);
        last.err = err;
        last.kind = kind;
    }
    if (out)
        *out = kind;
    return err;
}

namespace {

// Rewrites sfx in place, so the buffer must hold MAX_FILENAME_CHARS. With no type found *out is
// left as it was; with a type but no kind it becomes the empty symbol.
long kind_from_suffix(char* sfx, t_fourcc type, t_symbol** out)
{
    t_symbol* written = sfx[0] ? gensym(sfx) : nullptr;
    t_fourcc code = written ? fileformat_suffixtotype(written) : 0;
    // The suffix decides first; the given type counts only when the suffix is missing or unknown,
    // and then its first suffix replaces the one in the name.
    if (!code && type) {
        t_symbol* first = nullptr;
        fileformat_typetofirstsuffix(type, &first);
        if (first && first->s_name[0]) {
            code = type;
            written = first;
            std::snprintf(sfx, MAX_FILENAME_CHARS, "%s", first->s_name);
        }
    }
    if (!code)
        return -1;
    // Tracks whether any letter changed, which spares a second gensym for the common lower-case
    // suffix.
    bool lowered = false;
    for (char* c = sfx; *c; ++c) {
        const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        lowered |= l != *c;
        *c = l;
    }
    // a suffix already in lower case is the symbol made above
    t_symbol* suffix = written && !lowered && !std::strcmp(written->s_name, sfx) ? written : gensym(sfx);
    t_symbol* letters = nullptr;
    fileformat_filetypetosym(code, &letters);
    Kind* k = nullptr;
    if (filekind_suffixlookup(suffix, letters, &k) != 0) {
        if (out)
            *out = QOR_CSYM(empty);
        return -1;
    }
    if (out)
        *out = k->name;
    return 0;
}

}  // namespace

long filekind_namelookup(t_symbol* name, t_filekind** out)
{
    Kind* k = name ? lookup(name) : nullptr;
    if (!k)
        return -1;
    if (out)
        *out = k;
    return 0;
}

long filekind_getproperty(t_symbol* kindname, t_symbol* attrname, long* ac, t_atom** av)
{
    Kind* k = kindname ? lookup(kindname) : nullptr;
    if (!k || !attrname)
        return -1;
    return object_attr_getvalueof(k, attrname, ac, av);
}

void filekind_seticonfile(t_filekind* kind, const char* text)
{
    if (kind && text)
        kind->iconfile = gensym(text);
}

void filekind_seticonloader(t_filekind_iconloader loader)
{
    // Null switches loading off, as both users of the loader test for it.
    s_iconloader = loader;
}

// The icon folder: "fileicons" inside the support folder "interfaces", found
// once and kept.
static short iconfolder()
{
    if (!s_iconfolder) {
        short interfaces = 0, icons = 0;
        // The second search needs the folder found by the first. If either fails nothing is
        // stored, and the next call tries again.
        if (path_sysnameinpath("interfaces", &interfaces) == 0 && path_nameinpath("fileicons", interfaces, &icons) == 0)
            s_iconfolder = icons;
    }
    return s_iconfolder;
}

void filekind_loadiconfile(t_filekind* kind)
{
    // Calling iconfolder here also fills s_iconfolder, which the load below uses directly.
    if (!kind || !kind->iconfile || !kind->iconfile->s_name[0] || !s_iconloader || !iconfolder())
        return;
    kind->icon = s_iconloader(kind->iconfile->s_name, s_iconfolder);
}

void* filekind_nametoicon(t_symbol* kindname)
{
    if (Kind* k = kindname ? lookup(kindname) : nullptr) {
        // The icon is loaded on first request and then kept. A later change of iconfile shows only
        // after filekind_loadiconfile is called again; a load that gave null is retried on the
        // next request.
        if (!k->icon)
            filekind_loadiconfile(k);
        return k->icon;
    }
    if (!s_iconloader || !iconfolder())
        return nullptr;
    // Names without a record still get an icon by the same naming rule, "foo" giving
    // "foo_icon.png" and a null or empty name "bogus_icon.png". With no record to keep it in, the
    // loader runs on each call.
    const std::string file = std::string(kindname && kindname->s_name[0] ? kindname->s_name : "bogus") + "_icon.png";
    return s_iconloader(file.c_str(), s_iconfolder);
}

QOR_END_C
