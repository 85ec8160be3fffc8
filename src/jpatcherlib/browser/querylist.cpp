// The "querylist" box, its shared sections and its list component. Main
// thread only.
#include "jpatcherlib/browser/querylist.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/browser/QueryListComponent.h"
#include "jpatcherlib/browser/obc.h"
#include "jpatcherlib/browser/querykind.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/view/containedcomponent.h"
#include "qor/qor.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// Shows thirteen named sections of rows that are built once, with the first box, and shared by all
// boxes of this class. A filter message marks the rows, refills each section's shown list and
// refreshes that box's component; QueryList then answers the component's questions from those
// lists, with section addresses as opaque references. Since the sections are shared, a filter or
// open state set through one box changes what the others read, while the kept texts and attributes
// are per box. A new view runs an empty filter first, which fills the shown lists.
struct t_querysection {
    t_symbol* name = nullptr;
    long marked = 0;
    std::vector<t_objectinfo*> rows;
    std::vector<t_objectinfo*> shown;   // the marked rows, in order
    char open = 0;
    char showsall = 0;
};

// The box must stay the first member, because t_object pointers are cast straight to t_querylist.
struct t_querylist {
    t_jbox b;
    // Turns null by itself when the component is deleted elsewhere, so users test getComponent()
    // each time and do not keep the raw pointer.
    juce::Component::SafePointer<QueryListComponent>* component;
    // The size of both texts is repeated as the limit in keep(); change them together.
    char contains[64];
    char startswith[64];
    t_symbol* selectedname;
    t_symbol* fontname;
    double scrollpos;
};

const char* const k_sections[] = {"objects", "abstractions", "dsp code generator", "zobrin code generator",
                                  "zobrin abstractions", "kux abstractions", "poly abstractions", "pfft abstractions",
                                  "clippings", "patchers", "live", "midi", "audio"};
// Must equal the number of names above, because the section vector is indexed up to this count
// without asking its size.
constexpr int k_numSections = 13;

t_class* s_querylist_class = nullptr;
// Guards s_sections, which is null until the first box is made; functions that can run earlier
// test this first.
bool s_built = false;
std::vector<t_querysection*>* s_sections = nullptr;

t_querysection* sec (void* s) { return static_cast<t_querysection*> (s); }

// A section asks a query kind made by its name for its rows ("get": a count
// and arrays of names and roles); such a kind answers nothing.
void buildSections()
{
    if (s_built)
        return;
    s_built = true;
    s_sections = new std::vector<t_querysection*>;
    for (const char* n : k_sections)
    {
        auto* s = new t_querysection;
        s->name = gensym (n);
        s_sections->push_back (s);
        t_querykind* k = querykind_new (s->name, nullptr, nullptr);
        long count = 0;
        t_symbol** names = nullptr;
        t_symbol** roles = nullptr;
        // Asks only when the kind has such a method; otherwise names stays null and the loop below
        // adds no rows.
        if (k != nullptr && zgetfn (&k->q_ob, gensym ("get")) != nullptr)
            object_method (&k->q_ob, gensym ("get"), &count, &names, &roles);
        for (long i = 0; names != nullptr && i < count; ++i)
        {
            t_symbol* role = roles != nullptr ? roles[i] : gensym ("");
            // These two sections replace whatever role the kind reported with a fixed one of their
            // own.
            if (s->name == gensym ("pfft abstractions"))
                role = gensym ("pfft_patcher");
            else if (s->name == gensym ("poly abstractions"))
                role = gensym ("poly_patcher");
            if (t_objectinfo* r = objectinfo_new (names[i], role, nullptr, nullptr))
                s->rows.push_back (r);
        }
        // Frees the arrays only; the symbols in them are used on by the rows.
        sysmem_freeptr (names);
        sysmem_freeptr (roles);
        if (k != nullptr)
            object_free (k);
    }
}

