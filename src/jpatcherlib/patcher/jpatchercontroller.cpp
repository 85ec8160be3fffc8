// The editing controller: its record, transactions, undo and redo, the
// recording of inverses and the basic commands (attributes, rectangles,
// moving and sizing, z-order, layers and flags, cords, dependencies).
//
// Every command checks its arguments, begins its transaction, records the
// commands that restore the old state at the front of the innermost open
// transaction, changes the model and ends the transaction on every path.
// Recorded commands name boxes and cords by monikers, never by pointer, so a
// box removed and made again under its old id is found again. Undo sends the
// recorded messages back to the controller; those sends are edits too, and
// the inverses they record become the redo step.
//
// Cords keep their place among the patcher's cords through undo and redo:
// the cords record notes each cord's place ("lineorder", its index in saved
// order) and "newlines" puts re-made cords back there, so that a patcher
// undone to its start saves exactly as it did.
//
// Main thread only; no locks.
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "core/app/localize.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/plugin_call.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/object/msgstack.h"
#include "jpatcherlib/patcher/boxsave.h"
#include "jpatcherlib/patcher/boxsets.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "jpatcherlib/patcher/dependencies.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jbox_zorder.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor.h"

namespace {

// Set as the last step of jpatchercontroller_initclass. While it is null, jpatchercontroller_make
// refuses to build a controller, and once it is set a second call of initclass returns at once.
t_class* s_controller_class = nullptr;

// One row of the fallback table: a command's or menu's name and the English words to show for it.
struct Label {
    // Compared by content with strcmp, so a key built at run time matches as well as a symbol's
    // name.
    const char* key;
    const char* text;
};

// Labels of the commands whose names transactions carry; the interface
// files may later supply translated ones.
constexpr Label k_command_labels[] = {
    {"cut", "Cut"},
    {"paste", "Paste"},
    {"pastereplace", "Paste Replace"},
    {"dup", "Duplicate"},
    {"clr", "Clear"},
    {"bfront", "Bring to Front"},
    {"back", "Send to Back"},
    {"forward", "Bring Forward"},
    {"backward", "Send Backward"},
    {"includebg", "Include in Background"},
    {"excludebg", "Remove from Background"},
    {"hide", "Hide on Lock"},
    {"show", "Show on Lock"},
    {"ignoreclick", "Ignore Click"},
    {"respondtoclick", "Respond to Click"},
    {"addtopresentation", "Add to Presentation"},
    {"removefrompresentation", "Remove from Presentation"},
    {"lineup", "Align"},
    {"lineupconnections", "Line Up Connections"},
    {"fixwidth", "Fix Width"},
    {"setdefaults", "Set to Defaults"},
    {"route", "Auto-Route Patch Cords"},
    {"removesegments", "Remove Segments"},
    {"alignmenu", "Align"},
    {"distributemenu", "Distribute"},
    {"align_left", "Left"},
    {"align_center", "Center"},
    {"align_right", "Right"},
    {"align_top", "Top"},
    {"align_middle", "Middle"},
    {"align_bottom", "Bottom"},
    {"distribute_horizontally", "Horizontally"},
    {"distribute_vertically", "Vertically"},
};

// Both hooks start out null, which find_label takes as "no interface labels" and goes straight to
// the built-in ones. jpatchercontroller_setlabelhooks replaces the pair as a whole.
t_jpatchercontroller_labelhooks s_labelhooks {};

// The built-in label of a command or menu: for a name the interface does not
// define. The elements file's label (translated when a language is active)
// comes first, then the controller's own.
const char* builtin_label(const char* key)
{
    if (!key)
        return nullptr;
    // The symbol is looked up once and kept for later calls; it is the section of the localized
    // strings in which the keys are sought.
    static t_symbol* const transactions = gensym("transactions");
    const char* text = nullptr;
    // A result of 0 alone is not enough: the text must also be non-null, else the search goes on
    // in the table below.
    if (localize_lookupstring(transactions, gensym(key), &text) == 0 && text)
        return text;
    for (const Label& l : k_command_labels)
        if (std::strcmp(l.key, key) == 0)
            return l.text;
    return nullptr;
}

// The label of a command (or a menu): the interface's own when it defines
// one of that name, else the built-in one; null when neither knows it.
const char* find_label(t_symbol* name, bool menu)
{
    // A null name is a valid question with the answer "no label". The callers turn that null into
    // an empty string before they build a transaction name.
    if (!name)
        return nullptr;
    // Menus and commands have separate hooks but share the built-in table, so "alignmenu" is found
    // in the same rows as "cut" when the menu hook has no answer.
    auto lookup = menu ? s_labelhooks.menulabel : s_labelhooks.commandlabel;
    if (lookup)
        if (t_symbol* label = lookup(name))
            return label->s_name;
    return builtin_label(name->s_name);
}

// Spares the message forms a test of the controller before they reach for its patcher; a null
// controller gives a null patcher.
t_jpatcher* patcher_of(t_jpatchercontroller* c)
{
    return c ? c->c_patcher : nullptr;
}

// Accepts null, so the result of jpatchercontroller_resolve can be passed in unchecked. The test
// goes by class name; only after it may the object be cast to t_jpatchline.
bool is_cord(t_object* o)
{
    return o && object_classname(o) == ps_jpatchline;
}

// Writes a new moniker for the object into out and returns it, or null when none could be made, in
// which case the caller must not use the atom. The moniker is the caller's: it either goes into a
// recorded command, which takes it over, or must be freed.
t_object* moniker_atom(t_jpatchercontroller* c, t_object* o, t_atom* out)
{
    t_dictionary* m = jpatcher_monikerforobject(c->c_patcher, o);
    atom_setobj(out, m);
    return reinterpret_cast<t_object*>(m);
}

// The dirty notice to the patcher and to every patcher around it.
void update_dirty(t_jpatcher* p)
{
    for (t_jpatcher* q = p; q; q = jpatcher_getparentpatcher(q))
        object_notify(q, gensym("dirty"), nullptr);
}

// Reads an attribute of a box (or of its object when the box has none).
t_errorcode read_attr(t_object* o, t_symbol* attr, long* ac, t_atom** av)
{
    *ac = 0;
    *av = nullptr;
    // The box is asked first, so an attribute that both the box and its object have is read from
    // the box. write_attr chooses by the same test; the two must stay alike, or undo would put a
    // value back on a different object than the one it was read from.
    t_object* target = o;
    if (!object_attr_get(o, attr) && jbox_isbox(o)) {
        t_object* held = jbox_getobject(reinterpret_cast<t_jbox*>(o));
        if (held && held != o && object_attr_get(held, attr))
            target = held;
    }
    // The atoms come back in memory the caller must release with sysmem_freeptr. Both outputs were
    // cleared above, so a failed read leaves a count of 0 and a null pointer.
    return object_attr_getvalueof(target, attr, ac, av);
}

// Sets the attribute on the box, or on the object it holds when only that object has it. When
// neither has it, the call goes to the box and its error is returned.
t_errorcode write_attr(t_object* o, t_symbol* attr, long ac, t_atom* av)
{
    t_object* target = o;
    if (!object_attr_get(o, attr) && jbox_isbox(o)) {
        t_object* held = jbox_getobject(reinterpret_cast<t_jbox*>(o));
        if (held && held != o && object_attr_get(held, attr))
            target = held;
    }
    return object_attr_setvalueof(target, attr, ac, av);
}

// Tells whether a value contains an object pointer. Such a value is not recorded for undo: the
// pointer could outlive its object, and commands are meant to name things by moniker.
bool holds_objects(long ac, t_atom* av)
{
    for (long i = 0; i < ac; ++i)
        if (atom_gettype(av + i) == A_OBJ)
            return true;
    return false;
}

// The saved-order place of a cord among the patcher's cords (0 the oldest).
long line_order(t_jpatcher* p, t_object* cord)
{
    // The list runs from newest to oldest, the reverse of saved order. With three cords, index 2
    // gives place 3 - 1 - 2 = 0 and index 0 gives place 2. A cord that is not in the list gives
    // -1, which put_line_at takes as "leave it where it is".
    const t_atom_long i = linklist_objptr2index(p->p_lines, cord);
    if (i < 0)
        return -1;
    return static_cast<long>(linklist_getsize(p->p_lines) - 1 - i);
}

// Moves a cord to a saved-order place, the inverse of line_order. A negative order means that no
// place was noted, and the list stays as it is.
void put_line_at(t_jpatcher* p, t_object* cord, long order)
{
    if (order < 0 || !p->p_lines)
        return;
    // The cord is taken out first, without being freed, so that the size read next counts only the
    // other cords.
    linklist_chuckobject(p->p_lines, cord);
    const long m = static_cast<long>(linklist_getsize(p->p_lines));
    // With two other cords, order 0 gives index 2, the end of the list and so the oldest place,
    // and order 2 gives index 0, the newest. The clamp covers an order noted when the patcher had
    // more cords: order 5 would give -3 and becomes 0.
    const long index = std::clamp(m - order, 0L, m);
    linklist_insertindex(p->p_lines, cord, index);
    // The list was changed directly, so the patcher has to be told that its cords have a new
    // order.
    jpatcher_linesreordered(p);
}

// Tells the source box's outlet that its connections changed. A cord without a source box, or a
// box without that outlet, is passed over.
void notify_source_outlet(t_jbox* box1, long outletnum)
{
    if (!box1)
        return;
    if (void* o = jbox_getoutlet(box1, outletnum))
        outlet_notify(static_cast<t_outlet*>(o));
}

// Sends a message with atoms to the patcher and answers what its method answers.
QOR_CALLS_PLUGIN t_atom_long patcher_send(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv)
{
    // The method is looked up by hand because its integer answer is wanted. It is then called with
    // the selector, count and atoms, so the message must be one whose method has that signature. A
    // patcher without the method gives -1.
    t_messlist* m = class_mess(object_class(p), s);
    if (!m || !m->m_fun)
        return -1;
    using gimme_long = t_atom_long (*)(void*, t_symbol*, long, t_atom*);
    return qor::fn_cast<gimme_long>(m->m_fun)(p, s, argc, argv);
}

// Also runs on a half-built controller, since controller_new frees the object when one of its
// parts could not be made; hence the test before each release. The patcher and the view are left
// alone: the controller only refers to them.
void controller_free(t_jpatchercontroller* c)
{
    if (c->c_transactions)
        object_free(c->c_transactions);
    // Cleared at once, so that anything reached while the undo object is being freed does not find
    // the old list.
    c->c_transactions = nullptr;
    if (c->c_undo)
        object_free(c->c_undo);
    c->c_undo = nullptr;
    if (c->c_pendingboxgroup)
        object_free(c->c_pendingboxgroup);
    if (c->c_pendingtextgroup)
        object_free(c->c_pendingtextgroup);
    c->c_pendingboxgroup = c->c_pendingtextgroup = nullptr;
}

// Expects the patcher as an object atom in first place, as jpatchercontroller_make passes it.
// Without one the controller is still built, with a null patcher.
void* controller_new(t_symbol*, long argc, t_atom* argv)
{
    auto* c = static_cast<t_jpatchercontroller*>(object_alloc(s_controller_class));
    if (!c)
        return nullptr;
    c->c_patcher = argc >= 1 && argv && atom_gettype(argv) == A_OBJ
                       ? static_cast<t_jpatcher*>(atom_getobj(argv))
                       : nullptr;
    c->c_transactions = linklist_new();
    // The undo object gets the controller as the receiver of its messages: undo and redo work by
    // sending recorded commands back here.
    c->c_undo = jundo_new(&c->c_ob);
    if (!c->c_transactions || !c->c_undo) {
        object_free(c);
        return nullptr;
    }
    return c;
}

// --- the message forms -----------------------------------------------------------------

t_atom_long m_setattr(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    // The layout is attribute, value count k, k values, then the boxes. Three atoms is the
    // smallest message: an attribute, a count of 0 and one box.
    if (argc <= 2 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_LONG)
        return -1;
    const long k = static_cast<long>(atom_getlong(argv + 1));
    // What is left after the name, the count and the values are boxes. For "hidden 1 1 boxA boxB",
    // argc is 5 and k is 1, so n is 2 and the boxes start at argv + 3. A k too large for the
    // message makes n less than 1 and is refused.
    const long n = argc - k - 2;
    if (k < 0 || n < 1)
        return -1;
    return jpatchercontroller_setattr(c, n, argv + 2 + k, atom_getsym(argv), k, argv + 2);
}

// The layout is attribute, value count, values; there is no target, because the patcher is meant.
// jpatchercontroller_savepatcherattr records this same form, so the two have to change together.
t_atom_long m_setpatcherattr(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 2 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_LONG)
        return -1;
    const long k = static_cast<long>(atom_getlong(argv + 1));
    // Compared with argc - 2 and not with k + 2, so a huge count cannot overflow the test. Atoms
    // beyond the k values are ignored.
    if (k < 0 || k > argc - 2)
        return -1;
    return jpatchercontroller_setpatcherattr(c, atom_getsym(argv), k, argv + 2);
}

