// Finding and naming boxes: walking the boxes and patchers of a tree,
// finding boxes by id, scripting name, name path ("sub::gain"), class or
// text, monikers (dictionaries that name a box or a cord by ids), unique
// scripting names, and sending a message to a box or its object.
//
// Main thread. Name buffers grow as needed: names of any length are handled.
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/jpatcher.h"
#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor.h"

namespace {

// The subpatcher `index` of an object through its "subpatcher" method, in
// either of the method's two forms.
QOR_CALLS_PLUGIN t_object* subpatcher_of(t_object* o, long index)
{
    // The object's class decides which form is called, by the type of the method's first argument;
    // an object without the method has no subpatchers, so callers may pass whatever a box holds,
    // null included.
    t_messlist* m = o ? class_mess(object_class(o), ps_subpatcher) : nullptr;
    if (!m || !m->m_fun)
        return nullptr;
    // This form takes the index as an atom and gives the subpatcher back in rv. rv is set to a
    // null object first, so a method that leaves it untouched answers null here.
    if (m->m_type[0] == A_GIMMEBACK) {
        t_atom av, rv;
        atom_setlong(&av, index);
        atom_setobj(&rv, nullptr);
        using fn = t_errorcode (*)(void*, t_symbol*, long, t_atom*, t_atom*);
        fn_cast<fn>(m->m_fun)(o, ps_subpatcher, 1, &av, &rv);
        return atom_gettype(&rv) == A_OBJ ? jp_obj(&rv) : nullptr;
    }
    using fn = void* (*)(void*, t_ptr_int, void*);
    // The other form takes the index as a plain pointer-sized integer and answers the subpatcher
    // directly; the third argument is not needed for that and is passed as null.
    return static_cast<t_object*>(fn_cast<fn>(m->m_fun)(o, index, nullptr));
}

// Comparing pointers is enough for a class name, as gensym gives one symbol for each text.
bool is_poly(t_object* o)
{
    return o && object_classname(o) == gensym("poly~");
}

// name.N with N a positive decimal number: the position of the '.', else npos.
size_t instance_split(const std::string& s, long* n)
{
    // Runs from the last character down to index 1, so a '.' in first place is not tried and the
    // part before the split is not empty. For "voice.3" the '.' at 5 gives 5 with n = 3.
    for (size_t i = s.size(); i-- > 1;) {
        if (s[i] != '.')
            continue;
        const std::string digits = s.substr(i + 1);
        // A '.' further left has another '.' among its digits and fails here, so just the last '.'
        // of a name can qualify: "a.3.b" gives npos.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const long v = std::strtol(digits.c_str(), nullptr, 10);
        // Instances count from 1, so "voice.0" is no instance name.
        if (v <= 0)
            continue;
        *n = v;
        return i;
    }
    return std::string::npos;
}

// Prepares text for the comparisons of jpatcher_find. Needle and candidate both pass through it
// with the same flags, so they are cut and folded alike; a null text becomes an empty one, and
// 0x10000 keeps the case.
std::string lowered(const char* s, long flags)
{
    std::string out(s ? s : "");
    if (out.size() > 2047)
        out.resize(2047);
    if (!(flags & 0x10000))
        for (char& c : out)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One box of a touched-mark clear: the class of what the box holds loses the mark.
long touchedflag_clear_step(void*, t_object* box)
{
    jbox_set_touchedflag(reinterpret_cast<t_jbox*>(box), 0);
    return 0;
}

}  // namespace

QOR_BEGIN_C

// --- walking ------------------------------------------------------------------------

QOR_CALLS_PLUGIN t_object* jpatcher_iterate(t_jpatcher* p, t_jpatcher_iterfn fn, void* data, long flags, t_object** result)
{
    // The two ways to stop are told apart by the caller: a stop at a box answers null with the box
    // in *result, a stop at the patcher itself (flag 16) answers the patcher and leaves *result
    // null. Both null means that the walk ran to its end.
    if (result)
        *result = nullptr;
    if (!p || !fn)
        return nullptr;
    if ((flags & 16) && fn(data, &p->p_ob))
        return &p->p_ob;
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        auto* b = static_cast<t_jbox*>(item);
        t_object* o = b->b_object;
        // Flag 4 gives fn the box; without it fn gets the object in the box, or the box when it
        // holds none.
        t_object* arg = (flags & 4) ? &b->b_ob : (o ? o : &b->b_ob);
        // Flag 2 leaves out boxes that hold no object, but it has no effect together with flag 4.
        // A skipped box has nothing to descend into either.
        const bool skip = !(flags & 4) && !o && (flags & 2);
        if (!skip && fn(data, arg)) {
            if (result)
                *result = &b->b_ob;
            return nullptr;
        }
        if ((flags & 1) && o) {
            // The subpatchers are asked for by rising index until the object answers null; the
            // bound ends the loop for an object that answers every index.
            for (long i = 0; i < 1024; ++i) {
                t_object* sub = subpatcher_of(o, i);
                if (!sub)
                    break;
                // An answer that is not a patcher is passed over, not taken as the end, so later
                // indexes are still tried.
                if (!jpatcher_is_patcher(sub))
                    continue;
                auto* sp = reinterpret_cast<t_jpatcher*>(sub);
                if ((flags & 8) && sp->p_classnamespace != ps_box)
                    continue;
                t_object* stop = nullptr;
                t_object* self = jpatcher_iterate(sp, fn, data, flags, &stop);
                // The inner walk may have stopped at a box or at its own patcher. Either way
                // *result becomes the box at this level, not the inner one: if fn stops at a box
                // inside the subpatcher held by box A, the outermost caller gets A.
                if (stop || self) {
                    if (result)
                        *result = &b->b_ob;
                    return nullptr;
                }
            }
        }
    }
    return nullptr;
}

