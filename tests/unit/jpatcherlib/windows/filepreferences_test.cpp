// The file preferences window with no display: its rows follow an owner's
// slots (added, removed, edited through the slot protocol), read-only slots
// refuse edits and show plain text, the path cell chooses folders; globally,
// slots 1 and 2 are read-only and a new slot is named by its number.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <unistd.h>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/dataview/jdatatree.h"
#include "jpatcherlib/dataview/jdataview_internal.h"
#include "jpatcherlib/dataview/jdataview_cells.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/filepreferences.h"
#include "patcher_test_support.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_path.h"
#include "window_owner_double.h"

namespace {

struct Slot {
    std::string name, path;
    long flags;
};

// An owner answering the slot protocol from a vector; slot 1 is read-only.
struct SlotOwner {
    t_object ob;
};
// The owner's state is global, not in the object, so tests can read and reset it directly. This
// suits one owner at a time, which is what the fixture makes.
t_class* s_owner = nullptr;
std::vector<Slot> g_slots;
std::vector<std::string> g_calls;

long so_size(SlotOwner*) { return long(g_slots.size()); }
// The answer is a yes or no carried in a pointer, and it is yes for slot 1 alone.
void* so_isreadonly(SlotOwner*, void* slot) { return reinterpret_cast<void*>(t_ptr_int(t_ptr_int(slot) == 1)); }
// Slot numbers start at 1 and travel in a pointer, so slot 1 is index 0. There is no range check:
// the slot must be between 1 and the size of the vector.
Slot& at(void* slot) { return g_slots[size_t(t_ptr_int(slot) - 1)]; }
void so_getname(SlotOwner*, void* slot, t_symbol** out) { *out = gensym(at(slot).name.c_str()); }
void so_getpath(SlotOwner*, void* slot, t_symbol** out) { *out = gensym(at(slot).path.c_str()); }
void so_getflags(SlotOwner*, void* slot, t_atom_long* out) { *out = at(slot).flags; }
// Notes the call before making the change, so a test can tell an edit that came through the
// protocol from one that was refused earlier.
void so_setname(SlotOwner*, void* slot, t_symbol* s)
{
    g_calls.push_back("setname");
    at(slot).name = s->s_name;
}
void so_setpath(SlotOwner*, void* slot, t_symbol* s)
{
    g_calls.push_back("setpath");
    at(slot).path = s->s_name;
}
// Keeps the flags but ignores the name and path it is offered and stores its own. A row reading
// "owner slot" therefore proves that the window asks the owner again. The slot is added at the end
// whatever its number, which fits as long as the window asks for the size plus one.
void so_addslot(SlotOwner*, void* slot, t_symbol*, void* flags, t_symbol*, void*)
{
    g_calls.push_back("addslot " + std::to_string(t_ptr_int(slot)));
    g_slots.push_back({"owner slot", "<none>", long(t_ptr_int(flags))});
}
// Later slots move down by one, so their numbers change after a removal.
void so_removeslot(SlotOwner*, void* slot)
{
    g_calls.push_back("removeslot " + std::to_string(t_ptr_int(slot)));
    g_slots.erase(g_slots.begin() + (t_ptr_int(slot) - 1));
}

std::string cell(t_object* dv, const char* col, long row)
{
    char text[256] = {0};
    jdataview_getcelltext(dv, gensym(col), reinterpret_cast<void*>(t_ptr_int(row)), text, sizeof text);
    return text;
}

// Each test starts with a shown window on an owner with three slots. The fixture owns both the
// window and the owner; dv belongs to the window.
class FilePreferences : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        windowtest::startToolkit();
        patcherview_initclass();
        jdataview_initclass();
        jdatatree_initclass();
        filepreferences_initclasses();
        // The class is made once per process and then reused by the later tests, while the owner
        // objects are made anew.
        if (!s_owner) {
            s_owner = class_new("fptest_owner", nullptr, nullptr, sizeof(SlotOwner), nullptr, 0);
            struct M { const char* name; method fn; };
            for (const M& m : {M{"pathslot_getprefsize", qor::as_method(so_size)},
                               M{"pathslot_isreadonly", qor::as_method(so_isreadonly)},
                               M{"pathslot_getname", qor::as_method(so_getname)},
                               M{"pathslot_getpath", qor::as_method(so_getpath)},
                               M{"pathslot_getflags", qor::as_method(so_getflags)},
                               M{"pathslot_setname", qor::as_method(so_setname)},
                               M{"pathslot_setpath", qor::as_method(so_setpath)},
                               M{"pathslot_addslot", qor::as_method(so_addslot)},
                               M{"pathslot_removeslot", qor::as_method(so_removeslot)}})
                class_addmethod(s_owner, m.fn, m.name, A_CANT, 0);
            class_register(gensym("nobox"), s_owner);
        }
        // The slots are reset before the window is made, because it fills its rows from them, and
        // because earlier tests add, rename and remove slots.
        g_slots = {{"project", "/tmp", 1}, {"media", "<none>", 0}, {"code", "/usr", 1}};
        g_calls.clear();
        owner = static_cast<t_object*>(object_alloc(s_owner));
        window = filepreferences_new(owner);
        filepreferences_doshow(window);
        dv = filepreferences_getdataview(window);
    }
    void TearDown() override
    {
        // The window goes before its owner, since it refers to the owner for its slots. The queue
        // is run last, for whatever the two left behind.
        object_free(window);
        object_free(owner);
        sched_dequeue();
    }
    t_object* owner = nullptr;
    t_object* window = nullptr;
    t_object* dv = nullptr;
};

