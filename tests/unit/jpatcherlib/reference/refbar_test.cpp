// The reference list box in patcher views without a display: sections from a
// categories dictionary, the two filters, the list model's answers, the
// selection it publishes, and views that go away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../view/view_test_support.h"
#include "jpatcherlib/browser/obc.h"
#include "jpatcherlib/reference/refbar.h"
#include "qor/qor_path.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_sysmem.h"

using namespace vtest;

namespace {

// Each test gets a fresh patcher; boxes come from make() and views from view(). The tests drive a
// box by messages and read the result from the list model of its component in a view, through
// shown() or directly.
class Refbar : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        refbar_initclass();
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        // Views are freed before the patcher they show, and the queue runs last so that work
        // deferred by the frees is done within this test.
        for (t_object* v : views)
            object_free(v);
        object_free(p);
        runMainQueue();
    }
    // Without ns the dictionary has no classnamespace entry, which lets a test see the box's
    // default.
    t_object* make(const char* ns = nullptr)
    {
        t_dictionary* d = dictionary_new();
        t_atom r[4];
        // The first two values are the corner and the last two the size, giving 250 by 250 at the
        // origin.
        for (int i = 0; i < 4; ++i)
            atom_setfloat(r + i, i < 2 ? 0 : 250);
        dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
        dictionary_appendsym(d, gensym("qorclass"), gensym("refbar"));
        dictionary_appendsym(d, gensym("objectname"), gensym(""));
        if (ns)
            dictionary_appendsym(d, gensym("classnamespace"), gensym(ns));
        t_dictionary* outer = dictionary_new();
        dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<t_object*>(d));
        auto* box = reinterpret_cast<t_object*>(newobject_fromdictionary(reinterpret_cast<t_object*>(p), outer));
        // The box dictionary went into outer, so this one call releases both.
        object_free(outer);
        return box;
    }
    t_object* view()
    {
        // The list is what TearDown frees, so a test that frees a view itself has to take it out.
        views.push_back(newView(p, 300, 400));
        return views.back();
    }
    // Math: abs (absolute value), clip (limit a value), OBJARG_NAME; Text: concat
    // (TEXT_HERE), upper; Broken: not a dictionary.
    t_dictionary* categories()
    {
        t_dictionary* d = dictionary_new();
        auto item = [](t_dictionary* section, const char* name, const char* digest) {
            t_dictionary* i = dictionary_new();
            // With a null digest the key is absent altogether, which is a different input from
            // placeholder text such as TEXT_HERE; both must show as a row without a digest.
            if (digest)
                dictionary_appendsym(i, gensym("digest"), gensym(digest));
            dictionary_appenddictionary(section, gensym(name), reinterpret_cast<t_object*>(i));
        };
        t_dictionary* math = dictionary_new();
        item(math, "abs", "absolute value");
        item(math, "clip", "limit a value");
        item(math, "OBJARG_NAME", "skipped");
        t_dictionary* text = dictionary_new();
        item(text, "concat", "TEXT_HERE");
        item(text, "upper", nullptr);
        dictionary_appenddictionary(d, gensym("Math"), reinterpret_cast<t_object*>(math));
        dictionary_appenddictionary(d, gensym("Text"), reinterpret_cast<t_object*>(text));
        // A number where a section dictionary is expected: the name still counts as a category,
        // but no section for it may show up.
        dictionary_appendlong(d, gensym("Broken"), 3);
        return d;
    }
    // What the list shows: per visible section "Label (n): row/digest, ...".
    std::string shown(t_object* box, t_object* v)
    {
        HierarchicalListBoxModel* m = refbar_getcomponent(box, v)->getList().getHierarchicalModel();
        std::string s;
        for (int i = 0; i < m->getNumSections(); ++i)
        {
            void* sec = m->getSectionAtIndex(i);
            // A section whose rows are all filtered away hides its header, and skipping it here is
            // what makes an empty string mean that nothing is shown.
            if (!m->isSectionHeaderVisible(sec))
                continue;
            s += (s.empty() ? "" : "; ") + m->getSectionHeaderName(sec).toStdString() + " ("
                 + std::to_string(m->getNumRowsForSection(sec)) + "):";
            for (int r = 0; r < m->getNumRowsForSection(sec); ++r)
            {
                juce::Image icon;
                juce::String name, digest;
                // The model fills in all three values; the icon is taken but not compared.
                m->getSectionItem(sec, r, icon, name, digest);
                s += " " + name.toStdString() + (digest.isEmpty() ? "" : "/" + digest.toStdString());
            }
        }
        return s;
    }
    void filter(t_object* box, const char* which, const char* text)
    {
        t_atom a;
        // The text travels as one symbol, so blanks in it do not split it and an empty filter is
        // still one argument.
        atom_setsym(&a, gensym(text));
        object_method_typed(box, gensym(which), 1, &a, nullptr);
    }

    t_jpatcher* p = nullptr;
    std::vector<t_object*> views;
};

