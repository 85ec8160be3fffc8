/*
 * Implements the box class "inspector", a table with a row per attribute of the inspected objects.
 * Its maker first calls jinspector_offerinspectees, because set_inspectees takes only addresses on
 * that list; jinspector_new then reads the dictionary, builds the data view and has
 * jinspector_initialize fill it. From then on the data view calls back by message name, and the
 * jinsp_ functions cast the row pointer and hand it to the cell code. Changes in the inspected
 * objects arrive in jinsp_notify, which redraws, adds or removes rows. Both directions meet in
 * x->rows, the hash table that finds a row by attribute name and frees it.
 */
#include "jpatcherlib/inspector/jinspector.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/app/preferences.h"
#include "core/object/attr_internal.h"
#include "core/object/prelude.h"
#include "jpatcherlib/dataview/jdataview_cells.h"
#include "jpatcherlib/inspector/attreditor.h"
#include "jpatcherlib/inspector/inspectorcontroller.h"
#include "jpatcherlib/inspector/singleinspector.h"
#include "jpatcherlib/inspector/jinspector_cells.h"
#include "jpatcherlib/inspector/jinspector_views.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_registry.h"
#include "qor/qor_sysmem.h"

namespace {

// Null until jinspector_defineclasses has registered the class, and so also its guard against a
// second registration.
t_class* s_jinspector_class = nullptr;
std::vector<t_object*>* s_offered = nullptr;   // addresses the next box may take

// Compares addresses and never follows o, so a number that is no object at all can be tested here.
bool offered(t_object* o)
{
    return o && s_offered && std::find(s_offered->begin(), s_offered->end(), o) != s_offered->end();
}

// The data view hands back the same pointers that jdataview_addrow and jdataview_addrows were
// given, which is what makes this cast valid.
t_attreditor* row_of(void* r)
{
    return static_cast<t_attreditor*>(r);
}

// Answers null for a missing table, a null name and an unknown name alike. Callers lean on that:
// jinsp_attr_deleted passes the result straight on to remove_row, which ignores null.
t_attreditor* row_named(t_jinspector* x, t_symbol* name)
{
    t_object* r = nullptr;
    if (!x->rows || !name || hashtab_lookup(x->rows, name, &r) != QOR_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_attreditor*>(r);
}

// Takes a null list as an empty one, since x->inner stays null when the inspected boxes hold no
// separate objects.
long holds(t_objectlist* l, t_object* o)
{
    for (long i = 0; l && i < l->count; ++i)
        if (l->objects[i] == o)
            return 1;
    return 0;
}

// A row for an attribute over a list, shown in the table.
t_attreditor* add_row(t_jinspector* x, t_objectlist* l, t_symbol* name, long inner)
{
    // The row that now has this name must leave the table before attreditor_new makes its
    // successor, or the table would go on showing a replaced row.
    if (t_attreditor* old = row_named(x, name))
        if (x->dv)
            jdataview_deleterow(x->dv, old);
    t_attreditor* r = attreditor_new(x, l, name, 1, inner);
    if (r && x->dv)
        jdataview_addrow(x->dv, r);
    return r;
}

// Takes a row out of the table and frees it; a null row is ignored.
void remove_row(t_jinspector* x, t_attreditor* r)
{
    if (!r)
        return;
    // The data view has to drop its pointer first, because the hash table frees the row in the
    // next step.
    if (x->dv)
        jdataview_deleterow(x->dv, r);
    hashtab_delete(x->rows, r->name);   // frees the row
}

// Ends this box's notifications from the objects of a list. It has to run before the list is
// freed, as each caller here does.
void detach_all(t_jinspector* x, t_objectlist* l)
{
    if (!l)
        return;
    objectlist_detach(l, &x->box.b_ob);
}

// --- the data view's messages -------------------------------------------------------

void jinsp_getcelltext(t_jinspector* x, t_symbol* col, void* r, char* text, long maxlen)
{
    jinspector_getcelltext(x, col, row_of(r), text, maxlen);
}

void jinsp_getcelltextlength(t_jinspector* x, t_symbol* col, void* r, long* length)
{
    jinspector_getcelltextlength(x, col, row_of(r), length);
}

void jinsp_getcellvalue(t_jinspector* x, t_symbol* col, void* r, long* argc, t_atom* argv)
{
    jinspector_getcellvalue(x, col, row_of(r), argc, argv);
}

void jinsp_getcellmenu(t_jinspector* x, t_symbol* col, void* r, long* argc, t_atom* argv, char** enabled, long* current)
{
    jinspector_getcellmenu(x, col, row_of(r), argc, argv, enabled, current);
}

void jinsp_getcellunits(t_jinspector* x, t_symbol* col, void* r, char* text, long maxlen)
{
    jinspector_getcellunits(x, col, row_of(r), text, maxlen);
}

void jinsp_getcellunitsyms(t_jinspector* x, t_symbol* col, void* r, long* argc, t_atom** argv)
{
    jinspector_getcellunitsyms(x, col, row_of(r), argc, argv);
}

void jinsp_setcellunits(t_jinspector* x, t_symbol* col, void* r, t_symbol* units)
{
    jinspector_setcellunits(x, col, row_of(r), units);
}

void jinsp_getcellfiletypes(t_jinspector* x, t_symbol* col, void* r, long* count, t_fourcc** types, char* flag)
{
    jinspector_getcellfiletypes(x, col, row_of(r), count, types, flag);
}

// The data view hands a buffer without its size; descriptions are short.
void jinsp_getcelldescription(t_jinspector* x, t_symbol* col, void* r, char* text)
{
    jinspector_getcelldescription(x, col, row_of(r), text, 256);
}

// Finds the row's attribute on the first object of its list, then reads that attribute's own
// "filterval". The symbol itself is the return value, or null when the object, the attribute or
// the filterval is missing.
void* jinsp_getcellfilterval(t_jinspector*, t_symbol*, void* r)
{
    t_attreditor* row = row_of(r);
    t_object* o = row && row->objects && row->objects->count > 0 ? row->objects->objects[0] : nullptr;
    t_object* a = o ? object_attr_get(o, row->name) : nullptr;
    return a && object_attr_get(a, gensym("filterval")) ? object_attr_getsym(a, gensym("filterval")) : nullptr;
}

// The level travels inside the pointer-sized return value and is not an address: level 2 comes
// back as a pointer whose value is 2.
void* jinsp_getcellindentlevel(t_jinspector* x, t_symbol* col, void* r)
{
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(jinspector_getcellindentlevel(x, col, row_of(r))));
}

void jinsp_getcellcolor(t_jinspector* x, t_symbol* col, void* r, long odd, t_jrgba* color)
{
    jinspector_getcellcolor(x, col, row_of(r), odd, color);
}

void jinsp_value_rowcomponent(t_jinspector* x, t_symbol*, void* r, long* type, long* options)
{
    jinspector_value_rowcomponent(x, row_of(r), type, options);
}

void jinsp_name_rowcomponent(t_jinspector* x, t_symbol*, void* r, long* type, long* options)
{
    jinspector_name_rowcomponent(x, row_of(r), type, options);
}

void jinsp_name_textcolor(t_jinspector* x, t_symbol*, void* r, t_jrgba* color)
{
    jinspector_name_textcolor(x, row_of(r), color);
}

// Only the style is written; the last out argument keeps whatever the data view put there.
void jinsp_name_textstyle(t_jinspector* x, t_symbol*, void* r, long* style, long*)
{
    jinspector_name_textstyle(x, row_of(r), style);
}

void jinsp_value_setvalue(t_jinspector* x, t_symbol*, void* r, long argc, t_atom* argv)
{
    jinspector_value_setvalue(x, row_of(r), argc, argv);
}

void jinsp_value_beginchange(t_jinspector* x, t_symbol*, void* r)
{
    jinspector_value_beginchange(x, row_of(r));
}

void jinsp_value_endchange(t_jinspector* x, t_symbol*, void* r)
{
    jinspector_value_endchange(x, row_of(r));
}

void jinsp_name_setvalue(t_jinspector* x, t_symbol*, void* r, long argc, t_atom* argv)
{
    jinspector_name_setvalue(x, row_of(r), argc, argv);
}

// Clue texts are kept as symbols: the data view reads them after the call.
void jinsp_cell_clue(t_jinspector* x, t_symbol* col, void* r, char** headline, char** text, char* ismessage, char* extra)
{
    // Both buffers start zeroed, so a text that the cell code does not fill counts as empty and is
    // answered as null.
    char head[256] = {0}, body[1024] = {0};
    // The cell code writes these as longs while the data view wants single chars, hence the locals
    // and the casts below.
    long msg = 0, more = 0;
    jinspector_cell_clue(x, col, row_of(r), head, body, &msg, &more);
    if (headline)
        *headline = head[0] ? const_cast<char*>(gensym(head)->s_name) : nullptr;
    if (text)
        *text = body[0] ? const_cast<char*>(gensym(body)->s_name) : nullptr;
    if (ismessage)
        *ismessage = static_cast<char>(msg);
    if (extra)
        *extra = static_cast<char>(more);
}

// Works like jinsp_cell_clue, but for a column header: the column is passed on by name, or as null
// when there is no column.
void jinsp_columnheaderclue(t_jinspector* x, t_jcolumn* col, long kind, char** headline, char** text, char* ismessage)
{
    char head[256] = {0}, body[1024] = {0};
    long msg = 0;
    jinspector_columnheaderclue(x, col ? jcolumn_getname(col) : nullptr, kind, head, body, &msg);
    if (headline)
        *headline = head[0] ? const_cast<char*>(gensym(head)->s_name) : nullptr;
    if (text)
        *text = body[0] ? const_cast<char*>(gensym(body)->s_name) : nullptr;
    if (ismessage)
        *ismessage = static_cast<char>(msg);
}

// The rows are objects themselves, so the row pointer is already the answer.
void* jinsp_getrowobject(t_jinspector*, void* r)
{
    return r;
}

// Turns the data view's callback into a notification of this box, with the row as its data, for
// whoever is attached to the box.
void jinsp_selected(t_jinspector* x, t_symbol*, void* r)
{
    object_notify(x, gensym("selectedrow"), r);
}

// The first selected row: 0 with the row stored, -1 when none is selected.
t_atom_long jinsp_getselected(t_jinspector* x, void** out)
{
    void** rows = x->dv ? jdataview_getselectedrows(x->dv) : nullptr;
    // The array is ours to free, so the first entry is read out before that. Both a null array and
    // a null first entry count as no selection.
    void* first = rows ? rows[0] : nullptr;
    sysmem_freeptr(rows);
    if (out)
        *out = first;
    return first ? 0 : -1;
}

// The first object speaks for the whole selection wherever a single answer is needed, such as the
// client font or the "inspector_customize" call. Null when nothing is inspected.
t_object* first_inspected(t_jinspector* x)
{
    return x->objects && x->objects->count > 0 ? x->objects->objects[0] : nullptr;
}

// Reports the font size of the first inspected object, not the inspector's own; 0 when nothing is
// inspected. The name and face below work the same way.
void jinsp_clientfontsize(t_jinspector* x, double* size)
{
    if (size)
        *size = first_inspected(x) ? object_attr_getfloat(first_inspected(x), gensym("fontsize")) : 0;
}

void jinsp_clientfontname(t_jinspector* x, t_symbol** name)
{
    if (name)
        *name = first_inspected(x) ? object_attr_getsym(first_inspected(x), gensym("fontname")) : nullptr;
}

void jinsp_clientfontface(t_jinspector* x, char* face)
{
    if (face)
        *face = first_inspected(x) ? static_cast<char>(object_attr_getlong(first_inspected(x), gensym("fontface")))
                                   : 0;
}

void jinsp_getfonttarget(t_jinspector* x, long* count, t_atom** atoms, t_object** view)
{
    objectlist_toatoms(x->objects, count, atoms);
    // The view comes from the controller, which is asked only if it has a "getfontview" method;
    // otherwise the caller gets null.
    if (view)
        *view = x->controller && zgetfn(x->controller, gensym("getfontview"))
                    ? static_cast<t_object*>(object_method(x->controller, gensym("getfontview")))
                    : nullptr;
}

// The new row goes over the inspected boxes themselves (inner 0), not over the objects they hold.
// If a row of that name exists, add_row replaces it.
void jinsp_attr_added(t_jinspector* x, t_symbol* name)
{
    if (x->objects && x->objects->count > 0 && name)
        add_row(x, x->objects, name, 0);
}

void jinsp_attr_deleted(t_jinspector* x, t_symbol* name)
{
    remove_row(x, row_named(x, name));
}

// Opens the value cell of the named attribute for editing; a name without a row does nothing.
void jinsp_editattr(t_jinspector* x, t_symbol* name, t_atom_long)
{
    if (t_attreditor* r = row_named(x, name))
        if (x->dv)
            jdataview_editcell(x->dv, gensym("value"), r);
}

void jinsp_cut(t_jinspector* x)
{
    if (x->dv)
        jdataview_cellcut(x->dv);
}

// Copies through the cell being edited. Copying a whole attribute as a dictionary is the work of
// jinspector_copy.
void jinsp_copy(t_jinspector* x)
{
    if (x->dv)
        jdataview_cellcopy(x->dv);
}

void jinsp_paste(t_jinspector* x)
{
    if (x->dv)
        jdataview_cellpaste(x->dv);
}

// The flag is brought down to 1 or 0 before it is passed on; without a data view the answer is 0.
t_atom_long jinsp_textselected(t_jinspector* x, t_atom_long forpaste)
{
    return x->dv ? jdataview_iscelltextselected(x->dv, forpaste ? 1 : 0) : 0;
}

void jinsp_selectview(t_jinspector* x, t_atom_long index)
{
    jinspector_selectview(x, static_cast<long>(index));
}

void jinsp_selectcategory(t_jinspector* x, t_symbol* name)
{
    jinspector_selectcategory(x, name);
}

// The data view must be told of each patcher view that shows this box, and told again in
// jinsp_freepatcherview when that view goes away.
void jinsp_newpatcherview(t_jinspector* x, t_object* pv)
{
    if (x->dv)
        jdataview_patchervis(x->dv, pv, &x->box.b_ob);
}

void jinsp_freepatcherview(t_jinspector* x, t_object* pv)
{
    if (x->dv)
        jdataview_patcherinvis(x->dv, pv);
}

// Without a data view the answer is 0 and the proposed width and height stay as they were.
long jinsp_containersizechange(t_jinspector* x, double* width, double* height, long a, long b, double nw, double nh)
{
    return x->dv ? jdataview_containersizechange(x->dv, width, height, a, b, nw, nh) : 0;
}

// --- notifications ---------------------------------------------------------------------

void show_columns(t_jinspector* x)
{
    // make_dataview adds the columns hidden, so none of them shows before this has run. The widths
    // are doubles in the box and lose their fraction here: 160.7 becomes 160.
    if (!x->dv)
        return;
    if (t_jcolumn* c = jdataview_getnamedcolumn(x->dv, gensym("attrname"))) {
        jcolumn_setvisible(c, x->attrvisible ? 1 : 0);
        // The "attrname" column can be switched off, and then its width is left alone; the other
        // two columns are shown in either case.
        if (x->attrvisible)
            jcolumn_setwidth(c, static_cast<long>(x->attrname_width));
    }
    if (t_jcolumn* c = jdataview_getnamedcolumn(x->dv, gensym("name"))) {
        jcolumn_setvisible(c, 1);
        jcolumn_setwidth(c, static_cast<long>(x->name_width));
    }
    if (t_jcolumn* c = jdataview_getnamedcolumn(x->dv, gensym("value"))) {
        jcolumn_setvisible(c, 1);
        jcolumn_setwidth(c, static_cast<long>(x->value_width));
    }
}

// Sorts notifications by sender: the box itself first, then the inspected boxes and the objects
// they hold. Those from other senders are dropped.
t_errorcode jinsp_notify(t_jinspector* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    auto* o = static_cast<t_object*>(sender);
    // The box is attached to itself in jinspector_new, so its own attribute changes arrive here.
    // They go to jbox_notify first, and a new font name or size is then carried over to the data
    // view.
    if (o == &x->box.b_ob) {
        jbox_notify(&x->box, s, msg, sender, data);
        if (msg == gensym("attr_modified") && x->dv && data) {
            auto* name = static_cast<t_symbol*>(object_method(data, gensym("getname")));
            if (name == gensym("fontname"))
                jdataview_setfontname(x->dv, object_attr_getsym(x, gensym("fontname")));
            else if (name == gensym("fontsize"))
                jdataview_setfontsize(x->dv, object_attr_getfloat(x, gensym("fontsize")));
        }
        return QOR_ERR_NONE;
    }
    // An object on both lists counts as one of x->objects. The list found here later decides
    // whether an added row is an inner one.
    t_objectlist* holder = holds(x->objects, o) ? x->objects : holds(x->inner, o) ? x->inner : nullptr;
    if (!holder)
        return QOR_ERR_NONE;
    if (msg == gensym("attr_modified")) {
        auto* name = data ? static_cast<t_symbol*>(object_method(data, gensym("getname"))) : nullptr;
        if (!name || name == gensym(""))
            return QOR_ERR_NONE;
        // May be null, since an object can change an attribute that has no row; the change is
        // still recorded as recent further down.
        t_attreditor* r = row_named(x, name);
        if (r && r->shown && x->dv)
            jdataview_redrawcell(x->dv, gensym("value"), r);
        // Recent attributes are recorded only when a controller is set. "parameter_enable" also
        // asks the controller to rebuild, provided it has a "rebuildlater" method.
        if (x->controller) {
            if (name == gensym("parameter_enable") && zgetfn(x->controller, gensym("rebuildlater")))
                object_method(x->controller, gensym("rebuildlater"));
            // The conditional groups to the right: with a row its own boxattr is passed, without
            // one the attribute's "jboxattr" reduced to 1 or 0. So no row and a jboxattr of 4
            // gives 1.
            jinspector_addrecent(o, name, r ? r->boxattr : object_attr_attr_getlong(o, name, gensym("jboxattr")) != 0 ? 1 : 0);
        }
    } else if (msg == gensym("free")) {
        // The rows of a freed object must not be asked again.
        if (x->dv)
            jdataview_clear(x->dv);
        // The table is emptied as a whole because one row stands for every object on its list.
        // Only then does the box detach from the dying object and take it off both lists, so no
        // later loop reaches it.
        object_detach_byptr(x, o);
        objectlist_remove(x->objects, o);
        objectlist_remove(x->inner, o);
    } else if (msg == gensym("attr_setdisabled")) {
        // Missing data gives a null name, for which row_named finds no row, so the message then
        // has no effect.
        auto* name = data ? static_cast<t_symbol*>(object_method(data, gensym("getname"))) : nullptr;
        t_attreditor* r = row_named(x, name);
        // The data view wants the opposite sense: a disabled value of 1 turns into enable 0. Only
        // the sender is asked, not the other objects on the list.
        if (r && r->shown && x->dv)
            jdataview_enablerow(x->dv, r, object_attr_getdisabled(o, name) ? 0 : 1);
    } else if (msg == gensym("attr_setinvisible")) {
        auto* name = data ? static_cast<t_symbol*>(object_method(data, gensym("getname"))) : nullptr;
        if (!name)
            return QOR_ERR_NONE;
        t_attreditor* r = row_named(x, name);
        // The message does not say which way the change went, so the present state is asked for. A
        // row that is no longer inspectable is removed and a missing one that is inspectable is
        // added; in the other two cases the table already agrees.
        bool inspectable = object_attr_inspectable(o, name) != 0;
        if (r && !inspectable)
            remove_row(x, r);
        else if (!r && inspectable)
            add_row(x, holder, name, holder == x->inner ? 1 : 0);
    }
    return QOR_ERR_NONE;
}

// --- attributes ---------------------------------------------------------------------------

t_errorcode set_inspectees(t_jinspector* x, void*, long ac, t_atom* av)
{
    // Setting the attribute again replaces the list, and the box must be detached from the old
    // objects before that list is freed. No return lies between this and the new list below, so
    // x->objects is not left pointing at freed memory.
    if (x->objects) {
        detach_all(x, x->objects);
        object_free(x->objects);
    }
    // Numbers name objects only when the maker of this box offered them.
    std::vector<t_object*> taken;
    // Objects come as addresses in integer atoms. An atom of another type becomes null, which
    // offered() refuses.
    for (long i = 0; av && i < ac; ++i) {
        t_object* o = atom_gettype(av + i) == A_LONG
                          ? reinterpret_cast<t_object*>(static_cast<t_ptr_int>(atom_getlong(av + i)))
                          : nullptr;
        if (offered(o))
            taken.push_back(o);
    }
    // Refused objects are reported but do not fail the call. With 3 atoms of which 2 were offered,
    // the message reads "1 of 3 objects refused" and the list is made of the 2.
    if (static_cast<long>(taken.size()) < ac)
        object_error(&x->box.b_ob, "inspectees: %ld of %ld objects refused", ac - static_cast<long>(taken.size()), ac);
    // A list is made even for no objects at all, which is why the code tests its count as well as
    // the pointer.
    x->objects = objectlist_new(static_cast<long>(taken.size()), taken.empty() ? nullptr : taken.data());
    return QOR_ERR_NONE;
}

// Answers the inspected objects as addresses in integer atoms, the form that set_inspectees reads.
t_errorcode get_inspectees(t_jinspector* x, void*, long* ac, t_atom** av)
{
    long n = x->objects ? x->objects->count : 0;
    // The caller's buffer is used if it has room and replaced otherwise: with room for 2 and 3
    // objects it is freed and one of 3 atoms is made. An empty list still gets a buffer of one
    // atom, so a null pointer below means that memory ran out.
    if (!*av || *ac < n) {
        sysmem_freeptr(*av);
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom) * (n > 0 ? n : 1)));
    }
    *ac = 0;
    // The count is already 0 here, so a caller that ignores the error sees an empty value.
    if (!*av)
        return QOR_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; ++i)
        atom_setlong(*av + i, reinterpret_cast<t_ptr_int>(x->objects->objects[i]));
    *ac = n;
    return QOR_ERR_NONE;
}

