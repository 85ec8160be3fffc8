// Popup menus objects and views show: a toolkit popup menu with a look of its
// own (colours and font), filled with items, headers, separators and copied
// submenus, shown modally at a point, below a rectangle or near a box; the
// item under the mouse is reported to one global callback; a standard dark
// style. Also the toolkit's ids of the edit commands. Main thread only.
#include <cstring>

#include "jpatcherlib/commands/jpopupmenu.h"
#include "core/object/debug_check.h"
#include "core/object/plugin_call.h"
#include "jpatcherlib/commands/popupmenus.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"

namespace {

juce::Colour colourOf (const t_jrgba& c)
{
    auto byte = [] (double v) { return juce::uint8 (juce::jlimit (0.0, 1.0, v) * 255.0 + 0.5); };
    return juce::Colour (byte (c.red), byte (c.green), byte (c.blue), byte (c.alpha));
}

const t_jrgba k_darkbg { 0.3, 0.3, 0.3, 1 }, k_darktext { 0.88, 0.88, 0.88, 1 }, k_darkhlbg { 0.4, 0.4, 0.4, 1 },
    k_darkhltext { 1, 1, 1, 1 };

// A bold font in the preferred system face, or the toolkit's default sans serif when the
// preference is missing or empty. Size 0 stands for 10.5.
juce::Font styleFont (double size)
{
    t_symbol* name = preferences_getsym ("system_fontname");
    juce::Font f (name != nullptr && name->s_name[0] ? juce::String::fromUTF8 (name->s_name)
                                                     : juce::Font::getDefaultSansSerifFontName(),
                  float (size != 0 ? size : 10.5), juce::Font::bold);
    return f;
}

// Reports the highlighted item of any menu made here.
class HoverLookAndFeel;

// One callback serves all menus made here; a null function turns reporting off.
t_jpopupmenu_itemfn s_callback = nullptr;
void* s_callbackdata = nullptr;
// Only compared, never dereferenced, so it may outlast the item it points to.
juce::PopupMenu::Item* s_lasthovered = nullptr;

// Called whenever an item is painted, so it must filter repeats: an item is reported once when it
// becomes highlighted. Painted again without highlight, it reports empty text and zeros. If the
// mouse moves from one item to another and the new one is painted first, the old one sends no
// empty report.
QOR_CALLS_PLUGIN void reportHover (const juce::PopupMenu::Item* item, bool highlighted)
{
    if (s_callback == nullptr)
        return;
    if (highlighted && item != nullptr)
    {
        if (s_lasthovered == item)
            return;
        // Recorded before the call, so a repaint during the callback does not report the item
        // again.
        s_lasthovered = const_cast<juce::PopupMenu::Item*> (item);
        // The text points into the item's own string; a callback that wants to keep it must copy
        // it.
        s_callback (s_callbackdata, item->text.toRawUTF8(), long (item->itemID), item->isEnabled ? 1 : 0,
                    item->isTicked ? 1 : 0, item->isSeparator ? 1 : 0, nullptr);
    }
    else if (item != nullptr && s_lasthovered == item)
    {
        s_lasthovered = nullptr;
        s_callback (s_callbackdata, "", 0, 0, 0, 0, nullptr);
    }
}

}  // namespace

// The base class is named so that its font is taken. A plain call would reach the override below,
// which returns menuFont before it is constructed.
JPopupMenuLookAndFeel::JPopupMenuLookAndFeel() : menuFont (juce::LookAndFeel_V1::getPopupMenuFont()) {}

juce::Font JPopupMenuLookAndFeel::getPopupMenuFont()
{
    return menuFont;
}

// Painting is the only sign of the mouse's position used here, so the report is made from the draw
// call before the normal drawing.
void JPopupMenuLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                          bool isHighlighted, const juce::PopupMenu::Item& item,
                                                          const juce::PopupMenu::Options& options)
{
    reportHover (&item, isHighlighted);
    QorLookAndFeel::drawPopupMenuItemWithOptions (g, area, isHighlighted, item, options);
}

struct _jpopupmenu
{
    juce::PopupMenu menu;
    // Declared after the menu, so it is destroyed first; the menu must let go of it before that,
    // as jpopupmenu_destroy does.
    std::unique_ptr<JPopupMenuLookAndFeel> look;
};

