// The text field of a box: see textfield.h. The text lives in a buffer of
// capacity + 1 bytes, always terminated. Every change of the text empties the
// measurement cache; once the box is ready it also brings the box's
// rectangles up to date, tells the views "textchanged" and sends the box
// "textchanged". Attribute changes reach the text field as its own notices
// and become box notices of the attribute's name.
//
// Main thread; no locks.
#include "jpatcherlib/patcher/textfield.h"
#include "core/object/blockcache.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/objectlayer.h"

#include <cstring>

#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor.h"

namespace {

// Null until textfield_makeclass has finished building the class. textfield_checked compares
// object classes with this pointer, so before then it answers null for every object.
t_class* s_textfield_class = nullptr;
// Kept apart from s_textfield_class because textfield_makeclass can be called before
// textfield_model_initclass: the class may exist and still need registering.
bool s_registered = false;
// All pointers are null until textfield_setdrawing fills them, and each is tested on its own
// before it is called.
t_textfield_drawing s_drawing = {};

// Needs an owner that is a t_jbox, since the pointer is only reinterpreted. A null owner gives
// null, which the callers test.
t_jbox* box_of(t_textfield* x)
{
    return reinterpret_cast<t_jbox*>(x->owner);
}

// Runs after the new text is in the buffer. The cache goes even before the box is ready, so a
// measurement of the old text cannot survive loading; the notices wait for ready.
void text_changed(t_textfield* x)
{
    textfield_emptycache(x);
    if (!x->ready)
        return;
    t_jbox* b = box_of(x);
    if (b && b->b_patcher) {
        // The rectangles come first, so that a view answering the notice finds the box at the size
        // its new text needs.
        jbox_validaterects(b);
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, gensym("textchanged"));
    }
    // Outside the patcher test: a box that is in no patcher still hears of its new text, though no
    // view is told.
    if (b)
        object_method(b, gensym("textchanged"));
}

// A buffer for n characters and the terminator (contents undefined), or null.
// Short ones come from the block cache: a patcher's boxes make a thousand of
// them as it loads, and the C library's heap, shared with and scattered by
// the views' allocations, would spread them over as many pages.
char* buffer_new(long n)
{
    // n counts characters without the terminator, so n = 31 takes 32 bytes and n = 0 still gives
    // room for an empty string.
    return static_cast<char*>(qor::blockcache::take(static_cast<t_ptr_int>(n) + 1));
}

// Grows or shrinks the buffer to hold n characters, content kept (cut at n).
bool resize(t_textfield* x, long n)
{
    if (n < 0)
        return false;
    auto* bigger = buffer_new(n);
    if (!bigger)
        return false;
    // With 15 characters of text and n = 10, keep is 10: ten bytes are copied and the terminator
    // goes to index 10, the last byte of the new buffer. When growing, keep is the whole length.
    const size_t keep = std::min(std::strlen(x->text), static_cast<size_t>(n));
    std::memcpy(bigger, x->text, keep);
    bigger[keep] = 0;
    // The old buffer goes only once its text is copied, so a failed allocation above leaves text
    // and capacity as they were. Pointers handed out earlier by the getptr methods are stale from
    // here on.
    sysmem_freeptr(x->text);
    x->text = bigger;
    x->capacity = n;
    return true;
}

