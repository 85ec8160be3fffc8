// The distinct files a patcher tree is made of: patchers with a file of their
// own (one per file name) and objects whose class was loaded from a file (one
// per class name), and among those the plug-ins of other makers. The lists
// reference their items; the caller frees the list, never the items.
// Main thread.
#include "jpatcherlib/patcher/jpatcher_uniquelist.h"

#include "core/files/classproperty.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "qor/qor_class.h"
#include "qor/qor_linklist.h"
#include "qor/qor_object.h"
#include "qor/qor_patcherwalk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// True only when jpatcher_getfilepath gives a non-empty symbol; a null symbol and an empty one
// both count as no file.
bool has_file(t_jpatcher* p)
{
    t_symbol* path = jpatcher_getfilepath(p);
    return path && path->s_name[0];
}

// Linear search in which the listed item is passed as the first argument of the test and the
// candidate as the second. The list mixes patchers and other objects, so each test checks the kind
// of its first argument before reading it.
bool holds_same(t_linklist* list, bool (*same)(t_object*, t_object*), t_object* o)
{
    for (void* item : jpatcher_list_items(list))
        if (same(static_cast<t_object*>(item), o))
            return true;
    return false;
}

// The second argument is cast unchecked, so callers must pass a patcher there. Names match by
// symbol pointer, not by text.
bool same_name(t_object* a, t_object* b)
{
    return jpatcher_is_patcher(a) && reinterpret_cast<t_jpatcher*>(a)->p_name == reinterpret_cast<t_jpatcher*>(b)->p_name;
}

bool same_filename(t_object* a, t_object* b)
{
    return jpatcher_is_patcher(a) &&
           reinterpret_cast<t_jpatcher*>(a)->p_filename == reinterpret_cast<t_jpatcher*>(b)->p_filename;
}

bool same_class(t_object* a, t_object* b)
{
    return !jpatcher_is_patcher(a) && object_classname(a) == object_classname(b);
}

bool has_text_sym(t_symbol* s)
{
    return s && s->s_name[0];
}

bool from_file(t_object* o)
{
    t_class* c = o ? object_class(o) : nullptr;
    return c && class_getpath(c);
}

void walk(t_linklist* list, t_jpatcher* p, int depth)
{
    // The root is depth 0, so patchers down to depth 64 are visited and deeper nesting is cut off.
    if (!p || depth > 64)
        return;
    // A patcher whose name is already listed is not added again, but its boxes are still walked
    // below, so files used only inside it are found.
    if (has_file(p) && !holds_same(list, same_name, &p->p_ob))
        linklist_append(list, &p->p_ob);
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        auto* b = static_cast<t_jbox*>(item);
        t_object* o = jbox_getobject(b);
        if (!o)
            continue;
        if (!jpatcher_is_patcher(o) && from_file(o) && !holds_same(list, same_class, o))
            linklist_append(list, o);
        // One object can hold several subpatchers, asked for by index until none comes back, with
        // 1024 as the upper bound. The call gets a copy of the counter, so whatever it writes
        // there cannot disturb the loop.
        for (long i = 0; i < 1024; ++i) {
            long index = i;
            t_object* sub = object_subpatcher(o, &index, nullptr);
            // An object that answers with the patcher being walked would otherwise send the walk
            // back into the same patcher.
            if (!sub || sub == &p->p_ob)
                break;
            if (jpatcher_is_patcher(sub))
                walk(list, reinterpret_cast<t_jpatcher*>(sub), depth + 1);
        }
    }
}

// The name an entry of the file list sorts and shows by: a patcher's "name",
// an object's class name.
const char* entry_name(t_object* o)
{
    t_symbol* s = jpatcher_is_patcher(o) ? reinterpret_cast<t_jpatcher*>(o)->p_name : object_classname(o);
    return s ? s->s_name : "";
}

// The folder a class was loaded from, as a full path.
std::string class_folder(t_object* o)
{
    const short path = class_getpath(object_class(o));
    char full[MAX_PATH_CHARS] = {};
    // A class without a path, or a path that cannot be converted, gives an empty string; its row
    // then has no folder.
    if (!path || path_topathname(path, "", full) != 0)
        return {};
    return full;
}

}  // namespace

QOR_BEGIN_C

void jpatcher_checkunique(t_linklist* list, t_jpatcher* p)
{
    // Duplicates are judged here by p_filename, whereas walk judges them by p_name. Subpatchers
    // are not visited.
    if (!list || !p || !has_file(p) || holds_same(list, same_filename, &p->p_ob))
        return;
    linklist_append(list, &p->p_ob);
}

t_linklist* jpatcher_uniquelist(t_jpatcher* p)
{
    t_linklist* list = linklist_new();
    if (!list)
        return nullptr;
    // Makes the list a mere reference holder: without the flag, freeing it would free the live
    // patchers and objects it lists.
    linklist_flags(list, OBJ_FLAG_REF);
    walk(list, p, 0);
    return list;
}

