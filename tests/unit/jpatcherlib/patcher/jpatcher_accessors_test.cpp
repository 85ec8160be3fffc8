// Accessor functions: rounding of rectangle setters through single precision,
// fixed-size getters that refuse other counts, the legacy box palette, colour
// atoms and the dictionary helpers.
#include <gtest/gtest.h>

#include "jpatcherlib/patcher/jpatcher_accessors.h"
#include "jpatcherlib/patcher/jpatcher_dirty.h"
#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Checks the C accessors of boxes, cords and patchers, the colour conversions and the dictionary
// helpers against the struct fields, attributes or values behind them. A test typically writes
// through one route, a setter, an attribute or the field itself, and reads back through another,
// so that a pair agreeing only with itself would fail. Two local classes are built on first use:
// an object whose rectangle has three values, and a box with font, colour and text field
// attributes. Null objects, short value lists and absent keys are passed in as well, to fix which
// error code or empty answer comes back and whether the caller's output is touched.
class Accessors : public PatcherTest {};

// An object whose "patching_rect" has 3 values.
struct Odd {
    // The header comes first, so the pointer from object_alloc serves both as the object and as
    // the Odd.
    t_object ob;
    // One double short of the four a t_rect takes; the attribute reads them in place through
    // offsetof.
    double r[3];
};

// The static local builds and registers the class on the first call, and later calls return the
// same pointer. The class has no constructor, so an instance comes straight from object_alloc.
t_class* oddClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_odd", nullptr, nullptr, sizeof(Odd), nullptr, 0);
        // The attribute has the very name the box getters ask for, so the getter finds it and has
        // to decide by the count of 3.
        class_addattr(k, attr_offset_array_new("patching_rect", gensym("float64"), 3, 0, nullptr, nullptr, 0,
                                               offsetof(Odd, r)));
        // A namespace other than "box", which keeps this class apart from the box classes.
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST_F(Accessors, RectanglesRoundThroughSinglePrecisionSizesDoNot)
{
    t_jpatcher* p = newPatcher();
    t_jbox* b = newBox(p, "ptest_ui", {10, 10, 50, 20});
    t_rect r{0.1, 2, 30, 40};
    EXPECT_EQ(jbox_set_patching_rect(&b->b_ob, &r), 0);
    // 0.1f widened back to double is about 0.1000000015, so the stored x equals that value and
    // differs from the double 0.1. The 2, 30 and 40 are exact in single precision and come through
    // unchanged.
    EXPECT_EQ(b->b_patching_rect.x, static_cast<double>(0.1f));
    EXPECT_NE(b->b_patching_rect.x, 0.1);
    t_size s{0.1, 20};
    EXPECT_EQ(jbox_set_patching_size(&b->b_ob, &s), 0);
    // The same 0.1 given as a size keeps its full double value, so the rounding belongs to the
    // rectangle setter and not to the field.
    EXPECT_EQ(b->b_patching_rect.width, 0.1);
    t_rect got{};
    EXPECT_EQ(jbox_get_patching_rect(&b->b_ob, &got), 0);
    EXPECT_EQ(got.width, 0.1);
    t_pt pos{};
    EXPECT_EQ(jbox_get_patching_position(&b->b_ob, &pos), 0);
    // Setting the size left the position alone: y is still the 2 from the rectangle.
    EXPECT_EQ(pos.y, 2);
    EXPECT_EQ(jbox_get_rect_for_view(&b->b_ob, nullptr, &got), 0);
    EXPECT_EQ(got.y, 2);
    EXPECT_EQ(jbox_set_patching_rect(nullptr, &r), -1);
    object_free(p);
}

TEST_F(Accessors, GettersRefuseOtherCounts)
{
    auto* o = static_cast<Odd*>(object_alloc(oddClass()));
    t_rect r{1, 2, 3, 4};
    EXPECT_EQ(jbox_get_patching_rect(&o->ob, &r), -1);
    // A refusal must not write to the output: x and height, the first and last of the four, keep
    // the values given before the call.
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.height, 4);
    object_free(o);
}