// Marks the rows whose name passes; the last run decides.
void performFilter (t_querylist* x, const char* text, bool startsWith)
{
    if (! s_built)
        return;
    // Each run starts afresh from all rows, so a startswith and a contains filter do not add up.
    const size_t n = std::strlen (text);
    for (t_querysection* s : *s_sections)
    {
        s->shown.clear();
        for (t_objectinfo* r : s->rows)
        {
            const char* name = r->i_name ? r->i_name->s_name : "";
            // Empty text passes every row. With "mid", "midiin" passes both ways, while "xmidi"
            // passes only the contains test; upper and lower case differ.
            const bool pass = n == 0 || (startsWith ? std::strncmp (name, text, n) == 0 : std::strstr (name, text) != nullptr);
            r->i_marked = pass ? 1 : 0;
            if (pass)
                s->shown.push_back (r);
        }
        // Kept equal to the size of shown, since the row count and the header's visibility are
        // read from it.
        s->marked = static_cast<long> (s->shown.size());
    }
    // There is no component while the box has no view; the marks are set all the same.
    if (QueryListComponent* c = x->component->getComponent())
        c->refresh();
}

void keep (char* dest, t_symbol* s)
{
    std::snprintf (dest, 64, "%s", s != nullptr ? s->s_name : "");   // at most 63 characters
}

void querylist_startswith (t_querylist* x, t_symbol*, long ac, t_atom* av)
{
    // A missing argument or one that is not a symbol counts as empty text, which shows all rows
    // again.
    keep (x->startswith, ac > 0 && atom_gettype (av) == A_SYM ? atom_getsym (av) : gensym (""));
    performFilter (x, x->startswith, true);
}

void querylist_contains (t_querylist* x, t_symbol*, long ac, t_atom* av)
{
    keep (x->contains, ac > 0 && atom_gettype (av) == A_SYM ? atom_getsym (av) : gensym (""));
    performFilter (x, x->contains, false);
}

void querylist_getcategories (t_querylist*, long* count, t_symbol*** names)
{
    if (count == nullptr || names == nullptr)
        return;
    *count = 0;
    *names = nullptr;
    // No box has been made yet, so the answer is an empty list.
    if (! s_built)
        return;
    *names = reinterpret_cast<t_symbol**> (sysmem_newptr (k_numSections * static_cast<long> (sizeof (t_symbol*))));
    // The count is still 0 here, so a failed allocation also reads as no categories. On success
    // the array is not kept by the box and is the caller's to free.
    if (*names == nullptr)
        return;
    for (int i = 0; i < k_numSections; ++i)
        (*names)[i] = (*s_sections)[static_cast<size_t> (i)]->name;
    *count = k_numSections;
}

void querylist_scrolltocategory (t_querylist* x, t_symbol* name)
{
    QueryListComponent* c = x->component->getComponent();
    if (c == nullptr || ! s_built)
        return;
    // Comparing pointers is enough because gensym gives the same symbol for the same text. An
    // unknown name scrolls nowhere.
    for (t_querysection* s : *s_sections)
        if (s->name == name)
            c->getList().scrollToSectionHeader (s);
}

void querylist_newpatcherview (t_querylist* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (view == nullptr)
        return;
    // Goes on with the component the handover returns, which need not be assumed to be the one
    // just made; null ends the set-up.
    auto* c = patcherview_handover (view, &x->b.b_ob, new QueryListComponent (&x->b.b_ob));
    if (c == nullptr)
        return;
    *x->component = c;
    // The empty text clears the kept startswith text as well as the marks; the kept contains text
    // stays but is not applied.
    t_atom a;
    atom_setsym (&a, gensym (""));
    querylist_startswith (x, nullptr, 1, &a);
}

// Only forgets the component; deleting it is not done here.
void querylist_freepatcherview (t_querylist* x, t_object*) { *x->component = nullptr; }
void querylist_nothing (t_querylist*, t_object*) {}

