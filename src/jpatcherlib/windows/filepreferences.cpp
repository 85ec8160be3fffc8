// jpatcherlib/windows/filepreferences.cpp: see the header. Rows are slot
// numbers (1 ...) used as row ids. Without an owner the slot protocol works
// on the search path's preference slots, of which slots 1 and 2 are
// read-only. Main thread only.
#include "jpatcherlib/windows/filepreferences.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/dataview/LabelCustomComponent.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/window_patcher.h"
#include "qor/qor.h"
#include "qor/qor_filedialog.h"
#include "qor/qor_jdataview.h"

using qor::as_method;

namespace {

constexpr t_fourcc k_fold = 0x666f6c64;   // 'fold'
constexpr long k_searchlist = 1;

struct t_filepreferences {
    t_object ob;
    void* obex;
    t_object* patcher;
    t_object* viewer;
    t_object* owner;
    t_symbol* title;
};

struct t_fpviewer {
    t_jbox b;
    t_object* dv;
    double brgba[4], frgba[4], frgba2[4];
    double rowheight;
    t_object* owner;
};

t_class* s_filepreferences_class = nullptr;
t_class* s_viewer_class = nullptr;
t_filepreferences* s_global = nullptr;
t_fpviewer* s_latest = nullptr;   // the most recently made viewer

t_symbol* none()
{
    return gensym ("<none>");
}

void* rowOf (long slot)
{
    return reinterpret_cast<void*> (static_cast<t_ptr_int> (slot));
}

long slotOf (void* row)
{
    return static_cast<long> (reinterpret_cast<t_ptr_int> (row));
}

// --- the slot protocol ------------------------------------------------------------

// A folder's path text as the search path takes it: ending in a slash.
std::string folderText (t_symbol* path)
{
    std::string t = path->s_name;
    if (! t.empty() && t.back() != '/')
        t += '/';
    return t;
}

long slotCount (t_filepreferences* x)
{
    if (x->owner != nullptr)
        return static_cast<long> (reinterpret_cast<t_ptr_int> (object_method (x->owner, gensym ("pathslot_getprefsize"))));
    return path_getprefsize (k_searchlist);
}

bool readOnly (t_filepreferences* x, long slot)
{
    if (x->owner != nullptr)
        return object_method (x->owner, gensym ("pathslot_isreadonly"), rowOf (slot)) != nullptr;
    return slot == 1 || slot == 2;
}

t_symbol* slotName (t_filepreferences* x, long slot)
{
    t_symbol* s = nullptr;
    if (x->owner != nullptr)
        object_method (x->owner, gensym ("pathslot_getname"), rowOf (slot), &s);
    else
        path_getpreflabel (k_searchlist, slot, &s);
    return s != nullptr ? s : none();
}

t_symbol* slotPath (t_filepreferences* x, long slot)
{
    t_symbol* s = nullptr;
    if (x->owner != nullptr)
        object_method (x->owner, gensym ("pathslot_getpath"), rowOf (slot), &s);
    else
        path_getprefstring (k_searchlist, slot, &s);
    return s != nullptr && s->s_name[0] ? s : none();
}

t_atom_long slotFlags (t_filepreferences* x, long slot)
{
    t_atom_long f = 0;
    if (x->owner != nullptr)
        object_method (x->owner, gensym ("pathslot_getflags"), rowOf (slot), &f);
    else
        path_getprefflags (k_searchlist, slot, &f);
    return f;
}

void setName (t_filepreferences* x, long slot, t_symbol* name)
{
    if (x->owner != nullptr)
        object_method (x->owner, gensym ("pathslot_setname"), rowOf (slot), name);
    else
        path_setprefstring (k_searchlist, slot, slotPath (x, slot), slotFlags (x, slot), name);
}

void setFlags (t_filepreferences* x, long slot, t_atom_long flags)
{
    if (x->owner != nullptr)
        object_method (x->owner, gensym ("pathslot_setflags"), rowOf (slot), reinterpret_cast<void*> (flags));
    else
        path_setprefstring (k_searchlist, slot, slotPath (x, slot), flags, slotName (x, slot));
}

void setPath (t_filepreferences* x, long slot, t_symbol* path)
{
    if (path == nullptr || path->s_name[0] == 0)
        path = none();
    if (x->owner != nullptr)
    {
        object_method (x->owner, gensym ("pathslot_setpath"), rowOf (slot), path);
        return;
    }
    t_symbol* old = slotPath (x, slot);
    const t_atom_long flags = slotFlags (x, slot);
    path_setprefstring (k_searchlist, slot, path, flags, slotName (x, slot));
    if (old == path)
        return;
    if (old != none())
        path_removenamed (k_searchlist, folderText (old).c_str());
    if (path != none())
        path_addnamed (k_searchlist, folderText (path).c_str(), flags != 0 ? 1 : 0);
}

void addSlot (t_filepreferences* x, long slot)
{
    if (x->owner != nullptr)
    {
        object_method (x->owner, gensym ("pathslot_addslot"), rowOf (slot), none(), reinterpret_cast<void*> (t_ptr_int (1)),
                       none(), nullptr);
        return;
    }
    char label[64];
    std::snprintf (label, sizeof label, "userpath_%ld", slot);
    path_setprefstring (k_searchlist, slot, none(), 1, gensym (label));
}

// --- the rows -------------------------------------------------------------------------

t_object* dataview (t_filepreferences* x)
{
    return x != nullptr && x->viewer != nullptr ? reinterpret_cast<t_fpviewer*> (x->viewer)->dv : nullptr;
}

void updateRows (t_filepreferences* x)
{
    t_object* dv = dataview (x);
    if (dv == nullptr)
        return;
    const long n = slotCount (x);
    const long r = jdataview_getnumrows (dv);
    for (long i = r + 1; i <= n; ++i)
    {
        jdataview_addrow (dv, rowOf (i));
        jdataview_showrow (dv, rowOf (i));
    }
    if (r == n)
        for (long i = 1; i <= n; ++i)
            jdataview_redrawrow (dv, rowOf (i));
    for (long i = r; i > n; --i)
        jdataview_deleterow (dv, rowOf (i));
}

long firstSelected (t_filepreferences* x)
{
    t_object* dv = dataview (x);
    if (dv == nullptr || jdataview_selectedrowcount (dv) <= 0)
        return 0;
    void** rows = jdataview_getselectedrows (dv);
    const long slot = rows != nullptr && rows[0] != nullptr ? slotOf (rows[0]) : 0;
    if (rows != nullptr)
        sysmem_freeptr (rows);
    return slot;
}

// --- commands -------------------------------------------------------------------------

t_errorcode acted (t_atom* rv)
{
    if (rv != nullptr)
        atom_setlong (rv, 1);
    return QOR_ERR_NONE;
}

t_errorcode cmd_addpath (t_filepreferences* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    addSlot (x, slotCount (x) + 1);
    updateRows (x);
    return acted (rv);
}

t_errorcode cmd_removepath (t_filepreferences* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    const long s = firstSelected (x);
    if (s <= 0 || readOnly (x, s))
        return acted (rv);
    if (x->owner != nullptr)
    {
        object_method (x->owner, gensym ("pathslot_removeslot"), rowOf (s));
        updateRows (x);
        return acted (rv);
    }
    t_symbol* path = slotPath (x, s);
    if (path != none())
        path_removenamed (k_searchlist, folderText (path).c_str());
    if (s == slotCount (x))
    {
        jdataview_deleterow (dataview (x), rowOf (s));
        path_setprefstring (k_searchlist, s, none(), 0, none());
    }
    else
    {
        path_setprefstring (k_searchlist, s, none(), slotFlags (x, s), slotName (x, s));
        jdataview_redrawrow (dataview (x), rowOf (s));
    }
    return acted (rv);
}

t_errorcode cmd_listpaths (t_filepreferences* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_handle h = x->owner != nullptr ? static_cast<t_handle> (object_method (x->owner, gensym ("pathslot_listpaths")))
                                     : path_tobuffer (nullptr);
    if (h == nullptr)
        return acted (rv);
    const std::string text (*h != nullptr ? std::string (*h, strnlen (*h, static_cast<size_t> (sysmem_handlesize (h))))
                                          : std::string());
    sysmem_freehandle (h);
    if (t_object* ed = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("jed"), 0, nullptr)))
    {
        object_method (ed, gensym ("settext"), const_cast<char*> (text.c_str()), gensym ("utf-8"));
        object_attr_setsym (ed, gensym ("title"), gensym ("Path List"));
    }
    else
        post ("%s", text.c_str());   // no text editor in this build: the list goes to the console
    return acted (rv);
}