TEST_F(Accessors, PatcherAndCordAccessors)
{
    t_jpatcher* p = newPatcher();
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 50, 20, 1, 1});
    t_jbox* b = newBox(p, "ptest_ui", {10, 100, 50, 20, 1, 1});
    t_jpatchline* l = connect(p, a, 0, b, 0);
    EXPECT_EQ(jpatcher_get_count(&p->p_ob), 2);
    EXPECT_EQ(jpatcher_get_qorclass(&p->p_ob), gensym("jpatcher"));
    EXPECT_EQ(jpatcher_get_parentpatcher(&p->p_ob), nullptr);
    // A patcher with no parent is its own top patcher, so this answer is not null while the parent
    // is.
    EXPECT_EQ(jpatcher_get_toppatcher(&p->p_ob), &p->p_ob);
    EXPECT_EQ(jpatcher_get_currentfileversion(), 1);
    double gx = 0, gy = 0;
    EXPECT_EQ(jpatcher_get_gridsize(&p->p_ob, &gx, &gy), 0);
    EXPECT_EQ(gx, 15);
    EXPECT_EQ(jpatcher_get_default_fontsize(&p->p_ob), 12.0f);
    EXPECT_EQ(jpatchline_get_box2(&l->l_ob), &b->b_ob);
    // The patcher has a single cord, so nothing follows it.
    EXPECT_EQ(jpatchline_get_nextline(&l->l_ob), nullptr);
    EXPECT_EQ(jpatchline_get_straightthresh(&l->l_ob), 6.0);
    EXPECT_EQ(jpatchline_set_hidden(&l->l_ob, 1), 0);
    EXPECT_EQ(jpatchline_get_hidden(&l->l_ob), 1);
    jpatcher_set_title(&p->p_ob, gensym("t"));
    EXPECT_EQ(object_attr_getsym(p, gensym("filename")), gensym("t")) << "the file name falls back to the title";
    object_free(p);
}

TEST_F(Accessors, LegacyPalette)
{
    t_jrgba c{};
    // None of these is refused: 0 and 17 fill the colour with full red and blue just as 1 does.
    for (long index : {0L, 17L, 1L}) {
        set_jrgba_from_boxcolor_index(index, &c);
        EXPECT_EQ(c.red, 1) << index;
        EXPECT_EQ(c.blue, 1) << index;
    }
    set_jrgba_from_boxcolor_index(6, &c);
    // The components are 8-bit values over 255, here about 0.890 for green and 0.090 for blue.
    EXPECT_DOUBLE_EQ(c.green, 227 / 255.0);
    EXPECT_DOUBLE_EQ(c.blue, 23 / 255.0);
    set_jrgba_from_boxcolor_index(10, &c);
    // An index need not survive the round trip: the colour of index 10 is found again as 9, so
    // callers cannot count on getting back the number they put in.
    EXPECT_EQ(get_boxcolor_index_from_jrgba(&c), 9);
    // This grey matches no entry, and the lookup answers -1 instead of picking the nearest colour.
    t_jrgba odd{0.3, 0.3, 0.3, 1};
    EXPECT_EQ(get_boxcolor_index_from_jrgba(&odd), -1);
}

TEST_F(Accessors, ColourAtomsAndDictionaryHelpers)
{
    t_atom av[3];
    atom_setfloat(av, 0.1);
    atom_setfloat(av + 1, 0.2);
    atom_setfloat(av + 2, 0.3);
    t_jrgba c{};
    atomstojrgba(3, av, &c);
    // Three atoms carry no alpha, so the colour becomes opaque.
    EXPECT_EQ(c.alpha, 1);
    // With a count of 0 the atom pointer may be null. The result is opaque black, and red going
    // from 0.1 to 0 shows that the colour was really written.
    atomstojrgba(0, nullptr, &c);
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.alpha, 1);
    // The attribute setter is stricter than atomstojrgba: the same three atoms are refused.
    EXPECT_EQ(jrgba_attr_set(&c, 3, av), -1);

    t_dictionary* d = dictionary_new();
    dictionary_appendtrect(d, gensym("r"), t_rect{1, 2, 3, 4});
    dictionary_appendtpt(d, gensym("p"), t_pt{5, 6});
    t_atom three[3];
    for (int i = 0; i < 3; ++i)
        atom_setlong(three + i, i);
    dictionary_appendatoms(d, gensym("short"), 3, three);
    t_rect r{9, 9, 9, 9};
    EXPECT_EQ(dictionary_gettrect(d, gensym("r"), &r), 0);
    EXPECT_EQ(r.height, 4);
    // The successful read above overwrote r, so it is filled with 9s again. A partial copy of the
    // short entry would turn x into 0.
    r = t_rect{9, 9, 9, 9};
    EXPECT_NE(dictionary_gettrect(d, gensym("short"), &r), 0);
    EXPECT_EQ(r.x, 9) << "fewer than 4 values are refused";
    t_pt pt{};
    EXPECT_EQ(dictionary_gettpt(d, gensym("p"), &pt), 0);
    EXPECT_EQ(pt.y, 6);
    t_jrgba def{0.5, 0.5, 0.5, 0.5};
    // A missing key still gives an error code, yet the default is copied out: alpha goes from 1 to
    // 0.5. Callers that want the default can ignore the code.
    EXPECT_NE(dictionary_getdefjrgba(d, gensym("nothere"), &c, &def), 0);
    EXPECT_EQ(c.alpha, 0.5);
    object_free(d);
}