// One setter serves both "top_inset" and "bottom_inset" and tells them apart by the attribute's
// name. An empty value sets 0.
t_errorcode set_inset(t_jinspector* x, t_object* attr, long ac, t_atom* av)
{
    auto* name = static_cast<t_symbol*>(object_method(attr, gensym("getname")));
    t_int32 v = ac > 0 ? static_cast<t_int32>(atom_getlong(av)) : 0;
    if (name == gensym("top_inset"))
        x->top_inset = v;
    else
        x->bottom_inset = v;
    // While the dictionary is being read there is no data view yet, so the value is only stored;
    // make_dataview passes both insets on later.
    if (x->dv)
        jdataview_setrowinset(x->dv, x->top_inset, x->bottom_inset);
    return QOR_ERR_NONE;
}

// Adds an attribute that is read and written straight at its offset in the struct, without
// accessors. With def left null no default is declared.
void add_attr(t_class* c, const char* name, const char* type, long flags, long offset, const char* def = nullptr)
{
    class_addattr(c, attr_offset_new(name, gensym(type), flags, nullptr, nullptr, offset));
    if (def)
        class_attr_addattr_parse(c, name, "default", gensym(type), 0, def);
}

// A color is four doubles in a row at the offset, set through the library's rgba setter. The
// "paint" entry makes a change redraw the box.
void add_color(t_class* c, const char* name, long offset, const char* def)
{
    if (t_object* a = attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr,
                                            qor::as_method(jgraphics_attr_setrgba), 0, offset))
        class_addattr(c, a);
    class_attr_addattr_parse(c, name, "default", gensym("float64"), 0, def);
    class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
}

