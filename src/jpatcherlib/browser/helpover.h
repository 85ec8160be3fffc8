// The help popover under a box of the code-generating extension (nobox class
// "helpover", with the box class "helpoverui" as its bubble), and the box
// action menu of a patcher view ("tab_actionmenu"). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct _objectinfo;
typedef struct _jpopupmenu t_jpopupmenu;
typedef struct _jcommand t_jcommand;

QOR_BEGIN_C

// Defines "helpover" (nobox) and "helpoverui" (box), once.
QOR_INTERNAL void helpover_initclass(void);

// Pops the box action menu up at the screen point (x, y) and sends the chosen
// command to the view. The second argument is ignored.
QOR_INTERNAL void tabmenu_popup(t_object* view, long unused, long x, long y);

QOR_END_C

// The file word of an operator name ("!=" gives "noteq"); other names unchanged.
std::string map_objectname_to_filename(const char* name);

// The description's text without its markup tags, entities converted; the
// text unchanged when it does not read as markup.
std::string helpover_strip_tags(const char* description);

// The text given to the popover's markup box: a link with the help name, the
// plain description; at most 4095 bytes.
std::string helpover_markuptext(const char* helpname, const char* description);

// Makes the popover of a box: the help patcher when a help file exists for the
// operator (opened), else a new "helpover" object. Null without a box.
t_object* helpover_create(t_object* ownerview, t_symbol* name_space, t_object* box, t_symbol* helpname,
                          const char* description);

// The popover's patcher (null when none).
t_object* helpover_getpatcher(t_object* helpover);
// The name of the document the popover opens for a domain.
const char* helpover_docname(t_symbol* domain);

// The box action menu, built without showing it: one entry per item id.
struct TabMenuEntry {
    long id = 0;
    std::string text;
    t_symbol* command = nullptr;          // the message sent to the view
    struct _objectinfo* record = nullptr;   // list items only
};
struct TabMenu {
    t_jpopupmenu* menu = nullptr;          // owned
    std::vector<TabMenuEntry> entries;
    std::vector<struct _objectinfo*> arrays;   // the list messages' record arrays, freed with the menu
    std::vector<std::string> headers;
    long separators = 0;
};
// Fills the menu from "tab_actionmenu" asking the view for list items; false
// when the menu is not defined.
bool tabmenu_build(t_object* view, TabMenu& out);
// Sends the command of the item with the id to the view (nothing for 0 or an unknown id).
void tabmenu_choose(t_object* view, const TabMenu& m, long id);
// Frees the popup menu and the record arrays.
void tabmenu_free(TabMenu& m);
