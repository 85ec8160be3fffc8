// juceext/PlatformHelpers.cpp: see the header. The key queries open a second
// connection to the X server (the toolkit's own belongs to the main thread)
// and ask it under a mutex; without a display every key is up.
#include "juceext/PlatformHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef KeyPress   // an X event name; the toolkit has a class of that name

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/app/filedialog.h"
#include "core/object/debug_check.h"
#include "juceext/FileDialogs.h"
#include "juceext/XDisplay.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"

namespace {

// Copies the text with its closing zero into sysmem memory, so "abc" takes 4 bytes; the length is
// in bytes, which keeps UTF-8 whole. The copy belongs to whoever receives it. Answers null when
// the allocation fails; the text itself must not be null.
char* newText (const char* text)
{
    const size_t n = std::strlen (text);
    auto* out = static_cast<char*> (sysmem_newptr (static_cast<t_ptr_int> (n + 1)));
    if (out != nullptr)
        std::memcpy (out, text, n + 1);
    return out;
}

// Only writes the message. Each caller then gives its own answer for a cancel: 0 from the text
// dialog, 1 from the open dialog, -1 from the save dialog, and zeroed results from the popup menu.
void cancelledHeadless (const char* what)
{
    cpost ("%s: no display to show it on, answered as cancelled\n", what);
}

// --- keys --------------------------------------------------------------------

struct KeyServer {
    // Held over the whole of each query, not just the fetch of the connection, so that two threads
    // never use the connection at once.
    std::mutex lock;
    Display* display = nullptr;
    // Set at the first attempt, whatever comes of it. If no display is available then, the pointer
    // stays null and later queries answer "up" without trying again.
    bool tried = false;

