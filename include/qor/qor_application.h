// The application's calls that plug-ins may make: the tick serial number, key
// entry, alerts and prompts, the quit path, and the plug-in host entry points.
// Main thread, except ouchstring, which any thread may call.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// The kernel tick's serial number: 1 when the program begins, one more per tick.
QOR_API long serialno(void);
// A key press or release (character, platform raw code, modifier bits, key
// code): 1 when the key (keyup) objects were fed, 0 when none exists.
QOR_API long qor_unicodekeydown(long character, long rawcode, long modifiers, long keycode);
QOR_API long qor_unicodekeyup(long character, long rawcode, long modifiers, long keycode);

// Alerts answer 1 for the first button, 3 for the second, 2 for the third, 0
// when no alert was shown.
QOR_API void ouchstring(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
QOR_API short advise(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
QOR_API short advise_explain(const char* message, const char* explanation, const char* b1, const char* b2,
                             const char* b3);
QOR_API short advise_guts(const char* message, const char* explanation, const char* b1, const char* b2,
                          const char* b3);
QOR_API short wind_advise(t_object* w, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
QOR_API short wind_advise_explain(t_object* w, const char* message, const char* explanation, const char* b1,
                                  const char* b2, const char* b3);
QOR_API void wind_nocancel(void);
QOR_API void readerror(const char* name);
QOR_API void memouch(void);
QOR_API void memloadouch(const char* name);
QOR_API void memwriteouch(const char* name);
QOR_API void stackouch(void);
QOR_API void wind_quit(void);
QOR_API void wind_clean(t_object* w);
QOR_API void wind_allclean(void);

// The modifier keys held now, as the program's modifier bits (1 command,
// 2 shift, 4 control, 8 option); 0 without a keyboard. The KeyDown calls
// answer 1 while that modifier is held.
QOR_API long jkeyboard_getcurrentmodifiers(void);
QOR_API short CmdKeyDown(void);
QOR_API short ShiftKeyDown(void);
QOR_API short CtrlKeyDown(void);
QOR_API short OptionKeyDown(void);
// The keep-loadbang switch: while it is non-zero, holding Command and Shift
// while a patcher loads does not keep its loadbang boxes from firing. The
// setter stores the switch and answers its address.
QOR_API int* noloadbangdisable_set(int flag);
QOR_API int noloadbangdisable_get(void);

// Plug-in host entry points.
QOR_API void plug_setoptions(long audio, long midi, void* extra);
QOR_API void plug_getoptions(long* audio, long* midi, void** extra);
QOR_API void plug_init(void);
QOR_API void plug_free(void);
QOR_API void truk_init(void);
QOR_API void truk_idle(void);

// A document that exists once: when a window already shows the file its
// patcher is answered and shown instead of a new copy; else the file is
// opened and shown. The patcher, or null.
QOR_API void* onecopy_fileload(const char* filename, short path);

// What a feature needs in a standalone application besides its collective: a
// function that copies the feature's support files into the new application's
// folder (the folder's path id and five further arguments), and keywords
// naming further files. Accepted at any time; this program has no builder.
typedef void* (*t_appbuilder_copyfn)(short path, void* a1, void* a2, void* a3, void* a4, void* a5);
QOR_API void appbuilder_register(const char* feature, t_appbuilder_copyfn copy);
QOR_API void appbuilder_keyword(t_symbol* keyword, t_symbol* value);

QOR_END_C
