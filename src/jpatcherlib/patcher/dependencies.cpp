// Patcher dependencies. A patcher keeps the files it declares it needs (name
// and four-char type, `fold` for a folder), saved as "dependencies" unless it
// belongs to a project. Its dependency list ("dependencylist") is built by
// walking the patcher: the declared files (explicit only for the patcher's own
// declarations), the plug-in files of its boxes' classes, the files its boxes
// report through "fileusage", the files of its subpatchers, and the files
// inside declared folders (flag 0x2 while found only there). A top-level
// patcher writes the list as "dependency_cache", then the plug-in externals
// its boxes use.
//
// Main thread.
#include "jpatcherlib/patcher/dependencies.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/app/filedialog.h"
#include "core/files/classproperty.h"
#include "core/files/loader_patcher.h"
#include "core/files/path_internal.h"
#include "core/files/xpcoll.h"
#include "core/values/string_atom.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_inner.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "qor/qor.h"

namespace {

// Packs four characters into one number, the first in the highest byte: "fold" becomes 0x666F6C64.
// The array length of 5 (four characters and the zero) makes a code of another length fail to
// compile, and the casts keep bytes above 127 from spreading their sign.
constexpr t_fourcc fourcc(const char (&t)[5])
{
    return (static_cast<t_fourcc>(static_cast<unsigned char>(t[0])) << 24) |
           (static_cast<t_fourcc>(static_cast<unsigned char>(t[1])) << 16) |
           (static_cast<t_fourcc>(static_cast<unsigned char>(t[2])) << 8) | static_cast<unsigned char>(t[3]);
}
constexpr t_fourcc kFold = fourcc("fold");
constexpr t_fourcc kJSON = fourcc("JSON");
constexpr t_fourcc kTEXT = fourcc("TEXT");
constexpr t_fourcc kQorb = fourcc("qorb");
constexpr t_fourcc kAPPL = fourcc("APPL");
constexpr t_fourcc kILaX = fourcc("iLaX");
constexpr t_fourcc kQz64 = fourcc("qz64");

// One file or folder the patcher needs. The struct comes from object_alloc, which runs no C++
// constructor, so the vector is held by pointer, made in dependency_new and deleted in
// dependency_free.
struct t_dependency {
    // Has to stay the first member: the exported functions cast between t_object pointers and this
    // struct.
    t_object ob;
    t_symbol* name;
    // 0 when the type could not be determined.
    t_fourcc type;
    // Symbols of those that asked for the file: patcher file names, class file names or folder
    // names, without repeats and in the order first met.
    std::vector<t_symbol*>* sources;
    t_atom_long flags;
    // Folder id, 0 when the file was not located. Such an entry stays in the list, but it is left
    // out of the dependency cache and cannot be added to a collective.
    short path;
    // The date and size are read when the entry is made and stay 0 for a file that was not
    // located.
    t_uint64 moddate;
    t_uint64 size;
};

// The list with the state of the walk that fills it. The functions of the walk pass source and
// folderwalk to each other through this struct, so whoever changes one must put it back.
struct t_dependencylist {
    t_object ob;
    // Not owned: dependencylist_free leaves the patcher alone.
    t_jpatcher* patcher;
    std::vector<t_dependency*>* list;
    // Who is asking at this point of the walk. Functions that receive no source of their own take
    // this one.
    t_symbol* source;
    // Nonzero while the files of a declared folder are being added; add_dependency then marks new
    // entries as found only there.
    char folderwalk;
    // The old entries while dependencylist_refresh builds new ones; null otherwise.
    std::vector<t_dependency*>* previous;
};

t_class* s_dependency_class = nullptr;
t_class* s_dependencylist_class = nullptr;

t_dependency* dependency_new(t_symbol* name, t_fourcc type)
{
    auto* d = static_cast<t_dependency*>(object_alloc(s_dependency_class));
    if (!d)
        return nullptr;
    d->name = name;
    d->type = type;
    d->sources = new std::vector<t_symbol*>();
    d->flags = 0;
    d->path = 0;
    d->moddate = 0;
    d->size = 0;
    return d;
}

// Deletes the vector only. The symbols in it are shared and not owned by the entry.
void dependency_free(t_dependency* d)
{
    delete d->sources;
    d->sources = nullptr;
}

// A linear search keeps the sources free of repeats; symbols are unique per text, so comparing
// pointers is enough. A null source is ignored.
void dependency_addsource(t_dependency* d, t_symbol* s)
{
    if (!s || !d->sources)
        return;
    for (t_symbol* have : *d->sources)
        if (have == s)
            return;
    d->sources->push_back(s);
}

// "sources" (read only): the sources' symbols, into the caller's atoms when
// it offers enough of them (-1 when it offers too few), else a new array.
t_errorcode dependency_attrgetsources(t_dependency* d, t_object*, long* ac, t_atom** av)
{
    if (!ac || !av)
        return QOR_ERR_INVALID_PTR;
    const long n = d->sources ? static_cast<long>(d->sources->size()) : 0;
    // With three sources, a caller offering two atoms gets the error and its atoms stay untouched.
    // A caller offering none gets a new block with room for at least one atom, so the pointer is
    // valid even when the count is 0.
    if (*ac > 0 && *av) {
        if (*ac < n)
            return QOR_ERR_GENERIC;
    } else {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(std::max<long>(n, 1) * sizeof(t_atom))));
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
    }
    for (long i = 0; i < n; ++i)
        atom_setsym(*av + i, (*d->sources)[static_cast<size_t>(i)]);
    *ac = n;
    return QOR_ERR_NONE;
}

// "path": the folder's path id as a number.
t_errorcode dependency_attrgetpath(t_dependency* d, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setlong(*av, d->path);
    *ac = 1;
    return QOR_ERR_NONE;
}

// Takes an integer atom only and stores the number alone; type, date and size of the entry are not
// read again for the new folder.
t_errorcode dependency_attrsetpath(t_dependency* d, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av || atom_gettype(av) != A_LONG)
        return QOR_ERR_GENERIC;
    d->path = static_cast<short>(atom_getlong(av));
    return QOR_ERR_NONE;
}

// Frees the entries together with the vector, so entry pointers handed out earlier by
// dependencylist_getindex are dead afterwards.
void free_entries(std::vector<t_dependency*>* v)
{
    if (!v)
        return;
    for (t_dependency* d : *v)
        object_free(d);
    delete v;
}

bool is_plugin_type(t_fourcc t)
{
    return t == kILaX || t == kQz64;
}

