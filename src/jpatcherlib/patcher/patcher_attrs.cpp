// The rest of the patcher class's vocabulary: the attributes with their
// clamps and side effects (status bar, toolbar, scroll bars, grid, colours,
// global patcher names, noedit) and the messages that set the name, the
// background colour, font scaling and the edit flags of a patcher tree.
//
// Main thread.
#include <cmath>
#include <cstdio>
#include <string>

#include "qor/qor_collective.h"
#include "core/object/class_methods.h"
#include "core/object/attr_decl.h"
#include "core/object/attr_internal.h"
#include "core/object/internal_linkage.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jbogus.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "jpatcherlib/patcher/patchertabimpl.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_services.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_legacy.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

using getfn = t_errorcode (*)(t_jpatcher*, t_object*, long*, t_atom**);
using setfn = t_errorcode (*)(t_jpatcher*, t_object*, long, t_atom*);

// Marks an attribute as closed to setting, both from code and by the user. "vol" uses it, since
// its getter computes the value and there is no setter to receive one.
constexpr long kRead = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;

// Adds the attribute, replacing one of the same name the class already has.
t_object* put_attr(t_class* c, t_object* a)
{
    // A failed attribute constructor passes through as null, so callers can hand over its result
    // unchecked and the class stays as it was.
    if (!a)
        return nullptr;
    t_symbol* name = static_cast<t_symbol*>(object_method(a, QOR_CSYM(getname)));
    if (name && c->c_attributes) {
        t_object* old = nullptr;
        // The old attribute is taken out of the table before it is freed, so that the table does
        // not point at freed memory. hashtab_chuckkey drops the entry without freeing the object,
        // which is why object_free follows.
        if (hashtab_lookup(c->c_attributes, name, &old) == QOR_ERR_NONE && old) {
            hashtab_chuckkey(c->c_attributes, name);
            class_attrs_changed(c);
            object_free(old);
        }
    }
    class_addattr(c, a);
    return a;
}

t_object* add_attr(t_class* c, const char* name, const char* type, long flags, getfn get, setfn set, long offset)
{
    return put_attr(c, qor::new_offset_attr(name, type, flags, get, set, offset));
}

t_object* array_attr(t_class* c, const char* name, long size, getfn get, setfn set, long offset)
{
    // The element type is fixed to float64, so the field at offset must be a run of at least size
    // doubles: 4 for a t_rect or t_jrgba, 2 for the grid size.
    return put_attr(c, attr_offset_array_new(name, QOR_CSYM(float64), size, 0, as_method(get), as_method(set), 0,
                                             offset));
}

t_errorcode fail()
{
    return QOR_ERR_GENERIC;
}

// "boguscolor": the placeholder colour, one for all patchers; a change
// redraws the patcher it was set on (its placeholders show the new colour).
t_errorcode get_boguscolor(t_jpatcher* p, t_object*, long* ac, t_atom** av)
{
    t_jrgba c {};
    jpatcher_get_boguscolor(p, &c);
    char alloc = 0;
    // atom_alloc_array reuses the caller's atoms when they are supplied and allocates otherwise.
    // The colour has been read by now, so a failure here leaves nothing to undo.
    if (!ac || !av || atom_alloc_array(4, ac, av, &alloc) != QOR_ERR_NONE || !*av)
        return QOR_ERR_GENERIC;
    atom_setfloat(*av, c.red);
    atom_setfloat(*av + 1, c.green);
    atom_setfloat(*av + 2, c.blue);
    atom_setfloat(*av + 3, c.alpha);
    *ac = 4;
    return QOR_ERR_NONE;
}

t_errorcode set_boguscolor(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (ac < 3 || !av)
        return QOR_ERR_GENERIC;
    // Alpha is optional and becomes 1 when three values come in: "0.2 0.4 0.6" is stored as 0.2
    // 0.4 0.6 1. Fewer than three values are refused before this point.
    t_jrgba c {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), ac > 3 ? atom_getfloat(av + 3) : 1.};
    jpatcher_set_boguscolor(&c);
    jpatcher_redraw(p);
    return QOR_ERR_NONE;
}

bool number(const t_atom* a)
{
    // atom_getlong and atom_getfloat give 0 for a symbol, so the setters test the type first and
    // refuse a symbol instead of storing 0. The casts are there because atom_gettype takes a
    // non-const pointer.
    return atom_gettype(const_cast<t_atom*>(a)) == A_LONG || atom_gettype(const_cast<t_atom*>(a)) == A_FLOAT;
}

void to_views(t_jpatcher* p, t_symbol* notice)
{
    jpatcher_patchernotify(p, notice);
}

