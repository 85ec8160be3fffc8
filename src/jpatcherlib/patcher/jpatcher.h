// Patchers of the patcher model: the patcher record and what the rest of the
// model and the kernel ask of a patcher.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jbox.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_types.h"

namespace qor::jpatcher {
class BoxIds;

// For programs that make and free patchers by the thousand (test and fuzz
// harnesses): when no patcher is alive, the next patcher made takes the id
// "pat-1" again, so the id names (symbols, kept for the life of the process)
// stop growing. Returns false, changing nothing, while any patcher lives, so
// ids stay unique among live patchers. Main thread, while no other thread
// makes patchers. Not part of the plug-in interface.
bool patcherid_restart();
}

struct linklist;
struct hashtab;
struct dictionary;
struct jpatcher_bulkmarks;
struct jpatcher_cordindex;
struct jpatcher_removing;

// The patcher record. Main thread, except the fields the notices touch from
// other threads (none are written off the main thread; the lists lock).
struct _jpatcher {
    t_object p_ob;
    void* p_obex;
    struct linklist* p_boxes;            // back to front; owned
    struct linklist* p_lines;            // owned
    struct linklist* p_views;            // not owned
    t_object* p_box;                     // the box holding this patcher
    t_atom_long p_loadbangserial;
    t_object* p_nextloadbang;
    t_rect p_defrect;
    t_symbol* p_title;
    t_symbol* p_name;
    t_symbol* p_filename;
    short p_vol;
    t_atom_long p_nextboxid;
    t_jrgba p_bgcolor;
    t_object* p_controller;
    t_object* p_redrawqueue;             // "sysqelem" running jpatcher_redrawqfn
    struct hashtab* p_nametable;         // scripting names to boxes (not owned)
    struct dictionary* p_renametable;    // box ids renamed while a paste or load logs them: old id -> new id
    struct dictionary* p_namerenametable;  // scripting names renamed meanwhile, kept apart: a name may read like an id
    struct linklist* p_newobjlog;
    t_object* p_creationpatcher;
    t_object* p_creationbox;
    t_object* p_newestbox;
    void* p_setfont;                     // 32-byte block
    t_object* p_lastcord;
    t_atom_long p_hidenext;
    t_atom_long p_linecount;
    double p_offset[2];
    t_object* p_pendingviewmessages;
    void* p_teardownitem;                // the box or cord the patcher's free is freeing now
    char p_freeing;
    char p_locked;
    char p_noedit;
    char p_abstraction;
    char p_cansave;
    char p_bglocked;
    char p_compiled;
    char p_freed;
    t_object* p_assoc;
    double p_gridsize[2];
    double p_scalefactor;
    double p_fontscale;
    double p_inlettargetwidth;
    double p_inletscaleratio;
    double p_iocornerradius;
    t_jrgba p_locked_iocolor;
    t_jrgba p_unlocked_iocolor;
    double p_boxdefaults[7];             // inlet height, inlet offset, outlet height, outlet offset, corner, border, spare
    t_jrgba p_boxbordercolor;
    t_jrgba p_boxfillcolor;
    t_int32 p_boxanimatetime;
    char p_presentation;
    char p_freebangdone;
    char p_windowexec[2];
    char p_enablehscroll;
    char p_enablevscroll;
    char p_openinpresentation;
    char p_toolbarvisible;
    t_symbol* p_toolbarid;
    t_symbol* p_default_fontname;
    double p_default_fontsize;
    t_int32 p_default_fontface;
    t_symbol* p_globalpatchername;
    t_symbol* p_patcherid;
    t_object* p_collective;
    struct linklist* p_pvars;
    t_symbol* p_defaultfocusbox;
    t_jrgba p_editing_bgcolor;
    t_jrgba p_default_plcolor;
    char p_allowmod;
    char p_notifyflag;
    char p_gridonopen;
    char p_gridsnaponopen;
    char p_imprint;
    char p_importing;
    char p_oldformat;
    char p_savingdefault;
    char p_visited;
    char p_save_frozen_text;
    char p_bulkupdate;
    char p_outletsdisabled;
    double p_inletinset;
    t_jrgba p_default_sigplcolor;
    t_jrgba p_default_matrixplcolor;
    t_symbol* p_realfilepath;
    struct linklist* p_obtrusiveerrors;
    t_object* p_savingview;
    t_jrgba p_edit_framecolor;
    t_rect p_openrect;
    struct linklist* p_boxlisteners;
    t_atom_long p_fileversion;
    t_atom_long p_tempmark;
    t_object* p_dspchain;
    struct linklist* p_dependencies;
    t_object* p_dependencylist;
    double p_zoomfactor;
    double p_devicewidth;
    double p_deviceheight;
    t_object* p_filewatcher;
    t_atom_long p_cleanserial;
    t_symbol* p_classnamespace;
    struct linklist* p_tabs;
    char p_showrootpatcherontab;
    t_object* p_tab;
    void* p_filechangequeue;
    char p_lockededit;
    char p_statusbarvisible;
    char p_viewflag;
    char p_cordstyle;
    double p_cordcontrast;
    double p_cordcurvature;
    double p_cordwidth;
    double p_cordinnerwidth;
    t_object* p_project;
    char p_projectowned;
    char p_showcpuusage;
    t_symbol* p_savetoolbarid;
    t_symbol* p_readonlytoolbarid;
    t_symbol* p_description;
    t_symbol* p_digest;
    t_symbol* p_tags;
    t_object* p_saver;
    char p_ishelpfile;
    char p_constructionstate;
    // model bookkeeping
    qor::jpatcher::BoxIds* p_idtable;    // box ids to boxes (not owned)
    struct jpatcher_bulkmarks* p_bulkmarks;   // boxes moved during the current bulk update (a set)
    char p_dragstate;                    // set while a view drags (tinge)
    struct jpatcher_tinges* p_movetinges;    // the other views' tinges while boxes move (jpatcher_tinge.h)
    char p_filechangedondisk;            // a top-level patcher's file changed while it was open
    t_atom_long p_idceiling;             // the largest N of any "obj-N" id linked so far: new ids above it are free
    t_symbol* p_lastnewid;               // the id jpatcher_newobjid handed out last, "obj-N" for N = p_lastnewidnum
    t_atom_long p_lastnewidnum;
    struct jpatcher_cordindex* p_cordindex;   // each box's cords, made when first asked for (main thread)
    struct jpatcher_removing* p_removing;     // boxes a "remove" has yet to free (jpatcher_edit.h)
};

