// A patcher's file identity (folder path id and file name, from which its
// name, file kind, full path, help name and description follow) and the
// watching of its file: every patcher built from one file shares one manager
// keyed "%ld-%s" (path id, file name) holding one file watcher; each patcher
// has a client in it. When the file changes on disk the manager tells every
// client's patcher "filechanged", and the patcher has the box that holds it
// rebuild it from the file ("pupdate"). A patcher held by no box (a top-level
// document) is not rebuilt under its window, which would throw away what the
// user did in it since it was opened: it is marked instead, its window shows
// that the file changed on disk and its clients hear "filechangedondisk".
// Patchers are never written to files here: "write" and "writeas" do nothing.
//
// Main thread only: the file watcher's reader thread only restarts the
// watcher's clock, whose update runs on the main thread. Clients made while a
// manager notifies wait in its pending list (a reload makes a new patcher of
// the same file); clients freed meanwhile are skipped; the manager frees
// itself after notifying when no client is left.
#include <string>

#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "qor/qor_inletoutlet.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/files/pathcache.h"
#include "jpatcherlib/patcher/dependencies.h"
#include "core/files/loader_patcher.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "qor/qor.h"

namespace {

using qor::as_method;

struct Manager;

struct Client {
    t_object ob;
    Manager* manager;
    t_jpatcher* patcher;
    char mute;
};

struct Manager {
    t_object ob;
    void* watcher;
    char running;
    std::vector<Client*>* clients;
    std::vector<Client*>* pending;   // only while notifying
    t_symbol* key;
};

t_class* s_client_class = nullptr;
t_class* s_manager_class = nullptr;
std::unordered_map<t_symbol*, Manager*>* s_managers = nullptr;

t_symbol* key_for(short path, const char* name)
{
    char text[MAX_PATH_CHARS + 32];
    snprintf(text, sizeof text, "%ld-%s", static_cast<long>(path), name ? name : "");
    return gensym(text);
}

void manager_free(Manager* m)
{
    if (m->watcher) {
        filewatcher_stop(m->watcher);
        filewatcher_free(m->watcher);
    }
    m->watcher = nullptr;
    if (s_managers) {
        auto it = s_managers->find(m->key);
        if (it != s_managers->end() && it->second == m)
            s_managers->erase(it);
    }
    delete m->clients;
    delete m->pending;
    m->clients = m->pending = nullptr;
}

void manager_notify(Manager* m)
{
    if (m->pending)
        return;   // a notification is already running
    m->pending = new std::vector<Client*>;
    const std::vector<Client*> snapshot = *m->clients;
    for (Client* c : snapshot) {
        // a client freed by an earlier client's reload is no longer listed
        if (std::find(m->clients->begin(), m->clients->end(), c) == m->clients->end())
            continue;
        if (!c->mute && c->patcher)
            object_method(c->patcher, gensym("filechanged"));
    }
    m->clients->insert(m->clients->end(), m->pending->begin(), m->pending->end());
    delete m->pending;
    m->pending = nullptr;
    if (m->clients->empty())
        object_free(m);
}

void manager_filechanged(Manager* m, const char*, long)
{
    manager_notify(m);
}

Manager* manager_for(short path, const char* name)
{
    if (!s_managers)
        s_managers = new std::unordered_map<t_symbol*, Manager*>;
    t_symbol* key = key_for(path, name);
    if (auto it = s_managers->find(key); it != s_managers->end())
        return it->second;
    auto* m = static_cast<Manager*>(object_alloc(s_manager_class));
    if (!m)
        return nullptr;
    m->clients = new std::vector<Client*>;
    m->pending = nullptr;
    m->running = 0;
    m->key = key;
    m->watcher = filewatcher_new(&m->ob, path, name);
    (*s_managers)[key] = m;
    return m;
}

Client* client_new(t_jpatcher* p, short path, const char* name)
{
    Manager* m = manager_for(path, name);
    if (!m)
        return nullptr;
    auto* c = static_cast<Client*>(object_alloc(s_client_class));
    if (!c)
        return nullptr;
    c->manager = m;
    c->patcher = p;
    c->mute = 0;
    (m->pending ? m->pending : m->clients)->push_back(c);
    return c;
}

void client_start(Client* c)
{
    Manager* m = c ? c->manager : nullptr;
    if (!m || m->running || !m->watcher)
        return;
    filewatcher_start(m->watcher);
    m->running = 1;
}

void client_free(Client* c)
{
    Manager* m = c->manager;
    c->manager = nullptr;
    if (!m)
        return;
    for (std::vector<Client*>* list : {m->clients, m->pending})
        if (list)
            list->erase(std::remove(list->begin(), list->end(), c), list->end());
    if (!m->pending && m->clients->empty())
        object_free(m);
}

void client_filechanged(Client* c)
{
    if (!c->mute && c->patcher)
        object_method(c->patcher, gensym("filechanged"));
}

bool has_text(t_symbol* s)
{
    return s && s != ps_empty && s->s_name[0];
}

const t_fourcc k_patcher_kind = 0x4A534F4E;   // 'JSON'

// The holder: the box holding the patcher, else its assoc object.
t_object* holder_of(t_jpatcher* p)
{
    return p->p_box ? p->p_box : p->p_assoc;
}

}  // namespace