// Every patcher of the tree, the patcher first.
template <typename F>
void each_in_tree(t_jpatcher* p, F f)
{
    if (!p)
        return;
    f(p);
    // A box is descended into when its object is a patcher separate from the box itself. A box
    // that is its own object is skipped by the pointer comparison, before it is tested as a
    // patcher. The callback runs on a parent before its children and must not free boxes while the
    // walk is going on.
    for (void* x : jpatcher_list_items(p->p_boxes)) {
        auto* b = static_cast<t_jbox*>(x);
        t_object* o = jbox_getobject(b);
        if (o && o != &b->b_ob && jpatcher_is_patcher(o))
            each_in_tree(reinterpret_cast<t_jpatcher*>(o), f);
    }
}

// --- global patcher names ------------------------------------------------------------

t_hashtab* s_global_names = nullptr;
bool s_global_names_freed = false;   // at quit: not made again

t_hashtab* global_names()
{
    // After quitting this returns null, since the freed flag stops a new table from being made.
    // Callers therefore have to test the result before using it.
    if (s_global_names || s_global_names_freed)
        return s_global_names;
    t_symbol* name = gensym("__pattr_marker_tab");
    // The table is looked up under its registered name first, so that names already entered in an
    // existing one count as taken.
    if (auto* found = static_cast<t_hashtab*>(object_findregistered(ps_nobox, name))) {
        s_global_names = found;
    } else if (t_hashtab* h = hashtab_new(0)) {
        // The table refers to patchers without owning them: with this flag, freeing the table
        // leaves the patchers alone. In return each patcher has to take its own name out before it
        // goes, see jpatcher_releaseglobalname.
        hashtab_flags(h, OBJ_FLAG_REF);
        object_register(ps_nobox, name, h);
        s_global_names = h;
    }
    if (s_global_names)
        quittask_install(qor::as_method(jpatcher_quittask), nullptr);
    return s_global_names;
}

// Works in two steps: gives up the name held now, then claims a new one. With no usable symbol it
// stops after the first step, which is how jpatcher_releaseglobalname uses it. The name stored can
// differ from the one asked for, since it is made unique first.
t_errorcode jpatcher_attrsetglobalpatchername(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    t_hashtab* h = global_names();
    t_symbol* cur = p->p_globalpatchername;
    if (h && cur && cur != ps_empty) {
        t_object* holder = nullptr;
        // The entry is dropped when it points at this patcher; an entry of the same name held by
        // another patcher stays.
        if (hashtab_lookup(h, cur, &holder) == QOR_ERR_NONE && holder == &p->p_ob)
            hashtab_chuckkey(h, cur);
    }
    p->p_globalpatchername = ps_empty;
    if (ac < 1 || !av || atom_gettype(av) != A_SYM || atom_getsym(av) == ps_empty || !atom_getsym(av)->s_name[0])
        return QOR_ERR_NONE;
    // If another patcher holds "main", this one becomes "main[1]". The table and the field both
    // receive the final name, so the later lookup by p_globalpatchername finds the right entry.
    t_symbol* name = jpatcher_uniqueglobalpatchername(p, atom_getsym(av));
    if (h)
        hashtab_store(h, name, &p->p_ob);
    p->p_globalpatchername = name;
    return QOR_ERR_NONE;
}

// --- setters ---------------------------------------------------------------------------

t_errorcode set_statusbarvisible(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av || !number(av))
        return fail();
    const t_atom_long v = atom_getlong(av);
    // Accepted values are 0, 1 and 2, where 2 ties the status bar to the toolbar (see
    // set_toolbarid). Anything outside is turned into 0 and not clamped to the nearest: 3 gives 0,
    // and so does -1.
    p->p_statusbarvisible = static_cast<char>(v > 2 || v < 0 ? 0 : v);
    return QOR_ERR_NONE;
}

t_errorcode set_toolbarvisible(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av || !number(av))
        return fail();
    p->p_toolbarvisible = atom_getlong(av) != 0;
    return QOR_ERR_NONE;
}

// One setter for both scroll bar flags. The field is picked at compile time by its offset, which
// must be that of a char member, and the notice sent is the name of the attribute being set, so
// enablehscroll and enablevscroll are told apart by the receiver.
template <size_t Offset>
t_errorcode set_scroll(t_jpatcher* p, t_object* attr, long ac, t_atom* av)
{
    if (ac < 1 || !av || !number(av))
        return fail();
    reinterpret_cast<char*>(p)[Offset] = atom_getlong(av) != 0;
    to_views(p, static_cast<t_symbol*>(object_method(attr, QOR_CSYM(getname))));
    return QOR_ERR_NONE;
}

