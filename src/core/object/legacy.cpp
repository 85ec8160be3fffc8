// Older class setup, raw legacy records and quit tasks.
//
// A class installation collects the pieces of an old-style class (template,
// message entries, aliases) on a stack while a plug-in's entry point or a
// kernel setup function runs; c_install turns them into a class record with a
// legacy message list (entry 0 = the class, the entries, a null entry) and
// registers it. Installation runs on the loading thread; obj_new serialises the
// first creation of a kernel legacy class so that two threads making their
// first instance at once install it only once. Quit tasks are a list, newest
// first, guarded by a mutex so that any thread may install or remove them.
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "core/object/globals.h"
#include "core/object/kernel_hooks.h"
#include "core/object/objectlayer.h"
#include "core/object/newobject_state.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_legacy.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/prelude.h"
#include "core/object/plugin_call.h"
#include "core/object/legacy_internal.h"
#include "core/object/va_promoted.h"

using namespace qor::objectlayer;

namespace {

// Singly linked, newest name first. The names wait here because c_install can alias them only once
// the class exists.
struct AliasNode {
    AliasNode* next;
    t_symbol* name;
};

// One running installation. The record comes zeroed from sysmem_newptrclear and no constructor
// runs, so a zero must be a valid start value for every field. `prev` makes a stack of them: a
// setup function that creates an object of another legacy class pushes a second record and works
// on that one until its c_install pops it.
struct t_install {
    t_messlist* entries;     // collected entries
    long capacity;
    long count;
    t_class tmpl;            // copied whole into the class record
    AliasNode* aliases;
    t_messlist* newmess;     // constructor entry (the loader's), or null
    short loadpath;
    t_messlist** ident;      // where the finished list goes (set by setup)
    // Set by setup when it rejects the class. c_install then drops the whole record without making
    // or registering anything.
    char refused;
    method savedfn;
    char savedtypes[8];
    t_install* prev;
    t_symbol* classname;
};

// Top of the stack, null when no installation runs. The add functions take no installation
// argument: they write to whichever record is on top.
t_install* s_util_qor_install = nullptr;

// Serialises the first installation of kernel legacy classes (obj_new).
constinit std::recursive_mutex s_objnew_mutex;

constinit std::mutex s_quit_mutex;
t_quittask* s_util_quittask_head = nullptr;

constexpr long k_install_grow = 10;

using qor::as_method;

// Wipes the whole template, so whatever class_setname or class_noinlet put there earlier is lost,
// as is the file name c_setup stored. Those calls must therefore follow setup or c_new. Collected
// entries and aliases live outside the template and survive.
void reset_template(t_install* in, t_symbol* name, method freefun, long size, short shortheader, short noinlet,
                    t_int64 flags)
{
    in->tmpl = t_class{};
    in->tmpl.c_sym = name;
    in->tmpl.c_freefun = freefun;
    in->tmpl.c_size = size;
    in->tmpl.c_shortheader = static_cast<char>(shortheader);
    in->tmpl.c_noinlet = static_cast<char>(noinlet);
    in->tmpl.c_filename = name;
    in->tmpl.c_flags = flags;
}

// Repeated names are not filtered out, and when memory runs out the alias is dropped silently
// while the installation goes on.
void add_alias(t_install* in, t_symbol* name)
{
    if (!in || !name)
        return;
    auto* node = reinterpret_cast<AliasNode*>(sysmem_newptrclear(sizeof(AliasNode)));
    if (!node)
        return;
    node->name = name;
    node->next = in->aliases;
    in->aliases = node;
}

// The file name without a suffix of the plug-in kinds.
t_symbol* strip_plugin_suffix(t_symbol* filename)
{
    if (!filename)
        return nullptr;
    // The hook edits in place, so it gets a local copy; the symbol's own text is shared by
    // everyone who holds the symbol. With no hook set the copy goes back through gensym
    // unstripped.
    char buf[512];
    strncpy_zero(buf, filename->s_name, sizeof buf);
    if (auto strip = qor::kernelhooks::files().strip_plugin_suffix)
        strip(buf);
    return gensym(buf);
}

// Symbols are compared by address, which works because gensym gives one symbol per text. A file
// name that strips to "foo" for a class "bar" adds the alias "foo"; one that strips to "bar" adds
// nothing.
void check_alias(t_install* in, t_symbol* filename, t_symbol* classname)
{
    if (!filename || !classname || filename == classname)
        return;
    t_symbol* stripped = strip_plugin_suffix(filename);
    if (stripped && stripped != classname)
        add_alias(in, stripped);
}

// Reads up to `max` type codes (ending at a 0) into an 8-byte type field.
void read_types(char* types, int first, va_list ap, int max)
{
    // Each pass stores one code and then fetches the next, so for A_LONG, A_FLOAT, 0 the first
    // pass stores A_LONG, the second stores A_FLOAT and fetches the 0 that ends the loop. A first
    // code of 0 reads no variable argument. Even a full list needs its closing 0, as one more
    // argument is fetched after the last code stored.
    std::memset(types, 0, 8);
    int t = first;
    for (int i = 0; i < max && t; ++i) {
        types[i] = static_cast<char>(t);
        t = va_arg(ap, int);
    }
}

// With no installation running, or no memory for the entry, the message is dropped. The limit of 7
// codes keeps the eighth byte 0, so the type list always ends.
void vaddmess(method f, t_symbol* s, short type, va_list ap)
{
    t_messlist* m = install_add(s_util_qor_install);
    if (!m)
        return;
    m->m_sym = s;
    m->m_fun = f;
    read_types(m->m_type, type, ap, 7);
}

// The counterpart of vaddmess for fixed types: no variable arguments are read, and the bytes after
// the given types stay 0.
void add_entry(t_symbol* s, method f, std::initializer_list<char> types)
{
    t_messlist* m = install_add(s_util_qor_install);
    if (!m)
        return;
    m->m_sym = s;
    m->m_fun = f;
    std::memset(m->m_type, 0, sizeof m->m_type);
    int i = 0;
    for (char t : types)
        m->m_type[i++] = t;
}

// Looks up the constructor message of that name in the list of g_qor_qnewobj, the object
// newinstance sends its creation messages to. The list must end with an entry whose m_sym is null.
t_messlist* creator_entry(t_symbol* name)
{
    if (!g_qor_qnewobj || !g_qor_qnewobj->o_messlist || !name)
        return nullptr;
    for (t_messlist* m = g_qor_qnewobj->o_messlist; m->m_sym; ++m)
        if (m->m_sym == name)
            return m;
    return nullptr;
}

// Frees only what the installation owns. The list handed to the identifier is a separate copy and
// stays, and `newmess` belongs to the caller of c_setup. The template's c_newmess is left alone
// because the finished class record carries the same pointer.
void free_install(t_install* in)
{
    for (AliasNode* a = in->aliases; a;) {
        AliasNode* next = a->next;
        sysmem_freeptr(a);
        a = next;
    }
    if (in->entries)
        sysmem_freeptr(in->entries);
    sysmem_freeptr(in);
}

void pop_install(t_install* in)
{
    if (s_util_qor_install == in)
        s_util_qor_install = in->prev;
    free_install(in);
}

// A first failure raises g_qor_memislow and tries once more; only a second failure is reported and
// gives null. The flag is not lowered here.
t_class* alloc_class_record()
{
    auto* c = reinterpret_cast<t_class*>(sysmem_newptrclear(sizeof(t_class)));
    if (!c) {
        g_qor_memislow = 1;
        c = reinterpret_cast<t_class*>(sysmem_newptrclear(sizeof(t_class)));
        if (!c)
            hate("out of memory while creating a class");
    }
    return c;
}

// Installs the class on first use, then makes an instance. Later calls find `*ident` filled and
// only bring the class's message list up to date. If the installation fails, `*ident` stays null,
// the call answers null and the next call tries again.
QOR_CALLS_PLUGIN void* legacy_new(t_messlist** ident, method setupfn, bool box)
{
    if (!ident)
        return nullptr;
    t_class* c = nullptr;
    {
        // The mutex is recursive because setupfn runs under it and may itself create an object of
        // another legacy class on the same thread. The test of `*ident` has to be inside the lock,
        // so that a thread that waited sees the list the first one installed.
        std::lock_guard lock(s_objnew_mutex);
        if (!*ident) {
            c_setup(nullptr, nullptr, 0, nullptr);
            t_install* in = s_util_qor_install;
            if (setupfn)
                fn_cast<void (*)(void*)>(setupfn)(nullptr);
            // The flag must be set after setupfn, since c_new resets the flags to 0, and before
            // c_install, which reads it to add "sendbox" and to choose the namespace. The
            // comparison checks that setupfn left the same installation on top.
            if (box && in == s_util_qor_install && in)
                in->tmpl.c_flags |= CLASS_FLAG_BOX;
            c_install(ident);
        }
        if (!*ident)
            return nullptr;
        // Entry 0 of a finished list holds the class record in its m_sym field, not a symbol.
        c = reinterpret_cast<t_class*>((*ident)[0].m_sym);
        if (!c)
            return nullptr;
        // the list may have moved since: the class follows it (under the lock,
        // as callers on several threads make their first objects at once)
        t_messlist* const list = qor::messlist_current(*ident);
        if (c->c_messlist != list)
            c->c_messlist = list;
    }
    // The instance is made after the lock is released, so only the installation itself is
    // serialised.
    return object_alloc(c);
}

}  // namespace

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Installation