// The layout is the global name, the attribute, the value count and the values. This is the form
// jpatchercontroller_setglobalattr records for its own undo.
t_atom_long m_setglobalattr(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc <= 2 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM ||
        (argc > 2 && atom_gettype(argv + 2) != A_LONG))
        return -1;
    const long k = argc > 2 ? static_cast<long>(atom_getlong(argv + 2)) : 0;
    if (k < 0 || k > argc - 3)
        return -1;
    return jpatchercontroller_setglobalattr(c, atom_getsym(argv), atom_getsym(argv + 1), k, argv + 3);
}

// The layout is rectangle name, save flag, box, x, y, width, height, seven atoms in all. Recorded
// commands carry a save flag of 1, so that a rectangle put back by undo records the one it
// replaces and redo has something to run.
t_atom_long m_setboxrect(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 7 || !argv || atom_gettype(argv) != A_SYM)
        return -1;
    t_rect r{atom_getfloat(argv + 3), atom_getfloat(argv + 4), atom_getfloat(argv + 5), atom_getfloat(argv + 6)};
    return jpatchercontroller_setboxrect(c, static_cast<long>(atom_getlong(argv + 1)), argv + 2, atom_getsym(argv), &r);
}

// Serves both "moveboxes" and "sizeboxes", told apart by the selector. The layout is rectangle
// name, dx, dy, then at least one box. The two distances must be float atoms; integers are
// refused.
t_atom_long m_moveorsize(t_jpatchercontroller* c, t_symbol* s, long argc, t_atom* argv)
{
    if (argc < 4 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_FLOAT ||
        atom_gettype(argv + 2) != A_FLOAT)
        return -1;
    const bool move = s == gensym("moveboxes");
    return move ? jpatchercontroller_moveboxes(c, argc - 3, argv + 3, atom_getsym(argv), atom_getfloat(argv + 1),
                                               atom_getfloat(argv + 2))
                : jpatchercontroller_sizeboxes(c, argc - 3, argv + 3, atom_getsym(argv), atom_getfloat(argv + 1),
                                               atom_getfloat(argv + 2));
}

t_atom_long m_removeobjects(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return -1;
    return jpatchercontroller_removeobjects(c, argc, argv);
}

t_atom_long m_newlines(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return -1;
    return jpatchercontroller_newlines(c, argc, argv);
}

t_atom_long m_removelines(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return -1;
    return jpatchercontroller_removelines(c, argc, argv);
}

// Takes the unfinished cord, the box to connect it to and the inlet number. The first two must be
// object atoms: ids are not looked up here.
t_atom_long m_completeconnection(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 3 || !argv || atom_gettype(argv) != A_OBJ || atom_gettype(argv + 1) != A_OBJ ||
        atom_gettype(argv + 2) != A_LONG)
        return -1;
    return jpatchercontroller_completeconnection(c, static_cast<t_object*>(atom_getobj(argv)),
                                                 static_cast<t_object*>(atom_getobj(argv + 1)),
                                                 static_cast<long>(atom_getlong(argv + 2)));
}

// Declared here for the method table and defined at the end of the file, in a second part of the
// unnamed namespace.
t_atom_long m_setzorder(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv);

// One method for the stacking, layer and flag messages. The selector is passed on, and
// jpatchercontroller_boxcommand finds the matching row by it.
t_atom_long m_boxcommand(t_jpatchercontroller* c, t_symbol* s, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return -1;
    return jpatchercontroller_boxcommand(c, s, argc, argv);
}

t_atom_long m_adddependency(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM || atom_getsym(argv) == ps_empty)
        return -1;
    // A missing type counts as 0. The same call from C goes through
    // jpatchercontroller_adddependency too, so both ways record the same undo step.
    return jpatchercontroller_adddependency(c, atom_getsym(argv), argc > 1 ? atom_getlong(argv + 1) : 0);
}

// Undoes an added dependency and records the adding as its own inverse, so undo and redo swap the
// two messages back and forth. Both the name and the type must be given, as the pair is what finds
// the entry.
t_atom_long m_removedependency(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 2 || !argv || atom_gettype(argv) != A_SYM)
        return -1;
    t_jpatcher* p = patcher_of(c);
    const long index = jpatcher_getdependencyindex(p, atom_getsym(argv), static_cast<t_fourcc>(atom_getlong(argv + 1)));
    t_symbol* name = nullptr;
    t_fourcc type = 0;
    // The stored name and type are read before the entry is removed, because the recorded command
    // is built from them afterwards.
    if (index < 0 || jpatcher_getdependencyat(p, index, &name, &type) != QOR_ERR_NONE)
        return -1;
    jpatcher_removedependencyat(p, index);
    jpatchercontroller_begintransaction_localized(c, gensym("removedependency"));
    t_atom av[2];
    atom_setsym(av, name);
    atom_setlong(av + 1, type);
    jpatchercontroller_record(jpatchercontroller_toptransaction(c), "Add Dependency", gensym("adddependency"), 2, av);
    return jpatchercontroller_endtransaction(c);
}

