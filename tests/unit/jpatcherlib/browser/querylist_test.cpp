// The query list box in a headless patcher view: thirteen shared sections,
// all empty (their query kinds answer nothing), the kept filter texts cut at
// 63 characters, and scrolling to sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_test_support.h"
#include "jpatcherlib/browser/QueryListComponent.h"
#include "jpatcherlib/browser/querylist.h"
#include "jpatcherlib/patcher/jdrag.h"

using namespace vtest;

namespace {

// Puts one query list box in a patcher and opens a view on it. The component the tests ask for is
// fetched after the view exists, and the view is freed before the patcher it shows.
class QueryListBox : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        jdrag_initclass();
        querylist_initclass();
        p = ptest::newPatcher();
        box = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass querylist @patching_rect 0 0 200 300");
        ASSERT_NE(box, nullptr);
        view = newView(p, 300, 400);
    }
    void TearDown() override
    {
        object_free(view);
        object_free(p);
        runMainQueue();
    }
    t_jpatcher* p = nullptr;
    t_object* box = nullptr;
    t_object* view = nullptr;
};

TEST_F(QueryListBox, ANewBoxShowsAnEmptyListOfThirteenSections)
{
    long n = 0;
    t_symbol** names = nullptr;
    object_method(box, gensym("getcategories"), &n, &names);
    ASSERT_EQ(n, 13);
    std::vector<std::string> v;
    for (long i = 0; i < n; ++i)
        v.push_back(names[i]->s_name);
    // The array is the caller's to free; the symbols in it are not.
    sysmem_freeptr(names);
    EXPECT_EQ(v.front(), "objects");
    EXPECT_EQ(v[7], "pfft abstractions");
    EXPECT_EQ(v.back(), "audio");
    QueryListComponent* c = querylist_getcomponent(box);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getList().getNumRows(), 0) << "every section is hidden";
    juce::Image img = btest::render(*c);
    EXPECT_EQ(img.getPixelAt(100, 11).getAlpha(), 0) << "nothing painted";
    // Neither an unknown name nor a known but hidden section may bring rows into view, so the
    // count stays 0 after both calls.
    object_method(box, gensym("scrolltocategory"), gensym("no such section"));
    object_method(box, gensym("scrolltocategory"), gensym("midi"));
    EXPECT_EQ(c->getList().getNumRows(), 0);
}

TEST_F(QueryListBox, TheFilterTextsAreCallableFromPatchesAndKeepSixtyThreeCharacters)
{
    const std::string seventy(70, 'x');
    t_atom a;
    atom_setsym(&a, gensym(seventy.c_str()));
    // Seventy characters go in and 63 are kept; the last seven are dropped without an error.
    typedmess(box, gensym("perform_filter_contains"), 1, &a);
    EXPECT_EQ(std::string(querylist_containstext(box)), std::string(63, 'x'));
    // The message without an argument clears the kept text instead of leaving the old one in
    // force.
    typedmess(box, gensym("perform_filter_contains"), 0, nullptr);
    EXPECT_STREQ(querylist_containstext(box), "") << "no text: every row passes";
    atom_setsym(&a, gensym("ab"));
    typedmess(box, gensym("perform_filter_startswith"), 1, &a);
    // Takes no box, since the sections are shared rather than held by each box.
    EXPECT_EQ(querylist_sectioncount(), 13);
}

}  // namespace
