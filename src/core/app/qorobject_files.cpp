// Document, file and path messages of the qor object: named documents
// ("openfile", "openfilefront", "closefile", "tinge"), path and plug-in
// reports, web pages, host-sequencer device files ("makeaqzd"), the legacy
// options and the switches that the file layer, the box layer and the console
// read. Main thread, except the two web-page messages, which defer their work
// to it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/app/filedialog.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/console.h"
#include "core/files/loader_patcher.h"
#include "core/files/classproperty.h"
#include "core/files/nametab_internal.h"
#include "core/files/path_internal.h"
#include "core/files/finder.h"
#include "core/files/pathcache_db.h"
#include "qor/qor_preferences.h"
#include "core/files/pathcache.h"
#include "core/app/qorobject.h"
#include "core/app/typedusage.h"
#include "core/object/objectlayer.h"
#include "core/app/qorobject_internal.h"
#include "core/files/xpcoll.h"
#include "qor/qor_application.h"
#include "qor/qor_atom.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

// Handles the document, file, path, database and setting messages of the qor object;
// files_addmethods ties each message name to its handler, and files_reset puts the switches to
// their start values. A handler does its work through the path, file-format and path-cache layers,
// or packs its arguments into atoms and passes them to the application's command hook. Named
// documents take two routes: openfile leaves the document bound to its symbol, while openfilefront
// moves it into the table s_front and watches it until it is freed. Most settings live in s_sw,
// which messages write, the qor_get functions read, and preferences can reach through
// qor_optionbyte.
extern char** environ;

using namespace qor::qorobj;

