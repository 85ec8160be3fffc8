// The icon palette box's records, shared by the box (iconpalette.cpp) and its
// view classes (iconpalette_view.cpp). Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "jpatcherlib/browser/iconpalette.h"
#include "qor/qor_jpatcher.h"

struct dictionary;

// One listed object: what its icon shows and what a drag of it names.
struct t_iconpalette_objectinfo {
    t_object ob;
    t_symbol* name;
    t_symbol* dragrole;
    t_symbol* digest;
    struct dictionary* entry;   // the catalogue's shared entry; not owned
    t_symbol* pic;
    t_symbol* caption;
    t_symbol* action;
};

struct t_iconpalette_category {
    t_symbol* name = nullptr;
    std::vector<t_iconpalette_objectinfo*> entries;   // owned
    char open[2] = {1, 1};                            // carried over from the previous result by name
};

struct t_iconpalette {
    t_jbox b;
    iconpalette::ContainerItem* root;            // the newest view's root item
    iconpalette::ContainedComponent* component;  // the newest view's component; the view owns it
    t_symbol* dragrole;
    t_int32 xsize, ysize;
    t_symbol* selectedname;
    t_symbol* fontname;
    double scrollpos;
    std::vector<t_iconpalette_category>* categories;   // the last filter result, in category order
};

constexpr long k_iconpalette_paramcount = 7;
enum t_iconpalette_param {
    k_param_iconsize,
    k_param_fontsize,
    k_param_hmargin,
    k_param_topmargin,
    k_param_labelmargin,
    k_param_textborder,
    k_param_iconborder
};

// The drawing parameters every icon palette shares (fractions of the cell size).
float* iconpalette_params_table();
// Category name -> open, for every icon palette of the program.
std::map<std::string, bool>& iconpalette_disclosure();
// The box record, or null when the object is not an icon palette.
t_iconpalette* iconpalette_cast(t_object* box);
