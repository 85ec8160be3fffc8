// Device projects: a project embedded in a host sequencer's device patcher,
// written into and read back from the device's dictionary, its files found in
// the frozen device's collective before the device's folder, and the device
// frozen and zipped for a snapshot; damaged device files and bad project
// dictionaries are refused whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "fresh_process.h"
#include "core/files/path_internal.h"
#include "core/files/xpcoll.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/project.h"
#include "project_files.h"
#include "jpatcherlib/patcher/project_device.h"
#include "qor/qor.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_json.h"
#include "qor/qor_obex.h"
#include "qor/qor_path.h"
#include "qor/qor_sysfile.h"
#include "qorzlib.h"

namespace {

namespace fs = std::filesystem;
using projecttest::folderOf;
using projecttest::posted;
using projecttest::write;
using projecttest::zipEntries;

// Writes v as four bytes with the lowest byte first, the form of the chunk lengths in a device
// file. For 200 the bytes are C8 00 00 00, and for 4 they are 04 00 00 00. The shifts work on the
// value, so the result does not depend on the byte order of the machine running the tests.
std::string le32(std::uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
}

// A device file as the host writes it: "ampf" chunk, then the patcher.
std::string deviceFile(const std::string& patcher)
{
    // Both chunks are a four-character tag, a four-byte length and then the data. The first takes
    // 4 + 4 + 4 = 12 bytes and the patcher's tag and length 8 more, so the patcher's text starts
    // at byte 20, an offset the freezing test relies on. For {"patcher":{}}, 14 characters long,
    // the whole file is 34 bytes.
    return "ampf" + le32(4) + "mmmm" + "ptch" + le32(static_cast<std::uint32_t>(patcher.size())) + patcher;
}

// Gets the bytes of the first entry whose name ends with suffix by running Python's zipfile
// module. With no such entry the script fails before it prints, and the result is an empty string.
// Both arguments stand between single quotes in the shell command, so neither may contain one.
std::string zipRead(const fs::path& zip, const std::string& suffix)
{
    const std::string cmd = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                            "n=[x for x in z.namelist() if x.endswith(sys.argv[2])][0]; "
                            "sys.stdout.buffer.write(z.read(n))\" '" +
                            zip.string() + "' '" + suffix + "'";
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n = 0;
        // Appends by count, not as a C string, since a frozen device holds zero bytes in its
        // lengths.
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

// Matches on the end of the name, so an entry stored under a folder is found by its file name
// alone. The length test has to come first: the sizes are unsigned, and the subtraction would wrap
// round for a name shorter than the suffix.
bool hasName(const std::vector<std::string>& names, const std::string& suffix)
{
    for (const std::string& n : names)
        if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

// The host bridge's owner object of a device.
t_class* ownerClass()
{
    // The static makes the class on the first call and registers it just once per process, however
    // many tests ask for it. It has no constructor, so device() makes its instances with
    // object_alloc.
    static t_class* c = [] {
        t_class* k = class_new("liveowner", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Gives each test a temporary folder of its own, with a "Devices" folder holding sample.txt and a
// small valid Bass.aqzd, and makes the host look present. What a test puts into projects and
// objects is freed in TearDown; what it frees itself must not stay in objects.
class DeviceProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        jpatcher_api_init();
        // Registers the "qorzlib" class, which one test needs to create by name as an owner of the
        // wrong class.
        qorzlib_class_init();
        char tmpl[] = "/tmp/qordev-XXXXXX";
        // mkdtemp replaces the X characters in place, which is why the template is a writable
        // array and not a string literal.
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
        devdir = root / "Devices";
        write(devdir / "sample.txt", "on disk");
        write(devdir / "Bass.aqzd", deviceFile("{\"patcher\":{}}"));
        // Any non-null pointer will do as the mark that the host is there. The value 1 is no
        // object, so it must not be freed or followed. Without the mark no device project can be
        // made, as the first test shows.
        gensym("##is_host_Live9##")->s_thing = reinterpret_cast<t_object*>(1);
    }
    void TearDown() override
    {
        // Projects go before the devices, because freeing a project leaves its device open while a
        // device takes its project along. A project in the list may already be gone by now, so
        // each is asked whether it is alive before it is freed.
        for (t_project* p : projects)
            if (project_isalive(p))
                object_free(p);
        for (t_object* o : objects)
            object_free(o);   // each device's store frees its host owner with it
        // Symbols last as long as the process, so the mark would otherwise still be set for tests
        // that run later.
        gensym("##is_host_Live9##")->s_thing = nullptr;
        fs::remove_all(root);
    }
    // A device patcher named name, in the devices folder, owned by the host.
    t_jpatcher* device(const char* name = "Bass.aqzd", bool owned = true)
    {
        auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        if (!p)
            return nullptr;
        // Listed before the name and owner are stored, so TearDown frees the patcher even if the
        // test stops early.
        objects.push_back(&p->p_ob);
        // With a null name nothing is stored under "##devicename##", which is how a test gets a
        // nameless device.
        if (name)
            object_obex_storesym(p, gensym("##devicename##"), gensym(name));
        if (owned) {
            // Stored under "##plugdevice##", the owner is what makes project_is_device accept the
            // patcher. The patcher's store takes it over, so it must not be put into objects as
            // well.
            auto* owner = static_cast<t_object*>(object_alloc(ownerClass()));
            object_obex_store(p, gensym("##plugdevice##"), owner);
        }
        // This folder is where an unfrozen device's project finds files such as sample.txt, so it
        // has to be set before a test adds or resolves one.
        p->p_vol = folderOf(devdir);
        return p;
    }
    // Lists a project for TearDown and hands it straight back, so that it can wrap the call that
    // makes one. Null passes through unlisted, which leaves the caller's own check to report the
    // failure.
    t_project* keep(t_project* p)
    {
        if (p)
            projects.push_back(p);
        return p;
    }
    fs::path root, devdir;
    std::vector<t_project*> projects;
    std::vector<t_object*> objects;
};

TEST_F(DeviceProject, WithoutTheNewerHostNoDeviceProjectIsMade)
{
    t_jpatcher* dev = device();
    ASSERT_TRUE(dev);
    // Cleared after the device exists, so the missing mark is the one thing that can make the two
    // calls below fail. The name and the dictionary are both good.
    gensym("##is_host_Live9##")->s_thing = nullptr;
    EXPECT_EQ(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob), nullptr);
    t_dictionary* d = dictionary_fromjson("{\"version\":1}");
    ASSERT_TRUE(d);
    EXPECT_EQ(project_newfrompatcherdictionary(&dev->p_ob, d), nullptr);
    // A refused dictionary still belongs to the caller, who frees it.
    object_free(d);
    EXPECT_EQ(object_attr_getobj(dev, gensym("project")), nullptr);
}

TEST_F(DeviceProject, TheDeviceIsTheProjectsOwnEmbeddedPatcherItem)
{
    t_jpatcher* dev = device();
    ASSERT_TRUE(dev);
    t_project* p = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->device, &dev->p_ob);
    EXPECT_TRUE(p->hideprojectwindow);
    EXPECT_TRUE(p->noopen);
    EXPECT_EQ(object_attr_getobj(dev, gensym("project")), &p->p_ob);
    // No file was added by the test, so the single item is the device itself, put there when the
    // project was embedded.
    ASSERT_EQ(project_getnumitems(p, 0), 1);
    const t_dataspec* item = project_getitem(p, 0, 0);
    EXPECT_STREQ(item->name, "Bass.aqzd");
    EXPECT_STREQ(item->kind, "patcher");
    EXPECT_TRUE(item->isexplicit && item->local && item->toplevel);
    EXPECT_EQ(item->folder, PROJECT_EMBEDDED_PATH);
    EXPECT_EQ(item->embedded, &dev->p_ob);
    EXPECT_EQ(item->patcher, &dev->p_ob);
    EXPECT_EQ(p->openpatchers, 1);
    char folder[MAX_FILENAME_CHARS];
    // The folder name is the device's name without its extension, plus " Project": "Bass.aqzd"
    // gives "Bass Project".
    EXPECT_STREQ(project_getprojectfoldername(p, folder), "Bass Project");
    EXPECT_TRUE(project_is_device(p));
    // Starts as a non-null value so that the check below proves the call sets it to null for an
    // unfrozen device, and does not merely leave it alone.
    t_object* coll = reinterpret_cast<t_object*>(1);
    EXPECT_FALSE(project_is_frozendevice(p, &coll));
    EXPECT_EQ(coll, nullptr);
    // the device going frees its project with it
    objects.erase(std::find(objects.begin(), objects.end(), &dev->p_ob));
    // The device has just been taken out of objects, because TearDown would free it a second time.
    object_free(dev);
    EXPECT_EQ(item->patcher, nullptr);
    EXPECT_EQ(p->openpatchers, 0);
}

TEST_F(DeviceProject, TheEmbeddedItemTakesItsPatchersNewFileName)
{
    // scanning the renamed device leaves state later device tests would meet
    QORTEST_IN_FRESH_PROCESS();
    t_jpatcher* dev = device();
    t_jpatcher* other = device("Other.aqzd");
    ASSERT_TRUE(dev && other);
    t_project* p = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
    ASSERT_TRUE(p);
    t_dataspec* item = project_getitem(p, 0, 0);
    ASSERT_TRUE(item);
    // Set directly on the patcher, so the item still has its old name until
    // project_itfn_fixpatcherspecname is called. That call returns 1 when it renames the item, and
    // 0 when the patcher is not the item's own or the name already fits.
    dev->p_filename = gensym("Renamed.aqzd");
    EXPECT_EQ(project_itfn_fixpatcherspecname(p, item, &other->p_ob), 0) << "not the item's patcher";
    EXPECT_STREQ(item->name, "Bass.aqzd");
    EXPECT_EQ(project_itfn_fixpatcherspecname(p, item, &dev->p_ob), 1);
    EXPECT_STREQ(item->name, "Renamed.aqzd");
    t_dataspec* found = nullptr;
    // A result of 0 means the name is taken, and found then points to the item that has it. The
    // lower-case "renamed.aqzd" finds "Renamed.aqzd", so names are compared without regard to
    // case.
    EXPECT_EQ(project_itemname_is_unique(p, "renamed.aqzd", &found), 0);
    EXPECT_EQ(found, item);
    EXPECT_NE(project_itemname_is_unique(p, "Bass.aqzd", &found), 0) << "the old name is gone";
    EXPECT_EQ(project_itfn_fixpatcherspecname(p, item, &dev->p_ob), 0) << "already so named";
    dev->p_filename = gensym("");
}

TEST_F(DeviceProject, FreeingTheProjectLeavesTheDeviceOpenWithoutAProject)
{
    t_jpatcher* dev = device();
    ASSERT_TRUE(dev);
    // Not passed to keep(), since the test frees this project itself a few lines down.
    t_project* p = project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob);
    ASSERT_TRUE(p);
    object_free(p);
    EXPECT_EQ(object_attr_getobj(dev, gensym("project")), nullptr);
    EXPECT_EQ(object_classname(dev), gensym("jpatcher")) << "the host's device is still there";
    // a new project can be embedded again
    t_project* again = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
    ASSERT_TRUE(again);
    EXPECT_EQ(object_attr_getobj(dev, gensym("project")), &again->p_ob);
}

TEST_F(DeviceProject, ADeviceCountsOnlyWhenTheHostsOwnerHoldsIt)
{
    // A project is made in both cases; what differs is whether project_is_device counts its
    // patcher as a host device.
    struct Case {
        const char* what;
        bool owned;
        bool device;
    } cases[] = {
        {"owned by the host's owner", true, true},
        {"no owner object", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_jpatcher* dev = device("Bass.aqzd", c.owned);
        ASSERT_TRUE(dev);
        t_project* p = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
        ASSERT_TRUE(p);
        EXPECT_EQ(project_is_device(p) != 0, c.device);
    }
    // an owner of another class is no host device
    t_jpatcher* dev = device("Bass.aqzd", false);
    // Stored under the same key as a real owner, so a test for the mere presence of an object
    // there would wrongly accept it.
    t_object* other = static_cast<t_object*>(object_new(gensym("nobox"), gensym("qorzlib")));
    ASSERT_TRUE(other);
    object_obex_store(dev, gensym("##plugdevice##"), other);   // freed with the device
    t_project* p = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
    EXPECT_FALSE(project_is_device(p));
}

TEST_F(DeviceProject, ADeviceWithoutANameGetsNoProject)
{
    t_jpatcher* dev = device(nullptr);
    ASSERT_TRUE(dev);
    // The dictionary is valid and gives no name, because a device project takes its name from the
    // patcher. The refusal can therefore come only from the nameless device.
    t_dictionary* d = dictionary_fromjson("{\"version\":1,\"contents\":{}}");
    ASSERT_TRUE(d);
    qortest::ConsoleCapture capture;
    EXPECT_EQ(project_newfrompatcherdictionary(&dev->p_ob, d), nullptr);
    EXPECT_TRUE(posted(capture, "device project: device patcher has no name!"));
    EXPECT_EQ(object_attr_getobj(dev, gensym("project")), nullptr);
    object_free(d);
}

TEST_F(DeviceProject, EmbeddingIntoAPatcherThatHoldsAProjectFreesTheOldOne)
{
    t_jpatcher* dev = device();
    ASSERT_TRUE(dev);
    // Left out of projects, as embedding the second project is expected to free it.
    t_project* first = project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob);
    ASSERT_TRUE(first);
    t_project* second = keep(project_new(gensym("Bass.aqzd"), PROJECT_EMBEDDED_PATH, 1));
    ASSERT_TRUE(second);
    // project_new is not told of a device, so the link is made by hand before embedding, where
    // project_newfromdevice would have done both.
    second->device = &dev->p_ob;
    EXPECT_EQ(project_embed_in_existing_patcher(second, &dev->p_ob), 0);
    EXPECT_FALSE(project_isalive(first));
    EXPECT_EQ(object_attr_getobj(dev, gensym("project")), &second->p_ob);
    EXPECT_EQ(project_getnumitems(second, 0), 1);
    EXPECT_EQ(project_getitem(second, 0, 0)->patcher, &dev->p_ob) << "the device stays open";
}

// "embedproject" marks the project as embedded in that patcher: the patcher
// writes it into its dictionary from then on, until it holds another project
// or none; a patcher that only holds the project does not write it.
TEST_F(DeviceProject, EmbeddingMarksTheProjectAsWrittenIntoThePatcher)
{
    // Makes a bare patcher with no device name, owner or folder: the embedding mark does not
    // depend on its being a device.
    auto patcher = [this] {
        auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        if (p)
            objects.push_back(&p->p_ob);
        return p;
    };
    // Writes the patcher into a fresh dictionary and looks for "project" inside its "patcher"
    // part. The tests are chained so that pd is used only once it has been fetched. pd is part of
    // d, so freeing d is enough.
    auto writes = [](t_jpatcher* p) {
        t_dictionary* d = dictionary_new();
        t_object* pd = nullptr;
        bool has = jpatcher_appendtodictionary(p, d) == QOR_ERR_NONE &&
                   dictionary_getdictionary(d, gensym("patcher"), &pd) == QOR_ERR_NONE &&
                   dictionary_hasentry(reinterpret_cast<t_dictionary*>(pd), gensym("project"));
        object_free(d);
        return has;
    };
    t_jpatcher* holder = patcher();
    t_jpatcher* embedding = patcher();
    ASSERT_TRUE(holder && embedding);
    t_project* x = keep(project_new(gensym("Plain"), PROJECT_EMBEDDED_PATH, 1));
    ASSERT_TRUE(x);

    // Setting the attribute makes the patcher hold the project without marking it as embedded;
    // only "embedproject" below does that.
    object_attr_setobj(holder, gensym("project"), &x->p_ob);
    EXPECT_EQ(object_attr_getobj(holder, gensym("project")), &x->p_ob);
    EXPECT_FALSE(writes(holder)) << "holding a project does not embed it";

    object_method(embedding, gensym("embedproject"), &x->p_ob);
    EXPECT_EQ(object_attr_getobj(embedding, gensym("project")), &x->p_ob);
    t_dictionary* embedded = project_embeddeddictionary(&embedding->p_ob);   // the caller's
    EXPECT_NE(embedded, nullptr);
    object_free(embedded);
    EXPECT_TRUE(writes(embedding));
    EXPECT_FALSE(writes(holder));

    // The argument is a patcher, not a project. The refusal must leave both the project held and
    // its mark as they were.
    object_method(embedding, gensym("embedproject"), &holder->p_ob);   // no project: refused
    EXPECT_EQ(object_attr_getobj(embedding, gensym("project")), &x->p_ob);
    EXPECT_TRUE(writes(embedding));

    // Letting go of the project drops the mark as well, so setting the same project again through
    // the attribute does not bring the writing back.
    object_attr_setobj(embedding, gensym("project"), nullptr);
    EXPECT_FALSE(writes(embedding)) << "a project it no longer holds is not written";
    object_attr_setobj(embedding, gensym("project"), &x->p_ob);
    EXPECT_FALSE(writes(embedding)) << "holding it again does not embed it again";
}

TEST_F(DeviceProject, TheDevicesDictionaryCarriesTheProjectWithoutANameAndReadsBack)
{
    t_jpatcher* dev = device();
    ASSERT_TRUE(dev);
    t_project* p = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
    ASSERT_TRUE(p);
    t_dataspec* sample = nullptr;
    ASSERT_EQ(project_add_file(p, "sample.txt", 0, -1, &sample), 1);
    ASSERT_TRUE(sample);
    EXPECT_FALSE(sample->missing) << "found in the device's own folder";
    // Changed before the device is written, so that the check after reading shows the setting
    // travels through the dictionary.
    p->autoorganize = 0;
    t_dictionary* d = dictionary_new();
    ASSERT_EQ(jpatcher_appendtodictionary(dev, d), QOR_ERR_NONE);
    t_object* pd = nullptr;
    t_object* pj = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("patcher"), &pd), QOR_ERR_NONE);
    ASSERT_EQ(dictionary_getdictionary(reinterpret_cast<t_dictionary*>(pd), gensym("project"), &pj), QOR_ERR_NONE);
    // The name is left out because the reader takes it from the device it is embedded in. The
    // project read back below is called "Bass.aqzd" although the dictionary never says so.
    EXPECT_FALSE(dictionary_hasentry(reinterpret_cast<t_dictionary*>(pj), gensym("name")));

    // read back by a new device patcher of the same name
    // (as the host makes it: named, held by the host's owner, in the devices folder)
    t_jpatcher* again = device();
    ASSERT_TRUE(again);
    ASSERT_EQ(jpatcher_fromdictionary(again, d), QOR_ERR_NONE);
    // Freed before the new project is examined, so the checks below see what the project holds for
    // itself.
    object_free(d);
    auto* q = reinterpret_cast<t_project*>(object_attr_getobj(again, gensym("project")));
    ASSERT_TRUE(q);
    // This project was made inside jpatcher_fromdictionary, so it is listed here once it is known
    // to exist.
    keep(q);
    EXPECT_EQ(q->device, &again->p_ob);
    EXPECT_EQ(q->name, gensym("Bass.aqzd"));
    EXPECT_FALSE(q->autoorganize);
    t_dataspec* found = nullptr;
    EXPECT_FALSE(project_itemname_is_unique(q, "sample.txt", &found));
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->missing);
    // through the device's own folder, not a global search that finds it only by chance
    EXPECT_TRUE(found->local);
    EXPECT_FALSE(project_itemname_is_unique(q, "Bass.aqzd", &found));
    // The device item must point to the patcher that was read into, not to the one the dictionary
    // was written from.
    EXPECT_EQ(found->embedded, &again->p_ob);
}