namespace {

// Packs four characters into one code with the first in the top byte, so "TEXT" becomes
// 0x54455854. The parameter type accepts just a literal of four characters plus its terminator;
// other lengths do not compile.
constexpr t_fourcc fourcc(const char (&s)[5])
{
    // Each character goes through unsigned char first, because a plain char above 127 could be
    // negative and its sign bits would spill into the bytes above it.
    return (t_fourcc(static_cast<unsigned char>(s[0])) << 24) | (t_fourcc(static_cast<unsigned char>(s[1])) << 16) |
           (t_fourcc(static_cast<unsigned char>(s[2])) << 8) | t_fourcc(static_cast<unsigned char>(s[3]));
}

// Size of the file name buffer in openfile, terminator included, so the longest name it takes has
// 2047 characters.
constexpr size_t k_filename_max = 2048;
// Most boxes one "tinge" or "showtinge" message hands on; the document itself comes on top, which
// makes at most 257 atoms.
constexpr int k_tinge_max = 256;

// Switches (defaults in the reset below).
struct Switches {
    char dlgtofilepath;
    double importfontscale;
    short patcherwidth;
    short patcherheight;
    // Index 0 is the patching value and index 1 the presentation value, here and in
    // selecttextonclick. The macro uses, qor_optionbyte and the two getters rely on that order.
    char autoboxedit[2];
    char selecttextonclick[2];
    char enablepathcache;
    char dbenable;
    char slowsearch;
    char notypeinfo;
    char disablecfm;
    char cantclosetoplevel;
    char searchincollective;
    char cursorhidden;
    char lowprioritycollectives;
    char sortpatcherdict;
    char userprefcfm;
};
// One instance for the life of the program. qor_optionbyte gives out addresses of bytes inside it,
// so it must stay a static object and be changed in place.
Switches s_sw;

// Null until the first "openfilefront". An entry stays until qor_notify sees the document being
// freed, so readers must allow both for a missing table and for a missing name.
t_hashtab* s_front = nullptr;   // name -> patcher of "openfilefront"
std::string s_launcher = "xdg-open";

// Looks the symbol up once and keeps it. The attribute of this name on a front document holds its
// key in s_front, which is how qor_notify gets from a dying object back to its entry.
t_symbol* sym_openfrontname()
{
    static t_symbol* const s = gensym("openfrontname");
    return s;
}

// Passes a command to the application layer with a null result atom, so these handlers get no
// answer back from it.
void hook(t_qor* x, const char* name, long ac, t_atom* av)
{
    command_forward(&x->ob, gensym(name), ac, av, nullptr);
}

// --- named documents ---------------------------------------------------------------

// Loads the file and binds the name to it (see "openfile"). Answers the
// object bound, or null.
t_object* openfile(t_symbol* name, t_symbol* file, t_atom_long pathid)
{
    // A missing name or file ends quietly; the failures below that a user can act on are posted.
    if (!name || !file)
        return nullptr;
    // A symbol holds one receiver, so a name that already has one is refused before anything is
    // loaded. Overwriting it would cut the present receiver off from its messages.
    if (name->s_thing) {
        qor_error("openfile: %s: symbol in use", name->s_name);
        return nullptr;
    }
    const size_t len = std::strlen(file->s_name);
    // Checked before the copy, which takes len + 1 bytes: 2047 characters just fit into the
    // 2048-byte buffer, and 2048 are refused as a file that cannot be found.
    if (len >= k_filename_max) {
        qor_error("openfile: %s: file not found", file->s_name);
        return nullptr;
    }
    char filename[k_filename_max];
    std::memcpy(filename, file->s_name, len + 1);
    // Folder ids are shorts in the path layer. A non-zero id names the folder directly and the
    // search below is skipped; zero means search, and the search then fills in path.
    short path = static_cast<short>(pathid);
    t_fourcc type = 0;
    if (pathid == 0) {
        static const t_fourcc types[] = {fourcc("qorb"), fourcc("TEXT"), fourcc("JSON"), fourcc("qPrj"),
                                         fourcc("qZip")};
        // The search gets the buffer, not the symbol's own text, and reports the folder and the
        // file type found. The type is needed for the next decision.
        if (locatefile_extended(filename, &path, &type, types, 5) != 0) {
            qor_error("openfile: %s: file not found", file->s_name);
            return nullptr;
        }
        // Projects and their zipped form are not single documents: dropload takes them over,
        // nothing is bound to the name, and the caller gets null although no error was posted.
        if (type == fourcc("qPrj") || type == fourcc("qZip")) {
            dropload(filename, path);
            return nullptr;
        }
    }
    auto* ob = static_cast<t_object*>(fileload(filename, path));
    if (!ob)
        return nullptr;
    object_method(ob, QOR_CSYM(front));
    // The binding comes last, after a successful load, so a failed load leaves the name free for
    // another try.
    name->s_thing = ob;
    return ob;
}

void qor_openfile(t_qor*, t_symbol* name, t_symbol* file, t_atom_long pathid)
{
    openfile(name, file, pathid);
}

// Opens a document once per name and keeps it in s_front instead of on the symbol. It borrows the
// symbol's binding from openfile for a moment, then records the document, marks it with its key,
// attaches to it and clears the binding.
void qor_openfilefront(t_qor* x, t_symbol* name, t_symbol* file, t_atom_long pathid)
{
    if (!s_front)
        s_front = hashtab_new(0);
    if (!s_front || !name)
        return;
    t_object* open = nullptr;
    // The name already has a live document: it gets "vis" and the file is not loaded a second
    // time, even if another file was named in this message.
    if (hashtab_lookup(s_front, name, &open) == QOR_ERR_NONE && open) {
        object_method(open, QOR_CSYM(vis));
        return;
    }
    openfile(name, file, pathid);
    auto* ob = static_cast<t_object*>(name->s_thing);
    if (!ob)
        return;
    // OBJ_FLAG_REF marks the value as a reference to an object the table does not own; the
    // document's life ends elsewhere and reaches this table through qor_notify.
    hashtab_storeflags(s_front, name, ob, OBJ_FLAG_REF);
    // The attribute is added when the object lacks it, and then set to the name. Without it
    // qor_notify could not tell which key belongs to the sender.
    if (!object_attr_get(ob, sym_openfrontname()))
        object_addattr_parse(ob, "openfrontname", QOR_CSYM(symbol), ATTR_SET_OPAQUE_USER, "");
    object_attr_setsym(ob, sym_openfrontname(), name);
    // an object that is not registered yet is registered under a unique name
    if (object_attach_byptr(x, ob) != QOR_ERR_NONE &&
        object_attach_byptr_register(x, ob, QOR_CSYM(nobox)) != QOR_ERR_NONE)
        object_post(&x->ob, "openfilefront: cannot follow %s", name->s_name);
    // Frees the symbol for other uses; from here the document is found through s_front. As a
    // consequence "closefile" and "exportimage", which look at the symbol's binding, do not find
    // front documents by this name.
    name->s_thing = nullptr;
}

// Receives the notices of the documents attached in qor_openfilefront. When one is freed, its
// entry is removed so that a later "openfilefront" loads the file again instead of addressing a
// dead object.
void qor_notify(t_qor* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    // Attached objects may report other events as well; all but "free" are ignored here.
    if (msg != QOR_CSYM(free) || !s_front || !sender)
        return;
    t_symbol* name = object_attr_getsym(sender, sym_openfrontname());
    t_object* held = nullptr;
    // The key read from the sender is checked against the table. If the name now stands for
    // another document, that document's entry must stay.
    if (!name || hashtab_lookup(s_front, name, &held) != QOR_ERR_NONE || held != sender)
        return;
    hashtab_chuckkey(s_front, name);
    object_detach_byptr(x, sender);
}

// Null answers false, so callers can pass a symbol's binding without testing it first. The class
// name is compared as a symbol pointer, which works because equal names share one symbol.
bool is_patcher(void* ob)
{
    return ob && object_classname(ob) == QOR_CSYM(jpatcher);
}

// Frees the patcher bound to the name, as "openfile" leaves it. A name bound to some other kind of
// object is reported and left alone, so the message cannot free arbitrary receivers.
void qor_closefile(t_qor*, t_symbol* name)
{
    if (!name || !is_patcher(name->s_thing)) {
        qor_error("closefile: no patcher associated with %s", name ? name->s_name : "");
        return;
    }
    auto* p = static_cast<t_object*>(name->s_thing);
    object_method(p, gensym("clean"));
    // Unbound before the free, so the symbol does not point at the patcher while it is being torn
    // down or afterwards.
    name->s_thing = nullptr;
    object_free(p);
}

// "tinge" and "showtinge": the named boxes of a front document, handed to the
// window layer to highlight.
void tinge(t_qor* x, t_symbol* s, long ac, t_atom* av)
{
    if (!s_front || ac < 2 || atom_gettype(av) != A_SYM)
        return;
    t_object* p = nullptr;
    if (hashtab_lookup(s_front, atom_getsym(av), &p) != QOR_ERR_NONE || !p)
        return;
    // Starts with one atom for the patcher, so the size of the list is always one more than the
    // number of boxes.
    std::vector<t_atom> found(1);
    atom_setobj(&found[0], p);
    // The size counts the patcher too, hence <= here: with 256 boxes found the size is 257 and the
    // loop ends. Names that find nothing do not count towards the limit.
    for (long i = 1; i < ac && static_cast<int>(found.size()) <= k_tinge_max; ++i) {
        if (atom_gettype(av + i) != A_SYM)
            continue;
        // The method is looked up before the call, so a document whose class has no "getnamedbox"
        // yields no boxes.
        void* box = object_getmethod(p, QOR_CSYM(getnamedbox))
                        ? object_method(p, QOR_CSYM(getnamedbox), atom_getsym(av + i))
                        : nullptr;
        if (box) {
            t_atom a;
            atom_setobj(&a, box);
            found.push_back(a);
        }
    }
    // A size of 1 means that just the patcher is in the list; then there is nothing to highlight
    // and no command is sent. The selector s tells the hook which of the two messages it was.
    if (found.size() > 1)
        hook(x, s->s_name, static_cast<long>(found.size()), found.data());
}

void qor_tinge(t_qor* x, t_symbol*, long ac, t_atom* av)
{
    tinge(x, QOR_CSYM(tinge), ac, av);
}

void qor_showtinge(t_qor* x, t_symbol*, long ac, t_atom* av)
{
    tinge(x, gensym("showtinge"), ac, av);
}

// Turns a loose argument list into the fixed six atoms of "doexportimage" and sends them to the
// patcher's first view. "exportimage doc pic 1 0 0 300 200" gives pic, 1, 0.0, 0.0, 300.0, 200.0.
void qor_exportimage(t_qor*, t_symbol*, long ac, t_atom* av)
{
    if (ac <= 0 || !av) {
        qor_error("exportimage: missing arguments\n");
        return;
    }
    void* p = atom_gettype(av) == A_SYM ? atom_getsym(av)->s_thing : nullptr;
    if (!is_patcher(p)) {
        qor_error("exportimage: no patcher associated with %s",
                  atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : "(null)");
        return;
    }
    // The view does the export, so a patcher without one cannot be exported and the message ends
    // with an error.
    t_object* view = object_attr_getobj(p, QOR_CSYM(firstview));
    if (!view) {
        qor_error("exportimage: no patcherview for patcher");
        return;
    }
    // Index of the next argument not yet used; atom 0, the document name, is done. It moves on
    // only when an optional argument is taken or skipped.
    long i = 1;
    t_atom args[6];
    atom_setsym(args, QOR_CSYM(empty));
    // A symbol here is used and stepped over. An integer is left in place for the next step, so
    // "exportimage doc 2" keeps the empty symbol and reads 2 as the number; an atom of any other
    // type is skipped.
    if (i < ac && atom_gettype(av + i) == A_SYM)
        atom_setsym(args, atom_getsym(av + i++));
    else if (i < ac && atom_gettype(av + i) != A_LONG)
        ++i;
    atom_setlong(args + 1, 0);
    if (i < ac && atom_gettype(av + i) == A_LONG)
        atom_setlong(args + 1, atom_getlong(av + i++));
    // The last four numbers count as a group. If fewer than four atoms are left, all four become
    // 0.0, so a partial group is not passed on.
    for (int k = 0; k < 4; ++k)
        atom_setfloat(args + 2 + k, ac - i >= 4 ? atom_getfloat(av + i + k) : 0.0);
    typedmess(view, gensym("doexportimage"), 6, args);
}

// --- cursor --------------------------------------------------------------------------

void qor_hidecursor(t_qor* x)
{
    // The flag makes this a switch, not a counter: repeated hides send one command, and a single
    // "showcursor" undoes them.
    if (s_sw.cursorhidden)
        return;
    s_sw.cursorhidden = 1;
    hook(x, "hidecursor", 0, nullptr);
}

void qor_showcursor(t_qor* x)
{
    // Without an earlier "hidecursor" nothing is sent, so the application layer sees hide and show
    // in strict turn.
    if (!s_sw.cursorhidden)
        return;
    s_sw.cursorhidden = 0;
    hook(x, "showcursor", 0, nullptr);
}

void qor_movecursor(t_qor* x, t_atom_long h, t_atom_long v)
{
    t_atom a[2];
    atom_setlong(a, h);
    atom_setlong(a + 1, v);
    hook(x, "movecursor", 2, a);
}

void qor_pupdate(t_qor* x, t_atom_long h, t_atom_long v)
{
    t_atom a[2];
    atom_setlong(a, h);
    atom_setlong(a + 1, v);
    hook(x, "pupdate", 2, a);
}

// --- reports -------------------------------------------------------------------------

void qor_paths(t_qor*)
{
    post("-- startup paths:");
    path_printlist(g_path_pathlist_startup);
    post("-- search paths:");
    path_printlist(g_path_pathlist_search);
    post("-- help paths:");
    path_printlist(g_path_pathlist_help);
    post("-- action paths:");
    path_printlist(g_path_pathlist_action);
    post("-- current default paths:");
    path_printlist(g_path_pathlist_default);
}

// Walks the class names of the box namespace and prints the folder and name of those marked
// external. Classes with no known folder, or whose folder has no path name, are left out.
void qor_externs(t_qor*)
{
    // (the text goes through interface translation once there is one)
    post("Installed external objects");
    long n = 0;
    t_symbol** names = nullptr;
    if (class_namespace_getclassnames(QOR_CSYM(box), &n, &names) != QOR_ERR_NONE)
        return;
    for (long i = 0; i < n; ++i) {
        t_class* c = class_findbyname(QOR_CSYM(box), names[i]);
        if (!c || !class_isexternal(c))
            continue;
        char folder[MAX_PATH_CHARS];
        const short p = class_getpath(c);
        if (!p || path_topathname(p, "", folder) != 0)
            continue;
        std::string line = folder;
        // Adds the slash where the path layer did not end the folder with one, so both forms print
        // the same way.
        if (line.empty() || line.back() != '/')
            line += '/';
        post(" %s%s", line.c_str(), names[i]->s_name);
    }
    // The list of names was allocated by class_namespace_getclassnames and belongs to this caller.
    // The symbols in it are shared and are not freed.
    sysmem_freeptr(names);
}

void qor_dumppathcache(t_qor*)
{
    path_dumppathcache();
}

void qor_pathtest(t_qor*, t_symbol* name, t_atom_long check)
{
    char out[MAX_PATH_CHARS];
    const short err = path_topotentialname(path_getdefault(), name ? name->s_name : "", out, static_cast<short>(check));
    // On an error the buffer is not printed, since its content is then not known to be a valid
    // string; an empty text and the error number appear instead.
    post("pathtest: %s err %d", err ? "" : out, err);
}

// The path itself is the message: it is sent as the selector with no arguments. Nothing is sent if
// the name has no receiver or the path cannot be converted.
void qor_sendapppath(t_qor*, t_symbol* to)
{
    char out[MAX_PATH_CHARS];
    if (void* r = bound(to))
        if (path_topathname(path_getapppath(), "", out) == 0)
            typedmess(r, gensym(out), 0, nullptr);
}

// An omitted help file arrives as an empty symbol and is passed on as null, which keeps "none
// given" apart from a file name.
void qor_objectfile(t_qor*, t_symbol* object, t_symbol* file, t_symbol* help)
{
    nametab_add(object, file, help && *help->s_name ? help : nullptr);
}

// The first two symbols are required. Each optional argument is tested at its own position, so one
// of the wrong type keeps its default and does not shift those after it.
void qor_fileformat(t_qor*, t_symbol*, long ac, t_atom* av)
{
    if (ac < 2 || atom_gettype(av) != A_SYM || atom_gettype(av + 1) != A_SYM)
        return;
    long flag = 0;
    t_symbol* description = QOR_CSYM(empty);
    t_symbol* kind = QOR_CSYM(empty);
    // Any non-zero number becomes 1.
    if (ac > 2 && atom_gettype(av + 2) == A_LONG)
        flag = atom_getlong(av + 2) != 0;
    if (ac > 3 && atom_gettype(av + 3) == A_SYM)
        description = atom_getsym(av + 3);
    if (ac > 4 && atom_gettype(av + 4) == A_SYM)
        kind = atom_getsym(av + 4);
    fileformat_add(atom_getsym(av), atom_getsym(av + 1), flag, description, kind);
}

void qor_formats(t_qor*)
{
    fileformat_printlist();
}

// Serves "setsearchpath" and "setsearchpath_nonrecursive" alike. The selector s must be passed on,
// as it is the one thing here that tells the two apart.
void qor_setsearchpath(t_qor* x, t_symbol* s, long ac, t_atom* av)
{
    path_setsearchpath(x, s, ac, av);
}

// An empty folder is turned into an argument count of 0, so the path layer sees a message without
// arguments and not one with an empty name. "setactionpath" works the same way.
void qor_sethelppath(t_qor* x, t_symbol* s, t_symbol* folder)
{
    t_atom a;
    atom_setsym(&a, folder);
    path_sethelppath(x, s, folder && *folder->s_name ? 1 : 0, &a);
}

void qor_setactionpath(t_qor* x, t_symbol* s, t_symbol* folder)
{
    t_atom a;
    atom_setsym(&a, folder);
    path_setactionpath(x, s, folder && *folder->s_name ? 1 : 0, &a);
}

void qor_definesniffer(t_qor* x, t_symbol* s, long ac, t_atom* av)
{
    fileformat_definesniffer(x, s, ac, av);
}

void qor_definekind(t_qor* x, t_symbol* s, long ac, t_atom* av)
{
    filekind_define(x, s, ac, av);
}

void qor_dumpkinds(t_qor*)
{
    filekind_dump();
}

// "reportnonfactoryexternals": plug-in files under the support folder whose
// bundle does not say it came with the application.
void report_folder(short path, int depth)
{
    // Stops the descent below depth 16, counted from 0 for the support folder, so a folder that
    // leads back into itself cannot recurse without end.
    if (depth > 16)
        return;
    t_folderiter* it = path_openfolder(path);
    if (!it)
        return;
    char name[MAX_FILENAME_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile(it, &type, name, 0)) {
        if (type == fourcc("fold")) {
            short sub = 0;
            // The lookup works on a copy, so name stays as the iterator delivered it whatever the
            // lookup does with its buffer.
            char look[MAX_FILENAME_CHARS];
            std::strcpy(look, name);
            // The lookup must succeed and give a non-zero id; otherwise the subfolder is passed
            // over and the walk goes on with the next entry.
            if (nameinpath(look, &sub) == 0 && sub)
                report_folder(sub, depth + 1);
            continue;
        }
        const size_t n = std::strlen(name);
        // The length is tested first, because name + n - 4 would point before the buffer for a
        // name shorter than the suffix.
        if (n < 4 || std::strcmp(name + n - 4, ".qzo") != 0)
            continue;
        t_symbol* yes = classfilename_getproperty(gensym(name), gensym("ybkfactoryexternal"));
        // Only the symbol "yes" counts as coming with the application. A missing property or any
        // other value gets the file reported.
        if (yes != gensym("yes"))
            post("%s: non-factory external\n", name);
    }
    path_closefolder(it);
}

void qor_reportnonfactoryexternals(t_qor*)
{
    report_folder(path_getsupportpath(), 0);
}

// --- web pages ------------------------------------------------------------------------

void launch_deferred(t_qor*, t_symbol*, short ac, t_atom* av)
{
    if (ac < 1 || atom_gettype(av) != A_SYM)
        return;
    if (const int err = qor_launchurl(atom_getsym(av)->s_name))
        qor_error("Qor could not launch URL. err = %d", err);
}

// Second half of "htmlref": adds ".html" to the name, finds that file and opens its absolute path
// in the browser. "htmlref foo" looks for foo.html.
void htmlref_deferred(t_qor*, t_symbol*, short ac, t_atom* av)
{
    if (ac < 1 || atom_gettype(av) != A_SYM)
        return;
    const char* name = atom_getsym(av)->s_name;
    std::string file = std::string(name) + ".html";
    char buf[MAX_PATH_CHARS];
    short path = 0;
    t_fourcc type = 0;
    char full[MAX_PATH_CHARS];
    // The order of the tests matters. The length is checked before the copy, the comma operator
    // copies before locatefile_extended reads the buffer, and the path is converted only once path
    // and buf hold the file found. A non-zero result at any step leads to the error text.
    if (file.size() >= sizeof buf || (std::strcpy(buf, file.c_str()), locatefile_extended(buf, &path, &type, nullptr, 0)) ||
        path_toabsolutesystempath(path, buf, full)) {
        qor_error("Qor could not locate %s.html", name);
        qor_error("Please make sure that the html object ");
        qor_error("reference is in the Qor search path.");
        return;
    }
    if (const int err = qor_launchurl(full))
        qor_error("Qor could not launch URL. err = %d", err);
}

// The work is queued because qor_launchurl waits for the program it starts. Run directly from the
// scheduler's thread, that wait would hold up timing.
void qor_launchbrowser(t_qor* x, t_symbol*, long ac, t_atom* av)
{
    defer_medium(x, as_method(launch_deferred), nullptr, static_cast<short>(ac), av);
}

void qor_htmlref(t_qor* x, t_symbol*, long ac, t_atom* av)
{
    defer_medium(x, as_method(htmlref_deferred), nullptr, static_cast<short>(ac), av);
}

// --- host-sequencer device files ------------------------------------------------------

void put32(unsigned char* p, t_uint32 v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Wraps a patcher file in a 20-byte header and writes it next to the source as ".aqzd". The first
// atom may be a type word, in full or as one letter, with the file name after it; if it is neither
// a type word nor empty, it is the file name itself. "makeaqzd midi foo.json" writes foo.aqzd with
// type "mmmm".
void qor_makeaqzd(t_qor* x, t_symbol* s, long ac, t_atom* av)
{
    const char* type = nullptr;
    bool typeword = false;
    if (ac >= 1) {
        t_symbol* a = atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
        // A first atom that is empty or no symbol still takes the place of the type word, so the
        // file name is read from the second atom. The type stays null and "aaaa" is written later.
        if (!a || !*a->s_name) {
            typeword = true;
        } else if (a == gensym("audio") || a == gensym("a")) {
            typeword = true, type = "aaaa";
        } else if (a == gensym("midi") || a == gensym("m")) {
            typeword = true, type = "mmmm";
        } else if (a == gensym("instrument") || a == gensym("i")) {
            typeword = true, type = "iiii";
        }
    }
    t_symbol* file = nullptr;
    // Needs two atoms or more; a message with fewer has file null and goes to the hook below.
    if (ac >= 2) {
        const t_atom* f = typeword ? av + 1 : av;
        if (atom_gettype(f) == A_SYM && *atom_getsym(f)->s_name)
            file = atom_getsym(f);
    }
    if (!file) {
        // the open-file dialog of the interface asks for a file and sends
        // "makeaqzd" again with the type and the name chosen
        hook(x, s->s_name, ac, av);
        return;
    }
    char name[MAX_PATH_CHARS];
    // The limit counts the terminator, so the copy that follows always fits.
    if (std::strlen(file->s_name) >= sizeof name) {
        qor_error("makeaqzd: %s: name too long", file->s_name);
        return;
    }
    std::strcpy(name, file->s_name);
    short path = 0;
    t_fourcc found = 0;
    static const t_fourcc types[] = {fourcc("JSON"), fourcc("qorb"), fourcc("TEXT")};
    // Not found ends without a message, as does a file that cannot be opened below.
    if (locatefile_extended(name, &path, &found, types, 3) != 0)
        return;
    t_filehandle in = nullptr;
    if (path_opensysfile(name, path, &in, READ_PERM) != 0 || !in)
        return;
    t_uint64 n = 0;
    // The header stores the length in 32 bits, so a file of 4 GiB or more cannot be described and
    // is refused with an error. An empty file or a failed size query ends quietly. The handle is
    // closed in each of these cases.
    if (sysfile_geteof_64(in, &n) != 0 || n == 0 || n > 0xFFFFFFFFull) {
        if (n > 0xFFFFFFFFull)
            qor_error("makeaqzd: %s: file too large", name);
        sysfile_close(in);
        return;
    }
    // Layout: "ampf" at 0, the number 4 at 4, the type at 8, "ptch" at 12, the length at 16, and
    // the file's bytes from 20. A source of 1000 bytes needs a buffer of 1020 and stores E8 03 00
    // 00 as its length.
    std::vector<unsigned char> buf(static_cast<size_t>(n) + 20, 0);
    std::memcpy(buf.data(), "ampf", 4);
    put32(buf.data() + 4, 4);
    std::memcpy(buf.data() + 8, type ? type : "aaaa", 4);
    std::memcpy(buf.data() + 12, "ptch", 4);
    put32(buf.data() + 16, static_cast<t_uint32>(n));
    t_uint64 count = n;
    const t_errorcode rerr = sysfile_read_64(in, &count, buf.data() + 20);
    sysfile_close(in);
    // The read changes count to the bytes really delivered. Fewer than n would contradict the
    // length already in the header, so a short read counts as a failure.
    if (rerr != 0 || count != n) {
        qor_error("makeaqzd: %s: could not read the file", name);
        return;
    }
    std::string out = name;
    // Only the last extension is replaced: "my.synth.json" becomes "my.synth.aqzd". A name without
    // a dot just gets the extension added.
    const size_t dot = out.rfind('.');
    if (dot != std::string::npos)
        out.erase(dot);
    out += ".aqzd";
    // Tested again because the name can have grown: "foo" gains five characters and "foo.js" two.
    if (out.size() >= MAX_PATH_CHARS) {
        qor_error("Could not open %s for writing", out.c_str());
        return;
    }
    // the whole file at once, over any older one of that name
    if (path_writefileatomic(path, out.c_str(), reinterpret_cast<const char*>(buf.data()), buf.size()) != 0)
        qor_error("makeaqzd: could not write %s: %s", out.c_str(), path_lasterrortext());
}

// --- recent files --------------------------------------------------------------------

void qor_sendrecentlist(t_qor* x, t_symbol* to)
{
    if (bound(to)) {
        t_atom a;
        atom_setsym(&a, to);
        hook(x, "sendrecentlist", 1, &a);
    }
}

void qor_sendrecentprojectlist(t_qor* x, t_symbol* to)
{
    if (bound(to)) {
        t_atom a;
        atom_setsym(&a, to);
        hook(x, "sendrecentprojectlist", 1, &a);
    }
}

void qor_recentfile(t_qor*, t_symbol*, t_symbol*, t_atom_long) {}

// --- legacy options and switches --------------------------------------------------

void qor_setoption(t_qor* x, t_symbol*, long ac, t_atom* av)
{
    if (ac < 2 || atom_gettype(av) != A_SYM)
        return;
    t_symbol* name = atom_getsym(av);
    const t_atom_long v = atom_getlong(av + 1);
    if (name == gensym("cantclosetoplevelpatchers")) {
        s_sw.cantclosetoplevel = static_cast<char>(v);
    } else if (name == gensym("usesearchpath")) {
        // A non-zero value adds the application folder to the search path; zero does not take it
        // out again.
        if (v)
            path_addpath(path_getapppath(), 1, 0);
    } else if (name == gensym("noloadbangdisable")) {
        noloadbangdisable_set(static_cast<int>(v));
    } else if (name == gensym("searchformissingfiles")) {
        // The option's sense is turned round: 0, do not search for missing files, sets the switch
        // to 1. The path layer is told at once, as it keeps its own setting.
        s_sw.searchincollective = v == 0 ? 1 : 0;
        path_setcollectiveexclusive(s_sw.searchincollective);
    } else if (name == QOR_CSYM(overdrive)) {
        qor_setoverdrive(static_cast<t_uint8>(v));
    } else if (name == gensym("qorwindowvisible")) {
        // This option and "allwindowsactive" are stored as attributes of the qor object and not in
        // s_sw, so the attribute system handles the change.
        object_attr_setchar(x, gensym("qoratstartup"), static_cast<t_uint8>(v));
        post_mayshow();
    } else if (name == gensym("allwindowsactive")) {
        object_attr_setchar(x, gensym("allwindowsactive"), static_cast<t_uint8>(v));
    }
}

// Makes a pair of handlers for one on/off switch: the first stores 0 or 1 for any number, the
// second sends the value to the named receiver. The field argument may be an array element, which
// is how patching and presentation get separate messages.
#define QOR_SWITCH(setname, getname, field)            \
    void setname(t_qor*, t_atom_long n)                \
    {                                                  \
        s_sw.field = n != 0;                           \
    }                                                  \
    void getname(t_qor*, t_symbol* to)                 \
    {                                                  \
        reply_long(to, s_sw.field);                    \
    }

QOR_SWITCH(qor_setdlgtofilepath, qor_getsetdlgtofilepath, dlgtofilepath)
QOR_SWITCH(qor_autoboxedit, m_getautoboxedit, autoboxedit[0])
QOR_SWITCH(qor_autoboxedit_presentation, qor_getautoboxedit_presentation, autoboxedit[1])
QOR_SWITCH(qor_selecttextonclick_patching, qor_getselecttextonclick_patching, selecttextonclick[0])
QOR_SWITCH(qor_selecttextonclick_presentation, qor_getselecttextonclick_presentation, selecttextonclick[1])

void qor_setdefaultpatcherwidth(t_qor*, t_atom_long n)
{
    // Accepts 101 to 32767, the top being the largest value a short holds; 100 or 40000 leaves the
    // old width in place without a message. The height follows the same rule.
    if (n > 100 && n <= 32767)
        s_sw.patcherwidth = static_cast<short>(n);
}

void qor_getdefaultpatcherwidth(t_qor*, t_symbol* to)
{
    reply_long(to, s_sw.patcherwidth);
}

void qor_setdefaultpatcherheight(t_qor*, t_atom_long n)
{
    if (n > 100 && n <= 32767)
        s_sw.patcherheight = static_cast<short>(n);
}

void qor_getdefaultpatcherheight(t_qor*, t_symbol* to)
{
    reply_long(to, s_sw.patcherheight);
}

// The console owns this setting, so it is not copied into s_sw, and the query below asks the
// console as well.
void qor_setmirrortoconsole(t_qor*, t_atom_long n)
{
    console_setmirror(n ? 1 : 0);
}

void qor_getmirrortoconsole(t_qor*, t_symbol* to)
{
    reply_long(to, console_getmirror());
}

void qor_fixwidthratio(t_qor*, double r)
{
    g_qor_fixwidthratio = r;
}

void m_getfixwidthratio(t_qor*, t_symbol* to)
{
    reply_float(to, g_qor_fixwidthratio);
}

void m_getimportfontscale(t_qor*, t_symbol* to)
{
    reply_float(to, s_sw.importfontscale);
}

void m_getenablepathcache(t_qor*, t_symbol* to)
{
    reply_long(to, s_sw.enablepathcache);
}

void qor_dbenable(t_qor*, t_atom_long n)
{
    s_sw.dbenable = n != 0;
    // The database file lives in the preferences folder, which this layer owns.
    short prefs = 0;
    // The folder is looked up only when the database is switched on, since switching off needs
    // none. If the lookup fails, id 0 is passed on, just as files_reset passes it when it switches
    // the database off.
    if (n && preferences_path("", 1, &prefs) != 0)
        prefs = 0;
    pathcache_db_setenable(n != 0, prefs);
}

// Documentation searches written as JSON files; other argument counts do nothing.
void qor_dbsearch(t_qor*, t_symbol*, long argc, t_atom* argv)
{
    if (argc == 3 && atom_gettype(argv) == A_SYM && atom_gettype(argv + 1) == A_SYM && atom_gettype(argv + 2) == A_SYM)
        pathcache_db_search(atom_getsym(argv), atom_getsym(argv + 1), atom_getsym(argv + 2));
}

void qor_dbsimpledocsearch(t_qor*, t_symbol*, long argc, t_atom* argv)
{
    if (argc == 2 && atom_gettype(argv) == A_SYM && atom_gettype(argv + 1) == A_SYM)
        pathcache_db_simpledocsearch(atom_getsym(argv), atom_getsym(argv + 1));
}

// Metadata of objects: (name, role, class, data), or (name, class, data) for
// the role "object".
void qor_dbaddmetadata(t_qor*, t_symbol*, long argc, t_atom* argv)
{
    if (argc != 4) {
        object_error(nullptr, "wrong number of args for addmetadata");
        return;
    }
    // The role goes over as the atom itself, so it need not be a symbol; the other three arguments
    // are read as symbols.
    pathcache_addmetadata(atom_getsym(argv), argv + 1, atom_getsym(argv + 2), atom_getsym(argv + 3), 1);
}

void qor_dbaddobjectmetadata(t_qor*, t_symbol*, long argc, t_atom* argv)
{
    if (argc != 3) {
        object_error(nullptr, "wrong number of args for addobjectmetadata");
        return;
    }
    // Builds the role atom that the four-argument form takes from the message, so both forms end
    // in the same call.
    t_atom role;
    atom_setsym(&role, gensym("object"));
    pathcache_addmetadata(atom_getsym(argv), &role, atom_getsym(argv + 1), atom_getsym(argv + 2), 1);
}

void qor_dbupdatemetadata(t_qor*, t_symbol*, long argc, t_atom* argv)
{
    if (argc >= 1)
        pathcache_update_metadata_summary(static_cast<long>(atom_getlong(argv)));
}

void qor_dbexportmetadata(t_qor*, t_symbol*, long argc, t_atom* argv)
{
    // A missing or non-symbol argument becomes null, which leaves the choice of file to the path
    // cache; "db.importmetadata" does the same.
    pathcache_exportmetadata(argc >= 1 && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : nullptr);
}

void qor_dbimportmetadata(t_qor*, t_symbol*, long argc, t_atom* argv)
{
    pathcache_importmetadata(argc >= 1 && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : nullptr);
}

// Deletes the file rows of files that are gone, with their objects and metadata.
void qor_dbflushorphans(t_qor*, t_symbol*, long, t_atom*)
{
    pathcache_flushorphans();
}

void qor_dbfilter(t_qor*, t_symbol*, long argc, t_atom* argv)
{
    if (argc == 3 && atom_gettype(argv) == A_SYM && atom_gettype(argv + 1) == A_SYM && atom_gettype(argv + 2) == A_SYM)
        pathcache_filter(atom_getsym(argv), atom_getsym(argv + 1), atom_getsym(argv + 2));
}

void qor_dbreset(t_qor*, t_symbol*, long, t_atom*)
{
    pathcache_reset();
}

// An object without a file: kind ("internal", "external", "alias"), name and
// the bundle's name.
void qor_dbaddvirtual(t_qor*, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 2 || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM)
        return;
    pathcache_addvirtual(atom_getsym(argv), atom_getsym(argv + 1),
                         argc > 2 && atom_gettype(argv + 2) == A_SYM ? atom_getsym(argv + 2) : nullptr);
}

void qor_dbobjectaddinternal(t_qor*, t_symbol* name)
{
    pathcache_object_addinternal(name);
}

void qor_dblog(t_qor*, t_symbol*, long argc, t_atom* argv)
{
    // Without an argument the message means 1, so plain "db.log" turns the log on.
    pathcache_db_log(argc >= 1 ? static_cast<long>(atom_getlong(argv)) : 1);
}

// Without a file name the user picks one in a save dialog.
void qor_dbdump(t_qor*, t_symbol*, long argc, t_atom* argv)
{
    if (argc >= 1 && atom_gettype(argv) == A_SYM) {
        pathcache_dump(atom_getsym(argv));
        return;
    }
    char name[MAX_PATH_CHARS] = "qordb";
    short path = 0;
    t_fourcc type = 0, types[1] = {QOR_FOURCC('J', 'S', 'O', 'N')};
    char full[MAX_PATH_CHARS] = {0};
    // The dump goes to the chosen file only when the dialog succeeds and its folder and name form
    // a full path. Otherwise, also after a cancel, pathcache_dump is called with null.
    if (saveasdialog_extended(name, &path, &type, types, 1) == 0 && path_topathname(path, name, full) == 0)
        pathcache_dump(gensym(full));
    else
        pathcache_dump(nullptr);
}

// One more typed use of an object name: completions rank by these counts.
void qor_dbobjecttyped(t_qor*, t_symbol* name)
{
    pathcache_object_typed(nullptr, name);
}

void qor_useslowbutcompletesearching(t_qor*, t_atom_long n)
{
    s_sw.slowsearch = n != 0;
    // The search code in the path layer uses its own setting, so the new value has to be handed
    // over besides being kept here.
    path_setslowsearching(s_sw.slowsearch);
}

void qor_notypeinfo(t_qor*, t_atom_long n)
{
    s_sw.notypeinfo = n != 0;
}

void qor_disablecfmobjects(t_qor*, t_atom_long n)
{
    s_sw.disablecfm = n != 0;
}

void qor_lowprioritycollectives(t_qor*, t_atom_long n)
{
    s_sw.lowprioritycollectives = static_cast<char>(n != 0);
}

void qor_sortpatcherdictonsave(t_qor*, t_atom_long n)
{
    s_sw.sortpatcherdict = static_cast<char>(n != 0);
}

void qor_userprefcfminstall(t_qor*, t_atom_long n)
{
    s_sw.userprefcfm = static_cast<char>(n != 0);
}

// The empty handlers accept a message without effect. There is one for each argument shape,
// because the handler's parameters must match the argument types in its table row.
void nothing_list(t_qor*, t_symbol*, long, t_atom*) {}
void nothing_long(t_qor*, t_atom_long) {}
void nothing_sym(t_qor*, t_symbol*) {}
void nothing_symdefsym(t_qor*, t_symbol*, t_symbol*) {}
void private_nothing(t_qor*) {}

// One handler for many commands: the selector s names the command, so a new one needs just a row
// in the table and a hook that knows the name.
void forward_list(t_qor* x, t_symbol* s, long ac, t_atom* av)
{
    hook(x, s->s_name, ac, av);
}

// These macros make handlers for messages with a fixed number of symbols and pack them into atoms
// for the hook. The atoms live on the stack, so a hook that needs them after it returns has to
// copy them.
#define QOR_FORWARD_SYM(fn, name)              \
    void fn(t_qor* x, t_symbol* v)             \
    {                                          \
        t_atom a;                              \
        atom_setsym(&a, v);                    \
        hook(x, name, 1, &a);                  \
    }
#define QOR_FORWARD_2SYM(fn, name)             \
    void fn(t_qor* x, t_symbol* a1, t_symbol* a2) \
    {                                          \
        t_atom a[2];                           \
        atom_setsym(a, a1);                    \
        atom_setsym(a + 1, a2);                \
        hook(x, name, 2, a);                   \
    }
#define QOR_FORWARD_3SYM(fn, name)                          \
    void fn(t_qor* x, t_symbol* a1, t_symbol* a2, t_symbol* a3) \
    {                                                       \
        t_atom a[3];                                        \
        atom_setsym(a, a1);                                 \
        atom_setsym(a + 1, a2);                             \
        atom_setsym(a + 2, a3);                             \
        hook(x, name, 3, a);                                \
    }

QOR_FORWARD_SYM(qor_openhelp, "openhelp")
QOR_FORWARD_SYM(qor_openrefbar, "openrefbar")
// A line of the dialog-paths file: the folder remembered under a dialog key.
void qor_setdialogpath(t_qor*, t_symbol* key, t_symbol* pathname)
{
    fileutils_setdialogpath(key, pathname);
}
QOR_FORWARD_2SYM(qor_addobjecttocategory, "addobjecttocategory")
QOR_FORWARD_2SYM(qor_setbadgeforcategory, "setbadgeforcategory")
// "oblist" category class: the class joins the category.
void qor_oblist(t_qor* x, t_symbol* category, t_symbol* classname, t_symbol*)
{
    finder_symaddclass(x, category, classname);
}
// "dumpxpcolls": the directory of every collective read from now on goes to
// the system log (non-zero), or no longer (0).
void qor_dumpxpcolls(t_qor*, t_atom_long v)
{
    xpcoll_setdebug(v != 0);
}

void qor_findertest(t_qor*)
{
    finder_test();
}

}  // namespace

