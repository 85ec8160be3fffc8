// The popup holder window, class "jpopupholder" in "nobox": a patcher view
// shown as a popover under a toolbar button or a box of a document window.
// No title bar, no close protocol, no entry in the document window list.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

#ifdef __cplusplus
class JPopupHolderComponent;
#else
typedef struct JPopupHolderComponent JPopupHolderComponent;
#endif

QOR_BEGIN_C

// No object-extension store.
typedef struct _jpopupholder {
    t_object header;
    t_object* view;                 // the holder's own patcher view
    JPopupHolderComponent* popup;
    t_object* ownerview;            // "ownerview"
    t_symbol* toolbarcmd;           // "toolbarcmd"
    t_uint8 autodismiss;            // modal; a click elsewhere hides it
    t_uint8 followownerview;        // follow the owner view's window
    t_uint8 cliptopath;             // clip to an ellipse
    t_int64 shownonce;              // 1 after the first "vis"
} t_jpopupholder;

QOR_INTERNAL void jpopupholder_initclass(void);

QOR_END_C
