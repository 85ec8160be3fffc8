// Packages: folders inside the package roots ("packages" beside the
// application, "Packages" in the user's Qor folder, and the folders listed in
// "packages.txt") whose standard subfolders join the search path. The roots
// are found once and watched: a package dropped in joins the search path at
// the root's change notice. Main thread.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/files/path_internal.h"
#include "core/files/pathcache.h"
#include "qor/qor_atom.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Finds the package roots once, then reads the package folders under them from disk at each
// request. packages_createsubpathlist is the centre: it collects one subfolder from each package
// that has it, and the search path, the file lists and the "getsubpaths" message are built from
// its result. A change in a watched root comes in through root_changed and runs
// packages_path_build again, then the menu refresh. The roots, watchers and info dictionary are
// shared statics without a lock, so calls have to stay on one thread.
constexpr int k_maxroots = 16;
// Set before the search starts and not taken back, so a root missing at that time is not looked
// for later.
bool s_rootsfound = false;
std::vector<short> s_package_paths;   // at most 16 roots, in order
std::vector<void*> s_watchers;
// Package name to its info; made by the first packages_path_build.
t_dictionary* s_package_infos = nullptr;

// The order counts: packages_path_build adds folders to the search path name by name, in this
// order.
const char* const k_searchpaths[] = {"examples", "externals", "patchers", "help",  "java-classes",
                                     "jsextensions", "jsui", "media", "misc", "docs", "clippings",
                                     "javascript", "code", "extras"};

t_class* s_packages_class = nullptr;

// Fits the watcher's callback form to packagewatcher_filechanged, which rebuilds everything
// whatever name and path say.
void root_changed(void*, const char* name, short path)
{
    packagewatcher_filechanged(nullptr, name, path);
}

void define_packages_class()
{
    if (s_packages_class)
        return;
    t_class* c = class_new("packages", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    if (!c)
        return;
    qor::add_messages(c, {{"getsubpaths", qor::as_method(packages_getsubpaths), {A_GIMMEBACK}}});
    class_register(gensym("nobox"), c);
    s_packages_class = c;
}

// False stops packages_parselist, so once 16 roots are held, counting those found before the list
// was read, the rest of the text is passed over.
bool add_root_entry(const char* entry, void*)
{
    if (static_cast<int>(s_package_paths.size()) >= k_maxroots)
        return false;
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    if (path_frompathname(entry, &id, name) != 0 || name[0])
        return false;   // a missing folder ends the list of roots
    s_package_paths.push_back(id);
    return true;
}

void find_roots()
{
    if (s_rootsfound)
        return;
    s_rootsfound = true;
    define_packages_class();
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    if (path_getapppath() && path_frompathname("./packages/", &id, name) == 0 && !name[0])
        s_package_paths.push_back(id);
    short qor = path_userqorfolder();
    if (qor && path_createfolder(qor, "Packages", &id) == 0)
        s_package_paths.push_back(id);
    t_filehandle fh = nullptr;
    if (path_getapppath() && path_opensysfile("packages.txt", path_getapppath(), &fh, READ_PERM) == 0) {
        t_handle h = sysmem_newhandle(0);
        if (h && sysfile_readtextfile(fh, h, 0, TEXT_NULL_TERMINATE) == 0) {
            t_ptr_int size = sysmem_handlesize(h);
            // The text was read with a closing zero, which the length leaves out; an empty handle
            // gives 0, which the parser refuses.
            packages_parselist(*h, size > 0 ? size - 1 : 0, add_root_entry, nullptr);
        }
        if (h)
            sysmem_freehandle(h);
        sysfile_close(fh);
    }
    for (short root : s_package_paths) {
        // A root whose watcher cannot be made still counts as a root, but brings no change notice.
        if (void* w = filewatcher_new_callback(root_changed, nullptr, root, nullptr)) {
            filewatcher_start(w);
            s_watchers.push_back(w);
        }
    }
}

// Package folders of every root, in root order, then folder order.
std::vector<short> package_folders()
{
    // Nothing is kept between calls, so an added or removed package shows at the next call, at the
    // cost of reading each root again.
    std::vector<short> out;
    for (short root : s_package_paths) {
        t_folderiter* it = path_openfolder(root);
        if (!it)
            continue;
        char name[MAX_PATH_CHARS];
        t_fourcc type = 0;
        // Names are gathered first and resolved after path_closefolder, so no lookup runs while
        // the folder is being walked.
        std::vector<std::string> names;
        while (path_foldernextfile(it, &type, name, 0))
            if (type == QOR_FOURCC('f', 'o', 'l', 'd'))
                names.emplace_back(name);
        path_closefolder(it);
        for (const auto& n : names) {
            short id = 0;
            if (path_getpath(root, n.c_str(), &id) == 0)
                out.push_back(id);
        }
    }
    return out;
}

}  // namespace

QOR_BEGIN_C