t_errorcode cmd_revealinfinder (t_filepreferences* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    const long s = firstSelected (x);
    t_symbol* path = s > 0 ? slotPath (x, s) : none();
    if (path == none())
        return acted (rv);
    short folder = 0;
    char name[MAX_PATH_CHARS] = { 0 };
    if (path_frompathname (path->s_name, &folder, name) != 0)
        return acted (rv);
    if (t_object* ws = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("workspace"), 0, nullptr)))
    {
        // (path id, file name symbol), as every caller of the class passes them
        object_method (ws, gensym ("revealinfinder"), reinterpret_cast<void*> (static_cast<t_ptr_int> (folder)),
                       gensym (name));
        object_free (ws);
    }
    return acted (rv);
}

long en_always (t_filepreferences*, t_symbol*) { return 1; }
long en_selected (t_filepreferences* x, t_symbol*) { return firstSelected (x) > 0; }
long en_removable (t_filepreferences* x, t_symbol*)
{
    const long s = firstSelected (x);
    return s > 0 && ! readOnly (x, s);
}

long fp_updatecommand (t_filepreferences* x, t_symbol* command, long* flag)
{
    if (flag != nullptr)
        *flag = 1;
    return object_commandenabled (x, command);
}

t_errorcode fp_notify (t_filepreferences* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg == gensym ("free") && sender != nullptr && sender == x->patcher)
    {
        object_notify (x, gensym ("wclose"), nullptr);
        object_detach_byptr (x, x->patcher);
        x->patcher = nullptr;
        x->viewer = nullptr;
    }
    return QOR_ERR_NONE;
}

