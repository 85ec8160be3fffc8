// Adding, connecting and removing boxes: the patcher's editing operations.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

struct dictionary;

QOR_BEGIN_C

// Makes one box from a box dictionary (with or without an outer "box" key) or
// from a message whose first atom is a symbol; rv receives the object made.
QOR_API t_errorcode jpatcher_newobject(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv, t_atom* rv);
QOR_API t_jbox* jpatcher_makejuibogus(t_jpatcher* p, t_symbol* classname, struct dictionary* d);
QOR_API void jpatcher_offsetobject(t_jpatcher* p, t_jbox* b);
// 0, or -1 when a box is missing, the cord exists already or cannot be made.
QOR_API t_errorcode jpatcher_connectobj(t_jpatcher* p, t_object* box1, long outlet, t_object* box2, long inlet,
                                        long ignored, short colour, short hidden);
QOR_API t_jpatchline* jpatcher_getpatchline(t_jpatcher* p, t_object* box1, long outlet, t_object* box2, long inlet);
QOR_API t_errorcode jpatcher_connect(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_API t_errorcode jpatcher_disconnect(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_API t_errorcode jpatcher_remove(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_API void jpatcher_deleteobj(t_jpatcher* p, t_jbox* b);
QOR_API t_jpatchline* jpatcher_linefromobjects(t_jpatcher* p, t_object* o1, t_object* o2, long outlet, void* extra);
QOR_API void jpatcher_freeconnectedlines(t_jpatcher* p, t_jbox* b);
QOR_API t_errorcode jpatcher_freelinesconnectedto(t_jpatcher* p, t_jbox* b, long removeio, void* io);
// A box of the patcher named by an atom: the box object, a moniker, a box id or a scripting name.
QOR_API t_jbox* jpatcher_boxfromatom(t_jpatcher* p, t_atom* a);

QOR_API t_errorcode jpatcher_beginlognewobjects(t_jpatcher* p);
QOR_API t_errorcode jpatcher_endlognewobjects(t_jpatcher* p);
QOR_API void jpatcher_appendnewobject(t_jpatcher* p, t_object* o);
QOR_API long jpatcher_getnewobjectssize(t_jpatcher* p);
QOR_API t_errorcode jpatcher_getnewobjects(t_jpatcher* p, long* argc, t_atom** argv);

QOR_END_C

#ifdef __cplusplus
#include <unordered_set>

#include "qor/qor_object.h"

// The boxes a "remove" has yet to free. A box freed meanwhile (taken along by
// another box's free) leaves the set as the patcher unlinks it, so it is not
// freed again.
struct jpatcher_removing {
    std::unordered_set<t_jbox*> boxes;
    jpatcher_removing* outer;   // a "remove" sent while another runs
};

// Holds a patcher while boxes of it are freed: a free of the patcher asked
// meanwhile (by one of those boxes' frees) only drops a reference, and the
// patcher is freed when the outermost hold ends.
class jpatcher_hold {
public:
    explicit jpatcher_hold(t_jpatcher* p) : m_p(p), m_held(p && object_retain(p) == QOR_ERR_NONE) {}
    ~jpatcher_hold()
    {
        if (m_held)
            object_release(m_p);
    }
    jpatcher_hold(const jpatcher_hold&) = delete;
    jpatcher_hold& operator=(const jpatcher_hold&) = delete;

private:
    t_jpatcher* m_p;
    bool m_held;
};
#endif
