// Inlets, outlets and their connections; sending on outlets with the per-thread
// recursion guard; proxy inlets that tell their owner the inlet's number.
//
// Connections change inside the global critical region; sends take no lock and
// may run on any thread while another thread changes a connection list.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

struct dll;

// An inlet (class "inlet", short header). Laid out like the store carrier, so
// it can head an inlet list and hold the owner's extension store.
typedef struct inlet {
    t_messlist* i_messlist;
    t_ptr_int i_magic;
    t_object* i_dest;        // where what arrives goes
    t_object* i_owner;
    t_symbol* i_sym;         // the one accepted selector, null for a general inlet
    method i_fn;             // the destination's method for the mapped selector, or nullfn
    struct inlet* i_next;
    struct dll* i_backlist;  // one node per connection arriving here
    char i_flags;            // INLET_FLAG_EXCLUSIVE
    void* i_obex;            // the owner's store when this inlet heads the list
    t_int16 i_x;             // x position (patcher model)
} t_inlet;

// An outlet (class "outlet", short header).
typedef struct outlet {
    t_messlist* o_messlist;
    t_ptr_int o_magic;
    struct dll* o_connections;   // delivery order
    t_object* o_owner;
    t_symbol* o_type;            // null: untyped
    t_inlet* o_chain;
    struct outlet* o_next;
    char o_flags;                // OUTLET_FLAG_DISABLED
    t_int16 o_x;                 // x position (patcher model)
} t_outlet;

// A connection (class "dll", full header so that it has an extension store).
// In an inlet's back-list: receiver = the forward connection, method = the outlet.
typedef struct dll {
    t_object d_ob;
    struct dll* d_next;
    struct dll* d_prev;
    void* d_receiver;          // object, inlet or outlet
    method d_method;           // cached method of a typed outlet, null when untyped
    t_uint64 d_monitorflags;   // DLL_MONITOR_WATCH, DLL_MONITOR_BREAK
} t_dll;

enum {
    INLET_FLAG_EXCLUSIVE = 1 << 2,
    OUTLET_FLAG_DISABLED = 1 << 4,
};
enum {
    DLL_MONITOR_WATCH = 1 << 0,
    DLL_MONITOR_BREAK = 1 << 1,
};

// --- creation and deletion -----------------------------------------------------
QOR_API void* outlet_new(void* x, const char* s);
QOR_API void* bangout(void* x);
QOR_API void* intout(void* x);
QOR_API void* floatout(void* x);
QOR_API void* listout(void* x);
QOR_API t_outlet* c_outlet_new(t_object* x, t_symbol* s);
QOR_API t_outlet* outlet_append(t_object* x, void* ignored, t_symbol* s);
QOR_API void* inlet_new(void* x, const char* s);
QOR_API void* inlet4(void* x, void* dest, const char* s1, const char* s2);
QOR_API void* intin(void* x, short n);
QOR_API void* floatin(void* x, short n);
QOR_API t_inlet* c_inlet_new(t_object* x, t_object* dest, t_symbol* s1, t_symbol* s2);
QOR_API t_inlet* inlet_append(t_object* x, t_object* dest, t_symbol* s1, t_symbol* s2);
QOR_API void inlet_delete(void* x);
QOR_API void outlet_delete(void* x);

// --- connections ---------------------------------------------------------------
QOR_API long outlet_add(t_outlet* x, void* receiver);     // 0 connected, 1 refused
QOR_API long outlet_rm(t_outlet* x, void* receiver);      // always 0
QOR_API long outlet_canadd(t_outlet* x, void* receiver);  // 1 when outlet_add would connect
QOR_API void outlet_notify(t_outlet* x);
QOR_API void inlet_chain(t_inlet* x);
QOR_API void inlet_to(t_inlet* x, void* dest);
QOR_API void outlet_addmonitor(t_outlet* x, t_object* monitor, void* receiver, t_symbol* key, t_atom_long flags);
QOR_API void outlet_removemonitor(t_outlet* x, void* receiver, t_symbol* key, t_atom_long flags);
QOR_API void inlet_exclusive(t_inlet* x, long onoff);
QOR_API void outlet_enable(t_outlet* x, long onoff);

// --- queries -------------------------------------------------------------------
QOR_API long inlet_count(t_object* x);
QOR_API void* inlet_nth(t_object* x, long n);
QOR_API long inlet_ordinal(void* x);
QOR_API long outlet_count(t_object* x);
QOR_API t_outlet* outlet_nth(t_object* x, long n);
QOR_API long outlet_ordinal(t_outlet* x);
QOR_API void* outlet_get(t_outlet* x);
QOR_API long outlet_connected(t_outlet* x, t_object* ob);
QOR_API long outlet_s2(t_outlet* x, t_symbol* s);
QOR_API t_class* inlet_getclass(void);
QOR_API t_class* outlet_getclass(void);