void c_setup(t_messlist* newmess, t_symbol* classname, short loadpath, t_symbol* filename)
{
    auto* in = reinterpret_cast<t_install*>(sysmem_newptrclear(sizeof(t_install)));
    if (!in) {
        hate("out of memory while creating a class");
        return;
    }
    // A failure here is not fatal: with a capacity of 0 the first install_add tries to allocate
    // again.
    in->entries = reinterpret_cast<t_messlist*>(sysmem_newptrclear(k_install_grow * sizeof(t_messlist)));
    in->capacity = in->entries ? k_install_grow : 0;
    in->newmess = newmess;
    in->loadpath = loadpath;
    // Without an explicit class name, the constructor entry's message name serves as one. Kernel
    // classes pass neither and get their name later from c_new.
    in->classname = classname ? classname : (newmess ? newmess->m_sym : nullptr);
    in->tmpl.c_sym = in->classname;
    in->tmpl.c_filename = filename ? filename : in->classname;
    in->prev = s_util_qor_install;
    s_util_qor_install = in;
}

// The returned pointer is good only until the next call, because growing may move the array. With
// 10 entries in a capacity of 10, the eleventh call enlarges it to 20 and hands out index 10. If
// growing fails, the entries collected so far stay intact.
t_messlist* install_add(void* install)
{
    auto* in = static_cast<t_install*>(install);
    if (!in)
        return nullptr;
    if (in->count >= in->capacity) {
        const long cap = in->capacity + k_install_grow;
        auto* grown = reinterpret_cast<t_messlist*>(
            in->entries ? sysmem_resizeptrclear(in->entries, cap * sizeof(t_messlist))
                        : sysmem_newptrclear(cap * sizeof(t_messlist)));
        if (!grown) {
            hate("out of memory while creating a class");
            return nullptr;
        }
        in->entries = grown;
        in->capacity = cap;
    }
    t_messlist* m = &in->entries[in->count++];
    *m = t_messlist{};
    return m;
}

