// The modal text editor on a real display (run under xvfb-run): it opens 25
// pixels off the component it edits for, pulled back inside the work area
// near the screen's edge, follows that component, and ends with OK (Return
// when Return confirms) or Cancel (Escape), keeping the typed text.
#include <gtest/gtest.h>

#include "jpatcherlib/windows/ModalEditorWindow.h"
#include "juceext/XDisplay.h"
#include "window_owner_double.h"

namespace {

class ModalEditor : public ::testing::Test {
protected:
    static void SetUpTestSuite() { windowtest::startToolkit(); }
    void SetUp() override
    {
        ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
        host.setBounds(100, 100, 200, 100);
        host.addToDesktop(0);
        host.setVisible(true);
    }
    void TearDown() override { host.removeFromDesktop(); }

    juce::Component host;
};

TEST_F(ModalEditor, OpensBesideTheComponentAndFollowsIt)
{
    ModalEditorWindow w(host, "some text", "Text", false);
    const auto at = host.getScreenPosition();
    EXPECT_EQ(w.getBounds(), juce::Rectangle<int>(at.x + 25, at.y + 25, 418, 260));
    host.setTopLeftPosition(150, 140);
    const auto moved = host.getScreenPosition();
    EXPECT_EQ(w.getPosition(), moved + juce::Point<int>(25, 25));

    // near the bottom-right corner the window ends at the work area's edges
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    host.setTopLeftPosition(area.getRight() - 50, area.getBottom() - 40);
    ModalEditorWindow corner(host, "", "Text", false);
    EXPECT_EQ(corner.getRight(), area.getRight());
    EXPECT_EQ(corner.getBottom(), area.getBottom());
}

TEST_F(ModalEditor, ReturnEscapeAndTheButtonsEndIt)
{
    struct Case {
        const char* name;
        bool returnConfirms;
        int key;   // the key pressed in the editor after typing "x"
        int result;
        const char* text;
    };
    for (const Case& k : {Case {"return confirms", true, juce::KeyPress::returnKey, 1, "abcx"},
                          Case {"return is a new line", false, juce::KeyPress::returnKey, -1, "abcx\n"},
                          Case {"escape cancels", true, juce::KeyPress::escapeKey, 0, "abcx"}}) {
        ModalEditorWindow w(host, "abc", "Text", k.returnConfirms);
        w.setVisible(true);
        w.enterModalState(false);
        juce::TextEditor& e = w.getPanel().getEditor();
        e.moveCaretToEnd();
        e.keyPressed(juce::KeyPress('x', {}, 'x'));
        e.keyPressed(juce::KeyPress(k.key));
        EXPECT_EQ(w.getResult(), k.result) << k.name;
        EXPECT_EQ(w.isCurrentlyModal(), k.result < 0) << k.name;
        juce::String text;
        w.getEditorText(text);
        EXPECT_EQ(text.toStdString(), k.text) << k.name;
        if (w.isCurrentlyModal())
            w.exitModalState(0);
    }
    // the buttons
    ModalEditorWindow w(host, "abc", "Text", false);
    w.getPanel().getOKButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(w.getResult(), 1);
}

}  // namespace
