// The preset box: storing the states of other boxes into slots and recalling
// them, after a save and reload too; which boxes take part (include and
// exclude outlets, object boxes never in the walk); the grid's point-to-slot
// mapping; clearing; slot data from files that would run past its end; the
// mouse's store and recall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "core/object/plugin_call.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpreset.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// An interface box with one value that takes part in presets.
struct Dial {
    // Has to stay the first member: the code casts freely between Dial, t_jbox and t_object
    // pointers.
    t_jbox b;
    t_atom_long value;
    long presets;   // how often it was asked
};
// Filled in by the first set-up and kept for all later tests. The constructor allocates from it,
// so no dial can be made earlier.
t_class* s_dial = nullptr;

void* dial_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    auto* x = static_cast<Dial*>(object_alloc(s_dial));
    t_atom a;
    atom_setobj(&a, d);
    // The dictionary is handed on as a single object atom. The null test comes first so that
    // jbox_new is not reached without memory, and the branch checks again because either half can
    // have failed.
    if (!x || jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN, 1, &a) != QOR_ERR_NONE) {
        if (x)
            object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    outlet_new(x, nullptr);
    x->value = 0;
    x->presets = 0;
    jbox_ready(&x->b);
    return x;
}

// A dial owns nothing beyond its box part, so releasing that is enough.
void dial_free(Dial* x)
{
    jbox_free(&x->b);
}

// What the dials and the preset box's outlets said, in order.
std::vector<std::string>& presetEvents()
{
    // Dials and number catchers write to the same log, which is what lets a test compare the order
    // between them.
    static std::vector<std::string> e;
    return e;
}

// A recalled value arrives here and leaves an event. Tests that assign value directly bypass this
// and leave none.
void dial_int(Dial* x, t_atom_long n)
{
    x->value = n;
    presetEvents().push_back("int " + std::to_string(n));
}

// Answers the preset box during a store. The value goes into the slot as a message of five atoms:
// the length 5, the box's id, its class name, "int" and the number.
void dial_preset(Dial* x)
{
    ++x->presets;
    preset_int(x, x->value);
}

// An object (in an object box) that takes part through preset_store.
struct Keeper {
    // A plain object and not a box, so it sits inside an object box and takes part through that
    // one.
    t_object ob;
    long presets;
};
t_class* s_keeper = nullptr;

void* keeper_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<Keeper*>(object_alloc(s_keeper));
    if (x)
        x->presets = 0;
    return x;
}

void keeper_preset(Keeper* x)
{
    ++x->presets;
    // The format names an object, two symbols, a long and a float. With the length in front that
    // makes six atoms. The suffix in 4L matters, because a variable argument list does not convert
    // an int to the long that is read.
    preset_store("osslf", x, object_classname(x), gensym("keep"), 4L, 2.5);
}

// A storage box (its class lives outside the system): it records what the
// preset box forwards and names its used slots.
struct Storage {
    t_jbox b;
    // Kept through a pointer because object_alloc gives raw memory and runs no C++ constructor for
    // members. The box owns the vector and deletes it when freed.
    std::vector<std::string>* heard;
};
t_class* s_storage = nullptr;

void* storage_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    auto* x = static_cast<Storage*>(object_alloc(s_storage));
    t_atom a;
    atom_setobj(&a, d);
    if (!x || jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN, 1, &a) != QOR_ERR_NONE) {
        if (x)
            object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // Made after the box part has succeeded and before the box is announced as ready, so that no
    // message finds it missing.
    x->heard = new std::vector<std::string>;
    jbox_ready(&x->b);
    return x;
}

void storage_free(Storage* x)
{
    delete x->heard;
    jbox_free(&x->b);
}

// One handler serves "store", "int" and "delete"; the selector it was called with becomes the
// first word of the line, as in "store 5".
void storage_any(Storage* x, t_symbol* s, long ac, t_atom* av)
{
    std::string line = s->s_name;
    for (long i = 0; i < ac; ++i)
        line += " " + std::to_string(atom_getlong(av + i));
    x->heard->push_back(line);
}

// Reports slots 4 and 9 whatever was stored before. The list is allocated anew for each call and
// not kept here, so it is left to the caller.
void* storage_usedslotlist(Storage*, long* count, t_atom** slots)
{
    *count = 2;
    *slots = reinterpret_cast<t_atom*>(sysmem_newptr(2 * sizeof(t_atom)));
    atom_setlong(*slots, 4);
    atom_setlong(*slots + 1, 9);
    return nullptr;
}

