// The preferences store and file: declared preferences as attributes of the
// qor class, typed access by name, option preferences, adoption of values the
// file brought before their owner declared them, writing and reading the
// file (undeclared keys kept, obsolete ones dropped, defaults when it cannot
// be read), simple preferences written on every change, and the writer that
// replaces files whole.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/object/attr_internal.h"
#include "prefs_support.h"
#include "core/sched/sched_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "method_cast.h"

namespace {

using namespace prefstest;

// Sets preferences by name, by message and from files, then checks what the store, the owners'
// variables, the drawing hooks and the written files hold. A preference is an attribute of the qor
// object's class, so the helpers look the attribute up there and read its own attributes, such as
// "category" or "save". The suite boots once and the tests share one store and one preferences
// folder; several therefore restore values, call for the defaults, or use names of their own.
// Deferred work runs only when the tests call sched_dequeue.
struct Preferences : ::testing::Test {
    static void SetUpTestSuite() { boot(); }
    t_object* qor() const { return static_cast<t_object*>(gensym("qor")->s_thing); }
    t_object* attr(const char* name) const { return class_attr_get(preferences_class(), gensym(name)); }
    t_symbol* attrsym(const char* name, const char* key) const
    {
        t_object* a = attr(name);
        return a ? object_attr_getsym(a, gensym(key)) : nullptr;
    }
    long attrlong(const char* name, const char* key) const
    {
        t_object* a = attr(name);
        // -99 stands for a missing attribute and differs from the 0 and 1 that the tests expect,
        // so a missing attribute cannot pass as a cleared flag.
        return a ? static_cast<long>(object_attr_getlong(a, gensym(key))) : -99;
    }
};

struct Declared {
    const char* name;
    const char* type;
    const char* category;
    const char* label;
    const char* style;
    long invisible;
};

TEST_F(Preferences, DeclaredPreferencesAreSavedAttributesOfTheQorClass)
{
    ASSERT_NE(qor(), nullptr);
    EXPECT_EQ(preferences_class(), object_class(qor()));
    const Declared table[] = {
        {"default_fontname", "symbol", "Font", "Default Font", "font", 0},
        {"default_fontsize", "float32", "Font", "Default Font Size", "enum", 0},
        {"export_dpi", "long", "Interface", "Export Image Resolution (DPI)", "enum", 0},
        {"overdrive", "char", "Scheduler", "Overdrive", "onoff", 0},
        {"qoratstartup", "char", "Windows", "Qor Window at Startup", "onoff", 1},
        {"filebrowseratstartup", "char", "Browser", "File Browser at Startup", "onoff", 1},
        {"gridsizedefault", "float64", "Patching", "Grid Size (default for new patchers)", "", 0},
        {"seteventinterval", "long", "Scheduler", "Event Interval (ms)", "", 0},
        {"setresolvealias", "long", "Interface", "Resolve Search Path Aliases", "onoff", 0},
        {"checkforupdates", "char", "Interface", "Check for updates automatically", "onoff", 0},
    };
    for (const Declared& d : table) {
        t_object* a = attr(d.name);
        ASSERT_NE(a, nullptr) << d.name;
        EXPECT_EQ(::qor::attr::type_of(a), gensym(d.type)) << d.name;
        EXPECT_EQ(attrsym(d.name, "category"), gensym(d.category)) << d.name;
        EXPECT_EQ(attrsym(d.name, "label"), gensym(d.label)) << d.name;
        // An empty style in the table means that the style is not checked, not that it must be
        // empty.
        if (*d.style) {
            EXPECT_EQ(attrsym(d.name, "style"), gensym(d.style)) << d.name;
        }
        EXPECT_EQ(attrlong(d.name, "save"), 1) << d.name;
        EXPECT_EQ(attrlong(d.name, "invisible"), d.invisible) << d.name;
    }
    EXPECT_EQ(attrlong("default_fontsize", "basic"), 1);
}

TEST_F(Preferences, TypedValuesByName)
{
    preferences_setlong("export_dpi", 150);
    EXPECT_EQ(preferences_getlong("export_dpi"), 150);
    preferences_setsym("default_fontname", gensym("Times"));
    EXPECT_EQ(preferences_getsym("default_fontname"), gensym("Times"));
    // 14.5 can be held exactly in a 32-bit float, so comparing it as a double loses nothing. A
    // value such as 14.1 would fail that comparison.
    preferences_setfloat("default_fontsize", 14.5f);
    EXPECT_DOUBLE_EQ(preferences_getfloat("default_fontsize"), 14.5);
    preferences_setchar("autocompletion", 0);
    EXPECT_EQ(preferences_getchar("autocompletion"), 0);
    EXPECT_EQ(preferences_flag("autocompletion"), 0) << "options write their owner's byte";
    preferences_setchar("autocompletion", 1);
    EXPECT_EQ(preferences_flag("autocompletion"), 1);
    // a name that is no preference reads empty and refuses writes, silently
    qortest::ConsoleCapture capture;
    EXPECT_EQ(preferences_getlong("no_such_preference"), 0);
    t_atom one;
    atom_setlong(&one, 1);
    EXPECT_NE(preferences_setatoms("no_such_preference", 1, &one), QOR_ERR_NONE);
    EXPECT_EQ(capture.size(), 0u);
    // Resets what the test wrote above: 150 goes back to 72, Times to Arial and 14.5 to 12. This
    // also leaves later tests a known state.
    preferences_defaults();
    EXPECT_EQ(preferences_getlong("export_dpi"), 72);
    EXPECT_EQ(preferences_getsym("default_fontname"), gensym("Arial"));
    EXPECT_DOUBLE_EQ(preferences_getfloat("default_fontsize"), 12.0);
    EXPECT_EQ(preferences_getsym("twobytesourcemode"), gensym("Autodetect"));
}

struct ValueCase {
    const char* name;
    std::vector<double> in;
    std::vector<double> out;
};

TEST_F(Preferences, SettersKeepTheirRules)
{
    // Rows build on each other. The first expects 15 to be in place already, since 0.5 is refused
    // and only 20 is taken; the second expects that same pair, because a single value changes
    // nothing. Reordering the rows breaks the expectations.
    const ValueCase table[] = {
        {"gridsizedefault", {0.5, 20}, {15, 20}},     // each value only when greater than 1
        {"gridsizedefault", {30}, {15, 20}},          // fewer than two values: ignored
        {"gridsizedefault", {16, 16}, {16, 16}},
        {"seteventinterval", {0}, {1}},               // 0 or less becomes 1
        {"seteventinterval", {-5}, {1}},
        {"seteventinterval", {3}, {3}},
        {"fixwidthratio", {1.5}, {1.5}},
    };
    // the values as they were, put back at the end
    std::vector<std::pair<const char*, std::vector<t_atom>>> before;
    // All values are read before the first write. A name with several rows is stored several
    // times, but each copy holds the same starting values.
    for (const ValueCase& c : table) {
        long ac = 0;
        t_atom* av = nullptr;
        if (preferences_getatoms(c.name, &ac, &av) == QOR_ERR_NONE && av) {
            before.emplace_back(c.name, std::vector<t_atom>(av, av + ac));
            // preferences_getatoms hands over an allocated array. The vector has copied the atoms,
            // so the array can be freed here.
            sysmem_freeptr(av);
        }
    }
    for (const ValueCase& c : table) {
        std::vector<t_atom> atoms(c.in.size());
        // Floats are sent even to the whole-number preferences, so these writes also go through
        // the conversion to the preference's own type.
        for (size_t i = 0; i < c.in.size(); ++i)
            atom_setfloat(&atoms[i], c.in[i]);
        preferences_setatoms(c.name, static_cast<long>(atoms.size()), atoms.data());
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(preferences_getatoms(c.name, &ac, &av), QOR_ERR_NONE) << c.name;
        ASSERT_EQ(ac, static_cast<long>(c.out.size())) << c.name;
        for (long i = 0; i < ac; ++i)
            EXPECT_DOUBLE_EQ(atom_getfloat(av + i), c.out[i]) << c.name << " " << i;
        sysmem_freeptr(av);
    }
    // The last interval row wrote 3, so that is the value the qor attribute must show. The rows
    // after it concern another preference.
    EXPECT_EQ(object_attr_getlong(qor(), gensym("eventinterval")), 3) << "forwarded to the qor attribute";
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        preferences_setatoms(it->first, static_cast<long>(it->second.size()), it->second.data());
}

char s_byte = 0;
std::vector<long> s_notified;
void notifier(t_object*, long value)
{
    s_notified.push_back(value);
}

TEST_F(Preferences, OptionPreferencesPointAtTheirOwnersByte)
{
    s_byte = 1;
    s_notified.clear();
    // The attribute keeps the address of s_byte, which must outlive the preference. That is why
    // the variable is at file level and not in the test.
    t_object* a = preferences_defineoption("test_option", "Test Option", "Testing", &s_byte,
                                           as_method(notifier), 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(attrsym("test_option", "style"), gensym("onoff"));
    EXPECT_EQ(attrlong("test_option", "invisible"), 1);
    EXPECT_EQ(preferences_getchar("test_option"), 1);
    // 0x100 + 7 is 263, whose low byte is 7. The notifier hears the narrowed 7 and not 263, and
    // hears it once.
    preferences_setlong("test_option", 0x100 + 7);   // narrowed to one byte
    EXPECT_EQ(s_byte, 7);
    ASSERT_EQ(s_notified.size(), 1u);
    EXPECT_EQ(s_notified[0], 7);
    // Changes the byte behind the store's back. The next read must show it, which holds only if
    // the attribute keeps no copy of its own.
    s_byte = -3;
    EXPECT_EQ(preferences_getlong("test_option"), -3) << "read sign-extended";

    // without a byte the attribute keeps its own value
    ASSERT_NE(preferences_defineoption("test_option_plain", "Plain", "Testing", nullptr, nullptr, 0), nullptr);
    preferences_setchar("test_option_plain", 1);
    EXPECT_EQ(preferences_getchar("test_option_plain"), 1);
}

// Each of these is one value: the qor object's message, the preference and
// the code that reads the switch see the same thing, whichever wrote it.
struct SharedCase {
    const char* message;   // the qor object's setter
    const char* pref;
    bool isfloat;
    double (*reader)();    // what the code that uses the switch reads
    // The message value is written first and the preference value last, so the second column is
    // what remains after the test.
    double bymessage, bypreference;
};

double read_sysqelemthrottle()
{
    long v = 0;
    // Passing -1 leaves the throttle as it is and only reports the current value through the
    // second argument. The checks rely on this, as they read the throttle and then expect the
    // preference to hold the same number.
    sysqelem_setthrottle(-1, &v);
    return static_cast<double>(v);
}

TEST_F(Preferences, MessagePreferenceAndReaderShareOneValue)
{
    EXPECT_EQ(preferences_getlong("setsysqelemthrottle"), 1000) << "the redraw queue's throttle at start";
    // each row ends on the program's default, so later tests meet the defaults
    const SharedCase table[] = {
        {"fixwidthratio", "fixwidthratio", true, [] { return g_qor_fixwidthratio; }, 1.5, 1},
        {"enablerefresh", "enablerefresh", false, [] { return double(qor_getenablerefresh()); }, 0, 1},
        {"setdlgtofilepath", "savedialogshowsfilelocation", false, [] { return double(qor_getdlgtofilepath()); }, 1,
         0},
        {"autoboxedit_patching", "autoboxedit_patching", false, [] { return double(qor_getautoboxedit(0)); }, 1, 0},
        {"autoboxedit_presentation", "autoboxedit_presentation", false,
         [] { return double(qor_getautoboxedit(1)); }, 1, 0},
        {"selecttextonclick_patching", "selecttextonclick_patching", false,
         [] { return double(qor_getselecttextonclick(0)); }, 1, 0},
        {"selecttextonclick_presentation", "selecttextonclick_presentation", false,
         [] { return double(qor_getselecttextonclick(1)); }, 1, 0},
        {"setsysqelemthrottle", "setsysqelemthrottle", false, read_sysqelemthrottle, 500, 1000},
        {nullptr, "fixwidthonfontchange", false, [] { return double(g_qor_fixwidth_onfontchange); }, 0, 1},
    };
    for (const SharedCase& c : table) {
        t_atom a;
        // The last row has no message, so only the write through the preference is checked for it.
        if (c.message) {
            if (c.isfloat)
                atom_setfloat(&a, c.bymessage);
            else
                atom_setlong(&a, static_cast<t_atom_long>(c.bymessage));
            object_method_typed(qor(), gensym(c.message), 1, &a, nullptr);
            EXPECT_DOUBLE_EQ(c.reader(), c.bymessage) << c.message;
            long ac = 0;
            t_atom* av = nullptr;
            ASSERT_EQ(preferences_getatoms(c.pref, &ac, &av), QOR_ERR_NONE) << c.pref;
            ASSERT_EQ(ac, 1) << c.pref;
            // Reading every value as a float lets one comparison serve both the whole-number and
            // the float preferences.
            EXPECT_DOUBLE_EQ(atom_getfloat(av), c.bymessage) << c.pref << ": the preference reads the message's value";
            sysmem_freeptr(av);
        }
        atom_setfloat(&a, c.bypreference);
        ASSERT_EQ(preferences_setatoms(c.pref, 1, &a), QOR_ERR_NONE) << c.pref;
        EXPECT_DOUBLE_EQ(c.reader(), c.bypreference) << c.pref << ": the reader sees the preference's value";
    }
    // the throttle keeps the message's bounds when it comes from the file
    t_atom zero;
    // The table leaves the throttle at 1000. Writing 0 through the preference must not get through
    // as 0: the reader still sees 1000.
    atom_setlong(&zero, 0);
    preferences_setatoms("setsysqelemthrottle", 1, &zero);
    EXPECT_EQ(read_sysqelemthrottle(), 1000);
}

struct DrawingCalls {
    std::vector<std::string> fontnames;
    // -1 marks a hook that has not been called, as the test expects 0, 1 or a height above zero.
    long nativetext = -1;
    double maxheight = -1;
    std::vector<size_t> refreshes;   // at each window refresh, the font names set by then
};
DrawingCalls s_drawing;

TEST_F(Preferences, FontAndTextRenderingPreferencesReachTheDrawingLayer)
{
    // Zeroed first, so any hook not set below is null instead of holding a stray address.
    t_preferences_drawinghooks hooks = {};
    hooks.set_default_fontname = [](const char* name) { s_drawing.fontnames.push_back(name); };
    hooks.set_nativetextrendering = [](long flag) { s_drawing.nativetext = flag; };
    hooks.get_nativetextrendering = [] { return s_drawing.nativetext; };
    hooks.set_maxcharheight = [](double h) { s_drawing.maxheight = h; };
    hooks.get_maxcharheight = [] { return s_drawing.maxheight; };
    hooks.refresh_windows = [] { s_drawing.refreshes.push_back(s_drawing.fontnames.size()); };
    s_drawing = {};
    preferences_setdrawinghooks(&hooks);
    // Window refreshes are deferred to the queue. Several rounds are run so that work queued by
    // other work is reached too.
    auto drain = [] {
        for (int i = 0; i < 10; ++i)
            sched_dequeue();
    };
    // Installing the hooks or an earlier test may have queued a refresh. Running it now and
    // clearing the record leaves only the refresh caused by the font change below.
    drain();
    s_drawing.refreshes.clear();

    preferences_setsym("system_fontname", gensym("DejaVu Sans"));
    EXPECT_EQ(s_drawing.fontnames, (std::vector<std::string>{"DejaVu Sans"}));
    EXPECT_TRUE(s_drawing.refreshes.empty()) << "the windows refresh later";
    drain();
    // Each entry is the number of font names set when the refresh ran. A single 1 means one
    // refresh, after the font was set; a refresh that came too early would have recorded 0.
    EXPECT_EQ(s_drawing.refreshes, (std::vector<size_t>{1})) << "the windows redraw once, with the new font set";
    // The stored name returns to Arial, but the hook is not called: the list of names still has
    // its one entry.
    preferences_defaults();
    EXPECT_EQ(s_drawing.fontnames.size(), 1u) << "applying the defaults leaves the toolkit's typeface alone";
    EXPECT_EQ(preferences_getsym("system_fontname"), gensym("Arial"));

    // Any non-zero value reaches the drawing layer as 1, shown here with 5. The reverse path is
    // tested by changing the layer's value directly and reading the preference.
    preferences_setlong("nativetextrendering", 5);
    EXPECT_EQ(s_drawing.nativetext, 1);
    s_drawing.nativetext = 0;
    EXPECT_EQ(preferences_getlong("nativetextrendering"), 0) << "read back from the drawing layer";

    preferences_setfloat("maxcharheightforsubpixelantialiasing", 18.5f);
    EXPECT_DOUBLE_EQ(s_drawing.maxheight, 18.5);
    s_drawing.maxheight = 30;
    EXPECT_DOUBLE_EQ(preferences_getfloat("maxcharheightforsubpixelantialiasing"), 30);

    drain();   // nothing deferred reaches the hooks once they are gone
    // The hooks write into test data, so they are taken out before the test ends. From here the
    // store has to hold the value itself.
    preferences_setdrawinghooks(nullptr);
    preferences_setlong("nativetextrendering", 1);
    EXPECT_EQ(preferences_getlong("nativetextrendering"), 1) << "without a drawing layer the store keeps it";
}

TEST_F(Preferences, OptionsDeclaredNotSavedStayOutOfTheFile)
{
    // Static because the options keep these addresses after the test returns. Two of the options
    // share the first byte, which does no harm as only their flags are checked.
    static char fresh = 1, again = 1;
    // a new option, and one the file brought before its owner declared it
    spit(prefsFolder() / "unsaved.qorpref", "{ \"preferences\" : { \"test_unsaved_again\" : 1 } }");
    ASSERT_EQ(preferences_restore(qor(), "unsaved.qorpref", gensym("preferences"), prefsPath(), nullptr, nullptr), 0);
    // Confirms the starting point: a key brought by a file is marked for saving. The definition
    // below has to clear that mark, not merely leave it unset.
    ASSERT_EQ(attrlong("test_unsaved_again", "save"), 1);
    ASSERT_NE(preferences_defineoption("test_unsaved_fresh", "Fresh", "Testing", &fresh, nullptr, 2), nullptr);
    // Flag 2 keeps the option out of the file and flag 1 makes it invisible; they combine, so 2 |
    // 1 does both.
    ASSERT_NE(preferences_defineoption("test_unsaved_again", "Again", "Testing", &again, nullptr, 2 | 1), nullptr);
    ASSERT_NE(preferences_defineoption("test_saved_option", "Saved", "Testing", &fresh, nullptr, 0), nullptr);
    EXPECT_EQ(attrlong("test_unsaved_fresh", "save"), 0);
    EXPECT_EQ(attrlong("test_unsaved_again", "save"), 0);
    EXPECT_EQ(attrlong("test_unsaved_again", "invisible"), 1);
    EXPECT_EQ(attrlong("test_saved_option", "save"), 1);

    // Saved to a name other than the one restored from, so the keys found below can only come from
    // this write.
    ASSERT_EQ(preferences_savefile(qor(), gensym("preferences"), "unsaved_out.qorpref", prefsPath(), 0), 0);
    t_dictionary* d = nullptr;
    ASSERT_EQ(dictionary_read("unsaved_out.qorpref", prefsPath(), &d), QOR_ERR_NONE);
    t_object* inner = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("preferences"), &inner), QOR_ERR_NONE);
    // The inner dictionary belongs to the outer one, so freeing the outer one at the end is
    // enough.
    auto* sub = reinterpret_cast<t_dictionary*>(inner);
    EXPECT_FALSE(dictionary_hasentry(sub, gensym("test_unsaved_fresh")));
    EXPECT_FALSE(dictionary_hasentry(sub, gensym("test_unsaved_again")));
    EXPECT_TRUE(dictionary_hasentry(sub, gensym("test_saved_option")));
    object_free(d);
}

