/*
 * Answers a data view's questions about a cell, given by its column ("name", "value" or
 * "attrname") and its row, and carries out the edits made there. Answers about one attribute are
 * mostly read from the first object in the row's list, while changes go to the whole list through
 * the objectlist functions. A value change runs in three steps, begin, set and end: begin takes
 * the revert values and opens a transaction where there is a controller, and end closes it again.
 * The tools that put back a stored value go through these same steps.
 */
#include "jpatcherlib/inspector/jinspector_cells.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/app/defaults_internal.h"
#include "core/files/path_internal.h"
#include "core/object/attr_internal.h"
#include "jpatcherlib/inspector/attreditor.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/windows/jwind.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_sysmem.h"

namespace {

// A null or empty list gives null, so callers need only one test for "nothing to answer from".
t_object* first_of(t_objectlist* l)
{
    return l && l->count > 0 ? l->objects[0] : nullptr;
}

t_object* first_of(t_attreditor* row)
{
    return row ? first_of(row->objects) : nullptr;
}

// Equal strings share one symbol, so comparing with gensym("") is a pointer test; the look at the
// first character covers an empty symbol made any other way.
bool empty_sym(t_symbol* s)
{
    return !s || s == gensym("") || !s->s_name[0];
}

// Reads a symbol stored on the attribute itself, such as its "label" or "style". A missing object,
// attribute or entry and an empty symbol all come back as null, so a caller can go straight to its
// fallback.
t_symbol* attrattr_sym(t_object* o, t_symbol* name, const char* attrattr)
{
    t_object* a = o ? object_attr_get(o, name) : nullptr;
    if (!a || !object_attr_get(a, gensym(attrattr)))
        return nullptr;
    t_symbol* s = object_attr_getsym(a, gensym(attrattr));
    return empty_sym(s) ? nullptr : s;
}

long attrattr_long(t_object* o, t_symbol* name, const char* attrattr)
{
    return o ? static_cast<long>(object_attr_attr_getlong(o, name, gensym(attrattr))) : 0;
}

// Cuts to maxlen - 1 characters and always terminates; with maxlen 4, "value" becomes "val". A
// null source gives an empty string.
void copy_cut(char* dst, long maxlen, const char* src)
{
    if (!dst || maxlen < 1)
        return;
    std::snprintf(dst, static_cast<size_t>(maxlen), "%s", src ? src : "");
}

// The type an attribute object answers, and how many values it holds
// (array attributes answer "getsize"; others hold one).
t_symbol* attr_type(t_object* a)
{
    auto* t = static_cast<t_symbol*>(object_method(a, gensym("gettype")));
    return t ? t : gensym("");
}

long attr_size(t_object* a)
{
    // Asks whether the method exists before calling it, since an attribute without "getsize"
    // counts as holding one value.
    if (!zgetfn(a, gensym("getsize")))
        return 1;
    // The method's result arrives as a pointer that carries a number, hence the cast by way of an
    // integer of pointer size.
    return static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(a, gensym("getsize"))));
}

t_jpatchercontroller* controller_of(t_object* o)
{
    t_object* p = objectlist_patcherof(o);
    return p ? reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p)) : nullptr;
}

t_object* top_patcher_of(t_object* o)
{
    t_object* p = objectlist_patcherof(o);
    return p ? jpatcher_get_toppatcher(p) : nullptr;
}

// The label, and the frozen value in braces when some object has it frozen.
std::string name_text(t_attreditor* row)
{
    t_object* o = first_of(row);
    std::string text = object_attr_getlabel(o, row->name)->s_name;
    if (objectlist_attr_anyfrozen(row->objects, row->name)) {
        long n = 0;
        char* frozen = nullptr;
        object_attr_getfrozentext(o, row->name, &n, &frozen);
        text += " {";
        text += frozen ? frozen : "";
        text += "}";
        // object_attr_getfrozentext hands over a new buffer, even for an empty text, so it is
        // freed once its content has been appended.
        sysmem_freeptr(frozen);
    }
    return text;
}

