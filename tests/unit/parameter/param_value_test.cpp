// The value path with a driven clock: values set through the value calls and
// the owner's "valueof" reach the owner paced by the speed limit; ramps,
// modulation modes, reading values back, and settings that re-enter the path.
#include <gtest/gtest.h>

#include "param_owner_support.h"
#include "parameter/param_class.h"
#include "parameter/param_value.h"
#include "core/sched/sched_internal.h"
#include "qor/qor.h"

namespace {

using pvtest::PvalBox;

class ParamValuePath : public ::testing::Test {
protected:
    void SetUp() override
    {
        pvtest::setupPval();
        sched = scheduler_new();
        scheduler_settime(sched, 0);
        patcher = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        object_obex_storeflags(patcher, gensym("#S"), reinterpret_cast<t_object*>(sched), OBJ_FLAG_REF);
    }
    void TearDown() override
    {
        drainQueue();
        object_free(patcher);
        drainQueue();
        object_free(sched);
    }

    static void drainQueue()
    {
        for (int i = 0; i < 50; ++i)
            sched_dequeue();
    }

    // A loaded Float parameter lo..hi in a box of its own.
    PvalBox* paramBox(const char* name, double lo, double hi, double speedlim = 1)
    {
        PvalBox* b = pvtest::newPval(patcher);
        EXPECT_NE(b, nullptr);
        object_attr_setlong(b, gensym("parameter_enable"), 1);
        t_param_object* r = companion_of(owner(b));
        EXPECT_NE(r, nullptr);
        EXPECT_NE(r->valueof_attr, nullptr);
        object_attr_setlong(r, gensym("parameter_type"), PARAM_TYPE_FLOAT);
        object_attr_setfloat(r, gensym("parameter_mmin"), lo);
        object_attr_setfloat(r, gensym("parameter_mmax"), hi);
        object_attr_setfloat(r, gensym("parameter_speedlim"), speedlim);
        object_attr_setsym(r->valueof_attr, gensym("parameter_longname"), gensym(name));
        param_object_loadfn(r);
        EXPECT_EQ(r->initialised, 1);
        drainQueue();
        b->told = b->onMain = 0;
        return b;
    }
    static t_object* owner(PvalBox* b) { return &b->b.b_ob; }
    static t_param_object* rec(PvalBox* b) { return companion_of(&b->b.b_ob); }
    void at(double t) { scheduler_settime(sched, t); }
    void runTo(double t) { scheduler_run(sched, t); }