t_errorcode set_boxanimatetime(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av || !number(av))
        return fail();
    t_atom_long v = atom_getlong(av);
    // Held within 0 to 10000 before narrowing to 32 bits: -5 is stored as 0 and 12000 as 10000.
    p->p_boxanimatetime = static_cast<t_int32>(v < 0 ? 0 : v > 10000 ? 10000 : v);
    return QOR_ERR_NONE;
}

t_errorcode set_notify_redraw_char(t_jpatcher* p, char* field, long ac, t_atom* av)
{
    if (ac < 1 || !av || !number(av))
        return fail();
    *field = static_cast<char>(atom_getlong(av));
    to_views(p, QOR_CSYM(redraw));
    return QOR_ERR_NONE;
}

t_errorcode set_openinpresentation(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    return set_notify_redraw_char(p, &p->p_openinpresentation, ac, av);
}

t_errorcode set_bglocked(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av || !number(av))
        return fail();
    p->p_bglocked = static_cast<char>(atom_getlong(av));
    to_views(p, QOR_CSYM(bglocked));
    return QOR_ERR_NONE;
}

t_errorcode set_openrect(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (ac < 4 || !av)
        return fail();
    // All four values are checked before the field is written, so a bad one among them leaves the
    // old rectangle whole.
    for (int i = 0; i < 4; ++i)
        if (!number(av + i))
            return fail();
    p->p_openrect = t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    to_views(p, QOR_CSYM(redraw));
    return QOR_ERR_NONE;
}

t_errorcode set_devicewidth(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av || !number(av))
        return fail();
    p->p_devicewidth = atom_getfloat(av);
    to_views(p, QOR_CSYM(redraw));
    return QOR_ERR_NONE;
}

// One to four numbers: missing red, green, blue are 0, missing alpha 1.
bool read_color(long ac, t_atom* av, t_jrgba* c)
{
    if (ac < 1 || !av)
        return false;
    // The defaults are in place before the loop, so a short list fills in from the left: "0.5"
    // gives 0.5 0 0 1. Values past the fourth are ignored. The result goes to the caller in one
    // assignment after the loop, so a symbol in the list leaves the old colour untouched.
    // Components are not clamped.
    double v[4] = {0, 0, 0, 1};
    for (long i = 0; i < ac && i < 4; ++i) {
        if (!number(av + i))
            return false;
        v[i] = atom_getfloat(av + i);
    }
    *c = t_jrgba{v[0], v[1], v[2], v[3]};
    return true;
}

void bgcolor_changed(t_jpatcher* p)
{
    // Two kinds of listeners are told: the patcher's views, and the objects attached to the
    // patcher, which get a pointer to the colour field itself. The colour must therefore be stored
    // before this is called.
    t_symbol* s = QOR_CSYM(bgcolor);
    to_views(p, s);
    object_notify(p, s, &p->p_bgcolor);
}

t_errorcode set_bgcolor(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (!read_color(ac, av, &p->p_bgcolor))
        return fail();
    bgcolor_changed(p);
    return QOR_ERR_NONE;
}

t_errorcode set_editing_bgcolor(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (!read_color(ac, av, &p->p_editing_bgcolor))
        return fail();
    // Sends the same "bgcolor" notice as the ordinary background colour, but to the views alone;
    // objects attached to the patcher are not notified here.
    to_views(p, QOR_CSYM(bgcolor));
    return QOR_ERR_NONE;
}

t_errorcode set_gridsize(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av || !number(av) || (ac >= 2 && !number(av + 1)))
        return fail();
    const double x = atom_getfloat(av);
    // A single value serves for both axes: "20" sets 20 by 20.
    const double y = ac >= 2 ? atom_getfloat(av + 1) : x;
    if (x == p->p_gridsize[0] && y == p->p_gridsize[1])
        return QOR_ERR_NONE;
    // Each axis is judged by itself, and a spacing of 1 or less leaves that axis as it is. With a
    // grid of 15 by 15, "0 20" gives 15 by 20. This keeps zero and negative spacings out of the
    // field.
    if (x > 1)
        p->p_gridsize[0] = x;
    if (y > 1)
        p->p_gridsize[1] = y;
    to_views(p, QOR_CSYM(snaptogrid));
    return QOR_ERR_NONE;
}

t_errorcode set_noedit(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    // Works in one direction: 0 is refused as an error, because the flag is cleared through
    // jpatcher_allowedit_m and its "please" argument. A non-zero value locks the patcher and every
    // subpatcher below it.
    if (ac < 1 || !av || !number(av) || atom_getlong(av) == 0)
        return fail();
    each_in_tree(p, [](t_jpatcher* q) { q->p_noedit = 1; });
    return QOR_ERR_NONE;
}