// Builds the whole, uncut text. Both the text and the length request use it, so the two agree.
std::string cell_text(t_symbol* col, t_attreditor* row)
{
    t_object* o = first_of(row);
    if (!o)
        return {};
    if (col == gensym("name"))
        return name_text(row);
    if (col == gensym("value")) {
        long n = 0;
        char* t = nullptr;
        object_attr_gettext(o, row->name, &n, &t);
        std::string text = t ? t : "";
        sysmem_freeptr(t);
        return text;
    }
    // A name with a leading underscore is not shown: "_foo" reads "(hidden)". Only the text is
    // masked; jinspector_getcellvalue still gives the real name.
    if (col == gensym("attrname"))
        return row->name->s_name[0] == '_' ? "(hidden)" : row->name->s_name;
    return {};
}

void redraw_value(t_jinspector* x, t_attreditor* row)
{
    if (x && x->dv)
        jdataview_redrawcell(x->dv, gensym("value"), row);
}

void redraw_row(t_jinspector* x, t_attreditor* row)
{
    if (x && x->dv)
        jdataview_redrawrow(x->dv, row);
}

// begin, set, end, then the value cell is redrawn.
void change_to(t_jinspector* x, t_attreditor* row, long ac, t_atom* av)
{
    // The revert values are taken in the begin step, so it has to come before the new value is
    // set.
    jinspector_value_beginchange(x, row);
    jinspector_value_setvalue(x, row, ac, av);
    jinspector_value_endchange(x, row);
    redraw_value(x, row);
}

}  // namespace

// Falls back to the attribute's own name, so callers read s_name from the result without a null
// test.
t_symbol* object_attr_getlabel(t_object* o, t_symbol* attrname)
{
    t_symbol* label = attrattr_sym(o, attrname, "label");
    return label ? label : attrname;
}

// An explicit "style" wins; without one the editor follows from the attribute's type and size. The
// result is the key by which jinspector_value_rowcomponent picks a component.
t_symbol* object_attr_geteditortype(t_object* o, t_symbol* attrname)
{
    if (t_symbol* style = attrattr_sym(o, attrname, "style")) {
        // The two font size attributes leave the "enum" path here, so they become a text field
        // (option 2048) and not a plain menu (option 8). jinspector_getcellmenu still finds their
        // selected item by value, as it does for "enum".
        if (style == gensym("enum") && (attrname == gensym("fontsize") || attrname == gensym("default_fontsize")))
            return gensym("fontsize");
        return style;
    }
    t_object* a = o ? object_attr_get(o, attrname) : nullptr;
    if (!a)
        return gensym("text");
    t_symbol* type = attr_type(a);
    // Several values can't go into one number field, so size is tested before the numeric types: a
    // "long" attribute of size 4 is edited as text.
    if (attr_size(a) >= 2 || type == gensym("atom") || type == gensym("symbol"))
        return gensym("text");
    if (type == gensym("float32") || type == gensym("float64"))
        return gensym("flonum");
    if (type == gensym("char") || type == gensym("long"))
        return gensym("number");
    if (type == gensym("text_onesymbol"))
        return gensym("text_onesymbol");
    return gensym("text");
}

// Returns 2 for a single floating-point value, 1 for a single integer and 0 for the rest, arrays
// included. It also knows "atom_long" and "atom_float", which object_attr_geteditortype treats as
// text; an unstyled "atom_long" thus becomes a text component with the integer option 512.
long object_attr_numeric(t_object* o, t_symbol* attrname)
{
    t_object* a = o ? object_attr_get(o, attrname) : nullptr;
    if (!a)
        return 0;
    if (attr_size(a) >= 2)
        return 0;
    t_symbol* type = attr_type(a);
    if (type == gensym("float64") || type == gensym("float32") || type == gensym("atom_float"))
        return 2;
    if (type == gensym("char") || type == gensym("long") || type == gensym("atom_long"))
        return 1;
    return 0;
}

// Both conditions are needed: the object must have "parameter_enable" and the attribute must be in
// the category "Parameter".
long object_attr_isparam(t_object* o, t_symbol* attrname)
{
    return o && object_attr_get(o, gensym("parameter_enable")) &&
           attrattr_sym(o, attrname, "category") == gensym("Parameter");
}

