// Patch cords: construction in both forms and its errors, plugging in and
// unplugging, end points, midpoints with snapping and straightening, colour,
// disabling, the dictionary form written and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Fixture of two boxes one above the other, both 50 by 20 with their left edge at 100. Outlets 0
// and 1 of a and inlets 0 and 1 of b are the valid ends the tests use; the end-point numbers below
// depend on these rectangles.
class Cord : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        a = newBox(p, "ptest_ui", {100, 100, 50, 20, 1, 2});
        b = newBox(p, "ptest_ui", {100, 200, 50, 20, 2, 1});
    }
    // Frees the patcher alone. A test that frees a cord itself does so while the patcher is still
    // alive, and whatever views it made are its own to remove.
    void TearDown() override { object_free(p); }

    t_jpatchline* fromDict(const char* json) { return cordFromJson(p, json); }
    // Reads the midpoints through the attribute getter as a flat list of x, y, x, y. With a count
    // of 0 and a null pointer going in, the getter supplies the atoms, so they are copied out and
    // then released here.
    std::vector<double> midpoints(t_jpatchline* l)
    {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(l, gensym("midpoints"), &ac, &av);
        std::vector<double> out;
        for (long i = 0; i < ac; ++i)
            out.push_back(atom_getfloat(av + i));
        sysmem_freeptr(av);
        return out;
    }
    // Writes through the attribute, so the snapping and straightening of the setter apply. The
    // count passed is the number of atoms, not of points, and an empty vector sends a count of 0.
    void setMidpoints(t_jpatchline* l, std::vector<double> v)
    {
        std::vector<t_atom> av(v.size());
        for (size_t i = 0; i < v.size(); ++i)
            atom_setfloat(&av[i], v[i]);
        object_attr_setvalueof(l, gensym("midpoints"), static_cast<long>(av.size()), av.data());
    }

    t_jpatcher* p = nullptr;
    t_jbox* a = nullptr;
    t_jbox* b = nullptr;
};

TEST_F(Cord, ConnectsAndCarriesMessages)
{
    t_jpatchline* l = connect(p, a, 1, b, 1);
    ASSERT_TRUE(l);
    // The flag alone would not show that messages can pass, so the outlet itself is asked further
    // down and then a real int is sent.
    EXPECT_EQ(l->connected, 1);
    EXPECT_EQ(jpatchline_get_box1(&l->l_ob), &a->b_ob);
    EXPECT_EQ(jpatchline_get_inletnum(&l->l_ob), 1);
    EXPECT_EQ(jpatchline_get_pending(&l->l_ob), 0);
    EXPECT_EQ(l->straightthresh, 6.0);
    EXPECT_EQ(jpatcher_get_firstline(&p->p_ob), &l->l_ob);
    EXPECT_EQ(outlet_connected(static_cast<t_outlet*>(jbox_getoutlet(a, 1)), &b->b_ob), 1);
    // The event log is shared, so it is emptied before a send whose events are counted.
    events().clear();
    outlet_int(jbox_getoutlet(a, 1), 9);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].who, b);

    // Unplugging keeps the cord object and its two ends, which is why the same pointer can be
    // plugged in again below.
    jpatchline_unplug(l);
    EXPECT_EQ(l->connected, 0);
    events().clear();
    outlet_int(jbox_getoutlet(a, 1), 9);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(jpatchline_plugin(l), 0);
    // The log was just found empty, so the single event counted next can come from this send
    // alone.
    outlet_int(jbox_getoutlet(a, 1), 9);
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(Cord, ConstructionErrors)
{
    // The capture has to exist before the failing calls, because each error is looked for in what
    // it has collected since then.
    qortest::ConsoleCapture capture;
    t_atom av[5];
    atom_setlong(av, 1);
    // The one argument is a number and not a patcher object, so construction stops before any end
    // is looked at.
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("jpatchline"), 1, av), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "jpatchline_new: missing patcher"));
    EXPECT_EQ(connect(p, a, 3, b, 0), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "patchcord outlet out of range: deleting patchcord"));
    EXPECT_EQ(connect(p, a, 0, b, 4), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "patchcord inlet out of range: deleting patchcord"));
    // The refused cords must leave nothing behind in the patcher's list of lines.
    EXPECT_EQ(jpatcher_get_firstline(&p->p_ob), nullptr);
    // an out-of-range outlet is refused even when the other end is missing
    EXPECT_EQ(fromDict(R"({"source":["obj-1",5]})"), nullptr);
    t_jpatchline* l = connect(p, a, 0, b, 0);
    ASSERT_TRUE(l);
    // Emptied so that the message found next belongs to the second completion and not to the
    // refusals above.
    capture.clear();
    // Both ends are already set by connect, so completing again is an error even with a valid box
    // and inlet.
    object_method(l, gensym("completeconnection"), b, 0);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "jpatchline_completeconnection: connection already completed."));
}