void* fp_new (t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_filepreferences*> (object_alloc (s_filepreferences_class));
    if (x == nullptr)
        return nullptr;
    x->patcher = x->viewer = nullptr;
    x->owner = ac > 0 && atom_gettype (av) == A_OBJ ? static_cast<t_object*> (atom_getobj (av)) : nullptr;
    x->title = gensym ("File Preferences");
    return x;
}

void fp_free (t_filepreferences* x)
{
    if (t_object* p = x->patcher)
    {
        x->patcher = nullptr;
        x->viewer = nullptr;
        object_detach_byptr (x, p);
        object_free (p);
    }
    if (s_global == x)
        s_global = nullptr;
}

// --- the viewer box -------------------------------------------------------------------

t_filepreferences* ownerOf (t_fpviewer* v)
{
    return reinterpret_cast<t_filepreferences*> (v->owner);
}

void fv_getcelltext (t_fpviewer* v, t_symbol* col, void* row, char* text, long size)
{
    t_filepreferences* x = ownerOf (v);
    if (x == nullptr || text == nullptr || size <= 0)
        return;
    const long slot = slotOf (row);
    if (col == gensym ("name"))
        std::snprintf (text, static_cast<size_t> (size), "%s", slotName (x, slot)->s_name);
    else if (col == gensym ("path"))
        std::snprintf (text, static_cast<size_t> (size), "%s", slotPath (x, slot)->s_name);
    else if (col == gensym ("slot"))
        std::snprintf (text, static_cast<size_t> (size), "%ld", slot);
}