std::vector<long> s_adopted;
// Records what it is given and stores nothing in the attribute. The list keeps growing across
// calls, so a repeated call shows up as repeated values.
t_errorcode adopting_set(t_object*, t_object*, long ac, t_atom* av)
{
    for (long i = 0; i < ac; ++i)
        s_adopted.push_back(static_cast<long>(atom_getlong(av + i)));
    return QOR_ERR_NONE;
}

TEST_F(Preferences, ADefinitionAdoptsTheValueTheFileBroughtEarlier)
{
    spit(prefsFolder() / "adopt.qorpref", "{ \"preferences\" : { \"lateplugin_size\" : [ 7, 8 ] } }");
    ASSERT_EQ(preferences_restore(qor(), "adopt.qorpref", gensym("preferences"), prefsPath(), nullptr, nullptr), 0);
    ASSERT_NE(attr("lateplugin_size"), nullptr) << "an undeclared key becomes an attribute of the class";
    EXPECT_EQ(attrlong("lateplugin_size", "save"), 1);
    s_adopted.clear();
    // The attribute already exists, so the definition returns that same object and passes the
    // file's two atoms to the new setter. One call records 7, 8; a second call would have left 7,
    // 8, 7, 8. Asking for "long" does not change the type.
    t_object* a = preferences_define("lateplugin_size", "long", "Size", "", "Plugin", 0, nullptr,
                                     as_method(adopting_set), 0);
    ASSERT_EQ(a, attr("lateplugin_size"));
    EXPECT_EQ(s_adopted, (std::vector<long>{7, 8})) << "the setter hears the value once";
    EXPECT_EQ(::qor::attr::type_of(a), gensym("atom")) << "the type of an existing attribute stays";
    EXPECT_EQ(attrsym("lateplugin_size", "category"), gensym("Plugin"));
    t_atom nine;
    atom_setlong(&nine, 9);
    preferences_setatoms("lateplugin_size", 1, &nine);
    EXPECT_EQ(s_adopted.back(), 9) << "later writes reach the setter";
}

