// Grid path search (classes "astar" and "astarnode"): an A* best-first search
// over a square grid of cells with 8 or 4 neighbours per cell, whose step cost
// and estimate the owner object may supply through its methods "movementcost"
// and "heuristiccost", bounded by a wall-clock budget. It knows nothing of
// patchers: obstacles exist only through the owner's cost.
//
// Main thread (one search at a time per search object; no locks).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_linklist.h"
#include "qor/qor_object.h"

#include <stddef.h>

struct astar_impl;

typedef struct _astarnode {
    t_object a_ob;                 // header, never a registered object: nodes live in the search's pool
    struct _astarnode* parent;     // null for the start cell
    long direction;                // the move that reached this cell, 0 to 7
    long x, y;
    long f, g, h;                  // total cost, cost so far, estimate
    // the search's own bookkeeping
    long state;                    // 0 new, 1 open, 2 closed
    long seq;                      // insertion number of its live open entry
} t_astarnode;

// Callers set `orthogonal` between astar_new and astar_process by its place in
// the record, so the fields keep their order. The open list and the two cell
// tables are kept in `impl` (a heap and one table, faster than lists); their
// three words stay null and only hold the places.
typedef struct _astar {
    t_object a_ob;
    t_object* owner;
    t_linklist* openlist;          // always null: see impl
    t_hashtab* opentable;          // always null: see impl
    t_hashtab* closedtable;        // always null: see impl
    long startx, starty;
    long goalx, goaly;
    long orthogonal;               // non-zero: only the four orthogonal neighbours
    long budget;                   // milliseconds
    astar_impl* impl;              // the search's own state, after the fields callers know
} t_astar;

#ifdef __cplusplus
static_assert(offsetof(t_astar, owner) == 32 && offsetof(t_astar, openlist) == 40 &&
              offsetof(t_astar, closedtable) == 56 && offsetof(t_astar, startx) == 64 &&
              offsetof(t_astar, goaly) == 88 && offsetof(t_astar, orthogonal) == 96 &&
              offsetof(t_astar, budget) == 104);
static_assert(offsetof(t_astarnode, parent) == 32 && offsetof(t_astarnode, direction) == 40 &&
              offsetof(t_astarnode, x) == 48 && offsetof(t_astarnode, f) == 64 && offsetof(t_astarnode, h) == 80);
#endif

typedef long (*t_astar_movementcost)(t_object* owner, t_astar* a, t_astarnode* node, long x, long y, long direction);
typedef long (*t_astar_heuristiccost)(t_object* owner, t_astar* a, long x, long y);

QOR_BEGIN_C

QOR_API void astar_initclass(void);
QOR_API t_astar* astar_new(t_object* owner, long budget);
QOR_API void astar_free(t_astar* a);
// 0 when the goal was reached; -1 when the open cells ran out, the budget was
// used up or the search holds as many cells as it may (2^20).
QOR_API long astar_process(t_astar* a, long startx, long starty, long goalx, long goaly);
// After a successful search: count (x, y) pairs from the start to the goal in a new
// array the caller frees with sysmem_freeptr; count 0 and no array otherwise. Answers -1.
QOR_API long astar_getpath(t_astar* a, long* count, long** cells);
QOR_API long astar_movementcost(t_astar* a, t_astarnode* node, long x, long y);
QOR_API long astar_heuristiccost(t_astar* a, long x, long y);
QOR_API long astar_getnodeid(long x, long y);
QOR_API void astarnode_neighborcoords(t_astarnode* node, long direction, long* x, long* y);
QOR_API t_astarnode* astar_getopennode(t_astar* a, long x, long y);
QOR_API t_astarnode* astar_getclosednode(t_astar* a, long x, long y);
// Names the cells [x0, x1) x [y0, y1) where the search will mostly run: their
// nodes are kept by position, which is faster; cells outside still work. A
// window of more than 2^21 cells, or an empty one, keeps every cell hashed.
QOR_INTERNAL void astar_setwindow(t_astar* a, long x0, long y0, long x1, long y1);

QOR_END_C
