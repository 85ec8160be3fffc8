// Drops onto a patcher: which drop actions the patcher offers for the roles
// of what is dragged, and the drop handlers, which make a box at the drop
// point through the editing controller (one undoable step), paste a file,
// open a window or set a patcher colour.
//
// Patchers here are locked: a locked patcher offers only the module roles;
// the other tables serve patchers that are not locked and plug-ins that call
// the handlers.
//
// Main thread only.
#include "core/app/prototype.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "core/object/prelude.h"
#include "core/object/plugin_call.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "qor/qor.h"

namespace {

// One drop action. The selector is the message jdrag sends back for it, and a null selector marks
// an unused row. The format goes to snprintf with the item text as its one argument, so it may
// hold one %s or none. When data is set, it is interned and handed to jdrag_add; drag_file_message
// is the handler that reads its data argument, as the first word of the message.
struct Offer {
    const char* selector;
    const char* format;
    const char* data;
};

// The offers for up to two alternative roles. Roles and rows left out of an initializer are null,
// which is what the loops in matches and offer test for. The patcher table fills all five rows and
// so has no null row at its end; there the array bound ends the loop.
struct Table {
    const char* roles[2];
    Offer rows[5];
};

// Unlocked patchers of the "box" namespace: tested in this order.
const Table k_tables[] = {
    {{"message", nullptr}, {{"drag_message", "Create a message box with this message name", nullptr}}},
    {{"patcher", "helpfile"},
     {{"drag_patcher_abstraction", "Create an instance of %s as an abstraction", nullptr},
      {"drag_patcher_subpatcher", "Create a subpatcher with the contents of %s", nullptr},
      {"drag_patcher_insert", "Insert the contents of %s into the patcher", nullptr},
      {"drag_patcher_bpatcher", "Create a bpatcher with the contents of %s", nullptr},
      {"drag_patcher_open", "Open %s in a new window", nullptr}}},
    {{"object", nullptr}, {{"drag_object_new", "Create a new instance of %s", nullptr}}},
    {{"prototype", nullptr}, {{"drag_prototype", "Create a new instance of the %s prototype", nullptr}}},
    {{"clipping", nullptr},
     {{"drag_clipping_patcher", "Insert the contents of %s into the patcher", nullptr},
      {"drag_clipping_bpatcher", "Create a bpatcher with the contents of %s", nullptr}}},
    {{"imagefile", "vectorimagefile"},
     {{"drag_image_fpic", "Create an fpic object that loads %s", nullptr},
      {"drag_image_embedded", "Create an embedded image from %s", nullptr},
      {"drag_file_message", "Create a message box with 'read %s'", "read"}}},
    {{"audiofile", nullptr},
     {{"drag_audiofile_sfplay", "Create an sfplay~ object with %s", nullptr},
      {"drag_audiofile_buffer", "Create a buffer~ object with %s", nullptr},
      {"drag_file_message", "Create a message box with 'open %s'", "open"}}},
    {{"pfft_patcher", nullptr}, {{"drag_patcher_pfft", "Create a pfft~ object with %s", nullptr}}},
    {{"poly_patcher", nullptr}, {{"drag_patcher_poly", "Create a poly~ object with %s", nullptr}}},
    {{"audioplugin", nullptr},
     {{"drag_audioplugin_vst", "Create a vst~ object with %s", nullptr},
      {"drag_file_message", "Create a message box with 'plug %s'", "plug"}}},
    {{"javascript", nullptr},
     {{"drag_javascript_jsui", "Create a jsui object that loads %s", nullptr},
      {"drag_javascript_js", "Create a js object that loads %s", nullptr}}},
    {{"textfile", nullptr},
     {{"drag_text_text", "Create a text object that loads %s", nullptr},
      {"drag_file_message", "Create a message box with 'read %s'", "read"}}},
    {{"webpage", nullptr}, {{"drag_webpage_jweb", "Create a web browser object that loads %s", nullptr}}},
    {{"folder", nullptr},
     {{"drag_folder_umenu", "Create a umenu object populated with the contents of %s", nullptr},
      {"drag_folder_folder", "Create a folder object that loads %s", nullptr}}},
    {{"file", nullptr}, {{"drag_file_message", "Create a message box with 'read %s'", "read"}}},
    {{"color", nullptr},
     {{"drag_color_bg", "Set the background color", nullptr},
      {"drag_color_editingbg", "Set the editing background color", nullptr}}},
};

// These replace k_tables when the view is locked, with no fallback to the other tables. As the
// first match wins, an item with both roles is offered drag_module and not drag_patchermodule.
const Table k_locked[] = {
    {{"module", nullptr}, {{"drag_module", "Insert the contents of %s in module mode", nullptr}}},
    {{"patchermodule", nullptr}, {{"drag_patchermodule", "Create a bpatcher with %s in module mode", nullptr}}},
};

bool matches(t_object* drag, const Table& t)
{
    // One matching role is enough, so a "helpfile" item gets the same five offers as a "patcher"
    // item.
    for (const char* role : t.roles)
        if (role && jdrag_matchdragrole(drag, gensym(role), 0))
            return true;
    return false;
}

// Adds the used rows of one table to the drag, in table order, with the patcher as the object that
// handles them. Without itemtext the item's string is not asked for, which suits a format without
// %s: snprintf ignores the surplus argument.
void offer(t_jpatcher* p, t_object* drag, const Table& t, bool itemtext)
{
    const std::string item = itemtext ? jdrag_getitemstring(drag, 0, 0, nullptr) : "";
    for (const Offer& o : t.rows) {
        if (!o.selector)
            break;
        // snprintf cuts a longer description to 2299 characters and still terminates it.
        char text[2300];
        std::snprintf(text, sizeof text, o.format, item.c_str());
        jdrag_add(drag, &p->p_ob, gensym(o.selector), text, o.data ? gensym(o.data) : nullptr);
    }
}

// The view decides when it has a "locked" attribute, so two views of one patcher can give
// different answers. The patcher's own flag counts when there is no view or the view lacks the
// attribute. The patcher must not be null; jpatcher_acceptsdrag checks that first.
bool view_locked(t_jpatcher* p, t_object* view)
{
    if (view && object_attr_get(view, gensym("locked")))
        return object_attr_getlong(view, gensym("locked")) != 0;
    return p->p_locked != 0;
}

}  // namespace

