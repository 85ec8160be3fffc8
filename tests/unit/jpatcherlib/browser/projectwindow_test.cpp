// The project window: a project file opened as a dropped file shows a window
// (a patcher whose view holds the project view box with the project as its
// model), painted with a header per category and a row per item; the details
// area is laid out below the view when shown; the window's commands change
// the project file on disk; closing the window keeps its place in the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "core/files/loader_patcher.h"
#include "jpatcherlib/browser/ProjectViewComponent.h"
#include "jpatcherlib/browser/projectview.h"
#include "jpatcherlib/browser/projectwindow.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor_attr.h"
#include "qor/qor_menus.h"
#include "method_cast.h"

namespace {

// Stands in for the details text box: keeps what the project hands it.
struct t_pwtext {
    t_object ob;
    std::string* text;
};
t_class* s_pwtext = nullptr;

const char* pwtext_escaped(t_pwtext*, const char* text)
{
    static std::string out;
    out.clear();
    for (const char* c = text; *c; ++c)
        out += *c == '<' ? std::string("&lt;") : std::string(1, *c);
    return out.c_str();
}

void pwtext_prepend2(t_pwtext* x, const char* text)
{
    *x->text = text;
}

t_object* pwtext_new(std::string* sink)
{
    if (!s_pwtext) {
        s_pwtext = class_new("pwtext", nullptr, nullptr, sizeof(t_pwtext), nullptr, 0);
        class_addmethod(s_pwtext, reinterpret_cast<method>(pwtext_escaped), "escapedtext", A_CANT, 0);
        class_addmethod(s_pwtext, as_method(pwtext_prepend2), "prepend2", A_CANT, 0);
        class_register(gensym("nobox"), s_pwtext);
    }
    auto* x = static_cast<t_pwtext*>(object_alloc(s_pwtext));
    x->text = sink;
    return &x->ob;
}

std::string pw_slurp(const std::string& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ProjectWindow : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        vtest::setup();
        projectview_initclass();
        projectwindow_connect();
        char tmpl[] = "/tmp/qorpw-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
        dir = root + "/Demo";
        for (const char* d : {"", "/patchers", "/data", "/media"})
            mkdir((dir + d).c_str(), 0755);
        std::ofstream(dir + "/patchers/main.qorpat") << "{\"patcher\":{\"boxes\":[],\"lines\":[]}}";
        std::ofstream(dir + "/data/notes.txt") << "n";
        std::ofstream(dir + "/data/more.txt") << "m";
        // the project file lists the three items, the window's place and no top-level patcher
        std::ofstream(dir + "/Demo.qorproj")
            << "{ \"name\" : \"Demo\", \"version\" : 1, \"viewrect\" : [ 40, 50, 320, 400 ],\n"
               "  \"autoorganize\" : 0, \"hideprojectwindow\" : 0, \"showdependencies\" : 1, \"autolocalize\" : 0,\n"
               "  \"contents\" : { \"patchers\" : { \"main.qorpat\" : { \"kind\" : \"patcher\", \"local\" : 1 } },\n"
               "                   \"data\" : { \"notes.txt\" : { \"kind\" : \"textfile\", \"local\" : 1 },\n"
               "                              \"more.txt\" : { \"kind\" : \"textfile\", \"local\" : 1 } } },\n"
               "  \"layout\" : { }, \"searchpath\" : { }, \"detailsvisible\" : 0 }\n";
        char name[MAX_FILENAME_CHARS] = "";
        path_frompathname(dir.c_str(), &folder, name);
        if (name[0])
            path_getpath(folder, name, &folder);
        ASSERT_NE(folder, 0);
    }
    void TearDown() override
    {
        if (project)
            object_free(project);
        vtest::runMainQueue();
        std::system(("rm -rf '" + root + "'").c_str());
    }
    // Opens the project file the way a drop or the command line does.
    t_project* open()
    {
        EXPECT_EQ(dropload("Demo.qorproj", folder), 1);
        t_project* found = project_load("Demo.qorproj", folder);
        return found;
    }
    std::string root, dir;
    short folder = 0;
    t_project* project = nullptr;
};