// Describes the class of a plug-in: it completes the loader's constructor entry, resets the
// template and remembers `ident` for c_install. Messages added before this call are kept. Nothing
// is registered yet, and `*ident` is not written here.
void setup(t_messlist** ident, method makefun, method freefun, long size, method menufun, short type, ...)
{
    t_install* in = s_util_qor_install;
    t_symbol* name = in ? in->classname : nullptr;
    // A non-null menufun marks the installation as refused, so the later c_install discards it and
    // the identifier is never filled.
    if (menufun) {
        qor_error("%s: old user interface objects not supported", name ? name->s_name : "");
        if (in)
            in->refused = 1;
        return;
    }
    if (!in || !in->newmess) {
        bug("extern class install: no newmess defined");
        return;
    }
    in->newmess->m_fun = makefun;
    va_list ap;
    // `type` is a short, and plain va_start is undefined for a parameter whose type changes under
    // default argument promotion; hence the macro.
    QOR_VA_START_PROMOTED(ap, type);
    read_types(in->newmess->m_type, type, ap, 6);
    va_end(ap);
    in->savedfn = makefun;
    std::memcpy(in->savedtypes, in->newmess->m_type, sizeof in->savedtypes);
    reset_template(in, name, freefun, size, 0, 0, CLASS_FLAG_BOX | CLASS_FLAG_NOATTRIBUTES);
    // The class gets its own copy of the constructor entry, so it does not depend on how long the
    // loader's entry lives. If the copy fails, c_newmess is null and c_install puts the class's
    // own list there.
    auto* copy = reinterpret_cast<t_messlist*>(sysmem_newptr(sizeof(t_messlist)));
    if (copy)
        *copy = *in->newmess;
    in->tmpl.c_newmess = copy;
    in->ident = ident;
}

