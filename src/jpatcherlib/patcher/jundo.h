// Undo history: recorded commands (a selector and atoms sent later to a
// target), named groups of commands, and the undo and redo stacks of one
// owner with the serial numbering of steps. Main thread only; no locks.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct linklist;
struct dictionary;

struct t_jundo_command {
    t_object c_ob;
    char* c_name;            // owned copy, or null
    t_symbol* c_message;
    t_atom_long c_count;
    t_atom* c_atoms;         // owned; the objects in its object atoms are owned too
    t_atom_long c_serialnumber;
};

struct t_jundo_commandgroup {
    t_object g_ob;
    char* g_name;            // owned copy, or null
    struct linklist* g_members;   // index 0 is the front; owns its members
    t_atom_long g_serialnumber;
};

struct t_jundo {
    t_object u_ob;
    t_object* u_owner;
    t_jundo_commandgroup* u_undostack;
    t_jundo_commandgroup* u_redostack;
    t_atom_long u_currentcontext;
    t_atom_long u_insideredo;
    t_atom_long u_insideundo;
    t_atom_long u_nextserial;
};

QOR_BEGIN_C

// Classes "jundo", "jundo_command", "jundo_commandgroup" in "nobox"; once.
QOR_INTERNAL void jundo_initclass(void);

// A command holding copies of the name and atoms; it takes over the objects
// held in the object atoms. Null when it cannot be made (the objects are
// then freed, so the caller never frees what it handed over).
QOR_INTERNAL t_jundo_command* jundo_command_new(const char* name, t_symbol* message, long count, t_atom* atoms);
QOR_INTERNAL t_errorcode jundo_command_execute(t_jundo_command* c, t_object* target);
QOR_INTERNAL const char* jundo_command_getname(t_jundo_command* c);
QOR_INTERNAL t_errorcode jundo_command_appendtodictionary(t_jundo_command* c, struct dictionary* d);

QOR_INTERNAL t_jundo_commandgroup* jundo_commandgroup_new(const char* name);
QOR_INTERNAL t_errorcode jundo_commandgroup_push(t_jundo_commandgroup* g, t_object* member);
QOR_INTERNAL t_errorcode jundo_commandgroup_append(t_jundo_commandgroup* g, t_object* member);
QOR_INTERNAL t_errorcode jundo_commandgroup_pop(t_jundo_commandgroup* g, t_object** member);
QOR_INTERNAL long jundo_commandgroup_getsize(t_jundo_commandgroup* g);
QOR_INTERNAL t_errorcode jundo_commandgroup_execute(t_jundo_commandgroup* g, t_object* target);
QOR_INTERNAL const char* jundo_commandgroup_getname(t_jundo_commandgroup* g);
QOR_INTERNAL t_errorcode jundo_commandgroup_appendtodictionary(t_jundo_commandgroup* g, struct dictionary* d);
// The bytes a group holds (records, names, atoms, nested members): what one step costs.
QOR_INTERNAL t_atom_long jundo_commandgroup_getbytes(t_jundo_commandgroup* g);

QOR_INTERNAL t_jundo* jundo_new(t_object* owner);
QOR_INTERNAL t_errorcode jundo_pushcommand(t_jundo* u, long which, t_jundo_commandgroup* g);
QOR_INTERNAL t_errorcode jundo_popcommand(t_jundo* u, long which, t_jundo_commandgroup** g);
QOR_INTERNAL t_jundo_commandgroup* jundo_topcommand(t_jundo* u, long which);
QOR_INTERNAL const char* jundo_topname(t_jundo* u, long which);
QOR_INTERNAL t_atom_long jundo_topserialnumber(t_jundo* u, long which);
QOR_INTERNAL long jundo_canundo(t_jundo* u);
QOR_INTERNAL long jundo_canredo(t_jundo* u);
QOR_INTERNAL t_errorcode jundo_undo(t_jundo* u);
QOR_INTERNAL t_errorcode jundo_redo(t_jundo* u);
QOR_INTERNAL t_atom_long jundo_getcurrentcontext(t_jundo* u);
QOR_INTERNAL t_atom_long jundo_insideundo(t_jundo* u);
QOR_INTERNAL t_atom_long jundo_insideredo(t_jundo* u);
QOR_INTERNAL t_errorcode jundo_appendtodictionary(t_jundo* u, struct dictionary* d);

QOR_END_C
