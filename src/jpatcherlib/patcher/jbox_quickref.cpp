// The quick reference of a box (see the header). Attributes come from the
// object's attribute table, sorted by name; messages from its class's method
// list (private methods left out), sorted by their item text. The reference
// pages give no descriptions here, so the lists are all there is to show.
#include "jpatcherlib/patcher/jbox_quickref.h"
#include "jpatcherlib/patcher/jbox_messages.h"
#include "core/object/prelude.h"
#include "core/object/symbol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Reads a property of an attribute, such as "invisible", as a number. A missing or empty property
// counts as 0, so callers can use it as a plain test.
long attr_attr_long(t_object* obj, t_symbol* attr, t_symbol* key)
{
    long ac = 0;
    t_atom* av = nullptr;
    long v = 0;
    if (object_attr_attr_getvalueof(obj, attr, key, &ac, &av) == QOR_ERR_NONE && ac > 0 && av)
        v = static_cast<long>(atom_getlong(av));
    if (av)
        sysmem_freeptr(av);
    return v;
}

// Null unless the property's first value really is a symbol.
t_symbol* attr_attr_sym(t_object* obj, t_symbol* attr, t_symbol* key)
{
    long ac = 0;
    t_atom* av = nullptr;
    t_symbol* v = nullptr;
    if (object_attr_attr_getvalueof(obj, attr, key, &ac, &av) == QOR_ERR_NONE && ac > 0 && av &&
        atom_gettype(av) == A_SYM)
        v = atom_getsym(av);
    if (av)
        sysmem_freeptr(av);
    return v;
}

// The attribute's value as text, and how many atoms it holds.
std::string value_text(t_object* obj, t_symbol* name, long* count)
{
    long ac = 0;
    t_atom* av = nullptr;
    std::string out;
    *count = 0;
    if (object_attr_getvalueof(obj, name, &ac, &av) == QOR_ERR_NONE && ac > 0 && av) {
        *count = ac;
        // The size of 0 and null text make atom_gettext allocate the string, which is freed here
        // once copied; the atoms are freed separately below.
        long size = 0;
        char* text = nullptr;
        if (atom_gettext(ac, av, &size, &text, 0) == QOR_ERR_NONE && text) {
            out = text;
            sysmem_freeptr(text);
        }
    }
    if (av)
        sysmem_freeptr(av);
    return out;
}

// Null until jbox_quickref_seticonmaker is called, and lists then have no icons. What the first
// makes is given back through the second.
void* (*s_makeicon)(t_jrgba*) = nullptr;
void (*s_destroyicon)(void*) = nullptr;

// A swatch of a colour attribute's value (alpha 1 when it has three values).
void* colour_icon(t_object* obj, t_symbol* name)
{
    if (!s_makeicon)
        return nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    void* icon = nullptr;
    if (object_attr_getvalueof(obj, name, &ac, &av) == QOR_ERR_NONE && av && ac >= 3) {
        t_jrgba c{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), ac >= 4 ? atom_getfloat(av + 3) : 1.0};
        // The colour is a local variable, so the maker must use it during the call and not keep
        // the pointer.
        icon = s_makeicon(&c);
    }
    if (av)
        sysmem_freeptr(av);
    return icon;
}

// The enumerated name at an "enumindex" attribute's value, or empty.
std::string enum_name(t_object* obj, t_symbol* name)
{
    long ac = 0;
    t_atom* av = nullptr;
    std::string out;
    const t_atom_long index = object_attr_getlong(obj, name);
    // The value is a position in "enumvals", counted from 0: with the values Left, Center and
    // Right, a value of 1 gives "Center". An index outside the list gives an empty text.
    if (object_attr_attr_getvalueof(obj, name, QOR_SYM_ONCE("enumvals"), &ac, &av) == QOR_ERR_NONE && av && index >= 0 &&
        index < ac) {
        long size = 0;
        char* text = nullptr;
        if (atom_gettext(1, av + index, &size, &text, 0) == QOR_ERR_NONE && text) {
            out = text;
            sysmem_freeptr(text);
        }
    }
    if (av)
        sysmem_freeptr(av);
    return out;
}

