// The markup box in patcher views without a display: its text from messages
// and the text attribute, relayout on painting attributes, what a clicked link
// sends, parse errors, views that go away, and the box as a user sees it
// (bold, link and coloured words at the places the text lays them out).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../view/view_test_support.h"
#include "box_support.h"
#include "console_capture.h"
#include "jpatcherlib/patcher/boxsave.h"
#include "jpatcherlib/reference/markup.h"
#include "jpatcherlib/reference/markup_layout.h"
#include "qor/qor_create.h"
#include "qor/qor_string.h"
#include "qor/qor_sysmem.h"

using namespace vtest;

namespace {

// A listener object: what its listener messages brought.
struct t_heard {
    // The object header comes first so that a t_heard pointer can be used as a t_object pointer.
    t_object ob;
    // Points to a vector owned by the test, which sets it after object_alloc. That call runs no
    // C++ constructor, so a vector held by value would never be constructed.
    std::vector<std::string>* log;
};

// The leading word "atoms" or "text" in a log entry tells which of the two handlers ran.
void heard_atoms(t_heard* x, t_atom_long ac, t_atom* av)
{
    std::string s = "atoms";
    for (t_atom_long i = 0; i < ac; ++i)
        s += " " + boxtest::atom_text(av[i]);
    x->log->push_back(s);
}

void heard_text(t_heard* x, const char* t)
{
    x->log->push_back(std::string("text ") + t);
}

t_class* heardClass()
{
    // The static holds the class for the whole process, so it is registered once however many
    // tests ask for it.
    static t_class* c = [] {
        t_class* k = class_new("markuptest_heard", nullptr, nullptr, sizeof(t_heard), nullptr, 0);
        // A_CANT passes the arguments on as raw C values without checking them, so the caller's
        // argument list has to match the handler's signature.
        class_addmethod(k, as_method(heard_atoms), "linkatoms", A_CANT, 0);
        class_addmethod(k, as_method(heard_text), "linktext", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Each test gets a fresh patcher. make() adds boxes to it and view() opens views on it, which the
// fixture keeps in a list and frees. Boxes are left to the patcher unless a test frees one itself.
class MarkupBox : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        markup_initclass();
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        // Views go before the patcher they show. The queue runs last, so that work deferred by
        // these frees is done before the next test starts.
        for (t_object* v : views)
            object_free(v);
        object_free(p);
        runMainQueue();
    }

    // Creates the box the way a saved patcher does, from a "box" dictionary holding class,
    // rectangle and, when extra is given, the text. The rectangle is x, y, width, height, with the
    // corner at 10, 10.
    t_object* make(const char* extra = nullptr, double w = 300, double h = 120)
    {
        t_dictionary* d = dictionary_new();
        t_atom r[4];
        atom_setfloat(r, 10);
        atom_setfloat(r + 1, 10);
        atom_setfloat(r + 2, w);
        atom_setfloat(r + 3, h);
        dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
        dictionary_appendsym(d, gensym("qorclass"), gensym("markup"));
        if (extra)
            dictionary_appendstring(d, gensym("text"), extra);
        t_dictionary* outer = dictionary_new();
        dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<t_object*>(d));
        auto* box = reinterpret_cast<t_object*>(newobject_fromdictionary(reinterpret_cast<t_object*>(p), outer));
        // The inner dictionary belongs to outer by now, so this one call releases both.
        object_free(outer);
        return box;
    }
    t_object* view(int w = 400, int h = 300)
    {
        // A test that frees a view itself must also take it out of this list, or TearDown frees it
        // a second time.
        views.push_back(newView(p, w, h));
        return views.back();
    }
    // The arguments read as a message box reads them (quotes make one symbol).
    void send(t_object* box, const char* sel, const std::string& args = "")
    {
        long ac = 0;
        t_atom* av = nullptr;
        // Without arguments the message goes out with no atoms, which append ignores and set takes
        // as an order to clear the text.
        if (!args.empty())
            atom_setparse(&ac, &av, args.c_str());
        object_method_typed(box, gensym(sel), ac, av, nullptr);
        sysmem_freeptr(av);
    }
    void sendAtoms(t_object* box, const char* sel, std::vector<t_atom> av)
    {
        // Bypasses the parser in send(), so a symbol can hold a blank without any quotes having
        // been typed.
        object_method_typed(box, gensym(sel), (long) av.size(), av.data(), nullptr);
    }
    std::string text(t_object* box)
    {
        // A length of -1 cannot be a real answer, so the check below also proves that the getter
        // wrote the length. The buffer is the caller's to free.
        long len = -1;
        char* t = nullptr;
        EXPECT_EQ(object_attr_gettext(box, gensym("text"), &len, &t), QOR_ERR_NONE);
        std::string s = t ? t : "<none>";
        EXPECT_EQ(len, (long) s.size());
        sysmem_freeptr(t);
        return s;
    }
    HypertextComponent* shown(t_object* box, t_object* v) { return markup_getcomponent(box, v)->getLayout(); }

    t_jpatcher* p = nullptr;
    std::vector<t_object*> views;
};

TEST_F(MarkupBox, MessagesSetAppendAndPrependTheText)
{
    t_object* box = make();
    ASSERT_NE(box, nullptr);
    t_object* v = view();
    EXPECT_EQ(text(box), "");
    send(box, "append", "hello");
    // The separator goes in even though there is nothing before it, while the display drops the
    // leading blank.
    EXPECT_EQ(text(box), " hello") << "an unset text gets a leading space";
    EXPECT_EQ(shown(box, v)->getPlainText(), "hello");
    send(box, "append");
    EXPECT_EQ(text(box), " hello") << "no atoms: nothing";
    send(box, "set");
    EXPECT_EQ(text(box), "");
    EXPECT_EQ(shown(box, v)->getPlainText(), "") << "set with nothing empties the display";
    // Prepending differs from append here: the separator is added only when there is text to
    // separate from.
    send(box, "prepend", "a");
    EXPECT_EQ(text(box), "a") << "no trailing space before an empty text";
    send(box, "prepend", "<b>b</b> 2");
    EXPECT_EQ(text(box), "<b>b</b> 2 a");
    // This message takes one C string as it stands, where prepend takes atoms.
    object_method(box, gensym("prepend2"), "<i>c</i>");
    EXPECT_EQ(text(box), "<i>c</i> <b>b</b> 2 a");
    sendAtoms(box, "set", {[] { t_atom a; atom_setsym(&a, gensym("two words")); return a; }()});
    EXPECT_EQ(text(box), "\"two words\"") << "set quotes symbols holding a space";
    sendAtoms(box, "append", {[] { t_atom a; atom_setsym(&a, gensym("x y")); return a; }()});
    EXPECT_EQ(text(box), "\"two words\" x y") << "append does not";

    // the attribute: a string object, one symbol, or atoms
    t_string* s = string_new("from <b>string</b>");
    t_atom a;
    atom_setobj(&a, s);
    object_attr_setvalueof(box, gensym("text"), 1, &a);
    // The string object is released before the text is read back, so the box may not depend on the
    // caller's reference to it.
    object_free(s);
    EXPECT_EQ(text(box), "from <b>string</b>");
    EXPECT_EQ(shown(box, v)->getPlainText(), "from string");
    object_attr_setsym(box, gensym("text"), gensym("one symbol"));
    EXPECT_EQ(text(box), "one symbol");
    long ac = 0;
    t_atom* av = nullptr;
    // Whatever form the text was set in, here a plain symbol, it reads back as one atom holding a
    // string object.
    ASSERT_EQ(object_attr_getvalueof(box, gensym("text"), &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 1);
    ASSERT_EQ(atom_gettype(av), A_OBJ);
    EXPECT_STREQ(string_getptr(reinterpret_cast<t_string*>(atom_getobj(av))), "one symbol");
    sysmem_freeptr(av);   // the string is the box's
    t_object* loaded = make("saved <u>text</u>");
    EXPECT_EQ(text(loaded), "saved <u>text</u>") << "the text from the box dictionary";
    t_dictionary* saved = dictionary_new();
    // Saving has to write the text under the same key that make() loads it from, or it would be
    // lost on reopening.
    jbox_appendattributes(reinterpret_cast<t_jbox*>(loaded), saved);
    const char* back = nullptr;
    EXPECT_EQ(dictionary_getstring(saved, gensym("text"), &back), QOR_ERR_NONE);
    EXPECT_STREQ(back ? back : "", "saved <u>text</u>") << "and back into it";
    object_free(saved);

    // The value 7 is a marker: for an attribute other than the text, neither the length nor the
    // pointer may be touched.
    long len = 7;
    char* none = nullptr;
    object_method(box, gensym("getattrtext"), gensym("border"), 0L, nullptr, &len, &none);
    EXPECT_EQ(none, nullptr) << "other attributes: nothing";
    EXPECT_EQ(len, 7);
    EXPECT_STREQ(static_cast<const char*>(object_method(box, gensym("escapedtext"), "a<b")), "a&#0060;b");
}

TEST_F(MarkupBox, ClickedLinksSendTheirTargets)
{
    t_object* box = make();
    boxtest::Sink sink, receiver;
    outlet_add(outlet_nth(box, 0), sink.ob);
    std::vector<std::string> heard;
    auto* listener = static_cast<t_heard*>(object_alloc(heardClass()));
    listener->log = &heard;
    t_symbol* foo = gensym("markuptest_foo");
    // Binding the receiver to the symbol is what lets a target starting with a semicolon reach it
    // by name.
    foo->s_thing = reinterpret_cast<t_object*>(receiver.ob);

    struct Case {
        bool preserve;
        bool listen;
        std::string target;
        std::vector<std::string> out, heard, received;
    };
    // Without preservehref the target is read as a message: 12 goes out as an int, 1.5 as a float,
    // a row starting with a number as a list, and a leading word is the selector. After a
    // semicolon come receiver, selector and arguments, so "; markuptest_foo set 1 2" brings "set 1
    // 2". An empty target sends nothing.
    const Case cases[] = {
        {false, false, "showdoc metro", {"showdoc metro"}, {}, {}},
        {false, false, "12", {"int 12"}, {}, {}},
        {false, false, "1.5", {"float 1.5f"}, {}, {}},
        {false, false, "1 2 three", {"list 1 2 three"}, {}, {}},
        {false, false, "", {}, {}, {}},
        {false, false, "; markuptest_foo bang", {}, {}, {"bang"}},
        {false, false, "; markuptest_foo set 1 2", {}, {}, {"set 1 2"}},
        {false, false, "; markuptest_foo", {}, {}, {}},               // two atoms: nothing
        {false, false, "; markuptest_nobody bang", {}, {}, {}},       // nobody bound: nothing
        {true, false, "showdoc metro", {"showdoc metro"}, {}, {}},     // one symbol holding the space
        {false, true, "link type tutorial", {}, {"atoms link type tutorial"}, {}},
        {true, true, "a b", {}, {"text a b"}, {}},
    };
    for (const Case& c : cases)
    {
        sink.log.clear();
        receiver.log.clear();
        heard.clear();
        object_attr_setchar(box, gensym("preservehref"), c.preserve ? 1 : 0);
        // Cases without a listener set it to null again, which sends the target back to the outlet
        // after a case that had one.
        object_attr_setobj(box, gensym("listener"), c.listen ? &listener->ob : nullptr);
        // A preserved target reaches the listener as one C string and a parsed one as a count and
        // an atom array. The message name has to change along with the flag, or the handler would
        // read arguments of the wrong type.
        object_attr_setsym(box, gensym("listenermessage"), gensym(c.preserve ? "linktext" : "linkatoms"));
        object_method(box, gensym("action"), c.target.c_str());
        EXPECT_EQ(sink.log, c.out) << c.target;
        EXPECT_EQ(heard, c.heard) << c.target;
        EXPECT_EQ(receiver.log, c.received) << c.target;
    }
    // the preserved symbol is the whole target
    sink.log.clear();
    object_attr_setobj(box, gensym("listener"), nullptr);
    object_attr_setchar(box, gensym("preservehref"), 1);
    object_method(box, gensym("action"), "showdoc metro");
    // Symbols outlive the test while the receiver is a local, so the binding is undone before the
    // receiver goes out of scope.
    foo->s_thing = nullptr;
    object_free(listener);
    // The box is freed while the sink and the receiver still exist; TearDown would come only after
    // both are gone.
    object_free(box);
}

TEST_F(MarkupBox, AClickInTheViewReachesTheOutlet)
{
    t_object* box = make("see <a href=\"showdoc metro\">this</a>");
    boxtest::Sink sink;
    outlet_add(outlet_nth(box, 0), sink.ob);
    t_object* v = view();
    HypertextComponent* h = shown(box, v);
    ASSERT_EQ(h->getNumLinks(), 1);
    // The middle of the link's last token, in the layout component's own coordinates, lies on the
    // link however the text was laid out.
    const auto at = h->getTextLayout().getTokenBounds(h->getLink(0)->lastToken).getCentre()
                    + juce::Point<float>(0, 0);
    auto ev = [&](juce::Point<float> pt) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pt, {}, 0, 0, 0, 0, 0, h, h,
                                juce::Time(), pt, juce::Time(), 1, false);
    };
    // Press and release at the same point, with no drag between them, make up the click.
    h->mouseDown(ev(at));
    h->mouseUp(ev(at));
    EXPECT_EQ(sink.log, std::vector<std::string>{"showdoc metro"});
}

