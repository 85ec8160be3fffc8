// The file-kind registry: four-char file types, the suffixes registered for
// them, data sniffers that tell a type by content, and type lists.
// Registration on the main thread; lookups from any thread once start-up is over.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// A four-char file type ('iLaX', 'JSON' ...): first letter in the high byte.
typedef t_uint32 t_fourcc;

#define TYPELIST_PATCHERS 1     // patcher, document and project kinds (8 types)
#define TYPELIST_EXTERNALS 2    // plug-in bundle kinds (2 types)
#define TYPELIST_COLLECTIVES 4  // the collective kind (1 type)
#define TYPELIST_MAX 11         // room for every kind

// At most this many suffixes are reported per type.
#define FILEFORMAT_MAXSUFFIXES 64

// Test function of a sniffer: (file handle or null, bytes, 0, bytes it may
// look at, file length, user data) -> non-zero when the data is of its type.
typedef long (*t_sniffer_fn)(void* fh, const unsigned char* data, long offset, long count, t_uint64 filelength,
                             void* userdata);

// Fills `types` (room for TYPELIST_MAX) by flag bits, bundles first, then
// patchers, then collectives; answers the count, also stored through `count`.
QOR_API short typelist_make(t_fourcc* types, long flags, short* count);
// True when the type is listed, and always when the count is 0 or less.
QOR_API short typelist_included(t_fourcc type, const t_fourcc* types, short count);

QOR_API void fileformat_init(void);
// Start-up and shutdown steps of the dialog-folder list.
QOR_API void fileutils_init(void);
QOR_API void fileutils_saveprefs(void);
QOR_API void fileformat_shutdown(void);
QOR_API void fileformat_add(t_symbol* suffix, t_symbol* type, long nosub, t_symbol* description, t_symbol* kind);
QOR_API void fileformat_installsniffer(t_fourcc type, t_sniffer_fn fn, long headerlength, void* userdata);
// "definesniffer": type symbol, then one pattern position per atom.
QOR_API void fileformat_definesniffer(void* x, t_symbol* s, long argc, t_atom* argv);

QOR_API void fileformat_suffix(const char* name, char* out);
QOR_API void fileformat_suffix2(const char* name, char* out);
QOR_API void fileformat_divide(const char* name, char* suffix, char* base);
QOR_API long fileformat_type(const char* name, t_fourcc* type);
QOR_API t_fourcc fileformat_suffixtotype(t_symbol* suffix);
QOR_API t_symbol* fileformat_suffixtodesc(t_symbol* suffix);
QOR_API long fileformat_subok(t_symbol* suffix);
QOR_API void fileformat_typetosuffix_description(t_fourcc type, t_symbol** suffixes, t_symbol** descriptions,
                                                 long* count);
QOR_API void fileformat_typetosuffix(t_fourcc type, t_symbol** suffixes, long* count);
QOR_API void fileformat_typetofirstsuffix(t_fourcc type, t_symbol** suffix);
QOR_API long fileformat_suffixcouldmap(const char* name, t_fourcc type);
QOR_API long fileformat_match(const char* name, const t_fourcc* types, short count, char* base, t_fourcc* type);
QOR_API void fileformat_typesuffix(const char* name, char* suffix, const t_fourcc* types, short count);
// Cuts from the name, in place, a suffix registered for one of the types.
// Suffixes of help kinds (nosub) are kept unless the flag asks otherwise.
QOR_API void fileformat_stripsuffix(char* name, const t_fourcc* types, short count);
QOR_API void fileformat_stripsuffixnosub(char* name, const t_fourcc* types, short count, long flag);
QOR_API long fileformat_strcmp(const char* name, const char* other, const t_fourcc* types, short count);
QOR_API void fileformat_typetostring(t_fourcc type, char* out);
QOR_API void fileformat_filetypetosym(t_fourcc type, t_symbol** out);
QOR_API t_fourcc fileformat_symtofiletype(t_symbol* s, t_fourcc* type);
QOR_API void fileformat_printlist(void);

QOR_API long fileformat_sniff(const char* name, short path, t_fourcc* type, const t_fourcc* types, short count);
QOR_API long fileformat_sniffdata(const void* data, t_ptr_int length, t_fourcc* type, const t_fourcc* types,
                                  short count);
QOR_API long fileformat_filetype(const char* name, short path, t_fourcc* type, const t_fourcc* types, short count,
                                 long sniff);
QOR_API long fileformat_filetype_foldertest(const char* name, short path, t_fourcc* type, const t_fourcc* types,
                                            short count, long sniff, long foldertest);
QOR_API long fileformat_ispkg(const char* name, short path, char* suffix, t_fourcc* type);
QOR_API long fileformat_typeisfolder(t_fourcc type);

QOR_END_C
