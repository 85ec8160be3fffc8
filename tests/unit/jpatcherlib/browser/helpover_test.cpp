// The help popover and the box action menu: operator names mapped to help
// file words, descriptions stripped of their markup, the popover's patcher
// and bubble as painted, its lifetime (box freed, link clicked), the help
// patcher taking its place when one exists, and the menu's items and the
// messages its choices send.
#include <gtest/gtest.h>

#include "browser_test_support.h"
#include "jpatcherlib/browser/helpover.h"
#include "jpatcherlib/browser/obc.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/commands/jpopupmenu.h"
#include "qor/qor_menus.h"
#include "qor/qor_path.h"
#include "qor/qor_sysmem.h"
#include "core/object/objectlayer.h"

using namespace vtest;

namespace {

TEST(HelpoverNames, OperatorsMapToFileWordsAndOtherNamesStay)
{
    // Only a whole name is replaced: "=" and "!==" stay as they are although they contain parts of
    // mapped operators. A null name gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"+", "plus"},  {"-", "minus"}, {"*", "times"}, {"/", "div"},  {"%", "mod"},   {">", "gt"},
        {"<", "lt"},    {"==", "eq"},   {"!=", "noteq"}, {"<=", "lte"}, {">=", "gte"}, {"cycle", "cycle"},
        {"=", "="},     {"!==", "!=="}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map_objectname_to_filename(c.first), c.second) << c.first;
    EXPECT_EQ(map_objectname_to_filename(nullptr), "");
}

TEST(HelpoverText, TagsGoEntitiesConvertAndUnreadableTextStays)
{
    // A text that cannot be read as markup comes back whole: in "a < b <i>" even the tag stays,
    // and an unknown entity such as &bogus; leaves the rest untouched too.
    const std::pair<const char*, const char*> cases[] = {
        {"adds <b>two</b> values", "adds two values"},
        {"<o>a</o> &amp; <i>b</i>", "a & b"},
        {"plain text", "plain text"},
        {"a < b <i>", "a < b <i>"},            // not markup: shown as written
        {"x &bogus; y", "x &bogus; y"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helpover_strip_tags(c.first), c.second) << c.first;
}

TEST(HelpoverText, MarkupTextLinksTheNameAndEscapesTheText)
{
    // The description is stripped first and escaped afterwards. Here <b> disappears and &lt;
    // becomes a plain "<", which is then written as &lt; again so that the markup box can read it.
    // The name is escaped too, as the next case shows.
    EXPECT_EQ(helpover_markuptext("!=", "<b>1</b> when a &lt; b"),
              "<a href=\"doc\" title=\"Open Operator Documentation\">!=</a><br />1 when a &lt; b<br />");
    EXPECT_EQ(helpover_markuptext("<", "x"),
              "<a href=\"doc\" title=\"Open Operator Documentation\">&lt;</a><br />x<br />");
    const std::string longtext(10000, 'w');
    // The limit covers the whole result, including the link in front of the description.
    EXPECT_EQ(helpover_markuptext("f", longtext.c_str()).size(), 4095u) << "a long text is cut, not overrun";
    // cut inside a two-byte character: the whole character goes
    std::string accents;
    // 3000 characters of two bytes each make 6000 bytes, well past the limit, so the cut falls
    // among them. Dropping a half character costs a byte, which is why the size is tested as a
    // range.
    for (int i = 0; i < 3000; ++i)
        accents += "\xC3\xA9";
    const std::string cut = helpover_markuptext("f", accents.c_str());
    EXPECT_LE(cut.size(), 4095u);
    EXPECT_GE(cut.size(), 4093u);
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(cut.c_str(), int(cut.size()))) << "no half character at the end";
    // 0xA9 is the second byte of the character, so the text ends just after a complete one.
    EXPECT_EQ(static_cast<unsigned char>(cut.back()), 0xA9);
}

