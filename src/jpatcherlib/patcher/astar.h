// Grid path search (classes "astar" and "astarnode"): an A* best-first search
// over a square grid of cells with 8 or 4 neighbours per cell, whose step cost
// and estimate the owner object may supply through its methods "movementcost"
// and "heuristiccost", bounded by a wall-clock budget. It knows nothing of
// patchers: obstacles exist only through the owner's cost.
//
// Main thread (one search at a time per search object; no locks).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_object.h"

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

typedef struct _astar {
    t_object a_ob;
    t_object* owner;
    astar_impl* impl;
    long startx, starty;
    long goalx, goaly;
    long orthogonal;               // non-zero: only the four orthogonal neighbours
    long budget;                   // milliseconds
} t_astar;

typedef long (*t_astar_movementcost)(t_object* owner, t_astar* a, t_astarnode* node, long x, long y, long direction);
typedef long (*t_astar_heuristiccost)(t_object* owner, t_astar* a, long x, long y);

QOR_BEGIN_C

QOR_API void astar_initclass(void);
QOR_API t_astar* astar_new(t_object* owner, long budget);
QOR_API void astar_free(t_astar* a);
// 0 when the goal was reached; -1 when the open cells ran out or the budget was used up.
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