QOR_BEGIN_C

// Shows an error prominently in the patcher's window; a patcher without a view
// posts it as an ordinary error for the object. Link text, hyperlink and
// identifier may be null.
QOR_API void jpatcher_error_obtrusive(t_object* patcher, t_object* x, const char* text, const char* linktext,
                                      const char* hyperlink, t_symbol* identifier);

// The outermost patcher that contains the patcher (its "toppatcher"): the
// patcher itself when it names no parent. Objects that are not patchers name
// their parent through "getparent".
QOR_API t_object* jpatcher_get_toppatcher(t_object* p);
// Identity: the path id of the file, the name, the file name (else the
// title; empty for no patcher), the class name, and whether editing is
// refused (noedit, or an abstraction not opened for editing).
QOR_API short jpatcher_getvol(t_jpatcher* p);
QOR_API void jpatcher_getname(t_jpatcher* p, t_symbol** name);
QOR_API t_symbol* jpatcher_getfilename(t_jpatcher* p);
QOR_API t_symbol* jpatcher_getmaxclass(t_jpatcher* p);
QOR_API long jpatcher_getnoedit(t_jpatcher* p);

// As jpatcher_error_obtrusive, with an owner whose "errordismissed" method the
// patcher calls when the user dismisses the error.
QOR_API void jpatcher_error_obtrusive_owner(t_object* patcher, t_object* x, const char* text, const char* linktext,
                                            const char* hyperlink, t_symbol* identifier, t_object* owner);