// Takes the owner as the first atom and, optionally, a dictionary as the second, whose "text"
// entry becomes the first text. Without a usable owner no field is made.
void* textfield_new(t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != A_OBJ || !atom_getobj(argv)) {
        qor_error("textfield_new: first parameter needs to be the owner.");
        return nullptr;
    }
    auto* x = static_cast<t_textfield*>(object_alloc(s_textfield_class));
    if (!x)
        return nullptr;
    x->owner = static_cast<t_object*>(atom_getobj(argv));
    x->text = buffer_new(31);
    if (!x->text) {
        qor_error("textfield_new: can't allocate text buffer.");
        object_free(x);
        return nullptr;
    }
    // buffer_new leaves the contents undefined, and textfield_settext compares against the present
    // text, so the buffer must hold a valid empty string before anything else runs.
    std::memset(x->text, 0, 32);
    x->capacity = 31;
    x->textcolor = {0, 0, 0, 1};
    x->textmargins[0] = 4;
    x->textmargins[1] = 3;
    x->textmargins[2] = 4;
    x->textmargins[3] = 3;
    x->emptytext = gensym("");
    x->editonclick = 1;
    x->selectallonedit = 1;
    x->wordwrap = 1;
    x->wantsreturn = 1;
    x->visible = 1;
    x->justification = 1;
    object_obex_autostimulate_set(x, 1);   // attribute changes come back as its own notices
    // A second argument that is not a dictionary, or a dictionary without "text", is passed over
    // and the field starts empty.
    if (argc >= 2 && atom_gettype(argv + 1) == A_OBJ && atom_getobj(argv + 1)) {
        const char* text = nullptr;
        auto* d = static_cast<t_dictionary*>(atom_getobj(argv + 1));
        if (object_classname(d) == gensym("dictionary") && dictionary_getstring(d, gensym("text"), &text) == 0 && text)
            textfield_settext(x, text);
    }
    return x;
}

void textfield_free(t_textfield* x)
{
    // Releases what the field holds: text, cached font and kept layout. The owner and the edit
    // view are only referred to, so they are left alone.
    sysmem_freeptr(x->text);
    x->text = nullptr;
    textfield_emptycache(x);
    // textfield_emptycache does not touch the kept layout, so it is released here separately.
    if (x->keptlayout && s_drawing.keptlayout_destroy)
        s_drawing.keptlayout_destroy(x->keptlayout);
    x->keptlayout = nullptr;
}

// Shared by m_append and m_prepend. Returns -1 with the text unchanged when an argument is null or
// the buffer cannot grow. Adding an empty string still counts as a change and sends the notices,
// unlike textfield_settext with equal text.
t_atom_long m_appendtext(t_textfield* x, const char* text, bool front)
{
    if (!x || !text)
        return -1;
    const size_t have = std::strlen(x->text), add = std::strlen(text);
    // Growth is to the exact length: 30 characters plus 5 exceed a capacity of 31, so the new
    // capacity is 35.
    if (static_cast<long>(have + add) > x->capacity && !resize(x, static_cast<long>(have + add)))
        return -1;
    if (front) {
        // The ranges can overlap, hence memmove; have + 1 carries the terminator along. Putting
        // "xy" before "abc" moves four bytes up by two, then fills the first two, giving "xyabc".
        std::memmove(x->text + add, x->text, have + 1);
        std::memcpy(x->text, text, add);
    } else {
        std::memcpy(x->text + have, text, add + 1);
    }
    text_changed(x);
    return 0;
}

t_atom_long m_append(t_textfield* x, const char* text)
{
    return m_appendtext(x, text, false);
}

t_atom_long m_prepend(t_textfield* x, const char* text)
{
    return m_appendtext(x, text, true);
}

t_atom_long m_settext(t_textfield* x, const char* text)
{
    return textfield_settext(x, text);
}

// Sets the capacity to exactly n, smaller or larger. Shrinking can cut the text, so the cache is
// emptied, but no "textchanged" goes out to the views or the box.
t_atom_long m_resize(t_textfield* x, t_ptr_int n)
{
    if (!x)
        return -1;
    if (!resize(x, static_cast<long>(n)))
        return -1;
    textfield_emptycache(x);
    return 0;
}

void* m_getptr(t_textfield* x)
{
    return const_cast<char*>(textfield_getptr(x));
}

// Hands out the buffer itself, with its capacity if asked for. That count leaves out the
// terminator: a new field reports 31 for 32 bytes. The pointer holds only until the buffer is next
// replaced.
t_atom_long m_gettextptr(t_textfield* x, char** text, long* capacity)
{
    if (!x || !text)
        return -1;
    *text = x->text;
    if (capacity)
        *capacity = x->capacity;
    // The caller can now write to the text without text_changed running, so an earlier measurement
    // can no longer be relied on.
    textfield_emptycache(x);
    return 0;
}