// A box's mouse method, called as the view calls it.
QOR_CALLS_PLUGIN void call_mouse(t_object* box, const char* what, t_object* view, t_pt pt, long mods)
{
    using mouse_fn = void (*)(t_object*, t_object*, t_pt, long);
    // The lookup gives null for a missing method. The assertion then leaves this helper but not
    // the test that called it.
    method m = zgetfn(box, gensym(what));
    ASSERT_TRUE(m) << what;
    // The point is a structure passed by value, so the method has to be called through its exact
    // signature and not through the generic method type.
    qor::fn_cast<mouse_fn>(m)(box, view, pt, mods);
}

std::string to_json(t_dictionary* d)
{
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    // Copied into a string while the writer is still alive; no output gives an empty text.
    std::string text = h && *h ? *h : "";
    object_free(w);
    return text;
}

// Fixture that registers the three test classes once, gives each test an empty patcher, and keeps
// a list of every patcher made or loaded so that all are freed at the end.
class Preset : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // The three classes are registered together, so the dial's pointer stands for all of them.
        if (!s_dial) {
            t_class* c = class_new("ptest_dial", as_method(dial_new), as_method(dial_free), sizeof(Dial), nullptr,
                                   A_GIMME, 0);
            // Makes the constructor receive the box's dictionary, which dial_new picks out of its
            // arguments.
            c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
            jbox_initclass(c, 0);
            class_addmethod(c, as_method(dial_int), "int", A_LONG, 0);
            class_addmethod(c, as_method(dial_preset), "preset", 0);
            class_register(gensym("box"), c);
            s_dial = c;
            // Registered among the box classes so that an object box can find it by its text, yet
            // without the box set-up, since it is no interface box.
            c = class_new("ptest_keeper", as_method(keeper_new), nullptr, sizeof(Keeper), nullptr, A_GIMME, 0);
            class_addmethod(c, as_method(keeper_preset), "preset", 0);
            class_register(gensym("box"), c);
            s_keeper = c;
            c = class_new("ptest_storage", as_method(storage_new), as_method(storage_free), sizeof(Storage), nullptr,
                          A_GIMME, 0);
            c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
            jbox_initclass(c, 0);
            for (const char* m : {"store", "int", "delete"})
                class_addmethod(c, as_method(storage_any), m, A_GIMME, 0);
            class_addmethod(c, as_method(storage_usedslotlist), "usedslotlist", A_CANT, 0);
            class_register(gensym("box"), c);
            s_storage = c;
        }
        p = keep(newPatcher());
    }
    void TearDown() override
    {
        // Frees the patchers, including reloaded ones. Tests must not free a patcher that went
        // through keep.
        for (t_jpatcher* q : made)
            object_free(q);
    }
    // Takes over the patcher for the tear-down and hands it back. Null passes through unrecorded,
    // so a failed load can be given to it directly.
    t_jpatcher* keep(t_jpatcher* q)
    {
        if (q)
            made.push_back(q);
        return q;
    }
    // The size of 100 by 40 is the one the grid and mouse tests compute with.
    t_jpreset* preset(t_jpatcher* q, const char* attrs = "")
    {
        return reinterpret_cast<t_jpreset*>(
            newobject_sprintf(&q->p_ob, "@qorclass preset @patching_rect 10 10 100 40 %s", attrs));
    }
    Dial* dial(t_jpatcher* q, double y)
    {
        return reinterpret_cast<Dial*>(newobject_sprintf(&q->p_ob, "@qorclass ptest_dial @patching_rect 200 %g 40 20", y));
    }
    std::string save(t_jpatcher* q)
    {
        t_dictionary* d = dictionary_new();
        EXPECT_EQ(jpatcher_appendtodictionary(q, d), QOR_ERR_NONE);
        std::string text = to_json(d);
        object_free(d);
        return text;
    }
    // Builds a new patcher from saved text, as opening a file would. The dictionary is needed just
    // while the patcher is constructed and is freed straight after.
    t_jpatcher* load(const std::string& json)
    {
        t_dictionary* d = dictionary_fromjson(json.c_str());
        EXPECT_TRUE(d) << json;
        if (!d)
            return nullptr;
        t_atom a;
        atom_setobj(&a, d);
        auto* q = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
        object_free(d);
        return keep(q);
    }
    // Picks the boxes of one class. The cast is unchecked, so the type given must be the structure
    // that belongs to the class given.
    template <typename T>
    static std::vector<T*> boxesOf(t_jpatcher* q, t_class* c)
    {
        std::vector<T*> out;
        // oldest first: the list runs from the back, the oldest box, to the front
        for (long i = 0; i < linklist_getsize(q->p_boxes); ++i) {
            auto* o = static_cast<t_object*>(linklist_getindex(q->p_boxes, i));
            if (object_class(o) == c)
                out.push_back(reinterpret_cast<T*>(o));
        }
        return out;
    }
    // Sends one whole number as a typed message, so it goes through the same argument handling as
    // a message from a patch.
    static void send(t_object* x, const char* selector, t_atom_long n)
    {
        t_atom a;
        atom_setlong(&a, n);
        object_method_typed(x, gensym(selector), 1, &a, nullptr);
    }
    static std::vector<t_atom_long> values(const std::vector<Dial*>& dials)
    {
        std::vector<t_atom_long> v;
        for (Dial* d : dials)
            v.push_back(d->value);
        return v;
    }

    t_jpatcher* p = nullptr;
    std::vector<t_jpatcher*> made;
};

