// Sets of boxes: temporary marks (one bit per nesting level, a mark word per
// box), the cords inside or leaving a set, in-place filters over atom lists
// of boxes, the boxes downstream of a set, the nearest boxes below a box, and
// the query over a patcher dictionary.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_types.h"

struct dictionary;

QOR_BEGIN_C

QOR_API void jpatcher_box_pushtemp(t_jpatcher* p);
// Each push needs its pop. Between them, clear the level before marking, since old bits stay on
// the boxes.
QOR_API void jpatcher_box_poptemp(t_jpatcher* p);
QOR_API void jpatcher_box_cleartemp(t_jpatcher* p);
QOR_API void jpatcher_box_marktemp(t_jpatcher* p, long argc, t_atom* argv);
QOR_API long jpatcher_box_checktemp(t_jpatcher* p, t_jbox* b);
// A nonzero flag sets the current level's bit on one box, 0 clears it.
QOR_API void jpatcher_box_settemp(t_jpatcher* p, t_jbox* b, long flag);
QOR_API void jbox_cleartemp(t_jbox* b, t_jpatcher* p);
QOR_API void jbox_counttemp(t_jbox* b, long* counter);

// Cord marks are one flag per cord and do not nest.
QOR_API void jpatcher_patchline_marktemp(t_jpatcher* p, long argc, t_atom* argv);
QOR_API void jpatcher_patchline_cleartemp(t_jpatcher* p);
QOR_API void jpatchline_cleartemp(t_jpatchline* l);
QOR_API void jpatchline_counttemp(t_jpatchline* l, long* counter);

// The filters from here on shorten the caller's list in place: argc goes in as the length and
// comes back as the number kept.
QOR_API t_errorcode jpatcher_excludemarkedboxes(t_jpatcher* p, long* argc, t_atom* argv);
QOR_API t_errorcode jpatcher_excludeboxes(t_jpatcher* p, long nexcl, t_atom* excl, long* argc, t_atom* argv);

// Full means both ends lie in the set, semi means at least one. The caller frees the returned
// array with sysmem_freeptr.
QOR_API t_errorcode jpatcher_getfullyconnectedlines(t_jpatcher* p, long n, t_atom* boxes, long* count, t_atom** cords);
QOR_API t_errorcode jpatcher_getsemiconnectedlines(t_jpatcher* p, long n, t_atom* boxes, long* count, t_atom** cords);
QOR_API t_errorcode jpatcher_baglines(t_jpatcher* p, t_jbox* b, long* count, t_atom** dicts);
// The result has count slots, in the order of the monikers; a slot without a cord is zeroed.
QOR_API t_errorcode jpatcher_linestodictionaries(t_jpatcher* p, long count, t_atom* monikers, t_atom** out);

// Nonzero keeps the object; data is the pointer given to jpatcher_apply_selector.
typedef long (*t_jpatcher_selectorfn)(t_object* obj, void* data);
QOR_API t_errorcode jpatcher_apply_selector(t_jpatcher* p, t_jpatcher_selectorfn fn, void* data, long* argc,
                                            t_atom* argv);
QOR_API t_errorcode jpatcher_understands(t_jpatcher* p, t_symbol* msg, long* argc, t_atom* argv);
// op is 0 for equal, -1 for less than and 1 for greater or equal; a nonzero negate reverses the
// answer.
QOR_API t_errorcode jpatcher_queryattr(t_jpatcher* p, t_symbol* attr, long op, long negate, long qargc, t_atom* qargv,
                                       long* argc, t_atom* argv);
QOR_API t_errorcode jpatcher_ptintersectsboxrect(t_jpatcher* p, t_pt* pt, t_symbol* rectname, long* argc,
                                                 t_atom* argv);
QOR_API t_errorcode jpatcher_rectintersectsboxrect(t_jpatcher* p, t_rect* r, t_symbol* rectname, long* argc,
                                                   t_atom* argv);
QOR_API t_errorcode jpatcher_inletcanconnect(t_jpatcher* p, t_object* box, long n, long* argc, t_atom* argv);
QOR_API t_errorcode jpatcher_outletcanconnect(t_jpatcher* p, t_object* box, long n, long* argc, t_atom* argv);
// Fills the block at *dst, or allocates one when *dst is null.
QOR_API t_errorcode atom_copyargv(long argc, t_atom* argv, t_atom** dst);

// The result includes the starting boxes. Resets all temporary marks of the patcher.
QOR_API t_errorcode jpatcher_findconnected(t_jpatcher* p, long n, t_atom* monikers, long* count, t_atom** boxes);
// Returns at most max boxes, unsorted; excluded is a null-terminated list of class names.
QOR_API t_errorcode jpatcher_getneighbors(t_jpatcher* p, t_jbox* b, long flags, long max, t_symbol** excluded,
                                          long* count, t_atom** boxes);
// Both key lists end with a null. Each result is a new dictionary that the caller owns, along with
// the array.
QOR_API t_errorcode jpatcher_dictionary_query(struct dictionary* d, void* ignored, t_symbol** required,
                                              t_symbol** optional, long* count, t_atom** dicts);

QOR_END_C