// --- making and freeing -----------------------------------------------------------------

void make_dataview(t_jinspector* x)
{
    t_object* dv = static_cast<t_object*>(jdataview_new());
    // Stays null if the data view could not be made, so the functions that use x->dv test it
    // first.
    x->dv = dv;
    if (!dv)
        return;
    // From here on the data view sends its cell messages to this box, where the methods added in
    // jinspector_defineclasses answer them.
    jdataview_setclient(dv, &x->box.b_ob);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 0);
    jdataview_setheight(dv, static_cast<long>(x->rowheight));
    t_symbol* font = object_attr_getsym(x, gensym("fontname"));
    // Arial and size 10 step in when the box has no font name or no positive size; they match the
    // class defaults.
    jdataview_setfontname(dv, font ? font : gensym("Arial"));
    const double size = object_attr_getfloat(x, gensym("fontsize"));
    jdataview_setfontsize(dv, size > 0 ? size : 10);
    jdataview_setrowcolor1(dv, &x->brgba);
    jdataview_setrowcolor2(dv, &x->frgba);
    jdataview_setselectcolor(dv, &x->frgba2);
    jdataview_setdragenabled(dv, 1);
    jdataview_setcolumnheadercluemsg(dv, gensym("columnheaderclue"));
    jdataview_setrowinset(dv, x->top_inset, x->bottom_inset);
    jdataview_setpaintcellseparator(dv, 1);
    struct Column {
        const char* name;
        const char* label;
        double width, min, max;
        bool hideable;
    };
    // The widths are read from the box and not written as constants, so values from the dictionary
    // or from the first object's "inspector_customize" take effect. That works because this
    // function runs after both.
    const Column columns[] = {
        {"attrname", "Attribute", x->attrname_width, x->attrname_minwidth, x->attrname_maxwidth, true},
        {"name", "Setting", x->name_width, x->name_minwidth, x->name_maxwidth, false},
        {"value", "Value", x->value_width, x->value_minwidth, x->value_maxwidth, false},
    };
    for (const Column& k : columns) {
        t_jcolumn* col = jdataview_addcolumn_hidden(dv, gensym(k.name), nullptr, 1);
        // A column that could not be made is skipped and the others are still set up.
        if (!col)
            continue;
        jcolumn_setlabel(col, gensym(k.label));
        jcolumn_setwidth(col, static_cast<long>(k.width));
        jcolumn_setminwidth(col, static_cast<long>(k.min));
        jcolumn_setmaxwidth(col, static_cast<long>(k.max));
        jcolumn_sethideable(col, k.hideable ? 1 : 0);
        jcolumn_setcellcluemsg(col, gensym("cell_clue"));
        // Only the value column gets begin and end messages around a change and answers the return
        // key. The message names here must match those in the method table of
        // jinspector_defineclasses.
        if (std::strcmp(k.name, "value") == 0) {
            jcolumn_setrowcomponentmsg(col, gensym("value_rowcomponent"));
            jcolumn_setvaluemsg(col, gensym("value_setvalue"), gensym("value_beginchange"),
                                gensym("value_endchange"));
            jdataview_setreturnkeycolumn(dv, col);
        } else {
            // "attrname" and "name" share the name_ messages and both sort through "name_sort",
            // but only "name" is searched.
            jcolumn_setrowcomponentmsg(col, gensym("name_rowcomponent"));
            jcolumn_setvaluemsg(col, gensym("name_setvalue"), nullptr, nullptr);
            jcolumn_setcelltextcolormsg(col, gensym("name_textcolor"));
            jcolumn_setcelltextstylemsg(col, gensym("name_textstyle"));
            jcolumn_setindentspacing(col, 10);
            jcolumn_setsortable(col, 1);
            jcolumn_setcustomsort(col, gensym("name_sort"));
            if (std::strcmp(k.name, "name") == 0)
                jdataview_setsearchcolumn(dv, col);
        }
    }
    jdataview_setautosizerightcolumn(dv, 1);
}