    Display* get()   // caller holds the lock
    {
        if (! tried)
        {
            tried = true;
            if (qor::xdisplay::available())
                display = XOpenDisplay (nullptr);
        }
        return display;
    }
};

KeyServer& keys()
{
    static KeyServer k;   // the connection lives for the process
    return k;
}

// The X key symbol for one of the program's virtual key codes (0: none known).
KeySym keysymFor (short code)
{
    struct Map { short code; KeySym sym; };
    // Code 0 is a real key here (XK_a), while a result of 0 means no symbol. Codes 55 and 59 both
    // give the left control key. Code 57 is absent because cocoa_utils_keydown handles it before
    // coming here.
    static constexpr Map table[] = {
        { 0, XK_a }, { 1, XK_s }, { 2, XK_d }, { 3, XK_f }, { 4, XK_h }, { 5, XK_g }, { 6, XK_z }, { 7, XK_x },
        { 8, XK_c }, { 9, XK_v }, { 11, XK_b }, { 12, XK_q }, { 13, XK_w }, { 14, XK_e }, { 15, XK_r },
        { 16, XK_y }, { 17, XK_t }, { 18, XK_1 }, { 19, XK_2 }, { 20, XK_3 }, { 21, XK_4 }, { 22, XK_6 },
        { 23, XK_5 }, { 25, XK_9 }, { 26, XK_7 }, { 28, XK_8 }, { 29, XK_0 }, { 31, XK_o }, { 32, XK_u },
        { 34, XK_i }, { 35, XK_p }, { 36, XK_Return }, { 37, XK_l }, { 38, XK_j }, { 40, XK_k }, { 45, XK_n },
        { 46, XK_m }, { 47, XK_period }, { 48, XK_Tab }, { 49, XK_space }, { 51, XK_BackSpace },
        { 53, XK_Escape }, { 55, XK_Control_L }, { 56, XK_Shift_L }, { 58, XK_Alt_L }, { 59, XK_Control_L },
        { 123, XK_Left }, { 124, XK_Right }, { 125, XK_Down }, { 126, XK_Up },
    };
    for (const Map& m : table)
        if (m.code == code)
            return m.sym;
    return 0;
}

short symDown (KeySym sym)
{
    // Unknown keys are answered before the connection is touched or opened.
    if (sym == 0)
        return 0;
    KeyServer& k = keys();
    std::lock_guard<std::mutex> hold (k.lock);
    Display* d = k.get();
    if (d == nullptr)
        return 0;
    // The server works in key codes, which depend on the keyboard layout, so the symbol is
    // translated on each query. A symbol the layout lacks gives 0 and counts as up.
    const KeyCode code = XKeysymToKeycode (d, sym);
    if (code == 0)
        return 0;
    char map[32] = {};
    XQueryKeymap (d, map);
    // The map has one bit for each of 256 key codes. Key code 38, for example, is bit 6 of byte 4.
    return (map[code / 8] & (1 << (code % 8))) != 0 ? 1 : 0;
}

// The pointer's button and lock state mask.
unsigned int pointerMask()
{
    KeyServer& k = keys();
    std::lock_guard<std::mutex> hold (k.lock);
    Display* d = k.get();
    if (d == nullptr)
        return 0;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    // The mask holds mouse buttons and modifier or lock states together, so callers pick out their
    // bit. The windows and coordinates are required by the call and dropped.
    unsigned int mask = 0;
    XQueryPointer (d, DefaultRootWindow (d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return mask;
}

// Hides not yet matched by a show. The cursor itself changes only when the count goes from 0 to 1
// or from 1 back to 0. Atomic because cocoa_utils_cursorhidden reads it without asking for the
// main thread.
std::atomic<long> s_cursorhides { 0 };

// --- windows ------------------------------------------------------------------

// The program's windows, front-most first.
std::vector<juce::Component*> windowsFrontToBack()
{
    std::vector<juce::Component*> out;
    auto& desktop = juce::Desktop::getInstance();
    // The desktop lists its components from back to front, hence the backward walk.
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        juce::Component* c = desktop.getComponent (i);
        auto* peer = c != nullptr ? c->getPeer() : nullptr;
        // Leaves out components without a native window, hidden ones, and temporary windows such
        // as popup menus, so that stepping through windows never lands on one of these.
        if (peer == nullptr || ! c->isVisible() || (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
            continue;
        out.push_back (c);
    }
    return out;
}

// The pointer must have been made from a juce::Component*, because a cast from void* cannot adjust
// or check it. Null stays null, which matches no entry in the window list.
juce::Component* topLevelOf (void* view)
{
    auto* c = static_cast<juce::Component*> (view);
    return c != nullptr ? c->getTopLevelComponent() : nullptr;
}

// --- menus --------------------------------------------------------------------

juce::String cutAtEnd (const juce::String& title)
{
    // Text from the marker on is not shown, whatever the marker's case: "Save<End>x" becomes
    // "Save", and a title without the marker passes unchanged.
    const int at = title.indexOfIgnoreCase ("<end>");
    return at < 0 ? title : title.substring (0, at);
}

juce::PopupMenu convertMenu (const juce::PopupMenu& from)
{
    juce::PopupMenu to;
    // The iterator is told not to enter submenus; the recursion below does that, so the nesting is
    // kept instead of being flattened. Only the id, cut title, enabled state and tick of plain
    // items are carried over.
    for (juce::PopupMenu::MenuItemIterator it (from, false); it.next();)
    {
        const auto& item = it.getItem();
        const juce::String title = cutAtEnd (item.text);
        if (item.isSeparator)
            to.addSeparator();
        else if (item.isSectionHeader)
            to.addSectionHeader (title);
        else if (item.subMenu != nullptr)
            to.addSubMenu (title, convertMenu (*item.subMenu), item.isEnabled, nullptr, false, item.itemID);
        else
            to.addItem (item.itemID, title, item.isEnabled, item.isTicked);
    }
    return to;
}

// The index counts within the menu that directly holds the item, and separators, headers and
// submenus each take a place. In a menu of A, a separator and B, B has index 2; an item first in a
// submenu has index 0 wherever that submenu sits. With duplicate ids the first one met wins,
// submenus being searched as they are reached. A submenu's own id is never matched.
long indexIn (const juce::PopupMenu& menu, int id)
{
    long index = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next(); ++index)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            const long inner = indexIn (*item.subMenu, id);
            if (inner >= 0)
                return inner;
        }
        else if (! item.isSeparator && ! item.isSectionHeader && item.itemID == id)
            return index;
    }
    return -1;
}

// --- language -----------------------------------------------------------------

struct Language { const char* code; const char* name; };
// Keyed by bare lower-case codes; cocoa_utils_getnameforlanguagecode brings its input to that form
// before it searches.
constexpr Language k_languages[] = {
    { "de", "German" }, { "en", "English" }, { "es", "Spanish" }, { "fr", "French" }, { "it", "Italian" },
    { "ja", "Japanese" }, { "ko", "Korean" }, { "nl", "Dutch" }, { "pt", "Portuguese" }, { "ru", "Russian" },
    { "sv", "Swedish" }, { "zh", "Chinese" }, { "da", "Danish" }, { "fi", "Finnish" }, { "no", "Norwegian" },
    { "pl", "Polish" }, { "tr", "Turkish" }, { "el", "Greek" }, { "cs", "Czech" }, { "hu", "Hungarian" },
};

}  // namespace

