// The controller's commands that bring boxes into a patcher: new objects from
// box dictionaries, copy, cut and paste through the clipboard, paste of
// dictionaries, message text and files, duplicate, replace, and committing
// typed text into a box. Each records as its inverse the removal of what it
// made (and, where boxes are replaced, the re-making of what it removed).
// After a batch of boxes is made one shared step places, selects and shows
// them as the caller's flags ask.
//
// The paste offset starts at (0, 0), goes back to (0, 0) with every copy and
// grows by 15 with every paste, so successive pastes of one copy land 15, 30,
// 45 ... away from the originals.
//
// Main thread only.
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/plugin_call.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "jpatcherlib/patcher/boxsets.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_geometry.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/paste.h"
#include "jpatcherlib/patcher/jnewobj_retype.h"
#include "qor/qor.h"

namespace {

// Touching edges do not count.
// File kinds as four-character codes, first character in the high byte.
constexpr t_fourcc k_json = (t_fourcc('J') << 24) | (t_fourcc('S') << 16) | (t_fourcc('O') << 8) | t_fourcc('N');
// Used by jpatchercontroller_pastefileat to choose how binbuf_read is called for a file that isn't
// JSON.
constexpr t_fourcc k_qorb = (t_fourcc('q') << 24) | (t_fourcc('o') << 16) | (t_fourcc('r') << 8) | t_fourcc('b');

// The comparisons are strict, and avoid_collisions depends on it: once the tested area starts
// exactly at an obstacle's right edge, that obstacle no longer counts as hit and the search can go
// on.
bool intersects(const t_rect& a, const t_rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Picks the rectangle the user is looking at; without a view it is the patching one.
t_symbol* rectname_for(t_object* view)
{
    return view && object_attr_getlong(view, gensym("presentation")) ? ps_presentation_rect : ps_patching_rect;
}

// A null view or one without the method is skipped, which lets the placing code run without a
// display.
QOR_CALLS_PLUGIN void view_call(t_object* view, const char* selector, void* a, void* b)
{
    if (view && zgetfn(view, gensym(selector)))
        object_method(view, gensym(selector), a, b);
}

// The boxes a list names: new boxes are listed by their monikers once they
// are recorded, and the geometry calls read boxes.
std::vector<t_atom> resolved_boxes(t_jpatchercontroller* c, long n, t_atom* boxes)
{
    // Entries that no longer resolve are left out, so callers use the size of this list, not n,
    // and check for empty.
    std::vector<t_atom> out;
    for (long i = 0; i < n; ++i)
        if (t_object* o = jpatchercontroller_resolve(c, boxes + i)) {
            out.emplace_back();
            atom_setobj(&out.back(), o);
        }
    return out;
}

void move_new(t_jpatchercontroller* c, long n, t_atom* boxes, t_symbol* rectname, double dx, double dy)
{
    // A zero shift returns before the controller is asked to move anything.
    if (dx == 0 && dy == 0)
        return;
    jpatchercontroller_moveboxes(c, n, boxes, rectname, dx, dy);
}

// Shifts the batch to the right as one block until it overlaps no other box, so the new boxes keep
// their layout among themselves.
void avoid_collisions(t_jpatchercontroller* c, t_object* view, long n, t_atom* boxes)
{
    t_jpatcher* p = c->c_patcher;
    t_symbol* rectname = rectname_for(view);
    t_rect span{};
    std::vector<t_atom> made = resolved_boxes(c, n, boxes);
    if (made.empty() || jpatcher_boxspan(p, view, static_cast<long>(made.size()), made.data(), &span) != QOR_ERR_NONE)
        return;
    // A margin of 3 on each side keeps the batch from ending up flush against a neighbour. A batch
    // at x 100 with an obstacle ending at 130 is tested from 97, shifts by 33 and lands at 133.
    const t_rect grown{span.x - 3, span.y - 3, span.width + 6, span.height + 6};
    t_rect test = grown;
    std::vector<t_jbox*> others;
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        bool mine = false;
        // Each entry is resolved before comparing because the list may hold monikers, which would
        // not equal the box pointer. A missed match would make the batch avoid itself.
        for (long i = 0; i < n && !mine; ++i)
            mine = jpatchercontroller_resolve(c, boxes + i) == item;
        if (!mine)
            others.push_back(static_cast<t_jbox*>(item));
    }
    double dx = 0;
    // Each round jumps to the furthest right edge among the boxes hit, then tests again, since the
    // new place may touch others. The count is only a bound on the rounds.
    for (int guard = 0; guard < 10000; ++guard) {
        double right = 0;
        bool hit = false;
        for (t_jbox* b : others) {
            t_rect r{};
            if (jbox_get_rect_for_sym(&b->b_ob, rectname, &r) != QOR_ERR_NONE || !intersects(r, test))
                continue;
            // The first hit sets the value outright, because the starting 0 would win over edges
            // at negative coordinates.
            right = hit ? std::max(right, r.x + r.width) : r.x + r.width;
            hit = true;
        }
        if (!hit)
            break;
        test.x = right;
        dx = test.x - grown.x;
        // When clear space would need a shift of more than 500, the search is given up and the
        // batch stays where it was, overlap included.
        if (dx > 500) {
            dx = 0;
            break;
        }
    }
    if (dx != 0)
        move_new(c, n, boxes, rectname, dx, 0);
}

// The shared step after a batch of new boxes (the patcher's log still open).
t_errorcode process_new(t_jpatchercontroller* c, t_jundo_commandgroup* g, t_object* view, long flags)
{
    // Reads the patcher's log of new objects, so callers must not end the log before this returns.
    // The order matters: attributes and selection use the boxes themselves, then the removal is
    // recorded and the list switches to monikers, and only then are the boxes fitted, named and
    // placed.
    t_jpatcher* p = c->c_patcher;
    const bool undoing = jpatchercontroller_undoing(c) != 0;
    bool scroll = undoing || (flags & NEWOBJ_SCROLL);
    long n = 0;
    t_atom* boxes = nullptr;
    if (jpatcher_getnewobjects(p, &n, &boxes) != QOR_ERR_NONE || n <= 0) {
        // The request to edit the next box is dropped with an empty batch, so that it can't take
        // effect on some later one.
        c->c_editnextbox = 0;
        return QOR_ERR_GENERIC;
    }
    bool edit = false;
    // Typing can start in one box only, and only in these three classes; for anything else the
    // request is ignored.
    if (c->c_editnextbox && n == 1) {
        t_symbol* cls = object_classname(atom_getobj(boxes));
        edit = cls == QOR_CSYM(newobj) || cls == QOR_CSYM(message) || cls == QOR_CSYM(comment);
    }
    if (view) {
        // Boxes made while the view shows the presentation are put into it. Undo skips this step.
        if (!undoing && object_attr_getlong(view, gensym("presentation"))) {
            t_atom v;
            atom_setlong(&v, -1);
            jpatchercontroller_setattr(c, n, boxes, gensym("presentation"), 1, &v);
        }
        // A box about to be edited is not selected as well, and a locked view keeps its selection
        // unchanged.
        if ((flags & NEWOBJ_SELECT) && !object_attr_getlong(view, gensym("locked")) && !edit)
            object_attr_setvalueof(view, gensym("selectedboxes"), n, boxes);
    }
    if ((flags & NEWOBJ_BRINGTOFRONT) && !undoing)
        jpatcher_bringtofront(p, n, boxes);
    t_errorcode result = -1;
    if (g) {
        // from here on the boxes are found through their monikers
        std::vector<t_atom> monikers(static_cast<size_t>(n));
        // Two sets of monikers are made from the same boxes. The first goes into the recorded
        // command; the second replaces the entries of the local list and is freed at the end. Both
        // loops need the entries to be boxes still, so the first must run before the second
        // overwrites them.
        for (long i = 0; i < n; ++i)
            atom_setobj(&monikers[static_cast<size_t>(i)],
                        jpatcher_monikerforobject(p, static_cast<t_object*>(atom_getobj(boxes + i))));
        for (long i = 0; i < n; ++i)
            atom_setobj(boxes + i, jpatcher_monikerforobject(p, static_cast<t_object*>(atom_getobj(boxes + i))));
        result = jpatchercontroller_record(g, nullptr, gensym("removeobjects"), n, monikers.data());
    }
    if (flags & NEWOBJ_FIXWIDTH)
        for (long i = 0; i < n; ++i)
            if (t_object* o = jpatchercontroller_resolve(c, boxes + i))
                jpatchercontroller_fitbox(c, o, nullptr);
    if ((flags & NEWOBJ_PROTOTYPE) && c->c_protoname) {
        for (long i = 0; i < n; ++i)
            if (t_object* o = jpatchercontroller_resolve(c, boxes + i))
                jbox_set_prototypename(o, c->c_protoname);
        // The prototype name serves one batch and is cleared, so later boxes are not labelled with
        // it.
        c->c_protoname = nullptr;
    }
    // Placing needs a view. Its steps run in a fixed order, and the first two adjust span by hand
    // after each move so that the next step sees where the batch is now.
    if (view && ((flags & (NEWOBJ_KEEPVISIBLE | NEWOBJ_ATPOSITION | NEWOBJ_ATPASTEOFFSET)) || scroll)) {
        t_symbol* rectname = rectname_for(view);
        t_rect span{};
        std::vector<t_atom> made = resolved_boxes(c, n, boxes);
        if (!made.empty())
            jpatcher_boxspan(p, view, static_cast<long>(made.size()), made.data(), &span);
        if (flags & NEWOBJ_KEEPVISIBLE) {
            t_rect visible{};
            view_call(view, "getvisiblecanvasrect", &visible, nullptr);
            // Once the growing offset comes within 50 of the visible area's right or bottom limit
            // it starts again at 15. With an area from (0,0) to (800,600), an offset of 555
            // exceeds 550 and goes back to 15.
            if (c->c_pasteoffset[0] > visible.x + visible.width - 50 ||
                c->c_pasteoffset[1] > visible.y + visible.height - 50)
                c->c_pasteoffset[0] = c->c_pasteoffset[1] = 15;
            // A batch that is even partly visible is left alone. One wholly outside goes to the
            // visible corner plus the offset: from x 40, with the area starting at 1000 and an
            // offset of 15, dx is 975 and the batch lands at 1015.
            if (!intersects(span, visible)) {
                const double dx = visible.x - span.x + c->c_pasteoffset[0];
                const double dy = visible.y - span.y + c->c_pasteoffset[1];
                move_new(c, n, boxes, rectname, dx, dy);
                span.x += dx;
                span.y += dy;
            }
        }
        // Brings the top left corner of the whole batch to the patcher's offset, whatever
        // coordinates the boxes came with. Callers therefore have to set that offset before
        // pasting and reset it only afterwards.
        if (flags & NEWOBJ_ATPASTEOFFSET) {
            const double dx = p->p_offset[0] - span.x, dy = p->p_offset[1] - span.y;
            move_new(c, n, boxes, rectname, dx, dy);
            span.x += dx;
            span.y += dy;
        }
        // Comes after the moves above so that the view scrolls to the adjusted span.
        if (scroll)
            view_call(view, "scrollviewtoshow", &span, reinterpret_cast<void*>(1));
        // Each box is put at the same point, not the batch as a block, and keeps its size. The
        // rectangle is set on the box directly, with no command of its own.
        if (flags & NEWOBJ_ATPOSITION) {
            for (long i = 0; i < n; ++i) {
                t_object* o = jpatchercontroller_resolve(c, boxes + i);
                t_rect r{};
                if (o && jbox_get_rect_for_sym(o, rectname, &r) == QOR_ERR_NONE) {
                    r.x = c->c_position[0];
                    r.y = c->c_position[1];
                    jbox_set_rect_for_sym(o, rectname, &r);
                }
            }
        }
    }
    // Runs after the placing steps, as a shift found earlier would be undone by them.
    if (flags & NEWOBJ_AVOIDCOLLISIONS)
        avoid_collisions(c, view, n, boxes);
    // Editing starts last, when the box has its final place. The entry is resolved again because
    // by now it may be a moniker.
    if (edit && view) {
        if (t_object* o = jpatchercontroller_resolve(c, boxes)) {
            t_atom a;
            atom_setobj(&a, o);
            object_method_typed(view, gensym("begineditbox"), 1, &a, nullptr);
        }
    }
    // With a group the entries are this function's own monikers and must be freed. Without one
    // they are the boxes themselves, which must not be.
    for (long i = 0; g && i < n; ++i)
        if (atom_gettype(boxes + i) == A_OBJ && atom_getobj(boxes + i))
            object_free(atom_getobj(boxes + i));
    sysmem_freeptr(boxes);
    c->c_editnextbox = 0;
    return g ? result : -1;
}

// The first atom holds the flags; the rest are box dictionaries.
t_atom_long m_newobjects(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return -1;
    return jpatchercontroller_newobjects(c, static_cast<long>(atom_getlong(argv)), argc - 1, argv + 1);
}

// Serves both "copy" and "copycompressed"; the selector it was called by decides about
// compression.
t_atom_long m_copy(t_jpatchercontroller* c, t_symbol* s, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return -1;
    return jpatchercontroller_copyboxes(c, argc, argv, s == gensym("copycompressed"));
}

t_atom_long m_cut(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return -1;
    return jpatchercontroller_cutboxes(c, argc, argv);
}

t_errorcode paste_flags(t_jpatchercontroller* c, long flags);

// Flags are optional here and default to 0, unlike jpatchercontroller_paste, which passes its own
// set.
t_atom_long m_paste(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    return paste_flags(c, argc >= 1 && argv ? static_cast<long>(atom_getlong(argv)) : 0);
}

t_atom_long m_duplicate(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return -1;
    return jpatchercontroller_duplicateboxes(c, argc, argv);
}

// A leading integer is taken as flags, then a dictionary, then the boxes to replace. The atoms 18,
// dictionary, a, b thus give flags 18 and a count of 2; without the integer the flags are 0.
t_atom_long m_replace(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return -1;
    long flags = 0;
    if (atom_gettype(argv) == A_LONG) {
        flags = static_cast<long>(atom_getlong(argv));
        ++argv;
        --argc;
    }
    if (argc < 1 || atom_gettype(argv) != A_OBJ || !atom_getobj(argv))
        return -1;
    return jpatchercontroller_replaceboxes(c, static_cast<t_dictionary*>(atom_getobj(argv)), argc - 1, argv + 1,
                                           flags);
}

t_atom_long m_pastereplace(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return -1;
    return jpatchercontroller_pastereplaceboxes(c, argc, argv);
}

// Declared here because jpatchercontroller_entertext calls it directly; the body is at the end, in
// the same unnamed namespace.
t_atom_long m_entertext(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv);

t_errorcode paste_flags(t_jpatchercontroller* c, long flags)
{
    if (!c)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_command(c, gensym("paste"));
    t_object* clip = static_cast<t_object*>(object_new(ps_nobox, gensym("clipboard")));
    // The transaction is already open at this point, so this early return has to close it.
    if (!clip) {
        jpatchercontroller_endtransaction(c);
        return QOR_ERR_GENERIC;
    }
    // The offset advances before the clipboard's type is looked at, so it also grows when nothing
    // there can be pasted.
    c->c_pasteoffset[0] += 15;
    c->c_pasteoffset[1] += 15;
    t_errorcode result = -1;
    // JSON is preferred when the clipboard offers both formats. With neither, the result stays -1.
    if (clipboard_hasdatatype(clip, CLIPBOARD_PATCHERJSON)) {
        t_dictionary* d = nullptr;
        // The returned code tells whether the clipboard could be read, not how the paste itself
        // went.
        result = clipboard_todictionary(clip, &d);
        if (result == QOR_ERR_NONE && d) {
            jpatchercontroller_pastefromdictionary(c, d, flags);
            object_free(d);
        }
    } else if (clipboard_hasdatatype(clip, CLIPBOARD_LEGACYPATCHER)) {
        t_binbuf* b = binbuf_new();
        short whole = 0;
        result = b ? clipboard_tobinbuf(clip, b, &whole) : -1;
        if (result == QOR_ERR_NONE)
            jpatchercontroller_pastefrombinbuf(c, b, whole, flags);
        if (b)
            freeobject(reinterpret_cast<t_object*>(b));
    }
    object_free(clip);
    jpatchercontroller_endtransaction(c);
    return result;
}

}  // namespace

