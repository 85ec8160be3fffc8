// Preferences and the small stores kept in the preferences folder, as plug-ins
// call them: typed preferences by name (attributes of the qor object), the
// preferences folder and text-preference files, JSON files of the preferences
// folder, two-way quick maps, the user history of typed texts, recent
// documents, font numbers and font maps, box colours and per-patcher values.
//
// Main thread, except where a function says otherwise.
#pragma once

#include "qor/qor_fileformat.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

struct dictionary;
struct hashtab;

// A colour of three 16-bit components.
typedef struct RGBColor {
    unsigned short red;
    unsigned short green;
    unsigned short blue;
} RGBColor;

// ---------------------------------------------------------------------------
// Preferences: attributes of the qor object's class. Flags of the define
// calls: 1 hidden in the preferences inspector, 2 not saved.

QOR_API t_object* preferences_define(const char* name, const char* type, const char* label, const char* style,
                                     const char* category, long attrflags, method get, method set, long flags);
QOR_API t_object* preferences_defineoption(const char* name, const char* label, const char* category, char* ptr,
                                           method notify, long flags);
QOR_API t_object* preferences_class_define(t_class* c, const char* name, const char* type, const char* label,
                                           const char* style, const char* category, long attrflags, method get,
                                           method set, long flags);
QOR_API t_object* preferences_class_defineoption(t_class* c, const char* name, const char* label,
                                                 const char* category, char* ptr, method notify, long flags);

QOR_API t_atom_long preferences_getlong(const char* name);
QOR_API void preferences_setlong(const char* name, t_atom_long value);
QOR_API char preferences_getchar(const char* name);
QOR_API void preferences_setchar(const char* name, char value);
QOR_API t_symbol* preferences_getsym(const char* name);
QOR_API void preferences_setsym(const char* name, t_symbol* value);
QOR_API t_errorcode preferences_getatoms(const char* name, long* ac, t_atom** av);
QOR_API t_errorcode preferences_setatoms(const char* name, long ac, t_atom* av);
// The value of a key as read from the preferences file; -1 when no file was read.
QOR_API t_errorcode preferences_getatomforkey(t_symbol* key, t_atom* value);

// JSON files of the preferences folder.
QOR_API t_errorcode preferences_readdictionary(const char* filename, struct dictionary** d);
QOR_API t_errorcode preferences_writedictionary(struct dictionary* d, const char* filename);

// ---------------------------------------------------------------------------
// The preferences folder and text preferences (messages to "qor", one a line).

QOR_API short preferences_path(const char* name, short create, short* path);
QOR_API short preferences_subpath(const char* name, short path, short create, short* subpath);
QOR_API void preferences_showprefsfolder(void);

QOR_API void* textpreferences_open(void);
// Formats: one letter a value: l long (32-bit argument), f double, s symbol, o object.
QOR_API void textpreferences_add(void* b, const char* fmt, ...);
QOR_API void textpreferences_addraw(void* b, const char* fmt, ...);
QOR_API void textpreferences_addoption(void* b, const char* fmt, ...);
QOR_API void textpreferences_addrect(void* b, const char* name, long left, long top, long right, long bottom);
QOR_API short textpreferences_close(void* b, const char* filename, short path);
QOR_API short textpreferences_read(const char* filename, short path, short flags);
QOR_API short textpreferences_default(void);
// The plug-in support folder named by "/YBKPlugInLibraryLocation.txt" (512-byte buffer): 1, or 0.
QOR_API long pluginlib_getlocation(char* text);

// ---------------------------------------------------------------------------
// Quick maps: two-way maps between pointer-sized keys.

typedef struct _quickmap {
    t_object ob;
    struct hashtab* m_p1key;
    struct hashtab* m_p2key;
} t_quickmap;

QOR_API t_quickmap* quickmap_new(void);
QOR_API void quickmap_add(t_quickmap* x, void* p1, void* p2);
QOR_API void quickmap_drop(t_quickmap* x, void* p1, void* p2);
QOR_API t_errorcode quickmap_lookup_key1(t_quickmap* x, void* p1, void** p2);
QOR_API t_errorcode quickmap_lookup_key2(t_quickmap* x, void* p2, void** p1);
QOR_API void quickmap_readonly(t_quickmap* x, char way);

// ---------------------------------------------------------------------------
// User history of typed texts, most recent first, in named lists.

QOR_API void userhistory_add(t_symbol* listname, t_symbol* text, t_symbol* kind, t_symbol* othertext);
// The count is left as it was when the list does not exist; the arrays are
// the caller's to free (sysmem_freeptr).
QOR_API void userhistory_search(t_symbol* listname, t_symbol* text, long* count, t_symbol*** texts,
                                t_symbol*** kinds);

// Recent documents: nothing is recorded in the runtime form.
QOR_API long recent_add(const char* filename, short path, t_fourcc type, long flags);

// ---------------------------------------------------------------------------
// Font numbers and font maps.

QOR_API t_symbol* fontinfo_getname(short number);
QOR_API short fontinfo_getnumber(t_symbol* name);
QOR_API double fontinfo_getsize(double size);
QOR_API long fontinfo_getencoding(void);
QOR_API long fontinfo_prefcheckencoding(void);
QOR_API long fontinfo_convert(t_object* x, const char* text, long len, long encoding, char** out);
QOR_API long fontinfo_reconvert(t_object* x, const char* text, long len, long encoding, char** out);
QOR_API void fontinfo_reconverthandle(t_object* x, char** h, long encoding);
QOR_API t_symbol* fontmap_getmapping(t_symbol* from, char* mapped);

// ---------------------------------------------------------------------------
// Box colours (16, user-adjustable) and the fixed palette (48).

QOR_API void palette_getcolor(void* x, short index, RGBColor* rgb);
QOR_API short boxcolor_rgb2index(const RGBColor* rgb);
QOR_API void box_getcolor(void* b, short index, RGBColor* rgb);

// ---------------------------------------------------------------------------
// Per-patcher values by key; the patcher (void*)-1 holds the global entry.

QOR_API t_errorcode patcher_setdefault(t_object* patcher, t_symbol* key, long ac, t_atom* av);
// *ac holds the capacity of av on entry and the number of atoms copied on return.
QOR_API t_errorcode patcher_getdefault(t_object* patcher, t_symbol* key, long* ac, t_atom* av);
QOR_API t_errorcode patcher_removedefault(t_object* patcher, t_symbol* key);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(RGBColor) == 6);
static_assert(sizeof(t_quickmap) == 48 && offsetof(t_quickmap, m_p2key) == 40);
#endif