TEST_F(Cord, PendingCordFromADictionaryIsLinkedButNotPlugged)
{
    // The view is made before the cord, so that it is there to hear the "newobject" notice.
    View* v = newView(p);
    char json[128];
    // The destination is given by b's own id, read at run time; the source is left out on purpose
    // of the case, which leaves box1 null.
    snprintf(json, sizeof(json), R"({"destination":["%s",1]})", b->b_id->s_name);
    t_jpatchline* l = fromDict(json);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->box1, nullptr);
    EXPECT_EQ(l->box2, b);
    EXPECT_EQ(l->connected, 0);
    // Pending reads 0 for this half-made cord just as it does for a whole one, so it cannot tell
    // the two apart; the null box1 and the connected flag do.
    EXPECT_EQ(jpatchline_get_pending(&l->l_ob), 0);
    EXPECT_EQ(noticesFor(v, "linenotify", l), std::vector<std::string>{"newobject"});
    qortest::ConsoleCapture capture;
    // A null box is refused with an error but leaves the cord as it was, so the next call can
    // still complete it.
    object_method(l, gensym("completeconnection"), nullptr, 0);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "jpatchline_completeeconnection: not enough information."));
    // The call returns null on success too, so the outcome is read from box1 and connected and not
    // from the return value.
    EXPECT_EQ(object_method(l, gensym("completeconnection"), a, 0), nullptr);
    EXPECT_EQ(l->box1, a);
    EXPECT_EQ(l->connected, 1);
    // The view is taken off the patcher before it is freed, so the patcher holds no pointer to a
    // dead view when it is freed itself.
    jpatcher_removeview(p, &v->ob);
    object_free(v);
}

TEST_F(Cord, EndPointsSitOnTheOutletAndTheInlet)
{
    t_jpatchline* l = connect(p, a, 1, b, 0);
    double x = 0, y = 0;
    // outlet 1 of a 50-wide box: x 36, 9 wide; bottom at y 100 + 17 + 3 - 1
    EXPECT_EQ(jpatchline_get_startpoint(&l->l_ob, &x, &y), 0);
    // Box left 100, outlet left 36 and half of the 9 pixel width give 140.5, the centre of the
    // outlet.
    EXPECT_DOUBLE_EQ(x, 100 + 36 + 4.5);
    EXPECT_DOUBLE_EQ(y, 119);
    EXPECT_EQ(jpatchline_get_endpoint(&l->l_ob, &x, &y), 0);
    // Inlet 0 begins 5 pixels into the box, so its centre is 100 + 5 + 4.5 = 109.5. The y is the
    // plain top edge of b, whereas the start point lies one pixel above the bottom edge of a, at
    // 119 and not 120.
    EXPECT_DOUBLE_EQ(x, 100 + 5 + 4.5);
    EXPECT_DOUBLE_EQ(y, 200);
}

TEST_F(Cord, MidpointsSnapAndStraighten)
{
    t_jpatchline* l = connect(p, a, 0, b, 0);   // start (109.5, 119), end (109.5, 200)
    // Five values make two points. The second x, 304, is 4 from 300 and so within the threshold of
    // 6, which pulls it to 300; the y values, 20 apart, stay as given.
    setMidpoints(l, {300, 150, 304, 170, 1});     // odd last value ignored
    EXPECT_EQ(jpatchline_get_nummidpoints(&l->l_ob), 2);
    EXPECT_EQ(midpoints(l), (std::vector<double>{300, 150, 300, 170})) << "x within 6 of its predecessor snaps";

    // A threshold of 0 turns off the snapping between neighbouring points but not the
    // straightening of the two ends, which has its own 6 pixel limit.
    l->straightthresh = 0;
    // The first x is 2.5 from the start at 109.5 and the last is 3.5 from the end at 109.5, so
    // both move there. The middle point is far from either and keeps its 300.
    setMidpoints(l, {112, 150, 300, 152, 106, 190});
    // unsnapped, but the ends within 6 pixels of the start and end points are straightened
    EXPECT_EQ(midpoints(l), (std::vector<double>{109.5, 150, 300, 152, 109.5, 190}));
    // The two flags remember that an end was straightened, in addition to the moved coordinates.
    EXPECT_EQ(l->straightstart, 1);
    EXPECT_EQ(l->straightend, 1);
}

