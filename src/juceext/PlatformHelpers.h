// juceext/PlatformHelpers.h: where the program talks to the Linux desktop for
// what the toolkit does not give as such: the text dialog, the open and save
// panels with their result codes, cursor hiding, the live state of keys and
// mouse buttons, the user's language, the per-user application data folder.
// Main thread, except the key and button queries (any thread: they read the X
// server's state on a connection of their own, behind a lock).
//
// Every modal dialog shown here (and the program's alerts) is offered to the
// dialog responder of juceext/FileDialogs.h once it is on screen, so tests
// answer it. Without a display each dialog answers "cancelled" at once and
// writes a line saying so on the system log.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The one-line text dialog: the message, an editor 200 by 24 holding the
// default text, "OK" and "Cancel". 1 after OK with *text a new block of the
// memory layer (the caller frees it with sysmem_freeptr); 0 after Cancel,
// *text untouched.
QOR_INTERNAL long cocoa_utils_textdialog(const char* message, const char* deftext, long unused, char** text);

// The alert's buttons in their order on screen and the code each answers:
// button 1 always first with 1; then button 2 with 3; then button 3 with 2
// when its text is not empty, else 3. Without a parent window (the modal
// form), a button 3 given without a button 2 is the second button and
// answers 3; with one (the sheet form) it answers 2. Answers the count.
QOR_INTERNAL long cocoa_utils_alertbuttons(t_object* window, const char* b1, const char* b2, const char* b3,
                                           const char** texts, long* codes);

// The open panel (a folder chooser when choosefolder is set): 0 when an item
// was chosen (name, folder and, when asked, its type filled in), 1 when
// cancelled (the folder the panel ended in goes to *path).
QOR_INTERNAL short cocoa_utils_openfiledialog(const char* title, short folder, char* name, short* path,
                                              t_fourcc* type, const t_fourcc* types, short ntypes,
                                              char choosefolder);
// The save panel: 0 when the user saved, -1 when cancelled.
QOR_INTERNAL short cocoa_utils_savedialog(t_object* parentview, char* name, short* path, t_fourcc* type,
                                          const t_fourcc* types, short ntypes, short folder, const char* defname);

// The filter of the open panel: the registered suffixes of the types as
// wildcard patterns, "*%s" each, joined with "," then split at "," ";" ":",
// trimmed, empty pieces dropped.
QOR_INTERNAL void cocoa_utils_typepatterns(const t_fourcc* types, short ntypes, char* out, long size);
// Whether a file name passes the patterns (';'-separated), ignoring case;
// an empty pattern list passes everything.
QOR_INTERNAL char cocoa_utils_namematches(const char* patterns, const char* name);

// Cursor: hidden and shown on the toolkit's main mouse source. The hides are
// counted: the cursor shows again when every hide has been shown.
QOR_INTERNAL void cocoa_utils_hidecursor(void);
QOR_INTERNAL void cocoa_utils_showcursor(void);
QOR_INTERNAL long cocoa_utils_cursorhidden(void);

// Keys and buttons held now: 1 when down, else 0. Codes are the program's
// virtual key codes (55 command, 56 shift, 57 caps lock, 58 option, 59
// control, 47 period); command is the Control key here.
QOR_INTERNAL short cocoa_utils_keydown(short keycode);
QOR_INTERNAL short cocoa_utils_cmddown(void);
QOR_INTERNAL short cocoa_utils_shiftdown(void);
QOR_INTERNAL short cocoa_utils_alphalockdown(void);
QOR_INTERNAL short cocoa_utils_optiondown(void);
QOR_INTERNAL short cocoa_utils_ctrldown(void);
QOR_INTERNAL short cocoa_utils_leftmousebuttondown(void);
QOR_INTERNAL short cocoa_utils_cmdperioddown(void);

// Window order, front to back, over the program's visible desktop windows
// (temporary ones, such as menus and tooltips, left out). A "view" is the
// top-level component of a window. next: the window directly behind (null for
// the back-most or one not in the list); prev: directly in front, the
// back-most for the front-most; top and bottom: front-most and back-most.
QOR_INTERNAL void* cocoa_utils_nextwindow(void* view);
QOR_INTERNAL void* cocoa_utils_prevwindow(void* view);
QOR_INTERNAL void* cocoa_utils_topwindow(void);
QOR_INTERNAL void* cocoa_utils_bottomwindow(void);
// The window's zoom button (maximise and back), and every window minimised;
// both need a window manager to show an effect.
QOR_INTERNAL void cocoa_utils_zoom(void* view);
QOR_INTERNAL void cocoa_utils_miniaturizeall(void);

// Menus: a copy of a toolkit menu (a juce::PopupMenu, given and answered as
// pointers) with every title cut before "<end>" (case ignored); the caller
// deletes it. The popup shows it modally where the mouse is and answers the
// chosen item's index within its own (sub)menu, separators and headers
// counted, and its command id; both 0 when nothing was chosen.
QOR_INTERNAL void* cocoa_utils_convert_juce_to_nsmenu(const void* menu);
QOR_INTERNAL void cocoa_utils_popup(void* menu, void* view, long x, long y, long* itemindex, long* commandid, long flag);
// The index of the item with the id within its own (sub)menu; -1 when none.
QOR_INTERNAL long cocoa_utils_menuitemindex(const void* menu, long id);

// Posts "menu mode %d" with the native-dialog edit mode (always 0 here: the
// dialogs are the toolkit's own and edit with their own keys).
QOR_INTERNAL void cocoa_utils_editmenustatus(void);
// No proxy icon and no system Windows menu on Linux: these do nothing.
QOR_INTERNAL void cocoa_utils_setproxyicon(void* view, const char* path);
QOR_INTERNAL void cocoa_utils_updatewindowsmenu(void);
// 1: classic scroll bars.
QOR_INTERNAL long cocoa_utils_getscrollbarpreference(void);

// The application's menu bars: non-zero shows them in every window that has
// one, zero hides them (the windows' contents take the room). Windows made
// meanwhile follow. The menu layer hands in how it puts the bars back on its
// windows (at start-up); without it only the setting changes.
QOR_INTERNAL void cocoa_utils_showmenubar(long show);
QOR_INTERNAL long cocoa_utils_menubarshown(void);
QOR_INTERNAL void cocoa_utils_setmenubarhook(void (*apply)(void));

// A picture file decoded (PNG, JPEG, GIF): a juce::Image the helpers keep
// until the next call on the same thread; the caller copies it before it
// returns to the event loop. Null when the file cannot be read or decoded.
QOR_INTERNAL void* cocoa_utils_cgimage_from_file(const char* path);

// The user's language: code (as "en" or "de_CH") and its name; new blocks of
// the memory layer, freed by the caller. A code with no known name gives "".
QOR_INTERNAL void cocoa_utils_getpreferredlanguage(char** code, char** name);
QOR_INTERNAL void cocoa_utils_getnameforlanguagecode(const char* code, char** name);
// The per-user application data folder as a path id; the answer of path_frompathname.
QOR_INTERNAL short cocoa_utils_appsupportfolderpath(short* path);

QOR_END_C
