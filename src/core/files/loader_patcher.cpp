// Loading patcher documents, and objects by class name (a plug-in bundle or
// an abstraction found on the search path). JSON documents are parsed with the
// JSON reader and made into a "jpatcher" (by class name, in "nobox") from their
// "patcher" dictionary, after the load's arguments, file name, folder and
// class namespace are put into it. While an outermost JSON load runs, every parsed
// file stays in a cache, so an abstraction used many times is read once.
//
// The outermost load is bracketed: the loadbang queue is emptied when it
// starts and the loadbangs of the whole tree are sent when it ends. Every way
// out of a load that passed its recursion check closes its bracket and takes
// its entry off the recursion list, so a failed load never leaves the load
// mark set or a stale "attempting to load itself".
//
// Main thread.
#include "core/files/loader_patcher.h"
#include "core/files/xpcoll.h"
#include "core/object/prelude.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "core/documents/jsonreader_loop.h"
#include "core/object/globals.h"
#include "core/values/binbuf.h"
#include "core/object/kernel_hooks.h"
#include "core/files/loader.h"
#include "core/object/objectlayer.h"
#include "core/files/path_internal.h"
#include "qor/qor.h"
#include "qor/qor_loader.h"
#include "qor/qor_nametab.h"

QOR_BEGIN_C
long g_jpatcher_loaddepth = 0;
long g_qor_no_unlock = 0;
QOR_END_C

namespace {

using Cache = std::unordered_map<t_symbol*, t_dictionary*>;
Cache* s_jsoncache = nullptr;            // only while an outermost JSON load runs
std::vector<std::string> s_recursion;    // file names being loaded, in nesting order
long s_suspended = 0;                    // loadbang suspensions
long s_disableoldreadatom = 0;           // text loads leave the old atom reader off

// Empties the patcher layer's loadbang queue.
void clearqueue()
{
    if (auto clear = qor::kernelhooks::patcher().loadbang_clearqueue)
        clear();
}

constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(static_cast<unsigned char>(s[0])) << 24) | (t_fourcc(static_cast<unsigned char>(s[1])) << 16) |
           (t_fourcc(static_cast<unsigned char>(s[2])) << 8) | t_fourcc(static_cast<unsigned char>(s[3]));
}

constexpr t_fourcc kJSON = fourcc("JSON");
constexpr t_fourcc kTEXT = fourcc("TEXT");
constexpr t_fourcc kQorb = fourcc("qorb");

bool suffix_is(const char* name, const char* suffix)
{
    const size_t n = std::strlen(name), k = std::strlen(suffix);
    return n >= k && strcasecmp(name + n - k, suffix) == 0;
}

bool json_suffix(const char* name)
{
    return suffix_is(name, ".qorpat") || suffix_is(name, ".qorhelp") || suffix_is(name, ".json");
}