QOR_BEGIN_C

// "filename" (name, path id, mode): the loaders and the bpatcher box send it
// after building a patcher from a file; the mode is not used.
void jpatcher_filename_m(t_jpatcher* p, t_symbol* name, t_atom_long path, t_atom_long)
{
    if (name)
        jpatcher_filename(p, name->s_name, static_cast<short>(path));
}

void jpatcher_filechanged_m(t_jpatcher* p)
{
    jpatcher_filechanged(p);
}

void jpatcher_pupdate_m(t_jpatcher* p, t_object* holder)
{
    jpatcher_pupdate(p, holder);
}

long jpatcher_extension_m(t_jpatcher* p, char* text, long size)
{
    return jpatcher_extension(p, text, size);
}

void jpatcher_helpname_m(t_jpatcher* p, char* out)
{
    jpatcher_helpname(p, out);
}

// "openoriginal": opens the file the patcher was made from in a window of its
// own (an abstraction's original, for instance).
t_object* jpatcher_openoriginal_m(t_jpatcher* p)
{
    if (!p)
        return nullptr;
    t_object* opened = nullptr;
    if (has_text(p->p_filename))
        opened = static_cast<t_object*>(fileload(p->p_filename->s_name, p->p_vol));
    else if (has_text(p->p_realfilepath))
        opened = static_cast<t_object*>(fileload(p->p_realfilepath->s_name, 0));
    if (opened)   // else the file is gone or unreadable: the loader said why
        object_method(opened, gensym("vis"));
    return opened;
}

// Patchers are not written to files.
void jpatcher_nowrite_m(t_jpatcher*)
{
}


void jpatcher_filename(t_jpatcher* p, const char* filename, short path)
{
    if (!p || !filename)
        return;
    char name[512];
    strncpy_zero(name, filename, sizeof name);
    fileformat_stripsuffix(name, &k_patcher_kind, 1);
    p->p_vol = path;
    if (p->p_oldformat) {
        char plain[512];
        strncpy_zero(plain, filename, sizeof plain);
        fileformat_stripsuffixnosub(plain, nullptr, 0, 0);
        p->p_name = gensym(plain);
        p->p_realfilepath = gensym(filename);
    } else {
        p->p_name = gensym(name);
        p->p_filename = gensym(filename);
    }
    auto* c = reinterpret_cast<Client*>(p->p_filewatcher);
    t_symbol* key = key_for(path, filename);
    if (c && (!c->manager || c->manager->key != key)) {
        object_free(c);
        c = nullptr;
        p->p_filewatcher = nullptr;
    }
    if (!c && path < 0) {
        c = client_new(p, path, filename);
        p->p_filewatcher = &c->ob;
    }
    if (c)
        client_start(c);
    jpatcher_patchernotify(p, gensym("filepath"));
    jpatcher_patchernotify(p, ps_title);
}

