// Entry points of older plug-ins: the gone calls post what they were and
// answer their fixed values, the key queries follow the platform's state, the
// tick count never repeats, and the atom and console helpers.
#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "core/app/keystate.h"
#include "core/app/oldentries.h"
#include "prefs_support.h"
#include "qor/qor_atom.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_legacycalls.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Calls the entry points kept for older plug-ins and compares their answers and console posts with
// fixed expectations. Calls that no longer do anything are checked for their message and return
// value; the key queries are fed by small functions that the test installs in place of a platform.
// The last tests cover the tick count, atom copying, class lookups through atoms, and the two
// posting helpers. Console checks count the lines captured since a capture was made or cleared, so
// where it starts matters.
TEST(OldEntries, GoneCallsPostWhatTheyWereAndAnswerTheirFixedValues)
{
    prefstest::boot();
    qortest::ConsoleCapture capture;
    for (short kind : {0, 11, -1})
        wind_setcursor(kind);
    EXPECT_EQ(capture.size(), 0u) << "kinds outside 1 to 10 post nothing";
    wind_setcursor(1);
    wind_setcursor(10);
    nocursor();
    plug_setloopfun(nullptr);
    CopyFromGWorld(nullptr, nullptr, nullptr, nullptr);
    drawstr("x");
    EXPECT_EQ(GWorldFromPict(nullptr), nullptr);
    collective_load();
    for (const char* text : {"arrowcursor: not supported", "diaggrowcursor: not supported", "nocursor: not supported",
                             "plug_setloopfun: no longer supported in qor 5.",
                             "CopyFromGWorld: not supported on 64 bit build of qor", "drawstr: no longer supported",
                             "GWorldFromPict: no longer supported"})
        EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, text)) << text;
    // Seven calls above post one line each. The exact count shows that collective_load, the eighth
    // call, posts nothing.
    EXPECT_EQ(capture.size(), 7u);

    // Drops the lines of the first part, so the searches below can only find what the table's
    // calls post.
    capture.clear();
    struct Case {
        const char* name;
        long answer;
        long got;
    };
    double d = 0;
    long l = 0;
    // A recognisable non-null address: if qtimage_open wrote its output argument, the comparison
    // after the loop would show it.
    void* image = &d;
    short path = 0;
    // The calls run while the table is being built, so their posts are already in the capture when
    // the loop starts. The loop only compares.
    const Case cases[] = {
        {"qtimage_open", -1, qtimage_open(nullptr, 0, &image, nullptr)},
        {"handle2tempfile", -1, handle2tempfile(nullptr, nullptr, &path)},
        {"qtimage_getrect", -1, qtimage_getrect(nullptr, 0, nullptr, nullptr)},
        {"qti_extra_new", 0, reinterpret_cast<long>(qti_extra_new())},
        {"qti_extra_flags_set", 0, qti_extra_flags_set(nullptr, 1)},
        {"qti_extra_flags_get", 0, qti_extra_flags_get(nullptr, &l)},
        {"qti_extra_time_set", -1, qti_extra_time_set(nullptr, 1.0)},
        {"qti_extra_time_get", -1, qti_extra_time_get(nullptr, &d)},
        {"qti_extra_scalemode_set", -1, qti_extra_scalemode_set(nullptr, 1)},
        {"qti_extra_scalemode_get", -1, qti_extra_scalemode_get(nullptr, &l)},
        {"qti_extra_rect_set", -1, qti_extra_rect_set(nullptr, nullptr)},
        {"qti_extra_rect_get", -1, qti_extra_rect_get(nullptr, nullptr)},
        {"qti_extra_pixelformat_set", -1, qti_extra_pixelformat_set(nullptr, 1)},
        {"qti_extra_pixelformat_get", -1, qti_extra_pixelformat_get(nullptr, &l)},
        {"qti_extra_matrix_set", -1, qti_extra_matrix_set(nullptr, nullptr)},
        {"qti_extra_matrix_get", -1, qti_extra_matrix_get(nullptr, nullptr)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.answer) << c.name;
        EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, std::string(c.name) + ": unsupported in this version")) << c.name;
    }
    EXPECT_EQ(image, &d) << "arguments are not read or written";
    EXPECT_EQ(qorupdatechecker_new(nullptr), nullptr);
}

// The installed query functions take no context argument, so the test steers their answers through
// these two variables.
long s_modifiers = 0;
long s_buttonlock = 0;
long test_modifiers()
{
    return s_modifiers;
}
long test_buttonlock()
{
    return s_buttonlock;
}
long test_key(long code)
{
    return code == 47 ? 1 : 0;
}