TEST_F(Cord, SegmentEditing)
{
    t_jpatchline* l = connect(p, a, 0, b, 0);
    // Ten points exactly fill the first trail, so the next insertion is the one that has to make
    // more room.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(jpatchline_insertsegment(l, -1, 200 + i, 130 + i), 0);
    // The second 64-bit word of the trail is its capacity in points, not the number in use. A
    // change to that layout has to be carried over here and to the test of the first midpoint.
    EXPECT_EQ(reinterpret_cast<t_int64*>(l->trail)[1], 10);
    // The eleventh point goes in at index 0, so the growth from 10 to 30 places and the shift of
    // the older points happen in one call.
    EXPECT_EQ(jpatchline_insertsegment(l, 0, 1, 2), 0);
    EXPECT_EQ(reinterpret_cast<t_int64*>(l->trail)[1], 30) << "a full trail grows by 20";
    EXPECT_EQ(midpoints(l)[0], 1);
    EXPECT_EQ(jpatchline_removesegment(l, 0), 0);
    // Eleven points less the removed one leaves ten.
    EXPECT_EQ(jpatchline_get_nummidpoints(&l->l_ob), 10);

    // The arguments of "movesegment" in order: segment number, sideways distance and downward
    // distance.
    t_atom av[3];
    atom_setlong(av, 0);
    atom_setfloat(av + 1, 5);
    atom_setfloat(av + 2, 7);
    setMidpoints(l, {300, 150, 300, 170});
    // typed messages reach "movesegment" and "straighten", as from a patch
    auto typed = [l](const char* selector, long ac, t_atom* atoms) {
        // The method hands its status back as a pointer; the cast to a signed integer of the same
        // size lets it be compared with -1.
        return reinterpret_cast<t_ptr_int>(typedmess(&l->l_ob, gensym(selector), static_cast<short>(ac), atoms));
    };
    atom_setlong(av, 0);
    EXPECT_EQ(typed("movesegment", 3, av), -1) << "segment 0 does not exist";
    atom_setlong(av, 1);
    // Segment 1 joins the two midpoints. Both x values go from 300 to 305, and the downward 7 is
    // dropped because the segment is vertical.
    EXPECT_EQ(typed("movesegment", 3, av), 0);
    EXPECT_EQ(midpoints(l), (std::vector<double>{305, 150, 305, 170})) << "a vertical segment moves sideways only";
    // Snapping between neighbours is off so that the three points below are changed by the
    // straightening of the ends alone.
    l->straightthresh = 0;
    setMidpoints(l, {112, 150, 300, 152, 106, 190});   // both ends straightened to x 109.5
    a->b_patching_rect.x += 10;                          // the start box moves without telling its cords
    // The start point is worked out again from the box: 110 + 5 + 4.5 = 119.5. Box b has not
    // moved, so the last point stays at 109.5.
    EXPECT_EQ(typed("straighten", 0, nullptr), 0);
    EXPECT_EQ(midpoints(l), (std::vector<double>{119.5, 150, 300, 152, 109.5, 190})) << "the start follows its box";
    l->straightthresh = 6;
    a->b_patching_rect.x -= 10;

    // removing from a cord without midpoints changes nothing
    setMidpoints(l, {});
    EXPECT_EQ(jpatchline_removesegment(l, 0), -1);
    EXPECT_EQ(jpatchline_get_nummidpoints(&l->l_ob), 0);
    // Setting a midpoint does not create one: with an empty trail even index 0 is out of range.
    EXPECT_EQ(jpatchline_setmidpoint(l, 0, 1, 1), -1);
}