// The caller owns the returned text and frees it with sysmem_freeptr.
t_errorcode object_attr_getfrozentext(t_object* o, t_symbol* attrname, long* textsize, char** text)
{
    if (!textsize || !text)
        return QOR_ERR_INVALID_PTR;
    *textsize = 0;
    *text = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof_frozen(o, attrname, 1, &ac, &av);
    t_errorcode err = QOR_ERR_NONE;
    if (ac > 0 && av)
        err = atom_gettext(ac, av, textsize, text, 65);
    sysmem_freeptr(av);
    // With no frozen value, or a failed conversion that left no text, the caller still gets a
    // buffer: one zero byte, with size 0.
    if (!*text) {
        *textsize = 0;
        *text = sysmem_newptrclear(1);
    }
    return err;
}

void jinspector_getcelltext(t_jinspector*, t_symbol* col, t_attreditor* row, char* text, long maxlen)
{
    copy_cut(text, maxlen, row ? cell_text(col, row).c_str() : "");
}

// The length leaves out the terminating zero, so a buffer for jinspector_getcelltext needs one
// byte more. An unknown column or null row has length 0.
void jinspector_getcelltextlength(t_jinspector*, t_symbol* col, t_attreditor* row, long* length)
{
    if (!length)
        return;
    *length = 0;
    if (row && (col == gensym("name") || col == gensym("value") || col == gensym("attrname")))
        *length = static_cast<long>(cell_text(col, row).size());
}

void jinspector_getcellvalue(t_jinspector*, t_symbol* col, t_attreditor* row, long* count, t_atom* atoms)
{
    if (!count)
        return;
    // count works both ways: on entry it is the room in atoms, on return the number written. The
    // room must be saved before count is cleared for the early returns.
    long room = *count;
    *count = 0;
    t_object* o = first_of(row);
    if (!o || !atoms || room < 1)
        return;
    if (col == gensym("name")) {
        atom_setsym(atoms, object_attr_getlabel(o, row->name));
        *count = 1;
    } else if (col == gensym("attrname")) {
        atom_setsym(atoms, row->name);
        *count = 1;
    } else if (col == gensym("value")) {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(o, row->name, &ac, &av);
        // Extra values are dropped: an attribute with 4 values and room for 3 gives 3 atoms and a
        // count of 3.
        long n = ac < room ? ac : room;
        for (long i = 0; i < n; ++i)
            atoms[i] = av[i];
        *count = n > 0 ? n : 0;
        sysmem_freeptr(av);
    }
}

void jinspector_getcelldescription(t_jinspector*, t_symbol*, t_attreditor* row, char* text, long maxlen)
{
    t_object* o = first_of(row);
    copy_cut(text, maxlen, o ? object_attr_getlabel(o, row->name)->s_name : "");
}

// The name column is indented only while the attrname column is hidden.
long jinspector_getcellindentlevel(t_jinspector* x, t_symbol* col, t_attreditor*)
{
    if (col == gensym("attrname"))
        return 1;
    if (col == gensym("name")) {
        bool shown = x && x->attrvisible;
        // The view's column knows the present state and overrides attrvisible, which serves only
        // until there is a view with that column.
        if (x && x->dv)
            if (t_jcolumn* c = jdataview_getnamedcolumn(x->dv, gensym("attrname")))
                shown = jcolumn_getvisible(c) != 0;
        return shown ? 0 : 1;
    }
    return 0;
}

// frgba is used here as the colour of odd rows, as brgba is for even ones.
void jinspector_getcellcolor(t_jinspector* x, t_symbol*, t_attreditor*, long odd, t_jrgba* color)
{
    if (x && color)
        *color = odd ? x->frgba : x->brgba;
}