// Clears the flags, so a box class made this way gets its flag afterwards, in legacy_new or
// c_install.
void c_new(t_symbol* name, method freefun, long size, short shortheader, short noinlet)
{
    if (t_install* in = s_util_qor_install)
        reset_template(in, name, freefun, size, shortheader, noinlet, 0);
}

// A null argument leaves that name as it is. Only the template changes: the installation's own
// `classname`, which c_install uses to find a class that registered itself, stays the same.
void class_setname(const char* obname, const char* filename)
{
    t_install* in = s_util_qor_install;
    if (!in)
        return;
    if (obname)
        in->tmpl.c_sym = gensym(obname);
    if (filename)
        in->tmpl.c_filename = gensym(filename);
}

void alias(const char* name)
{
    if (name)
        add_alias(s_util_qor_install, gensym(name));
}

void addmess(method f, const char* s, short type, ...)
{
    if (!s)
        return;
    va_list ap;
    QOR_VA_START_PROMOTED(ap, type);
    vaddmess(f, gensym(s), type, ap);
    va_end(ap);
}

void c_addmess(method f, t_symbol* s, short type, ...)
{
    if (!s)
        return;
    va_list ap;
    QOR_VA_START_PROMOTED(ap, type);
    vaddmess(f, s, type, ap);
    va_end(ap);
}

// The empty type list leaves m_type all zero, meaning a message without arguments.
void addbang(method f)
{
    add_entry(QOR_CSYM(bang), f, {});
}

void addint(method f)
{
    add_entry(QOR_CSYM(int), f, {A_LONG});
}

void addfloat(method f)
{
    add_entry(QOR_CSYM(float), f, {A_FLOAT});
}

// A number outside 1 to 9 is reported and then treated as 1, so the method is still added. The
// range keeps the name to one digit: 3 gives "in3".
void addinx(method f, short n)
{
    if (n < 1 || n > 9) {
        qor_error("inlet method out of range");
        n = 1;
    }
    char name[4] = {'i', 'n', static_cast<char>('0' + n), 0};
    add_entry(gensym(name), f, {A_LONG});
}

// Same range rule as addinx, but the names are "ft1" to "ft9" and the argument is a float.
void addftx(method f, short n)
{
    if (n < 1 || n > 9) {
        qor_error("inlet method out of range");
        n = 1;
    }
    char name[4] = {'f', 't', static_cast<char>('0' + n), 0};
    add_entry(gensym(name), f, {A_FLOAT});
}

void addanything(method f)
{
    add_entry(QOR_CSYM(anything), f, {A_GIMME});
}

void addlist(method f)
{
    add_entry(QOR_CSYM(list), f, {A_GIMME});
}

void class_setnoinlet(t_class* c)
{
    if (c)
        c->c_noinlet = 1;
}

// Works on either side of c_install: once the identifier is filled it marks the class record,
// before that it marks the template, which c_install copies. In the second case it must follow
// setup or c_new, which overwrite the template.
void class_noinlet(t_messlist** ident)
{
    if (ident && *ident && (*ident)[0].m_sym) {
        class_setnoinlet(reinterpret_cast<t_class*>((*ident)[0].m_sym));
        return;
    }
    if (t_install* in = s_util_qor_install)
        in->tmpl.c_noinlet = 1;
}