// One patcher of a walk and the patchers below it; the visited table, when
// given, keeps each patcher to one visit.
QOR_CALLS_PLUGIN static long traverse_tree(t_jpatcher* p, t_jpatcher_traversefn fn, void* data, long* result, long flags,
                          t_hashtab* table)
{
    if (result)
        *result = 0;
    if (!p || !fn)
        return 0;
    // Flag 2 picks the order: without it a patcher is called before those below it, with it after
    // them. In the first order a non-zero answer also keeps the walk out of everything below p.
    if (!(flags & 2)) {
        const long r = fn(p, data);
        if (result)
            *result = r;
        if (r)
            return r;
    }
    long r = jpatcher_subtraverse(p, fn, data, flags, table);
    if (result && r)
        *result = r;
    // In the bottom-up order p is called last, and not at all when a patcher below it has stopped
    // the walk.
    if (!r && (flags & 2)) {
        r = fn(p, data);
        if (result)
            *result = r;
    }
    return r;
}

// Calls fn for the patchers below p but not for p itself, and recurses through traverse_tree,
// which adds the call for each patcher found. A non-zero answer ends the walk unless flag 4 is
// set; then the remaining subpatchers are still visited and the final answer is 0.
QOR_CALLS_PLUGIN long jpatcher_subtraverse(t_jpatcher* p, t_jpatcher_traversefn fn, void* data, long flags,
                                           t_hashtab* table)
{
    if (!p || !fn)
        return 0;
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        t_object* o = static_cast<t_jbox*>(item)->b_object;
        for (long i = 0; o && i < 1024; ++i) {
            t_object* sub = subpatcher_of(o, i);
            if (!sub)
                break;
            if (!jpatcher_is_patcher(sub))
                continue;
            auto* sp = reinterpret_cast<t_jpatcher*>(sub);
            // Flag 1 leaves out a patcher with a p_vol, and with it everything inside it, since
            // the descent happens further down.
            if ((flags & 1) && sp->p_vol)
                continue;
            if (table) {
                // The table is keyed by symbols, so the patcher's address is cast to stand as the
                // key and is not to be read as a symbol. It is stored before the descent, so
                // meeting the same patcher again further down does not start it over.
                t_symbol* key = reinterpret_cast<t_symbol*>(sp);
                t_atom_long seen = 0;
                if (hashtab_lookuplong(table, key, &seen) == QOR_ERR_NONE)
                    continue;
                hashtab_storelong(table, key, 1);
            }
            long inner = 0;
            const long answer = traverse_tree(sp, fn, data, &inner, flags, table);
            if (answer && !(flags & 4))
                return answer;
        }
    }
    return 0;
}

// Walks without a visited table, so a patcher that can be reached in two ways is called twice;
// jpatcher_traverseunique is the walk that prevents this.
QOR_CALLS_PLUGIN long jpatcher_traverse_flags(t_jpatcher* p, t_jpatcher_traversefn fn, void* data, long* result, long flags)
{
    return traverse_tree(p, fn, data, result, flags, nullptr);
}

// Calls p before the patchers below it and stops at the first non-zero answer. The caller owns the
// table, and its marks outlast the call: a second walk with the same table skips what the first
// one saw. Without a table nothing is skipped. *result is written just on a stop, so the caller
// sets it beforehand.
QOR_CALLS_PLUGIN long jpatcher_traverseunique(t_jpatcher* p, t_jpatcher_traversefn fn, void* data, t_hashtab* visited, long* result)
{
    if (!p || !fn)
        return 0;
    // The table is keyed by the patcher's address: each patcher is called once per walk.
    t_symbol* key = reinterpret_cast<t_symbol*>(p);
    t_atom_long seen = 0;
    if (visited && hashtab_lookuplong(visited, key, &seen) == QOR_ERR_NONE)
        return 0;
    // Marked before fn and the descent, so that a patcher reached again from below is recognised.
    if (visited)
        hashtab_storelong(visited, key, 1);
    if (const long r = fn(p, data)) {
        if (result)
            *result = r;
        return r;
    }
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        t_object* o = static_cast<t_jbox*>(item)->b_object;
        for (long i = 0; o && i < 1024; ++i) {
            t_object* sub = subpatcher_of(o, i);
            if (!sub)
                break;
            if (!jpatcher_is_patcher(sub))
                continue;
            if (const long r = jpatcher_traverseunique(reinterpret_cast<t_jpatcher*>(sub), fn, data, visited, result))
                return r;
        }
    }
    return 0;
}

// Zeroes p_visited in p and in each patcher found below it, going through the same index loop as
// the walks above. This field is separate from the visited tables, which are left as they are.
void jpatcher_clearvisited(t_jpatcher* p)
{
    if (!p)
        return;
    p->p_visited = 0;
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        t_object* o = static_cast<t_jbox*>(item)->b_object;
        for (long i = 0; o && i < 1024; ++i) {
            t_object* sub = subpatcher_of(o, i);
            if (!sub)
                break;
            if (jpatcher_is_patcher(sub))
                jpatcher_clearvisited(reinterpret_cast<t_jpatcher*>(sub));
        }
    }
}

void jpatcher_traverseclear(t_jpatcher* p)
{
    jpatcher_clearvisited(p);
}

// --- the touched mark of box classes ---------------------------------------------------

long class_touchedflag_get(t_class* c)
{
    return c && (c->c_flags & CLASS_FLAG_TOUCHED) ? 1 : 0;
}

// The mark is a bit of the class, so setting it through one box shows on all boxes whose objects
// share that class.
void class_touchedflag_set(t_class* c)
{
    if (c)
        c->c_flags |= CLASS_FLAG_TOUCHED;
}