// On entry count holds the room in atoms. The outputs are cleared before any test, so a cell
// without a menu reports no items, a null enabled array and -1 as selection. The enabled array is
// allocated here and passes to the caller.
void jinspector_getcellmenu(t_jinspector*, t_symbol* col, t_attreditor* row, long* count, t_atom* atoms,
                            char** enabled, long* selected)
{
    long room = count ? *count : 0;
    if (count)
        *count = 0;
    if (enabled)
        *enabled = nullptr;
    if (selected)
        *selected = -1;
    t_object* o = first_of(row);
    if (!o || col != gensym("value") || !count)
        return;
    long ic = 0;
    t_atom* iv = nullptr;
    object_attr_attr_getvalueof(o, row->name, gensym("enumvals"), &ic, &iv);
    long n = ic < room ? ic : room;
    if (n < 0)
        n = 0;
    for (long i = 0; i < n && atoms; ++i)
        atoms[i] = iv[i];
    *count = atoms ? n : 0;
    // Without an "enumenabled" list the array stays null, which is different from an array of
    // zeros.
    if (enabled && *count > 0 && object_attr_attr_get(o, row->name, gensym("enumenabled"))) {
        long ec = 0;
        t_atom* ev = nullptr;
        object_attr_attr_getvalueof(o, row->name, gensym("enumenabled"), &ec, &ev);
        *enabled = sysmem_newptrclear(*count);
        // An item past the end of the list is enabled.
        for (long i = 0; *enabled && i < *count; ++i)
            (*enabled)[i] = i < ec ? static_cast<char>(atom_getlong(ev + i)) : 1;
        sysmem_freeptr(ev);
    }
    if (selected) {
        long vc = 0;
        t_atom* vv = nullptr;
        object_attr_getvalueof(o, row->name, &vc, &vv);
        t_symbol* kind = object_attr_geteditortype(o, row->name);
        if (vc > 0 && vv) {
            // These kinds store the item itself, so the value is looked up in the list: with items
            // a, b, c and the value b, selected becomes 1. "enumindex" stores the position, which
            // is taken as it is.
            if (kind == gensym("enum") || kind == gensym("fontsize")) {
                // The loop ends at the first match, so of two equal items the earlier one is
                // selected.
                for (long i = 0; i < ic && *selected < 0; ++i)
                    if (atom_equal(iv + i, vv))
                        *selected = i;
            } else if (kind == gensym("enumindex")) {
                *selected = static_cast<long>(atom_getlong(vv));
            }
        }
        sysmem_freeptr(vv);
    }
    sysmem_freeptr(iv);
}

void jinspector_getcellunits(t_jinspector*, t_symbol* col, t_attreditor* row, char* text, long maxlen)
{
    // The text is emptied first, so an object that doesn't answer "getunitstext" leaves no units.
    copy_cut(text, maxlen, "");
    t_object* o = first_of(row);
    if (o && col == gensym("value") && text && maxlen > 0 && zgetfn(o, gensym("getunitstext")))
        object_method(o, gensym("getunitstext"), row->name, text, maxlen);
    // The object fills the buffer itself, so the last byte is forced to zero in case its text used
    // all the room.
    if (text && maxlen > 0)
        text[maxlen - 1] = 0;
}

void jinspector_getcellunitsyms(t_jinspector*, t_symbol* col, t_attreditor* row, long* count, t_atom** atoms)
{
    if (!count || !atoms)
        return;
    *count = 0;
    *atoms = nullptr;
    t_object* o = first_of(row);
    if (o && col == gensym("value"))
        object_attr_attr_getvalueof(o, row->name, gensym("units"), count, atoms);
}

// Unlike the unit requests, which ask the first object, this sets the units on all the row's
// objects.
void jinspector_setcellunits(t_jinspector*, t_symbol* col, t_attreditor* row, t_symbol* units)
{
    if (row && col == gensym("value"))
        objectlist_attr_setunits(row->objects, row->name, units);
}

// What is offered depends on the row's file style: "file" asks the object, "filefolder" gives one
// folder type, and other styles are looked up as a file kind. Count 0 with flag 0 means there is
// nothing to offer.
void jinspector_getcellfiletypes(t_jinspector* x, t_symbol*, t_attreditor* row, long* count, t_fourcc** types,
                                 char* flag)
{
    if (!count || !types || !flag)
        return;
    *count = 0;
    *types = nullptr;
    *flag = 0;
    t_object* o = first_of(row);
    if (!o)
        return;
    // The style is stored on the row by jinspector_value_rowcomponent, which may not have run for
    // this row yet. It is called for that effect alone; type and options are thrown away.
    if (!row->filestyle) {
        long type = 0, options = 0;
        jinspector_value_rowcomponent(x, row, &type, &options);
    }
    t_symbol* style = row->filestyle;
    if (!style)
        return;
    // The object's "filetypemessage" names the method that fills in the answer. Without that entry
    // the cleared outputs stand.
    if (style == gensym("file")) {
        if (t_symbol* m = attrattr_sym(o, row->name, "filetypemessage"))
            object_method(o, m, count, types, flag);
    } else if (style == gensym("filefolder")) {
        *types = reinterpret_cast<t_fourcc*>(sysmem_newptr(sizeof(t_fourcc)));
        // The code is packed with the first letter in the highest byte, so 'f', 'o', 'l', 'd'
        // gives 0x666F6C64. If the allocation fails, count and flag stay 0.
        if (*types) {
            **types = static_cast<t_fourcc>('f') << 24 | static_cast<t_fourcc>('o') << 16 |
                      static_cast<t_fourcc>('l') << 8 | static_cast<t_fourcc>('d');
            *count = 1;
            *flag = 1;
        }
    } else if (filekind_getfiletypes(style, count, types, flag)) {
        *flag = 1;
    } else {
        *count = 0;
        *flag = 0;
    }
}