void jpatcher_freefilewatcher(t_jpatcher* p)
{
    if (p && p->p_filewatcher) {
        t_object* c = p->p_filewatcher;
        p->p_filewatcher = nullptr;
        object_free(c);
    }
}

short jpatcher_resolvepath(t_jpatcher* p, short oldpath)
{
    if (!p || !has_text(p->p_filename))
        return 0;
    char name[MAX_PATH_CHARS];
    strncpy_zero(name, p->p_filename->s_name, sizeof name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, &k_patcher_kind, 1) != 0)
        return 0;
    jpatcher_filename(p, p->p_filename->s_name, path);
    if (path != oldpath)
        defer_low(p, as_method(jpatcher_filechanged_m), nullptr, 0, nullptr);
    return path;
}

t_symbol* jpatcher_getfiletype(t_jpatcher* p)
{
    t_symbol* ns = p ? p->p_classnamespace : nullptr;
    if (!ns || ns == ps_empty || ns == ps_box || std::strlen(ns->s_name) < 5)
        return gensym("JSON");
    char kind[5];
    kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(ns->s_name[4])));
    for (int i = 0; i < 3; ++i)
        kind[i + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(ns->s_name[i])));
    kind[4] = 0;
    return gensym(kind);
}

t_fourcc jpatcher_filetype(t_jpatcher* p)
{
    const char* k = jpatcher_getfiletype(p)->s_name;
    return (static_cast<t_fourcc>(static_cast<unsigned char>(k[0])) << 24) |
           (static_cast<t_fourcc>(static_cast<unsigned char>(k[1])) << 16) |
           (static_cast<t_fourcc>(static_cast<unsigned char>(k[2])) << 8) | static_cast<unsigned char>(k[3]);
}

long jpatcher_extension(t_jpatcher*, char* text, long size)
{
    static const char ext[] = ".qorpat";
    const long length = static_cast<long>(sizeof ext - 1);
    if (text && size > length)
        std::memcpy(text, ext, sizeof ext);
    else if (text && size > 0)
        text[0] = 0;
    return length;
}

t_symbol* jpatcher_getfilepath(t_jpatcher* p)
{
    if (!p || !has_text(p->p_filename))
        return ps_empty;
    if (p->p_vol < 0) {
        char full[MAX_PATH_CHARS];
        if (path_topathname(p->p_vol, p->p_filename->s_name, full) == 0)
            return gensym(full);
        return ps_empty;
    }
    return p->p_filename;
}

t_symbol* jpatcher_getpathname(t_jpatcher* p)
{
    if (!p || p->p_vol >= 0)
        return ps_empty;
    char folder[MAX_PATH_CHARS];
    return path_topathname(p->p_vol, "", folder) == 0 ? gensym(folder) : ps_empty;
}

t_symbol* jpatcher_getrealfilepath(t_jpatcher* p)
{
    if (!p)
        return ps_empty;
    if (has_text(p->p_filename)) {
        std::string folder = jpatcher_getpathname(p)->s_name;
        if (folder.empty())
            return p->p_filename;   // no folder to join it to
        if (folder.back() != '/')
            folder += '/';
        return gensym((folder + p->p_filename->s_name).c_str());
    }
    if (has_text(p->p_realfilepath))
        return p->p_realfilepath;
    return has_text(p->p_title) ? p->p_title : ps_empty;
}

// "path": the folder of the patcher's file, with a final separator, out of the
// outlet a thispatcher put in the slot bound to "g_thispatcher_out2" while it
// hands the message on; nothing for a patcher that has no file.
void jpatcher_path_m(t_jpatcher* p)
{
    auto** slot = static_cast<void**>(gensym("g_thispatcher_out2")->s_thing);
    t_symbol* folder = jpatcher_getpathname(p);
    if (!slot || !*slot || !has_text(folder))
        return;
    std::string text = folder->s_name;
    if (text.back() != '/')
        text += '/';
    outlet_anything(*slot, gensym(text.c_str()), 0, nullptr);
}