void* jinspector_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = nullptr;
    // Takes the first dictionary among the arguments and ignores the rest.
    for (long i = 0; i < argc && !d; ++i)
        if (atom_gettype(argv + i) == A_OBJ && object_classname(atom_getobj(argv + i)) == gensym("dictionary"))
            d = static_cast<t_dictionary*>(atom_getobj(argv + i));
    // An inspector cannot be made without an "inspectees" entry. The offer is withdrawn here too,
    // so that it does not carry over to a later box.
    if (!d || !dictionary_hasentry(d, gensym("inspectees"))) {
        jinspector_offerinspectees(0, nullptr);
        return nullptr;
    }
    auto* x = static_cast<t_jinspector*>(object_alloc(s_jinspector_class));
    if (!x)
        return nullptr;
    // These values have to be in place before attr_dictionary_process, so that entries in the
    // dictionary can override them.
    x->untitled = 1;
    x->filter = gensym("");
    x->clueclass = gensym("inspector");
    x->rowheight = 18;
    x->brgba = {1, 1, 1, 1};
    x->frgba = {0.95, 0.95, 0.95, 1};
    x->frgba2 = {0.65, 0.67, 0.75, 1};
    x->name_minwidth = 100, x->name_maxwidth = 550, x->name_width = 160;
    x->attrname_minwidth = 60, x->attrname_maxwidth = 450, x->attrname_width = 120;
    x->value_minwidth = 100, x->value_maxwidth = 450, x->value_width = 180;
    x->rows = hashtab_new(0);
    if (jbox_new(&x->box, 327, argc, argv) != QOR_ERR_NONE) {
        jinspector_offerinspectees(0, nullptr);
        object_free(x);
        return nullptr;
    }
    x->box.b_object = &x->box.b_ob;
    // Reading the "inspectees" entry calls set_inspectees, which checks against the offered
    // addresses. The offer can therefore be withdrawn only after this line.
    attr_dictionary_process(x, d);
    jinspector_offerinspectees(0, nullptr);
    // The first inspected object may adjust the inspector here, before the columns are built from
    // its fields.
    if (t_object* first = first_inspected(x))
        if (zgetfn(first, gensym("inspector_customize")))
            object_method(first, gensym("inspector_customize"), x);
    // The order matters: the data view must exist for jinspector_initialize to add rows to it, and
    // sorting comes once those rows are in.
    make_dataview(x);
    jinspector_initialize(x);
    show_columns(x);
    if (x->dv)
        jdataview_sortcolumn(x->dv, gensym("name"), 1);
    jbox_ready(&x->box);
    // Attaching the box to itself is what brings its own font changes to jinsp_notify;
    // jinspector_free undoes it.
    object_attach_byptr(x, x);
    return x;
}