// Turns the editor type into a component and its option bits. Some branches leave options alone
// and the disabled bit is added at the end, so the caller must pass options in as 0.
void jinspector_value_rowcomponent(t_jinspector*, t_attreditor* row, long* type, long* options)
{
    t_object* o = first_of(row);
    if (!o || !type || !options)
        return;
    t_symbol* name = row->name;
    t_symbol* kind = object_attr_geteditortype(o, name);
    // This test comes before the editor type: an attribute the user can't set has no component,
    // except that an instance attribute still gets a text one.
    if (!object_attr_usercanset(o, name)) {
        *type = attrattr_long(o, name, "instanceattr") ? JINSPECTOR_COMPONENT_TEXT : JINSPECTOR_COMPONENT_NONE;
    } else if (kind == gensym("rgba")) {
        *type = JINSPECTOR_COMPONENT_COLOR;
    } else if (kind == gensym("onoff")) {
        *type = JINSPECTOR_COMPONENT_CHECKBOX;
    } else if (kind == gensym("enum")) {
        *type = JINSPECTOR_COMPONENT_MENU;
        *options = 8;
    } else if (kind == gensym("enumindex")) {
        *type = JINSPECTOR_COMPONENT_MENU;
        *options = 9;
    } else if (kind == gensym("font")) {
        *type = JINSPECTOR_COMPONENT_MENU;
        *options = 10;
        // The extras add up: 10 for the font menu, plus 16, plus 32, gives 58 when both are set.
        if (attrattr_long(o, name, "nofontpanel"))
            *options += 16;
        if (attrattr_long(o, name, "clearitem"))
            *options += 32;
    } else if (kind == gensym("fontsize")) {
        *type = JINSPECTOR_COMPONENT_TEXT;
        *options = 2048;
    } else if (kind == gensym("text_onesymbol")) {
        *type = JINSPECTOR_COMPONENT_TEXT;
        *options = 1;
    } else if (std::strstr(kind->s_name, "file") || std::strstr(kind->s_name, "patcher")) {
        *type = JINSPECTOR_COMPONENT_TEXT;
        *options = 25;
        // Remembered for jinspector_getcellfiletypes, which picks the file types by this style.
        // The match is on part of the name, so "filefolder" lands here as well as "file".
        row->filestyle = kind;
    } else if (kind == gensym("text_large")) {
        *type = JINSPECTOR_COMPONENT_TEXT;
        *options = 72;
    } else if (kind == gensym("text_large_stringobject")) {
        *type = JINSPECTOR_COMPONENT_TEXT;
        *options = 17480;
    } else if (kind == gensym("time")) {
        *type = JINSPECTOR_COMPONENT_TEXT;
        *options = 128;
    } else if (kind == gensym("filtertext")) {
        *type = JINSPECTOR_COMPONENT_TEXT;
        *options = 8192;
    } else {
        *type = JINSPECTOR_COMPONENT_TEXT;
        long numeric = object_attr_numeric(o, name);
        if (numeric == 1)
            *options = 512;
        else if (numeric == 2)
            *options = 256;
    }
    // Added after the choice, so that it combines with any component: a disabled integer field has
    // 512 plus this bit.
    if (object_attr_getdisabled(o, name))
        *options += JINSPECTOR_OPTION_DISABLED;
}

