// The dictionary view box and its window (see dictview.h).
//
// A dict.view shows one dictionary: one it found by name (it holds a
// reference, released when another comes, at free, and when the name no
// longer leads to it once its owner let go: then it shows no dictionary) or
// one handed over by
// "setdictionary" (not its own). Every patcher view showing the box gets a
// component of its own, owned by that view; the box keeps safe pointers to
// them, so a component its view already deleted is never touched.
#include "jpatcherlib/dataview/dictview.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/objectlayer.h"
#include "core/object/prelude.h"
#include "qor/qor.h"
#include "qor/qor_translation.h"

namespace {

using qor::as_method;

// Shows a dictionary as a tree of rows, in a box and in a window made around such a box. Adding a
// dictionary walks it recursively and makes a branch for nested content and a leaf for a plain
// value; each component rebuilds its whole tree from the box's current dictionary. Lookups by name
// and change notices are deferred, so trees are rebuilt on the main thread. The window object owns
// its dictionary and lends it to the box through "setdictionary", so the box must let go of an old
// one before the window frees it. The last functions read the rows back as text.
constexpr int k_rowheight = 20;

juce::Font plainFont()
{
    return juce::Font("Arial", 13.0f, juce::Font::plain);
}

juce::Font boldFont()
{
    return juce::Font("Arial", 13.0f, juce::Font::bold);
}

// Odd rows get the blue-grey stripe, even rows white. Painting starts at the item's own left edge,
// so the fill begins at a negative x: with an item at x 24 and an extra indent of 24, it runs from
// -48 over width + 48.
void paintRowBackground(juce::Graphics& g, const juce::TreeViewItem& item, int width, int height, int extraIndent)
{
    // the fill reaches left over the indent, so a row is striped across
    const int left = item.getItemPosition(false).getX() + extraIndent;
    g.setColour((item.getRowNumberInTree() & 1) ? juce::Colour(243, 246, 250) : juce::Colours::white);
    g.fillRect(-left, 0, width + left, height);
}

// A row that can hold others: a nested dictionary, an array containing objects, or the hidden
// root. A width of -1 tells the tree view to let the row fill the available width.
class BranchItem : public juce::TreeViewItem {
public:
    explicit BranchItem(juce::String label) : text(std::move(label)) {}
    bool mightContainSubItems() override { return true; }
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override { return k_rowheight; }
    juce::String getUniqueName() const override { return text + text; }
    void paintItem(juce::Graphics& g, int width, int height) override
    {
        const int indent = getOwnerView() ? getOwnerView()->getIndentSize() : 0;
        paintRowBackground(g, *this, width, height, indent);
        g.setColour(juce::Colours::black);
        g.setFont(plainFont());
        g.drawText(text, 5, 0, width - 5, height, juce::Justification::centredLeft, true);
    }
    // The triangle is centred on the row's height and points down when open, right when closed.
    // With a height of 20 the open one has corners (9, 6), (13.5, 14) and (18, 6), before the
    // shift to the area's origin.
    void paintOpenCloseButton(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                              bool) override
    {
        const float h = area.getHeight();
        juce::Path p;
        if (isOpen())
            p.addTriangle(9.0f, h / 2 - 4, 13.5f, h / 2 + 4, 18.0f, h / 2 - 4);
        else
            p.addTriangle(10.0f, h / 2 - 4.5f, 17.0f, h / 2, 10.0f, h / 2 + 4.5f);
        g.setColour(juce::Colour(60, 60, 60));
        g.fillPath(p, juce::AffineTransform::translation(area.getX(), area.getY()));
    }
    juce::String text;
};

// A row with a label and a value. The value is copied at construction, so an array row can still
// be painted after the dictionary has changed or freed that array; the copied elements hold no
// objects, because addArray makes a leaf only of arrays without them. The width is -1 until the
// first paint has measured the text.
class LeafItem : public juce::TreeViewItem {
public:
    LeafItem(juce::String label, const t_atom& a) : text(std::move(label)), atom(a)
    {
        // an atom array is kept as a copy of its own, freed with the item
        if (atom_gettype(&atom) == A_OBJ && atom_getobj(&atom) &&
            object_classname(atom_getobj(&atom)) == gensym("atomarray")) {
            long ac = 0;
            t_atom* av = nullptr;
            atomarray_getatoms(static_cast<t_atomarray*>(atom_getobj(&atom)), &ac, &av);
            array.assign(av, av + ac);
            isArray = true;
        }
    }
    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override { return text + text; }
    int getItemWidth() const override { return width; }
    int getItemHeight() const override { return k_rowheight; }
    void itemClicked(const juce::MouseEvent&) override {}
    void itemDoubleClicked(const juce::MouseEvent&) override {}
    // For an array, only the copied elements are read, not the array object the atom still points
    // to. They are joined by single spaces, so an empty array gives an empty string. A single
    // value is cut to 511 characters.
    juce::String valueText() const
    {
        if (isArray) {
            juce::String out;
            for (size_t i = 0; i < array.size(); ++i)
                out += (i ? " " : "") + juce::String::fromUTF8(atom_string(&array[i]));
            return out;
        }
        return juce::String::fromUTF8(atom_string(&atom)).substring(0, 511);
    }
    void paintItem(juce::Graphics& g, int w, int h) override
    {
        paintRowBackground(g, *this, w, h, 0);
        const juce::String label = (text + ": ").substring(0, 511);
        const juce::String value = valueText();
        g.setColour(juce::Colours::black);
        g.setFont(plainFont());
        // The value starts where the label ends, so the label is measured in the plain font it was
        // drawn in. The value's space is held at 0 or more for a row narrower than its label.
        const int labelWidth = plainFont().getStringWidth(label);
        g.drawText(label, 5, 0, w - 5, h, juce::Justification::centredLeft, true);
        g.setFont(boldFont());
        g.drawText(value, 5 + labelWidth, 0, std::max(0, w - 5 - labelWidth), h, juce::Justification::centredLeft,
                   true);
        // Records the width the row really needs, for later calls of getItemWidth: a label of 60
        // and a value of 40 pixels give 110, with the 10 covering the 5 pixels at the left and as
        // many at the right.
        width = labelWidth + boldFont().getStringWidth(value) + 10;
    }
    juce::String text;
    t_atom atom;
    std::vector<t_atom> array;
    bool isArray = false;
    int width = -1;
};

// Declared ahead because addArray and addDictionary call each other for dictionaries inside arrays
// and arrays inside dictionaries.
void addDictionary(juce::TreeViewItem* parent, t_dictionary* d);

// The null test comes first, so callers may pass an atom's object unchecked; a null object matches
// no class.
bool isClass(t_object* o, const char* name)
{
    return o && object_classname(o) == gensym(name);
}

// An array without objects becomes a single leaf showing all its values. One object is enough to
// make it a branch with the count in its label and a row for each element: a dictionary followed
// by 38 under "exciting" gives "exciting (2)", holding a branch "1" and a leaf "2: 38".
void addArray(juce::TreeViewItem* parent, const juce::String& label, t_object* array, const t_atom& whole)
{
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray*>(array), &ac, &av);
    bool hasObject = false;
    for (long i = 0; i < ac && !hasObject; ++i)
        hasObject = atom_gettype(av + i) == A_OBJ;
    if (!hasObject) {
        parent->addSubItem(new LeafItem(label, whole));
        return;
    }
    auto* branch = new BranchItem(label + " (" + juce::String(ac) + ")");
    parent->addSubItem(branch);
    for (long i = 0; i < ac; ++i) {
        // Rows are numbered from 1 by position in the array, so an element of a type that gets no
        // row still uses up its number.
        const juce::String n(i + 1);
        const t_atom& a = av[i];
        switch (atom_gettype(&a)) {
        case A_OBJ: {
            auto* o = static_cast<t_object*>(atom_getobj(&a));
            t_atom shown;
            // A null object keeps its place in the array as a visible "<empty>" row instead of
            // being dropped.
            if (!o) {
                atom_setsym(&shown, gensym("<empty>"));
                branch->addSubItem(new LeafItem(n, shown));
            } else if (isClass(o, "dictionary")) {
                auto* sub = new BranchItem(n);
                branch->addSubItem(sub);
                addDictionary(sub, reinterpret_cast<t_dictionary*>(o));
            } else if (isClass(o, "atomarray")) {
                addArray(branch, n, o, a);
            } else if (isClass(o, "string")) {
                // The text is cut to 255 bytes and made a symbol, because the leaf keeps only the
                // atom and this buffer is gone once the case ends.
                char text[256];
                std::snprintf(text, sizeof text, "%s", string_getptr(reinterpret_cast<t_string*>(o)));
                atom_setsym(&shown, gensym(text));
                branch->addSubItem(new LeafItem(n, shown));
            } else {
                char text[256];
                std::snprintf(text, sizeof text, "<%s>", object_classname(o)->s_name);
                atom_setsym(&shown, gensym(text));
                branch->addSubItem(new LeafItem(n, shown));
            }
            break;
        }
        case A_LONG:
        case A_FLOAT:
        case A_SYM:
            branch->addSubItem(new LeafItem(n, a));
            break;
        default:
            break;
        }
    }
}