QOR_BEGIN_C

t_errorcode jpatchercontroller_newobjects(t_jpatchercontroller* c, long flags, long count, t_atom* dicts)
{
    // Makes one box per dictionary between opening the log and process_new, which takes the batch
    // from that log. Undoing the transaction removes the whole batch.
    if (!c)
        return QOR_ERR_GENERIC;
    t_jpatcher* p = c->c_patcher;
    jpatchercontroller_begintransaction_localized(c, gensym(count < 2 ? "insertobject" : "insertobjects"));
    jpatcher_beginlognewobjects(p);
    for (long i = 0; i < count; ++i) {
        // Works on a copy of the atom, so the caller's list stays as it was passed.
        t_atom one = dicts[i], rv;
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(p, ps_newobject, 1, &one, &rv);
    }
    process_new(c, jpatchercontroller_toptransaction(c), c->c_patcherview, flags);
    // While the keep flag is set the log stays open after the call, and whoever set the flag must
    // read it and end it.
    if (!c->c_keepnewobjects)
        jpatcher_endlognewobjects(p);
    return jpatchercontroller_endtransaction(c);
}

// Makes one box through the undoable path and returns it, or null when none was made. Once past
// the null check the function owns the given dictionary: it is freed on the failure path below,
// and otherwise goes with its wrapper.
t_object* jpatchercontroller_createobject(t_object* x, t_dictionary* box, long flags)
{
    auto* c = reinterpret_cast<t_jpatchercontroller*>(x);
    if (!c || !box)
        return nullptr;
    t_dictionary* wrapper = dictionary_new();
    if (!wrapper) {
        object_free(box);
        return nullptr;
    }
    dictionary_appenddictionary(wrapper, ps_box, reinterpret_cast<t_object*>(box));
    t_atom a;
    atom_setobj(&a, wrapper);
    // The new box is known only from the log, so newobjects is told to leave the log open. It is
    // read, then the flag is cleared and the log ended, in that order.
    c->c_keepnewobjects = 1;
    jpatchercontroller_newobjects(c, flags, 1, &a);
    long n = 0;
    t_atom* made = nullptr;
    t_object* first = nullptr;
    if (jpatcher_getnewobjects(c->c_patcher, &n, &made) == QOR_ERR_NONE && n > 0)
        first = static_cast<t_object*>(atom_getobj(made));
    // Frees the list of atoms, not the box in it.
    sysmem_freeptr(made);
    c->c_keepnewobjects = 0;
    jpatcher_endlognewobjects(c->c_patcher);
    object_free(wrapper);
    return first;
}

