// The inspector window of one object: one per object, brought forward when
// asked again; its first rectangle from the object's "inspector_rect" (four
// pointers, zeros become 100, 100, 300, 400); title, clue class and common
// tab from the object's hooks; edits straight to the object; the tab
// remembered per class across windows; the font shared with the Font panel
// both ways; "showattrs" only where allowed; gone with its object.
#include <gtest/gtest.h>

#include "fresh_process.h"

#include <string>

#include "../dataview/dataview_test_view.h"

#include "jpatcherlib/inspector/attreditor.h"
#include "jpatcherlib/inspector/inspectorcontroller.h"
#include "jpatcherlib/inspector/jinspector_cells.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/jinspector_views.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/inspector/singleinspector.h"
#include "patcher_test_support.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jdataview.h"

using namespace ptest;

namespace {

struct Plain {
    t_object ob;
    t_atom_long level;
    double tint[4];
};

struct Hooked {
    t_object ob;
    t_atom_long level;
    t_symbol* myfont;
    double mysize;
    t_atom_long myface;
    t_atom_long added;
};

t_class* s_plain = nullptr;
t_class* s_hooked = nullptr;

void* plain_new(t_symbol*, long, t_atom*) { return object_alloc(s_plain); }
void* hooked_new(t_symbol*, long, t_atom*) { return object_alloc(s_hooked); }

void* h_rect(Hooked*, double* x, double* y, double* w, double* h)
{
    *x = 20;
    *y = 0;   // left 0: becomes 100
    *w = 640;
    (void)h;  // left 0: becomes 400
    return nullptr;
}

void* h_title(Hooked*, t_symbol** t)
{
    *t = gensym("Things To Set");
    return nullptr;
}

void* h_clue(Hooked*, t_symbol** c)
{
    *c = gensym("hookedclues");
    return nullptr;
}

void* h_fontattr(Hooked*, t_symbol** n, t_symbol** s, t_symbol** f)
{
    *n = gensym("myfont");
    *s = gensym("mysize");
    *f = gensym("myface");
    return nullptr;
}

void* h_tabname(Hooked*, t_symbol** n)
{
    *n = gensym("Fonts");
    return nullptr;
}

t_atom_long h_addattr_enable(Hooked*)
{
    return 1;
}

t_errorcode h_addattr(Hooked* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    object_addattr_parse(x, "extra", gensym("long"), 0, "5");
    ++x->added;
    atom_setsym(rv, gensym("extra"));
    return QOR_ERR_NONE;
}

void single_setup()
{
    setupClasses();
    jinspector_initclass();
    if (s_plain)
        return;
    t_class* c = class_new("insps_plain", as_method(plain_new), nullptr, sizeof(Plain), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, offsetof(Plain, level)));
    class_addattr(c, attr_offset_array_new("tint", gensym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(Plain, tint)));
    class_attr_addattr_parse(c, "tint", "style", gensym("symbol"), 0, "rgba");
    class_register(gensym("nobox"), c);
    s_plain = c;
    c = class_new("insps_hooked", as_method(hooked_new), nullptr, sizeof(Hooked), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, offsetof(Hooked, level)));
    class_addattr(c, attr_offset_new("myfont", gensym("symbol"), 0, nullptr, nullptr, offsetof(Hooked, myfont)));
    class_addattr(c, attr_offset_new("mysize", gensym("float64"), 0, nullptr, nullptr, offsetof(Hooked, mysize)));
    class_addattr(c, attr_offset_new("myface", gensym("long"), 0, nullptr, nullptr, offsetof(Hooked, myface)));
    class_addmethod(c, as_method(h_rect), "inspector_rect", A_CANT, 0);
    class_addmethod(c, as_method(h_title), "inspector_title", A_CANT, 0);
    class_addmethod(c, as_method(h_clue), "inspector_clueclass", A_CANT, 0);
    class_addmethod(c, as_method(h_fontattr), "inspector_fontattr", A_CANT, 0);
    class_addmethod(c, as_method(h_tabname), "inspector_getcommontabname", A_CANT, 0);
    class_addmethod(c, as_method(h_addattr_enable), "addattr_enable", A_CANT, 0);
    class_addmethod(c, as_method(h_addattr), "addattr", A_GIMMEBACK, 0);
    class_register(gensym("nobox"), c);
    s_hooked = c;
}