TEST_F(Preferences, WritingAndReadingTheFile)
{
    preferences_defaults();
    // Set to 300 so that the 96 read afterwards must come from the file and not from an earlier
    // value.
    preferences_setlong("export_dpi", 300);
    // Mixes three kinds of key: one declared, one that nobody has declared, and four obsolete
    // ones. The first two must survive reading and writing, while the obsolete ones must not even
    // become attributes.
    spit(prefsFolder() / "mixed.qorpref",
         "{ \"preferences\" : { \"export_dpi\" : 96, \"someplugin_rect\" : [ 1, 2 ], \"fallback_fontname\" : \"X\","
         " \"objectpalette_bgcolor\" : [ 0, 0, 0, 1 ], \"setmixerasyncmode\" : 1, \"politeautocompletion\" : 1 } }");
    ASSERT_EQ(preferences_restore(qor(), "mixed.qorpref", gensym("preferences"), prefsPath(), nullptr, nullptr), 0);
    EXPECT_EQ(preferences_getlong("export_dpi"), 96);
    for (const char* obsolete : {"fallback_fontname", "objectpalette_bgcolor", "setmixerasyncmode",
                                 "politeautocompletion"})
        EXPECT_EQ(attr(obsolete), nullptr) << obsolete;

    ASSERT_EQ(preferences_savefile(qor(), gensym("preferences"), "written.qorpref", prefsPath(), 0), 0);
    t_dictionary* d = nullptr;
    ASSERT_EQ(dictionary_read("written.qorpref", prefsPath(), &d), QOR_ERR_NONE);
    t_object* inner = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("preferences"), &inner), QOR_ERR_NONE);
    auto* sub = reinterpret_cast<t_dictionary*>(inner);
    long ac = 0;
    t_atom* av = nullptr;
    // The undeclared key makes the full trip from file to store to file with both its values, so
    // settings of a plug-in that is not loaded are not lost.
    ASSERT_EQ(dictionary_getatoms(sub, gensym("someplugin_rect"), &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av + 1), 2);
    t_atom_long dpi = 0;
    EXPECT_EQ(dictionary_getlong(sub, gensym("export_dpi"), &dpi), QOR_ERR_NONE);
    EXPECT_EQ(dpi, 96);
    EXPECT_FALSE(dictionary_hasentry(sub, gensym("politeautocompletion")));
    EXPECT_FALSE(dictionary_hasentry(sub, gensym("eventinterval"))) << "attributes without \"save\" stay out";
    object_free(d);
}