    t_scheduler* sched = nullptr;
    t_object* patcher = nullptr;
};

TEST_F(ParamValuePath, SpeedLimitGivesOneOutputWithTheLastValueAtTheWindowsEnd)
{
    PvalBox* b = paramBox("cutoff", 0, 10, 100);
    double n = 0, r = 2;
    at(1000);
    ASSERT_EQ(object_parameter_value_set(owner(b), 1, &n, &r, 0), 0);
    EXPECT_EQ(b->told, 1);   // the window was open: out at once
    EXPECT_DOUBLE_EQ(b->value, 2);
    EXPECT_DOUBLE_EQ(b->toldAt, 1000);
    EXPECT_DOUBLE_EQ(r, 2);
    EXPECT_DOUBLE_EQ(n, 0.2);
    b->told = 0;
    for (double v : {3.0, 4.0, 5.0}) {
        at(1000 + (v - 2) * 10);
        r = v;
        object_parameter_value_set(owner(b), 1, &n, &r, 0);
        EXPECT_DOUBLE_EQ(r, 2) << "the result shows the value reached, held back";
    }
    EXPECT_EQ(b->told, 0);
    runTo(1099);
    EXPECT_EQ(b->told, 0);
    runTo(1100);
    EXPECT_EQ(b->told, 1);
    EXPECT_DOUBLE_EQ(b->value, 5);
    EXPECT_DOUBLE_EQ(b->toldAt, 1100);
    EXPECT_DOUBLE_EQ(rec(b)->parameter_lval, 5);
    runTo(1500);
    EXPECT_EQ(b->told, 1);
    // an unforced tick inside a held window does not lose the held value
    at(1510);
    r = 7;
    object_parameter_value_set(owner(b), 1, &n, &r, 0);
    param_object_tick(rec(b), 0, 1520);
    runTo(1610);
    EXPECT_EQ(b->told, 2);
    EXPECT_DOUBLE_EQ(b->value, 7);
}

TEST_F(ParamValuePath, RampMovesByItsStepPerMillisecond)
{
    PvalBox* b = paramBox("ramp", 0, 1, 1000);
    t_param_object* p = rec(b);
    p->last_output = 0;
    p->parameter_automation_value = 0;
    p->automation_step = 1.0 / 50;   // 0 to 1 in 50 ms
    p->automation_left = 50;
    p->automation_time = 100;
    for (int i = 1; i <= 3; ++i) {
        param_object_tick(p, 0, 100 + 10 * i);
        EXPECT_NEAR(p->parameter_automation_value, 0.2 * i, 1e-12) << i;
        EXPECT_EQ(p->output_pending, 1);
    }
    EXPECT_EQ(b->told, 0);   // held back by the speed limit
    // a second tick at the time of the last ramp update adds one step more
    param_object_tick(p, 1, 130);
    EXPECT_NEAR(p->parameter_automation_value, 0.62, 1e-12);
    param_object_tick(p, 0, 200);
    EXPECT_NEAR(p->parameter_automation_value, 0.62 + 0.02 * 20, 1e-12);
    EXPECT_EQ(p->automation_step, 0);   // the ramp ran out
    // a tick at the time of the last output does nothing unless forced
    p->last_output = 200;
    p->parameter_automation_value = 0.5;
    p->output_pending = 0;
    param_object_tick(p, 0, 200);
    EXPECT_EQ(b->told, 0);
    p->parameter_speedlim = 0;
    param_object_tick(p, 1, 200);
    EXPECT_EQ(b->told, 1);
    EXPECT_DOUBLE_EQ(b->value, 0.5);
}

TEST_F(ParamValuePath, ModulationModes)
{
    PvalBox* b = paramBox("mod", 0, 10, 0);
    t_param_object* p = rec(b);
    const struct {
        int32_t mode;
        double lo, hi, a, m, out;
    } cases[] = {
        {PARAM_MOD_NONE, 0, 10, 3, 0.7, 3},       {PARAM_MOD_UNIPOLAR, 0, 10, 7, -1, 0},
        {PARAM_MOD_UNIPOLAR, 0, 10, 7, 1, 7},     {PARAM_MOD_UNIPOLAR, 2, 10, 8, 0, 5},
        {PARAM_MOD_BIPOLAR, 0, 10, 2, 0.5, 3},    {PARAM_MOD_BIPOLAR, 0, 10, 8, 1, 10},
        {PARAM_MOD_BIPOLAR, 0, 10, 8, -1, 6},     {PARAM_MOD_ADDITIVE, 0, 10, 5, 0.5, 7.5},
        {PARAM_MOD_ADDITIVE, 0, 10, 9, 1, 10},    {PARAM_MOD_ABSOLUTE, 0, 127, 120, 20, 127},
        {PARAM_MOD_ABSOLUTE, 0, 127, 5, -10, 0},  {7, 0, 10, 4, 1, 4},
    };
    for (const auto& c : cases) {
        p->parameter_modmode = c.mode;
        p->parameter_lmin = c.lo;
        p->parameter_lmax = c.hi;
        p->parameter_modulation_value = c.m;
        EXPECT_DOUBLE_EQ(param_object_modulate(p, c.a), c.out) << c.mode << " a=" << c.a << " m=" << c.m;
    }
    // through the tick into an Int owner: 120 + 20 on 0..127 reaches it as 127
    object_attr_setlong(p, gensym("parameter_type"), PARAM_TYPE_INT);
    object_attr_setfloat(p, gensym("parameter_mmin"), 0);
    object_attr_setfloat(p, gensym("parameter_mmax"), 127);
    object_attr_setlong(p, gensym("parameter_modmode"), PARAM_MOD_ABSOLUTE);
    p->parameter_modulation_value = 20;
    p->parameter_automation_value = 120;
    b->told = 0;
    param_object_tick(p, 1, 50);
    EXPECT_EQ(b->told, 1);
    EXPECT_DOUBLE_EQ(b->value, 127);
    EXPECT_DOUBLE_EQ(p->parameter_lval, 127);
    EXPECT_DOUBLE_EQ(p->parameter_automation_value, 120);   // modulation leaves the target alone
}

TEST_F(ParamValuePath, ModesOfValueSetAndReadingBack)
{
    PvalBox* b = paramBox("gain", 0, 10, 0);
    t_param_object* p = rec(b);
    double n = 0.25, r = 0;
    at(10);
    EXPECT_EQ(object_parameter_value_set(owner(b), 0, &n, &r, 0), 0);
    EXPECT_DOUBLE_EQ(r, 2.5);
    EXPECT_DOUBLE_EQ(n, 0.25);
    EXPECT_DOUBLE_EQ(b->value, 2.5);
    // mode 2 reads both and changes nothing
    n = -1, r = -1;
    const long told = b->told;
    EXPECT_EQ(object_parameter_value_set(owner(b), 2, &n, &r, 0), 0);
    EXPECT_DOUBLE_EQ(n, 0.25);
    EXPECT_DOUBLE_EQ(r, 2.5);
    EXPECT_EQ(b->told, told);
    // modes 3 and 4 do not tell the owner, but the value is reached
    at(20);
    r = 8;
    EXPECT_EQ(object_parameter_value_set(owner(b), 4, &n, &r, 0), 0);
    EXPECT_EQ(b->told, told);
    EXPECT_DOUBLE_EQ(p->parameter_lval, 8);
    EXPECT_DOUBLE_EQ(r, 8);   // read back as the pending value while quiet
    EXPECT_EQ(p->quiet, 0);
    // other modes do nothing
    n = 0.9;
    EXPECT_EQ(object_parameter_value_set(owner(b), 9, &n, &r, 0), 0);
    EXPECT_DOUBLE_EQ(p->parameter_lval, 8);
    // reading by source and form
    double v = 42;
    EXPECT_EQ(object_parameter_value_get(owner(b), 2, 0, &v), 0);
    EXPECT_DOUBLE_EQ(v, 42) << "source 2 leaves the output untouched";
    object_parameter_value_get(owner(b), 0, 0, &v);
    EXPECT_DOUBLE_EQ(v, 0.8);
    object_parameter_value_get(owner(b), 0, 2, &v);
    EXPECT_DOUBLE_EQ(v, 8);
    p->parameter_automation_value = 6;
    object_parameter_value_get(owner(b), 1, 1, &v);
    EXPECT_DOUBLE_EQ(v, 6);
    // an object not in parameter mode gets 0 and nothing changes
    PvalBox* plain = pvtest::newPval(patcher);
    v = 42;
    EXPECT_EQ(object_parameter_value_get(owner(plain), 0, 2, &v), 0);
    EXPECT_DOUBLE_EQ(v, 0);
    r = 3;
    EXPECT_EQ(object_parameter_value_set(owner(plain), 1, &n, &r, 0), 0);
    EXPECT_EQ(plain->told, 0);
}

TEST_F(ParamValuePath, AtomsChangesAndTheValueofAttribute)
{
    PvalBox* b = paramBox("level", 0, 100, 0);
    t_param_object* p = rec(b);
    at(5);
    t_atom a;
    atom_setlong(&a, 40);
    EXPECT_EQ(object_parameter_value_setvalueof(owner(b), 1, &a, 0), 0);
    EXPECT_DOUBLE_EQ(b->value, 40);
    EXPECT_DOUBLE_EQ(p->parameter_automation_value, 40);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_parameter_value_getvalueof(owner(b), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_DOUBLE_EQ(atom_getfloat(av), 40);
    sysmem_freeptr(av);
    // quiet: the record follows, the owner is not told
    const long told = b->told;
    atom_setfloat(&a, 55);
    object_parameter_value_setvalueof_nonotify(owner(b), 1, &a, 0);
    EXPECT_EQ(b->told, told);
    EXPECT_DOUBLE_EQ(p->parameter_lval, 55);
    // the owner changes its own value and reports it
    at(6);
    b->value = 70;
    EXPECT_EQ(object_parameter_value_changed(owner(b), 0), 0);
    EXPECT_DOUBLE_EQ(p->parameter_lval, 70);
    EXPECT_EQ(b->told, told + 1);
    // setting the owner's "valueof" attribute is a parameter change too
    at(7);
    object_attr_setfloat(owner(b), gensym("valueof"), 12.5);
    EXPECT_DOUBLE_EQ(p->parameter_lval, 12.5);
    EXPECT_DOUBLE_EQ(b->value, 12.5);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(owner(b), gensym("valueof")), 12.5);
    // Int reads round down
    object_attr_setlong(p, gensym("parameter_type"), PARAM_TYPE_INT);
    b->value = 9.75;
    EXPECT_DOUBLE_EQ(object_attr_getfloat(owner(b), gensym("valueof")), 9);
}

TEST_F(ParamValuePath, SettingsThatReenterThePathAreAbsorbed)
{
    PvalBox* b = paramBox("loop", 0, 10, 0);
    t_param_object* p = rec(b);
    b->reenter = 2;
    at(3);
    double n = 0, r = 4;
    EXPECT_EQ(object_parameter_value_set(owner(b), 1, &n, &r, 0), 0);
    EXPECT_EQ(b->told, 1) << "the owner's own valueof set inside its setter starts nothing";
    EXPECT_DOUBLE_EQ(b->value, 4);
    EXPECT_DOUBLE_EQ(p->parameter_lval, 4);
    EXPECT_EQ(b->reenterResult, -1) << "a value set while being told is only converted";
    EXPECT_DOUBLE_EQ(b->reenterNormalised, 0.4);
    EXPECT_EQ(param_get_setting_state(p), 0) << "no setting state is left behind";
    EXPECT_EQ(p->busy, 0);
}

// An owner whose setter opens a context of its own and leaves it open (ended
// later, outside the push): the push's setting state must not stay behind
// under it, or the record would read as being pushed and drop later values.
void openUnendedContext(PvalBox* b)
{
    eventcontext_begin(EVENTCONTEXT_CLASS_UI, EVENTCONTEXT_VARIANT_MOUSE, nullptr, nullptr);
    b->onTold = nullptr;
}

TEST_F(ParamValuePath, SettingStateLeftUnderAnOwnersOpenContextIsRemoved)
{
    PvalBox* b = paramBox("leaves-open", 0, 10, 0);
    t_param_object* p = rec(b);
    t_eventcontext* outside = eventcontext_get();
    b->onTold = openUnendedContext;
    double n = 0, r = 3;
    ASSERT_EQ(object_parameter_value_set(owner(b), 1, &n, &r, 0), 0);
    EXPECT_EQ(b->told, 1);
    ASSERT_NE(eventcontext_get(), outside);
    EXPECT_EQ(eventcontext_get()->ec_previous, outside) << "only the owner's own context is left open";
    eventcontext_end();
    EXPECT_EQ(param_get_setting_state(p), 0);
    r = 6;
    ASSERT_EQ(object_parameter_value_set(owner(b), 1, &n, &r, 0), 0);
    EXPECT_EQ(b->told, 2) << "the next value still reaches the owner";
    EXPECT_DOUBLE_EQ(b->value, 6);
    EXPECT_EQ(eventcontext_get(), outside);
}

TEST_F(ParamValuePath, BlobParameterTakesRealValuesOnly)
{
    PvalBox* b = paramBox("blob", 0, 10, 0);
    t_param_object* p = rec(b);
    object_attr_setlong(p, gensym("parameter_type"), PARAM_TYPE_BLOB);
    double n = 0.5, r = 0;
    EXPECT_EQ(object_parameter_value_set(owner(b), 0, &n, &r, 0), -1);
    EXPECT_EQ(b->told, 0);
    r = 6;
    EXPECT_EQ(object_parameter_value_set(owner(b), 1, &n, &r, 0), 0);
    EXPECT_EQ(b->told, 1);
    EXPECT_DOUBLE_EQ(b->value, 6);
    EXPECT_DOUBLE_EQ(n, 0);
}

}   // namespace