void class_touchedflag_clear(t_class* c)
{
    // The cast comes before the inversion: inverting a 32-bit unsigned constant and widening it
    // afterwards would leave the upper half of the mask zero, and the flags there would be cleared
    // as well.
    if (c)
        c->c_flags &= ~static_cast<t_int64>(CLASS_FLAG_TOUCHED);
}

long jbox_get_touchedflag(t_jbox* b)
{
    // A box that holds no object stands for itself, so its own class carries the mark.
    // jbox_set_touchedflag makes the same choice, and the two have to agree for a set mark to be
    // read back.
    t_object* o = b ? (b->b_object ? b->b_object : &b->b_ob) : nullptr;
    return o ? class_touchedflag_get(object_class(o)) : 0;
}

void jbox_set_touchedflag(t_jbox* b, long flag)
{
    t_object* o = b ? (b->b_object ? b->b_object : &b->b_ob) : nullptr;
    if (!o)
        return;
    if (flag)
        class_touchedflag_set(object_class(o));
    else
        class_touchedflag_clear(object_class(o));
}

void jpatcher_touchedflag_clear(t_jpatcher* p)
{
    if (!p)
        return;
    // deep walk over boxes (flags 1 | 4); the step answers 0 so that every box is seen
    jpatcher_iterate(p, &touchedflag_clear_step, nullptr, 1 | 4, nullptr);
}

// With flags 0 the walk goes from the top down, enters patchers with a p_vol too, and ends at the
// first non-zero answer.
long jpatcher_traverse(t_jpatcher* p, t_jpatcher_traversefn fn, void* data, long* result)
{
    return jpatcher_traverse_flags(p, fn, data, result, 0);
}

// --- looking up ---------------------------------------------------------------------------

t_jpatcher* jpatcher_subpatcherfrombox(t_jbox* b)
{
    // A null box is accepted, which lets the path walks below pass on a failed lookup and test
    // just the patcher that comes back.
    if (!b || !b->b_object)
        return nullptr;
    if (jpatcher_is_patcher(b->b_object))
        return reinterpret_cast<t_jpatcher*>(b->b_object);
    // A poly~ is not a patcher itself, so its first instance stands for it; another one is reached
    // through the "name.N" form in by_instance.
    if (is_poly(b->b_object)) {
        t_object* first = subpatcher_of(b->b_object, 0);
        return jpatcher_is_patcher(first) ? reinterpret_cast<t_jpatcher*>(first) : nullptr;
    }
    return nullptr;
}

// Finds a box by id or by scripting name, and understands "base.N" for instance N of a poly~.
// *instance is set when that instance exists and is null otherwise, also when the plain text
// matched.
static t_jbox* by_instance(t_jpatcher* p, t_symbol* s, t_jpatcher** instance, bool byid)
{
    if (instance)
        *instance = nullptr;
    if (!p || !s)
        return nullptr;
    // The whole text is tried first, so a box really named "gain.2" is found before the text is
    // read as instance 2 of "gain".
    t_jbox* b = byid ? jpatcher_getboxfromid(p, s) : jpatcher_getnamedbox(p, s);
    if (b)
        return b;
    long n = 0;
    const std::string text = s->s_name;
    const size_t dot = instance_split(text, &n);
    if (dot == std::string::npos)
        return nullptr;
    t_symbol* base = gensym(text.substr(0, dot).c_str());
    b = byid ? jpatcher_getboxfromid(p, base) : jpatcher_getnamedbox(p, base);
    if (!b)
        return nullptr;
    // N counts from 1 but the subpatcher index from 0: "voice.3" asks the box "voice" for index 2.
    t_object* sub = is_poly(b->b_object) ? subpatcher_of(b->b_object, n - 1) : nullptr;
    if (instance && jpatcher_is_patcher(sub))
        *instance = reinterpret_cast<t_jpatcher*>(sub);
    // The two lookups differ when the instance does not exist: by id there is no answer, by name
    // the base box is still answered, with *instance null.
    if (byid && !jpatcher_is_patcher(sub))
        return nullptr;
    return b;
}

t_jbox* jpatcher_getboxfromid_ex(t_jpatcher* p, t_symbol* id, t_jpatcher** instance)
{
    return by_instance(p, id, instance, true);
}

t_jbox* jpatcher_getnamedbox_ex(t_jpatcher* p, t_symbol* name, t_jpatcher** instance)
{
    return by_instance(p, name, instance, false);
}

// Splits a name path at runs of ':' into a new null-terminated array written
// to *out (null on failure). A part longer than 511 characters or a path of
// more than 255 parts is refused rather than cut.
t_errorcode jpatcher_namepath_symarray_new(t_symbol* name, t_symbol*** out)
{
    if (!out)
        return QOR_ERR_INVALID_PTR;
    *out = nullptr;
    if (!name)
        return QOR_ERR_INVALID_PTR;
    constexpr size_t k_max_part = 511, k_max_parts = 255;
    std::vector<t_symbol*> parts;
    const std::string s = name->s_name;
    // A leading ':' is turned into the part "global", which jpatcher_resolvebox_symarray_ex treats
    // specially in first place: "::mix::gain" gives global, mix, gain.
    if (!s.empty() && s[0] == ':')
        parts.push_back(gensym("global"));
    size_t i = 0;
    while (i < s.size()) {
        // A whole run of ':' counts as one separator, so "sub:gain" and "sub::gain" give the same
        // two parts.
        while (i < s.size() && s[i] == ':')
            ++i;
        const size_t start = i;
        while (i < s.size() && s[i] != ':')
            ++i;
        if (i - start > k_max_part)
            return QOR_ERR_GENERIC;
        // Colons at the end of the path leave an empty part, which is dropped here.
        if (i > start)
            parts.push_back(gensym(s.substr(start, i - start).c_str()));
        if (parts.size() > k_max_parts)
            return QOR_ERR_GENERIC;
    }
    // One entry more than there are parts, and the memory comes zeroed, so the last entry is the
    // terminating null. An empty name gives an array with just that null. The caller frees the
    // array with jpatcher_namepath_symarray_free.
    auto* array = reinterpret_cast<t_symbol**>(sysmem_newptrclear(static_cast<t_ptr_int>((parts.size() + 1) * sizeof(t_symbol*))));
    if (!array)
        return QOR_ERR_OUT_OF_MEM;
    for (size_t k = 0; k < parts.size(); ++k)
        array[k] = parts[k];
    *out = array;
    return QOR_ERR_NONE;
}