void jpatcher_unique3rdpartyexternslist(t_linklist* list, t_object* o)
{
    if (!list || !from_file(o))
        return;
    t_class* c = object_class(o);
    t_symbol* yes = gensym("yes");
    // Either property set to the symbol "yes" keeps the class out; a missing property or another
    // value lets it through.
    if (class_getproperty(c, gensym("ybkfactoryexternal")) == yes ||
        class_getproperty(c, gensym("ybkexcludefromcollectives")) == yes)
        return;
    if (!holds_same(list, same_class, o))
        linklist_append(list, o);
}

// Nonzero means that a goes before b. Within a kind, "Zeta" precedes "alpha", because byte 90 is
// less than 97.
long jpatcher_sortbyobjectname_cb(void* a, void* b)
{
    auto* x = static_cast<t_object*>(a);
    auto* y = static_cast<t_object*>(b);
    const bool px = jpatcher_is_patcher(x), py = jpatcher_is_patcher(y);
    if (px != py)
        return px ? 1 : 0;
    return std::strcmp(entry_name(x), entry_name(y)) <= 0 ? 1 : 0;
}

char* jpatcher_listfiles_text(t_jpatcher* p)
{
    if (!p)
        return nullptr;
    t_linklist* list = jpatcher_uniquelist(p);
    if (!list)
        return nullptr;
    linklist_sort(list, jpatcher_sortbyobjectname_cb);
    // Copied after the sort, so the rows come out in sorted order.
    const std::vector<void*> items = jpatcher_list_items(list);
    struct Line {
        std::string label, path;
    };
    // Rows are gathered first and padded later, since the column width is known only once the
    // longest file name has been seen.
    std::vector<Line> lines;
    size_t width = 0;
    for (void* item : items) {
        auto* o = static_cast<t_object*>(item);
        Line line;
        if (jpatcher_is_patcher(o)) {
            auto* q = reinterpret_cast<t_jpatcher*>(o);
            const std::string file = has_text_sym(q->p_filename) ? q->p_filename->s_name : q->p_realfilepath ? q->p_realfilepath->s_name : "";
            width = std::max(width, file.size());
            line.label = "Abstraction    " + file;
            // Needs no null check: walk lists a patcher only if has_file found this path.
            line.path = jpatcher_getfilepath(q)->s_name;
        } else {
            const std::string file = std::string(object_classname(o)->s_name) + ".qzo";
            width = std::max(width, file.size());
            // "dsp64" is tested first, so an object with both methods gets the Kux64 label.
            const char* kind = zgetfn(o, gensym("dsp64")) ? "Kux64 Object   "
                               : zgetfn(o, gensym("dsp")) ? "Kux32 Object   "
                                                          : "Qor Object     ";
            line.label = kind + file;
            line.path = class_folder(o);
        }
        lines.push_back(std::move(line));
    }
    // The rows hold their own strings, so the list can go before the text is built.
    object_free(list);
    t_symbol* name = has_text_sym(p->p_name) ? p->p_name : p->p_title;
    std::string text = "Externals and subpatcher files for ";
    text += name ? name->s_name : "";
    text += ":\n";
    for (const Line& line : lines) {
        std::string row = line.label;
        // Each label prefix is 15 characters, which leaves a gap of 4 after the longest name. With
        // a width of 10 the paths start after 29 characters: a 7-character name makes a row of 22
        // and gets 7 spaces.
        if (row.size() < width + 19)
            row.append(width + 19 - row.size(), ' ');
        text += row + line.path + "\n";
    }
    // The extra byte holds the terminating zero, which the copy includes.
    char* out = sysmem_newptr(static_cast<t_ptr_int>(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

void jpatcher_listfiles(t_jpatcher* p)
{
    char* text = jpatcher_listfiles_text(p);
    if (!text)
        return;
    t_object* ed = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jed"), 0, nullptr));
    if (!ed) {
        object_error(&p->p_ob, "listfiles: no text editor to show the file list in");
        // The text belongs to this function, so it is freed on this early exit as well as after
        // the insert.
        sysmem_freeptr(text);
        return;
    }
    t_symbol* name = has_text_sym(p->p_name) ? p->p_name : p->p_title;
    const std::string title = std::string("File List (") + (name ? name->s_name : "") + ")";
    object_attr_setsym(ed, gensym("title"), gensym(title.c_str()));
    object_method(ed, gensym("inserttext"), text, gensym("utf-8"));
    sysmem_freeptr(text);
    // Cleared after the insert, as the incoming text could otherwise mark the new window as having
    // unsaved changes.
    object_attr_setlong(ed, gensym("dirty"), 0);
    object_method(ed, gensym("vis"));
}

QOR_END_C