// Replaces one dependency by another; the atoms are old name, old type, new name, new type. A pair
// that is not found ends the call before a transaction is opened.
t_atom_long m_setdependency(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 4 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 2) != A_SYM)
        return -1;
    t_jpatcher* p = patcher_of(c);
    const long index = jpatcher_getdependencyindex(p, atom_getsym(argv), static_cast<t_fourcc>(atom_getlong(argv + 1)));
    if (index < 0)
        return -1;
    jpatcher_setdependencyat(p, index, atom_getsym(argv + 2), static_cast<t_fourcc>(atom_getlong(argv + 3)));
    jpatchercontroller_begintransaction_localized(c, gensym("setdependency"));
    // The pairs change places: after "a 1 b 2" the entry is b 2, so the way back must look for b 2
    // and set a 1, which is "b 2 a 1".
    t_atom av[4] = {argv[2], argv[3], argv[0], argv[1]};
    jpatchercontroller_record(jpatchercontroller_toptransaction(c), "Set Dependency", gensym("setdependency"), 4, av);
    return jpatchercontroller_endtransaction(c);
}

// Puts back a whole set of dependencies from a dictionary. It is the inverse of
// jpatchercontroller_cleardependencies and also of itself, because the set it replaces is recorded
// under the same message.
t_atom_long m_restoredependencies(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != A_OBJ || !atom_getobj(argv))
        return -1;
    t_jpatcher* p = patcher_of(c);
    jpatchercontroller_begintransaction_localized(c, gensym("restoredependencies"));
    if (t_dictionary* saved = dictionary_new()) {
        // The present set must be saved before the restore below replaces it, else redo would
        // bring back the wrong one.
        jpatcher_savedependencies(p, saved);
        t_atom a;
        atom_setobj(&a, saved);
        jpatchercontroller_record(jpatchercontroller_toptransaction(c), "Restore Dependencies",
                                  gensym("restoredependencies"), 1, &a);
    }
    jpatchercontroller_endtransaction(c);
    jpatcher_restoredependencies(p, static_cast<t_dictionary*>(atom_getobj(argv)));
    return QOR_ERR_NONE;
}

// Writes the undo history into a dictionary and puts that on the clipboard. The clipboard object
// and the dictionary are both temporary and are freed here, whether or not the copy worked.
// Without a clipboard object the answer is -1.
t_errorcode m_copyjundo(t_jpatchercontroller* c)
{
    t_dictionary* d = dictionary_new();
    if (!d)
        return QOR_ERR_GENERIC;
    jundo_appendtodictionary(c->c_undo, d);
    t_object* clip = static_cast<t_object*>(object_new(ps_nobox, gensym("clipboard")));
    t_errorcode err = -1;
    if (clip) {
        err = clipboard_fromdictionary(clip, d);
        object_free(clip);
    }
    object_free(d);
    return err;
}

}  // namespace

QOR_BEGIN_C

// --- transactions ------------------------------------------------------------------------

t_errorcode jpatchercontroller_begintransaction(t_jpatchercontroller* c, const char* name)
{
    if (!c)
        return QOR_ERR_GENERIC;
    // Read before the new group goes in: only the outermost transaction tells the patcher that an
    // edit begins, so nested commands raise no notices of their own.
    const bool was_open = linklist_getsize(c->c_transactions) > 0;
    // Groups are stacked with the innermost at index 0, which is where
    // jpatchercontroller_toptransaction looks. Every begin must be matched by one end, cancel or
    // pop, or later edits would gather in the forgotten group and never reach the history.
    t_jundo_commandgroup* g = jundo_commandgroup_new(name);
    if (g)
        linklist_insertindex(c->c_transactions, g, 0);
    if (!was_open)
        jpatcher_notifybegintransaction(c->c_patcher, c->c_patcherview);
    return g ? QOR_ERR_NONE : -1;
}

// Uses the key's own spelling as the transaction's name and looks no label up; the command and
// submenu forms do that. A null key gives an empty name.
t_errorcode jpatchercontroller_begintransaction_localized(t_jpatchercontroller* c, t_symbol* key)
{
    return jpatchercontroller_begintransaction(c, key ? key->s_name : "");
}

// Never returns null, so the result can go straight into a transaction name. An unknown command
// has an empty label.
const char* jpatchercontroller_commandlabel(t_symbol* command)
{
    const char* label = find_label(command, false);
    return label ? label : "";
}

// The hooks are copied, so the caller's struct need not stay alive, but the functions in it must.
// Null takes the interface's labels out again.
void jpatchercontroller_setlabelhooks(const t_jpatchercontroller_labelhooks* hooks)
{
    s_labelhooks = hooks ? *hooks : t_jpatchercontroller_labelhooks {};
}

t_errorcode jpatchercontroller_begintransaction_command(t_jpatchercontroller* c, t_symbol* command)
{
    return jpatchercontroller_begintransaction(c, jpatchercontroller_commandlabel(command));
}

t_errorcode jpatchercontroller_begintransaction_submenu_command(t_jpatchercontroller* c, t_symbol* menu,
                                                                t_symbol* command)
{
    // a part that is not found is left out; a long label is cut, never overrun
    char name[2048];
    // With the built-in labels, "alignmenu" and "align_left" give "Align" and "Left", so the step
    // is named "Align Left".
    const char* m = find_label(menu, true);
    const char* k = find_label(command, false);
    std::snprintf(name, sizeof name, "%s %s", m ? m : "", k ? k : "");
    return jpatchercontroller_begintransaction(c, name);
}

// Returns the innermost open group, or null when none is open. The group still belongs to the
// stack, so callers record into it but must not free it.
t_jundo_commandgroup* jpatchercontroller_toptransaction(t_jpatchercontroller* c)
{
    if (!c || linklist_getsize(c->c_transactions) <= 0)
        return nullptr;
    return static_cast<t_jundo_commandgroup*>(linklist_getindex(c->c_transactions, 0));
}

// Counts the commands in the innermost transaction. move_or_size uses it to tell the first step of
// a longer gesture from the later ones.
long jpatchercontroller_toptransactioncount(t_jpatchercontroller* c)
{
    return jundo_commandgroup_getsize(jpatchercontroller_toptransaction(c));
}

// Takes the innermost group off the stack without freeing it. From here on the caller owns it and
// must push it somewhere or free it.
t_jundo_commandgroup* jpatchercontroller_poptransaction(t_jpatchercontroller* c)
{
    t_jundo_commandgroup* g = jpatchercontroller_toptransaction(c);
    if (g)
        linklist_chuckindex(c->c_transactions, 0);
    return g;
}

// Closes the innermost transaction. Its group goes into the enclosing one, or into the undo
// history when it was the outermost, so a command made of smaller commands becomes one undo step.
t_errorcode jpatchercontroller_endtransaction(t_jpatchercontroller* c)
{
    t_jundo_commandgroup* g = jpatchercontroller_poptransaction(c);
    if (!g)
        return QOR_ERR_GENERIC;
    // A command that recorded nothing leaves no step behind: the user would otherwise have to undo
    // something that changed nothing.
    if (jundo_commandgroup_getsize(g) == 0) {
        object_free(g);
        return QOR_ERR_NONE;
    }
    // The nested group becomes a single entry of the outer one. Dirty and end notices wait until
    // the outermost transaction closes.
    if (t_jundo_commandgroup* outer = jpatchercontroller_toptransaction(c))
        return jundo_commandgroup_push(outer, &g->g_ob);
    // The undo object's current context goes along, because edits replayed by an undo have to
    // become the redo step and not a new undo step.
    const t_errorcode err = jundo_pushcommand(c->c_undo, static_cast<long>(jundo_getcurrentcontext(c->c_undo)), g);
    // A group the history did not take still belongs to this call and is freed here. The model has
    // been changed all the same, so the dirty notice follows in either case.
    if (err != QOR_ERR_NONE)
        object_free(g);
    update_dirty(c->c_patcher);
    jpatcher_notifyendtransaction(c->c_patcher, c->c_patcherview);
    return err;
}

QOR_END_C

namespace {
// Controllers cancelling a transaction now: the inverse they run restores the
// model as undoing does (new boxes keep the places they are given).
std::vector<t_jpatchercontroller*>& cancelling()
{
    // A vector rather than a single pointer, because cancelling in one controller may set off a
    // cancel in another. Entries are pushed and popped in matching order by
    // jpatchercontroller_canceltransaction.
    static auto* now = new std::vector<t_jpatchercontroller*>();   // lives for the process
    return *now;
}
}  // namespace

QOR_BEGIN_C