// Collects the list in arrays the caller owns, which must have room for QUICKREF_MAXITEMS entries;
// icons may be null. Only the first count entries are valid, so lowering count takes items back.
struct Items {
    long flags;
    long count = 0;
    t_symbol** items;
    void** icons;

    bool room(long n = 1) const { return count + n <= QUICKREF_MAXITEMS; }
    void add(const std::string& text)
    {
        // Once the arrays are full, further items are dropped silently.
        if (!room())
            return;
        items[count] = gensym(text.c_str());
        // The slot is cleared with the item, so a listed item has either an icon or null, whatever
        // the caller's array held before.
        if (icons)
            icons[count] = nullptr;
        ++count;
    }
    void header(const char* text)
    {
        // The empty line is added only if the header still fits after it.
        if ((flags & QUICKREF_SPACERS) && room(2))
            add("");
        add(text);
    }
    // first_word skips these leading spaces when a listed item is chosen.
    std::string indent() const { return (flags & QUICKREF_HEADERS) ? "    " : ""; }
};

void list_attributes(t_object* obj, Items& out)
{
    long n = 0;
    t_symbol** names = nullptr;
    if (object_attr_getnames(obj, &n, &names) != QOR_ERR_NONE || !names)
        return;
    symbolarray_sort(n, names);
    // Remembered from before the header and its spacer, so that both can be taken back when no
    // attribute passes the tests below.
    const long start = out.count;
    if (out.flags & QUICKREF_HEADERS)
        out.header("Attributes:");
    const long first_item = out.count;
    for (long i = 0; i < n && out.room(); ++i) {
        t_symbol* name = names[i];
        if (!object_attr_get(obj, name))
            continue;
        const bool canset = object_attr_usercanset(obj, name) != 0;
        const bool canget = object_attr_usercanget(obj, name) != 0;
        // Settable attributes stay in; one that can only be read needs QUICKREF_GETONLY, and one
        // that can be neither set nor read is left out.
        if (!canset && !(canget && (out.flags & QUICKREF_GETONLY)))
            continue;
        if (attr_attr_long(obj, name, QOR_SYM_ONCE("invisible")) || attr_attr_long(obj, name, QOR_SYM_ONCE("hidefromquickref")))
            continue;
        if (attr_attr_long(obj, name, QOR_SYM_ONCE("jboxattr")) && !(out.flags & QUICKREF_BOXATTRS))
            continue;
        std::string text = out.indent() + name->s_name;
        t_symbol* style = attr_attr_sym(obj, name, QOR_SYM_ONCE("style"));
        // For these styles the value is not written out: a colour gets a swatch instead, and
        // "onoff" gets just its name with an empty icon slot.
        const bool iconic = (out.flags & QUICKREF_ICONS) &&
                            (style == QOR_SYM_ONCE("onoff") || style == QOR_SYM_ONCE("rgb") || style == QOR_SYM_ONCE("rgba"));
        if (!iconic) {
            long size = 0;
            std::string value = canget ? value_text(obj, name, &size) : std::string();
            if (out.flags & QUICKREF_TYPES) {
                auto* type = static_cast<t_symbol*>(object_method(object_attr_get(obj, name), QOR_SYM_ONCE("gettype")));
                text += " [";
                text += type ? attr2maxtype(type)->s_name : "";
                // The array note closes both brackets: four values of type float32 give " [float
                // array[4]]", a single one " [float]". An attribute that cannot be read has size 0
                // and shows its type alone.
                if (size >= 2)
                    text += " array[" + std::to_string(size) + "]]";
                else
                    text += "]";
            }
            if (canget) {
                text += (out.flags & QUICKREF_TYPES) ? " (val = " : " (";
                text += value;
                // The enumerated name follows the number, as in "align (1: Center)" when types are
                // not asked for.
                if (style == QOR_SYM_ONCE("enumindex")) {
                    const std::string e = enum_name(obj, name);
                    if (!e.empty())
                        text += ": " + e;
                }
                text += ")";
            }
        }
        if (canset && !canget)
            text += " (set)";
        else if (canget && !canset)
            text += " (get)";
        // Taken before add() raises the count, so it is the new item's own slot; the test below
        // checks that the item really went in.
        const long at = out.count;
        out.add(text);
        if (iconic && out.icons && at < out.count && canget && style != QOR_SYM_ONCE("onoff"))
            out.icons[at] = colour_icon(obj, name);
    }
    sysmem_freeptr(names);
    if (out.count == first_item)
        out.count = start;   // nothing listed: no header either
}