void fv_getcellvalue (t_fpviewer* v, t_symbol* col, void* row, long* argc, t_atom* argv)
{
    t_filepreferences* x = ownerOf (v);
    if (argc != nullptr)
        *argc = 0;
    if (x == nullptr || argc == nullptr || argv == nullptr)
        return;
    if (col == gensym ("slot"))
        atom_setlong (argv, slotOf (row));
    else if (col == gensym ("recursive"))
        atom_setlong (argv, slotFlags (x, slotOf (row)) & 1);
    else
        return;
    *argc = 1;
}

void textComponent (t_fpviewer* v, void* row, long* type, long* options, long option)
{
    t_filepreferences* x = ownerOf (v);
    *type = x != nullptr && readOnly (x, slotOf (row)) ? 0 : 2;
    if (options != nullptr)
        *options = *type != 0 ? option : 0;
}

void fv_name_rowcomponent (t_fpviewer* v, t_symbol*, void* row, long* type, long* options)
{
    textComponent (v, row, type, options, 1);
}

void fv_path_rowcomponent (t_fpviewer* v, t_symbol*, void* row, long* type, long* options)
{
    textComponent (v, row, type, options, 25);
}

void fv_recursive_rowcomponent (t_fpviewer*, t_symbol*, void*, long* type, long* options)
{
    *type = 1;
    if (options != nullptr)
        *options = 0;
}

void fv_getcellfiletypes (t_fpviewer*, t_symbol* col, void*, long* count, t_fourcc** types, char* mustfree)
{
    static t_fourcc folder[1] = { k_fold };
    if (col == gensym ("path"))
    {
        *count = 1;
        *types = folder;
    }
    else
        *count = 0;
    if (mustfree != nullptr)
        *mustfree = 0;
}

// The value edits: read-only slots refuse; an owner's rows are updated after.
template <typename F>
void edit (t_fpviewer* v, void* row, F change)
{
    t_filepreferences* x = ownerOf (v);
    const long slot = slotOf (row);
    if (x == nullptr || readOnly (x, slot))
        return;
    change (x, slot);
    if (x->owner != nullptr)
        updateRows (x);
}

void fv_name_setvalue (t_fpviewer* v, t_symbol*, void* row, long ac, t_atom* av)
{
    edit (v, row, [&] (t_filepreferences* x, long slot) { setName (x, slot, ac > 0 ? atom_getsym (av) : none()); });
}

void fv_path_setvalue (t_fpviewer* v, t_symbol*, void* row, long ac, t_atom* av)
{
    edit (v, row, [&] (t_filepreferences* x, long slot) { setPath (x, slot, ac > 0 ? atom_getsym (av) : none()); });
}

void fv_recursive_setvalue (t_fpviewer* v, t_symbol*, void* row, long ac, t_atom* av)
{
    edit (v, row, [&] (t_filepreferences* x, long slot) { setFlags (x, slot, ac > 0 && atom_getlong (av) ? 1 : 0); });
}

void fv_clue (t_fpviewer*, t_symbol*, void*, char** headline, char** text, char* ismessage, char*)
{
    static char cls[] = "filepreferenceswindow";
    static char column[] = "columnheader";
    if (headline != nullptr)
        *headline = cls;
    if (text != nullptr)
        *text = column;
    if (ismessage != nullptr)
        *ismessage = 1;
}

void fv_columnclue (t_fpviewer*, t_jcolumn*, long, char** headline, char** text, char* ismessage)
{
    fv_clue (nullptr, nullptr, nullptr, headline, text, ismessage, nullptr);
}

void fv_doubleclick (t_fpviewer*, t_symbol*, void*) {}

void fv_newpatcherview (t_fpviewer* v, t_object* pv)
{
    jdataview_patchervis (v->dv, pv, &v->b.b_ob);
}

void fv_freepatcherview (t_fpviewer* v, t_object* pv)
{
    jdataview_patcherinvis (v->dv, pv);
}

long fv_containersizechange (t_fpviewer* v, double* width, double* height, long, long, double newwidth, double newheight)
{
    return qor::box_fillwindow (&v->b, width, height, newwidth, newheight);
}

