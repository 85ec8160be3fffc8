// Choice of the reader's loop, for tests that check both loops give the same
// results: the direct loop (the default) reads the common shapes by descent
// and hands anything else to the byte-by-byte state machine. Also the
// reader's own options that callers inside the program set.
#pragma once

#include "qor/qor_json.h"
#include "qor/qor_types.h"

namespace qor::jsonread {

void use_direct_loop(bool on);
bool direct_loop_in_use();

// A member whose string values its reader only ever wants as symbols: member
// `key` of an object that is itself the value of member `parent`. Its string
// value, or each string item of its array value, is read as the symbol of
// the text, as reading it as a symbol from the dictionary would turn it,
// without making a string first. Special texts (";", ",", "$1" ...) are read
// as always.
struct SymbolValue {
    t_symbol* parent;
    t_symbol* key;
};
// The members the reader's next parses read so (null, 0: none); at most four
// under one parent count. The table is the caller's and must outlive those
// parses.
void read_as_symbols(t_jsonreader* x, const SymbolValue* members, long count);

}  // namespace qor::jsonread
