// Hover text of the inlets and outlets of a box.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

#define ASSIST_STRING_MAXSIZE 512

enum { ASSIST_INLET = 1, ASSIST_OUTLET = 2 };

QOR_BEGIN_C

// kind 1 inlet, 2 outlet; n from 0. text holds ASSIST_STRING_MAXSIZE bytes.
QOR_API void assist_getstring(t_jbox* b, long kind, long n, char* text, char* info);

// The patcher's "assist": the hover text of inlet (kind 1) or outlet (kind 2)
// n of the box holding the patcher is the comment of the inlet or outlet box
// that makes it, else "inlet N" / "outlet N"; empty when there is no such box.
// text holds ASSIST_STRING_MAXSIZE bytes.
QOR_INTERNAL void jpatcher_assist(t_jpatcher* p, void* box, long kind, long n, char* text);

QOR_END_C