struct BadFile {
    const char* what;
    std::string text;
};

TEST_F(Preferences, AnUnreadableFileGivesTheDefaultsAndSaysSo)
{
    // The last text is built with an explicit length of 17, so the zero bytes inside it are kept.
    // Built from the bare pointer, the string would end after the opening brace.
    const BadFile table[] = {
        {"garbage", "garbage {{{"},
        {"cut", "{ \"preferences\" : { \"export_dpi\" : "},
        {"another top key", "{ \"prefs\" : { \"export_dpi\" : 150 } }"},
        {"not an object", "{ \"preferences\" : 150 }"},
        {"empty", ""},
        {"nul bytes", std::string("{\0\0\"preferences\"", 17)},
    };
    std::vector<long> reasons;
    // A client is a plain function pointer, so the lambda cannot capture the local vector. The
    // static pointer gives it access and is set afresh each time the test runs.
    static std::vector<long>* s_reasons = nullptr;
    s_reasons = &reasons;
    t_preferences_client client = [](long reason, short) { s_reasons->push_back(reason); };
    preferences_addclient(client);
    for (const BadFile& c : table) {
        // Set to 150, which is neither the default nor any other expected result, so reading 72
        // afterwards proves that the defaults were really applied. The "another top key" text also
        // holds 150, so taking its value would be noticed.
        preferences_setlong("export_dpi", 150);
        spit(prefsFolder() / "qorpreferences.qorpref", c.text);
        reasons.clear();
        qortest::ConsoleCapture capture;
        preferences_startup();
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "preferences: qorpreferences.qorpref could not be read; the "
                                                      "default preferences are used"))
            << c.what;
        EXPECT_EQ(preferences_getlong("export_dpi"), 72) << c.what;
        // One call with reason 1 for each start-up, even when the file was unreadable. Shutdown is
        // reported with reason 2.
        EXPECT_EQ(reasons, (std::vector<long>{1})) << c.what;
        t_atom a;
        // A file that could not be read leaves nothing to ask for, so the lookup by key fails even
        // though the preference itself has its default value.
        EXPECT_EQ(preferences_getatomforkey(gensym("export_dpi"), &a), -1) << c.what;
    }
    // a good file: read, kept for preferences_getatomforkey until shutdown
    spit(prefsFolder() / "qorpreferences.qorpref", "{ \"preferences\" : { \"export_dpi\" : 96 } }");
    qortest::ConsoleCapture capture;
    preferences_startup();
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "could not be read"), 0u);
    EXPECT_EQ(preferences_getlong("export_dpi"), 96);
    t_atom a;
    ASSERT_EQ(preferences_getatomforkey(gensym("export_dpi"), &a), QOR_ERR_NONE);
    EXPECT_EQ(atom_getlong(&a), 96);
    // Drops what start-up reported, so the list compared below holds only the call made by
    // shutdown.
    reasons.clear();
    preferences_setlong("export_dpi", 150);
    // Writes the file before releasing the data read at start-up: the changed value 150 is in the
    // file afterwards, while the lookup by key fails.
    preferences_shutdown();
    EXPECT_EQ(reasons, (std::vector<long>{2}));
    EXPECT_EQ(preferences_getatomforkey(gensym("export_dpi"), &a), -1) << "released at shutdown";
    EXPECT_NE(slurp(prefsFolder() / "qorpreferences.qorpref").find("\"export_dpi\" : 150"), std::string::npos);
    // The client writes into a vector local to this test, so it must be removed before the test
    // returns.
    preferences_removeclient(client);
}

