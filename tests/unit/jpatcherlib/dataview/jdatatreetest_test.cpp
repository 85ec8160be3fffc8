// The "jdatatreetest" box in a patcher: its tree lists the default folder
// without hidden entries, answers whether folders have children, posts the
// callbacks it answers, and frees each folder record with its item.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "console_capture.h"
#include "dataview_test_view.h"
#include "jpatcherlib/dataview/DataTreeComponent.h"
#include "jpatcherlib/dataview/jdatatree.h"
#include "jpatcherlib/dataview/jdatatreetest.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// The names go into a set because the order in which the tree lists a folder is not part of the
// check. The rows must already exist: this reads what the item's row holds now.
std::set<std::string> childNames(t_jdatatreeitem* item)
{
    std::set<std::string> out;
    for (int i = 0; i < item->row->getNumSubItems(); ++i)
        out.insert(static_cast<DataTreeItemComponent*>(item->row->getSubItem(i))->getItem()->name->s_name);
    return out;
}

// Gives nullptr when no row has that name. The test chains straight on the result, so it may ask
// just for names that SetUp has put on disk as visible entries.
t_jdatatreeitem* child(t_jdatatreeitem* item, const char* name)
{
    for (int i = 0; i < item->row->getNumSubItems(); ++i) {
        t_jdatatreeitem* c = static_cast<DataTreeItemComponent*>(item->row->getSubItem(i))->getItem();
        if (!strcmp(c->name->s_name, name))
            return c;
    }
    return nullptr;
}

class TreeTest : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // Creates JUCE's message manager if there is none yet and ties it to this thread, which
        // the components built later need.
        juce::MessageManager::getInstance();
        jdatatree_initclass();
        // A fresh UUID in the name keeps test runs side by side out of each other's folders.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("qor_treetest_" + juce::Uuid().toString());
        folder.getChildFile("sub").createDirectory();
        folder.getChildFile("sub/inner.txt").replaceWithText("x");
        // hollow is not empty on disk, but its one entry starts with a dot. That tells a check for
        // visible children apart from a plain check for an empty directory.
        folder.getChildFile("hollow").createDirectory();
        folder.getChildFile("hollow/.only").replaceWithText("x");
        folder.getChildFile("a.txt").replaceWithText("x");
        folder.getChildFile(".hidden").replaceWithText("x");
        char name[MAX_PATH_CHARS];
        short path = 0;
        ASSERT_EQ(path_frompathname(folder.getFullPathName().toRawUTF8(), &path, name), 0);
        // The default folder outlives the test, so the old one is kept for TearDown. The new one
        // is set before the box is made, since the tree takes its root from it.
        previous = path_getdefault();
        path_setdefault(path, 0);
        patcher = newPatcher();
        box = newBox(patcher, "jdatatreetest", {0, 0, 200, 200});
        ASSERT_NE(box, nullptr);
        tree = reinterpret_cast<t_jdatatree*>(jdatatreetest_gettree(&box->b_ob));
    }
    void TearDown() override
    {
        // The patcher goes first, while the folder its tree lists still exists and is still the
        // default.
        object_free(patcher);
        path_setdefault(previous, 0);
        folder.deleteRecursively();
    }

    juce::File folder;
    short previous = 0;
    t_jpatcher* patcher = nullptr;
    t_jbox* box = nullptr;
    t_jdatatree* tree = nullptr;
};

TEST_F(TreeTest, ListsTheDefaultFolderWithoutHiddenEntriesAndFreesItsRecords)
{
    qortest::ConsoleCapture capture;
    auto* pv = static_cast<dvtest::PatcherView*>(object_alloc(dvtest::pviewClass()));
    std::unique_ptr<juce::Component> held;
    // The box leaves the component it builds for this view in held, so the test owns it and
    // decides when it is destroyed.
    pv->held = &held;
    object_method(box, gensym("newpatcherview"), &pv->ob);
    ASSERT_NE(held, nullptr);
    t_jdatatreeitem* root = jdatatree_getrootitem(tree);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(juce::String(root->name->s_name), folder.getFileName());
    EXPECT_EQ(childNames(root), (std::set<std::string>{"a.txt", "hollow", "sub"}));
    EXPECT_EQ(childNames(child(root, "sub")), (std::set<std::string>{"inner.txt"}));
    EXPECT_TRUE(child(root, "sub")->row->mightContainSubItems());
    EXPECT_FALSE(child(root, "hollow")->row->mightContainSubItems()) << "only a hidden entry inside";
    EXPECT_FALSE(child(root, "a.txt")->row->mightContainSubItems());
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "jdatatreetest: subitem callback for hollow"));
    child(root, "sub")->row->setSelected(true, true);
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "jdatatreetest: select callback for sub (1)"));
    object_method(box, gensym("showroot"), 0L);
    EXPECT_FALSE(static_cast<DataTreeComponent*>(held.get())->isRootItemVisible());
    object_method(box, gensym("freepatcherview"), &pv->ob);
    // The tree drops its root once the view is freed, though the component still lives in held.
    EXPECT_EQ(jdatatree_getrootitem(tree), nullptr);
    held.reset();                                 // the view's rows go, and their items and records with them
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "jdatatreetest: free called for a.txt"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "jdatatreetest: free called for inner.txt"));
    // Root, sub, hollow, a.txt and inner.txt make five records. A lower count would mean a record
    // left behind, a higher one a second free or a record made for .hidden or .only.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "jdatatreetest: free called for"), 5u);
    object_free(pv);
}

} // namespace
