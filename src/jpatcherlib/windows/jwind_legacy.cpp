// The legacy "window" messages of old patchers (see jwind.h): flag words and
// a rectangle are queued and applied in one batch at "exec", so that the
// native window is rebuilt at most once; "constrain" and "constraincontent"
// act at once; queries answer "window" messages through the outlet of the
// message-forwarding patcher object ("g_thispatcher_out"); "savewindow"
// writes the same vocabulary back. Main thread only.
#include <cmath>
#include <cstring>
#include <string>

#include "core/object/prelude.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/jwind.h"
#include "jpatcherlib/windows/windowsupport.h"
#include "qor/qor_atom.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_class.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_post.h"

using namespace qor::windows;

namespace {

using qor::as_method;

// queueWord checks only this bound before it writes, so the value must not exceed the length of
// pendingflags in t_jwind.
constexpr long k_max_pending = 20;
constexpr int k_min_size = 50, k_max_size = 32768;

// Words are kept in arrival order and may repeat; applyWord runs them in that order, so of "float"
// followed by "nofloat" the second one wins. Once the queue is full, further words are dropped
// without a message until "exec" empties it.
void queueWord (t_jwind* x, t_symbol* word)
{
    if (x->npendingflags < k_max_pending)
        x->pendingflags[x->npendingflags++] = word;
}

void* jw_flags (t_jwind* x, t_symbol*, long ac, t_atom* av)
{
    // The first atom that is not a symbol ends the list; words after it are not queued.
    for (long i = 0; i < ac && atom_gettype (av + i) == A_SYM; ++i)
        queueWord (x, atom_getsym (av + i));
    return nullptr;
}

void* jw_title (t_jwind* x, t_symbol*, long, t_atom*)     { queueWord (x, sym ("title")); return nullptr; }
void* jw_notitle (t_jwind* x, t_symbol*, long, t_atom*)   { queueWord (x, sym ("notitle")); return nullptr; }
void* jw_menu (t_jwind* x, t_symbol*, long, t_atom*)      { queueWord (x, sym ("menu")); return nullptr; }
void* jw_nomenu (t_jwind* x, t_symbol*, long, t_atom*)    { queueWord (x, sym ("nomenu")); return nullptr; }

void* jw_zoom (t_jwind* x, t_symbol*, long ac, t_atom* av)
{
    // These two words are not in applyWord's attribute table: they change the window's present
    // state, while the flag words "zoom" and "nozoom" set the "haszoom" attribute. A missing
    // argument counts as 0 and restores.
    queueWord (x, sym (ac > 0 && atom_getlong (av) != 0 ? "maximize" : "restore"));
    return nullptr;
}

// The message gives left, top, right, bottom, while the owner's attribute takes x, y, width,
// height. So 100 50 500 350 is stored as 100 50 400 300. There is one slot for both "size" and
// "windowrect": the last one before "exec" replaces the other, and a call without exactly four
// atoms leaves the slot as it was.
void queueRect (t_jwind* x, long ac, t_atom* av, t_uint8 mode)
{
    if (ac != 4)
        return;
    x->pendingrect[0] = av[0];
    x->pendingrect[1] = av[1];
    atom_setlong (&x->pendingrect[2], atom_getlong (av + 2) - atom_getlong (av));
    atom_setlong (&x->pendingrect[3], atom_getlong (av + 3) - atom_getlong (av + 1));
    // The mode picks the attribute at "exec": 1 is "rect", 2 is "windowrect", and 0 means that no
    // rectangle waits.
    x->pendingrectmode = mode;
}

void* jw_size (t_jwind* x, t_symbol*, long ac, t_atom* av)       { queueRect (x, ac, av, 1); return nullptr; }
void* jw_windowrect (t_jwind* x, t_symbol*, long ac, t_atom* av) { queueRect (x, ac, av, 2); return nullptr; }

// Minimum width and height, then maximum width and height, as "constrain" reads them.
void readLimits (long ac, t_atom* av, int limits[4])
{
    // The minimums have to be settled first, because the loop below raises each maximum to its
    // minimum. A missing or too small value becomes k_min_size.
    for (int i = 0; i < 2; ++i)
    {
        long v = i < ac ? long (atom_getlong (av + i)) : k_min_size;
        limits[i] = v <= k_min_size ? k_min_size : (v > k_max_size ? k_max_size : int (v));
    }
    // A missing maximum becomes k_max_size. For the arguments 200 100 150 the result is 200, 100,
    // 200, 32768: the maximum width 150 lies below the minimum 200 and is raised to it, and the
    // absent maximum height gets the upper bound.
    for (int i = 2; i < 4; ++i)
    {
        long v = i < ac ? long (atom_getlong (av + i)) : k_max_size;
        if (v > k_max_size)
            v = k_max_size;
        if (v < limits[i - 2])
            v = limits[i - 2];
        limits[i] = int (v);
    }
}

// The limits apply to the outer bounds of the window, frame included, and act at once without
// waiting for "exec".
void* jw_constrain (t_jwind* x, t_symbol*, long ac, t_atom* av)
{
    int l[4];
    readLimits (ac, av, l);
    if (x->window != nullptr)
        x->window->constrainer.setSizeLimits (l[0], l[1], l[2], l[3]);
    // Non-zero content limits make m_savewindow write "constraincontent", so they are cleared here
    // to let the constrainer's own limits be written instead. This happens even when there is no
    // window.
    for (auto& c : x->contentlimits)
        c = 0;
    return nullptr;
}

// The limits apply to the content area, so the native frame is added before they go to the
// constrainer. With a frame of 8 across and 30 down, a content minimum of 200 by 100 becomes an
// outer minimum of 208 by 130.
void* jw_constraincontent (t_jwind* x, t_symbol*, long ac, t_atom* av)
{
    int l[4];
    readLimits (ac, av, l);
    // The limits are stored without the frame and before the window check, so m_savewindow can
    // write them back unchanged even if no window exists. readLimits yields at least k_min_size,
    // so stored limits are never zero and zero can stand for "none".
    for (int i = 0; i < 4; ++i)
        x->contentlimits[i] = l[i];
    if (x->window == nullptr)
        return nullptr;
    // The border stays zero when the window has no peer or the peer reports no frame size; the
    // content limits then serve as outer limits.
    juce::BorderSize<int> f;
    if (auto* peer = x->window->getPeer())
        if (auto fs = peer->getFrameSizeIfPresent())
            f = *fs;
    const int dw = f.getLeftAndRight(), dh = f.getTopAndBottom();
    x->window->constrainer.setSizeLimits (l[0] + dw, l[1] + dh, l[2] + dw, l[3] + dh);
    return nullptr;
}

void setAttr (t_jwind* x, const char* name, long value)
{
    object_attr_setlong (x, sym (name), value);
}

// Symbols are unique per name, so comparing pointers is enough. A word that matches nothing here
// changes nothing and is not reported.
void applyWord (t_jwind* x, t_symbol* w)
{
    struct Pair { const char* on; const char* off; const char* attr; };
    static const Pair pairs[] = { { "float", "nofloat", "floating" }, { "title", "notitle", "hastitlebar" },
                                  { "zoom", "nozoom", "haszoom" },    { "close", "noclose", "hasclose" },
                                  { "minimize", "nominimize", "hasminimize" }, { "hud", "nohud", "ishud" },
                                  { "menu", "nomenu", "hasmenu" } };
    // Handled apart from the table because one word drives three attributes: the scroll bars come
    // and go with the grow area.
    if (w == sym ("grow") || w == sym ("nogrow"))
    {
        const long v = w == sym ("grow") ? 1 : 0;
        for (const char* a : { "hasgrow", "hashorizscroll", "hasvertscroll" })
            setAttr (x, a, v);
        return;
    }
    for (const Pair& p : pairs)
        if (w == sym (p.on) || w == sym (p.off))
        {
            setAttr (x, p.attr, w == sym (p.on) ? 1 : 0);
            return;
        }
    if (x->window != nullptr && (w == sym ("maximize") || w == sym ("restore")))
        x->window->setFullScreenIfShown (w == sym ("maximize"));
}

// Applies the waiting rectangle to the owner first, then the words to the window object, and
// leaves both queues empty for the next batch.
void* jw_exec (t_jwind* x, t_symbol*, long, t_atom*)
{
    if (x->pendingrectmode != 0)
        object_attr_setvalueof (x->owner, sym (x->pendingrectmode == 2 ? "windowrect" : "rect"), 4, x->pendingrect);
    x->pendingrectmode = 0;
    // Must be set before the first word is applied, so that attribute changes that need a new
    // native window can be gathered in recreatepending instead of each rebuilding it.
    if (x->window != nullptr)
        x->window->batching = 1;
    for (long i = 0; i < x->npendingflags; ++i)
        applyWord (x, x->pendingflags[i]);
    if (x->window != nullptr)
    {
        // Batching ends before the rebuild, and the mark is cleared before the call rather than
        // after it, so a request raised during the rebuild is not wiped out.
        x->window->batching = 0;
        if (x->window->recreatepending)
        {
            x->window->recreatepending = 0;
            x->window->recreateDesktopWindow();
        }
    }
    x->npendingflags = 0;
    return nullptr;
}

// "window" and the atoms, out of the forwarding object's outlet.
void legacy_answer (long ac, t_atom* av)
{
    // the symbol holds the address of the slot where a thispatcher puts its outlet
    auto** slot = static_cast<void**> (sym ("g_thispatcher_out")->s_thing);
    // With no slot registered, or with the slot empty, the answer is dropped silently.
    if (slot != nullptr && *slot != nullptr)
        outlet_anything (*slot, sym ("window"), short (ac), av);
}

// Reads the native style flags, not the attributes that m_savewindow reads, so words still waiting
// for "exec" do not show. With flags 0x90 the answer is "window flags grow close nozoom nofloat
// nominimize". Without a window the value is 0 and each word is the negative one.
void* jw_getflags (t_jwind* x, t_symbol*, long, t_atom*)
{
    const int f = x->window != nullptr ? x->window->getDesktopWindowStyleFlags() : 0;
    struct Bit { int bit; const char* on; const char* off; };
    static const Bit bits[] = { { 0x10, "grow", "nogrow" }, { 0x80, "close", "noclose" }, { 0x40, "zoom", "nozoom" },
                                { 0x800, "float", "nofloat" }, { 0x20, "minimize", "nominimize" } };
    t_atom a[6];
    atom_setsym (a, sym ("flags"));
    for (int i = 0; i < 5; ++i)
        atom_setsym (a + 1 + i, sym ((f & bits[i].bit) != 0 ? bits[i].on : bits[i].off));
    legacy_answer (6, a);
    return nullptr;
}

void* jw_gettitle (t_jwind* x, t_symbol*, long, t_atom*)
{
    // The tested bit means the absence of a title bar, so without a window the answer is "title".
    const int f = x->window != nullptr ? x->window->getDesktopWindowStyleFlags() : 0;
    t_atom a;
    atom_setsym (&a, sym ((f & QorTopLevelWindow::noTitleBarStyle) != 0 ? "notitle" : "title"));
    legacy_answer (1, &a);
    return nullptr;
}

// "name" and left, top, right, bottom from the owner's rectangle attribute.
void answerRect (t_jwind* x, const char* name, const char* attr)
{
    double r[4];
    // An owner that gives fewer than four numbers gets no answer at all, not a partial one.
    if (x->owner == nullptr || object_attr_getdouble_array (x->owner, sym (attr), 4, r) < 4)
        return;
    // Each number is truncated toward zero before the addition: left 10.6 and width 100.6 answer
    // 10 and 110.
    const long l = long (std::trunc (r[0])), t = long (std::trunc (r[1]));
    t_atom a[5];
    atom_setsym (a, sym (name));
    atom_setlong (a + 1, l);
    atom_setlong (a + 2, t);
    atom_setlong (a + 3, l + long (std::trunc (r[2])));
    atom_setlong (a + 4, t + long (std::trunc (r[3])));
    legacy_answer (5, a);
}

void* jw_getsize (t_jwind* x, t_symbol*, long, t_atom*)       { answerRect (x, "size", "rect"); return nullptr; }
void* jw_getwindowrect (t_jwind* x, t_symbol*, long, t_atom*) { answerRect (x, "windowrect", "windowrect"); return nullptr; }
void* jw_getvisiblecanvasrect (t_jwind* x, t_symbol*, long, t_atom*)
{
    answerRect (x, "visiblecanvasrect", "visiblecanvasrect");
    return nullptr;
}

// Dispatches on the first atom: "window size 100 50 500 350" finds the class method "jw_size" and
// calls it with the word itself as the symbol and the four remaining atoms. A word without such a
// method is ignored.
void* m_window (t_jwind* x, t_symbol*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr || atom_gettype (av) != A_SYM)
    {
        qor_error ("patcher: window: bad arguments");
        return nullptr;
    }
    t_symbol* sub = atom_getsym (av);
    const std::string name = std::string ("jw_") + sub->s_name;
    // The call goes straight through a cast pointer with no argument checking, so every method
    // named with the jw_ prefix must have exactly this signature.
    if (method m = zgetfn (x, gensym (name.c_str())))
        qor::fn_cast<void* (*) (t_jwind*, t_symbol*, long, t_atom*)> (m) (x, sub, ac - 1, av + 1);
    return nullptr;
}

