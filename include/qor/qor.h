// The exported C API of Qor: everything a plug-in may call.
#pragma once

#include "qor/qor_export.h"
#include "qor/qor_types.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systhread.h"
#include "qor/qor_symbol.h"
#include "qor/qor_commonsyms.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_random.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_linklist.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_obex.h"