// On return *out is either null or a new dictionary that the caller must free. It may be set
// although the code reports an error, for instance from the search for cords, so callers in these
// commands test the dictionary, not the code.
t_errorcode jpatchercontroller_copytodictionary(t_jpatchercontroller* c, long count, t_atom* boxes,
                                                t_dictionary** out)
{
    if (out)
        *out = nullptr;
    if (!c || !out || count <= 0 || !boxes)
        return QOR_ERR_GENERIC;
    t_dictionary* d = dictionary_new();
    if (!d)
        return QOR_ERR_GENERIC;
    std::vector<t_jbox*> list;
    std::vector<t_atom> resolved;
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, boxes + i);
        if (o && jbox_isbox(o)) {
            // The same boxes are kept in two forms: pointers for writing the boxes and atoms for
            // finding the cords.
            list.push_back(reinterpret_cast<t_jbox*>(o));
            t_atom a;
            atom_setobj(&a, o);
            resolved.push_back(a);
        }
    }
    jpatcher_appendboxestodictionary(c->c_patcher, d, static_cast<long>(list.size()), list.data());
    long nl = 0;
    t_atom* lines = nullptr;
    t_errorcode err = jpatcher_getfullyconnectedlines(c->c_patcher, static_cast<long>(resolved.size()),
                                                      resolved.data(), &nl, &lines);
    std::vector<t_jpatchline*> cords;
    for (long i = 0; lines && i < nl; ++i)
        if (atom_gettype(lines + i) == A_OBJ)
            cords.push_back(static_cast<t_jpatchline*>(atom_getobj(lines + i)));
    // The cord pointers were copied out first, so the array can go; the cords stay the patcher's.
    sysmem_freeptr(lines);
    if (!cords.empty())
        err = jpatcher_appendlinestodictionary(c->c_patcher, d, static_cast<long>(cords.size()), cords.data());
    *out = d;
    return err;
}