// A box with the font and colour attributes and a text field.
struct FontBox {
    // The box is the first and only member, so a pointer to the instance also points to its
    // t_jbox.
    t_jbox b;
};

t_class* fontBoxClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_fontbox",
                               as_method(+[](t_symbol*, long argc, t_atom* argv) -> void* {
                                   // Calling fontBoxClass here is sound because the constructor
                                   // runs when a box is made, after the static has been set. A
                                   // call while the class is still being built would enter its own
                                   // initialisation again.
                                   auto* x = static_cast<FontBox*>(object_alloc(fontBoxClass()));
                                   constexpr long flags = BOXFLAG_TEXTFIELD | BOXFLAG_FONTATTRS | BOXFLAG_COLOR;
                                   // A box that jbox_new turns down is freed at once, and the
                                   // caller gets null instead of a half-built box.
                                   if (jbox_new(&x->b, flags, argc, argv) != QOR_ERR_NONE) {
                                       object_free(x);
                                       return nullptr;
                                   }
                                   // The box acts as its own object; this is set before jbox_ready
                                   // announces it as complete.
                                   x->b.b_object = &x->b.b_ob;
                                   jbox_ready(&x->b);
                                   return x;
                               }),
                               as_method(+[](FontBox* x) { jbox_free(&x->b); }), sizeof(FontBox), nullptr, A_GIMME, 0);
        // The same three flags as the constructor hands to jbox_new. The two places have to change
        // together, or the class and its instances would disagree on what a box has.
        jbox_initclass(k, BOXFLAG_TEXTFIELD | BOXFLAG_FONTATTRS | BOXFLAG_COLOR);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

// Each flag accessor pair against its attribute: what the setter writes the
// attribute reads, and what the attribute holds the getter answers.
struct FlagPair {
    const char* attr;
    char (*get)(t_object*);
    t_errorcode (*set)(t_object*, char);   // null for read-only accessors
    bool settable;                         // the box class lets code set it
};

TEST_F(Accessors, BoxFlagPairsFollowTheirAttributes)
{
    // Called for its side effect: the class has to be registered before newBox can find it by
    // name.
    fontBoxClass();
    t_jpatcher* p = newPatcher();
    t_jbox* b = newBox(p, "ptest_fontbox", {10, 10, 50, 20});
    // Stops the test here, since the next line takes an address inside the box.
    ASSERT_NE(b, nullptr);
    t_object* o = &b->b_ob;
    // Rows with a null setter skip the first block below and are tested only from attribute to
    // getter.
    for (const FlagPair& c : std::initializer_list<FlagPair>{
             {"hinttrack", jbox_get_hinttrack, jbox_set_hinttrack, true},
             {"mousedragdelta", jbox_get_mousedragdelta, jbox_set_mousedragdelta, true},
             {"hidden", jbox_get_hidden, jbox_set_hidden, true},
             {"background", jbox_get_background, jbox_set_background, true},
             {"ignoreclick", jbox_get_ignoreclick, jbox_set_ignoreclick, true},
             {"drawinlast", jbox_get_drawinlast, nullptr, true},
             {"nogrow", jbox_get_nogrow, nullptr, true},
             {"growboth", jbox_get_growboth, nullptr, true},
             {"growy", jbox_get_growy, nullptr, true},
         }) {
        if (c.set) {
            // The 1 is read back through the attribute and the 0 through the getter, so both
            // readers are checked against the setter. Ending on 0 also means that the attribute
            // write below has a real change to make.
            EXPECT_EQ(c.set(o, 1), 0) << c.attr;
            EXPECT_EQ(object_attr_getchar(o, gensym(c.attr)), 1) << c.attr;
            EXPECT_EQ(c.set(o, 0), 0) << c.attr;
            EXPECT_EQ(c.get(o), 0) << c.attr;
            EXPECT_NE(c.set(nullptr, 1), 0) << c.attr << ": no box";
        }
        if (c.settable) {
            object_attr_setchar(o, gensym(c.attr), 1);
            EXPECT_EQ(c.get(o), 1) << c.attr;
            // Clears the flag so that the next row does not run with this one still on.
            object_attr_setchar(o, gensym(c.attr), 0);
        }
        EXPECT_EQ(c.get(nullptr), 0) << c.attr << ": no box";
    }
    // the box class has no "outline" attribute: the pair answers the attribute layer's refusal
    EXPECT_NE(jbox_set_outline(o, 0), 0);
    // With no such attribute to read, the getter answers 0, the same as for a cleared flag; the
    // caller cannot tell the two apart.
    EXPECT_EQ(jbox_get_outline(o), 0);
    object_free(p);
}

