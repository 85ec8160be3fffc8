// The older system menu calls plug-ins use: a thin layer over the platform
// menus (items numbered from 1; a number with no item does nothing). Calls
// with no counterpart any more do nothing or say they are not supported.
// Main thread only.
#include <cctype>
#include <cstring>
#include <string>

#include "jpatcherlib/commands/jm.h"
#include "core/object/debug_check.h"
#include "jpatcherlib/commands/jmenu.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_windows.h"

namespace {

// A text beginning with "-" (longer than one character) gets a space in
// front, so the menu does not take it for a separator; an empty text becomes
// one space. A copy is fixed: the caller's text, whatever its buffer's size,
// is left as it was.
std::string fixedText(const char* text)
{
    // The text must not be null, since std::string cannot be built from a null pointer; both
    // callers test it first. By example, "-Off" becomes " -Off", "" becomes " ", and a lone "-"
    // comes back unchanged.
    std::string t = text;
    if (t.empty())
        t = " ";
    else if (t[0] == '-' && t.size() > 1)
        t.insert(t.begin(), ' ');
    return t;
}

}  // namespace

QOR_BEGIN_C

t_jm* sysmenu_new(short, const char* title)
{
    QOR_ASSERT_MAIN_THREAD();
    // The unnamed short is ignored and 0 goes to jm_new in its place. A null title becomes the
    // empty string, so gensym has a text to look up.
    return jm_new(0, gensym(title ? title : ""));
}

void sysmenu_dispose(t_jm* menu)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_delete(menu);
}

short sysmenu_getid(t_jm* menu)
{
    QOR_ASSERT_MAIN_THREAD();
    // The id is narrowed to the short this older call returns, so a value outside -32768 to 32767
    // does not come through unchanged.
    return static_cast<short>(jm_getid(menu));
}

void sysmenu_gettitle(t_jm* menu, char* out)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_gettitle(menu, out);
}

void sysmenu_gettext(t_jm* menu, short item, char* out)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_gettext(menu, item, out);
}

void sysmenu_settext(t_jm* menu, short item, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_settext(menu, item, text);
}

void sysmenu_appendrawitem(t_jm* menu, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_appenditem(menu, text);
}

void sysmenu_appenditem(t_jm* menu, char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!menu || !text)
        return;
    const size_t n = std::strlen(text);
    // A text whose last character but one is a slash goes to jm_appenditem whole, unless it begins
    // with a digit. "Copy/C" has n = 6 and text[4] == '/', so it is passed raw; "1/2" also has the
    // slash in that place but is kept as literal text. The cast is needed because isdigit is
    // undefined for negative char values, such as bytes of UTF-8.
    if (n >= 2 && text[n - 2] == '/' && !std::isdigit(static_cast<unsigned char>(text[0]))) {
        jm_appenditem(menu, text);
        return;
    }
    // The literal path adds a one-space placeholder and then sets its text. The count has to be
    // read after the append, because only then is it the number of the new item.
    jm_appenditem(menu, " ");
    jm_settext(menu, jm_itemcount(menu), fixedText(text).c_str());
}

void sysmenu_insertitem(t_jm* menu, short position, char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!menu || !text)
        return;
    // The position names the item the new one follows, so its own number is position + 1: with
    // position 2 the text goes to item 3, and with 0 to item 1.
    jm_insertitem(menu, " ", position);
    jm_settext(menu, position + 1, fixedText(text).c_str());
}

void sysmenu_appendseparator(t_jm* menu)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_appendseparator(menu);
}

void sysmenu_deleteitem(t_jm* menu, short item)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_deleteitem(menu, item);
}

void sysmenu_deleteallitems(t_jm* menu)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_deleteallitems(menu);
}

short sysmenu_deleteitemsfrom(t_jm* menu, short item)
{
    QOR_ASSERT_MAIN_THREAD();
    // Deleting from the end leaves the numbers of the earlier items alone. With 5 items and item
    // 3, it removes 5, 4 and 3 and returns 2. An item below 1 deletes nothing and the full count
    // is returned.
    while (item >= 1 && jm_itemcount(menu) >= item)
        jm_deleteitem(menu, jm_itemcount(menu));
    return static_cast<short>(jm_itemcount(menu));
}

short sysmenu_itemcount(t_jm* menu)
{
    QOR_ASSERT_MAIN_THREAD();
    return static_cast<short>(jm_itemcount(menu));
}