void setupDataview (t_fpviewer* v)
{
    t_object* dv = v->dv;
    jdataview_setclient (dv, &v->b.b_ob);
    jdataview_setautosizeright (dv, 1);
    jdataview_setautosizebottom (dv, 1);
    jdataview_setheight (dv, static_cast<long> (v->rowheight));
    jdataview_setfontname (dv, v->b.b_fontname != nullptr ? v->b.b_fontname : gensym ("Arial"));
    jdataview_setfontsize (dv, v->b.b_fontsize > 0 ? v->b.b_fontsize : 14);
    t_jrgba select { v->frgba2[0], v->frgba2[1], v->frgba2[2], v->frgba2[3] };
    jdataview_setselectcolor (dv, &select);
    jdataview_setdragenabled (dv, 0);
    jdataview_setcanselectmultiple (dv, 1);
    jdataview_setcolumnheadercluemsg (dv, gensym ("columnclue"));
    jdataview_setautosizerightcolumn (dv, 1);
    struct Column { const char* name; const char* label; long width, min, max; bool numeric, hideable; const char* comp; const char* value; };
    static const Column columns[] = {
        { "slot", "#", 35, 20, 100, true, false, nullptr, nullptr },
        { "name", "Name", 120, 35, 250, false, true, "name_rowcomponent", "name_setvalue" },
        { "path", "Path", 350, 35, 1000, false, false, "path_rowcomponent", "path_setvalue" },
        { "recursive", "Subfolders", 60, 20, 100, true, false, "recursive_rowcomponent", "recursive_setvalue" },
    };
    for (const Column& k : columns)
    {
        t_jcolumn* col = jdataview_addcolumn (dv, gensym (k.name), nullptr, 1);
        jcolumn_setlabel (col, gensym (k.label));
        jcolumn_setwidth (col, k.width);
        jcolumn_setminwidth (col, k.min);
        jcolumn_setmaxwidth (col, k.max);
        jcolumn_setnumeric (col, k.numeric ? 1 : 0);
        jcolumn_sethideable (col, k.hideable ? 1 : 0);
        if (k.comp != nullptr)
            jcolumn_setrowcomponentmsg (col, gensym (k.comp));
        if (k.value != nullptr)
            jcolumn_setvaluemsg (col, gensym (k.value), nullptr, nullptr);
        if (std::strcmp (k.name, "slot") == 0)
            jcolumn_setcellcluemsg (col, gensym ("cellclue"));
    }
}