TEST_F(Refbar, CategoriesBecomeFilterableSections)
{
    t_object* box = make();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(object_attr_getsym(box, gensym("classnamespace")), gensym("box"));
    t_object* v = view();
    EXPECT_EQ(shown(box, v), "") << "no class information: no sections";

    t_dictionary* d = categories();
    object_method(box, gensym("dictionary_categories"), d);
    // Released at once, so the box has to manage without the caller's reference when the filters
    // run later.
    object_free(d);
    long n = 0;
    t_symbol** names = nullptr;
    object_method(box, gensym("getcategories"), &n, &names);
    // The names come in dictionary order and include Broken. The array is the caller's to free,
    // while the symbols in it are not.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(names[0], gensym("Math"));
    EXPECT_EQ(names[2], gensym("Broken"));
    sysmem_freeptr(names);
    // Loading categories shows no rows by itself; a filter message has to follow, even one with
    // empty text.
    EXPECT_EQ(shown(box, v), "") << "nothing passed a filter yet";

    struct Case {
        const char* which;
        const char* text;
        const char* shows;
    };
    // The cases run in order on one box, and each filter starts again from all items: the last
    // case brings back everything after one that matched nothing. "Contains" looks in names and
    // digests, so "value" finds clip by its digest, while "starts with" looks at names alone. The
    // number in brackets counts the rows left.
    const Case cases[] = {
        {"perform_filter_startswith", "", "Math (2): abs/absolute value clip/limit a value; Text (2): concat upper"},
        {"perform_filter_contains", "value", "Math (2): abs/absolute value clip/limit a value"},
        {"perform_filter_contains", "Value", ""},   // case-sensitive: the headers go too
        {"perform_filter_contains", "abs", "Math (1): abs/absolute value"},
        {"perform_filter_contains", "pp", "Text (1): upper"},
        {"perform_filter_startswith", "c", "Math (1): clip/limit a value; Text (1): concat"},
        {"perform_filter_startswith", "value", ""},   // only names count here
        {"perform_filter_contains", "", "Math (2): abs/absolute value clip/limit a value; Text (2): concat upper"},
    };
    for (const Case& c : cases)
    {
        filter(box, c.which, c.text);
        EXPECT_EQ(shown(box, v), c.shows) << c.which << " " << c.text;
    }
    // a long filter text is cut inside its buffer, on a character boundary
    std::string longText;
    // 100 letters of two bytes each make 200 bytes, and no item holds such text.
    for (int i = 0; i < 100; ++i)
        longText += "\xc3\xa9";
    filter(box, "perform_filter_contains", longText.c_str());
    EXPECT_EQ(shown(box, v), "");
    // A category that does not exist must be ignored. Nothing is asserted for either call beyond a
    // normal return.
    object_method(box, gensym("scrolltocategory"), gensym("Nope"));
    object_method(box, gensym("scrolltocategory"), gensym("Text"));
}

