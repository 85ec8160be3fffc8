// The web box's history list and back / forward stack, and their XML file.
#include "jpatcherlib/web/jweb_history.h"

#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "qor/qor_filedialog.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_systime.h"
#include "qor/qor_xml.h"

#include "core/object/prelude.h"

namespace {

// Keeps a web box's visited pages as a list with the newest first, and a separate stack of URLs
// that back and forward walk through. Both live in the caller's t_webhistory: a visit creates them
// on first use, reorders the list and, while push is set, puts the URL on the stack. Stepping back
// or forward only moves stackpos. Sending and XML writing read the list alone, so the stack is not
// saved with it.
t_class* s_jweb_history_class = nullptr;

// Depends on the class having been registered, since object_alloc takes it from the static
// pointer. Symbols start as the empty symbol, not null; jweb_history_add fills in the real values.
void* entry_new()
{
    auto* x = static_cast<t_jweb_history*> (object_alloc (s_jweb_history_class));
    if (x == nullptr)
        return nullptr;
    x->url = gensym ("");
    x->title = gensym ("");
    x->views = 0;
    x->last_access = 0;
    return x;
}

void entry_free (t_jweb_history*) {}

// Linear search by symbol pointer, which is enough because gensym gives equal texts the same
// symbol. The index is written only on a hit, so the caller presets it.
t_jweb_history* entry_for (t_linklist* list, t_symbol* url, t_atom_long* index)
{
    const t_atom_long n = linklist_getsize (list);
    for (t_atom_long i = 0; i < n; ++i)
    {
        auto* e = static_cast<t_jweb_history*> (linklist_getindex (list, i));
        if (e != nullptr && e->url == url)
        {
            *index = i;
            return e;
        }
    }
    return nullptr;
}

// ${XDG_CONFIG_HOME:-~/.config}/Yutbek: the user's support folder, made when missing.
bool support_folder (std::string& out)
{
    // Only an absolute XDG_CONFIG_HOME counts; an unset, empty or relative one falls through to
    // HOME, which must be absolute too.
    const char* x = std::getenv ("XDG_CONFIG_HOME");
    std::string base;
    if (x != nullptr && x[0] == '/')
        base = x;
    else
    {
        const char* home = std::getenv ("HOME");
        if (home == nullptr || home[0] != '/')
        {
            object_error (nullptr, "jweb: error %d locating user-domain Application Support folder", -43);
            return false;
        }
        base = std::string (home) + "/.config";
    }
    struct stat st {};
    // mkdir makes a single level, so a base whose own parent is missing ends in the error below.
    if (::stat (base.c_str(), &st) != 0 && ::mkdir (base.c_str(), 0755) != 0)
    {
        object_error (nullptr, "jweb: error %d locating user-domain Application Support folder", errno);
        return false;
    }
    out = base + "/Yutbek";
    if (::stat (out.c_str(), &st) != 0 && ::mkdir (out.c_str(), 0755) != 0)
    {
        object_error (nullptr, "jweb: error %d path_createfolder looking for or creating user-domain Yutbek folder", errno);
        return false;
    }
    // An existing path may be a plain file, so the type is checked as well. After a fresh mkdir,
    // st was not filled from the new folder and can still be all zeroes; the second stat reads the
    // real mode before giving up.
    if (! S_ISDIR (st.st_mode) && (::stat (out.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode)))
    {
        object_error (nullptr, "jweb: error %d path_createfolder looking for or creating user-domain Yutbek folder", -120);
        return false;
    }
    return true;
}

} // namespace

// Repeated calls are harmless: the static pointer makes every call after the first return at once,
// so jweb_history_add can call it before creating a list.
void jweb_history_initclass()
{
    if (s_jweb_history_class != nullptr)
        return;
    t_class* c = class_new ("jweb_history", qor::as_method (entry_new), qor::as_method (entry_free),
                            sizeof (t_jweb_history), nullptr, 0);
    class_register (gensym ("nobox"), c);
    s_jweb_history_class = c;
}

