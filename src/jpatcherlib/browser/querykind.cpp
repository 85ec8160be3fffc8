// The query kinds: their texts, the list the Explorer's query menu shows,
// running one against the file database, and the lookups of drop targets.
#include "jpatcherlib/browser/querykind.h"

#include <cstring>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "qor/qor.h"
#include "qor/qor_linklist.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// Turns the name of a kind into SQL text and runs it through a database function handed in from
// outside. querykind_querytext looks the name up in k_kinds and builds the text; run() passes it
// on and brings the answer to one form, for kind objects and for querykind_dogeneric alike.
// querykind_init makes the menu's objects from the same table, and querykind_getdragfiles runs one
// query per role a drop target names. The database handle and function are shared by all kinds, so
// a change of database affects kinds that already exist.
t_class* s_querykind_class = nullptr;
// Passed to s_dbquery as it is and not interpreted here; the two change together in
// querykind_setdatabase.
void* s_db = nullptr;
t_querykind_dbquery s_dbquery = nullptr;

// Patcher files carrying a tag ("tagged"), those that also carry the tag
// "abstraction" ("abstraction"), and any role carrying a tag that also
// carries "fyx" ("fyx").
enum class Shape { patchers, abstraction, fyx };

struct KindDef {
    const char* name;
    const char* label;
    const char* tag;   // null: the generic query with the name as role
    Shape shape;
};

// The order is the menu order. The name is the lookup key and the tag is what the query searches
// for, and they can differ: "bpatchers" looks for the tag "bpatcher".
const KindDef k_kinds[] = {
    {"patcher", "Patchers", nullptr, Shape::patchers},
    {"bpatchers", "Bpatchers", "bpatcher", Shape::patchers},
    {"abstractions", "Abstractions", "abstraction", Shape::patchers},
    {"pfft_abstractions", "pfft~ Abstractions", "pfft", Shape::patchers},
    {"poly_abstractions", "poly~ Abstractions", "poly", Shape::patchers},
    {"midi_abstractions", "MIDI Abstractions", "midi", Shape::abstraction},
    {"kux_abstractions", "Audio Abstractions", "kux", Shape::abstraction},
    {"zob_abstractions", "Zobrin Abstractions", "zobrin", Shape::abstraction},
    {"dsp_fyx", "fyx~ Patchers", "dsp", Shape::fyx},
    {"zob_fyx", "zob.fyx Patchers", "zobrin", Shape::fyx},
};

// The joins give one record per metadata row, so DISTINCT folds repeats of the same file and role.
// The column order matters: run() hands the first column out as names and the second as roles. The
// text ends in WHERE, so a condition must follow.
const char* const k_select =
    "SELECT DISTINCT name, rolename FROM metadata "
    "JOIN objects ON metadata.object_id_ext = objects.object_id "
    "JOIN files ON objects.file_id_ext = files.file_id "
    "JOIN roles ON objects.role_id_ext = roles.role_id WHERE ";
const char* const k_patchers = "role_id_ext IN (SELECT role_id FROM roles WHERE rolename = 'patcher') AND ";
// The outer parentheses keep the OR inside this condition; without them it would split the chain
// of ANDs it is joined to.
const char* const k_valid = "((validity > -1) OR flags & 2)";
// Has to be the last part, since SQL allows ORDER BY only after the whole INTERSECT and not inside
// one half.
const char* const k_order = " ORDER BY name ASC";

// In SQL a doubled quote stands for one quote inside a literal: "it's" becomes "it''s".
std::string quoted(const char* s)
{
    std::string out;
    for (const char* c = s; *c; ++c) {
        out += *c;
        if (*c == '\'')
            out += '\'';
    }
    return out;
}

// One metadata row holds a single data value, so two tags cannot be asked for in one condition.
// The second SELECT finds the files with the other tag and INTERSECT keeps those in both; it needs
// the same two columns for that.
std::string also(const char* tag) { return std::string(" INTERSECT ") + k_select + "class = 'tag' AND data LIKE '" + tag + "'"; }

const KindDef* findDef(const char* name)
{
    for (const KindDef& d : k_kinds)
        if (std::strcmp(d.name, name) == 0)
            return &d;
    return nullptr;
}

