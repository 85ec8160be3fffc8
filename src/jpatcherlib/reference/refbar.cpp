// The reference list box: sections from a categories dictionary, the contains
// and starts-with filters, the list model's answers and the selection.
#include "jpatcherlib/reference/refbar.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/files/database.h"
#include "core/files/pathcache_db.h"
#include "jpatcherlib/browser/obc.h"
#include "jpatcherlib/patcher/refpage.h"
#include "jpatcherlib/view/containedcomponent.h"
#include "juceext/QorLookAndFeel.h"
#include "qor/qor.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_xml.h"

using qor::as_method;

namespace {

constexpr size_t kFilterSize = 64;   // a filter text keeps at most 63 bytes

// Names, kinds and digests are symbols, so they are compared by pointer and not freed with the
// row. `marked` holds the answer of the last filter. A new row starts unmarked, so it shows in a
// list only after a filter has run over it.
struct Row {
    t_symbol* name;
    t_symbol* ns;
    t_symbol* kind;
    t_symbol* digest;   // null: none
    bool marked;
};

// Each section is allocated on its own because its address is the handle that the list passes back
// to the model as `void*`. `visible` must equal the number of marked rows in `items`: the list
// asks for that many rows and `refbar::row` finds them by counting marks.
struct CatInfo {
    t_symbol* name;
    t_symbol* label;
    long visible = 0;
    std::vector<Row> items;
    char open = 1;
    char showsall = 0;
};

// The box part has to stay the first member, because `rb` turns a `t_object*` straight into a
// `t_refbar*`. The memory comes from `object_alloc`, which runs no C++ constructors, so the
// vectors are held by pointer and made in `refbar_new`.
struct t_refbar {
    t_jbox b;
    // one component per view (the views own them); forgotten when a view goes
    std::vector<std::pair<t_object*, refbarComponent*>>* views;
    // The two filter texts are stored separately but do not combine. Either filter marks all rows
    // afresh, so the one that ran last decides what shows.
    char contains[kFilterSize];
    char startswith[kFilterSize];
    t_symbol* selectedname;
    t_symbol* fontname;
    double scrollpos;
    t_symbol* objectname;
    t_symbol* classnamespace;
    std::vector<CatInfo*>* sections;
    t_atom selecteditem[2];
};

t_class* s_refbar_class = nullptr;
t_refbar* rb(t_object* x) { return reinterpret_cast<t_refbar*>(x); }

// Deletes the sections whose addresses the lists use as handles. While views exist, a `refresh`
// has to follow before the lists ask the model again.
void clearSections(t_refbar* x)
{
    for (CatInfo* c : *x->sections)
        delete c;
    x->sections->clear();
}

// Symbols are unique per text, so comparing pointers is enough. Gives null for an unknown name.
CatInfo* findSection(t_refbar* x, t_symbol* name)
{
    for (CatInfo* c : *x->sections)
        if (c->name == name)
            return c;
    return nullptr;
}

// The file database, opened once by its name; null while this run has none.
t_database* seealsoDatabase()
{
    static t_database* db = nullptr;
    // Only a successful open is kept. After a failure `db` is null again, so the next call makes
    // another attempt instead of remembering the failure.
    if (!db && pathcache_db())
        if (db_open(gensym("__qor5db__"), nullptr, &db) != QOR_ERR_NONE)
            db = nullptr;
    return db;
}

// Whether the database holds an entry of that name in the role. The name goes
// in as an SQL literal, so quotes in it cannot change the query.
bool hasRole(t_database* db, t_symbol* name, const char* role)
{
    t_db_result* r = nullptr;
    const std::string literal = db_sqlliteral(name->s_name);
    // True needs both a query that succeeded and at least one record. A failed query counts as not
    // having the role.
    const bool found = db_query_silent(db, &r,
                                       "SELECT object_id FROM objects WHERE name = %s AND role_id_ext IN "
                                       "(SELECT role_id FROM roles WHERE rolename = '%s')",
                                       literal.c_str(), role)
                           == QOR_ERR_NONE
                       && r && db_result_numrecords(r) > 0;
    // The result is released whatever the answer was, since a query may leave one behind even when
    // no record matched.
    if (r)
        object_free(r);
    return found;
}

// The title of a tutorial or vignette: the "name" of the document's first
// "chapter" or "vignette" element; null when it cannot be read.
t_symbol* documentTitle(t_symbol* name, bool tutorial)
{
    // For the name "intro" this gives "intro.qortut.xml" for a tutorial and "intro.qorvig.xml" for
    // a vignette, the same endings that `objectinfo_open` uses.
    const std::string file = std::string(name->s_name) + (tutorial ? ".qortut.xml" : ".qorvig.xml");
    t_xmltree_document* doc = xmltree_document_new(nullptr, 0, nullptr);
    if (!doc)
        return nullptr;
    t_symbol* title = nullptr;
    t_atom a;
    atom_setsym(&a, gensym(file.c_str()));
    if (xmltree_document_read(doc, nullptr, 1, &a) == QOR_ERR_NONE)
        if (t_linklist* found = xmltree_document_getelementsbytagname(doc, gensym(tutorial ? "chapter" : "vignette")))
        {
            // Only the first matching element counts. Without an element, or without its "name"
            // attribute, `title` stays null and the caller keeps the digest it had.
            auto* first = static_cast<t_xmltree_element*>(linklist_getindex(found, 0));
            if (t_xmltree_attribute* at = first ? xmltree_element_getattributenode(first, gensym("name")) : nullptr)
            {
                long size = 0;
                char* text = nullptr;
                if (xmltree_node_getnodevalasstring(&at->a_node, &size, &text) == QOR_ERR_NONE && text)
                {
                    // The text becomes a symbol before its buffer is freed, so the returned title
                    // does not depend on the document or on the buffer.
                    title = gensym(text);
                    sysmem_freeptr(text);
                }
            }
            object_free(found);
        }
    object_free(doc);
    return title;
}

t_symbol* digestOf(t_dictionary* entry)
{
    t_symbol* digest = nullptr;
    // `strcmp` gives nonzero for a difference, so both tests must hold for a real digest. The two
    // placeholder texts count as no digest, while an empty digest is returned as it is, not as
    // null.
    if (entry && dictionary_getsym(entry, gensym("digest"), &digest) == QOR_ERR_NONE && digest
        && std::strcmp(digest->s_name, "TEXT HERE") && std::strcmp(digest->s_name, "TEXT_HERE"))
        return digest;
    return nullptr;
}


// Maps a section key to the kind of its rows, for example "methods" to "message". Other sections
// get the empty symbol, a kind that `objectinfo_open` ignores; see-also rows and category rows
// have theirs replaced afterwards.
t_symbol* kindFor(t_symbol* section)
{
    if (section == gensym("attributes"))
        return gensym("attribute");
    if (section == gensym("methods"))
        return gensym("message");
    if (section == gensym("objargs"))
        return gensym("argument");
    return gensym("");
}

// Builds one section from the dictionary stored under `key`. The box owns the result through
// `sections`; the returned pointer is only for adjusting the rows, as
// `refbar_dictionary_categories` does.
CatInfo* makeSection(t_refbar* x, t_dictionary* d, t_symbol* key, t_symbol* label)
{
    auto* c = new CatInfo;
    c->name = key;
    c->label = label;
    // The section joins the list before its contents are read, so a key with an unusable value
    // still appears among the categories and still has an owner.
    x->sections->push_back(c);
    t_object* value = nullptr;
    if (dictionary_getdictionary(d, key, &value) != QOR_ERR_NONE || !value
        || object_classname(value) != gensym("dictionary"))
        return c;   // not a dictionary: an empty section
    auto* items = reinterpret_cast<t_dictionary*>(value);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(items, &n, &keys);
    for (long i = 0; i < n; ++i)
    {
        if (keys[i] == gensym("OBJARG_NAME"))
            continue;
        // The row takes the box's namespace as it is now. A later double-click opens the row only
        // if this is null or "box".
        Row r {keys[i], x->classnamespace, kindFor(key), nullptr, false};
        t_object* item = nullptr;
        // An entry that is not a dictionary still makes a row, only without a digest.
        if (dictionary_getdictionary(items, keys[i], &item) == QOR_ERR_NONE && item
            && object_classname(item) == gensym("dictionary"))
            r.digest = digestOf(reinterpret_cast<t_dictionary*>(item));
        if (key == gensym("seealsos"))
        {
            // a see-also row is an object, a tutorial or a vignette, and a document gives its title
            t_objectinfo info {};
            info.i_name = r.name;
            info.i_digest = r.digest;
            objectinfo_getseealso_docinfo(&info);
            r.kind = info.i_kind;
            r.digest = info.i_digest;
        }
        c->items.push_back(r);
    }
    if (keys)
        dictionary_freekeys(items, n, keys);
    return c;
}

// The marks and counts live in the shared sections, so one change concerns every view of the box.
// Each list is told to read the model again.
void refresh(t_refbar* x)
{
    for (auto& v : *x->views)
        v.second->getList().updateContent();
}

void setFilter(char* buf, t_symbol* s)
{
    // cut on a character boundary so that the text stays valid
    const char* t = s ? s->s_name : "";
    size_t n = std::strlen(t);
    if (n > kFilterSize - 1)
    {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character sits at
        // bytes 62 and 63 of a 70-byte text, `n` starts at 63, finds a continuation byte there and
        // steps back to 62, so the whole character is dropped. If byte 63 starts a character, all
        // 63 bytes before it stay.
        n = kFilterSize - 1;
        while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(buf, t, n);
    buf[n] = 0;
}

// Marks every row from scratch and recounts each section, so no result of an earlier filter is
// carried over. The counts must be complete before `refresh`, because the lists read them at once.
template <typename Test>
void filter(t_refbar* x, Test matches)
{
    for (CatInfo* c : *x->sections)
    {
        c->visible = 0;
        for (Row& r : c->items)
            if ((r.marked = matches(r)))
                ++c->visible;
    }
    refresh(x);
}

// ---- messages ------------------------------------------------------------------------------

void refbar_perform_filter_contains(t_refbar* x, t_symbol* s)
{
    setFilter(x->contains, s);
    // Matching uses the stored text, so a search longer than the buffer is matched by its first
    // part only.
    const std::string text = x->contains;
    // A row passes if its name or its digest holds the text, with case counting. An empty text
    // passes every row, which is how the window shows everything again.
    filter(x, [&](const Row& r) {
        return text.empty() || std::strstr(r.name->s_name, text.c_str())
            || (r.digest && std::strstr(r.digest->s_name, text.c_str()));
    });
}

void refbar_perform_filter_startswith(t_refbar* x, t_symbol* s)
{
    setFilter(x->startswith, s);
    const std::string text = x->startswith;
    // Only the name is compared, not the digest. With an empty text the length is 0, `strncmp`
    // gives 0 and every row passes.
    filter(x, [&](const Row& r) { return std::strncmp(r.name->s_name, text.c_str(), text.size()) == 0; });
}

// Replaces all sections with one per key of `d`, in key order; a null dictionary leaves the box
// empty. The new rows are unmarked, so the caller has to run a filter, or a new view has to
// arrive, before they show.
void refbar_dictionary_categories(t_refbar* x, t_dictionary* d)
{
    clearSections(x);
    if (d)
    {
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys_ordered(d, &n, &keys);
        for (long i = 0; i < n; ++i)
        {
            CatInfo* c = makeSection(x, d, keys[i], keys[i]);
            // `kindFor` knows only the sections of a class. Category rows name objects, and with
            // this kind a double-click opens their help.
            for (Row& r : c->items)
                r.kind = gensym("object");
        }
        if (keys)
            dictionary_freekeys(d, n, keys);
    }
    refresh(x);
}

// Hands out a new array of the section names in order, allocated with `sysmem_newptr` for the
// caller to free. Without sections, or when the allocation fails, the count is 0 and the array
// null.
void refbar_getcategories(t_refbar* x, long* count, t_symbol*** names)
{
    if (!count || !names)
        return;
    *count = 0;
    *names = nullptr;
    if (x->sections->empty())
        return;
    *names = reinterpret_cast<t_symbol**>(sysmem_newptr((t_ptr_int) (x->sections->size() * sizeof(t_symbol*))));
    if (!*names)
        return;
    for (CatInfo* c : *x->sections)
        (*names)[(*count)++] = c->name;
}

void refbar_scrolltocategory(t_refbar* x, t_symbol* name)
{
    CatInfo* c = findSection(x, name);
    if (!c)
        return;
    for (auto& v : *x->views)
        v.second->getList().scrollToSectionHeader(c);
}

void refbar_newpatcherview(t_refbar* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!view)
        return;
    // One component per view: a second announcement of the same view is ignored, so
    // `refbar_freepatcherview` can stop at the first match.
    for (auto& v : *x->views)
        if (v.first == view)
            return;
    auto* c = patcherview_handover(view, &x->b.b_ob, new refbarComponent(&x->b.b_ob));
    if (c == nullptr)
        return;
    x->views->emplace_back(view, c);
    // An empty prefix marks every row, so the new view starts with the full list. The marks are
    // shared, so a filter in force on the box's other views is lifted too.
    refbar_perform_filter_startswith(x, gensym(""));
}

// The view deletes its component: forget it, so filters never reach it.
void refbar_freepatcherview(t_refbar* x, t_object* view)
{
    auto& v = *x->views;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->first == view)
        {
            // Erasing invalidates the iterator, so the loop has to end here.
            v.erase(it);
            return;
        }
}

