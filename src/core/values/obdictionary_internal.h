// Dictionary calls for the kernel's own document readers (not exported to plug-ins).
#pragma once

#include "qor/qor_dictionary.h"
#include "qor/qor_types.h"

namespace qor::dictionaries {

// Stores value under key in a dictionary the caller made with
// dictionary_new_readonly and has not handed to anyone yet (a reader filling
// the dictionary of a JSON object): what dictionary_appendatom does, a key
// already there taking the new value, without the steps that only matter
// once others may hold the dictionary (its lock, its table's notices: a table
// nobody has seen has no clients). Any other dictionary goes the usual way.
// On failure nothing is stored and the value is not freed.
t_errorcode append_unseen(t_dictionary* d, t_symbol* key, const t_atom& value);

}  // namespace qor::dictionaries
