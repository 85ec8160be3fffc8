// The editing controller of a patcher ("jpatchercontroller"): every undoable
// edit of a patcher's contents runs as a named transaction of it, records its
// inverse (the controller messages that restore the previous state, naming
// boxes and cords by monikers) before it changes the model, and the outermost
// transaction becomes one undo step. Main thread only; no locks.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jundo.h"
#include "qor/qor_jpatchercontroller.h"
#include "qor/qor_types.h"

struct linklist;
struct dictionary;
struct _jpatcher;

struct t_jpatchercontroller {
    t_object c_ob;
    void* c_obex;
    struct _jpatcher* c_patcher;
    t_jundo* c_undo;
    struct linklist* c_transactions;            // innermost at index 0; owned
    t_jundo_commandgroup* c_pendingboxgroup;    // "savebox" of text entry; owned
    t_jundo_commandgroup* c_pendingtextgroup;   // "savetext" of text entry; owned
    t_object* c_patcherview;
    double c_pasteoffset[2];
    t_atom_long c_offsetdisabled;
    t_atom_long c_editnextbox;
    t_atom_long c_keepnewobjects;
    t_symbol* c_protoname;
    double c_position[2];
};

// New-object flags (a bit set given with every batch of new boxes).
enum {
    NEWOBJ_BRINGTOFRONT = 1,
    NEWOBJ_SCROLL = 2,
    NEWOBJ_ATPASTEOFFSET = 4,
    NEWOBJ_FIXWIDTH = 8,
    NEWOBJ_SELECT = 16,
    NEWOBJ_AVOIDCOLLISIONS = 32,
    NEWOBJ_KEEPVISIBLE = 64,
    NEWOBJ_PROTOTYPE = 128,
    NEWOBJ_ATPOSITION = 256,
};

typedef struct t_jpatchercontroller t_jpatchercontroller;

QOR_BEGIN_C

// Class "jpatchercontroller" (and the undo classes) in "nobox"; once.
QOR_INTERNAL void jpatchercontroller_initclass(void);
// The controller a patcher makes while it is constructed.
QOR_INTERNAL t_object* jpatchercontroller_make(struct _jpatcher* p);

// Transactions.
QOR_INTERNAL t_errorcode jpatchercontroller_begintransaction(t_jpatchercontroller* c, const char* name);
QOR_INTERNAL t_errorcode jpatchercontroller_begintransaction_localized(t_jpatchercontroller* c, t_symbol* key);
QOR_INTERNAL t_errorcode jpatchercontroller_begintransaction_command(t_jpatchercontroller* c, t_symbol* command);
QOR_INTERNAL t_errorcode jpatchercontroller_begintransaction_submenu_command(t_jpatchercontroller* c, t_symbol* menu,
                                                                           t_symbol* command);
QOR_INTERNAL t_errorcode jpatchercontroller_endtransaction(t_jpatchercontroller* c);
QOR_INTERNAL t_errorcode jpatchercontroller_canceltransaction(t_jpatchercontroller* c);
QOR_INTERNAL t_jundo_commandgroup* jpatchercontroller_toptransaction(t_jpatchercontroller* c);
QOR_INTERNAL long jpatchercontroller_toptransactioncount(t_jpatchercontroller* c);
QOR_INTERNAL t_jundo_commandgroup* jpatchercontroller_poptransaction(t_jpatchercontroller* c);

// Undo, redo and the state of the stacks.
QOR_INTERNAL void jpatchercontroller_undo(t_jpatchercontroller* c);
QOR_INTERNAL void jpatchercontroller_redo(t_jpatchercontroller* c);
QOR_INTERNAL long jpatchercontroller_canundo(t_jpatchercontroller* c);
QOR_INTERNAL long jpatchercontroller_canredo(t_jpatchercontroller* c);
QOR_INTERNAL const char* jpatchercontroller_topundoname(t_jpatchercontroller* c);
QOR_INTERNAL const char* jpatchercontroller_topredoname(t_jpatchercontroller* c);
QOR_INTERNAL t_atom_long jpatchercontroller_topserialnumber(t_jpatchercontroller* c);
QOR_INTERNAL long jpatchercontroller_disableoffset(t_jpatchercontroller* c, long flag);
QOR_INTERNAL t_jundo* jpatchercontroller_getundo(t_jpatchercontroller* c);