void line (void* b, t_symbol* head, std::initializer_list<t_atom> rest)
{
    // Room for the head, "window" and seven more atoms. The "flags" line in m_savewindow uses all
    // nine, so another flag there needs a larger array.
    t_atom a[9];
    atom_setsym (a, head);
    atom_setsym (a + 1, sym ("window"));
    long n = 2;
    for (const t_atom& r : rest)
        a[n++] = r;
    binbuf_insert (b, nullptr, n, a);
}

t_atom symAtom (const char* s)
{
    t_atom a;
    atom_setsym (&a, sym (s));
    return a;
}

t_atom longAtom (t_atom_long v)
{
    t_atom a;
    atom_setlong (&a, v);
    return a;
}

// Writes one line per message, in a form that m_window can read back.
void* m_savewindow (t_jwind* x, void* b, t_symbol* head)
{
    if (b == nullptr || head == nullptr)
        return nullptr;
    auto flag = [x] (const char* attr, const char* on, const char* off) {
        return symAtom (object_attr_getlong (x, sym (attr)) != 0 ? on : off);
    };
    line (b, head, { symAtom ("flags"), flag ("hasgrow", "grow", "nogrow"), flag ("hasclose", "close", "noclose"),
                     flag ("haszoom", "zoom", "nozoom"), flag ("floating", "float", "nofloat"),
                     flag ("hasmenu", "menu", "nomenu"), flag ("hasminimize", "minimize", "nominimize") });
    // At most one kind of limit is written: the content limits if set, else those of the
    // constrainer. With neither content limits nor a window the line is left out.
    const bool content = x->contentlimits[0] || x->contentlimits[1] || x->contentlimits[2] || x->contentlimits[3];
    if (content)
        line (b, head, { symAtom ("constraincontent"), longAtom (x->contentlimits[0]), longAtom (x->contentlimits[1]),
                         longAtom (x->contentlimits[2]), longAtom (x->contentlimits[3]) });
    else if (x->window != nullptr)
    {
        const auto& c = x->window->constrainer;
        line (b, head, { symAtom ("constrain"), longAtom (c.getMinimumWidth()), longAtom (c.getMinimumHeight()),
                         longAtom (c.getMaximumWidth()), longAtom (c.getMaximumHeight()) });
    }
    // The owner's rectangle is preferred, then the window's bounds; with neither, zeros are
    // written.
    double r[4] = { 0, 0, 0, 0 };
    if (x->owner == nullptr || object_attr_getdouble_array (x->owner, sym ("rect"), 4, r) < 4)
        if (x->window != nullptr)
        {
            const auto bounds = x->window->getBounds();
            r[0] = bounds.getX(), r[1] = bounds.getY(), r[2] = bounds.getWidth(), r[3] = bounds.getHeight();
        }
    // Written as corners, since queueRect subtracts left and top again when the line is read.
    line (b, head, { symAtom ("size"), longAtom (t_atom_long (std::trunc (r[0]))), longAtom (t_atom_long (std::trunc (r[1]))),
                     longAtom (t_atom_long (std::trunc (r[0] + r[2]))), longAtom (t_atom_long (std::trunc (r[1] + r[3]))) });
    line (b, head, { symAtom (object_attr_getlong (x, sym ("hastitlebar")) != 0 ? "title" : "notitle") });
    // Has to come last: the flags, size and title lines are only queued on reading and take effect
    // here.
    line (b, head, { symAtom ("exec") });
    return nullptr;
}

}  // namespace