t_errorcode jpatchercontroller_canceltransaction(t_jpatchercontroller* c)
{
    t_jundo_commandgroup* g = jpatchercontroller_toptransaction(c);
    if (!g)
        return QOR_ERR_GENERIC;
    cancelling().push_back(c);
    // The group must stay on the stack while it runs. The commands it sends open and close
    // transactions of their own, and with this group still open around them their inverses do not
    // become an undo step. They are dropped together with the group below.
    jundo_commandgroup_execute(g, &c->c_ob);
    cancelling().pop_back();
    // Removed by pointer and not by index, and only then freed, so the stack never holds a freed
    // group.
    linklist_chuckobject(c->c_transactions, g);
    object_free(g);
    return QOR_ERR_NONE;
}

// --- undo and redo -------------------------------------------------------------------------

void jpatchercontroller_undo(t_jpatchercontroller* c)
{
    if (!c)
        return;
    jundo_undo(c->c_undo);
    update_dirty(c->c_patcher);
}

void jpatchercontroller_redo(t_jpatchercontroller* c)
{
    if (!c)
        return;
    jundo_redo(c->c_undo);
    update_dirty(c->c_patcher);
}

long jpatchercontroller_canundo(t_jpatchercontroller* c)
{
    return c ? jundo_canundo(c->c_undo) : 0;
}

long jpatchercontroller_canredo(t_jpatchercontroller* c)
{
    return c ? jundo_canredo(c->c_undo) : 0;
}

// The second argument of jundo_topname picks the side: 0 for undo here, 1 for redo in the method
// below.
const char* jpatchercontroller_topundoname(t_jpatchercontroller* c)
{
    return c ? jundo_topname(c->c_undo, 0) : nullptr;
}

const char* jpatchercontroller_topredoname(t_jpatchercontroller* c)
{
    return c ? jundo_topname(c->c_undo, 1) : nullptr;
}

t_atom_long jpatchercontroller_topserialnumber(t_jpatchercontroller* c)
{
    return c ? jundo_topserialnumber(c->c_undo, 0) : 0;
}

t_jundo* jpatchercontroller_getundo(t_jpatchercontroller* c)
{
    return c ? c->c_undo : nullptr;
}

// True during undo, redo and cancel alike. Code that would place new boxes differently for a fresh
// edit can ask this to learn that an old state is being put back.
t_atom_long jpatchercontroller_undoing(t_jpatchercontroller* c)
{
    if (c && std::find(cancelling().begin(), cancelling().end(), c) != cancelling().end())
        return 1;
    return c && (jundo_insideundo(c->c_undo) || jundo_insideredo(c->c_undo)) ? 1 : 0;
}

// Only the pointer is kept; the view is not owned. It goes along with the begin and end notices,
// and jpatchercontroller_newlines selects new cords in it, so it should be set to null before the
// view goes away.
void jpatchercontroller_setpatcherview(t_object* c, t_object* view)
{
    if (c)
        reinterpret_cast<t_jpatchercontroller*>(c)->c_patcherview = view;
}

// Returns the former flag, so that a caller can switch the offset off for a while and then put
// back what it found, which also works when such uses are nested.
long jpatchercontroller_disableoffset(t_jpatchercontroller* c, long flag)
{
    if (!c)
        return 0;
    const long old = static_cast<long>(c->c_offsetdisabled);
    c->c_offsetdisabled = flag;
    return old;
}

// --- recording ------------------------------------------------------------------------------

t_object* jpatchercontroller_resolve(t_jpatchercontroller* c, t_atom* a)
{
    t_jpatcher* p = patcher_of(c);
    if (!p || !a)
        return nullptr;
    if (atom_gettype(a) == A_SYM) {
        t_jbox* b = jpatcher_getboxfromid(p, atom_getsym(a));
        return b ? &b->b_ob : nullptr;
    }
    if (atom_gettype(a) != A_OBJ || !atom_getobj(a))
        return nullptr;
    t_object* o = jpatcher_objectformoniker(p, static_cast<t_object*>(atom_getobj(a)));
    if (!o)
        return nullptr;
    // A box or cord counts only when it lies directly in this controller's patcher; one from
    // another patcher is refused, as its changes would be recorded in the wrong history.
    if (jbox_isbox(o))
        return reinterpret_cast<t_jbox*>(o)->b_patcher == p ? o : nullptr;
    if (is_cord(o))
        return reinterpret_cast<t_jpatchline*>(o)->patcher == p ? o : nullptr;
    // an object inside one of this patcher's boxes (a moniker with "isfirstin")
    t_object* box = nullptr;
    // Found through the box that the object knows under ps_poundB. The result is the inner object
    // and not its box, so callers that need a box still have to test with jbox_isbox.
    if (object_obex_lookup(o, ps_poundB, &box) == QOR_ERR_NONE && jbox_isbox(box) &&
        reinterpret_cast<t_jbox*>(box)->b_patcher == p)
        return o;
    return nullptr;
}

// Adds one command to a group and takes over the object atoms in it, such as monikers and saved
// dictionaries. Callers must not free or reuse those after this call.
t_errorcode jpatchercontroller_record(t_jundo_commandgroup* g, const char* name, t_symbol* message, long count,
                                      t_atom* atoms)
{
    // With no open transaction there is nobody to hand the objects to, so they are freed here.
    // This keeps the ownership rule the same for callers, who can pass the top transaction without
    // testing it first.
    if (!g) {
        for (long i = 0; i < count; ++i)
            if (atom_gettype(atoms + i) == A_OBJ && atom_getobj(atoms + i))
                object_free(atom_getobj(atoms + i));
        return QOR_ERR_GENERIC;
    }
    t_jundo_command* cmd = jundo_command_new(name, message, count, atoms);
    if (!cmd)
        return QOR_ERR_GENERIC;
    return jundo_commandgroup_push(g, &cmd->c_ob);
}

// Records one "setattr" command per object, since each may have had a different value. Objects
// that cannot be found, read or named are skipped, and the others are still recorded. The result
// is that of the last record made.
t_errorcode jpatchercontroller_saveattr(t_jpatchercontroller* c, t_jundo_commandgroup* g, long count, t_atom* atoms,
                                        t_symbol* attr)
{
    if (!c || !g || !atoms || !attr || count <= 0)
        return QOR_ERR_GENERIC;
    t_errorcode result = QOR_ERR_NONE;
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, atoms + i);
        if (!o)
            continue;
        long ac = 0;
        t_atom* av = nullptr;
        if (read_attr(o, attr, &ac, &av) != QOR_ERR_NONE || holds_objects(ac, av)) {
            sysmem_freeptr(av);
            continue;
        }
        // Room for the attribute, the count, the values and the moniker. A rectangle of 4 values
        // takes 7 atoms, with the moniker at index 6, and m_setattr reads it back as k = 4 and n =
        // 7 - 4 - 2 = 1 box.
        std::vector<t_atom> cmd(static_cast<size_t>(ac) + 3);
        atom_setsym(&cmd[0], attr);
        atom_setlong(&cmd[1], ac);
        for (long k = 0; k < ac; ++k)
            cmd[static_cast<size_t>(k) + 2] = av[k];
        sysmem_freeptr(av);
        if (!moniker_atom(c, o, &cmd[static_cast<size_t>(ac) + 2]))
            continue;
        result = jpatchercontroller_record(g, nullptr, gensym("setattr"), ac + 3, cmd.data());
    }
    return result;
}

// Records the patcher's present value in the layout m_setpatcherattr reads. An attribute that
// cannot be read, or holds objects, is recorded with a count of 0 and no values.
t_errorcode jpatchercontroller_savepatcherattr(t_jpatchercontroller* c, t_jundo_commandgroup* g, t_symbol* attr)
{
    if (!c || !g || !attr)
        return QOR_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(c->c_patcher, attr, &ac, &av) != QOR_ERR_NONE || holds_objects(ac, av))
        ac = 0;
    std::vector<t_atom> cmd(static_cast<size_t>(ac) + 2);
    atom_setsym(&cmd[0], attr);
    atom_setlong(&cmd[1], ac);
    for (long k = 0; k < ac; ++k)
        cmd[static_cast<size_t>(k) + 2] = av[k];
    sysmem_freeptr(av);
    return jpatchercontroller_record(g, nullptr, gensym("setpatcherattr"), ac + 2, cmd.data());
}