// Null means the type is not shown; message_arguments does not count it either. The brackets in
// the default kinds are part of the text.
const char* kind_of(char type)
{
    switch (type) {
    case A_LONG:
        return "int";
    case A_FLOAT:
        return "float";
    case A_SYM:
    case A_DEFSYM:
        return "symbol";
    case A_DEFLONG:
        return "int [0]";
    case A_DEFFLOAT:
        return "float [0.0]";
    case A_GIMME:
        return "variable";
    default:
        return nullptr;
    }
}

bool private_method(const t_messlist& m)
{
    // A first type of A_CANT marks a method that is called from C and cannot be sent as a message.
    return !m.m_sym || !m.m_sym->s_name[0] || m.m_type[0] == A_CANT;
}

void list_messages(t_object* obj, Items& out)
{
    t_class* c = object_class(obj);
    if (!c || !c->c_messlist)
        return;
    std::vector<std::string> texts;
    // The first and last entries of the table are passed over: a count of 5 visits 1, 2 and 3.
    // message_arguments uses the same bounds, so it finds what is listed here.
    for (t_int64 i = 1; i + 1 < c->c_messcount; ++i) {
        const t_messlist& m = c->c_messlist[i];
        if (private_method(m))
            continue;
        std::string text = out.indent() + m.m_sym->s_name;
        std::string kinds;
        // The types end at the first zero or after eight. A method with A_SYM and A_DEFLONG reads
        // "[symbol, int [0]]".
        for (int k = 0; k < 8 && m.m_type[k]; ++k)
            if (const char* kind = kind_of(m.m_type[k]))
                kinds += (kinds.empty() ? "" : ", ") + std::string(kind);
        text += " ";
        if (!kinds.empty())
            text += "[" + kinds + "]";
        texts.push_back(std::move(text));
    }
    // Sorting comes first because unique removes only neighbours that are equal. Two entries with
    // the same name but different kinds both stay.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    // A header needs two free places, so it is not put into the very last one.
    if ((out.flags & QUICKREF_HEADERS) && out.count < QUICKREF_MAXITEMS - 1)
        out.header("Messages:");
    for (const std::string& t : texts)
        out.add(t);
}

// Gets the name back from an item's text: "    size (12)" gives "size". Text with nothing but
// spaces gives the empty symbol, not null.
t_symbol* first_word(t_symbol* item)
{
    if (!item)
        return nullptr;
    const char* s = item->s_name;
    while (*s == ' ')
        ++s;
    const char* space = std::strchr(s, ' ');
    return space ? gensym(std::string(s, static_cast<size_t>(space - s)).c_str()) : gensym(s);
}

// The number of arguments a message of the class takes (a list counts as
// one), or -1 when the class lists no such message.
long message_arguments(t_class* c, t_symbol* name)
{
    if (!c || !c->c_messlist)
        return -1;
    for (t_int64 i = 1; i + 1 < c->c_messcount; ++i) {
        const t_messlist& m = c->c_messlist[i];
        if (private_method(m) || m.m_sym != name)
            continue;
        // Counts the types that kind_of names, so A_GIMME is one argument. The first entry with
        // this name decides.
        long n = 0;
        for (int k = 0; k < 8 && m.m_type[k]; ++k)
            n += kind_of(m.m_type[k]) ? 1 : 0;
        return n;
    }
    return -1;
}