TEST_F(Cord, ColourCountsAndTheDefault)
{
    t_jpatchline* l = connect(p, a, 0, b, 0);
    t_atom av[4];
    for (int i = 0; i < 4; ++i)
        atom_setfloat(av + i, 0.5);
    const t_jrgba before = jpatchline_colour(l);
    // Two values are too few for a colour, so the call fails and the old colour has to stay.
    EXPECT_EQ(object_attr_setvalueof(l, gensym("color"), 2, av), -1);
    EXPECT_EQ(jpatchline_colour(l).red, before.red);
    // Three values are red, green and blue. Alpha becomes 1, not the 0.5 that sits unused in the
    // fourth atom.
    EXPECT_EQ(object_attr_setvalueof(l, gensym("color"), 3, av), 0);
    EXPECT_EQ(jpatchline_colour(l).alpha, 1);
    EXPECT_EQ(l->customcolor, 1);
    t_jrgba def = p->p_default_plcolor;
    jpatchline_set_color(&l->l_ob, &def);
    // Setting a colour equal to the patcher's default clears the mark instead of raising it, so
    // the cord counts as having no colour of its own.
    EXPECT_EQ(l->customcolor, 0) << "the patcher's default colour is no colour of its own";
}

// A cord's colour is the patcher's cord colour when the cord was made, until
// set: a later change of the patcher's cord colour leaves made cords as they
// were, and a freed cord's colour never shows on a cord made after it (the
// next cord most often takes the freed one's memory).
TEST_F(Cord, ColourIsTheOneMadeWithUntilSetAndGoesWithTheCord)
{
    // A copy and not a reference: the patcher's colour is changed twice below, and this value is
    // needed both for comparing and for putting it back.
    const t_jrgba usual = p->p_default_plcolor;
    const t_jrgba blue{0, 0, 1, 1};
    const t_jrgba green{0, 1, 0, 0.5};
    // All four parts are compared exactly. The alpha of 0.5 in green makes a lost alpha show up.
    const auto same = [](const t_jrgba& x, const t_jrgba& y) {
        return x.red == y.red && x.green == y.green && x.blue == y.blue && x.alpha == y.alpha;
    };

    t_jpatchline* plain = connect(p, a, 0, b, 0);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(same(jpatchline_colour(plain), usual));

    object_attr_setjrgba(&p->p_ob, gensym("default_plcolor"), const_cast<t_jrgba*>(&blue));
    t_jpatchline* made_blue = connect(p, a, 1, b, 1);
    ASSERT_TRUE(made_blue);
    EXPECT_TRUE(same(jpatchline_colour(made_blue), blue));
    EXPECT_EQ(made_blue->customcolor, 0);
    object_attr_setjrgba(&p->p_ob, gensym("default_plcolor"), const_cast<t_jrgba*>(&green));
    EXPECT_TRUE(same(jpatchline_colour(plain), usual)) << "made before any change";
    EXPECT_TRUE(same(jpatchline_colour(made_blue), blue)) << "made before the second change";
    t_jrgba read{};
    // The attribute getter has to agree with the direct call, also for a cord that never had its
    // colour set.
    EXPECT_EQ(object_attr_getjrgba(&made_blue->l_ob, gensym("color"), &read), QOR_ERR_NONE);
    EXPECT_TRUE(same(read, blue));
    // The patcher gets its first colour back, because the rounds below expect new cords to be made
    // with it.
    object_attr_setjrgba(&p->p_ob, gensym("default_plcolor"), const_cast<t_jrgba*>(&usual));

    // set, then freed: a cord made next reads the patcher's colour
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(jpatchline_set_color(&plain->l_ob, const_cast<t_jrgba*>(&green)), QOR_ERR_NONE);
        EXPECT_TRUE(same(jpatchline_colour(plain), green));
        EXPECT_EQ(plain->customcolor, 1);
        // The next cord is made straight after the free, which is when its memory is most likely
        // to be used again. The variable then points to the new cord, so each round starts with a
        // live one.
        object_free(plain);
        plain = connect(p, a, 0, b, 0);
        ASSERT_TRUE(plain);
        EXPECT_TRUE(same(jpatchline_colour(plain), usual)) << "round " << round;
        EXPECT_EQ(plain->customcolor, 0);
    }
}