void* m_getptr_forview(t_textfield* x, t_object* view)
{
    // views stay locked in this program: frozen text is never shown in place
    (void)view;
    return m_getptr(x);
}

// Setting the view also sets isediting, and a null view ends editing. The view is stored without
// being taken over.
void m_seteditview(t_textfield* x, t_object* view)
{
    x->editview = view;
    x->isediting = view ? 1 : 0;
}

// Turns the field's own attribute changes into box notices for the views. Until the field is
// ready, any notice just empties the cache and nothing is passed on.
void m_notify(t_textfield* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (!x->ready) {
        textfield_emptycache(x);
        return;
    }
    if (msg != gensym("attr_modified") || sender != x)
        return;
    t_jbox* b = box_of(x);
    if (!b || !b->b_patcher) {
        qor_error("textfield_notify: no patcher.");
        return;
    }
    // For "attr_modified" the data is the attribute object, which is asked for its name.
    auto* name = static_cast<t_symbol*>(object_method(data, gensym("getname")));
    if (!name)
        return;
    static const char* const kNotice[] = {"textcolor", "noactivate", "readonly", "autoscroll",
                                          "wantsreturn", "wantstab", "underline", "editonclick"};
    // These four change how the text is laid out, so the cache is emptied before the views hear of
    // it. The kNotice names leave it alone: a new textcolor needs repainting, not measuring. Names
    // in neither list, such as "emptytext", send no notice.
    static const char* const kRelayout[] = {"textmargins", "wordwrap", "useellipsis", "justification"};
    for (const char* n : kRelayout)
        if (name == gensym(n)) {
            textfield_emptycache(x);
            jpatcher_boxnotify(b->b_patcher, &b->b_ob, name);
            return;
        }
    for (const char* n : kNotice)
        if (name == gensym(n)) {
            jpatcher_boxnotify(b->b_patcher, &b->b_ob, name);
            return;
        }
}

void m_appendtodictionary(t_textfield* x, t_dictionary* d)
{
    if (d)
        dictionary_appendstring(d, gensym("text"), x->text);
}

// The drawing calls, through what the drawing layer lent.
void* m_createfont(t_textfield* x)
{
    return s_drawing.createfont ? s_drawing.createfont(x) : nullptr;
}

// Without a lent call the results are left unwritten, so callers need initialised storage or a
// prior textfield_canmeasure.
void m_getlayoutinfo(t_textfield* x, void* flag, double* width, double* height, long* lines, double* minwidth,
                     double* minheight)
{
    if (s_drawing.getlayoutinfo)
        s_drawing.getlayoutinfo(x, flag, width, height, lines, minwidth, minheight);
}

// Without a lent call it gives a null layout and -1, so the caller never reads a leftover pointer.
t_atom_long m_newtextlayout(t_textfield* x, t_object* view, void** layout)
{
    if (s_drawing.newtextlayout)
        return s_drawing.newtextlayout(x, view, layout);
    if (layout)
        *layout = nullptr;
    return -1;
}

void m_paint(t_textfield* x, t_object* view)
{
    if (s_drawing.paint)
        s_drawing.paint(x, view);
}

// The attribute reads and writes the struct member directly at the offset, so the member must be a
// char.
void add_char_attr(t_class* c, const char* name, long offset, long flags = 0)
{
    class_addattr(c, attr_offset_new(name, gensym("char"), flags, nullptr, nullptr, offset));
}

}  // namespace

QOR_BEGIN_C

void textfield_setdrawing(const t_textfield_drawing* drawing)
{
    // A null argument takes all the calls back, returning the field to holding text without
    // drawing.
    s_drawing = drawing ? *drawing : t_textfield_drawing {};
}

// Judged by getlayoutinfo alone; the other calls are still tested one by one where they are used.
long textfield_candraw(void)
{
    return s_drawing.getlayoutinfo ? 1 : 0;
}