// Adds one row or branch per key, in the dictionary's own key order, and recurses into nested
// dictionaries. A null dictionary, or one whose keys cannot be fetched, adds nothing.
void addDictionary(juce::TreeViewItem* parent, t_dictionary* d)
{
    long n = 0;
    t_symbol** keys = nullptr;
    if (!d || dictionary_getkeys_ordered(d, &n, &keys) != QOR_ERR_NONE)
        return;
    for (long i = 0; i < n; ++i) {
        t_atom a;
        // A key whose value cannot be read is passed over, and the rest are still shown.
        if (dictionary_getatom(d, keys[i], &a) != QOR_ERR_NONE)
            continue;
        const juce::String label = juce::String::fromUTF8(keys[i]->s_name);
        switch (atom_gettype(&a)) {
        case A_OBJ: {
            auto* o = static_cast<t_object*>(atom_getobj(&a));
            if (isClass(o, "dictionary")) {
                auto* branch = new BranchItem(label);
                parent->addSubItem(branch);
                addDictionary(branch, reinterpret_cast<t_dictionary*>(o));
            } else if (isClass(o, "atomarray")) {
                addArray(parent, label, o, a);
            } else {
                warn("unknown dictionary element type %s", o ? object_classname(o)->s_name : "null");
            }
            break;
        }
        case A_LONG:
        case A_FLOAT:
        case A_SYM:
            parent->addSubItem(new LeafItem(label, a));
            break;
        default:
            break;
        }
    }
    // The key list was allocated for this call and is given back with the same count; the labels
    // were already copied into the rows.
    dictionary_freekeys(d, n, keys);
}