// Falls back to the box itself when no object is behind it, so the answer is null only for a null
// box.
t_object* object_of(t_jbox* b)
{
    t_object* o = b ? b->b_object : nullptr;
    return o ? o : (b ? &b->b_ob : nullptr);
}

void put_position(t_dictionary* d, double x, double y)
{
    t_atom pos[2];
    atom_setfloat(pos, x);
    atom_setfloat(pos + 1, y);
    dictionary_appendatoms(d, gensym("patching_position"), 2, pos);
}

}  // namespace

QOR_BEGIN_C

// Messages of the box: the item lists as atoms, and a choice.
void jbox_quickref_seticonmaker(void* (*make)(t_jrgba*), void (*destroy)(void*))
{
    s_makeicon = make;
    s_destroyicon = destroy;
}

// Destroys the icons but not the array, which stays the caller's to free. Slots are set to null,
// so a second call on the same array finds nothing to destroy.
void jbox_quickref_freeicons(long count, void** icons)
{
    for (long i = 0; icons && i < count; ++i) {
        if (icons[i] && s_destroyicon)
            s_destroyicon(icons[i]);
        icons[i] = nullptr;
    }
}

void jbox_quickref_attributes_m(t_jbox* b, long* count, t_symbol*** items)
{
    void** icons = nullptr;
    jbox_quickref_enumerate_attributes(b, count, items, &icons);
    if (icons) {
        // The message answers names alone, so the icons made along the way end here, and their
        // array after them.
        jbox_quickref_freeicons(count ? *count : 0, icons);
        sysmem_freeptr(icons);
    }
}

void jbox_quickref_messages_m(t_jbox* b, long* count, t_symbol*** items)
{
    jbox_quickref_enumerate_messages(b, count, items, nullptr);
}

t_object* jbox_quickref_action_m(t_jbox* b, t_object* view, t_symbol* item, long inletnum)
{
    // The item's first word is the name; an unknown one still makes a message box, by way of
    // jbox_quickref_feederdictionary.
    t_jbox* made = jbox_quickref_makeobject(b, view, inletnum, first_word(item));
    return made ? &made->b_ob : nullptr;
}


// Folds the storage types into the names a user sees; a type not named here is returned unchanged.
t_symbol* attr2maxtype(t_symbol* type)
{
    if (type == QOR_SYM_ONCE("char") || type == QOR_SYM_ONCE("long"))
        return QOR_SYM_ONCE("int");
    if (type == QOR_SYM_ONCE("float32") || type == QOR_SYM_ONCE("float64"))
        return QOR_SYM_ONCE("float");
    return type;
}

// Fills arrays that must hold QUICKREF_MAXITEMS entries. Icons put into the icon array belong to
// the caller, who gives them back with jbox_quickref_freeicons.
void object_obex_quickref_extended(t_object* obj, long flags, long* count, t_symbol** items, void** icons)
{
    if (count)
        *count = 0;
    if (!obj || !count || !items)
        return;
    Items out {flags, 0, items, icons};
    if (flags & QUICKREF_ATTRIBUTES) {
        list_attributes(obj, out);
        if (flags & QUICKREF_MESSAGES)
            list_messages(obj, out);
    } else {
        // Without QUICKREF_ATTRIBUTES the messages are listed whether or not QUICKREF_MESSAGES is
        // set.
        list_messages(obj, out);
    }
    *count = out.count;
}

