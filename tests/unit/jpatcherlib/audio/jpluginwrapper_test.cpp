// The plug-in wrapper: its four creation errors, the description chosen by
// unique id and the table of plug-in ids, attributes, "perform" on the owner's
// own buffers, the MIDI conversions both ways, parameter echo and look-up,
// programs, state files and preset file kinds, the owner's transport as play
// head, the editor window when a display is there, the MIDI event buffer's
// operations; and one mda LV2 plug-in run through the wrapper and through
// lv2apply, and one LADSPA plug-in through the wrapper and applyplugin, on the
// same seeded signals.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/plugin_call.h"
#include "jpatcherlib/audio/jpluginwrapper.h"
#include "juceext/XDisplay.h"
#include "method_cast.h"
#include "plugin_format_support.h"
#include "qor/qor.h"
#include "readonly_folder.h"

namespace fs = std::filesystem;

namespace {

// The function type for the call is deduced from the arguments as written, and nothing converts
// them to what the method really takes. Call sites must therefore spell each type out: 64L and not
// 64 for a long, a cast nullptr for a buffer pointer, 0.25 for a double. Arrays decay to pointers,
// so a method can fill them in place. A name the object does not answer fails the test under that
// name.
template <typename R, typename... Args>
QOR_CALLS_PLUGIN R call(t_object* x, const char* name, Args... args)
{
    method m = object_getmethod(x, gensym(name));
    EXPECT_NE(m, nullptr) << name;
    return qor::fn_cast<R (*)(t_object*, Args...)>(m)(x, args...);
}

// What "presetfiletypes" answers: how many preset kinds, their types and suffixes.
struct PresetKinds {
    t_fourcc types[2] = {0, 0};
    t_symbol* exts[2] = {nullptr, nullptr};
    // Starts at -1 so that a method that never writes the count cannot pass for one that answers
    // "no kinds".
    short count = -1;
};

// There is room for two kinds, and the method gets no capacity argument. Tests check the count
// before they read an entry, since unused entries keep their zero type and null suffix.
PresetKinds preset_kinds(t_object* w)
{
    PresetKinds k;
    call<void>(w, "presetfiletypes", k.types, k.exts, &k.count);
    return k;
}

// The owner: answers "parameterchanged" and "timeupdate" like an owner would.
struct t_owner {
    // The object header has to come first: the same address is used both as a t_object* and as a
    // t_owner*.
    t_object ob;
    // A pointer and not a vector, because the object is allocated from its class size alone and no
    // C++ constructor runs on it. The vector belongs to the fixture, and SetUp must set this
    // pointer before a parameter can change.
    std::vector<std::pair<long, float>>* changes;
    void* transport;   // what "timeupdate" hands over, or null
};

// Keeps the echoes in the order they arrive. The value comes as a float although "setparameter"
// takes a double, so tests that compare exactly use values such as 0.125 that both types hold
// exactly.
void owner_parameterchanged(t_owner* x, long index, float value) { x->changes->emplace_back(index, value); }
// Hands over the address of the record without copying it, so the record must stay alive as long
// as the transport points to it. Null means there is no transport to read.
void owner_timeupdate(t_owner* x, void** record) { *record = x->transport; }

// The class is built and registered on the first call and then shared by every test in the
// process. A_CANT marks both methods as taking raw C arguments instead of atoms, so their
// signatures here must match what the wrapper passes.
t_class* owner_class()
{
    static t_class* c = [] {
        t_class* k = class_new("pluginwrapper_test_owner", nullptr, nullptr, sizeof(t_owner), nullptr, 0);
        class_addmethod(k, as_method(owner_parameterchanged), "parameterchanged", A_CANT, 0);
        class_addmethod(k, as_method(owner_timeupdate), "timeupdate", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A stand-in for the application object: its two active-window attributes.
struct t_app {
    t_object ob;
    t_object* activewindow;
    t_object* activenonfloatingwindow;
};

// Both fields are exposed as object attributes by their offset in the struct. That lets the test
// set them, and the wrapper clear them, by name without knowing the struct.
t_class* app_class()
{
    static t_class* c = [] {
        t_class* k = class_new("pluginwrapper_test_app", nullptr, nullptr, sizeof(t_app), nullptr, 0);
        class_addattr(k, attr_offset_new("activewindow", gensym("object"), 0, nullptr, nullptr,
                                         offsetof(t_app, activewindow)));
        class_addattr(k, attr_offset_new("activenonfloatingwindow", gensym("object"), 0, nullptr, nullptr,
                                         offsetof(t_app, activenonfloatingwindow)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A fresh folder for each test, known both by its path and by the short id that wrapper calls
// take. It is removed with everything in it when the fixture is destroyed, which comes after
// TearDown has freed the wrappers.
struct Folder {
    fs::path path;
    short id = 0;
    Folder()
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/qor_jpluginwrapper_XXXXXX";
        path = ::mkdtemp(tmpl);
        char name[MAX_PATH_CHARS];
        EXPECT_EQ(path_frompathname(path.c_str(), &id, name), 0);
    }
    ~Folder() { fs::remove_all(path); }
    // Every file gets the same filler content, so what the test format makes of a file (one
    // plug-in, two, none, a refusal) can depend on nothing but its name.
    std::string touch(const std::string& name) const
    {
        std::ofstream((path / name).string()) << "plug-in";
        return (path / name).string();
    }
    // Reads the whole file as bytes. A file that cannot be opened reads as an empty string, so a
    // comparison with expected text also fails when the file was never written.
    std::string read(const std::string& name) const
    {
        std::ifstream in((path / name).string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Each test gets its own folder, owner and list of wrappers, while the toolkit and the test
// plug-in format are set up once for the process. Tests make wrappers through make(), talk to them
// by method name with call(), and look at the hosted plug-in directly through inside().
class JPluginWrapper : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qor::xdisplay::available();   // the window-manager atoms before the toolkit opens the display
        // The comma gives the void call a value, so that a static can hold it. Being static, it
        // runs once even when the suite is set up again, as with a repeated test run.
        static const bool started = (juce::initialiseJuce_GUI(), true);   // plug-ins are made on this thread
        (void)started;
        // Guards against adding the format a second time when the suite is repeated in one
        // process.
        static bool added = false;
        if (!added) {
            jpluginwrapper_addformat(std::make_unique<qortest::TestPluginFormat>("VST"));
            added = true;
        }
    }
    // The owner has to exist before the first make(), which passes it to the new wrapper.
    void SetUp() override
    {
        owner = static_cast<t_owner*>(object_alloc(owner_class()));
        owner->changes = &changes;
        owner->transport = nullptr;
    }
    // Wrappers go before the owner because they were given a pointer to it and may still call it.
    // A test that frees a wrapper itself must first take it out of the list, or it would be freed
    // twice here.
    void TearDown() override
    {
        for (t_object* w : made)
            object_free(w);
        object_free(owner);
    }
    // A path of 0 means the test's own folder, and an id of 0 asks for no particular plug-in. The
    // arguments go through a variable argument list, so their types and order must be exactly what
    // the wrapper's constructor reads. A failed creation returns null and is not put on the list
    // for TearDown.
    t_object* make(const char* format, const std::string& file, const char* subname = "", t_atom_long id = 0,
                   short path = 0)
    {
        auto* w = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jpluginwrapper"), gensym(format),
                                                    file.c_str(), path ? path : folder.id, (t_object*)owner,
                                                    subname, id));
        if (w)
            made.push_back(w);
        return w;
    }
    // This follows the plug-in made most recently, not a given wrapper. Once a test makes a second
    // wrapper, it no longer speaks for the first.
    qortest::TestPluginInstance* inside() const { return qortest::TestPluginInstance::last(); }
    static long getlong(t_object* w, const char* attr) { return (long)object_attr_getlong(w, gensym(attr)); }

    Folder folder;
    t_owner* owner = nullptr;
    // Filled through the owner's pointer. It is a fixture member, so it outlives the owner, which
    // TearDown frees.
    std::vector<std::pair<long, float>> changes;
    std::vector<t_object*> made;
};

TEST_F(JPluginWrapper, CreationErrorsNameTheFileAndFormatAndMakeNothing)
{
    folder.touch("empty.vst");
    folder.touch("broken.vst");
    // solo.vst is not created in this test, so the first row also shows that the format name is
    // judged before the file is looked for. The lower-case "lv2" row shows that the message
    // repeats the format as the caller spelled it.
    struct Case {
        const char* format;
        const char* file;
        const char* message;
    } cases[] = {
        {"AudioUnit", "solo.vst", "AudioUnit: not a valid plug-in format"},
        {"VST", "missing.vst", "missing.vst: plugin file not found"},
        {"VST", "empty.vst", "empty.vst: no format VST exists"},
        {"VST", "broken.vst", "broken.vst (format VST): failed to instantiate, error: refused"},
        {"LV2", "missing.lv2", "missing.lv2: plugin file not found"},
        // the toolkit's own formats are there and refuse a file that holds no plug-in
        {"lv2", "empty.vst", "empty.vst: no format lv2 exists"},
        {"VST3", "empty.vst", "empty.vst: no format VST3 exists"},
        {"LADSPA", "empty.vst", "empty.vst: no format LADSPA exists"},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so a message from an earlier row cannot satisfy this one.
        qortest::ConsoleCapture capture;
        EXPECT_EQ(make(c.format, c.file), nullptr) << c.file;
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.message)) << c.message;
    }
}

TEST_F(JPluginWrapper, TheUniqueIdChoosesTheDescriptionAndTheFileListsItsPlugins)
{
    folder.touch("two.vst");
    folder.touch("solo.vst");
    // Id 0 asks for nothing and 99 matches nothing, and both fall back to the first plug-in,
    // Alpha. The MIDI flag follows the chosen plug-in: Beta, picked by 22, gives 0 where Alpha
    // gives 1.
    struct Case {
        t_atom_long id;
        const char* chosen;
        long producesmidi;
    } cases[] = {{0, "Alpha", 1}, {22, "Beta", 0}, {11, "Alpha", 1}, {99, "Alpha", 1}};
    for (const Case& c : cases) {
        t_object* w = make("VST", "two.vst", "", c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(inside()->getName(), c.chosen) << c.id;
        EXPECT_EQ(getlong(w, "producesmidi"), c.producesmidi);
        EXPECT_EQ(getlong(w, "issynth"), 1) << "from the first description, whatever was chosen";
        // The table lists both plug-ins of the file whichever one was chosen. It is read here and
        // not freed.
        t_hashtab* ids = nullptr;
        call<void>(w, "getidtab", &ids);
        ASSERT_NE(ids, nullptr);
        t_atom_long v = 0;
        EXPECT_EQ(hashtab_lookuplong(ids, gensym("Alpha"), &v), QOR_ERR_NONE);
        EXPECT_EQ(v, 11);
        EXPECT_EQ(hashtab_lookuplong(ids, gensym("Beta"), &v), QOR_ERR_NONE);
        EXPECT_EQ(v, 22);
    }
    t_object* solo = make("VST", "solo.vst");
    ASSERT_NE(solo, nullptr);
    // Starts as a non-null dummy address, so the check below proves that the method wrote null and
    // did not merely leave the variable alone. The dummy is never dereferenced.
    t_hashtab* ids = reinterpret_cast<t_hashtab*>(1);
    call<void>(solo, "getidtab", &ids);
    EXPECT_EQ(ids, nullptr) << "one plug-in in the file: no table";
}

TEST_F(JPluginWrapper, AttributesDescribeThePlugin)
{
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(object_attr_getsym(w, gensym("title"))->s_name, "solo.vst");
    // The values the test plug-in reports for a newly made wrapper. "savesuserpresets" is 0 for
    // this VST, while the LV2 plug-in further down answers 1.
    struct Case {
        const char* attr;
        long value;
    } cases[] = {{"parametercount", 4}, {"programcount", 3}, {"acceptsmidi", 1}, {"producesmidi", 1},
                 {"haseditor", 0},      {"issynth", 0},      {"uniqueid", 7},    {"initialdelay", 32},
                 {"numinputs", 2},      {"numoutputs", 2},   {"listwindow", 1},  {"dirty", 0},
                 {"presetcount", 0},    {"savesuserpresets", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(getlong(w, c.attr), c.value) << c.attr;
    call<void>(w, "setlatency", 100L);
    EXPECT_EQ(getlong(w, "initialdelay"), 100) << "read from the plug-in each time";
    EXPECT_NE(object_attr_setlong(w, gensym("parametercount"), 9), QOR_ERR_NONE) << "read-only";
    EXPECT_EQ(getlong(w, "parametercount"), 4);

    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(w, gensym("windowrect"), &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ((std::vector<double>{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)}),
              (std::vector<double>{0, 0, 500, 200}))
        << "no window";
    // The array was allocated by the getter, because it was called with a zero count and a null
    // pointer. The caller has to free it.
    sysmem_freeptr(av);
    // A rectangle is four numbers, so setting three must be refused and not taken in part.
    t_atom three[3];
    for (auto& a : three)
        atom_setfloat(&a, 1.0);
    EXPECT_NE(object_attr_setvalueof(w, gensym("windowrect"), 3, three), QOR_ERR_NONE);

    t_object* named = make("VST", "solo.vst", "Sub Name");
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(object_attr_getsym(named, gensym("title"))->s_name, "Sub Name");
    EXPECT_EQ(call<long>(w, "canclose"), 1);
    EXPECT_EQ(call<long>(w, "updatecommand", gensym("save")), 0);
}

TEST_F(JPluginWrapper, PerformRunsThePluginOnTheOwnersBuffers)
{
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    call<void>(w, "setsamplerateandvectorsize", 48000L, 64L);
    EXPECT_EQ(inside()->preparedRate, 48000.0);
    EXPECT_EQ(inside()->preparedBlock, 64);

    // Different values on the two channels show up a swap: with the gain at 0.25, the left 1.0
    // becomes 0.25 and the right -2.0 becomes -0.5.
    std::vector<float> left(64, 1.0f), right(64, -2.0f);
    float* channels[2] = {left.data(), right.data()};
    call<void>(w, "setparameter", 0L, 0.25);
    call<void>(w, "perform", channels, 2L, 64L, (t_midieventbuf*)nullptr, (t_midieventbuf*)nullptr);
    EXPECT_EQ(inside()->blocks, 1);
    ASSERT_EQ(inside()->lastPointers.size(), 2u);
    EXPECT_EQ(inside()->lastPointers[0], left.data()) << "no copy";
    EXPECT_EQ(inside()->lastPointers[1], right.data());
    EXPECT_FLOAT_EQ(left[63], 0.25f);
    EXPECT_FLOAT_EQ(right[0], -0.5f);

    // fewer channels than the plug-in has, more frames than it was prepared
    // for: it runs in parts of 64 frames on two channels, the second spare
    std::vector<float> mono(150, 1.0f);
    float* one[1] = {mono.data()};
    // The test plug-in sends this one note for every block it processes, so the number of events
    // in the output also counts the parts.
    inside()->emit = {{0x90, 1, 2}};
    t_midieventbuf* out = midieventbuf_new(8);
    call<void>(w, "perform", one, 1L, 150L, (t_midieventbuf*)nullptr, out);
    // 150 frames in parts of at most 64 are 64 + 64 + 22, three blocks on top of the one above.
    // The last part starts at frame 128, which is where the plug-in's first channel must then
    // point.
    EXPECT_EQ(inside()->blocks, 4);
    EXPECT_EQ(inside()->lastChannels, 2);
    EXPECT_EQ(inside()->lastPointers[0], mono.data() + 128);
    // A frame missed would still be 1.0, and a frame processed twice would be 0.0625.
    EXPECT_EQ(std::count(mono.begin(), mono.end(), 0.25f), 150) << "every frame, once";
    EXPECT_EQ(out->count, 3) << "the MIDI of each part";
    midieventbuf_free(out);
}

// Three threads take part: one is held inside a block, this one frees the wrapper, and a third
// opens the gate. The gate reads 1 once the block has begun, and the block stays in the plug-in
// until the gate is set to 2.
TEST_F(JPluginWrapper, FreeingWaitsForTheBlockThatIsRunning)
{
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    made.clear();   // freed here
    std::atomic<int> gate{0};
    std::atomic<bool> destroyed{false};
    // Fetched before the free, and not used after it: the plug-in's end is seen through the
    // destroyed flag, which lives in the test and outlasts the instance.
    qortest::TestPluginInstance* p = inside();
    p->gate = &gate;
    p->destroyed = &destroyed;
    std::vector<float> a(32), b(32);
    float* channels[2] = {a.data(), b.data()};
    // Starts as true, the failing value, so the test can pass only if the release thread really
    // looked. It needs no atomic, because it is read after that thread has been joined.
    bool duringBlock = true;
    std::thread audio([&] {
        call<void>(w, "perform", channels, 2L, 32L, (t_midieventbuf*)nullptr, (t_midieventbuf*)nullptr);
    });
    // The wait is bounded, so a block that never starts fails the check below instead of hanging
    // the run.
    for (long i = 0; i < 2000000 && gate.load() != 1; ++i)
        std::this_thread::yield();
    ASSERT_EQ(gate.load(), 1) << "the block started";
    // lets the block end once freeing has taken the instance out of the wrapper
    std::thread release([&] {
        for (long i = 0; i < 20000000 && jpluginwrapper_instance(w) != nullptr; ++i)
            std::this_thread::yield();
        // Sampled before the gate opens, while the block is still inside the plug-in. Reading it
        // afterwards would prove nothing about the order.
        duringBlock = destroyed.load();
        gate.store(2);
    });
    // This call may not return until the block has ended, which is why the gate is opened from
    // another thread. It stays on the test's thread, where the plug-in was made.
    object_free(w);
    release.join();
    audio.join();
    EXPECT_FALSE(duringBlock) << "the instance outlived the block";
    EXPECT_TRUE(destroyed.load()) << "and went when the block ended";
}

TEST_F(JPluginWrapper, MidiGoesInWithEachMessagesLengthAndComesOutWithinTheCapacity)
{
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    call<void>(w, "setsamplerateandvectorsize", 44100L, 16L);
    std::vector<float> a(16), b(16);
    float* channels[2] = {a.data(), b.data()};

    t_midieventbuf* in = midieventbuf_new(8);
    t_midieventbuf* out = midieventbuf_new(2);
    // The last argument fills the event's fourth byte, which is not part of a MIDI message: the 9
    // given here does not reach the plug-in, which receives just 0x90, 60, 100.
    midieventbuf_append(in, 0x90, 60, 100, 9);
    midieventbuf_append(in, 0xC1, 5, 77, 0);   // program change: 2 bytes
    midieventbuf_append(in, 0xD0, 64, 33, 0);  // channel pressure: 2 bytes
    midieventbuf_append(in, 0xB0, 7, 127, 0);
    midieventbuf_append(in, 0x12, 1, 2, 0);    // no status byte: skipped
    // A marker event that no plug-in would send. Finding it untouched after the first block shows
    // that a silent plug-in does not clear the caller's buffer.
    midieventbuf_append(out, 0xAA, 0xBB, 0xCC, 0xDD);
    call<void>(w, "perform", channels, 2L, 16L, in, out);
    EXPECT_EQ(inside()->received, (std::vector<std::vector<juce::uint8>>{
                                      {0x90, 60, 100}, {0xC1, 5}, {0xD0, 64}, {0xB0, 7, 127}}));
    EXPECT_EQ(out->count, 1) << "no MIDI from the plug-in leaves the output as the caller left it";
    EXPECT_EQ(out->events[0].status, 0xAA);

    // Three messages for a buffer of two. When the plug-in does send MIDI, the output is replaced
    // and not added to: the marker goes, the first two fit and the note is lost.
    inside()->emit = {{0xF8}, {0xC0, 5}, {0x90, 61, 90}};
    call<void>(w, "perform", channels, 2L, 16L, (t_midieventbuf*)nullptr, out);
    EXPECT_TRUE(inside()->received.empty()) << "no MIDI in: an empty buffer";
    ASSERT_EQ(out->count, 2) << "events beyond the capacity are dropped";
    // All four bytes of each event are compared, so leftovers from the marker that stood in the
    // first slot (0xBB, 0xCC, 0xDD) would show up behind the one-byte 0xF8.
    const unsigned char expected[2][4] = {{0xF8, 0, 0, 0}, {0xC0, 5, 0, 0}};
    EXPECT_EQ(std::memcmp(out->events, expected, sizeof expected), 0) << "each event's own bytes, the rest 0";
    midieventbuf_free(in);
    midieventbuf_free(out);
}

TEST_F(JPluginWrapper, ParametersEchoToTheOwnerAndAreFoundByExactName)
{
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    call<void>(w, "setparameter", 0L, 0.125);
    double v = -1;
    call<void>(w, "getparameter", 0L, &v);
    EXPECT_DOUBLE_EQ(v, 0.125);
    ASSERT_FALSE(changes.empty());
    // Looks at the last echo and not at the number of echoes, so the test does not depend on how
    // often one change is reported.
    EXPECT_EQ(changes.back(), (std::pair<long, float>(0, 0.125f)));
    const char* name = nullptr;
    call<void>(w, "getparametername", 1L, &name);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name, gensym("Dup")->s_name) << "interned";
    // The pointer still holds the name found above, so null here means the method wrote it. In the
    // same way the value read below was 0.125 before index -1 turned it into 0.
    call<void>(w, "getparametername", 99L, &name);
    EXPECT_EQ(name, nullptr) << "past the last parameter";
    call<void>(w, "getparameter", -1L, &v);
    EXPECT_EQ(v, 0.0);
    // Names match by exact case: "Dup" and "dup" are two parameters, at 1 and 3, and "gain" does
    // not find "Gain". Anything not found, the empty name included, gives -1.
    struct Case {
        const char* name;
        long index;
    } cases[] = {{"Gain", 0}, {"Dup", 1}, {"dup", 3}, {"gain", -1}, {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(call<long>(w, "getparameterindex", gensym(c.name)), c.index) << c.name;
}

TEST_F(JPluginWrapper, ProgramsAreChosenAndRenamed)
{
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    call<void>(w, "setprogram", 2L);
    EXPECT_EQ(inside()->program, 2);
    // The call takes no index: it renames the current program, which is number 2 after the line
    // above.
    call<void>(w, "setprogramname", gensym("Renamed"));
    const char* name = nullptr;
    call<void>(w, "getprogramname", 2L, &name);
    EXPECT_STREQ(name, "Renamed");
    call<void>(w, "getprogramname", 0L, &name);
    EXPECT_STREQ(name, "One");
    call<void>(w, "getprogramname", 3L, &name);
    EXPECT_EQ(name, nullptr);
    // The plug-in has programs 0 to 2. A number outside that range is ignored and not clamped, so
    // the current program stays as it was.
    call<void>(w, "setprogram", 7L);
    EXPECT_EQ(inside()->program, 2) << "no such program";
    call<void>(w, "getpresetname", 0L, &name);
    EXPECT_EQ(name, nullptr) << "no user presets";
}

TEST_F(JPluginWrapper, StateFilesHoldTheBankOrTheProgramAndLoadBack)
{
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    call<void>(w, "setparameter", 0L, 0.5);
    call<void>(w, "setprogram", 1L);
    // The last argument chooses what is written: 1 for the whole bank, here the gain and the
    // current program number, and 0 for the current program alone.
    call<void>(w, "savepresetfile", "all.fxb", folder.id, 1L);
    call<void>(w, "savepresetfile", "one.fxp", folder.id, 0L);
    EXPECT_EQ(folder.read("all.fxb"), "bank 0.5 1");
    EXPECT_EQ(folder.read("one.fxp"), "program Two");

    // Moves both values away from what was saved, so that finding 0.5 and program 1 again can come
    // only from the file.
    call<void>(w, "setparameter", 0L, 0.0);
    call<void>(w, "setprogram", 0L);
    call<void>(w, "loadpresetfile", "all.fxb", folder.id, 1L);
    EXPECT_FLOAT_EQ(inside()->gain->get(), 0.5f);
    EXPECT_EQ(inside()->program, 1);
    call<void>(w, "loadpresetfile", "one.fxp", folder.id, 0L);
    EXPECT_EQ(inside()->lastSetProgramState, "program Two");

    qortest::ConsoleCapture capture;
    // Clears what the earlier load left behind, so an empty value after the failed load means that
    // no state reached the plug-in.
    inside()->lastSetState.clear();
    call<void>(w, "loadpresetfile", "absent.fxb", folder.id, 1L);
    EXPECT_TRUE(inside()->lastSetState.isEmpty());
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "could not open the preset file absent.fxb"), 1u);

    const PresetKinds kinds = preset_kinds(w);
    ASSERT_EQ(kinds.count, 2);
    EXPECT_EQ(kinds.types[0], (t_fourcc)0x41467850);
    EXPECT_EQ(kinds.types[1], (t_fourcc)0x41467842);
    EXPECT_STREQ(kinds.exts[0]->s_name, "fxp");
    EXPECT_STREQ(kinds.exts[1]->s_name, "fxb");

    // a format spelled otherwise has no preset row: no kinds, yet files still save
    t_object* lower = make("vst", "solo.vst");
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(preset_kinds(lower).count, 0);
    call<void>(lower, "savepresetfile", "plain.fxb", folder.id, 1L);
    // This wrapper hosts a new plug-in that nothing has touched, so the file holds its starting
    // state: gain 0.5 and program 0, unlike the first wrapper, which is at program 1.
    EXPECT_EQ(folder.read("plain.fxb"), "bank 0.5 0");
}

// A preset saved over a longer file leaves exactly the state; one that cannot
// be saved (a folder where nothing can be made) leaves the old file and says why.
TEST_F(JPluginWrapper, APresetReplacesTheWholeFileOrLeavesItAsItWas)
{
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    // Much longer than the eleven characters of "program One", so writing over the start without
    // cutting the file would leave a visible tail of # signs.
    const std::string old(4096, '#');
    std::ofstream((folder.path / "one.fxp").string()) << old;
    call<void>(w, "savepresetfile", "one.fxp", folder.id, 0L);
    EXPECT_EQ(folder.read("one.fxp"), "program One");

    std::ofstream((folder.path / "one.fxp").string()) << old;
    {
        // The lock lives in its own block, so it is gone before the file is compared and the
        // folder is removed. Where the system ignores the lock, as it can for a privileged user, a
        // failed save cannot be provoked and the test is skipped.
        qortest::ReadOnlyFolder lock(folder.path.string());
        if (!lock.refuses())
            GTEST_SKIP() << "this file system lets every user write into any folder";
        qortest::ConsoleCapture capture;
        call<void>(w, "savepresetfile", "one.fxp", folder.id, 0L);
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "one.fxp: " + lock.cause()), 1u)
            << ::testing::PrintToString(capture.texts());
    }
    EXPECT_EQ(folder.read("one.fxp"), old);
}

TEST_F(JPluginWrapper, ThePlayHeadReadsTheOwnersTransport)
{
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    std::vector<float> a(8), b(8);
    float* channels[2] = {a.data(), b.data()};
    call<void>(w, "perform", channels, 2L, 8L, (t_midieventbuf*)nullptr, (t_midieventbuf*)nullptr);
    EXPECT_EQ(inside()->position, nullptr) << "no record: no position";

    alignas(8) unsigned char record[128] = {};
    // Copies a value into the record at a byte offset, in the width of the type it is given. The
    // casts at the calls therefore matter: a plain int where 64 bits are expected would leave half
    // of the field unwritten.
    auto put = [&](size_t at, auto value) { std::memcpy(record + at, &value, sizeof value); };
    put(24, 10.5);
    put(32, (t_int32)3);
    put(40, (t_int32)4);
    // How far the position lies into its bar. The bar start is worked out from it: position 10.5
    // less 1.5 gives the 9.0 expected below.
    put(72, 1.5);
    put(96, (t_int64)(2 | 4 | 8 | 16));
    put(120, 132.0);
    owner->transport = record;
    call<void>(w, "perform", channels, 2L, 8L, (t_midieventbuf*)nullptr, (t_midieventbuf*)nullptr);
    ASSERT_NE(inside()->position, nullptr);
    const auto& p = *inside()->position;
    EXPECT_EQ(*p.getBpm(), 132.0);
    EXPECT_EQ(p.getTimeSignature()->numerator, 3);
    EXPECT_EQ(p.getTimeSignature()->denominator, 4);
    EXPECT_EQ(*p.getPpqPosition(), 10.5);
    EXPECT_EQ(*p.getPpqPositionOfLastBarStart(), 9.0);
    EXPECT_TRUE(p.getIsPlaying());
    EXPECT_FALSE(p.getIsRecording());

    // The flags decide which fields count, not their contents: 10.5 and 3/4 are still in the
    // record, yet the position and the time signature must now come out without a value.
    put(96, (t_int64)8);   // the tempo alone
    call<void>(w, "perform", channels, 2L, 8L, (t_midieventbuf*)nullptr, (t_midieventbuf*)nullptr);
    ASSERT_NE(inside()->position, nullptr);
    EXPECT_FALSE(inside()->position->getPpqPosition().hasValue());
    EXPECT_FALSE(inside()->position->getTimeSignature().hasValue());
    EXPECT_FALSE(inside()->position->getIsPlaying());
    // The record is a local that goes when this test body ends, while the wrapper and owner live
    // on until TearDown. The owner must not keep pointing to it.
    owner->transport = nullptr;
}

TEST_F(JPluginWrapper, TheEditorWindowOpensOnceAndCloses)
{
    if (!qor::xdisplay::available())
        GTEST_SKIP() << "no display (DISPLAY unset or refused): the editor window needs one";
    qor::xdisplay::installErrorHandler();
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    // The first argument decides the place: with 1 the window comes up at 100, 100 whatever the
    // other two say, and with 0, as in the second call below, it goes to the coordinates given.
    EXPECT_EQ(call<long>(w, "openeditor", 1L, 0L, 0L), 0);
    juce::Component* first = nullptr;
    call<void>(w, "getcomponent", &first);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(first), nullptr) << "the plug-in has no editor";
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(w, gensym("windowrect"), &ac, &av), QOR_ERR_NONE);
    EXPECT_EQ(atom_getfloat(av), 100.0);
    EXPECT_EQ(atom_getfloat(av + 1), 100.0);
    sysmem_freeptr(av);
    call<long>(w, "openeditor", 0L, 200L, 150L);
    juce::Component* second = nullptr;
    call<void>(w, "getcomponent", &second);
    EXPECT_EQ(second, first) << "one window, brought to front";
    // Both must be reset. Otherwise the getter would take the freed array for the caller's own
    // buffer and write into it instead of allocating a new one.
    ac = 0;
    av = nullptr;
    object_attr_getvalueof(w, gensym("windowrect"), &ac, &av);
    EXPECT_EQ(atom_getfloat(av), 200.0);
    EXPECT_EQ(atom_getfloat(av + 1), 150.0);
    sysmem_freeptr(av);
    // the application's active window names the wrapper while its window is
    // up, and no longer once it goes
    auto* app = static_cast<t_object*>(object_alloc(app_class()));
    // The application object is found through this symbol, which is global to the process. The
    // previous value is kept so that later tests find it as it was.
    void* saved = gensym("qor")->s_thing;
    gensym("qor")->s_thing = app;
    object_attr_setobj(app, gensym("activewindow"), w);
    object_attr_setobj(app, gensym("activenonfloatingwindow"), w);
    object_method(w, gensym("close"));
    call<void>(w, "getcomponent", &second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(object_attr_getobj(app, gensym("activewindow")), nullptr);
    EXPECT_EQ(object_attr_getobj(app, gensym("activenonfloatingwindow")), nullptr);
    // Put back before the object is freed, so the symbol never points to freed memory.
    gensym("qor")->s_thing = static_cast<t_object*>(saved);
    object_free(app);
    call<long>(w, "openeditor", 0L, 0L, 0L);   // freed with its window open
}

// Append answers 0 when the event went in and -1 when the buffer is full, and a refused event
// leaves the count alone.
TEST(MidiEventBuf, OperationsKeepCountAndCapacity)
{
    t_midieventbuf* a = midieventbuf_new(3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->capacity, 3);
    EXPECT_EQ(midieventbuf_isempty(a), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(midieventbuf_append(a, 0x90, (unsigned char)(60 + i), 100, 0), 0);
    EXPECT_EQ(midieventbuf_append(a, 0x80, 1, 1, 0), -1) << "full";
    EXPECT_EQ(a->count, 3);
    long index = 0;
    t_midievent* e = nullptr;
    std::vector<int> notes;
    // The index is the caller's cursor. Each successful call moves it on by one, and it ends equal
    // to the count, so starting again from 0 walks the buffer anew.
    while (midieventbuf_getnext(a, &index, &e) == 0)
        notes.push_back(e->data1);
    EXPECT_EQ(notes, (std::vector<int>{60, 61, 62}));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(midieventbuf_nth(a, 1)->data1, 61);

    t_midieventbuf* small = midieventbuf_new(2);
    // A copy never grows its target: of three events, the first two fit into a capacity of two and
    // the third is dropped. The last argument says whether the source is emptied afterwards.
    midieventbuf_copy(a, small, 0);
    EXPECT_EQ(small->count, 2);
    EXPECT_EQ(small->capacity, 2);
    EXPECT_EQ(small->events[1].data1, 61);
    EXPECT_EQ(a->count, 3) << "no clear flag";
    t_midieventbuf* big = midieventbuf_new(10);
    midieventbuf_copy(a, big, 1);
    EXPECT_EQ(big->count, 3);
    EXPECT_EQ(a->count, 0);
    midieventbuf_clear(big);
    EXPECT_EQ(midieventbuf_isempty(big), 1);
    // A buffer of capacity 0 is a real buffer that is always full, so appending to it fails like
    // any other overflow.
    t_midieventbuf* none = midieventbuf_new(0);
    EXPECT_EQ(midieventbuf_append(none, 0x90, 1, 1, 0), -1);
    for (auto* b : {a, small, big, none})
        midieventbuf_free(b);
}

// ---------------------------------------------------------------------------
// Against lv2apply: the same seeded signal through mda's delay.

void write_float_wav(const std::string& file, const std::vector<float>& interleaved, int channels, int rate)
{
    auto u32 = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = (uint32_t)(interleaved.size() * 4);
    std::string h = "RIFF";
    // The size field counts everything after itself: 4 bytes for "WAVE", 24 for the format chunk
    // with its header and 8 for the data header make 36, plus the samples.
    u32(h, 36 + data);
    h += "WAVEfmt ";
    u32(h, 16);
    // Format 3 is 32-bit float, which passes the signal on without rounding it.
    u16(h, 3);
    u16(h, (uint16_t)channels);
    u32(h, (uint32_t)rate);
    // Bytes per second: 44100 frames of two channels at 4 bytes each are 352800. The field after
    // it is the size of one frame, 8 bytes.
    u32(h, (uint32_t)(rate * channels * 4));
    u16(h, (uint16_t)(channels * 4));
    u16(h, 32);
    h += "data";
    u32(h, data);
    std::ofstream out(file, std::ios::binary);
    out << h;
    out.write(reinterpret_cast<const char*>(interleaved.data()), data);
}

// The samples of a WAVE file of floats or 16/24/32-bit integers, interleaved.
bool read_wav(const std::string& file, std::vector<float>& samples, int& channels)
{
    std::ifstream in(file, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), {});
    // The 12 bytes that open every RIFF file have to be there before the chunks behind them can be
    // read.
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0)
        return false;
    int format = 0, bits = 0;
    size_t at = 12;
    // Reads n bytes, at most 4, as a little-endian number on a little-endian machine. The bytes
    // not read stay zero. It checks no bounds itself.
    auto rd = [&](size_t p, int n) {
        uint32_t v = 0;
        std::memcpy(&v, s.data() + p, (size_t)n);
        return v;
    };
    while (at + 8 <= s.size()) {
        const std::string id = s.substr(at, 4);
        const uint32_t size = rd(at + 4, 4);
        if (at + 8 + size > s.size())
            return false;
        // Positions are counted from the chunk's 8-byte header: format at 0, channels at 2 and
        // bits per sample at 14 of its body. This chunk has to come before the data, which is
        // decoded with these values.
        if (id == "fmt ") {
            format = (int)rd(at + 8, 2);
            channels = (int)rd(at + 10, 2);
            bits = (int)rd(at + 22, 2);
            // 0xFFFE marks the extensible layout, in which the real format is the first two bytes
            // of a longer identifier at 24 in the chunk body, so the chunk must hold at least 26
            // bytes.
            if (format == 0xFFFE && size >= 26)
                format = (int)rd(at + 32, 2);
        } else if (id == "data") {
            const int bytes = bits / 8;
            // The test for a width above 0 keeps the loop from standing still when no width is
            // known. An incomplete sample at the end is left out.
            for (size_t p = at + 8; bytes > 0 && p + (size_t)bytes <= at + 8 + size; p += (size_t)bytes) {
                if (format == 3 && bits == 32) {
                    float f;
                    std::memcpy(&f, s.data() + p, 4);
                    samples.push_back(f);
                } else if (format == 1) {
                    // Shifting puts the sample's sign bit at the top of 32 bits, so one divisor
                    // serves every width. For 16 bits, 0x4000 becomes 0x40000000, which is 0.5,
                    // and 0x8000 becomes -1.0.
                    int32_t v = (int32_t)(rd(p, bytes) << (32 - bits));
                    samples.push_back((float)v / 2147483648.0f);
                } else
                    return false;
            }
            return true;
        }
        // Chunks start at even positions, so one of odd size is followed by a padding byte that
        // its size does not count.
        at += 8 + size + (size & 1);
    }
    return false;
}

TEST_F(JPluginWrapper, AnMdaDelayMatchesLv2apply)
{
    const char* uri = "http://drobilla.net/plugins/mda/Delay";
    if (!fs::exists("/usr/lib/lv2/mda.lv2/Delay.so"))
        GTEST_SKIP() << "mda-lv2 is not installed (/usr/lib/lv2/mda.lv2): Debian package mda-lv2";
    if (std::system("command -v lv2apply >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lv2apply is not installed: Debian package lilv-utils";

    // 16684 frames are 32 blocks of 512 and a last one of 300, so a short final block is covered
    // as well.
    const int rate = 44100, frames = 4 * 4096 + 300;
    std::mt19937 seeded(20261214);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> interleaved((size_t)frames * 2);
    // The two channels differ on purpose, so that swapped or mixed channels show. The left is a
    // 440 Hz tone with a little noise. The right opens with a loud 64-frame burst, whose echoes
    // stand out from the quiet noise after it.
    for (int i = 0; i < frames; ++i) {
        interleaved[(size_t)i * 2] = 0.4f * std::sin(2.0f * 3.14159265f * 440.0f * (float)i / (float)rate) + 0.1f * noise(seeded);
        interleaved[(size_t)i * 2 + 1] = i < 64 ? 0.9f : 0.2f * noise(seeded);
    }
    const std::string input = (folder.path / "in.wav").string(), output = (folder.path / "out.wav").string();
    write_float_wav(input, interleaved, 2, rate);
    // Each control needs both names: lv2apply addresses a port by its symbol, while the wrapper
    // finds a parameter by its display name.
    struct Control {
        const char* symbol;
        const char* name;
        double value;
    } controls[] = {{"l_delay", "L Delay", 0.1},  {"r_delay", "R Delay", 0.05}, {"feedback", "Feedback", 0.6},
                    {"fb_tone", "Fb Tone", 0.3},  {"fx_mix", "FX Mix", 0.5},    {"output", "Output", 0.5}};
    std::string command = "lv2apply -i '" + input + "' -o '" + output + "'";
    for (const Control& c : controls)
        command += std::string(" -c ") + c.symbol + " " + std::to_string(c.value);
    command += std::string(" ") + uri + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<float> theirs;
    int theirchannels = 0;
    ASSERT_TRUE(read_wav(output, theirs, theirchannels));
    ASSERT_EQ(theirchannels, 2);
    // The comparison below runs index by index, so both results must have the same number of
    // samples.
    ASSERT_EQ(theirs.size(), interleaved.size());

    char name[MAX_PATH_CHARS];
    short lv2folder = 0;
    ASSERT_EQ(path_frompathname("/usr/lib/lv2", &lv2folder, name), 0);
    t_object* w = make("LV2", "mda.lv2", uri, 0, lv2folder);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(object_attr_getsym(w, gensym("title"))->s_name, uri);
    EXPECT_EQ(getlong(w, "numinputs"), 2);
    EXPECT_EQ(getlong(w, "numoutputs"), 2);
    // The controls are set before the rate and block size: they hold across them.
    for (const Control& c : controls) {
        const long index = call<long>(w, "getparameterindex", gensym(c.name));
        ASSERT_GE(index, 0) << c.name;
        call<void>(w, "setparameter", index, c.value);   // ranges 0 to 1: plain and normalised agree
    }
    const long block = 512;
    call<void>(w, "setsamplerateandvectorsize", (long)rate, block);
    for (const Control& c : controls) {
        double back = -1;
        call<void>(w, "getparameter", call<long>(w, "getparameterindex", gensym(c.name)), &back);
        EXPECT_NEAR(back, c.value, 1e-6) << c.name;
    }
    std::vector<float> left(block), right(block), ours;
    for (int start = 0; start < frames; start += (int)block) {
        const long n = std::min<long>(block, frames - start);
        for (long i = 0; i < n; ++i) {
            left[(size_t)i] = interleaved[(size_t)(start + i) * 2];
            right[(size_t)i] = interleaved[(size_t)(start + i) * 2 + 1];
        }
        // The plug-in writes its output over its input, so both buffers are filled again from the
        // signal before each block and collected right after it.
        float* channels[2] = {left.data(), right.data()};
        call<void>(w, "perform", channels, 2L, n, (t_midieventbuf*)nullptr, (t_midieventbuf*)nullptr);
        for (long i = 0; i < n; ++i) {
            ours.push_back(left[(size_t)i]);
            ours.push_back(right[(size_t)i]);
        }
    }
    ASSERT_EQ(ours.size(), theirs.size());
    // Two silent results would match perfectly, so the total level is checked as well.
    double energy = 0;
    size_t worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        energy += std::fabs(theirs[i]);
        // Keeps just the place of the largest difference. One check at the end then covers all
        // samples and names the worst frame and channel, instead of failing thousands of times.
        if (std::fabs(ours[i] - theirs[i]) > std::fabs(ours[worst] - theirs[worst]))
            worst = i;
    }
    EXPECT_GT(energy, 10.0) << "the plug-in made sound";

    // named by its bundle alone: every plug-in of the bundle, the first
    // unless the unique id chooses another
    t_object* bundle = make("LV2", "mda.lv2", "", 0, lv2folder);
    ASSERT_NE(bundle, nullptr);
    EXPECT_STREQ(object_attr_getsym(bundle, gensym("title"))->s_name, "mda.lv2");
    t_hashtab* ids = nullptr;
    call<void>(bundle, "getidtab", &ids);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(hashtab_getsize(ids), 36);
    // The id is taken from the table and not written out here, then handed back to make(). This
    // shows that the ids listed are the ones the wrapper accepts.
    t_atom_long delayid = 0;
    ASSERT_EQ(hashtab_lookuplong(ids, gensym("MDA Delay"), &delayid), QOR_ERR_NONE);
    t_object* chosen = make("LV2", "mda.lv2", "", delayid, lv2folder);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(getlong(chosen, "uniqueid"), delayid);
    EXPECT_EQ(jpluginwrapper_instance(chosen)->getName(), "MDA Delay");
    // One channel for a plug-in with two, and 3000 frames where 512 were prepared, so the block
    // runs as five parts of 512 and one of 440 with the second channel spare.
    std::vector<float> mono(3000, 0.5f);
    float* one[1] = {mono.data()};
    call<void>(w, "perform", one, 1L, 3000L, (t_midieventbuf*)nullptr, (t_midieventbuf*)nullptr);   // no crash
    EXPECT_TRUE(std::all_of(mono.begin(), mono.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_NEAR(ours[worst], theirs[worst], 1e-5) << "frame " << worst / 2 << " channel " << worst % 2;
}

// ---------------------------------------------------------------------------
// Against applyplugin: the same seeded 16-bit signal through the LADSPA SDK's
// delay line (whose file holds one plug-in).

void write_pcm16_wav(const std::string& file, const std::vector<int16_t>& samples, int rate)
{
    auto u32 = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = (uint32_t)(samples.size() * 2);
    std::string h = "RIFF";
    u32(h, 36 + data);
    h += "WAVEfmt ";
    u32(h, 16);
    // Format 1 is integer PCM, and the next field is the single channel. One frame is therefore 2
    // bytes, which gives 88200 bytes per second at 44100.
    u16(h, 1);
    u16(h, 1);
    u32(h, (uint32_t)rate);
    u32(h, (uint32_t)(rate * 2));
    u16(h, 2);
    u16(h, 16);
    h += "data";
    u32(h, data);
    std::ofstream out(file, std::ios::binary);
    out << h;
    out.write(reinterpret_cast<const char*>(samples.data()), data);
}

TEST_F(JPluginWrapper, TheLadspaDelayMatchesApplyplugin)
{
    if (!fs::exists("/usr/lib/ladspa/delay.so"))
        GTEST_SKIP() << "the LADSPA SDK's plug-ins are not installed (/usr/lib/ladspa/delay.so): Debian package ladspa-sdk";
    if (std::system("command -v applyplugin >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "applyplugin is not installed: Debian package ladspa-sdk";
    // 12365 frames are 48 blocks of 256 and a last one of 77.
    const int rate = 44100, frames = 3 * 4096 + 77;
    std::mt19937 seeded(1214);
    // Peaks of 12000 leave room below the 16-bit limit of 32767: an equal mix of the signal and
    // its delayed copy cannot exceed 12000, so clipping plays no part in the comparison.
    std::uniform_int_distribution<int> noise(-12000, 12000);
    std::vector<int16_t> input((size_t)frames);
    for (auto& v : input)
        v = (int16_t)noise(seeded);
    const std::string in = (folder.path / "in16.wav").string(), out = (folder.path / "out16.wav").string();
    write_pcm16_wav(in, input, rate);
    const std::string command = "applyplugin '" + in + "' '" + out + "' /usr/lib/ladspa/delay.so delay_5s 0.0125 0.5 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<float> theirs;
    int theirchannels = 0;
    ASSERT_TRUE(read_wav(out, theirs, theirchannels));
    ASSERT_EQ(theirchannels, 1);
    // The tool may write more frames than it was given. The comparison goes over the wrapper's
    // samples, so a longer file does no harm and a shorter one would be read past its end.
    ASSERT_GE(theirs.size(), (size_t)frames);

    char name[MAX_PATH_CHARS];
    short ladspa = 0;
    ASSERT_EQ(path_frompathname("/usr/lib/ladspa", &ladspa, name), 0);
    t_object* w = make("LADSPA", "delay.so", "", 1043, ladspa);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(getlong(w, "numinputs"), 1);
    EXPECT_EQ(getlong(w, "numoutputs"), 1);
    const long block = 256;
    call<void>(w, "setsamplerateandvectorsize", (long)rate, block);
    // the ranges are 0 to 5 seconds and 0 to 1: 0.0125 s is 0.0025 of the first
    call<void>(w, "setparameter", call<long>(w, "getparameterindex", gensym("Delay (Seconds)")), 0.0025);
    call<void>(w, "setparameter", call<long>(w, "getparameterindex", gensym("Dry/Wet Balance")), 0.5);
    std::vector<float> buffer((size_t)block), ours;
    for (int start = 0; start < frames; start += (int)block) {
        const long n = std::min<long>(block, frames - start);
        // Dividing by 32768 gives the same scale that read_wav uses for 16-bit samples, so the two
        // results can be compared directly.
        for (long i = 0; i < n; ++i)
            buffer[(size_t)i] = (float)input[(size_t)(start + i)] / 32768.0f;
        float* channels[1] = {buffer.data()};
        call<void>(w, "perform", channels, 1L, n, (t_midieventbuf*)nullptr, (t_midieventbuf*)nullptr);
        ours.insert(ours.end(), buffer.begin(), buffer.begin() + n);
    }
    size_t worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        if (std::fabs(ours[i] - theirs[i]) > std::fabs(ours[worst] - theirs[worst]))
            worst = i;
    // The tool's result was rounded to 16 bits while the wrapper's stays in float, so a difference
    // of up to two 16-bit steps is allowed.
    EXPECT_NEAR(ours[worst], theirs[worst], 2.0 / 32768.0) << "frame " << worst << " (16-bit output)";
    // 0.0125 seconds are about 551 frames, so by frame 600 the delay line has begun to give the
    // input back. A plug-in that merely passed its input through would be caught here.
    EXPECT_NE(ours[600], (float)input[600] / 32768.0f) << "the delayed half is in";
}

}   // namespace

namespace {

// XDG_DATA_HOME pointed at a folder for the life of the object, then put back.
struct DataHome {
    std::string before;
    // Tells a variable that was not set from one set to nothing, since both leave the saved text
    // empty.
    bool had;
    explicit DataHome(const fs::path& to)
    {
        // The value is copied into the string before the variable is changed, because the pointer
        // from getenv may not stay valid after setenv.
        const char* v = std::getenv("XDG_DATA_HOME");
        had = v != nullptr;
        before = v ? v : "";
        ::setenv("XDG_DATA_HOME", to.c_str(), 1);
    }
    ~DataHome()
    {
        if (had)
            ::setenv("XDG_DATA_HOME", before.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
};

}  // namespace

// The hosted formats have a preset kind each: "presetfiletypes" names it, the
// file-kind table knows its suffix, and a real plug-in's state goes to such a
// file and comes back from it; plain names without a folder are the user's
// named presets, listed and loaded by name, the owner hearing every parameter.
TEST_F(JPluginWrapper, AnMdaPluginSavesAndLoadsPresetFilesAndUserPresets)
{
    const char* uri = "http://drobilla.net/plugins/mda/Delay";
    if (!fs::exists("/usr/lib/lv2/mda.lv2/Delay.so"))
        GTEST_SKIP() << "mda-lv2 is not installed (/usr/lib/lv2/mda.lv2): Debian package mda-lv2";
    char name[MAX_PATH_CHARS];
    short lv2folder = 0;
    ASSERT_EQ(path_frompathname("/usr/lib/lv2", &lv2folder, name), 0);
    t_object* w = make("LV2", "mda.lv2", uri, 0, lv2folder);
    ASSERT_NE(w, nullptr);

    const PresetKinds kinds = preset_kinds(w);
    ASSERT_EQ(kinds.count, 1);
    EXPECT_EQ(kinds.types[0], (t_fourcc)0x4C563270) << "'LV2p'";
    EXPECT_STREQ(kinds.exts[0]->s_name, "lv2preset");
    // The file-kind table is asked with the dot in front of the suffix, while "presetfiletypes"
    // gives the suffix without it.
    EXPECT_EQ(fileformat_suffixtotype(gensym(".lv2preset")), (t_fourcc)0x4C563270);
    EXPECT_EQ(getlong(w, "savesuserpresets"), 1);

    const long feedback = call<long>(w, "getparameterindex", gensym("Feedback"));
    ASSERT_GE(feedback, 0);
    // Reads the feedback through the wrapper. The -1 lies outside the parameter's range, so a read
    // that wrote nothing cannot pass.
    auto value = [&] {
        double v = -1;
        call<void>(w, "getparameter", feedback, &v);
        return v;
    };
    call<void>(w, "setsamplerateandvectorsize", 44100L, 64L);
    std::vector<float> l(64), r(64);
    float* io[2] = {l.data(), r.data()};
    auto run = [&] { call<void>(w, "perform", io, 2L, 64L, (t_midieventbuf*)nullptr, (t_midieventbuf*)nullptr); };
    // a preset file, saved over a longer one
    std::ofstream((folder.path / "echo.lv2preset").string()) << std::string(100000, '#');
    call<void>(w, "setparameter", feedback, 0.25);
    run();
    call<void>(w, "savepresetfile", "echo.lv2preset", folder.id, 0L);
    const std::string saved = folder.read("echo.lv2preset");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.find('#'), std::string::npos) << "no old tail";
    call<void>(w, "setparameter", feedback, 0.75);
    run();
    call<void>(w, "loadpresetfile", "echo.lv2preset", folder.id, 0L);
    run();
    EXPECT_NEAR(value(), 0.25, 1e-6);

    // user presets, by name
    DataHome home(folder.path / "data");
    // The variable was changed after the wrapper was made, yet the new, empty folder counts: the
    // place of the presets is looked up when they are used, not at creation.
    EXPECT_EQ(getlong(w, "presetcount"), 0);
    // (the toolkit's LV2 host takes a value into the plug-in's state at the next block)
    call<void>(w, "setparameter", feedback, 0.5);
    run();
    // A folder id of 0 makes the text a preset name and not a file name: no suffix is given, and
    // the wrapper chooses the place itself.
    call<void>(w, "savepresetfile", "Half", (short)0, 0L);
    call<void>(w, "setparameter", feedback, 0.125);
    run();
    call<void>(w, "savepresetfile", "Eighth", (short)0, 0L);
    EXPECT_EQ(getlong(w, "presetcount"), 2);
    const char* first = nullptr;
    const char* second = nullptr;
    const char* past = "x";
    call<void>(w, "getpresetname", 0L, &first);
    call<void>(w, "getpresetname", 1L, &second);
    call<void>(w, "getpresetname", 2L, &past);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // "Eighth" was saved second but is listed first, so the order is by name and not by time of
    // saving.
    EXPECT_STREQ(first, "Eighth");
    EXPECT_STREQ(second, "Half");
    EXPECT_EQ(past, nullptr);
    // Searches all levels below the presets folder, so the test does not depend on how the wrapper
    // arranges its subfolders.
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder.path / "data/Yutbek/Presets"))
        files += e.is_regular_file() && e.path().extension() == ".lv2preset" ? 1 : 0;
    EXPECT_EQ(files, 2u);
    // Drops the echoes of the earlier changes, so what is counted below comes from the load alone.
    // The set then counts each parameter once, however often it is reported.
    changes.clear();
    call<void>(w, "loadpresetfile", "Half", (short)0, 0L);
    std::set<long> heard;
    for (const auto& c : changes)
        heard.insert(c.first);
    EXPECT_EQ(heard.size(), (size_t)getlong(w, "parametercount")) << "the owner hears every parameter";
    run();
    EXPECT_NEAR(value(), 0.5, 1e-6);

    qortest::ConsoleCapture capture;
    // As a file name this would point at the parent folder. It is refused with a message, and the
    // count at the end shows that neither failed call added a preset.
    call<void>(w, "savepresetfile", "..", (short)0, 0L);
    call<void>(w, "loadpresetfile", "Missing", (short)0, 0L);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, ".. is not a preset name"), 1u);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "no user preset Missing"), 1u);
    EXPECT_EQ(getlong(w, "presetcount"), 2);
}

TEST_F(JPluginWrapper, TheHostedFormatsEachHaveTheirPresetKind)
{
    // This half needs no installed plug-in, so it also runs on machines where the rest of the test
    // is skipped.
    const struct {
        const char* format;
        const char* suffix;
        t_fourcc type;
    } rows[] = {{"LV2", "lv2preset", 0x4C563270}, {"VST3", "vst3preset", 0x56533370}, {"LADSPA", "ladspapreset", 0x4C445370}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.format);
        EXPECT_EQ(fileformat_suffixtotype(gensym((std::string(".") + r.suffix).c_str())), r.type);
    }
    if (!fs::exists("/usr/lib/ladspa/delay.so"))
        GTEST_SKIP() << "the LADSPA SDK's plug-ins are not installed (/usr/lib/ladspa/delay.so): Debian package ladspa-sdk";
    char name[MAX_PATH_CHARS];
    short ladspa = 0;
    ASSERT_EQ(path_frompathname("/usr/lib/ladspa", &ladspa, name), 0);
    t_object* w = make("LADSPA", "delay.so", "", 1043, ladspa);
    ASSERT_NE(w, nullptr);
    const PresetKinds kinds = preset_kinds(w);
    ASSERT_EQ(kinds.count, 1);
    EXPECT_EQ(kinds.types[0], (t_fourcc)0x4C445370);
    EXPECT_STREQ(kinds.exts[0]->s_name, "ladspapreset");
    call<void>(w, "setparameter", 0L, 0.25);
    call<void>(w, "savepresetfile", "d.ladspapreset", folder.id, 1L);
    // Moved away from the saved 0.25, so reading it back proves the load. No block runs in
    // between: here the state is saved and restored without one, unlike the LV2 test above.
    call<void>(w, "setparameter", 0L, 0.75);
    call<void>(w, "loadpresetfile", "d.ladspapreset", folder.id, 1L);
    double back = -1;
    call<void>(w, "getparameter", 0L, &back);
    EXPECT_NEAR(back, 0.25, 1e-6);
}

