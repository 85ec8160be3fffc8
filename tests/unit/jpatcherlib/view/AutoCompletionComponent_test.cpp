// Completion while typing in an object box: the lists offered after each key
// for a few prefixes, the rest of the best class name filled in and selected
// (kept by Space, dropped by Backspace), the attribute rows after the class
// name narrowed by what follows "@", and choosing rows with the arrow keys.
#include <gtest/gtest.h>

#include "boxtext_test_support.h"
#include "jpatcherlib/view/AutoCompletionComponent.h"
#include "jpatcherlib/view/TextfieldComponent.h"

using namespace vtest;
using namespace btest;

namespace {

class Completing : public TextFixture {
protected:
    void SetUp() override
    {
        TextFixture::SetUp();
        for (const char* name : {"qzqalpha", "qzqalpine", "qzqbeta", "xqzqal"})
            if (!class_findbyname(gensym("box"), gensym(name))) {
                t_class* c = class_new(name, as_method(thing_new), nullptr, sizeof(Thing), nullptr, A_GIMME, 0);
                class_register(gensym("box"), c);
            }
        v = newView(p, 400, 300);
        b = box("newobj", "", {20, 20, 110, 22});
        ASSERT_NE(b, nullptr);
        vtest::beginEditBox(v, &b->b_ob);
        ASSERT_NE(editor(), nullptr);
        ASSERT_NE(popup(), nullptr) << "object boxes complete";
    }
    TextfieldComponent* text() { return patcherview_get_component(v)->boxComponentFromBox(&b->b_ob)->getTextfieldComponent(); }
    TextfieldTextEditor* editor() { return text()->getEditor(); }
    AutoCompletionComponent* popup() { return text()->getAutoCompletion(); }
    void key(int code, juce::juce_wchar ch = 0, juce::ModifierKeys mods = {})
    {
        ASSERT_NE(editor(), nullptr);
        editor()->keyPressed(juce::KeyPress(code, mods, ch));
    }
    void type(const char* s)
    {
        for (; *s; ++s)
            key(*s, (juce::juce_wchar)*s);
    }
    std::string typed() { return editor()->getText().toStdString(); }
    juce::Range<int> selection() { return editor()->getHighlightedRegion(); }

    t_object* v = nullptr;
    t_jbox* b = nullptr;
};

juce::StringArray names(std::initializer_list<const char*> l)
{
    juce::StringArray a;
    for (const char* s : l)
        a.add(s);
    return a;
}

TEST_F(Completing, ListsAndFilledInNamesAfterEachKey)
{
    struct Step {
        const char* keys;        // typed now; '\b' is Backspace
        const char* text;        // the editor's text afterwards
        int selStart, selEnd;    // its selection
        juce::StringArray completions, matches;
    };
    const Step steps[] = {
        {"qzq", "qzqalpha", 3, 8, names({"qzqalpha", "qzqalpine", "qzqbeta"}), names({"xqzqal"})},
        {"al", "qzqalpha", 5, 8, names({"qzqalpha", "qzqalpine"}), names({"xqzqal"})},
        {"pi", "qzqalpine", 7, 9, names({"qzqalpine"}), names({})},
        // Backspace takes the filled-in rest, and the change does not fill it in again
        {"\b", "qzqalpi", 7, 7, names({"qzqalpine"}), names({})},
    };
    for (const Step& s : steps) {
        for (const char* k = s.keys; *k; ++k) {
            if (*k == '\b')
                key(juce::KeyPress::backspaceKey);
            else
                key(*k, (juce::juce_wchar)*k);
        }
        EXPECT_EQ(typed(), s.text) << s.keys;
        EXPECT_EQ(selection(), juce::Range<int>(s.selStart, s.selEnd)) << s.keys;
        EXPECT_EQ(popup()->getTokenMode(), 0) << s.keys;
        EXPECT_TRUE(popup()->listBoxVisible()) << s.keys;
        EXPECT_EQ(popup()->getSectionNames(0), s.completions) << s.keys;
        EXPECT_EQ(popup()->getSectionNames(1), s.matches) << s.keys;
        EXPECT_EQ(textfield_getptr(reinterpret_cast<t_textfield*>(jbox_get_textfield(&b->b_ob))), std::string(s.text))
            << "the box's text follows: " << s.keys;
    }
    // a word nothing matches removes the list
    type("zzz");
    EXPECT_FALSE(popup()->listBoxVisible());
}

TEST_F(Completing, SpaceKeepsTheFilledInNameThenAttributesFollowTheAt)
{
    type("vtest_thi");
    EXPECT_EQ(typed(), "vtest_thing");
    key(' ', ' ');
    EXPECT_EQ(typed(), "vtest_thing ") << "the caret moved past the name before the space";
    EXPECT_EQ(popup()->getTokenMode(), 1);
    EXPECT_EQ(popup()->getSectionNames(4), names({"@size", "@speed"})) << "settable attributes only";
    type("@sp");
    EXPECT_EQ(popup()->getTokenMode(), 2);
    EXPECT_EQ(popup()->getSectionNames(4), names({"@speed"}));
    // Down chooses the attribute row: "@sp" becomes "@speed", caret after it
    key(juce::KeyPress::downKey);
    EXPECT_EQ(typed(), "vtest_thing @speed");
    EXPECT_EQ(editor()->getCaretPosition(), 18);
    // Return retypes the box with the completed text
    type(" 7");
    key(juce::KeyPress::returnKey);
    EXPECT_EQ(patcherview_get_component(v)->getCurrentEditBox(), nullptr);
    t_object* now = jpatcher_get_firstobject(&p->p_ob);
    ASSERT_NE(now, nullptr);
    EXPECT_STREQ(textfield_getptr(reinterpret_cast<t_textfield*>(jbox_get_textfield(now))), "vtest_thing @speed 7");
}

TEST_F(Completing, ArrowsWalkTheRowsAndWrapToWhatWasTyped)
{
    type("qzqal");
    ASSERT_EQ(popup()->getSectionNames(0), names({"qzqalpha", "qzqalpine"}));
    key(juce::KeyPress::downKey);
    EXPECT_EQ(typed(), "qzqalpha");
    key(juce::KeyPress::downKey);
    EXPECT_EQ(typed(), "qzqalpine");
    key(juce::KeyPress::downKey);
    EXPECT_EQ(typed(), "xqzqal") << "headers are passed over";
    key(juce::KeyPress::upKey);
    EXPECT_EQ(typed(), "qzqalpine");
    // Escape closes the list; the text stays
    key(juce::KeyPress::escapeKey);
    EXPECT_FALSE(popup()->listBoxVisible());
    EXPECT_EQ(typed(), "qzqalpine");
}

TEST_F(Completing, NoPopupWhenThePreferenceIsOff)
{
    // Ending an edit retypes the box: the box it answers is the one shown now.
    const auto endEdit = [this] {
        b = reinterpret_cast<t_jbox*>(vtest::endEditBox(v));
        ASSERT_NE(b, nullptr);
    };
    endEdit();
    {
        ScopedPrefs off(0);
        vtest::beginEditBox(v, &b->b_ob);
        ASSERT_NE(editor(), nullptr);
        EXPECT_EQ(popup(), nullptr);
        type("qzq");
        EXPECT_EQ(typed(), "qzq") << "nothing filled in";
        endEdit();
    }
    ScopedPrefs on(1);
    vtest::beginEditBox(v, &b->b_ob);
    EXPECT_NE(popup(), nullptr);
}

}  // namespace