// The outputs are cleared before anything can fail, so on failure the caller sees 0 and null. On
// success the caller owns both arrays, to be freed with sysmem_freeptr, and the icons.
void jbox_quickref_enumerate_attributes(t_jbox* b, long* count, t_symbol*** items, void*** icons)
{
    if (count)
        *count = 0;
    if (items)
        *items = nullptr;
    if (icons)
        *icons = nullptr;
    // A box without inlets can be sent nothing, so its lists stay empty.
    if (!b || !count || !items || jbox_numinlets(b) < 1)
        return;
    // Full-size working arrays, since the list may fill them; the caller gets copies cut to the
    // number of items.
    std::vector<t_symbol*> texts(QUICKREF_MAXITEMS);
    std::vector<void*> marks(QUICKREF_MAXITEMS);
    long n = 0;
    object_obex_quickref_extended(object_of(b), QUICKREF_ICONS | QUICKREF_ATTRIBUTES | QUICKREF_GETTEXT, &n,
                                  texts.data(), marks.data());
    if (n <= 0)
        return;
    *items = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_symbol*) * n)));
    if (!*items) {
        // The icons exist by now and have no owner yet, so every way out from here must destroy
        // them or hand them over.
        jbox_quickref_freeicons(n, marks.data());
        return;
    }
    std::copy(texts.begin(), texts.begin() + n, *items);
    if (icons) {
        *icons = reinterpret_cast<void**>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(void*) * n)));
        if (!*icons) {
            jbox_quickref_freeicons(n, marks.data());
            // Without the icon array the names are withdrawn as well, and count is still 0, so the
            // caller has nothing to free.
            sysmem_freeptr(*items);
            *items = nullptr;
            return;
        }
        std::copy(marks.begin(), marks.begin() + n, *icons);
    } else {
        jbox_quickref_freeicons(n, marks.data());
    }
    *count = n;
}

// The last parameter is ignored, because messages have no icons.
void jbox_quickref_enumerate_messages(t_jbox* b, long* count, t_symbol*** items, void*)
{
    if (count)
        *count = 0;
    if (items)
        *items = nullptr;
    if (!b || !count || !items || jbox_numinlets(b) < 1)
        return;
    std::vector<t_symbol*> texts(QUICKREF_MAXITEMS);
    long n = 0;
    object_obex_quickref_extended(object_of(b), QUICKREF_MESSAGES | QUICKREF_GETTEXT, &n, texts.data(), nullptr);
    if (n <= 0)
        return;
    *items = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_symbol*) * n)));
    if (!*items)
        return;
    std::copy(texts.begin(), texts.begin() + n, *items);
    *count = n;
}

// Answers 1 when the inlet does not take the message and 0 when it does. A class without a method
// table, a name without an entry or an entry without "inlet" refuses nothing.
long jbox_quickref_inletcheck(t_class* c, t_symbol* name, long inletnum)
{
    // a table of method records made for the class, when it is a dictionary
    auto* extra = c ? static_cast<t_object*>(class_extra_lookup(c, QOR_SYM_ONCE("methods"))) : nullptr;
    if (!extra || !qor::is_object(extra) || object_classname(extra) != QOR_SYM_ONCE("dictionary"))
        return 0;
    auto* table = reinterpret_cast<t_dictionary*>(extra);
    t_object* entry = nullptr;
    if (!name || dictionary_getdictionary(table, name, &entry) != QOR_ERR_NONE || !entry)
        return 0;
    t_atom_long mask = 0;
    if (dictionary_getlong(reinterpret_cast<t_dictionary*>(entry), QOR_SYM_ONCE("inlet"), &mask) != QOR_ERR_NONE)
        return 0;
    // Keeps the shift below within the width of the mask; an inlet number outside 0 to 61 is
    // refused.
    if (inletnum < 0 || inletnum >= 62)
        return 1;
    // Bit k stands for inlet k: a mask of 5 takes the message in inlets 0 and 2, and inlet 1
    // answers 1.
    return (mask & (t_atom_long {1} << inletnum)) ? 0 : 1;
}

long jbox_quickref_testdisabled(t_jbox* b, long inletnum, t_symbol* item)
{
    t_object* o = object_of(b);
    t_symbol* word = first_word(item);
    if (!o || !word)
        return 0;
    // Inlets other than the leftmost are records of their own, numbered from 1 by inlet_nth, and
    // are asked directly. For inlet 0 the class's table decides.
    if (inletnum != 0) {
        void* inlet = inlet_nth(o, inletnum);
        return inlet && object_method(inlet, QOR_SYM_ONCE("checkin"), word) ? 1 : 0;
    }
    return jbox_quickref_inletcheck(object_class(o), word, inletnum);
}

