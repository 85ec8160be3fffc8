// The text editor window object: creation, files, text, saving, closing, the
// owner protocol, commands, find, error annotations, fonts and rectangles.
#include "jpatcherlib/editor/jed.h"

#include <cstring>
#include <string>

#include "core/files/path_internal.h"
#include "core/object/debug_check.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "jpatcherlib/editor/JedFrameComponent.h"
#include "jpatcherlib/editor/codebox.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "jpatcherlib/windows/fontpanel.h"
#include "qor/qor.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_charset.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_linklist.h"
#include "qor/qor_obex.h"
#include "qor/qor_path.h"
#include "qor/qor_preferences.h"
#include "qor/qor_registry.h"
#include "qor/qor_sysfile.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_windows.h"

using qor::as_method;

namespace {

// Implements the text editor window as a "jed" object that ties an optional owner, a window and a
// frame with the editor together. jed_new, jed_openfile and jed_binbuf create one; the messages,
// commands and attributes registered in jed_initclass then act on its t_jed. For syntax, commands,
// saving and rectangles the owner is asked first, and built-in behaviour steps in when it has no
// method or declines. A change of syntax replaces the editor component, so fonts and errors are
// kept in t_jed. jed_free gives the owner the final text before frame and window go.
constexpr t_fourcc k_text = 0x54455854;     // 'TEXT'
// Files of this type are read as a binbuf and turned into text by jed_openfile; other types are
// read as plain text.
constexpr t_fourcc k_binpatcher = 0x716f7262; // 'qorb'

// The state of one editor window. header has to stay the first member, because a t_jed pointer and
// a t_object pointer are used as the same address.
struct t_jed {
    t_object header;
    void* obex;
    // Null for windows opened on a file or a binbuf. The owner is not freed with the editor.
    t_object* owner;
    // Made in jed_new after the frame and freed in jed_free; null before and after that, so the
    // handlers test it.
    t_object* wind;
    JedFrameComponent* frame;
    // Belongs to the frame: jed_free deletes the frame and just clears this pointer, and
    // updateSyntax has to fetch it again after a rebuild.
    JedTextEditor* editor;
    t_symbol* filename;
    t_symbol* title;
    // The folder of the file. filepath_get builds a full path just for negative values, so the 0
    // from jed_new stands for no folder yet.
    short path;
    // x, y, width, height. A fallback for getRect when neither the owner nor the window answers;
    // setRect does not update it when the window takes the rectangle.
    double rect[4];
    char dirty;
    // Tested as zero or nonzero. The listwindow attribute uses this field too.
    char visible;
    char scratch;
    t_symbol* fontname;
    // The size before scaling; applyFont multiplies it by the font scale.
    double fontsize;
    char fontface;
    t_symbol* syntax;
    // Copies of the reported errors, kept apart from the editor's annotations so that they outlive
    // a rebuild of the editor.
    t_linklist* errors;
    char isfixedwidth;
    char isclientwindow;
};

// Null until jed_initclass has registered the class, and so also the guard against a second
// set-up.
t_class* s_jed_class = nullptr;
// Shared by all editor windows: jed_new starts with it, while applyFont and the font preference
// change it.
t_symbol* s_defaultfontname = nullptr;
double s_defaultfontsize = 12;

// The cast checks nothing, so x has to be an object of this class.
t_jed* jed (t_object* x) { return reinterpret_cast<t_jed*> (x); }

// False without an owner, so after a true answer a caller may send to x->owner without a null
// test.
bool ownerHas (t_jed* x, const char* selector)
{
    return x->owner != nullptr && zgetfn (x->owner, gensym (selector)) != nullptr;
}

// ---- syntax -----------------------------------------------------------------------

t_symbol* syntaxFor (t_jed* x)
{
    // The owner's choice wins over the file name. When it leaves s null, the suffix decides as if
    // there were no owner.
    if (x->owner != nullptr && ownerHas (x, "getsyntax"))
    {
        t_symbol* s = nullptr;
        object_method (x->owner, gensym ("getsyntax"), &s, x);
        if (s != nullptr)
            return s;
    }
    const char* name = x->filename != nullptr ? x->filename->s_name : "";
    // The last dot counts: "a.test.js" gives ".js". A name without a dot, such as that of a new
    // window, gets the empty syntax.
    const char* dot = std::strrchr (name, '.');
    if (dot == nullptr)
        return gensym ("");
    static const char* const table[][2] = {
        { ".cp", ".cpp" }, { ".cpp", ".cpp" }, { ".js", ".js" }, { ".lua", ".lua" }, { ".fyxexpr", ".fyxexpr" },
    };
    // gensym gives one symbol per spelling, so comparing pointers compares the strings. Case
    // matters: ".js" finds its row and ".JS" does not.
    t_symbol* suffix = gensym (dot);
    for (const auto& row : table)
        if (suffix == gensym (row[0]))
            return gensym (row[1]);
    return gensym ("");
}

// Builds a font from the window's name, size and face and gives it to the editor. The same font
// then becomes the default, so the next new window starts with the font applied last in any
// window.
void applyFont (t_jed* x)
{
    if (x->editor == nullptr)
        return;
    // Face 1 is bold, 2 is italic and 3 sets both flags; other values give the plain style.
    const int style = (x->fontface == 1 || x->fontface == 3 ? juce::Font::bold : 0)
                      | (x->fontface == 2 || x->fontface == 3 ? juce::Font::italic : 0);
    // With fontsize 12 and a font scale of 1.5 the editor gets a height of 18, while x->fontsize
    // stays 12.
    const juce::Font f (juce::String::fromUTF8 (x->fontname->s_name),
                        (float) (x->fontsize * jgraphics_getfontscale()), style);
    x->editor->getEditor()->setEditorFont (f);
    s_defaultfontname = x->fontname;
    s_defaultfontsize = x->fontsize;
}

// Refills the annotation component from x->errors. Clearing first keeps an error from being shown
// twice. The editor must exist, as it is not tested here.
void addAnnotations (t_jed* x)
{
    auto* comp = x->editor->getAnnotationComponent();
    comp->clearAnnotations();
    const t_atom_long n = linklist_getsize (x->errors);
    for (t_atom_long i = 0; i < n; ++i)
        annotation_component_add_annotation_to_editor (comp, static_cast<t_dictionary*> (linklist_getindex (x->errors, i)));
}

// After opening and saving: a new syntax rebuilds the editor around the same text.
void updateSyntax (t_jed* x)
{
    t_symbol* s = syntaxFor (x);
    // Equal symbols mean the same syntax, so saving again under the same suffix leaves the editor
    // component alone.
    if (s == x->syntax)
        return;
    x->syntax = s;
    if (x->frame == nullptr)
        return;
    // Text and dirty mark have to be taken while the old editor still exists, before its
    // components are deleted below.
    const juce::String text = x->editor->getDocument().getAllContent();
    const char wasDirty = x->dirty;
    x->frame->deleteEditorComponents();
    x->frame->makeEditorComponents();
    x->frame->resized();
    // Between the deletion and this line x->editor still points to the old component, so nothing
    // that uses it may be put in between.
    x->editor = x->frame->getTextEditor();
    applyFont (x);
    x->editor->setText (text, false, true);
    // unsaved text stays marked unsaved, so closing still asks (the write may have failed)
    if (wasDirty)
        object_attr_setchar (x, gensym ("dirty"), 1);
    // The new annotation component knows none of the earlier errors; they are added once the text
    // they belong to is in place.
    addAnnotations (x);
}

// ---- text -------------------------------------------------------------------------

// UTF-8 of a text in the given encoding (none: UTF-8 when valid, else Mac Roman).
t_errorcode toUtf8 (const char* text, long length, t_symbol* encoding, std::string& out)
{
    // An empty symbol counts the same as null. Pure ASCII passes as UTF-8; a lone byte 0x8E does
    // not, so it is taken as Mac Roman, where it is an accented e.
    if (encoding == nullptr || encoding == gensym (""))
        encoding = charset_isvalidutf8 (text, length, nullptr) ? gensym ("utf-8") : gensym ("macroman");
    if (encoding == gensym ("utf-8"))
    {
        // Copied as it is: text that the caller labels UTF-8 is not checked here.
        out.assign (text, (size_t) length);
        return QOR_ERR_NONE;
    }
    char* converted = nullptr;
    long bytes = 0;
    const t_errorcode err = charset_convert (encoding, text, length, gensym ("utf-8"), &converted, &bytes);
    // Success without a buffer is treated as a failure too, so out is written just when there is
    // converted text.
    if (err != QOR_ERR_NONE || converted == nullptr)
        return err != QOR_ERR_NONE ? err : t_errorcode (QOR_ERR_GENERIC);
    out.assign (converted, (size_t) bytes);
    // The converted buffer is ours to free, and out holds its own copy by now.
    sysmem_freeptr (converted);
    return QOR_ERR_NONE;
}

// Replaces the whole text and marks it as unchanged. text must be zero-terminated. If the
// conversion fails, the old text and the dirty mark stay as they were.
t_errorcode settext (t_jed* x, const char* text, t_symbol* encoding)
{
    if (x->editor == nullptr || text == nullptr)
        return QOR_ERR_GENERIC;
    std::string utf8;
    const t_errorcode err = toUtf8 (text, (long) std::strlen (text), encoding, utf8);
    if (err != QOR_ERR_NONE)
        return err;
    x->editor->setText (juce::String::fromUTF8 (utf8.data(), (int) utf8.size()), false, true);
    // Cleared after the text is in, so new text counts as unchanged whatever setText did to the
    // mark.
    x->dirty = 0;
    return QOR_ERR_NONE;
}

// The whole text as UTF-8 in a new zero-terminated handle.
t_handle textHandle (t_jed* x)
{
    // Without an editor the result is an empty text, not null; null means that no memory could be
    // had. The caller frees the handle.
    const juce::String all = x->editor != nullptr ? x->editor->getDocument().getAllContent() : juce::String();
    const size_t n = all.getNumBytesAsUTF8();
    // The extra cleared byte is the terminating zero: "abc" gives a handle of 4 bytes. The
    // handle's size is therefore one more than the text's length.
    t_handle h = sysmem_newhandleclear ((t_ptr_int) n + 1);
    if (h != nullptr && n > 0)
        std::memcpy (*h, all.toRawUTF8(), n);
    return h;
}

// ---- messages -----------------------------------------------------------------------

void m_filename (t_jed* x, const char* name, short path)
{
    // A null name is stored as the empty symbol, which syntaxFor and filepath_get can read like
    // any other name. The title follows the file name.
    x->filename = gensym (name != nullptr ? name : "");
    x->path = path;
    object_attr_setsym (x, gensym ("title"), x->filename);
}

QOR_CALLS_PLUGIN t_errorcode m_gettypelist (t_jed* x, long* count, t_fourcc** types)
{
    if (count == nullptr || types == nullptr)
        return QOR_ERR_GENERIC;
    if (method m = x->owner != nullptr ? zgetfn (x->owner, gensym ("gettypelist")) : nullptr)
        return (t_errorcode) (t_ptr_int) qor::fn_cast<void* (*) (t_jed*, long*, t_fourcc**)> (m) (x, count, types);
    *count = 1;
    *types = reinterpret_cast<t_fourcc*> (sysmem_newptr (sizeof (t_fourcc)));
    // For an owner without gettypelist the list is a single text type in a new buffer, which
    // passes to the caller.
    if (*types != nullptr)
        **types = k_text;
    return QOR_ERR_NONE;
}

QOR_CALLS_PLUGIN t_errorcode m_getdefext (t_jed* x, char* ext)
{
    if (ext == nullptr)
        return QOR_ERR_GENERIC;
    if (method m = x->owner != nullptr ? zgetfn (x->owner, gensym ("getdefext")) : nullptr)
        return (t_errorcode) (t_ptr_int) qor::fn_cast<void* (*) (t_jed*, char*)> (m) (x, ext);
    // The caller's buffer needs room for at least five bytes here, the terminating zero included.
    std::strcpy (ext, ".txt");
    return QOR_ERR_NONE;
}

QOR_CALLS_PLUGIN t_errorcode m_getdeftype (t_jed* x, t_fourcc* type)
{
    if (type == nullptr)
        return QOR_ERR_GENERIC;
    if (method m = x->owner != nullptr ? zgetfn (x->owner, gensym ("getdeftype")) : nullptr)
        return (t_errorcode) (t_ptr_int) qor::fn_cast<void* (*) (t_jed*, t_fourcc*)> (m) (x, type);
    *type = k_text;
    return QOR_ERR_NONE;
}

t_errorcode m_getwind (t_jed* x, void** out)
{
    if (out == nullptr)
        return QOR_ERR_GENERIC;
    *out = x->wind;
    return QOR_ERR_NONE;
}

// The frame is cast to juce::Component* before it becomes a void pointer, since a reader that
// casts back to Component needs exactly that address. The frame still belongs to this object.
t_errorcode m_getcomponent (t_jed* x, void** out)
{
    if (out == nullptr)
        return QOR_ERR_GENERIC;
    *out = static_cast<juce::Component*> (x->frame);
    return QOR_ERR_NONE;
}

void m_vis (t_jed* x)
{
    if (x->wind != nullptr)
        object_method (x->wind, gensym ("vis"));
    // Set even when there is no window. m_invis tests for zero, so being nonzero is what counts.
    x->visible = (char) 255;
    // JUCE expects a component to be on screen before it takes the keyboard focus, hence the
    // isShowing test.
    if (x->editor != nullptr && x->editor->getEditor()->isShowing())
        x->editor->getEditor()->grabKeyboardFocus();
}

// Does nothing when the window is already hidden, so jed_free can call it in either state.
void m_invis (t_jed* x)
{
    if (x->visible == 0)
        return;
    if (x->wind != nullptr)
        object_method (x->wind, gensym ("invis"));
    x->visible = 0;
}

void m_normalize (t_jed* x)
{
    if (x->editor != nullptr)
        x->editor->normalize();
}

t_errorcode m_settext (t_jed* x, const char* text, t_symbol* encoding) { return settext (x, text, encoding); }

// Gives the caller a zero-terminated UTF-8 copy of the text, which the caller then owns. The
// handle from textHandle is just a step on the way and is freed here.
t_errorcode m_gettext (t_jed* x, char** out)
{
    if (out == nullptr || x->editor == nullptr)
        return QOR_ERR_GENERIC;
    t_handle h = textHandle (x);
    if (h == nullptr)
        return QOR_ERR_GENERIC;
    const size_t n = std::strlen (*h);
    *out = sysmem_newptrclear ((t_ptr_int) n + 1);
    if (*out != nullptr)
        std::memcpy (*out, *h, n);
    sysmem_freehandle (h);
    return *out != nullptr ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_errorcode m_getpath (t_jed* x, short* out)
{
    if (out == nullptr)
        return QOR_ERR_GENERIC;
    *out = x->path;
    return QOR_ERR_NONE;
}

// Inserts at the caret in place of any selection. Unlike in settext, a null encoding means UTF-8
// here; an empty symbol still leads to detection in toUtf8.
t_errorcode m_inserttext (t_jed* x, const char* text, t_symbol* encoding)
{
    if (x->editor == nullptr || text == nullptr)
        return QOR_ERR_GENERIC;
    std::string utf8;
    const t_errorcode err = toUtf8 (text, (long) std::strlen (text), encoding != nullptr ? encoding : gensym ("utf-8"), utf8);
    if (err != QOR_ERR_NONE)
        return err;
    x->editor->getEditor()->insertTextAtCaret (juce::String::fromUTF8 (utf8.data(), (int) utf8.size()));
    return QOR_ERR_NONE;
}

// The result is preset from the scratch flag before the owner is called, so an owner's okclose can
// leave that answer or overwrite it.
QOR_CALLS_PLUGIN void m_okclose (t_jed* x, char* prompt, short* result)
{
    if (result == nullptr)
        return;
    *result = x->scratch ? 3 : 0;
    if (method m = x->owner != nullptr ? zgetfn (x->owner, gensym ("okclose")) : nullptr)
        qor::fn_cast<void (*) (t_object*, char*, short*)> (m) (x->owner, prompt, result);
}

// Freeing runs jed_free, so x must not be used after this call.
void m_close (t_jed* x) { object_free (x); }

// Asks the window to close, whereas m_close frees this object directly.
void m_wclose (t_jed* x)
{
    if (x->wind != nullptr)
        object_method (x->wind, gensym ("close"));
}

// Offers the text to the owner's edsave first; a missing method or a zero answer sends it to the
// file. Afterwards the name and path are taken over and the syntax is worked out again.
QOR_CALLS_PLUGIN t_errorcode m_saveto (t_jed* x, const char* name, short path)
{
    if (name == nullptr)
        return QOR_ERR_GENERIC;
    t_handle h = textHandle (x);
    if (h == nullptr)
    {
        object_error (&x->header, "%s: error allocating memory to write file", name);
        return QOR_ERR_GENERIC;
    }
    bool written = false;
    // Counted while the terminating zero is still there. edsave gets the handle with its zero and
    // this length without it.
    const long length = (long) std::strlen (*h);
    method edsave = x->owner != nullptr ? zgetfn (x->owner, gensym ("edsave")) : nullptr;
    if (edsave != nullptr
        && qor::fn_cast<long (*) (t_object*, t_handle, long, const char*, short)> (edsave) (x->owner, h, length, name, path) != 0)
    {
        written = true;   // the owner keeps its text itself
    }
    else
    {
        // the whole text replaces the file at once: a failed save leaves the old file
        sysmem_resizehandle (h, length);   // the text without its zero
        if (path_writetextfileatomic (path, name, h, TEXT_LB_NATIVE) != 0)
            object_error (&x->header, "%s: could not save the file: %s (the old file is kept)", name,
                          path_lasterrortext());
        else
            written = true;
    }
    sysmem_freehandle (h);
    m_filename (x, name, path);
    // The save point and the dirty mark move just when the text was really kept; after a failed
    // write the text still counts as unsaved.
    if (written)
    {
        x->editor->getDocument().setSavePoint();
        object_attr_setchar (x, gensym ("dirty"), 0);
    }
    // Has to follow m_filename, because the suffix may decide: without an owner, saving "a.txt" as
    // "a.js" turns the empty syntax into ".js" and rebuilds the editor.
    updateSyntax (x);
    return QOR_ERR_NONE;
}

// Reads the font attributes again and applies them. An empty name or a size of zero or less is
// ignored, and the earlier value stays in use.
void m_fontinfochanged (t_jed* x)
{
    t_symbol* name = object_attr_getsym (x, gensym ("fontname"));
    if (name != nullptr && name != gensym (""))
        x->fontname = name;
    const double size = object_attr_getfloat (x, gensym ("fontsize"));
    if (size > 0)
        x->fontsize = size;
    x->fontface = (char) object_attr_getlong (x, gensym ("fontface"));
    applyFont (x);
}

// Carries no text itself: it just has the status line drawn again. The owner's current status can
// be fetched through m_geterrorstatus.
void m_errorstatuschanged (t_jed* x)
{
    if (x->frame != nullptr && x->frame->getStatusLine() != nullptr)
        x->frame->getStatusLine()->repaint();
}

// Succeeds with a null text when the owner has no geterrorstatus, so a caller has to test the text
// as well as the return value.
t_errorcode m_geterrorstatus (t_jed* x, char** out)
{
    if (out == nullptr)
        return QOR_ERR_GENERIC;
    *out = nullptr;
    if (ownerHas (x, "geterrorstatus"))
        object_method (x->owner, gensym ("geterrorstatus"), out);
    return QOR_ERR_NONE;
}

void m_selectline (t_jed* x, t_atom_long n)
{
    if (x->editor == nullptr)
        return;
    auto* code = x->editor->getEditor();
    auto& doc = x->editor->getDocument();
    // Callers count lines from 1 and JUCE from 0: 5 selects index 4, while 1, 0 and negative
    // numbers select the first line.
    const int line = (int) (n >= 1 ? n - 1 : 0);
    code->moveCaretTo (juce::CodeDocument::Position (doc, line, 0), false);
    // JUCE limits a position to the length of its line, so column 1000 means the line's end on
    // shorter lines. Passing true extends the selection from the column 0 set just before.
    code->moveCaretTo (juce::CodeDocument::Position (doc, line, 1000), true);
    code->scrollToKeepCaretOnScreen();
}

void m_scroll (t_jed* x, t_atom_long a, t_atom_long b)
{
    if (x->editor != nullptr)
        x->editor->getEditor()->setHighlightedRegion ({ (int) a, (int) juce::jmax (a, b - a) });
}

// Empties both the display and x->errors. If the list were kept, the next rebuild in updateSyntax
// would bring the old errors back.
t_errorcode m_clearerrors (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (x->editor != nullptr)
        x->editor->getAnnotationComponent()->clearAnnotations();
    object_free (x->errors);
    // A new list is needed at once, because m_seterror appends to it without a test.
    x->errors = linklist_new();
    return QOR_ERR_NONE;
}

t_errorcode m_seterror (t_jed* x, t_symbol*, long ac, t_atom* av, t_atom*)
{
    // Arguments that give no dictionary are passed over without an error code.
    t_dictionary* copy = annotation_copyerror (ac, av);
    if (copy == nullptr)
        return QOR_ERR_NONE;
    if (x->editor != nullptr)
        annotation_component_add_annotation_to_editor (x->editor->getAnnotationComponent(), copy);
    // Stored even when there is no editor to show it, and used by addAnnotations after a rebuild.
    linklist_append (x->errors, copy);
    return QOR_ERR_NONE;
}

// ---- find ----------------------------------------------------------------------------

void find (t_jed* x, bool forward)
{
    // The search ignores case and wraps around at both ends. When nothing matches, the caret and
    // the selection stay where they are.
    if (x->frame == nullptr || x->editor == nullptr)
        return;
    const juce::String what = x->frame->getFindBar()->getFindText();
    if (what.isEmpty())
        return;
    const juce::String text = x->editor->getDocument().getAllContent();
    auto* code = x->editor->getEditor();
    // A match leaves the caret behind its last character, so a forward search can start right
    // there. For "ab" in "ab ab" the hits are 0, then 3 from caret 2, and from caret 5 it wraps to
    // 0.
    const int p = code->getCaretPos().getPosition();
    int at;
    if (forward)
    {
        at = text.indexOfIgnoreCase (p, what);
        if (at < 0)
            at = text.indexOfIgnoreCase (0, what);   // wrap
    }
    else
    {
        // the character just before the caret is left out, so the match that
        // ends at the caret is not found again
        at = p >= 1 ? text.substring (0, p - 1).lastIndexOfIgnoreCase (what) : -1;
        // With the caret at 8 behind a three-letter match at 5, only characters 0 to 6 are
        // searched, so that match no longer fits. Without an earlier hit, or with the caret at 0,
        // the last match of the whole text is taken.
        if (at < 0)
            at = text.lastIndexOfIgnoreCase (what);
    }
    if (at < 0)
        return;
    auto& doc = x->editor->getDocument();
    // The first move sets the anchor and the second extends the selection, so the caret ends up
    // behind the match, where the next search expects it.
    code->moveCaretTo (juce::CodeDocument::Position (doc, at), false);
    code->moveCaretTo (juce::CodeDocument::Position (doc, at + what.length()), true);
    if (code->isShowing())
        code->grabKeyboardFocus();
}

// Serves the find bar's next button and its return key alike.
void m_findnext (t_jed* x) { find (x, true); }
void m_findprev (t_jed* x) { find (x, false); }

void showFindBar (t_jed* x, bool show)
{
    if (x->frame == nullptr)
        return;
    x->frame->getFindBar()->activateFind (show);
    // Comes after activateFind, so the frame lays itself out with the bar in its new state.
    x->frame->resized();
}

void m_finddone (t_jed* x) { showFindBar (x, false); }
// Takes the find bar messages that need no action, findtextchanged among them: typing alone does
// not start a search.
void m_ignore (t_jed*) {}

// ---- commands --------------------------------------------------------------------------

bool hasSelection (t_jed* x)
{
    return x->editor != nullptr && ! x->editor->getEditor()->getHighlightedRegion().isEmpty();
}

// Like most of the editing commands below, this uses x->editor without a test and relies on
// jed_command, which stops earlier when there is no editor.
t_errorcode cmd_cut (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    x->editor->getEditor()->cutToClipboard();
    return QOR_ERR_NONE;
}
t_errorcode cmd_copy (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    x->editor->getEditor()->copyToClipboard();
    return QOR_ERR_NONE;
}
t_errorcode cmd_paste (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    x->editor->getEditor()->handlePaste();
    return QOR_ERR_NONE;
}
t_errorcode cmd_clr (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    // Inserting an empty string over a selection deletes it and leaves the clipboard alone.
    if (hasSelection (x))
        x->editor->getEditor()->insertTextAtCaret ({});
    return QOR_ERR_NONE;
}
t_errorcode cmd_selectall (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    // The end of the range is exclusive, so the character count itself covers the last character.
    x->editor->getEditor()->setHighlightedRegion ({ 0, x->editor->getDocument().getNumCharacters() });
    return QOR_ERR_NONE;
}
// Saving is asked of the window and does not call m_saveto directly. Without a window nothing
// happens, and the command still returns no error.
t_errorcode cmd_windsave (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (x->wind != nullptr)
        object_method (x->wind, gensym ("save"));
    return QOR_ERR_NONE;
}
t_errorcode cmd_windsaveas (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (x->wind != nullptr)
        object_method (x->wind, gensym ("saveas"));
    return QOR_ERR_NONE;
}
t_errorcode cmd_undo (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    x->editor->getEditor()->undo();
    return QOR_ERR_NONE;
}
t_errorcode cmd_redo (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    x->editor->getEditor()->redo();
    return QOR_ERR_NONE;
}
t_errorcode cmd_find (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    showFindBar (x, true);
    return QOR_ERR_NONE;
}
t_errorcode cmd_findnext (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    find (x, true);
    return QOR_ERR_NONE;
}
t_errorcode cmd_findprev (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    find (x, false);
    return QOR_ERR_NONE;
}
t_errorcode cmd_showfontpanel (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    // The panel gets this object as its client, which is why the class carries font name, size and
    // face as attributes.
    fontpanel_clientwindow_show (&x->header);
    return QOR_ERR_NONE;
}
t_errorcode cmd_hidefontpanel (t_jed* x, t_symbol*, long, t_atom*, t_atom*)
{
    fontpanel_clientwindow_hide (&x->header);
    return QOR_ERR_NONE;
}

long en_selection (t_jed* x, t_symbol*) { return hasSelection (x) ? 1 : 0; }
long en_always (t_jed*, t_symbol*) { return 1; }
long en_paste (t_jed*, t_symbol*)
{
    // A clipboard object is made just for this question and freed again. Plain text and patcher
    // JSON both count as something to paste; if the object can't be made, paste is disabled.
    t_object* clip = static_cast<t_object*> (object_new (gensym ("nobox"), gensym ("clipboard")));
    if (clip == nullptr)
        return 0;
    const long yes = clipboard_hasdatatype (clip, CLIPBOARD_TEXT) || clipboard_hasdatatype (clip, CLIPBOARD_PATCHERJSON);
    object_free (clip);
    return yes;
}
// The editor is tested here because m_updatecommand reaches the enablers without passing through
// jed_command.
long en_undo (t_jed* x, t_symbol*) { return x->editor != nullptr && x->editor->getDocument().getUndoManager().canUndo(); }
long en_redo (t_jed* x, t_symbol*) { return x->editor != nullptr && x->editor->getDocument().getUndoManager().canRedo(); }

// Every command: the owner first when it has a method of the command's name.
t_errorcode jed_command (t_jed* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    // Set first, so that the error return below also leaves a defined answer.
    if (rv != nullptr)
        atom_setlong (rv, 0);
    if (ownerHas (x, s->s_name))
    {
        t_atom answer;
        atom_setlong (&answer, 0);
        // The owner has handled the command just when the call succeeds and its answer is a
        // nonzero long. An owner that returns 0 or nothing has still run its method, and the
        // built-in command follows.
        if (object_method_typed (x->owner, s, ac, av, &answer) == QOR_ERR_NONE && atom_gettype (&answer) == A_LONG
            && atom_getlong (&answer) != 0)
        {
            if (rv != nullptr)
                atom_setlong (rv, 1);
            return QOR_ERR_NONE;
        }
    }
    // The last stop before the built-in commands, which need an editor.
    if (x->editor == nullptr)
        return QOR_ERR_GENERIC;
    return object_handlecommand (x, s, ac, av, rv);
}

t_atom_long m_updatecommand (t_jed* x, t_symbol* command)
{
    if (ownerHas (x, "updatecommand"))
    {
        t_atom_long handled = 0;
        // handled tells a refusal from an answer: an owner that sets it can return 0 to disable a
        // command, while one that leaves it at 0 passes the question on to the class's enablers.
        auto answer = (t_atom_long) (t_ptr_int) object_method (x->owner, gensym ("updatecommand"), command, &handled);
        if (handled != 0)
            return answer;
    }
    return object_commandenabled (x, command);
}

// ---- rectangles ---------------------------------------------------------------------------

QOR_CALLS_PLUGIN bool ownerRect (t_jed* x, const char* selector, double* r)
{
    // r works both ways: the get selectors have the owner fill it and the set selectors have the
    // owner read it. Without such a method the result is false and r is untouched.
    method m = x->owner != nullptr ? zgetfn (x->owner, gensym (selector)) : nullptr;
    return m != nullptr && qor::fn_cast<long (*) (t_object*, t_object*, double*)> (m) (x->owner, &x->header, r) != 0;
}

bool windowRect (t_jed* x, double* r)
{
    if (x->wind == nullptr)
        return false;
    t_rect rect {};
    // A null reply counts as no answer, and getRect then falls back on the stored rectangle.
    if (object_method (x->wind, gensym ("getrect"), &rect) == nullptr)
        return false;
    r[0] = rect.x;
    r[1] = rect.y;
    r[2] = rect.width;
    r[3] = rect.height;
    return true;
}

t_errorcode getRect (t_jed* x, t_object*, long* ac, t_atom** av, bool window)
{
    double r[4] = { x->rect[0], x->rect[1], x->rect[2], x->rect[3] };
    // For windowrect the order is the owner's getwindowrect, its getrect, the window, then
    // x->rect; for rect the first is skipped. The copy at the end undoes anything a declining
    // owner wrote into r.
    if (! (window && ownerRect (x, "getwindowrect", r)) && ! ownerRect (x, "getrect", r) && ! windowRect (x, r))
        std::memcpy (r, x->rect, sizeof r);
    char alloc = 0;
    if (atom_alloc_array (4, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    for (int i = 0; i < 4; ++i)
        atom_setfloat (*av + i, r[i]);
    return QOR_ERR_NONE;
}

t_errorcode setRect (t_jed* x, long ac, t_atom* av, bool window)
{
    if (ac < 4 || av == nullptr)
        return QOR_ERR_GENERIC;
    double r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = atom_getfloat (av + i);
    if (window)
    {
        // The window is moved just when the owner has no setwindowrect or declines. x->rect is not
        // changed on this path.
        if (! ownerRect (x, "setwindowrect", r) && x->wind != nullptr)
        {
            t_rect rect { r[0], r[1], r[2], r[3] };
            object_method (x->wind, gensym ("setrect"), &rect);
        }
        return QOR_ERR_NONE;
    }
    // The stored copy is updated when the owner takes the rectangle or no window exists. Otherwise
    // the window holds the position, and getRect reads it from there.
    if (ownerRect (x, "setrect", r) || x->wind == nullptr)
    {
        std::memcpy (x->rect, r, sizeof r);
        return QOR_ERR_NONE;
    }
    t_rect rect { r[0], r[1], r[2], r[3] };
    object_method (x->wind, gensym ("setrect"), &rect);
    return QOR_ERR_NONE;
}

// rect and windowrect share one stored field and differ in the flag, which decides which owner
// methods are tried.
t_errorcode rect_get (t_jed* x, t_object* a, long* ac, t_atom** av) { return getRect (x, a, ac, av, false); }
t_errorcode rect_set (t_jed* x, t_object*, long ac, t_atom* av) { return setRect (x, ac, av, false); }
t_errorcode windowrect_get (t_jed* x, t_object* a, long* ac, t_atom** av) { return getRect (x, a, ac, av, true); }
t_errorcode windowrect_set (t_jed* x, t_object*, long ac, t_atom* av) { return setRect (x, ac, av, true); }

t_errorcode syntax_get (t_jed* x, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    // Worked out anew at each read, so a new answer from the owner shows here even before
    // updateSyntax has brought x->syntax up to date.
    atom_setsym (*av, syntaxFor (x));
    return QOR_ERR_NONE;
}

// Shows or hides the window instead of storing the number; m_vis and m_invis then set the field.
// Serves both visible and listwindow.
t_errorcode visible_set (t_jed* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return QOR_ERR_GENERIC;
    if (atom_getlong (av) != 0)
        m_vis (x);
    else
        m_invis (x);
    return QOR_ERR_NONE;
}

t_errorcode filepath_get (t_jed* x, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    const char* name = x->filename != nullptr ? x->filename->s_name : "";
    char full[MAX_PATH_CHARS] = "";
    // The full path needs a negative folder number and a successful lookup; otherwise the bare
    // file name is the answer, which is empty for a new window.
    if (x->path < 0 && path_topathname (x->path, name, full) == 0)
        atom_setsym (*av, gensym (full));
    else
        atom_setsym (*av, gensym (name));
    return QOR_ERR_NONE;
}

// The attribute is registered at the offset of wind, but this getter answers with the editor
// object itself, the one that has the font attributes.
t_errorcode fonttarget_get (t_jed* x, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setobj (*av, x);
    return QOR_ERR_NONE;
}

// The preferences read and write the class's default font.
t_errorcode pref_fontname_get (t_object*, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setsym (*av, s_defaultfontname);
    return QOR_ERR_NONE;
}

t_errorcode pref_fontname_set (t_object*, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr || atom_getsym (av) == nullptr || atom_getsym (av) == gensym (""))
        return QOR_ERR_GENERIC;
    // The name passes through the fixed-width check before it is stored. Windows already open keep
    // their own fontname; the new default counts for those made later.
    s_defaultfontname = fontpanel_enforce_fixedwidth (atom_getsym (av));
    return QOR_ERR_NONE;
}

t_errorcode pref_fontsize_get (t_object*, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setfloat (*av, s_defaultfontsize);
    return QOR_ERR_NONE;
}

t_errorcode pref_fontsize_set (t_object*, t_object*, long ac, t_atom* av)
{
    // A size of zero or less is refused and the old default stays, the same limit as in
    // m_fontinfochanged.
    if (ac < 1 || av == nullptr || atom_getfloat (av) <= 0)
        return QOR_ERR_GENERIC;
    s_defaultfontsize = atom_getfloat (av);
    return QOR_ERR_NONE;
}

// ---- life ------------------------------------------------------------------------------------

void jed_free (t_jed* x)
{
    // Hides the window first, while window, frame and editor all still exist.
    m_invis (x);
    if (x->owner != nullptr)
    {
        // The text has to be fetched before the frame is deleted, since textHandle reads it from
        // the editor's document.
        t_handle h = textHandle (x);
        if (h == nullptr)
            object_error (&x->header, "jed_free: error allocating memory");
        else
        {
            // The handle is freed right after this call, so an owner that wants to keep the text
            // has to copy it during edclose.
            object_method (x->owner, gensym ("edclose"), h, (long) std::strlen (*h), x);
            sysmem_freehandle (h);
        }
    }
    // Takes the editor with it, so both pointers are cleared before the window is freed; a
    // getcomponent sent in the meantime gets null instead of a deleted frame.
    delete x->frame;
    x->frame = nullptr;
    x->editor = nullptr;
    if (x->wind != nullptr)
        object_free (x->wind);
    x->wind = nullptr;
    object_unregister (x);
    object_free (x->errors);
}

void* jed_newinstance (t_symbol*, long ac, t_atom* av)
{
    // The first argument counts as the owner just when it is an object atom; with anything else,
    // or with no arguments, the window has no owner.
    t_object* owner = ac > 0 && av != nullptr && atom_gettype (av) == A_OBJ ? static_cast<t_object*> (atom_getobj (av)) : nullptr;
    const long flags = ac > 1 ? (long) atom_getlong (av + 1) : 0;
    return jed_new (owner, flags);
}

} // namespace

QOR_BEGIN_C

void jed_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // jed_new calls this each time, as well as the start-up table, so later calls have to end
    // here.
    if (s_jed_class != nullptr)
        return;
    // Set before the preferences below are defined, because their getter hands it out.
    s_defaultfontname = gensym ("Lucida Grande");
    t_class* c = class_new ("jed", as_method (jed_newinstance), as_method (jed_free), sizeof (t_jed), nullptr, A_GIMME, 0);
    class_obexoffset_set (c, offsetof (t_jed, obex));
    struct Msg
    {
        const char* name;
        method fn;
    };
    // Many of these handlers take C pointers such as char** or short* that the caller passes
    // directly, not as atoms, hence A_CANT. A new one must match its senders' argument list
    // exactly, as nothing checks it.
    for (const Msg& m : { Msg { "filename", as_method (m_filename) }, Msg { "gettypelist", as_method (m_gettypelist) },
                          Msg { "getdefext", as_method (m_getdefext) }, Msg { "getdeftype", as_method (m_getdeftype) },
                          Msg { "getwind", as_method (m_getwind) }, Msg { "getcomponent", as_method (m_getcomponent) },
                          Msg { "vis", as_method (m_vis) }, Msg { "invis", as_method (m_invis) },
                          Msg { "normalize", as_method (m_normalize) }, Msg { "settext", as_method (m_settext) },
                          Msg { "gettext", as_method (m_gettext) }, Msg { "getpath", as_method (m_getpath) },
                          Msg { "inserttext", as_method (m_inserttext) }, Msg { "okclose", as_method (m_okclose) },
                          Msg { "close", as_method (m_close) }, Msg { "wclose", as_method (m_wclose) },
                          Msg { "saveto", as_method (m_saveto) }, Msg { "updatecommand", as_method (m_updatecommand) },
                          Msg { "fontinfochanged", as_method (m_fontinfochanged) },
                          Msg { "errorstatuschanged", as_method (m_errorstatuschanged) },
                          Msg { "geterrorstatus", as_method (m_geterrorstatus) },
                          Msg { "selectline", as_method (m_selectline) },
                          Msg { "findnextclicked", as_method (m_findnext) },
                          Msg { "findreturnkeypressed", as_method (m_findnext) },
                          Msg { "findprevclicked", as_method (m_findprev) },
                          Msg { "finddoneclicked", as_method (m_finddone) },
                          Msg { "findselectallclicked", as_method (m_ignore) },
                          Msg { "findtextchanged", as_method (m_ignore) },
                          Msg { "findresults1clicked", as_method (m_ignore) },
                          Msg { "findresults2clicked", as_method (m_ignore) } })
        class_addmethod (c, m.fn, m.name, A_CANT, 0);
    class_addmethod (c, as_method (m_scroll), "scroll", A_LONG, A_LONG, 0);
    class_addmethod (c, as_method (m_clearerrors), "clearerrors", A_GIMMEBACK, 0);
    class_addmethod (c, as_method (m_seterror), "seterror", A_GIMMEBACK, 0);
    struct Cmd
    {
        const char* name;
        method cmd, enabler;
    };
    // Each row pairs an action with the function that says whether it is enabled. jed_command is
    // the common entry for all of them and gives the owner the first chance.
    for (const Cmd& k : { Cmd { "cut", as_method (cmd_cut), as_method (en_selection) },
                          Cmd { "copy", as_method (cmd_copy), as_method (en_selection) },
                          Cmd { "paste", as_method (cmd_paste), as_method (en_paste) },
                          Cmd { "clr", as_method (cmd_clr), as_method (en_selection) },
                          Cmd { "selectall", as_method (cmd_selectall), as_method (en_always) },
                          Cmd { "windsave", as_method (cmd_windsave), as_method (en_always) },
                          Cmd { "windsaveas", as_method (cmd_windsaveas), as_method (en_always) },
                          Cmd { "undo", as_method (cmd_undo), as_method (en_undo) },
                          Cmd { "redo", as_method (cmd_redo), as_method (en_redo) },
                          Cmd { "find", as_method (cmd_find), as_method (en_always) },
                          Cmd { "findnext", as_method (cmd_findnext), as_method (en_always) },
                          Cmd { "findprev", as_method (cmd_findprev), as_method (en_always) },
                          Cmd { "showfontpanel", as_method (cmd_showfontpanel), as_method (en_always) },
                          Cmd { "hidefontpanel", as_method (cmd_hidefontpanel), as_method (en_always) } })
        class_addcommand (c, k.cmd, k.enabler, as_method (jed_command), k.name);

    // Without get and set the field at the offset is the value itself. visible needs its setter,
    // because a plain store would not show or hide the window.
    auto attr = [c] (const char* name, const char* type, long offset, method get = nullptr, method set = nullptr,
                     long flags = 0) {
        class_addattr (c, attr_offset_new (name, gensym (type), flags, get, set, offset));
    };
    attr ("dirty", "char", offsetof (t_jed, dirty));
    attr ("visible", "char", offsetof (t_jed, visible), nullptr, as_method (visible_set));
    attr ("filename", "symbol", offsetof (t_jed, filename));
    attr ("syntax", "symbol", offsetof (t_jed, syntax), as_method (syntax_get));
    attr ("title", "symbol", offsetof (t_jed, title));
    attr ("listwindow", "char", offsetof (t_jed, visible), nullptr, as_method (visible_set));
    attr ("wind", "object", offsetof (t_jed, wind), nullptr, nullptr, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER);
    attr ("scratch", "char", offsetof (t_jed, scratch));
    attr ("filepath", "symbol", offsetof (t_jed, filename), as_method (filepath_get), nullptr,
          ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER);
    class_addattr (c, attr_offset_array_new ("rect", gensym ("float64"), 4, 0, as_method (rect_get), as_method (rect_set), 0,
                                             offsetof (t_jed, rect)));
    class_addattr (c, attr_offset_array_new ("windowrect", gensym ("float64"), 4, 0, as_method (windowrect_get),
                                             as_method (windowrect_set), 0, offsetof (t_jed, rect)));
    // the font panel's client attributes
    attr ("fontname", "symbol", offsetof (t_jed, fontname));
    attr ("fontsize", "float64", offsetof (t_jed, fontsize));
    attr ("fontface", "char", offsetof (t_jed, fontface));
    attr ("fontpanel_isfixedwidth", "char", offsetof (t_jed, isfixedwidth));
    attr ("fontpanel_isclientwindow", "char", offsetof (t_jed, isclientwindow));
    attr ("fonttarget", "object", offsetof (t_jed, wind), as_method (fonttarget_get), nullptr,
          ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER);
    class_register (gensym ("nobox"), c);
    s_jed_class = c;

    preferences_define ("jed_fontname", "symbol", "Text Editor Font", "font", "Font", 0, as_method (pref_fontname_get),
                        as_method (pref_fontname_set), 1);
    preferences_define ("jed_fontsize", "float64", "Text Editor Font Size", "", "Font", 0, as_method (pref_fontsize_get),
                        as_method (pref_fontsize_set), 1);
    // Covered by the guard at the top as well, so the code box class is set up once along with
    // this one.
    codebox_initclass();
}

t_object* jed_new(t_object* owner, long flags)
{
    QOR_ASSERT_MAIN_THREAD();
    // Makes the class when start-up has not done so yet; s_jed_class must not be null in the next
    // call.
    jed_initclass();
    auto* x = static_cast<t_jed*> (object_alloc (s_jed_class));
    if (x == nullptr)
        return nullptr;
    object_register (gensym ("nobox"), symbol_unique(), x);
    x->isfixedwidth = 1;
    x->isclientwindow = 1;
    x->owner = owner;
    x->wind = nullptr;
    // Owner and file name are set before syntaxFor runs, which asks the first and reads the
    // second.
    x->filename = x->title = gensym ("");
    x->path = 0;
    x->rect[0] = x->rect[1] = 0;
    x->rect[2] = 640;
    x->rect[3] = 480;
    x->dirty = x->visible = x->scratch = 0;
    x->errors = linklist_new();
    x->syntax = syntaxFor (x);
    // The frame is made with the basic fields already filled in, and before the window, so that a
    // window asking for getcomponent while it is being made gets a real frame.
    x->frame = new JedFrameComponent (&x->header);
    x->frame->setSize (640, 480);
    x->editor = x->frame->getTextEditor();
    x->fontname = s_defaultfontname;
    x->fontsize = s_defaultfontsize;
    x->fontface = 0;
    t_atom self;
    atom_setobj (&self, x);
    // The window receives this object as its single argument, which is how the two are tied
    // together.
    x->wind = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("jwind"), 1, &self));
    applyFont (x);
    // Bit 0 of flags keeps the window hidden: 1 or 3 leaves it unseen, 0 or 2 shows it at once.
    if ((flags & 1) == 0)
        m_vis (x);
    return &x->header;
}