QOR_BEGIN_C

long cocoa_utils_textdialog (const char* message, const char* deftext, long, char** text)
{
    QOR_ASSERT_MAIN_THREAD();
    // Checked before the AlertWindow is built, since the window needs a display.
    if (! qor::xdisplay::available())
    {
        cancelledHeadless ("text dialog");
        return 0;
    }
    juce::AlertWindow w (juce::String::fromUTF8 (message != nullptr ? message : ""), {},
                         juce::MessageBoxIconType::NoIcon);
    w.addTextEditor ("text", juce::String::fromUTF8 (deftext != nullptr ? deftext : ""));
    if (auto* editor = w.getTextEditor ("text"))
    {
        editor->setSize (200, 24);
        editor->selectAll();
    }
    // The button values are what runModal answers: Return gives 1, Escape gives 0. Anything but 1
    // is a cancel and leaves the caller's text pointer untouched.
    w.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    w.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    if (qor::dialogs::runModal (w) != 1)
        return 0;
    const juce::String entered = w.getTextEditorContents ("text");
    // The caller receives a sysmem copy, because the entered string ends with this function.
    if (text != nullptr)
        *text = newText (entered.toRawUTF8());
    return 1;
}

// Fills texts and codes side by side and answers how many entries are used, 1 to 3, so both arrays
// need room for three. The texts are the caller's own pointers, not copies, and must outlive the
// use of the array. A missing first text becomes "OK"; the other two are skipped when null.
long cocoa_utils_alertbuttons (t_object* window, const char* b1, const char* b2, const char* b3, const char** texts,
                               long* codes)
{
    long n = 0;
    texts[n] = b1 != nullptr ? b1 : "OK";
    codes[n++] = 1;
    if (b2 != nullptr)
    {
        texts[n] = b2;
        codes[n++] = 3;
    }
    if (b3 != nullptr)
    {
        texts[n] = b3;
        // The third button gets 3 when its text is empty, or when there is neither a window nor a
        // second button; otherwise 2. Three non-empty texts thus give codes 1, 3, 2, while no
        // window, a null second and "No" as third give 1, 3.
        codes[n++] = (window == nullptr && b2 == nullptr) || b3[0] == 0 ? 3 : 2;
    }
    return n;
}

short cocoa_utils_openfiledialog (const char*, short folder, char* name, short* path, t_fourcc* type,
                                  const t_fourcc* types, short ntypes, char choosefolder)
{
    QOR_ASSERT_MAIN_THREAD();
    t_platform_opendialog open = nullptr;
    // Asks only for the open dialog; null here means that none has been installed, and this is
    // answered as a cancel.
    filedialog_getplatform (nullptr, &open);
    if (open == nullptr)
    {
        cancelledHeadless (choosefolder ? "choose folder dialog" : "open dialog");
        return 1;
    }
    short ended = 0;
    const short result = open (name, &ended, type, types, ntypes, folder, choosefolder);
    // Written whatever the result, so after a cancel the caller may find 0 here. The save dialog
    // below differs: it leaves the path alone unless a file was chosen.
    if (path != nullptr)
        *path = ended;
    return result == 0 ? 0 : 1;
}

short cocoa_utils_savedialog (t_object*, char* name, short* path, t_fourcc* type, const t_fourcc* types,
                              short ntypes, short folder, const char* defname)
{
    QOR_ASSERT_MAIN_THREAD();
    t_platform_savedialog save = nullptr;
    filedialog_getplatform (&save, nullptr);
    if (save == nullptr)
    {
        cancelledHeadless ("save dialog");
        return -1;
    }
    // The suggestion goes in as a bounded copy; a longer name is cut to fit with its closing zero,
    // and a null one becomes empty.
    char suggested[MAX_PATH_CHARS] = { 0 };
    std::snprintf (suggested, sizeof suggested, "%s", defname != nullptr ? defname : "");
    // Starts from the caller's path, so the dialog call receives that value and may replace it.
    short chosen = path != nullptr ? *path : 0;
    if (save (name, &chosen, type, types, ntypes, folder, suggested, 1) != 0)
        return -1;
    if (path != nullptr)
        *path = chosen;
    return 0;
}