TEST_F(Preset, ThreeBoxesRecallTheirStatesAfterASaveAndReload)
{
    t_jpreset* x = preset(p);
    ASSERT_TRUE(x);
    std::vector<Dial*> dials {dial(p, 10), dial(p, 40), dial(p, 70)};
    for (Dial* d : dials)
        ASSERT_TRUE(d);
    // Writes the values directly, without messages, so the dials change and the preset box learns
    // of it at the next store.
    auto set = [&](std::vector<t_atom_long> v) {
        for (size_t i = 0; i < dials.size(); ++i)
            dials[i]->value = v[i];
    };
    set({1, 2, 3});
    // Slots 1 and 2 hold different values for all three dials, so a mix-up between slots or
    // between boxes would show in the recall.
    send(&x->b.b_ob, "store", 1);
    set({40, 50, 60});
    send(&x->b.b_ob, "store", 2);
    set({0, 0, 0});

    // The dials do not save their value and start at 0 when loaded, so numbers that come back can
    // have come from the slots alone.
    t_jpatcher* q = load(save(p));
    ASSERT_TRUE(q);
    std::vector<t_jpreset*> presets = boxesOf<t_jpreset>(q, jpreset_class());
    std::vector<Dial*> loaded = boxesOf<Dial>(q, s_dial);
    ASSERT_EQ(presets.size(), 1u);
    ASSERT_EQ(loaded.size(), 3u);
    t_jpreset* y = presets[0];
    EXPECT_EQ(jpreset_isstored(y, 1), 1);
    EXPECT_EQ(jpreset_isstored(y, 2), 1);
    EXPECT_EQ(jpreset_isstored(y, 3), 0);

    // Recalling goes by the box ids inside the slot data, and these must lead to the boxes of the
    // loaded patcher, not to the originals.
    send(&y->b.b_ob, "int", 1);
    EXPECT_EQ(values(loaded), (std::vector<t_atom_long> {1, 2, 3}));
    send(&y->b.b_ob, "int", 2);
    EXPECT_EQ(values(loaded), (std::vector<t_atom_long> {40, 50, 60}));
    EXPECT_EQ(y->current, 2);
    // the original boxes were not touched by the copy's recall
    EXPECT_EQ(values(dials), (std::vector<t_atom_long> {0, 0, 0}));

    // saving the reloaded patcher again gives the same slots
    t_jpatcher* r = load(save(q));
    ASSERT_TRUE(r);
    std::vector<Dial*> again = boxesOf<Dial>(r, s_dial);
    send(&boxesOf<t_jpreset>(r, jpreset_class())[0]->b.b_ob, "int", 1);
    EXPECT_EQ(values(again), (std::vector<t_atom_long> {1, 2, 3}));
}