// Whether the entry is named so, or by the name plus "." and a suffix of one of the types.
bool names_match(const t_dependency* d, t_symbol* name, const t_fourcc* types, short ntypes)
{
    // Symbols are unique per text, so equal pointers mean equal names.
    if (d->name == name)
        return true;
    // For the name "drum" and the entry "drum.json" the first four characters agree and a dot
    // follows, so ".json" is compared with the suffixes of the wanted types, which include their
    // dot. It works in one direction: asking for "drum.json" does not find an entry named "drum".
    const size_t n = std::strlen(name->s_name);
    const char* have = d->name->s_name;
    if (std::strncmp(have, name->s_name, n) != 0 || have[n] != '.')
        return false;
    for (short i = 0; i < ntypes; ++i) {
        t_symbol* list[FILEFORMAT_MAXSUFFIXES];
        long listed = 0;
        fileformat_typetosuffix(types[i], list, &listed);
        // The loop is bounded by both the reported count and the size of the array, so a larger
        // count cannot lead past its end.
        for (long k = 0; k < listed && k < FILEFORMAT_MAXSUFFIXES; ++k)
            if (list[k] && std::strcmp(have + n, list[k]->s_name) == 0)
                return true;
    }
    return false;
}

// The first entry that matches the name and types.
t_dependency* find_named(t_dependencylist* x, t_symbol* name, const t_fourcc* types, short ntypes)
{
    if (!x || !x->list || !name)
        return nullptr;
    // The order of the list decides: if a plain name could match several entries, the one added
    // first wins.
    for (t_dependency* d : *x->list)
        if (names_match(d, name, types, ntypes))
            return d;
    return nullptr;
}

// Declared ahead because the walk is recursive: appendpatcher adds dependencies, add_dependency
// investigates new ones, and investigating a patcher file or a folder leads back to both
// functions.
void appendpatcher(t_dependencylist* x, t_jpatcher* p, t_symbol* source);
t_dependency* add_dependency(t_dependencylist* x, t_symbol* name, short path, const t_fourcc* types, short ntypes,
                             t_atom_long flagsadd, t_symbol* source, bool noinvestigate);

// A patcher file the list names (declared, or reported by an object) is
// loaded unseen, walked with its own name as the source, and freed. The
// abstractions of boxes are walked as the subpatchers that hold them.
void investigate_patcher(t_dependencylist* x, t_dependency* d)
{
    // Only located files of the three types a patcher may be stored as are looked into. The kind
    // test below sorts out files of these types that hold something else.
    if (!d->path || (d->type != kJSON && d->type != kTEXT && d->type != kQorb))
        return;
    t_symbol* kind = nullptr;
    if (filekind_getname(d->name->s_name, d->path, &kind) != 0 || kind != gensym("patcher"))
        return;
    // The default folder is noted before the load and put back straight after it, so the walk goes
    // on looking up names from the folder it was in.
    const short saveddefault = path_getdefault();
    auto* loaded = static_cast<t_object*>(primload(d->name->s_name, d->path));
    path_setdefault(saveddefault, 0);
    if (!loaded)
        return;   // a file that cannot be loaded is simply not walked
    // The loader answers a general object, so its class is checked before it is treated as a
    // patcher.
    if (jpatcher_is_patcher(loaded))
        appendpatcher(x, reinterpret_cast<t_jpatcher*>(loaded), d->name);
    // The entries gathered from the loaded patcher keep symbols and numbers, not pointers into it,
    // so it can be freed as soon as it has been walked.
    object_free(loaded);
}

// Called once for a new entry. Files go to investigate_patcher; for a folder the files directly
// inside it are added as entries of their own.
void investigate(t_dependencylist* x, t_dependency* d)
{
    if (d->type != kFold) {
        investigate_patcher(x, d);
        return;
    }
    // path_frompathname writes the file part back into its buffer, so it gets a copy and the
    // symbol's text is left alone.
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof(name), "%s", d->name->s_name);
    short folder = 0;
    // Something left in the name means the last part was not resolved as a folder. The name is
    // then copied afresh, since the first attempt changed it, and looked up in the search path.
    if (path_frompathname(name, &folder, name) != 0 || name[0]) {
        // a folder of the search list named so
        std::snprintf(name, sizeof(name), "%s", d->name->s_name);
        if (nameinpath(name, &folder) != 0)
            return;
    }
    t_folderiter* it = path_openfolder(folder);
    if (!it)
        return;
    char file[MAX_FILENAME_CHARS];
    t_fourcc type = 0;
    // The names are collected and the folder closed before the first one is added. Adding may load
    // patchers and open other folders, and this way no iterator stays open through that recursion.
    std::vector<std::pair<std::string, t_fourcc>> found;
    // Applications, subfolders and names that start with a dot are left out, so the walk does not
    // go down into nested folders.
    while (path_foldernextfile(it, &type, file, 0))
        if (type != kAPPL && type != kFold && file[0] != '.')
            found.emplace_back(file, type);
    path_closefolder(it);
    t_symbol* saved = x->source;
    for (auto& [f, t] : found) {
        // Set again for each file, because a folder walk nested inside add_dependency sets it back
        // to 0 when it ends.
        x->folderwalk = 1;
        // The type reported by the folder is the one type asked for, and the folder's own name
        // becomes the source.
        add_dependency(x, gensym(f.c_str()), folder, &t, 1, 0, d->name, false);
        x->folderwalk = 0;
    }
    x->source = saved;
}