void refbar_nothing(t_refbar*, t_object*) {}

// ---- making and freeing ---------------------------------------------------------------------

void* refbar_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d)
        return nullptr;
    auto* x = static_cast<t_refbar*>(object_alloc(s_refbar_class));
    if (!x)
        return nullptr;
    // The vectors must exist before `jbox_new`, because its failure path frees the object and
    // `refbar_free` works on them.
    qor::members_new(x->views, x->sections);
    if (jbox_new(&x->b, 67, argc, argv) != QOR_ERR_NONE)
    {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // The defaults are set before the dictionary's attributes are applied, so values given in the
    // box text win over them.
    x->selectedname = gensym("");
    atom_setsym(x->selecteditem, gensym(""));
    atom_setsym(x->selecteditem + 1, gensym(""));
    attr_dictionary_process(x, d);
    if (!x->classnamespace || !x->classnamespace->s_name[0])
        x->classnamespace = gensym("box");
    // the sections of a class come from its class information, which this
    // runtime does not keep: the box starts without sections
    (void) object_refpage_get_class_info_fromclassname_ex(x->classnamespace, x->objectname);
    jbox_ready(&x->b);
    return x;
}

void refbar_free(t_refbar* x)
{
    // The box part is taken down while the views and sections still exist; the vectors go last.
    jbox_free(&x->b);
    if (x->sections)
        clearSections(x);
    qor::members_free(x->sections, x->views);
}