// Describes, without making it, a box that sends name to an inlet of this one. The caller owns the
// dictionary. editfrom receives the place in the text where typing should begin, or -1 when there
// is nothing to fill in.
t_dictionary* jbox_quickref_feederdictionary(t_jbox* b, t_object* view, long inletnum, t_symbol* name, long* editfrom)
{
    if (editfrom)
        *editfrom = -1;
    t_object* o = object_of(b);
    if (!b || !o || !name || !b->b_patcher)
        return nullptr;
    double x = b->b_patching_rect.x;
    // Lines the new box up with the inlet, but not left of this box: a box at 100 with the inlet
    // at 45.5 and an inset of 5 gives 140.5. If the inlet has no place, the box's own x stands.
    if (inletnum > 0) {
        t_rect r {};
        double corner = 0;
        if (jbox_ioplacement(b, view, inletnum, &r, &corner, 0) == QOR_ERR_NONE)
            x = std::max(b->b_patching_rect.x, b->b_patching_rect.x + r.x - b->b_patcher->p_inletinset);
    }
    const double y = b->b_patching_rect.y - 30;
    t_dictionary* d = dictionary_new();
    if (!d)
        return nullptr;
    std::string text;
    // These three names are tested before attributes, so an attribute of the same name does not
    // replace the button or number box. They carry no text.
    if (name == QOR_SYM_ONCE("bang")) {
        dictionary_appendsym(d, gensym("qorclass"), QOR_SYM_ONCE("button"));
    } else if (name == QOR_SYM_ONCE("int")) {
        dictionary_appendsym(d, gensym("qorclass"), QOR_SYM_ONCE("number"));
    } else if (name == QOR_SYM_ONCE("float")) {
        dictionary_appendsym(d, gensym("qorclass"), QOR_SYM_ONCE("flonum"));
    } else if (object_attr_get(o, name) || object_attr_get(b, name)) {
        // an attribute editor; typing edits "[sendbox ]name value"
        const bool ofbox = !object_attr_get(o, name);
        // The object's own attribute wins over one of the box with the same name; one that only
        // the box has needs "sendbox" in front to reach it.
        t_object* holder = ofbox ? &b->b_ob : o;
        dictionary_appendsym(d, gensym("qorclass"), QOR_SYM_ONCE("attrui"));
        t_symbol* shown = attr_attr_sym(holder, name, QOR_SYM_ONCE("msgattrname"));
        dictionary_appendsym(d, gensym("attr"), shown ? shown : name);
        long count = 0;
        std::string value = value_text(holder, name, &count);
        text = std::string(ofbox ? "sendbox " : "") + name->s_name + " " + (count > 0 ? value : "$1");
        // The start of the value, found by counting back from the end: "size 12" has 7 characters,
        // less 2 gives 5. An attribute without a value ends in "$1", hence the 2.
        if (editfrom)
            *editfrom = static_cast<long>(text.size() - (count > 0 ? value.size() : 2));
    } else {
        const long args = message_arguments(object_class(o), name);
        dictionary_appendsym(d, gensym("qorclass"), QOR_SYM_ONCE("message"));
        static const char* const placeholders[] = {"$1", "$1 $2", "$1 $2 $3", "$1 $2 $3 $4", "$1 $2 $3 $4 $5"};
        const std::string head = name == QOR_SYM_ONCE("anything") ? "" : name->s_name;
        if (args == 0) {
            text = head;
        } else {
            // A message the class does not list gets one placeholder, and more than five arguments
            // are cut to five, the longest entry of the table. With two arguments "set" becomes
            // "set $1 $2" and editing starts at 4; "anything" has no head and starts at 0.
            const long n = args < 0 ? 1 : std::min(args, 5L);
            text = head + (head.empty() ? "" : " ") + placeholders[n - 1];
            if (editfrom)
                *editfrom = static_cast<long>(text.find('$'));
        }
        dictionary_appendstring(d, gensym("text"), text.c_str());
    }
    put_position(d, x, y);
    // Stores the attribute editor's text. A message box's text is already in the dictionary, and
    // the other kinds left it empty.
    if (!text.empty() && name != QOR_SYM_ONCE("bang") && name != QOR_SYM_ONCE("int") && name != QOR_SYM_ONCE("float") &&
        !dictionary_hasentry(d, gensym("text")))
        dictionary_appendstring(d, gensym("text"), text.c_str());
    return d;
}