struct t_probe {
    // The object header must come first, because a pointer to the struct is also used as a pointer
    // to the object.
    t_object ob;
    t_atom_long a;
    t_atom_long b;
};

TEST_F(Preferences, FlagsChooseWhatIsWritten)
{
    t_class* c = class_new("prefs_probe", nullptr, nullptr, sizeof(t_probe), nullptr, 0, 0);
    class_addattr(c, attr_offset_new("a", gensym("long"), 0, nullptr, nullptr, offsetof(t_probe, a)));
    class_addattr(c, attr_offset_new("b", gensym("long"), 0, nullptr, nullptr, offsetof(t_probe, b)));
    class_register(gensym("nobox"), c);
    t_dictionary* proto = dictionary_new();
    dictionary_appendlong(proto, gensym("a"), 5);
    dictionary_appendlong(proto, gensym("b"), 5);
    // The prototype supplies the class defaults that flag 2 compares with, here 5 for both
    // attributes.
    preferences_setprototype(c, proto);
    auto* x = static_cast<t_probe*>(object_alloc(c));
    x->a = 5;   // equals the class default
    x->b = 6;
    struct Case {
        long flags;
        bool a;
        bool b;
    };
    // Neither attribute is marked for saving, so flags 0 write none. Flag 1 writes them regardless
    // of the mark. Flags 3 also leave out values equal to the prototype: a is 5 and is dropped, b
    // is 6 and stays.
    for (Case k : {Case{0, false, false}, Case{1, true, true}, Case{3, false, true}}) {
        t_handle h = nullptr;
        ASSERT_EQ(preferences_savetohandle(&x->ob, gensym("probe"), &h, k.flags), QOR_ERR_NONE);
        // Copies the text out, since the handle is freed on the next line and the checks come
        // after it.
        std::string text = *h;
        sysmem_freehandle(h);
        EXPECT_EQ(text.find("\"a\"") != std::string::npos, k.a) << k.flags << "\n" << text;
        EXPECT_EQ(text.find("\"b\"") != std::string::npos, k.b) << k.flags << "\n" << text;
        // The top key is written in each case, even when no attribute is under it.
        EXPECT_NE(text.find("\"probe\""), std::string::npos);
    }
    object_free(x);
    // Detached before the dictionary is freed, so the class is not left with a default source that
    // is gone.
    preferences_setprototype(c, nullptr);
    object_free(proto);
}

