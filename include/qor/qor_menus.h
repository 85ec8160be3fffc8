// Commands and menus as plug-ins see them: named commands bound to menu
// entries, menus of entries, enabling, check marks and texts by command name,
// enumerated entries filled from folders or callbacks, running a command for
// a window, popups of strings, and the older system menu calls. Main thread.
#pragma once

#include "qor/qor_fileformat.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

typedef struct _jcommand t_jcommand;
typedef struct _jmenu t_jmenu;
typedef struct _jm t_jm;

// The key of a command's shortcut: kind 0 none, 1 a character key, 2 a
// function key; modifiers 1 shift, 2 option, 4 control (the command key is
// added to every character key).
typedef struct _jshortcut {
    t_int64 key;
    t_int16 kind;
    t_int16 fkey;
    t_int16 modifiers;
    t_int16 glyph;
} t_jshortcut;

// One entry of a menu, a plain block: kind 1 command (also every enumerated
// entry), 2 submenu, 3 separator; index is the 1-based position.
typedef struct _jmenuitem {
    t_int64 kind;
    t_jmenu* menu;
    t_jmenu* submenu;
    t_jcommand* command;
    t_int64 itemid;
    t_int64 enabled;
    t_jshortcut shortcut;
    t_int16 index;
    t_int16 textchanged;
    t_int64 flags;
    t_int64 userdata;
} t_jmenuitem;

#ifdef __cplusplus
static_assert(sizeof(t_jshortcut) == 16, "shortcut: a 64-bit key and four 16-bit words");
static_assert(offsetof(t_jmenuitem, itemid) == 32 && offsetof(t_jmenuitem, shortcut) == 48 &&
                  offsetof(t_jmenuitem, index) == 64 && offsetof(t_jmenuitem, flags) == 72 &&
                  sizeof(t_jmenuitem) == 88,
              "menu entries keep their field widths");
#endif

// Set-up and lookup.
QOR_API void jmenu_init(void);
QOR_API t_jcommand* jcommand_lookup(t_symbol* name);
QOR_API t_jmenu* jmenu_lookup(t_symbol* id);

// Menus and entries.
QOR_API t_jmenu* jmenu_new(t_symbol* id, t_symbol* label, t_symbol* enabler, t_symbol* icon, t_symbol* downicon,
                           t_symbol* caption, t_symbol* downcaption, t_symbol* defaultcommand, long navkey,
                           long count, t_atom* symbols);
QOR_API t_jmenuitem* jmenu_appenditem(t_jmenu* menu, t_jmenuitem* entry, const char* text);
QOR_API void jmenu_addseparator(t_jmenu* menu);
QOR_API t_jmenuitem* jmenu_addsubmenu(t_jmenu* menu, t_jmenu* submenu, t_jcommand* command);

// State of a command's entries: -1 for an unknown command, else 0.
QOR_API long jmenu_command_enable(t_symbol* name, long enabled);
QOR_API long jmenu_command_enableall_fortarget(t_symbol* target, long enabled);
QOR_API long jmenu_command_setstate(t_symbol* name, t_atom_long state);
QOR_API long jmenu_command_getstate(t_symbol* name, t_atom_long* state);
QOR_API long jmenu_command_settext(t_symbol* name, const char* text);
QOR_API long jmenu_command_invert(t_symbol* name, long inverted);
QOR_API void jmenu_command_setid(t_symbol* name, t_atom_long id);

// Enumerated entries.
QOR_API void jmenu_command_invalidate(t_symbol* name, t_jmenu* menu, t_object* owner);
QOR_API void jmenu_clearenums(t_jmenu* menu, t_jcommand* command);
typedef long (*t_jmenu_enumfn)(long index, void* data, char* text, void** record);
typedef long (*t_jmenu_filterfn)(t_fourcc type, const char* name, short path);
QOR_API long jmenu_enumerate_path(t_jmenu* menu, t_jcommand* command, short path, long flags,
                                  t_jmenu_filterfn filter, long typemask, t_hashtab* table);
QOR_API long jmenu_enumerate_data(t_jmenu* menu, t_jcommand* command, void* unused, t_jmenu_enumfn fn, void* data,
                                  t_hashtab* table);
QOR_API t_errorcode jmenu_enumerate_getfile(t_hashtab* table, t_atom_long id, t_fourcc* type, char* name,
                                            short* path, t_atom_long* userdata);

// Running commands: -1 when the id names no command or the command has no receiver.
QOR_API long jmenu_process(t_atom_long id, t_object* window);
QOR_API void jmenu_update(t_jmenu* menu, t_object* target);
QOR_API long jmenu_proxy_popup(long count, t_symbol** symbols, t_object* view, long x, long y);

// The interface definition file: -1 when the file cannot be found.
QOR_API long jmenu_interface_fromfile(const char* name, short path);

// The older system menu calls (item numbers from 1).
QOR_API t_jm* sysmenu_new(short id, const char* title);
QOR_API void sysmenu_dispose(t_jm* menu);
QOR_API short sysmenu_getid(t_jm* menu);
QOR_API void sysmenu_gettitle(t_jm* menu, char* out);
QOR_API void sysmenu_gettext(t_jm* menu, short item, char* out);
QOR_API void sysmenu_settext(t_jm* menu, short item, const char* text);
QOR_API void sysmenu_appendrawitem(t_jm* menu, const char* text);
QOR_API void sysmenu_appenditem(t_jm* menu, char* text);
QOR_API void sysmenu_appendseparator(t_jm* menu);
QOR_API void sysmenu_deleteitem(t_jm* menu, short item);
QOR_API void sysmenu_deleteallitems(t_jm* menu);
QOR_API short sysmenu_itemcount(t_jm* menu);
QOR_API void sysmenu_checkitem(t_jm* menu, short item, short flag);
QOR_API short sysmenu_getcheck(t_jm* menu, short item, short* flag);
QOR_API void sysmenu_setitem(t_jm* menu, short item, short flag);
QOR_API void sysmenu_cmdid_set(t_jm* menu, short item, t_atom_long id);
QOR_API void sysmenu_assignsubmenu(t_jm* menu, short item, t_jm* submenu);
QOR_API void sysmenu_setreference(t_jm* menu, long ignored, void* record);
QOR_API void* sysmenu_getreference(t_jm* menu, long ignored);
QOR_API void sysmenu_setshortcut(t_jm* menu, t_atom_long id, long ignored, long kind, long key, short mods1,
                                 short mods2, long unused);
QOR_API short sysmenu_popup(t_jm* menu, short x, short y, short defitem);
QOR_API t_atom_long sysmenu_cmdid_popup(t_jm* menu, short x, short y, t_atom_long defcommand);
QOR_API void sysmenu_insert(t_jm* menu, short position);
QOR_API void sysmenu_insertsubmenu(t_jm* menu);
QOR_API short sysmenu_gethelp(void* ignored);
QOR_API void sysmenu_copyitems(void* a, void* b, long c, long d, long e);
QOR_API void sysmenu_setcmd(t_jm* menu, short item, short cmd);
QOR_API void sysmenu_cmdid_settext(t_atom_long id, const char* text);
QOR_API void sysmenu_cmdid_check(t_atom_long id, short flag);
QOR_API short sysmenu_cmdid_getcheck(t_atom_long id);
QOR_API void sysmenu_delete(short id);
QOR_API void sysmenu_deletemh(t_jm* menu);
QOR_API t_jm* sysmenu_menufromid(short id);
QOR_API void sysmenu_setfont(t_jm* menu, short font, short size);

QOR_END_C