// Records one "setboxrect" per box into the group given. The rectangle is named, so the same
// method serves the patching rectangle and others that a box answers to. Atoms that are no boxes,
// or boxes without that rectangle, are passed over.
t_errorcode jpatchercontroller_saveboxrects_into(t_jpatchercontroller* c, t_jundo_commandgroup* g,
                                                 t_symbol* rectname, long count, t_atom* atoms)
{
    if (!c || !g || !atoms || !rectname)
        return QOR_ERR_GENERIC;
    t_errorcode result = QOR_ERR_NONE;
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, atoms + i);
        t_rect r{};
        if (!o || !jbox_isbox(o) || jbox_get_rect_for_sym(o, rectname, &r) != QOR_ERR_NONE)
            continue;
        t_atom cmd[7];
        atom_setsym(cmd, rectname);
        // This is the save flag. Set to 1 it makes the command record the rectangle it replaces
        // when it runs, and so provides the opposite step.
        atom_setlong(cmd + 1, 1);
        if (!moniker_atom(c, o, cmd + 2))
            continue;
        atom_setfloat(cmd + 3, r.x);
        atom_setfloat(cmd + 4, r.y);
        atom_setfloat(cmd + 5, r.width);
        atom_setfloat(cmd + 6, r.height);
        result = jpatchercontroller_record(g, nullptr, gensym("setboxrect"), 7, cmd);
    }
    return result;
}

// Stores the present rectangles as a transaction of its own without changing anything, for a
// caller that is about to move the boxes by other means. Inside an open transaction it becomes
// part of that one.
t_errorcode jpatchercontroller_saveboxrects(t_jpatchercontroller* c, t_symbol* rectname, long count, t_atom* atoms)
{
    if (!c)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_localized(c, gensym("saveboxrects"));
    const t_errorcode err =
        jpatchercontroller_saveboxrects_into(c, jpatchercontroller_toptransaction(c), rectname, count, atoms);
    jpatchercontroller_endtransaction(c);
    return err;
}

// Records where the boxes stand in the stacking order as pairs for m_setzorder: a box's id and the
// id of the box that follows it, or the empty symbol for the frontmost. All pairs go into one
// command, because the places depend on each other and have to be settled together.
t_errorcode jpatchercontroller_savezorders(t_jpatchercontroller* c, t_jundo_commandgroup* g, long count,
                                           t_atom* atoms)
{
    if (!c || !g || !atoms)
        return QOR_ERR_GENERIC;
    std::vector<t_atom> cmd;
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, atoms + i);
        if (!o || !jbox_isbox(o))
            continue;
        t_atom a;
        atom_setsym(&a, reinterpret_cast<t_jbox*>(o)->b_id);
        cmd.push_back(a);
        // For boxes a, b, c from back to front, saving a and c records "a b c" followed by the
        // empty symbol: a goes before b, and c has nothing in front of it.
        t_object* next = jbox_get_nextobject(o);
        atom_setsym(&a, next ? reinterpret_cast<t_jbox*>(next)->b_id : ps_empty);
        cmd.push_back(a);
    }
    if (cmd.empty())
        return QOR_ERR_NONE;
    return jpatchercontroller_record(g, nullptr, gensym("setzorder"), static_cast<long>(cmd.size()), cmd.data());
}

// Records the dictionaries from which "newlines" can make the cords again, all in one command so
// that their places can be sorted as a set. It must be called while the cords still exist and
// before any of them is removed, because each place is an index into the full list.
t_errorcode jpatchercontroller_savelines(t_jpatchercontroller* c, t_jundo_commandgroup* g, long count, t_atom* atoms)
{
    if (!c || !g || !atoms)
        return QOR_ERR_GENERIC;
    std::vector<t_atom> cmd;
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, atoms + i);
        if (!is_cord(o))
            continue;
        t_dictionary* ld = dictionary_new();
        t_dictionary* entry = dictionary_new();
        if (!ld || !entry) {
            if (ld)
                object_free(ld);
            if (entry)
                object_free(entry);
            continue;
        }
        jpatchline_appendtodictionary(reinterpret_cast<t_jpatchline*>(o), ld);
        dictionary_appenddictionary(entry, QOR_CSYM(patchline), reinterpret_cast<t_object*>(ld));
        // The place is kept beside the cord's own dictionary and not inside it, so it does not
        // become part of the cord's saved data.
        dictionary_appendlong(entry, gensym("lineorder"), line_order(c->c_patcher, o));
        dictionary_readonly(entry, 1);
        t_atom a;
        atom_setobj(&a, entry);
        cmd.push_back(a);
    }
    if (cmd.empty())
        return QOR_ERR_NONE;
    return jpatchercontroller_record(g, nullptr, gensym("newlines"), static_cast<long>(cmd.size()), cmd.data());
}

t_errorcode jpatchercontroller_saveboxes(t_jpatchercontroller* c, t_jundo_commandgroup* g, long count, t_atom* atoms)
{
    if (!c || !g || !atoms)
        return QOR_ERR_GENERIC;
    t_jpatcher* p = c->c_patcher;
    long nl = 0;
    t_atom* lines = nullptr;
    // Cords attached to the chosen boxes go with them, so they are recorded too. They are recorded
    // first: a step's commands run in reverse, so undo makes the boxes before the cords that need
    // them.
    jpatcher_getsemiconnectedlines(p, count, atoms, &nl, &lines);
    if (nl > 0 && lines)
        jpatchercontroller_savelines(c, g, nl, lines);
    sysmem_freeptr(lines);

    // The boxes' temporary marks are used as a set here. The marks in use are set aside first and
    // brought back by the pop below, so a caller working with its own marks is not disturbed. Each
    // path after this point has to reach that pop.
    jpatcher_box_pushtemp(p);
    jpatcher_box_cleartemp(p);
    std::vector<t_object*> chosen;
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, atoms + i);
        // Marking makes duplicates harmless: a box named twice is still saved once, since the loop
        // below goes through the patcher's boxes and not through the atoms.
        if (o && jbox_isbox(o))
            jpatcher_box_settemp(p, reinterpret_cast<t_jbox*>(o), 1);
    }
    std::vector<void*> boxes = jpatcher_list_items(p->p_boxes);
    std::vector<t_atom> cmd(1);
    // The first atom of "newobjects" is the flags; the box dictionaries follow.
    atom_setlong(&cmd[0], NEWOBJ_BRINGTOFRONT | NEWOBJ_SELECT);
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        auto* b = static_cast<t_jbox*>(*it);
        if (!jpatcher_box_checktemp(p, b))
            continue;
        t_dictionary* bd = dictionary_new();
        t_dictionary* entry = dictionary_new();
        if (!bd || !entry) {
            if (bd)
                object_free(bd);
            if (entry)
                object_free(entry);
            continue;
        }
        // A box class that writes its own dictionary is asked to do so, so that its extra state
        // survives undo; the others get the standard one.
        if (zgetfn(&b->b_ob, QOR_CSYM(appendtodictionary)))
            object_method(&b->b_ob, QOR_CSYM(appendtodictionary), bd);
        else
            jbox_appendtodictionary(b, bd);
        t_object* next = jbox_get_nextobject(&b->b_ob);
        // Entries the box may have written about its place are removed first, so that exactly one
        // of the two is present and tells where the box stands now.
        dictionary_deleteentry(bd, QOR_CSYM(orderbefore));
        dictionary_deleteentry(bd, QOR_CSYM(orderfront));
        if (next)
            dictionary_appendsym(bd, QOR_CSYM(orderbefore), reinterpret_cast<t_jbox*>(next)->b_id);
        else
            dictionary_appendlong(bd, QOR_CSYM(orderfront), 1);
        dictionary_appenddictionary(entry, ps_box, reinterpret_cast<t_object*>(bd));
        t_atom a;
        atom_setobj(&a, entry);
        cmd.push_back(a);
    }
    jpatcher_box_poptemp(p);
    // One atom means that only the flags are there and no box was found, so nothing is recorded.
    if (cmd.size() < 2)
        return QOR_ERR_NONE;
    return jpatchercontroller_record(g, nullptr, gensym("newobjects"), static_cast<long>(cmd.size()), cmd.data());
}

// Records a box's present text as an "entertext" command: the moniker, a 0, and the text as a
// string object. Call it before the text is changed.
t_errorcode jpatchercontroller_savetext(t_jpatchercontroller* c, t_jundo_commandgroup* g, t_atom* box)
{
    if (!c || !g || !box)
        return QOR_ERR_GENERIC;
    t_object* o = jpatchercontroller_resolve(c, box);
    if (!o || !jbox_isbox(o))
        return QOR_ERR_GENERIC;
    auto* b = reinterpret_cast<t_jbox*>(o);
    std::string text;
    // The text field is asked first, as it holds what is being shown or typed; the atoms are used
    // only when there is no field. With neither, the empty text is recorded.
    if (b->b_textfield) {
        if (const char* t = static_cast<const char*>(object_method(b->b_textfield, gensym("getptr"))))
            text = t;
    } else if (b->b_text && atombuf_count(b->b_text) > 0) {
        // without a text field the box's own atoms hold its text
        char* t = nullptr;
        long size = 0;
        if (atom_gettext(atombuf_count(b->b_text), b->b_text->a_argv, &size, &t, 0) == QOR_ERR_NONE && t)
            text = t;
        sysmem_freeptr(t);
    }
    t_atom cmd[3];
    if (!moniker_atom(c, o, cmd))
        return QOR_ERR_GENERIC;
    atom_setlong(cmd + 1, 0);
    // The string object passes to the command along with the moniker.
    atom_setobj(cmd + 2, string_new(text.c_str()));
    return jpatchercontroller_record(g, nullptr, gensym("entertext"), 3, cmd);
}