void jinspector_free(t_jinspector* x)
{
    jbox_free(&x->box);
    // The data view goes before the rows, since it holds pointers to them. Clearing x->dv makes
    // the functions that test it do nothing during the rest of the teardown.
    if (x->dv)
        object_free(x->dv);
    x->dv = nullptr;
    object_detach_byptr(x, x);
    if (x->objects) {
        // Sets "editactive" to 0 through the list while the list still exists.
        t_atom zero;
        atom_setlong(&zero, 0);
        objectlist_attr_setvalueof(x->objects, gensym("editactive"), 1, &zero);
        detach_all(x, x->objects);
        object_free(x->objects);
        x->objects = nullptr;
    }
    if (x->inner) {
        // This list was made in jinspector_initialize and belongs to the box, so it is freed here
        // as well.
        detach_all(x, x->inner);
        object_free(x->inner);
        x->inner = nullptr;
    }
    if (x->rows)
        object_free(x->rows);   // frees the rows
    x->rows = nullptr;
    jinspector_freecategories(x);
}

}  // namespace

// Builds the rows: first those for the objects held by the inspected boxes, then those for the
// boxes themselves, which win when a name occurs in both. The rows go into the table in one call,
// and the objects are attached at the end.
void jinspector_initialize(t_jinspector* x)
{
    t_object* first = first_inspected(x);
    if (!first)
        return;
    // On a repeated call the inner list of the previous one is dropped before a new one is made.
    if (x->inner) {
        detach_all(x, x->inner);
        object_free(x->inner);
        x->inner = nullptr;
    }
    std::vector<t_attreditor*> made;
    // Held objects are looked into only if the first object is a box whose b_inspectbox is not
    // set; otherwise the box attributes stand alone.
    if (jbox_isbox(first) && !reinterpret_cast<t_jbox*>(first)->b_inspectbox) {
        t_objectlist* held = objectlist_fromboxobjectlist(x->objects);
        // When the boxes are their own objects both lists are the same. The copy is then freed and
        // no inner rows are made, which would only repeat the box rows.
        if (held && objectlist_same(held, x->objects)) {
            object_free(held);
        } else if (held) {
            x->inner = held;
            long n = 0;
            t_symbol** names = nullptr;
            objectlist_getcommonobjattributes(held, &n, &names);
            for (long i = 0; i < n; ++i)
                if (t_attreditor* r = attreditor_new(x, held, names[i], 1, 1))
                    made.push_back(r);
            // The array of names is ours to free; the symbols in it are not.
            sysmem_freeptr(names);
        }
    }
    long n = 0;
    t_symbol** names = nullptr;
    objectlist_getcommonboxattributes(x->objects, &n, &names);
    long boxrows = 0;
    for (long i = 0; i < n; ++i) {
        // A box attribute replaces an inner row of the same name, and the old pointer must not
        // reach the table. If the inner rows are "size" and "fontsize" and the boxes add
        // "fontsize", made becomes size, null, fontsize, and the null is skipped below.
        t_attreditor* old = row_named(x, names[i]);
        if (old)
            for (auto& m : made)
                if (m == old)
                    m = nullptr;
        if (t_attreditor* r = attreditor_new(x, x->objects, names[i], 1, 0)) {
            made.push_back(r);
            ++boxrows;
        }
    }
    sysmem_freeptr(names);
    if (x->dv) {
        std::vector<void*> rows;
        for (t_attreditor* r : made)
            if (r)
                rows.push_back(r);
        if (!rows.empty())
            jdataview_addrows(x->dv, static_cast<long>(rows.size()), rows.data());
    }
    // Without a single box row the categories are not collected and nothing is attached, so the
    // inspected objects send this box no notifications.
    if (boxrows == 0)
        return;
    jinspector_collectcategories(x);
    jinspector_analyzeattributes(x);
    // Attached last, when the rows are in x->rows and a notification can find them.
    objectlist_attach(x->objects, &x->box.b_ob);
    if (x->inner)
        objectlist_attach(x->inner, &x->box.b_ob);
}