namespace qor::qorobj {

// Each row gives the message name, its handler and its argument types, which have to agree with
// the handler's parameters after the object. A_GIMME handlers get the selector and an atom list
// and check the atoms themselves. Several names share a handler, for instance "autoboxedit" and
// "autoboxedit_patching", and rows marked A_CANT are for calls from code, not for typed messages.
void files_addmethods(t_class* c)
{
    qor::add_messages(c, {
        // windows and cursor
        {"pupdate", as_method(qor_pupdate), {A_LONG, A_LONG}},
        {"hidecursor", as_method(qor_hidecursor), {}},
        {"showcursor", as_method(qor_showcursor), {}},
        {"movecursor", as_method(qor_movecursor), {A_DEFLONG, A_DEFLONG}},
        {"tinge", as_method(qor_tinge), {A_GIMME}},
        {"showtinge", as_method(qor_showtinge), {A_GIMME}},
        {"notify", as_method(qor_notify), {A_CANT}},

        // documents, files and paths
        {"paths", as_method(qor_paths), {}},
        {"externs", as_method(qor_externs), {}},
        {"dumppathcache", as_method(qor_dumppathcache), {}},
        {"pathtest", as_method(qor_pathtest), {A_DEFSYM, A_DEFLONG}},
        {"sendapppath", as_method(qor_sendapppath), {A_SYM}},
        {"objectfile", as_method(qor_objectfile), {A_SYM, A_SYM, A_DEFSYM}},
        {"fileformat", as_method(qor_fileformat), {A_GIMME}},
        {"setsearchpath", as_method(qor_setsearchpath), {A_GIMME}},
        {"setsearchpath_nonrecursive", as_method(qor_setsearchpath), {A_GIMME}},
        {"sethelppath", as_method(qor_sethelppath), {A_DEFSYM}},
        {"setactionpath", as_method(qor_setactionpath), {A_DEFSYM}},
        {"definesniffer", as_method(qor_definesniffer), {A_GIMME}},
        {"oblist", as_method(qor_oblist), {A_SYM, A_SYM, A_DEFSYM}},
        {"findertest", as_method(qor_findertest), {}},
        {"notypeinfo", as_method(qor_notypeinfo), {A_LONG}},
        {"launchbrowser", as_method(qor_launchbrowser), {A_GIMME}},
        {"htmlref", as_method(qor_htmlref), {A_GIMME}},
        {"launch_browser", as_method(qor_launchbrowser), {A_GIMME}},
        {"html_ref", as_method(qor_htmlref), {A_GIMME}},
        {"openfile", as_method(qor_openfile), {A_SYM, A_SYM, A_DEFLONG}},
        {"openfilefront", as_method(qor_openfilefront), {A_SYM, A_SYM, A_DEFLONG}},
        {"openhelp", as_method(qor_openhelp), {A_SYM}},
        {"exportimage", as_method(qor_exportimage), {A_GIMME}},
        {"closefile", as_method(qor_closefile), {A_SYM}},
        {"buildcollective", as_method(nothing_symdefsym), {A_SYM, A_DEFSYM}},
        {"lowprioritycollectives", as_method(qor_lowprioritycollectives), {A_LONG}},
        {"useslowbutcompletesearching", as_method(qor_useslowbutcompletesearching), {A_LONG}},
        {"sortpatcherdictonsave", as_method(qor_sortpatcherdictonsave), {A_LONG}},
        {"setdlgtofilepath", as_method(qor_setdlgtofilepath), {A_LONG}},
        {"getsetdlgtofilepath", as_method(qor_getsetdlgtofilepath), {A_SYM}},
        {"setdialogpath", as_method(qor_setdialogpath), {A_SYM, A_SYM}},
        {"enablepathcache", as_method(nothing_long), {A_LONG}},
        {"getenablepathcache", as_method(m_getenablepathcache), {A_SYM}},
        {"recentfile", as_method(qor_recentfile), {A_SYM, A_SYM, A_DEFLONG}},
        {"recentproject", as_method(qor_recentfile), {A_SYM, A_SYM, A_DEFLONG}},
        {"updatepath", as_method(nothing_sym), {A_SYM}},
        {"dumpxpcolls", as_method(qor_dumpxpcolls), {A_LONG}},
        {"formats", as_method(qor_formats), {}},
        {"open", as_method(forward_list), {A_GIMME}},
        {"openastext", as_method(forward_list), {A_GIMME}},
        {"jopen", as_method(forward_list), {A_GIMME}},
        {"openrecent", as_method(forward_list), {A_GIMME}},
        {"recentbyname", as_method(forward_list), {A_GIMME}},
        {"openrecentproject", as_method(forward_list), {A_GIMME}},
        {"recentprojectbyname", as_method(forward_list), {A_GIMME}},
        {"showdoc", as_method(forward_list), {A_GIMME}},
        {"opendoc", as_method(forward_list), {A_GIMME}},
        {"openweb", as_method(forward_list), {A_GIMME}},
        {"docintro", as_method(forward_list), {A_GIMME}},
        {"docnew", as_method(forward_list), {A_GIMME}},
        {"doctesting", as_method(forward_list), {A_GIMME}},
        {"doclive", as_method(forward_list), {A_GIMME}},
        {"shortcuts", as_method(forward_list), {A_GIMME}},
        {"keycommands", as_method(forward_list), {A_GIMME}},
        {"qorindex", as_method(forward_list), {A_GIMME}},
        {"kuxindex", as_method(forward_list), {A_GIMME}},
        {"zobindex", as_method(forward_list), {A_GIMME}},
        {"showwelcomescreen", as_method(forward_list), {A_GIMME}},
        {"sendrecentlist", as_method(qor_sendrecentlist), {A_SYM}},
        {"sendrecentprojectlist", as_method(qor_sendrecentprojectlist), {A_SYM}},
        {"listrecent", as_method(private_nothing), {A_CANT}},
        {"listrecentprojects", as_method(private_nothing), {A_CANT}},
        {"reportnonfactoryexternals", as_method(qor_reportnonfactoryexternals), {}},
        {"definekind", as_method(qor_definekind), {A_GIMME}},
        {"dumpkinds", as_method(qor_dumpkinds), {}},
        {"makeaqzd", as_method(qor_makeaqzd), {A_GIMME}},
        {"refgen", as_method(nothing_list), {A_GIMME}},
        {"ref_generate", as_method(nothing_list), {A_GIMME}},
        {"openrefbar", as_method(qor_openrefbar), {A_SYM}},
        {"addobjecttocategory", as_method(qor_addobjecttocategory), {A_SYM, A_SYM}},
        {"setbadgeforcategory", as_method(qor_setbadgeforcategory), {A_SYM, A_SYM}},

        // settings of this group
        {"setoption", as_method(qor_setoption), {A_GIMME}},
        {"setdefaultpatcherwidth", as_method(qor_setdefaultpatcherwidth), {A_LONG}},
        {"getdefaultpatcherwidth", as_method(qor_getdefaultpatcherwidth), {A_SYM}},
        {"setdefaultpatcherheight", as_method(qor_setdefaultpatcherheight), {A_LONG}},
        {"getdefaultpatcherheight", as_method(qor_getdefaultpatcherheight), {A_SYM}},
        {"setmirrortoconsole", as_method(qor_setmirrortoconsole), {A_LONG}},
        {"getmirrortoconsole", as_method(qor_getmirrortoconsole), {A_SYM}},
        {"autoboxedit", as_method(qor_autoboxedit), {A_LONG}},
        {"autoboxedit_patching", as_method(qor_autoboxedit), {A_LONG}},
        {"autoboxedit_presentation", as_method(qor_autoboxedit_presentation), {A_LONG}},
        {"selecttextonclick_patching", as_method(qor_selecttextonclick_patching), {A_LONG}},
        {"selecttextonclick_presentation", as_method(qor_selecttextonclick_presentation), {A_LONG}},
        {"getautoboxedit", as_method(m_getautoboxedit), {A_SYM}},
        {"getautoboxedit_patching", as_method(m_getautoboxedit), {A_SYM}},
        {"getautoboxedit_presentation", as_method(qor_getautoboxedit_presentation), {A_SYM}},
        {"getselecttextonclick_patching", as_method(qor_getselecttextonclick_patching), {A_SYM}},
        {"getselecttextonclick_presentation", as_method(qor_getselecttextonclick_presentation), {A_SYM}},
        {"fixwidthratio", as_method(qor_fixwidthratio), {A_FLOAT}},
        {"getfixwidthratio", as_method(m_getfixwidthratio), {A_SYM}},
        {"getimportfontscale", as_method(m_getimportfontscale), {A_SYM}},
        {"userprefcfminstall", as_method(qor_userprefcfminstall), {A_LONG}},
        {"disablecfmobjects", as_method(qor_disablecfmobjects), {A_LONG}},
        {"db.enable", as_method(qor_dbenable), {A_LONG}},
        {"db.flushorphans", as_method(qor_dbflushorphans), {A_GIMME}},
        {"db.search", as_method(qor_dbsearch), {A_GIMME}},
        {"db.addmetadata", as_method(qor_dbaddmetadata), {A_GIMME}},
        {"db.addobjectmetadata", as_method(qor_dbaddobjectmetadata), {A_GIMME}},
        {"db.updatemetadata", as_method(qor_dbupdatemetadata), {A_GIMME}},
        {"db.exportmetadata", as_method(qor_dbexportmetadata), {A_GIMME}},
        {"db.importmetadata", as_method(qor_dbimportmetadata), {A_GIMME}},
        {"db.simpledocsearch", as_method(qor_dbsimpledocsearch), {A_GIMME}},
        {"db.object_typed", as_method(qor_dbobjecttyped), {A_SYM}},
        {"db.filter", as_method(qor_dbfilter), {A_GIMME}},
        {"db.reset", as_method(qor_dbreset), {A_GIMME}},
        {"db.addvirtual", as_method(qor_dbaddvirtual), {A_GIMME}},
        {"db.object_addinternal", as_method(qor_dbobjectaddinternal), {A_SYM}},
        {"db.log", as_method(qor_dblog), {A_GIMME}},
        {"db.dump", as_method(qor_dbdump), {A_GIMME}},
    });
}

// Sets the start values. Everything in s_sw is zeroed first, then the fields whose default is not
// zero are filled in, so a new switch that starts at 0 needs no line here. Open front documents
// and the launcher are not touched.
void files_reset(void)
{
    // Assigned in place, so byte addresses already given out by qor_optionbyte stay valid and show
    // the new values.
    s_sw = Switches{};
    pathcache_db_setenable(0, 0);
    g_qor_fixwidthratio = 1.0;
    // Tells the path layer the same value that searchincollective has just received, so the two
    // agree.
    path_setcollectiveexclusive(0);
    s_sw.importfontscale = 1.0;
    s_sw.patcherwidth = 600;
    s_sw.patcherheight = 400;
    s_sw.enablepathcache = 1;
    s_sw.disablecfm = 1;
}

}  // namespace qor::qorobj