t_symbol* jpatcher_getsavefilepath(t_jpatcher* p)
{
    for (t_jpatcher* q = p; q; q = q->p_box ? jpatcher_getparentpatcher(q) : nullptr) {
        t_symbol* s = jpatcher_getfilepath(q);
        if (has_text(s) || !q->p_box)
            return s;
    }
    return ps_empty;
}

// Abstraction flag setting for one patcher of a tree.
static long abstraction_step(t_jpatcher* q, void* flag)
{
    q->p_abstraction = static_cast<char>(*static_cast<long*>(flag) ? 1 : 0);
    return 0;
}

void jpatcher_setabstraction(t_jpatcher* p, long flag)
{
    long result = 0;
    jpatcher_traverse_flags(p, abstraction_step, &flag, &result, 0);
}

// Editing refused: noedit, or an abstraction not opened for editing.
static bool edit_refused(t_jpatcher* p)
{
    return p->p_noedit || (p->p_abstraction && !p->p_allowmod);
}

long jpatcher_save_disabled(t_jpatcher* p)
{
    if (!p)
        return 1;
    if (edit_refused(p))
        return 1;
    if (!p->p_box || p->p_vol)
        return 0;
    return has_text(jpatcher_getsavefilepath(p)) ? 0 : 1;
}

long jpatcher_saveas_disabled(t_jpatcher* p)
{
    if (!p)
        return 1;
    return edit_refused(p) ? (p->p_oldformat ? 1 : 0) : 0;
}

const char* jpatcher_save_refusal(t_jpatcher* p, long saveas)
{
    if (!p)
        return "there is no patcher";
    if (saveas ? !jpatcher_saveas_disabled(p) : !jpatcher_save_disabled(p))
        return nullptr;
    if (saveas)
        return p->p_noedit ? "it is an old-format patcher that may not be edited"
                           : "it is an old-format abstraction not opened for editing";
    if (p->p_noedit)
        return "it may not be edited";
    if (p->p_abstraction && !p->p_allowmod)
        return "it is an abstraction not opened for editing";
    return "it lies in a patcher that has no file to save into";
}

void jpatcher_getdescription(t_jpatcher* p, char* out, long size)
{
    if (!out || size <= 0)
        return;
    out[0] = 0;
    t_object* box = p ? p->p_box : nullptr;
    if (!box)
        return;
    t_symbol* cls = object_classname(box);
    if (cls == ps_newobj) {
        if (has_text(p->p_filename)) {
            snprintf(out, static_cast<size_t>(size), "abstraction %s", p->p_filename->s_name);
            return;
        }
        // the box text after its first word ("p foo bar" gives "foo bar")
        const t_atombuf* text = reinterpret_cast<t_jbox*>(box)->b_text;
        char* rest = nullptr;
        long restsize = 0;
        if (text && text->a_argc > 1)
            atom_gettext(static_cast<long>(text->a_argc - 1), const_cast<t_atom*>(text->a_argv + 1), &restsize, &rest, 0);
        snprintf(out, static_cast<size_t>(size), "subpatcher %s", rest ? rest : "");
        if (rest)
            sysmem_freeptr(rest);
        return;
    }
    snprintf(out, static_cast<size_t>(size), "%s %s", cls->s_name,
             has_text(p->p_filename) ? p->p_filename->s_name : "");
}

void jpatcher_helpname(t_jpatcher* p, char* out)
{
    if (!out)
        return;
    out[0] = 0;
    if (!p)
        return;
    char name[512];
    if (has_text(p->p_name)) {
        strncpy_zero(name, p->p_name->s_name, sizeof name);
        fileformat_stripsuffix(name, &k_patcher_kind, 1);
    } else if (has_text(p->p_title)) {
        strncpy_zero(name, p->p_title->s_name, sizeof name);
    } else {
        strncpy_zero(name, "patcher", sizeof name);
    }
    t_object* box = p->p_box;
    if (!box) {
        strncpy_zero(out, name, 512);
        return;
    }
    for (const char* form : {"%s.qorhelp", "%s.help"}) {
        char file[MAX_PATH_CHARS];
        snprintf(file, sizeof file, form, name);
        short path = 0;
        t_fourcc type = 0;
        t_fourcc types[TYPELIST_MAX];
        short ntypes = 0;
        typelist_make(types, TYPELIST_PATCHERS, &ntypes);
        if (locatefile_extended(file, &path, &type, types, ntypes) == 0) {
            strncpy_zero(out, name, 512);
            return;
        }
    }
    t_symbol* cls = object_classname(box);
    strncpy_zero(out, cls == ps_newobj ? "patcher" : cls->s_name, 512);
}