// The tree for one patcher view. The tree view does not own its root item, so the component holds
// the root itself and keeps it alive for as long as the tree uses it.
class DictionaryViewComponent : public juce::Component {
public:
    explicit DictionaryViewComponent(t_object* box) : owner(box), root(std::make_unique<BranchItem>("root"))
    {
        tree.setIndentSize(24);
        tree.setOpenCloseButtonsVisible(false);
        // New branches start open, so a freshly built tree shows every level. The root is hidden
        // and serves only to hold the top-level rows.
        tree.setDefaultOpenness(true);
        tree.setRootItemVisible(false);
        tree.setMultiSelectEnabled(false);
        tree.setRootItem(root.get());
        root->setOpen(true);
        addAndMakeVisible(tree);
    }
    // Takes the root out of the tree before either member is destroyed, so the tree is not left
    // pointing at a deleted item.
    ~DictionaryViewComponent() override { tree.setRootItem(nullptr); }
    void paint(juce::Graphics&) override {}
    void resized() override { tree.setBounds(getLocalBounds()); }
    // Throws all rows away and builds new ones, so branches the user closed are open again and the
    // view returns to the top. A null dictionary leaves an empty tree.
    void regenerate(t_dictionary* d)
    {
        root->clearSubItems();
        if (d)
            addDictionary(root.get(), d);
        root->treeHasChanged();
        tree.getViewport()->setViewPosition(0, 0);
    }
    t_object* owner;
    std::unique_ptr<BranchItem> root;
    juce::TreeView tree;
};