void jpatcher_namepath_symarray_free(t_symbol** path)
{
    if (path)
        sysmem_freeptr(path);
}

// Walks the path from p, each part but the last choosing the patcher to go on in, and looks the
// last part up as a box there. Besides the box it can answer an attribute of it in *attr, or a
// patcher in *where without any box when the path names a patcher itself.
t_jbox* jpatcher_resolvebox_symarray_ex(t_jpatcher* p, t_symbol** path, t_symbol** attr, t_jpatcher** where)
{
    if (attr)
        *attr = nullptr;
    if (where)
        *where = nullptr;
    if (!p || !path || !path[0])
        return nullptr;
    static t_symbol* const s_parent = QOR_CSYM(parent);
    static t_symbol* const s_global = QOR_CSYM(global);
    t_jpatcher* cur = p;
    long i = 0;
    // Stops at the last part, which is handled after the loop, because there it names the result
    // and not a patcher to enter.
    for (; path[i] && path[i + 1]; ++i) {
        t_symbol* e = path[i];
        // "parent" is tested before the boxes are, so in the middle of a path it goes up one
        // patcher even where a box has that name.
        if (e == s_parent) {
            cur = jpatcher_getparentpatcher(cur);
        } else if (e == s_global && i == 0) {
            // The name after "global" is looked up in a registered table and not among the boxes
            // of p, so the rest of the path does not depend on where p lies.
            t_object* table = static_cast<t_object*>(object_findregistered(ps_nobox, gensym("__pattr_marker_tab")));
            t_object* found = nullptr;
            if (table)
                hashtab_lookup(reinterpret_cast<t_hashtab*>(table), path[i + 1], &found);
            if (!jpatcher_is_patcher(found))
                return nullptr;
            // "global::mix" ends at a patcher and names no box: the patcher goes to *where and the
            // answer is null, which jpatcher_resolvepatcher relies on.
            if (!path[i + 2]) {
                if (where)
                    *where = reinterpret_cast<t_jpatcher*>(found);
                return nullptr;
            }
            cur = reinterpret_cast<t_jpatcher*>(found);
            // The name after "global" is used up as well, so two parts are stepped over: in
            // "global::mix::gain" the loop ends with i at 2, on "gain".
            ++i;
        } else {
            t_jpatcher* instance = nullptr;
            t_jbox* b = jpatcher_getnamedbox_ex(cur, e, &instance);
            if (!b)
                return nullptr;
            t_jpatcher* next = instance ? instance : jpatcher_subpatcherfrombox(b);
            // A box without a subpatcher can end a path when one part is left and its object has
            // an attribute of that name: "dial::size" answers the box "dial" with *attr set to
            // size, provided that "dial" has a size attribute.
            if (!next && !path[i + 2] && b->b_object && object_attr_get(b->b_object, path[i + 1])) {
                if (attr)
                    *attr = path[i + 1];
                if (where)
                    *where = cur;
                return b;
            }
            cur = next;
        }
        // Reached when "parent" finds nothing further up, or when a box in the middle of the path
        // has no patcher to enter.
        if (!cur)
            return nullptr;
    }
    t_jpatcher* instance = nullptr;
    t_jbox* b = jpatcher_getnamedbox_ex(cur, path[i], &instance);
    if (b) {
        // For a poly~ instance *where is the instance itself; for other boxes it is the patcher in
        // which the box was found.
        if (where)
            *where = instance ? instance : cur;
        return b;
    }
    // In last place a box named "parent" is found first; without one, the word names the patcher
    // above, given in *where with no box.
    if (path[i] == s_parent && where)
        *where = jpatcher_getparentpatcher(cur);
    return nullptr;
}

t_jbox* jpatcher_resolvebox_symarray(t_jpatcher* p, t_symbol** path, t_symbol** attr)
{
    t_jpatcher* where = nullptr;
    return jpatcher_resolvebox_symarray_ex(p, path, attr, &where);
}

t_jbox* jpatcher_resolvebox_ex(t_jpatcher* p, t_symbol* name, t_symbol** attr, t_jpatcher** where)
{
    if (attr)
        *attr = nullptr;
    if (where)
        *where = nullptr;
    // Tried before splitting, so that a box whose scripting name itself contains ':' can be found.
    if (t_jbox* b = jpatcher_getnamedbox(p, name)) {
        if (where)
            *where = p;
        return b;
    }
    t_symbol** path = nullptr;
    // A refused path leaves the array null, and the walk answers null for that, so the error code
    // needs no test here.
    jpatcher_namepath_symarray_new(name, &path);
    t_jbox* b = jpatcher_resolvebox_symarray_ex(p, path, attr, where);
    sysmem_freeptr(path);
    return b;
}

t_jbox* jpatcher_resolvebox(t_jpatcher* p, t_symbol* name, t_symbol** attr)
{
    return jpatcher_resolvebox_ex(p, name, attr, nullptr);
}

t_object* jpatcher_resolveobj(t_jpatcher* p, t_symbol* name, t_symbol** attr)
{
    t_jbox* b = jpatcher_resolvebox(p, name, attr);
    return b ? jbox_getobject(b) : nullptr;
}

