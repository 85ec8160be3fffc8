// Undo history: commands, command groups and the undo and redo stacks.
//
// A command owns its atom array and every object held in one of its object
// atoms (monikers, dictionaries, strings); a group owns its members; a stack
// pair owns both stacks. A group runs its members from the front, taking each
// member's successor before running it, so that members the running commands
// insert at the front of the same group are not run (a cancelled transaction
// collects its own inverses that way). Undo and redo move steps between the
// stacks only as new groups that collect what the executed step recorded; a
// step keeps its serial number through any number of undos and redos.
//
// Main thread only; no locks.
#include "jpatcherlib/patcher/jundo.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/plugin_call.h"

#include <cstring>
#include <vector>

#include "core/values/string_atom.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "qor/qor.h"

namespace {

// Null until jundo_initclass has run; the constructors below test these and return null before
// that. Members are told apart by comparing against them, so a group's list can mix commands and
// nested groups.
t_class* s_command_class = nullptr;
t_class* s_group_class = nullptr;
t_class* s_jundo_class = nullptr;

// Returns a sysmem copy with its terminator, so "cut" takes 4 bytes. Null comes back both for null
// text and for a failed allocation; a caller that must tell the two apart has to look at its own
// argument, as jundo_commandgroup_new does.
char* copy_text(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text);
    auto* out = static_cast<char*>(sysmem_newptr(static_cast<t_ptr_int>(n + 1)));
    if (out)
        std::memcpy(out, text, n + 1);
    return out;
}

// Frees the held objects but neither the array nor the atoms' pointers to them, so the caller must
// drop the array or its count straight afterwards. It serves both a command's own array and arrays
// whose takeover failed.
void free_atom_objects(long count, t_atom* atoms)
{
    for (long i = 0; atoms && i < count; ++i)
        if (atom_gettype(atoms + i) == A_OBJ && atom_getobj(atoms + i))
            object_free(atom_getobj(atoms + i));
}

// Runs through object_free. The objects go before the array, since they are found by reading its
// atoms.
void command_free(t_jundo_command* c)
{
    sysmem_freeptr(c->c_name);
    c->c_name = nullptr;
    free_atom_objects(static_cast<long>(c->c_count), c->c_atoms);
    sysmem_freeptr(c->c_atoms);
    c->c_atoms = nullptr;
    c->c_count = 0;
}

// Freeing the list frees its members, so a nested group goes down with its own members in turn. It
// also runs on a group that jundo_commandgroup_new gave up half made, where the list may be null.
void group_free(t_jundo_commandgroup* g)
{
    sysmem_freeptr(g->g_name);
    g->g_name = nullptr;
    if (g->g_members)
        object_free(g->g_members);
    g->g_members = nullptr;
}

// Also called for a pair that jundo_new could not finish, so either stack may be null. The owner
// is borrowed and is left alone.
void jundo_free(t_jundo* u)
{
    if (u->u_undostack)
        object_free(u->u_undostack);
    if (u->u_redostack)
        object_free(u->u_redostack);
    u->u_undostack = u->u_redostack = nullptr;
}

// The casts from a list member to t_jundo_command rest on this test; null gives false.
bool is_command(t_object* o)
{
    return o && object_class(o) == s_command_class;
}

bool is_group(t_object* o)
{
    return o && object_class(o) == s_group_class;
}

// Maps 0 to the undo stack and 1 to the redo stack; other values give null. It returns the address
// of the field, not the group, because jundo_undo and jundo_redo put a collecting group into that
// field while a step runs.
t_jundo_commandgroup** stack_for(t_jundo* u, long which)
{
    if (!u)
        return nullptr;
    if (which == 0)
        return &u->u_undostack;
    if (which == 1)
        return &u->u_redostack;
    return nullptr;
}