// The box structure has to stay the first member, since pointers to the box are cast to this type
// and back. The handedover flag says who holds the reference on dict, so the two must change
// together.
struct t_dict_view {
    t_jbox b;
    std::vector<juce::Component::SafePointer<DictionaryViewComponent>>* views;
    t_dictionary* dict;
    // The last name that led to a dictionary. It is kept when the box lets go of that dictionary,
    // so a later bang can look the name up again.
    t_symbol* name;
    long handedover;   // 1: given by "setdictionary", not ours to release
};

t_class* s_dictview_class = nullptr;

// Entries whose component was deleted by its view have turned null and are skipped; they stay in
// the list.
void rebuild(t_dict_view* x)
{
    for (auto& c : *x->views)
        if (c)
            c->regenerate(x->dict);
}

// Detaches before releasing, because the release may free the dictionary and the detach still
// needs it. It reads handedover to decide whether there is a reference to give back, so callers
// must change that flag only after this call. With no dictionary it does nothing.
void letgo(t_dict_view* x)
{
    if (x->dict) {
        object_detach_byptr(x, x->dict);
        if (!x->handedover)
            object_release(x->dict);
    }
    x->dict = nullptr;
}

// On the main thread: the named dictionary becomes the one shown.
void dict_doview_dictionary(t_dict_view* x, t_symbol* name, short, t_atom*)
{
    // The lookup returns a reference that lasts for this function only and is given back at the
    // end; it keeps the dictionary alive while the old one is let go. When the name is not found,
    // the box goes on showing what it had.
    t_dictionary* d = dictobj_findregistered_retain(name);
    if (!d) {
        object_error(&x->b.b_ob, "no dictionary named %s", name->s_name);
        return;
    }
    // A dictionary that was handed over is taken again even if it is the same one, since the box
    // now needs a reference of its own. When it is already held by name, only the rows are
    // rebuilt.
    if (d != x->dict || x->handedover) {
        letgo(x);
        x->dict = d;
        x->handedover = 0;
        object_retain(d);
        object_attach_byptr_register(x, d, gensym("box"));
    }
    x->name = name;
    rebuild(x);
    dictobj_release(d);
}

// A missing name becomes the empty symbol, so the deferred function can always read the name's
// text for its error message.
void dict_view_dictionary(t_dict_view* x, t_symbol* name)
{
    defer(x, as_method(dict_doview_dictionary), name ? name : gensym(""), 0, nullptr);
}

// Looks the name up afresh, so a different dictionary registered under it since then replaces the
// one shown. A handed-over dictionary has no name to follow, so a bang leaves it alone.
void dict_view_bang(t_dict_view* x)
{
    if (x->name && !x->handedover)
        defer(x, as_method(dict_doview_dictionary), x->name, 0, nullptr);
}

// Uses whatever dictionary the box holds when this runs, which may differ from the one that sent
// the notice.
void dict_view_rebuild_deferred(t_dict_view* x, t_symbol*, short, t_atom*)
{
    rebuild(x);
}

// On the main thread, after the dictionary shown by name was let go by its
// owner: still registered under the name, it stays shown; otherwise the box
// lets go of it and shows no dictionary (or the one now bearing the name).
void dict_view_recheck(t_dict_view* x, t_symbol*, short argc, t_atom* argv)
{
    // The argument is only compared as an address. If the box has moved on to another dictionary
    // in the meantime, the notice no longer concerns it.
    if (argc < 1 || x->handedover || !x->dict || x->dict != atom_getobj(argv))
        return;
    // Only the identity matters here, so the reference is given back at once. If the result is the
    // dictionary shown, the box's own reference still holds it; if it is another,
    // dict_doview_dictionary looks it up again.
    t_dictionary* named = x->name ? dictobj_findregistered_retain(x->name) : nullptr;
    if (named)
        dictobj_release(named);
    if (named == x->dict)
        return;
    letgo(x);
    if (named)
        dict_doview_dictionary(x, x->name, 0, nullptr);
    else
        rebuild(x);
}

// The giver keeps ownership and must keep the dictionary alive until the box is given another or
// gets its "free" notice. Letting go comes before the flag is set, or a reference held on a
// dictionary found by name would never be released. Null empties the view.
void dict_view_setdictionary(t_dict_view* x, t_dictionary* d)
{
    QOR_ASSERT_MAIN_THREAD();
    letgo(x);
    x->dict = d;
    x->handedover = 1;
    if (d)
        object_attach_byptr_register(x, d, gensym("box"));
    rebuild(x);
}

