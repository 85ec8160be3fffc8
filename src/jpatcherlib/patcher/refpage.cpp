// Reference pages: class information (none is stored: every lookup answers
// null), help names, and which messages of a class are worth listing to a
// user and in which order.
#include "jpatcherlib/patcher/refpage.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "qor/qor.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_linklist.h"
#include "qor/qor_nametab.h"
#include "qor/qor_obex.h"
#include "core/files/nametab_internal.h"

namespace {

t_hashtab* s_cache = nullptr;   // class information by class name; nothing stores into it


// The first slot of the type list decides it. An entry marked A_CANT counts as private, and
// object_refpage_messlist puts it through the flag 4 rules instead of filtered.
bool isPrivate(const t_messlist* m) { return m->m_type[0] == A_CANT; }

bool isOneOf(t_symbol* s, std::initializer_list<const char*> names)
{
    // Symbols are unique per text, so comparing pointers compares names. The match is exact and
    // case matters.
    for (const char* n : names)
        if (s == gensym(n))
            return true;
    return false;
}

// Hides a public entry: messages every class has or that only editing uses.
bool filtered(t_object* x, t_symbol* s, long level)
{
    (void) x;   // "signal" is hidden whether or not the object has signal inlets
    if (isOneOf(s, {"signal", "assist", "preset", "userconnect", "enable", "sendbox", "stdargs"}))
        return true;
    // Only level 1 adds the second list. The caller passes flags & 1, so level is 0 or 1 here.
    return level == 1
        && isOneOf(s, {"message", "help", "reference", "openquery", "subpatcher", "understands", "bfixwidth"});
}

long attrLong(t_object* o, const char* name)
{
    // A missing object and a missing attribute both read as 0, so callers may pass the null method
    // object of a message that has none.
    return o && object_attr_get(o, gensym(name)) ? (long) object_attr_getlong(o, gensym(name)) : 0;
}

// The matrix/video extension's rules (flag 2). No extension is bound in this
// runtime, so its own tests (attribute selector, undocumented, group
// reference) answer no; the fixed selector lists apply.
bool extensionKeeps(t_symbol* s, long flags)
{
    bool special = false;
    // These selectors need flag 8. Passing here also marks them special, which is what flag 0x100
    // asks for further down: with 0x108 "summary" stays and an ordinary selector goes, while with
    // 0x100 alone "summary" goes too.
    if (isOneOf(s, {"getattributes", "getstate", "summary", "importattrs", "exportattrs", "exportsummary", "register",
                    "zob_matrix", "outputmatrix"}))
    {
        if (!(flags & 8))
            return false;
        special = true;
    }
    if ((flags & 0x20) && isOneOf(s, {"clear", "bang"}))
    {
        if (!(flags & 0x80))
            return false;
        special = true;
    }
    // This test comes after the 0x20 one and returns at once, so "bang" under both 0x20 and 0x10
    // needs 0x80 and 0x40. With 0xB0 it passes the first test and is dropped here, and 0x100 is
    // not consulted.
    if ((flags & 0x10) && isOneOf(s, {"bang", "rebuild_geometry", "zob_gl_texture"}))
        return (flags & 0x40) != 0;
    if (flags & 0x100)
        return special;
    return true;
}

bool listed(t_linklist* list, t_symbol* s)
{
    const t_atom_long n = linklist_getsize(list);
    for (t_atom_long i = 0; i < n; ++i)
        if (static_cast<t_messlist*>(linklist_getindex(list, i))->m_sym == s)
            return true;
    return false;
}

int rank(t_symbol* s)
{
    // The position in this array is the rank, and 5 stands for every other name. Adding a name
    // means changing the loop bound, the fallback and the test for 5 in
    // object_refpage_messlist_sort together.
    const char* order[] = {"bang", "int", "float", "list", "anything"};
    for (int i = 0; i < 5; ++i)
        if (s == gensym(order[i]))
            return i;
    return 5;
}

} // namespace

