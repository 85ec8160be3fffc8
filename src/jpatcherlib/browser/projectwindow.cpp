// See the header.
#include "jpatcherlib/browser/projectwindow.h"

#include <cstdio>
#include <string>

#include "jpatcherlib/browser/projectview.h"
#include "jpatcherlib/browser/uiboxes.h"
#include "jpatcherlib/editor/jed.h"
#include "jpatcherlib/patcher/project.h"
#include "jpatcherlib/windows/filepreferences.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_menus.h"

namespace {

// Supplies the project code with its windows through a table of small adapter functions, and
// builds the project window itself. The window starts as a patcher made from a dictionary, then
// receives the project view and two hidden details boxes. Pointers to these boxes are stored in
// the project, which also serves as the view's model.
t_object* make_window(t_project* x)
{
    return projectwindow_make(&x->p_ob);
}

void edit_file(const char* name, short path)
{
    jed_openfile(name, path);
}

t_object* make_searchpath_window(t_project* x)
{
    filepreferences_initclasses();
    return filepreferences_new(&x->p_ob);
}

void show_searchpath_window(t_object* w)
{
    filepreferences_doshow(w);
}

void command_state(t_symbol* command, long state)
{
    jmenu_command_setstate(command, state);
}

// A title that stays one atom when it holds blanks.
std::string quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        // Quotes and backslashes are escaped so they cannot end the title early: My "A" becomes
        // "My \"A\"".
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

}  // namespace

QOR_BEGIN_C

void projectwindow_connect(void)
{
    // Static because the project code is handed its address, which must stay valid after this
    // function returns. The entries must keep the order of the struct's fields.
    static const t_project_windowhooks hooks = {make_window, edit_file, make_searchpath_window,
                                                show_searchpath_window, command_state};
    project_setwindowhooks(&hooks);
}

t_object* projectwindow_make(t_object* project)
{
    auto* x = reinterpret_cast<t_project*>(project);
    if (!x || !x->name)
        return nullptr;
    // Both classes of boxes must be registered before the box descriptions below name them.
    projectview_initclass();
    uiboxes_initclasses();
    const t_rect r = x->viewrect;
    // Width and height fall back separately: a stored 0 x 700 opens as 300 x 700.
    const double w = r.width > 0 ? r.width : 300;
    const double h = r.height > 0 ? r.height : 500;
    t_dictionary* d = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title %s @presentation 0 "
                                         "@toolbarid projectwindow",
                                         r.x, r.y, w, h, quoted(x->name->s_name).c_str());
    if (!d)
        return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    // Freed before the null check, so the dictionary is released on failure too.
    object_free(d);
    if (!p)
        return nullptr;
    object_attr_setlong(p, gensym("locked"), 1);
    object_attr_setlong(p, gensym("enablehscroll"), 0);
    object_attr_setlong(p, gensym("enablevscroll"), 0);
    // The project's address travels as a decimal integer, which pv_setmodel stores and model_of
    // casts back. As it is set during construction, no demonstration model is made.
    x->view = newobject_sprintf(p, "@qorclass projectview @patching_rect 0. 0. %.6f %.6f @model %lld", w, h,
                                static_cast<long long>(reinterpret_cast<t_ptr_int>(x)));
    if (!x->view) {
        object_free(p);
        return nullptr;
    }
    // At the default 300 x 500, the frame starts at 382 and ends at 502, and is 301 wide, so its
    // right and bottom edges fall just outside the window.
    x->details_frame = newobject_sprintf(p, "@qorclass panel @patching_rect 0. %.6f %.6f 120. @hidden 1 "
                                            "@bgcolor 0.87 0.894 0.917 1.",
                                         h - 118, w + 1);
    x->details_text = newobject_sprintf(p, "@qorclass markup @patching_rect 0. %.6f %.6f 119. @hidden 1 "
                                           "@fontsize 11.6 @border 8",
                                        h - 117, w + 1);
    return p;
}

QOR_END_C