// Turns the types' registered suffixes into one pattern text: suffixes ".wav" and ".aif" give
// "*.wav;*.aif". The result is what cocoa_utils_namematches takes. With no types or no suffixes it
// is empty, which matches every name there.
void cocoa_utils_typepatterns (const t_fourcc* types, short ntypes, char* out, long size)
{
    if (out == nullptr || size <= 0)
        return;
    out[0] = 0;
    juce::String joined;
    for (short i = 0; types != nullptr && i < ntypes; ++i)
    {
        t_symbol* suffixes[FILEFORMAT_MAXSUFFIXES] = {};
        long n = 0;
        fileformat_typetosuffix (types[i], suffixes, &n);
        // Bounded by the array as well as by the reported count, so a larger count cannot read
        // past the end.
        for (long k = 0; k < n && k < FILEFORMAT_MAXSUFFIXES; ++k)
            if (suffixes[k] != nullptr)
                joined << (joined.isEmpty() ? "" : ",") << "*" << juce::String::fromUTF8 (suffixes[k]->s_name);
    }
    juce::StringArray pieces;
    // Commas and colons become semicolons too, so a suffix entry that itself holds several
    // patterns is split into separate pieces. Blank pieces are dropped.
    pieces.addTokens (joined.replaceCharacters (",:", ";;"), ";", {});
    pieces.trim();
    pieces.removeEmptyStrings();
    // The joined pattern text holds at most 1023 characters: cut at a whole pattern.
    juce::String result;
    for (const auto& piece : pieces)
    {
        const juce::String next = result.isEmpty() ? piece : result + ";" + piece;
        // The length is in UTF-8 bytes and must stay below the limit to leave room for the closing
        // zero. With a size of 10, "*.wav" (5 bytes) fits, but "*.wav;*.aif" (11) does not, so the
        // result is "*.wav". The first pattern that doesn't fit ends the list; later, shorter ones
        // are not tried.
        if (next.getNumBytesAsUTF8() >= static_cast<size_t> (std::min<long> (size, 1024)))
            break;
        result = next;
    }
    std::snprintf (out, static_cast<size_t> (size), "%s", result.toRawUTF8());
}

char cocoa_utils_namematches (const char* patterns, const char* name)
{
    juce::StringArray list;
    list.addTokens (juce::String::fromUTF8 (patterns != nullptr ? patterns : ""), ";", {});
    list.removeEmptyStrings();
    // No patterns means no restriction, so every name passes.
    if (list.isEmpty())
        return 1;
    const juce::String n = juce::String::fromUTF8 (name != nullptr ? name : "");
    // One matching pattern is enough, and case is ignored: "KICK.WAV" passes "*.wav;*.aif". The
    // order of the walk does not affect the answer.
    for (int i = list.size(); --i >= 0;)
        if (n.matchesWildcard (list[i], true))
            return 1;
    return 0;
}

void cocoa_utils_hidecursor (void)
{
    QOR_ASSERT_MAIN_THREAD();
    // fetch_add answers the count before this hide, so only the first of several nested hides
    // touches the cursor. The count rises even without a display, which keeps later shows
    // balanced.
    if (s_cursorhides.fetch_add (1) == 0 && qor::xdisplay::available())
        juce::Desktop::getInstance().getMainMouseSource().hideCursor();
}

void cocoa_utils_showcursor (void)
{
    QOR_ASSERT_MAIN_THREAD();
    long now = s_cursorhides.load();
    // Lowers the count but never below 0, so a surplus show has no effect on the next hide.
    // Afterwards now holds the value before the decrement: after two hides, the first show sees 2
    // and the second sees 1 and reveals the cursor.
    while (now > 0 && ! s_cursorhides.compare_exchange_weak (now, now - 1)) {}
    if (now == 1 && qor::xdisplay::available())
        juce::Desktop::getInstance().getMainMouseSource().revealCursor();
}

long cocoa_utils_cursorhidden (void)
{
    return s_cursorhides.load() > 0 ? 1 : 0;
}