TEST_F(ProjectWindow, OpeningTheProjectFileShowsItsItemsInAWindow)
{
    project = open();
    ASSERT_TRUE(project);
    ASSERT_TRUE(project->window) << "the project window was made";
    ASSERT_TRUE(project->view);
    EXPECT_EQ(object_classname(project->view), gensym("projectview"));
    EXPECT_EQ(object_attr_getlong(project->view, gensym("model")), reinterpret_cast<t_atom_long>(project));
    EXPECT_EQ(object_attr_getsym(project->window, gensym("title")), gensym("Demo"));
    t_object* view = jpatcher_get_firstview(project->window);
    ASSERT_TRUE(view);
    EXPECT_EQ(object_attr_getobj(view, gensym("owner")), &project->p_ob) << "the window's commands reach the project";

    // opened again: the same project, the same window
    EXPECT_EQ(project_load("Demo.qorproj", folder), project);
    EXPECT_EQ(jpatcher_get_firstview(project->window), view);

    ProjectViewComponent* c = projectview_getcomponent(project->view);
    ASSERT_TRUE(c);
    c->setSize(320, 200);
    ASSERT_EQ(c->getRoot()->getNumSubItems(), 2) << "Patchers and Data hold items";
    EXPECT_EQ(c->getRoot()->getSubItem(0)->getNumSubItems(), 1);
    EXPECT_EQ(c->getRoot()->getSubItem(1)->getNumSubItems(), 2);
    const juce::Image img = btest::render(*c);
    // header, item, header, item, item: text in every one of the five rows
    for (int row = 0; row < 5; ++row) {
        int ink = 0;
        for (int y = row * 22 + 4; y < row * 22 + 18; ++y)
            for (int x = 4; x < 320; ++x)
                ink += img.getPixelAt(x, y).getBrightness() < 0.35f ? 1 : 0;
        EXPECT_GT(ink, 10) << "row " << row;
    }
    EXPECT_EQ(img.getPixelAt(150, 150).getAlpha(), 0) << "nothing below the last row";

    // header texts come from the project: the category name, first letter upper
    const char* text = nullptr;
    object_method(project, gensym("getcategoryheadername"), project_getcategoryreference(3), &text);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text, "Data");
}

TEST_F(ProjectWindow, TheDetailsAreaIsLaidOutBelowTheViewAndKeptInTheFile)
{
    project = open();
    ASSERT_TRUE(project && project->window && project->details_frame);
    auto rect = [](t_object* box) {
        long ac = 0;
        t_atom* av = nullptr;
        std::vector<double> r;
        if (object_attr_getvalueof(box, gensym("patching_rect"), &ac, &av) == QOR_ERR_NONE)
            for (long i = 0; i < ac; ++i)
                r.push_back(atom_getfloat(av + i));
        sysmem_freeptr(av);
        return r;
    };
    const double w = project->viewrect.width, h = project->viewrect.height;
    EXPECT_EQ(object_attr_getlong(project->details_frame, gensym("hidden")), 1);
    EXPECT_EQ(rect(project->view), (std::vector<double>{0, 0, w, h})) << "the view box fills the view";

    ASSERT_EQ(object_commandenabled(project, gensym("showitemdetails")), 1);
    t_atom rv;
    object_handlecommand(project, gensym("showitemdetails"), 0, nullptr, &rv);
    EXPECT_EQ(project->detailsvisible, 1);
    EXPECT_EQ(object_attr_getlong(project->details_frame, gensym("hidden")), 0);
    EXPECT_EQ(rect(project->view), (std::vector<double>{0, 0, w, h - 120}));
    EXPECT_EQ(rect(project->details_frame), (std::vector<double>{0, h - 118, w + 1, 120}));
    // the text box (a class of the reference pages) lies inside the frame
    if (project->details_text) {
        EXPECT_EQ(rect(project->details_text), (std::vector<double>{0, h - 117, w + 1, 119}));
    }
    // the command is a change the user made: the project file says so on disk
    EXPECT_NE(pw_slurp(dir + "/Demo.qorproj").find("\"detailsvisible\" : 1"), std::string::npos)
        << pw_slurp(dir + "/Demo.qorproj");

    // the selected item's details: name, kind, where it was found, and for a
    // patcher whether it opens with the project
    std::string shown;
    t_object* box = project->details_text;
    project->details_text = pwtext_new(&shown);
    struct Case {
        long category, index;
        std::vector<std::string> pieces;
    } cases[] = {
        {3, 0, {"<b>notes.txt</b><br />", "Kind: <i>textfile</i><br />", "(project-local)", "/Demo/data/notes.txt"}},
        {0, 0, {"<b>main.qorpat</b><br />", "Kind: <i>patcher</i><br />", "Is <i>not</i> opened on project load<br />"}},
    };
    for (const Case& k : cases) {
        object_method(project, gensym("categoryitemselected"), project_getcategoryreference(k.category),
                      reinterpret_cast<void*>(static_cast<t_ptr_int>(k.index)));
        for (const std::string& piece : k.pieces)
            EXPECT_NE(shown.find(piece), std::string::npos) << piece << " in " << shown;
    }
    t_dataspec* notes = project_getitem(project, 3, 0);
    notes->missing = 1;
    object_method(project, gensym("categoryitemselected"), project_getcategoryreference(3), nullptr);
    EXPECT_NE(shown.find("Path: <i><b>missing</b></i><br />"), std::string::npos) << shown;
    notes->missing = 0;
    object_method(project, gensym("headeritemselected"), "a <header>");
    EXPECT_EQ(shown, "a &lt;header>") << "a header's text, escaped";
    object_free(project->details_text);
    project->details_text = box;

    object_handlecommand(project, gensym("showitemdetails"), 0, nullptr, &rv);
    EXPECT_EQ(object_attr_getlong(project->details_frame, gensym("hidden")), 1);
    EXPECT_EQ(rect(project->view), (std::vector<double>{0, 0, w, h}));
}

