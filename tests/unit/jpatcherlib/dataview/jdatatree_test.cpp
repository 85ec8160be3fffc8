// The tree view: items and their rows, a tree shown in a stand-in patcher
// view through its client, callbacks set before and while shown, rows drawn
// into an image with no display, opening and closing, and items freed with
// their rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console_capture.h"
#include "dataview_test_view.h"
#include "jpatcherlib/dataview/DataTreeComponent.h"
#include "jpatcherlib/dataview/jdatatree.h"
#include "method_cast.h"

namespace {

// A tree client: "buildtree" answers a root "top" with children a, b, c.
struct TreeClient {
    t_object ob;
};

// One log shared by all the callbacks. It lives as long as the program, so SetUp has to clear it
// for each test.
std::vector<std::string>& calls()
{
    static std::vector<std::string> c;
    return c;
}

// Each child's associated pointer is its letter's character code, so "a" carries 97, "b" 98 and
// "c" 99, while the root carries 100. Tests look items up by these values. Every call makes four
// new items, which go when their rows are deleted.
t_jdatatreeitem* tc_buildtree(TreeClient*)
{
    t_jdatatreeitem* top = jdatatreeitem_new(gensym("top"), reinterpret_cast<void*>(100));
    for (const char* n : {"a", "b", "c"})
        jdatatreeitem_addchild(top, jdatatreeitem_new(gensym(n), reinterpret_cast<void*>(n[0] + 0L)));
    return top;
}

t_class* treeClientClass()
{
    static t_class* c = [] {
        t_class* k = class_new("dtree_test_client", nullptr, nullptr, sizeof(TreeClient), nullptr, 0);
        class_addmethod(k, as_method(tc_buildtree), "buildtree", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

const char* nameOf(t_object* item) { return reinterpret_cast<t_jdatatreeitem*>(item)->name->s_name; }

// The char flag is promoted to int by to_string, so the log reads "1" or "0" rather than a raw
// character.
void cb_openclose(t_object*, t_object* item, char open)
{
    calls().push_back(std::string("openclose ") + nameOf(item) + " " + std::to_string(open));
}

void cb_select(t_object*, t_object* item, char selected)
{
    calls().push_back(std::string("select ") + nameOf(item) + " " + std::to_string(selected));
}

// Leaves the colour alone for every item but b, so the other rows keep the one they were given.
void cb_textcolor(t_object*, t_object* item, t_jrgba* c)
{
    if (!strcmp(nameOf(item), "b"))
        *c = {1, 0, 0, 1};
}

// Draws nothing on purpose: once it is set, any ink left must come from the rows themselves.
void cb_paint(t_object*, t_object*) {}

void cb_gettext(t_object*, t_object* item, char** text, long* length)
{
    // For "top" this allocates 6 bytes and reports a length of 5, since the terminator is not
    // counted. The callback keeps no pointer to the block.
    std::string s = std::string("<") + nameOf(item) + ">";
    *text = sysmem_newptr(static_cast<t_ptr_int>(s.size() + 1));
    strcpy(*text, s.c_str());
    *length = static_cast<long>(s.size());
}

class Tree : public ::testing::Test {
protected:
    // The message manager must exist before any JUCE component is made, and the class before
    // jdatatree_new is called.
    static void SetUpTestSuite()
    {
        juce::MessageManager::getInstance();
        jdatatree_initclass();
    }
    void SetUp() override
    {
        calls().clear();
        client = static_cast<TreeClient*>(object_alloc(treeClientClass()));
        tree = jdatatree_new();
        jdatatree_setclient(tree, &client->ob);
    }
    void TearDown() override
    {
        // Takes the component down while the tree and client still exist. It does nothing if the
        // test never showed the tree or has already hidden it.
        hide();
        object_free(tree);
        object_free(client);
    }

    void show()
    {
        pv = static_cast<dvtest::PatcherView*>(object_alloc(dvtest::pviewClass()));
        pv->held = &held;
        jdatatree_patchervis(tree, &pv->ob);
        held->setBounds(0, 0, 200, 120);
    }
    void hide()
    {
        if (!pv)
            return;
        jdatatree_patcherinvis(tree, &pv->ob);
        held.reset();                               // the view deletes the component and its rows
        object_free(pv);
        pv = nullptr;
    }
    DataTreeComponent* view() { return static_cast<DataTreeComponent*>(held.get()); }
    // Paints straight into an image over white, so blank areas do not count as ink. Rows are laid
    // out by hand first, because no message loop runs here to do it. The size matches the bounds
    // given in show().
    juce::Image render()
    {
        juce::Image img(juce::Image::ARGB, 200, 120, true);
        juce::Graphics g(img);
        g.fillAll(juce::Colours::white);
        view()->layOutRows();
        held->paintEntireComponent(g, false);
        return img;
    }
    // Counts pixels in the lines from y0 up to but not including y1. Pure red has full brightness,
    // so it is missed by the dark count and found only with redOnly.
    static int ink(const juce::Image& img, int y0, int y1, bool redOnly = false)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < img.getWidth(); ++x) {
                auto c = img.getPixelAt(x, y);
                if (redOnly ? (c.getRed() > 180 && c.getGreen() < 90) : c.getBrightness() < 0.5f)
                    ++n;
            }
        return n;
    }

    TreeClient* client = nullptr;
    t_jdatatree* tree = nullptr;
    dvtest::PatcherView* pv = nullptr;
    std::unique_ptr<juce::Component> held;
};

TEST_F(Tree, ItemsKeepTheirPlacesAndGoWithTheirRows)
{
    qortest::ConsoleCapture capture;
    t_jdatatreeitem* top = jdatatreeitem_new(gensym("top"), nullptr);
    t_jdatatreeitem* a = jdatatreeitem_new(gensym("a"), nullptr);
    t_jdatatreeitem* b = jdatatreeitem_new(gensym("b"), nullptr);
    t_jdatatreeitem* c = jdatatreeitem_new(gensym("c"), nullptr);
    jdatatreeitem_addchild(top, a);
    jdatatreeitem_addchild(top, c);
    // Goes between a and c, which moves c from place 1 to place 2.
    jdatatreeitem_addchild_atindex(top, b, 1);
    EXPECT_EQ(jdatatreeitem_getindex(top), -1) << "a root has no place";
    EXPECT_EQ(jdatatreeitem_getindex(a), 0);
    EXPECT_EQ(jdatatreeitem_getindex(b), 1);
    EXPECT_EQ(jdatatreeitem_getindex(c), 2);
    jdatatreeitem_removechild_atindex(top, 1);      // b's row goes, and b with it
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "freeing jdatatreeitem (callback from Component)"), 1u);
    EXPECT_EQ(jdatatreeitem_getindex(c), 1);
    jdatatreeitem_removechild_atindex(top, 7);      // nothing there
    EXPECT_EQ(top->row->getNumSubItems(), 2);
    object_free(top);                               // takes the rows below with it
    // The count is cumulative: b from before, then a and c. The root is freed directly rather than
    // by its row, so it adds no message.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "freeing jdatatreeitem"), 3u);
}

