// The quick reference popup of a box (see the header). The box's lists come
// from the box's own listing; this file lays them out as a menu with the
// quick reference's colours, marks what the inlet refuses and what is
// frozen, explains hovered attributes and acts on the choice.
#include "jpatcherlib/view/jbox_quickref_menu.h"

#include <algorithm>
#include <cstring>

#include "core/object/attr_internal.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jbox_quickref.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/commands/commands_hooks.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_object.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Flattens the quick reference lists of a box and its object into one vector and makes a popup
// menu of it, item i having menu id i + 1. The box's items come first, so an item's position tells
// whose it is, and the header positions noted while appending tell its section. The record is
// built, registered for hover reports while the menu is up, asked to act on the choice, and then
// freed. Frozen values and the record's hover labels both depend on attributeSection. The view's
// own menus use a separate hover path that works from the item text without a record.
t_jrgba rgb255 (double r, double g, double b)
{
    return t_jrgba { r / 255.0, g / 255.0, b / 255.0, 1.0 };
}

const t_jrgba k_header { 0.5, 0.5, 0.5, 1.0 };
const t_jrgba k_frozen = rgb255 (57, 93, 157);
const t_jrgba s_jbox_qr_text = rgb255 (61, 53, 53);
const t_jrgba s_jbox_qr_background = rgb255 (244, 251, 215);
const t_jrgba s_jbox_qr_hilited = rgb255 (216, 221, 192);

// Flags of each list the popup shows: types and values, attributes then
// messages, headers and indented items.
const long k_listflags = QUICKREF_TYPES | QUICKREF_ATTRIBUTES | QUICKREF_MESSAGES | QUICKREF_HEADERS |
                         QUICKREF_GETTEXT;

// The trailing colon alone makes a header. Such an item gets no menu id, cannot be chosen and
// starts a new section for attributeSection.
bool isHeader (t_symbol* s)
{
    const size_t n = s != nullptr ? std::strlen (s->s_name) : 0;
    return n > 0 && s->s_name[n - 1] == ':';
}

// Skips the indent and cuts at the next space, so "  size 12" gives "size", the bare name that
// attribute look-ups need.
t_symbol* firstWord (t_symbol* item)
{
    if (item == nullptr)
        return nullptr;
    const char* s = item->s_name;
    while (*s == ' ')
        ++s;
    const char* space = std::strchr (s, ' ');
    return space != nullptr ? gensym (std::string (s, size_t (space - s)).c_str()) : gensym (s);
}

// A box without a separate object stands in for its own object, so the answer is null only for a
// null box.
t_object* objectOf (t_jbox* b)
{
    t_object* o = b != nullptr ? jbox_getobject (b) : nullptr;
    return o != nullptr ? o : (b != nullptr ? &b->b_ob : nullptr);
}

bool isInterfaceBox (t_jbox* b)
{
    return objectOf (b) == &b->b_ob;
}

// Appends obj's list; fromBox: the list is the box's own, renamed: its
// headers read "Box Attributes:" and "Box Messages:" (an object box).
void appendList (t_quickrefmenu& r, t_object* obj, long flags, bool fromBox, bool renamed)
{
    // The listing call is told no capacity (n goes in as 0), so the buffer has to hold the longest
    // list it can write.
    std::vector<t_symbol*> items (QUICKREF_MAXITEMS);
    long n = 0;
    object_obex_quickref_extended (obj, flags, &n, items.data(), nullptr);
    // Turns a position in this list into one in the combined vector: after 30 box items, a header
    // at position 0 is recorded as 30.
    const long base = long (r.items.size());
    for (long i = 0; i < n; ++i)
    {
        t_symbol* s = items[size_t (i)];
        // Tested before the renaming, so a header is recognised whichever text it ends up with.
        const bool attrs = s == gensym ("Attributes:"), messages = s == gensym ("Messages:");
        if (renamed && attrs)
            s = gensym ("Box Attributes:");
        else if (renamed && messages)
            s = gensym ("Box Messages:");
        if (attrs)
            (fromBox ? r.boxattributes : r.attributes) = base + i;
        if (messages)
            (fromBox ? r.boxmessages : r.messages) = base + i;
        r.items.push_back (s);
    }
}

