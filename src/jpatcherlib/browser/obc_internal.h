// The "obc" box's record and sections, shared by the box and its list
// component. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "jpatcherlib/browser/obc.h"
#include "qor/qor_jpatcher.h"

class ObjectsByCategoryComponent;
struct hashtab;

// One category of the list.
struct t_obcsection {
    t_symbol* name = nullptr;
    std::vector<t_objectinfo*> items;   // in the category's (case-insensitive name) order
    char open = 1;
    char showsall = 1;
};

typedef struct _obc {
    t_jbox b;
    juce::Component::SafePointer<ObjectsByCategoryComponent>* component;   // the newest view's list
    t_symbol* selectedname;
    t_symbol* fontname;
    t_symbol* dragrole;
    double scrollpos;
    std::vector<t_obcsection*>* sections;   // display order
    struct hashtab* table;   // the filter result the rows point into (its query entries live with it)
} t_obc;

// The number of item rows the list shows: its rows minus its headers.
long obc_count(t_obc* x);

// Forgets the open states that every list shares, as a new run starts with
// every section open.
void obc_forgetopenstates();

// The list the newest patcher view shows of an "obc" box; null without one.
ObjectsByCategoryComponent* obc_getcomponent(t_object* box);