// Finds the entry for a name or makes it, then adds flags and source in either case, so several
// users of a file share one entry. A null or empty name gives null; types may be null when ntypes
// is 0, which leaves the search open to all types.
t_dependency* add_dependency(t_dependencylist* x, t_symbol* name, short path, const t_fourcc* types, short ntypes,
                             t_atom_long flagsadd, t_symbol* source, bool noinvestigate)
{
    if (!x || !name || !name->s_name[0])
        return nullptr;
    t_dependency* d = find_named(x, name, types, ntypes);
    if (!d) {
        t_fourcc type = 0;
        char text[MAX_PATH_CHARS];
        std::snprintf(text, sizeof(text), "%s", name->s_name);
        t_symbol* resolved = name;
        short found = path;
        // A caller that knows the folder is taken at its word: the file is not searched for, and
        // its type is read from the file itself.
        if (path) {
            t_fileinfo info{};
            if (path_fileinfo(text, path, &info) == 0)
                type = info.type;
        } else {
            bool folder = false;
            for (short i = 0; i < ntypes; ++i)
                folder |= types[i] == kFold;
            // A folder is not searched for here. It stays at path 0, and investigate resolves the
            // name when it lists the contents.
            if (folder) {
                type = kFold;
            } else if (locatefile_extended(text, &found, &type, ntypes ? types : nullptr, ntypes) == 0) {
                // The search writes the name it found into the buffer, and that may carry a suffix
                // the request did not have. This is why names_match accepts a name without its
                // suffix: the next request for the short name finds this entry.
                resolved = gensym(text);
            } else {
                // A file that is not found still gets an entry. Its type is known only when a
                // single type was asked for: a request for the two plug-in types leaves 0, a
                // request for one type keeps that type.
                found = 0;
                type = ntypes == 1 ? types[0] : 0;
            }
        }
        d = dependency_new(resolved, type);
        if (!d)
            return nullptr;
        d->path = found;
        if (found && type != kFold) {
            t_uint64 cr = 0, mod = 0, access = 0, size = 0;
            if (path_getfiledatesandsize(resolved->s_name, found, &cr, &mod, &access, &size) == 0) {
                d->moddate = mod;
                d->size = size;
            }
        }
        // Set at creation alone. A file that a box already brought in does not gain the flag when
        // a folder walk meets it later.
        if (x->folderwalk)
            d->flags = DEPENDENCY_FLAG_FROMONLYFOLDER;
        // Must come before investigate: two patcher files that declare each other are stopped
        // here, because the second request finds the entry and does not open the file again. The
        // list holds pointers, so d stays valid while the nested walk makes the list grow.
        x->list->push_back(d);
        if (!noinvestigate)
            investigate(x, d);
    }
    d->flags |= flagsadd;
    // Reached from outside a folder walk, the file is no longer found only there. A file first met
    // in a declared folder has 0x2, and loses it when a box asks for it later.
    if (!x->folderwalk)
        d->flags &= ~static_cast<t_atom_long>(DEPENDENCY_FLAG_FROMONLYFOLDER);
    // Without a source the empty symbol is recorded, so an entry made here has at least one
    // source.
    dependency_addsource(d, source ? source : ps_empty);
    return d;
}

// Names the source for files that an object reports: the class's file name when it has one,
// otherwise the class name.
t_symbol* class_filename(t_object* o)
{
    t_class* c = object_class(o);
    return c && c->c_filename ? c->c_filename : object_classname(o);
}

// Gathers what one box needs in three steps: the file its class came from, the files the object
// reports, and the patchers inside it. Each step goes through add_dependency, so files shared by
// several boxes are merged.
void appendbox(t_dependencylist* x, t_jbox* b)
{
    // A box without a separate object stands for itself.
    t_object* o = jbox_getobject(b);
    if (!o)
        o = &b->b_ob;
    t_class* c = object_class(o);
    if (c && class_getpath(c)) {
        char file[MAX_FILENAME_CHARS];
        if (nametab_filename(file, c->c_sym) == 0 && file[0]) {
            // Both plug-in types are allowed, because the class name does not say in which form
            // the file exists on disk.
            const t_fourcc types[] = {kILaX, kQz64};
            add_dependency(x, gensym(file), 0, types, 2, 0, x->source ? x->source : ps_empty, false);
        }
    }
    static t_symbol* const s_makecollective = gensym("makecollective");
    static t_symbol* const s_fileusage = QOR_CSYM(fileusage);
    if (zgetfn(o, s_makecollective))
        object_method(o, s_makecollective);
    // The object writes messages into a buffer, and evaluating that buffer sends those addressed
    // to "#CX" to this list, where methods such as list_addfile enter the files.
    if (zgetfn(o, s_fileusage)) {
        t_binbuf* bb = binbuf_new();
        if (bb) {
            object_method(o, s_fileusage, bb);
            t_symbol* saved = x->source;
            // list_addfile and its relatives take the source from the list, so the reporting class
            // is put there for the time of the evaluation.
            x->source = class_filename(o);
            t_symbol* cx = gensym("#CX");
            // The former binding is saved and restored because evaluations nest: a reported
            // patcher file is loaded and walked at once, and its own boxes bind "#CX" again before
            // this evaluation has finished.
            void* savedcx = cx->s_thing;
            cx->s_thing = &x->ob;
            binbuf_eval(bb, 0, nullptr, nullptr);
            cx->s_thing = static_cast<t_object*>(savedcx);
            x->source = saved;
            object_free(bb);
        }
    }
    for (long i = 0; i < 64; ++i) {
        // Passed by address, so the call gets a copy and cannot disturb the loop counter.
        long index = i;
        t_object* sub = object_subpatcher(o, &index, nullptr);
        if (!sub || !jpatcher_is_patcher(sub))
            break;
        auto* sp = reinterpret_cast<t_jpatcher*>(sub);
        // An object that answers with the patcher its own box sits in would send the walk round in
        // circles, so the search ends here.
        if (sp == b->b_patcher)
            break;
        t_symbol* file = sp->p_filename;
        if (file && file != ps_empty && file->s_name[0]) {
            const t_fourcc types[] = {kJSON, kTEXT, kQorb};
            // The last argument keeps add_dependency from loading the file: the patcher is already
            // in memory and is walked directly in the next step.
            add_dependency(x, file, sp->p_vol, types, 3, 0, x->source ? x->source : ps_empty, true);
            appendpatcher(x, sp, file);
        } else {
            // A patcher saved inside its parent has no file of its own, so what it needs is
            // credited to the source in force.
            appendpatcher(x, sp, x->source);
        }
    }
}

// Walks one patcher: its declared files first, then its boxes. It changes the default folder and
// the list's source for that time and restores both at the end, so an early return added in
// between would have to do the same.
void appendpatcher(t_dependencylist* x, t_jpatcher* p, t_symbol* source)
{
    // Patchers of a class namespace other than the box one are not walked; a missing or empty
    // namespace counts as the box namespace.
    if (!p || (p->p_classnamespace && p->p_classnamespace != ps_box && p->p_classnamespace != ps_empty))
        return;
    const short savedpath = path_getdefault();
    // The patcher's own folder becomes the default while its names are looked up, and its file
    // name takes precedence over the source the caller passed.
    if (p->p_vol) {
        if (p->p_filename && p->p_filename != ps_empty)
            source = p->p_filename;
        path_setdefault(p->p_vol, 0);
    }
    if (!source || source == ps_empty)
        source = x->source ? x->source : ps_empty;
    t_symbol* saved = x->source;
    x->source = source;
    const long n = jpatcher_getnumdependencies(p);
    for (long i = 0; i < n; ++i) {
        t_symbol* name = nullptr;
        t_fourcc type = 0;
        if (jpatcher_getdependencyat(p, i, &name, &type) != 0 || !name)
            continue;
        // A declaration without a type gets one from its name. If that gives nothing either, the
        // search runs without a type restriction.
        if (!type)
            fileformat_type(name->s_name, &type);
        add_dependency(x, name, 0, type ? &type : nullptr, type ? 1 : 0,
                       p == x->patcher ? DEPENDENCY_FLAG_EXPLICIT : 0, source, false);
    }
    for (void* item : jpatcher_list_items(p->p_boxes))
        appendbox(x, static_cast<t_jbox*>(item));
    // Restored so that the remaining boxes of an enclosing patcher are credited to the right
    // source again.
    x->source = saved;
    path_setdefault(savedpath, 0);
}