void packages_parselist(const char* text, long length, bool (*fn)(const char*, void*), void* arg)
{
    if (!text || length <= 0 || !fn)
        return;
    std::string entry;
    long i = 0;
    // The text "/a;", a line break, then "/b;/c" calls fn with "/a" and "/b".
    while (i < length) {
        char c = text[i];
        if (c == ';') {
            // Empty or overlong entries are passed over without ending the walk. The buffer is
            // used again for the next entry, so fn must copy what it keeps.
            if (!entry.empty() && entry.size() < MAX_PATH_CHARS && !fn(entry.c_str(), arg))
                return;
            entry.clear();
            ++i;
            // Line breaks are dropped just here, after a semicolon; elsewhere they become part of
            // the entry.
            while (i < length && (text[i] == '\r' || text[i] == '\n'))
                ++i;
            continue;
        }
        if (c == 0)
            break;
        entry += c;
        ++i;
    }
    // text after the last ';' is ignored
}

// Returns a new list, or null; the caller releases it with linklist_chuck. The folder extra asks
// for comes first: a negative extra is itself a folder id, a positive one asks for the folder
// path_sysnameinpath finds under the subfolder's name, and 0 adds none.
t_linklist* packages_createsubpathlist(const char* subfolder, short extra)
{
    find_roots();
    t_linklist* list = linklist_new();
    if (!list)
        return nullptr;
    // The entries are folder numbers in pointer form, not objects, and the flag marks them as
    // plain data.
    linklist_flags(list, OBJ_FLAG_DATA);
    auto add = [&](short id) { linklist_append(list, reinterpret_cast<void*>(static_cast<t_ptr_int>(id))); };
    if (extra < 0) {
        add(extra);
    } else if (extra > 0 && subfolder) {
        short named = 0;
        if (path_sysnameinpath(subfolder, &named) == 0)
            add(named);
    }
    if (!subfolder)
        return list;
    for (short pkg : package_folders()) {
        // A single dot stands for the package folder itself, with no lookup.
        if (std::strcmp(subfolder, ".") == 0) {
            add(pkg);
            continue;
        }
        short sub = 0;
        if (path_getpath(pkg, subfolder, &sub) == 0)
            add(sub);
    }
    return list;
}

void packages_path_build(void)
{
    find_roots();
    // Names outside, packages inside: the "examples" folders of all packages go in before the
    // first "externals" folder.
    for (const char* name : k_searchpaths) {
        t_linklist* list = packages_createsubpathlist(name, 0);
        if (!list)
            continue;
        t_atom_long n = linklist_getsize(list);
        for (t_atom_long i = 0; i < n; ++i) {
            auto id = static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(list, i)));
            path_build(&g_path_pathlist_search, id, 1);
        }
        linklist_chuck(list);
    }
    if (!s_package_infos)
        s_package_infos = dictionary_new();
    for (short pkg : package_folders()) {
        char name[MAX_FILENAME_CHARS];
        t_pathobject* p = path_indexlookup(pkg);
        if (!p || pathobject_getname(p, name) != 0)
            continue;
        t_dictionary* info = nullptr;
        // The file has to exist, read without error and give a dictionary; otherwise the package
        // gets a new one that holds its folder name.
        if (path_exists(pkg, "package-info.json") && dictionary_read("package-info.json", pkg, &info) == 0 && info) {
            // read
        } else {
            info = dictionary_new();
            dictionary_appendsym(info, QOR_CSYM(name), gensym(name));
        }
        // Removing first makes a rebuild replace the entry; of two packages with one name, the
        // info of the later one stays.
        dictionary_deleteentry(s_package_infos, gensym(name));
        dictionary_appenddictionary(s_package_infos, gensym(name), reinterpret_cast<t_object*>(info));
    }
}

// Compares the folder name exactly, letter case included; the first match in root order wins, and
// 0 means none.
short packages_getpackagepath(const char* name)
{
    if (!name)
        return 0;
    find_roots();
    for (short pkg : package_folders()) {
        char last[MAX_FILENAME_CHARS];
        t_pathobject* p = path_indexlookup(pkg);
        if (p && pathobject_getname(p, last) == 0 && std::strcmp(last, name) == 0)
            return pkg;
    }
    return 0;
}

// Gives the caller a dictionary apart from the shared one, empty as long as packages_path_build
// has not run.
t_dictionary* packages_cloneinfo(void)
{
    t_dictionary* copy = dictionary_new();
    if (s_package_infos && copy)
        dictionary_copyunique(copy, s_package_infos);
    return copy;
}

