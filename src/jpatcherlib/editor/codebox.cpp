// The code box: its box record and messages, and the component each view shows.
#include "jpatcherlib/editor/codebox.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "qor/qor.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_linklist.h"
#include "qor/qor_path.h"
#include "qor/qor_string.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// Implements a box that holds source code and shows it in one editor component per patcher view.
// The box record keeps a stored copy of the text and the reported errors, so a view that arrives
// later is filled from them. Text flows back from the first listed view into the stored copy,
// while new code, margins and errors are pushed out to all views. The component draws the frame
// and sends "compile" to the box. The box record tracks the components, but each belongs to its
// view, so a view's entry has to leave the list when the view goes.
struct t_codebox {
    // Stays the first field: the record is passed around as a plain object pointer and cast back,
    // which works only if both share one address.
    t_jbox b;
    t_symbol* syntax;
    // Is 1 just while the stored text is being put into a new view's document.
    char loading;
    t_int32 margin;
    // Nonzero drops the frame and compile button, and makes editors created from then on
    // read-only.
    t_atom_long insidebar;
    std::vector<std::pair<t_object*, CodeBoxComponent*>>* views;   // in the order the views came
    // UTF-8 text with a closing zero byte, or null while no text has been stored. It can lag
    // behind what is typed until codebox_updatecode runs.
    char* code;
    t_object* compiletarget;
    // Error dictionaries kept after they are shown, so that a view opened later gets the same
    // annotations.
    t_linklist* errors;
    char dirty;
    // Nonzero lets clicks through to the editor even in a locked view, and makes the box follow
    // the size of its view.
    char drawermode;
};

// Null until codebox_initclass has finished; codebox_new allocates from it.
t_class* s_codebox_class = nullptr;
// Unchecked cast: the caller must already know that the object is a codebox.
t_codebox* cb (t_object* x) { return reinterpret_cast<t_codebox*> (x); }

// The compile button's icon, found by name on the search path once.
const juce::Drawable* compileIcon()
{
    // The lambda runs on the first call only. A failed search is remembered too: the pointer stays
    // null and paint leaves the icon out from then on.
    static std::unique_ptr<juce::Drawable> icon = [] {
        char file[MAX_PATH_CHARS] = "compile.svg";
        short path = 0;
        t_fourcc type = 0;
        char full[MAX_PATH_CHARS] = { 0 };
        if (locatefile_extended (file, &path, &type, nullptr, 0) != 0 || path_toabsolutesystempath (path, file, full) != 0)
            return std::unique_ptr<juce::Drawable>();
        const juce::File f (juce::String::fromUTF8 (full));
        auto xml = juce::XmlDocument::parse (f);
        return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : std::unique_ptr<juce::Drawable>();
    }();
    return icon.get();
}

CodeBoxComponent* componentFor (t_codebox* x, t_object* view)
{
    // A plain search by view pointer; null tells callers that this view has no component here,
    // which is also how codebox_notify recognises senders that are not its views.
    for (auto& [v, c] : *x->views)
        if (v == view)
            return c;
    return nullptr;
}

// The longest-standing view speaks for the box wherever a single text or target is needed.
CodeBoxComponent* firstComponent (t_codebox* x) { return x->views->empty() ? nullptr : x->views->front().second; }

void setCode (t_codebox* x, const char* text)
{
    // The old text is freed before the new one is read, so the argument must not point into
    // x->code.
    sysmem_freeptr (x->code);
    const size_t n = std::strlen (text);
    // One extra byte holds the closing zero: "abc" has length 3 and takes 4 bytes. If the
    // allocation fails, code is left null, which readers of the field check for.
    x->code = sysmem_newptr ((t_ptr_int) n + 1);
    if (x->code != nullptr)
        std::memcpy (x->code, text, n + 1);
}