QOR_BEGIN_C

void object_refpage_boxclass_registered(t_symbol*) {}

void object_refpage_init(void)
{
    // Repeated calls keep the existing table. After object_refpage_free the pointer is null again,
    // so a later call makes a new one.
    if (!s_cache)
        s_cache = hashtab_new(0);
}

t_errorcode object_refpage_free(void)
{
    if (s_cache)
        object_free(s_cache);
    s_cache = nullptr;
    // The program object is reached through the symbol's binding, which may be null at quit. The
    // method is looked up first, so the message goes out only when the object answers it.
    if (auto* qor = static_cast<t_object*>(gensym("qor")->s_thing))
        if (object_getmethod(qor, gensym("killjargon")))
            object_method(qor, gensym("killjargon"));
    return QOR_ERR_NONE;
}

t_dictionary* object_refpage_get_class_info(t_class*) { return nullptr; }
t_dictionary* object_refpage_get_class_info_fromclassname(t_symbol*) { return nullptr; }
t_dictionary* object_refpage_get_class_info_fromclassname_ex(t_symbol*, t_symbol*) { return nullptr; }
void object_gethelpfilename(t_object*, char*) {}
t_dictionary* object_refpage_get_fallback_dictionary_item(t_object*, t_symbol*, t_symbol*) { return nullptr; }

t_symbol* object_refpage_objname2objname(t_symbol* objectname)
{
    if (!objectname)
        return nullptr;
    char help[NAMETAB_FILENAME_MAX];
    // The name table is asked first, so an entry it has for "jpatcher" wins over the fixed
    // "patcher" below. An empty result counts as no entry.
    if (nametab_helpname(help, objectname) && help[0])
        return gensym(help);
    if (objectname == gensym("jpatcher"))
        return gensym("patcher");
    return objectname;
}

namespace {

// The help name of a class name, as the help and reference commands look it up.
void lookupHelpName(const char* classname, char* out, size_t size)
{
    out[0] = 0;
    if (!classname || !classname[0])
        return;
    t_symbol* name = object_refpage_objname2objname(gensym(classname));
    if (class_findbyname(gensym("box"), gensym(classname)) || name)
        std::snprintf(out, size, "%s", name ? name->s_name : classname);
}

} // namespace

void classname_openhelp(char* classname)
{
    char name[MAX_FILENAME_CHARS];
    lookupHelpName(classname, name, sizeof name);
}

void classname_openrefpage(char* classname)
{
    char name[MAX_FILENAME_CHARS];
    lookupHelpName(classname, name, sizeof name);
}

void object_openhelp(t_object* x)
{
    char name[MAX_FILENAME_CHARS] = "";
    if (!x)
        return;
    // This call may leave the buffer untouched, so name has to start out empty: the test below
    // takes an empty name as a sign to fall back on the class name.
    object_gethelpfilename(x, name);
    if (!name[0])
        lookupHelpName(object_classname(x)->s_name, name, sizeof name);
}

void object_openrefpage(t_object* x)
{
    object_openhelp(x);
}

void object_openquery(t_object*) {}

void object_getrefpagefilename(t_object* x, char* name)
{
    if (x && name)
        object_gethelpfilename(x, name);
}

void classname_openquery(char* classname)
{
    if (!classname || !classname[0])
        return;
    char text[1024];
    // The inner quotes keep the whole query as one atom behind @default_query when the text is
    // parsed. Without them each word would become an atom of its own.
    std::snprintf(text, sizeof text, "@default_query \"ezquery text contains %s\"", classname);
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, text) != QOR_ERR_NONE || !av)
        return;
    if (auto* qor = static_cast<t_object*>(gensym("qor")->s_thing))
        if (object_getmethod(qor, gensym("newfilebrowser")))
            object_method_typed(qor, gensym("newfilebrowser"), ac, av, nullptr);
    // The parsed atom array belongs to this function and is released only after the browser call
    // that reads it.
    sysmem_freeptr(av);
}