// More channels than the wrapper keeps room for at setup still run, whole
// or in parts.
TEST_F(JPluginWrapper, BlocksOfManyChannelsRun)
{
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    call<void>(w, "setsamplerateandvectorsize", 44100L, 16L);
    call<void>(w, "setparameter", 0L, 0.5);
    // With 16 frames prepared, the first size runs as one block and the second as three: 16 + 16 +
    // 8. The block counter runs on over both rounds, so the difference is what gets checked.
    for (const long frames : {16L, 40L}) {
        SCOPED_TRACE(frames);
        const long channels = 70;
        std::vector<std::vector<float>> memory((size_t)channels, std::vector<float>((size_t)frames, 1.0f));
        std::vector<float*> pointers;
        for (auto& m : memory)
            pointers.push_back(m.data());
        const int before = inside()->blocks;
        call<void>(w, "perform", pointers.data(), channels, frames, (t_midieventbuf*)nullptr, (t_midieventbuf*)nullptr);
        EXPECT_EQ(inside()->blocks - before, frames <= 16 ? 1 : 3);
        EXPECT_EQ(inside()->lastChannels, channels);
        // The last frame of the first and of the last channel: together they show that every part
        // ran and that channel 70 was reached like channel 1.
        EXPECT_FLOAT_EQ(memory[0][(size_t)frames - 1], 0.5f);
        EXPECT_FLOAT_EQ(memory[69][(size_t)frames - 1], 0.5f);
    }
}