t_errorcode jpatchercontroller_copyboxes(t_jpatchercontroller* c, long count, t_atom* boxes, long compress)
{
    if (!c)
        return QOR_ERR_GENERIC;
    // Reset before anything that could fail, so the offset starts over even when the copy does not
    // succeed.
    c->c_pasteoffset[0] = c->c_pasteoffset[1] = 0;
    t_dictionary* d = nullptr;
    t_errorcode err = jpatchercontroller_copytodictionary(c, count, boxes, &d);
    if (d) {
        jpatcher_appendappversiontodictionary(d);
        t_object* clip = static_cast<t_object*>(object_new(ps_nobox, gensym("clipboard")));
        if (clip) {
            err = clipboard_fromdictionary_compress(clip, d, compress);
            object_free(clip);
        } else {
            err = -1;
        }
        object_free(d);
    }
    return err;
}

// The boxes are copied first, while they still exist, and then removed in the same transaction.
// Since copying resets the paste offset, the first paste after a cut lands 15 away from the old
// place.
t_errorcode jpatchercontroller_cutboxes(t_jpatchercontroller* c, long count, t_atom* boxes)
{
    if (!c)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_command(c, gensym("cut"));
    jpatchercontroller_copyboxes(c, count, boxes, 0);
    jpatchercontroller_removeobjects(c, count, boxes);
    return jpatchercontroller_endtransaction(c);
}