void packages_getsubpathcontents(const char* subfolder, const char* suffix, short extra, t_linklist** list,
                                 t_dictionary** dict)
{
    // Cleared before the checks, so an early return leaves the caller with null rather than an old
    // pointer.
    if (list)
        *list = nullptr;
    if (dict)
        *dict = nullptr;
    if (!subfolder || !suffix)
        return;
    t_linklist* folders = packages_createsubpathlist(subfolder, extra);
    if (!folders)
        return;
    // {file name, base name, folder} of each file, first of its base name only
    struct Found {
        t_symbol* file;
        t_symbol* base;
        short path;
    };
    std::vector<Found> found;
    std::unordered_set<t_symbol*> seen;
    t_atom_long n = linklist_getsize(folders);
    size_t sl = std::strlen(suffix);
    for (t_atom_long i = 0; i < n; ++i) {
        auto id = static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(folders, i)));
        t_folderiter* it = path_openfolder(id);
        if (!it)
            continue;
        char name[MAX_PATH_CHARS];
        t_fourcc type = 0;
        while (path_foldernextfile(it, &type, name, 0)) {
            const char* dot = std::strrchr(name, '.');
            // The comparison starts at the last dot, so suffix must bring its dot and hold no
            // other: ".json" matches "a.b.json", ".b.json" does not.
            if (!dot || std::strcmp(dot, suffix) != 0)
                continue;
            // For "demo.json" and ".json" this keeps 9 - 5 = 4 characters, "demo"; the match above
            // ensures that the name is no shorter than the suffix.
            std::string base(name, std::strlen(name) - sl);
            t_symbol* key = gensym(base.c_str());
            // The first file found keeps the name, and since the extra folder leads the list, its
            // files win over those of the packages.
            if (!seen.insert(key).second) {
                warn("multiple %s files named '%s', only the first one will be used", subfolder, base.c_str());
                continue;
            }
            found.push_back({gensym(name), key, id});
        }
        path_closefolder(it);
    }
    if (dict) {
        // handed out ordered by the lower-cased first letter of the file name;
        // files of the same first letter keep the order they were found in
        auto first = [](const Found& f) { return std::tolower(static_cast<unsigned char>(f.file->s_name[0])); };
        std::stable_sort(found.begin(), found.end(),
                         [&](const Found& a, const Found& b) { return first(a) < first(b); });
        t_dictionary* d = dictionary_new();
        for (const Found& f : found) {
            t_atom rec[3];
            atom_setsym(rec, f.file);
            atom_setsym(rec + 1, f.base);
            atom_setlong(rec + 2, f.path);
            dictionary_appendatoms(d, f.base, 3, rec);
        }
        *dict = d;
    }
    // The folder list passes to a caller who asked for it, who then has to release it; otherwise
    // it ends here.
    if (list)
        *list = folders;
    else
        linklist_chuck(folders);
}

// Wants a subfolder symbol, with an extra number if needed, and answers -1 without the symbol. If
// no folder is found it answers 0 and leaves rv alone.
t_atom_long packages_getsubpaths(t_object*, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM)
        return -1;
    short extra = argc > 1 && atom_gettype(argv + 1) == A_LONG ? static_cast<short>(atom_getlong(argv + 1)) : 0;
    t_linklist* list = packages_createsubpathlist(atom_getsym(argv)->s_name, extra);
    if (!list)
        return 0;
    std::vector<t_atom> texts;
    t_atom_long n = linklist_getsize(list);
    for (t_atom_long i = 0; i < n; ++i) {
        auto id = static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(list, i)));
        char text[MAX_PATH_CHARS];
        if (path_topathname(id, nullptr, text) != 0)
            continue;
        t_atom a;
        atom_setsym(&a, gensym(text));
        texts.push_back(a);
    }
    linklist_chuck(list);
    if (!texts.empty() && rv)
        atom_setobj(rv, atomarray_new(static_cast<long>(texts.size()), texts.data()));
    return 0;
}

void packagewatcher_filechanged(t_object*, const char*, short)
{
    // The search path comes first, so that the menu is made again with the new packages already in
    // place.
    packages_path_build();
    extras_update();
}

void extras_update(void)
{
    // The Extras menu belongs to the interface commands: the qor object's
    // "refreshmenu" with "extra" makes its folder list again.
    auto* q = static_cast<t_object*>(gensym("qor")->s_thing);
    // While no qor object is bound, or when it lacks the message, the refresh is skipped.
    if (q && zgetfn(q, gensym("refreshmenu")))
        object_method(q, gensym("refreshmenu"), gensym("extra"));
}

void packages_initsupportfolder(void) {}

// Both symbols are set even for null arguments, since the compare function reads name without a
// check. The record is released with package_file_free.
t_package_file* package_file_new(const char* name, const char* basename, short path)
{
    auto* f = reinterpret_cast<t_package_file*>(sysmem_newptrclear(sizeof(t_package_file)));
    if (!f)
        return nullptr;
    f->name = gensym(name ? name : "");
    f->basename = gensym(basename ? basename : "");
    f->path = path;
    return f;
}

void package_file_free(t_package_file* f)
{
    if (f)
        sysmem_freeptr(f);
}

// A null record or an empty name counts as 0 and sorts before any letter. "Beta" against "alpha"
// compares 98 with 97 and gives 1; "apple" against "Avocado" gives 0.
long package_file_alphabetical_cmpfn(const t_package_file* a, const t_package_file* b)
{
    // by the lower-cased first letter of the file name only
    int x = a && a->name->s_name[0] ? std::tolower(static_cast<unsigned char>(a->name->s_name[0])) : 0;
    int y = b && b->name->s_name[0] ? std::tolower(static_cast<unsigned char>(b->name->s_name[0])) : 0;
    return x < y ? -1 : x > y ? 1 : 0;
}

QOR_END_C
