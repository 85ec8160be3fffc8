// Commands, menus, menu bars and toolbars: the records behind every entry of
// the menu bar, of popup menus and of toolbars, and the calls of the window
// layer that are not handed to plug-ins. Main thread only; nothing is locked.
//
// Tables: command name -> command, item id -> command, menu id -> menu,
// item id -> entry, toolbar id -> toolbar. They hold references only. A freed
// command or menu leaves every table it was in, so no lookup or shortcut ever
// reaches a freed record.
#pragma once

#include <vector>

#include "core/object/internal_linkage.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_menus.h"
#include "qor/qor_object.h"

// Command flag bits.
enum {
    JCOMMAND_TOGGLE = 1,
    JCOMMAND_NOOPTIONSDIRTY = 2,
    JCOMMAND_ENUMSUBMENU = 8,
    JCOMMAND_INITIALSTATE = 16,
    JCOMMAND_HIDECAPTION = 64,
    JCOMMAND_DIAL = 128,
    JCOMMAND_DIALLOOK = 256,
    JCOMMAND_HEADER = 512,
};
// Menu flag bits.
enum { JMENU_ENUMERATION = 1, JMENU_FOLDER = 2 };
// Entry kinds and flags.
enum { JMENUITEM_COMMAND = 1, JMENUITEM_SUBMENU = 2, JMENUITEM_SEPARATOR = 3 };
enum { JMENUITEM_KEPT = 1 };

struct _jcommand {
    t_object header;
    void* obex;
    t_symbol* message;
    t_symbol* label;
    t_symbol* target;
    t_symbol* invmsg;
    t_symbol* invlabel;
    t_symbol* enummsg;
    t_symbol* enumtarget;
    t_symbol* icon;
    t_symbol* downicon;
    t_symbol* downcaption;
    t_symbol* caption;
    t_symbol* extra;
    t_symbol* cluename;
    t_int64 flags;
    t_jshortcut shortcut;
    t_int64 state;
    t_int64 navkey;
    t_int64 itemid;
    std::vector<t_jmenu*>* menus;   // every menu that shows the command, each once
};

struct _jmenu {
    t_object header;
    t_symbol* id;
    t_symbol* label;
    t_symbol* enabler;
    t_symbol* icon;
    t_symbol* downicon;
    t_symbol* downcaption;
    t_symbol* caption;
    t_symbol* defaultcommand;
    t_int64 navkey;
    std::vector<t_jmenuitem*>* entries;   // display order; owned except the shared separator
    t_int64 flags;
    t_jm* platform;                       // owned
};

// A platform menu, or one entry of one: what a toolkit menu needs.
struct _jm {
    std::vector<t_jm*> entries;   // owned
    t_symbol* text = nullptr;
    t_uint8 separator = 0, enabled = 1, checked = 0, header = 0;
    t_int64 cmdid = 0;
    t_jm* submenu = nullptr;      // not owned
    t_jmenu* owner = nullptr;
};

typedef struct _jmenubar {
    t_object header;
    t_symbol* id;
    std::vector<t_jmenu*>* menus;   // not owned
} t_jmenubar;

typedef struct _jtoolbar {
    t_object header;
    t_symbol* id;
    std::vector<struct _jtoolbaritem*>* items;   // owned
    t_int64 flags;
} t_jtoolbar;

typedef struct _jtoolbaritem {
    t_object header;
    t_symbol* name;
    t_jcommand* command;
    t_jmenu* menu;
} t_jtoolbaritem;

typedef struct _jenum {
    t_object header;
    t_symbol* name;
    t_int16 path;
    t_fourcc type;
    t_int64 userdata;
} t_jenum;

QOR_BEGIN_C

// Lookups by item id; null when absent.
QOR_INTERNAL t_jcommand* jcommand_fromid(t_atom_long id);
QOR_INTERNAL t_jmenuitem* jmenuitem_fromid(t_atom_long id);