TEST(HelpoverText, DocumentNamesByDomain)
{
    EXPECT_STREQ(helpover_docname(gensym("zob")), "fyx_zobrin_operators.qorvig.xml");
    EXPECT_STREQ(helpover_docname(gensym("dsp")), "fyx~_operators.qorvig.xml");
    EXPECT_STREQ(helpover_docname(gensym("common")), "fyx_common_operators.qorvig.xml");
}

// What the qor object is asked to show.
struct HelpoverQor {
    t_object ob;
};
// Kept outside the object because the tests read it after the message has returned; the fixture
// clears it before each test.
std::vector<std::string>& helpover_test_shown()
{
    static std::vector<std::string> s;
    return s;
}
void helpover_test_showdoc(HelpoverQor*, t_symbol*, long argc, t_atom* argv)
{
    helpover_test_shown().push_back(argc > 0 ? atom_getsym(argv)->s_name : "");
}
// The lambda runs once per process, however many tests ask for the class, so the name is
// registered a single time.
t_class* helpover_test_qorclass()
{
    static t_class* c = [] {
        t_class* k = class_new("helpovertest_qor", nullptr, nullptr, sizeof(HelpoverQor), nullptr, 0);
        class_addmethod(k, qor::as_method(helpover_test_showdoc), "showdoc", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Popovers are created over a small paint box, with the view as their owner. A popover that a test
// does not see freed by other means has to be freed by that test, since the fixture keeps no list
// of them.
class HelpoverPopover : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        markup_initclass_for_helpover();
        helpover_initclass();
        p = ptest::newPatcher();
        box = &newPaintBox(p, {40, 40, 60, 20}, {0, 0, 1, 1})->ui.b.b_ob;
        owner = newView(p, 300, 300);
        qorob = static_cast<t_object*>(object_alloc(helpover_test_qorclass()));
        // Code that wants the qor object finds it through this symbol's s_thing. Swapping the
        // pointer sends "showdoc" to the recorder; the old pointer is saved for TearDown.
        savedqor = static_cast<t_object*>(gensym("qor")->s_thing);
        gensym("qor")->s_thing = qorob;
        helpover_test_shown().clear();
    }
    void TearDown() override
    {
        runMainQueue();
        object_free(owner);
        object_free(p);
        runMainQueue();
        gensym("qor")->s_thing = savedqor;
        object_free(qorob);
    }
    static void markup_initclass_for_helpover();
    t_object* make(const char* name, const char* desc)
    {
        return helpover_create(owner, gensym("fyx"), box, gensym(name), desc);
    }
    t_jpatcher* p = nullptr;
    t_object* box = nullptr;
    t_object* owner = nullptr;
    t_object* qorob = nullptr;
    t_object* savedqor = nullptr;
};

}  // namespace

#include "jpatcherlib/reference/markup.h"

// The function is defined out here because the header it needs cannot be included inside the
// unnamed namespace. A member may be defined in a namespace that encloses its class, and names
// from an unnamed namespace stay visible in the same source file.
void HelpoverPopover::markup_initclass_for_helpover()
{
    markup_initclass();
}