t_errorcode selecteditem_get(t_refbar* x, t_object*, long* ac, t_atom** av)
{
    if (!ac || !av)
        return QOR_ERR_GENERIC;
    // A caller's own array is filled if it holds at least two atoms. Otherwise a new array is
    // allocated, and the caller frees it, as `refbarwindow_selecteditem` does.
    if (*ac < 2 || !*av)
    {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(2 * sizeof(t_atom)));
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
    }
    *ac = 2;
    (*av)[0] = x->selecteditem[0];
    (*av)[1] = x->selecteditem[1];
    return QOR_ERR_NONE;
}

t_errorcode selecteditem_set(t_refbar* x, t_object*, long ac, t_atom* av)
{
    // The stored pair is complete after each call: a missing value becomes the empty symbol.
    // Setting just "methods" stores "methods" and "", which the window takes as no row selected.
    for (long i = 0; i < 2; ++i)
        atom_setsym(x->selecteditem + i, i < ac && av ? atom_getsym(av + i) : gensym(""));
    return QOR_ERR_NONE;
}

} // namespace

// ---- the list model -------------------------------------------------------------------------

class refbar : public HierarchicalListBoxModel {
public:
    explicit refbar(t_object* box) : box(box) {}

    int getNumSections() override { return (int) x()->sections->size(); }
    // The pointer given here is what the list passes back as `s` to the other methods. An index
    // out of range gives null.
    void* getSectionAtIndex(int i) override
    {
        return i >= 0 && i < getNumSections() ? (*x()->sections)[(size_t) i] : nullptr;
    }
    bool isSectionOpen(void* s) override { return cat(s)->open != 0; }
    // The open state sits in the section, not in this model, so all views of one box share it.
    void sectionSetOpen(void* s, bool open) override { cat(s)->open = open ? 1 : 0; }
    bool sectionShowsAll(void* s) override { return cat(s)->showsall != 0; }
    void sectionSetShowsAll(void* s, bool all) override { cat(s)->showsall = all ? 1 : 0; }
    // A section none of whose rows passed the filter loses its header as well, so no empty
    // sections show during a search.
    bool isSectionHeaderVisible(void* s) override { return cat(s)->visible != 0; }
    int getNumRowsForSection(void* s) override { return (int) cat(s)->visible; }
    juce::String getSectionHeaderName(void* s) override { return juce::String::fromUTF8(cat(s)->label->s_name); }
    int getSectionDefaultShowingItemCount(void*) override { return 10; }
    // `n` counts marked rows, not positions in `items`. When no such row exists the output strings
    // are left unchanged.
    void getSectionItem(void* s, int n, juce::Image&, juce::String& name, juce::String& description) override
    {
        if (const Row* r = row(s, n))
        {
            name = juce::String::fromUTF8(r->name->s_name);
            description = r->digest ? juce::String::fromUTF8(r->digest->s_name) : juce::String();
        }
    }
    void sectionItemClicked(void* s, int n, const juce::MouseEvent&) override { selectedRowsChangedInSection(s, n); }
    void sectionItemDoubleClicked(void* s, int n, const juce::MouseEvent&) override
    {
        const Row* r = row(s, n);
        if (!r || (r->ns && r->ns != gensym("box")))
            return;
        open(*r);
    }
    void selectedRowsChangedInSection(void* s, int n) override
    {
        const Row* r = row(s, n);
        if (!r)
            return;
        // The name is set first, so `selectedname` is already current when listeners hear of the
        // change to `selecteditem`.
        object_attr_setsym(box, gensym("selectedname"), r->name);
        t_atom av[2];
        atom_setsym(av, cat(s)->name);
        atom_setsym(av + 1, r->name);
        // The value goes through the attribute call rather than straight into the field, because
        // the reference window learns of a selection from the change notice of this attribute.
        object_attr_setvalueof(box, gensym("selecteditem"), 2, av);
    }
    // Rows and headers in the application's look: striped rows with an icon,
    // the name in bold and the digest; headers "Label (n)" with a triangle.
    bool paintSectionRowItem(void* s, int n, juce::Graphics& g, int width, int height, bool selected) override
    {
        juce::Image icon;
        juce::String name, digest;
        getSectionItem(s, n, icon, name, digest);
        // Stripes follow the position among the visible rows, so they keep alternating when a
        // filter hides rows in between.
        QorLookAndFeel::paintRowItem(g, width, height, selected, n % 2 == 0, getSectionItemFont(s, n), icon, name,
                                     digest);
        return true;
    }
    bool paintSectionHeader(void* s, juce::Graphics& g, int width, int height, bool selected) override
    {
        const int rows = getNumRowsForSection(s);
        const juce::String title = getSectionHeaderName(s) + " (" + juce::String(rows) + ")";
        // With a default of 10, a section of 12 visible rows offers the "show more" text and one
        // of exactly 10 does not.
        const juce::String more =
            rows > getSectionDefaultShowingItemCount(s) ? getSectionHeaderShowMoreText(s) : juce::String();
        QorLookAndFeel::paintSectionHeader(g, width, height, selected, title, true, isSectionOpen(s),
                                           getSectionHeaderFont(s), more, isSectionOpen(s) && rows > 0);
        return true;
    }
    int getRowHeight() override { return 22; }
    bool getSelectionIsCircular() override { return false; }
    bool getTopIsSelectable() override { return false; }

private:
    t_refbar* x() const { return rb(box); }
    static CatInfo* cat(void* s) { return static_cast<CatInfo*>(s); }
    // the n-th row that passed the last filter
    static const Row* row(void* s, int n)
    {
        if (!s || n < 0)
            return nullptr;
        // The mark is tested first, so `n` goes down only on marked rows. With marks yes, no, yes
        // and `n` = 1, the first row takes `n` to 0, the second is skipped without counting, and
        // the third is returned.
        for (const Row& r : cat(s)->items)
            if (r.marked && n-- == 0)
                return &r;
        return nullptr;
    }
    static void open(const Row& r)
    {
        t_objectinfo info {};
        info.i_name = r.name;
        info.i_kind = r.kind;
        objectinfo_open(&info);
    }