void install_checkalias(t_symbol* filename, t_symbol* classname)
{
    if (t_install* in = s_util_qor_install)
        check_alias(in, filename, classname);
}

short install_loadingpath(void)
{
    return s_util_qor_install ? s_util_qor_install->loadpath : 0;
}

// During an installation the class first takes the installation's file name, less its suffix, and
// its load path, and only then is registered. Outside one it is registered with the values it
// already has.
t_errorcode box_class_register(t_class* c)
{
    if (!c)
        return QOR_ERR_INVALID_PTR;
    if (t_install* in = s_util_qor_install) {
        if (t_symbol* stripped = strip_plugin_suffix(in->tmpl.c_filename))
            c->c_filename = stripped;
        if (in->loadpath)
            class_setpath(c, in->loadpath);
    }
    return class_doregister(syms().box, c);
}

// Finishes the top installation in one of two ways. With an identifier, from the caller or from
// setup, it builds and registers a class from the template. Without one, it looks for a class the
// entry point registered itself. Either way the aliases go to the class found, and the record is
// popped on every path.
void c_install(t_messlist** ident)
{
    t_install* in = s_util_qor_install;
    if (!in)
        return;
    if (in->refused) {
        pop_install(in);
        return;
    }
    if (!ident)
        ident = in->ident;

    t_class* c = nullptr;
    if (ident) {
        t_class* made = alloc_class_record();
        if (!made) {
            pop_install(in);
            return;
        }
        *made = in->tmpl;
        const bool box = (made->c_flags & CLASS_FLAG_BOX) || in->loadpath;
        if (box) {
            // This has to come before the entries are counted: the added "sendbox" entry is one of
            // those copied into the list.
            if (made->c_messlist)
                class_addmethod(made, fn_cast<method>(object_sendbox), "sendbox", A_GIMME, 0);
            else
                add_entry(syms().sendbox, fn_cast<method>(object_sendbox), {A_GIMME});
        }
        const long n = in->count;
        // Two slots more than the entries: 4 entries make a list of 6, with the class at 0, the
        // entries at 1 to 4 and a null entry at 5. The cleared memory supplies that closing entry.
        auto* list = reinterpret_cast<t_messlist*>(sysmem_newptrclear((n + 2) * sizeof(t_messlist)));
        if (!list) {
            hate("out of memory while creating a class");
            sysmem_freeptr(made);
            pop_install(in);
            return;
        }
        list[0].m_sym = reinterpret_cast<t_symbol*>(made);
        for (long i = 0; i < n; ++i)
            list[i + 1] = in->entries[i];
        *ident = list;
        if (in->tmpl.c_messlist) {
            // an existing class keeps serving: the new list points at it
            list[0] = in->tmpl.c_messlist[0];
            list[0].m_fun = nullptr;   // a list in use, not one replaced
            sysmem_freeptr(made);
            c = reinterpret_cast<t_class*>(list[0].m_sym);
        } else {
            c = made;
            c->c_messlist = list;
            // The count covers the class entry and the null entry too.
            c->c_messcount = n + 2;
            if (!c->c_newmess)
                c->c_newmess = list;
        }
        if (in->loadpath) {
            class_setpath(c, in->loadpath);
            c->c_flags |= CLASS_FLAG_BOX;
            // A match joins the installation's aliases and is registered by the loop below.
            check_alias(in, c->c_filename, c->c_sym);
        } else if (t_messlist* creator = creator_entry(c->c_sym)) {
            // A kernel class with a constructor message of its own name is a box class, and that
            // message replaces whatever constructor entry it had.
            c->c_flags |= CLASS_FLAG_BOX;
            c->c_newmess = creator;
        }
        // The namespace is chosen last because the branches above may have just set the box flag.
        class_doregister((c->c_flags & CLASS_FLAG_BOX) ? syms().box : syms().nobox, c);
    } else {
        // a plug-in's entry point registered the class itself: find it by the
        // class name being loaded, else by its file name
        if (in->classname) {
            // "box" is searched before "nobox", so a box class wins when both hold the name.
            c = class_getifloaded(syms().box, in->classname);
            if (!c)
                c = class_getifloaded(syms().nobox, in->classname);
        }
        t_symbol* name = c ? nullptr : strip_plugin_suffix(in->tmpl.c_filename ? in->tmpl.c_filename : in->classname);
        if (name) {
            c = class_getifloaded(syms().box, name);
            if (!c)
                c = class_getifloaded(syms().nobox, name);
        }
    }
    // Must run before pop_install, which frees the alias nodes. When no class was found, the
    // aliases are simply discarded.
    if (c)
        for (AliasNode* a = in->aliases; a; a = a->next)
            class_alias(c, a->name);
    pop_install(in);
}