void jpatcher_filechanged(t_jpatcher* p)
{
    if (!p)
        return;
    t_object* holder = holder_of(p);
    if (!holder) {
        if (p->p_box || jpatcher_getparentpatcher(p))
            return;
        const bool first = !p->p_filechangedondisk;
        p->p_filechangedondisk = 1;
        if (first) {
            const char* name = p->p_filename && p->p_filename->s_name[0] ? p->p_filename->s_name : "the file";
            char text[700];
            std::snprintf(text, sizeof text,
                          "%s changed on disk. This window keeps what it shows, edits included; "
                          "open the file again to see the new version.",
                          name);
            jpatcher_error_obtrusive(&p->p_ob, &p->p_ob, text, nullptr, nullptr, gensym("filechangedondisk"));
        }
        object_notify(p, gensym("filechangedondisk"), nullptr);
        return;
    }
    jpatcher_pupdate(p, holder);
}

static long fileid_classupdate_each(t_jpatcher* p, t_symbol* filename)
{
    jpatcher_classupdate(p, filename);
    return 0;
}

void jpatcher_dopupdate(t_symbol* filename)
{
    if (!filename || filename == ps_empty)
        return;
    loader_startrecursecheck();
    patcher_eachdo(qor::as_method(fileid_classupdate_each), filename);
}

void jpatcher_pupdate(t_jpatcher* p, t_object* holder)
{
    if (!p || !holder)
        return;
    // the outermost patcher, found before the reload frees this one
    t_jpatcher* parent = p->p_box ? jpatcher_getparentpatcher(p) : nullptr;
    t_jpatcher* top = parent ? jpatcher_gettoppatcher(parent) : nullptr;
    const short saved = path_getdefault();
    path_setdefault(p->p_vol, 0);
    t_eventcontext* ec = top ? eventcontext_begin(0, 0, nullptr, &top->p_ob) : nullptr;
    object_method(holder, gensym("pupdate"), holder, p);
    if (ec)
        eventcontext_end();
    path_setdefault(saved, 0);
    if (top) {
        jpatcher_cleardependencylist(top);
        object_notify(top, gensym("pupdate"), nullptr);
    }
}

long jpatcher_filechangedondisk(t_jpatcher* p)
{
    return p && p->p_filechangedondisk ? 1 : 0;
}

long jpatcher_filewatcher_clients(short path, const char* name)
{
    if (!s_managers)
        return 0;
    auto it = s_managers->find(key_for(path, name));
    return it == s_managers->end() ? 0 : static_cast<long>(it->second->clients->size());
}

long jpatcher_filewatcher_running(short path, const char* name)
{
    if (!s_managers)
        return 0;
    auto it = s_managers->find(key_for(path, name));
    return it != s_managers->end() && it->second->running ? 1 : 0;
}

// The classes of the file watchers, made once.
void jpatcher_fileid_initclasses(void)
{
    if (s_client_class)
        return;
    s_manager_class = class_new("filewatchermanager", nullptr, as_method(manager_free), sizeof(Manager), nullptr, 0);
    qor::add_messages(s_manager_class, {
        {"filechanged", as_method(manager_filechanged), {A_CANT}},
    });
    s_client_class = class_new("filewatcherclient", nullptr, as_method(client_free), sizeof(Client), nullptr, 0);
    qor::add_messages(s_client_class, {
        {"filechanged", as_method(client_filechanged), {A_CANT}},
    });
}

QOR_END_C