namespace {

// The record's Value is the owner's "valueof": set through it, the parameter
// takes it in (the linear value follows); the current value copied into the
// initial value, also by turning initial values on; a null owner or one not in
// parameter mode changes nothing.
TEST_F(ParamValuePath, ValueThroughTheOwnerAndCurrentToInitial)
{
    PvalBox* b = paramBox("depth", 0, 10, 0);
    t_param_object* p = rec(b);
    t_atom a;
    atom_setfloat(&a, 4);
    ASSERT_EQ(object_attr_setvalueof(p, gensym("parameter_mval"), 1, &a), 0);
    EXPECT_DOUBLE_EQ(b->value, 4);
    EXPECT_DOUBLE_EQ(p->parameter_lval, 4) << "the parameter takes the value in";
    EXPECT_DOUBLE_EQ(object_attr_getfloat(p, gensym("parameter_mval")), 4);

    EXPECT_EQ(object_parameter_current_to_initial(nullptr), 0);
    EXPECT_EQ(p->initial_value, nullptr);
    object_attr_setlong(p, gensym("parameter_initial_enable"), 1);
    ASSERT_NE(p->initial_value, nullptr) << "turned on: the current value becomes the initial one";
    EXPECT_DOUBLE_EQ(object_attr_getfloat(p, gensym("parameter_initial")), 4);
    atom_setfloat(&a, 7.5);
    object_attr_setvalueof(p, gensym("parameter_mval"), 1, &a);
    EXPECT_EQ(object_parameter_current_to_initial(owner(b)), 0);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(p, gensym("parameter_initial")), 7.5);