t_errorcode run(const std::string& text, long* count, t_symbol*** names, t_symbol*** roles)
{
    *count = 0;
    *names = nullptr;
    if (roles)
        *roles = nullptr;
    if (!s_dbquery)
        return -1;
    long n = 0;
    t_symbol** c0 = nullptr;
    t_symbol** c1 = nullptr;
    if (s_dbquery(s_db, text.c_str(), &n, &c0, &c1) != 0) {
        sysmem_freeptr(c0);
        sysmem_freeptr(c1);
        return -1;
    }
    // No records is a success with count 0 and null arrays, unlike the -1 of a failure.
    if (n <= 0) {
        sysmem_freeptr(c0);
        sysmem_freeptr(c1);
        return 0;
    }
    *count = n;
    *names = c0;
    // Without a roles pointer the second column has no taker, so it is freed here; the caller then
    // owns just the arrays it was given.
    if (roles)
        *roles = c1;
    else
        sysmem_freeptr(c1);
    return 0;
}

t_errorcode kind_query(t_querykind* k, long* count, t_symbol*** names, t_symbol*** roles)
{
    return run(querykind_querytext(k->q_name->s_name, true), count, names, roles);
}

void* querykind_ctor(t_symbol* name, t_symbol* label, t_querykind_fn query)
{
    auto* k = static_cast<t_querykind*>(object_alloc(s_querykind_class));
    if (!k)
        return nullptr;
    // Replaces a null name so that kind_query can read q_name->s_name without a test.
    k->q_name = name ? name : gensym("");
    k->q_label = label;
    k->q_query = query;
    return k;
}

void querykind_free(t_querykind*) {}

// "execute": the results' names and, with a roles pointer, their role names.
void querykind_execute(t_querykind* k, long* count, t_symbol*** names, t_symbol*** roles)
{
    if (!count || !names)
        return;
    *count = 0;
    *names = nullptr;
    if (roles)
        *roles = nullptr;
    // A kind without a query function skips this and keeps the empty answer set above.
    if (k->q_query && k->q_query(k, count, names, roles) != 0) {
        *count = 0;   // a failed query allocates nothing
        *names = nullptr;
        if (roles)
            *roles = nullptr;
    }
}

void querykind_getlabel(t_querykind* k, t_symbol** label)
{
    if (label)
        *label = k->q_label;
}

void append(std::vector<t_symbol*>& v, t_symbol** a, long n)
{
    for (long i = 0; a && i < n; ++i)
        v.push_back(a[i]);
}

t_symbol** toArray(const std::vector<t_symbol*>& v)
{
    if (v.empty())
        return nullptr;
    auto** a = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<long>(v.size() * sizeof(t_symbol*))));
    if (a)
        std::memcpy(a, v.data(), v.size() * sizeof(t_symbol*));
    return a;
}

}  // namespace

std::string querykind_querytext(const char* name, bool byKind)
{
    const KindDef* d = byKind && name ? findDef(name) : nullptr;
    // Also taken by "patcher", whose tag is null, so its name serves as the role. An unlisted name
    // such as "audiofile" gets the same query with its own role.
    if (!d || !d->tag)
        return std::string("SELECT DISTINCT name, rolename FROM objects JOIN files ON objects.file_id_ext = files.file_id "
                           "JOIN roles ON objects.role_id_ext = roles.role_id WHERE flags < 8 AND "
                           "role_id_ext IN (SELECT role_id FROM roles WHERE rolename = '") +
               quoted(name ? name : "") + "') AND " + k_valid + k_order;
    std::string tag = d->tag;
    switch (d->shape) {
    case Shape::patchers:
        return k_select + std::string("flags < 8 AND ") + k_patchers + "class = 'tag' AND data LIKE '" + tag + "' AND " +
               k_valid + k_order;
    // For "midi_abstractions" this asks for patchers tagged "midi" and intersects them with
    // everything tagged "abstraction". The flags and validity tests stand in the first half only,
    // which is enough because the result must be in both.
    case Shape::abstraction:
        return k_select + std::string("flags < 8 AND ") + k_patchers + "class = 'tag' AND data LIKE '" + tag + "' AND " +
               k_valid + also("abstraction") + k_order;
    // Leaves out k_patchers, so files of other roles can match too.
    case Shape::fyx:
        return k_select + std::string("flags < 8 AND class = 'tag' AND data LIKE '") + tag + "' AND " + k_valid +
               also("fyx") + k_order;
    }
    return {};
}