t_jpatcher* jpatcher_resolvepatcher(t_jpatcher* p, t_symbol* name)
{
    t_jpatcher* instance = nullptr;
    // A direct match settles it, even when the box holds no patcher and the answer is therefore
    // null; the text is not then tried as a path.
    if (t_jbox* b = jpatcher_getnamedbox_ex(p, name, &instance))
        return instance ? instance : jpatcher_subpatcherfrombox(b);
    t_jpatcher* where = nullptr;
    t_symbol** path = nullptr;
    jpatcher_namepath_symarray_new(name, &path);
    t_jbox* b = jpatcher_resolvebox_symarray_ex(p, path, nullptr, &where);
    sysmem_freeptr(path);
    // No box does not yet mean failure: "global::mix" and a path ending in "parent" leave their
    // patcher in where. For a name that was not found it is still null.
    if (!b)
        return where;
    return jpatcher_subpatcherfrombox(b);
}

// Follows a path of box ids downwards. Unlike in the name paths, "parent" and "global" have no
// special meaning here: each part is looked up as an id.
t_jbox* jpatcher_resolvebox_boxpath_symarray(t_jpatcher* p, t_symbol** parts)
{
    if (!p || !parts)
        return nullptr;
    t_jpatcher* cur = p;
    for (long i = 0; parts[i] && cur; ++i) {
        t_jpatcher* instance = nullptr;
        // "id.N" names the poly~ box id when it has instance N, here too
        t_jbox* b = jpatcher_getboxfromid_ex(cur, parts[i], &instance);
        if (!parts[i + 1])
            return b;
        // A part that was not found gives a null box and so a null patcher, which ends the loop
        // through its condition.
        cur = instance ? instance : jpatcher_subpatcherfrombox(b);
    }
    return nullptr;
}

t_jbox* jpatcher_resolvebox_boxpath(t_jpatcher* p, t_symbol* path)
{
    if (!p || !path)
        return nullptr;
    // As with names, the whole text is tried as one id before it is split.
    if (t_jbox* b = jpatcher_getboxfromid(p, path))
        return b;
    t_symbol** parts = nullptr;
    jpatcher_namepath_symarray_new(path, &parts);
    t_jbox* found = jpatcher_resolvebox_boxpath_symarray(p, parts);
    jpatcher_namepath_symarray_free(parts);
    return found;
}

t_object* jpatcher_resolveobj_boxpath(t_jpatcher* p, t_symbol* path)
{
    if (!p || !path)
        return nullptr;
    t_jbox* b = jpatcher_resolvebox_boxpath(p, path);
    return b ? jbox_getobject(b) : nullptr;
}

t_object* jpatcher_getnthobject(t_jpatcher* p, long n)
{
    return p && p->p_boxes && n >= 0 ? static_cast<t_object*>(linklist_getindex(p->p_boxes, n)) : nullptr;
}

t_object* jpatcher_getfirstobject(t_jpatcher* p)
{
    return jpatcher_getnthobject(p, 0);
}

t_object* jpatcher_getlastobject(t_jpatcher* p)
{
    if (!p || !p->p_boxes)
        return nullptr;
    const t_atom_long n = linklist_getsize(p->p_boxes);
    // The size is tested first so that an empty list does not ask for index -1.
    return n > 0 ? static_cast<t_object*>(linklist_getindex(p->p_boxes, n - 1)) : nullptr;
}

t_object* jpatcher_getfirstline(t_jpatcher* p)
{
    return p && p->p_lines ? static_cast<t_object*>(linklist_getindex(p->p_lines, 0)) : nullptr;
}

// Calls fn for each item of a list as it stands now, so that fn may change it.
QOR_CALLS_PLUGIN static void apply_to_list(t_linklist* list, t_jpatcher_applyfn fn, void* a, void* b, void* c)
{
    if (!list || !fn)
        return;
    // The copy holds bare pointers: fn may remove the item it was given, but must not free one
    // that is still to come.
    for (void* item : jpatcher_list_items(list))
        fn(static_cast<t_object*>(item), a, b, c);
}

QOR_CALLS_PLUGIN void jpatcher_applytoboxes(t_jpatcher* p, t_jpatcher_applyfn fn, void* a, void* b, void* c)
{
    if (p)
        apply_to_list(p->p_boxes, fn, a, b, c);
}

QOR_CALLS_PLUGIN void jpatcher_applytolines(t_jpatcher* p, t_jpatcher_applyfn fn, void* a, void* b, void* c)
{
    if (p)
        apply_to_list(p->p_lines, fn, a, b, c);
}

// One patcher below the edited one: patchers loaded from a file of their own
// stay as they are.
static long allowmod_step(t_jpatcher* sp, void*)
{
    if (!sp->p_vol)
        sp->p_allowmod = 1;
    return 0;
}

void jpatcher_applyedit(t_jpatcher* p)
{
    if (!p)
        return;
    // Set here because jpatcher_subtraverse leaves out its starting patcher. p gets the flag even
    // when it has a p_vol of its own, unlike the patchers below it.
    p->p_allowmod = 1;
    jpatcher_subtraverse(p, allowmod_step, nullptr, 0, nullptr);
}

// Gives the boxes as object atoms in an array that the caller frees. A patcher without boxes is a
// success with count 0 and a null array, so the array is to be tested before use.
t_errorcode jpatcher_getboxes(t_jpatcher* p, long* argc, t_atom** argv)
{
    if (!p || !argc || !argv)
        return QOR_ERR_GENERIC;
    *argc = 0;
    *argv = nullptr;
    const std::vector<void*> boxes = jpatcher_list_items(p->p_boxes);
    if (boxes.empty())
        return QOR_ERR_NONE;
    auto* av = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(boxes.size() * sizeof(t_atom))));
    if (!av)
        return QOR_ERR_OUT_OF_MEM;
    for (size_t i = 0; i < boxes.size(); ++i)
        atom_setobj(av + i, boxes[i]);
    *argc = static_cast<long>(boxes.size());
    *argv = av;
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_getboxnames(t_jpatcher* p, long* count, t_symbol*** names)
{
    if (count)
        *count = 0;
    if (names)
        *names = nullptr;
    // The outputs are cleared above, before this test, so a failed call leaves no stale count or
    // pointer. A patcher that has no name table counts as a failure, not as one with zero names.
    if (!p || !count || !names || !p->p_nametable)
        return QOR_ERR_GENERIC;
    return hashtab_getkeys(p->p_nametable, count, names);
}

