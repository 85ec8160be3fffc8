// The patcher's dirty state and its collective: a patcher is dirty when the
// editing history of it or of a patcher below it has moved since the state was
// last marked clean; patchers that cannot save or come from a collective are
// never dirty. The collective is held by one counted reference.
//
// Main thread.
#include <limits>

#include "core/object/internal_linkage.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_dirty.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_object.h"

namespace {

t_atom_long serial_of(t_jpatcher* p)
{
    return jpatchercontroller_topserialnumber(reinterpret_cast<t_jpatchercontroller*>(p->p_controller));
}

long moved(t_jpatcher* q, void*)
{
    return serial_of(q) != q->p_cleanserial ? 1 : 0;
}

long mark(t_jpatcher* q, void*)
{
    q->p_cleanserial = serial_of(q);
    return 0;
}

}  // namespace

QOR_BEGIN_C

char jpatcher_getdirty(t_jpatcher* p)
{
    if (!p || !p->p_cansave || p->p_collective)
        return 0;
    return jpatcher_traverse(p, moved, nullptr, nullptr) ? 1 : 0;
}

void jpatcher_markclean(t_jpatcher* p)
{
    if (p)
        jpatcher_traverse(p, mark, nullptr, nullptr);
}

void jpatcher_markunsaved(t_jpatcher* p)
{
    // a clean mark that no state of the history ever has
    if (p)
        p->p_cleanserial = std::numeric_limits<t_atom_long>::min();
}

void jpatcher_updatedirty(t_jpatcher* p)
{
    for (t_jpatcher* q = p; q; q = jpatcher_getparentpatcher(q)) {
        object_notify(q, ps_dirty, nullptr);
        if (q->p_vol != 0)
            break;
    }
}

void jpatcher_dirty(t_jpatcher* p)
{
    if (p)
        jpatcher_set_dirty(&p->p_ob, 1);
}

void jpatcher_clean_m(t_jpatcher* p)
{
    if (p)
        jpatcher_set_dirty(&p->p_ob, 0);
}

void jpatcher_setdirty(t_jpatcher*, long) {}

// The "collective" attribute's setter: only holds the collective.
void jpatcher_holdcollective(t_jpatcher* p, t_object* coll)
{
    if (p)
        jpatcher_setcoll(p, coll);   // held only: shown by "frontcoll"
}

QOR_END_C