// "addfile" flags name path, "addfilename" flags name, "addfiletype" flags name path type.
void list_addfile(t_dependencylist* x, t_atom_long flags, t_symbol* name, t_atom_long path)
{
    // Reports with the lowest bit set are not entered in the list; list_addfiletype keeps the same
    // rule.
    if (flags & 1)
        return;
    t_fourcc types[11];
    short n = 0;
    typelist_make(types, TYPELIST_EXTERNALS | TYPELIST_PATCHERS, &n);
    add_dependency(x, name, static_cast<short>(path), types, n, 0, x->source ? x->source : ps_empty, false);
}

void list_addfilename(t_dependencylist* x, t_atom_long flags, t_symbol* name)
{
    // Path 0 stands for an unknown folder, so add_dependency searches for the name.
    list_addfile(x, flags, name, 0);
}

void list_addfiletype(t_dependencylist* x, t_atom_long flags, t_symbol* name, t_atom_long path, t_symbol* type)
{
    // Unlike list_addfile, which allows the external and patcher types, this one looks for the
    // single type the object names.
    if (flags & 1)
        return;
    t_fourcc t = 0;
    fileformat_symtofiletype(type, &t);
    add_dependency(x, name, static_cast<short>(path), &t, 1, 0, x->source ? x->source : ps_empty, false);
}

bool excluded_from_collectives(const t_dependency* d)
{
    static t_symbol* const s_factory = gensym("ybkfactoryexternal");
    static t_symbol* const s_exclude = gensym("ybkexcludefromcollectives");
    static t_symbol* const s_yes = gensym("yes");
    // Either property with the value "yes" is enough. The question goes by file name, so it needs
    // no instance of the class.
    return d && d->name &&
           (classfilename_getproperty(d->name, s_factory) == s_yes ||
            classfilename_getproperty(d->name, s_exclude) == s_yes);
}

// A zeroed block made once and kept: a low-priority build always holds one
// low-priority entry.
t_handle fake_block()
{
    static t_handle h = nullptr;
    if (!h)
        h = sysmem_newhandleclear(16);
    return h;
}

// Adds the entries of the list to an open collective. Bit 1 of flags leaves out excluded
// externals, bit 2 marks the entries as low priority (0x20). A file that cannot be added is
// reported in the console and the work goes on; the answer is 0 in that case too.
t_atom_long list_buildcollective(t_dependencylist* x, t_xpcoll* coll, t_atom_long flags)
{
    if (!x || !coll)
        return 0;
    const t_atom_long entryflags = (flags & 2) ? 0x20 : 0;
    for (t_dependency* d : *x->list) {
        if ((flags & 1) && excluded_from_collectives(d))
            continue;
        // A folder is no file to add; the files found inside it are entries of their own.
        if (d->path && d->type == kFold)
            continue;
        if (d->path) {
            post("Adding file %s\n", d->name->s_name);
            // Success goes on to the next entry. A failure falls through to the message below,
            // which also serves entries that were never located.
            if (xpcoll_addfile(coll, d->name->s_name, d->name->s_name, d->path, d->type, d->moddate,
                               entryflags) == 0)
                continue;
        }
        post("Unable to add %s!\n", d->name->s_name);
    }
    if ((flags & 2) && !xpcoll_haslowpriority(coll)) {
        cpost("adding the fake data thingie\n");
        if (t_handle h = fake_block())   // its bytes are written; the block stays ours
            xpcoll_addhandle(coll, h, gensym("fff888aaakkkeee"), fourcc("bJAM"), 0, 0, 0x20,
                             systime_seconds());
    }
    return 0;
}

// Applies the same two tests as list_buildcollective, so it counts the entries a build would try.
// Files that were not located are included: one located folder, one located file and one missing
// file give 2.
t_atom_long list_getfilteredsize(t_dependencylist* x, t_atom_long flags)
{
    if (!x || !x->list)
        return 0;
    t_atom_long n = 0;
    for (t_dependency* d : *x->list)
        if (!(d->path && d->type == kFold) && !((flags & 1) && excluded_from_collectives(d)))
            ++n;
    return n;
}

// Calls the function with the entry and the caller's argument. The loop runs over the live vector,
// so the function must not add entries or refresh the list.
void list_funall(t_dependencylist* x, method fn, void* arg)
{
    if (!x || !x->list || !fn)
        return;
    for (t_dependency* d : *x->list)
        reinterpret_cast<void (*)(t_object*, void*)>(reinterpret_cast<void*>(fn))(&d->ob, arg);
}

// Accepts "copyfolder" and "makefolder" from an object's report without entering anything in the
// list.
void list_ignore(t_dependencylist*, t_symbol*, long, t_atom*) {}

void dependencylist_free(t_dependencylist* x)
{
    free_entries(x->list);
    x->list = nullptr;
    free_entries(x->previous);
    x->previous = nullptr;
}

// Takes a snapshot of the pointers in list order, so a position in the vector is also the record's
// index in the linked list. The records themselves still belong to the patcher.
std::vector<t_jpatcherdependency*> records(t_jpatcher* p)
{
    std::vector<t_jpatcherdependency*> out;
    if (p && p->p_dependencies)
        for (void* item : jpatcher_list_items(p->p_dependencies))
            out.push_back(static_cast<t_jpatcherdependency*>(item));
    return out;
}

// Type 0 asks for the name alone and finds the first record with it. A null patcher has no records
// and gives -1.
long find_record(t_jpatcher* p, t_symbol* name, t_fourcc type)
{
    const auto all = records(p);
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i]->name == name && (type == 0 || all[i]->type == type))
            return static_cast<long>(i);
    return -1;
}

t_symbol* type_name(t_fourcc type)
{
    t_symbol* s = nullptr;
    fileformat_filetypetosym(type, &s);
    // A type without a name becomes the empty symbol, so callers may use the text without a null
    // test.
    return s ? s : ps_empty;
}

