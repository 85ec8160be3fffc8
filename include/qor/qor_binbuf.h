// Message text: the text lexer, atom blocks, message buffers (binbufs) with
// their text form, evaluation and text files, and binary message files.
//
// Buffers and blocks have no lock: one thread uses one at a time. Evaluation,
// file reading and the binary reader and writer (one file at a time) run on the
// main thread.
#pragma once

#include <stdarg.h>

#include "qor/qor_types.h"
#include "qor/qor_fileformat.h"

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Text lexer

// Size of the caller's token buffer; a token holds at most LEX_TOKEN_MAX - 1 bytes.
#define LEX_TOKEN_MAX 32768

// Lexer flags of the current reader.
enum {
    LEX_NOCOMMA = 1,   // "," is an ordinary character
    LEX_NOSEMI = 2,    // ";" is an ordinary character
};

// Reads one atom of text[*n .. length) into *ap, advancing *n past what was
// consumed: 1 when an atom was read, 0 when only white space (or nothing)
// remained. `text` points to the text pointer; the text need not be terminated.
// `token` is a scratch area of LEX_TOKEN_MAX bytes.
QOR_API short readatom(char* token, char** text, t_int64* n, t_int64 length, t_atom* ap);
QOR_API short readatom_flags(char* token, char** text, t_int64* n, t_int64 length, t_atom* ap, long flags);
// The two readers behind readatom_flags (the switch below chooses).
QOR_API short readatom_new_flags(char* token, char** text, t_int64* n, t_int64 length, t_atom* ap, long flags);
QOR_API short readatom_old(char* token, char** text, t_int64* n, t_int64 length, t_atom* ap);
// Sets the process-wide switch to the older reader; answers the previous value.
QOR_API short cmdlex_setoldreadatom(short on);
// Reads every atom of the terminated text into the caller's array (which must
// have room for all of them); *count receives their number.
QOR_API void text_toatoms(const char* text, short* count, t_atom* atoms);
QOR_API void textToAtoms(const char* text, short* count, t_atom* atoms);
QOR_API t_errorcode strtoatoms(const char* text, short* count, t_atom* atoms);

// ---------------------------------------------------------------------------
// Atom blocks: a count and that many atoms in one memory block (room for at
// least one atom). Operations that change the count replace the block.

typedef struct atombuf {
    t_atom_long a_argc;
    t_atom a_argv[1];
} t_atombuf;

QOR_API t_atombuf* atombuf_new(t_atom_long n, const t_atom* atoms);
QOR_API void atombuf_free(t_atombuf* x);
QOR_API short atombuf_count(t_atombuf* x);   // the 16-bit view of the count
QOR_API short atombuf_firstatom(t_atombuf* x, t_atom* ap);   // 0, or 1 when empty
QOR_API short atombuf_next(t_atombuf* x, t_atom_long* index, t_atom* ap);   // 0, or 1 at the end
QOR_API void atombuf_subst(t_atombuf* x, const t_atom* ap, t_atom_long index);
// 1: starts with "patcher" or "p"; + 2: a separator before the last atom.
QOR_API long atombuf_misc(t_atombuf* x);
// Converts symbols in place ($N forms, leading separators, escapes); first 0
// and n 0 mean the whole block.
QOR_API void atombuf_set(t_atombuf* x, t_atom_long first, t_atom_long n);
QOR_API void atombuf_append(t_atombuf** x, t_symbol* ignored, t_atom_long n, t_atom* atoms);
QOR_API void atombuf_prepend(t_atombuf** x, t_symbol* ignored, t_atom_long n, t_atom* atoms);
QOR_API void atombuf_replace(t_atombuf** x, t_symbol* ignored, t_atom_long n, t_atom* atoms);
// Writes min(count, max) atoms in the plain form of stored box text; answers that number.
QOR_API t_atom_long atombuf_save(t_atombuf* x, t_atom* out, t_atom_long max);
// Text form into the handle (no terminating zero): 0, or 1 when the handle
// cannot grow. Flags: 1 leaves commas, 2 leaves semicolons unescaped.
QOR_API short atombuf_totext(t_atombuf* x, t_handle text, t_ptr_int* size);
QOR_API short atombuf_totext_flags(t_atombuf* x, t_handle text, t_ptr_int* size, long flags);
// Replaces *x (freeing the old block) by the atoms read from the text with the
// lexer flags; answers the new block. Every atom of the text is kept.
QOR_API t_atombuf* atombuf_text(t_atombuf** x, const char* text, t_ptr_int size);
QOR_API t_atombuf* atombuf_text_flags(t_atombuf** x, const char* text, t_ptr_int size, long flags);
QOR_API t_atombuf* atombuf_frombinbuf(void* b, t_atom_long typepos, t_atom_long valueoffset, t_atom_long skipped);
// Evaluates the atoms as messages; with arguments "$1".."$N" address them.
QOR_API void* atombuf_eval(t_atombuf* x, long argc, t_atom* argv, void* receiver);
QOR_API short atombuf_replaceargs(t_atombuf* x, long argc, t_atom* argv, char prefix, char keepmissing);
QOR_API short atombuf_replacepoundargs(t_atombuf* x, long argc, t_atom* argv);
// The integers after a leading table symbol, in a new handle of 64-bit integers:
// 0, 1 when the list does not start with the symbol, -1 without memory.
QOR_API short atombuf_gethandle(t_atom_long n, t_atom* atoms, t_handle* out, t_atom_long* count, t_symbol* table);

// ---------------------------------------------------------------------------
// Message buffers