t_jweb_history* jweb_history_add (t_webhistory* h, const char* text, t_symbol* title)
{
    std::string url = text != nullptr ? text : "";
    if (! url.empty())
    {
        long slashes = 0;
        for (char ch : url)
            slashes += ch == '/';
        if (slashes <= 2 && url.back() != '/')
            url += '/';   // a bare host address gets its trailing slash
    }
    t_symbol* s = gensym (url.c_str());
    // Null or empty text ends here, before any list is created.
    if (s == gensym (""))
        return nullptr;
    if (h->list == nullptr)
    {
        // The class must be registered before object_new further down looks it up by name.
        jweb_history_initclass();
        h->list = linklist_new();
        if (h->list == nullptr)
        {
            object_error (nullptr, "NO HISTORY!");
            return nullptr;
        }
    }
    if (h->stack == nullptr)
    {
        h->stack = linklist_new();
        if (h->stack == nullptr)
        {
            object_error (nullptr, "NO HISTORYSTACK!");
            return nullptr;
        }
        // The stack holds shared symbols, not objects of its own; this flag keeps the list from
        // freeing them.
        linklist_flags (h->stack, OBJ_FLAG_DATA);
    }
    t_atom_long at = -1;
    t_jweb_history* e = entry_for (h->list, s, &at);
    if (e != nullptr && at == 0)
        return e;   // already the newest: no count, no time, no stack change
    // Chucking takes the entry out without freeing it, so its count survives the move: an entry at
    // index 4 with 3 views returns at index 0 with 4.
    if (e != nullptr)
        linklist_chuckindex (h->list, at);
    else if ((e = static_cast<t_jweb_history*> (object_new (gensym ("nobox"), gensym ("jweb_history")))) == nullptr)
        return nullptr;
    e->url = s;
    e->title = title != nullptr ? title : gensym ("");
    e->views += 1;
    e->last_access = (long) systime_seconds();
    linklist_insertindex (h->list, e, 0);

    if (h->push)
    {
        // A visit made after going back drops the newer URLs. With the stack C, B, A and stackpos
        // 2, visiting D removes C and B, then inserts D, leaving D, A with stackpos 0.
        while (h->stackpos > 0 && linklist_getsize (h->stack) > 0)
        {
            linklist_chuckindex (h->stack, 0);
            --h->stackpos;
        }
        h->stackpos = 0;
        // Visiting the URL already on top does not stack it twice, so back never steps to the same
        // page from there.
        if (linklist_getindex (h->stack, 0) != s)
            linklist_insertindex (h->stack, s, 0);
    }
    // A cleared push holds for one recorded visit only; this one went into the list but left the
    // stack alone.
    h->push = 1;
    return e;
}

// Index 0 is the newest, so going back raises stackpos: on C, B, A from 0 it becomes 1 and B is
// answered. The stack keeps its content, but if the visit to B is then recorded with push set, C
// is dropped and forward has nowhere to go.
t_symbol* jweb_history_back (t_webhistory* h)
{
    if (h->stack == nullptr || h->stackpos + 1 >= linklist_getsize (h->stack))
        return nullptr;
    ++h->stackpos;
    return static_cast<t_symbol*> (linklist_getindex (h->stack, h->stackpos));
}

t_symbol* jweb_history_forward (t_webhistory* h)
{
    // At stackpos 0 the newest page is showing, so there is nothing ahead. The upper check keeps
    // the index inside the stack.
    if (h->stack == nullptr || h->stackpos - 1 < 0 || h->stackpos - 1 >= linklist_getsize (h->stack))
        return nullptr;
    --h->stackpos;
    return static_cast<t_symbol*> (linklist_getindex (h->stack, h->stackpos));
}

void jweb_history_canback (t_webhistory* h, char* out)
{
    // A missing stack counts as empty and gives 0. With three URLs, back is possible at stackpos 0
    // and 1 but not at 2, the oldest.
    const t_atom_long n = h->stack != nullptr ? linklist_getsize (h->stack) : 0;
    *out = n > 0 && h->stackpos != n - 1 ? 1 : 0;
}

void jweb_history_canforward (t_webhistory* h, char* out)
{
    const t_atom_long n = h->stack != nullptr ? linklist_getsize (h->stack) : 0;
    *out = n > 0 && h->stackpos != 0 ? 1 : 0;
}