// A copy of an argument for the dictionary form: dictionaries and strings are
// copied (the array owns what it holds), other objects are named by class.
void argv_copy(t_atom* from, t_atom* to)
{
    *to = *from;
    if (atom_gettype(from) != A_OBJ)
        return;
    t_object* o = static_cast<t_object*>(atom_getobj(from));
    // A null object has no class to ask for, so it is settled before object_classname is reached.
    if (!o) {
        atom_setsym(to, gensym(""));
        return;
    }
    t_symbol* cls = object_classname(o);
    if (cls == gensym("dictionary")) {
        // The clone gives the dictionary form an object of its own. Sharing the pointer would have
        // both the new array and command_free free the same dictionary.
        atom_setobj(to, dictionary_clone(reinterpret_cast<t_dictionary*>(o)));
    } else if (cls == gensym("string")) {
        atom_setobj(to, string_new(string_getptr(reinterpret_cast<t_string*>(o))));
    } else {
        atom_setsym(to, cls);
    }
}

// Message entry for commands; it forwards to the function that group code calls directly, so both
// routes give the same form.
t_errorcode command_appendtodictionary_m(t_jundo_command* c, t_dictionary* d)
{
    return jundo_command_appendtodictionary(c, d);
}

t_errorcode group_appendtodictionary_m(t_jundo_commandgroup* g, t_dictionary* d)
{
    return jundo_commandgroup_appendtodictionary(g, d);
}

// Message entry that runs one command against the target passed as its argument.
t_errorcode command_execute_m(t_jundo_command* c, t_object* target)
{
    return jundo_command_execute(c, target);
}

t_errorcode group_execute_m(t_jundo_commandgroup* g, t_object* target)
{
    return jundo_commandgroup_execute(g, target);
}

}  // namespace

QOR_BEGIN_C

void jundo_initclass(void)
{
    // This pointer is set last, so once it is non-null the other two classes exist as well.
    if (s_jundo_class)
        return;
    t_class* c = class_new("jundo_command", nullptr, qor::as_method(command_free), sizeof(t_jundo_command), nullptr,
                           0, 0);
    qor::add_messages(c, {
        {"execute", qor::as_method(command_execute_m), {A_CANT}},
        {"getname", qor::as_method(jundo_command_getname), {A_CANT}},
        {"appendtodictionary", qor::as_method(command_appendtodictionary_m), {A_CANT}},
    });
    // Exposes the field by its offset. For a command it starts at 0; the numbers handed out by
    // jundo_pushcommand go to groups.
    class_addattr(c, attr_offset_new("serialnumber", gensym("long"), 0, nullptr, nullptr,
                                     offsetof(t_jundo_command, c_serialnumber)));
    class_register(gensym("nobox"), c);
    s_command_class = c;

    c = class_new("jundo_commandgroup", nullptr, qor::as_method(group_free), sizeof(t_jundo_commandgroup), nullptr,
                  0, 0);
    qor::add_messages(c, {
        {"execute", qor::as_method(group_execute_m), {A_CANT}},
        {"getname", qor::as_method(jundo_commandgroup_getname), {A_CANT}},
        {"appendtodictionary", qor::as_method(group_appendtodictionary_m), {A_CANT}},
    });
    class_addattr(c, attr_offset_new("serialnumber", gensym("long"), 0, nullptr, nullptr,
                                     offsetof(t_jundo_commandgroup, g_serialnumber)));
    class_register(gensym("nobox"), c);
    s_group_class = c;

    c = class_new("jundo", nullptr, qor::as_method(jundo_free), sizeof(t_jundo), nullptr, 0, 0);
    class_register(gensym("nobox"), c);
    s_jundo_class = c;
}

// --- commands ------------------------------------------------------------------------

