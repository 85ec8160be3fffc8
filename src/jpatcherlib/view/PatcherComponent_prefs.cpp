// jpatcherlib/view/PatcherComponent_prefs.cpp: what all surfaces share and the
// user sets through preferences: the box selection colours (one for the
// active window, one for the others), the assistance colours, the box fade
// and scroll animation times, and the object palette's rectangle (kept for
// the palette, hidden from the preferences window). Defined when the view
// class is made, or else on the first construction of a surface; a value
// read from the preferences file earlier reaches the setter then.
// Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"

#include "core/object/prelude.h"
#include "core/object/plugin_call.h"
#include "qor/qor.h"
#include "qor/qor_preferences.h"

juce::Colour PatcherComponent::s_box_selectioncolor = juce::Colour (0xd3, 0xd3, 0xd3).withAlpha (0.5f);
juce::Colour PatcherComponent::s_box_activeselectioncolor = juce::Colour (0x87, 0xce, 0xeb).withAlpha (0.5f);
juce::Colour PatcherComponent::s_assistance_bgcolor = juce::Colour (0, 0, 0).withAlpha (0.55f);
juce::Colour PatcherComponent::s_assistance_textcolor = juce::Colours::white;

namespace
{
template <juce::Colour* Colour>
t_errorcode prefGetColour (t_object*, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array (4, ac, av, &alloc) != QOR_ERR_NONE || *av == nullptr)
        return QOR_ERR_GENERIC;
    atom_setfloat (*av, Colour->getFloatRed());
    atom_setfloat (*av + 1, Colour->getFloatGreen());
    atom_setfloat (*av + 2, Colour->getFloatBlue());
    atom_setfloat (*av + 3, Colour->getFloatAlpha());
    *ac = 4;
    return QOR_ERR_NONE;
}

template <juce::Colour* Colour>
t_errorcode prefSetColour (t_object*, t_object*, long ac, t_atom* av)
{
    t_jrgba c {};
    const t_errorcode err = atoms_to_jrgba (ac, av, &c);
    if (err != QOR_ERR_NONE)
        return err;
    *Colour = juce::Colour::fromFloatRGBA ((float) c.red, (float) c.green, (float) c.blue, (float) c.alpha);
    return QOR_ERR_NONE;
}

template <juce::int64* Time>
t_errorcode prefGetTime (t_object*, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE || *av == nullptr)
        return QOR_ERR_GENERIC;
    atom_setlong (*av, *Time);
    *ac = 1;
    return QOR_ERR_NONE;
}

template <juce::int64* Time>
t_errorcode prefSetTime (t_object*, t_object*, long ac, t_atom* av)
{
    if (ac > 0 && av != nullptr)
        *Time = (juce::int64) atom_getlong (av);
    return QOR_ERR_NONE;
}
// "objectpalette_rect": one rectangle for every view, four numbers.
double s_objectpalette_rect[4] = { 0, 0, 0, 0 };

t_errorcode prefGetPaletteRect (t_object*, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array (4, ac, av, &alloc) != QOR_ERR_NONE || *av == nullptr)
        return QOR_ERR_GENERIC;
    for (int i = 0; i < 4; ++i)
        atom_setfloat (*av + i, s_objectpalette_rect[i]);
    *ac = 4;
    return QOR_ERR_NONE;
}

// Four numbers or nothing changes.
t_errorcode prefSetPaletteRect (t_object*, t_object*, long ac, t_atom* av)
{
    if (ac < 4 || av == nullptr)
        return QOR_ERR_GENERIC;
    for (int i = 0; i < 4; ++i)
        if (atom_gettype (av + i) != A_LONG && atom_gettype (av + i) != A_FLOAT)
            return QOR_ERR_GENERIC;
    for (int i = 0; i < 4; ++i)
        s_objectpalette_rect[i] = atom_getfloat (av + i);
    return QOR_ERR_NONE;
}
} // namespace

void PatcherComponent::definePreferences()
{
    static bool defined = false;
    if (defined)
        return;
    struct Colour
    {
        const char* name;
        const char* label;
        const char* category;
        method get, set;
    };
    const Colour colours[] = {
        { "box_inactiveselectioncolor", "Box Select-Highlight Color", "Patching",
          qor::as_method (prefGetColour<&s_box_selectioncolor>), qor::as_method (prefSetColour<&s_box_selectioncolor>) },
        { "box_activeselectioncolor", "Box Select-Highlight Color (Active)", "Patching",
          qor::as_method (prefGetColour<&s_box_activeselectioncolor>),
          qor::as_method (prefSetColour<&s_box_activeselectioncolor>) },
        { "assistance_bgcolor", "Assistance Background Color", "Assistance",
          qor::as_method (prefGetColour<&s_assistance_bgcolor>), qor::as_method (prefSetColour<&s_assistance_bgcolor>) },
        { "assistance_textcolor", "Assistance Text Color", "Assistance",
          qor::as_method (prefGetColour<&s_assistance_textcolor>), qor::as_method (prefSetColour<&s_assistance_textcolor>) },
    };
    for (const Colour& c : colours)
        if (preferences_define (c.name, "atom", c.label, "rgba", c.category, 0, c.get, c.set, 0) == nullptr)
            return;   // no preferences yet (a program without the qor object): defined by a later surface
    preferences_define ("patcher_boxfadetime", "long", "Box Fade Time (ms)", nullptr, "Patching", 0,
                        qor::as_method (prefGetTime<&s_boxfadetime>), qor::as_method (prefSetTime<&s_boxfadetime>), 0);
    preferences_define ("patcher_scrollanimatetime", "long", "Scroll Animation Time (ms)", nullptr, "Patching", 0,
                        qor::as_method (prefGetTime<&s_scrollanimatetime>),
                        qor::as_method (prefSetTime<&s_scrollanimatetime>), 0);
    preferences_define ("objectpalette_rect", "atom", "Object Palette Size", "rect", "Clue", 0,
                        qor::as_method (prefGetPaletteRect), qor::as_method (prefSetPaletteRect), 1);
    defined = true;
}

juce::Colour PatcherComponent::getBoxSelectionColour() const
{
    const bool active = view != nullptr && object_attr_get (view, gensym ("active")) != nullptr
                        && object_attr_getlong (view, gensym ("active")) != 0;
    return active ? s_box_activeselectioncolor : s_box_selectioncolor;
}