TEST_F(FilePreferences, RowsShowTheOwnersSlots)
{
    ASSERT_NE(filepreferences_getpatcher(window), nullptr);
    ASSERT_NE(dv, nullptr);
    EXPECT_EQ(jdataview_getnumrows(dv), 3);
    struct Case { long row; const char *slot, *name, *path; };
    for (auto [row, slot, name, path] : std::initializer_list<Case> {
             {1, "1", "project", "/tmp"}, {2, "2", "media", "<none>"}, {3, "3", "code", "/usr"}}) {
        EXPECT_EQ(cell(dv, "slot", row), slot);
        EXPECT_EQ(cell(dv, "name", row), name);
        EXPECT_EQ(cell(dv, "path", row), path);
    }
    // The "recursive" cell has a value and not just a text: row 3 was given flags of 1, so it must
    // hold a single atom of 1.
    long n = 0;
    t_atom v[4];
    jdataview_getcellvalue(dv, gensym("recursive"), reinterpret_cast<void*>(t_ptr_int(3)), &n, v);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getlong(v), 1);

    // the window's view shows the table: its rows' texts are drawn
    t_object* view = jpatcher_get_firstview(filepreferences_getpatcher(window));
    ASSERT_NE(view, nullptr);
    PatcherComponent* c = patcherview_get_component(view);
    c->setBounds(0, 0, 585, 380);
    // Runs the work that was queued while the window was set up and resized, so that it is done
    // before the picture is taken.
    sched_dequeue();
    const juce::Image img = c->renderToImage();
    int dark = 0;
    // Counts dark pixels in the band y 20 to 120. More than 100 of its 58,500 pixels have to be
    // dark, a limit low enough not to depend on the exact font.
    for (int y = 20; y < 120; ++y)
        for (int x = 0; x < 585; ++x)
            dark += img.getPixelAt(x, y).getBrightness() < 0.4f ? 1 : 0;
    EXPECT_GT(dark, 100) << "row texts";
    juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("qor_filepreferences.png");
    // An output stream adds to a file that exists, so the picture from an earlier run is removed
    // first.
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat().writeImageToStream(img, out);
}

TEST_F(FilePreferences, ReadOnlySlotsRefuseEditsAndShowPlainText)
{
    long options = 0;
    // The same three columns are asked about two rows: slot 1, which the owner reports as
    // read-only, and slot 2, which can be edited.
    void* first = reinterpret_cast<void*>(t_ptr_int(1));
    void* second = reinterpret_cast<void*>(t_ptr_int(2));
    EXPECT_EQ(jdataview_getcellcomponent(dv, gensym("name"), first, &options), 0) << "read-only: plain text";
    EXPECT_EQ(jdataview_getcellcomponent(dv, gensym("path"), second, &options), 2) << "a text editor";
    EXPECT_EQ(options, 25) << "with a choose button";
    EXPECT_EQ(jdataview_getcellcomponent(dv, gensym("recursive"), second, &options), 1) << "a checkbox";
    long count = 0;
    t_fourcc* types = nullptr;
    char mustfree = 0;
    jdataview_getcellfiletypes(dv, gensym("path"), second, &count, &types, &mustfree);
    // The array is read in the next check, so the test has to stop here if no type came back.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(types[0], t_fourcc(0x666f6c64)) << "the choose button opens the folder dialog";

    t_atom a;
    atom_setsym(&a, gensym("renamed"));
    // Writes to the read-only slot past the missing editor, so the refusal has to come from the
    // window itself: the owner's so_setname would have accepted it.
    jdataview_setcellvalue(dv, gensym("name"), first, 1, &a);
    EXPECT_EQ(g_slots[0].name, "project");
    jdataview_setcellvalue(dv, gensym("name"), second, 1, &a);
    EXPECT_EQ(g_slots[1].name, "renamed");
    atom_setsym(&a, gensym("/var"));
    jdataview_setcellvalue(dv, gensym("path"), second, 1, &a);
    EXPECT_EQ(g_slots[1].path, "/var");
    // Two calls for three edits: the one for slot 1 did not reach the owner at all.
    EXPECT_EQ(g_calls, (std::vector<std::string> {"setname", "setpath"}));
}