TEST_F(MarkupBox, ElementsAndPaintingAttributesLayTheTextOutAgain)
{
    t_object* box = make();
    t_object* v = view();
    // The capture has to exist before the messages whose errors it is asked about.
    qortest::ConsoleCapture capture;
    // These are four atoms, but a name, a format and four flags are needed; only the colour after
    // them is optional.
    send(box, "define_element", "o object 1 0");
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "not enough arguments for define_element"));
    send(box, "define_element", "o \"object %s\" 1 0 0 0");
    send(box, "define_element", "o \"showdoc %s\" 1 1 0 0 #ff0000");   // replaces the first
    send(box, "set", "<o>metro</o>");
    HypertextComponent* h = shown(box, v);
    ASSERT_EQ(h->getNumLinks(), 1);
    EXPECT_EQ(h->getLink(0)->target, "showdoc metro");
    EXPECT_TRUE(h->getTextLayout().getToken(0).font.isBold());
    EXPECT_EQ(h->getTextLayout().getToken(0).colour, juce::Colours::red);
    send(box, "undefine_element", "o");
    // Removing a name that was never defined must do no harm.
    send(box, "undefine_element", "never");
    send(box, "set", "<o>metro</o>");
    // With its definition gone the element counts as unknown: its text still flows in, but without
    // a link.
    EXPECT_EQ(h->getNumLinks(), 0);

    // painting attributes lay out again; the listener does not
    object_attr_setsym(box, gensym("text"), gensym("plain <a href=\"x\">link</a>"));
    ASSERT_EQ(h->getPlainText(), "plain link");
    // The tokens are plain, a space and link, so the last index is the link. Painting attributes
    // change the look and not the number of tokens.
    const int tokens = h->getTextLayout().getTokenCount();
    t_jrgba green {0, 1, 0, 1};
    object_attr_setjrgba(box, gensym("textcolor"), &green);
    // JUCE calls pure green lime; its colour named green is darker.
    EXPECT_EQ(h->getTextLayout().getToken(0).colour, juce::Colours::lime);
    object_attr_setchar(box, gensym("linkunderline"), 0);
    object_attr_setchar(box, gensym("linkbold"), 1);
    // The reference points into the current layout, so it is taken after both attributes are set
    // and not used once fontsize lays the text out again.
    const auto& link = h->getTextLayout().getToken(tokens - 1);
    EXPECT_TRUE(link.font.isBold());
    EXPECT_FALSE(link.font.isUnderlined());
    object_attr_setfloat(box, gensym("fontsize"), 30);
    EXPECT_NEAR(jfont_get_char_height(h->getTextLayout().getToken(0).font), 30, 0.5);
    object_attr_setlong(box, gensym("border"), 9);
    EXPECT_EQ(markup_getcomponent(box, v)->getBorderSize(), 9);
    object_attr_setlong(box, gensym("justification"), 2);
    EXPECT_EQ(h->getJustification().getFlags(), juce::Justification::right);

    // a parse error posts the line and the text and leaves the box usable
    capture.clear();
    // XML predefines only five entities and nbsp is not among them, so the parse stops after the
    // x.
    object_attr_setsym(box, gensym("text"), gensym("ok <b>x</b> &nbsp;"));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "parsing error at line 1: "), 1u);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "text: <foo>ok <b>x</b> &nbsp;</foo>"), 1u);
    EXPECT_EQ(h->getPlainText(), "ok x");
    send(box, "set", "fine");
    EXPECT_EQ(h->getPlainText(), "fine");

    object_method(box, gensym("__test"));
    // Token 1 is the space after foo, which makes token 2 the word bar.
    EXPECT_EQ(h->getPlainText(), "foo bar bas");
    EXPECT_TRUE(h->getTextLayout().getToken(2).font.isBold());
}