class SingleInspector : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        single_setup();
        jinspector_recent_clear();
    }
    void TearDown() override { singleinspector_freeall(); }
    static t_object* make(const char* cls)
    {
        return static_cast<t_object*>(object_new(gensym("nobox"), gensym(cls)));
    }
    static t_rect defrect(t_singleinspector* x)
    {
        t_rect r{};
        jpatcher_get_defrect(x->inspector_patcher, &r);
        return r;
    }
};

TEST_F(SingleInspector, OnePerObjectWithDefaultsWhenTheObjectSaysNothing)
{
    // the tab and place of a class's last inspector are remembered for the process's life
    QORTEST_IN_FRESH_PROCESS();
    t_object* o = make("insps_plain");
    t_singleinspector* x = singleinspector_new(o);
    ASSERT_TRUE(x);
    EXPECT_EQ(singleinspector_new(o), x) << "asked again: the same window";
    EXPECT_EQ(singleinspector_find(o), x);
    const t_rect r = defrect(x);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 100);
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 400);
    ASSERT_TRUE(x->inspector);
    EXPECT_EQ(x->inspector->boxtarget, 0) << "edits go straight to the object";
    EXPECT_EQ(x->inspector->objtype, 0);
    EXPECT_EQ(x->inspector->listener, &x->ob);
    EXPECT_EQ(object_attr_getsym(x->inspector_patcher, gensym("title")), gensym("inspector"));
    EXPECT_EQ(jinspector_viewname(x->inspector, 1), gensym("Color")) << "the default common tab";
    EXPECT_EQ(x->category, gensym("Basic"));
    // "Color" shows the attributes edited as colours
    singleinspector_change_category(x, gensym("Color"));
    ASSERT_EQ(jdataview_getnumrows(x->inspector->dv), 1);
    ASSERT_EQ(jdataview_numsections(x->inspector->dv), 2);
    t_jsection* section = jdataview_getnthsection(x->inspector->dv, 1);
    EXPECT_EQ(static_cast<t_attreditor*>(jdataview_id2row(x->inspector->dv, section, 0))->name, gensym("tint"));
    // edits reach the object at once
    t_object* row = nullptr;
    hashtab_lookup(x->inspector->rows, gensym("level"), &row);
    ASSERT_TRUE(row);
    t_atom v;
    atom_setlong(&v, 9);
    jinspector_value_beginchange(x->inspector, reinterpret_cast<t_attreditor*>(row));
    jinspector_value_setvalue(x->inspector, reinterpret_cast<t_attreditor*>(row), 1, &v);
    jinspector_value_endchange(x->inspector, reinterpret_cast<t_attreditor*>(row));
    EXPECT_EQ(object_attr_getlong(o, gensym("level")), 9);

    // Closing the window frees the inspector; the class's tab comes back in the next one.
    object_free(x->inspector_patcher);
    EXPECT_EQ(singleinspector_find(o), nullptr);
    t_object* other = make("insps_plain");
    t_singleinspector* y = singleinspector_new(other);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->category, gensym("Color"));
    EXPECT_EQ(y->inspector->view, JINSPECTOR_VIEW_CATEGORY);
    // The object going away takes its window with it.
    object_free(other);
    EXPECT_EQ(singleinspector_find(other), nullptr);
    object_free(o);
}

