// The inspector box: made only from a dictionary naming the inspected objects;
// an interface box gives box-attribute rows only; an object box gives rows of
// the box and of the object it holds, the box's row winning a shared name;
// the "attrname" column follows attrvisible; the row insets follow at once;
// the data view reaches the cells and draws them in a view; through the box's messages; a freed
// inspected object empties the table. Inspectors live in a window patcher,
// which frees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../dataview/dataview_test_view.h"
#include "jpatcherlib/inspector/attreditor.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "patcher_test_support.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jdataview.h"

using namespace ptest;

namespace {

// Builds inspector boxes through the same "newobject" message a patcher takes and checks the rows,
// columns, insets, drawing and clipboard text that come out. The fixture keeps two patchers: p
// holds the inspected boxes and win holds the inspectors. Its inspector() helper first offers the
// object pointers, then writes them as numbers into a box dictionary, and the tests read the row
// table and data view of the box that results. Held is the small class used where a box must hold
// an object with attributes of its own.
struct Held {
    t_object ob;
    t_atom_long size;
    t_atom_long level;
    t_symbol* hint;
};

// Kept for the whole test process, so that the class is registered once while jinspector_setup()
// runs before each test.
t_class* s_held = nullptr;

void* held_new(t_symbol*, long, t_atom*)
{
    return object_alloc(s_held);
}

void jinspector_setup()
{
    // Runs on each call, ahead of the guard; just the registration of the held class below is
    // skipped on later calls.
    jinspector_defineclasses();
    if (s_held)
        return;
    t_class* c = class_new("inspt_held", as_method(held_new), nullptr, sizeof(Held), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Held, size)));
    class_addattr(c, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, offsetof(Held, level)));
    // Unlike "level", this name is also an attribute of the box around the object, which gives the
    // shared-name test its clash.
    class_addattr(c, attr_offset_new("hint", gensym("symbol"), 0, nullptr, nullptr, offsetof(Held, hint)));
    class_register(gensym("box"), c);
    s_held = c;
}

// Tests should make inspectors through inspector(), which puts them in win, and inspected boxes in
// p, because TearDown() relies on that split.
class InspectorBox : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        jinspector_setup();
        p = newPatcher();
        win = newPatcher();
    }
    void TearDown() override
    {
        // The inspectors go first, while the objects they watch still exist; the inspected boxes
        // in p go after them.
        object_free(win);
        object_free(p);
    }
    // An inspector box in its own patcher, over the given objects.
    t_jinspector* inspector(std::vector<void*> objects, const char* extra = nullptr, bool withlist = true,
                            bool offer = true)
    {
        if (offer) {
            std::vector<t_object*> o;
            for (void* v : objects)
                o.push_back(static_cast<t_object*>(v));
            jinspector_offerinspectees(static_cast<long>(o.size()), o.data());
        }
        t_dictionary* d = dictionary_new();
        if (withlist) {
            std::vector<t_atom> at(objects.size());
            // The dictionary carries the object pointers as plain integers, which is why the
            // separate offer above is needed before they count as objects.
            for (size_t i = 0; i < objects.size(); ++i)
                atom_setlong(&at[i], reinterpret_cast<t_ptr_int>(objects[i]));
            dictionary_appendatoms(d, gensym("inspectees"), static_cast<long>(at.size()), at.data());
        }
        t_atom r[4];
        // The first two values are 0 and the last two 200, so the rectangle is 0 0 200 200.
        for (int i = 0; i < 4; ++i)
            atom_setfloat(r + i, i < 2 ? 0. : 200.);
        dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
        if (extra)
            dictionary_appendlong(d, gensym(extra), 1);
        dictionary_appendsym(d, gensym("qorclass"), gensym("inspector"));
        t_dictionary* wrapper = dictionary_new();
        dictionary_appenddictionary(wrapper, gensym("box"), reinterpret_cast<t_object*>(d));
        t_atom a, rv;
        atom_setobj(&a, wrapper);
        // Cleared first, so that a failed creation reads back as null instead of an uninitialised
        // atom.
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(win, gensym("newobject"), 1, &a, &rv);
        // Only the wrapper is freed here, since d went into it as its "box" entry. This must come
        // after the newobject call has read the dictionary.
        object_free(wrapper);
        auto* x = static_cast<t_jinspector*>(atom_getobj(&rv));
        // A null result and a box of some other class both count as failure, so callers test a
        // single pointer.
        return x && object_classname(x) == gensym("inspector") ? x : nullptr;
    }
    // Makes a "newobj" box in p whose text names the object to hold. The text goes into the JSON
    // unescaped, and together with the rest it must fit in 256 bytes.
    t_jbox* objectbox(const char* text)
    {
        char json[256];
        std::snprintf(json, sizeof json,
                      R"({"box":{"qorclass":"newobj","text":"%s","patching_rect":[10.0,10.0,80.0,22.0]}})", text);
        return ptest::boxFromJson(p, json);
    }
    t_attreditor* row(t_jinspector* x, const char* name)
    {
        // Stays null when the lookup finds nothing, so tests can check for an absent row as well
        // as a present one.
        t_object* r = nullptr;
        hashtab_lookup(x->rows, gensym(name), &r);
        return reinterpret_cast<t_attreditor*>(r);
    }
    t_jpatcher* p = nullptr;
    t_jpatcher* win = nullptr;
};