t_errorcode jpatchercontroller_paste(t_jpatchercontroller* c)
{
    return paste_flags(c, 83);
}

t_errorcode jpatchercontroller_pasteat(t_jpatchercontroller* c, double x, double y)
{
    if (!c)
        return QOR_ERR_GENERIC;
    jpatcher_setoffset(c->c_patcher, x, y);
    // With the offset disabled, the inner paste keeps the patcher offset set on the line above
    // instead of replacing it by the running paste offset. The old state is put back afterwards,
    // so this also works inside a caller that had disabled it.
    const long old = jpatchercontroller_disableoffset(c, 1);
    const t_errorcode err = paste_flags(c, 23);
    jpatchercontroller_disableoffset(c, old);
    jpatcher_setoffset(c->c_patcher, 0, 0);
    return err;
}

// Pastes boxes from a dictionary and runs the shared step on them. The dictionary stays the
// caller's to free.
t_errorcode jpatchercontroller_pastefromdictionary(t_jpatchercontroller* c, t_dictionary* d, long flags)
{
    if (!c || !d)
        return QOR_ERR_GENERIC;
    t_jpatcher* p = c->c_patcher;
    jpatchercontroller_begintransaction(c, "pastefromdictionary");
    // When the offset is disabled the caller has set the patcher's offset already, and it must be
    // neither replaced here nor cleared at the end.
    if (!c->c_offsetdisabled)
        jpatcher_setoffset(p, c->c_pasteoffset[0], c->c_pasteoffset[1]);
    jpatcher_beginlognewobjects(p);
    const t_errorcode err = jpatcher_pastefromdictionary(p, d);
    // Has to run between the paste and the end of the log. The code returned is the paste's, not
    // that of this step.
    process_new(c, jpatchercontroller_toptransaction(c), c->c_patcherview, flags);
    jpatcher_endlognewobjects(p);
    jpatchercontroller_endtransaction(c);
    if (!c->c_offsetdisabled)
        jpatcher_setoffset(p, 0, 0);
    return err;
}