// Puts the attribute of the first selected row on the clipboard as a dictionary; further selected
// rows are not copied.
void jinspector_copy(t_jinspector* x)
{
    if (!x || !x->dv)
        return;
    void** rows = jdataview_getselectedrows(x->dv);
    t_attreditor* row = rows && rows[0] ? row_of(rows[0]) : nullptr;
    sysmem_freeptr(rows);
    if (!row)
        return;
    // Text selected inside a cell takes precedence over the row and is copied as text.
    if (jdataview_iscelltextselected(x->dv, 0)) {
        jdataview_cellcopy(x->dv);
        return;
    }
    t_object* o = row->objects && row->objects->count > 0 ? row->objects->objects[0] : nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    // The value is read from the first object of the row's list. On an error or an empty value the
    // atoms are freed and the clipboard keeps its content.
    if (!o || object_attr_getvalueof(o, row->name, &ac, &av) != QOR_ERR_NONE || ac < 1 || !av) {
        sysmem_freeptr(av);
        return;
    }
    t_dictionary* attrs = dictionary_new();
    dictionary_appendatoms(attrs, row->name, ac, av);
    sysmem_freeptr(av);
    t_dictionary* d = dictionary_new();
    // The result is nested: a "fontsize" of 12 becomes attributes { fontsize 12 }. The outer
    // dictionary takes over the inner one, so freeing d at the end frees both.
    dictionary_appenddictionary(d, gensym("attributes"), reinterpret_cast<t_object*>(attrs));
    if (t_object* clip = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("clipboard"), 0, nullptr))) {
        object_method(clip, gensym("fromdictionary"), d);
        object_free(clip);
    }
    object_free(d);
}