TEST(OldEntries, KeyQueriesFollowThePlatformsState)
{
    // no keyboard: nothing is held
    EXPECT_EQ(AnyKeyDown(), 0);
    EXPECT_EQ(IsKeyDown(47), 0);
    EXPECT_EQ(CurrentOptionKeysDown(), 0);
    EXPECT_EQ(IsLeftMouseButtonDown(), 0);

    // Installed only after the checks above, which need the state without any platform queries.
    keystate_setquery(test_modifiers);
    keystate_setbuttonlockquery(test_buttonlock);
    keystate_setkeyquery(test_key);
    struct Case {
        long modifiers, buttonlock;
        short mask;
    };
    // modifier bits: 1 command, 2 shift, 4 control, 8 option; Caps Lock from the button query
    for (const Case c : {Case{2 | 8, 0, 2560}, Case{1, 0, 256}, Case{4, 2, 4096 | 1024}, Case{15, 2, 7936}, Case{0, 1, 0}}) {
        s_modifiers = c.modifiers;
        s_buttonlock = c.buttonlock;
        EXPECT_EQ(CurrentOptionKeysDown(), c.mask) << c.modifiers << " " << c.buttonlock;
        EXPECT_EQ(IsLeftMouseButtonDown(), c.buttonlock & 1);
        EXPECT_EQ(AlphaLockDown(), (c.buttonlock & 2) ? 1 : 0);
    }
    EXPECT_EQ(IsKeyDown(47), 1);
    EXPECT_EQ(IsKeyDown(48), 0);
    // Key 47 is reported as held at this point, so the 0 does not come from an idle keyboard.
    EXPECT_EQ(AnyKeyDown(), 0) << "always 0";
    // The queries are process-wide. Left installed, they would go on answering for later tests.
    keystate_setquery(nullptr);
    keystate_setbuttonlockquery(nullptr);
    keystate_setkeyquery(nullptr);
}

TEST(OldEntries, UniqueTickCountNeverAnswersTheSameTwice)
{
    const t_uint64 a = UniqueTickCount();
    const t_uint64 b = UniqueTickCount();
    const t_uint64 c = UniqueTickCount();
    EXPECT_GT(b, a);
    EXPECT_GT(c, b);
    // Two steps of one make 2; the other 60 allow for the clock moving on between the calls.
    EXPECT_LE(c - a, 2u + 60u) << "moves by one within a tick, else to the tick count";
}

TEST(OldEntries, AtomAndConsoleHelpers)
{
    prefstest::boot();
    t_atom src[3], dst[3];
    atom_setlong(src, 1);
    atom_setfloat(src + 1, 2.5);
    atom_setsym(src + 2, gensym("three"));
    atom_copy(3, src, dst);
    EXPECT_EQ(atom_getlong(dst), 1);
    EXPECT_EQ(atom_getfloat(dst + 1), 2.5);
    EXPECT_EQ(atom_getsym(dst + 2), gensym("three"));

    // The result is a block of two pointers, the function's address followed by null. It is
    // allocated for the caller, who frees it.
    void** block = CFMFunctionPointerForMachOFunctionPointer(reinterpret_cast<void*>(&atom_copy));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], reinterpret_cast<void*>(&atom_copy));
    EXPECT_EQ(block[1], nullptr);
    sysmem_freeptr(block);

    // the object's own methods; null for what is only the default
    t_dictionary* d = dictionary_new();
    EXPECT_NE(my_object_getmethod(d, gensym("getkeys")), nullptr);
    EXPECT_EQ(my_object_getmethod(d, gensym("nosuchmessage")), nullptr);

    // objects of a class, registered (live) ones only
    t_atom a;
    atom_setobj(&a, d);
    EXPECT_EQ(atom_getobjclass(&a, gensym("dictionary")), nullptr) << "not registered: cannot be told from freed memory";
    // The same atom gives null before this line and the object after it, so registration is the
    // only difference. A live object of another class still gives null, as the "jpatcher" check
    // shows.
    ASSERT_NE(object_register(gensym("nobox"), gensym("oldentries_dict"), d), nullptr);
    EXPECT_EQ(atom_getobjclass(&a, gensym("dictionary")), reinterpret_cast<t_object*>(d));
    EXPECT_EQ(atom_getobjclass(&a, gensym("jpatcher")), nullptr);
    t_atom two[2];
    atom_setlong(two, 5);
    two[1] = a;
    // A non-null marker address tells an untouched output from one set to null. Index 2 of 2
    // leaves the marker; index 0 holds the long 5, so it fails with the same -1 but sets null;
    // index 1 holds the object and succeeds.
    t_object* out = reinterpret_cast<t_object*>(&a);
    EXPECT_EQ(atom_arg_getobjclass(&out, 2, 2, two, gensym("dictionary")), -1);
    EXPECT_EQ(out, reinterpret_cast<t_object*>(&a)) << "an index past the count leaves the output";
    EXPECT_EQ(atom_arg_getobjclass(&out, 0, 2, two, gensym("dictionary")), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(atom_arg_getobjclass(&out, 1, 2, two, gensym("dictionary")), 0);
    EXPECT_EQ(out, reinterpret_cast<t_object*>(d));

    dictionary_appendlong(d, gensym("n"), 7);
    // Created after the set-up, so the two lines counted below are one for each posting call.
    qortest::ConsoleCapture capture;
    postdictionary(reinterpret_cast<t_object*>(d));
    postargs(3, src);
    const std::vector<std::string> lines = capture.texts(POSTLEVEL_POST);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"n\" : 7"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], " 1 2.5 three ");
    // Unregister before freeing, or the registry would still name an object that is gone.
    object_unregister(d);
    object_free(d);
}

}  // namespace
