// A value bound to a "?" parameter of an SQL statement, as the "sqlite" class's
// "execparams" message and db_query_params take them. Texts are not copied:
// they must live until the call returns.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

enum {
    DB_PARAM_NULL = 0,
    DB_PARAM_LONG = 1,
    DB_PARAM_FLOAT = 2,
    DB_PARAM_TEXT = 3,   // a null p_text binds SQL NULL
};

typedef struct _db_param {
    long p_type;
    t_atom_long p_long;
    double p_float;
    const char* p_text;
} t_db_param;

QOR_END_C