// The menu asks the window's view about "showitemdetails"; the view asks the
// project, whose answer also sets the command's check mark from the details area.
TEST_F(ProjectWindow, ShowItemDetailsIsTickedWhileTheDetailsAreShown)
{
    t_symbol* name = gensym("showitemdetails");
    t_jcommand* made = nullptr;
    if (!jcommand_lookup(name))
        made = jcommand_new(name, gensym("Show Item Details"), nullptr, nullptr, nullptr, nullptr, nullptr, "", 1, 0,
                            nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(jcommand_lookup(name));
    project = open();
    ASSERT_TRUE(project && project->window);
    t_object* view = jpatcher_get_firstview(project->window);
    ASSERT_TRUE(view);
    auto ticked = [&]() {
        t_atom_long handled = 0;
        const auto enabled = reinterpret_cast<t_ptr_int>(object_method(view, gensym("updatecommand"), name, &handled));
        EXPECT_EQ(enabled, 1);
        EXPECT_EQ(handled, 1);
        t_atom_long state = -1;
        EXPECT_EQ(jmenu_command_getstate(name, &state), 0);
        return state;
    };
    EXPECT_EQ(ticked(), 0);
    t_atom rv;
    object_handlecommand(project, name, 0, nullptr, &rv);
    ASSERT_EQ(project->detailsvisible, 1);
    EXPECT_EQ(ticked(), 1);
    object_handlecommand(project, name, 0, nullptr, &rv);
    EXPECT_EQ(ticked(), 0);
    if (made)
        object_free(made);
}

TEST_F(ProjectWindow, ClosingTheWindowKeepsItsPlaceAndAProjectWithNoOpenPatcherGoes)
{
    project = open();
    ASSERT_TRUE(project && project->window);
    // "unvis" closes the window and keeps the project
    object_method(project, gensym("unvis"));
    EXPECT_FALSE(project->window);
    EXPECT_FALSE(project->view);
    vtest::runMainQueue();
    ASSERT_EQ(project_isalive(project), 1);
    // shown again, then closed by the user: the window's patcher goes
    object_method(project, gensym("vis"));
    ASSERT_TRUE(project->window);
    object_free(project->window);
    EXPECT_FALSE(project->window);
    vtest::runMainQueue();
    // the window's place went into the file
    EXPECT_NE(pw_slurp(dir + "/Demo.qorproj").find("\"viewrect\""), std::string::npos);
    // with no patcher of its own open, the project went with its window
    EXPECT_EQ(project_isalive(project), 0);
    project = nullptr;
}

TEST_F(ProjectWindow, DeletingAnItemInTheWindowRemovesItFromTheFile)
{
    project = open();
    ASSERT_TRUE(project && project->view);
    ProjectViewComponent* c = projectview_getcomponent(project->view);
    ASSERT_TRUE(c);
    c->getRoot()->getSubItem(1)->getSubItem(0)->setSelected(true, true);
    c->keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey));
    t_dataspec* item = nullptr;
    EXPECT_EQ(project_itemname_is_unique(project, "notes.txt", &item), 1);
    const std::string file = pw_slurp(dir + "/Demo.qorproj");
    EXPECT_EQ(file.find("notes.txt"), std::string::npos) << file;
    EXPECT_NE(file.find("more.txt"), std::string::npos) << file;
    EXPECT_TRUE(std::ifstream(dir + "/data/notes.txt").good()) << "the file itself stays on disk";
    vtest::runMainQueue();
    EXPECT_EQ(c->getRoot()->getSubItem(1)->getNumSubItems(), 1) << "the view shows one row fewer";
}

// The menus a test's chooser was shown, and the entry it picks.
std::vector<std::vector<std::string>> s_menus;
long s_pick = -1;

long pw_choose(long count, t_symbol** entries, t_object* view, long, long)
{
    std::vector<std::string> m;
    for (long i = 0; i < count; ++i)
        m.push_back(entries[i]->s_name);
    s_menus.push_back(m);
    return view ? s_pick : -2;
}