TEST_F(Cord, DictionaryFormRoundTrip)
{
    t_jpatchline* l = connect(p, a, 1, b, 1);
    setMidpoints(l, {300, 150, 300, 170});
    // Set before writing, so that the dictionary carries a "disabled" entry for the second half of
    // the test.
    object_attr_setlong(l, gensym("disabled"), 1);
    t_dictionary* d = dictionary_new();
    // The dictionary stays the test's own: the cord writes into it, a new cord is later built from
    // it, and it is freed at the very end.
    object_method(l, gensym("appendtodictionary"), d);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    std::vector<std::string> names;
    for (long i = 0; i < n; ++i)
        names.push_back(keys[i]->s_name);
    // The names were copied into strings first, so the key list can go before they are compared.
    dictionary_freekeys(d, n, keys);
    EXPECT_EQ(names, (std::vector<std::string>{"source", "destination", "hidden", "midpoints", "disabled"}))
        << "no colour of its own: no \"color\"";
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getatoms(d, gensym("source"), &ac, &av);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), a->b_id);
    EXPECT_EQ(atom_getlong(av + 1), 1);

    // The first cord has to be gone before the second is made; otherwise a message could arrive
    // through it and hide whether the rebuilt one is plugged in.
    object_free(l);
    t_atom args[2];
    atom_setobj(args, p);
    atom_setobj(args + 1, d);
    auto* back = static_cast<t_jpatchline*>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 2, args));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->disabled, 1);
    // Connected says that both ends are joined and holds for a disabled cord too; whether messages
    // pass is tested separately by sending one.
    EXPECT_EQ(back->connected, 1);
    EXPECT_EQ(midpoints(back), (std::vector<double>{300, 150, 300, 170}));
    events().clear();
    outlet_int(jbox_getoutlet(a, 1), 1);
    EXPECT_TRUE(events().empty()) << "a disabled cord has no kernel connection";
    // Clearing the attribute is enough to make the kernel connection; no call to plug the cord in
    // is needed.
    object_attr_setlong(back, gensym("disabled"), 0);
    outlet_int(jbox_getoutlet(a, 1), 1);
    EXPECT_EQ(events().size(), 1u);
    object_free(d);
}

// A cord without midpoints keeps no room for them (most cords of a loaded
// patcher); every midpoint call behaves as for an empty trail, and the first
// midpoint makes the room, however it comes.
TEST_F(Cord, MidpointRoomIsMadeWithTheFirstMidpoint)
{
    // One way to give a cord its first midpoint; by_attribute picks the attribute setter over the
    // insert call.
    struct Case {
        const char* how;
        bool by_attribute;
        std::vector<double> points;
    };
    const Case cases[] = {
        {"insertsegment", false, {200, 130}},
        {"midpoints attribute", true, {210, 140, 220, 150}},
    };
    for (const Case& c : cases) {
        t_jpatchline* l = connect(p, a, 0, b, 0);
        ASSERT_TRUE(l) << c.how;
        EXPECT_EQ(l->trail, nullptr) << c.how;
        setMidpoints(l, {});
        EXPECT_EQ(l->trail, nullptr) << c.how << ": an empty list makes no room";
        EXPECT_TRUE(midpoints(l).empty()) << c.how;
        // Starts at -1, so a result of 0 proves that the call wrote the count even though it
        // returned null.
        long n = -1;
        EXPECT_EQ(jpatchline_midpoints(l, &n), nullptr) << c.how;
        EXPECT_EQ(n, 0) << c.how;
        EXPECT_EQ(jpatchline_get_nummidpoints(&l->l_ob), 0) << c.how;
        EXPECT_NE(jpatchline_removesegment(l, 0), 0) << c.how;
        EXPECT_NE(jpatchline_setmidpoint(l, 0, 1, 2), 0) << c.how;

        if (c.by_attribute)
            setMidpoints(l, c.points);
        else
            EXPECT_EQ(jpatchline_insertsegment(l, 0, c.points[0], c.points[1]), 0);
        ASSERT_NE(l->trail, nullptr) << c.how;
        // One point or two, the first allocation has the same ten places.
        EXPECT_EQ(reinterpret_cast<t_int64*>(l->trail)[1], 10) << c.how << ": room for ten";
        EXPECT_EQ(midpoints(l).size(), c.points.size()) << c.how;
        // Freed in each round so the next case begins with a cord that has no trail.
        object_free(l);
    }
}