TEST_F(Tree, ShownThroughItsClientWithCallbacksSetBeforeAndWhileShown)
{
    jdatatree_set_openclose_method(tree, cb_openclose);
    jdatatree_setrootitem(tree, nullptr);           // not shown: nothing happens
    jdatatree_setrootitemvisible(tree, 0);
    show();
    t_jdatatreeitem* top = jdatatree_getrootitem(tree);
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->name->s_name, "top");
    // Finds b by its associated value, 98; the next check uses 5, which no item carries.
    EXPECT_EQ(view()->getitemownerforassoc(reinterpret_cast<void*>('b' + 0L))->name, gensym("b"));
    EXPECT_EQ(view()->getitemownerforassoc(reinterpret_cast<void*>(5)), nullptr);
    top->row->setOpen(true);                        // the callback set before showing took effect
    EXPECT_EQ(calls(), (std::vector<std::string>{"openclose top 1"}));
    jdatatree_set_select_method(tree, cb_select);   // set while shown: at once
    top->row->getSubItem(1)->setSelected(true, true);
    EXPECT_EQ(calls().back(), "select b 1");
    top->row->setOpen(false);
    EXPECT_EQ(calls().back(), "openclose top 0");
    // The root row is counted even though it was set invisible before showing: 1 row when closed,
    // 4 when open with its three children.
    EXPECT_EQ(view()->getNumRowsInTree(), 1) << "closed: the root alone";
    top->row->setOpen(true);
    EXPECT_EQ(view()->getNumRowsInTree(), 4);
}

TEST_F(Tree, RowsShowNamesOrTheClientsTextAndStayBlankWhenTheClientPaints)
{
    jdatatree_set_gettextcolor_method(tree, cb_textcolor);
    show();
    jdatatree_getrootitem(tree)->row->setOpen(true);
    juce::Image img = render();
    {
        juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("qor_datatree.png");
        // A JUCE file stream appends to an existing file, so an old image has to go first. The
        // enclosing block closes the stream before the checks run.
        f.deleteFile();
        juce::FileOutputStream out(f);
        juce::PNGImageFormat().writeImageToStream(img, out);
    }
    // The checks read the image in bands 20 pixels high: top at 0, a at 20, b at 40 and c at 60,
    // so nothing may show from 80 down.
    EXPECT_GT(ink(img, 0, 20), 0) << "the root row shows its name";
    EXPECT_GT(ink(img, 40, 60, true), 0) << "b is drawn in the client's red";
    EXPECT_EQ(ink(img, 20, 40, true), 0) << "a keeps black";
    EXPECT_EQ(ink(img, 80, 120), 0) << "nothing below the four rows";
    jdatatree_set_gettext_method(tree, cb_gettext);
    juce::Image withText = render();
    EXPECT_GT(ink(withText, 0, 20), ink(img, 0, 20)) << "\"<top>\" is wider than \"top\"";
    jdatatree_set_paint_method(tree, cb_paint);
    EXPECT_EQ(ink(render(), 0, 120), 0) << "the client paints: rows draw nothing";
}

TEST_F(Tree, HidingForgetsTheRootAndFreeingTheRootItemLetsTheTreeGo)
{
    qortest::ConsoleCapture capture;
    show();
    t_jdatatreeitem* top = jdatatree_getrootitem(tree);
    // Frees the item while its row is on show, so both the tree and the component must drop their
    // root.
    object_free(top);                               // the tree hears of it
    EXPECT_EQ(jdatatree_getrootitem(tree), nullptr);
    EXPECT_EQ(view()->getRootRow(), nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "freeing jdatatreeitem"), 3u) << "the children went with it";
    jdatatree_setrootitem(tree, tc_buildtree(client));
    hide();
    EXPECT_EQ(jdatatree_getrootitem(tree), nullptr);
    // Three children from the first tree plus all four items of the second. This time the root is
    // freed by its row as well, so it is counted.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "freeing jdatatreeitem"), 7u) << "the view's rows free their items";
}

} // namespace