// ---------------------------------------------------------------------------
// Legacy instances

void* obj_new(t_messlist** ident, method setupfn)
{
    return legacy_new(ident, setupfn, false);
}

void* box_obj_new(t_messlist** ident, method setupfn)
{
    return legacy_new(ident, setupfn, true);
}

// Installs nothing and takes no lock: the list must already be a finished one. The class is
// pointed at the list's current place before the instance is made.
void* c_newobject(t_messlist* list)
{
    if (!list || !list[0].m_sym)
        return nullptr;
    auto* c = reinterpret_cast<t_class*>(list[0].m_sym);
    c->c_messlist = qor::messlist_current(list);
    return object_alloc(c);
}

// The class's free function must release only what the record refers to, not the record, which is
// freed right after it. A null class skips that call and just frees the memory.
QOR_CALLS_PLUGIN void freeraw(void* record, t_class* c)
{
    if (!record)
        return;
    if (c && c->c_freefun)
        fn_cast<void (*)(void*)>(c->c_freefun)(record);
    sysmem_freeptr(record);
}

void obj_free(t_object* x)
{
    freeobject(x);
}

long within_freeobject(void)
{
    return static_cast<long>(object_freeing_count());
}

// ---------------------------------------------------------------------------
// Quit tasks

void* quittask_install(method fn, void* arg)
{
    // The task is filled in before the lock is taken, so the list never shows a half-made one. The
    // returned pointer is the list's own node and ends when the task is removed or run.
    auto* t = reinterpret_cast<t_quittask*>(sysmem_newptrclear(sizeof(t_quittask)));
    if (!t)
        return nullptr;
    t->fn = fn;
    t->arg = arg;
    std::lock_guard lock(s_quit_mutex);
    t->next = s_util_quittask_head;
    s_util_quittask_head = t;
    return t;
}

// Removes at most one task, the newest that matches. If fn was installed with a and then with b,
// quittask_remove(fn) takes out b, while quittask_remove2(fn, a) takes out a.
static void quittask_unlink(method fn, bool match_arg, void* arg)
{
    t_quittask* found = nullptr;
    {
        std::lock_guard lock(s_quit_mutex);
        // `link` is the address of the pointer that leads to the task, so unlinking the head needs
        // no special case.
        for (t_quittask** link = &s_util_quittask_head; *link; link = &(*link)->next) {
            t_quittask* t = *link;
            if (t->fn == fn && (!match_arg || t->arg == arg)) {
                *link = t->next;
                found = t;
                break;
            }
        }
    }
    if (found)
        sysmem_freeptr(found);
}

void quittask_remove(method fn)
{
    quittask_unlink(fn, false, nullptr);
}

void quittask_remove2(method fn, void* arg)
{
    quittask_unlink(fn, true, arg);
}

QOR_CALLS_PLUGIN void quittask_exec(void)
{
    for (;;) {
        // Each task is unlinked under the lock but called without it, so a task may install or
        // remove others; the mutex is not recursive. One installed meanwhile becomes the head and
        // runs next. A task that tries to remove itself does not find its own node, which is
        // already off the list.
        t_quittask* t;
        {
            std::lock_guard lock(s_quit_mutex);
            t = s_util_quittask_head;
            if (!t)
                return;
            s_util_quittask_head = t->next;
        }
        if (t->fn)
            fn_cast<void (*)(void*)>(t->fn)(t->arg);
        sysmem_freeptr(t);
    }
}

QOR_END_C
