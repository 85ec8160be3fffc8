// The Object Explorer shown in a sidebar view (headless): its boxes and
// their layout, the list filtered by tags and the filter field, the count
// label, the query tag's label, details toggling, and the window as painted.
#include <gtest/gtest.h>

#include <string>

#include "browser_test_support.h"
#include "jpatcherlib/browser/ObjectsByCategoryComponent.h"
#include "jpatcherlib/browser/explorer.h"
#include "jpatcherlib/browser/obc.h"
#include "jpatcherlib/browser/obc_internal.h"
#include "jpatcherlib/browser/uiboxes.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/windows/jclue_comment.h"

using namespace vtest;

namespace {

class Explorer : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        jdrag_initclass();
        jclue_comment_initclass();
        obc_initclass();
        explorer_initclass();
        ASSERT_TRUE(catalogue.loaded);
        explorer = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("explorer"), 0, nullptr));
        ASSERT_NE(explorer, nullptr);
        int sidebar = 1;
        view = static_cast<t_object*>(object_method(explorer, gensym("show"), &sidebar));
        ASSERT_NE(view, nullptr);
        patcherview_get_component(view)->setBounds(0, 0, 450, 450);
        explorer_layout(explorer);
        runMainQueue();
    }
    void TearDown() override
    {
        auto* p = reinterpret_cast<t_object*>(patcherview_get_patcher(view));
        object_free(view);
        object_free(p);
        object_free(explorer);
        runMainQueue();
    }
    t_object* box(const char* which, long tag = 0) { return explorer_getbox(explorer, which, tag); }
    t_rect rect(t_object* b)
    {
        t_rect r {-1, -1, -1, -1};
        jbox_get_patching_rect(b, &r);
        return r;
    }
    std::string countText()
    {
        auto* tf = reinterpret_cast<t_textfield*>(jbox_get_textfield(box("count")));
        const char* t = tf ? textfield_getptr(tf) : nullptr;
        return t ? t : "";
    }
    void notify(const char* msg, t_object* sender, void* data = nullptr)
    {
        object_method(explorer, gensym("notify"), gensym("nobox"), gensym(msg), sender, data);
    }

    btest::Catalogue catalogue{btest::sampleCatalogue()};
    t_object* explorer = nullptr;
    t_object* view = nullptr;
};

TEST_F(Explorer, ItsBoxesAreLaidOutAboveTheList)
{
    for (const char* w : {"count", "filter", "content", "category", "show", "categorybutton", "tagdivider", "filterdivider"})
        EXPECT_NE(box(w), nullptr) << w;
    EXPECT_EQ(object_classname(box("content")), gensym("obc")) << "no icon grid here: the category list";
    double x = 0;
    for (long i = 0; i < 6; ++i) {
        ASSERT_NE(box("tag", i), nullptr) << i;
        const t_rect r = rect(box("tag", i));
        EXPECT_GT(r.x, x) << "tags run left to right, tag " << i;
        EXPECT_EQ(r.height, 16);
        EXPECT_LE(r.x + r.width, 450) << "tag " << i << " within the width";
        x = r.x;
    }
    const t_rect content = rect(box("content"));
    const double rowOffset = rect(box("tag", 5)).y - 4;   // 0, or 24 when the tags wrapped
    EXPECT_EQ(content.y, rowOffset + 48);
    EXPECT_EQ(content.width, 450);
    EXPECT_EQ(content.y + content.height, 450) << "no details box here: the list reaches the bottom";
    const t_rect filter = rect(box("filter"));
    EXPECT_NEAR(filter.x + filter.width, 450, 0.01) << "the filter field reaches the right edge";
    EXPECT_EQ(rect(box("filterdivider")).y, rowOffset + 48);

    // a narrow view wraps the tags onto a second row starting at x 50
    patcherview_get_component(view)->setBounds(0, 0, 300, 450);
    explorer_layout(explorer);
    const t_rect last = rect(box("tag", 5));
    EXPECT_EQ(last.y, 28);
    EXPECT_EQ(rect(box("content")).y, 24 + 48);
}

TEST_F(Explorer, TagsAndTheFilterFieldDecideWhatTheListShows)
{
    EXPECT_EQ(countText(), "33 Items") << "every object under All";
    EXPECT_EQ(object_attr_getlong(box("tag", 0), gensym("state")), 1);
    notify("mouseup", box("tag", 3));   // Kux
    EXPECT_EQ(countText(), "1 Item");
    EXPECT_EQ(object_attr_getlong(box("tag", 0), gensym("state")), 0);
    EXPECT_EQ(object_attr_getlong(box("tag", 3), gensym("state")), 1);
    notify("mouseup", box("tag", 0));
    notify("searchtext", box("filter"), gensym("m"));
    EXPECT_EQ(countText(), "2 Items") << "metro and zob.matrix; one letter never matches a digest";
    notify("searchtext", box("filter"), gensym("bang"));
    EXPECT_EQ(countText(), "3 Items") << "longer texts match digests: metro, and button in two categories";
    notify("searchtext", box("filter"), gensym(""));
    EXPECT_EQ(countText(), "33 Items");
    EXPECT_NE(searchentry_geteditor(box("filter")), nullptr) << "the field is shown in the view";
}

TEST_F(Explorer, ThePatchersTagReadsItsQueryAndDetailsToggle)
{
    t_symbol* text = object_attr_getsym(box("tag", 5), gensym("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->s_name), "Patchers \xE2\x96\xBC");
    notify("mouseup", box("tag", 5));
    EXPECT_EQ(countText(), "0 Items") << "no file database: no patchers";
    object_method(explorer, gensym("showdetails"));
    object_method(explorer, gensym("showdetails"));
    EXPECT_EQ(rect(box("content")).y + rect(box("content")).height, 450);
}

TEST_F(Explorer, TheViewShowsTagsAndTheList)
{
    runMainQueue();
    PatcherComponent* pc = patcherview_get_component(view);
    juce::Image img(juce::Image::ARGB, 450, 450, true);
    {
        juce::Graphics g(img);
        pc->paintEntireComponent(g, true);
    }
    savePng(img, "explorer_view.png");
    const t_rect all = rect(box("tag", 0));
    EXPECT_TRUE(near(img.getPixelAt(int(all.x + 3), int(all.y + all.height / 2)), juce::Colour::fromFloatRGBA(0.55f, 0.6f, 0.68f, 1.0f), 12))
        << "the tag that is on";
    const t_rect content = rect(box("content"));
    EXPECT_TRUE(near(img.getPixelAt(400, int(content.y + 11)), juce::Colours::lightgrey)) << "the first section's header";
    EXPECT_TRUE(near(img.getPixelAt(440, 10), juce::Colour::fromFloatRGBA(0.909804f, 0.909804f, 0.909804f, 1.0f)))
        << "the window's grey right of the tags";
    const t_rect divider = rect(box("tagdivider"));
    EXPECT_LT(img.getPixelAt(440, int(divider.y)).getBrightness(), 0.8f) << "the divider's line";
    EXPECT_GT(img.getPixelAt(440, int(divider.y) + 2).getBrightness(), 0.85f) << "one pixel high";
}

}  // namespace