// A new "window" word needs a function with the four parameters m_window casts to, and an entry
// here named jw_ plus the word.
void jwind_addlegacymessages (t_class* c)
{
    struct Spec { const char* name; method fn; };
    const Spec specs[] = {
        { "window", as_method (m_window) },
        { "savewindow", as_method (m_savewindow) },
        { "jw_flags", as_method (jw_flags) },
        { "jw_gettitle", as_method (jw_gettitle) },
        { "jw_getsize", as_method (jw_getsize) },
        { "jw_getwindowrect", as_method (jw_getwindowrect) },
        { "jw_getvisiblecanvasrect", as_method (jw_getvisiblecanvasrect) },
        { "jw_getflags", as_method (jw_getflags) },
        { "jw_title", as_method (jw_title) },
        { "jw_notitle", as_method (jw_notitle) },
        { "jw_zoom", as_method (jw_zoom) },
        { "jw_menu", as_method (jw_menu) },
        { "jw_nomenu", as_method (jw_nomenu) },
        { "jw_size", as_method (jw_size) },
        { "jw_windowrect", as_method (jw_windowrect) },
        { "jw_constrain", as_method (jw_constrain) },
        { "jw_constraincontent", as_method (jw_constraincontent) },
        { "jw_exec", as_method (jw_exec) },
    };
    // "window" takes typed atoms (a view passes its patcher's "window"
    // messages on as typed calls); the jw_ words are found and called directly
    for (const Spec& s : specs)
        class_addmethod (c, s.fn, s.name, std::strcmp (s.name, "window") == 0 ? A_GIMME : A_CANT, 0);
}
