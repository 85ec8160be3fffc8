// The console as a font-panel client window and its read-only attributes:
// "fontname", "fontface" and "fontsize" (each holds its own value),
// "fonttarget" (the console itself), the message "fontinfochanged" that makes
// the stored font the console's font (its rows laid out again for it), and
// "selectedboxes", the box of the first row selected in the active view.
// Main thread only.
#include "jpatcherlib/console/jqorwindow_internal.h"
#include "jpatcherlib/console/qorviewer_internal.h"

#include <cstddef>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "jpatcherlib/windows/fontpanel.h"
#include "qor/qor.h"

namespace {

using qor::as_method;

t_errorcode answer_object(long* ac, t_atom** av, t_object* o)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setobj(*av, o);
    return QOR_ERR_NONE;
}

t_errorcode get_fonttarget(t_jqorwindow* x, t_object*, long* ac, t_atom** av)
{
    return answer_object(ac, av, &x->ob);
}

t_errorcode get_isclient(t_jqorwindow*, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setlong(*av, 1);
    return QOR_ERR_NONE;
}

// The box of the first selected row's object; the get fails when no row is
// selected in the active view or its object is gone or has no box. With no
// active window at all the console window's own view is asked.
t_errorcode get_selectedboxes(t_jqorwindow*, t_object*, long* ac, t_atom** av)
{
    t_object* view = jqorwindow_activeview();
    if (!view)
        view = jqorwindow_getview();
    t_object* dv = jqorwindow_getdataview();
    void** rows = dv && view ? jdataview_getselectedrowsforview(dv, view) : nullptr;
    auto* row = rows && rows[0] ? static_cast<t_postrow*>(rows[0]) : nullptr;
    if (rows)
        sysmem_freeptr(rows);
    t_object* box = nullptr;
    if (!row || !qor::is_object(row->object) || object_obex_lookup(row->object, gensym("#B"), &box) != QOR_ERR_NONE ||
        !box)
        return QOR_ERR_GENERIC;
    return answer_object(ac, av, box);
}

void console_fontinfochanged(t_jqorwindow* x)
{
    jqorwindow_setfont(&x->ob, x->fontname, x->fontsize);
}

t_errorcode cmd_fontpanel(t_jqorwindow* x, t_symbol* s, long, t_atom*, t_atom* rv)
{
    const long done = s == gensym("hidefontpanel") ? fontpanel_clientwindow_hide(&x->ob)
                                                   : fontpanel_clientwindow_show(&x->ob);
    if (rv)
        atom_setlong(rv, done);
    return QOR_ERR_NONE;
}

long jqorwindow_client_en_always(t_jqorwindow*, t_symbol*)
{
    return 1;
}

}  // namespace

void jqorwindow_addclientattrs(t_class* c)
{
    constexpr long readonly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    class_addattr(c, attribute_new("fonttarget", gensym("object"), readonly, as_method(get_fonttarget), nullptr));
    class_addattr(c, attr_offset_new("fontname", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_jqorwindow, fontname)));
    class_addattr(c, attr_offset_new("fontface", gensym("char"), 0, nullptr, nullptr, offsetof(t_jqorwindow, fontface)));
    class_addattr(c, attr_offset_new("fontsize", gensym("float64"), 0, nullptr, nullptr, offsetof(t_jqorwindow, fontsize)));
    class_addattr(c, attribute_new("fontpanel_isclientwindow", gensym("char"), readonly, as_method(get_isclient),
                                   nullptr));
    class_addattr(c, attribute_new("selectedboxes", gensym("object"), readonly, as_method(get_selectedboxes), nullptr));
    qor::add_messages(c, {
        {"fontinfochanged", as_method(console_fontinfochanged), {}},
    });
    class_addcommand(c, as_method(cmd_fontpanel), as_method(jqorwindow_client_en_always), nullptr, "showfontpanel");
    class_addcommand(c, as_method(cmd_fontpanel), as_method(jqorwindow_client_en_always), nullptr, "hidefontpanel");
}

void jqorwindow_setfontinfo(t_jqorwindow* x)
{
    x->fontname = jqorwindow_fontname();
    x->fontface = 0;
    x->fontsize = jqorwindow_fontsize();
}