t_errorcode get_noedit_like(long* ac, t_atom** av, t_atom_long v);

t_errorcode get_noedit(t_jpatcher* p, t_object*, long* ac, t_atom** av)
{
    // The value read can be 1 although p_noedit is 0: an abstraction counts as not editable until
    // p_allowmod is set. Setting the attribute writes p_noedit alone.
    return get_noedit_like(ac, av, p->p_noedit || (p->p_abstraction && !p->p_allowmod));
}

// Shared ending for getters that return one integer. An atom supplied by the caller is filled in
// place; without one, a new atom is allocated with sysmem_newptr and handed over through av.
t_errorcode get_noedit_like(long* ac, t_atom** av, t_atom_long v)
{
    if (!ac || !av)
        return fail();
    if (!*av || *ac < 1) {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
    }
    *ac = 1;
    atom_setlong(*av, v);
    return QOR_ERR_NONE;
}

t_errorcode set_title(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    t_symbol* title = ps_empty;
    if (ac == 1 && av && atom_gettype(av) == A_SYM) {
        title = atom_getsym(av);   // as given: a title with spaces gets no quotes
    } else if (ac > 0 && av) {
        // Several atoms, or a single number, are turned into text and joined into one symbol. The
        // buffer from atom_gettext is ours to free; gensym keeps its own copy, so freeing it
        // afterwards does no harm to the title.
        char* text = nullptr;
        long size = 0;
        if (atom_gettext(ac, av, &size, &text, 0) == QOR_ERR_NONE && text)
            title = gensym(text);
        if (text)
            sysmem_freeptr(text);
    }
    p->p_title = title;
    to_views(p, ps_title);
    return QOR_ERR_NONE;
}

t_object* first_view(t_jpatcher* p)
{
    return p->p_views && linklist_getsize(p->p_views) > 0 ? static_cast<t_object*>(linklist_getindex(p->p_views, 0))
                                                           : nullptr;
}

// An open view is the authority on this state. The patcher's own field answers when there is no
// view, or when the first view has no such attribute.
t_errorcode get_presentation(t_jpatcher* p, t_object*, long* ac, t_atom** av)
{
    t_object* v = first_view(p);
    const bool fromview = v && object_attr_get(v, ps_presentation);
    // The field holds 255 for on, and a signed char would read that back as -1, hence the cast to
    // unsigned char.
    return get_noedit_like(ac, av, fromview ? object_attr_getlong(v, ps_presentation)
                                             : static_cast<unsigned char>(p->p_presentation));
}

t_errorcode set_presentation(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av || !number(av))
        return fail();
    const t_atom_long on = atom_getlong(av);
    // With no view yet, the state is kept in the patcher. Once views exist, all those that have
    // the attribute are set and the patcher's field is left alone, in line with get_presentation,
    // which asks the view first.
    if (!first_view(p)) {
        p->p_presentation = static_cast<char>(on ? 255 : 0);
        return QOR_ERR_NONE;
    }
    for (void* v : jpatcher_list_items(p->p_views))
        if (object_attr_get(v, ps_presentation))
            object_attr_setlong(v, ps_presentation, on);
    return QOR_ERR_NONE;
}

// The project the patcher belongs to: the patcher is the project's client
// (attached in "nobox"), and its toolbar becomes the project patcher's.
t_errorcode set_project(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    // No argument, or one that is not an object, gives null, and jpatcher_setproject then releases
    // the project held now.
    auto* project = static_cast<t_object*>(ac && av && atom_gettype(av) == A_OBJ ? atom_getobj(av) : nullptr);
    jpatcher_setproject(p, project);
    return QOR_ERR_NONE;
}

t_errorcode set_toolbarid(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    // Anything but a symbol clears the id to null. An unchanged id returns before the notice is
    // sent, so setting the same toolbar again has no effect.
    t_symbol* id = (ac > 0 && av && atom_gettype(av) == A_SYM) ? atom_getsym(av) : nullptr;
    if (id == p->p_toolbarid)
        return QOR_ERR_NONE;
    p->p_toolbarid = id;
    // no toolbar is registered here: a missing id hides the status bar that
    // was to follow the toolbar
    if ((!id || id == ps_empty) && p->p_statusbarvisible == 2)
        p->p_statusbarvisible = 0;
    to_views(p, QOR_CSYM(toolbarid));
    return QOR_ERR_NONE;
}

// --- messages --------------------------------------------------------------------------

}  // namespace

QOR_BEGIN_C