short cocoa_utils_keydown (short keycode)
{
    // This key is answered from the lock state in the pointer mask, so it reads as down while the
    // lock is on, not only while the key is held.
    if (keycode == 57)
        return cocoa_utils_alphalockdown();
    return symDown (keysymFor (keycode));
}

// Command and control both ask for the left control key, so callers cannot tell the two apart.
short cocoa_utils_cmddown (void)       { return symDown (XK_Control_L); }
short cocoa_utils_shiftdown (void)     { return symDown (XK_Shift_L); }
short cocoa_utils_optiondown (void)    { return symDown (XK_Alt_L); }
short cocoa_utils_ctrldown (void)      { return symDown (XK_Control_L); }
short cocoa_utils_alphalockdown (void) { return (pointerMask() & LockMask) != 0 ? 1 : 0; }
short cocoa_utils_leftmousebuttondown (void) { return (pointerMask() & Button1Mask) != 0 ? 1 : 0; }

short cocoa_utils_cmdperioddown (void)
{
    // The key map covers the whole keyboard whichever program has the focus; without this test,
    // control and period typed into another program would count here.
    if (! juce::Process::isForegroundProcess())
        return 0;
    return symDown (XK_period) && symDown (XK_Control_L) ? 1 : 0;
}

void* cocoa_utils_nextwindow (void* view)
{
    const auto list = windowsFrontToBack();
    const auto it = std::find (list.begin(), list.end(), topLevelOf (view));
    // The next window is the one behind. There is no wrap: the back-most window, or a view whose
    // window is not listed, gives null.
    return it == list.end() || it + 1 == list.end() ? nullptr : *(it + 1);
}

void* cocoa_utils_prevwindow (void* view)
{
    const auto list = windowsFrontToBack();
    const auto it = std::find (list.begin(), list.end(), topLevelOf (view));
    if (it == list.end())
        return nullptr;
    // Unlike the next-window call this wraps: with windows A, B, C from the front, the one before
    // A is C. A lone window is its own predecessor.
    return it == list.begin() ? list.back() : *(it - 1);
}

void* cocoa_utils_topwindow (void)
{
    const auto list = windowsFrontToBack();
    return list.empty() ? nullptr : list.front();
}

void* cocoa_utils_bottomwindow (void)
{
    const auto list = windowsFrontToBack();
    return list.empty() ? nullptr : list.back();
}

void cocoa_utils_zoom (void* view)
{
    // A null view, or a window that is not a ResizableWindow, fails the cast and nothing happens.
    // Calling twice restores the former state.
    if (auto* w = dynamic_cast<juce::ResizableWindow*> (topLevelOf (view)))
        w->setFullScreen (! w->isFullScreen());
}

void cocoa_utils_miniaturizeall (void)
{
    // Walks a list made beforehand, so minimising windows cannot disturb the loop.
    for (juce::Component* c : windowsFrontToBack())
        if (auto* peer = c->getPeer())
            peer->setMinimised (true);
}

void* cocoa_utils_convert_juce_to_nsmenu (const void* menu)
{
    if (menu == nullptr)
        return nullptr;
    // A new menu on the heap that nothing here keeps, so it is the caller's to delete. The given
    // menu is left as it was.
    return new juce::PopupMenu (convertMenu (*static_cast<const juce::PopupMenu*> (menu)));
}

long cocoa_utils_menuitemindex (const void* menu, long id)
{
    // Id 0 is refused because a popup menu answers 0 for "nothing chosen". An unknown id also
    // gives -1.
    return menu != nullptr && id != 0 ? indexIn (*static_cast<const juce::PopupMenu*> (menu), static_cast<int> (id)) : -1;
}

void cocoa_utils_popup (void* menu, void*, long, long, long* itemindex, long* commandid, long)
{
    QOR_ASSERT_MAIN_THREAD();
    // Both results are cleared first, so each early return below reads as nothing chosen.
    if (itemindex != nullptr)
        *itemindex = 0;
    if (commandid != nullptr)
        *commandid = 0;
    if (menu == nullptr)
        return;
    if (! qor::xdisplay::available())
    {
        cancelledHeadless ("popup menu");
        return;
    }
    auto* m = static_cast<juce::PopupMenu*> (menu);
    const int chosen = m->show();
    if (chosen == 0)
        return;
    if (commandid != nullptr)
        *commandid = chosen;
    // An index of -1 is raised to 0, which is also the first item's index and the value for no
    // choice. Only a non-zero command id tells that something was chosen.
    if (itemindex != nullptr)
        *itemindex = std::max (0L, cocoa_utils_menuitemindex (m, chosen));
}

