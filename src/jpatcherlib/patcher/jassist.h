// Hover text of the inlets and outlets of a box.
#pragma once

#include "qor/qor_jpatcher.h"

#define ASSIST_STRING_MAXSIZE 512

enum { ASSIST_INLET = 1, ASSIST_OUTLET = 2 };

QOR_BEGIN_C

// kind 1 inlet, 2 outlet; n from 0. text holds ASSIST_STRING_MAXSIZE bytes.
QOR_API void assist_getstring(t_jbox* b, long kind, long n, char* text, char* info);

QOR_END_C