TEST_F(DeviceProject, ADeviceThatLostItsNameStillHasTheRestRead)
{
    t_jpatcher* dev = device();
    ASSERT_TRUE(dev);
    t_project* p = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
    ASSERT_TRUE(p);
    // Stores an empty name over the one the project was made with, so the name is lost only after
    // embedding.
    object_obex_storesym(dev, gensym("##devicename##"), gensym(""));
    t_dictionary* d =
        dictionary_fromjson("{\"showdependencies\":0,\"contents\":{\"data\":{\"sample.txt\":{\"kind\":\"textfile\"}}}}");
    ASSERT_TRUE(d);
    qortest::ConsoleCapture capture;
    // Returns 0 although an error is posted: a bad name costs just the name, and the settings and
    // contents after it are still taken over.
    EXPECT_EQ(project_deserialize(p, d), 0);
    object_free(d);
    EXPECT_TRUE(posted(capture, "bad name"));
    EXPECT_EQ(p->name, gensym("Bass.aqzd")) << "the project keeps the name it had";
    EXPECT_EQ(p->showdependencies, 0);
    t_dataspec* found = nullptr;
    EXPECT_EQ(project_itemname_is_unique(p, "sample.txt", &found), 0);
}

TEST_F(DeviceProject, ABadProjectDictionaryMakesNoProject)
{
    // Each text is valid JSON with a value of the wrong type: contents that is a string, a version
    // that is a string, and a file entry that is a number where a dictionary belongs.
    const char* bad[] = {
        "{\"contents\":\"not a dictionary\"}",
        "{\"version\":\"one\"}",
        "{\"contents\":{\"data\":{\"x.txt\":7}}}",
    };
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        t_jpatcher* dev = device();
        t_dictionary* d = dictionary_fromjson(json);
        ASSERT_TRUE(d);
        // Begins after the JSON has been parsed and anew for each case, so a captured message can
        // come only from refusing this dictionary.
        qortest::ConsoleCapture capture;
        EXPECT_EQ(project_newfrompatcherdictionary(&dev->p_ob, d), nullptr);
        EXPECT_EQ(object_attr_getobj(dev, gensym("project")), nullptr);
        EXPECT_FALSE(capture.texts().empty()) << "the refusal is posted";
        object_free(d);
    }
}