// The name itself when it is free or already the patcher's, else the first
// free "name[1]", "name[2]" ...
t_symbol* jpatcher_uniqueglobalpatchername(t_jpatcher* p, t_symbol* name)
{
    if (!p || !name)
        return name;
    t_hashtab* h = global_names();
    t_object* holder = nullptr;
    // A name held by this same patcher counts as free, so asking again for its current name does
    // not add a number. Without a table there is nothing to collide with and the name is returned
    // as given.
    if (!h || hashtab_lookup(h, name, &holder) != QOR_ERR_NONE || !holder || holder == &p->p_ob)
        return name;
    // With "a" and "a[1]" held by others the result is "a[2]". The loop ends because the table
    // holds a finite number of names. The name is not reserved here; the caller stores it.
    for (long i = 1;; ++i) {
        const std::string candidate = std::string(name->s_name) + "[" + std::to_string(i) + "]";
        t_symbol* s = gensym(candidate.c_str());
        holder = nullptr;
        if (hashtab_lookup(h, s, &holder) != QOR_ERR_NONE || !holder || holder == &p->p_ob)
            return s;
    }
}

QOR_END_C


QOR_BEGIN_C

void jpatcher_noedit_m(t_jpatcher* p)
{
    each_in_tree(p, [](t_jpatcher* q) { q->p_noedit = 1; });
}

void jpatcher_allowedit_m(t_jpatcher* p, t_symbol* please)
{
    // The word "please" is required, so a bare message does not unlock anything. It resets
    // p_noedit through the whole tree, but an abstraction without p_allowmod still reports noedit
    // as 1.
    if (please == gensym("please"))
        each_in_tree(p, [](t_jpatcher* q) { q->p_noedit = 0; });
}

void jpatcher_setproject(t_jpatcher* p, t_object* project)
{
    // Returning early for the same project avoids a detach and a second attach, and leaves its
    // embedder as it is.
    if (p->p_project == project)
        return;
    if (p->p_project) {
        // a project the patcher no longer holds is no longer written into its file
        auto* old = reinterpret_cast<t_project*>(p->p_project);
        // The old project may have been freed already, so it is checked before its field is
        // touched. The embedder is cleared when it is this patcher; a project embedded by another
        // patcher keeps its own.
        if (project_isalive(old) && old->embedder == &p->p_ob)
            old->embedder = nullptr;
        object_detach_byptr(p, p->p_project);
    }
    p->p_project = project;
    if (project) {
        object_attach_byptr_register(p, project, gensym("nobox"));
        t_atom a;
        atom_setsym(&a, gensym("projectpatcher"));
        // Goes through the attribute and not straight to the field, so set_toolbarid runs and
        // sends its notice. Releasing a project with null leaves the toolbar id as it was.
        object_attr_setvalueof(p, QOR_CSYM(toolbarid), 1, &a);
    }
}

void jpatcher_embedproject(t_jpatcher* p, t_object* project)
{
    if (!p)
        return;
    auto* x = reinterpret_cast<t_project*>(project);
    if (project && !project_isalive(x))
        return;   // no project: the patcher keeps the one it holds
    // The embedder is set after this call and not before. If the patcher already holds the project
    // the call returns at once, and the embedder still gets set below; a null project simply
    // releases the old one.
    jpatcher_setproject(p, project);
    if (x)
        x->embedder = &p->p_ob;
}

void jpatcher_quittask(void)
{
    // The pointer is cleared and the flag set before the table is freed, so that anything asking
    // for the table from here on gets null instead of the freed one.
    t_hashtab* h = s_global_names;
    s_global_names = nullptr;
    s_global_names_freed = true;
    if (!h)
        return;
    object_unregister(h);
    object_free(h);
}

void jpatcher_setlocked(t_jpatcher*, long) {}
void jpatcher_updatelocked(t_jpatcher*) {}

// "showproject": brings the patcher's project window up.
void jpatcher_showproject(t_jpatcher* p)
{
    // Without a project the message does nothing.
    if (p && p->p_project)
        object_method(p->p_project, gensym("vis"));
}

void jpatcher_setclass_m(t_jpatcher* p)
{
    // Marks the patcher and all its subpatchers as abstractions. Through get_noedit this also
    // makes them report noedit, except where p_allowmod is set. jpatcher_clearclass_m undoes the
    // mark.
    each_in_tree(p, [](t_jpatcher* q) { q->p_abstraction = 1; });
}