TEST_F(Accessors, BoxFontHintAndUnderstanding)
{
    fontBoxClass();
    t_jpatcher* p = newPatcher();
    t_jbox* b = newBox(p, "ptest_fontbox", {10, 10, 50, 20});
    t_object* o = &b->b_ob;
    EXPECT_EQ(jbox_set_fontname(o, gensym("Courier")), 0);
    EXPECT_EQ(b->b_fontname, gensym("Courier"));
    EXPECT_EQ(jbox_get_fontname(o), gensym("Courier"));
    EXPECT_EQ(jbox_set_fontsize(o, 17.5), 0);
    // 17.5 is exact in binary, so plain equality holds, and rounding to whole sizes would show.
    EXPECT_EQ(b->b_fontsize, 17.5) << "font sizes are stored unrounded";
    EXPECT_EQ(jbox_get_fontsize(o), 17.5);
    EXPECT_EQ(jbox_set_hint(o, gensym("a hint")), 0);
    EXPECT_EQ(jbox_get_hint(o), gensym("a hint"));
    EXPECT_STREQ(jbox_get_hintstring(o), "a hint");
    EXPECT_EQ(jbox_get_understanding(o, gensym("understands")), 1);
    EXPECT_EQ(jbox_get_understanding(o, gensym("no_such_message")), 0);
    EXPECT_EQ(jbox_get_understanding(nullptr, gensym("int")), 0);
    // a box without the font attributes
    t_jbox* plain = newBox(p, "ptest_ui", {10, 60, 50, 20});
    // Without the attribute the getter gives a null symbol, not an empty one, and the setter
    // reports an error.
    EXPECT_EQ(jbox_get_fontname(&plain->b_ob), nullptr);
    EXPECT_NE(jbox_set_fontsize(&plain->b_ob, 20), 0);
    EXPECT_EQ(jbox_get_fontname(nullptr), nullptr);
    object_free(p);
}

TEST_F(Accessors, PatcherFlagPairsFollowTheirAttributes)
{
    t_jpatcher* p = newPatcher();
    t_object* o = &p->p_ob;
    EXPECT_EQ(jpatcher_set_bglocked(o, 1), 0);
    EXPECT_EQ(p->p_bglocked, 1);
    EXPECT_EQ(jpatcher_get_bglocked(o), 1);
    EXPECT_EQ(jpatcher_set_presentation(o, 1), 0);
    EXPECT_NE(jpatcher_get_presentation(o), 0) << "a patcher without views keeps its own presentation flag";
    jpatcher_set_presentation(o, 0);
    EXPECT_EQ(jpatcher_get_presentation(o), 0);
    // The setter reports success although the value does not take, so its return code says nothing
    // about the lock.
    EXPECT_EQ(jpatcher_set_locked(o, 0), 0);
    EXPECT_EQ(jpatcher_get_locked(o), 1) << "every patcher stays locked";
    // the patcher has no layer-hiding attributes: the pairs answer the refusal
    EXPECT_NE(jpatcher_set_fghidden(o, 1), 0);
    EXPECT_EQ(jpatcher_get_fghidden(o), 0);
    EXPECT_NE(jpatcher_set_bghidden(o, 1), 0);
    EXPECT_EQ(jpatcher_get_bghidden(o), 0);
    t_jrgba c{};
    EXPECT_EQ(jpatcher_get_editing_bgcolor(o, &c), 0);
    EXPECT_EQ(c.red, p->p_editing_bgcolor.red);
    jpatcher_set_title(o, gensym("named"));
    EXPECT_EQ(jpatcher_get_filename(o), gensym("named")) << "the file name falls back to the title";
    EXPECT_EQ(jpatcher_get_filepath(o), jpatcher_getfilepath(p));
    EXPECT_EQ(jpatcher_get_collective(o), nullptr);
    EXPECT_EQ(jpatcher_get_filename(nullptr), nullptr);
    object_free(p);
}