TEST_F(InspectorBox, NeedsItsListOfObjects)
{
    t_jbox* ui = newBox(p, "ptest_ui", {10, 10, 40, 20});
    // The object is offered as usual here, so the missing "inspectees" key is the one reason for
    // the refusal.
    EXPECT_EQ(inspector({ui}, nullptr, false), nullptr);
}

// Numbers in a box dictionary name objects only when the code making the box
// offered them: a box read from a file cannot reach arbitrary memory, and an
// offer is used up by the box it was made for.
TEST_F(InspectorBox, TakesOnlyOfferedObjects)
{
    t_jbox* ui = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_jbox* other = newBox(p, "ptest_ui", {10, 60, 40, 20});
    struct Case {
        const char* what;
        std::vector<t_object*> offer;
        long expected;
    } cases[] = {
        {"no offer", {}, 0},
        {"another object offered", {&other->b_ob}, 0},
        {"offered", {&ui->b_ob}, 1},
    };
    for (const Case& k : cases) {
        jinspector_offerinspectees(static_cast<long>(k.offer.size()), const_cast<t_object**>(k.offer.data()));
        // The last argument turns off the helper's own offer, which would otherwise make ui
        // acceptable in each case.
        t_jinspector* x = inspector({ui}, nullptr, true, false);
        // A refused number does not stop the box from being made: it exists with an empty object
        // list, unlike the box without any list.
        ASSERT_TRUE(x) << k.what;
        ASSERT_TRUE(x->objects) << k.what;
        EXPECT_EQ(x->objects->count, k.expected) << k.what;
        if (k.expected == 0) {
            EXPECT_EQ(hashtab_getsize(x->rows), 0) << k.what;
        }
    }
    // The offer was used up by the last box.
    t_jinspector* again = inspector({ui}, nullptr, true, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->objects->count, 0);
    // A number that is not an object at all.
    t_jinspector* wild = inspector({reinterpret_cast<void*>(static_cast<t_ptr_int>(0x1234))}, nullptr, true, false);
    ASSERT_TRUE(wild);
    EXPECT_EQ(wild->objects->count, 0);
}

TEST_F(InspectorBox, InterfaceBoxGivesBoxRowsOnly)
{
    t_jbox* ui = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_jinspector* x = inspector({ui});
    ASSERT_TRUE(x);
    // A null inner list means that there is no held object to inspect beside the box.
    EXPECT_EQ(x->inner, nullptr);
    long n = 0;
    t_symbol** names = nullptr;
    objectlist_getcommonboxattributes(x->objects, &n, &names);
    // The names array belongs to the caller; the test needs just the count n from it.
    sysmem_freeptr(names);
    // Without this, an empty attribute list and an empty table would agree and the next two checks
    // would pass on nothing.
    EXPECT_GT(n, 0);
    EXPECT_EQ(hashtab_getsize(x->rows), n);
    EXPECT_EQ(jdataview_getnumrows(x->dv), n);

    // The data view asks the box for its cells.
    t_attreditor* rect = row(x, "patching_rect");
    ASSERT_TRUE(rect);
    char text[64] = {0};
    // The row object itself is the row id that the data view passes around, so the attribute
    // editor goes in where the row is asked for.
    jdataview_getcelltext(x->dv, gensym("value"), rect, text, sizeof text);
    EXPECT_STREQ(text, "10. 10. 40. 20.");
    // The "attrvisible" attribute was not given, so the column exists but is hidden.
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(x->dv, gensym("attrname"))), 0);
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(x->dv, gensym("name"))), 1);
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(x->dv, gensym("value"))), 1);
}