// --- the basic commands -------------------------------------------------------------------------

t_errorcode jpatchercontroller_setattr(t_jpatchercontroller* c, long count, t_atom* boxes, t_symbol* attr, long ac,
                                       t_atom* av)
{
    if (!c || !boxes || count < 1 || !attr || ac < 0)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction(c, "setattr");
    jpatchercontroller_saveattr(c, jpatchercontroller_toptransaction(c), count, boxes, attr);
    for (long i = 0; i < count; ++i)
        if (t_object* o = jpatchercontroller_resolve(c, boxes + i))
            write_attr(o, attr, ac, av);
    jpatchercontroller_endtransaction(c);
    return QOR_ERR_NONE;
}

// The same order as for boxes: open, record the old value, set, close. The result is 0 whenever
// the arguments were in order, even if the patcher refused the value.
t_errorcode jpatchercontroller_setpatcherattr(t_jpatchercontroller* c, t_symbol* attr, long ac, t_atom* av)
{
    if (!c || !attr || ac < 0)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_localized(c, gensym("patcherattrchange"));
    jpatchercontroller_savepatcherattr(c, jpatchercontroller_toptransaction(c), attr);
    object_attr_setvalueof(c->c_patcher, attr, ac, av);
    jpatchercontroller_endtransaction(c);
    return QOR_ERR_NONE;
}

t_errorcode jpatchercontroller_setglobalattr(t_jpatchercontroller* c, t_symbol* s, t_symbol* attr, long ac,
                                             t_atom* av)
{
    if (!c || !s || s == ps_empty || !attr || ac < 0)
        return QOR_ERR_GENERIC;
    // The name must be bound to a live object at this moment. It is the name that gets recorded,
    // not the object, so undo reaches whatever is bound to it by then.
    auto* target = static_cast<t_object*>(s->s_thing);
    if (!target || !qor::is_object(target))
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction(c, "setglobalattr");
    long oc = 0;
    t_atom* ov = nullptr;
    // If the old value cannot be kept, the attribute is still set but no undo step comes of it,
    // since the transaction ends empty.
    if (object_attr_getvalueof(target, attr, &oc, &ov) == QOR_ERR_NONE && !holds_objects(oc, ov)) {
        std::vector<t_atom> cmd(static_cast<size_t>(oc) + 3);
        atom_setsym(&cmd[0], s);
        atom_setsym(&cmd[1], attr);
        atom_setlong(&cmd[2], oc);
        for (long k = 0; k < oc; ++k)
            cmd[static_cast<size_t>(k) + 3] = ov[k];
        jpatchercontroller_record(jpatchercontroller_toptransaction(c), nullptr, gensym("setglobalattr"), oc + 3,
                                  cmd.data());
    }
    sysmem_freeptr(ov);
    object_attr_setvalueof(target, attr, ac, av);
    jpatchercontroller_endtransaction(c);
    return QOR_ERR_NONE;
}

// With save 0 the rectangle is set without a transaction and without an undo record, which suits
// callers that have recorded the rectangles themselves. With save set, the old rectangle is
// recorded before the new one goes in.
t_errorcode jpatchercontroller_setboxrect(t_jpatchercontroller* c, long save, t_atom* box, t_symbol* rectname,
                                          t_rect* r)
{
    if (!c || !box || !rectname || !r)
        return QOR_ERR_GENERIC;
    if (save) {
        jpatchercontroller_begintransaction_localized(c, gensym("setboxrect"));
        jpatchercontroller_saveboxrects_into(c, jpatchercontroller_toptransaction(c), rectname, 1, box);
    }
    t_object* o = jpatchercontroller_resolve(c, box);
    const t_errorcode err = o && jbox_isbox(o) ? jbox_set_rect_for_sym(o, rectname, r) : -1;
    if (save)
        jpatchercontroller_endtransaction(c);
    return err;
}

static t_errorcode move_or_size(t_jpatchercontroller* c, bool move, long count, t_atom* boxes, t_symbol* rectname,
                                double dx, double dy)
{
    if (!c || !boxes || count < 1 || !rectname)
        return QOR_ERR_GENERIC;
    // Old rectangles are recorded only if the enclosing transaction is still empty. In a drag of
    // three moves inside one open transaction, the first records the starting rectangles and its
    // group becomes entry 1; the second and third find a count of 1, record nothing and their
    // empty groups are dropped. One undo then returns to the start of the drag.
    const bool record = jpatchercontroller_toptransactioncount(c) == 0;
    jpatchercontroller_begintransaction_localized(c, gensym(move ? "move" : "size"));
    t_jundo_commandgroup* g = jpatchercontroller_toptransaction(c);
    if (record) {
        jpatchercontroller_saveboxrects_into(c, g, rectname, count, boxes);
        // the patcher moves the midpoints of cords between moved boxes with them
        if (move && rectname == ps_patching_rect) {
            long nl = 0;
            t_atom* lines = nullptr;
            // The midpoints are recorded as an attribute of the cords, since they cannot be worked
            // out again from the boxes. Other rectangles do not touch them, and neither does
            // sizing.
            jpatcher_getfullyconnectedlines(c->c_patcher, count, boxes, &nl, &lines);
            if (nl > 0 && lines)
                jpatchercontroller_saveattr(c, g, nl, lines, ps_midpoints);
            sysmem_freeptr(lines);
        }
    }
    // The patcher's message takes the rectangle name, dx, dy and then the boxes, so two boxes make
    // five atoms.
    std::vector<t_atom> av(static_cast<size_t>(count) + 3);
    atom_setsym(&av[0], rectname);
    atom_setfloat(&av[1], dx);
    atom_setfloat(&av[2], dy);
    std::copy(boxes, boxes + count, av.begin() + 3);
    patcher_send(c->c_patcher, gensym(move ? "moveboxes" : "sizeboxes"), count + 3, av.data());
    jpatchercontroller_endtransaction(c);
    return QOR_ERR_NONE;
}

t_errorcode jpatchercontroller_moveboxes(t_jpatchercontroller* c, long count, t_atom* boxes, t_symbol* rectname,
                                         double dx, double dy)
{
    return move_or_size(c, true, count, boxes, rectname, dx, dy);
}

t_errorcode jpatchercontroller_sizeboxes(t_jpatchercontroller* c, long count, t_atom* boxes, t_symbol* rectname,
                                         double dx, double dy)
{
    return move_or_size(c, false, count, boxes, rectname, dx, dy);
}

// Removes boxes with their cords as one step. If one box is in use, none is removed: the whole
// list is checked before the transaction opens.
t_errorcode jpatchercontroller_removeobjects(t_jpatchercontroller* c, long count, t_atom* boxes)
{
    if (!c || !boxes || count < 1)
        return QOR_ERR_GENERIC;
    const char* name = count < 2 ? "removeobject" : "removeobjects";
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, boxes + i);
        if (o && jbox_isbox(o)) {
            t_object* held = jbox_getobject(reinterpret_cast<t_jbox*>(o));
            // An object whose message is still running must not be freed under it. Both the box
            // and the object inside it are looked for, since either may be the one at work.
            if (msg_stack_contains_object(o) || (held && msg_stack_contains_object(held))) {
                object_error(held ? held : o, "%s: object in use by debugger", name);
                return QOR_ERR_GENERIC;
            }
        }
    }
    jpatchercontroller_begintransaction_localized(c, gensym(name));
    // Has to come before the removal: the box dictionaries, the attached cords and their places
    // are read from the live objects.
    jpatchercontroller_saveboxes(c, jpatchercontroller_toptransaction(c), count, boxes);
    patcher_send(c->c_patcher, gensym("remove"), count, boxes);
    return jpatchercontroller_endtransaction(c);
}

