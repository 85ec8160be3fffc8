// The web box's own history: a list of visited pages (most recent first, one
// entry per URL, with title, visit count and last visit) and a back / forward
// stack of URLs. The page engine keeps no history of its own.
#pragma once

#include "qor/qor.h"
#include "qor/qor_linklist.h"

// One visited page (nobox class "jweb_history").
struct t_jweb_history {
    t_object ob;
    t_symbol* url;
    t_symbol* title;
    long views;
    long last_access;   // local seconds since 1904-01-01
};

// The history state a web box holds.
struct t_webhistory {
    t_linklist* list = nullptr;    // entries, most recent first; owns them
    t_linklist* stack = nullptr;   // URL symbols, index 0 the newest
    long stackpos = 0;             // index of the page being shown
    char push = 1;                 // 0: the next visit is not pushed on the stack
};

void jweb_history_initclass();

// Records a visit; answers the entry, or null for an empty URL.
t_jweb_history* jweb_history_add(t_webhistory* h, const char* url, t_symbol* title);
// The URL one step back / forward on the stack (and moves there), or null.
t_symbol* jweb_history_back(t_webhistory* h);
t_symbol* jweb_history_forward(t_webhistory* h);
void jweb_history_canback(t_webhistory* h, char* out);
void jweb_history_canforward(t_webhistory* h, char* out);
// Sends "history url title views last_access" per entry, then "history done".
void jweb_history_get(t_webhistory* h, void* outlet);
// Writes the list as XML: no argument asks for a file; "_default",
// "_documentation" or another name write into the user's support folder.
// Answers 0 when written.
long jweb_history_write(t_webhistory* h, long argc, t_atom* argv);
// The full path of the XML file written to the given file (tests and the box).
long jweb_history_writefile(t_webhistory* h, const char* fullpath);
void jweb_history_free(t_webhistory* h);