TEST_F(FilePreferences, AddAndRemoveGoThroughTheOwnerAndTheRowsFollow)
{
    t_atom rv;
    object_handlecommand(window, gensym("addpath"), 0, nullptr, &rv);
    // The window asks for the slot after the last one, here 3 + 1 = 4.
    EXPECT_EQ(g_calls.back(), "addslot 4");
    EXPECT_EQ(jdataview_getnumrows(dv), 4);
    EXPECT_EQ(cell(dv, "name", 4), "owner slot");

    EXPECT_EQ(object_commandenabled(window, gensym("removepath")), 0) << "nothing selected";
    jdataview_selectcell(dv, gensym("name"), reinterpret_cast<void*>(t_ptr_int(1)));
    EXPECT_EQ(object_commandenabled(window, gensym("removepath")), 0) << "slot 1 is read-only";
    jdataview_selectcell(dv, gensym("name"), reinterpret_cast<void*>(t_ptr_int(3)));
    // This must hold before the command is sent, as the next step calls it directly without asking
    // the enabler again.
    ASSERT_EQ(object_commandenabled(window, gensym("removepath")), 1);
    object_handlecommand(window, gensym("removepath"), 0, nullptr, &rv);
    // Removing slot 3 takes out "code", and the slot added above moves from 4 to 3, so three rows
    // are left.
    EXPECT_EQ(g_calls.back(), "removeslot 3");
    EXPECT_EQ(jdataview_getnumrows(dv), 3) << "the rows follow the slot count";
}

TEST_F(FilePreferences, GloballyANewSlotIsNamedByItsNumberAndItsFolderJoinsTheSearchPath)
{
    // The global window is a second one beside the fixture's. It works on the program's search
    // path slots and not on the owner's vector.
    filepreferences_show();
    t_object* global = filepreferences_getglobal();
    ASSERT_NE(global, nullptr);
    t_object* gdv = filepreferences_getdataview(global);
    ASSERT_NE(gdv, nullptr);
    t_atom rv;
    // Makes sure that the slot added next is number 3 or higher and can therefore be edited. The
    // loop ends because each command adds a slot; if adding failed, it would not stop.
    while (path_getprefsize(1) < 2)   // slots 1 and 2 are the read-only ones
        object_handlecommand(global, gensym("addpath"), 0, nullptr, &rv);
    const long before = path_getprefsize(1);
    EXPECT_EQ(jdataview_getnumrows(gdv), before);
    object_handlecommand(global, gensym("addpath"), 0, nullptr, &rv);
    // With two slots before, the new one is slot 3 and is named "userpath_3".
    const long slot = before + 1;
    EXPECT_EQ(path_getprefsize(1), slot);
    EXPECT_EQ(jdataview_getnumrows(gdv), slot);
    EXPECT_EQ(cell(gdv, "name", slot), "userpath_" + std::to_string(slot));
    EXPECT_EQ(cell(gdv, "path", slot), "<none>");

    // a folder given to the new slot is searched (one folder per process:
    // copies of this program running side by side each make and delete their own)
    const std::string folderName = "qor_fp_folder_" + std::to_string(::getpid());
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(folderName);
    folder.createDirectory();
    t_atom a;
    atom_setsym(&a, gensym(folder.getFullPathName().toRawUTF8()));
    // Setting the path cell is all the test does, so the search path has to be updated by the edit
    // itself.
    jdataview_setcellvalue(gdv, gensym("path"), reinterpret_cast<void*>(t_ptr_int(slot)), 1, &a);
    short found = 0;
    // An answer of 0 means that the name was found, so the same lookup must give something else
    // after the removal.
    EXPECT_EQ(nameinpath(folderName.c_str(), &found), 0) << "the folder is on the search path";

    // slots 1 and 2 refuse edits
    long options = 0;
    EXPECT_EQ(jdataview_getcellcomponent(gdv, gensym("path"), reinterpret_cast<void*>(t_ptr_int(1)), &options), 0);
    jdataview_selectcell(gdv, gensym("name"), reinterpret_cast<void*>(t_ptr_int(2)));
    EXPECT_EQ(object_commandenabled(global, gensym("removepath")), 0);

    // removing the last slot empties it and its row goes
    jdataview_selectcell(gdv, gensym("name"), reinterpret_cast<void*>(t_ptr_int(slot)));
    object_handlecommand(global, gensym("removepath"), 0, nullptr, &rv);
    EXPECT_EQ(path_getprefsize(1), before);
    EXPECT_EQ(jdataview_getnumrows(gdv), before);
    EXPECT_NE(nameinpath(folderName.c_str(), &found), 0) << "the folder left the search path";
    // Deleted after the lookup above. The folder still existed then, so the failed lookup shows
    // that the slot was removed and not just that the folder was missing.
    folder.deleteRecursively();
    // TearDown frees the fixture's own window, so the global one has to be freed here.
    object_free(global);
}

}  // namespace