// p_box is the box that holds the patcher; it is null for a patcher that lies in no box, and the
// caller's pointer is then set to null.
void jpatcher_getvnewobj(t_jpatcher* p, t_object** box)
{
    if (box)
        *box = p ? p->p_box : nullptr;
}

void jpatcher_getvnewobjparent(t_jpatcher* p, t_jpatcher** parent)
{
    if (parent)
        *parent = p && p->p_box ? reinterpret_cast<t_jbox*>(p->p_box)->b_patcher : nullptr;
}

// Climbs from p through the holding boxes and answers 1 at the first whose own class, or the class
// name that jbox_getclassname gives for it, is classname. With nearestonly just the box directly
// around p is tested. The depth bound ends the climb should the parents form a loop.
long jpatcher_containedwithin(t_jpatcher* p, t_symbol* classname, long nearestonly)
{
    for (int depth = 0; p && depth < 4096; ++depth) {
        auto* b = reinterpret_cast<t_jbox*>(p->p_box);
        if (!b)
            return 0;
        if (object_classname(b) == classname || jbox_getclassname(b) == classname)
            return 1;
        if (nearestonly)
            return 0;
        p = jpatcher_getparentpatcher(p);
    }
    return 0;
}

// Takes a class name and a number from argv. No count is passed, so the caller must supply two
// atoms.
t_jbox* jpatcher_nthintobox(t_jpatcher* p, t_symbol*, t_atom* argv)
{
    if (!p || !argv || atom_gettype(argv) != A_SYM)
        return nullptr;
    t_symbol* cls = atom_getsym(argv);
    long n = static_cast<long>(atom_getlong(argv + 1));
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        auto* b = static_cast<t_jbox*>(item);
        // n drops just for boxes of the wanted class, so it counts from 1: with n = 2 the first
        // match lowers it to 1 and the second to 0, which is the answer. A number of 0 or less
        // matches nothing.
        if (jbox_getclassname(b) == cls && --n == 0)
            return b;
    }
    return nullptr;
}

// Reloads, in the boxes directly in p, the subpatchers that go by the given file name or name. The
// work is left to the holding object through its "pupdate" message; patchers of a collective are
// left alone.
void jpatcher_classupdate(t_jpatcher* p, t_symbol* classname)
{
    if (!p || !classname || p->p_collective)
        return;
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        auto* b = static_cast<t_jbox*>(item);
        t_object* o = b->b_object;
        if (!o)
            continue;
        long index = 0;
        t_object* sub = object_subpatcher(o, &index, nullptr);
        while (sub) {
            // Fetched first: the reload below may free the current one.
            t_object* next = object_subpatcher(o, &index, nullptr);
            auto* sp = reinterpret_cast<t_jpatcher*>(sub);
            const bool named = object_classname(sub) == gensym("jpatcher") &&
                               (sp->p_filename == classname || sp->p_name == classname);
            // A subpatcher that may be modified, as after jpatcher_applyedit, is not reloaded,
            // which would replace its contents.
            if (named && !sp->p_allowmod) {
                object_method(o, gensym("pupdate"), b, sub);
                // next was fetched from the old object, so it must not be used once that object
                // has been replaced.
                if (b->b_object != o)
                    break;   // the box holds another object now
            }
            sub = next;
        }
    }
}

// Finds the box whose typed text is exactly these atoms, the class name included: argc has to
// match the whole text, not just the arguments.
t_jbox* jpatcher_classintobox(t_jpatcher* p, long argc, t_atom* argv)
{
    if (!p || argc <= 0 || !argv || atom_gettype(argv) != A_SYM)
        return nullptr;
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        auto* b = static_cast<t_jbox*>(item);
        if (!b->b_object || object_classname(b->b_object) != atom_getsym(argv) || !b->b_text)
            continue;
        if (b->b_text->a_argc != argc)
            continue;
        bool same = true;
        // Type and raw value must both agree, so the integer 1 does not match the float 1.0.
        // Symbols compare by address, which is enough because equal texts share one symbol.
        for (long i = 0; i < argc && same; ++i)
            same = b->b_text->a_argv[i].a_type == argv[i].a_type &&
                   std::memcmp(&b->b_text->a_argv[i].a_w, &argv[i].a_w, sizeof(argv[i].a_w)) == 0;
        if (same)
            return b;
    }
    return nullptr;
}

// --- find ------------------------------------------------------------------------------