t_errorcode querylist_notify (t_querylist* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    return jbox_notify (&x->b, s, msg, sender, data);
}

void* querylist_new (t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg (argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* x = static_cast<t_querylist*> (object_alloc (s_querylist_class));
    if (x == nullptr)
        return nullptr;
    buildSections();
    // Has to precede jbox_new, because the failure path below frees the object and querylist_free
    // then releases this member.
    qor::members_new(x->component);
    x->contains[0] = x->startswith[0] = 0;
    x->selectedname = gensym ("");
    x->fontname = gensym ("");
    x->scrollpos = 0;
    if (jbox_new (&x->b, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOFRAME | BOXFLAG_GROWBOTH, argc, argv) != QOR_ERR_NONE)
    {
        object_free (x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // Runs after the defaults above, so that values saved in the dictionary win over them.
    attr_dictionary_process (x, d);
    jbox_ready (&x->b);
    return x;
}

void querylist_free (t_querylist* x)
{
    jbox_free (&x->b);
    qor::members_free(x->component);
}

// Row numbers count the shown rows, not all rows: if only the third of three rows passes the
// filter, it is row 0. Null section, negative row and row past the end all give null, which the
// callers below test for.
t_objectinfo* rowAt (void* s, int row)
{
    return s != nullptr && row >= 0 && row < static_cast<int> (sec (s)->shown.size()) ? sec (s)->shown[static_cast<size_t> (row)]
                                                                                       : nullptr;
}

} // namespace

// ---- model and component -------------------------------------------------------------------------

QueryList::~QueryList()
{
    if (drag != nullptr)
        object_free (drag);
}

int QueryList::getNumSections() { return s_built ? k_numSections : 0; }
void* QueryList::getSectionAtIndex (int i) { return s_built && i >= 0 && i < k_numSections ? (*s_sections)[static_cast<size_t> (i)] : nullptr; }
bool QueryList::isSectionOpen (void* s) { return s && sec (s)->open; }
void QueryList::sectionSetOpen (void* s, bool open) { if (s) sec (s)->open = open ? 1 : 0; }
bool QueryList::sectionShowsAll (void* s) { return s && sec (s)->showsall; }
void QueryList::sectionSetShowsAll (void* s, bool all) { if (s) sec (s)->showsall = all ? 1 : 0; }
bool QueryList::isSectionHeaderVisible (void* s) { return s && sec (s)->marked > 0; }
int QueryList::getNumRowsForSection (void* s) { return s ? static_cast<int> (sec (s)->marked) : 0; }
juce::String QueryList::getSectionHeaderName (void* s) { return s ? juce::String::fromUTF8 (sec (s)->name->s_name) : juce::String(); }

// The image is left as it is, and for an invalid row so are the name and description.
void QueryList::getSectionItem (void* s, int row, juce::Image&, juce::String& name, juce::String& description)
{
    if (t_objectinfo* r = rowAt (s, row))
    {
        name = juce::String::fromUTF8 (r->i_name->s_name);
        description = r->i_digest ? juce::String::fromUTF8 (r->i_digest->s_name) : juce::String();
    }
}

void QueryList::sectionItemDoubleClicked (void* s, int row, const juce::MouseEvent&)
{
    t_objectinfo* r = rowAt (s, row);
    if (r == nullptr)
        return;
    t_object* d = jdrag_new();
    if (d == nullptr)
        return;
    jdrag_addsource (d, &r->i_ob, nullptr);
    // The old drag goes only after the new one exists, so a failed jdrag_new leaves the model with
    // its previous drag.
    if (drag != nullptr)
        object_free (drag);
    drag = d;
    // The model goes on owning d after the notification and frees it with the next drag or in its
    // destructor, so a receiver must not free it.
    object_notify (box, gensym ("fakedrag"), d);
}

void QueryList::selectedRowsChangedInSection (void* s, int row)
{
    // An invalid row, such as -1 for no selection, keeps the last selected name.
    if (t_objectinfo* r = rowAt (s, row))
        object_attr_setsym (box, gensym ("selectedname"), r->i_name);
}

juce::String QueryList::getSectionDragSourceDescription (void* s, const juce::SparseSet<int>& rows)
{
    // Only the first selected row is dragged: a selection of rows 2 and 5 gives row 2.
    t_objectinfo* r = rows.isEmpty() ? nullptr : rowAt (s, rows[0]);
    if (r == nullptr)
        return {};
    t_object* d = jdrag_new();
    if (d == nullptr)
        return {};
    jdrag_addsource (d, &r->i_ob, nullptr);
    if (drag != nullptr)
        object_free (drag);
    // Kept by the model beyond this call, since only the text made from it is returned to the list
    // box.
    drag = d;
    return juce::String::fromUTF8 (jdrag_tostring (d));
}

// The list is given the model's address, so the model has to live as long as the list.
QueryListComponent::QueryListComponent (t_object* box) : model (box), list ("query list", &model)
{
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);
}

void QueryListComponent::refresh()
{
    // Lets the list read the new row counts before it repaints; a repaint alone would draw with
    // the old ones.
    list.updateContent();
    list.repaint();
}

QueryListComponent* querylist_getcomponent (t_object* box)
{
    // The class name is tested before the cast, so a box of another class gives null and is not
    // read as a t_querylist.
    return box != nullptr && object_classname (box) == gensym ("querylist")
               ? reinterpret_cast<t_querylist*> (box)->component->getComponent()
               : nullptr;
}

int querylist_sectioncount() { return s_built ? k_numSections : 0; }

// Internal for tests: the kept filter texts.
const char* querylist_containstext (t_object* box) { return reinterpret_cast<t_querylist*> (box)->contains; }

QOR_BEGIN_C

void querylist_initclass (void)
{
    if (s_querylist_class != nullptr)
        return;
    // buildSections makes querykind objects with the first box, so their class is set up before
    // this one can be used.
    querykind_initclass();
    obc_initclass();
    t_class* c = class_new ("querylist", as_method (querylist_new), as_method (querylist_free), sizeof (t_querylist),
                            nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, 0);
    class_addmethod (c, as_method (querylist_notify), "notify", A_CANT, 0);
    class_addmethod (c, as_method (querylist_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod (c, as_method (querylist_freepatcherview), "freepatcherview", A_CANT, 0);
    // Registered with an empty handler, because showing or hiding a view changes nothing in the
    // box.
    class_addmethod (c, as_method (querylist_nothing), "patcherview_vis", A_CANT, 0);
    class_addmethod (c, as_method (querylist_nothing), "patcherview_invis", A_CANT, 0);
    class_addmethod (c, as_method (querylist_startswith), "perform_filter_startswith", A_GIMME, 0);
    class_addmethod (c, as_method (querylist_contains), "perform_filter_contains", A_GIMME, 0);
    class_addmethod (c, as_method (querylist_getcategories), "getcategories", A_CANT, 0);
    class_addmethod (c, as_method (querylist_scrolltocategory), "scrolltocategory", A_CANT, 0);
    // These three attributes read and write the struct fields by offset with no accessor of their
    // own, so field types and the types named here must agree.
    class_addattr (c, attr_offset_new ("selectedname", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_querylist, selectedname)));
    class_addattr (c, attr_offset_new ("fontname", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_querylist, fontname)));
    class_addattr (c, attr_offset_new ("scrollpos", gensym ("float64"), 0, nullptr, nullptr, offsetof (t_querylist, scrollpos)));
    class_attr_addattr_parse (c, "patching_rect", "default", gensym ("float64"), 0, "0. 0. 100. 100.");
    class_register (gensym ("box"), c);
    s_querylist_class = c;
}

QOR_END_C