// Recording inverses into a group (at its front).
QOR_INTERNAL t_errorcode jpatchercontroller_saveattr(t_jpatchercontroller* c, t_jundo_commandgroup* g, long count,
                                                     t_atom* atoms, t_symbol* attr);
QOR_INTERNAL t_errorcode jpatchercontroller_savepatcherattr(t_jpatchercontroller* c, t_jundo_commandgroup* g,
                                                            t_symbol* attr);
QOR_INTERNAL t_errorcode jpatchercontroller_saveboxrects_into(t_jpatchercontroller* c, t_jundo_commandgroup* g,
                                                              t_symbol* rectname, long count, t_atom* atoms);
QOR_INTERNAL t_errorcode jpatchercontroller_savezorders(t_jpatchercontroller* c, t_jundo_commandgroup* g, long count,
                                                        t_atom* atoms);
QOR_INTERNAL t_errorcode jpatchercontroller_savelines(t_jpatchercontroller* c, t_jundo_commandgroup* g, long count,
                                                      t_atom* atoms);
QOR_INTERNAL t_errorcode jpatchercontroller_saveboxes(t_jpatchercontroller* c, t_jundo_commandgroup* g, long count,
                                                      t_atom* atoms);
QOR_INTERNAL t_errorcode jpatchercontroller_savetext(t_jpatchercontroller* c, t_jundo_commandgroup* g, t_atom* box);
// Records the rectangles inside a transaction "saveboxrects".
QOR_INTERNAL t_errorcode jpatchercontroller_saveboxrects(t_jpatchercontroller* c, t_symbol* rectname, long count,
                                                         t_atom* atoms);

// The basic commands, as functions (same results as the messages).
QOR_INTERNAL t_errorcode jpatchercontroller_setattr(t_jpatchercontroller* c, long count, t_atom* boxes,
                                                    t_symbol* attr, long ac, t_atom* av);
QOR_INTERNAL t_errorcode jpatchercontroller_setpatcherattr(t_jpatchercontroller* c, t_symbol* attr, long ac,
                                                           t_atom* av);
QOR_INTERNAL t_errorcode jpatchercontroller_setglobalattr(t_jpatchercontroller* c, t_symbol* s, t_symbol* attr,
                                                          long ac, t_atom* av);
QOR_INTERNAL t_errorcode jpatchercontroller_setboxrect(t_jpatchercontroller* c, long save, t_atom* box,
                                                       t_symbol* rectname, t_rect* r);
QOR_INTERNAL t_errorcode jpatchercontroller_moveboxes(t_jpatchercontroller* c, long count, t_atom* boxes,
                                                      t_symbol* rectname, double dx, double dy);
QOR_INTERNAL t_errorcode jpatchercontroller_sizeboxes(t_jpatchercontroller* c, long count, t_atom* boxes,
                                                      t_symbol* rectname, double dx, double dy);