// Makes the described box through the patcher's controller, connects it to the inlet and, when
// there is text to fill in, opens it for editing. Answers null if no box came out of it.
t_jbox* jbox_quickref_makeobject(t_jbox* b, t_object* view, long inletnum, t_symbol* name)
{
    long editfrom = -1;
    t_dictionary* d = jbox_quickref_feederdictionary(b, view, inletnum, name, &editfrom);
    if (!d)
        return nullptr;
    // Reading b is possible without a test because a dictionary is returned only for a box that is
    // in a patcher.
    t_jpatcher* p = b->b_patcher;
    const char* typed = nullptr;
    // Just the length is kept, because the string belongs to the dictionary, which is freed before
    // the length is used.
    long length = 0;
    if (dictionary_getstring(d, gensym("text"), &typed) == QOR_ERR_NONE && typed)
        length = static_cast<long>(std::strlen(typed));
    t_dictionary* outer = dictionary_new();
    if (!outer) {
        // d is not yet part of outer here and must be freed by itself; once it has been appended,
        // freeing outer is enough.
        object_free(d);
        return nullptr;
    }
    dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<t_object*>(d));
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    t_jbox* made = nullptr;
    if (c) {
        // The controller works on the given view for this one step, and its former view is put
        // back below.
        t_object* oldview = c->c_patcherview;
        jpatchercontroller_setpatcherview(&c->c_ob, view);
        // Switched on before the box is made, so that jpatcher_getnewobjects can report it, and
        // off again only after that list has been read.
        jpatchercontroller_setkeepnewobjects(c, 1);
        t_atom a;
        atom_setobj(&a, outer);
        jpatchercontroller_newobjects(c, editfrom >= 0 ? 32 : 48, 1, &a);
        long n = 0;
        t_atom* av = nullptr;
        if (jpatcher_getnewobjects(p, &n, &av) == QOR_ERR_NONE && n > 0 && av) {
            // The last new object is taken, and only if it is a box.
            auto* o = static_cast<t_object*>(atom_getobj(av + n - 1));
            if (o && jbox_isbox(o))
                made = reinterpret_cast<t_jbox*>(o);
        }
        if (av)
            sysmem_freeptr(av);
        jpatchercontroller_setkeepnewobjects(c, 0);
        jpatcher_endlognewobjects(p);
        jpatchercontroller_setpatcherview(&c->c_ob, oldview);
    }
    object_free(outer);
    if (!made)
        return nullptr;
    // From the new box's first outlet to the chosen inlet. This comes after the view is restored
    // and before editing begins.
    jpatcher_connectobj(p, &made->b_ob, 0, &b->b_ob, inletnum, 0, 0, 0);
    if (editfrom >= 0 && view) {
        t_atom a[2];
        atom_setobj(a, &made->b_ob);
        object_method_typed(view, QOR_SYM_ONCE("begineditbox"), 1, a, nullptr);
        // The caret goes to the end, then the part from editfrom on is selected, so typing
        // replaces it: for "size 12" the caret is at 7 and 5 to 7 is selected. The max keeps the
        // end from lying before the start.
        atom_setlong(a, length);
        object_method_typed(view, QOR_SYM_ONCE("seteditboxcaretposition"), 1, a, nullptr);
        atom_setlong(a, editfrom);
        atom_setlong(a + 1, std::max(editfrom, length));
        object_method_typed(view, QOR_SYM_ONCE("seteditboxhighlightedregion"), 2, a, nullptr);
    }
    return made;
}

// The same as jbox_quickref_action_m for the leftmost inlet, but it answers the box as a t_jbox.
t_jbox* jbox_quickref_action(t_jbox* b, t_object* view, t_symbol* item)
{
    return jbox_quickref_makeobject(b, view, 0, first_word(item));
}

QOR_END_C