void cocoa_utils_editmenustatus (void)
{
    post ("menu mode %d", 0);
}

void cocoa_utils_setproxyicon (void*, const char*) {}
void cocoa_utils_updatewindowsmenu (void) {}

long cocoa_utils_getscrollbarpreference (void)
{
    return 1;
}

namespace {
bool s_menubarShown = true;
void (*s_menubarApply) (void) = nullptr;
}

void cocoa_utils_showmenubar (long show)
{
    QOR_ASSERT_MAIN_THREAD();
    const bool shown = show != 0;
    if (shown == s_menubarShown)
        return;
    // Stored before the hook runs, so a hook that asks cocoa_utils_menubarshown gets the new
    // state. A call that changes nothing returned above without running it.
    s_menubarShown = shown;
    if (s_menubarApply != nullptr)
        s_menubarApply();
}

long cocoa_utils_menubarshown (void)
{
    return s_menubarShown ? 1 : 0;
}

// Holds one hook: a later one replaces it and null removes it. Setting it does not call it, so an
// earlier change of state must be read through cocoa_utils_menubarshown.
void cocoa_utils_setmenubarhook (void (*apply) (void))
{
    s_menubarApply = apply;
}

void* cocoa_utils_cgimage_from_file (const char* path)
{
    // The answer points at this per-thread image, so the caller must not delete it. It holds only
    // until the next call on the same thread, which clears it even when that call fails; a caller
    // that needs it longer should copy the juce::Image.
    thread_local juce::Image decoded;
    decoded = juce::Image();
    // Relative paths are refused, since juce::File expects a full path.
    if (path == nullptr || *path == 0 || ! juce::File::isAbsolutePath (juce::String::fromUTF8 (path)))
        return nullptr;
    const juce::File file (juce::String::fromUTF8 (path));
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.getSize() == 0)
        return nullptr;
    // The format is recognised from the data, not from the file's suffix.
    decoded = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
    return decoded.isValid() ? &decoded : nullptr;
}

void cocoa_utils_getnameforlanguagecode (const char* code, char** name)
{
    if (name == nullptr)
        return;
    juce::String c = juce::String::fromUTF8 (code != nullptr ? code : "").toLowerCase();
    // Drops the region, so "pt_BR" and "pt-BR" both look up "pt" and give "Portuguese". An unknown
    // or null code gives an empty text, allocated like the others, so the caller frees it the same
    // way.
    c = c.upToFirstOccurrenceOf ("_", false, false).upToFirstOccurrenceOf ("-", false, false);
    const char* found = "";
    for (const Language& l : k_languages)
        if (c == l.code)
            found = l.name;
    *name = newText (found);
}

void cocoa_utils_getpreferredlanguage (char** code, char** name)
{
    juce::String lang;
    // The first variable that is set and not empty decides; the rest are not consulted.
    for (const char* var : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* v = std::getenv (var); v != nullptr && v[0] != 0)
        {
            // Takes the first entry of a colon list and drops encoding and modifier: "de:en" gives
            // "de", "sv_SE.UTF-8" gives "sv_SE". The region stays in the code handed out and is
            // dropped only for the name.
            lang = juce::String::fromUTF8 (v).upToFirstOccurrenceOf (":", false, false)
                       .upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
            break;
        }
    // Tested after the cut, so "C.UTF-8" also ends up as English.
    if (lang.isEmpty() || lang == "C" || lang == "POSIX")
        lang = "en";
    if (code != nullptr)
        *code = newText (lang.toRawUTF8());
    cocoa_utils_getnameforlanguagecode (lang.toRawUTF8(), name);
}

short cocoa_utils_appsupportfolderpath (short* path)
{
    const juce::File folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    // Created before the lookup so that there is a folder to find; one that already exists is left
    // as it is.
    folder.createDirectory();
    char name[MAX_PATH_CHARS] = { 0 };
    short id = 0;
    const short err = path_frompathname (folder.getFullPathName().toRawUTF8(), &id, name);
    // The id is written even when the lookup fails, so callers should go by the returned error.
    if (path != nullptr)
        *path = id;
    return err;
}

QOR_END_C
