// The reference sidebar ("refbarwindow", namespace "nobox"): a small locked
// patcher titled "Documentation" showing the reference of one class (title,
// digest, a filterable list of its sections, a details pane) or, for patchers
// of another class namespace than "box", that namespace's operators. It
// follows the selection of the patcher view it serves, keeps a back and
// forward history and opens tutorial and vignette documents from its links.
// The details frame is left out: no "panel" box class exists here.
// Main thread only.
#pragma once

#include <vector>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct dictionary;

struct t_refbarwindow {
    t_object ob;
    t_object* patcher;
    t_object* view;
    t_object* refbar;
    t_object* qorlink;
    t_object* followed;
    t_object* holder;
    t_object* namebox;
    t_object* digestbox;
    t_object* detailsframe;   // stays null: no frame box class
    t_object* searchbox;
    t_object* operatorslink;
    t_object* detailsbox;
    char suspended;
    char showdetails;
    t_symbol* objectname;
    t_symbol* classnamespace;
    struct dictionary* classinfo;
    double viewrect[4];
    std::vector<t_symbol*>* back;      // newest first
    std::vector<t_symbol*>* forward;   // newest first
    char goingback;
    char goingforward;
    t_object* ownerpatcherview;
    char freeing;
};

QOR_BEGIN_C

QOR_INTERNAL void refbarwindow_initclass(void);

QOR_END_C