t_jundo_command* jundo_command_new(const char* name, t_symbol* message, long count, t_atom* atoms)
{
    // A negative count would turn into a huge size in the casts below, so it is taken as no atoms.
    if (count < 0)
        count = 0;
    auto* c = s_command_class ? static_cast<t_jundo_command*>(object_alloc(s_command_class)) : nullptr;
    if (!c) {
        free_atom_objects(count, atoms);
        return nullptr;
    }
    // A null name, or one that could not be copied, leaves the command unnamed; that does not stop
    // it from being made.
    c->c_name = copy_text(name);
    c->c_message = message;
    c->c_serialnumber = 0;
    // The command is made empty first. If the array cannot be allocated, object_free then finds no
    // atoms in it, and the objects are freed once, by the explicit call.
    c->c_count = 0;
    c->c_atoms = nullptr;
    // A positive count with a null array gives an empty command: count 3 without atoms ends with
    // c_count 0.
    if (count > 0 && atoms) {
        c->c_atoms = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(count * sizeof(t_atom))));
        if (!c->c_atoms) {
            free_atom_objects(count, atoms);
            object_free(c);
            return nullptr;
        }
        // The copy is bytewise, so object atoms carry the same pointers as the caller's. The
        // caller keeps its array but must no longer free the objects in it.
        std::memcpy(c->c_atoms, atoms, static_cast<size_t>(count) * sizeof(t_atom));
        c->c_count = count;
    }
    return c;
}

// Sends the stored selector and atoms to the target and passes on the error code; the value the
// method returns in rv is dropped. Running does not use the command up: it still owns its objects
// and frees them when it is freed itself.
QOR_CALLS_PLUGIN t_errorcode jundo_command_execute(t_jundo_command* c, t_object* target)
{
    if (!c || !target || !c->c_message)
        return QOR_ERR_GENERIC;
    t_atom rv;
    return object_method_typed(target, c->c_message, static_cast<long>(c->c_count), c->c_atoms, &rv);
}

// The text belongs to the command and dies with it.
const char* jundo_command_getname(t_jundo_command* c)
{
    return c ? c->c_name : nullptr;
}

// Adds one entry "command" to d, a dictionary with the name, the message and the arguments as
// "argv". The command itself is left unchanged.
t_errorcode jundo_command_appendtodictionary(t_jundo_command* c, t_dictionary* d)
{
    if (!c || !d)
        return QOR_ERR_GENERIC;
    t_dictionary* cd = dictionary_new();
    if (!cd)
        return QOR_ERR_GENERIC;
    dictionary_appendstring(cd, gensym("name"), c->c_name ? c->c_name : "");
    dictionary_appendsym(cd, gensym("message"), c->c_message ? c->c_message : gensym(""));
    // One atom more than needed, so that a command without arguments still has an array to pass.
    // With 2 arguments the vector holds 3 atoms and 2 are handed on.
    std::vector<t_atom> av(static_cast<size_t>(c->c_count) + 1);
    for (t_atom_long i = 0; i < c->c_count; ++i)
        argv_copy(c->c_atoms + i, &av[static_cast<size_t>(i)]);
    // The new array takes over the copies made by argv_copy. If it cannot be made, the copies are
    // freed here and the entry is added without "argv".
    if (t_atomarray* a = atomarray_new_owning(static_cast<long>(c->c_count), av.data()))
        dictionary_appendatomarray(cd, gensym("argv"), reinterpret_cast<t_object*>(a));
    else
        free_atom_objects(static_cast<long>(c->c_count), av.data());
    return dictionary_appenddictionary(d, gensym("command"), reinterpret_cast<t_object*>(cd));
}

// --- groups --------------------------------------------------------------------------

t_jundo_commandgroup* jundo_commandgroup_new(const char* name)
{
    auto* g = s_group_class ? static_cast<t_jundo_commandgroup*>(object_alloc(s_group_class)) : nullptr;
    if (!g)
        return nullptr;
    g->g_serialnumber = 0;
    g->g_name = copy_text(name);
    g->g_members = linklist_new();
    // A null name is allowed, but a name that was given and could not be copied counts as failure,
    // as does a missing list.
    if (!g->g_members || (name && !g->g_name)) {
        object_free(g);
        return nullptr;
    }
    return g;
}