struct t_order_probe {
    t_object ob;
    t_atom_long value;
    void* obex;
};

// A written preferences text names the class's attributes in the order the
// class declared them, then the object's own by name: the same file in every
// run, whatever the names' symbols.
TEST_F(Preferences, KeysAreWrittenInDeclarationOrderThenTheObjectsOwnByName)
{
    t_class* c = class_new("prefs_order_probe", nullptr, nullptr, sizeof(t_order_probe), nullptr, 0, 0);
    // Tells the class where an object keeps attributes of its own. The calls to object_addattr
    // below depend on it.
    class_obexoffset_set(c, offsetof(t_order_probe, obex));
    std::vector<std::string> declared;
    // Runs from 'p' down to 'a', so sorting by name would reverse the list and fail. The suffix
    // varies the names: 'p' is 112, which leaves 1 when divided by 3, giving "order_px", while 'o'
    // is 111 and gives "order_o".
    for (char k = 'p'; k >= 'a'; --k)   // made and declared from the end of the alphabet
        declared.push_back(std::string("order_") + k + (k % 3 ? "x" : ""));
    // All the attributes share one field. Only the order of the keys is checked, so their values
    // do not matter.
    for (const std::string& name : declared)
        class_addattr(c, attr_offset_new(name.c_str(), gensym("long"), 0, nullptr, nullptr,
                                         offsetof(t_order_probe, value)));
    class_register(gensym("nobox"), c);
    auto* x = static_cast<t_order_probe*>(object_alloc(c));
    ASSERT_NE(x, nullptr);
    // Added neither in alphabetical order nor in its reverse, so the expected alpha, mid, zeta can
    // only come from sorting by name.
    for (const char* own : {"own_zeta", "own_alpha", "own_mid"})
        ASSERT_EQ(object_addattr(x, attribute_new_parse(own, gensym("long"), 0, "3")), QOR_ERR_NONE);
    // Flag 1 is needed because none of these attributes is marked for saving.
    t_handle h = nullptr;
    ASSERT_EQ(preferences_savetohandle(&x->ob, gensym("probe"), &h, 1), QOR_ERR_NONE);
    const std::string text = *h;
    sysmem_freehandle(h);
    std::vector<std::string> keys;
    // Matches a quoted lower-case name followed by a space and a colon, so values are not taken
    // for keys. The top key "probe" matches too and is skipped in the loop.
    const std::regex key("\"([a-z_]+)\" :");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
        if ((*it)[1] != "probe")
            keys.push_back((*it)[1]);
    std::vector<std::string> want = declared;
    for (const char* own : {"own_alpha", "own_mid", "own_zeta"})
        want.push_back(own);
    EXPECT_EQ(keys, want) << text;
    object_free(x);
}

