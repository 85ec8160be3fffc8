// Taking the user to an object's box: object_reveal finds (and, asked to,
// opens) a view of the object's patcher; object_inspect opens the inspector
// on the objects' boxes; object_show and object_show_ifvisible reveal the
// first object and tinge the boxes in that view; object_tinge highlights
// boxes. Also the console row's "show its object". Main thread only.
#include "jpatcherlib/console/qorviewer_internal.h"

#include <algorithm>
#include <vector>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "qor/qor.h"

namespace {

constexpr long kMaxTinge = 256;   // more objects than this are tinged up to here

bool has(t_object* x, const char* selector)
{
    return x && zgetfn(x, gensym(selector)) != nullptr;
}

// The patcher an object lives in: its "#P", else, for a box, its held object's.
t_object* patcher_of(t_object* x)
{
    t_object* p = nullptr;
    object_obex_lookup(x, gensym("#P"), &p);
    if (p)
        return p;
    if (jbox_isbox(x))   // a box made outside a load keeps its patcher itself
        if (t_object* own = jbox_get_patcher(x))
            return own;
    t_class* c = object_class(x);
    const bool box = object_classname(x) == gensym("newobj") || (c && (c->c_flags & 0x10));
    if (!box)
        return nullptr;
    t_object* held = jbox_get_object(x);
    if (held && held != x)
        object_obex_lookup(held, gensym("#P"), &p);
    return p;
}

// The patcher's associated object (it answers through an out-parameter).
t_object* patcher_assoc(t_object* p)
{
    t_object* assoc = nullptr;
    if (has(p, "getassoc"))
        object_method(p, gensym("getassoc"), &assoc);
    return assoc;
}

t_object* view_in_bpatcher(t_object* p)
{
    t_object* embedded = nullptr;
    const long n = static_cast<long>(object_attr_getlong(p, gensym("numviews")));
    for (long i = 0; i < n; ++i) {
        auto* v = static_cast<t_object*>(object_method(p, gensym("getnthview"), reinterpret_cast<void*>(i)));
        if (!v)
            continue;
        t_object* holder = nullptr;   // answered through an out-parameter
        if (has(v, "getholder"))
            object_method(v, gensym("getholder"), &holder);
        if (holder && object_classname(holder) == gensym("bpatcher_holder")) {
            if (!embedded)
                embedded = v;
            continue;
        }
        return v;
    }
    t_object* view = nullptr;
    t_object* assoc = patcher_assoc(p);
    if (has(assoc, "openassoc"))
        view = static_cast<t_object*>(object_method(assoc, gensym("openassoc"), p));
    if (!view) {
        t_atom a;
        atom_setobj(&a, p);
        view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a));
    }
    return view ? view : embedded;
}

// The box showing an object: the object itself when it is a box, else the
// box its "#B" names.
t_object* box_of(t_object* x)
{
    if (!qor::is_object(x))
        return nullptr;
    if (jbox_isbox(x))
        return x;
    t_object* box = nullptr;
    object_obex_lookup(x, gensym("#B"), &box);
    return jbox_isbox(box) ? box : nullptr;
}

}  // namespace

void qorviewer_showrow(t_postrow* row)
{
    if (!row || !qor::is_object(row->object))
        return;
    t_object* text = static_cast<t_object*>(object_new(gensym("nobox"), gensym("string"), row->text ? row->text : ""));
    t_atom data;
    atom_setobj(&data, text);
    object_show(1, &row->object, &data);
    if (text)
        object_free(text);
}

QOR_BEGIN_C

t_object* object_reveal(t_object* x, long open)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!qor::is_object(x))
        return nullptr;
    t_object* p = patcher_of(x);
    if (!p)
        return nullptr;
    if (!open)
        return jpatcher_get_firstview(p);
    t_object* view = nullptr;
    if (jpatcher_containedwithin(reinterpret_cast<t_jpatcher*>(p), gensym("bpatcher"), 1))
        view = view_in_bpatcher(p);
    else
        view = jpatcher_get_firstview(p);
    t_object* assoc = patcher_assoc(p);
    if (has(assoc, "openassoc")) {
        if (auto* opened = static_cast<t_object*>(object_method(assoc, gensym("openassoc"), p)))
            return opened;
        view = nullptr;
    }
    if (view) {
        object_method(view, gensym("vis"));
        return view;
    }
    object_method(p, gensym("vis"));
    return jpatcher_get_firstview(p);
}

void object_inspect(long count, t_object** objects)
{
    if (count <= 0 || !objects)
        return;
    t_object* view = object_reveal(objects[0], 1);
    if (!view)
        return;
    std::vector<t_atom> boxes;
    for (long i = 0; i < count; ++i) {
        t_object* box = nullptr;
        if (qor::is_object(objects[i]))
            object_obex_lookup(objects[i], gensym("#B"), &box);
        if (box) {
            boxes.emplace_back();
            atom_setobj(&boxes.back(), box);
        }
    }
    if (has(view, "inspector"))
        object_method_typed(view, gensym("inspector"), static_cast<long>(boxes.size()), boxes.data(), nullptr);
}

void object_show(long count, t_object** objects, t_atom* data)
{
    if (count <= 0 || !objects)
        return;
    if (t_object* view = object_reveal(objects[0], 1))
        object_tinge(view, count, objects, data);
}

void object_show_ifvisible(long count, t_object** objects, t_atom* data)
{
    if (count <= 0 || !objects)
        return;
    if (t_object* view = object_reveal(objects[0], 0))
        object_tinge(view, count, objects, data);
}

void object_tinge(t_object* view, long count, t_object** objects, t_atom* data)
{
    if (!view || count <= 0 || !objects || !has(view, "tinge"))
        return;
    // The view highlights boxes: each object is named by its box (an object
    // that is a box stands for itself). The view reads one data atom per box,
    // so the one data atom given is repeated for each.
    std::vector<t_atom> boxes;
    for (long i = 0; i < count && static_cast<long>(boxes.size()) < kMaxTinge; ++i) {
        t_object* box = box_of(objects[i]);
        if (!box)
            continue;
        boxes.emplace_back();
        atom_setobj(&boxes.back(), box);
    }
    if (boxes.empty())
        return;
    std::vector<t_atom> datas;
    if (data)
        datas.assign(boxes.size(), *data);
    // "tinge" (count, box atoms, data atoms or null, scroll, animate, keep)
    object_method(view, gensym("tinge"), reinterpret_cast<void*>(static_cast<t_ptr_int>(boxes.size())), boxes.data(),
                  data ? datas.data() : nullptr, reinterpret_cast<void*>(1), reinterpret_cast<void*>(1), nullptr);
}

QOR_END_C