// The closing "done" lets a receiver know the list is complete, and it is sent for an empty list
// too. Before a list exists, nothing is sent.
void jweb_history_get (t_webhistory* h, void* outlet)
{
    if (h->list == nullptr || outlet == nullptr)
        return;
    const t_atom_long n = linklist_getsize (h->list);
    for (t_atom_long i = 0; i < n; ++i)
    {
        auto* e = static_cast<t_jweb_history*> (linklist_getindex (h->list, i));
        t_atom a[4];
        atom_setsym (a, e->url);
        atom_setsym (a + 1, e->title);
        atom_setlong (a + 2, e->views);
        atom_setlong (a + 3, e->last_access);
        outlet_anything (outlet, gensym ("history"), 4, a);
    }
    t_atom done;
    atom_setsym (&done, gensym ("done"));
    outlet_anything (outlet, gensym ("history"), 1, &done);
}

// Entries are written in list order, newest first. The document is freed whether or not the write
// succeeded, and the write's own result is passed on.
long jweb_history_writefile (t_webhistory* h, const char* fullpath)
{
    if (h->list == nullptr)
        return 1;
    t_xmltree_document* d = xmltree_document_new (nullptr, 0, nullptr);
    if (d == nullptr)
    {
        object_error (nullptr, "could not create new XML document");
        return 1;
    }
    xmltree_document_createheader (d, gensym ("utf-8"));
    t_xmltree_element* root = xmltree_document_createelement (d, gensym ("jweb_history"));
    xmltree_node_appendchild (&d->d_node, root);
    const t_atom_long n = linklist_getsize (h->list);
    for (t_atom_long i = 0; i < n; ++i)
    {
        auto* e = static_cast<t_jweb_history*> (linklist_getindex (h->list, i));
        t_xmltree_element* el = xmltree_document_createelement (d, gensym ("history_entry"));
        xmltree_element_setattribute_sym (el, gensym ("url"), e->url);
        xmltree_element_setattribute_sym (el, gensym ("title"), e->title);
        xmltree_element_setattribute_long (el, gensym ("views"), e->views);
        xmltree_element_setattribute_long (el, gensym ("last_access"), e->last_access);
        xmltree_node_appendchild (root, el);
    }
    t_atom a;
    atom_setsym (&a, gensym (fullpath));
    const long err = (long) xmltree_document_write (d, nullptr, 1, &a);
    object_free (d);
    return err;
}

long jweb_history_write (t_webhistory* h, long argc, t_atom* argv)
{
    if (h->list == nullptr)
        return 1;
    // A number as first argument is treated like no argument: both open the save dialog.
    if (argc < 1 || atom_gettype (argv) != A_SYM)
    {
        char name[MAX_PATH_CHARS] = "jweb_history.xml";
        short path = 0;
        t_fourcc type = 0, types = 0x54455854;   // 'TEXT'
        if (saveasdialog_extended (name, &path, &type, &types, 1) != 0)
            return 1;   // cancelled
        char full[MAX_PATH_CHARS] = { 0 };
        if (path_toabsolutesystempath (path, name, full) != 0)
            return 1;
        return jweb_history_writefile (h, full);
    }
    t_symbol* s = atom_getsym (argv);
    const char* name = s == gensym ("_default") ? "jweb_history.xml"
                     : s == gensym ("_documentation") ? "jweb_documentation_history.xml"
                                                   : s->s_name;
    // A name containing a slash is refused, so "a/b.xml" cannot lead into another folder.
    if (name[0] == 0 || std::strchr (name, '/') != nullptr)
    {
        object_error (nullptr, "jweb: bad history file name \"%s\"", name);
        return 1;
    }
    std::string folder;
    if (! support_folder (folder))
        return 1;   // never written to an undefined place
    return jweb_history_writefile (h, (folder + "/" + name).c_str());
}

// Resetting the fields leaves the struct ready for use: a later visit builds both lists again.
void jweb_history_free (t_webhistory* h)
{
    if (h->list != nullptr)
        object_free (h->list);
    if (h->stack != nullptr)
        object_free (h->stack);
    h->list = nullptr;
    h->stack = nullptr;
    h->stackpos = 0;
    h->push = 1;
}