TEST_F(InspectorBox, ObjectBoxGivesRowsOfBothListsBoxWinningSharedNames)
{
    t_jbox* b = objectbox("inspt_held");
    ASSERT_TRUE(b);
    t_jinspector* x = inspector({b});
    ASSERT_TRUE(x);
    ASSERT_TRUE(x->inner);
    EXPECT_EQ(x->inner->objects[0], jbox_get_object(&b->b_ob));
    ASSERT_TRUE(row(x, "level"));
    // The flag inner is 1 for a row that came from the held object and 0 for one that came from
    // the box.
    EXPECT_EQ(row(x, "level")->inner, 1);
    ASSERT_TRUE(row(x, "size"));
    EXPECT_EQ(row(x, "size")->inner, 1) << "the box's own size cannot be read";
    // Confirms that the box really offers "hint" too. Otherwise the check below would not be about
    // a shared name.
    ASSERT_TRUE(object_attr_inspectable(&b->b_ob, gensym("hint")));
    ASSERT_TRUE(row(x, "hint"));
    EXPECT_EQ(row(x, "hint")->inner, 0) << "both have it: the box's row";
    ASSERT_TRUE(row(x, "patching_rect"));
    EXPECT_EQ(row(x, "patching_rect")->inner, 0);
    // A name present in both lists must give one table row, not two, so both counts agree.
    EXPECT_EQ(jdataview_getnumrows(x->dv), hashtab_getsize(x->rows));
}

TEST_F(InspectorBox, ColumnsAndInsetsFollowTheAttributes)
{
    t_jbox* ui = newBox(p, "ptest_ui", {10, 10, 40, 20});
    // The extra name sets attrvisible to 1 in the creation dictionary, so the column is shown from
    // the start and not by a later change.
    t_jinspector* x = inspector({ui}, "attrvisible");
    ASSERT_TRUE(x);
    t_jcolumn* c = jdataview_getnamedcolumn(x->dv, gensym("attrname"));
    EXPECT_EQ(jcolumn_getvisible(c), 1);
    EXPECT_EQ(jcolumn_getwidth(c), 120);
    // The two insets get different values, 4 and 7, so a mix-up of top and bottom would show. They
    // are set one at a time, so setting the second must leave the first alone.
    object_attr_setlong(x, gensym("bottom_inset"), 4);
    object_attr_setlong(x, gensym("top_inset"), 7);
    long top = 0, bottom = 0;
    jdataview_getrowinset(x->dv, &top, &bottom);
    EXPECT_EQ(top, 7);
    EXPECT_EQ(bottom, 4);
}

TEST_F(InspectorBox, FreedObjectEmptiesTheTable)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_jbox* b = newBox(p, "ptest_ui", {10, 60, 40, 20});
    t_jinspector* x = inspector({a, b});
    ASSERT_TRUE(x);
    ASSERT_GT(jdataview_getnumrows(x->dv), 0);
    // Box b is deleted while it is being inspected. The table loses its rows even though a is
    // still there, and the object list shrinks from two to one.
    jpatcher_deleteobj(p, b);
    EXPECT_EQ(jdataview_getnumrows(x->dv), 0);
    ASSERT_EQ(x->objects->count, 1);
    EXPECT_EQ(x->objects->objects[0], &a->b_ob);

    // Rows come and go with attr_added / attr_deleted.
    object_addattr_parse(a, "extra", gensym("long"), 0, "3");
    // The attribute already exists on a; this message is what gives it a row. The count goes from
    // 0 to 1, so the rows dropped earlier do not come back with it.
    object_method(x, gensym("attr_added"), gensym("extra"));
    EXPECT_TRUE(row(x, "extra"));
    EXPECT_EQ(jdataview_getnumrows(x->dv), 1);
    // The test never removes the attribute from a, so the row must go because of the message
    // alone.
    object_method(x, gensym("attr_deleted"), gensym("extra"));
    EXPECT_EQ(row(x, "extra"), nullptr);
    EXPECT_EQ(jdataview_getnumrows(x->dv), 0);
}