QOR_BEGIN_C

t_atom_long jpatcher_acceptsdrag(t_jpatcher* p, t_object* drag, t_object* view)
{
    if (!p || !drag)
        return 0;
    // The lock test comes before the namespace test, so the module roles are offered in a locked
    // patcher whatever its class namespace is.
    if (view_locked(p, view)) {
        for (const Table& t : k_locked)
            if (matches(drag, t)) {
                offer(p, drag, t, true);
                return 1;
            }
        return 0;
    }
    // A null or empty namespace counts as "box". jpatcher_drag_object_new does the same when it
    // looks the class up, and the two must agree or an offered class would not be found at the
    // drop.
    t_symbol* ns = p->p_classnamespace && p->p_classnamespace != ps_empty ? p->p_classnamespace : ps_box;
    // Outside "box" an item is accepted only if it has the role "object" and names a class that
    // exists in that namespace; files, colours and messages are refused.
    if (ns != ps_box) {
        if (!jdrag_matchdragrole(drag, gensym("object"), 0) ||
            !class_findbyname(ns, gensym(jdrag_getitemstring(drag, 0, 0, nullptr))))
            return 0;
        // Index 2 is the "object" table. It is picked by position, so a table inserted before it
        // in k_tables means changing this index.
        offer(p, drag, k_tables[2], true);
        return 1;
    }
    // The search stops at the first match, so specific roles must stand before general ones. An
    // item with the roles "audiofile" and "file" gets the sfplay~ and buffer~ offers because
    // "audiofile" is tested earlier; with "file" first it would get just the plain "read" message.
    for (const Table& t : k_tables)
        if (matches(drag, t)) {
            // The "message" table is recognised by its first role. Its format has no place for an
            // item, and its handler takes the name from the dragged object instead of the item
            // string.
            const bool itemtext = std::strcmp(t.roles[0], "message") != 0;
            offer(p, drag, t, itemtext);
            return 1;
        }
    return 0;
}

QOR_END_C

namespace {

// Tells the view whether a drag is over it. A patcher passed in place of a view is skipped, and so
// is a view without a "dragactive" method, since the method is looked up before the call.
QOR_CALLS_PLUGIN void dragactive(t_object* view, long on)
{
    if (view && !jpatcher_is_patcher(view) && zgetfn(view, gensym("dragactive")))
        object_method(view, gensym("dragactive"), static_cast<t_ptr_int>(on));
}

}  // namespace

QOR_BEGIN_C

void jpatcher_dragenter(t_jpatcher*, t_object*, t_object* view)
{
    dragactive(view, 1);
}

