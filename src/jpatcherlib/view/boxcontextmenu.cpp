// jpatcherlib/view/boxcontextmenu.cpp: see the header. Room for 256 items in
// all; the object's own items follow the parameter's in one array, and a
// choice is handed back to the side that offered it.
#include "jpatcherlib/view/boxcontextmenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/prelude.h"
#include "jpatcherlib/commands/jpopupmenu.h"
#include "parameter/param_hub_host.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_parameter.h"
#include "qor/qor_preferences.h"

namespace {

using own_fn = void (*)(t_object*, long*, t_symbol**);

own_fn own_items(t_object* box)
{
    method m = box ? zgetfn(box, gensym("locked_contextmenu")) : nullptr;
    return m ? qor::fn_cast<own_fn>(m) : nullptr;
}

t_object* held_object(t_object* box)
{
    t_object* o = box ? jbox_get_object(box) : nullptr;
    return o ? o : box;
}

t_jrgba colour_or(t_object* o, const char* name, t_jrgba fallback)
{
    t_jrgba c = fallback;
    if (object_parameter_color_get(o, gensym(name), &c) != 0)
        return fallback;
    return c;
}

}  // namespace

t_boxcontextmenu_items boxcontextmenu_items(t_object* box)
{
    t_boxcontextmenu_items out;
    if (!box)
        return out;
    const long room = PARAM_CONTEXTMENU_ROOM;
    out.items.assign(static_cast<size_t>(room), nullptr);
    out.ticked.assign(static_cast<size_t>(room), 0);
    t_object* o = held_object(box);
    long n = 0;
    if (object_attr_getlong(o, gensym("parameter_enable"))) {
        n = room;
        object_parameter_getcontextmenuitems(o, &n, out.items.data(), nullptr, out.ticked.data());
        if (n < 0 || n > room)
            n = 0;
    }
    out.parameteritems = n;
    if (own_fn own = own_items(box)) {
        long more = 0;
        own(box, &more, out.items.data() + n);
        if (more > 0)
            n += more < room - n ? more : room - n;
    }
    // only named items count
    long shown = 0;
    while (shown < n && out.items[static_cast<size_t>(shown)])
        ++shown;
    out.items.resize(static_cast<size_t>(shown));
    out.ticked.resize(static_cast<size_t>(shown));
    if (out.parameteritems > shown)
        out.parameteritems = shown;
    return out;
}

void boxcontextmenu_choose(t_object* box, t_boxcontextmenu_items& items, long chosen)
{
    const long count = static_cast<long>(items.items.size());
    if (!box || chosen < 1 || chosen > count)
        return;
    if (chosen <= items.parameteritems) {
        object_parameter_contextaction(held_object(box), chosen - 1);
        return;
    }
    if (own_fn own = own_items(box)) {
        long entry = chosen;
        own(box, &entry, items.items.data() + items.parameteritems);
    }
}

long jbox_boxcontextmenu(t_object* box, t_object*)
{
    t_boxcontextmenu_items items = boxcontextmenu_items(box);
    const long count = static_cast<long>(items.items.size());
    if (count == 0)
        return 0;
    t_jpopupmenu* menu = jpopupmenu_create();
    if (!menu)
        return 0;
    t_symbol* fontname = preferences_getsym("system_fontname");
    if (t_jfont* font = jfont_create(fontname && fontname->s_name[0] ? fontname->s_name : "Arial",
                                     JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 10.5)) {
        jpopupmenu_setfont(menu, font);
        jfont_destroy(font);
    }
    t_object* o = held_object(box);
    const t_jrgba text = colour_or(o, "control_fg", {0, 0.019608, 0.078431, 1});
    const t_jrgba bg = colour_or(o, "control_text_bg", {0.909804, 0.909804, 0.909804, 1});
    const t_jrgba hl = colour_or(o, "selection", {0.976471, 0.823529, 0.054902, 1});
    jpopupmenu_setcolors(menu, text, bg, text, hl);
    for (long i = 0; i < count; ++i) {
        t_symbol* s = items.items[static_cast<size_t>(i)];
        if (s == gensym("---"))
            jpopupmenu_addseperator(menu);
        else
            jpopupmenu_additem(menu, static_cast<int>(i + 1), s->s_name, nullptr, items.ticked[static_cast<size_t>(i)],
                               0, nullptr);
    }
    const juce::Point<int> mouse = juce::Desktop::getMousePosition();
    const long chosen = jpopupmenu_popup(menu, {static_cast<double>(mouse.x), static_cast<double>(mouse.y)}, 0);
    jpopupmenu_destroy(menu);
    boxcontextmenu_choose(box, items, chosen);
    return count;
}