void* fv_new (t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg (argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* v = static_cast<t_fpviewer*> (object_alloc (s_viewer_class));
    if (v == nullptr)
        return nullptr;
    v->dv = nullptr;
    v->owner = nullptr;
    t_atom da;
    atom_setobj (&da, d);
    if (jbox_new (&v->b, 71, 1, &da) != QOR_ERR_NONE)
    {
        object_free (v);
        return nullptr;
    }
    v->b.b_object = &v->b.b_ob;
    attr_dictionary_process (v, d);
    v->dv = static_cast<t_object*> (jdataview_new());
    if (v->dv != nullptr)
        setupDataview (v);
    jbox_ready (&v->b);
    s_latest = v;
    return v;
}

void fv_free (t_fpviewer* v)
{
    if (s_latest == v)
        s_latest = nullptr;
    if (v->dv != nullptr)
        object_free (v->dv);
    v->dv = nullptr;
    jbox_free (&v->b);
}

void defineViewer()
{
    t_class* c = class_new ("fpviewer", as_method (fv_new), as_method (fv_free), sizeof (t_fpviewer), nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, 0x42000);
    struct M { const char* name; method fn; };
    const M messages[] = {
        { "getcelltext", as_method (fv_getcelltext) }, { "getcellvalue", as_method (fv_getcellvalue) },
        { "name_rowcomponent", as_method (fv_name_rowcomponent) }, { "path_rowcomponent", as_method (fv_path_rowcomponent) },
        { "recursive_rowcomponent", as_method (fv_recursive_rowcomponent) },
        { "getcellfiletypes", as_method (fv_getcellfiletypes) }, { "name_setvalue", as_method (fv_name_setvalue) },
        { "path_setvalue", as_method (fv_path_setvalue) }, { "recursive_setvalue", as_method (fv_recursive_setvalue) },
        { "columnclue", as_method (fv_columnclue) }, { "cellclue", as_method (fv_clue) },
        { "doubleclick", as_method (fv_doubleclick) }, { "notify", as_method (jbox_notify) },
        { "newpatcherview", as_method (fv_newpatcherview) }, { "freepatcherview", as_method (fv_freepatcherview) },
        { "containersizechange", as_method (fv_containersizechange) },
    };
    for (const M& m : messages)
        class_addmethod (c, m.fn, m.name, A_CANT, 0);
    const struct { const char* name; const char* def; long offset; } colours[] = {
        { "brgba", "1. 1. 1. 1.", static_cast<long> (offsetof (t_fpviewer, brgba)) },
        { "frgba", "0.96 0.96 0.96 1.", static_cast<long> (offsetof (t_fpviewer, frgba)) },
        { "frgba2", "0.65 0.67 0.75 1.", static_cast<long> (offsetof (t_fpviewer, frgba2)) },
    };
    for (const auto& k : colours)
    {
        class_addattr (c, attr_offset_array_new (k.name, gensym ("float64"), 4, 0, nullptr, nullptr, 0, k.offset));
        class_attr_addattr_parse (c, k.name, "default", gensym ("float64"), 0, k.def);
        class_attr_addattr_parse (c, k.name, "paint", gensym ("long"), 0, "1");
    }
    class_addattr (c, attr_offset_new ("rowheight", gensym ("float64"), 0, nullptr, nullptr, offsetof (t_fpviewer, rowheight)));
    class_attr_addattr_parse (c, "rowheight", "default", gensym ("float64"), 0, "14");
    class_addattr (c, attr_offset_new ("owner", gensym ("object"), 0, nullptr, nullptr, offsetof (t_fpviewer, owner)));
    class_attr_addattr_parse (c, "patching_rect", "default", gensym ("float64"), 0, "0. 0. 200. 200.");
    class_register (gensym ("box"), c);
    s_viewer_class = c;
}

}  // namespace

QOR_BEGIN_C

void filepreferences_initclasses (void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_filepreferences_class != nullptr)
        return;
    defineViewer();
    t_class* c = class_new ("filepreferences", as_method (fp_new), as_method (fp_free), sizeof (t_filepreferences),
                            nullptr, A_GIMME, 0);
    class_obexoffset_set (c, offsetof (t_filepreferences, obex));
    class_addmethod (c, as_method (fp_notify), "notify", A_CANT, 0);
    class_addmethod (c, as_method (fp_updatecommand), "updatecommand", A_CANT, 0);
    class_addattr (c, attr_offset_new ("owner", gensym ("object"), 0, nullptr, nullptr, offsetof (t_filepreferences, owner)));
    class_addattr (c, attr_offset_new ("title", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_filepreferences, title)));
    struct Command { const char* name; method cmd; method enabler; };
    const Command commands[] = {
        { "addpath", as_method (cmd_addpath), as_method (en_always) },
        { "removepath", as_method (cmd_removepath), as_method (en_removable) },
        { "listpaths", as_method (cmd_listpaths), as_method (en_always) },
        { "revealinfinder", as_method (cmd_revealinfinder), as_method (en_selected) },
    };
    for (const Command& k : commands)
        class_addcommand (c, k.cmd, k.enabler, nullptr, k.name);
    class_register (gensym ("nobox"), c);
    s_filepreferences_class = c;
    // a cell's choose button (the path cells here) opens the program's own
    // folder and open dialogs, never a helper program
    LabelCustomComponent::chooseFile = [] (bool folder, juce::File& chosen) {
        short path = 0;
        char name[MAX_PATH_CHARS] = { 0 };
        if (folder ? getfolder (&path) != 0 : open_dialog (name, &path, nullptr, nullptr, 0) != 0)
            return false;
        char full[MAX_PATH_CHARS] = { 0 };
        if (path_toabsolutesystempath (path, name, full) != 0)
            return false;
        chosen = juce::File (juce::String::fromUTF8 (full));
        return true;
    };
}