// Puts the member at index 0, which is both the top of a stack and the first to run. Inverses
// pushed as they are recorded therefore run last to first: pushing A then B leaves B, A. On
// success the group owns the member; on failure it stays the caller's.
t_errorcode jundo_commandgroup_push(t_jundo_commandgroup* g, t_object* member)
{
    if (!g || !member)
        return QOR_ERR_GENERIC;
    return linklist_insertindex(g->g_members, member, 0) < 0 ? QOR_ERR_GENERIC : QOR_ERR_NONE;
}

// Adds the member at the back, so it runs after those already there. Ownership passes as with
// jundo_commandgroup_push.
t_errorcode jundo_commandgroup_append(t_jundo_commandgroup* g, t_object* member)
{
    if (!g || !member)
        return QOR_ERR_GENERIC;
    return linklist_append(g->g_members, member) < 0 ? QOR_ERR_GENERIC : QOR_ERR_NONE;
}

// Takes off the front member and hands its ownership to the caller, or frees it when no place to
// store it is given. On an empty or null group the result is set to null and an error is returned.
t_errorcode jundo_commandgroup_pop(t_jundo_commandgroup* g, t_object** member)
{
    if (member)
        *member = nullptr;
    if (!g || linklist_getsize(g->g_members) <= 0)
        return QOR_ERR_GENERIC;
    auto* first = static_cast<t_object*>(linklist_getindex(g->g_members, 0));
    // Chucking unlinks the member without freeing it, which keeps the pointer just read valid.
    linklist_chuckindex(g->g_members, 0);
    if (member)
        *member = first;
    else
        object_free(first);
    return QOR_ERR_NONE;
}

long jundo_commandgroup_getsize(t_jundo_commandgroup* g)
{
    return g && g->g_members ? static_cast<long>(linklist_getsize(g->g_members)) : 0;
}

// Runs nested groups recursively with the same target. A member's error code is ignored, so a
// failing command does not stop those after it, and the group still reports success.
QOR_CALLS_PLUGIN t_errorcode jundo_commandgroup_execute(t_jundo_commandgroup* g, t_object* target)
{
    if (!g || !target)
        return QOR_ERR_GENERIC;
    // the members as they stand now: what the runs insert at the front is not run
    for (void* m : jpatcher_list_items(g->g_members)) {
        // The snapshot holds bare pointers, so a running command must not free a member of this
        // group that is still to come.
        auto* o = static_cast<t_object*>(m);
        if (is_command(o))
            jundo_command_execute(reinterpret_cast<t_jundo_command*>(o), target);
        else if (is_group(o))
            jundo_commandgroup_execute(reinterpret_cast<t_jundo_commandgroup*>(o), target);
    }
    return QOR_ERR_NONE;
}

const char* jundo_commandgroup_getname(t_jundo_commandgroup* g)
{
    return g ? g->g_name : nullptr;
}

// Writes two entries into d: "commandgroup" with the name, and "commands" with one dictionary per
// member in the order they run. Nested groups take the same form inside their member's dictionary.
t_errorcode jundo_commandgroup_appendtodictionary(t_jundo_commandgroup* g, t_dictionary* d)
{
    if (!g || !d)
        return QOR_ERR_GENERIC;
    t_dictionary* head = dictionary_new();
    if (!head)
        return QOR_ERR_GENERIC;
    dictionary_appendstring(head, gensym("name"), g->g_name ? g->g_name : "");
    dictionary_appenddictionary(d, gensym("commandgroup"), reinterpret_cast<t_object*>(head));
    std::vector<void*> members = jpatcher_list_items(g->g_members);
    std::vector<t_atom> av(members.size() + 1);
    long n = 0;
    for (void* m : members) {
        // A member whose dictionary cannot be made is skipped. The count n advances only for those
        // stored, so the array has no gaps.
        t_dictionary* md = dictionary_new();
        if (!md)
            continue;
        auto* o = static_cast<t_object*>(m);
        if (is_command(o))
            jundo_command_appendtodictionary(reinterpret_cast<t_jundo_command*>(o), md);
        else if (is_group(o))
            jundo_commandgroup_appendtodictionary(reinterpret_cast<t_jundo_commandgroup*>(o), md);
        atom_setobj(&av[static_cast<size_t>(n++)], md);
    }
    // On success the array owns the member dictionaries; otherwise they are freed below, while the
    // "commandgroup" entry already added to d remains.
    if (t_atomarray* a = atomarray_new_owning(n, av.data()))
        return dictionary_appendatomarray(d, gensym("commands"), reinterpret_cast<t_object*>(a));
    free_atom_objects(n, av.data());
    return QOR_ERR_GENERIC;
}

