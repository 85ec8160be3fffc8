// The API hand-over to QorAPI (libQorAPI.so.1): found in the application's
// private frameworks folder, else in the system frameworks folder; loaded;
// "abi_set" called with 1; then every API name handed over through its
// "fset_" setter, link group 1 to 32, each in table order. Main thread only:
// start-up step 2 and the last step of shutdown.
#pragma once

#include "core/object/internal_linkage.h"
#include "system/files/bundle.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Start-up step 2: find, load and fill QorAPI. Silent in every failure.
QOR_INTERNAL void machoglue_init(void);
// Last step of shutdown: unloads and releases the framework, when one was found.
QOR_INTERNAL void machoglue_close(void);
// A new bundle for the framework of that name (owned by the caller), or null.
QOR_INTERNAL t_bundle* machoglue_get(const char* name);

// The link groups (generated from the names table), in the order init runs them.
void machoglue_link1_basic(void);
void machoglue_link2_scheduler(void);
void machoglue_link3_binbuf(void);
void machoglue_link4_loading(void);
void machoglue_link5_patcher(void);
void machoglue_link6_windows(void);
void machoglue_link7_path(void);
void machoglue_link8_timeqtimage(void);
void machoglue_link9_systhread(void);
void machoglue_link10_linklist(void);
void machoglue_link11_sysmenu(void);
void machoglue_link12_obex(void);
void machoglue_link13_attribute(void);
void machoglue_link14_systhread(void);
void machoglue_link15_bitwrap(void);
void machoglue_link16_timeline(void);
void machoglue_link17_plugins(void);
void machoglue_link18_menus(void);
void machoglue_link19_obex_utils(void);
void machoglue_link20_xmltree(void);
void machoglue_link21_miscdict(void);
void machoglue_link22_jpatcherlib1(void);
void machoglue_link23_jpatcherlib2(void);
void machoglue_link24_jgraphics(void);
void machoglue_link25_jpatcherlib_misc1(void);
void machoglue_link26_jdataview(void);
void machoglue_link27_itm(void);
void machoglue_link28_parameter(void);
void machoglue_link29_usergesture(void);
void machoglue_link30_obsolete(void);
void machoglue_link31_addmissing(void);
void machoglue_link32_eventcontext(void);
// Hands one name over: looks up "fset_" + name and calls it with fn.
void machoglue_handover(const char* name, void (*fn)(void));

// Names in the table, and how many of them the application defines.
extern const int machoglue_name_count;
extern const int machoglue_bound_count;

// For tests: the framework held (or null), and the system frameworks folder
// searched after the private one (null: the default, /usr/local/lib/qor/Frameworks).
QOR_INTERNAL t_bundle* machoglue_bundle(void);
QOR_INTERNAL void machoglue_setsystemfolder(const char* path);

QOR_END_C