t_object* filepreferences_new (t_object* owner)
{
    filepreferences_initclasses();
    t_atom a;
    atom_setobj (&a, owner);
    return static_cast<t_object*> (fp_new (nullptr, owner != nullptr ? 1 : 0, &a));
}

void filepreferences_doshow (t_object* o)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* x = reinterpret_cast<t_filepreferences*> (o);
    if (x == nullptr)
        return;
    if (x->patcher == nullptr)
    {
        char title[2048];
        const char* t = x->title != nullptr ? x->title->s_name : "";
        std::snprintf (title, sizeof title, std::strchr (t, ' ') != nullptr ? "\"%s\"" : "%s", t);
        t_dictionary* d = dictionary_sprintf (
            "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid "
            "filepreferenceswindow",
            200.0, 100.0, 585.0, 380.0, title, 1.0, 1.0, 1.0, 1.0);
        t_atom a;
        atom_setobj (&a, d);
        auto* p = d != nullptr ? static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("jpatcher"), 1, &a)) : nullptr;
        if (d != nullptr)
            object_free (d);
        if (p == nullptr)
            return;
        object_attr_setlong (p, gensym ("locked"), 1);
        object_attr_setlong (p, gensym ("enablehscroll"), 0);
        object_attr_setlong (p, gensym ("enablevscroll"), 0);
        x->patcher = p;
        if (object_attach_byptr (x, p) != QOR_ERR_NONE)
        {
            object_register (gensym ("nobox"), symbol_unique(), p);
            object_attach_byptr (x, p);
        }
        t_symbol* font = preferences_getsym ("system_fontname");
        char quoted[512];
        std::snprintf (quoted, sizeof quoted, "\"%s\"", font != nullptr && font->s_name[0] ? font->s_name : "Arial");
        x->viewer = newobject_sprintf (p, "@qorclass fpviewer @patching_rect %.6f %.6f %.6f %.6f @fontname %s "
                                          "@fontsize 14 @rowheight 22",
                                       0.0, 0.0, 585.0, 380.0, quoted);
        if (x->viewer == nullptr)
            object_error (&x->ob, "could not make fpviewer");
        else
        {
            object_attr_setobj (x->viewer, gensym ("owner"), &x->ob);
            object_attach_byptr_register (x, x->viewer, gensym ("nobox"));
        }
    }
    object_method (x->patcher, gensym ("vis"));
    if (jpatcher_get_firstview (x->patcher) == nullptr)
    {
        // no window class (no display): a view of its own, headless
        t_atom a;
        atom_setobj (&a, x->patcher);
        object_new_typed (gensym ("nobox"), gensym ("patcherview"), 1, &a);
    }
    if (t_object* view = jpatcher_get_firstview (x->patcher))
        object_attr_setobj (view, gensym ("owner"), &x->ob);
    updateRows (x);
}

void filepreferences_show (void)
{
    if (s_global == nullptr)
        s_global = reinterpret_cast<t_filepreferences*> (filepreferences_new (nullptr));
    filepreferences_doshow (&s_global->ob);
}

void filepreferences_update (void)
{
    if (s_global != nullptr && s_global->patcher != nullptr)
        updateRows (s_global);
}

t_object* filepreferences_getglobal (void)
{
    return s_global != nullptr ? &s_global->ob : nullptr;
}

t_object* filepreferences_getpatcher (t_object* x)
{
    return x != nullptr ? reinterpret_cast<t_filepreferences*> (x)->patcher : nullptr;
}

t_object* filepreferences_getdataview (t_object* x)
{
    return dataview (reinterpret_cast<t_filepreferences*> (x));
}

QOR_END_C