TEST_F(DeviceProject, AFrozenDeviceFindsItsFilesInItsCollectiveFirst)
{
    t_jpatcher* dev = device();
    ASSERT_TRUE(dev);
    t_project* p = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
    ASSERT_TRUE(p);
    char name[MAX_PATH_CHARS] = "sample.txt";
    short at = 0;
    ASSERT_EQ(project_doresolvefile(p, name, &at, 1), 0);
    EXPECT_EQ(at, folderOf(devdir)) << "unfrozen: the device's folder";
    strcpy(name, "absent.txt");
    // A file that is not found gives a non-zero result and sets the folder to 0. It still held the
    // devices folder from the call before, so the next check shows it was reset.
    EXPECT_NE(project_doresolvefile(p, name, &at, 1), 0);
    EXPECT_EQ(at, 0);

    t_xpcoll* coll = xpcoll_new(gensym("Bass-frozen"), 0, nullptr, xpcoll_newvolid());
    ASSERT_TRUE(coll);
    // The entry has the same name as the file on disk, so both places can answer and the folder
    // returned tells which was searched first.
    ASSERT_TRUE(xpcoll_addentry(coll, gensym("sample.txt"), QOR_FOURCC('T', 'E', 'X', 'T'), 0, 4, 0));
    xpcoll_reference(coll);   // the patcher's share, released when it goes
    dev->p_collective = reinterpret_cast<t_object*>(coll);
    t_object* handed = nullptr;
    EXPECT_TRUE(project_is_frozendevice(p, &handed));
    EXPECT_EQ(handed, reinterpret_cast<t_object*>(coll));
    strcpy(name, "sample.txt");
    ASSERT_EQ(project_doresolvefile(p, name, &at, 1), 0);
    // The collective's own volume number comes back as the folder. The last argument decides
    // whether collectives are searched at all: with 1 the collective wins, and with 0 the same
    // name leads to the devices folder.
    EXPECT_EQ(at, coll->x_vol) << "frozen: the collective before the disk";
    ASSERT_EQ(project_doresolvefile(p, name, &at, 0), 0);
    EXPECT_EQ(at, folderOf(devdir)) << "collectives not allowed: the disk";
}