// Only an instance attribute gets a text component in its name cell. The inspected objects are
// asked first, and the row's own list only when there are none.
void jinspector_name_rowcomponent(t_jinspector* x, t_attreditor* row, long* type, long* options)
{
    if (!type || !options)
        return;
    t_object* o = x ? first_of(x->objects) : nullptr;
    if (!o)
        o = first_of(row);
    if (o && row && attrattr_long(o, row->name, "instanceattr")) {
        *type = JINSPECTOR_COMPONENT_TEXT;
        *options = 1;
    } else {
        *type = JINSPECTOR_COMPONENT_NONE;
    }
}

// Returns 1 when it has set a colour; with 0 the caller's colour is untouched. Disabled is tested
// before frozen, so a row that is both is grey.
long jinspector_name_textcolor(t_jinspector*, t_attreditor* row, t_jrgba* color)
{
    t_object* o = first_of(row);
    if (!o || !color)
        return 0;
    if (object_attr_getdisabled(o, row->name)) {
        *color = {0.6, 0.6, 0.6, 1.};
        return 1;
    }
    if (objectlist_attr_anyfrozen(row->objects, row->name)) {
        *color = {57. / 255., 93. / 255., 157. / 255., 1.};
        return 1;
    }
    return 0;
}

// Returns 1 and style 2 only while showsaveable is on, for a row that not all objects save. Frozen
// attributes and parameters are left out, and then style stays as it was.
long jinspector_name_textstyle(t_jinspector* x, t_attreditor* row, long* style)
{
    t_object* o = first_of(row);
    if (!x || !o || !style)
        return 0;
    if (x->showsaveable && !objectlist_attr_allsaveable(row->objects, row->name) &&
        !objectlist_attr_anyfrozen(row->objects, row->name) && !object_attr_isparam(o, row->name)) {
        *style = 2;
        return 1;
    }
    return 0;
}

// Must be paired with jinspector_value_endchange, which does nothing unless editing was set here.
void jinspector_value_beginchange(t_jinspector* x, t_attreditor* row)
{
    if (!x || !row)
        return;
    x->editing = 1;
    attreditor_takerevert(row);
    t_object* first = first_of(x->objects);
    if (x->boxtarget) {
        t_atom one;
        atom_setlong(&one, 1);
        // Set on all inspected objects, not only the row's, and before the transaction begins. The
        // end step clears it after the transaction has closed, so both settings lie outside it.
        objectlist_attr_setvalueof(x->objects, gensym("editactive"), 1, &one);
        // The first object's controller stands for the whole list. With no patcher there is no
        // controller, and the change goes on without a transaction.
        if (t_jpatchercontroller* c = controller_of(first))
            jpatchercontroller_begintransaction_localized(c, gensym("attrchange"));
    } else if (jpatcher_is_patcher(first)) {
        if (auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(first)))
            jpatchercontroller_begintransaction_localized(c, gensym("patcherattrchange"));
    }
}

void jinspector_value_setvalue(t_jinspector* x, t_attreditor* row, long ac, t_atom* av)
{
    if (!x || !row)
        return;
    // The lock is released at the end of the function, so a return added in between would leave it
    // on.
    jwind_setlockactivewindow(1);
    long type = 0, options = 0;
    jinspector_value_rowcomponent(x, row, &type, &options);
    t_object* first = first_of(x->objects);
    if (x->boxtarget) {
        eventcontext_begin(0, 0, nullptr, top_patcher_of(first));
        t_jpatchercontroller* c = controller_of(first);
        // With a controller the change goes through objectlist_setattr and can be part of the open
        // transaction; otherwise the objects are set directly.
        if (c)
            objectlist_setattr(row->objects, row->name, &c->c_ob, ac, av);
        else
            objectlist_attr_setvalueof(row->objects, row->name, ac, av);
        eventcontext_end();
    } else {
        objectlist_attr_setvalueof(row->objects, row->name, ac, av);
        // The listener hears only of changes to objects that are not boxes, and gets the
        // attribute's name, not its value.
        if (x->listener)
            object_notify(x->listener, gensym("inspectorchange"), row->name);
    }
    jwind_setlockactivewindow(0);
}