    t_object* box;
};

refbarComponent::refbarComponent(t_object* box) : model(std::make_unique<refbar>(box))
{
    // The list keeps a plain pointer to the model, so the model is made first and has to outlive
    // the list.
    list = std::make_unique<HierarchicalListBox>("refbar", model.get());
    list->setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(*list);
}

refbarComponent::~refbarComponent()
{
    // The list lets go of the model and is destroyed here, while the model is still alive.
    list->setModel(nullptr);
    list.reset();
}

void refbarComponent::resized()
{
    list->setBounds(getLocalBounds());
}

// ---- class ------------------------------------------------------------------------------------

QOR_BEGIN_C

void refbar_initclass(void)
{
    if (s_refbar_class)
        return;
    t_class* c = class_new("refbar", as_method(refbar_new), as_method(refbar_free), sizeof(t_refbar), nullptr, A_GIMME,
                           0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    qor::add_messages(c, {
        {"perform_filter_contains", as_method(refbar_perform_filter_contains), {A_DEFSYM}},
        {"perform_filter_startswith", as_method(refbar_perform_filter_startswith), {A_DEFSYM}},
    });
    struct Msg {
        const char* name;
        method fn;
    };
    // `A_CANT` methods take plain C arguments and are called from code, not by messages typed in a
    // patch; pointers such as the view or the dictionary could not be passed otherwise.
    for (const Msg& m : {Msg {"dictionary_categories", as_method(refbar_dictionary_categories)},
                         Msg {"getcategories", as_method(refbar_getcategories)},
                         Msg {"scrolltocategory", as_method(refbar_scrolltocategory)},
                         Msg {"newpatcherview", as_method(refbar_newpatcherview)},
                         Msg {"freepatcherview", as_method(refbar_freepatcherview)},
                         Msg {"patcherview_vis", as_method(refbar_nothing)},
                         Msg {"patcherview_invis", as_method(refbar_nothing)}})
        class_addmethod(c, m.fn, m.name, A_CANT, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0 0 100 100");
    class_addattr(c, attr_offset_new("fontname", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_refbar, fontname)));
    class_addattr(c, attr_offset_new("selectedname", gensym("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_refbar, selectedname)));
    // This attribute has its own accessors so that reading always gives two atoms and writing
    // always stores two symbols.
    class_addattr(c, attr_offset_array_new("selecteditem", gensym("atom"), 2, 0, as_method(selecteditem_get),
                                           as_method(selecteditem_set), 0, offsetof(t_refbar, selecteditem)));
    class_addattr(c, attr_offset_new("scrollpos", gensym("float64"), 0, nullptr, nullptr, offsetof(t_refbar, scrollpos)));
    class_addattr(c, attr_offset_new("objectname", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_refbar, objectname)));
    class_addattr(c, attr_offset_new("classnamespace", gensym("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_refbar, classnamespace)));
    class_register(gensym("box"), c);
    s_refbar_class = c;
}

QOR_END_C

QOR_BEGIN_C

void objectinfo_getseealso_docinfo(t_objectinfo* item)
{
    if (!item || !item->i_name)
        return;
    t_symbol* name = item->i_name;
    // The name is tested before the database, so chapters are recognised even when no database is
    // available.
    if (std::strstr(name->s_name, "chapter"))
        item->i_kind = gensym("tutorial");
    else if (t_database* db = seealsoDatabase())
        item->i_kind = hasRole(db, name, "vignette")   ? gensym("vignette")
                       : hasRole(db, name, "tutorial") ? gensym("tutorial")
                                                       : gensym("object");
    else
        item->i_kind = gensym("");
    const bool tutorial = item->i_kind == gensym("tutorial");
    // Only a missing or empty digest is replaced, and a document that gives no title leaves it as
    // it was.
    if ((tutorial || item->i_kind == gensym("vignette")) && (!item->i_digest || !item->i_digest->s_name[0]))
        if (t_symbol* title = documentTitle(name, tutorial))
            item->i_digest = title;
}

void objectinfo_getseealsos(t_dictionary* seealsos, long* count, t_objectinfo** items)
{
    if (!count || !items)
        return;
    *count = 0;
    *items = nullptr;
    if (!seealsos)
        return;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(seealsos, &n, &keys);
    if (n > 0 && keys)
    {
        *items = reinterpret_cast<t_objectinfo*>(sysmem_newptrclear((t_ptr_int) (n * sizeof(t_objectinfo))));
        if (*items)
        {
            for (long i = 0; i < n; ++i)
            {
                t_objectinfo& it = (*items)[i];
                it.i_name = keys[i];
                t_object* entry = nullptr;
                t_symbol* digest = nullptr;
                if (dictionary_getdictionary(seealsos, keys[i], &entry) == QOR_ERR_NONE && entry
                    && object_classname(entry) == gensym("dictionary"))
                    digest = digestOf(reinterpret_cast<t_dictionary*>(entry));
                // The digest must be in place before the next call, which looks for a document
                // title only when it finds the digest empty.
                it.i_digest = digest ? digest : gensym("");
                objectinfo_getseealso_docinfo(&it);
                // an object's digest would come from its class information, which this runtime does not keep
            }
            *count = n;
        }
    }
    // The keys are released outside the block above, so they are also freed when the array could
    // not be allocated.
    if (keys)
        dictionary_freekeys(seealsos, n, keys);
}

void objectinfo_open(t_objectinfo* item)
{
    if (!item || !item->i_name || !item->i_kind)
        return;
    const bool tutorial = item->i_kind == gensym("tutorial");
    if (tutorial || item->i_kind == gensym("vignette"))
    {
        // At most 511 bytes of the name are used, and the ending is added after the cut, so it is
        // kept whole.
        std::string file(item->i_name->s_name, std::min<size_t>(std::strlen(item->i_name->s_name), 511));
        file += tutorial ? ".qortut.xml" : ".qorvig.xml";
        // The application object is found through the symbol "qor"; if nothing is bound to it, the
        // request is dropped.
        if (auto* qor = static_cast<t_object*>(gensym("qor")->s_thing))
        {
            t_atom a;
            atom_setsym(&a, gensym(file.c_str()));
            object_method_typed(qor, gensym("showdoc"), 1, &a, nullptr);
        }
    }
    else if (item->i_kind == gensym("object"))
    {
        // The help call is given a writable copy, so the symbol's own text, shared by all its
        // users, is not touched.
        std::string name(item->i_name->s_name);
        classname_openhelp(name.data());
    }
}

QOR_END_C

refbarComponent* refbar_getcomponent(t_object* box, t_object* view)
{
    // The class is checked before the cast, so the function can be asked about any box and answers
    // null for other kinds.
    if (!box || object_classname(box) != gensym("refbar"))
        return nullptr;
    for (auto& v : *rb(box)->views)
        if (v.first == view)
            return v.second;
    return nullptr;
}