void jpatcher_dragmove(t_jpatcher*, t_object*, t_object*) {}

void jpatcher_dragexit(t_jpatcher*, t_object*, t_object* view)
{
    dragactive(view, 0);
}

// Runs the chosen action with the patcher as handler and the drop point as its place; a null xy
// means 0, 0. The view is told that the drag has ended only after the action returns, so it still
// counts as active while a handler runs. This handler does that itself and does not depend on a
// dragexit.
void jpatcher_dragdrop(t_jpatcher* p, t_object* drag, t_object* view, double* xy)
{
    jdrag_process_drop(drag, &p->p_ob, view ? view : &p->p_ob, gensym("dropaction"), xy ? xy[0] : 0, xy ? xy[1] : 0);
    dragactive(view, 0);
}

QOR_END_C

namespace {

// The target for new boxes: the view if the drop has one, else the patcher itself, so that
// handlers also work when called without a view.
t_object* where(t_jpatcher* p, t_object* view)
{
    return view ? view : &p->p_ob;
}

// Object box C + X, with the item quoted or not.
struct NewObjRow {
    const char* selector;
    // The item follows this text as the argument. Where the text ends in an attribute name, as in
    // "zob.gl.slab foo @file", the item becomes that attribute's value.
    const char* classtext;
    // Chooses which of the two item strings made in drop_table is used.
    bool quoted;
};

// The movie, shader and fyx selectors have no row in k_tables, so jpatcher_acceptsdrag does not
// offer them; their handlers have to be called by other means.
constexpr NewObjRow k_newobj_rows[] = {
    {"drag_patcher_poly", "poly~", false},     {"drag_patcher_pfft", "pfft~", false},
    {"drag_audioplugin_vst", "vst~", true},    {"drag_javascript_js", "js", true},
    {"drag_text_text", "text", true},          {"drag_folder_folder", "folder", true},
    {"drag_movie_qtmovie", "zob.qt.movie @moviename", true},
    {"drag_shader_slab", "zob.gl.slab foo @file", true},
    {"drag_shader_shader", "zob.gl.shader foo @name new_shader @file", true},
    {"drag_fyxdsp", "fyx~ @fyx", true},        {"drag_fyxzob", "zob.fyx @fyx", true},
};

// Box "attribute text" with the item (quoted).
struct BoxRow {
    const char* selector;
    // Takes the quoted item at its one %s. In the umenu row more attributes follow the item, so
    // the quotes also mark where a name with spaces ends.
    const char* format;
};

constexpr BoxRow k_box_rows[] = {
    {"drag_patcher_bpatcher", "@qorclass bpatcher @embed 1 @name %s"},
    {"drag_clipping_bpatcher", "@qorclass bpatcher @embed 1 @name %s"},
    {"drag_image_fpic", "@qorclass fpic @pic %s"},
    {"drag_image_embedded", "@qorclass fpic @embed 1 @pic %s"},
    {"drag_movie_imovie", "@qorclass imovie @name %s"},
    {"drag_javascript_jsui", "@qorclass jsui @filename %s"},
    {"drag_webpage_jweb", "@qorclass jweb @url %s"},
    {"drag_folder_umenu", "@qorclass umenu @prefix %s @autopopulate 1 @depth 1"},
};

// Makes a box from attribute text at the drop and returns it, or null when the text gives no
// dictionary, so callers that go on to use the box must test it. The format must hold exactly one
// %s.
t_object* box_from_text(t_object* drag, t_object* view, const char* format, const char* item)
{
    char text[2300];
    std::snprintf(text, sizeof text, format, item);
    // The finished text is passed as an argument and not as the format. An item named "mix%d.png"
    // would otherwise have its %d read as a conversion with no value behind it.
    t_dictionary* d = dictionary_sprintf("%s", text);
    return d ? jdrag_createobject(drag, view, d, 0) : nullptr;
}

// Looks the selector up first among the object box rows, then among the attribute text rows. A
// selector found in neither makes nothing, so a new handler made with QOR_DROP_HANDLER also needs
// a row whose selector is spelled exactly like the handler's name.
QOR_CALLS_PLUGIN void drop_table(t_jpatcher* p, t_symbol* s, t_object* drag, t_ptr_int, t_object* view, void*)
{
    // Both forms are copied into strings, so neither depends on what later jdrag calls do with the
    // storage behind the returned pointers.
    const std::string quoted = jdrag_getitemstring(drag, 0, 1, nullptr);
    const std::string plain = jdrag_getitemstring(drag, 0, 0, nullptr);
    // Symbols are unique per name, so comparing pointers compares the names.
    for (const NewObjRow& r : k_newobj_rows)
        if (s == gensym(r.selector)) {
            jdrag_createnewobj(drag, where(p, view), r.classtext, (r.quoted ? quoted : plain).c_str());
            return;
        }
    for (const BoxRow& r : k_box_rows)
        if (s == gensym(r.selector)) {
            box_from_text(drag, where(p, view), r.format, quoted.c_str());
            return;
        }
}

}  // namespace