// Making. The shortcut text follows the shortcut grammar; attrs is an array
// of dictionaries with "name" and "type".
QOR_INTERNAL t_jcommand* jcommand_new(t_symbol* message, t_symbol* label, t_symbol* target, t_symbol* enumtarget,
                                      t_symbol* enummsg, t_symbol* invmsg, t_symbol* invlabel, const char* shortcut,
                                      t_int64 flags, long navkey, t_symbol* icon, t_symbol* downicon,
                                      t_symbol* caption, t_symbol* downcaption, t_symbol* cluename, long nattrs,
                                      t_object** attrs);
QOR_INTERNAL void jcommand_setshortcut(t_jcommand* command, const char* text);
QOR_INTERNAL void jmenu_addsymarray(t_jmenu* menu, long count, t_atom* atoms);
QOR_INTERNAL t_jmenuitem* jmenu_add(t_jmenu* menu, t_jcommand* command);
QOR_INTERNAL t_atom_long jmenu_addenum(t_jmenu* menu, t_jcommand* command, const char* text);
QOR_INTERNAL t_atom_long jmenu_addenum2(t_jmenu* menu, t_jcommand* command, const char* text, t_jmenuitem** entry);
QOR_INTERNAL t_atom_long jmenu_addenum3(t_jmenu* menu, t_jcommand* command, const char* text, t_jmenuitem** entry,
                                        long enabled);
QOR_INTERNAL long jcommand_enable(t_jcommand* command, long enabled);
QOR_INTERNAL void jmenu_enableitem(t_jmenu* menu, long index, long enabled);
QOR_INTERNAL void jmenu_checkitem(t_jmenu* menu, long index, long checked);
QOR_INTERNAL void jmenuitem_enable(t_jmenuitem* entry, long enabled);
QOR_INTERNAL void jmenuitem_getcheck(t_jmenuitem* entry, long* checked);
QOR_INTERNAL void jmenuitem_settext(t_jmenuitem* entry, const char* text);
QOR_INTERNAL void jmenuitem_gettext(t_jmenuitem* entry, char* out, size_t size);
QOR_INTERNAL void jmenu_clearcommands(t_jmenu* menu, t_jcommand* command);
QOR_INTERNAL void jmenu_clearitems(t_jmenu* menu);
QOR_INTERNAL void jmenu_reindexitems(t_jmenu* menu);
QOR_INTERNAL void jmenu_enumerate(t_jmenu* menu, t_jcommand* command);
// Removes an entry from a menu's list and platform menu and from the tables,
// and frees it. The menu is given since the one separator entry is shared by
// every menu; null takes the entry's own menu.
QOR_INTERNAL void jmenuitem_remove(t_jmenu* menu, t_jmenuitem* entry);

// Takes a menu out of the menu-id table; puts a menu or command back in its table.
QOR_INTERNAL void jmenu_forgetid(t_jmenu* menu);
QOR_INTERNAL void jmenu_restore(t_jmenu* menu);
// Frees a subfolder's menu once its entry is gone (nothing when the menu is
// not a subfolder's); the command of that entry forgets it.
QOR_INTERNAL void jmenu_freefoldermenu(t_jmenu* menu, t_jcommand* command);
QOR_INTERNAL void jcommand_restore(t_jcommand* command);
// A temporary command, made without the duplicate report.
QOR_INTERNAL t_jcommand* jcommand_new_quiet(t_symbol* message, t_symbol* label, t_symbol* target,
                                            t_symbol* enumtarget, t_symbol* enummsg);
QOR_INTERNAL t_jmenubar* jmenubar_new(t_symbol* id);
QOR_INTERNAL void jmenubar_addmenu(t_jmenubar* bar, t_jmenu* menu, long position);
QOR_INTERNAL void jcommand_watchpath(t_jcommand* command, short path, t_atom_long value);

// Running commands.
QOR_INTERNAL long jmenu_command_process(t_jcommand* command, t_atom_long id, t_object* window);
QOR_INTERNAL long jcommand_getenable(t_jcommand* command, t_object* target);
QOR_INTERNAL long jmenu_popup(t_jmenu* menu, t_object* window, long x, long y, t_symbol* defaultcommand);
QOR_INTERNAL t_object* jmenu_gettargetwind(void);
QOR_INTERNAL void jmenu_cleartargetwind(t_object* window);
QOR_INTERNAL void jcommand_showclue(t_jcommand* command, const char* text);
QOR_INTERNAL void jmenu_showcmdclue(t_atom_long id);
// How a popup of a platform menu is shown: answers the chosen command id
// (0 for none). Tests put a responder in place of the toolkit's popup.
typedef t_atom_long (*t_jmenu_popupfn)(t_jm* menu);
QOR_INTERNAL void jmenu_setpopupresponder(t_jmenu_popupfn fn);
QOR_INTERNAL t_jmenu_popupfn jmenu_getpopupresponder(void);