t_errorcode dict_view_notify(t_dict_view* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    // A change may be reported from another thread or halfway through an edit, so the rows are not
    // rebuilt here but through a deferred call. A dictionary shown by name goes through the lookup
    // again.
    if (sender && sender == x->dict && msg == gensym("modified")) {
        if (x->handedover)
            defer(x, as_method(dict_view_rebuild_deferred), nullptr, 0, nullptr);
        else
            dict_view_bang(x);
        return QOR_ERR_NONE;
    }
    if (sender && sender == x->dict && msg == gensym("free")) {
        // Its owner let go while our reference still holds it: once that
        // owner is done, look again whether the name still leads to it
        // (not from inside its own notice, which our release could free).
        if (!x->handedover && !object_canfree(x->dict)) {
            t_atom a;
            atom_setobj(&a, x->dict);
            defer_low(x, as_method(dict_view_recheck), nullptr, 1, &a);
            return QOR_ERR_NONE;
        }
        x->dict = nullptr;   // going away: nothing to release or detach
        rebuild(x);
        return QOR_ERR_NONE;
    }
    return jbox_notify(&x->b, s, msg, sender, data);
}

// The view takes over the component and deletes it, while the box keeps only a safe pointer. The
// component is filled here because earlier rebuilds reached only the components existing then.
void dict_view_newpatcherview(t_dict_view* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!view)
        return;
    auto* c = new DictionaryViewComponent(&x->b.b_ob);
    c->setVisible(true);
    object_method(view, gensym("setcontainedcomponent"), &x->b.b_ob, c);
    juce::Component::SafePointer<DictionaryViewComponent> kept(c);
    x->views->push_back(kept);
    c->regenerate(x->dict);
}

// Showing, hiding and freeing a view need no work from the box: the safe pointer turns null by
// itself when the view deletes the component.
void dict_view_nothing(t_dict_view*, t_object*) {}

void* dict_view_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d)
        return nullptr;
    auto* x = static_cast<t_dict_view*>(object_alloc(s_dictview_class));
    if (!x)
        return nullptr;
    // These fields are set before jbox_new, because its failure frees the object and
    // dict_view_free then reads all of them.
    qor::members_new(x->views);
    x->dict = nullptr;
    x->name = gensym("");
    x->handedover = 0;
    if (jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOFRAME | BOXFLAG_GROWBOTH, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;   // the box is its own first inlet
    attr_dictionary_process(x, d);
    jbox_ready(&x->b);
    return x;
}

void dict_view_free(t_dict_view* x)
{
    jbox_free(&x->b);
    letgo(x);
    qor::members_free(x->views);   // the views own and delete the components
}

}  // namespace

// --- dvwindow ----------------------------------------------------------------------------