// Clicks reach the editor in drawer mode or in an unlocked view.
void applyLocking (t_codebox* x, t_object* view, CodeBoxComponent* c)
{
    // Drawer mode decides first; otherwise the view's "locked" attribute must be 0. The result
    // goes to the annotation component and its children alike, so a locked view's clicks miss the
    // whole editor area.
    const bool clicks = x->drawermode != 0 || object_attr_getlong (view, gensym ("locked")) == 0;
    c->getTextEditor().getAnnotationComponent()->setInterceptsMouseClicks (clicks, clicks);
}

// ---- messages ---------------------------------------------------------------------------

void codebox_updatecode (t_codebox* x)
{
    // Without a view the stored text stays as it was. The temporary string behind the raw pointer
    // lives until setCode returns, and setCode makes its own copy.
    if (auto* c = firstComponent (x))
        setCode (x, c->getTextEditor().getDocument().getAllContent().toRawUTF8());
}

void codebox_newpatcherview (t_codebox* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    // A second announcement of the same view is ignored, which keeps one component and one
    // attachment per view.
    if (view == nullptr || componentFor (x, view) != nullptr)
        return;
    // Attaching makes the view's attribute changes arrive at codebox_notify;
    // codebox_freepatcherview and codebox_free undo it.
    object_attach_byptr (x, view);
    void* viewComponent = nullptr;
    object_method (view, gensym ("getcomponent"), &viewComponent);
    auto* c = new CodeBoxComponent (&x->b.b_ob);
    applyLocking (x, view, c);
    x->views->emplace_back (view, c);
    c->setVisible (true);
    c->setMargin ((int) x->margin);
    c->setInsideBar (x->insidebar != 0);
    c->getTextEditor().getEditor()->setReadOnly (x->insidebar != 0);
    c->resized();
    // From here the view owns the component; the views list keeps a bare pointer for lookups.
    object_method (view, gensym ("setcontainedcomponent"), &x->b.b_ob, c);
    if (x->code != nullptr)
    {
        // Replacing the content calls the document's listeners before it returns, so the flag
        // covers those callbacks as well.
        x->loading = 1;
        c->getTextEditor().getDocument().replaceAllContent (juce::String::fromUTF8 (x->code));
        x->loading = 0;
    }
    // Replays the errors reported before this view existed.
    const t_atom_long n = linklist_getsize (x->errors);
    for (t_atom_long i = 0; i < n; ++i)
        annotation_component_add_annotation_to_editor (c->getTextEditor().getAnnotationComponent(),
                                                       static_cast<t_dictionary*> (linklist_getindex (x->errors, i)));
}

void codebox_freepatcherview (t_codebox* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    auto& v = *x->views;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->first == view)
        {
            // The entry goes first so that codebox_updatecode below cannot pick the departing
            // component as the first one. Erasing also invalidates the iterator, which is why the
            // loop returns at once.
            v.erase (it);   // the view owns and deletes the component
            object_detach_byptr (x, view);
            codebox_updatecode (x);
            return;
        }
}

void codebox_nothing (t_codebox*, t_object*) {}

void codebox_cancopy_forview (t_codebox* x, t_object* view, long* out)
{
    auto* c = componentFor (x, view);
    // Answers 1 only if this view has a component and its editor has a non-empty selection.
    if (out != nullptr)
        *out = c != nullptr && ! c->getTextEditor().getEditor()->getHighlightedRegion().isEmpty() ? 1 : 0;
}

void codebox_copy_forview (t_codebox* x, t_object* view)
{
    if (auto* c = componentFor (x, view))
        c->getTextEditor().getEditor()->copyToClipboard();
}

void codebox_selectall_forview (t_codebox* x, t_object* view)
{
    if (auto* c = componentFor (x, view))
        c->getTextEditor().getEditor()->selectAll();
}