// The interface definition.
QOR_INTERNAL long jmenu_interface_fromjsonfile(const char* name, short path);
QOR_INTERNAL long jmenu_interface_fromdictionary(t_dictionary* d);
// Frees what interface definitions made (commands, menus, the menu bar,
// toolbars) and the definition kept; at quit.
QOR_INTERNAL void jmenu_interface_free(void);
QOR_INTERNAL t_dictionary* jmenu_interface_getdictionary(void);
QOR_INTERNAL t_jmenubar* jmenubar_fromdictionary(t_dictionary* d, t_symbol* id, const char* listkey);
QOR_INTERNAL t_jmenubar* jmenubar_current(void);

QOR_INTERNAL t_jcommand* jcommand_fromdictionary(t_dictionary* d);
QOR_INTERNAL t_jmenu* jmenu_fromdictionary(t_dictionary* d);
QOR_INTERNAL t_jtoolbar* jtoolbar_fromdictionary(t_dictionary* d);

// The application's menu handling: the qor object's menu messages and the
// interface definition read from the "interfaces" folder (0: none).
QOR_INTERNAL void jmenu_interface_startup(short path);
QOR_INTERNAL void interface_setmenus_forwindow(t_object* window, t_jm* menu);
QOR_INTERNAL void interface_setmenus_default(void);
QOR_INTERNAL void interface_editmenuoverride_enable(long flag);
QOR_INTERNAL short interface_process(t_atom_long id, t_object* window);
// Frees the Extras menu's file table and forgets its folders; at quit.
QOR_INTERNAL void interface_menus_free(void);
// How the Extras and recent-files menus open a chosen file (an already open
// one comes forward); tests put a recorder in its place, null restores it.
typedef void* (*t_interface_fileopener)(const char* name, short path);
QOR_INTERNAL void interface_setfileopener(t_interface_fileopener fn);
QOR_INTERNAL void* interface_openfile(const char* name, short path);

// The Window menu: every visible window that lists itself, by title.
QOR_INTERNAL void interface_listwindows(t_jmenu* menu, t_jcommand* command);
// The qor object's "activewindow" and "activenonfloatingwindow" (null without a qor object).
QOR_INTERNAL t_object* interface_gettopwindow(void);
QOR_INTERNAL t_object* interface_gettopnonfloatingwindow(void);
// A Window-menu item chosen: the running menubar box hears its index.
QOR_INTERNAL void interface_menubar_process(t_atom_long id);
// Brings the window of a Window-menu item forward (a window since closed: nothing).
QOR_INTERNAL void interface_selectwindow_fromcmd(t_atom_long id);
// Sends "refresh" to every window, last to first.
QOR_INTERNAL void qor_refreshall(void);
// The overdrive setting: the scheduler, the menu check mark and whether the
// command may be chosen (not while a lock holds it).
QOR_INTERNAL void qor_overdrive(long flag);
// The preference editors menu ("preference-editors" folder) and opening its entries.
QOR_INTERNAL void prefeditors_enumerate(t_jmenu* menu, t_jcommand* command);
QOR_INTERNAL void prefeditors_fromcmd(t_atom_long id);
// The templates menu: every "templates" folder (support folder, then packages).
// Choosing a template opens nothing; the lookups answer 0 when the entry has a file.
QOR_INTERNAL void templates_enumerate(t_jmenu* menu, t_jcommand* command);
QOR_INTERNAL long templates_fromcmd(t_atom_long id, t_fourcc* type, char* name, short* path);
QOR_INTERNAL long templates_fromname(t_symbol* name, t_fourcc* type, char* file, short* path);
QOR_INTERNAL long templates_load(void);
// The prototypes of a class as a menu; -1 when the class has none.
QOR_INTERNAL long prototype_enumerate(t_symbol* classname, t_jmenu* menu, t_jcommand* command);
// Frees the tables these menus made; at quit (and between tests).
QOR_INTERNAL void interface_calls_free(void);