// Takes the same steps as jpatchercontroller_pastefromdictionary for message text, but returns 0
// whatever came of the paste. The whole argument is passed through to the patcher.
t_errorcode jpatchercontroller_pastefrombinbuf(t_jpatchercontroller* c, void* binbuf, long whole, long flags)
{
    if (!c || !binbuf)
        return 0;
    t_jpatcher* p = c->c_patcher;
    jpatchercontroller_begintransaction(c, "pastefrombinbuf");
    if (!c->c_offsetdisabled)
        jpatcher_setoffset(p, c->c_pasteoffset[0], c->c_pasteoffset[1]);
    jpatcher_beginlognewobjects(p);
    jpatcher_pastefrombinbuf(p, binbuf, whole);
    process_new(c, jpatchercontroller_toptransaction(c), c->c_patcherview, flags);
    jpatcher_endlognewobjects(p);
    jpatchercontroller_endtransaction(c);
    if (!c->c_offsetdisabled)
        jpatcher_setoffset(p, 0, 0);
    return 0;
}

void* jpatchercontroller_pastefileat(t_object* x, t_symbol* filename, t_symbol*, double px, double py)
{
    auto* c = reinterpret_cast<t_jpatchercontroller*>(x);
    if (!c || !filename)
        return nullptr;
    // As in jpatchercontroller_pasteat, the point becomes the patcher's offset and the running
    // offset is disabled, and both are put back whether or not a file was found.
    jpatcher_setoffset(c->c_patcher, px, py);
    const long old = jpatchercontroller_disableoffset(c, 1);
    char name[MAX_PATH_CHARS];
    std::strncpy(name, filename->s_name, sizeof name - 1);
    // strncpy writes no terminator when the name fills the buffer, so one is set here; longer
    // names are cut.
    name[sizeof name - 1] = 0;
    short path = 0;
    t_fourcc type = 0;
    t_fourcc types[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(types, 1, &ntypes);
    if (locatefile_extended(name, &path, &type, types, ntypes) == 0) {
        if (type == k_json) {
            t_dictionary* d = nullptr;
            if (dictionary_read(name, path, &d) == QOR_ERR_NONE && d) {
                t_object* inner = nullptr;
                // Only the patcher dictionary inside the file is pasted. It belongs to d, so d is
                // freed after the paste.
                if (dictionary_getdictionary(d, ps_patcher, &inner) == QOR_ERR_NONE && inner)
                    jpatchercontroller_pastefromdictionary(c, reinterpret_cast<t_dictionary*>(inner), 23);
                object_free(d);
            }
        } else if (t_binbuf* b = binbuf_new()) {
            // Anything that isn't JSON is tried as message text; a file that can't be read pastes
            // nothing.
            if (binbuf_read(b, name, path, type == k_qorb ? 1 : 0) == 0)
                jpatchercontroller_pastefrombinbuf(c, b, 1, 23);
            freeobject(reinterpret_cast<t_object*>(b));
        }
    }
    jpatchercontroller_disableoffset(c, old);
    jpatcher_setoffset(c->c_patcher, 0, 0);
    return nullptr;
}

// Pastes the file at (0, 0) into each subpatcher of an object, through that subpatcher's own
// controller, so undo is recorded there. Subpatchers without a controller are passed over.
void* jpatchercontroller_pastefileintoobject(t_object*, t_object* o, t_symbol* filename, void*)
{
    if (!o || !filename)
        return nullptr;
    // object_subpatcher moves the index on to the next subpatcher itself
    for (long i = 0; i < 1024;) {
        t_object* sub = object_subpatcher(o, &i, nullptr);
        // The end of the subpatchers stops the loop; the 1024 is only an upper bound.
        if (!sub || !jpatcher_is_patcher(sub))
            break;
        if (t_object* sc = jpatcher_get_controller(sub))
            jpatchercontroller_pastefileat(sc, filename, nullptr, 0, 0);
    }
    return nullptr;
}

// Goes straight to the patcher and opens no transaction of its own.
void* jpatchercontroller_connectobjects(t_object* x, t_object* box1, long outlet, t_object* box2, long inlet)
{
    auto* c = reinterpret_cast<t_jpatchercontroller*>(x);
    if (c)
        jpatcher_connectobj(c->c_patcher, box1, outlet, box2, inlet, 0, 0, 0);
    return nullptr;
}

// Copies through a dictionary and leaves both the clipboard and the running paste offset alone, so
// a duplicate lands 15 from its original however many pastes came before.
t_errorcode jpatchercontroller_duplicateboxes(t_jpatchercontroller* c, long count, t_atom* boxes)
{
    if (!c)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_command(c, gensym("dup"));
    t_dictionary* d = nullptr;
    t_errorcode err = jpatchercontroller_copytodictionary(c, count, boxes, &d);
    if (d) {
        const long old = c->c_offsetdisabled;
        // If a caller has already disabled the offset, the patcher offset it chose is used instead
        // of 15.
        if (!old)
            jpatcher_setoffset(c->c_patcher, 15, 15);
        c->c_offsetdisabled = 1;
        err = jpatchercontroller_pastefromdictionary(c, d, 17);
        jpatcher_setoffset(c->c_patcher, 0, 0);
        c->c_offsetdisabled = old;
        object_free(d);
    }
    jpatchercontroller_endtransaction(c);
    return err;
}

// Undo needs two parts in one transaction: the saved old boxes, to make them again, and the
// removal of the new ones, which process_new records. If saving fails, nothing is replaced.
t_errorcode jpatchercontroller_replaceboxes(t_jpatchercontroller* c, t_dictionary* d, long count, t_atom* boxes,
                                            long flags)
{
    if (!c || !d || count < 1 || !boxes)
        return QOR_ERR_GENERIC;
    t_jpatcher* p = c->c_patcher;
    jpatchercontroller_begintransaction_localized(c, gensym("replace"));
    t_errorcode err = jpatchercontroller_saveboxes(c, jpatchercontroller_toptransaction(c), count, boxes);
    if (err == QOR_ERR_NONE) {
        jpatcher_beginlognewobjects(p);
        // The patcher's replace expects the dictionary first and the boxes after it, hence one
        // atom more than count: two boxes make a list of three.
        std::vector<t_atom> av(static_cast<size_t>(count) + 1);
        atom_setobj(&av[0], d);
        std::copy(boxes, boxes + count, av.begin() + 1);
        err = jpatcher_replace(p, gensym("replace"), count + 1, av.data());
        process_new(c, jpatchercontroller_toptransaction(c), c->c_patcherview, flags);
        jpatcher_endlognewobjects(p);
    }
    jpatchercontroller_endtransaction(c);
    return err;
}

// Works only from clipboard data that can be read as a dictionary; otherwise the boxes stay and -1
// is returned.
t_errorcode jpatchercontroller_pastereplaceboxes(t_jpatchercontroller* c, long count, t_atom* boxes)
{
    if (!c)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_command(c, gensym("pastereplace"));
    t_errorcode err = -1;
    if (t_object* clip = static_cast<t_object*>(object_new(ps_nobox, gensym("clipboard")))) {
        t_dictionary* d = nullptr;
        if (clipboard_todictionary(clip, &d) == QOR_ERR_NONE && d) {
            err = jpatchercontroller_replaceboxes(c, d, count, boxes, 18);
            object_free(d);
        }
        object_free(clip);
    }
    jpatchercontroller_endtransaction(c);
    return err;
}

// Takes two snapshots before typing starts, because only the finished text shows which is needed:
// the whole box, in case the text makes a new one, or just its rectangles and text. m_entertext
// uses one of them and frees the other.
t_errorcode jpatchercontroller_beginentertext(t_jpatchercontroller* c, t_atom* box)
{
    if (!c || !box)
        return QOR_ERR_GENERIC;
    // Groups left from an earlier edit are freed before the pointers are overwritten just below.
    if (c->c_pendingboxgroup)
        object_free(c->c_pendingboxgroup);
    if (c->c_pendingtextgroup)
        object_free(c->c_pendingtextgroup);
    c->c_pendingboxgroup = jundo_commandgroup_new("savebox");
    c->c_pendingtextgroup = jundo_commandgroup_new("savetext");
    if (c->c_pendingboxgroup)
        jpatchercontroller_saveboxes(c, c->c_pendingboxgroup, 1, box);
    if (!c->c_pendingtextgroup)
        return QOR_ERR_GENERIC;
    // Both rectangles are saved because fitting the box after the edit may change either.
    jpatchercontroller_saveboxrects_into(c, c->c_pendingtextgroup, ps_patching_rect, 1, box);
    jpatchercontroller_saveboxrects_into(c, c->c_pendingtextgroup, ps_presentation_rect, 1, box);
    return jpatchercontroller_savetext(c, c->c_pendingtextgroup, box);
}

t_errorcode jpatchercontroller_entertext(t_jpatchercontroller* c, t_atom* box, long fixwidth, const char* text)
{
    if (!c || !box || !jpatchercontroller_resolve(c, box))
        return QOR_ERR_GENERIC;
    t_atom av[3];
    av[0] = *box;
    atom_setlong(av + 1, fixwidth);
    // Without a text the third atom is left out, and the handler then uses what the box's text
    // field already holds.
    t_string* s = text ? string_new(text) : nullptr;
    if (s)
        atom_setobj(av + 2, s);
    eventcontext_begin(2, 769, nullptr, &c->c_patcher->p_ob);
    const t_atom_long result = m_entertext(c, gensym("entertext"), s ? 3 : 2, av);
    eventcontext_end();
    // Freed only after the handler has returned, since it reads the characters straight from this
    // string.
    if (s)
        object_free(s);
    return static_cast<t_errorcode>(result);
}

// Holds for one batch: process_new clears the request whether or not a box could be edited.
void jpatchercontroller_setautoeditnextbox(t_jpatchercontroller* c)
{
    if (c)
        c->c_editnextbox = 1;
}

// Whoever sets this must also end the patcher's log, as jpatchercontroller_createobject does.
void jpatchercontroller_setkeepnewobjects(t_jpatchercontroller* c, long flag)
{
    if (c)
        c->c_keepnewobjects = flag;
}

// Takes effect only in a batch whose flags include NEWOBJ_PROTOTYPE; until such a batch uses it,
// the name stays set.
void jpatchercontroller_setprotoname(t_jpatchercontroller* c, t_symbol* name)
{
    if (c)
        c->c_protoname = name;
}

// Read by process_new when the flags include NEWOBJ_ATPOSITION.
void jpatchercontroller_setposition(t_jpatchercontroller* c, double x, double y)
{
    if (c) {
        c->c_position[0] = x;
        c->c_position[1] = y;
    }
}

void jpatchercontroller_paste_addmethods(t_class* cls)
{
    qor::add_messages(cls, {
        {"newobjects", qor::as_method(m_newobjects), {A_GIMME}},
        {"copy", qor::as_method(m_copy), {A_GIMME}},
        {"copycompressed", qor::as_method(m_copy), {A_GIMME}},
        {"cut", qor::as_method(m_cut), {A_GIMME}},
        {"paste", qor::as_method(m_paste), {A_GIMME}},
        {"pastereplace", qor::as_method(m_pastereplace), {A_GIMME}},
        {"replace", qor::as_method(m_replace), {A_GIMME}},
        {"duplicate", qor::as_method(m_duplicate), {A_GIMME}},
        {"entertext", qor::as_method(m_entertext), {A_GIMME}},
    });
}

QOR_END_C

namespace {

// Ends an edit of a box's text. Entering text either makes a new box or changes the old one in
// place, and each outcome needs its own snapshot for undo.
t_atom_long m_entertext(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 2 || !argv)
        return -1;
    t_object* o = jpatchercontroller_resolve(c, argv);
    if (!o || !jbox_isbox(o))
        return -1;
    t_jpatcher* p = c->c_patcher;
    const long fixwidth = static_cast<long>(atom_getlong(argv + 1));
    // If no edit was begun beforehand, the snapshots are taken now, while the box is still
    // unchanged.
    if (!c->c_pendingboxgroup || !c->c_pendingtextgroup)
        jpatchercontroller_beginentertext(c, argv);
    jpatchercontroller_begintransaction_localized(c, gensym("typing"));
    // The log is opened before the text is entered because it is what shows afterwards whether a
    // new box was made.
    jpatcher_beginlognewobjects(p);
    const char* text = nullptr;
    if (argc >= 3 && atom_gettype(argv + 2) == A_OBJ && atom_getobj(argv + 2) &&
        object_classname(atom_getobj(argv + 2)) == gensym("string"))
        text = string_getptr(static_cast<t_string*>(atom_getobj(argv + 2)));
    t_object* tf = reinterpret_cast<t_jbox*>(o)->b_textfield;
    if (tf) {
        // The text goes into the field first, since "enter" then makes the box act on it. With no
        // text given, the field's own content is entered.
        if (text)
            object_method(tf, gensym("settext"), text);
        if (zgetfn(o, gensym("enter")))
            object_method(o, gensym("enter"));
    } else if (text && object_classname(o) == QOR_CSYM(newobj)) {
        // no text field (a program without a display): the text goes to the box directly
        jnewobj_retype(reinterpret_cast<t_jbox*>(o), text);
    }
    t_jundo_commandgroup* g = jpatchercontroller_toptransaction(c);
    // Entries in the log mean that entering the text made a box, so the whole old box is what undo
    // must bring back. process_new adds the removal of the new one.
    if (jpatcher_getnewobjectssize(p) > 0) {
        if (c->c_pendingboxgroup) {
            jundo_commandgroup_push(g, &c->c_pendingboxgroup->g_ob);
            // The pushed group now belongs to the transaction. Clearing the pointer keeps the
            // cleanup at the end from freeing it a second time.
            c->c_pendingboxgroup = nullptr;
        }
        process_new(c, g, c->c_patcherview, fixwidth ? NEWOBJ_FIXWIDTH : 0);
    } else {
        if (c->c_pendingtextgroup) {
            // The box was changed in place, so its old text and rectangles are enough. They were
            // saved before the fitting below, which undo therefore covers too.
            jundo_commandgroup_push(g, &c->c_pendingtextgroup->g_ob);
            c->c_pendingtextgroup = nullptr;
        }
        if (fixwidth) {
            // Resolved afresh instead of reusing o, as entering the text ran the box's own code in
            // between.
            if (t_object* again = jpatchercontroller_resolve(c, argv))
                jpatchercontroller_fitbox(c, again, c->c_patcherview);
        }
    }
    jpatcher_endlognewobjects(p);
    const t_errorcode result = jpatchercontroller_endtransaction(c);
    // At most one snapshot was handed over; what is left is freed here, and both pointers end null
    // so that the next edit takes new ones.
    if (c->c_pendingboxgroup)
        object_free(c->c_pendingboxgroup);
    if (c->c_pendingtextgroup)
        object_free(c->c_pendingtextgroup);
    c->c_pendingboxgroup = c->c_pendingtextgroup = nullptr;
    return result;
}

}  // namespace