// Estimates memory by walking the members: records, names with terminators, atoms and held
// objects. Held objects are counted at rough flat rates, so the sum suits comparing or limiting
// steps, not exact accounting.
t_atom_long jundo_commandgroup_getbytes(t_jundo_commandgroup* g)
{
    if (!g)
        return 0;
    t_atom_long bytes = static_cast<t_atom_long>(sizeof(t_jundo_commandgroup));
    if (g->g_name)
        bytes += static_cast<t_atom_long>(std::strlen(g->g_name) + 1);
    for (void* m : jpatcher_list_items(g->g_members)) {
        auto* o = static_cast<t_object*>(m);
        bytes += 3 * static_cast<t_atom_long>(sizeof(void*));   // the list's node
        if (is_group(o)) {
            // The recursive call counts the nested group's record and name itself, so only the
            // list node is added at this level.
            bytes += jundo_commandgroup_getbytes(reinterpret_cast<t_jundo_commandgroup*>(o));
            continue;
        }
        if (!is_command(o))
            continue;
        auto* c = reinterpret_cast<t_jundo_command*>(o);
        bytes += static_cast<t_atom_long>(sizeof(t_jundo_command) + c->c_count * sizeof(t_atom));
        if (c->c_name)
            bytes += static_cast<t_atom_long>(std::strlen(c->c_name) + 1);
        // Object atoms add to the atom size already counted. A dictionary with 5 entries adds 64 +
        // 48 * 5 = 304 bytes, another object 64 whatever its real size, and a null object nothing.
        for (t_atom_long i = 0; i < c->c_count; ++i) {
            if (atom_gettype(c->c_atoms + i) != A_OBJ || !atom_getobj(c->c_atoms + i))
                continue;
            auto* held = static_cast<t_object*>(atom_getobj(c->c_atoms + i));
            if (object_classname(held) == gensym("dictionary")) {
                // a moniker or box dictionary: entries of one atom each, roughly
                bytes += 64 + 48 * dictionary_getentrycount(reinterpret_cast<t_dictionary*>(held));
            } else {
                bytes += 64;
            }
        }
    }
    return bytes;
}

// --- the stacks ----------------------------------------------------------------------

t_jundo* jundo_new(t_object* owner)
{
    // The owner is kept as a plain pointer and becomes the target of the steps run by undo and
    // redo, so it must outlive those calls.
    auto* u = s_jundo_class ? static_cast<t_jundo*>(object_alloc(s_jundo_class)) : nullptr;
    if (!u)
        return nullptr;
    u->u_owner = owner;
    u->u_currentcontext = 0;
    u->u_insideredo = 0;
    u->u_insideundo = 0;
    // Numbers start at 1, which keeps them apart from the 0 that jundo_topserialnumber returns for
    // an empty stack.
    u->u_nextserial = 1;
    u->u_undostack = jundo_commandgroup_new("undostack");
    u->u_redostack = jundo_commandgroup_new("redostack");
    if (!u->u_undostack || !u->u_redostack) {
        object_free(u);
        return nullptr;
    }
    return u;
}

