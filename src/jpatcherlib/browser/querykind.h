// Query kinds: named questions to the file database (which patchers carry a
// tag, which entries have a role), each a small nobox object "querykind" with
// a label for menus. The Explorer lists them in its query menu and the
// category data runs the selected one with "execute"; drops ask
// querykind_getdragfiles for the files a target wants. Main thread only.
#pragma once

#include <string>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct linklist;

// The file database as the query kinds reach it: runs a query text and
// answers its records' first two columns as new arrays of symbols (freed by
// the caller with sysmem_freeptr; none when the count is 0). Non-zero on
// failure, with nothing allocated.
typedef t_errorcode (*t_querykind_dbquery)(void* handle, const char* text, long* count, t_symbol*** col0,
                                           t_symbol*** col1);

typedef struct _querykind t_querykind;
typedef t_errorcode (*t_querykind_fn)(t_querykind* kind, long* count, t_symbol*** names, t_symbol*** roles);

struct _querykind {
    t_object q_ob;
    t_symbol* q_name;     // the kind's key; also the role name of the generic query
    t_symbol* q_label;    // shown in menus; null for a kind made by name alone
    t_querykind_fn q_query;   // null for a kind made by name alone
};

QOR_BEGIN_C

QOR_INTERNAL void querykind_initclass(void);
// A kind with its name, label and query; made by name alone (null label and
// query) it answers "execute" with no results.
QOR_INTERNAL t_querykind* querykind_new(t_symbol* name, t_symbol* label, t_querykind_fn query);
// A new list (owned by the caller, which frees the kinds with it) of the ten
// kinds in menu order; empty when there is no file database.
QOR_INTERNAL void querykind_init(struct linklist** out);
// Runs the kind named name when flag is set and such a kind exists, else the
// generic query with name as role name. -1 without a database.
QOR_INTERNAL t_errorcode querykind_dogeneric(t_symbol* name, long flag, long* count, t_symbol*** names,
                                             t_symbol*** roles);
// The files a drop target wants: for each query it names, in its order, the
// results' names and the query's role. The caller frees both arrays.
QOR_INTERNAL t_errorcode querykind_getdragfiles(t_object* target, long unused, long* count, t_symbol*** names,
                                                t_symbol*** roles);
// The file database the kinds query; the database layer hands itself over
// once it is open under "__qor5db__". Null handle and function: none. The
// function answers a null text with 0 when the database is there (the list of
// kinds stays empty otherwise).
QOR_INTERNAL void querykind_setdatabase(void* handle, t_querykind_dbquery query);
// Hands the kinds the application's file database (at start-up).
QOR_INTERNAL void querykind_usefiledatabase(void);

QOR_END_C

// The query text of a kind name (byKind) or of the generic query with the
// name as role name (also for a name that is not one of the tagged kinds).
// Quotes in the role name are doubled so the text stays one query.
std::string querykind_querytext(const char* name, bool byKind);