// A new rate and block size wait for the block that is running: the plug-in
// is never prepared while it processes.
TEST_F(JPluginWrapper, ANewBlockSizeWaitsForTheRunningBlock)
{
    folder.touch("solo.vst");
    t_object* w = make("VST", "solo.vst");
    ASSERT_NE(w, nullptr);
    call<void>(w, "setsamplerateandvectorsize", 44100L, 32L);
    std::atomic<int> gate{0};
    qortest::TestPluginInstance* p = inside();
    p->gate = &gate;
    std::vector<float> a(32), b(32);
    float* channels[2] = {a.data(), b.data()};
    std::thread audio([&] {
        call<void>(w, "perform", channels, 2L, 32L, (t_midieventbuf*)nullptr, (t_midieventbuf*)nullptr);
    });
    for (long i = 0; i < 2000000 && gate.load() != 1; ++i)
        std::this_thread::yield();
    ASSERT_EQ(gate.load(), 1) << "the block started";
    std::atomic<bool> prepared{false};
    // The change needs its own thread: it should wait until the block ends, and this thread has to
    // stay free to open the gate.
    std::thread change([&] {
        call<void>(w, "setsamplerateandvectorsize", 48000L, 8L);
        prepared = true;
    });
    // the change either waits (the instance is out of the wrapper) or, wrongly, goes through
    for (long i = 0; i < 2000000 && !prepared.load() && jpluginwrapper_instance(w) != nullptr; ++i)
        std::this_thread::yield();
    // Read while the block is still held. Once the gate opens, the change may prepare the plug-in
    // with 8, and the value would say nothing about the time during the block.
    const int blockDuringBlock = p->preparedBlock;
    gate.store(2);
    audio.join();
    change.join();
    // The gate is a local of this test, while the plug-in lives until TearDown, so the pointer is
    // taken back before the gate goes.
    p->gate = nullptr;
    EXPECT_EQ(blockDuringBlock, 32) << "prepared while a block was running";
    EXPECT_EQ(p->preparedBlock, 8);
    // The same instance has to return after it was taken out for the change, not a newly made one.
    EXPECT_EQ(jpluginwrapper_instance(w), (juce::AudioPluginInstance*)p) << "the instance is back";
}