namespace {

// Patcher, view and box are filled when the window opens and cleared together when it goes, so a
// null patcher means no window. The dictionary lives on through closing and reopening.
struct t_dvwindow {
    t_object ob;
    t_object* patcher;
    t_object* view;
    t_object* box;
    t_dictionary* dict;   // owned
};

t_class* s_dvwindow_class = nullptr;
double s_rect[4] = {0, 0, 0, 0};   // the last resized window's rectangle

void* dvwindow_new(void)
{
    auto* x = static_cast<t_dvwindow*>(object_alloc(s_dvwindow_class));
    if (!x)
        return nullptr;
    x->patcher = nullptr;
    x->view = nullptr;
    x->box = nullptr;
    x->dict = dvwindow_sampledictionary();
    return x;
}

// The patcher goes before the dictionary, since the box inside it shows that dictionary without a
// reference of its own. Detaching and clearing the fields first keeps the patcher's "free" notice
// from coming back to an object being torn down.
void dvwindow_free(t_dvwindow* x)
{
    if (x->patcher) {
        t_object* p = x->patcher;
        object_detach_byptr(x, p);
        if (x->view)
            object_detach_byptr(x, x->view);
        x->patcher = x->view = x->box = nullptr;
        object_free(p);
    }
    if (x->dict)
        object_free(x->dict);
    x->dict = nullptr;
}

void dvwindow_createpatcher(t_dvwindow* x)
{
    // A width of 0 means no window has been resized yet, and 200 200 600 400 is used. After a
    // window had the rectangle 50 60 800 500, the next one made, by any dvwindow, opens there.
    const bool stored = s_rect[2] != 0;
    const double r[4] = {stored ? s_rect[0] : 200, stored ? s_rect[1] : 200, stored ? s_rect[2] : 600,
                         stored ? s_rect[3] : 400};
    t_dictionary* d = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title %s @presentation 0 @toolbarid 0", r[0],
                                         r[1], r[2], r[3], mayquote(str_tr("Dictionary")));
    if (!d)
        return;
    t_atom a;
    atom_setobj(&a, d);
    auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    object_free(d);
    if (!p) {
        object_error(&x->ob, "cannot make the dictionary window");
        return;
    }
    object_attr_setlong(p, gensym("locked"), 1);
    object_attr_setlong(p, gensym("enablehscroll"), 0);
    object_attr_setlong(p, gensym("enablevscroll"), 0);
    // Attached so that dvwindow_notify hears when the patcher is freed and can clear the pointers
    // to it.
    object_attach_byptr_register(x, p, gensym("nobox"));
    x->patcher = p;
    x->box = newobject_sprintf(p, "@qorclass dictionaryview @patching_rect 0 0 100 100");
    if (x->box)
        object_method(x->box, gensym("setdictionary"), x->dict);
    object_method(p, gensym("vis"));
    x->view = jpatcher_get_firstview(p);
    if (x->view)
        object_attach_byptr(x, x->view);
    if (x->box) {
        // The box is to fill the window. It starts from the requested size and takes the view's
        // real size when that can be read and is positive: 600 by 400 asked for and 600 by 378
        // obtained gives a box of 600 by 378.
        t_rect box = {0, 0, r[2], r[3]};
        double vr[4] = {0, 0, 0, 0};
        if (x->view && object_attr_getdouble_array(x->view, gensym("rect"), 4, vr) == 4 && vr[2] > 0 && vr[3] > 0) {
            box.width = vr[2];
            box.height = vr[3];
        }
        jbox_set_patching_rect(x->box, &box);
    }
}

// One window per object: a second double click brings the open one to the front. If making the
// window failed, the patcher is still null and the next double click tries again.
void dvwindow_dblclick(t_dvwindow* x)
{
    if (!x->patcher)
        dvwindow_createpatcher(x);
    else
        object_method(x->patcher, gensym("front"));
}