// --- default handlers and diagnostics ---------------------------------------------
QOR_API void stdlist(t_object* x, t_symbol* s, short ac, t_atom* av);
QOR_API void stdfloat(t_object* x, double f);
QOR_API void nomess(t_object* x, t_symbol* s);
// Calls the object's method for the selector with `ac` (0 to 3) word arguments.
QOR_API void* varmess(t_object* x, t_symbol* s, short ac, ...);
QOR_API void printobject(t_object* x);
QOR_API void outlet_printout(t_outlet* x);
QOR_API void inlet_print(t_inlet* x);

// --- sending (each answers 1 when the message went out, 0 when refused) --------------
QOR_API void* outlet_bang(void* o);
QOR_API void* outlet_int(void* o, t_atom_long n);
QOR_API void* outlet_float(void* o, double f);
QOR_API void* outlet_list(void* o, t_symbol* s, short ac, t_atom* av);
QOR_API void* outlet_anything(void* o, t_symbol* s, short ac, t_atom* av);
QOR_API void* outlet_anything_exact(void* o, t_symbol* s, short ac, t_atom* av);
QOR_API void* outlet_atoms(void* o, short ac, t_atom* av);
QOR_API void* outlet_disint(void* o, t_atom_long n);
QOR_API void* outlet_fixfix(void* o, t_atom_long a, t_atom_long b);
QOR_API void* outlet_msg(void* o, t_symbol* classname, t_symbol* s, void* a, void* b);
QOR_API void* outlet_substmess(void* o, void* subst, t_symbol* s, short ac, t_atom* av);
QOR_API void* outlet_fanmess(void* o, void* subst, t_symbol* s, short ac, t_atom* av);
QOR_API void* outlet_call(void* o, method fn, void* w);

// --- overflow control ----------------------------------------------------------
QOR_API t_object* object_top_patcher(t_object* x);
QOR_API t_object* object_top_patcher_with_fallback(t_object* x);
QOR_API long object_patcher_outletsdisabled(t_object* x);
QOR_API void object_patcher_disableoutlets(t_object* x);

// --- proxies ---------------------------------------------------------------------
typedef struct proxy {
    t_object p_ob;
    t_atom_long* p_numloc;   // the owner's word that holds the inlet number during a delivery
    t_object* p_owner;
    t_atom_long p_num;
    method p_int;
    method p_bang;
    method p_float;
    method p_list;
    t_symbol* p_map;         // "anythingmap" selector, or null
    t_inlet* p_inlet;
} t_proxy;

QOR_API void* proxy_new(void* x, long n, long* stuffloc);
QOR_API void* proxy_append(void* x, long n, long* stuffloc);
QOR_API void* proxy_new_forinlet(void* x, long n, long* stuffloc, t_inlet* inlet);
QOR_API void proxy_setinletptr(void* proxy, t_inlet* inlet);
QOR_API t_inlet* proxy_getinletptr(void* proxy);
QOR_API void proxy_delete(void* proxy);
QOR_API long proxy_getinlet(t_object* master);
QOR_API void noentenderr(t_object* x, t_symbol* s);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_inlet) == 88 && offsetof(t_inlet, i_dest) == 16 && offsetof(t_inlet, i_owner) == 24 &&
              offsetof(t_inlet, i_sym) == 32 && offsetof(t_inlet, i_fn) == 40 && offsetof(t_inlet, i_next) == 48 &&
              offsetof(t_inlet, i_backlist) == 56 && offsetof(t_inlet, i_flags) == 64 &&
              offsetof(t_inlet, i_obex) == 72 && offsetof(t_inlet, i_x) == 80);
static_assert(sizeof(t_outlet) == 64 && offsetof(t_outlet, o_connections) == 16 && offsetof(t_outlet, o_owner) == 24 &&
              offsetof(t_outlet, o_type) == 32 && offsetof(t_outlet, o_chain) == 40 &&
              offsetof(t_outlet, o_next) == 48 && offsetof(t_outlet, o_flags) == 56 && offsetof(t_outlet, o_x) == 58);
static_assert(sizeof(t_dll) == 72 && offsetof(t_dll, d_next) == 32 && offsetof(t_dll, d_prev) == 40 &&
              offsetof(t_dll, d_receiver) == 48 && offsetof(t_dll, d_method) == 56 &&
              offsetof(t_dll, d_monitorflags) == 64);
static_assert(sizeof(t_proxy) == 104 && offsetof(t_proxy, p_numloc) == 32 && offsetof(t_proxy, p_num) == 48 &&
              offsetof(t_proxy, p_map) == 88 && offsetof(t_proxy, p_inlet) == 96);
#endif
