// The host's colour scheme: built-in colours before any scheme, a scheme
// taken with alpha defaulting to 1, names outside the 24, the index lookups,
// and class defaults that follow their named colour, registered before or
// after the scheme arrived.
#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "fresh_process.h"
#include "jpatcherlib/patcher/jpatcher_startup.h"
#include "core/app/defaults_internal.h"
#include "parameter/param_global.h"
#include "qor/qor.h"
#include "qor/qor_parameter.h"

namespace {

class ParamGlobal : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults_initclass();   // the application's defaults layer, as at start-up
        // each test starts from a fresh singleton
        param_global_release();
        x = param_global_init();
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override
    {
        param_global_release();
        param_global_init();
    }
    static t_jrgba color(const char* name, t_errorcode* err = nullptr)
    {
        t_jrgba c = {-1, -1, -1, -1};
        const t_errorcode e = object_parameter_color_get(nullptr, gensym(name), &c);
        if (err)
            *err = e;
        return c;
    }
    static void expectColor(const t_jrgba& c, double r, double g, double b, double a)
    {
        EXPECT_DOUBLE_EQ(c.red, r);
        EXPECT_DOUBLE_EQ(c.green, g);
        EXPECT_DOUBLE_EQ(c.blue, b);
        EXPECT_DOUBLE_EQ(c.alpha, a);
    }
    void send(const char* json)
    {
        t_dictionary* d = dictionary_fromjson(json);
        ASSERT_NE(d, nullptr);
        object_method(x, gensym("colors_changed"), d);
        object_free(d);
    }
    t_param_global* x = nullptr;
};

TEST_F(ParamGlobal, BuiltInColoursAndNamesByIndex)
{
    EXPECT_EQ(gensym("param_global_instance")->s_thing, &x->ob);
    expectColor(color("surface_bg"), 0.666667, 0.698039, 0.717647, 1.0);
    expectColor(color("control_fg_on"), 0, 0, 0, 1.0);
    t_errorcode err = 0;
    t_jrgba unknown = color("no_such_colour", &err);
    EXPECT_EQ(err, -1);
    EXPECT_DOUBLE_EQ(unknown.red, -1);   // kept
    EXPECT_DOUBLE_EQ(unknown.alpha, 1);
    const struct {
        t_atom_long index;
        const char* name;
    } names[] = {{0, "surface_bg"}, {22, "selection"}, {23, "led_bg"}, {24, nullptr}, {-1, nullptr}};
    for (const auto& n : names) {
        auto* s = static_cast<t_symbol*>(object_method(x, gensym("index_to_colorname"), reinterpret_cast<void*>(n.index)));
        EXPECT_EQ(s, n.name ? gensym(n.name) : nullptr) << n.index;
        if (n.name) {
            EXPECT_EQ(object_method(x, gensym("colorname_to_index"), gensym(n.name)),
                      reinterpret_cast<void*>(n.index));
        }
    }
    EXPECT_EQ(object_method(x, gensym("colorname_to_index"), gensym("other")), reinterpret_cast<void*>(-1));
}