// The collective the patcher was loaded from: kept (referenced) until the
// patcher goes, so that its entries stay reachable.
// "setcoll": holds one reference to the collective; another collective, or
// none, releases the one held before.
void jpatcher_setcoll(t_jpatcher* p, t_object* coll)
{
    if (!p)
        return;
    auto* x = reinterpret_cast<t_xpcoll*>(coll);
    if (reinterpret_cast<t_xpcoll*>(p->p_collective) == x)
        return;
    // The new collective is referenced before the old one is released, and the field is switched
    // in between, so p_collective does not hold a collective this patcher has no reference to.
    if (x)
        xpcoll_reference(x);
    t_object* old = p->p_collective;
    p->p_collective = coll;
    if (old)
        xpcoll_dereference(reinterpret_cast<t_xpcoll*>(old));
}

// "frontcoll"(collective, flag): a patcher loaded from a collective holds it,
// is shown, and is not editable; with the flag (a built application's
// collective) its window has no close button and runs as in a finished
// program ("window" "flags noclose", "window" "exec").
void jpatcher_frontcoll_m(t_jpatcher* p, t_object* coll, t_atom_long noclose)
{
    if (!p)
        return;
    // The collective is taken first, so its entries are within reach while the window comes up.
    // The window flags go before "vis", so the window is set up by the time it is asked to show.
    jpatcher_setcoll(p, coll);
    if (noclose) {
        t_atom rv;
        object_method_parse(&p->p_ob, gensym("window"), "flags noclose", &rv);
        object_method_parse(&p->p_ob, gensym("window"), "exec", &rv);
    }
    object_method(&p->p_ob, gensym("vis"));
    jpatcher_noedit_m(p);
}

void jpatcher_clearclass_m(t_jpatcher* p)
{
    each_in_tree(p, [](t_jpatcher* q) { q->p_abstraction = 0; });
}

void jpatcher_name_m(t_jpatcher* p, t_symbol*, long ac, t_atom* av)
{
    // All the arguments become one name: the atoms "my", "patch" and 2 give the symbol "my patch
    // 2". With no arguments, or when the text cannot be made, the name becomes empty.
    t_symbol* name = ps_empty;
    if (ac > 0 && av) {
        char* text = nullptr;
        long size = 0;
        if (atom_gettext(ac, av, &size, &text, 0) == QOR_ERR_NONE && text)
            name = gensym(text);
        if (text)
            sysmem_freeptr(text);
    }
    p->p_name = name;
    to_views(p, ps_title);
}

void jpatcher_getname_m(t_jpatcher* p, t_symbol** out)
{
    if (out)
        *out = p->p_name;
}

void jpatcher_setname_m(t_jpatcher* p, t_symbol* name)
{
    // The field is kept non-null: a null name is stored as the empty symbol. The notice is the
    // title one, because a change of name can change what a window shows.
    p->p_name = name ? name : ps_empty;
    to_views(p, ps_title);
}

void jpatcher_getassoc_m(t_jpatcher* p, t_object** out)
{
    if (out)
        *out = p->p_assoc;
}

void jpatcher_setassoc_m(t_jpatcher* p, t_object* assoc)
{
    p->p_assoc = assoc;
}

t_atom_long jpatcher_getlinecount_m(t_jpatcher* p)
{
    return p->p_linecount;
}

void jpatcher_brgba_m(t_jpatcher* p, t_symbol*, long ac, t_atom* av)
{
    // A message has no error to return, so a list that read_color refuses is dropped and the old
    // colour stays, with no notice sent.
    if (read_color(ac, av, &p->p_bgcolor))
        bgcolor_changed(p);
}

void jpatcher_brgb_m(t_jpatcher* p, t_symbol*, long ac, t_atom* av)
{
    t_atom c[4];
    for (int i = 0; i < 3; ++i) {
        // Components are integers from 0 to 255; a missing one or a symbol counts as 0 and the
        // rest are clamped. "300 51 -4" becomes 1.0, 0.2 and 0.0, with alpha 1 added below. Unlike
        // the brgba message, a bad component does not cancel the change.
        const t_atom_long v = (i < ac && av && number(av + i)) ? atom_getlong(av + i) : 0;
        atom_setfloat(c + i, static_cast<double>(v < 0 ? 0 : v > 255 ? 255 : v) / 255.0);
    }
    atom_setfloat(c + 3, 1.0);
    jpatcher_brgba_m(p, nullptr, 4, c);
}