TEST_F(ProjectWindow, RowMenusPopUpFromTheModelAndTheirChoiceActs)
{
    project = open();
    ASSERT_TRUE(project && project->view);
    ProjectViewComponent* c = projectview_getcomponent(project->view);
    ASSERT_TRUE(c && c->getPatcherview());
    ProjectViewComponent::setMenuChooser(pw_choose);
    s_menus.clear();
    void* patchers = project_getcategoryreference(0);
    t_dataspec* main = project_getitem(project, 0, 0);
    ASSERT_TRUE(main);
    const t_uint32 toplevel = main->toplevel;

    s_pick = -1;   // dismissed: nothing changes
    EXPECT_TRUE(c->popupMenu(patchers, 0, false, {10, 30}));
    EXPECT_EQ(main->toplevel, toplevel);
    s_pick = 4;    // "(Don't) Open on Project Load"
    EXPECT_TRUE(c->popupMenu(patchers, 0, false, {10, 30}));
    EXPECT_NE(main->toplevel, toplevel);
    ASSERT_EQ(s_menus.size(), 2u);
    ASSERT_EQ(s_menus[1].size(), 8u);
    EXPECT_EQ(s_menus[1][0], "Open");
    EXPECT_EQ(s_menus[1][4], toplevel ? "Don't Open on Project Load" : "Open on Project Load")
        << "the menu was asked for after the first choice changed nothing";

    s_pick = -1;
    EXPECT_TRUE(c->popupMenu(patchers, 0, true, {10, 5}));
    ASSERT_EQ(s_menus.size(), 3u);
    EXPECT_EQ(s_menus[2], (std::vector<std::string>{"Add Existing File...", "Add New File..."}));
    ProjectViewComponent::setMenuChooser(nullptr);
}

TEST_F(ProjectWindow, AnItemDraggedWithinTheViewMovesWithoutASecondCopy)
{
    project = open();
    ASSERT_TRUE(project && project->view);
    ProjectViewComponent* c = projectview_getcomponent(project->view);
    ASSERT_TRUE(c);
    void* data = project_getcategoryreference(3);
    ASSERT_STREQ(project_getitem(project, 3, 0)->name, "notes.txt");
    const juce::var desc = c->dragDescription(data, 0);
    ASSERT_TRUE(desc.isString() && desc.toString().isNotEmpty());
    EXPECT_EQ(object_attr_getsym(project->view, gensym("dragrole")), gensym("textfile"));
    EXPECT_EQ(object_method(project->view, gensym("getname")), gensym("notes.txt"));

    // a text file is taken by "Data", not by "Patchers"
    EXPECT_TRUE(c->acceptsDrag(desc, data, 1));
    EXPECT_FALSE(c->acceptsDrag(desc, project_getcategoryreference(0), 0));
    EXPECT_FALSE(c->acceptsDrag(juce::var("not a drag"), data, 1));

    // dropped on the row of more.txt: it goes after it
    EXPECT_TRUE(c->dropDrag(desc, data, 1));
    ASSERT_EQ(project_getnumitems(project, 3), 2);
    EXPECT_STREQ(project_getitem(project, 3, 0)->name, "more.txt");
    EXPECT_STREQ(project_getitem(project, 3, 1)->name, "notes.txt");
    EXPECT_EQ(c->getRoot()->getSubItem(1)->getNumSubItems(), 2);
    EXPECT_FALSE(c->dropDrag(juce::var("0x1"), data, 0)) << "a text that names no live drag";
    const std::string file = pw_slurp(dir + "/Demo.qorproj");
    EXPECT_LT(file.find("more.txt"), file.find("notes.txt")) << "the new order is in the file";
}

TEST_F(ProjectWindow, SearchPathsOpenInTheirWindowAndARebuildFollowsItsClosing)
{
    project = open();
    ASSERT_TRUE(project);
    t_atom rv;
    object_handlecommand(project, gensym("projectsearchpaths"), 0, nullptr, &rv);
    ASSERT_TRUE(project->searchpath_window);
    EXPECT_EQ(object_attr_getsym(project->searchpath_window, gensym("title")), gensym("Project Search Paths"));
    t_object* first = project->searchpath_window;
    object_handlecommand(project, gensym("projectsearchpaths"), 0, nullptr, &rv);
    EXPECT_EQ(project->searchpath_window, first) << "one window per project";

    // an edit in the window marks the path dirty; the window's closing rebuilds it
    object_method(project, gensym("pathslot_setflags"), reinterpret_cast<void*>(t_ptr_int(1)),
                  reinterpret_cast<void*>(t_ptr_int(1)));
    EXPECT_EQ(project->searchpath_dirty, 0) << "the project's own slot is not edited";
    object_method(project, gensym("pathslot_addslot"), reinterpret_cast<void*>(t_ptr_int(2)),
                  gensym((root + "/Demo/data").c_str()), reinterpret_cast<void*>(t_ptr_int(0)), gensym("<none>"));
    EXPECT_EQ(project->searchpath_dirty, 1);
    object_notify(project->searchpath_window, gensym("wclose"), nullptr);
    EXPECT_EQ(project->searchpath_dirty, 0);
}

}  // namespace