// The bytes of an entry of a collective.
std::string entryBytes(t_xpcoll* coll, const char* name)
{
    // Opens the entry afresh on each call, so it can be read repeatedly. A missing entry gives a
    // marker text, which keeps it distinct from an empty one.
    t_xpcentry* e = xpcoll_getnamedentry(coll, gensym(name));
    t_filehandle fh = nullptr;
    if (!e || xpcoll_openentry(coll, e, &fh) != 0 || !fh)
        return "<no entry>";
    std::string out(4096, '\0');
    // Goes in as the room available and comes back as the number of bytes read, which then cuts
    // the buffer to size. An entry longer than 4096 bytes would be returned only in part.
    t_ptr_uint n = out.size();
    sysfile_read(fh, &n, out.data());
    sysfile_close(fh);
    out.resize(n);
    return out;
}

TEST_F(DeviceProject, FreezingWritesTheDeviceWithItsFilesInsideZipped)
{
    t_jpatcher* dev = device();
    ASSERT_TRUE(dev);
    t_project* p = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
    ASSERT_TRUE(p);
    ASSERT_EQ(project_add_file(p, "sample.txt", 0, -1, nullptr), 1);
    const fs::path zip = root / "Bass_20261210_140509.aqzd.zip";
    ASSERT_EQ(project_freezedevice_and_ziptofile(p, "Bass_20261210_140509.aqzd", 0, zip.c_str()), 0);
    const std::vector<std::string> names = zipEntries(zip);
    EXPECT_TRUE(hasName(names, "Bass_20261210_140509.aqzd")) << ::testing::PrintToString(names);
    const std::string frozen = zipRead(zip, "Bass_20261210_140509.aqzd");
    ASSERT_GT(frozen.size(), 20u);
    // These 16 bytes are the first chunk, 12 bytes in all, and the patcher chunk's tag. The four
    // bytes after them are its length, and its text starts at byte 20.
    EXPECT_EQ(frozen.substr(0, 16), "ampf" + le32(4) + "mmmm" + "ptch");
    std::uint32_t n = 0;
    // Puts the length together from the lowest byte up, undoing le32. The cast to unsigned char
    // matters: where char is signed, a byte such as C8 would turn negative and fill all the higher
    // bits.
    for (int i = 0; i < 4; ++i)
        n |= std::uint32_t(static_cast<unsigned char>(frozen[16 + i])) << (8 * i);
    // After the patcher there must be room for the next chunk's 8 bytes of tag and length and for
    // at least one byte of data. This also keeps the substr calls below inside the file.
    ASSERT_LT(20 + n + 8, frozen.size());
    EXPECT_NE(frozen.substr(20, n).find("\"project\""), std::string::npos) << "the patcher carries its project";
    EXPECT_EQ(frozen.substr(20 + n, 4), "qz@c") << "the files follow the patcher as one collective";

    // read back: the patcher's document and the collective holding the file as it was on disk
    write(root / "back/Bass.aqzd", frozen);
    // Counted before reading, so the checks below can tell one reference held by the reader from
    // one left behind by opening and closing an entry.
    const long before = xpcoll_opencount();
    t_dictionary* d = nullptr;
    t_xpcoll* coll = nullptr;
    ASSERT_EQ(project_devicefile_read("Bass.aqzd", folderOf(root / "back"), &d, &coll), 0);
    ASSERT_TRUE(d);
    ASSERT_TRUE(coll);
    EXPECT_TRUE(dictionary_hasentry(d, gensym("patcher")));
    EXPECT_EQ(entryBytes(coll, "sample.txt"), "on disk");
    EXPECT_EQ(xpcoll_opencount(), before + 1) << "closing an entry leaves the collective open for its holder";
    EXPECT_EQ(entryBytes(coll, "sample.txt"), "on disk");
    object_free(d);
    xpcoll_dereference(coll);
    EXPECT_EQ(xpcoll_opencount(), before) << "the holder's reference was the last";
}

