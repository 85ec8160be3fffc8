// The documentation window ("docwindow"): documentation pages in a locked
// patcher window around one web box; one window is reused for every page
// unless a separate one is asked for. Each kind of page keeps its own window
// rectangle; related topics come from the documentation folders; with
// dynamic documentation off a search field writes a results page.
#pragma once

#include <string>
#include <vector>

#include "qor/qor.h"

QOR_BEGIN_C
void docwindow_initclass (void);
QOR_END_C

// Shows a page (URL or file name) in the documentation window of a style
// ("document", "toc", "tutorial", "reference", "search"); answers the window.
t_object* docwindow_show (t_symbol* page, t_symbol* style, long separate);
t_object* docwindow_current();
t_object* docwindow_webbox (t_object* window);
// Runs a full-text search and shows its results page (the search field's text).
void docwindow_search (t_object* window, const char* text);
// The stored rectangle of a style (x, y, width, height).
void docwindow_stylerect (t_symbol* style, double out[4]);

// ---- what the window is built from ----

struct t_docrelatedentry_text {
    std::string name, title, patch;   // empty: none
};

// The title (the "name" attribute of the title element's first occurrence, with
// its entities replaced) and the patch (the patch element's "name") of a page
// head; false when the page is marked private.
bool docwindow_pagehead (const std::string& head, const char* titleElement, const char* patchElement, std::string* title,
                         std::string* patch);
// Entries without a title first; titles "Words N: ..." with the same leading
// words by their number; otherwise by the titles' bytes.
void docwindow_sortentries (std::vector<t_docrelatedentry_text>& entries);
// The related-topics key of a page URL ("refpages|qor-ref"), or "" when none.
std::string docwindow_relatedkey (const std::string& url);
// The excerpt of a search hit: from a capital shortly before the first match,
// about 150 characters, HTML-escaped, each match in <strong>.
std::string docwindow_excerpt (const std::string& content, const std::string& term);
// A text as it may stand in HTML text and attributes.
std::string docwindow_htmlescape (const std::string& s);
// The text inside LIKE "%...%" with its quotes doubled and its wildcards escaped (ESCAPE '\').
std::string docwindow_likeliteral (const std::string& term);