// Makes cords from dictionaries, puts them at their noted places, selects them in the view and
// records their removal as the inverse. It serves fresh cords and the undo of
// jpatchercontroller_removelines alike. A cord that cannot be made is skipped; the result is that
// of the last dictionary.
t_errorcode jpatchercontroller_newlines(t_jpatchercontroller* c, long count, t_atom* dicts)
{
    if (!c || !dicts || count < 1)
        return QOR_ERR_GENERIC;
    t_jpatcher* p = c->c_patcher;
    jpatchercontroller_begintransaction_localized(c, gensym(count < 2 ? "insertline" : "insertlines"));
    struct Made {
        t_object* cord;
        long order;
    };
    std::vector<Made> made;
    t_errorcode result = -1;
    for (long i = 0; i < count; ++i) {
        t_atom rv;
        atom_setobj(&rv, nullptr);
        t_atom one = dicts[i];
        result = object_method_typed(p, gensym("newpatchline"), 1, &one, &rv);
        auto* cord = atom_gettype(&rv) == A_OBJ ? static_cast<t_object*>(atom_getobj(&rv)) : nullptr;
        if (!cord)
            continue;
        // A dictionary without "lineorder" leaves this at -1, so a new cord stays where the
        // patcher put it.
        t_atom_long order = -1;
        if (atom_gettype(dicts + i) == A_OBJ && atom_getobj(dicts + i))
            dictionary_getdeflong(static_cast<t_dictionary*>(atom_getobj(dicts + i)), gensym("lineorder"), &order, -1);
        made.push_back({cord, static_cast<long>(order)});
        auto* l = reinterpret_cast<t_jpatchline*>(cord);
        notify_source_outlet(l->box1, l->outletnum);
    }
    // re-made cords go back to their old places, the lowest place first
    std::vector<Made> placed = made;
    // Take cords A, B, C at places 0, 1, 2 and remake A and B, giving the list B A C. Placing A
    // first gives B C A, then B gives C B A, newest to oldest as before. Placing B first would end
    // as B C A, because A's later move shifts it.
    std::stable_sort(placed.begin(), placed.end(), [](const Made& a, const Made& b) { return a.order < b.order; });
    for (const Made& m : placed)
        put_line_at(p, m.cord, m.order);
    std::vector<t_atom> monikers;
    for (const Made& m : made) {
        t_atom a;
        if (moniker_atom(c, m.cord, &a))
            monikers.push_back(a);
    }
    if (c->c_patcherview && !monikers.empty()) {
        // the view's selection gets copies: the recorded monikers belong to the command
        std::vector<t_atom> sel(monikers.size());
        for (size_t i = 0; i < monikers.size(); ++i)
            atom_setobj(&sel[i], jpatcher_monikerforobject(p, made[i].cord));
        object_attr_setvalueof(c->c_patcherview, gensym("selectedlines"), static_cast<long>(sel.size()), sel.data());
        for (t_atom& a : sel)
            if (atom_getobj(&a))
                object_free(atom_getobj(&a));
    }
    if (!monikers.empty())
        jpatchercontroller_record(jpatchercontroller_toptransaction(c), nullptr, gensym("removelines"),
                                  static_cast<long>(monikers.size()), monikers.data());
    jpatchercontroller_endtransaction(c);
    return result;
}

// Removes cords and records how to make them again at the same places. Atoms that name no cord of
// this patcher are skipped, and if none is left the transaction ends empty.
t_errorcode jpatchercontroller_removelines(t_jpatchercontroller* c, long count, t_atom* cords)
{
    if (!c || !cords || count < 1)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_localized(c, gensym(count < 2 ? "removeline" : "removelines"));
    // All cords are recorded before the first is freed. Saving them one at a time inside the loop
    // would note places in a list that is already shorter.
    jpatchercontroller_savelines(c, jpatchercontroller_toptransaction(c), count, cords);
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, cords + i);
        if (!is_cord(o))
            continue;
        // the outlet is read before the cord goes, and told afterwards
        auto* l = reinterpret_cast<t_jpatchline*>(o);
        t_jbox* box1 = l->box1;
        const long outletnum = l->outletnum;
        object_free(o);
        notify_source_outlet(box1, outletnum);
    }
    return jpatchercontroller_endtransaction(c);
}

// Finishes a cord that so far has only its source. Only a result of 0 counts as connected: then
// the outlet is told and the cord's removal is recorded. Otherwise the transaction ends empty and
// the cord's own answer goes back to the caller.
t_errorcode jpatchercontroller_completeconnection(t_jpatchercontroller* c, t_object* cord, t_object* box, long inlet)
{
    if (!c || !cord || !box)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_localized(c, gensym("connect"));
    auto result = reinterpret_cast<t_ptr_int>(object_method(cord, gensym("completeconnection"), box, inlet));
    if (result == 0) {
        auto* l = reinterpret_cast<t_jpatchline*>(cord);
        notify_source_outlet(l->box1, l->outletnum);
        t_atom m;
        if (moniker_atom(c, cord, &m))
            jpatchercontroller_record(jpatchercontroller_toptransaction(c), "Connect", gensym("removelines"), 1, &m);
    }
    jpatchercontroller_endtransaction(c);
    return static_cast<t_errorcode>(result);
}

// Runs a stacking, layer or flag command by its selector. Flags go through
// jpatchercontroller_setattr, which records for itself in a nested transaction; stacking and
// layers are recorded here and then carried out by the patcher. An unknown selector is refused
// before a transaction opens.
t_errorcode jpatchercontroller_boxcommand(t_jpatchercontroller* c, t_symbol* s, long count, t_atom* boxes)
{
    if (!c || !s || !boxes || count < 1)
        return QOR_ERR_GENERIC;
    struct Row {
        // Must be spelled like the message in the method table and, for rows without an attribute,
        // like the patcher's own message, since the selector is passed on to it unchanged.
        const char* selector;
        const char* command;   // the label's command
        const char* attr;      // set through a nested "setattr", or null
        // Read only for rows that name an attribute; "hide" and "show" are the same attribute with
        // 1 and 0.
        long value;
    };
    static constexpr Row rows[] = {
        {"bringtofront", "bfront", nullptr, 0},      {"sendtoback", "back", nullptr, 0},
        {"bringforward", "forward", nullptr, 0},     {"sendbackward", "backward", nullptr, 0},
        {"includebg", "includebg", nullptr, 1},      {"excludebg", "excludebg", nullptr, 0},
        {"hide", "hide", "hidden", 1},               {"show", "show", "hidden", 0},
        {"ignoreclick", "ignoreclick", "ignoreclick", 1},
        {"respondtoclick", "respondtoclick", "ignoreclick", 0},
        {"addtopresentation", "addtopresentation", "presentation", 1},
        {"removefrompresentation", "removefrompresentation", "presentation", 0},
    };
    const Row* row = nullptr;
    for (const Row& r : rows)
        if (std::strcmp(r.selector, s->s_name) == 0)
            row = &r;
    if (!row)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_command(c, gensym(row->command));
    t_jundo_commandgroup* g = jpatchercontroller_toptransaction(c);
    if (row->attr) {
        t_atom v;
        atom_setlong(&v, row->value);
        // This group closes into the one opened above, so the step carries the command's label and
        // not "setattr".
        jpatchercontroller_setattr(c, count, boxes, gensym(row->attr), 1, &v);
    } else {
        jpatchercontroller_savezorders(c, g, count, boxes);
        const bool layer = std::strcmp(row->selector, "includebg") == 0 || std::strcmp(row->selector, "excludebg") == 0;
        if (layer) {
            // setting "background" also moves the box to the back: the stacking
            // order is recorded on both sides of it, so that undo and redo
            // (which run a step's commands in reverse) restore the order last
            jpatchercontroller_saveattr(c, g, count, boxes, gensym("background"));
            jpatchercontroller_savezorders(c, g, count, boxes);
        }
        // the patcher's stacking messages take boxes themselves, never ids or monikers
        std::vector<t_atom> resolved;
        for (long i = 0; i < count; ++i) {
            t_object* o = jpatchercontroller_resolve(c, boxes + i);
            if (o && jbox_isbox(o)) {
                t_atom a;
                atom_setobj(&a, o);
                resolved.push_back(a);
            }
        }
        if (!resolved.empty())
            patcher_send(c->c_patcher, s, static_cast<long>(resolved.size()), resolved.data());
    }
    return jpatchercontroller_endtransaction(c);
}

// Makes the C functions for the box commands. Each only fixes the selector, so a new one also
// needs a row in the table above and an entry in the method list.
#define QOR_CONTROLLER_BOXCOMMAND(name, selector)                                              \
    t_errorcode jpatchercontroller_##name(t_jpatchercontroller* c, long count, t_atom* boxes)      \
    {                                                                                              \
        return jpatchercontroller_boxcommand(c, gensym(selector), count, boxes);                   \
    }
QOR_CONTROLLER_BOXCOMMAND(bringtofront, "bringtofront")
QOR_CONTROLLER_BOXCOMMAND(sendtoback, "sendtoback")
QOR_CONTROLLER_BOXCOMMAND(bringforward, "bringforward")
QOR_CONTROLLER_BOXCOMMAND(sendbackward, "sendbackward")
QOR_CONTROLLER_BOXCOMMAND(includebg, "includebg")
QOR_CONTROLLER_BOXCOMMAND(excludebg, "excludebg")
QOR_CONTROLLER_BOXCOMMAND(hideobjects, "hide")
QOR_CONTROLLER_BOXCOMMAND(showobjects, "show")
QOR_CONTROLLER_BOXCOMMAND(ignoreclick, "ignoreclick")
QOR_CONTROLLER_BOXCOMMAND(respondtoclick, "respondtoclick")
QOR_CONTROLLER_BOXCOMMAND(addtopresentation, "addtopresentation")
QOR_CONTROLLER_BOXCOMMAND(removefrompresentation, "removefrompresentation")
#undef QOR_CONTROLLER_BOXCOMMAND