void dvwindow_doread(t_dvwindow* x, t_symbol* name, short, t_atom*)
{
    char file[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    // JSON files; a ".json" file whose kind is not known as JSON is still
    // found by its name (reading it as a dictionary is the test)
    t_fourcc kinds[2] = {(t_fourcc('J') << 24) | (t_fourcc('S') << 16) | (t_fourcc('O') << 8) | t_fourcc('N'),
                         (t_fourcc('T') << 24) | (t_fourcc('E') << 16) | (t_fourcc('X') << 8) | t_fourcc('T')};
    if (!name || !name->s_name[0]) {
        if (open_dialog(file, &path, &type, kinds, 2) != 0)
            return;   // cancelled
    } else {
        // The search may rewrite the file name it is given, so it works on a copy and the symbol's
        // text stays untouched.
        std::snprintf(file, sizeof file, "%s", name->s_name);
        if (locatefile_extended(file, &path, &type, kinds, 1) != 0 &&
            locatefile_extended(file, &path, &type, nullptr, 0) != 0) {
            object_error(&x->ob, "%s: can't find file", name->s_name);
            return;
        }
    }
    t_dictionary* d = nullptr;
    // Until the file has been read successfully nothing in the object has changed, so a failure
    // leaves the old dictionary in place and on show.
    if (dictionary_read(file, path, &d) != QOR_ERR_NONE || !d) {
        object_error(&x->ob, "%s: cannot read it as a dictionary", file);
        return;
    }
    // a window already open shows the new one at once; the old one is freed
    // only once the box has let go of it
    t_dictionary* old = x->dict;
    x->dict = d;
    if (x->box)
        object_method(x->box, gensym("setdictionary"), x->dict);
    if (old)
        object_free(old);
}

void dvwindow_read(t_dvwindow* x, t_symbol* name)
{
    defer(x, as_method(dvwindow_doread), name ? name : gensym(""), 0, nullptr);
}

// Follows the window's life and size. When the patcher is freed, only the view is detached and the
// three pointers are cleared, so the next double click makes a new window.
t_errorcode dvwindow_notify(t_dvwindow* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (sender && sender == x->patcher && msg == gensym("free")) {
        if (x->view)
            object_detach_byptr(x, x->view);
        x->patcher = x->view = x->box = nullptr;
    } else if (sender && sender == x->view && msg == gensym("attr_modified") && data) {
        auto* attrname = static_cast<t_symbol*>(object_method(data, gensym("getname")));
        if (attrname == gensym("rect")) {
            double vr[4] = {0, 0, 0, 0};
            if (object_attr_getdouble_array(x->view, gensym("rect"), 4, vr) == 4) {
                // The whole rectangle is remembered for the next window, but the box takes only
                // its size: 50 60 800 500 places the box at 0 0 with 800 by 500.
                for (int i = 0; i < 4; ++i)
                    s_rect[i] = vr[i];
                if (x->box) {
                    t_rect box = {0, 0, vr[2], vr[3]};
                    jbox_set_patching_rect(x->box, &box);
                }
            }
        }
    }
    return QOR_ERR_NONE;
}

// Appends the entries in the order given and returns a dictionary the caller owns. Each value is
// copied first, because the list's entries are constant and the append takes a pointer to a
// changeable atom.
t_dictionary* subdict(std::initializer_list<std::pair<const char*, t_atom>> entries)
{
    t_dictionary* d = dictionary_new();
    for (const auto& [key, value] : entries) {
        t_atom v = value;
        dictionary_appendatom(d, gensym(key), &v);
    }
    return d;
}

t_atom longAtom(t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    return a;
}
t_atom floatAtom(double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    return a;
}
t_atom symAtom(const char* s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
t_atom objAtom(void* o)
{
    t_atom a;
    atom_setobj(&a, o);
    return a;
}

}  // namespace

QOR_BEGIN_C

t_dictionary* dvwindow_sampledictionary(void)
{
    // Built from the inside out, each part being handed to the dictionary or array that contains
    // it, so the caller has only the outermost one to free.
    t_atom exciting[2] = {objAtom(subdict({{"battleship", symAtom("fever")}})), longAtom(38)};
    t_dictionary* hockey = subdict({{"slapshot", longAtom(100)}});
    t_atomarray* both = atomarray_new(2, exciting);
    atomarray_flags(both, ATOMARRAY_FLAG_FREECHILDREN);   // the dictionary in it goes with it
    dictionary_appendatomarray(hockey, gensym("exciting"), reinterpret_cast<t_object*>(both));
    t_atom bruno[4] = {longAtom(1), symAtom("foo"), floatAtom(66.5), longAtom(-1)};
    t_dictionary* lunch = subdict({{"special", symAtom("waffles")}, {"ismainmeal", longAtom(0)}});
    dictionary_appenddictionary(lunch, gensym("hockey"), reinterpret_cast<t_object*>(hockey));
    // This array holds only numbers and a symbol, so it needs no flag for freeing children, and
    // the view shows it as a single row.
    dictionary_appendatomarray(lunch, gensym("bruno"), reinterpret_cast<t_object*>(atomarray_new(4, bruno)));
    t_dictionary* food = subdict({{"breakfast", symAtom("eggs")}, {"calories", longAtom(100)}, {"quality", symAtom("poor")}});
    dictionary_appenddictionary(food, gensym("lunch"), reinterpret_cast<t_object*>(lunch));
    dictionary_appendsym(food, gensym("dinner"), gensym("rice"));
    t_dictionary* d = subdict({{"orphan", symAtom("billy")}, {"height", longAtom(45)}});
    dictionary_appenddictionary(d, gensym("food"), reinterpret_cast<t_object*>(food));
    dictionary_appendlong(d, gensym("sports"), 19);
    return d;
}

// The class name is checked before the cast, so null or an object of another class gives null.
// Null also comes back while no window is open.
t_object* dvwindow_getpatcher(t_object* x)
{
    return x && object_classname(x) == gensym("dvwindow") ? reinterpret_cast<t_dvwindow*>(x)->patcher : nullptr;
}

// The dictionary still belongs to the object, and a later "read" frees it, so the pointer should
// not be kept across one.
t_dictionary* dvwindow_getdictionary(t_object* x)
{
    return x && object_classname(x) == gensym("dvwindow") ? reinterpret_cast<t_dvwindow*>(x)->dict : nullptr;
}

t_object* dvwindow_getbox(t_object* x)
{
    return x && object_classname(x) == gensym("dvwindow") ? reinterpret_cast<t_dvwindow*>(x)->box : nullptr;
}

// Defines both classes once; a second call returns at the first line, as the class pointer is set
// by then.
void dictionaryview_initclass(void)
{
    if (s_dictview_class)
        return;
    t_class* c = class_new("dict.view", as_method(dict_view_new), as_method(dict_view_free), sizeof(t_dict_view),
                           nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(dict_view_dictionary), "dictionary", A_SYM, 0);
    class_addmethod(c, as_method(dict_view_bang), "bang", 0);
    class_addmethod(c, as_method(dict_view_setdictionary), "setdictionary", A_CANT, 0);
    class_addmethod(c, as_method(dict_view_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(dict_view_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(dict_view_nothing), "patcherview_vis", A_CANT, 0);
    class_addmethod(c, as_method(dict_view_nothing), "patcherview_invis", A_CANT, 0);
    class_addmethod(c, as_method(dict_view_nothing), "freepatcherview", A_CANT, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100. 100.");
    class_register(gensym("box"), c);
    // The window's script asks for its box as "dictionaryview", so this second name has to exist
    // before a dvwindow is opened.
    class_alias(c, gensym("dictionaryview"));
    s_dictview_class = c;

    t_class* w = class_new("dvwindow", as_method(dvwindow_new), as_method(dvwindow_free), sizeof(t_dvwindow),
                           nullptr, 0);
    class_addmethod(w, as_method(dvwindow_dblclick), "dblclick", A_CANT, 0);
    class_addmethod(w, as_method(dvwindow_read), "read", A_DEFSYM, 0);
    class_addmethod(w, as_method(dvwindow_notify), "notify", A_CANT, 0);
    class_register(gensym("box"), w);
    s_dvwindow_class = w;
}

QOR_END_C

namespace qor::dictview {

namespace {
// Walks depth first and indents two spaces per level, whether branches are open or closed. In the
// sample dictionary "food" has no indent, "lunch" below it two spaces and "hockey" below that
// four.
void collect(const juce::TreeViewItem& item, int depth, std::vector<std::string>& out)
{
    for (int i = 0; i < item.getNumSubItems(); ++i) {
        const juce::TreeViewItem* sub = item.getSubItem(i);
        std::string row(static_cast<size_t>(depth) * 2, ' ');
        if (const auto* leaf = dynamic_cast<const LeafItem*>(sub))
            row += (leaf->text + ": " + leaf->valueText()).toStdString();
        else if (const auto* branch = dynamic_cast<const BranchItem*>(sub))
            row += branch->text.toStdString();
        out.push_back(row);
        collect(*sub, depth + 1, out);
    }
}
}  // namespace

// The root gives no row of its own, so its direct children start at depth 0.
std::vector<std::string> rowsOf(const juce::TreeViewItem& root)
{
    std::vector<std::string> out;
    collect(root, 0, out);
    return out;
}

// Searches from the newest component back and returns the first still alive. The answer is null
// for another class of object or when no view shows the box, and the tree lives only as long as
// that view keeps its component.
juce::TreeView* treeOf(t_object* box)
{
    if (!box || object_classname(box) != gensym("dict.view"))
        return nullptr;
    auto* x = reinterpret_cast<t_dict_view*>(box);
    for (auto it = x->views->rbegin(); it != x->views->rend(); ++it)
        if (*it)
            return &(*it)->tree;
    return nullptr;
}

}  // namespace qor::dictview