// Sends "enable" to every object; the second value, when non-zero, reaches subpatchers too.
void jpatcher_setrock_m(t_jpatcher* p, t_atom* enable, t_atom* deep)
{
    static t_symbol* const s_enable = QOR_CSYM(enable);
    const t_atom_long on = enable ? atom_getlong(enable) : 0;
    const bool all = deep && atom_getlong(deep) != 0;
    auto send = [&](t_jpatcher* q) {
        for (void* x : jpatcher_list_items(q->p_boxes)) {
            t_object* o = jbox_getobject(static_cast<t_jbox*>(x));
            // Objects without an "enable" method are passed over, so the message is not sent to
            // something that does not know it. The value is widened to pointer size because
            // object_method takes untyped arguments.
            if (o && zgetfn(o, s_enable))
                object_method(o, s_enable, reinterpret_cast<void*>(static_cast<t_ptr_int>(on)));
        }
    };
    if (all)
        each_in_tree(p, send);
    else
        send(p);
}

void jpatcher_scalefonts_m(t_jpatcher* p, double factor)
{
    // The factor is measured from the original sizes and not from the current ones, and lies
    // within 1 to 10. Dividing by the previous factor removes the earlier scaling: a 12 point box
    // goes to 24 at factor 2, then to 24 * 3 / 2 = 36 at factor 3, and back to 12 at factor 1.
    // Boxes inside subpatchers are not scaled.
    factor = factor < 1 ? 1 : factor > 10 ? 10 : factor;
    const double previous = p->p_fontscale > 0 ? p->p_fontscale : 1.0;
    for (void* x : jpatcher_list_items(p->p_boxes)) {
        auto* b = static_cast<t_jbox*>(x);
        // Boxes without a font size attribute are left out.
        if (object_attr_get(b, ps_fontsize))
            object_attr_setfloat(b, ps_fontsize, b->b_fontsize * factor / previous);
    }
    p->p_fontscale = factor;
}


// A freed patcher leaves the table of global patcher names.
QOR_INTERNAL void jpatcher_releaseglobalname(t_jpatcher* p)
{
    // Reuses the setter with no arguments, which removes the table entry and sets the field to the
    // empty symbol. The table does not own its patchers, so an entry left behind would point at
    // freed memory.
    if (p && p->p_globalpatchername && p->p_globalpatchername != ps_empty)
        jpatcher_attrsetglobalpatchername(p, nullptr, 0, nullptr);
}