TEST_F(Accessors, BoxLoadsafeFallsBackToTheStoreWhileLoading)
{
    t_jpatcher* p = newPatcher();
    t_jpatcher* outer = newPatcher();
    t_jbox* holder = newBox(outer, "ptest_ui", {0, 0, 20, 20});
    EXPECT_EQ(jpatcher_get_box_loadsafe(&p->p_ob), nullptr);
    object_obex_store(p, gensym("###box###"), &holder->b_ob);
    EXPECT_EQ(jpatcher_get_box_loadsafe(&p->p_ob), &holder->b_ob) << "no box yet: the one the store keeps";
    p->p_box = &holder->b_ob;
    EXPECT_EQ(jpatcher_get_box_loadsafe(&p->p_ob), &holder->b_ob);
    // The link was made by hand and is taken off again before p is freed. The box belongs to outer
    // and goes with it.
    p->p_box = nullptr;
    object_free(p);
    object_free(outer);
}

TEST_F(Accessors, PaletteIndexGivesTheSystemPaletteIn16Bits)
{
    for (short index : {0, 5, 47}) {
        RGBColor rgb{};
        palette_getcolor(nullptr, index, &rgb);
        t_jrgba c{};
        set_jrgba_from_palette_index(index, &c);
        // Full scale in 16 bits is 65535, which maps to exactly 1.0; dividing by 65536 would leave
        // white just short of it.
        EXPECT_DOUBLE_EQ(c.red, rgb.red / 65535.0) << index;
        EXPECT_DOUBLE_EQ(c.green, rgb.green / 65535.0) << index;
        EXPECT_DOUBLE_EQ(c.blue, rgb.blue / 65535.0) << index;
        EXPECT_EQ(c.alpha, 1) << index;
    }
    // No check follows: with nowhere to write, the call only has to return.
    set_jrgba_from_palette_index(3, nullptr);
}

// The dirty state follows the editing history of the patcher and of every
// patcher below it; "clean" marks the present state; a patcher that cannot
// save or comes from a collective is never dirty.
TEST_F(Accessors, DirtyFollowsTheEditingHistory)
{
    t_jpatcher* p = newPatcher();
    View* v = newView(p);
    EXPECT_EQ(jpatcher_get_dirty(&p->p_ob), 0);
    p->p_cleanserial = -5;   // as after an edit: the history moved past the clean mark
    EXPECT_EQ(jpatcher_get_dirty(&p->p_ob), 1);
    EXPECT_EQ(jpatcher_set_dirty(&p->p_ob, 1), 0);
    EXPECT_EQ(jpatcher_get_dirty(&p->p_ob), 1) << "setting 1 keeps it dirty";
    object_method(p, gensym("clean"));
    EXPECT_EQ(jpatcher_get_dirty(&p->p_ob), 0);
    // setting 1 on a clean patcher marks something unsaved (a new patcher
    // from the clipboard, a changed embedded dictionary) until the next clean
    EXPECT_EQ(jpatcher_set_dirty(&p->p_ob, 1), 0);
    EXPECT_EQ(jpatcher_get_dirty(&p->p_ob), 1) << "setting 1 marks it unsaved";
    object_method(p, gensym("clean"));
    EXPECT_EQ(jpatcher_get_dirty(&p->p_ob), 0);
    // Moves the mark away from the history again, so that the 0 below can come only from
    // p_cansave.
    p->p_cleanserial = -5;
    p->p_cansave = 0;
    EXPECT_EQ(jpatcher_get_dirty(&p->p_ob), 0) << "cannot save";
    p->p_cansave = 1;
    object_method(p, gensym("dirty"));
    EXPECT_EQ(jpatcher_getdirty(p), 1);
    // Setting 0 has the effect of the "clean" message: the present state becomes the saved one.
    jpatcher_set_dirty(&p->p_ob, 0);
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    // The view is let go while its patcher still exists.
    freeView(p, v);
    object_free(p);
}