TEST_F(MarkupBox, EveryViewShowsTheTextAndAFreedViewIsForgotten)
{
    t_object* box = make("first");
    t_object* v1 = view();
    t_object* v2 = view();
    ASSERT_NE(markup_getcomponent(box, v1), nullptr);
    ASSERT_NE(markup_getcomponent(box, v2), markup_getcomponent(box, v1));
    send(box, "set", "second");
    EXPECT_EQ(shown(box, v1)->getPlainText(), "second");
    EXPECT_EQ(shown(box, v2)->getPlainText(), "second");
    object_free(v1);   // deletes its component
    // Drops the freed view from the list; otherwise TearDown would free it again.
    views.erase(views.begin());
    EXPECT_EQ(markup_getcomponent(box, v1), nullptr);
    send(box, "set", "third");   // reaches only the live view
    object_attr_setlong(box, gensym("border"), 4);
    EXPECT_EQ(shown(box, v2)->getPlainText(), "third");
    // without a view the text is kept and laid out when a view asks
    object_free(v2);
    views.clear();
    // No view is open now, so this changes the stored text only, and v3 has to be filled from that
    // text when it asks for its component.
    send(box, "append", "fourth");
    t_object* v3 = view();
    EXPECT_EQ(shown(box, v3)->getPlainText(), "third fourth");
}