long textfield_canmeasure(t_object* x)
{
    if (!x)
        return 0;
    // This class has a "getlayoutinfo" method even when nothing is lent, so finding the method
    // would prove nothing here; the lent pointer decides. For other classes the method itself is
    // the sign.
    if (textfield_checked(x))
        return s_drawing.getlayoutinfo ? 1 : 0;
    return zgetfn(x, gensym("getlayoutinfo")) ? 1 : 0;
}

void textfield_model_initclass(void)
{
    t_class* c = textfield_makeclass();
    if (!c || s_registered)
        return;
    s_registered = true;
    class_register(gensym("nobox"), c);
}

t_class* textfield_makeclass(void)
{
    if (s_textfield_class)
        return s_textfield_class;
    t_class* c = class_new("textfield", qor::as_method(textfield_new), qor::as_method(textfield_free),
                           sizeof(t_textfield), nullptr, A_GIMME, 0);
    // Attributes with these flags can be read but not set from outside; the code here writes the
    // members directly.
    constexpr long kRead = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    class_addattr(c, attr_offset_new("owner", gensym("object"), kRead, nullptr, nullptr, offsetof(t_textfield, owner)));
    class_addattr(c, attr_offset_array_new("textcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_textfield, textcolor)));
    class_addattr(c, attr_offset_array_new("textmargins", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_textfield, textmargins)));
    struct Flag {
        const char* name;
        long offset;
    };
    // Each name must belong to a char member, justification included, which holds a number rather
    // than a yes or no.
    for (Flag f : {Flag {"editwhenunlocked", offsetof(t_textfield, editwhenunlocked)},
                   Flag {"editonclick", offsetof(t_textfield, editonclick)},
                   Flag {"selectallonedit", offsetof(t_textfield, selectallonedit)},
                   Flag {"noactivate", offsetof(t_textfield, noactivate)},
                   Flag {"readonly", offsetof(t_textfield, readonly)}, Flag {"wordwrap", offsetof(t_textfield, wordwrap)},
                   Flag {"useellipsis", offsetof(t_textfield, useellipsis)},
                   Flag {"autoscroll", offsetof(t_textfield, autoscroll)},
                   Flag {"wantsreturn", offsetof(t_textfield, wantsreturn)},
                   Flag {"wantstab", offsetof(t_textfield, wantstab)},
                   Flag {"autofixwidth", offsetof(t_textfield, autofixwidth)},
                   Flag {"isediting", offsetof(t_textfield, isediting)},
                   Flag {"dontsave", offsetof(t_textfield, dontsave)}, Flag {"visible", offsetof(t_textfield, visible)},
                   Flag {"underline", offsetof(t_textfield, underline)},
                   Flag {"justification", offsetof(t_textfield, justification)}})
        add_char_attr(c, f.name, f.offset);
    add_char_attr(c, "ready", offsetof(t_textfield, ready), kRead);
    class_addattr(c, attr_offset_new("editview", gensym("object"), kRead, nullptr, nullptr,
                                     offsetof(t_textfield, editview)));
    class_addattr(c, attr_offset_new("emptytext", gensym("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_textfield, emptytext)));
    // A_CANT marks messages that take C arguments instead of atoms, so they cannot be sent from a
    // patch; callers must match the signatures of the functions above.
    qor::add_messages(c, {
        {"settext", qor::as_method(m_settext), {A_CANT}},
        {"appendtext", qor::as_method(m_append), {A_CANT}},
        {"prependtext", qor::as_method(m_prepend), {A_CANT}},
        {"resizetextbuffer", qor::as_method(m_resize), {A_CANT}},
        {"getptr", qor::as_method(m_getptr), {A_CANT}},
        {"gettextptr", qor::as_method(m_gettextptr), {A_CANT}},
        {"getptr_forview", qor::as_method(m_getptr_forview), {A_CANT}},
        {"seteditview", qor::as_method(m_seteditview), {A_CANT}},
        {"notify", qor::as_method(m_notify), {A_CANT}},
        {"appendtodictionary", qor::as_method(m_appendtodictionary), {A_CANT}},
        {"createfont", qor::as_method(m_createfont), {A_CANT}},
        {"getlayoutinfo", qor::as_method(m_getlayoutinfo), {A_CANT}},
        {"newtextlayout", qor::as_method(m_newtextlayout), {A_CANT}},
        {"paint", qor::as_method(m_paint), {A_CANT}},
    });
    s_textfield_class = c;
    return c;
}

void textfield_emptycache(t_textfield* x)
{
    if (!x)
        return;
    // These two are cleared even when no font is cached. holdcount stays, so a hold survives and
    // the next measurement reads the box's inputs afresh.
    x->heldinputs = 0;
    x->onelineknown = 0;
    if (!x->cachedfont)
        return;
    // The field lets go of the font before it is destroyed, so it never points at a released one
    // during the call.
    void* font = x->cachedfont;
    x->cachedfont = nullptr;
    x->cachedfontname = nullptr;
    x->cachedfontsize = 0;
    x->cachedfontface = 0;
    x->cachedfontgeneration = 0;
    x->cachedmeasured = 0;
    x->cachedflag = 0;
    x->cachedwrapwidth = x->cachedwidth = x->cachedheight = 0;
    x->cachedlines = 0;
    x->cachedemwidth = x->cachedemheight = 0;
    if (s_drawing.font_destroy)
        s_drawing.font_destroy(font);
}

long textfield_fitsoneline(t_object* x, double width)
{
    t_textfield* tf = textfield_checked(x);
    if (!tf || !s_drawing.fitsoneline)
        return -1;
    return s_drawing.fitsoneline(tf, width);
}

// Calls must pair up. On, on, off, off takes holdcount through 1, 2, 1, 0, and heldinputs is
// cleared at the first and the last step only. A release too many leaves the count at 0.
void textfield_holdinputs(t_object* x, long hold)
{
    t_textfield* tf = textfield_checked(x);
    if (!tf)
        return;
    if (hold)
        ++tf->holdcount;
    else if (tf->holdcount > 0)
        --tf->holdcount;
    // a new hold starts from the box's inputs as they are; a released one
    // leaves nothing behind
    if (hold ? tf->holdcount == 1 : tf->holdcount == 0)
        tf->heldinputs = 0;
}

t_textfield* textfield_checked(t_object* x)
{
    // Compares the class pointer rather than the class name, since another class may carry the
    // same name.
    return x && s_textfield_class && object_class(x) == s_textfield_class ? reinterpret_cast<t_textfield*>(x) : nullptr;
}

void textfield_setready(t_object* x, long ready)
{
    if (t_textfield* tf = textfield_checked(x))
        tf->ready = ready ? 1 : 0;
}

t_errorcode textfield_settext(t_textfield* x, const char* text)
{
    if (!x || !text)
        return QOR_ERR_GENERIC;
    // Equal text returns success at once: the cache is kept and no notices go out.
    if (std::strcmp(x->text, text) == 0)
        return 0;
    const long n = static_cast<long>(std::strlen(text));
    if (n > x->capacity) {
        // the new buffer is made before the old one goes, so a failure keeps the old text
        auto* bigger = buffer_new(n);
        if (!bigger) {
            qor_error("textfield_settext: out of memory\n");
            // Callers can tell a lack of memory (-4) from a null argument, which gives
            // QOR_ERR_GENERIC.
            return -4;
        }
        sysmem_freeptr(x->text);
        x->text = bigger;
        x->capacity = n;
    }
    std::memcpy(x->text, text, static_cast<size_t>(n) + 1);
    text_changed(x);
    return 0;
}

const char* textfield_getptr(t_textfield* x)
{
    if (!x)
        return nullptr;
    // Even a plain read drops the measurement, as the "getptr" method hands this same pointer out
    // as writable.
    textfield_emptycache(x);
    return x->text;
}

QOR_END_C