namespace {

// Makes the look on first use and attaches it to the menu. The menu must not be null.
JPopupMenuLookAndFeel& lookOf (t_jpopupmenu* m)
{
    if (m->look == nullptr)
    {
        m->look = std::make_unique<JPopupMenuLookAndFeel>();
        m->menu.setLookAndFeel (m->look.get());
    }
    return *m->look;
}

// Rounds halves upward, also below zero: 10.5 gives 11 and -2.5 gives -2. Position and size are
// rounded separately, so x 10.4 with width 5.4 becomes 10 and 5, ending at 15 and not at 16.
juce::Rectangle<int> pixRect (double x, double y, double w, double h)
{
    auto pix = [] (double v) { return int (std::floor (v + 0.5)); };
    return { pix (x), pix (y), pix (w), pix (h) };
}

// Blocks until the menu closes and returns the chosen item's id, or 0 for no choice or a null
// menu.
long show (t_jpopupmenu* m, juce::Rectangle<int> target, long defitem)
{
    if (m == nullptr)
        return 0;
    if (m->look == nullptr)
        lookOf (m);   // every menu made here reports its highlighted item
#if JUCE_MODAL_LOOPS_PERMITTED
    const long r = qor::menus::showMenuModal (m->menu, juce::PopupMenu::Options().withTargetScreenArea (target).withItemThatMustBeVisible (int (defitem)));
    // The next menu may have an item at the same address, which would otherwise count as already
    // reported.
    s_lasthovered = nullptr;
    return r;
#else
    // Where the toolkit has no modal loops nothing is shown, and the result is the same as for no
    // choice.
    juce::ignoreUnused (target, defitem);
    return 0;
#endif
}

}  // namespace

JPopupMenuLookAndFeel* jpopupmenu_getlook (t_jpopupmenu* m)
{
    return m != nullptr ? &lookOf (m) : nullptr;
}

QOR_BEGIN_C

t_jpopupmenu* jpopupmenu_create (void)
{
    QOR_ASSERT_MAIN_THREAD();
    return new t_jpopupmenu();
}

void jpopupmenu_destroy (t_jpopupmenu* m)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m == nullptr)
        return;
    // Detached first, because the look is deleted together with the struct.
    m->menu.setLookAndFeel (nullptr);
    delete m;
}

void jpopupmenu_clear (t_jpopupmenu* m)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m != nullptr)
        m->menu.clear();
}

// The toolkit menu stays owned by m and is valid only as long as m is.
void* jpopupmenu_getjucemenu (t_jpopupmenu* m)
{
    QOR_ASSERT_MAIN_THREAD();
    return m != nullptr ? &m->menu : nullptr;
}

// The id should not be 0, since that is also the result when nothing is chosen. A null colour
// leaves the item with the text colour of the menu's look.
void jpopupmenu_additem (t_jpopupmenu* m, int id, const char* text, t_jrgba* colour, int ticked, int disabled,
                         t_jsurface* icon)
{
    if (m == nullptr)
        return;
    juce::PopupMenu::Item item (juce::String::fromUTF8 (text != nullptr ? text : ""));
    item.itemID = id;
    item.isEnabled = disabled == 0;
    item.isTicked = ticked != 0;
    if (colour != nullptr)
        item.colour = colourOf (*colour);
    if (icon != nullptr)
        item.image = std::make_unique<juce::DrawableImage> (jgraphics_image_from_surface (icon));
    m->menu.addItem (std::move (item));
}

// The submenu is copied in as it is now, so it must be filled beforehand; items added later do not
// appear. The caller still owns sub and has to destroy it.
void jpopupmenu_addsubmenu (t_jpopupmenu* m, const char* text, t_jpopupmenu* sub, int disabled)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m != nullptr && sub != nullptr)
        m->menu.addSubMenu (juce::String::fromUTF8 (text != nullptr ? text : ""), sub->menu, disabled == 0);
}

void jpopupmenu_addheader (t_jpopupmenu* m, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m != nullptr)
        m->menu.addSectionHeader (juce::String::fromUTF8 (text != nullptr ? text : ""));
}

void jpopupmenu_addseperator (t_jpopupmenu* m)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m != nullptr)
        m->menu.addSeparator();
}

void jpopupmenu_addownerdrawitem (t_jpopupmenu*, int, t_object*) {}

