// Regular expressions: the nobox class "qorpcre", one compiled PCRE pattern
// (UTF-8, locale character tables) that finds every match of a text, hands the
// matches and their capture groups out as atoms and can substitute them.
//
// Callers make it by name ("nobox", "qorpcre", pattern text, substitution text),
// call "execute" with object_method and free it with object_free.
// No lock: one object serves one thread at a time.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_string.h"

QOR_BEGIN_C

// An instance of "qorpcre". The compiled forms are PCRE's (pcre*, pcre_extra*).
typedef struct qorpcre {
    t_object ob;
    void* q_re;               // compiled pattern, null until one compiled
    void* q_extra;            // its study data (may be null)
    t_string* q_subst;        // substitution text, null until set
    void* q_ref_re;           // the reference finder, compiled on the first substitution
    void* q_ref_extra;        // its study data
    void* q_tables;           // character tables of q_re (live as long as it does)
    void* q_ref_tables;       // character tables of q_ref_re
} t_qorpcre;

// Capture groups reported per match at most (the output vector holds 768 integers).
#define QORPCRE_MAX_GROUPS 255

QOR_API t_qorpcre* qorpcre_new(const char* pattern, const char* substitution);
QOR_API void qorpcre_free(t_qorpcre* x);
// "set": compiles the pattern; on failure the previous one stays (result -1).
QOR_API t_errorcode qorpcre_set_regex(t_qorpcre* x, const char* pattern);
// "set_substitution_string": replaces the substitution text; a null text clears it.
QOR_API t_string* qorpcre_set_substitution_string(t_qorpcre* x, const char* text);
// "execute": 0 when at least one match was found, with *matches a new atom array
// (the caller frees it with object_free): per match, the whole match as an atom,
// followed, when the pattern has groups, by an object atom holding an atom array
// of groups 1..n. With a substitution text set and `substituted` given,
// *substituted becomes a new string (the caller's) holding the substituted text.
// -1 without a pattern or a match; a negative PCRE error code for other failures.
QOR_API t_errorcode qorpcre_execute(t_qorpcre* x, const char* text, t_atomarray** matches, t_string** substituted);

// Start-up step: defines and registers the class "qorpcre" in "nobox".
QOR_API t_errorcode qorpcre_init(void);

QOR_END_C

#ifdef __cplusplus
static_assert(offsetof(t_qorpcre, q_re) == 32 && offsetof(t_qorpcre, q_extra) == 40 &&
              offsetof(t_qorpcre, q_subst) == 48 && offsetof(t_qorpcre, q_ref_re) == 56 &&
              offsetof(t_qorpcre, q_ref_extra) == 64 && sizeof(t_qorpcre) == 88);
#endif