void jinspector_value_endchange(t_jinspector* x, t_attreditor*)
{
    // The editing flag makes a second call harmless to the transaction, which would otherwise be
    // ended twice.
    if (!x || !x->editing)
        return;
    t_object* first = first_of(x->objects);
    if (x->boxtarget) {
        t_jpatchercontroller* c = controller_of(first);
        long commands = 0;
        if (c) {
            // The count belongs to the transaction on top, so it has to be read before that
            // transaction is ended. It decides below whether the boxes are redrawn: a change that
            // recorded no command causes no redraw.
            commands = jpatchercontroller_toptransactioncount(c);
            jpatchercontroller_endtransaction(c);
        }
        t_atom zero;
        atom_setlong(&zero, 0);
        objectlist_attr_setvalueof(x->objects, gensym("editactive"), 1, &zero);
        if (commands > 0)
            objectlist_redraw(x->objects);
    } else if (jpatcher_is_patcher(first)) {
        if (auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(first)))
            jpatchercontroller_endtransaction(c);
    }
    x->editing = 0;
}

// Reverting is itself a full change, with a transaction of its own where there is a controller.
void jinspector_tool_revert(t_jinspector* x, t_attreditor* row)
{
    if (!row || row->revertcount < 1 || !row->revert)
        return;
    // The values are copied: a change may take new revert values.
    long n = row->revertcount;
    auto* copy = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom) * n));
    if (!copy)
        return;
    std::memcpy(copy, row->revert, sizeof(t_atom) * n);
    change_to(x, row, n, copy);
    sysmem_freeptr(copy);
}

// The default comes from the prototype dictionary of the first object's class and is then set on
// all the row's objects. Nothing happens if the prototype has no value under this name.
void jinspector_tool_default(t_jinspector* x, t_attreditor* row)
{
    t_object* o = first_of(row);
    if (!o || !row->hasdefault)
        return;
    t_dictionary* proto = dictionary_prototypefromclass(object_class(o));
    long ac = 0;
    t_atom* av = nullptr;
    if (!proto || dictionary_getatoms(proto, row->name, &ac, &av) != QOR_ERR_NONE || ac < 1)
        return;
    // The change works on a copy, and only the copy is freed; the atoms from the dictionary are
    // left alone.
    auto* copy = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom) * ac));
    if (!copy)
        return;
    std::memcpy(copy, av, sizeof(t_atom) * ac);
    change_to(x, row, ac, copy);
    sysmem_freeptr(copy);
}

// The first object that yields a named value decides; change_to then sets that value on the whole
// row, so the search stops there.
void jinspector_tool_settonamedvalue(t_jinspector* x, t_attreditor* row)
{
    if (!row || !row->objects)
        return;
    for (long i = 0; i < row->objects->count; ++i) {
        long ac = 0;
        t_atom* av = nullptr;
        char allocated = 0;
        t_object* o = row->objects->objects[i];
        if (o && defaults_attr_getvalueof(o, row->name, &ac, &av, &allocated) == QOR_ERR_NONE && av) {
            change_to(x, row, ac, av);
            if (allocated)
                sysmem_freeptr(av);
            return;
        }
        // A failed lookup may still have allocated, so its atoms are freed before the next object
        // is tried.
        if (av && allocated)
            sysmem_freeptr(av);
    }
}

// Takes the value from the first object that has the attribute frozen. The search ends with that
// object even if its frozen value can't be read.
void jinspector_tool_settofrozenvalue(t_jinspector* x, t_attreditor* row)
{
    if (!row || !row->objects)
        return;
    for (long i = 0; i < row->objects->count; ++i) {
        t_object* o = row->objects->objects[i];
        if (!o || !attrattr_long(o, row->name, "frozen"))
            continue;
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof_frozen(o, row->name, 1, &ac, &av) == QOR_ERR_NONE && av)
            change_to(x, row, ac, av);
        sysmem_freeptr(av);
        return;
    }
}

void jinspector_tool_freeze(t_jinspector* x, t_attreditor* row, long on)
{
    if (!row)
        return;
    objectlist_freeze(row->objects, row->name, on);
    // The whole row is redrawn, not just the value, because the name cell shows the frozen value
    // in braces and in its own colour.
    redraw_row(x, row);
}

t_attreditor* jinspector_tool_addinstance(t_jinspector* x)
{
    if (!x || !x->objects || x->objects->count < 1)
        return nullptr;
    char name[64];
    std::snprintf(name, sizeof name, "untitled_attr_%ld", x->untitled);
    // The number moves on before the attribute is added, so a refused name is not tried again:
    // after "untitled_attr_1" comes "untitled_attr_2" in either case.
    ++x->untitled;
    t_symbol* s = gensym(name);
    // The attribute comes first, so that no row is made for one that was refused.
    if (!objectlist_addattr(x->objects, s, gensym("atom"), 0, 0, nullptr))
        return nullptr;
    t_attreditor* row = attreditor_new(x, x->objects, s, 1, 0);
    if (row && x->dv)
        jdataview_addrow(x->dv, row);
    return row;
}