// The colours are given as text before background, first plain and then highlighted. Header text
// is not touched; it has its own setter.
void jpopupmenu_setcolors (t_jpopupmenu* m, t_jrgba text, t_jrgba bg, t_jrgba hltext, t_jrgba hlbg)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m == nullptr)
        return;
    auto& l = lookOf (m);
    l.setColour (juce::PopupMenu::textColourId, colourOf (text));
    l.setColour (juce::PopupMenu::backgroundColourId, colourOf (bg));
    l.setColour (juce::PopupMenu::highlightedTextColourId, colourOf (hltext));
    l.setColour (juce::PopupMenu::highlightedBackgroundColourId, colourOf (hlbg));
}

void jpopupmenu_setheadercolor (t_jpopupmenu* m, t_jrgba* c)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m != nullptr && c != nullptr)
        lookOf (m).setColour (juce::PopupMenu::headerTextColourId, colourOf (*c));
}

// The font is copied into the look, so f need not outlive the call.
void jpopupmenu_setfont (t_jpopupmenu* m, t_jfont* f)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m != nullptr && f != nullptr)
        lookOf (m).menuFont = f->font;
}

void jpopupmenu_setstandardstyle (t_jpopupmenu* m, long style, double leftcolumn, double size)
{
    QOR_ASSERT_MAIN_THREAD();
    if (m == nullptr)
        return;
    // 1 is the only style; any other number warns and leaves the menu as it was.
    if (style != 1)
    {
        object_warn (nullptr, "no menu style %d defined", int (style));
        return;
    }
    jpopupmenu_setcolors (m, k_darktext, k_darkbg, k_darkhltext, k_darkhlbg);
    auto& l = lookOf (m);
    l.menuFont = styleFont (size);
    // The column is cut to a whole number, so 0.9 counts as 0 and leaves both row height and
    // column alone.
    if (int (leftcolumn) != 0)
    {
        l.popupItemHeightFactor = 1.4;
        l.popupLeftColumn = int (leftcolumn);
    }
}

// A point is passed on as a rectangle of one by one pixel in screen coordinates.
long jpopupmenu_popup (t_jpopupmenu* m, t_pt pt, long defitem)
{
    QOR_ASSERT_MAIN_THREAD();
    return show (m, pixRect (pt.x, pt.y, 1, 1), defitem);
}

long jpopupmenu_popup_belowrect (t_jpopupmenu* m, t_rect r, long defitem)
{
    QOR_ASSERT_MAIN_THREAD();
    return show (m, pixRect (r.x, r.y, r.width, r.height), defitem);
}

// Closes every open popup menu of the toolkit, not only those made here.
void jpopupmenu_closeall (void)
{
    QOR_ASSERT_MAIN_THREAD();
    juce::PopupMenu::dismissAllActiveMenus();
}

void jpopupmenu_setitemcallback (t_jpopupmenu_itemfn fn, void* data)
{
    QOR_ASSERT_MAIN_THREAD();
    s_callback = fn;
    s_callbackdata = data;
    // Forgetting the last item lets a new callback hear about the one already under the mouse.
    s_lasthovered = nullptr;
}

// The width is that of the widest item and the height is the sum: items of 80 by 20 and 120 by 22
// give 120 by 42. A submenu counts as one row. Both results are zeroed first, so a null menu gives
// 0 by 0.
void jpopupmenu_estimatesize (t_jpopupmenu* m, int* width, int* height)
{
    QOR_ASSERT_MAIN_THREAD();
    if (width != nullptr)
        *width = 0;
    if (height != nullptr)
        *height = 0;
    if (m == nullptr)
        return;
    // The toolkit's own measure of each item, stacked.
    auto& l = lookOf (m);
    int w = 0, h = 0;
    for (juce::PopupMenu::MenuItemIterator it (m->menu); it.next();)
    {
        const auto& item = it.getItem();
        int iw = 0, ih = 0;
        l.getIdealPopupMenuItemSize (item.text, item.isSeparator, -1, iw, ih);
        w = juce::jmax (w, iw);
        h += ih;
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

t_atom_long jmenu_jucecommandid (t_symbol* s)
{
    QOR_ASSERT_MAIN_THREAD();
    struct Edit { const char* name; t_atom_long id; };
    // The numbers are the toolkit's StandardApplicationCommandIDs and must stay equal to them;
    // 4103 is missing because it is the toolkit's "deselect all".
    static const Edit k_edit[] = { { "cut", 4099 }, { "copy", 4100 }, { "paste", 4101 },
                                   { "selectall", 4102 }, { "undo", 4104 }, { "redo", 4105 } };
    if (s != nullptr)
        for (const Edit& e : k_edit)
            if (std::strcmp (s->s_name, e.name) == 0)
                return e.id;
    return 0;
}

QOR_END_C