// Collects the class symbol of each plug-in external once, in the order met, going down into inner
// patchers. The depth limit ends the recursion even if patchers were to contain each other.
void collect_externals(t_jpatcher* p, std::vector<t_symbol*>& out, int depth)
{
    if (!p || depth > 64)
        return;
    static t_symbol* const s_factory = gensym("ybkfactoryexternal");
    static t_symbol* const s_exclude = gensym("ybkexcludefromcollectives");
    static t_symbol* const s_yes = gensym("yes");
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        auto* b = static_cast<t_jbox*>(item);
        t_object* o = jbox_getobject(b);
        if (!o)
            o = &b->b_ob;
        t_class* c = object_class(o);
        // A class with a path came from a file. Those marked with either exclusion property are
        // left out, the same two that excluded_from_collectives tests by file name.
        if (c && class_getpath(c) && class_getproperty(c, s_factory) != s_yes &&
            class_getproperty(c, s_exclude) != s_yes) {
            bool have = false;
            for (t_symbol* s : out)
                have |= s == c->c_sym;
            if (!have)
                out.push_back(c->c_sym);
        }
        jpatcher_each_inner(o, p, [&](t_jpatcher* sp) {
            // Inner patchers of another class namespace are skipped along with everything below
            // them.
            if (!sp->p_classnamespace || sp->p_classnamespace == ps_box)
                collect_externals(sp, out, depth + 1);
        });
    }
}

}  // namespace

QOR_BEGIN_C

t_object* dependencylist_new(t_jpatcher* p)
{
    // Null until dependencies_initclasses has run.
    if (!s_dependencylist_class)
        return nullptr;
    auto* x = static_cast<t_dependencylist*>(object_alloc(s_dependencylist_class));
    if (!x)
        return nullptr;
    x->patcher = p;
    // An empty list first, because dependencylist_refresh moves the present one aside before it
    // builds the new one.
    x->list = new std::vector<t_dependency*>();
    x->source = nullptr;
    x->folderwalk = 0;
    x->previous = nullptr;
    // The walk runs right here, so making a list may load patcher files from disk.
    dependencylist_refresh(&x->ob);
    return &x->ob;
}

// Builds the list anew from the patcher as it is now. Entry pointers obtained before this call are
// invalid after it. A list without a patcher is left as it is.
void dependencylist_refresh(t_object* list)
{
    auto* x = reinterpret_cast<t_dependencylist*>(list);
    if (!x || !x->patcher)
        return;
    free_entries(x->previous);
    // The old entries are set aside rather than freed, and go only when the walk has finished.
    x->previous = x->list;
    x->list = new std::vector<t_dependency*>();
    x->source = nullptr;
    appendpatcher(x, x->patcher, ps_empty);
    free_entries(x->previous);
    x->previous = nullptr;
}

long dependencylist_getsize(t_object* list)
{
    auto* x = reinterpret_cast<t_dependencylist*>(list);
    return x && x->list ? static_cast<long>(x->list->size()) : 0;
}

// The entry stays the list's property and lives until the next refresh or until the list is freed.
t_object* dependencylist_getindex(t_object* list, long index)
{
    auto* x = reinterpret_cast<t_dependencylist*>(list);
    if (!x || !x->list || index < 0 || index >= static_cast<long>(x->list->size()))
        return nullptr;
    return &(*x->list)[static_cast<size_t>(index)]->ob;
}

// Result pointers may be null for values the caller does not want. For a null dependency the
// wanted ones are set to null or 0.
void dependency_getinfo(t_object* dependency, t_symbol** name, t_fourcc* type, t_atom_long* flags, short* path)
{
    auto* d = reinterpret_cast<t_dependency*>(dependency);
    if (name)
        *name = d ? d->name : nullptr;
    if (type)
        *type = d ? d->type : 0;
    if (flags)
        *flags = d ? d->flags : 0;
    if (path)
        *path = d ? d->path : 0;
}

// The block is new and the caller's to free. With no sources, or no memory, the answer is 0 and
// the pointer null.
long dependency_getsources(t_object* dependency, t_atom** sources)
{
    auto* d = reinterpret_cast<t_dependency*>(dependency);
    if (sources)
        *sources = nullptr;
    if (!d || !sources || !d->sources || d->sources->empty())
        return 0;
    const long n = static_cast<long>(d->sources->size());
    *sources = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(n * sizeof(t_atom))));
    if (!*sources)
        return 0;
    for (long i = 0; i < n; ++i)
        atom_setsym(*sources + i, (*d->sources)[static_cast<size_t>(i)]);
    return n;
}

// Adds a declaration to the patcher itself; the walked list picks it up at its next refresh.
// Asking with type 0 is refused if the name exists with whatever type, while a named type is
// refused only if that same pair exists.
t_errorcode jpatcher_adddependency(t_jpatcher* p, t_symbol* name, t_fourcc type)
{
    if (!p || !name)
        return QOR_ERR_GENERIC;
    if (find_record(p, name, type) >= 0)
        return QOR_ERR_GENERIC;
    if (!p->p_dependencies) {
        p->p_dependencies = linklist_new();
        if (!p->p_dependencies)
            return QOR_ERR_GENERIC;
        // The records are plain memory blocks, not objects. The flag makes the linked list release
        // them as such, both when one is deleted and when the whole list is freed.
        linklist_flags(p->p_dependencies, OBJ_FLAG_MEMORY);
    }
    auto* r = reinterpret_cast<t_jpatcherdependency*>(sysmem_newptrclear(sizeof(t_jpatcherdependency)));
    if (!r)
        return QOR_ERR_GENERIC;
    r->name = name;
    r->type = type;
    linklist_append(p->p_dependencies, r);
    jpatcher_updatedependencies(p);
    return QOR_ERR_NONE;
}

// Type 0 removes the first record of that name. A null patcher ends here as well, because
// find_record answers -1 for it.
t_errorcode jpatcher_removedependency(t_jpatcher* p, t_symbol* name, t_fourcc type)
{
    const long i = find_record(p, name, type);
    if (i < 0)
        return QOR_ERR_GENERIC;
    return jpatcher_removedependencyat(p, i);
}

t_errorcode jpatcher_removedependencyat(t_jpatcher* p, long index)
{
    if (!p || !p->p_dependencies || index < 0 || index >= static_cast<long>(linklist_getsize(p->p_dependencies)))
        return QOR_ERR_GENERIC;
    linklist_deleteindex(p->p_dependencies, index);
    jpatcher_updatedependencies(p);
    return QOR_ERR_NONE;
}

long jpatcher_getdependencyindex(t_jpatcher* p, t_symbol* name, t_fourcc type)
{
    return find_record(p, name, type);
}