TEST_F(Preferences, FilesAreReplacedWhole)
{
    const short folder = prefsPath();
    ASSERT_EQ(prefs_writefile(folder, "whole.txt", "first version, longer than the next\n", 36), 0);
    // The first text has 36 bytes and this one 7. Writing over the old file without shortening it
    // would leave 29 old bytes behind.
    ASSERT_EQ(prefs_writefile(folder, "whole.txt", "second\n", 7), 0);
    EXPECT_EQ(slurp(prefsFolder() / "whole.txt"), "second\n") << "no stale tail";
    // refused: names that leave the folder; a folder in the file's place
    EXPECT_NE(prefs_writefile(folder, "../escape.txt", "x", 1), 0);
    EXPECT_NE(prefs_writefile(folder, "", "x", 1), 0);
    // A folder with something in it takes the file's name, so the write has to fail and the
    // folder's contents must still be there.
    fs::create_directories(prefsFolder() / "taken.txt/inside");
    EXPECT_NE(prefs_writefile(folder, "taken.txt", "x", 1), 0);
    EXPECT_TRUE(fs::is_directory(prefsFolder() / "taken.txt/inside"));
    // A name starting with a dot is taken as a leftover temporary file. The check follows the
    // refused writes as well as the good ones, so a failure must clean up too.
    for (const auto& e : fs::directory_iterator(prefsFolder()))
        EXPECT_NE(e.path().filename().string().rfind(".", 0), 0u) << "temporary file left: " << e.path();
    qortest::ConsoleCapture capture;
    fs::create_directories(prefsFolder() / "blocked.qorpref/inside");
    // The same obstacle met through the preferences writer, which also has to post the failure,
    // exactly once.
    EXPECT_NE(preferences_savefile(qor(), gensym("preferences"), "blocked.qorpref", folder, 0), 0);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "writing blocked.qorpref"), 1u);
}