// Whether the item lies in an attributes section, and whose attribute it is.
bool attributeSection (const t_quickrefmenu& r, long index, t_object** holder)
{
    // Callers pass the menu id less one, so id 0 arrives as -1 and is refused here.
    if (index < 0 || index >= r.count)
        return false;
    long header = -1;
    // Walks back to the nearest header. An item with no header above it belongs to no section, and
    // one under a messages header fails the comparison that follows.
    for (long i = index; i >= 0; --i)
        if (isHeader (r.items[size_t (i)]))
        {
            header = i;
            break;
        }
    if (header < 0 || (header != r.boxattributes && header != r.attributes))
        return false;
    // Items below boxcount came from the box. For an interface box that is the whole list, since
    // the object's list is not appended.
    if (holder != nullptr)
        *holder = index < r.boxcount ? &r.box->b_ob : objectOf (r.box);
    return true;
}

std::string atomsText (long ac, t_atom* av)
{
    long size = 0;
    char* text = nullptr;
    std::string out;
    if (atom_gettext (ac, av, &size, &text, 0) == QOR_ERR_NONE && text != nullptr)
        out = text;
    if (text != nullptr)
        sysmem_freeptr (text);
    return out;
}

// An attribute's own "label" as text; empty when it has none.
std::string attributeLabel (t_object* holder, t_symbol* name)
{
    long ac = 0;
    t_atom* av = nullptr;
    std::string label;
    // A symbol label is taken as it is; anything else is formatted as text from all its atoms. The
    // label is a copy, so the atoms can be freed afterwards.
    if (object_attr_attr_getvalueof (holder, name, gensym ("label"), &ac, &av) == QOR_ERR_NONE && ac > 0
        && av != nullptr)
        label = atom_gettype (av) == A_SYM ? std::string (atom_getsym (av)->s_name) : atomsText (ac, av);
    if (av != nullptr)
        sysmem_freeptr (av);
    return label;
}

void styleMenu (t_jpopupmenu* m)
{
    jpopupmenu_setcolors (m, s_jbox_qr_text, s_jbox_qr_background, s_jbox_qr_text, s_jbox_qr_hilited);
    t_jrgba header = k_header;
    jpopupmenu_setheadercolor (m, &header);
    t_symbol* name = preferences_getsym ("system_fontname");
    jpopupmenu_getlook (m)->menuFont = juce::Font (name != nullptr && name->s_name[0] != 0
                                                       ? juce::String::fromUTF8 (name->s_name)
                                                       : juce::Font::getDefaultSansSerifFontName(),
                                                   11.5f, juce::Font::plain);
}

void trackHover (void* data, const char* text, long id, long, long, long, void*)
{
    jbox_quickref_itemtrack (static_cast<t_quickrefmenu*> (data), text, id);
}

}  // namespace

