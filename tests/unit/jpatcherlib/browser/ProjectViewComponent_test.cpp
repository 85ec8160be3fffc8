// The project view's tree with a project as its model, painted into an image:
// a header per category that holds items, item rows in alternating colours
// with their names in ink, nothing but the grey "+" for an empty project, and
// a file dropped on the view added to the project as an item.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "browser_test_support.h"
#include "jpatcherlib/browser/ProjectViewComponent.h"
#include "jpatcherlib/browser/projectview.h"
#include "jpatcherlib/patcher/project.h"

namespace {

// Compares red, green and blue separately, each allowed to differ by at most 7, and ignores alpha.
// White against the other item row colour (243, 246, 249) differs by 12, 9 and 6, so red alone is
// enough to tell the two apart.
bool near(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) < 8 && std::abs(a.getGreen() - b.getGreen()) < 8 &&
           std::abs(a.getBlue() - b.getBlue()) < 8;
}

// Dark pixels in a band of rows: the ink of a row's text.
int inkIn(const juce::Image& img, int top, int bottom, int left = 30)
{
    // Brightness is the largest of the three channels and takes no account of alpha, so an
    // unpainted, transparent black pixel would count as ink too. The band must therefore lie on
    // painted rows; `bottom` itself is excluded.
    int ink = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < img.getWidth(); ++x)
            ink += img.getPixelAt(x, y).getBrightness() < 0.35f ? 1 : 0;
    return ink;
}

class ProjectView : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        vtest::setup();
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // picked.
        char tmpl[] = "/tmp/qorpv-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
        dir = root + "/Demo";
        // mkdir makes one level at a time, so the parent has to come before its two subfolders.
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/patchers").c_str(), 0755);
        mkdir((dir + "/data").c_str(), 0755);
        std::ofstream(dir + "/patchers/main.qorpat") << "{\"patcher\":{}}";
        std::ofstream(dir + "/data/notes.txt") << "n";
        std::ofstream(dir + "/data/more.txt") << "m";
        // Kept beside the project folder rather than in it, so the drop test brings in a file from
        // outside the project.
        std::ofstream(root + "/dropped.txt") << "d";
        char name[MAX_FILENAME_CHARS] = "";
        // Splits the path into a folder number and a leaf name. If a leaf is left over, the folder
        // number is that of the parent, and the lookup below moves it on to the leaf.
        path_frompathname(dir.c_str(), &folder, name);
        if (name[0])
            path_getpath(folder, name, &folder);
        ASSERT_NE(folder, 0);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp or the test stopped early, so there may be no project yet.
        // It is freed before its files are deleted.
        if (project)
            object_free(project);
        std::system(("rm -rf '" + root + "'").c_str());
    }
    short sub(const char* name)
    {
        short s = 0;
        path_getpath(folder, name, &s);
        return s;
    }
    std::string root, dir;
    short folder = 0;
    t_project* project = nullptr;
};

TEST_F(ProjectView, HeadersAndItemRowsArePaintedFromTheModel)
{
    project = project_new(gensym("Demo"), folder, 1);
    ASSERT_TRUE(project);
    ASSERT_EQ(project_add_file(project, "main.qorpat", sub("patchers"), -1, nullptr), 1);
    ASSERT_EQ(project_add_file(project, "notes.txt", sub("data"), -1, nullptr), 1);
    ASSERT_EQ(project_add_file(project, "more.txt", sub("data"), -1, nullptr), 1);
    // Built after the files are added, so the counts below check the tree as first made, without a
    // refresh.
    ProjectViewComponent view(&project->p_ob);
    view.setSize(300, 200);
    juce::TreeViewItem* rootItem = view.getRoot();
    ASSERT_EQ(rootItem->getNumSubItems(), 2) << "a header for patchers and for data only";
    EXPECT_EQ(rootItem->getSubItem(0)->getNumSubItems(), 1);
    EXPECT_EQ(rootItem->getSubItem(1)->getNumSubItems(), 2);
    const juce::Image img = btest::render(view);
    if (const char* out = std::getenv("QOR_PROJECTVIEW_PNG")) {
        juce::FileOutputStream stream{juce::File(out)};
        // A JUCE output stream opens an existing file at its end; going back to 0 and truncating
        // replaces an older image instead of appending to it.
        stream.setPosition(0);
        stream.truncate();
        juce::PNGImageFormat().writeImageToStream(img, stream);
    }
    // rows of 22 pixels: header, item, header, item, item, then empty space
    struct Row {
        int top;
        bool header;
    } rows[] = {{0, true}, {22, false}, {44, true}, {66, false}, {88, false}};
    const juce::Colour headerTop(226, 230, 236);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.top);
        // Sampled near the right edge and 2 pixels below the row's top, above the band searched
        // for text, to get the background.
        const juce::Colour bg = img.getPixelAt(250, r.top + 2);
        if (r.header) {
            EXPECT_GT(bg.getBrightness(), 0.7f);
            // The upper bound separates headers from item rows: white has brightness 1 and (243,
            // 246, 249) about 0.98, both above 0.95.
            EXPECT_LT(bg.getBrightness(), 0.95f) << "the header's shaded background";
        } else {
            EXPECT_TRUE(near(bg, juce::Colours::white) || near(bg, juce::Colour(243, 246, 249)))
                << bg.toDisplayString(false);
        }
        EXPECT_GT(inkIn(img, r.top + 4, r.top + 18, 4), 10) << "the row's text";
    }
    // The samples are 2 pixels into the item rows at 22, 66 and 88. This fails only if both
    // neighbouring pairs match, so one visible change of colour is enough.
    EXPECT_FALSE(near(img.getPixelAt(250, 24), img.getPixelAt(250, 68)) &&
                 near(img.getPixelAt(250, 68), img.getPixelAt(250, 90)))
        << "item rows alternate";
    // Five rows of 22 pixels end at 110, so y = 150 is below them and keeps the transparency the
    // image started with.
    EXPECT_EQ(img.getPixelAt(150, 150).getAlpha(), 0) << "nothing below the last row";
}