TEST_F(Refbar, ARowSelectedIsPublished)
{
    t_object* box = make();
    t_object* v = view();
    t_dictionary* d = categories();
    object_method(box, gensym("dictionary_categories"), d);
    object_free(d);
    filter(box, "perform_filter_startswith", "");
    HierarchicalListBoxModel* m = refbar_getcomponent(box, v)->getList().getHierarchicalModel();
    EXPECT_EQ(m->getRowHeight(), 22);
    EXPECT_FALSE(m->getSelectionIsCircular());
    EXPECT_EQ(m->getSectionDefaultShowingItemCount(m->getSectionAtIndex(0)), 10);
    // Section 1 is Text and row 1 is upper; rows are counted among those the filter lets through.
    m->selectedRowsChangedInSection(m->getSectionAtIndex(1), 1);
    EXPECT_EQ(object_attr_getsym(box, gensym("selectedname")), gensym("upper"));
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(box, gensym("selecteditem"), &ac, &av), QOR_ERR_NONE);
    // The item is published as a pair, category first and then name, since a name alone does not
    // say which section it came from.
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), gensym("Text"));
    EXPECT_EQ(atom_getsym(av + 1), gensym("upper"));
    sysmem_freeptr(av);
    m->selectedRowsChangedInSection(m->getSectionAtIndex(0), 7);   // no such row: nothing
    EXPECT_EQ(object_attr_getsym(box, gensym("selectedname")), gensym("upper"));

    // rows and headers in the application's look: selected blue, striped rows,
    // a header with its line on top and its row count
    struct Paint {
        int row;
        bool selected;
        juce::Colour fill;
    } paints[] = {{0, true, juce::Colour(70, 136, 197)},
                  {0, false, juce::Colours::white},
                  {1, false, juce::Colour(243, 246, 249)}};
    for (const Paint& c : paints)
    {
        // The image starts out transparent, so a colour found in it was painted by the model. The
        // pixel at 5, 2 lies near the corner and shows the background of the row.
        juce::Image img(juce::Image::ARGB, 200, 22, true);
        juce::Graphics g(img);
        // The same row 0 is painted selected and not selected: the selection colour wins over the
        // stripe, which depends on the row number.
        EXPECT_TRUE(m->paintSectionRowItem(m->getSectionAtIndex(0), c.row, g, 200, 22, c.selected));
        EXPECT_EQ(img.getPixelAt(5, 2), c.fill) << c.row << c.selected;
    }
    juce::Image header(juce::Image::ARGB, 200, 22, true);
    {
        juce::Graphics g(header);
        EXPECT_TRUE(m->paintSectionHeader(m->getSectionAtIndex(0), g, 200, 22, false));
    }
    EXPECT_EQ(header.getPixelAt(100, 0), juce::Colour(153, 153, 153));
    // An opaque pixel in the last column means that the header's background reaches the full
    // width.
    EXPECT_EQ(header.getPixelAt(199, 10).getAlpha(), 255);
}

TEST_F(Refbar, AFreedViewIsForgotten)
{
    t_object* box = make();
    t_object* v1 = view();
    t_object* v2 = view();
    ASSERT_NE(refbar_getcomponent(box, v1), nullptr);
    object_free(v1);   // deletes its component
    // Drops the freed view from the list, or TearDown would free it again.
    views.erase(views.begin());
    EXPECT_EQ(refbar_getcomponent(box, v1), nullptr);
    t_dictionary* d = categories();
    // From here on each message makes the box go through its components, so one left over from v1
    // would be used after its deletion.
    object_method(box, gensym("dictionary_categories"), d);   // refreshes only the live view
    object_free(d);
    filter(box, "perform_filter_contains", "abs");
    object_method(box, gensym("scrolltocategory"), gensym("Math"));
    EXPECT_EQ(shown(box, v2), "Math (1): abs/absolute value");
}

// Stands in for the qor object: the documents it is asked to show.
struct t_seealsodocs {
    // The header comes first so that the object can be bound to a symbol as a plain t_object.
    t_object ob;
    // Points to the test's own vector and is set after object_alloc, which runs no C++
    // constructor.
    std::vector<std::string>* shown;
};

void seealsodocs_showdoc(t_seealsodocs* x, t_symbol*, long ac, t_atom* av)
{
    // A message with other than one symbol is logged under a text that equals no expected name, so
    // a wrong call fails the comparison instead of being misread.
    x->shown->push_back(ac == 1 && atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : "(bad arguments)");
}