    PvalBox* plain = pvtest::newPval(patcher);
    EXPECT_EQ(object_parameter_current_to_initial(owner(plain)), -1) << "not in parameter mode";
}

}  // namespace

#include "param_host_support.h"
#include "param_hub_support.h"

namespace {

// The value calls in a patcher inside a host: the host's device and plug
// interface are there before the hub is made.
class ParamValueHost : public phtest::HubFixture {
protected:
    void SetUp() override
    {
        phtest::HubFixture::SetUp();
        bridge.install(top, 64);
    }
    static t_object* owner(PvalBox* b) { return &b->b.b_ob; }
    phost::Bridge bridge;
};

// A value set through the value calls is the owner's value as any other: a
// gesture of the host's user begins, the host gets an automation record of
// it, and while a restore has not reached the parameter it is held back.
TEST_F(ParamValueHost, ValueSetBeginsAGestureAndIsRecordedForTheHost)
{
    PvalBox* b = param({"drive", PARAM_TYPE_FLOAT, 0, 0, false});
    t_param_object* r = rec(b);
    object_attr_setfloat(r, gensym("parameter_mmax"), 10);
    gatherAndSwap();
    ASSERT_EQ(r->parameter_index, 0);
    drainQueue();
    bridge.clear();
    const size_t recordsBefore = bridge.events().size();
    double n = 0, v = 6;
    ASSERT_EQ(object_parameter_value_set(owner(b), 1, &n, &v, 0), 0);
    drainQueue();
    EXPECT_DOUBLE_EQ(r->parameter_automation_value, 6);
    EXPECT_EQ(bridge.count("begingesture"), 1);
    const std::vector<t_param_automation_event> events = bridge.events();
    ASSERT_GT(events.size(), recordsBefore);
    EXPECT_EQ(events.back().index, 0);
    EXPECT_FLOAT_EQ(events.back().value, 6);

    // the owner reporting its own change is a gesture too
    bridge.clear();
    b->value = 2;
    object_parameter_value_changed(owner(b), 0);
    drainQueue();
    EXPECT_GE(bridge.count("begingesture"), 1);

    // a restore not yet at this parameter keeps the value it will give
    phost::Driver host{&hub()->ob};
    host.begin();
    v = 9;
    object_parameter_value_set(owner(b), 1, &n, &v, 0);
    EXPECT_DOUBLE_EQ(r->parameter_automation_value, 2);
    host.end();
}

}  // namespace