QOR_BEGIN_C

// Each table handler has its own selector; one function serves them all.
#define QOR_DROP_HANDLER(name)                                                                         \
    void jpatcher_##name(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data)       \
    {                                                                                                  \
        drop_table(p, gensym(#name), drag, i, view, data);                                             \
    }
QOR_DROP_HANDLER(drag_patcher_poly)
QOR_DROP_HANDLER(drag_patcher_pfft)
QOR_DROP_HANDLER(drag_audioplugin_vst)
QOR_DROP_HANDLER(drag_javascript_js)
QOR_DROP_HANDLER(drag_text_text)
QOR_DROP_HANDLER(drag_folder_folder)
QOR_DROP_HANDLER(drag_movie_qtmovie)
QOR_DROP_HANDLER(drag_shader_slab)
QOR_DROP_HANDLER(drag_shader_shader)
QOR_DROP_HANDLER(drag_fyxdsp)
QOR_DROP_HANDLER(drag_fyxzob)
QOR_DROP_HANDLER(drag_patcher_bpatcher)
QOR_DROP_HANDLER(drag_clipping_bpatcher)
QOR_DROP_HANDLER(drag_image_fpic)
QOR_DROP_HANDLER(drag_image_embedded)
QOR_DROP_HANDLER(drag_movie_imovie)
QOR_DROP_HANDLER(drag_javascript_jsui)
QOR_DROP_HANDLER(drag_webpage_jweb)
QOR_DROP_HANDLER(drag_folder_umenu)
#undef QOR_DROP_HANDLER

void jpatcher_drag_patcher_abstraction(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*)
{
    // The item's name itself is the class text, so the new object box is asked for an object of
    // that name.
    jdrag_createnewobj(drag, where(p, view), jdrag_getitemstring(drag, 0, 0, nullptr), "");
}

void jpatcher_drag_patcher_subpatcher(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*)
{
    // The plain name is kept for the paste below, while the box text takes the quoted form.
    const std::string item = jdrag_getitemstring(drag, 0, 0, nullptr);
    // Works in two steps: a "p" object named after the item is made first, then the file is pasted
    // into that object. If no box is made, the paste is skipped.
    t_object* box = jdrag_createnewobj(drag, where(p, view), "p", jdrag_getitemstring(drag, 0, 1, nullptr));
    if (box)
        jpatchercontroller_pastefileintoobject(jpatcher_get_controller(&p->p_ob), jbox_getobject(
                                                   reinterpret_cast<t_jbox*>(box)), gensym(item.c_str()), nullptr);
}

void jpatcher_drag_patcher_insert(t_jpatcher* p, t_object* drag, t_ptr_int, t_object*, void*)
{
    // The place comes from the drag and the view is not used. The file is pasted through the
    // patcher's controller.
    double x = 0, y = 0;
    jdrag_getlocation(drag, &x, &y);
    jpatchercontroller_pastefileat(jpatcher_get_controller(&p->p_ob), gensym(jdrag_getitemstring(drag, 0, 0, nullptr)),
                                   gensym("drag"), x, y);
}

void jpatcher_drag_patcher_open(t_jpatcher*, t_object* drag, t_ptr_int, t_object*, void*)
{
    // The object bound to "qor" opens the file, and nothing happens when none is bound. The
    // patcher that received the drop is not changed.
    auto* qor = static_cast<t_object*>(gensym("qor")->s_thing);
    if (!qor || !qor::is_object(qor))
        return;
    t_atom av[2];
    // A fresh symbol for each drop, so two opened files do not share a first argument.
    atom_setsym(av, symbol_unique());
    atom_setsym(av + 1, gensym(jdrag_getitemstring(drag, 0, 0, nullptr)));
    object_method_typed(qor, gensym("openfile"), 2, av, nullptr);
}

void jpatcher_drag_object_new(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*)
{
    const std::string item = jdrag_getitemstring(drag, 0, 0, nullptr);
    t_symbol* ns = p->p_classnamespace && p->p_classnamespace != ps_empty ? p->p_classnamespace : ps_box;
    t_class* c = class_findbyname(ns, gensym(item.c_str()));
    t_object* box = nullptr;
    // A user interface class gets a box of its own class. Any other name, including one with no
    // class in the namespace, goes into an object box.
    if (c && class_is_ui(c)) {
        box = box_from_text(drag, where(p, view), "@qorclass %s", item.c_str());
    } else {
        box = box_from_text(drag, where(p, view), "@qorclass newobj%s", "");
        // The object box is made first and its text is then put in by the view, so this step needs
        // a view that has "insertboxtext".
        if (box && view && zgetfn(view, gensym("insertboxtext")))
            object_method(view, gensym("insertboxtext"), box, item.c_str());
        return;
    }
    // Reached for user interface classes only, as the other branch has returned. These three boxes
    // hold text to type, so the view starts editing at once.
    if (box && view && (item == "newobj" || item == "message" || item == "comment") &&
        zgetfn(view, gensym("begineditbox"))) {
        t_atom a;
        atom_setobj(&a, box);
        object_method_typed(view, gensym("begineditbox"), 1, &a, nullptr);
    }
}

// A prototype dragged in (from a file browser or the prototype list): the
// item's file name without folder and suffix names it; the box of its first
// "boxes" entry is placed at the drop with "prototypename" set, so that it is
// made with the prototype's attributes and remembers where they came from.
void jpatcher_drag_prototype(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*)
{
    t_symbol* name = jdrag_getitemsymbol(drag, 0);
    if (!p || !name || name == ps_empty)
        return;
    t_dictionary* proto = nullptr;
    if (prototype_getdictionary(nullptr, name, &proto) != QOR_ERR_NONE || !proto) {
        // A failed lookup may still have filled in a dictionary, which is released here.
        if (proto)
            object_free(proto);
        return;
    }
    t_dictionary* box = nullptr;
    t_object* boxes = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    // Each test guards the next: "boxes" must be an array, it must not be empty, and its first
    // atom must hold an object before that is read as the wrapper around the "box" dictionary.
    if (dictionary_getatomarray(proto, gensym("boxes"), &boxes) == QOR_ERR_NONE && boxes &&
        atomarray_getatoms(reinterpret_cast<t_atomarray*>(boxes), &ac, &av) == QOR_ERR_NONE && ac > 0 && av &&
        atom_gettype(av) == A_OBJ) {
        auto* wrapper = static_cast<t_object*>(atom_getobj(av));
        t_object* inner = nullptr;
        if (wrapper && dictionary_getdictionary(reinterpret_cast<t_dictionary*>(wrapper), ps_box, &inner) ==
                           QOR_ERR_NONE && inner)
            box = dictionary_clone(reinterpret_cast<t_dictionary*>(inner));
    }
    // The box was cloned above, so it outlives the prototype dictionary released here. It stays
    // null if any step failed.
    object_free(proto);
    if (!box)
        return;
    // a new box: the prototype's id and place are not this one's
    dictionary_deleteentry(box, gensym("id"));
    // A name already stored in the prototype is removed first, so the box carries the name it was
    // dragged in under.
    dictionary_deleteentry(box, gensym("prototypename"));
    dictionary_appendsym(box, gensym("prototypename"), name);
    jdrag_createobject(drag, where(p, view), box, 0);
}

void jpatcher_drag_message(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*)
{
    t_symbol* name = nullptr;
    // The name comes from the dragged object's "getname", not from the item string. If the object
    // is absent or lacks that method, no box is made.
    if (t_object* o = jdrag_getobject(drag, 0); o && zgetfn(o, gensym("getname")))
        name = static_cast<t_symbol*>(object_method(o, gensym("getname")));
    if (!name)
        return;
    // Four kinds of message become boxes suited to their type; for example "int" gives a number
    // box. Any other name becomes the text of a message box, so "set" gives "@qorclass message
    // @text set".
    const std::string n = name->s_name;
    if (n == "int")
        box_from_text(drag, where(p, view), "@qorclass number%s", "");
    else if (n == "float")
        box_from_text(drag, where(p, view), "@qorclass flonum%s", "");
    else if (n == "bang")
        box_from_text(drag, where(p, view), "@qorclass button%s", "");
    else if (n == "list" || n == "anything")
        box_from_text(drag, where(p, view), "@qorclass message @text \"%s\"", "$1 $2");
    else
        box_from_text(drag, where(p, view), "@qorclass message @text %s", n.c_str());
}

void jpatcher_drag_file_message(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void* data)
{
    t_atom a;
    // The file name is one symbol atom, so a name with spaces stays a single argument.
    atom_setsym(&a, gensym(jdrag_getitemstring(drag, 0, 0, nullptr)));
    // With data "open" and the item "a.wav" the message reads "open a.wav". A caller that passes
    // no data gets "read".
    jdrag_createmessage(drag, where(p, view), data ? static_cast<t_symbol*>(data) : gensym("read"), 1, &a);
}

QOR_END_C

namespace {

void set_drag_color(t_jpatcher* p, t_object* drag, const char* attr)
{
    t_object* item = jdrag_getobject(drag, 0);
    long ac = 0;
    t_atom* av = nullptr;
    // Four atoms are needed because exactly four are passed on below. The attribute's atoms belong
    // to this function, so both exits release them.
    if (!item || object_attr_getvalueof(item, gensym("color"), &ac, &av) != QOR_ERR_NONE || ac < 4) {
        sysmem_freeptr(av);
        return;
    }
    // The colour is set through the controller, as the other edits here are, and not on the
    // patcher directly.
    jpatchercontroller_setpatcherattr(reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob)),
                                      gensym(attr), 4, av);
    sysmem_freeptr(av);
}

}  // namespace

