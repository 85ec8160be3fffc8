// The reference list box in patcher views without a display: sections from a
// categories dictionary, the two filters, the list model's answers, the
// selection it publishes, and views that go away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../view/view_test_support.h"
#include "jpatcherlib/reference/refbar.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_sysmem.h"

using namespace vtest;

namespace {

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
        for (t_object* v : views)
            object_free(v);
        object_free(p);
        runMainQueue();
    }
    t_object* make(const char* ns = nullptr)
    {
        t_dictionary* d = dictionary_new();
        t_atom r[4];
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
        object_free(outer);
        return box;
    }
    t_object* view()
    {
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
            if (!m->isSectionHeaderVisible(sec))
                continue;
            s += (s.empty() ? "" : "; ") + m->getSectionHeaderName(sec).toStdString() + " ("
                 + std::to_string(m->getNumRowsForSection(sec)) + "):";
            for (int r = 0; r < m->getNumRowsForSection(sec); ++r)
            {
                juce::Image icon;
                juce::String name, digest;
                m->getSectionItem(sec, r, icon, name, digest);
                s += " " + name.toStdString() + (digest.isEmpty() ? "" : "/" + digest.toStdString());
            }
        }
        return s;
    }
    void filter(t_object* box, const char* which, const char* text)
    {
        t_atom a;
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
    object_free(d);
    long n = 0;
    t_symbol** names = nullptr;
    object_method(box, gensym("getcategories"), &n, &names);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(names[0], gensym("Math"));
    EXPECT_EQ(names[2], gensym("Broken"));
    sysmem_freeptr(names);
    EXPECT_EQ(shown(box, v), "") << "nothing passed a filter yet";

    struct Case {
        const char* which;
        const char* text;
        const char* shows;
    };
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
    for (int i = 0; i < 100; ++i)
        longText += "\xc3\xa9";
    filter(box, "perform_filter_contains", longText.c_str());
    EXPECT_EQ(shown(box, v), "");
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
    m->selectedRowsChangedInSection(m->getSectionAtIndex(1), 1);
    EXPECT_EQ(object_attr_getsym(box, gensym("selectedname")), gensym("upper"));
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(box, gensym("selecteditem"), &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), gensym("Text"));
    EXPECT_EQ(atom_getsym(av + 1), gensym("upper"));
    sysmem_freeptr(av);
    m->selectedRowsChangedInSection(m->getSectionAtIndex(0), 7);   // no such row: nothing
    EXPECT_EQ(object_attr_getsym(box, gensym("selectedname")), gensym("upper"));
}

TEST_F(Refbar, AFreedViewIsForgotten)
{
    t_object* box = make();
    t_object* v1 = view();
    t_object* v2 = view();
    ASSERT_NE(refbar_getcomponent(box, v1), nullptr);
    object_free(v1);   // deletes its component
    views.erase(views.begin());
    EXPECT_EQ(refbar_getcomponent(box, v1), nullptr);
    t_dictionary* d = categories();
    object_method(box, gensym("dictionary_categories"), d);   // refreshes only the live view
    object_free(d);
    filter(box, "perform_filter_contains", "abs");
    object_method(box, gensym("scrolltocategory"), gensym("Math"));
    EXPECT_EQ(shown(box, v2), "Math (1): abs/absolute value");
}

}  // namespace