const char* base_name(const char* name)
{
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// A one-shot folder and type for the next load by class name (loader_setpath).
short s_oneshot_path = 0;
t_fourcc s_oneshot_type = 0;
long s_nosuchobject = 0;   // "No such object" lines the loader has posted
t_loader_openedhook s_openedhook = nullptr;
t_loader_projecthook s_projecthook = nullptr;

bool is_external_type(t_fourcc type)
{
    return type == fourcc("iLaX") || type == fourcc("qz64");
}

// A text file of kind "reffile" is documentation, never an abstraction.
bool is_reffile(const char* filename, short path, t_fourcc type)
{
    if (type != kTEXT)
        return false;
    t_symbol* kind = nullptr;
    filekind_getname(filename, path, &kind);
    return kind == QOR_CSYM(reffile);
}

// Keeps the binding of "#P" and puts it back on the way out unless released.
class PoundPKeeper {
public:
    explicit PoundPKeeper(t_symbol* s) : sym_(s), saved_(s->s_thing) {}
    ~PoundPKeeper()
    {
        if (sym_)
            sym_->s_thing = saved_;
    }
    void release() { sym_ = nullptr; }
    PoundPKeeper(const PoundPKeeper&) = delete;
    PoundPKeeper& operator=(const PoundPKeeper&) = delete;

private:
    t_symbol* sym_;
    void* saved_;
};

// The class name a bundle file stands for: its name less folders and suffix.
void bundle_classname(const char* filename, char* out, size_t size)
{
    strncpy_zero(out, base_name(filename), static_cast<long>(size));
    t_fourcc types[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(types, TYPELIST_EXTERNALS, &ntypes);
    fileformat_stripsuffix(out, types, ntypes);
}

// An object of a class that is loaded, or that its class loader can load.
// exists: the class is there, whether or not its constructor made anything.
void* from_classes(t_symbol* classname, short argc, t_atom* argv, bool* exists)
{
    long found = 0;
    void* made = auxtable_search(&found, classname, argc, argv);
    if (!made && !found && class_load(classname) == QOR_ERR_NONE)
        made = auxtable_search(&found, classname, argc, argv);
    *exists = found != 0;
    return made;
}

// The file a class is looked for under (MAX_PATH_CHARS of room): what the
// object-name table names (answers 1), else the class name itself (0).
long class_file(t_symbol* classname, char* filename)
{
    const size_t n = std::strlen(classname->s_name);
    if (n < NAMETAB_FILENAME_MAX)
        return nametab_filename(filename, classname);
    if (n < MAX_PATH_CHARS)
        std::memcpy(filename, classname->s_name, n + 1);
    else
        filename[0] = 0;
    return 0;
}

// Finds the file among the patcher and plug-in kinds, unless a one-shot
// folder was given, which is taken as it is.
bool locate_class_file(char* filename, short* path, t_fourcc* type)
{
    if (!filename[0])
        return false;
    if (s_oneshot_path)
        return true;
    t_fourcc types[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(types, TYPELIST_PATCHERS | TYPELIST_EXTERNALS, &ntypes);
    return locatefile_extended(filename, path, type, types, ntypes) == 0;
}

// Loads a found file for a class name: a bundle through extload (answered:
// the bundle loader has said what went wrong), else a patcher file as an
// abstraction, sent "setclass" when asked. The one-shot folder and type are used up.
void* load_found(const char* filename, short path, t_fourcc type, t_symbol* classname, short argc, t_atom* argv,
                 long setclass, bool* answered)
{
    if (s_oneshot_path) {
        path = s_oneshot_path;
        if (s_oneshot_type)
            type = s_oneshot_type;
    }
    s_oneshot_path = 0;
    s_oneshot_type = 0;
    if (is_external_type(type)) {
        *answered = true;
        return extload(filename, path, classname, argc, argv);
    }
    if (is_reffile(filename, path, type))
        return nullptr;
    void* made = intload_type(filename, path, type, classname, argc, argv, 0);
    if (made && setclass && object_classname(static_cast<t_object*>(made)) == QOR_CSYM(jpatcher))
        object_method(made, gensym("setclass"));
    return made;
}

t_object* make_patcher(t_dictionary* pd)
{
    t_atom a;
    atom_setobj(&a, pd);
    return static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
}

// Reads a whole file as text; false with the file error posted.
bool read_file(const char* filename, short path, t_handle* out)
{
    t_filehandle fh = nullptr;
    const short err = path_opensysfile(filename, path, &fh, READ_PERM);
    if (err || !fh) {
        qor_error("can't load patcher: error %d opening %s", static_cast<int>(err ? err : -1), filename);
        return false;
    }
    t_handle h = sysmem_newhandle(0);
    const t_errorcode rerr = h ? sysfile_readtextfile(fh, h, 0, 0) : t_errorcode(-1);
    sysfile_close(fh);
    if (rerr != QOR_ERR_NONE) {
        if (h)
            sysmem_freehandle(h);
        qor_error("can't load patcher: error %d opening %s", static_cast<int>(rerr), filename);
        return false;
    }
    *out = h;
    return true;
}

}  // namespace

QOR_BEGIN_C

t_symbol* jpatcher_jsonhash_getkey(const char* filename, short path)
{
    char key[MAX_PATH_CHARS + 16];
    snprintf(key, sizeof(key), "%s+%d", filename ? filename : "", static_cast<int>(path));
    return gensym(key);
}

t_object* jpatcher_load_fromdictionary_namespace(const char* filename, short path, t_dictionary* d, short argc,
                                                 t_atom* argv, t_symbol* ns)
{
    t_object* sub = nullptr;
    if (!d || dictionary_getdictionary(d, gensym("patcher"), &sub) != QOR_ERR_NONE || !sub) {
        qor_error("patcher file %s missing patcher!", filename ? filename : "");
        return nullptr;
    }
    auto* pd = reinterpret_cast<t_dictionary*>(sub);
    dictionary_deleteentry(pd, gensym("arguments"));
    if (argc > 0 && argv)
        dictionary_appendatoms(pd, gensym("arguments"), argc, argv);
    if (filename && path != 0) {
        dictionary_deleteentry(pd, gensym("filename"));
        dictionary_appendsym(pd, gensym("filename"), gensym(filename));
        dictionary_deleteentry(pd, gensym("vol"));
        dictionary_appendlong(pd, gensym("vol"), path);
    }
    dictionary_deleteentry(pd, gensym("classnamespace"));
    dictionary_appendsym(pd, gensym("classnamespace"), ns && ns != QOR_CSYM(empty) ? ns : gensym("box"));
    return make_patcher(pd);
}

t_object* jpatcher_load_fromdictionary(const char* filename, short path, t_dictionary* d, short argc, t_atom* argv)
{
    return jpatcher_load_fromdictionary_namespace(filename, path, d, argc, argv, gensym("box"));
}

t_object* jpatcher_load_frombuffer_namespace(const char* filename, short path, const char* text, t_ptr_int length,
                                             short argc, t_atom* argv, t_symbol* ns)
{
    t_jsonreader* reader = jsonreader_new();
    if (!reader)
        return nullptr;
    // A box's class name, id and font name and a cord's two ends are read
    // from the patcher's dictionaries only as symbols (a box's make reads them
    // before any class sees them): they are read as symbols at once instead of
    // as strings turned into symbols then.
    static const qor::jsonread::SymbolValue s_symbol_members[] = {
        {gensym("box"), gensym("qorclass")},
        {gensym("box"), gensym("id")},
        {gensym("box"), gensym("fontname")},
        {gensym("patchline"), gensym("source")},
        {gensym("patchline"), gensym("destination")},
    };
    qor::jsonread::read_as_symbols(reader, s_symbol_members, std::size(s_symbol_members));
    t_atom out;
    atom_setobj(&out, nullptr);
    const t_errorcode err = jsonreader_parse_len(reader, text, length, &out);
    t_object* parsed = atom_gettype(&out) == A_OBJ ? static_cast<t_object*>(atom_getobj(&out)) : nullptr;
    if (err != QOR_ERR_NONE || !parsed) {
        char message[400] = "";
        jsonreader_errorstring(reader, text, message);
        qor_error("error parsing patcher file %s", filename ? filename : "");
        qor_error("%s", message);
        if (parsed)
            object_free(parsed);
        object_free(reader);
        return nullptr;
    }
    object_free(reader);
    t_dictionary* d = object_classname(parsed) == gensym("dictionary") ? reinterpret_cast<t_dictionary*>(parsed) : nullptr;
    t_object* made = jpatcher_load_fromdictionary_namespace(filename, path, d, argc, argv, ns);
    if (d && s_jsoncache && filename) {
        t_symbol* key = jpatcher_jsonhash_getkey(filename, path);
        auto found = s_jsoncache->find(key);
        if (found != s_jsoncache->end() && found->second != d)
            object_free(found->second);
        (*s_jsoncache)[key] = d;
    } else {
        object_free(parsed);
    }
    return made;
}

t_object* jpatcher_load_frombuffer(const char* filename, short path, const char* text, t_ptr_int length, short argc,
                                   t_atom* argv)
{
    if (!text || length <= 0)
        return static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    return jpatcher_load_frombuffer_namespace(filename, path, text, length, argc, argv, gensym("box"));
}

t_object* jpatcher_load_namespace(const char* filename, short path, short argc, t_atom* argv, t_symbol* ns)
{
    if (!filename)
        return nullptr;
    ++g_jpatcher_loaddepth;
    Cache* owned = nullptr;
    if (!s_jsoncache) {
        owned = new Cache;
        s_jsoncache = owned;
    }
    t_object* made = nullptr;
    auto hit = s_jsoncache->find(jpatcher_jsonhash_getkey(filename, path));
    if (!owned && hit != s_jsoncache->end()) {
        made = jpatcher_load_fromdictionary_namespace(filename, path, hit->second, argc, argv, ns);
    } else {
        t_handle h = nullptr;
        if (read_file(filename, path, &h)) {
            const t_ptr_int size = sysmem_handlesize(h);
            // a terminating zero after the text
            if (sysmem_resizehandle(h, size + 1) == QOR_ERR_NONE) {
                (*h)[size] = 0;
                made = jpatcher_load_frombuffer_namespace(filename, path, *h, size, argc, argv, ns);
            } else {
                qor_error("can't load patcher: error %d opening %s", -1, filename);
            }
            sysmem_freehandle(h);
        }
    }
    if (owned) {
        for (auto& entry : *owned)
            object_free(entry.second);
        delete owned;
        s_jsoncache = nullptr;
    }
    --g_jpatcher_loaddepth;
    return made;
}

t_object* jpatcher_load(const char* filename, short path, short argc, t_atom* argv)
{
    return jpatcher_load_namespace(filename, path, argc, argv, gensym("box"));
}

// ---------------------------------------------------------------------------
// The outermost-load bracket

short lowload_preload(short path)
{
    short nested = 1;
    if (!g_loader_inlowload) {
        if (!s_suspended)
            clearqueue();
        g_loader_inlowload = 1;
        nested = 0;
    }
    g_qor_hidethisobject = 0;
    g_qor_no_unlock = path > 0;   // patchers out of a collective may not be unlocked
    return nested;
}

void lowload_postload(t_object* x, short nested)
{
    g_qor_no_unlock = 0;
    if (nested)
        return;
    g_loader_inlowload = 0;
    if (s_suspended)
        return;
    const t_kernel_patcher_hooks& hooks = qor::kernelhooks::patcher();
    if (x && hooks.loadbang_patcher)
        hooks.loadbang_patcher(x);
    clearqueue();
}

t_object* lowload_jpatcher_frombuffer(const char* text, t_ptr_int length)
{
    const short nested = lowload_preload(1);
    t_object* made = jpatcher_load_frombuffer(nullptr, 1, text, length, 0, nullptr);
    lowload_postload(made, nested);
    return made;
}

t_object* lowload_jpatcher_frombuffer_withobexprototype(const char* text, t_ptr_int length, t_hashtab* prototype)
{
    jpatcher_setobexprototype(prototype);
    return lowload_jpatcher_frombuffer(text, length);
}

void jpatcher_setobexprototype(t_hashtab* prototype)
{
    // the patcher model takes the table when it makes its next patcher
    gensym("##nextobexprototype##")->s_thing = reinterpret_cast<t_object*>(prototype);
}

long loader_setdisablesetoldreadatom(long flag)
{
    const long previous = s_disableoldreadatom;
    s_disableoldreadatom = flag;
    return previous;
}

long loadbang_suspend(void)
{
    if (s_suspended++ == 0)
        clearqueue();
    return s_suspended;
}

long loadbang_resume(void)
{
    if (s_suspended <= 0)
        return 0;
    if (--s_suspended == 0 && !g_loader_inlowload) {
        if (auto dequeue = qor::kernelhooks::patcher().loadbang_dequeue)
            dequeue();
    }
    return s_suspended;
}

long loader_checkrecurse(const char* filename)
{
    const std::string name = filename ? filename : "";
    for (const std::string& s : s_recursion)
        if (s == name)
            return 1;
    s_recursion.push_back(name);
    return 0;
}

void loader_collapserecurse(void)
{
    if (!s_recursion.empty())
        s_recursion.pop_back();
}

void loader_startrecursecheck(void)
{
    s_recursion.clear();
}

void crosshatch(t_atom* out)
{
    if (!out)
        return;
    for (int i = 0; i < 10; ++i) {
        char text[3] = {'#', static_cast<char>('0' + i), 0};
        atom_setsym(out + i, gensym(text));
    }
}

t_fourcc loader_patchertype(const char* filename)
{
    if (!filename)
        return 0;
    if (json_suffix(filename))
        return kJSON;
    if (suffix_is(filename, ".pat") || suffix_is(filename, ".txt") || suffix_is(filename, ".help"))
        return kTEXT;
    return 0;
}

// ---------------------------------------------------------------------------
// Loading files

void* lowload_type(const char* filename, short path, t_fourcc type, short argc, t_atom* argv, short opentext)
{
    (void)opentext;
    if (!filename)
        return nullptr;
    const bool json = type == kJSON || (type == kTEXT && json_suffix(filename));
    if (!json) {
        // message-text patchers go to the legacy reader the patcher model binds
        // to "##legacytextload##" (a function pointer), when there is one
        using legacy_fn = void* (*)(const char*, short, short, t_atom*);
        void* hook = gensym("##legacytextload##")->s_thing;
        if (type != kTEXT || !hook) {
            qor_error("%s: not a patcher document this version can open", filename);
            return nullptr;
        }
        const short nested_legacy = lowload_preload(path);
        auto* made = static_cast<t_object*>(reinterpret_cast<legacy_fn>(hook)(filename, path, argc, argv));
        lowload_postload(made, nested_legacy);
        return made;
    }
    if (loader_checkrecurse(base_name(filename))) {
        qor_error("patcher attempting to load itself: %s", filename);
        qor_error("perhaps you have mistakenly named a patcher file the same name as an object it contains. this is "
                  "not permitted.");
        return nullptr;
    }
    const short nested = lowload_preload(path);
    g_qor_memislow = 0;
    auto* made = static_cast<t_object*>(jpatcher_load_namespace(filename, path, argc, argv, gensym("box")));
    if (g_qor_memislow && made) {
        qor_error("%s: can't load, out of memory", filename);
        object_free(made);
        made = nullptr;
    }
    static t_symbol* const s_filename = QOR_CSYM(filename);
    if (made && zgetfn(made, s_filename))
        object_method(made, s_filename, gensym(filename), static_cast<t_atom_long>(path), t_atom_long(0));
    loader_collapserecurse();
    lowload_postload(made, nested);
    return made;
}

void* intload_type(const char* filename, short path, t_fourcc type, t_symbol* classname, short argc, t_atom* argv,
                   short opentext)
{
    (void)classname;
    if (g_qor_memislow)
        return nullptr;
    t_atom padded[10];
    short count = 0;
    argpad(argc, argv, &count, padded);
    return lowload_type(filename, path, type, count, padded, opentext);
}

void* intload(const char* filename, short path, t_symbol* classname, short argc, t_atom* argv, short opentext)
{
    const t_fourcc type = loader_patchertype(filename);
    if (!type)
        return nullptr;
    return intload_type(filename, path, type, classname, argc, argv, opentext);
}

void* fileload_extended(const char* filename, short path, t_fourcc type, short argc, t_atom* argv, short* outflag)
{
    if (!filename)
        return nullptr;
    char name[MAX_FILENAME_CHARS > MAX_PATH_CHARS ? MAX_FILENAME_CHARS : MAX_PATH_CHARS];
    if (std::strlen(filename) >= sizeof(name)) {
        qor_error("%s: file name too long", filename);
        return nullptr;
    }
    std::strcpy(name, filename);
    // the document's folder becomes the default folder: what it names is found beside it
    if (path) {
        path_setdefault(path, 0);
    } else {
        short folder = 0;
        char item[MAX_FILENAME_CHARS];
        if (path_frompathname(name, &folder, item) == 0 && folder)
            path_setdefault(folder, 0);
    }
    if (!type)
        type = loader_patchertype(name);
    loader_startrecursecheck();
    void* made = lowload_type(name, path, type, argc, argv, 1);
    if (outflag)
        *outflag = 0;
    return made;
}

// The system path form of a path text (volume form or slash form), so that
// two texts of one file compare equal; the text itself when it converts not.
static std::string comparable_path(const char* text)
{
    char sys[MAX_PATH_CHARS];
    if (text && path_nameconform(text, sys, pathstyle_native, pathtype_system) == 0 && sys[0] == '/')
        return sys;
    return text ? text : "";
}

namespace {

struct WindowSearch {
    std::string want;      // the document's full path, system form
    t_object* patcher;     // found
};

t_symbol* window_filepath(t_object* x)
{
    return x && object_attr_get(x, gensym("filepath")) ? object_attr_getsym(x, gensym("filepath")) : nullptr;
}

t_object* window_patcher(t_object* x)
{
    return x && object_attr_get(x, gensym("patcher")) ? object_attr_getobj(x, gensym("patcher")) : nullptr;
}

// Called by the window class for each window: (content object, search, window).
long window_visit(t_object* owner, void* arg, t_object* window)
{
    auto* search = static_cast<WindowSearch*>(arg);
    t_symbol* filepath = window_filepath(window);
    if (!filepath || !filepath->s_name[0])
        filepath = window_filepath(owner);
    if (!filepath || !filepath->s_name[0] || comparable_path(filepath->s_name) != search->want)
        return 0;
    t_object* patcher = window_patcher(window);
    if (!patcher)
        patcher = window_patcher(owner);
    if (!patcher)
        return 0;
    search->patcher = patcher;
    return 1;
}

}  // namespace

void* loader_findtoplevelwindow(const char* filename, short path)
{
    if (!filename || !*filename)
        return nullptr;
    char full[MAX_PATH_CHARS];
    if (path < 0) {
        if (path_topathname(path, filename, full) != 0)
            return nullptr;
    } else {
        if (std::strlen(filename) >= sizeof full)
            return nullptr;
        std::strcpy(full, filename);
    }
    t_class* windows = class_findbyname(gensym("nobox"), gensym("jwind"));
    if (!windows)
        return nullptr;
    method iterate = class_method(windows, gensym("iterate"));
    if (!iterate)
        return nullptr;
    WindowSearch search{comparable_path(full), nullptr};
    using t_visit = long (*)(t_object*, void*, t_object*);
    qor::fn_cast<long (*)(long, t_visit, void*)>(iterate)(0, window_visit, &search);
    return search.patcher;
}

void* fileload_unique(const char* filename, short path, t_fourcc type, long reuse)
{
    if (reuse)
        if (void* shown = loader_findtoplevelwindow(filename, path))
            return shown;
    t_atom args[10];
    crosshatch(args);
    return fileload_extended(filename, path, type, 10, args, nullptr);
}

void* fileload_type(const char* filename, short path, t_fourcc type)
{
    return fileload_unique(filename, path, type, 0);
}

void* fileload(const char* filename, short path)
{
    return fileload_type(filename, path, 0);
}

// Finds a patcher or text document by name in the search path: its full
// name into found (MAX_PATH_CHARS), its folder and type.
static bool locate_document(const char* name, char* found, short* path, t_fourcc* type)
{
    if (!name || std::strlen(name) >= MAX_PATH_CHARS)
        return false;
    std::strcpy(found, name);
    const t_fourcc types[] = {kJSON, kTEXT};
    return locatefile_extended(found, path, type, types, 2) == 0;
}

void* nameload_unique_internal(const char* filename, short path, t_fourcc type, short argc, t_atom* argv,
                               short show, short reuse)
{
    if (!filename)
        return nullptr;
    if (reuse) {
        if (void* shown = loader_findtoplevelwindow(filename, path)) {
            if (show)
                object_method(shown, gensym("front"));
            return shown;
        }
    }
    if (type == kJSON || type == kTEXT || type == kQorb) {
        loader_startrecursecheck();
        void* made = intload_type(filename, path, type, nullptr, argc, argv, 0);
        if (made && show) {
            if (suffix_is(filename, ".qorhelp"))
                object_attr_setlong(made, gensym("ishelpfile"), 1);
            object_method(made, gensym("vis"));
        }
        return made;
    }
    if (type == QOR_FOURCC('q', 'o', 'r', 'c') || type == QOR_FOURCC('q', 'z', '@', 'c'))
        xpcoll_open(filename, path, type, 1, 0, nullptr);
    return nullptr;
}

void* nameload_unique(const char* name, short argc, t_atom* argv, short show, short reuse)
{
    if (!name || std::strlen(name) >= MAX_PATH_CHARS)
        return nullptr;
    char found[MAX_PATH_CHARS];
    std::strcpy(found, name);
    t_fourcc types[11];
    short n = 0;
    typelist_make(types, TYPELIST_PATCHERS | TYPELIST_COLLECTIVES, &n);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(found, &path, &type, types, n) != 0)
        return nullptr;
    return nameload_unique_internal(found, path, type, argc, argv, show, reuse);
}

void* nameload(const char* name, short argc, t_atom* argv, short show)
{
    return nameload_unique(name, argc, argv, show, 0);
}

void* stringload_unique(const char* name, long reuse)
{
    char found[MAX_PATH_CHARS];
    short path = 0;
    t_fourcc type = 0;
    if (!locate_document(name, found, &path, &type))
        return nullptr;
    void* made = nullptr;
    // a window showing the name as passed, or as found (a suffix added)
    if (reuse)
        made = loader_findtoplevelwindow(name, path);
    if (!made)
        made = fileload_unique(found, path, type == kJSON || type == kTEXT ? type : 0, reuse);
    if (made)
        object_method(made, gensym("vis"));
    return made;
}

void* stringload(const char* name)
{
    return stringload_unique(name, 0);
}

void* stringload_path_unique(const char* filename, short path, long reuse)
{
    void* made = fileload_unique(filename, path, 0, reuse);
    if (made)
        object_method(made, gensym("vis"));
    return made;
}

long dropload(const char* filename, short path)
{
    if (!filename)
        return 0;
    // a collective: opened with its start-up files loaded, beside its folder
    const t_fourcc colltypes[] = {QOR_FOURCC('q', 'z', '@', 'c'), QOR_FOURCC('q', 'o', 'r', 'c')};
    t_fileinfo info;
    if (path_extendedfileinfo(filename, path, &info, colltypes, 2, 1) == 0 &&
        (info.type == colltypes[0] || info.type == colltypes[1])) {
        path_setdefault(path, 0);
        t_atom args[10];
        crosshatch(args);
        xpcoll_open(filename, path, info.type, 1, 0, args);
        return 1;
    }
    // a project, or a zipped one: the projects open it
    const t_fourcc projtypes[] = {QOR_FOURCC('q', 'P', 'r', 'j'), QOR_FOURCC('q', 'Z', 'i', 'p')};
    if (s_projecthook && path_extendedfileinfo(filename, path, &info, projtypes, 2, 1) == 0 &&
        (info.type == projtypes[0] || info.type == projtypes[1])) {
        s_projecthook(filename, path, info.type);
        return 1;
    }
    const t_fourcc type = loader_patchertype(filename);
    if (type != kJSON && type != kTEXT) {
        // a file of another kind: for the "opened" objects waiting for it
        t_fileinfo finfo;
        if (s_openedhook && path_extendedfileinfo(filename, path, &finfo, nullptr, 0, 1) == 0)
            s_openedhook(filename, path, finfo.type);
        return 0;
    }
    void* made = fileload_type(filename, path, type);
    if (made)
        object_method(made, gensym("vis"));
    else if (s_openedhook)
        s_openedhook(filename, path, type);
    return 1;
}

void loader_setopenedhook(t_loader_openedhook hook)
{
    s_openedhook = hook;
}

void loader_setprojecthook(t_loader_projecthook hook)
{
    s_projecthook = hook;
}

void loader_setpath(t_fourcc type, short path)
{
    s_oneshot_type = type;
    s_oneshot_path = path;
}

long loader_nosuchobject_count(void)
{
    return s_nosuchobject;
}

void* extload(const char* filename, short path, t_symbol* classname, short argc, t_atom* argv)
{
    if (g_qor_memislow || !filename || !classname)
        return nullptr;
    char name[NAMETAB_FILENAME_MAX];
    strncpy_zero(name, filename, sizeof name);
    if (external_load(name, path, classname) != 0)
        return nullptr;
    long found = 0;
    if (void* made = auxtable_search(&found, classname, argc, argv))
        return made;
    // the bundle may define its class under its file name
    char bare[NAMETAB_FILENAME_MAX];
    bundle_classname(name, bare, sizeof bare);
    if (!bare[0] || gensym(bare) == classname)
        return nullptr;
    return auxtable_search(&found, gensym(bare), argc, argv);
}

void* newload_internal(t_symbol* classname, short argc, t_atom* argv, long setclass)
{
    if (!classname || !classname->s_name[0])
        return nullptr;
    PoundPKeeper keep(QOR_CSYM(hash_P));
    bool exists = false;
    if (void* made = from_classes(classname, argc, argv, &exists))
        return made;
    if (exists)
        return nullptr;   // the class exists but made nothing: its constructor said why
    char filename[MAX_PATH_CHARS];
    const long known = class_file(classname, filename);
    if (known) {
        t_object* receiver = static_cast<t_object*>(QOR_CSYM(hash_N)->s_thing);
        t_symbol* asmessage = gensym(filename);
        if (receiver && zgetfn(receiver, asmessage)) {
            keep.release();   // the receiver's method makes the object in its own setting
            return typedmess(receiver, asmessage, argc, argv);
        }
    }
    short path = 0;
    t_fourcc type = s_oneshot_type;
    bool answered = false;
    void* made = nullptr;
    if (locate_class_file(filename, &path, &type)) {
        if (!known && is_external_type(type) && !s_oneshot_path) {
            char bare[MAX_PATH_CHARS];
            bundle_classname(filename, bare, sizeof bare);
            made = auxtable_checkname(bare, argc, argv);
        }
        if (!made)
            made = load_found(filename, path, type, classname, argc, argv, setclass, &answered);
    }
    if (!made && !answered) {
        ++s_nosuchobject;
        object_error(static_cast<t_object*>(QOR_CSYM(hash_B)->s_thing), "%s: %s", classname->s_name,
                     "No such object");
    }
    return made;
}

void* newload(t_symbol* classname, short argc, t_atom* argv)
{
    void* made = newload_internal(classname, argc, argv, 1);
    s_oneshot_path = 0;
    s_oneshot_type = 0;
    return made;
}

void* lowload(const char* filename, short path, short argc, t_atom* argv, short flag)
{
    t_fourcc type = 0;
    if (!filename || getfiletype(filename, path, &type) != 0)
        return nullptr;
    return lowload_type(filename, path, type, argc, argv, flag);
}

void* primload_type(const char* filename, short path, t_fourcc type)
{
    if (!filename)
        return nullptr;
    t_atom args[10];
    crosshatch(args);
    if (path)
        path_setdefault(path, 0);
    return lowload_type(filename, path, type, 10, args, 0);
}

void* primload(const char* filename, short path)
{
    t_fourcc type = 0;
    if (!filename || path_getqorfiletype(filename, path, &type) != 0 || !type)
        return nullptr;
    return primload_type(filename, path, type);
}

void* memload(t_handle data, long size, short argc, t_atom* argv)
{
    if (!data || size <= 0)
        return nullptr;
    if (g_loader_inlowload)
        return bf_singlefast(data, size, argc, argv);
    // no load running: this evaluation is the outermost load
    const short nested = lowload_preload(0);
    void* made = bf_singlefast(data, size, argc, argv);
    lowload_postload(static_cast<t_object*>(made), nested);
    return made;
}

void* memload_type(t_handle data, long size, const char* filename, t_fourcc type, short argc, t_atom* argv)
{
    if (!data || !*data || size <= 0)
        return nullptr;
    void* made = nullptr;
    if (type == kTEXT) {
        t_binbuf* b = binbuf_new();
        if (!b)
            return nullptr;
        const bool parsed = binbuf_text(b, data, size) == 0;
        if (parsed && binbuf_chkload(b))
            made = binbuf_binload(b, filename, argc, argv);
        freeobject(reinterpret_cast<t_object*>(b));
    } else if (type == kQorb) {
        made = memload(data, size, argc, argv);
    } else {
        return nullptr;
    }
    static t_symbol* const s_filename = QOR_CSYM(filename);
    if (made && filename && zgetfn(static_cast<t_object*>(made), s_filename))
        object_method(made, s_filename, gensym(filename), t_atom_long(0), t_atom_long(1));
    return made;
}

QOR_END_C