QOR_BEGIN_C

void jpatcher_drag_color_bg(t_jpatcher* p, t_object* drag, t_ptr_int, t_object*, void*)
{
    set_drag_color(p, drag, "bgcolor");
}

void jpatcher_drag_color_editingbg(t_jpatcher* p, t_object* drag, t_ptr_int, t_object*, void*)
{
    set_drag_color(p, drag, "editing_bgcolor");
}

void jpatcher_drag_module(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data)
{
    jpatcher_drag_patcher_insert(p, drag, i, view, data);
    // The insert returns no box, so the new one is looked up as the patcher's last object; this
    // must follow the insert.
    t_object* last = jpatcher_get_lastobject(&p->p_ob);
    if (last && object_classname(last) == gensym("bpatcher")) {
        t_rect r{};
        jbox_get_rect_for_sym(last, ps_patching_rect, &r);
        // A bpatcher of 200 x 100 becomes 212 x 136. jpatcher_drag_patchermodule adds the same
        // amounts, so change both together.
        r.width += 12;
        r.height += 36;
        jbox_set_rect_for_sym(last, ps_patching_rect, &r);
        object_attr_setlong(last, gensym("modulemode"), 1);
    }
}

void jpatcher_drag_patchermodule(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*)
{
    t_object* box = box_from_text(drag, where(p, view), "@qorclass bpatcher @embed 1 @modulemode 1 @name %s",
                                  jdrag_getitemstring(drag, 0, 0, nullptr));
    if (!box)
        return;
    // without a box named "moduleinterface" in the embedded patcher the interface is 200 x 100 at 0, 0
    t_rect r{0, 0, 200, 100};
    // The size is taken from the patcher embedded in the new box. If the box has no object, or
    // that object no patcher, the default rectangle stands.
    t_object* inner = jbox_getobject(reinterpret_cast<t_jbox*>(box));
    t_object* sub = inner ? object_subpatcher(inner, nullptr, nullptr) : nullptr;
    if (sub && jpatcher_is_patcher(sub)) {
        if (t_jbox* mi = jpatcher_getnamedbox(reinterpret_cast<t_jpatcher*>(sub), gensym("moduleinterface"))) {
            // The interface is measured in the layout the embedded patcher uses, presentation or
            // patching.
            const bool pres = reinterpret_cast<t_jpatcher*>(sub)->p_presentation != 0;
            jbox_get_rect_for_sym(&mi->b_ob, pres ? ps_presentation_rect : ps_patching_rect, &r);
        }
    }
    // The present rectangle is read first so that the box keeps its position and changes only its
    // size.
    t_rect b{};
    jbox_get_rect_for_sym(box, ps_patching_rect, &b);
    // An interface of 300 x 150 at 30, 40 gives a box of 312 x 186 and an offset of -30, -40. The
    // default gives 212 x 136 and no shift.
    b.width = r.width + 12;
    b.height = r.height + 36;
    jbox_set_rect_for_sym(box, ps_patching_rect, &b);
    t_atom off[2];
    atom_setfloat(off, -r.x);
    atom_setfloat(off + 1, -r.y);
    object_attr_setvalueof(box, gensym("offset"), 2, off);
}

QOR_END_C