TEST_F(Accessors, DirtySubpatcherMakesItsParentDirty)
{
    t_jpatcher* p = newPatcher();
    t_jbox* b = newBox(p, "ptest_ui", {0, 0, 20, 20});
    auto* ui = reinterpret_cast<UiBox*>(b);
    ui->inner = newPatcher();
    // Ties the subpatcher to its box by hand, in both directions: the box holds the patcher, and
    // the patcher names the box it sits in.
    ui->inner->p_box = &b->b_ob;
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    // Only the inner patcher's mark is moved; the parent's own history stays clean, so its dirty
    // answer must come from below.
    ui->inner->p_cleanserial = -1;
    EXPECT_EQ(jpatcher_getdirty(p), 1) << "the subpatcher's history counts";
    jpatcher_set_dirty(&p->p_ob, 0);
    EXPECT_EQ(jpatcher_getdirty(ui->inner), 0) << "clean marks the whole tree";
    object_free(p);
}


// The patcher's identity calls: path id, name, file name falling back to the
// title, class name, and the refusal to edit an abstraction not opened for it.
TEST_F(Accessors, PatcherIdentityAndEditRefusal)
{
    t_jpatcher* p = newPatcher();
    EXPECT_EQ(jpatcher_getvol(p), 0);
    EXPECT_EQ(jpatcher_getmaxclass(p), gensym("jpatcher"));
    t_symbol* name = nullptr;
    jpatcher_getname(p, &name);
    EXPECT_EQ(name, p->p_name);
    EXPECT_EQ(jpatcher_getfilename(p), p->p_title) << "no file: the title";
    jpatcher_set_title(&p->p_ob, gensym("untitled-3"));
    EXPECT_EQ(jpatcher_getfilename(p), gensym("untitled-3"));
    // The file name and path id are written straight into the fields below, so the old values are
    // kept to be put back before the patcher is freed.
    t_symbol* const oldFile = p->p_filename;
    const short oldVol = p->p_vol;
    p->p_filename = gensym("synth.qorpat");
    p->p_vol = 12;
    EXPECT_EQ(jpatcher_getfilename(p), gensym("synth.qorpat"));
    EXPECT_EQ(jpatcher_getvol(p), 12);

    // The expected answer is noedit, or abstraction without allowmod. So {0, 1, 1} may be edited
    // because allowmod lifts the abstraction's refusal, while {1, 1, 1} may not, because noedit
    // outranks allowmod.
    struct Case {
        char noedit, abstraction, allowmod;
        long want;
    } const cases[] = {
        {0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 1, 0}, {1, 1, 1, 1},
    };
    const char n0 = p->p_noedit, a0 = p->p_abstraction, m0 = p->p_allowmod;
    for (const Case& k : cases) {
        p->p_noedit = k.noedit;
        p->p_abstraction = k.abstraction;
        p->p_allowmod = k.allowmod;
        // The casts print the flags as digits; a char of 0 or 1 would come out as an unprintable
        // character.
        EXPECT_EQ(jpatcher_getnoedit(p), k.want) << int(k.noedit) << int(k.abstraction) << int(k.allowmod);
    }
    p->p_noedit = n0;
    p->p_abstraction = a0;
    p->p_allowmod = m0;
    p->p_filename = oldFile;
    p->p_vol = oldVol;

    // no patcher: empty answers
    EXPECT_EQ(jpatcher_getvol(nullptr), 0);
    // This call gives the empty symbol for no patcher, whereas jpatcher_get_filename gives null,
    // so the two need different checks in calling code.
    EXPECT_EQ(jpatcher_getfilename(nullptr), gensym(""));
    EXPECT_EQ(jpatcher_getnoedit(nullptr), 0);
    EXPECT_EQ(jpatcher_getmaxclass(nullptr), nullptr);
    // Starts from a non-empty symbol so that the check proves the call overwrote the output even
    // without a patcher.
    name = gensym("stale");
    jpatcher_getname(nullptr, &name);
    EXPECT_EQ(name, gensym(""));
    // A null output pointer is accepted too; returning is all that is asked of the call.
    jpatcher_getname(p, nullptr);
    object_free(p);
}

}  // namespace