TEST_F(Preset, ADeletedBoxIsSkippedAndTheOthersRecall)
{
    t_jpreset* x = preset(p);
    std::vector<Dial*> dials {dial(p, 10), dial(p, 40), dial(p, 70)};
    // The dials hold 7, 8 and 9 from top to bottom.
    for (size_t i = 0; i < dials.size(); ++i)
        dials[i]->value = static_cast<t_atom_long>(i + 7);
    send(&x->b.b_ob, "store", 3);
    // Saved before the deletion, so the text still describes all three dials.
    const std::string text = save(p);
    // delete the middle box before recalling, in the live patcher and after a reload
    object_free(dials[1]);
    for (Dial* d : {dials[0], dials[2]})
        d->value = 0;
    // The slot still holds a message for the freed middle dial. It has to be passed over without
    // ending the recall, or the third dial would stay at 0.
    send(&x->b.b_ob, "int", 3);
    EXPECT_EQ(dials[0]->value, 7);
    EXPECT_EQ(dials[2]->value, 9);

    t_jpatcher* q = load(text);
    std::vector<Dial*> loaded = boxesOf<Dial>(q, s_dial);
    ASSERT_EQ(loaded.size(), 3u);
    // This time the oldest box goes, so the very first message of the slot has no receiver.
    object_free(loaded[0]);
    t_jpreset* y = boxesOf<t_jpreset>(q, jpreset_class())[0];
    send(&y->b.b_ob, "int", 3);
    EXPECT_EQ(loaded[1]->value, 8);
    EXPECT_EQ(loaded[2]->value, 9);
}

TEST_F(Preset, IncludeAndExcludeOutletsChooseWhoIsAsked)
{
    t_jpreset* x = preset(p);
    Dial* a = dial(p, 10);
    Dial* b = dial(p, 40);
    Dial* c = dial(p, 70);
    // an object box answering "preset" is never asked in the walk
    t_object* pk = newobject_sprintf(&p->p_ob, "@qorclass newobj @text ptest_keeper @patching_rect 300 10 50 20");
    ASSERT_TRUE(pk);
    // The box and the object inside it are two things: cords go to pk, while the count of
    // questions is kept by the keeper.
    auto* keeper = reinterpret_cast<Keeper*>(jbox_get_object(pk));
    ASSERT_TRUE(keeper && object_class(keeper) == s_keeper);

    // nothing connected: every interface box that answers
    send(&x->b.b_ob, "store", 1);
    EXPECT_EQ(a->presets, 1);
    EXPECT_EQ(b->presets, 1);
    EXPECT_EQ(c->presets, 1);
    t_atom* av = nullptr;
    EXPECT_EQ(jpreset_slotatoms(x, 1, &av), 15) << "three messages of five atoms, none from the object box";
    EXPECT_EQ(keeper->presets, 0);

    // the exclude outlet (2) takes b out
    ASSERT_EQ(jpatcher_connectobj(p, &x->b.b_ob, 2, &b->b.b_ob, 0, 1, 0, 0), 0);
    // Nothing is connected to the include outlet yet, so the walk still goes over all interface
    // boxes and leaves out b alone: a and c reach 2, b stays at 1.
    send(&x->b.b_ob, "store", 2);
    EXPECT_EQ(a->presets, 2);
    EXPECT_EQ(b->presets, 1);
    EXPECT_EQ(c->presets, 2);

    // the include outlet (0): only what is connected, object boxes too
    ASSERT_EQ(jpatcher_connectobj(p, &x->b.b_ob, 0, &c->b.b_ob, 0, 1, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, &x->b.b_ob, 0, pk, 0, 1, 0, 0), 0);
    // With the include outlet in use the walk is dropped altogether. The first dial is no longer
    // asked, although nothing excludes it.
    send(&x->b.b_ob, "store", 3);
    EXPECT_EQ(a->presets, 2);
    EXPECT_EQ(c->presets, 3);
    const long n = jpreset_slotatoms(x, 3, &av);
    ASSERT_EQ(n, 5 + 6) << "the dial's int and the keeper's message";
    EXPECT_EQ(keeper->presets, 1);
    // the keeper's message comes back at recall
    long at = atom_getlong(av) == 5 ? 5 : 0;
    // The order of the two messages is not assumed: if the first length is 5, the dial's message
    // comes first and the keeper's starts at 5, otherwise it starts at 0. Past its length, the id
    // and the class name, the keeper's own symbol stands at offset 3.
    EXPECT_EQ(atom_getlong(av + at), 6);
    EXPECT_EQ(atom_getsym(av + at + 3), gensym("keep"));
    EXPECT_EQ(atom_getlong(av + at + 4), 4);
    EXPECT_DOUBLE_EQ(atom_getfloat(av + at + 5), 2.5);
}