TEST_F(SingleInspector, TheObjectShapesItsWindow)
{
    t_object* o = make("insps_hooked");
    object_attr_setsym(o, gensym("myfont"), gensym("Courier"));
    object_attr_setfloat(o, gensym("mysize"), 13);
    t_singleinspector* x = singleinspector_new(o);
    ASSERT_TRUE(x && x->inspector);
    const t_rect r = defrect(x);
    EXPECT_EQ(r.x, 20);
    EXPECT_EQ(r.y, 100);
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 400);
    EXPECT_EQ(object_attr_getsym(x->inspector_patcher, gensym("title")), gensym("Things To Set"));
    EXPECT_EQ(x->inspector->clueclass, gensym("hookedclues"));
    EXPECT_EQ(x->inspector->cluelookupattr, 1);
    EXPECT_EQ(jinspector_viewname(x->inspector, 1), gensym("Fonts"));
    EXPECT_STREQ(inspector_tabstext(&x->ob)->s_name, "Basic Fonts Recent \"All \xe2\x96\xbc\"");

    // The object's font reaches the window's (the Font panel's) font ...
    EXPECT_EQ(x->fontname, gensym("Courier"));
    EXPECT_FLOAT_EQ(x->fontsize, 13);
    object_attr_setsym(o, gensym("myfont"), gensym("Menlo"));
    EXPECT_EQ(x->fontname, gensym("Menlo"));
    EXPECT_EQ(singleinspector_fontupdate(x, gensym("level")), 0) << "not a font attribute";
    EXPECT_EQ(singleinspector_fontupdate(x, gensym("fontsize")), 1);
    // ... and a font chosen in the panel goes to the object's attributes.
    object_attr_setsym(x, gensym("fontname"), gensym("Futura"));
    object_attr_setfloat(x, gensym("fontsize"), 20);
    object_attr_setlong(x, gensym("fontface"), 1);
    singleinspector_fontinfochanged(x);
    EXPECT_EQ(object_attr_getsym(o, gensym("myfont")), gensym("Futura"));
    EXPECT_EQ(object_attr_getfloat(o, gensym("mysize")), 20);
    EXPECT_EQ(object_attr_getlong(o, gensym("myface")), 1);

    // Commands: adding an attribute through the object; showattrs only when allowed.
    EXPECT_EQ(object_commandenabled(x, gensym("addattr_single")), 1);
    object_handlecommand(x, gensym("addattr_single"), 0, nullptr, nullptr);
    t_object* extra = nullptr;
    EXPECT_EQ(hashtab_lookup(x->inspector->rows, gensym("extra"), &extra), QOR_ERR_NONE);
    EXPECT_EQ(object_commandenabled(x, gensym("removeattr_single")), 0) << "no row selected, no hook";
    EXPECT_EQ(object_commandenabled(x, gensym("showattrs")), 0);
    x->canshowattrs = 1;
    EXPECT_EQ(object_commandenabled(x, gensym("showattrs")), 1);
    EXPECT_EQ(object_commandenabled(x, gensym("undo")), 0) << "not a patcher";
    EXPECT_EQ(object_commandenabled(x, gensym("loadskin")), 0) << "the object has no command_enable";
    object_free(o);
    EXPECT_EQ(singleinspector_find(o), nullptr);
}

// The window as the user meets it: its table drawn into an image shows the
// section of the object's class, a row per attribute with its label, and the
// colour attribute's swatch in its colour.
TEST_F(SingleInspector, TheTableDrawsItsRows)
{
    t_object* o = make("insps_plain");
    object_attr_setparse(o, gensym("tint"), "1. 0. 0. 1.");
    object_attr_setlong(o, gensym("level"), 42);
    t_singleinspector* x = singleinspector_new(o);
    ASSERT_TRUE(x && x->inspector);
    singleinspector_change_category(x, jinspector_allsym());
    ASSERT_EQ(jdataview_getnumrows(x->inspector->dv), 2);
    juce::Image img;
    {
        dvtest::Shown shown(x->inspector->dv, 300, 377, reinterpret_cast<t_object*>(x->inspector));
        ASSERT_TRUE(shown.view());
        img = shown.render();
    }
    juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("qor_inspector_window.png");
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat().writeImageToStream(img, out);
    // Ink in horizontal bands: the column headers, the section header and the two rows.
    std::vector<int> inkRows;
    for (int y = 0; y < img.getHeight(); ++y) {
        int dark = 0;
        for (int px = 0; px < 150; ++px)
            if (img.getPixelAt(px, y).getBrightness() < 0.35f)
                ++dark;
        if (dark > 0)
            inkRows.push_back(y);
    }
    int bands = 0;
    for (size_t i = 0; i < inkRows.size(); ++i)
        if (i == 0 || inkRows[i] > inkRows[i - 1] + 1)
            ++bands;
    EXPECT_GE(bands, 4) << "headers, section and rows";
    // The swatch: red in the value column.
    int red = 0;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int px = 150; px < img.getWidth(); ++px) {
            const juce::Colour c = img.getPixelAt(px, y);
            if (c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60)
                ++red;
        }
    EXPECT_GT(red, 20) << "the colour attribute's swatch";
    // Nothing red where no colour is shown: the name column.
    int nameRed = 0;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int px = 0; px < 100; ++px) {
            const juce::Colour c = img.getPixelAt(px, y);
            if (c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60)
                ++nameRed;
        }
    EXPECT_EQ(nameRed, 0);
    singleinspector_freeall();
    object_free(o);
}

}  // namespace