// Where the getter or setter is null, the attribute reads or writes the field at its offset
// directly, with no check or notice from this file. Type and size given here must therefore match
// the field. put_attr replaces an attribute of the same name that the class already has.
QOR_INTERNAL void jpatcher_attrs_more(t_class* c)
{
    add_attr(c, "statusbarvisible", "char", 0, nullptr, set_statusbarvisible, offsetof(t_jpatcher, p_statusbarvisible));
    add_attr(c, "toolbarvisible", "char", 0, nullptr, set_toolbarvisible, offsetof(t_jpatcher, p_toolbarvisible));
    add_attr(c, "enablehscroll", "char", 0, nullptr, set_scroll<offsetof(t_jpatcher, p_enablehscroll)>,
         offsetof(t_jpatcher, p_enablehscroll));
    add_attr(c, "enablevscroll", "char", 0, nullptr, set_scroll<offsetof(t_jpatcher, p_enablevscroll)>,
         offsetof(t_jpatcher, p_enablevscroll));
    add_attr(c, "boxanimatetime", "int32", 0, nullptr, set_boxanimatetime, offsetof(t_jpatcher, p_boxanimatetime));
    add_attr(c, "openinpresentation", "char", 0, nullptr, set_openinpresentation,
         offsetof(t_jpatcher, p_openinpresentation));
    add_attr(c, "bglocked", "char", 0, nullptr, set_bglocked, offsetof(t_jpatcher, p_bglocked));
    array_attr(c, "openrect", 4, nullptr, set_openrect, offsetof(t_jpatcher, p_openrect));
    add_attr(c, "devicewidth", "float64", 0, nullptr, set_devicewidth, offsetof(t_jpatcher, p_devicewidth));
    add_attr(c, "deviceheight", "float64", 0, nullptr, nullptr, offsetof(t_jpatcher, p_deviceheight));
    array_attr(c, "bgcolor", 4, nullptr, set_bgcolor, offsetof(t_jpatcher, p_bgcolor));
    array_attr(c, "editing_bgcolor", 4, nullptr, set_editing_bgcolor, offsetof(t_jpatcher, p_editing_bgcolor));
    array_attr(c, "gridsize", 2, nullptr, set_gridsize, offsetof(t_jpatcher, p_gridsize));
    add_attr(c, "gridonopen", "char", 0, nullptr, nullptr, offsetof(t_jpatcher, p_gridonopen));
    add_attr(c, "gridsnaponopen", "char", 0, nullptr, nullptr, offsetof(t_jpatcher, p_gridsnaponopen));
    // Offset 0 goes with a getter and a setter of our own, which find the data themselves. With
    // either one missing, direct access would hit the start of the object. "presentation" and
    // "boguscolor" follow the same rule.
    add_attr(c, "noedit", "char", 0, get_noedit, set_noedit, 0);
    add_attr(c, "globalpatchername", "symbol", 0, nullptr, jpatcher_attrsetglobalpatchername,
         offsetof(t_jpatcher, p_globalpatchername));
    add_attr(c, "defaultfocusbox", "symbol", 0, nullptr, nullptr, offsetof(t_jpatcher, p_defaultfocusbox));
    add_attr(c, "description", "symbol", 0, nullptr, nullptr, offsetof(t_jpatcher, p_description));
    add_attr(c, "digest", "symbol", 0, nullptr, nullptr, offsetof(t_jpatcher, p_digest));
    add_attr(c, "tags", "symbol", 0, nullptr, nullptr, offsetof(t_jpatcher, p_tags));
    add_attr(c, "savingdefault", "char", 0, nullptr, nullptr, offsetof(t_jpatcher, p_savingdefault));
    add_attr(c, "save_frozen_text", "char", 0, nullptr, nullptr, offsetof(t_jpatcher, p_save_frozen_text));
    add_attr(c, "importing", "char", 0, nullptr, nullptr, offsetof(t_jpatcher, p_importing));
    add_attr(c, "showcpuusage", "char", 0, nullptr, nullptr, offsetof(t_jpatcher, p_showcpuusage));
    add_attr(c, "ishelpfile", "char", 0, nullptr, nullptr, offsetof(t_jpatcher, p_ishelpfile));
    add_attr(c, "lockededit", "char", 0, nullptr, nullptr, offsetof(t_jpatcher, p_lockededit));
    add_attr(c, "vol", "long", kRead,
         [](t_jpatcher* p, t_object*, long* ac, t_atom** av) {
             t_atom_long v = p->p_vol;
             return get_noedit_like(ac, av, v);
         },
         nullptr, 0);
    jpatcher_tabs_addattrs(c);   // "showontab" and "showrootpatcherontab"
    add_attr(c, "toolbarid", "symbol", 0, nullptr, set_toolbarid, offsetof(t_jpatcher, p_toolbarid));
    add_attr(c, "project", "object", ATTR_SET_OPAQUE_USER, nullptr, set_project, offsetof(t_jpatcher, p_project));
    add_attr(c, "title", "symbol", 0, nullptr, set_title, offsetof(t_jpatcher, p_title));
    add_attr(c, "presentation", "char", 0, get_presentation, set_presentation, 0);
    add_attr(c, "savetoolbarid", "symbol", 0, nullptr, nullptr, offsetof(t_jpatcher, p_savetoolbarid));
    add_attr(c, "readonlytoolbarid", "symbol", 0, nullptr, nullptr, offsetof(t_jpatcher, p_readonlytoolbarid));
    add_attr(c, "inlettargetwidth", "float64", 0, nullptr, nullptr, offsetof(t_jpatcher, p_inlettargetwidth));
    add_attr(c, "inletscaleratio", "float64", 0, nullptr, nullptr, offsetof(t_jpatcher, p_inletscaleratio));
    add_attr(c, "inletinset", "float64", 0, nullptr, nullptr, offsetof(t_jpatcher, p_inletinset));
    array_attr(c, "default_sigplcolor", 4, nullptr, nullptr, offsetof(t_jpatcher, p_default_sigplcolor));
    array_attr(c, "default_matrixplcolor", 4, nullptr, nullptr, offsetof(t_jpatcher, p_default_matrixplcolor));
    array_attr(c, "locked_iocolor", 4, nullptr, nullptr, offsetof(t_jpatcher, p_locked_iocolor));
    array_attr(c, "unlocked_iocolor", 4, nullptr, nullptr, offsetof(t_jpatcher, p_unlocked_iocolor));
    array_attr(c, "edit_framecolor", 4, nullptr, nullptr, offsetof(t_jpatcher, p_edit_framecolor));
    array_attr(c, "boguscolor", 4, get_boguscolor, set_boguscolor, 0);
    // These describe an attribute by name, so they have to come after "boguscolor" has been added.
    // The label carries its own quotes because the text is parsed, and without them the spaces
    // would split it into several atoms.
    class_attr_addattr_parse(c, "boguscolor", "category", QOR_CSYM(symbol), 0, "Color");
    class_attr_addattr_parse(c, "boguscolor", "style", QOR_CSYM(symbol), 0, "rgba");
    class_attr_addattr_parse(c, "boguscolor", "label", QOR_CSYM(symbol), 0, "\"Bogus Object Color\"");
}

QOR_END_C