QOR_BEGIN_C

void querykind_initclass(void)
{
    if (s_querykind_class)
        return;
    t_class* c = class_new("querykind", as_method(querykind_ctor), as_method(querykind_free), sizeof(t_querykind), nullptr,
                           A_CANT, 0);
    qor::add_messages(c, {
        {"execute", as_method(querykind_execute), {A_CANT}},
        {"getlabel", as_method(querykind_getlabel), {A_CANT}},
    });
    class_register(gensym("nobox"), c);
    s_querykind_class = c;
    // the application's file database, until something else is handed over
    if (!s_dbquery)
        querykind_usefiledatabase();
}

t_querykind* querykind_new(t_symbol* name, t_symbol* label, t_querykind_fn query)
{
    querykind_initclass();
    return static_cast<t_querykind*>(querykind_ctor(name, label, query));
}

void querykind_setdatabase(void* handle, t_querykind_dbquery query)
{
    // Without a function the handle is dropped as well, so no stale handle stays behind.
    s_db = query ? handle : nullptr;
    s_dbquery = query;
}

void querykind_init(t_linklist** out)
{
    if (!out)
        return;
    querykind_initclass();
    *out = linklist_new();
    // A null text only asks whether the database is there. The list has been made by then, so the
    // caller gets an empty list and not null.
    if (!s_dbquery || s_dbquery(s_db, nullptr, nullptr, nullptr, nullptr) != 0)
        return;   // no file database: no kinds to offer
    for (const KindDef& d : k_kinds)
        linklist_append(*out, querykind_new(gensym(d.name), gensym(d.label), kind_query));
}

t_errorcode querykind_dogeneric(t_symbol* name, long flag, long* count, t_symbol*** names, t_symbol*** roles)
{
    if (!count || !names)
        return -1;
    *count = 0;
    *names = nullptr;
    if (roles)
        *roles = nullptr;
    // This -1 comes after the outputs were cleared, while the one above leaves them untouched.
    if (!s_dbquery || !name)
        return -1;
    return run(querykind_querytext(name->s_name, flag != 0), count, names, roles);
}

t_errorcode querykind_getdragfiles(t_object* target, long, long* count, t_symbol*** names, t_symbol*** roles)
{
    // Unlike querykind_dogeneric, roles is required here, and a bad argument or a target without
    // wishes answers 0 with no files, not an error.
    if (!count || !names || !roles)
        return 0;
    *count = 0;
    *names = nullptr;
    *roles = nullptr;
    t_linklist* wants = nullptr;
    if (!target || jdrag_inquire(target, &wants) != 0 || !wants)
        return 0;
    std::vector<t_symbol*> allNames, allRoles;
    for (t_atom_long i = 0; i < linklist_getsize(wants); ++i) {
        auto* e = static_cast<t_draginquiry*>(linklist_getindex(wants, i));
        if (!e || !e->role)
            continue;
        long n = 0;
        t_symbol** found = nullptr;
        // Flag 1 lets a target name a kind as well as a plain role. A query that fails is passed
        // over and the others still count.
        if (querykind_dogeneric(e->role, 1, &n, &found, nullptr) == 0) {
            append(allNames, found, n);
            // Repeats the role once per file to keep the two arrays in step: three files for the
            // first role and two for the second give names 0 to 4 with roles 0 to 2 and 3 to 4.
            // Files matched by two inquiries appear twice.
            allRoles.insert(allRoles.end(), static_cast<size_t>(n), e->role);
        }
        sysmem_freeptr(found);
    }
    // Only after the loop, since e points into this list; the collected symbols do not depend on
    // it.
    jdrag_freeinquirylist(wants);
    *count = static_cast<long>(allNames.size());
    *names = toArray(allNames);
    *roles = toArray(allRoles);
    return 0;
}

QOR_END_C