QOR_BEGIN_C

double g_qor_fixwidthratio = 1.0;
// Not part of s_sw and not touched by files_reset. The preference writes it through the address
// from qor_optionbyte.
char g_qor_fixwidth_onfontchange = 1;

// The pointer returned leads to static storage, so it stays good after the local table is gone and
// the caller can keep it. A value written through it is seen at once by the messages and getters,
// without a notice to anyone.
char* qor_optionbyte(const char* name)
{
    struct Row {
        const char* name;
        char* byte;
    };
    const Row rows[] = {
        {"savedialogshowsfilelocation", &s_sw.dlgtofilepath},
        {"autoboxedit_patching", &s_sw.autoboxedit[0]},
        {"autoboxedit_presentation", &s_sw.autoboxedit[1]},
        {"selecttextonclick_patching", &s_sw.selecttextonclick[0]},
        {"selecttextonclick_presentation", &s_sw.selecttextonclick[1]},
        {"fixwidthonfontchange", &g_qor_fixwidth_onfontchange},
        {"enablerefresh", qor_enablerefresh_byte()},
    };
    // A null name fails the test in each row and so ends in the null answer, like an unknown name.
    for (const Row& r : rows)
        if (name && std::strcmp(r.name, name) == 0)
            return r.byte;
    return nullptr;
}