t_class* seealsodocs_class()
{
    // The static registers the class once for the whole process.
    static t_class* c = [] {
        t_class* k = class_new("refbartest_docs", nullptr, nullptr, sizeof(t_seealsodocs), nullptr, 0);
        class_addmethod(k, as_method(seealsodocs_showdoc), "showdoc", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// See-also items without a file database: a name holding "chapter" is a
// tutorial whose digest is its document's title when it has none; other names
// have no kind. Documents are found in the default folder.
TEST_F(Refbar, SeeAlsoItemsTakeTheirKindAndTheirDocumentsTitle)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("refbar_seealso_" + std::to_string(getpid()));
    fs::create_directories(folder);
    // There are two chapters so that the test can tell which name becomes the title: the first one
    // has to win.
    std::ofstream(folder / "basicchapter.qortut.xml")
        << "<?xml version=\"1.0\"?>\n<tutorial><chapter name=\"Getting Started\"><p/></chapter>"
           "<chapter name=\"Second\"/></tutorial>\n";
    short id = 0;
    char none[MAX_FILENAME_CHARS] = "";
    ASSERT_EQ(path_frompathname(folder.c_str(), &id, none), 0);
    // The default folder is shared by the process, so it is kept here and put back right after the
    // call, before any assertion that could end the test early.
    const short before = path_getdefault();
    path_setdefault(id, 0);

    t_dictionary* d = dictionary_new();
    auto entry = [d](const char* name, const char* digest) {
        t_dictionary* i = dictionary_new();
        if (digest)
            dictionary_appendsym(i, gensym("digest"), gensym(digest));
        dictionary_appenddictionary(d, gensym(name), reinterpret_cast<t_object*>(i));
    };
    entry("basicchapter", "TEXT HERE");     // placeholder digest: the document's title instead
    entry("metro", "timed bangs");
    entry("otherchapter", nullptr);        // a tutorial without a document keeps no digest
    entry("lastchapter", "Own words");     // a digest given is kept
    long n = 0;
    t_objectinfo* items = nullptr;
    // The result is one array with an entry per key, in the order the entries were added.
    objectinfo_getseealsos(d, &n, &items);
    path_setdefault(before, 0);
    ASSERT_EQ(n, 4);
    ASSERT_NE(items, nullptr);
    struct Want {
        const char* name;
        const char* kind;
        const char* digest;
    } want[] = {{"basicchapter", "tutorial", "Getting Started"},
                {"metro", "", "timed bangs"},
                {"otherchapter", "tutorial", ""},
                {"lastchapter", "tutorial", "Own words"}};
    for (long i = 0; i < n; ++i)
    {
        EXPECT_EQ(std::string(items[i].i_name->s_name), want[i].name);
        EXPECT_EQ(std::string(items[i].i_kind->s_name), want[i].kind) << want[i].name;
        // An item without a digest gets an empty symbol and not a null pointer, so the text can be
        // read without a check.
        ASSERT_NE(items[i].i_digest, nullptr);
        EXPECT_EQ(std::string(items[i].i_digest->s_name), want[i].digest) << want[i].name;
        EXPECT_EQ(items[i].i_marked, 0);
        EXPECT_EQ(items[i].i_dict, nullptr);
    }
    // The caller frees the array as a single block; the symbols it points to stay.
    sysmem_freeptr(items);
    object_free(d);

    t_dictionary* empty = dictionary_new();
    n = 9;
    // Both outputs start with wrong values, 9 and a pointer that is not null, so the checks fail
    // unless the call resets them for an empty dictionary.
    items = reinterpret_cast<t_objectinfo*>(&n);
    objectinfo_getseealsos(empty, &n, &items);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(items, nullptr);
    object_free(empty);
    fs::remove_all(folder);
}

TEST_F(Refbar, OpeningAnItemShowsItsDocumentByKind)
{
    std::vector<std::string> shown;
    auto* docs = static_cast<t_seealsodocs*>(object_alloc(seealsodocs_class()));
    docs->shown = &shown;
    t_symbol* qor = gensym("qor");
    void* saved = qor->s_thing;
    // Documents are requested by sending showdoc to whatever the symbol qor is bound to, so
    // binding the test's object there catches the requests.
    qor->s_thing = &docs->ob;
    // 600 characters are more than the name may take. The cut comes before the ending is added, so
    // the expected file name has 511 letters and still a complete ending.
    const std::string longName(600, 'n');
    struct Case {
        std::string name;
        const char* kind;
        std::string opens;   // empty: nothing shown
    } cases[] = {
        {"basicchapter", "tutorial", "basicchapter.qortut.xml"},
        {"mixing", "vignette", "mixing.qorvig.xml"},
        {longName, "tutorial", std::string(511, 'n') + ".qortut.xml"},   // the name is cut at 511
        {"metro", "object", ""},   // its help: none to open in this runtime
        {"metro", "message", ""},
        {"metro", "", ""},
    };
    for (const Case& c : cases)
    {
        // The log is emptied for each case, so that a case opening nothing is not judged by the
        // document of the one before.
        shown.clear();
        // All fields but name and kind stay zero, so opening has to work without a digest or a
        // dictionary.
        t_objectinfo info {};
        info.i_name = gensym(c.name.c_str());
        info.i_kind = gensym(c.kind);
        objectinfo_open(&info);
        EXPECT_EQ(shown, c.opens.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opens})
            << c.kind;
    }
    // The earlier binding returns before the object is freed, so the symbol never points to
    // released memory.
    qor->s_thing = saved;
    object_free(docs);
}

}  // namespace
