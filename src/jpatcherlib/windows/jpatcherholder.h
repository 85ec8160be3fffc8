// The patcher holder window, class "jpatcherholder" in "nobox": the window
// palettes show their patchers in, made by a patcher view with the holder's
// own view, the target view it works for and the client object that decides
// what each click and key means. No title bar, no close protocol, no entry
// in the document window list; shown modally, hidden by a click outside.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

#ifdef __cplusplus
class JPatcherHolderComponent;
#else
typedef struct JPatcherHolderComponent JPatcherHolderComponent;
#endif

QOR_BEGIN_C

// The object-extension store sits right after the header.
typedef struct _jpatcherholder {
    t_object header;
    void* obex;
    t_object* view;                      // the holder's own patcher view (owner)
    t_object* target;                    // the target view
    JPatcherHolderComponent* holder;     // the toolkit window
} t_jpatcherholder;

QOR_INTERNAL void jpatcherholder_initclass(void);

QOR_END_C