TEST_F(ProjectView, AnEmptyProjectShowsTheGreyPlus)
{
    project = project_new(gensym("Demo"), folder, 1);
    ASSERT_TRUE(project);
    ProjectViewComponent view(&project->p_ob);
    view.setSize(200, 200);
    EXPECT_EQ(view.getRoot()->getNumSubItems(), 0);
    const juce::Image img = btest::render(view);
    int grey = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            grey += near(img.getPixelAt(x, y), juce::Colour(130, 130, 130)) ? 1 : 0;
    EXPECT_GT(grey, 200) << "the plus sign";
}

TEST_F(ProjectView, AFileDroppedOnTheViewBecomesAnItem)
{
    project = project_new(gensym("Demo"), folder, 1);
    ASSERT_TRUE(project);
    ProjectViewComponent view(&project->p_ob);
    view.setSize(300, 200);
    ASSERT_EQ(view.getRoot()->getNumSubItems(), 0);
    EXPECT_TRUE(view.dropFiles(juce::StringArray((root + "/dropped.txt").c_str()), nullptr, -1));
    t_dataspec* item = nullptr;
    // Returns 0 when the name is already taken and hands back the item holding it; the same call
    // gives 1 at the end, once the item is deleted.
    ASSERT_EQ(project_itemname_is_unique(project, "dropped.txt", &item), 0);
    EXPECT_TRUE(item->isexplicit);
    ASSERT_EQ(view.getRoot()->getNumSubItems(), 1) << "the tree was rebuilt with the new item";
    EXPECT_EQ(view.getRoot()->getSubItem(0)->getNumSubItems(), 1);
    EXPECT_FALSE(view.dropFiles(juce::StringArray(), nullptr, -1));
    // selecting the row and pressing backspace deletes the item through the model
    view.getRoot()->getSubItem(0)->getSubItem(0)->setSelected(true, true);
    void* ref = nullptr;
    long index = -1;
    ASSERT_TRUE(view.getSelection(ref, index));
    EXPECT_EQ(index, 0);
    // Called directly, so the test needs no window or keyboard focus; the key acts on the row
    // selected above.
    view.keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey));
    EXPECT_EQ(project_itemname_is_unique(project, "dropped.txt", &item), 1);
}

TEST_F(ProjectView, TheBoxShowsItsModelInEachPatcherView)
{
    projectview_initclass();
    project = project_new(gensym("Demo"), folder, 1);
    ASSERT_TRUE(project);
    ASSERT_EQ(project_add_file(project, "notes.txt", sub("data"), -1, nullptr), 1);
    t_jpatcher* p = ptest::newPatcher();
    t_object* box = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass projectview");
    ASSERT_TRUE(box);
    t_object* view = vtest::newView(p, 400, 300);
    ProjectViewComponent* c = projectview_getcomponent(box);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getRoot()->getNumSubItems(), 4) << "the demonstration model until one is set";
    // The attribute carries the project as a pointer in an integer atom. The project stays owned
    // by the fixture, which frees it in TearDown after the patcher and its box are gone.
    object_attr_setlong(box, gensym("model"), reinterpret_cast<t_atom_long>(project));
    EXPECT_EQ(c->getRoot()->getNumSubItems(), 1);
    ASSERT_EQ(project_add_file(project, "main.qorpat", sub("patchers"), -1, nullptr), 1);
    object_method(box, gensym("refresh"));
    EXPECT_EQ(c->getRoot()->getNumSubItems(), 2) << "refresh rebuilds the rows";
    object_free(view);
    object_free(p);
    // Runs what is still waiting on the main queue before TearDown frees the project.
    vtest::runMainQueue();
}

}  // namespace