// Type bytes then 8-byte values (one per atom except separators) in one handle.
typedef struct binbuf {
    t_object b_ob;
    t_handle b_storage;       // type area, terminator, gap, value area
    t_int64 b_valueoffset;    // start of the value area, a multiple of 8, above the terminator
    t_int64 b_count;          // number of atoms
    t_int64 b_used;           // storage bytes in use (value offset + 8 per value)
} t_binbuf;

// Atoms per insertion and the evaluation stack.
#define BINBUF_MAXATOMS 4096

QOR_API t_binbuf* binbuf_new(void);
QOR_API void binbuf_set(void* x, t_symbol* s, long argc, t_atom* argv);
QOR_API void binbuf_append(void* x, t_symbol* s, long argc, t_atom* argv);
// One message followed by a semicolon ("#N" forms become placeholders).
QOR_API void binbuf_insert(void* x, t_symbol* s, long argc, t_atom* argv);
// Letters: l 32-bit integer, f double (stored as single precision), s symbol, o object.
QOR_API void binbuf_vinsert(void* x, const char* fmt, ...);
QOR_API void binbuf_valistinsert(void* x, const char* fmt, va_list args);
QOR_API void binbuf_addsym(void* x, t_symbol* s);
QOR_API void binbuf_inshandle(void* x, t_handle h, long n);   // handle of 64-bit integers
QOR_API void binbuf_version(void* x);
QOR_API t_errorcode binbuf_insq(void* x, long argc, const t_atom* argv, long grow, long keepsize);
QOR_API void binbuf_clear(void* x);
QOR_API void binbuf_delete(void* x, long fromtype, long totype, long fromdata, long todata);

// Reading back; positions start at 0, 0.
QOR_API short binbuf_getatom(void* x, long* typepos, long* valueoffset, t_atom* ap);
QOR_API short binbuf_getint32(void* x, long* typepos, long* valueoffset, t_int32* out);
QOR_API short binbuf_getsemi(void* x, long* typepos, long* valueoffset);
QOR_API short binbuf_firstatom(void* x, t_atom* ap);
QOR_API long binbuf_countatoms(void* x);
QOR_API short binbuf_issym(void* x, t_symbol* s);
QOR_API short binbuf_chkload(void* x);
QOR_API long binbuf_misc(void* x);
QOR_API short binbuf_gethandle(void* x, t_handle* out, long* count, t_symbol* table);
QOR_API short binbuf_subset(void* x, void* other);
QOR_API t_binbuf* binbuf_copyfrom(void* x, long typepos, long valueoffset, long skipped);

// Text form.
QOR_API short binbuf_totext(void* x, t_handle text, t_ptr_int* size);
QOR_API short binbuf_text(void* x, t_handle text, t_ptr_int size);
QOR_API short binbuf_addtext(void* x, t_handle text, t_ptr_int size);
QOR_API short readtohandle(const char* name, short path, t_handle* h, t_ptr_int* size);

// Files: binary 0 = message text ("TEXT"), otherwise binary ('qorb').
QOR_API short binbuf_read(void* x, const char* name, short path, short binary);
QOR_API short binbuf_write(void* x, const char* name, short path, short binary);

// Evaluation. The arguments of binbuf_make, binbuf_loadeval and binbuf_binload
// are those of "$1" to "$argc"; binbuf_eval also provides the load's unique
// number for "$0" names.
QOR_API void* binbuf_eval(void* x, short argc, t_atom* argv, void* receiver);
QOR_API void* binbuf_eval_dynamic(void* x, short argc, t_atom* argv, void* receiver, long stacksize);
QOR_API void* binbuf_make(void* x, short argc, t_atom* argv, void* receiver);
QOR_API void* binbuf_loadeval(void* x, short argc, t_atom* argv, void* receiver);
QOR_API void* binbuf_binload(void* x, const char* name, short argc, t_atom* argv);

// The float display correction used by the text form: on at start-up.
QOR_API void binbuf_setfloatdisplaycorrection(long on);
QOR_API long binbuf_getfloatdisplaycorrection(void);

// ---------------------------------------------------------------------------
// Binary message files: version 2 (3 while "paranoid" is on), then atom records.

#define BINBUF_FILETYPE 0x716F7262   // 'qorb'

QOR_API void* bf_fastload(const char* name, short path, short binmode, short argc, t_atom* argv);
QOR_API void* bf_singlefast(t_handle h, long size, short argc, t_atom* argv);
QOR_API short bf_newformat(const char* name, short path, short* isnew);
QOR_API void* bf_chktype(const char* name, short path, short* isnew);
QOR_API short bin_chktype(t_handle h, short* isnew);
QOR_API short bf_opentoread(const char* name, short path, short binmode);
QOR_API short bf_openfromtoolfile(void* stream, short binmode);
QOR_API void bf_closeread(void);
QOR_API short bf_getatom(t_atom* ap);   // 0, or -1 with type 0 at the end or an invalid record
QOR_API short binbuf_newread(void* x, const char* name, t_handle h, long size);
QOR_API short binbuf_binread(void* x, const char* name);
QOR_API short bf_opentowrite(const char* name, short path, short binary);
QOR_API void bf_putatom(const t_atom* ap);
QOR_API short bf_closewrite(void);
QOR_API short bf_writetohandle(t_handle h);
// The "paranoid" setting of the application object: binary files written with version 3.
QOR_API void bf_setparanoid(long on);
QOR_API long bf_getparanoid(void);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_atombuf) == 24 && offsetof(t_atombuf, a_argv) == 8);
static_assert(sizeof(t_binbuf) == 64 && offsetof(t_binbuf, b_storage) == 32 &&
              offsetof(t_binbuf, b_valueoffset) == 40 && offsetof(t_binbuf, b_count) == 48 &&
              offsetof(t_binbuf, b_used) == 56);
#endif