t_object* jed_openfile(const char* name, short path)
{
    if (name == nullptr)
        return nullptr;
    t_fourcc type = 0;
    fileformat_type (name, &type);
    t_fileinfo info {};
    // The type guessed from the name is just a start; a nonzero type found with the file itself
    // replaces it.
    if (path_fileinfo (name, path, &info) == 0 && info.type != 0)
        type = info.type;
    t_handle h = nullptr;
    if (type == k_binpatcher)
    {
        t_binbuf* b = binbuf_new();
        const short err = b != nullptr ? binbuf_read (b, name, path, 1) : (short) -1;
        if (err != 0)
        {
            qor_error ("%s: read failed error %d", name, (int) err);
            if (b != nullptr)
                object_free (b);
            return nullptr;
        }
        // Starts empty and is filled by binbuf_totext, which reports the text's length in size;
        // the zero is added afterwards.
        h = sysmem_newhandle (0);
        t_ptr_int size = 0;
        if (h == nullptr || binbuf_totext (b, h, &size) != 0)
        {
            binbuf_clear (b);
            ouchstring ("out of memory");
            if (h != nullptr)
                sysmem_freehandle (h);
            // Leads to the null return after the branches, once the binbuf has been freed.
            h = nullptr;
        }
        else if (sysmem_resizehandle (h, size + 1) == QOR_ERR_NONE)
            (*h)[size] = 0;
        object_free (b);
    }
    else
    {
        t_filehandle fh = nullptr;
        short err = path_opensysfile (name, path, &fh, 1);
        if (err == 0)
        {
            err = (short) sysfile_readtohandle (fh, &h);
            sysfile_close (fh);
        }
        if (err != 0 || h == nullptr)
        {
            qor_error ("%s: can't open, error %d", name, (int) (err != 0 ? err : -1));
            if (h != nullptr)
                sysmem_freehandle (h);
            return nullptr;
        }
        // The file's bytes come without a terminating zero, which strlen below relies on, so one
        // is added.
        const t_ptr_int size = sysmem_handlesize (h);
        if (sysmem_resizehandle (h, size + 1) == QOR_ERR_NONE)
            (*h)[size] = 0;
    }
    if (h == nullptr)
        return nullptr;
    t_object* e = jed_new (nullptr, 0);
    if (e == nullptr)
    {
        sysmem_freehandle (h);
        return nullptr;
    }
    t_jed* x = jed (e);
    char suffix[MAX_FILENAME_CHARS] = "";
    fileformat_suffix (name, suffix);
    // A binary patcher with a suffix that does not stand for text keeps no file name: the window
    // is untitled, so its text is not tied to the binary file.
    if (type != k_binpatcher || suffix[0] == 0 || fileformat_suffixtotype (gensym (suffix)) == k_text)
        m_filename (x, name, path);
    else
        object_attr_setsym (x, gensym ("title"), jwind_nextuntitled());
    // Runs while the editor is still empty, so a rebuild for the new suffix has no text to carry
    // over; settext then fills the editor that stays.
    updateSyntax (x);
    const long length = (long) std::strlen (*h);
    // The length ends at the first zero byte. Bytes that are not valid UTF-8 are read as Mac
    // Roman.
    settext (x, *h, charset_isvalidutf8 (*h, length, nullptr) ? gensym ("utf-8") : gensym ("macroman"));
    sysmem_freehandle (h);
    return e;
}