TEST_F(Preset, StoreClearAndBangFollowTheCurrentSlot)
{
    t_jpreset* x = preset(p);
    Dial* a = dial(p, 10);
    a->value = 5;
    send(&x->b.b_ob, "store", 0);   // no current slot: slot 1 becomes current
    EXPECT_EQ(x->current, 1);
    EXPECT_EQ(jpreset_isstored(x, 1), 1);
    a->value = 0;
    // A bang recalls the current slot, which the store above has made slot 1.
    object_method(&x->b.b_ob, gensym("bang"));
    EXPECT_EQ(a->value, 5);

    send(&x->b.b_ob, "clear", 0);   // clears the current slot and forgets it
    EXPECT_EQ(jpreset_isstored(x, 1), 0);
    EXPECT_EQ(x->current, 0);
    a->value = 3;
    // With no current slot a bang does nothing, so the 3 stays.
    object_method(&x->b.b_ob, gensym("bang"));
    EXPECT_EQ(a->value, 3);

    // out of range: nothing happens
    for (t_atom_long n : {2049, -1, -5}) {
        send(&x->b.b_ob, "store", n);
        // The list still has one entry: clearing slot 1 emptied it without taking it out, and the
        // refused numbers added none.
        EXPECT_EQ(x->slots ? linklist_getsize(x->slots) : 0, 1) << n;
    }
    // The highest slot number that is accepted; 2049 was refused above.
    send(&x->b.b_ob, "store", 2048);
    EXPECT_EQ(jpreset_isstored(x, 2048), 1);
    // For "clear" -1 is a valid argument that reaches slot 2048, while "store" ignores it.
    send(&x->b.b_ob, "clear", -1);
    EXPECT_EQ(jpreset_isstored(x, 2048), 0);
}

TEST_F(Preset, GridMapsPointsToTheNearestBubble)
{
    t_jpreset* x = preset(p);
    const t_jpreset_grid g = jpreset_grid(x, 100, 40);
    // Slots run along the rows from 1, so with 8 columns a slot is 8 times the full rows above it
    // plus its column. The point (50, 20) lies in the second row at the fourth column, which is 8
    // + 4 = 12, and the last place is 3 times 8 = 24. A point outside, such as (-10, -10), goes to
    // the nearest slot, here 1.
    EXPECT_EQ(g.columns, 8);
    EXPECT_EQ(g.rows, 3);
    struct Case {
        double x, y;
        t_atom_long slot;
    };
    for (Case c : {Case {50, 20, 12}, Case {0, 0, 1}, Case {-10, -10, 1}, Case {99, 0, 8}, Case {99, 39, 24},
                   Case {4, 16, 9}})
        EXPECT_EQ(jpreset_slotatpoint(x, 100, 40, c.x, c.y), c.slot) << c.x << "," << c.y;
}