void jbox_quickref_buildmenu (t_quickrefmenu& r, t_jbox* b, long flags, long inletnum)
{
    jbox_quickref_freemenu (r);
    // Puts the header positions back to QUICKREF_NOHEADER, so a reused record keeps no section of
    // its last box.
    r = t_quickrefmenu {};
    r.box = b;
    r.inletnum = inletnum;
    // Leaves the menu null, which jbox_quickref_show takes as nothing to pop up.
    if (b == nullptr || inletnum < 0 || inletnum >= jbox_numinlets (b))
        return;
    const long getonly = (flags & QUICKREF_SHOW_GETONLY) != 0 ? QUICKREF_GETONLY : 0;
    const bool ui = isInterfaceBox (b);
    // An interface box is its own object, so its list is always shown and only once. An object box
    // puts its own list before the object's, and only on request.
    if (ui || (flags & QUICKREF_SHOW_BOX) != 0)
    {
        appendList (r, &b->b_ob, k_listflags | ((flags & QUICKREF_SHOW_BOX) != 0 ? QUICKREF_BOXATTRS : 0) | getonly,
                    true, ! ui);
        r.boxcount = long (r.items.size());
    }
    if (! ui)
        appendList (r, objectOf (b), k_listflags | getonly, false, false);
    // Has to be set before the item loop: jbox_quickref_frozentext goes through attributeSection,
    // which refuses every index while count is 0, and no frozen value would show.
    r.count = long (r.items.size());
    if (r.count == 0)
        return;

    r.menu = jpopupmenu_create();
    styleMenu (r.menu);
    for (long i = 0; i < r.count; ++i)
    {
        t_symbol* item = r.items[size_t (i)];
        // A header takes no id but still uses up its index, so the ids of the items after it stay
        // index + 1.
        if (isHeader (item))
        {
            jpopupmenu_addheader (r.menu, item->s_name);
            continue;
        }
        const int disabled = jbox_quickref_testdisabled (b, inletnum, item) != 0 ? 1 : 0;
        // Only the displayed text changes for a frozen attribute. The plain item stays in the
        // record and is what the chosen id leads back to.
        const std::string frozen = jbox_quickref_frozentext (r, i);
        t_jrgba colour = k_frozen;
        jpopupmenu_additem (r.menu, int (i + 1), frozen.empty() ? item->s_name : frozen.c_str(),
                            frozen.empty() ? nullptr : &colour, 0, disabled, nullptr);
    }
}

void jbox_quickref_freemenu (t_quickrefmenu& r)
{
    jpopupmenu_destroy (r.menu);
    r.menu = nullptr;
}

std::string jbox_quickref_frozentext (const t_quickrefmenu& r, long index)
{
    t_object* holder = nullptr;
    if (! attributeSection (r, index, &holder) || holder == nullptr)
        return {};
    t_symbol* item = r.items[size_t (index)];
    long ac = 0;
    t_atom* av = nullptr;
    std::string out;
    // At most four atoms are shown, so a frozen list of six ends after its fourth. The item text
    // keeps its indent in front of the braces.
    if (object_attr_getvalueof_frozen (holder, firstWord (item), 1, &ac, &av) == QOR_ERR_NONE && ac > 0
        && av != nullptr)
        out = std::string (item->s_name) + " {" + atomsText (std::min (ac, 4L), av) + "}";
    if (av != nullptr)
        sysmem_freeptr (av);
    return out;
}

t_object* jbox_quickref_choose (t_quickrefmenu& r, t_object* view, long itemid)
{
    const long index = itemid - 1;
    // Id 0, nothing chosen, becomes index -1 and ends here, as does a header.
    if (r.box == nullptr || index < 0 || index >= r.count || isHeader (r.items[size_t (index)]))
        return nullptr;
    // The inlet number travels as a pointer-sized integer, because the message's arguments are
    // passed as pointers.
    return static_cast<t_object*> (object_method (r.box, gensym ("quickref_action"), view, r.items[size_t (index)],
                                                  reinterpret_cast<void*> (t_ptr_int (r.inletnum))));
}

void jbox_quickref_sethovertarget (t_quickrefmenu* r)
{
    jpopupmenu_setitemcallback (r != nullptr ? trackHover : nullptr, r);
}

QOR_BEGIN_C

void jbox_quickref_itemtrack (t_quickrefmenu* r, const char* text, long itemid)
{
    juce::ignoreUnused (text);
    t_object* holder = nullptr;
    // Items of a messages section fail this test and fall through to clearing the clue, which also
    // removes the label of the item hovered before.
    if (r != nullptr && attributeSection (*r, itemid - 1, &holder) && holder != nullptr)
    {
        const std::string label = attributeLabel (holder, firstWord (r->items[size_t (itemid - 1)]));
        if (! label.empty())
        {
            commandshook_cluewritetext (0, "", label.c_str());
            return;
        }
    }
    commandshook_clueclear();
}