void sysmenu_checkitem(t_jm* menu, short item, short flag)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_checkitem(menu, item, flag);
}

short sysmenu_getcheck(t_jm* menu, short item, short* flag)
{
    QOR_ASSERT_MAIN_THREAD();
    // Starting from 0 gives an unchecked answer if jm_getcheck writes nothing. The state goes out
    // both through flag, which may be null, and as the result.
    long c = 0;
    jm_getcheck(menu, item, &c);
    if (flag)
        *flag = static_cast<short>(c);
    return static_cast<short>(c);
}

void sysmenu_setitem(t_jm* menu, short item, short flag)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_setitem(menu, item, flag);
}

void sysmenu_setheader(t_jm* menu, short item, short flag)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_setheader(menu, item, flag);
}

void sysmenu_cmdid_set(t_jm* menu, short item, t_atom_long id)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_setcmdid(menu, item, id);
}

void sysmenu_assignsubmenu(t_jm* menu, short item, t_jm* submenu)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_assignsubmenu(menu, item, submenu);
}

void sysmenu_setreference(t_jm* menu, long, void* record)
{
    QOR_ASSERT_MAIN_THREAD();
    // The cast is unchecked: the caller must pass a record that really is a t_jmenu.
    jm_setreference(menu, static_cast<t_jmenu*>(record));
}

void* sysmenu_getreference(t_jm* menu, long)
{
    QOR_ASSERT_MAIN_THREAD();
    return jm_getreference(menu);
}

void sysmenu_setshortcut(t_jm*, t_atom_long id, long, long kind, long key, short mods1, short mods2, long)
{
    QOR_ASSERT_MAIN_THREAD();
    // A kind other than 1 or 2 is dropped without a report. The menu argument is not used; the
    // shortcut is set by id alone.
    if (kind == 1 || kind == 2)
        jm_setshortcut(nullptr, id, kind, key, mods1, mods2);
}

short sysmenu_popup(t_jm* menu, short x, short y, short defitem)
{
    QOR_ASSERT_MAIN_THREAD();
    return static_cast<short>(jm_popup(menu, jwind_getactive(), x, y, 0, defitem));
}

t_atom_long sysmenu_cmdid_popup(t_jm* menu, short x, short y, t_atom_long)
{
    QOR_ASSERT_MAIN_THREAD();
    // Unlike sysmenu_popup, this passes 1 as the fifth argument and returns the result at full
    // width. The caller's last argument is ignored, and 0 is passed as the default item.
    return jm_popup(menu, jwind_getactive(), x, y, 1, 0);
}

void sysmenu_insert(t_jm* menu, short)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_insertmenu(menu, 0);
}

void sysmenu_insertsubmenu(t_jm* menu)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_insertmenu(menu, -1);
}

void* sysmenu_getbar(void)
{
    QOR_ASSERT_MAIN_THREAD();
    return jm_getbar();
}

void sysmenu_setbar(void* bar)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_setbar(bar);
}

void sysmenu_clearbar(void)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_setbar(nullptr);
}

void sysmenu_destroybar(void* bar)
{
    QOR_ASSERT_MAIN_THREAD();
    jm_destroybar(bar);
}

short sysmenu_gethelp(void*)
{
    QOR_ASSERT_MAIN_THREAD();
    return -1;
}

// The calls with empty bodies read none of their arguments and do not check the thread. Those that
// return a value do check it, and answer 0 or null whatever they are given.
void sysmenu_copyitems(void*, void*, long, long, long) {}
void sysmenu_setcmd(t_jm*, short, short) {}
void sysmenu_cmdid_settext(t_atom_long, const char*) {}
void sysmenu_cmdid_check(t_atom_long, short) {}
short sysmenu_cmdid_getcheck(t_atom_long)
{
    QOR_ASSERT_MAIN_THREAD();
    return 0;
}
void sysmenu_delete(short) {}
void sysmenu_deletemh(t_jm*) {}
t_jm* sysmenu_menufromid(short)
{
    QOR_ASSERT_MAIN_THREAD();
    return nullptr;
}

void sysmenu_setfont(t_jm*, short, short)
{
    QOR_ASSERT_MAIN_THREAD();
    bug("sysmenu_setfont: no longer supported");
}

QOR_END_C
