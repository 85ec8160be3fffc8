// Popup menus with a look of their own (jpopupmenu.cpp). Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/internal_linkage.h"
#include "juceext/QorLookAndFeel.h"
#include "qor/qor_geometry.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_types.h"

// The look of one popup menu: the application's look with the menu's own
// colours and font, reporting the item under the mouse.
class JPopupMenuLookAndFeel : public QorLookAndFeel
{
public:
    JPopupMenuLookAndFeel();
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>&, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    juce::Font menuFont;
};

typedef struct _jpopupmenu t_jpopupmenu;
// (user data, text, item id, active, ticked, separator, item component)
typedef void (*t_jpopupmenu_itemfn)(void* data, const char* text, long id, long active, long ticked, long separator,
                                    void* component);

QOR_BEGIN_C
QOR_INTERNAL t_jpopupmenu* jpopupmenu_create(void);
QOR_INTERNAL void jpopupmenu_destroy(t_jpopupmenu* m);
QOR_INTERNAL void jpopupmenu_clear(t_jpopupmenu* m);
QOR_INTERNAL void* jpopupmenu_getjucemenu(t_jpopupmenu* m);
QOR_INTERNAL void jpopupmenu_additem(t_jpopupmenu* m, int id, const char* text, t_jrgba* colour, int ticked,
                                     int disabled, t_jsurface* icon);
QOR_INTERNAL void jpopupmenu_addsubmenu(t_jpopupmenu* m, const char* text, t_jpopupmenu* sub, int disabled);
QOR_INTERNAL void jpopupmenu_addheader(t_jpopupmenu* m, const char* text);
QOR_INTERNAL void jpopupmenu_addseperator(t_jpopupmenu* m);
QOR_INTERNAL void jpopupmenu_addownerdrawitem(t_jpopupmenu* m, int id, t_object* owner);
QOR_INTERNAL void jpopupmenu_setcolors(t_jpopupmenu* m, t_jrgba text, t_jrgba bg, t_jrgba hltext, t_jrgba hlbg);
QOR_INTERNAL void jpopupmenu_setheadercolor(t_jpopupmenu* m, t_jrgba* c);
QOR_INTERNAL void jpopupmenu_setfont(t_jpopupmenu* m, t_jfont* f);
QOR_INTERNAL void jpopupmenu_setstandardstyle(t_jpopupmenu* m, long style, double leftcolumn, double size);
QOR_INTERNAL long jpopupmenu_popup(t_jpopupmenu* m, t_pt pt, long defitem);
QOR_INTERNAL long jpopupmenu_popup_belowrect(t_jpopupmenu* m, t_rect r, long defitem);
QOR_INTERNAL void jpopupmenu_closeall(void);
QOR_INTERNAL void jpopupmenu_setitemcallback(t_jpopupmenu_itemfn fn, void* data);
QOR_INTERNAL void jpopupmenu_estimatesize(t_jpopupmenu* m, int* width, int* height);
QOR_INTERNAL t_atom_long jmenu_jucecommandid(t_symbol* s);
QOR_END_C

// The menu's own look, made on first use.
JPopupMenuLookAndFeel* jpopupmenu_getlook (t_jpopupmenu* m);
