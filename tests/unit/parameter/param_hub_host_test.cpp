// The hub inside a host, against the bridge's stand-ins: the count gathers
// and swaps, queries by index and their failures, a ramp over the host's
// ticks, automation records and a full buffer, gestures only for the newer
// host, the device state, the focus, and the automation states asked after a
// swap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "param_host_support.h"
#include "param_hub_support.h"
#include "parameter/param_hub_host.h"
#include "parameter/param_hub_save.h"
#include "qor/qor.h"

namespace {

using phtest::Spec;
using pvtest::PvalBox;

// A hub takes its link to the host as it is made, so the bridge goes in during SetUp, before a
// test adds its first parameter. A bridge installed later has to be handed over with
// param_hub_set_plug_device, as the file reference test does.
class ParamHubHost : public phtest::HubFixture {
protected:
    void SetUp() override
    {
        phtest::HubFixture::SetUp();
        bridge.install(top, 64);
    }
    void TearDown() override
    {
        // Symbols outlive a test, so a pointer bound here by the gesture test would still be seen
        // by the tests that follow.
        gensym("##is_host_Live9##")->s_thing = nullptr;
        phtest::HubFixture::TearDown();
    }
    // Built anew from the current hub on each call, so a test must have made a parameter, and with
    // it the hub, before using it.
    phost::Driver driver() { return phost::Driver{&hub()->ob}; }
    // As a member it is destroyed after TearDown, so it is still there while the base fixture
    // takes the hub and patcher down.
    phost::Bridge bridge;
};

TEST_F(ParamHubHost, CountGathersAndSwapsAndQueriesAnswerByIndex)
{
    PvalBox* a = param({"alpha", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* e = param({"mode", PARAM_TYPE_ENUM, 1, 0, true});
    // The fourth value, 2, keeps this parameter from the host: the count below is 2, and index 2
    // is among the invalid ones.
    param({"hidden", PARAM_TYPE_FLOAT, 2, 2, false});
    t_param_object* ra = rec(a);
    ra->parameter_shortname = gensym("A");
    ra->parameter_mmin = -5;
    ra->parameter_mmax = 5;
    ra->parameter_modmode = PARAM_MOD_BIPOLAR;
    ra->parameter_modmin = -1;
    ra->parameter_modmax = 2;
    // Four items give the range 0 to 3 asked for below: the top is the last item's index, not the
    // count.
    rec(e)->enum_count = 4;
    rec(e)->parameter_modmode = PARAM_MOD_ABSOLUTE;
    // a hub whose set was started by added parameters answers -1 until gathered
    EXPECT_EQ(driver().count(), -1);
    // Gathered and swapped by hand, not through gatherAndSwap as in the other tests, so that the
    // count could be asked before either step.
    object_method(hub(), gensym("gather"), reinterpret_cast<void*>(0));
    driver().swap();
    EXPECT_EQ(driver().count(), 2);
    EXPECT_EQ(driver().setsr(48000), 0);
    EXPECT_FLOAT_EQ(hub()->samplerate, 48000);
    // One sample's length in milliseconds: 1000 / 48000 is 1 / 48, about 0.0208.
    EXPECT_DOUBLE_EQ(hub()->sample_ms, 1.0 / 48.0);

    t_object* h = &hub()->ob;
    char* name = nullptr;
    // A query returns null on success and -1 cast to a pointer on failure; the answer itself comes
    // back through the pointer passed in.
    EXPECT_EQ(object_method(h, gensym("getparamname"), reinterpret_cast<void*>(0), &name), nullptr);
    EXPECT_STREQ(name, "alpha");
    object_method(h, gensym("getparamshortname"), reinterpret_cast<void*>(0), &name);
    EXPECT_STREQ(name, "A");
    // Neither 9 is an expected answer, so a query that wrote nothing would show.
    float lo = 9, hi = 9;
    object_method(h, gensym("getparamvaluerange"), reinterpret_cast<void*>(1), &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 0);
    EXPECT_FLOAT_EQ(hi, 3);
    object_method(h, gensym("getparamvaluerange"), reinterpret_cast<void*>(0), &lo, &hi);
    EXPECT_FLOAT_EQ(lo, -5);
    EXPECT_FLOAT_EQ(hi, 5);
    t_int32 mode = -1;
    object_method(h, gensym("getparammodmode"), reinterpret_cast<void*>(0), &mode);
    EXPECT_EQ(mode, PARAM_MOD_BIPOLAR);
    object_method(h, gensym("getparammodmode"), reinterpret_cast<void*>(1), &mode);
    EXPECT_EQ(mode, 0);   // only Float and Int modulate; an Enum answers 0
    object_method(h, gensym("getparammodrange"), reinterpret_cast<void*>(0), &lo, &hi);
    EXPECT_FLOAT_EQ(lo, -1);
    EXPECT_FLOAT_EQ(hi, 2);
    // Starts at -2 because -1 is what a failed type query writes.
    t_int32 type = -2;
    object_method(h, gensym("getparamtype"), reinterpret_cast<void*>(1), &type);
    EXPECT_EQ(type, PARAM_TYPE_ENUM);

    // an invalid index fails with the results at their first values
    const t_atom_long bad[] = {-1, 2, 99};
    for (t_atom_long i : bad) {
        SCOPED_TRACE(i);
        // A pointer that must not be followed; it only shows that the failing query overwrites the
        // name with null. The type and range are spoiled the same way before their queries.
        name = reinterpret_cast<char*>(1);
        EXPECT_EQ(object_method(h, gensym("getparamname"), reinterpret_cast<void*>(i), &name),
                  reinterpret_cast<void*>(-1));
        EXPECT_EQ(name, nullptr);
        type = 7;
        EXPECT_EQ(object_method(h, gensym("getparamtype"), reinterpret_cast<void*>(i), &type),
                  reinterpret_cast<void*>(-1));
        EXPECT_EQ(type, -1);
        lo = hi = 7;
        EXPECT_EQ(object_method(h, gensym("getparamvaluerange"), reinterpret_cast<void*>(i), &lo, &hi),
                  reinterpret_cast<void*>(-1));
        EXPECT_FLOAT_EQ(lo, 0);
        // Unlike the queries, automation returns 0 for an invalid index too, the same as for a
        // valid one, so the result does not tell the host that the value went nowhere.
        EXPECT_EQ(driver().automation(i, 1, 0, 0), 0);   // nothing happens
    }
    // Index 0 is valid here; the missing place for the result is what makes the query fail.
    EXPECT_EQ(object_method(h, gensym("getparamtype"), reinterpret_cast<void*>(0), nullptr),
              reinterpret_cast<void*>(-1));
}

// No initial value is given, yet the hub reports that there is a default and answers with
// parameter_lval. The exponent makes a converted value differ from 0.5, so the check fails if the
// hub converts it.
TEST_F(ParamHubHost, DefaultWithoutInitialValueIsTheLinearValueItself)
{
    PvalBox* a = param({"curve", PARAM_TYPE_FLOAT, 0, 0, false});
    gatherAndSwap();
    t_param_object* r = rec(a);
    r->parameter_exponent = 3;   // linear and real differ
    r->parameter_lval = 0.5;
    float v = -1;
    t_int32 has = -1;
    EXPECT_EQ(param_hub_get_param_default(hub(), 0, &v, &has), 0);
    EXPECT_EQ(has, 1);
    EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST_F(ParamHubHost, ARampOfAHundredMillisecondsRunsOverTheTicks)
{
    PvalBox* a = param({"sweep", PARAM_TYPE_FLOAT, 0, 0, false});
    gatherAndSwap();
    t_param_object* r = rec(a);
    // With a top of 1 the values in the table below read as the fraction of the ramp already run.
    object_attr_setfloat(r, gensym("parameter_mmax"), 1);
    const double start = r->parameter_automation_value;
    // The arguments are index, target value, start time and ramp length in milliseconds.
    EXPECT_EQ(driver().automation(0, 1.0, 0, 100), 0);
    EXPECT_DOUBLE_EQ(r->parameter_automation_value, start);   // nothing applies before a tick
    for (int i = 0; i < 3; ++i)
        driver().automation(0, 1.0, 0, 100);   // the same value again: still one pending entry
    EXPECT_EQ(param_hub_pending_count(hub()), 1);
    // At 20 of 100 ms the value is 0.2. The entry stays pending until the ramp's end at 100, where
    // it is dropped, and the tick at 130 finds nothing left to change.
    const struct {
        double at;
        double value;
        long pending;
    } ticks[] = {{20, 0.2, 1}, {50, 0.5, 1}, {90, 0.9, 1}, {100, 1.0, 0}, {130, 1.0, 0}};
    for (const auto& t : ticks) {
        scheduler_settime(sched, t.at);
        driver().tick();
        // The start value cancels out, so each tick is checked against the table's value itself.
        EXPECT_NEAR(r->parameter_lval, start + (t.value - start), 1e-9) << t.at;
        EXPECT_EQ(param_hub_pending_count(hub()), t.pending) << t.at;
    }
    // a value without ramp at a time not in the past applies at once
    driver().automation(0, 0.25, 130, 0);
    // The clock still stands at 130 from the last tick, so a value timed at 130 is already due and
    // needs no further tick.
    EXPECT_NEAR(r->parameter_lval, 0.25, 1e-9);
}

TEST_F(ParamHubHost, AutomationRecordsGoToTheBufferAndAFullBufferKeepsTheValue)
{
    // Room for a single record: the change of the first parameter fills the buffer and that of the
    // second finds it full.
    bridge.iface->buffer->capacity = 1;
    // The record carries this audio time, not the scheduler's.
    bridge.iface->audio->time = 1234.5;
    PvalBox* a = param({"level", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"other", PARAM_TYPE_FLOAT, 1, 0, false});
    gatherAndSwap();
    qortest::ConsoleCapture capture;
    object_attr_setfloat(a, gensym("valueof"), 0.5);
    const std::vector<t_param_automation_event> events = bridge.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].index, 0);
    // The record holds a float, so the double is narrowed before the two are compared.
    EXPECT_FLOAT_EQ(events[0].value, static_cast<float>(rec(a)->parameter_automation_value));
    EXPECT_DOUBLE_EQ(events[0].time, 1234.5);
    EXPECT_EQ(events[0].ramp, 0);
    // The record is dropped and the system log gets one line, but the value still reaches both the
    // owner and its record.
    object_attr_setfloat(b, gensym("valueof"), 0.75);
    EXPECT_EQ(bridge.events().size(), 1u);
    EXPECT_EQ(capture.syslogCount("create_param_automation: parambuffer is full!\n"), 1u);
    EXPECT_DOUBLE_EQ(b->value, 0.75);
    EXPECT_NEAR(rec(b)->parameter_lval, rec(b)->parameter_automation_value, 1e-12);
}

TEST_F(ParamHubHost, GesturesOnlyForTheNewerHost)
{
    param({"g", PARAM_TYPE_FLOAT, 0, 0, false});
    gatherAndSwap();
    // The pointer bound to the symbol is compared as a number: 1 brings the two gesture records,
    // while null and 2 bring none. None of these may be followed as an object.
    const struct {
        t_object* bound;
        size_t records;
    } cases[] = {{nullptr, 0}, {reinterpret_cast<t_object*>(2), 0}, {reinterpret_cast<t_object*>(1), 2}};
    for (const auto& c : cases) {
        // Emptied every round, so the size checked below counts this round's records alone.
        bridge.iface->buffer->events->clear();
        gensym("##is_host_Live9##")->s_thing = c.bound;
        object_method(hub(), gensym("begingesture"));
        object_method(hub(), gensym("endgesture"));
        const std::vector<t_param_automation_event> events = bridge.events();
        ASSERT_EQ(events.size(), c.records);
        // Both ends of a gesture use one reserved index in place of a parameter's; the value tells
        // them apart, 1 for the begin and 0 for the end.
        if (c.records) {
            EXPECT_EQ(events[0].index, PARAM_GESTURE_INDEX);
            EXPECT_FLOAT_EQ(events[0].value, 1.0f);
            EXPECT_FLOAT_EQ(events[1].value, 0.0f);
        }
    }
}

TEST_F(ParamHubHost, DeviceStateFocusAndAutomationStates)
{
    bridge.device->paramState = 3;
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* blob = param({"blob", PARAM_TYPE_BLOB, 1, 0, false});
    gatherAndSwap();
    drainQueue();   // the states are asked from the main-thread queue after the swap
    EXPECT_EQ(rec(a)->parameter_automation_state, 3);
    // Two parameters but one question: the device is not asked about the Blob, which is not
    // automated.
    EXPECT_EQ(bridge.count("getparameterstate"), 1);

    std::vector<std::pair<std::string, void*>> heard;
    auto* l = static_cast<phtest::Listener*>(object_alloc(phtest::listenerClass()));
    l->heard = &heard;
    object_attach_byptr_register(l, rec(a), gensym("nobox"));
    // The first argument is a mask and the second sets or clears its bits: 5 on gives 5, 1 off
    // leaves 4, and 1 off again changes nothing.
    object_method(hub(), gensym("devicestate"), reinterpret_cast<void*>(5), reinterpret_cast<void*>(1));
    object_method(hub(), gensym("devicestate"), reinterpret_cast<void*>(1), reinterpret_cast<void*>(0));
    object_method(hub(), gensym("devicestate"), reinterpret_cast<void*>(1), reinterpret_cast<void*>(0));
    EXPECT_EQ(hub()->device_state, 4);
    long changes = 0;
    for (const auto& n : heard)
        changes += n.first == "devicestatechanged";
    EXPECT_EQ(changes, 2);   // an unchanged state tells nobody
    bridge.device->state = 9;
    // The answer is the device's own 9, not the 4 the hub keeps in device_state.
    EXPECT_EQ(object_method(hub(), gensym("getdevicestate")), reinterpret_cast<void*>(9));
    // The listener writes into a vector local to this test, so it has to leave the record before
    // the test ends.
    object_detach_byptr(l, rec(a));
    object_free(l);

    object_parameter_wants_focus(&a->b.b_ob);
    EXPECT_EQ(hub()->focus, rec(a));
    EXPECT_EQ(rec(a)->parameter_focus, 1);
    object_method(hub(), gensym("wantsfocus"), rec(blob));   // no index: the device is selected
    EXPECT_EQ(rec(a)->parameter_focus, 0);
    std::vector<phost::Call> calls = bridge.calls();
    // Stops the test here if there are fewer than two calls, since the next lines index back from
    // the end.
    ASSERT_GE(calls.size(), 2u);
    // The last two calls, in order: the focus on the first parameter with its index 0, then the
    // selection of the device for the Blob.
    EXPECT_EQ(calls[calls.size() - 2].name, "focus");
    EXPECT_EQ(calls[calls.size() - 2].arg, 0);
    EXPECT_EQ(calls.back().name, "deviceselected");
    object_method(hub(), gensym("unselectdevice"));
    EXPECT_EQ(hub()->focus, nullptr);
    EXPECT_EQ(rec(blob)->parameter_focus, 0);
    EXPECT_EQ(object_parameter_is_plugged(&a->b.b_ob), 1);
    EXPECT_EQ(object_parameter_is_automated(&a->b.b_ob), 1);
    EXPECT_EQ(object_parameter_is_automated(&blob->b.b_ob), 0);

    // a device that answers with a symbol gives state 0
    bridge.device->answerSymbol = true;
    // Asked directly, without a swap; the state falls from the 3 read earlier to 0.
    param_object_get_automation_state(rec(a));
    EXPECT_EQ(rec(a)->parameter_automation_state, 0);
}

TEST_F(ParamHubHost, ModulationIsRefusedDuringARestore)
{
    PvalBox* a = param({"m", PARAM_TYPE_FLOAT, 0, 0, false});
    gatherAndSwap();
    param_hub_beginrestore(hub());
    // Automation is collected during a restore, but modulation is dropped: neither the value nor
    // the pending list changes.
    driver().modulation(0, 0.5, 0, 0);
    EXPECT_EQ(rec(a)->parameter_modulation_value, 0);
    EXPECT_EQ(param_hub_pending_count(hub()), 0);
    // This end discards the restore without applying values. The next modulation has a 10 ms ramp,
    // so its pending entry shows that modulation is accepted again.
    param_hub_endrestorepreset_invalid(hub());
    driver().modulation(0, 0.5, 0, 10);
    EXPECT_EQ(param_hub_pending_count(hub()), 1);
}

// The host's context menu of a box: items only for an automated parameter
// with a host device; a choice goes back with the parameter's index.
TEST_F(ParamHubHost, ContextMenuItemsAndActionsGoToTheDevice)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 1, 0, false});
    // The fourth value, 1, makes it stored only, so its menu has no items.
    PvalBox* stored = param({"stored", PARAM_TYPE_FLOAT, 2, 1, false});
    gatherAndSwap();
    t_symbol* items[PARAM_CONTEXTMENU_ROOM] = {};
    char flags[PARAM_CONTEXTMENU_ROOM] = {};
    // The count works both ways: it goes in as the room in the arrays and comes back as the number
    // of items filled in, so it is set again before each call.
    long count = PARAM_CONTEXTMENU_ROOM;
    object_parameter_getcontextmenuitems(&b->b.b_ob, &count, items, nullptr, flags);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(items[0]->s_name, "Show Automation");
    EXPECT_STREQ(items[1]->s_name, "---");
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[2], 0);
    count = 2;   // less room than the device has items: never more than offered
    object_parameter_getcontextmenuitems(&a->b.b_ob, &count, items, nullptr, flags);
    EXPECT_EQ(count, 2);
    count = PARAM_CONTEXTMENU_ROOM;
    object_parameter_getcontextmenuitems(&stored->b.b_ob, &count, items, nullptr, flags);
    EXPECT_EQ(count, 0) << "not automated: no items";
    object_parameter_contextaction(&b->b.b_ob, 2);
    std::vector<phost::Call> calls = bridge.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, "contextmenu_action");
    // The recorded argument joins index and choice as index * 100 + choice: index 1 with choice 2
    // gives 102.
    EXPECT_EQ(calls.back().arg, rec(b)->parameter_index * 100 + 2);
    long asked = 0;
    for (const phost::Call& c : calls)
        asked += c.name == "contextmenu_items";
    // Three menus were opened but only two questions reached the device; the one for the stored
    // parameter was answered without it.
    EXPECT_EQ(asked, 2);

    // no object: nothing asked, nothing sent
    const size_t before = bridge.calls().size();
    // Set back to the full room, so the 0 checked below must have been written by the call without
    // an object.
    count = PARAM_CONTEXTMENU_ROOM;
    object_parameter_getcontextmenuitems(nullptr, &count, items, nullptr, flags);
    object_parameter_contextaction(nullptr, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bridge.calls().size(), before);
}

}  // namespace