// Folder menus.
QOR_INTERNAL t_jenum* jenum_new(t_fourcc type, const char* name, short path, t_atom_long userdata);
QOR_INTERNAL long jmenu_enumerate_getfilebyname(t_hashtab* table, t_symbol* name, t_fourcc* type, char* namebuf,
                                                short* path, t_atom_long* userdata);

// Toolbars.
QOR_INTERNAL t_jtoolbar* jtoolbar_new(t_symbol* id, long count, t_atom* atoms);
QOR_INTERNAL t_jtoolbar* jtoolbar_lookup(t_symbol* id);
QOR_INTERNAL t_jtoolbaritem* jtoolbaritem_new(t_symbol* name);
QOR_INTERNAL void jtoolbar_appendcommand(t_jtoolbar* toolbar, t_symbol* name);
QOR_INTERNAL long jtoolbaritem_getstatus(t_jtoolbaritem* item, t_object* target, t_atom_long* state, long* enabled);
QOR_INTERNAL void jtoolbaritem_processclick(t_jtoolbaritem* item, t_object* window, long allowpopup, long x, long y);

// Platform menus.
QOR_INTERNAL t_jm* jm_new(long id, t_symbol* title);
QOR_INTERNAL void jm_delete(t_jm* menu);
QOR_INTERNAL t_jm* jm_entry(t_jm* menu, long index);   // 1-based; null when none
QOR_INTERNAL void jm_appenditem(t_jm* menu, const char* text);
QOR_INTERNAL void jm_insertitem(t_jm* menu, const char* text, long position);
QOR_INTERNAL void jm_appendseparator(t_jm* menu);
QOR_INTERNAL void jm_deleteitem(t_jm* menu, long index);
QOR_INTERNAL void jm_deleteallitems(t_jm* menu);
QOR_INTERNAL long jm_itemcount(t_jm* menu);
QOR_INTERNAL void jm_settext(t_jm* menu, long index, const char* text);
QOR_INTERNAL void jm_setitem(t_jm* menu, long index, long enabled);
QOR_INTERNAL void jm_checkitem(t_jm* menu, long index, long checked);
QOR_INTERNAL long jm_getcheck(t_jm* menu, long index, long* checked);
QOR_INTERNAL void jm_setheader(t_jm* menu, long index, long flag);
QOR_INTERNAL void jm_setcmdid(t_jm* menu, long index, t_atom_long id);
QOR_INTERNAL void jm_assignsubmenu(t_jm* menu, long index, t_jm* submenu);
QOR_INTERNAL void jm_setshortcut(void* unused, t_atom_long id, long kind, long key, long modifiers, long fkey);
QOR_INTERNAL void jm_insertmenu(t_jm* menu, long position);
QOR_INTERNAL long jm_menucount(void);
// The older calls' menu bars: the current bar, making one current (and shown),
// none current, freeing one.
QOR_INTERNAL void* sysmenu_getbar(void);
QOR_INTERNAL void sysmenu_setbar(void* bar);
QOR_INTERNAL void sysmenu_clearbar(void);
QOR_INTERNAL void sysmenu_destroybar(void* bar);   // menus in the current menu bar model
QOR_INTERNAL t_atom_long jm_popup(t_jm* menu, t_object* view, long x, long y, long returnid, long defitem);

// Windows: the window object of a window with a menu bar gets the bar, and
// the active window's key presses reach the commands.
QOR_INTERNAL void jmenu_startup_ui(void);
QOR_INTERNAL void jm_shutdown(void);

QOR_END_C

// Interns once: "" "-" "qor" "window" "owner" "updatecommand" "getassoc" ...
namespace qor::menus {
struct Syms {
    t_symbol *empty, *dash, *qor, *window, *owner, *updatecommand, *getassoc, *optionsdirty, *update, *standin,
        *name, *number, *index;
};
const Syms& syms();
// The object bound to a symbol, when it is a live object.
t_object* boundObject(t_symbol* s);
}  // namespace qor::menus