t_errorcode jpatcher_find(t_jpatcher* p, const char* text, long flags, long* argc1, t_atom** argv1, long* argc2,
                          t_atom** argv2)
{
    if (!p || !text || !argc1 || !argv1 || !argc2 || !argv2)
        return QOR_ERR_GENERIC;
    *argc1 = *argc2 = 0;
    *argv1 = *argv2 = nullptr;
    const std::string needle = lowered(text, flags);
    // An empty needle would be found in every text, so it is answered as no hits.
    if (needle.empty())
        return QOR_ERR_NONE;
    // State of one search: own collects the ids of hits directly in the root patcher, subs one
    // entry with a count for each deeper patcher that has hits, in the order they are first met.
    struct Search {
        t_jpatcher* root;
        std::string needle;
        long flags;
        std::vector<t_symbol*> own;
        std::vector<std::pair<t_jpatcher*, long>> subs;
    } search{p, needle, flags, {}, {}};
    // The lambda captures nothing so that it can be passed as a plain function pointer; the search
    // state travels through data instead.
    auto visit = [](void* data, t_object* o) -> long {
        auto& s = *static_cast<Search*>(data);
        auto* b = reinterpret_cast<t_jbox*>(o);
        auto hit = [&](const Search& ss, const char* c) {
            if (!c || !*c)
                return false;
            const std::string lc = lowered(c, ss.flags);
            // 0x20000 asks for the whole text to be equal; otherwise the needle may lie anywhere
            // in it, so "gain" finds "Gain~" unless the case is kept.
            return (ss.flags & 0x20000) ? lc == ss.needle : lc.find(ss.needle) != std::string::npos;
        };
        bool found = false;
        // Class name, text and scripting name are tried in turn, as far as bits 1, 2 and 4 ask for
        // them. The first hit ends the tests, so a box that matches twice is still counted once.
        if (s.flags & 1) {
            t_symbol* cls = jbox_getclassname(b);
            found = cls && hit(s, cls->s_name);
        }
        if (!found && (s.flags & 2) && b->b_textfield) {
            const char* t = static_cast<const char*>(object_method(b->b_textfield, QOR_CSYM(getptr)));
            found = hit(s, t);
        }
        if (!found && (s.flags & 4) && b->b_name && b->b_name != ps_empty)
            found = hit(s, b->b_name->s_name);
        if (!found)
            return 0;
        if (b->b_patcher == s.root) {
            s.own.push_back(b->b_id);
        } else {
            bool counted = false;
            for (auto& e : s.subs)
                if (e.first == b->b_patcher) {
                    ++e.second;
                    counted = true;
                }
            if (!counted)
                s.subs.push_back({b->b_patcher, 1});
        }
        return 0;
    };
    // These flags belong to the walk and are unrelated to the caller's bits of the same values: go
    // into subpatchers and hand over boxes. The visitor depends on the 4, since it casts what it
    // gets to a box.
    jpatcher_iterate(p, visit, &search, 1 | 2 | 4, nullptr);
    if (!search.own.empty()) {
        *argv1 = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(search.own.size() * sizeof(t_atom))));
        if (*argv1) {
            for (size_t i = 0; i < search.own.size(); ++i)
                atom_setsym(*argv1 + i, search.own[i]);
            *argc1 = static_cast<long>(search.own.size());
        }
    }
    if (!search.subs.empty()) {
        *argv2 = reinterpret_cast<t_atom*>(
            sysmem_newptr(static_cast<t_ptr_int>(2 * search.subs.size() * sizeof(t_atom))));
        if (*argv2) {
            // Each deeper patcher takes two atoms, its id and its number of hits, while *argc2
            // counts pairs: two patchers with 3 and 1 hits give four atoms and a count of 2.
            for (size_t i = 0; i < search.subs.size(); ++i) {
                atom_setsym(*argv2 + 2 * i, search.subs[i].first->p_patcherid);
                atom_setlong(*argv2 + 2 * i + 1, search.subs[i].second);
            }
            *argc2 = static_cast<long>(search.subs.size());
        }
    }
    return QOR_ERR_NONE;
}

// --- monikers -----------------------------------------------------------------------------

t_dictionary* jpatcher_monikerforobject(t_jpatcher* p, t_object* obj)
{
    if (!p || !obj)
        return nullptr;
    if (object_classname(obj) == ps_jpatchline) {
        auto* l = reinterpret_cast<t_jpatchline*>(obj);
        // A cord is named by its two boxes, so one with a loose end has no moniker.
        if (!l->box1 || !l->box2)
            return nullptr;
        t_dictionary* d = dictionary_new();
        if (!d)
            return nullptr;
        dictionary_appendsym(d, gensym("type"), ps_jpatchline);
        dictionary_appendsym(d, ps_box1, l->box1->b_id);
        dictionary_appendlong(d, ps_outletnum, l->outletnum);
        dictionary_appendsym(d, ps_box2, l->box2->b_id);
        dictionary_appendlong(d, ps_inletnum, l->inletnum);
        // Made read-only once complete; entries have to be appended before this.
        dictionary_readonly(d, 1);
        return d;
    }
    t_symbol* id = nullptr;
    bool firstin = false;
    if (jbox_isbox(obj)) {
        id = reinterpret_cast<t_jbox*>(obj)->b_id;
    } else {
        t_object* box = nullptr;
        // An object that is not a box is named through the box that holds it. The "isfirstin"
        // entry records this, so that jpatcher_objectformoniker leads back to the object and not
        // to its box.
        if (object_obex_lookup(obj, ps_poundB, &box) == QOR_ERR_NONE && jbox_isbox(box)) {
            id = reinterpret_cast<t_jbox*>(box)->b_id;
            firstin = true;
        }
    }
    // Without an id the box could not be found again, so no moniker is made.
    if (!id || id == ps_empty)
        return nullptr;
    t_dictionary* d = dictionary_new();
    if (!d)
        return nullptr;
    dictionary_appendsym(d, gensym("type"), gensym("jbox"));
    dictionary_appendsym(d, ps_id, id);
    if (firstin)
        dictionary_appendlong(d, gensym("isfirstin"), 1);
    dictionary_readonly(d, 1);
    return d;
}