// Puts a step on top of a stack, which then owns it. Code that records while a step runs should
// pass jundo_getcurrentcontext as which: it is 1 during an undo, when u_redostack is the
// collecting group, and 0 during a redo, when u_undostack is.
t_errorcode jundo_pushcommand(t_jundo* u, long which, t_jundo_commandgroup* g)
{
    t_jundo_commandgroup** stack = stack_for(u, which);
    if (!stack || !*stack || !g)
        return QOR_ERR_GENERIC;
    // A push to the undo stack outside a redo is a new step, which makes the undone steps
    // unreachable. With A as 1 and B as 2, undoing B and then pushing C frees B and numbers C 3;
    // the 2 is not given out again.
    if (which == 0 && !u->u_insideredo) {
        while (jundo_commandgroup_getsize(u->u_redostack) > 0)
            jundo_commandgroup_pop(u->u_redostack, nullptr);
        g->g_serialnumber = u->u_nextserial++;
    }
    return jundo_commandgroup_push(*stack, &g->g_ob);
}

// Removes the top step and gives it to the caller, or frees it when g is null. The cast below
// holds because jundo_pushcommand accepts only groups.
t_errorcode jundo_popcommand(t_jundo* u, long which, t_jundo_commandgroup** g)
{
    if (g)
        *g = nullptr;
    t_jundo_commandgroup** stack = stack_for(u, which);
    if (!stack || !*stack)
        return QOR_ERR_GENERIC;
    t_object* member = nullptr;
    if (jundo_commandgroup_pop(*stack, &member) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    if (g)
        *g = reinterpret_cast<t_jundo_commandgroup*>(member);
    else
        object_free(member);
    return QOR_ERR_NONE;
}

// Looks at the top step without removing it. The stack keeps ownership, so the pointer is good
// until that step is popped or cleared.
t_jundo_commandgroup* jundo_topcommand(t_jundo* u, long which)
{
    t_jundo_commandgroup** stack = stack_for(u, which);
    if (!stack || !*stack || jundo_commandgroup_getsize(*stack) <= 0)
        return nullptr;
    return static_cast<t_jundo_commandgroup*>(linklist_getindex((*stack)->g_members, 0));
}

// Null means either an empty stack or an unnamed step; use jundo_canundo or jundo_canredo to tell
// them apart.
const char* jundo_topname(t_jundo* u, long which)
{
    t_jundo_commandgroup* g = jundo_topcommand(u, which);
    return g ? jundo_commandgroup_getname(g) : nullptr;
}

t_atom_long jundo_topserialnumber(t_jundo* u, long which)
{
    t_jundo_commandgroup* g = jundo_topcommand(u, which);
    return g ? g->g_serialnumber : 0;
}

long jundo_canundo(t_jundo* u)
{
    return u && jundo_commandgroup_getsize(u->u_undostack) > 0 ? 1 : 0;
}

// While an undo runs, the answer concerns the group collecting its inverses, not the real redo
// stack; jundo_canundo is in the same position during a redo.
long jundo_canredo(t_jundo* u)
{
    return u && jundo_commandgroup_getsize(u->u_redostack) > 0 ? 1 : 0;
}

// Pops the top undo step, runs it against the owner, and pushes what the run recorded as one redo
// step with the same name and number. If the step held B, A and each records its inverse by a
// push, the collected group ends with A's inverse in front, so the redo replays them in the
// original order.
t_errorcode jundo_undo(t_jundo* u)
{
    t_jundo_commandgroup* step = nullptr;
    if (jundo_popcommand(u, 0, &step) != QOR_ERR_NONE || !step)
        return QOR_ERR_GENERIC;
    t_jundo_commandgroup* collected = jundo_commandgroup_new(step->g_name);
    if (!collected) {
        // Pushed straight onto the group: jundo_pushcommand would take it for a new step, clearing
        // the redo stack and renumbering it.
        jundo_commandgroup_push(u->u_undostack, &step->g_ob);   // nothing changed
        return QOR_ERR_GENERIC;
    }
    collected->g_serialnumber = step->g_serialnumber;
    t_jundo_commandgroup* redo = u->u_redostack;
    // From here until the real stack is put back, pushes to stack 1 land in the collecting group.
    u->u_redostack = collected;
    u->u_currentcontext = 1;
    u->u_insideundo = 1;
    jundo_commandgroup_execute(step, u->u_owner);
    object_free(step);
    u->u_insideundo = 0;
    u->u_currentcontext = 0;
    // The real stack must return before the push, or the collected group would be inserted into
    // itself. The push happens even when the run recorded nothing, so an empty step can cross
    // over.
    u->u_redostack = redo;
    jundo_pushcommand(u, 1, collected);
    return QOR_ERR_NONE;
}

// Mirrors jundo_undo with the stacks exchanged. The context stays 0, since recording goes to the
// undo side as in ordinary editing; u_insideredo is what marks the difference.
t_errorcode jundo_redo(t_jundo* u)
{
    t_jundo_commandgroup* step = nullptr;
    if (jundo_popcommand(u, 1, &step) != QOR_ERR_NONE || !step)
        return QOR_ERR_GENERIC;
    t_jundo_commandgroup* collected = jundo_commandgroup_new(step->g_name);
    if (!collected) {
        jundo_commandgroup_push(u->u_redostack, &step->g_ob);
        return QOR_ERR_GENERIC;
    }
    collected->g_serialnumber = step->g_serialnumber;
    t_jundo_commandgroup* undo = u->u_undostack;
    u->u_undostack = collected;
    // Set before the run, so that commands pushing to stack 0 neither clear the remaining redo
    // steps nor take new serial numbers.
    u->u_insideredo = 1;
    jundo_commandgroup_execute(step, u->u_owner);
    object_free(step);
    u->u_undostack = undo;
    jundo_pushcommand(u, 0, collected);   // inside the redo: keeps its number and the redo stack
    // Must follow the push. With three steps undone and one redone, clearing it earlier would make
    // the push free the other two.
    u->u_insideredo = 0;
    return QOR_ERR_NONE;
}

// The stack number for recording: 1 while an undo runs, otherwise 0, also during a redo.
t_atom_long jundo_getcurrentcontext(t_jundo* u)
{
    return u ? u->u_currentcontext : 0;
}

t_atom_long jundo_insideundo(t_jundo* u)
{
    return u ? u->u_insideundo : 0;
}

// The context is 0 both in a redo and in ordinary editing, so this flag is needed to tell them
// apart.
t_atom_long jundo_insideredo(t_jundo* u)
{
    return u ? u->u_insideredo : 0;
}

// Adds one entry "undo" to d, holding both stacks in the form of
// jundo_commandgroup_appendtodictionary. Since the top is at index 0, the newest undo step comes
// first. A stack whose dictionary cannot be made is left out without an error.
t_errorcode jundo_appendtodictionary(t_jundo* u, t_dictionary* d)
{
    if (!u || !d)
        return QOR_ERR_GENERIC;
    t_dictionary* undo = dictionary_new();
    if (!undo)
        return QOR_ERR_GENERIC;
    t_dictionary* us = dictionary_new();
    t_dictionary* rs = dictionary_new();
    if (us) {
        jundo_commandgroup_appendtodictionary(u->u_undostack, us);
        dictionary_appenddictionary(undo, gensym("undostack"), reinterpret_cast<t_object*>(us));
    }
    if (rs) {
        jundo_commandgroup_appendtodictionary(u->u_redostack, rs);
        dictionary_appenddictionary(undo, gensym("redostack"), reinterpret_cast<t_object*>(rs));
    }
    return dictionary_appenddictionary(d, gensym("undo"), reinterpret_cast<t_object*>(undo));
}

QOR_END_C