t_errorcode jpatcher_getdependencyat(t_jpatcher* p, long index, t_symbol** name, t_fourcc* type)
{
    // Cleared before the index is checked, so a failed call leaves null and 0 behind.
    if (name)
        *name = nullptr;
    if (type)
        *type = 0;
    const auto all = records(p);
    if (!p || !p->p_dependencies || index < 0 || index >= static_cast<long>(all.size()))
        return QOR_ERR_GENERIC;
    if (name)
        *name = all[static_cast<size_t>(index)]->name;
    if (type)
        *type = all[static_cast<size_t>(index)]->type;
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_setdependencyat(t_jpatcher* p, long index, t_symbol* name, t_fourcc type)
{
    const auto all = records(p);
    if (!p || !p->p_dependencies || index < 0 || index >= static_cast<long>(all.size()))
        return QOR_ERR_GENERIC;
    // The vector is a copy, but its pointers lead to the patcher's own records, so this changes
    // the declaration in place and keeps its position.
    all[static_cast<size_t>(index)]->name = name;
    all[static_cast<size_t>(index)]->type = type;
    return QOR_ERR_NONE;
}

long jpatcher_getnumdependencies(t_jpatcher* p)
{
    return p && p->p_dependencies ? static_cast<long>(linklist_getsize(p->p_dependencies)) : 0;
}

// Sends nothing to the dependencies editor; the "clear" command does that itself afterwards. The
// pointer is set to null so that the next declaration starts a new list.
void jpatcher_cleardependencies(t_jpatcher* p)
{
    if (!p || !p->p_dependencies)
        return;
    object_free(p->p_dependencies);
    p->p_dependencies = nullptr;
}

// The list belongs to the patcher and must not be freed by the caller. Each call walks the patcher
// again, so entries obtained from an earlier call are no longer valid.
t_object* jpatcher_getdependencylist(t_jpatcher* p)
{
    if (!p)
        return nullptr;
    if (p->p_dependencylist)
        dependencylist_refresh(p->p_dependencylist);   // the patcher may have changed since
    else
        p->p_dependencylist = dependencylist_new(p);
    return p->p_dependencylist;
}

// Drops the walked list alone; the declared files stay, and the next request builds a new list.
void jpatcher_cleardependencylist(t_jpatcher* p)
{
    if (p && p->p_dependencylist) {
        object_free(p->p_dependencylist);
        p->p_dependencylist = nullptr;
    }
}

// Tells an open editor that the declarations changed. Without an editor attached to the patcher it
// does nothing.
void jpatcher_updatedependencies(t_jpatcher* p)
{
    t_object* editor = nullptr;
    if (p && object_obex_lookup(p, gensym("dependencies_editor"), &editor) == QOR_ERR_NONE && editor) {
        // a command of the viewer: called with its typed arguments and an answer
        t_atom answer;
        object_method_typed(editor, gensym("updatedependencies"), 0, nullptr, &answer);
    }
}

void jpatcher_restoredependencies(t_jpatcher* p, t_dictionary* d)
{
    if (!p || !d)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    // Saved data without the entry clears the declarations. With the entry, the files are added to
    // those already present, and repeats are turned away by jpatcher_adddependency.
    if (dictionary_getatoms(d, gensym("dependencies"), &ac, &av) != QOR_ERR_NONE || !av) {
        jpatcher_cleardependencies(p);
        return;
    }
    for (long i = 0; i < ac; ++i) {
        // Elements that are no dictionaries, and below those without a name, are passed over, so
        // one malformed element does not stop the rest.
        if (atom_gettype(av + i) != A_OBJ || !atom_getobj(av + i) ||
            object_classname(atom_getobj(av + i)) != gensym("dictionary"))
            continue;
        auto* entry = static_cast<t_dictionary*>(atom_getobj(av + i));
        t_symbol* name = nullptr;
        t_symbol* typesym = nullptr;
        if (dictionary_getsym(entry, ps_name, &name) != QOR_ERR_NONE || !name)
            continue;
        // The type is optional; without it the record gets type 0, and appendpatcher derives one
        // from the name when it walks.
        dictionary_getsym(entry, gensym("type"), &typesym);
        t_fourcc type = 0;
        if (typesym)
            fileformat_symtofiletype(typesym, &type);
        // A patcher of a project keeps no declarations from here: its entries are turned into
        // folders and files of the project, provided they can be found on disk.
        if (!p->p_project) {
            jpatcher_adddependency(p, name, type);
        } else if (type == kFold) {
            char text[MAX_PATH_CHARS];
            std::snprintf(text, sizeof(text), "%s", name->s_name);
            short folder = 0;
            if (nameinpath(text, &folder) == 0)
                object_method(p->p_project, gensym("addfolder"), reinterpret_cast<void*>(static_cast<t_ptr_int>(folder)));
        } else {
            short path = 0;
            char file[MAX_FILENAME_CHARS];
            if (path_frompathname(name->s_name, &path, file) == 0)
                object_method(p->p_project, gensym("add"), gensym(file), reinterpret_cast<void*>(static_cast<t_ptr_int>(path)));
        }
    }
    // Sent once after the loop, not for each entry.
    if (p->p_project)
        object_method(p->p_project, gensym("update"));
}

void jpatcher_savedependencies(t_jpatcher* p, t_dictionary* d)
{
    // Nothing is written for a patcher in a project or without declarations, so the key is then
    // absent, which jpatcher_restoredependencies reads as no dependencies.
    if (!p || !d || p->p_project || jpatcher_getnumdependencies(p) == 0)
        return;
    std::vector<t_atom> entries;
    for (t_jpatcherdependency* r : records(p)) {
        t_dictionary* e = dictionary_new();
        if (!e)
            continue;
        dictionary_appendsym(e, ps_name, r->name);
        dictionary_appendsym(e, gensym("type"), type_name(r->type));
        t_atom a;
        atom_setobj(&a, e);
        entries.push_back(a);
    }
    if (t_atomarray* a = atomarray_new_owning(static_cast<long>(entries.size()), entries.data()))
        dictionary_appendatomarray(d, gensym("dependencies"), reinterpret_cast<t_object*>(a));
}

// Writes the files the walk found, then the externals. Subpatchers return at once, because the
// walk of the top-level patcher already covers them.
void jpatcher_doappenddependencycachetodictionary(t_jpatcher* p, t_dictionary* d, long filter)
{
    if (!p || !d || jpatcher_getparentpatcher(p))
        return;
    std::vector<t_atom> entries;
    auto add = [&](t_dictionary* e) {
        t_atom a;
        atom_setobj(&a, e);
        entries.push_back(a);
    };
    t_object* list = jpatcher_getdependencylist(p);
    const long n = dependencylist_getsize(list);
    for (long i = 0; i < n; ++i) {
        auto* dep = reinterpret_cast<t_dependency*>(dependencylist_getindex(list, i));
        const bool explicit_ = dep->flags & DEPENDENCY_FLAG_EXPLICIT;
        // Declared files pass in any case. With a filter, other entries need a known type that is
        // no plug-in type: an undeclared entry of type qz64 is written when filter is 0 and left
        // out when it is 1.
        if (!(explicit_ || !filter || (dep->type != 0 && !is_plugin_type(dep->type))))
            continue;
        if (!dep->path)
            continue;
        t_dictionary* e = dictionary_new();
        if (!e)
            continue;
        dictionary_appendsym(e, ps_name, dep->name);
        // The absolute folder is recorded for folder ids below zero alone.
        if (dep->path < 0) {
            char folder[MAX_PATH_CHARS];
            if (path_toabsolutesystempath(dep->path, "", folder) == 0 && folder[0])
                dictionary_appendstring(e, gensym("bootpath"), folder);
        }
        dictionary_appendsym(e, gensym("type"), type_name(dep->type));
        // Marks files that were found in use without being declared. An entry with flags 0 gets
        // the mark; one with 0x2 was brought in by a declared folder and does not.
        if (!(dep->flags & (DEPENDENCY_FLAG_EXPLICIT | DEPENDENCY_FLAG_FROMONLYFOLDER)))
            dictionary_appendlong(e, gensym("implicit"), 1);
        add(e);
    }
    // The externals come from a separate pass over the boxes, so the filter above does not affect
    // them.
    if (!p->p_classnamespace || p->p_classnamespace == ps_box) {
        std::vector<t_symbol*> externals;
        collect_externals(p, externals, 0);
        for (t_symbol* c : externals) {
            t_dictionary* e = dictionary_new();
            if (!e)
                continue;
            // Built from the class name, not from a file found on disk, so these entries are
            // written without looking for the file.
            dictionary_appendsym(e, ps_name, gensym((std::string(c->s_name) + ".qzo").c_str()));
            dictionary_appendsym(e, gensym("type"), gensym("iLaX"));
            add(e);
        }
    }
    t_atom none;   // an empty cache is still written
    if (t_atomarray* a = atomarray_new_owning(static_cast<long>(entries.size()), entries.empty() ? &none : entries.data()))
        dictionary_appendatomarray(d, gensym("dependency_cache"), reinterpret_cast<t_object*>(a));
}

// "dependency build": a collective of every file the patcher needs, written
// where the save dialog says (key 'cbld'), or at the full path given.
static void dependency_build(t_jpatcher* p, t_symbol* given)
{
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    if (given && given->s_name[0]) {
        // A given path is split into folder and file name, and no dialog appears in that case.
        if (path_frompotentialpathname(given->s_name, &path, name) != 0) {
            object_error(&p->p_ob, "dependency build: %s: no such folder", given->s_name);
            return;
        }
    } else {
        t_fourcc types[2] = {fourcc("qz@c"), fourcc("APPL")};
        t_fourcc type = types[0];
        // The dialog proposes the patcher's name, or "Untitled" when it has none.
        std::snprintf(name, sizeof name, "%s.qzf",
                      p->p_name && p->p_name->s_name[0] ? p->p_name->s_name : "Untitled");
        dialog_setkey(fourcc("cbld"));
        saveas_autoextension(1);
        saveas_setselectedtype(types[0]);
        // A nonzero answer means that no file was chosen, so the build ends without a message.
        if (saveasdialog_extended(name, &path, &type, types, 2) != 0)
            return;
    }
    // A list made for this build alone, independent of the one the patcher keeps, and therefore
    // freed at the end.
    t_object* list = dependencylist_new(p);
    if (!list)
        return;
    if (dependencylist_writecollective(list, name, path, 0) != 0)
        object_error(&p->p_ob, "dependency build: %s: error writing collective", name);
    object_free(list);
}

// The first argument is the command word, the second its value where one is needed. Unknown words
// and values of the wrong type are ignored without a message.
void jpatcher_dependency(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    if (!p || argc < 1 || !argv || atom_gettype(argv) != A_SYM)
        return;
    t_symbol* what = atom_getsym(argv);
    const bool hasarg = argc >= 2;
    if (what == gensym("add") && hasarg && atom_gettype(argv + 1) == A_SYM) {
        t_fourcc type = 0;
        // The type follows from the file name, so a name without a known suffix may be stored with
        // type 0.
        fileformat_type(atom_getsym(argv + 1)->s_name, &type);
        jpatcher_adddependency(p, atom_getsym(argv + 1), type);
    } else if (what == gensym("addfolder") && hasarg && atom_gettype(argv + 1) == A_SYM) {
        jpatcher_adddependency(p, atom_getsym(argv + 1), kFold);
    } else if (what == gensym("remove") && hasarg && atom_gettype(argv + 1) == A_SYM) {
        // Type 0 lets the name alone decide, so the file can be removed without stating its type.
        jpatcher_removedependency(p, atom_getsym(argv + 1), 0);
    } else if (what == gensym("removeat") && hasarg && atom_gettype(argv + 1) == A_LONG) {
        jpatcher_removedependencyat(p, static_cast<long>(atom_getlong(argv + 1)));
    } else if (what == gensym("clear")) {
        jpatcher_cleardependencies(p);
        jpatcher_updatedependencies(p);
    } else if (what == gensym("dump")) {
        post("patcher dependencies:");
        for (t_jpatcherdependency* r : records(p))
            post("  %s (%s)", r->name->s_name, type_name(r->type)->s_name);
    } else if (what == gensym("dumpall")) {
        t_object* list = jpatcher_getdependencylist(p);
        const long n = dependencylist_getsize(list);
        post("dependencies: %d total\n", static_cast<int>(n));
        for (long i = 0; i < n; ++i) {
            auto* dep = reinterpret_cast<t_dependency*>(dependencylist_getindex(list, i));
            post("  name=%s\n", dep->name->s_name);
            // Printed as a number, not as four characters: a folder shows 1718578276, which is
            // 0x666F6C64.
            post("    type=%lld\n", static_cast<long long>(dep->type));
            std::string flags = "    flags=";
            if (dep->flags & DEPENDENCY_FLAG_EXPLICIT)
                flags += "DEPENDENCY_FLAG_EXPLICIT";
            if (dep->flags & DEPENDENCY_FLAG_FROMONLYFOLDER)
                flags += ", DEPENDENCY_FLAG_FROMONLYFOLDER";
            post("%s", flags.c_str());
            // dates are seconds since 1904-01-01
            const std::time_t t = static_cast<std::time_t>(dep->moddate) - 2082844800LL;
            std::tm tm{};
            localtime_r(&t, &tm);
            post("    diskfilemodtime=%.4d-%.2d-%.2d %.2d:%.2d:%.2d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                 tm.tm_hour, tm.tm_min, tm.tm_sec);
            post("    diskfilesize=%ld\n", static_cast<long>(dep->size));
            std::string sources = "    sources=[";
            for (size_t k = 0; dep->sources && k < dep->sources->size(); ++k)
                sources += (k ? ", " : "") + std::string((*dep->sources)[k]->s_name);
            post("%s]\n", sources.c_str());
        }
    } else if (what == gensym("cleardependencylist")) {
        jpatcher_cleardependencylist(p);
    } else if (what == gensym("build")) {
        dependency_build(p, argc > 1 && atom_gettype(argv + 1) == A_SYM ? atom_getsym(argv + 1) : nullptr);
    }
}

void dependencylist_appendpatcher(t_object* list, t_jpatcher* p, t_symbol* source)
{
    if (list)
        appendpatcher(reinterpret_cast<t_dependencylist*>(list), p, source);
}

// Answers the list's own entry, or null; the caller must not free it.
t_object* dependencylist_getnamed(t_object* list, t_symbol* name, const t_fourcc* types, short ntypes)
{
    t_dependency* d = find_named(reinterpret_cast<t_dependencylist*>(list), name, types, ntypes);
    return d ? &d->ob : nullptr;
}

// Despite its name it tests one entry and not a list, with the same suffix rule as the search.
long dependencylist_findname(t_object* dependency, t_symbol* name, const t_fourcc* types, short ntypes)
{
    auto* d = reinterpret_cast<t_dependency*>(dependency);
    return d && name && names_match(d, name, types, ntypes);
}

// Takes an entry and an argument, the shape list_funall calls, and adds to the filter's count. The
// tests repeat those of list_getfilteredsize, so a change to one has to be made in the other.
void dependencylist_getfilteredsize_fun(t_object* dependency, t_dependencylist_filter* filter)
{
    auto* d = reinterpret_cast<t_dependency*>(dependency);
    if (!d || !filter || (d->path && d->type == kFold))
        return;
    if ((filter->flags & 1) && excluded_from_collectives(d))
        return;
    ++filter->count;
}

t_atom_long dependencylist_getfilteredsize(t_object* list, t_atom_long flags)
{
    return list_getfilteredsize(reinterpret_cast<t_dependencylist*>(list), flags);
}

long dependencylist_isexcludedfromcollective(t_object* dependency)
{
    return excluded_from_collectives(reinterpret_cast<t_dependency*>(dependency));
}

// The answer may be an entry that existed before the call; flags and source have then been added
// to it.
t_object* dependencylist_adddependency(t_object* list, t_symbol* name, short path, const t_fourcc* types, short ntypes,
                                       t_atom_long flagsadd, t_symbol* source, long noinvestigate)
{
    t_dependency* d = add_dependency(reinterpret_cast<t_dependencylist*>(list), name, path, types, ntypes, flagsadd,
                                     source, noinvestigate != 0);
    return d ? &d->ob : nullptr;
}

void dependencylist_addfile(t_object* list, t_atom_long flags, t_symbol* name, t_atom_long path)
{
    if (list && name)
        list_addfile(reinterpret_cast<t_dependencylist*>(list), flags, name, path);
}

void dependencylist_addfilename(t_object* list, t_atom_long flags, t_symbol* name)
{
    if (list && name)
        list_addfilename(reinterpret_cast<t_dependencylist*>(list), flags, name);
}

void dependencylist_addfiletype(t_object* list, t_atom_long flags, t_symbol* name, t_atom_long path, t_symbol* type)
{
    if (list && name && type)
        list_addfiletype(reinterpret_cast<t_dependencylist*>(list), flags, name, path, type);
}

t_atom_long dependencylist_buildcollective(t_object* list, t_xpcoll* coll, t_atom_long flags)
{
    return list_buildcollective(reinterpret_cast<t_dependencylist*>(list), coll, flags);
}

// Opens the file, adds the entries, finishes the file and frees the writer, in that order. The
// result is that of finishing: entries that could not be added show up in the console, not in the
// answer.
t_errorcode dependencylist_writecollective(t_object* list, const char* name, short path, t_atom_long flags)
{
    if (!list || !name || !*name)
        return -1;
    t_xpcoll* coll = nullptr;
    if (xpcoll_beginwrite(name, path, &coll) != 0 || !coll)
        return -1;
    dependencylist_buildcollective(list, coll, flags);
    const short err = xpcoll_endwrite(coll);
    xpcoll_free(coll);
    return err;
}

void dependencies_initclasses(void)
{
    if (!s_dependency_class) {
        // No constructor is given: entries are made by dependency_new through object_alloc, and
        // freeing one runs dependency_free.
        t_class* c = class_new("dependency", nullptr, as_method(dependency_free), sizeof(t_dependency), nullptr, 0);
        class_addattr(c, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_dependency, name)));
        class_addattr(c, attr_offset_new("type", gensym("int32"), 0, nullptr, nullptr, offsetof(t_dependency, type)));
        class_addattr(c, attribute_new("sources", gensym("atom"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                       as_method(dependency_attrgetsources), nullptr));
        class_addattr(c, attr_offset_new("flags", gensym("long"), 0, nullptr, nullptr, offsetof(t_dependency, flags)));
        // The path is a short in the struct, so it goes through its own getter and setter, which
        // convert from and to an integer atom.
        class_addattr(c, attribute_new("path", gensym("filepath"), 0, as_method(dependency_attrgetpath),
                                       as_method(dependency_attrsetpath)));
        class_register(ps_nobox, c);
        s_dependency_class = c;
    }
    if (!s_dependencylist_class) {
        t_class* c = class_new("dependencylist", nullptr, as_method(dependencylist_free), sizeof(t_dependencylist),
                               nullptr, 0);
        // The entries marked A_CANT are called with raw C arguments. The typed ones are the
        // messages that objects put into the "fileusage" buffer, so their argument types must fit
        // what is evaluated there. "addpathname" shares the function of "addfilename".
        qor::add_messages(c, {
            {"refresh", as_method(dependencylist_refresh), {A_CANT}},
            {"getsize", as_method(dependencylist_getsize), {A_CANT}},
            {"getindex", as_method(dependencylist_getindex), {A_CANT}},
            {"getfilteredsize", as_method(list_getfilteredsize), {A_CANT}},
            {"getnamed", as_method(dependencylist_getnamed), {A_CANT}},
            {"funall", as_method(list_funall), {A_CANT}},
            {"buildcollective", as_method(list_buildcollective), {A_CANT}},
            {"addfile", as_method(list_addfile), {A_LONG, A_SYM, A_LONG}},
            {"addfilename", as_method(list_addfilename), {A_LONG, A_SYM}},
            {"addpathname", as_method(list_addfilename), {A_LONG, A_SYM}},
            {"addfiletype", as_method(list_addfiletype), {A_LONG, A_SYM, A_LONG, A_SYM}},
            {"copyfolder", as_method(list_ignore), {A_GIMME}},
            {"makefolder", as_method(list_ignore), {A_GIMME}},
        });
        class_register(ps_nobox, c);
        s_dependencylist_class = c;
    }
}

QOR_END_C