void jbox_quickref_trackitem (t_jbox* b, const char* text, t_symbol* category, t_jpopupmenu*, long)
{
    // the reference information of a class is empty in this build, so only
    // an attribute's own "label" explains it: the object's attribute first,
    // then the box's
    if (b != nullptr && text != nullptr && category == gensym ("attributes"))
    {
        t_symbol* name = firstWord (gensym (text));
        for (t_object* holder : { objectOf (b), &b->b_ob })
        {
            if (holder == nullptr || name == nullptr || object_attr_get (holder, name) == nullptr)
                continue;
            const std::string label = attributeLabel (holder, name);
            if (! label.empty())
            {
                commandshook_cluewritetext (0, "", label.c_str());
                return;
            }
            // The first holder that has the attribute decides, even when it has no label, so a box
            // attribute of the same name never explains the object's.
            break;
        }
    }
    commandshook_clueclear();
}

t_object* jbox_quickref_show (t_jbox* b, t_object* view, long flags, long inletnum)
{
    t_quickrefmenu r;
    jbox_quickref_buildmenu (r, b, flags, inletnum);
    if (r.menu == nullptr)
        return nullptr;
    // over the box on the screen, else where the mouse is
    juce::Rectangle<int> area (juce::Desktop::getMousePosition(), juce::Desktop::getMousePosition());
    // The box is not null here, since the build makes no menu for a null one. A height of 1 lets
    // the menu open just under the box's top edge, over the box instead of beneath it.
    if (PatcherComponent* surface = view != nullptr ? patcherview_get_component (view) : nullptr)
        if (BoxComponent* bc = surface->boxComponentFromBox (&b->b_ob))
            area = bc->getScreenBounds().withHeight (1);
    jbox_quickref_sethovertarget (&r);
    const long chosen = jpopupmenu_popup_belowrect (
        r.menu, t_rect { double (area.getX()), double (area.getY()), double (area.getWidth()), 1.0 }, 0);
    // The record lives on this stack frame, so hover reports must stop before it goes.
    jbox_quickref_sethovertarget (nullptr);
    commandshook_clueclear();
    t_object* made = jbox_quickref_choose (r, view, chosen);
    jbox_quickref_freemenu (r);
    return made;
}

QOR_END_C

QOR_BEGIN_C

t_jsurface* jbox_quickref_makecoloricon (t_jrgba* c)
{
    if (c == nullptr)
        return nullptr;
    constexpr int size = 12;
    t_jsurface* s = jgraphics_image_surface_create (JGRAPHICS_FORMAT_ARGB32, size, size);
    if (s == nullptr)
        return nullptr;
    // An alpha outside 0 to 1 is clamped, so anything above 1 counts as opaque.
    const double alpha = juce::jlimit (0.0, 1.0, c->alpha);
    const t_jrgba opaque { c->red, c->green, c->blue, 1.0 };
    const t_jrgba own { c->red, c->green, c->blue, alpha };
    // At alpha 0.5, columns 0 to 5 are opaque and columns 6 to 11 carry the 0.5, which shows the
    // pure colour beside its translucent form.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            jgraphics_image_surface_set_pixel (s, x, y, alpha >= 1.0 || x < size / 2 ? opaque : own);
    return s;
}

void jbox_quickref_view_hooks (void)
{
    // Maker and destroyer are handed over as a pair, since the icon passes as an untyped pointer
    // and has to be destroyed as the surface it is.
    jbox_quickref_seticonmaker (
        [] (t_jrgba* c) -> void* { return jbox_quickref_makecoloricon (c); },
        [] (void* icon) { jgraphics_surface_destroy (static_cast<t_jsurface*> (icon)); });
}

QOR_END_C