t_errorcode codebox_paste (t_codebox* x, t_symbol*, long ac, t_atom* av, t_atom*)
{
    JedCodeEditorComponent* target = nullptr;
    // The argument is compared by address with the known editors and never followed, so an unknown
    // pointer just finds no match. It must be the JedCodeEditorComponent pointer itself, as a
    // pointer to its second base class would differ.
    if (ac > 0 && av != nullptr && atom_gettype (av) == A_OBJ)
        for (auto& entry : *x->views)
            if (static_cast<void*> (entry.second->getTextEditor().getEditor()) == atom_getobj (av))
                target = entry.second->getTextEditor().getEditor();
    // With no argument or no match the first view's editor takes the paste; with no views nothing
    // happens.
    if (target == nullptr)
        if (auto* c = firstComponent (x))
            target = c->getTextEditor().getEditor();
    if (target != nullptr)
        target->handlePaste();
    return QOR_ERR_NONE;
}

void codebox_jsave (t_codebox* x, t_dictionary* d)
{
    // Fetches the current editor text first, otherwise the saved "code" would be the last stored
    // copy.
    codebox_updatecode (x);
    if (d != nullptr && x->code != nullptr)
        dictionary_appendstring (d, gensym ("code"), x->code);
}

t_atom_long codebox_wantsunlockedinteraction (t_codebox* x, t_object* view, t_pt* pt)
{
    t_rect r {};
    jbox_get_rect_for_view (&x->b.b_ob, view, &r);
    // Tests the height only: in a box 200 high, y from 16 up to but not including 184 counts,
    // which leaves out the header and the bottom bar.
    return pt != nullptr && pt->y >= 16 && pt->y < r.height - 16 ? 1 : 0;
}

t_atom_long codebox_one (t_codebox*) { return 1; }

void codebox_notifyzoom (t_codebox* x, t_object* view)
{
    if (auto* c = componentFor (x, view))
        c->zoomTo ((float) object_attr_getfloat (view, gensym ("zoomfactor")));
}

void codebox_compile (t_codebox* x)
{
    if (x->compiletarget != nullptr)
        object_method (x->compiletarget, gensym ("compile"));
}

void codebox_setcode (t_codebox* x, t_string* s)
{
    // A missing string, or one without text, empties the code.
    const char* text = s != nullptr && string_getptr (s) != nullptr ? string_getptr (s) : "";
    // Stored before the views are updated, so a box without views keeps the new code for the first
    // one that opens.
    setCode (x, text);
    for (auto& entry : *x->views)
        entry.second->getTextEditor().getDocument().replaceAllContent (juce::String::fromUTF8 (text));
}

t_errorcode codebox_clearerrors (t_codebox* x, t_symbol*, long, t_atom*, t_atom*)
{
    for (auto& entry : *x->views)
        entry.second->getTextEditor().getAnnotationComponent()->clearAnnotations();
    // A fresh list replaces the freed one, because codebox_newpatcherview and codebox_seterror use
    // x->errors without a null check.
    object_free (x->errors);
    x->errors = linklist_new();
    return QOR_ERR_NONE;
}

t_errorcode codebox_seterror (t_codebox* x, t_symbol*, long ac, t_atom* av, t_atom*)
{
    t_dictionary* copy = annotation_copyerror (ac, av);
    if (copy == nullptr)
        return QOR_ERR_NONE;
    // All views read the same copy, which then stays on the list for views still to come.
    for (auto& entry : *x->views)
        annotation_component_add_annotation_to_editor (entry.second->getTextEditor().getAnnotationComponent(), copy);
    linklist_append (x->errors, copy);
    return QOR_ERR_NONE;
}

t_errorcode codebox_highlight_range (t_codebox* x, t_symbol*, long ac, t_atom* av, t_atom*)
{
    auto* c = firstComponent (x);
    // Needs exactly four values: start line, start column, end line, end column, all from 0. So 2
    // 0 2 5 marks a stretch within the third line, in the first view only.
    if (ac != 4 || av == nullptr || c == nullptr)
        return QOR_ERR_NONE;
    c->getTextEditor().getEditor()->addHighlightRange ((int) atom_getlong (av), (int) atom_getlong (av + 1),
                                                       (int) atom_getlong (av + 2), (int) atom_getlong (av + 3));
    return QOR_ERR_NONE;
}