TEST_F(InspectorBox, DrawsSettingsAndValuesInAView)
{
    // JUCE components need a message manager, so it is created before the view.
    juce::MessageManager::getInstance();
    t_jbox* ui = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_jinspector* x = inspector({ui});
    ASSERT_TRUE(x);
    dvtest::Shown shown(x->dv, 360, 240, &x->box.b_ob);
    ASSERT_TRUE(shown.view());
    EXPECT_EQ(shown.view()->getNumDisplayRows(), jdataview_getnumrows(x->dv));
    // Sorted by setting: the view's header says so and hands the sort to the
    // data view when the message loop runs; here it is handed over directly.
    t_jcolumn* namecol = jdataview_getnamedcolumn(x->dv, gensym("name"));
    EXPECT_EQ(shown.view()->getTable().getHeader().getSortColumnId(), static_cast<int>(jcolumn_getid(namecol)));
    jdataview_sort(x->dv, gensym("name"), 1);
    std::vector<std::string> order;
    t_jsection* sec = jdataview_getnthsection(x->dv, 0);
    for (long i = 0; i < jdataview_getnumrows(x->dv); ++i) {
        char name[128] = {0};
        jdataview_getcelltext(x->dv, gensym("name"), jdataview_id2row(x->dv, sec, i), name, sizeof name);
        order.push_back(name);
    }
    // An empty list would count as sorted, so it is ruled out first.
    ASSERT_FALSE(order.empty());
    // std::string compares by bytes, so capital letters come before small ones in the order
    // expected here.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << ::testing::PrintToString(order);
    juce::Image img = shown.render();
    {
        juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("inspector_box.png");
        // A JUCE file stream starts at the end of an existing file, so an old image is removed
        // first. No check below reads this file.
        f.deleteFile();
        juce::FileOutputStream out(f);
        juce::PNGImageFormat().writeImageToStream(img, out);
    }
    // Text in the setting column (left) and in the value column (right) of
    // the first rows, below the header.
    auto ink = [&](juce::Rectangle<int> r) {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int xx = r.getX(); xx < r.getRight(); ++xx)
                if (img.getPixelAt(xx, y).getBrightness() < 0.5f)
                    ++n;
        return n;
    };
    // This rectangle spans x 4 to 153 and y 24 to 113; the next one starts at x 170, which keeps
    // the two columns apart.
    EXPECT_GT(ink({4, 24, 150, 90}), 20);
    EXPECT_GT(ink({170, 24, 180, 90}), 20);
}

TEST_F(InspectorBox, CopyPutsTheSelectedAttributeOnTheClipboard)
{
    juce::MessageManager::getInstance();
    t_jbox* ui = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_jinspector* x = inspector({ui});
    ASSERT_TRUE(x);
    dvtest::Shown shown(x->dv, 360, 240, &x->box.b_ob);
    auto* clip = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("clipboard"), 0, nullptr));
    ASSERT_TRUE(clip);
    // Turns the clipboard's "patching_rect" entry into text, each number followed by a space. An
    // unreadable clipboard, no "attributes" dictionary or no such entry each give an empty string.
    auto clipped = [&]() -> std::string {
        t_dictionary* d = nullptr;
        if (clipboard_todictionary(clip, &d) != QOR_ERR_NONE || !d)
            return "";
        t_dictionary* attrs = nullptr;
        std::string out;
        if (dictionary_getdictionary(d, gensym("attributes"), reinterpret_cast<t_object**>(&attrs)) == QOR_ERR_NONE &&
            attrs) {
            long ac = 0;
            t_atom* av = nullptr;
            if (dictionary_getatoms(attrs, gensym("patching_rect"), &ac, &av) == QOR_ERR_NONE)
                for (long i = 0; i < ac; ++i)
                    out += std::to_string(static_cast<int>(atom_getfloat(av + i))) + " ";
        }
        // attrs was looked up inside d, so d is freed after the numbers have been copied into out.
        object_free(d);
        return out;
    };
    // Removes what an earlier test or program may have left, so that the empty result below is due
    // to jinspector_copy().
    object_method(clip, gensym("clear"));
    jinspector_copy(x);
    EXPECT_EQ(clipped(), "") << "no selected row: nothing";
    // Starts as a non-null pointer, so the null found afterwards proves that "getselected" wrote
    // to it.
    void* selected = &x->box;
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(x, gensym("getselected"), &selected)), -1);
    EXPECT_EQ(selected, nullptr);
    // The selection is made in the shown view, which is why the test needs a view before it can
    // copy anything.
    jdataview_selectcellinview(x->dv, &shown.pv->ob, gensym("name"), row(x, "patching_rect"));
    // A null return is the success result here, against -1 when no row was selected.
    EXPECT_EQ(object_method(x, gensym("getselected"), &selected), nullptr);
    EXPECT_EQ(selected, row(x, "patching_rect"));
    jinspector_copy(x);
    EXPECT_EQ(clipped(), "10 10 40 20 ");
    object_free(clip);
}

}  // namespace