// Ink of one colour family inside a token's rectangle, in view pixels.
int ink(const juce::Image& img, juce::Rectangle<int> r, bool (*match)(juce::Colour))
{
    // Counts the pixels that match inside the part of the rectangle lying on the image. Whatever
    // sticks out is skipped, so a token off the image counts as 0.
    int n = 0;
    for (int y = std::max(0, r.getY()); y < std::min(img.getHeight(), r.getBottom()); ++y)
        for (int x = std::max(0, r.getX()); x < std::min(img.getWidth(), r.getRight()); ++x)
            if (match(img.getPixelAt(x, y)))
                ++n;
    return n;
}

TEST_F(MarkupBox, AUserSeesBoldLinksAndColoursWhereTheTextPutsThem)
{
    t_object* box = make("<b>Same</b> Same <a href=\"x\">link</a><br/><font color=\"#ff0000\">red</font>", 320, 140);
    t_jrgba white {1, 1, 1, 1};
    // A white background matches none of the three colour tests below, so only drawn text is
    // counted.
    object_attr_setjrgba(box, gensym("bgcolor"), &white);
    object_attr_setfloat(box, gensym("fontsize"), 28);
    t_object* v = view(400, 220);
    PatcherComponent* pc = patcherview_get_component(v);
    const juce::Image img = pc->renderToImage();
    savePng(img, "markup_box_view.png");
    HypertextComponent* h = shown(box, v);
    const TokenTextLayout& t = h->getTextLayout();
    // Token bounds are relative to the layout component; converting them to the patcher component
    // gives positions in the rendered image.
    auto where = [&](int token) {
        return pc->getLocalArea(h, t.getTokenBounds(token).toNearestInt());
    };
    auto dark = [](juce::Colour c) { return c.getBrightness() < 0.35f; };
    // The limits leave room for antialiasing, so a pixel need not be pure blue or red, yet none
    // can pass as both.
    auto blue = [](juce::Colour c) { return c.getBlue() > 150 && c.getRed() < 90 && c.getGreen() < 90; };
    auto red = [](juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 90 && c.getBlue() < 90; };
    ASSERT_EQ(t.getToken(0).text, "Same");
    ASSERT_EQ(t.getToken(2).text, "Same");
    // Token 0 is the bold word, token 1 the space and token 2 the plain word. Both words have the
    // same letters and size, so only the weight can change the count.
    const int bold = ink(img, where(0), dark), plain = ink(img, where(2), dark);
    EXPECT_GT(plain, 40);
    // At least a tenth more is asked for: with 200 plain pixels the bold word needs more than 220.
    EXPECT_GT(bold, plain * 11 / 10) << "the bold word has more ink";
    const int linkToken = h->getLink(0)->lastToken;
    EXPECT_GT(ink(img, where(linkToken), blue), 30);
    EXPECT_EQ(ink(img, where(linkToken), red), 0);
    // the link's underline: a blue row under the word's baseline
    const auto lr = where(linkToken);
    bool underline = false;
    // Goes down from the middle of the word to just below it, looking for one row that is almost
    // all blue. For a word 60 wide it looks at 56 pixels and wants 52, which gaps between letters
    // would prevent in an ordinary row of text.
    for (int y = lr.getCentreY(); y < lr.getBottom() + 2 && !underline; ++y)
        underline = ink(img, {lr.getX() + 2, y, lr.getWidth() - 4, 1}, blue) >= lr.getWidth() - 8;
    EXPECT_TRUE(underline);
    // The red word ends the text, so it is the last token.
    const int redToken = t.getTokenCount() - 1;
    EXPECT_GT(where(redToken).getY(), where(0).getBottom() - 2) << "after the line break";
    EXPECT_GT(ink(img, where(redToken), red), 30);
    // the background fills the box, white, beside the text
    const auto box_r = pc->getLocalArea(markup_getcomponent(box, v), markup_getcomponent(box, v)->getLocalBounds());
    // Three pixels in from the corner is inside the box, clear of its edge and away from the
    // words.
    EXPECT_EQ(img.getPixelAt(box_r.getRight() - 3, box_r.getBottom() - 3), juce::Colours::white);
}

}  // namespace
