// See the header. The menu's colours are the box's parameter colours
// "control_fg" (text), "control_text_bg" (background) and "selection"
// (highlight), each with a fixed colour when the parameter system has none.
#include "jpatcherlib/view/boxcontextmenu.h"

#include <cmath>

#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jbox_contextmenu.h"
#include "qor/qor_parameter.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"

namespace {

// Builds a popup from a box's item list, shows it at the box and hands the chosen id back.
// boxcontextmenu_view_init registers show with the patcher model; show then builds the menu, runs
// it through jpopupmenu_popup_nearbox and destroys it, so a menu lives for one popup only.
t_jrgba colour_or(t_jbox* b, const char* name, t_jrgba fallback)
{
    t_jrgba c {};
    if (object_parameter_color_get(&b->b_ob, gensym(name), &c) == QOR_ERR_NONE)
        return c;
    return fallback;
}

long show(t_jbox* b, t_object* view, long count, t_symbol** items, const char* ticks)
{
    t_jpopupmenu* m = boxcontextmenu_build(b, count, items, ticks);
    // No menu comes back for an empty list, which the caller sees as 0, the same as no choice.
    if (!m)
        return 0;
    const long chosen = jpopupmenu_popup_nearbox(m, &b->b_ob, view, 0);
    jpopupmenu_destroy(m);
    return chosen;
}

}  // namespace

QOR_BEGIN_C

long jpopupmenu_popup_nearbox(t_jpopupmenu* m, t_object* box, t_object* view, long defitem)
{
    if (!m || !box)
        return 0;
    t_rect r {};
    jbox_get_rect_for_view(box, view, &r);
    // These truncated canvas coordinates stand as the screen position when there is no view to
    // convert them.
    long sx = static_cast<long>(r.x), sy = static_cast<long>(r.y);
    if (view)
        patcherview_canvas_to_screen(view, r.x, r.y, &sx, &sy);
    // Only the corner goes through the view's conversion; width and height just lose their
    // fraction.
    t_rect screen {static_cast<double>(sx), static_cast<double>(sy), std::trunc(r.width), std::trunc(r.height)};
    return jpopupmenu_popup_belowrect(m, screen, defitem);
}

t_jpopupmenu* boxcontextmenu_build(t_jbox* b, long count, t_symbol** items, const char* ticks)
{
    if (!b || !items || count <= 0)
        return nullptr;
    t_jpopupmenu* m = jpopupmenu_create();
    if (!m)
        return nullptr;
    const t_jrgba text = colour_or(b, "control_fg", t_jrgba {0., 0.019608, 0.078431, 1.});
    const t_jrgba bg = colour_or(b, "control_text_bg", t_jrgba {0.909804, 0.909804, 0.909804, 1.});
    const t_jrgba hl = colour_or(b, "selection", t_jrgba {0.976471, 0.823529, 0.054902, 1.});
    jpopupmenu_setcolors(m, text, bg, text, hl);
    t_symbol* name = preferences_getsym("system_fontname");
    jpopupmenu_getlook(m)->menuFont =
        juce::Font(name && name->s_name[0] ? juce::String::fromUTF8(name->s_name) : juce::Font::getDefaultSansSerifFontName(),
                   10.5f, juce::Font::plain);
    static t_symbol* const s_separator = gensym("---");
    // Separators use up an index too: for A, "---", B the ids are 1 and 3, so id - 1 always
    // indexes items. Counting from 1 keeps 0 free for no choice. A null item becomes an entry with
    // empty text, and ticks may be null.
    for (long i = 0; i < count; ++i) {
        if (items[i] == s_separator)
            jpopupmenu_addseperator(m);
        else
            jpopupmenu_additem(m, static_cast<int>(i + 1), items[i] ? items[i]->s_name : "", nullptr,
                               ticks && ticks[i] ? 1 : 0, 0, nullptr);
    }
    return m;
}

void boxcontextmenu_view_init(void)
{
    jbox_setcontextmenushow(show);
}

QOR_END_C