t_object* jpatcher_objectformoniker(t_jpatcher* p, t_object* m)
{
    if (!p || !m)
        return nullptr;
    // Whatever is not a dictionary is taken to be the object itself and answered unchanged, so
    // callers may pass either an object or a moniker.
    if (object_classname(m) != gensym("dictionary"))
        return m;
    auto* d = reinterpret_cast<t_dictionary*>(m);
    t_symbol* type = nullptr;
    dictionary_getsym(d, gensym("type"), &type);
    if (type == gensym("jbox")) {
        t_symbol* id = nullptr;
        dictionary_getsym(d, ps_id, &id);
        t_jbox* b = jpatcher_getboxfromid(p, id);
        t_atom_long firstin = 0;
        dictionary_getdeflong(d, gensym("isfirstin"), &firstin, 0);
        if (b && firstin)
            return jbox_getobject(b);
        return b ? &b->b_ob : nullptr;
    }
    if (type == ps_jpatchline) {
        t_symbol *id1 = nullptr, *id2 = nullptr;
        t_atom_long out = 0, in = 0;
        dictionary_getsym(d, ps_box1, &id1);
        dictionary_getsym(d, ps_box2, &id2);
        dictionary_getlong(d, ps_outletnum, &out);
        dictionary_getlong(d, ps_inletnum, &in);
        t_jbox* b1 = jpatcher_getboxfromid(p, id1);
        t_jbox* b2 = jpatcher_getboxfromid(p, id2);
        // The moniker holds ids, not pointers, so a box deleted in the meantime shows up here as
        // not found.
        if (!b1 || !b2)
            return nullptr;
        // Both ends, the outlet and the inlet must match, as two boxes may be joined by several
        // cords.
        t_jpatchline* l = jpatcher_getpatchline(p, &b1->b_ob, static_cast<long>(out), &b2->b_ob, static_cast<long>(in));
        return l ? &l->l_ob : nullptr;
    }
    return nullptr;
}

// --- names ----------------------------------------------------------------------------

t_symbol* jpatcher_uniqueboxname(t_jpatcher* p, t_symbol* name)
{
    if (!p || !name)
        return name;
    if (!jpatcher_getnamedbox(p, name))
        return name;
    // Tries "gain[1]", "gain[2]" and so on until one is free. The suffix is added to the name as
    // given, so a taken "gain[1]" becomes "gain[1][1]". Nothing is reserved: the caller has to
    // assign the name before asking for the next one.
    for (long i = 1;; ++i) {
        const std::string candidate = std::string(name->s_name) + "[" + std::to_string(i) + "]";
        t_symbol* s = gensym(candidate.c_str());
        if (!jpatcher_getnamedbox(p, s))
            return s;
    }
}

void jpatcher_deleteboxname(t_jpatcher* p, t_jbox* b)
{
    if (p && b)
        object_attr_setsym(b, ps_varname, ps_empty);
}

void jpatcher_forceboxname(t_jpatcher* p, t_jbox* b, t_symbol* name)
{
    if (!p || !b || !name)
        return;
    // The box that has the name now loses it first, so that two boxes do not claim it at once.
    // When b already has it, there is nothing to take away.
    if (t_jbox* holder = jpatcher_getnamedbox(p, name); holder && holder != b)
        jpatcher_deleteboxname(p, holder);
    object_attr_setsym(b, ps_varname, name);
}

t_errorcode jpatcher_beginlognamechanges(t_jpatcher* p)
{
    // A log that is already open is kept with its entries. Calls are not counted, so one
    // jpatcher_endlognamechanges closes the log however often it was begun.
    if (p && !p->p_renametable)
        p->p_renametable = dictionary_new();
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_endlognamechanges(t_jpatcher* p)
{
    jpatcher_freerenames(p);
    return QOR_ERR_NONE;
}

// --- sending ----------------------------------------------------------------------------

void jpatcher_sendmessage(t_object* obj, short argc, t_atom* argv)
{
    if (!obj || argc <= 0 || !argv)
        return;
    // The first atom decides how the rest is read: 5 alone is sent as int, 5 6 as a list, and a
    // symbol is itself the message, with the argc - 1 atoms after it as arguments.
    switch (atom_gettype(argv)) {
    case A_LONG:
        typedmess(obj, argc == 1 ? QOR_CSYM(int) : QOR_CSYM(list), argc, argv);
        break;
    case A_FLOAT:
        typedmess(obj, argc == 1 ? QOR_CSYM(float) : QOR_CSYM(list), argc, argv);
        break;
    case A_SYM:
        typedmess(obj, atom_getsym(argv), static_cast<short>(argc - 1), argv + 1);
        break;
    // Atoms of other types in first place name no message, so nothing is sent.
    default:
        break;
    }
}

// Addresses the box itself; jpatcher_sendobj sends the same atoms to the object that the box
// holds.
void jpatcher_sendbox(t_jpatcher*, t_jbox* b, short argc, t_atom* argv)
{
    if (b)
        jpatcher_sendmessage(&b->b_ob, argc, argv);
}

void jpatcher_sendobj(t_jpatcher*, t_jbox* b, short argc, t_atom* argv)
{
    if (b)
        jpatcher_sendmessage(jbox_getobject(b), argc, argv);
}

// --- small tests used by other tools -------------------------------------------------

long jpatcher_match_obstrusive_cb(t_dictionary* error, const char* text)
{
    if (!error || !text)
        return 0;
    const char* message = nullptr;
    // An error without a readable message matches no text. The comparison below is exact, case
    // included.
    if (dictionary_getstring(error, gensym("message"), &message) != QOR_ERR_NONE || !message)
        return 0;
    return std::strcmp(message, text) == 0;
}

long jpatcher_clearifunlocked(t_object* view, long* flag)
{
    if (!view)
        return 0;
    const long locked = object_attr_getlong(view, gensym("locked")) ? 1 : 0;
    // The flag is just ever lowered: a caller that starts it at 1 and passes several views finds
    // it still 1 when none of them was unlocked. A null view leaves it alone.
    if (!locked && flag)
        *flag = 0;
    return locked;
}

QOR_END_C