void jed_open(void)
{
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    t_fourcc types[TYPELIST_MAX] {};
    short count = 0;
    typelist_make (types, TYPELIST_PATCHERS, &count);
    // A nonzero answer, such as a cancelled dialog, opens nothing.
    if (open_dialog (name, &path, &type, types, count) == 0)
        jed_openfile (name, path);
}

// Opens a window on the text of a binbuf. The binbuf is not freed here, but its contents are
// cleared when the conversion fails.
t_object* jed_binbuf(void* binbuf)
{
    if (binbuf == nullptr)
        return nullptr;
    t_handle h = sysmem_newhandle (0);
    t_ptr_int size = 0;
    if (h == nullptr || binbuf_totext (binbuf, h, &size) != 0 || sysmem_resizehandle (h, size + 1) != QOR_ERR_NONE)
    {
        binbuf_clear (binbuf);
        ouchstring ("out of memory");
        if (h != nullptr)
            sysmem_freehandle (h);
        return nullptr;
    }
    (*h)[size] = 0;
    t_object* e = jed_new (nullptr, 0);
    // The text is taken as UTF-8 without the check that jed_openfile makes. The editor keeps its
    // own copy, so the handle is freed either way.
    if (e != nullptr)
        settext (jed (e), *h, gensym ("utf-8"));
    sysmem_freehandle (h);
    return e;
}

QOR_END_C

JedFrameComponent* jed_getframe(t_object* x)
{
    // Null for a null object, and the frame still belongs to the editor object; do not keep the
    // pointer beyond its life.
    return x != nullptr ? jed (x)->frame : nullptr;
}
