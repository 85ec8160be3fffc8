// Patcher domains: families of box classes, registered in a class namespace
// of their own, whose patchers are evaluated as dependency graphs. Each box of
// a domain is a node of one graph per patcher and domain; each patch cord
// between such boxes is an edge, and cords that would close a loop are
// refused. These helpers set a domain's namespace up, make and free the nodes
// and the per-patcher graphs, keep the graphs in step with patch cords and
// manage the inlet and outlet arrays of domain boxes.
//
// A domain box answers three messages, through which the helpers find the
// domain, graph and node of a port:
//   "patcherdomain_getdomain" (1, outlet)              -> the domain symbol of that outlet
//   "patcherdomain_getmultigraph" (domain)             -> the box's graph for the domain
//   "patcherdomain_getmultinode" (domain, side, port)  -> the box's node (side 1 outlet, 0 inlet)
// and uses patcherdomain_simple_patchlineupdate and
// patcherdomain_simple_connectionaccept as its "patchlineupdate" and
// "connectionaccept" methods.
//
// Main thread, where patch cords are made and removed.
#pragma once

#include "qor/qor_class.h"
#include "qor/qor_graph.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Sets a domain's class namespace up: registers a class factory with the
// given creation function for it (when one is given and none is registered),
// and copies "newobj" and "comment" of "box" into it. Returns the domain's
// "newobj" class, or null when the domain is unusable or the copy failed.
QOR_API t_class* patcherdomain_namespace_init(t_symbol* domain, method factory);
// Registers a box class in a domain's namespace, keeping its box-class flag.
QOR_API t_errorcode patcherdomain_class_register(t_symbol* name_space, t_class* c);

// Makes the box's node and adds it to the graph of the box's patcher for the
// domain (made on first use); the graph is written to `graph` (null without a
// patcher). The box is not freed with the node.
QOR_API t_multinode* patcherdomain_node_new(t_object* box, t_symbol* domain, long ninlets, long noutlets,
                                            t_multigraph** graph);
// The graph of the box's patcher for the domain, or null.
QOR_API t_multigraph* patcherdomain_graph(t_object* box, t_symbol* domain);
// Takes the node out of its graph (freeing the graph with its last node), then
// frees the node.
QOR_API t_errorcode patcherdomain_node_free(t_object* box, t_symbol* domain, t_multinode* node);

// Outlet arrays: count + 1 entries, entry k is outlet k, the last null.
QOR_API t_errorcode patcherdomain_makeoutlets(t_object* box, long count, void*** outlets, const char* type);
QOR_API t_errorcode patcherdomain_outlets_resize(t_object* box, long newcount, void*** outlets, long oldcount,
                                                 const char* type);
QOR_API t_errorcode patcherdomain_freeoutlets(t_object* box, void** outlets);
// Inlet arrays: the proxies of inlets 1 .. count - 1, entry k - 1 holding
// inlet k's, then a null; no array for fewer than 2 inlets.
QOR_API t_errorcode patcherdomain_makeinlets(t_object* box, long count, void*** inlets, long* inletnum);
QOR_API t_errorcode patcherdomain_inlets_resize(t_object* box, long newcount, void*** inlets, long oldcount);
QOR_API t_errorcode patcherdomain_freeinlets(t_object* box, void** inlets);

// A domain box's "patchlineupdate" method: type 0 cord removed, 1 cord made,
// 2 cord order changed. Returns 0, or -1 when a made cord is refused.
QOR_API t_atom_long patcherdomain_simple_patchlineupdate(t_object* x, t_object* cord, long type, t_object* src,
                                                         long outlet, t_object* dst, long inlet);
// A domain box's "connectionaccept" method: 1 when the cord may be made.
QOR_API t_atom_long patcherdomain_simple_connectionaccept(t_object* src, t_object* dst, long outlet, long inlet);
// Orders two edges by their cords' end points: right before left, at the same
// x lower before higher.
QOR_API long patcherdomain_patchline_cmpfn(void* a, void* b);

QOR_END_C