TEST_F(ParamGlobal, ASchemeReachesColoursAndTheDefaultsOfRegisteredClassAttributes)
{
    t_class* c = class_new("ptest_colored", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_parameter_register_default_color(c, gensym("bgcolor"), gensym("surface_bg"));
    class_parameter_register_default_color(c, gensym("framecolor"), gensym("control_bg"));
    class_parameter_register_default_color(c, gensym("oddcolor"), gensym("not_a_colour"));
    {
        qortest::ConsoleCapture capture;
        send(R"({"surface_bg":[1.0,0.0,0.0,0.5],"value_bar":[0.1,0.2,0.3],"host_only":[0.5,0.5,0.5,1.0]})");
        // control_bg is one of the 24 but the scheme left it out
        EXPECT_EQ(capture.syslogCount("missing colorname in ColorsChanged(): control_bg\n"), 1u);
    }
    expectColor(color("surface_bg"), 1, 0, 0, 0.5);
    expectColor(color("value_bar"), 0.1, 0.2, 0.3, 1.0);   // three numbers: alpha 1
    expectColor(color("host_only"), 0.5, 0.5, 0.5, 1.0);
    expectColor(color("control_bg"), 0.572549, 0.615686, 0.658824, 1.0);
    auto* defaults = static_cast<t_object*>(object_method(x, gensym("getdefaults")));
    ASSERT_NE(defaults, nullptr);
    double v[4] = {};
    ASSERT_EQ(object_attr_getdouble_array(defaults, gensym("ptest_colored_bgcolor"), 4, v), 4);
    EXPECT_DOUBLE_EQ(v[0], 1);
    EXPECT_DOUBLE_EQ(v[3], 0.5);
    // registered after the scheme: the colour at once
    class_parameter_register_default_color(c, gensym("barcolor"), gensym("value_bar"));
    ASSERT_EQ(object_attr_getdouble_array(defaults, gensym("ptest_colored_barcolor"), 4, v), 4);
    EXPECT_DOUBLE_EQ(v[2], 0.3);
    // a second scheme reuses the blocks and updates the defaults
    send(R"({"surface_bg":[0.0,1.0,0.0,1.0]})");
    expectColor(color("surface_bg"), 0, 1, 0, 1);
    object_attr_getdouble_array(defaults, gensym("ptest_colored_bgcolor"), 4, v);
    EXPECT_DOUBLE_EQ(v[1], 1);
    param_global_release();
    class_free(c);
    expectColor(color("surface_bg"), 0.666667, 0.698039, 0.717647, 1.0);   // the scheme went with it
}

// The patcher model's classes register their colours when they are made
// (before or after the parameters' start-up): a scheme then reaches the
// defaults of patchers, object boxes and preset boxes.
TEST(ParamGlobalModelClasses, PatchersObjectBoxesAndPresetsFollowTheScheme)
{
    QORTEST_IN_FRESH_PROCESS();
    defaults_initclass();
    jpatcher_api_init();
    t_param_global* x = param_global_getinstance();
    ASSERT_NE(x, nullptr);
    EXPECT_GE(linklist_getsize(x->registrations), 19);
    t_dictionary* d = dictionary_fromjson(
        R"({"surface_bg":[0.1,0.2,0.3,1.0],"control_text_bg":[0.4,0.5,0.6,1.0],"value_bar":[0.7,0.8,0.9,1.0],
            "control_bg":[0.0,0.0,0.1,1.0],"control_fg":[0.0,0.0,0.2,1.0],"contrast_frame":[0.0,0.0,0.3,1.0],
            "control_selection":[0.0,0.0,0.4,1.0]})");
    ASSERT_NE(d, nullptr);
    object_method(x, gensym("colors_changed"), d);
    object_free(d);
    auto* defaults = static_cast<t_object*>(object_method(x, gensym("getdefaults")));
    ASSERT_NE(defaults, nullptr);
    struct Row { const char* name; double blue; };
    for (auto [name, blue] : std::initializer_list<Row>{
             {"jpatcher_bgcolor", 0.3}, {"jpatcher_editing_bgcolor", 0.3}, {"jpatcher_default_plcolor", 0.2},
             {"jpatcher_locked_iocolor", 0.3}, {"jpatcher_unlocked_iocolor", 0.3}, {"newobj_color", 0.1},
             {"newobj_textcolor", 0.2}, {"newobj_bgcolor", 0.6}, {"preset_bgcolor", 0.3},
             {"preset_bordercolor", 0.1}, {"preset_textcolor", 0.6}, {"preset_stored1", 0.3},
             {"preset_active2", 0.4}, {"preset_clicked1", 0.9}}) {
        double v[4] = {};
        ASSERT_EQ(object_attr_getdouble_array(defaults, gensym(name), 4, v), 4) << name;
        EXPECT_DOUBLE_EQ(v[2], blue) << name;
    }
}

}   // namespace

namespace {

// The class's functions under their own names: the index lookups both ways
// (nothing outside the 24 names), the defaults object, and the free function
// that leaves the singleton to the release.
TEST_F(ParamGlobal, NamedFunctionsOfTheClass)
{
    EXPECT_EQ(param_global_index_to_colorname(x, 0), gensym("surface_bg"));
    EXPECT_EQ(param_global_index_to_colorname(x, 23), gensym("led_bg"));
    EXPECT_EQ(param_global_index_to_colorname(x, 24), nullptr);
    EXPECT_EQ(param_global_index_to_colorname(x, -1), nullptr);
    EXPECT_EQ(param_global_colorname_to_index(x, gensym("selection")), 22);
    EXPECT_EQ(param_global_colorname_to_index(x, gensym("no_such_colour")), -1);
    t_object* d = param_global_getdefaults(x);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(param_global_getdefaults(x), d);   // one defaults object
    EXPECT_EQ(object_method(x, gensym("getdefaults")), d);
    param_global_free(x);
    EXPECT_EQ(param_global_getinstance(), x);
    EXPECT_EQ(param_global_index_to_colorname(x, 22), gensym("selection"));
}

}   // namespace