// Both ends of a cord hear it plugged in and unplugged ("patchlineupdate"),
// each end whose class has the method, whatever the other end's class has.
struct HeardCall {
    void* who;
    // 1 when the cord is plugged in, 0 when it is unplugged.
    long kind;
    bool operator==(const HeardCall& o) const { return who == o.who && kind == o.kind; }
};

// One log shared by all boxes of the hearing class. It keeps the order of the calls and has to be
// cleared before each step that is compared.
std::vector<HeardCall>& heardCalls()
{
    static std::vector<HeardCall> v;
    return v;
}

void* heard_patchlineupdate(UiBox* x, t_jpatchline*, long kind, t_object*, long, t_object*, long)
{
    heardCalls().push_back({x, kind});
    return nullptr;
}

// Declared ahead because the constructor needs the class to allocate from, while the class needs
// the constructor to be defined.
t_class* heardClass();

void* heard_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<UiBox*>(object_alloc(heardClass()));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // An interface box is its own object, so b_object points back to the box.
    x->b.b_object = &x->b.b_ob;
    outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}

t_class* heardClass()
{
    // The lambda runs on the first call alone, so the class is registered once however many tests
    // or boxes ask for it. It borrows the structure and the free function of the plain test box.
    static t_class* c = [] {
        t_class* k =
            class_new("ptest_heard", as_method(heard_new), as_method(ui_free), sizeof(UiBox), nullptr, A_GIMME, 0);
        jbox_initclass(k, BOXFLAG_DRAWFIRSTIN);
        // The method takes pointers in a fixed order, so it is marked A_CANT to keep typed
        // messages from reaching it.
        class_addmethod(k, as_method(heard_patchlineupdate), "patchlineupdate", A_CANT, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

TEST_F(Cord, EachEndWithTheMethodHearsPlugAndUnplug)
{
    // The class must be registered before any box is made from its name in the rows below.
    ASSERT_TRUE(heardClass());
    struct Row {
        const char* name;
        const char* from;
        const char* to;
        bool self;   // the cord goes from the box back into itself
    };
    const Row rows[] = {
        {"plain to plain", "ptest_ui", "ptest_ui", false},
        {"plain to heard", "ptest_ui", "ptest_heard", false},
        {"heard to plain", "ptest_heard", "ptest_ui", false},
        {"heard to heard", "ptest_heard", "ptest_heard", false},
        {"plain into itself", "ptest_ui", "ptest_ui", true},
        {"heard into itself", "ptest_heard", "ptest_heard", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        t_jbox* from = newBox(p, r.from, {10, 300, 50, 20, 1, 1});
        t_jbox* to = r.self ? from : newBox(p, r.to, {10, 400, 50, 20, 1, 1});
        ASSERT_TRUE(from && to);
        // Gives the box back if its class has the method and null otherwise, so that the expected
        // list skips ends that hear nothing.
        const auto heard = [](t_jbox* b, const char* cls) { return std::string(cls) == "ptest_heard" ? b : nullptr; };
        const auto expect = [&](long kind) {
            std::vector<HeardCall> want;
            // The source comes before the destination. For "plain to heard" the list holds just
            // the destination; for "heard into itself" the same box appears twice, since it hears
            // one call for each end.
            for (t_jbox* b : {heard(from, r.from), heard(to, r.to)})
                if (b)
                    want.push_back({b, kind});
            return want;
        };
        heardCalls().clear();
        t_jpatchline* l = connect(p, from, 0, to, 0);
        ASSERT_TRUE(l);
        EXPECT_EQ(heardCalls(), expect(1));
        heardCalls().clear();
        // Unplugged by hand before the free, so the calls compared next come from the unplugging
        // and not from the cord's destruction.
        jpatchline_unplug(l);
        EXPECT_EQ(heardCalls(), expect(0));
        object_free(l);
        // A cord back into the same box has one box at both ends, which must be freed once.
        if (to != from)
            object_free(to);
        object_free(from);
    }
}

}  // namespace
