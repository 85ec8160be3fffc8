// Older entry points: time under old names, version word, inlet info,
// assistance strings, creation through the legacy creator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console_capture.h"
#include "core/object/legacy_internal.h"
#include "qor/qor.h"
#include "core/sched/sched_internal.h"

TEST(LegacyCalls, TimeQueriesTruncate)
{
    double saved = qor_clock_gettime();
    scheduler_settime(nullptr, 1234.9);
    EXPECT_EQ(gettime(), 1234);
    EXPECT_EQ(getschedtime(), 1234);
    EXPECT_EQ(getexttime(), 0);
    scheduler_settime(nullptr, saved);
}

TEST(LegacyCalls, ConstantAnswersAndVersion)
{
    EXPECT_EQ(clock_getextfmt(), 0);
    EXPECT_EQ(lockout_set(5), 0);
    EXPECT_EQ(tempfile(), 0);
    EXPECT_EQ(defvolume(), static_cast<short>(path_getdefault()));
    wind_noworrymove(1);
    EXPECT_EQ(qorversion(), 1120);
    qorversion_set(static_cast<short>(0x4000 | 0x820));   // sign-extension keeps small words positive
    EXPECT_EQ(qorversion(), 0x4820);
    qorversion_set(static_cast<short>(0x8000));
    EXPECT_EQ(qorversion(), -32768);
    qorversion_set(1120);
}

TEST(LegacyCalls, StandardInletInfo)
{
    struct Case {
        long inlet;
        char want;
    } cases[] = {{0, 7}, {1, 1}, {5, 1}, {-1, 1}};
    for (const Case& c : cases) {
        char t = 7;
        stdinletinfo(nullptr, nullptr, c.inlet, &t);
        EXPECT_EQ(t, c.want) << "inlet " << c.inlet;
    }
    stdinletinfo(nullptr, nullptr, 1, nullptr);   // no byte: nothing written
}

TEST(LegacyCalls, AssistStringsPickAndFormat)
{
    const char* strings[] = {"first", "second %ld", "inlet %s %ld", "outlet %s"};
    sysres_addstrings(31771, 4, strings);
    char buf[512];

    struct Case {
        long msg, arg, firstin, firstout;
        const char* want;
    } cases[] = {
        {1, 2, 1, 0, "inlet x 42"},    // inlet: string 2 + 1
        {2, 1, 9, 3, "outlet x"},      // outlet: string 1 + 3
        {2, 0, 0, 1, "first"},
        {1, 9, 1, 0, ""},              // past the list: empty
    };
    for (const Case& c : cases) {
        std::strcpy(buf, "stale");
        assist_string(31771, c.msg, c.arg, c.firstin, c.firstout, buf, "x", 42L);
        EXPECT_STREQ(buf, c.want);
    }
    std::strcpy(buf, "stale");
    assist_string(31772, 1, 0, 1, 1, buf, "x");   // no list under that number
    EXPECT_STREQ(buf, "");

    // a long result stays inside an assistance buffer
    std::string big(2000, 'z');
    const char* longfmt[] = {"%s"};
    sysres_addstrings(31773, 1, longfmt);
    char guarded[600];
    std::memset(guarded, 'g', sizeof guarded);
    assist_string(31773, 1, 0, 1, 0, guarded, big.c_str());
    EXPECT_EQ(std::strlen(guarded), 511u);
    EXPECT_EQ(guarded[599], 'g');

    stdassist(nullptr, 1, 2);
    assist_text(nullptr);
    assist_sprintf(nullptr, "%s", "x");
}

TEST(LegacyCalls, CreationByOldNames)
{
    {
        qortest::ConsoleCapture capture;
        t_atom a;
        atom_setlong(&a, 3);
        EXPECT_EQ(newinstance(gensym("lcold_nosuchclass"), 1, &a), nullptr);
        EXPECT_FALSE(capture.lines(POSTLEVEL_ERROR).empty());
    }
    EXPECT_EQ(newinstance(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(newobject(nullptr), nullptr);

    // an instance of an installed legacy class record
    t_clock* c = clock_new(nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    void* again = newobject(c->c_messlist - 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(object_class(again), object_class(c));
    freeobject(static_cast<t_object*>(again));
    clock_free(c);
}

// Named string lists in the older layout (a 16-bit count, then strings of one
// length byte and their bytes): index 0 and 1 give the first string, an index
// past the count or an unknown list gives -1 and an empty output; a later
// list of the same name replaces the first; the list is copied when added.
TEST(LegacyCalls, NamedStringListsAnswerByIndex)
{
    auto layout = [](std::initializer_list<std::string> strings) {
        std::string b(2, '\0');
        const t_int16 n = static_cast<t_int16>(strings.size());
        std::memcpy(b.data(), &n, sizeof n);
        for (const std::string& s : strings)
            b += static_cast<char>(s.size()) + s;
        return b;
    };
    sysres_init();
    std::string list = layout({"ab", "cd"});
    EXPECT_EQ(sysres_addstring(list.data(), gensym("t_sysres_pair")), 0);
    list.assign(list.size(), 'X');   // the caller's memory may change afterwards
    std::string empty = layout({});
    sysres_addstring(empty.data(), gensym("t_sysres_empty"));
    std::string wide = layout({std::string(255, 'w')});
    sysres_addstring(wide.data(), gensym("t_sysres_wide"));

    struct Case {
        const char* list;
        long index;
        long result;
        std::string want;
    } cases[] = {
        {"t_sysres_pair", 2, 0, "cd"},
        {"t_sysres_pair", 1, 0, "ab"},
        {"t_sysres_pair", 0, 0, "ab"},
        {"t_sysres_pair", -3, 0, "ab"},
        {"t_sysres_pair", 3, -1, ""},
        {"t_sysres_empty", 0, -1, ""},
        {"t_sysres_wide", 1, 0, std::string(255, 'w')},
        {"t_sysres_nosuchlist", 1, -1, ""},
    };
    for (const Case& c : cases) {
        char out[256] = "stale";
        EXPECT_EQ(sysres_getnamedstring(gensym(c.list), c.index, out), c.result) << c.list << " " << c.index;
        EXPECT_EQ(std::string(out), c.want) << c.list << " " << c.index;
    }
    std::string other = layout({"new"});
    sysres_addstring(other.data(), gensym("t_sysres_pair"));
    char out[256] = "";
    EXPECT_EQ(sysres_getnamedstring(gensym("t_sysres_pair"), 2, out), -1);
    EXPECT_EQ(sysres_getnamedstring(gensym("t_sysres_pair"), 1, out), 0);
    EXPECT_STREQ(out, "new");
    EXPECT_EQ(sysres_addstring(nullptr, gensym("t_sysres_none")), -1);
    EXPECT_EQ(sysres_getnamedstring(gensym("t_sysres_pair"), 1, nullptr), 0);
    sysres_init();   // the lists are gone
    EXPECT_EQ(sysres_getnamedstring(gensym("t_sysres_pair"), 1, out), -1);
}