TEST_F(DeviceProject, ADeviceFileIsReadWholeOrRefusedWhole)
{
    const std::string patcher = "{\"patcher\":{\"boxes\":[]}}";
    // a real collective of one file, made through a frozen device
    t_jpatcher* dev = device();
    t_project* p = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
    ASSERT_TRUE(p);
    ASSERT_EQ(project_add_file(p, "sample.txt", 0, -1, nullptr), 1);
    const fs::path zip = root / "z.zip";
    ASSERT_EQ(project_freezedevice_and_ziptofile(p, "B.aqzd", 0, zip.c_str()), 0);
    const std::string made = zipRead(zip, "B.aqzd");
    // The search begins at the patcher's text, past the fixed 20 bytes at the front.
    const size_t at = made.find("qz@c", 20);
    ASSERT_NE(at, std::string::npos);
    // Skips the tag and its length, 8 bytes, leaving the bare collective to be wrapped again with
    // a length of the test's choosing.
    const std::string coll = made.substr(at + 8);
    const std::string head = "ampf" + le32(4) + "mmmm";
    const std::string plain = head + "ptch" + le32(std::uint32_t(patcher.size())) + patcher;
    const std::string frozen = plain + "qz@c" + le32(std::uint32_t(coll.size())) + coll;
    // Every bad case spoils one thing and keeps the rest correct. The 200-byte header chunk is all
    // there, so it is refused for passing the 128-byte limit; "qz@cgarbage!" really is 12 bytes,
    // so only its contents are wrong. Cutting the header to 6 bytes ends it halfway through its
    // length field.
    struct Case {
        const char* what;
        std::string bytes;
        long result;
        bool hascollective;
    } cases[] = {
        {"an unfrozen device", plain, 0, false},
        {"a frozen device", frozen, 0, true},
        {"an empty file", "", -1, false},
        {"cut inside the header", head.substr(0, 6), -1, false},
        {"a header chunk past 128 bytes", "ampf" + le32(200) + std::string(200, 'x') + "ptch" + le32(0), -1, false},
        {"no patcher chunk", head, -1, false},
        {"the patcher cut short", plain.substr(0, plain.size() - 3), -1, false},
        {"the patcher no document", head + "ptch" + le32(5) + "{{{{{", -1, false},
        {"unknown bytes after the patcher", plain + "junk", -1, false},
        {"the collective cut short", frozen.substr(0, frozen.size() - 5), -1, false},
        {"bytes after the collective", frozen + "x", -1, false},
        {"a collective that is not one", plain + "qz@c" + le32(12) + "qz@cgarbage!", -1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        write(root / "read/Dev.aqzd", k.bytes);
        const long open = xpcoll_opencount();
        qortest::ConsoleCapture capture;
        t_dictionary* d = nullptr;
        t_xpcoll* c = nullptr;
        EXPECT_EQ(project_devicefile_read("Dev.aqzd", folderOf(root / "read"), &d, &c), k.result);
        // A refusal hands out neither a dictionary nor a collective, even where the patcher itself
        // was good and the fault lies in what follows it.
        EXPECT_EQ(d != nullptr, k.result == 0);
        EXPECT_EQ(c != nullptr, k.hascollective);
        if (k.result != 0) {
            EXPECT_TRUE(posted(capture, "Dev.aqzd")) << "the error names the file";
            EXPECT_EQ(xpcoll_opencount(), open) << "no collective left open";
        }
        EXPECT_EQ(projecttest::read(root / "read/Dev.aqzd"), k.bytes) << "the file is never changed";
        if (d)
            object_free(d);
        if (c) {
            EXPECT_EQ(entryBytes(c, "sample.txt"), "on disk");
            // The reader passes its reference to the caller. Unless it is released here, the count
            // taken at the start of a later case would include this collective.
            xpcoll_dereference(c);
        }
    }
}

TEST_F(DeviceProject, ADeviceSnapshotIsOfferedAsAZipOfTheFrozenDevice)
{
    t_jpatcher* dev = device();
    ASSERT_TRUE(dev);
    t_project* p = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
    ASSERT_TRUE(p);
    // The fields run from year to second, and the numbers are padded to two digits in the name:
    // 14, 5, 9 becomes 140509. The stamp goes between "Bass" and the extension.
    const t_datetime when = {2026, 12, 10, 14, 5, 9, 0};
    char offered[MAX_PATH_CHARS], frozen[MAX_PATH_CHARS];
    project_snapshot_name(p, &when, offered, frozen);
    EXPECT_STREQ(offered, "Bass_20261210_140509.aqzd.zip");
    EXPECT_STREQ(frozen, "Bass_20261210_140509.aqzd");
}

TEST_F(DeviceProject, ADamagedOrMissingDeviceFileIsRefused)
{
    struct Case {
        const char* what;
        std::string bytes;   // empty: no device file
    } cases[] = {
        {"no device file", ""},
        {"cut inside the header", "ampf" + le32(4) + "mm"},
        {"a chunk reaching past 128 bytes", "ampf" + le32(200) + std::string(200, 'x') + "ptch" + le32(0)},
        {"no patcher chunk at all", "ampf" + le32(4) + "mmmm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the good file written by SetUp, or the one from the case before, so that the
        // first case really has no device file.
        fs::remove(devdir / "Bass.aqzd");
        if (!c.bytes.empty())
            write(devdir / "Bass.aqzd", c.bytes);
        t_jpatcher* dev = device();
        t_project* p = keep(project_newfromdevice(gensym("Bass.aqzd"), &dev->p_ob));
        ASSERT_TRUE(p);
        const fs::path zip = root / "out.zip";
        // The device in memory is sound in every case; freezing fails because it needs the
        // device's file on disk. No zip may be left behind, which also lets all the cases share
        // one path.
        EXPECT_EQ(project_freezedevice_and_ziptofile(p, "Bass_1.aqzd", 0, zip.c_str()), -1);
        EXPECT_FALSE(fs::exists(zip));
    }
    // not a device project at all
    t_project* plain = keep(project_new(gensym("Plain"), PROJECT_EMBEDDED_PATH, 1));
    // This project has no device, so there is nothing to freeze, whatever the folder holds.
    EXPECT_EQ(project_freezedevice_and_ziptofile(plain, "Plain_1.aqzd", 0, (root / "p.zip").c_str()), -1);
}

}  // namespace