TEST_F(Preferences, SimplePreferencesAreWrittenOnEveryChange)
{
    // The file must exist before the init call below reads it; the key "kept" shows that its
    // contents were taken over.
    spit(prefsFolder() / "qorsimplepreferences.json", "{ \"kept\" : 1 }");
    qortest::ConsoleCapture capture;
    simpleprefs_init();
    EXPECT_EQ(capture.lines(POSTLEVEL_ERROR).size(), 0u) << (capture.size() ? capture.texts()[0] : "");
    t_dictionary* d = simpleprefs_dictionary();
    ASSERT_NE(d, nullptr);
    t_atom_long kept = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("kept"), &kept), QOR_ERR_NONE);
    EXPECT_EQ(kept, 1);
    const fs::path file = prefsFolder() / "qorsimplepreferences.json";
    // a new key: the watcher sets its queue element, which writes on the main thread
    dictionary_appendlong(d, gensym("added"), 2);
    for (int i = 0; i < 10; ++i)
        sched_dequeue();
    EXPECT_NE(slurp(file).find("\"added\" : 2"), std::string::npos) << slurp(file);
    // a changed value of an existing key is written too
    dictionary_appendlong(d, gensym("kept"), 3);
    // No queue rounds run between the change and this call, so a write that is still pending must
    // be finished by the time shutdown returns.
    simpleprefs_shutdown();
    EXPECT_NE(slurp(file).find("\"kept\" : 3"), std::string::npos) << slurp(file);
}

TEST_F(Preferences, JsonFilesOfThePreferencesFolder)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, gensym("state"), gensym("open"));
    ASSERT_EQ(preferences_writedictionary(d, "windowstate.json"), QOR_ERR_NONE);
    object_free(d);
    t_dictionary* back = nullptr;
    ASSERT_EQ(preferences_readdictionary("windowstate.json", &back), QOR_ERR_NONE);
    t_symbol* s = nullptr;
    EXPECT_EQ(dictionary_getsym(back, gensym("state"), &s), QOR_ERR_NONE);
    EXPECT_EQ(s, gensym("open"));
    object_free(back);
    // The pointer still holds the address of the dictionary freed above, so the null check proves
    // that a failed read resets the output.
    EXPECT_NE(preferences_readdictionary("missing.json", &back), QOR_ERR_NONE);
    EXPECT_EQ(back, nullptr);
}

}  // namespace