t_errorcode jpatchercontroller_adddependency(t_jpatchercontroller* c, t_symbol* name, t_atom_long type)
{
    if (!c || !name || name == ps_empty)
        return QOR_ERR_GENERIC;
    // The model is changed before the transaction opens here, so a dependency the patcher refuses
    // leaves no trace. Nothing has to be saved beforehand: the name and the type are enough to
    // take it out again.
    const t_errorcode err = jpatcher_adddependency(c->c_patcher, name, static_cast<t_fourcc>(type));
    if (err != QOR_ERR_NONE)
        return err;
    jpatchercontroller_begintransaction_localized(c, gensym("adddependency"));
    t_atom av[2];
    atom_setsym(av, name);
    atom_setlong(av + 1, type);
    jpatchercontroller_record(jpatchercontroller_toptransaction(c), "Add Dependency", gensym("removedependency"), 2, av);
    return jpatchercontroller_endtransaction(c);
}

// Empties the list as one step. The clearing depends on the record: if the old list could not be
// kept for undo, it is not cleared and the error is returned.
t_errorcode jpatchercontroller_cleardependencies(t_jpatchercontroller* c)
{
    if (!c)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_localized(c, gensym("cleardependencies"));
    t_errorcode err = -1;
    if (t_dictionary* saved = dictionary_new()) {
        jpatcher_savedependencies(c->c_patcher, saved);
        t_atom a;
        atom_setobj(&a, saved);
        err = jpatchercontroller_record(jpatchercontroller_toptransaction(c), "Restore Dependencies",
                                        gensym("restoredependencies"), 1, &a);
    }
    if (err == QOR_ERR_NONE)
        jpatcher_cleardependencies(c->c_patcher);
    jpatchercontroller_endtransaction(c);
    return err;
}

// --- the class -------------------------------------------------------------------------------------

t_object* jpatchercontroller_make(t_jpatcher* p)
{
    if (!s_controller_class || !p)
        return nullptr;
    t_atom a;
    atom_setobj(&a, p);
    return static_cast<t_object*>(object_new_typed(ps_nobox, gensym("jpatchercontroller"), 1, &a));
}

void jpatchercontroller_initclass(void)
{
    if (s_controller_class)
        return;
    // The undo and clipboard classes come first, because a controller makes an undo object as soon
    // as it is created and m_copyjundo makes a clipboard object by name.
    jundo_initclass();
    clipboard_initclass();
    t_class* c = class_new("jpatchercontroller", qor::as_method(controller_new), qor::as_method(controller_free),
                           sizeof(t_jpatchercontroller), nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(t_jpatchercontroller, c_obex));
    // A_CANT marks methods with plain C signatures, which are called from code and cannot be typed
    // as messages. The A_GIMME ones take a list of atoms; recorded commands use their names, so
    // renaming one breaks the undo of the method that records it.
    qor::add_messages(c, {
        {"begintransaction", qor::as_method(jpatchercontroller_begintransaction), {A_CANT}},
        {"endtransaction", qor::as_method(jpatchercontroller_endtransaction), {A_CANT}},
        {"canceltransaction", qor::as_method(jpatchercontroller_canceltransaction), {A_CANT}},
        {"canundo", qor::as_method(jpatchercontroller_canundo), {A_CANT}},
        {"canredo", qor::as_method(jpatchercontroller_canredo), {A_CANT}},
        {"topundoname", qor::as_method(jpatchercontroller_topundoname), {A_CANT}},
        {"topredoname", qor::as_method(jpatchercontroller_topredoname), {A_CANT}},
        {"topserialnumber", qor::as_method(jpatchercontroller_topserialnumber), {A_CANT}},
        {"undo", qor::as_method(jpatchercontroller_undo), {A_CANT}},
        {"redo", qor::as_method(jpatchercontroller_redo), {A_CANT}},
        {"copyjundo", qor::as_method(m_copyjundo), {A_CANT}},
        {"disableoffset", qor::as_method(jpatchercontroller_disableoffset), {A_LONG}},
        {"setattr", qor::as_method(m_setattr), {A_GIMME}},
        {"setpatcherattr", qor::as_method(m_setpatcherattr), {A_GIMME}},
        {"setglobalattr", qor::as_method(m_setglobalattr), {A_GIMME}},
        {"setboxrect", qor::as_method(m_setboxrect), {A_GIMME}},
        {"moveboxes", qor::as_method(m_moveorsize), {A_GIMME}},
        {"sizeboxes", qor::as_method(m_moveorsize), {A_GIMME}},
        {"removeobjects", qor::as_method(m_removeobjects), {A_GIMME}},
        {"newlines", qor::as_method(m_newlines), {A_GIMME}},
        {"removelines", qor::as_method(m_removelines), {A_GIMME}},
        {"completeconnection", qor::as_method(m_completeconnection), {A_GIMME}},
        {"setzorder", qor::as_method(m_setzorder), {A_GIMME}},
        {"bringtofront", qor::as_method(m_boxcommand), {A_GIMME}},
        {"sendtoback", qor::as_method(m_boxcommand), {A_GIMME}},
        {"bringforward", qor::as_method(m_boxcommand), {A_GIMME}},
        {"sendbackward", qor::as_method(m_boxcommand), {A_GIMME}},
        {"includebg", qor::as_method(m_boxcommand), {A_GIMME}},
        {"excludebg", qor::as_method(m_boxcommand), {A_GIMME}},
        {"hide", qor::as_method(m_boxcommand), {A_GIMME}},
        {"show", qor::as_method(m_boxcommand), {A_GIMME}},
        {"ignoreclick", qor::as_method(m_boxcommand), {A_GIMME}},
        {"respondtoclick", qor::as_method(m_boxcommand), {A_GIMME}},
        {"addtopresentation", qor::as_method(m_boxcommand), {A_GIMME}},
        {"removefrompresentation", qor::as_method(m_boxcommand), {A_GIMME}},
        {"adddependency", qor::as_method(m_adddependency), {A_GIMME}},
        {"removedependency", qor::as_method(m_removedependency), {A_GIMME}},
        {"setdependency", qor::as_method(m_setdependency), {A_GIMME}},
        {"restoredependencies", qor::as_method(m_restoredependencies), {A_GIMME}},
    });
    // The other groups of commands add their messages to the same class. This has to happen before
    // the class is registered and the first controller is made.
    jpatchercontroller_paste_addmethods(c);
    jpatchercontroller_arrange_addmethods(c);
    jpatchercontroller_defaults_addmethods(c);
    jpatchercontroller_dependencies_addmethods(c);
    class_register(ps_nobox, c);
    s_controller_class = c;
}

QOR_END_C

namespace {

// Sets the stacking order from pairs of a box and the box that should follow it, the form
// jpatchercontroller_savezorders records. An odd number of atoms is refused, since the last box
// would have no partner.
t_atom_long m_setzorder(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (!c || argc < 2 || !argv || (argc % 2) != 0)
        return -1;
    t_jpatcher* p = c->c_patcher;
    jpatchercontroller_begintransaction_localized(c, gensym("changezorder"));
    if (t_jundo_commandgroup* inner = jundo_commandgroup_new("Set z-order")) {
        std::vector<t_atom> firsts;
        // Only the first box of each pair is moved, so only those need their present places
        // recorded.
        for (long i = 0; i < argc; i += 2)
            firsts.push_back(argv[i]);
        jpatchercontroller_savezorders(c, inner, static_cast<long>(firsts.size()), firsts.data());
        jundo_commandgroup_push(jpatchercontroller_toptransaction(c), &inner->g_ob);
    }
    // contradicting pairs never settle: at most one pass more than there are pairs
    const long pairs = argc / 2;
    // One pass may undo an earlier pair. With a b c d from back to front and the pairs a-b and
    // b-front, pass one finds a in place and moves b, giving a c d b. Pass two puts a before b: c
    // d a b. Pass three changes nothing and stops, which is the limit for two pairs.
    for (long pass = 0; pass <= pairs; ++pass) {
        bool changed = false;
        for (long i = 0; i < argc; i += 2) {
            t_jbox* b = jpatcher_boxfromatom(p, argv + i);
            if (!b)
                continue;
            t_jbox* after = atom_gettype(argv + i + 1) == A_SYM && atom_getsym(argv + i + 1) == ps_empty
                                ? nullptr
                                : jpatcher_boxfromatom(p, argv + i + 1);
            // Pairs already in order are left alone; this is what lets a pass end without a change
            // and the loop stop early.
            if (reinterpret_cast<t_jbox*>(jbox_get_nextobject(&b->b_ob)) == after)
                continue;
            jbox_orderbefore(b, after);   // no box after it: to the front
            changed = true;
        }
        if (!changed)
            break;
    }
    jpatchercontroller_endtransaction(c);
    return QOR_ERR_NONE;
}

}  // namespace