TEST_F(Preset, SlotDataThatRunsPastItsEndIsNotFollowed)
{
    // saved slot data from a file: lengths of 0, too short and past the end
    Dial* d = dial(p, 10);
    ASSERT_TRUE(d);
    // The same id is written into the slot data and into the loaded dial, so a message that was
    // wrongly followed would find its receiver and change it.
    const std::string id = d->b.b_id->s_name;
    // Each message starts with its own length, and a proper one here would say 5. A 0 would never
    // move on, 2 ends before the selector, and 9 reaches past the five atoms. In the last case the
    // second message starts at index 4, and adding its length to 4 would overflow a signed 64-bit
    // number.
    const char* cases[] = {
        "[0, \"%s\", \"ptest_dial\", \"int\", 9]",
        "[2, \"%s\", \"ptest_dial\", \"int\", 9]",
        "[9, \"%s\", \"ptest_dial\", \"int\", 9]",
        // a length as large as a long gets, after a first message
        "[4, \"x\", \"y\", \"z\", 9223372036854775807, \"%s\", \"ptest_dial\", \"int\", 9]",
    };
    for (const char* data : cases) {
        char text[256];
        snprintf(text, sizeof text, data, id.c_str());
        const std::string json = std::string(R"({"patcher":{"boxes":[{"box":{"qorclass":"preset","patching_rect":[0,0,100,40],"id":"obj-90","preset_data":[{"number":1,"data":)") +
                                 text + R"(}]}},{"box":{"qorclass":"ptest_dial","patching_rect":[0,50,40,20],"id":")" +
                                 id + R"("}}],"lines":[]}})";
        t_jpatcher* q = load(json);
        ASSERT_TRUE(q) << data;
        std::vector<t_jpreset*> presets = boxesOf<t_jpreset>(q, jpreset_class());
        ASSERT_EQ(presets.size(), 1u) << data;
        std::vector<Dial*> dials = boxesOf<Dial>(q, s_dial);
        ASSERT_EQ(dials.size(), 1u);
        send(&presets[0]->b.b_ob, "int", 1);   // must neither loop nor read past the atoms
        // A dial starts at 0, so a 9 here would mean that the bad message was delivered.
        EXPECT_EQ(dials[0]->value, 0) << data;
        // The slot still becomes the current one, although none of its data could be used.
        EXPECT_EQ(presets[0]->current, 1) << data;
    }
    // slot numbers outside 1..2048 are ignored
    t_jpatcher* q = load(R"({"patcher":{"boxes":[{"box":{"qorclass":"preset","patching_rect":[0,0,100,40],"id":"obj-1",)"
                         R"("preset_data":[{"number":-3,"data":[1]},{"number":5000,"data":[1]},{"number":2,"data":[4,"x","y","z"]}]}}],"lines":[]}})");
    t_jpreset* y = boxesOf<t_jpreset>(q, jpreset_class())[0];
    // The numbers -3 and 5000 add nothing; the length of two goes with slot 2, the highest number
    // accepted.
    EXPECT_EQ(linklist_getsize(y->slots), 2);
    EXPECT_EQ(jpreset_isstored(y, 2), 1);
}

TEST_F(Preset, ShiftClickStoresOnReleaseAndClickRecalls)
{
    t_jpreset* x = preset(p);
    Dial* a = dial(p, 10);
    a->value = 11;
    // The view is passed as null, so the clicks work on the box alone without a window.
    auto mouse = [&](const char* what, t_pt pt, long mods) { call_mouse(&x->b.b_ob, what, nullptr, pt, mods); };
    const t_pt slot12 {50, 20};
    mouse("mousedown", slot12, 2);
    // Pressing with shift just arms the slot. Nothing is stored until the release, which is why
    // the stored state is checked on both sides of it.
    EXPECT_EQ(jpreset_getstate(x, 12), JPRESET_CLICKED) << "an armed empty slot shows as clicked";
    EXPECT_EQ(jpreset_isstored(x, 12), 0);
    mouse("mouseup", slot12, 2);
    EXPECT_EQ(jpreset_isstored(x, 12), 1);
    EXPECT_EQ(jpreset_getstate(x, 12), JPRESET_STORED);

    a->value = 0;
    // A plain click recalls on the press already: the value is back at 11 before the button is let
    // go.
    mouse("mousedown", slot12, 0);
    EXPECT_EQ(a->value, 11);
    mouse("mouseup", slot12, 0);
    // After the release the slot shows as active, since the recall made it the current one.
    EXPECT_EQ(jpreset_getstate(x, 12), JPRESET_ACTIVE);
    // shift-option-click clears
    mouse("mousedown", slot12, 2 | 8);
    EXPECT_EQ(jpreset_isstored(x, 12), 0);
}

// Hears the numbers out of one of the preset box's outlets.
struct NumberCatcher {
    // A bare object without a box, which is joined to an outlet directly and not by a patch cord.
    t_object ob;
    const char* what;
};
void catcher_int(NumberCatcher* x, t_atom_long n)
{
    presetEvents().push_back(std::string(x->what) + " " + std::to_string(n));
}
NumberCatcher* catcher(const char* what)
{
    static t_class* c = nullptr;
    // Registered on the first use and kept, as registering belongs to the process and not to a
    // single test.
    if (!c) {
        c = class_new("ptest_presetcatcher", nullptr, nullptr, sizeof(NumberCatcher), nullptr, 0);
        class_addmethod(c, as_method(catcher_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), c);
    }
    auto* x = static_cast<NumberCatcher*>(object_alloc(c));
    // Keeps the pointer and not a copy, so the text has to outlive the catcher; the tests pass
    // string literals.
    x->what = what;
    return x;
}

