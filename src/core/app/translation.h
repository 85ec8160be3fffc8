// Interface translation, the program's side (see translation.cpp): the
// preference and the choice of language, and the table parsers (tests feed
// them). The translation calls are in qor/qor_translation.h.
#pragma once

#include <functional>
#include <string>

#include "core/object/internal_linkage.h"
#include "qor/qor_translation.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Defines the "translation" preference (an enum of the languages found at
// start-up); the preference start-up calls it.
QOR_INTERNAL void translation_initpreferences(void);
// Records the chosen language in "translation.qorpref" (it takes effect at
// the next start); the empty name or en means English. A name that matches no
// language folder posts "<name>: no such translation" and changes nothing.
QOR_INTERNAL void translation_set(t_symbol* name);
// The chosen language's name ("English (en)" unless another was chosen).
QOR_INTERNAL t_symbol* translation_current(void);
// Reads the tables of a language folder now and makes that language the one
// the translation calls answer in (start-up does this for the chosen
// language; benchmarks and tests call it directly); -1 for no folder.
QOR_INTERNAL long translation_activatefolder(t_symbol* name, short folder);
// Back to English: the tables read are forgotten.
QOR_INTERNAL void translation_deactivate(void);
// 1 while a language other than English was read at start-up.
QOR_INTERNAL long translation_isactive(void);

QOR_END_C

namespace qor::translation {

// The entries of a table: CSV lines (source, translation) or the older
// quoted pairs, each handed to add in order.
void parseCsv(const std::string& text, const std::function<void(const std::string&, const std::string&)>& add);
void parsePairs(const std::string& text, const std::function<void(const std::string&, const std::string&)>& add);

}  // namespace qor::translation