// Names the objects that the next inspector box may be given, replacing the offer before it. Null
// entries are left out, and a count of 0 withdraws the offer, as jinspector_new does once it has
// used it.
void jinspector_offerinspectees(long count, t_object** objects)
{
    // Made at the first offer and then kept for reuse; later calls only empty and refill it.
    if (!s_offered)
        s_offered = new std::vector<t_object*>;
    s_offered->clear();
    for (long i = 0; objects && i < count; ++i)
        if (objects[i])
            s_offered->push_back(objects[i]);
}

// Registers the inspector class after the classes it builds on. A second call returns at once,
// because s_jinspector_class is set at the end.
void jinspector_defineclasses(void)
{
    if (s_jinspector_class)
        return;
    jinspector_symobj_initclass();
    objectlist_initclass();
    attreditor_initclass();
    t_class* c = class_new("inspector", qor::as_method(jinspector_new), qor::as_method(jinspector_free),
                           sizeof(t_jinspector), nullptr, A_GIMME, 0);
    // Has the constructor called with a dictionary among its arguments, which jinspector_new
    // requires.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0x142000);
    using J = t_jinspector;
    add_color(c, "brgba", offsetof(J, brgba), "1. 1. 1. 1.");
    add_color(c, "frgba", offsetof(J, frgba), "0.95 0.95 0.95 1.");
    add_color(c, "frgba2", offsetof(J, frgba2), "0.65 0.67 0.75 1.");
    add_attr(c, "dv", "object", ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, offsetof(J, dv));
    // Goes through its own getter and setter, since the value is a list object in the struct and
    // not plain atoms at an offset.
    class_addattr(c, attribute_new("inspectees", gensym("atom"), ATTR_SET_OPAQUE_USER,
                                   qor::as_method(get_inspectees), qor::as_method(set_inspectees)));
    add_attr(c, "autosize", "char", 0, offsetof(J, autosize), "0");
    add_attr(c, "boxtarget", "char", 0, offsetof(J, boxtarget), "0");
    add_attr(c, "attrvisible", "char", 0, offsetof(J, attrvisible), "0");
    add_attr(c, "name_minwidth", "float64", 0, offsetof(J, name_minwidth), "100.");
    add_attr(c, "name_maxwidth", "float64", 0, offsetof(J, name_maxwidth), "550.");
    add_attr(c, "name_width", "float64", 0, offsetof(J, name_width), "160.");
    add_attr(c, "attrname_minwidth", "float64", 0, offsetof(J, attrname_minwidth), "60.");
    add_attr(c, "attrname_maxwidth", "float64", 0, offsetof(J, attrname_maxwidth), "450.");
    add_attr(c, "attrname_width", "float64", 0, offsetof(J, attrname_width), "120.");
    add_attr(c, "value_minwidth", "float64", 0, offsetof(J, value_minwidth), "100.");
    add_attr(c, "value_maxwidth", "float64", 0, offsetof(J, value_maxwidth), "450.");
    add_attr(c, "value_width", "float64", 0, offsetof(J, value_width), "180.");
    add_attr(c, "rowheight", "float64", 0, offsetof(J, rowheight), "18");
    add_attr(c, "clueclass", "symbol", 0, offsetof(J, clueclass), "inspector");
    add_attr(c, "cluelookupattr", "char", 0, offsetof(J, cluelookupattr), "0");
    add_attr(c, "showsaveable", "char", 0, offsetof(J, showsaveable), "0");
    add_attr(c, "objtype", "char", 0, offsetof(J, objtype));
    // The insets need a setter of their own because a change must also reach a data view that
    // already exists.
    class_addattr(c, attr_offset_new("top_inset", gensym("int32"), 0, nullptr, qor::as_method(set_inset),
                                     offsetof(J, top_inset)));
    class_addattr(c, attr_offset_new("bottom_inset", gensym("int32"), 0, nullptr, qor::as_method(set_inset),
                                     offsetof(J, bottom_inset)));
    add_attr(c, "savelasttab", "char", 0, offsetof(J, savelasttab), "0");
    add_attr(c, "controller", "object", 0, offsetof(J, controller));
    add_attr(c, "modal", "char", 0, offsetof(J, modal));
    struct Msg {
        const char* name;
        method fn;
    };
    // These methods are added as A_CANT, so their arguments are not checked against a type list.
    // Each function's parameters must therefore match exactly what the sender passes for that
    // name.
    for (const Msg& m : {Msg{"notify", qor::as_method(jinsp_notify)},
                         Msg{"newpatcherview", qor::as_method(jinsp_newpatcherview)},
                         Msg{"freepatcherview", qor::as_method(jinsp_freepatcherview)},
                         Msg{"containersizechange", qor::as_method(jinsp_containersizechange)},
                         Msg{"getcelltext", qor::as_method(jinsp_getcelltext)},
                         Msg{"selectview", qor::as_method(jinsp_selectview)},
                         Msg{"selectcategory", qor::as_method(jinsp_selectcategory)},
                         Msg{"sortdata", qor::as_method(jinspector_sortdata)},
                         Msg{"name_sort", qor::as_method(jinspector_name_sort)},
                         Msg{"getcelltextlength", qor::as_method(jinsp_getcelltextlength)},
                         Msg{"getcellvalue", qor::as_method(jinsp_getcellvalue)},
                         Msg{"getcellmenu", qor::as_method(jinsp_getcellmenu)},
                         Msg{"getcellunits", qor::as_method(jinsp_getcellunits)},
                         Msg{"setcellunits", qor::as_method(jinsp_setcellunits)},
                         Msg{"getcellunitsyms", qor::as_method(jinsp_getcellunitsyms)},
                         Msg{"getcellfiletypes", qor::as_method(jinsp_getcellfiletypes)},
                         Msg{"getcelldescription", qor::as_method(jinsp_getcelldescription)},
                         Msg{"getcellfilterval", qor::as_method(jinsp_getcellfilterval)},
                         Msg{"getcellindentlevel", qor::as_method(jinsp_getcellindentlevel)},
                         Msg{"getcellcolor", qor::as_method(jinsp_getcellcolor)},
                         Msg{"name_rowcomponent", qor::as_method(jinsp_name_rowcomponent)},
                         Msg{"name_setvalue", qor::as_method(jinsp_name_setvalue)},
                         Msg{"name_textcolor", qor::as_method(jinsp_name_textcolor)},
                         Msg{"name_textstyle", qor::as_method(jinsp_name_textstyle)},
                         Msg{"value_rowcomponent", qor::as_method(jinsp_value_rowcomponent)},
                         Msg{"value_setvalue", qor::as_method(jinsp_value_setvalue)},
                         Msg{"value_beginchange", qor::as_method(jinsp_value_beginchange)},
                         Msg{"value_endchange", qor::as_method(jinsp_value_endchange)},
                         Msg{"getrowobject", qor::as_method(jinsp_getrowobject)},
                         Msg{"selected", qor::as_method(jinsp_selected)},
                         Msg{"getselected", qor::as_method(jinsp_getselected)},
                         Msg{"clientfontsize", qor::as_method(jinsp_clientfontsize)},
                         Msg{"clientfontname", qor::as_method(jinsp_clientfontname)},
                         Msg{"clientfontface", qor::as_method(jinsp_clientfontface)},
                         Msg{"getfonttarget", qor::as_method(jinsp_getfonttarget)},
                         Msg{"attr_added", qor::as_method(jinsp_attr_added)},
                         Msg{"attr_deleted", qor::as_method(jinsp_attr_deleted)},
                         Msg{"columnheaderclue", qor::as_method(jinsp_columnheaderclue)},
                         Msg{"cell_clue", qor::as_method(jinsp_cell_clue)},
                         Msg{"cut", qor::as_method(jinsp_cut)},
                         Msg{"copy", qor::as_method(jinsp_copy)},
                         Msg{"paste", qor::as_method(jinsp_paste)},
                         Msg{"textselected", qor::as_method(jinsp_textselected)}})
        class_addmethod(c, m.fn, m.name, A_CANT, 0);
    // Declared with typed arguments, unlike the methods above, so it can be sent as an ordinary
    // message; an integer left out arrives as 0.
    class_addmethod(c, qor::as_method(jinsp_editattr), "editattr", A_SYM, A_DEFLONG, 0);
    // Gives this class its own defaults for attributes that it has from jbox_initclass.
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
    class_attr_addattr_parse(c, "fontname", "default", gensym("symbol"), 0, "Arial");
    class_attr_addattr_parse(c, "fontsize", "default", gensym("float64"), 0, "10.");
    // Registered in the "box" namespace, where patchers look up the classes of their boxes.
    class_register(gensym("box"), c);
    s_jinspector_class = c;
}

void jinspector_initclass(void)
{
    // Kept apart from s_jinspector_class: jinspector_defineclasses may have been called on its own
    // before, and the controllers, recent list and preferences must still be set up then.
    static bool done = false;
    if (done)
        return;
    done = true;
    jinspector_defineclasses();
    inspectorcontroller_initclass();
    singleinspector_initclass();
    jinspector_recent_init();
    preferences_addclient(jinspector_recent_prefsclient);
    inspectorcontroller_definepreferences();
}