// The top-level patcher's outlets-disabled byte (1 after a stack overflow
// stopped message passing in it, until the overflow error is dismissed).
QOR_INTERNAL char jpatcher_get_outletsdisabled(t_object* p);
QOR_INTERNAL void jpatcher_set_outletsdisabled(t_object* p, char value);

// The user dismissed the patcher's obtrusive errors: each error's owner
// receives "errordismissed". Main thread.
QOR_INTERNAL void jpatcher_dismiss_obtrusive_errors(t_object* p);

// Sends "freebang" through the tree, inner patchers first; once per patcher.
QOR_INTERNAL void jpatcher_freebang(t_jpatcher* p);
// The rename log of a paste or load. Box ids are renamed through the exported
// jpatcher_appendnamechange / jpatcher_getnamechange (cords follow them);
// scripting names have a table of their own, noted only while the log is on.
QOR_INTERNAL void jpatcher_appendboxnamechange(t_jpatcher* p, t_symbol* from, t_symbol* to);
QOR_INTERNAL t_symbol* jpatcher_getboxnamechange(t_jpatcher* p, t_symbol* name);
// Frees both tables; the log is off afterwards.
QOR_INTERNAL void jpatcher_freerenames(t_jpatcher* p);
// Loadbang and closebang passes, the queue link and the patcher variables.
QOR_API void jpatcher_loadbang(t_jpatcher* p);
QOR_API void jpatcher_loadbangfun(t_jbox* b, long pass);
QOR_API void jpatcher_closebang(t_jpatcher* p);
QOR_API void jpatcher_closebangfun(t_jbox* b);
QOR_API t_errorcode jpatcher_addpvar(t_jpatcher* p, t_object* pvar);
QOR_API t_errorcode jpatcher_deletepvar(t_jpatcher* p, t_object* pvar);
QOR_API void jpatcher_connectpvars(t_jpatcher* p, t_symbol* name);
QOR_API void jpatcher_disconnectpvars(t_jpatcher* p, t_symbol* name);
QOR_API void jpatcher_clearpvars(t_jpatcher* p, t_symbol* name);
// True while the patcher is being built inside a top-level load.
QOR_API long jpatcher_is_tlp_loading(t_jpatcher* p);
// Hands the loadbang walk its way through patchers (once, at class set-up).
QOR_INTERNAL void jpatcher_loadbang_init(void);

// Puts a new box that named no place of its own (no "orderbefore" or
// "orderfront") in front of the boxes of its layer (background boxes stay
// first), right after it was linked into its patcher. No view is told: the
// box is not shown yet. Main thread.
QOR_INTERNAL void jpatcher_placenewbox(t_jpatcher* p, t_jbox* b);
// jpatcher_linkbox then jpatcher_placenewbox for a box that is not a
// background box, in one step: the box joins the end of the list.
QOR_INTERNAL void jpatcher_linknewbox_front(t_jpatcher* p, t_jbox* b);

// The "free" notice of a box (jpatcher_boxnotify for a record known to be a box).
QOR_INTERNAL void jpatcher_boxfreenotify(t_jpatcher* p, t_jbox* b);
// A linked cord's ends (box1, box2) changed: its boxes' cord lists follow.
QOR_INTERNAL void jpatcher_cordends_changed(t_jpatcher* p, t_jpatchline* l);
// The patcher's cord list was put in another order than linking gives.
QOR_INTERNAL void jpatcher_linesreordered(t_jpatcher* p);
// The cords of a box in the order of the patcher's cord list (a copy);
// main thread.
QOR_INTERNAL long jpatcher_boxcords(t_jpatcher* p, t_jbox* b, t_jpatchline** out, long max);

// Main-thread halves of the notices (argv: notice symbol, object[, name]).
QOR_INTERNAL void jpatcher_doboxnotify(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void jpatcher_dolinenotify(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void jpatcher_dopatchernotify(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);

// The class of patchers (null before jpatcher_api_init).
QOR_INTERNAL t_class* jpatcher_class(void);
QOR_INTERNAL void jpatcher_initclass(void);

QOR_END_C