QOR_INTERNAL t_errorcode jpatchercontroller_removeobjects(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_removelines(t_jpatchercontroller* c, long count, t_atom* cords);
QOR_INTERNAL t_errorcode jpatchercontroller_newlines(t_jpatchercontroller* c, long count, t_atom* dicts);
QOR_INTERNAL t_errorcode jpatchercontroller_completeconnection(t_jpatchercontroller* c, t_object* cord,
                                                               t_object* box, long inlet);
// bringtofront, sendtoback, bringforward, sendbackward, includebg, excludebg,
// hide, show, ignoreclick, respondtoclick, addtopresentation,
// removefrompresentation: the message of that selector.
QOR_INTERNAL t_errorcode jpatchercontroller_boxcommand(t_jpatchercontroller* c, t_symbol* selector, long count,
                                                       t_atom* boxes);
// The same commands by name, each one undoable step (count, box atoms: boxes,
// ids or monikers).
QOR_INTERNAL t_errorcode jpatchercontroller_bringtofront(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_sendtoback(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_bringforward(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_sendbackward(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_includebg(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_excludebg(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_hideobjects(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_showobjects(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_ignoreclick(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_respondtoclick(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_addtopresentation(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_removefrompresentation(t_jpatchercontroller* c, long count,
                                                                   t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_adddependency(t_jpatchercontroller* c, t_symbol* name, t_atom_long type);
QOR_INTERNAL t_errorcode jpatchercontroller_cleardependencies(t_jpatchercontroller* c);
// Removes the declared dependency at index, or sets it to (name, type), as
// one undoable step each (jpatchercontroller_dependencies.cpp); -1 for an
// index out of range or a rename onto another declaration.
QOR_INTERNAL t_errorcode jpatchercontroller_removedependencyat(t_jpatchercontroller* c, long index);
QOR_INTERNAL t_errorcode jpatchercontroller_setdependencyat(t_jpatchercontroller* c, long index, t_symbol* name,
                                                            t_atom_long type);
QOR_INTERNAL void jpatchercontroller_dependencies_addmethods(t_class* cls);

// New objects, clipboard, paste and duplicate (jpatchercontroller_paste.cpp).
QOR_INTERNAL t_errorcode jpatchercontroller_newobjects(t_jpatchercontroller* c, long flags, long count, t_atom* dicts);
QOR_INTERNAL t_errorcode jpatchercontroller_copytodictionary(t_jpatchercontroller* c, long count, t_atom* boxes,
                                                             struct dictionary** out);
QOR_INTERNAL t_errorcode jpatchercontroller_copyboxes(t_jpatchercontroller* c, long count, t_atom* boxes,
                                                      long compress);
QOR_INTERNAL t_errorcode jpatchercontroller_cutboxes(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_paste(t_jpatchercontroller* c);
QOR_INTERNAL t_errorcode jpatchercontroller_pasteat(t_jpatchercontroller* c, double x, double y);
QOR_INTERNAL t_errorcode jpatchercontroller_pastefromdictionary(t_jpatchercontroller* c, struct dictionary* d,
                                                                long flags);
QOR_INTERNAL t_errorcode jpatchercontroller_pastefrombinbuf(t_jpatchercontroller* c, void* binbuf, long whole,
                                                            long flags);
QOR_INTERNAL t_errorcode jpatchercontroller_duplicateboxes(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_replaceboxes(t_jpatchercontroller* c, struct dictionary* d, long count,
                                                         t_atom* boxes, long flags);
QOR_INTERNAL t_errorcode jpatchercontroller_pastereplaceboxes(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_beginentertext(t_jpatchercontroller* c, t_atom* box);
// Commits typed text into a box as one undoable step named "typing": a box
// whose text names another object is re-created (undo brings back the old box
// and its cords), else only the text changes (undo brings back the old text
// and rectangles). text may be null (the box's current text is committed).
// -1 when the box does not resolve, else the result of ending the step.
QOR_INTERNAL t_errorcode jpatchercontroller_entertext(t_jpatchercontroller* c, t_atom* box, long fixwidth,
                                                      const char* text);
QOR_INTERNAL void jpatchercontroller_setautoeditnextbox(t_jpatchercontroller* c);
QOR_INTERNAL void jpatchercontroller_setkeepnewobjects(t_jpatchercontroller* c, long flag);
QOR_INTERNAL void jpatchercontroller_setprotoname(t_jpatchercontroller* c, t_symbol* name);
QOR_INTERNAL void jpatchercontroller_setposition(t_jpatchercontroller* c, double x, double y);
// Class set-up of the messages of jpatchercontroller_paste.cpp.
QOR_INTERNAL void jpatchercontroller_paste_addmethods(t_class* cls);

// Arrangement (jpatchercontroller_arrange.cpp).
QOR_INTERNAL t_errorcode jpatchercontroller_alignboxes(t_jpatchercontroller* c, t_symbol* rectname, long count,
                                                       t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_alignboxes_specific(t_jpatchercontroller* c, t_symbol* rectname,
                                                                t_symbol* how, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_distribute(t_jpatchercontroller* c, t_symbol* rectname, t_symbol* how,
                                                       long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_savelinemidpoints(t_jpatchercontroller* c, long count, t_atom* cords);
QOR_INTERNAL t_errorcode jpatchercontroller_movelines(t_jpatchercontroller* c, long save, long count, t_atom* cords,
                                                      double dx, double dy);
QOR_INTERNAL t_errorcode jpatchercontroller_route(t_jpatchercontroller* c, long count, t_atom* cords);
QOR_INTERNAL t_errorcode jpatchercontroller_alignlines(t_jpatchercontroller* c, long count, t_atom* cords);
QOR_INTERNAL t_errorcode jpatchercontroller_removesegments(t_jpatchercontroller* c, long count, t_atom* cords);
QOR_INTERNAL t_errorcode jpatchercontroller_removesegment(t_jpatchercontroller* c, t_atom* cord, long index);
QOR_INTERNAL t_errorcode jpatchercontroller_movesegment(t_jpatchercontroller* c, t_atom* cord, long save, long index,
                                                       double dx, double dy);
QOR_INTERNAL t_errorcode jpatchercontroller_alignconnections(t_jpatchercontroller* c, void* unused, long count,
                                                             t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_fixwidth(t_jpatchercontroller* c, t_object* view, long count,
                                                     t_atom* boxes);
QOR_INTERNAL void jpatchercontroller_fitbox(t_jpatchercontroller* c, t_object* box, t_object* view);
QOR_INTERNAL void jpatchercontroller_arrange_addmethods(t_class* cls);

// Resetting boxes (jpatchercontroller_defaults.cpp). setdefaults: each
// attribute whose value differs from its default is set back to it, one undo
// step; the result is that of the last default lookup. applyboxprototype: the
// box is replaced by itself made from the named prototype of its class, one
// undo step; always -1.
QOR_INTERNAL t_errorcode jpatchercontroller_setdefaults(t_jpatchercontroller* c, long count, t_atom* boxes);
QOR_INTERNAL t_errorcode jpatchercontroller_applyboxprototype(t_jpatchercontroller* c, t_atom* box, t_symbol* name,
                                                              long flags);
QOR_INTERNAL void jpatchercontroller_defaults_addmethods(t_class* cls);

// Shared helpers of the controller's files.
QOR_INTERNAL t_object* jpatchercontroller_resolve(t_jpatchercontroller* c, t_atom* a);
// Records one command at the front of the group; takes over the objects in the atoms.
QOR_INTERNAL t_errorcode jpatchercontroller_record(t_jundo_commandgroup* g, const char* name, t_symbol* message,
                                                   long count, t_atom* atoms);
QOR_INTERNAL t_atom_long jpatchercontroller_undoing(t_jpatchercontroller* c);
// The label of the command of that name, as transactions name their steps:
// the interface's command when the menus are up (the hook below), else the
// controller's own label for it; "" for a name neither knows.
QOR_INTERNAL const char* jpatchercontroller_commandlabel(t_symbol* command);
// The menus' lookups of a command's and a menu's label by name: null when no
// command (menu) of that name exists. Set by the menus at their start-up.
typedef struct jpatchercontroller_labelhooks {
    t_symbol* (*commandlabel)(t_symbol* name);
    t_symbol* (*menulabel)(t_symbol* id);
} t_jpatchercontroller_labelhooks;
QOR_INTERNAL void jpatchercontroller_setlabelhooks(const t_jpatchercontroller_labelhooks* hooks);

QOR_END_C
