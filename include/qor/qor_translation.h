// Interface translation: every text the interface shows passes through these
// calls, which answer the active language's translation or the text itself.
// English needs no table: then str_tr answers the very pointer it was given.
// Any thread once start-up is done (they only read the table), except
// mayquote (one shared buffer: main thread).
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// The table's translation of the symbol, or the symbol itself; null for null.
QOR_API t_symbol* symbol_tr(t_symbol* s);
// The text's symbol, translated when a language is active.
QOR_API t_symbol* gensym_tr(const char* text);
// Without an active language the text itself (the same pointer); with one,
// the translation or an interned copy of the text. Lives as long as the program.
QOR_API const char* str_tr(const char* text);
// vsprintf into the buffer with the format's translation; answers the length.
QOR_API long sprintf_tr(char* buffer, const char* format, ...);
// The text in double quotes when it holds a space and is not quoted already
// (in a shared 512-byte buffer, valid until the next call); else the text.
QOR_API const char* mayquote(const char* text);
// The folder to open an interface file from: the active language's
// "interfaces" folder when it has the file, else the support folder
// "interfaces"; 0, or an error when neither is found.
QOR_API short translation_getinterfacepath(const char* name, short* path);

QOR_END_C