// A rename adds an attribute under the new name and deletes the old one, keeping the same row.
// Anything but a symbol, an empty name or the present name is ignored.
void jinspector_name_setvalue(t_jinspector* x, t_attreditor* row, long ac, t_atom* av)
{
    if (!x || !row || ac < 1 || !av || atom_gettype(av) != A_SYM)
        return;
    t_symbol* old = row->name;
    t_symbol* now = atom_getsym(av);
    if (now == old || empty_sym(now))
        return;
    t_object* first = first_of(row);
    // A name another attribute already has would replace that attribute.
    if (!first || object_attr_get(first, now))
        return;
    t_atom names[2];
    atom_setsym(names, old);
    atom_setsym(names + 1, now);
    // Sent while the old attribute still exists, with the old name first and the new one second.
    objectlist_notify(row->objects, gensym("attr_renamed"), names);
    long vc = 0;
    t_atom* vv = nullptr;
    // The value must be read before the old attribute is deleted. It is the first object's value
    // that is handed to the new attribute for the whole list.
    object_attr_getvalueof(first, old, &vc, &vv);
    objectlist_addattr(x->objects, now, gensym("atom"), 0, vc, vv);
    sysmem_freeptr(vv);
    objectlist_deleteattr(row->objects, old);
    // The old attribute object went with the deletion, so the row has to point at the new one
    // before it is used again.
    row->attr = object_attr_get(first, now);
    row->name = now;
    if (x->rows) {
        // This removes the key without freeing the row, which is stored again under its new name.
        // hashtab_delete would free it.
        hashtab_chuckkey(x->rows, old);
        hashtab_store_safe(x->rows, now, &row->ob);
    }
    redraw_row(x, row);
}

// Ignores attributes that are not instance attributes. The row is freed in the last step, so the
// caller must not use it afterwards.
void jinspector_tool_removeinstance(t_jinspector* x, t_attreditor* row)
{
    t_object* first = x ? first_of(x->objects) : nullptr;
    if (!row || !first || !attrattr_long(first, row->name, "instanceattr"))
        return;
    objectlist_deleteattr(x->objects, row->name);
    // The view has to let go of the row while it still exists, so this comes before the table
    // frees it.
    if (x->dv)
        jdataview_deleterow(x->dv, row);
    if (x->rows)
        hashtab_delete(x->rows, row->name);   // frees the row
}

// The caller's buffers must hold 256 bytes for the headline and 1024 for the text.
void jinspector_cell_clue(t_jinspector* x, t_symbol*, t_attreditor* row, char* headline, char* text, long* ismessage,
                          long* extra)
{
    if (extra)
        *extra = 0;
    if (ismessage)
        *ismessage = 0;
    t_object* o = first_of(row);
    if (!o)
        return;
    // No reference pages are read at run time: there is never a description.
    copy_cut(text, 1024, "No reference description available");
    copy_cut(headline, 256, object_attr_getlabel(o, row->name)->s_name);
    // In lookup mode both texts are replaced by keys, the class name and the attribute name, and
    // ismessage is 1 to tell them from text for display.
    if (x && x->cluelookupattr) {
        copy_cut(headline, 256, x->clueclass ? x->clueclass->s_name : "inspector");
        copy_cut(text, 1024, row->name->s_name);
        if (ismessage)
            *ismessage = 1;
    }
}

void jinspector_columnheaderclue(t_jinspector*, t_symbol* col, long, char* headline, char* text, long* ismessage)
{
    const char* element = col == gensym("attrname") ? "attrnameheader"
                          : col == gensym("name")   ? "nameheader"
                          : col == gensym("value")  ? "valueheader"
                                                    : nullptr;
    // For any other column the outputs are left untouched, ismessage included, so the caller
    // should set them beforehand.
    if (!element)
        return;
    copy_cut(headline, 256, "inspector");
    copy_cut(text, 1024, element);
    if (ismessage)
        *ismessage = 1;
}