// Also works before the first "openfilefront", when there is no table yet. The caller gets a
// borrowed pointer that ends with the document, so it should be asked for anew rather than kept.
t_object* qor_frontdocument(t_symbol* name)
{
    t_object* p = nullptr;
    if (s_front && name)
        hashtab_lookup(s_front, name, &p);
    return p;
}

long qor_getdlgtofilepath(void)
{
    return s_sw.dlgtofilepath;
}
double qor_getfixwidthratio(void)
{
    return g_qor_fixwidthratio;
}
double qor_getimportfontscale(void)
{
    return s_sw.importfontscale;
}
long qor_getautoboxedit(long presentation)
{
    // Any non-zero argument selects the presentation value, so the index stays within the two
    // elements.
    return s_sw.autoboxedit[presentation ? 1 : 0];
}
long qor_getselecttextonclick(long presentation)
{
    return s_sw.selecttextonclick[presentation ? 1 : 0];
}
long qor_getenablepathcache(void)
{
    return s_sw.enablepathcache;
}
long qor_getdbenable(void)
{
    return s_sw.dbenable;
}
long qor_getnotypeinfo(void)
{
    return s_sw.notypeinfo;
}
long qor_getdisablecfm(void)
{
    return s_sw.disablecfm;
}
long qor_getcantclosetoplevelpatchers(void)
{
    return s_sw.cantclosetoplevel;
}
long qor_getsearchincollective(void)
{
    return s_sw.searchincollective;
}

void qor_setlauncher(const char* program)
{
    // Null or an empty string brings back the default. The text is copied, so the caller's buffer
    // need not outlive the call.
    s_launcher = program && *program ? program : "xdg-open";
}

// Runs the launcher with the URL as its one argument, without a shell, and
// waits for it: 0 when it ran and exited with 0, else the exit status (or the
// spawn error).
int qor_launchurl(const char* url)
{
    // An empty address is refused before a process is started; the caller posts EINVAL like any
    // other failure code.
    if (!url || !*url)
        return EINVAL;
    // Copies are made because the argument array takes pointers to non-const characters. Both
    // strings live until the function returns, well past the spawn.
    std::string prog = s_launcher;
    std::string arg = url;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns its error number directly instead of through errno, and it searches
    // PATH for a program name without a slash. The child gets this process's environment.
    const int err = posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ);
    if (err)
        return err;
    int status = 0;
    // A signal can interrupt the wait before the child ends; then it is simply repeated. Waiting
    // also collects the child's exit status, so no zombie process is left behind.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Reached when the program did not exit by itself, for example when a signal ended it. There
    // is no exit status then, and -1 cannot be mistaken for one, as those run from 0 to 255.
    return -1;
}

QOR_END_C