namespace {

// Lists the class names in the patcher's own order from its first object, which the bubble test
// takes as the one furthest back.
std::vector<std::string> helpover_test_classes(t_object* patcher)
{
    std::vector<std::string> out;
    for (t_object* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
        out.push_back(jbox_get_qorclass(b)->s_name);
    return out;
}

TEST_F(HelpoverPopover, BuildsABubbleTextAndButtonSizedToTheText)
{
    t_object* shortone = make("+", "Add two values");
    t_object* longone = make("-", "Subtract the second value from the first one, which takes several lines of text "
                                  "in a narrow bubble, several lines of text in a narrow bubble indeed");
    ASSERT_NE(shortone, nullptr);
    ASSERT_NE(longone, nullptr);
    t_object* sp = helpover_getpatcher(shortone);
    t_object* lp = helpover_getpatcher(longone);
    ASSERT_NE(sp, nullptr);
    const std::vector<std::string> classes = helpover_test_classes(sp);
    ASSERT_GE(classes.size(), 2u);
    EXPECT_EQ(classes[0], "helpoverui") << "the bubble sits behind everything";
    EXPECT_NE(std::find(classes.begin(), classes.end(), "markup"), classes.end());
    t_rect sr {}, lr {};
    jpatcher_get_rect(sp, &sr);
    jpatcher_get_rect(lp, &lr);
    EXPECT_EQ(sr.width, 200);
    EXPECT_EQ(lr.width, 200);
    // The width is fixed at 200, so only the height can answer to the text. The short one must
    // exceed 42, which is 32 for two lines plus 5 above and 5 below.
    EXPECT_GT(sr.height, 32 + 2 * 5) << "two lines at least (text and its extra line)";
    EXPECT_GT(lr.height, sr.height) << "a longer description makes a taller bubble";
    // The method's answer comes back as a pointer, so null here means 0, not visible.
    EXPECT_EQ(object_method(shortone, gensym("isvisible")), nullptr) << "no view before vis";
    object_free(shortone);
    object_free(longone);
}

TEST_F(HelpoverPopover, BubblePaintsAGreyGradientWithTheArrowOnTop)
{
    t_object* h = make("*", "Multiply");
    ASSERT_NE(h, nullptr);
    t_object* hp = helpover_getpatcher(h);
    // The popover's patcher is opened in an ordinary view, so the bubble can be painted into an
    // image without being popped up.
    t_object* v = newView(reinterpret_cast<t_jpatcher*>(hp), 200, 200);
    ASSERT_NE(v, nullptr);
    t_rect r {};
    jpatcher_get_rect(hp, &r);
    const juce::Image img = btest::render(*patcherview_get_component(v));
    // below the arrow's tip, inside the body near the top: the light grey of the gradient's start
    const juce::Colour top = canvasPixel(v, img, 100, 20);
    const juce::Colour bottom = canvasPixel(v, img, 4, r.height - 4);
    // Equal red, green and blue mean a pure grey, after which comparing red alone is enough to
    // compare brightness.
    EXPECT_TRUE(top.getRed() == top.getGreen() && top.getGreen() == top.getBlue()) << top.toString();
    EXPECT_GT(top.getRed(), bottom.getRed() + 40) << "lighter at the top, darker at the bottom";
    EXPECT_LT(bottom.getRed(), 70);
    // the arrow is 16 wide around the middle: beside it, above the body, nothing of the bubble
    const juce::Colour beside = canvasPixel(v, img, 20, 4);
    const juce::Colour arrow = canvasPixel(v, img, 100, 12);
    EXPECT_GT(std::abs(beside.getRed() - arrow.getRed()), 30) << beside.toString() << " " << arrow.toString();
    object_free(v);
    object_free(h);
}

TEST_F(HelpoverPopover, FreeingTheBoxFreesThePopover)
{
    t_object* h = make("/", "Divide");
    ASSERT_NE(h, nullptr);
    // The popover is registered under a unique name so that a listener can attach to it and hear
    // "willfree".
    object_register(gensym("nobox"), symbol_unique(), h);
    btest::Listener* l = btest::listenTo(h);
    object_method(p, gensym("deleteobj"), box);
    // The patcher has freed the box, so the fixture's pointer no longer leads to anything. The
    // popover is not freed here either, because it went with the box.
    box = nullptr;
    EXPECT_TRUE(btest::heardMessage(l, "willfree")) << "the popover goes with its box";
    // The list of heard messages is a separate allocation, so it is deleted before the listener
    // that points to it.
    delete l->heard;
    object_free(l);
}

TEST_F(HelpoverPopover, LinkOpensTheDocumentationLaterAndFreesThePopover)
{
    t_object* h = make("%", "Remainder");
    ASSERT_NE(h, nullptr);
    object_register(gensym("nobox"), symbol_unique(), h);
    btest::Listener* l = btest::listenTo(h);
    // The click comes from a box inside the popover's own patcher. Freeing the popover at once
    // would destroy that box while its click is still being handled, so both the document and the
    // free wait for the queue.
    object_method(h, gensym("linkaction"));
    EXPECT_TRUE(helpover_test_shown().empty()) << "not while the link's click is handled";
    EXPECT_FALSE(btest::heardMessage(l, "willfree"));
    runMainQueue();
    ASSERT_EQ(helpover_test_shown().size(), 1u);
    EXPECT_EQ(helpover_test_shown()[0], "fyx_common_operators.qorvig.xml");
    EXPECT_TRUE(btest::heardMessage(l, "willfree"));
    delete l->heard;
    object_free(l);
}

TEST_F(HelpoverPopover, FreedBeforeItsDeferredFreeRunsIsSafe)
{
    t_object* h = make("%", "Remainder");
    ASSERT_NE(h, nullptr);
    // Hiding the view schedules a free. The popover is then freed directly, and running the queue
    // must not free it a second time. No document is expected, since no link was clicked.
    object_method(h, gensym("patcherview_invis"));
    object_free(h);   // the pending free goes with it
    runMainQueue();
    EXPECT_TRUE(helpover_test_shown().empty());
}

TEST_F(HelpoverPopover, AnOperatorsHelpPatcherIsOpenedInstead)
{
    // The random number in the name keeps runs from sharing a folder or finding files left by an
    // earlier one.
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("qor_helpover_" + juce::String(juce::Random::getSystemRandom().nextInt64()));
    dir.createDirectory();
    // The file name is the prefix "fyx", a hyphen and the mapped word: "!=" gives "noteq". For
    // "==" the word is "eq", and no such file exists in the folder, so that one becomes a popover.
    dir.getChildFile("fyx-noteq.qorhelp")
        .replaceWithText(R"({"patcher": {"rect": [10, 10, 300, 200], "boxes": [], "lines": []}})");
    short folder = 0;
    char leaf[MAX_PATH_CHARS] = {0};
    ASSERT_EQ(path_frompathname(dir.getFullPathName().toRawUTF8(), &folder, leaf), 0);
    const short previous = path_getdefault();
    // The help file is looked up while the popover is created, so the default folder is changed
    // around the two calls only. It is put back before the assertions, because a failed ASSERT
    // leaves the function and would keep the temporary folder for later tests.
    path_setdefault(folder, 0);
    t_object* other = make("==", "Equal");   // no help file for this one
    t_object* help = make("!=", "Not equal");
    path_setdefault(previous, 0);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(help, nullptr);
    EXPECT_NE(helpover_getpatcher(other), nullptr) << "a popover";
    // helpover_create() may return either kind of object, and a null answer here tells the help
    // patcher from a popover.
    EXPECT_EQ(helpover_getpatcher(help), nullptr) << "not a popover";
    EXPECT_EQ(object_classname(help), gensym("jpatcher"));
    object_free(help);
    object_free(other);
    runMainQueue();
    dir.deleteRecursively();
}

// ---- the box action menu ----------------------------------------------------------------------------

// A view standing in for the patcher view: answers a list message and records the commands.
struct HelpoverTestView {
    t_object ob;
    // A pointer, because object_alloc() provides memory for a C structure and runs no C++
    // constructor. The fixture makes the vector and deletes it.
    std::vector<std::string>* heard;
    long nrecords;
    const char* header;
};
t_class* helpover_test_viewclass();

// The header is answered even when there are no records; the count and the record pointer then
// keep the values the caller gave them.
void helpover_test_listboxes(HelpoverTestView* x, long* count, t_objectinfo** records, const char** header)
{
    *header = x->header;
    if (x->nrecords == 0)
        return;
    // The array passes to the caller, so it is allocated with the sysmem functions.
    auto* r = reinterpret_cast<t_objectinfo*>(sysmem_newptrclear(x->nrecords * sizeof(t_objectinfo)));
    const char* const names[] = {"metro", "cycle~", "noteq"};
    for (long i = 0; i < x->nrecords; ++i) {
        r[i].i_name = gensym(names[i % 3]);
        // The first three records differ on purpose: an object with a digest, a patcher with a
        // digest, and one with neither kind nor digest.
        r[i].i_kind = i == 0 ? gensym("object") : i == 1 ? gensym("patcher") : nullptr;
        r[i].i_digest = i == 2 ? nullptr : gensym("does things");
    }
    *count = x->nrecords;
    *records = r;
}

// Receives the messages that have no method of their own and notes each as one line: the message's
// name, then its symbols. An argument of another type shows up as "?".
void helpover_test_anything(HelpoverTestView* x, t_symbol* s, long argc, t_atom* argv)
{
    std::string line = s->s_name;
    for (long i = 0; i < argc; ++i)
        line += std::string(" ") + (atom_gettype(argv + i) == A_SYM ? atom_getsym(argv + i)->s_name : "?");
    x->heard->push_back(line);
}

t_class* helpover_test_viewclass()
{
    static t_class* c = [] {
        t_class* k = class_new("helpovertest_view", nullptr, nullptr, sizeof(HelpoverTestView), nullptr, 0);
        // Declared A_CANT because it takes raw pointers and not atoms, so it cannot be sent as a
        // typed message.
        class_addmethod(k, qor::as_method(helpover_test_listboxes), "helpovertest_listboxes", A_CANT, 0);
        class_addmethod(k, qor::as_method(helpover_test_anything), "anything", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Builds a menu of one plain command, a separator and one command that expands into a list, with a
// view object to answer for it. Nothing here needs a patcher.
class HelpoverTabMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        jmenu_init();
        plain = jcommand_new(gensym("helpovertest_inspect"), gensym("Inspect"), nullptr, nullptr, gensym(""), nullptr,
                             nullptr, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        // The fifth argument names the message that asks the view for records. The plain command
        // has the empty symbol there and so becomes a single item.
        listed = jcommand_new(gensym("helpovertest_open"), gensym("Open"), nullptr, gensym("helpovertest_nobody"),
                              gensym("helpovertest_listboxes"), nullptr, nullptr, "", 0, 0, nullptr, nullptr, nullptr,
                              nullptr, nullptr, 0, nullptr);
        t_atom av[3];
        atom_setsym(av, gensym("helpovertest_inspect"));
        atom_setsym(av + 1, gensym("-"));
        atom_setsym(av + 2, gensym("helpovertest_open"));
        // Registered as "tab_actionmenu", the name under which tabmenu_build() finds the menu's
        // definition.
        menu = jmenu_new(gensym("tab_actionmenu"), gensym("Actions"), nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, 0, 3, av);
        view = static_cast<HelpoverTestView*>(object_alloc(helpover_test_viewclass()));
        view->heard = new std::vector<std::string>;
    }
    void TearDown() override
    {
        // The built menu goes first, before the definition and the commands it was built from.
        tabmenu_free(built);
        object_free(menu);
        object_free(listed);
        object_free(plain);
        delete view->heard;
        object_free(view);
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const TabMenuEntry& e : built.entries)
            out.push_back(e.text);
        return out;
    }
    t_jcommand* plain = nullptr;
    t_jcommand* listed = nullptr;
    t_jmenu* menu = nullptr;
    HelpoverTestView* view = nullptr;
    TabMenu built;
};

TEST_F(HelpoverTabMenu, RecordsBecomeItemsUnderTheirHeader)
{
    view->nrecords = 3;
    view->header = "Boxes";
    ASSERT_TRUE(tabmenu_build(&view->ob, built));
    // How a record reads depends on what it holds: an object shows its name and digest, the
    // patcher shows only its digest, and the record without a digest shows its name. "Open" itself
    // does not appear, as the records take its place.
    EXPECT_EQ(texts(), (std::vector<std::string> {"Inspect", " metro - does things", "does things", "noteq"}));
    EXPECT_EQ(built.headers, (std::vector<std::string> {"Boxes"}));
    // The separator and the header are counted apart from the entries, so they use up no ids.
    EXPECT_EQ(built.separators, 1);
    for (size_t i = 0; i < built.entries.size(); ++i)
        EXPECT_EQ(built.entries[i].id, long(i + 1)) << "ids count from 1 in order";
    int w = 0, h = 0;
    jpopupmenu_estimatesize(built.menu, &w, &h);
    EXPECT_GT(h, 0);
}

TEST_F(HelpoverTabMenu, AListWithNoRecordsAndNoHeaderAddsNothing)
{
    ASSERT_TRUE(tabmenu_build(&view->ob, built));
    // A command that expands into a list brings no item of its own, so only Inspect is left when
    // the view has no records.
    EXPECT_EQ(texts(), (std::vector<std::string> {"Inspect"}));
    EXPECT_TRUE(built.headers.empty());
}

TEST_F(HelpoverTabMenu, ChoicesSendTheCommandWithTheRecordsNameAndKind)
{
    view->nrecords = 3;
    ASSERT_TRUE(tabmenu_build(&view->ob, built));
    struct Case { long id; const char* sent; };
    // Id 1 sends the command alone; the ids after it add the record's name and kind. The line for
    // noteq ends in a space because its missing kind is sent as an empty symbol.
    const Case cases[] = {
        {1, "helpovertest_inspect"},
        {2, "helpovertest_open metro object"},
        {3, "helpovertest_open cycle~ patcher"},
        {4, "helpovertest_open noteq "},
        {0, nullptr},     // dismissed
        {99, nullptr},    // no such item
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a dismissed menu can be told from a command left over
        // from the case before.
        view->heard->clear();
        tabmenu_choose(&view->ob, built, c.id);
        if (c.sent == nullptr)
            EXPECT_TRUE(view->heard->empty()) << c.id;
        else
            EXPECT_EQ(*view->heard, (std::vector<std::string> {c.sent})) << c.id;
    }
}

TEST(HelpoverTabMenuMissing, NoMenuDefinedBuildsNothing)
{
    jmenu_init();
    TabMenu m;
    EXPECT_FALSE(tabmenu_build(nullptr, m) && jmenu_lookup(gensym("tab_actionmenu")) == nullptr);
    tabmenu_free(m);
}

}  // namespace

namespace {

TEST_F(HelpoverPopover, PatcherViewsAnswerTheTabMenuMessage)
{
    // a tab's "?" button asks the view for the box action menu by this message
    t_class* v = class_findbyname(gensym("nobox"), gensym("patcherview"));
    ASSERT_NE(v, nullptr);
    // Looking the method up in the class is enough; no view is made and no menu opens.
    EXPECT_NE(class_fastmess(v, gensym("tabmenu")), nullptr);
}

}  // namespace

namespace {

// The opposite direction to freeing the box: when the patcher inside goes first, the popover must
// go too and not keep a pointer to it. The test therefore does not free the popover itself.
TEST_F(HelpoverPopover, FreeingItsPatcherFreesThePopover)
{
    t_object* h = make("<", "Less than");
    ASSERT_NE(h, nullptr);
    object_register(gensym("nobox"), symbol_unique(), h);
    btest::Listener* l = btest::listenTo(h);
    object_free(helpover_getpatcher(h));
    EXPECT_TRUE(btest::heardMessage(l, "willfree"));
    delete l->heard;
    object_free(l);
}

}  // namespace