long object_refpage_method_is_groupreference(t_object*, t_object* method)
{
    return attrLong(method, "groupreference") != 0 ? 1 : 0;
}

long object_refpage_method_is_undocumented(t_object* x, t_object* method)
{
    if (!method)
        return 0;
    // Either attribute hides the method for every object. The per-object list in "undocumentedfor"
    // is read only when both are 0.
    if (attrLong(method, "undocumented") || attrLong(method, "obsolete"))
        return 1;
    if (!object_attr_get(method, gensym("undocumentedfor")))
        return 0;
    t_symbol* names[32] = {};
    const long n = object_attr_getsym_array(method, gensym("undocumentedfor"), 32, names);
    // The names in the list are help names, so an object that cannot tell its own help name
    // matches none of them and the method counts as documented.
    if (n <= 0 || !x || !object_getmethod(x, gensym("helpname")))
        return 0;
    char help[256] = {0};
    object_method(x, gensym("helpname"), help);
    help[255] = 0;
    if (!help[0])
        return 0;
    // The returned count is bounded by the array size as well, so the loop stays within the 32
    // slots whatever n says.
    for (long i = 0; i < n && i < 32; ++i)
        if (names[i] && !std::strcmp(names[i]->s_name, help))
            return 1;
    return 0;
}

long object_refpage_messlist(t_class* c, t_object* x, t_messlist* entries, long count, t_linklist** list, long flags)
{
    if (!entries || count <= 0 || !list)
        return -1;
    // Entry 0 is skipped, and the walk ends at count or at the first null selector, whichever
    // comes first. With count 1 nothing is looked at and the result is still 0.
    for (long i = 1; i < count && entries[i].m_sym; ++i)
    {
        t_messlist* m = entries + i;
        t_symbol* s = m->m_sym;
        t_object* mo = c ? class_getmethod_object(c, s) : nullptr;
        if (isPrivate(m))
        {
            if (!(flags & 4))
                continue;
            // Interface events are shown unless marked undocumented. Any other private method must
            // say it is documentable, so one without a method object is left out.
            if (isOneOf(s, {"input1", "input", "dblclick", "mousedoubleclick", "mousedown", "mousedrag", "mouseup",
                            "dropfiles", "acceptsdrag_unlocked", "acceptsdrag_locked"}))
            {
                if (object_refpage_method_is_undocumented(x, mo))
                    continue;
            }
            else if (attrLong(mo, "documentable") == 0)
                continue;
        }
        else if (!x || filtered(x, s, flags & 1) || object_refpage_method_is_undocumented(x, mo))
            continue;
        if ((flags & 2) && !extensionKeeps(s, flags))
            continue;
        // The list is made only when a first entry qualifies. A return of 0 can therefore leave
        // *list null, and callers must check it. OBJ_FLAG_DATA marks the items as plain data,
        // because they point into the caller's entries, which must outlive the list.
        if (!*list)
        {
            *list = linklist_new();
            linklist_flags(*list, OBJ_FLAG_DATA);
        }
        // The check also covers items already in a list passed in, so several tables can be
        // gathered into one list and the first entry for a selector stays.
        if (!listed(*list, s))
            linklist_append(*list, m);
    }
    return 0;
}

long object_refpage_messlist_sort(void* a, void* b)
{
    t_symbol* sa = static_cast<t_messlist*>(a)->m_sym;
    t_symbol* sb = static_cast<t_messlist*>(b)->m_sym;
    const int ra = rank(sa), rb = rank(sb);
    if (ra != rb)
        return ra < rb;
    // Names are compared only among the unranked. Two equal entries give 0 both ways round, which
    // keeps the order strict; "bang" (0) goes before "list" (3), and "clear" before "set" (both 5)
    // by strcmp.
    return ra == 5 && std::strcmp(sa->s_name, sb->s_name) < 0;
}

QOR_END_C