void codebox_repaint (t_codebox* x)
{
    for (auto& entry : *x->views)
        entry.second->repaint();
}

void codebox_clear_highlights (t_codebox* x)
{
    for (auto& entry : *x->views)
        entry.second->getTextEditor().getEditor()->clearHighlightRanges();
}

t_errorcode codebox_notify (t_codebox* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    auto* view = static_cast<t_object*> (sender);
    auto* c = componentFor (x, view);
    // A null component means the sender is not one of this box's views, so its attributes are not
    // looked at.
    if (msg == gensym ("attr_modified") && data != nullptr && c != nullptr)
    {
        auto* name = static_cast<t_symbol*> (object_method (data, gensym ("getname")));
        if (name == gensym ("zoomfactor"))
            c->zoomTo ((float) object_attr_getfloat (view, gensym ("zoomfactor")));
        else if (name == gensym ("locked"))
            applyLocking (x, view, c);
        else if (name == gensym ("rect") && x->drawermode != 0)
        {
            // Only the view's width and height are taken: a view rect of 100, 50, 400, 300 gives
            // the box 0, 0, 400, 300, filling the view from its corner.
            double vr[4] = { 0, 0, 0, 0 };
            object_attr_getdouble_array (view, gensym ("rect"), 4, vr);
            t_rect r { 0, 0, vr[2], vr[3] };
            jbox_set_rect_for_view (&x->b.b_ob, view, &r);
        }
    }
    // Each notification is also passed on to the box's own handler, including those dealt with
    // above.
    return jbox_notify (&x->b, s, msg, sender, data);
}

t_errorcode margin_set (t_codebox* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return QOR_ERR_GENERIC;
    // As a custom setter it has to store the value itself. An unchanged value returns early and
    // spares the views a new layout.
    const auto m = (t_int32) atom_getlong (av);
    if (m == x->margin)
        return QOR_ERR_NONE;
    x->margin = m;
    for (auto& entry : *x->views)
        entry.second->setMargin ((int) m);
    return QOR_ERR_NONE;
}

t_errorcode insidebar_set (t_codebox* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr)
        return QOR_ERR_GENERIC;
    // Any nonzero number is stored as 1, so going from 1 to 5 counts as no change.
    const bool on = atom_getlong (av) != 0;
    if (on == (x->insidebar != 0))
        return QOR_ERR_NONE;
    x->insidebar = on ? 1 : 0;
    for (auto& entry : *x->views)
        entry.second->setInsideBar (on);
    return QOR_ERR_NONE;
}

