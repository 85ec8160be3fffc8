// The clipboard object ("clipboard", namespace "nobox"): the clipboard kinds
// the patcher world exchanges (patchers as JSON, plain or compressed, legacy
// patcher text, plain text, images) on top of the system clipboard calls. The
// model reaches the system clipboard through hooks that the interface layer
// installs at start-up; until then (and in programs without a display) a
// clipboard of this process holds the text. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct dictionary;

// Clipboard kinds (type codes).
enum {
    CLIPBOARD_TEXT = 1,
    CLIPBOARD_LEGACYPATCHER = 2,
    CLIPBOARD_PATCHERJSON = 4,
    CLIPBOARD_IMAGE = 8,
    CLIPBOARD_ATTRIBUTEJSON = 16,
    CLIPBOARD_OTHER = 256,
};

// The system clipboard as the interface layer provides it.
struct t_systemclip_hooks {
    t_errorcode (*puttext)(const char* text, long length);
    // length in bytes; with a handle, the text and a terminating zero in it. -1: no text.
    t_errorcode (*gettext)(long* length, t_handle h);
    // with a place, a new image surface; -1 when there is no image.
    t_errorcode (*getimage)(void** surface);
    t_errorcode (*clear)(void);
};

QOR_BEGIN_C

QOR_INTERNAL void clipboard_initclass(void);
// Installs the system clipboard (null: back to the clipboard of this process).
QOR_API void clipboard_setsystemclip(const struct t_systemclip_hooks* hooks);

// "newfrom": opens the clipboard as a new document: legacy patcher text or
// patcher JSON as a new untitled, unlocked, shown and dirty patcher whose
// loadbangs have run; any other text in a new untitled text editor. Answers
// the new patcher or editor, null (with an error posted) when nothing opened.
QOR_INTERNAL t_object* clipboard_newfrom(t_object* x);
QOR_INTERNAL t_errorcode clipboard_fromdictionary(t_object* x, struct dictionary* d);
QOR_INTERNAL t_errorcode clipboard_fromdictionary_compress(t_object* x, struct dictionary* d, long compress);
// 0 with a new dictionary (the caller frees it), -1 or the parse error.
QOR_INTERNAL t_errorcode clipboard_todictionary(t_object* x, struct dictionary** out);
QOR_INTERNAL long clipboard_hasdatatype(t_object* x, long type);
// 0 and the binbuf filled; *wrap in: wrap legacy text without header; out: 1 when the text had one.
QOR_INTERNAL t_errorcode clipboard_tobinbuf(t_object* x, void* binbuf, short* wrap);
QOR_INTERNAL t_errorcode clipboard_frombinbuf(t_object* x, void* binbuf);
QOR_INTERNAL t_errorcode clipboard_setdata(t_object* x, long length, long type, const char* text);
// The clipboard's text, without a terminating zero, in the caller's handle
// (resized); -1 when there is none, or for images (clipboard_getimage).
QOR_INTERNAL t_errorcode clipboard_getdata(t_object* x, t_handle h, long type);
QOR_INTERNAL long clipboard_objectcount(t_object* x);
// The kind of a text: 4, 16, 2 or 256, tested in that order.
QOR_INTERNAL long clipboard_getdatatypefortext(const char* text, long length);
// Copied-object counts of patcher JSON and legacy text (0, 1 or 2: two or more).
QOR_INTERNAL long clipboard_objectcount_json(const char* text);
QOR_INTERNAL long clipboard_objectcount_binbuf(const char* text);
// 1 when the text behind a legacy "#P" (with its leading space) is a box's
// message rather than a window, cord, pop, fasten or name one; an empty rest
// is not a box.
QOR_INTERNAL long clipboard_isobject(const char* rest);
// "getcopytext": the copy text of legacy patcher text into the handle (sized
// to fit, terminated); -1 when there is none.
QOR_INTERNAL t_errorcode clipboard_getcopytext(t_object* x, t_handle out);
QOR_INTERNAL t_errorcode clipboard_getcopytext_binbuf(const char* text, t_handle out);
QOR_INTERNAL t_errorcode clipboard_clear(t_object* x);
QOR_INTERNAL long clipboard_getdatasize(t_object* x, long type);
// The clipboard text and its size (a new handle the caller frees); -1 for an image.
QOR_INTERNAL t_errorcode clipboard_info(long type, long* size, t_handle* h);
// First position of the pattern at or after start in the handle's text; -1 when absent.
QOR_INTERNAL long clipboard_stringintext(t_handle h, const char* pattern, long start);
QOR_INTERNAL long clipboard_symintext(t_handle h, t_symbol* s, long start);
// 1 patcher JSON, 2 attribute JSON, 0 neither.
QOR_INTERNAL long clipboard_ishandlejson(t_handle h);
QOR_INTERNAL long clipboard_ishandlebinbuf(t_handle h);
QOR_INTERNAL long clipboard_getdatatypeforhandle(t_handle h);
// The kinds the clipboard holds now, as bits (each kind's bit is its code).
QOR_API long jclipboard_datatypes(void);

QOR_END_C