TEST_F(Preset, RecallSendsTheValuesThenTheNumberAndStoresTellTheirNumber)
{
    t_jpreset* x = preset(p);
    Dial* a = dial(p, 10);
    Dial* b = dial(p, 40);
    NumberCatcher* recalled = catcher("recalled");
    NumberCatcher* stored = catcher("stored");
    // Outlet 1 gives the number of a recalled slot and outlet 3 the number of a stored one.
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(jbox_getoutlet(&x->b, 1)), recalled), 0);
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(jbox_getoutlet(&x->b, 3)), stored), 0);
    a->value = 5;
    b->value = 7;
    send(&x->b.b_ob, "store", 1);
    presetEvents().clear();
    send(&x->b.b_ob, "int", 1);
    // The number comes after every box has its value, so whatever hangs on that outlet can count
    // on the recall being complete.
    EXPECT_EQ(presetEvents(), (std::vector<std::string> {"int 5", "int 7", "recalled 1"}));
    presetEvents().clear();
    send(&x->b.b_ob, "int", 9);
    EXPECT_TRUE(presetEvents().empty()) << "an empty slot recalls nothing and says nothing";

    // with the include outlet connected to one box, "store" asks only that box
    ASSERT_EQ(jpatcher_connectobj(p, &x->b.b_ob, 0, &b->b.b_ob, 0, 1, 0, 0), 0);
    // The counts so far are remembered, as the first store has already asked both dials.
    const long askedA = a->presets, askedB = b->presets;
    send(&x->b.b_ob, "store", 2);
    EXPECT_EQ(a->presets, askedA);
    EXPECT_EQ(b->presets, askedB + 1);
    t_atom* av = nullptr;
    // The dial that was asked contributes its five atoms and the other one none.
    EXPECT_EQ(jpreset_slotatoms(x, 2, &av), 5) << "one message";

    // a shift-click stores the slot on release and tells its number
    presetEvents().clear();
    const t_pt slot12 {50, 20};
    call_mouse(&x->b.b_ob, "mousedown", nullptr, slot12, 2);
    EXPECT_TRUE(presetEvents().empty()) << "nothing before the release";
    call_mouse(&x->b.b_ob, "mouseup", nullptr, slot12, 2);
    EXPECT_EQ(presetEvents(), (std::vector<std::string> {"stored 12"}));
    EXPECT_EQ(jpreset_isstored(x, 12), 1);
    // The catchers are taken off the outlets before they are freed, because the preset box lives
    // on until the tear-down and would be left with dead receivers.
    outlet_rm(static_cast<t_outlet*>(jbox_getoutlet(&x->b, 1)), recalled);
    outlet_rm(static_cast<t_outlet*>(jbox_getoutlet(&x->b, 3)), stored);
    object_free(recalled);
    object_free(stored);
}

TEST_F(Preset, ABoundStorageBoxKeepsTheSlots)
{
    // The storage box carries the scripting name that the preset box is given below, and it is
    // made first.
    auto* st = reinterpret_cast<Storage*>(
        newobject_sprintf(&p->p_ob, "@qorclass ptest_storage @varname store1 @patching_rect 300 10 40 20"));
    ASSERT_TRUE(st);
    t_jpreset* x = preset(p, "@pattrstorage store1");
    ASSERT_TRUE(x);
    sched_dequeue();   // the binding waits for the low-priority queue
    EXPECT_EQ(x->storage, &st->b.b_ob);
    EXPECT_EQ(jpreset_isstored(x, 4), 1) << "the storage's used slots show as stored";
    EXPECT_EQ(jpreset_isstored(x, 9), 1);

    send(&x->b.b_ob, "store", 5);
    // The storage goes on reporting just 4 and 9, so the mark on slot 5 comes from the preset box
    // itself.
    EXPECT_EQ(jpreset_isstored(x, 5), 1);
    send(&x->b.b_ob, "int", 5);
    send(&x->b.b_ob, "clear", 5);
    // Messages are passed on under the same selector, except "clear", which the storage hears as
    // "delete".
    EXPECT_EQ(*st->heard, (std::vector<std::string> {"store 5", "int 5", "delete 5"}));

    // saved: only the storage's name
    const std::string text = save(p);
    EXPECT_NE(text.find("\"pattrstorage\" : \"store1\""), std::string::npos) << text;
    // The slots belong to the storage, so the preset box must not write slot data of its own.
    EXPECT_EQ(text.find("preset_data"), std::string::npos);
}

}  // namespace