void* codebox_new (t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg (argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* x = static_cast<t_codebox*> (object_alloc (s_codebox_class));
    if (x == nullptr)
        return nullptr;
    x->loading = 0;
    x->syntax = gensym (".js");
    x->margin = 4;
    // Must exist before jbox_new and the attribute processing: codebox_free, which cleans up after
    // a failure, and the margin and insidebar setters all walk this list.
    qor::members_new(x->views);
    x->errors = linklist_new();
    if (jbox_new (&x->b, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOFRAME | BOXFLAG_GROWBOTH, argc, argv) != QOR_ERR_NONE)
    {
        object_free (x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // Without a "code" entry the stored text stays null, and new views then open with an empty
    // document.
    const char* code = nullptr;
    if (dictionary_getstring (d, gensym ("code"), &code) == QOR_ERR_NONE && code != nullptr)
        setCode (x, code);
    x->compiletarget = nullptr;
    // Runs after the defaults above so that saved attributes override them.
    attr_dictionary_process (x, d);
    // Cleared after the attributes are read, so a freshly loaded box starts out unmodified
    // whatever the dictionary held.
    x->dirty = 0;
    jbox_ready (&x->b);
    return x;
}

void codebox_free (t_codebox* x)
{
    jbox_free (&x->b);
    // Views still listed are only detached; their components are not deleted here because the
    // views own them. This has to come before the list itself is freed.
    for (auto& entry : *x->views)
        object_detach_byptr (x, entry.first);
    qor::members_free(x->views);
    sysmem_freeptr (x->code);
    object_free (x->errors);
}

} // namespace

// ---- the component -------------------------------------------------------------------------

CodeBoxComponent::CodeBoxComponent (t_object* b) : box (b)
{
    editor = std::make_unique<JedTextEditor> (box);
    // Taken before any zoom is applied; zoomTo scales from this height each time.
    baseFontHeight = editor->getEditor()->getFont().getHeight();
    addAndMakeVisible (*editor->getAnnotationComponent());
    // Loads the icon now so that the first paint does not have to search for the file.
    compileIcon();
    resized();
    editor->getEditor()->addJedListener (this);
}

CodeBoxComponent::~CodeBoxComponent()
{
    // The editor must still exist to take the listener off, so this precedes the reset.
    editor->getEditor()->removeJedListener (this);
    editor.reset();
}

void CodeBoxComponent::zoomTo (float z)
{
    // Zero, negative and not-a-number values all fail the comparison and fall back to 1.
    zoom = z > 0 ? z : 1.0f;
    auto* code = editor->getEditor();
    // Scales the base height, not the current one: with a base of 12, zoom 2 gives 24 and a
    // following zoom 1.5 gives 18, not 36.
    code->setEditorFont (code->getFont().withHeight (zoom * baseFontHeight));
    // The margins depend on the zoom, so the editor is laid out again even though the component
    // kept its size.
    resized();
}

void CodeBoxComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // At margin 4 and zoom 1.5 this is 6, and the bars below are 24 high, so a 300 by 200
    // component gives the editor 288 by 152 at (6, 24). Inside a bar the full height of 200 is
    // used. The jmax calls stop a tiny component from producing negative sizes.
    const int m = juce::roundToInt (margin * zoom);
    auto* a = editor->getAnnotationComponent();
    if (insideBar)
        a->setBounds (m, 0, juce::jmax (0, w - 2 * m), juce::jmax (0, h));
    else
    {
        const int t = juce::roundToInt (16.0f * zoom);
        a->setBounds (m, t, juce::jmax (0, w - 2 * m), juce::jmax (0, h - 2 * t));
    }
}

// Command-Return takes the same route as the compile button: a "compile" message to the box.
void CodeBoxComponent::evaluate() { object_method (box, gensym ("compile")); }

juce::Rectangle<float> CodeBoxComponent::compileArea() const
{
    // At zoom 1 and height 200, H is 17, giving a square of 13.6 at (10, 186.4) that reaches the
    // bottom edge. It shares its top left corner with the icon in paint but is larger, so clicks
    // just beside the icon count.
    const float H = 16.0f * zoom + 1.0f;
    return { 10.0f * zoom, (float) getHeight() - 0.8f * H, 0.8f * H, 0.8f * H };
}

void CodeBoxComponent::mouseMove (const juce::MouseEvent& e)
{
    if (insideBar)
        return;
    const bool over = compileArea().contains (e.position);
    // Repaints only when the pointer crosses the edge of the button, not on each move.
    if (over != compileHovered)
    {
        compileHovered = over;
        repaint();
    }
}

void CodeBoxComponent::mouseExit (const juce::MouseEvent&)
{
    if (insideBar || ! compileHovered)
        return;
    compileHovered = false;
    repaint();
}

void CodeBoxComponent::mouseDown (const juce::MouseEvent& e)
{
    if (insideBar || ! compileArea().contains (e.position))
        return;
    // Only arms the button; the message is sent on release.
    compilePressed = true;
    repaint();
}

void CodeBoxComponent::mouseUp (const juce::MouseEvent& e)
{
    if (insideBar)
        return;
    if (compileArea().contains (e.position))
    {
        // Compiles only if the press also began on the button, so dragging onto it from elsewhere
        // does nothing.
        if (compilePressed)
            object_method (box, gensym ("compile"));
    }
    else
        compileHovered = false;
    compilePressed = false;
    repaint();
}

void CodeBoxComponent::paint (juce::Graphics& g)
{
    if (insideBar)
        return;
    const float z = zoom, w = (float) getWidth(), h = (float) getHeight();
    // At zoom 1 and margin 4 these are 17, 10 and 5. H and M are one pixel more than the insets in
    // resized, so the frame runs slightly under the editor, which paints on top, and rounding
    // leaves no gap.
    const float H = 16.0f * z + 1.0f, r = 10.0f * z, M = (float) margin * z + 1.0f;
    g.setColour (juce::Colours::lightgrey);
    juce::Path header;
    header.startNewSubPath (0, H);
    header.lineTo (0, r);
    header.quadraticTo (0, 0, r, 0);
    header.lineTo (w - r, 0);
    header.quadraticTo (w, 0, w, r);
    header.lineTo (w, H);
    header.closeSubPath();
    g.fillPath (header);
    // The side strips overlap both bars: at height 200 and zoom 1 they run from 16 to 184, while
    // the header ends at 17 and the bottom bar starts at 183.
    g.fillRect (juce::Rectangle<float> (0, H - z, M, 2 * z + h - 2 * H));
    g.fillRect (juce::Rectangle<float> (w - M, H - z, M, 2 * z + h - 2 * H));
    g.fillRect (juce::Rectangle<float> (0, h - H, w, H));
    juce::Path outline;
    outline.startNewSubPath (0, h);
    outline.lineTo (0, r);
    outline.quadraticTo (0, 0, r, 0);
    outline.lineTo (w - r, 0);
    outline.quadraticTo (w, 0, w, r);
    outline.lineTo (w, h);
    outline.closeSubPath();
    g.setColour (juce::Colours::darkgrey.withAlpha (0.7f));
    g.strokePath (outline, juce::PathStrokeType (z));

    const juce::Font title (juce::Font::getDefaultMonospacedFontName(), 12.5f * z, juce::Font::bold);
    const juce::String text = TRANS ("CodeBox");
    const int tw = title.getStringWidth (text);
    g.setFont (title);
    g.setColour (juce::Colours::black);
    // A box as tall as the component, shifted up, centres the title in the header: at height 200
    // and zoom 1 it starts at -92, so its middle lies at 8, half of 16. Horizontally the text ends
    // 5 zoomed pixels before the right edge.
    g.drawText (text, juce::roundToInt ((w - (float) tw) - 5.0f * z), juce::roundToInt ((16.0f * z - h) * 0.5f), tw,
                (int) h, juce::Justification::centredLeft, true);

    const float S = 0.6f * H;
    const juce::Rectangle<float> square (10.0f * z, h - 0.8f * H, S, S);
    if (compileHovered)
    {
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.fillRoundedRectangle (square.expanded (2.0f), 6.0f);
    }
    if (const auto* icon = compileIcon())
        icon->drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
    // The pressed shade needs the hover as well.
    if (compileHovered && compilePressed)
    {
        g.setColour (juce::Colour (0, 0, 0).withAlpha (0.2f));
        g.fillRoundedRectangle (square, 0.6f);
    }
}

// ---- class -------------------------------------------------------------------------------------

QOR_BEGIN_C

void codebox_initclass(void)
{
    // A repeated call must not register the class twice.
    if (s_codebox_class != nullptr)
        return;
    t_class* c = class_new ("codebox", as_method (codebox_new), as_method (codebox_free), sizeof (t_codebox), nullptr,
                            A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, BOXFLAG_FONTATTRS);
    struct Msg
    {
        const char* name;
        method fn;
    };
    // These handlers take typed C arguments such as a view or a string object, so they are
    // registered apart from the atom-list messages below.
    for (const Msg& m : { Msg { "notify", as_method (codebox_notify) },
                          Msg { "patcherview_vis", as_method (codebox_nothing) },
                          Msg { "patcherview_invis", as_method (codebox_nothing) },
                          Msg { "newpatcherview", as_method (codebox_newpatcherview) },
                          Msg { "freepatcherview", as_method (codebox_freepatcherview) },
                          Msg { "cancopy_forview", as_method (codebox_cancopy_forview) },
                          Msg { "copy_forview", as_method (codebox_copy_forview) },
                          Msg { "selectall_forview", as_method (codebox_selectall_forview) },
                          Msg { "updatecode", as_method (codebox_updatecode) },
                          Msg { "jsave", as_method (codebox_jsave) },
                          Msg { "wantsunlockedinteraction", as_method (codebox_wantsunlockedinteraction) },
                          Msg { "unlockedinteraction_continuousfocus", as_method (codebox_one) },
                          Msg { "notifyzoom", as_method (codebox_notifyzoom) },
                          Msg { "compile", as_method (codebox_compile) },
                          Msg { "setcode", as_method (codebox_setcode) },
                          Msg { "repaint", as_method (codebox_repaint) },
                          Msg { "clear_highlights", as_method (codebox_clear_highlights) } })
        class_addmethod (c, m.fn, m.name, A_CANT, 0);
    // These share one signature: symbol, atom count, atoms and a result atom.
    for (const Msg& m : { Msg { "paste", as_method (codebox_paste) }, Msg { "clearerrors", as_method (codebox_clearerrors) },
                          Msg { "seterror", as_method (codebox_seterror) },
                          Msg { "highlight_range", as_method (codebox_highlight_range) } })
        class_addmethod (c, m.fn, m.name, A_GIMMEBACK, 0);
    // Attributes without a setter are written straight into the record, and the views are not
    // told; margin and insidebar have setters because existing views must follow.
    class_addattr (c, attr_offset_new ("syntax", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_codebox, syntax)));
    class_addattr (c, attr_offset_new ("margin", gensym ("long"), 0, nullptr, as_method (margin_set), offsetof (t_codebox, margin)));
    class_addattr (c, attr_offset_new ("dirty", gensym ("char"), 0, nullptr, nullptr, offsetof (t_codebox, dirty)));
    class_addattr (c, attr_offset_new ("insidebar", gensym ("long"), 0, nullptr, as_method (insidebar_set),
                                       offsetof (t_codebox, insidebar)));
    class_addattr (c, attr_offset_new ("drawermode", gensym ("char"), 0, nullptr, nullptr, offsetof (t_codebox, drawermode)));
    class_attr_addattr_parse (c, "drawermode", "invisible", gensym ("long"), 0, "1");
    class_attr_addattr_parse (c, "patching_rect", "default", gensym ("float64"), 0, "0. 0. 200. 200.");
    class_attr_addattr_parse (c, "syntax", "default", gensym ("symbol"), 0, ".js");
    // Matches the margin codebox_new sets, so the two need to change together.
    class_attr_addattr_parse (c, "margin", "default", gensym ("long"), 0, "4");
    class_attr_addattr_parse (c, "insidebar", "default", gensym ("long"), 0, "0");
    class_register (gensym ("box"), c);
    s_codebox_class = c;
}

QOR_END_C

CodeBoxComponent* codebox_getcomponent(t_object* box, t_object* view)
{
    // The class name is checked before the cast, since cb itself checks nothing. Null, another
    // kind of box, or a view without a component here all give null.
    return box != nullptr && object_classname (box) == gensym ("codebox") ? componentFor (cb (box), view) : nullptr;
}
